// The one clock through which both programs wait and poll. The system's clock
// by default; tests route it to a simulated device's or sound card's time.
#pragma once

#include <cstdint>

namespace zor::ui {

using SleepFunction = void (*)(int ms);
using NowFunction = int64_t (*)();

// Sleeps ms milliseconds; for ms <= 0 only yields the processor.
void sleepMs(int ms);
// Milliseconds on a steady clock with an arbitrary origin.
int64_t nowMs();
// Replaces the clock's functions; null restores the system's. Safe to call
// from any thread, but set it before the code under test starts waiting.
void setClock(SleepFunction sleep, NowFunction now);

} // namespace zor::ui
