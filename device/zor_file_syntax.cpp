// The comment blocks that document each section's keys, ranges and tokens,
// written before the section itself.
#include "zor_file.h"

#include <initializer_list>
#include <string>

extern "C" {

// Writes the label, then the table's first count entries joined by " | ", then a newline; the
// switch table gives "OFF | ON". count must not exceed the table's length.
void zor_print_tokens(FILE* f, const char* label, const char* const* table, int count)
{
    fputs(label, f);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            fputs(" | ", f);
        fputs(table[i], f);
    }
    fputs("\n", f);
}

// Same layout for names produced by a function over [first, end). An empty range prints the label
// alone.
void zor_print_names(FILE* f, const char* label, const char* (*name)(int), int first, int end)
{
    fputs(label, f);
    for (int i = first; i < end; ++i) {
        if (i > first)
            fputs(" | ", f);
        fputs(name(i), f);
    }
    fputs("\n", f);
}

// Padded to the same width as the key labels, so wrapped lists line up under the first line's
// values.
static const char kContinuation[] = "#                              ";

// Each printer writes a heading, then one line per key with its range or its allowed tokens. A
// range is produced by its format, so "%+.1f" turns -80 and 10 into "-80.0 .. +10.0". The numbers
// only produce text and are checked nowhere here.
void zor_print_control_syntax(FILE* f)
{
    fputs("# control syntax:\n# ---------------\n", f);
    fprintf(f, "# input:                       1 .. %d\n", 16);
    fprintf(f, "# volume_dB:                   %+.1f .. %+.1f dB, 0.5 dB steps\n", -80.0, 10.0);
    zor_print_tokens(f, "# mute:                        ", zor_tokens_switch, 2);
}

void zor_print_setup_syntax(FILE* f)
{
    fputs("# setup syntax:\n# -------------\n", f);
    fputs("# display_brightness:          0.00 .. 1.00\n", f);
    // Six switch keys share one loop, and each line lists "OFF | ON".
    for (const char* label : { "# display_sleep:               ", "# display_osd:                 ",
                               "# lock_settings:               ", "# output_digtial:              ",
                               "# volume_off:                  ", "# save_off:                    " })
        zor_print_tokens(f, label, zor_tokens_switch, 2);
    fputs("# standby_led:                 0.025 .. 1.000\n", f);
    zor_print_tokens(f, "# remote_pairing:              ", zor_tokens_switch, 2);
    fputs("# remote_id:                   0 .. 255, remote identifier\n", f);
    // One line per base layout: the formats that share the name before " + ".
    static const int kLayoutStarts[] = { 0, 2, 4, 8, 11, 15, 18, 24, 30, 36, 42, 48, 54, 64, 70, 79, 84 };
    const int layouts = static_cast<int>(sizeof kLayoutStarts / sizeof kLayoutStarts[0]) - 1;
    for (int i = 0; i < layouts; ++i)
        zor_print_names(f, i == 0 ? "# speaker_fmt:                 " : kContinuation, zor_speaker_format_name,
                        kLayoutStarts[i], kLayoutStarts[i + 1]);
    zor_print_tokens(f, "# sub:                         ", zor_tokens_switch, 2);
    zor_print_tokens(f, "# multi_room:                  ", zor_tokens_switch, 2);
    // Each pair holds the key prefix and the output's display name: "fl" prints the fl_map line
    // describing the FL output.
    static const char* const kMaps[5][2] = { { "fl", "FL" }, { "fr", "FR" }, { "fc", "FC" }, { "rl", "RL" }, { "rr", "RR" } };
    for (const auto& map : kMaps)
        fprintf(f, "# %s_map:                      bit-field of connectors used for %s output.\n", map[0], map[1]);
    fputs("# sub_map:                     bit-field of connectors used for SUB output.\n", f);
    zor_print_tokens(f, "# line_level:                  ", zor_tokens_line_level, 2);
    zor_print_tokens(f, "# clarity_tuning:              ", zor_tokens_switch, 2);
    fprintf(f, "# clarity_er_ms:               Mx: %.0f .. %.0f ms, 5 ms steps\n", 10.0, 100.0);
    fprintf(f, "# clarity_r_gain_dB:           Mx: %.1f .. %.1f dB, 0.1 dB steps\n", -20.0, 0.0);
    fprintf(f, "# clarity_rt60_ms:             Mx: %.0f .. %.0f ms, 50 ms steps\n", 100.0, 2000.0);
    zor_print_tokens(f, "# room_mute:                   ", zor_tokens_switch, 2);
    fprintf(f, "# room_gain_dB:                Mx: %.0f .. %.0f dB, 0.5 dB steps\n", -40.0, 0.0);
    fputs("# room_X_name:                 string, max 14 char\n", f);
}

