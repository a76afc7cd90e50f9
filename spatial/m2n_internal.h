// Internal records and helpers of the depth-immersion engine (m2n_*). Not part
// of the public interface; the tests include it to check derived values.
//
// Split of the records: m2n_settings holds engineering-unit settings (message
// thread), m2n_system the derived processing plan (configurations of all
// sub-engines, channel maps, gains, coefficients), m2n_state every signal
// memory (audio thread only after creation), m2n_heap the work buffers.
// m2n_set_params derives a new m2n_system on the message thread and hands a
// copy to the audio thread through a three-slot exchange (m2n_handoff).
#ifndef M2N_INTERNAL_H
#define M2N_INTERNAL_H

#include <atomic>
#include <cstdint>

#include "kv_biquad.h"
#include "kv_fft.h"
#include "m2n_api.h"

// --- limits ---------------------------------------------------------------

constexpr int M2N_NINMAX = 32;      // internal input channels
constexpr int M2N_NOUTMAX = 32;     // loudspeaker positions present in a layout
constexpr int M2N_NSYSTEMMAX = 32;  // output channels
constexpr int M2N_NROUTEMAX = 64;   // routes
constexpr int M2N_NROOMMAX = 32;    // room signals
constexpr int M2N_NBANDMAX = 140;   // analysis bands of the upmix core
constexpr int M2N_NIIRMEM = 84;     // biquad memories used per frame
constexpr int M2N_KERNEL = 140;     // taps of a detector kernel
constexpr int M2N_RING = 139;       // past block energies of a detector
constexpr int M2N_CLARITY_CH = 16;  // channels of the clarity module
// The FFT size is twice the largest frame. BINS_MAX counts the bins of a real transform of that
// size, from zero up to the middle bin inclusive.
constexpr int M2N_FFT_MAX = 2 * M2N_FRAME_MAX;
constexpr int M2N_BINS_MAX = M2N_FFT_MAX / 2 + 1;

// --- tables (m2n_tables.cpp) ---------------------------------------------

extern const int8_t m2n_input_formats[M2N_N_FORMATS][16];
// Each row has 16 slots. Because m2n_row_count ends at the last slot that is not -1, -1 slots
// before it still count toward the channel count.
extern const int8_t m2n_output_layouts[M2N_N_LAYOUTS][16];
struct m2n_downmix_rule {
    int8_t source, first, second;
    float db;
};
extern const m2n_downmix_rule m2n_downmix_rules[];
// Channel count of a table row: last slot that is not -1, plus one.
int m2n_row_count(const int8_t row[16]);

// --- settings --------------------------------------------------------------

struct m2n_eq_point {
    float hz, db, q;
};

struct m2n_upmix_section {
    uint32_t flags;
    float amount;
    float value2, value3, value4, value5;
    float xover_hz;
    float level1_db, level2_db;
    float centre_db;
    float eq_gain_db[2];
    m2n_eq_point eq[2][4];
    float value6, value7;
    float lowest_band_hz;
    float value8;
    float spread;
    float time1, time2;
    float level3_db, level4_db;
    float time3;
    int32_t count;
    float time4, time5, time6;
    float value9;
    int32_t count2;
    float time7, time8, time9;
    float value10;
    float level5_db;
    float second_level_db;
    float core_level_db;
};

// Band gain record: flags, then values 1..21 (v[0] unused).
struct m2n_band_gain_record {
    int32_t flags;
    float v[22];
};

struct m2n_detector_record {
    int32_t flags;
    float gain_db, er_ms, rgain_db, rt60_ms, mix_db, exp_a, exp_b, level_exp1, level_exp2,
        floor_db, attack_ms, release_ms;
};

struct m2n_clarity_section {
    uint32_t flags;
    float level;
    float level_exponent;
    float gain_db;
    float value1_db, value2_db;
    int32_t n_bands;
    float value3_6[4];
    float value7_db, value8_db;
    float highpass_hz, lowpass_hz;
    float xover_hz[3];
    m2n_band_gain_record band[4];
    float amount;
    m2n_detector_record detector[4];
};

