#include "standard_streams.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace distag {

bool keep_standard_descriptors() {
#ifdef _WIN32
  // The C runtime reserves descriptors 0 to 2 for the standard streams even
  // when their handles are missing, so a file never gets one of them.
  return true;
#else
  // One poll tells which of the three are closed: those come back POLLNVAL.
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) < 0) {
    return false;
  }
  for (const pollfd& p : standard) {
    // The lower descriptors are open by now, so this one is the lowest free.
    if ((p.revents & POLLNVAL) != 0 && open("/dev/null", O_RDONLY) != p.fd) {
      return false;
    }
  }
  return true;
#endif
}

void survive_closed_output() {
#ifndef _WIN32
  // Windows has no SIGPIPE: a write to a closed pipe fails there already.
  (void)signal(SIGPIPE, SIG_IGN);
#endif
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

bool standard_output_is_terminal() {
#ifdef _WIN32
  return _isatty(1) != 0;
#else
  return isatty(1) != 0;
#endif
}

bool standard_output_written() {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

}  // namespace distag
