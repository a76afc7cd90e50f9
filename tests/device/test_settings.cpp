// Settings records: defaults per model, validation and device names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "zor_settings.h"

namespace {

// A quiet NaN is assigned to float fields to check what validation puts in their place; in the
// cases below it becomes the lower bound (subsonic 0, LFE -96, channel gain -20.1, Q 0.2, volume
// -80, brightness 0).
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Positive infinity lands on the upper bound (subsonic 100, EQ frequency 20000), and its negation
// on the lower one (bass trim -10, input delay 0).
const float kInf = std::numeric_limits<float>::infinity();

// A float as a settings file or a slider hands it over: decimal text read in
// double precision and stored in the record's float.
float from_text(const char *text) { return (float)std::strtod(text, nullptr); }

// One validation case on a record R: change one field, validate, read it back.
template <typename R> struct Case {
  // Label streamed after each failing expectation, so a failure names the case.
  const char *what;
  // Mutates one field of a fresh copy of the clean record. Some setters change a count and a cell
  // together to probe the in-use boundary.
  std::function<void(R &)> set;
  // Reads the field back widened to double, so int and float fields share one comparison. A float
  // such as -20.1f widens exactly, so it still equals an expected value written as -20.1f.
  std::function<double(const R &)> get;
  // Value the field must hold after validation, in the same double form as get returns.
  double expected;
  // Return value expected from the validator: 1 when it had to change something, 0 when the record
  // was already valid.
  int changed;
};

// Runs every case twice: once into a separate destination and once in place, with destination and
// source the same pointer. The second run shows the validator reads each source field before it
// overwrites it.
template <typename R>
void run_cases(const R &clean, const std::vector<Case<R>> &cases,
               const std::function<int(R *, const R *)> &validate) {
  // Cases share nothing, since each starts again from clean.
  for (const Case<R> &c : cases) {
    // A fresh copy per case keeps one case's change out of the next.
    R in = clean;
    c.set(in);
    // Destination record for the out-of-place run.
    R out;
    // A 0x5A fill makes any checked field that validate does not write read back as that pattern,
    // not as a plausible value.
    std::memset(&out, 0x5A, sizeof out);
    // The change flag must match whether the source held a bad value.
    EXPECT_EQ(validate(&out, &in), c.changed) << c.what;
    // The field must carry the clamped or kept value into the destination.
    EXPECT_EQ(c.get(out), c.expected) << c.what;
    // In place gives the same result.
    R same = in;
    // Same source content, now aliased as destination. The flag must not depend on which pointer
    // is read.
    EXPECT_EQ(validate(&same, &same), c.changed) << c.what;
    // In place, the corrected value must also be left in the record.
    EXPECT_EQ(c.get(same), c.expected) << c.what;
  }
}

// ---- Defaults ----------------------------------------------------------------

TEST(Defaults, CalibrationPerModel) {
  // Model codes with their expected channel counts. 0x1234 is not one of the known codes and gets
  // 0 channels.
  struct M { int model, channels; } models[] = {
      {0x241, 2}, {0x441, 4}, {0x841, 8}, {0x1041, 16}, {0x1000, 16}, {0x1234, 0}};
  // Each model starts from the same stale record, so a field the defaults skip would show.
  for (const M &m : models) {
    // Left uninitialised on purpose; the memset below fills it.
    zor_calibration c;
    // 0x7F bytes are neither zero nor a default, so every checked field must be written by
    // zor_calibration_defaults.
    std::memset(&c, 0x7F, sizeof c); // a stale record
    // Fills every field from the model code.
    zor_calibration_defaults(&c, m.model);
    // Channel count follows the model table above.
    EXPECT_EQ(c.num_channels, m.channels);
    // Ten EQ cells, matching the most a channel validates (see Validate.Channel with num_eq 1000).
    EXPECT_EQ(c.num_eq, 10);
    // 2 is also the largest limiter value validation keeps (limiter 3 becomes 2).
    EXPECT_EQ(c.limiter, 2);
    EXPECT_EQ(c.eq_on_gain_dB, 0.0f);
    // The loop covers the whole channel array, not just num_channels. Defaults must fill unused
    // channels too.
    for (const zor_channel &ch : c.channels) {
      EXPECT_EQ(ch.gain_dB, 0.0f);
      EXPECT_EQ(ch.delay_ms, 0.0f);
      EXPECT_EQ(ch.polarity, 0);
      EXPECT_EQ(ch.spk_size, 0);
      // Likewise every EQ cell, beyond num_eq included.
      for (const zor_eq &e : ch.eq) {
        EXPECT_EQ(e.type, ZOR_EQ_OFF);
        EXPECT_EQ(e.frequency, 150.0f);
        EXPECT_EQ(e.gain, 0.0f);
        // Off cells still carry a valid frequency and Q, so turning a cell on yields a usable
        // filter.
        EXPECT_EQ(e.Q, 1.0f);
      }
    }
    // Two crossovers, with different cutoffs.
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(c.xover[x].order, 1);
      // Crossover 0 defaults to 80 Hz and crossover 1 to 100 Hz.
      EXPECT_EQ(c.xover[x].cutoff, x == 0 ? 80.0f : 100.0f);
      // OR of the four flags is zero only when all four are zero.
      EXPECT_EQ(c.xover[x].lp_inv | c.xover[x].f_overlap | c.xover[x].lp_off | c.xover[x].hp_off, 0);
    }
    // Subsonic 0 is accepted by validation (see the subsonic cases), so 0 is a valid default.
    EXPECT_EQ(c.subsonic_freq_Hz, 0.0f);
    EXPECT_EQ(c.sub_overhead_dB, 0.0f);
    EXPECT_EQ(c.lfe_gain_dB, 0.0f);
    EXPECT_EQ(c.bass_trim_dB, 0.0f);
    // Known models' defaults are clean; an unknown model's 0 channels become 2.
    EXPECT_EQ(zor_validate_calibration(&c, &c), m.channels == 0) << std::hex << m.model;
    // Worked case: 0x1234 gives 0 channels; validation lifts them to 2, like the "num_channels 0"
    // case. Known models keep their count.
    EXPECT_EQ(c.num_channels, m.channels ? m.channels : 2);
  }
}

