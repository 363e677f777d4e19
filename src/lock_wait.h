// Waiting for a block's lock where the user can see it: a run that has
// waited about a second says so once on standard error, naming the file
// and, where the system tells, the process that holds the lock.
#ifndef DISTAG_LOCK_WAIT_H
#define DISTAG_LOCK_WAIT_H

#include <cstdint>

#include "block_lock.h"

namespace distag {

// Locks the 64 bytes at offset of the open file path (descriptor), waiting
// as long as another run holds them; after about a second, writes
// "Waiting for the lock on PATH" (and " held by process N") and a newline
// to standard error, then goes on waiting. Never returns busy.
lock_status wait_for_block_lock(int descriptor, std::uint64_t offset, bool exclusive,
                                const char* path);

}  // namespace distag

#endif
