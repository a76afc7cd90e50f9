// Depth-immersion engine: parameter encoding, the device's decoding and the
// derived processing values.
#include <gtest/gtest.h>

#include <cmath>

#include "m2n_fixture.h"

namespace {

m2n_params defaults() {
    m2n_params p;
    m2n_get_defaults(nullptr, &p);
    return p;
}

// Words 0, 1, 2 and 5 default to zero, while the other words hold the encoded defaults of the
// stereo engine.
TEST(M2nParams, DefaultDeviceWords) {
    M2nPtr e = make_engine(0, 0);
    const uint32_t* w = e->device->word;
    EXPECT_EQ(w[3], 0x40u);
    EXPECT_EQ(w[4], 255u);
    for (int i = 6; i <= 9; ++i) EXPECT_EQ(w[i], 127u) << i;
    EXPECT_EQ(w[10], 76u);
    EXPECT_EQ(w[11], 128u);
    EXPECT_EQ(w[12], 255u);
    EXPECT_EQ(w[13], 128u);
    EXPECT_EQ(w[14], 128u);
    EXPECT_EQ(w[15], 1u);
    // Words 16 to 27 are the clarity words, four per group. ClarityWordsQuantiseToTheDeviceSteps
    // shows what they encode: word 16 is 40 ms, word 20 is -3 dB and word 24 is 800 ms.
    const uint32_t want[12] = {8, 8, 8, 8, 30, 40, 50, 60, 16, 12, 8, 6};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(w[16 + i], want[i]) << 16 + i;
    for (int i : {0, 1, 2, 5}) EXPECT_EQ(w[i], 0u);
}

// The derived values of the default stereo engine, reviewed once by hand.
TEST(M2nParams, DefaultDerivedValues) {
    M2nPtr e = make_engine(0, 0);
    const m2n_settings* s = e->settings;
    const m2n_system* sys = e->system;
    EXPECT_NEAR(s->immersion_level_db, -19.04f, 0.005f);
    EXPECT_NEAR(s->depth_level_db, 2.96f, 0.005f);
    EXPECT_NEAR(s->tilt_high_db, -0.0157f, 0.0001f);
    EXPECT_NEAR(s->tilt_low_db, 0.0078f, 0.0001f);
    EXPECT_NEAR(s->room_scale_a / 0.47f, 0.998f, 1e-4f);
    EXPECT_NEAR(s->room_scale_b / 0.94f, 0.998f, 1e-4f);
    EXPECT_EQ(s->centre_depth_db, -20.0f);
    EXPECT_EQ(s->centre_lr_db, -12.0f);
    EXPECT_EQ(s->core_level_db, -10.0f);
    EXPECT_NEAR(s->ambience_split_db, -9.8f, 1e-6f);
    EXPECT_EQ(s->flags & 0x1u, 0x1u);
    EXPECT_FLOAT_EQ(sys->input_scale, 1000.0f);
    EXPECT_FLOAT_EQ(sys->output_factor, 0.001f);
    EXPECT_FLOAT_EQ(sys->balance_left, 1.0f);
    EXPECT_FLOAT_EQ(sys->balance_right, 1.0f);
    // stereo input, no surround output: p = 0.98
    const double f = std::pow(10.0, 0.98), g = std::sqrt(2 * f / (f + 1));
    EXPECT_NEAR(sys->ambience_gain_a, std::pow(10.0, -19.0392 / 20) * g, 1e-5);
    EXPECT_NEAR(sys->ambience_gain_b, std::sqrt(2 / (f + 1)) / g, 1e-5);
    EXPECT_NEAR(sys->depth_gain, std::pow(10.0, 2.9608 / 20), 1e-4);
    // Both centre gains sit 3 dB below their settings: -12 becomes -15 dB and -20 becomes -23 dB.
    EXPECT_NEAR(sys->centre_lr_gain, std::pow(10.0, -15.0 / 20), 1e-6);
    EXPECT_NEAR(sys->centre_depth_gain, std::pow(10.0, -23.0 / 20), 1e-6);
    // the stereo layout forces the upmix amount to 1; three-signal variant by default
    EXPECT_FLOAT_EQ(s->upmix.amount, 1.0f);
    EXPECT_FLOAT_EQ(sys->upmix.dry_mix, 1.0f);
    EXPECT_EQ(sys->flags & 0x4000000u, 0x4000000u);
    EXPECT_EQ(sys->upmix.flags & 0x201000u, 0x201000u);
    EXPECT_EQ(sys->upmix.flags & 0x2u, 0u) << "bass split stays off";
    // room gains: all six front rooms alike, squares summing to 2
    double sum = 0;
    // If there are six equal gains whose squares sum to 2, each gain is √(1/3) ≈ 0.577.
    for (int i = 0; i < sys->n_rooms; ++i) sum += sys->room_gain[i] * sys->room_gain[i];
    EXPECT_NEAR(sum, 2.0, 1e-5);
    // clarity: level 1 from word 12, amount 76/255, detectors and the override
    EXPECT_FLOAT_EQ(s->clarity.level, 1.0f);
    // The clarity amount is word 10 (76) over 255, about 0.298.
    EXPECT_NEAR(s->clarity.amount, 76.0f / 255.0f, 1e-6f);
    EXPECT_EQ(s->clarity.flags & 0x68u, 0x60u);
    EXPECT_EQ(sys->clarity.flags & 0x1u, 0u);
    EXPECT_NEAR(s->clarity.band[0].v[4], -23.18f, 0.01f);
    EXPECT_NEAR(s->clarity.band[0].v[5], -23.18f, 0.01f);
    // A min_gain of 10^(-5.96/20) is about 0.503.
    EXPECT_NEAR(sys->clarity.detector[0].min_gain, std::pow(10.0, -5.96 / 20), 1e-3);
    EXPECT_EQ(sys->direct_channel[0], 0);
    EXPECT_EQ(sys->direct_channel[1], 1);
    // A stereo input has only two direct channels; -1 marks the third as unused.
    EXPECT_EQ(sys->direct_channel[2], -1);
}

// The quantisation steps follow from these numbers: 42 ms becomes step 8 = 40 ms (5 ms per step),
// -3.04 dB becomes step 30 = -3.0 dB (-0.1 dB per step), and 820 ms becomes step 16 = 800 ms (50
// ms per step).
TEST(M2nParams, ClarityWordsQuantiseToTheDeviceSteps) {
    M2nPtr e = make_engine(0, 0);
    m2n_params p = defaults();
    p.clarity_er_ms[0] = 42;
    p.clarity_r_gain_db[0] = -3.04f;
    p.clarity_rt60_ms[0] = 820;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    EXPECT_EQ(e->device->word[16], 8u);
    EXPECT_EQ(e->device->word[20], 30u);
    EXPECT_EQ(e->device->word[24], 16u);
    const m2n_detector_record& r = e->settings->clarity.detector[0];
    EXPECT_FLOAT_EQ(r.er_ms, 40.0f);
    EXPECT_NEAR(r.rgain_db, -3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(r.rt60_ms, 800.0f);
}

// Each value is clamped before encoding: width -0.5 gives 0, immersion 1.5 saturates at 255, NaN
// depth gives 0, a negative time gives 0, a positive gain gives 0 (word 21), and 1e9 ms saturates
// at 255 (word 26).
TEST(M2nParams, OutOfRangeValuesAreClampedBeforeEncoding) {
    M2nPtr e = make_engine(0, 0);
    m2n_params p = defaults();
    p.width = -0.5f;
    p.immersion_gain = 1.5f;
    p.depth_3d = std::nanf("");
    p.clarity_er_ms[0] = -50;       // negative time
    p.clarity_r_gain_db[1] = 40;    // a gain, not an attenuation
    p.clarity_rt60_ms[2] = 1e9f;    // beyond the byte
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    const uint32_t* w = e->device->word;
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[6], 255u);
    EXPECT_EQ(w[7], 0u);
    EXPECT_EQ(w[16], 0u);
    EXPECT_EQ(w[21], 0u);
    EXPECT_EQ(w[26], 255u);
}

TEST(M2nParams, CentreMixLowAndOff) {
    M2nPtr e = make_engine(0, 0);
    m2n_params p = defaults();
    p.centre_mix_off = 1;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    // centre_mix_off adds bit 0x400 to word 3 alongside the default 0x40, both centre levels drop
    // to -60 dB, and the ambience split flips sign from -9.8 to +9.8.
    EXPECT_EQ(e->device->word[3], 0x440u);
    EXPECT_EQ(e->settings->centre_depth_db, -60.0f);
    EXPECT_EQ(e->settings->centre_lr_db, -60.0f);
    EXPECT_EQ(e->settings->core_level_db, -20.0f);
    EXPECT_NEAR(e->settings->ambience_split_db, 9.8f, 1e-6f);
    // With centre_mix_low cleared as well, the centre levels rise above the defaults, from -20/-12
    // dB to -10/-6 dB, while the core level returns to -10 dB.
    p.centre_mix_low = 0;
    p.centre_mix_off = 0;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    EXPECT_EQ(e->settings->centre_depth_db, -10.0f);
    EXPECT_EQ(e->settings->centre_lr_db, -6.0f);
    EXPECT_EQ(e->settings->dynamics.v[4], 0.0f);
    EXPECT_EQ(e->settings->core_level_db, -10.0f);
}

// When the engine is off, bit 0x1 of word 3 is set and the path gains are zeroed; output_factor
// stays 0.001, so the 1000× input scale is still undone on the way out.
TEST(M2nParams, OffPassesThrough) {
    M2nPtr e = make_engine(3, 9);
    m2n_params p = defaults();
    p.on = 0;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    const m2n_system* sys = e->system;
    EXPECT_EQ(e->device->word[3] & 0x1u, 0x1u);
    EXPECT_FLOAT_EQ(sys->output_factor, 0.001f);
    EXPECT_EQ(sys->ambience_gain_a, 0.0f);
    EXPECT_EQ(sys->ambience_gain_2, 0.0f);
    EXPECT_EQ(sys->immersion_gain_2, 0.0f);
    EXPECT_EQ(sys->depth_gain, 0.0f);
    EXPECT_EQ(sys->flags & 0x800u, 0u);
    EXPECT_EQ(sys->flags & 0x1u, 0x1u);
    EXPECT_EQ(sys->clarity.flags & 0x1u, 0x1u);
}

// A level of zero encodes as a floor of -120 dB rather than minus infinity, and clarity 0 bypasses
// the clarity module at unity output gain.
TEST(M2nParams, ZeroLevelsSilenceTheirPaths) {
    M2nPtr e = make_engine(0, 0);
    m2n_params p = defaults();
    p.immersion_gain = 0;
    p.depth_3d = 0;
    p.clarity = 0;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    EXPECT_EQ(e->settings->immersion_level_db, -120.0f);
    EXPECT_EQ(e->settings->immersion_level2_db, -120.0f);
    EXPECT_EQ(e->settings->depth_level_db, -120.0f);
    EXPECT_EQ(e->settings->clarity.flags & 0x40u, 0u);
    EXPECT_EQ(e->system->clarity.flags & 0x1u, 0x1u) << "clarity bypassed";
    EXPECT_NEAR(e->system->clarity.output_gain, 1.0f, 1e-6f);
}

// Each call starts again from the encoded parameters, so three identical calls apply +6 dB once:
// output_factor becomes 0.001 · 10^0.3 ≈ 0.001995, and immersion becomes -19.04 + 2 = -17.04 dB.
TEST(M2nParams, OffsetsDoNotAccumulateOverRepeatedCalls) {
    M2nPtr e = make_engine(0, 0);
    m2n_params p = defaults();
    p.gain_offset_db = 6;
    p.immersion_offset_db = 2;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    EXPECT_NEAR(e->settings->output_level_db, 6.0f, 1e-6f);
    EXPECT_NEAR(e->settings->immersion_level_db, -17.04f, 0.005f);
    EXPECT_NEAR(e->system->output_factor, 0.001f * std::pow(10.0f, 0.3f), 1e-7f);
}

// Handle gains convert from dB: -6 dB is about 0.501 and -20 dB is 0.1, while the centre mix gain
// reads 1.0 even with a 3 dB trim on this stereo-input engine.
TEST(M2nParams, HandleValues) {
    M2nPtr e = make_engine(0, 9);
    m2n_params p = defaults();
    p.centre_trim_db = 3;
    p.lfe_gain_db = -6;
    p.aux_gain_db[2] = -20;
    p.pair_mute[4] = 1;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    EXPECT_NEAR(e->centre_mix_gain, 1.0f, 1e-6f);
    EXPECT_NEAR(e->lfe_gain, std::pow(10.0f, -0.3f), 1e-6f);
    EXPECT_NEAR(e->aux_gain[2], 0.1f, 1e-6f);
    EXPECT_EQ(e->pair_mute[4], 1);
    // aux_off overrides the individual auxiliary gains, zeroing all of them, and sets settings
    // flag bit 0x10000.
    p.aux_off = 1;
    ASSERT_EQ(m2n_set_params(e.get(), &p), 0);
    for (float g : e->aux_gain) EXPECT_EQ(g, 0.0f);
    EXPECT_EQ(e->settings->flags & 0x10000u, 0x10000u);
}

// Bits 0x18 of the settings flags are set only when the input lacks the upper pairs, so that the
// engine generates them.
TEST(M2nParams, SettingsFlagsOfTheInput) {
    // an input with upper fronts (15) and upper rears (19) generates neither pair
    M2nPtr e = make_engine(9, 9);
    EXPECT_EQ(e->settings->flags & 0x18u, 0u);
    M2nPtr f = make_engine(3, 9);
    EXPECT_EQ(f->settings->flags & 0x18u, 0x18u);
}

}  // namespace