// Control defaults must already pass validation.
TEST(Defaults, Control) {
  zor_control c;
  // Stale 0x7F bytes prove each checked field is written.
  std::memset(&c, 0x7F, sizeof c);
  zor_control_defaults(&c);
  // Default input 8, which lies within 0..15.
  EXPECT_EQ(c.input, 8);
  // Default volume is -40 dB, inside the -80..10 range validation keeps.
  EXPECT_EQ(c.volume_dB, -40.0f);
  EXPECT_EQ(c.mute, 0);
  // Returns 0: no field needed changing.
  EXPECT_EQ(zor_validate_control(&c, &c), 0);
}

// Input defaults depend on the model only through the network name.
TEST(Defaults, InputsPerModel) {
  // Network names per model; an unknown model gets "UNKNOWN".
  struct M { int model; const char *dlna; } models[] = {
      {0x241, "ZOR-A"}, {0x841, "ZOR-C"}, {0x1000, "ZOR SOUND UNIT"}, {0x1234, "UNKNOWN"}};
  // Default names of all sixteen inputs. The last four use generic numbered names.
  const char *names[16] = {"ANALOG", "PHONO", "OPTICAL 1", "OPTICAL 2", "COAX 1", "COAX 2",
                           "USB", "NETWORK", "HDMI 1", "HDMI 2", "HDMI 3", "HDMI 4",
                           "INPUT 12", "INPUT 13", "INPUT 14", "INPUT 15"};
  // Physical source per input. Inputs 12 to 15 default to 0, and all values stay within the 0..19
  // range validation keeps.
  const int physical[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 14, 17, 0, 0, 0, 0};
  for (const M &m : models) {
    zor_inputs in;
    // Poison before defaults, as above.
    std::memset(&in, 0x7F, sizeof in);
    zor_inputs_defaults(&in, m.model);
    // Sixteen inputs for every model, unlike the per-model channel count.
    EXPECT_EQ(in.num_inputs, 16);
    EXPECT_EQ(in.phono_type, 1);
    EXPECT_EQ(in.analog_filter, 0);
    EXPECT_EQ(in.usb_audio_class, 0);
    // The network name must match the model table exactly.
    EXPECT_STREQ(in.dlna_name, m.dlna);
    // zor_check_name returns 0 for an acceptable name (see the Names test).
    EXPECT_EQ(zor_check_name(in.dlna_name), 0);  // the device accepts it
    for (int i = 0; i < 16; ++i) {
      // Reference into the defaults just written.
      const zor_input &x = in.input[i];
      EXPECT_STREQ(x.name, names[i]);
      // The input index is streamed so a mismatch names the input.
      EXPECT_EQ(x.physical, physical[i]) << i;
      // Only inputs 12 to 15 start hidden. The bool i >= 12 compares as 0 or 1.
      EXPECT_EQ(x.hide, i >= 12) << i;
      EXPECT_EQ(x.preset, 0);
      EXPECT_EQ(x.delay_ms, 0.0f);
      EXPECT_EQ(x.gain_dB, 0.0f);
      EXPECT_EQ(x.hdmi_show, 0);
      // Every default input name must pass the same name check as user input.
      EXPECT_EQ(zor_check_name(x.name), 0) << x.name;
    }
    // The 10 is the preset count, which limits each input's preset index.
    EXPECT_EQ(zor_validate_inputs(&in, &in, 10), 0);
  }
}

// Preset defaults: four named presets, then six generic ones.
TEST(Defaults, Presets) {
  // Expected values per preset. The flags follow the order bmgt, eq, trim, immersive_audio,
  // tone_control, hide, and the levels are counts of 26ths.
  struct Row {
    const char *name;
    int flags[6];
    int levels[6];
    float lowcut, center_dB, gain_dB;
  } rows[10] = {
      {"STRAIGHT", {0, 0, 0, 0, 0, 0}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"CLARITY", {1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 10, 26}, 0, 0, 0},
      {"IMMERSIVE", {1, 1, 1, 1, 0, 0}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"NIGHT", {1, 1, 1, 1, 0, 0}, {23, 0, 0, 0, 10, 13}, 100, 6, -6},
      {"PRESET 5", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"PRESET 6", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"PRESET 7", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"PRESET 8", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"PRESET 9", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
      {"PRESET 10", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0},
  };
  zor_presets ps;
  std::memset(&ps, 0x7F, sizeof ps);
  // Must overwrite the 0x7F fill in every checked field.
  zor_presets_defaults(&ps);
  // All ten preset slots are in use by default.
  EXPECT_EQ(ps.num_presets, 10);
  for (int i = 0; i < 10; ++i) {
    // Reference into the defaults just written.
    const zor_preset &p = ps.preset[i];
    // Expected row for the same slot.
    const Row &r = rows[i];
    EXPECT_STREQ(p.name, r.name);
    // Gathers the six flags in the row's order so one loop can compare them.
    const int flags[6] = {p.bmgt, p.eq, p.trim, p.immersive_audio, p.tone_control, p.hide};
    // Same for the six levels.
    const float levels[6] = {p.center, p.width, p.depth_3d, p.immersion_gain, p.clarity,
                             p.dynamic_range};
    // Compares flags and levels column by column.
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(flags[k], r.flags[k]) << r.name << " flag " << k;
      // The device stores levels in 26ths: each level is an exact step.
      EXPECT_EQ(levels[k], r.levels[k] / 26.0f) << r.name << " level " << k;
      // Round trip back to the integer step. For example, 23/26 times 26 rounds back to 23, so no
      // level falls between steps.
      EXPECT_EQ((int)std::lround(levels[k] * 26), r.levels[k]);
    }
    // Only NIGHT sets a low cut (100 Hz) and center and overall gains (+6 and -6 dB); the rest are
    // 0.
    EXPECT_EQ(p.lowcut_Hz, r.lowcut);
    EXPECT_EQ(p.center_dB, r.center_dB);
    EXPECT_EQ(p.gain_dB, r.gain_dB);
    EXPECT_EQ(p.broadcast, 0);
    EXPECT_EQ(p.bass_gain_dB, 0.0f);
    // Tone control defaults to 100 Hz bass and 8000 Hz treble, inside the 40..1000 and 1000..20000
    // ranges seen in validation.
    EXPECT_EQ(p.bass_freq_Hz, 100.0f);
    EXPECT_EQ(p.treble_gain_dB, 0.0f);
    EXPECT_EQ(p.treble_freq_Hz, 8000.0f);
    EXPECT_EQ(p.mode, 0);
  }
  // All ten default presets must validate with no change.
  EXPECT_EQ(zor_validate_presets(&ps, &ps), 0);
}

