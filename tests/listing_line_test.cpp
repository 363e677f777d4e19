/*
 * Checks that the suffixes from write_values_suffix and write_block_suffix, added after a name and
 * read back through parse_listing_line, give back the name, offset, words, block and identity
 * unchanged. It also checks the other kinds of line: message lines come back as skipped and
 * kind_of_words sorts them by their words, and malformed lines come back as bad with the exact
 * reason text. Control bytes are then tried at every place in a line. An entry's words and name
 * length refer to the text that was parsed, so that text must stay alive while the entry is used.
 */
#include "listing_line.h"

#include <distag/tag_block.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

using distag::listing_entry;
using distag::listing_kind;

// Parses the whole string, embedded NULs included, because the length goes with the data rather
// than stopping at the first NUL.
listing_entry parse(const std::string& line) {
  return distag::parse_listing_line(line.data(), line.size());
}

// The name is the prefix of the line up to name_length, before the ": " that starts the suffix.
std::string name_of(const std::string& line, const listing_entry& e) {
  return line.substr(0, e.name_length);
}

// A block with the given words, check words repaired.
distag::tag_block block_with(std::uint16_t seed) {
  // Fills every word from the seed, truncated to 16 bits so the words differ from block to block,
  // then repairs the check words so the block passes verify_checksums when it is read back.
  distag::tag_block b{};
  for (std::size_t k = 0; k < distag::word_count; ++k) {
    distag::set_word(b, k, static_cast<std::uint16_t>(seed * 0x9e37UL + k * 0x1357U));
  }
  distag::fix_checksums(b);
  return b;
}

TEST(ListingLine, WrittenLinesReadBackExactly) {
  // Names that a careless parser splits wrong: the separator, the words of
  // a suffix, spaces, and a name that is only a suffix itself.
  const char* names[] = {
      "photo.raw", "a b.tif", "x: 0x360 a 0 b 0 c 0 flag 0", "y: 0x360 block 00", "z: can't open",
      "日本.tif",  ""};
  // A fixed seed keeps the 1400 cases the same on every run.
  std::mt19937 random(7);
  for (const char* name : names) {
    for (int i = 0; i < 200; ++i) {
      SCOPED_TRACE(std::string(name) + " #" + std::to_string(i));
      const auto block = block_with(static_cast<std::uint16_t>(random()));
      // Shifting right by a random 0 to 31 bits mixes full 32-bit offsets with short ones, so hex
      // numbers of every digit count get written and read.
      const auto offset = static_cast<std::uint32_t>(random() >> (random() % 32));
      // Two 32-bit draws joined give the 64-bit identity, so the high half is tested too.
      const std::uint64_t identity_value = (std::uint64_t{random()} << 32) | random();
      // Every other line without an identity, as an older listing has it.
      const std::uint64_t* identity = i % 2 == 0 ? &identity_value : nullptr;
      // listing_suffix_size holds the longest suffix with its newline and NUL, which covers a
      // block with the largest offset and an identity.
      char suffix[distag::listing_suffix_size];

      (void)distag::write_values_suffix(suffix, offset, block, identity);
      std::string line = std::string(name) + suffix;
      ASSERT_EQ(line.back(), '\n');
      // The parser is given lines without their newline, so the '\n' the writer ends with is
      // removed first.
      line.pop_back();
      listing_entry e = parse(line);
      ASSERT_EQ(e.kind, listing_kind::values) << line;
      EXPECT_EQ(name_of(line, e), name);
      EXPECT_EQ(e.offset, offset);
      EXPECT_EQ(e.a_word, distag::signed_word_at(block, distag::param_a_word));
      EXPECT_EQ(e.b_word, distag::signed_word_at(block, distag::param_b_word));
      EXPECT_EQ(e.c_word, distag::signed_word_at(block, distag::param_c_word));
      EXPECT_EQ(e.flag, distag::signed_word_at(block, distag::tag_flag_word));
      EXPECT_EQ(e.has_identity, identity != nullptr);
      EXPECT_EQ(e.identity, identity != nullptr ? identity_value : 0);

      // The returned pointer marks the NUL, so end minus start must equal the written length.
      const char* end = distag::write_block_suffix(suffix, offset, block, identity);
      EXPECT_EQ(static_cast<std::size_t>(end - suffix), std::strlen(suffix));
      // Appending "\r" and then erasing the '\n' before it leaves the line ending in a lone '\r',
      // which the parser must remove before reading the block digits.
      line = std::string(name) + suffix + "\r";  // a Windows line end
      line.erase(line.size() - 2, 1);
      e = parse(line);
      ASSERT_EQ(e.kind, listing_kind::block) << line;
      EXPECT_EQ(name_of(line, e), name);
      EXPECT_EQ(e.offset, offset);
      EXPECT_EQ(e.block.bytes, block.bytes);
      EXPECT_EQ(e.has_identity, identity != nullptr);
      EXPECT_EQ(e.identity, identity != nullptr ? identity_value : 0);
    }
  }
}

