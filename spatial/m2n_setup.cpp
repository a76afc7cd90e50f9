// Settings defaults and the set-up of the sub-engines: upmix core, clarity
// module, detectors, compressor, limiter, depth module, delay lines and room
// network. Runs on the thread of m2n_create or m2n_set_params.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "m2n_internal.h"

// --- defaults ----------------------------------------------------------------

void m2n_upmix_section_defaults(m2n_upmix_section* u) {
    *u = m2n_upmix_section{};
    u->flags = 0x0C2C6034u;
    u->amount = 0.0f;
    u->value2 = 1.5f;
    u->value3 = 1.0f;
    u->value4 = 1.0f;
    u->value5 = 0.0f;
    u->xover_hz = 105.0f;
    u->eq[0][0] = {1500, 0, 1.0f};
    u->eq[0][1] = {800, 3, 2.0f};
    u->eq[0][2] = {1000, 0, 2.0f};
    u->eq[0][3] = {1000, 0, 2.0f};
    u->eq[1][0] = {7500, -3, 1.5f};
    u->eq[1][1] = {1000, 0, 2.0f};
    u->eq[1][2] = {1000, 0, 2.0f};
    u->eq[1][3] = {1000, 0, 2.0f};
    u->value6 = 1.0f;
    u->value7 = 1.3f;
    u->lowest_band_hz = 0.0f;
    u->value8 = 0.3f;
    u->spread = 0.0f;
    u->time1 = 200;
    u->time2 = 20;
    u->level3_db = -20;
    u->level4_db = 10;
    u->time3 = 60;
    u->count = 2;
    u->time4 = 0;
    u->time5 = 20;
    u->time6 = 60;
    u->value9 = 2.0f;
    u->count2 = 2;
    u->time7 = 0;
    u->time8 = 20;
    u->time9 = 40;
    u->value10 = 2.0f;
    u->level5_db = 0;
    u->second_level_db = 0;
    u->core_level_db = -10;
}

void m2n_clarity_section_defaults(m2n_clarity_section* c) {
    *c = m2n_clarity_section{};
    c->flags = 0x1001F868u;
    c->level = 0.5f;
    c->level_exponent = 1.2176f;
    c->gain_db = -6;
    c->n_bands = 4;
    c->highpass_hz = 80;
    c->lowpass_hz = 8000;
    c->xover_hz[0] = 90;
    c->xover_hz[1] = 600;
    c->xover_hz[2] = 4000;
    static const float band0[22] = {0,     -0.73f, -73.51f, 0,  -48.39f, -31.1f, 2.18f, 67.16f,
                                    146.15f, 17.98f, 20,    0,  6,       0,      80,    100,
                                    331.75f, 350,    20,    5,  0,       0};
    static const float gains[4] = {-0.73f, 0.06f, -0.35f, -0.12f};
    for (int k = 0; k < 4; ++k) {
        c->band[k].flags = 2;
        std::memcpy(c->band[k].v, band0, sizeof band0);
        c->band[k].v[1] = gains[k];
    }
    c->amount = 0.5f;
    static const float rgain[4] = {-3, -4, -5, -6}, rt60[4] = {800, 600, 400, 300};
    for (int k = 0; k < 4; ++k) {
        c->detector[k] = m2n_detector_record{0,    0,    40,   rgain[k], rt60[k], 0,   -0.0f,
                                             2.0f, 1.0f, 1.2f, -10,      k ? 0.0f : 10.0f,
                                             k ? 20.0f : 40.0f};
    }
}

void m2n_dynamics_defaults(m2n_dynamics_record* r) {
    static const float v[34] = {0,   -12, 0,    10, -3, 8, -4,   -12, 1.0f, 1200, 1200, 12,
                                0,   0,   0,    60, 2,  0, 20,   60,  1.0f, 1000, 1000, 12,
                                0,   0,   2.0f, 1.0f, -12, 0.5f, 5.0f, 3.0f, 1, 3.0f};
    r->flags = 30;
    std::memcpy(r->v, v, sizeof v);
    r->detector = m2n_detector_record{8, 0, 40, 0, 800, 0, 0, 2.0f, 0.5f, 1.2f, -12, 0, 20};
}

void m2n_limiter_defaults(m2n_limiter_record* r) {
    *r = m2n_limiter_record{0, 0, 30, 500, 12, 0, 0, -4, 1.0f, -12, 0.5f, 5, 3, 1, 12};
}

void m2n_depth_section_defaults(m2n_depth_section* d) {
    *d = m2n_depth_section{};
    d->flags = 0x0001E072u;
    d->n_bands = 4;
    d->xover_hz[0] = 160;
    d->xover_hz[1] = 800;
    d->xover_hz[2] = 4000;
    m2n_dynamics_defaults(&d->compressor);
    d->compressor.v[1] = -13.2f;
    d->compressor.v[4] = -10;
    d->compressor.v[7] = -14;
    d->compressor.v[20] = 0;
    d->compressor.v[25] = 1000;
    d->compressor.detector.flags = 0;
    static const int32_t ea[4] = {0, 0, 1, 0};
    static const float gains[4] = {6, 6, 0, 0};
    for (int k = 0; k < 4; ++k) {
        d->enable_a[k] = ea[k];
        d->band_gain_db[k] = gains[k];
        d->enable_b[k] = 1;
    }
    d->highpass_hz = 8000;
    m2n_limiter_defaults(&d->limiter1);
    d->lowpass_hz = 400;
    m2n_limiter_defaults(&d->limiter2);
    d->limiter2.time1_ms = 60;
    d->limiter2.time2_ms = 1000;
}

