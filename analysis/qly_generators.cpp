/*
 * Generates the Testing page's signals into qly_signal_buffer and band-limits them there in place
 * with biquad cascades. White noise from a xorshift source is scaled to a per-type RMS level. It
 * then passes through the rate's pinking table and then a weighting table or Butterworth sections.
 * The glide and tone burst instead synthesise a sine whose frequency is smoothed toward f times a
 * ratio that changes geometrically each sample. Filter states live in the block given to
 * qly_generators_attach, which must come first, and persist across calls so consecutive blocks
 * join up. abc_weighting needs no attachment.
 */
#include "qly_generators.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Every generator overwrites this from index 0. Callers must copy the samples out before the next
// generator call.
float qly_signal_buffer[QLY_SIGNAL_BUFFER_LEN];

namespace {

const double kTwoPi = 6.283185307179586;

// ---- Filter tables: (b0, b1, b2, a1, a2) per biquad, one set per rate. ----

struct Table {
    // Matched exactly against fs, so 44100.5 Hz finds no table.
    float rate;
    // Rows of bq in use; the cascade's order is twice this.
    int sections;
    float bq[3][5];
};

// Read only by abc_weighting, three sections per rate.
const Table kAWeighting[3] = {
    {44100.0f, 3,
     {{1942.76099f, -3885.52197f, 1942.76099f, -1.99413896f, 0.994147182f},
      {557.733582f, -1115.46704f, 557.733582f, -0.1400643f, 0.00490450114f},
      {2.36149504e-07f, 4.72299092e-07f, 2.36149504e-07f, -1.88488996f, 0.886410713f}}},
    {48000.0f, 3,
     {{1943.224f, -3886.448f, 1943.224f, -1.99461401f, 0.994621396f},
      {602.39032f, -1204.78101f, 602.39032f, -0.224090293f, 0.01255411f},
      {2.00270193e-07f, 4.005405e-07f, 2.00270193e-07f, -1.89385998f, 0.895149827f}}},
    {96000.0f, 3,
     {{1945.84302f, -3891.68604f, 1945.84302f, -1.99730504f, 0.997307122f},
      {995.19043f, -1990.38098f, 995.19043f, -0.858686388f, 0.184335604f},
      {5.142806e-08f, 1.02856099e-07f, 5.142806e-08f, -1.94581902f, 0.946150303f}}},
};

// About -3 dB per octave.
const Table kPinking[3] = {
    {44100.0f, 2,
     {{0.282327414f, -0.532804906f, 0.250757009f, -1.965464f, 0.965554297f},
      {0.396422803f, 0.0781269222f, -0.0565952584f, -0.324898392f, -0.257147193f}}},
    {48000.0f, 2,
     {{0.281399399f, -0.533522308f, 0.252359211f, -1.96824002f, 0.968315721f},
      {0.373335302f, 0.0380782895f, -0.0512066893f, -0.447964609f, -0.191828504f}}},
    {96000.0f, 2,
     {{0.276172608f, -0.537661195f, 0.261548191f, -1.98402703f, 0.984045923f},
      {0.302503288f, -0.172609106f, 0.000295721198f, -0.998722672f, 0.128912598f}}},
};

// Noise type 2 ("Dolby Noise" on the Testing page).
const Table kWeighting2[3] = {
    {44100.0f, 3,
     {{0.1423565f, 0.0f, -0.1423565f, -1.79797304f, 0.807139575f},
      {0.972434282f, -1.93063605f, 0.958213508f, -1.926525f, 0.926845312f},
      {0.158597603f, -0.0788676888f, 0.000737515977f, -1.26273096f, 0.343198389f}}},
    {48000.0f, 3,
     {{0.131835401f, 0.0f, -0.131835401f, -1.81357896f, 0.821378112f},
      {0.974455476f, -1.93580306f, 0.961357772f, -1.93232203f, 0.932593703f},
      {0.153450698f, -0.0807701871f, 0.00080951408f, -1.27961099f, 0.353100687f}}},
    {96000.0f, 3,
     {{0.0689928904f, 0.0f, -0.0689928904f, -1.90440094f, 0.906442821f},
      {0.986597896f, -1.96654606f, 0.979950488f, -1.96566105f, 0.965729475f},
      {0.125742897f, -0.0918606594f, 0.00139734196f, -1.38012302f, 0.4154028f}}},
};

// Noise type 3 ("THX Noise"): three band passes.
const Table kWeighting3[3] = {
    {44100.0f, 3,
     {{0.0968742073f, 0.0f, -0.0968742073f, -1.78787994f, 0.806251585f},
      {0.101411998f, 0.0f, -0.101411998f, -1.77995002f, 0.846890986f},
      {0.101411998f, 0.0f, -0.101411998f, -1.94884098f, 0.954366207f}}},
    {48000.0f, 3,
     {{0.0896605998f, 0.0f, -0.0896605998f, -1.80505204f, 0.820678771f},
      {0.0935601294f, 0.0f, -0.0935601294f, -1.80139101f, 0.858286202f},
      {0.0935601294f, 0.0f, -0.0935601294f, -1.95333898f, 0.958011985f}}},
    {96000.0f, 3,
     {{0.0468264185f, 0.0f, -0.0468264185f, -1.90226197f, 0.906347215f},
      {0.0479077697f, 0.0f, -0.0479077697f, -1.91139495f, 0.92618221f},
      {0.0479077697f, 0.0f, -0.0479077697f, -1.97763503f, 0.978816211f}}},
};

// The table's cascade for the rate (exactly), as an IIR record without a
// first-order section. Returns false when the rate has no table.
bool table_filter(const Table (&t)[3], float fs, kv_iir_filter* out)
{
    // Scans the three rates in order and takes the first exact match.
    for (const Table& e : t) {
        if (e.rate != fs)
            continue;
        *out = kv_iir_filter{};
        // Three sections give order 6, two give 4. The record was just zeroed, so its first-order
        // section stays empty.
        out->order = static_cast<uint32_t>(2 * e.sections);
        for (int i = 0; i < e.sections; ++i) {
            kv_biquad& b = out->biquad[i];
            b.b0 = e.bq[i][0];
            b.b1 = e.bq[i][1];
            b.b2 = e.bq[i][2];
            b.a1 = e.bq[i][3];
            b.a2 = e.bq[i][4];
        }
        return true;
    }
    return false;
}

// ---- Attached library state ----

const float* g_fs = nullptr;
// Null until qly_generators_attach; attached() checks both pointers.
qly_generator_states* g_st = nullptr;

// ---- White noise: our own source of integers 0..32767 (15 bits). ----

uint32_t g_noise = 0x2545F491u;

// Shifting the 32-bit state right by 17 keeps its top 15 bits, giving 0..32767. A nonzero state
// never becomes zero under these xorshift steps.
inline int noise15()
{
    // xorshift32; the top 15 bits are the sample.
    uint32_t x = g_noise;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_noise = x;
    return static_cast<int>(x >> 17);
}

// White noise of RMS level L: (r 2^-15 - 0.5) L sqrt(12).
inline float white(float level)
{
    // r / 32768 lies in [0, 1), so after subtracting 0.5 the value is uniform in [-0.5, 0.5) with
    // RMS 1/sqrt(12). Multiplying by sqrt(12) gives RMS level, so level 0.1 peaks near ±0.173.
    return (static_cast<float>(noise15()) * (1.0f / 32768.0f) - 0.5f) * level * 3.46410162f;
}

// ---- Glide and tone-burst statics (kept for the program's life). ----

struct Glide {
    // Smoothed instantaneous frequency (Hz) that the phase advances by.
    float current = 1000.0f;
    int last_type = 0;
    // Multiplier on f that the smoothing chases; it moves by step every sample.
    float ratio = 1.0f;
    // Per-sample factor: above 1 the glide rises, below 1 it falls, and exactly 1 (the start)
    // holds.
    float step = 1.0f;
    float phase = 0.0f;
} g_glide;

// Its fields are set on each restart and otherwise carried between calls.
struct ToneBurst {
    float ratio = 1.0f;
    float upper = 2000.0f;
    float step = 1.0f;
    float base = 1000.0f;
    float current = 1000.0f;
    float phase = 0.0f;
} g_tone;

// Amplitude of both sines, which is -8 dB.
const float kToneLevel = 0.398107171f;  // 10^-0.4

// RMS levels of the noise types 0..6 and the noise-burst types 0..4.
const float kNoiseLevel[7] = {0.1f, 0.537031796f, 1.2956867f, 1.30316678f, 0.537031796f, 0.537031796f, 1.30316678f};
const float kBurstLevel[5] = {0.1f, 0.537031796f, 0.687859912f, 0.860993752f, 0.860993752f};

// Nearest integer, halves away from zero; saturates, and NaN (a time read from a
// damaged project) counts as 0.
int nearest(double x)
{
    // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const double r = std::round(x);
    // Only a NaN compares unequal to itself.
    if (!(r == r))
        return 0;
    // Values beyond the int range clamp to INT32_MAX or INT32_MIN rather than being cast.
    return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : static_cast<int>(r);
}

// Second-order Butterworth low or high pass at f for the rate, as one biquad.
kv_biquad butterworth(bool high, float f, float fs)
{
    kv_iir_poly p{};
    if (high)
        kv_iir_butterworth_hp(&p, 2, f, fs);
    else
        kv_iir_butterworth_lp(&p, 2, f, fs);
    float c[5] = {};
    // Converts the polynomial to five coefficients, copied below as b0, b1, b2, a1, a2.
    kv_iir_poly_to_biquad(c, &p);
    kv_biquad b{};
    b.b0 = c[0];
    b.b1 = c[1];
    b.b2 = c[2];
    b.a1 = c[3];
    b.a2 = c[4];
    return b;
}

// The coefficients are redesigned on every call, but the caller's state carries over, so f may
// change between blocks without restarting the filter.
void run_lp(float f, float fs, kv_biquad_state* st, float* x, int n)
{
    const kv_biquad b = butterworth(false, f, fs);
    kv_iir_filter2f(&b, st, x, x, n);
}

void run_hp(float f, float fs, kv_biquad_state* st, float* x, int n)
{
    const kv_biquad b = butterworth(true, f, fs);
    kv_iir_filter2f(&b, st, x, x, n);
}

bool attached() { return g_fs && g_st; }

// The gliding sine of noise type 7.
void glide(float f, float glide_ms, float bw_oct, float fs, float* out, int count)
{
    // The first call starts the frequency at f. last_type starts at 0 and only this function sets
    // it.
    Glide& g = g_glide;
    if (g.last_type != 7) {
        g.current = f;
        g.last_type = 7;
    }
    if (bw_oct < 0.02f)
        g.ratio = 1.0f;
    // With f 1000 and bw_oct 2: lo 0.5, top 2000, hi 2. At fs 48000 the top would be capped at
    // 21600.
    const float lo = std::pow(2.0f, -bw_oct / 2.0f);
    const float top = std::fmin(f * std::pow(2.0f, bw_oct / 2.0f), 0.45f * fs);
    const float hi = top / f;
    // The step is reconsidered only at the start of a call. A rising glide keeps its step while
    // below hi; otherwise r = lo/hi turns it downward. A falling glide keeps its step while above
    // lo; otherwise r = hi/lo turns it upward. The power spreads r over glide_ms worth of samples,
    // so in the example 1000 ms at 48 kHz gives step 0.25^(1/48000). The very first call, with
    // step 1, starts downward.
    if (!(g.step > 1.0f && g.ratio < hi)) {
        const float r = g.step >= 1.0f ? (f * lo) / top : top / (f * lo);
        if (!(g.step < 1.0f && g.ratio > lo))
            g.step = std::pow(r, 1.0f / (fs * 0.001f * glide_ms));
    }
    // One-pole smoothing coefficient. Its time constant is about fs / 50 samples, which is 20 ms
    // at any rate.
    const float a = 50.0f / fs;
    for (int i = 0; i < count; ++i) {
        out[i] = std::sin(g.phase) * kToneLevel;
        g.current = a * f * g.ratio + (1.0f - a) * g.current;
        g.phase += static_cast<float>(kTwoPi) * g.current / fs;
        if (g.phase > static_cast<float>(kTwoPi))
            g.phase -= static_cast<float>(kTwoPi);
        g.ratio *= g.step;
        // Caps the ratio at hi; a NaN ratio is also set to hi. Nothing caps it at lo, so a falling
        // glide may pass lo until the next call.
        if (!(g.ratio < hi))
            g.ratio = hi;
    }
}

// The tone burst of burst type 5.
void tone_burst(float f, float burst_ms, float bw_oct, float fs, float* out, int count)
{
    ToneBurst& t = g_tone;
    qly_generator_states* st = g_st;
    if (bw_oct < 0.02f)
        t.ratio = 1.0f;
    // Each restart starts the sweep at f lo with phase 0. The step takes the ratio from lo up to
    // upper / f in burst_ms worth of samples; the smoothing lags, so the top is reached a little
    // later.
    if (st->burst_restart == 1) {
        t.ratio = std::pow(2.0f, -bw_oct / 2.0f);
        t.upper = std::fmin(f * std::pow(2.0f, bw_oct / 2.0f), 0.45f * fs);
        t.base = f;
        t.current = f * t.ratio;
        t.step = std::pow(t.upper / t.current, 1.0f / (fs * 0.001f * burst_ms));
        t.phase = 0.0f;
    }
    const float a = 50.0f / fs;
    // 0.3 s of silence in samples, 14400 at 48 kHz.
    const int silence = nearest(0.3 * fs);
    for (int i = 0; i < count; ++i) {
        const int c = st->burst_count;
        if (c < INT32_MAX)  // a tone that never reaches its top must not overflow the counter
            st->burst_count = c + 1;
        // The burst starts only once the silence counter has reached 0 and the sine is near a zero
        // crossing (|sin| < 0.1). After a restart the phase is 0, so it starts at once.
        if (c >= 0 && std::fabs(std::sin(t.phase)) < 0.1f) {
            st->burst_restart = 0;
        } else if (st->burst_restart) {
            out[i] = 0.0f;  // waiting for the next burst: the phase stands still
            continue;
        }
        out[i] = std::sin(t.phase) * kToneLevel;
        t.current = a * t.base * t.ratio + (1.0f - a) * t.current;
        // Reaching the top ends the burst. The counter goes back to -silence, but the sweep state
        // is reset only at the start of the next call.
        if (t.upper <= t.current) {
            st->burst_count = -silence;
            st->burst_restart = 1;
        }
        t.phase += static_cast<float>(kTwoPi) * t.current / fs;
        if (t.phase > static_cast<float>(kTwoPi))
            t.phase -= static_cast<float>(kTwoPi);
        t.ratio *= t.step;
    }
}

}  // namespace

