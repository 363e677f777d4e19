#include "block_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "descriptor_io.h"
#include "file_flush.h"
#include "listed_name.h"
#include "lock_wait.h"
#include "open_failure.h"

namespace distag {
namespace {

#ifdef _WIN32
HANDLE handle_of(int descriptor) {
  // The C runtime hands the OS handle over as an integer.
  return reinterpret_cast<HANDLE>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      _get_osfhandle(descriptor));
}

// The volume and file index of an open handle; false if the system does
// not say.
bool place_of(HANDLE handle, file_place& place) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
    return false;
  }
  place.volume = info.dwVolumeSerialNumber;
  place.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}
#endif

void close_quietly(int descriptor) {
#ifdef _WIN32
  (void)_close(descriptor);
#else
  (void)close(descriptor);
#endif
}

}  // namespace

bool open_block_file(const char* path, block_file& file, file_access access, bool follow_links) {
  file = block_file{};
  file.access = access;
  file.follow_links = follow_links;
  // Never waiting: a FIFO would block the open until a writer came.
  const int fd = open_listed_name(path, access == file_access::edit, follow_links, file.error);
  if (fd < 0) {
    return false;
  }
#ifdef _WIN32
  struct _stati64 status {};
  // Only a regular file keeps what is written to it.
  FILETIME accessed{};
  FILETIME modified{};
  const bool keeps = _fstati64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG &&
                     place_of(handle_of(fd), file.place) &&
                     GetFileTime(handle_of(fd), nullptr, &accessed, &modified) != 0;
  file.regular = true;
  // Kept as the 100-nanosecond ticks Windows counts, in the seconds field.
  file.times.access_seconds = static_cast<std::int64_t>(
      (std::uint64_t{accessed.dwHighDateTime} << 32) | accessed.dwLowDateTime);
  file.times.modified_seconds = static_cast<std::int64_t>(
      (std::uint64_t{modified.dwHighDateTime} << 32) | modified.dwLowDateTime);
#else
  static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
  struct stat status {};
  // Only a regular file or a block device keeps what is written to it.
  const bool keeps =
      fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
  file.regular = S_ISREG(status.st_mode);
  file.place = file_place{static_cast<std::uint64_t>(status.st_dev),
                          static_cast<std::uint64_t>(status.st_ino)};
  file.times = file_times{status.st_atim.tv_sec, status.st_atim.tv_nsec, status.st_mtim.tv_sec,
                          status.st_mtim.tv_nsec};
#endif
  if (!keeps) {
    close_quietly(fd);
    file.error = not_a_regular_file;
    return false;
  }
  file.descriptor = fd;
  file.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

bool reopen_for_writing(block_file& file) {
#ifdef __linux__
  char own[32];
  if (std::snprintf(own, sizeof own, "/proc/self/fd/%d", file.descriptor) >= 32) {
    return false;
  }
  const int fd = open(own, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  file.look_descriptor = file.descriptor;
  file.descriptor = fd;
  file.access = file_access::edit;
  return true;
#else
  (void)file;
  return false;
#endif
}

lock_status lock_block(block_file& file, std::uint32_t offset, const char* path) {
  const bool exclusive = file.access == file_access::edit;
  const lock_status status = wait_for_block_lock(file.descriptor, offset, exclusive, path);
  if (status == lock_status::locked) {
    file.locked = true;
    file.lock_offset = offset;
  }
  return status;
}

lock_status try_lock_block(block_file& file, std::uint32_t offset) {
  const lock_status status =
      try_lock_block_bytes(file.descriptor, offset, file.access == file_access::edit);
  if (status == lock_status::locked) {
    file.locked = true;
    file.lock_offset = offset;
  }
  return status;
}

bool read_bytes(block_file& file, std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  return read_exactly_at(file.descriptor, offset, buffer, size);
}

bool read_block(block_file& file, std::uint32_t offset, tag_block& block) {
  // One read fewer for most files: the head holds the block.
  if (file.head != nullptr && offset <= file.head_size && block_size <= file.head_size - offset) {
    std::memcpy(block.bytes.data(), file.head + offset, block_size);
    return true;
  }
  return read_bytes(file, offset, block.bytes.data(), block_size);
}

bool reserve_block_space(block_file& file, std::uint32_t offset) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // Allocates whatever of the 64 bytes lies in a hole, and nothing else;
  // the file's size stays as it is.
  for (;;) {
    if (fallocate(file.descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(block_size)) == 0) {
      return true;
    }
    if (errno != EINTR) {
      break;
    }
  }
  // A file system or a device without the call cannot say; the write
  // then meets the disk as it is.
  return errno != ENOSPC && errno != EDQUOT && errno != EFBIG && errno != EIO;
#else
  (void)file;
  (void)offset;
  return true;
#endif
}

bool write_block(block_file& file, std::uint32_t offset, const tag_block& block) {
  return write_exactly_at(file.descriptor, offset, block.bytes.data(), block_size);
}

bool restore_file_times(block_file& file) {
#ifdef _WIN32
  const auto ticks = [](std::int64_t t) {
    FILETIME f{};
    f.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xffffffffU);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
    return f;
  };
  const FILETIME access = ticks(file.times.access_seconds);
  const FILETIME modified = ticks(file.times.modified_seconds);
  return SetFileTime(handle_of(file.descriptor), nullptr, &access, &modified) != 0;
#else
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(file.times.access_seconds);
  times[0].tv_nsec = static_cast<long>(file.times.access_nanoseconds);
  times[1].tv_sec = static_cast<time_t>(file.times.modified_seconds);
  times[1].tv_nsec = static_cast<long>(file.times.modified_nanoseconds);
  return futimens(file.descriptor, times) == 0;
#endif
}

bool sync_block_file(block_file& file) {
  if (flush_one_file(file.descriptor)) {
    return true;
  }
  // What the device never got must not be read back as the truth.
  drop_cached_pages(file.descriptor);
  return false;
}

bool still_the_file_opened(block_file& file, const char* path) {
  // One call: where the name still leads to the file opened, its size is
  // the open file's.
  file_place there;
  std::uint64_t size = 0;
  return place_of_listed_name(path, file.follow_links, there.volume, there.index, size) &&
         size == file.size && there.volume == file.place.volume && there.index == file.place.index;
}

void drop_cached_pages(block_file& file, const char* path) {
  if (file.descriptor >= 0) {
    drop_cached_pages(file.descriptor);
    return;
  }
  int error = 0;
  const int fd = open_listed_name(path, false, file.follow_links, error);
  if (fd >= 0) {
    drop_cached_pages(fd);
    close_quietly(fd);
  }
}

void unlock_block(block_file& file) {
  if (file.locked) {
    unlock_block_bytes(file.descriptor, file.lock_offset);
    file.locked = false;
  }
}

bool close_block_file(block_file& file) {
  if (file.descriptor < 0) {
    return true;
  }
  // Windows releases a closed handle's locks only in its own time; let the
  // next run in at once. A POSIX close releases them itself.
#ifdef _WIN32
  if (file.locked) {
    unlock_block_bytes(file.descriptor, file.lock_offset);
  }
  const bool closed = _close(file.descriptor) == 0;
#else
  const bool closed = close(file.descriptor) == 0;
  if (file.look_descriptor >= 0) {
    (void)close(file.look_descriptor);
    file.look_descriptor = -1;
  }
#endif
  file.locked = false;
  file.descriptor = -1;
  return closed;
}

}  // namespace distag
