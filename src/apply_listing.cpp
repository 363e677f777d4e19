#include "apply_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure.h"
#include "shown_text.h"

namespace distag {
namespace {

std::size_t line_length(const listing_text& text, std::size_t start) {
  const void* end = std::memchr(text.bytes + start, '\n', text.size - start);
  return end != nullptr
             ? static_cast<std::size_t>(static_cast<const char*>(end) - text.bytes) - start
             : text.size - start;
}

// Adds start to the entries. False when memory ran out.
bool add_entry(checked_listing& l, std::size_t& room, std::size_t start) {
  if (l.count == room) {
    // Doubling, short of where the size in bytes would wrap (a 32-bit
    // host with a listing of gigabytes).
    room = room == 0 ? 64 : room * 2;
    auto* grown =
        room <= SIZE_MAX / sizeof(std::size_t)
            ? static_cast<std::size_t*>(std::realloc(l.starts, room * sizeof(std::size_t)))
            : nullptr;
    if (grown == nullptr) {
      return false;
    }
    l.starts = grown;
  }
  l.starts[l.count++] = start;
  return true;
}

// The first pass: every line parsed, each bad one reported. Returns 0, or
// the status after the messages.
[[nodiscard]] int check_lines(checked_listing& l, const char* listing) {
  std::size_t room = 0;
  std::size_t bad_lines = 0;
  std::size_t number = 0;
  for (std::size_t at = 0; at < l.text.size;) {
    const std::size_t length = line_length(l.text, at);
    const std::size_t start = at;
    at += length + 1;
    ++number;
    const listing_entry parsed = parse_listing_line(l.text.bytes + start, length);
    if (parsed.kind == listing_kind::skipped) {
      if (parsed.words_length != 0) {  // not an empty line
        l.skipped.add(static_cast<int>(kind_of_words(parsed.words, parsed.words_length)),
                      parsed.words, parsed.words_length);
      }
      continue;
    }
    if (parsed.kind == listing_kind::bad) {
      (void)std::fprintf(stderr, "%s:%zu: %s\n", shown_text(listing).c_str(), number,
                         parsed.reason);
      ++bad_lines;
      continue;
    }
    if (!add_entry(l, room, start)) {
      return fail(stderr, "Can't read %s: out of memory\n", shown_text(listing).c_str());
    }
    // The name a string where its ": " was, for the next pass to sort by;
    // that pass puts the ':' back.
    l.text.bytes[start + parsed.name_length] = '\0';
  }
  return bad_lines == 0 ? 0 : failure_status;
}

// Entries ordered by file and offset, while each name ends in a NUL where
// its ": " was (check_lines put it there); the first in the listing first
// among equals.
struct by_block {
  const char* bytes;

  // The offset after a name: the NUL, then " 0x" and hexadecimal digits,
  // which the first pass checked.
  std::uint32_t offset_after(const char* name, std::size_t name_length) const {
    std::uint32_t offset = 0;
    for (const char* p = name + name_length + 4;
         *p != ' ' && *p != '\n' && *p != '\r' && *p != '\0'; ++p) {
      const char c = *p;
      const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      offset = offset * 16 + static_cast<std::uint32_t>(digit);
    }
    return offset;
  }

  // Negative, zero or positive as the block of entry a comes before, is,
  // or comes after that of entry b.
  int compare(std::size_t a, std::size_t b) const {
    const int names = std::strcmp(bytes + a, bytes + b);
    if (names != 0) {
      return names;
    }
    const std::size_t n = std::strlen(bytes + a);
    const std::uint32_t oa = offset_after(bytes + a, n);
    const std::uint32_t ob = offset_after(bytes + b, n);
    return oa < ob ? -1 : oa > ob ? 1 : 0;
  }

  bool operator()(std::size_t a, std::size_t b) const {
    const int order = compare(a, b);
    return order != 0 ? order < 0 : a < b;
  }
};

// The second pass: two lines for one block must ask for the same thing,
// and then they are one entry. Returns 0, or the status after a message
// for each block asked two things of.
[[nodiscard]] int merge_repeated_entries(checked_listing& l, const char* listing) {
  char* const bytes = l.text.bytes;
  std::size_t* const starts = l.starts;
  std::sort(starts, starts + l.count, by_block{bytes});
  constexpr std::size_t repeated = SIZE_MAX;  // sorts last
  std::size_t conflicts = 0;
  for (std::size_t i = 0; i < l.count;) {
    std::size_t j = i + 1;
    while (j < l.count && by_block{bytes}.compare(starts[i], starts[j]) == 0) {
      ++j;  // the same file and offset as entry i
    }
    if (j > i + 1) {
      const std::size_t n = std::strlen(bytes + starts[i]);
      bytes[starts[i] + n] = ':';
      const listing_entry first = parse_at(l.text, starts[i]);
      bool differ = false;
      for (std::size_t k = i + 1; k < j; ++k) {
        bytes[starts[k] + n] = ':';
        differ = differ || !same_request(first, parse_at(l.text, starts[k]));
        starts[k] = repeated;
      }
      if (differ) {
        (void)std::fprintf(stderr, "%s: lines that differ for %.*s: 0x%x\n",
                           shown_text(listing).c_str(), static_cast<int>(n), bytes + starts[i],
                           static_cast<unsigned>(first.offset));
        ++conflicts;
      }
    } else {
      bytes[starts[i] + std::strlen(bytes + starts[i])] = ':';
    }
    i = j;
  }
  std::sort(starts, starts + l.count);
  while (l.count > 0 && starts[l.count - 1] == repeated) {
    --l.count;
    l.skipped.add(repeated_line, "repeated");
  }
  return conflicts == 0 ? 0 : failure_status;
}

}  // namespace

bool same_request(const listing_entry& a, const listing_entry& b) {
  if (a.kind != b.kind || a.has_identity != b.has_identity ||
      (a.has_identity && a.identity != b.identity)) {
    return false;
  }
  if (a.kind == listing_kind::block) {
    return a.block.bytes == b.block.bytes;
  }
  return a.a_word == b.a_word && a.b_word == b.b_word && a.c_word == b.c_word && a.flag == b.flag;
}

listing_entry parse_at(const listing_text& text, std::size_t start) {
  return parse_listing_line(text.bytes + start, line_length(text, start));
}

void free_checked(checked_listing& l) {
  std::free(l.starts);
  l.starts = nullptr;
  free_listing(l.text);
}

int take_listing(const char* path, checked_listing& l) {
  switch (read_listing(path, l.text)) {
    case listing_read::ok:
      break;
    case listing_read::cant_open:
      return fail(stderr, "Can't open %s\n", shown_text(path).c_str());
    case listing_read::cant_read:
      return fail(stderr, "Can't read %s\n", shown_text(path).c_str());
    case listing_read::line_too_long:
      return fail(stderr, "%s:%zu: longer than any line distag-find writes\n",
                  shown_text(path).c_str(), l.text.long_line);
  }
  if (const int status = check_lines(l, path); status != 0) {
    return status;
  }
  return merge_repeated_entries(l, path);
}

}  // namespace distag
