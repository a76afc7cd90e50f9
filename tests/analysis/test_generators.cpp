// Test-signal generators and weighting: levels, spectra, seeds, bursts, glides,
// band limiting and A-weighting, against references computed here in double.
#include "analysis/qly_generators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Stand-ins for the library's static sample rate and buffer block.
float g_rate = 48000.0f;
// Drives the signal generators, the per-channel band-limiting filter and A-weighting through their
// C entry points, and compares them with references computed here: RMS levels, band powers from a
// direct Hann-windowed DFT, and a double-precision second-order Butterworth. start binds the
// library to g_rate and g_states, zeroes and resets that state, and seeds the noise. Tests call
// start before generating, and call it again between two runs so both begin from the same state
// and seed. Generators write into the shared qly_signal_buffer, and collect copies it out block by
// block.
qly_generator_states g_states;

void start(float fs, unsigned seed = 1)
{
    g_rate = fs;
    // The memset clears every field, including those a reset keeps (the burst test shows
    // burst_count and burst_restart survive a reset), so each start is a full restart.
    std::memset(&g_states, 0, sizeof g_states);
    // Calls made after attaching null pointers fail, so the library uses these pointers on later
    // calls. g_rate and g_states must therefore outlive every generator call.
    qly_generators_attach(&g_rate, &g_states);
    qly_reset_generator_states(&g_states);
    qly_noise_seed(seed);
}

// Calls a generator block by block and collects n samples.
template <typename Gen>
std::vector<float> collect(int n, int block, Gen gen)
{
    std::vector<float> out;
    while (int(out.size()) < n) {
        // The last call asks only for the remainder. For example, n = 1200 with block 512 gives
        // calls of 512, 512 and 176.
        const int k = std::min(block, n - int(out.size()));
        EXPECT_EQ(gen(k), QLY_OK);
        // Each call writes from the start of the shared buffer, so its samples are copied out
        // before the next call.
        out.insert(out.end(), qly_signal_buffer, qly_signal_buffer + k);
    }
    return out;
}

std::vector<float> noise(int type, int n, float f = 1000.0f, float bw = 1.0f)
{
    // Only type, frequency, bandwidth and length vary here; the other arguments stay 0, and blocks
    // are 512 samples.
    return collect(n, 512, [&](int k) { return qly_noisegenerator(0, 0, f, 0, bw, 0, type, k); });
}

double rms(const std::vector<float>& x, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += double(x[i]) * x[i];
    // Mean square over x[from..end) in double. A nonzero from skips a settling head; from must be
    // below x.size() to avoid dividing by zero.
    return std::sqrt(s / double(x.size() - from));
}

// Mean power (dB) of Hann-windowed 4096-point spectra over the bins within 5 %
// of 'centre' (Hz), averaged over all whole segments of x.
double band_db(const std::vector<float>& x, double fs, double centre)
{
    const int n = 4096;
    static std::vector<double> c(n), s(n), w(n);
    for (int i = 0; i < n; ++i) {
        c[i] = std::cos(2 * M_PI * i / n);
        s[i] = std::sin(2 * M_PI * i / n);
        w[i] = 0.5 - 0.5 * c[i];
    }
    // k0 is the bin nearest the centre, and the range spans 5 % either side plus 2 bins. At 1000
    // Hz and 48 kHz, k0 = round(85.33) = 85, giving bins 79 to 91. The max(1, ...) keeps low
    // centres off the DC bin.
    const int k0 = int(std::lround(centre * n / fs));
    const int lo = std::max(1, k0 - k0 / 20 - 2), hi = k0 + k0 / 20 + 2;
    std::vector<double> seg(n);
    double sum = 0.0;
    int terms = 0;
    for (size_t at = 0; at + n <= x.size(); at += n) {
        for (int i = 0; i < n; ++i)
            seg[i] = w[i] * x[at + i];
        for (int k = lo; k <= hi; ++k) {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < n; ++i) {
                // Because n is a power of two, masking with n - 1 equals k*i mod n, so one pair of
                // cos/sin tables serves every bin.
                const int m = (k * i) & (n - 1);
                re += seg[i] * c[m];
                im -= seg[i] * s[m];
            }
            sum += re * re + im * im;
            ++terms;
        }
    }
    // The result has an arbitrary absolute scale, but the tests only compare differences between
    // bands.
    return 10.0 * std::log10(sum / terms);
}

