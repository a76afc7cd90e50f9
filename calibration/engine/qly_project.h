/* qly_project: the whole state of one calibration project as one plain record
 * with no pointers, so that it is copied as one block (the engine keeps the
 * working project, the saved one and the image the pages edit), read by the
 * audio callbacks while the message thread writes it, and stored field by
 * field in the project file.
 *
 * Fields carry the names of their project-file keys. int and float are 32
 * bits; masks are 64-bit (bit i = loudspeaker or microphone i); a name holds
 * at most 24 characters and its terminator. Loudspeakers are numbered 0..15,
 * microphones 0..31. Frequencies in Hz, levels in dB, times in ms unless a
 * name says otherwise. */
#ifndef QLY_PROJECT_H
#define QLY_PROJECT_H

#include <stdint.h>

#include "analysis/qly_types.h"
#include "device/zor_models.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Capacities --------------------------------------------------------- */

#define QLY_PROJECT_SPKS 16     /* loudspeakers */
#define QLY_PROJECT_MICS 32     /* microphones (positions) */
#define QLY_PROJECT_EQS 22      /* EQ cells per loudspeaker */
#define QLY_PROJECT_PRESETS 10  /* preset tunings, auralization and link presets */
#define QLY_PROJECT_ROOMS 4
#define QLY_PROJECT_GROUPS 28   /* loudspeaker and microphone groups */
#define QLY_PROJECT_SELECTIONS 14
#define QLY_PROJECT_COPY_GROUPS 5
#define QLY_SOUND_DEVICES 40    /* entries of each sound-device name list */
#define QLY_SOUND_NAME_SIZE 32
#define QLY_NAME_SIZE 25        /* a name: 24 characters and the terminator */
#define QLY_MIC_CAL_BANDS 60
#define QLY_DEVICE_EQS 10       /* EQ cells the device holds per channel */

typedef char qly_name[QLY_NAME_SIZE];

/* ---- Blocks ------------------------------------------------------------- */

/* The measurement set-up. */
typedef struct qly_measurement_settings {
    int input_device;           /* sound-card device numbers */
    int output_device;
    int hp_output_device;
    int input_device_entry;     /* positions in the name lists, -1 none */
    int output_device_entry;
    int hp_output_device_entry;
    int input_offset;           /* first recorded input channel */
    int measurement_wav;        /* 1: the measurement WAV file holds the responses */
    int mic_pos_preset;         /* 1..6 */
    int nchan_mic;              /* 1..32 */
    int nchan_spk;              /* 1..16 */
    int chmap_spk[QLY_PROJECT_SPKS];   /* device output connector per loudspeaker */
    int fc_spk;                 /* the loudspeaker named "FC", -1 none */
    uint64_t subs;              /* subwoofers */
    int ch_cp_src[QLY_PROJECT_COPY_GROUPS];      /* source of each copied group */
    uint64_t ch_cp[QLY_PROJECT_COPY_GROUPS];     /* loudspeakers carrying its copy */
    float sub_overhead_dB;
    float low_cut_spk_Hz[QLY_PROJECT_SPKS];      /* 20 or less: none */
    float gain_spk_dB[QLY_PROJECT_SPKS];
    float gain_mic_dB[QLY_PROJECT_MICS];
    int gain_mic_idx;
    float gain_out_dB;
    float gain_sweep_dB;
    float sfreq_Hz;
    float sweep_len_s;
    float sweep_pad_s;
    float wait;                 /* s of silence before each sweep */
    float spl_calibrator;       /* dB SPL */
    float mic_calibrator[QLY_PROJECT_MICS];      /* dB read from the calibrator */
    int mic_cal_on;
    int mic_cal_loaded;
    float mic_cal_Hz[QLY_MIC_CAL_BANDS];
    float mic_cal_dB[QLY_MIC_CAL_BANDS];
    float wait_test_sweep;      /* s */
    int spk_test_sweep;
    int mic_each_position;
    int spk_each_position;
    qly_name names_mic[QLY_PROJECT_MICS];
    qly_name names_spk[QLY_PROJECT_SPKS];
    int nrooms;                 /* 1..4 */
    int room;
    uint64_t rooms[QLY_PROJECT_ROOMS];
    int time_drift_correction;
    float time_drift_err[QLY_PROJECT_MICS];      /* dB */
    float time_drift_ppm[QLY_PROJECT_MICS];
    float time_drift_ms[QLY_PROJECT_MICS];
} qly_measurement_settings;

