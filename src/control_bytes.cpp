#include "control_bytes.h"

#include <cstdint>
#include <cstring>

#include "listing_line.h"

namespace distag {

bool is_control(unsigned char c) noexcept {
  return (c >= 0x01 && c <= 0x1f) || c == 0x7f;
}

// Whether any of the bytes is below 0x20 or is 0x7f. Eight bytes at a time,
// since every line of a listing passes here: a byte below 0x20 borrows into
// its top bit when 0x20 is taken from it, and 0x7f is the byte that XOR
// with 0x7f makes zero. Which byte order the eight are loaded in does not
// matter, only whether any of them is one.
bool has_control_byte(const char* text, std::size_t length) noexcept {
  constexpr std::uint64_t ones = 0x0101010101010101U;
  constexpr std::uint64_t tops = 0x8080808080808080U;
  std::uint64_t found = 0;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, text + i, 8);
    const std::uint64_t del = x ^ (ones * 0x7f);
    found |= ((x - ones * 0x20) & ~x) | ((del - ones) & ~del);
  }
  found &= tops;
  for (; i < length; ++i) {
    found |= static_cast<std::uint64_t>(is_control(static_cast<unsigned char>(text[i])) ||
                                        text[i] == '\0');
  }
  return found != 0;
}

bool has_control_character_at(char c) noexcept {
  return is_control(static_cast<unsigned char>(c));
}

bool has_control_character(const char* name) noexcept {
  return has_control_byte(name, std::strlen(name));
}

}  // namespace distag
