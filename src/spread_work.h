// Work on many independent items spread over the system's threads, where a
// device answers many requests at once better than one after another: the
// names of a listing looked up on a cold cache. On Windows, and wherever no
// thread can be started, the items are done one after another.
#ifndef DISTAG_SPREAD_WORK_H
#define DISTAG_SPREAD_WORK_H

#include <cstddef>

namespace distag {

// Calls work(item, context) once for every item from 0 to count - 1, on
// up to most_threads threads at once (the caller's own among them), and
// returns when all are done. Items go to threads in turn; work must touch
// nothing another item touches.
void spread_work(std::size_t count, std::size_t most_threads,
                 void (*work)(std::size_t item, void* context), void* context);

}  // namespace distag

#endif
