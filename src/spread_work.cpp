/*
 * Runs count items on threads that each take the next index from one shared atomic counter, so
 * each index goes to one thread. The caller's thread takes items too, then joins the helpers.
 */
#include "spread_work.h"

#include <atomic>

#include "quiet_threads.h"

namespace distag {
namespace {

struct shared_work {
  std::size_t count;
  void (*work)(std::size_t, void*);
  void* context;
  std::atomic<std::size_t> next{0};
};

void take_items(shared_work& w) {
  for (std::size_t i = w.next.fetch_add(1); i < w.count; i = w.next.fetch_add(1)) {
    w.work(i, w.context);
  }
}

#ifndef _WIN32
void* worker(void* shared) {
  take_items(*static_cast<shared_work*>(shared));
  return nullptr;
}
#endif

}  // namespace

void spread_work(std::size_t count, std::size_t most_threads,
                 void (*work)(std::size_t item, void* context), void* context) {
  shared_work w{count, work, context};
#ifndef _WIN32
  constexpr std::size_t most = 64;
  constexpr std::size_t stack_room = 1 << 16;  // each thread's own, besides its item's
  pthread_t threads[most];
  // Helpers number one fewer than most_threads, capped at 63 by the array: most_threads 8 gives 7
  // helpers, and 0 or 1 gives none.
  const std::size_t wanted = most_threads < 2 ? 0 : (most_threads < most ? most_threads : most) - 1;
  const std::size_t started = start_quiet_threads(threads, wanted, worker, &w, stack_room);
  take_items(w);
  for (std::size_t t = 0; t < started; ++t) {
    (void)pthread_join(threads[t], nullptr);
  }
#else
  (void)most_threads;
  take_items(w);
#endif
}

}  // namespace distag