// Dynamics record: flags, values 1..33 (v[0] unused), detector record.
struct m2n_dynamics_record {
    int32_t flags;
    float v[34];
    m2n_detector_record detector;
};

struct m2n_limiter_record {
    int32_t flags;
    float gain_db, time1_ms, time2_ms, power_db, time3_ms, time4_ms, value, value2, floor_db,
        sample_time1_ms, sample_time2_ms, gain3_db;
    int32_t count;
    float block_ms;
};

struct m2n_depth_section {
    uint32_t flags;
    int32_t n_bands;
    float gain_db;
    float value1_4[4];
    float xover_hz[3];
    m2n_dynamics_record compressor;
    int32_t enable_a[4];
    float band_gain_db[4];
    int32_t enable_b[4];
    float highpass_hz;
    m2n_limiter_record limiter1;
    float lowpass_hz;
    m2n_limiter_record limiter2;
};

struct m2n_settings {
    // general section
    float sample_rate;
    int32_t frame_size;
    uint32_t flags;
    float input_gain_db, balance_deg, centre_gain_db, output_level_db, depth_level_db;
    float front_gain_db, upper_gain_db, extra_gain_db, room_trim_db;
    float direct_lr_db, direct_centre_db, centre_depth_db, direct_pairs_db;
    float immersion_level_db, ambience_split_db, ambience2_db, centre_lr_db, balance2_db,
        immersion_level2_db;
    float eq_low_hz, eq_low_db;
    m2n_eq_point eq_b_bells[6];
    float eq_b_high_hz, eq_b_high_db;
    m2n_eq_point eq_a_bells[6];
    float eq_a_shelf1_hz, eq_a_shelf1_db, eq_a_shelf2_hz, eq_a_shelf2_db;
    float eq_b_lowpass_hz, eq_b_highpass_hz;
    float er_delay_a_s[4], er_delay_b_s[4], er_coeff[4];
    float tilt_low_hz, tilt_low_db, tilt_high_hz, tilt_high_db;
    float centre_trim_db;
    float room_level_db;
    float core_level_db;
    float room_scale_a, room_scale_b;
    // further sections
    m2n_upmix_section upmix;
    m2n_clarity_section clarity;
    m2n_depth_section depth;
    m2n_dynamics_record dynamics;
};

struct m2n_device_params {
    // Fixed-size word block that m2n_encode writes from the public parameters and m2n_decode reads
    // back into settings.
    uint32_t word[28];
};

// --- sub-engine configurations -------------------------------------------

struct m2n_detector {
    uint32_t flags;
    float out_scale, tail_mix, min_gain, exp_a, exp_b, scale_fixed, scale_idle, attack, release;
    float kernel[M2N_KERNEL];
    float hold_level;
    int32_t n_er;  // early-reflection frames of the kernel
    float decay;   // energy decay per frame (h)
};

struct m2n_detector_history {
    float smoothed;
    int32_t index;
    // Ring of past block energies, M2N_RING entries long.
    float past[M2N_RING];
    int32_t hold;
    float held;
    int32_t latch;
};

struct m2n_gain_computer {
    uint32_t flags;
    int32_t n_channels, frame_size, block;
    float makeup, curve_start, curve_end, knee_in, knee_out, curve_spread;
    float level_attack, level_release, level_slew, max_gain_db, limit_target_db, limit_spread_db;
    float out_attack, out_release, out_slew, ref_attack, ref_release, ref_slew;
    float value20, value21;
    int32_t adaptive;
    float energy_attack, energy_release;
    int32_t gain_mode;
    float gain_attack, gain_release;
};

struct m2n_gain_computer_state {
    float r_ref, r_band, level, out_level, gain;
    float gain_ch[M2N_CLARITY_CH];
    float energy;
    float energy_ch[M2N_CLARITY_CH];
};

