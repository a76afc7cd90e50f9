// Depth-immersion engine: whole frames through m2n_process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "m2n_fixture.h"

namespace {

// Every test here starts from the engine defaults that m2n_get_defaults fills in when given a null
// first argument, then changes only the fields it is testing.
m2n_params defaults() {
    m2n_params p;
    m2n_get_defaults(nullptr, &p);
    return p;
}

// Sets input channel i to the constant i + 1 over the whole frame, so six inputs read 1 to 6 and
// each output value can be traced back to the inputs that fed it.
void fill_constant(FrameBuffers& b) {
    for (size_t i = 0; i < b.in.size(); ++i) std::fill(b.in[i].begin(), b.in[i].end(), static_cast<float>(i + 1));
}

// Format 3 into layout 9 gives six inputs and fourteen outputs; with on = 0 the engine bypasses
// processing, so every output is a plain sum of constant inputs.
TEST(M2nFrames, BypassWithFourteenOutputsCopiesAndAddsTheAuxiliaryPair) {
    m2n_params p = defaults();
    p.on = 0;
    int rc = 1;
    M2nPtr e = make_engine(3, 9, 48000.0f, 0, &rc, &p);
    ASSERT_EQ(rc, 0);
    FrameBuffers b(6, 14, 512);
    fill_constant(b);
    m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
    // Outputs 0 to 3 are inputs 1 to 4 unchanged; outputs 6 to 13 alternate between two values
    // exactly 1 apart, repeating the 3 and 4 of the third and fourth inputs plus a shared offset.
    const float want[14] = {1,        2,        3,        4,        8.123838f, 10.123838f, 3.123838f,
                            4.123838f, 3.123838f, 4.123838f, 3.123838f, 4.123838f,  3.123838f,  4.123838f};
    // In bypass, constant inputs give constant outputs, so sampling every 97th sample is enough:
    // that checks k = 0, 97, ..., 485, six points spread over the frame.
    for (int o = 0; o < 14; ++o)
        for (int k = 0; k < 512; k += 97) EXPECT_NEAR(b.out[o][k], want[o], 1e-5f) << "output " << o;
    // without a centre channel the auxiliary pair is the front pair itself
    M2nPtr f = make_engine(0, 9, 48000.0f, 0, &rc, &p);
    // Format 0 has only two inputs, so only the values 1 and 2 exist; rc and p carry over from the
    // first engine.
    FrameBuffers c(2, 14, 512);
    fill_constant(c);
    m2n_process(f.get(), c.in_ptr.data(), c.out_ptr.data());
    EXPECT_FLOAT_EQ(c.out[4][0], 1.0f);
    EXPECT_FLOAT_EQ(c.out[5][0], 2.0f);
    // Output 13 reading 2 shows that the front pair, standing in as the auxiliary pair, also lands
    // on the last lower pair.
    EXPECT_FLOAT_EQ(c.out[13][0], 2.0f);
}

// As the two comments below show, pair_mute[i] silences outputs 2i and 2i + 1; output 0 still
// reading input 1 shows that a mute reaches only its own pair.
TEST(M2nFrames, PairMutesAndLfeGain) {
    m2n_params p = defaults();
    p.on = 0;
    p.pair_mute[1] = 1;  // outputs 2 and 3
    p.pair_mute[6] = 1;  // outputs 12 and 13, after the auxiliary addition
    int rc = 1;
    M2nPtr e = make_engine(3, 9, 48000.0f, 0, &rc, &p);
    FrameBuffers b(6, 14, 512);
    fill_constant(b);
    m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
    for (int o : {2, 3, 12, 13}) EXPECT_EQ(b.out[o][0], 0.0f) << o;
    EXPECT_FLOAT_EQ(b.out[0][0], 1.0f);
    // m2n_set_params changes a live engine; the LFE gain of -6 dB is 10^-0.3, about 0.501, so
    // output 3 goes from 4 to about 2.005.
    p.pair_mute[1] = 0;
    p.lfe_gain_db = -6;
    m2n_set_params(e.get(), &p);
    // The inputs are refilled because m2n_process rewrites its input buffers in place (see
    // InputsAreConditionedInPlace).
    fill_constant(b);
    m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
    EXPECT_NEAR(b.out[3][0], 4.0f * std::pow(10.0f, -0.3f), 1e-5f);
}

// Outputs 14 and 15 feed the lower pairs only while they are the engine's own
// auxiliary pair (exactly 14 outputs).
TEST(M2nFrames, AuxiliaryAdditionsOnlyWhileThePairIsLive) {
    // For each case, two engines differ only in their three auxiliary gains (the defaults against
    // +20 dB); if any output sample differs between them, the auxiliary pair reached the outputs.
    // min_outputs is passed to make_engine as its fourth argument, and only layout 9 with no
    // minimum is expected to differ.
    struct Case {
        int layout, min_outputs;
        bool live;
    } cases[] = {{6, 16, false},  {7, 16, false},  {8, 16, false}, {9, 16, false}, {10, 16, false},
                 {11, 16, false}, {12, 16, false}, {13, 0, false}, {9, 0, true}};
    for (const Case& c : cases) {
        m2n_params quiet = defaults(), loud = defaults();
        loud.aux_gain_db[0] = loud.aux_gain_db[1] = loud.aux_gain_db[2] = 20;
        int rc = 1;
        M2nPtr a = make_engine(3, c.layout, 48000.0f, c.min_outputs, &rc, &quiet);
        ASSERT_EQ(rc, 0);
        M2nPtr b = make_engine(3, c.layout, 48000.0f, c.min_outputs, &rc, &loud);
        const int nout = m2n_get_n_outputs(a.get());
        FrameBuffers fa(6, nout, 512), fb(6, nout, 512);
        std::mt19937 rng(9);
        std::normal_distribution<float> n(0.0f, 0.1f);
        bool differ = false;
        // Four frames rather than one, because the engine delays its output by a frame (see
        // OffStereoIsTheInputOneFrameLater) and the first output frame alone could hide a
        // difference.
        for (int f = 0; f < 4; ++f) {
            for (int i = 0; i < 6; ++i)
                for (int k = 0; k < 512; ++k) fa.in[i][k] = fb.in[i][k] = n(rng);
            m2n_process(a.get(), fa.in_ptr.data(), fa.out_ptr.data());
            m2n_process(b.get(), fb.in_ptr.data(), fb.out_ptr.data());
            for (int o = 0; o < nout; ++o)
                for (int k = 0; k < 512; ++k) {
                    ASSERT_TRUE(std::isfinite(fa.out[o][k]));
                    // Exact float inequality is used, so a single differing sample anywhere across
                    // the four frames is enough to count.
                    differ |= fa.out[o][k] != fb.out[o][k];
                }
        }
        EXPECT_EQ(differ, c.live) << "layout " << c.layout << " with " << nout << " outputs";
    }
}

// Mean square from index `from` to the end, summed in double; `from` must be below x.size(),
// otherwise the division is 0/0.
double rms(const std::vector<float>& x, size_t from = 0) {
    double s = 0;
    for (size_t k = from; k < x.size(); ++k) s += static_cast<double>(x[k]) * x[k];
    return std::sqrt(s / (x.size() - from));
}

// The calibration program's use: stereo in, stereo out, on.
TEST(M2nFrames, StereoSineKeepsItsLevelAndIsRepeatable) {
    M2nPtr a = make_engine(0, 0), b = make_engine(0, 0);
    ASSERT_TRUE(a && b);
    // A peak of 0.1·√2 ≈ 0.1414 gives a sine RMS of exactly 0.1.
    const double amp = 0.1 * std::sqrt(2.0);  // -20 dBFS
    // 96000 / 512 is 187.5, and integer division makes it 187 frames, just under two seconds.
    const int frames = 2 * 48000 / 512;
    std::vector<float> out_a[2], out_b[2], in_all;
    FrameBuffers fa(2, 2, 512), fb(2, 2, 512);
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < 512; ++k) {
            // The phase comes from the absolute sample index f·512 + k, so the sine continues
            // across frame boundaries without a jump.
            const float v = static_cast<float>(amp * std::sin(2 * M_PI * 1000.0 * (f * 512 + k) / 48000.0));
            fa.in[0][k] = fa.in[1][k] = fb.in[0][k] = fb.in[1][k] = v;
            in_all.push_back(v);
        }
        m2n_process(a.get(), fa.in_ptr.data(), fa.out_ptr.data());
        m2n_process(b.get(), fb.in_ptr.data(), fb.out_ptr.data());
        for (int c = 0; c < 2; ++c) {
            out_a[c].insert(out_a[c].end(), fa.out[c].begin(), fa.out[c].end());
            out_b[c].insert(out_b[c].end(), fb.out[c].begin(), fb.out[c].end());
        }
    }
    const double in_level = rms(in_all);
    for (int c = 0; c < 2; ++c) {
        for (float v : out_a[c]) ASSERT_TRUE(std::isfinite(v));
        // memcmp compares bit patterns, so two fresh instances given the same input must produce
        // bitwise identical output, not merely close output.
        ASSERT_EQ(std::memcmp(out_a[c].data(), out_b[c].data(), out_a[c].size() * sizeof(float)), 0)
            << "two instances differ";
        // Only the second half is measured, so start-up transients and the one-frame latency do
        // not pull the level down.
        const double level = rms(out_a[c], out_a[c].size() / 2);
        const double db = 20 * std::log10(level / in_level);
        EXPECT_GT(level, 0.0);
        EXPECT_LT(std::fabs(db), 12.0) << "output " << c << " at " << db << " dB";
    }
    // the engine never writes the caller's memory beyond its two outputs
    EXPECT_EQ(a->n_outputs, 2);
}

