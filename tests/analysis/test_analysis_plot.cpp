// Frequency and time plots: the tuning applied to ideal responses must give the
// filters' own magnitudes; band averaging, smoothing bands, curve averages.
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kv_biquad.h"
#include "qly_eq.h"
#include "synthetic_room_fixture.h"

using analysis_test::short_params;

namespace {

// Used to put the test frequency on the unit circle, e^(-j 2 pi f / fs), in the reference
// responses below.
const double kPi = 3.14159265358979323846;
using Power = std::function<double(double /*Hz*/)>;
// A crossover whose type field is 0. The cases use it as the default, and with it a channel shows
// no crossover slope: the "equaliser gain" case expects a flat gain alone.
const qly_xover kOff{0, 2, 1000.0f, 0, 0, 0, 0};

// |H|^2 of a biquad at f Hz, in double precision.
double biquad_power(const kv_biquad& b, double f, double fs)
{
    // z1 is e^(-jw) at w = 2 pi f / fs and z2 its square. The ratio is the biquad's transfer
    // function with a0 taken as 1, and std::norm gives |H|^2 directly.
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / fs), z2 = z1 * z1;
    // The float coefficients are widened first, so only the design, not this evaluation, carries
    // single-precision error.
    const double b0 = b.b0, b1 = b.b1, b2 = b.b2, a1 = b.a1, a2 = b.a2;
    return std::norm((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

// |H|^2 of a cascade at f Hz, in double precision from its float coefficients.
double iir_power(const kv_iir_filter& flt, double f, double fs)
{
    // An order-0 cascade has no sections and gives unit power.
    double p = 1.0;
    // An odd order keeps one first-order section in first[], laid out as b0, b1, a1 with a0 taken
    // as 1.
    if (flt.order % 2 == 1) {
        const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / fs);
        const double b0 = flt.first[0], b1 = flt.first[1], a1 = flt.first[2];
        p *= std::norm((b0 + b1 * z1) / (1.0 + a1 * z1));
    }
    // order / 2 biquads follow. For example, order 3 gives the first-order section and one biquad.
    for (unsigned i = 0; i < flt.order / 2; i++) p *= biquad_power(flt.biquad[i], f, fs);
    return p;
}

// The designs the plots are checked against, from the biquad and IIR modules.
double butterworth_power(double f, double fc, double fs, int n, bool high)
{
    kv_iir_filter flt;
    // The design functions take float arguments, so fc and fs are narrowed here. The response is
    // still evaluated in double by iir_power.
    if (high) kv_iir_hpbutterworthf(&flt, static_cast<unsigned>(n), static_cast<float>(fc), static_cast<float>(fs));
    else kv_iir_lpbutterworthf(&flt, static_cast<unsigned>(n), static_cast<float>(fc), static_cast<float>(fs));
    return iir_power(flt, f, fs);
}

// Reference for the subsonic filter and the high-pass cell: a second-order Butterworth high pass
// from the IIR polynomial designer.
double subsonic_power(double f, double fc, double fs)
{
    kv_iir_poly poly;
    kv_iir_butterworth_hp(&poly, 2, static_cast<float>(fc), static_cast<float>(fs));
    // den[0] and den[1] become a1 and a2, the denominator without its leading 1, matching the form
    // biquad_power evaluates.
    const kv_biquad b{poly.num[0], poly.num[1], poly.num[2], poly.den[0], poly.den[1]};
    return biquad_power(b, f, fs);
}

// Fixture in which every measured response is flat, so each plot shows only what the tuning
// applies.
class Plot : public analysis_test::Library {
protected:
    // Two microphones, three loudspeakers, every response a unit impulse at the onset.
    void SetUp() override
    {
        // 48 kHz, two microphones and three loudspeakers.
        qly_init_params p = short_params(48000.0f, 2, 3);
        // Loudspeaker 2 is the one the cases treat as the subwoofer.
        p.lfe_mask = 1u << 2;
        p.ir_window_ms = 400.0f;  // resolves the slopes of the lowest bands
        init(p);
        // Every pair of a microphone and a loudspeaker gets a unit impulse at the onset. Its
        // spectrum has unit power in every bin, so a plotted band equals the band average of the
        // tuning's |H|^2 alone.
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 3; j++) {
                // The whole buffer is cleared, so a rerun of SetUp also removes anything an
                // earlier case wrote.
                std::fill(buf.resp[i][j], buf.resp[i][j] + ctx.fft_resp.size, 0.0f);
                buf.resp[i][j][ctx.onset_pos] = 1.0f;
            }
    }

    // The defaults leave a cell without crossover, trim, delay, polarity, attenuation, subsonic or
    // equaliser gain. The ASSERT_EQ leaves only this helper on failure, not the calling test.
    void set(int ch, int cell, qly_eq_cell c, qly_xover x = kOff, float trim = 0,
             float delay = 0, int pol = 0, float atten = 0, float subsonic = 0, float eq_gain = 0)
    {
        ASSERT_EQ(qly_updateparams(&ctx, ch, cell, &c, &x, trim, delay, pol, atten, subsonic, eq_gain), QLY_OK);
    }

    // What the band averaging makes of a power response given per frequency.
    std::vector<double> bands_of(const Power& power) const
    {
        // Rebuilds the plot's band averaging in double: each band averages |H|^2 over the FFT bins
        // within half a band (1/fraction octave) either side of its centre.
        const int bins = ctx.ir_bins, nir = ctx.fft_ir.size;
        const float x = ctx.bands[0].fraction;
        std::vector<double> out;
        for (int b = 0; b < ctx.bands[0].count; b++) {
            // e is the band centre as a bin index, using 2 * ir_bins / fs as the bins per Hz.
            const float e = 2.0f * bins / ctx.fs * ctx.bands[0].freq[b];
            // Worked example: with e = 100 and fraction 3, lo = int(100 * 2^(-1/6)) = 89 and hi =
            // int(100 * 2^(1/6)) = 112, so 23 bins are averaged.
            const int lo = std::max(0, static_cast<int>(e * std::pow(2.0f, -0.5f / x)));
            // hi is at least lo + 1, so a low band narrower than one bin still reads one bin and
            // the mean never divides by zero. hi is also capped at ir_bins.
            const int hi = std::min(bins, std::max(lo + 1, static_cast<int>(e * std::pow(2.0f, 0.5f / x))));
            double sum = 0;
            // Bin k is at k * fs / fft_ir.size Hz.
            for (int k = lo; k < hi; k++) sum += power(static_cast<double>(k) * ctx.fs / nir);
            // The average is taken over power, not over dB.
            out.push_back(sum / (hi - lo));
        }
        return out;
    }

    std::vector<float> freq_plot(int flags, uint64_t spk_mask, uint64_t mic_mask = 3, float gain_db = 0)
    {
        // The -1 prefill makes any band the plot leaves unwritten give the log of a negative
        // number. That is NaN, which fails the dB comparison.
        std::vector<float> out(static_cast<size_t>(ctx.bands[0].count), -1.0f);
        EXPECT_EQ(qly_freq_plot(&ctx, &buf, flags, 0, spk_mask, mic_mask, -1, 400.0f, 0.0f, gain_db, out.data()),
                  QLY_OK);
        return out;
    }

    // Below 40 Hz single-precision filtering (poles close to z = 1) costs up to
    // about 0.2 dB; deep stop bands are left out.
    void expect_db_near(const std::vector<float>& got, const std::vector<double>& want, double tol_db) const
    {
        // A length mismatch stops the comparison before any band is read.
        ASSERT_EQ(got.size(), want.size());
        for (size_t b = 0; b < got.size(); b++) {
            // For example, a reference of 1e-5 is -50 dB, where float filtering error would
            // dominate.
            if (want[b] < 1e-5) continue;  // below -50 dB
            // Below 40 Hz the tolerance becomes at least 0.25 dB, for the single-precision loss
            // described above.
            const double tol = ctx.bands[0].freq[b] < 40.0f ? std::max(tol_db, 0.25) : tol_db;
            // Comparing in dB makes the tolerance relative: 0.05 dB is about 1.2 % in power.
            ASSERT_NEAR(10 * std::log10(got[b]), 10 * std::log10(want[b]), tol) << "band " << b;
        }
    }
};

// Each case tunes one channel, plots it with the given flags through its flat impulse, and must
// match the band averages of a double-precision reference power.
TEST_F(Plot, FlatResponseThroughATuningGivesTheFilterMagnitude)
{
    const double fs = 48000;
    kv_biquad bell;
    // Same frequency, gain and third parameter as the bell cells the cases set.
    kv_biquad_bell(&bell, 1000.0f, 6.0f, 2.0f, 48000.0f);
    kv_biquad shelf;
    // The shelving design takes no third parameter, so the cell's 1.0 has no counterpart here.
    kv_biquad_high_shelving(&shelf, 4000.0f, -8.0f, 48000.0f);
    // A case holds a label, the tuning to apply, the plot flags, the loudspeaker index to plot and
    // the expected power per Hz.
    struct Case {
        const char* what;
        std::function<void()> tune;
        int flags;
        int spk;
        Power power;
    };
    // Worked references: -6 dB of equaliser gain is 10^(-0.6) in power. A 3 dB trim with 5 dB
    // attenuation nets -2 dB, 10^(-0.2); polarity does not change power. A Linkwitz-Riley response
    // is the square of a Butterworth of half its order, so order 2 is a first-order Butterworth
    // squared. With the overlap field set, the order-4 low pass at 100 Hz is expected at 150 Hz.
    const std::vector<Case> cases = {
        {"untouched", [] {}, 0x40 | 0x80 | 0x200, 0, [](double) { return 1.0; }},
        {"bell cell", [&] { set(0, 3, {QLY_EQ_BELL, 1000.0f, 6.0f, 2.0f}); }, 0x40, 0,
         [&](double f) { return biquad_power(bell, f, fs); }},
        {"bell cell without the flag", [&] { set(0, 3, {QLY_EQ_BELL, 1000.0f, 6.0f, 2.0f}); }, 0x80, 0,
         [](double) { return 1.0; }},
        {"tone shelf", [&] { set(1, 11, {QLY_EQ_HIGH_SHELVING, 4000.0f, -8.0f, 1.0f}); }, 0x80, 1,
         [&](double f) { return biquad_power(shelf, f, fs); }},
        {"equaliser gain", [&] { set(1, 0, {0, 1000.0f, 0, 1.0f}, kOff, 0, 0, 0, 0, 0, -6.0f); }, 0x40, 1,
         [](double) { return std::pow(10.0, -0.6); }},
        {"trim and attenuation", [&] { set(1, 0, {0, 1000.0f, 0, 1.0f}, kOff, 3.0f, 0, 1, 5.0f); }, 0x100, 1,
         [](double) { return std::pow(10.0, -0.2); }},
        {"Butterworth high pass of a main channel", [&] { set(0, 0, {0, 1000.0f, 0, 1.0f}, {1, 3, 200.0f, 0, 0, 0, 0}); },
         0x200, 0, [&](double f) { return butterworth_power(f, 200, fs, 3, true); }},
        {"Linkwitz-Riley low pass of a subwoofer, inverted",
         [&] { set(2, 0, {0, 1000.0f, 0, 1.0f}, {2, 2, 120.0f, 0, 0, 0, 0}); }, 0x200, 2,
         [&](double f) { return std::pow(butterworth_power(f, 120, fs, 1, false), 2); }},
        {"Linkwitz-Riley overlap moves the low pass up",
         [&] { set(2, 0, {0, 1000.0f, 0, 1.0f}, {2, 4, 100.0f, 0, 1, 0, 0}); }, 0x200, 2,
         [&](double f) { return std::pow(butterworth_power(f, 150, fs, 2, false), 2); }},
        {"only the pass cells",
         [&] {
             set(0, 0, {QLY_EQ_HIGH_PASS, 100.0f, 0.0f, 1.0f});
             set(0, 4, {QLY_EQ_BELL, 1000.0f, 6.0f, 2.0f});
         },
         0x800, 0, [&](double f) { return subsonic_power(f, 100, fs); }},
        {"all cells override the pass-only choice",
         [&] {
             set(0, 0, {QLY_EQ_HIGH_PASS, 100.0f, 0.0f, 1.0f});
             set(0, 3, {QLY_EQ_BELL, 1000.0f, 6.0f, 2.0f});
         },
         0x840, 0, [&](double f) { return subsonic_power(f, 100, fs) * biquad_power(bell, f, fs); }},
        {"high pass switched off", [&] { set(0, 0, {0, 1000.0f, 0, 1.0f}, {1, 4, 200.0f, 0, 0, 0, 1}); }, 0x200, 0,
         [](double) { return 1.0; }},
        {"subsonic", [&] { set(0, 0, {0, 1000.0f, 0, 1.0f}, kOff, 0, 0, 0, 0, 40.0f); }, 0, 0,
         [&](double f) { return subsonic_power(f, 40, fs); }},
        {"subsonic skipped for a crossed-over main channel under bass management",
         [&] { set(0, 0, {0, 1000.0f, 0, 1.0f}, {2, 4, 80.0f, 0, 0, 1, 1}, 0, 0, 0, 0, 40.0f); }, 0x400, 0,
         [](double) { return 1.0; }},
    };
    // All cases run inside one test body, so the fixture is reset for each case.
    for (const Case& c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.what);
        // Re-runs the set-up so each case starts from fresh parameters and impulses rather than
        // the previous case's tuning.
        SetUp();
        c.tune();
        // Both microphones (default mask 3) hold the same impulse, so their average equals either
        // one.
        expect_db_near(freq_plot(c.flags, uint64_t{1} << c.spk), bands_of(c.power), 0.05);
    }
}

