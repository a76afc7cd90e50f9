// Every field of the calibration project record, visited side by side in two
// records, so that a test compares whole records field by field: the visitor
// is called as f(path, x, y) for each int, float, 64-bit mask and name, with
// the path naming the field and saying what its indices count (loudspeakers,
// microphones, rooms, EQ cells, ...), so that a comparison can leave out the
// entries beyond a record's counts.
//
// walkCoverage() tells whether the walk reaches every byte of the record that
// is not padding: a field added to the record and not to the walk shows there.
#pragma once

#include "calibration/engine/qly_project.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace project_walk {

// What an index of a field counts.
enum class Dim { none, spk, mic, room, cell, preset, group, selection, copyGroup, band, soundDevice };

// Passed by value through every helper. Each helper writes the field, dimensions and indices on
// its own copy, so the caller's Path carries only block and blockIndex into the next field.
struct Path {
    const char* block = "";   // "measurement", "mixer", "presets", ...
    int blockIndex = -1;      // the preset of "presets", else -1
    const char* field = "";
    // What i and j count; Dim::none goes with an index of -1.
    Dim d0 = Dim::none, d1 = Dim::none;
    // -1 means the field has no such index, and text() leaves it out.
    int i = -1, j = -1;

    // Builds the printable path. Block "presets", blockIndex 2, field "eq.freq", i 3 and j 0 give
    // "presets[2].eq.freq[3][0]". A top-level field with an empty block, such as num_sound_inputs,
    // gives just its name.
    std::string text() const
    {
        std::string t = block;
        if (blockIndex >= 0)
            t += "[" + std::to_string(blockIndex) + "]";
        // The dot follows only a non-empty block, so top-level fields print without a leading one.
        if (*block != 0)
            t += ".";
        t += field;
        if (i >= 0)
            t += "[" + std::to_string(i) + "]";
        if (j >= 0)
            t += "[" + std::to_string(j) + "]";
        return t;
    }
};

namespace detail {

// Visits one value. T is deduced from both x and y, so they must have the same type. For a name, T
// is the whole char array, so f receives the name as one value rather than byte by byte.
template <class F, class T>
void one(F& f, Path p, const char* field, const T& x, const T& y)
{
    p.field = field;
    f(p, x, y);
}

// Makes one call per element, with p.i as the index and d0 saying what it counts. N comes from the
// array's declared size, so every entry is visited, including those beyond a record's counts.
// Leaving those out is up to f, which decides from d0 and i. For an array of names each element is
// a char array and is passed whole.
template <class F, class T, size_t N>
void row(F& f, Path p, const char* field, Dim d0, const T (&x)[N], const T (&y)[N])
{
    p.field = field;
    p.d0 = d0;
    for (size_t i = 0; i < N; ++i) {
        p.i = static_cast<int>(i);
        f(p, x[i], y[i]);
    }
}

// Row-major order, i outer and j inner, with one call per element and both indices and their
// dimensions set.
template <class F, class T, size_t N, size_t M>
void table(F& f, Path p, const char* field, Dim d0, Dim d1, const T (&x)[N][M], const T (&y)[N][M])
{
    p.field = field;
    p.d0 = d0;
    p.d1 = d1;
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < M; ++j) {
            p.i = static_cast<int>(i);
            p.j = static_cast<int>(j);
            f(p, x[i][j], y[i][j]);
        }
}

}  // namespace detail