// The text written for every word reads back as that word, as -r reads
// it, on every target's C library.
TEST(ListingLine, EveryWordReadsBack) {
  // Covers all 65536 words. The a value goes through the fraction text and back, so it must give
  // back the exact word. The flag is written as a plain decimal integer.
  for (int w = -32768; w <= 32767; ++w) {
    distag::tag_block b{};
    distag::set_word(b, distag::param_a_word, static_cast<std::uint16_t>(w));
    distag::set_word(b, distag::tag_flag_word, static_cast<std::uint16_t>(w));
    char suffix[distag::listing_suffix_size];
    (void)distag::write_values_suffix(suffix, 0x360, b, nullptr);
    const std::string line = std::string("f") + suffix;
    const listing_entry e = parse(line.substr(0, line.size() - 1));
    ASSERT_EQ(e.kind, listing_kind::values) << line;
    ASSERT_EQ(e.a_word, w) << line;
    ASSERT_EQ(e.flag, w) << line;
  }
}

// 3276, -1638 and 29490 are the words whose shortest texts are 0.1, -0.05 and 0.9. The flag -32768
// is the lowest int16.
TEST(ListingLine, WritesTheFormatExactly) {
  distag::tag_block b{};
  distag::set_word(b, distag::param_a_word, 3276);
  distag::set_word(b, distag::param_b_word, static_cast<std::uint16_t>(-1638));
  distag::set_word(b, distag::param_c_word, 29490);
  distag::set_word(b, distag::tag_flag_word, static_cast<std::uint16_t>(-32768));
  char out[distag::listing_suffix_size];
  const std::uint64_t identity = 0x0123456789abcdefU;
  (void)distag::write_values_suffix(out, 0x360, b, &identity);
  // The offset is lowercase hex with no padding, so 0 prints as "0x0". The identity is always 16
  // zero-padded lowercase hex digits.
  EXPECT_STREQ(out, ": 0x360 a 0.1 b -0.05 c 0.9 flag -32768 id 0123456789abcdef\n");
  (void)distag::write_values_suffix(out, 0, b, nullptr);
  EXPECT_STREQ(out, ": 0x0 a 0.1 b -0.05 c 0.9 flag -32768\n");
  distag::tag_block counting{};
  for (std::size_t i = 0; i < distag::block_size; ++i) {
    // Bytes 3, 7, 0x0b and so on up to 0xff at byte 63 show that the bytes are written in order,
    // two lowercase digits each. Its check words are never repaired, so writing a block does not
    // verify it.
    counting.bytes[i] = static_cast<std::uint8_t>(i * 4 + 3);
  }
  const std::uint64_t small = 0x2a;
  (void)distag::write_block_suffix(out, 0xffffffff, counting, &small);
  EXPECT_STREQ(out,
               ": 0xffffffff block "
               "03070b0f13171b1f23272b2f33373b3f43474b4f53575b5f63676b6f73777b7f"
               "83878b8f93979b9fa3a7abafb3b7bbbfc3c7cbcfd3d7dbdfe3e7ebeff3f7fbff"
               " id 000000000000002a\n");
}

