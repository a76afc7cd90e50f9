// The simulated serial sensor, read and commanded through its pty link as a
// program would, and checked with a packet decoder of its own.
#include "zor_sim_serial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using zorsim::SerialBytes;
using zorsim::SerialSensor;

// A decoded packet: its type letter and the 8 data bytes between the header and the checksum.
struct Packet {
    char type;
    uint8_t data[8];
    // Reads little-endian words. Casting through uint16_t keeps the bit pattern, so 0xFE 0xFF
    // gives -2.
    int16_t word(int i) const { return int16_t(uint16_t(data[2 * i] | (data[2 * i + 1] << 8))); }
};

// Splits a stream that must hold whole, valid packets only.
std::vector<Packet> decodeStrict(const SerialBytes& b)
{
    std::vector<Packet> out;
    // Each packet is 11 bytes: 0x55, the type, 8 data bytes and a checksum. A stray tail is
    // flagged, but the whole packets before it are still decoded.
    EXPECT_EQ(b.size() % 11, 0u);
    for (size_t i = 0; i + 11 <= b.size(); i += 11) {
        EXPECT_EQ(b[i], 0x55) << "at " << i;
        unsigned sum = 0;
        for (size_t k = 0; k < 10; ++k)
            sum += b[i + k];
        // The checksum is the low byte of the sum of the first ten bytes.
        EXPECT_EQ(b[i + 10], uint8_t(sum)) << "checksum at " << i;
        // Types run from P to X, nine letters.
        EXPECT_TRUE(b[i + 1] >= 'P' && b[i + 1] <= 'X');
        Packet p;
        p.type = char(b[i + 1]);
        for (int k = 0; k < 8; ++k)
            p.data[k] = b[i + 2 + size_t(k)];
        out.push_back(p);
    }
    return out;
}

// The program's end of the line: the link opened raw, as a serial port.
class Port {
public:
    explicit Port(const std::string& path)
    {
        // O_NONBLOCK keeps read() from blocking, because the waiting is done with poll. O_NOCTTY
        // stops the pty from becoming the controlling terminal.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios t{};
            tcgetattr(fd, &t);
            // Raw mode turns off echo and byte translation, which would otherwise alter or reflect
            // binary packets.
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
    }
    ~Port()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Reads until at least n bytes came or timeout_ms passed without them.
    SerialBytes read(size_t n, int timeout_ms = 2000)
    {
        SerialBytes got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // Each read takes up to 4096 bytes, so the result may hold more than n.
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            // The 5 ms poll keeps the deadline checked often. A timeout or poll error just loops.
            if (::poll(&p, 1, 5) <= 0)
                continue;
            uint8_t buf[4096];
            ssize_t r = ::read(fd, buf, sizeof buf);
            // A read error or end of file, as after a hang-up, ends the wait with what was
            // gathered.
            if (r <= 0)
                break;
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
    // Whatever arrives within ms.
    SerialBytes drain(int ms = 30) { return read(SIZE_MAX, ms); }
    // On a short write the ASSERT returns only from this function, marking the test failed.
    void write(const SerialBytes& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size())); }
    int fd = -1;
};

// Speed 0 leaves the sensor's clock to advance() alone, as the fixture tests show; a positive
// speed runs it on its own.
SerialSensor::Options options(int port, const std::string& name, double speed, const std::string& types)
{
    SerialSensor::Options o;
    o.port = port;
    o.name = name;
    o.speed = speed;
    o.types = types;
    return o;
}

const SerialBytes kUnlock{0xFF, 0xAA, 0x69, 0x88, 0xB5};
// The code in the fourth byte selects the rate, as tabled in the rate test below.
SerialBytes rateCommand(uint8_t code) { return {0xFF, 0xAA, 0x03, code, 0x00}; }

class SimSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fails early, with the sensor's own message, when the pty or its link could not be made.
        ASSERT_TRUE(sensor.ok()) << sensor.error();
        port = std::make_unique<Port>(sensor.path());
        ASSERT_GE(port->fd, 0) << sensor.path();
    }
    SerialSensor sensor;
    std::unique_ptr<Port> port;
};

