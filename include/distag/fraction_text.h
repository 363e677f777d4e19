// The text to give distag -r for a distortion word: the shortest decimal
// that, read as "%f" reads it into a float, times 32767 and truncated
// toward zero, gives exactly that word back. Pure.
#ifndef DISTAG_FRACTION_TEXT_H
#define DISTAG_FRACTION_TEXT_H

#include <cstdint>

namespace distag {

// Room for the longest text: a sign, "1.", eight decimals and a NUL.
inline constexpr int fraction_text_size = 16;

struct fraction_text {
  char text[fraction_text_size];
};

// The shortest decimal (fewest decimals; of those, the nearest to
// word / 32767) that -r turns back into word, such as "0.1" for 3276,
// "-0.05" for -1638 and "1" for 32767. Every word has one.
fraction_text shortest_fraction_text(std::int16_t word) noexcept;

}  // namespace distag

#endif