void m2n_settings_defaults(m2n_settings* s, float fs) {
    *s = m2n_settings{};
    s->sample_rate = fs;
    s->frame_size = 512;
    s->flags = 0x042009FFu;
    s->depth_level_db = 3;
    s->room_trim_db = -3;
    s->direct_centre_db = -120;
    s->centre_depth_db = -20;
    s->immersion_level_db = -19;
    s->ambience_split_db = -9.8f;
    s->ambience2_db = -120;
    s->centre_lr_db = -12;
    s->immersion_level2_db = -19;
    s->eq_low_hz = 100;
    s->eq_low_db = -10;
    static const m2n_eq_point b_bells[6] = {{6050, 0, 3},   {870, 0, 1.6f},  {3670, 0, 1.3f},
                                            {280, 0, 3.6f}, {1900, 0, 2.1f}, {1110, 0, 2.6f}};
    static const m2n_eq_point a_bells[6] = {{6580, 0, 1.1f}, {1440, 0, 1.9f}, {220, 0, 1.2f},
                                            {3560, 0, 2.1f}, {510, 0, 0.9f},  {860, 0, 2.6f}};
    std::memcpy(s->eq_b_bells, b_bells, sizeof b_bells);
    std::memcpy(s->eq_a_bells, a_bells, sizeof a_bells);
    s->eq_b_high_hz = 16000;
    s->eq_b_high_db = -12;
    s->eq_a_shelf1_hz = 1400;
    s->eq_a_shelf1_db = -2;
    s->eq_a_shelf2_hz = 2000;
    s->eq_a_shelf2_db = -2.5f;
    s->eq_b_lowpass_hz = 3000;
    s->eq_b_highpass_hz = 300;
    static const float da[4] = {0.011f, 0.007f, 0.013f, 0.019f}, db[4] = {0.005f, 0.009f, 0.011f, 0.007f};
    for (int k = 0; k < 4; ++k) {
        s->er_delay_a_s[k] = da[k];
        s->er_delay_b_s[k] = db[k];
        s->er_coeff[k] = 0.6f;
    }
    s->tilt_low_hz = 2000;
    s->tilt_high_hz = 10000;
    s->room_level_db = -8;
    s->core_level_db = -10;
    s->room_scale_a = 0.47f;
    s->room_scale_b = 0.94f;
    m2n_upmix_section_defaults(&s->upmix);
    m2n_clarity_section_defaults(&s->clarity);
    m2n_depth_section_defaults(&s->depth);
    m2n_dynamics_defaults(&s->dynamics);
}

// --- upmix core ----------------------------------------------------------------

// Band edges on a 1/12-octave grid (1/3 octave above 4 kHz), never narrower than
// the band before; the per-bin interpolation table of the synthesis with them.
int m2n_band_table(m2n_upmix* up, float fs, int n) {
    // Works on bins 0 to half. edges[0] is 1, so bin 0 is band 0 by itself. Each later edge is at
    // least the width of the band before it past cur, so cur rises on every pass. The last edge is
    // always half, because next is clamped to half and the loop stops only when cur reaches it.
    const int half = n / 2;
    int edges[M2N_NBANDMAX];
    int count = 0, cur = 1, prev_width = 1;
    // The grid step in octaves. It is 1/12 until a band's lower bin lies above 4 kHz, and 1/3 from
    // then on, since c is never set back.
    double c = 1.0 / 12.0;
    edges[count++] = cur;
    while (cur < half) {
        const double f = (cur - 0.5) * fs / n;
        if (f > 4000.0) c = 1.0 / 3.0;
        long next = std::lround(f * std::pow(2.0, c) * n / fs - 0.5);
        next = std::max<long>(next, cur + prev_width);
        // If a step 1.4 times as wide in octaves would already reach half, the band is stretched
        // to half. This way no thin remainder band is left at the top.
        if (std::lround(f * std::pow(2.0, 1.4 * c) * n / fs - 0.5) >= half) next = half;
        next = std::min<long>(next, half);
        // The check comes before the write, so edges cannot overflow. On this error up is left as
        // it was, because n_bands and band_end are written only after the loop.
        if (count >= M2N_NBANDMAX) return M2N_ERR_BANDS;
        edges[count++] = static_cast<int>(next);
        prev_width = static_cast<int>(next) - cur;
        cur = static_cast<int>(next);
    }
    up->n_bands = count;
    for (int j = 0; j < count; ++j) up->band_end[j] = edges[j];

    // Weights: 1 for the leading one-bin bands, then the reciprocal distance
    // between band centres.
    int lead = 0;
    while (lead < count && edges[lead] == lead + 1) ++lead;
    // In the slope loop this is the centre before the first weighted band. The bin loop below sets
    // m_prev again before reading it.
    int m_prev = lead > 0 ? edges[lead - 1] : edges[0] / 2;
    for (int j = 0; j < count; ++j) {
        // Leading one-bin bands and band 0 have no earlier centre to measure from, so they weigh
        // 1.
        if (j < lead || j == 0) {
            up->band_slope[j] = 1.0f;
            continue;
        }
        const int m = (edges[j - 1] + edges[j]) / 2;
        // Example: edges 10, 14 and 20 give centres 12 and 17, so the slope is 1/5. If two centres
        // coincide, the slope falls back to 1 rather than dividing by zero.
        up->band_slope[j] = m > m_prev ? 1.0f / (m - m_prev) : 1.0f;
        m_prev = m;
    }

    // Per bin: which pair of bands it lies between and how far.
    for (int k = 0; k <= half; ++k) {
        // Bins past the last band centre keep this default: the last band with fraction 0.
        up->bin_lo[k] = static_cast<int16_t>(count - 1);
        up->bin_frac[k] = 0.0f;
    }
    int k = 0;
    int start;
    // While band k is the single bin k (edges[k] == k + 1), bin k maps straight to band k with
    // fraction 0.
    if (lead > 0) {
        for (; k < lead && k <= half; ++k) up->bin_lo[k] = static_cast<int16_t>(k);
        start = lead;
        m_prev = edges[lead - 1];
    } else {
        // With no one-bin bands, every bin below half of the first edge reads band 0 at fraction
        // 0.
        m_prev = edges[0] / 2;
        for (; k < m_prev; ++k) up->bin_lo[k] = 0;
        start = 1;
    }
    k = std::max(k, m_prev);
    for (int j = start; j < count; ++j) {
        const int m = (edges[j - 1] + edges[j]) / 2;
        for (; k < m && k <= half; ++k) {
            up->bin_lo[k] = static_cast<int16_t>(j - 1);
            // A bin between centres m_prev and m blends band j - 1 towards band j. With centres 12
            // and 17 (slope 1/5), bin 14 gets bin_lo j - 1 and bin_frac 0.4. The min caps the
            // fraction at 1.
            up->bin_frac[k] = std::min(1.0f, up->band_slope[j] * (k - m_prev));
        }
        // Keeps m_prev from moving back when integer halving makes two neighbouring centres equal.
        m_prev = std::max(m_prev, m);
    }
    return 0;
}

