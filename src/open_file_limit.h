// How many files a run may hold open at once: the soft limit raised to the
// hard one first, so that a batch of edits never runs out of descriptors
// where the system would have given more. The platform calls are inside
// open_file_limit.cpp.
#ifndef DISTAG_OPEN_FILE_LIMIT_H
#define DISTAG_OPEN_FILE_LIMIT_H

#include <cstddef>

namespace distag {

// Raises the limit as far as the system lets this process, and returns the
// number of descriptors it may now have open at once.
std::size_t raise_open_file_limit();

// True when error, the errno of a failed open, says the process or the
// system has no descriptor left.
bool out_of_descriptors(int error);

}  // namespace distag

#endif