struct m2n_clarity {
    float sample_rate;
    int32_t n_channels, frame_size;
    uint32_t flags;
    float input_gain, output_gain;
    int32_t n_bands;
    int32_t band_muted[4];
    float detect_scale;
    kv_biquad detect_filter_a, detect_filter_b;
    kv_biquad split_low[3], split_high[3];
    m2n_gain_computer gain_computer[4];
    m2n_detector detector[4];
};

struct m2n_clarity_state {
    kv_biquad_state detect_a[M2N_CLARITY_CH + 1], detect_b[M2N_CLARITY_CH + 1];
    kv_biquad_state split_low[3][2][M2N_CLARITY_CH], split_high[3][2][M2N_CLARITY_CH];
    m2n_gain_computer_state band[4];
    m2n_detector_history history[4][M2N_CLARITY_CH];
};

// Settings of one adaptive matrix compressor. n is the number of samples each call processes.
// flags is the mode used by the band entry point and by m2n_level_control.
struct m2n_compressor {
    uint32_t flags;
    int32_t n;
    float sample_rate;
    // width scales the direct parts o and m of the target matrix, and ambience scales the common
    // part t. angle_scale turns the dB gap between o and m into the angle that lowers l, and
    // direct_exponent shapes l.
    float width, ambience, angle_scale, ambience_limit_db, direct_exponent;
    // Base coefficients of the energy statistics. Each frame scales them by the relative energy
    // change and floors the result at stat_floor.
    float stat_attack, stat_release, stat_floor;
    // 1 scales each matrix coefficient by relative change and 2 by absolute change. Any other
    // value leaves attack and release unscaled.
    int32_t matrix_mode;
    float matrix_attack, matrix_release, matrix_floor;
    // base_gain is the loudness gain before the ratio term. ref_db, floor_db and slope map the
    // tracked power ratio in dB to that term.
    float base_gain, ref_db, floor_db, slope;
    // Coefficients and rise cap shared by the s1, s2 and ea trackers.
    float det_attack, det_release, det_slew;
    float value12;
    float limit_gain, slow_attack, slow_release, slow_slew, fast_attack, fast_release;
    // gain_fast and gain_slow smooth the limiter gain per sample, chosen by comparing against the
    // target times gain_switch. gain_slow also smooths the loudness gain.
    float limit_db, limit_ratio, limit_floor, gain_fast, gain_slow, gain_switch;
    // peak_hold nonzero makes each block peak at least the previous block's. peak_block is the
    // measuring block in samples; 0 or more than n means one block.
    int32_t peak_hold, peak_block;
    // Read by the room-compensation stage through m2n_detector_gain.
    m2n_detector detector;
};

struct m2n_compressor_state {
    // Smoothed energies of both channels and their cross energy. Each update adds 1e-20, so p0 and
    // p1 stay positive.
    float p0, p1, x;
    // Matrix as currently applied; each frame glides it toward the new target.
    float m00, m10, m01, m11;
    // Slew-limited trackers of input power and target power, also written by m2n_level_control
    // when it is given the same state.
    float s1, s2;
    float m;  // loudness gain
    // Smoothed direct-part power, subtracted from cp to lower the loudness gain.
    float ea;
    // Slow and fast envelopes of the block peak, floored at 1e-20.
    float slow, fast;
    float l;  // limiter gain
    // Raw peak of the previous block, used only when peak_hold is set.
    float held_peak;
    m2n_detector_history history;
};

// Peak limiter settings. The field names match those limiter_target reads, so one template serves
// both this record and the compressor's limiter stage.
struct m2n_limiter {
    // Bit 0x1 bypasses gain computation, leaving only the glide toward 1.
    uint32_t flags;
    int32_t n;
    float sample_rate;
    float limit_gain, slow_attack, slow_release, fast_attack, fast_release, limit_db, limit_ratio,
        slow_slew, limit_floor, gain_fast, gain_slow, gain_switch;
    int32_t peak_hold, peak_block;
};

