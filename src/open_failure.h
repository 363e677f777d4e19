// Why a file could not be opened, in the few words a result line gives:
// the same words on every system for the usual reasons, the system's own
// text for the rest.
#ifndef DISTAG_OPEN_FAILURE_H
#define DISTAG_OPEN_FAILURE_H

namespace distag {

// The errno of a file that opened but is no kind that keeps an edit, or
// that can be read at an offset: a directory, a FIFO, a socket, a
// character device.
inline constexpr int not_a_regular_file = -1;

// The reason for error, the errno of a failed open of path (or
// not_a_regular_file). Looks at path only to tell a folder on Windows,
// whose open fails as if permission were denied.
const char* open_failure_text(int error, const char* path);

// The reason for error where the name's links were not to be followed: a
// link met in the name says so; any other error as open_failure_text.
const char* open_failure_text_without_links(int error, const char* path);

}  // namespace distag

#endif
