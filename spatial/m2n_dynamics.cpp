// The adaptive 2 x 2 matrix with loudness stage and peak limiter, the
// stand-alone level control and the limiter. Audio thread; no allocation.
#include <algorithm>
#include <cmath>

#include "m2n_internal.h"

namespace {

// Moves tracker one smoothing step toward target, with attack when rising and release otherwise.
// The step target is first capped at tracker·slew + 0.02·target, which limits how fast the tracker
// can rise. Example: tracker 1, target 10, slew 2 and attack 0.5 give y = min(10, 2.2) = 2.2 and a
// result of 1.6.
inline float track(float tracker, float target, float attack, float release, float slew) {
    const float y = std::min(target, tracker * slew + target * 0.02f);
    const float k = target > tracker ? attack : release;
    return k * y + (1.0f - k) * tracker;
}

// Largest sum of both channels' squares over consecutive blocks.
float block_peak(const float* a, const float* b, int n, int block) {
    // A block size that is zero, negative or larger than n becomes one block of n. The last block
    // may be shorter: n 10 with block 4 gives blocks of 4, 4 and 2. Starting at 1e-20 keeps the
    // result positive for db10.
    if (block <= 0 || block > n) block = n;
    float pk = 1e-20f;
    for (int start = 0; start < n; start += block) {
        const int len = std::min(block, n - start);
        float s = 0.0f;
        for (int k = 0; k < len; ++k) s += a[start + k] * a[start + k] + b[start + k] * b[start + k];
        pk = std::max(pk, s);
    }
    return pk;
}

// Power ratio in dB. Callers keep x positive with 1e-20 floors, because log10 of zero is minus
// infinity.
inline float db10(float x) { return 10.0f * std::log10(x); }

// Slow and fast envelopes of the block peak and the limiter gain they allow.
template <class Cfg>
float limiter_target(const Cfg* c, float& slow, float& fast, float& held, float pk) {
    // With peak hold, the current peak is combined with the previous block's raw peak, so a single
    // loud block counts for two calls.
    if (c->peak_hold) {
        const float prev = held;
        held = pk;
        pk = std::max(pk, prev);
    }
    // The slow envelope rises toward a slew-capped target and falls straight toward the peak. The
    // fast envelope follows the peak with its own attack and release. Both are floored so that
    // db10 stays finite.
    if (pk > slow)
        slow += c->slow_attack * (std::min(pk, slow * c->slow_slew + pk * 0.04f) - slow);
    else
        slow += c->slow_release * (pk - slow);
    slow = std::max(slow, 1e-20f);
    fast += (pk > fast ? c->fast_attack : c->fast_release) * (pk - fast);
    fast = std::max(fast, 1e-20f);
    // Gain drops only when the fast envelope exceeds the slow one by more than limit_db. Example:
    // slow 1, fast 100, limit_db 6 and ratio 1 give e = -14 and 10^(-0.7) ≈ 0.2. That value is
    // then floored at limit_floor and scaled by limit_gain.
    const float e = db10(slow) + c->limit_db - db10(fast);
    return std::max(c->limit_floor, std::pow(10.0f, std::min(e, 0.0f) * 0.05f * c->limit_ratio)) * c->limit_gain;
}

// Derives the targets of an adaptive 2 x 2 matrix once per frame from smoothed channel and cross
// energies. The per-sample loop then glides the matrix and gains toward those targets. mode
// enables stages bit by bit, and limit_db is used in place of c->limit_db for the peak limiter.
void compress(const m2n_compressor* c, m2n_compressor_state* st, const float* const in[2],
              float* const out[2], uint32_t mode, float limit_db) {
    const int n = c->n;
    const float* x0 = in[0];
    const float* x1 = in[1];
    // 1. measurement
    float a = 1e-20f, b = 1e-20f, x = 1e-20f;
    for (int k = 0; k < n; ++k) {
        a += x0[k] * x0[k];
        b += x1[k] * x1[k];
        x += x0[k] * x1[k];
    }
    float pk = block_peak(x0, x1, n, c->peak_block);
    // 2. statistics
    const float prev = st->p0 + st->p1;
    // The smoothing coefficient scales with the relative change in total energy. Example: previous
    // 1, now 3, attack 0.5 gives 0.5·2/3 ≈ 0.33. Dividing by the larger of the two keeps the ratio
    // at or below 1, and stat_floor keeps the statistics moving when energy is steady.
    float cs = (a + b >= prev ? c->stat_attack : c->stat_release) * std::fabs(a + b - prev) /
               std::max(prev, a + b + 1e-20f);
    cs = std::max(cs, c->stat_floor);
    // The 1e-20 added on each update keeps p0 and p1 positive for the logs and square root below.
    st->p0 = (1.0f - cs) * st->p0 + cs * a + 1e-20f;
    st->x = (1.0f - cs) * st->x + cs * x + 1e-20f;
    st->p1 = (1.0f - cs) * st->p1 + cs * b + 1e-20f;
    // 3. decomposition
    float t00 = 1.0f, t01 = 0.0f, t10 = 0.0f, t11 = 1.0f;
    float q = 1.0f, t = 0.0f, o = 1.0f, m = 1.0f, l = 1.0f;
    // Without bit 0x2, the matrix stays at identity and q, t, o, m and l keep their neutral
    // starting values for the later stages.
    if (mode & 0x2u) {
        // q is the smoothed power ratio of channel 1 to channel 0, limited to ±30 dB.
        const float d = std::max(-30.0f, std::min(30.0f, db10(st->p1) - db10(st->p0)));
        q = std::pow(10.0f, d / 10.0f);
        // rho is the normalised correlation, capped at 0.98. Negative correlation counts as zero
        // in r.
        const float rho = std::min(0.98f, st->x / std::sqrt(st->p0 * st->p1));
        const float r = std::sqrt(q) * std::max(0.0f, rho);
        // t is the smaller root of t² − (1+q)t + (q − r²) = 0, capped at 1 and at q, so o = 1 − t
        // and m = q − t are never negative. Example: q 1 and rho 0 give t 1 and o = m = 0. q 1 and
        // rho 0.98 give disc 1.96 and t 0.02.
        const float disc = std::sqrt(std::max(0.0f, (1.0f + q) * (1.0f + q) - 4.0f * (q - r * r)));
        t = std::min(std::min(1.0f, q), 0.5f * ((1.0f + q) - disc));
        o = 1.0f - t;
        m = q - t;
        // The further apart o and m are in dB, the larger the angle and the smaller cos², which
        // lowers l.
        const float ang = std::min(1.5707964f, std::fabs(db10(o + 1e-20f) - db10(m + 1e-20f)) * c->angle_scale);
        const float cosv = std::cos(ang);
        l = std::pow(std::max(0.0f, (m + o) / (q + 1.0f)), c->direct_exponent) * cosv * cosv;
        // Bit 0x800 uses a fixed matrix, with unit diagonal and width − 1 off the diagonal,
        // instead of solving for one.
        if (mode & 0x800u) {
            t00 = t11 = 1.0f;
            t01 = t10 = c->width - 1.0f;
        } else {
            const float z = c->width * std::sqrt(std::max(0.0f, m * o));
            const float T0 = c->width * o + c->ambience * t, T1 = c->width * m + c->ambience * t;
            // D stays positive even without the 1e-20, because rho ≤ 0.98 and q ≥ 10^-3 give q −
            // r² ≥ q·(1 − 0.98²).
            const float D = q - r * r + 1e-20f;
            t00 = (T0 * q - z * r) / D;
            t01 = (z - T0 * r) / D;
            t10 = (z * q - T1 * r) / D;
            t11 = (T1 - z * r) / D;
        }
        // Bit 0x1 forces identity only after the decomposition, so t, o, m and l still feed the
        // loudness and room stages.
        if (mode & 0x1u) {
            t00 = t11 = 1.0f;
            t01 = t10 = 0.0f;
        }
        // Every entry is clamped to [-1, 1.5], whichever branch set it.
        auto lim = [](float v) { return std::max(-1.0f, std::min(1.5f, v)); };
        t00 = lim(t00);
        t01 = lim(t01);
        t10 = lim(t10);
        t11 = lim(t11);
    }
    // 4. loudness stage
    const float g0 = c->base_gain;
    float B = 1.0f;
    bool loudness = false;
    // Full loudness needs bits 0x2 and 0x4 without 0x20. h is the normalised input power and cp is
    // the power the target matrix produces. u comes from their tracked ratio in dB, and a ratio
    // below floor_db counts as floor_db, which bounds u.
    if ((mode & 0x2u) && (mode & 0x4u) && !(mode & 0x20u)) {
        const float h = q + 1.0f;
        const float cp = 2.0f * c->ambience * c->ambience * t + (l * c->width) * (l * c->width) * (m + o);
        st->s1 = track(st->s1, h, c->det_attack, c->det_release, c->det_slew);
        st->s2 = track(st->s2, cp, c->det_attack, c->det_release, c->det_slew);
        const float u = std::pow(10.0f, (c->ref_db - std::max(c->floor_db, db10((st->s2 + 1e-4f) / (st->s1 + 1e-4f)))) *
                                            c->slope * 0.05f);
        const float ta = (m + o) * l;
        st->ea += (st->ea < ta ? c->det_attack : c->det_release) * (ta - st->ea);
        // ea tracks the direct share ta and is capped at (1 − 10^(ambience_limit_db/10))·cp. This
        // bounds how far the remaining share (cp − ea)/cp can pull B down.
        st->ea = std::min(st->ea, (1.0f - std::pow(10.0f, c->ambience_limit_db / 10.0f)) * cp);
        B = u * g0 * std::sqrt(std::max(0.0f, (cp - st->ea) / (cp + 1e-20f)));
        loudness = true;
    } else if ((mode & 0x4u) && !(mode & 0x20u) && !(mode & 0x2u)) {
        B = std::pow(10.0f, c->ref_db / 20.0f) * g0;
        loudness = true;
    }
    // 5. room compensation
    if (mode & 0x8u) {
        const float h = (mode & 0x2u) ? (m + o) * c->width * c->width + 2.0f * c->ambience * c->ambience * t
                                      : st->p0 + st->p1;
        const float gd = m2n_detector_gain(&c->detector, &st->history, h);
        t00 *= gd;
        t01 *= gd;
        t10 *= gd;
        t11 *= gd;
    }
    // 6. peak limiter
    float ul = 1.0f;
    if (mode & 0x10u) {
        // The local record copies the compressor's limiter fields under the names limiter_target
        // reads, with limit_db taken from the argument.
        struct {
            int32_t peak_hold;
            float slow_attack, slow_release, slow_slew, fast_attack, fast_release, limit_db, limit_floor,
                limit_ratio, limit_gain;
        } cfg{c->peak_hold,    c->slow_attack, c->slow_release, c->slow_slew,  c->fast_attack,
              c->fast_release, limit_db,       c->limit_floor,  c->limit_ratio, c->limit_gain};
        ul = limiter_target(&cfg, st->slow, st->fast, st->held_peak, pk);
    }
    // 7. matrix smoothing coefficients
    auto coeff = [&](float v, float y) {
        // Uses attack when the target entry's magnitude is at least the current one, and release
        // otherwise. Mode 1 scales the coefficient by the relative change; mode 2 scales it by the
        // absolute change, capped at 1. For example, mode 1 with target 1 and current 0.5 halves
        // it. matrix_floor keeps every entry moving.
        float k = std::fabs(v) >= std::fabs(y) ? c->matrix_attack : c->matrix_release;
        const float diff = std::fabs(std::fabs(v) - std::fabs(y));
        if (c->matrix_mode == 1)
            k *= std::min(1.0f, diff / std::max(std::fabs(y), std::fabs(v) + 1e-20f));
        else if (c->matrix_mode == 2)
            k *= std::min(1.0f, diff);
        return std::max(k, c->matrix_floor);
    };
    const float k00 = coeff(t00, st->m00), k01 = coeff(t01, st->m01), k10 = coeff(t10, st->m10),
                k11 = coeff(t11, st->m11);
    // 8. per sample
    float M = loudness ? st->m : 1.0f;
    float L = st->l;
    // Chosen once per frame: the limiter gain uses gain_fast when the current gain is at or above
    // the target times gain_switch. The loudness gain always uses gain_slow.
    const float kl = L >= ul * c->gain_switch ? c->gain_fast : c->gain_slow;
    const float gs = c->gain_slow;
    float m00 = st->m00, m01 = st->m01, m10 = st->m10, m11 = st->m11;
    float* y0 = out[0];
    float* y1 = out[1];
    for (int k = 0; k < n; ++k) {
        M = (1.0f - gs) * M + gs * B;
        L = (1.0f - kl) * L + kl * ul;
        m00 += k00 * (t00 - m00);
        m01 += k01 * (t01 - m01);
        m10 += k10 * (t10 - m10);
        m11 += k11 * (t11 - m11);
        // Both inputs are read before either output is written, so out may be the same buffers as
        // in, as m2n_depth_process passes them.
        const float a0 = x0[k], a1 = x1[k];
        const float g = M * L;
        y0[k] = g * (m00 * a0 + m01 * a1);
        y1[k] = g * (m10 * a0 + m11 * a1);
    }
    // 9.
    st->m00 = m00;
    st->m01 = m01;
    st->m10 = m10;
    st->m11 = m11;
    st->l = L;
    if (loudness) st->m = M;
}

}  // namespace