void m2n_upmix_setup(m2n_upmix* up, const m2n_upmix_section* s, float fs) {
    // b is the frame size of the engine. Every time constant below is turned into a per-frame
    // coefficient over b samples.
    const int b = up->n;
    up->flags = s->flags;
    bool bypassed = false;
    // amount maps to dry_mix as 1 - 10^(-2c²). For example, 0.5 gives 1 - 10^-0.5 ≈ 0.684, and
    // 0.99 already gives about 0.989. From 0.99 up, the value is 1.
    float c = s->amount;
    if (c <= 0.0f)
        c = 0.0f;
    else if (c < 0.99f)
        c = 1.0f - std::pow(10.0f, -2.0f * c * c);
    else {
        c = 1.0f;
        // At full amount with centre_db within ±0.1 dB and bit 0x200000 clear, bit 0x1 is set.
        // bypassed then forces side_level to 1 below.
        if (std::fabs(s->centre_db) < 0.1f && !(up->flags & 0x200000u)) {
            up->flags |= 0x1u;
            bypassed = true;
        }
    }
    up->dry_mix = c;
    up->side_split_on = 0;  // the spread form needs a spread value, which is never set
    up->front_keep = 1.0f;
    up->side_take = 0.0f;
    up->centre_to_front = 0.0f;
    up->centre_keep = 0.0f;

    up->direct_exponent = s->value2;
    up->centre_exponent_hi = s->value3;
    up->centre_exponent_lo = s->value4;
    up->coherence_floor = s->value5;
    up->centre_level = m2n_amp(s->level1_db);
    up->side_level = bypassed ? 1.0f : m2n_amp(s->level2_db);
    // Bit 0x200000 picks which of the two decibel conversions turns centre_db into centre_fold.
    // The same bit also blocks the bypass above.
    up->centre_fold = (up->flags & 0x200000u) ? m2n_amp(s->centre_db) : m2n_pow(s->centre_db);
    up->output_level = m2n_amp(s->level5_db);
    up->centre_extra_gain = m2n_amp(s->second_level_db);
    up->bass_extra_gain = m2n_amp(s->core_level_db);

    // Bit 0x4 selects the _3_ builders. Otherwise the lplr_4 builders are used, with their _b form
    // going into the a sections and _a into the b sections.
    if (up->flags & 0x4u) {
        kv_biquad_lp_3_a(&up->bass_split_a, s->xover_hz, fs);
        kv_biquad_lp_3_b(&up->bass_split_b, s->xover_hz, fs);
        kv_biquad_hp_3_a(&up->high_split_a, s->xover_hz, fs);
        kv_biquad_hp_3_b(&up->high_split_b, s->xover_hz, fs);
    } else {
        kv_biquad_lplr_4_b(&up->bass_split_a, s->xover_hz, fs);
        kv_biquad_lplr_4_a(&up->bass_split_b, s->xover_hz, fs);
        kv_biquad_hplr_4_b(&up->high_split_a, s->xover_hz, fs);
        kv_biquad_hplr_4_a(&up->high_split_b, s->xover_hz, fs);
    }
    if (up->flags & 0x8u) {
        // Negating only the numerator of a biquad flips the sign of its output and leaves its
        // poles unchanged. With bit 0x8, the bass path therefore comes out inverted.
        up->bass_split_a.b0 = -up->bass_split_a.b0;
        up->bass_split_a.b1 = -up->bass_split_a.b1;
        up->bass_split_a.b2 = -up->bass_split_a.b2;
    }

    for (int set = 0; set < 2; ++set) {
        const float g = s->eq_gain_db[set];
        float* gain = set == 0 ? &up->centre_eq_gain : &up->side_eq_gain;
        int32_t* on = set == 0 ? up->centre_eq_on : up->side_eq_on;
        kv_biquad* eq = set == 0 ? up->centre_eq : up->side_eq;
        *gain = std::fabs(g) > 0.01f ? m2n_amp(g) : -1.0f;
        for (int k = 0; k < 4; ++k) {
            const m2n_eq_point& p = s->eq[set][k];
            // q picks the shape: below 0.1 a low shelf, above 9 a high shelf, and a bell in
            // between. The filter is built even for points that the on flag then leaves off.
            if (p.q < 0.1f)
                kv_biquad_low_shelving(&eq[k], p.hz, p.db, fs);
            else if (p.q > 9.0f)
                kv_biquad_high_shelving(&eq[k], p.hz, p.db, fs);
            else
                kv_biquad_bell(&eq[k], p.hz, p.db, p.q, fs);
            // A point is on only when its gain is at least 0.1 dB in size. A 0 dB point stays off
            // whatever its frequency.
            on[k] = std::fabs(p.db) >= 0.1f;
        }
    }

    up->ambient_scale = s->value6;
    up->centre_split = s->value7;
    up->window_blend = s->value8;
    // If no band's lower edge lies above lowest_band_hz, phase_band stays at n_bands. The
    // bin-to-Hz step here uses fft.size.
    up->phase_band = up->n_bands;
    for (int w = 0; w < up->n_bands; ++w) {
        const int lower = w == 0 ? 1 : up->band_end[w - 1];
        // Example at fs 48000 and size 1024 (46.875 Hz per bin): with lowest_band_hz 100, the
        // first lower edge above it is bin 3. With one-bin low bands, that makes phase_band 3.
        if (lower * fs / up->fft.size > s->lowest_band_hz) {
            up->phase_band = w;
            break;
        }
    }
    up->level_attack = m2n_frame_coeff(s->time1, fs, b, true);
    up->level_release = m2n_frame_coeff(s->time2, fs, b, true);
    up->level_floor = m2n_pow(s->level3_db);
    up->gate_ratio = m2n_pow(s->level4_db);
    up->gate_coeff = m2n_frame_coeff(s->time3, fs, b, true);
    up->smooth_mode = s->count;
    up->stat_attack = m2n_frame_coeff(s->time4, fs, b, true);
    up->stat_release = m2n_frame_coeff(s->time5, fs, b, true);
    up->stat_floor = m2n_frame_coeff(s->time6, fs, b, true);
    up->stat_change_scale = s->value9;
    up->gain_mode = s->count2;
    up->gain_attack = m2n_frame_coeff(s->time7, fs, b, true);
    up->gain_release = m2n_frame_coeff(s->time8, fs, b, true);
    up->gain_floor = m2n_frame_coeff(s->time9, fs, b, true);
    up->gain_change_scale = s->value10;
    up->in_stride = 1;
    up->out_stride = 1;
}

