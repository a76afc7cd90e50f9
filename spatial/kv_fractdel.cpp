// Slewed delay line with Lagrange tenths and crossfade.
#include "kv_fractdel.h"

#include <array>
#include <cmath>
#include <cstring>

#include "kv_spatial_internal.h"

namespace {

// Fifth-order Lagrange coefficients for a delay of 2 + k / 10 samples.
constexpr std::array<std::array<float, 6>, 11> lagrangeRows() {
    // Each row k evaluates the six Lagrange basis polynomials over nodes 0..5 at d = 2 + k / 10.
    // At k = 0 (d = 2), tap 2 gets 1 and every other tap gets 0, so the row is a pure two-sample
    // delay. At k = 10 (d = 3), tap 3 gets 1. The six taps of any row sum to 1.
    std::array<std::array<float, 6>, 11> rows{};
    for (int k = 0; k <= 10; ++k) {
        const double d = 2.0 + k / 10.0;
        for (int j = 0; j < 6; ++j) {
            double c = 1.0;
            for (int m = 0; m < 6; ++m)
                if (m != j) c *= (d - m) / double(j - m);
            rows[k][j] = float(c);
        }
    }
    return rows;
}
// kRows is constexpr, so the exported C table below is built from constants.
constexpr auto kRows = lagrangeRows();

// Whole samples and tenths of a delay already limited to 0..max_delay.
void split(float delay, int maxDelay, bool tenths, int32_t& whole, int32_t& tenth) {
    // The fraction is rounded to tenths without carrying into the whole part. A rounded tenth of
    // 10 uses row 10, which is one more sample. For example, 4.97 gives whole 4 and tenth 10, a
    // total of 4 + 2 + 1 = 7 samples through the interpolator.
    if (tenths) {
        whole = int32_t(std::floor(delay));
        if (whole > maxDelay) whole = maxDelay;
        tenth = int32_t(std::lround((delay - float(whole)) * 10.0f));
        if (tenth > 10) tenth = 10;
    } else {
        // Without tenths the delay is rounded half away from zero, so 2.5 becomes 3.
        whole = int32_t(std::lround(delay));
        if (whole > maxDelay) whole = maxDelay;
        tenth = 0;
    }
}

// Reads count samples delayed by `whole` (+ 2 + tenth / 10 with Lagrange) behind
// ring position `w` (where the first of the count samples was written).
void readDelayed(const float* ring, int size, int w, int whole, int tenth, bool lagrange, float* out,
                 int count) {
    // r is where the first sample of the piece sits `whole` samples back. One wrap is enough
    // because whole is at most max_delay, which is less than size.
    int r = w - whole;
    if (r < 0) r += size;
    if (!lagrange) {
        for (int k = 0; k < count; ++k) {
            out[k] = ring[r];
            if (++r == size) r = 0;
        }
        return;
    }
    // Tap j reads ring[r - j], so the output weighs the six samples from r back to r - 5. Row k
    // then adds 2 + k / 10 samples on top of `whole`. The five spare ring samples keep r - 5 from
    // being overwritten by the piece just written.
    const float* c = kRows[tenth].data();
    for (int k = 0; k < count; ++k) {
        float acc = 0.0f;
        int i = r;
        for (int j = 0; j < 6; ++j) {
            acc += c[j] * ring[i];
            if (--i < 0) i += size;
        }
        out[k] = acc;
        if (++r == size) r = 0;
    }
}

}  // namespace

