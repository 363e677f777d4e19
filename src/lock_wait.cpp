#include "lock_wait.h"

#include <cstdio>

#include "progress_line.h"
#include "shown_text.h"

namespace distag {
namespace {

// Tries before the wait is reported: about a second, in pauses of 10 ms.
constexpr int quiet_tries = 100;

}  // namespace

lock_status wait_for_block_lock(int descriptor, std::uint64_t offset, bool exclusive,
                                const char* path) {
  for (int i = 0; i < quiet_tries; ++i) {
    const lock_status status = try_lock_block_bytes(descriptor, offset, exclusive);
    if (status != lock_status::busy) {
      return status;
    }
    pause_between_tries();
  }
  // Whatever is already shown must reach its reader before a long wait.
  (void)std::fflush(stdout);
  clear_progress_line();
  const long holder = lock_holder(descriptor, offset, exclusive);
  const shown_text shown(path);
  if (holder > 0) {
    (void)std::fprintf(stderr, "Waiting for the lock on %s held by process %ld\n", shown.c_str(),
                       holder);
  } else {
    (void)std::fprintf(stderr, "Waiting for the lock on %s\n", shown.c_str());
  }
  const lock_status status = lock_block_bytes(descriptor, offset, exclusive);
  return status == lock_status::busy ? lock_status::failed : status;
}

}  // namespace distag
