// The FFT module against a direct DFT in double precision, and the windowed
// short-time analysis and overlap-add synthesis.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "kv_fft.h"
#include "kv_fft_internal.h"

namespace {

// Checks the real-input FFT against a double-precision direct DFT and against its own inverse,
// then the windowed short-time analysis with overlap-add resynthesis, and the fused filter. Fft
// wraps a kv_fft context. Its constructor allocates and initialises the context from the size,
// hop, window length and flag, and its destructor frees it. Each test therefore builds one Fft per
// size and passes its cos_table and bitrev to the kernels. Spectra use a packed layout: n real
// samples give n/2 kv_complex values, with 0 Hz in the real part of element 0 and Nyquist in its
// imaginary part. The Kernels tables let one loop run the public entry points and each SIMD build
// on the same inputs.
struct Fft {
    kv_fft ctx{};
    explicit Fft(int n, int hop = 0, int win = 0, int flag = 0) {
        kv_fft_params p{hop, n, win};
        EXPECT_EQ(kv_fft_alloc(&ctx, &p), 0);
        EXPECT_EQ(kv_fft_init(&ctx, &p, flag), 0);
    }
    ~Fft() { kv_fft_free(&ctx); }
    // Returns x.size()/2 packed bins. The kernel is told ctx.size, not x.size(), so x must hold
    // exactly ctx.size samples.
    std::vector<kv_complex> forward(const std::vector<float>& x) const {
        std::vector<kv_complex> out(x.size() / 2);
        kv_fft_forward(x.data(), out.data(), ctx.size, ctx.cos_table, ctx.bitrev);
        return out;
    }
    // Returns 2 * s.size() samples, so s must hold ctx.size/2 bins. The round-trip test expects
    // forward followed by inverse to give back x, so this inverse includes the 1/n scaling; the
    // filter test multiplies by n to undo it.
    std::vector<float> inverse(const std::vector<kv_complex>& s) const {
        std::vector<float> out(s.size() * 2);
        kv_fft_inverse(s.data(), out.data(), ctx.size, ctx.cos_table, ctx.bitrev);
        return out;
    }
};

// Uniform samples in [-1, 1) from a seeded mt19937, so a given n and seed repeat exactly within a
// build and every kernel sees the same signal.
std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x) v = d(rng);
    return x;
}

// Bin k of the DFT of x, in double precision.
std::complex<double> dft(const std::vector<float>& x, int k) {
    const int n = static_cast<int>(x.size());
    std::complex<double> s = 0;
    for (int i = 0; i < n; ++i) {
        // k*i is reduced modulo n before forming the angle. This keeps the phase below 2*pi, so
        // double precision holds at n = 2^19, where k*i would reach about 2^37. The long long
        // product also avoids the int overflow such values would cause.
        const long long p = (static_cast<long long>(k) * i) % n;
        s += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * p / n);
    }
    return s;
}

// The packed value the layout puts at element k for bin k.
std::complex<double> packed(const std::vector<kv_complex>& s, int k, int n) {
    // Element 0 carries two real bins: re is bin 0 and im is bin n/2, and each is returned as a
    // real value. For example, with n = 8, bin 4 comes from s[0].im.
    if (k == 0) return s[0].re;
    if (k == n / 2) return s[0].im;
    // Bins 1 to n/2-1 sit at their own index, so k must not exceed n/2.
    return {s[k].re, s[k].im};
}

// The public transforms and each build of the kernels they choose from.
struct Kernels {
    const char* name;
    // Both pointers take raw float arrays holding interleaved re/im pairs, so every build can be
    // called the same way.
    void (*forward)(const float*, float*, int, const float*, const int32_t*);
    void (*inverse)(const float*, float*, int, const float*, const int32_t*);
};

// Gives the kv_complex public API the float-pointer signature of the SIMD kernel builds by
// reinterpreting the pairs.
void publicForward(const float* in, float* out, int n, const float* t, const int32_t* b) {
    kv_fft_forward(in, reinterpret_cast<kv_complex*>(out), n, t, b);
}
void publicInverse(const float* in, float* out, int n, const float* t, const int32_t* b) {
    kv_fft_inverse(reinterpret_cast<const kv_complex*>(in), out, n, t, b);
}