void zor_print_inputs_syntax(FILE* f)
{
    fputs("# inputs syntax:\n# --------------\n", f);
    fputs("# num_inputs                   number of inputs (N)\n", f);
    zor_print_tokens(f, "# phono_type:                  ", zor_tokens_phono_type, 4);
    zor_print_tokens(f, "# analog_filter:               ", zor_tokens_analog_filter, 2);
    zor_print_tokens(f, "# usb_audio_class:             ", zor_tokens_usb_audio_class, 2);
    fputs("# dlna_name:                   string, max 14 char\n", f);
    fputs("# N inputs, X = 1..N\n", f);
    fputs("# input_X_name:                string, max 14 char\n", f);
    // Seven boundaries make six lines of physical input names: 0..3, 4..7, 8..10, 11..13, 14..16
    // and 17..19. The loop count of 6 must match the array.
    static const int kGroups[] = { 0, 4, 8, 11, 14, 17, 20 };
    for (int i = 0; i < 6; ++i)
        zor_print_names(f, i == 0 ? "# input_X_physical:            " : kContinuation, zor_physical_input_name,
                        kGroups[i], kGroups[i + 1]);
    zor_print_tokens(f, "# input_X_hide:                ", zor_tokens_switch, 2);
    // All ten preset tokens are printed on a single line.
    zor_print_tokens(f, "# input_X_preset:              ", zor_tokens_preset, 10);
    fprintf(f, "# input_X_gain_dB:             %+.1f .. %+.1f dB, 0.5 dB steps\n", -10.0, 20.0);
    fprintf(f, "# input_X_delay_ms:            %.0f .. %.0f ms, 1 ms steps\n", 0.0, 250.0);
    zor_print_tokens(f, "# input_X_hdmi_show:           ", zor_tokens_hdmi_show, 5);
}

void zor_print_presets_syntax(FILE* f)
{
    fputs("# presets syntax:\n# ---------------\n", f);
    fputs("# num_presets:                 number of presets\n", f);
    fputs("# preset_X_name:               string, max 12 char\n", f);
    for (const char* label : { "# preset_X_hide:               ", "# preset_X_bmgt:               ",
                               "# preset_X_eq:                 ", "# preset_X_trim:               ",
                               "# preset_X_immersive_audio:    ", "# preset_X_tone_control:       " })
        zor_print_tokens(f, label, zor_tokens_switch, 2);
    // "%-20s" pads the name and colon to 20 characters. After the 11 characters of "# preset_X_",
    // the range starts at column 31, like the fixed labels: "center:" is followed by 13 spaces.
    for (const char* amount : { "center", "width", "depth_3d", "immersion_gain", "clarity", "dynamic_range" })
        fprintf(f, "# preset_X_%-20s0.00 .. 1.00\n", (std::string(amount) + ":").c_str());
    // 0 is printed as a separate choice meaning OFF, ahead of the 20 .. 100 Hz range.
    fprintf(f, "# preset_X_lowcut_Hz:          0 (OFF) | %.0f .. %.0f Hz\n", 20.0, 100.0);
    fprintf(f, "# preset_X_center_dB:          %+.1f .. %+.1f dB, 0.1 dB steps\n", -10.0, 10.0);
    zor_print_tokens(f, "# preset_X_broadcast:          ", zor_tokens_switch, 2);
    fprintf(f, "# preset_X_gain_dB:            %+.1f .. %+.1f dB, 0.1 dB steps\n", -10.0, 10.0);
    fprintf(f, "# preset_X_bass_gain_dB:       %+.1f .. %+.1f dB, 0.1 dB steps\n", -12.0, 12.0);
    fprintf(f, "# preset_X_bass_freq_Hz:       %.0f .. %.0f Hz, 1 Hz steps\n", 40.0, 1000.0);
    fprintf(f, "# preset_X_treble_gain_dB:     %+.1f .. %+.1f dB, 0.1 dB steps\n", -12.0, 12.0);
    fprintf(f, "# preset_X_treble_freq_Hz:     %.0f .. %.0f Hz, 50 Hz steps\n", 1000.0, 20000.0);
    fputs("# preset_X_mode:               0 .. 4\n", f);
}

