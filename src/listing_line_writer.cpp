#include <cstring>

#include "listing_line.h"

namespace distag {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Appends text; returns the new end.
char* append(char* end, const char* text) noexcept {
  while (*text != '\0') {
    *end++ = *text++;
  }
  return end;
}

char* append_offset(char* end, std::uint32_t offset) noexcept {
  end = append(end, ": 0x");
  int shift = 28;
  while (shift > 0 && (offset >> shift) == 0) {
    shift -= 4;
  }
  for (; shift >= 0; shift -= 4) {
    *end++ = hex_digits[(offset >> shift) & 0xfU];
  }
  return end;
}

// The line is built here rather than by printf: over thousands of files
// the format's parsing would cost more than all the rest of a file.
char* append_decimal(char* end, int value) noexcept {
  auto magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) {
    *end++ = '-';
  }
  while (count > 0) {
    *end++ = digits[--count];
  }
  return end;
}

// " id " and the identity's 16 digits if there is one, then the line end
// and a NUL.
char* end_line(char* end, const std::uint64_t* identity) noexcept {
  if (identity != nullptr) {
    end = append(end, " id ");
    for (int shift = 60; shift >= 0; shift -= 4) {
      *end++ = hex_digits[(*identity >> shift) & 0xfU];
    }
  }
  *end++ = '\n';
  *end = '\0';
  return end;
}

}  // namespace

char* write_values_suffix(char* out, std::uint32_t offset, const tag_block& block,
                          const std::uint64_t* identity) noexcept {
  char* end = append_offset(out, offset);
  const char* names[] = {" a ", " b ", " c "};
  const std::size_t words[] = {param_a_word, param_b_word, param_c_word};
  for (std::size_t i = 0; i < 3; ++i) {
    end = append(end, names[i]);
    end = append(end, shortest_fraction_text(signed_word_at(block, words[i])).text);
  }
  end = append(end, " flag ");
  end = append_decimal(end, signed_word_at(block, tag_flag_word));
  return end_line(end, identity);
}

char* write_block_suffix(char* out, std::uint32_t offset, const tag_block& block,
                         const std::uint64_t* identity) noexcept {
  char* end = append(append_offset(out, offset), " block ");
  for (const std::uint8_t byte : block.bytes) {
    *end++ = hex_digits[byte >> 4];
    *end++ = hex_digits[byte & 0xfU];
  }
  return end_line(end, identity);
}

other_line_kind kind_of_words(const char* words, std::size_t length) noexcept {
  // Each kind's words, or the words its lines begin with, in its order.
  static const char* const starts[] = {
      "checksum NOK",
      "past 32-bit offsets",
      "not a block: overlaps the file's structure",
      "not a block: overlaps another block",
      "0x0119 tag is not a block",
      "no 0x0119 tag",
      "not a TIFF-structured file",
      "walk stopped",
      "can't read",
      "can't open",
      "name has a control character",
  };
  static_assert(
      sizeof starts / sizeof starts[0] == static_cast<std::size_t>(other_line_kind::other),
      "words for every kind");
  for (std::size_t k = 0; k < sizeof starts / sizeof starts[0]; ++k) {
    const std::size_t n = std::strlen(starts[k]);
    if (length >= n && std::memcmp(words, starts[k], n) == 0 && (length == n || words[n] == ':')) {
      return static_cast<other_line_kind>(k);
    }
  }
  return other_line_kind::other;
}

}  // namespace distag