void m2n_upmix_reset(m2n_upmix_state* st) { *st = m2n_upmix_state{}; }

// --- detector ------------------------------------------------------------------

void m2n_detector_setup(m2n_detector* d, const m2n_detector_record* r, float fs, int b) {
    d->flags = static_cast<uint32_t>(r->flags);
    d->tail_mix = m2n_pow(r->mix_db);
    d->min_gain = m2n_amp(r->floor_db);
    d->attack = m2n_frame_coeff(r->attack_ms, fs, b, true);
    d->release = m2n_frame_coeff(r->release_ms, fs, b, true);

    // The early-reflection length in frames of b samples, clamped to 0 to M2N_KERNEL. For example,
    // 40 ms at 48 kHz with b 512 is 3.75, rounded to 4 frames.
    long n = std::lround(fs * 0.001 * r->er_ms / b);
    n = std::max(0L, std::min(n, static_cast<long>(M2N_KERNEL)));
    const double g = std::min(static_cast<double>(m2n_pow(r->rgain_db)), 1.0);
    // rt60 in samples, floored at 1e-3 so that a zero rt60 cannot divide by zero.
    const double rt = std::max(1e-3, fs * 0.001 * static_cast<double>(r->rt60_ms));
    // The per-frame factor that falls by 10^-6 over rt samples. For 800 ms at 48 kHz with b 512,
    // rt is 38400 and h = 10^-0.08 ≈ 0.832.
    const double h = std::pow(10.0, -6.0 * b / rt);
    d->n_er = static_cast<int32_t>(n);
    d->decay = static_cast<float>(h);

    // The kernel is the train e convolved with the recursive tail dd, truncated to M2N_KERNEL
    // taps. dd[1] is written unconditionally, so M2N_KERNEL must be at least 2.
    double e[M2N_KERNEL] = {}, dd[M2N_KERNEL] = {};
    e[0] = 1.0;
    if (n >= 2) {
        // When n is 0 or 1, e stays a unit impulse and the kernel is dd itself.
        e[1] = h * g;
        for (long k = 2; k < n; ++k) e[k] = h * e[k - 1];
    }
    dd[0] = 1.0;
    dd[1] = -h * g;
    // g was capped at 1 above, so (1 - g) is never negative and the tail does not alternate in
    // sign.
    for (int k = 2; k < M2N_KERNEL; ++k) dd[k] = (1.0 - g) * h * dd[k - 1];
    double l = 0.0;
    for (int i = 0; i < M2N_KERNEL; ++i) {
        double s = 0.0;
        for (int j = 0; j <= i; ++j) s += e[j] * dd[i - j];
        d->kernel[i] = static_cast<float>(s);
        // l is the sum of the kernel taps. The levels below are derived from it.
        l += s;
    }
    // With bit 0x8, l is pulled towards 1 by at most tail_mix. When l is below 1, the cap -0.99 /
    // (l - 1) keeps the result at 0.01 or more. The max also keeps it from going negative.
    if ((r->flags & 0x8) && std::fabs(l - 1.0) > 1e-12) {
        const double m = std::min(static_cast<double>(d->tail_mix), -0.99 / (l - 1.0));
        l = std::max(0.0, m * (l - 1.0) + 1.0);
    }
    d->exp_a = r->exp_a;
    d->exp_b = r->exp_b;
    // l in decibels, floored at 1e-20 so the log stays finite. For example, l = 0.5 gives -3.01
    // dB. With level_exp1 at 1.2, hold_level is about 0.66 and scale_fixed about 1.515.
    const double big_l = 10.0 * std::log10(std::max(l, 1e-20));
    const double p = std::pow(10.0, big_l * r->level_exp1 / 20.0);
    d->hold_level = static_cast<float>(p);
    // Both scales are at least 1, so they only ever raise the level. They exceed 1 only when the
    // raised level is below 1.
    d->scale_fixed = static_cast<float>(std::max(1.0, 1.0 / p));
    d->scale_idle = static_cast<float>(std::max(1.0, 1.0 / std::pow(10.0, big_l * r->level_exp2 / 20.0)));
    // With bit 0x1, the output scale is unity and gain_db is ignored.
    d->out_scale = (r->flags & 0x1) ? 1.0f : m2n_amp(r->gain_db);
}

void m2n_detector_reset(m2n_detector_history* h) {
    *h = m2n_detector_history{};
    // Starts from unity gain rather than zero, so the first frames are not muted.
    h->smoothed = 1.0f;
    h->held = 1.0f;
}

