// Serial port layer against a bare pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "com_port.h"
#include "com_port_internal.h"
#include "hang_guard.h"
#include "raw_pty.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The layer's waits, recorded instead of slept (the control thread's only).
std::vector<int> g_waits;
// Each requested wait is pushed onto g_waits instead of being slept, so tests can check the delays
// and run without them.
void record_wait(int ms) { g_waits.push_back(ms); }

class ComPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_waits.clear();
        headtracker_set_sleep(record_wait);
    }
    void TearDown() override
    {
        // Ports are closed before the real sleep is restored, so waits during the close are still
        // recorded.
        CloseCOMDevices();
        headtracker_set_sleep(nullptr);
    }
    // Waits until the port's reader has taken count bytes; false after 10 s
    // (a hang guard).
    static bool taken(int port, unsigned long long count)
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (COMTakenBytes(port) < count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The count is checked again after the loop, so a timeout returns false.
        return COMTakenBytes(port) >= count;
    }
    // Reads the ring until `want` bytes came or 10 s passed (a hang guard).
    static Bytes drain(int port, size_t want)
    {
        Bytes got;
        // The buffer is sized to the ring, enough for any single ReadCOMData, which returns at
        // most COM_RING_SIZE − 1 bytes.
        uint8_t buffer[COM_RING_SIZE];
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (got.size() < want && Clock::now() < end) {
            const int n = ReadCOMData(port, buffer);
            got.insert(got.end(), buffer, buffer + n);
            // The loop sleeps only when a read brought nothing, so a busy ring drains without
            // pauses.
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
};

TEST_F(ComPort, PortNumbersOutsideOneToSixtyFourAreRefusedWithTheMessage)
{
    for (int port : {0, -1, 65, 1000}) {
        SCOPED_TRACE(port);
        testing::internal::CaptureStdout();
        // Each refused port number returns 255 and prints the message on stdout.
        EXPECT_EQ(OpenCOMDevice(port), 255);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nerror: exceed the max com port num\n");
    }
    uint8_t buffer[COM_RING_SIZE];
    EXPECT_EQ(ReadCOMData(65, buffer), 0);
    const uint8_t command[5] = {0xFF, 0xAA, 0x69, 0x88, 0xB5};
    // Sending to port 0 is refused with the same 255.
    EXPECT_EQ(SendCOMCommand(0, command), 255);
}

TEST_F(ComPort, PathPatternNeedsExactlyOnePercentD)
{
    // Patterns with no %d, two of them, or a wrong conversion are all refused.
    for (const char *pattern : {"/dev/null", "/tmp/tty%d%d", "/tmp/tty%s", "/tmp/%d/tty%d"}) {
        SCOPED_TRACE(pattern);
        setenv("ZOR_COM_PORT_PATH", pattern, 1);
        EXPECT_EQ(OpenCOMDevice(6), 255);
    }
    setenv("ZOR_COM_PORT_PATH", "/tmp/zor-no-such-dir/tty%d", 1);
    EXPECT_EQ(OpenCOMDevice(6), 255);
    setenv("ZOR_COM_PORT_PATH", "/dev/null%d", 1);
    EXPECT_EQ(OpenCOMDevice(6), 255) << "not a terminal";
    // The variable is removed so later tests see no path override.
    unsetenv("ZOR_COM_PORT_PATH");
}

TEST_F(ComPort, ReceivesInOrderAndSendsWholeCommands)
{
    RawPty pty(7);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OpenCOMDevice(7), 0);
    EXPECT_EQ(g_waits, std::vector<int>{200}) << "the open waits 200 ms";
    EXPECT_EQ(OpenCOMDevice(7), 255) << "already open";
    pty.close_slave();

    Bytes sent(700);
    // The values i·7 + 1 (mod 256) make any lost or reordered byte show in the comparison.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(pty.write_all(sent));
    EXPECT_EQ(drain(7, sent.size()), sent);

    const uint8_t command[5] = {0xFF, 0xAA, 0x03, 0x08, 0x00};
    g_waits.clear();
    EXPECT_EQ(SendCOMCommand(7, command), 0);
    EXPECT_EQ(pty.read_some(5), Bytes(command, command + 5));
    EXPECT_EQ(g_waits, (std::vector<int>{10, 10})) << "10 ms before and after DTR is raised again";
    EXPECT_EQ(SendCOMCommand(8, command), 255) << "port not open";
}

