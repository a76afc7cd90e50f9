// Clarity model: the device's late-reverberation reduction on energy envelopes
// of 512-sample blocks.
//
// A room is a reverb gain (dB) and a reverberation time RT60 (ms); the processing
// treats the reverb after an early-reflection time (ms). The model gives the
// energy kernel of the processed room (14 blocks), its level in dB, and a grid fit
// of gain and RT60 to a measured envelope.
//
// Typical use per band: write a band's time plot into kv_clarity_signal, then
// kv_clarity_band_envelope (nblocks = count / 512), kv_clarity_trim_envelope (6 dB),
// optionally kv_clarity_smooth_envelope (mode 0), and read kv_clarity_envelope.
// Write the normalised envelope into kv_clarity_target and call kv_clarity_fit.
//
// Times fs (Hz) and block (samples) are floats; the engine passes block = 512.
// The arrays are static and shared: not reentrant; message thread only.
#ifndef ZOR_QLY_CLARITY_H
#define ZOR_QLY_CLARITY_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ---------------------------------------------------------- */

#define KV_CLARITY_SIGNAL_LEN 192000 /* samples of kv_clarity_signal */
#define KV_CLARITY_BLOCK 512         /* samples per envelope block */
#define KV_CLARITY_BLOCKS 375        /* values of the envelope and target (192000 / 512) */
#define KV_CLARITY_KERNEL_LEN 14     /* blocks of the processed-room kernel */
#define KV_CLARITY_FIT_LEN 100       /* target values the fit reads at most */
#define KV_CLARITY_BANDS 4           /* bands 0..3: 20-90, 90-600, 600-4000, 4000-16000 Hz */

/* ---- Static arrays ------------------------------------------------------ */

/* A band's time plot, written by the caller, band-limited in place. */
extern float kv_clarity_signal[KV_CLARITY_SIGNAL_LEN];
/* Block energies of the signal, read by the caller. */
extern float kv_clarity_envelope[KV_CLARITY_BLOCKS];
/* Normalised envelope that the caller writes and kv_clarity_fit reads. */
extern float kv_clarity_target[KV_CLARITY_BLOCKS];

/* The four smoothing kernels of kv_clarity_smooth_envelope (modes 1..4), 12 taps. */
extern const float kv_clarity_smoothing[4][12];

/* ---- Kernels ------------------------------------------------------------ */

/* The room's energy decay per block: out[0] = 1, out[1] = e r, out[i] = r out[i-1],
   with r = 10^(-6 block / (fs rt60_ms / 1000)) and e = min(10^(gain_db/10), 1).
   Writes count values, and always out[0] and out[1]. */
void kv_clarity_decay_kernel(float fs, float block, float gain_db, float rt60_ms, int count, float* out);

/* The series of the decay kernel's inverse, truncated to count values (at least 2):
   out[0] = 1, out[1] = -e r, out[i] = (1 - e) r out[i-1]. */
void kv_clarity_inverse_kernel(float fs, float block, float gain_db, float rt60_ms, int count, float* out);

/* The processed room, 14 values into out: the decay kernel cut after the
   early-reflection time er_ms (at least 1, at most 14 blocks) convolved with the
   inverse kernel. 'reserved' is ignored. */
void kv_clarity_kernel(float fs, float block, float er_ms, float gain_db, float rt60_ms, int reserved, float* out);

/* The decay kernel cut after the early-reflection time (at least one block) and
   padded with zeros to n values. */
void kv_clarity_early_kernel(float fs, float block, float er_ms, float gain_db, float rt60_ms, int n, float* out);

/* Level of the processed room: 10 log10 of the sum of the 14 kernel values (dB). */
float kv_clarity_energy_db(float fs, float block, float er_ms, float gain_db, float rt60_ms);

/* out[i] = sum over j < n, j <= i of k[j] x[i - j], for i < count. out must not
   overlap x. */
void kv_clarity_convolve(int count, const float* x, int n, const float* k, float* out);

/* Grid fit of the room to kv_clarity_target: gain from -20 dB in steps of 0.1 dB
   while not above 0, RT60 from 100 to 2000 ms in steps of 50 ms; keeps the pair
   whose processed target (first min(count, 100) blocks) has the least sum of
   magnitudes; ties keep the lower gain, then the lower RT60. Writes *gain_db and
   *rt60_ms. The reserved arguments are ignored. */
void kv_clarity_fit(float fs, float block, int count, int reserved, int reserved2, const float* er_ms, float* gain_db,
                    float* rt60_ms);

/* ---- Envelopes ---------------------------------------------------------- */

/* Band-limits the first count samples of kv_clarity_signal in place (second-order
   Linkwitz-Riley low pass at the band's upper edge, then high pass at its lower
   edge, each from rest) and fills kv_clarity_envelope with nblocks block energies.
   Returns QLY_OK, or QLY_ERR_ARG (-3) for a band outside 0..3 (nothing changed). count is cut to
   192000 and nblocks to 375. The reserved arguments are ignored. */
int kv_clarity_band_envelope(float fs, int reserved, int reserved2, int count, int band, int nblocks);

/* Block k of the envelope = 1e-20 + the energy of samples 512k .. min(512(k+1), count) - 1
   of kv_clarity_signal, for the blocks that start before count; the rest up to
   nblocks are 1e-20. count is cut to 192000 and nblocks to 375. */
void kv_clarity_block_energies(int count, int nblocks);

/* Removes the leading blocks below the peak minus db (dB): the envelope moves
   towards the start and its last places repeat the last value moved. nblocks is
   cut to 375. */
void kv_clarity_trim_envelope(int nblocks, float db);

/* Mode 0 sorts the first nblocks values of the envelope in descending order;
   modes 1..4 smooth them with kv_clarity_smoothing[mode - 1]; other modes do
   nothing. nblocks is cut to 375. */
void kv_clarity_smooth_envelope(int nblocks, int mode);

#ifdef __cplusplus
}
#endif

#endif
