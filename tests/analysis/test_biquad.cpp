// Biquad designers against analog prototypes through the bilinear transform,
// the dispatcher's fallbacks, the device type mapping, and the runners.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "filter_reference.h"
#include "kv_biquad.h"

namespace {

using ref::cd;

// Maps a user Q to the prototype's pole Q: Q at or below 0.2 gives q0, and each 7 above adds 1. Q
// 2 with q0 0.71 gives 0.71 + 1.8 / 7, about 0.967.
double qPrime(double q, double q0) { return std::max(q0, (q - 0.2) / 7 + q0); }

// One designer, paired with the analog transfer function it must reproduce after the bilinear
// transform.
struct DesignCase {
    const char* name;
    std::function<void(kv_biquad*, float f, float fs)> design;
    ref::Analog analog;
};

// The angles that the second-order prototypes below pass to ref::b2.
const double p8 = M_PI / 8, p6 = M_PI / 6, p4 = M_PI / 4, p38 = 3 * M_PI / 8;

// Each entry pairs a designer with its analog prototype in normalised s. Each _a and _b designer
// is compared with a single first- or second-order section, and perOrder is given the total gain
// and an order.
std::vector<DesignCase> designCases() {
    using namespace ref;
    // B2 fixes an angle and BQ fixes a pole Q, each returning a section of s for lowShelf and
    // highShelf.
    auto B2 = [](double t) { return [t](cd x) { return b2(x, t); }; };
    auto B1 = [](cd x) { return b1(x); };
    auto BQ = [](double q) { return [q](cd x) { return bq(x, q); }; };
    // 6 and 9 dB as amplitudes, about 1.995 and 2.818, for the bell prototypes.
    const double a6 = std::pow(10.0, 6 / 20.0), a9 = std::pow(10.0, 9 / 20.0);
    // A bell boost puts the amplitude into the numerator's middle term, and a cut puts it into the
    // denominator's, so the cut is the boost turned upside down.
    return {
        {"bell +6 dB Q 2", [](kv_biquad* o, float f, float fs) { kv_biquad_bell(o, f, 6, 2, fs); },
         [=](cd x) { return (x * x + a6 / 2 * x + 1.0) / (x * x + x / 2.0 + 1.0); }},
        {"bell -9 dB Q 0.7", [](kv_biquad* o, float f, float fs) { kv_biquad_bell(o, f, -9, 0.7f, fs); },
         [=](cd x) { return (x * x + x / 0.7 + 1.0) / (x * x + a9 / 0.7 * x + 1.0); }},
        {"low shelving +6", [](kv_biquad* o, float f, float fs) { kv_biquad_low_shelving(o, f, 6, fs); },
         [=](cd x) { return lowShelf(B2(p4), 2, perOrder(6, 2), x); }},
        {"low shelving -6", [](kv_biquad* o, float f, float fs) { kv_biquad_low_shelving(o, f, -6, fs); },
         [=](cd x) { return lowShelf(B2(p4), 2, perOrder(-6, 2), x); }},
        {"high shelving +6", [](kv_biquad* o, float f, float fs) { kv_biquad_high_shelving(o, f, 6, fs); },
         [=](cd x) { return highShelf(B2(p4), perOrder(6, 2), x); }},
        {"high shelving -6", [](kv_biquad* o, float f, float fs) { kv_biquad_high_shelving(o, f, -6, fs); },
         [=](cd x) { return highShelf(B2(p4), perOrder(-6, 2), x); }},
        {"low pass", [](kv_biquad* o, float f, float fs) { kv_biquad_low_pass(o, f, fs); },
         [=](cd x) { return 1.0 / b2(x, p4); }},
        {"high pass", [](kv_biquad* o, float f, float fs) { kv_biquad_high_pass(o, f, fs); },
         [=](cd x) { return x * x / b2(x, p4); }},
        {"ap_1", [](kv_biquad* o, float f, float fs) { kv_biquad_ap_1(o, f, fs); },
         [](cd x) { return (1.0 - x) / (1.0 + x); }},
        {"ls_1 +6", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_1(o, f, 6, fs); },
         [=](cd x) { return lowShelf(B1, 1, perOrder(6, 1), x); }},
        {"ls_1 -6", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_1(o, f, -6, fs); },
         [=](cd x) { return lowShelf(B1, 1, perOrder(-6, 1), x); }},
        {"ls_3_a +9", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_3_a(o, f, 9, fs); },
         [=](cd x) { return lowShelf(B1, 1, perOrder(9, 3), x); }},
        {"ls_3_b -9", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_3_b(o, f, -9, fs); },
         [=](cd x) { return lowShelf(B2(p6), 2, perOrder(-9, 3), x); }},
        {"ls_4_a +12", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_4_a(o, f, 12, fs); },
         [=](cd x) { return lowShelf(B2(p8), 2, perOrder(12, 4), x); }},
        {"ls_4_b -12", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_4_b(o, f, -12, fs); },
         [=](cd x) { return lowShelf(B2(p38), 2, perOrder(-12, 4), x); }},
        {"hs_1 -6", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_1(o, f, -6, fs); },
         [=](cd x) { return highShelf(B1, perOrder(-6, 1), x); }},
        {"hs_3_a -9", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_3_a(o, f, -9, fs); },
         [=](cd x) { return highShelf(B1, perOrder(-9, 3), x); }},
        {"hs_3_b +9", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_3_b(o, f, 9, fs); },
         [=](cd x) { return highShelf(B2(p6), perOrder(9, 3), x); }},
        {"hs_4_a -12", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_4_a(o, f, -12, fs); },
         [=](cd x) { return highShelf(B2(p8), perOrder(-12, 4), x); }},
        {"hs_4_b +12", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_4_b(o, f, 12, fs); },
         [=](cd x) { return highShelf(B2(p38), perOrder(12, 4), x); }},
        {"lp_1", [](kv_biquad* o, float f, float fs) { kv_biquad_lp_1(o, f, fs); },
         [](cd x) { return 1.0 / b1(x); }},
        {"lplr_2", [](kv_biquad* o, float f, float fs) { kv_biquad_lplr_2(o, f, fs); },
         [](cd x) { return 1.0 / (b1(x) * b1(x)); }},
        {"lp_3_a", [](kv_biquad* o, float f, float fs) { kv_biquad_lp_3_a(o, f, fs); },
         [](cd x) { return 1.0 / b1(x); }},
        {"lp_3_b", [](kv_biquad* o, float f, float fs) { kv_biquad_lp_3_b(o, f, fs); },
         [](cd x) { return 1.0 / b2(x, p6); }},
        {"lp_4_a", [](kv_biquad* o, float f, float fs) { kv_biquad_lp_4_a(o, f, fs); },
         [](cd x) { return 1.0 / b2(x, p8); }},
        {"lp_4_b", [](kv_biquad* o, float f, float fs) { kv_biquad_lp_4_b(o, f, fs); },
         [](cd x) { return 1.0 / b2(x, p38); }},
        {"hp_1", [](kv_biquad* o, float f, float fs) { kv_biquad_hp_1(o, f, fs); },
         [](cd x) { return x / b1(x); }},
        {"hplr_2", [](kv_biquad* o, float f, float fs) { kv_biquad_hplr_2(o, f, fs); },
         [](cd x) { return x * x / (b1(x) * b1(x)); }},
        {"hp_3_a", [](kv_biquad* o, float f, float fs) { kv_biquad_hp_3_a(o, f, fs); },
         [](cd x) { return x / b1(x); }},
        {"hp_3_b", [](kv_biquad* o, float f, float fs) { kv_biquad_hp_3_b(o, f, fs); },
         [](cd x) { return x * x / b2(x, p6); }},
        {"hp_4_a", [](kv_biquad* o, float f, float fs) { kv_biquad_hp_4_a(o, f, fs); },
         [](cd x) { return x * x / b2(x, p8); }},
        {"hp_4_b", [](kv_biquad* o, float f, float fs) { kv_biquad_hp_4_b(o, f, fs); },
         [](cd x) { return x * x / b2(x, p38); }},
        {"hp_q Q 2", [](kv_biquad* o, float f, float fs) { kv_biquad_hp_q(o, f, 2, fs); },
         [](cd x) { return x * x / bq(x, qPrime(2, 0.71)); }},
        {"lp_q Q 5", [](kv_biquad* o, float f, float fs) { kv_biquad_lp_q(o, f, 5, fs); },
         [](cd x) { return 1.0 / bq(x, qPrime(5, 0.71)); }},
        {"ls_q +6 Q 1", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_q(o, f, 6, 1, fs); },
         [=](cd x) { return lowShelf(BQ(qPrime(1, 0.05)), 2, perOrder(6, 2), x); }},
        {"ls_q -6 Q 4", [](kv_biquad* o, float f, float fs) { kv_biquad_ls_q(o, f, -6, 4, fs); },
         [=](cd x) { return lowShelf(BQ(qPrime(4, 0.05)), 2, perOrder(-6, 2), x); }},
        {"hs_q -6 Q 1", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_q(o, f, -6, 1, fs); },
         [=](cd x) { return highShelf(BQ(qPrime(1, 0.05)), perOrder(-6, 2), x); }},
        {"hs_q +6 Q 4", [](kv_biquad* o, float f, float fs) { kv_biquad_hs_q(o, f, 6, 4, fs); },
         [=](cd x) { return highShelf(BQ(qPrime(4, 0.05)), perOrder(6, 2), x); }},
        {"lplr_4_a", [](kv_biquad* o, float f, float fs) { kv_biquad_lplr_4_a(o, f, fs); },
         [](cd x) { return 1.0 / b2(x, p4); }},
        {"lplr_4_b", [](kv_biquad* o, float f, float fs) { kv_biquad_lplr_4_b(o, f, fs); },
         [](cd x) { return 1.0 / b2(x, p4); }},
        {"hplr_4_a", [](kv_biquad* o, float f, float fs) { kv_biquad_hplr_4_a(o, f, fs); },
         [](cd x) { return x * x / b2(x, p4); }},
        {"hplr_4_b", [](kv_biquad* o, float f, float fs) { kv_biquad_hplr_4_b(o, f, fs); },
         [](cd x) { return x * x / b2(x, p4); }},
    };
}

