// The MIDI head-tracker link on JUCE's message loop: the driver's poll and
// watchdog on JUCE timers, with the simulated tracker's ports; and the
// platform's MIDI ports listed through JUCE.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

#include "midi_juce.h"
#include "midi_tracker.h"
#include "zor_sim_midi.h"

namespace {

using Presence = zorsim::MidiTracker::Presence;

// Runs the message loop until done() or ms pass.
template <typename Done>
bool runUntil(Done done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

// A limit that only keeps a test from hanging: the waits below take their
// specified time, and longer on a loaded machine.
constexpr int hangGuardMs = 10000;

// When the driver last changed its state to 0 (on the message thread).
struct Disconnects : Midi::TrackerDriver::Listener {
    void trackerStateChanged(int state) override
    {
        if (state == 0)
            at = std::chrono::steady_clock::now();
    }
    std::chrono::steady_clock::time_point at{};
};

// Exact times are checked on a test clock with the tracker's own tests; here,
// at real speed, only that nothing comes earlier than its time. JUCE's timer
// thread counts a started or restarted period from its own last wake-up,
// which can be up to 100 ms before: a tick may come that much early.
constexpr auto earliestTick = std::chrono::milliseconds(600 - 100 - 10);

TEST(MidiJuce, PollAndWatchdogRunOnTheMessageLoop)
{
    Midi::JuceTimerService timers;
    zorsim::MidiTracker device;
    Midi::TimerService *previousTimers = Midi::setTimerService(&timers);
    Midi::MidiPortProvider *previousPorts = Midi::setPortProvider(&device);
    {
        const auto start = std::chrono::steady_clock::now();
        Midi::TrackerDriver driver;
        Disconnects disconnects;
        driver.addListener(&disconnects);
        device.setPresence(Presence::Tracker);
        ASSERT_TRUE(runUntil([&] { return driver.getState() == 1; }, hangGuardMs)) << "device found by the poll";
        EXPECT_GE(std::chrono::steady_clock::now() - start, earliestTick) << "not before the poll";

        ASSERT_TRUE(driver.connect());
        device.setSilent(true);
        // A message from the tracker's thread, while the message loop stands,
        // starts the watchdog's 600 ms again: a tick that fell due meanwhile
        // is not run.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto lastMessage = std::chrono::steady_clock::now();
        ASSERT_TRUE(device.inject(zorsim::MidiTracker::anglesMessage(0.0f, 0.0f, 0.0f)));
        ASSERT_TRUE(runUntil([&] { return driver.getState() == 0; }, hangGuardMs)) << "silence disconnects";
        EXPECT_GE(disconnects.at - lastMessage, earliestTick) << "not before 600 ms of silence";
    }
    Midi::setPortProvider(previousPorts);
    Midi::setTimerService(previousTimers);
}

TEST(MidiJuce, PlatformPortsAreListedAndUnknownNamesDoNotOpen)
{
    Midi::JuceMidiPortProvider ports;
    (void)ports.inputNames(); // whatever this machine has, possibly nothing
    (void)ports.outputNames();
    EXPECT_EQ(ports.openInput("Zor no such MIDI port", [](const uint8_t *, size_t) {}), nullptr);
    EXPECT_EQ(ports.openOutput("Zor no such MIDI port"), nullptr);
}

} // namespace