// Switched off with two outputs the frame driver still runs, set up to pass the
// front pair through with the upmix core's one frame of latency.
TEST(M2nFrames, OffStereoIsTheInputOneFrameLater) {
    // Although switched off, the stereo engine still adds one frame of latency, so each output
    // frame must equal the previous input frame to within 1e-5.
    m2n_params p = defaults();
    p.on = 0;
    int rc = 1;
    M2nPtr e = make_engine(0, 0, 48000.0f, 0, &rc, &p);
    ASSERT_EQ(rc, 0);
    FrameBuffers b(2, 2, 512);
    std::mt19937 rng(12);
    std::normal_distribution<float> n(0.0f, 0.1f);
    // `last` starts as zeros, so frame 0 must come out silent.
    std::vector<float> last[2] = {std::vector<float>(512), std::vector<float>(512)};
    for (int f = 0; f < 20; ++f) {
        for (int k = 0; k < 512; ++k) {
            b.in[0][k] = n(rng);
            b.in[1][k] = n(rng);
        }
        // The inputs are copied before processing because m2n_process conditions the input buffers
        // in place.
        const std::vector<float> now[2] = {b.in[0], b.in[1]};
        m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k) ASSERT_NEAR(b.out[c][k], last[c][k], 1e-5f) << "frame " << f;
        last[0] = now[0];
        last[1] = now[1];
    }
}