// Setup defaults differ by model only in line level.
TEST(Defaults, SetupPerModel) {
  // 0x241 and 0x441 default to line level 0; every other code, unknown ones included, defaults to
  // 1.
  struct M { int model, line_level; } models[] = {
      {0x241, 0}, {0x441, 0}, {0x841, 1}, {0x1041, 1}, {0x1000, 1}, {0x1234, 1}};
  // Expected loudspeaker setup for every model, given as the nine fields in declaration order.
  const zor_speaker_setup stereo = {0, 0, 0, 0x1, 0x2, 0, 0, 0, 0};
  for (const M &m : models) {
    zor_setup s;
    // Stale fill, as in the other defaults tests.
    std::memset(&s, 0x7F, sizeof s);
    zor_setup_defaults(&s, m.model);
    // Brightness 1.0 is the top of the 0..1 range validation keeps.
    EXPECT_EQ(s.display_brightness, 1.0f);
    EXPECT_EQ(s.display_sleep | s.display_osd | s.lock_settings, 0);
    EXPECT_EQ(s.output_digital | s.volume_off | s.save_off, 0);
    // Standby LED at 0.5, above the 0.025 minimum.
    EXPECT_EQ(s.standby_led, 0.5f);
    EXPECT_EQ(s.remote_pairing, 0);
    EXPECT_EQ(s.remote_id, 0);
    EXPECT_EQ(s.measurement_mode | s.measurement_flag, 0);
    // memcmp checks the whole speaker setup byte for byte against the stereo layout.
    EXPECT_EQ(0, std::memcmp(&s.speaker_setup, &stereo, sizeof stereo)) << std::hex << m.model;
    EXPECT_EQ(s.line_level, m.line_level) << std::hex << m.model;
    EXPECT_EQ(s.clarity_tuning, 0);
    // Per-room clarity defaults step down in reverb gain and RT60 from room 1 to room 4.
    const float gains[4] = {-3, -4, -5, -6}, rt60[4] = {800, 600, 400, 300};
    const char *rooms[4] = {"ROOM 1", "ROOM 2", "ROOM 3", "ROOM 4"};
    // Four rooms, each with its own clarity values, name, mute and gain.
    for (int r = 0; r < 4; ++r) {
      EXPECT_EQ(s.clarity_er_ms[r], 20.0f);
      EXPECT_EQ(s.clarity_r_gain_dB[r], gains[r]);
      EXPECT_EQ(s.clarity_rt60_ms[r], rt60[r]);
      EXPECT_STREQ(s.room_name[r], rooms[r]);
      EXPECT_EQ(s.room_mute[r], 0);
      EXPECT_EQ(s.room_gain_dB[r], 0.0f);
    }
    // The model is passed because speaker normalisation depends on it (see the end of
    // Validate.Setup).
    EXPECT_EQ(zor_validate_setup(&s, &s, m.model), 0);
  }
}

// Info defaults are compared as raw bytes against a zeroed record.
TEST(Defaults, Info) {
  zor_info info;
  // Poison, so any byte the defaults leave alone differs from the zeroed expected record.
  std::memset(&info, 0x7F, sizeof info);
  zor_info_defaults(&info);
  zor_info expected;
  // Zero every byte of the expected record; only the two fields below differ.
  std::memset(&expected, 0, sizeof expected);
  // Edition 2 is expected by default.
  expected.edition = 2;
  // The default model code is 0x441, one of the four-channel models in the calibration table.
  expected.model_code = 0x441;
  // Byte comparison of the whole record: every byte other than the two fields must be zero.
  EXPECT_EQ(0, std::memcmp(&info, &expected, sizeof info));
}

// ---- Validation ----------------------------------------------------------------

zor_calibration clean_calibration(int channels = 16) {
  // Built from defaults for 0x1041, a 16-channel model.
  zor_calibration c;
  zor_calibration_defaults(&c, 0x1041);
  // Overrides the count so tests can choose which channels are in use.
  c.num_channels = channels;
  return c;
}