// Checks the sign and shape of designed crossover filters. The third argument selects the low-pass
// side (0) or the high-pass side (1).
TEST_F(Plot, CrossoverFilterSidesAndPolarity)
{
    kv_iir_filter f;
    const qly_xover lr2{2, 2, 100.0f, 0, 0, 0, 0};
    // A type 2, order 2 low pass at 100 Hz.
    ASSERT_EQ(qly_xover_filter(&f, &lr2, 0, 48000.0f), QLY_OK);
    EXPECT_LT(f.biquad[0].b0, 0.0f);  // order 2: the low pass is inverted
    // Setting the fourth field flips the sign back.
    const qly_xover lr2_inv{2, 2, 100.0f, 1, 0, 0, 0};
    ASSERT_EQ(qly_xover_filter(&f, &lr2_inv, 0, 48000.0f), QLY_OK);
    EXPECT_GT(f.biquad[0].b0, 0.0f);
    // A type 1 filter of order 3 keeps its odd order, with a first-order section.
    const qly_xover bw3{1, 3, 100.0f, 0, 0, 0, 0};
    ASSERT_EQ(qly_xover_filter(&f, &bw3, 0, 48000.0f), QLY_OK);
    EXPECT_EQ(f.order, 3u);
    EXPECT_GT(f.first[0], 0.0f);
    // The overlap field inverts this low pass, as the next check shows.
    const qly_xover bw3_overlap{1, 3, 100.0f, 0, 1, 0, 0};
    ASSERT_EQ(qly_xover_filter(&f, &bw3_overlap, 0, 48000.0f), QLY_OK);
    EXPECT_LT(f.first[0], 0.0f);  // odd order: the first-order section carries the inversion
    ASSERT_EQ(qly_xover_filter(&f, &bw3_overlap, 1, 48000.0f), QLY_OK);
    EXPECT_GT(f.first[0], 0.0f);  // the high pass is never inverted
    // With the sixth field set the filter is one pass-through biquad: b0 = 1 and a1 = 0.
    const qly_xover off{1, 4, 100.0f, 0, 0, 1, 0};
    ASSERT_EQ(qly_xover_filter(&f, &off, 0, 48000.0f), QLY_OK);
    EXPECT_EQ(f.order, 2u);
    EXPECT_EQ(f.biquad[0].b0, 1.0f);
    EXPECT_EQ(f.biquad[0].a1, 0.0f);
    // Type 3 is refused.
    const qly_xover bad{3, 2, 100.0f, 0, 0, 0, 0};
    EXPECT_EQ(qly_xover_filter(&f, &bad, 0, 48000.0f), QLY_ERR_ARG);
    // An odd Linkwitz-Riley order has no filter: refused instead of ending the program.
    const qly_xover lr3{2, 3, 100.0f, 0, 0, 0, 0};
    // An odd Linkwitz-Riley order is refused for the high-pass side too.
    EXPECT_EQ(qly_xover_filter(&f, &lr3, 1, 48000.0f), QLY_ERR_ARG);
    set(0, 0, {0, 1000.0f, 0, 1.0f}, lr3);
    // Sized to the band count.
    std::vector<float> out(static_cast<size_t>(ctx.bands[0].count));
    EXPECT_EQ(qly_freq_plot(&ctx, &buf, 0x200, 0, 1, 1, -1, 100, 0, 0, out.data()), QLY_ERR_ARG);
}

