// IIR designs against closed-form analog magnitudes through the bilinear
// transform, the cascade runner, and the polynomial helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "filter_reference.h"
#include "kv_iir.h"

namespace {

using ref::cd;

// Exact response of a stored cascade.
cd cascadeResponse(const kv_iir_filter& c, double f, double fs) {
    // Checks IIR designs by evaluating each stored cascade, biquad or multiplied-out polynomial
    // exactly on the unit circle. The results are compared with closed-form analog magnitudes at
    // the analog frequency that ref::s gives for f. A kv_iir_filter of order n holds a first-order
    // section in first (b0, b1, a1) when n is odd, followed by n / 2 biquads; both the response
    // helper and the reference runner walk it in that order. The file also runs kv_iir_filterNf
    // across blocks, checks the polynomial-to-biquad layout and polynomial multiplication, and
    // expects exit status 255 for impossible orders and sizes.
    cd h = 1.0;
    // The first-order section is evaluated as a biquad with b2 and a2 set to zero. For example,
    // order 5 is that section times biquad[0] and biquad[1].
    if (c.order % 2) h *= ref::response(kv_biquad{c.first[0], c.first[1], 0, c.first[2], 0}, f, fs);
    for (unsigned i = 0; i < c.order / 2; ++i) h *= ref::response(c.biquad[i], f, fs);
    return h;
}

cd polyResponse(const kv_iir_poly& p, double f, double fs) {
    // z1 is z^-1 on the unit circle. num holds order + 1 coefficients, while den holds only a1 to
    // a_order, with the leading 1 implied by starting den at 1.
    const cd z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    cd num = 0, den = 1, zk = 1;
    for (unsigned i = 0; i <= p.order; ++i) {
        num += double(p.num[i]) * zk;
        // den[i - 1] multiplies z^-i, so den[0] pairs with z^-1.
        if (i > 0) den += double(p.den[i - 1]) * zk;
        zk *= z1;
    }
    return num / den;
}

// Analog magnitude at w (corner 1) of each cascade kind, closed forms:
// Butterworth 1/sqrt(1 + w^2n); Linkwitz-Riley its square; a shelf of order n
// and linear gain G: sqrt((G^2 + w^2n) / (1 + w^2n)) for a low boost,
// sqrt((1 + G^2 w^2n) / (1 + w^2n)) for a high boost, a cut the reciprocal.
double shelfLowBoost(int n, double gain, double w) {
    // Above the corner the closed form is rewritten in 1/w, so w^2n is never formed for large w.
    // As 1/w approaches 0 the value tends to 1.
    if (w > 1) return std::sqrt((gain * gain * std::pow(1 / w, 2 * n) + 1) / (std::pow(1 / w, 2 * n) + 1));
    const double p = std::pow(w, 2 * n);
    // At w = 1 both forms give sqrt((G^2 + 1) / 2); with G = 10^(12/20), about 3.98, that is about
    // 2.90.
    return std::sqrt((gain * gain + p) / (1 + p));
}
double shelfHighBoost(int n, double gain, double w) {
    // Same rewrite as the low boost; for large w the value tends to G.
    if (w > 1) return std::sqrt((std::pow(1 / w, 2 * n) + gain * gain) / (std::pow(1 / w, 2 * n) + 1));
    const double p = std::pow(w, 2 * n);
    return std::sqrt((1 + gain * gain * p) / (1 + p));
}

struct CascadeCase {
    const char* name;
    unsigned order;
    // design fills a cascade for a given order, corner and rate. magnitude takes the order and the
    // normalised analog frequency w, with the corner at 1.
    std::function<void(kv_iir_filter*, unsigned, float f, float fs)> design;
    std::function<double(int n, double w)> magnitude;
};

// The shelf lambdas pass 12 and -12 as literals, so this value must match them; lin is its linear
// form, about 3.98.
const double kG = 12.0;  // shelf gain, dB

std::vector<CascadeCase> cascadeCases() {
    std::vector<CascadeCase> cases;
    const double lin = std::pow(10.0, kG / 20);
    for (unsigned n = 1; n <= 9; ++n) {
        cases.push_back({"butterworth lp", n, kv_iir_lpbutterworthf, ref::butterworthLp});
        cases.push_back({"butterworth hp", n, kv_iir_hpbutterworthf, ref::butterworthHp});
        cases.push_back({"low shelf +12", n,
                         [](kv_iir_filter* o, unsigned m, float f, float fs) { kv_iir_lowshelvingN(o, m, f, 12, fs); },
                         [=](int m, double w) { return shelfLowBoost(m, lin, w); }});
        cases.push_back({"low shelf -12", n,
                         [](kv_iir_filter* o, unsigned m, float f, float fs) { kv_iir_lowshelvingN(o, m, f, -12, fs); },
                         [=](int m, double w) { return 1 / shelfLowBoost(m, lin, w); }});
        cases.push_back({"high shelf +12", n,
                         [](kv_iir_filter* o, unsigned m, float f, float fs) { kv_iir_highshelvingN(o, m, f, 12, fs); },
                         [=](int m, double w) { return shelfHighBoost(m, lin, w); }});
        cases.push_back({"high shelf -12", n,
                         [](kv_iir_filter* o, unsigned m, float f, float fs) { kv_iir_highshelvingN(o, m, f, -12, fs); },
                         [=](int m, double w) { return 1 / shelfHighBoost(m, lin, w); }});
    }
    // Only even orders are used, since an odd order ends the process. The magnitude is the
    // Butterworth of half the order, squared; for example, order 4 is order-2 Butterworth squared.
    for (unsigned n = 2; n <= 8; n += 2) {
        cases.push_back({"linkwitz-riley lp", n, kv_iir_lplinkrileyf,
                         [](int m, double w) { return std::pow(ref::butterworthLp(m / 2, w), 2); }});
        cases.push_back({"linkwitz-riley hp", n, kv_iir_hplinkrileyf,
                         [](int m, double w) { return std::pow(ref::butterworthHp(m / 2, w), 2); }});
    }
    return cases;
}

TEST(IirCascade, MagnitudeAtDcCornerAndNyquistMatchesTheAnalogDesign) {
    const double f0 = 2000, fs = 48000;
    for (const auto& c : cascadeCases()) {
        kv_iir_filter filt;
        c.design(&filt, c.order, static_cast<float>(f0), static_cast<float>(fs));
        EXPECT_EQ(filt.order, c.order) << c.name;
        for (double f : {0.0, f0 / 3, f0, 3 * f0, 0.4 * fs, fs / 2}) {
            // The absolute value of ref::s is w, normalised so the corner is at 1.
            const double w = std::abs(ref::s(f, f0, fs));
            const double want = c.magnitude(static_cast<int>(c.order), w);
            const double got = std::abs(cascadeResponse(filt, f, fs));
            // The tolerance becomes relative above 1. For example, a +12 dB plateau gets 2e-4 * (1
            // + 3.98), about 1e-3.
            ASSERT_NEAR(got, want, 2e-4 * (1 + want)) << c.name << " order " << c.order << " at " << f << " Hz";
        }
    }
}

TEST(IirCascade, LinkwitzRileyOfOrderFourIsTwoButterworthSections) {
    kv_iir_filter lr;
    kv_iir_lplinkrileyf(&lr, 4, 1800, 48000);
    kv_biquad bw;
    kv_iir_lowpass2(&bw, 1800, 48000);
    ASSERT_EQ(lr.order, 4u);
    for (const auto& s : {lr.biquad[0], lr.biquad[1]}) {
        EXPECT_NEAR(s.b0, bw.b0, 1e-6);
        EXPECT_NEAR(s.b1, bw.b1, 1e-6);
        EXPECT_NEAR(s.b2, bw.b2, 1e-6);
        EXPECT_NEAR(s.a1, bw.a1, 1e-6);
        EXPECT_NEAR(s.a2, bw.a2, 1e-6);
    }
    // Each identical Butterworth section is at -3.01 dB at the corner, so the cascade is at -6.02
    // dB there.
    EXPECT_NEAR(20 * std::log10(std::abs(cascadeResponse(lr, 1800, 48000))), -6.02, 0.01);
}

TEST(IirCascadeDeathTest, ImpossibleOrdersEndTheProcess) {
    kv_iir_filter f{};
    // Odd order 3, and order 10 (above the maximum of 9 that the runner's message reports), must
    // end the process with status 255.
    EXPECT_EXIT(kv_iir_hplinkrileyf(&f, 3, 1000, 48000), ::testing::ExitedWithCode(255),
                "ERROR: kv_iir_hplinkrileyf should only be called for even order filters \\(3 found\\)");
    EXPECT_EXIT(kv_iir_lplinkrileyf(&f, 10, 1000, 48000), ::testing::ExitedWithCode(255), "KV_IIR_ORDER_MAX");
    EXPECT_EXIT(kv_iir_lpbutterworthf(&f, 10, 1000, 48000), ::testing::ExitedWithCode(255), "KV_IIR_ORDER_MAX");
    // Setting order 10 directly skips the design checks, so the runner's own check is the one
    // exercised.
    f.order = 10;
    float state[KV_IIR_STATE_SIZE] = {}, x[4] = {}, y[4] = {};
    EXPECT_EXIT(kv_iir_filterNf(&f, state, x, y, 4), ::testing::ExitedWithCode(255),
                "ERROR: kv_iir_filterNf: N > KV_IIR_ORDER_MAX \\(10, 9\\)");
}

// The cascade run section by section by a plain double-precision loop.
std::vector<float> referenceRun(const kv_iir_filter& c, const std::vector<float>& x) {
    std::vector<double> v(x.begin(), x.end());
    // Filters v in place, starting each section from zero memory, so the sections are applied one
    // after another over the whole signal.
    auto run = [&](double b0, double b1, double b2, double a1, double a2) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& s : v) {
            const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = s;
            y2 = y1;
            y1 = y;
            s = y;
        }
    };
    // Same section order as cascadeResponse: the first-order section, then the biquads.
    if (c.order % 2) run(c.first[0], c.first[1], 0, c.first[2], 0);
    for (unsigned i = 0; i < c.order / 2; ++i) {
        const auto& b = c.biquad[i];
        run(b.b0, b.b1, b.b2, b.a1, b.a2);
    }
    return {v.begin(), v.end()};
}