// Whole-calibration rules: counts are clamped, and per-channel and per-cell rules apply only to
// the in-use part.
TEST(Validate, Calibration) {
  using C = zor_calibration;
  // Subsonic keeps 0 and 20..100: 10 and -5 become 0 and 150 becomes 100. LFE keeps -96 and -10
  // but turns -50 into -96, so some range below -10 snaps to -96. eq_on_gain_dB has no limit.
  const std::vector<Case<C>> cases = {
      {"num_channels 0", [](C &c) { c.num_channels = 0; }, [](const C &c) { return c.num_channels; }, 2, 1},
      {"num_channels 17", [](C &c) { c.num_channels = 17; }, [](const C &c) { return c.num_channels; }, 16, 1},
      {"num_channels 2", [](C &c) { c.num_channels = 2; }, [](const C &c) { return c.num_channels; }, 2, 0},
      {"num_eq 0", [](C &c) { c.num_eq = 0; }, [](const C &c) { return c.num_eq; }, 1, 1},
      {"num_eq -3", [](C &c) { c.num_eq = -3; }, [](const C &c) { return c.num_eq; }, 1, 1},
      {"num_eq 11", [](C &c) { c.num_eq = 11; }, [](const C &c) { return c.num_eq; }, 10, 1},
      {"limiter 3", [](C &c) { c.limiter = 3; }, [](const C &c) { return c.limiter; }, 2, 1},
      {"limiter -1", [](C &c) { c.limiter = -1; }, [](const C &c) { return c.limiter; }, 2, 1},
      {"limiter 1", [](C &c) { c.limiter = 1; }, [](const C &c) { return c.limiter; }, 1, 0},
      {"subsonic 10", [](C &c) { c.subsonic_freq_Hz = 10; }, [](const C &c) { return c.subsonic_freq_Hz; }, 0, 1},
      {"subsonic -5", [](C &c) { c.subsonic_freq_Hz = -5; }, [](const C &c) { return c.subsonic_freq_Hz; }, 0, 1},
      {"subsonic 150", [](C &c) { c.subsonic_freq_Hz = 150; }, [](const C &c) { return c.subsonic_freq_Hz; }, 100, 1},
      {"subsonic 20", [](C &c) { c.subsonic_freq_Hz = 20; }, [](const C &c) { return c.subsonic_freq_Hz; }, 20, 0},
      {"subsonic NaN", [](C &c) { c.subsonic_freq_Hz = kNaN; }, [](const C &c) { return c.subsonic_freq_Hz; }, 0, 1},
      {"subsonic inf", [](C &c) { c.subsonic_freq_Hz = kInf; }, [](const C &c) { return c.subsonic_freq_Hz; }, 100, 1},
      {"sub overhead 25", [](C &c) { c.sub_overhead_dB = 25; }, [](const C &c) { return c.sub_overhead_dB; }, 20, 1},
      {"sub overhead -20", [](C &c) { c.sub_overhead_dB = -20; }, [](const C &c) { return c.sub_overhead_dB; }, -20, 0},
      {"lfe -50", [](C &c) { c.lfe_gain_dB = -50; }, [](const C &c) { return c.lfe_gain_dB; }, -96, 1},
      {"lfe -10", [](C &c) { c.lfe_gain_dB = -10; }, [](const C &c) { return c.lfe_gain_dB; }, -10, 0},
      {"lfe -96", [](C &c) { c.lfe_gain_dB = -96; }, [](const C &c) { return c.lfe_gain_dB; }, -96, 0},
      {"lfe 0.5", [](C &c) { c.lfe_gain_dB = 0.5f; }, [](const C &c) { return c.lfe_gain_dB; }, 0, 1},
      {"lfe NaN", [](C &c) { c.lfe_gain_dB = kNaN; }, [](const C &c) { return c.lfe_gain_dB; }, -96, 1},
      {"bass trim -11", [](C &c) { c.bass_trim_dB = -11; }, [](const C &c) { return c.bass_trim_dB; }, -10, 1},
      {"bass trim -inf", [](C &c) { c.bass_trim_dB = -kInf; }, [](const C &c) { return c.bass_trim_dB; }, -10, 1},
      {"eq-on gain not limited", [](C &c) { c.eq_on_gain_dB = -30; }, [](const C &c) { return c.eq_on_gain_dB; }, -30, 0},
      {"channel in use", [](C &c) { c.num_channels = 4; c.channels[3].gain_dB = 30; },
       [](const C &c) { return c.channels[3].gain_dB; }, 20, 1},
      {"channel beyond num_channels untouched", [](C &c) { c.num_channels = 4; c.channels[4].gain_dB = 30; },
       [](const C &c) { return c.channels[4].gain_dB; }, 30, 0},
      {"eq cell beyond num_eq untouched", [](C &c) { c.num_eq = 3; c.channels[0].eq[3].type = 40; },
       [](const C &c) { return c.channels[0].eq[3].type; }, 40, 0},
      {"eq cell in use", [](C &c) { c.num_eq = 3; c.channels[0].eq[2].type = 40; },
       [](const C &c) { return c.channels[0].eq[2].type; }, 0, 1},
      {"crossover 0 order 0", [](C &c) { c.xover[0].order = 0; }, [](const C &c) { return c.xover[0].order; }, 1, 1},
      {"crossover 1 order 6", [](C &c) { c.xover[1].order = 6; }, [](const C &c) { return c.xover[1].order; }, 1, 1},
      {"8 channels keep a small channel 15", [](C &c) { c.num_channels = 8; c.channels[15].spk_size = 1; },
       [](const C &c) { return c.channels[15].spk_size; }, 1, 0},
  };
  // A 16-channel base, so channel 15 sits under the SUB rule tested next.
  run_cases<C>(clean_calibration(), cases, zor_validate_calibration);
}

// With 16 channels, channel 15 must have speaker size 0. Any other valid size is reset, with a
// warning on stderr.
TEST(Validate, SubOutputMustBeLarge) {
  // Each row gives the channel count, the starting size of channel 15, the expected size, the
  // expected flag and the exact stderr text.
  struct W { int channels, size, expected, changed; const char *warning; } cases[] = {
      {16, 1, 0, 1, "Warning:    SUB output must be set to LARGE, overwriting (1).\n"},
      {16, 2, 0, 1, "Warning:    SUB output must be set to LARGE, overwriting (2).\n"},
      {16, 0, 0, 0, ""},
      {16, 7, 0, 1, ""}, // out of range: the channel rule already made it LARGE
      {8, 1, 1, 0, ""},
  };
  // Each row builds its own calibration.
  for (const W &w : cases) {
    // Channel count from the row; 8 leaves channel 15 unused.
    zor_calibration c = clean_calibration(w.channels);
    // Only channel 15 is changed from the clean record.
    c.channels[15].spk_size = w.size;
    // Redirects stderr so the warning text can be compared.
    testing::internal::CaptureStderr();
    // In-place validation; the flag must reflect the reset.
    EXPECT_EQ(zor_validate_calibration(&c, &c), w.changed);
    // Sizes 1 and 2 print the warning with the old size in parentheses. Size 7 prints nothing,
    // because the channel rule (size 3 becomes 0) already reset it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), w.warning);
    // With 8 channels, size 1 survives; the rule needs channel 15 to be in use.
    EXPECT_EQ(c.channels[15].spk_size, w.expected);
  }
}

