/*
 * Runs one flush of two lists as a single queue of indices: whole file systems first, then single
 * files. Each worker takes indices from next_ until both lists are used up, then counts itself in
 * finished_. The run reads outcomes only once done or wait has joined the workers. On Windows,
 * start runs the whole flush in place.
 */
#include "background_flush.h"

#include "file_flush.h"
#include "quiet_threads.h"

namespace distag {

void background_flush::run() {
  // Example: with whole 2 and alone 3, k = 0 and 1 flush file systems, and k = 2 to 4 flush
  // alone[0] to alone[2].
  for (std::size_t k = next_.fetch_add(1); k < whole_.count + alone_.count;
       k = next_.fetch_add(1)) {
    if (k < whole_.count) {
      int error = 0;
      whole_.worked[k] = flush_whole_file_system(whole_.descriptors[k], error);
    } else {
      const std::size_t a = k - whole_.count;
      alone_.worked[a] = flush_one_file(alone_.descriptors[a]);
    }
  }
  // Release pairs with the acquire in done, so the worked flags are seen once finished_ counts
  // this thread.
  finished_.fetch_add(1, std::memory_order_release);
}

#ifdef _WIN32

bool background_flush::runs_beside() {
  return false;
}

void background_flush::start(const flush_list& whole, const flush_list& alone) {
  whole_ = whole;
  alone_ = alone;
  next_ = 0;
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

bool background_flush::runs_beside() {
  return true;
}

void background_flush::start(const flush_list& whole, const flush_list& alone) {
  // The previous flush is joined before its lists and counters are reset.
  wait();
  whole_ = whole;
  alone_ = alone;
  next_.store(0);
  finished_.store(0);
  // A thread for each file system, and a few for the files flushed alone.
  const std::size_t wanted = whole.count + (alone.count < threads ? alone.count : threads);
  constexpr std::size_t stack_room = 1 << 16;
  running_ = start_quiet_threads(threads_, wanted < threads ? wanted : threads, flush_thread, this,
                                 stack_room);
  if (running_ == 0) {
    run();  // no thread: the flush is made here, before going on
  }
}

bool background_flush::done() {
  // Joins only when every thread has reported finished, so done never blocks.
  if (running_ != 0 && finished_.load(std::memory_order_acquire) == running_) {
    wait();
  }
  return running_ == 0;
}

void background_flush::wait() {
  for (std::size_t t = 0; t < running_; ++t) {
    (void)pthread_join(threads_[t], nullptr);
  }
  running_ = 0;
}

#endif

}  // namespace distag
