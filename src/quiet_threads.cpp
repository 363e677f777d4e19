/*
 * Starts threads that inherit a mask blocking every signal: the caller blocks all signals only
 * while creating them, then restores its own mask, so signals still reach its thread.
 */
#include "quiet_threads.h"

#ifndef _WIN32

#include <limits.h>
#include <signal.h>

namespace distag {

std::size_t start_quiet_threads(pthread_t* threads, std::size_t count, void* (*work)(void*),
                                void* argument, std::size_t stack) {
  pthread_attr_t attributes;
  if (count == 0 || pthread_attr_init(&attributes) != 0) {
    return 0;
  }
  (void)pthread_attr_setstacksize(&attributes, stack + static_cast<std::size_t>(PTHREAD_STACK_MIN));
  sigset_t all;
  sigset_t kept;
  (void)sigfillset(&all);
  (void)pthread_sigmask(SIG_SETMASK, &all, &kept);
  std::size_t started = 0;
  // Stops at the first failed create, so threads[0..started) are exactly the threads the caller
  // must join.
  while (started < count && pthread_create(&threads[started], &attributes, work, argument) == 0) {
    ++started;
  }
  (void)pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  (void)pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace distag

#endif
