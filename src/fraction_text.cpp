#include <distag/fraction_text.h>

namespace distag {
namespace {

constexpr std::int64_t scale = 32767;  // -r multiplies by this
constexpr int most_decimals = 8;

// 10^d, and how far rounding to a float can move x * 32767 at that many
// decimals in units of n * 32767: less than 1/256 of 10^d, plus one.
constexpr std::int64_t powers[most_decimals + 1] = {1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000};
constexpr std::int64_t margins[most_decimals + 1] = {1, 1, 1, 4, 40, 391, 3907, 39063, 390626};
constexpr bool tables_agree() {
  std::int64_t power = 1;
  for (int d = 0; d <= most_decimals; ++d, power *= 10) {
    if (powers[d] != power || margins[d] != power / 256 + 1) {
      return false;
    }
  }
  return true;
}
static_assert(tables_agree(), "powers are 10^d, margins 10^d / 256 + 1");

// The word -r stores for a float x, as fraction_to_word computes it:
// x * 32767 is exact in double precision and truncates toward zero. Out of
// range is reported as a value no word has.
std::int64_t word_for(float x) noexcept {
  const double product = static_cast<double>(x) * static_cast<double>(scale);
  if (!(product > -32769.0 && product < 32768.0)) {
    return -100000;
  }
  return static_cast<std::int64_t>(product);
}

// The float that reading n / 10^decimals gives. Dividing two integers that
// doubles hold exactly rounds once to double; rounding that to float is then
// the correctly rounded float too, since with at most 8 decimals the exact
// quotient can never lie within half a double's step of a point halfway
// between two floats unless it is that point.
float float_of(std::int64_t n, std::int64_t power) noexcept {
  return static_cast<float>(static_cast<double>(n) / static_cast<double>(power));
}

// Writes n / 10^decimals, with no trailing zero when decimals > 0.
fraction_text format(std::int64_t n, int decimals) noexcept {
  fraction_text out{};
  char* p = out.text;
  if (n < 0) {
    *p++ = '-';
    n = -n;
  }
  char digits[fraction_text_size];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 || count <= decimals);
  for (int i = count - 1; i >= 0; --i) {
    *p++ = digits[i];
    if (i == decimals && decimals > 0) {
      *p++ = '.';
    }
  }
  *p = '\0';
  return out;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

fraction_text shortest_fraction_text(std::int16_t word) noexcept {
  const std::int64_t w = word;
  // x gives w when x * 32767 lies in [w, w + 1) for w > 0, in (w - 1, w]
  // for w < 0, and in (-1, 1) for 0. A decimal n / 10^d whose exact product
  // lies well outside that interval can never give w; one near an edge may,
  // once "%f" has rounded it to a float, so near is judged by the float.
  const std::int64_t lo_edge = w > 0 ? w : w - 1;
  const std::int64_t hi_edge = w < 0 ? w : w + 1;
  for (int decimals = 0; decimals <= most_decimals; ++decimals) {
    const std::int64_t power = powers[decimals];
    const std::int64_t margin = margins[decimals];
    // The decimals nearest to w / 32767 first, then their neighbours; while
    // a step is more than twice the interval, the neighbours lie outside it.
    const std::int64_t nearest = floor_div(2 * w * power + scale, 2 * scale);
    const std::int64_t order[] = {nearest, nearest + 1, nearest - 1};
    const int candidates = power < scale / 2 ? 1 : 3;
    std::int64_t best = 0;
    std::int64_t best_distance = -1;
    for (int c = 0; c < candidates; ++c) {
      const std::int64_t n = order[c];
      // Integers rule most candidates out; the float that "%f" reads is
      // computed only for those near the interval.
      const std::int64_t scaled = n * scale;
      if (scaled < lo_edge * power - margin || scaled > hi_edge * power + margin ||
          word_for(float_of(n, power)) != w) {
        continue;
      }
      const std::int64_t d = scaled - w * power;
      const std::int64_t distance = d < 0 ? -d : d;
      if (best_distance < 0 || distance < best_distance) {
        best = n;
        best_distance = distance;
      }
    }
    if (best_distance >= 0) {
      return format(best, decimals);
    }
  }
  // Not reached: with 8 decimals the step is far below the interval's
  // width, and the exhaustive test checks every word.
  return format(w, 0);
}

}  // namespace distag