struct m2n_limiter_state {
    // gain is the applied gain at the end of the last frame, the start of the next frame's glide.
    float slow, fast, gain, held_peak;
};

// Stereo band-split processor. Arrays hold four bands and three crossovers, so n_bands must stay
// within four. Each band has its own compressor mode and limit, and optional high-pass and
// low-pass sidechain limiters run before the split.
struct m2n_depth_module {
    int32_t n_channels, n_bands, n;
    float sample_rate;
    // Bits select the mono fold, the two pre-limiters, band summing, one filter pass per section,
    // and compressor bypass.
    uint32_t flags;
    // Nonzero leaves the band out of the sum; it is still processed.
    int32_t band_muted[4];
    kv_biquad split_low[3], split_high[3];
    // Applied to both outputs after the bands, skipped when exactly 1.
    float output_gain;
    // Replaces compressor.flags as the mode of each band's compressor.
    uint32_t band_mode[4];
    // Replaces compressor.limit_db in that band's copy, setting its peak-limiter threshold.
    float band_limit_db[4];
    m2n_compressor compressor;
    // Nonzero filters a copy of the input to drive limiter_1's detection. Zero makes limiter_1
    // detect on the signal itself.
    int32_t highpass_on;
    kv_biquad highpass;
    m2n_limiter limiter_1;
    int32_t lowpass_on;
    kv_biquad lowpass;
    m2n_limiter limiter_2;
};

struct m2n_depth_state {
    // Indexed [crossover][pass][channel] by the band splitter.
    kv_biquad_state split_low[3][2][2], split_high[3][2][2];
    // One compressor state per band. Band 0's record also carries the gain of
    // m2n_depth_level_control.
    m2n_compressor_state band[4];
    m2n_limiter_state limiter_1, limiter_2;
    kv_biquad_state highpass[2], lowpass[2];
};

struct m2n_delay_line {
    // n is the samples per call, and stride is the step between output samples. Delays must not
    // exceed their ring lengths, because reads wrap with a single addition. Nonzero shared stops
    // the line writing its input into the main ring.
    int32_t n, stride, main_delay, shared, main_length, second_delay, second_length;
    // coefficient is the all-pass coefficient, and gain scales the main delay tap.
    float coefficient, gain;
};

// Ring buffers of one delay line and their write positions, kept across frames. A null ring makes
// the line do nothing.
struct m2n_delay_memory {
    int32_t main_pos;
    float* main;
    int32_t second_pos;
    float* second;
};

struct m2n_room_entry {
    float main_ms, second_ms, coefficient, gain_db;
};

struct m2n_room_network {
    // Number of room signals, processed in pairs.
    int32_t count;
    int32_t targets[M2N_NROOMMAX];  // output channel of room signal i
    int32_t mode;
    float scale_a, scale_b;
    m2n_room_entry entry[M2N_NROOMMAX];
    // Line i of bank[0] produces signal 2i from the first input of the pair, and line i of bank[1]
    // produces signal 2i+1 from the second.
    m2n_delay_line bank[2][M2N_NROOMMAX / 2];
};

struct m2n_upmix {
    uint32_t flags;
    kv_fft fft;
    int32_t n, n_out, n_bands;
    int32_t band_end[M2N_NBANDMAX];
    float band_slope[M2N_NBANDMAX];
    // per bin: gains interpolate from band bin_lo[k] to bin_lo[k] + 1 by bin_frac[k]
    int16_t bin_lo[M2N_BINS_MAX];
    float bin_frac[M2N_BINS_MAX];
    float level_attack, level_release, level_floor, gate_ratio, gate_coeff;
    int32_t smooth_mode;
    float stat_attack, stat_release, stat_floor, stat_change_scale;
    int32_t gain_mode;
    float gain_attack, gain_release, gain_floor, gain_change_scale;
    float ambient_scale, centre_split;
    int32_t phase_band;
    float window_blend;
    int32_t side_split_on;
    float front_keep, side_take, centre_to_front, centre_keep;
    float dry_mix, direct_exponent, centre_exponent_hi, centre_exponent_lo, coherence_floor;
    float centre_level, centre_fold, side_level, output_level, centre_extra_gain, bass_extra_gain;
    kv_biquad bass_split_a, bass_split_b, high_split_a, high_split_b;
    int32_t centre_eq_on[4];
    float centre_eq_gain;
    kv_biquad centre_eq[4];
    int32_t side_eq_on[4];
    float side_eq_gain;
    kv_biquad side_eq[4];
    int32_t in_stride, out_stride;
};

