// Parameters of the depth-immersion engine: the device word encoding, the
// device's decoding into settings, and the set-up that derives the processing
// plan from the settings. Message thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "m2n_internal.h"

// Either pointer may be null and is then skipped. Each struct is first value-initialised, so any
// field not set below keeps its zero. On the device side, output_layout 9 is the layout that
// enables all five auxiliary pairs in m2n_process.
void m2n_get_defaults(m2n_config* config, m2n_params* p) {
    if (config) {
        *config = m2n_config{};
        config->input_format = 0;
        config->output_layout = 9;
        config->min_outputs = 0;
        config->sample_rate = 48000.0f;
    }
    if (!p) return;
    *p = m2n_params{};
    p->on = 1;
    p->width = 1.0f;
    p->immersion_gain = 0.5f;
    p->depth_3d = 0.5f;
    p->immersion_high = 0.5f;
    p->immersion_size = 0.5f;
    p->clarity = 0.3f;
    p->centre_mix_low = 1;
    p->centre_mix_off = 0;
    p->clarity_tuning = 1;
    // These per-band tables hold the same values that m2n_decode falls back to when tuning is off.
    // Band 0 gets 40 ms, -3 dB and 800 ms; band 3 gets 40 ms, -6 dB and 300 ms.
    static const float rgain[4] = {-3, -4, -5, -6}, rt60[4] = {800, 600, 400, 300};
    for (int k = 0; k < 4; ++k) {
        p->clarity_er_ms[k] = 40;
        p->clarity_r_gain_db[k] = rgain[k];
        p->clarity_rt60_ms[k] = rt60[k];
        p->clarity_exp_a[k] = 1.5f;
        p->clarity_exp_b[k] = 1.5f;
        p->clarity_floor_db[k] = -12;
        p->clarity_mix_db[k] = 0;
    }
    p->front_gain_db = -2;
    p->upper_gain_db = 1;
    p->lr_bands = 1;
    p->bass_xover_type = 2;
    p->bass_xover_hz = 105;
    p->depth_switch = 1;
}

// --- device words ---------------------------------------------------------------

// A level 0..1 as a byte, truncated; out-of-range and non-finite values are
// clamped first.
static uint32_t level_word(float v) {
    // The negated test also catches NaN, because NaN >= 0 is false. The result truncates rather
    // than rounds: 0.5 gives 127.5 and becomes 127, and 1.0 gives 255.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    return static_cast<uint32_t>(v * 255.0f);
}

// A rounded byte, clamped to 0..255.
static uint32_t byte_word(double v) {
    // NaN and negative values give 0. std::lround rounds halves away from zero, so 127.5 becomes
    // 128.
    if (!(v >= 0.0)) return 0;
    if (v > 255.0) return 255;
    return static_cast<uint32_t>(std::lround(v));
}

// Fills the device words from the parameters. Word 3 holds bit flags: bit 0 is set when the engine
// is off, which inverts p->on. Words 11, 13 and 14 are fixed at 128, which m2n_decode reads as
// zero balance and 0 dB gains. Word 12 is fixed at 255, a clarity level of 1.0. Word 5 is never
// written.
void m2n_encode(m2n_device_params* dev, const m2n_params* p) {
    uint32_t* w = dev->word;
    // Word 3 is rebuilt from zero so that flags from an earlier call do not persist.
    w[3] = 0;
    if (!p->on) w[3] |= 0x1u;
    if (p->centre_mix_low) w[3] |= 0x40u;
    if (p->centre_mix_off) w[3] |= 0x400u;
    w[4] = level_word(p->width);
    w[6] = level_word(p->immersion_gain);
    w[7] = level_word(p->depth_3d);
    w[8] = level_word(p->immersion_high);
    w[9] = level_word(p->immersion_size);
    w[10] = level_word(p->clarity);
    w[11] = 128;
    w[12] = 255;
    w[13] = 128;
    w[14] = 128;
    w[15] = p->clarity_tuning ? 1u : 0u;
    // Words 16..27 are written only when tuning is on. Otherwise they keep stale values, which
    // m2n_decode ignores because word 15 is 0. Steps are 5 ms, -0.1 dB and 50 ms: 40 ms becomes 8,
    // -3 dB becomes 30, 800 ms becomes 16. The caps are 1275 ms, -25.5 dB and 12750 ms, and a
    // positive gain clamps to 0.
    if (p->clarity_tuning) {
        for (int k = 0; k < 4; ++k) {
            w[16 + k] = byte_word(p->clarity_er_ms[k] * 0.2);
            w[20 + k] = byte_word(p->clarity_r_gain_db[k] * -10.0);
            w[24 + k] = byte_word(p->clarity_rt60_ms[k] * 0.02);
        }
    }
}

