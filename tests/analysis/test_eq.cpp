// The equaliser type table, and each type's plot design against its analog
// prototype through the bilinear transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "filter_reference.h"
#include "kv_biquad.h"
#include "qly_eq.h"

namespace {

using ref::cd;

// Walks every type in order and checks its name, its padded name, its device code from
// kv_eq_type_to_zor and whether qly_eq_is_pass counts it as a pass filter. The rows must stay in
// type order, because each row's type is asserted to equal its index. Both Lw-R 24 dB/oct low pass
// halves expect device code 4 and both high pass halves expect 5, the same codes as the plain 12
// dB/oct low and high pass.
TEST(EqTypeTable, NamesDeviceCodesAndPassTypes) {
    struct Row {
        int type;
        const char* name;
        int device;
        int pass;
    } const rows[] = {
        {QLY_EQ_OFF, "Off", 0, 0},
        {QLY_EQ_LOW_PASS, "Low Pass (12dB/oct)", 4, 1},
        {QLY_EQ_HIGH_PASS, "High Pass (12dB/oct)", 5, 1},
        {QLY_EQ_LOW_SHELVING, "Low Shelving (12dB/oct)", 2, 0},
        {QLY_EQ_HIGH_SHELVING, "High Shelving (12dB/oct)", 3, 0},
        {QLY_EQ_BELL, "Bell", 1, 0},
        {QLY_EQ_ALL_PASS, "All Pass 2 (invert band)", 6, 0},
        {QLY_EQ_AP_1, "All Pass 1 (invert high)", 7, 0},
        {QLY_EQ_LS_1, "Low Shelving (6dB/oct)", 8, 0},
        {QLY_EQ_LS_3_A, "Low Shelving (18dB/oct)", 9, 0},
        {QLY_EQ_LS_3_B, "Low Shelving (18dB/oct) B", 10, 0},
        {QLY_EQ_LS_4_A, "Low Shelving (24dB/oct)", 11, 0},
        {QLY_EQ_LS_4_B, "Low Shelving (24dB/oct) B", 12, 0},
        {QLY_EQ_HS_1, "High Shelving (6dB/oct)", 13, 0},
        {QLY_EQ_HS_3_A, "High Shelving (18dB/oct)", 14, 0},
        {QLY_EQ_HS_3_B, "High Shelving (18dB/oct) B", 15, 0},
        {QLY_EQ_HS_4_A, "High Shelving (24dB/oct)", 16, 0},
        {QLY_EQ_HS_4_B, "High Shelving (24dB/oct) B", 17, 0},
        {QLY_EQ_LP_1, "Low Pass (6dB/oct)", 18, 1},
        {QLY_EQ_LPLR_2, "Low Pass Lw-R (12dB/oct)", 19, 1},
        {QLY_EQ_LP_3_A, "Low Pass (18dB/oct)", 20, 1},
        {QLY_EQ_LP_3_B, "Low Pass (18dB/oct) B", 21, 1},
        {QLY_EQ_LP_4_A, "Low Pass (24dB/oct)", 22, 1},
        {QLY_EQ_LP_4_B, "Low Pass (24dB/oct) B", 23, 1},
        {QLY_EQ_LPLR_4_A, "Low Pass Lw-R (24dB/oct)", 4, 1},
        {QLY_EQ_LPLR_4_B, "Low Pass Lw-R (24dB/oct) B", 4, 1},
        {QLY_EQ_HP_1, "High Pass (6dB/oct)", 24, 1},
        {QLY_EQ_HPLR_2, "High Pass Lw-R (12dB/oct)", 25, 1},
        {QLY_EQ_HP_3_A, "High Pass (18dB/oct)", 26, 1},
        {QLY_EQ_HP_3_B, "High Pass (18dB/oct) B", 27, 1},
        {QLY_EQ_HP_4_A, "High Pass (24dB/oct)", 28, 1},
        {QLY_EQ_HP_4_B, "High Pass (24dB/oct) B", 29, 1},
        {QLY_EQ_HPLR_4_A, "High Pass Lw-R (24dB/oct)", 5, 1},
        {QLY_EQ_HPLR_4_B, "High Pass Lw-R (24dB/oct) B", 5, 1},
        {QLY_EQ_HP_Q, "High Pass with Q (12dB/oct)", 30, 1},
        {QLY_EQ_LS_Q, "Low Shelving with Q (12dB/oct)", 31, 0},
        {QLY_EQ_HS_Q, "High Shelving with Q (12dB/oct)", 32, 0},
    };
    // The table must hold exactly QLY_EQ_TYPE_COUNT rows, so a type added without a row fails
    // here, before the loop reads rows[i].
    ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(QLY_EQ_TYPE_COUNT));
    for (int i = 0; i < QLY_EQ_TYPE_COUNT; ++i) {
        const Row& r = rows[i];
        ASSERT_EQ(r.type, i);
        // Nothing is written past the name's terminator.
        char name[QLY_EQ_NAME_SIZE];
        // Filling the buffer with '#' lets the check below see any byte written after the
        // terminator.
        std::memset(name, '#', sizeof name);
        qly_eq_type_name(name, r.type);
        EXPECT_STREQ(name, r.name);
        for (size_t k = std::strlen(r.name) + 1; k < sizeof name; ++k) ASSERT_EQ(name[k], '#') << r.name;
        const std::string padded = qly_eq_type_name_padded(r.type);
        // Of these names only Bell is padded, to 26 characters (4 letters plus 22 spaces); every
        // other name comes back exactly as qly_eq_type_name gives it.
        EXPECT_EQ(padded, r.type == QLY_EQ_BELL ? std::string("Bell") + std::string(22, ' ') : r.name);
        EXPECT_EQ(kv_eq_type_to_zor(r.type), r.device) << r.name;
        EXPECT_EQ(qly_eq_is_pass(r.type), r.pass) << r.name;
    }
}