// Bass management: the main channel's low part is given back as a separate bass signal, and the
// plots combine the two.
TEST_F(Plot, BassManagementOfALinkwitzRileyPairIsFlat)
{
    // The main channel's own signal as the bass: high pass plus low pass of an
    // even Linkwitz-Riley crossover is an all pass.
    set(0, 0, {0, 1000.0f, 0, 1.0f}, {2, 4, 100.0f, 0, 0, 0, 0});
    // Arguments are flags, microphone mask 3, main mask 1 (loudspeaker 0), then further options.
    ASSERT_EQ(qly_update_bass_signals(&ctx, &buf, 0x600, 3, 1, 0, 0, 0.0f, 400.0f, 0.0f), QLY_OK);
    // Microphone 1's bass signal starts with its unfiltered impulse.
    EXPECT_EQ(buf.bass_main[1][0], 1.0f);
    // The high pass plus the bass gives unit power in every band.
    const std::vector<float> bm = freq_plot(0x600, 1);
    expect_db_near(bm, bands_of([](double) { return 1.0; }), 0.05);
    // Without the bass the main channel is the high pass alone.
    expect_db_near(freq_plot(0x200, 1),
                   bands_of([](double f) { return std::pow(butterworth_power(f, 100, 48000, 2, true), 2); }), 0.05);
    // Two main channels: with 0x1000 only the first takes the bass (here both
    // channels' impulses), so the sum is twice the all pass; bass_spk 0 makes the
    // first take the (empty) subwoofer signal instead.
    set(1, 0, {0, 1000.0f, 0, 1.0f}, {2, 4, 100.0f, 0, 0, 0, 0});
    // Both loudspeakers 0 and 1 are now main channels.
    ASSERT_EQ(qly_update_bass_signals(&ctx, &buf, 0, 3, 3, 0, 0, 0.0f, 400.0f, 0.0f), QLY_OK);
    // Worked number: twice the all pass in amplitude is 2^2 = 4 in power.
    expect_db_near(freq_plot(0x1600, 3), bands_of([](double) { return 4.0; }), 0.05);
    std::vector<float> out(static_cast<size_t>(ctx.bands[0].count));
    // Both channels then carry only their in-phase high pass, so the sum is 2 in amplitude and 4
    // times the high-pass power.
    ASSERT_EQ(qly_plot(&ctx, &buf, 0x1600, 0, 3, 3, ctx.lfe_mask, 0, 400.0f, 0.0f, 0.0f, 1, out.data(), 0, 0, 0, 0),
              QLY_OK);
    expect_db_near(out, bands_of([](double f) { return 4 * std::pow(butterworth_power(f, 100, 48000, 2, true), 2); }),
                   0.05);
    // The subwoofer signal is lowered by 15 log10 of the subwoofer count.
    ASSERT_EQ(qly_update_bass_signals(&ctx, &buf, 0, 1, 0, 0, 0x6, 0.0f, 100.0f, 0.0f), QLY_OK);
    // Arguments: microphone mask 1, no mains, subwoofer mask 0x6 (loudspeakers 1 and 2). Worked
    // number: two unit impulses sum to 2. Lowering by 15 log10 2 ≈ 4.52 dB, a factor of about
    // 0.595, gives about 1.19.
    EXPECT_NEAR(buf.bass_sub[0][0], 2.0f * std::pow(10.0f, -15.0f * std::log10(2.0f) / 20.0f), 1e-6f);
    // Microphone 1 is outside the microphone mask 1, and its subwoofer signal is zero.
    EXPECT_EQ(buf.bass_sub[1][0], 0.0f);
}

