#include "file_flush.h"

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace distag {
namespace {

#ifdef __linux__
// The file systems whose sync_fs writes the data and then flushes the
// device's cache, as measured on loop devices (CONTRIBUTING.md): ext2, ext3
// and ext4 (one magic number, all run by the ext4 driver), xfs and btrfs.
constexpr unsigned long whole_flush_kinds[] = {0xEF53UL, 0x58465342UL, 0x9123683EUL};

// The answers so far, by volume: a run meets few file systems.
struct known_volume {
  std::uint64_t volume;
  bool whole;
};
known_volume known[16];
std::size_t known_count = 0;
#endif

}  // namespace

bool flushes_whole_file_system(int descriptor, std::uint64_t volume) {
#ifdef __linux__
  for (std::size_t i = 0; i < known_count; ++i) {
    if (known[i].volume == volume) {
      return known[i].whole;
    }
  }
  struct statfs file_system {};
  bool whole = false;
  if (fstatfs(descriptor, &file_system) == 0) {
    const auto kind = static_cast<unsigned long>(file_system.f_type) & 0xffffffffUL;
    for (const unsigned long k : whole_flush_kinds) {
      whole = whole || kind == k;
    }
  }
  if (known_count < sizeof known / sizeof known[0]) {
    known[known_count++] = known_volume{volume, whole};
  }
  return whole;
#else
  (void)descriptor;
  (void)volume;
  return false;
#endif
}

bool flush_whole_file_system(int descriptor, int& error) {
#ifdef __linux__
  for (;;) {
    if (syncfs(descriptor) == 0) {
      return true;
    }
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
#else
  // Never asked for where flushes_whole_file_system is false.
  error = flush_one_file(descriptor) ? 0 : errno;
  return error == 0;
#endif
}

bool flush_one_file(int descriptor) {
  for (;;) {
    errno = 0;
#ifdef _WIN32
    const int status = _commit(descriptor);  // FlushFileBuffers
#elif defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    const int status = fdatasync(descriptor);
#else
    const int status = fsync(descriptor);
#endif
    if (status == 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

bool flushes_files_opened_to_read() {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

void drop_cached_pages(int descriptor) {
#if defined(POSIX_FADV_DONTNEED)
  // The whole file: a range inside one page would drop no page at all.
  (void)posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
#else
  (void)descriptor;
#endif
}

}  // namespace distag
