// The flush of a batch of edits, run beside the writes of the next batch:
// threads of its own flush the file systems a batch wrote to (file_flush.h)
// and the files flushed one by one, several at once, while the run goes on
// writing, and the run looks at the outcome once they are done. One flush
// runs at a time. On Windows, and wherever no thread can be started, the
// flush is made before start returns.
#ifndef DISTAG_BACKGROUND_FLUSH_H
#define DISTAG_BACKGROUND_FLUSH_H

#include <atomic>
#include <cstddef>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace distag {

// What a flush is to do: count open descriptors, each flushed whole
// (flush_whole_file_system) or alone (flush_one_file), and where each
// outcome goes. The arrays stay untouched by the caller until wait or done
// says the flush is over.
struct flush_list {
  const int* descriptors = nullptr;
  bool* worked = nullptr;
  std::size_t count = 0;
};

class background_flush {
 public:
  // Flushes of single files in flight at once: on NTFS through ntfs-3g a
  // device took about 2.3 times the files a second with four as with one
  // (bench/README.md), and no device measured lost.
  static constexpr std::size_t threads = 4;

  background_flush() = default;
  ~background_flush() { wait(); }
  background_flush(const background_flush&) = delete;
  background_flush& operator=(const background_flush&) = delete;

  // True where the flush runs beside the writes (POSIX); false on
  // Windows, where the run flushes each file as it goes.
  static bool runs_beside();

  // Flushes every file system of whole and every file of alone. A flush
  // still running is waited for first.
  void start(const flush_list& whole, const flush_list& alone);

  // True when no flush runs: none was started, or the last one is over
  // (and its outcome may be read).
  bool done();

  // Waits until the flush started last, if any, is over.
  void wait();

  // Flushes what is left to flush; each thread's own work.
  void run();

 private:
  flush_list whole_;
  flush_list alone_;
  std::atomic<std::size_t> next_{0};      // the next flush a thread takes
  std::atomic<std::size_t> finished_{0};  // threads whose work is over
  std::size_t running_ = 0;               // threads started and not joined
#ifndef _WIN32
  pthread_t threads_[threads]{};
#endif
};

}  // namespace distag

#endif