// -29 dB at 0, the base at 0.5, base + 6 dB at 1.
static float level_curve(float x, float base) {
    // Below 0.5 the slope is 20 dB per half-range; above it, 12 dB. With base -19, byte 127
    // (x≈0.498) gives about -19.04 dB, and byte 255 gives -13 dB.
    return (x >= 0.5f ? (x - 0.5f) * 12.0f : (0.5f - x) * -20.0f) + base;
}

// Reverses m2n_encode into the settings, writing only the fields below. Every other field keeps
// its earlier value, including the detector shape that m2n_set_params sets first. Settings flag
// bit 0 is set when the engine is on, the opposite of word 3 bit 0.
void m2n_decode(m2n_settings* s, const m2n_device_params* dev) {
    const uint32_t* w = dev->word;
    auto x = [&](int i) { return static_cast<float>(w[i]) / 255.0f; };
    if (w[3] & 0x1u)
        s->flags &= ~0x1u;
    else
        s->flags |= 0x1u;
    // Full width (255) gives an upmix amount of 0, and zero width gives 1.
    s->upmix.amount = 1.0f - x(4);
    s->output_level_db = 0.0f;
    // A zero byte maps to -120 dB rather than the curve's minimum of -29 dB. Both immersion levels
    // share the value here, but only the first one later receives the offset.
    if (w[6] != 0) {
        s->immersion_level_db = s->immersion_level2_db = level_curve(x(6), -19.0f);
    } else {
        s->immersion_level_db = s->immersion_level2_db = -120.0f;
    }
    // With base 3 dB, byte 255 gives 9 dB, byte 128 about 3 dB, and byte 1 about -7 dB.
    s->depth_level_db = w[7] != 0 ? level_curve(x(7), 3.0f) : -120.0f;
    s->tilt_low_hz = 2000;
    s->tilt_high_hz = 10000;
    // The tilt is centred on 0.5. Byte 255 (f=0.5) gives +4 dB above 10 kHz and -2 dB below 2 kHz;
    // byte 0 gives the reverse, -4 dB and +2 dB.
    const float f = x(8) - 0.5f;
    s->tilt_high_db = 8.0f * f;
    s->tilt_low_db = -4.0f * f;
    const float xs = x(9);
    // Size spans 0.5 at byte 0, 1.0 at the centre and 2.0 at 255. Scale a therefore ranges over
    // 0.235..0.94, and scale b over 0.47..1.88.
    const float size = xs >= 0.5f ? (xs - 0.5f) * 2.0f + 1.0f : xs + 0.5f;
    s->room_scale_a = 0.47f * size;
    s->room_scale_b = 0.94f * size;
    // Bit 0x20 is always set and bit 0x8 always cleared. The level comes from word 12, which
    // m2n_encode always sets to 255.
    s->clarity.flags |= 0x20u;
    s->clarity.level = x(12);
    s->clarity.flags &= ~0x8u;
    // A zero clarity byte only clears bit 0x40. The detector records then keep their previous er,
    // gain and rt60 values.
    if (w[10] != 0) {
        s->clarity.flags |= 0x40u;
        s->clarity.amount = x(10);
        static const float er[4] = {40, 40, 40, 40}, rg[4] = {-3, -4, -5, -6}, rt[4] = {800, 600, 400, 300};
        for (int k = 0; k < 4; ++k) {
            m2n_detector_record& r = s->clarity.detector[k];
            if (w[15] & 0x1u) {
                r.er_ms = w[16 + k] * 5.0f;
                r.rgain_db = w[20 + k] * -0.1f;
                r.rt60_ms = w[24 + k] * 50.0f;
            } else {
                r.er_ms = er[k];
                r.rgain_db = rg[k];
                r.rt60_ms = rt[k];
            }
        }
    } else {
        s->clarity.flags &= ~0x40u;
    }
    // The default core level is overridden to -20 dB only when both centre bits are set.
    s->core_level_db = -10.0f;
    // Bit 0x400 changes the centre levels only together with bit 0x40. On its own it still selects
    // the +9.8 dB ambience split below.
    if (w[3] & 0x40u) {
        s->dynamics.v[4] = -3.0f;
        s->depth.compressor.v[4] = -10.0f;
        s->centre_depth_db = -20.0f;
        s->centre_lr_db = -12.0f;
        if (w[3] & 0x400u) {
            s->centre_depth_db = s->centre_lr_db = -60.0f;
            s->core_level_db = -20.0f;
        }
    } else {
        s->dynamics.v[4] = 0.0f;
        s->depth.compressor.v[4] = 0.0f;
        s->centre_depth_db = -10.0f;
        s->centre_lr_db = -6.0f;
    }
    s->ambience_split_db = (w[3] & 0x400u) ? 9.8f : -9.8f;
    // Each of these three words is an offset around 128. Balance is in 1-degree steps (-128..127),
    // input gain in 0.5 dB steps, and centre gain in 0.1 dB steps, so 128 means zero in each case.
    s->balance_deg = static_cast<float>(static_cast<int>(w[11]) - 128);
    s->input_gain_db = (static_cast<int>(w[13]) - 128) * 0.5f;
    s->centre_gain_db = (static_cast<int>(w[14]) - 128) * 0.1f;
}