struct m2n_upmix_state {
    float tail[3][2 * M2N_FRAME_MAX];
    float p_l[M2N_NBANDMAX], p_r[M2N_NBANDMAX], c_re[M2N_NBANDMAX], c_im[M2N_NBANDMAX],
        t[M2N_NBANDMAX];
    // gains: 0 G_LL, 1 G_RL, 2 G_CL, 3 G_LR, 4 G_RR, 5 G_CR
    float g[6][M2N_NBANDMAX];
    kv_biquad_state bass_a[2], bass_b[2], high_a[3], high_b[3];
    kv_biquad_state centre_eq[4], side_eq[2][4], front_eq[2][4];
};

// --- system ----------------------------------------------------------------

struct m2n_route {
    int32_t source, speaker;
    float gain;
    int32_t kind;
};

struct m2n_system {
    uint32_t flags;
    int32_t variant, n_channels, n_speakers, n_inputs, n_outputs, n_rooms;
    float sample_rate;
    int32_t frame_size;
    // channel maps
    int32_t channel_position[M2N_NINMAX], channel_input[M2N_NINMAX];
    int32_t speaker_position[M2N_NOUTMAX], speaker_slot[M2N_NOUTMAX];
    int32_t role_speaker[9], role_channel[5];
    m2n_route routes[M2N_NROUTEMAX + 1];
    int32_t room_speaker[M2N_NROOMMAX], room_class[M2N_NROOMMAX];
    int32_t side_pair_in, has_surround_out, has_wide_out, has_centre_out, input_has[32];
    int32_t direct_channel[M2N_NINMAX * 2 + 1];
    float direct_gain[M2N_NINMAX * 2 + 1];
    // derived gains
    float input_scale, balance_left, balance_right, centre_gain;
    float ambience_gain_a, ambience_gain_b, ambience_gain_2, balance_pair_1, balance_pair_2,
        immersion_gain_2;
    float room_gain[M2N_NROOMMAX];
    float depth_gain, centre_trim_gain, output_factor, centre_lr_gain, centre_depth_gain;
    // equaliser chains
    int32_t chain_a_low_on;
    kv_biquad chain_a_low;
    int32_t chain_a_on[8];
    kv_biquad chain_a[8];
    int32_t chain_b_low_on;
    kv_biquad chain_b_low;
    int32_t chain_b_on[7];
    kv_biquad chain_b[7];
    int32_t chain_b_highpass_on, chain_b_lowpass_on;
    kv_biquad chain_b_highpass, chain_b_lowpass, tilt_low, tilt_high;
    uint32_t dynamics_flags_1, dynamics_flags_2;
    // sub-engines
    m2n_room_network room_network;
    m2n_delay_line er_lines[4];
    int32_t er_on;
    m2n_upmix upmix;
    m2n_clarity clarity;
    m2n_depth_module depth_module;
    m2n_compressor level_detector;
};

// Everything a frame reads: the system plus the handle's own values.
struct m2n_plan {
    // The whole derived system is held inside the plan, so the audio thread reads it from its own
    // slot and not from m2n::system.
    m2n_system system;
    int32_t on;
    float centre_mix_gain;
    float aux_gain[5];
    int32_t pair_mute[7];
    float lfe_gain;
};

