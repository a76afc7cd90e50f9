/* kv_fft: real-input FFTs of power-of-two size in single precision, with the
 * windowed short-time analysis and overlap-add synthesis built on them.
 *
 * Spectrum layout (N/2 kv_complex values): element 0 holds the 0 Hz value in
 * .re and the Nyquist value in .im; element k (1 <= k < N/2) holds bin k.
 * Forward: X[k] = sum x[n] e^(-2 pi i k n / N), unscaled. Inverse scales by
 * 1/N, so inverse(forward(x)) = x.
 *
 * A context is read-only after kv_fft_init and may be shared between threads.
 * The transforms allocate nothing, evaluate no trigonometric function and may
 * run on the audio thread. */
#ifndef KV_FFT_H
#define KV_FFT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kv_complex {
    float re;
    float im;
} kv_complex;

/* What a context is made from. */
typedef struct kv_fft_params {
    int hop;           /* H: samples between frames */
    int size;          /* N: transform size, a power of two */
    int window_length; /* W: samples of one frame, even; 0 without window */
} kv_fft_params;

typedef struct kv_fft {
    int32_t hop;          /* H */
    int32_t size;         /* N */
    int32_t window_length;/* W */
    int32_t pad_offset;   /* (N - W) / 2: where a frame starts in the N-sample buffer */
    float* half_window;   /* W/2 floats: w[0 .. W/2-1]; the frame windows are their squares */
    int32_t* bitrev;      /* N entries: i with its log2(N) bits reversed */
    float* cos_table;     /* 5N/4 floats: twiddle factors (layout private to the module) */
} kv_fft;

/* --- create / init / free --------------------------------------------- */

/* Allocates the three tables zero-filled (W/2 floats, N integers, 5N/4 floats).
 * Returns 0, or -2 after printing a message, with every table freed and null. */
int kv_fft_alloc(kv_fft* ctx, const kv_fft_params* params);

/* Stores H, N, W and the pad offset and fills the tables; with window_flag 1
 * also the half window. The tables must exist (kv_fft_alloc, or caller-owned
 * arrays of the same sizes). N must be a power of two >= 2 and >= W. Returns 0. */
int kv_fft_init(kv_fft* ctx, const kv_fft_params* params, int window_flag);

/* Frees the three tables and sets them to null. Returns 0. */
int kv_fft_free(kv_fft* ctx);

/* --- transforms (audio-thread safe) ------------------------------------ */

/* Forward real FFT of N samples into N/2 packed complex values. in is not
 * changed; in and out must not overlap. Tables from a context of size N. */
void kv_fft_forward(const float* in, kv_complex* out, int n, const float* cos_table,
                    const int32_t* bitrev);

/* Inverse of kv_fft_forward (scaled by 1/N). in is not changed; in and out must
 * not overlap. */
void kv_fft_inverse(const kv_complex* in, float* out, int n, const float* cos_table,
                    const int32_t* bitrev);

/* Filters n samples by a spectrum: out = N * kv_fft_inverse(forward(in) * h * g),
 * the inverse without its 1/N, with h N/2 values in the packed layout (h[0].re
 * for 0 Hz, h[0].im for Nyquist) and g null or N/2 + 1 real weights per bin
 * (g[N/2] for Nyquist). One pass between the two complex transforms does the
 * split, the products and the merge. work holds N/2 values; in may be out, and
 * neither may overlap work, h or g. */
void kv_fft_filter(const float* in, const kv_complex* h, const float* g, float* out, kv_complex* work, int n,
                   const float* cos_table, const int32_t* bitrev);

/* Windows a frame of W samples, places it at the pad offset of the zeroed work
 * buffer (N floats) and transforms it into out (N/2 values). */
void kv_fft_forward_windowed(const kv_fft* ctx, const float* frame, kv_complex* out,
                             float* work);

/* As kv_fft_forward_windowed with the window's second half blended towards the
 * unsquared window by a (0 = plain). Unless W = 2H prints a message and ends
 * the process (status -1). */
void kv_fft_forward_windowed_ex(const kv_fft* ctx, const float* frame, kv_complex* out,
                                float* work, float a);

/* Inverse-transforms spectrum into the work buffer (N floats) and overlap-adds the
 * windowed frame into out (W samples): the first W - H samples are added to what
 * out holds, the last H are assigned. The caller takes out the first H samples
 * and moves the rest down by H before the next frame. */
void kv_fft_inverse_ola(const kv_fft* ctx, const kv_complex* spectrum, float* out, float* work);

/* As kv_fft_inverse_ola with the second half's window blended by a (0 = plain).
 * Unless W = 2H prints a message and ends the process (status -1). */
void kv_fft_inverse_ola_ex(const kv_fft* ctx, const kv_complex* spectrum, float* out,
                           float* work, float a);

/* i with its log2(n) low bits reversed; 0 for n below 2. */
int kv_fft_bitrev(int i, int n);

#ifdef __cplusplus
}
#endif

#endif
