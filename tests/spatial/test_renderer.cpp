// The binaural renderer: head model, interaural delay, panning bypass, muting,
// extra outputs and their delays, colouring of tracked pairs, and the whole
// chain against the direct convolution.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "kv_hrtf_internal.h"
#include "renderer_fixture.h"

namespace {

using namespace kv_hrtf_detail;

TEST(RendererHeadModel, StraightAheadAndFullLeft) {
    struct Case {
        float az, el;
        float alphaL, alphaR, delayL, delayR;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, 0.352941f, 0.352941f},
        {90.0f, 0.0f, 1.412449f, 0.070622f, 0.0f, 0.705882f},
        {-90.0f, 0.0f, 0.070622f, 1.412449f, 0.705882f, 0.0f},
    };
    for (const Case& c : cases) {
        Renderer r(1, 256);
        // Setting the warp to 1 keeps it out of this test.
        r.p.itd_azimuth_warp = 1.0f;  // 0 and 90 stay under any warp; keep the defaults honest elsewhere
        r.p.azimuth[0] = c.az;
        r.p.elevation[0] = c.el;
        ASSERT_EQ(r.init(), 0);
        float al, ar;
        // At 90 degrees the near ear's gain rises to 1.412449 and the far ear's falls to 0.070622;
        // straight ahead both are 1.
        shadowGains(lateralAngle(c.az, c.el), &al, &ar);
        EXPECT_NEAR(al, c.alphaL, 1e-5) << c.az;
        EXPECT_NEAR(ar, c.alphaR, 1e-5) << c.az;
        const kv_hrtf_set& set = r.pending();
        // 0.705882 ms equals 240/340; straight ahead each ear gets half of it, 0.352941.
        EXPECT_NEAR(set.delay_ms[0][0], c.delayL, 1e-5) << c.az;
        EXPECT_NEAR(set.delay_ms[0][1], c.delayR, 1e-5) << c.az;
        // Without tracking, the rear, up and down terms are all zero.
        for (float v : set.rear[0]) EXPECT_EQ(v, 0.0f);
        for (float v : set.up[0]) EXPECT_EQ(v, 0.0f);
        for (float v : set.down[0]) EXPECT_EQ(v, 0.0f);
    }
    Renderer r(1, 256);
    r.p.azimuth[0] = 90.0f;
    ASSERT_EQ(r.init(), 0);
    EXPECT_NEAR(r.pending().shadow[0][0][0], 1.396396, 1e-5);
    EXPECT_NEAR(r.pending().shadow[0][0][1], -1.318552, 1e-5);
    EXPECT_NEAR(r.pending().shadow[0][0][2], -0.922156, 1e-5);
}

TEST(RendererHeadModel, DirectionHelpersTameUnusableAngles) {
    // 190 - 360 = -170, and -539 + 360 = -179; a non-finite angle becomes 0.
    EXPECT_FLOAT_EQ(wrap(190.0f), -170.0f);
    EXPECT_FLOAT_EQ(wrap(-540.0f + 1.0f), -179.0f);
    EXPECT_EQ(wrap(INFINITY), 0.0f);
    EXPECT_NEAR(lateralAngle(90.0f, 0.0f), 90.0f, 1e-4);
    // An elevation of 120 is clamped to 90, the pole, where the lateral angle is 0.
    EXPECT_NEAR(lateralAngle(90.0f, 120.0f), 0.0f, 1e-3);  // elevation clamped to 90
    EXPECT_TRUE(std::isfinite(lateralAngle(90.0000001f, -1e-7f)));
    float az, el;
    // A source at 30 with the head also turned to 30 ends up straight ahead.
    rotateDirection(30.0f, 0.0f, 30.0f, 0.0f, 0.0f, &az, &el);  // head turned 30 left
    EXPECT_NEAR(az, 0.0f, 1e-4);
    rotateDirection(0.0f, 90.0f, 0.0f, 0.0f, 0.0f, &az, &el);
    EXPECT_NEAR(el, 90.0f, 1e-3);
    // Rear, up and down weights; an elevation of 0 in the reference takes the current side.
    float rear, up, down;
    directionWeights(0, 0, 180, 0, &rear, &up, &down);
    EXPECT_FLOAT_EQ(rear, 1.0f);
    directionWeights(0, 0, 0, -50, &rear, &up, &down);
    EXPECT_FLOAT_EQ(up, 0.0f);
    EXPECT_FLOAT_EQ(down, 0.5f);
    directionWeights(0, 50, 0, -90, &rear, &up, &down);
    EXPECT_FLOAT_EQ(up, -0.5f);
    EXPECT_FLOAT_EQ(down, 1.0f);
}

