// Head tracker without a port: packet parsing, rate integration, centring,
// orientation from outside, rotation of directions and angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "headtracker.h"
#include "headtracker_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An 'R' packet with the rate counts x, y, z.
Bytes rate_packet(int16_t x, int16_t y, int16_t z)
{
    // Builds the sync byte, the type, three little-endian 16-bit counts and two zero bytes. The
    // checksum added below is the 8-bit wrapping sum of those ten bytes. With z = 0x0666 it is
    // 0x55+0x52+0x66+0x06 = 0x113, kept as 0x13, which matches the literal packet used in the
    // tests.
    Bytes p = {0x55, 'R',
               uint8_t(x & 0xFF), uint8_t(uint16_t(x) >> 8),
               uint8_t(y & 0xFF), uint8_t(uint16_t(y) >> 8),
               uint8_t(z & 0xFF), uint8_t(uint16_t(z) >> 8), 0, 0};
    uint8_t sum = 0;
    for (uint8_t b : p)
        sum = uint8_t(sum + b);
    p.push_back(sum);
    return p;
}

// Reads angle slot 0 as yaw. With invert on, the external tests show it is the negated yaw that
// was set.
float yaw_now()
{
    head_orientation o;
    headtracker_get_angles(o);
    return o[0];
}

// A current tracker fed with bytes in place of its serial port.
class SerialMaths : public ::testing::Test {
protected:
    // Opens with the given block and parameters. The two assignments to external must stay in this
    // order: the flag is set for the open, then cleared so that updates parse fed bytes.
    void open(int block, headtracker_params params)
    {
        headtracker_config config;
        headtracker_get_defaults(&config, nullptr);
        config.block = block;
        config.external = 1; // no port to connect ...
        ASSERT_EQ(headtracker_open(&config, &params), 0);
        headtracker_current()->external = 0; // ... but the update parses bytes
    }
    void open(int block = 480)
    {
        headtracker_params params;
        headtracker_get_defaults(nullptr, &params);
        open(block, params);
    }
    // Each feed is one audio block. The bytes are parsed and the rate is integrated over
    // config.block samples, so an empty feed still advances one block.
    void feed(const Bytes &bytes) { headtracker_update_with_bytes(bytes.data(), int(bytes.size())); }
    // Closing after each test leaves no current tracker for the next one. Tests that reopen inside
    // a loop close it themselves first.
    void TearDown() override { headtracker_close(); }
};