TEST(IirCascade, RunnerMatchesTheSectionsInTurnAcrossBlocks) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(600);
    for (auto& s : x) s = d(rng);
    for (unsigned n = 1; n <= 9; ++n) {
        kv_iir_filter c;
        // A 9 dB low shelf at 900 Hz, for each order from 1 to 9.
        kv_iir_lowshelvingN(&c, n, 900, 9, 48000);
        const auto want = referenceRun(c, x);
        for (bool inPlace : {false, true}) {
            std::vector<float> y(x.size(), 0.0f), in = x;
            float state[KV_IIR_STATE_SIZE] = {};
            float* out = inPlace ? in.data() : y.data();
            // Splitting the signal 250 + 350 forces the runner to carry its memory across calls in
            // state.
            kv_iir_filterNf(&c, state, in.data(), out, 250);
            kv_iir_filterNf(&c, state, in.data() + 250, out + 250, 350);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(out[i], want[i], 1e-4) << "order " << n << (inPlace ? " in place" : "") << " " << i;
            if (!inPlace) {
                ASSERT_EQ(in, x) << "input changed, order " << n;
            }
        }
    }
}

TEST(IirCascade, OrderZeroLeavesTheOutputUntouched) {
    kv_iir_filter c{};
    float state[KV_IIR_STATE_SIZE] = {};
    const float x[3] = {1, 2, 3};
    float y[3] = {9, 9, 9};
    // Order 0 has no sections, and the output must keep its 9s, so nothing is written to it.
    kv_iir_filterNf(&c, state, x, y, 3);
    EXPECT_EQ(y[0], 9);
    EXPECT_EQ(y[2], 9);
}