// One tuning; block names the mixer ("mixer", "presets" with its index, ...).
template <class F>
void walkMixer(const qly_mixer& a, const qly_mixer& b, F& f, const char* block, int blockIndex = -1)
{
    using namespace detail;
    // p is reused for every field of the mixer; the helpers change only their own copies.
    Path p;
    p.block = block;
    p.blockIndex = blockIndex;
    one(f, p, "neq", a.neq, b.neq);
    one(f, p, "apply_trim", a.apply_trim, b.apply_trim);
    one(f, p, "apply_eq", a.apply_eq, b.apply_eq);
    one(f, p, "apply_eq_gain", a.apply_eq_gain, b.apply_eq_gain);
    one(f, p, "apply_tc", a.apply_tc, b.apply_tc);
    one(f, p, "ch2_uses_ch1_del", a.ch2_uses_ch1_del, b.ch2_uses_ch1_del);
    row(f, p, "gain_trim", Dim::spk, a.gain_trim, b.gain_trim);
    row(f, p, "delay_trim", Dim::spk, a.delay_trim, b.delay_trim);
    row(f, p, "polarity", Dim::spk, a.polarity, b.polarity);
    // The EQ grid is walked by hand because each cell is a struct. Each cell gets four calls, all
    // with the same loudspeaker and cell indices, under the field names "eq.type" and so on. The
    // whole QLY_PROJECT_SPKS by QLY_PROJECT_EQS grid is visited, not just neq cells.
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
        for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
            // A fresh copy per cell, so p stays without indices for the fields after the grid.
            Path c = p;
            c.d0 = Dim::spk;
            c.d1 = Dim::cell;
            c.i = i;
            c.j = k;
            one(f, c, "eq.type", a.eq[i][k].type, b.eq[i][k].type);
            one(f, c, "eq.freq", a.eq[i][k].freq, b.eq[i][k].freq);
            one(f, c, "eq.gain", a.eq[i][k].gain, b.eq[i][k].gain);
            one(f, c, "eq.qfct", a.eq[i][k].qfct, b.eq[i][k].qfct);
        }
    // groups is visited as a table indexed by loudspeaker, then cell.
    table(f, p, "groups", Dim::spk, Dim::cell, a.groups, b.groups);
    one(f, p, "bass_freq", a.bass_freq, b.bass_freq);
    one(f, p, "bass_gain", a.bass_gain, b.bass_gain);
    one(f, p, "treble_freq", a.treble_freq, b.treble_freq);
    one(f, p, "treble_gain", a.treble_gain, b.treble_gain);
    one(f, p, "apply_bm", a.apply_bm, b.apply_bm);
    row(f, p, "spk_size", Dim::spk, a.spk_size, b.spk_size);
    one(f, p, "limiter", a.limiter, b.limiter);
    one(f, p, "cross_over_1_order", a.cross_over_1_order, b.cross_over_1_order);
    one(f, p, "cross_over_1_f_Hz", a.cross_over_1_f_Hz, b.cross_over_1_f_Hz);
    one(f, p, "cross_over_1_lp_inv", a.cross_over_1_lp_inv, b.cross_over_1_lp_inv);
    one(f, p, "cross_over_1_f_overlap", a.cross_over_1_f_overlap, b.cross_over_1_f_overlap);
    one(f, p, "cross_over_1_lp_off", a.cross_over_1_lp_off, b.cross_over_1_lp_off);
    one(f, p, "cross_over_1_hp_off", a.cross_over_1_hp_off, b.cross_over_1_hp_off);
    one(f, p, "cross_over_2_order", a.cross_over_2_order, b.cross_over_2_order);
    one(f, p, "cross_over_2_f_Hz", a.cross_over_2_f_Hz, b.cross_over_2_f_Hz);
    one(f, p, "cross_over_2_lp_inv", a.cross_over_2_lp_inv, b.cross_over_2_lp_inv);
    one(f, p, "cross_over_2_f_overlap", a.cross_over_2_f_overlap, b.cross_over_2_f_overlap);
    one(f, p, "cross_over_2_lp_off", a.cross_over_2_lp_off, b.cross_over_2_lp_off);
    one(f, p, "cross_over_2_hp_off", a.cross_over_2_hp_off, b.cross_over_2_hp_off);
    one(f, p, "bass_gain_dB", a.bass_gain_dB, b.bass_gain_dB);
    one(f, p, "bass_hp_Hz", a.bass_hp_Hz, b.bass_hp_Hz);
    one(f, p, "ignore_sub", a.ignore_sub, b.ignore_sub);
    one(f, p, "sub_overhead_dB", a.sub_overhead_dB, b.sub_overhead_dB);
    one(f, p, "apply_kestrovan", a.apply_kestrovan, b.apply_kestrovan);
    one(f, p, "center", a.center, b.center);
    one(f, p, "center_gain_dB", a.center_gain_dB, b.center_gain_dB);
    one(f, p, "depth", a.depth, b.depth);
    one(f, p, "immersion", a.immersion, b.immersion);
    one(f, p, "immersion_high", a.immersion_high, b.immersion_high);
    one(f, p, "immersion_size", a.immersion_size, b.immersion_size);
    one(f, p, "clarity", a.clarity, b.clarity);
    one(f, p, "mono_upmix", a.mono_upmix, b.mono_upmix);
    one(f, p, "clarity_tuning", a.clarity_tuning, b.clarity_tuning);
    one(f, p, "trm_on", a.trm_on, b.trm_on);
    one(f, p, "center_eq", a.center_eq, b.center_eq);
    one(f, p, "center_xo", a.center_xo, b.center_xo);
    one(f, p, "center_xo_Hz", a.center_xo_Hz, b.center_xo_Hz);
    one(f, p, "broadcast_upmix", a.broadcast_upmix, b.broadcast_upmix);
    one(f, p, "center_in_dmx", a.center_in_dmx, b.center_in_dmx);
    one(f, p, "lfe_gain_dB", a.lfe_gain_dB, b.lfe_gain_dB);
    row(f, p, "er_ms", Dim::room, a.er_ms, b.er_ms);
    row(f, p, "r_gain_dB", Dim::room, a.r_gain_dB, b.r_gain_dB);
    row(f, p, "r_rt60_ms", Dim::room, a.r_rt60_ms, b.r_rt60_ms);
    one(f, p, "gain_dB", a.gain_dB, b.gain_dB);
    one(f, p, "spk_L", a.spk_L, b.spk_L);
    one(f, p, "spk_R", a.spk_R, b.spk_R);
    row(f, p, "spk_gain", Dim::spk, a.spk_gain, b.spk_gain);
    one(f, p, "hp_immersive_on_gain", a.hp_immersive_on_gain, b.hp_immersive_on_gain);
    // clarity_td, like neq, is visited in every mixer, the presets included.
    one(f, p, "clarity_td", a.clarity_td, b.clarity_td);
}