// Stores the pointers only. fs is read anew on every generator call, so a new rate applies from
// the next block.
extern "C" void qly_generators_attach(const float* fs, qly_generator_states* states)
{
    g_fs = fs;
    g_st = states;
}

extern "C" void qly_reset_generator_states(qly_generator_states* states)
{
    // burst_count survives the reset, so a burst in progress keeps its place in the on/off cycle.
    const int count = states->burst_count;
    *states = qly_generator_states{};
    states->burst_count = count;
    // Makes the next tone burst restart its sweep from the bottom.
    states->burst_restart = 1;
}

extern "C" void qly_noise_seed(unsigned int seed)
{
    // Spread the seed so that nearby seeds give unrelated noise; never zero.
    uint32_t x = seed * 0x9E3779B9u + 0x7F4A7C15u;
    // Folds the high half into the low bits, which the xorshift's first step would otherwise leave
    // little mixed.
    x ^= x >> 16;
    // A zero state would make xorshift output zero forever, so the default state is used instead.
    g_noise = x ? x : 0x2545F491u;
}

extern "C" qly_status qly_noisegenerator(float, float, float f, float glide_ms, float bw_oct, int, int type, int count)
{
    // A count up to QLY_SIGNAL_BUFFER_LEN fits the buffer; anything else returns before any write.
    if (type < 0 || type > 7 || count < 0 || count > QLY_SIGNAL_BUFFER_LEN || !attached())
        return QLY_ERR_ARG;
    const float fs = *g_fs;
    float* out = qly_signal_buffer;
    // The glide draws no random numbers, so the noise source does not advance.
    if (type == 7) {
        glide(f, glide_ms, bw_oct, fs, out, count);
        return QLY_OK;
    }
    for (int i = 0; i < count; ++i)
        out[i] = white(kNoiseLevel[type]);
    if (type == 0)
        return QLY_OK;

    kv_iir_filter pink, weight;
    // Every filtered type needs the pink table. At a rate without one, the error is returned with
    // the white noise already in the buffer.
    if (!table_filter(kPinking, fs, &pink))
        return QLY_ERR_ARG;
    qly_generator_states* st = g_st;
    kv_iir_filterNf(&pink, st->noise_pink, out, out, count);
    switch (type) {
    case 2:
        // The return value can be ignored because the weighting tables cover the same three rates
        // as the pinking table, which has already matched.
        table_filter(kWeighting2, fs, &weight);
        kv_iir_filterNf(&weight, st->noise_w2, out, out, count);
        break;
    case 3:
        table_filter(kWeighting3, fs, &weight);
        kv_iir_filterNf(&weight, st->noise_w3, out, out, count);
        break;
    case 4:
        run_lp(f, fs, &st->noise_lp, out, count);
        break;
    case 5:
        run_hp(f, fs, &st->noise_hp, out, count);
        break;
    case 6:
        // The band edges lie half the bandwidth either side of f: f 1000 with bw_oct 1 gives a low
        // pass at about 1414 Hz and a high pass at about 707 Hz.
        run_lp(f * std::pow(2.0f, bw_oct / 2.0f), fs, &st->noise_bp_lp, out, count);
        run_hp(f * std::pow(2.0f, -bw_oct / 2.0f), fs, &st->noise_bp_hp, out, count);
        break;
    default:
        break;
    }
    return QLY_OK;
}

