/* kv_biquad: second-order sections for the device's equaliser types, their
 * designers and block runners.
 *
 * Frequencies in Hz, gains in dB, sample rates in Hz. Designers compute in
 * double precision, limit f to fs/2 and write the five coefficients; they run
 * on the message thread or in plot code. The runners allocate nothing, work in
 * place and may run on the audio thread. */
#ifndef KV_BIQUAD_H
#define KV_BIQUAD_H

#ifdef __cplusplus
extern "C" {
#endif

/* One section: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]. */
typedef struct kv_biquad {
    float b0, b1, b2, a1, a2;
} kv_biquad;

/* Its memory: the last two inputs and outputs; zero to start. */
typedef struct kv_biquad_state {
    float x1, x2, y1, y2;
} kv_biquad_state;

/* --- equaliser types ---------------------------------------------------- */

/* Device type code (0..32) of an equaliser type (qly_eq_type, 0..36). Any other
 * value prints a message and ends the process with status 1. */
int kv_eq_type_to_zor(int type);

/* 1 when a cell of device type `type` with `gain` dB changes the signal, else 0. */
int kv_eq_is_active(float gain, int type);

/* Designs a device type (1..33) or an internal kind (35 running sum, 36 double
 * running sum, 37 first difference, 38 second difference, 39 mute). Unity when
 * the cell is inactive, f is below 20 Hz, above 0.95 fs or not finite, or the
 * type has no design. */
void kv_biquad_design(kv_biquad* out, float f, float g, float q, float fs, int type);

/* --- designers, one per device type ------------------------------------ */

void kv_biquad_bell(kv_biquad* out, float f, float g, float q, float fs);      /* 1 */
void kv_biquad_low_shelving(kv_biquad* out, float f, float g, float fs);       /* 2, 12 dB/oct */
void kv_biquad_high_shelving(kv_biquad* out, float f, float g, float fs);      /* 3, 12 dB/oct */
void kv_biquad_low_pass(kv_biquad* out, float f, float fs);                    /* 4, Butterworth */
void kv_biquad_high_pass(kv_biquad* out, float f, float fs);                   /* 5, Butterworth */
void kv_biquad_all_pass(kv_biquad* out, float f, float q, float fs);           /* 6, second order */
void kv_biquad_ap_1(kv_biquad* out, float f, float fs);                        /* 7, first order */
void kv_biquad_ls_1(kv_biquad* out, float f, float g, float fs);               /* 8 */
void kv_biquad_ls_3_a(kv_biquad* out, float f, float g, float fs);             /* 9 */
void kv_biquad_ls_3_b(kv_biquad* out, float f, float g, float fs);             /* 10 */
void kv_biquad_ls_4_a(kv_biquad* out, float f, float g, float fs);             /* 11 */
void kv_biquad_ls_4_b(kv_biquad* out, float f, float g, float fs);             /* 12 */
void kv_biquad_hs_1(kv_biquad* out, float f, float g, float fs);               /* 13 */
void kv_biquad_hs_3_a(kv_biquad* out, float f, float g, float fs);             /* 14 */
void kv_biquad_hs_3_b(kv_biquad* out, float f, float g, float fs);             /* 15 */
void kv_biquad_hs_4_a(kv_biquad* out, float f, float g, float fs);             /* 16 */
void kv_biquad_hs_4_b(kv_biquad* out, float f, float g, float fs);             /* 17 */
void kv_biquad_lp_1(kv_biquad* out, float f, float fs);                        /* 18 */
void kv_biquad_lplr_2(kv_biquad* out, float f, float fs);                      /* 19 */
void kv_biquad_lp_3_a(kv_biquad* out, float f, float fs);                      /* 20 */
void kv_biquad_lp_3_b(kv_biquad* out, float f, float fs);                      /* 21 */
void kv_biquad_lp_4_a(kv_biquad* out, float f, float fs);                      /* 22 */
void kv_biquad_lp_4_b(kv_biquad* out, float f, float fs);                      /* 23 */
void kv_biquad_hp_1(kv_biquad* out, float f, float fs);                        /* 24 */
void kv_biquad_hplr_2(kv_biquad* out, float f, float fs);                      /* 25 */
void kv_biquad_hp_3_a(kv_biquad* out, float f, float fs);                      /* 26 */
void kv_biquad_hp_3_b(kv_biquad* out, float f, float fs);                      /* 27 */
void kv_biquad_hp_4_a(kv_biquad* out, float f, float fs);                      /* 28 */
void kv_biquad_hp_4_b(kv_biquad* out, float f, float fs);                      /* 29 */
void kv_biquad_hp_q(kv_biquad* out, float f, float q, float fs);               /* 30 */
void kv_biquad_ls_q(kv_biquad* out, float f, float g, float q, float fs);      /* 31 */
void kv_biquad_hs_q(kv_biquad* out, float f, float g, float q, float fs);      /* 32 */
void kv_biquad_lp_q(kv_biquad* out, float f, float q, float fs);               /* 33 */
/* The two sections of a 24 dB/oct Linkwitz-Riley low / high pass (no device code). */
void kv_biquad_lplr_4_a(kv_biquad* out, float f, float fs);
void kv_biquad_lplr_4_b(kv_biquad* out, float f, float fs);
void kv_biquad_hplr_4_a(kv_biquad* out, float f, float fs);
void kv_biquad_hplr_4_b(kv_biquad* out, float f, float fs);

/* --- runners (audio-thread safe; in and out may be the same buffer) ------ */

/* Runs count samples through the section, updating the state. */
void kv_biquad_process(const kv_biquad* bq, kv_biquad_state* st, const float* in, float* out,
                       int count);

/* The same on samples stride apart (one channel of interleaved audio). */
void kv_biquad_process_strided(const kv_biquad* bq, kv_biquad_state* st, const float* in,
                               float* out, int count, int stride);

/* Blends filter and dry signal: with m = *mix, out = (1 - m) x + filter(m x);
 * after each sample m glides to target by m = (1 - coef) m + coef target.
 * *mix keeps the last m for the next block. */
void kv_biquad_process_mix(const kv_biquad* bq, kv_biquad_state* st, float target, float* mix,
                           float coef, const float* in, float* out, int count);

#ifdef __cplusplus
}
#endif

#endif
