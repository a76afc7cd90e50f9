/* qly_analysis: the measurement analysis library's state, the excitation sweep,
 * impulse responses, delays and gains, and the frequency and time plots with the
 * tuning (equaliser cells, tone, trims, crossovers, subsonic, bass management)
 * applied by simulation.
 *
 * The whole state lives in two records that exist once, in static storage: the
 * parameter block qly_context and the buffer block qly_buffers. Every operation
 * takes pointers to them. Times of responses and plots are counted from the
 * context's onset_pos, the sample at which every response's first arrival is
 * placed. Sample rates are 44100, 48000 or 96000 Hz. Frequencies in Hz, gains in
 * dB, times in ms unless a name says samples.
 *
 * Nothing here is reentrant; operations run on the message thread or in a
 * background task, never on the audio thread. Failures are returned as
 * qly_status; reasons are printed on stderr beginning "Error: ". */
#ifndef QLY_ANALYSIS_H
#define QLY_ANALYSIS_H

#include <stdint.h>

#include "kv_fft.h"
#include "kv_iir.h"
#include "qly_generators.h"
#include "qly_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ---------------------------------------------------------- */

#define QLY_MAX_MICS 32     /* microphone positions */
#define QLY_MAX_SPKS 16     /* loudspeakers (channels) */
#define QLY_MAX_EQ 22       /* equaliser cells per channel */
#define QLY_MAX_BANDS 2048  /* smoothing bands per table */
#define QLY_HARMONICS 6     /* harmonics 2..7 */
#define QLY_MAX_SEGMENT 192000 /* samples of qly_get_ir_segment */
#define QLY_DELAY_NOT_MEASURED INT32_MIN

/* Plot flags (combine). */
#define QLY_PLOT_EQ 0x40        /* user cells 0..num_eq-3, then eq_gain */
#define QLY_PLOT_TONE 0x80      /* the two tone-control cells num_eq-2, num_eq-1 */
#define QLY_PLOT_TRIM 0x100     /* gain trim, delay and polarity */
#define QLY_PLOT_XOVER 0x200    /* crossover */
#define QLY_PLOT_BASS 0x400     /* crossover, subsonic rule and bass management */
#define QLY_PLOT_PASS_ONLY 0x800 /* without QLY_PLOT_EQ: only low/high-pass cells */
#define QLY_PLOT_BASS_FIRST 0x1000 /* with QLY_PLOT_BASS: bass to the first loudspeaker only */

/* ---- Records ------------------------------------------------------------ */

/* Initialisation parameters, filled by the caller and read once by qly_init. */
typedef struct qly_init_params {
    float fs;                 /* Hz: 44100, 48000 or 96000 */
    int num_mics;             /* 1..32 */
    int num_spks;             /* 1..16 */
    uint64_t lfe_mask;        /* bit i: loudspeaker i is a subwoofer; bit 0 clear */
    const float* excitation;  /* resp_len samples, or null to generate the sweep */
    int resp_len;             /* samples of one recorded response = excitation length */
    int silence_len;          /* samples of silence ending the excitation */
    float f_low, f_high;      /* sweep range, Hz */
    float ir_window_ms;       /* impulse-response window, ms */
    float smooth_fraction;    /* plot smoothing, 1/x octave */
    float band_density;       /* spacing parameter of the smoothing bands */
    int num_eq;               /* cells per channel, 1..22 (the last two: tone control) */
    int num_mic_points;       /* points of the microphone curve; 0 = none */
    const float* mic_freq;    /* ascending frequencies of the points, Hz */
    const float* mic_db;      /* microphone level at each point, dB; a non-finite
                                 frequency or level is refused (QLY_ERR_ARG) */
} qly_init_params;

/* One table of smoothing bands. */
typedef struct qly_band_table {
    float fraction;              /* smoothing width, 1/x octave */
    int count;                   /* bands, at most QLY_MAX_BANDS */
    float freq[QLY_MAX_BANDS];   /* band centres, Hz */
} qly_band_table;

