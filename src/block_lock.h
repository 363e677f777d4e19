// The lock both tools take on a block's 64 bytes: exclusive while distag
// edits them, shared while distag-find reads them. Each function makes the
// platform's own call (fcntl, or LockFileEx on Windows) on an open file's
// descriptor and says only whether it worked.
#ifndef DISTAG_BLOCK_LOCK_H
#define DISTAG_BLOCK_LOCK_H

#include <cstdint>

namespace distag {

enum class lock_status {
  locked,       // no other run can take a conflicting lock until unlocked
  unsupported,  // the file system offers no lock: go on unlocked
  failed,       // the lock was refused for another reason
};

// Waits until the 64 bytes at offset can be locked, and locks them:
// exclusively, or shared with other readers.
lock_status lock_block_bytes(int descriptor, std::uint64_t offset, bool exclusive);

// Lets go of that lock at once (closing the file does too, in its time).
void unlock_block_bytes(int descriptor, std::uint64_t offset);

}  // namespace distag

#endif