/* One tuning. */
typedef struct qly_mixer {
    int neq;                    /* EQ cells in use per loudspeaker */
    int apply_trim;
    int apply_eq;
    float apply_eq_gain;        /* dB while EQ is on */
    int apply_tc;
    int ch2_uses_ch1_del;
    float gain_trim[QLY_PROJECT_SPKS];           /* -20.1 or less: output off */
    float delay_trim[QLY_PROJECT_SPKS];
    int polarity[QLY_PROJECT_SPKS];              /* 0 normal, 1 inverted */
    qly_eq_cell eq[QLY_PROJECT_SPKS][QLY_PROJECT_EQS];
    int groups[QLY_PROJECT_SPKS][QLY_PROJECT_EQS]; /* link group, 0 none, 1..99 */
    float bass_freq;
    float bass_gain;
    float treble_freq;
    float treble_gain;
    int apply_bm;
    int spk_size[QLY_PROJECT_SPKS];              /* 0 LARGE, 1 SMALL 1, 2 SMALL 2 */
    int limiter;
    int cross_over_1_order;     /* order code 0..5 */
    float cross_over_1_f_Hz;
    int cross_over_1_lp_inv;
    int cross_over_1_f_overlap;
    int cross_over_1_lp_off;
    int cross_over_1_hp_off;
    int cross_over_2_order;
    float cross_over_2_f_Hz;
    int cross_over_2_lp_inv;
    int cross_over_2_f_overlap;
    int cross_over_2_lp_off;
    int cross_over_2_hp_off;
    float bass_gain_dB;         /* bass trim */
    float bass_hp_Hz;           /* subsonic, 0 off */
    int ignore_sub;
    float sub_overhead_dB;
    int apply_kestrovan;        /* immersive processing */
    float center;               /* 0..1 */
    float center_gain_dB;
    float depth;                /* 0..1 */
    float immersion;
    float immersion_high;
    float immersion_size;
    float clarity;
    int mono_upmix;
    int clarity_tuning;
    int trm_on;
    int center_eq;
    int center_xo;
    float center_xo_Hz;
    int broadcast_upmix;
    int center_in_dmx;
    float lfe_gain_dB;
    float er_ms[QLY_PROJECT_ROOMS];
    float r_gain_dB[QLY_PROJECT_ROOMS];
    float r_rt60_ms[QLY_PROJECT_ROOMS];
    float gain_dB;              /* test-signal gain */
    uint64_t spk_L;             /* loudspeakers of the left headphone channel */
    uint64_t spk_R;
    float spk_gain[QLY_PROJECT_SPKS];
    float hp_immersive_on_gain;
    int clarity_td;
} qly_mixer;

