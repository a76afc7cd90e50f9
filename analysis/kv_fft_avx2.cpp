// The FFT kernels built for processors with AVX2 and FMA; kv_fft.cpp calls
// them when the processor has both.
#if defined(__x86_64__) || defined(__i386__)

#include <cstdint>
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC target("avx2,fma")
#endif

namespace kv_fft_avx2 {
#define KV_FFT_VEC_BYTES 32
#include "kv_fft_kernels.h"
#undef KV_FFT_VEC_BYTES
}  // namespace kv_fft_avx2

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
