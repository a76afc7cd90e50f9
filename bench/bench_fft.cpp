// Our real FFT against FFTW 3 single precision, side by side.
#include <fftw3.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "kv_fft.h"
#include "kv_fft_internal.h"

namespace {

// Best time per call in microseconds over several batches of at least 50 ms.
double timeUs(const std::function<void()>& fn) {
    using clock = std::chrono::steady_clock;
    fn();
    int reps = 1;
    for (;;) {
        const auto t0 = clock::now();
        for (int i = 0; i < reps; ++i) fn();
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        if (s > 0.05) break;
        reps *= 2;
    }
    double best = 1e30;
    for (int b = 0; b < 7; ++b) {
        const auto t0 = clock::now();
        for (int i = 0; i < reps; ++i) fn();
        best = std::min(best, std::chrono::duration<double>(clock::now() - t0).count() / reps);
    }
    return best * 1e6;
}

}  // namespace

int main() {
    // Flush denormals for both libraries alike.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    std::printf("Real FFT, single precision: time per transform in microseconds; ratio = ours / FFTW "
                "(FFTW_MEASURE plans)\n");
    std::printf("%8s | %10s %10s %6s | %10s %10s %6s %10s %6s | %9s %9s %9s\n", "N", "fwd ours",
                "fwd fftw", "ratio", "inv ours", "inv fftw", "ratio", "inv fftw*", "ratio*",
                "rt ours", "rt fftw", "spectrum diff");
    double worst = 0;
    std::vector<std::array<double, 3>> baseline;  // n, forward, inverse of the baseline kernels
    for (int bits : {10, 12, 15, 16, 18, 19}) {
        const int n = 1 << bits;
        float* x = fftwf_alloc_real(n);
        float* y = fftwf_alloc_real(n);
        float* yf = fftwf_alloc_real(n);
        kv_complex* s = reinterpret_cast<kv_complex*>(fftwf_alloc_real(n));
        fftwf_complex* sf = fftwf_alloc_complex(n / 2 + 1);
        fftwf_complex* sf2 = fftwf_alloc_complex(n / 2 + 1);

        kv_fft ctx{};
        kv_fft_params p{0, n, 0};
        if (kv_fft_alloc(&ctx, &p) != 0) return 1;
        kv_fft_init(&ctx, &p, 0);

        fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, x, sf, FFTW_MEASURE);
        fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, sf2, yf, FFTW_MEASURE);
        fftwf_plan invKeep = fftwf_plan_dft_c2r_1d(n, sf, yf, FFTW_MEASURE | FFTW_PRESERVE_INPUT);

        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i) x[i] = d(rng);

        const double tFwd = timeUs([&] { kv_fft_forward(x, s, n, ctx.cos_table, ctx.bitrev); });
        const double tFwdF = timeUs([&] { fftwf_execute(fwd); });
        const double tInv = timeUs([&] { kv_fft_inverse(s, y, n, ctx.cos_table, ctx.bitrev); });
        // The plain c2r plan may overwrite its input: time it on a copy refreshed per batch start.
        std::memcpy(sf2, sf, sizeof(fftwf_complex) * (n / 2 + 1));
        const double tInvF = timeUs([&] { fftwf_execute(inv); });
        const double tInvK = timeUs([&] { fftwf_execute(invKeep); });

        // Accuracy: round trips and the distance between the two spectra.
        kv_fft_forward(x, s, n, ctx.cos_table, ctx.bitrev);
        kv_fft_inverse(s, y, n, ctx.cos_table, ctx.bitrev);
        fftwf_execute(fwd);
        double specMax = 0, specDiff = 0;
        for (int k = 0; k <= n / 2; ++k) {
            const float re = k == 0 ? s[0].re : k == n / 2 ? s[0].im : s[k].re;
            const float im = (k == 0 || k == n / 2) ? 0.0f : s[k].im;
            specMax = std::max(specMax, static_cast<double>(std::hypot(sf[k][0], sf[k][1])));
            specDiff = std::max(specDiff, static_cast<double>(std::hypot(re - sf[k][0], im - sf[k][1])));
        }
        fftwf_execute(invKeep);
        double rtOurs = 0, rtFftw = 0;
        for (int i = 0; i < n; ++i) {
            rtOurs = std::max(rtOurs, static_cast<double>(std::fabs(y[i] - x[i])));
            rtFftw = std::max(rtFftw, static_cast<double>(std::fabs(yf[i] / n - x[i])));
        }
        // The kernels used on processors without AVX2, for information.
        float* so = reinterpret_cast<float*>(s);
        const double tFwdB = timeUs([&] { kv_fft_sse::forward(x, so, n, ctx.cos_table, ctx.bitrev); });
        const double tInvB = timeUs([&] { kv_fft_sse::inverse(so, y, n, ctx.cos_table, ctx.bitrev); });
        baseline.push_back({static_cast<double>(n), tFwdB / tFwdF, tInvB / tInvF});

        const double r1 = tFwd / tFwdF, r2 = tInv / tInvF, r3 = tInv / tInvK;
        worst = std::max({worst, r1, r2});
        std::printf("%8d | %10.2f %10.2f %6.2f | %10.2f %10.2f %6.2f %10.2f %6.2f | %9.2e %9.2e %9.2e\n",
                    n, tFwd, tFwdF, r1, tInv, tInvF, r2, tInvK, r3, rtOurs, rtFftw, specDiff / specMax);

        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(inv);
        fftwf_destroy_plan(invKeep);
        kv_fft_free(&ctx);
        fftwf_free(x);
        fftwf_free(y);
        fftwf_free(yf);
        fftwf_free(s);
        fftwf_free(sf);
        fftwf_free(sf2);
    }
    std::printf("inv fftw* = FFTW c2r planned with FFTW_PRESERVE_INPUT (our inverse keeps its input too)\n");
    std::printf("rt = largest |inverse(forward(x)) - x| for x uniform in [-1, 1]; spectrum diff = largest "
                "|ours - FFTW| / largest |FFTW| over the bins\n");
    std::printf("worst ratio (forward, inverse): %.2f -> %s\n", worst,
                worst <= 3.0 ? "within the 3x limit" : "ABOVE the 3x limit");
    std::printf("\nbaseline kernels (used without AVX2/FMA), ratio to FFTW:\n%8s %8s %8s\n", "N", "fwd", "inv");
    for (const auto& b : baseline) std::printf("%8d %8.2f %8.2f\n", static_cast<int>(b[0]), b[1], b[2]);
    return worst <= 3.0 ? 0 : 1;
}