// Second-order Butterworth through the bilinear transform, run in double.
std::vector<float> butterworth(const std::vector<float>& x, bool high, double f, double fs)
{
    // K = tan(pi f / fs) prewarps the corner. For f = 700 and fs = 48000, K is about 0.0458.
    const double K = std::tan(M_PI * std::min(f, fs / 2) / fs), D = 1 + std::sqrt(2.0) * K + K * K;
    // Low pass uses K^2 (1, 2, 1) / D and high pass (1, -2, 1) / D over the same denominator. This
    // gives exactly unit gain at DC for the low pass and at Nyquist for the high pass.
    const double b0 = high ? 1 / D : K * K / D, b1 = high ? -2 / D : 2 * K * K / D, b2 = b0;
    const double a1 = 2 * (K * K - 1) / D, a2 = (1 - std::sqrt(2.0) * K + K * K) / D;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x[i], y2 = y1, y1 = v;
        y[i] = float(v);
    }
    return y;
}

void expect_close(const std::vector<float>& a, const std::vector<float>& b, float tol)
{
    // Lengths must match before the largest absolute difference is checked against tol.
    ASSERT_EQ(a.size(), b.size());
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    EXPECT_LE(worst, tol);
}

TEST(Generators, WhiteNoiseHasItsLevelAndFifteenBitRange)
{
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(fs);
        start(fs);
        const std::vector<float> x = noise(0, 200000);
        EXPECT_NEAR(rms(x), 0.1, 0.002);  // 10^-1
        const auto [mn, mx] = std::minmax_element(x.begin(), x.end());
        // (r / 32768 - 0.5) * 0.1 * sqrt(12) for r in 0..32767
        EXPECT_GE(*mn, -0.1f * std::sqrt(3.0f));
        EXPECT_LE(*mx, 0.1f * std::sqrt(3.0f));
        // The extremes must come within about 0.003 of the full 0.1 * sqrt(3), which is about
        // 0.1732.
        EXPECT_LT(*mn, -0.17f);
        EXPECT_GT(*mx, 0.17f);
    }
}

TEST(Generators, SeedDeterminesTheNoise)
{
    start(48000.0f, 42);
    const std::vector<float> a = noise(1, 3000);
    start(48000.0f, 42);
    const std::vector<float> b = noise(1, 3000);
    start(48000.0f, 43);
    const std::vector<float> c = noise(1, 3000);
    EXPECT_EQ(a, b);
    // A different seed must change the sequence.
    EXPECT_NE(a, c);
}

TEST(Generators, PinkNoiseFallsTenDbPerDecadeAndWhiteIsFlat)
{
    start(48000.0f, 7);
    const std::vector<float> white = noise(0, 4096 * 40);
    // White noise has equal power per bin, so its band levels at 100 Hz, 1 kHz and 10 kHz agree
    // within 1 dB. Pink noise must fall 10 dB per decade at every sample rate.
    EXPECT_NEAR(band_db(white, 48000, 1000) - band_db(white, 48000, 100), 0.0, 1.0);
    EXPECT_NEAR(band_db(white, 48000, 10000) - band_db(white, 48000, 1000), 0.0, 1.0);
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(fs);
        start(fs, 7);
        const std::vector<float> pink = noise(1, 4096 * 40);
        EXPECT_NEAR(band_db(pink, fs, 1000) - band_db(pink, fs, 100), -10.0, 1.0);
        EXPECT_NEAR(band_db(pink, fs, 10000) - band_db(pink, fs, 1000), -10.0, 1.0);
    }
}