TEST(IirTransferFunction, ButterworthAndLinkwitzRileyMultipliedOut) {
    const double f0 = 3000, fs = 48000;
    struct Case {
        const char* name;
        std::function<void(kv_iir_poly*)> design;
        unsigned order;
        std::function<double(double w)> magnitude;
    };
    std::vector<Case> cases;
    // Callers multiply out orders up to 4; beyond that a float direct form loses
    // its precision near DC.
    for (unsigned n = 1; n <= 4; ++n) {
        cases.push_back({"butterworth lp", [=](kv_iir_poly* p) { kv_iir_butterworth_lp(p, n, f0, fs); }, n,
                         [=](double w) { return ref::butterworthLp(n, w); }});
        cases.push_back({"butterworth hp", [=](kv_iir_poly* p) { kv_iir_butterworth_hp(p, n, f0, fs); }, n,
                         [=](double w) { return ref::butterworthHp(n, w); }});
    }
    cases.push_back({"lr2 lp", [=](kv_iir_poly* p) { kv_iir_lplr2(p, 7, f0, fs); }, 2,
                     [](double w) { return 1 / (1 + w * w); }});
    cases.push_back({"lr2 hp", [=](kv_iir_poly* p) { kv_iir_hplr2(p, 0, f0, fs); }, 2,
                     [](double w) { return w * w / (1 + w * w); }});
    for (const auto& c : cases) {
        kv_iir_poly p;
        c.design(&p);
        EXPECT_EQ(p.order, c.order) << c.name;
        for (double f : {0.0, 1000.0, f0, 9000.0, fs / 2}) {
            const double want = c.magnitude(std::abs(ref::s(f, f0, fs)));
            // For example, order-2 Butterworth at the corner expects about 0.707, giving a
            // tolerance near 8.5e-4.
            ASSERT_NEAR(std::abs(polyResponse(p, f, fs)), want, 5e-4 * (1 + want))
                << c.name << " order " << c.order << " at " << f;
        }
    }
}