// --- clarity module --------------------------------------------------------------

void m2n_gain_computer_reset(const m2n_gain_computer* gc, m2n_gain_computer_state* st) {
    (void)gc;
    // The configuration is not read; every band starts from the same fixed values.
    st->r_ref = st->r_band = 0.01f;
    st->level = st->out_level = st->gain = 4.0f;
    for (float& g : st->gain_ch) g = 1.0f;
}

static void gain_computer_derive(m2n_gain_computer* gc, const m2n_band_gain_record& r, uint32_t flags,
                                 int band, float fs, int n_channels, int b) {
    const float* v = r.v;
    gc->flags = flags;
    gc->n_channels = n_channels;
    gc->frame_size = b;
    gc->block = b;
    // The record is read by index: v[1] becomes the makeup gain, and v[2] and v[3] bound the
    // curve.
    gc->makeup = m2n_amp(v[1]);
    gc->curve_start = v[2];
    gc->curve_end = v[3];
    // The knee points are clamped into [v[2], v[3]]. knee_out is also kept at or above v[4], so
    // the knees stay in order when v[2] ≤ v[3].
    gc->knee_in = std::min(std::max(v[2], v[4]), v[3]);
    gc->knee_out = std::min(std::max(v[4], v[5]), v[3]);
    // v[6] and v[12] hold full widths; half of each is stored.
    gc->curve_spread = v[6] * 0.5f;
    gc->level_attack = m2n_frame_coeff(v[7], fs, b, false);
    gc->level_release = m2n_frame_coeff(v[8], fs, b, false);
    gc->level_slew = m2n_pow(v[9]);
    gc->max_gain_db = v[10];
    gc->limit_target_db = v[11];
    // v[12] is likewise halved into limit_spread_db.
    gc->limit_spread_db = v[12] * 0.5f;
    gc->out_attack = m2n_frame_coeff(v[13], fs, b, false);
    gc->out_release = m2n_frame_coeff(v[14], fs, b, false);
    gc->out_slew = m2n_pow(v[15]);
    gc->ref_attack = m2n_frame_coeff(v[16], fs, b, false);
    gc->ref_release = m2n_frame_coeff(v[17], fs, b, false);
    gc->ref_slew = m2n_pow(v[18]);
    gc->value20 = v[20];
    gc->value21 = v[21];
    // Band constants: energy smoothing per block, gain smoothing per sample.
    static const float pq[4] = {1.0f, 0.6f, 0.4f, 0.2f};
    // band must be 0 to 3 to index pq. Band 0 smooths over 10 ms and band 3 over 2 ms, while
    // energy_release is 10 ms for all bands.
    gc->energy_attack = m2n_frame_coeff(pq[band] * 10.0f, fs, b, false);
    gc->gain_attack = m2n_sample_coeff(pq[band] * 10.0f, fs, false);
    gc->energy_release = m2n_frame_coeff(10.0f, fs, b, false);
    gc->gain_mode = 2;
    gc->gain_release = m2n_sample_coeff(30.0f, fs, false);
    gc->adaptive = 0;
    // Value 19 (a sample time) has no reader in the band processing.
}

int m2n_clarity_create(m2n_clarity* c, m2n_clarity_state* st, float fs, int n_channels, int b,
                       const m2n_clarity_section* s) {
    // Written as a negated range, so a NaN rate is rejected too, with -7.
    if (!(fs >= 44100.0f && fs <= 96000.0f)) return -7;
    if (n_channels < 1 || n_channels > M2N_CLARITY_CH) return -1;
    *st = m2n_clarity_state{};
    // m2n_clarity_setup derives the gain computers and detectors again from the copy. The resets
    // here size the state before that.
    for (int k = 0; k < 4; ++k) {
        gain_computer_derive(&c->gain_computer[k], s->band[k], static_cast<uint32_t>(s->band[k].flags),
                             k, fs, n_channels, b);
        m2n_gain_computer_reset(&c->gain_computer[k], &st->band[k]);
        m2n_detector_setup(&c->detector[k], &s->detector[k], fs, b);
        for (int j = 0; j < M2N_CLARITY_CH; ++j) m2n_detector_reset(&st->history[k][j]);
    }
    c->sample_rate = fs;
    c->n_channels = n_channels;
    c->frame_size = b;
    c->flags = s->flags;
    // m2n_clarity_setup rewrites flags and band values of the section it gets. Passing a copy
    // keeps the caller's settings unchanged, so they can be reapplied later.
    m2n_clarity_section copy = *s;
    m2n_clarity_setup(c, &copy);
    return 0;
}

