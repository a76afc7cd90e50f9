// Internal to kv_fft: the transform kernels, written once over a vector width.
// Included by kv_fft.cpp (baseline instruction set, 16-byte vectors) and by
// kv_fft_avx2.cpp (AVX2 and FMA, 32-byte vectors), each inside its own
// namespace with KV_FFT_VEC_BYTES set; the caller picks one at run time.
//
// A real FFT of N samples is the N/2-point complex radix-2 decimation-in-time
// transform of the samples taken in pairs, followed by the split into the
// real spectrum (the inverse merges first, then transforms).
//
// Twiddle table layout (N floats used of the 5N/4 allocated), all stored as
// e^(-i theta) with (re, im) interleaved:
//   [h - 8, 2h - 8)   stage of half-size h (h = 8, 16, ..., M/2, M = N/2):
//                     e^(-i pi j / h) for j < h/2; the upper half of the stage
//                     uses e^(-i pi (j + h/2) / h) = -i e^(-i pi j / h).
//   [M, 2M)           split factors e^(-2 pi i k / N) for k < N/4.
// The first three stages use constant factors; they run on vectors whose lanes
// are groups with neighbouring bases, which read neighbouring inputs, and each
// group's eight results are stored at its bit-reversed place. The inverse
// merges its input on those vectors, each pair k, m - k once. Stages run three
// per pass (the last pass two or one), block by block while a block fits the
// first-level cache, then across blocks. The forward transform takes its
// blocks eight at a time in the order of their inputs, so that each line of
// the input serves all eight. The real split runs on whole vectors.
//
// No includes here: the including file includes <cstring> and <cstdint> first.

typedef float vec __attribute__((vector_size(KV_FFT_VEC_BYTES)));
constexpr int kLanes = KV_FFT_VEC_BYTES / 4;
constexpr int kCplx = kLanes / 2;  // complex values per vector
constexpr int kBlock = 2048;       // complex values per cache block

inline vec ld(const float* p) {
    vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void st(float* p, vec v) { std::memcpy(p, &v, sizeof v); }

#if KV_FFT_VEC_BYTES == 32
inline vec signs() { return vec{-1, 1, -1, 1, -1, 1, -1, 1}; }
inline vec swapPairs(vec a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6); }
inline vec dupRe(vec a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2, 4, 4, 6, 6); }
inline vec dupIm(vec a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3, 5, 5, 7, 7); }
#else
inline vec signs() { return vec{-1, 1, -1, 1}; }
inline vec swapPairs(vec a) { return __builtin_shufflevector(a, a, 1, 0, 3, 2); }
inline vec dupRe(vec a) { return __builtin_shufflevector(a, a, 0, 0, 2, 2); }
inline vec dupIm(vec a) { return __builtin_shufflevector(a, a, 1, 1, 3, 3); }
#endif

#if KV_FFT_VEC_BYTES == 32
inline vec reverseCplx(vec a) { return __builtin_shufflevector(a, a, 6, 7, 4, 5, 2, 3, 0, 1); }
inline vec conjugate(vec a) { return a * vec{1, -1, 1, -1, 1, -1, 1, -1}; }
#else
inline vec reverseCplx(vec a) { return __builtin_shufflevector(a, a, 2, 3, 0, 1); }
inline vec conjugate(vec a) { return a * vec{1, -1, 1, -1}; }
#endif

// The sign of the real parts flipped (exactly a * signs()).
inline vec negRe(vec a) {
    typedef int ivec __attribute__((vector_size(KV_FFT_VEC_BYTES)));
    ivec m;
    const vec z = signs() * 0.0f;  // -0 in the real lanes, +0 in the imaginary ones
    std::memcpy(&m, &z, sizeof m);
    ivec b;
    std::memcpy(&b, &a, sizeof b);
    b ^= m;
    vec r;
    std::memcpy(&r, &b, sizeof r);
    return r;
}

// a * w (forward) or a * conj(w) (inverse), complex values interleaved.
template <bool INV>
inline vec cmul(vec a, vec w) {
#if KV_FFT_VEC_BYTES == 32 && defined(__FMA__)
    // One fused multiply-add-subtract: a re*w re -/+ a im*w im in the real lanes,
    // a im*w re +/- a re*w im in the imaginary ones.
    const vec s = swapPairs(a) * dupIm(w);
    return __builtin_ia32_vfmaddsubps256(a, dupRe(w), INV ? -s : s);
#else
    const vec s = negRe(swapPairs(a) * dupIm(w));
    return INV ? a * dupRe(w) - s : a * dupRe(w) + s;
#endif
}

// Multiplies by -i (forward) or +i (inverse).
template <bool INV>
inline vec rot(vec a) {
    const vec s = negRe(swapPairs(a));
    return INV ? s : -s;
}

// a * b + c, fused where the instruction set has it.
inline vec madd(vec a, vec b, vec c) {
#if KV_FFT_VEC_BYTES == 32 && defined(__FMA__)
    return __builtin_ia32_vfmaddps256(a, b, c);
#else
    return a * b + c;
#endif
}

// A vector of twiddle factors w prepared for several products: low(a) = a w
// (forward) or a conj(w) (inverse), and rotated(a) = rot<INV>(low(a)), which
// is a times -i w (the twiddle of a stage's upper half), each one product
// and one multiply-add after swapping a's pairs.
template <bool INV>
struct Twiddle {
    vec re, im, cLow, cRot;
    explicit Twiddle(vec w)
        : re(dupRe(w)),
          im(dupIm(w)),
          cLow(INV ? -negRe(dupIm(w)) : negRe(dupIm(w))),
          cRot(INV ? negRe(dupRe(w)) : -negRe(dupRe(w))) {}
    vec low(vec a) const { return madd(a, re, swapPairs(a) * cLow); }
    vec rotated(vec a) const { return madd(a, im, swapPairs(a) * cRot); }
};

