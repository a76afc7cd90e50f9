// The Testing page's "Start/Stop" on the simulated device and sound card: the
// device routes the test loudspeaker, the card plays the signal at the page's
// gain, Stop restores the device, a failed start leaves the button off; and
// the start with the MIDI head tracker present (the in-memory tracker, its
// own thread as the MIDI input thread).
#include "testing_page_fixture.h"

#include "midi_juce.h"
#include "zor_sim_midi.h"

#include "device/zor_params.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

using zorsim::MidiTracker;

// Waits (real time, at most 10 s) until the running stream has passed this many frames.
bool waitForFrames(long frames)
{
    for (int i = 0; i < 10000; ++i) {
        const auto runs = zorsim::audio::runs();
        if (!runs.empty() && runs.back().frames >= frames)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

double rms(const std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v)
        sum += double(x) * double(x);
    return v.empty() ? 0.0 : std::sqrt(sum / double(v.size()));
}

int measurementMode()
{
    int mode = -1, flag = -1;
    EXPECT_EQ(zor_get_measurement_mode(engineState().device, &mode, &flag), ZOR_OK);
    return mode;
}

class TestingPlayback : public testing_page::TestingPageTest
{
protected:
    void SetUp() override
    {
        previousPorts = Midi::setPortProvider(&tracker);
        previousTimers = Midi::setTimerService(&timers);
        tracker.setStreamForms(true, false, false);
        TestingPageTest::SetUp();
        setSpeakers(4);
        image().measurement.chmap_spk[2] = 5;
        applyImage();
        // The generators need the analysis library, as after the program's start.
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    }
    void TearDown() override
    {
        TestingPageTest::TearDown();
        Midi::setTimerService(previousTimers);
        Midi::setPortProvider(previousPorts);
    }

    int trackerState() { return engine->noiseComponent->getTrackerState(); }

    MidiTracker tracker;
    Midi::JuceTimerService timers;
    Midi::MidiPortProvider* previousPorts = nullptr;
    Midi::TimerService* previousTimers = nullptr;
};

TEST_F(TestingPlayback, PinkNoiseToLoudspeakerThreeAtTheSetGain)
{
    openDevice();
    AudioComponent& a = *page;
    EXPECT_EQ(a.modeCombo->getText(), "One Loudspeaker");
    EXPECT_EQ(a.signalCombo->getText(), "Pink Noise");
    choose(*a.speakerCombo, 3);
    ASSERT_EQ(project().main.spk_select, 2);

    double levels[2] = {};
    const double gains[2] = {0.0, -20.0};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(gains[run]);
        move(*a.gainSlider, gains[run]);
        click(*a.startStopButton);
        ASSERT_TRUE(engine->noisePlaying);
        EXPECT_TRUE(a.startStopButton->getToggleState());
        EXPECT_TRUE(a.isTimerRunning(AudioComponent::clockTimer));
        EXPECT_FALSE(a.modeCombo->isEnabled());
        // The device routes the signal to loudspeaker 3's connector.
        EXPECT_EQ(measurementMode(), 5 + 2);
        ASSERT_TRUE(waitForFrames(16384));
        if (run == 0)
            zortest::saveSnapshot(a, "testing_page_playing");

        click(*a.startStopButton);
        EXPECT_FALSE(engine->noisePlaying);
        EXPECT_FALSE(a.startStopButton->getToggleState());
        EXPECT_FALSE(a.isTimerRunning(AudioComponent::clockTimer));
        EXPECT_TRUE(a.modeCombo->isEnabled());
        EXPECT_EQ(measurementMode(), 0);

        const auto runs = zorsim::audio::runs();
        ASSERT_EQ(runs.size(), size_t(run + 1));
        EXPECT_EQ(runs.back().output_channels, 1);
        levels[run] = rms(runs.back().output);
        EXPECT_GT(levels[run], 1e-4);
    }
    // 20 dB less gain: a tenth of the level.
    EXPECT_NEAR(levels[0] / levels[1], 10.0, 1.5);
}

TEST_F(TestingPlayback, AFailedStartLeavesTheButtonOff)
{
    // No device: the engine refuses and says why.
    ui.expectBox("Alert", zor::ui::Match::contains("restart Zor Calibration with Zor connected"));
    click(*page->startStopButton);
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_FALSE(page->startStopButton->getToggleState());
    EXPECT_FALSE(page->isTimerRunning(AudioComponent::clockTimer));
    EXPECT_TRUE(zorsim::audio::runs().empty());
}

TEST_F(TestingPlayback, TrackingWithTheMidiTrackerPresentConnectsItAfterAStart)
{
    openDevice();
    image().noise.tracking = 1;
    applyImage();
    tracker.setPresence(MidiTracker::Presence::Tracker);
    ASSERT_TRUE(zortest::pumpUntil([&] { return trackerState() == 1; }));

    click(*page->startStopButton);
    ASSERT_TRUE(engine->noisePlaying);
    // The engine holds the outside orientation for this start; the record does not keep it.
    EXPECT_EQ(project().noise.rotation, 1);
    EXPECT_EQ(image().noise.rotation, 0);
    EXPECT_EQ(trackerState(), 3);
    ASSERT_TRUE(tracker.waitReceived(3, 2000));   // configuration, setting, request

    // Stop: the tracker is closed before the engine stops playing.
    struct StateAtStop : QLYDelegate::Listener
    {
        std::function<int()> state;
        int seen = -1;
        void delegateChanged(int code) override
        {
            if (code == QLYDelegate::playbackStopped)
                seen = state();
        }
    } listener;
    listener.state = [&] { return trackerState(); };
    engine->addListener(&listener);
    click(*page->startStopButton);
    engine->removeListener(&listener);
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_EQ(listener.seen, 0);
    EXPECT_FALSE(engine->isHeadTrackerConnected());
}

TEST_F(TestingPlayback, TrackerIsLeftAloneWhenTheStartFailsOrItIsAbsent)
{
    image().noise.tracking = 1;
    applyImage();
    tracker.setPresence(MidiTracker::Presence::Tracker);
    ASSERT_TRUE(zortest::pumpUntil([&] { return trackerState() == 1; }));

    // No device: the start fails, the tracker stays closed, the record keeps 0.
    ui.expectBox("Alert", zor::ui::Match::any());
    click(*page->startStopButton);
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_EQ(image().noise.rotation, 0);
    EXPECT_EQ(trackerState(), 1);
    zortest::pumpMessages(50);
    EXPECT_EQ(tracker.receivedCount(), 0u);

    // Tracker unplugged: a plain start; the engine does not take the outside orientation.
    tracker.setPresence(MidiTracker::Presence::Absent);
    ASSERT_TRUE(zortest::pumpUntil([&] { return trackerState() == 0; }));
    openDevice();
    project().noise.rotation = 0;
    click(*page->startStopButton);
    ASSERT_TRUE(engine->noisePlaying);
    EXPECT_EQ(project().noise.rotation, 0);
    EXPECT_FALSE(engine->isHeadTrackerConnected());
    click(*page->startStopButton);
    EXPECT_FALSE(engine->noisePlaying);
}

}  // namespace