// Besides the messages, an empty line, a lone "\r", an empty name and a trailing '\r' must all be
// skipped rather than marked bad.
TEST(ListingLine, OtherLinesOfDistagFindAreSkipped) {
  const char* lines[] = {
      "",
      "\r",
      "a.tif: 0x360 checksum NOK",
      "a.tif: no 0x0119 tag",
      "a.tif: not a TIFF-structured file",
      "a.tif: can't open",
      "a.tif: can't open: no such file",
      "a.tif: can't open: Input/output error",
      "a.tif: 0x0119 tag is not a block",
      "a.tif: 0x8 not a block: overlaps the file's structure",
      ": can't open",
      "a.tif: can't read",
      "a?b.tif: name has a control character",
      "a.tif: walk stopped: too many directories",
      "a.tif: walk stopped: too much to read",
      "a.tif: walk stopped: too many blocks, the rest not shown",
      "a.tif: 0x100000000 past 32-bit offsets",
      "a.tif: can't open\r",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(parse(line).kind, listing_kind::skipped);
  }
}

// A skipped line's words are what the summaries count it by: after the
// name, or after the offset; a name that holds words of another kind does
// not change its kind.
TEST(ListingLine, OtherLinesAreCountedByTheirWords) {
  using distag::other_line_kind;
  // Each case gives the words that a summary would count the line by and the kind those words map
  // to.
  struct {
    const char* line;
    const char* words;
    other_line_kind kind;
  } cases[] = {
      {"a.tif: 0x360 checksum NOK", "checksum NOK", other_line_kind::checksum_nok},
      {"no 0x0119 tag: 0x10 checksum NOK\r", "checksum NOK", other_line_kind::checksum_nok},
      {"a.tif: 0x100000000 past 32-bit offsets", "past 32-bit offsets",
       other_line_kind::past_32_bits},
      {"a.tif: 0x8 not a block: overlaps the file's structure",
       "not a block: overlaps the file's structure", other_line_kind::overlaps_structure},
      {"a.tif: 0x0119 tag is not a block", "0x0119 tag is not a block",
       other_line_kind::tag_not_a_block},
      {"checksum NOK: no 0x0119 tag", "no 0x0119 tag", other_line_kind::no_tag},
      {"a.tif: not a TIFF-structured file", "not a TIFF-structured file",
       other_line_kind::not_tiff},
      {"a.tif: walk stopped: too much to read", "walk stopped: too much to read",
       other_line_kind::walk_stopped},
      {"a.tif: can't read", "can't read", other_line_kind::cant_read},
      {"a.tif: can't read: the file ends inside its structure",
       "can't read: the file ends inside its structure", other_line_kind::cant_read},
      {"a.tif: can't open", "can't open", other_line_kind::cant_open},
      {"a b: can't open: no such file", "can't open: no such file", other_line_kind::cant_open},
      {"a?b.tif: name has a control character", "name has a control character",
       other_line_kind::control_character},
  };
  // The second case has a name that reads like a message and a trailing '\r'. The words still
  // start after its offset, and the '\r' is not part of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A string literal would also outlive the entry, but copying into a std::string matches how
    // callers hold a read line, whose storage e.words then points into.
    const std::string line = c.line;  // the words point into it
    const listing_entry e = parse(line);
    ASSERT_EQ(e.kind, listing_kind::skipped);
    const std::string words(e.words, e.words_length);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(distag::kind_of_words(e.words, e.words_length), c.kind);
  }
  // An empty line still gives zero-length words rather than an unset pointer and length.
  EXPECT_EQ(parse("").words_length, 0U);
  // A message must match whole: a longer word that only begins with "can't open" does not count as
  // can't open.
  EXPECT_EQ(distag::kind_of_words("can't opener", 12), other_line_kind::other);
}

