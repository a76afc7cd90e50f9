/* Settings records: defaults per model and validation. */
#include "zor_settings.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

/* Float ranges: the bounds are single-precision constants and the record's
 * single-precision value is compared with them directly, so a value read back
 * from a file or the device at a bound (20.0f, -20.1f, 0.025f) is in range.
 * A value is changed only when it lies outside; NaN counts as too low. */

/* Clamps v into lo..hi. Returns true if v changed. */
bool clamp_f(float &v, float lo, float hi) {
  // NaN fails both `v >= lo` and `v > hi`, so the first test is written as `!(v >= lo)` to send
  // NaN to lo, which is what "NaN counts as too low" means.
  const float old = v;
  if (!(v >= lo))
    v = lo;
  else if (v > hi)
    v = hi;
  // Compares with the saved value, so a value already in range reports false. For example, 25 with
  // hi 20 becomes 20 and reports true, and NaN becomes lo and reports true.
  return !(v == old);
}

/* Below lo becomes off_value, above hi becomes hi (subsonic, low cut, LFE). */
bool clamp_or_off_f(float &v, float lo, float off_value, float hi) {
  // Example with subsonic 20..100 and off 0: 10 Hz becomes 0 (off), 150 becomes 100, and NaN
  // becomes 0.
  const float old = v;
  if (!(v >= lo))
    v = off_value;
  else if (v > hi)
    v = hi;
  // A value already at off_value below lo (0 Hz, or -96 dB for LFE) is rewritten to the same value
  // and reports false, so a switched-off setting is not counted as a change.
  return !(v == old);
}

/* Clamps v into lo..hi. */
bool clamp_i(int &v, int lo, int hi) {
  const int old = v;
  if (v < lo)
    v = lo;
  else if (v > hi)
    v = hi;
  return v != old;
}

/* Outside lo..hi (either side) becomes replacement. */
bool replace_i(int &v, int lo, int hi, int replacement) {
  // Any value outside the range, on either side, takes the replacement rather than the nearer
  // bound. For example, polarity -1 or 7 both become 0.
  if (v >= lo && v <= hi) return false;
  v = replacement;
  return true;
}

/* Cuts a name array to ZOR_NAME_MAX characters (terminating it if it was
 * not). Returns true when it was longer. */
bool cut_name(char *name, size_t size) {
  // strnlen never reads past size. An array with no terminator measures size, which is above
  // ZOR_NAME_MAX, so it gets cut as well. The caller's size must exceed ZOR_NAME_MAX.
  if (strnlen(name, size) <= ZOR_NAME_MAX) return false;
  // Zeroes every byte from index 14 to the end, which both cuts and terminates the name. That is
  // bytes 14..15 of a 16-byte name, or byte 14 of a 15-byte room name.
  std::memset(name + ZOR_NAME_MAX, 0, size - ZOR_NAME_MAX);
  return true;
}

bool in_name_alphabet(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  // strchr would match the terminator for '\0', so zero is excluded first. Lower-case letters are
  // outside the alphabet.
  return c != '\0' && std::strchr(" !&*+-./:?|", c) != nullptr;
}

// snprintf cuts text to size-1 characters and always terminates dst.
void copy_name(char *dst, size_t size, const char *text) { std::snprintf(dst, size, "%s", text); }

} // namespace

