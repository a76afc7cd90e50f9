// The MIDI head tracker's driver against the simulated USB-MIDI tracker, with
// the message loop's timers on a test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "manual_timers.h"
#include "midi_tracker.h"
#include "zor_sim_midi.h"

namespace {

using zorsim::MidiBytes;
using zorsim::MidiTracker;
using Presence = MidiTracker::Presence;

// The four messages below are compared byte for byte with what the simulated device received; the
// connect test shows this one is the first the driver sends on reaching state 3.
const MidiBytes kConnected = {0xF0, 0x00, 0x21, 0x42, 0x02, 0x03, 0x04, 0x11, 0xF7};
const MidiBytes kConfiguration = {0xF0, 0x00, 0x21, 0x42, 0x00, 0x00, 0x08, 0x01, 0x01, 0x03, 0x40, 0xF7};
const MidiBytes kSetting4 = {0xF0, 0x00, 0x21, 0x42, 0x00, 0x04, 0x02, 0xF7};
const MidiBytes kRequest = {0xF0, 0x00, 0x21, 0x42, 0x01, 0x00, 0x01, 0xF7};

// Records every callback; checks at each state change what the device had
// received by then.
struct Recorder : Midi::TrackerDriver::Listener {
    // Keeps a reference to the device so each state change can snapshot what the device had
    // received at that moment; the fixture declares the device before the recorder, so it exists
    // when this binds.
    explicit Recorder(MidiTracker &device) : device(device) {}
    // The driver may call these on its input thread while the test thread reads the vectors, so
    // every callback and reader takes m.
    void orientationAngles(float y, float p, float r) override
    {
        std::lock_guard<std::mutex> l(m);
        angles.push_back({y, p, r});
    }
    void orientationQuaternion(float w, float x, float y, float z) override
    {
        std::lock_guard<std::mutex> l(m);
        quaternions.push_back({w, x, y, z});
    }
    void orientationMatrix(const float *matrix) override
    {
        std::lock_guard<std::mutex> l(m);
        // Copies the nine floats out of the caller's buffer, so the record stays valid after the
        // call returns.
        matrices.emplace_back(matrix, matrix + 9);
    }
    void trackerModeChanged(int mode) override
    {
        std::lock_guard<std::mutex> l(m);
        modes.push_back(mode);
    }
    void trackerSettingsChanged(const Tracker &) override
    {
        std::lock_guard<std::mutex> l(m);
        ++settings;
    }
    void trackerStateChanged(int state) override
    {
        std::lock_guard<std::mutex> l(m);
        states.push_back(state);
        // One snapshot per entry in states, at the same index; this is how the connect test proves
        // kConnected went out before listeners heard of state 3.
        receivedAtState.push_back(device.received());
    }
    // Locks so the count can be read while the tracker is still streaming.
    size_t angleCount()
    {
        std::lock_guard<std::mutex> l(m);
        return angles.size();
    }

    MidiTracker &device;
    // Public so tests can hold it across several reads and see the vectors in one consistent
    // state.
    std::mutex m;
    std::vector<std::vector<float>> angles, quaternions, matrices;
    std::vector<int> modes, states;
    int settings = 0;
    std::vector<std::vector<MidiBytes>> receivedAtState;
};

class MidiTrackerDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulated device must be the provider before the driver is built; the old provider
        // is kept and put back in TearDown.
        previous = Midi::setPortProvider(&device);
        driver = std::make_unique<Midi::TrackerDriver>();
        driver->addListener(&recorder);
    }
    void TearDown() override
    {
        // The driver goes first, while the simulated device is still the provider, so its ports
        // are closed on that device before the provider is restored.
        driver.reset();
        Midi::setPortProvider(previous);
    }
    // Waits until the tracker has streamed count messages, each handed to
    // the driver; false after 10 s (a hang guard: streaming at 50 Hz is
    // slower on a loaded machine).
    bool waitStreamed(size_t count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 1 ms of real time, not the test clock, because streaming runs on its own
        // thread.
        while (device.streamedCount() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Rechecks the count rather than the clock, so a message that lands right at the deadline
        // still counts.
        return device.streamedCount() >= count;
    }
    // The program's connect sequence.
    bool connectSequence()
    {
        // On a failed connect none of the three commands is sent.
        if (!driver->connect())
            return false;
        // The order matters: the connect test expects the device to receive the state message,
        // then configuration, setting 4 and the request, in that order.
        driver->sendConfiguration();
        driver->sendSetting4();
        driver->sendRequest();
        return true;
    }

    ManualTimers timers; // before the driver, which takes its timer from it
    // Declared before recorder, whose initialiser binds a reference to it.
    MidiTracker device;
    Recorder recorder{device};
    // Whatever provider was installed before SetUp, restored in TearDown.
    Midi::MidiPortProvider *previous = nullptr;
    std::unique_ptr<Midi::TrackerDriver> driver;
};