// Time plots: shifting by delay and start, gating by the window, and the display filters.
TEST_F(Plot, TimePlotShiftsGatesAndFilters)
{
    // Sized to ir_len.
    std::vector<float> out(static_cast<size_t>(ctx.ir_len));
    int count = 0;
    // Delay of 1 ms and the trim: the impulse moves right by 48 samples.
    set(1, 0, {0, 1000.0f, 0, 1.0f}, kOff, 6.0f, 1.0f, 1);
    // Plots loudspeaker 1 (mask 2) at microphone 0. A 50 ms window at 48 kHz is 2400 samples, the
    // expected count.
    ASSERT_EQ(qly_time_plot(&ctx, &buf, 0x100, 2, 0, -1, 50.0f, 0.0f, 0.0f, 0, 0, 0, out.data(), &count), QLY_OK);
    EXPECT_EQ(count, 2400);
    // Polarity 1 makes the shifted impulse negative. 6 dB of trim is 10^(6/20) ≈ 1.995 in
    // amplitude.
    EXPECT_NEAR(out[48], -std::pow(10.0f, 6.0f / 20.0f), 1e-6f);
    // Starting 3 ms early shows the impulse at sample 144, at the onset at 0; a
    // window of 2 ms ends before sample 144.
    struct Case {
        float start_ms, window_ms;
        int at;
    };
    // 3 ms is 144 samples at 48 kHz. A 2 ms window is 96 samples, so the window starting 144
    // samples early ends 48 samples before the impulse. There at = -1 matches no index and every
    // sample must be zero.
    for (Case c : {Case{-3.0f, 100.0f, 144}, Case{0.0f, 100.0f, 0}, Case{-3.0f, 2.0f, -1}}) {
        // Loudspeaker 0 at microphone 1, which is untuned. The 6 dB gain argument gives 1.99526 =
        // 10^(0.3) at the impulse.
        ASSERT_EQ(qly_time_plot(&ctx, &buf, 0, 1, 1, -1, c.window_ms, c.start_ms, 6.0f, 0, 0, 0, out.data(), &count),
                  QLY_OK);
        // Every sample is checked, so no filter ringing or stray values are allowed around the
        // impulse.
        for (int i = 0; i < ctx.ir_len; i++)
            ASSERT_NEAR(out[i], i == c.at ? 1.99526f : 0.0f, 1e-5f) << c.start_ms << " " << i;
    }
    // A start so early that it lies before the response reads from sample 0.
    buf.resp[1][0][10] = 0.25f;
    // The start is clamped to sample 0 of the response, so output index equals buffer index.
    ASSERT_EQ(qly_time_plot(&ctx, &buf, 0, 1, 1, -1, 100.0f, -1e6f, 0.0f, 0, 0, 0, out.data(), &count), QLY_OK);
    EXPECT_EQ(out[10], 0.25f);
    // Display filters: a low pass keeps the impulse's sum, a high pass removes it.
    struct Filt {
        float type, freq, bw;
        double dc;
    };
    // Types 1 and 2 are a low pass and a high pass at 1 kHz. Type 3, with bandwidth 1, must also
    // sum to zero.
    for (Filt f : {Filt{1, 1000, 0, 1.0}, Filt{2, 1000, 0, 0.0}, Filt{3, 1000, 1, 0.0}}) {
        // Starting 10 ms early puts the impulse at sample 480, so the filter sees silence before
        // it.
        ASSERT_EQ(qly_time_plot(&ctx, &buf, 0, 1, 1, -1, 100.0f, -10.0f, 0.0f, f.type, f.freq, f.bw, out.data(), &count),
                  QLY_OK);
        // The sum of the output samples is the filter's gain at 0 Hz applied to the unit impulse.
        double sum = 0;
        for (int i = 0; i < ctx.ir_len; i++) sum += out[i];
        EXPECT_NEAR(sum, f.dc, 1e-3) << f.type;
    }
    // This combination of arguments must be refused.
    EXPECT_EQ(qly_plot(&ctx, &buf, 0, 0, 1, 3, 4, -1, 100, 0, 0, 0, out.data(), 0, 0, 0, 0), QLY_ERR_ARG);
}

// In harmonic mode each band is read from the spectrum at a multiple of its frequency. Here the
// third harmonic is read, with a 3 dB gain.
TEST_F(Plot, HarmonicModeReadsTheSpectrumHigherAndMarksBandsBeyondIt)
{
    std::vector<float> out(static_cast<size_t>(ctx.bands[0].count));
    // Flat impulses at both microphones with 3 dB of gain: 10^(0.3) ≈ 1.995 in power wherever the
    // reading fits.
    ASSERT_EQ(qly_plot(&ctx, &buf, 0, 0, 1, 3, 0, -1, 100, 0, 3.0f, 3, out.data(), 0, 0, 0, 0), QLY_OK);
    int nan = 0;
    for (int b = 0; b < ctx.bands[0].count; b++) {
        // The band centre as a bin index is multiplied by 3. The band's upper edge uses a fraction
        // of 3, as in bands_of.
        const float e = 2.0f * ctx.ir_bins / ctx.fs * ctx.bands[0].freq[b] * 3;
        // A band is "beyond" when its upper edge bin passes ir_bins. It must then be NaN rather
        // than a truncated average.
        const bool beyond = static_cast<int>(e * std::pow(2.0f, 0.5f / 3.0f)) > ctx.ir_bins;
        if (beyond) {
            EXPECT_TRUE(std::isnan(out[b])) << b;
            nan++;
        } else {
            EXPECT_NEAR(out[b], 1.99526f, 1e-4f) << b;  // unit power times 3 dB
        }
    }
    // The fixture's upper bands reach past the spectrum, so the NaN path really runs.
    EXPECT_GT(nan, 0);
    // No microphone: zeros.
    ASSERT_EQ(qly_plot(&ctx, &buf, 0, 0, 1, 0, 0, -1, 100, 0, 0, 1, out.data(), 0, 0, 0, 0), QLY_OK);
    for (float v : out) ASSERT_EQ(v, 0.0f);
}

