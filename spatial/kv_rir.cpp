// Uniformly partitioned FFT convolution with a spectral crossfade.
#include "kv_rir.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kv_spatial_internal.h"

namespace {

// Derived dimensions of one convolver; stride pads each real and imaginary half to a multiple of 8
// floats, e.g. block 256 gives n 512, bins 257, 264 floats per half and stride 528.
struct Sizes {
    int n = 0;      // FFT size
    int p = 0;      // partitions
    int bins = 0;   // N/2 + 1
    int stride = 0; // floats per split spectrum (real block, imaginary block)
};

// n starts at 8 and doubles until it reaches 2 x block, e.g. block 100 gives 256; p is ceil(length
// / block), e.g. length 1000 at block 100 gives 10 partitions, and a length of 0 or less gives 1.
Sizes sizesFor(int block, int length) {
    Sizes s;
    s.n = 8;
    while (s.n < 2 * block) s.n *= 2;
    s.p = length > 0 ? (length + block - 1) / block : 1;
    s.bins = s.n / 2 + 1;
    s.stride = 2 * ((s.bins + 7) / 8 * 8);
    return s;
}

// Rebuilds the sizes from the stored fft_size and partitions; bins and stride use the same
// formulas as sizesFor, so both agree for one convolver.
Sizes sizesOf(const kv_rir_convolver* c) {
    Sizes s;
    s.n = c->fft_size;
    s.p = c->partitions;
    s.bins = s.n / 2 + 1;
    s.stride = 2 * ((s.bins + 7) / 8 * 8);
    return s;
}

// Packed transform (0: DC.re / Nyquist.im) into a split spectrum.
void unpack(const kv_complex* in, float* split, const Sizes& s) {
    // The packed input has n/2 values: in[0] carries the real DC and Nyquist bins, whose imaginary
    // parts are zero for a real signal; the padding past bin h is left as it is.
    float* re = split;
    float* im = split + s.stride / 2;
    const int h = s.n / 2;
    re[0] = in[0].re, im[0] = 0.0f;
    re[h] = in[0].im, im[h] = 0.0f;
    for (int k = 1; k < h; ++k) re[k] = in[k].re, im[k] = in[k].im;
}

// Reverses unpack: re[h] goes back into out[0].im and im[0], im[h] are dropped; they stay zero
// because unpack writes zeros there and products of such bins keep a zero imaginary part.
void pack(const float* split, kv_complex* out, const Sizes& s) {
    const float* re = split;
    const float* im = split + s.stride / 2;
    const int h = s.n / 2;
    out[0] = kv_complex{re[0], re[h]};
    for (int k = 1; k < h; ++k) out[k] = kv_complex{re[k], im[k]};
}

// acc += x * h over `bins` complex values of split spectra; built twice, for
// the baseline instruction set and for AVX2 with FMA, chosen once at start-up
// (a plain flag: ifunc dispatch does not mix with the thread sanitizer).
#define KV_RIR_MULTIPLY_ADD_BODY                                   \
    const float* xr = x;                                           \
    const float* xi = x + half;                                    \
    const float* hr = h;                                           \
    const float* hi = h + half;                                    \
    float* ar = acc;                                               \
    float* ai = acc + half;                                        \
    for (int k = 0; k < bins; ++k) {                               \
        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];                    \
        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];                    \
    }

// __restrict promises that x, h and acc do not overlap; kv_rir_process passes a history slot, a
// response partition and the separate product buffer.
void multiplyAddBase(const float* __restrict x, const float* __restrict h, float* __restrict acc, int bins,
                     int half) {
    KV_RIR_MULTIPLY_ADD_BODY
}

__attribute__((target("avx2,fma"))) void multiplyAddAvx2(const float* __restrict x, const float* __restrict h,
                                                         float* __restrict acc, int bins, int half) {
    KV_RIR_MULTIPLY_ADD_BODY
}

// __builtin_cpu_init must run before __builtin_cpu_supports when this runs during static
// initialisation; both AVX2 and FMA must be present.
bool haveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
// Evaluated once during static initialisation and only read afterwards, so multiplyAdd needs no
// locking.
const bool kAvx2 = haveAvx2();

inline void multiplyAdd(const float* x, const float* h, float* acc, int bins, int half) {
    if (kAvx2)
        multiplyAddAvx2(x, h, acc, bins, half);
    else
        multiplyAddBase(x, h, acc, bins, half);
}

