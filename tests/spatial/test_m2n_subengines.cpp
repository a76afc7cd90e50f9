// Depth-immersion engine: the sub-engines on their own (detector, delay line,
// compressor, limiter, clarity module, depth module, upmix core).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "m2n_fixture.h"

namespace {

// The record is positional, starting with flags and an output gain in dB, followed by 40 ms, -3 dB
// and 800 ms; 40 ms is 1920 samples, which rounds up to n_er = 4 frames of 512. A decay of 60 dB
// over 800 ms is 0.8 dB per 10.67 ms frame, and 10^(-0.08) = 0.8318, a per-frame energy factor.
TEST(M2nDetector, KernelOfTheDefaultRoom) {
    m2n_detector d{};
    const m2n_detector_record r{0, 0, 40, -3, 800, 0, 0, 2.0f, 1.0f, 1.2f, -10, 10, 40};
    m2n_detector_setup(&d, &r, 48000.0f, 512);
    EXPECT_NEAR(d.decay, 0.8318f, 1e-4f);
    EXPECT_EQ(d.n_er, 4);
    // -3 dB as an amplitude factor, about 0.501.
    const float g = std::pow(10.0f, -0.3f);
    EXPECT_FLOAT_EQ(d.kernel[0], 1.0f);
    // K[1] = E[1] + D[1] = h g - h g
    EXPECT_NEAR(d.kernel[1], 0.0f, 1e-6f);
    // the early window continues as h E[k-1] while the inverse decay goes on
    EXPECT_NEAR(d.kernel[2], d.decay * d.decay * g - d.decay * g * d.decay * g + (1 - g) * d.decay * (-d.decay * g), 1e-5f);
    for (float k : d.kernel) EXPECT_TRUE(std::isfinite(k));
}

// With bit 0x1 set, any input gives gain 1; the second field of -6 dB becomes out_scale =
// 10^(-6/20) ≈ 0.5012 once the bypass is cleared.
TEST(M2nDetector, BypassGivesTheOutputScaleAndSilenceStaysFinite) {
    m2n_detector d{};
    m2n_detector_record r{0x1, -6, 40, -3, 800, 0, 0, 2.0f, 1.0f, 1.2f, -10, 10, 40};
    m2n_detector_setup(&d, &r, 48000.0f, 512);
    m2n_detector_history h;
    m2n_detector_reset(&h);
    EXPECT_EQ(m2n_detector_gain(&d, &h, 123.0f), 1.0f) << "bit 0x1 takes the gain as 1";
    r.flags = 0;
    m2n_detector_setup(&d, &r, 48000.0f, 512);
    EXPECT_NEAR(d.out_scale, 0.5012f, 1e-4f);
    m2n_detector_reset(&h);
    float g = 0;
    // Three hundred frames of exact zero check that the detector never produces a non-finite gain
    // on a silent input.
    for (int i = 0; i < 300; ++i) g = m2n_detector_gain(&d, &h, 0.0f);
    EXPECT_TRUE(std::isfinite(g));
    // a burst followed by silence: the predicted tail lowers the gain, within its floor
    m2n_detector_reset(&h);
    // After twenty frames of level 1 and then near-silence, the gain must fall at or below
    // out_scale but no lower than min_gain · out_scale.
    for (int i = 0; i < 20; ++i) m2n_detector_gain(&d, &h, 1.0f);
    g = m2n_detector_gain(&d, &h, 1e-6f);
    EXPECT_LE(g, d.out_scale);
    EXPECT_GE(g, d.min_gain * d.out_scale - 1e-6f);
}

// At 48 kHz, 100/48 ms is 100 samples and 50/48 ms is 50; with an all-pass coefficient of 0, the
// two delays add up to 150 samples and a gain of 0.5 (20·log10 0.5 ≈ -6.02 dB) is applied once.
TEST(M2nDelayLine, PureDelayWithoutAllPassCoefficient) {
    m2n_delay_line l{};
    l.n = 512;
    l.stride = 1;
    l.main_length = 200;
    l.second_length = 60;
    m2n_delay_line_derive(&l, 100 / 48.0f, 50 / 48.0f, 0.0f, 20 * std::log10(0.5f), 48000.0f, 0);
    EXPECT_EQ(l.main_delay, 100);
    EXPECT_EQ(l.second_delay, 50);
    std::vector<float> main(l.main_length), second(l.second_length), in(512), out(512);
    // Both write positions start at 0; the buffer lengths of 200 and 60 exceed the delays of 100
    // and 50.
    m2n_delay_memory mem{0, main.data(), 0, second.data()};
    in[0] = 1.0f;
    m2n_delay_line_process(&l, &mem, in.data(), out.data());
    for (int k = 0; k < 512; ++k) EXPECT_NEAR(out[k], k == 150 ? 0.5f : 0.0f, 1e-7f) << k;
    // across frames as well: an impulse at the end of one frame comes out in the next
    std::fill(in.begin(), in.end(), 0.0f);
    std::fill(out.begin(), out.end(), 0.0f);
    in[500] = 1.0f;
    m2n_delay_line_process(&l, &mem, in.data(), out.data());
    std::fill(in.begin(), in.end(), 0.0f);
    std::vector<float> out2(512);
    m2n_delay_line_process(&l, &mem, in.data(), out2.data());
    // The impulse at sample 500 comes out at sample 650 = 512 + 138, in the next frame, so the
    // delay state carried in mem must survive between calls.
    EXPECT_NEAR(out2[650 - 512], 0.5f, 1e-7f);
}

// With an all-pass coefficient of 0.6 and 0 dB gain, a unit impulse must keep a total energy of 1;
// 40 frames (20480 samples) give the tail time to die out.
TEST(M2nDelayLine, AllPassKeepsTheEnergy) {
    m2n_delay_line l{};
    l.n = 512;
    l.stride = 1;
    l.main_length = 64;
    l.second_length = 40;
    m2n_delay_line_derive(&l, 10 / 48.0f, 37 / 48.0f, 0.6f, 0.0f, 48000.0f, 0);
    std::vector<float> main(l.main_length), second(l.second_length), in(512), out(512);
    m2n_delay_memory mem{0, main.data(), 0, second.data()};
    in[0] = 1.0f;
    double e = 0;
    for (int f = 0; f < 40; ++f) {
        std::fill(out.begin(), out.end(), 0.0f);
        m2n_delay_line_process(&l, &mem, in.data(), out.data());
        for (float v : out) e += v * v;
        in[0] = 0.0f;
    }
    EXPECT_NEAR(e, 1.0, 1e-4);
}

// The fixture works on a copy of the default stereo engine's level_detector configuration, with
// its own state reset before each test; run feeds x0/x1 and writes y0/y1 using the given mode
// word.
struct CompressorFixture : ::testing::Test {
    M2nPtr engine = make_engine(0, 0);
    m2n_compressor c = engine->system->level_detector;
    m2n_compressor_state st{};
    std::vector<float> x0 = std::vector<float>(512), x1 = std::vector<float>(512);
    std::vector<float> y0 = std::vector<float>(512), y1 = std::vector<float>(512);
    void SetUp() override { m2n_compressor_reset(&c, &st); }
    void run(uint32_t mode) {
        const float* in[2] = {x0.data(), x1.data()};
        float* out[2] = {y0.data(), y1.data()};
        m2n_compressor_process(&c, &st, in, out, mode);
    }
};

// Identical channels of σ 300 for 50 frames; the matrix entries must stay finite and within [-1,
// 1.5], with a 1% margin.
TEST_F(CompressorFixture, IdenticalInputsKeepAFiniteMatrix) {
    std::mt19937 rng(1);
    std::normal_distribution<float> n(0.0f, 300.0f);
    for (int f = 0; f < 50; ++f) {
        for (int k = 0; k < 512; ++k) x0[k] = x1[k] = n(rng);
        run(0x1E);
    }
    for (float m : {st.m00, st.m01, st.m10, st.m11}) {
        EXPECT_TRUE(std::isfinite(m));
        EXPECT_GE(m, -1.0f * 1.01f);
        EXPECT_LE(m, 1.5f * 1.01f);
    }
    for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(y0[k]) && std::isfinite(y1[k]));
}

