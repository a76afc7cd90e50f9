/* kv_iir: IIR cascades of order up to 9 and their runners, Butterworth,
 * Linkwitz-Riley and shelf designs as cascades or as one transfer function,
 * single-biquad designs for plotting, and polynomial helpers.
 *
 * Frequencies in Hz (limited to fs/2), gains in dB, sample rates in Hz. The
 * module has no status codes: an order above KV_IIR_ORDER_MAX, an odd
 * Linkwitz-Riley order or a too small product buffer prints a message and ends
 * the process with status -1. Runners allocate nothing, work in place and may
 * run on the audio thread. */
#ifndef KV_IIR_H
#define KV_IIR_H

#include <stdint.h>

#include "kv_biquad.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KV_IIR_ORDER_MAX 9

/* A cascade: for odd orders the first-order section runs first, then the first
 * order/2 biquads. First-order section: y = b0 x + b1 x1 - a1 y1. */
typedef struct kv_iir_filter {
    uint32_t order;      /* N, at most KV_IIR_ORDER_MAX */
    float first[3];      /* b0, b1, a1 of the first-order section (odd N) */
    kv_biquad biquad[4]; /* biquad sections, N/2 of them used */
} kv_iir_filter;

/* Number of floats in a cascade's state: x1, y1 of the first-order section,
 * then x1, x2, y1, y2 of each biquad. Caller-owned, zeroed to start. */
#define KV_IIR_STATE_SIZE 18

/* A transfer function of order N: b0..bN over 1 + a1 z^-1 + ... + aN z^-N. */
typedef struct kv_iir_poly {
    uint32_t order; /* N, at most KV_IIR_ORDER_MAX */
    float num[10];  /* b0 .. bN */
    float den[10];  /* a1 .. aN (den[0] is a1; a0 = 1 is not stored) */
} kv_iir_poly;

/* --- runners ------------------------------------------------------------ */

/* Runs count samples through the cascade (state: KV_IIR_STATE_SIZE floats).
 * Order 0 writes nothing to out. */
void kv_iir_filterNf(const kv_iir_filter* filter, float* state, const float* in, float* out,
                     int count);

/* One first-order section (b0, b1, a1) with state (x1, y1). */
void kv_iir_filter1f(const float section[3], float* state2, const float* in, float* out, int count);

/* One biquad; the same computation as kv_biquad_process. */
void kv_iir_filter2f(const kv_biquad* bq, kv_biquad_state* state, const float* in, float* out,
                     int count);

/* --- cascade designs (double precision, stored as floats) --------------- */

/* Butterworth low / high pass of order n (1..9), corner f. */
void kv_iir_lpbutterworthf(kv_iir_filter* out, unsigned n, float f, float fs);
void kv_iir_hpbutterworthf(kv_iir_filter* out, unsigned n, float f, float fs);

/* Linkwitz-Riley low / high pass of even order n (2..8): the Butterworth of
 * order n/2 squared, as biquads only (-6 dB at f). */
void kv_iir_lplinkrileyf(kv_iir_filter* out, unsigned n, float f, float fs);
void kv_iir_hplinkrileyf(kv_iir_filter* out, unsigned n, float f, float fs);

/* Low / high shelf of order n (1..9) and gain g dB at corner f. */
void kv_iir_lowshelvingN(kv_iir_filter* out, unsigned n, float f, float g, float fs);
void kv_iir_highshelvingN(kv_iir_filter* out, unsigned n, float f, float g, float fs);

/* --- transfer-function designs ------------------------------------------ */

/* The Butterworth cascade of order n (1..9) multiplied out in double precision. */
void kv_iir_butterworth_lp(kv_iir_poly* out, unsigned n, float f, float fs);
void kv_iir_butterworth_hp(kv_iir_poly* out, unsigned n, float f, float fs);

/* Second-order Linkwitz-Riley: the first-order Butterworth squared (order 2).
 * The second argument is ignored. */
void kv_iir_lplr2(kv_iir_poly* out, unsigned ignored, float f, float fs);
void kv_iir_hplr2(kv_iir_poly* out, unsigned ignored, float f, float fs);

/* Writes (b0, b1, a1) for order 1, (b0, b1, b2, a1, a2) for order 2 and
 * (b0..b3, a1..a3) for order 3; returns 0, or 1 for any other order. */
int kv_iir_poly_to_biquad(float* out, const kv_iir_poly* poly);

/* Product of polynomials of degrees na and nb: out[i] = sum a[j] b[i - j],
 * i = 0..na+nb. out holds out_size values and must hold na + nb + 1. */
void kv_iir_multpolynomial(double* out, int out_size, const double* a, int na, const double* b,
                           int nb);

/* --- single-biquad designs (single precision) --------------------------- */

void kv_iir_lowpass2(kv_biquad* out, float f, float fs);             /* Butterworth, 12 dB/oct */
void kv_iir_highpass2(kv_biquad* out, float f, float fs);
void kv_iir_lowpass1(kv_biquad* out, float f, float fs);             /* 6 dB/oct as a biquad */
void kv_iir_highpass1(kv_biquad* out, float f, float fs);
void kv_iir_lowshelving(kv_biquad* out, float f, float g, float fs); /* 12 dB/oct; g = 0: unity */
void kv_iir_highshelving(kv_biquad* out, float f, float g, float fs);
void kv_iir_lowshelving1(kv_biquad* out, float f, float g, float fs); /* 6 dB/oct as a biquad */
void kv_iir_highshelving1(kv_biquad* out, float f, float g, float fs);
void kv_iir_bell(kv_biquad* out, float f, float g, float q, float fs);
void kv_iir_allpass2(kv_biquad* out, float f, float q, float fs);
void kv_iir_allpass1(kv_biquad* out, float f, float fs);
void kv_iir_bandpass(kv_biquad* out, float f, float g, float q, float fs); /* peak gain g dB */

/* |H(e^(jw))| of a biquad at f Hz, w = 2 pi f / fs. */
float kv_iir_biquad_magnitude(const kv_biquad* bq, float fs, float f);

#ifdef __cplusplus
}
#endif

#endif