// Fields are visited under block "measurement", scalars with one() and arrays with row(). The
// dimension given to each row is what lets a comparison stop at nchan_spk, nchan_mic or nrooms.
template <class F>
void walkMeasurement(const qly_measurement_settings& a, const qly_measurement_settings& b, F& f)
{
    using namespace detail;
    Path p;
    p.block = "measurement";
    one(f, p, "input_device", a.input_device, b.input_device);
    one(f, p, "output_device", a.output_device, b.output_device);
    one(f, p, "hp_output_device", a.hp_output_device, b.hp_output_device);
    one(f, p, "input_device_entry", a.input_device_entry, b.input_device_entry);
    one(f, p, "output_device_entry", a.output_device_entry, b.output_device_entry);
    one(f, p, "hp_output_device_entry", a.hp_output_device_entry, b.hp_output_device_entry);
    one(f, p, "input_offset", a.input_offset, b.input_offset);
    one(f, p, "measurement_wav", a.measurement_wav, b.measurement_wav);
    one(f, p, "mic_pos_preset", a.mic_pos_preset, b.mic_pos_preset);
    // The counts are visited like any int and the walk does not pass them on, so a comparison that
    // skips entries must read the counts from the records themselves.
    one(f, p, "nchan_mic", a.nchan_mic, b.nchan_mic);
    one(f, p, "nchan_spk", a.nchan_spk, b.nchan_spk);
    row(f, p, "chmap_spk", Dim::spk, a.chmap_spk, b.chmap_spk);
    one(f, p, "fc_spk", a.fc_spk, b.fc_spk);
    // subs is a single 64-bit mask, visited as one value rather than bit by bit.
    one(f, p, "subs", a.subs, b.subs);
    // Both copy-group rows run over every copy group.
    row(f, p, "ch_cp_src", Dim::copyGroup, a.ch_cp_src, b.ch_cp_src);
    row(f, p, "ch_cp", Dim::copyGroup, a.ch_cp, b.ch_cp);
    one(f, p, "sub_overhead_dB", a.sub_overhead_dB, b.sub_overhead_dB);
    row(f, p, "low_cut_spk_Hz", Dim::spk, a.low_cut_spk_Hz, b.low_cut_spk_Hz);
    row(f, p, "gain_spk_dB", Dim::spk, a.gain_spk_dB, b.gain_spk_dB);
    row(f, p, "gain_mic_dB", Dim::mic, a.gain_mic_dB, b.gain_mic_dB);
    one(f, p, "gain_mic_idx", a.gain_mic_idx, b.gain_mic_idx);
    one(f, p, "gain_out_dB", a.gain_out_dB, b.gain_out_dB);
    one(f, p, "gain_sweep_dB", a.gain_sweep_dB, b.gain_sweep_dB);
    one(f, p, "sfreq_Hz", a.sfreq_Hz, b.sfreq_Hz);
    one(f, p, "sweep_len_s", a.sweep_len_s, b.sweep_len_s);
    one(f, p, "sweep_pad_s", a.sweep_pad_s, b.sweep_pad_s);
    one(f, p, "wait", a.wait, b.wait);
    one(f, p, "spl_calibrator", a.spl_calibrator, b.spl_calibrator);
    row(f, p, "mic_calibrator", Dim::mic, a.mic_calibrator, b.mic_calibrator);
    one(f, p, "mic_cal_on", a.mic_cal_on, b.mic_cal_on);
    one(f, p, "mic_cal_loaded", a.mic_cal_loaded, b.mic_cal_loaded);
    // Indexed by calibration band.
    row(f, p, "mic_cal_Hz", Dim::band, a.mic_cal_Hz, b.mic_cal_Hz);
    row(f, p, "mic_cal_dB", Dim::band, a.mic_cal_dB, b.mic_cal_dB);
    one(f, p, "wait_test_sweep", a.wait_test_sweep, b.wait_test_sweep);
    one(f, p, "spk_test_sweep", a.spk_test_sweep, b.spk_test_sweep);
    one(f, p, "mic_each_position", a.mic_each_position, b.mic_each_position);
    one(f, p, "spk_each_position", a.spk_each_position, b.spk_each_position);
    // Each name is one call, because the row's element type is a char array.
    row(f, p, "names_mic", Dim::mic, a.names_mic, b.names_mic);
    row(f, p, "names_spk", Dim::spk, a.names_spk, b.names_spk);
    one(f, p, "nrooms", a.nrooms, b.nrooms);
    one(f, p, "room", a.room, b.room);
    // rooms is indexed by room, so a comparison can stop at nrooms.
    row(f, p, "rooms", Dim::room, a.rooms, b.rooms);
    one(f, p, "time_drift_correction", a.time_drift_correction, b.time_drift_correction);
    row(f, p, "time_drift_err", Dim::mic, a.time_drift_err, b.time_drift_err);
    row(f, p, "time_drift_ppm", Dim::mic, a.time_drift_ppm, b.time_drift_ppm);
    row(f, p, "time_drift_ms", Dim::mic, a.time_drift_ms, b.time_drift_ms);
}

