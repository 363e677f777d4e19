#include <distag/fraction_text.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "numbers.h"

namespace {

// What distag -r stores for text, read as it reads it: "%f" into a float,
// then the 32767 scale. False when -r refuses it.
bool word_from_text(const char* text, std::int16_t& word) {
  float x = 0;
  // NOLINTNEXTLINE(cert-err34-c): the tool reads -r this way, so must the test.
  if (std::sscanf(text, "%f", &x) != 1) {
    return false;
  }
  return distag::fraction_to_word(x, word);
}

TEST(ShortestFractionText, KnownAnswers) {
  struct row {
    std::int16_t word;
    const char* text;
  };
  const row rows[] = {
      {3276, "0.1"},
      {-1638, "-0.05"},
      {29490, "0.9"},
      {0, "0"},
      {32767, "1"},
      {-32767, "-1"},
      {-32768, "-1.00004"},
      {1, "0.00004"},
      {-1, "-0.00004"},
      {16383, "0.5"},
      {-16383, "-0.5"},
      // The word the report shows as 0.949980, which -r with that text
      // turns into 0x7997.
      {0x7998, "0.95"},
  };
  for (const row& r : rows) {
    EXPECT_STREQ(distag::shortest_fraction_text(r.word).text, r.text) << r.word;
  }
}

// Every word: its text gives it back through -r, and no text with one
// decimal fewer does (checked through the C library's own reading).
TEST(ShortestFractionText, RestoresEveryWordExactlyAndIsShortest) {
  int wrong = 0;
  int longer = 0;
  for (std::int32_t w = -32768; w <= 32767; ++w) {
    const auto word = static_cast<std::int16_t>(w);
    const std::string text = distag::shortest_fraction_text(word).text;
    std::int16_t back = 0;
    if (!word_from_text(text.c_str(), back) || back != word) {
      if (++wrong <= 10) {
        ADD_FAILURE() << "word " << w << ": \"" << text << "\" gives " << back;
      }
      continue;
    }
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
      continue;
    }
    // With one decimal fewer, try every value near the word's.
    const int decimals = static_cast<int>(text.size() - dot - 1) - 1;
    const double near = static_cast<double>(w) / 32767.0;
    double step = 1;
    for (int i = 0; i < decimals; ++i) {
      step /= 10;
    }
    for (int k = -3; k <= 3; ++k) {
      char shorter[32];
      (void)std::snprintf(shorter, sizeof shorter, "%.*f", decimals, near + k * step);
      if (word_from_text(shorter, back) && back == word) {
        if (++longer <= 10) {
          ADD_FAILURE() << "word " << w << ": \"" << shorter << "\" is shorter than \"" << text
                        << '"';
        }
        break;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(longer, 0);
}

}  // namespace
