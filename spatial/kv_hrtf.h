/* kv_hrtf: the binaural renderer. Turns up to 32 loudspeaker feeds (sources)
 * into two headphone signals, and optionally two further low-frequency
 * outputs, with a parametric head: a first-order head-shadow filter per ear,
 * an interaural delay per ear, rear/up/down colouring filters, optional room
 * responses per source and ear, and on the extra outputs a low pass, output
 * dynamics and delay alignment.
 *
 * Two ways to run it:
 * - absolute rendering (kv_hrtf_setup + kv_hrtf_render): one mono signal per
 *   source placed at its own direction;
 * - head-tracked correction (kv_hrtf_update_sources + kv_hrtf_process): two
 *   already binaural signals per source; only the change between the source's
 *   nominal direction and its direction relative to the turned head is applied.
 *
 * Units: angles in degrees (azimuth positive to the listener's left, elevation
 * upwards), times in ms, head sizes in mm, gains in dB, rates in Hz; the speed
 * of sound is 340 m/s. Single precision throughout.
 *
 * Threads. kv_hrtf_init and kv_hrtf_free run with no block running (asserted).
 * kv_hrtf_setup, kv_hrtf_update_sources and kv_hrtf_load_brirs are writers:
 * each finishes a complete parameter set (or set of room spectra) and posts it;
 * kv_hrtf_process and kv_hrtf_render take the latest posted set at the start of
 * a block, so parameters never change inside a block. A writer may run on
 * another thread while blocks are processed; writers exclude each other
 * without blocking the audio thread: kv_hrtf_update_sources (audio thread)
 * skips its update when another writer is busy (the next block brings fresh
 * directions), the other writers wait. Nothing allocates, locks or prints after
 * kv_hrtf_init except kv_hrtf_load_brirs's one work buffer (not an audio-thread
 * call). kv_hrtf_get_levels reads plain meter floats from any thread. */
#ifndef KV_HRTF_H
#define KV_HRTF_H

#include <stdint.h>

#include "kv_biquad.h"
#include "kv_bspline_delay.h"
#include "kv_dynamics.h"
#include "kv_fractdel.h"
#include "kv_gd1.h"
#include "kv_rir.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- constants ------------------------------------------------------------ */

#define KV_HRTF_MAX_SOURCES 32
#define KV_HRTF_BANK_SIZE 26

/* Flag bits of kv_hrtf_params.flags. */
#define KV_HRTF_BYPASS 0x1          /* process sums the pairs, render pans by azimuth */
#define KV_HRTF_REFERENCE_HEAD 0x2  /* setup: delays relative to reference_ear_distance */
#define KV_HRTF_FLAT_SHADOW 0x4     /* setup: both ear gains 1 */
#define KV_HRTF_NO_LEFT 0x8
#define KV_HRTF_NO_RIGHT 0x10
#define KV_HRTF_NO_COLOUR 0x20      /* no rear/up/down colouring */
#define KV_HRTF_ROOMS 0x40          /* convolve with the room responses */
#define KV_HRTF_OUTPUT_EQ 0x80      /* output shelving on both ears */
#define KV_HRTF_THIRD_OUTPUT 0x200  /* a third output; with 0x400 also a fourth */
#define KV_HRTF_FOURTH_OUTPUT 0x400
#define KV_HRTF_COMPRESSOR 0x800    /* compressor stage of the output dynamics */
#define KV_HRTF_LIMITER 0x1000      /* limiter stage of the output dynamics */
#define KV_HRTF_SLEWED_DELAYS 0x40000000 /* slewed delay lines instead of B-spline delays */

/* Status codes. */
#define KV_HRTF_OK 0
#define KV_HRTF_ROOM_FAILED (-1)
#define KV_HRTF_NO_MEMORY (-2)
#define KV_HRTF_BAD_RATE (-7)

