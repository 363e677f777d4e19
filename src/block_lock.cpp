#include "block_lock.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace distag {
namespace {

constexpr std::uint32_t block_bytes = 64;

#ifdef _WIN32
HANDLE handle_of(int descriptor) {
  // The C runtime hands the OS handle over as an integer.
  return reinterpret_cast<HANDLE>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      _get_osfhandle(descriptor));
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}
#else
// fcntl on the 64 bytes at offset, resumed after a signal.
bool set_lock(int descriptor, std::uint64_t offset, short type, int command) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(block_bytes);
  while (fcntl(descriptor, command, &range) == -1) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}
#endif

}  // namespace

lock_status lock_block_bytes(int descriptor, std::uint64_t offset, bool exclusive) {
#ifdef _WIN32
  OVERLAPPED where = at(offset);
  const DWORD flags = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  if (LockFileEx(handle_of(descriptor), flags, 0, block_bytes, 0, &where) == 0) {
    const DWORD error = GetLastError();
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION
               ? lock_status::unsupported
               : lock_status::failed;
  }
  return lock_status::locked;
#else
  if (set_lock(descriptor, offset, exclusive ? F_WRLCK : F_RDLCK, F_SETLKW)) {
    return lock_status::locked;
  }
  if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP) {
    return lock_status::unsupported;
  }
  return lock_status::failed;
#endif
}

void unlock_block_bytes(int descriptor, std::uint64_t offset) {
#ifdef _WIN32
  OVERLAPPED where = at(offset);
  (void)UnlockFileEx(handle_of(descriptor), 0, block_bytes, 0, &where);
#else
  (void)set_lock(descriptor, offset, F_UNLCK, F_SETLK);
#endif
}

}  // namespace distag
