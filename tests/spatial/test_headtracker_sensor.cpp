// The serial head tracker against the simulated sensor on a pseudo-terminal.
// The tracker's waits move the sensor's clock, so the open's seconds pass at
// once; one test keeps real speed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "com_port.h"
#include "com_port_internal.h"
#include "hang_guard.h"
#include "headtracker.h"
#include "sensor_reader.h"
#include "zor_sim_serial.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorsim::SensorCommand;
using zorsim::SerialSensor;

// The unlock command the sensor must receive before each rate command.
const SensorCommand kUnlock = {0xFF, 0xAA, 0x69, 0x88, 0xB5};

// Rate command with the code in byte 3. The tests expect code 0x08 for 50 Hz and 0x06 for 10 Hz.
SensorCommand rateCommand(uint8_t code) { return {0xFF, 0xAA, 0x03, code, 0x00}; }

// Atomic because sensor_sleep reads it. While it is null, the sleep only records the wait.
std::atomic<SerialSensor *> g_sensor{nullptr};
// Counts waits of exactly one second, which the silent-sensor test uses to count reads.
std::atomic<int> g_second_waits{0};
std::vector<int> g_waits; // every wait, in order (the control thread's only)

// The tracker's sleep: the sensor's clock moves on, and the port's reader
// takes what the sensor wrote meanwhile.
void sensor_sleep(int ms)
{
    // Recorded first, so the sequence holds every sleep the tracker asked for, even without a
    // sensor.
    g_waits.push_back(ms);
    if (ms == 1000)
        ++g_second_waits;
    SerialSensor *s = g_sensor.load();
    if (s) {
        // Instead of sleeping, the simulated clock moves on by the wait. The bytes the sensor
        // writes in that time must all reach the port's reader before the tracker goes on.
        s->advance(ms / 1000.0);
        EXPECT_TRUE(readerTookAll(*s)) << "after a wait of " << ms << " ms";
    }
}

class SensorTracker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset for each test, because the counters and the sleep hook outlive single tests.
        g_second_waits = 0;
        g_waits.clear();
    }
    void TearDown() override
    {
        // The tracker closes while the hook and sensor are still set; both are cleared after it.
        // The port variable is unset so that no later test inherits it.
        headtracker_close();
        headtracker_set_sleep(nullptr);
        g_sensor = nullptr;
        unsetenv("ZOR_COM_PORT_PATH");
    }
    // A sensor sending 'R' packets only, reachable as port 6 of the pattern.
    void make_sensor(SerialSensor::Options options = {})
    {
        // types is forced to "R" whatever the caller passed.
        options.types = "R";
        sensor = std::make_unique<SerialSensor>(options);
        ASSERT_TRUE(sensor->ok()) << sensor->error();
        sensor->exportPattern();
        g_sensor = sensor.get();
        // The hook is installed only once the sensor exists and has exported its pattern.
        headtracker_set_sleep(sensor_sleep);
    }
    int open(int block = 480, int rate = 50)
    {
        headtracker_get_defaults(&config, &params);
        config.block = block;
        // Without a sensor the port falls back to 6.
        config.port = sensor ? sensor->port() : 6;
        params.rate = rate;
        return headtracker_open(&config, &params);
    }
    // One audio block: the sensor's clock moves by the block's time, the port's
    // reader takes the bytes, the tracker updates.
    void block()
    {
        // Moves the sensor's clock by one block; for example, 960 samples is 20 ms. Every byte
        // written must reach the reader before the tracker parses.
        sensor->advance(double(config.block) / config.sample_rate);
        ASSERT_TRUE(readerTookAll(*sensor));
        headtracker_update();
    }

    std::unique_ptr<SerialSensor> sensor;
    headtracker_config config;
    headtracker_params params;
};

struct Angles {
    float yaw, pitch, roll, rate;
};

Angles now()
{
    head_orientation o;
    headtracker_get_angles(o);
    return {o[0], o[1], o[2], o[3]};
}

