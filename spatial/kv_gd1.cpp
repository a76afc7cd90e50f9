// Gain-and-delay line.
#include "kv_gd1.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "kv_spatial_internal.h"

extern "C" {

int kv_gd1_create(kv_gd1* params, kv_gd1_state* state, float gain_db, float delay_ms,
                  float max_delay_ms, float sample_rate, int block) {
    // The negated comparison also rejects a NaN rate.
    if (!(sample_rate > 0.0f)) return KV_DELAY_BAD_RATE;
    params->block = block > 0 ? block : 1;
    params->sample_rate = sample_rate;
    const double longest = double(max_delay_ms) * 0.001 * double(sample_rate) + 0.5;
    params->max_delay = longest > 0.0 ? int32_t(std::lround(longest)) : 0;
    // The ring holds block + max_delay samples, because a whole count is written before it is read
    // back up to max_delay behind its first sample. write_index is set even when the allocation
    // fails.
    state->ring = KV_ALLOC(float, size_t(params->block) + size_t(params->max_delay));
    state->write_index = 0;
    if (!state->ring) return KV_DELAY_NO_MEMORY;
    kv_gd1_set(params, gain_db, delay_ms);
    return KV_DELAY_OK;
}

void kv_gd1_set(kv_gd1* params, float gain_db, float delay_ms) {
    params->gain = std::pow(10.0f, gain_db / 20.0f);
    // For example, 48000 Hz and 2.5 ms give 120 samples. Values at or above max_delay are capped
    // to it.
    const float d = std::round(params->sample_rate * delay_ms * 0.001f);
    // Not finite or negative gives 0; the comparison form also catches NaN.
    params->delay = d > 0.0f ? (d < float(params->max_delay) ? int32_t(d) : params->max_delay) : 0;
}

void kv_gd1_process(const kv_gd1* params, kv_gd1_state* state, const float* in, float* out,
                    int count) {
    assert(count <= params->block);
    const int ring = params->block + params->max_delay;
    float* r = state->ring;
    const int start = state->write_index;
    // Write first, so that a delay of 0 passes the input through. Both passes
    // run in at most two straight pieces around the end of the ring.
    const int first = count < ring - start ? count : ring - start;
    std::memcpy(r + start, in, sizeof(float) * size_t(first));
    std::memcpy(r, in + first, sizeof(float) * size_t(count - first));
    // rd is the slot that holds the sample `delay` samples older than the first new input.
    int rd = start - params->delay;
    if (rd < 0) rd += ring;
    const float g = params->gain;
    const int head = count < ring - rd ? count : ring - rd;
    for (int n = 0; n < head; ++n) out[n] = g * r[rd + n];
    for (int n = head; n < count; ++n) out[n] = g * r[n - head];
    // The write index wraps at most once, because count is at most block and so less than or equal
    // to the ring size.
    state->write_index = start + count < ring ? start + count : start + count - ring;
}

void kv_gd1_process_block(const kv_gd1* params, kv_gd1_state* state, const float* in, float* out) {
    kv_gd1_process(params, state, in, out, params->block);
}

void kv_gd1_reset(const kv_gd1* params, kv_gd1_state* state) {
    if (state->ring) std::memset(state->ring, 0, sizeof(float) * size_t(params->block + params->max_delay));
    state->write_index = 0;
}

void kv_gd1_free(kv_gd1_state* state) { kv_spatial_detail::freeAndNull(state->ring); }

}  // extern "C"
