// Whole settings records written to and read back from the simulated unit:
// every model at an old and the newest firmware, stop points, the failures
// that are ignored and the refusals made before anything is sent.
#include "link_params_fixture.h"
#include "device/zor_transfer.h"

#include <cstring>
#include <memory>

using zorsim::Fault;

namespace {

// Builds one expected warning line by literal concatenation, so W("a") W("b") becomes a single
// string literal. The expected stderr texts below are runs of these, in the order the writer
// prints them.
#define W(x) "Warning: Outdated Zor firmware does not support " x "\n"

// One of each record the library reads and writes, so a unit's whole state can be filled, written,
// read back and compared as a set.
struct Records {
    zor_calibration cal;
    zor_control control;
    zor_inputs inputs;
    zor_presets presets;
    zor_setup setup;
    zor_adhoc adhoc;
};

// Defaults of the model with values changed everywhere, all within range.
Records changed_records(int model)
{
    // Value-initialised first, so every field that neither the defaults nor the lines below set
    // stays zero.
    Records r{};
    zor_calibration_defaults(&r.cal, model);
    r.cal.num_eq = 10;
    r.cal.limiter = 1;
    r.cal.eq_on_gain_dB = -1;
    r.cal.subsonic_freq_Hz = 25;
    r.cal.sub_overhead_dB = -3;
    r.cal.lfe_gain_dB = -5;
    r.cal.bass_trim_dB = 1.5f;
    r.cal.xover[0] = zor_xover{2, 90, 1, 0, 1, 0};
    r.cal.xover[1] = zor_xover{4, 110, 0, 1, 0, 1};
    for (int c = 0; c < ZOR_NUM_CHANNELS; ++c) {
        zor_channel &ch = r.cal.channels[c];
        // Values depend on the channel index, so a swapped or shifted channel shows up. Channel 1
        // gets -1.5 - 0.5 = -2 dB and 0.25 - 2 = -1.75 ms, and the store check near the end of the
        // round-trip test reads that -2 dB back.
        ch.gain_dB = -1.5f - 0.5f * c;
        ch.delay_ms = 0.25f * c - 2;
        ch.polarity = c % 2;
        ch.spk_size = c % 3;
        // For cell e = 4 on channel 1, this gives type 1 + 4 % 3 = 2, frequency 100 + 400 + 1 =
        // 501 Hz, gain -2 + 2 = 0 dB and Q 0.7 + 0.4 = 1.1. These are the values the raw nine-byte
        // cell check in the round-trip test expects.
        for (int e = 0; e < ZOR_NUM_EQ; ++e)
            ch.eq[e] = zor_eq{1 + (e % 3), 100.0f + 100 * e + c, -2 + 0.5f * e, 0.7f + 0.1f * e};
    }
    // The round-trip test checks these directly: input 5, volume -30.5 dB and mute 1.
    r.control = zor_control{5, -30.5f, 1};

    zor_inputs_defaults(&r.inputs, model);
    r.inputs.phono_type = 2;
    r.inputs.analog_filter = 1;
    r.inputs.usb_audio_class = 1;
    // Upper case only. The fresh-unit test shows the unit keeps names to a restricted alphabet.
    std::strcpy(r.inputs.dlna_name, "LIVING ROOM");
    // Bounded by the count the model's defaults set, so only inputs that model has are changed.
    for (int i = 0; i < r.inputs.num_inputs; ++i) {
        zor_input &in = r.inputs.input[i];
        in.delay_ms = static_cast<float>(i);
        in.gain_dB = -2 + 0.5f * i;
        // Modulo 10 keeps every input's preset index below the ten presets a record may hold.
        // Eleven presets are refused before sending.
        in.preset = i % 10;
        in.hdmi_show = i % 5;
    }
    std::strcpy(r.inputs.input[3].name, "TV");

    zor_presets_defaults(&r.presets);
    for (int p = 0; p < r.presets.num_presets; ++p) {
        zor_preset &q = r.presets.preset[p];
        // Comma expressions set several fields per line. Presets 7, 8 and 9 are hidden, and every
        // third preset, starting at 0, has tone control on.
        q.bmgt = p % 2, q.eq = 1, q.trim = 0, q.immersive_audio = 1, q.tone_control = p % 3 == 0, q.hide = p > 6;
        q.center = 0.5f, q.width = 0.25f, q.depth_3d = 0.75f, q.immersion_gain = 1.0f;
        q.clarity = 0.5f, q.dynamic_range = 0.5f;
        q.lowcut_Hz = 50, q.center_dB = 2, q.broadcast = 1, q.gain_dB = -3;
        q.bass_gain_dB = 4, q.bass_freq_Hz = 200, q.treble_gain_dB = -2, q.treble_freq_Hz = 9000;
        q.mode = p % 5;
    }
    // The round-trip test later finds this name in the unit's own store, under group 2, index 11,
    // sub 2.
    std::strcpy(r.presets.preset[2].name, "CINEMA");

    zor_setup_defaults(&r.setup, model);
    zor_setup &s = r.setup;
    s.display_brightness = 0.6f, s.display_sleep = 1, s.display_osd = 1, s.lock_settings = 1;
    s.output_digital = 1, s.volume_off = 1, s.save_off = 1;
    s.standby_led = 0.25f, s.remote_pairing = 1, s.remote_id = 42;
    s.line_level = 1, s.clarity_tuning = 1;
    for (int k = 0; k < ZOR_NUM_ROOMS; ++k) {
        s.clarity_er_ms[k] = 10.0f + 5 * k;
        s.clarity_r_gain_dB[k] = -1.0f - k;
        s.clarity_rt60_ms[k] = 300.0f + 100 * k;
        s.room_mute[k] = k % 2;
        s.room_gain_dB[k] = k - 1.5f;
        // "ZONE k" differs from the "ROOM k" that as_kept_by expects from firmware below 3.00, so
        // a dropped name is caught.
        std::snprintf(s.room_name[k], sizeof s.room_name[k], "ZONE %d", k + 1);
    }
    r.adhoc = zor_adhoc{5, 2, -1};
    return r;
}

// What an older unit keeps of a record: the values its firmware does not know
// come back as their defaults.
Records as_kept_by(Records r, int fw)
{
    // fw is major * 100 + minor. Firmware 2.10 gives 210, which falls under all three thresholds,
    // while 4.01 gives 401, which passes all of them.
    if (fw < 300) {
        for (int k = 0; k < ZOR_NUM_ROOMS; ++k) {
            // These are the values an older unit is expected to report for room fields it does not
            // know. They must match what the simulated unit returns.
            r.setup.clarity_er_ms[k] = 20, r.setup.clarity_r_gain_dB[k] = -3, r.setup.clarity_rt60_ms[k] = 600;
            r.setup.room_mute[k] = 0, r.setup.room_gain_dB[k] = 0;
            std::snprintf(r.setup.room_name[k], sizeof r.setup.room_name[k], "ROOM %d", k + 1);
        }
        r.setup.clarity_tuning = 0;
        r.adhoc = zor_adhoc{};
    }
    if (fw < 302) {
        // Chained assignment clears all three flags that firmware below 3.02 does not keep.
        r.setup.output_digital = r.setup.volume_off = r.setup.save_off = 0;
        for (auto &p : r.presets.preset)
            p.gain_dB = 0, p.broadcast = 0;
    }
    if (fw < 400)
        for (auto &p : r.presets.preset)
            p.lowcut_Hz = 0, p.center_dB = 0, p.width = 0;
    return r;
}

// Tolerances are just over half of the unit's step. Gains are stored at 20 steps per dB (-2 dB is
// stored as 1920 - 40), so a step is 0.05 dB and 0.026 covers the rounding.
void expect_same(const zor_calibration &a, const zor_calibration &b, int channels)
{
    // Compared against the model's channel count, not the written value. The reader reports only
    // the channels the model has.
    EXPECT_EQ(a.num_channels, channels);
    EXPECT_EQ(a.num_eq, b.num_eq);
    EXPECT_EQ(a.limiter, b.limiter);
    EXPECT_NEAR(a.eq_on_gain_dB, b.eq_on_gain_dB, 0.026);
    EXPECT_NEAR(a.subsonic_freq_Hz, b.subsonic_freq_Hz, 0.5);
    EXPECT_NEAR(a.sub_overhead_dB, b.sub_overhead_dB, 0.026);
    EXPECT_NEAR(a.lfe_gain_dB, b.lfe_gain_dB, 0.026);
    EXPECT_NEAR(a.bass_trim_dB, b.bass_trim_dB, 0.026);
    for (int x = 0; x < ZOR_NUM_XOVERS; ++x) {
        EXPECT_EQ(a.xover[x].order, b.xover[x].order);
        EXPECT_EQ(a.xover[x].lp_inv, b.xover[x].lp_inv);
        EXPECT_EQ(a.xover[x].f_overlap, b.xover[x].f_overlap);
        EXPECT_EQ(a.xover[x].lp_off, b.xover[x].lp_off);
        EXPECT_EQ(a.xover[x].hp_off, b.xover[x].hp_off);
        EXPECT_NEAR(a.xover[x].cutoff, b.xover[x].cutoff, 0.5);
    }
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_NEAR(a.channels[c].gain_dB, b.channels[c].gain_dB, 0.026);
        EXPECT_NEAR(a.channels[c].delay_ms, b.channels[c].delay_ms, 0.006);
        EXPECT_EQ(a.channels[c].polarity, b.channels[c].polarity);
        EXPECT_EQ(a.channels[c].spk_size, b.channels[c].spk_size);
        // Only the first num_eq cells are compared. Cells beyond the count need not round-trip.
        for (int e = 0; e < a.num_eq; ++e) {
            EXPECT_EQ(a.channels[c].eq[e].type, b.channels[c].eq[e].type);
            EXPECT_NEAR(a.channels[c].eq[e].frequency, b.channels[c].eq[e].frequency, 0.5);
            EXPECT_NEAR(a.channels[c].eq[e].gain, b.channels[c].eq[e].gain, 0.026);
            EXPECT_NEAR(a.channels[c].eq[e].Q, b.channels[c].eq[e].Q, 0.006);
        }
    }
    // Channels past the model's count must come back with 0 dB gain.
    for (int c = channels; c < ZOR_NUM_CHANNELS; ++c)
        EXPECT_EQ(a.channels[c].gain_dB, 0) << "channel " << c << " beyond the model";
}