TEST_F(MidiTrackerDriver, PollFollowsTheDeviceAppearingAndVanishing)
{
    EXPECT_EQ(driver->getState(), 0);
    device.setPresence(Presence::Tracker);
    EXPECT_TRUE(driver->isPortPresent());
    // The poll runs every 600 ms on the test clock: at 599 nothing has happened yet, and the next
    // millisecond moves the state to 1 (present, not connected).
    timers.advance(599);
    EXPECT_EQ(driver->getState(), 0) << "not before the poll";
    timers.advance(1);
    EXPECT_EQ(driver->getState(), 1);
    device.setPresence(Presence::Absent);
    // One more poll period finds the ports gone and drops back to 0.
    timers.advance(600);
    EXPECT_EQ(driver->getState(), 0);
    EXPECT_EQ(recorder.states, (std::vector<int>{1, 0}));
    // Presence is found by listing ports only, so neither the poll nor the state changes open or
    // send anything.
    EXPECT_EQ(device.receivedCount(), 0u) << "polling opens nothing";
    EXPECT_EQ(device.inputsOpened() + device.outputsOpened(), 0);
}

TEST_F(MidiTrackerDriver, PortsNeedBothHalvesUnderOneName)
{
    device.setPresence(Presence::Tracker);
    device.setListed(true, false);
    EXPECT_FALSE(driver->isPortPresent());
    EXPECT_FALSE(driver->connect());
    device.setListed(false, true);
    EXPECT_FALSE(driver->isPortPresent());
    EXPECT_FALSE(driver->connect());
    EXPECT_EQ(device.inputsOpened(), 0) << "no input is looked for without the output";
    device.setListed(true, true);
    // Both halves are listed, but one of them fails to open, so connect must undo the half it
    // already opened.
    device.setOpenFails(true, false);
    EXPECT_FALSE(driver->connect());
    EXPECT_EQ(driver->getState(), 0);
    EXPECT_EQ(device.openOutputs(), 0) << "the output opened first is closed again";
    device.setOpenFails(false, false);
    // With unrelated ports listed on both sides as well, connect still finds the tracker and
    // reaches state 3.
    device.setOtherDevices({"Keyboard", "Head Tracker 2"}, {"Synth", "Head Tracker 2"});
    EXPECT_TRUE(driver->connect());
    EXPECT_EQ(driver->getState(), 3);
}

TEST_F(MidiTrackerDriver, ConnectSendsTheStateMessageBeforeTellingListenersThenTheCommands)
{
    device.setPresence(Presence::Tracker);
    // Silent, so no streamed orientation mixes with the commands in the received list.
    device.setSilent(true);
    ASSERT_TRUE(connectSequence());
    EXPECT_EQ(driver->getState(), 3);
    ASSERT_EQ(recorder.states, std::vector<int>{3});
    EXPECT_EQ(recorder.receivedAtState[0], std::vector<MidiBytes>{kConnected});
    EXPECT_EQ(device.received(), (std::vector<MidiBytes>{kConnected, kConfiguration, kSetting4, kRequest}));
    EXPECT_EQ(device.startedInputs(), 1);

    // Connecting again closes the ports first: listeners see 0, then 3.
    device.clearReceived();
    // A second connect on a live link: the received list holds only the state message, because
    // connect alone sends no commands.
    ASSERT_TRUE(driver->connect());
    EXPECT_EQ(recorder.states, (std::vector<int>{3, 0, 3}));
    EXPECT_EQ(device.received(), std::vector<MidiBytes>{kConnected});
    // Exactly one port of each kind is open afterwards, so the earlier pair was closed rather than
    // leaked.
    EXPECT_EQ(device.openInputs(), 1);
    EXPECT_EQ(device.openOutputs(), 1);

    driver->disconnect();
    EXPECT_EQ(driver->getState(), 0);
    EXPECT_EQ(device.openInputs() + device.openOutputs(), 0);
    device.clearReceived();
    // After disconnect the state is 0 and no output is open, so these calls must send nothing.
    driver->sendSetting4();
    driver->sendRequest();
    EXPECT_EQ(device.receivedCount(), 0u) << "nothing is sent without an output";
}