TEST(BiquadDesign, EachDesignerMatchesItsAnalogPrototypeThroughTheBilinearTransform) {
    struct Corner {
        double f0, fs;
    } const corners[] = {{1000, 48000}, {6000, 48000}, {150, 44100}, {2000, 96000}};
    // Corners low and high relative to fs at three rates. The 150 Hz corner gets the looser
    // tolerance below.
    for (const auto& c : designCases()) {
        for (const auto& k : corners) {
            kv_biquad b;
            // Coefficients are designed in float even though the reference is double.
            c.design(&b, static_cast<float>(k.f0), static_cast<float>(k.fs));
            // Points from DC through the corner up to Nyquist, including 0.45 fs.
            for (double f : {0.0, k.f0 / 4, k.f0 / 2, k.f0, 2 * k.f0, 4 * k.f0, 0.45 * k.fs, k.fs / 2}) {
                // want is the analog value at the s that f maps to for this corner and rate; got
                // is the digital response.
                const cd want = c.analog(ref::s(f, k.f0, k.fs));
                const cd got = ref::response(b, f, k.fs);
                // Float coefficients: the error grows as the corner nears DC.
                const double tol = (k.f0 < 500 ? 2e-3 : 2e-4) * (1 + std::abs(want));
                // With |want| = 2 at a 1 kHz corner, the allowed error is 2e-4 · 3 = 6e-4.
                ASSERT_NEAR(std::abs(got - want), 0.0, tol)
                    << c.name << " at " << f << " Hz, corner " << k.f0 << " Hz, fs " << k.fs << ": got "
                    << std::abs(got) << " want " << std::abs(want);
            }
        }
    }
}

