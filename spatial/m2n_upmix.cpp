// FFT upmix core: per-band analysis of the front pair into direct and ambient
// shares, a 3 x 2 gain matrix per band and overlap-add synthesis of left,
// right and centre. One frame of latency. Audio thread; no allocation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "m2n_internal.h"

namespace {

// Gain slots named output first, input second: G_LR is the weight of the right input in the left
// output and G_CL that of the left input in the centre; they index tg and st->g.
enum { G_LL, G_RL, G_CL, G_LR, G_RR, G_CR };

inline float db10(float x) { return 10.0f * std::log10(x); }

// Per-bin gains of one output from its band values: g1 on X_first, g2 (with
// optional imaginary part g2i) on X_second.
void apply_gains(const m2n_upmix* up, const float* g1, const float* g2, const float* g2i, const kv_complex* x1,
                 const kv_complex* x2, kv_complex* y) {
    const int half = up->fft.size / 2;
    // Linear interpolation of band gains per bin: bin_lo[k] is the band below bin k and
    // bin_frac[k] its position toward the next, e.g. lo 3, frac 0.25, g[3] 1, g[4] 0.6 gives 0.9.
    // It reads g[lo + 1], which is why callers fill entry nb.
    auto at = [&](const float* g, int k) {
        const int lo = up->bin_lo[k];
        return g[lo] + up->bin_frac[k] * (g[lo + 1] - g[lo]);
    };
    // DC and Nyquist: real parts only.
    y[0].re = at(g1, 0) * x1[0].re + at(g2, 0) * x2[0].re;
    // Bin 0 carries the Nyquist value in its imaginary part, so that part takes the gains at index
    // half.
    y[0].im = at(g1, half) * x1[0].im + at(g2, half) * x2[0].im;
    // With g2i the second gain is complex, (br + i bi) times X2, multiplied out in the two lines
    // below; this rotates the second input's phase before the sum.
    if (g2i) {
        for (int k = 1; k < half; ++k) {
            const float a = at(g1, k), br = at(g2, k), bi = at(g2i, k);
            y[k].re = a * x1[k].re + br * x2[k].re - bi * x2[k].im;
            y[k].im = a * x1[k].im + br * x2[k].im + bi * x2[k].re;
        }
    } else {
        for (int k = 1; k < half; ++k) {
            const float a = at(g1, k), b = at(g2, k);
            y[k].re = a * x1[k].re + b * x2[k].re;
            y[k].im = a * x1[k].im + b * x2[k].im;
        }
    }
}

}  // namespace