// Always lists the public entry points and the SSE build. The AVX2 build is added only when it was
// compiled in and the running CPU reports both avx2 and fma, so machines lacking either skip it.
std::vector<Kernels> kernelSets() {
    std::vector<Kernels> k = {{"public", publicForward, publicInverse},
                              {"baseline", kv_fft_sse::forward, kv_fft_sse::inverse}};
#if KV_FFT_HAVE_AVX2_KERNELS
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        k.push_back({"avx2", kv_fft_avx2::forward, kv_fft_avx2::inverse});
#endif
    return k;
}

class FftSize : public ::testing::TestWithParam<int> {};

TEST_P(FftSize, ForwardMatchesDirectDftInThePackedLayoutAndInverseRestoresInput) {
    // Range(1, 20) excludes its end, so sizes run from 2 to 2^19.
    const int n = 1 << GetParam();
    Fft f(n);
    const auto x = noise(n, 17u + GetParam());

    // Every bin for small sizes; for large ones the edges and a spread of bins.
    std::vector<int> bins;
    // The direct DFT costs n operations per bin, so every bin is checked only up to n = 4096.
    // Above that, 10 fixed bins around 0, n/4 and n/2 plus 24 random interior bins keep the
    // reference near 34n operations.
    if (n <= 4096) {
        for (int k = 0; k <= n / 2; ++k) bins.push_back(k);
    } else {
        for (int k : {0, 1, 2, 3, n / 8, n / 4 - 1, n / 4, n / 4 + 1, n / 2 - 1, n / 2}) bins.push_back(k);
        // A fixed seed keeps the sampled bins the same on every run.
        std::mt19937 rng(5);
        for (int i = 0; i < 24; ++i) bins.push_back(std::uniform_int_distribution<int>(1, n / 2 - 1)(rng));
    }
    std::vector<std::complex<double>> ref;
    for (int k : bins) ref.push_back(dft(x, k));

    // Rounding of a float FFT grows about with sqrt(n) log n in the spectrum.
    const double tol = 3e-7 * std::sqrt(static_cast<double>(n)) * (GetParam() + 1);
    // For n = 1024 (parameter 10) the tolerance is 3e-7 * 32 * 11, about 1.06e-4 per component.
    for (const auto& kern : kernelSets()) {
        std::vector<kv_complex> s(n / 2);
        // Every kernel uses the same context tables, so all builds must agree on the cos_table and
        // bitrev layout.
        kern.forward(x.data(), reinterpret_cast<float*>(s.data()), n, f.ctx.cos_table, f.ctx.bitrev);
        for (size_t b = 0; b < bins.size(); ++b) {
            const auto got = packed(s, bins[b], n);
            ASSERT_NEAR(got.real(), ref[b].real(), tol) << kern.name << " n " << n << " bin " << bins[b];
            ASSERT_NEAR(got.imag(), ref[b].imag(), tol) << kern.name << " n " << n << " bin " << bins[b];
        }
        std::vector<float> y(n);
        kern.inverse(reinterpret_cast<const float*>(s.data()), y.data(), n, f.ctx.cos_table, f.ctx.bitrev);
        double err = 0;
        for (int i = 0; i < n; ++i) err = std::max(err, std::fabs(static_cast<double>(y[i]) - x[i]));
        // The round-trip bound grows with log2 n: 2e-7 * (bits + 2), which is 2.4e-6 at n = 1024.
        EXPECT_LT(err, 2e-7 * (GetParam() + 2)) << kern.name << " n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSize, ::testing::Range(1, 20));

TEST(Fft, ImpulseConstantAndAlternatingGiveTheirKnownSpectra) {
    const int n = 64;
    Fft f(n);
    struct Case {
        const char* name;
        std::vector<float> x;
        std::complex<double> dc, nyquist, other;
    };
    std::vector<float> impulse(n, 0.0f), constant(n, 1.0f), alternating(n);
    impulse[0] = 1.0f;
    for (int i = 0; i < n; ++i) alternating[i] = i % 2 ? -1.0f : 1.0f;
    // An impulse has every bin equal to 1; a constant 1 puts n at 0 Hz; the alternating +1/-1
    // sequence puts n at Nyquist; all other bins are 0. Every expected value is real, so only real
    // parts are stored.
    const Case cases[] = {
        {"impulse", impulse, 1.0, 1.0, 1.0},
        {"constant", constant, double(n), 0.0, 0.0},
        {"alternating", alternating, 0.0, double(n), 0.0},
    };
    for (const auto& c : cases) {
        const auto s = f.forward(c.x);
        EXPECT_NEAR(s[0].re, c.dc.real(), 1e-5) << c.name;
        // Nyquist is read from s[0].im, following the packed layout.
        EXPECT_NEAR(s[0].im, c.nyquist.real(), 1e-5) << c.name;
        for (int k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(s[k].re, c.other.real(), 1e-5) << c.name << " bin " << k;
            EXPECT_NEAR(s[k].im, 0.0, 1e-5) << c.name << " bin " << k;
        }
    }
}

TEST(Fft, ForwardAndInverseLeaveTheirInputUnchanged) {
    const int n = 4096;
    Fft f(n);
    const auto x = noise(n, 3);
    // The transform works on xin, a separate copy, so comparing it with x afterwards shows whether
    // the forward wrote to its input.
    auto xin = x;
    std::vector<kv_complex> s(n / 2);
    kv_fft_forward(xin.data(), s.data(), n, f.ctx.cos_table, f.ctx.bitrev);
    EXPECT_EQ(xin, x);
    // A snapshot of the spectrum, compared bin by bin after the inverse to show the inverse left
    // its input unchanged.
    const auto sCopy = s;
    std::vector<float> y(n);
    kv_fft_inverse(s.data(), y.data(), n, f.ctx.cos_table, f.ctx.bitrev);
    for (int k = 0; k < n / 2; ++k) {
        ASSERT_EQ(s[k].re, sCopy[k].re);
        ASSERT_EQ(s[k].im, sCopy[k].im);
    }
}

TEST(Fft, BitReversal) {
    struct Case {
        int i, n, expected;
    } const cases[] = {{1, 8, 4}, {3, 8, 6}, {6, 8, 3}, {0, 8, 0}, {5, 1, 0}, {1, 2, 1}, {1, 1024, 512}};
    for (const auto& c : cases) EXPECT_EQ(kv_fft_bitrev(c.i, c.n), c.expected) << c.i << " " << c.n;

    Fft f(16);
    // The context's bitrev table must equal kv_fft_bitrev entry by entry for its size.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.ctx.bitrev[i], kv_fft_bitrev(i, 16));
}

TEST(Fft, InitStoresSizesAndPadOffset) {
    Fft f(1024, 256, 600, 1);
    EXPECT_EQ(f.ctx.hop, 256);
    EXPECT_EQ(f.ctx.size, 1024);
    EXPECT_EQ(f.ctx.window_length, 600);
    // 212 is (1024 - 600) / 2, the zero padding on each side of a 600-sample window in a
    // 1024-point frame.
    EXPECT_EQ(f.ctx.pad_offset, 212);
}

// Runs a signal frame by frame through the windowed forward transform and the
// overlap-add inverse (optionally the blended forms) and returns the output.
std::vector<float> analyseAndResynthesise(const Fft& f, const std::vector<float>& x, bool blended,
                                          float a) {
    // frame always holds the latest w input samples, so the first frames are partly the initial
    // zero fill. ola accumulates the overlapping inverse frames.
    const int h = f.ctx.hop, w = f.ctx.window_length, n = f.ctx.size;
    std::vector<float> frame(w, 0.0f), ola(w, 0.0f), work(n), y;
    std::vector<kv_complex> spectrum(n / 2);
    // Only whole hops are processed: a tail shorter than h is dropped, so y has h * floor(x.size()
    // / h) samples.
    for (size_t pos = 0; pos + h <= x.size(); pos += h) {
        std::copy(frame.begin() + h, frame.end(), frame.begin());
        std::copy(x.begin() + pos, x.begin() + pos + h, frame.end() - h);
        if (blended) {
            // work is scratch of n floats, shared by the forward and the inverse; the blended
            // forms add the parameter a.
            kv_fft_forward_windowed_ex(&f.ctx, frame.data(), spectrum.data(), work.data(), a);
            kv_fft_inverse_ola_ex(&f.ctx, spectrum.data(), ola.data(), work.data(), a);
        } else {
            kv_fft_forward_windowed(&f.ctx, frame.data(), spectrum.data(), work.data());
            kv_fft_inverse_ola(&f.ctx, spectrum.data(), ola.data(), work.data());
        }
        // After each frame, the first h samples of ola have received every overlapping
        // contribution. They are emitted, then the buffer shifts left and h zeros enter at the end
        // ready for the next frame.
        y.insert(y.end(), ola.begin(), ola.begin() + h);
        std::copy(ola.begin() + h, ola.end(), ola.begin());
        std::fill(ola.end() - h, ola.end(), 0.0f);
    }
    return y;
}

TEST(FftWindowed, OverlapAddReconstructsTheSignalDelayedByOneFrame) {
    struct Case {
        const char* name;
        int hop, win, n;
        bool blended;
        float a;
        bool constant;
    } const cases[] = {
        {"constant, two hops", 256, 512, 1024, false, 0.0f, true},
        {"noise, two hops", 256, 512, 1024, false, 0.0f, false},
        {"noise, four hops", 128, 512, 1024, false, 0.0f, false},
        {"noise, padded frame", 100, 200, 512, false, 0.0f, false},
        {"noise, window shorter than two hops", 300, 400, 512, false, 0.0f, false},
        {"blended a=0", 256, 512, 1024, true, 0.0f, false},
        {"blended a=1", 256, 512, 1024, true, 1.0f, false},
    };
    for (const auto& c : cases) {
        Fft f(c.n, c.hop, c.win, 1);
        // Forty hops of input, for example 10240 samples at hop 256.
        std::vector<float> x = c.constant ? std::vector<float>(40 * c.hop, 0.5f) : noise(40 * c.hop, 9);
        const auto y = analyseAndResynthesise(f, x, c.blended, c.a);
        // Output block b is finished once every frame covering it has been added:
        // the signal comes back W - H samples late.
        const int delay = c.win - c.hop;
        double err = 0;
        // Comparison starts at input sample W, skipping the frames that still held the initial
        // zero fill, and stops where y runs out.
        for (size_t i = c.win; i + delay < y.size(); ++i)
            err = std::max(err, std::fabs(static_cast<double>(y[i + delay]) - x[i]));
        EXPECT_LT(err, 1e-5) << c.name;
    }
}

TEST(FftWindowed, WindowShorterThanTwoHopsIsTaperedWithAWarning) {
    ::testing::internal::CaptureStderr();
    Fft f(512, 300, 400, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind from position 0 can only match at the start, so the captured stderr must begin with
    // WARNING:.
    EXPECT_EQ(err.rfind("WARNING:", 0), 0u) << err;
    // Rising over the 100 overlapping samples, flat after.
    for (int k = 0; k < 200; ++k) {
        const double w2 = static_cast<double>(f.ctx.half_window[k]) * f.ctx.half_window[k];
        // With W = 400 and H = 300 the overlap is 100 samples. The squared half-window follows a
        // quarter sine over those 100 samples and then stays at 1 for the remaining 100 of the
        // 200-sample half.
        ASSERT_NEAR(w2, k < 100 ? std::sin((k + 0.5) * M_PI / 2 / 100) : 1.0, 1e-6) << k;
    }
}

TEST(FftWindowed, HalfWindowSquaresAreTheSineWindow) {
    Fft f(1024, 256, 512, 1);
    for (int k = 0; k < 256; ++k) {
        const double w2 = static_cast<double>(f.ctx.half_window[k]) * f.ctx.half_window[k];
        // The k + 0.5 offset samples midpoints, so the first squared value is about 0.0031 rather
        // than 0.
        ASSERT_NEAR(w2, std::sin(M_PI * (k + 0.5) / 512), 1e-6) << k;
    }
}

TEST(FftWindowedDeathTest, BlendedFormsRequireAWindowOfTwoHops) {
    Fft f(1024, 128, 512, 1);
    std::vector<float> frame(512, 0.0f), work(1024);
    std::vector<kv_complex> spectrum(512);
    // Hop 128 with window 512 is four hops rather than two, so both blended forms must exit with
    // status 255 and a message naming both sizes.
    EXPECT_EXIT(kv_fft_forward_windowed_ex(&f.ctx, frame.data(), spectrum.data(), work.data(), 0.5f),
                ::testing::ExitedWithCode(255), "ERROR: kv_fft_forward_windowed_ex: .*512.*128");
    EXPECT_EXIT(kv_fft_inverse_ola_ex(&f.ctx, spectrum.data(), frame.data(), work.data(), 0.5f),
                ::testing::ExitedWithCode(255), "ERROR: kv_fft_inverse_ola_ex: .*512.*128");
}

// The filter against the transforms it fuses: forward, the product with the
// spectrum and the weights (0 Hz and Nyquist packed in element 0), the inverse
// times n; sizes on both sides of the cache-blocked order and of the vector
// width, with and without weights, and the output written over the input.
void filterPublic(const float* in, const float* h, const float* g, float* out, float* work, int n, const float* t,
                  const int32_t* b) {
    // Adapts the kv_complex spectrum and scratch of kv_fft_filter to the float-pointer signature
    // of the SIMD filter builds.
    kv_fft_filter(in, reinterpret_cast<const kv_complex*>(h), g, out, reinterpret_cast<kv_complex*>(work), n, t, b);
}

TEST(FftFilter, EqualsForwardTimesSpectrumAndWeightsThenInverse) {
    struct Set {
        const char* name;
        void (*filter)(const float*, const float*, const float*, float*, float*, int, const float*, const int32_t*);
    };
    std::vector<Set> sets = {{"public", filterPublic}, {"baseline", kv_fft_sse::filter}};
#if KV_FFT_HAVE_AVX2_KERNELS
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) sets.push_back({"avx2", kv_fft_avx2::filter});
#endif
    // bits run from 1 (n = 2) to 18 (n = 262144).
    for (int bits : {1, 2, 3, 4, 6, 12, 17, 18}) {
        const int n = 1 << bits, m = n / 2;
        Fft f(n);
        const auto x = noise(n, 40u + bits);
        const auto hv = noise(n, 80u + bits);  // m complex values
        auto g = noise(m + 1, 120u + bits);
        // Maps the weights into [0.5, 1.5), so no bin is zeroed or sign-flipped.
        for (auto& v : g) v = 1.0f + 0.5f * v;
        const auto* h = reinterpret_cast<const kv_complex*>(hv.data());
        for (bool weighted : {false, true}) {
            // nullptr selects the unweighted path. The weighted path reads m + 1 values, with w[m]
            // for Nyquist.
            const float* w = weighted ? g.data() : nullptr;
            auto y = f.forward(x);
            // The real 0 Hz and Nyquist bins share element 0. Each is multiplied by its own real
            // spectrum value and its weight, w[0] or w[m], rather than by a complex product.
            y[0] = {y[0].re * h[0].re * (w ? w[0] : 1.0f), y[0].im * h[0].im * (w ? w[m] : 1.0f)};
            for (int k = 1; k < m; ++k) {
                const kv_complex a = y[k], b = h[k];
                const float s = w ? w[k] : 1.0f;
                // Complex product of bin and spectrum, times the bin's weight, for bins 1 to m-1.
                y[k] = {(a.re * b.re - a.im * b.im) * s, (a.re * b.im + a.im * b.re) * s};
            }
            auto want = f.inverse(y);
            double peak = 0;
            // Multiplying by n removes the inverse's 1/n. peak, the largest output magnitude,
            // scales the tolerance to the output's size.
            for (auto& v : want) peak = std::max(peak, std::fabs(static_cast<double>(v *= n)));
            for (const auto& set : sets)
                for (bool inPlace : {false, true}) {
                    // out is prefilled with 7, so any output sample the filter skips shows up as
                    // an error.
                    std::vector<float> in = x, out(n, 7.0f), work(n);
                    // In place, the output pointer is the input buffer itself.
                    float* o = inPlace ? in.data() : out.data();
                    set.filter(in.data(), hv.data(), w, o, work.data(), n, f.ctx.cos_table, f.ctx.bitrev);
                    double err = 0;
                    for (int i = 0; i < n; ++i) err = std::max(err, std::fabs(static_cast<double>(o[i]) - want[i]));
                    // For example, at n = 4096 the bound is 1e-6 * 13 * peak.
                    EXPECT_LT(err, 1e-6 * (bits + 1) * peak)
                        << set.name << " n " << n << (weighted ? " weighted" : "") << (inPlace ? " in place" : "");
                    if (!inPlace) {
                        // Out of place, the filter must leave its input untouched.
                        EXPECT_EQ(in, x) << set.name << " n " << n;
                    }
                }
        }
    }
}

}  // namespace
