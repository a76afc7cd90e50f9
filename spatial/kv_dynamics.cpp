// Output dynamics: detector, compressor, limiter, gliding gain and meters.
#include "kv_dynamics.h"

#include <cmath>

namespace {

// Per-step smoothing coefficient of a time constant t (ms) for steps of n samples.
float coefficient(float t_ms, float n, float fs) {
    // A time of zero, a negative time or NaN gives 1, which makes the level jump straight to its
    // target. Example: 50 ms, n = 128, fs = 48000 gives 1 - exp(-128 / 2400), about 0.052 per
    // step.
    if (!(t_ms > 0.0f)) return 1.0f;
    return 1.0f - std::exp(-n / (t_ms * 0.001f * fs));
}

// A power of 0 gives minus infinity; the gain formulas below then clamp to 0 dB through fmin.
inline float dbPower(float p) { return 10.0f * std::log10(p); }

// Seeds a meter slot: gain minima at 100, so the first real gain replaces them, and maxima at
// 1e-10.
void startSlot(kv_dynamics_state* s, int slot) {
    s->compressor_gain_min[slot] = 100.0f;
    s->limiter_gain_min[slot] = 100.0f;
    s->total_gain_min[slot] = 100.0f;
    s->peak_max[slot] = 1e-10f;
    s->level_max[slot] = 1e-10f;
    s->long_term_max[slot] = 1e-10f;
}

}  // namespace

