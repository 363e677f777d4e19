// Threads a run starts beside its own: each with a small stack of its own
// size, and with every signal left to the run's thread, so that a stop or
// a closed output is met where the run can answer it. POSIX only.
#ifndef DISTAG_QUIET_THREADS_H
#define DISTAG_QUIET_THREADS_H

#ifndef _WIN32

#include <pthread.h>

#include <cstddef>

namespace distag {

// Starts up to count threads into threads[0..], each running
// work(argument) with stack bytes of stack besides the system's least;
// returns how many started (0 if none could).
std::size_t start_quiet_threads(pthread_t* threads, std::size_t count, void* (*work)(void*),
                                void* argument, std::size_t stack);

}  // namespace distag

#endif

#endif
