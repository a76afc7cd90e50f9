// Measurement analysis: response processing against a straightforward FFTW
// reference of the same deconvolution, and the Overview curves.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qly_analysis.h"
#include "qly_eq.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Uses the steady clock, so a wall-clock adjustment during a run cannot distort a timing.
double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Shared by both benchmarks. Each one calls qly_init on them first and qly_free at the end, so the
// next benchmark can initialise them again. Reference reads its sizes from ctx, so it must be
// built after qly_init.
qly_context ctx;
qly_buffers buf;

/* "min x ms, median y ms of n" for repeated timings in seconds; the slowest is
   printed too, so one unusually slow repetition shows. */
std::string min_median(std::vector<double> t)
{
    // The vector is a by-value copy, so sorting leaves the caller's order alone. For an even count
    // the median is the upper middle: with 4 timings it is t[2].
    std::sort(t.begin(), t.end());
    char s[128];
    std::snprintf(s, sizeof s, "min %.1f ms, median %.1f ms, max %.1f ms of %zu", t.front() * 1e3,
                  t[t.size() / 2] * 1e3, t.back() * 1e3, t.size());
    return s;
}

qly_init_params params(int mics, int spks)
{
    qly_init_params p{};
    p.fs = 48000.0f;
    p.num_mics = mics;
    p.num_spks = spks;
    // Marks the last loudspeaker as the LFE channel: with 16 loudspeakers this is bit 15. The
    // shift needs spks between 1 and 64.
    p.lfe_mask = uint64_t{1} << (spks - 1);
    // 144000 samples at 48 kHz.
    p.resp_len = 3 * 48000;  // 2 s sweep, 1 s pad
    p.silence_len = 48000;
    p.f_low = 20.0f;
    p.f_high = 24000.0f;
    p.ir_window_ms = 600.0f;
    p.smooth_fraction = 3.0f;
    p.band_density = 6.0f;
    p.num_eq = 22;
    return p;
}

/* ---- Response processing ---------------------------------------------------- */

struct Results {
    std::vector<std::vector<float>> resp;  // [mic * spks + spk]
    std::vector<int> delay;
    std::vector<float> gain;
};

// The reference: FFTW transforms, the inverse spectrum once per loudspeaker,
// alignment and measurements written out plainly.
struct Reference {
    // Copied from ctx at construction. lead is 0.02 * fs, which is 960 samples at 48 kHz.
    int n, mics, spks, resp_len, lead, onset, ir_len;
    float* in;
    fftwf_complex* spectrum;
    fftwf_complex* inv;
    fftwf_plan fwd, bwd;

    Reference(int n_, int mics_, int spks_)
        : n(n_), mics(mics_), spks(spks_), resp_len(ctx.resp_len), lead(static_cast<int>(0.02 * ctx.fs)),
          onset(ctx.onset_pos), ir_len(ctx.ir_len)
    {
        in = fftwf_alloc_real(static_cast<size_t>(n));
        // A real-to-complex transform of n samples has n / 2 + 1 bins.
        spectrum = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
        inv = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
        // FFTW_MEASURE planning runs trial transforms that overwrite the arrays, so the plans are
        // made before any data is written. The backward plan reads spectrum and writes in, so both
        // directions share the same two buffers.
        fwd = fftwf_plan_dft_r2c_1d(n, in, spectrum, FFTW_MEASURE);
        bwd = fftwf_plan_dft_c2r_1d(n, spectrum, in, FFTW_MEASURE);
    }
    ~Reference()
    {
        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(bwd);
        fftwf_free(in);
        fftwf_free(spectrum);
        fftwf_free(inv);
    }

