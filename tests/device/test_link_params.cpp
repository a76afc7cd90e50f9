// Device parameters against the simulated unit: wire bytes of every encoding,
// decoding, firmware gates with their warnings, value checks and refusals.
#include "link_params_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using zorsim::Fault;

namespace {

// One table row per setter: the call to make and the exact request it must put on the wire, which
// the test compares after zero padding to the full report length.
struct WireCase {
    const char *name;
    std::function<int(zor_device *)> call;
    // The first byte is 0x40 plus the parameter group, then the index and, for indexed parameters,
    // the sub-index, then the value in little-endian order. For example, preset gain is group 2,
    // index 21, so it starts 0x42, 21.
    std::vector<uint8_t> request; // bytes 1.. of the report; the rest is zero
};

// Non-finite inputs are fed to both encoders and setters to check that each one refuses them.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Relies on string-literal concatenation, so the argument must itself be a literal. W("clarity
// er.") is the whole warning line, newline included.
#define W(x) "Warning: Outdated Zor firmware does not support " x "\n"

} // namespace

TEST(ParamEncoding, RoundsHalfUpAndCutsToTheField)
{
    // The gain rows imply 0 dB is 1920 and each step is 0.05 dB. For example, 0.026 dB gives 0.52
    // steps, which rounds to 1, so the wire value is 1921. At 0.024 dB the 0.48 steps round to 0.
    // At -0.025 dB the -0.5 steps round up to 0, which is the half-up case. At -20.1 dB there are
    // -402 steps, giving 1518.
    const struct { double dB; uint16_t wire; } gains[] = {
        {0, 1920}, {-96, 0}, {0.024, 1920}, {0.026, 1921}, {-20.1, 1518}, {20, 2320}, {-0.025, 1920},
    };
    for (const auto &c : gains) {
        uint16_t w = 0;
        EXPECT_EQ(zor_encode_gain(c.dB, &w), 0);
        EXPECT_EQ(w, c.wire) << c.dB;
    }
    // Decoding reverses the same scale: 1921 is one 0.05 dB step above the 0 dB point.
    EXPECT_NEAR(zor_decode_gain(1921), 0.05, 1e-9);
    EXPECT_NEAR(zor_decode_gain(0), -96, 1e-9);

    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_EQ(zor_encode_level(0.5, &b), 0);
    EXPECT_EQ(b, 13);
    // The delay goes out as a signed count of hundredths of a millisecond in two's complement: -50
    // becomes -5000, or 0xEC78.
    EXPECT_EQ(zor_encode_output_delay(-50, &w), 0);
    EXPECT_EQ(w, 0xEC78); // -5000
    // Q is also kept in hundredths: 0.707 gives 70.7, which rounds to 71.
    EXPECT_EQ(zor_encode_q(0.707, &w), 0);
    EXPECT_EQ(w, 71);
    EXPECT_EQ(zor_encode_reverb_gain(-3, &b), 0);
    EXPECT_EQ(b, 30);

    // Non-finite or unconvertible values never become integers.
    for (double bad : {double(kNaN), double(kInf), -double(kInf), 1e300}) {
        // 1e300 is finite but cannot fit any wire integer, so it must be refused the same way as
        // NaN and the infinities.
        EXPECT_EQ(zor_encode_gain(bad, &w), ZOR_INVALID) << bad;
        EXPECT_EQ(zor_encode_level(bad, &b), ZOR_INVALID) << bad;
        EXPECT_EQ(zor_encode_frequency(bad, &w), ZOR_INVALID) << bad;
        EXPECT_EQ(zor_encode_output_delay(bad, &w), ZOR_INVALID) << bad;
        EXPECT_EQ(zor_encode_q(bad, &w), ZOR_INVALID) << bad;
        EXPECT_EQ(zor_encode_reverb_gain(bad, &b), ZOR_INVALID) << bad;
    }
}

TEST(ParamEncoding, PackedCrossoverRoundTripsEveryByte)
{
    // Fixed rows pin down how chosen bytes unpack field by field. Row 28 is the same byte the
    // "xover order" wire case sends for {3, 0, 1, 0, 1, 0}.
    const struct { uint8_t packed; zor_xover x; } cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},   {1, {1, 0, 0, 0, 0, 0}}, {5, {5, 0, 0, 0, 0, 0}},
        {6, {1, 0, 1, 0, 0, 0}},   {28, {3, 0, 1, 0, 1, 0}}, {80, {5, 0, 1, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        zor_xover x{};
        ASSERT_EQ(zor_unpack_xover(c.packed, &x), 0);
        EXPECT_EQ(x.order, c.x.order) << int(c.packed);
        EXPECT_EQ(x.lp_inv, c.x.lp_inv) << int(c.packed);
        EXPECT_EQ(x.f_overlap, c.x.f_overlap) << int(c.packed);
        EXPECT_EQ(x.lp_off, c.x.lp_off) << int(c.packed);
        EXPECT_EQ(x.hp_off, c.x.hp_off) << int(c.packed);
    }
    // Every byte from 0 to 80 must unpack and pack back to itself, so pack and unpack have to stay
    // exact inverses across the whole valid range.
    for (int b = 0; b <= 80; ++b) {
        zor_xover x{};
        ASSERT_EQ(zor_unpack_xover(static_cast<uint8_t>(b), &x), 0);
        EXPECT_EQ(zor_pack_xover(&x), b);
    }
    // The 100 is there only to show that a rejected byte, 81 here, leaves the caller's struct
    // untouched instead of being partly filled.
    zor_xover kept{3, 100, 1, 0, 0, 0};
    EXPECT_EQ(zor_unpack_xover(81, &kept), ZOR_FAILED);
    EXPECT_EQ(kept.order, 3);
}

// Fixture alias that gives these tests the simulated device (dev), the request log helpers and the
// firmware openers.
class ParamTest : public ParamSimTest {};

