// Clarity module: band split, per-band gain computers and room-energy
// detectors. Audio thread; no allocation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "m2n_internal.h"

// Turns one block energy x into a gain factor by comparing x with a prediction drawn from past
// blocks. Flag 0x1 bypasses this: it returns out_scale and sets the smoother to 1, so the gain
// restarts from unity once the flag clears.
float m2n_detector_gain(const m2n_detector* d, m2n_detector_history* h, float x) {
    if (d->flags & 0x1u) {
        h->smoothed = 1.0f;
        return d->out_scale;
    }
    // Prediction of the room's energy from this block and the past ones.
    double a = d->kernel[0] * static_cast<double>(x);
    // h->index is the slot about to be written, so the first step back reaches the newest stored
    // block. kernel[0] weights the current x and kernel[k] the block k steps older.
    int idx = h->index;
    for (int k = 1; k < M2N_KERNEL; ++k) {
        idx = idx == 0 ? M2N_RING - 1 : idx - 1;
        a += d->kernel[k] * static_cast<double>(h->past[idx]);
    }
    // x is stored only after the prediction, so it is not weighted twice in this block.
    h->past[h->index] = x;
    h->index = h->index + 1 >= M2N_RING ? 0 : h->index + 1;

    // tail_mix blends the prediction with x: 0 gives x and 1 gives the prediction a.
    const float c = static_cast<float>((a - x) * d->tail_mix + x);
    // e is the square root of the predicted-to-current energy ratio, clamped to 1e-10..1. For
    // example x = 4 and c = 1 give e = 0.5.
    float e = std::min(1.0f, std::sqrt(std::max(0.0f, c) / (x + 1e-20f)));
    e = std::max(1e-10f, e);
    // Unless flag 0x2 is set, a block whose e exceeded hold_level makes the next block's e at
    // least as large. held keeps the unheld value, so the hold lasts only one block.
    if (!(d->flags & 0x2u)) {
        const int prev_hold = h->hold;
        const float prev_held = h->held;
        h->held = e;
        h->hold = e > d->hold_level;
        if (prev_hold) e = std::max(e, prev_held);
    }
    // Flag 0x4 fixes the scale. Otherwise the latch picks scale_fixed while set and scale_idle
    // while clear.
    float scale;
    if (d->flags & 0x4u)
        scale = d->scale_fixed;
    else
        scale = h->latch ? d->scale_fixed : d->scale_idle;
    const float m = std::min(1.0f, e * scale);
    // With e = 0.5 and scale 1, m = 0.5 and f = 0.5^exp_b (about 0.354 at 1.5). With scale 4, m =
    // 1 and f = 0.5^exp_a.
    const float f = std::pow(e / m, d->exp_a) * std::pow(m, d->exp_b);
    if (!(d->flags & 0x4u)) {
        // Hysteresis: the latch clears when m reaches exactly 1 and sets again only once m falls
        // below 0.99.
        if (h->latch && m == 1.0f) h->latch = 0;
        else if (!h->latch && m < 0.99f) h->latch = 1;
    }
    // One-pole smoothing that uses attack when f rises and release when it falls.
    h->smoothed += (f > h->smoothed ? d->attack : d->release) * (f - h->smoothed);
    return std::max(d->min_gain, h->smoothed) * d->out_scale;
}

namespace {

// x moves towards target, rising by at most tracker * slew + target * 0.02.
inline float track(float tracker, float target, float attack, float release, float slew) {
    // With tracker 1, target 10 and slew 2, x = min(10, 2 + 0.2) = 2.2. An attack of 0.5 then
    // gives 1.6, which limits how fast a rise can follow.
    const float x = std::min(target, tracker * slew + target * 0.02f);
    const float k = target > tracker ? attack : release;
    return k * x + (1.0f - k) * tracker;
}

// Piecewise-linear map through (curve_start, curve_start), (knee_in, knee_out) and (curve_end,
// curve_end), with identity outside. For example start -40, knee -20 to -30 and end 0 map -30 to
// -35.
inline float curve_map(const m2n_gain_computer* gc, float x) {
    const float s = gc->curve_start, e = gc->curve_end, ki = gc->knee_in, ko = gc->knee_out;
    if (x <= s || x >= e) return x;
    if (x < ki) return ki > s ? s + (x - s) * (ko - s) / (ki - s) : ko;
    return e > ki ? ko + (x - ki) * (e - ko) / (e - ki) : x;
}

}  // namespace