extern "C" {

void kv_dynamics_get_defaults(kv_dynamics_config* config, kv_dynamics_params* params) {
    if (config) *config = kv_dynamics_config{2, 48000.0f, 512, 128.0f};
    if (params) {
        *params = kv_dynamics_params{};
        params->flags = 0;
        params->input_gain = 0.0f;
        params->output_gain = 0.0f;
        params->long_attack_ms = 100.0f;
        params->long_release_ms = 100.0f;
        params->long_rise_db = 3.0f;
        params->makeup_db = 0.0f;
        params->ratio = 4.0f;
        params->threshold_db = -24.0f;
        params->attack_ms = 50.0f;
        params->release_ms = 200.0f;
        params->rise_db = 6.0f;
        params->limit_db = -12.0f;
        params->limit_attack_ms = 5.0f;
        params->limit_release_ms = 40.0f;
        params->glide_fast_ms = 10.0f;
        params->glide_slow_ms = 40.0f;
        params->jump_db = 6.0f;
        params->hold_ms = 0.0f;
    }
}

// Channels, block and chunk are raised to at least 1, and chunk is truncated to an int. The sample
// rate is copied without a check, the result is always 0, and a null state skips the reset.
int kv_dynamics_init(kv_dynamics* dynamics, kv_dynamics_state* state, const kv_dynamics_config* config,
                     const kv_dynamics_params* params) {
    dynamics->channels = config->channels > 0 ? config->channels : 1;
    dynamics->block = config->block > 0 ? config->block : 1;
    const int chunk = int(config->chunk);
    dynamics->chunk = chunk > 0 ? chunk : 1;
    dynamics->sample_rate = config->sample_rate;
    kv_dynamics_setup(dynamics, params);
    if (state) kv_dynamics_reset(state);
    return 0;
}

// The step of each coefficient matches how often its level is updated: the long-term level once
// per block, the compressor and limiter once per chunk, and the glides once per sample.
void kv_dynamics_setup(kv_dynamics* d, const kv_dynamics_params* p) {
    const float fs = d->sample_rate, block = float(d->block), chunk = float(d->chunk);
    d->flags = p->flags;
    // Bypass clears the compressor and limiter bits and sets the output factor to 1, but the input
    // factor is still applied.
    if (d->flags & KV_DYNAMICS_BYPASS) d->flags &= ~(KV_DYNAMICS_COMPRESSOR | KV_DYNAMICS_LIMITER);
    d->input_factor = std::pow(10.0f, p->input_gain / 10.0f);
    d->output_factor = (p->flags & KV_DYNAMICS_BYPASS) ? 1.0f : std::pow(10.0f, p->output_gain / 10.0f);
    d->long_attack = coefficient(p->long_attack_ms, block, fs);
    d->long_release = coefficient(p->long_release_ms, block, fs);
    d->long_rise = std::pow(10.0f, p->long_rise_db / 10.0f);
    d->makeup_db = p->makeup_db;
    // With a ratio of 4 the slope is 0.75, so a level 12 dB over the threshold loses 9 dB.
    d->slope = 1.0f - 1.0f / p->ratio;
    d->threshold_db = p->threshold_db;
    d->attack = coefficient(p->attack_ms, chunk, fs);
    d->release = coefficient(p->release_ms, chunk, fs);
    d->rise = std::pow(10.0f, p->rise_db / 10.0f);
    d->limit_db = p->limit_db;
    d->limit_attack = coefficient(p->limit_attack_ms, chunk, fs);
    d->limit_release = coefficient(p->limit_release_ms, chunk, fs);
    d->glide_fast = coefficient(p->glide_fast_ms, 1.0f, fs);
    d->glide_slow = coefficient(p->glide_slow_ms, 1.0f, fs);
    // An amplitude ratio: 6 dB gives about 1.995.
    d->jump = std::pow(10.0f, p->jump_db / 20.0f);
    // The hold time is counted in chunks, rounded and limited to 0..KV_DYNAMICS_HOLD_MAX. Example:
    // 10 ms at 48 kHz with chunks of 128 gives 480 / 128 = 3.75, which rounds to 4.
    const float hold = std::round(p->hold_ms * 0.001f * fs / chunk);
    d->hold = hold > 0.0f ? (hold < float(KV_DYNAMICS_HOLD_MAX) ? int32_t(hold) : KV_DYNAMICS_HOLD_MAX) : 0;
}

// The reference 1e-5 is the long-term level that normalisation aims for; the gain and hold entries
// start at unity.
void kv_dynamics_reset(kv_dynamics_state* s) {
    s->long_term = 0.0f;
    s->reference = 1e-5f;
    s->compressor_level = 0.0f;
    s->limiter_level = 0.0f;
    s->gain = 1.0f;
    s->hold_index = 0;
    for (float& h : s->hold_ring) h = 1.0f;
    s->meter_counter = 0;
    s->meter_slot = 0;
    for (int i = 0; i < KV_DYNAMICS_SLOTS; ++i) {
        s->compressor_gain_min[i] = s->limiter_gain_min[i] = s->total_gain_min[i] = 1.0f;
        s->peak_max[i] = s->level_max[i] = s->long_term_max[i] = 1e-10f;
    }
}

// The block is taken in chunks, and the last chunk may be shorter. Example: a block of 500 with
// chunks of 128 runs 128, 128, 128, 116.
void kv_dynamics_process(const kv_dynamics* d, kv_dynamics_state* s, const float* const* inputs,
                         float* const* outputs) {
    const int flags = d->flags;
    float blockPeak = 0.0f, blockEnergy = 0.0f;
    for (int pos = 0; pos < d->block; pos += d->chunk) {
        const int n = d->chunk < d->block - pos ? d->chunk : d->block - pos;
        // 1. Detection over all channels.
        float peak = 1e-20f, energy = 1e-20f;
        // The peak is taken over all channels, but the energy is that of the loudest channel, not
        // the sum. Four accumulators break the dependency chain, and any leftover samples go into
        // p0 and e0.
        for (int c = 0; c < d->channels; ++c) {
            const float* x = inputs[c] + pos;
            float p0 = 0, p1 = 0, p2 = 0, p3 = 0, e0 = 0, e1 = 0, e2 = 0, e3 = 0;
            int k = 0;
            for (; k + 4 <= n; k += 4) {
                p0 = std::fmax(p0, std::fabs(x[k])), e0 += x[k] * x[k];
                p1 = std::fmax(p1, std::fabs(x[k + 1])), e1 += x[k + 1] * x[k + 1];
                p2 = std::fmax(p2, std::fabs(x[k + 2])), e2 += x[k + 2] * x[k + 2];
                p3 = std::fmax(p3, std::fabs(x[k + 3])), e3 += x[k + 3] * x[k + 3];
            }
            for (; k < n; ++k) p0 = std::fmax(p0, std::fabs(x[k])), e0 += x[k] * x[k];
            peak = std::fmax(peak, std::fmax(std::fmax(p0, p1), std::fmax(p2, p3)));
            energy = std::fmax(energy, (e0 + e1) + (e2 + e3));
        }
        // Both choices are powers: the peak squared, or the mean energy per sample.
        float g = (flags & KV_DYNAMICS_PEAK) ? peak * peak * d->input_factor
                                             : energy / float(n) * d->input_factor;
        // Scales by reference over long-term level. A long-term level equal to the reference
        // leaves g as it is; a long-term level of 0 multiplies it by about 1e5.
        if ((flags & KV_DYNAMICS_LONG_TERM) && (flags & KV_DYNAMICS_NORMALISE))
            g *= (s->reference + 1e-10f) / (s->long_term + 1e-10f);
        blockPeak = std::fmax(blockPeak, peak);
        blockEnergy += energy;
        // 2. Hold.
        if (d->hold > 1) {
            // g becomes the largest of the last hold chunk levels. After a reset the unwritten
            // entries hold 1.0, so for the first hold chunks the held level is at least 1.
            s->hold_ring[s->hold_index] = g;
            for (int i = 0; i < d->hold; ++i) g = std::fmax(g, s->hold_ring[i]);
            if (++s->hold_index >= d->hold) s->hold_index = 0;
        }
        // 3. Compressor level.
        const float m = std::fmin(g, s->compressor_level * d->rise + 0.001f);
        const float kc = m > s->compressor_level ? d->attack : d->release;
        s->compressor_level = (1.0f - kc) * s->compressor_level + kc * m;
        // 4. Compressor gain.
        float t = 0.0f;
        if (flags & KV_DYNAMICS_COMPRESSOR)
            t = std::fmin(d->threshold_db - dbPower(s->compressor_level), 0.0f) * d->slope + d->makeup_db;
        const float u = std::pow(10.0f, t / 20.0f);
        // 5. Limiter on the compressed level.
        const float lin = u * u * g;
        const float kl = lin > s->limiter_level ? d->limit_attack : d->limit_release;
        s->limiter_level = (1.0f - kl) * s->limiter_level + kl * lin;
        float b = 1.0f;
        if (flags & KV_DYNAMICS_LIMITER)
            b = std::pow(10.0f, std::fmin(d->limit_db - dbPower(s->limiter_level), 0.0f) / 20.0f);
        // 6. Gain glide.
        const float target = (flags & KV_DYNAMICS_MUTE) ? 0.0f : b * u * d->output_factor;
        float gain = s->gain;
        // The fast glide is used when gain and target differ by more than the jump factor either
        // way; a muted target of 0 always takes the fast glide.
        const float k = (gain >= d->jump * target || target >= d->jump * gain) ? d->glide_fast : d->glide_slow;
        const float g0 = gain;
        // Every channel restarts from g0, so all channels get the same per-sample gain curve.
        for (int c = 0; c < d->channels; ++c) {
            const float* x = inputs[c] + pos;
            float* y = outputs[c] + pos;
            gain = g0;
            for (int i = 0; i < n; ++i) {
                gain = (1.0f - k) * gain + k * target;
                y[i] = gain * x[i];
            }
        }
        if (d->channels <= 0)
            for (int i = 0; i < n; ++i) gain = (1.0f - k) * gain + k * target;
        s->gain = gain;
        // 7. Meters.
        const int slot = s->meter_slot;
        s->compressor_gain_min[slot] = std::fmin(s->compressor_gain_min[slot], u);
        s->limiter_gain_min[slot] = std::fmin(s->limiter_gain_min[slot], b);
        s->total_gain_min[slot] = std::fmin(s->total_gain_min[slot], b * u);
        s->peak_max[slot] = std::fmax(s->peak_max[slot], peak);
        s->level_max[slot] = std::fmax(s->level_max[slot], g);
        s->long_term_max[slot] = std::fmax(s->long_term_max[slot], s->long_term);
        // After seven chunks the next slot is seeded. The meters therefore cover the current slot
        // plus the KV_DYNAMICS_SLOTS - 1 slots before it.
        if (++s->meter_counter > 6) {
            s->meter_counter = 0;
            s->meter_slot = slot + 1 < KV_DYNAMICS_SLOTS ? slot + 1 : 0;
            startSlot(s, s->meter_slot);
        }
    }
    // Runs once per block on the block peak, or on the summed chunk energies over the block
    // length, with the same rise cap as the compressor.
    if (flags & KV_DYNAMICS_LONG_TERM) {
        float level = (flags & KV_DYNAMICS_PEAK) ? blockPeak * blockPeak * d->input_factor
                                                 : blockEnergy / float(d->block) * d->input_factor;
        level = std::fmin(level, s->long_term * d->long_rise + 0.001f);
        const float k = level > s->long_term ? d->long_attack : d->long_release;
        s->long_term = (1.0f - k) * s->long_term + k * level;
    }
}

// The levels are, in order: peak, level, compressor gain, limiter gain, total gain and long-term
// level. Amplitudes use 20 log10 and powers use 10 log10; adding 1e-20 keeps the logarithm finite
// at 0.
void kv_dynamics_get_levels(const kv_dynamics_state* s, kv_dynamics_levels levels) {
    float peak = 0, level = 0, comp = 1e30f, lim = 1e30f, total = 1e30f;
    for (int i = 0; i < KV_DYNAMICS_SLOTS; ++i) {
        peak = std::fmax(peak, s->peak_max[i]);
        level = std::fmax(level, s->level_max[i]);
        comp = std::fmin(comp, s->compressor_gain_min[i]);
        lim = std::fmin(lim, s->limiter_gain_min[i]);
        total = std::fmin(total, s->total_gain_min[i]);
    }
    levels[0] = 20.0f * std::log10(peak + 1e-20f);
    levels[1] = 10.0f * std::log10(level + 1e-20f);
    levels[2] = 20.0f * std::log10(comp + 1e-20f);
    levels[3] = 20.0f * std::log10(lim + 1e-20f);
    levels[4] = 20.0f * std::log10(total + 1e-20f);
    levels[5] = 10.0f * std::log10(s->long_term + 1e-20f);
}

}  // extern "C"