// freeAndNull nulls each pointer, so a second call passes null to std::free, which ignores it.
void freeChannel(kv_rir_channel* ch) {
    kv_spatial_detail::freeAndNull(ch->current);
    kv_spatial_detail::freeAndNull(ch->target);
    kv_spatial_detail::freeAndNull(ch->history);
    kv_spatial_detail::freeAndNull(ch->window);
}

void freeWork(kv_rir_work* w) {
    kv_spatial_detail::freeAndNull(w->spectrum);
    kv_spatial_detail::freeAndNull(w->product);
    kv_spatial_detail::freeAndNull(w->time);
}

// Like KV_ALLOC but prints nothing; a count of zero still allocates one element, and calloc's zero
// fill is what makes a fresh target a zero response.
template <typename T>
T* quietAlloc(size_t n) {
    return static_cast<T*>(std::calloc(n ? n : 1, sizeof(T)));
}

}  // namespace

extern "C" {

// P partitions of stride floats, e.g. 10 partitions of stride 528 give 5280.
int64_t kv_rir_spectra_size(const kv_rir_convolver* convolver) {
    const Sizes s = sizesOf(convolver);
    return int64_t(s.p) * s.stride;
}

int kv_rir_create(kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work, int block,
                  float sample_rate, int length, float crossfade_ms) {
    // Block and length below 1 are raised to 1 so the sizes and the crossfade division stay
    // positive.
    if (block < 1) block = 1;
    if (length < 1) length = 1;
    const Sizes s = sizesFor(block, length);
    *channel = kv_rir_channel{};
    // The records are zeroed first so the failure path below frees only pointers that were set.
    if (work) *work = kv_rir_work{};
    bool ok = true;
    if (convolver) {
        *convolver = kv_rir_convolver{};
        convolver->block = block;
        convolver->length = length;
        // Per-block factor of a one-pole glide, e.g. block 256 at 48000 Hz and 20 ms gives 1 -
        // exp(-256 / 960), about 0.234; 0.01 ms or less gives 1.
        convolver->crossfade =
            crossfade_ms > 0.01f ? 1.0f - std::exp(-float(block) / (sample_rate * 0.001f * crossfade_ms)) : 1.0f;
        convolver->fft_size = s.n;
        convolver->partitions = s.p;
        const kv_fft_params fp{block, s.n, 0};
        ok = kv_fft_alloc(&convolver->fft, &fp) == 0;
        // The tables are filled only when their allocation succeeded.
        if (ok) kv_fft_init(&convolver->fft, &fp, 0);
    }
    // Without a convolver the channel buffers are sized from the locally derived sizes alone.
    const size_t spectra = size_t(s.p) * size_t(s.stride);
    if (ok) {
        channel->current = quietAlloc<float>(spectra);
        channel->target = quietAlloc<float>(spectra);
        channel->history = quietAlloc<float>(spectra);
        channel->window = quietAlloc<float>(size_t(s.n));
        ok = channel->current && channel->target && channel->history && channel->window;
    }
    if (ok && work) {
        work->spectrum = quietAlloc<kv_complex>(size_t(s.n / 2));
        work->product = quietAlloc<float>(size_t(s.stride));
        work->time = quietAlloc<float>(size_t(s.n));
        ok = work->spectrum && work->product && work->time;
    }
    // Any failed allocation frees the tables, channel and work buffers together and reports the
    // same code.
    if (!ok) {
        if (convolver) kv_fft_free(&convolver->fft);
        freeChannel(channel);
        if (work) freeWork(work);
        std::fprintf(stderr, "RIR memory allocation problem!\n");
        return KV_RIR_NO_MEMORY;
    }
    // Window and history start zeroed by calloc, so the first blocks convolve against silence.
    channel->head = 0;
    // The target starts as a zero response (calloc); make it current.
    return 0;
}

// Same scratch sizes as kv_rir_create; if any of the three allocations fails, all three are freed.
int kv_rir_work_create(const kv_rir_convolver* convolver, kv_rir_work* work) {
    const Sizes s = sizesOf(convolver);
    work->spectrum = quietAlloc<kv_complex>(size_t(s.n / 2));
    work->product = quietAlloc<float>(size_t(s.stride));
    work->time = quietAlloc<float>(size_t(s.n));
    if (work->spectrum && work->product && work->time) return 0;
    freeWork(work);
    std::fprintf(stderr, "RIR memory allocation problem!\n");
    return KV_RIR_NO_MEMORY;
}

void kv_rir_transform_response(const kv_rir_convolver* convolver, kv_rir_work* work, const float* response,
                               float* spectra) {
    const Sizes s = sizesOf(convolver);
    const int b = convolver->block, l = convolver->length;
    for (int p = 0; p < s.p; ++p) {
        // The last partition may be short, e.g. length 1000 at block 256 gives partition 3
        // starting at 768 with 232 samples.
        const int start = p * b, count = l - start < b ? l - start : b;
        // Zero padding to n keeps at most B nonzero response samples in each transform, which the
        // wrap-free output of kv_rir_process relies on.
        std::memset(work->time, 0, sizeof(float) * size_t(s.n));
        std::memcpy(work->time, response + start, sizeof(float) * size_t(count));
        kv_fft_forward(work->time, work->spectrum, s.n, convolver->fft.cos_table, convolver->fft.bitrev);
        unpack(work->spectrum, spectra + size_t(p) * s.stride, s);
    }
}

void kv_rir_set_response(const kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work,
                         const float* response) {
    // Only the target changes; kv_rir_process moves the spectra in use towards it.
    kv_rir_transform_response(convolver, work, response, channel->target);
}

void kv_rir_reset(const kv_rir_convolver* convolver, kv_rir_channel* channel) {
    const Sizes s = sizesOf(convolver);
    const size_t spectra = size_t(s.p) * size_t(s.stride);
    std::memset(channel->history, 0, sizeof(float) * spectra);
    std::memset(channel->window, 0, sizeof(float) * size_t(s.n));
    // Copying the target into current restarts the glide with the target already in use.
    std::memcpy(channel->current, channel->target, sizeof(float) * spectra);
    channel->head = 0;
}

void kv_rir_process(const kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work,
                    const float* in, float* out, int add) {
    const Sizes s = sizesOf(convolver);
    const int b = convolver->block, half = s.stride / 2;
    // 1. The spectra in use.
    const float* h = channel->target;
    // Above 0.99 the target is read directly and current is not updated.
    if (!(convolver->crossfade > 0.99f)) {
        const float k = convolver->crossfade;
        float* __restrict cur = channel->current;
        const float* __restrict tgt = channel->target;
        const size_t count = size_t(s.p) * size_t(s.stride);
        // After m blocks the remaining difference is scaled by (1 - k)^m, e.g. k 0.234 leaves
        // about 7 percent after 10 blocks.
        for (size_t i = 0; i < count; ++i) cur[i] = k * tgt[i] + (1.0f - k) * cur[i];
        h = channel->current;
    }
    // 2. Input window: the last N samples.
    std::memmove(channel->window, channel->window + b, sizeof(float) * size_t(s.n - b));
    std::memcpy(channel->window + (s.n - b), in, sizeof(float) * size_t(b));
    // 3. Its spectrum becomes the newest history entry.
    channel->head = channel->head + 1 < s.p ? channel->head + 1 : 0;
    kv_fft_forward(channel->window, work->spectrum, s.n, convolver->fft.cos_table, convolver->fft.bitrev);
    unpack(work->spectrum, channel->history + size_t(channel->head) * s.stride, s);
    // 4. Window t - p times partition p, summed.
    std::memset(work->product, 0, sizeof(float) * size_t(s.stride));
    // slot walks backwards so partition p meets the window from p blocks ago, e.g. P 3 and head 1
    // give slots 1, 0, 2.
    int slot = channel->head;
    for (int p = 0; p < s.p; ++p) {
        multiplyAdd(channel->history + size_t(slot) * s.stride, h + size_t(p) * s.stride, work->product, s.bins,
                    half);
        slot = slot > 0 ? slot - 1 : s.p - 1;
    }
    pack(work->product, work->spectrum, s);
    kv_fft_inverse(work->spectrum, work->time, s.n, convolver->fft.cos_table, convolver->fft.bitrev);
    // 5. The last B samples are free of wrap-around.
    const float* y = work->time + (s.n - b);
    // add 0 overwrites out with the block, any other value accumulates into it.
    if (add)
        for (int i = 0; i < b; ++i) out[i] += y[i];
    else
        std::memcpy(out, y, sizeof(float) * size_t(b));
}

// Each record may be null to skip it, e.g. kv_rir_free(0, 0, work) releases a second scratch
// record.
void kv_rir_free(kv_rir_convolver* convolver, kv_rir_channel* channel, kv_rir_work* work) {
    if (convolver) kv_fft_free(&convolver->fft);
    if (channel) freeChannel(channel);
    if (work) freeWork(work);
}

}  // extern "C"