void m2n_clarity_setup(m2n_clarity* c, m2n_clarity_section* s) {
    const float fs = c->sample_rate;
    const int b = c->frame_size;
    // Override of the band curve from the clarity level.
    if (s->flags & 0x20u) {
        s->flags |= 0x400u;
        float base = 1.5f * s->level - 0.5f;
        // Below level 1/3, base is negative and the power is skipped. bb then exceeds 31.1; for
        // example, level 0 gives base -0.5 and bb 46.65.
        if (base >= 0.0f) base = std::pow(base, s->level_exponent);
        const float bb = (1.0f - base) * 31.1f;
        float cc;
        if (s->flags & 0x200000u) {
            s->band[0].v[4] = -48.39f * 0.58333f;
            for (int k = 1; k < 4; ++k) s->band[k].v[4] = -28.2275f;
            cc = -48.39f * base - bb;
        } else {
            cc = -39.745f * base;
            for (int k = 0; k < 4; ++k) s->band[k].v[4] = (cc - (1.0f - base) * 48.39f) * 0.58333f;
            cc -= bb;
        }
        for (int k = 0; k < 4; ++k) {
            float* v = s->band[k].v;
            v[5] = cc * 0.58333f;
            v[1] = 0;
            v[2] = -43.1667f;
            v[7] = 6;
            v[8] = 300;
            v[9] = 18;
            v[16] = 350;
            v[17] = 350;
        }
        s->gain_db = 0;
        s->value7_db = 20;
        s->value8_db = 20;
    }
    uint32_t flags = s->flags;
    // A near-full level with the override on and bit 0x40 clear bypasses the module.
    if ((s->flags & 0x20u) && s->level > 0.99f && !(s->flags & 0x40u)) flags |= 0x1u;
    const bool bypassed = flags & 0x1u;
    if (bypassed) flags &= ~0x4Eu;
    c->flags = flags;

    c->input_gain = m2n_amp(s->value2_db);
    // Bypass swaps the normal output gain for value1_db, less value2_db when bit 0x800 is set.
    if (!bypassed)
        c->output_gain = m2n_amp(s->gain_db);
    else if (s->flags & 0x800u)
        c->output_gain = m2n_amp(s->value1_db - s->value2_db);
    else
        c->output_gain = m2n_amp(s->value1_db);
    // Stereo uses value7_db and any other channel count value8_db. The override sets both to 20.
    c->detect_scale = m2n_pow(c->n_channels == 2 ? s->value7_db : s->value8_db);

    kv_biquad_high_pass(&c->detect_filter_a, s->highpass_hz, fs);
    kv_biquad_low_pass(&c->detect_filter_b, s->lowpass_hz, fs);
    for (int i = 0; i < 3; ++i) {
        // With bit 0x10000000, each split pairs the lplr_2 low part with a negated lplr_2 high
        // part. Otherwise it uses plain low and high passes.
        if (flags & 0x10000000u) {
            kv_biquad_lplr_2(&c->split_low[i], s->xover_hz[i], fs);
            kv_biquad_hplr_2(&c->split_high[i], s->xover_hz[i], fs);
            c->split_high[i].b0 = -c->split_high[i].b0;
            c->split_high[i].b1 = -c->split_high[i].b1;
            c->split_high[i].b2 = -c->split_high[i].b2;
        } else {
            kv_biquad_low_pass(&c->split_low[i], s->xover_hz[i], fs);
            kv_biquad_high_pass(&c->split_high[i], s->xover_hz[i], fs);
        }
    }
    // The stored band count is clamped to 1 to 4 whatever the section holds.
    c->n_bands = std::max(1, std::min(4, static_cast<int>(s->n_bands)));

    for (int k = 0; k < 4; ++k) {
        const m2n_band_gain_record& r = (s->flags & 0x400u) ? s->band[0] : s->band[k];
        // All flags come from the record in use, except bit 0x1, which always comes from the
        // band's own record. This lets a per-band bypass survive the 0x400 sharing of band[0].
        uint32_t bf = (static_cast<uint32_t>(r.flags) & ~0x1u) | (static_cast<uint32_t>(s->band[k].flags) & 0x1u);
        gain_computer_derive(&c->gain_computer[k], r, bf, k, fs, c->n_channels, b);
        uint32_t& f = c->gain_computer[k].flags;
        if (!(flags & 0x8u)) f |= 0x1u;
        if (s->flags & 0x100000u) f |= 0x400u;
        if (s->flags & 0x400000u) f |= 0x1000u;
        if (s->flags & 0x4000000u) f |= 0x800u;
        if (s->flags & 0x8000000u) f |= 0x2000u;
        // A band is muted when its value3_6 entry is anything but 0.
        c->band_muted[k] = s->value3_6[k] != 0.0f;
    }

    const float o = s->amount;
    for (int k = 0; k < 4; ++k) {
        // Band 1 always uses detector record 1. Bands 0, 2 and 3 use their own record only when
        // bits 0x1000, 0x2000 or 0x4000 are set, and record 1 otherwise.
        int rec = 1;
        if (k == 0 && (s->flags & 0x1000u)) rec = 0;
        if (k == 1) rec = 1;
        if (k == 2 && (s->flags & 0x2000u)) rec = 2;
        if (k == 3 && (s->flags & 0x4000u)) rec = 3;
        m2n_detector_record r = s->detector[rec];
        // r is a copy, so these changes never reach the section. Above amount 0.5, level_exp1
        // shrinks, for example by ×0.75 at 0.75 and ×0.5 at 1.
        if (o > 0.5f) r.level_exp1 *= 1.5f - o;
        if (!(s->flags & 0x8000u)) r.flags |= 0x4;
        if (s->flags & 0x10000u)
            r.flags |= 0x8;
        else
            r.flags &= ~0x8;
        // The floor scales with 2 × amount: at the default 0.5 it is unchanged, and at 0 it
        // becomes 0 dB.
        r.floor_db = 2.0f * o * r.floor_db;
        m2n_detector_setup(&c->detector[k], &r, fs, b);
    }
}

// Clears only the running state; the derived gain computers and detectors stay as set.
void m2n_clarity_reset(const m2n_clarity* c, m2n_clarity_state* st) {
    *st = m2n_clarity_state{};
    for (int k = 0; k < 4; ++k) {
        m2n_gain_computer_reset(&c->gain_computer[k], &st->band[k]);
        for (int j = 0; j < M2N_CLARITY_CH; ++j) m2n_detector_reset(&st->history[k][j]);
    }
}

// --- compressor and limiter ------------------------------------------------------

