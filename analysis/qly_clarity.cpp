/*
 * Shared global buffers carry the data between calls. kv_clarity_band_envelope band-filters
 * kv_clarity_signal in place and sums it into per-block energies in kv_clarity_envelope, which can
 * then be trimmed at its start and smoothed or sorted. The kernel functions model a block-wise
 * energy decay: an immediate impulse, early blocks scaled by a reverb share and falling 60 dB per
 * RT60, and the decay's inverse series. kv_clarity_fit grid-searches the gain and RT60 whose
 * kernel, convolved with kv_clarity_target, gives the smallest absolute sum.
 */
#include "qly_clarity.h"

#include "kv_biquad.h"
#include "qly_types.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Fixed-size buffers shared by every function here; each call reads and writes them in place.
float kv_clarity_signal[KV_CLARITY_SIGNAL_LEN];
float kv_clarity_envelope[KV_CLARITY_BLOCKS];
float kv_clarity_target[KV_CLARITY_BLOCKS];

// The first 12 terms of ((1 - p)/2)(1 + z^-1) / (1 - p z^-1) with
// p_m = tan(pi/4 - pi/(2m + 2)), m = 1..4.
const float kv_clarity_smoothing[4][12] = {
    {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.366025404f, 0.464101615f, 0.124355653f, 0.0333209968f, 0.00892833418f, 0.00239233993f, 0.000641025553f,
     0.000171762279f, 4.6023564e-05f, 1.23319768e-05f, 3.30434323e-06f, 8.853961e-07f},
    {0.292893219f, 0.414213562f, 0.171572875f, 0.0710678119f, 0.0294372515f, 0.0121933088f, 0.00505063388f,
     0.00209204105f, 0.000866551777f, 0.000358937499f, 0.00014867678f, 6.15839387e-05f},
    {0.245237275f, 0.370191908f, 0.188622198f, 0.0961078104f, 0.0489693753f, 0.024951143f, 0.0127132423f,
     0.00647772052f, 0.00330056346f, 0.00168172108f, 0.000856879689f, 0.000436602009f},
};

namespace {

// Energy decay per block for 60 dB per RT60, and the reverb's share (at most 1).
void decay_terms(float fs, float block, float gain_db, float rt60_ms, float* r, float* e)
{
    *r = static_cast<float>(std::pow(10.0, -6.0 * block / (static_cast<double>(fs) * rt60_ms * 0.001)));
    *e = std::min(static_cast<float>(std::pow(10.0, gain_db / 10.0)), 1.0f);
}

// The early-reflection time in blocks, nearest with halves away from zero; a value
// outside the int range (NaN included) counts as INT_MIN.
int early_blocks(float fs, float block, float er_ms)
{
    // For example, er_ms = 50 at fs = 48000 with 480-sample blocks gives 5 blocks.
    const double h = std::round(static_cast<double>(er_ms) * fs * 0.001 / block);
    // NaN fails both comparisons and so also yields INT_MIN.
    if (!(h >= static_cast<double>(INT_MIN) && h <= static_cast<double>(INT_MAX)))
        return INT_MIN;
    return static_cast<int>(h);
}

// Clamps n to [0, limit].
int cut(int n, int limit) { return n < 0 ? 0 : n > limit ? limit : n; }

// Band edges (Hz): second-order Linkwitz-Riley high pass, low pass.
const float kBandEdges[KV_CLARITY_BANDS][2] = {{20.0f, 90.0f}, {90.0f, 600.0f}, {600.0f, 4000.0f}, {4000.0f, 16000.0f}};

}  // namespace

// The sequence is 1, then e r, e r^2, and so on. With e = 0.5 and r = 0.759 (480-sample blocks at
// 48 kHz, RT60 500 ms) it starts 1, 0.38, 0.288. count must be at least 2.
extern "C" void kv_clarity_decay_kernel(float fs, float block, float gain_db, float rt60_ms, int count, float* out)
{
    float r, e;
    decay_terms(fs, block, gain_db, rt60_ms, &r, &e);
    out[0] = 1.0f;
    out[1] = e * r;
    for (int i = 2; i < count; ++i)
        out[i] = r * out[i - 1];
}

