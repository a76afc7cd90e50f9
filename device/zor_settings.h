/* Settings records of the Zor device, their defaults per model and their
 * validation. The records are plain structures of 32-bit integers, 32-bit
 * floats and fixed character arrays, copied by value; their field order is
 * relied upon by the device transfers, the settings files and both programs.
 *
 * Validators copy a record into range: the destination may be the source; the
 * result is 1 when any value was out of range (and was changed), else 0. A
 * value that is already in range is never changed. Non-finite numbers count as
 * out of range: NaN takes the value a too-low number would take, +/-infinity
 * the value of a too-high / too-low number. An integer below its range takes
 * the rule's replacement value where the rule names one ("6 or more becomes
 * 1"), else the lower bound. All functions are pure; none reaches the device. */
#ifndef ZOR_SETTINGS_H
#define ZOR_SETTINGS_H

#include <stdint.h>

#include "zor_device.h"
#include "zor_models.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Constants ---------------------------------------------------------- */

#define ZOR_NUM_CHANNELS 16   /* output channels in a calibration record */
#define ZOR_NUM_EQ 10         /* EQ cells per channel */
#define ZOR_NUM_XOVERS 2
#define ZOR_NUM_INPUTS 16
#define ZOR_NUM_PRESETS 10
#define ZOR_NUM_ROOMS 4
#define ZOR_NUM_EQ_TYPES 33   /* device EQ type codes 0..32 */
#define ZOR_NAME_MAX 14       /* characters of a name the device keeps */
#define ZOR_NAME_SIZE 16      /* input, preset and network name arrays */
#define ZOR_ROOM_NAME_SIZE 15 /* room name arrays */

#define ZOR_OUTPUT_OFF_DB (-20.1f) /* channel gain that switches the output off */
#define ZOR_LFE_OFF_DB (-96.0f)    /* LFE gain that switches LFE off */

/* EQ type codes (zor_eq.type) as the device numbers them. The analysis
 * library numbers its types differently (and its two-cell pairs with them);
 * it converts its codes to these. */
enum {
  ZOR_EQ_OFF = 0, ZOR_EQ_BELL = 1, ZOR_EQ_LOW_SHELVING = 2, ZOR_EQ_HIGH_SHELVING = 3,
  ZOR_EQ_LOW_PASS = 4, ZOR_EQ_HIGH_PASS = 5, ZOR_EQ_ALL_PASS = 6, ZOR_EQ_AP_1 = 7,
  ZOR_EQ_LS_1 = 8, ZOR_EQ_LS_3_A = 9, ZOR_EQ_LS_3_B = 10, ZOR_EQ_LS_4_A = 11,
  ZOR_EQ_LS_4_B = 12, ZOR_EQ_HS_1 = 13, ZOR_EQ_HS_3_A = 14, ZOR_EQ_HS_3_B = 15,
  ZOR_EQ_HS_4_A = 16, ZOR_EQ_HS_4_B = 17, ZOR_EQ_LP_1 = 18, ZOR_EQ_LPLR_2 = 19,
  ZOR_EQ_LP_3_A = 20, ZOR_EQ_LP_3_B = 21, ZOR_EQ_LP_4_A = 22, ZOR_EQ_LP_4_B = 23,
  ZOR_EQ_HP_1 = 24, ZOR_EQ_HPLR_2 = 25, ZOR_EQ_HP_3_A = 26, ZOR_EQ_HP_3_B = 27,
  ZOR_EQ_HP_4_A = 28, ZOR_EQ_HP_4_B = 29, ZOR_EQ_HP_Q = 30, ZOR_EQ_LS_Q = 31,
  ZOR_EQ_HS_Q = 32
};

/* ---- Records ------------------------------------------------------------ */

/* One equaliser cell. */
typedef struct zor_eq {
  int type;        /* EQ type code 0..32 */
  float frequency; /* Hz, 20..20000 */
  float gain;      /* dB, -20..20 */
  float Q;         /* 0.2..20 */
} zor_eq;

/* One output channel. */
typedef struct zor_channel {
  float gain_dB;  /* -20.1..20; -20.1 means the output is off */
  float delay_ms; /* -50..50 */
  int polarity;   /* 0 "NORMAL", 1 "INVERTED" */
  int spk_size;   /* 0 "LARGE", 1 "SMALL 1", 2 "SMALL 2" */
  zor_eq eq[ZOR_NUM_EQ];
} zor_channel;

