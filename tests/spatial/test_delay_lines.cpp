// The three delay lines: the gain-and-delay line, the B-spline interpolating
// delay and the slewed delay line with Lagrange tenths and crossfade.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "kv_bspline_delay.h"
#include "kv_fractdel.h"
#include "kv_gd1.h"

namespace {

const float kFs = 48000.0f;
float samplesToMs(double samples) { return float(samples * 1000.0 / kFs); }

// --- kv_gd1 -------------------------------------------------------------------

TEST(GainDelayLine, ZeroDelayAppliesTheGainInPlace) {
    kv_gd1 p{};
    kv_gd1_state s{};
    // Arguments as used here: gain -6 dB, delay 0 ms, longest delay 10 ms, rate, block of 64.
    ASSERT_EQ(kv_gd1_create(&p, &s, -6.0f, 0.0f, 10.0f, kFs, 64), 0);
    std::vector<float> x(64);
    for (int i = 0; i < 64; ++i) x[i] = float(i + 1);
    std::vector<float> buf = x;
    kv_gd1_process_block(&p, &s, buf.data(), buf.data());
    // -6 dB is 10^(-6/20) ≈ 0.501187; the tolerance scales with the sample, a relative error of
    // 1e-5.
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(buf[i], x[i] * 0.501187, 1e-5 * x[i]);
    kv_gd1_free(&s);
    // Freeing resets the ring pointer to null, so a second free or a check afterwards sees no
    // buffer.
    EXPECT_EQ(s.ring, nullptr);
}

TEST(GainDelayLine, LongestDelayAndLimits) {
    // The expected longest delay is max_ms × 48 plus a half sample, rounded (10 ms gives 480.5,
    // then 481); a requested delay is cut to it, so 5 ms (240) against 1 ms gives 49.
    struct Case {
        float max_ms, delay_ms;
        int max_delay, delay;
    } cases[] = {
        {400.0f, 0.0f, 19201, 0},         // 19200.5 rounds half away from zero
        {400.0f, 400.0f, 19201, 19200},
        {1.0f, 5.0f, 49, 49},             // limited at the top
        {10.0f, -3.0f, 481, 0},           // negative gives 0
        {10.0f, NAN, 481, 0},
    };
    for (const Case& c : cases) {
        kv_gd1 p{};
        kv_gd1_state s{};
        ASSERT_EQ(kv_gd1_create(&p, &s, 0.0f, c.delay_ms, c.max_ms, kFs, 32), 0);
        EXPECT_EQ(p.max_delay, c.max_delay) << c.max_ms;
        EXPECT_EQ(p.delay, c.delay) << c.delay_ms;
        kv_gd1_free(&s);
    }
    kv_gd1 p{};
    kv_gd1_state s{};
    // A sample rate of 0 is refused before anything is allocated, so the ring stays null.
    EXPECT_EQ(kv_gd1_create(&p, &s, 0.0f, 0.0f, 10.0f, 0.0f, 32), KV_DELAY_BAD_RATE);
    EXPECT_EQ(s.ring, nullptr);
}

TEST(GainDelayLine, DelaysAcrossBlocksAndShorterCalls) {
    kv_gd1 p{};
    kv_gd1_state s{};
    ASSERT_EQ(kv_gd1_create(&p, &s, 0.0f, 0.0f, 20.0f, kFs, 64), 0);
    // The whole-sample delay is set directly on the record after create, skipping the millisecond
    // conversion.
    p.delay = 150;
    const int total = 3000;  // several times round the ring
    std::vector<float> in(total), out(total);
    for (int i = 0; i < total; ++i) in[i] = float(i % 97) - 40.0f;
    // Calls of 64 and of 37 samples.
    for (int pos = 0, k = 0; pos < total; ++k) {
        // Calls alternate 64 and 37 samples; the last is trimmed to what remains of the 3000.
        const int n = std::min(k % 2 ? 37 : 64, total - pos);
        kv_gd1_process(&p, &s, in.data() + pos, out.data() + pos, n);
        pos += n;
    }
    // Exact equality holds because the gain is 0 dB; the first 150 outputs are the ring's initial
    // zeros.
    for (int i = 0; i < total; ++i) ASSERT_EQ(out[i], i >= 150 ? in[i - 150] : 0.0f) << i;
    kv_gd1_free(&s);
}

// --- kv_bspline_delay ---------------------------------------------------------

struct BSpline {
    kv_bspline_delay p{};
    kv_bspline_delay_state s{};
    explicit BSpline(float delaySamples, int block = 64) {
        // The delay is given in samples and converted to ms; the same value is passed for both
        // block arguments.
        EXPECT_EQ(kv_bspline_delay_init(&p, &s, samplesToMs(delaySamples), 2.0f, kFs, block, block), 0);
    }
    ~BSpline() { kv_bspline_delay_free(&s); }
};

TEST(BSplineDelay, MovesOneWholeSamplePerChunkThenSettlesOnTheFraction) {
    BSpline d(10.0f);
    // A fresh line starts on the requested whole delay with no fractional part.
    EXPECT_EQ(d.p.line.delay, 10);
    EXPECT_EQ(d.s.fraction, 0.0f);
    kv_bspline_delay_set(&d.p, samplesToMs(13.4), 1);
    std::vector<float> buf(64, 0.25f);
    // Mode 1 moves the whole delay one sample per processed block toward 13, then holds; the 0.4
    // is left to the fraction.
    const int wholeAfter[] = {11, 12, 13, 13, 13};
    for (int chunk = 0; chunk < 5; ++chunk) {
        kv_bspline_delay_process(&d.p, &d.s, buf.data(), buf.data());
        EXPECT_EQ(d.p.line.delay, wholeAfter[chunk]) << chunk;
    }
    EXPECT_NEAR(d.s.fraction, 0.4f, 1e-4f);
}

TEST(BSplineDelay, InterpolatorCases) {
    // Half a sample: the plain average of h1 and h2 (v = 0).
    float h[4] = {1.0f, 2.0f, 5.0f, 7.0f};
    float x[1] = {3.0f};
    // The two fraction arguments are the values at the start and end of the call; both 0.5 here,
    // so there is no sweep.
    kv_bspline_interpolate(h, x, 1, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(x[0], 3.5f);
    // After one sample the history is {3, 1, 2, 5}: the input enters at h[0] and the old h[3]
    // drops out.
    EXPECT_FLOAT_EQ(h[0], 3.0f);  // history shifted
    EXPECT_FLOAT_EQ(h[3], 5.0f);
    // Fraction 0: the B-spline of h0, h1, h2.
    float g[4] = {6.0f, 0.0f, 3.0f, 9.0f};
    float y[1] = {0.0f};
    kv_bspline_interpolate(g, y, 1, 0.0f, 0.0f);
    // The weights 1/6, 4/6, 1/6 over h0, h1, h2 give (6 + 4·0 + 3)/6 = 1.5.
    EXPECT_FLOAT_EQ(y[0], (6.0f + 3.0f) / 6.0f);
    // A sweep to +1 keeps the history before the last sample; to -1 shifts in a 0.
    float up[4] = {1, 2, 3, 4}, upData[2] = {10, 20};
    kv_bspline_interpolate(up, upData, 2, 0.0f, 1.0f);
    // The history gets 10 in front of the old 1, 2, 3; the last input, 20, is not shifted in.
    EXPECT_EQ(std::vector<float>(up, up + 4), (std::vector<float>{10, 1, 2, 3}));
    float down[4] = {1, 2, 3, 4}, downData[2] = {10, 20};
    kv_bspline_interpolate(down, downData, 2, 0.0f, -1.0f);
    // Both inputs are shifted in, plus an extra 0 in front.
    EXPECT_EQ(std::vector<float>(down, down + 4), (std::vector<float>{0, 20, 10, 1}));
}

TEST(BSplineDelay, WholeSampleModeTruncatesWithoutShelf) {
    BSpline d(0.0f);
    // Mode 0 truncates 10.7 to 10, so the impulse lands whole at index 10 with nothing spread
    // around it.
    kv_bspline_delay_set(&d.p, samplesToMs(10.7), 0);
    std::vector<float> buf(64, 0.0f);
    buf[0] = 1.0f;
    kv_bspline_delay_process(&d.p, &d.s, buf.data(), buf.data());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(buf[i], i == 10 ? 1.0f : 0.0f) << i;
}

TEST(BSplineDelay, MovingDelayStaysSmooth) {
    // A slow sine through a delay moving up and down by whole and fractional
    // steps: no sample may jump further than the sine itself moves.
    BSpline d(10.0f);
    // At 300 Hz, w ≈ 0.0393 radians per sample, which bounds how far the clean sine moves in one
    // sample.
    const double w = 2 * M_PI * 300.0 / kFs;
    std::vector<float> buf(64);
    const float targets[] = {13.4f, 12.2f, 10.6f, 14.9f, 11.0f};
    double worst = 0;
    float prev = 0.0f;
    int n = 0;
    for (float t : targets) {
        kv_bspline_delay_set(&d.p, samplesToMs(t), 1);
        for (int k = 0; k < 8; ++k) {
            for (float& v : buf) v = float(std::sin(w * n++));
            kv_bspline_delay_process(&d.p, &d.s, buf.data(), buf.data());
            for (float v : buf) {
                // The first 200 samples are skipped so the rise from the empty history does not
                // count as a jump.
                if (n > 200) worst = std::max(worst, double(std::fabs(v - prev)));
                prev = v;
            }
        }
    }
    // This leaves a 30% margin over the sine's own largest step.
    EXPECT_LT(worst, 1.3 * w);  // the steady sine moves at most w per sample
}

// Phase delay at f of a steady sine through the line (samples).
double phaseDelay(BSpline& d, double f, int blocks) {
    const int b = d.p.block;
    std::vector<float> buf(b);
    std::complex<double> in{}, out{};
    for (int k = 0; k < blocks; ++k) {
        for (int i = 0; i < b; ++i) buf[i] = float(std::sin(2 * M_PI * f * (k * b + i) / kFs));
        std::vector<float> x = buf;
        kv_bspline_delay_process(&d.p, &d.s, buf.data(), buf.data());
        // The first half of the blocks is discarded so the delay and the shelf settle before
        // measuring.
        if (k < blocks / 2) continue;
        for (int i = 0; i < b; ++i) {
            // Input and output are both correlated with e^(-jωn); the angle of their ratio is -ω
            // times the delay, and the return line divides it out to give samples.
            const std::complex<double> e = std::polar(1.0, -2 * M_PI * f * (k * b + i) / kFs);
            in += double(x[i]) * e;
            out += double(buf[i]) * e;
        }
    }
    return -std::arg(out / in) / (2 * M_PI * f / kFs);
}

// Phase delay of the line's treble shelf at f (negative: the shelf leads).
double shelfPhaseDelay(const kv_biquad& b, double f) {
    // The biquad's response is evaluated at e^(jω), with a0 taken as 1.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / kFs);
    const std::complex<double> h = (double(b.b0) + double(b.b1) * z1 + double(b.b2) * z1 * z1) /
                                   (1.0 + double(b.a1) * z1 + double(b.a2) * z1 * z1);
    return -std::arg(h) / (2 * M_PI * f / kFs);
}

TEST(BSplineDelay, SteadyDelayIsWholePlusTwoPlusFraction) {
    for (float target : {10.0f, 10.3f, 9.75f, 12.5f}) {
        BSpline d(10.0f);
        kv_bspline_delay_set(&d.p, samplesToMs(target), 1);
        const double shelf = shelfPhaseDelay(d.p.shelf, 375.0);
        EXPECT_LT(shelf, 0.0);
        // The measured delay is the target plus two fixed samples plus the shelf's negative phase
        // delay; for 10.3 that is 12.3 plus the shelf term, within 0.01.
        EXPECT_NEAR(phaseDelay(d, 375.0, 64), target + 2.0 + shelf, 0.01) << target;
    }
}

// --- kv_fractdel ----------------------------------------------------------------

struct Slewed {
    kv_fractdel p{};
    kv_fractdel_state s{};
    Slewed(float crossfadeMs, float delaySamples, float maxMs, int block) {
        // Arguments: crossfade ms, delay ms (from samples), 4 and 2 as the renderer passes them,
        // longest delay ms, rate, block.
        EXPECT_EQ(kv_fractdel_create(&p, &s, crossfadeMs, samplesToMs(delaySamples), 4.0f, 2.0f, maxMs, kFs, block), 0);
    }
    ~Slewed() { kv_fractdel_free(&s); }
};

TEST(SlewedDelay, LagrangeRowsAreExactForTheHalfSampleAndMatchTheIdealDelay) {
    // This is the half-sample row; 3 − 25 + 150 + 150 − 25 + 3 = 256, so the taps sum to one.
    const float row5[6] = {3 / 256.f, -25 / 256.f, 150 / 256.f, 150 / 256.f, -25 / 256.f, 3 / 256.f};
    for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(kv_fractdel_lagrange[5][j], row5[j]);
    for (int j = 0; j < 6; ++j) {
        // Rows 0 and 10 are pure delays of 2 and 3 samples: a single unit tap at index 2 or 3.
        EXPECT_FLOAT_EQ(kv_fractdel_lagrange[0][j], j == 2 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(kv_fractdel_lagrange[10][j], j == 3 ? 1.0f : 0.0f);
    }
    // Below 5 kHz every row is within -65 dB of the ideal delay of 2 + k/10.
    const double limit = std::pow(10.0, -65.0 / 20.0);
    for (int k = 0; k <= 10; ++k) {
        double worst = 0;
        for (double f = 0; f <= 5000.0; f += 50.0) {
            const double w = 2 * M_PI * f / kFs;
            std::complex<double> h = 0;
            for (int j = 0; j < 6; ++j) h += double(kv_fractdel_lagrange[k][j]) * std::polar(1.0, -w * j);
            worst = std::max(worst, std::abs(h - std::polar(1.0, -w * (2.0 + k / 10.0))));
        }
        EXPECT_LT(worst, limit) << "row " << k;
    }
}

TEST(SlewedDelay, ImpulseAtTwoAndAHalfSamples) {
    // A 0.5-sample delay selects row 5, so the impulse comes out as that row's six taps.
    Slewed d(1.0f, 0.5f, 1.0f, 64);
    std::vector<float> buf(64, 0.0f);
    buf[0] = 1.0f;
    kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
    const float expect[6] = {3 / 256.f, -25 / 256.f, 150 / 256.f, 150 / 256.f, -25 / 256.f, 3 / 256.f};
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(buf[i], i < 6 ? expect[i] : 0.0f, 1e-7) << i;
}

TEST(SlewedDelay, StepsAreLimitedPerUpdate) {
    // One update per block (crossfade length = block), renderer's slew 4 and step 2.
    const int block = 512;
    // The crossfade lasts one block: 512 samples, about 10.67 ms.
    Slewed d(block * 1000.0f / kFs, 0.0f, 10.0f, block);
    kv_fractdel_set(&d.p, block * 1000.0f / kFs, samplesToMs(20.0), 4.0f, 2.0f, 1);
    // Each update may move at most 1.024 samples; 20 samples then take ceil(19.53) = 20 updates.
    EXPECT_NEAR(d.p.max_step, 1.024f, 1e-6f);
    std::vector<float> buf(block, 0.0f);
    float last = d.s.current;
    int updates = 0;
    // The count of 100 only keeps the loop from running forever if the delay never arrives.
    while (d.s.current < 20.0f - 1e-4f && updates < 100) {
        kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
        const float step = d.s.current - last;
        EXPECT_LE(step, 1.024f + 1e-5f);
        EXPECT_GT(step, 0.0f);
        last = d.s.current;
        ++updates;
    }
    EXPECT_EQ(updates, 20);  // ceil(20 / 1.024)
}

// A ramp passes Lagrange interpolation exactly, so the read position shows in the value.
struct Ramp {
    int n = 0;
    void fill(std::vector<float>& b) {
        // A ramp rising 0.01 per sample, continued across calls by the running counter n.
        for (float& v : b) v = 0.01f * float(n++);
    }
};

TEST(SlewedDelay, OneTenthChangeCrossfadesOnlyWithBitOne) {
    // Flags 3 sets bit value 2, which the expected delay below ties to the crossfade; flags 1
    // jumps straight to the new delay.
    for (int flags : {1, 3}) {
        const int block = 256;
        // A 1 ms crossfade at 48 kHz is 48 samples.
        Slewed d(1.0f, 10.0f, 2.0f, block);  // 48-sample crossfade
        // A slew and step of 1000 keep the limits from slowing any change in this test.
        kv_fractdel_set(&d.p, 1.0f, samplesToMs(10.0), 1000.0f, 1000.0f, flags);
        Ramp ramp;
        std::vector<float> buf(block);
        // Three blocks fill the line so every read position lies on the ramp.
        for (int k = 0; k < 3; ++k) {
            ramp.fill(buf);
            kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
        }
        kv_fractdel_set(&d.p, 1.0f, samplesToMs(10.1), 1000.0f, 1000.0f, flags);
        const int first = ramp.n;
        ramp.fill(buf);
        kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
        for (int k = 0; k < block; ++k) {
            double delay = 12.1;
            // The total delay is 10.1 + 2 = 12.1; during the crossfade it rises linearly from 12.0
            // and reaches 12.1 at k = 47.
            if (flags & 2 && k < 48) delay = 12.0 + 0.1 * (k + 1) / 48.0;
            ASSERT_NEAR(buf[k], 0.01 * (first + k - delay), 2e-4) << "flags " << flags << " sample " << k;
        }
    }
}

TEST(SlewedDelay, ZeroCrossfadeAndTargetsPastTheEndStayInRange) {
    const int block = 128;
    // A 1 ms line holds a longest delay of 49 samples.
    Slewed d(0.0f, 0.0f, 1.0f, block);  // longest delay 49 samples
    // A zero crossfade is stored as length 1, so the crossfade step never divides by zero.
    EXPECT_EQ(d.p.crossfade_length, 1);
    // 500 samples is far beyond the 49 the line can hold.
    kv_fractdel_set(&d.p, 0.0f, samplesToMs(500.0), 1000.0f, 1000.0f, 3);
    Ramp ramp;
    std::vector<float> buf(block);
    for (int k = 0; k < 4; ++k) {
        ramp.fill(buf);
        kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
        for (float v : buf) ASSERT_TRUE(std::isfinite(v));
    }
    // The target is cut to 49 whole samples with no tenths.
    EXPECT_EQ(d.s.current, 49.0f);
    EXPECT_EQ(d.s.delay_new, 49);
    EXPECT_EQ(d.s.tenths_new, 0);
    // The last output lags the ramp by 51 samples: 49 plus the fixed 2.
    EXPECT_NEAR(buf[block - 1], 0.01 * (ramp.n - 1 - 51), 2e-4);
}

TEST(SlewedDelay, ShorterCrossfadeEndsARunningOne) {
    const int block = 256;
    // A 10 ms crossfade is 480 samples, so one 256-sample block leaves it at position 256.
    Slewed d(10.0f, 10.0f, 2.0f, block);  // 480-sample crossfade
    kv_fractdel_set(&d.p, 10.0f, samplesToMs(12.0), 1000.0f, 1000.0f, 3);
    Ramp ramp;
    std::vector<float> buf(block);
    ramp.fill(buf);
    kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
    EXPECT_EQ(d.s.crossfade_position, 256);
    // The same target with a 1 ms crossfade: the next block reads a steady 14 (12 + 2) from its
    // first sample, and the position is back at 0.
    kv_fractdel_set(&d.p, 1.0f, samplesToMs(12.0), 1000.0f, 1000.0f, 3);
    const int first = ramp.n;
    ramp.fill(buf);
    kv_fractdel_process(&d.p, &d.s, buf.data(), buf.data());
    for (int k = 0; k < block; ++k) ASSERT_NEAR(buf[k], 0.01 * (first + k - 14.0), 2e-4) << k;
    EXPECT_EQ(d.s.crossfade_position, 0);
}

TEST(SlewedDelay, BadRateAllocatesNothing) {
    kv_fractdel p{};
    kv_fractdel_state s{};
    // A negative rate for the slewed line and a zero rate for the B-spline line are both refused,
    // with no ring allocated.
    EXPECT_EQ(kv_fractdel_create(&p, &s, 1.0f, 0.0f, 4.0f, 2.0f, 1.0f, -1.0f, 64), KV_DELAY_BAD_RATE);
    EXPECT_EQ(s.ring, nullptr);
    kv_bspline_delay b{};
    kv_bspline_delay_state bs{};
    EXPECT_EQ(kv_bspline_delay_init(&b, &bs, 0.0f, 2.0f, 0.0f, 64, 32), KV_DELAY_BAD_RATE);
    EXPECT_EQ(bs.line.ring, nullptr);
}

}  // namespace