// Each row breaks one rule of the written format and expects parse_listing_line to give bad with
// that rule's reason.
TEST(ListingLine, AnythingElseIsABadLineThatSaysWhy) {
  const distag::tag_block good = block_with(5);
  char suffix[distag::listing_suffix_size];
  (void)distag::write_block_suffix(suffix, 0x360, good, nullptr);
  // No identity is written, so the block digits end the line once the newline is removed.
  std::string block_line = std::string("a.tif") + suffix;
  block_line.pop_back();
  std::string failing = block_line;
  // Changing the last hex digit between '0' and '1' always alters the stored block, which is
  // expected to make the check words fail even though the digits are still well formed.
  failing[failing.size() - 1] = failing.back() == '0' ? '1' : '0';
  std::string short_block = block_line;
  // Dropping the last digit leaves 127 digits, one short.
  short_block.pop_back();
  std::string letter_in_block = block_line;
  // With no identity, five from the end is inside the block digits, and 'g' is not hex.
  letter_in_block[letter_in_block.size() - 5] = 'g';

  struct row {
    std::string line;
    const char* reason;
  };
  // The numeric rows keep apart a flag that is too large (99999999999, out of range) from one that
  // has a sign or base the writer never produces (+1, 0x1, a lone '-'). The id rows require
  // exactly 16 lowercase hex digits after a lowercase "id".
  const row rows[] = {
      {"0x360", "not a line distag-find writes"},
      {"a.tif 0x360 a 0.1 b 0 c 0 flag 1", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 1 ", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 c 0  flag 1", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 d 0 flag 1", "not a line distag-find writes"},
      {"a.tif: 0x360 checksum bad", "not a line distag-find writes"},
      {"a.tif: no 0x0119 tag!", "not a line distag-find writes"},
      {"a.tif:\t0x360 a 0.1 b 0 c 0 flag 1", "a control character in the line"},
      {std::string("a\0b: can't open", 15), "a control character in the line"},
      {"a.tif: 360 a 0.1 b 0 c 0 flag 1", "the offset is not 0x and a hexadecimal number"},
      {"a.tif: 0x a 0.1 b 0 c 0 flag 1", "the offset is not 0x and a hexadecimal number"},
      {"a.tif: 0x36g a 0.1 b 0 c 0 flag 1", "the offset is not 0x and a hexadecimal number"},
      {"a.tif: 0x100000000 a 0.1 b 0 c 0 flag 1", "the offset is past 32 bits"},
      {"a.tif: 0x360 a 0.1x b 0 c 0 flag 1", "a value is not a number"},
      {"a.tif: 0x360 a 0.1 b , c 0 flag 1", "a value is not a number"},
      {"a.tif: 0x360 a 0.1 b 0 c 1.5 flag 1", "a value out of range"},
      {"a.tif: 0x360 a nan b 0 c 0 flag 1", "a value out of range"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 32768", "the flag out of range"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag -32769", "the flag out of range"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 99999999999", "the flag out of range"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 0x1", "the flag is not a number"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag -", "the flag is not a number"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag +1", "the flag is not a number"},
      {short_block, "the block is not 128 hexadecimal digits"},
      {letter_in_block, "the block is not 128 hexadecimal digits"},
      {failing, "the saved block fails its check words"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 1 id 0123456789abcde", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 1 id 0123456789abcdefa", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 1 id 0123456789abcdeg", "not a line distag-find writes"},
      {"a.tif: 0x360 a 0.1 b 0 c 0 flag 1 ID 0123456789abcdef", "not a line distag-find writes"},
      {std::string(distag::max_listing_name + 1000, 'n') + ": 0x360 a 0.1 b 0 c 0 flag 1",
       "longer than any line distag-find writes"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    const listing_entry e = parse(r.line);
    ASSERT_EQ(e.kind, listing_kind::bad);
    EXPECT_STREQ(e.reason, r.reason);
  }
  // The extremes that are in range.
  const listing_entry lowest = parse("a.tif: 0xffffffff a -1.00004 b 1 c 0 flag -32768");
  // -1.00004 reads back as -32768, and a b of 1 reads back as 32767.
  ASSERT_EQ(lowest.kind, listing_kind::values);
  EXPECT_EQ(lowest.offset, 0xffffffffU);
  EXPECT_EQ(lowest.a_word, -32768);
  EXPECT_EQ(lowest.b_word, 32767);
  EXPECT_EQ(lowest.flag, -32768);
  EXPECT_EQ(parse("a.tif: 0x360 a 0 b 0 c 0 flag 32767").flag, 32767);
  // The longest name distag-find writes, in the longest line.
  const std::uint64_t identity = 1;
  (void)distag::write_block_suffix(suffix, 0xffffffff, good, &identity);
  // The longest name plus the largest offset, a full block and an identity together give exactly
  // max_listing_line without the newline. A line this long must still parse as a block, while the
  // row above with 1000 more name bytes is refused for its length.
  std::string longest = std::string(distag::max_listing_name, 'n') + suffix;
  longest.pop_back();
  EXPECT_EQ(longest.size(), distag::max_listing_line);
  EXPECT_EQ(parse(longest).kind, listing_kind::block);
}

// Every byte value at every place of a line, with the rest of the line
// around it: a control byte or a NUL makes the line bad wherever it is, and
// no other byte does (0x20, 0x7e, 0x80 and 0xff sit beside the ones that do).
TEST(ListingLine, EveryControlByteIsFoundWhereverItIs) {
  // The line is 40 bytes, five full groups of eight.
  const std::string good = "photos/a.tif: 0x360 a 0.1 b 0 c 0 flag 1";
  const listing_entry clean = parse(good);
  ASSERT_EQ(clean.kind, listing_kind::values);
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string line = good;
      line[at] = static_cast<char>(byte);
      // Every byte below 0x20 counts as control, and so does DEL (0x7f). Bytes 0x80 and above do
      // not, so UTF-8 names still pass.
      const bool control = byte < 0x20 || byte == 0x7f;
      // A '\r' in the last place is taken as the line end and is not counted as a control byte.
      if (at == good.size() - 1 && byte == '\r') {
        continue;  // a line end, taken off
      }
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      const listing_entry e = parse(line);
      if (control) {
        ASSERT_EQ(e.kind, listing_kind::bad);
        EXPECT_STREQ(e.reason, "a control character in the line");
      } else {
        // A changed byte may make the line bad for some other reason, such as a letter in the
        // offset, but never for the control-character reason.
        EXPECT_TRUE(e.kind != listing_kind::bad ||
                    std::strcmp(e.reason, "a control character in the line") != 0);
      }
    }
  }
  // The last bytes of a line, past its last full eight.
  for (const char byte : {'\0', '\x01', '\x1f', '\x7f'}) {
    // Appending one byte puts it at index 40, the first byte after the five full groups of eight.
    std::string line = good + "0";
    line[line.size() - 1] = byte;
    EXPECT_EQ(parse(line).kind, listing_kind::bad);
  }
}

// has_control_character uses the same byte rule on a name: a newline, ESC or DEL is control, while
// a space and bytes 0x80 to 0xff are not.
TEST(ListingLine, ControlCharactersInNames) {
  EXPECT_FALSE(distag::has_control_character("photo 日本.tif"));
  EXPECT_TRUE(distag::has_control_character("x\nvictim.tif"));
  EXPECT_TRUE(distag::has_control_character("\x1b[31mred"));
  EXPECT_TRUE(distag::has_control_character("del\x7f"));
  EXPECT_FALSE(distag::has_control_character("\x80\xff"));
}

}  // namespace