/* The parameter block (one static instance, zero-filled by qly_init). */
typedef struct qly_context {
    float fs;
    int num_mics, num_spks;
    uint64_t lfe_mask;
    int resp_len;      /* samples per response */
    int ir_len;        /* impulse-response window, samples */
    int onset_pos;     /* sample of every response's first arrival */
    int gain_len;      /* gain-measurement excerpt, samples */
    int delay_len;     /* delay-measurement excerpt, samples */
    int gain_start;    /* onset_pos - 10 ms */
    int delay_start;   /* onset_pos - 10 ms */
    int num_eq;
    kv_fft fft_resp;   /* size N_resp, smallest power of two >= resp_len */
    kv_fft fft_ir;     /* size N_ir, smallest power of two >= ir_len */
    int ir_bins;       /* N_ir / 2 + 1 */
    qly_band_table bands[2]; /* always identical */
    float gain_trim[QLY_MAX_SPKS]; /* dB */
    float delay_ms[QLY_MAX_SPKS];  /* ms */
    int polarity[QLY_MAX_SPKS];    /* 1 = inverted */
    qly_eq_cell eq[QLY_MAX_SPKS][QLY_MAX_EQ];
    qly_xover xover[QLY_MAX_SPKS];
    float atten_db[QLY_MAX_SPKS];  /* dB, applied as 10^(-atten_db/20) */
    float subsonic_hz;             /* high pass active from 20 Hz up */
    float eq_gain;                 /* linear */
    float* mic_corr;               /* N_resp/2 + 1 linear factors, or null */
} qly_context;

/* The buffer block (one static instance, zero-filled by qly_init). */
typedef struct qly_buffers {
    float* excitation;       /* N_resp samples, zero from resp_len on */
    kv_complex* exc_inverse; /* N_resp/2 packed values: regularised inverse spectrum */
    int harm_pos[QLY_HARMONICS];      /* samples by which harmonics 2..7 precede the response */
    float harm_pos_ms[QLY_HARMONICS]; /* the same in ms */
    float* resp[QLY_MAX_MICS][QLY_MAX_SPKS]; /* impulse responses, N_resp samples */
    float* bass_main[QLY_MAX_MICS];   /* ir_len samples: summed main channels */
    float* bass_sub[QLY_MAX_MICS];    /* ir_len samples: summed subwoofers */
    int peak_pos[QLY_MAX_MICS][QLY_MAX_SPKS];      /* peak of the low-passed response */
    int polarity_flip[QLY_MAX_MICS][QLY_MAX_SPKS]; /* 1: opposite to the reference */
    int delay_samples[QLY_MAX_MICS][QLY_MAX_SPKS]; /* to the reference; QLY_DELAY_NOT_MEASURED */
    float gain_ratio[QLY_MAX_MICS][QLY_MAX_SPKS];  /* amplitude ratio to the reference; NaN */
    int calibrated;  /* 1 once delays and gains are computed */
    float max_gain;  /* largest ratio, at least 1 */
    int min_delay;   /* smallest delay, at most 0 */
    qly_generator_states gen; /* the test-signal generators' filter states */
    uint64_t resp_version;  /* a new value whenever the library writes the responses */
    uint64_t bass_version;  /* a new value whenever the library writes bass_main or bass_sub */
} qly_buffers;

/* ---- Create / free ------------------------------------------------------ */

/* Validates p, clears both records, allocates the responses, builds the FFTs,
   smoothing bands, microphone curve, default cells, excitation and its inverse
   spectrum and the timing constants. Refusals print "Error: ..." (except a
   window longer than the response). After a refusal call qly_free. */
qly_status qly_init(qly_context* ctx, qly_buffers* buf, const qly_init_params* p);

/* Releases everything qly_init allocated and nulls the pointers; safe twice.
   The test-signal generators run on the first instance initialised until it is
   freed; a second instance (verification) leaves them alone. */
void qly_free(qly_context* ctx, qly_buffers* buf);

/* Gives the responses and bass signals new versions: call it after writing them
   yourself, so that a qly_plot_cache does not reuse what it made from them. */
void qly_buffers_changed(qly_buffers* buf);

/* Clears the generators' filter states and arms the tone burst. */
void qly_reset_filter_states(qly_buffers* buf);

/* Stores cell `cell` of `channel` (0..15) and the channel's crossover, trim
   (dB, at most 20), delay (ms, -50..50), polarity (0/1), attenuation (dB) and the
   global subsonic frequency (Hz) and equaliser gain (dB). Each value is stored
   once its own check passes; a failed check returns QLY_ERR_ARG. */
qly_status qly_updateparams(qly_context* ctx, int channel, int cell, const qly_eq_cell* c,
                            const qly_xover* x, float gain_trim_db, float delay_ms, int polarity,
                            float atten_db, float subsonic_hz, float eq_gain_db);

/* QLY_ERR_ARG when the context's rate is above 48000 Hz or its loudspeaker count
   is negative, else QLY_OK (checked before an offline render). */
qly_status qly_audiocalibrate_frame(const qly_context* ctx);

/* ---- Sweep, responses, delays and gains --------------------------------- */

/* Writes the exponential sweep of N samples (fade-in, body f_low..f_high Hz,
   fade-out, silence_len zeros) into out when not null, and the six harmonic
   advances (samples) into harm_pos when not null. QLY_ERR_ARG when the sizes
   leave no sweep body or a frequency is not positive. */