TEST(BiquadDesign, CornerAboveNyquistIsDesignedAtNyquist) {
    kv_biquad a, b;
    // 30000 Hz at 48 kHz must give the same coefficients as 24000 Hz.
    kv_biquad_low_pass(&a, 30000, 48000);
    kv_biquad_low_pass(&b, 24000, 48000);
    EXPECT_FLOAT_EQ(a.b0, b.b0);
    EXPECT_FLOAT_EQ(a.a1, b.a1);
    EXPECT_FLOAT_EQ(a.a2, b.a2);
}

TEST(BiquadDesign, QTypesMapQOntoTheirPoleQ) {
    // The high pass with Q has |H| = q' at its corner.
    struct Case {
        float q;
        double qp;
    } const cases[] = {{0.2f, 0.71}, {0.1f, 0.71}, {7.2f, 1.71}, {2.0f, 0.71 + 1.8 / 7}};
    // 0.2 and 0.1 both map to the floor 0.71, and 7.2 maps to 0.71 + 7 / 7 = 1.71.
    for (const auto& c : cases) {
        kv_biquad b;
        kv_biquad_hp_q(&b, 1000, c.q, 48000);
        // For s^2 / (s^2 + s / Q + 1) at s = j the magnitude is exactly Q, so this reads back the
        // pole Q.
        EXPECT_NEAR(std::abs(ref::response(b, 1000, 48000)), c.qp, 1e-4) << "Q " << c.q;
    }
}