TEST_F(SimSerial, LinkForThePortNumberPointsAtThePty)
{
    std::string pattern, link, dir;
    {
        SerialSensor s(options(17, "tracker%d", 0, "PQRSTUVWX"));
        ASSERT_TRUE(s.ok()) << s.error();
        pattern = s.pattern();
        link = s.path();
        // The pattern is a temporary folder followed by "/tracker%d", which is 10 characters.
        ASSERT_EQ(pattern.substr(pattern.size() - 10), "/tracker%d");
        // The link is the pattern with its trailing "%d" replaced by the port number 17.
        EXPECT_EQ(link, pattern.substr(0, pattern.size() - 2) + "17");
        char target[PATH_MAX] = {0};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        // The link must point at the pty's slave side.
        EXPECT_EQ(std::string(target), s.slavePath());
        s.exportPattern();
        // exportPattern publishes the pattern, so code that opens ports by number finds the
        // simulated one.
        EXPECT_EQ(std::string(std::getenv("ZOR_COM_PORT_PATH")), pattern);
        dir = pattern.substr(0, pattern.rfind('/'));
    }
    struct stat st;
    // Leaving the block destroyed the sensor, which removes both the link and its folder.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link removed";
    EXPECT_NE(::stat(dir.c_str(), &st), 0) << "its folder removed";
    ::unsetenv("ZOR_COM_PORT_PATH");

    // Names without exactly one %d, with a slash, or with another conversion are refused with a
    // message.
    for (const char* bad : {"tracker", "tracker%d%d", "a/b%d", "t%s%d"}) {
        SerialSensor s(options(6, bad, 0, "R"));
        EXPECT_FALSE(s.ok()) << bad;
        EXPECT_FALSE(s.error().empty());
    }
}

TEST_F(SimSerial, StreamsOneGroupOfEveryTypePerPeriodAtFiftyHertz)
{
    EXPECT_EQ(sensor.outputRate(), 50);
    sensor.setRate(100, -2, 1638);
    // With speed 0 nothing is sent until the clock is advanced.
    EXPECT_TRUE(port->drain().empty()) << "the clock stands still";
    sensor.advance(1.0);
    // 1.0 s at 50 Hz gives 50 groups of nine types at 11 bytes each, 4950 bytes in all.
    auto packets = decodeStrict(port->read(50 * 9 * 11));
    ASSERT_EQ(packets.size(), 450u);
    for (size_t i = 0; i < packets.size(); ++i) {
        // Within each group the types come in order, P through X.
        ASSERT_EQ(packets[i].type, char('P' + i % 9));
        if (packets[i].type == 'R') {
            // The three values given to setRate appear as words 0 to 2 of each R packet.
            EXPECT_EQ(packets[i].word(0), 100);
            EXPECT_EQ(packets[i].word(1), -2);
            EXPECT_EQ(packets[i].word(2), 1638);
        }
    }
    EXPECT_EQ(sensor.groupsSent(), 50u);
    EXPECT_EQ(sensor.packetsSent('R'), 50u);
    EXPECT_EQ(sensor.bytesSent(), 4950u);

    sensor.setPacketTypes("R");
    sensor.advance(0.1);
    // 0.1 s at 50 Hz gives 5 groups, each now a single R packet.
    packets = decodeStrict(port->read(5 * 11));
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].type, 'R');
    EXPECT_TRUE(port->drain().empty());
}

TEST_F(SimSerial, RateCommandTakesEffectOnlyRightAfterTheUnlock)
{
    struct Case {
        uint8_t code;
        int hz;
    };
    // Code 0x0A is missing from this table; it is used below as an unknown code.
    const Case codes[] = {{0x03, 1}, {0x04, 2}, {0x05, 5}, {0x06, 10}, {0x07, 20}, {0x08, 50}, {0x09, 100}, {0x0B, 200}};
    size_t n = 0;
    for (const auto& c : codes) {
        port->write(kUnlock);
        port->write(rateCommand(c.code));
        // Each round logs two commands: the unlock and the rate command.
        n += 2;
        ASSERT_TRUE(sensor.waitCommands(n, 2000));
        EXPECT_EQ(sensor.outputRate(), c.hz) << int(c.code);
    }
    // Without the unlock just before it, or with an unknown code: no change.
    port->write(rateCommand(0x06));
    port->write(kUnlock);
    port->write({0xFF, 0xAA, 0x04, 0x01, 0x00});
    port->write(rateCommand(0x06));
    port->write(kUnlock);
    port->write(rateCommand(0x0A));
    ASSERT_TRUE(sensor.waitCommands(n + 6, 2000));
    EXPECT_EQ(sensor.outputRate(), 200);

    auto cmds = sensor.commands();
    ASSERT_EQ(cmds.size(), n + 6);
    EXPECT_EQ(cmds[0].bytes, (zorsim::SensorCommand{0xFF, 0xAA, 0x69, 0x88, 0xB5}));
    // The unlock is logged as not applied; only the rate command after it is.
    EXPECT_FALSE(cmds[0].applied);
    EXPECT_TRUE(cmds[1].applied);
    for (size_t i = n; i < cmds.size(); ++i)
        EXPECT_FALSE(cmds[i].applied) << i;

    // The new rate paces the groups.
    port->drain();
    sensor.setPacketTypes("R");
    sensor.advance(0.5);
    // 0.5 s at 200 Hz with one R packet per group gives 100 packets.
    EXPECT_EQ(decodeStrict(port->read(100 * 11)).size(), 100u);
}

