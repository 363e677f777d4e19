#include "read_ahead.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "descriptor_io.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace distag {
namespace {

enum class wanted {
  not_yet,  // the run has met no read the cache could not serve
  yes,      // it has: files are offered from now on
  never,    // the system cannot tell, or the run was told not to
};

// The run's own, read by its thread alone (workers never look).
#if defined(_WIN32) || !defined(RWF_NOWAIT)
wanted is_wanted = wanted::never;
#else
wanted is_wanted = wanted::not_yet;
#endif
bool told = false;

// DISTAG_READ_AHEAD, a seam for tests: "always" reads ahead from the first
// file, as on a cold cache; "never" keeps the run serial.
void take_word_once() {
  if (told) {
    return;
  }
  told = true;
  const char* word = std::getenv("DISTAG_READ_AHEAD");
  if (is_wanted == wanted::never) {
    return;
  }
  if (word != nullptr && std::strcmp(word, "always") == 0) {
    is_wanted = wanted::yes;
  } else if (word != nullptr && std::strcmp(word, "never") == 0) {
    is_wanted = wanted::never;
  }
}

// Whether files are offered now, the workers started the first time.
bool reading_ahead() {
  take_word_once();
  if (is_wanted == wanted::yes && !ahead_pool_running()) {
    is_wanted = wanted::never;
  }
  return is_wanted == wanted::yes;
}

}  // namespace

bool read_head_noting_cache(int descriptor, std::uint8_t* buffer, std::size_t size) {
  take_word_once();
#if !defined(_WIN32) && defined(RWF_NOWAIT)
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
#endif
  // The read that decides, whole, as every read of the run.
  return read_exactly_at(descriptor, 0, buffer, size);
}

folder_ahead::~folder_ahead() {
  if (shared_ != nullptr) {
    reached_ahead(offered_ - reached_, shared_);  // passed over with the folder
  }
}

bool folder_ahead::offer(const char* name) {
#ifdef _WIN32
  (void)name;
  return false;
#else
  if (!reading_ahead()) {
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
  const bool queued = queue_ahead(ahead_file{shared_, name, std::strlen(name), false});
  offered_ += queued ? 1 : 0;
  return queued;
#endif
}

void folder_ahead::reached() {
  reached_ahead(1, nullptr);
  ++reached_;
}

bool reading_ahead_now() {
  return reading_ahead();
}

bool offer_named(const char* name, std::size_t length, bool follow_links, bool keep_times) {
  return reading_ahead() &&
         queue_ahead(ahead_file{nullptr, name, length, follow_links, keep_times});
}

void named_reached() {
  reached_ahead(1, nullptr);
}

void lock_coming(std::uint64_t volume, std::uint64_t index) {
  locking_file(volume, index);
}

void no_lock_held() {
  locks_let_go();
}

void stop_reading_ahead() {
  stop_ahead_pool();
}

}  // namespace distag
