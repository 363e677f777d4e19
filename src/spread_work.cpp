#include "spread_work.h"

#include <atomic>

#ifndef _WIN32
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#endif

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
  std::size_t started = 0;
  const std::size_t wanted = (most_threads < most ? most_threads : most) - 1;
  pthread_attr_t attributes;
  if (wanted != 0 && pthread_attr_init(&attributes) == 0) {
    (void)pthread_attr_setstacksize(&attributes,
                                    stack_room + static_cast<std::size_t>(PTHREAD_STACK_MIN));
    // Every signal stays with the run's own thread.
    sigset_t all;
    sigset_t kept;
    (void)sigfillset(&all);
    (void)pthread_sigmask(SIG_SETMASK, &all, &kept);
    while (started < wanted && pthread_create(&threads[started], &attributes, worker, &w) == 0) {
      ++started;
    }
    (void)pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    (void)pthread_attr_destroy(&attributes);
  }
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