TEST(EqTypeTable, UnknownTypesHaveNoName) {
    // With 37 rows numbered 0 to 36, 37 is the first value past the table, -1 lies below it and
    // 1000 is far outside.
    for (int t : {-1, 37, 1000}) {
        // Starting from "x" shows that the call clears the buffer to an empty string rather than
        // leaving it alone.
        char name[QLY_EQ_NAME_SIZE] = "x";
        qly_eq_type_name(name, t);
        EXPECT_STREQ(name, "") << t;
        EXPECT_STREQ(qly_eq_type_name_padded(t), "") << t;
        EXPECT_EQ(qly_eq_is_pass(t), 0) << t;
    }
}

// One cell type, or a two-cell pair whose designs together make the named
// filter, against the magnitude of its analog prototype.
struct TypeCase {
    // Label printed with each failed expectation.
    const char* name;
    // Types whose responses are multiplied point by point; a pair's two halves use the same
    // frequency, gain and q.
    std::vector<int> types;
    float gain, q;
    // Prototype magnitude at the normalised analog frequency w that ref::s gives for a test
    // frequency.
    std::function<double(double w)> magnitude;
    bool sharedFactor;  // first order written over (1 + 1/z): Nyquist is 0/0
};

// Builds one case per type or pair, most at +9 or -9 dB, with q 1 except the bell, the with-Q
// types and the two all passes.
std::vector<TypeCase> typeCases() {
    using namespace ref;
    // Linear amplitudes of +9 dB and -9 dB, about 2.818 and 0.355.
    const double a = std::pow(10.0, 9 / 20.0), ac = std::pow(10.0, -9 / 20.0);
    auto bw = [](int n) { return [n](double w) { return butterworthLp(n, w); }; };
    auto bwh = [](int n) { return [n](double w) { return butterworthHp(n, w); }; };
    // Spreads the shelf gain over the order as its n-th root and builds the Butterworth-style
    // denominator from a first-order factor for odd n and n/2 second-order sections at angles
    // (2i+1)π/(2n); for n = 3 that is b1 times b2 at π/6.
    auto lowShelfN = [](int n, double gain) {
        return [=](double w) {
            const double d = std::pow(gain, 1.0 / n);
            auto B = [n](cd x) {
                cd p = (n % 2) ? b1(x) : cd(1.0);
                for (int i = 0; i < n / 2; ++i) p *= b2(x, (2 * i + 1) * M_PI / (2 * n));
                return p;
            };
            return std::abs(lowShelf(B, n, d, cd(0, w)));
        };
    };
    auto highShelfN = [](int n, double gain) {
        return [=](double w) {
            const double d = std::pow(gain, 1.0 / n);
            auto B = [n](cd x) {
                cd p = (n % 2) ? b1(x) : cd(1.0);
                for (int i = 0; i < n / 2; ++i) p *= b2(x, (2 * i + 1) * M_PI / (2 * n));
                return p;
            };
            return std::abs(highShelf(B, d, cd(0, w)));
        };
    };
    // The prototype Q the with-Q types must give for a q of 3: (3 - 0.2) / 7 = 0.4, so 1.11 for
    // the high pass and 0.45 for the shelves.
    const double qp = 0.71 + (3 - 0.2) / 7, qs = 0.05 + (3 - 0.2) / 7;
    return {
        {"off", {QLY_EQ_OFF}, 9, 3, [](double) { return 1.0; }, false},
        {"low pass", {QLY_EQ_LOW_PASS}, 0, 1, bw(2), false},
        {"high pass", {QLY_EQ_HIGH_PASS}, 0, 1, bwh(2), false},
        {"low shelving", {QLY_EQ_LOW_SHELVING}, 9, 1, lowShelfN(2, a), false},
        {"low shelving cut", {QLY_EQ_LOW_SHELVING}, -9, 1, lowShelfN(2, ac), false},
        {"high shelving", {QLY_EQ_HIGH_SHELVING}, 9, 1, highShelfN(2, a), false},
        {"high shelving cut", {QLY_EQ_HIGH_SHELVING}, -9, 1, highShelfN(2, ac), false},
        {"bell", {QLY_EQ_BELL}, 9, 3,
         [=](double w) { return std::abs((1 - w * w + cd(0, a * w / 3)) / (1 - w * w + cd(0, w / 3))); }, false},
        {"all pass 2", {QLY_EQ_ALL_PASS}, 0, 2, [](double) { return 1.0; }, false},
        {"all pass 1", {QLY_EQ_AP_1}, 0, 1, [](double) { return 1.0; }, false},
        {"low shelving 6 dB/oct", {QLY_EQ_LS_1}, 9, 1, lowShelfN(1, a), true},
        {"low shelving 18 dB/oct", {QLY_EQ_LS_3_A, QLY_EQ_LS_3_B}, 9, 1, lowShelfN(3, a), false},
        {"low shelving 18 dB/oct cut", {QLY_EQ_LS_3_A, QLY_EQ_LS_3_B}, -9, 1, lowShelfN(3, ac), false},
        {"low shelving 24 dB/oct", {QLY_EQ_LS_4_A, QLY_EQ_LS_4_B}, 9, 1, lowShelfN(4, a), false},
        {"high shelving 6 dB/oct", {QLY_EQ_HS_1}, -9, 1, highShelfN(1, ac), true},
        {"high shelving 18 dB/oct", {QLY_EQ_HS_3_A, QLY_EQ_HS_3_B}, 9, 1, highShelfN(3, a), false},
        {"high shelving 24 dB/oct cut", {QLY_EQ_HS_4_A, QLY_EQ_HS_4_B}, -9, 1, highShelfN(4, ac), false},
        {"low pass 6 dB/oct", {QLY_EQ_LP_1}, 0, 1, bw(1), true},
        {"low pass LR 12 dB/oct", {QLY_EQ_LPLR_2}, 0, 1, [](double w) { return 1 / (1 + w * w); }, false},
        {"low pass 18 dB/oct", {QLY_EQ_LP_3_A, QLY_EQ_LP_3_B}, 0, 1, bw(3), false},
        {"low pass 24 dB/oct", {QLY_EQ_LP_4_A, QLY_EQ_LP_4_B}, 0, 1, bw(4), false},
        {"low pass LR 24 dB/oct", {QLY_EQ_LPLR_4_A, QLY_EQ_LPLR_4_B}, 0, 1,
         [](double w) { return 1 / (1 + w * w * w * w); }, false},
        {"high pass 6 dB/oct", {QLY_EQ_HP_1}, 0, 1, bwh(1), true},
        {"high pass LR 12 dB/oct", {QLY_EQ_HPLR_2}, 0, 1, [](double w) { return w * w / (1 + w * w); }, false},
        {"high pass 18 dB/oct", {QLY_EQ_HP_3_A, QLY_EQ_HP_3_B}, 0, 1, bwh(3), false},
        {"high pass 24 dB/oct", {QLY_EQ_HP_4_A, QLY_EQ_HP_4_B}, 0, 1, bwh(4), false},
        {"high pass LR 24 dB/oct", {QLY_EQ_HPLR_4_A, QLY_EQ_HPLR_4_B}, 0, 1,
         [](double w) { return std::isinf(w) ? 1.0 : std::pow(w, 4) / (1 + std::pow(w, 4)); }, false},
        {"high pass with Q", {QLY_EQ_HP_Q}, 0, 3,
         [=](double w) { return std::abs(-w * w / (1 - w * w + cd(0, w / qp))); }, false},
        {"low shelving with Q", {QLY_EQ_LS_Q}, 9, 3,
         [=](double w) { return std::abs(lowShelf([=](cd x) { return bq(x, qs); }, 2, std::sqrt(a), cd(0, w))); },
         false},
        {"high shelving with Q", {QLY_EQ_HS_Q}, -9, 3,
         [=](double w) { return std::abs(highShelf([=](cd x) { return bq(x, qs); }, std::sqrt(ac), cd(0, w))); },
         false},
    };
}

