// Defaults of the calibration project record and the microphone position presets.
#include "qly_project.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds a mask of the n lowest bits: n of 2 gives 3, n of 9 gives 0x1FF. Zero or negative n gives
// 0, and 64 or more gives every bit, so the shift never reaches 64, which would be undefined for a
// 64-bit value.
uint64_t low_bits(int n)
{
    if (n <= 0)
        return 0;
    if (n >= 64)
        return ~uint64_t{0};
    return (uint64_t{1} << n) - 1;
}

// Formats the number into a local buffer first, then stores it through qly_set_name, which cuts it
// to 24 characters.
void numbered(qly_name dst, const char* format, int number)
{
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    qly_set_name(dst, text);
}

// Only the first count names are used; the entries after them stay null.
struct MicPreset {
    int count;
    const char* names[11];
};

// Indexed by preset number minus one; presets 3 and 4 hold the same list, and so do 5 and 6.
const MicPreset kMicPresets[6] = {
    {9, {"S", "SL", "SR", "L", "R", "FL", "FR", "RL", "RR"}},
    {9, {"S", "SL", "SR", "L", "R", "FL", "FR", "FL 2", "FR 2"}},
    {11, {"S", "SL", "SR", "L", "R", "FL", "FR", "RL", "RR", "O1", "O2"}},
    {11, {"S", "SL", "SR", "L", "R", "FL", "FR", "RL", "RR", "O1", "O2"}},
    {11, {"S", "SL", "SR", "L", "R", "FL", "FR", "FL 2", "FR 2", "O1", "O2"}},
    {11, {"S", "SL", "SR", "L", "R", "FL", "FR", "FL 2", "FR 2", "O1", "O2"}},
};

}  // namespace