TEST_F(CompressorFixture, OneSilentInputStaysFinite) {
    std::mt19937 rng(2);
    std::normal_distribution<float> n(0.0f, 300.0f);
    for (int f = 0; f < 50; ++f) {
        for (int k = 0; k < 512; ++k) {
            x0[k] = n(rng);
            x1[k] = 0.0f;
        }
        run(0x1E);
    }
    for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(y0[k]) && std::isfinite(y1[k]));
    EXPECT_TRUE(std::isfinite(st.m00) && std::isfinite(st.m11));
}

// With width fixed at 1 and mode 0x802, the outputs must equal the partly correlated inputs sample
// for sample.
TEST_F(CompressorFixture, FixedWidthOneIsTheIdentity) {
    c.width = 1.0f;
    std::mt19937 rng(3);
    std::normal_distribution<float> n(0.0f, 100.0f);
    for (int f = 0; f < 5; ++f) {
        for (int k = 0; k < 512; ++k) {
            x0[k] = n(rng);
            x1[k] = 0.3f * x0[k] + n(rng);
        }
        run(0x802);
        for (int k = 0; k < 512; ++k) {
            ASSERT_FLOAT_EQ(y0[k], x0[k]);
            ASSERT_FLOAT_EQ(y1[k], x1[k]);
        }
    }
}