template <class F>
void walkMain(const qly_main_settings& a, const qly_main_settings& b, F& f)
{
    using namespace detail;
    // One Path serves every field of the block; indices appear only through row() and table().
    Path p;
    p.block = "main";
    one(f, p, "spk_include", a.spk_include, b.spk_include);
    one(f, p, "mic_include", a.mic_include, b.mic_include);
    one(f, p, "apply_bm_xo", a.apply_bm_xo, b.apply_bm_xo);
    one(f, p, "spk_select", a.spk_select, b.spk_select);
    one(f, p, "eq_select", a.eq_select, b.eq_select);
    one(f, p, "eq_select_bypass", a.eq_select_bypass, b.eq_select_bypass);
    one(f, p, "ir_len_max_ms", a.ir_len_max_ms, b.ir_len_max_ms);
    one(f, p, "ir_start_ms", a.ir_start_ms, b.ir_start_ms);
    one(f, p, "ir_stop_ms", a.ir_stop_ms, b.ir_stop_ms);
    one(f, p, "f_min_Hz", a.f_min_Hz, b.f_min_Hz);
    one(f, p, "f_max_Hz", a.f_max_Hz, b.f_max_Hz);
    one(f, p, "max_dB", a.max_dB, b.max_dB);
    one(f, p, "range_dB", a.range_dB, b.range_dB);
    one(f, p, "normalize_dB", a.normalize_dB, b.normalize_dB);
    one(f, p, "smoothing", a.smoothing, b.smoothing);
    one(f, p, "spl", a.spl, b.spl);
    one(f, p, "lock", a.lock, b.lock);
    one(f, p, "spk_auto_link_on", a.spk_auto_link_on, b.spk_auto_link_on);
    // Indexed by preset first and loudspeaker second, matching the array's layout.
    table(f, p, "spk_auto_link", Dim::preset, Dim::spk, a.spk_auto_link, b.spk_auto_link);
    row(f, p, "spk_auto_link_show", Dim::preset, a.spk_auto_link_show, b.spk_auto_link_show);
    row(f, p, "spk_auto_link_name", Dim::preset, a.spk_auto_link_name, b.spk_auto_link_name);
    row(f, p, "spk_group_on", Dim::group, a.spk_group_on, b.spk_group_on);
    row(f, p, "spk_group_name", Dim::group, a.spk_group_name, b.spk_group_name);
    row(f, p, "spk_group", Dim::group, a.spk_group, b.spk_group);
    row(f, p, "mic_group_on", Dim::group, a.mic_group_on, b.mic_group_on);
    row(f, p, "mic_group_name", Dim::group, a.mic_group_name, b.mic_group_name);
    row(f, p, "mic_group", Dim::group, a.mic_group, b.mic_group);
    one(f, p, "preset", a.preset, b.preset);
    row(f, p, "preset_on", Dim::preset, a.preset_on, b.preset_on);
    row(f, p, "preset_name", Dim::preset, a.preset_name, b.preset_name);
    row(f, p, "gui_preset_on", Dim::selection, a.gui_preset_on, b.gui_preset_on);
    row(f, p, "gui_preset_name", Dim::selection, a.gui_preset_name, b.gui_preset_name);
    row(f, p, "gui_preset_spk_groups", Dim::selection, a.gui_preset_spk_groups, b.gui_preset_spk_groups);
    row(f, p, "gui_preset_mic_group", Dim::selection, a.gui_preset_mic_group, b.gui_preset_mic_group);
    row(f, p, "gui_preset_mean", Dim::selection, a.gui_preset_mean, b.gui_preset_mean);
    row(f, p, "gui_preset_ref", Dim::selection, a.gui_preset_ref, b.gui_preset_ref);
}

