/*
 * Opens a file for a read-ahead worker: open_ahead uses openat in the shared folder, a plain open
 * when links are followed, or else a walk through the path one part at a time with O_NOFOLLOW at
 * each step. may_read then allows a read only where the access time cannot move.
 */
#include "ahead_open.h"

#ifndef _WIN32

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace distag {
namespace {

// O_NONBLOCK keeps a worker from waiting when the name is a FIFO or a device.
constexpr int file_flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Opens the path (a writable copy) part by part, each folder inside the one
// before and none through a link, as the run opens a listing's names.
int open_without_links(char* path) {
  int folder = AT_FDCWD;
  char* part = path;
  if (*part == '/') {
    folder = open("/", folder_flags);
    part += std::strspn(part, "/");
  }
  // For "a//b/c", this opens a, then b inside a; the extra slashes are skipped and c is left for
  // the last openat.
  for (char* slash = std::strchr(part, '/'); folder != -1 && slash != nullptr;
       slash = std::strchr(part, '/')) {
    *slash = '\0';
    const int inner = openat(folder, part, folder_flags);
    // AT_FDCWD is not a descriptor of this call's, so it is never closed.
    if (folder != AT_FDCWD) {
      (void)close(folder);
    }
    folder = inner;
    part = slash + 1;
    part += std::strspn(part, "/");
  }
  if (folder == -1) {
    return -1;
  }
  const int fd = openat(folder, part, file_flags);
  if (folder != AT_FDCWD) {
    (void)close(folder);
  }
  return fd;
}

}  // namespace

int open_ahead(const ahead_file& file, char* name) {
  if (file.folder != nullptr) {
    return openat(file.folder->descriptor, name, file_flags);
  }
  if (file.follow_links) {
    return open(name, file_flags & ~O_NOFOLLOW);
  }
  return open_without_links(name);
}

bool may_read(int fd, const ahead_file& file) {
  if (!file.keep_times) {
    return true;
  }
#ifdef O_NOATIME
  // O_NOATIME is set on this descriptor only; a failure here, such as when the caller does not own
  // the file, means no read.
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NOATIME) == 0;
#else
  return false;
#endif
}

}  // namespace distag

#endif