void expect_same(const zor_inputs &a, const zor_inputs &b)
{
    EXPECT_EQ(a.num_inputs, b.num_inputs);
    EXPECT_EQ(a.phono_type, b.phono_type);
    EXPECT_EQ(a.analog_filter, b.analog_filter);
    EXPECT_EQ(a.usb_audio_class, b.usb_audio_class);
    EXPECT_STREQ(a.dlna_name, b.dlna_name);
    // Iterates over the expected count. A count mismatch is reported separately above.
    for (int i = 0; i < b.num_inputs; ++i) {
        SCOPED_TRACE(testing::Message() << "input " << i);
        EXPECT_STREQ(a.input[i].name, b.input[i].name);
        EXPECT_EQ(a.input[i].physical, b.input[i].physical);
        EXPECT_EQ(a.input[i].hide, b.input[i].hide);
        EXPECT_EQ(a.input[i].preset, b.input[i].preset);
        EXPECT_NEAR(a.input[i].delay_ms, b.input[i].delay_ms, 0.5);
        EXPECT_NEAR(a.input[i].gain_dB, b.input[i].gain_dB, 0.026);
        EXPECT_EQ(a.input[i].hdmi_show, b.input[i].hdmi_show);
    }
}

void expect_same(const zor_presets &a, const zor_presets &b)
{
    EXPECT_EQ(a.num_presets, b.num_presets);
    // 1/26 is about 0.0385, so half a step is about 0.0192, and 0.02 just covers it.
    const float level = 0.02f; // half a step of 1/26
    for (int i = 0; i < b.num_presets; ++i) {
        SCOPED_TRACE(testing::Message() << "preset " << i);
        const zor_preset &x = a.preset[i], &y = b.preset[i];
        EXPECT_EQ(x.bmgt, y.bmgt);
        EXPECT_EQ(x.eq, y.eq);
        EXPECT_EQ(x.trim, y.trim);
        EXPECT_EQ(x.immersive_audio, y.immersive_audio);
        EXPECT_EQ(x.tone_control, y.tone_control);
        EXPECT_EQ(x.hide, y.hide);
        EXPECT_NEAR(x.center, y.center, level);
        EXPECT_NEAR(x.width, y.width, level);
        EXPECT_NEAR(x.depth_3d, y.depth_3d, level);
        EXPECT_NEAR(x.immersion_gain, y.immersion_gain, level);
        EXPECT_NEAR(x.clarity, y.clarity, level);
        EXPECT_NEAR(x.dynamic_range, y.dynamic_range, level);
        EXPECT_NEAR(x.lowcut_Hz, y.lowcut_Hz, 0.5);
        EXPECT_NEAR(x.center_dB, y.center_dB, 0.026);
        EXPECT_EQ(x.broadcast, y.broadcast);
        EXPECT_NEAR(x.gain_dB, y.gain_dB, 0.026);
        EXPECT_NEAR(x.bass_gain_dB, y.bass_gain_dB, 0.026);
        EXPECT_NEAR(x.bass_freq_Hz, y.bass_freq_Hz, 0.5);
        EXPECT_NEAR(x.treble_gain_dB, y.treble_gain_dB, 0.026);
        EXPECT_NEAR(x.treble_freq_Hz, y.treble_freq_Hz, 0.5);
        EXPECT_EQ(x.mode, y.mode);
        EXPECT_STREQ(x.name, y.name);
    }
}

