/*
 * Builds synthetic recordings. record applies the path's x^2 and x^3 terms to a copy of the
 * excitation, sums the direct sound and each reflection into a zeroed buffer of the same length
 * through add_delayed, then adds seeded Gaussian noise. add_delayed shifts whole-sample delays
 * directly and fractional ones through a 64-tap Blackman-windowed sinc, dropping whatever lands
 * past the end of out.
 */
#include "synthetic_room.h"

#include <cmath>
#include <random>

namespace room {

void add_delayed(std::vector<float>& out, const std::vector<float>& x, double delay, float gain)
{
    const int n = static_cast<int>(out.size());
    const int m = static_cast<int>(x.size());
    const double whole = std::floor(delay);
    const double frac = delay - whole;
    const int d = static_cast<int>(whole);
    // Integer delays copy samples directly; a negative d starts at t = 0 and skips the first -d
    // samples of x.
    if (frac == 0.0) {
        for (int t = std::max(0, d); t < n && t - d < m; t++) out[t] += gain * x[t - d];
        return;
    }
    // Windowed-sinc interpolation over 2 * half taps (Blackman window).
    const int half = 32;
    const double pi = 3.14159265358979323846;
    double taps[2 * half];
    for (int k = 0; k < 2 * half; k++) {
        // Since frac lies strictly between 0 and 1 here, u is never an integer and the sinc never
        // divides by zero; for frac 0.25, taps 31 and 32 sit at u = -0.25 and 0.75.
        const double u = k - half + 1 - frac;  // distance of tap k from the wanted point
        const double s = std::sin(pi * u) / (pi * u);
        const double w = 0.42 + 0.5 * std::cos(pi * u / half) + 0.08 * std::cos(2 * pi * u / half);
        taps[k] = s * w;
    }
    for (int t = 0; t < n; t++) {
        // out[t] += gain * x(t - delay) = sum over k of taps[k] x[t - d - k + half - 1]
        const int base = t - d + half - 1;
        double acc = 0;
        for (int k = 0; k < 2 * half; k++) {
            const int i = base - k;
            if (i >= 0 && i < m) acc += taps[k] * x[i];
        }
        out[t] += static_cast<float>(gain * acc);
    }
}

std::vector<float> record(const float* x, int n, const Path& path, float noise_rms, unsigned seed)
{
    std::vector<float> src(x, x + n);
    if (path.h2 != 0 || path.h3 != 0)
        for (float& v : src) v = v + path.h2 * v * v + path.h3 * v * v * v;
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    add_delayed(out, src, path.delay, path.gain);
    for (const Tap& r : path.reflections) add_delayed(out, src, path.delay + r.delay, path.gain * r.gain);
    if (noise_rms > 0) {
        std::mt19937 rng(seed);
        std::normal_distribution<float> nd(0.0f, noise_rms);
        for (float& v : out) v += nd(rng);
    }
    return out;
}

}  // namespace room