TEST(M2nFrames, StereoAt44100Hz) {
    M2nPtr e = make_engine(0, 0, 44100.0f);
    ASSERT_TRUE(e);
    // At 44.1 kHz the frame size stays 512 samples.
    EXPECT_EQ(m2n_get_frame_size(e.get()), 512);
    FrameBuffers b(2, 2, 512);
    double out_energy = 0;
    for (int f = 0; f < 100; ++f) {
        for (int k = 0; k < 512; ++k)
            b.in[0][k] = b.in[1][k] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (f * 512 + k) / 44100.0));
        m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
        for (const auto& ch : b.out)
            for (float v : ch) {
                ASSERT_TRUE(std::isfinite(v));
                out_energy += v * v;
            }
    }
    EXPECT_GT(out_energy, 0.0);
}

// An input with an RMS near 0.007 must come back more than 100 times larger in the caller's
// buffer, which fits the input_scale of 1000 checked in DefaultDerivedValues.
TEST(M2nFrames, InputsAreConditionedInPlace) {
    M2nPtr e = make_engine(0, 0);
    FrameBuffers b(2, 2, 512);
    for (int k = 0; k < 512; ++k) b.in[0][k] = b.in[1][k] = 0.01f * std::sin(0.05f * k);
    const std::vector<float> before = b.in[0];
    m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
    EXPECT_GT(rms(b.in[0]), 100 * rms(before)) << "conditioned at the engine's inner level";
}

