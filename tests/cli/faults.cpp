// Preloaded into a run, makes one kind of system call fail as a failing
// device or file system would, so that the run's handling of it can be
// seen. DISTAG_FAULT names the fault:
//   sync              every fdatasync and fsync fails with EIO;
//   sync_einval       every fdatasync and fsync fails with EINVAL, as on a
//                     file that cannot be synced (a device);
//   lock_unsupported  every fcntl lock request fails with ENOLCK;
//   lock_not_supported  every fcntl lock request fails with EOPNOTSUPP;
//   lock_refused      every fcntl lock request fails with EDEADLK;
//   lock_busy         every lock request that does not wait fails with
//                     EAGAIN, as while another process holds the lock;
//   close             closing any stream but the standard ones closes it,
//                     then reports EIO.
#include <dlfcn.h>
#include <fcntl.h>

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

}  // namespace

extern "C" {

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

int fdatasync(int fd) {
  return failed_sync(fd, "fdatasync");
}

int fsync(int fd) {
  return failed_sync(fd, "fsync");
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
