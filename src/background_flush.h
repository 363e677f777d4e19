// The flush of a batch of edits, run beside the writes of the next batch:
// one thread flushes the file systems a batch wrote to (file_flush.h)
// while the run goes on writing, and the run looks at the outcome once the
// thread is done. One flush runs at a time. On Windows, where no file
// system is flushed whole, and wherever no thread can be started, the
// flush is made before start returns.
#ifndef DISTAG_BACKGROUND_FLUSH_H
#define DISTAG_BACKGROUND_FLUSH_H

#include <atomic>
#include <cstddef>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace distag {

class background_flush {
 public:
  background_flush() = default;
  ~background_flush() { wait(); }
  background_flush(const background_flush&) = delete;
  background_flush& operator=(const background_flush&) = delete;

  // Flushes the file system of each of the count open descriptors whole,
  // worked[k] then saying whether that of descriptors[k] worked. Both
  // arrays stay untouched by the caller until wait or done says the flush
  // is over. A flush still running is waited for first.
  void start(const int* descriptors, bool* worked, std::size_t count);

  // True when no flush runs: none was started, or the last one is over
  // (and its outcome may be read).
  bool done();

  // Waits until the flush started last, if any, is over.
  void wait();

  // Runs the flush; the thread's own work.
  void run();

 private:
  const int* descriptors_ = nullptr;
  bool* worked_ = nullptr;
  std::size_t count_ = 0;
  bool running_ = false;               // a thread was started and not joined
  std::atomic<bool> finished_{false};  // that thread's flush is over
#ifndef _WIN32
  pthread_t thread_{};
#endif
};

}  // namespace distag

#endif
