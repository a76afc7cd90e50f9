/* Message-thread timers for the MIDI head-tracker link.
 *
 * Midi::MidiDuplex polls its ports and watches its input through one periodic
 * timer taken from the installed service. The program installs one that runs
 * on its message loop (JUCE's timers); tests install a clock of their own.
 * Without a service no timer runs: the ports are then only opened and closed
 * by explicit calls. */
#ifndef ZOR_MIDI_TIMER_H
#define ZOR_MIDI_TIMER_H

#include <functional>
#include <memory>

namespace Midi {

class TimerService {
public:
    /* A running periodic timer; destroying it stops it. */
    class Timer {
    public:
        virtual ~Timer() = default;
        /* Starts the period again from now: the next tick comes period_ms
         * later, then every period_ms. Callable from any thread. */
        virtual void restart(int period_ms) = 0;
    };

    virtual ~TimerService() = default;
    /* Calls tick on the message thread every period_ms until the timer is
     * destroyed (on the message thread; no tick runs after that). */
    virtual std::unique_ptr<Timer> start(std::function<void()> tick, int period_ms) = 0;
};

/* The installed service, or null. */
TimerService *timerService();
/* Installs service (null: none) for timers started from now on and returns
 * the previous one. The service must outlive its timers. */
TimerService *setTimerService(TimerService *service);

} // namespace Midi

#endif
