// The lines distag-find writes and distag-apply reads back: one unit both
// writes and parses them, so the two can never disagree. Pure: no I/O.
//
//   NAME: 0xOFFSET a A b B c C flag F id ID   the values of a block that passes
//   NAME: 0xOFFSET block HEX id ID            its 64 bytes, 128 hexadecimal digits
//   NAME: TEXT                                any other line about NAME
//
// ID is the identity of the file the line was made from (walk_result), 16
// hexadecimal digits; lines written before it existed have none, and are
// read all the same. A line is parsed from the right, by its fixed suffix,
// so a name that holds ": 0x" or spaces is read right. A name never holds
// a control character (bytes 1 to 31 and 127): distag-find writes no such
// name.
#ifndef DISTAG_LISTING_LINE_H
#define DISTAG_LISTING_LINE_H

#include <distag/fraction_text.h>
#include <distag/tag_block.h>

#include <cstddef>
#include <cstdint>

namespace distag {

// Room for the longest suffix of either kind after the name, with its
// newline and a NUL: ": 0x" and 8 digits, " block " and 128 digits, " id "
// and 16 digits.
inline constexpr std::size_t listing_suffix_size = 4 + 8 + 7 + 2 * block_size + 4 + 16 + 2;

// The longest name a listing line may hold, in bytes: the longest path
// most systems open (PATH_MAX on Linux), the same on every host so that a
// listing reads the same everywhere.
inline constexpr std::size_t max_listing_name = 4096;

// The longest line a listing may hold, without its line end.
inline constexpr std::size_t max_listing_line = max_listing_name + listing_suffix_size - 2;

// Writes ": 0xOFFSET a A b B c C flag F id ID\n" and a NUL at out, for a
// block whose values restore it with distag -r and -m; returns the NUL's
// place. Without an identity (nullptr), " id ID" is left out.
char* write_values_suffix(char* out, std::uint32_t offset, const tag_block& block,
                          const std::uint64_t* identity) noexcept;

// Writes ": 0xOFFSET block HEX id ID\n" and a NUL at out, HEX being the
// block's 64 bytes in file order as lower-case digits; returns the NUL's
// place. Without an identity (nullptr), " id ID" is left out.
char* write_block_suffix(char* out, std::uint32_t offset, const tag_block& block,
                         const std::uint64_t* identity) noexcept;

// True when name holds a byte from 1 to 31 or 127, which no line may carry.
bool has_control_character(const char* name) noexcept;
bool has_control_character_at(char c) noexcept;  // c is such a byte

enum class listing_kind {
  values,   // set words 8, 4 and 11 from a, b, c as -r does, and word 29
  block,    // put the 64 bytes back as they are
  skipped,  // another line distag-find writes, or an empty line
  bad,      // none of these: reason says why
};

struct listing_entry {
  listing_kind kind;
  std::size_t name_length;  // the name is the line's first name_length bytes
  std::uint32_t offset;
  std::int16_t a_word;  // values: words 8, 4, 11 and 29
  std::int16_t b_word;
  std::int16_t c_word;
  std::int16_t flag;
  tag_block block;    // block: the bytes, which pass their check words
  bool has_identity;  // values and block: the line names its file's identity
  std::uint64_t identity;
  const char* reason;  // bad: what is wrong, for "LISTING:N: reason"
  // skipped: what the line says of its file or block, the words after the
  // name (or after the offset): "checksum NOK", "can't open: REASON"...
  // They are inside the line; none for an empty line.
  const char* words;
  std::size_t words_length;
};

// The kinds of distag-find's lines that are no entry, by their words, in
// the order its summary and distag-apply's count them: first what became
// of a block found, then why a file shows none (or not all).
enum class other_line_kind {
  checksum_nok,        // a block that fails its check words
  past_32_bits,        // a block past 32-bit offsets
  overlaps_structure,  // not a block: overlaps the file's structure
  overlaps_block,      // not a block: overlaps another block
  tag_not_a_block,     // 0x0119 tag is not a block
  no_tag,              // no 0x0119 tag
  not_tiff,            // not a TIFF-structured file
  walk_stopped,        // walk stopped: WHY
  cant_read,           // can't read, or can't read: WHY
  cant_open,           // can't open, or can't open: WHY
  control_character,   // name has a control character
  other,               // words of no other kind
};

// The kind of the length bytes of words, as a skipped line's words give
// them or as distag-find writes them.
other_line_kind kind_of_words(const char* words, std::size_t length) noexcept;

// Parses one line of length bytes, without its "\n" (a "\r" before it is
// part of the line end and is left out too). Never reads past length.
listing_entry parse_listing_line(const char* line, std::size_t length) noexcept;

}  // namespace distag

#endif
