// The workers that read ahead (read_ahead.h) and the files queued for them:
// a ring of at most ahead_limit files, each a name inside a folder the
// walk listed, or a name of the listing from the working folder. A worker
// opens the file without waiting, reads its head for the page cache alone,
// and closes it. POSIX only.
//
// A close lets go of every lock the process holds on the file, through any
// descriptor: a worker that closed the file the run has locked would free
// the run's lock. So the run says which file it locks before it locks it,
// and until it is let go no worker closes a descriptor of that file.
#ifndef DISTAG_AHEAD_POOL_H
#define DISTAG_AHEAD_POOL_H

#include <cstddef>
#include <cstdint>

namespace distag {

inline constexpr std::size_t ahead_workers = 64;  // reads in flight at most
inline constexpr std::size_t ahead_limit = 128;   // files offered and not yet reached

// A folder's own descriptor, shared by the files queued in it, so that the
// walk can let go of the folder it holds while they wait; closed by the
// last of them.
struct shared_folder {
  int descriptor;
  std::size_t users;
};

// One file to read ahead: name inside folder, or, with folder nullptr,
// the path_length bytes at path from the working folder (links in it
// followed only with follow_links). keep_times: the run keeps the file's
// times (distag-apply -p), so the read ahead must not change its access
// time; where the system cannot read it so, it is not read ahead.
struct ahead_file {
  shared_folder* folder = nullptr;
  const char* name = nullptr;
  std::size_t name_length = 0;
  bool follow_links = false;
  bool keep_times = false;
};

// Starts the workers the first time; true while they run.
bool ahead_pool_running();

// Queues the file, as the next offered; false, with nothing queued, when
// there is no room ahead or the pool stops. A folder gains a user.
bool queue_ahead(const ahead_file& file);

// The walk has reached files more of those offered (their reads, not yet
// begun, are dropped); folder, if not nullptr, loses a user.
void reached_ahead(std::size_t files, shared_folder* folder);

// The run is about to lock the file at (volume, index): from now until
// locks_let_go, no worker closes it. Waits for a close of it under way.
void locking_file(std::uint64_t volume, std::uint64_t index);

// The run holds no lock any longer.
void locks_let_go();

// Ends the workers: reads not yet begun are dropped, those in flight are
// waited for.
void stop_ahead_pool();

}  // namespace distag

#endif
