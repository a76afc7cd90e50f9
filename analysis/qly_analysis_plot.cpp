// Frequency and time plots: the tuning applied to the measured responses by
// simulation, windowing, band averaging and smoothing, the equaliser chain of
// one channel, raw response segments.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "qly_analysis.h"
#include "qly_analysis_internal.h"
#include "qly_eq.h"

using qly::bit_set;
using qly::nearest;

namespace {

constexpr int kSettle = 2000; // samples the filters run before the window

kv_biquad unity_biquad() { return kv_biquad{1, 0, 0, 0, 0}; }

void run_biquad(const kv_biquad& bq, float* x, int n)
{
    kv_biquad_state st{0, 0, 0, 0};
    kv_biquad_process(&bq, &st, x, x, n);
}

kv_biquad poly_biquad(const kv_iir_poly& poly)
{
    float co[5] = {1, 0, 0, 0, 0};
    kv_iir_poly_to_biquad(co, &poly);
    return kv_biquad{co[0], co[1], co[2], co[3], co[4]};
}

/* Second-order Butterworth low (1) or high (2) pass, or a 0 dB band pass with
   Q = 1 / bw for any other positive kind, at f Hz (limited to fs/2). */
kv_biquad display_filter(float kind, float f, float bw, float fs)
{
    const double fl = std::min(static_cast<double>(f), fs / 2.0);
    if (kind == 1.0f || kind == 2.0f) {
        const double K = std::tan(3.14159265358979323846 * fl / fs);
        const double r2 = std::sqrt(2.0);
        const double D = 1 + r2 * K + K * K;
        const double a1 = 2 * (K * K - 1) / D, a2 = (1 - r2 * K + K * K) / D;
        if (kind == 1.0f) {
            const double b0 = K * K / D;
            return kv_biquad{static_cast<float>(b0), static_cast<float>(2 * b0), static_cast<float>(b0),
                             static_cast<float>(a1), static_cast<float>(a2)};
        }
        return kv_biquad{static_cast<float>(1 / D), static_cast<float>(-2 / D), static_cast<float>(1 / D),
                         static_cast<float>(a1), static_cast<float>(a2)};
    }
    kv_biquad bq;
    kv_iir_bandpass(&bq, static_cast<float>(fl), 0.0f, 1.0f / bw, fs);
    return bq;
}

/* Band value of the power spectrum P (ir_bins values) for a band at f Hz read at
   m times f; NaN for a harmonic band passing the spectrum's end. */
float band_value(const float* P, int ir_bins, float fs, float f, float fraction, int m, bool harmonic)
{
    const float e = 2.0f * ir_bins / fs * f * static_cast<float>(m);
    const int lo = std::max(0, static_cast<int>(e * std::pow(2.0f, -0.5f / fraction)));
    int hi = std::max(lo + 1, static_cast<int>(e * std::pow(2.0f, 0.5f / fraction)));
    if (hi > ir_bins) {
        if (harmonic) return std::numeric_limits<float>::quiet_NaN();
        hi = ir_bins;
    }
    if (lo >= hi) return std::numeric_limits<float>::quiet_NaN();
    double sum = 0;
    for (int k = lo; k < hi; k++) sum += P[k];
    return static_cast<float>(sum / (hi - lo));
}

/* Everything one plot call shares between its loudspeakers and microphones. */
struct PlotJob {
    const qly_context* ctx;
    const qly_buffers* buf;
    int flags;
    uint64_t sub_mask;
    int bass_spk;
    int start;
    int win;
    bool time_mode;
    bool display;
    kv_biquad display_bq;
};

/* The filters of loudspeaker s for this plot, designed once per call. */
struct SpeakerChain {
    int s = 0;
    int shift = 0;          // F
    float gain = 1.0f;      // J
    std::vector<kv_biquad> cells;  // cells, then (flagged) eq_gain as a scale
    bool scale_eq = false;
    float eq_gain = 1.0f;
    std::vector<kv_biquad> pass_cells;  // after eq_gain: none (kept apart for order)
    bool xover = false;
    kv_iir_filter xover_filter{};
    bool subsonic = false;
    kv_biquad subsonic_bq{};
    bool bass = false;          // bass addition possible for s (crossover present)
    kv_iir_filter bass_filter{};  // low-pass side of s
};

int build_chain(const PlotJob& job, int s, SpeakerChain& ch)
{
    const qly_context* ctx = job.ctx;
    const int flags = job.flags;
    ch.s = s;
    ch.shift = job.start >= 1 ? -job.start : 0;
    ch.gain = std::pow(10.0f, -ctx->atten_db[s] / 20.0f);
    if (flags & QLY_PLOT_TRIM) {
        ch.shift += nearest(ctx->delay_ms[s] / 1000.0 * ctx->fs);
        ch.gain *= std::pow(10.0f, ctx->gain_trim[s] / 20.0f);
        if (ctx->polarity[s] == 1) ch.gain = -ch.gain;
    }
    auto add_cell = [&](std::vector<kv_biquad>& list, int k) {
        if (k < 0 || k >= ctx->num_eq) return;
        const qly_eq_cell& c = ctx->eq[s][k];
        if (c.type == 0 || c.type < 0 || c.type > 36) return;
        kv_biquad bq;
        qly_eq_design(&bq, &c, ctx->fs, c.type);
        list.push_back(bq);
    };
    if (flags & QLY_PLOT_TONE) {
        add_cell(ch.cells, ctx->num_eq - 2);
        add_cell(ch.cells, ctx->num_eq - 1);
    }
    if (flags & QLY_PLOT_EQ) {
        for (int k = 0; k <= ctx->num_eq - 3; k++) add_cell(ch.cells, k);
        ch.scale_eq = true;
        ch.eq_gain = ctx->eq_gain;
    } else if (flags & QLY_PLOT_PASS_ONLY) {
        for (int k = 0; k < ctx->num_eq; k++)
            if (qly_eq_is_pass(ctx->eq[s][k].type)) add_cell(ch.pass_cells, k);
    }
    const qly_xover& x = ctx->xover[s];
    const bool in_sub = bit_set(job.sub_mask, s);
    if ((flags & (QLY_PLOT_XOVER | QLY_PLOT_BASS)) && x.type != 0) {
        ch.xover = true;
        if (qly_xover_filter(&ch.xover_filter, &x, in_sub ? 0 : 1, ctx->fs) != QLY_OK) return QLY_ERR_ARG;
    }
    if ((!(flags & QLY_PLOT_BASS) || x.type == 0 || in_sub) && ctx->subsonic_hz >= 20.0f) {
        kv_iir_poly poly;
        kv_iir_butterworth_hp(&poly, 2, ctx->subsonic_hz, ctx->fs);
        ch.subsonic = true;
        ch.subsonic_bq = poly_biquad(poly);
    }
    if ((flags & QLY_PLOT_BASS) && x.type != 0) {
        ch.bass = true;
        if (qly_xover_filter(&ch.bass_filter, &x, 0, ctx->fs) != QLY_OK) return QLY_ERR_ARG;
    }
    return QLY_OK;
}

/* Adds loudspeaker ch.s at microphone mic into sum (ir_len samples). work holds
   ir_len + kSettle samples, w and bass ir_len. bass_used as the plot's rule. */
void add_speaker(const PlotJob& job, const SpeakerChain& ch, int mic, bool& bass_used, float* work, float* w,
                 float* bass, float* sum)
{
    const qly_context* ctx = job.ctx;
    const int n = ctx->fft_resp.size;
    const int ir_len = ctx->ir_len;
    const int F = ch.shift;
    const float* resp = job.buf->resp[mic][ch.s];

    // The processed region: kSettle samples ahead of what the window reads.
    const long long r0 = std::min<long long>(std::max<long long>(-static_cast<long long>(F) - kSettle, 0), n);
    const int rlen = static_cast<int>(std::min<long long>(ir_len + kSettle, n - r0));
    float* R = work;
    if (rlen > 0) std::memcpy(R, resp + r0, sizeof(float) * static_cast<size_t>(rlen));

    if (rlen > 0) {
        for (const kv_biquad& bq : ch.cells) run_biquad(bq, R, rlen);
        if (ch.scale_eq)
            for (int i = 0; i < rlen; i++) R[i] *= ch.eq_gain;
        for (const kv_biquad& bq : ch.pass_cells) run_biquad(bq, R, rlen);
        if (ch.xover) {
            float st[KV_IIR_STATE_SIZE] = {};
            kv_iir_filterNf(&ch.xover_filter, st, R, R, rlen);
        }
        if (ch.subsonic) run_biquad(ch.subsonic_bq, R, rlen);
        if (job.display) run_biquad(job.display_bq, R, rlen);
    }

    // Window: W[k] is R[k - r0].
    std::fill(w, w + ir_len, 0.0f);
    if (F < 0) {
        const long long count = std::min<long long>(ir_len, static_cast<long long>(n) + F);
        for (long long i = 0; i < count; i++) w[i] = ch.gain * R[-F + i - r0];
    } else {
        const long long count = std::min<long long>(ir_len - static_cast<long long>(std::min(F, ir_len)), n);
        for (long long i = 0; i < count; i++) w[F + i] = ch.gain * R[i - r0];
    }

    if ((job.flags & QLY_PLOT_BASS) && !bass_used) {
        if (ch.bass) {
            const float* src = ch.s == job.bass_spk ? job.buf->bass_sub[mic] : job.buf->bass_main[mic];
            if (src) {
                float st[KV_IIR_STATE_SIZE] = {};
                kv_iir_filterNf(&ch.bass_filter, st, src, bass, ir_len);
                for (int i = 0; i < ir_len; i++) w[i] += bass[i];
            }
        }
        if (job.flags & QLY_PLOT_BASS_FIRST) bass_used = true;
    }
    for (int i = 0; i < ir_len; i++) sum[i] += i < job.win ? w[i] : 0.0f;
}

}  // namespace