// Walks the five view blocks in turn. p is reused and only its block changes, since one() sets the
// field on its own copy and p's indices stay -1.
template <class F>
void walkViews(const qly_project& a, const qly_project& b, F& f)
{
    using namespace detail;
    Path p;
    p.block = "overview";
    one(f, p, "mic", a.overview.mic, b.overview.mic);
    one(f, p, "mean", a.overview.mean, b.overview.mean);
    one(f, p, "mean_type", a.overview.mean_type, b.overview.mean_type);
    one(f, p, "phantom", a.overview.phantom, b.overview.phantom);
    one(f, p, "eq_show", a.overview.eq_show, b.overview.eq_show);
    one(f, p, "legend", a.overview.legend, b.overview.legend);

    p.block = "detail";
    one(f, p, "mic_plot", a.detail.mic_plot, b.detail.mic_plot);
    one(f, p, "mic_mean_plot", a.detail.mic_mean_plot, b.detail.mic_mean_plot);
    one(f, p, "eq_plot", a.detail.eq_plot, b.detail.eq_plot);
    one(f, p, "legend", a.detail.legend, b.detail.legend);

    // Short aliases for the two records' blocks; the same pattern follows for each view.
    const qly_view_distortion &x = a.distortion, &y = b.distortion;
    p.block = "distortion";
    one(f, p, "mic", x.mic, y.mic);
    one(f, p, "spk", x.spk, y.spk);
    one(f, p, "ds_start_ms", x.ds_start_ms, y.ds_start_ms);
    one(f, p, "ds_stop_ms", x.ds_stop_ms, y.ds_stop_ms);
    one(f, p, "ds_y_range_dB", x.ds_y_range_dB, y.ds_y_range_dB);
    one(f, p, "f_min_Hz", x.f_min_Hz, y.f_min_Hz);
    one(f, p, "f_max_Hz", x.f_max_Hz, y.f_max_Hz);
    one(f, p, "max_dB", x.max_dB, y.max_dB);
    one(f, p, "range_dB", x.range_dB, y.range_dB);
    one(f, p, "normalize", x.normalize, y.normalize);
    one(f, p, "n_harmonics", x.n_harmonics, y.n_harmonics);
    one(f, p, "type", x.type, y.type);
    one(f, p, "legend", x.legend, y.legend);

    const qly_view_waterfall &w = a.waterfall, &v = b.waterfall;
    p.block = "waterfall";
    one(f, p, "mic", w.mic, v.mic);
    one(f, p, "eq", w.eq, v.eq);
    one(f, p, "normalize", w.normalize, v.normalize);
    one(f, p, "ds_start_ms", w.ds_start_ms, v.ds_start_ms);
    one(f, p, "ds_stop_ms", w.ds_stop_ms, v.ds_stop_ms);
    one(f, p, "max_dB", w.max_dB, v.max_dB);
    one(f, p, "range_dB", w.range_dB, v.range_dB);
    one(f, p, "range_idx", w.range_idx, v.range_idx);
    one(f, p, "legend", w.legend, v.legend);

    const qly_view_timedomain &t = a.timedomain, &u = b.timedomain;
    p.block = "timedomain";
    one(f, p, "mic", t.mic, u.mic);
    one(f, p, "ir_start_ms", t.ir_start_ms, u.ir_start_ms);
    one(f, p, "ir_stop_ms", t.ir_stop_ms, u.ir_stop_ms);
    one(f, p, "ir_y_range_dB", t.ir_y_range_dB, u.ir_y_range_dB);
    one(f, p, "large_ir_offset", t.large_ir_offset, u.large_ir_offset);
    one(f, p, "ir_filter", t.ir_filter, u.ir_filter);
    one(f, p, "ir_filter_Hz", t.ir_filter_Hz, u.ir_filter_Hz);
    one(f, p, "ir_filter_oct", t.ir_filter_oct, u.ir_filter_oct);
    one(f, p, "ir_lio_start_ms", t.ir_lio_start_ms, u.ir_lio_start_ms);
    one(f, p, "ir_lio_stop_ms", t.ir_lio_stop_ms, u.ir_lio_stop_ms);
    one(f, p, "ir_lio_y_range_dB", t.ir_lio_y_range_dB, u.ir_lio_y_range_dB);
    one(f, p, "legend", t.legend, u.legend);

    const qly_view_clarity &c = a.clarity, &d = b.clarity;
    p.block = "clarity";
    one(f, p, "spk_include", c.spk_include, d.spk_include);
    one(f, p, "mic", c.mic, d.mic);
    one(f, p, "band", c.band, d.band);
    one(f, p, "ir_stop_ms", c.ir_stop_ms, d.ir_stop_ms);
    one(f, p, "ir_y_range_dB", c.ir_y_range_dB, d.ir_y_range_dB);
    one(f, p, "sort", c.sort, d.sort);
    one(f, p, "dB_lin", c.dB_lin, d.dB_lin);
    one(f, p, "legend", c.legend, d.legend);
}

