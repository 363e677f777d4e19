#include "read_ahead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "descriptor_io.h"
#include "folder_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace distag {

#if defined(_WIN32) || !defined(RWF_NOWAIT)

// Nothing can tell a read the cache serves: the walk reads one file after
// another, as it always did.
bool read_head_noting_cache(int descriptor, std::uint8_t* buffer, std::size_t size) {
  return read_exactly_at(descriptor, 0, buffer, size);
}
folder_ahead::~folder_ahead() = default;
bool folder_ahead::offer(const char* /*name*/) {
  return false;
}
void folder_ahead::reached() {}
void stop_reading_ahead() {}

#else

// A folder's own descriptor, shared by the read-aheads queued in it, so
// that the walk can let go of the folder it holds while they wait; closed
// by the last of them.
struct shared_folder {
  int descriptor;
  std::size_t users;
};

namespace {

constexpr std::size_t name_room = 256;       // a name and its NUL, as one folder entry holds
constexpr std::size_t head_room = 4096;      // what a worker reads: the walk's head
constexpr std::size_t stack_room = 1 << 18;  // each worker's stack

// One file to bring into the cache: the number-th offered.
struct job {
  shared_folder* folder;
  std::uint64_t number;
  char name[name_room];
};

enum class wanted {
  not_yet,  // the walk has met no read the cache could not serve
  yes,      // it has: files are offered from now on
  never,    // the system cannot tell, or the run was told not to
};

// The state the walk and the workers share, under lock.
struct pool {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // a job queued, or the workers stopping
  job jobs[ahead_limit];                           // a ring, queued jobs from first on
  std::size_t first = 0;
  std::size_t queued = 0;
  std::uint64_t offered = 0;  // files offered in the run
  std::uint64_t reached = 0;  // of those, the ones the walk has reached
  bool stopping = false;
  pthread_t threads[ahead_workers];
  std::size_t started = 0;
};

pool the_pool;
// The walk's own, read by it alone (workers never look).
wanted is_wanted = wanted::not_yet;
bool pool_tried = false;
bool told = false;

// DISTAG_READ_AHEAD, a seam for tests: "always" reads ahead from the first
// file, as on a cold cache; "never" keeps the walk serial.
void take_word_once() {
  if (told) {
    return;
  }
  told = true;
  const char* word = std::getenv("DISTAG_READ_AHEAD");
  if (word != nullptr && std::strcmp(word, "always") == 0) {
    is_wanted = wanted::yes;
  } else if (word != nullptr && std::strcmp(word, "never") == 0) {
    is_wanted = wanted::never;
  }
}

// Under the lock: one user fewer of folder, closed by its last.
void release(shared_folder* folder) {
  if (--folder->users == 0) {
    (void)close(folder->descriptor);
    std::free(folder);
  }
}

// Opens name inside the folder, never through a link, and reads its head,
// only for the page cache to keep: whatever fails here, the walk's own
// read meets again and reports.
void warm(int folder, const char* name, std::uint8_t* scratch) {
  const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) {
    return;
  }
  (void)pread(fd, scratch, head_room, 0);
  (void)close(fd);
}

void* worker(void* /*unused*/) {
  pool& p = the_pool;
  std::uint8_t scratch[head_room];
  char name[name_room];
  (void)pthread_mutex_lock(&p.lock);
  for (;;) {
    while (!p.stopping && p.queued == 0) {
      (void)pthread_cond_wait(&p.work, &p.lock);
    }
    if (p.stopping) {
      break;
    }
    const job& j = p.jobs[p.first];
    shared_folder* folder = j.folder;
    const bool passed = j.number < p.reached;  // the walk read it itself
    std::memcpy(name, j.name, name_room);
    p.first = (p.first + 1) % ahead_limit;
    --p.queued;
    (void)pthread_mutex_unlock(&p.lock);
    if (!passed) {
      warm(folder->descriptor, name, scratch);
    }
    (void)pthread_mutex_lock(&p.lock);
    release(folder);
  }
  (void)pthread_mutex_unlock(&p.lock);
  return nullptr;
}

// The descriptors the reads ahead may hold at once (a folder each job
// queued, a file each worker), with the walk's own 64 folders, must leave
// the walk room to open its files: never a "can't open" of its own making.
bool room_for_descriptors() {
  constexpr rlim_t needed = 1024;
  rlimit limit{};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
         (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed);
}

