// The bytes no listing line and no message may carry as they are: 1 to 31
// and 127, and inside a line a NUL. Pure: no I/O.
#ifndef DISTAG_CONTROL_BYTES_H
#define DISTAG_CONTROL_BYTES_H

#include <cstddef>

namespace distag {

// True for a byte from 1 to 31, or 127.
bool is_control(unsigned char c) noexcept;

// True when any of the length bytes at text is such a byte, or a NUL.
bool has_control_byte(const char* text, std::size_t length) noexcept;

}  // namespace distag

#endif
