/*
 * Tests for the 32-word tag block helpers: a polynomial checksum, little-endian 16-bit word
 * access, and the four check words 0, 1, 30 and 31. fix_checksums writes those check words, and
 * verify_checksums returns 0 when the block is consistent. Otherwise it returns a value that
 * behaves as the XOR of the stored-versus-computed differences, so paired errors can cancel.
 * counting_block supplies a hand-checked reference, filled_block supplies uniform blocks, and
 * flip_word XORs a mask into one word to tamper with it.
 */
#include <distag/tag_block.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

namespace {

using distag::checksum;
using distag::fix_checksums;
using distag::tag_block;
using distag::verify_checksums;
using distag::word_at;

// Byte i holds i: the known-answer block, worked out by hand from the
// check-word rules.
tag_block counting_block() {
  tag_block b{};
  for (std::size_t i = 0; i < distag::block_size; ++i) {
    b.bytes[i] = static_cast<std::uint8_t>(i);
  }
  return b;
}

tag_block filled_block(std::uint8_t value) {
  tag_block b{};
  b.bytes.fill(value);
  return b;
}

// The word is rewritten through set_word, so only its two bytes change.
void flip_word(tag_block& b, std::size_t k, std::uint16_t mask) {
  distag::set_word(b, k, static_cast<std::uint16_t>(word_at(b, k) ^ mask));
}

TEST(Checksum, KnownAnswers) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  const std::uint8_t zeros[40] = {};
  std::uint8_t ones[4] = {0xff, 0xff, 0xff, 0xff};
  // The answer matches Horner's rule base 73 modulo 65519: 97·73² + 98·73 + 99 = 524166 = 8·65519
  // + 14.
  EXPECT_EQ(checksum(abc, 3), 14);
  EXPECT_EQ(checksum(zeros, 40), 0);
  EXPECT_EQ(checksum(abc, 0), 0);
  // A zero or negative length reads no bytes and yields 0.
  EXPECT_EQ(checksum(abc, -5), 0);
  // 255 * (73^3 + 73^2 + 73 + 1) mod 65519, a value that needs the modulus.
  EXPECT_EQ(checksum(ones, 4),
            static_cast<int>((255ULL * (73 * 73 * 73 + 73 * 73 + 73 + 1)) % 65519));
}

TEST(Checksum, StaysBelowModulusOnAnyInput) {
  std::array<std::uint8_t, 512> data{};
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(255 - i * 7);
  }
  // Every prefix length from 0 to 512 is tried, and each result must lie in 0..65518, below the
  // modulus.
  for (int n = 0; n <= static_cast<int>(data.size()); ++n) {
    const int s = checksum(data.data(), n);
    ASSERT_GE(s, 0);
    ASSERT_LE(s, 65518);
  }
}

TEST(Words, AreLittleEndianWhateverTheHost) {
  tag_block b{};
  // Word k occupies bytes 2k and 2k+1 with the low byte first, so word 3 lands in bytes 6 and 7.
  distag::set_word(b, 3, 0x1234);
  EXPECT_EQ(b.bytes[6], 0x34);
  EXPECT_EQ(b.bytes[7], 0x12);
  EXPECT_EQ(word_at(b, 3), 0x1234);
  distag::set_word(b, 4, 0xf99a);
  // 0xf99a is 0x10000 - 0x0666, and 0x666 is 1638, hence -1638.
  EXPECT_EQ(distag::signed_word_at(b, 4), -1638);
  distag::set_word(b, 5, 0x8000);
  EXPECT_EQ(distag::signed_word_at(b, 5), -32768);
  distag::set_word(b, 6, 0x7fff);
  EXPECT_EQ(distag::signed_word_at(b, 6), 32767);
}

TEST(VerifyChecksums, CountingBlockFailsThenFixedBlockMatchesWorkedExample) {
  tag_block b = counting_block();
  EXPECT_EQ(verify_checksums(b), 39776);

  // Only bytes 0–3 and 60–63 are rewritten; the loop below checks that bytes 4–59 keep their
  // counting values.
  fix_checksums(b);
  // clang-format off
  const std::array<std::uint8_t, 4> head = {
      0xf5, 0x99,  // word 0, low lane: 0x99f5
      0x80, 0x5e,  // word 1, front range: 0x5e80
  };
  const std::array<std::uint8_t, 4> tail = {
      0x02, 0xab,  // word 30, back range: 0xab02
      0x00, 0xf3,  // word 31, high lane: 0xf300
  };
  // clang-format on
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(b.bytes[i], head[i]) << "byte " << i;
    EXPECT_EQ(b.bytes[60 + i], tail[i]) << "byte " << 60 + i;
  }
  for (std::size_t i = 4; i < 60; ++i) {
    EXPECT_EQ(b.bytes[i], i) << "byte " << i;
  }
  EXPECT_EQ(verify_checksums(b), 0);
}