// A pair held at 1.0 against a silent side chain; 3000 frames of 512 samples at 48 kHz is 32 s,
// enough for the slow envelope to settle.
TEST(M2nLimiter, SilentSideChainSettlesAtTheAllowedExcess) {
    M2nPtr engine = make_engine(0, 0);
    const m2n_limiter l = engine->system->depth_module.limiter_1;
    m2n_limiter_state st;
    m2n_limiter_reset(&st);
    std::vector<float> a(512, 1.0f), b(512, 1.0f), z(512, 0.0f), oa(512), ob(512);
    float* pair[2] = {a.data(), b.data()};
    const float* side[2] = {z.data(), z.data()};
    float* out[2] = {oa.data(), ob.data()};
    for (int f = 0; f < 3000; ++f) m2n_limiter_process(&l, &st, pair, side, out);  // 32 s: the slow envelope falls by 500 ms steps
    // Once settled, the slow and fast envelopes are equal in dB, so e reduces to limit_db.
    const float e = 10 * std::log10(st.slow) + l.limit_db - 10 * std::log10(st.fast);
    EXPECT_NEAR(e, l.limit_db, 1e-3f);
    // The expected gain comes from e: the ratio applied to the negative part of e, no lower than
    // limit_floor, times limit_gain; it is checked on the last sample of the last frame.
    const float g = std::max(l.limit_floor, std::pow(10.0f, std::min(e, 0.0f) * 0.05f * l.limit_ratio)) * l.limit_gain;
    EXPECT_NEAR(oa[511], g, 1e-3f);
}

// The test runs a copy of the engine's clarity module cut down to one band at unity input and
// output gain, with every gain computer given flags 0x1 | 0x800, so the output must match the
// input exactly over three frames.
TEST(M2nClarity, OneBandPassesTheSignalUnfiltered) {
    M2nPtr engine = make_engine(0, 0);
    m2n_clarity c = engine->system->clarity;
    c.n_bands = 1;
    c.flags = 0x800000u | 0x10000000u;
    c.input_gain = 1.0f;
    c.output_gain = 1.0f;
    for (auto& gc : c.gain_computer) gc.flags = 0x1u | 0x800u;
    auto st = std::make_unique<m2n_clarity_state>();
    m2n_clarity_reset(&c, st.get());
    std::vector<std::vector<float>> in(2, std::vector<float>(512)), out = in, work = in;
    std::mt19937 rng(4);
    std::normal_distribution<float> n(0.0f, 1000.0f);
    float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    float* wp[2] = {work[0].data(), work[1].data()};
    for (int f = 0; f < 3; ++f) {
        for (auto& ch : in)
            for (float& v : ch) v = n(rng);
        m2n_clarity_process(&c, st.get(), ip, op, wp);
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 512; ++k) ASSERT_FLOAT_EQ(out[j][k], in[j][k]);
    }
    // four bands split and sum again: no longer the same samples
    c.n_bands = 4;
    m2n_clarity_process(&c, st.get(), ip, op, wp);
    double diff = 0;
    for (int k = 0; k < 512; ++k) diff += std::fabs(out[0][k] - in[0][k]);
    EXPECT_GT(diff, 1.0);
}

