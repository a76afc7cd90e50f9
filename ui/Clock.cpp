/*
 * Sends every wait and every read of the time through two function pointers, the steady system
 * clock by default; setClock swaps them, and a null argument puts back the system's own function.
 */
#include "Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zor::ui {
namespace {

void systemSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t systemNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Atomic, so a swap made on one thread is seen by the loads made on others.
std::atomic<SleepFunction> g_sleep{ systemSleep };
std::atomic<NowFunction> g_now{ systemNow };

} // namespace

void sleepMs(int ms)
{
    if (ms > 0)
        g_sleep.load()(ms);
    else
        std::this_thread::yield();
}

int64_t nowMs() { return g_now.load()(); }

void setClock(SleepFunction sleep, NowFunction now)
{
    g_sleep.store(sleep != nullptr ? sleep : systemSleep);
    g_now.store(now != nullptr ? now : systemNow);
}

} // namespace zor::ui