TEST(BiquadDesign, BellCutIsTheExactInverseOfTheBoost) {
    for (float g : {1.5f, 6.0f, 15.0f}) {
        kv_biquad up, down;
        kv_biquad_bell(&up, 2500, g, 1.4f, 48000);
        kv_biquad_bell(&down, 2500, -g, 1.4f, 48000);
        // Points below, at and above the 2.5 kHz centre, up to 20 kHz. The product must be 1
        // within 1e-5.
        for (double f : {100.0, 1000.0, 2500.0, 7000.0, 20000.0})
            EXPECT_NEAR(std::abs(ref::response(up, f, 48000) * ref::response(down, f, 48000)), 1.0, 1e-5)
                << g << " dB at " << f;
    }
    kv_biquad flat;
    // At 0 dB the bell must reduce exactly to a pass-through.
    kv_biquad_bell(&flat, 2500, 0, 1, 48000);
    EXPECT_EQ(flat.b0, 1.0f);
    EXPECT_EQ(flat.b1, 0.0f);
    EXPECT_EQ(flat.a2, 0.0f);
}

// Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
bool stable(const kv_biquad& b) { return std::fabs(b.a2) < 1 && std::fabs(b.a1) < 1 + b.a2; }

TEST(BiquadAllPass, StaysStableAndFlatEvenWhenBandwidthReachesNyquist) {
    struct Case {
        float f, q, fs;
    } const cases[] = {
        {1000, 1, 48000}, {10000, 0.7f, 48000}, {12000, 0.5f, 48000},  // f/Q = fs/2
        {20000, 0.3f, 48000}, {40000, 0.2f, 96000}, {22050, 0.1f, 44100}, {5000, 0.05f, 48000},
    };
    // The later cases put the centre at or near fs / 2, or use a very small Q.
    for (const auto& c : cases) {
        kv_biquad b;
        kv_biquad_all_pass(&b, c.f, c.q, c.fs);
        EXPECT_TRUE(stable(b)) << c.f << " Hz Q " << c.q << ": a1 " << b.a1 << " a2 " << b.a2;
        // An all-pass has unit magnitude from DC to near Nyquist.
        for (double f : {0.0, 100.0, 1000.0, double(c.f), 0.49 * c.fs})
            EXPECT_NEAR(std::abs(ref::response(b, f, c.fs)), 1.0, 1e-4) << c.f << " Hz Q " << c.q << " at " << f;
        // The band is inverted at its centre.
        const cd centre = ref::response(b, std::fmin(c.f, c.fs / 2), c.fs);
        // The response is -1 at a centre below Nyquist. At 22050 Hz with fs 44100 the centre
        // equals fs / 2, the condition is false and +1 is expected.
        EXPECT_NEAR(centre.real(), c.f < c.fs / 2 ? -1.0 : 1.0, 1e-3) << c.f << " Hz Q " << c.q;

        // An impulse through it dies away.
        kv_biquad_state st{};
        // An impulse run through in place: after 20000 samples it must be below 1e-3.
        std::vector<float> x(20000, 0.0f);
        x[0] = 1.0f;
        kv_biquad_process(&b, &st, x.data(), x.data(), static_cast<int>(x.size()));
        EXPECT_LT(std::fabs(x.back()), 1e-3f) << c.f << " Hz Q " << c.q;
    }
}

