#include "read_only_file.h"

#include <cerrno>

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

namespace distag {
namespace {

constexpr std::uint64_t lock_length = 64;  // a block's bytes

#ifdef _WIN32
HANDLE handle_of(const read_only_file& file) {
  // The C runtime hands the OS handle over as an integer.
  return reinterpret_cast<HANDLE>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      _get_osfhandle(file.descriptor));
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}
#else
bool lock_range(const read_only_file& file, std::uint64_t offset, short type, int command) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(lock_length);
  while (fcntl(file.descriptor, command, &range) == -1) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}
#endif

}  // namespace

bool open_read_only(const char* path, read_only_file& file) {
  file = read_only_file{};
#ifdef _WIN32
  const int fd = _open(path, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    return false;
  }
  struct _stati64 status {};
  if (_fstati64(fd, &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
    (void)_close(fd);
    return false;
  }
#else
  static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    (void)close(fd);
    return false;
  }
#endif
  file.descriptor = fd;
#ifdef _WIN32
  file.regular = (status.st_mode & _S_IFREG) != 0;
#else
  file.regular = S_ISREG(status.st_mode);
#endif
  file.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

bool read_at(const read_only_file& file, std::uint64_t offset, std::uint8_t* buffer,
             std::size_t size) {
#ifdef _WIN32
  if (_lseeki64(file.descriptor, static_cast<__int64>(offset), SEEK_SET) < 0) {
    return false;
  }
#endif
  std::size_t done = 0;
  while (done < size) {
#ifdef _WIN32
    const int n = _read(file.descriptor, buffer + done, static_cast<unsigned>(size - done));
#else
    const ssize_t n =
        pread(file.descriptor, buffer + done, size - done, static_cast<off_t>(offset + done));
#endif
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

shared_lock lock_shared(const read_only_file& file, std::uint64_t offset) {
#ifdef _WIN32
  OVERLAPPED where = at(offset);
  if (LockFileEx(handle_of(file), 0, 0, static_cast<DWORD>(lock_length), 0, &where) == 0) {
    const DWORD error = GetLastError();
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION
               ? shared_lock::unsupported
               : shared_lock::failed;
  }
  return shared_lock::held;
#else
  if (lock_range(file, offset, F_RDLCK, F_SETLKW)) {
    return shared_lock::held;
  }
  if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) {
    return shared_lock::unsupported;
  }
  return shared_lock::failed;
#endif
}

void unlock_shared(const read_only_file& file, std::uint64_t offset) {
#ifdef _WIN32
  OVERLAPPED where = at(offset);
  (void)UnlockFileEx(handle_of(file), 0, static_cast<DWORD>(lock_length), 0, &where);
#else
  (void)lock_range(file, offset, F_UNLCK, F_SETLK);
#endif
}

void close_read_only(read_only_file& file) {
#ifdef _WIN32
  (void)_close(file.descriptor);
#else
  (void)close(file.descriptor);
#endif
  file.descriptor = -1;
}

}  // namespace distag