extern "C" qly_status qly_burstgenerator(float, float, float f, float burst_ms, float bw_oct, int, int type, int count)
{
    if (type < 0 || type > 5 || count < 0 || count > QLY_SIGNAL_BUFFER_LEN || !attached())
        return QLY_ERR_ARG;
    const float fs = *g_fs;
    float* out = qly_signal_buffer;
    qly_generator_states* st = g_st;
    if (type == 5) {
        tone_burst(f, burst_ms, bw_oct, fs, out, count);
        return QLY_OK;
    }
    // Samples of the on phase, for example 4800 for 100 ms at 48 kHz.
    const int on = nearest(static_cast<double>(burst_ms) * 0.001 * fs);
    const int off = nearest(0.3 * fs);
    for (int i = 0; i < count; ++i) {
        // count + 1 > on, written so that the counter never overflows
        st->burst_count = st->burst_count >= on ? -off : st->burst_count + 1;
        // Drawn on every sample, silent ones included, so the noise sequence advances at the same
        // rate either way.
        const float w = white(kBurstLevel[type]);
        out[i] = st->burst_count < 1 ? 0.0f : w;
    }
    kv_iir_filter pink;
    if (!table_filter(kPinking, fs, &pink))
        return QLY_ERR_ARG;
    kv_iir_filterNf(&pink, st->burst_pink, out, out, count);
    switch (type) {
    case 2:
        run_lp(f, fs, &st->burst_lp, out, count);
        break;
    case 3:
        run_hp(f, fs, &st->burst_hp, out, count);
        break;
    case 4:
        run_lp(f * std::pow(2.0f, bw_oct / 2.0f), fs, &st->burst_bp_lp, out, count);
        run_hp(f * std::pow(2.0f, -bw_oct / 2.0f), fs, &st->burst_bp_hp, out, count);
        break;
    default:
        break;
    }
    return QLY_OK;
}