void zor_print_calibration_syntax(FILE* f)
{
    fputs("# calibration syntax:\n# -------------------\n", f);
    fputs("# num_channels:                number of channels\n", f);
    fputs("# num_eq:                      number of EQs per channel\n", f);
    // The three limiter tokens are listed in table order.
    zor_print_tokens(f, "# limiter:                     ", zor_tokens_limiter, 3);
    fprintf(f, "# eq_ongain_dB:                Mx: %+.2f .. %+.2f dB, 0.1 dB steps\n", -6.0, 6.0);
    fprintf(f, "# gain_dB:                     Mx: %+.2f .. %+.2f dB, 0.1 dB steps\n", -20.1, 20.0);
    fprintf(f, "# delay_ms:                    Mx: %+.1f .. %+.1f ms, 0.01 ms steps\n", -50.0, 50.0);
    // "Mx: " is part of the label, marking a key with one value per channel, M being the channel
    // count explained by the note lines below.
    zor_print_tokens(f, "# polarity:                    Mx: ", zor_tokens_polarity, 2);
    zor_print_tokens(f, "# spk_size:                    Mx: ", zor_tokens_speaker_size, 3);
    fputs("#                              Note: SUB channel(s) must be LARGE.\n", f);
    fputs("#                                    M: number of channels\n", f);
    zor_print_tokens(f, "# xover_X_order:               ", zor_tokens_xover_order, 6);
    fputs("#                              Note: OFF applies only to xover_bass_order.\n", f);
    fprintf(f, "# xover_X_cutoff:              %.0f .. %.0f Hz, 1 Hz steps\n", 20.0, 1000.0);
    for (const char* label : { "# preset_X_lp_inv:             ", "# preset_X_f_overlap:          ",
                               "# preset_X_lp_off:             ", "# preset_X_hp_off:             " })
        zor_print_tokens(f, label, zor_tokens_switch, 2);
    fprintf(f, "# subsonic_freq_Hz:            0 (OFF) | %.0f .. %.0f Hz\n", 20.0, 100.0);
    fprintf(f, "# sub_overhead_dB:             %.1f .. %.1f dB, 0.5 dB steps\n", -20.0, 20.0);
    // -96.0 is printed as the OFF value, ahead of the -10 .. 0 dB range.
    fprintf(f, "# lfe_gain_dB:                 -96.0 (OFF) | %+.1f .. %+.1f dB, 0.5 dB steps\n", -10.0, 0.0);
    fprintf(f, "# bass_trim_dB:                %+.1f .. %+.1f dB, 0.1 dB steps\n", -10.0, 10.0);
    // All 33 equaliser types are printed on a single line.
    zor_print_tokens(f, "# eq_X_type:                   Nx: ", zor_tokens_eq_type, 33);
    fprintf(f, "# eq_X_freq_Hz:                Nx: %.0f .. %.0f Hz, 1 Hz steps\n", 20.0, 20000.0);
    fprintf(f, "# eq_X_Q:                      Nx: %.1f .. %.1f, 0.1 steps\n", 0.2, 20.0);
    fprintf(f, "# eq_X_gain_dB:                Nx: %+.0f .. %+.0f dB, 0.1 dB steps\n", -20.0, 20.0);
    // These notes explain the X and N used in the equaliser lines above.
    fputs("#                              Note: X: channel index\n", f);
    fputs("#                                    N: number of EQs per channel\n", f);
}

} // extern "C"
