/* kv_dynamics: a block-based level controller for channels that share one
 * gain: level detector, optional compressor, optional limiter on the
 * compressed level, and a gain that glides per sample towards its target, with
 * rolling meters over the last ten meter slots (seven chunks each).
 *
 * Levels are powers (squared amplitudes), gains amplitude factors, times ms,
 * thresholds dB. The caller owns every record; nothing here allocates.
 * kv_dynamics_process runs on the audio thread; kv_dynamics_get_levels only
 * reads plain floats and may be called from another thread (a reading may mix
 * two consecutive chunks). */
#ifndef KV_DYNAMICS_H
#define KV_DYNAMICS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ------------------------------------------------------------ */

#define KV_DYNAMICS_BYPASS 0x1     /* output gain 1, compressor and limiter off */
#define KV_DYNAMICS_COMPRESSOR 0x2
#define KV_DYNAMICS_LIMITER 0x4
#define KV_DYNAMICS_MUTE 0x8       /* target gain 0 */
#define KV_DYNAMICS_PEAK 0x10      /* peak detection, else mean square of the loudest channel */
#define KV_DYNAMICS_LONG_TERM 0x20 /* track the long-term level at the end of each block */
#define KV_DYNAMICS_NORMALISE 0x40 /* with 0x20: detected level x reference / long-term */

#define KV_DYNAMICS_SLOTS 10
#define KV_DYNAMICS_HOLD_MAX 10

typedef struct kv_dynamics_config {
    int32_t channels;  /* default 2 */
    float sample_rate; /* Hz, default 48000 */
    int32_t block;     /* samples per call, default 512 */
    float chunk;       /* samples per detection step, default 128 (used whole) */
} kv_dynamics_config;

typedef struct kv_dynamics_params {
    int32_t flags;          /* KV_DYNAMICS_*, default 0 */
    float input_gain;       /* applied to the detected level as 10^(value / 10); 0 */
    float output_gain;      /* output factor 10^(value / 10) (callers pass 0); 0 */
    float long_attack_ms;   /* 100 */
    float long_release_ms;  /* 100 */
    float long_rise_db;     /* largest rise of the long-term level per block; 3 */
    float makeup_db;        /* 0 */
    float ratio;            /* 4 */
    float threshold_db;     /* -24 */
    float attack_ms;        /* 50 */
    float release_ms;       /* 200 */
    float rise_db;          /* largest rise of the compressor level per chunk; 6 */
    float limit_db;         /* -12 */
    float limit_attack_ms;  /* 5 */
    float limit_release_ms; /* 40 */
    float glide_fast_ms;    /* 10 */
    float glide_slow_ms;    /* 40 */
    float jump_db;          /* 6 */
    float hold_ms;          /* peak-hold window of the detected level; 0 */
} kv_dynamics_params;

/* Derived settings (kv_dynamics_setup). */
typedef struct kv_dynamics {
    int32_t flags, channels, block, chunk;
    float sample_rate;
    float input_factor, output_factor;
    float long_attack, long_release, long_rise;
    float makeup_db, slope, threshold_db;
    float attack, release, rise;
    float limit_db, limit_attack, limit_release;
    float glide_fast, glide_slow, jump;
    int32_t hold; /* chunks, at most KV_DYNAMICS_HOLD_MAX */
} kv_dynamics;

/* Running values and meters. */
typedef struct kv_dynamics_state {
    float long_term;
    float reference;
    float compressor_level;
    float limiter_level;
    float gain; /* applied gain */
    int32_t hold_index;
    float hold_ring[KV_DYNAMICS_HOLD_MAX];
    int32_t meter_counter;
    int32_t meter_slot;
    float compressor_gain_min[KV_DYNAMICS_SLOTS];
    float limiter_gain_min[KV_DYNAMICS_SLOTS];
    float total_gain_min[KV_DYNAMICS_SLOTS];
    float peak_max[KV_DYNAMICS_SLOTS];
    float level_max[KV_DYNAMICS_SLOTS];
    float long_term_max[KV_DYNAMICS_SLOTS];
} kv_dynamics_state;

/* Meter values in dB: peak, level, compressor gain, limiter gain, total gain,
 * long-term level. */
typedef float kv_dynamics_levels[6];

/* --- create / init / process ------------------------------------------------ */

/* Fills either record (a null pointer is skipped) with the defaults. */
void kv_dynamics_get_defaults(kv_dynamics_config* config, kv_dynamics_params* params);

/* Copies channels, block, chunk and rate, derives the settings and resets the
 * state when one is given. Returns 0. */
int kv_dynamics_init(kv_dynamics* dynamics, kv_dynamics_state* state, const kv_dynamics_config* config,
                     const kv_dynamics_params* params);

/* Levels 0, reference 1e-5, gain 1, hold ring 1, meters at their floors. */
void kv_dynamics_reset(kv_dynamics_state* state);

/* One block of `block` samples on `channels` signals; inputs and outputs may
 * be the same. Audio thread. */
void kv_dynamics_process(const kv_dynamics* dynamics, kv_dynamics_state* state,
                         const float* const* inputs, float* const* outputs);

/* --- setters / getters ---------------------------------------------------------- */

/* Derives the settings from params without touching any state; may be called
 * at any time. */
void kv_dynamics_setup(kv_dynamics* dynamics, const kv_dynamics_params* params);

/* The meters in dB over the last ten slots. Any thread. */
void kv_dynamics_get_levels(const kv_dynamics_state* state, kv_dynamics_levels levels);

#ifdef __cplusplus
}
#endif

#endif