extern "C" {

/* ---- Defaults ----------------------------------------------------------- */

void zor_calibration_defaults(zor_calibration *cal, int model) {
  if (!cal) return;
  *cal = zor_calibration{};
  cal->num_channels = zor_model_channels(model);
  cal->num_eq = ZOR_NUM_EQ;
  cal->limiter = 2;
  cal->eq_on_gain_dB = 0.0f;
  // Every one of the ZOR_NUM_CHANNELS channels gets flat cells, not only the first num_channels.
  for (zor_channel &ch : cal->channels)
    for (zor_eq &eq : ch.eq) eq = zor_eq{ZOR_EQ_OFF, 150.0f, 0.0f, 1.0f};
  cal->xover[0] = zor_xover{1, 80.0f, 0, 0, 0, 0};
  cal->xover[1] = zor_xover{1, 100.0f, 0, 0, 0, 0};
  cal->subsonic_freq_Hz = 0.0f;
  cal->sub_overhead_dB = 0.0f;
  cal->lfe_gain_dB = 0.0f;
  cal->bass_trim_dB = 0.0f;
}

void zor_control_defaults(zor_control *control) {
  if (!control) return;
  *control = zor_control{8, -40.0f, 0};
}

void zor_inputs_defaults(zor_inputs *inputs, int model) {
  if (!inputs) return;
  *inputs = zor_inputs{};
  inputs->num_inputs = ZOR_NUM_INPUTS;
  inputs->phono_type = 1;
  // The buffer size of ZOR_NAME_MAX + 1 bounds the model name to 14 characters plus the
  // terminator.
  zor_model_name(inputs->dlna_name, ZOR_NAME_MAX + 1, model);
  // The device takes names only in its alphabet ("Zor Sound Unit" would be
  // refused); the factory network name is the model name in capitals.
  zor_sanitize_name(inputs->dlna_name);
  for (int i = 0; i < ZOR_NUM_INPUTS; ++i) {
    zor_input &in = inputs->input[i];
    if (i < ZOR_NUM_INPUT_CONNECTORS) {
      copy_name(in.name, sizeof in.name, zor_input_default_name(i));
      // Each connector input maps to connector i with second argument 0.
      in.physical = zor_join_physical_input(i, 0);
    } else {
      // Numbering uses the zero-based index, so input index 12 is named "INPUT 12".
      std::snprintf(in.name, sizeof in.name, "INPUT %u", (unsigned)i);
      in.hide = 1;
    }
  }
}

void zor_presets_defaults(zor_presets *presets) {
  if (!presets) return;
  struct Row {
    const char *name;
    int flags[6];  /* bmgt, eq, trim, immersive_audio, tone_control, hide */
    // A level is stored as row.levels[k] / 26. For example, 23 gives about 0.885, 13 gives 0.5 and
    // 26 gives 1.0.
    int levels[6]; /* 26ths: center, width, depth_3d, immersion_gain, clarity, dynamic_range */
    float lowcut_Hz, center_dB, gain_dB;
  };
  static const Row kStraight = {"STRAIGHT", {0, 0, 0, 0, 0, 0}, {23, 0, 13, 13, 10, 26}, 0, 0, 0};
  static const Row kClarity = {"CLARITY", {1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 10, 26}, 0, 0, 0};
  static const Row kImmersive = {"IMMERSIVE", {1, 1, 1, 1, 0, 0}, {23, 0, 13, 13, 10, 26}, 0, 0, 0};
  static const Row kNight = {"NIGHT", {1, 1, 1, 1, 0, 0}, {23, 0, 0, 0, 10, 13}, 100, 6, -6};
  static const Row kSpare = {"", {0, 0, 0, 0, 0, 1}, {23, 0, 13, 13, 10, 26}, 0, 0, 0};
  // Exactly ZOR_NUM_PRESETS pointers. Slots 5..10 share kSpare and are hidden with an empty name.
  static const Row *const kRows[ZOR_NUM_PRESETS] = {&kStraight, &kClarity, &kImmersive, &kNight,
                                                    &kSpare,    &kSpare,   &kSpare,     &kSpare,
                                                    &kSpare,    &kSpare};
  *presets = zor_presets{};
  presets->num_presets = ZOR_NUM_PRESETS;
  for (int i = 0; i < ZOR_NUM_PRESETS; ++i) {
    const Row &row = *kRows[i];
    zor_preset &p = presets->preset[i];
    // The pointer arrays list fields in the same order as the Row comments, so index k pairs
    // row.flags[k] and row.levels[k] with the matching member.
    int *const flags[6] = {&p.bmgt, &p.eq, &p.trim, &p.immersive_audio, &p.tone_control, &p.hide};
    float *const levels[6] = {&p.center, &p.width, &p.depth_3d, &p.immersion_gain, &p.clarity,
                              &p.dynamic_range};
    for (int k = 0; k < 6; ++k) {
      *flags[k] = row.flags[k];
      *levels[k] = (float)row.levels[k] / 26.0f;
    }
    p.lowcut_Hz = row.lowcut_Hz;
    p.center_dB = row.center_dB;
    p.broadcast = 0;
    p.gain_dB = row.gain_dB;
    p.bass_gain_dB = 0.0f;
    p.bass_freq_Hz = 100.0f;
    p.treble_gain_dB = 0.0f;
    p.treble_freq_Hz = 8000.0f;
    p.mode = 0;
    // An empty row name gets a one-based number, so the spare in slot index 4 becomes "PRESET 5".
    if (row.name[0])
      copy_name(p.name, sizeof p.name, row.name);
    else
      std::snprintf(p.name, sizeof p.name, "PRESET %d", i + 1);
  }
}

void zor_setup_defaults(zor_setup *setup, int model) {
  if (!setup) return;
  *setup = zor_setup{};
  setup->display_brightness = 1.0f;
  setup->standby_led = 0.5f;
  // Models A and B default to line level 0 ("NORMAL"), every other model to 1 ("HIGH").
  setup->line_level = (model == ZOR_MODEL_A || model == ZOR_MODEL_B) ? 0 : 1;
  // Validation runs on the zeroed record, so the speaker setup is normalised for the model here.
  // The clarity and room fields set after it do not pass through validation.
  zor_validate_setup(setup, setup, model);
  static const float kReverbGain[ZOR_NUM_ROOMS] = {-3.0f, -4.0f, -5.0f, -6.0f};
  static const float kRt60[ZOR_NUM_ROOMS] = {800.0f, 600.0f, 400.0f, 300.0f};
  setup->clarity_tuning = 0;
  for (int r = 0; r < ZOR_NUM_ROOMS; ++r) {
    setup->clarity_er_ms[r] = 20.0f;
    setup->clarity_r_gain_dB[r] = kReverbGain[r];
    setup->clarity_rt60_ms[r] = kRt60[r];
    std::snprintf(setup->room_name[r], sizeof setup->room_name[r], "ROOM %d", r + 1);
    setup->room_mute[r] = 0;
    setup->room_gain_dB[r] = 0.0f;
  }
}

void zor_info_defaults(zor_info *info) {
  if (!info) return;
  *info = zor_info{};
  info->edition = 2;
  info->model_code = ZOR_MODEL_B;
}

/* ---- Validation --------------------------------------------------------- */

int zor_validate_eq(zor_eq *dst, const zor_eq *src) {
  // A null pointer is reported as "unchanged" (0) and nothing is written.
  if (!dst || !src) return 0;
  // The work is done on a local copy written back at the end, so dst may equal src.
  zor_eq e = *src;
  // A type outside 0..32 becomes ZOR_EQ_OFF, for example 40 becomes 0.
  bool changed = replace_i(e.type, 0, ZOR_NUM_EQ_TYPES - 1, ZOR_EQ_OFF);
  changed |= clamp_f(e.frequency, 20.0f, 20000.0f);
  changed |= clamp_f(e.gain, -20.0f, 20.0f);
  changed |= clamp_f(e.Q, 0.2f, 20.0f);
  *dst = e;
  return changed;
}

int zor_validate_channel(zor_channel *dst, const zor_channel *src, int num_eq) {
  if (!dst || !src) return 0;
  zor_channel c = *src;
  // The lower bound is the off gain, so -30 dB becomes -20.1 dB, which switches the output off.
  bool changed = clamp_f(c.gain_dB, ZOR_OUTPUT_OFF_DB, 20.0f);
  changed |= clamp_f(c.delay_ms, -50.0f, 50.0f);
  changed |= replace_i(c.polarity, 0, 1, 0);
  changed |= replace_i(c.spk_size, 0, 2, 0);
  // The cell count is bounded to 0..ZOR_NUM_EQ, so num_eq -3 checks none and 12 checks ten. Cells
  // past the count are left as they are.
  const int cells = num_eq < 0 ? 0 : (num_eq > ZOR_NUM_EQ ? ZOR_NUM_EQ : num_eq);
  for (int k = 0; k < cells; ++k) changed |= zor_validate_eq(&c.eq[k], &c.eq[k]) != 0;
  *dst = c;
  return changed;
}

int zor_validate_xover(zor_xover *dst, const zor_xover *src) {
  if (!dst || !src) return 0;
  zor_xover x = *src;
  /* Files and transfers cannot carry "OFF" (0): it becomes "ORDER 2" too. */
  bool changed = replace_i(x.order, 1, 5, 1);
  changed |= clamp_f(x.cutoff, 20.0f, 1000.0f);
  changed |= clamp_i(x.lp_inv, 0, 1);
  changed |= clamp_i(x.f_overlap, 0, 1);
  changed |= clamp_i(x.lp_off, 0, 1);
  changed |= clamp_i(x.hp_off, 0, 1);
  *dst = x;
  return changed;
}

int zor_validate_calibration(zor_calibration *dst, const zor_calibration *src) {
  if (!dst || !src) return 0;
  zor_calibration c = *src;
  bool changed = clamp_i(c.num_channels, 2, ZOR_NUM_CHANNELS);
  changed |= clamp_i(c.num_eq, 1, ZOR_NUM_EQ);
  changed |= replace_i(c.limiter, 0, 2, 2);
  changed |= clamp_or_off_f(c.subsonic_freq_Hz, 20.0f, 0.0f, 100.0f);
  changed |= clamp_f(c.sub_overhead_dB, -20.0f, 20.0f);
  // An LFE gain below -10 dB means off. For example, -20 becomes -96, and -96 stays unchanged.
  changed |= clamp_or_off_f(c.lfe_gain_dB, -10.0f, ZOR_LFE_OFF_DB, 0.0f);
  changed |= clamp_f(c.bass_trim_dB, -10.0f, 10.0f);
  for (int i = 0; i < c.num_channels; ++i)
    changed |= zor_validate_channel(&c.channels[i], &c.channels[i], c.num_eq) != 0;
  for (zor_xover &x : c.xover) changed |= zor_validate_xover(&x, &x) != 0;
  // Channel 15 is forced only when all 16 channels are in use. Otherwise the same field is not
  // checked beyond its 0..2 range.
  if (c.num_channels == ZOR_NUM_CHANNELS && c.channels[15].spk_size != 0) {
    std::fprintf(stderr, "Warning:    SUB output must be set to LARGE, overwriting (%d).\n",
                 c.channels[15].spk_size);
    c.channels[15].spk_size = 0;
    changed = true;
  }
  *dst = c;
  return changed;
}

int zor_validate_control(zor_control *dst, const zor_control *src) {
  if (!dst || !src) return 0;
  zor_control c = *src;
  // An input outside 0..15 becomes 4, not the nearer bound.
  bool changed = replace_i(c.input, 0, 15, 4);
  changed |= clamp_f(c.volume_dB, -80.0f, 10.0f);
  changed |= clamp_i(c.mute, 0, 1);
  *dst = c;
  return changed;
}

int zor_validate_inputs(zor_inputs *dst, const zor_inputs *src, int num_presets) {
  if (!dst || !src) return 0;
  zor_inputs in = *src;
  bool changed = clamp_i(in.num_inputs, 1, ZOR_NUM_INPUTS);
  changed |= replace_i(in.phono_type, 0, 3, 1);
  changed |= replace_i(in.analog_filter, 0, 1, 0);
  changed |= replace_i(in.usb_audio_class, 0, 1, 0);
  changed |= cut_name(in.dlna_name, sizeof in.dlna_name);
  int last_preset = (num_presets < ZOR_NUM_PRESETS ? num_presets : ZOR_NUM_PRESETS) - 1;
  if (last_preset < 0) last_preset = 0;
  for (int i = 0; i < in.num_inputs; ++i) {
    zor_input &x = in.input[i];
    changed |= cut_name(x.name, sizeof x.name);
    // A physical input outside 0..ZOR_NUM_PHYSICAL_INPUTS-1 becomes 4.
    changed |= replace_i(x.physical, 0, ZOR_NUM_PHYSICAL_INPUTS - 1, 4);
    changed |= clamp_i(x.hide, 0, 1);
    // A preset index at or above the preset count falls back to preset 0.
    changed |= replace_i(x.preset, 0, last_preset, 0);
    changed |= clamp_f(x.delay_ms, 0.0f, 250.0f);
    changed |= clamp_f(x.gain_dB, -10.0f, 20.0f);
    changed |= replace_i(x.hdmi_show, 0, 4, 0);
  }
  *dst = in;
  return changed;
}

int zor_validate_presets(zor_presets *dst, const zor_presets *src) {
  if (!dst || !src) return 0;
  zor_presets ps = *src;
  bool changed = clamp_i(ps.num_presets, 1, ZOR_NUM_PRESETS);
  for (int i = 0; i < ps.num_presets; ++i) {
    zor_preset &p = ps.preset[i];
    // The pointers go into an initializer_list, so each member is clamped in place within the copy
    // ps.
    for (int *flag : {&p.bmgt, &p.eq, &p.trim, &p.immersive_audio, &p.tone_control, &p.hide})
      changed |= clamp_i(*flag, 0, 1);
    for (float *level :
         {&p.center, &p.width, &p.depth_3d, &p.immersion_gain, &p.clarity, &p.dynamic_range})
      changed |= clamp_f(*level, 0.0f, 1.0f);
    // A low cut below 20 Hz means off (0). Above 100 Hz it becomes 100.
    changed |= clamp_or_off_f(p.lowcut_Hz, 20.0f, 0.0f, 100.0f);
    changed |= clamp_f(p.center_dB, -10.0f, 10.0f);
    changed |= clamp_i(p.broadcast, 0, 1);
    changed |= clamp_f(p.gain_dB, -10.0f, 10.0f);
    changed |= clamp_f(p.bass_gain_dB, -12.0f, 12.0f);
    changed |= clamp_f(p.bass_freq_Hz, 40.0f, 1000.0f);
    changed |= clamp_f(p.treble_gain_dB, -12.0f, 12.0f);
    changed |= clamp_f(p.treble_freq_Hz, 1000.0f, 20000.0f);
    changed |= replace_i(p.mode, 0, 4, 0);
    changed |= cut_name(p.name, sizeof p.name);
  }
  *dst = ps;
  return changed;
}

int zor_validate_setup(zor_setup *dst, const zor_setup *src, int model) {
  if (!dst || !src) return 0;
  zor_setup s = *src;
  bool changed = clamp_f(s.display_brightness, 0.0f, 1.0f);
  changed |= clamp_i(s.display_sleep, 0, 1);
  changed |= clamp_i(s.display_osd, 0, 1);
  changed |= clamp_i(s.lock_settings, 0, 1);
  changed |= clamp_i(s.remote_pairing, 0, 1);
  changed |= clamp_f(s.standby_led, 0.025f, 1.0f);
  changed |= replace_i(s.measurement_mode, 0, 17, 0);
  changed |= replace_i(s.measurement_flag, 0, 1, 0);
  changed |= replace_i(s.line_level, 0, 1, 0);
  /* A settings file with an unknown token leaves -1 here; the device and the
   * file writer take the flag as an index. */
  changed |= clamp_i(s.clarity_tuning, 0, 1);
  // Nonzero from the normaliser counts as a change.
  changed |= zor_normalize_speaker_setup(&s.speaker_setup, &s.speaker_setup, model) != 0;
  // Room arrays are 15 bytes, so the cut size differs from the 16-byte input and preset names.
  // remote_id, output_digital, volume_off, save_off, the clarity times and gains, and the room
  // mutes and gains pass through as they are.
  for (char *name : s.room_name) changed |= cut_name(name, ZOR_ROOM_NAME_SIZE);
  *dst = s;
  return changed;
}

/* ---- Names -------------------------------------------------------------- */

int zor_check_name(const char *text) {
  // A null text fails with 4. An empty string passes with 0.
  if (!text) return 4;
  for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
    if (!in_name_alphabet(*p)) return 4;
  return 0;
}

void zor_sanitize_name(char *text) {
  if (!text) return;
  for (unsigned char *p = (unsigned char *)text; *p; ++p) {
    // For example, "Zor_Sound" becomes "ZOR SOUND". Each byte of a multi-byte character becomes
    // its own space.
    if (*p >= 'a' && *p <= 'z')
      *p = (unsigned char)(*p - 'a' + 'A');
    else if (!in_name_alphabet(*p))
      *p = ' ';
  }
}

} // extern "C"
