// Binaural renderer: head model, parameter hand-off and the per-block chain.
#include "kv_hrtf.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <thread>

#include "kv_hrtf_internal.h"
#include "kv_spatial_internal.h"

using kv_spatial_detail::clampf;

namespace kv_hrtf_detail {

namespace {
constexpr double kDeg = M_PI / 180.0;
inline float sind(float a) { return float(std::sin(a * kDeg)); }
inline float cosd(float a) { return float(std::cos(a * kDeg)); }
// Inverse cosine in degrees of an argument limited to -1..1.
inline float acosd(float x) { return float(std::acos(clampf(x, -1.0f, 1.0f)) / kDeg); }
// A non-finite elevation counts as 0.
inline float clampElevation(float e) { return std::isfinite(e) ? clampf(e, -90.0f, 90.0f) : 0.0f; }
}  // namespace

// The result lies within -180..180. Magnitudes above 540 are first reduced with fmod so the loops
// run only a few times. For example, 725 becomes 5 and 190 becomes -170. Non-finite input gives 0.
float wrap(float a) {
    if (!std::isfinite(a)) return 0.0f;
    if (a > 540.0f || a < -540.0f) a = std::fmod(a, 360.0f);
    while (a > 180.0f) a -= 360.0f;
    while (a < -180.0f) a += 360.0f;
    return a;
}

void rotateDirection(float azimuth, float elevation, float yaw, float pitch, float roll, float* azOut,
                     float* elOut) {
    // Azimuth 0 with elevation 0 maps to x = 1, and positive azimuth turns towards +y. Non-finite
    // yaw, pitch or roll counts as 0. Yaw and pitch are negated, roll is not.
    const double az = double(wrap(azimuth)) * kDeg, el = double(clampElevation(elevation)) * kDeg;
    const double x = std::cos(el) * std::cos(az), y = std::cos(el) * std::sin(az), z = std::sin(el);
    const double psi = -double(std::isfinite(yaw) ? yaw : 0.0f) * kDeg;
    const double theta = -double(std::isfinite(pitch) ? pitch : 0.0f) * kDeg;
    const double phi = double(std::isfinite(roll) ? roll : 0.0f) * kDeg;
    // Rx(phi)
    const double x1 = x, y1 = std::cos(phi) * y - std::sin(phi) * z, z1 = std::sin(phi) * y + std::cos(phi) * z;
    // Ry(theta)
    const double x2 = std::cos(theta) * x1 + std::sin(theta) * z1, y2 = y1,
                 z2 = -std::sin(theta) * x1 + std::cos(theta) * z1;
    // Rz(psi)
    const double x3 = std::cos(psi) * x2 - std::sin(psi) * y2, y3 = std::sin(psi) * x2 + std::cos(psi) * y2;
    *azOut = float(std::atan2(y3, x3) / kDeg);
    *elOut = float(std::asin(std::fmax(-1.0, std::fmin(1.0, z2))) / kDeg);
}

float warpElevation(float e, float p) {
    e = clampElevation(e);
    // The sign is kept while |e| / 90 is raised to p, so 0 and ±90 stay fixed. For example, e = 45
    // with p = 2 gives 22.5.
    return e > 0.0f ? 90.0f * std::pow(e / 90.0f, p) : -90.0f * std::pow(e / -90.0f, p);
}

float warpAzimuth(float a, float p) {
    a = wrap(a);
    // Each quadrant is warped towards its edges. Front quadrants are measured from 0 and rear
    // quadrants from ±180, so 0, ±90 and ±180 are returned unchanged. For example, a = 135 with p
    // = 2 gives 180 - 90 x 0.25 = 157.5.
    if (a > 0.0f && a < 90.0f) return 90.0f * std::pow(a / 90.0f, p);
    if (a < 0.0f && a > -90.0f) return -90.0f * std::pow(-a / 90.0f, p);
    if (a > 90.0f && a < 180.0f) return 180.0f - 90.0f * std::pow((180.0f - a) / 90.0f, p);
    if (a < -90.0f && a > -180.0f) return 90.0f * std::pow((a + 180.0f) / 90.0f, p) - 180.0f;
    return a;
}

float lateralAngle(float a, float e) {
    a = wrap(a);
    e = clampElevation(e);
    // For example, azimuth 90 at elevation 0 gives acos(-1) - 90 = 90, azimuth -90 gives -90, and
    // azimuth 0 gives 0.
    return acosd(-sind(a) * cosd(e)) - 90.0f;
}

void directionWeights(float a1, float e1, float a2, float e2, float* rear, float* up, float* down) {
    a1 = wrap(a1), a2 = wrap(a2);
    e1 = clampElevation(e1), e2 = clampElevation(e2);
    auto r = [](float a, float e) {
        // Here g is the angle from the forward axis. The rear weight is 0 up to 90 and rises
        // linearly to 1 at 180, so azimuth 135 at elevation 0 gives 0.5.
        const float g = acosd(cosd(a) * cosd(e));
        return g > 90.0f ? std::fmax(0.0f, (g - 90.0f) / 90.0f) : 0.0f;
    };
    auto h = [](float e) {
        const float m = std::fabs(e);
        // The height weight is 0 up to 10 degrees of elevation, then 1 - (90 - |e|) / 80. That
        // gives 0.25 at 30 degrees, 0.5 at 50 and 1 at 90.
        return m > 10.0f ? std::fmax(0.0f, 1.0f - (90.0f - m) / 80.0f) : 0.0f;
    };
    *rear = r(a2, e2) - r(a1, e1);
    const bool upper2 = e2 >= 0.0f;
    // A reference on the horizon takes the second direction's hemisphere, so only one group
    // changes. When the hemispheres differ, the reference's weight is removed from its own group
    // and the second's is added to the other. For example, e1 = 30 and e2 = -50 give up = -0.25
    // and down = 0.5.
    const bool upper1 = e1 == 0.0f ? upper2 : e1 >= 0.0f;
    if (upper1 == upper2) {
        const float d = h(e2) - h(e1);
        *up = upper2 ? d : 0.0f;
        *down = upper2 ? 0.0f : d;
    } else {
        *up = upper2 ? h(e2) : -h(e1);
        *down = upper2 ? -h(e1) : h(e2);
    }
}

void shadowGains(float t, float* left, float* right) {
    const float s = sind(t);
    // The raw gains are 1 ± sin t, each clamped to 0.1..10, then scaled so that gl² + gr² = 2. A
    // lateral angle of 0 gives 1 and 1. An angle of 90 gives about 1.412 and 0.071.
    const float gl = clampf(1.0f + s, 0.1f, 10.0f), gr = clampf(1.0f - s, 0.1f, 10.0f);
    const float n = std::sqrt(2.0f / (gl * gl + gr * gr));
    *left = n * gl;
    *right = n * gr;
}

void shadowFilter(float alpha, float w, float omega, float k, float out[3]) {
    // These are first-order coefficients b0, b1 and a1 built from the constant k. At DC the gain
    // is w, and at the Nyquist frequency it is w x alpha.
    out[0] = w * (omega + alpha * k) / (omega + k);
    out[1] = w * (omega - alpha * k) / (omega + k);
    out[2] = (omega - k) / (omega + k);
}

float colourWeight(float v, float ep, float en, float depth) {
    const float scale = depth / 150.0f;
    // This is a signed power with separate exponents for the two signs, scaled by depth / 150. For
    // example, v = 0.5 with exponent 1 and depth 100 gives about 0.333.
    return v >= 0.0f ? std::pow(v, ep) * scale : -std::pow(-v, en) * scale;
}

}  // namespace kv_hrtf_detail