TEST_F(SensorTracker, OpenUnlocksAndSetsTheRate)
{
    make_sensor();
    // Both streams are captured: open prints the rate on stdout and the connection progress on
    // stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(open(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "tracker rate = 50\n");
    EXPECT_NE(err.find("\nconnecting to device on port 6 ...\n\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nsuccessfully connected to bluetooth device on port 6 ...\n\n"), std::string::npos);
    EXPECT_NE(err.find("\ntesting connection for device on port 6 ...\n\n"), std::string::npos);
    EXPECT_NE(err.find(" bytes from device ...\n\n"), std::string::npos);
    // 200 ms after the port opens, a second before the first read (which finds
    // the sensor's bytes), then 10 ms after each command and around its DTR.
    EXPECT_EQ(g_waits, (std::vector<int>{200, 1000, 10, 10, 10, 10, 10, 10}));
    ASSERT_NE(headtracker_current(), nullptr);
    EXPECT_EQ(headtracker_current()->rate_sent, 50);
    // Commands arrive asynchronously, so the test waits up to 2000 ms for the first two.
    ASSERT_TRUE(sensor->waitCommands(2, 2000));
    EXPECT_EQ(sensor->commandBytes(), (std::vector<SensorCommand>{kUnlock, rateCommand(0x08)}));
    EXPECT_EQ(sensor->outputRate(), 50);

    // An unsupported rate: 10 Hz is sent and the caller's record says so.
    params.rate = 30;
    testing::internal::CaptureStdout();
    headtracker_set_params(headtracker_current(), &params);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tracker rate = 10\n");
    // set_params writes the rate it actually sent back into the caller's params.
    EXPECT_EQ(params.rate, 10);
    ASSERT_TRUE(sensor->waitCommands(4, 2000));
    const auto commands = sensor->commandBytes();
    EXPECT_EQ(commands[2], kUnlock);
    EXPECT_EQ(commands[3], rateCommand(0x06));
    EXPECT_EQ(sensor->outputRate(), 10);

    // The same rate again sends nothing.
    headtracker_set_params(headtracker_current(), &params);
    // A real 20 ms pause gives any stray command time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sensor->commandBytes().size(), 4u);
}

TEST_F(SensorTracker, SilentSensorGetsFourReadsThenTheOpenFails)
{
    SerialSensor::Options options;
    options.silent = true;
    make_sensor(options);
    testing::internal::CaptureStderr();
    // The silent sensor never answers, so the open fails after its four reads.
    EXPECT_EQ(open(), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_second_waits, 4) << "one wait before the first read, one before each of the other three";
    EXPECT_NE(err.find("read 0 bytes from device ...\n\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nunable to connect to device on port 6 ...\n\n"), std::string::npos);
    EXPECT_EQ(headtracker_current(), nullptr);
    // The port was closed again: it can be opened anew.
    EXPECT_EQ(OpenCOMDevice(6), 0);
    // Closes port 6 again for the next test.
    CloseCOMDevices();
}

TEST_F(SensorTracker, PortNumbersOutsideOneToSixtyFourFailTheOpen)
{
    make_sensor();
    // 0, -1 and 65 fall on both sides of 1 to 64. Each is refused, with the limit error on stdout
    // and the OpenCOMDevice error on stderr.
    for (int port : {0, -1, 65}) {
        SCOPED_TRACE(port);
        headtracker_get_defaults(&config, &params);
        config.port = port;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(headtracker_open(&config, &params), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nerror: exceed the max com port num\n");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("\nOpenCOMDevice returned error, unable to connect to device on port " +
                           std::to_string(port) + " ...\n\n"),
                  std::string::npos);
        EXPECT_EQ(headtracker_current(), nullptr);
    }
}

TEST_F(SensorTracker, TurningSensorTurnsTheHeadAndCountsItsPackets)
{
    make_sensor();
    sensor->setRate(0, 0, zorsim::rateCounts(60.0)); // 60 deg/s to the left
    // 60 deg/s held over 100 blocks of 20 ms, two seconds, should give about 120 degrees of yaw.
    ASSERT_EQ(open(960), 0);                         // 20 ms blocks, 50 per second
    // Two seconds: the packet rate of the second (the first also counts the
    // packets sent while the open set the rate).
    for (int i = 0; i < 100; ++i)
        block();
    const Angles a = now();
    EXPECT_NEAR(a.yaw, 120.0f, 3.0f);
    EXPECT_NEAR(a.pitch, 0.0f, 1e-3);
    // After two seconds the reported rate reflects only the second one, about 50 packets at the
    // set 50 Hz.
    EXPECT_NEAR(a.rate, 50.0f, 3.0f);

    // At rest ...
    sensor->setRate(0, 0, 0);
    block();
    block();
    block();
    const float rest = now().yaw;
    // ... split packets, garbage and a bad checksum: still every packet counted.
    sensor->setSplitPackets(true, 4);
    sensor->sendGarbage(37);
    sensor->sendBadChecksum();
    for (int i = 0; i < 50; ++i)
        block();
    const Angles b = now();
    EXPECT_NEAR(b.rate, 50.0f, 3.0f);
    // Exact equality holds because zero-rate packets add nothing and the damaged bytes must not
    // produce a false rate.
    EXPECT_EQ(b.yaw, rest) << "at rest the head stays";
}

