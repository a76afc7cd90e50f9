/* kv_rir: block convolution with a long impulse response (a measured room
 * response), one block per call and no latency beyond the block.
 *
 * The response is cut into partitions of one block; each call transforms the
 * last 2 blocks of input once (FFT of size N, the smallest power of two of at
 * least 2 x block), multiplies the spectra of the recent input windows with the
 * partitions' spectra and transforms back once, which equals the linear
 * convolution to float rounding. A new response goes into the target spectra;
 * the spectra in use glide towards it per block by the crossfade factor (1:
 * the next block uses it in full). Until a response is set the target is a
 * zero response.
 *
 * The caller owns the records; create allocates, free releases. Process,
 * reset and set_response allocate nothing; process may run on the audio
 * thread. A channel is used by one thread at a time. */
#ifndef KV_RIR_H
#define KV_RIR_H

#include <stdint.h>

#include "kv_fft.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ------------------------------------------------------------ */

#define KV_RIR_NO_MEMORY (-2)

/* Shared settings and FFT tables. */
typedef struct kv_rir_convolver {
    int32_t block;      /* B, samples per call */
    int32_t length;     /* L, response samples */
    float crossfade;    /* per-block smoothing factor of the spectra; 1 = switch at once */
    int32_t fft_size;   /* N: power of two, at least 2 B */
    int32_t partitions; /* P = ceil(L / B) */
    kv_fft fft;         /* tables of size N */
} kv_rir_convolver;

/* One response and its input history. Spectra hold bins 0..N/2 of each
 * partition as a block of real parts followed by a block of imaginary parts. */
typedef struct kv_rir_channel {
    float* current;  /* P spectra in use */
    float* target;   /* P spectra of the last response set */
    float* history;  /* P input-window spectra, newest at `head` */
    float* window;   /* last N input samples */
    int32_t head;
} kv_rir_channel;

/* Scratch of one convolution. */
typedef struct kv_rir_work {
    kv_complex* spectrum; /* N/2 packed values */
    float* product;       /* one split spectrum */
    float* time;          /* N samples */
} kv_rir_work;

/* --- create / process / reset / free ---------------------------------------- */

/* Sets block, length, crossfade = 1 - exp(-block / (rate x 0.001 x ms)) when
 * crossfade_ms is above 0.01, else 1, and the sizes; allocates the tables (with
 * a convolver), the channel's buffers and the work buffers (with work); fills
 * the tables, sets a zero target and resets the channel. Returns 0, or -2 after
 * freeing what was allocated and printing "RIR memory allocation problem!".
 * convolver and work may be null: only the sizes are then derived locally. */
int kv_rir_create(kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work, int block,
                  float sample_rate, int length, float crossfade_ms);

/* Allocates a second scratch record for a convolver (e.g. to transform
 * responses on another thread while blocks run). Returns 0, or -2 after
 * printing "RIR memory allocation problem!". Free with kv_rir_free(0, 0, work). */
int kv_rir_work_create(const kv_rir_convolver* convolver, kv_rir_work* work);

/* One block of B samples; in and out may be the same; add = 0 replaces out,
 * add = 1 adds into it. Audio thread. */
void kv_rir_process(const kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work,
                    const float* in, float* out, int add);

/* Clears the input history and puts the target spectra in use. */
void kv_rir_reset(const kv_rir_convolver* convolver, kv_rir_channel* channel);

/* Frees the tables (with a convolver), the channel's and the work buffers
 * (with work) and nulls the pointers. */
void kv_rir_free(kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work);

/* --- setters ------------------------------------------------------------------ */

/* Transforms `length` samples of response into the target spectra; the
 * spectra in use are left alone (the crossfade reaches the change). */
void kv_rir_set_response(const kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work,
                         const float* response);

/* The same into a separate set of target spectra (kv_rir_spectra_size floats),
 * for a caller that swaps it in between blocks. */
void kv_rir_transform_response(const kv_rir_convolver* convolver, kv_rir_work* work, const float* response,
                               float* spectra);

/* --- getters ------------------------------------------------------------------ */

/* Floats in one channel's set of spectra (P partitions). */
int64_t kv_rir_spectra_size(const kv_rir_convolver* convolver);

#ifdef __cplusplus
}
#endif

#endif
