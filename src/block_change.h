// The change -m VAL, -i INDEX and -r "a b c" ask of a block, read and
// checked with distag's rules and ranges, for distag and distag-apply
// alike, and made the same way by both.
#ifndef DISTAG_BLOCK_CHANGE_H
#define DISTAG_BLOCK_CHANGE_H

#include <distag/tag_block.h>

#include <cstdint>

#include "numbers.h"

namespace distag {

struct block_change {
  bool replace_word = false;  // -m
  std::uint16_t word_value = 0;
  std::int64_t word_index = 0;      // -i, 0 unless given
  const char* index_text = "0";     // -i exactly as given, for its message
  bool replace_distortion = false;  // -r
  fractions values{};
  std::int16_t a_word = 0;
  std::int16_t b_word = 0;
  std::int16_t c_word = 0;

  bool any() const { return replace_word || replace_distortion; }
};

// Takes -m, -i or -r (letter) with its argument into c, read whole as it
// comes, so that a bad one ends the run even when a good one follows.
// Returns 0, or the failure status after its message on standard error.
[[nodiscard]] int take_change_option(char letter, const char* arg, block_change& c);

// Once every option is read: the word index, checked only when a word is
// replaced. Returns 0, or the failure status after its message.
[[nodiscard]] int check_word_index(const block_change& c);

// The word edit on block, then its check words repaired.
void change_word(const block_change& c, tag_block& block) noexcept;

// The distortion edit on block, then its check words repaired.
void change_distortion(const block_change& c, tag_block& block) noexcept;

}  // namespace distag

#endif