TEST(RendererHeadModel, TrackedAtTheNominalDirectionChangesNothing) {
    Renderer r(3, 256);
    const float az[3] = {0.0f, 90.0f, -135.0f}, el[3] = {0.0f, 0.0f, 30.0f};
    for (int i = 0; i < 3; ++i) r.p.azimuth[i] = az[i], r.p.elevation[i] = el[i], r.p.gain_db[i] = -6.0f * i;
    ASSERT_EQ(r.init(), 0);
    kv_hrtf_update_sources(&r.p, az, el, r.s);
    const kv_hrtf_set& set = r.pending();
    for (int i = 0; i < 3; ++i) {
        // dB to linear: -6 dB gives about 0.501, and -12 dB about 0.251.
        const float w = std::pow(10.0f, -6.0f * i / 20.0f);
        for (int e = 0; e < 2; ++e) {
            EXPECT_NEAR(set.shadow[i][e][0], w, 1e-6) << i;                       // alpha 1
            EXPECT_NEAR(set.shadow[i][e][1], w * set.shadow[i][e][2], 1e-6) << i;
            // Tracked at the nominal direction, both ears get 0.705882 ms, against 0.352941 ms
            // untracked straight ahead.
            EXPECT_NEAR(set.delay_ms[i][e], 0.705882f, 1e-6) << i;
        }
        for (float v : set.rear[i]) EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(set.bspline_fractional, 1);
}

// Phase delay (samples) of y against x at f over the given samples.
double phaseDelay(const std::vector<float>& x, const std::vector<float>& y, double f, double fs) {
    // A single-bin DFT of both signals at f.
    std::complex<double> X, Y;
    for (size_t n = 0; n < x.size(); ++n) {
        const auto e = std::polar(1.0, -2 * M_PI * f * double(n) / fs);
        X += double(x[n]) * e;
        Y += double(y[n]) * e;
    }
    // The phase of Y/X divided by the bin's angular frequency gives y's delay in samples; because
    // the phase wraps, the result is only known modulo one period.
    return -std::arg(Y / X) / (2 * M_PI * f / fs);
}

TEST(Renderer, InteraualDelayAtNinetyDegreesWithSlewedTenths) {
    const int block = 480;
    Renderer r(1, block);
    // Flat shadows leave the delay as the only difference between the ears.
    r.p.flags = KV_HRTF_FLAT_SHADOW | KV_HRTF_SLEWED_DELAYS;
    r.p.delay_flags = 1;
    r.p.azimuth[0] = 90.0f;
    ASSERT_EQ(r.init(), 0);
    std::vector<float> left, right;
    for (int k = 0; k < 20; ++k) {
        for (int n = 0; n < block; ++n) r.in[0][n] = float(std::sin(2 * M_PI * 1000.0 * (k * block + n) / 48000.0));
        r.clearOutputs();
        r.render();
        // The first four blocks are dropped so the delay lines have filled before measuring.
        if (k < 4) continue;
        left.insert(left.end(), r.out[0].begin(), r.out[0].end());
        right.insert(right.end(), r.out[1].begin(), r.out[1].end());
    }
    // One period at 1 kHz is 48 samples; the phase gives the delay modulo that.
    const double d = std::fmod(phaseDelay(left, right, 1000.0, 48000.0) + 96.0, 48.0);
    // 0.705882 ms × 48 samples/ms ≈ 33.88 samples.
    EXPECT_NEAR(d, 33.9, 0.05);
}

// First sample of a block whose magnitude passes 1e-6, or -1.
int onset(const std::vector<float>& y) {
    for (size_t n = 0; n < y.size(); ++n)
        if (std::fabs(y[n]) > 1e-6f) return int(n);
    return -1;
}

// A tracked source swung from one side to the other asks the far ear for
// twice the interaural delay (S + d(now) - d(ref), about 1.41 ms with the
// default head): the slewed lines hold it whole instead of clamping it.
TEST(Renderer, TrackedSwingToTheOtherSideKeepsTheWholeInterauralDelay) {
    // For 240 the far ear wants 2 × 240/340 ≈ 1.412 ms, about 67.8 samples at 48 kHz; for 300,
    // about 1.765 ms, or 84.7 samples.
    for (float ear : {240.0f, 300.0f}) {
        SCOPED_TRACE(ear);
        const int block = 480;
        const float fs = 48000.0f;
        Renderer r(1, block, fs);
        r.p.flags = KV_HRTF_SLEWED_DELAYS | KV_HRTF_NO_COLOUR;
        r.p.ear_distance = ear;
        r.p.azimuth[0] = 90.0f;
        ASSERT_EQ(r.init(), 0);
        const float now = -90.0f, el = 0.0f;
        // The lines slew by about one sample per block: let them arrive.
        for (int k = 0; k < 200; ++k) {
            kv_hrtf_update_sources(&r.p, &now, &el, r.s);
            for (auto& v : r.in) std::fill(v.begin(), v.end(), 0.0f);
            r.clearOutputs();
            r.process();
        }
        const float wantMs = 2.0f * ear / 340.0f;
        ASSERT_NEAR(r.pending().delay_ms[0][0], wantMs, 1e-4);
        ASSERT_NEAR(r.pending().delay_ms[0][1], 0.0f, 1e-4);
        // One impulse at sample 100 on both inputs of the tracked pair.
        r.in[0][100] = r.in[1][100] = 1.0f;
        r.clearOutputs();
        r.process();
        const int left = onset(r.out[0]), right = onset(r.out[1]);
        ASSERT_GE(left, 0);
        ASSERT_GE(right, 0);
        EXPECT_NEAR(right, 100, 1);
        EXPECT_NEAR(double(left - right), wantMs * 0.001 * fs, 1.0);
    }
}

TEST(Renderer, BypassRenderPansByAzimuthAndSkipsMutedSources) {
    // Azimuths beyond +-180 are wrapped first, as everywhere in the head model.
    struct Case {
        float az, left, right;
    } cases[] = {{170.0f, 1.0f, 0.0f}, {171.0f, 0.71f, 0.71f}, {-10.0f, 0.71f, 0.71f}, {-11.0f, 0.0f, 1.0f},
                 {10.0f, 0.71f, 0.71f}, {11.0f, 1.0f, 0.0f},  {-171.0f, 0.71f, 0.71f}, {190.0f, 0.0f, 1.0f},
                 {-190.0f, 1.0f, 0.0f}, {350.0f, 0.71f, 0.71f}, {-300.0f, 1.0f, 0.0f}, {540.0f, 0.71f, 0.71f},
                 {1000.0f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        Renderer r(2, 64);
        r.p.flags = KV_HRTF_BYPASS;
        r.p.azimuth[0] = c.az;
        r.p.azimuth[1] = 0.0f;
        r.p.mute[1] = 1;
        ASSERT_EQ(r.init(), 0);
        std::fill(r.in[0].begin(), r.in[0].end(), 2.0f);
        std::fill(r.in[1].begin(), r.in[1].end(), 5.0f);
        r.render();
        EXPECT_FLOAT_EQ(r.out[0][7], 2.0f * c.left) << c.az;
        EXPECT_FLOAT_EQ(r.out[1][7], 2.0f * c.right) << c.az;
        // A muted source's input buffer is zeroed, not just left out of the mix.
        EXPECT_EQ(r.in[1][7], 0.0f) << "muted input cleared";
    }
}

TEST(Renderer, BypassProcessSumsPairsAndSkipsMutedSources) {
    Renderer r(3, 64);
    r.p.flags = KV_HRTF_BYPASS;
    r.p.mute[1] = 1;
    ASSERT_EQ(r.init(), 0);
    // Input j holds 2^j, so every sum shows which inputs went in; source 1's inputs (2 and 3) are
    // muted.
    for (int j = 0; j < 6; ++j) std::fill(r.in[j].begin(), r.in[j].end(), float(1 << j));
    r.process();
    // Each ear sums the matching channel of the unmuted pairs: 1 + 16 on the left, 2 + 32 on the
    // right.
    EXPECT_EQ(r.out[0][3], 1.0f + 16.0f);
    EXPECT_EQ(r.out[1][3], 2.0f + 32.0f);
    EXPECT_EQ(r.in[2][3], 0.0f);
    EXPECT_EQ(r.in[3][3], 0.0f);
}

// Sources at straight ahead with zero delays and flat shadows: each ear gets
// the gain times the input, so output timing shows the output delays.
void zeroHead(Renderer& r) {
    r.p.flags |= KV_HRTF_REFERENCE_HEAD | KV_HRTF_FLAT_SHADOW | KV_HRTF_NO_COLOUR;
    // A reference ear distance of 0 leaves no interaural delay.
    r.p.reference_ear_distance = 0.0f;
}

TEST(Renderer, ExtraOutputDelaysAlignToTheEarliestOutput) {
    struct Case {
        int flags;
        float delay0, delay1;
        int main, third, fourth;
    } cases[] = {
        {KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT, 5.0f, -3.0f, 144, 384, 0},
        {KV_HRTF_THIRD_OUTPUT, 5.0f, 0.0f, 0, 240, 0},
        {KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT, 5.0f, 2.0f, 0, 240, 96},
        {KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT, -2.0f, -3.0f, 144, 48, 0},
    };
    for (const Case& c : cases) {
        Renderer r(1, 512);
        r.p.flags = c.flags;
        zeroHead(r);
        r.p.lfe_delay_ms[0] = c.delay0;
        r.p.lfe_delay_ms[1] = c.delay1;
        ASSERT_EQ(r.init(), 0);
        EXPECT_EQ(r.s->main_line.delay, c.main) << c.delay0 << " " << c.delay1;
        EXPECT_EQ(r.s->extra_line[0].delay, c.third) << c.delay0 << " " << c.delay1;
        if (c.flags & KV_HRTF_FOURTH_OUTPUT) {
            EXPECT_EQ(r.s->extra_line[1].delay, c.fourth);
        }
        r.in[0][0] = 1.0f;
        r.render();
        // The impulse at sample 0 must reappear only at the main line's delay.
        for (int n = 0; n < 512; ++n) ASSERT_EQ(r.out[0][n], n == c.main ? 1.0f : 0.0f) << n;
    }
}

TEST(Renderer, FourthOutputClearedWhenItsFlagGoes) {
    Renderer r(1, 256);
    r.p.flags = KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT;
    zeroHead(r);
    ASSERT_EQ(r.init(), 0);
    r.p.flags &= ~KV_HRTF_FOURTH_OUTPUT;
    // Setup runs again after the flag change, with no new init.
    kv_hrtf_setup(&r.p, r.s);
    for (int k = 0; k < 4; ++k) {
        // Both extra outputs are prefilled with 1 each block, so a fourth output still in use
        // would keep nonzero samples.
        std::fill(r.out[2].begin(), r.out[2].end(), 1.0f);
        std::fill(r.out[3].begin(), r.out[3].end(), 1.0f);
        std::fill(r.in[0].begin(), r.in[0].end(), 0.5f);
        r.render();
    }
    for (float v : r.out[3]) ASSERT_EQ(v, 0.0f);
    EXPECT_GT(r.out[2][255], 0.5f);  // its own signal (1) plus the sum (0.5), low passed
    float levels[10];
    kv_hrtf_get_levels(r.b, levels);
    EXPECT_GT(levels[0], -20.0f);  // the third output's peak meter moved
}

TEST(Renderer, TrackedPairPassesUncolouredAtTheNominalDirectionOnly) {
    for (float turn : {0.0f, 180.0f}) {
        Renderer r(1, 256);
        r.p.azimuth[0] = 30.0f;
        ASSERT_EQ(r.init(), 0);
        const float az = 30.0f + turn, el = 0.0f;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-1, 1);
        bool changed = false;
        for (int k = 0; k < 8; ++k) {
            kv_hrtf_update_sources(&r.p, &az, &el, r.s);
            for (int j = 0; j < 2; ++j)
                for (float& v : r.in[j]) v = u(rng);
            // The input is kept so any change process makes to the buffers in place can be seen.
            const auto before = r.in;
            r.clearOutputs();
            r.process();
            for (int j = 0; j < 2; ++j)
                for (int n = 0; n < 256; ++n) changed |= r.in[j][n] != before[j][n];
        }
        // Only the turned head, away from the nominal direction, alters the input pair.
        EXPECT_EQ(changed, turn != 0.0f) << turn;
        EXPECT_NE(r.out[0][100], 0.0f);
    }
}

TEST(Renderer, MatchesTheDirectConvolutionOfEverySource) {
    const int sources = 16, block = 512, length = 24000, blocks = 50;
    Renderer r(sources, block);
    r.p.flags = KV_HRTF_ROOMS;
    zeroHead(r);
    // Each source is convolved with its own 24000-tap response per ear; with zeroHead the result
    // should be the gain times that convolution, summed.
    r.p.room_length = length;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<std::vector<float>> h(2 * sources, std::vector<float>(length));
    std::vector<float> w(sources);
    for (int i = 0; i < sources; ++i) {
        r.p.gain_db[i] = 12.0f * u(rng);
        w[i] = std::pow(10.0f, r.p.gain_db[i] / 20.0f);
        r.p.azimuth[i] = 180.0f * u(rng);
        for (int e = 0; e < 2; ++e)
            for (int n = 0; n < length; ++n) h[2 * i + e][n] = u(rng) * std::exp(-4.0f * n / length) * 0.1f;
        r.p.room_left[i] = h[2 * i].data();
        r.p.room_right[i] = h[2 * i + 1].data();
    }
    const int muted = 5;
    r.p.mute[muted] = 1;
    ASSERT_EQ(r.init(), 0);
    std::vector<std::vector<float>> x(sources, std::vector<float>(size_t(blocks) * block));
    for (auto& v : x)
        for (float& s : v) s = u(rng);
    std::vector<std::vector<float>> y(2, std::vector<float>(size_t(blocks) * block));
    for (int k = 0; k < blocks; ++k) {
        for (int i = 0; i < sources; ++i) std::copy_n(x[i].begin() + k * block, block, r.in[i].begin());
        r.clearOutputs();
        r.render();
        EXPECT_EQ(r.in[muted][block / 2], 0.0f);
        for (int e = 0; e < 2; ++e) std::copy_n(r.out[e].begin(), block, y[e].begin() + k * block);
    }
    for (int e = 0; e < 2; ++e) {
        double err2 = 0, out2 = 0;
        // Only the first and last blocks, every fourth sample, keep the direct sum affordable.
        for (int k : {0, blocks - 1})
            for (int n = k * block; n < (k + 1) * block; n += 4) {
                double s = 0;
                for (int i = 0; i < sources; ++i) {
                    if (i == muted) continue;
                    const float* hi = h[2 * i + e].data();
                    double acc = 0;
                    // j <= n treats input before the start as zero.
                    for (int j = 0; j < length && j <= n; ++j) acc += double(hi[j]) * x[i][n - j];
                    s += w[i] * acc;
                }
                err2 += (s - y[e][n]) * (s - y[e][n]);
                out2 += s * s;
            }
        // The error must stay below 1e-5 of the output's level.
        EXPECT_LE(std::sqrt(err2), 1e-5 * std::sqrt(out2)) << "ear " << e;
    }
}

TEST(Renderer, InitReportsBadRateAndFreeNullsBuffers) {
    // A sample rate of 0 makes init fail.
    Renderer r(2, 128, 0.0f);
    EXPECT_EQ(r.init(), KV_HRTF_BAD_RATE);
    // Freeing after the failed init must still leave these pointers null.
    kv_hrtf_free(r.s, r.b);
    EXPECT_EQ(r.b->scratch, nullptr);
    EXPECT_EQ(r.b->slewed[0][0].ring, nullptr);
}

}  // namespace