/* Analysis, selection and preset settings. */
typedef struct qly_main_settings {
    uint64_t spk_include;
    uint64_t mic_include;
    int apply_bm_xo;
    int spk_select;
    int eq_select;              /* -1 none */
    int eq_select_bypass;       /* not stored in the project file */
    float ir_len_max_ms;
    float ir_start_ms;
    float ir_stop_ms;
    float f_min_Hz;
    float f_max_Hz;
    float max_dB;
    float range_dB;
    float normalize_dB;
    int smoothing;
    int spl;
    int lock;
    int spk_auto_link_on;
    int spk_auto_link[QLY_PROJECT_PRESETS][QLY_PROJECT_SPKS];
    int spk_auto_link_show[QLY_PROJECT_PRESETS];
    qly_name spk_auto_link_name[QLY_PROJECT_PRESETS];
    int spk_group_on[QLY_PROJECT_GROUPS];
    qly_name spk_group_name[QLY_PROJECT_GROUPS];
    uint64_t spk_group[QLY_PROJECT_GROUPS];
    int mic_group_on[QLY_PROJECT_GROUPS];
    qly_name mic_group_name[QLY_PROJECT_GROUPS];
    uint64_t mic_group[QLY_PROJECT_GROUPS];
    int preset;                 /* 0..9, -1 the default tuning */
    int preset_on[QLY_PROJECT_PRESETS];
    qly_name preset_name[QLY_PROJECT_PRESETS];
    int gui_preset_on[QLY_PROJECT_SELECTIONS];
    qly_name gui_preset_name[QLY_PROJECT_SELECTIONS];
    uint64_t gui_preset_spk_groups[QLY_PROJECT_SELECTIONS];
    int gui_preset_mic_group[QLY_PROJECT_SELECTIONS];
    int gui_preset_mean[QLY_PROJECT_SELECTIONS];
    int gui_preset_ref[QLY_PROJECT_SELECTIONS]; /* -1 none */
} qly_main_settings;

/* The six result views. */
typedef struct qly_view_overview {
    int mic, mean, mean_type, phantom, eq_show, legend;
} qly_view_overview;

typedef struct qly_view_detail {
    uint64_t mic_plot;
    int mic_mean_plot, eq_plot, legend;
} qly_view_detail;

typedef struct qly_view_distortion {
    int mic, spk;
    float ds_start_ms, ds_stop_ms, ds_y_range_dB, f_min_Hz, f_max_Hz, max_dB, range_dB;
    int normalize, n_harmonics, type, legend;
} qly_view_distortion;

typedef struct qly_view_waterfall {
    int mic, eq, normalize;
    float ds_start_ms, ds_stop_ms, max_dB, range_dB;
    int range_idx, legend;
} qly_view_waterfall;

typedef struct qly_view_timedomain {
    int mic;
    float ir_start_ms, ir_stop_ms, ir_y_range_dB;
    int large_ir_offset, ir_filter;
    float ir_filter_Hz, ir_filter_oct, ir_lio_start_ms, ir_lio_stop_ms, ir_lio_y_range_dB;
    int legend;
} qly_view_timedomain;

typedef struct qly_view_clarity {
    uint64_t spk_include;
    int mic, band;
    float ir_stop_ms, ir_y_range_dB;
    int sort, dB_lin, legend;
} qly_view_clarity;

/* The Testing page. Arrays over presets are indexed by auralization preset;
   spk_azi and spk_ele by loudspeaker, then preset. */
typedef struct qly_noise_settings {
    int mode;                   /* 0 one loudspeaker, 1 headphones, 2 stereo */
    int type;                   /* test-signal type */
    float freq_Hz;
    float time_ms;
    float bandwidth_oct;
    int spk_select;
    int auralization_on[QLY_PROJECT_PRESETS];
    qly_name auralization_name[QLY_PROJECT_PRESETS];
    int auralization_select;    /* 0..9 */
    float auralization_ir_start_ms;
    float auralization_ir_stop_ms;
    float spk_azi[QLY_PROJECT_SPKS][QLY_PROJECT_PRESETS];  /* degrees */
    float spk_ele[QLY_PROJECT_SPKS][QLY_PROJECT_PRESETS];
    int mic_L[QLY_PROJECT_PRESETS];
    int mic_R[QLY_PROJECT_PRESETS];
    float mic_R_delay[QLY_PROJECT_PRESETS];
    float mic_LR_dist[QLY_PROJECT_PRESETS];
    int bin_LR_swap[QLY_PROJECT_PRESETS];
    int brir[QLY_PROJECT_PRESETS];
    int brir_nrm;
    int reference;
    float reference_gain_dB;
    int bypass_hrtf;
    int hrtf_eq;
    int hp_eq;
    float hp_eq_ls_Hz, hp_eq_ls_dB;
    float hp_eq_hs_Hz, hp_eq_hs_dB;
    int make_mono;
    float balance_dB;
    int save_binaural;
    int binaural_sub_on;
    float binaural_sub_dB, binaural_sub_ms, binaural_sub_ext_dB, binaural_sub_Hz;
    float binaural_sub_Cthr_dB, binaural_sub_Cratio, binaural_sub_Lthr_dB;
    int binaural_sub2_on;
    float binaural_sub2_dB, binaural_sub2_ms, binaural_sub2_ext_dB, binaural_sub2_Hz;
    float binaural_sub2_Cthr_dB, binaural_sub2_Cratio, binaural_sub2_Lthr_dB;
    int tracking;
    int rotation;
    float tracking_range_deg[QLY_PROJECT_PRESETS];
    float tracking_tuning[QLY_PROJECT_PRESETS];
    int tracker_com_port;       /* not stored in the project file */
    float volume_dB;
} qly_noise_settings;

