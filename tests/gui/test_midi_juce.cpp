// The MIDI head-tracker link on JUCE's message loop: the driver's poll and
// watchdog on JUCE timers, with the simulated tracker's ports; and the
// platform's MIDI ports listed through JUCE.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>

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

TEST(MidiJuce, PollAndWatchdogRunOnTheMessageLoop)
{
    Midi::JuceTimerService timers;
    zorsim::MidiTracker device;
    Midi::TimerService *previousTimers = Midi::setTimerService(&timers);
    Midi::MidiPortProvider *previousPorts = Midi::setPortProvider(&device);
    {
        Midi::TrackerDriver driver;
        device.setPresence(Presence::Tracker);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(runUntil([&] { return driver.getState() == 1; }, 2000)) << "device found by the poll";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));

        ASSERT_TRUE(driver.connect());
        EXPECT_FALSE(runUntil([&] { return driver.getState() != 3; }, 1300)) << "streaming keeps it connected";
        device.setSilent(true);
        EXPECT_TRUE(runUntil([&] { return driver.getState() == 0; }, 2000)) << "silence disconnects";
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
