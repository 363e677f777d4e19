#include "ahead_pool.h"

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#include "ahead_open.h"
#include "folder_tree.h"
#include "quiet_threads.h"

namespace distag {

#ifdef _WIN32

bool ahead_pool_running() {
  return false;
}
bool queue_ahead(const ahead_file& /*file*/) {
  return false;
}
void reached_ahead(std::size_t /*files*/, shared_folder* /*folder*/) {}
void locking_file(std::uint64_t /*volume*/, std::uint64_t /*index*/) {}
void locks_let_go() {}
void stop_ahead_pool() {}

#else

namespace {

constexpr std::size_t head_room = 4096;      // what a worker reads: the walk's head
constexpr std::size_t name_room = 256;       // a name and its NUL, as one folder entry holds
constexpr std::size_t path_room = 4097;      // a listing's name and its NUL
constexpr std::size_t stack_room = 1 << 18;  // each worker's stack

struct job {
  ahead_file file;
  std::uint64_t number;  // the number-th offered
  char name[name_room];  // a folder's file's name, copied
};

// A file a worker closes, or none.
struct closing {
  bool now = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// The state the run and the workers share, under lock.
struct pool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;   // a job queued, or the workers stopping
  pthread_cond_t turns = PTHREAD_COND_INITIALIZER;  // a lock let go, or a close over
  job jobs[ahead_limit];                            // a ring, queued jobs from first on
  std::size_t first = 0;
  std::size_t queued = 0;
  std::uint64_t offered = 0;  // files offered in the run
  std::uint64_t reached = 0;  // of those, the ones the walk has reached
  bool stopping = false;
  bool locking = false;  // the run locks the file at (volume, index)
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  closing closes[ahead_workers];
  pthread_t threads[ahead_workers];
  std::size_t started = 0;
  std::size_t numbered = 0;  // workers that took their place in closes
};

pool the_pool;
bool tried = false;  // the run's own: workers were asked for once

// Under the lock: one user fewer of folder, closed by its last.
void release(shared_folder* folder) {
  if (folder != nullptr && --folder->users == 0) {
    (void)close(folder->descriptor);
    std::free(folder);
  }
}

// Closes fd, worker's own, whose status is status (known: fstat worked),
// unless the run locks its file: then once the run lets go.
void close_ahead(std::size_t worker, int fd, const struct stat& status, bool known) {
  pool& p = the_pool;
  const auto volume = static_cast<std::uint64_t>(status.st_dev);
  const auto index = static_cast<std::uint64_t>(status.st_ino);
  (void)pthread_mutex_lock(&p.lock);
  while (p.locking && (!known || (p.volume == volume && p.index == index))) {
    (void)pthread_cond_wait(&p.turns, &p.lock);
  }
  p.closes[worker] = closing{true, volume, index};
  (void)pthread_mutex_unlock(&p.lock);
  (void)close(fd);
  (void)pthread_mutex_lock(&p.lock);
  p.closes[worker].now = false;
  (void)pthread_cond_broadcast(&p.turns);
  (void)pthread_mutex_unlock(&p.lock);
}

// Brings the file's head into the page cache: whatever fails here, the
// run's own read meets again and reports.
void warm(std::size_t worker, const ahead_file& file, char* name, std::uint8_t* scratch) {
  const int fd = open_ahead(file, name);
  if (fd < 0) {
    return;
  }
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  // Only what the run reads itself: a device of characters (a port, a
  // random source, a tape) may answer a read with a change of its own.
  if (known && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) && may_read(fd, file)) {
    (void)pread(fd, scratch, head_room, 0);
  }
  close_ahead(worker, fd, status, known);
}

void* worker(void* /*unused*/) {
  pool& p = the_pool;
  std::uint8_t scratch[head_room];
  char name[path_room];
  (void)pthread_mutex_lock(&p.lock);
  const std::size_t me = p.numbered++;  // its place in closes
  for (;;) {
    while (!p.stopping && p.queued == 0) {
      (void)pthread_cond_wait(&p.work, &p.lock);
    }
    if (p.stopping) {
      break;
    }
    const job& j = p.jobs[p.first];
    const ahead_file file = j.file;
    const bool passed = j.number < p.reached;  // the walk read it itself
    if (file.folder != nullptr) {
      std::memcpy(name, j.name, name_room);
    }
    p.first = (p.first + 1) % ahead_limit;
    --p.queued;
    (void)pthread_mutex_unlock(&p.lock);
    if (!passed) {
      if (file.folder == nullptr) {
        // The listing's text stays as it is while the run lasts.
        std::memcpy(name, file.name, file.name_length);
        name[file.name_length] = '\0';
      }
      warm(me, file, name, scratch);
    }
    (void)pthread_mutex_lock(&p.lock);
    release(file.folder);
  }
  (void)pthread_mutex_unlock(&p.lock);
  return nullptr;
}

// The descriptors the reads ahead may hold at once (a folder each job
// queued, a file each worker), with the walk's own folders, must leave the
// run room to open its files: never a "can't open" of its own making.
bool room_for_descriptors() {
  constexpr rlim_t needed = 1024;
  rlimit limit{};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
         (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed);
}

// Starts the workers, with every signal left to the run's thread; false
// when not one could start, or the process may hold too few descriptors.
bool start_pool() {
  pool& p = the_pool;
  static_assert(ahead_limit + ahead_workers + held_folders < 1024 / 2, "room left for the run");
  if (!room_for_descriptors()) {
    return false;
  }
  const std::size_t started =
      start_quiet_threads(p.threads, ahead_workers, worker, nullptr, stack_room);
  (void)pthread_mutex_lock(&p.lock);
  p.started = started;  // the workers' own count waits for it
  (void)pthread_mutex_unlock(&p.lock);
  return started != 0;
}

}  // namespace

