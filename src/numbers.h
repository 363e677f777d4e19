// Reading the numbers of the command line with fixed 32-bit rules, whatever
// the width of the host's long, and turning a fraction into a block word.
// All pure: they read their input and return a value.
#ifndef DISTAG_NUMBERS_H
#define DISTAG_NUMBERS_H

#include <cstdint>

namespace distag {

// What reading a number from the command line found.
enum class number_status {
  ok,            // the whole argument is one number, and it is in range
  not_a_number,  // no digit, or something follows the digits
  out_of_range,  // a number, but its value is outside the option's range
};

// Reads an offset: leading white space, an optional sign, then a 0x/0X
// (hexadecimal), 0 (octal) or decimal number that ends the text. The value,
// sign applied, must lie from 0 to 0xffffffff. offset is set only on ok.
number_status parse_offset(const char* text, std::uint32_t& offset) noexcept;

// Reads a word value with the syntax of parse_offset. The value, sign
// applied, must lie from -32768 to 65535; a negative one gives its 16-bit
// two's complement (-1 gives 0xffff). value is set only on ok.
number_status parse_word_value(const char* text, std::uint16_t& value) noexcept;

// Reads a word index: leading white space, an optional sign and decimal
// digits (no base prefix: 029 is 29) that end the text. Never out_of_range:
// the run checks 0 to 31 itself, and only when a word is replaced. A
// magnitude beyond 2^32 reads as +/-2^32, so it never wraps into range.
// index is set only on ok.
number_status parse_index(const char* text, std::int64_t& index) noexcept;

struct fractions {
  float a;
  float b;
  float c;
};

// Scans text with "%f %f %f %n". Returns false when fewer than three numbers
// are read or anything but white space follows the third; out is then
// unspecified.
bool scan_fractions(const char* text, fractions& out) noexcept;

// x * 32767 truncated toward zero into a signed 16-bit word. Returns false,
// leaving word unchanged, when the product is not a number or truncates
// outside -32768 to 32767.
bool fraction_to_word(float x, std::int16_t& word) noexcept;

}  // namespace distag

#endif
