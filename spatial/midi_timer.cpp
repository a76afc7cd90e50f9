/*
 * Keeps the installed timer service in one atomic pointer, swapped by setTimerService.
 */
#include "midi_timer.h"

#include <atomic>

namespace Midi {
namespace {
std::atomic<TimerService *> g_service{nullptr};
}

TimerService *timerService() { return g_service.load(); }

TimerService *setTimerService(TimerService *service) { return g_service.exchange(service); }

} // namespace Midi