// The order matters. The detector shape is set before decoding, because m2n_decode writes only er,
// gain and rt60 into each record. The offsets are added after decoding, because m2n_decode
// rewrites those levels. The plan is then rebuilt without the direct list or routes, and
// published.
int m2n_set_params(m2n* e, const m2n_params* p) {
    if (!e || !p) return 0;
    m2n_settings* s = e->settings;
    if (p->clarity_custom) {
        for (int k = 0; k < 4; ++k) {
            s->clarity.detector[k].exp_a = p->clarity_exp_a[k];
            s->clarity.detector[k].exp_b = p->clarity_exp_b[k];
            s->clarity.detector[k].floor_db = p->clarity_floor_db[k];
            s->clarity.detector[k].mix_db = p->clarity_mix_db[k];
        }
    } else {
        // Without custom clarity, the section is reset through m2n_clarity_section_defaults before
        // m2n_decode writes into it.
        m2n_clarity_section_defaults(&s->clarity);
    }
    m2n_encode(e->device, p);
    e->on = p->on;
    m2n_decode(s, e->device);
    // Only the first immersion level gets the offset; immersion_level2_db keeps its decoded value.
    s->output_level_db += p->gain_offset_db;
    s->immersion_level_db += p->immersion_offset_db;
    s->depth_level_db += p->depth_offset_db;
    s->front_gain_db = p->front_gain_db;
    s->upper_gain_db = p->upper_gain_db;
    s->centre_trim_db = p->centre_trim_db;
    e->centre_mix_gain = m2n_amp(p->centre_trim_db - 3.0f);
    for (int k = 0; k < 5; ++k) e->aux_gain[k] = m2n_amp(p->aux_gain_db[k]);
    for (int k = 0; k < 7; ++k) e->pair_mute[k] = p->pair_mute[k];
    e->lfe_gain = m2n_amp(p->lfe_gain_db);
    // The auxiliary gains are zeroed after the loop above has computed them, so this must stay
    // after it. Flag 0x10000 also mutes the core fronts and every route in the frame.
    if (p->aux_off) {
        s->flags |= 0x10000u;
        for (float& g : e->aux_gain) g = 0.0f;
    } else {
        s->flags &= ~0x10000u;
    }
    if (p->lr_bands)
        s->flags |= 0x200000u;
    else
        s->flags &= ~0x200000u;
    if (p->upmix_option)
        s->upmix.flags |= 0x10u;
    else
        s->upmix.flags &= ~0x10u;
    if (p->depth_switch)
        s->depth.flags |= 0x60u;
    else
        s->depth.flags &= ~0x60u;
    // This replaces the centre gain decoded from word 14, which m2n_encode always writes as 128 (0
    // dB).
    s->centre_gain_db = p->centre_gain_db;
    s->upmix.centre_db = p->centre_gain_db;
    // Crossover type maps to upmix bits 1..3. Type 0 gives 0xC, 1 gives 0x2, 2 gives 0x6, 3 gives
    // 0xA, and any other value gives 0xE. Bit 0x2 is rewritten again by m2n_system_setup from
    // settings flag 0x20000000.
    const int t = p->bass_xover_type;
    s->upmix.flags &= ~0xEu;
    if (t != 0) s->upmix.flags |= 0x2u;
    if (t != 1 && t != 3) s->upmix.flags |= 0x4u;
    if (t != 1 && t != 2) s->upmix.flags |= 0x8u;
    s->upmix.xover_hz = p->bass_xover_hz;
    m2n_system_setup(e, false);
    m2n_publish(e);
    return 0;
}