extern "C" {

qly_status qly_xover_filter(kv_iir_filter* out, const qly_xover* x, int highpass_side, float fs)
{
    if (!out || !x) return QLY_ERR_ARG;
    if (x->type < 0 || x->type > 2) return QLY_ERR_ARG;
    std::memset(out, 0, sizeof *out);
    const float factor = x->f_overlap ? 1.5f : 1.0f;
    int type = x->type;
    if (highpass_side ? x->hp_off : x->lp_off) type = 0;
    if (type != 0 && (x->order < 1 || x->order > 4)) return QLY_ERR_ARG;
    // A Linkwitz-Riley filter exists only for even orders.
    if (type == 2 && x->order % 2 != 0) return QLY_ERR_ARG;
    if (type == 0) {
        out->order = 2;
        out->first[0] = 1;
        for (kv_biquad& b : out->biquad) b = unity_biquad();
        return QLY_OK;
    }
    const unsigned order = static_cast<unsigned>(x->order);
    if (highpass_side) {
        if (type == 1) kv_iir_hpbutterworthf(out, order, x->freq / factor, fs);
        else kv_iir_hplinkrileyf(out, order, x->freq / factor, fs);
        return QLY_OK;
    }
    if (type == 1) kv_iir_lpbutterworthf(out, order, x->freq * factor, fs);
    else kv_iir_lplinkrileyf(out, order, x->freq * factor, fs);
    const bool invert = ((x->order == 2) || x->f_overlap) != (x->lp_inv != 0);
    if (invert) {
        if (out->order % 2 == 1) {
            out->first[0] = -out->first[0];
            out->first[1] = -out->first[1];
        } else {
            out->biquad[0].b0 = -out->biquad[0].b0;
            out->biquad[0].b1 = -out->biquad[0].b1;
            out->biquad[0].b2 = -out->biquad[0].b2;
        }
    }
    return QLY_OK;
}

qly_status qly_plot(qly_context* ctx, qly_buffers* buf, int flags, int /*reserved*/, uint64_t spk_mask,
                    uint64_t mic_mask, uint64_t sub_mask, int bass_spk, float window_ms, float start_ms, float gain_db,
                    int mode, float* out, int /*reserved2*/, float filt_type, float filt_freq, float filt_bw)
{
    if (!ctx || !buf || !out || mode < 0 || ctx->ir_len < 1) return QLY_ERR_ARG;
    PlotJob job{};
    job.ctx = ctx;
    job.buf = buf;
    job.flags = flags;
    job.sub_mask = sub_mask;
    job.bass_spk = bass_spk;
    job.start = static_cast<int>(std::max<long long>(
        std::min<long long>(static_cast<long long>(ctx->onset_pos) + nearest(start_ms / 1000.0 * ctx->fs), INT32_MAX),
        INT32_MIN + 1));
    job.win = std::min(ctx->ir_len, nearest(window_ms / 1000.0 * ctx->fs));
    job.time_mode = mode == 0;
    job.display = job.time_mode && filt_type > 0;
    if (job.display) job.display_bq = display_filter(filt_type, filt_freq, filt_bw, ctx->fs);

    std::vector<int> mics, spks;
    for (int i = 0; i < ctx->num_mics; i++)
        if (bit_set(mic_mask, i)) mics.push_back(i);
    for (int j = 0; j < ctx->num_spks; j++)
        if (bit_set(spk_mask, j)) spks.push_back(j);
    if (job.time_mode && mics.size() > 1) return QLY_ERR_ARG;

    std::vector<SpeakerChain> chains(spks.size());
    for (size_t k = 0; k < spks.size(); k++)
        if (build_chain(job, spks[k], chains[k]) != QLY_OK) return QLY_ERR_ARG;

    const int ir_len = ctx->ir_len;
    const int count = ctx->bands[0].count;
    const int nir = ctx->fft_ir.size;
    std::vector<float> work, w, bass, sum, padded, P, total;
    std::vector<kv_complex> X;
    std::vector<std::vector<float>> curves;
    try {
        work.resize(static_cast<size_t>(ir_len) + kSettle);
        w.resize(static_cast<size_t>(ir_len));
        bass.resize(static_cast<size_t>(ir_len));
        sum.resize(static_cast<size_t>(ir_len));
        if (!job.time_mode) {
            padded.resize(static_cast<size_t>(nir));
            X.resize(static_cast<size_t>(nir / 2));
            P.resize(static_cast<size_t>(ctx->ir_bins));
            curves.assign(mics.size(), std::vector<float>(static_cast<size_t>(count)));
        }
    } catch (const std::bad_alloc&) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }

    for (size_t mi = 0; mi < mics.size(); mi++) {
        const int mic = mics[mi];
        std::fill(sum.begin(), sum.end(), 0.0f);
        bool bass_used = false;
        for (const SpeakerChain& ch : chains) {
            if (!buf->resp[mic][ch.s]) continue;
            add_speaker(job, ch, mic, bass_used, work.data(), w.data(), bass.data(), sum.data());
        }
        if (job.time_mode) {
            const float g = std::pow(10.0f, gain_db / 20.0f);
            for (int i = 0; i < ir_len; i++) out[i] = g * sum[i];
            return QLY_OK;
        }
        std::copy(sum.begin(), sum.end(), padded.begin());
        std::fill(padded.begin() + ir_len, padded.end(), 0.0f);
        kv_fft_forward(padded.data(), X.data(), nir, ctx->fft_ir.cos_table, ctx->fft_ir.bitrev);
        P[0] = std::max(X[0].re * X[0].re, 1e-20f);
        P[static_cast<size_t>(nir / 2)] = std::max(X[0].im * X[0].im, 1e-20f);
        for (int k = 1; k < nir / 2; k++) P[k] = std::max(X[k].re * X[k].re + X[k].im * X[k].im, 1e-20f);
        const int m = mode == 1 ? 1 : mode;
        for (int b = 0; b < count; b++)
            curves[mi][b] = band_value(P.data(), ctx->ir_bins, ctx->fs, ctx->bands[0].freq[b], ctx->bands[0].fraction,
                                       m, mode != 1);
    }
    if (job.time_mode) {
        // No microphone selected: an empty window.
        std::fill(out, out + ir_len, 0.0f);
        return QLY_OK;
    }
    std::vector<float*> ptrs;
    for (auto& c : curves) ptrs.push_back(c.data());
    qly_freq_plot_average(out, ptrs.data(), static_cast<int>(ptrs.size()), count, 0);
    const float g = std::pow(10.0f, gain_db / 10.0f);
    for (int b = 0; b < count; b++) out[b] *= g;
    return QLY_OK;
}

