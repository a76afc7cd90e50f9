// Test-signal generators and weighting filters.
//
// The Testing page's signals: filtered noises, a gliding sine, noise bursts and
// tone bursts, each written as count mono samples to the start of
// qly_signal_buffer (overwriting it) and filtered there in place; band limiting
// per channel; the A-weighting filter of the delay and gain measurements.
//
// The generators run on the sound card's callback thread: they never allocate,
// lock or print. They share static state (the glide and tone-burst state, the
// noise source, the filter states they are attached to) and are not reentrant.
// They run at the analysis library's sample rate, which the library attaches
// with qly_generators_attach when it initialises; the filter tables exist for
// 44100, 48000 and 96000 Hz.
#ifndef ZOR_QLY_GENERATORS_H
#define ZOR_QLY_GENERATORS_H

#include "kv_biquad.h"
#include "kv_iir.h"
#include "qly_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ---------------------------------------------------------- */

#define QLY_SIGNAL_BUFFER_LEN 12288 /* floats of qly_signal_buffer */
#define QLY_FILTER_CHANNELS 16      /* channels of qly_filter_signal */

/* ---- State -------------------------------------------------------------- */

/* The generators' filter states: the last field group of the analysis library's
   buffer block. IIR states are the 18-float states of kv_iir_filter. */
typedef struct qly_generator_states {
    float noise_pink[18];           /* noise types 1..6 */
    float noise_w2[18];             /* noise type 2 */
    float noise_w3[18];             /* noise type 3 */
    kv_biquad_state noise_lp, noise_hp;       /* noise types 4, 5 */
    kv_biquad_state noise_bp_lp, noise_bp_hp; /* noise type 6 */
    int burst_count;                /* sample counter of the burst on/off cycle */
    int burst_restart;              /* tone burst: 1 = restart the glide */
    float burst_pink[18];           /* burst types 0..4 */
    kv_biquad_state burst_lp, burst_hp;       /* burst types 2, 3 */
    kv_biquad_state burst_bp_lp, burst_bp_hp; /* burst type 4 */
    kv_biquad_state filt_lp[QLY_FILTER_CHANNELS];    /* qly_filter_signal, per channel */
    kv_biquad_state filt_hp[QLY_FILTER_CHANNELS];
    kv_biquad_state filt_bp_lp[QLY_FILTER_CHANNELS];
    kv_biquad_state filt_bp_hp[QLY_FILTER_CHANNELS];
} qly_generator_states;

/* Where every generator writes its samples (the engine's test-signal work buffer). */
extern float qly_signal_buffer[QLY_SIGNAL_BUFFER_LEN];

/* ---- Set-up ------------------------------------------------------------- */

/* Points the generators at the library's sample rate (Hz; read on every call)
   and at the states they keep. Until both are attached the generators and
   qly_filter_signal return QLY_ERR_ARG and write nothing. Not for the audio thread. */
void qly_generators_attach(const float* fs, qly_generator_states* states);

/* Zeroes every state but burst_count and arms the tone burst (burst_restart = 1).
   The glide and tone-burst statics and the noise source are kept. */
void qly_reset_generator_states(qly_generator_states* states);

/* Restarts the white-noise source from the given seed (any value). The source
   gives integers 0..32767; a seed always yields the same noise. */
void qly_noise_seed(unsigned int seed);

/* ---- Generators --------------------------------------------------------- */

/* Noise types 0 white (level 10^-1 RMS), 1 pink, 2 "Dolby", 3 "THX", 4 pink low
   pass at f (Hz), 5 pink high pass at f, 6 pink band pass f 2^(+-bw_oct/2); 7 a
   sine gliding between f 2^(-bw_oct/2) and min(f 2^(bw_oct/2), 0.45 fs) in
   glide_ms (ms) each way. Writes count samples to qly_signal_buffer. Returns 0;
   QLY_ERR_ARG for a type outside 0..7 or a count outside 0..12288 (nothing
   written) or, after the white noise is written, a filtered type at a rate without
   tables. The reserved arguments are ignored. */
qly_status qly_noisegenerator(float reserved1, float reserved2, float f, float glide_ms, float bw_oct, int reserved3,
                              int type, int count);

/* Noise bursts of burst_ms (ms) on and 0.3 s off, types 0 white, 1 pink, 2 low
   pass at f, 3 high pass at f, 4 band pass f 2^(+-bw_oct/2); type 5 a tone burst
   rising from f 2^(-bw_oct/2) to min(f 2^(bw_oct/2), 0.45 fs) in about burst_ms,
   then 0.3 s of silence. Writes count samples to qly_signal_buffer. Returns as
   qly_noisegenerator, for types 0..5. */
qly_status qly_burstgenerator(float reserved1, float reserved2, float f, float burst_ms, float bw_oct, int reserved3,
                              int type, int count);

/* Band-limits count samples in place with the channel's own states: type 1 low
   pass at f (Hz), 2 high pass at f, 3 band pass f 2^(+-bw_oct/2) (second-order
   Butterworth sections); 0 or below leaves the samples. Returns 0; QLY_ERR_ARG
   for a type above 3 or a channel outside 0..15 (nothing touched). */
qly_status qly_filter_signal(float f, float bw_oct, float* samples, int type, int count, int channel);

/* A-weights n samples from in to out (they may be the same) from a zeroed state.
   fs must be exactly 44100, 48000 or 96000 Hz, else QLY_ERR_ARG. kind is ignored.
   Any thread. */
qly_status abc_weighting(float* out, const float* in, int n, int kind, float fs);

#ifdef __cplusplus
}
#endif

#endif
