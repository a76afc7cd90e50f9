// Clarity model: kernels against a double-precision reference, the grid fit on
// synthetic decays, block energies, trim and smoothing.
#include "analysis/qly_clarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const float kFs = 48000.0f;
const float kBlock = 512.0f;

// Decay and reverb share of a room, in double precision.
void room(double gain_db, double rt60_ms, double* r, double* e, double fs = 48000.0)
{
    *r = std::pow(10.0, -6.0 * 512.0 / (fs * rt60_ms * 0.001));
    *e = std::min(std::pow(10.0, gain_db / 10.0), 1.0);
}

// The processed room: the decay cut after h blocks, times the exact inverse of
// the full decay, (1 - r z^-1) / (1 - (1 - e) r z^-1).
std::vector<double> reference_kernel(int h, double gain_db, double rt60_ms, double fs = 48000.0)
{
    double r, e;
    room(gain_db, rt60_ms, &r, &e, fs);
    std::vector<double> early(14, 0.0), inverse(14), out(14, 0.0);
    for (int i = 0; i < h; ++i)
        early[i] = i == 0 ? 1.0 : e * std::pow(r, i);
    inverse[0] = 1.0;
    for (int i = 1; i < 14; ++i)
        inverse[i] = -e * r * std::pow((1.0 - e) * r, i - 1);
    for (int i = 0; i < 14; ++i)
        for (int j = 0; j <= i; ++j)
            out[i] += early[j] * inverse[i - j];
    return out;
}

TEST(ClarityKernels, DecayAndInverseCancel)
{
    const struct {
        float gain_db, rt60_ms;
    } rooms[] = {{-20.0f, 100.0f}, {-6.0f, 400.0f}, {-0.5f, 2000.0f}, {0.0f, 800.0f}, {3.0f, 800.0f}};
    for (const auto& c : rooms) {
        SCOPED_TRACE(c.gain_db);
        std::vector<float> d(40), inv(40), y(40);
        kv_clarity_decay_kernel(kFs, kBlock, c.gain_db, c.rt60_ms, 40, d.data());
        kv_clarity_inverse_kernel(kFs, kBlock, c.gain_db, c.rt60_ms, 40, inv.data());
        double r, e;
        room(c.gain_db, c.rt60_ms, &r, &e);
        for (int i = 1; i < 40; ++i)
            EXPECT_NEAR(d[i], e * std::pow(r, i), 1e-6) << i;
        kv_clarity_convolve(40, d.data(), 40, inv.data(), y.data());
        EXPECT_FLOAT_EQ(y[0], 1.0f);
        for (int i = 1; i < 40; ++i)
            EXPECT_NEAR(y[i], 0.0f, 1e-6f) << i;
    }
}

TEST(ClarityKernels, ProcessedRoomCutsTheDecayAfterTheEarlyReflections)
{
    // At 51200 Hz a block of 512 lasts 10 ms, so er_ms / 10 is the block count.
    const struct {
        float er_ms;
        int h;
    } cases[] = {
        {0.0f, 1}, {10.0f, 1}, {14.9f, 1}, {15.0f, 2}, {25.0f, 3}, {24.9f, 2}, {80.0f, 8},
        {135.0f, 14}, {500.0f, 14}, {-40.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1},
        {1e30f, 1},  // beyond the int range counts as the lowest int
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.er_ms);
        float k[14];
        kv_clarity_kernel(51200.0f, kBlock, c.er_ms, -8.0f, 600.0f, 0, k);
        const std::vector<double> want = reference_kernel(c.h, -8.0, 600.0, 51200.0);
        for (int i = 0; i < 14; ++i)
            EXPECT_NEAR(k[i], want[i], 2e-6) << i;
    }
    // With the whole kernel kept, the processing leaves a single 1: the level is 0 dB.
    EXPECT_NEAR(kv_clarity_energy_db(kFs, kBlock, 1000.0f, -3.0f, 900.0f), 0.0f, 1e-5f);
    // Gains above 0 dB count as 0 dB.
    EXPECT_EQ(kv_clarity_energy_db(kFs, kBlock, 50.0f, 6.0f, 900.0f), kv_clarity_energy_db(kFs, kBlock, 50.0f, 0.0f, 900.0f));
    // A short early time removes most of a strong reverb: the level falls.
    const std::vector<double> k = reference_kernel(2, -2.0, 1500.0);
    double sum = 0.0;
    for (double v : k)
        sum += v;
    EXPECT_NEAR(kv_clarity_energy_db(kFs, kBlock, 16.0f, -2.0f, 1500.0f), 10.0 * std::log10(sum), 1e-4);
    EXPECT_LT(kv_clarity_energy_db(kFs, kBlock, 16.0f, -2.0f, 1500.0f), -1.0f);
}