TEST(IirTransferFunction, OrderTwoPolynomialIsTheCascadeBiquad) {
    kv_iir_poly p;
    kv_iir_butterworth_lp(&p, 2, 1234, 44100);
    kv_iir_filter c;
    kv_iir_lpbutterworthf(&c, 2, 1234, 44100);
    float b[8] = {};
    // The output order is b0, b1, b2, a1, a2, matching the biquad fields compared below.
    ASSERT_EQ(kv_iir_poly_to_biquad(b, &p), 0);
    EXPECT_NEAR(b[0], c.biquad[0].b0, 1e-7);
    EXPECT_NEAR(b[1], c.biquad[0].b1, 1e-7);
    EXPECT_NEAR(b[2], c.biquad[0].b2, 1e-7);
    EXPECT_NEAR(b[3], c.biquad[0].a1, 1e-6);
    EXPECT_NEAR(b[4], c.biquad[0].a2, 1e-6);
}

TEST(IirTransferFunction, PolyToBiquadLayoutByOrder) {
    kv_iir_poly p{};
    for (int i = 0; i < 10; ++i) {
        p.num[i] = static_cast<float>(10 + i);
        p.den[i] = static_cast<float>(20 + i);
    }
    struct Case {
        unsigned order;
        int status;
        std::vector<float> want;
    } const cases[] = {
        {1, 0, {10, 11, 20}},
        {2, 0, {10, 11, 12, 20, 21}},
        {3, 0, {10, 11, 12, 13, 20, 21, 22}},
        {0, 1, {}},
        {4, 1, {}},
    };
    // The numerator's order + 1 values come first, then the denominator's order values; order 3
    // writes 4 + 3 = 7 floats. Orders 0 and 4 return 1 and write nothing.
    for (const auto& c : cases) {
        p.order = c.order;
        // The -1 fill detects writes past the expected values; for refused orders the check looks
        // at out[0].
        float out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        EXPECT_EQ(kv_iir_poly_to_biquad(out, &p), c.status) << c.order;
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.order << " " << i;
        EXPECT_EQ(out[c.want.size()], -1) << "wrote past the section, order " << c.order;
    }
}

TEST(IirPolynomial, MultiplyAndRefuseASmallBuffer) {
    const double a[3] = {1, 2, 1}, b[2] = {1, -1};
    double out[5] = {9, 9, 9, 9, 9};
    // a and b are passed with their degrees, 2 and 1, and the output with its coefficient count. A
    // degree-3 product needs 4 coefficients, so 4 fits exactly and out[4] must stay 9.
    kv_iir_multpolynomial(out, 4, a, 2, b, 1);  // (1 + x)^2 (1 - x)
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 1);
    EXPECT_DOUBLE_EQ(out[2], -1);
    EXPECT_DOUBLE_EQ(out[3], -1);
    EXPECT_EQ(out[4], 9);
    // A buffer one short of the product's 4 coefficients is refused.
    EXPECT_EXIT(kv_iir_multpolynomial(out, 3, a, 2, b, 1), ::testing::ExitedWithCode(255),
                "ERROR: kv_iir_multpolynomial: Invalid size");
}