TEST_F(ParamTest, SettersPutTheirValueOnTheWire)
{
    // In the "eq cell" row this cell encodes as: frequency 1000 as 0xE8 0x03, Q 0.707 as 71 0,
    // gain -3.5 dB as 1920 - 70 = 1850 (0x3A 0x07), and type 1 as the last byte.
    const zor_eq eq{1, 1000, -3.5f, 0.707f};
    zor_xover xo{3, 0, 1, 0, 1, 0};
    // Several rows check value mapping and not just layout: power 7 and clarity tuning 5 go out as
    // 1; calibration 2 goes out as 0 while 1 goes out as 1; input delay 12.4 goes out as 12; adhoc
    // sub gain -1 uses the 1920-based gain scale (1900, or 0x6C 0x07).
    const WireCase cases[] = {
        {"preset gain 0.026 dB", [](zor_device *d) { return zor_set_preset_gain(d, 0.026f, 3); }, {0x42, 21, 3, 0x81, 0x07}},
        {"preset gain 0.024 dB", [](zor_device *d) { return zor_set_preset_gain(d, 0.024f, 3); }, {0x42, 21, 3, 0x80, 0x07}},
        {"output gain off", [](zor_device *d) { return zor_set_output_gain(d, -20.1f, 2); }, {0x44, 0, 2, 0xEE, 0x05}},
        {"output delay", [](zor_device *d) { return zor_set_output_delay(d, -12.34f, 5); }, {0x44, 1, 5, 0x2E, 0xFB}},
        {"room gain -96 dB", [](zor_device *d) { return zor_set_room_gain(d, -96, 1); }, {0x41, 7, 1, 0, 0}},
        {"center level", [](zor_device *d) { return zor_set_preset_center(d, 0.5f, 0); }, {0x42, 4, 0, 13}},
        {"clarity er", [](zor_device *d) { return zor_set_clarity_er(d, 20, 0); }, {0x42, 19, 1, 4}},
        {"clarity reverb gain", [](zor_device *d) { return zor_set_clarity_reverb_gain(d, -3, 2); }, {0x42, 19, 7, 30}},
        {"clarity rt60", [](zor_device *d) { return zor_set_clarity_rt60(d, 600, 3); }, {0x42, 19, 12, 12}},
        {"clarity tuning", [](zor_device *d) { return zor_set_clarity_tuning(d, 5); }, {0x42, 19, 0, 1}},
        {"adhoc balance", [](zor_device *d) { return zor_set_adhoc_balance(d, -5); }, {0x41, 11, 95}},
        {"adhoc sub gain", [](zor_device *d) { return zor_set_adhoc_sub_gain(d, -1); }, {0x41, 10, 0x6C, 0x07}},
        {"brightness", [](zor_device *d) { return zor_set_brightness(d, 0.75f); }, {0x40, 0, 75}},
        {"input delay", [](zor_device *d) { return zor_set_input_delay(d, 12.4f, 1); }, {0x43, 1, 1, 12}},
        {"input gain", [](zor_device *d) { return zor_set_input_gain(d, 6, 4); }, {0x43, 2, 4, 0xF8, 0x07}},
        {"input physical", [](zor_device *d) { return zor_set_input_physical(d, 9, 8); }, {0x43, 5, 8, 9}},
        {"input preset", [](zor_device *d) { return zor_set_input_preset(d, 4, 2); }, {0x43, 6, 2, 4}},
        {"preset flags", [](zor_device *d) { return zor_set_preset_flags(d, 1, 0, 1, 0, 1, 1, 2); }, {0x42, 10, 2, 0x95}},
        {"preset bass freq", [](zor_device *d) { return zor_set_preset_bass_freq(d, 150, 6); }, {0x42, 7, 6, 150, 0}},
        {"preset orientation", [](zor_device *d) { return zor_set_preset_orientation(d, 3, 9); }, {0x42, 16, 9, 3}},
        {"preset width", [](zor_device *d) { return zor_set_preset_width(d, 1, 1); }, {0x42, 24, 1, 26}},
        {"preset name", [](zor_device *d) { return zor_set_preset_name(d, "LIVE", 4); }, {0x42, 11, 4, 'L', 'I', 'V', 'E'}},
        {"room name", [](zor_device *d) { return zor_set_room_name(d, "LOUNGE", 2); },
         {0x41, 8, 2, 'L', 'O', 'U', 'N', 'G', 'E'}},
        {"dlna name", [](zor_device *d) { return zor_set_dlna_name(d, "ZOR HOME"); },
         {0x43, 10, 'Z', 'O', 'R', ' ', 'H', 'O', 'M', 'E'}},
        {"xover order", [&](zor_device *d) { return zor_set_xover_order(d, &xo, 1); }, {0x45, 1, 1, 28}},
        {"xover cutoff", [](zor_device *d) { return zor_set_xover_cutoff(d, 120, 0); }, {0x45, 2, 0, 120, 0}},
        {"eq cell", [&](zor_device *d) { return zor_set_eq(d, &eq, 3, 9); },
         {0x46, 0, 3, 9, 0xE8, 0x03, 71, 0, 0x3A, 0x07, 1}},
        {"eq on gain", [](zor_device *d) { return zor_set_eq_on_gain(d, -2); }, {0x46, 3, 0x58, 0x07}},
        {"measurement mode", [](zor_device *d) { return zor_set_measurement_mode(d, 5, 1); }, {0x40, 4, 5, 1}},
        {"calibration active", [](zor_device *d) { return zor_set_calibration_active(d, 1); }, {0x42, 20, 1}},
        {"calibration released", [](zor_device *d) { return zor_set_calibration_active(d, 2); }, {0x42, 20, 0}},
        {"power", [](zor_device *d) { return zor_set_power(d, 7); }, {0x41, 0, 1}},
        {"input", [](zor_device *d) { return zor_set_input(d, 3); }, {0x41, 1, 3}},
        {"mute", [](zor_device *d) { return zor_set_mute(d, 1); }, {0x41, 5, 1}},
        {"volume off", [](zor_device *d) { return zor_set_volume_off(d, 1); }, {0x40, 21, 1}},
        {"output digital", [](zor_device *d) { return zor_set_output_digital(d, 1); }, {0x40, 23, 1}},
        {"save to eeprom", [](zor_device *d) { return zor_save_to_eeprom(d); }, {0x40, 24, 0}},
        {"apply preset", [](zor_device *d) { return zor_apply_current_preset(d); }, {0x42, 14}},
        {"analog filter", [](zor_device *d) { return zor_set_input_filter_type(d, 1, 0); }, {0x43, 11, 0, 1}},
        {"usb audio class", [](zor_device *d) { return zor_set_usb_audio_class(d, 1); }, {0x43, 9, 1}},
        {"limiter", [](zor_device *d) { return zor_set_limiter(d, 1); }, {0x44, 2, 1}},
        {"subsonic", [](zor_device *d) { return zor_set_subsonic(d, 30); }, {0x44, 6, 30, 0}},
        {"sub overhead", [](zor_device *d) { return zor_set_sub_overhead(d, -5); }, {0x45, 4, 0x1C, 0x07}},
        {"bass trim", [](zor_device *d) { return zor_set_bass_trim(d, 2.5f); }, {0x45, 6, 0xB2, 0x07}},
        // last: the unit restarts and leaves the bus
        {"reset", [](zor_device *d) { return zor_reset_device(d); }, {0x40, 5}},
    };
    // Each row clears the log first, so writes() counts only that setter. Exactly one request,
    // with no preliminary reads, is expected for every case.
    for (const auto &c : cases) {
        zorsim::clear_log();
        EXPECT_EQ(c.call(&dev), 0) << c.name;
        EXPECT_EQ(writes(), 1u) << c.name;
        EXPECT_EQ(last_request(), padded(c.request)) << c.name;
        // The simulator records a refusal reason when it rejects a request, and the reason is
        // printed so a mismatch can be diagnosed.
        EXPECT_FALSE(last_refused()) << c.name << ": " << zorsim::log().back().reason;
    }
}

