// Internal to kv_fft: the two builds of the transform kernels that
// kv_fft_forward, kv_fft_inverse and kv_fft_filter choose between at run time (for tests).
#ifndef KV_FFT_INTERNAL_H
#define KV_FFT_INTERNAL_H

#include <stdint.h>

namespace kv_fft_sse {
void forward(const float* in, float* out, int n, const float* tab, const int32_t* bitrev);
void inverse(const float* in, float* out, int n, const float* tab, const int32_t* bitrev);
void filter(const float* in, const float* h, const float* g, float* out, float* work, int n, const float* tab,
            const int32_t* bitrev);
}  // namespace kv_fft_sse

#if defined(__x86_64__) || defined(__i386__)
#define KV_FFT_HAVE_AVX2_KERNELS 1
namespace kv_fft_avx2 {
void forward(const float* in, float* out, int n, const float* tab, const int32_t* bitrev);
void inverse(const float* in, float* out, int n, const float* tab, const int32_t* bitrev);
void filter(const float* in, const float* h, const float* g, float* out, float* work, int n, const float* tab,
            const int32_t* bitrev);
}  // namespace kv_fft_avx2
#endif

#endif