qly_status qly_make_sweep(float* out, int N, int* harm_pos, int silence_len, float fs,
                          float f_low, float f_high);

/* Regularised inverse spectrum (N/2 packed values, scaled by 1/N) of x (fft's
   size N, zero-padded); with ref, regularised by 0.04 |R|^2 per bin. */
qly_status qly_inverse_spectrum(kv_complex* out, const float* x, const float* ref,
                                const kv_fft* fft);

/* Deconvolves `size` samples of recording into resp[mic][spk] (placed 20 ms
   late). excitation (optional, resp_len samples) is scaled by level_db and
   replaces the inverse spectrum; played (optional) is what the loudspeaker
   actually got, regularised by the scaled excitation. apply_mic_corr applies the
   microphone curve. QLY_ERR_BUFFER_SIZE for size outside 0..resp_len,
   QLY_ERR_ARG for a bad index. */
qly_status qly_submit_response(qly_context* ctx, qly_buffers* buf, const float* excitation,
                               const float* played, const float* recording, int size, int mic,
                               int spk, float level_db, int apply_mic_corr);

/* Rotates the responses of the loudspeakers in spk_mask so that their first
   arrival lies at onset_pos: mode 0 one onset over all microphones, 1 one per
   microphone, 2 each response its own. group_size >= 2 limits the microphones to
   first_mic .. first_mic + group_size - 1. */
qly_status qly_truncate_rirs(qly_context* ctx, int mode, uint64_t spk_mask, int group_size,
                             int first_mic, qly_buffers* buf);

/* qly_truncate_rirs for each of mask_count masks, per group of group_size
   microphones when group_size > 1. Returns the first failure. */
qly_status qly_truncate_rirs_masks(qly_context* ctx, int mode, int mask_count,
                                   const uint64_t* masks, int group_size, qly_buffers* buf);

/* Measures delay (samples), polarity and gain ratio of every response against
   its reference: mode 1 loudspeaker 0 of the same microphone, otherwise of
   microphone 0; mode 2 sets every delay 0 and ratio 1. */
qly_status qly_calibrate_delays_gains(qly_context* ctx, qly_buffers* buf, int reserved, int mode,
                                      int reserved2);

/* Delay of x after ref in samples (earlier A-weighted extreme of each) and
   whether their polarities differ, over n samples at fs Hz. */
qly_status qly_measure_delay(const float* ref, const float* x, int n, int* delay, int* flip,
                             int reserved, float fs);

/* A-weighted RMS ratio x / ref over n samples, limited to 0.1..10. */
qly_status qly_measure_gain(const float* ref, const float* x, int n, float* ratio, int reserved,
                            float fs);

/* ---- Plots -------------------------------------------------------------- */

/* The curve of the loudspeakers in spk_mask at the microphones in mic_mask with
   the tuning selected by flags (QLY_PLOT_*): mode 0 time plot (ir_len samples
   from start_ms, one microphone, optional display filter filt_type 1 low pass,
   2 high pass, other > 0 band pass at filt_freq Hz with bandwidth filt_bw),
   mode 1 frequency plot, mode m >= 2 the m-th harmonic (bands[0].count linear
   powers, mean over microphones). sub_mask: loudspeakers on the low-pass side of
   their crossover; bass_spk takes bass_sub instead of bass_main (-1 none). */
qly_status qly_plot(qly_context* ctx, qly_buffers* buf, int flags, int reserved, uint64_t spk_mask,
                    uint64_t mic_mask, uint64_t sub_mask, int bass_spk, float window_ms,
                    float start_ms, float gain_db, int mode, float* out, int reserved2,
                    float filt_type, float filt_freq, float filt_bw);

/* Frequency plot (mode 1) with the context's LFE mask as sub_mask. */
qly_status qly_freq_plot(qly_context* ctx, qly_buffers* buf, int flags, int reserved,
                         uint64_t spk_mask, uint64_t mic_mask, int bass_spk, float window_ms,
                         float start_ms, float gain_db, float* out);

/* Time plot (mode 0) at microphone mic; out_count = samples meaningful in out
   (ir_len are written). QLY_ERR_ARG for a microphone outside 0..num_mics-1. */
qly_status qly_time_plot(qly_context* ctx, qly_buffers* buf, int flags, uint64_t spk_mask, int mic,
                         int bass_spk, float window_ms, float start_ms, float gain_db,
                         float filt_type, float filt_freq, float filt_bw, float* out,
                         int* out_count);

/* qly_plot with only the trims (flags 0x100) in the given mode. */
qly_status qly_freq_plot_trim(qly_context* ctx, qly_buffers* buf, int reserved, int reserved2,
                              uint64_t spk_mask, uint64_t mic_mask, int reserved3, float window_ms,
                              float start_ms, float gain_db, int mode, float* out);