// Compares each case's product of cell magnitudes with its prototype at nine frequencies,
// including 0 Hz, the centre f0 and Nyquist. The tolerance 1e-3 * (1 + want) is near absolute for
// small magnitudes and relative for boosts.
TEST(EqResponse, EachTypeOrPairMatchesItsAnalogPrototype) {
    const float f0 = 1500, fs = 48000;
    const std::vector<float> freqs = {0, 100, 500, f0, 3000, 8000, 20000, 0.49f * fs, fs / 2};
    for (const auto& c : typeCases()) {
        // Starting at 1 lets one-cell and two-cell cases share the same product.
        std::vector<double> total(freqs.size(), 1.0);
        for (int type : c.types) {
            const qly_eq_cell cell{type, f0, c.gain, c.q};
            // A value left at -1 would show as a negative magnitude, exposing an entry the call
            // did not write.
            std::vector<float> out(freqs.size(), -1.0f);
            ASSERT_EQ(qly_eq_response(out.data(), &cell, freqs.data(), static_cast<int>(freqs.size()), fs), 0);
            for (size_t i = 0; i < freqs.size(); ++i) total[i] *= out[i];
        }
        for (size_t i = 0; i < freqs.size(); ++i) {
            // For first-order designs written over (1 + 1/z) the Nyquist value is 0/0, so it is
            // not compared.
            if (c.sharedFactor && freqs[i] == fs / 2) continue;
            const double want = c.magnitude(std::abs(ref::s(freqs[i], f0, fs)));
            EXPECT_NEAR(total[i], want, 1e-3 * (1 + want)) << c.name << " at " << freqs[i] << " Hz";
        }
    }
}

