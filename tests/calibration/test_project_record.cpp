// The calibration project record: its layout, start-up defaults and the
// microphone position presets.
#include "calibration/engine/qly_project.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

// Trivial copyability is what lets the tests below compare whole records and mixers with memcmp
// and copy a mixer into a preset by plain assignment.
static_assert(std::is_trivially_copyable_v<qly_project>, "the project is copied as one block");
static_assert(std::is_trivially_copyable_v<qly_mixer>);
// qly_set_name and the truncation test at the end rely on this fixed size of 25 bytes.
static_assert(sizeof(qly_name) == 25, "a name is 24 characters and its terminator");
static_assert(sizeof(qly_main_settings::spk_include) == 8 && sizeof(qly_measurement_settings::subs) == 8,
              "masks are 64 bits");
// The mixer's EQ table is 16 rows of 22 cells; the copy test writes eq[15][21], the last cell of
// that table.
static_assert(sizeof(qly_mixer::eq) == 16 * 22 * sizeof(qly_eq_cell));

// Each call refills a single static-storage record with the start-up defaults for software type
// 4000 and returns a copy, so changes a test makes to its copy never reach the next call.
qly_project defaults()
{
    static qly_project p;
    qly_project_defaults(&p, 4000);
    return p;
}

// Each listed block must start strictly after the one before it, which fixes their order but not
// their sizes or any gaps between them.
TEST(ProjectRecord, BlocksLieInTheirSpecifiedOrder)
{
    const size_t offsets[] = {
        offsetof(qly_project, num_sound_inputs), offsetof(qly_project, sound_input_names),
        offsetof(qly_project, num_sound_outputs), offsetof(qly_project, sound_output_names),
        offsetof(qly_project, ir_earliest_ms), offsetof(qly_project, speaker_setup),
        offsetof(qly_project, software_type), offsetof(qly_project, eq_pane_minimized),
        offsetof(qly_project, measurement), offsetof(qly_project, mixer), offsetof(qly_project, main),
        offsetof(qly_project, overview), offsetof(qly_project, detail), offsetof(qly_project, distortion),
        offsetof(qly_project, waterfall), offsetof(qly_project, timedomain), offsetof(qly_project, clarity),
        offsetof(qly_project, noise), offsetof(qly_project, presets),
    };
    for (size_t i = 1; i < std::size(offsets); ++i)
        EXPECT_LT(offsets[i - 1], offsets[i]) << "block " << i;
    // These spot checks cover the order of a few fields inside the mixer, main and noise blocks.
    EXPECT_LT(offsetof(qly_mixer, neq), offsetof(qly_mixer, clarity_td));
    EXPECT_LT(offsetof(qly_mixer, r_rt60_ms), offsetof(qly_mixer, gain_dB));
    EXPECT_LT(offsetof(qly_main_settings, preset), offsetof(qly_main_settings, gui_preset_ref));
    EXPECT_LT(offsetof(qly_noise_settings, tracker_com_port), offsetof(qly_noise_settings, volume_dB));
}

