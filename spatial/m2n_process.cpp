// Frame processing of the depth-immersion engine: the outer entry (bypass,
// auxiliary pair, pair gains and mutes) and the frame driver. Audio thread:
// no allocation, lock, print or exit.
#include <algorithm>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define M2N_HAVE_MXCSR 1
#endif

#include "m2n_internal.h"

namespace {

// Flush denormal results (and inputs) to zero for the life of the guard.
class DenormalGuard {
public:
    DenormalGuard() {
#ifdef M2N_HAVE_MXCSR
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | 0x8040u);  // FTZ | DAZ
#endif
    }
    ~DenormalGuard() {
#ifdef M2N_HAVE_MXCSR
        _mm_setcsr(saved_);
#endif
    }

private:
    unsigned saved_ = 0;
};

inline void scale(float* x, float g, int n) {
    for (int k = 0; k < n; ++k) x[k] *= g;
}

inline void add_scaled(float* y, const float* x, float g, int n) {
    for (int k = 0; k < n; ++k) y[k] += g * x[k];
}

// The sum is accumulated in float, so with long frames small terms lose precision.
inline float energy(const float* x, int n) {
    float e = 0.0f;
    for (int k = 0; k < n; ++k) e += x[k] * x[k];
    return e;
}

// Biquad calls of a frame take pool records in order. The pool is never
// overrun: a filter that finds it exhausted is skipped and the overrun counted.
struct Pool {
    m2n_state* st;
    // Records are handed out by call position, reset to 0 each frame. A filter keeps its state
    // only while the sequence of calls before it stays the same from frame to frame. Running one
    // filter on two rows takes two records, one state per row. When the pool is exhausted, an
    // in-place call leaves the signal untouched.
    void run(const kv_biquad* bq, const float* in, float* out, int n) {
        if (st->pool_used >= M2N_NIIRMEM) {
            ++st->pool_overrun;
            if (in != out) std::memcpy(out, in, sizeof(float) * n);
            return;
        }
        kv_biquad_process(bq, &st->pool[st->pool_used++], in, out, n);
    }
};

}  // namespace

