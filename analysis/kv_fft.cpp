// Real FFT context, tables and windowed transforms; the transform kernels are in
// kv_fft_kernels.h (twiddle table layout there), built for two instruction sets.
#include "kv_fft.h"
#include "kv_fft_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv_fft_sse {
// Builds the shared kernels with 16-byte vectors (four floats) inside kv_fft_sse, keeping their
// names apart from the kv_fft_avx2 build.
#define KV_FFT_VEC_BYTES 16
#include "kv_fft_kernels.h"
#undef KV_FFT_VEC_BYTES
}  // namespace kv_fft_sse

#if KV_FFT_HAVE_AVX2_KERNELS
namespace {
// Checked on every transform call; the AVX2 kernels are chosen only when both AVX2 and FMA are
// present.
bool haveAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }
}  // namespace
#endif

namespace {
// Windows a frame into the work buffer at the pad offset, zeros around it; the
// second half's factor is blended towards the unsquared window by a.
void windowFrame(const kv_fft* ctx, const float* x, float* work, float a) {
    // Fills all N floats of work. Example: N = 1024, W = 512 gives off = 256, with zeros at 0..255
    // and 768..1023. The mirrored second half's factor is (1 - a) v² + a v: a = 0 keeps the
    // symmetric squared window, a = 1 the unsquared one.
    const int n = ctx->size, w = ctx->window_length, off = ctx->pad_offset;
    const float* win = ctx->half_window;
    std::memset(work, 0, sizeof(float) * off);
    float* b = work + off;
    for (int k = 0; k < w / 2; ++k) b[k] = win[k] * win[k] * x[k];
    for (int k = w / 2; k < w; ++k) {
        const float v = win[w - 1 - k];
        b[k] = ((1.0f - a) * v * v + a * v) * x[k];
    }
    std::memset(work + off + w, 0, sizeof(float) * (n - off - w));
}

// The _ex synthesis treats samples 0..H-1 as the window's first half and H..W-1 as its mirror,
// which matches only when W = 2H.
void requireTwoHops(const kv_fft* ctx, const char* fn) {
    if (ctx->window_length != 2 * ctx->hop) {
        std::fprintf(stderr, "ERROR: %s: window length %d is not twice the hop %d\n", fn, ctx->window_length,
                     ctx->hop);
        std::exit(-1);
    }
}
}  // namespace