TEST(ClarityKernels, EarlyKernelIsTheDecayCutAndPadded)
{
    std::vector<float> d(20), early(20, -1.0f);
    kv_clarity_decay_kernel(kFs, kBlock, -5.0f, 700.0f, 20, d.data());
    kv_clarity_early_kernel(kFs, kBlock, 53.4f, -5.0f, 700.0f, 20, early.data());  // 5.006 blocks -> 5
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(early[i], i < 5 ? d[i] : 0.0f) << i;
}

TEST(ClarityFit, RecoversTheGainAndRt60OfASyntheticDecay)
{
    const struct {
        float gain_db, rt60_ms, er_ms;
    } rooms[] = {
        {-12.0f, 500.0f, 30.0f}, {-6.3f, 850.0f, 40.0f}, {-3.0f, 1200.0f, 20.0f}, {-15.5f, 300.0f, 60.0f},
        {-1.0f, 1800.0f, 80.0f},
    };
    for (const auto& c : rooms) {
        SCOPED_TRACE(testing::Message() << c.gain_db << " dB, " << c.rt60_ms << " ms");
        kv_clarity_decay_kernel(kFs, kBlock, c.gain_db, c.rt60_ms, KV_CLARITY_BLOCKS, kv_clarity_target);
        float gain = 99.0f, rt60 = 99.0f;
        kv_clarity_fit(kFs, kBlock, 375, 0, 0, &c.er_ms, &gain, &rt60);
        // Rooms on the grid come back as themselves (the gain grid is a float sum).
        EXPECT_NEAR(gain, c.gain_db, 0.05f);
        EXPECT_EQ(rt60, c.rt60_ms);
    }
}

TEST(ClarityFit, GainGridEndsJustBelowZero)
{
    // A target with no reverb at all: every pair leaves at least the direct
    // block; the fit keeps the lowest-cost pair, which for silence after the
    // first block is the weakest reverb on the grid.
    std::fill(kv_clarity_target, kv_clarity_target + KV_CLARITY_BLOCKS, 0.0f);
    kv_clarity_target[0] = 1.0f;
    float gain = 0.0f, rt60 = 0.0f;
    const float er = 0.0f;
    kv_clarity_fit(kFs, kBlock, 100, 0, 0, &er, &gain, &rt60);
    EXPECT_NEAR(gain, -20.0f, 1e-5f);
    EXPECT_EQ(rt60, 100.0f);
    // A full-strength reverb: the fit goes to the last gain of the grid, the
    // 200th value, just under 0 dB.
    kv_clarity_decay_kernel(kFs, kBlock, 0.0f, 2000.0f, KV_CLARITY_BLOCKS, kv_clarity_target);
    kv_clarity_fit(kFs, kBlock, 100, 0, 0, &er, &gain, &rt60);
    float last = -20.0f;
    for (int i = 0; i < 199; ++i)
        last += 0.1f;
    EXPECT_EQ(gain, last);
    EXPECT_LT(gain, 0.0f);
    EXPECT_GT(gain, -0.1f);
    EXPECT_EQ(rt60, 2000.0f);
}

