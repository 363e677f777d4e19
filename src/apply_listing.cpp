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
    // Doubling, short of where the size in bytes would wrap.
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

// Keeps line and a "\n" after it, within most bytes in all. False when
// memory ran out.
bool keep_line(listing_text& text, const char* line, std::size_t length, std::size_t most) {
  if (text.size + length + 1 > text.room) {
    std::size_t room = text.room == 0 ? 1 << 16 : text.room * 2;
    room = room < text.size + length + 1 ? text.size + length + 1 : room;
    room = room > most ? most : room;
    char* grown = static_cast<char*>(std::realloc(text.bytes, room + 1));
    if (grown == nullptr) {
      return false;
    }
    text.bytes = grown;
    text.room = room;
  }
  std::memcpy(text.bytes + text.size, line, length);
  text.size += length;
  text.bytes[text.size++] = '\n';
  text.bytes[text.size] = '\0';
  return true;
}

// Whether line is the entry line kept last, whose name ends in a NUL
// where its ':' was.
bool same_as_last(const checked_listing& l, const char* line, std::size_t length,
                  std::size_t name_length) {
  if (l.count == 0) {
    return false;
  }
  const char* last = l.text.bytes + l.starts[l.count - 1];
  const std::size_t last_length = l.text.size - l.starts[l.count - 1] - 1;
  return last_length == length && last[name_length] == '\0' &&
         std::memcmp(last, line, name_length) == 0 &&
         std::memcmp(last + name_length + 1, line + name_length + 1, length - name_length - 1) == 0;
}

// The first pass: every line read and parsed, each bad one reported, the
// entries' lines kept. Returns 0, or the status after the messages.
[[nodiscard]] int check_lines(listing_source& source, const char* listing,
                              const listing_limits& limits, checked_listing& l) {
  std::size_t room = 0;
  std::size_t bad_lines = 0;
  for (;;) {
    const char* line = nullptr;
    std::size_t length = 0;
    const listing_source::read read = source.next(line, length);
    const std::size_t number = source.line_number();
    if (read == listing_source::read::end) {
      break;
    }
    if (read == listing_source::read::failed) {
      return fail(stderr, "Can't read %s\n", shown_text(listing).c_str());
    }
    if (read == listing_source::read::too_long) {
      return fail(stderr, "%s:%zu: longer than any line distag-find writes\n",
                  shown_text(listing).c_str(), number);
    }
    if (number > limits.lines) {
      return fail(stderr, "%s: more than %zu lines\n", shown_text(listing).c_str(), limits.lines);
    }
    const listing_entry parsed = parse_listing_line(line, length);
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
      if (++bad_lines == limits.bad_lines) {
        // As a compiler stops after many errors: the rest is likely no
        // listing at all.
        return fail(stderr, "%s: too many bad lines, the rest not read\n",
                    shown_text(listing).c_str());
      }
      continue;
    }
    if (same_as_last(l, line, length, parsed.name_length)) {
      l.skipped.add(repeated_line, "repeated");  // one entry, which costs nothing more
      continue;
    }
    if (l.count == limits.entries) {
      return fail(stderr, "%s:%zu: more than %zu entries\n", shown_text(listing).c_str(), number,
                  limits.entries);
    }
    if (l.text.size + length + 1 > limits.bytes) {
      return fail(stderr, "%s:%zu: more than %zu MiB of entries\n", shown_text(listing).c_str(),
                  number, limits.bytes >> 20U);
    }
    const std::size_t start = l.text.size;
    if (!keep_line(l.text, line, length, limits.bytes) || !add_entry(l, room, start)) {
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

int check_listing(listing_source& source, const char* name, const listing_limits& limits,
                  checked_listing& l) {
  if (const int status = check_lines(source, name, limits, l); status != 0) {
    return status;
  }
  return merge_repeated_entries(l, name);
}

int take_listing(const char* path, checked_listing& l) {
  listing_source source;
  if (!source.open(path)) {
    return fail(stderr, "Can't open %s\n", shown_text(path).c_str());
  }
  return check_listing(source, path, listing_limits{}, l);
}

}  // namespace distag
