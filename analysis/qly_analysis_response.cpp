// Excitation sweep, deconvolution into impulse responses, time alignment,
// delays, polarity and gains.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "qly_analysis.h"
#include "qly_analysis_internal.h"

using qly::nearest;

namespace {

/* Work buffers and the spectra of the last excitation and played signal, kept
   between submissions: a measurement submits the same excitation for every
   response, so its transform is taken once. Released by qly_init / qly_free. */
struct ResponseCache {
    // Transform size the cache was built for; when a submission uses another size, every cached
    // vector and key is discarded and rebuilt.
    int n = 0;
    std::vector<float> exc_key;    // the unscaled excitation whose transform is cached
    std::vector<kv_complex> exc_spec;
    std::vector<float> played_key; // the played signal whose transform is cached
    std::vector<kv_complex> played_spec;
    std::vector<float> work;       // n samples
    std::vector<kv_complex> spectrum;  // n/2 values
    std::vector<kv_complex> ref;   // n/2 values
    std::vector<kv_complex> inv;   // n/2 values: inverse of the played signal
    // What the inverse spectrum in use was made from (the same inputs give the same values).
    const qly_buffers* owner = nullptr;  // whose exc_inverse that is
    // qly_submit_response reuses the inverse only when both cached spectra are unchanged,
    // inv_ready is set, owner is the same buffers, the played/unplayed choice matches, and
    // inv_level equals the requested level exactly; otherwise it recomputes.
    bool inv_ready = false;
    bool inv_played = false;
    float inv_level = 0.0f;
};

// One instance for the whole process, created on first use and shared by every context and buffer
// set.
ResponseCache& cache()
{
    static ResponseCache c;
    return c;
}

/* Regularised inverse of the packed spectrum X (n/2 values, transform size n),
   scaled by 1/n; with R, regularised by 0.04 |R|^2 per bin. */
void inverse_from_spectrum(kv_complex* out, const kv_complex* X, const kv_complex* R, int n)
{
    // X packs bin 0 as DC in re and Nyquist in im, then bins 1..h-1 as complex values, so h
    // entries cover the whole half spectrum.
    const int h = n / 2;
    const float nf = static_cast<float>(n);
    float eps = 0.0f;
    if (!R) {
        // Without R the floor is 1e-6 of the mean power over the h packed entries; for a mean
        // power of 4 that gives eps = 4e-6.
        double sum = static_cast<double>(X[0].re) * X[0].re + static_cast<double>(X[0].im) * X[0].im;
        for (int k = 1; k < h; k++) sum += static_cast<double>(X[k].re) * X[k].re + static_cast<double>(X[k].im) * X[k].im;
        eps = static_cast<float>(1e-6 * (sum / h));
    }
    {
        // DC and Nyquist are real, so each is inverted on its own as x / (n max(x^2, e)) with no
        // conjugation; the 1e-20 keeps a zero reference bin from giving a zero floor.
        const float e_dc = R ? 0.04f * R[0].re * R[0].re + 1e-20f : eps;
        const float e_ny = R ? 0.04f * R[0].im * R[0].im + 1e-20f : eps;
        out[0].re = X[0].re / (nf * std::max(X[0].re * X[0].re, e_dc));
        out[0].im = X[0].im / (nf * std::max(X[0].im * X[0].im, e_ny));
    }
    // Each bin becomes conj(X) / (n max(|X|^2, e)), which is exactly 1/(n X) wherever |X|^2 >= e.
    // For example, with |X|^2 = 0.01 and |R|^2 = 1 the floor is 0.04, so the magnitude is 2.5/n
    // instead of 10/n.
    for (int k = 1; k < h; k++) {
        const float p = X[k].re * X[k].re + X[k].im * X[k].im;
        const float e = R ? 0.04f * (R[k].re * R[k].re + R[k].im * R[k].im) + 1e-20f : eps;
        const float d = nf * std::max(p, e);
        out[k].re = X[k].re / d;
        out[k].im = -X[k].im / d;
    }
}

void forward(const kv_fft* fft, const float* in, kv_complex* out)
{
    kv_fft_forward(in, out, fft->size, fft->cos_table, fft->bitrev);
}

/* Makes spectrum the forward transform of `len` samples of x zero-padded to the
   transform size, unless it already is (x unchanged since). Returns true when it
   was already. */
bool cached_spectrum(const kv_fft* fft, const float* x, int len, std::vector<float>& key,
                     std::vector<kv_complex>& spectrum, std::vector<float>& work)
{
    // The key comparison is an exact byte match over len samples, so any change to x forces a new
    // transform. The caller must ensure len <= n and that work already holds n samples.
    const size_t n = static_cast<size_t>(fft->size);
    if (key.size() == static_cast<size_t>(len) && spectrum.size() == n / 2 &&
        std::memcmp(key.data(), x, sizeof(float) * static_cast<size_t>(len)) == 0)
        return true;
    // The key is stored before the transform, so the next call compares against this input.
    key.assign(x, x + len);
    spectrum.resize(n / 2);
    std::copy(x, x + len, work.begin());
    std::fill(work.begin() + len, work.end(), 0.0f);
    forward(fft, work.data(), spectrum.data());
    return false;
}

/* Rotates n samples so that sample c moves to onset_pos (never further left
   than n - ir_len). */
void shift_response(float* r, int n, int c, const qly_context* ctx)
{
    // s is how far to rotate left: c - onset_pos, capped at n - ir_len. With onset_pos = 100 and c
    // = 500, s = 400 and sample 500 lands at 100. When c < onset_pos, s is negative and the
    // rotation goes right.
    long long s = std::min<long long>(static_cast<long long>(c) - ctx->onset_pos, n - ctx->ir_len);
    // This maps s into [0, n) for negative values too: s = -50 with n = 8192 gives m = 8142, which
    // is a right rotation by 50.
    long long m = ((s % n) + n) % n;
    std::rotate(r, r + m, r + n);
}

/* A-weights ref and x (n samples each) into the two work vectors. */
int weigh_pair(const float* ref, const float* x, int n, float fs, std::vector<float>& wr, std::vector<float>& wx)
{
    // assign zero-fills both vectors; an allocation failure is reported as QLY_ERR_NO_MEMORY
    // instead of escaping.
    try {
        wr.assign(static_cast<size_t>(n), 0.0f);
        wx.assign(static_cast<size_t>(n), 0.0f);
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    // x is weighted only when ref succeeded; a nonzero code is returned as is, and callers cast it
    // to qly_status.
    int st = abc_weighting(wr.data(), ref, n, 0, fs);
    if (st == 0) st = abc_weighting(wx.data(), x, n, 0, fs);
    if (st != 0) std::fprintf(stderr, "abc_weighting() error: %d\n", st);
    return st;
}

/* Peak search of the onset: index and value of the largest magnitude (first of
   equals) of each response after the low pass, eight responses at a time. Each
   lane's arithmetic is that of kv_biquad_process. */
typedef float lanes8 __attribute__((vector_size(32)));
// ints8 holds the lane masks that vector comparisons produce (all ones for true) and the peak
// indices.
typedef int32_t ints8 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline void peaks_body(const kv_biquad& bq, const float* const* src, int n, int* pos,
                                                      float* val)
{
    const lanes8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const ints8 abs_mask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff,
                            0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    lanes8 x1 = zero, x2 = zero, y1 = zero, y2 = zero, best = zero;
    ints8 at = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t < n; t++) {
        // Gathers sample t of each of the eight responses into one vector, one response per lane.
        const lanes8 x = {src[0][t], src[1][t], src[2][t], src[3][t], src[4][t], src[5][t], src[6][t], src[7][t]};
        const lanes8 y = bq.b0 * x + bq.b1 * x1 + bq.b2 * x2 - bq.a1 * y1 - bq.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // Clearing the sign bit gives |y| in every lane without a branch.
        const lanes8 a = reinterpret_cast<lanes8>(reinterpret_cast<ints8>(y) & abs_mask);
        // The first output seeds the peak, and its index stays 0.
        if (t == 0) {
            best = a;
            continue;
        }
        // The strict comparison keeps the earliest index when later samples only equal the peak.
        const ints8 more = a > best;
        best = more ? a : best;
        const ints8 tv = {t, t, t, t, t, t, t, t};
        at = more ? tv : at;
    }
    for (int l = 0; l < 8; l++) {
        pos[l] = at[l];
        val[l] = best[l];
    }
}

// The same body built for AVX so each 32-byte vector fits one register; peaks_base is the generic
// build. find_peaks chooses between them at run time.
__attribute__((target("avx"))) void peaks_avx(const kv_biquad& bq, const float* const* src, int n, int* pos, float* val)
{
    peaks_body(bq, src, n, pos, val);
}

void peaks_base(const kv_biquad& bq, const float* const* src, int n, int* pos, float* val)
{
    peaks_body(bq, src, n, pos, val);
}

void find_peaks(const kv_biquad& bq, const float* const* src, int count, int n, int* pos, float* val)
{
    // The CPU check runs once, on the first call.
    static const bool avx = __builtin_cpu_supports("avx");
    for (int b = 0; b < count; b += 8) {
        const float* lane[8];
        // A final partial group pads its spare lanes with the last response. For count = 10, the
        // second group reads src[8], src[9], src[9], and so on, and only lanes 0 and 1 are kept.
        for (int l = 0; l < 8; l++) lane[l] = src[b + std::min(l, count - b - 1)];
        int p[8];
        float v[8];
        if (avx) peaks_avx(bq, lane, n, p, v);
        else peaks_base(bq, lane, n, p, v);
        for (int l = 0; l < 8 && b + l < count; l++) {
            pos[b + l] = p[l];
            val[b + l] = v[l];
        }
    }
}

}  // namespace

