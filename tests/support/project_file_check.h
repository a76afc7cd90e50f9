// Shared by the project-file tests and its fuzz program: a project record
// filled with random values that the file holds exactly, and the checks that
// every project a reader accepted must pass.
#pragma once

#include "calibration/engine/qly_project.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace projectfile_test {

// Every value is one the reader keeps unchanged: inside the clamping ranges,
// floats in 1/64 steps (exact in the file's six decimals), names of any
// printable characters. Fields the file does not hold keep fixed values, so two records of
// different seeds differ only in what the file stores.
class RandomProject {
public:
    // Seeds the Mersenne Twister. Within one build, the same seed and the same counts passed to
    // fill give the same record, so a failing fuzz case can be rebuilt from its seed.
    explicit RandomProject(uint32_t seed) : rng_(seed) {}

    // Overwrites all of *p. nspk, nmic and nrooms become the measurement's counts and bound every
    // loop over loudspeaker, microphone and room entries, so each must lie inside the record's
    // array sizes. nspk and nmic must be at least 1, because draws such as i(0, nspk - 1) need lo
    // not above hi. The draws happen in the order written here, so adding, removing or reordering
    // one changes every later value that a seed yields.
    void fill(qly_project* p, int nspk, int nmic, int nrooms)
    {
        // Zeroing first leaves at zero every field this class does not set and every entry past
        // the counts. That includes the mixers' groups and clarity_td, which fill_mixer never
        // touches.
        std::memset(p, 0, sizeof *p);
        // Set rather than drawn, like software_fileversion below, so neither takes a draw from the
        // generator.
        p->ir_earliest_ms = -20.0f;
        // These are the four model classes that invariant_error accepts; the draw picks one of
        // them by index.
        static const int kClasses[4] = {2000, 4000, 8000, 16000};
        p->software_type = kClasses[i(0, 3)];
        p->software_fileversion = 2;
        zor_speaker_setup& s = p->speaker_setup;
        s.speaker_fmt = i(0, 83);
        // Half the time there is no subwoofer map. Otherwise exactly one of the low 16 bits is
        // set: draws 1 then 5 give 1 << 5 = 32. The second draw is taken only in that case, so
        // every later value depends on the first draw.
        s.sub_map = i(0, 1) ? 1 << i(0, 15) : 0;
        // Derived from sub_map rather than drawn, so the two always agree: sub is 1 exactly when a
        // bit is set.
        s.sub = s.sub_map != 0;
        s.multi_room = i(0, 1);
        // Each of the five channel maps gets any value in 0..0xffff.
        for (int* map : {&s.fl_map, &s.fr_map, &s.fc_map, &s.rl_map, &s.rr_map})
            *map = i(0, 0xffff);
        p->selected_tab_1 = i(0, 4);
        p->selected_tab_2 = i(0, 5);
        p->selected_tab_3 = i(0, 5);
        p->eq_pane_minimized = i(0, 1);
        // The blocks are filled in this order, and each helper takes its draws in its own fixed
        // order.
        fill_measurement(p->measurement, nspk, nmic, nrooms);
        fill_mixer(p->mixer, nspk);
        fill_main(p->main, nspk, nmic);
        fill_views(p, nspk, nmic);
        fill_noise(p->noise, nspk, nmic);
        // The presets come after p->mixer is complete, because each one copies its neq. Every
        // preset takes its own draws through the same fill_mixer.
        for (qly_mixer& preset : p->presets) {
            fill_mixer(preset, nspk);
            // A preset holds no cell count, links or clarity_td: it takes
            // the working mixer's.
            preset.neq = p->mixer.neq;
        }
    }

