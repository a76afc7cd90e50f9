// A message-thread timer service on a clock the test moves: ticks run on the
// thread that calls advance() or run_for(), which plays the message thread.
#ifndef ZOR_TEST_MANUAL_TIMERS_H
#define ZOR_TEST_MANUAL_TIMERS_H

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "midi_timer.h"

// Installs itself as the timer service for its lifetime and puts back the one it replaced on
// destruction, so instances nest in reverse order.
class ManualTimers : public Midi::TimerService {
public:
    ManualTimers() { previous_ = Midi::setTimerService(this); }
    ~ManualTimers() override { Midi::setTimerService(previous_); }

    std::unique_ptr<Timer> start(std::function<void()> tick, int period_ms) override
    {
        auto entry = std::make_shared<Entry>();
        std::lock_guard<std::mutex> lock(mutex_);
        entry->tick = std::move(tick);
        entry->period = period_ms;
        // The first tick falls due one period after the manual time at start.
        entry->due = now_ + period_ms;
        entries_.push_back(entry);
        return std::make_unique<Handle>(this, entry);
    }

    // Moves the clock on by ms, running every tick that falls due on the way.
    void advance(int64_t ms)
    {
        int64_t target;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            target = now_ + ms;
        }
        for (;;) {
            std::function<void()> tick;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                std::shared_ptr<Entry> next;
                // Picks the earliest due live entry within the target. The strict < lets the one
                // started first win a tie.
                for (auto &e : entries_)
                    if (e->alive && e->due <= target && (!next || e->due < next->due))
                        next = e;
                if (!next) {
                    now_ = target;
                    return;
                }
                now_ = next->due;
                // Rescheduled before the tick runs, so a tick that calls restart overrides this.
                next->due += next->period;
                tick = next->tick;
            }
            // The tick runs outside the lock, so it may start or stop timers or call now() without
            // deadlock.
            tick();
        }
    }

    // The same at real speed: the clock follows the wall clock for ms.
    void run_for(int ms)
    {
        const auto start = std::chrono::steady_clock::now();
        int64_t done = 0;
        while (done < ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Capped at ms, so the advances add up to exactly ms.
            const int64_t elapsed = std::min<int64_t>(
                ms, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
            advance(elapsed - done);
            done = elapsed;
        }
    }

    int64_t now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

private:
    struct Entry {
        std::function<void()> tick;
        int64_t period = 0;
        int64_t due = 0;
        bool alive = true;
    };
    struct Handle : Timer {
        Handle(ManualTimers *owner, std::shared_ptr<Entry> entry) : owner(owner), entry(std::move(entry)) {}
        // The entry stays in entries_ but is skipped from then on; dead entries are never removed.
        ~Handle() override
        {
            std::lock_guard<std::mutex> lock(owner->mutex_);
            entry->alive = false;
        }
        void restart(int period_ms) override
        {
            std::lock_guard<std::mutex> lock(owner->mutex_);
            entry->period = period_ms;
            // restart counts the new period from the current manual time.
            entry->due = owner->now_ + period_ms;
        }
        ManualTimers *owner;
        std::shared_ptr<Entry> entry;
    };

    std::mutex mutex_;
    int64_t now_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
    Midi::TimerService *previous_ = nullptr;
};

#endif
