/*
 * Takes, tests and lets go of a lock on a block's 64 bytes, through fcntl record locks on POSIX or
 * LockFileEx on Windows, and turns each platform's error codes into one lock_status.
 * try_lock_block_bytes and lock_block_bytes differ only in whether the call waits: F_SETLK against
 * F_SETLKW, or LOCKFILE_FAIL_IMMEDIATELY set or not. lock_holder and lock_free_now ask with
 * F_GETLK and lock nothing; on Windows they always answer 0 and false. No state is kept here:
 * every lock belongs to the descriptor passed in.
 */
#include "block_lock.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#endif

namespace distag {
namespace {

constexpr std::uint32_t block_bytes = 64;
constexpr long pause_milliseconds = 10;

#ifdef _WIN32
HANDLE handle_of(int descriptor) {
  // The C runtime hands the OS handle over as an integer.
  return reinterpret_cast<HANDLE>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      _get_osfhandle(descriptor));
}

// Splits the 64-bit offset into the two 32-bit halves OVERLAPPED carries; offset 0x100000040 gives
// Offset 0x40 and OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xffffffffU);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

lock_status lock_file_ex(int descriptor, std::uint64_t offset, DWORD flags) {
  OVERLAPPED where = at(offset);
  // A nonzero return means the range is locked; the length is passed as its low half, 64, and high
  // half, 0.
  if (LockFileEx(handle_of(descriptor), flags, 0, block_bytes, 0, &where) != 0) {
    return lock_status::locked;
  }
  const DWORD error = GetLastError();
  // Both codes are read as another run holding the range, so a caller that tried without waiting
  // can try again.
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    return lock_status::busy;
  }
  // A file system without locking is reported unsupported, so the run goes on unlocked, as the
  // POSIX branch does.
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? lock_status::unsupported
                                                                         : lock_status::failed;
}
#else
// The range is counted from the start of the file and is exactly 64 bytes long; an l_len of 0
// would instead reach to the end of the file.
struct flock range_at(std::uint64_t offset, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(block_bytes);
  return range;
}

// fcntl on the 64 bytes at offset, resumed after a signal.
bool set_lock(int descriptor, std::uint64_t offset, short type, int command) {
  struct flock range = range_at(offset, type);
  // With F_SETLKW a signal can interrupt the wait; the loop then asks again, so the wait goes on.
  while (fcntl(descriptor, command, &range) == -1) {
    if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

lock_status fcntl_lock(int descriptor, std::uint64_t offset, bool exclusive, int command) {
  if (set_lock(descriptor, offset, exclusive ? F_WRLCK : F_RDLCK, command)) {
    return lock_status::locked;
  }
  // Only a try reports busy, and POSIX lets a conflict show as either EACCES or EAGAIN; a waiting
  // call that fails for another reason goes on to the tests below.
  if (command == F_SETLK && (errno == EACCES || errno == EAGAIN)) {
    return lock_status::busy;
  }
  // The file system keeps no locks (NFS without its lock daemon, some FUSE
  // and network file systems): go on unlocked, as on a system without them.
  if (errno == ENOLCK || errno == EINVAL || errno == ENOTSUP) {
    return lock_status::unsupported;
  }
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
  if (errno == EOPNOTSUPP) {
    return lock_status::unsupported;
  }
#endif
  return lock_status::failed;
}
#endif

}  // namespace

lock_status try_lock_block_bytes(int descriptor, std::uint64_t offset, bool exclusive) {
#ifdef _WIN32
  return lock_file_ex(descriptor, offset,
                      LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0));
#else
  return fcntl_lock(descriptor, offset, exclusive, F_SETLK);
#endif
}

lock_status lock_block_bytes(int descriptor, std::uint64_t offset, bool exclusive) {
#ifdef _WIN32
  return lock_file_ex(descriptor, offset, exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
#else
  return fcntl_lock(descriptor, offset, exclusive, F_SETLKW);
#endif
}

long lock_holder(int descriptor, std::uint64_t offset, bool exclusive) {
#ifdef _WIN32
  (void)descriptor;
  (void)offset;
  (void)exclusive;
  return 0;
#else
  struct flock range = range_at(offset, exclusive ? F_WRLCK : F_RDLCK);
  // F_GETLK rewrites range to describe the first lock in the way, or sets l_type to F_UNLCK when
  // there is none; a failed query also gives 0.
  if (fcntl(descriptor, F_GETLK, &range) == -1 || range.l_type == F_UNLCK) {
    return 0;
  }
  return static_cast<long>(range.l_pid);
#endif
}

bool lock_free_now(int descriptor, std::uint64_t offset, bool exclusive) {
#ifdef _WIN32
  (void)descriptor;
  (void)offset;
  (void)exclusive;
  return false;
#else
  struct flock range = range_at(offset, exclusive ? F_WRLCK : F_RDLCK);
  return fcntl(descriptor, F_GETLK, &range) == 0 && range.l_type == F_UNLCK;
#endif
}

// The result is ignored: closing the descriptor lets go of the lock in any case.
void unlock_block_bytes(int descriptor, std::uint64_t offset) {
#ifdef _WIN32
  OVERLAPPED where = at(offset);
  (void)UnlockFileEx(handle_of(descriptor), 0, block_bytes, 0, &where);
#else
  (void)set_lock(descriptor, offset, F_UNLCK, F_SETLK);
#endif
}

void pause_between_tries() {
#ifdef _WIN32
  Sleep(static_cast<DWORD>(pause_milliseconds));
#else
  // Ten milliseconds written as 10,000,000 nanoseconds; a signal ends the sleep early, which only
  // makes the pause shorter.
  const timespec pause{0, pause_milliseconds * 1000000L};
  (void)nanosleep(&pause, nullptr);
#endif
}

}  // namespace distag
