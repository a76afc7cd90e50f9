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
// The first three stages use constant factors and run on values gathered in
// bit-reversed order. Stages run block by block while a block fits the
// first-level cache, then two stages per pass over the whole array. Blocks
// are taken in the order of their inputs, so that the lines of the input one
// block reads serve the next ones; at the largest sizes the forward transform
// copies each line of its input once into eight blocks (the inverse merges its
// input in order into the blocks) and transforms each block from natural order.
// The real split runs on whole vectors.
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

// Three radix-2 stages on eight values in bit-reversed order, written to out.
// The values come as arguments so that they stay in registers.
template <bool INV>
inline void radix8(cf a0, cf a1, cf a2, cf a3, cf a4, cf a5, cf a6, cf a7, cf* out) {
    const cf b0 = a0 + a1, b1 = a0 - a1, b2 = a2 + a3, b3 = rot<INV>(a2 - a3);
    const cf b4 = a4 + a5, b5 = a4 - a5, b6 = a6 + a7, b7 = rot<INV>(a6 - a7);
    const cf c0 = b0 + b2, c2 = b0 - b2, c1 = b1 + b3, c3 = b1 - b3;
    const cf c4 = b4 + b6, c6 = rot<INV>(b4 - b6), c5 = rot45<INV>(b5 + b7),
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
            const vec w = ld(tw + 2 * j);
            vec a = ld(p + 2 * j), t = cmul<INV>(ld(s + 2 * j), w);
            st(p + 2 * j, a + t);
            st(s + 2 * j, a - t);
            a = ld(p + 2 * (j + q));
            t = rot<INV>(cmul<INV>(ld(s + 2 * (j + q)), w));
            st(p + 2 * (j + q), a + t);
            st(s + 2 * (j + q), a - t);
        }
    }
}

// Two radix-2 stages (half-sizes h and 2h) on j in [j0, j1) of one group of 4h.
template <bool INV, bool UPPER>
inline void stage2Span(float* p0, int h, int j0, int j1, const float* tw1, const float* tw2) {
    float* p1 = p0 + 2 * h;
    float* p2 = p0 + 4 * h;
    float* p3 = p0 + 6 * h;
    for (int j = j0; j < j1; j += kCplx) {
        const vec w1 = ld(tw1 + 2 * (UPPER ? j - h / 2 : j));
        const vec w2 = ld(tw2 + 2 * j);
        const vec a0 = ld(p0 + 2 * j), a1 = ld(p1 + 2 * j), a2 = ld(p2 + 2 * j), a3 = ld(p3 + 2 * j);
        vec t = cmul<INV>(a1, w1);
        vec u = cmul<INV>(a3, w1);
        if (UPPER) {
            t = rot<INV>(t);
            u = rot<INV>(u);
        }
        const vec b0 = a0 + t, b1 = a0 - t, b2 = a2 + u, b3 = a2 - u;
        t = cmul<INV>(b2, w2);
        u = rot<INV>(cmul<INV>(b3, w2));
        st(p0 + 2 * j, b0 + t);
        st(p2 + 2 * j, b0 - t);
        st(p1 + 2 * j, b1 + u);
        st(p3 + 2 * j, b1 - u);
    }
}

template <bool INV>
void stage2(float* c, int m, int h, const float* tw1, const float* tw2) {
    for (int g = 0; g < m; g += 4 * h) {
        stage2Span<INV, false>(c + 2 * g, h, 0, h / 2, tw1, tw2);
        stage2Span<INV, true>(c + 2 * g, h, h / 2, h, tw1, tw2);
    }
}

// Stages from half-size h upwards while a group of 2h fits in m values.
template <bool INV>
void stagesFrom(float* c, int m, int h, const float* tab) {
    for (; 4 * h <= m; h *= 4) stage2<INV>(c, m, h, tab + h - 8, tab + 2 * h - 8);
    if (2 * h <= m) stage1<INV>(c, m, h, tab + h - 8);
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
    float* f = reinterpret_cast<float*>(c);
    const int block = m < kBlock ? m : kBlock;
    const int blocks = m / block;
    // Block q transforms the inputs k = rev(q) + t * blocks; taking the blocks in
    // the order of rev(q), neighbouring blocks read neighbouring inputs, so the
    // lines one block brings into the cache serve the next ones too.
    for (int r = 0; r < blocks; ++r) {
        const int b0 = blockOf(r, blocks) * block;
        firstPass<INV>(c, m, b0, block, bitrev, fetch);
        stagesFrom<INV>(f + 2 * b0, block, 8, tab);
    }
    if (block < m) stagesFrom<INV>(f, m, block, tab);
}