/* One crossover. */
typedef struct zor_xover {
  int order;    /* 0 "OFF", 1 "ORDER 2", 2 "ORDER 3", 3 "ORDER 4",
                   4 "ORDER 2 ALT", 5 "ORDER 4 ALT"; validation gives 1..5 */
  float cutoff; /* Hz, 20..1000 */
  int lp_inv;   /* switches 0/1 */
  int f_overlap;
  int lp_off;
  int hp_off;
} zor_xover;

/* Outputs, equalisers and bass management (settings section "calibration"). */
typedef struct zor_calibration {
  int num_channels;    /* 2..16: output channels in use */
  int num_eq;          /* 1..10: EQ cells in use per channel */
  int limiter;         /* 0 "OFF", 1 "SUB ONLY", 2 "ALL" */
  float eq_on_gain_dB; /* gain applied while equalisers are on */
  zor_channel channels[ZOR_NUM_CHANNELS];
  zor_xover xover[ZOR_NUM_XOVERS];
  float subsonic_freq_Hz; /* 0 (off) or 20..100 */
  float sub_overhead_dB;  /* -20..20 */
  float lfe_gain_dB;      /* -96 (off) or -10..0 */
  float bass_trim_dB;     /* -10..10 */
} zor_calibration;

/* Current input, volume and mute (settings section "control"). */
typedef struct zor_control {
  int input;       /* 0..15 */
  float volume_dB; /* -80..10 */
  int mute;        /* 0/1 */
} zor_control;

/* One virtual input. */
typedef struct zor_input {
  char name[ZOR_NAME_SIZE]; /* at most 14 characters of the name alphabet */
  int physical;             /* zor_physical_input 0..19 */
  int hide;                 /* 0/1 */
  int preset;               /* 0..9: the preset the input selects */
  float delay_ms;           /* 0..250 */
  float gain_dB;            /* -10..20 */
  int hdmi_show;            /* HDMI output: 0 "OFF", 1..4 "HDMI 1".."HDMI 4" */
} zor_input;

/* The virtual inputs (settings section "inputs"). */
typedef struct zor_inputs {
  int num_inputs;      /* 1..16 */
  int phono_type;      /* 0 "MOVING COIL", 1 "MOVING MAGNET",
                          2 "MOVING COIL CUSTOM", 3 "LINE" */
  int analog_filter;   /* 0 "FLAT", 1 "RIAA" */
  int usb_audio_class; /* 0/1, shown "1"/"2" */
  char dlna_name[ZOR_NAME_SIZE]; /* network name, at most 14 characters */
  zor_input input[ZOR_NUM_INPUTS];
} zor_inputs;

/* One sound preset. Levels 0..1 are sent to the device in 26ths. */
typedef struct zor_preset {
  int bmgt;            /* switches 0/1: bass management */
  int eq;              /* equaliser */
  int trim;            /* gain/delay trim */
  int immersive_audio; /* upmix processing */
  int tone_control;
  int hide;
  float center;         /* levels 0..1 */
  float width;
  float depth_3d;
  float immersion_gain;
  float clarity;
  float dynamic_range;
  float lowcut_Hz;      /* 0 (off) or 20..100 */
  float center_dB;      /* center gain, -10..10 */
  int broadcast;        /* 0/1 */
  float gain_dB;        /* -10..10 */
  float bass_gain_dB;   /* -12..12 */
  float bass_freq_Hz;   /* 40..1000 */
  float treble_gain_dB; /* -12..12 */
  float treble_freq_Hz; /* 1000..20000 */
  int mode;             /* orientation 0..4 */
  char name[ZOR_NAME_SIZE]; /* at most 14 characters */
} zor_preset;

/* The sound presets (settings section "presets"). */
typedef struct zor_presets {
  int num_presets; /* 1..10 */
  zor_preset preset[ZOR_NUM_PRESETS];
} zor_presets;

