/*
 * Maps the errno of a failed open to the short reason a result line prints. Several errors share
 * one phrase, and any error not listed gets the C library's own text.
 */
#include "open_failure.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace distag {

const char* open_failure_text(int error, const char* path) {
  switch (error) {
    // The negative not_a_regular_file cannot clash with a real errno, since those are positive.
    case not_a_regular_file:
    case EISDIR:
    case ENXIO:
    case ENODEV:
      return "not a regular file";
    case ENOENT:
      return "no such file";
    case ENOTDIR:
      return "a folder in its path is not a folder";
    case EACCES:
    case EPERM:
#ifdef _WIN32
    {
      // Windows refuses to open a folder as a file with EACCES.
      struct _stati64 status {};
      // Only a path that stat reports as a directory becomes "not a regular file"; a failed stat
      // leaves "permission denied".
      if (_stati64(path, &status) == 0 && (status.st_mode & _S_IFDIR) != 0) {
        return "not a regular file";
      }
    }
#else
      (void)path;
#endif
      return "permission denied";
    case EROFS:
      return "read-only file system";
    case ENAMETOOLONG:
      return "name too long";
#ifdef ELOOP
    case ELOOP:
      return "too many symbolic links";
#endif
#ifdef ETXTBSY
    case ETXTBSY:
      return "in use by a running program";
#endif
    case EMFILE:
    case ENFILE:
      return "too many open files";
    default:
      return std::strerror(error);
  }
}

const char* open_failure_text_without_links(int error, const char* path) {
#ifdef ELOOP
  // Where links are not followed, ELOOP means a link was met rather than a loop of them, so it
  // gets its own words.
  if (error == ELOOP) {
    return "a symbolic link, not followed without -L";
  }
#endif
  return open_failure_text(error, path);
}

}  // namespace distag