template <class F>
void walkNoise(const qly_noise_settings& a, const qly_noise_settings& b, F& f)
{
    using namespace detail;
    Path p;
    p.block = "noise";
    one(f, p, "mode", a.mode, b.mode);
    one(f, p, "type", a.type, b.type);
    one(f, p, "freq_Hz", a.freq_Hz, b.freq_Hz);
    one(f, p, "time_ms", a.time_ms, b.time_ms);
    one(f, p, "bandwidth_oct", a.bandwidth_oct, b.bandwidth_oct);
    one(f, p, "spk_select", a.spk_select, b.spk_select);
    row(f, p, "auralization_on", Dim::preset, a.auralization_on, b.auralization_on);
    row(f, p, "auralization_name", Dim::preset, a.auralization_name, b.auralization_name);
    one(f, p, "auralization_select", a.auralization_select, b.auralization_select);
    one(f, p, "auralization_ir_start_ms", a.auralization_ir_start_ms, b.auralization_ir_start_ms);
    one(f, p, "auralization_ir_stop_ms", a.auralization_ir_stop_ms, b.auralization_ir_stop_ms);
    // Loudspeaker first and preset second, the reverse of spk_auto_link in walkMain.
    table(f, p, "spk_azi", Dim::spk, Dim::preset, a.spk_azi, b.spk_azi);
    table(f, p, "spk_ele", Dim::spk, Dim::preset, a.spk_ele, b.spk_ele);
    row(f, p, "mic_L", Dim::preset, a.mic_L, b.mic_L);
    row(f, p, "mic_R", Dim::preset, a.mic_R, b.mic_R);
    row(f, p, "mic_R_delay", Dim::preset, a.mic_R_delay, b.mic_R_delay);
    row(f, p, "mic_LR_dist", Dim::preset, a.mic_LR_dist, b.mic_LR_dist);
    row(f, p, "bin_LR_swap", Dim::preset, a.bin_LR_swap, b.bin_LR_swap);
    row(f, p, "brir", Dim::preset, a.brir, b.brir);
    one(f, p, "brir_nrm", a.brir_nrm, b.brir_nrm);
    one(f, p, "reference", a.reference, b.reference);
    one(f, p, "reference_gain_dB", a.reference_gain_dB, b.reference_gain_dB);
    one(f, p, "bypass_hrtf", a.bypass_hrtf, b.bypass_hrtf);
    one(f, p, "hrtf_eq", a.hrtf_eq, b.hrtf_eq);
    one(f, p, "hp_eq", a.hp_eq, b.hp_eq);
    one(f, p, "hp_eq_ls_Hz", a.hp_eq_ls_Hz, b.hp_eq_ls_Hz);
    one(f, p, "hp_eq_ls_dB", a.hp_eq_ls_dB, b.hp_eq_ls_dB);
    one(f, p, "hp_eq_hs_Hz", a.hp_eq_hs_Hz, b.hp_eq_hs_Hz);
    one(f, p, "hp_eq_hs_dB", a.hp_eq_hs_dB, b.hp_eq_hs_dB);
    one(f, p, "make_mono", a.make_mono, b.make_mono);
    one(f, p, "balance_dB", a.balance_dB, b.balance_dB);
    one(f, p, "save_binaural", a.save_binaural, b.save_binaural);
    one(f, p, "binaural_sub_on", a.binaural_sub_on, b.binaural_sub_on);
    one(f, p, "binaural_sub_dB", a.binaural_sub_dB, b.binaural_sub_dB);
    one(f, p, "binaural_sub_ms", a.binaural_sub_ms, b.binaural_sub_ms);
    one(f, p, "binaural_sub_ext_dB", a.binaural_sub_ext_dB, b.binaural_sub_ext_dB);
    one(f, p, "binaural_sub_Hz", a.binaural_sub_Hz, b.binaural_sub_Hz);
    one(f, p, "binaural_sub_Cthr_dB", a.binaural_sub_Cthr_dB, b.binaural_sub_Cthr_dB);
    one(f, p, "binaural_sub_Cratio", a.binaural_sub_Cratio, b.binaural_sub_Cratio);
    one(f, p, "binaural_sub_Lthr_dB", a.binaural_sub_Lthr_dB, b.binaural_sub_Lthr_dB);
    one(f, p, "binaural_sub2_on", a.binaural_sub2_on, b.binaural_sub2_on);
    one(f, p, "binaural_sub2_dB", a.binaural_sub2_dB, b.binaural_sub2_dB);
    one(f, p, "binaural_sub2_ms", a.binaural_sub2_ms, b.binaural_sub2_ms);
    one(f, p, "binaural_sub2_ext_dB", a.binaural_sub2_ext_dB, b.binaural_sub2_ext_dB);
    one(f, p, "binaural_sub2_Hz", a.binaural_sub2_Hz, b.binaural_sub2_Hz);
    one(f, p, "binaural_sub2_Cthr_dB", a.binaural_sub2_Cthr_dB, b.binaural_sub2_Cthr_dB);
    one(f, p, "binaural_sub2_Cratio", a.binaural_sub2_Cratio, b.binaural_sub2_Cratio);
    one(f, p, "binaural_sub2_Lthr_dB", a.binaural_sub2_Lthr_dB, b.binaural_sub2_Lthr_dB);
    one(f, p, "tracking", a.tracking, b.tracking);
    one(f, p, "rotation", a.rotation, b.rotation);
    // One entry per preset, like the other auralization rows.
    row(f, p, "tracking_range_deg", Dim::preset, a.tracking_range_deg, b.tracking_range_deg);
    row(f, p, "tracking_tuning", Dim::preset, a.tracking_tuning, b.tracking_tuning);
    one(f, p, "tracker_com_port", a.tracker_com_port, b.tracker_com_port);
    one(f, p, "volume_dB", a.volume_dB, b.volume_dB);
}