TEST(Generators, FilteredNoisesArePinkNoiseThroughButterworthSections)
{
    start(48000.0f, 9);
    const std::vector<float> pink = noise(1, 20000);
    const struct {
        int type;
        float f, bw;
        std::vector<float> want;
    } cases[] = {
        {4, 700.0f, 0.0f, butterworth(pink, false, 700, 48000)},
        {5, 700.0f, 0.0f, butterworth(pink, true, 700, 48000)},
        // Band pass: level 10^0.115 instead of 10^-0.27 on the same white noise.
        {6, 1000.0f, 2.0f, butterworth(butterworth(pink, false, 2000, 48000), true, 500, 48000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Reseeding with 9 makes the generator's internal pink noise match, sample for sample, the
        // pink noise captured above.
        start(48000.0f, 9);
        std::vector<float> got = noise(c.type, 20000, c.f, c.bw);
        // Multiplying by 10^(-0.27 - 0.115) turns the band pass level of 10^0.115 into the pink
        // level of 10^-0.27 that the cascaded reference starts from.
        if (c.type == 6)
            for (float& v : got)
                v *= float(std::pow(10.0, -0.27 - 0.115));
        expect_close(got, c.want, 2e-5f);
    }
}

TEST(Generators, FilteredTypeAtARateWithoutTablesWritesWhiteNoiseAndFails)
{
    start(88200.0f);
    // At 88200 Hz the call fails, yet still fills all 12288 samples with white noise at level
    // 10^0.1125, about 1.296 RMS.
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000, 0, 1, 0, 2, 12288), QLY_ERR_ARG);
    const std::vector<float> x(qly_signal_buffer, qly_signal_buffer + 12288);
    EXPECT_NEAR(rms(x), std::pow(10.0, 0.1125), 0.04);
    EXPECT_EQ(qly_burstgenerator(0, 0, 1000, 50, 1, 0, 1, 100), QLY_ERR_ARG);
    // Restarting ensures the failed calls leave no state behind for the white-noise check.
    start(88200.0f);
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000, 0, 1, 0, 0, 100), QLY_OK);  // white needs no table
}

TEST(Generators, InvalidCallsWriteNothing)
{
    start(48000.0f);
    // Every invalid call below must return QLY_ERR_ARG and leave these 5.0 values in place.
    std::fill(qly_signal_buffer, qly_signal_buffer + QLY_SIGNAL_BUFFER_LEN, 5.0f);
    // Types 8 and -1 are out of range, and QLY_SIGNAL_BUFFER_LEN + 1 exceeds the buffer. Burst
    // type 6 and a negative length are refused too.
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000, 0, 1, 0, 8, 10), QLY_ERR_ARG);
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000, 0, 1, 0, -1, 10), QLY_ERR_ARG);
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000, 0, 1, 0, 0, QLY_SIGNAL_BUFFER_LEN + 1), QLY_ERR_ARG);
    EXPECT_EQ(qly_burstgenerator(0, 0, 1000, 10, 1, 0, 6, 10), QLY_ERR_ARG);
    EXPECT_EQ(qly_burstgenerator(0, 0, 1000, 10, 1, 0, 0, -4), QLY_ERR_ARG);
    qly_generators_attach(nullptr, nullptr);  // not yet set up by the library
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000, 0, 1, 0, 0, 10), QLY_ERR_ARG);
    EXPECT_EQ(qly_burstgenerator(0, 0, 1000, 10, 1, 0, 0, 10), QLY_ERR_ARG);
    EXPECT_TRUE(std::all_of(qly_signal_buffer, qly_signal_buffer + QLY_SIGNAL_BUFFER_LEN, [](float v) { return v == 5.0f; }));
}

TEST(Generators, NoiseBurstIsOnForItsTimeAndOffForThreeTenthsOfASecond)
{
    start(48000.0f, 5);
    const std::vector<float> pink = noise(1, 4800);
    start(48000.0f, 5);
    // The 100 passed here gives 4800 samples on at 48 kHz, that is 100 ms. Blocks of 1000 samples
    // make the phase changes fall inside calls.
    auto burst = [](int n) { return collect(n, 1000, [](int k) { return qly_burstgenerator(0, 0, 1000, 100, 1, 0, 0, k); }); };
    const std::vector<float> on = burst(4800);
    // While on, burst_count counts the samples of the current phase upward.
    EXPECT_EQ(g_states.burst_count, 4800);
    // While on: the pink noise of the same seed at level 10^-1 instead of 10^-0.27.
    std::vector<float> scaled = pink;
    for (float& v : scaled)
        v *= float(0.1 / std::pow(10.0, -0.27));
    expect_close(on, scaled, 2e-5f);
    burst(1);
    // One more sample switches to the off phase: the count jumps to -14400 (0.3 s at 48 kHz) and
    // rises to 0.
    EXPECT_EQ(g_states.burst_count, -14400);
    const std::vector<float> off = burst(14400);
    EXPECT_EQ(g_states.burst_count, 0);
    // RMS is taken only after sample 12000 of the off phase, once the filter tail has decayed.
    EXPECT_LT(rms(off, 12000), 1e-3);  // only the filter's tail remains
    burst(1);
    // A count of 1 shows the next on phase has begun.
    EXPECT_EQ(g_states.burst_count, 1);
    // A reset keeps the cycle's position.
    qly_reset_generator_states(&g_states);
    EXPECT_EQ(g_states.burst_count, 1);
    EXPECT_EQ(g_states.burst_restart, 1);
}