    // Builds a regularised inverse of the excitation spectrum: conj(X) / (n * max(|X|², eps)). The
    // 1/n cancels FFTW's unnormalised round trip. eps is 1e-6 of the mean bin power, so bins where
    // the sweep has almost no energy get a bounded gain instead of a huge one.
    void inverse_of(const float* exc)
    {
        std::copy(exc, exc + resp_len, in);
        std::fill(in + resp_len, in + n, 0.0f);
        fftwf_execute(fwd);
        const int h = n / 2;
        // For real input the DC bin and the Nyquist bin h have no imaginary part, so only their
        // real parts are squared. This needs n to be even.
        double sum = static_cast<double>(spectrum[0][0]) * spectrum[0][0] + static_cast<double>(spectrum[h][0]) * spectrum[h][0];
        for (int k = 1; k < h; k++) sum += static_cast<double>(spectrum[k][0]) * spectrum[k][0] + static_cast<double>(spectrum[k][1]) * spectrum[k][1];
        const float eps = static_cast<float>(1e-6 * (sum / h));
        const float nf = static_cast<float>(n);
        for (int k = 0; k <= h; k++) {
            const float p = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
            const float d = nf * std::max(p, eps);
            inv[k][0] = spectrum[k][0] / d;
            inv[k][1] = -spectrum[k][1] / d;
        }
    }

    // out holds n samples already.
    void deconvolve(const float* rec, std::vector<float>& out)
    {
        // Shifts the result 20 ms later, so content just before time zero stays near the start
        // instead of wrapping to the end of the circular result. Requires n >= lead + resp_len.
        std::fill(in, in + lead, 0.0f);
        std::copy(rec, rec + resp_len, in + lead);
        std::fill(in + lead + resp_len, in + n, 0.0f);
        fftwf_execute(fwd);
        // Multiplies each bin by the inverse spectrum. Since inv already carries the 1/n, the
        // backward transform yields the response at its true scale.
        for (int k = 0; k <= n / 2; k++) {
            const float yr = spectrum[k][0], yi = spectrum[k][1];
            spectrum[k][0] = yr * inv[k][0] - yi * inv[k][1];
            spectrum[k][1] = yr * inv[k][1] + yi * inv[k][0];
        }
        // A complex-to-real transform overwrites its input, so spectrum is lost here. inv is kept
        // in its own array and survives for the next call.
        fftwf_execute(bwd);
        std::copy(in, in + n, out.begin());
    }

    void align(Results& r)
    {
        kv_iir_poly poly;
        kv_iir_butterworth_lp(&poly, 2, 4000.0f, ctx.fs);
        const float b0 = poly.num[0], b1 = poly.num[1], b2 = poly.num[2], a1 = poly.den[0], a2 = poly.den[1];
        // The onset is placed 48 samples (1 ms at 48 kHz) ahead of the filtered peak.
        const int pre = 48;
        for (int i = 0; i < mics; i++) {
            // best starts at n, so the first loudspeaker's candidate is always taken.
            int best = n;
            float best_peak = 0;
            for (int j = 0; j < spks; j++) {
                const std::vector<float>& x = r.resp[static_cast<size_t>(i * spks + j)];
                // pv starts at -1, so even an all-zero response sets p, to 0.
                float x1 = 0, x2 = 0, y1 = 0, y2 = 0, pv = -1;
                int p = 0;
                for (int t = 0; t < n; t++) {
                    const float y = b0 * x[t] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                    x2 = x1;
                    x1 = x[t];
                    y2 = y1;
                    y1 = y;
                    if (std::fabs(y) > pv) {
                        pv = std::fabs(y);
                        p = t;
                    }
                }
                const int c = std::max(0, p - pre);
                // A candidate wins if it is earlier, or if its peak is over ten times the current
                // one. Example: a peak of 0.01 at 1000 is replaced by a peak of 0.2 at 1500,
                // because 10 * 0.01 < 0.2, giving best = 1452.
                if (c < best || 10 * best_peak < pv) {
                    best = c;
                    best_peak = pv;
                }
            }
            // The left rotation that moves best to onset, capped at n - ir_len. Example: best 1152
            // and onset 480 give s = 672.
            const int s = std::min(best - onset, n - ir_len);
            for (int j = 0; j < spks; j++) {
                std::vector<float>& x = r.resp[static_cast<size_t>(i * spks + j)];
                // A negative s maps into [0, n), so s = -100 rotates right by 100. Every
                // loudspeaker of one microphone gets the same shift, so the delays between
                // loudspeakers that measure reads are kept.
                std::rotate(x.begin(), x.begin() + ((s % n) + n) % n, x.end());
            }
        }
    }

