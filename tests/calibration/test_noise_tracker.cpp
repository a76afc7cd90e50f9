// The Auralization tab's head tracking: the MIDI tracker's driver against the
// in-memory tracker (its own device thread as the MIDI input thread, the
// driver's poll on the message loop), the hand-over of angles to the engine
// and the head-tracker module, repaints, the serial tracker's read-outs and
// the tab's destruction while the tracker streams.
#include "noise_tab_fixture.h"

#include "midi_juce.h"
#include "spatial/headtracker.h"
#include "zor_sim_midi.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

using zorsim::MidiBytes;
using zorsim::MidiTracker;

const MidiBytes kRequest = {0xF0, 0x00, 0x21, 0x42, 0x01, 0x00, 0x01, 0xF7};

// How long a test waits for the tracker's thread and the message loop.
constexpr int waitMs = 3000;

// Opens the head-tracker module with its orientation set from outside, as
// playback with "Rotation" does.
void openExternalTracker()
{
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    config.external = 1;
    ASSERT_EQ(headtracker_open(&config, &params), 0);
}

class NoiseTrackerTest : public noise_test::NoiseTabTest
{
protected:
    void SetUp() override
    {
        previousPorts = Midi::setPortProvider(&device);
        previousTimers = Midi::setTimerService(&timers);
        device.setStreamForms(true, false, false);
        NoiseTabTest::SetUp();
    }
    void TearDown() override
    {
        NoiseTabTest::TearDown();
        Midi::setTimerService(previousTimers);
        Midi::setPortProvider(previousPorts);
    }

    // The tracker plugged in and connected as the Testing page's start does.
    void plugInAndConnect()
    {
        device.setPresence(MidiTracker::Presence::Tracker);
        ASSERT_TRUE(zortest::pumpUntil([&] { return tab->getTrackerState() == 1; }, waitMs));
        ASSERT_TRUE(engine->connectHeadTracker());
        ASSERT_TRUE(device.waitReceived(3, 2000));
    }

    MidiTracker device;
    Midi::JuceTimerService timers;
    Midi::MidiPortProvider* previousPorts = nullptr;
    Midi::TimerService* previousTimers = nullptr;
};

TEST_F(NoiseTrackerTest, PollConnectAndRequestFollowTheDriver)
{
    // Without a tracker the engine cannot connect, and the toggle sends nothing.
    EXPECT_FALSE(engine->connectHeadTracker());
    EXPECT_FALSE(tab->isTrackerPresent());
    noise().mode = 1;
    tab->updateFromParameters();
    click(*tab->trackingToggle);
    EXPECT_EQ(project().noise.tracking, 1);
    zortest::pumpMessages(20);
    EXPECT_EQ(device.receivedCount(), 0u);

    // Plugged in: present after a poll; connected: configuration, setting, request.
    plugInAndConnect();
    EXPECT_EQ(tab->getTrackerState(), 3);
    EXPECT_TRUE(engine->isHeadTrackerConnected());
    EXPECT_EQ(device.received().back(), kRequest);

    // "Head Tracking" asks the open tracker for its state once more.
    device.clearReceived();
    click(*tab->trackingToggle);
    ASSERT_TRUE(device.waitReceived(1, 2000));
    EXPECT_EQ(device.received(), std::vector<MidiBytes> {kRequest});

    // The Testing page's stop closes it; the next poll finds it present again.
    engine->disconnectHeadTracker();
    EXPECT_EQ(tab->getTrackerState(), 0);
    EXPECT_FALSE(engine->isHeadTrackerConnected());
    ASSERT_TRUE(zortest::pumpUntil([&] { return tab->isTrackerPresent(); }, waitMs));
    device.clearReceived();
    click(*tab->trackingToggle);
    zortest::pumpMessages(20);
    EXPECT_EQ(device.receivedCount(), 0u);

    // The tab's own operations do the same.
    EXPECT_TRUE(tab->connectTracker());
    EXPECT_EQ(tab->getTrackerState(), 3);
    tab->disconnectTracker();
    EXPECT_EQ(tab->getTrackerState(), 0);
}

TEST_F(NoiseTrackerTest, AnglesReachTheEngineAndTheHeadTrackerModule)
{
    ASSERT_NO_FATAL_FAILURE(openExternalTracker());
    ASSERT_NO_FATAL_FAILURE(plugInAndConnect());
    device.setOrientation(0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(zortest::pumpUntil([&] { return engine->headYaw.load() != 0.0f; }, waitMs));
    EXPECT_FLOAT_EQ(engine->headYaw.load(), -28.64789f);
    EXPECT_EQ(engine->headPitch.load(), 0.0f);
    EXPECT_EQ(engine->headRoll.load(), 0.0f);

    // The module takes the same orientation at the audio thread's next block,
    // and turns the renderer's directions by it.
    headtracker_update();
    head_orientation o;
    headtracker_get_angles(o);
    EXPECT_NEAR(std::fabs(o[0]), 28.64789f, 1e-3f);
    EXPECT_NEAR(o[1], 0.0f, 1e-3f);
    // ... exactly what the engine's orientation handed in directly gives.
    headtracker_set_orientation(0.0f, 0.0f, 0.0f);
    headtracker_update();
    headtracker_set_orientation(engine->headYaw.load(), engine->headPitch.load(), engine->headRoll.load());
    headtracker_update();
    head_orientation direct;
    headtracker_get_angles(direct);
    EXPECT_EQ(direct[0], o[0]);
    const float az = 0.0f, el = 0.0f;
    float azOut = 0.0f, elOut = 0.0f;
    headtracker_rotate_directions(&az, &el, 1, &azOut, &elOut);
    EXPECT_NEAR(std::fabs(azOut), 28.64789f, 1e-2f);

    // Pitch and roll keep their signs.
    device.setOrientation(0.0f, 0.25f, -0.125f);
    ASSERT_TRUE(zortest::pumpUntil([&] { return engine->headRoll.load() != 0.0f; }, waitMs));
    EXPECT_FLOAT_EQ(engine->headPitch.load(), 0.25f * 57.29578f);
    EXPECT_FLOAT_EQ(engine->headRoll.load(), -0.125f * 57.29578f);
    headtracker_close();
}

// Counts the tab's paints.
class CountingTab : public NoiseComponent
{
public:
    using NoiseComponent::NoiseComponent;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        NoiseComponent::paint(g);
    }
    std::atomic<int> paints {0};
};

