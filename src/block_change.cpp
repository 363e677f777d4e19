/*
 * Reads the -m, -i and -r options into a block_change and applies them to a block. Numbers are
 * parsed as each option arrives; -r's three fractions are turned into signed 16-bit words up
 * front. The edit functions set the words and then repair the checksums.
 */
#include "block_change.h"

#include <cstddef>
#include <cstdio>

#include "block_edit.h"
#include "failure.h"
#include "shown_text.h"

namespace distag {

int take_change_option(char letter, const char* arg, block_change& c) {
  // A number is read whole when its option is read: a typo must never turn
  // into an edit at another place or of another word.
  switch (letter) {
    case 'm':
      c.replace_word = true;
      return refuse_number(parse_word_value(arg, c.word_value), "Value", arg);
    case 'i':
      c.index_text = arg;
      return refuse_number(parse_index(arg, c.word_index), "Index", arg);
    // Any other letter is treated as -r.
    default:  // 'r'
      break;
  }
  if (!scan_fractions(arg, c.values)) {
    return fail(stderr, "Failed to parse new data\n");
  }
  // a, b and c are converted in that order, and the first value out of range ends the run.
  const float in_order[] = {c.values.a, c.values.b, c.values.c};
  std::int16_t* words[] = {&c.a_word, &c.b_word, &c.c_word};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!fraction_to_word(in_order[i], *words[i])) {
      return fail(stderr, "Value %f out of range\n", static_cast<double>(in_order[i]));
    }
  }
  c.replace_distortion = true;
  return 0;
}

int check_word_index(const block_change& c) {
  // in_range is computed even without -m, but it only matters when a word is replaced.
  const bool in_range = c.word_index >= 0 && c.word_index < static_cast<std::int64_t>(word_count);
  if (c.replace_word && !in_range) {
    return fail(stderr, "Index %s out of range\n", shown_text(c.index_text).c_str());
  }
  return 0;
}

void change_word(const block_change& c, tag_block& block) noexcept {
  set_word(block, static_cast<std::size_t>(c.word_index), c.word_value);
  // Repaired after the edit, so the block passes verify_checksums when read back.
  fix_checksums(block);
}

void change_distortion(const block_change& c, tag_block& block) noexcept {
  set_distortion(block, c.a_word, c.b_word, c.c_word);
  fix_checksums(block);
}

}  // namespace distag
