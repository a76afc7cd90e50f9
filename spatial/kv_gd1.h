/* kv_gd1: a gain-and-delay line, a whole-sample delay with a linear gain on
 * blocks of up to `block` samples.
 *
 * Times in ms, gains in dB, sample rates in Hz; the line holds its delay in
 * samples. The caller owns both records; kv_gd1_create allocates the ring and
 * kv_gd1_free releases it. Processing and setting allocate nothing and may run
 * on the audio thread. */
#ifndef KV_GD1_H
#define KV_GD1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ------------------------------------------------------------ */

/* Status codes of the delay modules. */
#define KV_DELAY_OK 0
#define KV_DELAY_NO_MEMORY (-2)
#define KV_DELAY_BAD_RATE (-7)

/* Settings. */
typedef struct kv_gd1 {
    int32_t block;     /* most samples one call processes */
    float sample_rate; /* Hz */
    int32_t max_delay; /* samples */
    float gain;        /* linear */
    int32_t delay;     /* samples, 0..max_delay */
} kv_gd1;

/* Run-time memory. */
typedef struct kv_gd1_state {
    float* ring;         /* block + max_delay samples */
    int32_t write_index; /* where the next input sample goes */
} kv_gd1_state;

/* --- create / process / reset / free ---------------------------------------- */

/* max_delay = max_delay_ms x 0.001 x sample_rate + 0.5 rounded half away from
 * zero; allocates the zeroed ring, then kv_gd1_set. Returns 0, -7 for a sample
 * rate of 0 or less (nothing allocated), or -2 after printing a message. */
int kv_gd1_create(kv_gd1* params, kv_gd1_state* state, float gain_db, float delay_ms,
                  float max_delay_ms, float sample_rate, int block);

/* count (at most block) samples; in and out may be the same buffer. Audio thread. */
void kv_gd1_process(const kv_gd1* params, kv_gd1_state* state, const float* in, float* out,
                    int count);

/* kv_gd1_process with count = block. Audio thread. */
void kv_gd1_process_block(const kv_gd1* params, kv_gd1_state* state, const float* in, float* out);

/* Clears the ring and the write index. */
void kv_gd1_reset(const kv_gd1* params, kv_gd1_state* state);

/* Frees the ring and nulls the pointer. */
void kv_gd1_free(kv_gd1_state* state);

/* --- setters ------------------------------------------------------------------ */

/* gain = 10^(gain_db / 20); delay = round(sample_rate x delay_ms x 0.001)
 * limited to 0..max_delay. Audio thread. */
void kv_gd1_set(kv_gd1* params, float gain_db, float delay_ms);

#ifdef __cplusplus
}
#endif

#endif
