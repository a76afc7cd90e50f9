/* kv_bspline_delay: an interaural delay line whose delay moves smoothly. A
 * whole-sample kv_gd1 line is followed by an interpolator that sweeps the
 * fractional part linearly across each processing chunk (the whole-sample part
 * steps by at most one sample per chunk) and by a fixed first-order +10 dB high
 * shelf at 18 kHz that makes up for the interpolator's treble loss.
 *
 * With the interpolator on, the total delay is whole + 2 + fraction samples
 * (the interpolator's output is centred two samples back). Times in ms; the
 * delay is held in samples. Setting and processing allocate nothing and may run
 * on the audio thread. */
#ifndef KV_BSPLINE_DELAY_H
#define KV_BSPLINE_DELAY_H

#include <stdint.h>

#include "kv_biquad.h"
#include "kv_gd1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settings. */
typedef struct kv_bspline_delay {
    int32_t fractional; /* 1: interpolate; 0: whole samples (delay truncated) */
    int32_t block;      /* samples per call */
    int32_t chunk;      /* longest processing chunk, samples */
    float sample_rate;  /* Hz */
    float delay;        /* target delay, samples */
    kv_gd1 line;        /* the whole-sample line; its block is the chunk */
    kv_biquad shelf;    /* 18 kHz high shelf */
} kv_bspline_delay;

/* Run-time memory. */
typedef struct kv_bspline_delay_state {
    kv_gd1_state line;
    float fraction;   /* fractional delay reached at the end of the last chunk */
    float history[4]; /* last four whole-sample-delayed samples, newest first */
    kv_biquad_state shelf;
} kv_bspline_delay_state;

/* --- create / process / reset / free ---------------------------------------- */

/* Creates the whole-sample line (0 dB, 0 ms, max_delay_ms, block = chunk),
 * designs the shelf, turns interpolation on, sets the delay and resets. Returns
 * 0, -7 for a sample rate of 0 or less, or the line's -2. */
int kv_bspline_delay_init(kv_bspline_delay* params, kv_bspline_delay_state* state, float delay_ms,
                          float max_delay_ms, float sample_rate, int block, int chunk);

/* One block of `block` samples; in and out may be the same buffer. Audio thread. */
void kv_bspline_delay_process(kv_bspline_delay* params, kv_bspline_delay_state* state,
                              const float* in, float* out);

/* The whole-sample delay jumps to round(delay), the fraction to the rest;
 * clears the ring, history and shelf memory. */
void kv_bspline_delay_reset(kv_bspline_delay* params, kv_bspline_delay_state* state);

/* Frees the ring. */
void kv_bspline_delay_free(kv_bspline_delay_state* state);

/* Runs the interpolator in place over count samples of a whole-sample-delayed
 * signal while the fraction goes linearly from `from` (sample 0) towards `to`
 * (a = from + i (to - from) / count for sample i). A sweep to exactly +1 leaves
 * the history as it was before the last sample entered; a sweep to exactly -1
 * shifts it one place further with 0 as the newest sample. Audio thread. */
void kv_bspline_interpolate(float history[4], float* data, int count, float from, float to);

/* --- setters ------------------------------------------------------------------ */

/* Target delay (ms, stored in samples) and the interpolation switch. Audio thread. */
void kv_bspline_delay_set(kv_bspline_delay* params, float delay_ms, int fractional);

#ifdef __cplusplus
}
#endif

#endif