using namespace kv_hrtf_detail;

extern "C" void kv_iir1_process_glide(float coef[3], const float target[3], float memory[2], float k,
                                      const float* in, float* out, int count) {
    // After each sample, every coefficient moves the fraction k of its remaining distance towards
    // the target. Coefficients and memory are written back, so the next call continues both the
    // filter and the glide. With k = 1.5 / count, about e^-1.5, or 22 %, of the distance is left
    // after one block.
    float b0 = coef[0], b1 = coef[1], a1 = coef[2], x1 = memory[0], y1 = memory[1];
    const float t0 = target[0], t1 = target[1], t2 = target[2], keep = 1.0f - k;
    for (int n = 0; n < count; ++n) {
        const float x = in[n];
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        out[n] = y;
        b0 = keep * b0 + k * t0;
        b1 = keep * b1 + k * t1;
        a1 = keep * a1 + k * t2;
    }
    coef[0] = b0, coef[1] = b1, coef[2] = a1;
    memory[0] = x1, memory[1] = y1;
}

namespace {

// The low two bits of `posted` carry a slot index from 0 to 2, and this bit marks it as not yet
// taken. in_use, writer_slot and the index in posted start as 0, 1 and 2, and each exchange swaps
// two of them, so they always name three different slots.
constexpr int kFresh = 4;
// States of the room spectra hand-off.
constexpr int32_t kRoomsIdle = 0, kRoomsFilling = 1, kRoomsPosted = 2, kRoomsTaking = 3;

// Exponents of the colouring groups.
const float kRearPos[4] = {0.7f, 0.3f, 0.7f, 0.7f}, kRearNeg[4] = {0.8f, 0.8f, 1.2f, 1.2f};
const float kUpPos[5] = {0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, kUpNeg[5] = {0.75f, 0.3f, 0.7f, 0.75f, 1.2f};
const float kDownPos[4] = {0.7f, 0.7f, 1.4f, 0.7f}, kDownNeg[4] = {1.0f, 1.0f, 1.4f, 1.5f};

// --- writer side ---------------------------------------------------------------------

// Excludes writers from each other. The audio-thread writer only tries.
bool tryBeginWrite(kv_hrtf* s) {
    int32_t expected = 0;
    // A successful 0 to 1 swap acquires, so the writer sees the pending set as the previous writer
    // left it.
    return __atomic_compare_exchange_n(&s->writer_busy, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}
// This is the blocking form used by kv_hrtf_setup and kv_hrtf_load_brirs; it yields until the
// current writer calls endWrite.
void beginWrite(kv_hrtf* s) {
    while (!tryBeginWrite(s)) std::this_thread::yield();
}
void endWrite(kv_hrtf* s) { __atomic_store_n(&s->writer_busy, 0, __ATOMIC_RELEASE); }

// Posts the writers' copy as a finished set.
void post(kv_hrtf* s) {
    // The pending set is copied into the writer's own slot, then swapped into `posted` with the
    // fresh bit. The writer gets back the previously posted slot as its next slot. A set that was
    // posted but never taken is simply replaced.
    s->slots[s->writer_slot] = s->pending;
    s->writer_slot = __atomic_exchange_n(&s->posted, s->writer_slot | kFresh, __ATOMIC_ACQ_REL) & 3;
}

struct Head {
    float omega, k, r;  // shadow constants, half ear distance in metres
};

Head headOf(const kv_hrtf_params* p, float fs) {
    // The size is at least 10, and a non-finite size counts as 140. k = omega / tan(omega / (2
    // fs)) is the bilinear-transform constant prewarped at omega. r is ear_distance x 0.0005.
    const float size = std::fmax(10.0f, std::isfinite(p->shadow_size) ? p->shadow_size : 140.0f);
    Head h;
    h.omega = 2.0f * 680.0f / (size * 0.001f * 2.5f);
    h.k = h.omega / std::tan(h.omega / (2.0f * fs));
    h.r = p->ear_distance * 0.0005f;
    return h;
}

// One-ear delays (ms) of a lateral angle.
void earDelays(float r, float t, float* left, float* right) {
    // For example, r = 0.12 at lateral angle 0 gives about 0.353 ms at each ear. At 90 it gives 0
    // ms left and about 0.706 ms right.
    const float s = std::sin(t * float(M_PI / 180.0));
    *left = 1000.0f * r * (1.0f - s) / 340.0f;
    *right = 1000.0f * r * (1.0f + s) / 340.0f;
}

// The longest one-ear delay (ms) the head model asks of a slewed delay line,
// at least 1 ms. Tracked correction reaches twice the interaural delay
// (S + d(now) - d(ref) with S = ear_distance / 340 and d up to the same), a
// reference head 1 ms plus the half distances' difference.
float longestEarDelay(const kv_hrtf_params* p) {
    const float ear = std::isfinite(p->ear_distance) ? std::fabs(p->ear_distance) : 240.0f;
    // For example, an ear distance of 240 gives about 1.41 ms. With a reference of 200 the second
    // term is only about 1.06, so 1.41 remains.
    float longest = std::fmax(1.0f, 2.0f * ear / 340.0f);
    if ((p->flags & KV_HRTF_REFERENCE_HEAD) && std::isfinite(p->reference_ear_distance))
        longest = std::fmax(longest, 1.0f + 0.5f * std::fabs(ear - p->reference_ear_distance) / 340.0f);
    return longest;
}

struct Angles {
    float delay, shadow;  // lateral angles of the two warps
    float az, el;         // the rotated direction
};

Angles anglesOf(const kv_hrtf_params* p, float azimuth, float elevation) {
    Angles a;
    // The yaw offset is added to the yaw. The delay and shadow angles apply different warps to the
    // same rotated direction.
    rotateDirection(azimuth, elevation, p->yaw + p->yaw_offset, p->pitch, p->roll, &a.az, &a.el);
    a.delay = lateralAngle(warpAzimuth(a.az, p->itd_azimuth_warp), warpElevation(a.el, p->itd_elevation_warp));
    a.shadow =
        lateralAngle(warpAzimuth(a.az, p->shadow_azimuth_warp), warpElevation(a.el, p->shadow_elevation_warp));
    return a;
}

void setColour(float* targets, int count, float v, const float* ep, const float* en, float depth) {
    for (int n = 0; n < count; ++n) targets[n] = colourWeight(v, ep[n], en[n], depth);
}

// Output filters, extra-output gains, delays and dynamics.
void outputStages(const kv_hrtf_params* p, const kv_hrtf* st, kv_hrtf_set* set) {
    const float fs = st->sample_rate;
    // The shelves are designed in every case. The crossover, gain and dynamics settings exist only
    // when extra outputs were set up at init.
    kv_biquad_low_shelving(&set->low_shelf, p->eq_low_freq, p->eq_low_gain_db, fs);
    kv_biquad_high_shelving(&set->high_shelf, p->eq_high_freq, p->eq_high_gain_db, fs);
    if (st->extra_outputs == 0) return;
    // lowest starts at 0, so only negative extra-output delays shift the main outputs. For
    // example, delays of -5 and 3 ms give main 5 ms and extra 0 and 8 ms.
    float lowest = 0.0f;
    for (int k = 0; k < 2; ++k) {
        set->sum_gain[k] = std::pow(10.0f, p->lfe_sum_gain_db[k] / 20.0f);
        set->own_gain[k] = std::pow(10.0f, p->lfe_own_gain_db[k] / 20.0f);
        // Two section designs, a and b, are stored. Mixing runs them four times in the order a, b,
        // a, b.
        kv_biquad_lp_4_a(&set->lfe_low_pass[k][0], float(p->lfe_freq[k]), fs);
        kv_biquad_lp_4_b(&set->lfe_low_pass[k][1], float(p->lfe_freq[k]), fs);
        kv_dynamics_params dp;
        kv_dynamics_get_defaults(nullptr, &dp);
        // Peak detection is always on. The compressor and limiter follow the renderer flags, and
        // bypass, mute and long-term tracking stay off.
        dp.flags = KV_DYNAMICS_PEAK | ((p->flags & KV_HRTF_COMPRESSOR) ? KV_DYNAMICS_COMPRESSOR : 0) |
                   ((p->flags & KV_HRTF_LIMITER) ? KV_DYNAMICS_LIMITER : 0);
        dp.input_gain = 0.0f, dp.output_gain = 0.0f;
        dp.long_attack_ms = 100.0f, dp.long_release_ms = 100.0f, dp.long_rise_db = 3.0f;
        dp.makeup_db = 0.0f, dp.ratio = p->dyn_ratio[k], dp.threshold_db = p->dyn_threshold_db[k];
        dp.attack_ms = 20.0f, dp.release_ms = 200.0f, dp.rise_db = 6.0f;
        dp.limit_db = p->dyn_limit_db[k], dp.limit_attack_ms = 10.0f, dp.limit_release_ms = 60.0f;
        dp.glide_fast_ms = 10.0f, dp.glide_slow_ms = 40.0f, dp.jump_db = 6.0f, dp.hold_ms = 0.0f;
        kv_dynamics_setup(&set->dynamics[k], &dp);
        if (k < st->extra_outputs && std::isfinite(p->lfe_delay_ms[k])) lowest = std::fmin(lowest, p->lfe_delay_ms[k]);
    }
    // The main outputs wait for the earliest extra output; each extra output
    // waits its own delay on top of that.
    set->main_delay_ms = -lowest;
    for (int k = 0; k < 2; ++k)
        set->extra_delay_ms[k] = k < st->extra_outputs && std::isfinite(p->lfe_delay_ms[k])
                                     ? p->lfe_delay_ms[k] + set->main_delay_ms
                                     : 0.0f;
}

void copyDelaySettings(const kv_hrtf_params* p, kv_hrtf_set* set) {
    set->delay_flags = p->delay_flags;
    // With delay_flags 1 and delay_hold 1 the result is 3, which is tenths plus crossfade for the
    // slewed lines.
    set->slewed_flags = p->delay_flags + 2 * p->delay_hold;
    set->slew = p->delay_slew;
    set->max_step = p->delay_max_step;
    set->crossfade_ms = p->delay_crossfade_ms;
}

// --- audio side -----------------------------------------------------------------------

const kv_hrtf_set& inUse(const kv_hrtf* s) { return s->slots[s->in_use]; }

// Hands the delay targets of the set in use to the lines.
void applyDelays(kv_hrtf* s) {
    // Both kinds of delay line get the same targets, so either one is up to date whichever
    // KV_HRTF_SLEWED_DELAYS selects. The main and extra lines use 0 dB, a factor of 1.
    const kv_hrtf_set& set = inUse(s);
    for (int i = 0; i < s->source_count; ++i)
        for (int e = 0; e < 2; ++e) {
            kv_fractdel_set(&s->slewed[i][e], set.crossfade_ms, set.delay_ms[i][e], set.slew, set.max_step,
                            set.slewed_flags);
            kv_bspline_delay_set(&s->bspline[i][e], set.delay_ms[i][e], set.bspline_fractional);
        }
    if (s->extra_outputs) {
        kv_gd1_set(&s->main_line, 0.0f, set.main_delay_ms);
        for (int k = 0; k < 2; ++k) kv_gd1_set(&s->extra_line[k], 0.0f, set.extra_delay_ms[k]);
    }
}

// Swaps in room spectra posted by kv_hrtf_load_brirs.
void takeRooms(kv_hrtf* s, kv_hrtf_buffers* b) {
    // The swap only moves from posted to taking. The writer's claim loop waits while taking is
    // set, so the pointer swaps never overlap a fill. The former targets become the spares the
    // next load fills.
    int32_t expected = kRoomsPosted;
    if (!__atomic_compare_exchange_n(&s->rooms_posted, &expected, kRoomsTaking, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED))
        return;
    for (int c = 0; c < 2 * s->source_count; ++c) {
        float* t = b->rooms[c].target;
        b->rooms[c].target = b->room_spare[c];
        b->room_spare[c] = t;
    }
    __atomic_store_n(&s->rooms_posted, kRoomsIdle, __ATOMIC_RELEASE);
}

// Start of a block: the latest finished set, if one was posted.
void takeSet(kv_hrtf* s, kv_hrtf_buffers* b) {
    if (s->room_length) takeRooms(s, b);
    // A plain load checks the fresh bit first, so a block without news does no exchange.
    if (!(__atomic_load_n(&s->posted, __ATOMIC_ACQUIRE) & kFresh)) return;
    // The audio thread takes the posted slot and leaves its old slot in `posted` without the fresh
    // bit, so that slot is not taken again.
    s->in_use = __atomic_exchange_n(&s->posted, s->in_use, __ATOMIC_ACQ_REL) & 3;
    const kv_hrtf_set& set = inUse(s);
    // The flags are copied once per block, so every branch of the block reads the same value.
    s->flags = set.flags;
    s->delay_flags = set.delay_flags;
    applyDelays(s);
}

struct BlockGuard {
    kv_hrtf* s;
    // running counts blocks in progress. init, reset and free assert that it is 0.
    explicit BlockGuard(kv_hrtf* st) : s(st) { __atomic_add_fetch(&s->running, 1, __ATOMIC_ACQ_REL); }
    ~BlockGuard() { __atomic_sub_fetch(&s->running, 1, __ATOMIC_ACQ_REL); }
};

void clear(float* x, int n) { std::memset(x, 0, sizeof(float) * size_t(n)); }

// One colouring group in place: the positive set while the mix is positive (or
// about to become so), else the mirrored negative set.
// A filter whose mix stays at 0 on a clear memory passes its input unchanged.
inline bool passesUnchanged(float mix, float target, const kv_biquad_state& m) {
    return mix == 0.0f && target == 0.0f && m.x1 == 0.0f && m.x2 == 0.0f && m.y1 == 0.0f && m.y2 == 0.0f;
}

void colourGroup(const kv_biquad* bank, int positive, int negative, int count, float* current, const float* target,
                 kv_biquad_state* memory, float coef, float* x, int n) {
    // Only the first element decides which bank the whole group uses. The negative bank receives
    // negated mixes and targets, so within either bank the values passed on are never below 0.
    if (current[0] >= 0.000001f || target[0] >= 0.0f) {
        for (int j = 0; j < count; ++j) {
            float m = std::fmax(current[j], 0.0f);
            if (passesUnchanged(m, std::fmax(target[j], 0.0f), memory[j])) {
                current[j] = m;
                continue;
            }
            // The mix is passed by pointer and its updated value is stored back as the group's
            // current value.
            kv_biquad_process_mix(&bank[positive + j], &memory[j], std::fmax(target[j], 0.0f), &m, coef, x, x, n);
            current[j] = m;
        }
    } else {
        for (int j = 0; j < count; ++j) {
            float m = std::fmax(-current[j], 0.0f);
            if (passesUnchanged(m, std::fmax(-target[j], 0.0f), memory[j])) {
                current[j] = -m;
                continue;
            }
            kv_biquad_process_mix(&bank[negative + j], &memory[j], std::fmax(-target[j], 0.0f), &m, coef, x, x, n);
            current[j] = -m;
        }
    }
}

void designBank(kv_biquad* b, float fs) {
    // The bank layout is: 0..3 rear positive, 4..7 rear negative, 8..12 up positive, 13..17 up
    // negative, 18..21 down positive and 22..25 down negative. The negative sets repeat the
    // positive designs with the gain signs flipped, matching the offsets that colourGroup is
    // given.
    for (int sign = 0; sign < 2; ++sign) {
        const float g = sign ? -1.0f : 1.0f;
        kv_biquad* rear = b + 4 * sign;
        kv_biquad_bell(&rear[0], 290.0f, -4.2f * g, 1.6f, fs);
        kv_biquad_bell(&rear[1], 5000.0f, -10.5f * g, 3.0f, fs);
        kv_biquad_hs_4_a(&rear[2], 14000.0f, -18.0f * g, fs);
        kv_biquad_hs_4_b(&rear[3], 14000.0f, -18.0f * g, fs);
        kv_biquad* up = b + 8 + 5 * sign;
        kv_biquad_high_shelving(&up[0], 600.0f, -4.2f * g, fs);
        kv_biquad_bell(&up[1], 8400.0f, 9.0f * g, 3.0f, fs);
        kv_biquad_bell(&up[2], 1250.0f, 3.75f * g, 2.5f, fs);
        kv_biquad_bell(&up[3], 720.0f, -6.0f * g, 2.5f, fs);
        kv_biquad_bell(&up[4], 13000.0f, -10.5f * g, 2.5f, fs);
        kv_biquad* down = b + 18 + 4 * sign;
        kv_biquad_low_shelving(&down[0], 800.0f, -4.0f * g, fs);
        kv_biquad_high_shelving(&down[1], 3000.0f, -6.0f * g, fs);
        kv_biquad_bell(&down[2], 9000.0f, 8.0f * g, 3.0f, fs);
        kv_biquad_bell(&down[3], 6400.0f, -12.0f * g, 4.0f, fs);
    }
}

}  // namespace

extern "C" {

void kv_hrtf_get_defaults(kv_hrtf_params* p) {
    *p = kv_hrtf_params{};
    p->source_count = 2;
    p->colour_depth = 100.0f;
    p->shadow_size = 140.0f;
    p->ear_distance = 240.0f;
    p->itd_azimuth_warp = 1.2f;
    p->itd_elevation_warp = 1.0f;
    p->shadow_azimuth_warp = 1.0f;
    p->shadow_elevation_warp = 1.0f;
    p->delay_slew = 4.0f;
    p->delay_max_step = 2.0f;
    p->delay_crossfade_ms = 10.0f;
    p->delay_hold = 1;
    p->eq_low_freq = 105.0f, p->eq_low_gain_db = -4.0f;
    p->eq_high_freq = 2500.0f, p->eq_high_gain_db = 1.8f;
    p->lfe_freq[0] = p->lfe_freq[1] = 70;
    p->dyn_ratio[0] = p->dyn_ratio[1] = 3.0f;
}

int kv_hrtf_init(kv_hrtf* s, kv_hrtf_buffers* b, const kv_hrtf_params* p) {
    // Init must not overlap a running block.
    assert(__atomic_load_n(&s->running, __ATOMIC_ACQUIRE) == 0);
    s->running = 0;
    s->writer_busy = 0;
    s->rooms_posted = 0;
    // posted starts as slot 2 without the fresh bit, so the first takeSet only takes what
    // kv_hrtf_setup posts.
    s->in_use = 0, s->writer_slot = 1, s->posted = 2;
    const int block = p->block_size > 0 ? p->block_size : 1;
    b->scratch = KV_ALLOC(float, size_t(block));
    if (!b->scratch) return KV_HRTF_NO_MEMORY;
    s->sample_rate = p->sample_rate;
    s->block_size = block;
    // source_count is limited to 1..KV_HRTF_MAX_SOURCES. The fourth output counts only together
    // with the third.
    s->source_count = p->source_count < 1 ? 1 : (p->source_count > KV_HRTF_MAX_SOURCES ? KV_HRTF_MAX_SOURCES : p->source_count);
    s->extra_outputs = (p->flags & KV_HRTF_THIRD_OUTPUT) ? ((p->flags & KV_HRTF_FOURTH_OUTPUT) ? 2 : 1) : 0;
    const float fs = p->sample_rate;
    const float longest = longestEarDelay(p);
    for (int i = 0; i < s->source_count; ++i)
        for (int e = 0; e < 2; ++e) {
            // The start values here are replaced by applyDelays. The longest head-model delay sets
            // each slewed line's maximum. The first failing status is returned at once.
            int rc = kv_fractdel_create(&s->slewed[i][e], &b->slewed[i][e], 1.0f, 0.0f, 1.0f, 0.4f, longest, fs, block);
            if (rc == KV_DELAY_OK)
                rc = kv_bspline_delay_init(&s->bspline[i][e], &b->bspline[i][e], 0.0f, 2.0f, fs, block, (block + 1) / 2);
            if (rc != KV_DELAY_OK) return rc;
        }
    s->pending = kv_hrtf_set{};
    if (s->extra_outputs) {
        kv_dynamics_config dc;
        kv_dynamics_params dp;
        kv_dynamics_get_defaults(&dc, &dp);
        // The dynamics use one channel with the whole block as one chunk, and this init resets
        // their state. kv_hrtf_setup later replaces the derived settings through outputStages.
        dc.channels = 1, dc.block = block, dc.chunk = float(block), dc.sample_rate = fs;
        dp.flags = 0;
        for (int k = 0; k < 2; ++k) kv_dynamics_init(&s->pending.dynamics[k], &b->dynamics[k], &dc, &dp);
        for (int k = 0; k < 2; ++k) {
            const int rc = kv_gd1_create(&s->extra_line[k], &b->extra_line[k], 0.0f, 0.0f, 400.0f, fs, block);
            if (rc != KV_DELAY_OK) return rc;
        }
        for (int e = 0; e < 2; ++e) {
            // The two ears share one settings record and keep separate rings. Both calls write the
            // same values into the record.
            const int rc = kv_gd1_create(&s->main_line, &b->main_line[e], 0.0f, 0.0f, 400.0f, fs, block);
            if (rc != KV_DELAY_OK) return rc;
        }
    }
    s->room_length = p->room_length > 0 ? p->room_length : 0;
    if (s->room_length) {
        for (int c = 0; c < 2 * s->source_count; ++c) {
            if (kv_rir_create(&s->rooms[c], &b->rooms[c], &b->room_work[c], block, fs, s->room_length, 0.0f) != 0)
                return KV_HRTF_ROOM_FAILED;
            // The spare spectra match the convolver's spectrum size, so takeRooms can swap
            // pointers.
            b->room_spare[c] = KV_ALLOC(float, size_t(kv_rir_spectra_size(&s->rooms[c])));
            if (!b->room_spare[c]) return KV_HRTF_NO_MEMORY;
        }
        // The responses are loaded into the spares now. The takeSet inside kv_hrtf_reset then
        // swaps them in.
        const int rc = kv_hrtf_load_brirs(p, s, b);
        if (rc != 0) return rc;
    }
    // This is the per-sample step of a 20 ms one-pole smoother, about 0.00104 at 48000 Hz.
    s->colour_smoothing = 1.0f - std::exp(-1.0f / (fs * 0.02f));
    designBank(s->bank, fs);
    // setup posts a set and reset takes it, so the first block already runs with these parameters.
    kv_hrtf_setup(p, s);
    kv_hrtf_reset(s, b);
    return KV_HRTF_OK;
}

void kv_hrtf_setup(const kv_hrtf_params* p, kv_hrtf* s) {
    beginWrite(s);
    kv_hrtf_set& set = s->pending;
    const Head head = headOf(p, s->sample_rate);
    for (int i = 0; i < s->source_count; ++i) {
        const Angles a = anglesOf(p, p->azimuth[i], p->elevation[i]);
        set.azimuth[i] = wrap(p->azimuth[i]);  // the bypass pans by it
        float al = 1.0f, ar = 1.0f;
        // With a flat shadow both factors are 1, so each filter is a plain gain of w.
        if (!(p->flags & KV_HRTF_FLAT_SHADOW)) shadowGains(a.shadow, &al, &ar);
        const float w = std::pow(10.0f, p->gain_db[i] / 20.0f);
        shadowFilter(al, w, head.omega, head.k, set.shadow[i][0]);
        shadowFilter(ar, w, head.omega, head.k, set.shadow[i][1]);
        float dl, dr;
        earDelays(head.r, a.delay, &dl, &dr);
        // A reference head gives 1 ms ± the difference between the two half distances. For
        // example, heads of 240 and 200 at lateral angle 90 give about 0.941 ms left and 1.059 ms
        // right. A reference of 0.0001 or less gives no delay.
        if (p->flags & KV_HRTF_REFERENCE_HEAD) {
            if (p->reference_ear_distance <= 0.0001f) {
                dl = dr = 0.0f;
            } else {
                const float r0 = p->reference_ear_distance * 0.0005f;
                const float sn = std::sin(a.delay * float(M_PI / 180.0));
                dl = std::fmax(0.0f, 1.0f - 1000.0f * (head.r - r0) * sn / 340.0f);
                dr = std::fmax(0.0f, 1.0f + 1000.0f * (head.r - r0) * sn / 340.0f);
            }
        }
        set.delay_ms[i][0] = dl;
        set.delay_ms[i][1] = dr;
        float rear, up, down;
        const float wa = warpAzimuth(a.az, p->shadow_azimuth_warp);
        const float we = warpElevation(a.el, p->shadow_elevation_warp);
        // Measuring from straight ahead gives weights for this direction alone.
        directionWeights(0.0f, 0.0f, wa, we, &rear, &up, &down);
        setColour(set.rear[i], 4, rear, kRearPos, kRearNeg, p->colour_depth);
        setColour(set.up[i], 5, up, kUpPos, kUpNeg, p->colour_depth);
        setColour(set.down[i], 4, down, kDownPos, kDownNeg, p->colour_depth);
    }
    set.bspline_fractional = p->delay_flags != 0;
    copyDelaySettings(p, &set);
    outputStages(p, s, &set);
    set.flags = p->flags;
    // Mutes beyond source_count are cleared.
    for (int i = 0; i < KV_HRTF_MAX_SOURCES; ++i) set.mute[i] = i < s->source_count ? p->mute[i] : 0;
    post(s);
    endWrite(s);
}

void kv_hrtf_update_sources(const kv_hrtf_params* p, const float* azimuth_now, const float* elevation_now,
                            kv_hrtf* s) {
    // Because it only tries, this writer never waits.
    if (!tryBeginWrite(s)) return;  // another writer is busy: the next block brings fresh directions
    kv_hrtf_set& set = s->pending;
    const Head head = headOf(p, s->sample_rate);
    const float spread = p->ear_distance / 340.0f;
    for (int i = 0; i < s->source_count; ++i) {
        const Angles ref = anglesOf(p, p->azimuth[i], p->elevation[i]);
        const Angles now = anglesOf(p, azimuth_now[i], elevation_now[i]);
        float lr, rr, lc, rc;
        shadowGains(ref.shadow, &lr, &rr);
        shadowGains(now.shadow, &lc, &rc);
        // The shadow gains are the current gains divided by the reference gains, normalised to l²
        // + r² = 2. An unchanged direction gives 1 and 1.
        float l = lc / lr, r = rc / rr;
        const float n = std::sqrt(2.0f / (l * l + r * r));
        l *= n, r *= n;
        const float w = std::pow(10.0f, p->gain_db[i] / 20.0f);
        shadowFilter(l, w, head.omega, head.k, set.shadow[i][0]);
        shadowFilter(r, w, head.omega, head.k, set.shadow[i][1]);
        float dl0, dr0, dl1, dr1;
        earDelays(head.r, ref.delay, &dl0, &dr0);
        earDelays(head.r, now.delay, &dl1, &dr1);
        // The delays are the ear spread plus the change from the reference, so the change can go
        // either way without falling below 0. For example, an ear distance of 240 and no movement
        // give about 0.706 ms at both ears.
        set.delay_ms[i][0] = std::fmax(0.0f, spread + dl1 - dl0);
        set.delay_ms[i][1] = std::fmax(0.0f, spread + dr1 - dr0);
        float rear, up, down;
        directionWeights(warpAzimuth(ref.az, p->shadow_azimuth_warp), warpElevation(ref.el, p->shadow_elevation_warp),
                         warpAzimuth(now.az, p->shadow_azimuth_warp), warpElevation(now.el, p->shadow_elevation_warp),
                         &rear, &up, &down);
        // Only the rear colouring is updated here. The up and down targets and the mutes keep
        // their values in the pending set.
        setColour(set.rear[i], 4, rear, kRearPos, kRearNeg, p->colour_depth);
    }
    set.bspline_fractional = 1;
    copyDelaySettings(p, &set);
    outputStages(p, s, &set);
    set.flags = p->flags;
    post(s);
    endWrite(s);
}

int kv_hrtf_load_brirs(const kv_hrtf_params* p, kv_hrtf* s, kv_hrtf_buffers* b) {
    if (s->room_length == 0) return 0;
    // work receives the high-passed copy used only for the energy.
    float* work = KV_ALLOC(float, size_t(s->room_length));
    if (!work) return KV_HRTF_NO_MEMORY;
    // Transforms use scratch of their own: the convolvers' scratch belongs to the audio thread.
    kv_rir_work transform{};
    if (kv_rir_work_create(&s->rooms[0], &transform) != 0) {
        std::free(work);
        return KV_HRTF_NO_MEMORY;
    }
    beginWrite(s);
    // Claim the spare spectra when idle or posted but not yet taken; while the
    // audio thread swaps them in (a few pointer swaps), wait.
    for (;;) {
        int32_t expected = __atomic_load_n(&s->rooms_posted, __ATOMIC_ACQUIRE);
        // The claim succeeds from idle and also from posted. In the posted case the spares that
        // were not yet taken are filled again before the audio thread swaps them in.
        if (expected != kRoomsTaking &&
            __atomic_compare_exchange_n(&s->rooms_posted, &expected, kRoomsFilling, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            break;
        std::this_thread::yield();
    }
    kv_biquad hp;
    kv_biquad_high_pass(&hp, 5000.0f, s->sample_rate);
    for (int i = 0; i < s->source_count; ++i)
        for (int e = 0; e < 2; ++e) {
            const float* h = e ? p->room_right[i] : p->room_left[i];
            const int c = 2 * i + e;
            // A missing response leaves a zero spectrum and zero energy for that ear.
            if (!h) {
                std::memset(b->room_spare[c], 0, sizeof(float) * size_t(kv_rir_spectra_size(&s->rooms[c])));
                s->room_energy[i][e] = 0.0f;
                continue;
            }
            kv_rir_transform_response(&s->rooms[c], &transform, h, b->room_spare[c]);
            kv_biquad_state mem{};
            // The energy is the sum of squares, in double, of the response after a 5 kHz
            // high-pass.
            kv_biquad_process(&hp, &mem, h, work, s->room_length);
            double energy = 0;
            for (int n = 0; n < s->room_length; ++n) energy += double(work[n]) * work[n];
            s->room_energy[i][e] = float(energy);
        }
    // After this store the audio thread swaps the spectra in at the start of its next block.
    __atomic_store_n(&s->rooms_posted, kRoomsPosted, __ATOMIC_RELEASE);
    endWrite(s);
    // The null convolver arguments leave only the transform work to be released.
    kv_rir_free(nullptr, nullptr, &transform);
    std::free(work);
    return 0;
}

void kv_hrtf_reset(kv_hrtf* s, kv_hrtf_buffers* b) {
    assert(__atomic_load_n(&s->running, __ATOMIC_ACQUIRE) == 0);
    // applyDelays runs again in case no fresh set was posted. The line resets that follow then
    // jump each current delay to its target.
    takeSet(s, b);
    applyDelays(s);
    const kv_hrtf_set& set = inUse(s);
    for (int i = 0; i < s->source_count; ++i)
        for (int e = 0; e < 2; ++e) {
            kv_fractdel_reset(&s->slewed[i][e], &b->slewed[i][e]);
            kv_bspline_delay_reset(&s->bspline[i][e], &b->bspline[i][e]);
            // The shadow coefficients and colour mixes start at their targets, so the first block
            // has no glide.
            std::memcpy(b->shadow[i][e], set.shadow[i][e], sizeof b->shadow[i][e]);
            b->shadow_memory[i][e][0] = b->shadow_memory[i][e][1] = 0.0f;
        }
    std::memcpy(b->rear, set.rear, sizeof b->rear);
    std::memcpy(b->up, set.up, sizeof b->up);
    std::memcpy(b->down, set.down, sizeof b->down);
    std::memset(b->rear_memory, 0, sizeof b->rear_memory);
    std::memset(b->up_memory, 0, sizeof b->up_memory);
    std::memset(b->down_memory, 0, sizeof b->down_memory);
    std::memset(b->shelf_memory, 0, sizeof b->shelf_memory);
    std::memset(b->lfe_memory, 0, sizeof b->lfe_memory);
    if (s->extra_outputs) {
        for (int k = 0; k < 2; ++k) {
            kv_dynamics_reset(&b->dynamics[k]);
            kv_gd1_reset(&s->extra_line[k], &b->extra_line[k]);
            kv_gd1_reset(&s->main_line, &b->main_line[k]);
        }
    }
    if (s->room_length)
        for (int c = 0; c < 2 * s->source_count; ++c) kv_rir_reset(&s->rooms[c], &b->rooms[c]);
}

void kv_hrtf_mix_ears(kv_hrtf* s, kv_hrtf_buffers* b, float* const* inputs, float* const* outputs, int paired) {
    const kv_hrtf_set& set = inUse(s);
    const int n = s->block_size, flags = s->flags;
    const bool rooms = s->room_length && (flags & KV_HRTF_ROOMS);
    // With this k the shadow coefficients cover about 78 % of the way to the target in one block.
    const float glide = 1.5f / float(n);
    float* scratch = b->scratch;
    for (int e = 0; e < 2; ++e) {
        if (flags & (e ? KV_HRTF_NO_RIGHT : KV_HRTF_NO_LEFT)) continue;
        for (int i = 0; i < s->source_count; ++i) {
            // Paired inputs give each ear its own signal at index 2i + e. Otherwise both ears read
            // the shared input i.
            float* x = paired ? inputs[2 * i + e] : inputs[i];
            const bool muted = set.mute[i] != 0;
            // A muted input is cleared in place. Its delay line and shadow filter still run on the
            // silence, so their state keeps moving.
            if (muted) clear(x, n);
            if (flags & KV_HRTF_SLEWED_DELAYS)
                kv_fractdel_process(&s->slewed[i][e], &b->slewed[i][e], x, scratch);
            else
                kv_bspline_delay_process(&s->bspline[i][e], &b->bspline[i][e], x, scratch);
            kv_iir1_process_glide(b->shadow[i][e], set.shadow[i][e], b->shadow_memory[i][e], glide, scratch, scratch, n);
            const int c = 2 * i + e;
            // A muted source adds nothing: its lines run on silence and its room is reset.
            if (muted) {
                if (rooms) kv_rir_reset(&s->rooms[c], &b->rooms[c]);
                continue;
            }
            if (rooms) kv_rir_process(&s->rooms[c], &b->rooms[c], &b->room_work[c], scratch, scratch, 0);
            float* y = outputs[e];
            // Each source is added to whatever the output buffer already holds.
            for (int k = 0; k < n; ++k) y[k] += scratch[k];
        }
    }
    if (flags & KV_HRTF_OUTPUT_EQ)
        for (int e = 0; e < 2; ++e) {
            kv_biquad_process(&set.low_shelf, &b->shelf_memory[e][0], outputs[e], outputs[e], n);
            kv_biquad_process(&set.high_shelf, &b->shelf_memory[e][1], outputs[e], outputs[e], n);
        }
    if (!s->extra_outputs) return;
    for (int k = 0; k < s->extra_outputs; ++k) {
        float* y = outputs[2 + k];
        // The second extra output needs both flag bits. An output that is counted but switched off
        // is cleared.
        const bool on = k == 0 ? (flags & KV_HRTF_THIRD_OUTPUT) != 0
                               : (flags & (KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT)) ==
                                     (KV_HRTF_THIRD_OUTPUT | KV_HRTF_FOURTH_OUTPUT);
        if (!on) {
            clear(y, n);
            continue;
        }
        const float own = set.own_gain[k], sum = set.sum_gain[k] * 0.5f;
        const float* l = outputs[0];
        const float* r = outputs[1];
        // Each extra output keeps its own signal times own_gain and adds (left + right) / 2 times
        // sum_gain. The main outputs are read here before their own delay.
        for (int j = 0; j < n; ++j) y[j] = own * y[j] + (l[j] + r[j]) * sum;
        // The two stored sections run a, b, a, b over four separate memories.
        for (int m = 0; m < 4; ++m) kv_biquad_process(&set.lfe_low_pass[k][m & 1], &b->lfe_memory[k][m], y, y, n);
        float* ch[1] = {y};
        kv_dynamics_process(&set.dynamics[k], &b->dynamics[k], ch, ch);
        // The extra outputs are delayed by their own delay plus main_delay_ms. Then the main
        // outputs are delayed by main_delay_ms.
        kv_gd1_process(&s->extra_line[k], &b->extra_line[k], y, y, n);
    }
    for (int e = 0; e < 2; ++e) kv_gd1_process(&s->main_line, &b->main_line[e], outputs[e], outputs[e], n);
}

int kv_hrtf_process(kv_hrtf* s, kv_hrtf_buffers* b, float* const* inputs, float* const* outputs) {
    BlockGuard guard(s);
    takeSet(s, b);
    const kv_hrtf_set& set = inUse(s);
    const int n = s->block_size;
    if (s->flags & KV_HRTF_BYPASS) {
        // Input j feeds ear j % 2 and belongs to source j / 2.
        for (int j = 0; j < 2 * s->source_count; ++j) {
            if (set.mute[j / 2]) {
                clear(inputs[j], n);
                continue;
            }
            float* y = outputs[j % 2];
            for (int k = 0; k < n; ++k) y[k] += inputs[j][k];
        }
        return 0;
    }
    if (!(s->flags & KV_HRTF_NO_COLOUR)) {
        for (int i = 0; i < s->source_count; ++i) {
            if (set.mute[i]) continue;  // cleared by the core
            // Both ears' rear passes start from the same saved mix. The mix kept afterwards is the
            // one the right-ear pass leaves.
            const float start[4] = {b->rear[i][0], b->rear[i][1], b->rear[i][2], b->rear[i][3]};
            for (int e = 0; e < 2; ++e) {
                std::memcpy(b->rear[i], start, sizeof start);
                colourGroup(s->bank, 0, 4, 4, b->rear[i], set.rear[i], b->rear_memory[i][e], s->colour_smoothing,
                            inputs[2 * i + e], n);
            }
        }
    }
    kv_hrtf_mix_ears(s, b, inputs, outputs, 1);
    return 0;
}

void kv_hrtf_render(kv_hrtf* s, kv_hrtf_buffers* b, float* const* inputs, float* const* outputs) {
    BlockGuard guard(s);
    takeSet(s, b);
    const kv_hrtf_set& set = inUse(s);
    const int n = s->block_size;
    if (s->flags & KV_HRTF_BYPASS) {
        for (int i = 0; i < s->source_count; ++i) {
            float* x = inputs[i];
            if (set.mute[i]) {
                clear(x, n);
                continue;
            }
            const float a = set.azimuth[i];
            float gl = 0.0f, gr = 0.0f;
            // Within 10 degrees of front or rear both ears get 0.71. Other positive azimuths go
            // fully left, and the rest go fully right.
            if (a < -170.0f || a > 170.0f || (a >= -10.0f && a <= 10.0f))
                gl = gr = 0.71f;
            else if (a > 10.0f)
                gl = 1.0f;
            else
                gr = 1.0f;
            for (int k = 0; k < n; ++k) outputs[0][k] += gl * x[k], outputs[1][k] += gr * x[k];
        }
        return;
    }
    if (!(s->flags & KV_HRTF_NO_COLOUR)) {
        for (int i = 0; i < s->source_count; ++i) {
            if (set.mute[i]) continue;
            float* x = inputs[i];
            const float k = s->colour_smoothing;
            // All three colour groups process the shared mono input in place, before the ears
            // split.
            colourGroup(s->bank, 0, 4, 4, b->rear[i], set.rear[i], b->rear_memory[i][0], k, x, n);
            colourGroup(s->bank, 8, 13, 5, b->up[i], set.up[i], b->up_memory[i], k, x, n);
            colourGroup(s->bank, 18, 22, 4, b->down[i], set.down[i], b->down_memory[i], k, x, n);
        }
    }
    kv_hrtf_mix_ears(s, b, inputs, outputs, 0);
}

void kv_hrtf_get_levels(const kv_hrtf_buffers* b, float levels[10]) {
    for (int k = 0; k < 2; ++k) {
        kv_dynamics_levels l;
        kv_dynamics_get_levels(&b->dynamics[k], l);
        // The ten values are five per extra output. Both dynamics states are read whatever the
        // number of extra outputs.
        std::memcpy(levels + 5 * k, l, 5 * sizeof(float));  // all but the long-term level
    }
}

void kv_hrtf_free(kv_hrtf* s, kv_hrtf_buffers* b) {
    assert(__atomic_load_n(&s->running, __ATOMIC_ACQUIRE) == 0);
    kv_spatial_detail::freeAndNull(b->scratch);
    // Every slot up to KV_HRTF_MAX_SOURCES and both extra lines are freed, whatever the counts
    // chosen at init.
    for (int i = 0; i < KV_HRTF_MAX_SOURCES; ++i)
        for (int e = 0; e < 2; ++e) {
            kv_fractdel_free(&b->slewed[i][e]);
            kv_bspline_delay_free(&b->bspline[i][e]);
        }
    for (int c = 0; c < 2 * KV_HRTF_MAX_SOURCES; ++c) {
        kv_rir_free(&s->rooms[c], &b->rooms[c], &b->room_work[c]);
        kv_spatial_detail::freeAndNull(b->room_spare[c]);
    }
    for (int k = 0; k < 2; ++k) {
        kv_gd1_free(&b->extra_line[k]);
        kv_gd1_free(&b->main_line[k]);
    }
}

}  // extern "C"
