/*
 * Reads a clock that never goes back, in milliseconds: the Windows tick count, or elsewhere
 * CLOCK_MONOTONIC's seconds and nanoseconds combined.
 */
#include "monotonic_clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace distag {

std::uint64_t monotonic_milliseconds() {
#ifdef _WIN32
  return static_cast<std::uint64_t>(GetTickCount64());
#else
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000U;
#endif
}

}  // namespace distag
