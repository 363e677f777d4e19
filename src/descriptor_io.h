// Exact reads and writes at a 64-bit offset of an open descriptor, for both
// the file distag-find reads and the file distag and distag-apply edit.
// The platform calls are inside descriptor_io.cpp.
#ifndef DISTAG_DESCRIPTOR_IO_H
#define DISTAG_DESCRIPTOR_IO_H

#include <cstddef>
#include <cstdint>

namespace distag {

// Reads exactly size bytes at offset into buffer; false on an error or an
// end of file before them. A call cut short by a signal is resumed.
bool read_exactly_at(int descriptor, std::uint64_t offset, std::uint8_t* buffer, std::size_t size);

// Writes exactly size bytes from buffer at offset; false on an error. A
// call cut short by a signal is resumed where it stopped.
bool write_exactly_at(int descriptor, std::uint64_t offset, const std::uint8_t* buffer,
                      std::size_t size);

}  // namespace distag

#endif