void m2n_compressor_setup(m2n_compressor* c, const m2n_dynamics_record* r, float fs, int b) {
    // The record is read by index. Entries 13–15 and 17–19 use the true form of the coefficient
    // helpers, while the others use false.
    const float* v = r->v;
    c->flags = static_cast<uint32_t>(r->flags);
    c->n = b;
    c->sample_rate = fs;
    c->width = m2n_amp(v[1]);
    c->ambience = m2n_amp(v[2]);
    c->direct_exponent = v[3];
    c->ambience_limit_db = v[4];
    c->base_gain = m2n_amp(v[5]);
    c->ref_db = v[6];
    c->floor_db = v[7];
    c->slope = v[8];
    c->det_attack = m2n_frame_coeff(v[9], fs, b, false);
    c->det_release = m2n_frame_coeff(v[10], fs, b, false);
    c->det_slew = m2n_pow(v[11]);
    c->value12 = v[12];
    c->stat_attack = m2n_frame_coeff(v[13], fs, b, true);
    c->stat_release = m2n_frame_coeff(v[14], fs, b, true);
    c->stat_floor = m2n_frame_coeff(v[15], fs, b, true);
    c->matrix_mode = static_cast<int32_t>(v[16]);
    c->matrix_attack = m2n_sample_coeff(v[17], fs, true);
    c->matrix_release = m2n_sample_coeff(v[18], fs, true);
    c->matrix_floor = m2n_sample_coeff(v[19], fs, true);
    c->limit_gain = m2n_amp(v[20]);
    c->slow_attack = m2n_frame_coeff(v[21], fs, b, false);
    c->slow_release = m2n_frame_coeff(v[22], fs, b, false);
    c->slow_slew = m2n_pow(v[23]);
    c->fast_attack = m2n_frame_coeff(v[24], fs, b, false);
    c->fast_release = m2n_frame_coeff(v[25], fs, b, false);
    c->limit_db = v[26];
    c->limit_ratio = v[27];
    c->limit_floor = m2n_amp(v[28]);
    c->gain_fast = m2n_sample_coeff(v[29], fs, false);
    c->gain_slow = m2n_sample_coeff(v[30], fs, false);
    c->gain_switch = m2n_amp(v[31]);
    c->peak_hold = static_cast<int32_t>(v[32]);
    c->peak_block = m2n_block(v[33], fs, b);
    c->angle_scale = 3.1415927f;
    m2n_detector_setup(&c->detector, &r->detector, fs, b);
    // This is set after m2n_detector_setup. Only the flag changes; out_scale keeps the value
    // derived from gain_db.
    if (!(c->flags & 0x8u)) c->detector.flags |= 0x1u;
}

void m2n_compressor_reset(const m2n_compressor* c, m2n_compressor_state* st) {
    // The 2×2 matrix m00..m11 starts as identity.
    st->p0 = st->p1 = st->x = 1e-10f;
    st->m00 = 1.0f;
    st->m10 = 0.0f;
    st->m01 = 0.0f;
    st->m11 = 1.0f;
    st->s1 = 0.1f;
    // s2 is 0.1 scaled by ref_db as a power ratio. The default ref_db of -4 gives 0.1 × 10^-0.4 ≈
    // 0.0398.
    st->s2 = 0.1f * std::pow(10.0f, c->ref_db / 10.0f);
    st->m = c->base_gain;
    st->ea = 0.001f;
    st->slow = 1.0f;
    st->fast = 0.0f;
    st->l = 1.0f;
    st->held_peak = 100.0f;
    m2n_detector_reset(&st->history);
}

void m2n_limiter_setup(m2n_limiter* l, const m2n_limiter_record* r, float fs, int b) {
    l->flags = static_cast<uint32_t>(r->flags);
    l->n = b;
    l->sample_rate = fs;
    // The limiter takes the same kinds of values as the tail of the compressor record, but from
    // named fields.
    l->limit_gain = m2n_amp(r->gain_db);
    l->limit_db = r->value;
    l->slow_attack = m2n_frame_coeff(r->time1_ms, fs, b, false);
    l->slow_release = m2n_frame_coeff(r->time2_ms, fs, b, false);
    l->fast_attack = m2n_frame_coeff(r->time3_ms, fs, b, false);
    l->fast_release = m2n_frame_coeff(r->time4_ms, fs, b, false);
    l->limit_ratio = r->value2;
    l->slow_slew = m2n_pow(r->power_db);
    l->limit_floor = m2n_amp(r->floor_db);
    l->gain_fast = m2n_sample_coeff(r->sample_time1_ms, fs, false);
    l->gain_slow = m2n_sample_coeff(r->sample_time2_ms, fs, false);
    l->gain_switch = m2n_amp(r->gain3_db);
    l->peak_hold = r->count;
    l->peak_block = m2n_block(r->block_ms, fs, b);
}

// The values 1, 0, 1 and 100 match the compressor reset's starting slow, fast, l and held_peak.
void m2n_limiter_reset(m2n_limiter_state* st) { *st = m2n_limiter_state{1.0f, 0.0f, 1.0f, 100.0f}; }

// --- depth module -----------------------------------------------------------------

int m2n_depth_create(m2n_depth_module* dm, m2n_depth_state* st, float fs, int b,
                     const m2n_depth_section* s) {
    // Only 44.1 to 96 kHz is accepted, and NaN is rejected, with -7.
    if (!(fs >= 44100.0f && fs <= 96000.0f)) return -7;
    dm->n_channels = 2;
    dm->n = b;
    dm->sample_rate = fs;
    // setup must come before reset, because reset seeds every band from dm->compressor, including
    // ref_db and base_gain.
    m2n_depth_setup(dm, s);
    m2n_depth_reset(dm, st);
    return 0;
}