// The whole record.
template <class F>
void walkProject(const qly_project& a, const qly_project& b, F& f)
{
    using namespace detail;
    // Top-level fields have an empty block, so their paths print as bare field names.
    Path p;
    one(f, p, "num_sound_inputs", a.num_sound_inputs, b.num_sound_inputs);
    // Each device name is passed whole through one(), with the device index in i and
    // Dim::soundDevice in d0.
    for (int k = 0; k < QLY_SOUND_DEVICES; ++k) {
        Path d = p;
        d.d0 = Dim::soundDevice;
        d.i = k;
        // A sound-device name as a whole, like a name.
        one(f, d, "sound_input_names", a.sound_input_names[k], b.sound_input_names[k]);
    }
    one(f, p, "num_sound_outputs", a.num_sound_outputs, b.num_sound_outputs);
    for (int k = 0; k < QLY_SOUND_DEVICES; ++k) {
        Path d = p;
        d.d0 = Dim::soundDevice;
        d.i = k;
        one(f, d, "sound_output_names", a.sound_output_names[k], b.sound_output_names[k]);
    }
    one(f, p, "ir_earliest_ms", a.ir_earliest_ms, b.ir_earliest_ms);
    // A copy for the speaker setup, so p stays without a block for the top-level fields after it.
    Path s = p;
    s.block = "speaker_setup";
    const zor_speaker_setup &x = a.speaker_setup, &y = b.speaker_setup;
    one(f, s, "speaker_fmt", x.speaker_fmt, y.speaker_fmt);
    one(f, s, "sub", x.sub, y.sub);
    one(f, s, "multi_room", x.multi_room, y.multi_room);
    one(f, s, "fl_map", x.fl_map, y.fl_map);
    one(f, s, "fr_map", x.fr_map, y.fr_map);
    one(f, s, "fc_map", x.fc_map, y.fc_map);
    one(f, s, "rl_map", x.rl_map, y.rl_map);
    one(f, s, "rr_map", x.rr_map, y.rr_map);
    one(f, s, "sub_map", x.sub_map, y.sub_map);
    // Back to p: these fields are top level again.
    one(f, p, "software_type", a.software_type, b.software_type);
    one(f, p, "software_fileversion", a.software_fileversion, b.software_fileversion);
    one(f, p, "selected_tab_1", a.selected_tab_1, b.selected_tab_1);
    one(f, p, "selected_tab_2", a.selected_tab_2, b.selected_tab_2);
    one(f, p, "selected_tab_3", a.selected_tab_3, b.selected_tab_3);
    one(f, p, "eq_pane_minimized", a.eq_pane_minimized, b.eq_pane_minimized);
    // Each block follows and sets its own block name. The order only decides the order in which f
    // sees fields; it does not affect coverage.
    walkMeasurement(a.measurement, b.measurement, f);
    walkMixer(a.mixer, b.mixer, f, "mixer");
    walkMain(a.main, b.main, f);
    walkViews(a, b, f);
    walkNoise(a.noise, b.noise, f);
    // The presets come last, each with its index, so their paths read "presets[k]." followed by
    // the field.
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
        walkMixer(a.presets[k], b.presets[k], f, "presets", k);
}