TEST(ProjectRecord, StartUpDefaults)
{
    const qly_project p = defaults();
    EXPECT_EQ(p.software_type, 4000);
    EXPECT_EQ(p.software_fileversion, 2);
    EXPECT_EQ(p.ir_earliest_ms, -20.0f);

    const qly_measurement_settings& m = p.measurement;
    // With two loudspeakers, indexes 0 and 1 get "FL" and "FR"; later slots follow the pattern "S"
    // plus index+1, and microphone slots "M" plus index+1, so index 9 is "M10".
    EXPECT_EQ(m.nchan_mic, 9);
    EXPECT_EQ(m.nchan_spk, 2);
    EXPECT_STREQ(m.names_spk[0], "FL");
    EXPECT_STREQ(m.names_spk[1], "FR");
    EXPECT_STREQ(m.names_spk[2], "S3");
    EXPECT_STREQ(m.names_mic[9], "M10");
    // The default loudspeaker channel map is the identity, so slot 7 maps to 7.
    EXPECT_EQ(m.chmap_spk[7], 7);
    EXPECT_EQ(m.fc_spk, -1);
    EXPECT_EQ(m.nrooms, 1);
    // 0x3 sets bits 0 and 1.
    EXPECT_EQ(m.rooms[0], 0x3u);
    EXPECT_EQ(m.sfreq_Hz, 48000.0f);
    EXPECT_EQ(m.sweep_len_s, 2.0f);
    EXPECT_EQ(m.sweep_pad_s, 1.0f);
    EXPECT_EQ(m.spl_calibrator, 94.0f);
    EXPECT_EQ(m.mic_calibrator[31], -120.0f);
    EXPECT_EQ(m.mic_each_position, 0);
    EXPECT_EQ(m.spk_each_position, 1);

    const qly_main_settings& s = p.main;
    // 0x1FF sets the low nine bits, as many as nchan_mic; 0x3 sets two, as many as nchan_spk.
    EXPECT_EQ(s.mic_include, 0x1FFu);
    EXPECT_EQ(s.spk_include, 0x3u);
    EXPECT_EQ(s.eq_select, -1);
    EXPECT_EQ(s.preset, -1);
    EXPECT_EQ(s.ir_len_max_ms, 600.0f);
    EXPECT_EQ(s.ir_stop_ms, 600.0f);
    EXPECT_EQ(s.f_max_Hz, 24000.0f);
    EXPECT_EQ(s.range_dB, 30.0f);
    EXPECT_EQ(s.smoothing, 1);
    // Numbered default names use index+1: slot 9 of the link names is "Link Channels 10" and slot
    // 13 of the selections is "Selection 14".
    EXPECT_STREQ(s.spk_auto_link_name[9], "Link Channels 10");
    EXPECT_STREQ(s.preset_name[0], "Preset 1");
    EXPECT_STREQ(s.gui_preset_name[13], "Selection 14");
    EXPECT_EQ(s.gui_preset_spk_groups[3], 1u);
    EXPECT_EQ(s.gui_preset_ref[3], -1);
    EXPECT_EQ(s.gui_preset_on[0], 0);

    // Groups: "FL, FR" and "All" on, then "Group %d" holding loudspeakers 0 and 1.
    EXPECT_STREQ(s.spk_group_name[0], "FL, FR");
    EXPECT_STREQ(s.spk_group_name[1], "All");
    EXPECT_STREQ(s.spk_group_name[2], "Group 3");
    // Group 0 holds bits 0 and 1 (value 3), "All" sets sixteen bits, and the numbered groups,
    // checked here at index 27, repeat 3.
    EXPECT_EQ(s.spk_group[0], 3u);
    EXPECT_EQ(s.spk_group[1], 0xFFFFu);
    EXPECT_EQ(s.spk_group[27], 3u);
    EXPECT_EQ(s.spk_group_on[1], 1);
    EXPECT_EQ(s.spk_group_on[2], 0);
    EXPECT_STREQ(s.mic_group_name[0], "1");
    EXPECT_STREQ(s.mic_group_name[1], "3");
    EXPECT_STREQ(s.mic_group_name[2], "All");
    EXPECT_STREQ(s.mic_group_name[3], "Group 4");
    // The microphone groups hold 1 (bit 0), then 7 (bits 0 to 2), then "All" with all 32 bits set.
    EXPECT_EQ(s.mic_group[0], 1u);
    EXPECT_EQ(s.mic_group[1], 7u);
    EXPECT_EQ(s.mic_group[2], 0xFFFFFFFFu);
    EXPECT_EQ(s.mic_group_on[2], 1);
    EXPECT_EQ(s.mic_group_on[3], 0);

    const qly_noise_settings& n = p.noise;
    EXPECT_STREQ(n.auralization_name[0], "Auralization 1");
    EXPECT_STREQ(n.auralization_name[9], "Auralization 10");
    EXPECT_EQ(n.auralization_on[0], 1);
    EXPECT_EQ(n.auralization_on[1], 0);
    EXPECT_EQ(n.auralization_ir_stop_ms, 600.0f);
    EXPECT_EQ(n.hp_eq, 1);
    EXPECT_EQ(n.hp_eq_ls_dB, -6.0f);
    EXPECT_EQ(n.hp_eq_hs_dB, 1.8f);
    EXPECT_EQ(n.binaural_sub2_Hz, 50.0f);
    EXPECT_EQ(n.binaural_sub_Cratio, 3.0f);
    EXPECT_EQ(n.tracking_range_deg[9], 180.0f);
    EXPECT_EQ(n.tracker_com_port, 6);
    EXPECT_EQ(n.volume_dB, -20.0f);
}