TEST_F(ComPort, FullRingDropsWholeReadsAndNeverOverwritesUnreadBytes)
{
    RawPty pty(9);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OpenCOMDevice(9), 0);
    pty.close_slave();
    Bytes sent(3000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i % 251);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(pty.write_all(sent));
    // All 3000 bytes are taken by the reader before any ReadCOMData, so the ring has to overflow.
    const bool took = taken(9, sent.size()); // while the consumer pauses
    uint8_t buffer[COM_RING_SIZE];
    const int n = ReadCOMData(9, buffer);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(took);
    ASSERT_GT(n, 0);
    // At most COM_RING_SIZE − 1 bytes come back, with one slot of the ring left free.
    EXPECT_LE(n, COM_RING_SIZE - 1);
    EXPECT_EQ(Bytes(buffer, buffer + n), Bytes(sent.begin(), sent.begin() + n))
        << "the ring holds the first bytes sent, none overwritten";
    // The overflow prints a single "Error!" however many reads it drops.
    EXPECT_EQ(out, "Error!") << "once per overflow episode";

    // After the consumer has caught up, new bytes arrive whole again.
    const Bytes more = {1, 2, 3, 4, 5};
    ASSERT_TRUE(pty.write_all(more));
    EXPECT_EQ(drain(9, 5), more);
}

TEST_F(ComPort, RingWrapsAcrossItsEnd)
{
    RawPty pty(10);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OpenCOMDevice(10), 0);
    pty.close_slave();
    Bytes all;
    for (int round = 0; round < 5; ++round) {
        // Five chunks of 900 bytes, each drained before the next is written, move the ring
        // positions on by 4500 bytes in all.
        Bytes chunk(900);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = uint8_t(round * 31 + i);
        ASSERT_TRUE(pty.write_all(chunk));
        EXPECT_EQ(drain(10, chunk.size()), chunk) << "round " << round;
    }
}

TEST_F(ComPort, HungUpPeerFailsCommandsAndCloseIsPrompt)
{
    RawPty pty(11);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(OpenCOMDevice(11), 0);
    pty.close_slave();
    pty.close_master();
    const uint8_t command[5] = {0xFF, 0xAA, 0x69, 0x88, 0xB5};
    // A command to the hung-up peer fails with 255.
    EXPECT_EQ(SendCOMCommand(11, command), 255);
    // The reader, backing off from the hung-up port, is woken: no time-out.
    g_waits.clear();
    // The close must return within the limit and record no waits.
    returnsWithin(10, "CloseCOMDevices", [] { CloseCOMDevices(); });
    EXPECT_EQ(g_waits, std::vector<int>{});
    uint8_t buffer[COM_RING_SIZE];
    // After the close, reads on the port return nothing.
    EXPECT_EQ(ReadCOMData(11, buffer), 0);
}

TEST_F(ComPort, OpenWaitsTwoHundredMillisecondsAtRealSpeed)
{
    // The real sleep is restored, so the 200 ms open wait actually elapses.
    headtracker_set_sleep(nullptr);
    RawPty pty(12);
    ASSERT_TRUE(pty.ok());
    const auto start = Clock::now();
    // The 60 only keeps a hung open from stalling the run.
    returnsWithin(60, "OpenCOMDevice", [] { ASSERT_EQ(OpenCOMDevice(12), 0); });
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
}

} // namespace