extern "C" {

// The compile-time rows are exported as a plain C array with the same layout: row k, tap j.
const float kv_fractdel_lagrange[11][6] = {
    {kRows[0][0], kRows[0][1], kRows[0][2], kRows[0][3], kRows[0][4], kRows[0][5]},
    {kRows[1][0], kRows[1][1], kRows[1][2], kRows[1][3], kRows[1][4], kRows[1][5]},
    {kRows[2][0], kRows[2][1], kRows[2][2], kRows[2][3], kRows[2][4], kRows[2][5]},
    {kRows[3][0], kRows[3][1], kRows[3][2], kRows[3][3], kRows[3][4], kRows[3][5]},
    {kRows[4][0], kRows[4][1], kRows[4][2], kRows[4][3], kRows[4][4], kRows[4][5]},
    {kRows[5][0], kRows[5][1], kRows[5][2], kRows[5][3], kRows[5][4], kRows[5][5]},
    {kRows[6][0], kRows[6][1], kRows[6][2], kRows[6][3], kRows[6][4], kRows[6][5]},
    {kRows[7][0], kRows[7][1], kRows[7][2], kRows[7][3], kRows[7][4], kRows[7][5]},
    {kRows[8][0], kRows[8][1], kRows[8][2], kRows[8][3], kRows[8][4], kRows[8][5]},
    {kRows[9][0], kRows[9][1], kRows[9][2], kRows[9][3], kRows[9][4], kRows[9][5]},
    {kRows[10][0], kRows[10][1], kRows[10][2], kRows[10][3], kRows[10][4], kRows[10][5]},
};

int kv_fractdel_create(kv_fractdel* params, kv_fractdel_state* state, float crossfade_ms,
                       float delay_ms, float slew, float max_step, float max_delay_ms,
                       float sample_rate, int block) {
    // The negated comparison also rejects a NaN rate, before anything is allocated.
    if (!(sample_rate > 0.0f)) return KV_DELAY_BAD_RATE;
    params->block = block > 0 ? block : 1;
    params->sample_rate = sample_rate;
    // The +0.5 goes in before lround rounds half away from zero. For example, 10 ms at 48000 Hz
    // gives 480.5, which becomes 481 samples. A negative or zero product gives 0.
    const double longest = double(max_delay_ms) * 0.001 * double(sample_rate) + 0.5;
    params->max_delay = longest > 0.0 ? int32_t(std::lround(longest)) : 0;
    // The ring must hold max_delay + 5 + block samples, because a whole piece is written before it
    // is read and the oldest Lagrange tap sits five samples behind the longest whole delay.
    // kv_fractdel_reset and kv_fractdel_process use the same size, so all three must agree.
    state->ring = KV_ALLOC(float, size_t(params->max_delay) + 5 + size_t(params->block));
    if (!state->ring) return KV_DELAY_NO_MEMORY;
    state->aux = KV_ALLOC(float, size_t(params->block));
    if (!state->aux) return KV_DELAY_NO_MEMORY;
    // Creation starts with tenths only and no crossfade. Reset then sets current to the target, so
    // the first block runs at the requested delay with no slewing.
    kv_fractdel_set(params, crossfade_ms, delay_ms, slew, max_step, KV_FRACTDEL_TENTHS);
    kv_fractdel_reset(params, state);
    return KV_DELAY_OK;
}

void kv_fractdel_set(kv_fractdel* params, float crossfade_ms, float delay_ms, float slew,
                     float max_step, int flags) {
    const float fs = params->sample_rate;
    // For example, 10 ms at 48000 Hz gives 480 samples and a crossfade_step of 1/480. A NaN or
    // zero time fails the first test and gives 1.
    const float len = std::round(crossfade_ms * 0.001f * fs);
    // At least one sample; a length past a block is never needed.
    params->crossfade_length = len >= 1.0f ? (len < 1e9f ? int32_t(len) : 1000000000) : 1;
    params->crossfade_step = 1.0f / float(params->crossfade_length);
    params->target = delay_ms * 0.001f * fs;
    // Both limits scale by block, not by rate, and are in samples per update. For example, slew 4
    // with block 512 gives 2.048 samples. Process applies whichever limit is smaller.
    params->slew_step = slew * 0.001f * float(params->block);
    params->max_step = max_step * 0.001f * float(params->block);
    // The flags are replaced as a whole. A change of tenths or crossfade takes effect at the next
    // piece that picks a new delay.
    params->flags = flags;
}

void kv_fractdel_reset(const kv_fractdel* params, kv_fractdel_state* state) {
    if (state->ring)
        std::memset(state->ring, 0, sizeof(float) * (size_t(params->max_delay) + 5 + size_t(params->block)));
    if (state->aux) std::memset(state->aux, 0, sizeof(float) * size_t(params->block));
    state->write_index = 0;
    state->crossfade_position = 0;
    state->delay_old = state->delay_new = 0;
    state->tenths_old = state->tenths_new = 0;
    // No slewing follows a reset. Process clamps this value to 0..max_delay when the next piece
    // starts.
    state->current = params->target;
}

void kv_fractdel_process(const kv_fractdel* params, kv_fractdel_state* state, const float* in,
                         float* out) {
    using kv_spatial_detail::clampf;
    // This must equal the ring size allocated in kv_fractdel_create.
    const int size = params->max_delay + 5 + params->block;
    const int length = params->crossfade_length;
    const bool tenths = (params->flags & KV_FRACTDEL_TENTHS) != 0;
    const bool crossfade = (params->flags & KV_FRACTDEL_CROSSFADE) != 0;
    const float maxDelay = float(params->max_delay);
    // A crossfade running past a shortened length ends here.
    if (state->crossfade_position >= length) {
        state->crossfade_position = 0;
        state->delay_old = state->delay_new;
        state->tenths_old = state->tenths_new;
    }
    // The block is cut into pieces, each ending where a crossfade ends or where the block ends. A
    // new delay step is taken only when crossfade_position is 0. So without a change, each piece
    // of up to crossfade_length samples gets its own step.
    for (int pos = 0; pos < params->block;) {
        if (state->crossfade_position == 0) {
            // Not finite values stop the line where it is.
            const float old = std::isfinite(state->current) ? clampf(state->current, 0.0f, maxDelay) : 0.0f;
            float target = std::isfinite(params->target) ? params->target : old;
            // The step is the distance to the target, limited by both slew_step and max_step. For
            // example, current 10, target 20, slew_step 2.048 and max_step 1.024 give 11.024. A
            // negative or NaN limit ends as a step of 0, so the line holds.
            float step = std::fabs(target - old);
            if (step > params->slew_step) step = params->slew_step;
            if (step > params->max_step) step = params->max_step;
            if (!(step >= 0.0f)) step = 0.0f;
            const float now = clampf(target >= old ? old + step : old - step, 0.0f, maxDelay);
            state->current = now;
            split(now, params->max_delay, tenths, state->delay_new, state->tenths_new);
            // Without crossfade the old position is set equal to the new one. `changes` is then
            // false and the delay jumps at the start of the piece.
            if (crossfade) {
                split(old, params->max_delay, tenths, state->delay_old, state->tenths_old);
            } else {
                state->delay_old = state->delay_new;
                state->tenths_old = state->tenths_new;
            }
        }
        // Example with block 512, length 480 and a changing delay: the first piece of 480
        // completes a crossfade. A second crossfade starts on the last 32 samples and finishes 448
        // samples into the next call.
        int n = length - state->crossfade_position;
        if (n > params->block - pos) n = params->block - pos;
        // Write the piece, then read behind it.
        const int w = state->write_index;
        int wi = w;
        // Writing before reading lets a whole delay of 0, without Lagrange, return the current
        // input sample.
        for (int k = 0; k < n; ++k) {
            state->ring[wi] = in[pos + k];
            if (++wi == size) wi = 0;
        }
        state->write_index = wi;
        // The old read goes to aux first so that in-place use is safe.
        float* oldRead = state->aux;
        readDelayed(state->ring, size, w, state->delay_old, state->tenths_old, tenths, oldRead, n);
        const bool changes = state->delay_old != state->delay_new || state->tenths_old != state->tenths_new;
        if (!changes) {
            std::memcpy(out + pos, oldRead, sizeof(float) * size_t(n));
        } else {
            // New read into out, then blend with the old one in aux.
            readDelayed(state->ring, size, w, state->delay_new, state->tenths_new, tenths, out + pos, n);
            const float stepw = params->crossfade_step;
            for (int k = 0; k < n; ++k) {
                // The weight reaches exactly 1 on the last sample of the crossfade, so it ends on
                // the pure new read. For length 4 the weights are 0.25, 0.5, 0.75 and 1.
                const float wgt = float(state->crossfade_position + 1 + k) * stepw;
                out[pos + k] = wgt * out[pos + k] + (1.0f - wgt) * oldRead[k];
            }
            state->crossfade_position += n;
            // When the crossfade finishes, the new position becomes the old one. The next piece
            // then reads from a single position unless a further step changes it.
            if (state->crossfade_position >= length) {
                state->crossfade_position = 0;
                state->delay_old = state->delay_new;
                state->tenths_old = state->tenths_new;
            }
        }
        pos += n;
    }
}

// Both pointers are nulled, so a later kv_fractdel_reset skips the memset calls.
void kv_fractdel_free(kv_fractdel_state* state) {
    kv_spatial_detail::freeAndNull(state->aux);
    kv_spatial_detail::freeAndNull(state->ring);
}

}  // extern "C"