void expect_same(const zor_setup &a, const zor_setup &b)
{
    EXPECT_NEAR(a.display_brightness, b.display_brightness, 0.005);
    EXPECT_EQ(a.display_sleep, b.display_sleep);
    EXPECT_EQ(a.display_osd, b.display_osd);
    EXPECT_EQ(a.lock_settings, b.lock_settings);
    EXPECT_EQ(a.output_digital, b.output_digital);
    EXPECT_EQ(a.volume_off, b.volume_off);
    EXPECT_EQ(a.save_off, b.save_off);
    EXPECT_NEAR(a.standby_led, b.standby_led, 0.0025);
    EXPECT_EQ(a.remote_pairing, b.remote_pairing);
    EXPECT_EQ(a.remote_id, b.remote_id);
    EXPECT_EQ(a.measurement_mode, b.measurement_mode);
    EXPECT_EQ(a.measurement_flag, b.measurement_flag);
    // The speaker setup is compared byte for byte, so every member must match, including any that
    // neither side set.
    EXPECT_EQ(0, std::memcmp(&a.speaker_setup, &b.speaker_setup, sizeof a.speaker_setup));
    EXPECT_EQ(a.line_level, b.line_level);
    EXPECT_EQ(a.clarity_tuning, b.clarity_tuning);
    for (int k = 0; k < ZOR_NUM_ROOMS; ++k) {
        SCOPED_TRACE(testing::Message() << "room " << k);
        // These wide tolerances, 2.5 ms and 25 ms, allow for the coarse steps these values are
        // stored in.
        EXPECT_NEAR(a.clarity_er_ms[k], b.clarity_er_ms[k], 2.5);
        EXPECT_NEAR(a.clarity_r_gain_dB[k], b.clarity_r_gain_dB[k], 0.05);
        EXPECT_NEAR(a.clarity_rt60_ms[k], b.clarity_rt60_ms[k], 25);
        EXPECT_STREQ(a.room_name[k], b.room_name[k]);
        EXPECT_EQ(a.room_mute[k], b.room_mute[k]);
        EXPECT_NEAR(a.room_gain_dB[k], b.room_gain_dB[k], 0.026);
    }
}

} // namespace

