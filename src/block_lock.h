// The lock every tool takes on a block's 64 bytes: exclusive while a block
// is edited, shared while it is only read. Each function makes the
// platform's own call (fcntl, or LockFileEx on Windows) on an open file's
// descriptor, or one short pause, and says only whether it worked.
#ifndef DISTAG_BLOCK_LOCK_H
#define DISTAG_BLOCK_LOCK_H

#include <cstdint>

namespace distag {

enum class lock_status {
  locked,       // no other run can take a conflicting lock until unlocked
  busy,         // another run holds a conflicting lock (only from a try)
  unsupported,  // the file system offers no lock: go on unlocked
  failed,       // the lock was refused for another reason
};

// Locks the 64 bytes at offset, exclusively or shared with other readers,
// if that can be done at once; busy when another run holds them.
lock_status try_lock_block_bytes(int descriptor, std::uint64_t offset, bool exclusive);

// Waits until the 64 bytes at offset can be locked, and locks them.
lock_status lock_block_bytes(int descriptor, std::uint64_t offset, bool exclusive);

// The process that holds a lock in the way of this one, or 0 when the
// system does not tell (Windows) or none does any longer.
long lock_holder(int descriptor, std::uint64_t offset, bool exclusive);

// True when the system says that no run holds a lock on the 64 bytes at
// offset in the way of this one now; false when one does, or when it
// cannot tell (Windows, a file system without locks). Nothing is locked.
bool lock_free_now(int descriptor, std::uint64_t offset, bool exclusive);

// Lets go of that lock at once (closing the file does too, in its time).
void unlock_block_bytes(int descriptor, std::uint64_t offset);

// Sleeps for a few milliseconds between two tries.
void pause_between_tries();

}  // namespace distag

#endif
