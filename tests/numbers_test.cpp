/*
 * Table-driven tests of the distag number parsers: each row pairs an input string with the
 * expected status and, when ok, the value. The output variable starts at a sentinel (77 or 123) so
 * each test can see that a refused input writes nothing. parse_offset reads 32-bit unsigned values
 * in decimal, 0x hex or leading-zero octal. parse_word_value accepts 16 bits written signed or
 * unsigned, and parse_index reads decimal only and saturates. scan_fractions needs exactly three
 * floats, and fraction_to_word scales by 32767, truncates and refuses anything that does not fit.
 */
#include "numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using distag::number_status;
constexpr number_status ok = number_status::ok;
constexpr number_status bad = number_status::not_a_number;
constexpr number_status range = number_status::out_of_range;

TEST(ParseOffset, ReadsTheWholeArgumentInItsPrefixBase) {
  struct row {
    const char* text;
    number_status status;
    std::uint32_t expected;  // when ok
  };
  // 0x360 is 3·256 + 6·16 = 864 and 01540 is octal 512 + 320 + 32 = 864, so every spelling yields
  // the same offset; the leading zero makes 08 invalid rather than decimal 8.
  const row rows[] = {
      {"864", ok, 864},
      {"0x360", ok, 864},
      {"0X360", ok, 864},
      {"0x0360", ok, 864},
      {"01540", ok, 864},
      {"0", ok, 0},
      {"-0", ok, 0},
      {" \t+864", ok, 864},
      {"0xFFFFFFFF", ok, 0xffffffffU},
      {"4294967295", ok, 0xffffffffU},
      // A typo is never a number that lands somewhere else.
      {"x360", bad, 0},
      {"", bad, 0},
      {"0x", bad, 0},
      {"0xg", bad, 0},
      {"0x36O", bad, 0},
      {"08", bad, 0},
      {"864 ", bad, 0},
      {"+", bad, 0},
      {"- 5", bad, 0},
      {"--5", bad, 0},
      {"1e3", bad, 0},
      // Out of range, however long: no wrap on any width of long.
      {"-1", range, 0},
      {"-4294967295", range, 0},
      {"4294967296", range, 0},
      {"0x100000000", range, 0},
      {"99999999999999999999999999", range, 0},
      {"-99999999999999999999999999", range, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    // The sentinel stays in place unless the status is ok, which the second check confirms for
    // both bad and out-of-range rows.
    std::uint32_t offset = 77;
    EXPECT_EQ(distag::parse_offset(r.text, offset), r.status);
    EXPECT_EQ(offset, r.status == ok ? r.expected : 77U);
  }
}

TEST(ParseWordValue, Takes16BitsSignedOrUnsigned) {
  struct row {
    const char* text;
    number_status status;
    std::uint16_t expected;  // when ok
  };
  // Negatives are stored as their 16-bit two's complement (-1 gives 0xffff, -32768 gives 0x8000,
  // -0x10 gives 0xfff0), so the accepted span runs from -32768 to 65535 and both -32769 and 65536
  // fall out of range.
  const row rows[] = {
      {"0x1234", ok, 0x1234}, {"0XABCD", ok, 0xabcd}, {"0xffff", ok, 0xffff},
      {"65535", ok, 0xffff},  {"-1", ok, 0xffff},     {"-32768", ok, 0x8000},
      {"-0x10", ok, 0xfff0},  {"017", ok, 15},        {"65536", range, 0},
      {"70000", range, 0},    {"0x10000", range, 0},  {"0xffffffff", range, 0},
      {"-32769", range, 0},   {"abc", bad, 0},        {"0x12G4", bad, 0},
      {"1.5", bad, 0},        {"", bad, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    std::uint16_t value = 77;
    EXPECT_EQ(distag::parse_word_value(r.text, value), r.status);
    EXPECT_EQ(value, r.status == ok ? r.expected : 77U);
  }
}

TEST(ParseIndex, ReadsDecimalOnlyAndNeverWrapsIntoRange) {
  // clamp is 2^32 = 4294967296, the value parse_index reports for anything larger in magnitude.
  constexpr std::int64_t clamp = std::int64_t{1} << 32;
  struct row {
    const char* text;
    number_status status;
    std::int64_t expected;  // when ok
  };
  // Huge inputs come back ok but pinned to ±clamp instead of failing. A leading zero is not octal
  // here, so 029 reads as 29, and 0x1d is refused outright.
  const row rows[] = {
      {"31", ok, 31},
      {"029", ok, 29},
      {" -1", ok, -1},
      {"+7", ok, 7},
      {"32", ok, 32},  // the run checks 0 to 31, only when -m is given
      // 2^32 + 31 would wrap to 31 in 32 bits; it must stay out of range.
      {"4294967327", ok, clamp},
      {"-99999999999999999999", ok, -clamp},
      {"0x1d", bad, 0},
      {"1a", bad, 0},
      {"3.5", bad, 0},
      {"abc", bad, 0},
      {"", bad, 0},
      {"5 ", bad, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    std::int64_t index = 77;
    EXPECT_EQ(distag::parse_index(r.text, index), r.status);
    EXPECT_EQ(index, r.status == ok ? r.expected : 77);
  }
}

TEST(ScanFractions, NeedsThreeNumbersAndNothingAfterThem) {
  struct row {
    const char* text;
    bool ok;
    float a, b, c;
  };
  // Spaces, tabs and newlines may separate or trail the three numbers, and exponent form is
  // accepted. A fourth number, a comma or any other trailing character fails the whole scan.
  const row rows[] = {
      {"0.1 -0.05 0.9", true, 0.1F, -0.05F, 0.9F},
      {"-0.1 0 0", true, -0.1F, 0.0F, 0.0F},
      {"  1e-1\t2\n3", true, 0.1F, 2.0F, 3.0F},
      {"  0.2 0 0.5 ", true, 0.2F, 0.0F, 0.5F},
      {"0.2 0 0.5\t\n", true, 0.2F, 0.0F, 0.5F},
      {"1 2 3 and more", false, 0, 0, 0},
      {"0.2 0 0.5 junk", false, 0, 0, 0},
      {"0.2 0 0.5 0.1", false, 0, 0, 0},
      {"0.2 0 0.5x", false, 0, 0, 0},
      {"0.2 0 0.5,", false, 0, 0, 0},
      {"1,2,3", false, 0, 0, 0},
      {"1 2", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"x 1 2", false, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    distag::fractions f{};
    // ASSERT stops the loop on a wrong verdict, so the field checks never run on a scan that
    // should have failed.
    ASSERT_EQ(distag::scan_fractions(r.text, f), r.ok);
    if (r.ok) {
      EXPECT_EQ(f.a, r.a);
      EXPECT_EQ(f.b, r.b);
      EXPECT_EQ(f.c, r.c);
    }
  }
}

TEST(FractionToWord, ScalesBy32767AndTruncates) {
  struct row {
    float x;
    std::int16_t expected;
  };
  // Truncation is toward zero: 0.1·32767 = 3276.7 gives 3276 and -0.05·32767 = -1638.35 gives
  // -1638. 1.00003·32767 ≈ 32767.98 still truncates to 32767, and -1.00004·32767 ≈ -32768.3
  // truncates to -32768, which fits.
  const row rows[] = {
      {0.1F, 3276},        {-0.05F, -1638}, {0.9F, 29490},  {1.0F, 32767},
      {-1.0F, -32767},     {0.0F, 0},       {-0.0F, 0},     {1.00003F, 32767},
      {-1.00004F, -32768}, {0.00003F, 0},   {-0.00003F, 0},
  };
  for (const row& r : rows) {
    std::int16_t word = 123;
    EXPECT_TRUE(distag::fraction_to_word(r.x, word)) << r.x;
    EXPECT_EQ(word, r.expected) << r.x;
  }
}

TEST(FractionToWord, RefusesWhatDoesNotFitInsteadOfStoring0x8000) {
  // 1.00004·32767 ≈ 32768.3 and -1.00007·32767 ≈ -32769.3 truncate to one past each end of int16,
  // so these are refused along with huge values, infinities and NaN.
  const float refused[] = {
      1.5F,
      -1.5F,
      1.00004F,
      -1.00007F,
      1e30F,
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
  };
  for (const float x : refused) {
    std::int16_t word = 123;
    EXPECT_FALSE(distag::fraction_to_word(x, word)) << x;
    EXPECT_EQ(word, 123) << x;
  }
}

}  // namespace
