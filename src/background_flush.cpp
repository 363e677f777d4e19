#include "background_flush.h"

#include "file_flush.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace distag {

void background_flush::run() {
  for (std::size_t k = 0; k < count_; ++k) {
    int error = 0;
    worked_[k] = flush_whole_file_system(descriptors_[k], error);
  }
  finished_.store(true, std::memory_order_release);
}

#ifdef _WIN32

void background_flush::start(const int* descriptors, bool* worked, std::size_t count) {
  descriptors_ = descriptors;
  worked_ = worked;
  count_ = count;
  run();
}

bool background_flush::done() {
  return true;
}

void background_flush::wait() {}

#else

namespace {

void* flush_thread(void* flush) {
  static_cast<background_flush*>(flush)->run();
  return nullptr;
}

}  // namespace

void background_flush::start(const int* descriptors, bool* worked, std::size_t count) {
  wait();
  descriptors_ = descriptors;
  worked_ = worked;
  count_ = count;
  finished_.store(false, std::memory_order_relaxed);
  // Every signal stays with the run's own thread: a stop, or a closed
  // output, is met where the run can answer it.
  sigset_t all;
  sigset_t kept;
  (void)sigfillset(&all);
  (void)pthread_sigmask(SIG_SETMASK, &all, &kept);
  running_ = pthread_create(&thread_, nullptr, flush_thread, this) == 0;
  (void)pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  if (!running_) {
    run();  // no thread: the flush is made here, before going on
  }
}

bool background_flush::done() {
  if (running_ && finished_.load(std::memory_order_acquire)) {
    wait();
  }
  return !running_;
}

void background_flush::wait() {
  if (running_) {
    (void)pthread_join(thread_, nullptr);
    running_ = false;
  }
}

#endif

}  // namespace distag