bool ahead_pool_running() {
  if (!tried) {
    tried = true;
    (void)start_pool();
  }
  return the_pool.started != 0;
}

bool queue_ahead(const ahead_file& file) {
  pool& p = the_pool;
  if (file.folder != nullptr ? file.name_length >= name_room : file.name_length >= path_room) {
    return false;
  }
  (void)pthread_mutex_lock(&p.lock);
  const bool room = !p.stopping && p.queued < ahead_limit && p.offered - p.reached < ahead_limit;
  if (room) {
    job& j = p.jobs[(p.first + p.queued) % ahead_limit];
    j.file = file;
    j.number = p.offered++;
    if (file.folder != nullptr) {
      std::memcpy(j.name, file.name, file.name_length);
      j.name[file.name_length] = '\0';
      ++file.folder->users;
    }
    ++p.queued;
    (void)pthread_cond_signal(&p.work);
  }
  (void)pthread_mutex_unlock(&p.lock);
  return room;
}

void reached_ahead(std::size_t files, shared_folder* folder) {
  pool& p = the_pool;
  (void)pthread_mutex_lock(&p.lock);
  p.reached += files;
  release(folder);
  (void)pthread_mutex_unlock(&p.lock);
}

void locking_file(std::uint64_t volume, std::uint64_t index) {
  pool& p = the_pool;
  if (p.started == 0) {
    return;  // no worker: nothing to keep apart
  }
  (void)pthread_mutex_lock(&p.lock);
  p.locking = true;
  p.volume = volume;
  p.index = index;
  for (std::size_t w = 0; w < p.started; ++w) {
    while (p.closes[w].now && p.closes[w].volume == volume && p.closes[w].index == index) {
      (void)pthread_cond_wait(&p.turns, &p.lock);
    }
  }
  (void)pthread_mutex_unlock(&p.lock);
}

void locks_let_go() {
  pool& p = the_pool;
  if (p.started == 0) {
    return;
  }
  (void)pthread_mutex_lock(&p.lock);
  p.locking = false;
  (void)pthread_cond_broadcast(&p.turns);
  (void)pthread_mutex_unlock(&p.lock);
}

void stop_ahead_pool() {
  pool& p = the_pool;
  (void)pthread_mutex_lock(&p.lock);
  p.stopping = true;
  p.locking = false;
  for (; p.queued != 0; --p.queued) {
    release(p.jobs[p.first].file.folder);
    p.first = (p.first + 1) % ahead_limit;
  }
  (void)pthread_cond_broadcast(&p.work);
  (void)pthread_cond_broadcast(&p.turns);
  (void)pthread_mutex_unlock(&p.lock);
  for (std::size_t i = 0; i < p.started; ++i) {
    (void)pthread_join(p.threads[i], nullptr);
  }
  p.started = 0;
}

#endif

}  // namespace distag