// Adds nothing to ParamSimTest, which supplies dev, open_fw, writes(), stderr_of and u16 used
// below.
class TransferTest : public ParamSimTest {};

TEST_F(TransferTest, EveryRecordRoundTripsForEveryModelAtOldAndNewestFirmware)
{
    // Runs 2 firmwares × 5 models, which is 10 full write-and-read cycles. Each cycle reopens the
    // simulated unit.
    const int models[] = {0x241, 0x441, 0x841, 0x1041, 0x1000};
    const struct { int major, minor; } firmwares[] = {{2, 10}, {4, 1}};
    for (const auto &f : firmwares) {
        for (int model : models) {
            SCOPED_TRACE(testing::Message() << std::hex << model << std::dec << " firmware " << f.major << "." << f.minor);
            open_fw(f.major, f.minor, 2, static_cast<uint16_t>(model));
            const Records w = changed_records(model);
            // Warnings from old firmware are captured and dropped here. Their exact text is
            // checked in OlderFirmwareSetupWarnsAndGoesOn.
            testing::internal::CaptureStderr();
            EXPECT_EQ(zor_write_calibration(&dev, &w.cal), 0);
            EXPECT_EQ(zor_write_control(&dev, &w.control), 0);
            EXPECT_EQ(zor_write_inputs(&dev, &w.inputs), 0);
            EXPECT_EQ(zor_write_presets(&dev, &w.presets), 0);
            EXPECT_EQ(zor_write_setup(&dev, &w.setup), 0);
            EXPECT_EQ(zor_write_adhoc(&dev, &w.adhoc), 0);
            testing::internal::GetCapturedStderr();
            // No transaction may have been refused. Fields an older firmware does not accept must
            // be left out rather than sent.
            for (const auto &t : zorsim::log())
                ASSERT_FALSE(t.refused) << zorsim::describe(t);

            // The expected result is what this firmware keeps of the written records, not the
            // records themselves.
            const Records want = as_kept_by(w, f.major * 100 + f.minor);
            Records r{};
            testing::internal::CaptureStderr();
            EXPECT_EQ(zor_read_calibration(&dev, &r.cal), 0);
            EXPECT_EQ(zor_read_control(&dev, &r.control), 0);
            EXPECT_EQ(zor_read_inputs(&dev, &r.inputs), 0);
            EXPECT_EQ(zor_read_presets(&dev, &r.presets), 0);
            EXPECT_EQ(zor_read_setup(&dev, &r.setup), 0);
            EXPECT_EQ(zor_read_adhoc(&dev, &r.adhoc), 0);
            testing::internal::GetCapturedStderr();

            expect_same(r.cal, want.cal, zor_model_channels(model));
            EXPECT_EQ(r.control.input, 5);
            EXPECT_NEAR(r.control.volume_dB, -30.5, 0.026);
            EXPECT_EQ(r.control.mute, 1);
            expect_same(r.inputs, want.inputs);
            expect_same(r.presets, want.presets);
            expect_same(r.setup, want.setup);
            EXPECT_NEAR(r.adhoc.balance, want.adhoc.balance, 0.5);
            EXPECT_NEAR(r.adhoc.sub_gain_dB, want.adhoc.sub_gain_dB, 0.026);
            EXPECT_NEAR(r.adhoc.center_gain_dB, want.adhoc.center_gain_dB, 0.026);

            // The unit's own store holds what the records say, in its encodings.
            std::vector<uint8_t> v(2);
            // get_param reads the simulated unit's raw store directly, bypassing the library's
            // read path. The encoding is 1920 + 20 per dB, so -2 dB becomes 1880.
            ASSERT_TRUE(zorsim::get_param(4, 0, 1, v));
            EXPECT_EQ(v, u16(1920 - 40)); // channel 1: -2 dB
            ASSERT_TRUE(zorsim::get_param(1, 2, -1, v));
            // -30.5 dB × 20 = -610, stored as 1310.
            EXPECT_EQ(v, u16(1920 - 610)); // volume -30.5 dB
            std::vector<uint8_t> cell(9);
            ASSERT_TRUE(zorsim::get_param(6, 0, 1, cell, 4));
            // This traces cell 4 of channel 1 from changed_records. 501 Hz is 0x01F5, stored
            // little-endian as F5 01. Q 1.1 is stored as 110. Gain 0 dB is 1920 = 0x0780, stored
            // as 80 07. The last byte is type 2.
            EXPECT_EQ(cell, (std::vector<uint8_t>{1, 4, 0xF5, 0x01, 110, 0, 0x80, 0x07, 2})); // 501 Hz, Q 1.1, 0 dB
            std::vector<uint8_t> name(15);
            ASSERT_TRUE(zorsim::get_param(2, 11, 2, name));
            // Only the first six of the fifteen bytes are compared. What follows the name is not
            // checked.
            EXPECT_EQ(std::string(name.begin(), name.begin() + 6), "CINEMA");
        }
    }
}

