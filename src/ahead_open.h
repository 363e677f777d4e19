// How a worker reading ahead (ahead_pool.h) opens a file: never through a
// link the run would not follow, and never so as to move an access time
// the run keeps. POSIX only.
#ifndef DISTAG_AHEAD_OPEN_H
#define DISTAG_AHEAD_OPEN_H

#ifndef _WIN32

#include "ahead_pool.h"

namespace distag {

// Opens the file without waiting, never through a link the run would not
// follow; -1 when it cannot. name: the file's name, a copy the call may
// change.
int open_ahead(const ahead_file& file, char* name);

// True when the file may be read ahead through fd: always, unless the run
// keeps the file's times (it puts them back after its own reads, and a
// read ahead may come before them, or after). Then only a read that leaves
// the access time as it is (O_NOATIME); none where the system cannot
// (not the file's owner, no O_NOATIME).
bool may_read(int fd, const ahead_file& file);

}  // namespace distag

#endif

#endif