struct cf {
    float r, i;
};
inline cf operator+(cf a, cf b) { return {a.r + b.r, a.i + b.i}; }
inline cf operator-(cf a, cf b) { return {a.r - b.r, a.i - b.i}; }
template <bool INV>
inline cf rot(cf a) {
    return INV ? cf{-a.i, a.r} : cf{a.i, -a.r};
}
// a * e^(-+i pi/4), forward / inverse.
template <bool INV>
inline cf rot45(cf a) {
    const float s = 0.70710678118654752f;
    return INV ? cf{(a.r - a.i) * s, (a.r + a.i) * s} : cf{(a.r + a.i) * s, (a.i - a.r) * s};
}

// a * e^(-+i pi/4) for kCplx values at once, each as the scalar rot45.
template <bool INV>
inline vec rot45(vec a) {
    return (a + rot<INV>(a)) * (vec{} + 0.70710678118654752f);
}

// Three radix-2 stages on eight values in bit-reversed order, written to out.
// The values come as arguments so that they stay in registers. On vectors,
// each lane is one such group of eight.
template <bool INV, class T>
inline void radix8(T a0, T a1, T a2, T a3, T a4, T a5, T a6, T a7, T* out) {
    const T b0 = a0 + a1, b1 = a0 - a1, b2 = a2 + a3, b3 = rot<INV>(a2 - a3);
    const T b4 = a4 + a5, b5 = a4 - a5, b6 = a6 + a7, b7 = rot<INV>(a6 - a7);
    const T c0 = b0 + b2, c2 = b0 - b2, c1 = b1 + b3, c3 = b1 - b3;
    const T c4 = b4 + b6, c6 = rot<INV>(b4 - b6), c5 = rot45<INV>(b5 + b7),
            c7 = rot<INV>(rot45<INV>(b5 - b7));
    out[0] = c0 + c4;
    out[4] = c0 - c4;
    out[1] = c1 + c5;
    out[5] = c1 - c5;
    out[2] = c2 + c6;
    out[6] = c2 - c6;
    out[3] = c3 + c7;
    out[7] = c3 - c7;
}