// Checks the band table built by qly_updateoctavesmoothing, on a longer response.
TEST_F(Plot, SmoothingBandsFollowTheirSpacing)
{
    // The fixture's library is freed before re-initialising it with other lengths.
    qly_free(&ctx, &buf);
    qly_init_params p = short_params(48000.0f, 1, 1);
    p.resp_len = 72000;
    p.silence_len = 24000;
    // 500 ms at 48 kHz is 24000 samples, so the FFT is 32768 long and has 16385 bins, giving 2 *
    // ir_bins = 32770.
    p.ir_window_ms = 500.0f;  // ir_bins 16385
    init(p);
    // Fraction 3, spacing 12, range 20 Hz to 24 kHz.
    ASSERT_EQ(qly_updateoctavesmoothing(&ctx, 3.0f, 12.0f, 20.0f, 24000.0f), QLY_OK);
    const qly_band_table& t = ctx.bands[0];
    EXPECT_EQ(t.fraction, 3.0f);
    // 20 Hz is bin 20 * 32770 / 48000 ≈ 13.65, so the first band sits on bin 14, about 20.5 Hz.
    EXPECT_FLOAT_EQ(t.freq[0], 14 * 48000.0f / 32770);
    // There one bin is a ratio of 15/14 ≈ 1.07, wider than the top bands' step, so low bands sit
    // one bin apart.
    EXPECT_FLOAT_EQ(t.freq[1], 15 * 48000.0f / 32770);
    const float r = std::pow(2.0f, 1.0f / 24);
    // The top 50 bands step by 2^(1/24) ≈ 1.0293.
    for (int b = t.count - 50; b < t.count - 1; b++) EXPECT_NEAR(t.freq[b + 1] / t.freq[b], r, 3e-4f) << b;
    EXPECT_LE(t.freq[t.count - 1], 24000.0f);
    // The second band table gets the same number of bands.
    EXPECT_EQ(ctx.bands[1].count, t.count);
    // Too dense a spacing is thinned until the table holds it.
    ASSERT_EQ(qly_updateoctavesmoothing(&ctx, 100.0f, 2000.0f, 20.0f, 24000.0f), QLY_OK);
    EXPECT_LE(ctx.bands[0].count, QLY_MAX_BANDS);
    EXPECT_GT(ctx.bands[0].count, 1500);
    // A spacing of 0 is refused.
    EXPECT_EQ(qly_updateoctavesmoothing(&ctx, 3.0f, 0.0f, 20.0f, 24000.0f), QLY_ERR_ARG);
}

TEST_F(Plot, SmoothingAveragesAKnownSpectrum)
{
    // An impulse and its echo d samples later: |X|^2 = 1 + a^2 + 2 a cos(2 pi f d / fs).
    const int d = 37;
    // The power swings between (1 - a)^2 = 0.25 and (1 + a)^2 = 2.25, with a period of 48000 / 37
    // ≈ 1297 Hz. This tests the averaging on a ripple, not just on flat input.
    const double a = 0.5;
    // The echo goes into loudspeaker 0's response at both microphones.
    for (int i = 0; i < 2; i++) buf.resp[i][0][ctx.onset_pos + d] = static_cast<float>(a);
    // An untuned loudspeaker 0, so only the smoothing acts. The tolerance is 0.01 dB.
    const std::vector<float> got = freq_plot(0, 1, 3, 0);
    expect_db_near(got, bands_of([&](double f) { return 1 + a * a + 2 * a * std::cos(2 * kPi * f * d / 48000.0); }),
                   0.01);
}

TEST_F(Plot, CurveAveragesByType)
{
    // Each curve holds perfect squares, so the square-root types give whole numbers.
    float c0[3] = {1.0f, 4.0f, 9.0f}, c1[3] = {9.0f, 4.0f, 1.0f};
    float* const curves[2] = {c0, c1};
    struct Case {
        int type;
        float want[3];
    };
    // Worked values: type 0 is the mean, (1+9)/2 = 5. Type 1 is the sum, 10. Type 2 is the squared
    // mean of square roots, ((1+3)/2)^2 = 4. Type 3 is the squared sum of square roots, (1+3)^2 =
    // 16. Types 4 and 5 are the maximum and the minimum. Type 6 gives zeros.
    for (Case c : {Case{0, {5, 4, 5}}, Case{1, {10, 8, 10}}, Case{2, {4, 4, 4}}, Case{3, {16, 16, 16}},
                   Case{4, {9, 4, 9}}, Case{5, {1, 4, 1}}, Case{6, {0, 0, 0}}}) {
        // Prefilled with -1, so an unwritten value fails.
        float out[3] = {-1, -1, -1};
        ASSERT_EQ(qly_freq_plot_average(out, curves, 2, 3, c.type), QLY_OK);
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(out[k], c.want[k]) << c.type << " " << k;
    }
}

// qly_freqplotspkeq gives the equaliser chain of one loudspeaker without measured responses. The
// expected chain holds the cells and optionally the subsonic. Trim, crossover and equaliser gain,
// though set, are not in it.
TEST_F(Plot, ChannelEqualiserChainAlone)
{
    set(0, 2, {QLY_EQ_BELL, 5000.0f, -9.0f, 3.0f});
    set(0, 5, {QLY_EQ_LOW_SHELVING, 200.0f, 4.0f, 1.0f}, {1, 2, 90.0f, 0, 0, 0, 0}, 5.0f, 0, 0, 0, 30.0f, 6.0f);
    kv_biquad bell, shelf;
    kv_biquad_bell(&bell, 5000.0f, -9.0f, 3.0f, 48000.0f);
    // The shelving reference takes no third parameter.
    kv_iir_lowshelving(&shelf, 200.0f, 4.0f, 48000.0f);
    auto chain = [&](double f, bool subsonic) {
        return biquad_power(bell, f, 48000) * biquad_power(shelf, f, 48000) *
               (subsonic ? subsonic_power(f, 30, 48000) : 1.0);
    };
    float v = 0;
    // hp_rule 0 always includes the subsonic; hp_rule 1 leaves it out for a crossed-over main channel.
    ASSERT_EQ(qly_freqplotspkeq(&ctx, 0, 5000, 0, &v), QLY_OK);
    EXPECT_NEAR(v, chain(5000, true), 1e-4 * chain(5000, true));
    // Loudspeaker 0 has a crossover (type 1 at 90 Hz), so hp_rule 1 drops the subsonic at 50 Hz.
    ASSERT_EQ(qly_freqplotspkeq(&ctx, 0, 50, 1, &v), QLY_OK);
    EXPECT_NEAR(v, chain(50, false), 1e-4 * chain(50, false));
    std::vector<float> out(static_cast<size_t>(ctx.bands[0].count));
    // A frequency argument of 0 writes the chain at every band centre. Every seventh band is
    // checked.
    ASSERT_EQ(qly_freqplotspkeq(&ctx, 0, 0, 0, out.data()), QLY_OK);
    for (int b = 0; b < ctx.bands[0].count; b += 7)
        EXPECT_NEAR(out[b], chain(ctx.bands[0].freq[b], true), 2e-4 * chain(ctx.bands[0].freq[b], true)) << b;
    // A frequency argument of 1 writes band averages instead, so the reference is bands_of.
    ASSERT_EQ(qly_freqplotspkeq(&ctx, 0, 1, 0, out.data()), QLY_OK);
    const std::vector<double> want = bands_of([&](double f) { return chain(f, true); });
    for (int b = 0; b < ctx.bands[0].count; b++) EXPECT_NEAR(out[b], want[b], 2e-4 * want[b]) << b;
}

}  // namespace