// Frequency (Hz) of a sine from its rising zero crossings over x[from..to).
double frequency(const std::vector<float>& x, size_t from, size_t to, double fs)
{
    std::vector<double> ups;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0)
            ups.push_back(double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]));
    if (ups.size() < 2)
        return 0.0;
    // The number of crossings minus one gives the whole periods between the first and last
    // crossing. With fewer than two crossings the result is 0.
    return fs * double(ups.size() - 1) / (ups.back() - ups.front());
}

TEST(Generators, GlidingSineSettlesAtItsFrequencyOrTheTopLimit)
{
    const struct {
        float f, fs;
        double want;
    } cases[] = {{1000.0f, 48000.0f, 1000.0}, {3000.0f, 44100.0f, 3000.0}, {30000.0f, 48000.0f, 21600.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        start(c.fs);
        const std::vector<float> x =
            collect(48000, 512, [&](int k) { return qly_noisegenerator(0, 0, c.f, 100, 0, 0, 7, k); });
        // Measured over the last 8000 samples, after the glide has settled, within 0.2 %.
        EXPECT_NEAR(frequency(x, 40000, 48000, c.fs), c.want, c.want * 0.002);
        // The peak must be near 10^-0.4, about 0.398.
        EXPECT_NEAR(*std::max_element(x.begin() + 40000, x.end()), std::pow(10.0, -0.4), 0.01);
    }
}

TEST(Generators, GlidingSineSweepsBetweenItsEnds)
{
    start(48000.0f);
    // Settle at 1 kHz first; then glide over two octaves, 200 ms each way.
    collect(48000, 512, [](int k) { return qly_noisegenerator(0, 0, 1000, 200, 0, 0, 7, k); });
    const std::vector<float> x =
        collect(96000, 512, [](int k) { return qly_noisegenerator(0, 0, 1000, 200, 2, 0, 7, k); });
    double lo = 1e9, hi = 0;
    // Windows of 10 ms (480 samples) follow the changing frequency, and their lowest and highest
    // readings must reach the glide's ends of 500 Hz and 2 kHz.
    for (size_t s = 0; s + 480 <= x.size(); s += 480) {
        const double f = frequency(x, s, s + 480, 48000);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    EXPECT_NEAR(lo, 500.0, 50.0);
    EXPECT_NEAR(hi, 2000.0, 200.0);
}

TEST(Generators, ToneBurstRisesThenFallsSilentForThreeTenthsOfASecond)
{
    start(48000.0f);
    const std::vector<float> x =
        collect(60000, 2048, [](int k) { return qly_burstgenerator(0, 0, 1000, 100, 2, 0, 5, k); });
    // The first burst starts at once and at phase 0.
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_GT(std::fabs(x[5]), 0.0f);
    size_t end = 1;
    // The burst's end is taken as the first run of three exact zeros.
    while (end + 2 < x.size() && !(x[end] == 0.0f && x[end + 1] == 0.0f && x[end + 2] == 0.0f))
        ++end;
    const double ms = end * 1000.0 / 48000;
    EXPECT_GT(ms, 100.0);  // 500 Hz to 2 kHz in about 100 ms, slowed by the frequency smoothing
    EXPECT_LT(ms, 200.0);
    EXPECT_NEAR(frequency(x, 0, 480, 48000), 500.0, 60.0);
    EXPECT_NEAR(frequency(x, end - 240, end, 48000), 1950.0, 150.0);
    size_t silent = end;
    while (silent < x.size() && x[silent] == 0.0f)
        ++silent;
    // At least 14400 samples of silence is 0.3 s at 48 kHz.
    EXPECT_GE(silent - end, 14400u);
    EXPECT_LT(silent - end, 14400u + 2048u);  // the next burst waits at most for the next block
    EXPECT_LT(silent, x.size());
}

TEST(FilterSignal, BandLimitsEachChannelWithItsOwnMemory)
{
    start(48000.0f, 3);
    const std::vector<float> in = noise(0, 4000);
    const struct {
        int type;
        std::vector<float> want;
    } cases[] = {
        {0, in},
        {1, butterworth(in, false, 800, 48000)},
        {2, butterworth(in, true, 800, 48000)},
        {3, butterworth(butterworth(in, false, 1600, 48000), true, 400, 48000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        start(48000.0f);
        // Two blocks on channel 5 with channel 2 in between: the memories stay apart.
        std::vector<float> x = in, other(100, 1.0f);
        // For type 3 the reference is a low pass at 800 * 2 and a high pass at 800 / 2. So the
        // second argument sets the band as a factor either side of 800 Hz.
        EXPECT_EQ(qly_filter_signal(800, 2, x.data(), c.type, 1500, 5), QLY_OK);
        EXPECT_EQ(qly_filter_signal(800, 2, other.data(), c.type, 100, 2), QLY_OK);
        // The second block of channel 5 must continue from the memory left by the first, despite
        // the channel-2 call in between.
        EXPECT_EQ(qly_filter_signal(800, 2, x.data() + 1500, c.type, 2500, 5), QLY_OK);
        expect_close(x, c.want, 2e-6f);
    }
}

TEST(FilterSignal, RefusesUnknownTypesAndChannelsBeforeTouchingAnything)
{
    start(48000.0f);
    std::vector<float> x(64, 0.5f);
    // A valid call first leaves nonzero filter memory, so any stray write by the refused calls
    // shows in the byte comparison.
    EXPECT_EQ(qly_filter_signal(800, 1, x.data(), 1, 64, 0), QLY_OK);
    const qly_generator_states before = g_states;
    const std::vector<float> kept = x;
    for (const int channel : {-1, 16, 1000})
        EXPECT_EQ(qly_filter_signal(800, 1, x.data(), 1, 64, channel), QLY_ERR_ARG);
    // Type 4 is refused, while types 0 to 3 pass in the test above.
    EXPECT_EQ(qly_filter_signal(800, 1, x.data(), 4, 64, 0), QLY_ERR_ARG);
    EXPECT_EQ(std::memcmp(&before, &g_states, sizeof before), 0);
    EXPECT_EQ(x, kept);
}

TEST(AWeighting, ZeroDbAtOneKilohertzAndTheStandardCurve)
{
    const struct {
        double f, db, tol;
    } points[] = {{1000, 0.0, 0.015}, {100, -19.1, 0.15}, {31.5, -39.4, 0.35}, {2000, 1.2, 0.05}};
    for (float fs : {44100.0f, 48000.0f, 96000.0f}) {
        for (const auto& p : points) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, " << p.f << " Hz");
            const int n = int(fs);  // one second; the last half is measured
            std::vector<float> in(n), out(n);
            for (int i = 0; i < n; ++i)
                in[i] = float(std::sin(2 * M_PI * p.f * i / fs));
            ASSERT_EQ(abc_weighting(out.data(), in.data(), n, 0, fs), QLY_OK);
            // The gain in dB is the ratio of output to input RMS over the second half only, after
            // the filter's start-up transient.
            EXPECT_NEAR(20 * std::log10(rms(out, n / 2) / rms(in, n / 2)), p.db, p.tol);
        }
    }
}

TEST(AWeighting, EveryCallStartsFromRestAndOddRatesAreRefused)
{
    std::vector<float> in(300, 0.0f), a(300), b(300, 9.0f);
    in[0] = 1.0f;
    ASSERT_EQ(abc_weighting(a.data(), in.data(), 300, 0, 48000.0f), QLY_OK);
    ASSERT_EQ(abc_weighting(b.data(), in.data(), 300, 1, 48000.0f), QLY_OK);
    // With the fourth argument 0 or 1, and whatever the output held before, the impulse response
    // is the same.
    EXPECT_EQ(a, b);
    std::vector<float> c(300, 9.0f);
    EXPECT_EQ(abc_weighting(c.data(), in.data(), 300, 0, 44100.5f), QLY_ERR_ARG);
    EXPECT_EQ(abc_weighting(c.data(), in.data(), 300, 0, 88200.0f), QLY_ERR_ARG);
    // Refused rates must leave the output untouched.
    EXPECT_EQ(c, std::vector<float>(300, 9.0f));
}

}  // namespace