/* Device set-up (settings section "setup"). */
typedef struct zor_setup {
  float display_brightness; /* 0..1 */
  int display_sleep;        /* 0/1 */
  int display_osd;          /* 0/1 */
  int lock_settings;        /* 0/1 */
  int output_digital;       /* 0/1 (firmware 3.02 and later) */
  int volume_off;           /* 0/1 (firmware 3.02 and later) */
  int save_off;             /* 0/1 (firmware 3.02 and later) */
  float standby_led;        /* 0.025..1 */
  int remote_pairing;       /* 0/1 */
  uint8_t remote_id;        /* 0..255 */
  int measurement_mode;     /* 0..17 */
  int measurement_flag;     /* 0/1 */
  zor_speaker_setup speaker_setup;
  int line_level;           /* 0 "NORMAL", 1 "HIGH" */
  int clarity_tuning;       /* 0/1 */
  float clarity_er_ms[ZOR_NUM_ROOMS];     /* early-reflection time per room */
  float clarity_r_gain_dB[ZOR_NUM_ROOMS]; /* reverb gain per room */
  float clarity_rt60_ms[ZOR_NUM_ROOMS];   /* reverberation time per room */
  char room_name[ZOR_NUM_ROOMS][ZOR_ROOM_NAME_SIZE]; /* at most 14 characters */
  int room_mute[ZOR_NUM_ROOMS];         /* 0/1 */
  float room_gain_dB[ZOR_NUM_ROOMS];
} zor_setup;

/* Ad-hoc adjustments, read and written whole, never stored in files. */
typedef struct zor_adhoc {
  float balance;
  float sub_gain_dB;
  float center_gain_dB;
} zor_adhoc;

/* ---- Defaults ----------------------------------------------------------- */

/* Fills the calibration for the model: channel count (0 for an unknown
 * model), ten flat EQ cells per channel, crossovers at 80 and 100 Hz. */
void zor_calibration_defaults(zor_calibration *cal, int model);

/* Input 8, volume -40 dB, not muted. */
void zor_control_defaults(zor_control *control);

/* Sixteen inputs: the twelve connectors by name, then four hidden inputs
 * "INPUT 12" .. "INPUT 15"; the network name is the model's name. */
void zor_inputs_defaults(zor_inputs *inputs, int model);

/* The ten factory presets "STRAIGHT", "CLARITY", "IMMERSIVE", "NIGHT" and the
 * hidden "PRESET 5" .. "PRESET 10". */
void zor_presets_defaults(zor_presets *presets);

/* Fills the setup for the model, with the stereo loudspeaker setup. */
void zor_setup_defaults(zor_setup *setup, int model);

/* Identification of a device that is not there: all zero except hardware
 * edition 2 (LX) and model code 0x441. */
void zor_info_defaults(zor_info *info);

/* ---- Validation --------------------------------------------------------- */

/* Brings a calibration into range (channels in use, crossovers, bass
 * management). With 16 channels the SUB output (channel 15) is made "LARGE",
 * with a warning on the standard error stream. 1 if changed. */
int zor_validate_calibration(zor_calibration *dst, const zor_calibration *src);

/* One channel, with its first min(num_eq, 10) EQ cells. 1 if changed. */
int zor_validate_channel(zor_channel *dst, const zor_channel *src, int num_eq);

/* One EQ cell. 1 if changed. */
int zor_validate_eq(zor_eq *dst, const zor_eq *src);

/* One crossover; order 0 or out of range becomes 1 ("ORDER 2"). 1 if changed. */
int zor_validate_xover(zor_xover *dst, const zor_xover *src);

/* Input, volume and mute. 1 if changed. */
int zor_validate_control(zor_control *dst, const zor_control *src);

/* The inputs in use; an input's preset must lie below min(num_presets, 10).
 * 1 if changed. */
int zor_validate_inputs(zor_inputs *dst, const zor_inputs *src, int num_presets);

/* The presets in use. 1 if changed. */
int zor_validate_presets(zor_presets *dst, const zor_presets *src);

/* The setup, with its loudspeaker setup normalised for the model and its room
 * names cut to 14 characters. 1 if changed. */
int zor_validate_setup(zor_setup *dst, const zor_setup *src, int model);

/* ---- Names -------------------------------------------------------------- */

/* 0 when every character of the terminated text is in the device's name
 * alphabet (space ! & * + - . / 0-9 : ? A-Z |), else 4. */
int zor_check_name(const char *text);

/* Makes a terminated text a valid name in place: a-z become upper case, every
 * other character outside the alphabet becomes a space. */
void zor_sanitize_name(char *text);

#ifdef __cplusplus
}
#endif

#endif