qly_status qly_freq_plot(qly_context* ctx, qly_buffers* buf, int flags, int reserved, uint64_t spk_mask,
                         uint64_t mic_mask, int bass_spk, float window_ms, float start_ms, float gain_db, float* out)
{
    if (!ctx) return QLY_ERR_ARG;
    return qly_plot(ctx, buf, flags, reserved, spk_mask, mic_mask, ctx->lfe_mask, bass_spk, window_ms, start_ms,
                    gain_db, 1, out, 0, 0, 0, 0);
}

qly_status qly_time_plot(qly_context* ctx, qly_buffers* buf, int flags, uint64_t spk_mask, int mic, int bass_spk,
                         float window_ms, float start_ms, float gain_db, float filt_type, float filt_freq,
                         float filt_bw, float* out, int* out_count)
{
    if (!ctx || mic < 0 || mic >= ctx->num_mics) return QLY_ERR_ARG;
    if (out_count) *out_count = std::min(ctx->ir_len, nearest(window_ms / 1000.0 * ctx->fs));
    return qly_plot(ctx, buf, flags, 0, spk_mask, uint64_t{1} << mic, ctx->lfe_mask, bass_spk, window_ms, start_ms,
                    gain_db, 0, out, 0, filt_type, filt_freq, filt_bw);
}

