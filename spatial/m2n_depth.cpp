// Depth module, delay lines with all-pass and the room network. Audio thread;
// no allocation.
#include <algorithm>
#include <cstring>

#include "m2n_internal.h"

// Runs one all-pass section fed from a delay. Each sample takes the main ring's value main_delay
// samples behind the write position, scales it by gain, and passes it through an all-pass whose
// state is the second ring. The result is added into out. Positions are kept in mem between calls,
// so each line needs its own memory record.
void m2n_delay_line_process(const m2n_delay_line* line, m2n_delay_memory* mem, const float* in,
                            float* out) {
    float* main = mem->main;
    float* second = mem->second;
    // If either ring is unallocated, the line is skipped entirely: out keeps its contents and the
    // positions do not advance.
    if (!main || !second) return;
    const int ml = line->main_length, sl = line->second_length;
    const int d1 = line->main_delay, d2 = line->second_delay;
    const float c = line->coefficient, g = line->gain;
    int mp = mem->main_pos, sp = mem->second_pos;
    for (int k = 0; k < line->n; ++k) {
        // When shared is set, the main ring is only read here and never written from in.
        if (!line->shared) main[mp] = in[k];
        // A single added length wraps correctly only while main_delay is at most main_length. For
        // example, ml 8, mp 2 and d1 5 give r1 = -3 + 8 = 5. The write comes before the read, so a
        // delay of 0 returns the current input.
        int r1 = mp - d1;
        if (r1 < 0) r1 += ml;
        int r2 = sp - d2;
        if (r2 < 0) r2 += sl;
        // u is the all-pass state from second_delay samples ago. v feeds back -c·u and is stored
        // in the second ring. The output c·v + u is the feed-forward half of the same section.
        const float u = second[r2];
        const float v = g * main[r1] - c * u;
        second[sp] = v;
        // Output is accumulated, not overwritten, so the caller must clear or preset out. stride
        // steps through out, and the long product keeps a large stride times k from overflowing
        // int.
        out[static_cast<long>(k) * line->stride] += c * v + u;
        if (++mp >= ml) mp = 0;
        if (++sp >= sl) sp = 0;
    }
    mem->main_pos = mp;
    mem->second_pos = sp;
}

// Every line in the bank reads the same input and accumulates into its own output. bank, mem and
// outs are indexed in parallel and must each hold count entries.
void m2n_delay_bank_process(const m2n_delay_line* bank, m2n_delay_memory* mem, int count, const float* in,
                            float* const* outs) {
    for (int i = 0; i < count; ++i) m2n_delay_line_process(&bank[i], &mem[i], in, outs[i]);
}

// Room signals come in pairs. For pair i, line i of bank[0] is fed from pair[0] into
// outputs[targets[2i]], and line i of bank[1] is fed from pair[1] into outputs[targets[2i+1]]. A
// null output skips that line and leaves its positions unmoved. With an odd count, the last signal
// is dropped.
void m2n_room_network_process(const m2n_room_network* net, m2n_delay_memory (*mem)[M2N_NROOMMAX / 2],
                              float* const pair[2], float* const* outputs) {
    for (int i = 0; i < net->count / 2; ++i) {
        float* a = outputs[net->targets[2 * i]];
        float* b = outputs[net->targets[2 * i + 1]];
        if (a) m2n_delay_line_process(&net->bank[0][i], &mem[0][i], pair[0], a);
        if (b) m2n_delay_line_process(&net->bank[1][i], &mem[1][i], pair[1], b);
    }
}

namespace {

// Band i of x into w: low pass below the first crossover, band pass between,
// high pass above the last; each section once or twice.
void band_split(const kv_biquad* low, const kv_biquad* high, kv_biquad_state (*sl)[2][2],
                kv_biquad_state (*sh)[2][2], int nb, int i, int ch, bool single, const float* x, float* w,
                int n) {
    // single selects one filter pass per section instead of two. The pass index also selects the
    // filter memory, so the second pass has its own state.
    const int passes = single ? 1 : 2;
    // With one band there is no crossover, and the band is a plain copy of x.
    if (nb == 1) {
        std::memcpy(w, x, sizeof(float) * n);
        return;
    }
    const float* src = x;
    // Every band except the top is low-passed at crossover i, and every band except the bottom is
    // high-passed at crossover i-1. With 3 bands: band 0 gets low[0]; band 1 gets low[1] then
    // high[0]; band 2 gets high[1]. After the first pass, src points at w, so later passes filter
    // in place.
    if (i < nb - 1) {
        for (int p = 0; p < passes; ++p) {
            kv_biquad_process(&low[i], &sl[i][p][ch], src, w, n);
            src = w;
        }
    }
    if (i > 0) {
        for (int p = 0; p < passes; ++p) {
            kv_biquad_process(&high[i - 1], &sh[i - 1][p][ch], src, w, n);
            src = w;
        }
    }
}

}  // namespace

