// Biquad designers for the device's equaliser types, the dispatcher and the
// block runners. Designs use the bilinear transform with K = tan(pi f / fs).
#include "kv_biquad.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kv_biquad_internal.h"
#include "zor_settings.h"

namespace kv_biquad_detail {

// Clamping f to fs/2 keeps the tangent's argument at most pi/2, so every f between fs/2 and the
// dispatcher's 0.95 fs limit gives the same, very large K. Example: f = 1000, fs = 48000 gives K =
// tan(pi/48) ≈ 0.0655.
double prewarp(float f, float fs) {
    const double fc = std::fmin(static_cast<double>(f), static_cast<double>(fs) / 2.0);
    return std::tan(M_PI * fc / fs);
}

Shelf shelf(float f, float g, float fs, int n, bool low) {
    const double k = prewarp(f, fs);
    Shelf s;
    // d = G^(1/n) with G = 10^(g/20); first-order parts contribute d and second-order parts d², so
    // the parts of one order-n shelf multiply to G. Example: g = 12, n = 2 gives G ≈ 3.98 and d ≈
    // 1.995; g = -6, n = 1 gives d ≈ 0.501.
    s.d = std::pow(std::pow(10.0, g / 20.0), 1.0 / n);
    // For a cut (d < 1) the corner moves to K/d for the low shelf and K·d for the high. Working
    // through the section formulas, this makes a cut of -g dB the exact reciprocal of a boost of g
    // dB at the same f. A boost keeps K.
    s.k = g < 0 ? (low ? k / s.d : k * s.d) : k;
    s.v = 1.0 / s.k;
    return s;
}

// Rounds the double-precision design to the float coefficients the runners use; a0 is implied as
// 1.
void store(kv_biquad* out, const Sec& s) {
    out->b0 = static_cast<float>(s.b0);
    out->b1 = static_cast<float>(s.b1);
    out->b2 = static_cast<float>(s.b2);
    out->a1 = static_cast<float>(s.a1);
    out->a2 = static_cast<float>(s.a2);
}

// Bilinear transform of 1/(p² + 2 sin(t) p + 1) with p = V (1 - z⁻¹)/(1 + z⁻¹), divided through by
// the z⁰ term d. Because sin² + cos² = 1, d equals V² + 2V sin t + 1. Example: t = pi/4 gives
// damping 2 sin t ≈ 1.414, Q ≈ 0.707.
Sec lp2(double v, double t) {
    const double s = std::sin(t), c = std::cos(t);
    const double d = (v + s) * (v + s) + c * c;
    return {1 / d, 2 / d, 1 / d, 2 * ((s - v) * (v + s) + c * c) / d, ((s - v) * (s - v) + c * c) / d};
}

// The same pole pair for p²/(p² + 2 sin(t) p + 1) with p = (1 - z⁻¹)/(K (1 + z⁻¹)); the numerator
// 1, -2, 1 puts a double zero at 0 Hz.
Sec hp2(double k, double t) {
    const double s = std::sin(t), c = std::cos(t);
    const double d = (k + s) * (k + s) + c * c;
    return {1 / d, -2 / d, 1 / d, 2 * ((k - s) * (k + s) - c * c) / d, ((k - s) * (k - s) + c * c) / d};
}

// Bilinear transform of 1/(p + 1): the zero at Nyquist makes b0 equal b1, and the single pole sits
// at z = (V - 1)/(V + 1).
Sec lp1(double v) {
    const double b = 1 / (v + 1);
    return {b, b, 0, (1 - v) / (v + 1), 0};
}

// Bilinear transform of p/(p + 1): b1 = -b0 puts the zero at 0 Hz.
Sec hp1(double k) {
    const double b = 1 / (k + 1);
    return {b, -b, 0, (k - 1) / (k + 1), 0};
}

// Low shelf (p² + 2 sin(t) d p + d²)/(p² + 2 sin(t) p + 1) in p = V' (1 - z⁻¹)/(1 + z⁻¹), with
// gain d² at 0 Hz and 1 at Nyquist. m² + cd and u² + cd are the numerator's first and last
// coefficients before division by den.
Sec ls2(const Shelf& sh, double t) {
    const double s = std::sin(t), c = std::cos(t), v = sh.v, d = sh.d;
    const double den = (v + s) * (v + s) + c * c;
    const double m = v + s * d, u = s * d - v, cd = c * c * d * d;
    return {(m * m + cd) / den, 2 * (u * m + cd) / den, (u * u + cd) / den,
            2 * ((s - v) * (v + s) + c * c) / den, ((s - v) * (s - v) + c * c) / den};
}

// Mirror of ls2 in p = (1 - z⁻¹)/(K' (1 + z⁻¹)) with numerator d² p² + 2 sin(t) d p + 1, so the
// gain is 1 at 0 Hz and d² at Nyquist.
Sec hs2(const Shelf& sh, double t) {
    const double s = std::sin(t), c = std::cos(t), k = sh.k, d = sh.d;
    const double den = (s + k) * (s + k) + c * c;
    const double m = s * d + k, u = k - s * d, cd = c * c * d * d;
    return {(m * m + cd) / den, 2 * (u * m - cd) / den, (u * u + cd) / den,
            2 * ((k - s) * (s + k) - c * c) / den, ((k - s) * (k - s) + c * c) / den};
}

// First-order low shelf (p + d)/(p + 1): gain d at 0 Hz, 1 at Nyquist.
Sec ls1(const Shelf& sh) {
    const double p = 1 / (sh.v + 1);
    return {(sh.v + sh.d) * p, (sh.d - sh.v) * p, 0, (1 - sh.v) * p, 0};
}

// First-order high shelf (d p + 1)/(p + 1) in p = (1 - z⁻¹)/(K' (1 + z⁻¹)): gain 1 at 0 Hz, d at
// Nyquist.
Sec hs1(const Shelf& sh) {
    const double p = 1 / (sh.k + 1);
    return {(sh.k + sh.d) * p, (sh.k - sh.d) * p, 0, (sh.k - 1) * p, 0};
}

}  // namespace kv_biquad_detail

