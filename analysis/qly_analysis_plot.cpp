// Frequency and time plots: the tuning applied to the measured responses by
// simulation, windowing, band averaging and smoothing, the equaliser chain of
// one channel, raw response segments.
#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "qly_analysis.h"
#include "qly_analysis_internal.h"
#include "qly_eq.h"
#include "qly_pool.h"

using qly::bit_set;
using qly::nearest;

namespace {

// r0 is clamped at zero, so a window that begins less than kSettle samples into the response gets
// fewer settling samples. For example, a shift of -500 gives r0 = max(500 - 2000, 0) = 0, so the
// filters run for only 500 samples before the window starts.
constexpr int kSettle = 2000; // samples the filters run before the window

// b0 = 1 with every other coefficient zero passes each sample through unchanged. qly_xover_filter
// uses it to fill the sections of a bypassed crossover.
kv_biquad unity_biquad() { return kv_biquad{1, 0, 0, 0, 0}; }

kv_biquad poly_biquad(const kv_iir_poly& poly)
{
    // The array starts as the pass-through coefficients before the conversion fills it from the
    // polynomial.
    float co[5] = {1, 0, 0, 0, 0};
    kv_iir_poly_to_biquad(co, &poly);
    return kv_biquad{co[0], co[1], co[2], co[3], co[4]};
}

/* Second-order Butterworth low (1) or high (2) pass, or a 0 dB band pass with
   Q = 1 / bw for any other positive kind, at f Hz (limited to fs/2). */
kv_biquad display_filter(float kind, float f, float bw, float fs)
{
    // The frequency is clamped to fs/2, which keeps the tangent's argument at or below pi/2.
    const double fl = std::min(static_cast<double>(f), fs / 2.0);
    if (kind == 1.0f || kind == 2.0f) {
        // This is the bilinear transform with prewarp: K = tan(pi f / fs), and D normalises the
        // denominator so that a0 = 1. For example, f = fs/4 gives K = 1 and D = 2 + sqrt 2 =
        // 3.414, so a1 = 0 and a2 = 0.586/3.414 = 0.172.
        const double K = std::tan(3.14159265358979323846 * fl / fs);
        const double r2 = std::sqrt(2.0);
        const double D = 1 + r2 * K + K * K;
        const double a1 = 2 * (K * K - 1) / D, a2 = (1 - r2 * K + K * K) / D;
        if (kind == 1.0f) {
            // The low-pass numerator is K squared over D times (1, 2, 1), which gives unity gain
            // at DC. With K = 1, b0 = 0.293, and 4 times 0.293 divided by (1 + 0 + 0.172) comes to
            // 1.0.
            const double b0 = K * K / D;
            return kv_biquad{static_cast<float>(b0), static_cast<float>(2 * b0), static_cast<float>(b0),
                             static_cast<float>(a1), static_cast<float>(a2)};
        }
        // The high-pass numerator is (1, -2, 1) over D, which gives unity gain at Nyquist. With K
        // = 1, 4/3.414 divided by (1 - 0 + 0.172) comes to 1.0.
        return kv_biquad{static_cast<float>(1 / D), static_cast<float>(-2 / D), static_cast<float>(1 / D),
                         static_cast<float>(a1), static_cast<float>(a2)};
    }
    // Every kind other than exactly 1 or 2 lands here, including fractional values. The bandwidth
    // argument becomes Q through 1/bw.
    kv_biquad bq;
    kv_iir_bandpass(&bq, static_cast<float>(fl), 0.0f, 1.0f / bw, fs);
    return bq;
}

/* The bins [lo, hi) a band at f Hz read at m times f averages; none (NaN) for
   a harmonic band passing the spectrum's end. */
struct BandRange {
    // Bins run from lo up to but not including hi. They are meaningful only when none is false.
    int lo = 0, hi = 0;
    // A default-constructed range has none set, so band_sum turns it into NaN.
    bool none = true;
};

// e is the bin index of m times f, because ir_bins bins span 0 to fs/2. The edges are e times 2 to
// the power of plus or minus 0.5/fraction, truncated. For example, ir_bins 8192, fs 48000, f 1000,
// m 1 and fraction 3 give e = 341.33, lo = 304 and hi = 383.
BandRange band_range(int ir_bins, float fs, float f, float fraction, int m, bool harmonic)
{
    BandRange r;
    const float e = 2.0f * ir_bins / fs * f * static_cast<float>(m);
    const int lo = std::max(0, static_cast<int>(e * std::pow(2.0f, -0.5f / fraction)));
    // hi is at least lo + 1, so a band too narrow to span a bin still averages one bin. For
    // example, e = 0.5 gives lo 0 and hi 1.
    int hi = std::max(lo + 1, static_cast<int>(e * std::pow(2.0f, 0.5f / fraction)));
    // A harmonic band that runs past the spectrum gives no value at all. A plain band is instead
    // cut at the last bin.
    if (hi > ir_bins) {
        if (harmonic) return r;
        hi = ir_bins;
    }
    // The range is empty only when lo itself has reached ir_bins after the cut.
    if (lo >= hi) return r;
    r.lo = lo;
    r.hi = hi;
    r.none = false;
    return r;
}

float band_sum(const float* P, const BandRange& r)
{
    // The mean of the bins is taken in double precision, then rounded once to float.
    if (r.none) return std::numeric_limits<float>::quiet_NaN();
    double sum = 0;
    for (int k = r.lo; k < r.hi; k++) sum += P[k];
    return static_cast<float>(sum / (r.hi - r.lo));
}

/* Band value of the power spectrum P (ir_bins values) for a band at f Hz read at
   m times f; NaN for a harmonic band passing the spectrum's end. */
float band_value(const float* P, int ir_bins, float fs, float f, float fraction, int m, bool harmonic)
{
    return band_sum(P, band_range(ir_bins, fs, f, fraction, m, harmonic));
}

/* The band ranges of the context's band table. */
std::vector<BandRange> band_ranges(const qly_context* ctx, int m, bool harmonic)
{
    // Only the first band table is read. A negative count yields no ranges.
    std::vector<BandRange> r(static_cast<size_t>(std::max(0, ctx->bands[0].count)));
    for (size_t b = 0; b < r.size(); b++)
        r[b] = band_range(ctx->ir_bins, ctx->fs, ctx->bands[0].freq[b], ctx->bands[0].fraction, m, harmonic);
    return r;
}

/* Band powers (count values) of the first len samples of sum, zero-padded to
   the context's ir transform, into out, with the thread's scratch; false when
   out of memory. */
bool band_powers(const qly_context* ctx, const float* sum, int len, const std::vector<BandRange>& ranges, float* out);

/* Everything one plot call shares between its loudspeakers and microphones. */
struct PlotJob {
    // The context and buffers are read only by the plotting code, apart from the bass buffers the
    // bass paths write.
    const qly_context* ctx;
    const qly_buffers* buf;
    int flags;
    uint64_t sub_mask;
    // When a chain's loudspeaker equals bass_spk, filter_bass_group reads that microphone's sub
    // bass signal instead of the main one. -1 matches no loudspeaker.
    int bass_spk;
    // start is the response sample where the window begins, set to onset_pos plus start_ms in
    // samples. build_chain turns it into the chain's shift.
    int start;
    // win is the window length in samples, capped at ir_len. Samples at or past it are never
    // written into a plot's sums.
    int win;
    bool time_mode;
    // display is set only in time mode with a positive filter kind. display_bq is meaningful only
    // then.
    bool display;
    kv_biquad display_bq;
};

/* One filter step of a chain, run on kLanes microphones at once. The arithmetic
   per lane is that of kv_biquad_process and kv_iir_filter1f, so a lane gives the
   same samples as the single-channel runners. */
constexpr int kLanes = 8;

struct Stage {
    // BIQUAD and FIRST run a difference equation, while SCALE multiplies by b0. The kind chooses
    // the branch in run_group_body.
    enum Kind { BIQUAD, FIRST, SCALE } kind;
    float b0, b1, b2, a1, a2;  // FIRST uses b0, b1, a1; SCALE uses b0
};

// Stages keep the biquad's coefficients in its field order, with a1 and a2 taken as the feedback
// terms.
void add_biquad(std::vector<Stage>& st, const kv_biquad& b)
{
    st.push_back(Stage{Stage::BIQUAD, b.b0, b.b1, b.b2, b.a1, b.a2});
}

void add_cascade(std::vector<Stage>& st, const kv_iir_filter& f)
{
    // An odd order contributes one first-order section, taken from first[0], first[1] and first[2]
    // as b0, b1 and a1. The remaining order/2 biquads follow, capped at four. For example, order 5
    // gives one FIRST stage and two biquads.
    if (f.order % 2 == 1) st.push_back(Stage{Stage::FIRST, f.first[0], f.first[1], 0, f.first[2], 0});
    for (unsigned i = 0; i < f.order / 2 && i < 4; i++) add_biquad(st, f.biquad[i]);
}

/* Eight lanes as one value; element-wise IEEE arithmetic, so each lane computes
   exactly what the scalar runners compute (no fused multiply-add is formed). */
typedef float lanes8 __attribute__((vector_size(32)));
// run_group_body loads and stores one lanes8 per interleaved sample, so the lane count must match
// the vector width.
static_assert(kLanes == 8, "one lanes8 per sample");

/* Runs G consecutive stages, each from a zeroed state, over n samples of
   kLanes interleaved channels (data[t * kLanes + lane]), in place. Signal k is
   the input of stage k (signal G the output); only the last two samples of
   each signal are kept, so the whole state of a group stays in registers and
   the G recursions overlap. A stage's output is its next stage's input, so
   each lane computes exactly what the single-channel runners compute. */
template <int G>
__attribute__((always_inline)) inline void run_group_body(const Stage* stages, float* data, int n)
{
    // Signal k is both the input of stage k and the output of stage k-1. G stages therefore need G
    // + 1 histories, and stage k's feedback terms are h1[k + 1] and h2[k + 1].
    lanes8 h1[G + 1], h2[G + 1];  // signal k one and two samples back
    const lanes8 zero = {0, 0, 0, 0, 0, 0, 0, 0};
    // Every call starts all stages at rest. This lets run_stages split a chain into passes without
    // carrying state between them.
    for (int k = 0; k <= G; k++) h1[k] = h2[k] = zero;
    Stage st[G];
    for (int k = 0; k < G; k++) st[k] = stages[k];
    for (int t = 0; t < n; t++) {
        float* p = data + static_cast<size_t>(t) * kLanes;
        lanes8 v;
        // memcpy loads the eight lanes without any alignment requirement on data.
        std::memcpy(&v, p, sizeof v);
#pragma GCC unroll 8
        for (int k = 0; k < G; k++) {
            const Stage& g = st[k];
            lanes8 y;
            switch (g.kind) {
            case Stage::BIQUAD:
                // This is direct form I: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2. Writing the
                // products in this order keeps each lane's rounding the same as the scalar
                // runners.
                y = g.b0 * v + g.b1 * h1[k] + g.b2 * h2[k] - g.a1 * h1[k + 1] - g.a2 * h2[k + 1];
                break;
            case Stage::FIRST:
                y = g.b0 * v + g.b1 * h1[k] - g.a1 * h1[k + 1];
                break;
            default:
                y = v * g.b0;
                break;
            }
            // Stage k's input history moves back one sample, and its output becomes the next
            // stage's input.
            h2[k] = h1[k];
            h1[k] = v;
            v = y;
        }
        // The last stage's output has no following stage to record it, so its history is shifted
        // here for the next sample's feedback.
        h2[G] = h1[G];
        h1[G] = v;
        std::memcpy(p, &v, sizeof v);
    }
}

// Four stages per pass keeps 2 times (4 + 1) history vectors in registers.
constexpr int kGroup = 4;  // stages per pass over the data

// The same body is compiled with AVX so that a 32-byte vector is one register. AVX alone enables
// no fused multiply-add, so the results do not change.
template <int G>
__attribute__((target("avx"))) void run_group_avx(const Stage* stages, float* data, int n)
{
    run_group_body<G>(stages, data, n);
}

// This copy runs on processors without AVX, where the compiler splits each vector operation.
template <int G>
void run_group_base(const Stage* stages, float* data, int n)
{
    run_group_body<G>(stages, data, n);
}

template <int G>
void run_group(bool avx, const Stage* stages, float* data, int n)
{
    // The choice is made once per group call, not per sample.
    if (avx) run_group_avx<G>(stages, data, n);
    else run_group_base<G>(stages, data, n);
}

/* Whether count stages have the same kinds and coefficients, to the bit. */
bool same_stages(const Stage* a, const Stage* b, size_t count)
{
    // The comparison is bitwise, so 0.0 and -0.0 count as different, and identical NaN bit
    // patterns count as equal.
    for (size_t k = 0; k < count; k++) {
        const float fa[5] = {a[k].b0, a[k].b1, a[k].b2, a[k].a1, a[k].a2};
        const float fb[5] = {b[k].b0, b[k].b1, b[k].b2, b[k].a1, b[k].a2};
        if (a[k].kind != b[k].kind || std::memcmp(fa, fb, sizeof fa) != 0) return false;
    }
    return true;
}

/* Runs count stages, each from a zeroed state, over n samples of kLanes
   interleaved channels, in place, kGroup stages per pass. Each stage's output
   does not depend on how the stages are grouped into passes. */
void run_stages(const Stage* stages, size_t count, float* data, int n)
{
    // An empty chain or a nonpositive length leaves the data untouched.
    if (count == 0 || n <= 0) return;
    // CPU support is checked once, on the first call. The function-local static makes that first
    // initialisation thread-safe.
    static const bool avx = __builtin_cpu_supports("avx");
    size_t k = 0;
    // For example, ten stages run as two passes of four, then a pass of two through the switch
    // below.
    for (; k + kGroup <= count; k += kGroup) run_group<kGroup>(avx, stages + k, data, n);
    static_assert(kGroup == 4, "the rest is at most three stages");
    switch (count - k) {
    case 3: run_group<3>(avx, stages + k, data, n); break;
    case 2: run_group<2>(avx, stages + k, data, n); break;
    case 1: run_group<1>(avx, stages + k, data, n); break;
    default: break;
    }
}

void run_stages(const std::vector<Stage>& stages, float* data, int n) { run_stages(stages.data(), stages.size(), data, n); }

/* The filters and gains of loudspeaker s for this plot, designed once per call. */
struct SpeakerChain {
    // s is the loudspeaker index that selects the responses, the EQ cells and the crossover.
    int s = 0;
    // shift is the signed sample offset of the window relative to the response, where positive
    // values delay the signal.
    int shift = 0;          // F
    float gain = 1.0f;      // J
    std::vector<Stage> stages;       // cells, eq_gain, pass cells, crossover, subsonic, display
    bool bass = false;               // crossover present: the bass may be added
    std::vector<Stage> bass_stages;  // low-pass side of the crossover
};

// The chain is built as cells, then crossover, subsonic and display, in this order. It returns
// QLY_ERR_ARG when a crossover cannot be designed, and QLY_OK otherwise.
int build_chain(const PlotJob& job, int s, SpeakerChain& ch)
{
    const qly_context* ctx = job.ctx;
    const int flags = job.flags;
    ch.s = s;
    // The window begins at sample start, so the response moves left by start. A start of zero or
    // below leaves the shift at 0. For example, start 480 with a 2 ms delay at 48 kHz gives -480 +
    // 96 = -384.
    ch.shift = job.start >= 1 ? -job.start : 0;
    // Attenuation always applies, while the trim gain, delay and polarity apply only with
    // QLY_PLOT_TRIM. For example, atten_db 6 gives a gain of 0.501.
    ch.gain = std::pow(10.0f, -ctx->atten_db[s] / 20.0f);
    if (flags & QLY_PLOT_TRIM) {
        ch.shift += nearest(ctx->delay_ms[s] / 1000.0 * ctx->fs);
        ch.gain *= std::pow(10.0f, ctx->gain_trim[s] / 20.0f);
        if (ctx->polarity[s] == 1) ch.gain = -ch.gain;
    }
    // Out-of-range indices and cell types outside 1 to 36 add no stage.
    auto add_cell = [&](int k) {
        if (k < 0 || k >= ctx->num_eq) return;
        const qly_eq_cell& c = ctx->eq[s][k];
        if (c.type <= 0 || c.type > 36) return;
        kv_biquad bq;
        qly_eq_design(&bq, &c, ctx->fs, c.type);
        add_biquad(ch.stages, bq);
    };
    if (flags & QLY_PLOT_TONE) {
        // The tone cells are the last two entries of the EQ table. For example, with num_eq 10
        // they are cells 8 and 9, and EQ mode takes cells 0 to 7.
        add_cell(ctx->num_eq - 2);
        add_cell(ctx->num_eq - 1);
    }
    if (flags & QLY_PLOT_EQ) {
        for (int k = 0; k <= ctx->num_eq - 3; k++) add_cell(k);
        // The EQ master gain runs as a SCALE stage after the cells, so it multiplies the filtered
        // signal.
        ch.stages.push_back(Stage{Stage::SCALE, ctx->eq_gain, 0, 0, 0, 0});
    } else if (flags & QLY_PLOT_PASS_ONLY) {
        for (int k = 0; k < ctx->num_eq; k++)
            if (qly_eq_is_pass(ctx->eq[s][k].type)) add_cell(k);
    }
    const qly_xover& x = ctx->xover[s];
    const bool in_sub = bit_set(job.sub_mask, s);
    // Loudspeakers in sub_mask take the low-pass side (argument 0). All others take the high-pass
    // side.
    if ((flags & (QLY_PLOT_XOVER | QLY_PLOT_BASS)) && x.type != 0) {
        kv_iir_filter f;
        if (qly_xover_filter(&f, &x, in_sub ? 0 : 1, ctx->fs) != QLY_OK) return QLY_ERR_ARG;
        add_cascade(ch.stages, f);
    }
    // The subsonic high pass is left out only when the bass is added through a crossover on a
    // loudspeaker outside sub_mask. Settings below 20 Hz never add it.
    if ((!(flags & QLY_PLOT_BASS) || x.type == 0 || in_sub) && ctx->subsonic_hz >= 20.0f) {
        kv_iir_poly poly;
        kv_iir_butterworth_hp(&poly, 2, ctx->subsonic_hz, ctx->fs);
        add_biquad(ch.stages, poly_biquad(poly));
    }
    // The display filter comes last, so it shapes the full tuned signal in time plots.
    if (job.display) add_biquad(ch.stages, job.display_bq);
    // The bass signal is filtered by the crossover's low-pass side before store_window adds it. It
    // does not pass through the chain's gain.
    if ((flags & QLY_PLOT_BASS) && x.type != 0) {
        kv_iir_filter f;
        if (qly_xover_filter(&f, &x, 0, ctx->fs) != QLY_OK) return QLY_ERR_ARG;
        ch.bass = true;
        add_cascade(ch.bass_stages, f);
    }
    return QLY_OK;
}

/* Work buffers of one thread, kept between calls: the plots run on every step
   of an equaliser drag, and fresh pages for each call cost more than the work. */
struct Scratch {
    // The buffers are thread_local, so each pool thread has its own. Pointers into them stay good
    // only until the same thread resizes them again.
    std::vector<float> lanes, bass_lanes, contrib, padded, P, pair_lanes;
    // The sums live in the calling thread's scratch. Callers read them right after plot_sums or
    // cached_sums and before any other plotting on that thread.
    std::vector<float> sums;  // of the calling thread
    std::vector<kv_complex> X;
};

Scratch& scratch()
{
    static thread_local Scratch s;
    return s;
}

// An nir-point real transform gives nir/2 complex values. P is ir_bins long, and the write at
// index nir/2 requires ir_bins to exceed nir/2. len must not exceed nir.
bool band_powers(const qly_context* ctx, const float* sum, int len, const std::vector<BandRange>& ranges, float* out)
{
    Scratch& sc = scratch();
    const int nir = ctx->fft_ir.size;
    try {
        sc.padded.resize(static_cast<size_t>(nir));
        sc.X.resize(static_cast<size_t>(nir / 2));
        sc.P.resize(static_cast<size_t>(ctx->ir_bins));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<float>& padded = sc.padded;
    std::vector<kv_complex>& X = sc.X;
    std::vector<float>& P = sc.P;
    std::copy(sum, sum + len, padded.begin());
    std::fill(padded.begin() + len, padded.end(), 0.0f);
    kv_fft_forward(padded.data(), X.data(), nir, ctx->fft_ir.cos_table, ctx->fft_ir.bitrev);
    // X[0] carries the DC term in re, and its im part is read as the Nyquist term. The 1e-20 floor
    // keeps every bin power positive.
    P[0] = std::max(X[0].re * X[0].re, 1e-20f);
    P[static_cast<size_t>(nir / 2)] = std::max(X[0].im * X[0].im, 1e-20f);
    for (int k = 1; k < nir / 2; k++) P[k] = std::max(X[k].re * X[k].re + X[k].im * X[k].im, 1e-20f);
    for (size_t b = 0; b < ranges.size(); b++) out[b] = band_sum(P.data(), ranges[b]);
    return true;
}

/* Most memory the per-loudspeaker parts of one batch of chains may take. */
constexpr size_t kContribFloats = size_t{4} << 20;

/* Where chain ch's window reads its filtered region: w[i] for from <= i < to
   is the region's sample i + offset; the region starts at sample r0 of the
   response and is rlen samples long (kSettle samples ahead of the window). */
struct WindowPlace {
    // r0 and rlen give the filtered region, [from, to) gives the window samples that have signal,
    // and offset maps a window index to a region index.
    long long r0, from, to, offset;
    int rlen;
};

// Take n 65536, ir_len 8192 and shift -480 as an example. Then r0 = max(480 - 2000, 0) = 0, rlen =
// 10192, from = 0, to = 8192 and offset = 480, so w[i] reads region sample i + 480. A shift of
// -5000 gives r0 3000 and offset 2000.
WindowPlace window_place(const PlotJob& job, const SpeakerChain& ch)
{
    const int n = job.ctx->fft_resp.size;
    const int ir_len = job.ctx->ir_len;
    const int F = ch.shift;
    WindowPlace w;
    w.r0 = std::min<long long>(std::max<long long>(-static_cast<long long>(F) - kSettle, 0), n);
    w.rlen = static_cast<int>(std::min<long long>(ir_len + kSettle, n - w.r0));
    // Window: sample i of w is W[-F + i] (F < 0) or W[i - F] (F >= 0), W[k] = R[k - r0].
    if (F < 0) {
        w.from = 0;
        w.to = std::min<long long>(ir_len, static_cast<long long>(n) + F);
    } else {
        // A positive shift delays the response, so the first shift samples of the window hold no
        // signal. For example, shift 96 gives from 96 and offset -96.
        w.from = std::min(F, ir_len);
        w.to = std::min<long long>(ir_len, w.from + n);
    }
    w.offset = -static_cast<long long>(F) - w.r0;
    // Samples at or past the window's end are treated as no signal. store_window also stops at
    // win.
    w.to = std::min<long long>(w.to, job.win);
    return w;
}

/* Filters the responses of chain ch at microphone group g (mics[g * kLanes ...])
   into the thread's scratch lanes; false when out of memory. */
bool fill_group(const PlotJob& job, const SpeakerChain& ch, const std::vector<int>& mics, int g, const WindowPlace& w)
{
    Scratch& sc = scratch();
    try {
        // The region never exceeds ir_len + kSettle samples, which is the largest rlen
        // window_place produces.
        sc.lanes.resize((static_cast<size_t>(job.ctx->ir_len) + kSettle) * kLanes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t b0 = static_cast<size_t>(g) * kLanes;
    const int cnt = static_cast<int>(std::min<size_t>(kLanes, mics.size() - b0));
    // Lanes past the last microphone of a partial group stay null and are filled with silence. For
    // example, 20 microphones make three groups, and the last has four real lanes.
    const float* src[kLanes] = {};
    for (int l = 0; l < cnt; l++) src[l] = job.buf->resp[mics[b0 + l]][ch.s];
    float* lanes = sc.lanes.data();
    for (int t = 0; t < w.rlen; t++)
        for (int l = 0; l < kLanes; l++) lanes[static_cast<size_t>(t) * kLanes + l] = src[l] ? src[l][w.r0 + t] : 0.0f;
    return true;
}

bool filter_group(const PlotJob& job, const SpeakerChain& ch, const std::vector<int>& mics, int g,
                  const WindowPlace& w)
{
    if (!fill_group(job, ch, mics, g, w)) return false;
    run_stages(ch.stages, scratch().lanes.data(), w.rlen);
    return true;
}

/* Filters the bass signal of microphone group g through chain ch's low-pass side
   into the thread's scratch bass lanes; false when out of memory. */
bool filter_bass_group(const PlotJob& job, const SpeakerChain& ch, const std::vector<int>& mics, int g)
{
    Scratch& sc = scratch();
    const int ir_len = job.ctx->ir_len;
    try {
        sc.bass_lanes.resize(static_cast<size_t>(ir_len) * kLanes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t b0 = static_cast<size_t>(g) * kLanes;
    const int cnt = static_cast<int>(std::min<size_t>(kLanes, mics.size() - b0));
    const float* src[kLanes] = {};
    for (int l = 0; l < cnt; l++) {
        const int mic = mics[b0 + l];
        // bass_spk selects the sub bass signal for its own loudspeaker. Any other loudspeaker adds
        // the main bass signal.
        src[l] = ch.s == job.bass_spk ? job.buf->bass_sub[mic] : job.buf->bass_main[mic];
    }
    float* bass_lanes = sc.bass_lanes.data();
    // The bass buffers hold ir_len samples already aligned with the window, so they are read from
    // sample 0 without any shift.
    for (int t = 0; t < ir_len; t++)
        for (int l = 0; l < kLanes; l++) bass_lanes[static_cast<size_t>(t) * kLanes + l] = src[l] ? src[l][t] : 0.0f;
    run_stages(ch.bass_stages, bass_lanes, ir_len);
    return true;
}

void store_window(const PlotJob& job, const SpeakerChain& ch, const WindowPlace& wp, const float* lanes, bool add_bass,
                  const float* bass_lanes, const std::vector<int>& mics, int g, float* dest, bool accumulate);

/* The windowed signal of chain ch at microphone group g, with the bass when
   add_bass, added to (accumulate) or stored in dest[mic index * ir_len ...]
   for the window's samples; false when out of memory. */
bool window_group(const PlotJob& job, const SpeakerChain& ch, bool add_bass, const std::vector<int>& mics, int g,
                  float* dest, bool accumulate)
{
    // The region is filtered first, then the bass separately, and store_window combines the two.
    const WindowPlace wp = window_place(job, ch);
    if (!filter_group(job, ch, mics, g, wp)) return false;
    if (add_bass && !filter_bass_group(job, ch, mics, g)) return false;
    const Scratch& sc = scratch();
    store_window(job, ch, wp, sc.lanes.data(), add_bass, sc.bass_lanes.data(), mics, g, dest, accumulate);
    return true;
}

/* The window of filtered lanes (times the chain's gain, plus the bass when
   add_bass) added to or stored in dest[mic index * ir_len ...]. */
void store_window(const PlotJob& job, const SpeakerChain& ch, const WindowPlace& wp, const float* lanes, bool add_bass,
                  const float* bass_lanes, const std::vector<int>& mics, int g, float* dest, bool accumulate)
{
    const int ir_len = job.ctx->ir_len;
    const size_t b0 = static_cast<size_t>(g) * kLanes;
    const int cnt = static_cast<int>(std::min<size_t>(kLanes, mics.size() - b0));
    // Samples from top onward are left as they were in dest. Callers have zeroed them beforehand
    // or never read them.
    const int top = std::min(ir_len, job.win);
    for (int l = 0; l < cnt; l++) {
        float* sum = dest + (b0 + l) * static_cast<size_t>(ir_len);
        for (int i = 0; i < top; i++) {
            float w = 0.0f;
            // The chain gain scales only the loudspeaker's own signal, and the bass is added
            // unscaled. Outside [from, to) only the bass remains.
            if (i >= wp.from && i < wp.to) w = ch.gain * lanes[static_cast<size_t>(i + wp.offset) * kLanes + l];
            if (add_bass) w += bass_lanes[static_cast<size_t>(i) * kLanes + l];
            if (accumulate) sum[i] += w;
            else sum[i] = w;
        }
    }
}

/* The windowed signals of a loudspeaker's bass-signal chain and plot chain at
   microphone group g, stored in bdest and pdest: the stages the two chains
   begin with run once, then each chain's own. The same samples as two
   window_group calls. */
bool window_group_pair(const PlotJob& bjob, const SpeakerChain& bch, float* bdest, const PlotJob& pjob,
                       const SpeakerChain& pch, float* pdest, const std::vector<int>& mics, int g)
{
    // Both chains here read the same loudspeaker's responses. The shared filtering is sound only
    // when they also use the same region.
    const WindowPlace bw = window_place(bjob, bch), pw = window_place(pjob, pch);
    size_t common = 0;
    // common counts the leading stages the two chains have identical to the bit.
    while (common < bch.stages.size() && common < pch.stages.size() &&
           same_stages(bch.stages.data() + common, pch.stages.data() + common, 1))
        common++;
    // With no shared prefix, or with different regions, the chains are filtered separately. This
    // gives the same result through two window_group calls.
    if (common == 0 || bch.s != pch.s || bw.r0 != pw.r0 || bw.rlen != pw.rlen)
        return window_group(bjob, bch, false, mics, g, bdest, false) &&
               window_group(pjob, pch, false, mics, g, pdest, false);
    // The first bch.stages common stages are run once, over the bass-signal chain's region.
    if (!fill_group(bjob, bch, mics, g, bw)) return false;
    Scratch& sc = scratch();
    run_stages(bch.stages.data(), common, sc.lanes.data(), bw.rlen);
    try {
        // The shared result is copied before the bass-signal chain's own stages overwrite lanes.
        // The plot chain then continues from the copy.
        sc.pair_lanes.assign(sc.lanes.begin(), sc.lanes.begin() + static_cast<long>(bw.rlen) * kLanes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    run_stages(bch.stages.data() + common, bch.stages.size() - common, sc.lanes.data(), bw.rlen);
    store_window(bjob, bch, bw, sc.lanes.data(), false, nullptr, mics, g, bdest, false);
    run_stages(pch.stages.data() + common, pch.stages.size() - common, sc.pair_lanes.data(), pw.rlen);
    store_window(pjob, pch, pw, sc.pair_lanes.data(), false, nullptr, mics, g, pdest, false);
    return true;
}

/* The summed, windowed signal (ir_len samples) of every loudspeaker chain at each
   of the microphones, into sums[mi * ir_len ...]. The microphones are processed
   kLanes at a time; each lane's arithmetic is that of a single microphone. The
   groups of microphones and the loudspeakers run on the pool; each microphone's
   sum still adds the loudspeakers in their order, so the result does not depend
   on how the work is spread. */
int plot_sums(const PlotJob& job, const std::vector<SpeakerChain>& chains, const std::vector<int>& mics,
              std::vector<float>& sums)
{
    const int ir_len = job.ctx->ir_len;
    const size_t len = static_cast<size_t>(ir_len);
    try {
        sums.assign(mics.size() * len, 0.0f);
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    // Which chain adds the bass.
    std::vector<char> add_bass(chains.size(), 0);
    bool bass_used = false;
    for (size_t c = 0; c < chains.size(); c++) {
        // With QLY_PLOT_BASS_FIRST only the first chain can add the bass, since bass_used turns
        // true after it whether or not it has a crossover. Without that flag, every chain with a
        // crossover adds the bass.
        add_bass[c] = (job.flags & QLY_PLOT_BASS) && !bass_used && chains[c].bass;
        if ((job.flags & QLY_PLOT_BASS) && !bass_used && (job.flags & QLY_PLOT_BASS_FIRST)) bass_used = true;
    }
    const int groups = static_cast<int>((mics.size() + kLanes - 1) / kLanes);
    std::atomic<bool> failed{false};
    auto run = [&](size_t c, int g, float* dest, bool accumulate) {
        if (!window_group(job, chains[c], add_bass[c] != 0, mics, g, dest, accumulate)) failed = true;
    };

    // With one chain, or at least as many groups as pool threads, each chain runs across the
    // groups in turn. Groups write disjoint microphones, and chain c + 1 starts only after chain c
    // ends, so every sum adds the loudspeakers in order.
    if (chains.size() == 1 || groups >= qly::pool_threads()) {
        // Enough groups to share out: the chains one after another.
        for (size_t c = 0; c < chains.size(); c++)
            qly::parallel_for(groups, [&](int g) { run(c, g, sums.data(), true); });
        return failed ? QLY_ERR_NO_MEMORY : QLY_OK;
    }
    // Few microphones: the chains of a batch side by side, each into its own
    // part, then added in order.
    const size_t per_chain = mics.size() * len;
    // The batch size is how many chains' outputs fit in kContribFloats, at least one. For example,
    // 4 microphones with ir_len 8192 give per_chain 32768, so 128 chains run side by side.
    const size_t batch = std::max<size_t>(1, std::min(chains.size(), kContribFloats / std::max<size_t>(per_chain, 1)));
    std::vector<float>& contrib = scratch().contrib;
    try {
        contrib.resize(batch * per_chain);
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    const int top = std::min(ir_len, job.win);
    for (size_t c0 = 0; c0 < chains.size(); c0 += batch) {
        const size_t nb = std::min(batch, chains.size() - c0);
        qly::parallel_for(static_cast<int>(nb) * groups, [&](int k) {
            const size_t c = static_cast<size_t>(k / groups);
            // Each task stores, not adds, into its chain's own part. No two tasks touch the same
            // floats.
            run(c0 + c, k % groups, contrib.data() + c * per_chain, false);
        });
        if (failed) return QLY_ERR_NO_MEMORY;
        qly::parallel_for(static_cast<int>(mics.size()), [&](int mi) {
            float* sum = sums.data() + static_cast<size_t>(mi) * len;
            for (size_t c = 0; c < nb; c++) {
                const float* w = contrib.data() + c * per_chain + static_cast<size_t>(mi) * len;
                // Each microphone adds the batch's parts in chain order, after the earlier
                // batches. This matches the additions of the first path, so the sums come out the
                // same to the bit.
                for (int i = 0; i < top; i++) sum[i] += w[i];
            }
        });
    }
    return QLY_OK;
}

/* Sets up a plot call; QLY_ERR_ARG for a crossover without a filter. */
int prepare(PlotJob& job, std::vector<SpeakerChain>& chains, qly_context* ctx, qly_buffers* buf, int flags,
            uint64_t spk_mask, uint64_t sub_mask, int bass_spk, float window_ms, float start_ms, int mode,
            float filt_type, float filt_freq, float filt_bw)
{
    job = PlotJob{};
    job.ctx = ctx;
    job.buf = buf;
    job.flags = flags;
    job.sub_mask = sub_mask;
    job.bass_spk = bass_spk;
    // start is onset_pos plus start_ms in samples, clamped to the int range less its lowest value.
    // For example, onset 1000 and -5 ms at 48 kHz give 760.
    job.start = static_cast<int>(std::max<long long>(
        std::min<long long>(static_cast<long long>(ctx->onset_pos) + nearest(start_ms / 1000.0 * ctx->fs), INT32_MAX),
        INT32_MIN + 1));
    // For example, 100 ms at 48 kHz gives 4800 samples, or ir_len if that is smaller.
    job.win = std::min(ctx->ir_len, nearest(window_ms / 1000.0 * ctx->fs));
    job.time_mode = mode == 0;
    job.display = job.time_mode && filt_type > 0;
    // The display filter is designed only for time plots. Frequency plots ignore the filter
    // arguments.
    if (job.display) job.display_bq = display_filter(filt_type, filt_freq, filt_bw, ctx->fs);
    chains.clear();
    // Chains follow the loudspeaker index order, which fixes the order in which every sum adds
    // them. A failing chain stops the loop and leaves the list incomplete.
    for (int j = 0; j < ctx->num_spks; j++) {
        if (!bit_set(spk_mask, j)) continue;
        chains.emplace_back();
        if (build_chain(job, j, chains.back()) != QLY_OK) return QLY_ERR_ARG;
    }
    return QLY_OK;
}

/* The microphones whose bass signals are made: in mic_mask, with responses and
   bass buffers. */
std::vector<int> bass_mics(const qly_context* ctx, const qly_buffers* buf, uint64_t mic_mask)
{
    // The list comes out in ascending order, and overview relies on that for binary_search.
    std::vector<int> mics;
    for (int m = 0; m < ctx->num_mics; m++)
        if (bit_set(mic_mask, m) && buf->bass_main[m] && buf->bass_sub[m] && buf->resp[m][0]) mics.push_back(m);
    return mics;
}

/* The time plot of loudspeakers spks at each microphone, for all of them at
   once, into dest[mic]. */
qly_status bass_time_plots(qly_context* ctx, qly_buffers* buf, int flags, const std::vector<int>& mics, uint64_t spks,
                           float gain, float window_ms, float start_ms, float* const* dest)
{
    // The bass signals are built from the loudspeakers' tuning without crossovers and without
    // adding bass. With QLY_PLOT_BASS cleared, the subsonic high pass applies whenever it is set
    // to 20 Hz or more.
    flags &= ~(QLY_PLOT_XOVER | QLY_PLOT_BASS);
    const int ir_len = ctx->ir_len;
    PlotJob job;
    std::vector<SpeakerChain> chains;
    if (prepare(job, chains, ctx, buf, flags, spks, 0, -1, window_ms, start_ms, 0, 0, 0, 0) != QLY_OK)
        return QLY_ERR_ARG;
    std::vector<float>& sums = scratch().sums;
    if (plot_sums(job, chains, mics, sums) != QLY_OK) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    // The gain is in amplitude dB, and each bass buffer is overwritten over its full ir_len
    // samples.
    const float g = std::pow(10.0f, gain / 20.0f);
    for (size_t mi = 0; mi < mics.size(); mi++)
        for (int i = 0; i < ir_len; i++) dest[mics[mi]][i] = g * sums[mi * static_cast<size_t>(ir_len) + i];
    // The version moves on every successful call, even when the signals came out unchanged.
    buf->bass_version = qly::next_version();
    return QLY_OK;
}

/* The Overview by the separate calls it equals. */
qly_status overview_by_calls(qly_context* ctx, qly_buffers* buf, int flags, uint64_t mic_mask, uint64_t main_mask,
                             uint64_t sub_mask, float window_ms, float start_ms, float* const* curves, float* mean)
{
    // This runs the bass signals at 0 dB first, then one single-loudspeaker frequency plot per
    // main loudspeaker, then the mean over loudspeakers. overview must produce these same numbers.
    qly_status st = qly_update_bass_signals(ctx, buf, flags, mic_mask, main_mask, 0, sub_mask, 0.0f, window_ms, start_ms);
    if (st != QLY_OK) return st;
    std::vector<float*> list;
    for (int j = 0; j < ctx->num_spks; j++) {
        if (!bit_set(main_mask, j)) continue;
        st = qly_plot(ctx, buf, flags, 0, uint64_t{1} << j, mic_mask, ctx->lfe_mask, -1, window_ms, start_ms, 0.0f, 1,
                      curves[j], 0, 0, 0, 0);
        if (st != QLY_OK) return st;
        list.push_back(curves[j]);
    }
    return qly_freq_plot_average(mean, list.data(), static_cast<int>(list.size()), ctx->bands[0].count, 0);
}

bool same_floats(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

bool same_stages(const std::vector<Stage>& a, const std::vector<Stage>& b)
{
    return a.size() == b.size() && same_stages(a.data(), b.data(), a.size());
}

bool same_chain(const SpeakerChain& a, const SpeakerChain& b)
{
    // Every field, the gain included, is compared bitwise, so a chain matches only when it would
    // filter identically.
    return a.s == b.s && a.shift == b.shift && same_floats(&a.gain, &b.gain, 1) && a.bass == b.bass &&
           same_stages(a.stages, b.stages) && same_stages(a.bass_stages, b.bass_stages);
}

}  // namespace

/* Per loudspeaker, the windowed filtered responses at every microphone (without
   the bass) of its bass-signal chain and of its plot chain, and what they were
   made from. */
struct qly_overview {
    struct Speaker {
        // ok is set only after both windowed buffers of the loudspeaker have been filled by a
        // successful call.
        bool ok = false;
        SpeakerChain bass_chain, plot_chain;
        // These are the response pointers, one per microphone, the buffers were made from. A
        // changed pointer forces them to be filtered again.
        std::vector<const float*> resp;
        std::vector<float> bass_w, plot_w;  // [mic index * ir_len + i], i below the window's end
    };
    // valid is false while a call is running or after it failed. The next call then clears every
    // loudspeaker's ok.
    bool valid = false;
    const qly_context* ctx = nullptr;
    const qly_buffers* buf = nullptr;
    int flags = 0, start = 0, win = 0, ir_len = 0, n_resp = 0, n_ir = 0;
    std::vector<int> mics;
    Speaker spk[QLY_MAX_SPKS];
};

namespace {

qly_status overview(qly_overview* cache, qly_context* ctx, qly_buffers* buf, int flags, uint64_t mic_mask,
                    uint64_t main_mask, uint64_t sub_mask, float window_ms, float start_ms,
                    uint64_t responses_changed, float* const* curves, float* mean)
{
    std::vector<int> mics = bass_mics(ctx, buf, mic_mask);
    // A selected microphone that has responses but lacks bass buffers would miss its bass signal
    // here. Such a selection goes to the separate calls.
    for (int i = 0; i < ctx->num_mics; i++)
        if (bit_set(mic_mask, i) && buf->resp[i][0] && !std::binary_search(mics.begin(), mics.end(), i))
            return overview_by_calls(ctx, buf, flags, mic_mask, main_mask, sub_mask, window_ms, start_ms, curves, mean);
    PlotJob bjob, pjob;
    std::vector<SpeakerChain> bch, pch;
    // The bass-signal jobs mirror bass_time_plots, in time mode with no crossover. The plot jobs
    // mirror the per-loudspeaker qly_plot of overview_by_calls, with lfe_mask as the sub mask and
    // bass_spk -1.
    if (prepare(bjob, bch, ctx, buf, flags & ~(QLY_PLOT_XOVER | QLY_PLOT_BASS), main_mask, 0, -1, window_ms, start_ms,
                0, 0, 0, 0) != QLY_OK ||
        prepare(pjob, pch, ctx, buf, flags, main_mask, ctx->lfe_mask, -1, window_ms, start_ms, 1, 0, 0, 0) != QLY_OK)
        return overview_by_calls(ctx, buf, flags, mic_mask, main_mask, sub_mask, window_ms, start_ms, curves, mean);

    // Without a caller's cache, a temporary one is used and freed on return, so every loudspeaker
    // is filtered anew.
    std::unique_ptr<qly_overview> local;
    if (!cache) {
        local.reset(new qly_overview);
        cache = local.get();
    }
    qly_overview& ov = *cache;
    // Any change in the settings shared by all loudspeakers invalidates every cached buffer.
    if (!ov.valid || ov.ctx != ctx || ov.buf != buf || ov.flags != flags || ov.start != pjob.start ||
        ov.win != pjob.win || ov.ir_len != ctx->ir_len || ov.n_resp != ctx->fft_resp.size ||
        ov.n_ir != ctx->fft_ir.size || ov.mics != mics) {
        for (qly_overview::Speaker& sp : ov.spk) sp.ok = false;
        ov.ctx = ctx;
        ov.buf = buf;
        ov.flags = flags;
        ov.start = pjob.start;
        ov.win = pjob.win;
        ov.ir_len = ctx->ir_len;
        ov.n_resp = ctx->fft_resp.size;
        ov.n_ir = ctx->fft_ir.size;
        ov.mics = mics;
    }
    ov.valid = false;  // until this call completes
    const int ir_len = ctx->ir_len;
    const size_t len = static_cast<size_t>(ir_len);
    const size_t per = mics.size() * len;
    const int groups = static_cast<int>((mics.size() + kLanes - 1) / kLanes);
    const int top = std::min(ir_len, pjob.win);

    // Filter again the loudspeakers whose tuning or responses changed.
    std::vector<size_t> redo;
    for (size_t c = 0; c < pch.size(); c++) {
        qly_overview::Speaker& sp = ov.spk[pch[c].s];
        std::vector<const float*> resp;
        for (int m : mics) resp.push_back(buf->resp[m][pch[c].s]);
        // A loudspeaker is reused only if it is marked ok, its responses were not flagged as
        // changed, both chains match bitwise and its response pointers are the same.
        if (sp.ok && !bit_set(responses_changed, pch[c].s) && same_chain(sp.bass_chain, bch[c]) &&
            same_chain(sp.plot_chain, pch[c]) && sp.resp == resp)
            continue;
        sp.ok = false;
        sp.resp = resp;
        sp.bass_w.resize(per);
        sp.plot_w.resize(per);
        redo.push_back(c);
    }
    std::atomic<bool> failed{false};
    // Each task takes one loudspeaker and one microphone group, and writes only that group's
    // slices of that loudspeaker's buffers.
    qly::parallel_for(static_cast<int>(redo.size()) * groups, [&](int k) {
        const size_t c = redo[static_cast<size_t>(k / groups)];
        qly_overview::Speaker& sp = ov.spk[pch[c].s];
        if (!window_group_pair(bjob, bch[c], sp.bass_w.data(), pjob, pch[c], sp.plot_w.data(), mics, k % groups))
            failed = true;
    });
    if (failed) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    // The chains are recorded only after every task has succeeded, so a failure leaves those
    // loudspeakers not ok.
    for (size_t c : redo) {
        qly_overview::Speaker& sp = ov.spk[pch[c].s];
        sp.bass_chain = bch[c];
        sp.plot_chain = pch[c];
        sp.ok = true;
    }

    // The bass signals: the loudspeakers added in their order, as the time plots add them.
    if (main_mask != 0) {
        // The gain is 0 dB, and multiplying by it repeats the scaling bass_time_plots applies,
        // keeping the values bit-identical.
        const float g = std::pow(10.0f, 0.0f / 20.0f);
        qly::parallel_for(static_cast<int>(mics.size()), [&](int mi) {
            float* d = buf->bass_main[mics[static_cast<size_t>(mi)]];
            std::fill(d, d + ir_len, 0.0f);
            for (const SpeakerChain& ch : bch) {
                const float* w = ov.spk[ch.s].bass_w.data() + static_cast<size_t>(mi) * len;
                // Only samples below the window's end are added. The rest stay zero, as in
                // plot_sums.
                for (int i = 0; i < top; i++) d[i] += w[i];
            }
            for (int i = 0; i < ir_len; i++) d[i] = g * d[i];
        });
    }
    buf->bass_version = qly::next_version();
    if (sub_mask != 0) {
        // The sub signals take 15 log10 of the sub count off the gain. For example, four subs give
        // -9.03 dB.
        const float sub_gain = 0.0f - 15.0f * std::log10(static_cast<float>(std::bitset<64>(sub_mask).count()));
        const qly_status st =
            bass_time_plots(ctx, buf, flags, mics, sub_mask, sub_gain, window_ms, start_ms, buf->bass_sub);
        if (st != QLY_OK) return st;
    }

    // Every loudspeaker's curve at every microphone, then their means.
    const int count = ctx->bands[0].count;
    const std::vector<BandRange> ranges = band_ranges(ctx, 1, false);
    std::vector<float> mic_curves(pch.size() * mics.size() * static_cast<size_t>(std::max(count, 0)));
    qly::parallel_for(static_cast<int>(pch.size()) * groups, [&](int k) {
        const size_t c = static_cast<size_t>(k / groups);
        const int g = k % groups;
        const SpeakerChain& ch = pch[c];
        const qly_overview::Speaker& sp = ov.spk[ch.s];
        // Each curve is a single-loudspeaker plot, so its only chain adds the bass whenever it has
        // a crossover. With bass_spk at -1, it always adds the main bass signal.
        const bool add_bass = (flags & QLY_PLOT_BASS) && ch.bass;
        if (add_bass && !filter_bass_group(pjob, ch, mics, g)) {
            failed = true;
            return;
        }
        Scratch& sc = scratch();
        try {
            sc.contrib.resize(len);
        } catch (const std::bad_alloc&) {
            failed = true;
            return;
        }
        float* sum = sc.contrib.data();
        const size_t b0 = static_cast<size_t>(g) * kLanes;
        const int cnt = static_cast<int>(std::min<size_t>(kLanes, mics.size() - b0));
        for (int l = 0; l < cnt; l++) {
            const size_t mi = b0 + static_cast<size_t>(l);
            const float* w = sp.plot_w.data() + mi * len;
            for (int i = 0; i < top; i++) {
                float v = w[i];
                if (add_bass) v += sc.bass_lanes[static_cast<size_t>(i) * kLanes + static_cast<size_t>(l)];
                // Starting from 0.0f and adding v repeats the zeroed sum plus one addition of
                // plot_sums. This turns -0.0 into +0.0 exactly as that path does.
                float t = 0.0f;
                t += v;
                sum[i] = t;
            }
            // The tail past the window is zeroed, as sums.assign does, before the transform.
            std::fill(sum + top, sum + ir_len, 0.0f);
            // Each microphone's band powers go to its own slot, in the layout
            // [loudspeaker][microphone][band].
            if (!band_powers(ctx, sum, ir_len, ranges, mic_curves.data() + (c * mics.size() + mi) * count)) {
                failed = true;
                return;
            }
        }
    });
    if (failed) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    std::vector<float*> list, ptrs(mics.size());
    for (size_t c = 0; c < pch.size(); c++) {
        float* out = curves[pch[c].s];
        for (size_t mi = 0; mi < mics.size(); mi++) ptrs[mi] = mic_curves.data() + (c * mics.size() + mi) * count;
        // Each loudspeaker's curve is the plain mean over microphones (type 0).
        qly_freq_plot_average(out, ptrs.data(), static_cast<int>(ptrs.size()), count, 0);
        // 0 dB in power terms gives a factor of 1, which repeats the gain step plot_impl applies
        // to a frequency plot.
        const float g = std::pow(10.0f, 0.0f / 10.0f);
        for (int b = 0; b < count; b++) out[b] *= g;
        list.push_back(out);
    }
    // The cache becomes valid only after every buffer and curve has been written.
    ov.valid = true;
    return qly_freq_plot_average(mean, list.data(), static_cast<int>(list.size()), count, 0);
}

}  // namespace

/* Filtered, windowed responses of single loudspeaker chains and the band curves
   made from them, kept between plot calls. */
struct qly_plot_cache {
    /* One chain's windowed signal at each microphone of a call (without the
       bass), and everything it was made from. */
    struct Entry {
        // id is unique for the cache's lifetime. used holds the tick of the last call that used
        // the entry, and trimming goes by it.
        uint64_t id = 0, used = 0;
        const qly_context* ctx = nullptr;
        const qly_buffers* buf = nullptr;
        // The entry matches only the responses version it was made from.
        uint64_t resp_version = 0;
        int ir_len = 0, n_resp = 0, start = 0, win = 0;
        std::vector<int> mics;
        std::vector<const float*> resp;
        SpeakerChain chain;
        std::vector<float> w;  // [mic index * ir_len + i], i below the window's end
    };
    /* The band curves at each microphone of one frequency-plot call. */
    struct Curves {
        // used is the tick of the last call that made or reused this curve set.
        uint64_t used = 0;
        // This holds the ids of the entries the sums were built from, in chain order. Since ids
        // are never reused, equal ids mean the same windowed signals.
        std::vector<uint64_t> entries;
        std::vector<char> add_bass;
        // The bass version is compared only when some chain adds the bass.
        uint64_t bass_version = 0;
        int bass_spk = -1, mode = 0, count = 0, ir_bins = 0;
        float fs = 0;
        std::vector<BandRange> ranges;
        std::vector<float> values;  // [mic index * count + band]
    };
    // Every operation on the cache runs under this mutex, including filling and trimming.
    std::mutex mutex;
    uint64_t tick = 0, next_id = 0;
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<std::unique_ptr<Curves>> curves;
};

namespace {

// The budget counts the floats of the windowed signals only, not the curve sets.
constexpr size_t kPlotCacheFloats = size_t{40} << 20;  // about 160 MB of windowed signals
// Curve sets beyond this count are dropped, least recently used first.
constexpr size_t kPlotCacheCurves = 64;                // curve sets

bool same_ranges(const std::vector<BandRange>& a, const std::vector<BandRange>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); k++)
        if (a[k].lo != b[k].lo || a[k].hi != b[k].hi || a[k].none != b[k].none) return false;
    return true;
}

/* Drops the least recently used entries beyond the cache's size, never one used
   at or after tick `keep`. */
void trim_cache(qly_plot_cache& cache, uint64_t keep)
{
    // Entries used at tick keep or later are never dropped, so the cache can stay over budget
    // while the current call needs them. The loop stops when nothing older remains.
    size_t total = 0;
    for (const auto& e : cache.entries) total += e->w.size();
    while (total > kPlotCacheFloats) {
        size_t oldest = cache.entries.size();
        for (size_t k = 0; k < cache.entries.size(); k++)
            if (cache.entries[k]->used < keep &&
                (oldest == cache.entries.size() || cache.entries[k]->used < cache.entries[oldest]->used))
                oldest = k;
        if (oldest == cache.entries.size()) break;
        total -= cache.entries[oldest]->w.size();
        cache.entries.erase(cache.entries.begin() + static_cast<long>(oldest));
    }
    // Curve sets are trimmed by count regardless of keep. A set just made carries the newest tick,
    // so it goes last.
    while (cache.curves.size() > kPlotCacheCurves) {
        size_t oldest = 0;
        for (size_t k = 1; k < cache.curves.size(); k++)
            if (cache.curves[k]->used < cache.curves[oldest]->used) oldest = k;
        cache.curves.erase(cache.curves.begin() + static_cast<long>(oldest));
    }
}

/* The cache's entry for each chain of the job, made (in parallel) where the
   cache has none; null entries when out of memory. */
std::vector<qly_plot_cache::Entry*> cached_entries(qly_plot_cache& cache, const PlotJob& job,
                                                   const std::vector<SpeakerChain>& chains,
                                                   const std::vector<int>& mics)
{
    const qly_context* ctx = job.ctx;
    const size_t len = static_cast<size_t>(ctx->ir_len);
    std::vector<qly_plot_cache::Entry*> found(chains.size(), nullptr);
    std::vector<size_t> redo;
    for (size_t c = 0; c < chains.size(); c++) {
        std::vector<const float*> resp;
        for (int m : mics) resp.push_back(job.buf->resp[m][chains[c].s]);
        // The lookup is linear. A match needs the same context, buffers, responses version, sizes,
        // window, microphone list, response pointers and chain.
        for (auto& e : cache.entries) {
            if (e->ctx == ctx && e->buf == job.buf && e->resp_version == job.buf->resp_version &&
                e->ir_len == ctx->ir_len && e->n_resp == ctx->fft_resp.size && e->start == job.start &&
                e->win == job.win && e->mics == mics && e->resp == resp && same_chain(e->chain, chains[c])) {
                found[c] = e.get();
                break;
            }
        }
        if (!found[c]) {
            // The entry joins the cache before its signal is computed. If the parallel step fails,
            // it is removed again.
            std::unique_ptr<qly_plot_cache::Entry> e(new qly_plot_cache::Entry);
            e->id = ++cache.next_id;
            e->ctx = ctx;
            e->buf = job.buf;
            e->resp_version = job.buf->resp_version;
            e->ir_len = ctx->ir_len;
            e->n_resp = ctx->fft_resp.size;
            e->start = job.start;
            e->win = job.win;
            e->mics = mics;
            e->resp = resp;
            e->chain = chains[c];
            // If this allocation throws, the exception leaves the function. The public cached
            // calls then clear the whole cache.
            e->w.resize(mics.size() * len);
            found[c] = e.get();
            cache.entries.push_back(std::move(e));
            redo.push_back(c);
        }
        // Marking both the found and the new entries with the current tick keeps them from being
        // trimmed during this call.
        found[c]->used = cache.tick;
    }
    const int groups = static_cast<int>((mics.size() + kLanes - 1) / kLanes);
    std::atomic<bool> failed{false};
    qly::parallel_for(static_cast<int>(redo.size()) * groups, [&](int k) {
        const size_t c = redo[static_cast<size_t>(k / groups)];
        // New entries store each chain's windowed signal without the bass. The bass is added on
        // every use, since the bass signals can change.
        if (!window_group(job, chains[c], false, mics, k % groups, found[c]->w.data(), false)) failed = true;
    });
    // On failure all new entries are removed and every pointer comes back null, so callers check
    // only the first.
    if (failed) {
        for (size_t c : redo) {
            auto it = std::find_if(cache.entries.begin(), cache.entries.end(),
                                   [&](const std::unique_ptr<qly_plot_cache::Entry>& e) { return e.get() == found[c]; });
            if (it != cache.entries.end()) cache.entries.erase(it);
        }
        return std::vector<qly_plot_cache::Entry*>(chains.size(), nullptr);
    }
    return found;
}

/* Which chain adds the bass, as plot_sums decides it. */
std::vector<char> bass_adders(const PlotJob& job, const std::vector<SpeakerChain>& chains)
{
    std::vector<char> add_bass(chains.size(), 0);
    bool bass_used = false;
    for (size_t c = 0; c < chains.size(); c++) {
        add_bass[c] = (job.flags & QLY_PLOT_BASS) && !bass_used && chains[c].bass;
        if ((job.flags & QLY_PLOT_BASS) && !bass_used && (job.flags & QLY_PLOT_BASS_FIRST)) bass_used = true;
    }
    return add_bass;
}

/* plot_sums from the cache's windowed signals: the same sums, to the bit. */
int cached_sums(const PlotJob& job, const std::vector<SpeakerChain>& chains,
                const std::vector<qly_plot_cache::Entry*>& entries, const std::vector<int>& mics,
                std::vector<float>& sums)
{
    const int ir_len = job.ctx->ir_len;
    const size_t len = static_cast<size_t>(ir_len);
    try {
        sums.assign(mics.size() * len, 0.0f);
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    const std::vector<char> add_bass = bass_adders(job, chains);
    const int groups = static_cast<int>((mics.size() + kLanes - 1) / kLanes);
    const int top = std::min(ir_len, job.win);
    std::atomic<bool> failed{false};
    qly::parallel_for(groups, [&](int g) {
        const size_t b0 = static_cast<size_t>(g) * kLanes;
        const int cnt = static_cast<int>(std::min<size_t>(kLanes, mics.size() - b0));
        // Within a group the chains are added in order, as in plot_sums, so the two paths give
        // bit-identical sums.
        for (size_t c = 0; c < chains.size(); c++) {
            const bool bass = add_bass[c] != 0;
            if (bass && !filter_bass_group(job, chains[c], mics, g)) {
                failed = true;
                return;
            }
            const float* bass_lanes = scratch().bass_lanes.data();
            for (int l = 0; l < cnt; l++) {
                const size_t mi = b0 + static_cast<size_t>(l);
                float* sum = sums.data() + mi * len;
                const float* w = entries[c]->w.data() + mi * len;
                if (bass) {
                    for (int i = 0; i < top; i++) {
                        // The signal plus the bass is formed first and then added, the same order
                        // store_window uses.
                        float v = w[i];
                        v += bass_lanes[static_cast<size_t>(i) * kLanes + static_cast<size_t>(l)];
                        sum[i] += v;
                    }
                } else {
                    for (int i = 0; i < top; i++) sum[i] += w[i];
                }
            }
        }
    });
    return failed ? QLY_ERR_NO_MEMORY : QLY_OK;
}

/* bass_time_plots through the cache; a signal that comes out as it was is not
   written again, and the bass version stays when none changed. */
qly_status bass_time_plots_cached(qly_plot_cache& cache, qly_context* ctx, qly_buffers* buf, int flags,
                                  const std::vector<int>& mics, uint64_t spks, float gain, float window_ms,
                                  float start_ms, float* const* dest)
{
    flags &= ~(QLY_PLOT_XOVER | QLY_PLOT_BASS);
    const int ir_len = ctx->ir_len;
    PlotJob job;
    std::vector<SpeakerChain> chains;
    if (prepare(job, chains, ctx, buf, flags, spks, 0, -1, window_ms, start_ms, 0, 0, 0, 0) != QLY_OK)
        return QLY_ERR_ARG;
    const std::vector<qly_plot_cache::Entry*> entries = cached_entries(cache, job, chains, mics);
    std::vector<float>& sums = scratch().sums;
    // The first entry being null means the entries could not be made, because failure nulls all of
    // them together.
    if ((!chains.empty() && !entries[0]) || cached_sums(job, chains, entries, mics, sums) != QLY_OK) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    const float g = std::pow(10.0f, gain / 20.0f);
    const size_t len = static_cast<size_t>(ir_len);
    bool changed = false;
    for (size_t mi = 0; mi < mics.size(); mi++) {
        float* s = sums.data() + mi * len;
        for (size_t i = 0; i < len; i++) s[i] = g * s[i];
        // Only signals that differ bitwise are copied, so an unchanged tuning leaves both the
        // buffers and the version untouched. Curve sets keyed on the bass version then stay
        // usable.
        if (!same_floats(s, dest[mics[mi]], len)) {
            std::copy(s, s + len, dest[mics[mi]]);
            changed = true;
        }
    }
    if (changed) buf->bass_version = qly::next_version();
    // Entries used in this call survive the trim.
    trim_cache(cache, cache.tick);
    return QLY_OK;
}

}  // namespace

extern "C" {

qly_status qly_xover_filter(kv_iir_filter* out, const qly_xover* x, int highpass_side, float fs)
{
    if (!out || !x) return QLY_ERR_ARG;
    // Crossover types other than 0, 1 and 2 are rejected before any output is written.
    if (x->type < 0 || x->type > 2) return QLY_ERR_ARG;
    std::memset(out, 0, sizeof *out);
    // With f_overlap the two sides are pulled apart by 1.5. For example, 80 Hz gives a high pass
    // at 53.3 Hz and a low pass at 120 Hz.
    const float factor = x->f_overlap ? 1.5f : 1.0f;
    int type = x->type;
    // A side switched off is treated as type 0, which passes the signal unchanged.
    if (highpass_side ? x->hp_off : x->lp_off) type = 0;
    if (type != 0 && (x->order < 1 || x->order > 4)) return QLY_ERR_ARG;
    // A Linkwitz-Riley filter exists only for even orders.
    if (type == 2 && x->order % 2 != 0) return QLY_ERR_ARG;
    if (type == 0) {
        // Order 2 with unity sections makes add_cascade add a single pass-through biquad and no
        // first-order stage.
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
    // The low-pass side is inverted when (order 2 or overlap) differs from lp_inv. For example,
    // order 2 without overlap and lp_inv 0 inverts the signal, while lp_inv 1 does not.
    const bool invert = ((x->order == 2) || x->f_overlap) != (x->lp_inv != 0);
    if (invert) {
        // Negating the numerator of the first section flips the sign of the whole cascade.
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

}  // extern "C"

namespace {

qly_status plot_impl(qly_plot_cache* cache, qly_context* ctx, qly_buffers* buf, int flags, uint64_t spk_mask,
                     uint64_t mic_mask, uint64_t sub_mask, int bass_spk, float window_ms, float start_ms,
                     float gain_db, int mode, float* out, float filt_type, float filt_freq, float filt_bw)
{
    // A negative mode or an empty response length is rejected before any work.
    if (!ctx || !buf || !out || mode < 0 || ctx->ir_len < 1) return QLY_ERR_ARG;
    std::vector<int> mics;
    for (int i = 0; i < ctx->num_mics; i++)
        if (bit_set(mic_mask, i) && buf->resp[i][0]) mics.push_back(i);
    // A time plot returns one signal, so it accepts at most one microphone that has responses.
    if (mode == 0 && mics.size() > 1) return QLY_ERR_ARG;
    PlotJob job;
    std::vector<SpeakerChain> chains;
    if (prepare(job, chains, ctx, buf, flags, spk_mask, sub_mask, bass_spk, window_ms, start_ms, mode, filt_type,
                filt_freq, filt_bw) != QLY_OK)
        return QLY_ERR_ARG;

    // The lock is held for the rest of the call, covering lookups, filling and trimming.
    std::unique_lock<std::mutex> lock;
    if (cache) {
        lock = std::unique_lock<std::mutex>(cache->mutex);
        cache->tick++;
    }
    std::vector<qly_plot_cache::Entry*> entries;
    if (cache) {
        entries = cached_entries(*cache, job, chains, mics);
        if (!chains.empty() && !entries[0]) {
            qly::print_alloc_error(__LINE__);
            return QLY_ERR_NO_MEMORY;
        }
    }
    const int ir_len = ctx->ir_len;
    const int count = ctx->bands[0].count;
    // Mode 1 reads bands at their own frequency. Mode m of 2 or more reads each band at m times
    // its frequency and returns NaN past the spectrum.
    const int m = mode == 1 ? 1 : mode;
    std::vector<BandRange> ranges;
    qly_plot_cache::Curves* kept = nullptr;
    if (!job.time_mode) {
        try {
            ranges = band_ranges(ctx, m, mode != 1);
        } catch (const std::bad_alloc&) {
            qly::print_alloc_error(__LINE__);
            return QLY_ERR_NO_MEMORY;
        }
    }
    // A curve set is reused only if every entry id, the bass settings, the band layout and the
    // microphone count match.
    if (cache && !job.time_mode) {
        // The band curves of this call, when an earlier call made them from the same signals.
        std::vector<uint64_t> ids;
        for (const auto* e : entries) ids.push_back(e->id);
        const std::vector<char> add_bass = bass_adders(job, chains);
        const bool bass = std::find(add_bass.begin(), add_bass.end(), 1) != add_bass.end();
        for (auto& c : cache->curves)
            if (c->entries == ids && c->add_bass == add_bass && (!bass || c->bass_version == buf->bass_version) &&
                c->bass_spk == bass_spk && c->mode == mode && c->count == count && c->ir_bins == ctx->ir_bins &&
                same_floats(&c->fs, &ctx->fs, 1) && same_ranges(c->ranges, ranges) &&
                c->values.size() == mics.size() * static_cast<size_t>(std::max(count, 0))) {
                kept = c.get();
                break;
            }
        if (!kept) {
            std::unique_ptr<qly_plot_cache::Curves> c(new qly_plot_cache::Curves);
            c->entries = ids;
            c->add_bass = add_bass;
            c->bass_version = buf->bass_version;
            c->bass_spk = bass_spk;
            c->mode = mode;
            c->count = count;
            c->ir_bins = ctx->ir_bins;
            c->fs = ctx->fs;
            c->ranges = ranges;
            c->values.assign(mics.size() * static_cast<size_t>(std::max(count, 0)), 0.0f);
            c->used = cache->tick;
            cache->curves.push_back(std::move(c));
            trim_cache(*cache, cache->tick);
            // Made below; valid once the call succeeds.
            cache->curves.back()->ir_bins = -1;
        } else {
            kept->used = cache->tick;
        }
    }

    std::vector<std::vector<float>> curves;
    try {
        curves.assign(mics.size(), std::vector<float>(static_cast<size_t>(std::max(count, 0))));
    } catch (const std::bad_alloc&) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    if (kept) {
        for (size_t mi = 0; mi < mics.size(); mi++)
            std::copy(kept->values.begin() + static_cast<long>(mi * count),
                      kept->values.begin() + static_cast<long>((mi + 1) * count), curves[mi].begin());
    } else {
        std::vector<float>& sums = scratch().sums;
        const int st = cache ? cached_sums(job, chains, entries, mics, sums) : plot_sums(job, chains, mics, sums);
        if (st != QLY_OK) {
            qly::print_alloc_error(__LINE__);
            return QLY_ERR_NO_MEMORY;
        }
        if (job.time_mode) {
            const float g = std::pow(10.0f, gain_db / 20.0f);
            // The time plot returns ir_len samples of the single microphone's sum, scaled in
            // amplitude dB, or zeros when no microphone has responses.
            for (int i = 0; i < ir_len; i++) out[i] = mics.empty() ? 0.0f : g * sums[static_cast<size_t>(i)];
            if (cache) trim_cache(*cache, cache->tick);
            return QLY_OK;
        }
        std::atomic<bool> failed{false};
        // Each microphone's band powers use the scratch of the thread that runs it.
        qly::parallel_for(static_cast<int>(mics.size()), [&](int mi) {
            const float* sum = sums.data() + static_cast<size_t>(mi) * static_cast<size_t>(ir_len);
            if (!band_powers(ctx, sum, ir_len, ranges, curves[static_cast<size_t>(mi)].data())) failed = true;
        });
        if (failed) {
            qly::print_alloc_error(__LINE__);
            return QLY_ERR_NO_MEMORY;
        }
        if (cache) {
            qly_plot_cache::Curves& made = *cache->curves.back();
            for (size_t mi = 0; mi < mics.size(); mi++)
                std::copy(curves[mi].begin(), curves[mi].end(), made.values.begin() + static_cast<long>(mi * count));
            made.ir_bins = ctx->ir_bins;
            trim_cache(*cache, cache->tick);
        }
    }
    std::vector<float*> ptrs;
    for (auto& c : curves) ptrs.push_back(c.data());
    // With no microphones the mean leaves every band at zero.
    qly_freq_plot_average(out, ptrs.data(), static_cast<int>(ptrs.size()), count, 0);
    // Curves are powers, so the gain goes through dB/10. For example, 6 dB multiplies by 3.98.
    const float g = std::pow(10.0f, gain_db / 10.0f);
    for (int b = 0; b < count; b++) out[b] *= g;
    return QLY_OK;
}

}  // namespace

extern "C" {

qly_status qly_plot(qly_context* ctx, qly_buffers* buf, int flags, int /*reserved*/, uint64_t spk_mask,
                    uint64_t mic_mask, uint64_t sub_mask, int bass_spk, float window_ms, float start_ms, float gain_db,
                    int mode, float* out, int /*reserved2*/, float filt_type, float filt_freq, float filt_bw)
{
    // This call has no cache and takes no lock, so every chain is filtered anew.
    return plot_impl(nullptr, ctx, buf, flags, spk_mask, mic_mask, sub_mask, bass_spk, window_ms, start_ms, gain_db,
                     mode, out, filt_type, filt_freq, filt_bw);
}

qly_status qly_plot_cached(qly_plot_cache* cache, qly_context* ctx, qly_buffers* buf, int flags, uint64_t spk_mask,
                           uint64_t mic_mask, uint64_t sub_mask, int bass_spk, float window_ms, float start_ms,
                           float gain_db, int mode, float* out, float filt_type, float filt_freq, float filt_bw)
{
    try {
        return plot_impl(cache, ctx, buf, flags, spk_mask, mic_mask, sub_mask, bass_spk, window_ms, start_ms, gain_db,
                         mode, out, filt_type, filt_freq, filt_bw);
    } catch (const std::bad_alloc&) {
        // By the time this handler runs, unwinding has released plot_impl's lock, so taking the
        // mutex here cannot deadlock. Entries are clearable because they join the cache before
        // their signals are computed.
        if (cache) {
            std::lock_guard<std::mutex> lock(cache->mutex);
            cache->entries.clear();
            cache->curves.clear();
        }
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
}

// This returns null when the allocation fails.
qly_plot_cache* qly_plot_cache_create(void) { return new (std::nothrow) qly_plot_cache; }

void qly_plot_cache_destroy(qly_plot_cache* cache) { delete cache; }
qly_status qly_freq_plot(qly_context* ctx, qly_buffers* buf, int flags, int reserved, uint64_t spk_mask,
                         uint64_t mic_mask, int bass_spk, float window_ms, float start_ms, float gain_db, float* out)
{
    if (!ctx) return QLY_ERR_ARG;
    // A frequency plot (mode 1) uses the context's LFE loudspeakers as the sub mask.
    return qly_plot(ctx, buf, flags, reserved, spk_mask, mic_mask, ctx->lfe_mask, bass_spk, window_ms, start_ms,
                    gain_db, 1, out, 0, 0, 0, 0);
}

qly_status qly_time_plot(qly_context* ctx, qly_buffers* buf, int flags, uint64_t spk_mask, int mic, int bass_spk,
                         float window_ms, float start_ms, float gain_db, float filt_type, float filt_freq,
                         float filt_bw, float* out, int* out_count)
{
    if (!ctx || mic < 0 || mic >= ctx->num_mics) return QLY_ERR_ARG;
    // out_count is the window length in samples, but out must still hold ir_len samples, since the
    // time plot writes all of them.
    if (out_count) *out_count = std::min(ctx->ir_len, nearest(window_ms / 1000.0 * ctx->fs));
    return qly_plot(ctx, buf, flags, 0, spk_mask, uint64_t{1} << mic, ctx->lfe_mask, bass_spk, window_ms, start_ms,
                    gain_db, 0, out, 0, filt_type, filt_freq, filt_bw);
}

qly_status qly_freq_plot_trim(qly_context* ctx, qly_buffers* buf, int /*reserved*/, int /*reserved2*/,
                              uint64_t spk_mask, uint64_t mic_mask, int /*reserved3*/, float window_ms,
                              float start_ms, float gain_db, int mode, float* out)
{
    if (!ctx) return QLY_ERR_ARG;
    // Only the trim flag is set. The chain then has the attenuation, delay, trim gain, polarity
    // and the subsonic high pass, with no EQ or crossover.
    return qly_plot(ctx, buf, QLY_PLOT_TRIM, 0, spk_mask, mic_mask, ctx->lfe_mask, -1, window_ms, start_ms, gain_db,
                    mode, out, 0, 0, 0, 0);
}

qly_status qly_update_bass_signals(qly_context* ctx, qly_buffers* buf, int flags, uint64_t mic_mask,
                                   uint64_t main_mask, int /*reserved*/, uint64_t sub_mask, float gain_db,
                                   float window_ms, float start_ms)
{
    if (!ctx || !buf) return QLY_ERR_ARG;
    // Only microphones with both bass buffers and responses are written. The others keep their
    // contents.
    const std::vector<int> mics = bass_mics(ctx, buf, mic_mask);
    if (main_mask != 0) {
        qly_status st = bass_time_plots(ctx, buf, flags, mics, main_mask, gain_db, window_ms, start_ms, buf->bass_main);
        if (st != QLY_OK) return st;
    }
    if (sub_mask != 0) {
        // For example, gain_db 0 with two subs gives a sub gain of -4.52 dB.
        const float sub_gain = gain_db - 15.0f * std::log10(static_cast<float>(std::bitset<64>(sub_mask).count()));
        qly_status st = bass_time_plots(ctx, buf, flags, mics, sub_mask, sub_gain, window_ms, start_ms, buf->bass_sub);
        if (st != QLY_OK) return st;
    }
    return QLY_OK;
}

qly_status qly_update_bass_signals_cached(qly_plot_cache* cache, qly_context* ctx, qly_buffers* buf, int flags,
                                          uint64_t mic_mask, uint64_t main_mask, uint64_t sub_mask, float gain_db,
                                          float window_ms, float start_ms)
{
    if (!cache) return qly_update_bass_signals(ctx, buf, flags, mic_mask, main_mask, 0, sub_mask, gain_db, window_ms,
                                               start_ms);
    if (!ctx || !buf) return QLY_ERR_ARG;
    // The lock covers both signal sets, so no cached plot runs between the main and the sub
    // update.
    std::lock_guard<std::mutex> lock(cache->mutex);
    cache->tick++;
    try {
        const std::vector<int> mics = bass_mics(ctx, buf, mic_mask);
        if (main_mask != 0) {
            qly_status st = bass_time_plots_cached(*cache, ctx, buf, flags, mics, main_mask, gain_db, window_ms,
                                                   start_ms, buf->bass_main);
            if (st != QLY_OK) return st;
        }
        if (sub_mask != 0) {
            const float sub_gain = gain_db - 15.0f * std::log10(static_cast<float>(std::bitset<64>(sub_mask).count()));
            qly_status st = bass_time_plots_cached(*cache, ctx, buf, flags, mics, sub_mask, sub_gain, window_ms,
                                                   start_ms, buf->bass_sub);
            if (st != QLY_OK) return st;
        }
    } catch (const std::bad_alloc&) {
        cache->entries.clear();
        cache->curves.clear();
        // Some buffers may already have been rewritten before the failure. Moving the version on
        // keeps curve sets built on the old signals from being reused.
        buf->bass_version = qly::next_version();
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    return QLY_OK;
}

qly_overview* qly_overview_create(void) { return new (std::nothrow) qly_overview; }

void qly_overview_destroy(qly_overview* cache) { delete cache; }

qly_status qly_overview_curves(qly_overview* cache, qly_context* ctx, qly_buffers* buf, int flags,
                               uint64_t mic_mask, uint64_t main_mask, uint64_t sub_mask, float window_ms,
                               float start_ms, uint64_t responses_changed, float* const* curves, float* mean)
{
    if (!ctx || !buf || !curves || !mean || ctx->ir_len < 1) return QLY_ERR_ARG;
    for (int j = 0; j < ctx->num_spks; j++)
        if (bit_set(main_mask, j) && !curves[j]) return QLY_ERR_ARG;
    try {
        return overview(cache, ctx, buf, flags, mic_mask, main_mask, sub_mask, window_ms, start_ms,
                        responses_changed, curves, mean);
    } catch (const std::bad_alloc&) {
        // Clearing valid makes the next call with this cache filter every loudspeaker again.
        if (cache) cache->valid = false;
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
}

qly_status qly_freq_plot_average(float* out, float* const* curves, int count, int n, int type)
{
    // A nonpositive band count returns before any pointer is checked.
    if (n <= 0) return QLY_OK;
    if (!out || (count > 0 && !curves)) return QLY_ERR_ARG;
    // The minimum (type 5) starts from 1e20. Every other type starts from zero, and unknown types
    // leave the zeros in place.
    for (int k = 0; k < n; k++) out[k] = type == 5 ? 1e20f : 0.0f;
    const float cf = static_cast<float>(count);
    for (int c = 0; c < count; c++) {
        const float* v = curves[c];
        switch (type) {
        case 0:
            // Each curve is divided by the count before it is added.
            for (int k = 0; k < n; k++) out[k] += v[k] / cf;
            break;
        case 1:
            for (int k = 0; k < n; k++) out[k] += v[k];
            break;
        case 2:
            // Types 2 and 3 average or sum the square roots, then square the result. For example,
            // type 2 with values 1 and 4 gives (1 + 2)/2 = 1.5, and squared that is 2.25.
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
    // The channel is checked against the table size, not against num_spks.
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
            // Any mode other than 0 or 1 is a single frequency in Hz, equal to the mode.
            n = 1;
            freqs.assign(1, static_cast<float>(mode));
            fp = freqs.data();
        }
        if (n <= 0) return QLY_OK;
        // H starts at 1 and collects the squared magnitude of each cell, so it is a power
        // response.
        H.assign(static_cast<size_t>(n), 1.0f);
        mag.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return QLY_ERR_NO_MEMORY;
    }
    auto apply = [&](const qly_eq_cell& c) {
        // A cell whose response call returns nonzero is left out of the product.
        if (qly_eq_response(mag.data(), &c, fp, n, fs) != 0) return;
        for (int i = 0; i < n; i++) H[i] *= mag[i] * mag[i];
    };
    for (int k = 0; k < ctx->num_eq && k < QLY_MAX_EQ; k++)
        if (ctx->eq[channel][k].type != 0) apply(ctx->eq[channel][k]);
    // With hp_rule 0 the subsonic always applies. Otherwise it applies only without a crossover or
    // for an LFE channel.
    if (ctx->subsonic_hz >= 20.0f &&
        (hp_rule == 0 || ctx->xover[channel].type == 0 || bit_set(ctx->lfe_mask, channel))) {
        const qly_eq_cell hp{QLY_EQ_HIGH_PASS, ctx->subsonic_hz, 0.0f, 1.0f};
        apply(hp);
    }
    if (mode == 1) {
        // Mode 1 turns the per-bin power into band values, so out receives the band count rather
        // than ir_bins values.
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
    // Every band table gets the same layout, since the same parameters drive each one.
    for (qly_band_table& t : ctx->bands) {
        float d = density;
        for (;;) {
            // Bands step by the factor r = 2 to the power 0.5/d. For example, d 3 gives r =
            // 1.1225, so bin 100 moves to bin 112.
            const float r = std::pow(2.0f, 0.5f / d);
            int count = 0;
            int l = 1;
            while (l < bins) {
                // Bin l sits at l fs/(2 bins). For example, 8192 bins at 48 kHz are 2.93 Hz apart.
                const float f = static_cast<float>(l) * fs / (2.0f * bins);
                if (f_min <= f && f <= f_max) {
                    if (count < QLY_MAX_BANDS) t.freq[count] = f;
                    count++;
                    const float next = static_cast<float>(l) + static_cast<float>(l) * (r - 1.0f);
                    // Each band advances at least one bin, so low bins, where r - 1 rounds away,
                    // are taken one by one.
                    l = std::max(l + 1, nearest(next));
                } else {
                    l += 1;
                }
            }
            if (count <= QLY_MAX_BANDS) {
                t.count = count;
                break;
            }
            // Too many bands lowers the density by 10% and tries again, until the count fits the
            // table.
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
    // The segment starts at onset_pos plus start_ms in samples. Starts below 1 become 0, and
    // starts past the end become the last sample.
    long long s0 = static_cast<long long>(nearest(start_ms / 1000.0 * ctx->fs)) + ctx->onset_pos;
    if (s0 < 1) s0 = 0;
    s0 = std::min(s0, n_resp - 1);
    const long long n = std::min<long long>(n_resp - s0, nearest(length_ms / 1000.0 * ctx->fs));
    // For example, onset 1000 and 10 ms at 48 kHz start at sample 1480. A length of 50 ms gives
    // 2400 samples, cut to what remains of the response and to QLY_MAX_SEGMENT.
    const int count = static_cast<int>(std::max<long long>(0, std::min<long long>(n, QLY_MAX_SEGMENT)));
    *out_count = count;
    const float g = std::pow(10.0f, gain_db / 20.0f);
    const float* r = buf->resp[mic][spk] + s0;
    for (int i = 0; i < count; i++) out[i] = g * r[i];
    return QLY_OK;
}

}  // extern "C"