TEST_F(SensorTracker, StreamStopsAndTheHeadComesToRestWithinOneHundredMilliseconds)
{
    make_sensor();
    const double degrees_per_second = 100.0;
    sensor->setRate(0, 0, zorsim::rateCounts(degrees_per_second));
    ASSERT_EQ(open(480), 0); // 10 ms blocks
    for (int i = 0; i < 20; ++i)
        block();
    sensor->setSilent(true);
    // An extra update, run without advancing the clock, fixes the reference yaw once the sensor is
    // silent.
    headtracker_update();
    const float at_stop = now().yaw;
    for (int i = 0; i < 30; ++i)
        block();
    const float after = now().yaw;
    // At 100 deg/s, holding the last rate for at most 100 ms allows 10 degrees, plus a 0.05
    // tolerance.
    EXPECT_LE(after - at_stop, degrees_per_second * 0.100 + 0.05) << "the last rate held at most 100 ms";
    for (int i = 0; i < 10; ++i)
        block();
    // Ten more silent blocks change nothing, and the reported packet rate falls to 0.
    EXPECT_EQ(now().yaw, after);
    EXPECT_EQ(now().rate, 0.0f);
}

TEST_F(SensorTracker, BurstBeyondTheRingKeepsItsFirstBytes)
{
    make_sensor();
    ASSERT_EQ(open(), 0);
    // Silenced so that no new packets mix with the burst.
    sensor->setSilent(true);
    uint8_t buffer[COM_RING_SIZE];
    // The buffer must hold COM_RING_SIZE bytes; this read discards whatever the open left behind.
    ReadCOMData(6, buffer); // empty the ring
    testing::internal::CaptureStdout();
    const zorsim::SerialBytes sent = sensor->sendBurst(3000);
    ASSERT_EQ(sent.size(), 3000u);
    // The reader takes all 3000 bytes while nothing drains the ring. The overflow prints "Error!",
    // and the ring keeps the start of the burst, at most 1999 bytes.
    const bool took = readerTookAll(*sensor); // while the consumer pauses
    const int n = ReadCOMData(6, buffer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!");
    ASSERT_TRUE(took);
    ASSERT_GT(n, 0);
    EXPECT_LE(n, 1999);
    EXPECT_EQ(zorsim::SerialBytes(buffer, buffer + n), zorsim::SerialBytes(sent.begin(), sent.begin() + n));
}

TEST_F(SensorTracker, SensorGoneFailsCommandsAndCloseIsPrompt)
{
    make_sensor();
    ASSERT_EQ(open(), 0);
    sensor->closePort();
    // With the sensor's port closed, a command returns 255, and headtracker_set_rate passes the
    // same code on.
    EXPECT_EQ(SendCOMCommand(6, kUnlock.data()), 255);
    int32_t rate = 20;
    EXPECT_EQ(headtracker_set_rate(headtracker_current(), &rate), 255);
    for (int i = 0; i < 5; ++i)
        headtracker_update();
    testing::internal::CaptureStderr();
    g_waits.clear();
    // The close must finish within 10 s and make no sleeps. Only its closing line reaches stderr.
    returnsWithin(10, "headtracker_close", [] { headtracker_close(); });
    EXPECT_EQ(g_waits, std::vector<int>{}) << "the reader is woken, not waited for";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nclose serial connection ...\n\n");
}

TEST_F(SensorTracker, TrackingOffDropsWaitingBytes)
{
    make_sensor();
    sensor->setRate(0, 0, zorsim::rateCounts(90.0));
    ASSERT_EQ(open(960), 0);
    // Tracking is turned off after the open, while the sensor turns at 90 deg/s.
    params.on = 0;
    headtracker_set_params(headtracker_current(), &params);
    for (int i = 0; i < 10; ++i)
        block();
    EXPECT_EQ(now().yaw, 0.0f);
    params.on = 1;
    // Turned back on with the sensor at rest, so only bytes that arrived while tracking was off
    // could move the head.
    headtracker_set_params(headtracker_current(), &params);
    sensor->setRate(0, 0, 0);
    for (int i = 0; i < 10; ++i)
        block();
    EXPECT_NEAR(now().yaw, 0.0f, 2.0f) << "the turn made while off is not replayed";
}

TEST(SensorTrackerRealSpeed, OpenTakesItsSecondsAtRealSpeed)
{
    SerialSensor::Options options;
    // speed 1.0 runs the sensor in real time, and the null hook restores the tracker's real sleep,
    // so the 200 ms and 1 s waits really pass.
    options.speed = 1.0;
    options.types = "R";
    SerialSensor sensor(options);
    ASSERT_TRUE(sensor.ok()) << sensor.error();
    sensor.exportPattern();
    headtracker_set_sleep(nullptr);
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    config.port = sensor.port();
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto start = Clock::now();
    int result = -1;
    // returnsWithin bounds the open at 60 s.
    returnsWithin(60, "headtracker_open", [&] { result = headtracker_open(&config, &params); });
    const auto took = Clock::now() - start;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_GE(took, std::chrono::milliseconds(1200)) << "200 ms after the port opens, 1 s before the first read";
    headtracker_close();
    // Cleared here because this test has no fixture TearDown.
    unsetenv("ZOR_COM_PORT_PATH");
}

} // namespace