// Processes one frame: prev holds the previous n samples per channel unstrided, in the new n
// strided by in_stride. st carries smoothed band statistics, gains and overlap tails between
// calls, and heap is scratch. The left, right and centre results are added into out.
void m2n_upmix_process(const m2n_upmix* up, m2n_upmix_state* st, const float* const prev[2], m2n_heap* heap,
                       float* const in[2], float* const out[5], float* const* extra, int n_extra,
                       bool centre_is_side) {
    const int n = up->n;
    const int half = up->fft.size / 2;
    const uint32_t fl = up->flags;
    const int nb = up->n_bands;
    float* bass[2] = {heap->bass[0], heap->bass[1]};

    // 1. bass of the previous frame
    if (fl & 0x2u) {
        // Bass is split from prev, the previous frame, rather than from in, so it lines up with
        // the one frame of latency of the FFT path.
        for (int v = 0; v < 2; ++v) {
            kv_biquad_process(&up->bass_split_a, &st->bass_a[v], prev[v], bass[v], n);
            kv_biquad_process(&up->bass_split_b, &st->bass_b[v], bass[v], bass[v], n);
        }
        // Flags 0x40 and 0x100 silence both bass buffers; 0x400 only the left and 0x800 only the
        // right.
        if (fl & (0x40u | 0x100u | 0x400u)) std::memset(bass[0], 0, sizeof(float) * n);
        if (fl & (0x40u | 0x100u | 0x800u)) std::memset(bass[1], 0, sizeof(float) * n);
    }

    // 2. analysis over the previous and the current frame
    kv_complex* X[2] = {heap->spectrum[0], heap->spectrum[1]};
    const bool blended = fl & 0x4000000u;
    for (int v = 0; v < 2; ++v) {
        // Each analysis spans the previous frame followed by the new one, so successive windows
        // overlap by n samples.
        std::memcpy(heap->time, prev[v], sizeof(float) * n);
        // The long cast keeps k * in_stride from overflowing int.
        for (int k = 0; k < n; ++k) heap->time[n + k] = in[v][static_cast<long>(k) * up->in_stride];
        if (blended)
            kv_fft_forward_windowed_ex(&up->fft, heap->time, X[v], heap->fft_work, up->window_blend);
        else
            kv_fft_forward_windowed(&up->fft, heap->time, X[v], heap->fft_work);
    }

    // 3. per band: statistics, shares, target gains, smoothing
    const kv_complex* xl = X[0];
    const kv_complex* xr = X[1];
    for (int w = 0; w < nb; ++w) {
        // Band 0 starts at bin 1 because bin 0 packs DC and Nyquist; those are added below to the
        // first and last band, real parts only.
        const int b0 = w == 0 ? 1 : up->band_end[w - 1];
        const int b1 = std::min(up->band_end[w], half);
        float pl = 0, pr = 0, cr = 0, ci = 0;
        for (int k = b0; k < b1; ++k) {
            pl += xl[k].re * xl[k].re + xl[k].im * xl[k].im;
            pr += xr[k].re * xr[k].re + xr[k].im * xr[k].im;
            cr += xl[k].re * xr[k].re + xl[k].im * xr[k].im;
            // cr + i ci sums L times conj(R), the cross-spectrum of the pair.
            ci += xl[k].im * xr[k].re - xl[k].re * xr[k].im;
        }
        if (w == 0) {
            pl += xl[0].re * xl[0].re;
            pr += xr[0].re * xr[0].re;
            cr += xl[0].re * xr[0].re;
        }
        if (w == nb - 1) {
            pl += xl[0].im * xl[0].im;
            pr += xr[0].im * xr[0].im;
            cr += xl[0].im * xr[0].im;
        }
        // T follows band energy with attack when it rises and release when it falls, and never
        // sits below level_floor times the current energy; the 1e-20 keeps it positive.
        const float E = pl + pr;
        float& T = st->t[w];
        {
            const float c = E > T ? up->level_attack : up->level_release;
            T = (1.0f - c) * T + c * E + 1e-20f;
            T = std::max(T, up->level_floor * E);
        }
        const float prev_e = st->p_l[w] + st->p_r[w];
        const float base = E >= prev_e ? up->stat_attack : up->stat_release;
        float c;
        // Relative energy change, capped at 1: prev_e 1 and E 2 give 1/2 times stat_change_scale.
        const float rel = std::min(1.0f, std::fabs(E - prev_e) / std::max(prev_e, E + 1e-20f) * up->stat_change_scale);
        // Mode 1 smooths faster on large changes, down to stat_floor; mode 2 also uses the fixed
        // gate_coeff whenever E is at or below gate_ratio times T; any other mode uses plain
        // attack or release.
        if (up->smooth_mode == 1)
            c = std::max(up->stat_floor, rel * base);
        else if (up->smooth_mode == 2)
            c = E <= T * up->gate_ratio ? up->gate_coeff : std::max(up->stat_floor, rel * base);
        else
            c = base;
        float& PL = st->p_l[w];
        float& PR = st->p_r[w];
        float& CR = st->c_re[w];
        float& CI = st->c_im[w];
        PL = (1.0f - c) * PL + c * pl + 1e-20f;
        PR = (1.0f - c) * PR + c * pr + 1e-20f;
        CR = (1.0f - c) * CR + c * cr + 1e-20f;
        CI = (1.0f - c) * CI + c * ci + 1e-20f;

        // With flag 0x2000 at or above phase_band the cross-spectrum magnitude counts, so
        // phase-shifted correlation still counts; otherwise only its real part, and negative
        // correlation counts as none.
        const float num = ((fl & 0x2000u) && w >= up->phase_band) ? std::sqrt(CR * CR + CI * CI) : std::max(CR, 1e-20f);
        const float norm = std::max(std::sqrt(PL * PR), 1e-20f);
        const float rho = std::min(0.98f, num / norm);
        const float rho_r = std::min(0.98f, CR / norm);
        const float d = std::max(-30.0f, std::min(30.0f, db10(PR) - db10(PL)));
        const float q = std::pow(10.0f, d / 10.0f);
        const float s = std::sqrt(q);
        // All quantities are normalised to the left power: q is PR/PL and a the cross term,
        // coherence times sqrt(q).
        const float a = std::max(up->coherence_floor, rho) * s;
        const float a_r = std::max(up->coherence_floor, rho_r) * s;
        // Smaller root of A² - (1+q)A + q - a² = 0, so the direct parts (1-A)(q-A) multiply to a².
        // Example q 1, a 0.5: A = (2 - 1)/2 = 0.5, DL = DR = 0.5.
        float A = 0.5f * ((1.0f + q) - std::sqrt(std::max(0.0f, (1.0f + q) * (1.0f + q) - 4.0f * (q - a * a)))) *
                  up->ambient_scale;
        A = std::min(std::max(A, 0.0f), std::min(1.0f, q));
        const float DL = 1.0f - A, DR = q - A;
        const float Dx = std::sqrt(std::max(0.0f, DL * DR));
        // Inverse of the input covariance [[1, a], [a, q]]; multiplying target correlations r by
        // it gives the two input weights of an output.
        const float det = 1.0f / std::max(1e-20f, q - a * a);
        const float k11 = q * det, k12 = -a * det, k22 = det;

        // direct redistribution
        const float e = up->direct_exponent;
        // Raises the direct parts to direct_exponent and rescales to the same total: e 2, DL 0.8,
        // DR 0.2 become 0.941 and 0.059.
        float uL = std::pow(std::max(DL, 0.0f), e), uR = std::pow(std::max(DR, 0.0f), e);
        const float sc = (DL + DR) / (uL + uR + 1e-20f);
        uL *= sc;
        uR *= sc;
        // uC is the part common to both sides; centre_split of it leaves each side, and the 1e-20
        // floor keeps both sides positive.
        const float uC = std::min(uL, uR);
        const float mm = uC * up->centre_split;
        uL = std::max(1e-20f, uL - mm);
        uR = std::max(1e-20f, uR - mm);
        const float S = uL + uR + uC;
        // The exponent depends on whether the centre outweighs both sides together; the rescale
        // keeps wL + wR + wC equal to S.
        const float e2 = uC > uL + uR ? up->centre_exponent_hi : up->centre_exponent_lo;
        float wL = std::pow(uL, e2), wR = std::pow(uR, e2), wC = std::pow(uC, e2);
        const float sc2 = S / (wL + wR + wC + 1e-20f);
        wL *= sc2;
        wR *= sc2;
        wC *= sc2;
        if (!(fl & 0x200000u)) {
            const float p = up->dry_mix, f = up->centre_fold;
            const float t = (f - 1.0f) * wC * p;
            wL = std::max(1e-4f, (1.0f - p) * wL + DL * p + t);
            wR = std::max(1e-4f, (1.0f - p) * wR + DR * p + t);
            wC = wC * (1.0f - p) * f;
        }

        float tg[6];
        const float cl = up->centre_level;
        if (fl & 0x80000u) {
            // Equal centre gains on L + R, whose power relative to PL is 1 + q + 2a (2a_r with
            // flag 0x8000000), sized to carry wC.
            const float z = (fl & 0x8000000u) ? 2.0f * a_r : 2.0f * a;
            tg[G_CL] = tg[G_CR] = std::max(0.032f, std::sqrt(wC / std::max(1e-20f, q + 1.0f + z))) * cl * 1.41f;
        } else {
            // Otherwise rL and rR are the centre's target correlations with each input: the
            // stronger side's direct part scaled to wC, plus p0 A of ambient on that side, solved
            // through k11, k12, k22.
            const float p0 = 0.04512f * cl * cl;
            float rL, rR;
            if (DL > DR) {
                const float h = std::sqrt(wC / std::max(1e-20f, DL)) * 1.41f * cl * cl;
                rL = h * DL + p0 * A;
                rR = h * Dx;
            } else {
                const float h = std::sqrt(wC / std::max(1e-20f, DR)) * 1.41f * cl * cl;
                rR = h * DR + p0 * A;
                rL = h * Dx;
            }
            tg[G_CL] = k11 * rL + k12 * rR;
            tg[G_CR] = k12 * rL + k22 * rR;
        }
        const float sl = up->side_level, sl2 = sl * sl;
        if (fl & 0x10000000u) {
            // Diagonal mode: each side output is its own input alone, sized to carry its share
            // plus A; the right divides by q because shares are relative to PL.
            tg[G_LL] = std::min(4.0f, std::max(0.032f, std::sqrt(wL + A))) * sl;
            tg[G_LR] = 0.0f;
            tg[G_RL] = 0.0f;
            tg[G_RR] = std::min(4.0f, std::max(0.032f, std::sqrt((wR + A) / std::max(1e-20f, q)))) * sl;
        } else {
            {
                const float h = std::min(4.0f, std::max(0.032f, std::sqrt(wL / std::max(1e-20f, DL))) * sl2);
                // Target correlations of the left output: h DL plus sl² A with the left input, h
                // Dx with the right.
                const float rL = h * DL + sl2 * A, rR = h * Dx;
                tg[G_LL] = k11 * rL + k12 * rR;
                tg[G_LR] = k12 * rL + k22 * rR;
                if (fl & 0x40000u) {
                    // den is the output power relative to PL for these weights; the correction
                    // only raises it, by at most sqrt(2): a ratio of 1.5 gives f of about 1.22.
                    const float den = tg[G_LL] * tg[G_LL] + 2.0f * a * tg[G_LL] * tg[G_LR] + q * tg[G_LR] * tg[G_LR];
                    const float f = std::sqrt(std::min(2.0f, std::max(1.0f, (wL + A) / std::max(1e-20f, den))));
                    tg[G_LL] *= f;
                    tg[G_LR] *= f;
                }
            }
            {
                const float h = std::min(4.0f, std::max(0.032f, std::sqrt(wR / std::max(1e-20f, DR))) * sl2);
                // Mirror of the left case: the correlations swap roles and the weights land in
                // G_RL (left input) and G_RR.
                const float rR = h * DR + sl2 * A, rL = h * Dx;
                tg[G_RL] = k11 * rL + k12 * rR;
                tg[G_RR] = k12 * rL + k22 * rR;
                if (fl & 0x40000u) {
                    const float den = tg[G_RL] * tg[G_RL] + 2.0f * a * tg[G_RL] * tg[G_RR] + q * tg[G_RR] * tg[G_RR];
                    const float f = std::sqrt(std::min(2.0f, std::max(1.0f, (wR + A) / std::max(1e-20f, den))));
                    tg[G_RL] *= f;
                    tg[G_RR] *= f;
                }
            }
        }
        static const int order[6] = {G_CL, G_CR, G_LL, G_LR, G_RL, G_RR};
        for (int gi : order) {
            const float x = tg[gi];
            float& y = st->g[gi][w];
            // Flag 0x10000 takes targets at once; otherwise attack when the magnitude grows and
            // release when it shrinks. gain_mode 1 scales k by relative change and gain_mode 2 by
            // absolute change, both capped at 1. The clamp to [-1, 1.5] holds in both cases.
            if (fl & 0x10000u) {
                y = x;
            } else {
                float k = std::fabs(x) >= std::fabs(y) ? up->gain_attack : up->gain_release;
                const float diff = std::fabs(std::fabs(x) - std::fabs(y));
                if (up->gain_mode == 1)
                    k *= std::min(1.0f, diff / std::max(std::fabs(y), std::fabs(x) + 1e-20f) * up->gain_change_scale);
                else if (up->gain_mode == 2)
                    k *= std::min(1.0f, diff * up->gain_change_scale);
                if (gi != G_RL) k = std::max(k, up->gain_floor);
                y = (1.0f - k) * y + k * x;
            }
            y = std::max(-1.0f, std::min(1.5f, y));
        }
    }

    // 4. overrides
    for (int w = 0; w < nb; ++w) {
        // Overrides write the stored gains, so next frame's smoothing starts from them.
        if (fl & 0x1u) {
            st->g[G_LL][w] = st->g[G_RR][w] = 1.0f;
            st->g[G_RL][w] = st->g[G_CL][w] = st->g[G_LR][w] = st->g[G_CR][w] = 0.0f;
        }
        if (fl & (0x40u | 0x400u)) st->g[G_LL][w] = st->g[G_LR][w] = 0.0f;
        if (fl & (0x40u | 0x800u)) st->g[G_RL][w] = st->g[G_RR][w] = 0.0f;
        if (fl & 0x80u) st->g[G_CL][w] = st->g[G_CR][w] = 0.0f;
    }

    // 5. synthesis of left, right and centre
    const bool phase = (fl & 0x6000u) == 0x6000u;
    // One extra slot for the copy of the last band that at() reads.
    float g1[M2N_NBANDMAX + 1], g2[M2N_NBANDMAX + 1], g2i[M2N_NBANDMAX + 1];
    float* y = heap->frame;
    kv_complex* Y = heap->spectrum[2];
    for (int o = 0; o < 3; ++o) {
        const int first = o == 0 ? G_LL : o == 1 ? G_RR : G_CL;
        const int second = o == 0 ? G_LR : o == 1 ? G_RL : G_CR;
        for (int w = 0; w < nb; ++w) {
            g1[w] = st->g[first][w];
            g2[w] = st->g[second][w];
        }
        g1[nb] = g1[nb - 1];
        g2[nb] = g2[nb - 1];
        // Rotation applies only to outputs built from the full matrix: the sides unless in
        // diagonal mode, the centre unless flag 0x80000 is set.
        const bool use_phase = phase && (o < 2 ? !(fl & 0x10000000u) : !(fl & 0x80000u));
        if (use_phase) {
            // Above phase_band the second gain is turned by the unit cross-spectrum L·conj(R),
            // conjugated for the right output, which brings the second input into phase with the
            // first; below it the gain stays real.
            for (int w = 0; w < nb; ++w) {
                if (w < up->phase_band) {
                    g2i[w] = 0.0f;
                    continue;
                }
                const float cr = st->c_re[w], ci = st->c_im[w];
                const float inv = 1.0f / std::sqrt(cr * cr + ci * ci + 1e-20f);
                const float ur = cr * inv, ui = (o == 1 ? -ci : ci) * inv;
                const float g = g2[w];
                g2[w] = g * ur;
                g2i[w] = g * ui;
            }
            g2[nb] = g2[nb - 1];
            g2i[nb] = g2i[nb - 1];
        }
        const kv_complex* x1 = o == 1 ? X[1] : X[0];
        const kv_complex* x2 = o == 1 ? X[0] : X[1];
        apply_gains(up, g1, g2, use_phase ? g2i : nullptr, x1, x2, Y);

        // The inverse transform adds into tail; its first n samples are complete and go out, and
        // the next n move down for the following frame.
        float* tail = st->tail[o];
        if (blended)
            kv_fft_inverse_ola_ex(&up->fft, Y, tail, heap->fft_work, up->window_blend);
        else
            kv_fft_inverse_ola(&up->fft, Y, tail, heap->fft_work);
        std::memcpy(y, tail, sizeof(float) * n);
        std::memmove(tail, tail + n, sizeof(float) * n);

        // High split, the counterpart of the bass path, on all three outputs.
        if (fl & 0x2u) {
            kv_biquad_process(&up->high_split_a, &st->high_a[o], y, y, n);
            kv_biquad_process(&up->high_split_b, &st->high_b[o], y, y, n);
        }
        // extra outputs
        if (extra) {
            // Left and right extras get the side output with side_level divided back out (0.001
            // avoids division by zero) plus bass; the centre pass then adds into them, so the
            // order of o matters.
            if (o < 2 && n_extra > o) {
                const float k = 1.0f / (up->side_level + 0.001f);
                float* ex = extra[o];
                for (int i = 0; i < n; ++i) ex[i] = y[i] * k;
                if (fl & 0x2u)
                    for (int i = 0; i < n; ++i) ex[i] += up->bass_extra_gain * bass[o][i];
            } else if (o == 2) {
                // Flag 0x1000 gives the centre its own extra when there are three; otherwise it
                // goes into the first two at 0.71 with centre_level divided out.
                if (fl & 0x1000u) {
                    if (n_extra > 2) std::memcpy(extra[2], y, sizeof(float) * n);
                } else if (n_extra >= 2) {
                    const float k = 0.71f / (up->centre_level + 0.001f) * up->centre_extra_gain;
                    for (int i = 0; i < n; ++i) {
                        extra[0][i] += k * y[i];
                        extra[1][i] += k * y[i];
                    }
                }
            }
        }
        // centre mixed back into the front pair
        if (o == 2 && (fl & 0x200000u)) {
            // Runs in the centre pass, after left and right were already added to out. With f near
            // 1 the fronts are blended toward the dry prev by p and the centre scaled by sqrt(1 -
            // p); otherwise sqrt(p) 0.71 f of the centre goes into each front.
            const float p = up->dry_mix, f = up->centre_fold;
            if (std::fabs(1.0f - f) < 0.01f) {
                for (int v = 0; v < 2; ++v) {
                    float* fr = out[v];
                    if (!fr) continue;
                    for (int i = 0; i < n; ++i) {
                        float& s = fr[static_cast<long>(i) * up->out_stride];
                        s = p * prev[v][i] + (1.0f - p) * s;
                    }
                }
                const float k = std::sqrt(std::max(0.0f, 1.0f - p));
                for (int i = 0; i < n; ++i) y[i] *= k;
            } else {
                const float k = std::sqrt(std::max(0.0f, p)) * 0.71f * f;
                for (int v = 0; v < 2; ++v)
                    if (out[v])
                        for (int i = 0; i < n; ++i) out[v][static_cast<long>(i) * up->out_stride] += k * y[i];
                const float ky = std::sqrt(std::max(0.0f, 1.0f - p)) * f;
                for (int i = 0; i < n; ++i) y[i] *= ky;
            }
        }
        // equalisers
        if (o == 2 && (fl & 0x10u) && !centre_is_side) {
            // A negative gain skips scaling; EQ sections run only where enabled.
            if (up->centre_eq_gain >= 0.0f)
                for (int i = 0; i < n; ++i) y[i] *= up->centre_eq_gain;
            for (int k = 0; k < 4; ++k)
                if (up->centre_eq_on[k]) kv_biquad_process(&up->centre_eq[k], &st->centre_eq[k], y, y, n);
        }
        // Front-side EQ runs here only with flag 0x800000; without it step 7 applies the same EQ
        // to the derived side outputs.
        if (o < 2 && (fl & 0x20u) && (fl & 0x800000u)) {
            if (up->side_eq_gain >= 0.0f)
                for (int i = 0; i < n; ++i) y[i] *= up->side_eq_gain;
            for (int k = 0; k < 4; ++k)
                if (up->side_eq_on[k]) kv_biquad_process(&up->side_eq[k], &st->front_eq[o][k], y, y, n);
        }
        // Outputs beyond n_out are computed but not written; fronts get their bass back at
        // side_level.
        if (o < up->n_out && out[o]) {
            float* dst = out[o];
            const long s = up->out_stride;
            for (int i = 0; i < n; ++i) dst[i * s] += y[i];
            if (o < 2 && (fl & 0x2u))
                for (int i = 0; i < n; ++i) dst[i * s] += up->side_level * bass[o][i];
        }
    }

    // 6. output level
    if (std::fabs(up->output_level - 1.0f) > 0.01f)
        for (int o = 0; o < up->n_out; ++o)
            if (out[o])
                for (int i = 0; i < n; ++i) out[o][static_cast<long>(i) * up->out_stride] *= up->output_level;

    // 7. side outputs derived from the front outputs
    if (up->side_split_on && out[2] && out[3] && out[4]) {
        const long s = up->out_stride;
        for (int i = 0; i < n; ++i) {
            float& L = out[0][i * s];
            float& R = out[1][i * s];
            float& C = out[2][i * s];
            // Side shares are taken before the fronts change; the side outputs are overwritten,
            // not added to.
            const float sL = up->side_take * L, sR = up->side_take * R;
            // When the centre is a side, it is spread to both fronts at 0.71 and its own output
            // stays as it was.
            if (centre_is_side) {
                const float cc = C;
                L = up->front_keep * L + 0.71f * cc;
                R = up->front_keep * R + 0.71f * cc;
            } else {
                L = up->front_keep * L + up->centre_to_front * C;
                R = up->front_keep * R + up->centre_to_front * C;
                C = up->centre_keep * C;
            }
            out[3][i * s] = sL;
            out[4][i * s] = sR;
        }
        if ((fl & 0x20u) && !(fl & 0x800000u)) {
            for (int v = 0; v < 2; ++v) {
                float* sd = out[3 + v];
                if (up->side_eq_gain >= 0.0f)
                    for (int i = 0; i < n; ++i) sd[i * s] *= up->side_eq_gain;
                for (int k = 0; k < 4; ++k)
                    if (up->side_eq_on[k])
                        kv_biquad_process_strided(&up->side_eq[k], &st->side_eq[v][k], sd, sd, n, up->out_stride);
            }
        }
    }
}
