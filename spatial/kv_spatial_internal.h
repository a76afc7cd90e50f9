// Helpers shared by the renderer chain's modules (delay lines, dynamics,
// convolver, renderer). Not part of any public header.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kv_spatial_detail {

// Zero-filled allocation of n values; on failure prints the allocation message
// with the caller's source name and line and returns null.
template <typename T>
T* allocZeroed(size_t n, const char* file, int line) {
    T* p = static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
    if (!p) std::fprintf(stderr, "ERROR: memory allocation failed -> %s: %d\n", file, line);
    return p;
}

template <typename T>
void freeAndNull(T*& p) {
    std::free(p);
    p = nullptr;
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace kv_spatial_detail

#define KV_ALLOC(T, n) kv_spatial_detail::allocZeroed<T>((n), __FILE_NAME__, __LINE__)