TEST(BiquadDispatch, EachDeviceCodeRunsItsDesigner) {
    using D = std::function<void(kv_biquad*)>;
    const float f = 1500, g = -4.5f, q = 2.5f, fs = 48000;
    // Slot k holds the designer that device code k must run. Slot 0 is never called, because the
    // loop starts at 1.
    const D designers[34] = {
        nullptr,
        [&](kv_biquad* o) { kv_biquad_bell(o, f, g, q, fs); },
        [&](kv_biquad* o) { kv_biquad_low_shelving(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_high_shelving(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_low_pass(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_high_pass(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_all_pass(o, f, q, fs); },
        [&](kv_biquad* o) { kv_biquad_ap_1(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_ls_1(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_ls_3_a(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_ls_3_b(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_ls_4_a(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_ls_4_b(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_hs_1(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_hs_3_a(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_hs_3_b(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_hs_4_a(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_hs_4_b(o, f, g, fs); },
        [&](kv_biquad* o) { kv_biquad_lp_1(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_lplr_2(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_lp_3_a(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_lp_3_b(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_lp_4_a(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_lp_4_b(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hp_1(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hplr_2(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hp_3_a(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hp_3_b(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hp_4_a(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hp_4_b(o, f, fs); },
        [&](kv_biquad* o) { kv_biquad_hp_q(o, f, q, fs); },
        [&](kv_biquad* o) { kv_biquad_ls_q(o, f, g, q, fs); },
        [&](kv_biquad* o) { kv_biquad_hs_q(o, f, g, q, fs); },
        [&](kv_biquad* o) { kv_biquad_lp_q(o, f, q, fs); },
    };
    for (int type = 1; type <= 33; ++type) {
        kv_biquad want, got;
        designers[type](&want);
        // The dispatcher receives all four parameters, even for designers that take no gain or Q.
        kv_biquad_design(&got, f, g, q, fs, type);
        // Exact equality: the dispatcher must produce the very same floats, not merely close ones.
        EXPECT_EQ(got.b0, want.b0) << type;
        EXPECT_EQ(got.b1, want.b1) << type;
        EXPECT_EQ(got.b2, want.b2) << type;
        EXPECT_EQ(got.a1, want.a1) << type;
        EXPECT_EQ(got.a2, want.a2) << type;
    }
}

TEST(BiquadDispatch, FallbacksAndInternalKinds) {
    struct Case {
        const char* name;
        float f, g;
        float fs;
        int type;
        // {1, 0, 0, 0, 0} is the pass-through that every rejected input must give.
        kv_biquad want;
    } const cases[] = {
        {"bell at 0.005 dB is inactive", 1000, 0.005f, 48000, 1, {1, 0, 0, 0, 0}},
        {"low pass below 20 Hz", 19, 0, 48000, 4, {1, 0, 0, 0, 0}},
        {"low pass above 0.95 fs", 46000, 0, 48000, 4, {1, 0, 0, 0, 0}},
        {"non-finite frequency", NAN, 0, 48000, 4, {1, 0, 0, 0, 0}},
        {"infinite frequency", INFINITY, 0, 48000, 4, {1, 0, 0, 0, 0}},
        {"type 0", 1000, 6, 48000, 0, {1, 0, 0, 0, 0}},
        {"type 34", 1000, 6, 48000, 34, {1, 0, 0, 0, 0}},
        {"type 40", 1000, 6, 48000, 40, {1, 0, 0, 0, 0}},
        {"negative type", 1000, 6, 48000, -3, {1, 0, 0, 0, 0}},
        {"running sum", 1000, 0, 48000, 35, {1, 0, 0, -1, 0}},
        {"double running sum", 1000, 0, 48000, 36, {1, 0, 0, -2, 1}},
        {"first difference", 1000, 0, 48000, 37, {1, -1, 0, 0, 0}},
        {"second difference", 1000, 0, 48000, 38, {1, -2, 1, 0, 0}},
        {"mute", 1000, 0, 48000, 39, {0, 0, 0, 0, 0}},
        {"mute below 20 Hz", 10, 0, 48000, 39, {1, 0, 0, 0, 0}},
    };
    // Inactive gain, a corner below 20 Hz or above 0.95 fs (45600 Hz), non-finite corners and
    // unknown types all give the pass-through. Types 35 to 39 are fixed kinds. With y = b0 x + b1
    // x1 + b2 x2 - a1 y1 - a2 y2, a1 = -1 gives a running sum and b1 = -1 a first difference. Mute
    // zeroes every coefficient, but still falls back to the pass-through below 20 Hz.
    for (const auto& c : cases) {
        // Filled with 9 so each case shows that every field is written.
        kv_biquad b{9, 9, 9, 9, 9};
        kv_biquad_design(&b, c.f, c.g, 1, c.fs, c.type);
        EXPECT_EQ(b.b0, c.want.b0) << c.name;
        EXPECT_EQ(b.b1, c.want.b1) << c.name;
        EXPECT_EQ(b.b2, c.want.b2) << c.name;
        EXPECT_EQ(b.a1, c.want.a1) << c.name;
        EXPECT_EQ(b.a2, c.want.a2) << c.name;
    }
    // Above fs/2 but within 0.95 fs the designer limits the corner to fs/2.
    kv_biquad a, b;
    // 30000 Hz lies between 24000 and 45600, so it is clamped rather than refused.
    kv_biquad_design(&a, 30000, 0, 1, 48000, 4);
    kv_biquad_low_pass(&b, 24000, 48000);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a1, b.a1);
}

TEST(EqTypes, ActiveCells) {
    struct Case {
        float gain;
        int type;
        int active;
    } const cases[] = {
        {6, 0, 0},    {6, 40, 0},    {0, 4, 1},     {0, 5, 1},      {0, 6, 1},     {0, 7, 1},
        {0.01f, 1, 0}, {0.02f, 1, 1}, {-0.02f, 2, 1}, {0.005f, 3, 0}, {0, 8, 0},     {0.5f, 17, 1},
        {0, 17, 0},   {0, 18, 1},    {0, 30, 1},    {0, 31, 0},     {-3, 32, 1},   {0, 33, 1},
        {0, 35, 1},   {0, 39, 1},    {NAN, 1, 0},
    };
    // Types 0 and 40 are never active. Types 4 to 7 are active at any gain. Gain types count 0.01
    // and 0.005 dB as zero but 0.02 as active. Codes 8, 17 and 31 need gain; 18, 30 and 33 do not.
    // A NaN gain is never active.
    for (const auto& c : cases) EXPECT_EQ(kv_eq_is_active(c.gain, c.type), c.active) << c.type << " " << c.gain;
}

TEST(EqTypesDeathTest, UnknownTypeEndsTheProcess) {
    // Unknown codes print the message and exit with status 1. Death tests run the call in a child
    // process, so the test binary survives.
    EXPECT_EXIT(kv_eq_type_to_zor(37), ::testing::ExitedWithCode(1), "ERROR: Invalid Zor EQ type \\(37\\)");
    EXPECT_EXIT(kv_eq_type_to_zor(-1), ::testing::ExitedWithCode(1), "ERROR: Invalid Zor EQ type \\(-1\\)");
}

// The difference equation in double precision.
std::vector<float> reference(const kv_biquad& b, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    // Delay lines in double, so the float runners are judged against a more precise result.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        // a1 and a2 are subtracted, matching the sign convention the stored coefficients follow.
        const double v = b.b0 * double(x[n]) + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = v;
        // Rounded to float only on output; the recursion itself stays in double.
        y[n] = static_cast<float>(v);
    }
    return y;
}

std::vector<float> noise(int n) {
    // Fixed seed 11 gives the same noise, and so the same expected output, on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

TEST(BiquadRunner, BlocksInPlaceAndStridedMatchTheDifferenceEquation) {
    kv_biquad b;
    kv_biquad_bell(&b, 3000, 8, 3, 48000);
    const auto x = noise(1000);
    // The double-precision reference for all 1000 samples.
    const auto want = reference(b, x);

    // Two blocks in place, the state carried between them.
    auto y = x;
    kv_biquad_state st{};
    // The second call continues from the state the first left, so splitting at 300 must not show
    // in the output.
    kv_biquad_process(&b, &st, y.data(), y.data(), 300);
    kv_biquad_process(&b, &st, y.data() + 300, y.data() + 300, 700);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], want[i], 1e-4) << i;

    // The second of three interleaved channels; the others untouched.
    std::vector<float> inter(3 * x.size(), 7.0f), out(3 * x.size(), 5.0f);
    // Channel 1 of three interleaved channels. Input 7 and output 5 in channels 0 and 2 expose any
    // access to the wrong channel.
    for (size_t i = 0; i < x.size(); ++i) inter[3 * i + 1] = x[i];
    kv_biquad_state st2{};
    // Both pointers start at channel 1 and step by 3.
    kv_biquad_process_strided(&b, &st2, inter.data() + 1, out.data() + 1, static_cast<int>(x.size()), 3);
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(out[3 * i + 1], want[i], 1e-4) << i;
        ASSERT_EQ(out[3 * i], 5.0f);
        ASSERT_EQ(out[3 * i + 2], 5.0f);
    }
    // The strided run and the block run end in the same state.
    EXPECT_EQ(st2.y1, st.y1);
}

TEST(BiquadRunner, MixGlidesBetweenDryAndFiltered) {
    kv_biquad b;
    kv_biquad_low_pass(&b, 500, 48000);
    const auto x = noise(400);
    struct Case {
        const char* name;
        // start is the mix before the first sample, target is where it glides, and coef is the
        // size of each step.
        float start, target, coef;
    } const cases[] = {
        {"dry stays dry", 0, 0, 0.3f},
        {"jumps to target after the first sample", 0, 1, 1},
        {"glides", 0.2f, 0.9f, 0.01f},
        {"fully wet", 1, 1, 0.5f},
    };
    for (const auto& c : cases) {
        // Reference: filter the scaled input, add the dry rest.
        std::vector<float> want(x.size());
        // m is the mix for the current sample. u1 and u2 delay the scaled input, so the filter
        // sees m x, not x.
        double m = c.start, u1 = 0, u2 = 0, y1 = 0, y2 = 0;
        for (size_t n = 0; n < x.size(); ++n) {
            const double u = m * x[n];
            const double y = b.b0 * u + b.b1 * u1 + b.b2 * u2 - b.a1 * y1 - b.a2 * y2;
            u2 = u1;
            u1 = u;
            y2 = y1;
            y1 = y;
            // The dry part (1 - m) x, plus the filtered scaled input.
            want[n] = static_cast<float>((1 - m) * x[n] + y);
            // A one-pole glide after each sample. With start 0.2, target 0.9 and coef 0.01, the
            // second sample uses 0.99 · 0.2 + 0.009 = 0.207.
            m = (1 - c.coef) * m + c.coef * c.target;
        }
        std::vector<float> y(x.size());
        kv_biquad_state st{};
        float mix = c.start;
        // Two calls of 150 and 250 samples sharing state and mix, which carries the glide across
        // the split.
        kv_biquad_process_mix(&b, &st, c.target, &mix, c.coef, x.data(), y.data(), 150);
        kv_biquad_process_mix(&b, &st, c.target, &mix, c.coef, x.data() + 150, y.data() + 150, 250);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], want[i], 1e-4) << c.name << " " << i;
        // The stored mix must equal the reference's after 400 steps.
        EXPECT_NEAR(mix, m, 1e-5) << c.name;
        // With the mix held at 0 the filter sees only zeros, so the output must equal the input
        // exactly.
        if (c.start == 0 && c.target == 0) {
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]) << c.name;
        }
    }
}

}  // namespace