// Three slots: the writer fills `back` and publishes it; the reader swaps the
// newest into `front` at the start of a frame. No lock, no allocation.
struct m2n_handoff {
    // Three slots let writing, reading and the newest published plan each use a different slot at
    // the same time.
    m2n_plan slot[3];
    // The flag value 4 lies above every slot index 0..2, so the low two bits give the index and
    // the flag tells the reader a swap is due.
    std::atomic<int> latest{1};  // slot index, plus 4 while it is newer than front
    int back = 2;                // writer's slot
    int front = 0;               // reader's slot
};

struct m2n_state {
    int32_t frame_count;
    float* delay[M2N_NINMAX];
    // Memory of the room network's delay lines, in the same [side][line] layout as its bank.
    m2n_delay_memory room[2][M2N_NROOMMAX / 2];
    m2n_delay_memory er[4];
    m2n_upmix_state upmix;
    kv_biquad_state pool[M2N_NIIRMEM];
    int32_t pool_used, pool_overrun;
    m2n_compressor_state level_state[2];
    m2n_clarity_state clarity;
    m2n_depth_state depth;
};

struct m2n_heap {
    float* matrix32;  // 32 x frame
    float* matrix64;  // 64 x frame
    kv_complex* spectrum[3];  // X_L, X_R, Y: FFT size / 2 each
    float* frame;             // one frame
    float* fft_work;          // FFT size
    float* time;              // two frames
    float* bass[2];           // one frame each
    float* row[3];            // rows 0, 2, 3 of matrix32
};

struct m2n {
    m2n_settings* settings;
    m2n_device_params* device;
    m2n_system* system;  // the message thread's copy, derived by the set-up
    m2n_state* state;
    m2n_heap* heap;
    float aux_out[2][M2N_FRAME_MAX];
    int32_t layout, frame_size, n_inputs, n_outputs;
    float centre_mix_gain;
    int32_t on;
    float aux_gain[5];
    int32_t pair_mute[7];
    float lfe_gain;
    m2n_handoff* handoff;
    m2n_plan* live;  // the plan of the running frame (audio thread)
    // allocations owned by the engine
    float* line_buffers;
};

// --- conversions -------------------------------------------------------------

float m2n_amp(float db);                         // 10^(dB/20)
float m2n_pow(float db);                         // 10^(dB/10)
float m2n_frame_coeff(float ms, float fs, int b, bool floor);
float m2n_sample_coeff(float ms, float fs, bool floor);
int m2n_block(float ms, float fs, int b);

// --- set-up (m2n_setup.cpp) ----------------------------------------------------

void m2n_settings_defaults(m2n_settings* s, float fs);
void m2n_upmix_section_defaults(m2n_upmix_section* u);
void m2n_clarity_section_defaults(m2n_clarity_section* c);
void m2n_depth_section_defaults(m2n_depth_section* d);
void m2n_dynamics_defaults(m2n_dynamics_record* r);
void m2n_limiter_defaults(m2n_limiter_record* r);

int m2n_band_table(m2n_upmix* up, float fs, int fft_size);
void m2n_upmix_setup(m2n_upmix* up, const m2n_upmix_section* s, float fs);
void m2n_upmix_reset(m2n_upmix_state* st);

void m2n_detector_setup(m2n_detector* d, const m2n_detector_record* r, float fs, int b);
void m2n_detector_reset(m2n_detector_history* h);

int m2n_clarity_create(m2n_clarity* c, m2n_clarity_state* st, float fs, int n_channels, int b,
                       const m2n_clarity_section* s);
void m2n_clarity_setup(m2n_clarity* c, m2n_clarity_section* s);
void m2n_clarity_reset(const m2n_clarity* c, m2n_clarity_state* st);
void m2n_gain_computer_reset(const m2n_gain_computer* gc, m2n_gain_computer_state* st);

void m2n_compressor_setup(m2n_compressor* c, const m2n_dynamics_record* r, float fs, int b);
void m2n_compressor_reset(const m2n_compressor* c, m2n_compressor_state* st);
void m2n_limiter_setup(m2n_limiter* l, const m2n_limiter_record* r, float fs, int b);
void m2n_limiter_reset(m2n_limiter_state* st);