namespace {

// Fixture for checks that combined or cached paths equal the separate calls bit for bit.
class Lanes : public analysis_test::Library {};

TEST_F(Lanes, ManyMicrophonesGiveExactlyTheSingleMicrophoneResults)
{
    // 11 microphones and 2 loudspeakers. lfe_mask 2 marks loudspeaker 1 as the subwoofer.
    qly_init_params p = short_params(48000.0f, 11, 2);
    p.lfe_mask = 2;
    init(p);
    const qly_eq_cell bell{QLY_EQ_BELL, 700.0f, 5.0f, 1.5f};
    const qly_xover xo{2, 4, 90.0f, 0, 0, 0, 0};
    for (int s = 0; s < 2; s++)
        ASSERT_EQ(qly_updateparams(&ctx, s, 1, &bell, &xo, 1.5f, 0.5f, s, 0, 25.0f, 0), QLY_OK);
    // Different decaying noise at every microphone.
    unsigned seed = 1;
    // A linear congruential generator with a fixed seed, so the noise repeats from run to run.
    for (int i = 0; i < 11; i++)
        for (int j = 0; j < 2; j++)
            for (int t = 0; t < ctx.fft_resp.size; t++) {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits over 2^24 lie in [0, 1), shifted to [-0.5, 0.5).
                const float r = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                const int d = t - ctx.onset_pos;
                // Zero before the onset, then decaying by 1/e every 500 samples.
                buf.resp[i][j][t] = d < 0 ? 0.0f : r * std::exp(-0.002f * d);
            }
    const int n = ctx.bands[0].count;
    const int flags = 0x40 | 0x80 | 0x100 | 0x600;
    // Bass signals for all 11 microphones at once, with main mask 1 and subwoofer mask 2.
    ASSERT_EQ(qly_update_bass_signals(&ctx, &buf, flags, 0x7ff, 1, 0, 2, 0.0f, 80.0f, -2.0f), QLY_OK);
    std::vector<float> all(static_cast<size_t>(n)), one(static_cast<size_t>(n)), want(static_cast<size_t>(n), 0.0f);
    // Plots both loudspeakers (mask 3) over all 11 microphones.
    ASSERT_EQ(qly_freq_plot(&ctx, &buf, flags, 0, 3, 0x7ff, -1, 80.0f, -2.0f, 0.0f, all.data()), QLY_OK);
    std::vector<float> t_one(static_cast<size_t>(ctx.ir_len));
    for (int i = 0; i < 11; i++) {
        // Each microphone alone. Its share is added in microphone order as one[b] / 11, and the
        // final ASSERT_EQ demands the all-microphone plot round the same way.
        ASSERT_EQ(qly_freq_plot(&ctx, &buf, flags, 0, 3, uint64_t{1} << i, -1, 80.0f, -2.0f, 0.0f, one.data()), QLY_OK);
        for (int b = 0; b < n; b++) want[b] += one[b] / 11.0f;
        // The bass signals made for all microphones at once equal each one's time plot.
        int count = 0;
        // Loudspeaker 0's time plot at microphone i, with the bass flags removed, must equal the
        // bass signal made for that microphone in the batch, exactly.
        ASSERT_EQ(qly_time_plot(&ctx, &buf, flags & ~0x600, 1, i, -1, 80.0f, -2.0f, 0.0f, 0, 0, 0, t_one.data(), &count),
                  QLY_OK);
        for (int k = 0; k < ctx.ir_len; k++) ASSERT_EQ(buf.bass_main[i][k], t_one[k]) << i << " " << k;
    }
    for (int b = 0; b < n; b++) ASSERT_EQ(all[b], want[b]) << b;
}

// The Overview in one call, with its cache across an equaliser drag and a new
// measurement, gives exactly what the separate calls give.
TEST_F(Lanes, OverviewInOneCallEqualsTheSeparateCalls)
{
    // Loudspeaker 4 is the subwoofer; 0 to 3 are the mains.
    const int mics = 11, spks = 5;
    qly_init_params p = short_params(48000.0f, mics, spks);
    p.lfe_mask = 1u << 4;
    init(p);
    unsigned seed = 7;
    // The shared seed moves on with each call, so a rewritten response gets new noise. The offset
    // i + 3j gives every pair its own arrival time.
    auto noise = [&](int i, int j, float decay) {
        for (int t = 0; t < ctx.fft_resp.size; t++) {
            seed = seed * 1664525u + 1013904223u;
            const int d = t - ctx.onset_pos + i + 3 * j;
            buf.resp[i][j][t] = d < 0 ? 0.0f : (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * std::exp(-decay * d);
        }
    };
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) noise(i, j, 0.002f);
    // Bell k sits at 300 (k + 1) Hz. Loudspeaker 2 gets a type 1 order 3 crossover, loudspeakers 1
    // and 3 type 1 order 4, and 0 and 4 type 2 order 4. Odd loudspeakers are inverted, and the
    // delay grows by 0.4 ms per loudspeaker.
    auto tune = [&](int s, int k, float gain_db) {
        const qly_eq_cell bell{QLY_EQ_BELL, 300.0f * (k + 1), gain_db, 1.5f};
        const qly_xover xo{s % 2 || s == 2 ? 1 : 2, s == 2 ? 3 : 4, 90.0f, 0, 0, 0, 0};
        ASSERT_EQ(qly_updateparams(&ctx, s, k, &bell, &xo, 1.5f, 0.4f * s, s % 2, 0.5f, 25.0f, 0), QLY_OK);
    };
    for (int s = 0; s < spks; s++)
        for (int k = 0; k < 6; k++) tune(s, k, k % 2 ? 4.0f : -3.0f);
    const int n = ctx.bands[0].count;
    // all is 0x7ff, one bit per microphone.
    const uint64_t mains = 0xf, all = (1u << mics) - 1;
    // got receives the overview's curves, want the separate calls' curves; outs and wants point
    // into them.
    std::vector<std::vector<float>> got(spks, std::vector<float>(static_cast<size_t>(n)));
    std::vector<std::vector<float>> want = got;
    std::vector<float*> outs, wants;
    for (int j = 0; j < spks; j++) {
        outs.push_back(got[static_cast<size_t>(j)].data());
        wants.push_back(want[static_cast<size_t>(j)].data());
    }
    std::vector<float> mean(static_cast<size_t>(n)), want_mean(mean.size());
    std::vector<std::vector<float>> bass(mics);

    // Each flag set gets its own cache and the same sequence of changes.
    for (const int flags : {0x40 | 0x80 | 0x100 | 0x600, 0x40 | 0x200, 0x1600}) {
        qly_overview* cache = qly_overview_create();
        ASSERT_NE(cache, nullptr);
        // changed marks the loudspeakers whose responses were rewritten since the last call.
        auto check = [&](uint64_t changed, const char* what) {
            // The bass signals are computed and snapshotted first, because the reference plots
            // read them.
            ASSERT_EQ(qly_update_bass_signals(&ctx, &buf, flags, all, mains, 0, p.lfe_mask, 0.0f, 80.0f, -2.0f), QLY_OK);
            for (int i = 0; i < mics; i++) bass[i].assign(buf.bass_main[i], buf.bass_main[i] + ctx.ir_len);
            std::vector<float*> list;
            // Only the four mains are plotted and compared.
            for (int j = 0; j < 4; j++) {
                ASSERT_EQ(qly_plot(&ctx, &buf, flags, 0, 1u << j, all, ctx.lfe_mask, -1, 80.0f, -2.0f, 0.0f, 1,
                                   wants[j], 0, 0, 0, 0),
                          QLY_OK);
                list.push_back(wants[j]);
            }
            // The reference mean is type 0, the plain average of the four curves.
            ASSERT_EQ(qly_freq_plot_average(want_mean.data(), list.data(), 4, n, 0), QLY_OK);
            // Overwriting the bass signals with 9.0 means the overview passes only if it rebuilds
            // them to the snapshot; the loop at the end checks that.
            for (int i = 0; i < mics; i++) std::fill(buf.bass_main[i], buf.bass_main[i] + ctx.ir_len, 9.0f);
            ASSERT_EQ(qly_overview_curves(cache, &ctx, &buf, flags, all, mains, p.lfe_mask, 80.0f, -2.0f, changed,
                                          outs.data(), mean.data()),
                      QLY_OK);
            for (int j = 0; j < 4; j++)
                for (int b = 0; b < n; b++) ASSERT_EQ(got[j][b], want[j][b]) << what << " flags " << flags << " " << j;
            for (int b = 0; b < n; b++) ASSERT_EQ(mean[b], want_mean[b]) << what;
            for (int i = 0; i < mics; i++)
                for (int t = 0; t < ctx.ir_len; t++) ASSERT_EQ(buf.bass_main[i][t], bass[i][t]) << what << " " << i;
        };
        // changed stays 0 for tuning changes, so the cache must notice those by itself.
        check(0, "first call");
        tune(1, 2, 7.5f);  // a drag step on loudspeaker 1
        check(0, "after a drag step");
        tune(1, 2, -2.0f);
        tune(3, 0, 1.0f);
        check(0, "after two loudspeakers changed");
        for (int i = 0; i < mics; i++) noise(i, 2, 0.003f);  // loudspeaker 2 measured again
        // Only loudspeaker 2's responses were rewritten, so only its bit is set.
        check(1u << 2, "after a new measurement");
        qly_overview_destroy(cache);
        // check captures cache by reference, so the last pass runs without a cache and with every
        // loudspeaker marked changed.
        cache = nullptr;
        check(~uint64_t{0}, "without a cache");
    }
}

// The time plot of one equaliser cell must equal running its biquad over the raw response.
TEST_F(Lanes, CellFilteringIsTheBiquadRunnerSampleForSample)
{
    init(short_params(48000.0f, 1, 1));
    // A chirp, so the shelf acts over a wide range of frequencies.
    for (int t = 0; t < ctx.fft_resp.size; t++) buf.resp[0][0][t] = std::sin(0.001f * t * t) * 0.3f;
    const qly_eq_cell c{QLY_EQ_LOW_SHELVING, 300.0f, -7.0f, 1.0f};
    const qly_xover xo{0, 2, 1000.0f, 0, 0, 0, 0};
    ASSERT_EQ(qly_updateparams(&ctx, 0, 0, &c, &xo, 0, 0, 0, 0, 0, 0), QLY_OK);
    std::vector<float> out(static_cast<size_t>(ctx.ir_len));
    int count = 0;
    ASSERT_EQ(qly_time_plot(&ctx, &buf, 0x40, 1, 0, -1, 100.0f, 0.0f, 0.0f, 0, 0, 0, out.data(), &count), QLY_OK);
    // The filter runs from 2000 samples before the window.
    const int r0 = ctx.onset_pos - 2000;
    std::vector<float> x(buf.resp[0][0] + r0, buf.resp[0][0] + r0 + ctx.ir_len + 2000);
    kv_biquad bq;
    // The same cell design the library uses.
    qly_eq_design(&bq, &c, 48000.0f, c.type);
    kv_biquad_state st{0, 0, 0, 0};
    // From zero state, in place over the warm-up and the window.
    kv_biquad_process(&bq, &st, x.data(), x.data(), static_cast<int>(x.size()));
    // Exact equality: the library's result must round like kv_biquad_process.
    for (int i = 0; i < ctx.ir_len; i++) ASSERT_EQ(out[i], x[2000 + i]) << i;
}

}  // namespace