TEST_F(TransferTest, OlderFirmwareSetupWarnsAndGoesOn)
{
    open_fw(2, 10);
    const Records w = changed_records(0x1041);
    int rc = -99;
    // The expected text has four clarity triples and four room triples, one per room, in the order
    // the writer visits them.
    const std::string room = W("room mute on/off.") W("room gain.") W("room name.");
    EXPECT_EQ(stderr_of([&] { rc = zor_write_setup(&dev, &w.setup); }),
              W("output digital (not sent).") W("volume off (not sent).") W("clarity tuning on/off.") +
                  std::string(W("clarity er.") W("clarity rgain.") W("clarity rtime.")) +
                  W("clarity er.") W("clarity rgain.") W("clarity rtime.") W("clarity er.") W("clarity rgain.")
                      W("clarity rtime.") W("clarity er.") W("clarity rgain.") W("clarity rtime.") +
                  room + room + room + room + W("save off (not sent)."));
    EXPECT_EQ(rc, 0);
    for (const auto &t : zorsim::log()) {
        // None of these transactions may be sent on old firmware. The last test below shows group
        // 0, index 22 is the save-off write.
        EXPECT_FALSE(t.group == 1 && t.index >= 6 && t.index <= 8) << zorsim::describe(t);
        EXPECT_FALSE(t.group == 0 && t.index == 22) << zorsim::describe(t);
        EXPECT_FALSE(t.refused) << zorsim::describe(t);
    }
}

