// Independent references for the filter tests, in double precision: analog
// prototypes (corner at 1 rad/s) carried through the bilinear transform, and
// the exact response of stored coefficients.
#pragma once

#include <cmath>
#include <complex>
#include <functional>

#include "kv_biquad.h"

namespace ref {

using cd = std::complex<double>;
using Analog = std::function<cd(cd)>;  // H(s), corner at s = j

// The analog frequency that the bilinear transform with corner f0 maps f to:
// s = j tan(pi f / fs) / tan(pi f0 / fs).
inline cd s(double f, double f0, double fs) {
    return cd(0.0, std::tan(M_PI * f / fs) / std::tan(M_PI * std::fmin(f0, fs / 2) / fs));
}

// The exact response of a stored biquad at f.
inline cd response(const kv_biquad& b, double f, double fs) {
    const cd z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    return (double(b.b0) + double(b.b1) * z1 + double(b.b2) * z1 * z1) /
           (1.0 + double(b.a1) * z1 + double(b.a2) * z1 * z1);
}

// Butterworth section of angle t, first-order section, and a section of pole Q.
inline cd b2(cd x, double t) { return x * x + 2.0 * std::sin(t) * x + 1.0; }
inline cd b1(cd x) { return x + 1.0; }
inline cd bq(cd x, double q) { return x * x + x / q + 1.0; }

// Shelves built on a denominator polynomial B of degree n: a low shelf
// d^n B(s/d) / B(s) and a high shelf B(d s) / B(s) for a boost (d >= 1); a cut
// is the exact reciprocal of the boost by the same amount.
inline cd lowShelf(const std::function<cd(cd)>& B, int n, double d, cd x) {
    if (d < 1) return 1.0 / lowShelf(B, n, 1 / d, x);
    return std::pow(d, n) * B(x / d) / B(x);
}
inline cd highShelf(const std::function<cd(cd)>& B, double d, cd x) {
    if (d < 1) return 1.0 / highShelf(B, 1 / d, x);
    return B(d * x) / B(x);
}

// Gain factor per order: d = (10^(g/20))^(1/n).
inline double perOrder(double g, int n) { return std::pow(10.0, g / 20.0 / n); }

// |H|^2 of Butterworth low pass of order n at analog frequency w.
inline double butterworthLp(int n, double w) { return 1.0 / std::sqrt(1.0 + std::pow(w, 2 * n)); }
inline double butterworthHp(int n, double w) { return butterworthLp(n, 1.0 / w); }

}  // namespace ref