// This is the power series of the reciprocal of the decay kernel's generating function, (1 - r z)
// / (1 - (1 - e) r z), so convolving the two full kernels gives a unit impulse.
extern "C" void kv_clarity_inverse_kernel(float fs, float block, float gain_db, float rt60_ms, int count, float* out)
{
    float r, e;
    decay_terms(fs, block, gain_db, rt60_ms, &r, &e);
    out[0] = 1.0f;
    out[1] = -e * r;
    for (int i = 2; i < count; ++i)
        out[i] = (1.0f - e) * r * out[i - 1];
}

extern "C" void kv_clarity_kernel(float fs, float block, float er_ms, float gain_db, float rt60_ms, int /*reserved*/,
                                  float* out)
{
    // An early time under 2 blocks, including the INT_MIN case, keeps only the leading 1.
    int h = std::min(early_blocks(fs, block, er_ms), KV_CLARITY_KERNEL_LEN);
    if (h < 2)
        h = 1;
    float early[KV_CLARITY_KERNEL_LEN] = {};
    float inverse[KV_CLARITY_KERNEL_LEN];
    kv_clarity_decay_kernel(fs, block, gain_db, rt60_ms, KV_CLARITY_KERNEL_LEN, early);
    // The decay kernel is cut after h blocks and then convolved with the inverse of the uncut
    // decay.
    std::fill(early + h, early + KV_CLARITY_KERNEL_LEN, 0.0f);
    kv_clarity_inverse_kernel(fs, block, gain_db, rt60_ms, KV_CLARITY_KERNEL_LEN, inverse);
    kv_clarity_convolve(KV_CLARITY_KERNEL_LEN, early, KV_CLARITY_KERNEL_LEN, inverse, out);
}

extern "C" void kv_clarity_early_kernel(float fs, float block, float er_ms, float gain_db, float rt60_ms, int n,
                                        float* out)
{
    if (n < 1)
        return;
    // h is held in [1, n], so out[0] is always 1 and blocks from h onward are 0.
    const int h = std::min(std::max(early_blocks(fs, block, er_ms), 1), n);
    float r, e;
    decay_terms(fs, block, gain_db, rt60_ms, &r, &e);
    out[0] = 1.0f;
    for (int i = 1; i < n; ++i)
        out[i] = i >= h ? 0.0f : i == 1 ? e * r : r * out[i - 1];
}

extern "C" float kv_clarity_energy_db(float fs, float block, float er_ms, float gain_db, float rt60_ms)
{
    float k[KV_CLARITY_KERNEL_LEN];
    kv_clarity_kernel(fs, block, er_ms, gain_db, rt60_ms, 0, k);
    float sum = 0.0f;
    for (float v : k)
        sum += v;
    // The energy is 10 log10 of the kernel's tap sum: a sum of 1 gives 0 dB.
    return 10.0f * std::log10(sum);
}

// Causal convolution truncated to count outputs; x needs count values and k needs n.
extern "C" void kv_clarity_convolve(int count, const float* x, int n, const float* k, float* out)
{
    for (int i = 0; i < count; ++i) {
        float acc = 0.0f;
        const int last = std::min(n - 1, i);
        for (int j = 0; j <= last; ++j)
            acc += k[j] * x[i - j];
        out[i] = acc;
    }
}

extern "C" void kv_clarity_fit(float fs, float block, int count, int /*reserved*/, int /*reserved2*/, const float* er_ms,
                               float* gain_db, float* rt60_ms)
{
    // Only the first KV_CLARITY_FIT_LEN target blocks count, and er_ms is read from its first
    // element.
    const int n = std::min(count, KV_CLARITY_FIT_LEN);
    float best = 1e20f;
    float kernel[KV_CLARITY_KERNEL_LEN];
    float y[KV_CLARITY_FIT_LEN];
    // The gain grid is a running single-precision sum: 200 values, the last just below 0.
    for (float gain = -20.0f; gain <= 0.0f; gain += 0.1f) {
        // There are 39 RT60 steps. Only strictly smaller costs win, so a tie keeps the lower gain
        // and the shorter RT60, and the outputs are untouched if no cost falls below 1e20.
        for (int rt60 = 100; rt60 <= 2000; rt60 += 50) {
            kv_clarity_kernel(fs, block, *er_ms, gain, static_cast<float>(rt60), 0, kernel);
            kv_clarity_convolve(n, kv_clarity_target, KV_CLARITY_KERNEL_LEN, kernel, y);
            float cost = 0.0f;
            for (int i = 0; i < n; ++i)
                cost += std::fabs(y[i]);
            if (cost < best) {
                best = cost;
                *gain_db = gain;
                *rt60_ms = static_cast<float>(rt60);
            }
        }
    }
}