TEST_F(NoiseTrackerTest, TrackerMessagesRepaintAtMostEvery20Milliseconds)
{
    tab.reset();
    auto counting = std::make_unique<CountingTab>(*engine);
    counting->addToDesktop(0);
    counting->setVisible(true);
    ASSERT_TRUE(zortest::pumpUntil([&] { return counting->paints.load() > 0; }, waitMs));

    // A quaternion only asks for a repaint.
    device.setStreamForms(false, true, false);
    device.setStreamRate(0.0);
    device.setPresence(MidiTracker::Presence::Tracker);
    ASSERT_TRUE(counting->connectTracker());
    ASSERT_TRUE(device.inject(MidiTracker::quaternionMessage(0.8f, 0.6f, 0.0f, 0.0f)));
    EXPECT_TRUE(counting->isRepaintPending());
    EXPECT_EQ(engine->headYaw.load(), 0.0f);
    ASSERT_TRUE(zortest::pumpUntil([&] { return !counting->isRepaintPending(); }, waitMs));

    // 100 angle messages a second for 2 s.
    zortest::pumpMessages(100);
    counting->paints = 0;
    device.setStreamForms(true, false, false);
    device.setOrientation(0.1f, 0.0f, 0.0f);
    const size_t streamed = device.streamedCount();
    device.setStreamRate(100.0);
    zortest::pumpMessages(2000);
    device.setStreamRate(0.0);
    EXPECT_GE(device.streamedCount() - streamed, 150u);
    EXPECT_LE(counting->paints.load(), 100);
    EXPECT_GE(counting->paints.load(), 1);   // the messages did repaint (a loaded machine paints fewer)
    counting->disconnectTracker();
    counting->removeFromDesktop();
}

TEST_F(NoiseTrackerTest, MessagesCompleteWhileTheMessageThreadIsBlocked)
{
    device.setStreamRate(0.0);
    ASSERT_NO_FATAL_FAILURE(plugInAndConnect());
    // This thread is the message thread and runs no loop meanwhile.
    const auto t0 = std::chrono::steady_clock::now();
    int delivered = 0;
    for (int i = 0; i < 10000; ++i)
        delivered += device.inject(MidiTracker::anglesMessage(0.001f * float(i % 100), 0.0f, 0.0f)) ? 1 : 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(delivered, 10000);
    EXPECT_LT(seconds, 5.0);
    EXPECT_FLOAT_EQ(engine->headYaw.load(), -MidiTracker::quantise(0.099f) * 57.29578f);
    EXPECT_TRUE(tab->isRepaintPending());
    ASSERT_TRUE(zortest::pumpUntil([&] { return !tab->isRepaintPending(); }, waitMs));
}

TEST_F(NoiseTrackerTest, DestroyingTheTabWhileTheTrackerStreamsIsClean)
{
    device.setPresence(MidiTracker::Presence::Tracker);
    device.setStreamForms(true, true, true);
    device.setStreamRate(100.0);
    for (int i = 0; i < 50; ++i) {
        auto other = std::make_unique<NoiseComponent>(*engine);
        ASSERT_TRUE(other->connectTracker());
        const size_t before = device.streamedCount();
        ASSERT_TRUE(zortest::pumpUntil([&] { return device.streamedCount() > before + 1; }, waitMs));
        other.reset();
        EXPECT_EQ(engine->noiseComponent, nullptr);
        EXPECT_EQ(device.startedInputs(), 0);
    }
}

TEST_F(NoiseTrackerTest, ReadoutsTruncateTheSerialTrackersAngles)
{
    ASSERT_NO_FATAL_FAILURE(openExternalTracker());
    // A handed-in yaw comes back turned round: this is the module reporting
    // yaw 1.9 and pitch -2.7 degrees.
    headtracker_set_orientation(-1.9f, -2.7f, 0.0f);
    headtracker_update();
    tab->timerCallback(NoiseComponent::meterTimer);
    EXPECT_EQ(tab->trackerText[0]->getText(), "1");
    EXPECT_EQ(tab->trackerText[1]->getText(), "-2");
    EXPECT_EQ(tab->trackerText[2]->getText(), "0");
    EXPECT_EQ(tab->trackerText[3]->getText(), "0");
    headtracker_close();
}

}  // namespace