// The transform of one block p of kBlock values that stand in natural order:
// the first three stages gathered in bit-reversed order into a block on the
// stack, the rest of the block's stages there, and the result copied back.
// bitrev[t] >> shift is t with its log2(kBlock) bits reversed.
template <bool INV>
void blockFromNatural(cf* p, const float* tab, const int32_t* bitrev, int shift) {
    cf tmp[kBlock];
    const int s = kBlock / 8;
    for (int j = 0; j < kBlock; j += 8) {
        const int k = bitrev[j] >> shift;
        radix8<INV>(p[k], p[k + 4 * s], p[k + 2 * s], p[k + 6 * s], p[k + s], p[k + 5 * s], p[k + 3 * s],
                    p[k + 7 * s], tmp + j);
    }
    stagesFrom<INV>(reinterpret_cast<float*>(tmp), kBlock, 8, tab);
    std::memcpy(p, tmp, sizeof tmp);
}

// From this many complex values on (N = 2^18 and up) the data no longer stay in
// the cache during the transform, and complexFftLarge and inverseLarge are the
// faster orders (below it they are slower).
constexpr int kLargeFft = 1 << 17;

// The complex transform of m >= 8 kBlock values into c, for sizes whose input
// does not stay in the cache; load8(k, v) gives the inputs k .. k + 7. Block q
// takes the inputs rev(q) + t B (B blocks); the inputs of eight blocks with
// neighbouring rev(q) share each line of the input, so each line is read once
// into those eight blocks, which are then put in bit-reversed order and
// transformed while they are still in the cache.
template <bool INV, class Load8>
void complexFftLarge(cf* c, int m, const float* tab, const int32_t* bitrev, Load8 load8) {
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
            for (int i = 0; i < 8; ++i)
                for (int u = 0; u < 8; ++u) dst[i][t + u] = v[u][i];
        }
        for (int i = 0; i < 8; ++i) blockFromNatural<INV>(dst[i], tab, bitrev, shift);
    }
    stagesFrom<INV>(reinterpret_cast<float*>(c), m, kBlock, tab);
}

// Forward real FFT of n samples into n/2 packed complex values.
void forward(const float* in, float* out, int n, const float* tab, const int32_t* bitrev) {
    const int m = n / 2;
    cf* c = reinterpret_cast<cf*>(out);
    const cf* z = reinterpret_cast<const cf*>(in);
    if (m >= kLargeFft)
        complexFftLarge<false>(c, m, tab, bitrev, [z](int k, cf* v) { std::memcpy(v, z + k, 8 * sizeof(cf)); });
    else complexFft<false>(c, m, tab, bitrev, [z](int k) { return z[k]; });

    const cf z0 = c[0];
    c[0] = {z0.r + z0.i, z0.r - z0.i};
    if (m < 2) return;
    c[m / 2].i = -c[m / 2].i;
    const cf* w = reinterpret_cast<const cf*>(tab + m);
    float* f = out;
    int k = 1;
    // kCplx values from k and their mirrors m - k ... at once, while the two do
    // not meet; the arithmetic of each value is the scalar loop's below.
    const vec half = vec{} + 0.5f;
    for (; k + kCplx <= m / 2; k += kCplx) {
        float* lo = f + 2 * k;
        float* hi = f + 2 * (m - k - kCplx + 1);
        const vec zk = ld(lo), czm = conjugate(reverseCplx(ld(hi)));
        const vec a = zk + czm, t = cmul<false>(zk - czm, ld(tab + m + 2 * k));
        st(lo, half * (a + rot<false>(t)));
        st(hi, reverseCplx(conjugate(half * (a - rot<false>(t)))));
    }
    for (; k < m / 2; ++k) {
        const cf zk = c[k], zm = c[m - k];
        // A = Zk + conj(Zm), B = Zk - conj(Zm), T = W^k B;
        // X[k] = (A - iT) / 2, X[m-k] = conj(A + iT) / 2.
        const float ar = zk.r + zm.r, ai = zk.i - zm.i;
        const float br = zk.r - zm.r, bi = zk.i + zm.i;
        const float tr = w[k].r * br - w[k].i * bi, ti = w[k].r * bi + w[k].i * br;
        c[k] = {0.5f * (ar + ti), 0.5f * (ai - tr)};
        c[m - k] = {0.5f * (ar - ti), -0.5f * (ai + tr)};
    }
}