// Single-channel rules, tested with num_eq set to 5.
TEST(Validate, Channel) {
  using C = zor_channel;
  // Gain keeps -20.1..20, and -30 and NaN become -20.1. "-20.10" parsed as a double and cast to
  // float must still count as exactly -20.1. Delay keeps -50..50. Cell 4 is in use and cell 5 is
  // not.
  const std::vector<Case<C>> cases = {
      {"gain off", [](C &c) { c.gain_dB = -20.1f; }, [](const C &c) { return c.gain_dB; }, -20.1f, 0},
      {"gain off from text", [](C &c) { c.gain_dB = from_text("-20.10"); }, [](const C &c) { return c.gain_dB; }, -20.1f, 0},
      {"gain -30", [](C &c) { c.gain_dB = -30; }, [](const C &c) { return c.gain_dB; }, -20.1f, 1},
      {"gain 20.5", [](C &c) { c.gain_dB = 20.5f; }, [](const C &c) { return c.gain_dB; }, 20, 1},
      {"gain NaN", [](C &c) { c.gain_dB = kNaN; }, [](const C &c) { return c.gain_dB; }, -20.1f, 1},
      {"delay 50", [](C &c) { c.delay_ms = 50; }, [](const C &c) { return c.delay_ms; }, 50, 0},
      {"delay -60", [](C &c) { c.delay_ms = -60; }, [](const C &c) { return c.delay_ms; }, -50, 1},
      {"polarity 1", [](C &c) { c.polarity = 1; }, [](const C &c) { return c.polarity; }, 1, 0},
      {"polarity 2", [](C &c) { c.polarity = 2; }, [](const C &c) { return c.polarity; }, 0, 1},
      {"polarity -1", [](C &c) { c.polarity = -1; }, [](const C &c) { return c.polarity; }, 0, 1},
      {"size 2", [](C &c) { c.spk_size = 2; }, [](const C &c) { return c.spk_size; }, 2, 0},
      {"size 3", [](C &c) { c.spk_size = 3; }, [](const C &c) { return c.spk_size; }, 0, 1},
      {"last cell in use", [](C &c) { c.eq[4].Q = 0; }, [](const C &c) { return c.eq[4].Q; }, 0.2f, 1},
      {"first cell beyond", [](C &c) { c.eq[5].Q = 0; }, [](const C &c) { return c.eq[5].Q; }, 0, 0},
  };
  // A 16-channel clean calibration supplies a valid channel 0.
  zor_calibration cal = clean_calibration();
  // The lambda fixes num_eq at 5 for all these cases.
  run_cases<C>(cal.channels[0], cases,
               [](C *d, const C *s) { return zor_validate_channel(d, s, 5); });
  // num_eq beyond 10 validates ten cells and no more.
  zor_channel ch = cal.channels[0];
  // 99 is outside the 0..32 cell type range.
  ch.eq[9].type = 99;
  // num_eq 1000 is treated as 10 cells, so cell 9 is checked and its type reset to 0.
  EXPECT_EQ(zor_validate_channel(&ch, &ch, 1000), 1);
  EXPECT_EQ(ch.eq[9].type, 0);
  // With a negative count, the now-clean channel reports no change.
  EXPECT_EQ(zor_validate_channel(&ch, &ch, -1), 0);
}

// Cell rules: type 0..32 (out of range becomes 0), frequency 20..20000, gain -20..20, Q 0.2..20.
TEST(Validate, EqCell) {
  using E = zor_eq;
  const std::vector<Case<E>> cases = {
      {"type 32", [](E &e) { e.type = 32; }, [](const E &e) { return e.type; }, 32, 0},
      {"type 33", [](E &e) { e.type = 33; }, [](const E &e) { return e.type; }, 0, 1},
      {"type -1", [](E &e) { e.type = -1; }, [](const E &e) { return e.type; }, 0, 1},
      {"frequency 20", [](E &e) { e.frequency = 20; }, [](const E &e) { return e.frequency; }, 20, 0},
      {"frequency 20000", [](E &e) { e.frequency = 20000; }, [](const E &e) { return e.frequency; }, 20000, 0},
      {"frequency 19.9", [](E &e) { e.frequency = 19.9f; }, [](const E &e) { return e.frequency; }, 20, 1},
      {"frequency inf", [](E &e) { e.frequency = kInf; }, [](const E &e) { return e.frequency; }, 20000, 1},
      {"gain -20", [](E &e) { e.gain = -20; }, [](const E &e) { return e.gain; }, -20, 0},
      {"gain 21", [](E &e) { e.gain = 21; }, [](const E &e) { return e.gain; }, 20, 1},
      {"Q 0.2", [](E &e) { e.Q = 0.2f; }, [](const E &e) { return e.Q; }, 0.2f, 0},
      {"Q 0.20 from text", [](E &e) { e.Q = from_text("0.20"); }, [](const E &e) { return e.Q; }, 0.2f, 0},
      {"Q 0.1", [](E &e) { e.Q = 0.1f; }, [](const E &e) { return e.Q; }, 0.2f, 1},
      {"Q NaN", [](E &e) { e.Q = kNaN; }, [](const E &e) { return e.Q; }, 0.2f, 1},
      {"Q 25", [](E &e) { e.Q = 25; }, [](const E &e) { return e.Q; }, 20, 1},
  };
  // A valid starting cell, so each case changes only the field it sets.
  run_cases<E>(zor_eq{1, 1000, 0, 1}, cases, zor_validate_eq);
}

// Order 1..5; out of range becomes 1 rather than the nearest bound. Cutoff has a 20 Hz minimum,
// and NaN becomes 20.
TEST(Validate, Crossover) {
  using X = zor_xover;
  // Flags are clamped to 0..1: -1 becomes 0, and 2 or 7 become 1.
  const std::vector<Case<X>> cases = {
      {"order 0", [](X &x) { x.order = 0; }, [](const X &x) { return x.order; }, 1, 1},
      {"order 5", [](X &x) { x.order = 5; }, [](const X &x) { return x.order; }, 5, 0},
      {"order 6", [](X &x) { x.order = 6; }, [](const X &x) { return x.order; }, 1, 1},
      {"order -1", [](X &x) { x.order = -1; }, [](const X &x) { return x.order; }, 1, 1},
      {"cutoff 10", [](X &x) { x.cutoff = 10; }, [](const X &x) { return x.cutoff; }, 20, 1},
      {"cutoff 1000", [](X &x) { x.cutoff = 1000; }, [](const X &x) { return x.cutoff; }, 1000, 0},
      {"cutoff NaN", [](X &x) { x.cutoff = kNaN; }, [](const X &x) { return x.cutoff; }, 20, 1},
      {"lp_inv -1", [](X &x) { x.lp_inv = -1; }, [](const X &x) { return x.lp_inv; }, 0, 1},
      {"f_overlap 2", [](X &x) { x.f_overlap = 2; }, [](const X &x) { return x.f_overlap; }, 1, 1},
      {"lp_off 1", [](X &x) { x.lp_off = 1; }, [](const X &x) { return x.lp_off; }, 1, 0},
      {"hp_off 7", [](X &x) { x.hp_off = 7; }, [](const X &x) { return x.hp_off; }, 1, 1},
  };
  // A valid crossover, order 1 at 80 Hz.
  run_cases<X>(zor_xover{1, 80, 0, 0, 0, 0}, cases, zor_validate_xover);
}