qly_status qly_freq_plot_trim(qly_context* ctx, qly_buffers* buf, int /*reserved*/, int /*reserved2*/,
                              uint64_t spk_mask, uint64_t mic_mask, int /*reserved3*/, float window_ms,
                              float start_ms, float gain_db, int mode, float* out)
{
    if (!ctx) return QLY_ERR_ARG;
    return qly_plot(ctx, buf, QLY_PLOT_TRIM, 0, spk_mask, mic_mask, ctx->lfe_mask, -1, window_ms, start_ms, gain_db,
                    mode, out, 0, 0, 0, 0);
}

qly_status qly_update_bass_signals(qly_context* ctx, qly_buffers* buf, int flags, uint64_t mic_mask,
                                   uint64_t main_mask, int /*reserved*/, uint64_t sub_mask, float gain_db,
                                   float window_ms, float start_ms)
{
    if (!ctx || !buf) return QLY_ERR_ARG;
    flags &= ~(QLY_PLOT_XOVER | QLY_PLOT_BASS);
    const float sub_gain = gain_db - 15.0f * std::log10(static_cast<float>(std::bitset<64>(sub_mask).count()));
    for (int m = 0; m < ctx->num_mics; m++) {
        if (!bit_set(mic_mask, m)) continue;
        if (main_mask != 0 && buf->bass_main[m]) {
            qly_status st = qly_plot(ctx, buf, flags, 0, main_mask, uint64_t{1} << m, 0, -1, window_ms, start_ms,
                                     gain_db, 0, buf->bass_main[m], 0, 0, 0, 0);
            if (st != QLY_OK) return st;
        }
        if (sub_mask != 0 && buf->bass_sub[m]) {
            qly_status st = qly_plot(ctx, buf, flags, 0, sub_mask, uint64_t{1} << m, 0, -1, window_ms, start_ms,
                                     sub_gain, 0, buf->bass_sub[m], 0, 0, 0, 0);
            if (st != QLY_OK) return st;
        }
    }
    return QLY_OK;
}