    // Inclusive at both ends, as uniform_int_distribution is, so lo must not exceed hi. Each call
    // advances rng_.
    int i(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // A multiple of 1/64 in lo..hi.
    float f(float lo, float hi)
    {
        // The number of 1/64 steps in the span, truncated. For f(0.25f, 10) that is 9.75 * 64 =
        // 624, so the result is 0.25 + k/64 for k in 0..624, reaching exactly 10. When lo is
        // itself a multiple of 1/64 (every caller here uses a whole number, 0.25 or 0.125), so is
        // the result. Up to 24000 this needs 24000 * 64 = 1,536,000 < 2^24 steps, so every such
        // value is exact in a float.
        const int steps = static_cast<int>((hi - lo) * 64.0f);
        return lo + static_cast<float>(i(0, steps)) / 64.0f;
    }
    // Any 64-bit value, used for the bit masks.
    uint64_t u() { return std::uniform_int_distribution<uint64_t>()(rng_); }
    // Fills one QLY_NAME_SIZE buffer. The length is drawn in 0..QLY_NAME_SIZE - 1, so after the
    // memset at least the last byte stays zero and the name is always terminated.
    void name(char* dst)
    {
        // The set includes space, the double quote, the apostrophe and punctuation such as ; # = [
        // ] : , so names holding these characters are exercised.
        static const char kChars[] = "abcXYZ019 _-;#=[]:,.!?()\"'";
        const int len = i(0, QLY_NAME_SIZE - 1);
        std::memset(dst, 0, QLY_NAME_SIZE);
        // sizeof kChars counts the literal's terminating zero, so the last index drawn is sizeof -
        // 2 and the zero is never put into a name.
        for (int k = 0; k < len; ++k)
            dst[k] = kChars[i(0, static_cast<int>(sizeof kChars) - 2)];
    }

private:
    // Per-loudspeaker entries are drawn only for the first ns, per-microphone ones for the first
    // nm and rooms for the first nrooms. The copy groups and calibration bands are drawn in full.
    void fill_measurement(qly_measurement_settings& m, int ns, int nm, int nrooms)
    {
        // Fixed values that take no draws.
        m.fc_spk = -1;
        m.input_device_entry = m.output_device_entry = m.hp_output_device_entry = -1;
        m.input_offset = i(0, 8);
        m.measurement_wav = i(0, 1);
        m.mic_pos_preset = i(1, 6);
        m.nchan_mic = nm;
        m.nchan_spk = ns;
        for (int s = 0; s < ns; ++s) {
            m.chmap_spk[s] = i(0, 15);
            m.low_cut_spk_Hz[s] = f(0, 200);
            m.gain_spk_dB[s] = f(-20, 0);
            name(m.names_spk[s]);
        }
        // Bit 0 is cleared because invariant_error rejects a record whose first loudspeaker is in
        // the subwoofer mask.
        m.subs = u() & ~uint64_t{1};
        for (int c = 0; c < QLY_PROJECT_COPY_GROUPS; ++c) {
            m.ch_cp_src[c] = i(0, QLY_PROJECT_SPKS - 1);
            m.ch_cp[c] = u();
        }
        m.sub_overhead_dB = f(-10, 10);
        m.gain_mic_idx = i(0, nm - 1);
        for (int k = 0; k < nm; ++k) {
            m.gain_mic_dB[k] = f(-10, 30);
            m.mic_calibrator[k] = f(-30, 0);
            m.time_drift_err[k] = f(-100, 0);
            m.time_drift_ppm[k] = f(-50, 50);
            m.time_drift_ms[k] = f(-5, 5);
            name(m.names_mic[k]);
        }
        m.gain_out_dB = f(-30, 0);
        m.gain_sweep_dB = f(-30, 0);
        static const float kRates[3] = {44100.0f, 48000.0f, 96000.0f};
        // One of the three rates that the "rate" check compares against exactly.
        m.sfreq_Hz = kRates[i(0, 2)];
        m.sweep_len_s = f(0.25f, 10);
        m.sweep_pad_s = f(0, 4);
        m.wait = f(0, 2);
        m.spl_calibrator = f(90, 114);
        m.mic_cal_on = i(0, 1);
        m.mic_cal_loaded = i(0, 1);
        for (int b = 0; b < QLY_MIC_CAL_BANDS; ++b) {
            m.mic_cal_Hz[b] = f(20, 20000);
            m.mic_cal_dB[b] = f(-10, 10);
        }
        m.wait_test_sweep = f(0, 3);
        m.spk_test_sweep = i(0, ns - 1);
        // Drawn up to nm inclusive, one past the last microphone index.
        m.mic_each_position = i(0, nm);
        m.spk_each_position = i(0, 2);
        m.nrooms = nrooms;
        // With nrooms 0 this is i(0, 0), so room is 0, the only value the "measurement selections"
        // check then accepts.
        m.room = i(0, nrooms > 0 ? nrooms - 1 : 0);
        for (int r = 0; r < nrooms; ++r)
            m.rooms[r] = u();
        m.time_drift_correction = i(0, 1);
    }

    // Every cell of the full QLY_PROJECT_SPKS by QLY_PROJECT_EQS grid first gets a neutral fixed
    // value. Then only the first QLY_DEVICE_EQS cells of the first ns loudspeakers are drawn. neq
    // is fixed at QLY_DEVICE_EQS, the only count the "cell count" check passes. groups and
    // clarity_td are not set here and stay as fill's memset left them.
    void fill_mixer(qly_mixer& m, int ns)
    {
        m.neq = QLY_DEVICE_EQS;
        m.apply_trim = i(0, 1);
        m.apply_eq = i(0, 1);
        m.apply_eq_gain = f(-10, 10);
        m.apply_tc = i(0, 1);
        m.ch2_uses_ch1_del = i(0, 1);
        for (int s = 0; s < QLY_PROJECT_SPKS; ++s)
            for (int e = 0; e < QLY_PROJECT_EQS; ++e)
                m.eq[s][e] = qly_eq_cell{0, 2000.0f, 0.0f, 1.0f};
        for (int s = 0; s < ns; ++s) {
            // One draw in eight (i(0, 7) == 0) gives -120, the mute value that the "trims" check
            // admits outside its -20.1..20 range. In that case the f draw is skipped.
            m.gain_trim[s] = i(0, 7) == 0 ? -120.0f : f(-20, 20);  // now and then muted
            m.delay_trim[s] = f(-50, 50);
            m.polarity[s] = i(0, 1);
            m.spk_size[s] = i(0, 2);
            m.spk_gain[s] = f(-20, 10);
            // type 0..36, freq 20..24000, gain -20..20 and q 0.125..100 all lie inside the "EQ
            // cell" check, whose lowest q is 0.1.
            for (int e = 0; e < QLY_DEVICE_EQS; ++e)
                m.eq[s][e] = qly_eq_cell{i(0, 36), f(20, 24000), f(-20, 20), f(0.125f, 100)};
        }
        m.bass_freq = f(40, 1000);
        m.bass_gain = f(-12, 12);
        m.treble_freq = f(1000, 20000);
        m.treble_gain = f(-12, 12);
        m.apply_bm = i(0, 1);
        m.limiter = i(0, 2);
        // Crossover frequencies are stored as whole numbers, the subsonic
        // filter's too.
        m.cross_over_1_order = i(0, 5);
        // A whole number from i, cast to float without loss.
        m.cross_over_1_f_Hz = static_cast<float>(i(20, 1000));
        m.cross_over_1_lp_inv = i(0, 1);
        m.cross_over_1_f_overlap = i(0, 1);
        m.cross_over_1_lp_off = i(0, 1);
        m.cross_over_1_hp_off = i(0, 1);
        m.cross_over_2_order = i(0, 5);
        m.cross_over_2_f_Hz = static_cast<float>(i(20, 1000));
        m.cross_over_2_lp_inv = i(0, 1);
        m.cross_over_2_f_overlap = i(0, 1);
        m.cross_over_2_lp_off = i(0, 1);
        m.cross_over_2_hp_off = i(0, 1);
        m.bass_gain_dB = f(-10, 10);
        // Either exactly 0 or a whole number in 20..100, the two forms the "bass management" check
        // accepts.
        m.bass_hp_Hz = i(0, 1) ? static_cast<float>(i(20, 100)) : 0.0f;
        m.ignore_sub = i(0, 1);
        m.sub_overhead_dB = f(-20, 20);
        m.apply_kestrovan = i(0, 1);
        // The six levels in 0..1 that the "immersive levels" check bounds.
        for (float* level : {&m.center, &m.depth, &m.immersion, &m.immersion_high, &m.immersion_size, &m.clarity})
            *level = f(0, 1);
        m.center_gain_dB = f(-10, 10);
        m.mono_upmix = i(0, 1);
        m.clarity_tuning = i(0, 1);
        m.trm_on = i(0, 1);
        m.center_eq = i(0, 1);
        m.center_xo = i(0, 3);
        m.center_xo_Hz = f(40, 300);
        m.broadcast_upmix = i(0, 1);
        m.center_in_dmx = i(0, 1);
        m.lfe_gain_dB = f(-10, 0);
        // The room entries are drawn for all QLY_PROJECT_ROOMS rooms, not just nrooms.
        for (int r = 0; r < QLY_PROJECT_ROOMS; ++r) {
            m.er_ms[r] = f(10, 80);
            m.r_gain_dB[r] = f(-20, 0);
            m.r_rt60_ms[r] = f(100, 1000);
        }
        m.gain_dB = f(-40, 0);
        m.spk_L = u();
        m.spk_R = u();
        m.hp_immersive_on_gain = f(-10, 10);
    }

    // eq_select and preset may be -1, the lower bound that the "main selections" check allows.
    void fill_main(qly_main_settings& m, int ns, int nm)
    {
        m.spk_include = u();
        m.mic_include = u();
        m.apply_bm_xo = i(0, 1);
        m.spk_select = i(0, ns - 1);
        m.eq_select = i(-1, QLY_DEVICE_EQS - 1);
        m.ir_len_max_ms = f(100, 4000);
        m.ir_start_ms = f(-20, 10);
        m.ir_stop_ms = f(10, 600);
        m.f_min_Hz = f(10, 100);
        m.f_max_Hz = f(1000, 24000);
        m.max_dB = f(-20, 20);
        m.range_dB = f(10, 100);
        m.normalize_dB = f(-20, 20);
        m.smoothing = i(0, 5);
        m.spl = i(0, 1);
        m.lock = i(0, 1);
        m.spk_auto_link_on = i(0, 1);
        // For every preset slot, links are drawn in 0..8 for the first ns loudspeakers only.
        // spk_auto_link is indexed by preset first and loudspeaker second.
        for (int l = 0; l < QLY_PROJECT_PRESETS; ++l) {
            for (int s = 0; s < ns; ++s)
                m.spk_auto_link[l][s] = i(0, 8);
            m.spk_auto_link_show[l] = i(0, 1);
            name(m.spk_auto_link_name[l]);
        }
        // Every group gets a flag, a name and any 64-bit mask, for loudspeakers and microphones
        // alike.
        for (int g = 0; g < QLY_PROJECT_GROUPS; ++g) {
            m.spk_group_on[g] = i(0, 1);
            name(m.spk_group_name[g]);
            m.spk_group[g] = u();
            m.mic_group_on[g] = i(0, 1);
            name(m.mic_group_name[g]);
            m.mic_group[g] = u();
        }
        m.preset = i(-1, QLY_PROJECT_PRESETS - 1);
        for (int q = 0; q < QLY_PROJECT_PRESETS; ++q) {
            m.preset_on[q] = i(0, 1);
            name(m.preset_name[q]);
        }
        for (int s = 0; s < QLY_PROJECT_SELECTIONS; ++s) {
            m.gui_preset_on[s] = i(0, 1);
            name(m.gui_preset_name[s]);
            m.gui_preset_spk_groups[s] = u();
            m.gui_preset_mic_group[s] = i(0, QLY_PROJECT_GROUPS - 1);
            m.gui_preset_mean[s] = i(0, 1);
            m.gui_preset_ref[s] = i(-1, ns - 1);
        }
        (void)nm;
    }

    void fill_views(qly_project* p, int ns, int nm)
    {
        qly_view_overview& o = p->overview;
        // A braced list evaluates its elements left to right, so these six draws happen in a fixed
        // order and fill the view's members in declaration order.
        o = {i(0, nm), i(0, 1), i(0, 5), i(0, 1), i(0, 1), i(0, 40)};
        qly_view_detail& d = p->detail;
        d.mic_plot = u();
        d.mic_mean_plot = i(0, 1);
        d.eq_plot = i(0, 3);
        d.legend = i(0, 40);
        qly_view_distortion& x = p->distortion;
        // distortion and timedomain mic stay within 0..nm - 1, while overview, waterfall and
        // clarity mic go up to nm. Each matches the bound that invariant_error uses for that view.
        x.mic = i(0, nm - 1);
        x.spk = i(0, ns - 1);
        x.ds_start_ms = f(-5, 5);
        x.ds_stop_ms = f(5, 50);
        x.ds_y_range_dB = f(-20, 0);
        x.f_min_Hz = f(20, 100);
        x.f_max_Hz = f(1000, 24000);
        x.max_dB = f(-10, 10);
        x.range_dB = f(20, 100);
        x.normalize = i(0, 1);
        x.n_harmonics = i(0, 6);
        x.type = i(0, 4);
        x.legend = i(0, 40);
        qly_view_waterfall& w = p->waterfall;
        w.mic = i(0, nm);
        w.eq = i(0, 1);
        w.normalize = i(0, 1);
        w.ds_start_ms = f(-5, 5);
        w.ds_stop_ms = f(5, 50);
        w.max_dB = f(-10, 10);
        w.range_dB = f(20, 100);
        w.range_idx = i(0, 5);
        w.legend = i(0, 40);
        qly_view_timedomain& t = p->timedomain;
        t.mic = i(0, nm - 1);
        t.ir_start_ms = f(-20, 0);
        t.ir_stop_ms = f(1, 300);
        t.ir_y_range_dB = f(-60, 0);
        t.large_ir_offset = i(0, 1);
        t.ir_filter = i(0, 3);
        t.ir_filter_Hz = f(20, 2000);
        t.ir_filter_oct = f(0, 3);
        t.ir_lio_start_ms = f(-600, 0);
        t.ir_lio_stop_ms = f(0, 100);
        t.ir_lio_y_range_dB = f(-60, 0);
        t.legend = i(0, 40);
        qly_view_clarity& c = p->clarity;
        c.spk_include = u();
        c.mic = i(0, nm);
        c.band = i(0, 3);
        c.ir_stop_ms = f(10, 1000);
        c.ir_y_range_dB = f(-80, 0);
        c.sort = i(0, 1);
        c.dB_lin = i(0, 1);
        c.legend = i(0, 40);
    }

    // spk_azi and spk_ele are indexed by loudspeaker first and preset second, and are drawn only
    // for the first ns loudspeakers of each preset slot.
    void fill_noise(qly_noise_settings& n, int ns, int nm)
    {
        n.mode = i(0, 2);
        n.type = i(0, 20);
        n.freq_Hz = f(20, 20000);
        n.time_ms = f(10, 1000);
        n.bandwidth_oct = f(0, 3);
        n.spk_select = i(0, ns - 1);
        n.auralization_select = i(0, QLY_PROJECT_PRESETS - 1);
        n.auralization_ir_start_ms = f(-20, 0);
        n.auralization_ir_stop_ms = f(1, 600);
        for (int a = 0; a < QLY_PROJECT_PRESETS; ++a) {
            n.auralization_on[a] = i(0, 1);
            name(n.auralization_name[a]);
            for (int s = 0; s < ns; ++s) {
                n.spk_azi[s][a] = f(-180, 180);
                n.spk_ele[s][a] = f(-90, 90);
            }
            n.mic_L[a] = i(0, nm - 1);
            n.mic_R[a] = i(0, nm - 1);
            n.mic_R_delay[a] = f(-2, 2);
            n.mic_LR_dist[a] = f(0, 1);
            n.bin_LR_swap[a] = i(0, 1);
            n.brir[a] = i(0, 3);
            n.tracking_range_deg[a] = f(0, 180);
            n.tracking_tuning[a] = f(0, 1);
        }
        n.brir_nrm = i(0, 1);
        n.reference = i(0, 1);
        n.reference_gain_dB = f(-20, 0);
        n.bypass_hrtf = i(0, 1);
        n.hrtf_eq = i(0, 1);
        n.hp_eq = i(0, 1);
        n.hp_eq_ls_Hz = f(20, 500);
        n.hp_eq_ls_dB = f(-12, 12);
        n.hp_eq_hs_Hz = f(1000, 10000);
        n.hp_eq_hs_dB = f(-12, 12);
        n.make_mono = i(0, 1);
        n.balance_dB = f(-6, 6);
        n.save_binaural = i(0, 1);
        n.binaural_sub_on = i(0, 1);
        n.binaural_sub2_on = i(0, 1);
        // All fourteen settings of both binaural sub paths come from the same -20..100 range.
        for (float* v : {&n.binaural_sub_dB, &n.binaural_sub_ms, &n.binaural_sub_ext_dB, &n.binaural_sub_Hz,
                         &n.binaural_sub_Cthr_dB, &n.binaural_sub_Cratio, &n.binaural_sub_Lthr_dB,
                         &n.binaural_sub2_dB, &n.binaural_sub2_ms, &n.binaural_sub2_ext_dB, &n.binaural_sub2_Hz,
                         &n.binaural_sub2_Cthr_dB, &n.binaural_sub2_Cratio, &n.binaural_sub2_Lthr_dB})
            *v = f(-20, 100);
        n.tracking = i(0, 1);
        n.rotation = i(0, 1);
        // Set, not drawn.
        n.tracker_com_port = 6;
        n.volume_dB = f(-60, 0);
    }

    // The generator's only state; every draw in fill and its helpers comes from it.
    std::mt19937 rng_;
};

// What every accepted project must satisfy; empty when it does, else the
// first broken rule.
inline std::string invariant_error(const qly_project& p)
{
    // The checks run in a fixed order and stop at the first failure, returning a short label for
    // it.
    const qly_measurement_settings& m = p.measurement;
    const int ns = m.nchan_spk, nm = m.nchan_mic;
    // Both bounds are inclusive. A NaN fails every fin test, because each comparison with NaN is
    // false.
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    auto fin = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    if (!(p.software_type == 2000 || p.software_type == 4000 || p.software_type == 8000 || p.software_type == 16000))
        return "model class";
    if (!in(p.speaker_setup.speaker_fmt, 0, 83))
        return "speaker format";
    // This check must precede every loop bounded by ns or nm. Those loops index fixed-size arrays,
    // so counts outside 1..QLY_PROJECT_SPKS or 1..QLY_PROJECT_MICS are turned away before any
    // indexing.
    if (!in(ns, 1, QLY_PROJECT_SPKS) || !in(nm, 1, QLY_PROJECT_MICS) || !in(m.nrooms, 0, QLY_PROJECT_ROOMS))
        return "counts";
    for (int s = 0; s < ns; ++s)
        if (!in(m.chmap_spk[s], 0, 15))
            return "connector";
    // Exact comparisons work because fill stores one of these three constants.
    if (!(m.sfreq_Hz == 44100.0f || m.sfreq_Hz == 48000.0f || m.sfreq_Hz == 96000.0f))
        return "rate";
    // Bit 0 of subs stands for the first loudspeaker.
    if (m.subs & 1)
        return "first loudspeaker a subwoofer";
    // The sweep lengths need only be finite, so NaN and infinities fail them. The maximum impulse
    // response length must also lie in a range.
    if (!std::isfinite(m.sweep_len_s) || !std::isfinite(m.sweep_pad_s) || !fin(p.main.ir_len_max_ms, 100, 4000))
        return "lengths of the analysis";
    if (!in(p.main.smoothing, 0, 5) || !in(p.overview.mean_type, 0, 5) || !in(p.noise.mode, 0, 2) ||
        !in(p.noise.type, 0, 20))
        return "table indices";
    // With no rooms, room must be 0; with three rooms it must be 0..2.
    if (!in(m.spk_test_sweep, 0, ns - 1) || !in(m.room, 0, m.nrooms > 0 ? m.nrooms - 1 : 0))
        return "measurement selections";
    // All copy groups are checked, whatever ns is.
    for (int src : m.ch_cp_src)
        if (!in(src, 0, QLY_PROJECT_SPKS - 1))
            return "copy source";
    const qly_main_settings& s = p.main;
    if (!in(s.spk_select, 0, ns - 1) || !in(s.eq_select, -1, QLY_DEVICE_EQS - 1) ||
        !in(s.preset, -1, QLY_PROJECT_PRESETS - 1))
        return "main selections";
    if (!in(p.overview.mic, 0, nm) || !in(p.waterfall.mic, 0, nm) || !in(p.clarity.mic, 0, nm) ||
        !in(p.distortion.mic, 0, nm - 1) || !in(p.timedomain.mic, 0, nm - 1) || !in(p.distortion.spk, 0, ns - 1))
        return "view microphone or loudspeaker";
    if (!in(p.distortion.n_harmonics, 0, 6) || !in(p.distortion.type, 0, 4) || !in(p.waterfall.range_idx, 0, 5) ||
        !in(p.clarity.band, 0, 3))
        return "view indices";
    const qly_noise_settings& n = p.noise;
    if (!in(n.auralization_select, 0, 9) || !in(n.spk_select, 0, ns - 1))
        return "testing selections";
    for (int a = 0; a < QLY_PROJECT_PRESETS; ++a)
        if (!in(n.mic_L[a], 0, nm - 1) || !in(n.mic_R[a], 0, nm - 1))
            return "ear microphones";
    for (float tuning : n.tracking_tuning)
        if (!fin(tuning, 0, 1))
            return "tracking tuning";
    // The working mixer comes first, then each preset. All pass the same checks, and the label
    // does not say which one failed.
    const qly_mixer* mixers[1 + QLY_PROJECT_PRESETS] = {&p.mixer};
    for (int q = 0; q < QLY_PROJECT_PRESETS; ++q)
        mixers[q + 1] = &p.presets[q];
    for (const qly_mixer* mx : mixers) {
        // neq bounds the cell loop below, so it is checked before that loop reads eq[c][e].
        if (mx->neq != QLY_DEVICE_EQS)
            return "cell count";
        for (int c = 0; c < ns; ++c) {
            // gain_trim must be -120 exactly or lie within -20.1..20.
            if (!(mx->gain_trim[c] == -120.0f || fin(mx->gain_trim[c], -20.1f, 20)) || !fin(mx->delay_trim[c], -50, 50) || !in(mx->polarity[c], 0, 1) ||
                !in(mx->spk_size[c], 0, 2))
                return "trims";
            for (int e = 0; e < mx->neq; ++e) {
                const qly_eq_cell& cell = mx->eq[c][e];
                if (!in(cell.type, 0, 36) || !fin(cell.freq, 20, 24000) || !fin(cell.gain, -20, 20) ||
                    !fin(cell.qfct, 0.1f, 100))
                    return "EQ cell";
            }
        }
        if (!in(mx->cross_over_1_order, 0, 5) || !in(mx->cross_over_2_order, 0, 5) ||
            !fin(mx->cross_over_1_f_Hz, 20, 1000) || !fin(mx->cross_over_2_f_Hz, 20, 1000))
            return "crossovers";
        // bass_hp_Hz must be 0 exactly or lie within 20..100.
        if (!(mx->bass_hp_Hz == 0.0f || fin(mx->bass_hp_Hz, 20, 100)) || !fin(mx->bass_gain_dB, -10, 10) ||
            !in(mx->limiter, 0, 2))
            return "bass management";
        if (!fin(mx->bass_freq, 40, 1000) || !fin(mx->treble_freq, 1000, 20000) || !fin(mx->bass_gain, -12, 12) ||
            !fin(mx->treble_gain, -12, 12))
            return "tone control";
        for (float v : {mx->center, mx->depth, mx->immersion, mx->immersion_high, mx->immersion_size, mx->clarity})
            if (!fin(v, 0, 1))
                return "immersive levels";
    }
    // Empty: no rule is broken.
    return {};
}

}  // namespace projectfile_test
