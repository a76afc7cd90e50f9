// The Auralization tab's head tracking: the MIDI tracker's driver against the
// in-memory tracker (its own device thread as the MIDI input thread, the
// driver's poll on the message loop), the hand-over of angles to the engine
// and the head-tracker module, repaints, the serial tracker's read-outs and
// the tab's destruction while the tracker streams.
#include "noise_tab_fixture.h"

#include "../spatial/manual_timers.h"
#include "../spatial/sensor_reader.h"
#include "midi_juce.h"
#include "spatial/headtracker.h"
#include "zor_sim_midi.h"
#include "zor_sim_serial.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using zorsim::MidiBytes;
using zorsim::MidiTracker;

const MidiBytes kRequest = {0xF0, 0x00, 0x21, 0x42, 0x01, 0x00, 0x01, 0xF7};

// How long a test waits for the tracker's thread and the message loop.
constexpr int waitMs = 3000;
// A limit that only keeps a test from hanging, for waits that take long on a
// loaded machine.
constexpr int hangGuardMs = 60000;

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
    // The same orientation injected: the stream's messages before it are
    // handed over, and its own has reached the engine and the module once the
    // injection returns (the engine takes the angles before the module does).
    device.setOrientation(0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(device.inject(MidiTracker::anglesMessage(0.5f, 0.0f, 0.0f)));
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
    ASSERT_TRUE(device.inject(MidiTracker::anglesMessage(0.0f, 0.25f, -0.125f)));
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
    // The driver's poll and watchdog on a clock that stands still: on a loaded
    // machine the gaps below (a repaint to wait for, the device thread not
    // scheduled) can pass the watchdog's 600 ms, which would end the stream.
    // The watchdog has tests of its own.
    tab.reset();
    ManualTimers stillTimers;
    auto counting = std::make_unique<CountingTab>(*engine);
    counting->addToDesktop(0);
    counting->setVisible(true);
    ASSERT_TRUE(zortest::pumpUntil([&] { return counting->paints.load() > 0; }, hangGuardMs));

    // A quaternion only asks for a repaint.
    device.setStreamForms(false, true, false);
    device.setStreamRate(0.0);
    device.setPresence(MidiTracker::Presence::Tracker);
    ASSERT_TRUE(counting->connectTracker());
    ASSERT_TRUE(device.inject(MidiTracker::quaternionMessage(0.8f, 0.6f, 0.0f, 0.0f)));
    EXPECT_TRUE(counting->isRepaintPending());
    EXPECT_EQ(engine->headYaw.load(), 0.0f);
    ASSERT_TRUE(zortest::pumpUntil([&] { return !counting->isRepaintPending(); }, hangGuardMs));

    // The tracker streams angles at 100 messages a second until 200 of them
    // arrived, however long a loaded machine takes for them; the paints are
    // then held against the time that really passed: at most one per 20 ms.
    zortest::pumpMessages(100);
    counting->paints = 0;
    device.setStreamForms(true, false, false);
    device.setOrientation(0.1f, 0.0f, 0.0f);
    const auto t0 = std::chrono::steady_clock::now();
    const size_t streamed = device.streamedCount();
    device.setStreamRate(100.0);
    ASSERT_TRUE(zortest::pumpUntil([&] { return device.streamedCount() - streamed >= 200; }, hangGuardMs));
    device.setStreamRate(0.0);
    ASSERT_TRUE(zortest::pumpUntil([&] { return !counting->isRepaintPending(); }, hangGuardMs));
    zortest::pumpMessages(50);   // the last repaint's paint
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LE(counting->paints.load(), elapsedMs / 20 + 1) << elapsedMs << " ms";
    EXPECT_GE(counting->paints.load(), 1);   // the messages did repaint
    EXPECT_FLOAT_EQ(engine->headYaw.load(), -MidiTracker::quantise(0.1f) * 57.29578f);
    EXPECT_EQ(counting->getTrackerState(), 3);
    counting->disconnectTracker();
    counting->removeFromDesktop();
}