// Inverse: the merge of the real spectrum into the complex input, its
// bit-reversed gather and the first three stages, for the first-pass groups in
// block q and in its partner block qp. A group at position 8u reads the inputs
// k = b + t*step (b = bitrev of u, t < 8); their mirrors m - k lie in the group
// of base step - b, which falls in one partner block, so each merged pair of
// inputs is computed once and both of its values are used at once.
inline void inverseFirstPass(cf* c, int m, int q, int qp, int block, const cf* x, const cf* w,
                             const int32_t* bitrev, float scale) {
    const int s = m / 8;
    struct pair {
        cf lo, hi;
    };
    // 2 Z[k] / n and 2 Z[m-k] / n for 0 < k < m/2:
    // P = X[k] + conj(X[m-k]), Q = conj(W^k) (X[k] - conj(X[m-k]));
    // 2 Z[k] = P + iQ, 2 Z[m-k] = conj(P - iQ).
    auto merge = [&](int k) -> pair {
        const cf xk = x[k], xm = x[m - k];
        const float pr = xk.r + xm.r, pi = xk.i - xm.i;
        const float dr = xk.r - xm.r, di = xk.i + xm.i;
        const float qr = w[k].r * dr + w[k].i * di, qi = w[k].r * di - w[k].i * dr;
        return {{(pr - qi) * scale, (pi + qr) * scale}, {(pr + qi) * scale, (qr - pi) * scale}};
    };
    for (int u = q * block / 8; u < (q + 1) * block / 8; ++u) {
        const int b = bitrev[8 * u] >> 1;
        const int bp = (s - b) & (s - 1);
        const int up = bitrev[8 * bp] >> 1;
        if (b == 0) {
            const cf dc = {(x[0].r + x[0].i) * scale, (x[0].r - x[0].i) * scale};
            const cf ny = {2 * x[m / 2].r * scale, -2 * x[m / 2].i * scale};
            const pair z1 = merge(s), z2 = merge(2 * s), z3 = merge(3 * s);
            radix8<true>(dc, ny, z2.lo, z2.hi, z1.lo, z3.hi, z3.lo, z1.hi, c + 8 * u);
        } else if (up == u) {
            const pair z0 = merge(b), z1 = merge(b + s), z2 = merge(b + 2 * s), z3 = merge(b + 3 * s);
            radix8<true>(z0.lo, z3.hi, z2.lo, z1.hi, z1.lo, z2.hi, z3.lo, z0.hi, c + 8 * u);
        } else {
            if (q == qp && up < u) continue;  // done with its partner
            const pair z0 = merge(b), z1 = merge(b + s), z2 = merge(b + 2 * s), z3 = merge(b + 3 * s);
            const pair y0 = merge(bp), y1 = merge(bp + s), y2 = merge(bp + 2 * s), y3 = merge(bp + 3 * s);
            radix8<true>(z0.lo, y3.hi, z2.lo, y1.hi, z1.lo, y2.hi, z3.lo, y0.hi, c + 8 * u);
            radix8<true>(y0.lo, z3.hi, y2.lo, z1.hi, y1.lo, z2.hi, y3.lo, z0.hi, c + 8 * up);
        }
    }
}

