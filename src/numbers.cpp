#include "numbers.h"

#include <cstdio>

namespace distag {
namespace {

constexpr std::int64_t magnitude_clamp = std::int64_t{1} << 32;  // beyond every range
constexpr std::int64_t offset_max = 0xffffffff;
constexpr std::int64_t word_value_min = -32768;
constexpr std::int64_t word_value_max = 65535;
constexpr double word_scale = 32767.0;

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit in base, or -1 when it is not one.
int digit_value(char c, int base) noexcept {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'z') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'Z') {
    v = c - 'A' + 10;
  }
  return v < base ? v : -1;
}

enum class prefix_rule {
  c_style,  // 0x/0X hexadecimal, a leading 0 octal, else decimal
  decimal_only,
};

// Reads the whole text as one number: white space, a sign, the digits, and
// nothing after them. A magnitude past magnitude_clamp stops growing there,
// so that no value, however long, wraps back into a range. False when no
// digit is read or anything follows the digits.
bool read_whole_number(const char* text, prefix_rule rule, std::int64_t& value) noexcept {
  const char* p = text;
  while (is_space(*p)) {
    ++p;
  }
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') {
    ++p;
  }
  int base = 10;
  if (rule == prefix_rule::c_style && p[0] == '0') {
    if (p[1] == 'x' || p[1] == 'X') {
      base = 16;
      p += 2;  // "0x" with no hexadecimal digit after it reads no digit
    } else {
      base = 8;
    }
  }
  if (digit_value(*p, base) < 0) {
    return false;
  }
  std::int64_t magnitude = 0;
  for (int d = digit_value(*p, base); d >= 0; d = digit_value(*++p, base)) {
    magnitude = magnitude * base + d;
    if (magnitude > magnitude_clamp) {
      magnitude = magnitude_clamp;
    }
  }
  if (*p != '\0') {
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

number_status parse_offset(const char* text, std::uint32_t& offset) noexcept {
  std::int64_t v = 0;
  if (!read_whole_number(text, prefix_rule::c_style, v)) {
    return number_status::not_a_number;
  }
  if (v < 0 || v > offset_max) {
    return number_status::out_of_range;
  }
  offset = static_cast<std::uint32_t>(v);
  return number_status::ok;
}

number_status parse_word_value(const char* text, std::uint16_t& value) noexcept {
  std::int64_t v = 0;
  if (!read_whole_number(text, prefix_rule::c_style, v)) {
    return number_status::not_a_number;
  }
  if (v < word_value_min || v > word_value_max) {
    return number_status::out_of_range;
  }
  value = static_cast<std::uint16_t>(v & 0xffff);
  return number_status::ok;
}

number_status parse_index(const char* text, std::int64_t& index) noexcept {
  std::int64_t v = 0;
  if (!read_whole_number(text, prefix_rule::decimal_only, v)) {
    return number_status::not_a_number;
  }
  index = v;
  return number_status::ok;
}

bool scan_fractions(const char* text, fractions& out) noexcept {
  // The format's own rules (what a number is, how spaces match) are the
  // interface, so the C library's scanner is used as it stands. The
  // position after the third number and any white space must be the end of
  // the text: a fourth number or a word after the three is a typo.
  int end = -1;
  // NOLINTNEXTLINE(cert-err34-c): the count and the end position are the whole check.
  const int read = std::sscanf(text, "%f %f %f %n", &out.a, &out.b, &out.c, &end);
  return read == 3 && end >= 0 && text[end] == '\0';
}

bool fraction_to_word(float x, std::int16_t& word) noexcept {
  // A float times 32767 is exact in double precision, so truncation sees
  // the true product. The product truncates into -32768..32767 exactly
  // when it lies strictly between -32769 and 32768; NaN fails both tests.
  const double product = static_cast<double>(x) * word_scale;
  if (!(product > -32769.0 && product < 32768.0)) {
    return false;
  }
  word = static_cast<std::int16_t>(product);
  return true;
}

}  // namespace distag