// --- set-up: settings -> system ------------------------------------------------------

static void eq_shelf_or_cut(kv_biquad* bq, int32_t* on, float hz, float db, float fs, bool high) {
    // A shelf below -30 dB becomes a pass filter at the same frequency: a high shelf turns into a
    // low-pass, and a low shelf into a high-pass. The stage is enabled whenever |db| >= 0.05, so a
    // -40 dB cut runs and a 0 dB shelf does not.
    if (db < -30.0f) {
        if (high)
            kv_biquad_low_pass(bq, hz, fs);
        else
            kv_biquad_high_pass(bq, hz, fs);
    } else if (high) {
        kv_biquad_hs_1(bq, hz, db, fs);
    } else {
        kv_biquad_low_shelving(bq, hz, db, fs);
    }
    *on = std::fabs(db) >= 0.05f;
}

// Returns the first channel at that position, or -1 if the layout lacks it.
static int channel_of(const m2n_system* sys, int pos) {
    for (int i = 0; i < sys->n_channels; ++i)
        if (sys->channel_position[i] == pos) return i;
    return -1;
}

// Builds a list terminated by -1. Even entries feed the left depth row and odd entries the right
// (the frame uses j & 1). A pair is skipped unless both positions exist. A single channel is
// entered twice at the centre level less 3 dB, so it feeds both rows.
static void build_direct_list(m2n_system* sys, const m2n_settings* s) {
    int n = 0;
    auto pair = [&](int a, int b, float db) {
        const int ca = channel_of(sys, a), cb = channel_of(sys, b);
        if (ca < 0 || cb < 0 || n + 2 > M2N_NINMAX * 2) return;
        sys->direct_channel[n] = ca;
        sys->direct_gain[n++] = m2n_amp(db);
        sys->direct_channel[n] = cb;
        sys->direct_gain[n++] = m2n_amp(db);
    };
    auto single = [&](int a) {
        const int ca = channel_of(sys, a);
        if (ca < 0 || n + 2 > M2N_NINMAX * 2) return;
        for (int k = 0; k < 2; ++k) {
            sys->direct_channel[n] = ca;
            sys->direct_gain[n++] = m2n_amp(s->direct_centre_db - 3.0f);
        }
    };
    const uint32_t f = s->flags;
    if (f & 0x20u) pair(0, 2, s->direct_lr_db);
    if (f & 0x40u) {
        pair(6, 7, s->direct_pairs_db);
        pair(8, 9, s->direct_pairs_db);
    }
    if (f & 0x80u) {
        static const int pairs[5][2] = {{10, 12}, {15, 16}, {17, 18}, {19, 20}, {22, 23}};
        for (const auto& pp : pairs) pair(pp[0], pp[1], s->direct_pairs_db);
        if (f & 0x200u) {
            single(11);
            single(24);
        }
    }
    if (f & 0x100u) pair(13, 14, s->direct_pairs_db);
    if (f & 0x200u) single(1);
    sys->direct_channel[n] = -1;
    sys->direct_gain[n] = 0.0f;
}