extern "C" {

// Clearing all QLY_NAME_SIZE bytes first keeps the last byte zero, which strncpy never reaches, so
// the name is always terminated and its unused tail is zeros. Null text leaves an empty name.
void qly_set_name(qly_name dst, const char* text)
{
    std::memset(dst, 0, QLY_NAME_SIZE);
    if (text)
        std::strncpy(dst, text, QLY_NAME_SIZE - 1);
}

int qly_mic_position_preset(qly_measurement_settings* s, int preset)
{
    // Returns before writing anything, so a bad preset or a null record changes nothing.
    if (!s || preset < 1 || preset > 6)
        return -1;
    const MicPreset& p = kMicPresets[preset - 1];
    s->nchan_mic = p.count;
    // Only the preset's first count names are replaced; later microphone names keep their values.
    for (int i = 0; i < p.count; i++)
        qly_set_name(s->names_mic[i], p.names[i]);
    return 0;
}

// Every field not set below stays zero after the memset.
void qly_mixer_defaults(qly_mixer* m)
{
    std::memset(m, 0, sizeof *m);
    // Only the first QLY_DEVICE_EQS of the QLY_PROJECT_EQS cells are in use, but all of them get
    // the same flat values.
    m->neq = QLY_DEVICE_EQS;
    for (auto& spk : m->eq)
        for (auto& cell : spk)
            cell = qly_eq_cell{0, 2000.0f, 0.0f, 1.0f};
    m->bass_freq = 100.0f;
    m->treble_freq = 6000.0f;
    m->cross_over_1_order = 1;
    m->cross_over_1_f_Hz = 80.0f;
    m->cross_over_2_order = 1;
    m->cross_over_2_f_Hz = 100.0f;
    m->center = 1.0f;
    m->depth = 0.5f;
    m->immersion = 0.5f;
    m->immersion_high = 0.5f;
    m->immersion_size = 0.5f;
    m->clarity = 4.0f / 13.0f;
    m->trm_on = 1;
    m->center_xo_Hz = 105.0f;
    m->center_in_dmx = 1;
    const float gain[QLY_PROJECT_ROOMS] = {-3.0f, -4.0f, -5.0f, -6.0f};
    const float rt60[QLY_PROJECT_ROOMS] = {800.0f, 600.0f, 400.0f, 300.0f};
    for (int r = 0; r < QLY_PROJECT_ROOMS; r++) {
        m->er_ms[r] = 40.0f;
        m->r_gain_dB[r] = gain[r];
        m->r_rt60_ms[r] = rt60[r];
    }
    // These are masks: 1 is loudspeaker 0 and 2 is loudspeaker 1.
    m->spk_L = 1;
    m->spk_R = 2;
}

void qly_measurement_defaults(qly_measurement_settings* s)
{
    std::memset(s, 0, sizeof *s);
    s->input_device_entry = -1;
    s->output_device_entry = -1;
    s->hp_output_device_entry = -1;
    for (int i = 0; i < QLY_PROJECT_MICS; i++) {
        // Names every position "M1" to "M32"; preset 1 below then overwrites the first nine.
        numbered(s->names_mic[i], "M%d", i + 1);
        s->mic_calibrator[i] = -120.0f;
    }
    for (int i = 0; i < QLY_PROJECT_SPKS; i++) {
        numbered(s->names_spk[i], "S%d", i + 1);
        s->chmap_spk[i] = i;
    }
    s->mic_pos_preset = 1;
    // Sets nchan_mic to 9 and renames the first nine positions.
    qly_mic_position_preset(s, 1);
    s->nchan_spk = 2;
    qly_set_name(s->names_spk[0], "FL");
    qly_set_name(s->names_spk[1], "FR");
    s->fc_spk = -1;
    s->sfreq_Hz = 48000.0f;
    s->sweep_len_s = 2.0f;
    s->sweep_pad_s = 1.0f;
    s->spl_calibrator = 94.0f;
    s->mic_each_position = 0;
    s->spk_each_position = 1;
    s->nrooms = 1;
    // low_bits(2) gives 3, so the one room holds loudspeakers 0 and 1.
    s->rooms[0] = low_bits(s->nchan_spk);
}

void qly_main_settings_defaults(qly_main_settings* s, int nspk, int nmic)
{
    std::memset(s, 0, sizeof *s);
    // With 2 loudspeakers and 9 microphones this gives 3 and 0x1FF.
    s->spk_include = low_bits(nspk);
    s->mic_include = low_bits(nmic);
    s->eq_select = -1;
    s->ir_len_max_ms = 600.0f;
    s->ir_start_ms = 0.0f;
    s->ir_stop_ms = 600.0f;
    s->f_min_Hz = 20.0f;
    s->f_max_Hz = 24000.0f;
    s->max_dB = 2.0f;
    s->range_dB = 30.0f;
    s->smoothing = 1;
    for (int i = 0; i < QLY_PROJECT_PRESETS; i++)
        numbered(s->spk_auto_link_name[i], "Link Channels %d", i + 1);

    // Group "All" holds every loudspeaker and microphone the record can hold,
    // so it stays whole when the set-up grows.
    for (int g = 0; g < QLY_PROJECT_GROUPS; g++) {
        numbered(s->spk_group_name[g], "Group %d", g + 1);
        // Mask 3 puts loudspeakers 0 and 1 in each group; microphone groups get microphones 0 and
        // 1.
        s->spk_group[g] = 3;
        numbered(s->mic_group_name[g], "Group %d", g + 1);
        s->mic_group[g] = 3;
    }
    s->spk_group_on[0] = s->spk_group_on[1] = 1;
    qly_set_name(s->spk_group_name[0], "FL, FR");
    qly_set_name(s->spk_group_name[1], "All");
    // low_bits(16) gives 0xFFFF, every loudspeaker slot.
    s->spk_group[1] = low_bits(QLY_PROJECT_SPKS);
    s->mic_group_on[0] = s->mic_group_on[1] = s->mic_group_on[2] = 1;
    qly_set_name(s->mic_group_name[0], "1");
    qly_set_name(s->mic_group_name[1], "3");
    qly_set_name(s->mic_group_name[2], "All");
    // Mask 1 is microphone 0, 7 is microphones 0 to 2, and the third group covers all 32 slots.
    s->mic_group[0] = 1;
    s->mic_group[1] = 7;
    s->mic_group[2] = low_bits(QLY_PROJECT_MICS);

    s->preset = -1;
    for (int i = 0; i < QLY_PROJECT_PRESETS; i++)
        numbered(s->preset_name[i], "Preset %d", i + 1);
    for (int i = 0; i < QLY_PROJECT_SELECTIONS; i++) {
        numbered(s->gui_preset_name[i], "Selection %d", i + 1);
        s->gui_preset_spk_groups[i] = 1;
        s->gui_preset_ref[i] = -1;
    }
}

void qly_noise_settings_defaults(qly_noise_settings* s, float ir_start_ms, float ir_stop_ms)
{
    std::memset(s, 0, sizeof *s);
    s->freq_Hz = 1000.0f;
    s->time_ms = 400.0f;
    s->bandwidth_oct = 1.0f;
    for (int i = 0; i < QLY_PROJECT_PRESETS; i++) {
        numbered(s->auralization_name[i], "Auralization %d", i + 1);
        s->tracking_range_deg[i] = 180.0f;
        s->tracking_tuning[i] = 1.0f;
    }
    s->auralization_on[0] = 1;
    s->auralization_ir_start_ms = ir_start_ms;
    s->auralization_ir_stop_ms = ir_stop_ms;
    s->hp_eq = 1;
    s->hp_eq_ls_Hz = 105.0f;
    s->hp_eq_ls_dB = -6.0f;
    s->hp_eq_hs_Hz = 2500.0f;
    s->hp_eq_hs_dB = 1.8f;
    s->binaural_sub_Hz = 50.0f;
    s->binaural_sub_Cratio = 3.0f;
    s->binaural_sub2_Hz = 50.0f;
    s->binaural_sub2_Cratio = 3.0f;
    s->tracker_com_port = 6;
    s->volume_dB = -20.0f;
}

// The result views start with the windows, ranges and legends a project file
// without their keys gives (the equaliser curves stay off until asked for);
// the Time Domain window is the analysis window and the Detail view shows the
// first included microphone position, as after a change of the channel counts.
static void qly_view_defaults(qly_project* p)
{
    p->overview.legend = 20;
    // x & (~x + 1) keeps only the lowest set bit: 0x1FF gives 1 and 0x1F8 gives 8. An empty
    // mic_include gives 0, so no position is plotted.
    p->detail.mic_plot = p->main.mic_include & (~p->main.mic_include + 1);
    p->detail.legend = 20;

    qly_view_distortion& x = p->distortion;
    x.ds_stop_ms = 6.0f;
    x.ds_y_range_dB = -6.0f;
    x.f_min_Hz = 20.0f;
    x.f_max_Hz = 24000.0f;
    x.max_dB = 2.0f;
    x.range_dB = 80.0f;
    x.n_harmonics = 2;
    x.legend = 20;

    qly_view_waterfall& f = p->waterfall;
    f.ds_stop_ms = 3.0f;
    f.max_dB = 2.0f;
    f.range_dB = 50.0f;
    f.legend = 20;

    qly_view_timedomain& t = p->timedomain;
    // Reads main's window, so main must already hold its defaults when this runs.
    t.ir_start_ms = p->main.ir_start_ms;
    t.ir_stop_ms = p->main.ir_stop_ms;
    t.ir_filter_Hz = 200.0f;
    t.ir_filter_oct = 1.0f;
    t.ir_lio_start_ms = -500.0f;
    t.ir_lio_stop_ms = 10.0f;
    t.legend = 20;

    qly_view_clarity& c = p->clarity;
    c.spk_include = 3;
    c.sort = 1;
    c.dB_lin = 1;
    c.ir_stop_ms = 600.0f;
    c.ir_y_range_dB = -40.0f;
    c.legend = 17;
}

void qly_project_defaults(qly_project* p, int model_class)
{
    // Clearing first leaves the sound-device lists, speaker set-up and tab fields at zero.
    std::memset(p, 0, sizeof *p);
    p->ir_earliest_ms = -20.0f;
    p->software_type = model_class;
    p->software_fileversion = 2;
    qly_measurement_defaults(&p->measurement);
    qly_mixer_defaults(&p->mixer);
    // Takes its counts from measurement, so measurement must be set first; noise in turn takes
    // main's impulse-response window.
    qly_main_settings_defaults(&p->main, p->measurement.nchan_spk, p->measurement.nchan_mic);
    qly_noise_settings_defaults(&p->noise, p->main.ir_start_ms, p->main.ir_stop_ms);
    // Runs after main, because the Detail view and Time Domain window read main's fields.
    qly_view_defaults(p);
    // Copies the finished default tuning, so this must come after qly_mixer_defaults.
    for (auto& preset : p->presets)
        preset = p->mixer;
}

}  // extern "C"
