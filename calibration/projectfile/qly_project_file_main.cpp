// The main dictionary of the project file: sections "format", "gui",
// "measurement", "main", the six views, "kestrovan" and "noise".
#include "qly_project_file_io.h"

#include <algorithm>
#include <cstdint>

using qlyfile::Key;
using qlyfile::Reader;
using qlyfile::Writer;

namespace {

// Every bit of a 64-bit mask is set. It is the default for an absent "rooms_N" key, so a room mask
// missing from the file selects all bits.
constexpr uint64_t kAllBits = ~uint64_t{0};

// Sound pressure levels a calibrator's level is kept within, dB.
constexpr float kCalibratorMinDb = 0.0f;
constexpr float kCalibratorMaxDb = 200.0f;

// ---- Writing ---------------------------------------------------------------

void write_format(Writer& w, const qly_project* p)
{
    // The keys that follow are filed under this section. read_format reads them back under the
    // same section name and refuses the file unless the type, the file version and the speaker
    // format are present.
    w.section("format");
    w.i("software_type", p->software_type);
    w.i("software_fileversion", p->software_fileversion);
    const zor_speaker_setup& s = p->speaker_setup;
    w.i("zor_speaker_fmt", s.speaker_fmt);
    w.i("zor_sub_map", s.sub_map);
    w.i("zor_multi_room", s.multi_room);
    w.i("zor_fl_map", s.fl_map);
    w.i("zor_fr_map", s.fr_map);
    w.i("zor_fc_map", s.fc_map);
    w.i("zor_rl_map", s.rl_map);
    w.i("zor_rr_map", s.rr_map);

    // "gui" is written together with "format", and read_format reads it back with it, so both
    // sections always travel as a pair.
    w.section("gui");
    w.i("selected_tab_1", p->selected_tab_1);
    w.i("selected_tab_2", p->selected_tab_2);
    w.i("selected_tab_3", p->selected_tab_3);
    w.i("eq_pane_minimized", p->eq_pane_minimized);
}

// Per-channel keys are numbered from 1 and bounded by the clamped counts, while "nchan_mic" and
// "nchan_spk" are written with their raw values. For example, a record with nchan_spk = 0 writes
// "nchan_spk" = 0 and no speaker keys. read_measurement then refuses that file because it needs at
// least one loudspeaker.
void write_measurement(Writer& w, const qly_measurement_settings& m)
{
    // The loop counts come from the record; beyond its arrays nothing is written.
    const int ns = qlyfile::clampInt(m.nchan_spk, 0, QLY_PROJECT_SPKS);
    const int nm = qlyfile::clampInt(m.nchan_mic, 0, QLY_PROJECT_MICS);
    const int nrooms = qlyfile::clampInt(m.nrooms, 0, QLY_PROJECT_ROOMS);
    w.section("measurement");
    w.i("input_offset", m.input_offset);
    w.i("measurement_wav", m.measurement_wav);
    w.i("mic_pos_preset", m.mic_pos_preset);
    w.i("nchan_mic", m.nchan_mic);
    w.i("nchan_spk", m.nchan_spk);
    // The index is shifted by one in the key. Array slot 0 becomes "chmap_spk_1", and slot ns-1
    // becomes "chmap_spk_<ns>".
    for (int s = 0; s < ns; ++s)
        w.i(Key("chmap_spk_%d", s + 1), m.chmap_spk[s]);
    for (int s = 0; s < ns; ++s)
        w.f(Key("low_cut_spk_Hz_%d", s + 1), m.low_cut_spk_Hz[s]);
    for (int s = 0; s < ns; ++s)
        w.f(Key("gain_spk_dB_%d", s + 1), m.gain_spk_dB[s]);
    w.i("gain_mic_idx", m.gain_mic_idx);
    for (int i = 0; i < nm; ++i)
        w.f(Key("gain_mic_dB_%d", i + 1), m.gain_mic_dB[i]);
    w.f("gain_out_dB", m.gain_out_dB);
    w.f("gain_sweep_dB", m.gain_sweep_dB);
    // The subwoofer mask is written as it stands. read_measurement refuses a file whose bit 0 is
    // set, so a record with the first loudspeaker marked as a subwoofer does not read back.
    w.u("subs", m.subs);
    // Copy groups are written for all QLY_PROJECT_COPY_GROUPS regardless of the speaker count, and
    // read_measurement reads all of them back. A source index may therefore name a loudspeaker
    // beyond nchan_spk.
    for (int c = 0; c < QLY_PROJECT_COPY_GROUPS; ++c)
        w.i(Key("ch_cp_src_%d", c + 1), m.ch_cp_src[c]);
    for (int c = 0; c < QLY_PROJECT_COPY_GROUPS; ++c)
        w.u(Key("ch_cp_%d", c + 1), m.ch_cp[c]);
    w.f("sweep_len_s", m.sweep_len_s);
    w.f("sweep_pad_s", m.sweep_pad_s);
    w.f("wait", m.wait);
    // "spl_offset" is derived, not stored. For example, spl_calibrator 94 and mic_calibrator[0]
    // -40 give 94 - (-40) - 6 = 128. read_measurement inverts this (94 - 6 - 128 = -40) only when
    // the first microphone's level reads below -30.
    w.f("spl_offset", m.spl_calibrator - m.mic_calibrator[0] - 6.0f);
    w.f("spl_calibrator", m.spl_calibrator);
    for (int i = 0; i < nm; ++i)
        w.f(Key("mic_calibrator_%d", i + 1), m.mic_calibrator[i]);
    w.i("mic_cal_on", m.mic_cal_on);
    w.i("mic_cal_loaded", m.mic_cal_loaded);
    // All calibration bands are written whether or not a calibration is loaded. The reader
    // likewise reads every band, with 0 as the default.
    for (int b = 0; b < QLY_MIC_CAL_BANDS; ++b)
        w.f(Key("mic_cal_Hz_%d", b + 1), m.mic_cal_Hz[b]);
    for (int b = 0; b < QLY_MIC_CAL_BANDS; ++b)
        w.f(Key("mic_cal_dB_%d", b + 1), m.mic_cal_dB[b]);
    w.f("wait_test_sweep", m.wait_test_sweep);
    for (int i = 0; i < nm; ++i)
        w.name(Key("names_mic_%d", i + 1), m.names_mic[i]);
    for (int s = 0; s < ns; ++s)
        w.name(Key("names_spk_%d", s + 1), m.names_spk[s]);
    w.f("sfreq_Hz", m.sfreq_Hz);
    // The three bypass flags are always written as 1 and do not come from the record.
    // read_measurement does not read them back.
    w.i("bypass_trim", 1);
    w.i("bypass_eq", 1);
    w.i("bypass_bm", 1);
    w.i("spk_test_sweep", m.spk_test_sweep);
    w.i("mic_each_position", m.mic_each_position);
    w.i("spk_each_position", m.spk_each_position);
    w.f("sub_overhead_dB", m.sub_overhead_dB);
    // The raw room count is written, but only the first nrooms masks (clamped to
    // QLY_PROJECT_ROOMS) follow. On reading, a count above QLY_PROJECT_ROOMS is refused.
    w.i("nrooms", m.nrooms);
    w.i("room", m.room);
    for (int r = 0; r < nrooms; ++r)
        w.u(Key("rooms_%d", r + 1), m.rooms[r]);
    w.i("time_drift_correction", m.time_drift_correction);
    for (int i = 0; i < nm; ++i)
        w.f(Key("time_drift_err_%d", i + 1), m.time_drift_err[i]);
    for (int i = 0; i < nm; ++i)
        w.f(Key("time_drift_ppm_%d", i + 1), m.time_drift_ppm[i]);
    for (int i = 0; i < nm; ++i)
        w.f(Key("time_drift_ms_%d", i + 1), m.time_drift_ms[i]);
}

// The speaker count is taken from the measurement record, so the auto-link grid writes one column
// per active loudspeaker. The group, preset and selection loops always write their full fixed
// counts.
void write_main(Writer& w, const qly_project* p)
{
    const qly_main_settings& m = p->main;
    const qly_mixer& mx = p->mixer;
    const int ns = qlyfile::clampInt(p->measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    w.section("main");
    w.u("spk_include", m.spk_include);
    w.u("mic_include", m.mic_include);
    w.i("apply_bm_xo", m.apply_bm_xo);
    w.i("spk_select", m.spk_select);
    w.i("eq_select", m.eq_select);
    w.f("ir_len_max_ms", m.ir_len_max_ms);
    w.f("ir_start_ms", m.ir_start_ms);
    w.f("ir_stop_ms", m.ir_stop_ms);
    // The window is also written as offset and length, the form read_window falls back to when
    // start or stop is absent. For example, start 2 and stop 50 write "ir_offset_ms" = 2 and
    // "ir_len_ms" = 48.
    w.f("ir_offset_ms", m.ir_start_ms);
    w.f("ir_len_ms", m.ir_stop_ms - m.ir_start_ms);
    w.f("f_min_Hz", m.f_min_Hz);
    w.f("f_max_Hz", m.f_max_Hz);
    w.f("max_dB", m.max_dB);
    w.f("range_dB", m.range_dB);
    w.f("normalize_dB", m.normalize_dB);
    w.i("smoothing", m.smoothing);
    w.i("spl", m.spl);
    w.i("lock", m.lock);
    // These four apply flags come from the mixer, not the main settings, although they are filed
    // under "main". read_main does not read them back.
    w.i("apply_trim", mx.apply_trim);
    w.i("apply_eq", mx.apply_eq);
    w.i("apply_bm", mx.apply_bm);
    w.i("apply_tc", mx.apply_tc);
    w.i("spk_auto_link_on", m.spk_auto_link_on);
    // Keys put the link number first and the speaker second. For example, link index 1 and speaker
    // index 3 give "spk_auto_link_2_4".
    for (int l = 0; l < QLY_PROJECT_PRESETS; ++l) {
        for (int s = 0; s < ns; ++s)
            w.i(Key("spk_auto_link_%d_%d", l + 1, s + 1), m.spk_auto_link[l][s]);
        w.i(Key("spk_auto_link_show_%d", l + 1), m.spk_auto_link_show[l]);
        w.name(Key("spk_auto_link_name_%d", l + 1), m.spk_auto_link_name[l]);
    }
    for (int g = 0; g < QLY_PROJECT_GROUPS; ++g) {
        w.i(Key("spk_group_on_%d", g + 1), m.spk_group_on[g]);
        w.name(Key("spk_group_name_%d", g + 1), m.spk_group_name[g]);
        w.u(Key("spk_group_%d", g + 1), m.spk_group[g]);
    }
    for (int g = 0; g < QLY_PROJECT_GROUPS; ++g) {
        w.i(Key("mic_group_on_%d", g + 1), m.mic_group_on[g]);
        w.name(Key("mic_group_name_%d", g + 1), m.mic_group_name[g]);
        w.u(Key("mic_group_%d", g + 1), m.mic_group[g]);
    }
    w.i("preset", m.preset);
    for (int q = 0; q < QLY_PROJECT_PRESETS; ++q) {
        w.i(Key("preset_on_%d", q + 1), m.preset_on[q]);
        w.name(Key("preset_name_%d", q + 1), m.preset_name[q]);
    }
    for (int s = 0; s < QLY_PROJECT_SELECTIONS; ++s) {
        w.i(Key("gui_preset_on_%d", s + 1), m.gui_preset_on[s]);
        w.name(Key("gui_preset_name_%d", s + 1), m.gui_preset_name[s]);
        w.u(Key("gui_preset_spk_groups_%d", s + 1), m.gui_preset_spk_groups[s]);
        w.i(Key("gui_preset_mic_group_%d", s + 1), m.gui_preset_mic_group[s]);
        w.i(Key("gui_preset_mean_%d", s + 1), m.gui_preset_mean[s]);
        w.i(Key("gui_preset_ref_%d", s + 1), m.gui_preset_ref[s]);
    }
}

// main.spk_select is written as the overview's "eq", the detail's "spk_plot" and the waterfall's
// "spk". These views therefore always follow the main speaker selection, and none of them is read
// back from its own section.
void write_views(Writer& w, const qly_project* p)
{
    const int spk_select = p->main.spk_select;

    const qly_view_overview& o = p->overview;
    w.section("overview");
    w.i("mic", o.mic);
    w.i("mean", o.mean);
    w.i("mean_type", o.mean_type);
    w.i("phantom", o.phantom);
    w.i("eq_show", o.eq_show);
    w.i("legend", o.legend);
    w.i("eq", spk_select);
    // A constant length is written here, not a record field, and read_views does not read it.
    w.f("delay_ir_len_ms", 3.0f);

    const qly_view_detail& d = p->detail;
    w.section("detail");
    w.i("spk_plot", spk_select);
    w.u("mic_plot", d.mic_plot);
    w.i("mic_mean_plot", d.mic_mean_plot);
    // These three detail keys are always written as 0, and read_overview_detail does not read them
    // back.
    w.i("spk_mean_plot", 0);
    w.i("spk_mean_mic", 0);
    w.i("mean_type", 0);
    w.i("eq_plot", d.eq_plot);
    w.i("legend", d.legend);

    const qly_view_distortion& x = p->distortion;
    w.section("distortion");
    w.i("mic", x.mic);
    w.i("spk", x.spk);
    w.f("ds_start_ms", x.ds_start_ms);
    w.f("ds_stop_ms", x.ds_stop_ms);
    w.f("ds_y_range_dB", x.ds_y_range_dB);
    w.f("f_min_Hz", x.f_min_Hz);
    w.f("f_max_Hz", x.f_max_Hz);
    w.f("max_dB", x.max_dB);
    w.f("range_dB", x.range_dB);
    w.i("normalize", x.normalize);
    w.i("type", x.type);
    w.i("n_harmonics", x.n_harmonics);
    w.i("legend", x.legend);

    const qly_view_waterfall& f = p->waterfall;
    w.section("waterfall");
    w.i("spk", spk_select);
    w.i("mean_type", 0);
    w.i("mic", f.mic);
    w.i("eq", f.eq);
    w.i("normalize", f.normalize);
    w.f("ds_start_ms", f.ds_start_ms);
    w.f("ds_stop_ms", f.ds_stop_ms);
    w.f("max_dB", f.max_dB);
    w.f("range_dB", f.range_dB);
    w.i("range_idx", f.range_idx);
    w.i("legend", f.legend);
    // The waterfall window is also written as offset and length, as in "main". read_views reads
    // back only "ds_start_ms" and "ds_stop_ms".
    w.f("ds_offset_ms", f.ds_start_ms);
    w.f("ds_len_ms", f.ds_stop_ms - f.ds_start_ms);

    const qly_view_timedomain& t = p->timedomain;
    w.section("timedomain");
    w.i("mic", t.mic);
    w.f("ir_start_ms", t.ir_start_ms);
    w.f("ir_stop_ms", t.ir_stop_ms);
    w.f("ir_offset_ms", t.ir_start_ms);
    w.f("ir_len_ms", t.ir_stop_ms - t.ir_start_ms);
    // The linear range is written as a constant 1. Only "ir_y_range_dB" is read back.
    w.f("ir_y_range", 1.0f);
    w.f("ir_y_range_dB", t.ir_y_range_dB);
    w.i("ir_filter", t.ir_filter);
    w.f("ir_filter_Hz", t.ir_filter_Hz);
    w.f("ir_filter_oct", t.ir_filter_oct);
    w.i("large_ir_offset", t.large_ir_offset);
    w.f("ir_lio_start_ms", t.ir_lio_start_ms);
    w.f("ir_lio_stop_ms", t.ir_lio_stop_ms);
    w.f("ir_lio_y_range_dB", t.ir_lio_y_range_dB);
    w.i("legend", t.legend);

    // The clarity section also carries the mixer's per-room arrays. These are written for all
    // QLY_PROJECT_ROOMS, not just nrooms, and read_clarity_kestrovan reads all of them with
    // per-room defaults.
    const qly_view_clarity& c = p->clarity;
    const qly_mixer& mx = p->mixer;
    w.section("clarity");
    w.u("spk_include", c.spk_include);
    w.i("mic", c.mic);
    w.i("band", c.band);
    w.i("sort", c.sort);
    w.i("dB_lin", c.dB_lin);
    w.f("ir_stop_ms", c.ir_stop_ms);
    w.f("ir_y_range_dB", c.ir_y_range_dB);
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r)
        w.f(Key("er_ms_%d", r + 1), mx.er_ms[r]);
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r)
        w.f(Key("r_gain_dB_%d", r + 1), mx.r_gain_dB[r]);
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r)
        w.f(Key("r_rt60_ms_%d", r + 1), mx.r_rt60_ms[r]);
    w.i("legend", c.legend);
    w.i("clarity_tuning", mx.clarity_tuning);
}