using namespace kv_biquad_detail;

namespace {

// Section angles t, with 2 sin t as a section's damping. pi/4 alone forms the second-order
// Butterworth, pi/6 with a first-order part the third order, and pi/8 with 3pi/8 the fourth.
const double kPi8 = M_PI / 8, kPi6 = M_PI / 6, kPi4 = M_PI / 4, k3Pi8 = 3 * M_PI / 8;

// Q of the Q types: q' = max(q0, (Q - 0.2) / 7 + q0), the first part in float.
double qTypeQ(float q, double q0) {
    // Computed in float before widening. Examples with q0 = 0.71: Q = 7.2 gives t = 1 and Q' =
    // 1.71, and any Q at or below 0.2 gives q0.
    const float t = (q - 0.2f) / 7.0f;
    return std::fmax(q0, t + q0);
}

// b0 = 1 with every other coefficient zero makes y[n] = x[n].
void unity(kv_biquad* out) { *out = kv_biquad{1, 0, 0, 0, 0}; }

}  // namespace

extern "C" {

// Several types share a code: 24 and 25 give the same code as 1, and 32 and 33 the same as 2, so
// the mapping cannot be inverted.
int kv_eq_type_to_zor(int type) {
    // Indexed by equaliser type (qly_eq_type); the Linkwitz-Riley 24 dB halves
    // run on the device as plain second-order low and high passes.
    static const int kCodes[37] = {
        ZOR_EQ_OFF, ZOR_EQ_LOW_PASS, ZOR_EQ_HIGH_PASS, ZOR_EQ_LOW_SHELVING, ZOR_EQ_HIGH_SHELVING, ZOR_EQ_BELL,
        ZOR_EQ_ALL_PASS, ZOR_EQ_AP_1, ZOR_EQ_LS_1, ZOR_EQ_LS_3_A, ZOR_EQ_LS_3_B, ZOR_EQ_LS_4_A, ZOR_EQ_LS_4_B,
        ZOR_EQ_HS_1, ZOR_EQ_HS_3_A, ZOR_EQ_HS_3_B, ZOR_EQ_HS_4_A, ZOR_EQ_HS_4_B, ZOR_EQ_LP_1, ZOR_EQ_LPLR_2,
        ZOR_EQ_LP_3_A, ZOR_EQ_LP_3_B, ZOR_EQ_LP_4_A, ZOR_EQ_LP_4_B, ZOR_EQ_LOW_PASS, ZOR_EQ_LOW_PASS,
        ZOR_EQ_HP_1, ZOR_EQ_HPLR_2, ZOR_EQ_HP_3_A, ZOR_EQ_HP_3_B, ZOR_EQ_HP_4_A, ZOR_EQ_HP_4_B,
        ZOR_EQ_HIGH_PASS, ZOR_EQ_HIGH_PASS, ZOR_EQ_HP_Q, ZOR_EQ_LS_Q, ZOR_EQ_HS_Q,
    };
    // The range check comes before the table read. Bad input ends the process instead of returning
    // an error, so callers must validate first.
    if (type < 0 || type > 36) {
        std::fprintf(stderr, "ERROR: Invalid Zor EQ type (%d)\n", type);
        std::exit(1);
    }
    return kCodes[type];
}

// type here is a device code. Codes 0 and above 39 are never active. The gain-carrying codes (bell
// and every shelf) are active only when |gain| exceeds 0.01 dB, and all other codes are active
// whatever the gain.
int kv_eq_is_active(float gain, int type) {
    if (type == 0 || type > 39) return 0;
    const bool gainType = (type >= 1 && type <= 3) || (type >= 8 && type <= 17) || type == 31 || type == 32;
    if (gainType) return std::fabs(gain) > 0.01f ? 1 : 0;
    return 1;
}

// Example: fs = 48000 accepts 20 ≤ f ≤ 45600 Hz; any f above 24000 reaches the designers and is
// clamped to fs/2 by prewarp. Code 34 has no design and gives unity here.
void kv_biquad_design(kv_biquad* out, float f, float g, float q, float fs, int type) {
    // Written as negations so that a non-finite frequency also gives unity.
    if (!kv_eq_is_active(g, type) || !(f >= 20.0f) || !(f <= 0.95f * fs) || type == 34 || type > 39) {
        unity(out);
        return;
    }
    switch (type) {
        case ZOR_EQ_BELL: return kv_biquad_bell(out, f, g, q, fs);
        case ZOR_EQ_LOW_SHELVING: return kv_biquad_low_shelving(out, f, g, fs);
        case ZOR_EQ_HIGH_SHELVING: return kv_biquad_high_shelving(out, f, g, fs);
        case ZOR_EQ_LOW_PASS: return kv_biquad_low_pass(out, f, fs);
        case ZOR_EQ_HIGH_PASS: return kv_biquad_high_pass(out, f, fs);
        case ZOR_EQ_ALL_PASS: return kv_biquad_all_pass(out, f, q, fs);
        case ZOR_EQ_AP_1: return kv_biquad_ap_1(out, f, fs);
        case ZOR_EQ_LS_1: return kv_biquad_ls_1(out, f, g, fs);
        case ZOR_EQ_LS_3_A: return kv_biquad_ls_3_a(out, f, g, fs);
        case ZOR_EQ_LS_3_B: return kv_biquad_ls_3_b(out, f, g, fs);
        case ZOR_EQ_LS_4_A: return kv_biquad_ls_4_a(out, f, g, fs);
        case ZOR_EQ_LS_4_B: return kv_biquad_ls_4_b(out, f, g, fs);
        case ZOR_EQ_HS_1: return kv_biquad_hs_1(out, f, g, fs);
        case ZOR_EQ_HS_3_A: return kv_biquad_hs_3_a(out, f, g, fs);
        case ZOR_EQ_HS_3_B: return kv_biquad_hs_3_b(out, f, g, fs);
        case ZOR_EQ_HS_4_A: return kv_biquad_hs_4_a(out, f, g, fs);
        case ZOR_EQ_HS_4_B: return kv_biquad_hs_4_b(out, f, g, fs);
        case ZOR_EQ_LP_1: return kv_biquad_lp_1(out, f, fs);
        case ZOR_EQ_LPLR_2: return kv_biquad_lplr_2(out, f, fs);
        case ZOR_EQ_LP_3_A: return kv_biquad_lp_3_a(out, f, fs);
        case ZOR_EQ_LP_3_B: return kv_biquad_lp_3_b(out, f, fs);
        case ZOR_EQ_LP_4_A: return kv_biquad_lp_4_a(out, f, fs);
        case ZOR_EQ_LP_4_B: return kv_biquad_lp_4_b(out, f, fs);
        case ZOR_EQ_HP_1: return kv_biquad_hp_1(out, f, fs);
        case ZOR_EQ_HPLR_2: return kv_biquad_hplr_2(out, f, fs);
        case ZOR_EQ_HP_3_A: return kv_biquad_hp_3_a(out, f, fs);
        case ZOR_EQ_HP_3_B: return kv_biquad_hp_3_b(out, f, fs);
        case ZOR_EQ_HP_4_A: return kv_biquad_hp_4_a(out, f, fs);
        case ZOR_EQ_HP_4_B: return kv_biquad_hp_4_b(out, f, fs);
        case ZOR_EQ_HP_Q: return kv_biquad_hp_q(out, f, q, fs);
        case ZOR_EQ_LS_Q: return kv_biquad_ls_q(out, f, g, q, fs);
        case ZOR_EQ_HS_Q: return kv_biquad_hs_q(out, f, g, q, fs);
        case 33: return kv_biquad_lp_q(out, f, q, fs);  // low pass with Q, no named device code
        // The runners subtract a1·y[n-1] and a2·y[n-2], so a1 = -1 adds the previous output (y = x
        // + y1), and a1 = -2, a2 = 1 gives y = x + 2 y1 - y2.
        case 35: *out = kv_biquad{1, 0, 0, -1, 0}; return;   // running sum
        case 36: *out = kv_biquad{1, 0, 0, -2, 1}; return;   // double running sum
        case 37: *out = kv_biquad{1, -1, 0, 0, 0}; return;   // first difference
        case 38: *out = kv_biquad{1, -2, 1, 0, 0}; return;   // second difference
        case 39: *out = kv_biquad{0, 0, 0, 0, 0}; return;    // mute
        default: unity(out); return;
    }
}

// Bilinear transform of (p² + n p + 1)/(p² + w p + 1) in p = (1 - z⁻¹)/(K (1 + z⁻¹)), with gain
// n/w at f. A boost puts a/q in the numerator and a cut puts it in the denominator, so a cut is
// the reciprocal of the same-size boost. Example: g = 6, q = 1 gives a ≈ 1.995, n ≈ 1.995, w = 1.
// The zero-gain return serves direct callers, who bypass the dispatcher's threshold.
void kv_biquad_bell(kv_biquad* out, float f, float g, float q, float fs) {
    if (g == 0.0f) return unity(out);
    const double k = prewarp(f, fs), a = std::pow(10.0, std::fabs(g) / 20.0);
    const double n = g > 0 ? a / q : 1.0 / q, w = g > 0 ? 1.0 / q : a / q;
    const double m = 1 / (w * k + 1 + k * k);
    store(out, {(n * k + 1 + k * k) * m, 2 * (k * k - 1) * m, (1 - n * k + k * k) * m, 2 * (k * k - 1) * m,
                (1 - w * k + k * k) * m});
}

// n = 2, so the single pi/4 section carries the whole gain: d² = G.
void kv_biquad_low_shelving(kv_biquad* out, float f, float g, float fs) { store(out, ls2(shelf(f, g, fs, 2, true), kPi4)); }
void kv_biquad_high_shelving(kv_biquad* out, float f, float g, float fs) { store(out, hs2(shelf(f, g, fs, 2, false), kPi4)); }
// A single pi/4 section is the whole second-order Butterworth (Q ≈ 0.707), for the high pass too.
void kv_biquad_low_pass(kv_biquad* out, float f, float fs) { store(out, lp2(1 / prewarp(f, fs), kPi4)); }
void kv_biquad_high_pass(kv_biquad* out, float f, float fs) { store(out, hp2(prewarp(f, fs), kPi4)); }

void kv_biquad_all_pass(kv_biquad* out, float f, float q, float fs) {
    const float fc = std::fmin(f, fs / 2);
    float theta = static_cast<float>(M_PI) * fc / (q * fs);
    // Keeps the bandwidth argument below pi/2: at pi/2 and above the poles leave
    // the unit circle.
    if (theta > kAllPassMaxAngle) theta = kAllPassMaxAngle;
    // Clamp example: q = 0.02 at f = 1000, fs = 48000 gives theta ≈ 3.27, which is cut back to
    // 0.49 pi ≈ 1.539.
    const double k = std::tan(theta);
    const double e = (k - 1) / (k + 1);
    const double c = -std::cos(2 * M_PI * fc / fs) * (1 - e);
    store(out, {-e, c, 1, c, -e});
}

// b0 = a1 and b1 = 1 mirror the denominator 1 + a z⁻¹, so the magnitude stays 1. Example: K ≈
// 0.0655 gives a ≈ -0.877.
void kv_biquad_ap_1(kv_biquad* out, float f, float fs) {
    const double k = prewarp(f, fs), a = (k - 1) / (k + 1);
    store(out, {a, 1, 0, a, 0});
}

// n = 1 puts the whole gain in one part: d = G.
void kv_biquad_ls_1(kv_biquad* out, float f, float g, float fs) { store(out, ls1(shelf(f, g, fs, 1, true))); }
// ls_3_a is the first-order part with d = G^(1/3) and ls_3_b the pi/6 section with d² = G^(2/3).
// ls_4_a and ls_4_b are the pi/8 and 3pi/8 sections, each with d² = G^(1/2). Each cascade reaches
// G at 0 Hz.
void kv_biquad_ls_3_a(kv_biquad* out, float f, float g, float fs) { store(out, ls1(shelf(f, g, fs, 3, true))); }
void kv_biquad_ls_3_b(kv_biquad* out, float f, float g, float fs) { store(out, ls2(shelf(f, g, fs, 3, true), kPi6)); }
void kv_biquad_ls_4_a(kv_biquad* out, float f, float g, float fs) { store(out, ls2(shelf(f, g, fs, 4, true), kPi8)); }
void kv_biquad_ls_4_b(kv_biquad* out, float f, float g, float fs) { store(out, ls2(shelf(f, g, fs, 4, true), k3Pi8)); }
// The high shelves split the gain the same way and reach G at Nyquist.
void kv_biquad_hs_1(kv_biquad* out, float f, float g, float fs) { store(out, hs1(shelf(f, g, fs, 1, false))); }
void kv_biquad_hs_3_a(kv_biquad* out, float f, float g, float fs) { store(out, hs1(shelf(f, g, fs, 3, false))); }
void kv_biquad_hs_3_b(kv_biquad* out, float f, float g, float fs) { store(out, hs2(shelf(f, g, fs, 3, false), kPi6)); }
void kv_biquad_hs_4_a(kv_biquad* out, float f, float g, float fs) { store(out, hs2(shelf(f, g, fs, 4, false), kPi8)); }
void kv_biquad_hs_4_b(kv_biquad* out, float f, float g, float fs) { store(out, hs2(shelf(f, g, fs, 4, false), k3Pi8)); }

// First-order low pass in V = 1/K; at f its gain is 1/√2, about -3 dB.
void kv_biquad_lp_1(kv_biquad* out, float f, float fs) { store(out, lp1(1 / prewarp(f, fs))); }

// Two lp1 sections multiplied out: p = 1/(V + 1) and r = 1 - V give the pole coefficient r p,
// doubled for a1 and squared for a2, so the gain at f is about -6 dB.
void kv_biquad_lplr_2(kv_biquad* out, float f, float fs) {
    const double v = 1 / prewarp(f, fs), p = 1 / (v + 1), r = 1 - v;
    store(out, {p * p, 2 * p * p, p * p, 2 * p * r, r * r * p * p});
}

// The same design as lp_1, used as the first-order part of the third-order cascade with lp_3_b.
void kv_biquad_lp_3_a(kv_biquad* out, float f, float fs) { store(out, lp1(1 / prewarp(f, fs))); }
void kv_biquad_lp_3_b(kv_biquad* out, float f, float fs) { store(out, lp2(1 / prewarp(f, fs), kPi6)); }
void kv_biquad_lp_4_a(kv_biquad* out, float f, float fs) { store(out, lp2(1 / prewarp(f, fs), kPi8)); }
void kv_biquad_lp_4_b(kv_biquad* out, float f, float fs) { store(out, lp2(1 / prewarp(f, fs), k3Pi8)); }
void kv_biquad_hp_1(kv_biquad* out, float f, float fs) { store(out, hp1(prewarp(f, fs))); }

// Square of hp1: (k - 1) p is hp1's a1, doubled for a1 and squared for a2.
void kv_biquad_hplr_2(kv_biquad* out, float f, float fs) {
    const double k = prewarp(f, fs), p = 1 / (k + 1);
    store(out, {p * p, -2 * p * p, p * p, 2 * p * (k - 1), (k - 1) * (k - 1) * p * p});
}

void kv_biquad_hp_3_a(kv_biquad* out, float f, float fs) { store(out, hp1(prewarp(f, fs))); }
void kv_biquad_hp_3_b(kv_biquad* out, float f, float fs) { store(out, hp2(prewarp(f, fs), kPi6)); }
void kv_biquad_hp_4_a(kv_biquad* out, float f, float fs) { store(out, hp2(prewarp(f, fs), kPi8)); }
void kv_biquad_hp_4_b(kv_biquad* out, float f, float fs) { store(out, hp2(prewarp(f, fs), k3Pi8)); }

// As hp2 with sin t replaced by h = 1/(2 Q') and cos² t by e = 1 - h²; h² + e = 1 still holds, so
// the denominator is K² + 2hK + 1. Q' ≥ 0.71 keeps h ≤ 0.704. Example: Q = 7.2 gives h ≈ 0.292.
void kv_biquad_hp_q(kv_biquad* out, float f, float q, float fs) {
    const double k = prewarp(f, fs), h = 1 / (2 * qTypeQ(q, 0.71)), e = 1 - h * h;
    const double d = (h + k) * (h + k) + e;
    store(out, {1 / d, -2 / d, 1 / d, 2 * ((k - h) * (h + k) - e) / d, ((k - h) * (k - h) + e) / d});
}

// The low-pass counterpart in V = 1/K, with r = V + h.
void kv_biquad_lp_q(kv_biquad* out, float f, float q, float fs) {
    const double v = 1 / prewarp(f, fs), h = 1 / (2 * qTypeQ(q, 0.71)), e = 1 - h * h;
    const double r = v + h, d = r * r + e;
    store(out, {1 / d, 2 / d, 1 / d, 2 * ((h - v) * r + e) / d, ((h - v) * (h - v) + e) / d});
}

// ls2 with h in place of sin t. A floor of 0.05 on Q' lets h reach 10 and e go negative; the
// expansion stays (p² + 2hdp + d²)/(p² + 2hp + 1), so the formulas still hold when the poles are
// real.
void kv_biquad_ls_q(kv_biquad* out, float f, float g, float q, float fs) {
    const Shelf sh = shelf(f, g, fs, 2, true);
    const double v = sh.v, dd = sh.d, h = 1 / (2 * qTypeQ(q, 0.05)), e = 1 - h * h;
    const double den = (v + h) * (v + h) + e;
    const double m = v + h * dd, u = h * dd - v, ed = e * dd * dd;
    store(out, {(m * m + ed) / den, 2 * (u * m + ed) / den, (u * u + ed) / den,
                2 * ((h - v) * (v + h) + e) / den, ((h - v) * (h - v) + e) / den});
}

// hs2 with the same h and e replacement as ls_q.
void kv_biquad_hs_q(kv_biquad* out, float f, float g, float q, float fs) {
    const Shelf sh = shelf(f, g, fs, 2, false);
    const double k = sh.k, dd = sh.d, h = 1 / (2 * qTypeQ(q, 0.05)), e = 1 - h * h;
    const double den = (h + k) * (h + k) + e;
    const double m = h * dd + k, u = k - h * dd, ed = e * dd * dd;
    store(out, {(m * m + ed) / den, 2 * (u * m - ed) / den, (u * u + ed) / den,
                2 * ((k - h) * (h + k) - e) / den, ((k - h) * (k - h) + e) / den});
}

// Both halves are the same pi/4 Butterworth section; running both gives its square, about -6 dB at
// f.
void kv_biquad_lplr_4_a(kv_biquad* out, float f, float fs) { store(out, lp2(1 / prewarp(f, fs), kPi4)); }
void kv_biquad_lplr_4_b(kv_biquad* out, float f, float fs) { store(out, lp2(1 / prewarp(f, fs), kPi4)); }
void kv_biquad_hplr_4_a(kv_biquad* out, float f, float fs) { store(out, hp2(prewarp(f, fs), kPi4)); }
void kv_biquad_hplr_4_b(kv_biquad* out, float f, float fs) { store(out, hp2(prewarp(f, fs), kPi4)); }

void kv_biquad_process(const kv_biquad* bq, kv_biquad_state* st, const float* in, float* out,
                       int count) {
    kv_biquad_process_strided(bq, st, in, out, count, 1);
}

void kv_biquad_process_strided(const kv_biquad* bq, kv_biquad_state* st, const float* in,
                               float* out, int count, int stride) {
    const float b0 = bq->b0, b1 = bq->b1, b2 = bq->b2, a1 = bq->a1, a2 = bq->a2;
    float x1 = st->x1, x2 = st->x2, y1 = st->y1, y2 = st->y2;
    for (int n = 0; n < count; ++n) {
        const float x = in[static_cast<long>(n) * stride];
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[static_cast<long>(n) * stride] = y;
    }
    *st = kv_biquad_state{x1, x2, y1, y2};
}

// The filter sees m·x, so x1 and x2 of the state hold scaled inputs. Each sample uses m before its
// glide step. Example: m = 0, target = 1, coef = 0.1 gives 0.1 after one sample and 0.19 after
// two; coef = 1 reaches target at once, coef = 0 holds m.
void kv_biquad_process_mix(const kv_biquad* bq, kv_biquad_state* st, float target, float* mix,
                           float coef, const float* in, float* out, int count) {
    const float b0 = bq->b0, b1 = bq->b1, b2 = bq->b2, a1 = bq->a1, a2 = bq->a2;
    float u1 = st->x1, u2 = st->x2, y1 = st->y1, y2 = st->y2, m = *mix;
    for (int n = 0; n < count; ++n) {
        const float x = in[n], u = m * x;
        const float y = b0 * u + b1 * u1 + b2 * u2 - a1 * y1 - a2 * y2;
        u2 = u1;
        u1 = u;
        y2 = y1;
        y1 = y;
        out[n] = (1.0f - m) * x + y;
        m = (1.0f - coef) * m + coef * target;
    }
    *st = kv_biquad_state{u1, u2, y1, y2};
    *mix = m;
}

}  // extern "C"
