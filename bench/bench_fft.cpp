// Our real FFT against FFTW 3 single precision, side by side.
#include <fftw3.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "kv_fft.h"
#include "kv_fft_internal.h"

namespace {

struct Timing {
    double min, median;  // microseconds per call
};

// Time per call in microseconds over 7 batches of at least 30 ms each: the
// fastest batch and the median one (a slow batch shows as a gap between them).
Timing timeUs(const std::function<void()>& fn) {
    using clock = std::chrono::steady_clock;
    fn();
    int reps = 1;
    for (;;) {
        const auto t0 = clock::now();
        for (int i = 0; i < reps; ++i) fn();
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        if (s > 0.03) break;
        reps *= 2;
    }
    std::vector<double> t;
    for (int b = 0; b < 7; ++b) {
        const auto t0 = clock::now();
        for (int i = 0; i < reps; ++i) fn();
        t.push_back(std::chrono::duration<double>(clock::now() - t0).count() / reps * 1e6);
    }
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

}  // namespace

int main() {
    // Flush denormals for both libraries alike.
    _mm_setcsr(_mm_getcsr() | 0x8040);
    // PATIENT planning takes many minutes; with ZOR_FFTW_WISDOM set, the plans
    // found by an earlier run are read from that file and the file is rewritten
    // at the end, so that repeat runs get the same plans in seconds.
    const char* wisdom = std::getenv("ZOR_FFTW_WISDOM");
    if (wisdom && *wisdom) {
        if (fftwf_import_wisdom_from_filename(wisdom))
            std::printf("FFTW wisdom read from %s\n", wisdom);
        else
            std::printf("FFTW wisdom: %s not read, planning afresh\n", wisdom);
    }
    const char* version = fftwf_version;
    std::printf("FFTW build: %s, one thread\n", version);
    if (!std::strstr(version, "avx2"))
        std::printf("  (this FFTW build has no AVX2 kernels, as Debian's: it is slower than FFTW can be on this "
                    "processor)\n");
    std::printf("Real FFT, single precision: microseconds per transform, min / median of 7 batches; ratio = ours / "
                "FFTW_PATIENT by the minima (MEASURE plans beside); plans made before timing\n");
    std::printf("%8s | %15s %15s %15s %5s | %15s %15s %15s %5s | %8s %8s %8s\n", "N", "fwd ours", "fwd PATIENT",
                "fwd MEASURE", "ratio", "inv ours", "inv PATIENT", "inv MEASURE", "ratio", "rt ours", "rt fftw",
                "bin diff");
    double worst = 0;
    std::vector<std::array<double, 3>> baseline;  // n, forward, inverse of the baseline kernels
    for (int bits : {10, 11, 13, 15, 17, 18, 19, 20}) {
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

        // Our inverse keeps its input, so FFTW's inverse is planned to keep it too.
        fftwf_plan fwdP = fftwf_plan_dft_r2c_1d(n, x, sf, FFTW_PATIENT);
        fftwf_plan invP = fftwf_plan_dft_c2r_1d(n, sf2, yf, FFTW_PATIENT | FFTW_PRESERVE_INPUT);
        fftwf_plan fwdM = fftwf_plan_dft_r2c_1d(n, x, sf, FFTW_MEASURE);
        fftwf_plan invM = fftwf_plan_dft_c2r_1d(n, sf2, yf, FFTW_MEASURE | FFTW_PRESERVE_INPUT);

        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < n; ++i) x[i] = d(rng);
        fftwf_execute(fwdP);
        std::memcpy(sf2, sf, sizeof(fftwf_complex) * (n / 2 + 1));
        kv_fft_forward(x, s, n, ctx.cos_table, ctx.bitrev);

        // Side by side, ours first and FFTW's right after, for each direction.
        const Timing tFwd = timeUs([&] { kv_fft_forward(x, s, n, ctx.cos_table, ctx.bitrev); });
        const Timing tFwdP = timeUs([&] { fftwf_execute(fwdP); });
        const Timing tFwdM = timeUs([&] { fftwf_execute(fwdM); });
        const Timing tInv = timeUs([&] { kv_fft_inverse(s, y, n, ctx.cos_table, ctx.bitrev); });
        const Timing tInvP = timeUs([&] { fftwf_execute(invP); });
        const Timing tInvM = timeUs([&] { fftwf_execute(invM); });

        // Accuracy: round trips and the distance between the two spectra.
        kv_fft_forward(x, s, n, ctx.cos_table, ctx.bitrev);
        kv_fft_inverse(s, y, n, ctx.cos_table, ctx.bitrev);
        fftwf_execute(fwdP);
        double spectrumMax = 0, spectrumDiff = 0;
        for (int k = 0; k <= n / 2; ++k) {
            const float re = k == 0 ? s[0].re : k == n / 2 ? s[0].im : s[k].re;
            const float im = (k == 0 || k == n / 2) ? 0.0f : s[k].im;
            spectrumMax = std::max(spectrumMax, static_cast<double>(std::hypot(sf[k][0], sf[k][1])));
            spectrumDiff = std::max(spectrumDiff, static_cast<double>(std::hypot(re - sf[k][0], im - sf[k][1])));
        }
        std::memcpy(sf2, sf, sizeof(fftwf_complex) * (n / 2 + 1));
        fftwf_execute(invP);
        double rtOurs = 0, rtFftw = 0;
        for (int i = 0; i < n; ++i) {
            rtOurs = std::max(rtOurs, static_cast<double>(std::fabs(y[i] - x[i])));
            rtFftw = std::max(rtFftw, static_cast<double>(std::fabs(yf[i] / n - x[i])));
        }
        // The kernels used on processors without AVX2, for information.
        float* so = reinterpret_cast<float*>(s);
        const Timing tFwdB = timeUs([&] { kv_fft_sse::forward(x, so, n, ctx.cos_table, ctx.bitrev); });
        const Timing tInvB = timeUs([&] { kv_fft_sse::inverse(so, y, n, ctx.cos_table, ctx.bitrev); });
        baseline.push_back({static_cast<double>(n), tFwdB.min / tFwdP.min, tInvB.min / tInvP.min});

        const double r1 = tFwd.min / tFwdP.min, r2 = tInv.min / tInvP.min;
        worst = std::max({worst, r1, r2});
        auto both = [](const Timing& t) {
            static char b[4][32];
            static int i = 0;
            i = (i + 1) % 4;
            std::snprintf(b[i], sizeof b[i], "%.1f / %.1f", t.min, t.median);
            return b[i];
        };
        std::printf("%8d | %15s %15s ", n, both(tFwd), both(tFwdP));
        std::printf("%15s %5.2f | ", both(tFwdM), r1);
        std::printf("%15s %15s ", both(tInv), both(tInvP));
        std::printf("%15s %5.2f | %8.1e %8.1e %8.1e\n", both(tInvM), r2, rtOurs, rtFftw, spectrumDiff / spectrumMax);

        fftwf_destroy_plan(fwdP);
        fftwf_destroy_plan(invP);
        fftwf_destroy_plan(fwdM);
        fftwf_destroy_plan(invM);
        kv_fft_free(&ctx);
        fftwf_free(x);
        fftwf_free(y);
        fftwf_free(yf);
        fftwf_free(s);
        fftwf_free(sf);
        fftwf_free(sf2);
    }
    std::printf("rt = largest |inverse(forward(x)) - x| for x uniform in [-1, 1]; bin diff = largest "
                "|ours - FFTW| / largest |FFTW| over the bins\n");
    std::printf("worst ratio to FFTW_PATIENT (forward, inverse): %.2f -> %s\n", worst,
                worst <= 1.2 ? "within the 1.2x target" : "ABOVE the 1.2x target");
    if (wisdom && *wisdom && !fftwf_export_wisdom_to_filename(wisdom))
        std::printf("FFTW wisdom: could not write %s\n", wisdom);
    std::printf("\nbaseline kernels (used without AVX2/FMA), ratio to FFTW_PATIENT:\n%8s %8s %8s\n", "N", "fwd",
                "inv");
    for (const auto& b : baseline) std::printf("%8d %8.2f %8.2f\n", static_cast<int>(b[0]), b[1], b[2]);
    return worst <= 1.2 ? 0 : 1;
}