TEST_F(TransferTest, ReadStopsAtTheFirstFailureWithTheRestZero)
{
    // Calibration: (6,2), (4,2), then subsonic (4,6) goes unanswered.
    zorsim::inject(Fault::NoReply, 4, zorsim::transaction_count() + 3);
    // Filled with 0x5A, so any field the reader leaves untouched would differ from rest. The
    // memcmp then proves everything after the failure is zeroed.
    zor_calibration cal;
    std::memset(&cal, 0x5A, sizeof cal);
    EXPECT_EQ(zor_read_calibration(&dev, &cal), ZOR_FAILED);
    EXPECT_EQ(writes(), 2u + 4u);
    // These three counts were read before the unanswered request. They are the only non-zero
    // fields left.
    EXPECT_EQ(cal.num_channels, 16);
    EXPECT_EQ(cal.num_eq, 10);
    EXPECT_EQ(cal.limiter, 2);
    zor_calibration rest{};
    rest.num_channels = 16, rest.num_eq = 10, rest.limiter = 2;
    EXPECT_EQ(0, std::memcmp(&cal, &rest, sizeof cal));
}

// at is the transaction that gets refused. Requiring writes() == at proves nothing is sent after
// the refusal, and each writer maps a refusal to ZOR_LINK_BAD_REPLY.
TEST_F(TransferTest, WriteStopsAtTheFirstRefusal)
{
    const Records w = changed_records(0x1041);
    const struct { const char *name; std::function<int()> write; uint64_t at; } cases[] = {
        {"calibration", [&] { return zor_write_calibration(&dev, &w.cal); }, 7},
        {"control", [&] { return zor_write_control(&dev, &w.control); }, 2},
        {"presets", [&] { return zor_write_presets(&dev, &w.presets); }, 5},
        {"setup", [&] { return zor_write_setup(&dev, &w.setup); }, 4},
        {"adhoc", [&] { return zor_write_adhoc(&dev, &w.adhoc); }, 3},
    };
    for (const auto &c : cases) {
        // Clearing the log makes writes() count only this case's transactions.
        zorsim::clear_log();
        zorsim::inject(Fault::Refused, 1, zorsim::transaction_count() + c.at);
        // A refusal gives ZOR_LINK_BAD_REPLY, whereas the unanswered request in the previous test
        // gives ZOR_FAILED.
        EXPECT_EQ(c.write(), ZOR_LINK_BAD_REPLY) << c.name;
        EXPECT_EQ(writes(), c.at) << c.name;
    }
}

// The unit reports 11 EQ cells, more than a record holds. The reader stops after that first
// request and leaves both counts at zero.
TEST_F(TransferTest, ReadCalibrationRefusesTooManyEqCells)
{
    ASSERT_TRUE(zorsim::set_param(6, 2, -1, {11}));
    zor_calibration cal{};
    EXPECT_EQ(zor_read_calibration(&dev, &cal), ZOR_FAILED);
    EXPECT_EQ(cal.num_channels, 0);
    EXPECT_EQ(cal.num_eq, 0);
    EXPECT_EQ(writes(), 1u);
}

TEST_F(TransferTest, RecordsThatWouldBeRefusedSendNothing)
{
    const Records good = changed_records(0x841);
    // Model 0x841 has 8 channels, so 9 channels is one more than it has.
    open_fw(4, 1, 2, 0x841);
    struct Case {
        const char *name;
        std::function<int()> write;
        int result;
        const char *message;
    };
    // Each copy breaks exactly one rule of an otherwise valid calibration.
    zor_calibration xover1 = good.cal, channels = good.cal, cells = good.cal;
    xover1.xover[1].order = 0;
    channels.num_channels = 9;
    cells.num_eq = 11;
    zor_inputs inputs = good.inputs;
    inputs.num_inputs = 17;
    zor_presets presets = good.presets;
    presets.num_presets = 11;
    zor_xover off{};
    // Each case is refused before any transaction, checked by writes() == 0. Only crossover order
    // errors print a message, and the result code is 4 or 1 depending on the writer.
    const Case cases[] = {
        {"crossover 1 off", [&] { return zor_write_calibration(&dev, &xover1); }, 4, "Error: invalid xover order (1: 0).\n"},
        {"more channels than the model", [&] { return zor_write_calibration(&dev, &channels); }, 4, ""},
        {"eleven EQ cells", [&] { return zor_write_calibration(&dev, &cells); }, 4, ""},
        {"seventeen inputs", [&] { return zor_write_inputs(&dev, &inputs); }, 1, ""},
        {"eleven presets", [&] { return zor_write_presets(&dev, &presets); }, 1, ""},
        {"crossover off", [&] { return zor_write_xover(&dev, &off, 1); }, 4, "Error: invalid xover order (1: 0).\n"},
        {"output 16", [&] { return zor_write_channel(&dev, 0, 0, 0, 0, 16); }, 4, ""},
    };
    for (const auto &c : cases) {
        zorsim::clear_log();
        int rc = -99;
        EXPECT_EQ(stderr_of([&] { rc = c.write(); }), c.message) << c.name;
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(writes(), 0u) << c.name;
    }
}

