// B-spline interpolating delay line.
#include "kv_bspline_delay.h"

#include <cmath>
#include <cstring>

#include "kv_spatial_internal.h"

namespace {

// Cubic B-spline smoothing of three neighbours.
inline float smooth(float p, float q, float r) { return (p + r) * (1.0f / 6.0f) + q * (2.0f / 3.0f); }

// The target in samples, limited to what the line holds (NaN gives 0).
float usableDelay(const kv_bspline_delay* p) {
    const float d = p->delay;
    if (!(d > 0.0f)) return 0.0f;
    return d < float(p->line.max_delay) ? d : float(p->line.max_delay);
}

}  // namespace

extern "C" {

void kv_bspline_interpolate(float history[4], float* data, int count, float from, float to) {
    if (count <= 0) return;
    const float step = (to - from) / float(count);
    // The signal with its history in front, oldest first: e[i + 1] .. e[i + 4]
    // are h3 .. h0 of sample i and e[i + 5] is the sample itself; e[0] keeps
    // one older value for the end of a sweep to +1. Pieces of a fixed size keep
    // it on the stack.
    constexpr int kPiece = 256;
    float e[kPiece + 5];
    e[0] = 0.0f, e[1] = history[3], e[2] = history[2], e[3] = history[1], e[4] = history[0];
    for (int start = 0; start < count; start += kPiece) {
        const int n = count - start < kPiece ? count - start : kPiece;
        std::memcpy(e + 5, data + start, sizeof(float) * size_t(n));
        float* y = data + start;
        for (int i = 0; i < n; ++i) {
            const float a = from + float(start + i) * step;
            const float h3 = e[i + 1], h2 = e[i + 2], h1 = e[i + 3], h0 = e[i + 4], x = e[i + 5];
            // a >= 0 leans towards the older sample h2, a < 0 towards the newer h0.
            // (Selected by a 0/1 weight rather than a branch, so the loop vectorises.)
            const float p = std::fabs(a);
            const float later = 0.5f + std::copysign(0.5f, a), earlier = 1.0f - later;
            const float lean = later * h2 + earlier * h0;
            const float leanSmooth = later * smooth(h1, h2, h3) + earlier * smooth(x, h0, h1);
            const float lin = (1.0f - p) * h1 + p * lean;
            const float spline = (1.0f - p) * smooth(h0, h1, h2) + p * leanSmooth;
            const float v = 2.0f * std::fabs(p - 0.5f);
            y[i] = v * spline + (1.0f - v) * lin;
        }
        std::memmove(e, e + n, 5 * sizeof(float));
    }
    if (to == 1.0f) {
        // The whole-sample delay grows by one: the history stays as it was
        // before the last sample entered (the next chunk repeats that sample).
        history[0] = e[3], history[1] = e[2], history[2] = e[1], history[3] = e[0];
    } else if (to == -1.0f) {
        // The delay shrinks by one: make room for the sample the shorter delay skips.
        history[0] = 0.0f, history[1] = e[4], history[2] = e[3], history[3] = e[2];
    } else {
        history[0] = e[4], history[1] = e[3], history[2] = e[2], history[3] = e[1];
    }
}

int kv_bspline_delay_init(kv_bspline_delay* params, kv_bspline_delay_state* state, float delay_ms,
                          float max_delay_ms, float sample_rate, int block, int chunk) {
    if (!(sample_rate > 0.0f)) return KV_DELAY_BAD_RATE;
    params->block = block > 0 ? block : 1;
    params->chunk = chunk > 0 ? chunk : 1;
    params->sample_rate = sample_rate;
    const int rc = kv_gd1_create(&params->line, &state->line, 0.0f, 0.0f, max_delay_ms, sample_rate,
                                 params->chunk);
    if (rc != KV_DELAY_OK) return rc;
    kv_biquad_hs_1(&params->shelf, 18000.0f, 10.0f, sample_rate);
    kv_bspline_delay_set(params, delay_ms, 1);
    kv_bspline_delay_reset(params, state);
    return KV_DELAY_OK;
}

void kv_bspline_delay_set(kv_bspline_delay* params, float delay_ms, int fractional) {
    params->delay = delay_ms * 0.001f * params->sample_rate;
    params->fractional = fractional ? 1 : 0;
}

void kv_bspline_delay_reset(kv_bspline_delay* params, kv_bspline_delay_state* state) {
    const float d = usableDelay(params);
    params->line.delay = int32_t(std::lround(d));
    if (params->line.delay > params->line.max_delay) params->line.delay = params->line.max_delay;
    state->fraction = d - float(params->line.delay);
    kv_gd1_reset(&params->line, &state->line);
    std::memset(state->history, 0, sizeof state->history);
    state->shelf = kv_biquad_state{};
}

void kv_bspline_delay_process(kv_bspline_delay* params, kv_bspline_delay_state* state,
                              const float* in, float* out) {
    const float target = usableDelay(params);
    kv_gd1& line = params->line;
    const int ring = line.block + line.max_delay;
    for (int pos = 0; pos < params->block; pos += params->chunk) {
        const int n = params->chunk < params->block - pos ? params->chunk : params->block - pos;
        if (!params->fractional) {
            line.delay = int32_t(target);
            kv_gd1_process(&line, &state->line, in + pos, out + pos, n);
            continue;
        }
        const int d = line.delay;
        kv_gd1_process(&line, &state->line, in + pos, out + pos, n);
        // The input sample d before the end of the chunk: the one a shorter
        // delay would skip. Read from the ring so that in-place use is safe.
        float skipped = 0.0f;
        if (d > 0) {
            int i = state->line.write_index - d;
            if (i < 0) i += ring;
            skipped = state->line.ring[i];
        }
        if (target >= float(d + 1)) {
            kv_bspline_interpolate(state->history, out + pos, n, state->fraction, 1.0f);
            line.delay = d + 1;
            state->fraction = 0.0f;
        } else if (target <= float(d - 1)) {
            kv_bspline_interpolate(state->history, out + pos, n, state->fraction, -1.0f);
            line.delay = d - 1;
            state->history[0] = skipped;
            state->fraction = 0.0f;
        } else {
            const float f = target - float(d);
            kv_bspline_interpolate(state->history, out + pos, n, state->fraction, f);
            state->fraction = f;
        }
    }
    if (params->fractional) kv_biquad_process(&params->shelf, &state->shelf, out, out, params->block);
}

void kv_bspline_delay_free(kv_bspline_delay_state* state) { kv_gd1_free(&state->line); }

}  // extern "C"