/* What the caller sets (kv_hrtf_get_defaults, then edited); never kept. */
typedef struct kv_hrtf_params {
    int32_t flags;         /* KV_HRTF_*; 0 */
    float sample_rate;     /* Hz; set by the caller */
    int32_t block_size;    /* samples per block; set by the caller */
    int32_t source_count;  /* 1..32; 2 */
    int32_t mute[KV_HRTF_MAX_SOURCES]; /* nonzero: silenced (input cleared in place) */
    int32_t room_length;   /* samples of every room response; 0: none */
    const float* room_left[KV_HRTF_MAX_SOURCES];  /* owned by the caller */
    const float* room_right[KV_HRTF_MAX_SOURCES];
    float azimuth[KV_HRTF_MAX_SOURCES];   /* nominal direction, degrees */
    float elevation[KV_HRTF_MAX_SOURCES];
    float gain_db[KV_HRTF_MAX_SOURCES];
    float colour_depth;           /* weights scaled by depth / 150; 100 */
    float shadow_size;            /* mm, at least 10; 140 */
    float ear_distance;           /* mm; 240 */
    float itd_azimuth_warp;       /* 1.2 */
    float itd_elevation_warp;     /* 1.0 */
    float shadow_azimuth_warp;    /* 1.0 */
    float shadow_elevation_warp;  /* 1.0 */
    float reference_ear_distance; /* mm (KV_HRTF_REFERENCE_HEAD); 0 */
    float yaw, pitch, roll;       /* fixed listener orientation; 0 */
    float yaw_offset;             /* added to yaw; 0 */
    int32_t delay_flags;          /* slewed lines' flags (bit 0 tenths); setup: B-spline switch; 0 */
    float delay_slew;             /* 4 */
    float delay_max_step;         /* 2 */
    float delay_crossfade_ms;     /* 10 */
    int32_t delay_hold;           /* added twice to delay_flags (crossfade bit); 1 */
    float eq_low_freq, eq_low_gain_db;   /* 105 Hz, -4 dB */
    float eq_high_freq, eq_high_gain_db; /* 2500 Hz, 1.8 dB */
    int32_t lfe_freq[2];          /* low pass of the extra outputs, Hz; 70 */
    float lfe_sum_gain_db[2];     /* (left + right) / 2 into the extra outputs; 0 */
    float lfe_own_gain_db[2];     /* the extra output buffer's own signal; 0 */
    float lfe_delay_ms[2];        /* relative to the main outputs; 0 */
    float dyn_threshold_db[2];    /* compressor threshold; 0 */
    float dyn_ratio[2];           /* 3 */
    float dyn_limit_db[2];        /* limiter threshold; 0 */
} kv_hrtf_params;

/* A finished parameter set: everything the writers derive and a block uses. */
typedef struct kv_hrtf_set {
    int32_t flags;
    int32_t delay_flags;
    int32_t mute[KV_HRTF_MAX_SOURCES];
    float azimuth[KV_HRTF_MAX_SOURCES];        /* nominal azimuths, for bypass panning */
    float shadow[KV_HRTF_MAX_SOURCES][2][3];   /* head-shadow targets b0, b1, a1 per ear */
    float delay_ms[KV_HRTF_MAX_SOURCES][2];    /* interaural delay per ear */
    int32_t bspline_fractional;
    int32_t slewed_flags;                      /* delay_flags + 2 x delay_hold */
    float slew, max_step, crossfade_ms;
    float rear[KV_HRTF_MAX_SOURCES][4];        /* colouring targets */
    float up[KV_HRTF_MAX_SOURCES][5];
    float down[KV_HRTF_MAX_SOURCES][4];
    kv_biquad low_shelf, high_shelf;
    kv_biquad lfe_low_pass[2][2];              /* sections a and b per extra output */
    float sum_gain[2], own_gain[2];            /* linear */
    float main_delay_ms;                       /* delay of the two main outputs */
    float extra_delay_ms[2];                   /* delay of each extra output */
    kv_dynamics dynamics[2];
} kv_hrtf_set;

/* Renderer state: settings, derived sets, delay-line settings and convolvers. */
typedef struct kv_hrtf {
    int32_t flags;
    float sample_rate;
    int32_t block_size;
    int32_t source_count;
    int32_t delay_flags;
    int32_t extra_outputs; /* 0, 1 (third) or 2 (third and fourth) */
    int32_t room_length;
    kv_rir_convolver rooms[2 * KV_HRTF_MAX_SOURCES]; /* 2i left, 2i + 1 right ear of source i */
    float room_energy[KV_HRTF_MAX_SOURCES][2];       /* energy above 5 kHz of each response */
    kv_fractdel slewed[KV_HRTF_MAX_SOURCES][2];
    kv_bspline_delay bspline[KV_HRTF_MAX_SOURCES][2];
    float colour_smoothing;                  /* per-sample mix coefficient, 20 ms */
    kv_biquad bank[KV_HRTF_BANK_SIZE];       /* colouring filters */
    kv_gd1 main_line;                        /* delay of both main outputs */
    kv_gd1 extra_line[2];                    /* delay of each extra output */
    /* Hand-off of parameter sets: `pending` is the writers' copy; three slots
     * pass finished sets to the audio thread, which uses slots[in_use]. */
    kv_hrtf_set pending;
    kv_hrtf_set slots[3];
    int32_t in_use;      /* audio thread's slot */
    int32_t writer_slot; /* writers' next slot */
    int32_t posted;      /* atomic: slot last posted, | 4 when not yet taken */
    int32_t writer_busy; /* atomic: a writer is working */
    int32_t rooms_posted;/* atomic: 0 idle, 1 spare spectra being filled, 2 posted, 3 being swapped in */
    int32_t running;     /* atomic: a block is being processed */
} kv_hrtf;

