// Internal to kv_biquad and kv_iir: the section templates of the bilinear
// transform, in double precision, shared by the biquad designers and the IIR
// cascade and transfer-function designs.
#ifndef KV_BIQUAD_INTERNAL_H
#define KV_BIQUAD_INTERNAL_H

#include "kv_biquad.h"

namespace kv_biquad_detail {

// b0, b1, b2, a1, a2 (a0 = 1); a first-order section leaves b2 and a2 zero.
struct Sec {
    double b0, b1, b2, a1, a2;
};

// Shelf corner K' (and V' = 1/K') and the per-order gain factor d = G^(1/n).
struct Shelf {
    double k, v, d;
};

// The second-order all-pass keeps its bandwidth argument at or below this
// angle (radians), short of pi/2 where the filter turns unstable.
constexpr float kAllPassMaxAngle = 0.49f * 3.14159265f;

// K = tan(pi min(f, fs/2) / fs).
double prewarp(float f, float fs);
// Shelf of order n and gain g dB; low selects K' = K / d (else K * d) for g < 0.
Shelf shelf(float f, float g, float fs, int n, bool low);

Sec lp2(double v, double t);  // second-order low pass of section angle t, V = 1/K
Sec hp2(double k, double t);  // second-order high pass of section angle t
Sec lp1(double v);            // first-order low pass
Sec hp1(double k);            // first-order high pass
Sec ls2(const Shelf& s, double t);
Sec hs2(const Shelf& s, double t);
Sec ls1(const Shelf& s);
Sec hs1(const Shelf& s);

void store(kv_biquad* out, const Sec& s);

}  // namespace kv_biquad_detail

#endif