extern "C" qly_status qly_filter_signal(float f, float bw_oct, float* samples, int type, int count, int channel)
{
    // Channel and type are checked before the no-op cases, so a bad channel fails even with
    // nothing to filter.
    if (channel < 0 || channel >= QLY_FILTER_CHANNELS || type > 3 || !attached())
        return QLY_ERR_ARG;
    // Type 0 or below, an empty count or null samples return success without touching anything.
    if (type <= 0 || count < 1 || !samples)
        return QLY_OK;
    const float fs = *g_fs;
    qly_generator_states* st = g_st;
    switch (type) {
    case 1:
        run_lp(f, fs, &st->filt_lp[channel], samples, count);
        break;
    case 2:
        run_hp(f, fs, &st->filt_hp[channel], samples, count);
        break;
    default:
        run_lp(f * std::pow(2.0f, bw_oct / 2.0f), fs, &st->filt_bp_lp[channel], samples, count);
        run_hp(f * std::pow(2.0f, -bw_oct / 2.0f), fs, &st->filt_bp_hp[channel], samples, count);
        break;
    }
    return QLY_OK;
}

extern "C" qly_status abc_weighting(float* out, const float* in, int n, int /*kind*/, float fs)
{
    kv_iir_filter a;
    if (!table_filter(kAWeighting, fs, &a))
        return QLY_ERR_ARG;
    if (n < 1)
        return QLY_OK;
    // A fresh zeroed state on every call means consecutive blocks are each weighted from rest,
    // with no carry-over between calls.
    float state[18] = {};
    kv_iir_filterNf(&a, state, in, out, n);
    return QLY_OK;
}