    void measure(Results& r)
    {
        // wr and wx hold the filtered windows and are sized for the longer of the delay and gain
        // windows.
        const int ds = ctx.delay_start, dl = ctx.delay_len, gs = ctx.gain_start, gl = ctx.gain_len;
        std::vector<float> wr(static_cast<size_t>(std::max(dl, gl))), wx(wr.size());
        // Loudspeaker 0 and the last one are never measured and keep delay 0 and gain 1.
        r.delay.assign(static_cast<size_t>(mics * spks), 0);
        r.gain.assign(static_cast<size_t>(mics * spks), 1.0f);
        // Returns the index of whichever comes first: the largest positive sample or the most
        // negative one. Both searches start from 0, so a window with no positive sample returns 0.
        auto first_extreme = [](const std::vector<float>& v, int len, bool& max_first) {
            int imax = 0, imin = 0;
            float vmax = 0, vmin = 0;
            for (int i = 0; i < len; i++) {
                if (v[i] > vmax) vmax = v[i], imax = i;
                if (v[i] < vmin) vmin = v[i], imin = i;
            }
            max_first = imax < imin;
            return std::min(imax, imin);
        };
        for (int i = 0; i < mics; i++)
            for (int j = 1; j < spks - 1; j++) {  // loudspeaker 0 is the reference, the last a subwoofer
                const float* ref = r.resp[static_cast<size_t>(i * spks)].data();
                const float* x = r.resp[static_cast<size_t>(i * spks + j)].data();
                // Both windows go through the same abc_weighting call before their extremes are
                // compared.
                abc_weighting(wr.data(), ref + ds, dl, 0, ctx.fs);
                abc_weighting(wx.data(), x + ds, dl, 0, ctx.fs);
                bool fr, fx;
                const int er = first_extreme(wr, dl, fr), ex = first_extreme(wx, dl, fx);
                // Positive when loudspeaker j's first extreme is later than loudspeaker 0's.
                // Example: er 30 and ex 42 give 12 samples.
                r.delay[static_cast<size_t>(i * spks + j)] = ex - er;
                abc_weighting(wr.data(), ref + gs, gl, 0, ctx.fs);
                abc_weighting(wx.data(), x + gs, gl, 0, ctx.fs);
                // The 1e-20 start keeps the ratio finite on a silent window.
                double er2 = 1e-20, ex2 = 1e-20;
                for (int k = 0; k < gl; k++) {
                    er2 += static_cast<double>(wr[k]) * wr[k];
                    ex2 += static_cast<double>(wx[k]) * wx[k];
                }
                // An amplitude ratio clamped to [0.1, 10]. Example: ex2 = 4 * er2 gives 2.0.
                r.gain[static_cast<size_t>(i * spks + j)] =
                    static_cast<float>(std::min(10.0, std::max(0.1, std::sqrt(ex2 / er2))));
            }
    }
};