namespace qly {

void release_response_cache()
{
    // Assigning a fresh object frees every vector and clears the reuse flags and the owner.
    cache() = ResponseCache();
}

}  // namespace qly

extern "C" {

qly_status qly_make_sweep(float* out, int N, int* harm_pos, int silence_len, float fs, float f_low, float f_high)
{
    // The NaN checks on the frequencies and the negated fs comparison reject NaN and infinite
    // inputs.
    if (N < 1 || silence_len < 0 || silence_len > N || !(fs > 0) || !std::isfinite(fs) || !std::isfinite(f_low) ||
        !std::isfinite(f_high))
        return QLY_ERR_ARG;
    // The start frequency is raised to at least fs/N; for fs = 48000 and N = 65536 that is about
    // 0.73 Hz.
    const double f1 = std::max(static_cast<double>(f_low), static_cast<double>(fs) / N);
    const double f2 = f_high;
    if (!(f2 > f1)) return QLY_ERR_ARG;
    // The fade-in and fade-out each last one period of their edge frequency, clamped to 0.5%..10%
    // of N and rounded up. With fs = 48000, N = 65536 and f1 = 20 the fade-in is 2400 samples; at
    // f2 = 20000 the fade-out is raised to 328.
    const long long n_in = static_cast<long long>(std::ceil(std::min(std::max(fs / f1, 0.005 * N), 0.1 * N)));
    const long long n_out = static_cast<long long>(std::ceil(std::min(std::max(fs / f2, 0.005 * N), 0.1 * N)));
    const long long n_sweep = static_cast<long long>(N) - n_in - n_out - silence_len;
    if (n_sweep < 2) return QLY_ERR_ARG;

    const double ln_ratio = std::log(f2 / f1);
    // For h = 2..7 this is the body offset where the instantaneous frequency reaches h times the
    // start, a fraction ln(h)/ln(f2/f1) of n_sweep, so harm_pos needs six entries.
    if (harm_pos)
        for (int h = 2; h <= 7; h++) harm_pos[h - 2] = nearest(std::log(static_cast<double>(h)) / ln_ratio * n_sweep);
    // With out null only the argument checks and harm_pos are produced.
    if (!out) return QLY_OK;

    const double pi = 3.14159265358979323846;
    const double w1 = 2 * pi * f1, w2 = 2 * pi * f2;
    const double T = static_cast<double>(n_sweep) / fs;
    const double scale = w1 * T / ln_ratio;
    // Time runs from -n_in up to 0, so the fade-in ends at phase 0, where the body's phase starts.
    for (long long k = 0; k < n_in; k++) out[k] = static_cast<float>(0.5 * std::sin(2 * pi * f1 * (k - n_in) / fs));
    double phase = 0;
    for (long long l = 0; l < n_sweep; l++) {
        // This is exponential sweep phase, w1 T / ln(w2/w1) times (growth ratio to the power
        // l/n_sweep, minus 1). The last value is kept after the loop so the fade-out continues
        // from it.
        phase = scale * (std::pow(w2 / w1, static_cast<double>(l) / n_sweep) - 1);
        out[n_in + l] = static_cast<float>(0.5 * std::sin(phase));
    }
    const long long fo = n_in + n_sweep;
    // The fade-out continues at f2 from the body's final phase, so the waveform has no jump.
    for (long long j = 1; j <= n_out; j++) out[fo + j - 1] = static_cast<float>(0.5 * std::sin(j * w2 / fs + phase));
    // The remaining silence_len samples are zero.
    std::fill(out + fo + n_out, out + N, 0.0f);

    // Exponential fall to about -80 dB over the end of the body and the fade-out.
    const long long w = nearest(0.0012 * fs);
    const long long t0 = std::max(0LL, fo - w);
    const long long m = fo + n_out - t0;
    for (long long i = 0; i < m; i++) {
        // d works out to i + 0.5, so the gain at the last sample is exp(-(m - 0.5) * 80 / (8.69
        // m)). Since 8.69 dB is one neper, that is just under 80 dB of attenuation.
        const double d = std::fabs(static_cast<double>(m + i) - (2.0 * m - 1) / 2);
        out[t0 + i] = static_cast<float>(out[t0 + i] * std::exp(-d * 160.0 / (2.0 * m * 8.69)));
    }
    // The rising half of a raised-cosine window of length 2 n_in - 1.
    for (long long k = 0; k < n_in; k++)
        out[k] = static_cast<float>(out[k] * (1 - std::cos(2 * pi * k / (2.0 * n_in - 1))) / 2);
    // The falling half of a raised-cosine window of length 2 n_out - 1, indexed from its middle.
    for (long long j = 0; j < n_out; j++)
        out[fo + j] = static_cast<float>(out[fo + j] * (1 - std::cos(2 * pi * (n_out + j) / (2.0 * n_out - 1))) / 2);
    return QLY_OK;
}

qly_status qly_inverse_spectrum(kv_complex* out, const float* x, const float* ref, const kv_fft* fft)
{
    // x, and ref when given, must hold fft->size samples, because each is transformed as is
    // without zero-padding; out receives size/2 packed values.
    if (!out || !x || !fft || fft->size < 2) return QLY_ERR_ARG;
    const size_t h = static_cast<size_t>(fft->size) / 2;
    std::vector<kv_complex> X, R;
    try {
        X.resize(h);
        if (ref) R.resize(h);
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    forward(fft, x, X.data());
    if (ref) forward(fft, ref, R.data());
    inverse_from_spectrum(out, X.data(), ref ? R.data() : nullptr, fft->size);
    return QLY_OK;
}

qly_status qly_submit_response(qly_context* ctx, qly_buffers* buf, const float* excitation, const float* played,
                               const float* recording, int size, int mic, int spk, float level_db,
                               int apply_mic_corr)
{
    if (!ctx || !buf) return QLY_ERR_ARG;
    // size may be smaller than resp_len; the rest of the transform input is zero-filled.
    if (size > ctx->resp_len || size < 0) {
        std::fprintf(stderr, "Error: Invalid buffer size %d, max %d\n", size, ctx->resp_len);
        return QLY_ERR_BUFFER_SIZE;
    }
    if (mic < 0 || mic >= ctx->num_mics) {
        std::fprintf(stderr, "Error: Invalid mic index %d, max %d\n", mic, ctx->num_mics);
        return QLY_ERR_ARG;
    }
    if (spk < 0 || spk >= ctx->num_spks) {
        std::fprintf(stderr, "Error: Invalid spk index %d, max %d\n", spk, ctx->num_spks);
        return QLY_ERR_ARG;
    }
    // exc_inverse is required even when played is given, because it is the inverse used whenever
    // no excitation is passed.
    if ((size > 0 && !recording) || !buf->resp[mic][spk] || !buf->exc_inverse) return QLY_ERR_ARG;

    const kv_fft* fft = &ctx->fft_resp;
    const int n = fft->size;
    const size_t h = static_cast<size_t>(n) / 2;
    ResponseCache& c = cache();
    try {
        // A transform-size change discards everything, including keys and the reuse flags, so
        // stale spectra of another size are never compared.
        if (c.n != n) {
            c = ResponseCache();
            c.n = n;
        }
        c.work.resize(static_cast<size_t>(n));
        c.spectrum.resize(h);
        // The reference and inverse vectors are needed only when an excitation is given.
        if (excitation) {
            c.inv.resize(h);
            c.ref.resize(h);
        }
    } catch (const std::bad_alloc&) {
        // On failure the whole cache is released so no partly resized state remains for the next
        // call.
        qly::release_response_cache();
        return QLY_ERR_NO_MEMORY;
    }

    // Without an excitation the call uses buf->exc_inverse as it stands, whether from an earlier
    // submission or from qly_inverse_spectrum.
    const kv_complex* inv = buf->exc_inverse;
    if (excitation) {
        // The excitation is read over resp_len samples, not size, so it must hold resp_len
        // samples.
        bool same = cached_spectrum(fft, excitation, ctx->resp_len, c.exc_key, c.exc_spec, c.work);
        // The played transform is refreshed before the && so its key stays current even when the
        // excitation already changed.
        if (played) same = cached_spectrum(fft, played, ctx->resp_len, c.played_key, c.played_spec, c.work) && same;
        same = same && c.inv_ready && c.owner == buf && c.inv_played == (played != nullptr) && c.inv_level == level_db;
        if (!same) {
            // The transform of the scaled excitation is the scaled transform.
            const float g = std::pow(10.0f, level_db / 20.0f);
            const kv_complex* X0 = c.exc_spec.data();
            for (size_t k = 0; k < h; k++) c.ref[k] = kv_complex{X0[k].re * g, X0[k].im * g};
            // Without played, the inverse of the scaled excitation overwrites buf->exc_inverse
            // itself. With played, the inverse of the played spectrum, floored by the scaled
            // excitation's power, stays in the cache and buf->exc_inverse is left alone.
            if (!played) inverse_from_spectrum(buf->exc_inverse, c.ref.data(), nullptr, n);
            else inverse_from_spectrum(c.inv.data(), c.played_spec.data(), c.ref.data(), n);
            c.inv_ready = true;
            c.owner = buf;
            c.inv_played = played != nullptr;
            c.inv_level = level_db;
        }
        if (played) inv = c.inv.data();
    }

    // The lead, like the recording after it, is cut at the end of the buffer.
    const int lead = std::min(static_cast<int>(0.02 * ctx->fs), n);
    // work is reused here; its earlier contents were already consumed by the transforms above, so
    // overwriting it is fine.
    float* w = c.work.data();
    // The recording is clipped so that lead + copy never exceeds n.
    const int copy = std::max(0, std::min(size, n - lead));
    std::fill(w, w + lead, 0.0f);
    if (copy > 0) std::memcpy(w + lead, recording, sizeof(float) * static_cast<size_t>(copy));
    std::fill(w + lead + copy, w + n, 0.0f);

    // The response is the inverse transform times N of the recording's spectrum
    // times the inverse spectrum and the microphone correction.
    const float* mc = apply_mic_corr ? ctx->mic_corr : nullptr;
    // c.spectrum serves as scratch; the result goes straight into resp[mic][spk].
    kv_fft_filter(w, inv, mc, buf->resp[mic][spk], c.spectrum.data(), n, fft->cos_table, fft->bitrev);
    // A new version number marks the responses as changed.
    buf->resp_version = qly::next_version();
    return QLY_OK;
}

qly_status qly_truncate_rirs(qly_context* ctx, int mode, uint64_t spk_mask, int group_size, int first_mic,
                             qly_buffers* buf)
{
    if (!ctx || !buf) return QLY_ERR_ARG;
    int m0 = 0, m1 = ctx->num_mics;
    // A group covers mics first_mic to first_mic + group_size, clipped to num_mics; the sum is
    // done in long long so a large group_size cannot overflow.
    if (group_size >= 2) {
        if (first_mic < 0) return QLY_ERR_ARG;
        m0 = std::min(first_mic, ctx->num_mics);
        m1 = static_cast<int>(std::min<long long>(static_cast<long long>(first_mic) + group_size, ctx->num_mics));
    }
    const int n = ctx->fft_resp.size;
    kv_iir_poly poly;
    // A second-order Butterworth low pass at 4 kHz, or at Nyquist when that is lower.
    kv_iir_butterworth_lp(&poly, 2, std::min(4000.0f, ctx->fs / 2), ctx->fs);
    float co[5] = {1, 0, 0, 0, 0};
    kv_iir_poly_to_biquad(co, &poly);
    const kv_biquad bq{co[0], co[1], co[2], co[3], co[4]};
    // The cut starts 1 ms before each peak: 48 samples at 48 kHz.
    const int pre = nearest(0.001 * ctx->fs);

    // The peaks of every masked response in the range, found before anything moves.
    std::vector<const float*> src;
    std::vector<int> pos;
    std::vector<float> val;
    try {
        for (int i = m0; i < m1; i++)
            for (int j = 0; j < ctx->num_spks; j++)
                if (qly::bit_set(spk_mask, j) && buf->resp[i][j]) src.push_back(buf->resp[i][j]);
        pos.resize(src.size());
        val.resize(src.size());
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    find_peaks(bq, src.data(), static_cast<int>(src.size()), n, pos.data(), val.data());

    // best is reset per mic only in mode 1. In mode 2 it is tracked but each response is shifted
    // by its own cut. In any other mode one cut for the whole range is applied after the loop.
    int best = n;
    float best_peak = 0.0f;
    size_t next = 0;
    for (int i = m0; i < m1; i++) {
        if (mode == 1) {
            best = n;
            best_peak = 0.0f;
        }
        for (int j = 0; j < ctx->num_spks; j++) {
            if (!qly::bit_set(spk_mask, j) || !buf->resp[i][j]) continue;
            const int p = pos[next];
            const float pv = val[next];
            next++;
            buf->peak_pos[i][j] = p;
            int cpos = p - pre;
            // A cut that would start before sample 1 becomes 0: a peak at 30 with pre = 48 gives
            // 0, while a peak at 49 stays at 1.
            if (cpos < 1) cpos = 0;
            // The earliest cut wins, unless a later response's peak is more than ten times the
            // current best peak; for example, 0.6 replaces 0.05. Because best_peak starts at 0,
            // the first response is always taken.
            if (cpos < best || 10.0f * best_peak < pv) {
                best = cpos;
                best_peak = pv;
            }
            if (mode == 2) shift_response(buf->resp[i][j], n, cpos, ctx);
        }
        if (mode == 1 && best < n)
            for (int j = 0; j < ctx->num_spks; j++)
                if (qly::bit_set(spk_mask, j) && buf->resp[i][j]) shift_response(buf->resp[i][j], n, best, ctx);
    }
    if (mode != 1 && mode != 2 && best < n)
        for (int i = m0; i < m1; i++)
            for (int j = 0; j < ctx->num_spks; j++)
                if (qly::bit_set(spk_mask, j) && buf->resp[i][j]) shift_response(buf->resp[i][j], n, best, ctx);
    buf->resp_version = qly::next_version();
    return QLY_OK;
}

// A failing call returns its status at once, and shifts already applied by earlier calls remain;
// buf is checked inside qly_truncate_rirs.
qly_status qly_truncate_rirs_masks(qly_context* ctx, int mode, int mask_count, const uint64_t* masks,
                                   int group_size, qly_buffers* buf)
{
    if (!ctx || (mask_count > 0 && !masks)) return QLY_ERR_ARG;
    // Groups start at multiples of group_size, and every mask is applied to each group before
    // moving on to the next group.
    if (group_size > 1) {
        for (int first = 0; first < ctx->num_mics; first += group_size)
            for (int k = 0; k < mask_count; k++) {
                qly_status st = qly_truncate_rirs(ctx, mode, masks[k], group_size, first, buf);
                if (st != QLY_OK) return st;
            }
        return QLY_OK;
    }
    for (int k = 0; k < mask_count; k++) {
        qly_status st = qly_truncate_rirs(ctx, mode, masks[k], group_size, 0, buf);
        if (st != QLY_OK) return st;
    }
    return QLY_OK;
}

qly_status qly_calibrate_delays_gains(qly_context* ctx, qly_buffers* buf, int /*reserved*/, int mode,
                                      int /*reserved2*/)
{
    if (!ctx || !buf) return QLY_ERR_ARG;
    const int n = ctx->fft_resp.size;
    // Excerpts stay inside the responses even for very short ones.
    auto excerpt = [n](int start, int len) { return std::max(0, std::min(len, n - std::max(start, 0))); };
    const int dlen = excerpt(ctx->delay_start, ctx->delay_len);
    const int glen = excerpt(ctx->gain_start, ctx->gain_len);
    const int ds = std::max(0, ctx->delay_start), gs = std::max(0, ctx->gain_start);
    auto skip = [&](int i, int j) {
        // The pairs skipped are the reference pair itself, LFE speakers, every pair in mode 2, and
        // pairs without a response. Skipped pairs get delay 0 and gain 1, and their polarity_flip
        // is left as it was.
        const bool own_ref = j == 0 && (mode == 1 || i == 0);
        return own_ref || qly::bit_set(ctx->lfe_mask, j) || mode == 2 || !buf->resp[i][j];
    };
    // In mode 1 each mic is compared with its own speaker 0; otherwise every pair is compared with
    // mic 0, speaker 0.
    auto ref_of = [&](int i) { return buf->resp[mode == 1 ? i : 0][0]; };

    // The minimum starts at 0, so only negative delays lower it.
    int min_delay = 0;
    for (int i = 0; i < ctx->num_mics; i++)
        for (int j = 0; j < ctx->num_spks; j++) {
            if (skip(i, j)) {
                buf->delay_samples[i][j] = 0;
                continue;
            }
            int d = 0, flip = 0;
            qly_status st = qly_measure_delay(ref_of(i) + ds, buf->resp[i][j] + ds, dlen, &d, &flip, 0, ctx->fs);
            if (st != QLY_OK) return st;
            buf->polarity_flip[i][j] = flip;
            buf->delay_samples[i][j] = d;
            min_delay = std::min(min_delay, d);
        }
    buf->min_delay = min_delay;

    // The maximum starts at 1, so only gains above unity raise it.
    float max_gain = 1.0f;
    for (int i = 0; i < ctx->num_mics; i++)
        for (int j = 0; j < ctx->num_spks; j++) {
            if (skip(i, j)) {
                buf->gain_ratio[i][j] = 1.0f;
                continue;
            }
            float ratio = 1.0f;
            qly_status st = qly_measure_gain(ref_of(i) + gs, buf->resp[i][j] + gs, glen, &ratio, 0, ctx->fs);
            if (st != QLY_OK) return st;
            buf->gain_ratio[i][j] = ratio;
            max_gain = std::max(max_gain, ratio);
        }
    buf->max_gain = max_gain;
    buf->calibrated = 1;
    return QLY_OK;
}

qly_status qly_measure_delay(const float* ref, const float* x, int n, int* delay, int* flip, int /*reserved*/,
                             float fs)
{
    if (!ref || !x || !delay || !flip || n < 0) return QLY_ERR_ARG;
    std::vector<float> wr, wx;
    int st = weigh_pair(ref, x, n, fs, wr, wx);
    if (st != 0) return static_cast<qly_status>(st);
    // Both extremes start at 0 and update only on strict improvement, so ties keep the first index
    // and an all-positive signal reports its minimum at 0.
    auto extremes = [n](const std::vector<float>& v, int& imax, int& imin) {
        float vmax = 0, vmin = 0;
        imax = imin = 0;
        for (int i = 0; i < n; i++) {
            if (v[i] > vmax) {
                vmax = v[i];
                imax = i;
            }
            if (v[i] < vmin) {
                vmin = v[i];
                imin = i;
            }
        }
    };
    // The delay is the earlier extreme of x minus the earlier extreme of ref. For example, ref max
    // at 100 and min at 120, and x max at 130 and min at 110, give delay 10. The max comes first
    // in ref but not in x, so flip is 1.
    int rmax, rmin, xmax, xmin;
    extremes(wr, rmax, rmin);
    extremes(wx, xmax, xmin);
    *delay = std::min(xmax, xmin) - std::min(rmax, rmin);
    *flip = (rmax < rmin) != (xmax < xmin) ? 1 : 0;
    return QLY_OK;
}

qly_status qly_measure_gain(const float* ref, const float* x, int n, float* ratio, int /*reserved*/, float fs)
{
    if (!ref || !x || !ratio || n < 0) return QLY_ERR_ARG;
    std::vector<float> wr, wx;
    int st = weigh_pair(ref, x, n, fs, wr, wx);
    if (st != 0) return static_cast<qly_status>(st);
    // The 1e-20 floors keep the ratio finite for silent excerpts. The result is the RMS ratio
    // clamped to [0.1, 10]: ex = 4 er gives 2.
    double er = 1e-20, ex = 1e-20;
    for (int i = 0; i < n; i++) {
        er += static_cast<double>(wr[i]) * wr[i];
        ex += static_cast<double>(wx[i]) * wx[i];
    }
    *ratio = static_cast<float>(std::min(10.0, std::max(0.1, std::sqrt(ex / er))));
    return QLY_OK;
}

}  // extern "C"
