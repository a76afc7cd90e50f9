// Output dynamics: compressor and limiter gains, mute glide, hold window and meters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kv_dynamics.h"

namespace {

struct Stage {
    kv_dynamics d{};
    kv_dynamics_state s{};
    kv_dynamics_config c{};
    kv_dynamics_params p{};
    Stage(int block, float chunk) {
        // The defaults fill both config and params; the fixture then narrows to one channel and
        // sets block and chunk.
        kv_dynamics_get_defaults(&c, &p);
        c.channels = 1;
        c.block = block;
        c.chunk = chunk;
    }
    // init reads the config and params as they stand, so tests change them before calling it.
    void init() { kv_dynamics_init(&d, &s, &c, &p); }
    // Runs `blocks` blocks of a constant amplitude; returns the last output sample.
    float run(float amplitude, int blocks) {
        std::vector<float> buf(size_t(c.block));
        for (int k = 0; k < blocks; ++k) {
            std::fill(buf.begin(), buf.end(), amplitude);
            float* ch[1] = {buf.data()};
            kv_dynamics_process(&d, &s, ch, ch);
        }
        // The last sample of the final block, where the gain has had the longest to settle.
        return buf.back();
    }
    std::vector<float> levels() const {
        kv_dynamics_levels l;
        kv_dynamics_get_levels(&s, l);
        // The meters come back as six values: peak, level, compressor, limiter, total gain and a
        // sixth.
        return std::vector<float>(l, l + 6);
    }
};

float amplitudeOfDb(float db) { return std::pow(10.0f, db / 20.0f); }

TEST(Dynamics, DefaultsAndDerivedSettings) {
    Stage st(512, 128.0f);
    EXPECT_EQ(st.p.ratio, 4.0f);
    EXPECT_EQ(st.p.threshold_db, -24.0f);
    EXPECT_EQ(st.p.limit_db, -12.0f);
    st.p.flags = KV_DYNAMICS_BYPASS | KV_DYNAMICS_COMPRESSOR | KV_DYNAMICS_LIMITER;
    st.p.output_gain = 6.0f;
    st.p.hold_ms = 5000.0f;  // far more than ten chunks
    st.init();
    // With bypass set, the other flags are dropped and the output factor stays 1 despite the 6 dB
    // gain.
    EXPECT_EQ(st.d.flags, KV_DYNAMICS_BYPASS);
    EXPECT_EQ(st.d.output_factor, 1.0f);
    // The hold is capped at ten chunks; 5000 ms would otherwise be 1875 chunks of 128.
    EXPECT_EQ(st.d.hold, 10);
    // A one-pole release per chunk: 1 − exp(−128 / (0.2 · 48000)), a 0.2 s time constant.
    EXPECT_NEAR(st.d.release, 1.0 - std::exp(-128.0 / (0.2 * 48000.0)), 1e-7);
    // The 6 dB output gain as a linear factor, about 1.995.
    EXPECT_NEAR(st.d.jump, std::pow(10.0, 6.0 / 20.0), 1e-6);
}

TEST(Dynamics, MetersAfterReset) {
    Stage st(512, 128.0f);
    st.init();
    const std::vector<float> l = st.levels();
    // After reset the meters sit at their floors of -200 and -100, with gains at 0 dB.
    EXPECT_FLOAT_EQ(l[0], -200.0f);  // peak
    EXPECT_FLOAT_EQ(l[1], -100.0f);  // level
    EXPECT_NEAR(l[2], 0.0f, 1e-5f);
    EXPECT_NEAR(l[3], 0.0f, 1e-5f);
    EXPECT_NEAR(l[4], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(l[5], -200.0f);
}

TEST(Dynamics, CompressorAndLimiterReachTheirStaticGains) {
    struct Case {
        const char* name;
        int flags;
        float threshold, ratio, limit, input_db, compressor_db, limiter_db;
    } cases[] = {
        // 10 dB over -24 with ratio 4: -7.5 dB.
        {"compressor", KV_DYNAMICS_COMPRESSOR, -24.0f, 4.0f, -12.0f, -14.0f, -7.5f, 0.0f},
        // A compressed level of -6 dB (0 dB through -12 / ratio 2) under a -12 dB limit: -6 dB.
        {"limiter", KV_DYNAMICS_COMPRESSOR | KV_DYNAMICS_LIMITER, -12.0f, 2.0f, -12.0f, 0.0f, -6.0f, -6.0f},
        // The limiter alone on a -6 dB level.
        {"limiter alone", KV_DYNAMICS_LIMITER, -24.0f, 4.0f, -12.0f, -6.0f, 0.0f, -6.0f},
    };
    for (const Case& c : cases) {
        Stage st(512, 128.0f);
        st.p.flags = c.flags;
        st.p.threshold_db = c.threshold;
        st.p.ratio = c.ratio;
        st.p.limit_db = c.limit;
        st.init();
        const float a = amplitudeOfDb(c.input_db);  // a constant: mean square = a^2
        // 1500 blocks of 512 samples, 16 s, let both stages reach their static gains.
        const float out = st.run(a, 1500);
        EXPECT_NEAR(20 * std::log10(out / a), c.compressor_db + c.limiter_db, 0.01) << c.name;
        const std::vector<float> l = st.levels();
        EXPECT_NEAR(l[2], c.compressor_db, 0.01) << c.name;
        EXPECT_NEAR(l[3], c.limiter_db, 0.01) << c.name;
        EXPECT_NEAR(l[4], c.compressor_db + c.limiter_db, 0.02) << c.name;
        EXPECT_NEAR(l[0], c.input_db, 0.01) << c.name;
        EXPECT_NEAR(l[1], c.input_db, 0.01) << c.name;
    }
}

TEST(Dynamics, MuteFadesWithTheFastGlide) {
    Stage st(256, 64.0f);
    st.p.flags = KV_DYNAMICS_MUTE;
    st.init();
    std::vector<float> buf(256, 1.0f);
    float* ch[1] = {buf.data()};
    kv_dynamics_process(&st.d, &st.s, ch, ch);
    // k is the per-sample step of a 10 ms glide, so from a gain of 1 sample i is (1 − k)^(i+1).
    const double k = 1.0 - std::exp(-1.0 / (0.010 * 48000.0));
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(buf[i], std::pow(1.0 - k, i + 1), 1e-4) << i;
}

TEST(Dynamics, HoldKeepsALoudChunkForTenChunks) {
    // One chunk per block so the compressor level can be watched chunk by chunk.
    Stage st(64, 64.0f);
    st.p.flags = KV_DYNAMICS_PEAK | KV_DYNAMICS_COMPRESSOR;
    st.p.hold_ms = 1000.0f;
    st.p.release_ms = 1.0f;
    st.init();
    // 1000 ms at 64-sample chunks would be 750 chunks; the cap keeps it at 10.
    ASSERT_EQ(st.d.hold, 10);
    st.run(3.0f, 1);  // level 9, above the ring's initial 1.0
    float before = st.s.compressor_level;
    // Nine silent chunks follow; the loud chunk stays in the ten-chunk window, so the level may
    // not fall.
    for (int k = 1; k < 10; ++k) {
        st.run(0.0f, 1);
        EXPECT_GE(st.s.compressor_level, before) << "chunk " << k;
        before = st.s.compressor_level;
    }
    // The eleventh chunk pushes the loud one out, and the 1 ms release lets the level drop by more
    // than half.
    st.run(0.0f, 1);
    EXPECT_LT(st.s.compressor_level, 0.5f * before);
}

TEST(Dynamics, SilenceGlidesToTheOutputFactor) {
    Stage st(512, 128.0f);
    st.p.flags = KV_DYNAMICS_COMPRESSOR | KV_DYNAMICS_LIMITER;
    st.init();
    // The gain is forced down; 200 silent blocks must glide it back to the default output factor
    // of 1.
    st.s.gain = 0.25f;
    st.run(0.0f, 200);
    EXPECT_NEAR(st.s.gain, 1.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(st.s.compressor_level));
    EXPECT_NEAR(st.levels()[1], -100.0f, 0.01f);  // the meter floor
}

}  // namespace