int m2n_depth_create(m2n_depth_module* dm, m2n_depth_state* st, float fs, int b,
                     const m2n_depth_section* s);
void m2n_depth_setup(m2n_depth_module* dm, const m2n_depth_section* s);
void m2n_depth_reset(const m2n_depth_module* dm, m2n_depth_state* st);

void m2n_delay_line_derive(m2n_delay_line* line, float main_ms, float second_ms, float coeff,
                           float gain_db, float fs, int extra_frame);
void m2n_delay_reset(const m2n_delay_line* line, m2n_delay_memory* mem);
void m2n_room_network_derive(m2n_room_network* net, float fs);

// --- parameters (m2n_params.cpp) ----------------------------------------------

void m2n_encode(m2n_device_params* dev, const m2n_params* p);
void m2n_decode(m2n_settings* s, const m2n_device_params* dev);
void m2n_system_setup(m2n* engine, bool creating);
void m2n_publish(m2n* engine);

// --- processing ----------------------------------------------------------------

void m2n_upmix_process(const m2n_upmix* up, m2n_upmix_state* st, const float* const prev[2],
                       m2n_heap* heap, float* const in[2], float* const out[5], float* const* extra,
                       int n_extra, bool centre_is_side);
void m2n_clarity_process(const m2n_clarity* c, m2n_clarity_state* st, float* const* in,
                         float* const* out, float* const* work);
void m2n_gain_computer_process(const m2n_gain_computer* gc, m2n_gain_computer_state* st,
                               float* const* signals, float level, const m2n_detector* det,
                               m2n_detector_history* history, float* const* out);
// Returns a gain for the power x and updates the history. compress multiplies the whole matrix by
// this gain.
float m2n_detector_gain(const m2n_detector* d, m2n_detector_history* h, float x);

// Mode bits select stages: 0x2 decomposition, 0x1 identity matrix, 0x800 fixed width matrix, 0x4
// loudness, 0x20 loudness off, 0x8 room compensation, and 0x10 peak limiter. out may be the same
// buffers as in.
void m2n_compressor_process(const m2n_compressor* c, m2n_compressor_state* st,
                            const float* const in[2], float* const out[2], uint32_t mode);
void m2n_band_compressor_process(const m2n_compressor* c, m2n_compressor_state* st,
                                 const float* const in[2], float* const out[2]);
// ea and eb are powers whose tracked ratio sets the loudness term when flags bit 0x4 is set. pair
// is scaled in place.
void m2n_level_control(const m2n_compressor* c, m2n_compressor_state* st, float* const pair[2],
                       float ea, float eb);
void m2n_depth_level_control(const m2n_depth_module* dm, m2n_depth_state* st,
                             float* const pair[2], float ea, float eb);

// Adds into out, so the caller must clear it first.
void m2n_delay_line_process(const m2n_delay_line* line, m2n_delay_memory* mem, const float* in,
                            float* out);
void m2n_delay_bank_process(const m2n_delay_line* bank, m2n_delay_memory* mem, int count,
                            const float* in, float* const* outs);
// Entries of outputs may be null; those lines are skipped.
void m2n_room_network_process(const m2n_room_network* net, m2n_delay_memory (*mem)[M2N_NROOMMAX / 2],
                              float* const pair[2], float* const* outputs);
// sidechain may be null, and out may be the same buffers as pair.
void m2n_limiter_process(const m2n_limiter* l, m2n_limiter_state* st, float* const pair[2],
                         const float* const* sidechain, float* const out[2]);
// in is changed in place by the mono fold and limiters. work must hold two buffers of n samples,
// which are overwritten.
void m2n_depth_process(const m2n_depth_module* dm, m2n_depth_state* st, float* const in[2],
                       float* const out[2], float* const work[2]);

void m2n_process_frame(m2n_system* sys, m2n_state* st, m2n_heap* heap, float** in, float** out);

#endif