TEST(ClarityEnvelope, BlockEnergiesCoverWholeBlocksBeforeTheCount)
{
    std::fill(kv_clarity_signal, kv_clarity_signal + KV_CLARITY_SIGNAL_LEN, 0.5f);  // 0.25 per sample
    const struct {
        int count, nblocks;
        std::vector<float> want;
    } cases[] = {
        {1000, 1, {128.0f}},
        {1000, 3, {128.0f, 122.0f, 1e-20f}},
        {0, 2, {1e-20f, 1e-20f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nblocks);
        std::fill(kv_clarity_envelope, kv_clarity_envelope + KV_CLARITY_BLOCKS, -7.0f);
        kv_clarity_block_energies(c.count, c.nblocks);
        for (size_t k = 0; k < c.want.size(); ++k)
            EXPECT_FLOAT_EQ(kv_clarity_envelope[k], c.want[k]) << k;
        EXPECT_EQ(kv_clarity_envelope[c.want.size()], -7.0f);  // nothing past nblocks
    }
    // Counts beyond the arrays are cut to them.
    kv_clarity_block_energies(KV_CLARITY_SIGNAL_LEN + 5000, KV_CLARITY_BLOCKS + 10);
    EXPECT_FLOAT_EQ(kv_clarity_envelope[KV_CLARITY_BLOCKS - 1], 128.0f);
}

TEST(ClarityEnvelope, TrimRemovesLeadingBlocksBelowThePeakLessDb)
{
    const struct {
        const char* name;
        std::vector<float> in;
        float db;
        std::vector<float> want;
    } cases[] = {
        {"first above threshold", {0.5f, 1.0f, 0.2f, 0.1f}, 6.0f, {0.5f, 1.0f, 0.2f, 0.1f}},
        {"two leading blocks low", {0.01f, 0.1f, 1.0f, 0.5f, 0.2f}, 6.0f, {1.0f, 0.5f, 0.2f, 0.2f, 0.2f}},
        {"peak in the last block", {0.01f, 0.02f, 1.0f}, 6.0f, {1.0f, 1.0f, 1.0f}},
        {"threshold above the peak", {0.1f, 1.0f}, -3.0f, {0.1f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(c.in.begin(), c.in.end(), kv_clarity_envelope);
        kv_clarity_trim_envelope(int(c.in.size()), c.db);
        EXPECT_EQ(std::vector<float>(kv_clarity_envelope, kv_clarity_envelope + c.in.size()), c.want);
    }
}

TEST(ClarityEnvelope, SmoothingSortsOrFiltersWithTheKernels)
{
    // The stored kernels are the series of ((1 - p)/2)(1 + z^-1) / (1 - p z^-1).
    for (int m = 1; m <= 4; ++m) {
        const double p = std::tan(M_PI / 4 - M_PI / (2 * m + 2));
        for (int n = 0; n < 12; ++n) {
            const double want = n == 0 ? (1 - p) / 2 : (1 - p * p) / 2 * std::pow(p, n - 1);
            EXPECT_NEAR(kv_clarity_smoothing[m - 1][n], want, 1e-7) << m << "," << n;
        }
    }
    // An impulse at block 2 comes out as the kernel, delayed by 2.
    std::fill(kv_clarity_envelope, kv_clarity_envelope + 20, 0.0f);
    kv_clarity_envelope[2] = 1.0f;
    kv_clarity_smooth_envelope(20, 3);
    for (int j = 0; j < 20; ++j)
        EXPECT_FLOAT_EQ(kv_clarity_envelope[j], j < 2 || j >= 14 ? 0.0f : kv_clarity_smoothing[2][j - 2]) << j;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float in[] = {0.2f, nan, 3.0f, 0.2f, -1.0f, 7.0f};
    std::copy(std::begin(in), std::end(in), kv_clarity_envelope);
    kv_clarity_smooth_envelope(6, 5);  // unknown mode: unchanged
    EXPECT_EQ(kv_clarity_envelope[2], 3.0f);
    kv_clarity_smooth_envelope(6, 0);
    const float sorted[] = {7.0f, 3.0f, 0.2f, 0.2f, -1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(kv_clarity_envelope[i], sorted[i]);
    EXPECT_TRUE(std::isnan(kv_clarity_envelope[5]));
}

}  // namespace

namespace {

TEST(ClarityEnvelope, BandEnvelopeIsTheToneThroughTheBandsEdges)
{
    // Energy gain of the band's two second-order Linkwitz-Riley edges (squared
    // first-order sections through the bilinear transform) at the tone.
    const double edges[4][2] = {{20, 90}, {90, 600}, {600, 4000}, {4000, 16000}};
    auto gain_db = [](double f, double hp, double lp) {
        const double t = std::tan(M_PI * f / 48000), th = std::tan(M_PI * hp / 48000), tl = std::tan(M_PI * lp / 48000);
        return -20 * std::log10(1 + (t / tl) * (t / tl)) - 20 * std::log10(1 + (th / t) * (th / t));
    };
    const double tones[4] = {42.0, 232.0, 1550.0, 8000.0};
    for (int band = 0; band < 4; ++band) {
        for (double tone : tones) {
            SCOPED_TRACE(testing::Message() << "band " << band << ", tone " << tone);
            for (int i = 0; i < 96000; ++i)
                kv_clarity_signal[i] = float(std::sin(2 * M_PI * tone * i / 48000.0));
            ASSERT_EQ(kv_clarity_band_envelope(48000.0f, 0, 0, 96000, band, 187), 0);
            // Mean over the settled blocks of the second half second.
            double sum = 0.0;
            for (int k = 100; k < 187; ++k)
                sum += kv_clarity_envelope[k];
            const double level_db = 10 * std::log10(sum / 87 / (512 * 0.5));
            const double want = gain_db(tone, edges[band][0], edges[band][1]);
            if (want > -30) {
                EXPECT_NEAR(level_db, want, 0.3);
            } else {
                EXPECT_LT(level_db, -28.0);
            }
        }
    }
}

TEST(ClarityEnvelope, BandOutsideTheFourIsRefusedAndNothingChanges)
{
    std::fill(kv_clarity_signal, kv_clarity_signal + 1024, 0.25f);
    std::fill(kv_clarity_envelope, kv_clarity_envelope + 2, 3.0f);
    for (int band : {-1, 4, 100})
        EXPECT_EQ(kv_clarity_band_envelope(48000.0f, 0, 0, 1024, band, 2), -3);
    EXPECT_EQ(kv_clarity_signal[1023], 0.25f);
    EXPECT_EQ(kv_clarity_envelope[1], 3.0f);
    // Counts beyond the signal are cut to it.
    EXPECT_EQ(kv_clarity_band_envelope(48000.0f, 0, 0, KV_CLARITY_SIGNAL_LEN * 2, 2, KV_CLARITY_BLOCKS * 2), 0);
}

}  // namespace