// Single-biquad designs: analog prototypes at DC, the corner and Nyquist. The
// first-order designs carry a common factor (1 + 1/z) that makes Nyquist 0/0,
// so those are checked just below it.
TEST(IirSingleBiquad, MagnitudeAtDcCornerAndNyquist) {
    // a is the linear gain of 7.5 dB, about 2.37.
    const double f0 = 2500, fs = 48000, a = std::pow(10.0, 7.5 / 20);
    struct Case {
        const char* name;
        std::function<void(kv_biquad*)> design;
        std::function<cd(cd)> analog;
        bool sharedFactor;
    };
    const float fc = static_cast<float>(f0), r = static_cast<float>(fs);
    // Each cut is the reciprocal of its boost. For example, lowshelving1 +7.5 gives a at s = 0 and
    // tends to 1 as s grows.
    const Case cases[] = {
        {"lowpass2", [&](kv_biquad* o) { kv_iir_lowpass2(o, fc, r); }, [](cd s) { return 1.0 / ref::b2(s, M_PI / 4); }, false},
        {"highpass2", [&](kv_biquad* o) { kv_iir_highpass2(o, fc, r); }, [](cd s) { return s * s / ref::b2(s, M_PI / 4); }, false},
        {"lowpass1", [&](kv_biquad* o) { kv_iir_lowpass1(o, fc, r); }, [](cd s) { return 1.0 / (s + 1.0); }, true},
        {"highpass1", [&](kv_biquad* o) { kv_iir_highpass1(o, fc, r); }, [](cd s) { return s / (s + 1.0); }, true},
        {"lowshelving +7.5", [&](kv_biquad* o) { kv_iir_lowshelving(o, fc, 7.5f, r); },
         [=](cd s) { return (s * s + std::sqrt(2 * a) * s + a) / ref::b2(s, M_PI / 4); }, false},
        {"lowshelving -7.5", [&](kv_biquad* o) { kv_iir_lowshelving(o, fc, -7.5f, r); },
         [=](cd s) { return ref::b2(s, M_PI / 4) / (s * s + std::sqrt(2 * a) * s + a); }, false},
        {"highshelving +7.5", [&](kv_biquad* o) { kv_iir_highshelving(o, fc, 7.5f, r); },
         [=](cd s) { return (a * s * s + std::sqrt(2 * a) * s + 1.0) / ref::b2(s, M_PI / 4); }, false},
        {"highshelving -7.5", [&](kv_biquad* o) { kv_iir_highshelving(o, fc, -7.5f, r); },
         [=](cd s) { return ref::b2(s, M_PI / 4) / (a * s * s + std::sqrt(2 * a) * s + 1.0); }, false},
        {"lowshelving1 +7.5", [&](kv_biquad* o) { kv_iir_lowshelving1(o, fc, 7.5f, r); },
         [=](cd s) { return (s + a) / (s + 1.0); }, true},
        {"lowshelving1 -7.5", [&](kv_biquad* o) { kv_iir_lowshelving1(o, fc, -7.5f, r); },
         [=](cd s) { return (s + 1.0) / (s + a); }, true},
        {"highshelving1 +7.5", [&](kv_biquad* o) { kv_iir_highshelving1(o, fc, 7.5f, r); },
         [=](cd s) { return (a * s + 1.0) / (s + 1.0); }, true},
        {"highshelving1 -7.5", [&](kv_biquad* o) { kv_iir_highshelving1(o, fc, -7.5f, r); },
         [=](cd s) { return (s + 1.0) / (a * s + 1.0); }, true},
        {"bell +7.5 Q 3", [&](kv_biquad* o) { kv_iir_bell(o, fc, 7.5f, 3, r); },
         [=](cd s) { return (s * s + a / 3 * s + 1.0) / (s * s + s / 3.0 + 1.0); }, false},
        {"bell -7.5 Q 3", [&](kv_biquad* o) { kv_iir_bell(o, fc, -7.5f, 3, r); },
         [=](cd s) { return (s * s + s / 3.0 + 1.0) / (s * s + a / 3 * s + 1.0); }, false},
        {"allpass1", [&](kv_biquad* o) { kv_iir_allpass1(o, fc, r); }, [](cd s) { return (1.0 - s) / (1.0 + s); }, false},
        {"bandpass +7.5 Q 2", [&](kv_biquad* o) { kv_iir_bandpass(o, fc, 7.5f, 2, r); },
         [=](cd s) { return a * s / 2.0 / (s * s + s / 2.0 + 1.0); }, false},
    };
    for (const auto& c : cases) {
        kv_biquad b;
        c.design(&b);
        // First-order designs stop at 0.49 fs, since at fs/2 both their numerator and denominator
        // vanish.
        const double top = c.sharedFactor ? 0.49 * fs : fs / 2;
        for (double f : {0.0, f0 / 4, f0, 4 * f0, top}) {
            const double want = std::abs(c.analog(ref::s(f, f0, fs)));
            // kv_iir_biquad_magnitude takes the rate before the frequency.
            EXPECT_NEAR(kv_iir_biquad_magnitude(&b, static_cast<float>(fs), static_cast<float>(f)), want,
                        5e-4 * (1 + want))
                << c.name << " at " << f;
        }
    }
}