extern "C" {

// A zero size still allocates one element, because calloc of zero bytes may return null and would
// look like failure; negative sizes count as zero. Example: N = 1024, W = 512 gives 256, 1024 and
// 1280 entries.
int kv_fft_alloc(kv_fft* ctx, const kv_fft_params* params) {
    const size_t n = params->size > 0 ? static_cast<size_t>(params->size) : 0;
    const size_t w = params->window_length > 0 ? static_cast<size_t>(params->window_length) / 2 : 0;
    ctx->half_window = static_cast<float*>(std::calloc(w ? w : 1, sizeof(float)));
    ctx->bitrev = static_cast<int32_t*>(std::calloc(n ? n : 1, sizeof(int32_t)));
    const size_t nc = 5 * n / 4;
    ctx->cos_table = static_cast<float*>(std::calloc(nc ? nc : 1, sizeof(float)));
    if (!ctx->half_window || !ctx->bitrev || !ctx->cos_table) {
        std::fprintf(stderr, "ERROR: memory allocation failed -> %s: %d\n", "kv_fft.cpp", 92);
        // Releases whichever tables were allocated; free of null does nothing.
        kv_fft_free(ctx);
        return -2;
    }
    return 0;
}

// Nulling the pointers makes a second call harmless.
int kv_fft_free(kv_fft* ctx) {
    std::free(ctx->half_window);
    std::free(ctx->bitrev);
    std::free(ctx->cos_table);
    ctx->half_window = nullptr;
    ctx->bitrev = nullptr;
    ctx->cos_table = nullptr;
    return 0;
}

// Nothing here checks table sizes, so the tables must be sized for these params.
int kv_fft_init(kv_fft* ctx, const kv_fft_params* params, int window_flag) {
    const int n = params->size, w = params->window_length, h = params->hop;
    ctx->hop = h;
    ctx->size = n;
    ctx->window_length = w;
    ctx->pad_offset = (n - w) / 2;

    for (int i = 0; i < n; ++i) ctx->bitrev[i] = kv_fft_bitrev(i, n);

    const int m = n / 2;
    float* tab = ctx->cos_table;
    // Per-stage twiddles: for hh = 8, 16, ... up to N/4, hh/2 pairs (cos, -sin) of pi j/hh from
    // offset hh - 8, so the blocks sit back to back. Example: N = 64 has hh = 8 filling 0..7 and
    // hh = 16 filling 8..23.
    for (int hh = 8; 2 * hh <= m; hh *= 2)
        for (int j = 0; j < hh / 2; ++j) {
            const double a = M_PI * j / hh;
            tab[hh - 8 + 2 * j] = static_cast<float>(std::cos(a));
            tab[hh - 8 + 2 * j + 1] = static_cast<float>(-std::sin(a));
        }
    // The N/4 pairs of e^(-2 pi i k/N) start at offset N/2; N = 64 fills 32..63.
    for (int k = 0; k < n / 4; ++k) {
        const double a = 2.0 * M_PI * k / n;
        tab[m + 2 * k] = static_cast<float>(std::cos(a));
        tab[m + 2 * k + 1] = static_cast<float>(-std::sin(a));
    }

    // A window_flag other than 1, or W = 0, leaves half_window as it was (zeros after
    // kv_fft_alloc).
    if (window_flag == 1 && w > 0) {
        float* win = ctx->half_window;
        if (w >= 2 * h) {
            // With scale² = 2H/W, analysis and synthesis together apply (2H/W) sin², whose
            // overlap-add at hop H sums to 1. For W = 2H the scale is 1 and sin² + cos² = 1.
            const double scale = std::sqrt(2.0 * h / w);
            for (int k = 0; k < w / 2; ++k) win[k] = static_cast<float>(scale * std::sin(M_PI * (k + 0.5) / w));
        } else {
            std::fprintf(stderr, "WARNING: the code initialising the window span is untested (window shorter than two hops)\n");
            const int span = w - h;
            for (int k = 0; k < w / 2; ++k)
                win[k] = k < span ? static_cast<float>(std::sin((k + 0.5) * (M_PI / 2) / span)) : 1.0f;
        }
        // Stores the square root, so the win² used by every transform restores the window above.
        for (int k = 0; k < w / 2; ++k) win[k] = std::sqrt(win[k]);
    }
    return 0;
}

// Reverses the log2(n) low bits of a power-of-two n. Example: n = 8, i = 3 (011) gives 6 (110).
int kv_fft_bitrev(int i, int n) {
    if (n < 2) return 0;
    int r = 0;
    for (int b = 1; b < n; b <<= 1) {
        r = (r << 1) | (i & 1);
        i >>= 1;
    }
    return r;
}

void kv_fft_forward(const float* in, kv_complex* out, int n, const float* cos_table,
                    const int32_t* bitrev) {
    // kv_complex is two floats, passed to the kernels as interleaved re, im pairs.
    float* o = reinterpret_cast<float*>(out);
#if KV_FFT_HAVE_AVX2_KERNELS
    if (haveAvx2()) return kv_fft_avx2::forward(in, o, n, cos_table, bitrev);
#endif
    kv_fft_sse::forward(in, o, n, cos_table, bitrev);
}

void kv_fft_inverse(const kv_complex* in, float* out, int n, const float* cos_table,
                    const int32_t* bitrev) {
    const float* i = reinterpret_cast<const float*>(in);
#if KV_FFT_HAVE_AVX2_KERNELS
    if (haveAvx2()) return kv_fft_avx2::inverse(i, out, n, cos_table, bitrev);
#endif
    kv_fft_sse::inverse(i, out, n, cos_table, bitrev);
}

void kv_fft_filter(const float* in, const kv_complex* h, const float* g, float* out, kv_complex* work, int n,
                   const float* cos_table, const int32_t* bitrev) {
    const float* hf = reinterpret_cast<const float*>(h);
    float* wf = reinterpret_cast<float*>(work);
#if KV_FFT_HAVE_AVX2_KERNELS
    if (haveAvx2()) return kv_fft_avx2::filter(in, hf, g, out, wf, n, cos_table, bitrev);
#endif
    kv_fft_sse::filter(in, hf, g, out, wf, n, cos_table, bitrev);
}

// a = 0 applies the squared window to both halves.
void kv_fft_forward_windowed(const kv_fft* ctx, const float* frame, kv_complex* out, float* work) {
    windowFrame(ctx, frame, work, 0.0f);
    kv_fft_forward(work, out, ctx->size, ctx->cos_table, ctx->bitrev);
}

void kv_fft_forward_windowed_ex(const kv_fft* ctx, const float* frame, kv_complex* out,
                                float* work, float a) {
    requireTwoHops(ctx, "kv_fft_forward_windowed_ex");
    windowFrame(ctx, frame, work, a);
    kv_fft_forward(work, out, ctx->size, ctx->cos_table, ctx->bitrev);
}

// Synthesis applies the analysis window again, mirrored for the second half.
void kv_fft_inverse_ola(const kv_fft* ctx, const kv_complex* spectrum, float* out, float* work) {
    kv_fft_inverse(spectrum, work, ctx->size, ctx->cos_table, ctx->bitrev);
    const int w = ctx->window_length, h = ctx->hop;
    const float* win = ctx->half_window;
    const float* v = work + ctx->pad_offset;
    // The window is symmetric: w[k] for the first half, mirrored for the second.
    auto sq = [&](int k) {
        const float f = k < w / 2 ? win[k] : win[w - 1 - k];
        return f * f;
    };
    // Samples 0..W-H-1 overlap the previous frame's tail and are summed; the last H have no
    // earlier contribution and are assigned. Example: W = 512, H = 256 adds 256 and assigns 256.
    // With H ≥ W, keep is 0 and the whole frame is assigned.
    const int keep = w - h > 0 ? w - h : 0;
    for (int k = 0; k < keep; ++k) out[k] += sq(k) * v[k];
    for (int k = keep; k < w; ++k) out[k] = sq(k) * v[k];
}

void kv_fft_inverse_ola_ex(const kv_fft* ctx, const kv_complex* spectrum, float* out, float* work,
                           float a) {
    requireTwoHops(ctx, "kv_fft_inverse_ola_ex");
    kv_fft_inverse(spectrum, work, ctx->size, ctx->cos_table, ctx->bitrev);
    const int w = ctx->window_length, h = ctx->hop;
    const float* win = ctx->half_window;
    const float* v = work + ctx->pad_offset;
    // With W = 2H the first H samples use the first half's win². The second half uses a f³ + (1 -
    // a) f², so a = 0 gives the plain f² and a = 1 gives f³.
    for (int k = 0; k < h; ++k) out[k] += win[k] * win[k] * v[k];
    for (int k = h; k < w; ++k) {
        const float f = win[w - 1 - k];
        out[k] = (a * f * f * f + (1.0f - a) * f * f) * v[k];
    }
}

}  // extern "C"
