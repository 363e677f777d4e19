/*
 * Raises the soft descriptor limit to the hard one where the system allows, and returns the limit
 * then in force; Windows gives a fixed count.
 */
#include "open_file_limit.h"

#include <cerrno>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace distag {

std::size_t raise_open_file_limit() {
#ifdef _WIN32
  return 512;  // the C runtime's descriptors, at the least
#else
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 64;
  }
  if (limit.rlim_cur != limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  // An unlimited or very large limit reads as 2^20, that is 1048576.
  constexpr rlim_t most = 1U << 20;
  return static_cast<std::size_t>(
      limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most ? most : limit.rlim_cur);
#endif
}

bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

}  // namespace distag