TEST_F(NoiseTrackerTest, MessagesCompleteWhileTheMessageThreadIsBlocked)
{
    device.setStreamRate(0.0);
    ASSERT_NO_FATAL_FAILURE(plugInAndConnect());
    // This thread is the message thread and runs no loop meanwhile: every
    // message is delivered (each within the tracker's own 2 s time-out).
    int delivered = 0;
    for (int i = 0; i < 10000; ++i)
        delivered += device.inject(MidiTracker::anglesMessage(0.001f * float(i % 100), 0.0f, 0.0f)) ? 1 : 0;
    EXPECT_EQ(delivered, 10000);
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

// The simulated serial sensor for the module's waits: its clock moves on by
// the wait, and the port's reader takes what it wrote meanwhile.
std::atomic<zorsim::SerialSensor*> g_sensor {nullptr};
void sensorSleep(int ms)
{
    zorsim::SerialSensor* sensor = g_sensor.load();
    if (sensor == nullptr)
        return;
    sensor->advance(ms / 1000.0);
    EXPECT_TRUE(readerTookAll(*sensor)) << "after a wait of " << ms << " ms";
}

std::vector<juce::String> readouts(NoiseComponent& tab)
{
    tab.timerCallback(NoiseComponent::meterTimer);
    std::vector<juce::String> texts;
    for (int i = 0; i < 4; ++i)
        texts.push_back(tab.trackerText[i]->getText());
    return texts;
}

TEST_F(NoiseTrackerTest, ReadoutsShowOnlyAnOpenSerialTrackerTruncatedAndZeroOnceItCloses)
{
    const std::vector<juce::String> zeros {"0", "0", "0", "0"};

    // An orientation set from outside (the MIDI tracker, the rotation sliders)
    // is no serial tracker's: the read-outs stay 0.
    ASSERT_NO_FATAL_FAILURE(openExternalTracker());
    headtracker_set_orientation(-21.9f, -12.7f, 3.0f);
    headtracker_update();
    head_orientation outside;
    headtracker_get_angles(outside);
    ASSERT_GT(std::fabs(outside[0]), 20.0f);
    EXPECT_EQ(readouts(*tab), zeros);
    headtracker_close();
    EXPECT_EQ(headtracker_current(), nullptr);

    // The serial tracker as the engine opens it, on a sensor turning at 30 deg/s.
    zorsim::SerialSensor::Options options;
    options.types = "R";
    zorsim::SerialSensor sensor(options);
    ASSERT_TRUE(sensor.ok()) << sensor.error();
    sensor.exportPattern();
    g_sensor = &sensor;
    headtracker_set_sleep(sensorSleep);
    noise().tracking = 1;
    noise().rotation = 0;
    noise().tracker_com_port = sensor.port();
    project() = image();
    sensor.setRate(0, zorsim::rateCounts(7.0), zorsim::rateCounts(30.0));   // turning left, head down
    ui.expectTask("Setting up head-tracker...");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool opened = engine->openHeadTracker();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    const headtracker_state* tracker = headtracker_current();
    ASSERT_NE(tracker, nullptr);
    ASSERT_EQ(tracker->external, 0);
    for (int b = 0; b < 30; ++b) {   // the audio thread's blocks
        sensor.advance(static_cast<double>(tracker->block) / tracker->sample_rate);
        ASSERT_TRUE(readerTookAll(sensor));
        headtracker_update();
    }
    head_orientation turned;
    headtracker_get_angles(turned);
    ASSERT_GT(std::fabs(turned[0]), 5.0f);
    ASSERT_LT(turned[1], -1.0f);   // truncated toward zero, not down
    ASSERT_GT(turned[3], 0.0f);
    const std::vector<juce::String> shown = readouts(*tab);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(shown[static_cast<size_t>(i)], juce::String(static_cast<int>(std::trunc(turned[i])))) << i;
    EXPECT_NE(shown, zeros);

    // Closed: no tracker is current any more, and the read-outs go back to 0
    // (a later playback without a tracker turns nothing either).
    testing::internal::CaptureStderr();
    engine->closeHeadTracker();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(headtracker_current(), nullptr);
    EXPECT_EQ(readouts(*tab), zeros);
    head_orientation after;
    headtracker_get_angles(after);
    EXPECT_EQ(after[0], 0.0f);
    const float az = 30.0f, el = 0.0f;
    float azOut = 0.0f, elOut = 0.0f;
    headtracker_rotate_directions(&az, &el, 1, &azOut, &elOut);
    EXPECT_NEAR(azOut, 30.0f, 1e-4f);
    headtracker_set_sleep(nullptr);
    g_sensor = nullptr;
    unsetenv("ZOR_COM_PORT_PATH");
}

}  // namespace
