// Preloaded into a run, makes one kind of system call fail as a failing
// device or file system would, so that the run's handling of it can be
// seen. DISTAG_FAULT names the fault:
//   sync              every fdatasync, fsync and syncfs fails with EIO;
//   sync_einval       every fdatasync and fsync fails with EINVAL, as on a
//                     file that cannot be synced (a device);
//   lock_unsupported  every fcntl lock request fails with ENOLCK;
//   lock_not_supported  every fcntl lock request fails with EOPNOTSUPP;
//   lock_refused      every fcntl lock request fails with EDEADLK;
//   lock_busy         every lock request that does not wait fails with
//                     EAGAIN, and every question for a lock in the way
//                     finds one, as while another process holds the lock;
//   read_unreadable   every read of a file whose name has "unreadable" in
//                     it fails with EIO, as a bad sector does, in every
//                     thread;
//   close             closing any stream or descriptor but the standard
//                     ones closes it, then reports EIO;
//   fallocate_nospace every fallocate fails with ENOSPC, as on a full disk
//                     where the block lies in a hole;
//   write_torn        the first pwrite of more than one byte writes only
//                     the first half, and the next one fails with ENOSPC,
//                     as a full disk tears a write; later ones work.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool fault_is(const char* name) {
  const char* fault = std::getenv("DISTAG_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

bool is_lock_request(int command) {
  return command == F_SETLK || command == F_SETLKW;
}

using fcntl_call = int (*)(int, int, ...);

// The C library's own function of that name, found past this library.
template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
      dlsym(RTLD_NEXT, name));
}

// Every command the tool gives takes a pointer or nothing, so the argument
// is passed on as a pointer.
int fcntl_through(const char* name, int fd, int command, va_list args) {
  void* argument = va_arg(args, void*);
  if (command == F_GETLK && fault_is("lock_busy")) {
    auto* range = static_cast<struct flock*>(argument);
    range->l_type = F_WRLCK;
    range->l_pid = -1;  // as for a lock on an open file description: no process named
    return 0;
  }
  if (is_lock_request(command) && static_cast<struct flock*>(argument)->l_type != F_UNLCK) {
    if (fault_is("lock_unsupported")) {
      errno = ENOLCK;
      return -1;
    }
    if (fault_is("lock_not_supported")) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if (fault_is("lock_busy") && command == F_SETLK) {
      errno = EAGAIN;
      return -1;
    }
    if (fault_is("lock_refused")) {
      errno = EDEADLK;
      return -1;
    }
  }
  return next_definition<fcntl_call>(name)(fd, command, argument);
}

int failed_sync(int fd, const char* name) {
  if (fault_is("sync")) {
    errno = EIO;
    return -1;
  }
  if (fault_is("sync_einval")) {
    errno = EINVAL;
    return -1;
  }
  return next_definition<int (*)(int)>(name)(fd);
}

// Whether reads of fd fail: it names a file with "unreadable" in its name.
bool unreadable(int fd) {
  if (!fault_is("read_unreadable")) {
    return false;
  }
  char link[64];
  char target[4096];
  (void)std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) {
    return false;
  }
  target[n] = '\0';
  return std::strstr(target, "unreadable") != nullptr;
}

}  // namespace

extern "C" {

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  if (unreadable(fd)) {
    errno = EIO;
    return -1;
  }
  return next_definition<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buffer, size,
                                                                            offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t preadv64v2(int fd, const struct iovec* vector, int count, off_t offset, int flags) {
  if (unreadable(fd)) {
    errno = EIO;
    return -1;
  }
  return next_definition<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv64v2")(
      fd, vector, count, offset, flags);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fcntl(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  const int status = fcntl_through("fcntl", fd, command, args);
  va_end(args);
  return status;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fcntl64(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  const int status = fcntl_through("fcntl64", fd, command, args);
  va_end(args);
  return status;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fdatasync(int fd) {
  return failed_sync(fd, "fdatasync");
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fsync(int fd) {
  return failed_sync(fd, "fsync");
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int syncfs(int fd) {
  return failed_sync(fd, "syncfs");
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int close(int fd) {
  const int status = next_definition<int (*)(int)>("close")(fd);
  if (fault_is("close") && fd > 2) {
    errno = EIO;
    return -1;
  }
  return status;
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (fault_is("fallocate_nospace")) {
    errno = ENOSPC;
    return -1;
  }
  return next_definition<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int fallocate64(int fd, int mode, off_t offset, off_t length) {
  if (fault_is("fallocate_nospace")) {
    errno = ENOSPC;
    return -1;
  }
  return next_definition<int (*)(int, int, off_t, off_t)>("fallocate64")(fd, mode, offset, length);
}

ssize_t torn_pwrite(const char* name, int fd, const void* buffer, size_t size, off_t offset) {
  static int writes = 0;
  if (fault_is("write_torn") && size > 1 && writes < 2) {
    if (writes++ == 0) {
      size /= 2;
    } else {
      errno = ENOSPC;
      return -1;
    }
  }
  return next_definition<ssize_t (*)(int, const void*, size_t, off_t)>(name)(fd, buffer, size,
                                                                             offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return torn_pwrite("pwrite", fd, buffer, size, offset);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return torn_pwrite("pwrite64", fd, buffer, size, offset);
}

int fclose(FILE* stream) {
  const bool standard = stream == stdin || stream == stdout || stream == stderr;
  const int status = next_definition<int (*)(FILE*)>("fclose")(stream);
  if (fault_is("close") && !standard) {
    errno = EIO;
    return EOF;
  }
  return status;
}

}  // extern "C"
