// The analysis library's state: initialisation, parameter updates, release.
#include "qly_analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qly_analysis_internal.h"

namespace qly {

// Prints the failing allocation's source line, passed in by each caller as __LINE__. The message
// begins "ERROR:" in capitals, unlike the "Error:" lines of argument refusals.
void print_alloc_error(int line)
{
    std::fprintf(stderr, "ERROR: memory allocation failed -> %s: %d\n", "..\\..\\..\\src\\calib_api", line);
}

// Returns a fresh version stamp for the responses and bass signals. The shared atomic counter
// makes concurrent callers get distinct values.
uint64_t next_version()
{
    static std::atomic<uint64_t> counter{0};
    // Pre-increment, so the first stamp is 1 and 0 is never returned. A zero-filled buffer record
    // therefore never matches a stamp that was handed out.
    return ++counter;
}

}  // namespace qly

using qly::nearest;

namespace {

/* The instance the test-signal generators run on: the first one initialised,
   until it is freed. A second instance (the verification measurement's) must not
   take them over, nor leave them pointing at its records once it is freed. */
const qly_context* g_generators_owner = nullptr;

// Zero-filled heap array of count elements, released with std::free. Returns null on failure,
// which every caller checks.
template <typename T>
T* alloc_zeroed(size_t count)
{
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Allocates a transform of the given size and initialises it only when the allocation succeeded. A
// non-zero status from kv_fft_alloc is passed back unchanged.
int make_fft(kv_fft* fft, int size)
{
    kv_fft_params p{0, size, 0};
    int st = kv_fft_alloc(fft, &p);
    if (st != 0) return st;
    kv_fft_init(fft, &p, 0);
    return 0;
}

/* Linear factor of the microphone correction at u Hz from the calibration points. */
float mic_factor(double u, const float* freq, const float* db, int count)
{
    // Finds the calibration point nearest to u. On a tie the earlier point wins, because only a
    // strictly smaller distance replaces it.
    int best = 0;
    double best_d = std::fabs(freq[0] - u);
    for (int i = 1; i < count; i++) {
        double d = std::fabs(freq[i] - u);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    double w;
    // Outside the curve the end level is held. Inside, it interpolates linearly between the two
    // points bracketing u. Example: points 100 and 1000 Hz at 2 and 4 dB, u = 550: both distances
    // are 450, so best = 0, lo = 0, hi = 1, t = 0.5, w = 3 dB, factor 10^(-3/20) ≈ 0.708.
    if (u <= freq[0]) {
        w = db[0];
    } else if (u >= freq[count - 1]) {
        w = db[count - 1];
    } else {
        // The nearest point lies at or below u, or just above it. In both cases lo..hi brackets u
        // for ascending frequencies.
        int lo = u >= freq[best] ? best : best - 1;
        int hi = lo + 1;
        double span = static_cast<double>(freq[hi]) - freq[lo];
        // Two points at the same frequency give span 0. The lower point's level is then used
        // instead of dividing by zero.
        double t = span > 0 ? (u - freq[lo]) / span : 0.0;
        w = (1 - t) * db[lo] + t * db[hi];
    }
    // The negative exponent undoes the microphone's level. A point at +6 dB gives a factor of
    // about 0.501.
    return static_cast<float>(std::pow(10.0, -w / 20.0));
}

}  // namespace

extern "C" {

qly_status qly_init(qly_context* ctx, qly_buffers* buf, const qly_init_params* p)
{
    if (!ctx || !buf || !p) return QLY_ERR_ARG;
    if (p->fs != 44100.0f && p->fs != 48000.0f && p->fs != 96000.0f) {
        std::fprintf(stderr, "Error: Invalid sampling frequency %.1f\n", p->fs);
        return QLY_ERR_ARG;
    }
    if (p->num_mics < 1 || p->num_mics > QLY_MAX_MICS) {
        std::fprintf(stderr, "Error: Invalid number of mic %d\n", p->num_mics);
        return QLY_ERR_MIC_COUNT;
    }
    if (p->num_spks < 1 || p->num_spks > QLY_MAX_SPKS) {
        std::fprintf(stderr, "Error: Invalid number of spk %d\n", p->num_spks);
        return QLY_ERR_SPK_COUNT;
    }
    if (p->lfe_mask & 1u) {
        std::fprintf(stderr, "Error: Invalid lfe channel index %d\n", 0);
        return QLY_ERR_ARG;
    }
    if (p->num_eq < 1 || p->num_eq > QLY_MAX_EQ) {
        std::fprintf(stderr, "Error: Invalid number of EQ %d\n", p->num_eq);
        return QLY_ERR_EQ_COUNT;
    }

    // Both records are cleared before any field is set. Every pointer is therefore null, so
    // qly_free after a refusal at any later step frees only what was allocated.
    std::memset(ctx, 0, sizeof *ctx);
    std::memset(buf, 0, sizeof *buf);
    // New version stamps right after the clear, so no plot cache reuses curves made from an
    // earlier instance's responses.
    qly_buffers_changed(buf);
    qly::release_response_cache();
    ctx->fs = p->fs;
    ctx->num_mics = p->num_mics;
    ctx->num_spks = p->num_spks;
    ctx->lfe_mask = p->lfe_mask;
    ctx->num_eq = p->num_eq;
    ctx->resp_len = p->resp_len;
    // Sizes that would leave nothing to transform, or pass the transform's range.
    if (!std::isfinite(p->ir_window_ms) || p->resp_len < 2 || p->resp_len > (1 << 30)) return QLY_ERR_ARG;
    ctx->ir_len = nearest(p->ir_window_ms / 1000.0 * p->fs);
    // The window must fit in one response. Example: 500 ms at 48000 Hz is 24000 samples before
    // nearest, so resp_len must be at least that.
    if (ctx->ir_len < 2 || p->resp_len < ctx->ir_len) return QLY_ERR_ARG;
    if (p->num_mic_points < 0 || p->silence_len < 0 || p->silence_len >= p->resp_len) return QLY_ERR_ARG;
    // A point without a finite frequency and level has no place on the curve.
    if (p->mic_freq && p->mic_db)
        for (int i = 0; i < p->num_mic_points; i++)
            if (!std::isfinite(p->mic_freq[i]) || !std::isfinite(p->mic_db[i])) return QLY_ERR_ARG;

    // Example: resp_len 100000 gives nr 131072. The excitation and each response then hold 131072
    // samples and the inverse spectrum 65536 packed values.
    const int nr = qly::next_pow2(p->resp_len);
    int st = make_fft(&ctx->fft_resp, nr);
    if (st != 0) return static_cast<qly_status>(st);

    buf->excitation = alloc_zeroed<float>(static_cast<size_t>(nr));
    if (!buf->excitation) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    buf->exc_inverse = alloc_zeroed<kv_complex>(static_cast<size_t>(nr / 2));
    if (!buf->exc_inverse) {
        qly::print_alloc_error(__LINE__);
        return QLY_ERR_NO_MEMORY;
    }
    for (int i = 0; i < p->num_mics; i++) {
        for (int j = 0; j < p->num_spks; j++) {
            buf->resp[i][j] = alloc_zeroed<float>(static_cast<size_t>(nr));
            if (!buf->resp[i][j]) {
                qly::print_alloc_error(__LINE__);
                return QLY_ERR_NO_MEMORY;
            }
        }
        buf->bass_main[i] = alloc_zeroed<float>(static_cast<size_t>(ctx->ir_len));
        buf->bass_sub[i] = alloc_zeroed<float>(static_cast<size_t>(ctx->ir_len));
        if (!buf->bass_main[i] || !buf->bass_sub[i]) {
            qly::print_alloc_error(__LINE__);
            return QLY_ERR_NO_MEMORY;
        }
    }

    st = make_fft(&ctx->fft_ir, qly::next_pow2(ctx->ir_len));
    if (st != 0) return static_cast<qly_status>(st);
    // The number of real-spectrum bins of the impulse-response transform.
    ctx->ir_bins = ctx->fft_ir.size / 2 + 1;

    st = qly_updateoctavesmoothing(ctx, p->smooth_fraction, p->band_density, 20.0f, 24000.0f);
    if (st != 0) return static_cast<qly_status>(st);

    if (p->mic_freq && p->mic_db && p->num_mic_points != 0) {
        // One factor per bin of the response transform, at bin j's frequency j × fs / nr. Example:
        // 65537 factors for nr 131072.
        const int bins = nr / 2 + 1;
        ctx->mic_corr = alloc_zeroed<float>(static_cast<size_t>(bins));
        if (!ctx->mic_corr) {
            qly::print_alloc_error(__LINE__);
            return QLY_ERR_NO_MEMORY;
        }
        for (int j = 0; j < bins; j++)
            ctx->mic_corr[j] = mic_factor(static_cast<double>(j) * p->fs / nr, p->mic_freq, p->mic_db,
                                          p->num_mic_points);
    }

    // Neutral defaults for every cell and crossover: 0 dB at 1000 Hz with Q 1, second order at
    // 1000 Hz. The trims, delays, polarities, attenuations and subsonic frequency are 0, and the
    // equaliser gain is 10^0 = 1.
    const qly_eq_cell cell{0, 1000.0f, 0.0f, 1.0f};
    const qly_xover xo{0, 2, 1000.0f, 0, 0, 0, 0};
    for (int s = 0; s < p->num_spks; s++)
        for (int k = 0; k < p->num_eq; k++) qly_updateparams(ctx, s, k, &cell, &xo, 0, 0, 0, 0, 0, 0);

    for (int i = 0; i < QLY_MAX_MICS; i++) {
        for (int j = 0; j < QLY_MAX_SPKS; j++) {
            // No delay or gain has been measured yet. The sentinel and NaN mark every pair,
            // including pairs beyond num_mics and num_spks.
            buf->delay_samples[i][j] = QLY_DELAY_NOT_MEASURED;
            buf->gain_ratio[i][j] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    buf->calibrated = 0;
    buf->max_gain = 1.0f;
    buf->min_delay = 0;
    // Only the first instance, or a re-initialised owner, binds the generators to its rate and
    // states. A second instance leaves them on the owner.
    if (!g_generators_owner || g_generators_owner == ctx) {
        qly_generators_attach(&ctx->fs, &buf->gen);
        g_generators_owner = ctx;
    }
    qly_reset_filter_states(buf);

    // A caller-supplied excitation is copied, and the sweep routine is then run without an output
    // buffer only to compute the harmonic advances.
    if (p->excitation) {
        std::memcpy(buf->excitation, p->excitation, sizeof(float) * static_cast<size_t>(p->resp_len));
        st = qly_make_sweep(nullptr, p->resp_len, buf->harm_pos, p->silence_len, p->fs, p->f_low, p->f_high);
    } else {
        st = qly_make_sweep(buf->excitation, p->resp_len, buf->harm_pos, p->silence_len, p->fs, p->f_low,
                            p->f_high);
    }
    if (st != 0) return static_cast<qly_status>(st);
    // Advances are converted to ms: samples × 1000 / fs.
    for (int i = 0; i < QLY_HARMONICS; i++) buf->harm_pos_ms[i] = buf->harm_pos[i] * 1000.0f / p->fs;

    // The first arrival is placed 120 ms after the seventh harmonic's advance, so every harmonic
    // fits before it. The gain and delay excerpts start 10 ms before the onset. Example at 48000
    // Hz: start offset -480, gain 3840 samples, delay 1920 samples.
    ctx->onset_pos = nearest((buf->harm_pos_ms[5] + 20.0 + 100.0) / 1000.0 * p->fs);
    ctx->gain_start = ctx->onset_pos + nearest(-0.01 * p->fs);
    ctx->delay_start = ctx->gain_start;
    ctx->gain_len = nearest(0.08 * p->fs);
    ctx->delay_len = nearest(0.04 * p->fs);

    // Zero-pads the excitation up to the transform size before its inverse spectrum is taken. A
    // supplied excitation was copied only for resp_len samples.
    std::fill(buf->excitation + p->resp_len, buf->excitation + nr, 0.0f);
    return qly_inverse_spectrum(buf->exc_inverse, buf->excitation, nullptr, &ctx->fft_resp);
}

void qly_free(qly_context* ctx, qly_buffers* buf)
{
    // Only the owning instance detaches the generators, so freeing the verification instance
    // leaves them running on the first.
    if (ctx && ctx == g_generators_owner) {
        qly_generators_attach(nullptr, nullptr);
        g_generators_owner = nullptr;
    }
    // Pointers are nulled after freeing, so a second qly_free passes null to std::free and does
    // nothing more.
    if (ctx) {
        kv_fft_free(&ctx->fft_resp);
        kv_fft_free(&ctx->fft_ir);
        std::free(ctx->mic_corr);
        ctx->mic_corr = nullptr;
    }
    if (buf) {
        std::free(buf->excitation);
        buf->excitation = nullptr;
        std::free(buf->exc_inverse);
        buf->exc_inverse = nullptr;
        for (int i = 0; i < QLY_MAX_MICS; i++) {
            for (int j = 0; j < QLY_MAX_SPKS; j++) {
                std::free(buf->resp[i][j]);
                buf->resp[i][j] = nullptr;
            }
            std::free(buf->bass_main[i]);
            std::free(buf->bass_sub[i]);
            buf->bass_main[i] = nullptr;
            buf->bass_sub[i] = nullptr;
        }
    }
    // Fresh stamps and a released response cache, so no cached curve outlives the freed buffers.
    if (buf) qly_buffers_changed(buf);
    qly::release_response_cache();
}

void qly_buffers_changed(qly_buffers* buf)
{
    if (!buf) return;
    buf->resp_version = qly::next_version();
    buf->bass_version = qly::next_version();
}

void qly_reset_filter_states(qly_buffers* buf)
{
    if (buf) qly_reset_generator_states(&buf->gen);
}

qly_status qly_updateparams(qly_context* ctx, int channel, int cell, const qly_eq_cell* c, const qly_xover* x,
                            float gain_trim_db, float delay_ms, int polarity, float atten_db, float subsonic_hz,
                            float eq_gain_db)
{
    using qly::in_range;
    if (!ctx || !c || !x || channel < 0 || channel >= QLY_MAX_SPKS) return QLY_ERR_ARG;
    // The cell must lie below both the configured num_eq and the array bound.
    if (cell < 0 || cell >= ctx->num_eq || cell >= QLY_MAX_EQ) return QLY_ERR_ARG;
    qly_eq_cell& e = ctx->eq[channel][cell];
    if (c->type < 0 || c->type > 36) return QLY_ERR_ARG;
    e.type = c->type;
    if (!in_range(c->freq, 20.0f, 24000.0f)) return QLY_ERR_ARG;
    e.freq = c->freq;
    if (!in_range(c->gain, -20.0f, 20.0f)) return QLY_ERR_ARG;
    e.gain = c->gain;
    if (!in_range(c->qfct, 0.1f, 100.0f)) return QLY_ERR_ARG;
    e.qfct = c->qfct;

    qly_xover& xo = ctx->xover[channel];
    if (x->type < 0 || x->type > 2) return QLY_ERR_ARG;
    xo.type = x->type;
    if (x->order < 2 || x->order > 4) return QLY_ERR_ARG;
    xo.order = x->order;
    if (!in_range(x->freq, 20.0f, 24000.0f)) return QLY_ERR_ARG;
    xo.freq = x->freq;
    xo.lp_inv = x->lp_inv != 0;
    xo.f_overlap = x->f_overlap != 0;
    xo.lp_off = x->lp_off != 0;
    xo.hp_off = x->hp_off != 0;

    // Written as !(x <= 20) so that NaN fails too. isfinite also refuses -infinity, so the trim
    // has no lower bound other than being finite.
    if (!(gain_trim_db <= 20.0f) || !std::isfinite(gain_trim_db)) return QLY_ERR_ARG;
    ctx->gain_trim[channel] = gain_trim_db;
    if (!in_range(delay_ms, -50.0f, 50.0f)) return QLY_ERR_ARG;
    ctx->delay_ms[channel] = delay_ms;
    if (polarity != 0 && polarity != 1) return QLY_ERR_ARG;
    ctx->polarity[channel] = polarity;

    // The attenuation, subsonic frequency and equaliser gain are stored without checks. The
    // subsonic frequency and the equaliser gain are shared by all channels, so the last call sets
    // them. Example: eq_gain_db 6 gives eq_gain ≈ 1.995.
    ctx->atten_db[channel] = atten_db;
    ctx->subsonic_hz = subsonic_hz;
    ctx->eq_gain = std::pow(10.0f, eq_gain_db / 20.0f);
    return QLY_OK;
}

qly_status qly_audiocalibrate_frame(const qly_context* ctx)
{
    // Only the rate and the loudspeaker count are checked, so a 96000 Hz context is refused.
    if (!ctx || ctx->fs > 48000.0f || ctx->num_spks < 0) return QLY_ERR_ARG;
    return QLY_OK;
}

}  // extern "C"