namespace {

// Fixture for a library made with only two equaliser cells.
class ToneOnly : public analysis_test::Library {};

TEST_F(ToneOnly, TwoCellsAreBothToneControlSoTheEqualiserFlagAppliesOnlyItsGain)
{
    qly_init_params p = short_params(48000.0f, 1, 1);
    // With two cells, both count as tone control, as the test name says.
    p.num_eq = 2;
    init(p);
    std::fill(buf.resp[0][0], buf.resp[0][0] + ctx.fft_resp.size, 0.0f);
    buf.resp[0][0][ctx.onset_pos] = 1.0f;
    const qly_xover xo{0, 2, 1000.0f, 0, 0, 0, 0};
    const qly_eq_cell bell{QLY_EQ_BELL, 1000.0f, 9.0f, 1.0f};
    // Both cells get the same 9 dB bell, and each call sets -6 dB of equaliser gain.
    for (int k = 0; k < 2; k++) ASSERT_EQ(qly_updateparams(&ctx, 0, k, &bell, &xo, 0, 0, 0, 0, 0, -6.0f), QLY_OK);
    std::vector<float> eq(static_cast<size_t>(ctx.bands[0].count)), tone(eq.size());
    ASSERT_EQ(qly_freq_plot(&ctx, &buf, 0x40, 0, 1, 1, -1, 100, 0, 0, eq.data()), QLY_OK);
    ASSERT_EQ(qly_freq_plot(&ctx, &buf, 0x80, 0, 1, 1, -1, 100, 0, 0, tone.data()), QLY_OK);
    // The equaliser flag then gives only the -6 dB gain in every band.
    for (size_t b = 0; b < eq.size(); b++) ASSERT_NEAR(10 * std::log10(eq[b]), -6.0, 1e-3) << b;
    // Both bells as tone control: +18 dB at 1 kHz.
    size_t at = 0;
    while (at + 1 < tone.size() && ctx.bands[0].freq[at] < 1000.0f) at++;
    // Two 9 dB bells give 18 dB at their centre. Band averaging around the peak lowers it, so only
    // more than 15 dB is required.
    EXPECT_GT(10 * std::log10(tone[at]), 15.0);
}

}  // namespace