// Input 0..15, where out of range becomes 4. Volume -80..10 dB. Mute is clamped to 0..1.
TEST(Validate, Control) {
  using C = zor_control;
  const std::vector<Case<C>> cases = {
      {"input 15", [](C &c) { c.input = 15; }, [](const C &c) { return c.input; }, 15, 0},
      {"input 16", [](C &c) { c.input = 16; }, [](const C &c) { return c.input; }, 4, 1},
      {"input -1", [](C &c) { c.input = -1; }, [](const C &c) { return c.input; }, 4, 1},
      {"volume -80", [](C &c) { c.volume_dB = -80; }, [](const C &c) { return c.volume_dB; }, -80, 0},
      {"volume -81", [](C &c) { c.volume_dB = -81; }, [](const C &c) { return c.volume_dB; }, -80, 1},
      {"volume 10.5", [](C &c) { c.volume_dB = 10.5f; }, [](const C &c) { return c.volume_dB; }, 10, 1},
      {"volume NaN", [](C &c) { c.volume_dB = kNaN; }, [](const C &c) { return c.volume_dB; }, -80, 1},
      {"mute 2", [](C &c) { c.mute = 2; }, [](const C &c) { return c.mute; }, 1, 1},
      {"mute -1", [](C &c) { c.mute = -1; }, [](const C &c) { return c.mute; }, 0, 1},
  };
  zor_control clean;
  zor_control_defaults(&clean);
  // Cases start from defaults, which already validate with no change.
  run_cases<C>(clean, cases, zor_validate_control);
}

// Input record rules, with the preset limit passed in.
TEST(Validate, Inputs) {
  using I = zor_inputs;
  // Builds a setter that writes text into input 2's name. snprintf always terminates within the
  // buffer.
  auto name_of = [](const char *text) {
    // Captures the text pointer by value; the string literals outlive the cases.
    return [text](I &in) { std::snprintf(in.input[2].name, sizeof in.input[2].name, "%s", text); };
  };
  // Names and the network name keep at most 14 characters, and an unterminated name is cut to 14.
  // Physical 0..19, where out of range becomes 4. Delay 0..250, gain -10..20, HDMI 0..4. A preset
  // index beyond the limit (4 here) becomes 0.
  const std::vector<Case<I>> cases = {
      {"num_inputs 0", [](I &in) { in.num_inputs = 0; }, [](const I &in) { return in.num_inputs; }, 1, 1},
      {"num_inputs 17", [](I &in) { in.num_inputs = 17; }, [](const I &in) { return in.num_inputs; }, 16, 1},
      {"phono 3", [](I &in) { in.phono_type = 3; }, [](const I &in) { return in.phono_type; }, 3, 0},
      {"phono 4", [](I &in) { in.phono_type = 4; }, [](const I &in) { return in.phono_type; }, 1, 1},
      {"analog filter 2", [](I &in) { in.analog_filter = 2; }, [](const I &in) { return in.analog_filter; }, 0, 1},
      {"usb class 2", [](I &in) { in.usb_audio_class = 2; }, [](const I &in) { return in.usb_audio_class; }, 0, 1},
      {"dlna name 15", [](I &in) { std::strcpy(in.dlna_name, "ABCDEFGHIJKLMNO"); },
       [](const I &in) { return (double)std::strlen(in.dlna_name); }, 14, 1},
      {"name 14", name_of("ABCDEFGHIJKLMN"), [](const I &in) { return (double)std::strlen(in.input[2].name); }, 14, 0},
      {"name 15", name_of("ABCDEFGHIJKLMNO"), [](const I &in) { return (double)std::strlen(in.input[2].name); }, 14, 1},
      {"name unterminated", [](I &in) { std::memset(in.input[2].name, 'A', sizeof in.input[2].name); },
       [](const I &in) { return (double)strnlen(in.input[2].name, sizeof in.input[2].name); }, 14, 1},
      {"physical 19", [](I &in) { in.input[0].physical = 19; }, [](const I &in) { return in.input[0].physical; }, 19, 0},
      {"physical 20", [](I &in) { in.input[0].physical = 20; }, [](const I &in) { return in.input[0].physical; }, 4, 1},
      {"physical -1", [](I &in) { in.input[0].physical = -1; }, [](const I &in) { return in.input[0].physical; }, 4, 1},
      {"hide 2", [](I &in) { in.input[0].hide = 2; }, [](const I &in) { return in.input[0].hide; }, 1, 1},
      {"preset 9 of 4", [](I &in) { in.input[0].preset = 9; }, [](const I &in) { return in.input[0].preset; }, 0, 1},
      {"preset 3 of 4", [](I &in) { in.input[0].preset = 3; }, [](const I &in) { return in.input[0].preset; }, 3, 0},
      {"preset -2", [](I &in) { in.input[0].preset = -2; }, [](const I &in) { return in.input[0].preset; }, 0, 1},
      {"delay 250", [](I &in) { in.input[0].delay_ms = 250; }, [](const I &in) { return in.input[0].delay_ms; }, 250, 0},
      {"delay 251", [](I &in) { in.input[0].delay_ms = 251; }, [](const I &in) { return in.input[0].delay_ms; }, 250, 1},
      {"delay -inf", [](I &in) { in.input[0].delay_ms = -kInf; }, [](const I &in) { return in.input[0].delay_ms; }, 0, 1},
      {"gain -11", [](I &in) { in.input[0].gain_dB = -11; }, [](const I &in) { return in.input[0].gain_dB; }, -10, 1},
      {"gain 20", [](I &in) { in.input[0].gain_dB = 20; }, [](const I &in) { return in.input[0].gain_dB; }, 20, 0},
      {"hdmi 4", [](I &in) { in.input[0].hdmi_show = 4; }, [](const I &in) { return in.input[0].hdmi_show; }, 4, 0},
      {"hdmi 5", [](I &in) { in.input[0].hdmi_show = 5; }, [](const I &in) { return in.input[0].hdmi_show; }, 0, 1},
      {"input beyond num_inputs untouched", [](I &in) { in.num_inputs = 3; in.input[3].physical = 50; },
       [](const I &in) { return in.input[3].physical; }, 50, 0},
  };
  // Clean record built from defaults for 0x1041.
  zor_inputs clean;
  zor_inputs_defaults(&clean, 0x1041);
  // Preset count fixed at 4 for these cases.
  run_cases<I>(clean, cases, [](I *d, const I *s) { return zor_validate_inputs(d, s, 4); });

  // The preset limit follows the number of presets, at most 10.
  struct P { int presets, preset, expected; } limits[] = {{10, 9, 9}, {10, 10, 0}, {20, 9, 9},
                                                          {20, 10, 0}, {1, 1, 0}, {0, 0, 0}};
  // Each row validates a fresh copy.
  for (const P &p : limits) {
    zor_inputs in = clean;
    in.input[0].preset = p.preset;
    // The return value is ignored here; only the preset index is checked.
    zor_validate_inputs(&in, &in, p.presets);
    // The streamed count and index name the failing row.
    EXPECT_EQ(in.input[0].preset, p.expected) << p.presets << " " << p.preset;
  }
}

