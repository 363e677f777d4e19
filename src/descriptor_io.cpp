#include "descriptor_io.h"

#include <cerrno>
#include <cstdio>  // SEEK_SET

#ifdef _WIN32
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace distag {
namespace {

// Moves all size bytes with step(done, left), one read or write of the left
// bytes from position done that returns how many it moved, or -1.
template <typename Step>
bool transfer(std::size_t size, Step step) {
  std::size_t done = 0;
  while (done < size) {
    errno = 0;
    const auto n = step(done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

#ifdef _WIN32
// Windows has no pread: the descriptor's position is moved first, and each
// step goes on from where the last one ended.
bool seek(int descriptor, std::uint64_t offset) {
  return _lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) >= 0;
}
#else
static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
#endif

}  // namespace

bool read_exactly_at(int descriptor, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
#ifdef _WIN32
  return seek(descriptor, offset) && transfer(size, [&](std::size_t done, std::size_t left) {
           return _read(descriptor, buffer + done, static_cast<unsigned>(left));
         });
#else
  // One call a request, moving no file position.
  return transfer(size, [&](std::size_t done, std::size_t left) {
    return pread(descriptor, buffer + done, left, static_cast<off_t>(offset + done));
  });
#endif
}

bool write_exactly_at(int descriptor, std::uint64_t offset, const std::uint8_t* buffer,
                      std::size_t size) {
#ifdef _WIN32
  return seek(descriptor, offset) && transfer(size, [&](std::size_t done, std::size_t left) {
           return _write(descriptor, buffer + done, static_cast<unsigned>(left));
         });
#else
  return transfer(size, [&](std::size_t done, std::size_t left) {
    return pwrite(descriptor, buffer + done, left, static_cast<off_t>(offset + done));
  });
#endif
}

}  // namespace distag