/* Run-time memory; the caller provides it zero-filled, init fills it. */
typedef struct kv_hrtf_buffers {
    float shadow[KV_HRTF_MAX_SOURCES][2][3];    /* current coefficients, gliding */
    float shadow_memory[KV_HRTF_MAX_SOURCES][2][2]; /* x1, y1 */
    kv_fractdel_state slewed[KV_HRTF_MAX_SOURCES][2];
    kv_bspline_delay_state bspline[KV_HRTF_MAX_SOURCES][2];
    float* scratch;                             /* one block */
    float rear[KV_HRTF_MAX_SOURCES][4];         /* current mix values */
    float up[KV_HRTF_MAX_SOURCES][5];
    float down[KV_HRTF_MAX_SOURCES][4];
    kv_biquad_state rear_memory[KV_HRTF_MAX_SOURCES][2][4]; /* per ear (render uses ear 0) */
    kv_biquad_state up_memory[KV_HRTF_MAX_SOURCES][5];
    kv_biquad_state down_memory[KV_HRTF_MAX_SOURCES][4];
    kv_biquad_state shelf_memory[2][2];         /* ear x (low, high) */
    kv_rir_channel rooms[2 * KV_HRTF_MAX_SOURCES];
    kv_rir_work room_work[2 * KV_HRTF_MAX_SOURCES];
    float* room_spare[2 * KV_HRTF_MAX_SOURCES]; /* spectra of the next responses */
    kv_biquad_state lfe_memory[2][4];
    kv_gd1_state main_line[2];                  /* left, right */
    kv_gd1_state extra_line[2];
    kv_dynamics_state dynamics[2];
} kv_hrtf_buffers;

/* --- create / init / process / free ------------------------------------------ */

/* Writes the defaults; every per-source array is cleared. */
void kv_hrtf_get_defaults(kv_hrtf_params* params);

/* Allocates the scratch block, delay lines, convolvers and output stages,
 * designs the filter bank, loads the room responses, sets up and resets.
 * Returns 0, -2 out of memory, -7 a sample rate of 0 or less, -1 a room
 * convolver could not be created; what was made stays until kv_hrtf_free.
 * No block may be running. */
int kv_hrtf_init(kv_hrtf* state, kv_hrtf_buffers* buffers, const kv_hrtf_params* params);

/* One block of head-tracked correction: inputs holds 2 x source_count signals
 * (left, right of each source in turn; coloured and muted in place). Adds into
 * outputs[0..1]; outputs[2..3] hold the extra outputs' own signals on entry.
 * Returns 0. Audio thread. */
int kv_hrtf_process(kv_hrtf* state, kv_hrtf_buffers* buffers, float* const* inputs, float* const* outputs);

/* One block of absolute rendering: one signal per source (coloured and muted
 * in place). Outputs as kv_hrtf_process. Audio thread or offline. */
void kv_hrtf_render(kv_hrtf* state, kv_hrtf_buffers* buffers, float* const* inputs, float* const* outputs);

/* The per-block core shared by both: paired = 1 takes inputs[2i], inputs[2i+1],
 * paired = 0 inputs[i] for both ears. Uses the set taken by the caller. */
void kv_hrtf_mix_ears(kv_hrtf* state, kv_hrtf_buffers* buffers, float* const* inputs, float* const* outputs,
                      int paired);

/* Delay lines jump to their targets, filter memories clear, mixes and shadow
 * coefficients start on target, output stages and convolvers reset. No block
 * may be running. */
void kv_hrtf_reset(kv_hrtf* state, kv_hrtf_buffers* buffers);

/* Frees everything kv_hrtf_init allocated and nulls the pointers. No block may
 * be running. */
void kv_hrtf_free(kv_hrtf* state, kv_hrtf_buffers* buffers);

/* --- setters (writers) ------------------------------------------------------------ */

/* Absolute model: every source's head shadow, delays and colouring from its own
 * direction, the output filters and stages, flags and mute flags. */
void kv_hrtf_setup(const kv_hrtf_params* params, kv_hrtf* state);

/* Hands the room responses to the convolvers (they take effect at the next
 * block) and measures each response's energy above 5 kHz. Returns 0, or -2
 * when its work buffer cannot be allocated. Not on the audio thread. */
int kv_hrtf_load_brirs(const kv_hrtf_params* params, kv_hrtf* state, kv_hrtf_buffers* buffers);

/* Head-tracked correction: azimuth_now, elevation_now (source_count values)
 * are the sources' directions relative to the turned head. Recomputes the head
 * shadow, delays and rear colouring from the change against the nominal
 * direction, and the output stages. Audio thread, before kv_hrtf_process. */
void kv_hrtf_update_sources(const kv_hrtf_params* params, const float* azimuth_now, const float* elevation_now,
                            kv_hrtf* state);

/* --- getters --------------------------------------------------------------------- */

/* Third output's peak, level, compressor, limiter and total gain (dB), then the
 * fourth's. Any thread. */
void kv_hrtf_get_levels(const kv_hrtf_buffers* buffers, float levels[10]);

#ifdef __cplusplus
}
#endif

#endif