void m2n_system_setup(m2n* e, bool creating) {
    m2n_settings* s = e->settings;
    m2n_system* sys = e->system;
    const float fs = sys->sample_rate;
    const int b = sys->frame_size;

    // 1. switches
    const bool off = !(s->flags & 0x1u);
    sys->flags = s->flags | 0x1u;
    // 2..4. input, balance, centre
    sys->input_scale = m2n_amp(s->input_gain_db) * 1000.0f;
    // This is a sine pan clamped to ±30 degrees, with left² + right² = 2. At 0 degrees, d=1 and
    // both gains are 1. At +30 degrees, sa=0 so the gains are left 0 and right √2; at -30 degrees,
    // left √2 and right 0.
    const double c = std::max(-30.0, std::min(30.0, static_cast<double>(s->balance_deg))) * M_PI / 180.0;
    const double sa = std::sin(M_PI / 6 - c), sb = std::sin(M_PI / 6 + c);
    const double d = 2.0 * sa * sa / (sb * sb + sa * sa);
    sys->balance_left = static_cast<float>(std::sqrt(d));
    sys->balance_right = static_cast<float>(std::sqrt(2.0 - d));
    sys->centre_gain = m2n_amp(s->centre_gain_db);
    // 5. ambience
    sys->ambience_gain_a = m2n_amp(s->immersion_level_db);
    sys->ambience_gain_b = 1.0f;
    if (!sys->side_pair_in) {
        // The front ambience carries g = √(2f/(f+1)). The rear copy is taken from the front row,
        // which already carries g, so dividing by g leaves the rear at √(2/(f+1)) and the two
        // powers sum to 2. For a split of -9.8 dB, f≈9.55: the front is about 1.35 and the rear
        // about 0.44.
        const double p = sys->has_surround_out ? -0.1 * s->ambience_split_db : 0.98;
        const double f = std::pow(10.0, p);
        const double g = std::sqrt(2.0 * f / (f + 1.0));
        sys->ambience_gain_a = static_cast<float>(sys->ambience_gain_a * g);
        sys->ambience_gain_b = static_cast<float>(std::sqrt(2.0 / (f + 1.0)) / g);
    }
    sys->ambience_gain_2 = m2n_amp(s->ambience2_db) * sys->ambience_gain_a;
    {
        // The squares of the two pair gains sum to 2. At 0 dB both gains are 1; at +6 dB (f≈2)
        // they are about 0.63 and 1.26.
        const double f = std::pow(10.0, s->balance2_db / 20.0);
        sys->balance_pair_1 = static_cast<float>(std::sqrt(2.0) / std::sqrt(f * f + 1.0));
        sys->balance_pair_2 = static_cast<float>(sys->balance_pair_1 * f);
    }
    sys->immersion_gain_2 = m2n_amp(s->immersion_level2_db);
    // 6. room gains by class, scaled to a power sum of 2
    double sum = 0.0;
    // Rooms with bit 0x8 take the upper gain, or the extra gain if 0x10 is also set. Rooms with
    // bit 0x1 take the front gain, and the rest take 0 dB; bit 0x40 adds the trim. For example,
    // four rooms at unity are scaled by √0.5 ≈ 0.707.
    for (int i = 0; i < sys->n_rooms; ++i) {
        const int cls = sys->room_class[i];
        float db = 0.0f;
        if (cls & 0x8)
            db = (cls & 0x10) ? s->extra_gain_db : s->upper_gain_db;
        else if (cls & 0x1)
            db = s->front_gain_db;
        double g = m2n_amp(db);
        if (cls & 0x40) g *= m2n_amp(s->room_trim_db);
        sys->room_gain[i] = static_cast<float>(g);
        sum += g * g;
    }
    if (sum > 0.0) {
        const double k = std::sqrt(2.0 / sum);
        for (int i = 0; i < sys->n_rooms; ++i) sys->room_gain[i] = static_cast<float>(sys->room_gain[i] * k);
    }
    // 7..9
    sys->depth_gain = m2n_amp(s->depth_level_db);
    sys->centre_trim_gain = m2n_amp(s->centre_trim_db - 3.0f);
    // When off, only the 0.001 return to outside level remains, without the output level.
    sys->output_factor = (s->flags & 0x1u) ? m2n_amp(s->output_level_db) * 0.001f : 0.001f;
    // 10. equaliser chains
    eq_shelf_or_cut(&sys->chain_a_low, &sys->chain_a_low_on, s->eq_low_hz, s->eq_low_db, fs, false);
    eq_shelf_or_cut(&sys->chain_a[0], &sys->chain_a_on[0], s->eq_a_shelf1_hz, s->eq_a_shelf1_db, fs, true);
    eq_shelf_or_cut(&sys->chain_a[1], &sys->chain_a_on[1], s->eq_a_shelf2_hz, s->eq_a_shelf2_db, fs, true);
    for (int k = 0; k < 6; ++k) {
        const m2n_eq_point& p = s->eq_a_bells[k];
        kv_biquad_bell(&sys->chain_a[2 + k], p.hz, p.db, p.q, fs);
        sys->chain_a_on[2 + k] = std::fabs(p.db) >= 0.05f;
    }
    eq_shelf_or_cut(&sys->chain_b_low, &sys->chain_b_low_on, s->eq_low_hz, s->eq_low_db, fs, false);
    // Bells are always designed and enabled by |db| >= 0.05, as the shelves are. A high stage
    // below -30 dB becomes a low-pass.
    if (s->eq_b_high_db < -30.0f) {
        kv_biquad_low_pass(&sys->chain_b[0], s->eq_b_high_hz, fs);
    } else {
        kv_biquad_hs_1(&sys->chain_b[0], s->eq_b_high_hz, s->eq_b_high_db, fs);
        sys->chain_b_on[0] = std::fabs(s->eq_b_high_db) >= 0.05f;
    }
    for (int k = 0; k < 6; ++k) {
        const m2n_eq_point& p = s->eq_b_bells[k];
        kv_biquad_bell(&sys->chain_b[1 + k], p.hz, p.db, p.q, fs);
        sys->chain_b_on[1 + k] = std::fabs(p.db) >= 0.05f;
    }
    // The low-pass is designed at no more than 18 kHz but runs only when asked for at or below
    // that. For example, 20 kHz is designed at 18 kHz and stays off. The high-pass is likewise
    // floored at 20 Hz.
    kv_biquad_low_pass(&sys->chain_b_lowpass, std::min(s->eq_b_lowpass_hz, 18000.0f), fs);
    sys->chain_b_lowpass_on = s->eq_b_lowpass_hz <= 18000.0f;
    kv_biquad_high_pass(&sys->chain_b_highpass, std::max(s->eq_b_highpass_hz, 20.0f), fs);
    sys->chain_b_highpass_on = s->eq_b_highpass_hz >= 20.0f;
    // The tilt filters have no enable flag; the frame always runs them on the depth path.
    kv_biquad_ls_1(&sys->tilt_low, s->tilt_low_hz, s->tilt_low_db, fs);
    kv_biquad_hs_1(&sys->tilt_high, s->tilt_high_hz, s->tilt_high_db, fs);
    // 11. direct list and surround spread, at creation only
    if (creating) {
        build_direct_list(sys, s);
        const bool spread = s->flags & 0x800u;
        for (m2n_route* r = sys->routes; r->source >= 0; ++r) {
            if (r->kind == -3) r->gain = spread ? 0.71f : 1.0f;
            if (r->kind == -4) r->gain = spread ? 0.71f : 0.0f;
        }
    }
    // 12. upmix core
    m2n_upmix_section& u = s->upmix;
    // Bits 0xC0, 0x400 and 0x800 follow the mute flags only outside mode 0x4000000. In that mode
    // the frame applies the mutes itself, after the core.
    u.flags &= ~0xCC0u;
    if (!(s->flags & 0x4000000u)) {
        if (s->flags & 0x10000u) u.flags |= 0xC0u;
        if (s->flags & 0x20000u) u.flags |= 0x400u;
        if (s->flags & 0x40000u) u.flags |= 0x800u;
    }
    // Without a centre speaker role, the upmix amount is forced to 1, overriding the width.
    if (sys->role_speaker[2] < 0) u.amount = 1.0f;
    if (s->flags & 0x20000000u)
        u.flags |= 0x2u;
    else
        u.flags &= ~0x2u;
    if (s->flags & 0x4000000u) {
        u.flags |= 0x201000u;
        u.core_level_db = s->core_level_db;
        u.second_level_db = -120.0f;
    } else {
        u.flags &= ~0x201000u;
        u.second_level_db = 0.0f;
    }
    m2n_upmix_setup(&sys->upmix, &u, fs);
    // 13. clarity switch
    if (s->flags & 0x40000000u)
        s->clarity.flags &= ~0x4000000u;
    else
        s->clarity.flags |= 0x4000000u;
    // 14. depth module
    if (s->flags & 0x4000000u) {
        // In mode 0x4000000 the depth module is set up from a copy, so the stored settings keep
        // bit 0x10. The two dynamics flag words feed the compressor in frame steps 7 and 8.
        m2n_depth_section dsec = s->depth;
        dsec.flags = (dsec.flags & ~0x10u) | 0x20000u;
        m2n_depth_setup(&sys->depth_module, &dsec);
        sys->dynamics_flags_1 = (static_cast<uint32_t>(s->dynamics.flags) & ~0x2u) | 0x20u;
        sys->dynamics_flags_2 = static_cast<uint32_t>(s->dynamics.flags);
    } else {
        m2n_depth_setup(&sys->depth_module, &s->depth);
        sys->dynamics_flags_1 = sys->dynamics_flags_2 = static_cast<uint32_t>(s->dynamics.flags);
    }
    // 15. level detector
    m2n_compressor_setup(&sys->level_detector, &s->dynamics, fs, b);
    // 16. room network
    m2n_room_network& net = sys->room_network;
    net.scale_a = s->room_scale_a;
    net.scale_b = s->room_scale_b;
    // The 1e-20 avoids log10(0): a zero room gain becomes -400 dB plus the room level.
    for (int i = 0; i < net.count; ++i)
        net.entry[i].gain_db = 20.0f * std::log10(sys->room_gain[i] + 1e-20f) + s->room_level_db;
    m2n_room_network_derive(&net, fs);
    // 17
    if (s->flags & 0x200000u)
        s->clarity.flags |= 0x10000000u;
    else
        s->clarity.flags &= ~0x10000000u;
    // 18. off: everything passes through
    if (off) {
        sys->flags &= ~0x800u;
        sys->output_factor = 0.001f;
        sys->ambience_gain_a = sys->ambience_gain_2 = sys->immersion_gain_2 = sys->depth_gain = 0.0f;
        sys->upmix.dry_mix = 1.0f;
        sys->upmix.front_keep = 1.0f;
        sys->upmix.side_take = sys->upmix.centre_to_front = sys->upmix.centre_keep = 0.0f;
        s->clarity.flags |= 0x1u;
        m2n_clarity_setup(&sys->clarity, &s->clarity);
        s->clarity.flags &= ~0x1u;
    } else {
        m2n_clarity_setup(&sys->clarity, &s->clarity);
    }
    // 19
    sys->centre_lr_gain = m2n_amp(s->centre_lr_db - 3.0f);
    sys->centre_depth_gain = m2n_amp(s->centre_depth_db - 3.0f);
}

// This is a triple buffer. The plan is written into the back slot, then the back index is swapped
// into latest with bit 4 marking it new. The slot returned becomes the new back. Only one thread
// may publish, since back is not shared.
void m2n_publish(m2n* e) {
    m2n_handoff* h = e->handoff;
    m2n_plan& p = h->slot[h->back];
    p.system = *e->system;
    p.on = e->on;
    p.centre_mix_gain = e->centre_mix_gain;
    std::memcpy(p.aux_gain, e->aux_gain, sizeof p.aux_gain);
    std::memcpy(p.pair_mute, e->pair_mute, sizeof p.pair_mute);
    p.lfe_gain = e->lfe_gain;
    h->back = h->latest.exchange(h->back | 4, std::memory_order_acq_rel) & 3;
}