void m2n_gain_computer_process(const m2n_gain_computer* gc, m2n_gain_computer_state* st,
                               float* const* signals, float level, const m2n_detector* det,
                               m2n_detector_history* history, float* const* out) {
    // Clamped because v and the state arrays hold M2N_CLARITY_CH channels.
    const int nch = std::min(gc->n_channels, M2N_CLARITY_CH);
    // A block of zero or less treats the whole frame as one block. A frame of 512 with blocks of
    // 100 runs five full blocks and one of 12.
    const int blk = gc->block > 0 ? gc->block : gc->frame_size;
    uint32_t b = gc->flags;
    const bool bypass = b & 0x1u;
    const float makeup = bypass ? 1.0f : gc->makeup;
    // Bypass also clears the curve (0x2) and limiter (0x4) bits, so u = 1 and kk = 0. Only the
    // detector and the smoothing still act on the gain.
    if (bypass) b &= ~0x6u;
    for (int start = 0; start < gc->frame_size; start += blk) {
        const int len = std::min(blk, gc->frame_size - start);
        // 1. detection
        float v[M2N_CLARITY_CH];
        // pk is a running peak over the channels read so far in this block. The 1e-20 seeds keep
        // later ratios and logarithms finite.
        float pk = 0.0f, c = 1e-20f;
        for (int j = 0; j < nch; ++j) {
            const float* x = signals[j] + start;
            float s = 1e-20f;
            for (int k = 0; k < len; ++k) {
                s += x[k] * x[k];
                pk = std::max(pk, std::fabs(x[k]));
            }
            v[j] = (b & 0x2000u) ? pk * pk : s;
            c += s;
        }
        // Scaled like the reference r, so both are compared in the same units.
        for (int j = 0; j < nch; ++j) v[j] *= 1e-6f;
        const float r = level * 1e-6f;
        // 2. band energy
        const float f = ((b & 0x400u) ? pk * pk : c / (nch * static_cast<float>(len) * 12.0f)) * 1e-6f;
        float k = f >= st->energy ? gc->energy_attack : gc->energy_release;
        // The adaptive factor grows with the relative change, held between 0.25 and 1. An energy
        // that doubles gives 2·E/2E = 1, a full step.
        if (gc->adaptive)
            k *= std::max(0.25f, std::min(1.0f, 2.0f * std::fabs(f - st->energy) / std::max(st->energy, f + 1e-20f)));
        st->energy = (1.0f - k) * st->energy + k * f + 1e-20f;
        float h = st->energy;
        // 3. channel energies
        for (int j = 0; j < nch; ++j) {
            float& ej = st->energy_ch[j];
            float kj = v[j] >= ej ? gc->energy_attack : gc->energy_release;
            if (gc->adaptive) kj *= std::max(0.25f, std::fabs(v[j] - ej) / std::max(ej, v[j] + 1e-20f));
            ej = (1.0f - kj) * ej + kj * v[j] + 1e-20f;
            v[j] = ej;
        }
        // 4. reference
        if (r >= 0.0f) {
            if (b & 0x1000u) {
                h = r;
            } else {
                st->r_band = track(st->r_band, h, gc->ref_attack, gc->ref_release, gc->ref_slew);
                st->r_ref = track(st->r_ref, r, gc->ref_attack, gc->ref_release, gc->ref_slew);
                h = h * (st->r_ref + 1e-20f) / (st->r_band + 1e-20f);
            }
        }
        // 5. level
        st->level = std::max(1e-20f, track(st->level, h, gc->level_attack, gc->level_release, gc->level_slew));
        const float o = 10.0f * std::log10(st->level);
        // 6. static curve
        float t = 0.0f;
        if (b & 0x2u) {
            const float sp = gc->curve_spread;
            // Averaging the map at o and o ± curve_spread rounds the corners of the curve. t is
            // the gain in dB, mapped minus input, and 0.3333f stands in for one third.
            t = (curve_map(gc, o) + curve_map(gc, o - sp) + curve_map(gc, o + sp)) * 0.3333f - o;
        }
        // The gain is capped at max_gain_db before conversion. For example t = -6 gives u of about
        // 0.501.
        const float u = std::pow(10.0f, std::min(t, gc->max_gain_db) / 20.0f);
        // 7. output level
        h = h * u * u;
        st->out_level = std::max(1e-20f, track(st->out_level, h, gc->out_attack, gc->out_release, gc->out_slew));
        const float w = 10.0f * std::log10(st->out_level);
        // 8. limiter term
        float kk = 0.0f;
        if (b & 0x4u) {
            // The three-point average gives a soft knee of width spread. With target -10, output
            // -8 and spread 2, W = -2 and kk = (-4 - 2 + 0)/3 = -2 dB.
            const float W = gc->limit_target_db - w, s = gc->limit_spread_db;
            kk = (std::min(W - s, 0.0f) + std::min(W, 0.0f) + std::min(W + s, 0.0f)) * 0.3333f;
        }
        // 9.
        const float A = makeup * u * std::pow(10.0f, kk / 20.0f);
        // 10. apply
        if (b & 0x800u) {
            for (int j = 0; j < nch; ++j) {
                float B = A;
                if (det && history) B *= m2n_detector_gain(det, &history[j], v[j]);
                float& g = st->gain_ch[j];
                float kc = B >= g ? gc->gain_attack : gc->gain_release;
                const float diff = std::fabs(B - g);
                if (gc->gain_mode == 1)
                    kc *= std::max(0.25f, diff / std::max(g, B + 1e-20f));
                else if (gc->gain_mode == 2)
                    kc *= std::max(0.25f, diff);
                else if (gc->gain_mode == 3)
                    kc *= std::max(0.25f, std::max(B, g));
                // Each sample is read before its output is written at the same index, so signals
                // and out may be the same buffers, as m2n_clarity_process passes them.
                const float* x = signals[j] + start;
                float* y = out[j] + start;
                float gj = g;
                // The gain is smoothed per sample towards B and carried into the next block
                // through gain_ch.
                for (int n = 0; n < len; ++n) {
                    gj = (1.0f - kc) * gj + kc * B;
                    y[n] = gj * x[n];
                }
                g = gj;
            }
        } else {
            float target = A;
            if (det && history) target *= m2n_detector_gain(det, &history[0], ((b & 0x2000u) ? pk * pk : c) * 1e-6f);
            float kc = target >= st->gain ? gc->gain_attack : gc->gain_release;
            const float diff = std::fabs(target - st->gain);
            // Only gain modes 1 and 2 change the coefficient in the shared path.
            if (gc->gain_mode == 1)
                kc *= std::max(0.25f, std::min(1.0f, 2.0f * diff / std::max(st->gain, target + 1e-20f)));
            else if (gc->gain_mode == 2)
                kc *= std::max(0.25f, std::min(1.0f, 2.0f * diff));
            float g = st->gain;
            for (int n = 0; n < len; ++n) {
                g = (1.0f - kc) * g + kc * target;
                for (int j = 0; j < nch; ++j) out[j][start + n] = g * signals[j][start + n];
            }
            st->gain = g;
        }
    }
}

