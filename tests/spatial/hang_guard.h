// A call that should return promptly, run under a limit that only keeps the
// test program from hanging: how long it takes at real speed depends on the
// machine's load, so its time is not checked.
#ifndef ZOR_TEST_HANG_GUARD_H
#define ZOR_TEST_HANG_GUARD_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Runs call(); should it not have returned after seconds, names it and ends
// the program.
template <typename Call>
void returnsWithin(int seconds, const char *what, Call call)
{
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!returned.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; })) {
            std::fprintf(stderr, "%s did not return within %d s\n", what, seconds);
            std::abort();
        }
    });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    returned.notify_one();
    guard.join();
}

#endif