qly_status qly_freq_plot_average(float* out, float* const* curves, int count, int n, int type)
{
    if (n <= 0) return QLY_OK;
    if (!out || (count > 0 && !curves)) return QLY_ERR_ARG;
    for (int k = 0; k < n; k++) out[k] = type == 5 ? 1e20f : 0.0f;
    const float cf = static_cast<float>(count);
    for (int c = 0; c < count; c++) {
        const float* v = curves[c];
        switch (type) {
        case 0:
            for (int k = 0; k < n; k++) out[k] += v[k] / cf;
            break;
        case 1:
            for (int k = 0; k < n; k++) out[k] += v[k];
            break;
        case 2:
            for (int k = 0; k < n; k++) out[k] += std::sqrt(v[k]) / cf;
            break;
        case 3:
            for (int k = 0; k < n; k++) out[k] += std::sqrt(v[k]);
            break;
        case 4:
            for (int k = 0; k < n; k++) out[k] = std::max(out[k], v[k]);
            break;
        case 5:
            for (int k = 0; k < n; k++) out[k] = std::min(out[k], v[k]);
            break;
        default:
            break;
        }
    }
    if (type == 2 || type == 3)
        for (int k = 0; k < n; k++) out[k] *= out[k];
    return QLY_OK;
}

qly_status qly_freqplotspkeq(qly_context* ctx, int channel, int mode, int hp_rule, float* out)
{
    if (!ctx || !out || channel < 0 || channel >= QLY_MAX_SPKS) return QLY_ERR_ARG;
    const float fs = ctx->fs;
    std::vector<float> freqs, H, mag;
    const float* fp = nullptr;
    int n;
    try {
        if (mode == 0) {
            n = ctx->bands[0].count;
            fp = ctx->bands[0].freq;
        } else if (mode == 1) {
            n = ctx->ir_bins;
        } else {
            n = 1;
            freqs.assign(1, static_cast<float>(mode));
            fp = freqs.data();
        }
        if (n <= 0) return QLY_OK;
        H.assign(static_cast<size_t>(n), 1.0f);
        mag.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    auto apply = [&](const qly_eq_cell& c) {
        if (qly_eq_response(mag.data(), &c, fp, n, fs) != 0) return;
        for (int i = 0; i < n; i++) H[i] *= mag[i] * mag[i];
    };
    for (int k = 0; k < ctx->num_eq && k < QLY_MAX_EQ; k++)
        if (ctx->eq[channel][k].type != 0) apply(ctx->eq[channel][k]);
    if (ctx->subsonic_hz >= 20.0f &&
        (hp_rule == 0 || ctx->xover[channel].type == 0 || bit_set(ctx->lfe_mask, channel))) {
        const qly_eq_cell hp{QLY_EQ_HIGH_PASS, ctx->subsonic_hz, 0.0f, 1.0f};
        apply(hp);
    }
    if (mode == 1) {
        for (int b = 0; b < ctx->bands[0].count; b++)
            out[b] = band_value(H.data(), ctx->ir_bins, fs, ctx->bands[0].freq[b], ctx->bands[0].fraction, 1, false);
    } else {
        std::copy(H.begin(), H.end(), out);
    }
    return QLY_OK;
}

qly_status qly_updateoctavesmoothing(qly_context* ctx, float fraction, float density, float f_min, float f_max)
{
    if (!ctx || !(fraction > 0) || !std::isfinite(fraction) || !(density > 0) || !std::isfinite(density))
        return QLY_ERR_ARG;
    const float fs = ctx->fs;
    const int bins = ctx->ir_bins;
    for (qly_band_table& t : ctx->bands) {
        float d = density;
        for (;;) {
            const float r = std::pow(2.0f, 0.5f / d);
            int count = 0;
            int l = 1;
            while (l < bins) {
                const float f = static_cast<float>(l) * fs / (2.0f * bins);
                if (f_min <= f && f <= f_max) {
                    if (count < QLY_MAX_BANDS) t.freq[count] = f;
                    count++;
                    const float next = static_cast<float>(l) + static_cast<float>(l) * (r - 1.0f);
                    l = std::max(l + 1, nearest(next));
                } else {
                    l += 1;
                }
            }
            if (count <= QLY_MAX_BANDS) {
                t.count = count;
                break;
            }
            d *= 0.9f;
        }
        t.fraction = fraction;
    }
    return QLY_OK;
}

qly_status qly_get_ir_segment(qly_context* ctx, qly_buffers* buf, int spk, int mic, float length_ms, float start_ms,
                              float gain_db, float* out, int* out_count)
{
    if (!ctx || !buf || !out || !out_count) return QLY_ERR_ARG;
    if (spk < 0 || spk >= ctx->num_spks || mic < 0 || mic >= ctx->num_mics || !buf->resp[mic][spk]) return QLY_ERR_ARG;
    const long long n_resp = ctx->fft_resp.size;
    long long s0 = static_cast<long long>(nearest(start_ms / 1000.0 * ctx->fs)) + ctx->onset_pos;
    if (s0 < 1) s0 = 0;
    s0 = std::min(s0, n_resp - 1);
    const long long n = std::min<long long>(n_resp - s0, nearest(length_ms / 1000.0 * ctx->fs));
    const int count = static_cast<int>(std::max<long long>(0, std::min<long long>(n, QLY_MAX_SEGMENT)));
    *out_count = count;
    const float g = std::pow(10.0f, gain_db / 20.0f);
    const float* r = buf->resp[mic][spk] + s0;
    for (int i = 0; i < count; i++) out[i] = g * r[i];
    return QLY_OK;
}

}  // extern "C"