// 14 formats by 14 layouts makes 196 engines; the channel counts come from the engine itself, and
// two frames are run so that the one-frame latency still leaves energy in the second output.
TEST(M2nFrames, EveryFormatIntoEveryLayoutStaysFinite) {
    std::mt19937 rng(10);
    std::normal_distribution<float> n(0.0f, 0.1f);
    for (int f = 0; f < 14; ++f)
        for (int l = 0; l < 14; ++l) {
            M2nPtr e = make_engine(f, l);
            ASSERT_TRUE(e) << f << " into " << l;
            FrameBuffers b(m2n_get_n_inputs(e.get()), m2n_get_n_outputs(e.get()), 512);
            for (int fr = 0; fr < 2; ++fr) {
                for (auto& ch : b.in)
                    for (float& v : ch) v = n(rng);
                m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
            }
            double energy = 0;
            for (const auto& ch : b.out)
                for (float v : ch) {
                    ASSERT_TRUE(std::isfinite(v)) << f << " into " << l;
                    energy += v * v;
                }
            EXPECT_GT(energy, 0.0) << f << " into " << l;
            // Even with two frames of noise, no configuration may run out of its filter pool.
            EXPECT_EQ(e->state->pool_overrun, 0);
        }
}

// `three` keeps settings flag bit 0x4000000 (on by default, as DefaultDerivedValues checks) or
// clears it; with every bell at 1 dB, every equaliser section is in use.
TEST(M2nFrames, LargestFilterPlanFitsThePool) {
    for (bool three : {false, true}) {
        M2nPtr e = make_engine(0, 0);
        m2n_settings* s = e->settings;
        // every equaliser section on
        for (auto& bell : s->eq_a_bells) bell.db = 1;
        for (auto& bell : s->eq_b_bells) bell.db = 1;
        if (!three) s->flags &= ~0x4000000u;
        // Settings written directly take effect only after m2n_system_setup rebuilds the system
        // and m2n_publish hands it to processing, in that order.
        m2n_system_setup(e.get(), false);
        m2n_publish(e.get());
        FrameBuffers b(2, 2, 512);
        for (int fr = 0; fr < 3; ++fr) {
            for (int k = 0; k < 512; ++k) b.in[0][k] = b.in[1][k] = 0.1f * std::sin(0.1f * (fr * 512 + k));
            m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
        }
        EXPECT_LE(e->state->pool_used, M2N_NIIRMEM);
        // two-signal: upper pair 2 + 14 + 2, depth path 2 + 14 + 4; three-signal: ambience 6,
        // upper pair 14 + 2, depth path 14 + 4
        EXPECT_EQ(e->state->pool_used, three ? 40 : 38);
        EXPECT_EQ(e->state->pool_overrun, 0);
        for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(b.out[0][k]));
    }
}

// 50 frames of noise (σ 0.3) are followed by 250 frames of silence, about 2.7 s at 48 kHz; every
// output sample must stay finite throughout.
TEST(M2nFrames, SilenceAfterSoundDecaysWithoutNonFiniteValues) {
    M2nPtr e = make_engine(3, 9);
    FrameBuffers b(6, 14, 512);
    std::mt19937 rng(11);
    std::normal_distribution<float> n(0.0f, 0.3f);
    for (int fr = 0; fr < 300; ++fr) {
        for (auto& ch : b.in)
            for (float& v : ch) v = fr < 50 ? n(rng) : 0.0f;
        m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
        for (const auto& ch : b.out)
            for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << "frame " << fr;
    }
    double energy = 0;
    // This sums the RMS of the last frame of all 14 outputs, not their energy, so each output
    // averages well under 1e-3.
    for (int o = 0; o < 14; ++o) energy += rms(b.out[o]);
    EXPECT_LT(energy, 1e-3);
}

}  // namespace