/* The project. */
typedef struct qly_project {
    int num_sound_inputs;
    char sound_input_names[QLY_SOUND_DEVICES][QLY_SOUND_NAME_SIZE];
    int num_sound_outputs;
    char sound_output_names[QLY_SOUND_DEVICES][QLY_SOUND_NAME_SIZE];
    float ir_earliest_ms;       /* negative; -20 until the library is initialised */
    zor_speaker_setup speaker_setup;
    int software_type;          /* model class 2000, 4000, 8000, 16000 */
    int software_fileversion;   /* 2 */
    int selected_tab_1;         /* main tab */
    int selected_tab_2;         /* result tab 0..5 */
    int selected_tab_3;         /* 5: the Testing page shows its first tab */
    int eq_pane_minimized;
    qly_measurement_settings measurement;
    qly_mixer mixer;            /* the working tuning */
    qly_main_settings main;
    qly_view_overview overview;
    qly_view_detail detail;
    qly_view_distortion distortion;
    qly_view_waterfall waterfall;
    qly_view_timedomain timedomain;
    qly_view_clarity clarity;
    qly_noise_settings noise;
    qly_mixer presets[QLY_PROJECT_PRESETS]; /* preset tunings 1..10 */
} qly_project;

/* ---- Defaults ----------------------------------------------------------- */

/* The default tuning: ten flat cells in use (every cell off at 2000 Hz, 0 dB,
   Q 1.0), tone control 100 Hz / 6000 Hz, crossovers at 80 and 100 Hz, the
   immersive values, the four rooms' clarity values, left and right headphone
   channels on loudspeakers 0 and 1. */
void qly_mixer_defaults(qly_mixer* m);

/* The measurement set-up before the loudspeaker set-up is known: two
   loudspeakers "FL" and "FR" on connectors 0 and 1 (names "S%d" beyond), the
   first microphone preset (nine positions), one room holding both
   loudspeakers, 48000 Hz, 2 s sweep with 1 s of silence. The sound-card fields
   are left to the caller. */
void qly_measurement_defaults(qly_measurement_settings* s);

/* The analysis, group, selection and preset-name defaults; spk_include and
   mic_include hold the first nspk loudspeakers and nmic microphones. */
void qly_main_settings_defaults(qly_main_settings* s, int nspk, int nmic);

/* The Testing page's defaults: auralization preset 1 only, "Auralization %d",
   the impulse-response window of the main settings given. */
void qly_noise_settings_defaults(qly_noise_settings* s, float ir_start_ms, float ir_stop_ms);

/* The whole start-up record before the device and sound cards are known:
   cleared, then every block's defaults; the ten presets are copies of the
   default tuning, none active; model class and format version set. */
void qly_project_defaults(qly_project* p, int model_class);

/* Sets nchan_mic and the first microphone names of microphone position preset
   1..6; other numbers change nothing and give -1, else 0. */
int qly_mic_position_preset(qly_measurement_settings* s, int preset);

/* Copies text into a name, cut to 24 characters, always terminated. */
void qly_set_name(qly_name dst, const char* text);

#ifdef __cplusplus
}
#endif

#endif