TEST(HeadtrackerParser, ValidPacketSplitGarbageAndBadChecksum)
{
    uint8_t sensors[HEADTRACKER_SENSORS][8] = {};
    // The parser keeps partial packets between calls, so it is reset to drop anything an earlier
    // test left behind.
    headtracker_parse_reset();
    const Bytes good = {0x55, 0x52, 0x00, 0x00, 0x00, 0x00, 0x66, 0x06, 0x00, 0x00, 0x13};
    // The return counts rate packets. The 'R' payload lands in record 'R' - 'P' = 2, so its bytes
    // 4 and 5 hold the z count 0x0666.
    EXPECT_EQ(headtracker_parse_packets(sensors, good.data(), 11), 1);
    EXPECT_EQ(sensors['R' - 'P'][4], 0x66);
    EXPECT_EQ(sensors['R' - 'P'][5], 0x06);

    // Split: the first 4 bytes wait, the rest completes the packet once.
    std::memset(sensors, 0, sizeof sensors);
    // Four bytes cannot complete the 11-byte packet, so nothing is counted and the record stays
    // zero.
    EXPECT_EQ(headtracker_parse_packets(sensors, good.data(), 4), 0);
    EXPECT_EQ(sensors['R' - 'P'][4], 0);
    EXPECT_EQ(headtracker_parse_packets(sensors, good.data() + 4, 7), 1);
    EXPECT_EQ(sensors['R' - 'P'][4], 0x66);
    // A null pointer with zero length is accepted and counts nothing.
    EXPECT_EQ(headtracker_parse_packets(sensors, nullptr, 0), 0);

    // Bytes before the sync byte are skipped; other types fill their own record.
    Bytes q = {0x01, 0x02, 0x55, 'S', 1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t sum = 0;
    for (size_t i = 2; i < q.size(); ++i)
        sum = uint8_t(sum + q[i]);
    q.push_back(sum);
    // The call returns 0 because only 'R' packets are counted, yet the 'S' payload still fills
    // record 3, ending with 8.
    EXPECT_EQ(headtracker_parse_packets(sensors, q.data(), int(q.size())), 0);
    EXPECT_EQ(sensors['S' - 'P'][7], 8);

    // Checksum 0x14 instead of 0x13: all 11 bytes go, the packet after them counts.
    Bytes bad = good;
    bad[10] = 0x14;
    const Bytes next = rate_packet(0, 0, 7);
    bad.insert(bad.end(), next.begin(), next.end());
    EXPECT_EQ(headtracker_parse_packets(sensors, bad.data(), int(bad.size())), 1);
    EXPECT_EQ(sensors['R' - 'P'][4], 7);
}

TEST(HeadtrackerParser, SyncByteInsideABadPacketIsNotAResyncPoint)
{
    uint8_t sensors[HEADTRACKER_SENSORS][8] = {};
    headtracker_parse_reset();
    // A bad packet whose data holds a valid-looking packet start at offset 3:
    // the 11 bytes are skipped whole, so that start is never parsed.
    Bytes inner = rate_packet(0, 0, 99);
    // bad is the sync byte, the type, a zero, then the first eight bytes of inner, so inner's sync
    // sits at offset 3. Its first ten bytes sum to 0xB1, but its 11th byte is inner's z high byte,
    // 0, so the checksum fails.
    Bytes bad = {0x55, 'R', 0x00};
    bad.insert(bad.end(), inner.begin(), inner.begin() + 8);
    ASSERT_EQ(bad.size(), 11u);
    Bytes stream = bad;
    // A resync at offset 3 would let these leftovers complete inner and count one packet with z =
    // 99. The test expects 0 and an untouched record.
    stream.insert(stream.end(), inner.begin() + 8, inner.end()); // 3 leftover bytes, no sync
    EXPECT_EQ(headtracker_parse_packets(sensors, stream.data(), int(stream.size())), 0);
    EXPECT_EQ(sensors['R' - 'P'][4], 0);
}

TEST(HeadtrackerParser, TypesOutsidePToXAndOverlongInputs)
{
    uint8_t sensors[HEADTRACKER_SENSORS][8] = {};
    headtracker_parse_reset();
    // 'Y' lies past the 'P' to 'X' records, so even a packet with a valid checksum counts nothing
    // and writes no record.
    Bytes p = {0x55, 'Y', 9, 9, 9, 9, 9, 9, 9, 9};
    uint8_t sum = 0;
    for (uint8_t b : p)
        sum = uint8_t(sum + b);
    p.push_back(sum);
    EXPECT_EQ(headtracker_parse_packets(sensors, p.data(), 11), 0);
    for (auto &record : sensors)
        for (uint8_t b : record)
            EXPECT_EQ(b, 0);

    // More than one read's worth in one call: every packet is still counted.
    Bytes many;
    // 400 packets make 4400 bytes passed in a single call.
    for (int i = 0; i < 400; ++i) {
        const Bytes r = rate_packet(0, 0, int16_t(i));
        many.insert(many.end(), r.begin(), r.end());
    }
    EXPECT_EQ(headtracker_parse_packets(sensors, many.data(), int(many.size())), 400);
}

TEST_F(SerialMaths, OnePacketOneBlockIsAFirstOrderStep)
{
    open(480);
    // This literal is rate_packet(0, 0, 1638). One 480-sample block at that rate moves yaw by
    // about 0.99973 degrees. The angles call and the quaternion conversion must agree, with no
    // pitch or roll.
    feed({0x55, 0x52, 0x00, 0x00, 0x00, 0x00, 0x66, 0x06, 0x00, 0x00, 0x13});
    EXPECT_NEAR(yaw_now(), 0.99973f, 2e-5);
    head_orientation o;
    headtracker_quaternion_to_angles(headtracker_current(), o);
    EXPECT_NEAR(o[0], 0.99973f, 2e-5);
    EXPECT_NEAR(o[1], 0.0f, 1e-6);
    EXPECT_NEAR(o[2], 0.0f, 1e-6);
}

TEST_F(SerialMaths, DeadZoneAndRateLimit)
{
    struct Case {
        int16_t counts;
        float yaw;
    } cases[] = {{16, 0.0f}, {-16, 0.0f}, {20000, 1.79985f}, {-20000, -1.79985f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.counts);
        // Each case opens a fresh tracker and closes it again, so yaw starts from zero.
        open(480);
        feed(rate_packet(0, 0, c.counts));
        EXPECT_NEAR(yaw_now(), c.yaw, 2e-5);
        headtracker_close();
    }
}

TEST_F(SerialMaths, RateHoldsBetweenPacketsThenDropsToRest)
{
    // A 2048-sample block lasts about 42.7 ms, so one packet moves yaw by about 4.2637 degrees.
    open(2048);
    const Bytes packet = {0x55, 0x52, 0x00, 0x00, 0x00, 0x00, 0x66, 0x06, 0x00, 0x00, 0x13};
    feed(packet);
    EXPECT_NEAR(yaw_now(), 4.2637f, 2e-4);
    // A second packet doubles the yaw, so the rate is integrated per block.
    feed(packet);
    EXPECT_NEAR(yaw_now(), 2 * 4.2637f, 4e-4);
    // Packets stop: the last rate holds for under 100 ms of audio (two
    // 42.7 ms blocks), then the head is at rest.
    feed({});
    feed({});
    // The two empty blocks still integrated the held rate, giving four steps in all. Every empty
    // block after that adds nothing.
    const float held = yaw_now();
    EXPECT_NEAR(held, 4 * 4.2637f, 8e-4);
    for (int i = 0; i < 5; ++i)
        feed({});
    EXPECT_FLOAT_EQ(yaw_now(), held);
}

TEST_F(SerialMaths, PacketRateCountedOverOneSecondOfBlocks)
{
    open(480); // 100 blocks per second
    for (int block = 0; block < 100; ++block) {
        Bytes two = rate_packet(0, 0, 0);
        const Bytes other = rate_packet(0, 0, 0);
        two.insert(two.end(), other.begin(), other.end());
        // Two packets per block over 100 blocks is one second, so the packet rate reported in
        // angle slot 3 is 200.
        feed(two);
    }
    head_orientation o;
    headtracker_get_angles(o);
    EXPECT_EQ(o[3], 200.0f);
}

TEST_F(SerialMaths, TrackingOffKeepsTheHeadAtTheCentre)
{
    headtracker_params params;
    headtracker_get_defaults(nullptr, &params);
    // With on = 0, yaw stays at 0 and the updates counter never advances.
    params.on = 0;
    open(480, params);
    feed(rate_packet(0, 0, 1638));
    EXPECT_EQ(yaw_now(), 0.0f);
    EXPECT_EQ(headtracker_current()->updates, 0);
}

TEST_F(SerialMaths, CentringFollowsTheHeadInsideTheWindow)
{
    headtracker_params params;
    headtracker_get_defaults(nullptr, &params);
    params.centring_speed = 100.0f; // 1 degree per 480-sample block
    params.window_low = 1.0f;
    params.window_high = 50.0f;
    open(480, params);
    // Turn to 30 degrees in 10 ms blocks at about 600 deg/s, then hold still.
    const Bytes turn = rate_packet(0, 0, 9830);
    float yaw = 0;
    for (int i = 0; i < 5; ++i)
        feed(turn);
    yaw = yaw_now();
    EXPECT_GT(yaw, 20.0f);
    // With the head still and yaw inside the 1 to 50 degree window, each block centres by 1
    // degree, so five blocks pull yaw back by about 5.
    for (int i = 0; i < 5; ++i)
        feed(rate_packet(0, 0, 0));
    const float later = yaw_now();
    EXPECT_NEAR(later, yaw - 5.0f, 0.2f);
    // At least five messages are expected to be printed after these blocks.
    EXPECT_GE(headtracker_print_messages(), 5);
}

TEST_F(SerialMaths, MaxAngleKeepsTheHeadNearTheCentre)
{
    headtracker_params params;
    headtracker_get_defaults(nullptr, &params);
    params.max_angle = 20.0f;
    open(480, params);
    // Thirty blocks at about 600 deg/s would go far past 20 degrees, but max_angle holds yaw at
    // 20.
    for (int i = 0; i < 30; ++i)
        feed(rate_packet(0, 0, 9830));
    EXPECT_NEAR(yaw_now(), 20.0f, 0.01f);
    headtracker_print_messages();
}

// Orientation set from outside, tracking and invert on, no centring.
class External : public ::testing::Test {
protected:
    // Defaults are kept except external, so the orientation comes only from
    // headtracker_set_orientation and applies at headtracker_update.
    void SetUp() override
    {
        headtracker_config config;
        headtracker_params params;
        headtracker_get_defaults(&config, &params);
        config.external = 1;
        ASSERT_EQ(headtracker_open(&config, &params), 0);
    }
    void TearDown() override { headtracker_close(); }
    // Rotates one direction, in degrees, through the current orientation.
    static void rotate(float az, float el, float &az_out, float &el_out)
    {
        headtracker_rotate_directions(&az, &el, 1, &az_out, &el_out);
    }
};

TEST_F(External, SourcesStayInTheRoomWhileTheHeadTurns)
{
    struct Case {
        // Each row is a set orientation, one source direction and the expected direction after
        // rotation. For example, yaw -30 with a source at azimuth 30 gives azimuth 0.
        float yaw, pitch, roll, az, el, az_out, el_out;
    } cases[] = {
        {-30, 0, 0, 30, 0, 0, 0},
        {0, 20, 0, 0, 0, 0, -20},
        {0, 0, 15, 90, 0, 90, -15},
        {30, 0, 0, 0, 0, 30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << "," << c.pitch << "," << c.roll);
        headtracker_set_orientation(c.yaw, c.pitch, c.roll);
        headtracker_update();
        float az, el;
        rotate(c.az, c.el, az, el);
        EXPECT_NEAR(az, c.az_out, 1e-4);
        EXPECT_NEAR(el, c.el_out, 1e-4);
    }
}

TEST_F(External, AnglesQuaternionAndRate)
{
    headtracker_set_orientation(30, 0, 0);
    headtracker_update();
    // For yaw 30 the quaternion is a half-angle rotation of 15 degrees about z: w = cos 15° =
    // 0.965926 and z = -sin 15° = -0.258819. z is negative, matching the negated yaw that
    // get_angles reports.
    const headtracker_quaternion q = headtracker_current()->absolute;
    EXPECT_NEAR(q.w, 0.965926, 1e-6);
    EXPECT_NEAR(q.x, 0.0, 1e-7);
    EXPECT_NEAR(q.y, 0.0, 1e-7);
    EXPECT_NEAR(q.z, -0.258819, 1e-6);

    headtracker_set_orientation(30, 10, 5);
    headtracker_update();
    head_orientation o;
    headtracker_get_angles(o);
    // Only yaw comes back negated; pitch and roll come back as set. The packet-rate slot is 0
    // because no packets arrive.
    EXPECT_NEAR(o[0], -30.0f, 1e-4);
    EXPECT_NEAR(o[1], 10.0f, 1e-4);
    EXPECT_NEAR(o[2], 5.0f, 1e-4);
    EXPECT_EQ(o[3], 0.0f);
}

TEST_F(External, StraightUpStaysFiniteAndNonFiniteAnglesAreIgnored)
{
    // Pitch 90 is the straight-up case. The angles and a rotated direction must stay finite, with
    // pitch within 0.05 degrees.
    headtracker_set_orientation(0, 90, 0);
    headtracker_update();
    head_orientation o;
    headtracker_get_angles(o);
    EXPECT_TRUE(std::isfinite(o[0]) && std::isfinite(o[1]) && std::isfinite(o[2]));
    EXPECT_NEAR(o[1], 90.0f, 0.05f);
    float az, el;
    rotate(45, 90, az, el);
    EXPECT_TRUE(std::isfinite(az) && std::isfinite(el));

    headtracker_set_orientation(-30, 0, 0);
    headtracker_update();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each non-finite value is ignored, so the yaw of -30 set above survives: yaw reads 30, and
    // azimuth 30 rotates to 0.
    headtracker_set_orientation(nan, 0, 0);
    headtracker_set_orientation(0, inf, 0);
    headtracker_set_orientation(0, 0, -inf);
    headtracker_update();
    headtracker_get_angles(o);
    EXPECT_NEAR(o[0], 30.0f, 1e-4);
    rotate(30, 0, az, el);
    EXPECT_NEAR(az, 0.0f, 1e-4);
}

TEST_F(External, FlipsMirrorTheDirections)
{
    headtracker_params params;
    headtracker_get_defaults(nullptr, &params);
    params.flip_azimuth = 1;
    params.flip_elevation = 1;
    // The flips are changed on the already open tracker through headtracker_set_params.
    headtracker_set_params(headtracker_current(), &params);
    headtracker_set_orientation(-30, 0, 0);
    headtracker_update();
    float az, el;
    rotate(30, 10, az, el);
    // Flipped in, turned by +30 (the inverse of yaw -30 seen mirrored), flipped out.
    EXPECT_NEAR(az, 60.0f, 1e-3);
    EXPECT_NEAR(el, 10.0f, 1e-3);
}

TEST_F(External, ResetRecentresAtTheNextUpdate)
{
    headtracker_set_orientation(40, 0, 0);
    headtracker_update();
    EXPECT_NEAR(yaw_now(), -40.0f, 1e-4);
    // The reset takes the orientation at the next update as the new centre, so 40 becomes 0. A
    // later set to 30 is -10 from that centre and reads back as +10 after inversion.
    headtracker_reset(headtracker_current());
    headtracker_update();
    EXPECT_NEAR(yaw_now(), 0.0f, 1e-4);
    headtracker_set_orientation(30, 0, 0);
    headtracker_update();
    EXPECT_NEAR(yaw_now(), 10.0f, 1e-4);
}

TEST(HeadtrackerNone, NoCurrentTrackerGivesZerosAndTheIdentity)
{
    headtracker_config config;
    // A block of 0 makes open return -1. With no current tracker, the angles are zeroed, set and
    // update change nothing, and directions pass through unchanged.
    config.block = 0;
    headtracker_params params;
    headtracker_get_defaults(nullptr, &params);
    EXPECT_EQ(headtracker_open(&config, &params), -1); // refused config: nothing current
    ASSERT_EQ(headtracker_current(), nullptr);
    head_orientation o = {1, 2, 3, 4};
    headtracker_get_angles(o);
    for (float v : o)
        EXPECT_EQ(v, 0.0f);
    headtracker_set_orientation(10, 10, 10);
    headtracker_update();
    const float az_in[2] = {30, -110}, el_in[2] = {0, 45};
    float az[2], el[2];
    headtracker_rotate_directions(az_in, el_in, 2, az, el);
    EXPECT_NEAR(az[0], 30.0f, 1e-4);
    EXPECT_NEAR(az[1], -110.0f, 1e-4);
    EXPECT_NEAR(el[1], 45.0f, 1e-4);
}

} // namespace