TEST_F(ParamTest, GettersDecodeTheStoredValue)
{
    // A sub of -1 stores a parameter that has no sub-index. The stored bytes are exactly what the
    // simulator will answer with.
    struct Case {
        const char *name;
        int group, index, sub;
        std::vector<uint8_t> stored;
        std::function<int(zor_device *, float *)> get;
        float expected;
    };
    // The same scales work in reverse. Volume 1120 is 1920 - 800, which is 40 dB below at 0.05 dB
    // per step, so -40. Delay 0xFB2E is -1234 hundredths, so -12.34 ms.
    const Case cases[] = {
        {"preset gain", 2, 21, 3, u16(1921), [](zor_device *d, float *v) { return zor_get_preset_gain(d, v, 3); }, 0.05f},
        {"output gain off", 4, 0, 0, u16(1518), [](zor_device *d, float *v) { return zor_get_output_gain(d, v, 0); }, -20.1f},
        {"output delay", 4, 1, 5, u16(0xFB2E), [](zor_device *d, float *v) { return zor_get_output_delay(d, v, 5); }, -12.34f},
        {"reverb gain", 2, 19, 7, {30}, [](zor_device *d, float *v) { return zor_get_clarity_reverb_gain(d, v, 2); }, -3},
        {"early reflections", 2, 19, 1, {4}, [](zor_device *d, float *v) { return zor_get_clarity_er(d, v, 0); }, 20},
        {"rt60", 2, 19, 12, {12}, [](zor_device *d, float *v) { return zor_get_clarity_rt60(d, v, 3); }, 600},
        {"balance", 1, 11, -1, {95}, [](zor_device *d, float *v) { return zor_get_adhoc_balance(d, v); }, -5},
        {"brightness", 0, 0, -1, {75}, [](zor_device *d, float *v) { return zor_get_brightness(d, v); }, 0.75f},
        {"standby led", 0, 10, -1, u16(5), [](zor_device *d, float *v) { return zor_get_standby_led(d, v); }, 0.025f},
        {"center level", 2, 4, 0, {13}, [](zor_device *d, float *v) { return zor_get_preset_center(d, v, 0); }, 0.5f},
        {"treble freq", 2, 9, 8, u16(12000), [](zor_device *d, float *v) { return zor_get_preset_treble_freq(d, v, 8); }, 12000},
        {"input delay", 3, 1, 15, {12}, [](zor_device *d, float *v) { return zor_get_input_delay(d, v, 15); }, 12},
        {"volume", 1, 2, -1, u16(1120), [](zor_device *d, float *v) { return zor_get_volume(d, v); }, -40},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(zorsim::set_param(c.group, c.index, c.sub, c.stored)) << c.name;
        // 999 matches no expected value, so a getter that returns 0 without writing still fails
        // the check.
        float v = 999;
        EXPECT_EQ(c.get(&dev, &v), 0) << c.name;
        // The 1e-4 tolerance absorbs float rounding, for instance -20.1 or -12.34, which have no
        // exact binary form.
        EXPECT_NEAR(v, c.expected, 1e-4) << c.name;
    }
}

TEST_F(ParamTest, MultiValueGettersFillEveryField)
{
    // The reply is 11 bytes, read back from the simulator: the first 6 must land in mac, the next
    // 4 in ip and the last in extra.
    zor_network_info net{};
    ASSERT_EQ(zor_get_network_info(&dev, &net), 0);
    std::vector<uint8_t> all(11);
    ASSERT_TRUE(zorsim::get_param(1, 4, -1, all));
    EXPECT_EQ(std::vector<uint8_t>(net.mac, net.mac + 6), std::vector<uint8_t>(all.begin(), all.begin() + 6));
    EXPECT_EQ(std::vector<uint8_t>(net.ip, net.ip + 4), std::vector<uint8_t>(all.begin() + 6, all.begin() + 10));
    EXPECT_EQ(net.extra, all[10]);

    ASSERT_TRUE(zorsim::set_param(0, 3, -1, {1, 200}));
    int pairing = 0;
    uint8_t id = 0;
    ASSERT_EQ(zor_get_remote(&dev, &pairing, &id), 0);
    EXPECT_EQ(pairing, 1);
    EXPECT_EQ(id, 200);

    // The stored second byte 3 is expected to set both sub and multi_room, while the first byte
    // passes through unchanged as speaker_fmt.
    ASSERT_TRUE(zorsim::set_param(7, 0, -1, {12, 3}));
    zor_speaker_setup s{};
    ASSERT_EQ(zor_get_speaker_format(&dev, &s), 0);
    EXPECT_EQ(s.speaker_fmt, 12);
    EXPECT_EQ(s.sub, 1);
    EXPECT_EQ(s.multi_room, 1);

    ASSERT_TRUE(zorsim::set_param(7, 2, 15, u16(0xC000)));
    int mask = 0;
    ASSERT_EQ(zor_get_speaker_map(&dev, &mask, 15), 0);
    EXPECT_EQ(mask, 0xC000);
    // Sub-index 15 is accepted here while 5 is refused with ZOR_INVALID, so which sub-indexes are
    // allowed is a rule in the library, not just a range check.
    EXPECT_EQ(zor_get_speaker_map(&dev, &mask, 5), ZOR_INVALID);

    // The trailing 2 is the second sub-index, the EQ cell. Type 32 is stored here; the same record
    // with 33 is refused in the next test.
    ASSERT_TRUE(zorsim::set_param(6, 0, 1, {1, 2, 0xE8, 0x03, 71, 0, 0x3A, 0x07, 32}, 2));
    zor_eq eq{};
    ASSERT_EQ(zor_get_eq(&dev, &eq, 1, 2), 0);
    EXPECT_EQ(eq.type, 32);
    EXPECT_FLOAT_EQ(eq.frequency, 1000);
    // The wire Q of 71 hundredths reads back as 0.71, not the 0.707 that was originally set,
    // because the encoding loses that precision.
    EXPECT_NEAR(eq.Q, 0.71, 1e-6);
    EXPECT_NEAR(eq.gain, -3.5, 1e-6);

    ASSERT_TRUE(zorsim::set_param(2, 10, 4, {0x9F}));
    zor_preset p{};
    ASSERT_EQ(zor_get_preset_flags(&dev, &p, 4), 0);
    // All six flags are expected to come out set from 0x9F. Only the total is checked, so the test
    // does not depend on which bit feeds which field.
    EXPECT_EQ(p.bmgt + p.eq + p.trim + p.immersive_audio + p.tone_control + p.hide, 6);
}