void m2n_depth_process(const m2n_depth_module* dm, m2n_depth_state* st, float* const in[2], float* const out[2],
                       float* const work[2]) {
    const int n = dm->n;
    const uint32_t f = dm->flags;
    // Mono fold: both input channels are replaced by the same scaled sum before any limiting, so
    // every later stage sees identical channels.
    if (f & 0x100000u)
        for (int k = 0; k < n; ++k) in[0][k] = in[1][k] = 0.71f * (in[0][k] + in[1][k]);
    // When the high-pass is on, the limiter detects peaks on the filtered copy in work but applies
    // its gain to in, in place. Otherwise it detects on in itself. work is only a sidechain here;
    // the band split overwrites it below.
    if (f & 0x20u) {
        const float* side[2] = {work[0], work[1]};
        if (dm->highpass_on)
            for (int j = 0; j < 2; ++j) kv_biquad_process(&dm->highpass, &st->highpass[j], in[j], work[j], n);
        m2n_limiter_process(&dm->limiter_1, &st->limiter_1, in, dm->highpass_on ? side : nullptr, in);
    }
    // Same pattern with the low-pass and the second limiter. It runs after the first, so it sees
    // the already limited input.
    if (f & 0x40u) {
        const float* side[2] = {work[0], work[1]};
        if (dm->lowpass_on)
            for (int j = 0; j < 2; ++j) kv_biquad_process(&dm->lowpass, &st->lowpass[j], in[j], work[j], n);
        m2n_limiter_process(&dm->limiter_2, &st->limiter_2, in, dm->lowpass_on ? side : nullptr, in);
    }
    // out is cleared because band outputs are added into it.
    std::memset(out[0], 0, sizeof(float) * n);
    std::memset(out[1], 0, sizeof(float) * n);
    // Any of these bits makes out the sum of the band outputs. Without them, out is a copy of the
    // possibly limited input, taken at band 0. The band filters and compressors still run, so
    // their state keeps moving.
    const bool sum = f & (0x2u | 0x4u | 0x10u | 0x8000u | 0x800000u);
    const bool single = f & 0x10000u;
    for (int i = 0; i < dm->n_bands; ++i) {
        for (int j = 0; j < 2; ++j)
            band_split(dm->split_low, dm->split_high, st->split_low, st->split_high, dm->n_bands, i, j, single,
                       in[j], work[j], n);
        // Bit 0x1 skips the band compressors, leaving the bands filtered only. Each band uses a
        // copy of the shared compressor settings with its own mode and limit, and its own state
        // record. Input and output are both work.
        if (!(f & 0x1u)) {
            m2n_compressor band = dm->compressor;
            band.flags = dm->band_mode[i];
            band.limit_db = dm->band_limit_db[i];
            const float* bin[2] = {work[0], work[1]};
            m2n_band_compressor_process(&band, &st->band[i], bin, work);
        }
        if (sum) {
            // A muted band is still filtered and compressed; only its output is left out of the
            // sum.
            if (!dm->band_muted[i])
                for (int j = 0; j < 2; ++j)
                    for (int k = 0; k < n; ++k) out[j][k] += work[j][k];
        } else if (i == 0) {
            std::memcpy(out[0], in[0], sizeof(float) * n);
            std::memcpy(out[1], in[1], sizeof(float) * n);
        }
    }
    if (dm->output_gain != 1.0f)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < n; ++k) out[j][k] *= dm->output_gain;
}

// Runs the stand-alone level control with the depth compressor's settings but band 0's state. Its
// trackers and loudness gain are therefore the same fields that band 0's compressor updates.
void m2n_depth_level_control(const m2n_depth_module* dm, m2n_depth_state* st, float* const pair[2], float ea,
                             float eb) {
    m2n_level_control(&dm->compressor, &st->band[0], pair, ea, eb);
}