// The inverse at sizes whose data do not stay in the cache. One pass merges the
// real spectrum into the complex input, reading it in order, and writes each
// value where its block (see complexFftLarge) wants it, in natural order: the
// lines being filled, one per block, stay in the cache. Then each block is put
// in bit-reversed order and transformed, then the stages across blocks. Each
// value's arithmetic is that of inverseFirstPass.
inline void inverseLarge(const cf* x, cf* c, int m, const cf* w, const float* tab, const int32_t* bitrev, float scale) {
    const int blocks = m / kBlock;
    int shift = 0;  // bitrev[t] >> shift = t reversed in log2(kBlock) bits
    while ((kBlock << shift) < 2 * m) ++shift;
    int bshift = 0;  // bitrev[r] >> bshift = blockOf(r, blocks)
    while ((blocks << bshift) < 2 * m) ++bshift;
    const float* xf = reinterpret_cast<const float*>(x);
    const float* wf = reinterpret_cast<const float*>(w);
    const vec sc = vec{} + scale;
    auto merged = [=](int k) -> cf {
        if (k == 0) return {(x[0].r + x[0].i) * scale, (x[0].r - x[0].i) * scale};
        if (2 * k == m) return {2 * x[k].r * scale, -2 * x[k].i * scale};
        const int a = 2 * k < m ? k : m - k;
        const cf xk = x[a], xm = x[m - a];
        const float pr = xk.r + xm.r, pi = xk.i - xm.i;
        const float dr = xk.r - xm.r, di = xk.i + xm.i;
        const float qr = w[a].r * dr + w[a].i * di, qi = w[a].r * di - w[a].i * dr;
        return a == k ? cf{(pr - qi) * scale, (pi + qr) * scale} : cf{(pr + qi) * scale, (qr - pi) * scale};
    };
    // Eight rows t at a time, so that each block gets whole lines of eight values.
    auto mergeRun = [=](int k, cf* v) {  // the merged values k .. k + kCplx - 1, all on one side of m / 2
        vec z;
        if (2 * k < m) {
            const vec xk = ld(xf + 2 * k), cxm = conjugate(reverseCplx(ld(xf + 2 * (m - k - kCplx + 1))));
            const vec q = cmul<true>(xk - cxm, ld(wf + 2 * k));
            z = (xk + cxm + rot<true>(q)) * sc;
        } else {
            const int a = m - k - kCplx + 1;  // the mirrors a .. m - k, reversed
            const vec xa = reverseCplx(ld(xf + 2 * a)), cxk = conjugate(ld(xf + 2 * k));
            const vec q = cmul<true>(xa - cxk, reverseCplx(ld(wf + 2 * a)));
            z = conjugate(xa + cxk - rot<true>(q)) * sc;
        }
        std::memcpy(v, &z, sizeof z);
    };
    for (int t = 0; t < kBlock; t += 8) {
        for (int r = 0; r < blocks; r += 8) {
            cf v[8][8];  // [row t + u][block r + i]
            for (int u = 0; u < 8; ++u) {
                const int k = (t + u) * blocks + r;
                if (k == 0 || 2 * k == m)
                    for (int i = 0; i < 8; ++i) v[u][i] = merged(k + i);
                else
                    for (int i = 0; i < 8; i += kCplx) mergeRun(k + i, v[u] + i);
            }
            for (int i = 0; i < 8; ++i) {
                cf* d = c + (bitrev[r + i] >> bshift) * kBlock + t;
                for (int u = 0; u < 8; ++u) d[u] = v[u][i];
            }
        }
    }
    for (int q = 0; q < blocks; ++q) blockFromNatural<true>(c + q * kBlock, tab, bitrev, shift);
    stagesFrom<true>(reinterpret_cast<float*>(c), m, kBlock, tab);
}

// Inverse real FFT (scaled by 1/n) of n/2 packed complex values into n samples.
void inverse(const float* in, float* out, int n, const float* tab, const int32_t* bitrev) {
    const int m = n / 2;
    const float scale = 1.0f / n;
    const cf* x = reinterpret_cast<const cf*>(in);
    const cf* w = reinterpret_cast<const cf*>(tab + m);
    cf* c = reinterpret_cast<cf*>(out);
    if (m < 8) {
        // Few values: merge each input as the small transform reads it.
        auto fetch = [=](int k) -> cf {
            if (k == 0) return {(x[0].r + x[0].i) * scale, (x[0].r - x[0].i) * scale};
            if (2 * k == m) return {2 * x[k].r * scale, -2 * x[k].i * scale};
            const float pr = x[1].r + x[m - 1].r, pi = x[1].i - x[m - 1].i;  // m == 4, k = 1 or 3
            const float dr = x[1].r - x[m - 1].r, di = x[1].i + x[m - 1].i;
            const float qr = w[1].r * dr + w[1].i * di, qi = w[1].r * di - w[1].i * dr;
            return k == 1 ? cf{(pr - qi) * scale, (pi + qr) * scale}
                          : cf{(pr + qi) * scale, (qr - pi) * scale};
        };
        complexFft<true>(c, m, tab, bitrev, fetch);
        return;
    }
    if (m >= kLargeFft) {
        inverseLarge(x, c, m, w, tab, bitrev, scale);
        return;
    }
    float* f = reinterpret_cast<float*>(out);
    const int block = m < kBlock ? m : kBlock;
    const int step = m / 8;
    const int blocks = m / block;
    // Blocks in the order of their first inputs (see complexFft); a pair of
    // partner blocks is done when the first of the two comes.
    for (int r = 0; r < blocks; ++r) {
        const int q = blockOf(r, blocks);
        const int b = bitrev[q * block] >> 1;
        const int qp = (bitrev[8 * ((step - b) & (step - 1))] >> 1) * 8 / block;
        if (blockOf(qp, blocks) < r) continue;
        inverseFirstPass(c, m, q, qp, block, x, w, bitrev, scale);
        stagesFrom<true>(f + 2 * q * block, block, 8, tab);
        if (qp != q) stagesFrom<true>(f + 2 * qp * block, block, 8, tab);
    }
    if (block < m) stagesFrom<true>(f, m, block, tab);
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
