// Preloaded into a run, makes every sync of a file fail as a failing device
// would, so that the run's handling of it can be seen.
#include <cerrno>

extern "C" {

int fdatasync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

int fsync(int fd) {
  (void)fd;
  errno = EIO;
  return -1;
}

}  // extern "C"