TEST(IirSingleBiquad, ZeroGainIsUnity) {
    const std::function<void(kv_biquad*)> designs[] = {
        [](kv_biquad* o) { kv_iir_lowshelving(o, 100, 0, 48000); },
        [](kv_biquad* o) { kv_iir_highshelving(o, 100, 0, 48000); },
        [](kv_biquad* o) { kv_iir_lowshelving1(o, 100, 0, 48000); },
        [](kv_biquad* o) { kv_iir_highshelving1(o, 100, 0, 48000); },
        [](kv_biquad* o) { kv_iir_bell(o, 100, 0, 1, 48000); },
    };
    for (const auto& d : designs) {
        // The 9s show that each design overwrites all five coefficients; 0 dB must give exactly b0
        // = 1 with the rest 0.
        kv_biquad b{9, 9, 9, 9, 9};
        d(&b);
        EXPECT_EQ(b.b0, 1.0f);
        EXPECT_EQ(b.b1, 0.0f);
        EXPECT_EQ(b.b2, 0.0f);
        EXPECT_EQ(b.a1, 0.0f);
        EXPECT_EQ(b.a2, 0.0f);
    }
}

TEST(IirSingleBiquad, AllPass2IsFlatInvertsItsCentreAndStaysStable) {
    struct Case {
        float f, q;
    } const cases[] = {{500, 1}, {4000, 2}, {12000, 0.5f}, {20000, 0.25f}, {23000, 0.1f}};
    for (const auto& c : cases) {
        kv_biquad b;
        kv_iir_allpass2(&b, c.f, c.q, 48000);
        // |a2| < 1 and |a1| < 1 + a2 keep both poles inside the unit circle. This includes 23000
        // Hz with Q 0.1, close to Nyquist.
        EXPECT_LT(std::fabs(b.a2), 1.0f) << c.f << " Q " << c.q;
        EXPECT_LT(std::fabs(b.a1), 1.0f + b.a2) << c.f << " Q " << c.q;
        for (float f : {0.0f, 200.0f, c.f, 15000.0f})
            EXPECT_NEAR(kv_iir_biquad_magnitude(&b, 48000, f), 1.0f, 1e-4) << c.f << " Q " << c.q << " at " << f;
        // At its centre frequency a second-order all-pass shifts phase by 180 degrees, so the
        // response there is -1.
        EXPECT_NEAR(ref::response(b, c.f, 48000).real(), -1.0, 1e-3) << c.f << " Q " << c.q;
    }
}

TEST(IirRunner, FirstOrderAndBiquadSectionRunners) {
    const float sec[3] = {0.5f, 0.25f, -0.5f};
    float st[2] = {0, 0};
    const float x[4] = {1, 0, 0, 2};
    float y[4];
    // sec is b0, b1, a1, and the a1 of -0.5 is subtracted, giving +0.5 y1. For example, y[3] =
    // 0.5*2 + 0.25*0 + 0.5*0.25 = 1.125, with the last input and output carried in st across the
    // two calls.
    kv_iir_filter1f(sec, st, x, y, 2);
    kv_iir_filter1f(sec, st, x + 2, y + 2, 2);
    // y = 0.5 x + 0.25 x1 + 0.5 y1
    const float want[4] = {0.5f, 0.5f, 0.25f, 1.125f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(y[i], want[i]) << i;
    // After both calls st holds the last input, 2, and the last output, 1.125.
    EXPECT_EQ(st[0], 2.0f);
    EXPECT_FLOAT_EQ(st[1], 1.125f);

    kv_biquad b;
    kv_iir_lowpass2(&b, 1000, 48000);
    kv_biquad_state s1{}, s2{};
    std::vector<float> in(64, 1.0f), o1(64), o2(64);
    kv_iir_filter2f(&b, &s1, in.data(), o1.data(), 64);
    kv_biquad_process(&b, &s2, in.data(), o2.data(), 64);
    // filter2f and kv_biquad_process must produce identical samples for the same step input.
    EXPECT_EQ(o1, o2);
}

}  // namespace
