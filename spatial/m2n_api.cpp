// The depth-immersion engine's channel-map builder, creation, reset and
// release.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "m2n_internal.h"

namespace {

// Names this module in allocation and channel-map error messages.
constexpr const char* kModule = "m2n_api";

// Linear search returning the first speaker at that position, or -1 when the layout has none.
int speaker_of(const m2n_system* sys, int pos) {
    for (int i = 0; i < sys->n_speakers; ++i)
        if (sys->speaker_position[i] == pos) return i;
    return -1;
}

// Positions outside 0..31 count as absent instead of indexing out of range.
bool input_has(const m2n_system* sys, int pos) { return pos >= 0 && pos < 32 && sys->input_has[pos]; }

// Builds channel order, speakers, roles, routes, room list and slots. Returns 0,
// or -1 (with the message) when a table is inconsistent.
int build_channel_map(m2n_system* sys, m2n_settings* s, float fs, const int8_t* in_row, int n_in,
                      const int8_t* out_row, int n_out) {
    *sys = m2n_system{};
    // 1. internal channel order: left, right, centre, then the rest in input order
    int n = 0;
    // Positions 0, 2 and 1 come first in that order, each taken in input order; negative entries
    // are never made channels.
    for (int want : {0, 2, 1})
        for (int i = 0; i < n_in; ++i)
            if (in_row[i] == want) {
                sys->channel_position[n] = want;
                sys->channel_input[n++] = i;
            }
    for (int i = 0; i < n_in; ++i)
        if (in_row[i] > 2) {
            // Checked before each write of the positions above 2 that follow.
            if (n >= M2N_NINMAX) {
                std::fprintf(stderr, "Constant NINMAX is too small!\n");
                return -1;
            }
            sys->channel_position[n] = in_row[i];
            sys->channel_input[n++] = i;
        }
    sys->n_channels = n;
    sys->n_inputs = n_in;
    for (int i = 0; i < n_in; ++i)
        if (in_row[i] >= 0 && in_row[i] < 32) sys->input_has[in_row[i]] = 1;

    // 2. speakers
    int ns = 0;
    // Output entries of -1 are empty slots; speaker_slot keeps the output index a speaker writes
    // to.
    for (int i = 0; i < n_out; ++i)
        if (out_row[i] != -1) {
            sys->speaker_position[ns] = out_row[i];
            sys->speaker_slot[ns++] = i;
        }
    sys->n_speakers = ns;

    // 3. role speakers
    int* role = sys->role_speaker;
    // Roles 0 to 2 take positions 0, 2 and 1; roles 3 and 4 prefer 4 and 5 and fall back to 6 and
    // 7.
    role[0] = speaker_of(sys, 0);
    role[1] = speaker_of(sys, 2);
    role[2] = speaker_of(sys, 1);
    role[3] = speaker_of(sys, 4) >= 0 ? speaker_of(sys, 4) : speaker_of(sys, 6);
    role[4] = speaker_of(sys, 5) >= 0 ? speaker_of(sys, 5) : speaker_of(sys, 7);
    // Sets roles r and r + 1 from the first pair whose first position has a speaker; the second
    // may still be -1, and with no match both stay -1.
    auto upper = [&](int r, std::initializer_list<std::pair<int, int>> pairs) {
        role[r] = role[r + 1] = -1;
        for (auto pr : pairs)
            if (speaker_of(sys, pr.first) >= 0) {
                role[r] = speaker_of(sys, pr.first);
                role[r + 1] = speaker_of(sys, pr.second);
                return;
            }
    };
    // The last candidate {0, 2} makes roles 5 and 6 repeat roles 0 and 1 when no listed pair is
    // present.
    upper(5, {{10, 12}, {15, 16}, {0, 2}});
    upper(7, {{13, 14}, {17, 18}, {6, 7}, {0, 2}});
    sys->has_surround_out = speaker_of(sys, 6) >= 0;
    sys->has_wide_out = speaker_of(sys, 4) >= 0;
    sys->has_centre_out = role[2] >= 0;

    // 4. settings defaults
    m2n_settings_defaults(s, fs);
    // Smallest power of two of at least 10 ms, e.g. 48000 Hz gives 480 rounded up to 512.
    int frame = 1;
    while (frame < 0.01 * fs) frame *= 2;
    s->frame_size = frame;
    // Flag bits 0x8 and 0x10 are cleared when the named input positions are fed.
    if (input_has(sys, 10) || input_has(sys, 15)) s->flags &= ~0x8u;
    if (input_has(sys, 13) || input_has(sys, 19)) s->flags &= ~0x10u;

    // 5. role channels
    const int role_pos[5] = {0, 2, 1, 6, 7};
    for (int r = 0; r < 5; ++r) {
        sys->role_channel[r] = -1;
        for (int i = 0; i < n; ++i)
            if (sys->channel_position[i] == role_pos[r]) {
                sys->role_channel[r] = i;
                break;
            }
    }

    // 6. routes of every channel but left and right
    int nr = 0;
    // Routes past M2N_NROUTEMAX are dropped without a message; the list ends with the {-1, -1}
    // entry written after the loop.
    auto add_route = [&](int ch, int spk, float gain, int kind) {
        if (nr < M2N_NROUTEMAX) sys->routes[nr++] = m2n_route{ch, spk, gain, kind};
    };
    // Positions 0 and 2 get no route here.
    for (int ch = 0; ch < n; ++ch) {
        const int pos = sys->channel_position[ch];
        if (pos == 0 || pos == 2) continue;
        const int spk = speaker_of(sys, pos);
        if (spk >= 0) {
            // A channel at 6 or 7 with a rear speaker at 8 or 9 that no input feeds is split at
            // 0.71 to both, whose squares sum to about 1.
            const int rear = pos == 6 ? 8 : pos == 7 ? 9 : -1;
            if (rear >= 0 && !input_has(sys, rear) && speaker_of(sys, rear) >= 0) {
                add_route(ch, spk, 0.71f, -3);
                add_route(ch, speaker_of(sys, rear), 0.71f, -4);
            } else {
                add_route(ch, spk, 1.0f, -1);
            }
            continue;
        }
        // Finds the first rule for this position; the rule table ends at source -1, and entries
        // with source 32 continue the rule before them.
        int r = 0;
        while (m2n_downmix_rules[r].source != -1 && m2n_downmix_rules[r].source != pos) ++r;
        bool done = false;
        while (!done) {
            const m2n_downmix_rule& rule = m2n_downmix_rules[r];
            // Running out of alternatives for a position, or hitting the table end, reports an
            // inconsistent table.
            if (rule.source != pos) {
                std::fprintf(stderr, "ERROR: channel map/downmix bug! -> %s: %d\n", kModule, __LINE__);
                return -1;
            }
            const int first = speaker_of(sys, rule.first);
            if (first >= 0) {
                // Both targets of one rule share this gain.
                const float g = m2n_amp(rule.db);
                add_route(ch, first, g, -1);
                if (rule.second >= 0 && speaker_of(sys, rule.second) >= 0)
                    add_route(ch, speaker_of(sys, rule.second), g, -1);
                const m2n_downmix_rule& cont = m2n_downmix_rules[r + 1];
                // A continuation adds its pair only when both of its speakers exist.
                if (cont.source == 32 && speaker_of(sys, cont.first) >= 0 && speaker_of(sys, cont.second) >= 0) {
                    const float gc = m2n_amp(cont.db);
                    add_route(ch, speaker_of(sys, cont.first), gc, -1);
                    add_route(ch, speaker_of(sys, cont.second), gc, -1);
                }
                done = true;
            } else {
                // The first target is missing, so the continuation rows are skipped and the next
                // rule is tried.
                ++r;
                while (m2n_downmix_rules[r].source == 32) ++r;
            }
        }
    }
    sys->routes[nr] = m2n_route{-1, -1, 0.0f, -1};

    // 7. room list
    int rooms = ns;
    // Positions 3 and 1 have no entry in the order table below, so their speakers are left out of
    // the expected count.
    if (speaker_of(sys, 3) >= 0) --rooms;
    if (speaker_of(sys, 1) >= 0) --rooms;
    static const int order[][2] = {{0, 65},  {2, 65},  {10, 9},  {12, 9},  {4, 4},   {5, 4},   {15, 9},
                                   {16, 9},  {17, 12}, {18, 12}, {22, 33}, {23, 33}, {6, 4},   {7, 4},
                                   {13, 12}, {14, 12}, {8, 4},   {9, 4},   {19, 12}, {20, 12}, {24, 33},
                                   {11, 11}, {21, 28}, {25, 12}, {25, 12}, {25, 12}, {25, 12}, {25, 12},
                                   {25, 12}, {25, 12}};
    int i_room = 0;
    for (const auto& o : order) {
        const int spk = speaker_of(sys, o[0]);
        if (spk < 0) continue;
        if (i_room >= M2N_NROOMMAX) break;
        int cls = o[1];
        static const int marked[] = {10, 12, 6, 7, 13, 14, 8, 9};
        // Class bit 0x40 marks a listed position that an input also feeds.
        for (int m : marked)
            if (o[0] == m && input_has(sys, m)) cls |= 0x40;
        sys->room_speaker[i_room] = spk;
        sys->room_class[i_room++] = cls;
    }
    // A mismatch means a speaker position the table does not place, or a list cut off at
    // M2N_NROOMMAX.
    if (i_room != rooms) {
        std::fprintf(stderr, "Number of room signals inconsistent!\n(nroom = %d, i = %d)\n", rooms, i_room);
        return -1;
    }
    // Two or four room signals repeat cyclically to six or eight, e.g. two give speakers 0, 1, 0,
    // 1, 0, 1.
    if (rooms == 2 || rooms == 4) {
        const int base = rooms;
        const int total = rooms == 2 ? 6 : 8;
        for (int i = base; i < total; ++i) {
            sys->room_speaker[i] = sys->room_speaker[i % base];
            sys->room_class[i] = sys->room_class[i % base];
        }
        rooms = total;
    }
    sys->n_rooms = rooms;

    // 8. side pair in the input
    sys->side_pair_in = (input_has(sys, 6) || input_has(sys, 10) || input_has(sys, 13)) &&
                        (input_has(sys, 7) || input_has(sys, 12) || input_has(sys, 14));
    // 9. outputs
    sys->n_outputs = n_out;
    return 0;
}

// Room network entries: the base table, then delays on a power law between
// 14 and 50 ms for the room signals actually fed.
void room_entries(m2n_room_network* net, int n) {
    static const float base[16][3] = {{23, 6, 0.6f},   {23, 4.7f, 0.6f}, {29, 4.3f, 0.7f}, {29, 5.8f, 0.7f},
                                      {31, 6, 0.6f},   {31, 4.7f, 0.6f}, {37, 4.3f, 0.5f}, {37, 5.8f, 0.5f},
                                      {41, 6, 0.6f},   {41, 4.7f, 0.6f}, {43, 4.3f, 0.7f}, {43, 5.8f, 0.7f},
                                      {47, 6, 0.6f},   {47, 4.7f, 0.6f}, {53, 4.3f, 0.5f}, {53, 5.8f, 0.5f}};
    // Every entry first takes a base row, cycling every 16 entries, with its last field zero.
    for (int i = 0; i < M2N_NROOMMAX; ++i) {
        const float* b = base[i % 16];
        net->entry[i] = m2n_room_entry{b[0], b[1], b[2], 0.0f};
    }
    // Main delays rise from 14 to 50 ms as 14 + 36 r^1.6, e.g. n 6 and i 3 give r 0.6 and about
    // 29.9 ms; at most four signals use fixed steps of 0.2.
    for (int i = 0; i < n; ++i) {
        double ratio;
        if (n >= 5)
            ratio = static_cast<double>(i) / (n - 1);
        else if (n >= 3)
            ratio = i / 5.0;
        else
            ratio = (i + 2) / 5.0;
        net->entry[i].main_ms = static_cast<float>(14.0 + 36.0 * std::pow(ratio, 1.6));
    }
    // Even entries get 6 ms and odd ones 4.7 ms, scaled by 1 to 1.7; with n of 5 or more, n / 2 is
    // at least 2, so the divisor is never zero.
    for (int k = 0; k < n / 2; ++k) {
        double ratio;
        if (n >= 5)
            ratio = static_cast<double>(k) / (n / 2 - 1);
        else if (n >= 3)
            ratio = k * 0.5;
        else
            ratio = (k + 2) * 0.5;
        const double f = 1.0 + 0.7 * std::pow(ratio, 1.6);
        net->entry[2 * k].second_ms = static_cast<float>(6.0 * f);
        net->entry[2 * k + 1].second_ms = static_cast<float>(4.7 * f);
    }
    // Swaps the delays of entries 2 and 3, 6 and 7, 10 and 11, 14 and 15 where they exist.
    for (int i = 2; i + 1 < n && i <= 14; i += 4) {
        std::swap(net->entry[i].main_ms, net->entry[i + 1].main_ms);
        std::swap(net->entry[i].second_ms, net->entry[i + 1].second_ms);
    }
}

// Like KV_ALLOC, but the message names this module and the caller's line.
float* alloc_floats(size_t n, int line) {
    float* p = static_cast<float*>(std::calloc(n ? n : 1, sizeof(float)));
    if (!p) std::fprintf(stderr, "ERROR: memory allocation failed -> %s: %d\n", kModule, line);
    return p;
}

// Allocates the lines' buffers in one block and points the memories at it.
int alloc_lines(m2n* e) {
    m2n_system* sys = e->system;
    m2n_state* st = e->state;
    // Counts in the same order as the carving below, so the pointers end exactly at the block's
    // end.
    size_t total = 0;
    m2n_room_network& net = sys->room_network;
    for (int bank = 0; bank < 2; ++bank)
        for (int i = 0; i < net.count / 2; ++i) {
            const m2n_delay_line& l = net.bank[bank][i];
            if (!l.shared) total += l.main_length;
            total += l.second_length;
        }
    if (sys->er_on)
        for (const auto& l : sys->er_lines) total += l.main_length + l.second_length;
    e->line_buffers = alloc_floats(total, __LINE__);
    if (!e->line_buffers) return -2;
    float* p = e->line_buffers;
    for (int bank = 0; bank < 2; ++bank) {
        // A bank's first line is unshared, so shared_main is set before any shared line reads it;
        // every line of a bank then uses that one main buffer.
        float* shared_main = nullptr;
        for (int i = 0; i < net.count / 2; ++i) {
            const m2n_delay_line& l = net.bank[bank][i];
            m2n_delay_memory& m = st->room[bank][i];
            if (!l.shared) {
                shared_main = p;
                p += l.main_length;
            }
            m.main = shared_main;
            m.second = p;
            p += l.second_length;
        }
    }
    if (sys->er_on)
        for (int k = 0; k < 4; ++k) {
            st->er[k].main = p;
            p += sys->er_lines[k].main_length;
            st->er[k].second = p;
            p += sys->er_lines[k].second_length;
        }
    return 0;
}

// Settings, system, state and heap of an engine whose blocks exist.
int internal_create(m2n* e, const int8_t* in_row, int n_in, const int8_t* out_row, int n_out, float fs) {
    // Returns -1 for map or module errors, -2 for memory, -3 for a rate that is not positive, -4
    // for the band table; partial allocations are left for m2n_free.
    m2n_system* sys = e->system;
    m2n_settings* s = e->settings;
    m2n_state* st = e->state;
    m2n_heap* heap = e->heap;
    if (build_channel_map(sys, s, fs, in_row, n_in, out_row, n_out) != 0) return -1;
    if (sys->n_speakers > M2N_NOUTMAX) {
        std::fprintf(stderr, "Constant NOUTMAX is too small!\n");
        return -1;
    }
    if (sys->n_outputs > M2N_NSYSTEMMAX) {
        std::fprintf(stderr, "Constant NSYSTEMMAX is too small!\n");
        return -1;
    }
    const int b = s->frame_size;
    sys->flags = s->flags;
    sys->variant = 0;
    sys->sample_rate = fs;
    sys->frame_size = b;

    // matrix32 holds 32 frames, and row pointers 0 to 2 are set into it at offsets 0, 2b and 3b.
    heap->matrix32 = alloc_floats(32 * static_cast<size_t>(b), __LINE__);
    heap->matrix64 = alloc_floats(64 * static_cast<size_t>(b), __LINE__);
    if (!heap->matrix32 || !heap->matrix64) return -2;
    for (int i = 0; i < sys->n_channels; ++i)
        if (!(st->delay[i] = alloc_floats(b, __LINE__))) return -2;

    // room network: the room signals in pairs, bank A even, bank B odd
    m2n_room_network& net = sys->room_network;
    // Room signals are capped at 32 and rounded down to even; entry 2i feeds bank 0 and 2i + 1
    // bank 1.
    net.count = std::min(sys->n_rooms, 32) & ~1;
    net.mode = 1;
    room_entries(&net, net.count);
    // Each target is the output slot of its room speaker.
    for (int i = 0; i < net.count; ++i) net.targets[i] = sys->speaker_slot[sys->room_speaker[i]];
    for (int bank = 0; bank < 2; ++bank) {
        float longest = 10.0f;
        for (int i = 0; i < net.count / 2; ++i) longest = std::max(longest, 1.5f * net.entry[2 * i + bank].main_ms);
        // At least 10 ms, or 1.5 times the bank's longest main delay, plus a frame and one sample,
        // e.g. 50 ms at 48000 Hz and frame 512 gives 3600 + 513 = 4113.
        const int main_len = static_cast<int>(std::lround(longest * 0.001 * fs)) + b + 1;
        for (int i = 0; i < net.count / 2; ++i) {
            m2n_delay_line& l = net.bank[bank][i];
            l.n = b;
            l.stride = 1;
            l.shared = i > 0;
            l.main_length = main_len;
            // Three times the second delay plus one, e.g. 6 ms at 48000 Hz gives 865 samples.
            l.second_length = static_cast<int>(std::lround(3.0 * net.entry[2 * i + bank].second_ms * 0.001 * fs)) + 1;
        }
    }
    net.scale_a = 1.5f;
    net.scale_b = 3.0f;
    // Runs after the entries and lengths above are set.
    m2n_room_network_derive(&net, fs);

    // early-reflection lines
    sys->er_on = (s->flags & 0x4u) != 0;
    if (sys->er_on) {
        static const float main_ms[4] = {11, 7, 13, 19}, second_ms[4] = {5, 9, 11, 7};
        for (int k = 0; k < 4; ++k) {
            m2n_delay_line& l = sys->er_lines[k];
            l.n = b;
            l.stride = 1;
            l.shared = 0;
            l.main_length = static_cast<int>(std::lround(main_ms[k] * 0.001 * fs)) + 1;
            l.second_length = static_cast<int>(std::lround(second_ms[k] * 0.001 * fs)) + 1;
            m2n_delay_line_derive(&l, main_ms[k], second_ms[k], 0.6f, 0.0f, fs, 0);
        }
    }
    // Runs after both line sets have their lengths, since it sizes one block from them.
    if (alloc_lines(e) != 0) return -2;

    // upmix core
    if (!(fs > 0.0f)) return -3;
    m2n_upmix& up = sys->upmix;
    up.n = b;
    // Smallest power of two of at least the frame, doubled, e.g. frame 512 gives 1024.
    int nfft = 1;
    while (nfft < b) nfft *= 2;
    nfft *= 2;
    const kv_fft_params fp{b, nfft, 2 * b};
    if (kv_fft_alloc(&up.fft, &fp) != 0) return -2;
    kv_fft_init(&up.fft, &fp, 1);
    // Two upmix outputs when neither role 2 nor role 3 has a speaker, otherwise three.
    up.n_out = (sys->role_speaker[2] < 0 && sys->role_speaker[3] < 0) ? 2 : 3;
    if (m2n_band_table(&up, fs, nfft) != 0) return -4;
    for (int i = 0; i < 3; ++i)
        if (!(heap->spectrum[i] = reinterpret_cast<kv_complex*>(alloc_floats(nfft, __LINE__)))) return -2;
    heap->frame = alloc_floats(b, __LINE__);
    heap->fft_work = alloc_floats(nfft, __LINE__);
    heap->time = alloc_floats(2 * static_cast<size_t>(b), __LINE__);
    heap->bass[0] = alloc_floats(b, __LINE__);
    heap->bass[1] = alloc_floats(b, __LINE__);
    // Any failure returns -2; m2n_free later releases whichever buffers were allocated.
    if (!heap->frame || !heap->fft_work || !heap->time || !heap->bass[0] || !heap->bass[1]) return -2;
    heap->row[0] = heap->matrix32;
    heap->row[1] = heap->matrix32 + 2 * b;
    heap->row[2] = heap->matrix32 + 3 * b;

    // clarity, depth module, level detector
    if (m2n_clarity_create(&sys->clarity, &st->clarity, fs, sys->n_channels, b, &s->clarity) != 0) return -1;
    if (m2n_depth_create(&sys->depth_module, &st->depth, fs, b, &s->depth) != 0) return -1;
    // The depth module must use the engine's frame size.
    if (sys->depth_module.n != b) return -1;
    m2n_compressor_setup(&sys->level_detector, &s->dynamics, fs, b);

    // Runs last, once the map, lines, upmix and submodules exist.
    m2n_system_setup(e, true);
    return 0;
}

void engine_reset(m2n* e) {
    m2n_system* sys = e->system;
    m2n_state* st = e->state;
    const int b = sys->frame_size;
    // Clears the frame counter, delay memories, pool and every submodule state, leaving the
    // configuration untouched.
    st->frame_count = 0;
    for (int i = 0; i < sys->n_channels; ++i)
        if (st->delay[i]) std::memset(st->delay[i], 0, sizeof(float) * b);
    const m2n_room_network& net = sys->room_network;
    for (int bank = 0; bank < 2; ++bank)
        for (int i = 0; i < net.count / 2; ++i) m2n_delay_reset(&net.bank[bank][i], &st->room[bank][i]);
    if (sys->er_on)
        for (int k = 0; k < 4; ++k) m2n_delay_reset(&sys->er_lines[k], &st->er[k]);
    std::memset(st->pool, 0, sizeof st->pool);
    st->pool_used = st->pool_overrun = 0;
    m2n_upmix_reset(&st->upmix);
    m2n_clarity_reset(&sys->clarity, &st->clarity);
    m2n_depth_reset(&sys->depth_module, &st->depth);
    // Both level states share one detector configuration.
    m2n_compressor_reset(&sys->level_detector, &st->level_state[0]);
    m2n_compressor_reset(&sys->level_detector, &st->level_state[1]);
}

}  // namespace

