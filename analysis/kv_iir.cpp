// IIR cascades, their designs and runners, and single-biquad designs.
#include "kv_iir.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kv_biquad_internal.h"

using namespace kv_biquad_detail;

namespace {

// Ends the process with status -1 instead of returning, because every design and runner after it
// indexes fixed arrays; order 9 needs one first-order section plus four biquads, exactly what
// Cascade and kv_iir_filter hold.
void checkOrder(const char* fn, unsigned n) {
    if (n > KV_IIR_ORDER_MAX) {
        std::fprintf(stderr, "ERROR: %s: N > KV_IIR_ORDER_MAX (%u, %d)\n", fn, n, KV_IIR_ORDER_MAX);
        std::exit(-1);
    }
}

// Angle (2i + 1)π/(2n) handed to the second-order section designs for section i; for n = 4 the two
// biquads get π/8 and 3π/8, for n = 5 they get π/10 and 3π/10.
double sectionAngle(unsigned i, unsigned n) { return (2.0 * i + 1.0) * M_PI / (2.0 * n); }

// The sections of a cascade in double precision: first-order section (odd n)
// then the biquads.
struct Cascade {
    // Equals the number of poles; first is meaningful only when it is odd, and biquad[0 .. order/2
    // - 1] are filled.
    unsigned order = 0;
    Sec first{};
    Sec biquad[4]{};
};

// Low-pass sections receive v = 1/k and high-pass sections k, where k is the prewarped corner; n =
// 5 yields the first-order section and two biquads, and n = 0 an empty cascade of order 0.
Cascade butterworth(unsigned n, float f, float fs, bool low) {
    Cascade c;
    c.order = n;
    const double k = prewarp(f, fs), v = 1 / k;
    if (n % 2) c.first = low ? lp1(v) : hp1(k);
    for (unsigned i = 0; i < n / 2; ++i) c.biquad[i] = low ? lp2(v, sectionAngle(i, n)) : hp2(k, sectionAngle(i, n));
    return c;
}

Cascade shelving(unsigned n, float f, float g, float fs, bool low) {
    Cascade c;
    c.order = n;
    // Order 0 returns before shelf() is called, so shelf never sees a zero order; the shelf
    // parameters are then computed once and shared by every section.
    if (n == 0) return c;
    const Shelf sh = shelf(f, g, fs, static_cast<int>(n), low);
    if (n % 2) c.first = low ? ls1(sh) : hs1(sh);
    for (unsigned i = 0; i < n / 2; ++i) c.biquad[i] = low ? ls2(sh, sectionAngle(i, n)) : hs2(sh, sectionAngle(i, n));
    return c;
}

void storeCascade(kv_iir_filter* out, const Cascade& c) {
    *out = kv_iir_filter{};
    // The output was zeroed just above, so sections beyond order/2, and the first-order slot of an
    // even order, read as zero; the doubles are narrowed to float only here.
    out->order = c.order;
    if (c.order % 2) {
        out->first[0] = static_cast<float>(c.first.b0);
        out->first[1] = static_cast<float>(c.first.b1);
        out->first[2] = static_cast<float>(c.first.a1);
    }
    for (unsigned i = 0; i < c.order / 2; ++i) store(&out->biquad[i], c.biquad[i]);
}

// The Linkwitz-Riley cascade: the Butterworth of half the order squared.
void linkwitzRiley(kv_iir_filter* out, unsigned n, float f, float fs, bool low, const char* fn) {
    // The odd-order check runs before checkOrder, so an odd order above the maximum reports the
    // odd order.
    if (n % 2) {
        std::fprintf(stderr, "ERROR: %s should only be called for even order filters (%u found)\n", fn, n);
        std::exit(-1);
    }
    checkOrder(fn, n);
    // Every pole of the half-order Butterworth is used twice, which gives the squared response.
    const Cascade bw = butterworth(n / 2, f, fs, low);
    Cascade lr;
    lr.order = n;
    unsigned j = 0;
    // When n/2 is odd the Butterworth has a first-order section; squaring (b0 + b1 z^-1)/(1 + a1
    // z^-1) gives b0², 2 b0 b1, b1² over 1, 2 a1, a1², so the cascade stays all biquads and
    // storeCascade never writes first for its even order.
    if ((n / 2) % 2) {
        const Sec& s = bw.first;
        lr.biquad[j++] = {s.b0 * s.b0, 2 * s.b0 * s.b1, s.b1 * s.b1, 2 * s.a1, s.a1 * s.a1};
    }
    // Each Butterworth biquad is stored twice in a row; for n = 6 the squared first-order section
    // fills biquad[0] and bw.biquad[0] fills biquad[1] and [2], so j ends at n/2 = 3.
    for (unsigned i = 0; i < n / 4; ++i) {
        lr.biquad[j++] = bw.biquad[i];
        lr.biquad[j++] = bw.biquad[i];
    }
    storeCascade(out, lr);
}

// The cascade multiplied out into one transfer function.
void multiplyOut(kv_iir_poly* out, const Cascade& c) {
    // Both polynomials start as the constant 1 of degree 0; ten entries hold degree 9, the largest
    // a checked order reaches.
    double num[KV_IIR_ORDER_MAX + 1] = {1}, den[KV_IIR_ORDER_MAX + 1] = {1};
    int degree = 0;
    // Multiplies the running numerator and denominator by one section of degree d through
    // temporaries, because kv_iir_multpolynomial reads its inputs while writing every output
    // coefficient; only the degree + 1 results are copied back.
    auto mul = [&](const double* b, const double* a, int d) {
        double tn[KV_IIR_ORDER_MAX + 1], td[KV_IIR_ORDER_MAX + 1];
        kv_iir_multpolynomial(tn, KV_IIR_ORDER_MAX + 1, num, degree, b, d);
        kv_iir_multpolynomial(td, KV_IIR_ORDER_MAX + 1, den, degree, a, d);
        degree += d;
        for (int i = 0; i <= degree; ++i) {
            num[i] = tn[i];
            den[i] = td[i];
        }
    };
    // The first-order section goes in first and each biquad follows, so degree ends equal to
    // order.
    if (c.order % 2) {
        const double b[2] = {c.first.b0, c.first.b1}, a[2] = {1, c.first.a1};
        mul(b, a, 1);
    }
    for (unsigned i = 0; i < c.order / 2; ++i) {
        const Sec& s = c.biquad[i];
        const double b[3] = {s.b0, s.b1, s.b2}, a[3] = {1, s.a1, s.a2};
        mul(b, a, 2);
    }
    *out = kv_iir_poly{};
    // den drops the leading 1, so den[i - 1] holds a_i; for order 2 the result is num = b0, b1, b2
    // and den = a1, a2.
    out->order = c.order;
    for (int i = 0; i <= degree; ++i) out->num[i] = static_cast<float>(num[i]);
    for (int i = 1; i <= degree; ++i) out->den[i - 1] = static_cast<float>(den[i]);
}

void storeFloat(kv_biquad* out, float b0, float b1, float b2, float a1, float a2) {
    *out = kv_biquad{b0, b1, b2, a1, a2};
}

// Single-precision tan(π f / fs) with f clamped to fs/2; f = fs/4 gives tan(π/4) = 1.
float prewarpf(float f, float fs) {
    return std::tan(static_cast<float>(M_PI) * std::fmin(f, fs / 2) / fs);
}

// Numerator n and denominator d as a biquad normalised by d[0].
void ratio(kv_biquad* out, const float n[3], const float d[3]) {
    // Dividing all five by d[0] makes the implied a0 equal 1.
    storeFloat(out, n[0] / d[0], n[1] / d[0], n[2] / d[0], d[1] / d[0], d[2] / d[0]);
}

// Runs one biquad whose state is four floats (x1, x2, y1, y2).
void runBiquad(const kv_biquad& b, float* st, const float* in, float* out, int count) {
    // Direct form I; the state is read into locals and written back at the end so the next call
    // continues the same signal, and in[n] is read before out[n] is written, so in and out may be
    // the same buffer.
    float x1 = st[0], x2 = st[1], y1 = st[2], y2 = st[3];
    for (int n = 0; n < count; ++n) {
        const float x = in[n];
        const float y = b.b0 * x + b.b1 * x1 + b.b2 * x2 - b.a1 * y1 - b.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[n] = y;
    }
    st[0] = x1;
    st[1] = x2;
    st[2] = y1;
    st[3] = y2;
}

}  // namespace

