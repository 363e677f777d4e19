// How both tools report a failure: the message, then the run's status, 1.
// The run returns that status; nothing here exits.
#ifndef DISTAG_FAILURE_H
#define DISTAG_FAILURE_H

#include <cstdio>

#include "numbers.h"

// DISTAG_PRINTF(format, first): lets the compiler check every call of a
// printf-like helper against its format, as it checks printf itself.
#if defined(__MINGW32__)
#define DISTAG_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define DISTAG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define DISTAG_PRINTF(fmt, args)
#endif

namespace distag {

inline constexpr int failure_status = 1;  // the exit status of every failure

// Writes the message to stream; returns failure_status.
[[nodiscard]] DISTAG_PRINTF(2, 3) int fail(std::FILE* stream, const char* format, ...);

// For a number read from the command line: 0 when status is ok, else
// failure_status after "WHAT TEXT is not a number" or "WHAT TEXT out of
// range" on standard error, with text as given (shown_text).
[[nodiscard]] int refuse_number(number_status status, const char* what, const char* text);

}  // namespace distag

#endif
