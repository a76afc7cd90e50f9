/* Helpers shared by the analysis library's source files. */
#ifndef QLY_ANALYSIS_INTERNAL_H
#define QLY_ANALYSIS_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "qly_analysis.h"

namespace qly {

/* Integer nearest to x, halves away from zero; saturates instead of overflowing. */
inline int nearest(double x)
{
    if (!(x > -2147483648.0)) return INT32_MIN;
    if (!(x < 2147483647.0)) return INT32_MAX;
    return static_cast<int>(std::lround(x));
}

/* Smallest power of two >= n (n in 1..2^30). */
inline int next_pow2(int n)
{
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

inline bool in_range(float v, float lo, float hi) { return v >= lo && v <= hi; }

inline bool bit_set(uint64_t mask, int i) { return i >= 0 && i < 64 && ((mask >> i) & 1u) != 0; }

/* Prints the allocation message with the library's source name and the line. */
void print_alloc_error(int line);

/* A value no buffer version had before (responses, bass signals). */
uint64_t next_version();

/* Drops the cached excitation spectra and work buffers of the response code. */
void release_response_cache();

/* Sizes of the context's transforms. */
inline int n_resp(const qly_context* ctx) { return ctx->fft_resp.size; }
inline int n_ir(const qly_context* ctx) { return ctx->fft_ir.size; }

}  // namespace qly

#endif
