/* kv_fractdel: a slewed delay line. Before each piece of crossfade_length
 * samples the delay moves towards its target by a bounded step; flag bit 0
 * quantises it to tenths of a sample read through a six-tap Lagrange
 * interpolator (adding two samples of delay), flag bit 1 crossfades from the
 * old to the new read position over the piece.
 *
 * Times in ms, delays held in samples. Setting and processing allocate nothing
 * and may run on the audio thread. */
#ifndef KV_FRACTDEL_H
#define KV_FRACTDEL_H

#include <stdint.h>

#include "kv_gd1.h" /* status codes */

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ------------------------------------------------------------ */

#define KV_FRACTDEL_TENTHS 0x1    /* quantise to tenths, Lagrange interpolation */
#define KV_FRACTDEL_CROSSFADE 0x2 /* crossfade from the old to the new delay */

/* The Lagrange rows: row k delays by 2 + k / 10 samples; tap j multiplies the
 * sample j samples back. */
extern const float kv_fractdel_lagrange[11][6];

/* Settings. */
typedef struct kv_fractdel {
    int32_t flags;            /* KV_FRACTDEL_* */
    int32_t block;            /* samples per call */
    int32_t crossfade_length; /* samples per piece, at least 1 */
    float crossfade_step;     /* 1 / crossfade_length */
    float sample_rate;        /* Hz */
    int32_t max_delay;        /* samples */
    float target;             /* samples */
    float slew_step;          /* largest step per update, samples */
    float max_step;           /* largest step per update in any case, samples */
} kv_fractdel;

/* Run-time memory. */
typedef struct kv_fractdel_state {
    float* ring;                  /* max_delay + block + 5 samples */
    float* aux;                   /* block samples: the new read while crossfading */
    int32_t write_index;
    float current;                /* delay reached, samples */
    int32_t crossfade_position;   /* 0: no crossfade running */
    int32_t delay_old, delay_new; /* whole samples */
    int32_t tenths_old, tenths_new; /* 0..10 */
} kv_fractdel_state;

/* --- create / process / reset / free ---------------------------------------- */

/* Stores block and rate, max_delay = round(max_delay_ms x 0.001 x rate + 0.5),
 * allocates the ring and aux zeroed, then kv_fractdel_set with flags 1 and
 * kv_fractdel_reset. Returns 0, -7 for a rate of 0 or less (nothing allocated),
 * or -2 after printing a message (what was allocated stays until freed). */
int kv_fractdel_create(kv_fractdel* params, kv_fractdel_state* state, float crossfade_ms,
                       float delay_ms, float slew, float max_step, float max_delay_ms,
                       float sample_rate, int block);

/* One block; in and out may be the same buffer. Audio thread. */
void kv_fractdel_process(const kv_fractdel* params, kv_fractdel_state* state, const float* in,
                         float* out);

/* Clears ring, aux, write index, crossfade and whole/tenths values; the
 * current delay jumps to the target. */
void kv_fractdel_reset(const kv_fractdel* params, kv_fractdel_state* state);

/* Frees aux and ring and nulls them. */
void kv_fractdel_free(kv_fractdel_state* state);

/* --- setters ------------------------------------------------------------------ */

/* crossfade_length = max(1, round(crossfade_ms x 0.001 x rate)); target =
 * delay_ms x 0.001 x rate; slew_step = slew x 0.001 x block and max_step =
 * max_step x 0.001 x block (samples per update). A crossfade running past a
 * new, shorter length ends at the next piece. Audio thread. */
void kv_fractdel_set(kv_fractdel* params, float crossfade_ms, float delay_ms, float slew,
                     float max_step, int flags);

#ifdef __cplusplus
}
#endif

#endif