TEST_F(MidiTrackerDriver, BootloaderPortsOpenInStateTwoAndStillTakeSettingAndRequest)
{
    device.setPresence(Presence::Bootloader);
    // connectSequence calls sendConfiguration in state 2, which reconnects: the listeners see 2,
    // 0, 2 here, and the poll below adds the last 0.
    ASSERT_TRUE(connectSequence());
    EXPECT_EQ(driver->getState(), 2);
    // No state message and no configuration in state 2.
    EXPECT_EQ(device.received(), (std::vector<MidiBytes>{kSetting4, kRequest}));
    // Silence in state 2 disconnects nothing; a vanished device makes it 0
    // at the next poll, without closing the ports.
    timers.advance(3000);
    // 3000 ms is five watchdog periods, yet state 2 holds, so the silence watchdog acts only in
    // state 3.
    EXPECT_EQ(driver->getState(), 2);
    device.setPresence(Presence::Absent);
    const int inputsBefore = device.inputsOpened();
    timers.advance(600);
    EXPECT_EQ(driver->getState(), 0);
    // The poll that lowers the state opens no new input.
    EXPECT_EQ(device.inputsOpened(), inputsBefore);
    // sendConfiguration outside state 3 connects again (closing first).
    EXPECT_EQ(recorder.states, (std::vector<int>{2, 0, 2, 0}));
}

TEST_F(MidiTrackerDriver, SilenceInStateThreeDisconnectsAfterSixHundredMilliseconds)
{
    device.setPresence(Presence::Tracker);
    device.setSilent(true);
    // Connecting 250 ms into the poll cycle puts the watchdog out of step with the poll, so the
    // 599/1 split below can only pass if it counts from the connection.
    timers.advance(250);
    ASSERT_TRUE(driver->connect());
    timers.advance(599);
    EXPECT_EQ(driver->getState(), 3) << "the watchdog counts from the connection";
    timers.advance(1);
    EXPECT_EQ(driver->getState(), 0);
    EXPECT_EQ(device.openInputs(), 0);
    EXPECT_EQ(recorder.states, (std::vector<int>{3, 0}));
    // 600 ms covers at least one poll period whatever its phase, and that poll sees the ports
    // listed but not open.
    timers.advance(600);
    EXPECT_EQ(driver->getState(), 1) << "the poll finds the ports present again";
}