// With a null frequency array the response uses an even grid from 0 Hz to Nyquist: 49 points at 48
// kHz step 24000 / 48 = 500 Hz, so index 12 is the 6000 Hz cutoff, expected at -3 dB, and index 48
// is Nyquist, expected at 0. The loop then requires the low pass never to rise by more than 1e-6
// from one point to the next.
TEST(EqResponse, DefaultGridRunsFromDcToNyquist) {
    const qly_eq_cell cell{QLY_EQ_LOW_PASS, 6000, 0, 1};
    std::vector<float> out(49, -1.0f);  // 500 Hz steps at 48 kHz
    ASSERT_EQ(qly_eq_response(out.data(), &cell, nullptr, 49, 48000), 0);
    EXPECT_NEAR(out[0], 1.0f, 1e-5);
    EXPECT_NEAR(out[12], std::sqrt(0.5f), 1e-4);  // 6000 Hz
    EXPECT_NEAR(out[48], 0.0f, 1e-4);
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LE(out[i], out[i - 1] + 1e-6f) << i;
}

// Types past the table or below it are refused with QLY_ERR_ARG, and the output keeps its -7 fill.
TEST(EqResponse, UnknownTypeIsRefused) {
    for (int t : {37, 40, -1}) {
        const qly_eq_cell cell{t, 1000, 0, 1};
        float out[2] = {-7, -7};
        EXPECT_EQ(qly_eq_response(out, &cell, nullptr, 2, 48000), QLY_ERR_ARG) << t;
        EXPECT_EQ(out[0], -7) << t;
    }
}

// The cell says Bell but the type argument is QLY_EQ_OFF; the design follows the argument and
// gives the pass-through biquad, b0 = 1 and every other coefficient 0. The 9s show that every
// field is overwritten.
TEST(EqDesign, UsesTheTypeArgumentAndReturnsZero) {
    const qly_eq_cell cell{QLY_EQ_BELL, 1000, 6, 1};
    kv_biquad b{9, 9, 9, 9, 9};
    EXPECT_EQ(qly_eq_design(&b, &cell, 48000, QLY_EQ_OFF), 0);
    EXPECT_EQ(b.b0, 1.0f);
    EXPECT_EQ(b.b1, 0.0f);
    EXPECT_EQ(b.b2, 0.0f);
    EXPECT_EQ(b.a1, 0.0f);
    EXPECT_EQ(b.a2, 0.0f);
}

}  // namespace