// The test runs the six-channel engine's own clarity module and state for 100 noisy frames
// followed by 100 silent ones; afterwards each band's energy must stay at or above 1e-20 and each
// channel gain must stay above zero.
TEST(M2nClarity, DefaultModuleOnSilenceAndNoiseStaysFinite) {
    M2nPtr engine = make_engine(3, 9);
    const m2n_clarity& c = engine->system->clarity;
    m2n_clarity_state* st = &engine->state->clarity;
    const int nch = c.n_channels;
    std::vector<std::vector<float>> in(nch, std::vector<float>(512)), out = in, work = in;
    std::vector<float*> ip, op, wp;
    for (int j = 0; j < nch; ++j) {
        ip.push_back(in[j].data());
        op.push_back(out[j].data());
        wp.push_back(work[j].data());
    }
    std::mt19937 rng(5);
    std::normal_distribution<float> n(0.0f, 100.0f);
    for (int f = 0; f < 200; ++f) {
        const bool loud = f < 100;
        for (auto& ch : in)
            for (float& v : ch) v = loud ? n(rng) : 0.0f;
        m2n_clarity_process(&c, st, ip.data(), op.data(), wp.data());
        for (int j = 0; j < nch; ++j)
            for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(out[j][k]));
    }
    for (const auto& band : st->band) {
        EXPECT_GE(band.energy, 1e-20f);
        for (int j = 0; j < nch; ++j) EXPECT_GT(band.gain_ch[j], 0.0f);
    }
}

// A single band of a copied depth module, using flags 0x1 | 0x2, must give exactly half of each
// input.
TEST(M2nDepth, SingleBandWithoutCompressorIsTheScaledInput) {
    M2nPtr engine = make_engine(0, 0);
    m2n_depth_module dm = engine->system->depth_module;
    dm.n_bands = 1;
    dm.flags = 0x1u | 0x2u;  // no compressor, summing
    dm.output_gain = 0.5f;
    auto st = std::make_unique<m2n_depth_state>();
    m2n_depth_reset(&dm, st.get());
    std::vector<float> a(512), b(512), oa(512), ob(512), w0(512), w1(512);
    for (int k = 0; k < 512; ++k) {
        a[k] = std::sin(0.01f * k);
        b[k] = std::cos(0.02f * k);
    }
    float* in[2] = {a.data(), b.data()};
    float* out[2] = {oa.data(), ob.data()};
    float* work[2] = {w0.data(), w1.data()};
    m2n_depth_process(&dm, st.get(), in, out, work);
    for (int k = 0; k < 512; ++k) {
        ASSERT_FLOAT_EQ(oa[k], 0.5f * a[k]);
        ASSERT_FLOAT_EQ(ob[k], 0.5f * b[k]);
    }
    // After the mono sum is switched on, both outputs must be identical.
    dm.flags |= 0x100000u;  // mono sum first
    m2n_depth_process(&dm, st.get(), in, out, work);
    for (int k = 0; k < 512; ++k) ASSERT_FLOAT_EQ(oa[k], ob[k]);
}