extern "C" {

void kv_iir_filterNf(const kv_iir_filter* filter, float* state, const float* in, float* out,
                     int count) {
    const unsigned n = filter->order;
    checkOrder("kv_iir_filterNf", n);
    // src becomes out after the first stage, so every later stage filters out in place.
    const float* src = in;
    // The first-order section uses state[0..1] and biquad i the four floats from state + 2 + 4i,
    // so order 9 reaches 2 + 4·4 = 18 floats, KV_IIR_STATE_SIZE; an even order leaves state[0..1]
    // untouched.
    if (n % 2) {
        kv_iir_filter1f(filter->first, state, in, out, count);
        src = out;
    }
    for (unsigned i = 0; i < n / 2; ++i) {
        runBiquad(filter->biquad[i], state + 2 + 4 * i, src, out, count);
        src = out;
    }
}

void kv_iir_filter1f(const float section[3], float* state2, const float* in, float* out, int count) {
    const float b0 = section[0], b1 = section[1], a1 = section[2];
    // x1 and y1 are carried in state2 between calls, and in[n] is read before out[n] is written,
    // so the section also runs in place.
    float x1 = state2[0], y1 = state2[1];
    for (int n = 0; n < count; ++n) {
        const float x = in[n];
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        out[n] = y;
    }
    state2[0] = x1;
    state2[1] = y1;
}

void kv_iir_filter2f(const kv_biquad* bq, kv_biquad_state* state, const float* in, float* out,
                     int count) {
    kv_biquad_process(bq, state, in, out, count);
}

void kv_iir_lpbutterworthf(kv_iir_filter* out, unsigned n, float f, float fs) {
    // The order is checked before the design so butterworth never indexes past biquad[3].
    checkOrder("kv_iir_lpbutterworthf", n);
    storeCascade(out, butterworth(n, f, fs, true));
}

void kv_iir_hpbutterworthf(kv_iir_filter* out, unsigned n, float f, float fs) {
    checkOrder("kv_iir_hpbutterworthf", n);
    storeCascade(out, butterworth(n, f, fs, false));
}

void kv_iir_lplinkrileyf(kv_iir_filter* out, unsigned n, float f, float fs) {
    linkwitzRiley(out, n, f, fs, true, "kv_iir_lplinkrileyf");
}

void kv_iir_hplinkrileyf(kv_iir_filter* out, unsigned n, float f, float fs) {
    linkwitzRiley(out, n, f, fs, false, "kv_iir_hplinkrileyf");
}

void kv_iir_lowshelvingN(kv_iir_filter* out, unsigned n, float f, float g, float fs) {
    checkOrder("kv_iir_lowshelvingN", n);
    storeCascade(out, shelving(n, f, g, fs, true));
}

void kv_iir_highshelvingN(kv_iir_filter* out, unsigned n, float f, float g, float fs) {
    checkOrder("kv_iir_highshelvingN", n);
    storeCascade(out, shelving(n, f, g, fs, false));
}

void kv_iir_butterworth_lp(kv_iir_poly* out, unsigned n, float f, float fs) {
    checkOrder("kv_iir_butterworth_lp", n);
    // The same double-precision cascade as kv_iir_lpbutterworthf, multiplied out before narrowing
    // to float, so the coefficients are not products of rounded sections.
    multiplyOut(out, butterworth(n, f, fs, true));
}

void kv_iir_butterworth_hp(kv_iir_poly* out, unsigned n, float f, float fs) {
    checkOrder("kv_iir_butterworth_hp", n);
    multiplyOut(out, butterworth(n, f, fs, false));
}

void kv_iir_lplr2(kv_iir_poly* out, unsigned, float f, float fs) {
    // The order argument is unused; the first-order low pass at the prewarped corner is squared
    // into a single biquad, giving a second-order poly.
    const Sec s = lp1(1 / prewarp(f, fs));
    Cascade c;
    c.order = 2;
    c.biquad[0] = {s.b0 * s.b0, 2 * s.b0 * s.b1, s.b1 * s.b1, 2 * s.a1, s.a1 * s.a1};
    multiplyOut(out, c);
}

void kv_iir_hplr2(kv_iir_poly* out, unsigned, float f, float fs) {
    const Sec s = hp1(prewarp(f, fs));
    Cascade c;
    c.order = 2;
    c.biquad[0] = {s.b0 * s.b0, 2 * s.b0 * s.b1, s.b1 * s.b1, 2 * s.a1, s.a1 * s.a1};
    multiplyOut(out, c);
}

int kv_iir_poly_to_biquad(float* out, const kv_iir_poly* poly) {
    const unsigned n = poly->order;
    // Only orders 1 to 3 are written, numerator b0..bN followed by a1..aN: 3, 5 or 7 floats; any
    // other order returns 1 and leaves out untouched.
    if (n < 1 || n > 3) return 1;
    for (unsigned i = 0; i <= n; ++i) out[i] = poly->num[i];
    for (unsigned i = 0; i < n; ++i) out[n + 1 + i] = poly->den[i];
    return 0;
}

void kv_iir_multpolynomial(double* out, int out_size, const double* a, int na, const double* b,
                           int nb) {
    // The product has na + nb + 1 coefficients.
    if (out_size < na + nb + 1) {
        // Ends the process with status -1 instead of writing a partial product.
        std::fprintf(stderr, "ERROR: %s: Invalid size\n", "kv_iir_multpolynomial");
        std::exit(-1);
    }
    // Plain convolution; the bounds on i - j skip terms past the second polynomial's degree.
    // Example (1 + 2x)(3 + x): out = 3, 1·1 + 2·3 = 7, 2.
    for (int i = 0; i <= na + nb; ++i) {
        double s = 0;
        for (int j = 0; j <= na; ++j)
            if (i - j >= 0 && i - j <= nb) s += a[j] * b[i - j];
        out[i] = s;
    }
}

void kv_iir_lowpass2(kv_biquad* out, float f, float fs) {
    const float k = prewarpf(f, fs), r2 = std::sqrt(2.0f);
    // Normalised by d = 1 + √2 k + k²; at k = 1 (f = fs/4) d ≈ 3.414, giving b ≈ 0.293, 0.586,
    // 0.293, a1 = 0 and a2 ≈ 0.172.
    const float d = 1 + r2 * k + k * k;
    storeFloat(out, k * k / d, 2 * k * k / d, k * k / d, 2 * (k * k - 1) / d, (1 - r2 * k + k * k) / d);
}

void kv_iir_highpass2(kv_biquad* out, float f, float fs) {
    const float k = prewarpf(f, fs), r2 = std::sqrt(2.0f);
    const float d = 1 + r2 * k + k * k;
    // Same denominator as kv_iir_lowpass2; the numerator 1, -2, 1 sums to zero, so the response
    // vanishes at 0 Hz.
    storeFloat(out, 1 / d, -2 / d, 1 / d, 2 * (k * k - 1) / d, (1 - r2 * k + k * k) / d);
}

void kv_iir_lowpass1(kv_biquad* out, float f, float fs) {
    const float k = prewarpf(f, fs), p = 1 / (k + 1);
    storeFloat(out, p * k, 2 * p * k, p * k, 2 * p * k, (k - 1) * p);
}

void kv_iir_highpass1(kv_biquad* out, float f, float fs) {
    const float k = prewarpf(f, fs), p = 1 / (k + 1);
    storeFloat(out, p, 0, -p, 2 * p * k, (k - 1) * p);
}

void kv_iir_lowshelving(kv_biquad* out, float f, float g, float fs) {
    // g = 0 returns the unit biquad (b0 = 1, the rest 0) before tan and pow run.
    if (g == 0.0f) return storeFloat(out, 1, 0, 0, 0, 0);
    // a is the linear amplitude of |g|, so 6 dB gives about 1.995; a cut uses the same boost
    // polynomial with numerator and denominator swapped, so a cut of g exactly inverts a boost of
    // -g.
    const float k = prewarpf(f, fs), a = std::pow(10.0f, std::fabs(g) / 20), r2 = std::sqrt(2.0f),
                r2a = std::sqrt(2 * a);
    const float flat[3] = {1 + r2 * k + k * k, 2 * (k * k - 1), 1 - r2 * k + k * k};
    const float boost[3] = {1 + r2a * k + a * k * k, 2 * (a * k * k - 1), 1 - r2a * k + a * k * k};
    // At 0 Hz the coefficient sums are 4k² for flat and 4ak² for boost, so the gain there is a for
    // a boost and 1/a for a cut; ratio normalises by the denominator's first coefficient.
    g > 0 ? ratio(out, boost, flat) : ratio(out, flat, boost);
}

void kv_iir_highshelving(kv_biquad* out, float f, float g, float fs) {
    if (g == 0.0f) return storeFloat(out, 1, 0, 0, 0, 0);
    const float k = prewarpf(f, fs), a = std::pow(10.0f, std::fabs(g) / 20), r2 = std::sqrt(2.0f),
                r2a = std::sqrt(2 * a);
    const float flat[3] = {1 + r2 * k + k * k, 2 * (k * k - 1), 1 - r2 * k + k * k};
    const float boost[3] = {a + r2a * k + k * k, 2 * (k * k - a), a - r2a * k + k * k};
    // At fs/2 (z = -1), b0 - b1 + b2 is 4 for flat and 4a for boost, so the shelf's gain there is
    // a for a boost and 1/a for a cut.
    g > 0 ? ratio(out, boost, flat) : ratio(out, flat, boost);
}

void kv_iir_lowshelving1(kv_biquad* out, float f, float g, float fs) {
    if (g == 0.0f) return storeFloat(out, 1, 0, 0, 0, 0);
    const float a = std::pow(10.0f, std::fabs(g) / 20);
    // tan(π/2 - x) is 1/tan(x), so v is the reciprocal of the prewarped corner, with f clamped to
    // fs/2.
    const float v = std::tan(static_cast<float>(M_PI) / 2 - static_cast<float>(M_PI) * std::fmin(f, fs / 2) / fs);
    if (g > 0) {
        const float p = 1 / (v + 1);
        storeFloat(out, (a + v) * p, 2 * a * p, (a - v) * p, 2 * p, (1 - v) * p);
    } else {
        const float p = 1 / (a + v);
        storeFloat(out, (v + 1) * p, 2 * p, (1 - v) * p, 2 * a * p, (a - v) * p);
    }
}

void kv_iir_highshelving1(kv_biquad* out, float f, float g, float fs) {
    if (g == 0.0f) return storeFloat(out, 1, 0, 0, 0, 0);
    const float a = std::pow(10.0f, std::fabs(g) / 20);
    const float v = std::tan(static_cast<float>(M_PI) / 2 - static_cast<float>(M_PI) * std::fmin(f, fs / 2) / fs);
    const float e = a * v;
    if (g > 0) {
        const float p = 1 / (v + 1);
        storeFloat(out, (e + 1) * p, 2 * p, (1 - e) * p, 2 * p, (1 - v) * p);
    } else {
        const float p = 1 / (e + 1);
        storeFloat(out, (v + 1) * p, 2 * p, (1 - v) * p, 2 * p, (1 - e) * p);
    }
}

void kv_iir_bell(kv_biquad* out, float f, float g, float q, float fs) {
    if (g == 0.0f) return storeFloat(out, 1, 0, 0, 0, 0);
    const float k = prewarpf(f, fs), a = std::pow(10.0f, std::fabs(g) / 20);
    // A boost puts the damping a/q in the numerator and 1/q in the denominator and a cut swaps
    // them, so the gain at f is n/w, a for a boost and 1/a for a cut; b1 and a1 are equal.
    const float n = g > 0 ? a / q : 1 / q, w = g > 0 ? 1 / q : a / q;
    const float m = 1 / (w * k + 1 + k * k);
    storeFloat(out, (n * k + 1 + k * k) * m, 2 * (k * k - 1) * m, (1 - n * k + k * k) * m, 2 * (k * k - 1) * m,
               (1 - w * k + k * k) * m);
}

void kv_iir_allpass2(kv_biquad* out, float f, float q, float fs) {
    const float fc = std::fmin(f, fs / 2);
    // θ = π fc / (q fs), so a larger q gives a smaller angle and a narrower transition.
    float theta = static_cast<float>(M_PI) * fc / (q * fs);
    // Keeps the bandwidth argument below pi/2, where the poles would leave the
    // unit circle.
    if (theta > kAllPassMaxAngle) theta = kAllPassMaxAngle;
    const float k = std::tan(theta), e = (k - 1) / (k + 1);
    const float c = -std::cos(2 * static_cast<float>(M_PI) * fc / fs) * (1 - e);
    // The numerator is the denominator reversed (b0 = a2 = -e, b1 = a1 = c, b2 = a0 = 1), which
    // keeps the magnitude at 1 at every frequency.
    storeFloat(out, -e, c, 1, c, -e);
}

void kv_iir_allpass1(kv_biquad* out, float f, float fs) {
    const float k = prewarpf(f, fs), a = (k - 1) / (k + 1);
    // The numerator a + z^-1 is the denominator 1 + a z^-1 reversed, so the magnitude is 1
    // everywhere; b2 and a2 are zero.
    storeFloat(out, a, 1, 0, a, 0);
}

void kv_iir_bandpass(kv_biquad* out, float f, float g, float q, float fs) {
    // There is no g = 0 shortcut: g = 0 gives a peak factor of 1. The numerator b0 (1 - z^-2) is
    // zero at 0 Hz and at fs/2, and b0 scales with 10^(g/20).
    const float k = prewarpf(f, fs), d = 1 + k / q + k * k;
    const float b0 = std::pow(10.0f, g / 20) * (k / q) / d;
    storeFloat(out, b0, 0, -b0, 2 * (k * k - 1) / d, (1 - k / q + k * k) / d);
}

float kv_iir_biquad_magnitude(const kv_biquad* bq, float fs, float f) {
    // Evaluates numerator and denominator at z = e^{jw} in double as real and imaginary parts,
    // with a0 = 1 implied; at f = 0 it reduces to |b0 + b1 + b2| / |1 + a1 + a2|.
    const double w = 2 * M_PI * f / fs, c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w),
                 s2 = std::sin(2 * w);
    const double nr = bq->b0 + bq->b1 * c1 + bq->b2 * c2, ni = -(bq->b1 * s1 + bq->b2 * s2);
    const double dr = 1 + bq->a1 * c1 + bq->a2 * c2, di = -(bq->a1 * s1 + bq->a2 * s2);
    return static_cast<float>(std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di)));
}

}  // extern "C"
