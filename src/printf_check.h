// DISTAG_PRINTF(format, first): lets the compiler check every call of a
// printf-like helper against its format, as it checks printf itself.
#ifndef DISTAG_PRINTF_CHECK_H
#define DISTAG_PRINTF_CHECK_H

#if defined(__MINGW32__)
#define DISTAG_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define DISTAG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define DISTAG_PRINTF(fmt, args)
#endif

#endif