TEST(ProjectRecord, DefaultTuningAndPresets)
{
    const qly_project p = defaults();
    const qly_mixer& m = p.mixer;
    EXPECT_EQ(m.neq, 10);
    EXPECT_EQ(m.cross_over_1_order, 1);
    EXPECT_EQ(m.cross_over_1_f_Hz, 80.0f);
    EXPECT_EQ(m.cross_over_2_f_Hz, 100.0f);
    EXPECT_EQ(m.treble_freq, 6000.0f);
    EXPECT_EQ(m.center, 1.0f);
    // Exact float equality holds because the same expression, 4.0f / 13.0f, gives the same float.
    EXPECT_EQ(m.clarity, 4.0f / 13.0f);
    EXPECT_EQ(m.trm_on, 1);
    EXPECT_EQ(m.center_in_dmx, 1);
    EXPECT_EQ(m.center_xo_Hz, 105.0f);
    EXPECT_EQ(m.r_gain_dB[3], -6.0f);
    EXPECT_EQ(m.r_rt60_ms[1], 600.0f);
    EXPECT_EQ(m.er_ms[2], 40.0f);
    EXPECT_EQ(m.spk_L, 1u);
    EXPECT_EQ(m.spk_R, 2u);

    // Ten presets, none active, every cell of every one off at 2000 Hz, Q 1.0.
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k) {
        EXPECT_EQ(p.main.preset_on[k], 0);
        // Every preset must equal the default mixer byte for byte, padding included.
        EXPECT_EQ(std::memcmp(&p.presets[k], &m, sizeof m), 0) << "preset " << k;
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            for (int j = 0; j < QLY_PROJECT_EQS; ++j) {
                const qly_eq_cell& c = p.presets[k].eq[i][j];
                // ASSERT stops at the first bad cell, which avoids a failure line for each of the
                // thousands of cells checked.
                ASSERT_TRUE(c.type == 0 && c.freq == 2000.0f && c.gain == 0.0f && c.qfct == 1.0f)
                    << k << "/" << i << "/" << j;
            }
    }
}

TEST(ProjectRecord, MixerCopiedIntoAPresetAndBackIsUnchanged)
{
    qly_project p = defaults();
    p.mixer.gain_dB = -3.5f;
    p.mixer.spk_L = 0x5;
    p.mixer.spk_gain[15] = 2.25f;
    p.mixer.hp_immersive_on_gain = 1.5f;
    p.mixer.er_ms[3] = 12.0f;
    p.mixer.clarity_tuning = 1;
    // The cell fields are given in the order type, freq, gain, qfct.
    p.mixer.eq[15][21] = qly_eq_cell {5, 123.0f, -4.0f, 7.5f};
    const qly_mixer before = p.mixer;
    p.presets[4] = p.mixer;
    // Zeroing the mixer between the two copies makes sure the final comparison can only pass
    // through the preset.
    p.mixer = qly_mixer {};
    p.mixer = p.presets[4];
    EXPECT_EQ(std::memcmp(&p.mixer, &before, sizeof before), 0);
}

TEST(ProjectRecord, NamesKeepAtMost24CharactersAndTheirTerminator)
{
    qly_name n;
    // Filling with 'x' leaves no stray terminator, so the checks below see only what qly_set_name
    // wrote.
    std::memset(n, 'x', sizeof n);
    qly_set_name(n, "abcdefghijklmnopqrstuvwx");  // 24
    EXPECT_STREQ(n, "abcdefghijklmnopqrstuvwx");
    // A 30-character source is cut to its first 24 characters, with the terminator at index 24.
    qly_set_name(n, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(std::string(n), "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(n[24], '\0');
}

struct MicPresetCase {
    int preset;
    int count;
    // Eleven slots fit the largest preset count in the table below.
    const char* names[11];
};

TEST(ProjectRecord, MicrophonePositionPresets)
{
    const MicPresetCase cases[] = {
        {1, 9, {"S", "SL", "SR", "L", "R", "FL", "FR", "RL", "RR"}},
        {2, 9, {"S", "SL", "SR", "L", "R", "FL", "FR", "FL 2", "FR 2"}},
        {3, 11, {"S", "SL", "SR", "L", "R", "FL", "FR", "RL", "RR", "O1", "O2"}},
        {4, 11, {"S", "SL", "SR", "L", "R", "FL", "FR", "RL", "RR", "O1", "O2"}},
        {5, 11, {"S", "SL", "SR", "L", "R", "FL", "FR", "FL 2", "FR 2", "O1", "O2"}},
        {6, 11, {"S", "SL", "SR", "L", "R", "FL", "FR", "FL 2", "FR 2", "O1", "O2"}},
    };
    for (const auto& c : cases) {
        qly_measurement_settings m;
        qly_measurement_defaults(&m);
        // Setting an unrelated count first shows that the preset sets nchan_mic itself.
        m.nchan_mic = 3;
        ASSERT_EQ(qly_mic_position_preset(&m, c.preset), 0);
        EXPECT_EQ(m.nchan_mic, c.count) << "preset " << c.preset;
        for (int i = 0; i < c.count; ++i)
            EXPECT_STREQ(m.names_mic[i], c.names[i]) << "preset " << c.preset << " mic " << i;
        // The slot just past the preset keeps its default name, for example names_mic[9] is "M10"
        // after the nine-microphone presets.
        EXPECT_STREQ(m.names_mic[c.count], ("M" + std::to_string(c.count + 1)).c_str());
    }

    // Preset numbers outside 1 to 6 return -1 and must leave the record byte-identical.
    for (int preset : {0, 7, -1}) {
        qly_measurement_settings m;
        qly_measurement_defaults(&m);
        const qly_measurement_settings before = m;
        EXPECT_EQ(qly_mic_position_preset(&m, preset), -1);
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << "preset " << preset;
    }
}

}  // namespace