// The keys under "kestrovan" come from write_upmix_keys. read_clarity_kestrovan reads this section
// by individual key names, so both lists must name the same keys for the values to round-trip.
void write_kestrovan(Writer& w, const qly_mixer& m)
{
    w.section("kestrovan");
    write_upmix_keys(w, m);
}

// The eight keys of one binaural sub-bass stage ("sub" or "sub2").
void write_sub_stage(Writer& w, const char* stage, int on, const float (&v)[7])
{
    // The order of the names must match the order of the values passed in v, and the table in
    // read_sub_stage. For example, stage "sub2" with k = 3 writes v[3] as "binaural_sub2_Hz".
    static const char* const kNames[7] = {"dB", "ms", "ext_dB", "Hz", "Cthr_dB", "Cratio", "Lthr_dB"};
    w.i(Key("binaural_%s_on", stage), on);
    for (int k = 0; k < 7; ++k)
        w.f(Key("binaural_%s_%s", stage, kNames[k]), v[k]);
}

// The "noise" section mixes noise settings with mixer fields: the master gain, per-speaker gains,
// "spk_L" and "spk_R", and the immersive headphone gain. read_noise reads each one back into the
// same struct.
void write_noise(Writer& w, const qly_project* p)
{
    const qly_noise_settings& n = p->noise;
    const qly_mixer& mx = p->mixer;
    const int ns = qlyfile::clampInt(p->measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    w.section("noise");
    w.i("mode", n.mode);
    w.i("type", n.type);
    w.f("freq_Hz", n.freq_Hz);
    w.f("bandwidth_oct", n.bandwidth_oct);
    w.f("time_ms", n.time_ms);
    // The channel, "mic" and "clarity_td" keys are written as constants, and read_noise does not
    // read them.
    w.i("channel", 0);
    w.f("gain_dB", mx.gain_dB);
    w.f("volume_dB", n.volume_dB);
    w.i("auralization_select", n.auralization_select);
    w.f("auralization_ir_start_ms", n.auralization_ir_start_ms);
    w.f("auralization_ir_stop_ms", n.auralization_ir_stop_ms);
    // Each auralization preset writes its own block. Azimuth and elevation keys put the speaker
    // first and the preset second, so speaker index 2 of preset index 0 is "spk_azi_3_1".
    for (int a = 0; a < QLY_PROJECT_PRESETS; ++a) {
        w.i(Key("auralization_on_%d", a + 1), n.auralization_on[a]);
        w.name(Key("auralization_name_%d", a + 1), n.auralization_name[a]);
        w.i(Key("bin_LR_swap_%d", a + 1), n.bin_LR_swap[a]);
        w.i(Key("brir_%d", a + 1), n.brir[a]);
        for (int s = 0; s < ns; ++s)
            w.f(Key("spk_azi_%d_%d", s + 1, a + 1), n.spk_azi[s][a]);
        for (int s = 0; s < ns; ++s)
            w.f(Key("spk_ele_%d_%d", s + 1, a + 1), n.spk_ele[s][a]);
        w.i(Key("mic_L_%d", a + 1), n.mic_L[a]);
        w.i(Key("mic_R_%d", a + 1), n.mic_R[a]);
        w.f(Key("mic_R_delay_%d", a + 1), n.mic_R_delay[a]);
        w.f(Key("mic_LR_dist_%d", a + 1), n.mic_LR_dist[a]);
        w.f(Key("tracking_range_deg_%d", a + 1), n.tracking_range_deg[a]);
        w.f(Key("tracking_tuning_%d", a + 1), n.tracking_tuning[a]);
    }
    w.i("brir_nrm", n.brir_nrm);
    for (int s = 0; s < ns; ++s)
        w.f(Key("spk_gain_%d", s + 1), mx.spk_gain[s]);
    w.i("mic", 0);
    w.i("spk_select", n.spk_select);
    w.u("spk_L", mx.spk_L);
    w.u("spk_R", mx.spk_R);
    w.i("reference", n.reference);
    w.f("reference_gain_dB", n.reference_gain_dB);
    w.i("bypass_hrtf", n.bypass_hrtf);
    w.i("hrtf_eq", n.hrtf_eq);
    w.i("make_mono", n.make_mono);
    w.f("balance_dB", n.balance_dB);
    w.i("save_binaural", n.save_binaural);
    // The braced list builds a temporary seven-float array bound to the const reference. Its order
    // must follow kNames in write_sub_stage.
    write_sub_stage(w, "sub", n.binaural_sub_on,
                    {n.binaural_sub_dB, n.binaural_sub_ms, n.binaural_sub_ext_dB, n.binaural_sub_Hz,
                     n.binaural_sub_Cthr_dB, n.binaural_sub_Cratio, n.binaural_sub_Lthr_dB});
    write_sub_stage(w, "sub2", n.binaural_sub2_on,
                    {n.binaural_sub2_dB, n.binaural_sub2_ms, n.binaural_sub2_ext_dB, n.binaural_sub2_Hz,
                     n.binaural_sub2_Cthr_dB, n.binaural_sub2_Cratio, n.binaural_sub2_Lthr_dB});
    w.i("tracking", n.tracking);
    w.i("rotation", n.rotation);
    w.i("hp_eq", n.hp_eq);
    w.f("hp_eq_ls_Hz", n.hp_eq_ls_Hz);
    w.f("hp_eq_ls_dB", n.hp_eq_ls_dB);
    w.f("hp_eq_hs_Hz", n.hp_eq_hs_Hz);
    w.f("hp_eq_hs_dB", n.hp_eq_hs_dB);
    w.f("hp_immersive_on_gain", mx.hp_immersive_on_gain);
    w.i("clarity_td", 1);
}

// ---- Reading ---------------------------------------------------------------

bool valid_model_class(int v)
{
    // Only these four values are accepted as "software_type". Any other value makes read_format
    // refuse the file.
    return v == 2000 || v == 4000 || v == 8000 || v == 16000;
}

bool valid_rate(float hz)
{
    // The comparison is exact, which works because these rates are exactly representable as
    // floats. A file holding, for example, 44100.5 is refused by read_measurement.
    return hz == 44100.0f || hz == 48000.0f || hz == 96000.0f;
}

// Sections "format" and "gui"; false when the file is refused.
bool read_format(Reader& r, qly_project* p)
{
    // The project's type, version and speaker format are assigned only after all three checks
    // pass, so a refused file leaves those fields unchanged.
    r.section("format");
    int type = 0, version = 0, fmt = 0;
    // A file without its version is no project of this program: refused first.
    if (!r.req("software_fileversion", &version))
        return false;
    // The || short-circuits, so when "software_type" is missing, "zor_speaker_fmt" is not looked
    // up.
    if (!r.req("software_type", &type) || !r.req("zor_speaker_fmt", &fmt))
        return false;
    // The speaker format must index a known format, from 0 to ZOR_NUM_SPEAKER_FORMATS - 1.
    if (!valid_model_class(type) || fmt < 0 || fmt >= ZOR_NUM_SPEAKER_FORMATS)
        return false;
    p->software_type = type;
    p->software_fileversion = version;
    zor_speaker_setup& s = p->speaker_setup;
    s.speaker_fmt = fmt;
    r.opt("zor_sub_map", &s.sub_map, 0);
    r.opt("zor_multi_room", &s.multi_room, 0);
    r.opt("zor_fl_map", &s.fl_map, 0);
    r.opt("zor_fr_map", &s.fr_map, 0);
    r.opt("zor_fc_map", &s.fc_map, 0);
    r.opt("zor_rl_map", &s.rl_map, 0);
    r.opt("zor_rr_map", &s.rr_map, 0);
    // "sub" is not stored in the file. It is derived here: any nonzero subwoofer map turns it on.
    s.sub = s.sub_map != 0 ? 1 : 0;

    r.section("gui");
    r.orSentinel("selected_tab_1", &p->selected_tab_1, 0);
    r.opt("selected_tab_2", &p->selected_tab_2, 0);
    r.opt("selected_tab_3", &p->selected_tab_3, 0);
    r.opt("eq_pane_minimized", &p->eq_pane_minimized, 0);
    return true;
}

// Section "measurement"; false when a required key is absent or a number the
// record cannot hold is refused.
bool read_measurement(Reader& r, qly_measurement_settings& m)
{
    // The optional keys come first. The two channel counts are then required and range-checked
    // before any per-channel loop, because those loops index fixed arrays by the counts.
    r.section("measurement");
    r.opt("input_offset", &m.input_offset, 0);
    r.opt("measurement_wav", &m.measurement_wav, 0);
    r.opt("mic_pos_preset", &m.mic_pos_preset, 0);
    int nm = 0, ns = 0;
    if (!r.req("nchan_mic", &nm) || !r.req("nchan_spk", &ns))
        return false;
    // After this check, ns and nm are both at least 1 and no larger than their arrays.
    // clamp_settings relies on this for ranges such as 0..ns-1.
    if (nm < 1 || nm > QLY_PROJECT_MICS || ns < 1 || ns > QLY_PROJECT_SPKS)
        return false;
    m.nchan_mic = nm;
    m.nchan_spk = ns;
    // Each loop stops once r.missed() reports a missing required key, and the function then
    // returns false at the check below. A channel map that is present but outside
    // 0..QLY_PROJECT_SPKS-1 refuses the file at once.
    for (int s = 0; s < ns && !r.missed(); ++s)
        if (r.req(Key("chmap_spk_%d", s + 1), &m.chmap_spk[s]) &&
            (m.chmap_spk[s] < 0 || m.chmap_spk[s] >= QLY_PROJECT_SPKS))
            return false;
    for (int s = 0; s < ns && !r.missed(); ++s)
        r.orSentinel(Key("low_cut_spk_Hz_%d", s + 1), &m.low_cut_spk_Hz[s], 0.0f);
    for (int s = 0; s < ns && !r.missed(); ++s)
        r.opt(Key("gain_spk_dB_%d", s + 1), &m.gain_spk_dB[s], 0.0f);
    r.opt("gain_mic_idx", &m.gain_mic_idx, 0);
    for (int i = 0; i < nm && !r.missed(); ++i)
        r.opt(Key("gain_mic_dB_%d", i + 1), &m.gain_mic_dB[i], 0.0f);
    r.opt("gain_out_dB", &m.gain_out_dB, 0.0f);
    r.opt("gain_sweep_dB", &m.gain_sweep_dB, 0.0f);
    // The first loudspeaker is never a subwoofer.
    if (r.req("subs", &m.subs) && (m.subs & 1) != 0)
        return false;
    for (int c = 0; c < QLY_PROJECT_COPY_GROUPS; ++c)
        r.opt(Key("ch_cp_src_%d", c + 1), &m.ch_cp_src[c], 0);
    for (int c = 0; c < QLY_PROJECT_COPY_GROUPS; ++c)
        r.opt(Key("ch_cp_%d", c + 1), &m.ch_cp[c], 0);
    // The results of these required reads are not checked one by one. A miss is caught by the
    // single r.missed() check after the time-drift loops.
    r.req("sweep_len_s", &m.sweep_len_s);
    r.opt("sweep_pad_s", &m.sweep_pad_s, 1.0f);
    r.opt("wait", &m.wait, 0.0f);
    // A missing calibrator level defaults to 94 dB. Any value read is clamped to 0..200 dB below,
    // before the spl_offset fallback uses it.
    r.opt("spl_calibrator", &m.spl_calibrator, 94.0f);
    // The default of -120 lies below the -30 threshold used further down. A file without
    // "mic_calibrator_1" therefore falls through to the "spl_offset" fallback.
    for (int i = 0; i < nm && !r.missed(); ++i)
        r.opt(Key("mic_calibrator_%d", i + 1), &m.mic_calibrator[i], -120.0f);
    r.opt("mic_cal_on", &m.mic_cal_on, 0);
    r.opt("mic_cal_loaded", &m.mic_cal_loaded, 0);
    for (int b = 0; b < QLY_MIC_CAL_BANDS && !r.missed(); ++b)
        r.opt(Key("mic_cal_Hz_%d", b + 1), &m.mic_cal_Hz[b], 0.0f);
    for (int b = 0; b < QLY_MIC_CAL_BANDS && !r.missed(); ++b)
        r.opt(Key("mic_cal_dB_%d", b + 1), &m.mic_cal_dB[b], 0.0f);
    r.opt("wait_test_sweep", &m.wait_test_sweep, 0.0f);
    for (int i = 0; i < nm && !r.missed(); ++i)
        r.req(Key("names_mic_%d", i + 1), m.names_mic[i]);
    for (int s = 0; s < ns && !r.missed(); ++s)
        r.req(Key("names_spk_%d", s + 1), m.names_spk[s]);
    // The rate is required. If present but not 44100, 48000 or 96000 Hz, the file is refused.
    if (r.req("sfreq_Hz", &m.sfreq_Hz) && !valid_rate(m.sfreq_Hz))
        return false;
    r.req("spk_test_sweep", &m.spk_test_sweep);
    r.orSentinel("mic_each_position", &m.mic_each_position, 0);
    r.orSentinel("spk_each_position", &m.spk_each_position, 1);
    r.opt("sub_overhead_dB", &m.sub_overhead_dB, 0.0f);
    int nrooms = 0;
    // A room count above QLY_PROJECT_ROOMS is refused, and a negative count becomes 0. For
    // example, -2 stores nrooms 0 and reads no "rooms_N" keys.
    r.opt("nrooms", &nrooms, 0);
    if (nrooms > QLY_PROJECT_ROOMS)
        return false;
    m.nrooms = nrooms < 0 ? 0 : nrooms;
    r.opt("room", &m.room, 0);
    for (int k = 0; k < m.nrooms && !r.missed(); ++k)
        r.opt(Key("rooms_%d", k + 1), &m.rooms[k], kAllBits);
    r.opt("time_drift_correction", &m.time_drift_correction, 0);
    for (int i = 0; i < nm && !r.missed(); ++i)
        r.opt(Key("time_drift_err_%d", i + 1), &m.time_drift_err[i], 0.0f);
    for (int i = 0; i < nm && !r.missed(); ++i)
        r.opt(Key("time_drift_ppm_%d", i + 1), &m.time_drift_ppm[i], 0.0f);
    for (int i = 0; i < nm && !r.missed(); ++i)
        r.opt(Key("time_drift_ms_%d", i + 1), &m.time_drift_ms[i], 0.0f);
    // This one check covers every required read above whose result was ignored: sweep length,
    // names, test sweep, rate and "subs".
    if (r.missed())
        return false;

    // The calibrator's level within what a sound-level calibrator gives.
    m.spl_calibrator = m.spl_calibrator < kCalibratorMinDb
        ? kCalibratorMinDb
        : (m.spl_calibrator > kCalibratorMaxDb ? kCalibratorMaxDb : m.spl_calibrator);

    // Files whose first calibrator level is missing carry the offset instead;
    // a level below "none" (-120) is none.
    if (m.mic_calibrator[0] < -30.0f) {
        // "spl_offset" is consulted only here, as the inverse of write_measurement's formula. For
        // example, calibrator 94 and offset 30 give 94 - 6 - 30 = 58, and offset 250 gives -162,
        // floored to -120. An offset of 20 or less leaves the value as read.
        float spl_offset = 0.0f;
        r.opt("spl_offset", &spl_offset, 0.0f);
        if (spl_offset > 20.0f)
            m.mic_calibrator[0] = std::max(m.spl_calibrator - 6.0f - spl_offset, -120.0f);
    }
    return true;
}

// The start and end of an analysis window. A missing start is the written
// offset; a missing end is the offset plus the written length (without an
// offset, the start plus the length).
void read_window(Reader& r, float* start, float* stop)
{
    // read_window opens no section of its own, so it reads the keys of the section its caller
    // opened. For example, "ir_offset_ms" 2 and "ir_len_ms" 48, with neither start nor stop
    // present, give start 2 and stop 50. With "ir_start_ms" 5, no offset and length 10, stop
    // becomes 15.
    const float sentinel = static_cast<float>(QLY_PROJECT_SENTINEL);
    float offset = 0.0f, len = 0.0f;
    r.orSentinel("ir_offset_ms", &offset, sentinel);
    if (!r.get("ir_start_ms", start) || *start == sentinel)
        *start = offset;
    // The length is read only when the stop is missing or holds the sentinel. It is added to the
    // written offset when one was present, otherwise to the start just resolved.
    if (!r.get("ir_stop_ms", stop) || *stop == sentinel) {
        r.orSentinel("ir_len_ms", &len, sentinel);
        *stop = (offset != sentinel ? offset : *start) + len;
    }
}

bool read_main(Reader& r, qly_project* p)
{
    // nchan_spk comes from read_measurement, which must run first. It has already checked that the
    // count lies in 1..QLY_PROJECT_SPKS, so the auto-link loop stays within its rows.
    qly_main_settings& m = p->main;
    const int ns = p->measurement.nchan_spk;
    r.section("main");
    // "spk_include", "mic_include" and "smoothing" are required. Their misses surface only in the
    // return value at the end of the function.
    r.req("spk_include", &m.spk_include);
    r.req("mic_include", &m.mic_include);
    r.opt("apply_bm_xo", &m.apply_bm_xo, 0);
    r.opt("spk_select", &m.spk_select, 0);
    r.opt("eq_select", &m.eq_select, -1);
    // The EQ bypass is not stored in the file and is always reset to 0 on reading.
    m.eq_select_bypass = 0;
    // The default is 600 ms. clamp_settings later limits any value to 100..4000 ms.
    r.orSentinel("ir_len_max_ms", &m.ir_len_max_ms, 600.0f);
    read_window(r, &m.ir_start_ms, &m.ir_stop_ms);
    r.opt("f_min_Hz", &m.f_min_Hz, 20.0f);
    r.opt("f_max_Hz", &m.f_max_Hz, 24000.0f);
    r.opt("max_dB", &m.max_dB, 0.0f);
    r.opt("range_dB", &m.range_dB, 30.0f);
    r.opt("normalize_dB", &m.normalize_dB, 0.0f);
    r.req("smoothing", &m.smoothing);
    r.opt("spl", &m.spl, 0);
    r.opt("lock", &m.lock, 0);
    r.opt("spk_auto_link_on", &m.spk_auto_link_on, 0);
    for (int l = 0; l < QLY_PROJECT_PRESETS; ++l) {
        for (int s = 0; s < ns; ++s)
            r.opt(Key("spk_auto_link_%d_%d", l + 1, s + 1), &m.spk_auto_link[l][s], 0);
        // By default only the first three links are shown: l = 0, 1 and 2 give 1, and later links
        // give 0.
        r.opt(Key("spk_auto_link_show_%d", l + 1), &m.spk_auto_link_show[l], l < 3 ? 1 : 0);
        r.opt(Key("spk_auto_link_name_%d", l + 1), m.spk_auto_link_name[l], Key("Link Channels %d", l + 1));
    }
    for (int g = 0; g < QLY_PROJECT_GROUPS; ++g) {
        r.opt(Key("spk_group_on_%d", g + 1), &m.spk_group_on[g], 0);
        r.opt(Key("spk_group_name_%d", g + 1), m.spk_group_name[g], Key("Group %d", g + 1));
        // A group missing from the file gets mask 3, which has bits 0 and 1 set.
        r.opt(Key("spk_group_%d", g + 1), &m.spk_group[g], 3);
    }
    for (int g = 0; g < QLY_PROJECT_GROUPS; ++g) {
        r.opt(Key("mic_group_on_%d", g + 1), &m.mic_group_on[g], 0);
        r.opt(Key("mic_group_name_%d", g + 1), m.mic_group_name[g], Key("Group %d", g + 1));
        r.opt(Key("mic_group_%d", g + 1), &m.mic_group[g], 3);
    }
    // -1 is kept as a valid preset by clamp_settings, whose range starts at -1.
    r.opt("preset", &m.preset, -1);
    for (int q = 0; q < QLY_PROJECT_PRESETS; ++q) {
        // By default presets 1 and 2 are on and the rest are off.
        r.opt(Key("preset_on_%d", q + 1), &m.preset_on[q], q < 2 ? 1 : 0);
        r.opt(Key("preset_name_%d", q + 1), m.preset_name[q], Key("Preset %d", q + 1));
    }
    for (int s = 0; s < QLY_PROJECT_SELECTIONS; ++s) {
        r.opt(Key("gui_preset_on_%d", s + 1), &m.gui_preset_on[s], 0);
        r.opt(Key("gui_preset_name_%d", s + 1), m.gui_preset_name[s], Key("Selection %d", s + 1));
        r.opt(Key("gui_preset_spk_groups_%d", s + 1), &m.gui_preset_spk_groups[s], 0);
        r.opt(Key("gui_preset_mic_group_%d", s + 1), &m.gui_preset_mic_group[s], 0);
        r.opt(Key("gui_preset_mean_%d", s + 1), &m.gui_preset_mean[s], 0);
        r.opt(Key("gui_preset_ref_%d", s + 1), &m.gui_preset_ref[s], 0);
    }
    // This returns false if any required key of "main" was missing, and after read_format and
    // read_measurement have passed, only such a miss can cause it.
    return !r.missed();
}

// "overview" and "detail", each failing after its keys.
bool read_overview_detail(Reader& r, qly_project* p)
{
    // The overview microphone is later clamped to 0..nchan_mic, where nchan_mic stands for all
    // positions together.
    qly_view_overview& o = p->overview;
    r.section("overview");
    r.req("mic", &o.mic);
    r.reqBool("mean", &o.mean);
    r.opt("mean_type", &o.mean_type, 0);
    r.reqBool("phantom", &o.phantom);
    r.opt("eq_show", &o.eq_show, 1);
    r.opt("legend", &o.legend, 20);
    if (r.missed())
        return false;

    qly_view_detail& d = p->detail;
    r.section("detail");
    // Only these detail keys are read back. "spk_plot" and the mean keys written by write_views
    // are ignored here.
    r.req("mic_plot", &d.mic_plot);
    r.reqBool("mic_mean_plot", &d.mic_mean_plot);
    r.req("eq_plot", &d.eq_plot);
    r.opt("legend", &d.legend, 20);
    return !r.missed();
}

// "distortion", "waterfall" and "timedomain"; false when "timedomain:mic" is absent.
bool read_views(Reader& r, qly_project* p)
{
    // Every key in "distortion" and "waterfall" is optional. clamp_settings later bounds their
    // microphone, speaker, harmonic count, type and range index.
    qly_view_distortion& x = p->distortion;
    r.section("distortion");
    r.opt("mic", &x.mic, 0);
    r.opt("spk", &x.spk, 0);
    r.opt("ds_start_ms", &x.ds_start_ms, 0.0f);
    r.opt("ds_stop_ms", &x.ds_stop_ms, 6.0f);
    r.opt("ds_y_range_dB", &x.ds_y_range_dB, -6.0f);
    r.opt("f_min_Hz", &x.f_min_Hz, 20.0f);
    r.opt("f_max_Hz", &x.f_max_Hz, 24000.0f);
    r.opt("max_dB", &x.max_dB, 2.0f);
    r.opt("range_dB", &x.range_dB, 80.0f);
    r.opt("normalize", &x.normalize, 0);
    r.opt("type", &x.type, 0);
    r.opt("n_harmonics", &x.n_harmonics, 2);
    r.opt("legend", &x.legend, 20);

    qly_view_waterfall& f = p->waterfall;
    r.section("waterfall");
    r.opt("mic", &f.mic, 0);
    r.opt("eq", &f.eq, 1);
    r.opt("normalize", &f.normalize, 0);
    r.opt("ds_start_ms", &f.ds_start_ms, 0.0f);
    r.opt("ds_stop_ms", &f.ds_stop_ms, 3.0f);
    r.opt("max_dB", &f.max_dB, 2.0f);
    r.opt("range_dB", &f.range_dB, 50.0f);
    r.opt("range_idx", &f.range_idx, 0);
    r.opt("legend", &f.legend, 20);

    qly_view_timedomain& t = p->timedomain;
    r.section("timedomain");
    // When "mic" is missing, the function returns before the window and the other timedomain keys
    // are read. Those fields keep the values they held before.
    if (!r.req("mic", &t.mic))
        return false;
    // This reads the timedomain window, because "timedomain" is the section opened last, with the
    // same offset/length fallbacks as "main".
    read_window(r, &t.ir_start_ms, &t.ir_stop_ms);
    r.opt("ir_y_range_dB", &t.ir_y_range_dB, 0.0f);
    r.opt("ir_filter", &t.ir_filter, 0);
    r.opt("ir_filter_Hz", &t.ir_filter_Hz, 200.0f);
    r.opt("ir_filter_oct", &t.ir_filter_oct, 1.0f);
    r.opt("large_ir_offset", &t.large_ir_offset, 0);
    r.opt("ir_lio_start_ms", &t.ir_lio_start_ms, -500.0f);
    r.opt("ir_lio_stop_ms", &t.ir_lio_stop_ms, 10.0f);
    r.opt("ir_lio_y_range_dB", &t.ir_lio_y_range_dB, 0.0f);
    r.opt("legend", &t.legend, 20);
    // No r.missed() check is made here, since no key after "mic" is required.
    return true;
}

// This function has no failure case: every key is optional and falls back to a default.
void read_clarity_kestrovan(Reader& r, qly_project* p)
{
    qly_view_clarity& c = p->clarity;
    qly_mixer& m = p->mixer;
    r.section("clarity");
    r.opt("spk_include", &c.spk_include, 3);
    r.opt("mic", &c.mic, 0);
    r.opt("band", &c.band, 0);
    r.opt("sort", &c.sort, 1);
    r.opt("dB_lin", &c.dB_lin, 1);
    r.opt("ir_stop_ms", &c.ir_stop_ms, 600.0f);
    r.opt("ir_y_range_dB", &c.ir_y_range_dB, -40.0f);
    // The defaults are indexed by room. For example, k = 2 ("r_gain_dB_3") defaults to -5 dB with
    // a reverberation time of 400 ms.
    static const float kGain[QLY_PROJECT_ROOMS] = {-3.0f, -4.0f, -5.0f, -6.0f};
    static const float kRt60[QLY_PROJECT_ROOMS] = {800.0f, 600.0f, 400.0f, 300.0f};
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        r.opt(Key("er_ms_%d", k + 1), &m.er_ms[k], 40.0f);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        r.opt(Key("r_gain_dB_%d", k + 1), &m.r_gain_dB[k], kGain[k]);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        r.opt(Key("r_rt60_ms_%d", k + 1), &m.r_rt60_ms[k], kRt60[k]);
    r.opt("legend", &c.legend, 17);
    r.opt("clarity_tuning", &m.clarity_tuning, 0);

    // The "kestrovan" keys are read here by name, while writing goes through write_upmix_keys. The
    // mixer values are bounded later by qlyfile::clampMixer.
    r.section("kestrovan");
    r.opt("apply_kestrovan", &m.apply_kestrovan, 0);
    r.opt("center", &m.center, 1.0f);
    r.opt("center_gain_dB", &m.center_gain_dB, 0.0f);
    r.opt("lfe_gain_dB", &m.lfe_gain_dB, 0.0f);
    r.opt("depth", &m.depth, 0.5f);
    r.opt("immersion", &m.immersion, 0.5f);
    r.opt("immersion_high", &m.immersion_high, 0.5f);
    r.opt("immersion_size", &m.immersion_size, 0.5f);
    r.opt("clarity", &m.clarity, 4.0f / 13.0f);
    r.opt("mono_upmix", &m.mono_upmix, 0);
    r.opt("trm_on", &m.trm_on, 1);
    r.opt("center_eq", &m.center_eq, 0);
    r.opt("center_xo", &m.center_xo, 2);
    r.opt("center_xo_Hz", &m.center_xo_Hz, 105.0f);
    r.opt("broadcast_upmix", &m.broadcast_upmix, 0);
    r.opt("center_in_dmx", &m.center_in_dmx, 1);
}

// One binaural sub-bass stage with the defaults of an absent one.
void read_sub_stage(Reader& r, const char* stage, int* on, float* const (&v)[7])
{
    // The names must stay in the same order as in write_sub_stage and as the pointers in v. The
    // defaults line up by index: "Hz" defaults to 50 and "Cratio" to 3.
    static const char* const kNames[7] = {"dB", "ms", "ext_dB", "Hz", "Cthr_dB", "Cratio", "Lthr_dB"};
    static const float kDefaults[7] = {0.0f, 0.0f, 0.0f, 50.0f, 0.0f, 3.0f, 0.0f};
    r.opt(Key("binaural_%s_on", stage), on, 0);
    for (int k = 0; k < 7; ++k)
        r.opt(Key("binaural_%s_%s", stage, kNames[k]), v[k], kDefaults[k]);
}

// The speaker count comes from the measurement record. The auralization window defaults come from
// main's window, so read_measurement and read_main must both run before this.
bool read_noise(Reader& r, qly_project* p)
{
    qly_noise_settings& n = p->noise;
    qly_mixer& mx = p->mixer;
    const int ns = p->measurement.nchan_spk;
    r.section("noise");
    r.opt("mode", &n.mode, 0);
    r.req("type", &n.type);
    r.opt("freq_Hz", &n.freq_Hz, 1000.0f);
    r.opt("bandwidth_oct", &n.bandwidth_oct, 1.0f);
    r.opt("time_ms", &n.time_ms, 400.0f);
    r.req("gain_dB", &mx.gain_dB);
    r.opt("volume_dB", &n.volume_dB, -20.0f);
    r.opt("auralization_select", &n.auralization_select, 0);
    r.opt("auralization_ir_start_ms", &n.auralization_ir_start_ms, p->main.ir_start_ms);
    r.opt("auralization_ir_stop_ms", &n.auralization_ir_stop_ms, p->main.ir_stop_ms);
    for (int a = 0; a < QLY_PROJECT_PRESETS; ++a) {
        // By default the first four auralization presets are on: a = 0..3 give 1.
        r.opt(Key("auralization_on_%d", a + 1), &n.auralization_on[a], a < 4 ? 1 : 0);
        r.opt(Key("auralization_name_%d", a + 1), n.auralization_name[a], Key("Auralization %d", a + 1));
        r.opt(Key("bin_LR_swap_%d", a + 1), &n.bin_LR_swap[a], 0);
        r.opt(Key("brir_%d", a + 1), &n.brir[a], 0);
        for (int s = 0; s < ns && !r.missed(); ++s)
            r.opt(Key("spk_azi_%d_%d", s + 1, a + 1), &n.spk_azi[s][a], n.spk_azi[s][a]);
        for (int s = 0; s < ns && !r.missed(); ++s)
            r.opt(Key("spk_ele_%d_%d", s + 1, a + 1), &n.spk_ele[s][a], n.spk_ele[s][a]);
        r.opt(Key("mic_L_%d", a + 1), &n.mic_L[a], 0);
        r.opt(Key("mic_R_%d", a + 1), &n.mic_R[a], 0);
        r.opt(Key("mic_R_delay_%d", a + 1), &n.mic_R_delay[a], 0.0f);
        r.opt(Key("mic_LR_dist_%d", a + 1), &n.mic_LR_dist[a], 0.0f);
        r.opt(Key("tracking_range_deg_%d", a + 1), &n.tracking_range_deg[a], 30.0f);
        r.opt(Key("tracking_tuning_%d", a + 1), &n.tracking_tuning[a], 1.0f);
    }
    r.opt("brir_nrm", &n.brir_nrm, 0);
    for (int s = 0; s < ns && !r.missed(); ++s)
        r.opt(Key("spk_gain_%d", s + 1), &mx.spk_gain[s], 0.0f);
    r.opt("spk_select", &n.spk_select, 0);
    r.opt("spk_L", &mx.spk_L, 1);
    r.opt("spk_R", &mx.spk_R, 2);
    r.opt("reference", &n.reference, 0);
    r.opt("reference_gain_dB", &n.reference_gain_dB, 0.0f);
    r.opt("bypass_hrtf", &n.bypass_hrtf, 0);
    r.opt("hrtf_eq", &n.hrtf_eq, 0);
    r.opt("make_mono", &n.make_mono, 0);
    r.opt("balance_dB", &n.balance_dB, 0.0f);
    r.opt("save_binaural", &n.save_binaural, 0);
    read_sub_stage(r, "sub", &n.binaural_sub_on,
                   {&n.binaural_sub_dB, &n.binaural_sub_ms, &n.binaural_sub_ext_dB, &n.binaural_sub_Hz,
                    &n.binaural_sub_Cthr_dB, &n.binaural_sub_Cratio, &n.binaural_sub_Lthr_dB});
    read_sub_stage(r, "sub2", &n.binaural_sub2_on,
                   {&n.binaural_sub2_dB, &n.binaural_sub2_ms, &n.binaural_sub2_ext_dB, &n.binaural_sub2_Hz,
                    &n.binaural_sub2_Cthr_dB, &n.binaural_sub2_Cratio, &n.binaural_sub2_Lthr_dB});
    r.opt("tracking", &n.tracking, 0);
    r.opt("rotation", &n.rotation, 0);
    r.opt("hp_eq", &n.hp_eq, 0);
    r.opt("hp_eq_ls_Hz", &n.hp_eq_ls_Hz, 105.0f);
    r.opt("hp_eq_ls_dB", &n.hp_eq_ls_dB, -6.0f);
    r.opt("hp_eq_hs_Hz", &n.hp_eq_hs_Hz, 2500.0f);
    r.opt("hp_eq_hs_dB", &n.hp_eq_hs_dB, 1.8f);
    r.opt("hp_immersive_on_gain", &mx.hp_immersive_on_gain, 0.0f);
    // As in read_main, this is false only when the required "type" or "gain_dB" is missing.
    return !r.missed();
}

// The code assumes lo does not exceed hi. A NaN value fails both comparisons and is left as it is.
void clamp_float(float& v, float lo, float hi)
{
    v = v < lo ? lo : (v > hi ? hi : v);
}

// Selections and view indices into the ranges of the set-up just read; the
// table indices, the analysis window length and the tracking tuning into the
// ranges the pages offer.
void clamp_settings(qly_project* p)
{
    using qlyfile::clampInt;
    // read_measurement guarantees ns and nm are at least 1, so every range ending at ns-1 or nm-1
    // is nonempty. For example, spk_select 9 with four loudspeakers becomes 3.
    qly_measurement_settings& m = p->measurement;
    const int ns = m.nchan_spk, nm = m.nchan_mic;
    clamp_float(p->main.ir_len_max_ms, 100.0f, 4000.0f);
    p->main.smoothing = clampInt(p->main.smoothing, 0, 5);
    p->overview.mean_type = clampInt(p->overview.mean_type, 0, 5);
    p->noise.mode = clampInt(p->noise.mode, 0, 2);
    p->noise.type = clampInt(p->noise.type, 0, 20);
    m.spk_test_sweep = clampInt(m.spk_test_sweep, 0, ns - 1);
    m.gain_mic_idx = clampInt(m.gain_mic_idx, 0, nm - 1);
    // With no rooms, the range is 0..0, so the selected room becomes 0.
    m.room = clampInt(m.room, 0, m.nrooms > 0 ? m.nrooms - 1 : 0);
    // A copy source may lie beyond the loudspeakers in use (a smaller count
    // keeps the set's copy groups): it is kept, within the record's loudspeakers.
    for (int& src : m.ch_cp_src)
        src = clampInt(src, 0, QLY_PROJECT_SPKS - 1);

    qly_main_settings& s = p->main;
    s.spk_select = clampInt(s.spk_select, 0, ns - 1);
    // The lower bound of -1 keeps "no EQ selected" valid.
    s.eq_select = clampInt(s.eq_select, -1, QLY_DEVICE_EQS - 1);
    s.preset = clampInt(s.preset, -1, QLY_PROJECT_PRESETS - 1);
    for (int i = 0; i < QLY_PROJECT_SELECTIONS; ++i) {
        s.gui_preset_mic_group[i] = clampInt(s.gui_preset_mic_group[i], 0, QLY_PROJECT_GROUPS - 1);
        // -1 remains allowed as a reference, while a group index is kept within the group table.
        s.gui_preset_ref[i] = clampInt(s.gui_preset_ref[i], -1, ns - 1);
    }

    // nchan_mic as a view's microphone stands for all positions together.
    p->overview.mic = clampInt(p->overview.mic, 0, nm);
    p->waterfall.mic = clampInt(p->waterfall.mic, 0, nm);
    p->clarity.mic = clampInt(p->clarity.mic, 0, nm);
    // The distortion and timedomain views have no "all positions" value, so their microphone stops
    // at nm-1. For example, with three microphones the overview accepts 0..3, while these accept
    // 0..2.
    p->distortion.mic = clampInt(p->distortion.mic, 0, nm - 1);
    p->timedomain.mic = clampInt(p->timedomain.mic, 0, nm - 1);
    p->distortion.spk = clampInt(p->distortion.spk, 0, ns - 1);
    p->distortion.n_harmonics = clampInt(p->distortion.n_harmonics, 0, 6);
    p->distortion.type = clampInt(p->distortion.type, 0, 4);
    p->waterfall.range_idx = clampInt(p->waterfall.range_idx, 0, 5);
    // The band index is bounded by the room table size, the same count that sizes the per-room
    // clarity arrays.
    p->clarity.band = clampInt(p->clarity.band, 0, QLY_PROJECT_ROOMS - 1);

    qly_noise_settings& n = p->noise;
    n.spk_select = clampInt(n.spk_select, 0, ns - 1);
    // The selected auralization must name one of the QLY_PROJECT_PRESETS blocks read in
    // read_noise.
    n.auralization_select = clampInt(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
    for (int a = 0; a < QLY_PROJECT_PRESETS; ++a) {
        // The left and right microphones of each preset must name a microphone that exists.
        n.mic_L[a] = clampInt(n.mic_L[a], 0, nm - 1);
        n.mic_R[a] = clampInt(n.mic_R[a], 0, nm - 1);
        // The tracked head model's delay lines hold the interaural delay of
        // a tuning of 1 at most.
        clamp_float(n.tracking_tuning[a], 0.0f, 1.0f);
    }
}

}  // namespace

extern "C" {

// The whole dictionary is built before anything is written to f, so a failed write leaves f
// untouched. The call order fixes the order of the sections in the file. The function returns 5
// when no dictionary could be created, 1 when the writer reports a failure and 0 after the dump.
int write_project_main(const qly_project* p, FILE* f)
{
    qlyfile::Dict d = qlyfile::create();
    if (!d)
        return 5;
    Writer w(d.get());
    write_format(w, p);
    write_measurement(w, p->measurement);
    write_main(w, p);
    write_views(w, p);
    write_kestrovan(w, p->mixer);
    write_noise(w, p);
    if (!w.ok())
        return 1;
    // The dump happens only after every section was added without error.
    iniparser_dump_ini(d.get(), f);
    return 0;
}

// A file that cannot be loaded gives 1, the same code as a refused project.
int read_project_main(qly_project* p, const char* path)
{
    qlyfile::Dict d = qlyfile::load(path);
    return d ? read_project_main_dict(p, d.get()) : 1;
}

// The order matters: "format" and "measurement" must come first, because later sections size their
// loops by nchan_spk, and "main" must precede "noise" for its window defaults. On a failure, p may
// already hold values from the sections read before it.
int read_project_main_dict(qly_project* p, dictionary* d)
{
    if (d == nullptr)
        return 1;
    Reader r(d, "format");
    if (!read_format(r, p) || !read_measurement(r, p->measurement) || !read_main(r, p) ||
        !read_overview_detail(r, p) || !read_views(r, p))
        return 1;
    // Clarity and kestrovan cannot fail, so their result is not checked.
    read_clarity_kestrovan(r, p);
    if (!read_noise(r, p))
        return 1;
    // Clamping runs only after every section has been read successfully. It therefore sees the
    // final channel counts and room count it bounds against.
    clamp_settings(p);
    qlyfile::clampMixer(&p->mixer);
    return 0;
}

}  // extern "C"