TEST(VerifyChecksums, DifferencesAreXoredTogether) {
  tag_block fixed = counting_block();
  fix_checksums(fixed);

  struct tamper {
    const char* what;
    std::size_t first;
    std::size_t second;
    int expected;
  };
  // A mask in word 0 or 31 alone comes back as that mask, so the same bit flipped in both gives 1
  // ^ 1 = 0.
  const tamper cases[] = {
      {"words 0 and 31 cancel", 0, 31, 0},
      {"words 1 and 30 feed both a range and a lane", 0, 1, 0x2e67},
  };
  for (const tamper& t : cases) {
    SCOPED_TRACE(t.what);
    tag_block b = fixed;
    flip_word(b, t.first, 0x0001);
    flip_word(b, t.second, 0x0001);
    EXPECT_EQ(verify_checksums(b), t.expected);
  }

  // Swapping the two outer words still verifies, so they enter the result symmetrically.
  tag_block swapped = fixed;
  const std::uint16_t w0 = word_at(swapped, 0);
  distag::set_word(swapped, 0, word_at(swapped, 31));
  distag::set_word(swapped, 31, w0);
  EXPECT_EQ(verify_checksums(swapped), 0);
}

TEST(VerifyChecksums, OuterCheckWordsFeedNoComputedValue) {
  tag_block fixed = counting_block();
  fix_checksums(fixed);
  for (const std::size_t k : {std::size_t{0}, std::size_t{31}}) {
    for (const std::uint16_t mask : std::array<std::uint16_t, 4>{0x0001, 0x8000, 0xffff, 0x1234}) {
      tag_block b = fixed;
      flip_word(b, k, mask);
      // An outer check word is only compared, never used to compute another, so any mask put into
      // it comes back unchanged.
      EXPECT_EQ(verify_checksums(b), mask) << "word " << k;
    }
  }
}

TEST(VerifyChecksums, EveryCoveredByteIsChecked) {
  tag_block fixed = counting_block();
  fix_checksums(fixed);
  // Bytes 0–1 and 62–63 are words 0 and 31, already covered above; each single-byte change in
  // between must be caught.
  for (std::size_t i = 2; i < 62; ++i) {
    for (const std::uint8_t delta : std::array<std::uint8_t, 3>{1, 0x80, 0xff}) {
      tag_block b = fixed;
      b.bytes[i] = static_cast<std::uint8_t>(b.bytes[i] ^ delta);
      EXPECT_NE(verify_checksums(b), 0) << "byte " << i << " delta " << int{delta};
    }
  }
}

TEST(VerifyChecksums, LeavesBlockUnchanged) {
  const tag_block original = counting_block();
  tag_block b = original;
  (void)verify_checksums(b);
  // Verifying must not write to the block it checks.
  EXPECT_EQ(b.bytes, original.bytes);
}

TEST(VerifyChecksums, UniformBlocksPass) {
  // Every one of the 256 uniform blocks verifies without calling fix_checksums first.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(verify_checksums(filled_block(static_cast<std::uint8_t>(v))), 0) << "value " << v;
  }
}

TEST(FixChecksums, AllOnesBlock) {
  tag_block b = filled_block(0xff);
  fix_checksums(b);
  EXPECT_EQ(word_at(b, 0), 0xe584);
  EXPECT_EQ(word_at(b, 1), 0x38ef);
  // In an all-ones block words 1 and 30 get the same value, and words 2–29 stay 0xffff.
  EXPECT_EQ(word_at(b, 30), 0x38ef);
  EXPECT_EQ(word_at(b, 31), 0xb82d);
  for (std::size_t k = 2; k < 30; ++k) {
    EXPECT_EQ(word_at(b, k), 0xffff);
  }
  EXPECT_EQ(verify_checksums(b), 0);
}

TEST(FixChecksums, OverwritesCheckWordsOnlyAndAlwaysVerifies) {
  tag_block reference = counting_block();
  fix_checksums(reference);

  // Whatever the check words held before, the result is the same.
  for (const std::uint16_t junk : std::array<std::uint16_t, 3>{0x0000, 0xffff, 0xabcd}) {
    tag_block b = counting_block();
    for (const std::size_t k : std::array<std::size_t, 4>{0, 1, 30, 31}) {
      distag::set_word(b, k, junk);
    }
    fix_checksums(b);
    EXPECT_EQ(b.bytes, reference.bytes);
  }

  // Pseudo-random blocks: only words 0, 1, 30, 31 change, and they verify.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    tag_block b{};
    for (std::uint8_t& byte : b.bytes) {
      // A fixed-seed linear congruential generator makes the 200 blocks the same on every run;
      // each byte takes bits 16–23 of the state.
      seed = seed * 1103515245U + 12345U;
      byte = static_cast<std::uint8_t>(seed >> 16);
    }
    const tag_block before = b;
    fix_checksums(b);
    ASSERT_EQ(verify_checksums(b), 0) << "round " << round;
    for (std::size_t i = 4; i < 60; ++i) {
      ASSERT_EQ(b.bytes[i], before.bytes[i]) << "round " << round << " byte " << i;
    }
    // Words 0 and 31 must stay below the 65519 modulus.
    ASSERT_LE(word_at(b, 0), 65518);
    ASSERT_LE(word_at(b, 31), 65518);
  }
}

}  // namespace
