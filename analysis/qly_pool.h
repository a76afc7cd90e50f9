/* A small pool of worker threads, sized to the processor's cores, on which the
   analysis code spreads independent pieces of work. */
#ifndef QLY_POOL_H
#define QLY_POOL_H

#include <functional>

namespace qly {

/* Calls task(0) ... task(count - 1), each once, on the pool's threads and the
   calling one, and returns when all have returned. Tasks must not throw. While
   another call is running (from another thread, or from inside a task) the
   tasks run one after another on the calling thread instead. */
void parallel_for(int count, const std::function<void(int)>& task);

/* Threads a parallel_for may use, the calling one included. */
int pool_threads();

}  // namespace qly

#endif