void m2n_compressor_process(const m2n_compressor* c, m2n_compressor_state* st, const float* const in[2],
                            float* const out[2], uint32_t mode) {
    // The caller chooses the mode bits, while the band entry point below takes them from the
    // compressor's own flags.
    compress(c, st, in, out, mode, c->limit_db);
}

void m2n_band_compressor_process(const m2n_compressor* c, m2n_compressor_state* st, const float* const in[2],
                                 float* const out[2]) {
    compress(c, st, in, out, c->flags, c->limit_db);
}

void m2n_level_control(const m2n_compressor* c, m2n_compressor_state* st, float* const pair[2], float ea,
                       float eb) {
    // Stand-alone loudness control. s1 tracks eb and s2 tracks ea with the slew-limited tracker.
    // Bit 0x4 of flags multiplies in the ratio-based loudness term, and the smoothed gain scales
    // both channels in place.
    st->s1 = track(st->s1, eb, c->det_attack, c->det_release, c->det_slew);
    st->s2 = track(st->s2, ea, c->det_attack, c->det_release, c->det_slew);
    float g = c->base_gain;
    if (c->flags & 0x4u)
        g *= std::pow(10.0f, (c->ref_db - std::max(c->floor_db, db10((st->s2 + 1e-4f) / (st->s1 + 1e-4f)))) *
                                 c->slope * 0.05f);
    float m = st->m;
    const float k = c->gain_slow;
    for (int i = 0; i < c->n; ++i) {
        m = (1.0f - k) * m + k * g;
        pair[0][i] *= m;
        pair[1][i] *= m;
    }
    st->m = m;
}

void m2n_limiter_process(const m2n_limiter* l, m2n_limiter_state* st, float* const pair[2],
                         const float* const* sidechain, float* const out[2]) {
    const int n = l->n;
    // With a null sidechain, peaks are measured on the signal being limited.
    const float* a = sidechain ? sidechain[0] : pair[0];
    const float* b = sidechain ? sidechain[1] : pair[1];
    const float pk = block_peak(a, b, n, l->peak_block);
    float g = 1.0f;
    // Bit 0x1 bypasses detection: the target is 1 and the envelopes and held peak are left
    // untouched, but the gain still glides toward 1.
    if (!(l->flags & 0x1u)) g = limiter_target(l, st->slow, st->fast, st->held_peak, pk);
    // The choice between fast and slow smoothing is made once per frame, not per sample.
    const float k = st->gain >= g * l->gain_switch ? l->gain_fast : l->gain_slow;
    float gain = st->gain;
    for (int i = 0; i < n; ++i) {
        gain = (1.0f - k) * gain + k * g;
        // Each input sample is read before the matching output sample is written, so out may alias
        // pair, as m2n_depth_process passes it.
        out[0][i] = gain * pair[0][i];
        out[1][i] = gain * pair[1][i];
    }
    st->gain = gain;
}