TEST_F(MidiTrackerDriver, SysExIsParsedAndForwardedOnTheInputThread)
{
    device.setPresence(Presence::Tracker);
    device.setSilent(true);
    // The checks below run right after inject returns, with no waiting, and so rely on each
    // message having reached the driver by then.
    ASSERT_TRUE(driver->connect());
    // 0x40 0x00 decodes to -4 and 0x00 0x00 to 0 (see the parse tests), so exactly one angle
    // triple {-4, 0, 0} is expected.
    ASSERT_TRUE(device.inject({0xF0, 0x00, 0x21, 0x42, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7}));
    // Setting 3 with 0x13 gives mode 1 with bit 4 set and bit 3 clear, as the parse tests show; it
    // is the only mode change expected.
    ASSERT_TRUE(device.inject({0xF0, 0x00, 0x21, 0x42, 0x42, 0x03, 0x13, 0xF7}));
    ASSERT_TRUE(device.inject({0xF0, 0x00, 0x21, 0x42, 0x42, 0x05, 0x06, 0xF7})); // not forwarded
    // This and the next message are the wrong lengths for a setting report, which the parse tests
    // show being refused.
    ASSERT_TRUE(device.inject({0xF0, 0x00, 0x21, 0x42, 0x42, 0x03, 0xF7}));       // length 5
    ASSERT_TRUE(device.inject({0xF0, 0x00, 0x21, 0x42, 0x42, 0x03, 0x13, 0x04, 0xF7}));
    ASSERT_TRUE(device.inject({0x90, 0x40, 0x7F})); // not SysEx
    // Malformed SysEx: dropped, never read past their end.
    for (const MidiBytes &bad : std::vector<MidiBytes>{{0xF0}, {0xF0, 0xF7}, {0xF0, 0x7E, 0xF7},
                                                       {0xF0, 0x00, 0x21, 0x42, 0x40, 0x00, 0x40}})
        ASSERT_TRUE(device.inject(bad));
    std::lock_guard<std::mutex> l(recorder.m);
    EXPECT_EQ(recorder.angles, (std::vector<std::vector<float>>{{-4.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(recorder.modes, std::vector<int>{1});
    const Tracker &t = driver->getTracker();
    EXPECT_TRUE(t.setting3Bit4);
    EXPECT_TRUE(t.setting3Bit3Clear);
    EXPECT_EQ(t.mode, 1);
    // None of the messages, good or malformed, changed the connection state.
    EXPECT_EQ(recorder.states, std::vector<int>{3});
}

TEST_F(MidiTrackerDriver, StreamedOrientationArrivesInAllThreeForms)
{
    device.setPresence(Presence::Tracker);
    device.setOrientation(0.5f, -0.25f, 0.125f);
    ASSERT_TRUE(connectSequence());
    // Waits in real time for six streamed messages, so at least the last of each form has arrived
    // before the checks.
    ASSERT_TRUE(waitStreamed(6)); // two periods of all three forms
    EXPECT_EQ(driver->getState(), 3);
    std::lock_guard<std::mutex> l(recorder.m);
    ASSERT_FALSE(recorder.angles.empty());
    // Compared exactly: 0.5, -0.25 and 0.125 are 1024, -512 and 256 units of 2^-11, so the 14-bit
    // wire format carries them without loss.
    EXPECT_EQ(recorder.angles.back(), (std::vector<float>{0.5f, -0.25f, 0.125f}));
    ASSERT_FALSE(recorder.quaternions.empty());
    const auto q = MidiTracker::quaternionOf(0.5f, -0.25f, 0.125f);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(recorder.quaternions.back()[i], MidiTracker::quantise(q[i]));
    ASSERT_FALSE(recorder.matrices.empty());
    const auto m = MidiTracker::matrixOf(0.5f, -0.25f, 0.125f);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(recorder.matrices.back()[i], MidiTracker::quantise(m[i]));
}

TEST_F(MidiTrackerDriver, StreamingKeepsTheLinkAndSilenceEndsItSixHundredMillisecondsAfterTheLastMessage)
{
    device.setPresence(Presence::Tracker);
    ASSERT_TRUE(connectSequence());
    // The clock moves on 500 ms each time the tracker has streamed more: three
    // seconds with a message in every 600 ms, however long they take to come.
    for (int step = 0; step < 6; ++step) {
        ASSERT_TRUE(waitStreamed(device.streamedCount() + 1)) << step;
        timers.advance(500);
        ASSERT_EQ(driver->getState(), 3) << step;
    }
    EXPECT_GE(recorder.angleCount(), 6u);
    // Silent; the last message is injected, so that none of the stream is
    // still on its way.
    device.setSilent(true);
    // The injected message resets the watchdog at a known clock time, so 599 ms later the link is
    // still up and one more millisecond ends it.
    ASSERT_TRUE(device.inject(MidiTracker::anglesMessage(0.0f, 0.0f, 0.0f)));
    timers.advance(599);
    EXPECT_EQ(driver->getState(), 3);
    timers.advance(1);
    EXPECT_EQ(driver->getState(), 0);
    EXPECT_EQ(recorder.states, (std::vector<int>{3, 0}));
}

TEST_F(MidiTrackerDriver, DestroyedWhileStreamingTellsNoListener)
{
    device.setPresence(Presence::Tracker);
    ASSERT_TRUE(connectSequence());
    timers.run_for(100);
    driver.reset();
    // Destruction closes the ports without reporting state 0 to listeners.
    EXPECT_EQ(recorder.states, std::vector<int>{3});
    EXPECT_EQ(device.openInputs() + device.openOutputs(), 0);
    const size_t angles = recorder.angleCount();
    // At 50 Hz, 60 ms would bring about three messages, so an unchanged count shows nothing is
    // forwarded after destruction.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(recorder.angleCount(), angles);
}

TEST(MidiTrackerNoProvider, NothingIsFoundAndNothingBreaks)
{
    // With no provider at all, every call must fail or do nothing, and timerCallback must leave
    // the state at 0.
    Midi::MidiPortProvider *previous = Midi::setPortProvider(nullptr);
    {
        Midi::TrackerDriver driver;
        EXPECT_FALSE(driver.isPortPresent());
        EXPECT_FALSE(driver.connect());
        driver.sendConfiguration();
        driver.sendRequest();
        driver.timerCallback(0);
        EXPECT_EQ(driver.getState(), 0);
    }
    Midi::setPortProvider(previous);
}

} // namespace