void m2n_depth_setup(m2n_depth_module* dm, const m2n_depth_section* s) {
    const float fs = dm->sample_rate;
    const int b = dm->n;
    dm->n_bands = std::max(1, std::min(4, static_cast<int>(s->n_bands)));
    for (int k = 0; k < 4; ++k) dm->band_muted[k] = s->value1_4[k] != 0.0f;
    uint32_t f = s->flags;
    // Bypass bit 0x1 clears bits 0x2, 0x4, 0x10, 0x8000 and 0x20000 before anything reads them.
    // The output gain is then unity.
    if (f & 0x1u) f &= ~0x28016u;
    dm->flags = f;
    dm->output_gain = (f & 0x1u) ? 1.0f : m2n_amp(s->gain_db);
    for (int i = 0; i < 3; ++i) {
        if (f & 0x10000u) {
            kv_biquad_lplr_2(&dm->split_low[i], s->xover_hz[i], fs);
            kv_biquad_hplr_2(&dm->split_high[i], s->xover_hz[i], fs);
            dm->split_high[i].b0 = -dm->split_high[i].b0;
            dm->split_high[i].b1 = -dm->split_high[i].b1;
            dm->split_high[i].b2 = -dm->split_high[i].b2;
        } else {
            kv_biquad_low_pass(&dm->split_low[i], s->xover_hz[i], fs);
            kv_biquad_high_pass(&dm->split_high[i], s->xover_hz[i], fs);
        }
    }
    m2n_dynamics_record rec = s->compressor;
    uint32_t cf = 0;
    // The depth flags are rebuilt into compressor flags, and the record's own flags are discarded.
    // With the default 0x0001E072, bits 0x10, 0x8000 and 0x2 are set, so cf is 0xE.
    if (f & 0x10u) cf |= 0x2u;
    if (f & 0x8000u) cf |= 0x4u;
    if (f & 0x20000u) cf |= 0x20u;
    if (f & 0x4u) cf |= 0x10u;
    if (f & 0x2u) cf |= 0x8u;
    if (f & 0x200000u) cf |= 0x400u;
    if (f & 0x400000u) cf |= 0x800u;
    rec.flags = static_cast<int32_t>(cf);
    int32_t df = 0;
    // The detector flags are rebuilt from scratch as well. With the defaults, 0x2000 is set and
    // 0x4000 is set, so df is 0x8.
    if (s->flags & 0x2000u) df |= 0x8;
    if (!(s->flags & 0x4000u)) df |= 0x4;
    rec.detector.flags = df;
    m2n_compressor_setup(&dm->compressor, &rec, fs, b);
    // All four bands share the one compressor configuration and differ only in mode and limit.
    // With default cf 0xE, every band_mode stays 0xE, since enable_b is 1 everywhere and bit 0x10
    // is already clear.
    for (int k = 0; k < 4; ++k) {
        uint32_t m = dm->compressor.flags;
        if (!s->enable_b[k]) m &= ~0x8u;
        if (!s->enable_a[k]) m &= ~0x10u;
        dm->band_mode[k] = m;
        dm->band_limit_db[k] = s->band_gain_db[k];
    }
    // Cut-offs at or below 20.1 Hz switch the filter off and leave its coefficients unbuilt.
    dm->highpass_on = s->highpass_hz > 20.1f;
    if (dm->highpass_on) kv_biquad_high_pass(&dm->highpass, s->highpass_hz, fs);
    m2n_limiter_record l1 = s->limiter1, l2 = s->limiter2;
    // Both limiters take their sample times and switch gain from compressor entries 29–31,
    // overriding their own records.
    l1.sample_time1_ms = l2.sample_time1_ms = rec.v[29];
    l1.sample_time2_ms = l2.sample_time2_ms = rec.v[30];
    l1.gain3_db = l2.gain3_db = rec.v[31];
    m2n_limiter_setup(&dm->limiter_1, &l1, fs, b);
    dm->lowpass_on = s->lowpass_hz > 20.1f;
    if (dm->lowpass_on) kv_biquad_low_pass(&dm->lowpass, s->lowpass_hz, fs);
    m2n_limiter_setup(&dm->limiter_2, &l2, fs, b);
}

void m2n_depth_reset(const m2n_depth_module* dm, m2n_depth_state* st) {
    *st = m2n_depth_state{};
    // Every band's compressor state starts from the same shared configuration.
    for (auto& band : st->band) m2n_compressor_reset(&dm->compressor, &band);
    m2n_limiter_reset(&st->limiter_1);
    m2n_limiter_reset(&st->limiter_2);
}

// --- delay lines --------------------------------------------------------------------

void m2n_delay_line_derive(m2n_delay_line* line, float main_ms, float second_ms, float coeff,
                           float gain_db, float fs, int extra_frame) {
    // Milliseconds to samples; for example, 11 ms at 48 kHz is 528. The main delay is clamped to
    // at least 1. With extra_frame, a further frame of n samples is kept free at the end of the
    // buffer.
    long d1 = std::lround(main_ms * 0.001 * fs);
    const long max1 = extra_frame ? line->main_length - line->n - 1 : line->main_length - 1;
    line->main_delay = static_cast<int32_t>(std::max(1L, std::min(d1, max1)));
    long d2 = std::lround(second_ms * 0.001 * fs);
    // The second delay is clamped to 1 to second_length.
    line->second_delay = static_cast<int32_t>(std::max(1L, std::min(d2, static_cast<long>(line->second_length))));
    line->coefficient = coeff;
    line->gain = m2n_amp(gain_db);
}

void m2n_delay_reset(const m2n_delay_line* line, m2n_delay_memory* mem) {
    // Null buffers are skipped. A main buffer marked shared is left untouched, and only this
    // line's positions are reset.
    if (mem->main && !line->shared) std::memset(mem->main, 0, sizeof(float) * line->main_length);
    if (mem->second) std::memset(mem->second, 0, sizeof(float) * line->second_length);
    mem->main_pos = 0;
    mem->second_pos = 0;
}

void m2n_room_network_derive(m2n_room_network* net, float fs) {
    // The entries are interleaved: entry 2i feeds line i of bank 0 and entry 2i + 1 line i of bank
    // 1. With an odd count, the last entry is not used.
    for (int i = 0; i < net->count / 2; ++i)
        for (int bank = 0; bank < 2; ++bank) {
            const m2n_room_entry& e = net->entry[2 * i + bank];
            // The entry times are scaled per network before conversion. For example, main_ms 30
            // with scale_a 0.47 becomes 14.1 ms, or 677 samples at 48 kHz.
            m2n_delay_line_derive(&net->bank[bank][i], net->scale_a * e.main_ms, net->scale_b * e.second_ms,
                                  e.coefficient, e.gain_db, fs, 1);
        }
}