/* Refreshes bass_main (time plot of main_mask) and bass_sub (of sub_mask, gain
   lowered by 15 log10 of its loudspeaker count) for the microphones in mic_mask. */
qly_status qly_update_bass_signals(qly_context* ctx, qly_buffers* buf, int flags, uint64_t mic_mask,
                                   uint64_t main_mask, int reserved, uint64_t sub_mask,
                                   float gain_db, float window_ms, float start_ms);

/* Work kept between Overview calls: each loudspeaker's filtered responses. */
typedef struct qly_overview qly_overview;

qly_overview* qly_overview_create(void);
void qly_overview_destroy(qly_overview* cache);

/* The Overview in one call, with the values of qly_update_bass_signals(ctx, buf,
   flags, mic_mask, main_mask, 0, sub_mask, 0, window_ms, start_ms), then for every
   loudspeaker j of main_mask qly_plot(ctx, buf, flags, 0, 1 << j, mic_mask,
   lfe_mask, -1, window_ms, start_ms, 0, 1, curves[j], ...), then the mean power of
   those curves into mean (bands[0].count values each). The loudspeakers and
   microphones are worked on in parallel. With a cache (or NULL), a loudspeaker's
   responses are filtered again only when its tuning changed since the last call
   or its bit is set in responses_changed (set it for every loudspeaker whose
   measured responses changed since then). */
qly_status qly_overview_curves(qly_overview* cache, qly_context* ctx, qly_buffers* buf, int flags,
                               uint64_t mic_mask, uint64_t main_mask, uint64_t sub_mask, float window_ms,
                               float start_ms, uint64_t responses_changed, float* const* curves, float* mean);

/* Work kept between plot calls for views redrawn on every step of an equaliser
   drag: each loudspeaker's filtered, windowed responses at the microphones of a
   call, kept while its tuning, the window and the responses (resp_version) stay
   as they were, and the band curves at each microphone, kept while those and
   the bass signals (bass_version) stay. Results are those of the calls without
   the cache, to the bit. The least recently used work is dropped beyond about
   160 MB. One call at a time per cache (a second caller waits). */
typedef struct qly_plot_cache qly_plot_cache;

qly_plot_cache* qly_plot_cache_create(void);
void qly_plot_cache_destroy(qly_plot_cache* cache);

/* qly_plot with the cache (or NULL: qly_plot itself). */
qly_status qly_plot_cached(qly_plot_cache* cache, qly_context* ctx, qly_buffers* buf, int flags,
                           uint64_t spk_mask, uint64_t mic_mask, uint64_t sub_mask, int bass_spk,
                           float window_ms, float start_ms, float gain_db, int mode, float* out,
                           float filt_type, float filt_freq, float filt_bw);

/* qly_update_bass_signals with the cache (or NULL: without it). A bass signal
   that comes out as it was is left alone, and bass_version with it. */
qly_status qly_update_bass_signals_cached(qly_plot_cache* cache, qly_context* ctx, qly_buffers* buf,
                                          int flags, uint64_t mic_mask, uint64_t main_mask,
                                          uint64_t sub_mask, float gain_db, float window_ms,
                                          float start_ms);

/* Combines count curves of n values: type 0 mean power, 1 summed power, 2 mean
   amplitude, 3 summed amplitude (both as power), 4 maximum, 5 minimum. */
qly_status qly_freq_plot_average(float* out, float* const* curves, int count, int n, int type);

/* Squared magnitude of channel's cells (and the subsonic high pass by hp_rule):
   mode 0 at the band centres, 1 band-averaged from ir_bins frequencies, any other
   mode one value at `mode` Hz. */
qly_status qly_freqplotspkeq(qly_context* ctx, int channel, int mode, int hp_rule, float* out);

/* Rebuilds both band tables: width 1/fraction octave, centres about
   1/(2 density) octave apart between f_min and f_max Hz (at most 2048). */
qly_status qly_updateoctavesmoothing(qly_context* ctx, float fraction, float density, float f_min,
                                     float f_max);

/* Copies raw response samples of spk at mic from start_ms for length_ms, times
   10^(gain_db/20); out_count at most 192000. */
qly_status qly_get_ir_segment(qly_context* ctx, qly_buffers* buf, int spk, int mic,
                              float length_ms, float start_ms, float gain_db, float* out,
                              int* out_count);

/* The crossover filter of x on its high-pass (1) or low-pass (0) side at fs Hz.
   QLY_ERR_ARG for a type outside 0..2. */
qly_status qly_xover_filter(kv_iir_filter* out, const qly_xover* x, int highpass_side, float fs);

#ifdef __cplusplus
}
#endif

#endif