// Stores the kCplx groups held lane-wise in o[0..7] (o[i] lane l = value i of
// group l), each group's eight values contiguously at d[l].
#if KV_FFT_VEC_BYTES == 32
inline void storeGroups(const vec* o, float* const* d) {
    for (int h = 0; h < 8; h += 4) {
        const vec t0 = __builtin_shufflevector(o[h], o[h + 1], 0, 1, 8, 9, 4, 5, 12, 13);
        const vec t1 = __builtin_shufflevector(o[h], o[h + 1], 2, 3, 10, 11, 6, 7, 14, 15);
        const vec t2 = __builtin_shufflevector(o[h + 2], o[h + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        const vec t3 = __builtin_shufflevector(o[h + 2], o[h + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        st(d[0] + 2 * h, __builtin_shufflevector(t0, t2, 0, 1, 2, 3, 8, 9, 10, 11));
        st(d[1] + 2 * h, __builtin_shufflevector(t1, t3, 0, 1, 2, 3, 8, 9, 10, 11));
        st(d[2] + 2 * h, __builtin_shufflevector(t0, t2, 4, 5, 6, 7, 12, 13, 14, 15));
        st(d[3] + 2 * h, __builtin_shufflevector(t1, t3, 4, 5, 6, 7, 12, 13, 14, 15));
    }
}
#else
inline void storeGroups(const vec* o, float* const* d) {
    for (int h = 0; h < 8; h += 2) {
        st(d[0] + 2 * h, __builtin_shufflevector(o[h], o[h + 1], 0, 1, 4, 5));
        st(d[1] + 2 * h, __builtin_shufflevector(o[h], o[h + 1], 2, 3, 6, 7));
    }
}
#endif

// The first three stages of the kCplx groups with the neighbouring bases
// b .. b + kCplx - 1 (b a multiple of kCplx, s = groups in all, s >= kCplx):
// group k reads the inputs k + t s (t < 8), so each t is one vector,
// load(k) = the inputs k .. k + kCplx - 1; group k goes to out + pos(k).
template <bool INV, class Load, class Pos>
inline void radix8Groups(cf* out, int s, int b, Load load, Pos pos) {
    vec o[8];
    radix8<INV>(load(b), load(b + 4 * s), load(b + 2 * s), load(b + 6 * s), load(b + s), load(b + 5 * s),
                load(b + 3 * s), load(b + 7 * s), o);
    float* d[kCplx];
    for (int l = 0; l < kCplx; ++l) d[l] = reinterpret_cast<float*>(out + pos(b + l));
    storeGroups(o, d);
}

// First three stages of the block [b0, b0 + len) of c, the values taken by
// fetch(k) = the k-th input value of the complex transform, in bit-reversed order.
template <bool INV, class Fetch>
void firstPass(cf* c, int m, int b0, int len, const int32_t* bitrev, Fetch fetch) {
    const int s = m / 8;
    for (int j = b0; j < b0 + len; j += 8) {
        const int k = bitrev[j] >> 1;
        radix8<INV>(fetch(k), fetch(k + 4 * s), fetch(k + 2 * s), fetch(k + 6 * s), fetch(k + s),
                    fetch(k + 5 * s), fetch(k + 3 * s), fetch(k + 7 * s), c + j);
    }
}

// One radix-2 stage of half-size h (h >= 8) over m complex values.
template <bool INV>
void stage1(float* c, int m, int h, const float* tw) {
    const int q = h / 2;
    for (int g = 0; g < m; g += 2 * h) {
        float* p = c + 2 * g;
        float* s = p + 2 * h;
        for (int j = 0; j < q; j += kCplx) {
            const Twiddle<INV> w(ld(tw + 2 * j));
            vec a = ld(p + 2 * j), t = w.low(ld(s + 2 * j));
            st(p + 2 * j, a + t);
            st(s + 2 * j, a - t);
            a = ld(p + 2 * (j + q));
            t = w.rotated(ld(s + 2 * (j + q)));
            st(p + 2 * (j + q), a + t);
            st(s + 2 * (j + q), a - t);
        }
    }
}

// The passes' butterflies on values in registers: a[r] is the value at j + r h
// of a group (h its first stage's half-size), on entry and on exit. w1 is the
// first stage's twiddle, taken rotated in the upper half of the group (upper),
// w2 the second's, w3 and w3h the third's at j and j + h.
template <bool INV>
inline void bf2(vec* a, bool upper, const Twiddle<INV>& w1) {
    const vec t = upper ? w1.rotated(a[1]) : w1.low(a[1]);
    a[1] = a[0] - t;
    a[0] = a[0] + t;
}

template <bool INV>
inline void bf4(vec* a, bool upper, const Twiddle<INV>& w1, const Twiddle<INV>& w2) {
    vec t = upper ? w1.rotated(a[1]) : w1.low(a[1]);
    vec u = upper ? w1.rotated(a[3]) : w1.low(a[3]);
    const vec b0 = a[0] + t, b1 = a[0] - t, b2 = a[2] + u, b3 = a[2] - u;
    t = w2.low(b2);
    u = w2.rotated(b3);
    a[0] = b0 + t;
    a[2] = b0 - t;
    a[1] = b1 + u;
    a[3] = b1 - u;
}

template <bool INV>
inline void bf8(vec* a, bool upper, const Twiddle<INV>& w1, const Twiddle<INV>& w2, const Twiddle<INV>& w3,
                const Twiddle<INV>& w3h) {
    for (int r = 0; r < 8; r += 2) {
        const vec t = upper ? w1.rotated(a[r + 1]) : w1.low(a[r + 1]);
        a[r + 1] = a[r] - t;
        a[r] = a[r] + t;
    }
    for (int r = 0; r < 8; r += 4) {
        const vec t = w2.low(a[r + 2]), u = w2.rotated(a[r + 3]);
        a[r + 2] = a[r] - t;
        a[r] = a[r] + t;
        a[r + 3] = a[r + 1] - u;
        a[r + 1] = a[r + 1] + u;
    }
    const vec t[4] = {w3.low(a[4]), w3h.low(a[5]), w3.rotated(a[6]), w3h.rotated(a[7])};
    for (int r = 0; r < 4; ++r) {
        a[r + 4] = a[r] - t[r];
        a[r] = a[r] + t[r];
    }
}

// Two radix-2 stages (half-sizes h and 2h) at j of the group of 4h at p0, with
// the twiddles of the first stage (rotated in the upper half of the group) and
// of the second.
template <bool INV, bool UPPER>
inline void radix4At(float* p0, int h, int j, const Twiddle<INV>& w1, const Twiddle<INV>& w2) {
    vec a[4];
    for (int r = 0; r < 4; ++r) a[r] = ld(p0 + 2 * (j + r * h));
    bf4<INV>(a, UPPER, w1, w2);
    for (int r = 0; r < 4; ++r) st(p0 + 2 * (j + r * h), a[r]);
}

// Two radix-2 stages (half-sizes h and 2h) over m values. Where the groups are
// short, each twiddle serves every group before the next one is prepared.
template <bool INV>
void stage2(float* c, int m, int h, const float* tw1, const float* tw2) {
    if (h <= 32) {
        for (int j = 0; j < h / 2; j += kCplx) {
            const Twiddle<INV> w1(ld(tw1 + 2 * j)), w2(ld(tw2 + 2 * j));
            for (int g = 0; g < m; g += 4 * h) radix4At<INV, false>(c + 2 * g, h, j, w1, w2);
        }
        for (int j = h / 2; j < h; j += kCplx) {
            const Twiddle<INV> w1(ld(tw1 + 2 * (j - h / 2))), w2(ld(tw2 + 2 * j));
            for (int g = 0; g < m; g += 4 * h) radix4At<INV, true>(c + 2 * g, h, j, w1, w2);
        }
        return;
    }
    for (int g = 0; g < m; g += 4 * h) {
        float* p0 = c + 2 * g;
        for (int j = 0; j < h / 2; j += kCplx)
            radix4At<INV, false>(p0, h, j, Twiddle<INV>(ld(tw1 + 2 * j)), Twiddle<INV>(ld(tw2 + 2 * j)));
        for (int j = h / 2; j < h; j += kCplx)
            radix4At<INV, true>(p0, h, j, Twiddle<INV>(ld(tw1 + 2 * (j - h / 2))), Twiddle<INV>(ld(tw2 + 2 * j)));
    }
}

// Three radix-2 stages (half-sizes h, 2h and 4h) at j of the group of 8h at
// p: the eight values j + r h (r < 8) at once. w1 is the first stage's twiddle
// (rotated in the upper half of the group), w2 the second's, w3 and w3h the
// third's at j and j + h.
template <bool INV>
inline void radix8At(float* p, int h, int j, const Twiddle<INV>& w1, const Twiddle<INV>& w2,
                     const Twiddle<INV>& w3, const Twiddle<INV>& w3h) {
    vec a[8];
    for (int r = 0; r < 8; ++r) a[r] = ld(p + 2 * (j + r * h));
    bf8<INV>(a, 2 * j >= h, w1, w2, w3, w3h);
    for (int r = 0; r < 8; ++r) st(p + 2 * (j + r * h), a[r]);
}

// Three radix-2 stages (half-sizes h, 2h and 4h) over m values. Where the
// groups are short, each set of twiddles serves every group.
template <bool INV>
void stage3(float* c, int m, int h, const float* tw1, const float* tw2, const float* tw3) {
    auto at = [=](float* p, int j) {
        radix8At<INV>(p, h, j, Twiddle<INV>(ld(tw1 + 2 * (2 * j < h ? j : j - h / 2))), Twiddle<INV>(ld(tw2 + 2 * j)),
                      Twiddle<INV>(ld(tw3 + 2 * j)), Twiddle<INV>(ld(tw3 + 2 * (j + h))));
    };
    if (h <= 8) {
        for (int j = 0; j < h; j += kCplx) {
            const Twiddle<INV> w1(ld(tw1 + 2 * (2 * j < h ? j : j - h / 2))), w2(ld(tw2 + 2 * j)),
                w3(ld(tw3 + 2 * j)), w3h(ld(tw3 + 2 * (j + h)));
            for (int g = 0; g < m; g += 8 * h) radix8At<INV>(c + 2 * g, h, j, w1, w2, w3, w3h);
        }
        return;
    }
    for (int g = 0; g < m; g += 8 * h)
        for (int j = 0; j < h; j += kCplx) at(c + 2 * g, j);
}

// One pass of radix 8, 4 or 2 from half-size h.
template <bool INV>
void stagePass(float* c, int m, int radix, int h, const float* tab) {
    if (radix == 8) stage3<INV>(c, m, h, tab + h - 8, tab + 2 * h - 8, tab + 4 * h - 8);
    else if (radix == 4) stage2<INV>(c, m, h, tab + h - 8, tab + 2 * h - 8);
    else stage1<INV>(c, m, h, tab + h - 8);
}

// The passes of stagesFrom but the last, whose radix it returns (it then runs
// over all m values, from half-size m / radix); 0 if there are none.
template <bool INV>
int stagesBeforeLast(float* c, int m, int h, const float* tab) {
    int radix = 0, from = 0;
    auto pass = [&](int r, int hh) {
        if (radix) stagePass<INV>(c, m, radix, from, tab);
        radix = r;
        from = hh;
    };
    for (; 8 * h <= m; h *= 8) pass(8, h);
    for (; 4 * h <= m; h *= 4) pass(4, h);
    if (2 * h <= m) pass(2, h);
    return radix;
}

// Stages from half-size h upwards while a group of 2h fits in m values, three
// at a time while they fit, then two or one.
template <bool INV>
void stagesFrom(float* c, int m, int h, const float* tab) {
    const int radix = stagesBeforeLast<INV>(c, m, h, tab);
    if (radix) stagePass<INV>(c, m, radix, m / radix, tab);
}

// r with its log2(blocks) low bits reversed: the block whose first input is r.
inline int blockOf(int r, int blocks) {
    int q = 0;
    for (int b = 1; b < blocks; b <<= 1) {
        q = (q << 1) | (r & 1);
        r >>= 1;
    }
    return q;
}

// As complexFft, m >= 8 kCplx, with load(k) = the inputs k .. k + kCplx - 1
// (k a multiple of kCplx). The groups of neighbouring bases lie in the
// neighbouring blocks rev(q) = r, r + 1, ..., whose first passes run together
// on vectors, one lane per block; eight such blocks at a time, so that each
// line of the input serves all eight at once; then their remaining stages.
template <bool INV, bool LEAVE_LAST = false, class Load>
int complexFftVec(cf* c, int m, const float* tab, const int32_t* bitrev, Load load) {
    float* f = reinterpret_cast<float*>(c);
    const int s = m / 8;
    const int block = m < kBlock ? m : kBlock;
    const int blocks = m / block;
    const int together = blocks < 8 ? blocks : 8;
    const int stride = blocks < kCplx ? kCplx : blocks;
    const int lanes = together < kCplx ? kCplx : together;  // bases per row of groups
    auto pos = [bitrev](int k) { return bitrev[k] >> 1; };
    for (int r = 0; r < blocks; r += together) {
        for (int b = r; b < s; b += stride)
            for (int l = 0; l < lanes; l += kCplx) radix8Groups<INV>(c, s, b + l, load, pos);
        for (int i = 0; i < together; ++i) {
            float* p = f + 2 * blockOf(r + i, blocks) * block;
            if (LEAVE_LAST && block == m) return stagesBeforeLast<INV>(p, block, 8, tab);
            stagesFrom<INV>(p, block, 8, tab);
        }
    }
    if (LEAVE_LAST) return stagesBeforeLast<INV>(f, m, block, tab);
    stagesFrom<INV>(f, m, block, tab);
    return 0;
}

// The complex transform of m values into c, its inputs given by fetch.
template <bool INV, class Fetch>
void complexFft(cf* c, int m, const float* tab, const int32_t* bitrev, Fetch fetch) {
    if (m < 8) {
        for (int j = 0; j < m; ++j) c[j] = fetch(bitrev[j] >> 1);
        if (m >= 2)
            for (int j = 0; j < m; j += 2) {
                const cf a = c[j], b = c[j + 1];
                c[j] = a + b;
                c[j + 1] = a - b;
            }
        if (m == 4) {
            const cf a0 = c[0], a1 = c[1], b = c[2], d = rot<INV>(c[3]);
            c[0] = a0 + b;
            c[2] = a0 - b;
            c[1] = a1 + d;
            c[3] = a1 - d;
        }
        return;
    }
    if (m >= 8 * kCplx) {
        // On vectors, kCplx neighbouring inputs at a time.
        complexFftVec<INV>(c, m, tab, bitrev, [&fetch](int k) {
            cf v[kCplx];
            for (int l = 0; l < kCplx; ++l) v[l] = fetch(k + l);
            vec z;
            std::memcpy(&z, v, sizeof z);
            return z;
        });
        return;
    }
    // Fewer values than groups for the vectors: one group at a time.
    firstPass<INV>(c, m, 0, m, bitrev, fetch);
    stagesFrom<INV>(reinterpret_cast<float*>(c), m, 8, tab);
}

// The transform of one block p of kBlock values that stand in natural order:
// the first three stages gathered in bit-reversed order into a block on the
// stack, the rest of the block's stages there, and the result copied back.
// bitrev[t] >> shift is t with its log2(kBlock) bits reversed.
template <bool INV>
void blockFromNatural(cf* p, const float* tab, const int32_t* bitrev, int shift) {
    cf tmp[kBlock];
    const int s = kBlock / 8;
    const float* pf = reinterpret_cast<const float*>(p);
    for (int b = 0; b < s; b += kCplx)
        radix8Groups<INV>(
            tmp, s, b, [pf](int k) { return ld(pf + 2 * k); }, [bitrev, shift](int k) { return bitrev[k] >> shift; });
    stagesFrom<INV>(reinterpret_cast<float*>(tmp), kBlock, 8, tab);
    std::memcpy(p, tmp, sizeof tmp);
}

// From this many complex values on (N = 2^18 and up) the data no longer stay in
// the cache during the transform; complexFftLarge is the faster order there
// for a forward transform, warm or cold.
constexpr int kLargeFft = 1 << 17;

// The complex transform of m >= 8 kBlock values into c, for sizes whose input
// does not stay in the cache; load8(k, v) gives the inputs k .. k + 7. Block q
// takes the inputs rev(q) + t B (B blocks); the inputs of eight blocks with
// neighbouring rev(q) share each line of the input, so each line is read once
// into those eight blocks, which are then put in bit-reversed order and
// transformed while they are still in the cache.
// With LEAVE_LAST the last pass is left to the caller, as in complexFftVec.
template <bool INV, bool LEAVE_LAST = false, class Load8>
int complexFftLarge(cf* c, int m, const float* tab, const int32_t* bitrev, Load8 load8) {
    const int blocks = m / kBlock;
    int shift = 0;  // bitrev[t] >> shift = t reversed in log2(kBlock) bits
    while ((kBlock << shift) < 2 * m) ++shift;
    for (int r0 = 0; r0 < blocks; r0 += 8) {
        cf* dst[8];
        for (int i = 0; i < 8; ++i) dst[i] = c + blockOf(r0 + i, blocks) * kBlock;
        for (int t = 0; t < kBlock; t += 8) {
            // Eight lines in, eight runs of eight values out.
            cf v[8][8];
            for (int u = 0; u < 8; ++u) load8((t + u) * blocks + r0, v[u]);
            for (int i = 0; i < 8; i += kCplx) {
                vec o[8];
                float* d[kCplx];
                for (int u = 0; u < 8; ++u) o[u] = ld(reinterpret_cast<const float*>(v[u] + i));
                for (int l = 0; l < kCplx; ++l) d[l] = reinterpret_cast<float*>(dst[i + l] + t);
                storeGroups(o, d);
            }
        }
        for (int i = 0; i < 8; ++i) blockFromNatural<INV>(dst[i], tab, bitrev, shift);
    }
    if (LEAVE_LAST) return stagesBeforeLast<INV>(reinterpret_cast<float*>(c), m, kBlock, tab);
    stagesFrom<INV>(reinterpret_cast<float*>(c), m, kBlock, tab);
    return 0;
}

// The split of the complex transform c into the real spectrum, pair k, m - k
// at a time (0 < k < m/2), with the split factor w = W^k:
// A = Zk + conj(Zm), B = Zk - conj(Zm), T = W^k B;
// X[k] = (A - iT) / 2, X[m-k] = conj(A + iT) / 2.
inline void splitPair(cf* c, int m, int k, cf w) {
    const cf zk = c[k], zm = c[m - k];
    const float ar = zk.r + zm.r, ai = zk.i - zm.i;
    const float br = zk.r - zm.r, bi = zk.i + zm.i;
    const float tr = w.r * br - w.i * bi, ti = w.r * bi + w.i * br;
    c[k] = {0.5f * (ar + ti), 0.5f * (ai - tr)};
    c[m - k] = {0.5f * (ar - ti), -0.5f * (ai + tr)};
}

// The same for kCplx values k .. from zk and their mirrors m - k ... in zm (in
// reverse order): X[k] ... into lo, X[m-k] ... into hi (in zm's order).
inline void splitRun(vec zk, vec zm, const float* w, vec& lo, vec& hi) {
    const vec half = vec{} + 0.5f;
    const vec czm = conjugate(reverseCplx(zm));
    const vec a = zk + czm, t = Twiddle<false>(ld(w)).rotated(zk - czm);
    lo = half * (a + t);
    hi = reverseCplx(conjugate(half * (a - t)));
}

// The kCplx values base[j[l] + off] (complex), one per lane.
inline vec gather(const float* base, const int* j, int off) {
    cf v[kCplx];
    for (int l = 0; l < kCplx; ++l) std::memcpy(&v[l], base + 2 * (j[l] + off), sizeof(cf));
    vec z;
    std::memcpy(&z, v, sizeof z);
    return z;
}

// The forward pass of radix R from half-size h over a whole group, on a[r] =
// the values at the lanes' j + r h, all j in one half of [0, h); tw(t, off)
// gives the lanes' twiddles t[j + off].
template <int R, class Tw>
inline __attribute__((always_inline)) void passAt(vec* a, bool upper, int h, const float* tab, Tw tw) {
    const Twiddle<false> w1(tw(tab + h - 8, upper ? -h / 2 : 0));
    if (R == 2) return bf2<false>(a, upper, w1);
    bf4<false>(a, upper, w1, Twiddle<false>(tw(tab + 2 * h - 8, 0)));
}

// The forward transform's last pass, of radix R (2 or 4) over all m values
// (h = m / R), and the split, at once: the pass at j and at h - j gives the values of both
// sides of each pair, j + r h and m - j - r h = h - j + (R - 1 - r) h. The
// lanes j .. (all below h/2) and their mirrors run on vectors; j = 0 and the
// kCplx - 1 values on each side of h/2, which pair among themselves, are
// gathered into two vectors for the pass and split one pair at a time.
template <int R>
void lastPassSplit(cf* c, int m, const float* tab) {
    static_assert(R == 2 || R == 4, "radix 2 or 4");
    float* f = reinterpret_cast<float*>(c);
    const int h = m / R;
    int j = 1;
    for (; j + kCplx <= h / 2; j += kCplx) {
        const int jh = h - j - kCplx + 1;  // the mirrors' lanes jh .. h - j
        vec lo[R], hi[R];
        for (int r = 0; r < R; ++r) {
            lo[r] = ld(f + 2 * (j + r * h));
            hi[r] = ld(f + 2 * (jh + r * h));
        }
        passAt<R>(lo, false, h, tab, [j](const float* t, int off) { return ld(t + 2 * (j + off)); });
        passAt<R>(hi, true, h, tab, [jh](const float* t, int off) { return ld(t + 2 * (jh + off)); });
        for (int r = 0; r < R / 2; ++r) {
            vec x, y;
            splitRun(lo[r], hi[R - 1 - r], tab + m + 2 * (j + r * h), x, y);
            st(f + 2 * (j + r * h), x);
            st(f + 2 * (jh + (R - 1 - r) * h), y);
            splitRun(hi[r], lo[R - 1 - r], tab + m + 2 * (jh + r * h), x, y);
            st(f + 2 * (jh + r * h), x);
            st(f + 2 * (j + (R - 1 - r) * h), y);
        }
    }
    int below[kCplx], above[kCplx];  // 0, j .. h/2 - 1 and h/2 .. h - j
    below[0] = 0;
    for (int l = 1; l < kCplx; ++l) below[l] = j + l - 1;
    for (int l = 0; l < kCplx; ++l) above[l] = h / 2 + l;
    const int* const sides[2] = {below, above};
    for (const int* jj : sides) {
        vec a[R];
        for (int r = 0; r < R; ++r) a[r] = gather(f, jj, r * h);
        passAt<R>(a, jj == above, h, tab, [jj](const float* t, int off) { return gather(t, jj, off); });
        for (int r = 0; r < R; ++r) {
            cf v[kCplx];
            std::memcpy(v, &a[r], sizeof v);
            for (int l = 0; l < kCplx; ++l) c[jj[l] + r * h] = v[l];
        }
    }
    const cf* w = reinterpret_cast<const cf*>(tab + m);
    for (const int* jj : sides)
        for (int l = 0; l < kCplx; ++l)
            for (int r = 0; r < R; ++r) {
                const int k = jj[l] + r * h;
                if (k > 0 && 2 * k < m) splitPair(c, m, k, w[k]);
            }
    const cf z0 = c[0];
    c[0] = {z0.r + z0.i, z0.r - z0.i};
    c[m / 2].i = -c[m / 2].i;
}

// Forward real FFT of n samples into n/2 packed complex values.
void forward(const float* in, float* out, int n, const float* tab, const int32_t* bitrev) {
    const int m = n / 2;
    cf* c = reinterpret_cast<cf*>(out);
    const cf* z = reinterpret_cast<const cf*>(in);
    if (m >= 8 * kCplx) {
        // A last pass of radix 2 or 4 takes the split with it, which saves a
        // pass through memory at the large sizes (after a pass of radix 8 there
        // are too many values for the registers).
        const int radix =
            m >= kLargeFft
                ? complexFftLarge<false, true>(c, m, tab, bitrev,
                                               [z](int k, cf* v) { std::memcpy(v, z + k, 8 * sizeof(cf)); })
                : complexFftVec<false, true>(c, m, tab, bitrev, [in](int k) { return ld(in + 2 * k); });
        if (radix == 4) return lastPassSplit<4>(c, m, tab);
        if (radix == 2) return lastPassSplit<2>(c, m, tab);
        stagePass<false>(out, m, radix, m / radix, tab);
    } else {
        complexFft<false>(c, m, tab, bitrev, [z](int k) { return z[k]; });
    }

    const cf z0 = c[0];
    c[0] = {z0.r + z0.i, z0.r - z0.i};
    if (m < 2) return;
    c[m / 2].i = -c[m / 2].i;
    const cf* w = reinterpret_cast<const cf*>(tab + m);
    int k = 1;
    for (; k + kCplx <= m / 2; k += kCplx) {
        const int a = m - k - kCplx + 1;  // the mirrors a .. m - k, reversed
        vec lo, hi;
        splitRun(ld(out + 2 * k), ld(out + 2 * a), tab + m + 2 * k, lo, hi);
        st(out + 2 * k, lo);
        st(out + 2 * a, hi);
    }
    for (; k < m / 2; ++k) splitPair(c, m, k, w[k]);
}

// The complex input of the inverse, merged from the real spectrum x (m values,
// w the split factors) and scaled: for 0 < k < m/2,
// P = X[k] + conj(X[m-k]), Q = conj(W^k) (X[k] - conj(X[m-k]));
// 2 Z[k] = P + iQ, 2 Z[m-k] = conj(P - iQ); Z[0] and Z[m/2] from the 0 Hz and
// Nyquist values packed in X[0] and X[m/2].
struct Merge {
    const cf* x;
    const cf* w;
    int m;
    float scale;

    cf one(int k) const {  // any k < m
        if (k == 0) return {(x[0].r + x[0].i) * scale, (x[0].r - x[0].i) * scale};
        if (2 * k == m) return {2 * x[k].r * scale, -2 * x[k].i * scale};
        const int a = 2 * k < m ? k : m - k;
        const cf xk = x[a], xm = x[m - a];
        const float pr = xk.r + xm.r, pi = xk.i - xm.i;
        const float dr = xk.r - xm.r, di = xk.i + xm.i;
        const float qr = w[a].r * dr + w[a].i * di, qi = w[a].r * di - w[a].i * dr;
        return a == k ? cf{(pr - qi) * scale, (pi + qr) * scale} : cf{(pr + qi) * scale, (qr - pi) * scale};
    }

    // The values k .. k + kCplx - 1 (k a multiple of kCplx). Their mirrors
    // m - k ... are contiguous in reverse order.
    vec run(int k) const {
        if (k == 0 || 2 * k == m) {
            cf v[kCplx];
            for (int i = 0; i < kCplx; ++i) v[i] = one(k + i);
            vec z;
            std::memcpy(&z, v, sizeof z);
            return z;
        }
        const float* xf = reinterpret_cast<const float*>(x);
        const float* wf = reinterpret_cast<const float*>(w);
        const vec sc = vec{} + scale;
        if (2 * k < m) {
            const vec xk = ld(xf + 2 * k), cxm = conjugate(reverseCplx(ld(xf + 2 * (m - k - kCplx + 1))));
            return (xk + cxm + Twiddle<true>(ld(wf + 2 * k)).rotated(xk - cxm)) * sc;
        }
        const int a = m - k - kCplx + 1;  // the mirrors a .. m - k, reversed
        const vec xa = reverseCplx(ld(xf + 2 * a)), cxk = conjugate(ld(xf + 2 * k));
        return conjugate(xa + cxk - Twiddle<true>(reverseCplx(ld(wf + 2 * a))).rotated(xa - cxk)) * sc;
    }
};

// All m merged values into z, in order, each pair k, m - k from one product.
inline void mergeAll(const Merge& mg, cf* z) {
    const int m = mg.m;
    const float* xf = reinterpret_cast<const float*>(mg.x);
    const float* wf = reinterpret_cast<const float*>(mg.w);
    float* zf = reinterpret_cast<float*>(z);
    const vec sc = vec{} + mg.scale;
    z[0] = mg.one(0);
    z[m / 2] = mg.one(m / 2);
    int k = 1;
    for (; k + kCplx <= m / 2; k += kCplx) {
        const int a = m - k - kCplx + 1;  // the mirrors a .. m - k, reversed
        const vec xk = ld(xf + 2 * k), cxm = conjugate(reverseCplx(ld(xf + 2 * a)));
        const vec p = xk + cxm, r = Twiddle<true>(ld(wf + 2 * k)).rotated(xk - cxm);
        st(zf + 2 * k, (p + r) * sc);
        st(zf + 2 * a, reverseCplx(conjugate(p - r) * sc));
    }
    for (; k < m / 2; ++k) {
        z[k] = mg.one(k);
        z[m - k] = mg.one(m - k);
    }
}

#if KV_FFT_VEC_BYTES == 32
// Two complex values from a, two from b.
inline vec ld2(const float* a, const float* b) {
    typedef float half __attribute__((vector_size(16)));
    half x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return __builtin_shufflevector(x, y, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The merge and the first three stages of the inverse over all m values
// (m >= 64) into c, each merged pair computed once. The groups run four at a
// time with the bases b, b + 1, s - b - 1, s - b (b odd, s = m / 8): the
// mirror m - k of an input k of row t of these groups is an input of row 7 - t
// of the same groups, in the reverse lane order. Bases 0, s/2 - 1, s/2 and
// s/2 + 1, which pair among themselves, are merged one value at a time.
inline void inverseFirstPassPaired(cf* c, const Merge& mg, const int32_t* bitrev) {
    const int m = mg.m, s = m / 8;
    const float* xf = reinterpret_cast<const float*>(mg.x);
    const float* wf = reinterpret_cast<const float*>(mg.w);
    const vec sc = vec{} + mg.scale;
    auto groups = [&](const int* base, const vec* z) {
        vec o[8];
        radix8<true>(z[0], z[4], z[2], z[6], z[1], z[5], z[3], z[7], o);
        float* d[kCplx];
        for (int l = 0; l < kCplx; ++l) d[l] = reinterpret_cast<float*>(c + (bitrev[base[l]] >> 1));
        storeGroups(o, d);
    };
    // Four such sets of groups at a time, whose inputs in a row are neighbours,
    // row by row: the rows lie a power of two apart, and so each line read is
    // used at once instead of being read again after the other rows.
    for (int b0 = 1; b0 <= s / 2 - 3; b0 += 8) {
        const int sets = b0 + 6 <= s / 2 - 3 ? 4 : (s / 2 - 3 - b0) / 2 + 1;
        vec z[4][8];
        for (int t = 0; t < 4; ++t)
            for (int u = 0; u < sets; ++u) {
                const int b = b0 + 2 * u;
                const int lo = 2 * (b + t * s), hi = 2 * (s - b - 1 + t * s);
                const int lo7 = 2 * (b + (7 - t) * s), hi7 = 2 * (s - b - 1 + (7 - t) * s);
                const vec xk = ld2(xf + lo, xf + hi), cxm = conjugate(reverseCplx(ld2(xf + lo7, xf + hi7)));
                const vec p = xk + cxm, r = Twiddle<true>(ld2(wf + lo, wf + hi)).rotated(xk - cxm);
                z[u][t] = (p + r) * sc;
                z[u][7 - t] = reverseCplx(conjugate(p - r) * sc);
            }
        for (int u = 0; u < sets; ++u) {
            const int b = b0 + 2 * u;
            const int base[4] = {b, b + 1, s - b - 1, s - b};
            groups(base, z[u]);
        }
    }
    const int base[4] = {s / 2 - 1, s / 2, s / 2 + 1, 0};
    vec z[8];
    for (int t = 0; t < 8; ++t) {
        cf v[4];
        for (int l = 0; l < 4; ++l) v[l] = mg.one(base[l] + t * s);
        std::memcpy(&z[t], v, sizeof v);
    }
    groups(base, z);
}
#endif

// Inverse real FFT (scaled by 1/n) of n/2 packed complex values into n samples.
void inverse(const float* in, float* out, int n, const float* tab, const int32_t* bitrev) {
    const int m = n / 2;
    const float scale = 1.0f / n;
    const cf* x = reinterpret_cast<const cf*>(in);
    const cf* w = reinterpret_cast<const cf*>(tab + m);
    cf* c = reinterpret_cast<cf*>(out);
    const Merge merge{x, w, m, scale};
    if (m < 8 * kCplx) {
        complexFft<true>(c, m, tab, bitrev, [&merge](int k) { return merge.one(k); });
        return;
    }
#if KV_FFT_VEC_BYTES == 32
    if (m > kBlock) {
        inverseFirstPassPaired(c, merge, bitrev);
        float* f = reinterpret_cast<float*>(c);
        for (int q = 0; q < m; q += kBlock) stagesFrom<true>(f + 2 * q, kBlock, 8, tab);
        stagesFrom<true>(f, m, kBlock, tab);
        return;
    }
#endif
    if (m <= kBlock) {
        // One block: the input merged first, in order, into a block on the
        // stack, each pair k, m - k at once; then the transform from there.
        cf z[kBlock];
        mergeAll(merge, z);
        const float* zf = reinterpret_cast<const float*>(z);
        complexFftVec<true>(c, m, tab, bitrev, [zf](int k) { return ld(zf + 2 * k); });
        return;
    }
    complexFftVec<true>(c, m, tab, bitrev, [&merge](int k) { return merge.run(k); });
}

// The filter's pass between its two complex transforms, on the forward
// transform's output z (m values): for 0 < k < m/2, A = z[k] + conj(z[m-k]),
// T = W^k (z[k] - conj(z[m-k])) give 2X[k] = A - iT and 2 conj(X[m-k]) = A + iT;
// Y = X h g; P = Y[k] + conj(Y[m-k]), Q = conj(W^k) (Y[k] - conj(Y[m-k])) give
// the inverse transform's inputs z'[k] = P + iQ and z'[m-k] = conj(P - iQ).
struct FilterPass {
    const float* z;  // m complex values
    const float* h;  // m packed complex values
    const float* g;  // m + 1 weights, or null
    const float* w;  // W^k for k < m/2
    int m;

    // z'[k .. k + kCplx) into lo and z'[m-k-kCplx+1 .. m-k] into hi, both in
    // memory order; 0 < k and k + kCplx <= m/2.
    void run(int k, vec& lo, vec& hi) const {
        const int km = m - k - kCplx + 1;  // the mirrors km .. m - k, reversed
        const vec wk = ld(w + 2 * k);
        const vec zk = ld(z + 2 * k), czm = conjugate(reverseCplx(ld(z + 2 * km)));
        const vec a = zk + czm, t = rot<false>(cmul<false>(zk - czm, wk));
        vec yk = cmul<false>(a + t, ld(h + 2 * k));
        vec cym = cmul<true>(a - t, reverseCplx(ld(h + 2 * km)));
        if (g) {
            typedef float hvec __attribute__((vector_size(KV_FFT_VEC_BYTES / 2)));
            hvec gk, gm;
            std::memcpy(&gk, g + k, sizeof gk);
            std::memcpy(&gm, g + km, sizeof gm);
#if KV_FFT_VEC_BYTES == 32
            yk *= __builtin_shufflevector(gk, gk, 0, 0, 1, 1, 2, 2, 3, 3);
            cym *= __builtin_shufflevector(gm, gm, 3, 3, 2, 2, 1, 1, 0, 0);
#else
            yk *= __builtin_shufflevector(gk, gk, 0, 0, 1, 1);
            cym *= __builtin_shufflevector(gm, gm, 1, 1, 0, 0);
#endif
        }
        const vec half = vec{} + 0.5f;
        const vec p = yk + cym, q = rot<true>(cmul<true>(yk - cym, wk));
        lo = half * (p + q);
        hi = reverseCplx(conjugate(half * (p - q)));
    }

    // z'[k] and z'[m-k] one at a time, 0 < k < m/2.
    void run1(int k, cf& lo, cf& hi) const {
        const cf* zc = reinterpret_cast<const cf*>(z);
        const cf* hc = reinterpret_cast<const cf*>(h);
        const cf wk = reinterpret_cast<const cf*>(w)[k];
        const cf zk = zc[k], zm = zc[m - k];
        const float ar = zk.r + zm.r, ai = zk.i - zm.i;
        const float br = zk.r - zm.r, bi = zk.i + zm.i;
        const float tr = wk.r * br - wk.i * bi, ti = wk.r * bi + wk.i * br;
        const cf xk = {ar + ti, ai - tr}, xm = {ar - ti, -(ai + tr)};  // 2X[k], 2X[m-k]
        const cf hk = hc[k], hm = hc[m - k];
        float ykr = xk.r * hk.r - xk.i * hk.i, yki = xk.r * hk.i + xk.i * hk.r;
        float ymr = xm.r * hm.r - xm.i * hm.i, ymi = xm.r * hm.i + xm.i * hm.r;
        if (g) {
            ykr *= g[k];
            yki *= g[k];
            ymr *= g[m - k];
            ymi *= g[m - k];
        }
        const float pr = ykr + ymr, pi = yki - ymi;
        const float dr = ykr - ymr, di = yki + ymi;
        const float qr = wk.r * dr + wk.i * di, qi = wk.r * di - wk.i * dr;
        lo = {0.5f * (pr - qi), 0.5f * (pi + qr)};
        hi = {0.5f * (pr + qi), 0.5f * (qr - pi)};
    }

    // z'[0] (0 Hz and Nyquist packed) and z'[m/2], its own mirror.
    cf zero() const {
        const cf z0 = reinterpret_cast<const cf*>(z)[0], h0 = reinterpret_cast<const cf*>(h)[0];
        float dc = (z0.r + z0.i) * h0.r, ny = (z0.r - z0.i) * h0.i;
        if (g) {
            dc *= g[0];
            ny *= g[m];
        }
        return {dc + ny, dc - ny};
    }
    cf middle() const {  // X = conj(z), z' = 2 conj(Y); m >= 2
        const cf zm = reinterpret_cast<const cf*>(z)[m / 2], hm = reinterpret_cast<const cf*>(h)[m / 2];
        float yr = zm.r * hm.r + zm.i * hm.i, yi = zm.r * hm.i - zm.i * hm.r;
        if (g) {
            yr *= g[m / 2];
            yi *= g[m / 2];
        }
        return {2 * yr, -2 * yi};
    }
};

// The real spectrum's product with h (n/2 packed values) and the real weights g
// (n/2 + 1 values, g[n/2] for the Nyquist bin; null for none), transformed back
// without the 1/n: out = n * inverse(forward(in) * h * g). The forward complex
// FFT goes into work (n/2 values); one pass over its pairs (k, m - k) gives the
// input of the inverse complex FFT, which then runs from work into out. in may
// be out.
void filter(const float* in, const float* hs, const float* g, float* out, float* work, int n, const float* tab,
            const int32_t* bitrev) {
    const int m = n / 2;
    cf* c = reinterpret_cast<cf*>(work);
    {
        const cf* z = reinterpret_cast<const cf*>(in);
        if (m >= kLargeFft)
            complexFftLarge<false>(c, m, tab, bitrev, [z](int k, cf* v) { std::memcpy(v, z + k, 8 * sizeof(cf)); });
        else complexFft<false>(c, m, tab, bitrev, [z](int k) { return z[k]; });
    }
    const FilterPass fp{work, hs, g, tab + m, m};
    const cf z0 = fp.zero();
    if (m >= 2) c[m / 2] = fp.middle();
    c[0] = z0;
    int k = 1;
    for (; k + kCplx <= m / 2; k += kCplx) {
        vec lo, hi;
        fp.run(k, lo, hi);
        st(work + 2 * k, lo);
        st(work + 2 * (m - k - kCplx + 1), hi);
    }
    for (; k < m / 2; ++k) fp.run1(k, c[k], c[m - k]);

    cf* o = reinterpret_cast<cf*>(out);
    if (m >= kLargeFft)
        complexFftLarge<true>(o, m, tab, bitrev, [c](int j, cf* v) { std::memcpy(v, c + j, 8 * sizeof(cf)); });
    else complexFft<true>(o, m, tab, bitrev, [c](int j) { return c[j]; });
}