// Starts the workers, with every signal left to the walk's thread; false
// when not one could start, or the process may hold too few descriptors.
bool start_pool() {
  pool& p = the_pool;
  static_assert(ahead_limit + ahead_workers + held_folders < 1024 / 2, "room left for the walk");
  if (!room_for_descriptors()) {
    return false;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  (void)pthread_attr_setstacksize(&attributes,
                                  stack_room + static_cast<std::size_t>(PTHREAD_STACK_MIN));
  sigset_t all;
  sigset_t kept;
  (void)sigfillset(&all);
  (void)pthread_sigmask(SIG_SETMASK, &all, &kept);
  while (p.started < ahead_workers &&
         pthread_create(&p.threads[p.started], &attributes, worker, nullptr) == 0) {
    ++p.started;
  }
  (void)pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  (void)pthread_attr_destroy(&attributes);
  return p.started != 0;
}

// Whether files are offered now, the workers started the first time.
bool reading_ahead() {
  take_word_once();
  if (is_wanted != wanted::yes) {
    return false;
  }
  if (!pool_tried) {
    pool_tried = true;
    if (!start_pool()) {
      is_wanted = wanted::never;
    }
  }
  return is_wanted == wanted::yes;
}

}  // namespace

bool read_head_noting_cache(int descriptor, std::uint8_t* buffer, std::size_t size) {
  take_word_once();
  if (is_wanted == wanted::not_yet && size != 0) {
    iovec whole{buffer, size};
    const ssize_t n = preadv2(descriptor, &whole, 1, 0, RWF_NOWAIT);
    if (n >= 0 && static_cast<std::size_t>(n) == size) {
      return true;
    }
    if (n >= 0 || errno == EAGAIN) {
      is_wanted = wanted::yes;  // the device was asked: read ahead from now on
    } else if (errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
      is_wanted = wanted::never;  // no way to tell a read the cache serves
    }
  }
  // The read that decides, whole, as every read of the walk.
  return read_exactly_at(descriptor, 0, buffer, size);
}

folder_ahead::~folder_ahead() {
  if (shared_ == nullptr) {
    return;
  }
  pool& p = the_pool;
  (void)pthread_mutex_lock(&p.lock);
  p.reached += offered_ - reached_;  // passed over with the folder
  release(shared_);
  (void)pthread_mutex_unlock(&p.lock);
}

bool folder_ahead::offer(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= name_room || !reading_ahead()) {
    return false;
  }
  if (shared_ == nullptr) {
    auto* shared = static_cast<shared_folder*>(std::malloc(sizeof(shared_folder)));
    if (shared == nullptr) {
      return false;
    }
    shared->descriptor = fcntl(static_cast<int>(folder_.handle), F_DUPFD_CLOEXEC, 0);
    if (shared->descriptor < 0) {
      std::free(shared);
      return false;
    }
    shared->users = 1;  // this folder_ahead
    shared_ = shared;
  }
  pool& p = the_pool;
  (void)pthread_mutex_lock(&p.lock);
  const bool room = !p.stopping && p.queued < ahead_limit && p.offered - p.reached < ahead_limit;
  if (room) {
    job& j = p.jobs[(p.first + p.queued) % ahead_limit];
    j.folder = shared_;
    j.number = p.offered++;
    std::memcpy(j.name, name, length + 1);
    ++p.queued;
    ++shared_->users;
    ++offered_;
    (void)pthread_cond_signal(&p.work);
  }
  (void)pthread_mutex_unlock(&p.lock);
  return room;
}

void folder_ahead::reached() {
  pool& p = the_pool;
  (void)pthread_mutex_lock(&p.lock);
  ++p.reached;
  (void)pthread_mutex_unlock(&p.lock);
  ++reached_;
}

void stop_reading_ahead() {
  pool& p = the_pool;
  (void)pthread_mutex_lock(&p.lock);
  p.stopping = true;
  for (; p.queued != 0; --p.queued) {
    release(p.jobs[p.first].folder);
    p.first = (p.first + 1) % ahead_limit;
  }
  (void)pthread_cond_broadcast(&p.work);
  (void)pthread_mutex_unlock(&p.lock);
  for (std::size_t i = 0; i < p.started; ++i) {
    (void)pthread_join(p.threads[i], nullptr);
  }
  p.started = 0;
}

#endif

}  // namespace distag
