/* m2n: the depth-immersion engine. Emulates the device's immersive upmix and
 * clarity processing on the computer so that headphones can play what the
 * device would: M input channels in one of fourteen input formats become N
 * output channels in one of fourteen output layouts, one frame at a time.
 * Parameters go through the device's own word encoding, so they are quantised
 * as the device quantises them.
 *
 * Units: levels 0..1, gains in dB, times in ms, frequencies in Hz, sample rate
 * in Hz. Audio is single-precision float, one buffer per channel.
 *
 * Threads: create and free on the thread that owns the engine, never during a
 * frame. m2n_set_params runs on the message thread: it derives a finished set
 * of values that m2n_process takes over at the start of its next frame, so the
 * two may run at the same time (one writer at a time). m2n_process runs on the
 * audio thread and allocates, locks, prints and exits nothing. */
#ifndef M2N_API_H
#define M2N_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ----------------------------------------------------------- */

#define M2N_N_FORMATS 14    /* input format rows 0..13 */
#define M2N_N_LAYOUTS 14    /* output layout rows 0..13 */
#define M2N_FRAME_MAX 512   /* longest frame in samples */
#define M2N_OUTPUTS_MAX 32  /* most output channels */

/* Results of m2n_create. */
#define M2N_OK 0
#define M2N_ERR_CONFIG (-1)    /* bad row, output count or sample rate range */
#define M2N_ERR_MEMORY (-2)    /* allocation failed */
#define M2N_ERR_FRAME (-3)     /* frame above 512 samples, or sample rate not positive */
#define M2N_ERR_BANDS (-4)     /* more than 140 analysis bands */

/* --- records ------------------------------------------------------------- */

/* What to build; m2n_get_defaults fills it, m2n_create completes it. */
typedef struct m2n_config {
    int32_t input_format;  /* row of the input format table, 0..13 (default 0: stereo) */
    int32_t output_layout; /* row of the output layout table, 0..13 (default 9: 14 outputs) */
    int32_t min_outputs;   /* 0 keeps the layout's count; above it pads; below it fails */
    float sample_rate;     /* Hz (default 48000); written back by creation */
    int32_t n_inputs;      /* written by creation */
    int32_t n_outputs;     /* written by creation */
    int32_t frame_size;    /* written by creation: samples per frame */
} m2n_config;

/* Parameters in the user's units (65 words). */
typedef struct m2n_params {
    int32_t on;                  /* processing on (default 1) */
    float width;                 /* 0..1 (1.0) */
    float immersion_gain;        /* 0..1 (0.5) */
    float depth_3d;              /* 0..1 (0.5) */
    float immersion_high;        /* 0..1 (0.5): tilt of the depth path */
    float immersion_size;        /* 0..1 (0.5): room size */
    float clarity;               /* 0..1 (0.3) */
    int32_t centre_mix_low;      /* 1: centre mixed low (default 1) */
    int32_t centre_mix_off;      /* 1: centre kept out of the mix (0) */
    float centre_gain_db;        /* dB (0) */
    float lfe_gain_db;           /* dB (0) */
    int32_t clarity_tuning;      /* 1: the room values below are used (1) */
    float clarity_er_ms[4];      /* early reflections per band, ms (40) */
    float clarity_r_gain_db[4];  /* reverberation gain per band, dB (-3, -4, -5, -6) */
    float clarity_rt60_ms[4];    /* reverberation time per band, ms (800, 600, 400, 300) */
    int32_t aux_off;             /* 1: auxiliary pair off (0) */
    float gain_offset_db;        /* added to the output level, dB (0) */
    float immersion_offset_db;   /* added to the immersion level, dB (0) */
    float depth_offset_db;       /* added to the depth level, dB (0) */
    float front_gain_db;         /* room gain of the front pair, dB (-2) */
    float upper_gain_db;         /* room gain of the upper pairs, dB (1) */
    float centre_trim_db;        /* centre into the auxiliary pair, dB (0) */
    float aux_gain_db[5];        /* auxiliary pair into output pairs 4/5 .. 12/13, dB (0) */
    int32_t pair_mute[7];        /* silence output pairs 0/1 .. 12/13 (0) */
    int32_t lr_bands;            /* Linkwitz-Riley band splits of the clarity module (1) */
    int32_t bass_xover_type;     /* 0..3 (2) */
    float bass_xover_hz;         /* Hz (105) */
    int32_t upmix_option;        /* centre equaliser of the upmix (0) */
    int32_t depth_switch;        /* the depth module's two limiters (1) */
    int32_t clarity_custom;      /* 1: the band curve values below are used (0) */
    float clarity_exp_a[4];      /* (1.5) */
    float clarity_exp_b[4];      /* (1.5) */
    float clarity_floor_db[4];   /* dB (-12) */
    float clarity_mix_db[4];     /* power dB (0) */
} m2n_params;

typedef struct m2n m2n;

/* --- create / process / free --------------------------------------------- */

/* Writes the configuration defaults (when config is not null) and the
 * parameter defaults. */
void m2n_get_defaults(m2n_config* config, m2n_params* params);

/* Builds an engine for config and applies params. Returns 0 and stores the
 * handle, writing back n_inputs, n_outputs, frame_size and sample_rate; or a
 * negative M2N_ERR_* code with nothing left allocated and *engine untouched. */
int m2n_create(m2n** engine, m2n_config* config, const m2n_params* params);

/* One frame: in holds n_inputs buffers and out n_outputs buffers of frame_size
 * floats. The inputs are conditioned in place (front gains, clarity, at the
 * engine's inner level), so pass buffers you own for the frame. Audio thread. */
void m2n_process(m2n* engine, float** in, float** out);

/* Releases the engine and everything it holds; null is allowed. */
void m2n_free(m2n* engine);

/* --- setters -------------------------------------------------------------- */

/* Encodes params as the device stores them, decodes them as the device does
 * and derives the processing values; the next frame uses them. Message
 * thread; returns 0. */
int m2n_set_params(m2n* engine, const m2n_params* params);

/* --- getters -------------------------------------------------------------- */

int m2n_get_frame_size(const m2n* engine);
int m2n_get_n_inputs(const m2n* engine);
int m2n_get_n_outputs(const m2n* engine);

#ifdef __cplusplus
}
#endif

#endif