void response_processing()
{
    // 128 paths in all.
    const int mics = 8, spks = 16;
    qly_init_params p = params(mics, spks);
    if (qly_init(&ctx, &buf, &p) != QLY_OK) {
        std::printf("qly_init failed\n");
        return;
    }
    const int n = ctx.fft_resp.size, len = ctx.resp_len;
    const std::vector<float> excitation(buf.excitation, buf.excitation + len);
    // The room: per path a delay, a gain and three reflections.
    std::vector<std::vector<float>> rec(static_cast<size_t>(mics * spks), std::vector<float>(static_cast<size_t>(len)));
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) {
            std::vector<float>& r = rec[static_cast<size_t>(i * spks + j)];
            // Delay d runs from 200 samples (i = 0, j = 0) to 444 (i = 7, j = 15). Every third
            // loudspeaker is inverted: j = 2, i = 0 gives g = -0.4.
            const int d = 200 + 13 * j + 7 * i;
            const float g = (j % 3 == 2 ? -1.0f : 1.0f) * (0.3f + 0.05f * j) * (1.0f - 0.05f * i);
            // Each recording is the sum of four scaled, delayed copies of the excitation, cut off
            // at len samples.
            const int taps[4] = {0, 173, 611, 4900};
            const float tg[4] = {1.0f, 0.08f, -0.06f, 0.3f};
            for (int k = 0; k < 4; k++)
                for (int t = d + taps[k]; t < len; t++) r[static_cast<size_t>(t)] += g * tg[k] * excitation[static_cast<size_t>(t - d - taps[k])];
        }

    Reference ref(n, mics, spks);
    Results want;
    want.resp.assign(static_cast<size_t>(mics * spks), std::vector<float>(static_cast<size_t>(n)));
    // Per phase (transform, onset search, calibration) and in total, ours and the reference.
    std::vector<double> ours_t[4], ref_t[4];
    // Each phase is read as a cumulative time from t0. Differences give the per-phase times, and
    // the last reading gives the total.
    for (int rep = 0; rep < 5; rep++) {
        auto t0 = clock_type::now();
        for (int j = 0; j < spks; j++)
            for (int i = 0; i < mics; i++)
                qly_submit_response(&ctx, &buf, excitation.data(), nullptr, rec[static_cast<size_t>(i * spks + j)].data(),
                                    len, i, j, 0.0f, 0);
        const double a = seconds_since(t0);
        qly_truncate_rirs(&ctx, 1, ~uint64_t{0}, 0, 0, &buf);
        const double b = seconds_since(t0);
        qly_calibrate_delays_gains(&ctx, &buf, 0, 1, 0);
        const double c = seconds_since(t0);
        ours_t[0].push_back(a);
        ours_t[1].push_back(b - a);
        ours_t[2].push_back(c - b);
        ours_t[3].push_back(c);

        // The reference: the inverse spectrum once, the outputs allocated beforehand.
        t0 = clock_type::now();
        // The reference's transform time includes computing the inverse spectrum, once per
        // repetition.
        ref.inverse_of(excitation.data());
        for (int j = 0; j < spks; j++)
            for (int i = 0; i < mics; i++)
                ref.deconvolve(rec[static_cast<size_t>(i * spks + j)].data(), want.resp[static_cast<size_t>(i * spks + j)]);
        const double ra = seconds_since(t0);
        ref.align(want);
        const double rb = seconds_since(t0);
        ref.measure(want);
        const double rc = seconds_since(t0);
        ref_t[0].push_back(ra);
        ref_t[1].push_back(rb - ra);
        ref_t[2].push_back(rc - rb);
        ref_t[3].push_back(rc);
    }
    // Compares only the last repetition's outputs. worst is divided by the largest reference
    // sample when printed.
    double worst = 0, peak = 0;
    int delay_diff = 0;
    float gain_diff = 0;
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) {
            const std::vector<float>& w = want.resp[static_cast<size_t>(i * spks + j)];
            for (int t = 0; t < n; t++) {
                peak = std::max(peak, static_cast<double>(std::fabs(w[static_cast<size_t>(t)])));
                worst = std::max(worst, static_cast<double>(std::fabs(w[static_cast<size_t>(t)] - buf.resp[i][j][t])));
            }
            delay_diff = std::max(delay_diff, std::abs(buf.delay_samples[i][j] - want.delay[static_cast<size_t>(i * spks + j)]));
            // A relative difference: a ratio of ours to the reference of 1.02 counts as 0.02.
            gain_diff = std::max(gain_diff, std::fabs(buf.gain_ratio[i][j] / want.gain[static_cast<size_t>(i * spks + j)] - 1));
        }
    std::printf("Response processing, %d loudspeakers x %d microphone positions, 48 kHz, 2 s sweep + 1 s pad "
                "(transform %d), 5 runs; reference with FFTW_MEASURE plans\n", spks, mics, n);
    const char* names[4] = {"transform (submit)", "onset search (truncate)", "calibration", "whole processing"};
    for (int k = 0; k < 4; k++) {
        std::sort(ours_t[k].begin(), ours_t[k].end());
        std::sort(ref_t[k].begin(), ref_t[k].end());
        // Index 0 is the minimum and index 2 the median of the five sorted runs.
        std::printf("  %-24s ours %s\n  %-24s ref  %s; ratio of minima %.2f, of medians %.2f\n", names[k],
                    min_median(ours_t[k]).c_str(), "", min_median(ref_t[k]).c_str(), ours_t[k][0] / ref_t[k][0],
                    ours_t[k][2] / ref_t[k][2]);
    }
    std::printf("  responses: largest difference %.2e of the peak %.3f; delays differ by at most %d samples; "
                "gain ratios by at most %.1e (relative)\n", worst / peak, peak, delay_diff, gain_diff);
    qly_free(&ctx, &buf);
}

/* ---- Overview curves -------------------------------------------------------- */