TEST_F(ParamTest, GetterRefusesAnOutOfRangeValueAndKeepsTheDestination)
{
    struct Case {
        int group, index, sub, sub2;
        std::vector<uint8_t> stored;
        std::function<int(zor_device *, int *)> get;
        const char *message;
    };
    // Each value stored here lies just outside what the getter accepts. The expected message names
    // the offending value, and for per-item parameters it names the item too.
    const Case cases[] = {
        {5, 0, 4, -1, {3}, [](zor_device *d, int *v) { return zor_get_speaker_size(d, v, 4); },
         "Error: invalid loudspeaker size (3) for speaker 4.\n"},
        {5, 1, 1, -1, {81}, [](zor_device *d, int *v) { zor_xover x{}; x.order = *v; int rc = zor_get_xover(d, &x, 1); *v = x.order; return rc; },
         "Error: invalid xover order (1: 81).\n"},
        {0, 4, -1, -1, {18, 0}, [](zor_device *d, int *v) { return zor_get_measurement_mode(d, v, nullptr); },
         "Error: invalid measurement mode (18).\n"},
        {1, 1, -1, -1, {16}, [](zor_device *d, int *v) { return zor_get_input(d, v); }, "Error: Invalid input index (16).\n"},
        {3, 5, 2, -1, {20}, [](zor_device *d, int *v) { return zor_get_input_physical(d, v, 2); },
         "Error: invalid input map (2 -> 20).\n"},
        {3, 4, 2, -1, {5}, [](zor_device *d, int *v) { return zor_get_input_hdmi_output(d, v, 2); },
         "Error: invalid default hdmi (2 -> 5).\n"},
        {3, 6, 2, -1, {10}, [](zor_device *d, int *v) { return zor_get_input_preset(d, v, 2); },
         "Error: invalid preset index (2 -> 10).\n"},
        {6, 0, 1, 2, {1, 2, 0xE8, 0x03, 71, 0, 0x3A, 0x07, 33},
         [](zor_device *d, int *v) { zor_eq e{}; e.type = *v; int rc = zor_get_eq(d, &e, 1, 2); *v = e.type; return rc; },
         "Error: invalid EQ type (33) at chan 1, cell 2.\n"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(zorsim::set_param(c.group, c.index, c.sub, c.stored, c.sub2)) << c.message;
        // 3 is valid for most of these getters, but it differs from every stored value, so any
        // write to the destination shows up.
        int v = 3; // kept on failure
        int rc = 0;
        EXPECT_EQ(stderr_of([&] { rc = c.get(&dev, &v); }), c.message);
        EXPECT_EQ(rc, ZOR_FAILED) << c.message;
        EXPECT_EQ(v, 3) << c.message;
    }
}

TEST_F(ParamTest, FailedReadKeepsTheDestination)
{
    // With no reply the read fails and the float must keep its old value. Fault arguments follow
    // the simulator's conventions, as the "echo only" note on the next fault says.
    zorsim::inject(Fault::NoReply, 4);
    float v = 42;
    EXPECT_EQ(zor_get_preset_gain(&dev, &v, 0), ZOR_FAILED);
    EXPECT_EQ(v, 42);
    zorsim::inject(Fault::ShortReply, 1, 0, 2); // the echo only
    EXPECT_EQ(zor_get_preset_gain(&dev, &v, 0), ZOR_FAILED);
    EXPECT_EQ(v, 42);
}

TEST_F(ParamTest, SettersRefuseBadArgumentsBeforeSending)
{
    struct Case {
        const char *name;
        std::function<int(zor_device *)> call;
        int result;
        const char *message;
    };
    const zor_eq good{1, 1000, 0, 1};
    // Two distinct nonzero result codes appear (1 and 4). Every row, whether it prints a message
    // or not, must return before anything is written.
    const Case cases[] = {
        {"brightness", [](zor_device *d) { return zor_set_brightness(d, 1.5f); }, 4, "Error: invalid screen brightness (1.5).\n"},
        {"output delay", [](zor_device *d) { return zor_set_output_delay(d, 60, 3); }, 4, "Error: invalid delay (60.00) for output 3.\n"},
        {"output gain", [](zor_device *d) { return zor_set_output_gain(d, 25, 0); }, 4, "Error: invalid gain (25.00) for output 0.\n"},
        {"measurement mode", [](zor_device *d) { return zor_set_measurement_mode(d, 18, 0); }, 1, "Error: invalid measurement mode (18).\n"},
        {"input", [](zor_device *d) { return zor_set_input(d, 16); }, 1, "Error: Invalid input index (16).\n"},
        {"input physical", [](zor_device *d) { return zor_set_input_physical(d, 20, 2); }, 1, "Error: invalid input map (2 -> 20).\n"},
        {"input preset", [](zor_device *d) { return zor_set_input_preset(d, 10, 2); }, 4, "Error: invalid preset index (2 -> 10).\n"},
        {"input delay", [](zor_device *d) { return zor_set_input_delay(d, -1, 3); }, 4,
         "Error: negative delay (-1.0 ms) on virtual input (3).\n"},
        {"filter input", [](zor_device *d) { return zor_set_input_filter_type(d, 1, 1); }, 4,
         "Error: invalid input index for filter type (1).\n"},
        {"filter type", [](zor_device *d) { return zor_set_input_filter_type(d, 3, 0); }, 4, "Error: invalid input filter type (3).\n"},
        {"input name", [](zor_device *d) { return zor_set_input_name(d, "bad name", 0); }, 1,
         "Warning:    invalid input name: 'bad name'.\n"},
        {"room name", [](zor_device *d) { return zor_set_room_name(d, "x", 0); }, 1, "Warning:    invalid room name: 'x'.\n"},
        {"dlna name", [](zor_device *d) { return zor_set_dlna_name(d, "A_B"); }, 1, "Warning:    invalid DLNA name: 'A_B'.\n"},
        {"preset name", [](zor_device *d) { return zor_set_preset_name(d, "BAD_NAME", 1); }, 1,
         "Error: invalid preset name (1) 'BAD_NAME'.\n"},
        {"preset name too long", [](zor_device *d) { return zor_set_preset_name(d, "FIFTEEN CHARS!!", 1); }, 4, ""},
        {"preset index", [](zor_device *d) { return zor_set_preset_gain(d, 0, 10); }, 4, ""},
        {"room index", [](zor_device *d) { return zor_set_room_gain(d, 0, 4); }, 4, ""},
        {"room name index", [](zor_device *d) { return zor_set_room_name(d, "A", 16); }, 4, ""},
        {"output index", [](zor_device *d) { return zor_set_output_gain(d, 0, 16); }, 4, ""},
        {"clarity room", [](zor_device *d) { return zor_set_clarity_er(d, 20, 4); }, 4, ""},
        {"xover index", [](zor_device *d) { return zor_set_xover_cutoff(d, 100, 2); }, 4, ""},
        {"eq channel", [&](zor_device *d) { return zor_set_eq(d, &good, 16, 0); }, 4, ""},
        {"eq cell", [&](zor_device *d) { return zor_set_eq(d, &good, 0, 10); }, 4, ""},
        {"eq frequency", [](zor_device *d) { zor_eq e{1, 19, 0, 1}; return zor_set_eq(d, &e, 0, 0); }, 4, ""},
        {"eq Q", [](zor_device *d) { zor_eq e{1, 1000, 0, 0.1f}; return zor_set_eq(d, &e, 0, 0); }, 4, ""},
        {"eq gain", [](zor_device *d) { zor_eq e{1, 1000, 20.5f, 1}; return zor_set_eq(d, &e, 0, 0); }, 4, ""},
        {"eq NaN gain", [](zor_device *d) { zor_eq e{1, 1000, kNaN, 1}; return zor_set_eq(d, &e, 0, 0); }, 4, ""},
        {"NaN preset gain", [](zor_device *d) { return zor_set_preset_gain(d, kNaN, 0); }, 4, ""},
        {"infinite output gain", [](zor_device *d) { return zor_set_output_gain(d, kInf, 0); }, 4, ""},
        {"NaN level", [](zor_device *d) { return zor_set_preset_center(d, kNaN, 0); }, 4, ""},
        {"NaN early reflections", [](zor_device *d) { return zor_set_clarity_er(d, kNaN, 0); }, 4, ""},
        {"huge balance", [](zor_device *d) { return zor_set_adhoc_balance(d, 1e30f); }, 4, ""},
        {"NaN brightness", [](zor_device *d) { return zor_set_brightness(d, kNaN); }, 4, ""},
    };
    // The log is cleared for each row, so writes() == 0 proves that this particular call sent
    // nothing.
    for (const auto &c : cases) {
        zorsim::clear_log();
        int rc = 0;
        EXPECT_EQ(stderr_of([&] { rc = c.call(&dev); }), c.message) << c.name;
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(writes(), 0u) << c.name;
    }
}

// ---- Firmware gates ------------------------------------------------------------------

TEST_F(ParamTest, GatedSettersSendNothingToOlderFirmware)
{
    // gate is the first firmware version that accepts the parameter, written as major * 100 +
    // minor. The phono test confirms this form, where open_fw(4, 1) reports 401.
    struct Case {
        int gate;
        std::function<int(zor_device *)> call;
        const char *warning;
    };
    // The warning text splits into two families: setters whose warning says "(not sent)" and the
    // clarity, room and adhoc setters whose warning carries no suffix. Both skip the write and
    // return 0.
    const Case cases[] = {
        {302, [](zor_device *d) { return zor_set_output_digital(d, 1); }, W("output digital (not sent).")},
        {302, [](zor_device *d) { return zor_set_volume_off(d, 1); }, W("volume off (not sent).")},
        {400, [](zor_device *d) { return zor_set_preset_lowcut(d, 50, 0); }, W("lowcut in presets (not sent).")},
        {400, [](zor_device *d) { return zor_set_preset_center_gain(d, 3, 0); }, W("center gain in presets (not sent).")},
        {302, [](zor_device *d) { return zor_set_preset_gain(d, -2, 0); }, W("preset gain (not sent).")},
        {205, [](zor_device *d) { return zor_set_preset_clarity(d, 0.5f, 0); }, W("clarity (not sent).")},
        {207, [](zor_device *d) { return zor_set_preset_dynamic_range(d, 0.5f, 0); }, W("dynamic range (not sent).")},
        {204, [](zor_device *d) { return zor_set_preset_orientation(d, 2, 0); }, W("orientation (not sent).")},
        {401, [](zor_device *d) { return zor_set_preset_width(d, 0.5f, 0); }, W("width (not sent).")},
        {204, [](zor_device *d) { return zor_set_eq_on_gain(d, 0); }, W("eq on gain (not sent).")},
        {300, [](zor_device *d) { return zor_set_clarity_tuning(d, 1); }, W("clarity tuning on/off.")},
        {300, [](zor_device *d) { return zor_set_clarity_er(d, 20, 1); }, W("clarity er.")},
        {300, [](zor_device *d) { return zor_set_clarity_reverb_gain(d, -3, 1); }, W("clarity rgain.")},
        {300, [](zor_device *d) { return zor_set_clarity_rt60(d, 600, 1); }, W("clarity rtime.")},
        {300, [](zor_device *d) { return zor_set_room_gain(d, -3, 1); }, W("room gain.")},
        {300, [](zor_device *d) { return zor_set_room_name(d, "BAR", 1); }, W("room name.")},
        {300, [](zor_device *d) { return zor_set_adhoc_balance(d, 3); }, W("adhoc balance.")},
        {300, [](zor_device *d) { return zor_set_adhoc_center_gain(d, 3); }, W("adhoc center gain.")},
        {300, [](zor_device *d) { return zor_set_adhoc_sub_gain(d, 3); }, W("adhoc sub gain.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.warning);
        // Just below the gate the setter must warn, report success and stay silent on the wire.
        // This lets callers run the same sequence of calls against any firmware.
        open_below(c.gate);
        int rc = -99;
        EXPECT_EQ(stderr_of([&] { rc = c.call(&dev); }), c.warning);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(writes(), 0u);

        // At the gate the same call must go through with no warning, exactly one request, and no
        // refusal from the simulator.
        open_at(c.gate);
        EXPECT_EQ(stderr_of([&] { rc = c.call(&dev); }), "");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(writes(), 1u);
        EXPECT_FALSE(last_refused()) << zorsim::log().back().reason;
    }
}

TEST_F(ParamTest, GatedGettersGiveTheirDefaultOnOlderFirmware)
{
    struct Case {
        int gate;
        std::function<int(zor_device *, float *)> get;
        float def;
        const char *warning;
    };
    // i2f adapts an int getter with an index to the float-based row type. It passes in the current
    // float as an int and converts the result back, so the default check below works for int
    // outputs too.
    auto i2f = [](int (*fn)(zor_device *, int *, unsigned), unsigned idx) {
        return [fn, idx](zor_device *d, float *v) { int i = static_cast<int>(*v); int rc = fn(d, &i, idx); *v = static_cast<float>(i); return rc; };
    };
    // def is what the getter must write on older firmware. Most values are 0; dynamic range
    // defaults to 1, and the clarity defaults are 20, -3 and 600. Rows with an empty warning
    // default without printing anything.
    const Case cases[] = {
        {302, [](zor_device *d, float *v) { int i = int(*v); int rc = zor_get_output_digital(d, &i); *v = float(i); return rc; }, 0,
         W("output digital (set to default).")},
        {302, [](zor_device *d, float *v) { int i = int(*v); int rc = zor_get_volume_off(d, &i); *v = float(i); return rc; }, 0,
         W("volume off (set to default).")},
        {302, [](zor_device *d, float *v) { int i = int(*v); int rc = zor_get_save_off(d, &i); *v = float(i); return rc; }, 0,
         W("save off (set to default).")},
        {400, [](zor_device *d, float *v) { return zor_get_preset_lowcut(d, v, 1); }, 0, W("lowcut in presets (set to default).")},
        {400, [](zor_device *d, float *v) { return zor_get_preset_center_gain(d, v, 1); }, 0, W("center gain in presets (set to default).")},
        {302, [](zor_device *d, float *v) { return zor_get_preset_gain(d, v, 1); }, 0, W("preset gain (set to default).")},
        {205, [](zor_device *d, float *v) { return zor_get_preset_clarity(d, v, 1); }, 0, ""},
        {207, [](zor_device *d, float *v) { return zor_get_preset_dynamic_range(d, v, 1); }, 1, ""},
        {204, i2f(zor_get_preset_orientation, 1), 0, ""},
        {300, [](zor_device *d, float *v) { int i = int(*v); int rc = zor_get_clarity_tuning(d, &i); *v = float(i); return rc; }, 0,
         W("clarity tuning on/off.")},
        {300, [](zor_device *d, float *v) { return zor_get_clarity_er(d, v, 2); }, 20, W("clarity er.")},
        {300, [](zor_device *d, float *v) { return zor_get_clarity_reverb_gain(d, v, 2); }, -3, W("clarity rgain.")},
        {300, [](zor_device *d, float *v) { return zor_get_clarity_rt60(d, v, 2); }, 600, W("clarity rtime.")},
        {300, i2f(zor_get_room_mute, 2), 0, W("room mute on/off.")},
        {300, [](zor_device *d, float *v) { return zor_get_room_gain(d, v, 2); }, 0, W("room gain.")},
        {300, [](zor_device *d, float *v) { return zor_get_adhoc_balance(d, v); }, 0, W("adhoc balance.")},
        {300, [](zor_device *d, float *v) { return zor_get_adhoc_center_gain(d, v); }, 0, W("adhoc center gain.")},
        {300, [](zor_device *d, float *v) { return zor_get_adhoc_sub_gain(d, v); }, 0, W("adhoc sub gain.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.gate << " " << c.warning);
        open_below(c.gate);
        // 77 matches none of the defaults, so a gated getter that skips writing its default is
        // caught.
        float v = 77;
        int rc = -99;
        EXPECT_EQ(stderr_of([&] { rc = c.get(&dev, &v); }), c.warning);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(v, c.def);
        EXPECT_EQ(writes(), 0u);

        // At the gate the getter reads the real parameter, using exactly one request.
        open_at(c.gate);
        EXPECT_EQ(stderr_of([&] { rc = c.get(&dev, &v); }), "");
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(writes(), 1u);
        EXPECT_FALSE(last_refused()) << zorsim::log().back().reason;
    }
}

TEST_F(ParamTest, RoomNameDefaultsToItsNumberOnOlderFirmware)
{
    // On 2.99, which is below the 3.00 room gates, the name is made from the index plus one
    // without any request being sent: index 2 gives "ROOM 3".
    open_fw(2, 99);
    char name[15] = "unchanged";
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(zor_get_room_name(&dev, name, 2), 0); }), W("room name."));
    EXPECT_STREQ(name, "ROOM 3");
    EXPECT_EQ(writes(), 0u);

    // From 3.00 the name is really stored and read back, which shows the default above came only
    // from the gate.
    open_fw(3, 0);
    ASSERT_EQ(zor_set_room_name(&dev, "TERRACE", 2), 0);
    EXPECT_EQ(zor_get_room_name(&dev, name, 2), 0);
    EXPECT_STREQ(name, "TERRACE");
}

TEST_F(ParamTest, NamesReadFromTheDeviceAreSanitisedIntoTheNameAlphabet)
{
    // A name holding a line end, '=' and comment characters would break a
    // settings file written from it.
    const std::string raw = "in\nMUTE=ON;#";
    // The raw name is padded with zeros to 15 bytes, the same size as the room-name buffer used
    // elsewhere.
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    bytes.resize(15, 0);
    struct Name {
        int group, index, sub;
        std::function<int(char*)> get;
    };
    const std::vector<Name> names = {
        {3, 0, 4, [&](char* n) { return zor_get_input_name(&dev, n, 4); }},
        {3, 10, -1, [&](char* n) { return zor_get_dlna_name(&dev, n); }},
        {2, 11, 1, [&](char* n) { return zor_get_preset_name(&dev, n, 1); }},
        {1, 8, 2, [&](char* n) { return zor_get_room_name(&dev, n, 2); }},
    };
    // The same bytes go through each name getter. Lowercase letters are expected to become
    // uppercase, and '\n', '=', ';' and '#' each become a space, so "in\nMUTE=ON;#" reads as "IN
    // MUTE ON  " with its trailing spaces kept.
    for (const Name& n : names) {
        SCOPED_TRACE(testing::Message() << n.group << "," << n.index);
        ASSERT_TRUE(zorsim::set_param(n.group, n.index, n.sub, bytes));
        char name[16] = {};
        ASSERT_EQ(n.get(name), 0);
        EXPECT_STREQ(name, "IN MUTE ON  ");
    }
}

TEST_F(ParamTest, OutputGainIsLimitedByOlderFirmware)
{
    // Wire values use the 1920-based 0.05 dB scale. On 2.3, 15 and -15 are clamped to ±10 dB (2120
    // and 1720). On 2.10, 15 becomes 12 dB (2160) and -15 becomes -12.1 dB (1678), while -25 goes
    // out as 1518, the -20.1 dB value that the "output gain off" case also sends. From 3.0 there
    // is no warning: 15 dB goes out as 2220.
    const struct { int major, minor; float in; unsigned wire; const char *warning; } cases[] = {
        {2, 3, 15, 2120, W("gain beyond [-10, 10] dB (gain limited).")},
        {2, 3, -15, 1720, W("gain beyond [-10, 10] dB (gain limited).")},
        {2, 10, 15, 2160, W("gain beyond [-12.1, 12] dB (gain limited).")},
        {2, 10, -25, 1518, W("gain beyond [-12.1, 12] dB (gain limited).")},
        {2, 10, -15, 1678, W("gain beyond [-12.1, 12] dB (gain limited).")},
        {3, 0, 15, 2220, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " " << c.in);
        open_fw(c.major, c.minor);
        int rc = -99;
        EXPECT_EQ(stderr_of([&] { rc = zor_set_output_gain(&dev, c.in, 7); }), c.warning);
        EXPECT_EQ(rc, 0);
        // The clamped value is still sent, to output 7, and the simulator must accept it.
        EXPECT_EQ(last_request(), padded({0x44, 0, 7, static_cast<uint8_t>(c.wire), static_cast<uint8_t>(c.wire >> 8)}));
        EXPECT_FALSE(last_refused());
    }
}

TEST_F(ParamTest, OlderFirmwareLimitsValuesItCannotTake)
{
    open_fw(2, 10);
    // EQ: newest types are not sent, other gains are limited to [-18, 6] dB.
    const zor_eq newest{32, 1000, 3, 1}, loud{1, 1000, 10, 1};
    int rc = -99;
    // A type-32 EQ on 2.10 prints both warnings but sends nothing. The call still returns 0.
    EXPECT_EQ(stderr_of([&] { rc = zor_set_eq(&dev, &newest, 0, 0); }),
              W("eq gain beyond [-18, 6] dB (gain limited).") "Warning: new eq type not sent to Zor!\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(stderr_of([&] { rc = zor_set_eq(&dev, &loud, 0, 0); }), W("eq gain beyond [-18, 6] dB (gain limited)."));
    EXPECT_EQ(rc, 0);
    // Gain 10 dB is clamped to 6 dB, which is 1920 + 120 = 2040 (0xF8 0x07). Q 1 goes out as 100
    // hundredths.
    EXPECT_EQ(last_request(), padded({0x46, 0, 0, 0, 0xE8, 0x03, 100, 0, 0xF8, 0x07, 1}));

    // Input gain at most 10 dB below 2.07, sub overhead at least -10 dB below 3.00.
    open_fw(2, 6);
    EXPECT_EQ(zor_set_input_gain(&dev, 15, 0), 0);
    // On 2.6, input gain 15 dB is sent as 10 dB: 2120 is 0x0848.
    EXPECT_EQ(last_request(), padded({0x43, 2, 0, 0x48, 0x08}));
    EXPECT_EQ(zor_set_sub_overhead(&dev, -15), 0);
    // Sub overhead -15 dB is sent as -10 dB: 1720 is 0x06B8.
    EXPECT_EQ(last_request(), padded({0x45, 4, 0xB8, 0x06}));
    EXPECT_FALSE(last_refused());
}

TEST_F(ParamTest, PresetNamesAreCutToTwelveCharactersUpToFirmware203)
{
    open_fw(2, 3);
    // On 2.3 the 14-character name goes out cut to 12 characters, and reading it back gives the
    // same 12.
    ASSERT_EQ(zor_set_preset_name(&dev, "FOURTEEN CHARS", 5), 0);
    const std::string twelve = "FOURTEEN CHA";
    std::vector<uint8_t> want = {0x42, 11, 5};
    want.insert(want.end(), twelve.begin(), twelve.end());
    EXPECT_EQ(last_request(), padded(want));
    EXPECT_FALSE(last_refused());
    char name[15];
    ASSERT_EQ(zor_get_preset_name(&dev, name, 5), 0);
    EXPECT_EQ(std::string(name), twelve);

    // On 2.4 the full 14 characters are stored and read back, so the cut applies only up to 2.3.
    open_fw(2, 4);
    ASSERT_EQ(zor_set_preset_name(&dev, "FOURTEEN CHARS", 5), 0);
    ASSERT_EQ(zor_get_preset_name(&dev, name, 5), 0);
    EXPECT_STREQ(name, "FOURTEEN CHARS");
}

TEST_F(ParamTest, PresetWidthFollowsTheFirmware)
{
    // Below 4.0 the width is 0 and nothing is read. On 4.0 the result is -1 or 0 depending on the
    // stored wide flag. On 4.1 the stored width 13 reads as 0.5. reads is the expected number of
    // requests in each case.
    const struct { int major, minor; uint8_t wide, width; float expected; int reads; } cases[] = {
        {3, 99, 1, 13, 0, 0}, {4, 0, 1, 13, -1, 1}, {4, 0, 0, 13, 0, 1}, {4, 1, 1, 13, 0.5f, 1},
    };
    for (const auto &c : cases) {
        open_fw(c.major, c.minor);
        ASSERT_TRUE(zorsim::set_param(2, 5, 6, {c.wide}));
        ASSERT_TRUE(zorsim::set_param(2, 24, 6, {c.width}));
        float v = 9;
        EXPECT_EQ(zor_get_preset_width(&dev, &v, 6), 0);
        EXPECT_FLOAT_EQ(v, c.expected) << c.major << "." << c.minor;
        EXPECT_EQ(writes(), static_cast<uint64_t>(c.reads));
    }
}

TEST_F(ParamTest, BroadcastAndOrientationFollowTheFirmware)
{
    // Broadcast, which is stored as 1, reads as 1 only from 3.2. The stored orientation 7 reads
    // back as 7 on 3.1 and 3.2, but as 0 on 3.0.
    const struct { int major, minor; uint8_t stored; int broadcast, orientation; } cases[] = {
        {3, 1, 7, 0, 7}, {3, 0, 7, 0, 0}, {3, 2, 7, 1, 7},
    };
    for (const auto &c : cases) {
        open_fw(c.major, c.minor);
        ASSERT_TRUE(zorsim::set_param(2, 12, 0, {1}));
        ASSERT_TRUE(zorsim::set_param(2, 16, 0, {c.stored}));
        int b = -1, o = -1;
        EXPECT_EQ(zor_get_preset_broadcast(&dev, &b, 0), 0);
        EXPECT_EQ(b, c.broadcast) << c.major << "." << c.minor;
        EXPECT_EQ(zor_get_preset_orientation(&dev, &o, 0), 0);
        EXPECT_EQ(o, c.orientation) << c.major << "." << c.minor;
    }
    open_fw(3, 1);
    // On 3.1, setting orientation 7 puts 0 on the wire in the value byte.
    EXPECT_EQ(zor_set_preset_orientation(&dev, 7, 0), 0);
    EXPECT_EQ(last_request(), padded({0x42, 16, 0, 0}));
}

TEST_F(ParamTest, PhonoTypeRereadsTheEditionAndKeepsTheIdentificationWhenThatFails)
{
    // The wire byte depends on both the requested type and the unit's edition: edition 1 sends
    // type 2 as 0 and type 1 as 1, while edition 2 sends type 2 as 2.
    const struct { uint8_t edition; int type; uint8_t wire; } cases[] = {{1, 2, 0}, {1, 1, 1}, {2, 2, 2}};
    for (const auto &c : cases) {
        open_fw(4, 1, c.edition);
        EXPECT_EQ(zor_set_phono_type(&dev, c.type), 0);
        const auto log = zorsim::log();
        // Two requests are expected: the identification read (index 6) first and then the phono
        // write. This order lets the edition be known before the value is chosen.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].index, 6); // identification first
        EXPECT_EQ(last_request(), padded({0x43, 8, c.wire}));
        EXPECT_FALSE(last_refused());
    }

    // dev.info is snapshotted so the failure path can be shown to leave it byte for byte
    // unchanged, with firmware 401 still reported.
    const zor_info before = dev.info;
    zorsim::clear_log();
    zorsim::inject(Fault::NoReply, 4);
    EXPECT_EQ(zor_set_phono_type(&dev, 1), ZOR_FAILED);
    EXPECT_EQ(0, std::memcmp(&dev.info, &before, sizeof before));
    EXPECT_EQ(zor_firmware_version(&dev.info), 401);
    // The four writes are the failed identification attempts, so the phono setting itself is never
    // sent.
    EXPECT_EQ(writes(), 4u); // the identification tries only
}

TEST_F(ParamTest, ApplyPresetOnlyWhenTheCurrentInputSelectsIt)
{
    // The current input is 2 and input 2 maps to preset 5, so only preset 5 counts as current.
    ASSERT_TRUE(zorsim::set_param(1, 1, -1, {2}));
    ASSERT_TRUE(zorsim::set_param(3, 6, 2, {5}));
    // Two reads (current input, then its preset) and no apply request, because 4 is not the preset
    // in use.
    EXPECT_EQ(zor_apply_preset_if_current(&dev, 4), 0);
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(zor_apply_preset_if_current(&dev, 5), 0);
    // The same two reads plus the apply request bring the running total to 5, and the apply
    // request is the last one sent.
    EXPECT_EQ(writes(), 5u);
    EXPECT_EQ(last_request(), padded({0x42, 14}));

    // An out-of-range current input makes the call fail with the input error before any apply can
    // be sent.
    ASSERT_TRUE(zorsim::set_param(1, 1, -1, {16}));
    int rc = 0;
    EXPECT_EQ(stderr_of([&] { rc = zor_apply_preset_if_current(&dev, 5); }), "Error: Invalid input index (16).\n");
    EXPECT_EQ(rc, ZOR_FAILED);
}

TEST_F(ParamTest, PowerAndPermanentSaveWaitForTheirSlowReplies)
{
    zor_close(&dev);
    zorsim::Config cfg;
    // Reply delays of 4 s and 4.5 s are far beyond the link's normal timeout. Each call must still
    // succeed with a single write and no resend.
    cfg.power_reply_us = 4000000;
    cfg.save_reply_us = 4500000;
    zorsim::reset(cfg);
    open();
    EXPECT_EQ(zor_set_power(&dev, 0), 0);
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(zor_save_to_eeprom(&dev), 0);
    EXPECT_EQ(writes(), 2u);
    // After both slow calls the timeout is back at 50 ms and the timeout stack is empty, so any
    // longer wait is undone once the call finishes.
    EXPECT_EQ(dev.link->timeout_ms, 50u);
    EXPECT_EQ(dev.link->timeout_stack, nullptr);
}