// The inputs are scaled in place by input_gain. work serves as scratch for detection and then for
// each band in turn.
void m2n_clarity_process(const m2n_clarity* c, m2n_clarity_state* st, float* const* in,
                         float* const* out, float* const* work) {
    const int n = c->frame_size;
    const int nch = std::min(c->n_channels, M2N_CLARITY_CH);
    const uint32_t f = c->flags;
    // 1.
    if (std::fabs(1.0f - c->input_gain) > 0.01f)
        for (int j = 0; j < nch; ++j)
            for (int k = 0; k < n; ++k) in[j][k] *= c->input_gain;
    // 2. overall level
    float lv = 1e-20f;
    // Without flag 0x8, lv stays at 1e-20 and acts as the reference level.
    if (f & 0x8u) {
        const bool peak = f & 0x2000000u;
        // Each channel is measured on its own unless flag 0x1000000 sums the channels into work[0]
        // first. Flag 0x10 passes the measured signal through two detection biquads.
        if (!(f & 0x1000000u)) {
            for (int j = 0; j < nch; ++j) {
                const float* x = in[j];
                if (f & 0x10u) {
                    kv_biquad_process(&c->detect_filter_a, &st->detect_a[j], in[j], work[j], n);
                    kv_biquad_process(&c->detect_filter_b, &st->detect_b[j], work[j], work[j], n);
                    x = work[j];
                }
                for (int k = 0; k < n; ++k) lv = peak ? std::max(lv, x[k] * x[k]) : lv + x[k] * x[k];
            }
        } else {
            float* sum = work[0];
            std::memset(sum, 0, sizeof(float) * n);
            for (int j = 0; j < nch; ++j)
                for (int k = 0; k < n; ++k) sum[k] += in[j][k];
            if (f & 0x10u) {
                // The summed signal uses the extra state slot at index M2N_CLARITY_CH, separate
                // from the per-channel slots.
                kv_biquad_process(&c->detect_filter_a, &st->detect_a[M2N_CLARITY_CH], sum, sum, n);
                kv_biquad_process(&c->detect_filter_b, &st->detect_b[M2N_CLARITY_CH], sum, sum, n);
            }
            if (peak) {
                float m = 0.0f;
                for (int k = 0; k < n; ++k) m = std::max(m, sum[k] * sum[k]);
                // The floor is needed here because m starts at 0.
                lv = std::max(m, 1e-20f);
            } else {
                for (int k = 0; k < n; ++k) lv += sum[k] * sum[k];
            }
        }
        // For a mean, 512 samples with a total of 12288 give 12288/(24·512) = 1, times
        // detect_scale.
        lv = peak ? lv * c->detect_scale * 0.01f : lv / (24.0f * n) * c->detect_scale;
    }
    // 3. bands
    if (f & (0x8u | 0x40u | 0x800000u)) {
        // Cleared because the bands are added into out.
        for (int j = 0; j < nch; ++j) std::memset(out[j], 0, sizeof(float) * n);
        const int nb = c->n_bands;
        // Each split runs the same section twice unless flag 0x10000000 asks for one pass.
        const int passes = (f & 0x10000000u) ? 1 : 2;
        for (int i = 0; i < nb; ++i) {
            for (int j = 0; j < nch; ++j) {
                float* w = work[j];
                // Band 0 is low-passed at split 0 and the last band high-passed at split nb-2. A
                // middle band i is low-passed at split i, then high-passed at split i-1. With
                // three bands, band 1 lies between splits 0 and 1.
                if (nb == 1) {
                    std::memcpy(w, in[j], sizeof(float) * n);
                } else if (i == 0) {
                    kv_biquad_process(&c->split_low[0], &st->split_low[0][0][j], in[j], w, n);
                    if (passes == 2) kv_biquad_process(&c->split_low[0], &st->split_low[0][1][j], w, w, n);
                } else if (i == nb - 1) {
                    kv_biquad_process(&c->split_high[i - 1], &st->split_high[i - 1][0][j], in[j], w, n);
                    if (passes == 2) kv_biquad_process(&c->split_high[i - 1], &st->split_high[i - 1][1][j], w, w, n);
                } else {
                    kv_biquad_process(&c->split_low[i], &st->split_low[i][0][j], in[j], w, n);
                    if (passes == 2) kv_biquad_process(&c->split_low[i], &st->split_low[i][1][j], w, w, n);
                    kv_biquad_process(&c->split_high[i - 1], &st->split_high[i - 1][0][j], w, w, n);
                    if (passes == 2) kv_biquad_process(&c->split_high[i - 1], &st->split_high[i - 1][1][j], w, w, n);
                }
            }
            // The band's gain is computed from work, with lv as the reference, and applied in
            // place. Detectors are used only under flag 0x40.
            m2n_gain_computer_process(&c->gain_computer[i], &st->band[i], work, lv,
                                      (f & 0x40u) ? &c->detector[i] : nullptr,
                                      (f & 0x40u) ? st->history[i] : nullptr, work);
            // A muted band is still processed, so its state keeps tracking, but it is left out of
            // the sum.
            if (!c->band_muted[i])
                for (int j = 0; j < nch; ++j)
                    for (int k = 0; k < n; ++k) out[j][k] += work[j][k];
        }
    } else {
        for (int j = 0; j < nch; ++j) std::memcpy(out[j], in[j], sizeof(float) * n);
        // On the pass-through path, the gain computer states of bands 0 to 3 are reset.
        for (int i = 0; i < 4; ++i) m2n_gain_computer_reset(&c->gain_computer[i], &st->band[i]);
    }
    // 4.
    if (c->output_gain != 1.0f)
        for (int j = 0; j < nch; ++j)
            for (int k = 0; k < n; ++k) out[j][k] *= c->output_gain;
}