// The upmix core of a left/right/centre engine, run on its own.
struct UpmixFixture : ::testing::Test {
    M2nPtr engine = make_engine(2, 2);
    // The fixture works on a copy of the upmix configuration of format 2 into layout 2, runs it
    // with its own state, and passes prev alongside cur on each call.
    m2n_upmix up = engine->system->upmix;
    std::unique_ptr<m2n_upmix_state> st = std::make_unique<m2n_upmix_state>();
    std::vector<float> prev[2], cur[2], out[3];
    double energy[3] = {};
    UpmixFixture() {
        for (auto* v : {prev, cur}) v[0].assign(512, 0.0f), v[1].assign(512, 0.0f);
        for (auto& o : out) o.assign(512, 0.0f);
    }
    // Runs frames of the given left/right signals; energies of the last half.
    template <class Gen>
    void run(int frames, Gen gen) {
        for (auto& e : energy) e = 0;
        for (int f = 0; f < frames; ++f) {
            for (int k = 0; k < 512; ++k) gen(f * 512 + k, cur[0][k], cur[1][k]);
            for (auto& o : out) std::fill(o.begin(), o.end(), 0.0f);
            const float* p[2] = {prev[0].data(), prev[1].data()};
            float* in[2] = {cur[0].data(), cur[1].data()};
            // Only three outputs are used; the last two output pointers are left null.
            float* o[5] = {out[0].data(), out[1].data(), out[2].data(), nullptr, nullptr};
            m2n_upmix_process(&up, st.get(), p, engine->heap, in, o, nullptr, 0, false);
            if (f >= frames / 2)
                for (int c = 0; c < 3; ++c)
                    for (float v : out[c]) energy[c] += v * v;
            // The previous frame is updated after processing, so the next call receives this frame
            // as its previous one.
            prev[0] = cur[0];
            prev[1] = cur[1];
        }
    }
};

TEST_F(UpmixFixture, CommonSignalGoesToTheCentre) {
    std::mt19937 rng(6);
    std::normal_distribution<float> n(0.0f, 1.0f);
    // Identical noise on left and right must put more than four times the energy of each side into
    // the centre.
    run(40, [&](int, float& l, float& r) { l = r = n(rng); });
    EXPECT_GT(energy[2], 4 * energy[0]);
    EXPECT_GT(energy[2], 4 * energy[1]);
    // With flag 0x80 added, the centre must carry nothing while left still carries energy.
    up.flags |= 0x80u;
    run(40, [&](int, float& l, float& r) { l = r = n(rng); });
    EXPECT_EQ(energy[2], 0.0);
    EXPECT_GT(energy[0], 0.0);
}

// Left carries noise and right is exact silence for 20 frames; the right power must stay above
// zero (its log is finite), and every gain must stay within [-1, 1.5].
TEST_F(UpmixFixture, OneSilentChannelKeepsTheGainsBounded) {
    std::mt19937 rng(7);
    std::normal_distribution<float> n(0.0f, 1.0f);
    run(20, [&](int, float& l, float& r) {
        l = n(rng);
        r = 0.0f;
    });
    for (int w = 0; w < up.n_bands; ++w) {
        const float d = 10 * std::log10(st->p_r[w]) - 10 * std::log10(st->p_l[w]);
        EXPECT_TRUE(std::isfinite(d));
        for (int g = 0; g < 6; ++g) {
            ASSERT_TRUE(std::isfinite(st->g[g][w]));
            ASSERT_GE(st->g[g][w], -1.0f);
            ASSERT_LE(st->g[g][w], 1.5f);
        }
    }
    EXPECT_GT(energy[0], 10 * energy[1]);
}

// flags = 0x1 replaces every other upmix flag. Each run(1) makes one frame; from frame 2 onward,
// left and right must equal the previous frame's input and the centre must be exactly zero, while
// frames 0 and 1 are not checked.
TEST_F(UpmixFixture, IdentityFlagDelaysTheInputByOneFrame) {
    up.flags = 0x1u;
    std::vector<float> last_l(512), last_r(512);
    std::mt19937 rng(8);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int f = 0; f < 6; ++f) {
        run(1, [&](int, float& l, float& r) {
            l = n(rng);
            r = n(rng);
        });
        if (f >= 2)
            for (int k = 0; k < 512; ++k) {
                ASSERT_NEAR(out[0][k], last_l[k], 1e-4f) << "frame " << f << " sample " << k;
                ASSERT_NEAR(out[1][k], last_r[k], 1e-4f);
                ASSERT_EQ(out[2][k], 0.0f);
            }
        last_l = cur[0];
        last_r = cur[1];
    }
}

}  // namespace