TEST_F(SimSerial, FindsCommandsAcrossSplitWritesAndNoise)
{
    // 0x00, 0xFF and 0x13 come before the first command and are counted as stray. The 0xFF is not
    // taken as a start because 0x13 follows it.
    port->write({0x00, 0xFF, 0x13, 0xFF, 0xAA, 0x69});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Both commands are split across writes, with pauses so each part arrives on its own.
    port->write({0x88, 0xB5, 0xFF, 0xAA, 0x03});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    port->write({0x07, 0x00});
    ASSERT_TRUE(sensor.waitCommands(2, 2000));
    EXPECT_EQ(sensor.commandBytes(),
              (std::vector<zorsim::SensorCommand>{{0xFF, 0xAA, 0x69, 0x88, 0xB5}, {0xFF, 0xAA, 0x03, 0x07, 0x00}}));
    EXPECT_EQ(sensor.strayBytes(), 3u);
    // Code 0x07 sets 20 Hz.
    EXPECT_EQ(sensor.outputRate(), 20);
}

TEST_F(SimSerial, ScriptedRateStepsThenHoldsOrLoops)
{
    sensor.setPacketTypes("R");
    // Each step holds its three rates for its duration. After the last step ends, its values hold.
    sensor.setRateScript({{0.11, 0, 0, 1000}, {0.11, 0, 0, -1000}});
    sensor.advance(0.3); // groups at 0.02 .. 0.30
    auto p = decodeStrict(port->read(15 * 11));
    ASSERT_EQ(p.size(), 15u);
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i].word(2), i < 5 ? 1000 : -1000) << i;

    sensor.setRateScript({{0.031, 7, 0, 0}, {0.05, 8, 0, 0}}, true); // from 0.30, 0.081 s a round
    sensor.advance(0.2);
    p = decodeStrict(port->read(10 * 11));
    ASSERT_EQ(p.size(), 10u);
    // A group at 0.40 is 0.10 s into the loop, which is 0.019 s into its second round, so it takes
    // the 0.031 s step's 7.
    const int16_t want[] = {7, 8, 8, 8, 7, 8, 8, 8, 7, 8};
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i].word(0), want[i]) << i;

    // rateCounts gives 16 counts per unit and clamps to the int16 range.
    EXPECT_EQ(zorsim::rateCounts(1.0), 16);
    EXPECT_EQ(zorsim::rateCounts(-2000.0), -32768);
    EXPECT_EQ(zorsim::rateCounts(5000.0), 32767);
}

TEST_F(SimSerial, SilentSendsNothingButStillFollowsCommands)
{
    sensor.setSilent(true);
    sensor.advance(1.0);
    port->write(kUnlock);
    port->write(rateCommand(0x09));
    ASSERT_TRUE(sensor.waitCommands(2, 2000));
    sensor.advance(1.0);
    EXPECT_TRUE(port->drain(50).empty());
    // Commands are still parsed while silent: code 0x09 sets 100 Hz.
    EXPECT_EQ(sensor.outputRate(), 100);

    sensor.setSilent(false);
    sensor.setPacketTypes("R");
    sensor.advance(0.1);
    // 0.1 s at 100 Hz gives 10 packets.
    EXPECT_EQ(decodeStrict(port->read(10 * 11)).size(), 10u);
}

TEST_F(SimSerial, FaultsComeOutByteForByte)
{
    sensor.setRate(0, 0, 300);
    // The returned bytes are exactly those written; none equals 0x55, the packet start.
    auto garbage = sensor.sendGarbage(500, 7);
    ASSERT_EQ(garbage.size(), 500u);
    for (uint8_t b : garbage)
        ASSERT_NE(b, 0x55);
    EXPECT_EQ(port->read(500), garbage);

    auto bad = sensor.sendBadChecksum();
    ASSERT_EQ(bad.size(), 11u);
    EXPECT_EQ(bad[0], 0x55);
    EXPECT_EQ(bad[1], 'R');
    unsigned sum = 0;
    for (size_t k = 0; k < 10; ++k)
        sum += bad[k];
    // The checksum is off by one from the correct sum.
    EXPECT_EQ(bad[10], uint8_t(sum + 1));
    EXPECT_EQ(port->read(11), bad);

    // A burst larger than any 2000-byte buffer arrives whole to a reader that waits.
    auto burst = sensor.sendBurst(3000);
    ASSERT_EQ(burst.size(), 3000u);
    auto got = port->read(3000);
    EXPECT_EQ(got, burst);
    // 2992 is 272 packets of 11 bytes; the other 8 bytes are a partial packet, left out so the
    // check needs whole packets.
    got.resize(2992); // 272 whole packets
    decodeStrict(got);
    // Nothing is dropped while a reader keeps up.
    EXPECT_EQ(sensor.bytesDropped(), 0u);
}

