/*
 * Keeps up to 32 causes in a fixed array with no allocation. Each is matched by kind and exact
 * text bytes with a linear search, so causes stay in the order first met. Text that is too long,
 * or a new cause met when only the last place is free, is counted under "other" of the same kind.
 * The print overloads use the separator they return to chain their output.
 */
#include "cause_tally.h"

#include <cstring>

namespace distag {
namespace {

constexpr char other[] = "other";

}  // namespace

void cause_tally::add(int kind, const char* text, std::size_t length, std::size_t n) {
  // Text is stored without a NUL, yet any length of 96 or more is folded into "other".
  if (length >= text_room) {
    text = other;
    length = sizeof other - 1;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    cause& c = causes_[i];
    if (c.kind == kind && c.length == length && std::memcmp(c.text, text, length) == 0) {
      c.count += n;
      return;
    }
  }
  // The last place is kept for "other": a listing written by hand could
  // name a thousand reasons.
  const bool room = count_ + 1 < most_causes;
  if (!room && !(length == sizeof other - 1 && std::memcmp(text, other, length) == 0)) {
    add(kind, other, sizeof other - 1, n);
    return;
  }
  if (count_ == most_causes) {
    causes_[most_causes - 1].count += n;  // "other" of another kind: still counted
    return;
  }
  cause& c = causes_[count_++];
  c.kind = kind;
  c.count = n;
  c.length = length;
  std::memcpy(c.text, text, length);
}

void cause_tally::add(int kind, const char* text) {
  add(kind, text, std::strlen(text));
}

void cause_tally::add(int kind, const char* text, const char* detail) {
  char joined[text_room];
  // snprintf returns the full length it needed, so a value of 96 or more means the joined text was
  // cut; "can't open" with ": " and a 90-byte detail needs 102.
  const int n = std::snprintf(joined, sizeof joined, "%s: %s", text, detail);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof joined) {
    add(kind, other, sizeof other - 1);  // too long to keep: counted all the same
    return;
  }
  add(kind, joined, static_cast<std::size_t>(n));
}

std::size_t cause_tally::total(int kind) const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    n += causes_[i].kind == kind ? causes_[i].count : 0;
  }
  return n;
}

std::size_t cause_tally::total() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    n += causes_[i].count;
  }
  return n;
}

const char* cause_tally::print(std::FILE* stream, const char* separator) const {
  // Starting at -1 means an empty tally prints nothing and hands separator back unchanged; causes
  // with a negative kind are never printed here.
  int highest = -1;
  for (std::size_t i = 0; i < count_; ++i) {
    highest = causes_[i].kind > highest ? causes_[i].kind : highest;
  }
  // Going kind by kind prints each kind's causes together, lower kinds first, and in the order
  // first met within a kind.
  for (int kind = 0; kind <= highest; ++kind) {
    separator = print(stream, kind, separator);
  }
  return separator;
}

const char* cause_tally::print(std::FILE* stream, int kind, const char* separator) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const cause& c = causes_[i];
    if (c.kind == kind) {
      (void)std::fprintf(stream, "%s%zu %.*s", separator, c.count, static_cast<int>(c.length),
                         c.text);
      separator = ", ";
    }
  }
  return separator;
}

}  // namespace distag