TEST_F(TransferTest, IgnoredFailuresDoNotStopTheSequence)
{
    zor_setup s{};
    // Reading: display OSD is the third request, the clarity switch the 19th.
    const uint64_t base = zorsim::transaction_count();
    // Refusals of the 3rd and 19th reads are ignored. The read still returns 0, and display OSD
    // reads as 0.
    zorsim::inject(Fault::Refused, 1, base + 3);
    zorsim::inject(Fault::Refused, 1, base + 19);
    EXPECT_EQ(zor_read_setup(&dev, &s), 0);
    EXPECT_EQ(s.display_osd, 0);

    // Writing: display OSD third, save off last.
    const Records w = changed_records(0x1041);
    zorsim::clear_log();
    zorsim::inject(Fault::Refused, 1, zorsim::transaction_count() + 3);
    EXPECT_EQ(zor_write_setup(&dev, &w.setup), 0);
    // n is the length of a full setup write. The second run refuses transaction n, and the write
    // still returns 0 with exactly n sent. This shows save off is last and its refusal is ignored.
    const uint64_t n = writes();
    zorsim::clear_log();
    zorsim::inject(Fault::Refused, 1, zorsim::transaction_count() + n);
    EXPECT_EQ(zor_write_setup(&dev, &w.setup), 0);
    ASSERT_EQ(writes(), n);
    const auto last = zorsim::log().back();
    EXPECT_EQ(last.group, 0);
    EXPECT_EQ(last.index, 22);
    EXPECT_TRUE(last.refused);
}

TEST_F(TransferTest, WritersSendNamesReadNoFurtherThanTheirArrays)
{
    // Room 1's name fills its 15 bytes and runs into room 2's; the last preset's
    // name fills its 16 bytes at the end of the record.
    Records w = changed_records(0x1041);
    // 15 'A's with no terminator. The writer must stop at the array's end, and the name reads back
    // as 14 characters.
    std::memset(w.setup.room_name[0], 'A', sizeof w.setup.room_name[0]);
    // Heap copy, so a read past the record would fall outside the allocation.
    auto presets = std::make_unique<zor_presets>(w.presets);
    // All presets are sent, so preset 9 with its unterminated name is reached.
    presets->num_presets = ZOR_NUM_PRESETS;
    std::memset(presets->preset[9].name, 'B', sizeof presets->preset[9].name);
    EXPECT_EQ(zor_write_setup(&dev, &w.setup), 0);
    // Result 4 marks the 16-character name as refused by the library, while the setup write above
    // succeeds.
    EXPECT_EQ(zor_write_presets(&dev, presets.get()), 4);  // 16 characters are too many for the device
    char name[15] = {};
    ASSERT_EQ(zor_get_room_name(&dev, name, 0), 0);
    EXPECT_STREQ(name, "AAAAAAAAAAAAAA");
}

// Firmware 4.00: the 13 stored at index 4 is 13/26 = 0.5, which ends up in width, and center reads
// back as 1.0.
TEST_F(TransferTest, WideStereoPresetOnFirmware400ReadsCenterAsWidth)
{
    open_fw(4, 0);
    ASSERT_TRUE(zorsim::set_param(2, 5, 1, {1}));
    ASSERT_TRUE(zorsim::set_param(2, 4, 1, {13}));
    zor_preset p{};
    ASSERT_EQ(zor_read_preset(&dev, &p, 1), 0);
    EXPECT_FLOAT_EQ(p.width, 0.5f);
    EXPECT_FLOAT_EQ(p.center, 1.0f);
}

TEST_F(TransferTest, PresetOfTheCurrentInputIsAppliedRightAfterItsName)
{
    // Current input is 4, and input 4 uses preset 2. Of the four presets written, only preset 2
    // should be applied.
    ASSERT_TRUE(zorsim::set_param(1, 1, -1, {4}));
    ASSERT_TRUE(zorsim::set_param(3, 6, 4, {2}));
    Records w = changed_records(0x1041);
    w.presets.num_presets = 4;
    ASSERT_EQ(zor_write_presets(&dev, &w.presets), 0);
    const auto log = zorsim::log();
    int applied = 0;
    for (size_t k = 0; k < log.size(); ++k) {
        // Each group 2, index 14 transaction is one apply. It must come three transactions after
        // preset 2's name, and there must be exactly one.
        if (log[k].group == 2 && log[k].index == 14) {
            ++applied;
            ASSERT_GE(k, 3u);
            // name of preset 2, then the current input and its preset read back
            EXPECT_EQ(log[k - 3].index, 11);
            EXPECT_EQ(log[k - 3].sub, 2);
        }
    }
    EXPECT_EQ(applied, 1);
}