// Preset rules: levels are clamped to 0..1 and NaN becomes 0. Low cut is 0 or 20..100, so 10
// becomes 0. Gains and frequencies are clamped, mode 0..4, names at most 14 characters.
TEST(Validate, Presets) {
  using P = zor_presets;
  // "0.88" times 26 is 22.88, not a whole step, yet it is kept exactly. Validation does not snap
  // levels to 26ths.
  const std::vector<Case<P>> cases = {
      {"num 0", [](P &p) { p.num_presets = 0; }, [](const P &p) { return p.num_presets; }, 1, 1},
      {"num 11", [](P &p) { p.num_presets = 11; }, [](const P &p) { return p.num_presets; }, 10, 1},
      {"flag 2", [](P &p) { p.preset[1].tone_control = 2; }, [](const P &p) { return p.preset[1].tone_control; }, 1, 1},
      {"flag -1", [](P &p) { p.preset[1].hide = -1; }, [](const P &p) { return p.preset[1].hide; }, 0, 1},
      {"level 1.5", [](P &p) { p.preset[0].width = 1.5f; }, [](const P &p) { return p.preset[0].width; }, 1, 1},
      {"level -0.1", [](P &p) { p.preset[0].clarity = -0.1f; }, [](const P &p) { return p.preset[0].clarity; }, 0, 1},
      {"level NaN", [](P &p) { p.preset[0].depth_3d = kNaN; }, [](const P &p) { return p.preset[0].depth_3d; }, 0, 1},
      {"level 1", [](P &p) { p.preset[0].center = 1; }, [](const P &p) { return p.preset[0].center; }, 1, 0},
      {"level 0.88 from text", [](P &p) { p.preset[0].center = from_text("0.88"); },
       [](const P &p) { return p.preset[0].center; }, from_text("0.88"), 0},
      {"lowcut 10", [](P &p) { p.preset[0].lowcut_Hz = 10; }, [](const P &p) { return p.preset[0].lowcut_Hz; }, 0, 1},
      {"lowcut 150", [](P &p) { p.preset[0].lowcut_Hz = 150; }, [](const P &p) { return p.preset[0].lowcut_Hz; }, 100, 1},
      {"lowcut 20", [](P &p) { p.preset[0].lowcut_Hz = 20; }, [](const P &p) { return p.preset[0].lowcut_Hz; }, 20, 0},
      {"center gain -11", [](P &p) { p.preset[0].center_dB = -11; }, [](const P &p) { return p.preset[0].center_dB; }, -10, 1},
      {"broadcast 2", [](P &p) { p.preset[0].broadcast = 2; }, [](const P &p) { return p.preset[0].broadcast; }, 1, 1},
      {"gain 10", [](P &p) { p.preset[0].gain_dB = 10; }, [](const P &p) { return p.preset[0].gain_dB; }, 10, 0},
      {"gain 11", [](P &p) { p.preset[0].gain_dB = 11; }, [](const P &p) { return p.preset[0].gain_dB; }, 10, 1},
      {"bass gain 13", [](P &p) { p.preset[0].bass_gain_dB = 13; }, [](const P &p) { return p.preset[0].bass_gain_dB; }, 12, 1},
      {"bass freq 30", [](P &p) { p.preset[0].bass_freq_Hz = 30; }, [](const P &p) { return p.preset[0].bass_freq_Hz; }, 40, 1},
      {"bass freq 1000", [](P &p) { p.preset[0].bass_freq_Hz = 1000; }, [](const P &p) { return p.preset[0].bass_freq_Hz; }, 1000, 0},
      {"treble gain -13", [](P &p) { p.preset[0].treble_gain_dB = -13; }, [](const P &p) { return p.preset[0].treble_gain_dB; }, -12, 1},
      {"treble freq 999", [](P &p) { p.preset[0].treble_freq_Hz = 999; }, [](const P &p) { return p.preset[0].treble_freq_Hz; }, 1000, 1},
      {"treble freq 25000", [](P &p) { p.preset[0].treble_freq_Hz = 25000; }, [](const P &p) { return p.preset[0].treble_freq_Hz; }, 20000, 1},
      {"orientation 4", [](P &p) { p.preset[0].mode = 4; }, [](const P &p) { return p.preset[0].mode; }, 4, 0},
      {"orientation 5", [](P &p) { p.preset[0].mode = 5; }, [](const P &p) { return p.preset[0].mode; }, 0, 1},
      {"orientation -1", [](P &p) { p.preset[0].mode = -1; }, [](const P &p) { return p.preset[0].mode; }, 0, 1},
      {"name 15", [](P &p) { std::strcpy(p.preset[0].name, "NIGHT MODE LATE"); },
       [](const P &p) { return (double)std::strlen(p.preset[0].name); }, 14, 1},
      {"preset beyond num_presets untouched", [](P &p) { p.num_presets = 4; p.preset[4].gain_dB = 50; },
       [](const P &p) { return p.preset[4].gain_dB; }, 50, 0},
  };
  zor_presets clean;
  zor_presets_defaults(&clean);
  // Defaults as the clean base for every case.
  run_cases<P>(clean, cases, zor_validate_presets);
}