void overview(int mics, int spks)
{
    qly_init_params p = params(mics, spks);
    if (qly_init(&ctx, &buf, &p) != QLY_OK) {
        std::printf("qly_init failed\n");
        return;
    }
    const int n = ctx.fft_resp.size;
    // A fixed seed gives the same pseudo-random responses on every run.
    unsigned seed = 12345;
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) {
            float* r = buf.resp[i][j];
            for (int t = 0; t < n; t++) {
                // A 32-bit linear congruential step. Unsigned overflow wraps, as the language
                // defines.
                seed = seed * 1664525u + 1013904223u;
                const int d = t - ctx.onset_pos - i - j;
                // The top 24 bits scaled to [-0.5, 0.5). The noise decays to 1/e after 2000
                // samples and is zero before onset_pos + i + j, so each path starts i + j samples
                // later.
                r[t] = d < 0 ? 0.0f : (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * std::exp(-0.0005f * d);
            }
        }
    // 20 active cells per channel, tone cells, crossovers, subsonic.
    const int types[5] = {QLY_EQ_BELL, QLY_EQ_LOW_SHELVING, QLY_EQ_HIGH_SHELVING, QLY_EQ_BELL, QLY_EQ_LS_Q};
    for (int s = 0; s < spks; s++) {
        const bool sub = s == spks - 1;
        const qly_xover x{2, 4, 80.0f, 0, 0, 0, 0};
        for (int k = 0; k < 22; k++) {
            qly_eq_cell c{0, 1000.0f, 0.0f, 1.0f};
            // Cell k sits at 40 * 1.35^k Hz: 40 Hz for k = 0, about 12 kHz for k = 19. The gain is
            // -4 on even k and 3 on odd k. Cells 20 and 21 are shelves at 100 Hz and 8 kHz.
            if (k < 20) c = qly_eq_cell{types[k % 5], 40.0f * std::pow(1.35f, static_cast<float>(k)), k % 2 ? 3.0f : -4.0f, 2.0f};
            else c = qly_eq_cell{k == 20 ? QLY_EQ_LOW_SHELVING : QLY_EQ_HIGH_SHELVING, k == 20 ? 100.0f : 8000.0f, 2.0f, 1.0f};
            // The last loudspeaker passes 0 where the others alternate 0 and 1.
            qly_updateparams(&ctx, s, k, &c, &x, -1.0f, 0.3f * (s % 4), sub ? 0 : s % 2, 0.5f, 20.0f, -1.0f);
        }
    }
    // The same flags go to every call, so the one-call and separate-call curves are comparable.
    const int flags = 0x40 | 0x80 | 0x100 | 0x600;
    // Shifting a 64-bit value by 64 is undefined, so the 64-microphone case is spelled out.
    const uint64_t all_mics = mics == 64 ? ~uint64_t{0} : (uint64_t{1} << mics) - 1;
    // Every loudspeaker outside lfe_mask: bits 0 to 6 when there are 8 loudspeakers.
    const uint64_t mains = ((uint64_t{1} << spks) - 1) & ~ctx.lfe_mask;
    const int count = ctx.bands[0].count;
    std::vector<std::vector<float>> curves(static_cast<size_t>(spks), std::vector<float>(static_cast<size_t>(count)));
    std::vector<std::vector<float>> want = curves;
    std::vector<float*> outs;
    for (auto& c : curves) outs.push_back(c.data());
    std::vector<float> mean(static_cast<size_t>(count)), want_mean(mean.size());
    // The separate calls: the bass signals, one plot per loudspeaker, their mean.
    std::vector<double> times;
    for (int rep = 0; rep < 7; rep++) {
        auto t0 = clock_type::now();
        qly_update_bass_signals(&ctx, &buf, flags, all_mics, mains, 0, 0, 0.0f, 600.0f, 0.0f);
        std::vector<float*> list;
        for (int j = 0; j < spks; j++) {
            if (!((mains >> j) & 1u)) continue;
            qly_plot(&ctx, &buf, flags, 0, uint64_t{1} << j, all_mics, ctx.lfe_mask, -1, 600.0f, 0.0f, 0.0f, 1,
                     want[static_cast<size_t>(j)].data(), 0, 0, 0, 0);
            list.push_back(want[static_cast<size_t>(j)].data());
        }
        // The mean is taken over the main loudspeakers' curves only, the same ones that list
        // collects.
        qly_freq_plot_average(want_mean.data(), list.data(), static_cast<int>(list.size()), count, 0);
        times.push_back(seconds_since(t0));
    }
    std::printf("Overview curves, %d microphone positions x %d loudspeakers, 20 active cells, crossovers and bass "
                "management, 600 ms window\n", mics, spks);
    std::printf("  separate calls (bass signals, a plot per loudspeaker, mean):  %s\n", min_median(times).c_str());
    // The same in one call, everything filtered (new responses).
    qly_overview* cache = qly_overview_create();
    times.clear();
    for (int rep = 0; rep < 7; rep++) {
        auto t0 = clock_type::now();
        qly_overview_curves(cache, &ctx, &buf, flags, all_mics, mains, 0, 600.0f, 0.0f, ~uint64_t{0}, outs.data(),
                            mean.data());
        times.push_back(seconds_since(t0));
    }
    // Exact float equality: the one-call results must match bit for bit, not just closely.
    bool same = mean == want_mean;
    for (int j = 0; j < spks; j++)
        if ((mains >> j) & 1u) same = same && curves[static_cast<size_t>(j)] == want[static_cast<size_t>(j)];
    // The limit is only printed, not checked.
    std::printf("  qly_overview_curves, all filtered (limit %d ms):          %s; %s\n", mics == 8 ? 16 : 100,
                min_median(times).c_str(), same ? "identical" : "DIFFERENT");
    // An equaliser drag: one cell of loudspeaker 0 moves between the calls.
    times.clear();
    for (int rep = 0; rep < 9; rep++) {
        // The gain steps 0, 0.5, … 4.0, so every call sees cell 3 of loudspeaker 0 changed.
        const qly_eq_cell c{QLY_EQ_BELL, 1000.0f, 0.5f * static_cast<float>(rep), 2.0f};
        const qly_xover x{2, 4, 80.0f, 0, 0, 0, 0};
        qly_updateparams(&ctx, 0, 3, &c, &x, -1.0f, 0.0f, 0, 0.5f, 20.0f, -1.0f);
        auto t0 = clock_type::now();
        // The timing starts after qly_updateparams, so only the curve update is measured.
        qly_overview_curves(cache, &ctx, &buf, flags, all_mics, mains, 0, 600.0f, 0.0f, 0, outs.data(), mean.data());
        times.push_back(seconds_since(t0));
    }
    {
        // The last drag step against the separate calls.
        qly_update_bass_signals(&ctx, &buf, flags, all_mics, mains, 0, 0, 0.0f, 600.0f, 0.0f);
        std::vector<float*> list;
        for (int j = 0; j < spks; j++) {
            if (!((mains >> j) & 1u)) continue;
            qly_plot(&ctx, &buf, flags, 0, uint64_t{1} << j, all_mics, ctx.lfe_mask, -1, 600.0f, 0.0f, 0.0f, 1,
                     want[static_cast<size_t>(j)].data(), 0, 0, 0, 0);
            list.push_back(want[static_cast<size_t>(j)].data());
        }
        qly_freq_plot_average(want_mean.data(), list.data(), static_cast<int>(list.size()), count, 0);
        same = mean == want_mean;
        for (int j = 0; j < spks; j++)
            if ((mains >> j) & 1u) same = same && curves[static_cast<size_t>(j)] == want[static_cast<size_t>(j)];
    }
    std::printf("  qly_overview_curves, one loudspeaker's cell dragged:        %s; %s\n", min_median(times).c_str(),
                same ? "identical" : "DIFFERENT");
    qly_overview_destroy(cache);
    qly_free(&ctx, &buf);
}

}  // namespace

// Any other argument runs nothing and still returns 0.
int main(int argc, char** argv)
{
    // An optional argument runs one part only: "responses" or "overview".
    const bool all = argc < 2;
    if (all || std::strcmp(argv[1], "responses") == 0) response_processing();
    if (all || std::strcmp(argv[1], "overview") == 0) {
        // Each call initialises and frees the shared ctx and buf, so the two sizes run one after
        // the other.
        overview(8, 8);
        overview(32, 16);
    }
    return 0;
}
