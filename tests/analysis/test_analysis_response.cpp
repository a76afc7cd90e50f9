// Sweep, deconvolution, alignment, delays and gains, checked against a
// synthetic room with known impulse responses.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthetic_room.h"
#include "synthetic_room_fixture.h"

using analysis_test::short_params;

namespace {

// Used only in double-precision reference formulas, so the expected sweep samples carry no float
// rounding of their own.
const double kPi = 3.14159265358979323846;

// Index of the largest magnitude. Only a strictly larger value replaces the best, so ties keep the
// earliest index, and n of 0 or 1 returns 0.
int argmax_abs(const float* x, int n)
{
    int best = 0;
    for (int i = 1; i < n; i++)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}

/* ---- Sweep ---------------------------------------------------------------- */

TEST(Sweep, LayoutPhasesTapersAndHarmonicAdvances)
{
    // 100000 samples, of which the last 20000 are silence; the sweep body gets what the two tapers
    // and the silence leave.
    const int N = 100000, silence = 20000;
    const float fs = 48000.0f;
    // Filled with 9.0 so that any sample the generator leaves unwritten breaks the 0.5 bound
    // checked at the end.
    std::vector<float> x(N, 9.0f);
    // Six advances, for harmonics 2 to 7, indexed below as h - 2.
    int harm[6];
    ASSERT_EQ(qly_make_sweep(x.data(), N, harm, silence, fs, 20.0f, 24000.0f), QLY_OK);
    const int n_in = 2400, n_out = 500;  // one period of 20 Hz; 0.5 % of N
    // 100000 - 2400 - 500 - 20000 leaves 77100 samples of exponential sweep between the tapers.
    const int n_sweep = N - n_in - n_out - silence;
    // The advance of harmonic h is ln(h) / ln(f2 / f1) of the body length, rounded. For h = 2 that
    // is 0.693 / 7.090 of 77100, about 7540 samples.
    for (int h = 2; h <= 7; h++)
        EXPECT_EQ(harm[h - 2], std::lround(std::log(h) / std::log(24000.0 / 20.0) * n_sweep)) << h;
    // Body samples away from the tapers follow the exponential phase law.
    const double w1 = 2 * kPi * 20, w2 = 2 * kPi * 24000, T = n_sweep / 48000.0;
    // Offsets from the start of the body. The last one stays 200 samples short of the fade-out, so
    // only untapered samples are compared.
    for (int l : {0, 1, 5000, 40000, n_sweep - 200}) {
        // Exponential sweep phase w1 T / ln(w2/w1) (e^(l/n ln(w2/w1)) - 1), at amplitude 0.5. It
        // is zero at l = 0, and its rate reaches w2 at the body's end.
        const double ph = w1 * T / std::log(w2 / w1) * (std::pow(w2 / w1, double(l) / n_sweep) - 1);
        EXPECT_NEAR(x[n_in + l], 0.5 * std::sin(ph), 2e-6) << l;
    }
    // The fade-in rises from 0 with a half Hann window and ends in phase with the body.
    EXPECT_EQ(x[0], 0.0f);
    // 1800 lies inside the 2400-sample fade-in, where the window is neither 0 nor 1.
    const int k = 1800;
    // Worked value: the 20 Hz phase (1800 - 2400) / 48000 is a quarter cycle back, so the sine is
    // -1. The window (1 - cos(2 pi 1800 / 4799)) / 2 is about 0.854, so the sample is about
    // -0.427.
    EXPECT_NEAR(x[k], 0.5 * std::sin(2 * kPi * 20 * (k - n_in) / 48000.0) * (1 - std::cos(2 * kPi * k / (2.0 * n_in - 1))) / 2,
                1e-6);
    // The fade-out has fallen to nothing at its end, the silence is zero.
    EXPECT_NEAR(x[n_in + n_sweep + n_out - 1], 0.0f, 1e-6f);
    // The trailing silence must hold exact zeros, not merely small values.
    for (int i = N - silence; i < N; i++) ASSERT_EQ(x[i], 0.0f);
    // Every sample, tapers included, stays within the 0.5 amplitude, which also shows the 9.0 fill
    // was overwritten everywhere.
    for (float v : x) ASSERT_LE(std::fabs(v), 0.5f);
}

TEST(Sweep, LowStartIsRaisedToOneCycleOfTheWholeLength)
{
    int harm[6];
    // fs / N = 48 Hz: n_in = ceil(min(max(1000, 5), 100)) = 100, n_out = ceil(min(max(2, 5), 100)) = 5.
    ASSERT_EQ(qly_make_sweep(nullptr, 1000, harm, 0, 48000.0f, 20.0f, 24000.0f), QLY_OK);
    // The body is 1000 - 100 - 5 = 895 samples and the start is raised to 48 Hz. The second
    // harmonic's advance is therefore ln 2 / ln(24000 / 48) of 895, about 100 samples. A null
    // output pointer still yields the advances.
    EXPECT_EQ(harm[0], std::lround(std::log(2.0) / std::log(24000.0 / 48.0) * 895));
}

TEST(Sweep, RefusesSizesWithoutBody)
{
    std::vector<float> x(1000);
    // 990 samples of silence leave only 10 for fade-in, body and fade-out together.
    EXPECT_EQ(qly_make_sweep(x.data(), 1000, nullptr, 990, 48000.0f, 20.0f, 24000.0f), QLY_ERR_ARG);
    // A zero total length is refused.
    EXPECT_EQ(qly_make_sweep(x.data(), 0, nullptr, 0, 48000.0f, 20.0f, 24000.0f), QLY_ERR_ARG);
    // Negative silence is refused.
    EXPECT_EQ(qly_make_sweep(x.data(), 1000, nullptr, -1, 48000.0f, 20.0f, 24000.0f), QLY_ERR_ARG);
}

/* ---- Submission checks ---------------------------------------------------- */

class Submit : public analysis_test::Library {};

TEST_F(Submit, RefusesSizesAndIndexesWithTheirMessages)
{
    // Two microphones and three loudspeakers, so the valid indexes are 0-1 and 0-2. The accepted
    // case shows that ctx.resp_len is 36000 here.
    init(short_params(48000.0f, 2, 3));
    // One sample longer than resp_len, so the 36001-sample case still reads within the vector.
    std::vector<float> rec(static_cast<size_t>(ctx.resp_len) + 1, 0.0f);
    struct Case {
        int size, mic, spk, status;
        const char* message;
    };
    // Sizes above resp_len, or negative ones, get the buffer-size status. The index messages
    // report the count of microphones or loudspeakers as "max", not the largest valid index.
    const Case cases[] = {
        {36000, 0, 0, QLY_OK, ""},
        {36001, 0, 0, QLY_ERR_BUFFER_SIZE, "Error: Invalid buffer size 36001, max 36000\n"},
        {-1, 0, 0, QLY_ERR_BUFFER_SIZE, "Error: Invalid buffer size -1, max 36000\n"},
        {100, 2, 0, QLY_ERR_ARG, "Error: Invalid mic index 2, max 2\n"},
        {100, -1, 0, QLY_ERR_ARG, "Error: Invalid mic index -1, max 2\n"},
        {100, 1, 3, QLY_ERR_ARG, "Error: Invalid spk index 3, max 3\n"},
        {100, 1, -5, QLY_ERR_ARG, "Error: Invalid spk index -5, max 3\n"},
    };
    for (const Case& c : cases) {
        // Stderr is captured per call, so each message is matched on its own and a good call must
        // print nothing.
        testing::internal::CaptureStderr();
        // No excitation and no played signal are given, so the inverse spectrum already held in
        // the context is used.
        EXPECT_EQ(qly_submit_response(&ctx, &buf, nullptr, nullptr, rec.data(), c.size, c.mic, c.spk, 0, 0), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST_F(Submit, ResponseShorterThanTheLeadHoldsOnlyTheLead)
{
    // 200 samples (N_resp 256) against a 20 ms lead of 960: the recording lies
    // wholly past the buffer's end, so the response is silence.
    qly_init_params p = short_params(48000.0f, 1, 1);
    // A 200-sample response with 20 samples of silence and a 1 ms window, far shorter than the
    // 960-sample lead.
    p.resp_len = 200;
    p.silence_len = 20;
    p.ir_window_ms = 1.0f;
    init(p);
    const std::vector<float> rec(200, 0.5f);
    // Filled with ones, so the zero check below proves that every sample of the transform buffer
    // is rewritten.
    std::fill(buf.resp[0][0], buf.resp[0][0] + ctx.fft_resp.size, 1.0f);
    ASSERT_EQ(qly_submit_response(&ctx, &buf, buf.excitation, nullptr, rec.data(), 200, 0, 0, 0, 0), QLY_OK);
    for (int i = 0; i < ctx.fft_resp.size; i++) ASSERT_EQ(buf.resp[0][0][i], 0.0f) << i;
}

TEST_F(Submit, OtherCallerIndexesAreRefused)
{
    // The same layout as above: 2 microphones and 3 loudspeakers.
    init(short_params(48000.0f, 2, 3));
    std::vector<float> out(QLY_MAX_SEGMENT);
    int count = 0;
    // Each call here carries one value outside the range set by init or by the function itself,
    // and must return QLY_ERR_ARG. out and count are only scratch space.
    EXPECT_EQ(qly_get_ir_segment(&ctx, &buf, 3, 0, 10, 0, 0, out.data(), &count), QLY_ERR_ARG);
    EXPECT_EQ(qly_get_ir_segment(&ctx, &buf, 0, 2, 10, 0, 0, out.data(), &count), QLY_ERR_ARG);
    EXPECT_EQ(qly_truncate_rirs(&ctx, 1, 7, 2, -2, &buf), QLY_ERR_ARG);
    EXPECT_EQ(qly_freqplotspkeq(&ctx, 16, 0, 0, out.data()), QLY_ERR_ARG);
    EXPECT_EQ(qly_time_plot(&ctx, &buf, 0, 1, 2, -1, 50, 0, 0, 0, 0, 0, out.data(), &count), QLY_ERR_ARG);
    EXPECT_EQ(qly_time_plot(&ctx, &buf, 0, 1, 64, -1, 50, 0, 0, 0, 0, 0, out.data(), &count), QLY_ERR_ARG);
}

TEST_F(Submit, OnsetPeaksAreThoseOfTheLowPassedResponses)
{
    // 44100 Hz with three microphones and four loudspeakers. The responses are overwritten with
    // noise below, so nothing is submitted.
    init(short_params(44100.0f, 3, 4));
    const int n = ctx.fft_resp.size;
    // A fixed linear congruential generator makes the noise, and so the expected peaks, the same
    // on every run.
    unsigned seed = 3;
    std::vector<std::vector<float>> copy;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) {
            for (int t = 0; t < n; t++) {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits divided by 2^24 fall in [0, 1), then shift to [-0.5, 0.5).
                buf.resp[i][j][t] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
            // Copies are kept before truncation rewrites buf.resp. Index i * 4 + j matches this
            // loop order.
            copy.emplace_back(buf.resp[i][j], buf.resp[i][j] + n);
        }
    // Mode 2 with mask 0xb has bits 0, 1 and 3 set. Loudspeaker 2 is skipped, so its peak position
    // stays 0.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 2, 0xb, 0, 0, &buf), QLY_OK);
    kv_iir_poly poly;
    // A second-order 4 kHz low pass at the same rate. peak_pos must equal the largest magnitude of
    // each response after this filter.
    kv_iir_butterworth_lp(&poly, 2, 4000.0f, 44100.0f);
    // The biquad takes the three numerator terms, and the first two den terms as its feedback
    // pair.
    const kv_biquad bq{poly.num[0], poly.num[1], poly.num[2], poly.den[0], poly.den[1]};
    for (int i = 0; i < 3; i++)
        for (int j : {0, 1, 3}) {
            std::vector<float> lp(copy[static_cast<size_t>(i * 4 + j)]);
            // Zero state, so filtering starts from rest at sample 0.
            kv_biquad_state st{0, 0, 0, 0};
            kv_biquad_process(&bq, &st, lp.data(), lp.data(), n);
            EXPECT_EQ(buf.peak_pos[i][j], argmax_abs(lp.data(), n)) << i << "," << j;
        }
    EXPECT_EQ(buf.peak_pos[0][2], 0);  // outside the mask
}

TEST(InverseSpectrum, RegularisedByTheMeanPowerOrByTheReference)
{
    // 64 points keep every bin simple to predict by hand.
    const int n = 64;
    kv_fft fft{};
    kv_fft_params fp{0, n, 0};
    // Allocation must succeed before init fills the tables.
    ASSERT_EQ(kv_fft_alloc(&fft, &fp), 0);
    kv_fft_init(&fft, &fp, 0);
    std::vector<float> x(n, 0.0f), ref(n, 0.0f);
    x[0] = 0.1f;  // flat spectrum 0.1, power 0.01
    ref[0] = 1.0f;
    // n / 2 complex bins in packed form: bin 0 carries 0 Hz in re and Nyquist in im, as the checks
    // below read them.
    std::vector<kv_complex> out(n / 2);
    struct Case {
        const float* ref;
        float want;  // every value, times n
    };
    // Without reference the floor is 1e-6 of the mean power: a plain inverse 1 / 0.1.
    // With it the floor is 0.04 |R|^2 = 0.04 above the power 0.01: 0.1 / 0.04.
    for (Case c : {Case{nullptr, 10.0f}, Case{ref.data(), 2.5f}}) {
        // The output comes out scaled by 1 / n, which is why every check multiplies by n.
        ASSERT_EQ(qly_inverse_spectrum(out.data(), x.data(), c.ref, &fft), QLY_OK);
        EXPECT_NEAR(out[0].re * n, c.want, 1e-4f);  // 0 Hz
        EXPECT_NEAR(out[0].im * n, c.want, 1e-4f);  // Nyquist
        for (int k = 1; k < n / 2; k++) {
            EXPECT_NEAR(out[k].re * n, c.want, 1e-4f) << k;
            // A real, flat input gives a real inverse, so every imaginary part is zero.
            EXPECT_NEAR(out[k].im * n, 0.0f, 1e-4f) << k;
        }
    }
    // A delay of one sample: the inverse is the conjugate, an advance.
    std::fill(x.begin(), x.end(), 0.0f);
    // A one-sample delay has magnitude 1 in every bin, so the 1e-6 floor leaves the plain inverse.
    x[1] = 1.0f;
    ASSERT_EQ(qly_inverse_spectrum(out.data(), x.data(), nullptr, &fft), QLY_OK);
    // Bin k of the delay is e^(-2 pi i k / 64); its inverse e^(+2 pi i k / 64).
    EXPECT_NEAR(out[8].re * n, 0.70710678f, 1e-5f);
    EXPECT_NEAR(out[8].im * n, 0.70710678f, 1e-5f);
    // Bin 16 has angle pi / 2: real part 0, imaginary part 1.
    EXPECT_NEAR(out[16].re * n, 0.0f, 1e-5f);
    EXPECT_NEAR(out[16].im * n, 1.0f, 1e-5f);
    EXPECT_NEAR(out[0].re * n, 1.0f, 1e-5f);
    // At Nyquist the angle is pi, so the delay is -1 there, and so is its inverse.
    EXPECT_NEAR(out[0].im * n, -1.0f, 1e-5f);  // Nyquist: -1
    kv_fft_free(&fft);
}

TEST_F(Submit, MicrophoneCurveScalesTheResponseSpectrum)
{
    // The microphone curve: -6 dB at 200 Hz rising to +4 dB at 8 kHz.
    const float freq[2] = {200.0f, 8000.0f};
    const float db[2] = {-6.0f, 4.0f};
    qly_init_params p = short_params(48000.0f, 1, 2);
    p.num_mic_points = 2;
    p.mic_freq = freq;
    p.mic_db = db;
    init(p);
    // One path with a 300-sample delay and a single reflection, recorded without noise.
    room::Path path;
    path.delay = 300;
    path.reflections = {{50.0, 0.5f}};
    std::vector<float> rec = room::record(buf.excitation, ctx.resp_len, path, 0, 1);
    // The same recording goes to loudspeakers 0 and 1 and differs only in the last argument, so
    // any difference between the two responses is the microphone correction.
    ASSERT_EQ(qly_submit_response(&ctx, &buf, nullptr, nullptr, rec.data(), ctx.resp_len, 0, 0, 0, 0), QLY_OK);
    ASSERT_EQ(qly_submit_response(&ctx, &buf, nullptr, nullptr, rec.data(), ctx.resp_len, 0, 1, 0, 1), QLY_OK);
    // Bin 100 is about 73 Hz per the comment below, so bins are 48000 / n Hz apart with n = 65536.
    const int n = ctx.fft_resp.size;
    std::vector<kv_complex> plain(n / 2), corrected(n / 2);
    kv_fft_forward(buf.resp[0][0], plain.data(), n, ctx.fft_resp.cos_table, ctx.fft_resp.bitrev);
    kv_fft_forward(buf.resp[0][1], corrected.data(), n, ctx.fft_resp.cos_table, ctx.fft_resp.bitrev);
    // Bins from about 73 Hz to about 22 kHz, on both sides of the curve's two points.
    for (int k : {100, 1000, 5000, 20000, 30000}) {
        const float a = std::hypot(plain[k].re, plain[k].im), b = std::hypot(corrected[k].re, corrected[k].im);
        // The magnitude ratio must equal the stored per-bin correction within 0.1 %.
        EXPECT_NEAR(b / a, ctx.mic_corr[k], 1e-3f * ctx.mic_corr[k]) << k;
    }
    EXPECT_GT(ctx.mic_corr[100], 1.9f);   // 73 Hz: +6 dB of correction
    EXPECT_LT(ctx.mic_corr[30000], 0.7f); // 22 kHz: -4 dB
}

/* ---- The synthetic room --------------------------------------------------- */

struct Spk {
    double delay;  // samples, at microphone 0
    // Signed: a negative gain inverts the loudspeaker's polarity.
    float gain;
};

// A 3 x 4 synthetic room. Each path's delay and gain come from its loudspeaker with a
// per-microphone offset, and are kept in paths for the checks.
class Room : public analysis_test::Library {
protected:
    static constexpr int kMics = 3, kSpks = 4;
    // Set by measure to the 960-sample lead, 20 ms at 48 kHz, after which deconvolution places
    // zero delay.
    int lead = 0;
    room::Path paths[kMics][kSpks];

    // Builds the room, submits every recording.
    void measure(const Spk (&spk)[kSpks], uint64_t lfe_mask, bool fractional_mic2, float noise = 1e-4f)
    {
        // init runs on every call, which lets one test measure several times.
        qly_init_params p = short_params(48000.0f, kMics, kSpks);
        p.lfe_mask = lfe_mask;
        init(p);
        lead = 960;
        for (int i = 0; i < kMics; i++)
            for (int j = 0; j < kSpks; j++) {
                room::Path& path = paths[i][j];
                // Each microphone hears 11 samples later. With fractional_mic2, microphone 2 adds
                // 0.37 (j + 1), so loudspeaker 1 there arrives after 340 + 22 + 0.74 = 362.74
                // samples.
                path.delay = spk[j].delay + 11 * i + (fractional_mic2 && i == 2 ? 0.37 * (j + 1) : 0.0);
                // Gain falls by 0.2 per microphone, so microphone 2 gets 0.6 of the loudspeaker
                // gain.
                path.gain = spk[j].gain * (1.0f - 0.2f * i);
                // The same reflection pattern for every path (weak inside the gain window, stronger later).
                path.reflections = {{173.0, 0.08f}, {611.0, -0.06f}, {4900.0, 0.3f}};
                std::vector<float> rec =
                    room::record(buf.excitation, ctx.resp_len, path, noise, static_cast<unsigned>(100 * i + j));
                // The excitation goes with every submission, with no played signal and a 0 dB
                // level.
                ASSERT_EQ(qly_submit_response(&ctx, &buf, buf.excitation, nullptr, rec.data(), ctx.resp_len, i, j, 0, 0),
                          QLY_OK);
            }
    }
};

TEST_F(Room, DeconvolutionPutsTheDirectSoundAfterTheLead)
{
    // The delays and gains most room cases share: loudspeaker 2 arrives first and is inverted, and
    // loudspeaker 3 is loudest.
    const Spk spk[kSpks] = {{300, 1.0f}, {340, 0.5f}, {270, -0.8f}, {410, 2.0f}};
    measure(spk, 0, false);
    const int n = ctx.fft_resp.size;
    for (int i = 0; i < kMics; i++)
        for (int j = 0; j < kSpks; j++) {
            const float* r = buf.resp[i][j];
            // Delays are integers here, so the peak sits exactly at lead plus delay. For
            // microphone 1, loudspeaker 3 that is 960 + 410 + 11 = 1381.
            const int q = lead + static_cast<int>(paths[i][j].delay);
            EXPECT_EQ(argmax_abs(r, n), q) << i << "," << j;
            // The peak must be within 2 % of the path gain, sign included.
            EXPECT_NEAR(r[q], paths[i][j].gain, 0.02f * std::fabs(paths[i][j].gain)) << i << "," << j;
            // The first reflection, 173 samples later, at 0.08 of the path gain.
            EXPECT_NEAR(r[q + 173], 0.08f * paths[i][j].gain, 0.01f);
        }
}

TEST_F(Room, CalibrationGivesBackDelaysPolarityAndGains)
{
    const Spk spk[kSpks] = {{300, 1.0f}, {340, 0.5f}, {270, -0.8f}, {410, 2.0f}};
    measure(spk, uint64_t{1} << 3, true);  // loudspeaker 3 is a subwoofer; microphone 2 has fractional delays
    // Mode 1 over all loudspeakers aligns each microphone's responses before calibration.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 1, ~uint64_t{0}, 0, 0, &buf), QLY_OK);
    // Calibration in mode 1, where loudspeaker 0 of each microphone is the reference.
    ASSERT_EQ(qly_calibrate_delays_gains(&ctx, &buf, 0, 1, 0), QLY_OK);
    // The calibrated flag is set once calibration succeeds.
    EXPECT_EQ(buf.calibrated, 1);
    int min_delay = 0;
    float max_gain = 1.0f;
    for (int i = 0; i < kMics; i++)
        for (int j = 0; j < kSpks; j++) {
            SCOPED_TRACE("mic " + std::to_string(i) + " spk " + std::to_string(j));
            // Loudspeaker 0 is the reference and loudspeaker 3 is the lfe_mask subwoofer. Both
            // report zero delay and a unit ratio.
            if (j == 0 || j == 3) {
                EXPECT_EQ(buf.delay_samples[i][j], 0);
                EXPECT_EQ(buf.gain_ratio[i][j], 1.0f);
                continue;
            }
            // Delays are relative to loudspeaker 0 at the same microphone: loudspeaker 2 gives 270
            // - 300 = -30.
            const double want = paths[i][j].delay - paths[i][0].delay;
            // Microphone 2 has fractional delays, so one sample of rounding is allowed.
            // Loudspeaker 1 there wants 362.74 - 322.37 = 40.37.
            if (i == 2) EXPECT_NEAR(buf.delay_samples[i][j], want, 1.0);
            else EXPECT_EQ(buf.delay_samples[i][j], want);
            const float ratio = std::fabs(paths[i][j].gain / paths[i][0].gain);
            // Gains in dB within 0.1. For loudspeaker 2 the ratio is 0.8, and its sign goes to
            // polarity_flip.
            EXPECT_NEAR(20 * std::log10(buf.gain_ratio[i][j]), 20 * std::log10(ratio), 0.1);
            // A flip where the signs differ: loudspeaker 2 (-0.8) against loudspeaker 0 (1.0).
            EXPECT_EQ(buf.polarity_flip[i][j], (paths[i][j].gain < 0) != (paths[i][0].gain < 0) ? 1 : 0);
            // Starting from 0 and 1 folds in the reference and subwoofer entries, which hold
            // exactly those values.
            min_delay = std::min(min_delay, buf.delay_samples[i][j]);
            max_gain = std::max(max_gain, buf.gain_ratio[i][j]);
        }
    EXPECT_EQ(buf.min_delay, min_delay);
    // Loudspeaker 2's -30 makes the minimum negative.
    EXPECT_LT(buf.min_delay, 0);
    EXPECT_EQ(buf.max_gain, max_gain);
}

TEST_F(Room, MicrophoneZeroIsTheReferenceOutsideModeOne)
{
    const Spk spk[kSpks] = {{300, 1.0f}, {340, 0.5f}, {270, -0.8f}, {410, 2.0f}};
    measure(spk, 0, false);
    // Mode 0 in both calls: one reference, path (0, 0), for the whole room.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 0, ~uint64_t{0}, 0, 0, &buf), QLY_OK);
    ASSERT_EQ(qly_calibrate_delays_gains(&ctx, &buf, 0, 0, 0), QLY_OK);
    for (int i = 0; i < kMics; i++)
        for (int j = 0; j < kSpks; j++) {
            if (i == 0 && j == 0) continue;
            SCOPED_TRACE("mic " + std::to_string(i) + " spk " + std::to_string(j));
            // For microphone 2, loudspeaker 3: 410 + 22 - 300 = 132.
            EXPECT_EQ(buf.delay_samples[i][j], paths[i][j].delay - paths[0][0].delay);
            // Ratios include the microphone attenuation. Microphone 2, loudspeaker 1 gives 0.5 ·
            // 0.6 / 1.0 = 0.3.
            EXPECT_NEAR(20 * std::log10(buf.gain_ratio[i][j]),
                        20 * std::log10(std::fabs(paths[i][j].gain / paths[0][0].gain)), 0.1);
        }
}

TEST_F(Room, ModeTwoGivesZeroDelaysAndUnitRatios)
{
    const Spk spk[kSpks] = {{300, 1.0f}, {340, 0.5f}, {270, -0.8f}, {410, 2.0f}};
    measure(spk, 0, false);
    // Mode 2 aligns every response on its own, and calibration in mode 2 then leaves every delay
    // and ratio neutral.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 2, ~uint64_t{0}, 0, 0, &buf), QLY_OK);
    ASSERT_EQ(qly_calibrate_delays_gains(&ctx, &buf, 0, 2, 0), QLY_OK);
    EXPECT_EQ(buf.calibrated, 1);
    for (int i = 0; i < kMics; i++)
        for (int j = 0; j < kSpks; j++) {
            EXPECT_EQ(buf.delay_samples[i][j], 0);
            EXPECT_EQ(buf.gain_ratio[i][j], 1.0f);
        }
    // The extremes follow from the all-zero and all-one tables.
    EXPECT_EQ(buf.min_delay, 0);
    EXPECT_EQ(buf.max_gain, 1.0f);
}

// Where the direct sound of path (i, j) lies after all responses of microphone i
// were rotated so that sample c moves to onset_pos.
int aligned(const qly_context& ctx, int q, int c)
{
    const int n = ctx.fft_resp.size;
    // The rotation brings sample c to onset_pos, but never by more than n - ir_len.
    const int s = std::min(c - ctx.onset_pos, n - ctx.ir_len);
    // Rotating by s moves q to q - s, wrapped into [0, n) even when negative. With onset_pos 48, c
    // = 1200 and q = 1260, the peak lands at 108.
    return ((q - s) % n + n) % n;
}

TEST_F(Room, AlignmentPlacesTheEarliestArrivalAtTheOnset)
{
    const Spk spk[kSpks] = {{300, 1.0f}, {340, 0.5f}, {270, -0.8f}, {410, 2.0f}};
    // A first measure sets lead. The loop measures again for each mode, because truncation rotates
    // the responses in place.
    measure(spk, 0, false);
    const int pre = 48;  // 1 ms
    struct ModeCase {
        int mode;
        const char* what;
    };
    // Mode 1 takes the earliest onset of each microphone, mode 0 the earliest of all, and mode 2
    // each response's own.
    for (ModeCase mc : {ModeCase{1, "per microphone"}, ModeCase{0, "one onset"}, ModeCase{2, "each its own"}}) {
        SCOPED_TRACE(mc.what);
        measure(spk, 0, false);
        ASSERT_EQ(qly_truncate_rirs(&ctx, mc.mode, ~uint64_t{0}, 0, 0, &buf), QLY_OK);
        // 1 << 30 starts above any peak, so the first candidate always replaces it.
        int best_all = 1 << 30;
        for (int i = 0; i < kMics; i++)
            for (int j = 0; j < kSpks; j++) best_all = std::min(best_all, buf.peak_pos[i][j] - pre);
        for (int i = 0; i < kMics; i++) {
            int best_mic = 1 << 30;
            for (int j = 0; j < kSpks; j++) best_mic = std::min(best_mic, buf.peak_pos[i][j] - pre);
            for (int j = 0; j < kSpks; j++) {
                const int q = lead + static_cast<int>(paths[i][j].delay);
                // The low-passed peak lies on or just after the direct sound.
                EXPECT_GE(buf.peak_pos[i][j], q);
                // Up to 3 samples of lag are allowed between the direct sound and the low-passed
                // peak.
                EXPECT_LE(buf.peak_pos[i][j], q + 3);
                // The reference sample for this mode, following the three descriptions above.
                const int c = mc.mode == 1 ? best_mic : mc.mode == 0 ? best_all : buf.peak_pos[i][j] - pre;
                // The unfiltered peak must land where aligned predicts from the direct sound q and
                // the reference c.
                EXPECT_EQ(argmax_abs(buf.resp[i][j], ctx.fft_resp.size), aligned(ctx, q, c)) << i << "," << j;
            }
        }
    }
    // Aligned responses align again by nothing.
    std::vector<float> before(buf.resp[1][2], buf.resp[1][2] + ctx.fft_resp.size);
    // The loop ended in mode 2, with every response already at onset_pos. Mode 1 then finds a zero
    // shift, so the samples must be bit-for-bit equal.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 1, ~uint64_t{0}, 0, 0, &buf), QLY_OK);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), buf.resp[1][2]));
}

TEST_F(Room, MuchStrongerLaterLoudspeakerTakesOverTheOnset)
{
    // Loudspeaker 0 comes first but 20 times softer than loudspeaker 1.
    const Spk spk[kSpks] = {{300, 0.05f}, {500, 1.0f}, {600, 0.9f}, {700, 0.8f}};
    measure(spk, 0, false);
    // Mode 0 with mask 0x3 aligns only loudspeakers 0 and 1.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 0, 0x3, 0, 0, &buf), QLY_OK);
    const int c = buf.peak_pos[2][1] - 48;  // the last take-over: microphone 2, loudspeaker 1
    for (int i = 0; i < kMics; i++) {
        // Only the masked loudspeakers move, all by the one reference c.
        for (int j = 0; j < 2; j++) {
            const int q = lead + static_cast<int>(paths[i][j].delay);
            EXPECT_EQ(argmax_abs(buf.resp[i][j], ctx.fft_resp.size), aligned(ctx, q, c)) << i << "," << j;
        }
        // Loudspeakers outside the mask stay where the deconvolution put them.
        EXPECT_EQ(argmax_abs(buf.resp[i][3], ctx.fft_resp.size), lead + static_cast<int>(paths[i][3].delay));
    }
}

TEST_F(Room, MicrophoneGroupsAlignOnlyTheirMembers)
{
    const Spk spk[kSpks] = {{300, 1.0f}, {340, 0.5f}, {270, -0.8f}, {410, 2.0f}};
    measure(spk, 0, false);
    // One mask that selects every loudspeaker.
    const uint64_t masks[1] = {~uint64_t{0}};
    ASSERT_EQ(qly_truncate_rirs(&ctx, 0, masks[0], 2, 2, &buf), QLY_OK);  // microphone 2 alone
    // Microphone 0 was outside the group, so its direct sound is still at lead + 300.
    EXPECT_EQ(argmax_abs(buf.resp[0][0], ctx.fft_resp.size), lead + 300);
    // Microphone 2's loudspeaker 0 had its direct sound at lead + 300 + 22, and it has moved.
    EXPECT_NE(argmax_abs(buf.resp[2][0], ctx.fft_resp.size), lead + 322);
    // The masks variant with one mask: now microphone 0 is aligned too.
    ASSERT_EQ(qly_truncate_rirs_masks(&ctx, 0, 1, masks, 2, &buf), QLY_OK);
    EXPECT_NE(argmax_abs(buf.resp[0][0], ctx.fft_resp.size), lead + 300);
}

TEST_F(Room, HarmonicsAppearAheadOfTheResponseByTheirAdvance)
{
    // One microphone and one loudspeaker, with a path that adds harmonics.
    qly_init_params p = short_params(48000.0f, 1, 1);
    init(p);
    room::Path path;
    path.delay = 250;
    path.h2 = 0.3f;   // second harmonic 0.0375 of the excitation's 0.5: 0.075 in the response
    path.h3 = 0.4f;   // third harmonic 0.4 * 0.125 / 4 = 0.0125: 0.025 in the response
    // Little noise (1e-5) with seed 7, so the harmonic peaks stand well above it.
    std::vector<float> rec = room::record(buf.excitation, ctx.resp_len, path, 1e-5f, 7);
    ASSERT_EQ(qly_submit_response(&ctx, &buf, buf.excitation, nullptr, rec.data(), ctx.resp_len, 0, 0, 0, 0), QLY_OK);
    const int n = ctx.fft_resp.size;
    // The 960-sample lead plus the 250-sample delay.
    const int q = 960 + 250;
    const float* r = buf.resp[0][0];
    EXPECT_EQ(argmax_abs(r, n), q);
    const float expected[2] = {0.075f, 0.025f};
    for (int h = 0; h < 2; h++) {
        SCOPED_TRACE(h + 2);
        // Harmonic h + 2 arrives harm_pos[h] samples ahead of the direct sound, wrapped into the
        // buffer if the advance exceeds q.
        const int at = ((q - buf.harm_pos[h]) % n + n) % n;
        // The search runs 40 samples either side, with each index wrapped into [0, n) before
        // reading.
        int peak = at - 40;
        for (int i = at - 40; i <= at + 40; i++)
            if (std::fabs(r[(i + n) % n]) > std::fabs(r[(peak + n) % n])) peak = i;
        // The peak must be within 2 samples of the predicted place.
        EXPECT_NEAR(peak, at, 2);
        // Its amplitude must lie between half and one and a half times the expected value.
        EXPECT_GT(std::fabs(r[(peak + n) % n]), 0.5f * expected[h]);
        EXPECT_LT(std::fabs(r[(peak + n) % n]), 1.5f * expected[h]);
    }
}

TEST_F(Room, PlayedSignalAndLevelScaleTheResponse)
{
    // One microphone and two loudspeakers, giving two response slots to compare.
    init(short_params(48000.0f, 1, 2));
    room::Path path;
    path.delay = 100;
    // A noiseless 100-sample path with unit gain, so at 0 dB the peak is 1.0.
    std::vector<float> rec = room::record(buf.excitation, ctx.resp_len, path, 0, 1);
    const int q = 960 + 100;
    // A level of +6 dB says the excitation was played twice as loud: the response halves.
    ASSERT_EQ(qly_submit_response(&ctx, &buf, buf.excitation, nullptr, rec.data(), ctx.resp_len, 0, 0, 6.0206f, 0),
              QLY_OK);
    EXPECT_NEAR(buf.resp[0][0][q], 0.5f, 0.01f);
    // The loudspeaker got the excitation at half level: the response is twice as strong.
    std::vector<float> exc(buf.excitation, buf.excitation + ctx.resp_len);
    std::vector<float> played(exc);
    for (float& v : played) v *= 0.5f;
    // The room records the half-level signal, so the recording is half as loud.
    std::vector<float> quiet = room::record(played.data(), ctx.resp_len, path, 0, 1);
    // The recording is measured against the half-level played signal, so the peak comes out at
    // 1.0.
    ASSERT_EQ(qly_submit_response(&ctx, &buf, exc.data(), played.data(), quiet.data(), ctx.resp_len, 0, 1, 0, 0),
              QLY_OK);
    EXPECT_NEAR(buf.resp[0][1][q], 1.0f, 0.02f);
    // Back to the excitation alone at 0 dB, then the same buffer edited in place.
    ASSERT_EQ(qly_submit_response(&ctx, &buf, exc.data(), nullptr, rec.data(), ctx.resp_len, 0, 0, 0, 0), QLY_OK);
    EXPECT_NEAR(buf.resp[0][0][q], 1.0f, 0.01f);
    // With four times the excitation as the reference, the same recording reads four times weaker:
    // 0.25.
    for (float& v : exc) v *= 4.0f;
    ASSERT_EQ(qly_submit_response(&ctx, &buf, exc.data(), nullptr, rec.data(), ctx.resp_len, 0, 0, 0, 0), QLY_OK);
    EXPECT_NEAR(buf.resp[0][0][q], 0.25f, 0.01f);
    // Without an excitation the last inverse spectrum stays in use.
    ASSERT_EQ(qly_submit_response(&ctx, &buf, nullptr, nullptr, rec.data(), ctx.resp_len, 0, 1, 0, 0), QLY_OK);
    // Loudspeaker 1 gets the unchanged recording yet reads 0.25, so the fourfold inverse was kept.
    EXPECT_NEAR(buf.resp[0][1][q], 0.25f, 0.01f);
}

/* ---- Delay and gain measures ---------------------------------------------- */

TEST(Measure, GainIsLimitedToTwentyDecibelsEitherWay)
{
    std::vector<float> ref(4000), x(4000);
    // A decaying sine at 0.3 rad per sample, the same reference in every case.
    for (int i = 0; i < 4000; i++) ref[i] = std::sin(0.3f * i) * std::exp(-0.001f * i);
    struct Case {
        float factor, want;
    };
    // Factors 20 and 0.05 are clamped to 10 and 0.1, that is ±20 dB. A factor of 2 passes
    // unchanged, and -0.5 gives 0.5, the magnitude only.
    for (Case c : {Case{20.0f, 10.0f}, Case{0.05f, 0.1f}, Case{2.0f, 2.0f}, Case{-0.5f, 0.5f}}) {
        for (int i = 0; i < 4000; i++) x[i] = c.factor * ref[i];
        float ratio = 0;
        ASSERT_EQ(qly_measure_gain(ref.data(), x.data(), 4000, &ratio, 0, 48000.0f), QLY_OK);
        EXPECT_NEAR(ratio, c.want, 1e-4f * c.want) << c.factor;
    }
    float ratio = 0;
    testing::internal::CaptureStderr();
    // At 22050 Hz the weighting stage fails. Its code is printed and the call returns QLY_ERR_ARG.
    EXPECT_EQ(qly_measure_gain(ref.data(), x.data(), 4000, &ratio, 0, 22050.0f), QLY_ERR_ARG);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "abc_weighting() error: -3\n");
}

TEST(Measure, DelayAndPolarityOfImpulses)
{
    struct Case {
        int at_ref, at_x;
        float sign;
        int delay, flip;
    };
    // Impulses at 100 and 130 give +30, and the negated one also sets the flip. 200 against 150
    // gives -50, with x arriving earlier.
    for (Case c : {Case{100, 130, 1, 30, 0}, Case{100, 130, -1, 30, 1}, Case{200, 150, 1, -50, 0}}) {
        std::vector<float> ref(2000, 0.0f), x(2000, 0.0f);
        ref[c.at_ref] = 1;
        x[c.at_x] = c.sign;
        int d = 0, f = 0;
        // Returns the delay of x against ref in samples, plus a polarity flag.
        ASSERT_EQ(qly_measure_delay(ref.data(), x.data(), 2000, &d, &f, 0, 48000.0f), QLY_OK);
        EXPECT_EQ(d, c.delay);
        EXPECT_EQ(f, c.flip);
    }
}

/* ---- Long sweeps at 96 kHz ------------------------------------------------ */

TEST_F(Submit, LongestSweepsAt96kHzKeepTheirIndexes)
{
    // 20 s of sweep and 2 s of silence: 2112000 samples, transforms of 2^22.
    qly_init_params p = short_params(96000.0f, 1, 1);
    // 22 s at 96 kHz is 2112000 samples, of which 192000 are silence.
    p.resp_len = 2112000;
    p.silence_len = 192000;
    // A 2 s window.
    p.ir_window_ms = 2000.0f;
    init(p);
    // 2^22 = 4194304 is the transform size expected for this length.
    EXPECT_EQ(ctx.fft_resp.size, 1 << 22);
    for (int h = 0; h < 6; h++) EXPECT_GT(buf.harm_pos[h], 0);
    // The onset lies past the largest of the six harmonic advances.
    EXPECT_GT(ctx.onset_pos, buf.harm_pos[5]);
    room::Path path;
    path.delay = 1000;
    std::vector<float> rec = room::record(buf.excitation, ctx.resp_len, path, 0, 1);
    ASSERT_EQ(qly_submit_response(&ctx, &buf, nullptr, nullptr, rec.data(), ctx.resp_len, 0, 0, 0, 0), QLY_OK);
    // Mode 1 with mask 1 selects loudspeaker 0, the only one here.
    ASSERT_EQ(qly_truncate_rirs(&ctx, 1, 1, 0, 0, &buf), QLY_OK);
    std::vector<float> seg(QLY_MAX_SEGMENT);
    int count = 0;
    // 100 ms at 96 kHz gives 9600 samples.
    ASSERT_EQ(qly_get_ir_segment(&ctx, &buf, 0, 0, 100.0f, -0.0f, 0.0f, seg.data(), &count), QLY_OK);
    EXPECT_EQ(count, 9600);
    // The direct sound must sit 96 samples (1 ms) into the segment, within 4.
    EXPECT_NEAR(argmax_abs(seg.data(), count), 96, 4);  // 1 ms after the onset
    // A huge positive second value leaves just one sample.
    ASSERT_EQ(qly_get_ir_segment(&ctx, &buf, 0, 0, 1e9f, 1e9f, 0.0f, seg.data(), &count), QLY_OK);
    EXPECT_EQ(count, 1);
    // A huge negative second value caps the output at QLY_MAX_SEGMENT.
    ASSERT_EQ(qly_get_ir_segment(&ctx, &buf, 0, 0, 1e9f, -1e9f, 0.0f, seg.data(), &count), QLY_OK);
    EXPECT_EQ(count, QLY_MAX_SEGMENT);
}

}  // namespace
