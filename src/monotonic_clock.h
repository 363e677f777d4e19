// Time as a run measures its own pace: milliseconds on a clock that never
// goes back, for the flush of a batch and the progress line.
#ifndef DISTAG_MONOTONIC_CLOCK_H
#define DISTAG_MONOTONIC_CLOCK_H

#include <cstdint>

namespace distag {

// Milliseconds since some fixed point in the past.
std::uint64_t monotonic_milliseconds();

}  // namespace distag

#endif