// Setup rules; some fields are left as given and the loudspeaker layout is normalised per model.
TEST(Validate, Setup) {
  using S = zor_setup;
  // Brightness 0..1. Standby LED has a 0.025 minimum, and the parsed "0.025" must pass too.
  // Measurement mode 0..17. fr_map 0x3 becomes 2. output_digital, remote_id and room gains are not
  // limited. Room names keep 14 characters.
  const std::vector<Case<S>> cases = {
      {"brightness 1.5", [](S &s) { s.display_brightness = 1.5f; }, [](const S &s) { return s.display_brightness; }, 1, 1},
      {"brightness NaN", [](S &s) { s.display_brightness = kNaN; }, [](const S &s) { return s.display_brightness; }, 0, 1},
      {"display sleep -1", [](S &s) { s.display_sleep = -1; }, [](const S &s) { return s.display_sleep; }, 0, 1},
      {"osd 2", [](S &s) { s.display_osd = 2; }, [](const S &s) { return s.display_osd; }, 1, 1},
      {"lock -1", [](S &s) { s.lock_settings = -1; }, [](const S &s) { return s.lock_settings; }, 0, 1},
      {"pairing 3", [](S &s) { s.remote_pairing = 3; }, [](const S &s) { return s.remote_pairing; }, 1, 1},
      {"standby 0.025", [](S &s) { s.standby_led = 0.025f; }, [](const S &s) { return s.standby_led; }, 0.025f, 0},
      {"standby 0.025 from text", [](S &s) { s.standby_led = from_text("0.025"); },
       [](const S &s) { return s.standby_led; }, 0.025f, 0},
      {"standby 0.01", [](S &s) { s.standby_led = 0.01f; }, [](const S &s) { return s.standby_led; }, 0.025f, 1},
      {"measurement mode 17", [](S &s) { s.measurement_mode = 17; }, [](const S &s) { return s.measurement_mode; }, 17, 0},
      {"measurement mode 18", [](S &s) { s.measurement_mode = 18; }, [](const S &s) { return s.measurement_mode; }, 0, 1},
      {"measurement flag 2", [](S &s) { s.measurement_flag = 2; }, [](const S &s) { return s.measurement_flag; }, 0, 1},
      {"line level 2", [](S &s) { s.line_level = 2; }, [](const S &s) { return s.line_level; }, 0, 1},
      {"line level -1", [](S &s) { s.line_level = -1; }, [](const S &s) { return s.line_level; }, 0, 1},
      {"clarity tuning -1", [](S &s) { s.clarity_tuning = -1; }, [](const S &s) { return s.clarity_tuning; }, 0, 1},
      {"clarity tuning 1", [](S &s) { s.clarity_tuning = 1; }, [](const S &s) { return s.clarity_tuning; }, 1, 0},
      {"speaker format -1", [](S &s) { s.speaker_setup.speaker_fmt = -1; },
       [](const S &s) { return s.speaker_setup.speaker_fmt; }, 0, 1},
      {"speaker format 13 kept", [](S &s) { s.speaker_setup = {13, 0, 0, 1, 2, 4, 8, 16, 0}; },
       [](const S &s) { return s.speaker_setup.speaker_fmt; }, 13, 0},
      {"speaker maps normalised", [](S &s) { s.speaker_setup.fr_map = 0x3; },
       [](const S &s) { return s.speaker_setup.fr_map; }, 2, 1},
      {"output digital untouched", [](S &s) { s.output_digital = 5; }, [](const S &s) { return s.output_digital; }, 5, 0},
      {"remote id untouched", [](S &s) { s.remote_id = 255; }, [](const S &s) { return s.remote_id; }, 255, 0},
      {"room values untouched", [](S &s) { s.room_gain_dB[2] = 99; }, [](const S &s) { return s.room_gain_dB[2]; }, 99, 0},
      {"room name of 14 kept", [](S &s) { std::memcpy(s.room_name[3], "ROOM NUMBER 44", 15); },
       [](const S &s) { return strnlen(s.room_name[3], sizeof s.room_name[3]); }, 14, 0},
      {"room name without terminator cut to 14", [](S &s) { std::memset(s.room_name[3], 'A', sizeof s.room_name[3]); },
       [](const S &s) { return strnlen(s.room_name[3], sizeof s.room_name[3]); }, 14, 1},
  };
  zor_setup clean;
  zor_setup_defaults(&clean, 0x1041);
  // Model 0x1041, which keeps speaker format 13.
  run_cases<S>(clean, cases, [](S *d, const S *s) { return zor_validate_setup(d, s, 0x1041); });

  // The loudspeaker setup is normalised for the model given.
  zor_setup s = clean;
  // A nonzero second field, format 13 and sub_map 0x8000.
  s.speaker_setup = {13, 1, 0, 1, 2, 4, 8, 16, 0x8000};
  // With model 0x841 the same layout needs changes.
  EXPECT_EQ(zor_validate_setup(&s, &s, 0x841), 1);
  // Format 13 is not kept for 0x841 and becomes 0.
  EXPECT_EQ(s.speaker_setup.speaker_fmt, 0);
  // sub_map 0x8000 becomes 0x80 after normalisation.
  EXPECT_EQ(s.speaker_setup.sub_map, 0x80);
}

// ---- Names ----------------------------------------------------------------------

TEST(Names, CheckAndSanitize) {
  // The check returns 0 to accept and 4 to reject. Sanitize uppercases letters and turns each
  // other rejected byte into a space, one for one. The two-byte UTF-8 letters become two spaces.
  struct N { const char *text; int check; const char *sanitized; } cases[] = {
      {"STRAIGHT", 0, "STRAIGHT"},
      {"", 0, ""},
      {" !&*+-./0189:?AZ|", 0, " !&*+-./0189:?AZ|"},
      {"Night", 4, "NIGHT"},
      {"a_b", 4, "A B"},
      {"TAB\tX", 4, "TAB X"},
      {"(1)", 4, " 1 "},
      {"\xC3\xA9T\xC3\xA9", 4, "  T  "},
      {"50%#~", 4, "50   "},
  };
  // Each text goes through both the check and sanitize.
  for (const N &n : cases) {
    EXPECT_EQ(zor_check_name(n.text), n.check) << n.text;
    // A mutable copy, since sanitize writes in place.
    std::string buf = n.text;
    // The length is unchanged, so the buffer needs no resize.
    zor_sanitize_name(&buf[0]);
    EXPECT_EQ(buf, n.sanitized);
    // Sanitized output must always pass the check.
    EXPECT_EQ(zor_check_name(buf.c_str()), 0) << buf;
  }
  // A null name is rejected with 4.
  EXPECT_EQ(zor_check_name(nullptr), 4);
  // A null pointer must simply return.
  zor_sanitize_name(nullptr);
}

} // namespace