// The inputs are processed in place: balance, clarity and input scale rewrite the caller's
// buffers. Rows 0..7 are scratch, each n floats from matrix32. role_out returns null when a role
// has no speaker.
void m2n_process_frame(m2n_system* sys, m2n_state* st, m2n_heap* heap, float** in, float** out) {
    DenormalGuard guard;
    const int n = sys->frame_size;
    const uint32_t fl = sys->flags;
    const bool three = fl & 0x4000000u;
    Pool pool{st};
    st->pool_used = 0;
    float* row[8];
    for (int r = 0; r < 8; ++r) row[r] = heap->matrix32 + static_cast<long>(r) * n;
    auto chan = [&](int i) { return in[sys->channel_input[i]]; };
    auto role_out = [&](int r) -> float* {
        const int spk = sys->role_speaker[r];
        return spk >= 0 ? out[sys->speaker_slot[spk]] : nullptr;
    };
    const int cl = sys->role_channel[0], cr = sys->role_channel[1], cc = sys->role_channel[2];
    float* L = chan(cl);
    float* R = chan(cr);
    float* Cn = cc >= 0 ? chan(cc) : nullptr;

    // 1..2. front conditioning
    if (!Cn) {
        scale(L, sys->balance_left, n);
        scale(R, sys->balance_right, n);
    } else {
        scale(Cn, sys->centre_gain, n);
    }
    if (fl & 0x400u) std::memcpy(R, L, sizeof(float) * n);

    // 3. clarity
    const int nch = sys->n_channels;
    // matrix64 holds the clarity input rows 0..nch-1 and the output rows nch..2nch-1. The work
    // rows alias the scratch rows, which is safe only because the scratch rows are filled later in
    // the frame.
    if (fl & 0x1u) {
        float* cin[M2N_NINMAX];
        float* cout[M2N_NINMAX];
        float* work[M2N_NINMAX];
        for (int i = 0; i < nch; ++i) {
            cin[i] = heap->matrix64 + static_cast<long>(i) * n;
            cout[i] = heap->matrix64 + static_cast<long>(nch + i) * n;
            work[i] = heap->matrix32 + static_cast<long>(i) * n;
            const float* x = chan(i);
            for (int k = 0; k < n; ++k) cin[i][k] = sys->input_scale * x[k];
        }
        m2n_clarity_process(&sys->clarity, &st->clarity, cin, cout, work);
        for (int i = 0; i < nch; ++i) std::memcpy(chan(i), cout[i], sizeof(float) * n);
    } else {
        for (int i = 0; i < nch; ++i) scale(chan(i), sys->input_scale, n);
    }

    // 4.
    for (int o = 0; o < sys->n_outputs; ++o)
        if (out[o]) std::memset(out[o], 0, sizeof(float) * n);

    // 5. upmix core
    {
        // The upmix reads the left and right of the previous frame from delay memory. Missing
        // centre output is routed to role 3 and flagged. A surround pair is passed only when both
        // roles exist.
        const float* prev[2] = {st->delay[cl], st->delay[cr]};
        float* const cin[2] = {L, R};
        float* cout[5] = {role_out(0), role_out(1), role_out(2), nullptr, nullptr};
        const bool centre_is_side = !cout[2];
        if (!cout[2]) cout[2] = role_out(3);
        if (role_out(3) && role_out(4)) {
            cout[3] = role_out(3);
            cout[4] = role_out(4);
        }
        if (!three) {
            // The auxiliary pair is not a speaker slot, so it is brought back to outside level
            // here instead of in step 11.
            if (sys->n_outputs == 14 && (fl & 0x400000u)) {
                float* extra[2] = {out[14], out[15]};
                m2n_upmix_process(&sys->upmix, &st->upmix, prev, heap, cin, cout, extra, 2, centre_is_side);
                scale(out[14], 0.001f, n);
                scale(out[15], 0.001f, n);
            } else {
                m2n_upmix_process(&sys->upmix, &st->upmix, prev, heap, cin, cout, nullptr, 0, centre_is_side);
            }
        } else {
            float* a0 = row[4];
            float* a1 = row[5];
            float* a2 = row[6];
            float* extra[3] = {a0, a1, a2};
            m2n_upmix_process(&sys->upmix, &st->upmix, prev, heap, cin, cout, extra, 3, centre_is_side);
            // The same low filter runs on all three extras, taking three pool records.
            if (sys->chain_b_low_on)
                for (float* a : extra) pool.run(&sys->chain_b_low, a, a, n);
            float ef = 0.0f;
            // ef is the energy of the summed pair and ec the energy of the centre row after the
            // high-pass, if enabled. es adds the low-pass to the summed pair. The high-pass is run
            // twice on different signals, and each run has its own pool record.
            for (int k = 0; k < n; ++k) ef += (a0[k] + a1[k]) * (a0[k] + a1[k]);
            float ec = energy(a2, n);
            if (sys->chain_b_highpass_on) {
                pool.run(&sys->chain_b_highpass, a2, row[7], n);
                ec = energy(row[7], n);
            }
            float es = ef;
            if (sys->chain_b_lowpass_on || sys->chain_b_highpass_on) {
                for (int k = 0; k < n; ++k) row[7][k] = a0[k] + a1[k];
                if (sys->chain_b_highpass_on) {
                    pool.run(&sys->chain_b_highpass, row[7], row[7], n);
                    ef = energy(row[7], n);
                }
                es = ef;
                if (sys->chain_b_lowpass_on) {
                    pool.run(&sys->chain_b_lowpass, row[7], row[7], n);
                    es = energy(row[7], n);
                }
            }
            // The depth pair is written over the L/R delay memory for the rest of this frame.
            // Steps 6 and 9 read it from there, and step 10 overwrites it at the end.
            float* dl = st->delay[cl];
            float* dr = st->delay[cr];
            const float cdg = sys->centre_depth_gain;
            for (int k = 0; k < n; ++k) {
                dl[k] = (a2[k] * cdg + a0[k]) * 0.5f;
                dr[k] = (a2[k] * cdg + a1[k]) * 0.5f;
            }
            float* depth_pair[2] = {dl, dr};
            // The first energy is that of the depth mix, taking the centre and the summed pair as
            // uncorrelated. The second is the filtered sum, es + ec.
            m2n_depth_level_control(&sys->depth_module, &st->depth, depth_pair, cdg * cdg * ec + ef, es + ec);
            if (sys->n_outputs == 14) {
                const float ct = sys->centre_trim_gain;
                for (int k = 0; k < n; ++k) {
                    out[14][k] = (a2[k] * ct + a0[k]) * 0.001f;
                    out[15][k] = (a2[k] * ct + a1[k]) * 0.001f;
                }
            }
            // The centre is folded into rows 4 and 5, which step 7 then uses as its ambience
            // sources.
            const float clg = sys->centre_lr_gain;
            add_scaled(a0, a2, clg, n);
            add_scaled(a1, a2, clg, n);
            float* amb_pair[2] = {a0, a1};
            m2n_level_control(&sys->level_detector, &st->level_state[0], amb_pair, clg * clg * ec + ef, es + ec);
            // Flag 0x10000 mutes both, 0x20000 the front, and 0x40000 the second. With a centre
            // output, the front mute covers roles 0 and 1, and the second mute covers the centre.
            const bool mute_front = fl & (0x10000u | 0x20000u);
            const bool mute_second = fl & (0x10000u | 0x40000u);
            if (!sys->has_centre_out) {
                if (mute_front && cout[0]) std::memset(cout[0], 0, sizeof(float) * n);
                if (mute_second && cout[1]) std::memset(cout[1], 0, sizeof(float) * n);
            } else {
                if (mute_front) {
                    if (cout[0]) std::memset(cout[0], 0, sizeof(float) * n);
                    if (cout[1]) std::memset(cout[1], 0, sizeof(float) * n);
                }
                if (mute_second && role_out(2)) std::memset(role_out(2), 0, sizeof(float) * n);
            }
        }
    }

    // 6. routes carry the previous frame of the channels that bypass the core
    for (int r = 0; r <= M2N_NROUTEMAX && sys->routes[r].source >= 0; ++r) {
        const m2n_route& rt = sys->routes[r];
        float g = rt.gain;
        // Flag 0x10000 silences every route; 0x20000 silences route 0 and 0x40000 route 1. Routes
        // with gain at most 0.001 are skipped.
        if ((fl & 0x10000u) || (r == 0 && (fl & 0x20000u)) || (r == 1 && (fl & 0x40000u))) g = 0.0f;
        if (g > 0.001f) add_scaled(out[sys->speaker_slot[rt.speaker]], st->delay[rt.source], g, n);
    }

    // 7. upper front pair (and upper rear from the front signals)
    const bool gen = fl & 0x4u;
    float* const rows01[2] = {row[0], row[1]};
    const float* const crows01[2] = {row[0], row[1]};
    auto chain_a_sections = [&]() {
        for (int e = 0; e < 8; ++e) {
            if (e == 1 || !sys->chain_a_on[e]) continue;
            pool.run(&sys->chain_a[e], row[0], row[0], n);
            pool.run(&sys->chain_a[e], row[1], row[1], n);
        }
    };
    if (gen && (fl & 0x8u)) {
        // Pass 0 builds both rows, compresses them with state 0, equalises, and sends row 0 times
        // balance_pair_1 to role 5. Pass 1 sends row 1 times balance_pair_2 to role 6. The low
        // filter is skipped in mode 0x4000000 because the extras were already filtered.
        for (int I = 0; I < 2; ++I) {
            if (I == 0) {
                const float* s0 = three ? row[4] : st->delay[cl];
                const float* s1 = three ? row[5] : st->delay[cr];
                const float ga = sys->ambience_gain_a;
                for (int k = 0; k < n; ++k) {
                    row[0][k] = ga * s0[k];
                    row[1][k] = ga * s1[k];
                }
                if (cc >= 0) {
                    const float g2 = 0.71f * sys->ambience_gain_2;
                    add_scaled(row[0], st->delay[cc], g2, n);
                    add_scaled(row[1], st->delay[cc], g2, n);
                }
                if (!three && sys->chain_a_low_on) {
                    pool.run(&sys->chain_a_low, row[0], row[0], n);
                    pool.run(&sys->chain_a_low, row[1], row[1], n);
                }
                m2n_compressor_process(&sys->level_detector, &st->level_state[0], crows01, rows01,
                                       sys->dynamics_flags_1);
                chain_a_sections();
                scale(row[0], sys->balance_pair_1, n);
            } else {
                for (int k = 0; k < n; ++k) row[0][k] = sys->balance_pair_2 * row[1][k];
            }
            if (float* o = role_out(5 + I)) m2n_delay_line_process(&sys->er_lines[I], &st->er[I], row[0], o);
            // The rear is derived from the front only when no surround input (role channel 3)
            // exists, so this and step 8 never both feed roles 7 and 8. Row 0 is rebuilt in pass
            // 1, so this scaling does not carry over.
            if ((fl & 0x10u) && sys->role_speaker[7] >= 0 && sys->role_channel[3] < 0) {
                scale(row[0], sys->ambience_gain_b, n);
                if (sys->chain_a_on[1]) pool.run(&sys->chain_a[1], row[0], row[0], n);
                if (float* o = role_out(7 + I))
                    m2n_delay_line_process(&sys->er_lines[I + 2], &st->er[I + 2], row[0], o);
            }
        }
    }

    // 8. upper rear pair from the surround inputs
    if (gen && (fl & 0x10u) && sys->role_speaker[7] >= 0 && sys->role_channel[3] >= 0) {
        for (int I = 0; I < 2; ++I) {
            if (I == 0) {
                const float g = sys->immersion_gain_2;
                const float* s0 = st->delay[sys->role_channel[3]];
                // A missing right surround reuses the left, so both rows are equal.
                const float* s1 = sys->role_channel[4] >= 0 ? st->delay[sys->role_channel[4]] : s0;
                for (int k = 0; k < n; ++k) {
                    row[0][k] = g * s0[k];
                    row[1][k] = g * s1[k];
                }
                if (sys->chain_a_low_on) {
                    pool.run(&sys->chain_a_low, row[0], row[0], n);
                    pool.run(&sys->chain_a_low, row[1], row[1], n);
                }
                m2n_compressor_process(&sys->level_detector, &st->level_state[1], crows01, rows01,
                                       sys->dynamics_flags_2);
                chain_a_sections();
            } else {
                std::memcpy(row[0], row[1], sizeof(float) * n);
            }
            if (float* o = role_out(7 + I)) m2n_delay_line_process(&sys->er_lines[I + 2], &st->er[I + 2], row[0], o);
        }
    }

    // 9. depth path into the room network
    if (fl & 0x2u) {
        std::memset(row[0], 0, sizeof(float) * n);
        std::memset(row[1], 0, sizeof(float) * n);
        // Even list entries sum into row 0 and odd entries into row 1, reading the delay memory
        // that holds the depth pair in mode 0x4000000. Rows 4 and 5 are free here to serve as
        // depth work rows.
        for (int j = 0; j < M2N_NINMAX * 2 && sys->direct_channel[j] >= 0; ++j)
            add_scaled(row[j & 1], st->delay[sys->direct_channel[j]], sys->direct_gain[j], n);
        if (!three && sys->chain_b_low_on) {
            pool.run(&sys->chain_b_low, row[0], row[0], n);
            pool.run(&sys->chain_b_low, row[1], row[1], n);
        }
        float* dm_out[2] = {row[2], row[3]};
        float* dm_work[2] = {row[4], row[5]};
        m2n_depth_process(&sys->depth_module, &st->depth, rows01, dm_out, dm_work);
        for (int k = 0; k < n; ++k) {
            row[0][k] = sys->depth_gain * row[2][k];
            row[1][k] = sys->depth_gain * row[3][k];
        }
        for (int e = 0; e < 7; ++e) {
            if (!sys->chain_b_on[e]) continue;
            pool.run(&sys->chain_b[e], row[0], row[0], n);
            pool.run(&sys->chain_b[e], row[1], row[1], n);
        }
        pool.run(&sys->tilt_low, row[0], row[0], n);
        pool.run(&sys->tilt_high, row[0], row[0], n);
        pool.run(&sys->tilt_low, row[1], row[1], n);
        pool.run(&sys->tilt_high, row[1], row[1], n);
        m2n_room_network_process(&sys->room_network, st->room, rows01, out);
    }

    // 10. the conditioned inputs become next frame's delay memory
    for (int i = 0; i < nch; ++i) std::memcpy(st->delay[i], chan(i), sizeof(float) * n);

    // 11. back to the outside level
    for (int k = 0; k < sys->n_speakers; ++k) scale(out[sys->speaker_slot[k]], sys->output_factor, n);

    // 12.
    ++st->frame_count;
}