// Plots through a plot cache give, to the bit, what the same calls give without
// it, on a second library instance in the same state: across drag steps (also
// back to an earlier value), a change of the bass signals, another window,
// responses rewritten by the caller and responses moved by the library.
TEST_F(Lanes, PlotCacheGivesExactlyTheUncachedResults)
{
    // Eleven microphones and five loudspeakers; loudspeaker 4 is the subwoofer.
    const int mics = 11, spks = 5;
    qly_init_params p = short_params(48000.0f, mics, spks);
    p.lfe_mask = 1u << 4;
    init(p);
    // A second library instance with the same parameters, used without a cache as the reference.
    auto other_ctx = std::make_unique<qly_context>();
    auto other_buf = std::make_unique<qly_buffers>();
    ASSERT_EQ(qly_init(other_ctx.get(), other_buf.get(), &p), QLY_OK);
    struct Instance {
        qly_context* ctx;
        qly_buffers* buf;
        qly_plot_cache* cache;
    };
    qly_plot_cache* cache = qly_plot_cache_create();
    ASSERT_NE(cache, nullptr);
    // The cached instance is the fixture's, the plain one the second library.
    const Instance cached{&ctx, &buf, cache}, plain{other_ctx.get(), other_buf.get(), nullptr};

    unsigned seed = 3;
    // Writes the same noise to both instances for every microphone of loudspeaker j.
    auto noise = [&](int j, float decay) {
        for (int i = 0; i < mics; i++)
            for (int t = 0; t < ctx.fft_resp.size; t++) {
                seed = seed * 1664525u + 1013904223u;
                const int d = t - ctx.onset_pos + i + 3 * j;
                const float v = d < 0 ? 0.0f : (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * std::exp(-decay * d);
                buf.resp[i][j][t] = v;
                other_buf->resp[i][j][t] = v;
            }
    };
    for (int j = 0; j < spks; j++) noise(j, 0.002f);
    // Both instances are told after their responses are written.
    qly_buffers_changed(&buf);
    qly_buffers_changed(other_buf.get());
    // Identical tuning on both instances, with -1 dB of equaliser gain.
    auto tune = [&](int s, int k, float gain_db) {
        const qly_eq_cell bell{QLY_EQ_BELL, 300.0f * (k + 1), gain_db, 1.5f};
        const qly_xover xo{s % 2 || s == 2 ? 1 : 2, s == 2 ? 3 : 4, 90.0f, 0, 0, 0, 0};
        for (const Instance* in : {&cached, &plain})
            ASSERT_EQ(qly_updateparams(in->ctx, s, k, &bell, &xo, 1.5f, 0.4f * s, s % 2, 0.5f, 25.0f, -1.0f), QLY_OK);
    };
    for (int s = 0; s < spks; s++)
        for (int k = 0; k < 6; k++) tune(s, k, k % 2 ? 4.0f : -3.0f);

    const int flags = 0x40 | 0x80 | 0x100 | 0x600;
    const uint64_t all = (1u << mics) - 1;
    // What one redraw computes: bass signals (main and sub), each loudspeaker
    // (the centre on bass_sub), a sum with the bass once, a harmonic, a
    // filtered time plot; everything it produced, bass signals included.
    auto redraw = [&](const Instance& in, float window_ms, std::vector<std::vector<float>>& got) {
        got.clear();
        EXPECT_EQ(qly_update_bass_signals_cached(in.cache, in.ctx, in.buf, flags, all, 0x9, 0x10, -1.5f, window_ms, -2.0f),
                  QLY_OK);
        for (int i = 0; i < mics; i++) {
            // The bass signals are collected too, so a stale cached bass signal fails the
            // comparison.
            got.emplace_back(in.buf->bass_main[i], in.buf->bass_main[i] + in.ctx->ir_len);
            got.emplace_back(in.buf->bass_sub[i], in.buf->bass_sub[i] + in.ctx->ir_len);
        }
        auto plot = [&](int fl, uint64_t spk_mask, uint64_t mic_mask, int mode, float ft) {
            // Sized to the larger of the time and band lengths and prefilled with -1, so even the
            // unwritten tail must match.
            got.emplace_back(static_cast<size_t>(std::max(in.ctx->ir_len, in.ctx->bands[0].count)), -1.0f);
            EXPECT_EQ(qly_plot_cached(in.cache, in.ctx, in.buf, fl, spk_mask, mic_mask, in.ctx->lfe_mask,
                                      2, window_ms, -2.0f, 1.5f, mode, got.back().data(), ft, 500.0f, 1.0f),
                      QLY_OK);
        };
        // Mode 1 for each loudspeaker alone.
        for (int j = 0; j < spks; j++) plot(flags, 1u << j, all, 1, 0);
        // Flag 0x1000 with the four mains (0xf), the sum with the bass once.
        plot(flags | 0x1000, 0xf, all, 1, 0);
        // Mode 3, the harmonic plot, on loudspeaker 1 at microphones 0 and 2.
        plot(flags, 1u << 1, 0x5, 3, 0);
        // Mode 0, a time plot at microphone 3 with display filter type 3 at 500 Hz.
        plot(flags, 1u << 0, 1u << 3, 0, 3.0f);
    };
    auto check = [&](float window_ms, const char* what) {
        std::vector<std::vector<float>> got, want;
        redraw(cached, window_ms, got);
        redraw(plain, window_ms, want);
        ASSERT_EQ(got.size(), want.size());
        // memcmp compares bit patterns, so NaN bands from the harmonic mode match, where float
        // equality would fail.
        for (size_t c = 0; c < got.size(); c++)
            ASSERT_EQ(0, std::memcmp(got[c].data(), want[c].data(), got[c].size() * sizeof(float)))
                << what << ", output " << c;
    };

    check(80.0f, "first redraw");
    // A repeat with nothing changed must still give the uncached result.
    check(80.0f, "the same redraw again");
    tune(1, 2, 7.5f);
    check(80.0f, "a drag step on a loudspeaker outside the bass");
    tune(1, 2, 4.0f);
    // Returning to an earlier gain must give that value's result, not the previous drag step's.
    check(80.0f, "dragged back to the earlier value");
    // Loudspeaker 0 is in the main mask, so this also changes the bass signals.
    tune(0, 3, -6.0f);
    check(80.0f, "a drag step on a loudspeaker in the bass");
    check(60.0f, "another window");
    noise(3, 0.003f);  // rewritten by the caller
    // The caller rewrote loudspeaker 3 and reports it, as at the start.
    qly_buffers_changed(&buf);
    qly_buffers_changed(other_buf.get());
    check(60.0f, "responses rewritten");
    // qly_truncate_rirs moves the responses inside the library. No qly_buffers_changed follows, so
    // the cache must see this change on its own.
    for (const Instance* in : {&cached, &plain}) ASSERT_EQ(qly_truncate_rirs(in->ctx, 2, 0x1f, 0, 0, in->buf), QLY_OK);
    check(60.0f, "responses moved by the library");

    // The cache and the second instance are released here.
    qly_plot_cache_destroy(cache);
    qly_free(other_ctx.get(), other_buf.get());
}
