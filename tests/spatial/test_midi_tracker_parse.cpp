// The MIDI head tracker's SysEx parser and setting reports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "midi_tracker.h"

namespace {

// Orientation forms keep only the latest value, modes keep every change, and the two counters
// count their callbacks.
struct Recorder : Tracker::Listener {
    std::vector<float> angles, quaternion, matrix;
    std::vector<int> modes;
    int settings = 0, setting5Value6 = 0;
    void orientationAngles(float y, float p, float r) override { angles = {y, p, r}; }
    void orientationQuaternion(float w, float x, float y, float z) override { quaternion = {w, x, y, z}; }
    void orientationMatrix(const float *m) override { matrix.assign(m, m + 9); }
    void trackerModeChanged(int mode) override { modes.push_back(mode); }
    void trackerSettingsChanged(const Tracker &) override { ++settings; }
    // Counted as setting5Value6 because setting 5 with value 6 is the case that calls this (see
    // the last test).
    void trackerStateChanged() override { ++setting5Value6; }
};

using Body = std::vector<uint8_t>;

// Passes the body without the F0 and F7 framing that the driver tests inject.
bool parse(Tracker &t, const Body &b) { return t.parseMessage(b.data(), b.size()); }

TEST(TrackerParse, ValuesAreFourteenBitTwosComplementInUnitsOfTwoToTheMinusEleven)
{
    // The two 7-bit bytes form hi·128 + lo, read as 14-bit two's complement and divided by 2048:
    // 0x40,0x00 is 8192, which as signed is 8192 - 16384 = -8192, and -8192/2048 = -4.
    EXPECT_FLOAT_EQ(Tracker::decodeValue(0x40, 0x00), -4.0f);
    EXPECT_FLOAT_EQ(Tracker::decodeValue(0x3F, 0x7F), 8191.0f / 2048.0f);
    EXPECT_NEAR(Tracker::decodeValue(0x3F, 0x7F), 3.99951f, 1e-5);
    EXPECT_FLOAT_EQ(Tracker::decodeValue(0x00, 0x01), std::ldexp(1.0f, -11));
    // 0x7F,0x7F is 16383, which is 16383 - 16384 = -1 as signed, that is -1/2048.
    EXPECT_FLOAT_EQ(Tracker::decodeValue(0x7F, 0x7F), -std::ldexp(1.0f, -11));
    EXPECT_FLOAT_EQ(Tracker::decodeValue(0x00, 0x00), 0.0f);
}

TEST(TrackerParse, OrientationInThreeForms)
{
    Recorder r;
    Tracker t(&r);
    // Three maker bytes, type 0x40, form 0x00, then three value pairs: 11 bytes for angles.
    EXPECT_TRUE(parse(t, {0x00, 0x21, 0x42, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(r.angles, (std::vector<float>{-4.0f, 0.0f, 0.0f}));

    // Form 0x01 takes four pairs (13 bytes): 0x10,0x00 is 2048/2048 = 1, then 2^-11, 8191/2048 and
    // -2^-11.
    EXPECT_TRUE(parse(t, {0x00, 0x21, 0x42, 0x40, 0x01, 0x10, 0x00, 0x00, 0x01, 0x3F, 0x7F, 0x7F, 0x7F}));
    EXPECT_EQ(r.quaternion, (std::vector<float>{1.0f, std::ldexp(1.0f, -11), 8191.0f / 2048, -std::ldexp(1.0f, -11)}));

    // Form 0x02 takes nine pairs (23 bytes); pair (0, i) decodes to i/2048.
    Body m = {0x00, 0x21, 0x42, 0x40, 0x02};
    for (int i = 0; i < 9; ++i) {
        m.push_back(0x00);
        m.push_back(uint8_t(i));
    }
    EXPECT_TRUE(parse(t, m));
    ASSERT_EQ(r.matrix.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(r.matrix[i], i / 2048.0f);

    // The maker's bytes are not checked; no listener still counts as recognised.
    Tracker quiet;
    // A Tracker built with no listener still reports a valid angles message as recognised.
    EXPECT_TRUE(parse(quiet, {0x7F, 0x7F, 0x7F, 0x40, 0x00, 0, 0, 0, 0, 0, 0}));
}

TEST(TrackerParse, WrongLengthsAndFormsAreNotRecognised)
{
    Recorder r;
    Tracker t(&r);
    // Each body is refused for its length or type: the length must match the form exactly, and a
    // setting report needs whole pairs.
    const std::vector<Body> refused = {
        {},
        {0x00},
        {0x00, 0x21, 0x42},
        {0x00, 0x21, 0x42, 0x40},
        {0x00, 0x21, 0x42, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},       // angles, 10 bytes
        {0x00, 0x21, 0x42, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // quaternion form, angles length
        {0x00, 0x21, 0x42, 0x42, 0x03},                                     // setting report, length 5
        {0x00, 0x21, 0x42, 0x42, 0x03, 0x13, 0x04},                         // length 7
        {0x00, 0x21, 0x42, 0x41, 0x03, 0x13},                               // unknown type
    };
    for (const Body &b : refused) {
        SCOPED_TRACE(b.size());
        EXPECT_FALSE(parse(t, b));
    }
    // A null pointer with a plausible length must be refused rather than read.
    EXPECT_FALSE(t.parseMessage(nullptr, 11));
    EXPECT_TRUE(r.angles.empty() && r.quaternion.empty() && r.matrix.empty() && r.modes.empty());
}

TEST(TrackerParse, SettingThreeSetsItsBitsAndMode)
{
    Recorder r;
    Tracker t(&r);
    // In 0x13, bit 4 (0x10) is set and bit 3 (0x08) is clear, matching the two flags; the mode is
    // reported to the listener.
    EXPECT_TRUE(parse(t, {0x00, 0x21, 0x42, 0x42, 0x03, 0x13}));
    EXPECT_TRUE(t.setting3Bit4);
    EXPECT_TRUE(t.setting3Bit3Clear);
    EXPECT_EQ(t.mode, 1);
    EXPECT_EQ(r.modes, std::vector<int>{1});

    const struct {
        int value, mode;
        bool bit4, bit3Clear;
    } cases[] = {{0x00, 0, false, true}, {0x01, 5, false, true}, {0x0A, 4, false, false}, {0x1B, 1, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // decodeSetting can be called directly, and still tells the listener of the mode.
        t.decodeSetting(3, c.value);
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_EQ(t.setting3Bit4, c.bit4);
        EXPECT_EQ(t.setting3Bit3Clear, c.bit3Clear);
        EXPECT_EQ(r.modes.back(), c.mode);
    }
}

TEST(TrackerParse, SettingFourFiveSeventeenAndOthers)
{
    Recorder r;
    Tracker t(&r);
    // Several pairs in one report: 4 = 0x1F, 17 = 0x06, 99 ignored.
    EXPECT_TRUE(parse(t, {0x00, 0x21, 0x42, 0x42, 0x04, 0x1F, 0x11, 0x06, 0x63, 0x7F}));
    EXPECT_TRUE(t.setting4Low3);
    EXPECT_TRUE(t.setting4Bits14);
    EXPECT_TRUE(t.setting4Bits18);
    EXPECT_EQ(t.setting17Code, 1);
    EXPECT_EQ(r.settings, 1);
    // 0x10 clears all three setting-4 flags that 0x1F set.
    t.decodeSetting(4, 0x10);
    EXPECT_FALSE(t.setting4Low3);
    EXPECT_FALSE(t.setting4Bits14);
    EXPECT_FALSE(t.setting4Bits18);
    t.decodeSetting(17, 0x0F);
    EXPECT_EQ(t.setting17Code, 2);
    t.decodeSetting(17, 0x05);
    EXPECT_EQ(t.setting17Code, 0);

    const struct {
        int value, mode;
    } fives[] = {{1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 4}};
    for (const auto &c : fives) {
        r.modes.clear();
        t.decodeSetting(5, c.value);
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_EQ(r.modes, std::vector<int>{c.mode});
    }
    r.modes.clear();
    t.decodeSetting(5, 7); // unknown: mode kept, still told
    EXPECT_EQ(t.mode, 4);
    EXPECT_EQ(r.modes, std::vector<int>{4});
    r.modes.clear();
    // Values 0 and 6 report no mode; only 6 reaches trackerStateChanged.
    t.decodeSetting(5, 0);
    t.decodeSetting(5, 6);
    EXPECT_TRUE(r.modes.empty());
    EXPECT_EQ(t.mode, 4);
    EXPECT_EQ(r.setting5Value6, 1);
}

} // namespace