TEST_F(SimSerial, SplitModeHoldsTheEndOfEachGroupUntilTheNextTick)
{
    sensor.setPacketTypes("QR");
    // With 4 set, the group's last packet sends only its first 4 bytes now. That makes 11 bytes of
    // Q plus 4 bytes of R, 15 in all.
    sensor.setSplitPackets(true, 4);
    sensor.advance(0.02);
    auto first = port->read(15);
    auto more = port->drain(); // and nothing more
    first.insert(first.end(), more.begin(), more.end());
    ASSERT_EQ(first.size(), 15u) << "Q whole, 4 bytes of R";
    // A zero-length advance still counts as a tick and sends the held 7 bytes, with no new group.
    sensor.advance(0.0);
    auto rest = port->read(7);
    ASSERT_EQ(rest.size(), 7u);
    first.insert(first.end(), rest.begin(), rest.end());
    auto p = decodeStrict(first);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].type, 'R');

    sensor.setSplitPackets(false);
    sensor.advance(0.02);
    EXPECT_EQ(decodeStrict(port->read(22)).size(), 2u);
}

TEST_F(SimSerial, ClosedSensorHangsUpTheLine)
{
    sensor.advance(0.02);
    port->read(99);
    sensor.closePort();
    EXPECT_FALSE(sensor.isOpen());
    // After closePort, the program's side sees a hang-up: writes fail with EIO.
    EXPECT_EQ(::write(port->fd, kUnlock.data(), kUnlock.size()), -1);
    EXPECT_EQ(errno, EIO);
    uint8_t b;
    EXPECT_LE(::read(port->fd, &b, 1), 0);
    sensor.advance(1.0); // nothing to write to any more
    EXPECT_EQ(sensor.writeRaw(kUnlock), 0u);
    // Only writeRaw's 5 bytes count as dropped; the groups due during the second advance do not
    // add to it.
    EXPECT_EQ(sensor.bytesDropped(), 5u);
}

TEST(SimSerialLink, SendsGroupsOnlyWhileTheSlaveIsOpen)
{
    SerialSensor s(options(6, "tracker%d", 0, "R"));
    ASSERT_TRUE(s.ok()) << s.error();
    s.advance(1.0);
    {
        Port port(s.path());
        EXPECT_TRUE(port.drain().empty()) << "nothing piled up before the open";
        s.advance(0.04);
        EXPECT_EQ(decodeStrict(port.read(22)).size(), 2u);
    }
    s.advance(1.0);
    Port again(s.path());
    EXPECT_TRUE(again.drain().empty()) << "nor while it was closed";
    s.advance(0.02);
    EXPECT_EQ(decodeStrict(again.read(11)).size(), 1u);
    // Only groups sent while a slave was open count: 2 and then 1.
    EXPECT_EQ(s.groupsSent(), 3u);
}

TEST(SimSerialClock, FreeRunningFollowsItsSpeed)
{
    // With speed 1.0 the sensor's clock follows the wall clock.
    SerialSensor s(options(6, "tracker%d", 1.0, "R"));
    ASSERT_TRUE(s.ok()) << s.error();
    Port port(s.path());
    ASSERT_GE(port.fd, 0);
    port.drain(1);
    // The reads' limits only keep the test from hanging.
    const auto t0 = std::chrono::steady_clock::now();
    auto got = port.read(10 * 11, 60000);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(got.size(), 110u);
    // The 0.12 s bound sits well below the expected 0.2 s.
    EXPECT_GT(secs, 0.12) << "ten packets at 50 Hz take about 0.2 s";

    SerialSensor fast(options(6, "tracker%d", 20.0, "R"));
    ASSERT_TRUE(fast.ok());
    Port p2(fast.path());
    // At speed 20, 100 packets at 50 Hz are 2 s of sensor time but only about 0.1 s of wall time.
    got = p2.read(100 * 11, 60000); // 2 s of the sensor's clock
    EXPECT_GE(got.size(), 1100u);
    EXPECT_GT(fast.now(), 1.9);
}

} // namespace