int m2n_create(m2n** engine, m2n_config* config, const m2n_params* params) {
    // Every format, layout and output-count check happens before any allocation.
    if (!engine || !config || !params) return M2N_ERR_CONFIG;
    if (config->input_format < 0 || config->input_format >= M2N_N_FORMATS || config->output_layout < 0 ||
        config->output_layout >= M2N_N_LAYOUTS || config->min_outputs > M2N_OUTPUTS_MAX)
        return M2N_ERR_CONFIG;
    const float fs = config->sample_rate;
    // A rate that is not positive or not finite reports the frame error; a finite rate outside
    // 44.1 to 96 kHz reports a configuration error.
    if (!(fs > 0.0f) || !std::isfinite(fs)) return M2N_ERR_FRAME;
    // The clarity and depth modules work from 44.1 to 96 kHz; the frame (10 ms
    // raised to a power of two) may not exceed 512 samples.
    if (!(fs >= 44100.0f && fs <= 96000.0f)) return M2N_ERR_CONFIG;
    // Same frame rule as build_channel_map, checked here before allocating.
    int frame = 1;
    while (frame < 0.01 * fs) frame *= 2;
    if (frame > M2N_FRAME_MAX) return M2N_ERR_FRAME;

    // calloc zeroes the engine, so m2n_free can release it after any partial failure.
    m2n* e = static_cast<m2n*>(std::calloc(1, sizeof(m2n)));
    if (!e) return M2N_ERR_CONFIG;
    e->settings = static_cast<m2n_settings*>(std::calloc(1, sizeof(m2n_settings)));
    e->device = static_cast<m2n_device_params*>(std::calloc(1, sizeof(m2n_device_params)));
    e->system = static_cast<m2n_system*>(std::calloc(1, sizeof(m2n_system)));
    e->state = static_cast<m2n_state*>(std::calloc(1, sizeof(m2n_state)));
    e->heap = static_cast<m2n_heap*>(std::calloc(1, sizeof(m2n_heap)));
    // Allocated with new and released with delete, since it holds an atomic with an exchange
    // member.
    e->handoff = new (std::nothrow) m2n_handoff();
    if (!e->settings || !e->device || !e->system || !e->state || !e->heap || !e->handoff) {
        m2n_free(e);
        return M2N_ERR_MEMORY;
    }
    const int8_t* in_row = m2n_input_formats[config->input_format];
    const int8_t* out_row = m2n_output_layouts[config->output_layout];
    const int n_in = m2n_row_count(in_row), n_out = m2n_row_count(out_row);
    int rc = internal_create(e, in_row, n_in, out_row, n_out, fs);
    if (rc != 0) {
        m2n_free(e);
        return rc;
    }
    engine_reset(e);
    m2n_system* sys = e->system;
    // A positive min_outputs below the layout's outputs is rejected, otherwise it raises the
    // count, e.g. 6 outputs and min_outputs 8 give 8.
    if (config->min_outputs > 0) {
        if (config->min_outputs < sys->n_outputs) {
            m2n_free(e);
            return M2N_ERR_CONFIG;
        }
        sys->n_outputs = config->min_outputs;
    }
    e->settings->upmix.flags |= 0x200000u;
    e->n_inputs = n_in;
    e->n_outputs = sys->n_outputs;
    e->frame_size = sys->frame_size;
    config->n_inputs = n_in;
    config->n_outputs = sys->n_outputs;
    config->frame_size = sys->frame_size;
    config->sample_rate = fs;
    // Parameters are applied after the sizes are published to the engine and config.
    rc = m2n_set_params(e, params);
    if (rc != 0) {
        m2n_free(e);
        return rc;
    }
    e->layout = config->output_layout;
    // The first frame starts from the plan just published.
    m2n_handoff* h = e->handoff;
    // Only the low two bits of the exchanged value become the front index that live points into.
    h->front = h->latest.exchange(h->front, std::memory_order_acq_rel) & 3;
    e->live = &h->slot[h->front];
    *engine = e;
    return 0;
}

// Accepts null and partly built engines: std::free and delete ignore null, and kv_fft_free runs
// only with a system.
void m2n_free(m2n* e) {
    if (!e) return;
    if (m2n_heap* heap = e->heap) {
        std::free(heap->matrix32);
        std::free(heap->matrix64);
        for (auto* sp : heap->spectrum) std::free(sp);
        std::free(heap->frame);
        std::free(heap->fft_work);
        std::free(heap->time);
        std::free(heap->bass[0]);
        std::free(heap->bass[1]);
    }
    if (m2n_state* st = e->state)
        for (auto* d : st->delay) std::free(d);
    std::free(e->line_buffers);
    if (e->system) kv_fft_free(&e->system->upmix.fft);
    std::free(e->settings);
    std::free(e->device);
    std::free(e->system);
    std::free(e->state);
    std::free(e->heap);
    delete e->handoff;
    std::free(e);
}

// The getters return 0 for a null engine.
int m2n_get_frame_size(const m2n* e) { return e ? e->frame_size : 0; }
int m2n_get_n_inputs(const m2n* e) { return e ? e->n_inputs : 0; }
int m2n_get_n_outputs(const m2n* e) { return e ? e->n_outputs : 0; }