TEST_F(TransferTest, SpeakerSetupGoesOutAsFormatAndSixMaps)
{
    zor_speaker_setup s{};
    s.speaker_fmt = 0, s.sub = 1, s.multi_room = 0;
    // sub_map 0x18000 loses bit 16, leaving 0x8000, which is sent low byte first as 00 80.
    s.fl_map = 0x1, s.fr_map = 0x2, s.sub_map = 0x18000; // the bit above 16 is dropped
    ASSERT_EQ(zor_write_speaker_setup(&dev, &s), 0);
    const auto log = zorsim::log();
    // Seven transactions: one for the format, then one per map.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(std::vector<uint8_t>(log[0].request.begin(), log[0].request.begin() + 4),
              (std::vector<uint8_t>{0x47, 0, 0, 1}));
    // Third request byte of each map write, in the order of the fl, fr, fc, rl, rr and sub maps.
    const uint8_t slots[6] = {0, 1, 2, 3, 4, 15};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(log[1 + k].request[2], slots[k]);
    EXPECT_EQ(std::vector<uint8_t>(log[6].request.begin(), log[6].request.begin() + 5),
              (std::vector<uint8_t>{0x47, 2, 15, 0x00, 0x80}));

    zor_speaker_setup back{};
    ASSERT_EQ(zor_read_speaker_setup(&dev, &back), 0);
    EXPECT_EQ(back.sub, 1);
    EXPECT_EQ(back.sub_map, 0x8000);
    EXPECT_EQ(back.fr_map, 0x2);

    // Format 84 is past the last format. The write returns ZOR_INVALID and sends nothing.
    s.speaker_fmt = 84;
    zorsim::clear_log();
    EXPECT_EQ(zor_write_speaker_setup(&dev, &s), ZOR_INVALID);
    EXPECT_EQ(writes(), 0u);
}

// The simulated unit's factory settings were written apart from the library's
// defaults; both follow the same tables, so a fresh unit reads back as them.
TEST_F(TransferTest, AFreshUnitReadsBackAsTheLibraryDefaults)
{
    // Firmware 4.01 keeps every field, so the full defaults are expected back for each model.
    for (int model : {0x241, 0x441, 0x841, 0x1041, 0x1000}) {
        SCOPED_TRACE(testing::Message() << std::hex << model);
        open_fw(4, 1, 2, static_cast<uint16_t>(model));
        Records want{}, got{};
        zor_calibration_defaults(&want.cal, model);
        zor_control_defaults(&want.control);
        zor_inputs_defaults(&want.inputs, model);
        zor_presets_defaults(&want.presets);
        zor_setup_defaults(&want.setup, model);
        ASSERT_EQ(zor_read_calibration(&dev, &got.cal), 0);
        ASSERT_EQ(zor_read_control(&dev, &got.control), 0);
        ASSERT_EQ(zor_read_inputs(&dev, &got.inputs), 0);
        ASSERT_EQ(zor_read_presets(&dev, &got.presets), 0);
        ASSERT_EQ(zor_read_setup(&dev, &got.setup), 0);
        ASSERT_EQ(zor_read_adhoc(&dev, &got.adhoc), 0);
        expect_same(got.cal, want.cal, zor_model_channels(model));
        EXPECT_EQ(got.control.input, want.control.input);
        EXPECT_NEAR(got.control.volume_dB, want.control.volume_dB, 0.026);
        EXPECT_EQ(got.control.mute, want.control.mute);
        // The default DLNA name is sanitised the same way before comparing, because the unit only
        // stores the permitted characters.
        zor_sanitize_name(want.inputs.dlna_name); // the unit keeps to the name alphabet
        expect_same(got.inputs, want.inputs);
        expect_same(got.presets, want.presets);
        expect_same(got.setup, want.setup);
        // No defaults function is used for adhoc. A fresh unit reads back all zeros.
        EXPECT_EQ(got.adhoc.balance, 0);
        EXPECT_EQ(got.adhoc.sub_gain_dB, 0);
        EXPECT_EQ(got.adhoc.center_gain_dB, 0);
    }
}
