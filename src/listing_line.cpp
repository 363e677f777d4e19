#include "listing_line.h"

#include <cstdlib>
#include <cstring>

#include "control_bytes.h"
#include "numbers.h"

namespace distag {
namespace {

constexpr std::size_t values_tokens = 9;  // 0xOFFSET a A b B c C flag F
constexpr std::size_t block_tokens = 3;   // 0xOFFSET block HEX
constexpr std::size_t longest_number = 32;

struct token {
  const char* text;
  std::size_t length;

  template <std::size_t n>
  bool is(const char (&word)[n]) const noexcept {
    return n - 1 == length && std::memcmp(text, word, n - 1) == 0;
  }
};

// Splits the last count space-separated tokens off the line, which must be
// "NAME: " before them. False unless there are that many, none empty.
bool split_suffix(const char* line, std::size_t length, std::size_t count, token* tokens,
                  std::size_t& name_length) noexcept {
  std::size_t end = length;
  for (std::size_t k = count; k > 0; --k) {
    std::size_t start = end;
    while (start > 0 && line[start - 1] != ' ') {
      --start;
    }
    if (start == end || start == 0) {
      return false;  // an empty token, or no space before it
    }
    tokens[k - 1] = token{line + start, end - start};
    end = start - 1;  // the space
  }
  if (end == 0 || line[end - 1] != ':') {
    return false;
  }
  name_length = end - 1;
  return true;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// "0x" and hexadecimal digits. Returns nullptr with the offset set, or why not.
const char* parse_offset_token(const token& t, std::uint32_t& offset) noexcept {
  if (t.length < 3 || t.text[0] != '0' || t.text[1] != 'x') {
    return "the offset is not 0x and a hexadecimal number";
  }
  std::uint64_t value = 0;
  for (std::size_t i = 2; i < t.length; ++i) {
    const int digit = hex_value(t.text[i]);
    if (digit < 0) {
      return "the offset is not 0x and a hexadecimal number";
    }
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xffffffffU) {
      return "the offset is past 32 bits";
    }
  }
  offset = static_cast<std::uint32_t>(value);
  return nullptr;
}

// A fraction read into a float as -r's "%f" reads it (the C library's
// strtof, which scanf's %f is made of), turned into its word as -r does.
const char* parse_fraction_token(const token& t, std::int16_t& word) noexcept {
  char text[longest_number + 1];
  if (t.length > longest_number) {
    return "a value is not a number";
  }
  std::memcpy(text, t.text, t.length);
  text[t.length] = '\0';
  char* end = nullptr;
  const float x = std::strtof(text, &end);
  if (end != text + t.length) {
    return "a value is not a number";
  }
  if (!fraction_to_word(x, word)) {
    return "a value out of range";
  }
  return nullptr;
}

// A signed decimal from -32768 to 32767.
const char* parse_flag_token(const token& t, std::int16_t& flag) noexcept {
  const bool negative = t.text[0] == '-';
  const std::size_t first = negative ? 1 : 0;
  if (first == t.length) {
    return "the flag is not a number";
  }
  long value = 0;
  for (std::size_t i = first; i < t.length; ++i) {
    if (t.text[i] < '0' || t.text[i] > '9') {
      return "the flag is not a number";
    }
    value = value * 10 + (t.text[i] - '0');
    if (value > 32768) {
      return "the flag out of range";
    }
  }
  value = negative ? -value : value;
  if (value > 32767) {
    return "the flag out of range";
  }
  flag = static_cast<std::int16_t>(value);
  return nullptr;
}

// Takes " id " and 16 hexadecimal digits off the end of the line, if they
// are there. True with identity set when they were.
bool take_identity(const char* line, std::size_t& length, std::uint64_t& identity) noexcept {
  constexpr std::size_t digits = 16;
  constexpr std::size_t field = 4 + digits;
  if (length < field || std::memcmp(line + length - field, " id ", 4) != 0) {
    return false;
  }
  std::uint64_t value = 0;
  for (std::size_t i = length - digits; i < length; ++i) {
    const int digit = hex_value(line[i]);
    if (digit < 0) {
      return false;
    }
    value = value * 16 + static_cast<unsigned>(digit);
  }
  identity = value;
  length -= field;
  return true;
}

listing_entry bad(const char* reason) noexcept {
  listing_entry e{};
  e.kind = listing_kind::bad;
  e.reason = reason;
  return e;
}

// For "NAME: TEXT", any TEXT distag-find writes that is not an entry: true,
// with the words that say what the line is about (TEXT, or what follows
// the offset) at words.
bool other_line_words(const char* line, std::size_t length, const char*& words) noexcept {
  static const char* const endings[] = {
      ": no 0x0119 tag",
      ": 0x0119 tag is not a block",
      " not a block: overlaps the file's structure",
      " not a block: overlaps another block",
      ": not a TIFF-structured file",
      ": can't open",
      ": can't read",
      ": name has a control character",
      ": walk stopped: too many directories",
      ": walk stopped: too much to read",
      ": walk stopped: too many blocks, the rest not shown",
  };
  for (const char* ending : endings) {
    const std::size_t n = std::strlen(ending);
    if (length >= n && std::memcmp(line + length - n, ending, n) == 0) {
      words = line + length - n + (ending[0] == ':' ? 2 : 1);
      return true;
    }
  }
  // "NAME: can't open: REASON" in the system's words, and "NAME: can't
  // read: REASON".
  static const char* const with_reason[] = {": can't open: ", ": can't read: "};
  for (const char* start : with_reason) {
    const std::size_t n = std::strlen(start);
    for (std::size_t at = 0; at + n <= length; ++at) {
      if (std::memcmp(line + at, start, n) == 0) {
        words = line + at + 2;
        return true;
      }
    }
  }
  token t[4];
  std::size_t name_length = 0;
  std::uint32_t offset = 0;
  if (split_suffix(line, length, 3, t, name_length) && t[1].is("checksum") && t[2].is("NOK")) {
    words = t[1].text;
    return parse_offset_token(t[0], offset) == nullptr;
  }
  if (split_suffix(line, length, 4, t, name_length) && t[1].is("past") && t[2].is("32-bit") &&
      t[3].is("offsets")) {
    words = t[1].text;
    return t[0].length > 2 && t[0].text[0] == '0' && t[0].text[1] == 'x';
  }
  return false;
}

listing_entry parse_values(const token* t, std::size_t name_length) noexcept {
  listing_entry e{};
  e.kind = listing_kind::values;
  e.name_length = name_length;
  const char* reason = parse_offset_token(t[0], e.offset);
  if (reason == nullptr) {
    reason = parse_fraction_token(t[2], e.a_word);
  }
  if (reason == nullptr) {
    reason = parse_fraction_token(t[4], e.b_word);
  }
  if (reason == nullptr) {
    reason = parse_fraction_token(t[6], e.c_word);
  }
  if (reason == nullptr) {
    reason = parse_flag_token(t[8], e.flag);
  }
  return reason == nullptr ? e : bad(reason);
}

listing_entry parse_block(const token* t, std::size_t name_length) noexcept {
  listing_entry e{};
  e.kind = listing_kind::block;
  e.name_length = name_length;
  if (const char* reason = parse_offset_token(t[0], e.offset); reason != nullptr) {
    return bad(reason);
  }
  if (t[2].length != 2 * block_size) {
    return bad("the block is not 128 hexadecimal digits");
  }
  for (std::size_t i = 0; i < block_size; ++i) {
    const int high = hex_value(t[2].text[2 * i]);
    const int low = hex_value(t[2].text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return bad("the block is not 128 hexadecimal digits");
    }
    e.block.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (verify_checksums(e.block) != 0) {
    return bad("the saved block fails its check words");
  }
  return e;
}

}  // namespace

listing_entry parse_listing_line(const char* line, std::size_t length) noexcept {
  if (length > 0 && line[length - 1] == '\r') {
    --length;
  }
  if (length == 0) {
    listing_entry e{};
    e.kind = listing_kind::skipped;
    return e;
  }
  if (length > max_listing_line) {
    return bad("longer than any line distag-find writes");
  }
  // No byte of a line may be a control character or a NUL, which would
  // end its name early.
  if (has_control_byte(line, length)) {
    return bad("a control character in the line");
  }
  std::uint64_t identity = 0;
  std::size_t entry_length = length;
  const bool has_identity = take_identity(line, entry_length, identity);
  token t[values_tokens];
  std::size_t name_length = 0;
  listing_entry e{};
  e.kind = listing_kind::skipped;
  if (split_suffix(line, entry_length, values_tokens, t, name_length) && t[1].is("a") &&
      t[3].is("b") && t[5].is("c") && t[7].is("flag")) {
    e = parse_values(t, name_length);
  } else if (split_suffix(line, entry_length, block_tokens, t, name_length) && t[1].is("block")) {
    e = parse_block(t, name_length);
  }
  if (e.kind == listing_kind::values || e.kind == listing_kind::block) {
    e.has_identity = has_identity;
    e.identity = identity;
    return e;
  }
  if (e.kind == listing_kind::bad) {
    return e;
  }
  // e is still skipped here.
  const char* words = nullptr;
  if (!other_line_words(line, length, words)) {
    return bad("not a line distag-find writes");
  }
  e.words = words;
  e.words_length = static_cast<std::size_t>(line + length - words);
  return e;
}

}  // namespace distag