// "" when the walk reaches every byte of the record but padding (a gap of
// less than four bytes, or of less than eight before an eight-byte field or
// at the record's end), else the first gap's offset and length.
namespace detail {

// Marks the bytes of each field visited.
struct Mark {
    // One flag per byte of the record, owned by the caller.
    std::vector<bool>& covered;
    // The record's first byte; offsets are measured from it.
    const unsigned char* base;
    // Marks the sizeof x bytes where x lies in the record; the path and y are not used. Every x
    // that walkProject passes is a member of the record base points at, so the offsets stay within
    // covered. For a name, sizeof x is the whole array.
    template <class T>
    void operator()(const Path&, const T& x, const T&)
    {
        // The field's offset from base: a four-byte int at offset 16 marks bytes 16..19.
        const auto* at = reinterpret_cast<const unsigned char*>(&x);
        for (size_t k = 0; k < sizeof x; ++k)
            covered[static_cast<size_t>(at - base) + k] = true;
    }
};

}  // namespace detail

// Returns "" when walkProject reaches every byte that is not padding; otherwise it names the first
// gap. Only layout is examined, never field values.
inline std::string walkCoverage()
{
    // Only the addresses of its fields are used, never their values. Being static, it does not sit
    // on the stack.
    static qly_project record;
    // One flag per byte, all false until Mark sets them.
    std::vector<bool> covered(sizeof record, false);
    detail::Mark mark {covered, reinterpret_cast<const unsigned char*>(&record)};
    // Walks the record against itself, since Mark looks only at x.
    walkProject(record, record, mark);
    // Scans runs of unmarked bytes and reports only the first run that cannot be padding.
    for (size_t k = 0; k < covered.size();) {
        if (covered[k]) {
            ++k;
            continue;
        }
        // end finishes one past the run, so end - k is the gap's length.
        size_t end = k;
        while (end < covered.size() && !covered[end])
            ++end;
        // A gap counts as padding when it is under 4 bytes, or under 8 and ending on a multiple of
        // 8 or at the record's end. For k = 20 and end = 24, the gap is 4 bytes ending on a
        // multiple of 8, so it is padding. For k = 20 and end = 26, it is 6 bytes ending at 26, so
        // it is reported as "bytes 20 .. 26". Any gap of 8 or more is reported.
        const bool padding = end - k < 4 || (end - k < 8 && (end % 8 == 0 || end == covered.size()));
        // The end named in the message is exclusive.
        if (!padding)
            return "bytes " + std::to_string(k) + " .. " + std::to_string(end) + " of the record are not walked";
        // Skips the whole gap at once.
        k = end;
    }
    // Empty: every gap was padding.
    return {};
}

}  // namespace project_walk