extern "C" int kv_clarity_band_envelope(float fs, int /*reserved*/, int /*reserved2*/, int count, int band, int nblocks)
{
    if (band < 0 || band >= KV_CLARITY_BANDS)
        return QLY_ERR_ARG;
    count = cut(count, KV_CLARITY_SIGNAL_LEN);
    kv_biquad lp, hp;
    kv_biquad_lplr_2(&lp, kBandEdges[band][1], fs);
    kv_biquad_hplr_2(&hp, kBandEdges[band][0], fs);
    // Fresh filter states each call, and the signal is overwritten, so it must be reloaded before
    // filtering another band.
    kv_biquad_state s1{}, s2{};
    kv_biquad_process(&lp, &s1, kv_clarity_signal, kv_clarity_signal, count);
    kv_biquad_process(&hp, &s2, kv_clarity_signal, kv_clarity_signal, count);
    kv_clarity_block_energies(count, nblocks);
    return QLY_OK;
}

extern "C" void kv_clarity_block_energies(int count, int nblocks)
{
    count = cut(count, KV_CLARITY_SIGNAL_LEN);
    nblocks = cut(nblocks, KV_CLARITY_BLOCKS);
    for (int k = 0; k < nblocks; ++k) {
        // Block k covers KV_CLARITY_BLOCK samples from k times that size, clipped at count; blocks
        // past count hold only the 1e-20 floor.
        const int start = KV_CLARITY_BLOCK * k;
        const int end = std::min(start + KV_CLARITY_BLOCK, count);
        float sum = 1e-20f;
        for (int i = start; i < end; ++i)
            sum += kv_clarity_signal[i] * kv_clarity_signal[i];
        kv_clarity_envelope[k] = sum;
    }
}

extern "C" void kv_clarity_trim_envelope(int nblocks, float db)
{
    nblocks = cut(nblocks, KV_CLARITY_BLOCKS);
    if (nblocks < 1)
        return;
    float* env = kv_clarity_envelope;
    float peak = -1.0f;
    for (int i = 0; i < nblocks; ++i)
        peak = std::max(peak, env[i]);
    const float threshold = peak * std::pow(10.0f, -db / 10.0f);
    // Nothing changes when the first block already reaches peak minus db dB; for db = 20 the
    // threshold is 1% of the peak.
    if (!(env[0] < threshold))
        return;
    int c = 1;
    while (c < nblocks && !(env[c] >= threshold))
        ++c;
    if (c >= nblocks)
        return;  // nothing reaches the threshold (db below 0): leave the envelope
    // The leading c blocks are dropped and the freed tail is filled with the old last block: with
    // 6 blocks and c = 2, blocks 4 and 5 both take the old block 5.
    std::copy(env + c, env + nblocks, env);
    std::fill(env + nblocks - c, env + nblocks, env[nblocks - c - 1]);
}

extern "C" void kv_clarity_smooth_envelope(int nblocks, int mode)
{
    nblocks = cut(nblocks, KV_CLARITY_BLOCKS);
    float* env = kv_clarity_envelope;
    if (mode == 0) {
        // Descending; NaN counts as the smallest value so the order stays strict.
        std::sort(env, env + nblocks, [](float a, float b) { return a > b || (std::isnan(b) && !std::isnan(a)); });
        return;
    }
    if (mode < 1 || mode > 4)
        return;
    const float* k = kv_clarity_smoothing[mode - 1];
    float x[KV_CLARITY_BLOCKS];
    // The copy keeps the original values, so each output mixes only unsmoothed inputs: at most 12
    // causal taps of the selected row. Mode 1 is a two-block mean.
    std::copy(env, env + nblocks, x);
    for (int j = 0; j < nblocks; ++j) {
        float acc = 0.0f;
        for (int t = 0; t < 12 && t <= j; ++t)
            acc += k[t] * x[j - t];
        env[j] = acc;
    }
}