void m2n_process(m2n* e, float** in, float** out) {
    DenormalGuard guard;
    // Take over the newest parameter set, if one was published.
    m2n_handoff* h = e->handoff;
    // After the swap, latest holds the old front without bit 4, so no further swap happens until
    // the next publish. The plan in front belongs to the audio thread until then.
    if (h->latest.load(std::memory_order_acquire) & 4) {
        h->front = h->latest.exchange(h->front, std::memory_order_acq_rel) & 3;
        e->live = &h->slot[h->front];
    }
    m2n_plan* plan = e->live;
    m2n_system* sys = &plan->system;
    const int n = e->frame_size;
    const int nout = e->n_outputs;

    // The list is zero-filled so that entries 14 and 15 stay null unless there are exactly 14
    // outputs. The 0x400000 flag is written into the live plan on every call.
    float* list[M2N_NSYSTEMMAX + 2] = {};
    for (int o = 0; o < nout && o < M2N_NSYSTEMMAX; ++o) list[o] = out[o];
    const bool aux_live = nout == 14;
    if (aux_live) {
        sys->flags |= 0x400000u;
        list[14] = e->aux_out[0];
        list[15] = e->aux_out[1];
    } else {
        sys->flags &= ~0x400000u;
    }

    // Straight bypass happens only when off with 14 outputs: inputs are copied and the rest
    // zeroed. The auxiliary pair is inputs 0 and 1 plus the centre input times centre_mix_gain. In
    // every other case the frame runs, and set-up has already reduced its off plan to
    // pass-through.
    if (!plan->on && nout == 14) {
        const int m = std::min(e->n_inputs, nout);
        for (int k = 0; k < m; ++k) std::memcpy(list[k], in[k], sizeof(float) * n);
        for (int k = m; k < 14; ++k) std::memset(list[k], 0, sizeof(float) * n);
        const bool centre = sys->role_channel[2] >= 0;
        const float cg = plan->centre_mix_gain;
        for (int v = 0; v < 2; ++v) {
            float* a = list[14 + v];
            const float* x = in[v];
            if (centre) {
                const float* c = in[sys->channel_input[sys->role_channel[2]]];
                for (int k = 0; k < n; ++k) a[k] = x[k] + cg * c[k];
            } else {
                std::memcpy(a, x, sizeof(float) * n);
            }
        }
    } else {
        m2n_process_frame(sys, e->state, e->heap, in, list);
    }

    // Mute 0 silences outputs 0 and 1. Mute 1 silences outputs 2 and 3, as far as they exist.
    if (plan->pair_mute[0]) {
        std::memset(list[0], 0, sizeof(float) * n);
        std::memset(list[1], 0, sizeof(float) * n);
    }
    if (plan->pair_mute[1])
        for (int o = 2; o < 4 && o < nout; ++o) std::memset(list[o], 0, sizeof(float) * n);
    // The auxiliary pair is added only while it is live (exactly 14 outputs).
    const int layout = e->layout;
    if (aux_live && (sys->flags & 0x400000u)) {
        // Pair r is outputs 4+2r and 5+2r. Layout 9 enables all five pairs; layout 5 enables only
        // pairs 0 and 2. The pair mute comes after the add, so a muted pair also loses the
        // auxiliary signal.
        const bool cond[5] = {layout == 1 || layout > 2, layout == 4 || layout > 6, layout > 4,
                              layout == 6 || layout > 7, layout == 9};
        for (int r = 0; r < 5; ++r) {
            if (!cond[r]) continue;
            float* a = list[4 + 2 * r];
            float* b = list[5 + 2 * r];
            add_scaled(a, list[14], plan->aux_gain[r], n);
            add_scaled(b, list[15], plan->aux_gain[r], n);
            if (plan->pair_mute[2 + r]) {
                std::memset(a, 0, sizeof(float) * n);
                std::memset(b, 0, sizeof(float) * n);
            }
        }
    }
    // The LFE gain applies to output 3 only for layouts above 2.
    if (layout > 2 && nout > 3) scale(list[3], plan->lfe_gain, n);
}
