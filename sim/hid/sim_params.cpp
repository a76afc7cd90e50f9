/* The simulated unit's parameter map: what each (group, index) holds, its
 * request form, range and the firmware that knows it; factory settings;
 * identification payload; the EEPROM state file. */
#include "sim_internal.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <fstream>
#include <sstream>

namespace zorsim {
namespace detail {

namespace {

// Short names for the Access bits, used in the table's access column.
constexpr int R = kRead, W = kWrite, RW = kRead | kWrite, C = kCommand;

/* Gain encoding: dB * 20 + 1920, rounded. */
constexpr long G(double db) { return static_cast<long>(db * 20.0 + 1920.0 + (db >= -96.0 ? 0.5 : -0.5)); }

// Each row lists group, index, sub-index bytes, highest sub-index, kind, value length, access,
// first firmware, only firmware, and range. find_param searches these rows in order. Gains use G:
// G(-80) = 320, G(10) = 2120 and G(-20.1) = 1518. A fw_min of 302 means firmware 3.02.
const std::vector<ParamDef> kTable = {
    /* group 0: device and display */
    {0, 0, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 100},
    {0, 1, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 1},
    {0, 2, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 1},
    {0, 3, 0, 0, Kind::Pair, 2, RW, 0, 0, 0, 1},
    {0, 4, 0, 0, Kind::Pair, 2, RW, 0, 0, 0, 17},
    {0, 5, 0, 0, Kind::Cmd, 0, C, 0, 0, 0, 0},
    {0, 6, 0, 0, Kind::Ident, 26, R, 0, 0, 0, 0},
    {0, 7, 0, 0, Kind::U8, 1, W, 0, 0, 0, 2},
    {0, 8, 0, 0, Kind::Bytes, 62, W, 0, 0, 0, 0},
    {0, 9, 0, 0, Kind::Cmd, 0, C, 0, 0, 0, 0},
    {0, 10, 0, 0, Kind::U16, 2, RW, 0, 0, 5, 200},
    {0, 16, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 1},
    {0, 17, 0, 0, Kind::Cmd, 0, C, 0, 0, 0, 0},
    {0, 18, 0, 0, Kind::U8, 1, W, 0, 0, 0, 1},
    {0, 19, 0, 0, Kind::Cmd, 0, C, 0, 0, 0, 0},
    {0, 21, 0, 0, Kind::U8, 1, RW, 302, 0, 0, 1},
    {0, 22, 0, 0, Kind::U8, 1, RW, 302, 0, 0, 1},
    {0, 23, 0, 0, Kind::U8, 1, RW, 302, 0, 0, 1},
    {0, 24, 0, 0, Kind::U8, 1, W, 0, 0, 0, 0},
    /* group 1: control */
    {1, 0, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 255},
    {1, 1, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 15},
    {1, 2, 0, 0, Kind::U16, 2, RW, 0, 0, G(-80), G(10)},
    {1, 4, 0, 0, Kind::Bytes, 11, R, 0, 0, 0, 0},
    {1, 5, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 1},
    {1, 6, 1, 3, Kind::U8, 1, RW, 300, 0, 0, 1},
    {1, 7, 1, 3, Kind::U16, 2, RW, 300, 0, G(-96), G(20)},
    {1, 8, 1, 15, Kind::Name, 15, RW, 300, 0, 0, 0},
    {1, 9, 0, 0, Kind::U16, 2, RW, 300, 0, G(-96), G(20)},
    {1, 10, 0, 0, Kind::U16, 2, RW, 300, 0, G(-96), G(20)},
    {1, 11, 0, 0, Kind::U8, 1, RW, 300, 0, 0, 200},
    /* group 2: presets */
    {2, 0, 1, 9, Kind::U8, 1, RW, 0, 0, 0, 26},
    {2, 1, 1, 9, Kind::U8, 1, RW, 0, 0, 0, 26},
    {2, 4, 1, 9, Kind::U8, 1, RW, 0, 0, 0, 26},
    {2, 5, 1, 9, Kind::U8, 1, RW, 0, 400, 0, 1},
    {2, 6, 1, 9, Kind::U16, 2, RW, 0, 0, G(-12), G(12)},
    {2, 7, 1, 9, Kind::U16, 2, RW, 0, 0, 40, 1000},
    {2, 8, 1, 9, Kind::U16, 2, RW, 0, 0, G(-12), G(12)},
    {2, 9, 1, 9, Kind::U16, 2, RW, 0, 0, 1000, 20000},
    {2, 10, 1, 9, Kind::U8, 1, RW, 0, 0, 0, 255},
    {2, 11, 1, 9, Kind::Name, 15, RW, 0, 0, 0, 0},
    {2, 12, 1, 9, Kind::U8, 1, RW, 0, 0, 0, 1},
    {2, 13, 0, 0, Kind::U8, 1, R, 0, 0, 0, 10},
    {2, 14, 0, 0, Kind::Cmd, 0, C, 0, 0, 0, 0},
    {2, 16, 1, 9, Kind::U8, 1, RW, 204, 0, 0, 255},
    {2, 17, 1, 9, Kind::U8, 1, RW, 205, 0, 0, 26},
    {2, 18, 1, 9, Kind::U8, 1, RW, 207, 0, 0, 26},
    {2, 19, 1, 12, Kind::U8, 1, RW, 300, 0, 0, 255},
    {2, 20, 0, 0, Kind::U8, 1, W, 0, 0, 0, 1},
    {2, 21, 1, 9, Kind::U16, 2, RW, 302, 0, G(-10), G(10)},
    {2, 22, 1, 9, Kind::U16, 2, RW, 400, 0, 0, 100},
    {2, 23, 1, 9, Kind::U16, 2, RW, 400, 0, G(-10), G(10)},
    {2, 24, 1, 9, Kind::U8, 1, RW, 401, 0, 0, 26},
    /* group 3: inputs */
    {3, 0, 1, 15, Kind::Name, 15, RW, 0, 0, 0, 0},
    {3, 1, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 250},
    {3, 2, 1, 15, Kind::U16, 2, RW, 0, 0, G(-10), G(20)},
    {3, 3, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 1},
    {3, 4, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 4},
    {3, 5, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 19},
    {3, 6, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 9},
    {3, 7, 0, 0, Kind::U8, 1, R, 0, 0, 0, 16},
    {3, 8, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 3},
    {3, 9, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 1},
    {3, 10, 0, 0, Kind::Name, 15, RW, 0, 0, 0, 0},
    {3, 11, 1, 0, Kind::U8, 1, RW, 0, 0, 0, 2},
    /* group 4: outputs */
    {4, 0, 1, 15, Kind::U16, 2, RW, 0, 0, G(-20.1), G(20)},
    {4, 1, 1, 15, Kind::S16, 2, RW, 0, 0, -5000, 5000},
    {4, 2, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 2},
    {4, 3, 0, 0, Kind::U8, 1, RW, 0, 0, 0, 1},
    {4, 5, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 1},
    {4, 6, 0, 0, Kind::U16, 2, RW, 0, 0, 0, 100},
    /* group 5: bass management */
    {5, 0, 1, 15, Kind::U8, 1, RW, 0, 0, 0, 2},
    {5, 1, 1, 1, Kind::U8, 1, RW, 0, 0, 0, 80},
    {5, 2, 1, 1, Kind::U16, 2, RW, 0, 0, 20, 1000},
    {5, 4, 0, 0, Kind::U16, 2, RW, 0, 0, G(-20), G(20)},
    {5, 5, 0, 0, Kind::U16, 2, RW, 0, 0, G(-96), G(0)},
    {5, 6, 0, 0, Kind::U16, 2, RW, 0, 0, G(-10), G(10)},
    /* group 6: equalisers */
    {6, 0, 2, 15, Kind::Eq, 9, RW, 0, 0, 0, 0},
    {6, 2, 0, 0, Kind::U8, 1, R, 0, 0, 0, 10},
    {6, 3, 0, 0, Kind::U16, 2, RW, 204, 0, G(-96), G(20)},
    /* group 7: loudspeaker setup */
    {7, 0, 0, 0, Kind::Pair, 2, RW, 0, 0, 0, 83},
    {7, 2, 1, 15, Kind::U16, 2, RW, 0, 0, 0, 0xFFFF},
};

// The name alphabet is space, a few punctuation marks, digits and capital letters; lower-case
// letters are refused.
bool name_char_ok(uint8_t c) {
    return c == ' ' || c == '!' || c == '&' || c == '*' || c == '+' || c == '-' || c == '.' || c == '/' ||
           (c >= '0' && c <= '9') || c == ':' || c == '?' || (c >= 'A' && c <= 'Z') || c == '|';
}

// Format 0 suits every model. Formats 1, 2, 4 and 8 need a model code above 0x440. The listed
// formats need a code above 0x840. Any other format is offered only by 0x1000 and 0x1041, so
// format 5 on 0x441 is refused.
bool format_offered(int format, uint16_t model) {
    if (format == 0) return true;
    if (format == 1 || format == 2 || format == 4 || format == 8) return model > 0x440;
    static const int eight[] = {3, 5, 6, 11, 12, 15, 24, 30, 42, 48};
    for (int f : eight)
        if (f == format) return model > 0x840;
    return model == 0x1000 || model == 0x1041;
}

// Low byte first. For example, G(-40) = 1120 = 0x0460 gives {0x60, 0x04}.
std::vector<uint8_t> u16(long v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }

// At most len - 1 characters are copied, so at least one zero terminator remains. With the default
// 15 bytes, a longer text keeps its first 14 characters.
std::vector<uint8_t> name(const std::string& s, size_t len = 15) {
    std::vector<uint8_t> v(len, 0);
    for (size_t i = 0; i < s.size() && i + 1 < len; ++i) v[i] = static_cast<uint8_t>(s[i]);
    return v;
}

std::string model_name(uint16_t model) {
    switch (model) {
    case 0x241: return "ZOR-A";
    case 0x441: return "ZOR-B";
    case 0x841: return "ZOR-C";
    case 0x1041: return "ZOR-D";
    case 0x1000: return "Zor Sound Unit";
    default: return "UNKNOWN";
    }
}

}  // namespace

const std::vector<ParamDef>& param_table() { return kTable; }

// Linear search that returns the first matching row.
const ParamDef* find_param(int group, int index) {
    for (const ParamDef& d : kTable)
        if (d.group == group && d.index == index) return &d;
    return nullptr;
}

// For example, firmware 3.02 gives 302, the scale used by fw_min and the firmware limits in
// check_value.
int firmware_version(const Config& cfg) { return cfg.fw_major * 100 + cfg.fw_minor; }

int model_channels(uint16_t model) {
    switch (model) {
    case 0x241: return 2;
    case 0x441: return 4;
    case 0x841: return 8;
    case 0x1000:
    case 0x1041: return 16;
    default: return 0;
    }
}

// Seven image version bytes come first, then the extra bytes only in the Newer layout, then
// thirteen more bytes. The 16-bit numbers are written low byte first.
std::vector<uint8_t> ident_payload(const Config& c) {
    // Collected in a fixed array: the payload is at most 26 bytes.
    uint8_t p[32];
    size_t n = 0;
    for (uint8_t b : {c.fw_major, c.fw_minor, c.dsp_major, c.dsp_minor, c.hdmi[0], c.hdmi[1], c.hdmi[2]}) p[n++] = b;
    if (c.layout == IdLayout::Newer)
        for (uint8_t b : c.extra) p[n++] = b;
    for (uint8_t b : {c.nmr_major, c.nmr_minor, static_cast<uint8_t>(c.nmr_build1 & 0xFF),
                      static_cast<uint8_t>(c.nmr_build1 >> 8), static_cast<uint8_t>(c.nmr_build2 & 0xFF),
                      static_cast<uint8_t>(c.nmr_build2 >> 8), c.boot_major, c.boot_minor, c.edition, c.options,
                      static_cast<uint8_t>(c.model_code & 0xFF), static_cast<uint8_t>(c.model_code >> 8), c.fw_patch})
        p[n++] = b;
    return std::vector<uint8_t>(p, p + n);
}

// Kinds that are not listed with a check are accepted, and so are Cmd, Ident and Bytes.
std::string check_value(const ParamDef& d, int sub, const uint8_t* v, const Config& cfg) {
    const int fw = firmware_version(cfg);
    char buf[96];
    auto out_of_range = [&](long x) {
        std::snprintf(buf, sizeof buf, "value %ld out of range", x);
        return std::string(buf);
    };
    switch (d.kind) {
    case Kind::Cmd:
    case Kind::Ident:
    case Kind::Bytes:
        return {};
    case Kind::Name: {
        size_t len = static_cast<size_t>(d.len);
        // Preset names on firmware 2.03 or older take 13 bytes: the terminator must come within
        // bytes 0..12, and bytes 13 and 14 must be zero.
        if (d.group == 2 && d.index == 11 && fw <= 203) len = 13;
        size_t n = 0;
        while (n < len && v[n] != 0) ++n;
        if (n == len) return "name without terminator";
        for (size_t i = 0; i < n; ++i)
            if (!name_char_ok(v[i])) return "name character outside the alphabet";
        for (size_t i = len; i < static_cast<size_t>(d.len); ++i)
            if (v[i] != 0) return "name longer than this firmware takes";
        return {};
    }
    case Kind::Pair: {
        // Only the first byte uses the table range. The second byte is limited to 0..1 for (0,4)
        // and to 0..3 for (7,0), and (7,0) also needs a format the model offers.
        const long a = v[0], b = v[1];
        if (a < d.lo || a > d.hi) return out_of_range(a);
        if (d.group == 0 && d.index == 4 && b > 1) return out_of_range(b);
        if (d.group == 7 && d.index == 0) {
            if (b > 3) return out_of_range(b);
            if (!format_offered(static_cast<int>(a), cfg.model_code)) return "speaker format not offered by this model";
        }
        return {};
    }
    case Kind::Eq: {
        const int ch = v[0], cell = v[1];
        // The value holds channel, cell, three 16-bit little-endian numbers and the filter type.
        // The sub-index is not consulted.
        const long freq = v[2] | (v[3] << 8), q = v[4] | (v[5] << 8), gain = v[6] | (v[7] << 8);
        const int type = v[8];
        if (ch > 15 || cell > 9) return "EQ cell out of range";
        if (freq < 20 || freq > 20000) return out_of_range(freq);
        if (q < 20 || q > 2000) return out_of_range(q);
        // Below firmware 3.00, gain runs from G(-18) = 1560 to G(6) = 2040 and type only up to 29.
        const long glo = fw < 300 ? G(-18) : G(-20), ghi = fw < 300 ? G(6) : G(20);
        if (gain < glo || gain > ghi) return out_of_range(gain);
        if (type > (fw < 300 ? 29 : 32)) return out_of_range(type);
        return {};
    }
    case Kind::U8: {
        const long x = v[0];
        long lo = d.lo, hi = d.hi;
        // Units with an edition below 2 accept only 0..1 here.
        if (d.group == 3 && d.index == 8 && cfg.edition < 2) hi = 1;
        // Only bits within 0x9F may be set. For example, 0x80 and 0x0F pass, but 0x20 and 0x40 are
        // refused.
        if (d.group == 2 && d.index == 10 && (x & ~0x9FL)) return out_of_range(x);
        if (x < lo || x > hi) return out_of_range(x);
        return {};
    }
    case Kind::U16:
    case Kind::S16: {
        long x = v[0] | (v[1] << 8);
        // For example, 0xEC78 = 60536 becomes -5000, the low end of (4,1).
        if (d.kind == Kind::S16 && x >= 0x8000) x -= 0x10000;
        long lo = d.lo, hi = d.hi;
        // Below firmware 2.04 the range is 1720..2120. From 2.04 to 2.99 it is G(-12.1) = 1678 to
        // G(12) = 2160, plus the single value G(-20.1) = 1518. From 3.00 on the table range
        // applies.
        if (d.group == 4 && d.index == 0) { /* output gain */
            if (fw < 204) {
                lo = G(-10);
                hi = G(10);
            } else if (fw < 300) {
                if (x == G(-20.1)) return {};
                lo = G(-12.1);
                hi = G(12);
            }
        }
        // Before firmware 2.07 input gain stops at G(10) = 2120 instead of G(20).
        if (d.group == 3 && d.index == 2 && fw < 207) hi = G(10);
        if (d.group == 5 && d.index == 4 && fw < 300) lo = G(-10);
        if ((d.group == 4 && d.index == 6) || (d.group == 2 && d.index == 22)) { /* 0 is off */
            // Values 1..19 are refused; 0 and 20 up to the table limit pass.
            if (x != 0 && x < 20) return out_of_range(x);
        }
        if (d.group == 7 && d.index == 2) {
            const int n = model_channels(cfg.model_code);
            // A model with n channels allows the low n bits, so 8 channels give 0xFF and 16 give
            // 0xFFFF; an unknown model allows 0x3. No range check follows.
            const long allowed = n == 0 ? 0x3 : (1L << n) - 1;
            if (x & ~allowed) return "connector outside the model";
            (void)sub;
            return {};
        }
        if (x < lo || x > hi) return out_of_range(x);
        return {};
    }
    }
    return {};
}

// Clears the store, then adds each key a fresh unit holds. A sub-index of -1 means none, and EQ
// cells are keyed by channel and cell as sub and sub2. These keys are the only ones
// read_state_file will load.
void store_defaults(Store& s, const Config& cfg) {
    s.clear();
    auto put = [&](int g, int i, int sub, std::vector<uint8_t> v, int sub2 = -1) { s[Key{g, i, sub, sub2}] = std::move(v); };
    /* group 0 */
    put(0, 0, -1, {100});
    put(0, 1, -1, {0});
    put(0, 2, -1, {0});
    put(0, 3, -1, {0, 0});
    put(0, 4, -1, {0, 0});
    put(0, 10, -1, u16(100));
    put(0, 16, -1, {0});
    put(0, 21, -1, {0});
    put(0, 22, -1, {0});
    put(0, 23, -1, {0});
    /* group 1 */
    put(1, 1, -1, {8});
    put(1, 2, -1, u16(G(-40)));
    put(1, 4, -1, {0x02, 0x5A, 0x4F, 0x52, 0x00, 0x01, 192, 168, 1, 50, 0});
    put(1, 5, -1, {0});
    for (int r = 0; r < 4; ++r) {
        put(1, 6, r, {0});
        put(1, 7, r, u16(G(0)));
    }
    for (int r = 0; r < 16; ++r) put(1, 8, r, name("ROOM " + std::to_string(r + 1)));
    put(1, 9, -1, u16(G(0)));
    put(1, 10, -1, u16(G(0)));
    put(1, 11, -1, {100});
    /* group 2 */
    static const char* const names[] = {"STRAIGHT", "CLARITY", "IMMERSIVE", "NIGHT"};
    // Ten presets: zero-based presets 1 and 3 get their own values, and the first four get fixed
    // names.
    for (int p = 0; p < 10; ++p) {
        const bool clarity = p == 1, night = p == 3;
        put(2, 0, p, {static_cast<uint8_t>(clarity || night ? 0 : 13)});
        put(2, 1, p, {static_cast<uint8_t>(clarity || night ? 0 : 13)});
        put(2, 4, p, {static_cast<uint8_t>(clarity ? 0 : 23)});
        put(2, 5, p, {0});
        put(2, 6, p, u16(G(0)));
        put(2, 7, p, u16(100));
        put(2, 8, p, u16(G(0)));
        put(2, 9, p, u16(8000));
        // Preset 0 gets 0, presets 1..3 get 0x0F and the rest get 0x80; all of these pass the 0x9F
        // mask.
        put(2, 10, p, {static_cast<uint8_t>(p >= 1 && p <= 3 ? 0x0F : (p >= 4 ? 0x80 : 0))});
        // For example, p = 4 gives "PRESET 5".
        put(2, 11, p, name(p < 4 ? names[p] : "PRESET " + std::to_string(p + 1)));
        put(2, 12, p, {0});
        put(2, 16, p, {0});
        put(2, 17, p, {10});
        put(2, 18, p, {static_cast<uint8_t>(night ? 13 : 26)});
        put(2, 21, p, u16(G(night ? -6 : 0)));
        put(2, 22, p, u16(night ? 100 : 0));
        put(2, 23, p, u16(G(night ? 6 : 0)));
        put(2, 24, p, {0});
    }
    put(2, 13, -1, {10});
    // Sub-index 0, then 1..4 with 4, 5..8 with rgain and 9..12 with rt60, which gives the 13
    // sub-indexes up to sub_max 12.
    put(2, 19, 0, {0});
    static const uint8_t rgain[] = {30, 40, 50, 60}, rt60[] = {16, 12, 8, 6};
    for (int r = 0; r < 4; ++r) {
        put(2, 19, 1 + r, {4});
        put(2, 19, 5 + r, {rgain[r]});
        put(2, 19, 9 + r, {rt60[r]});
    }
    /* group 3 */
    static const char* const inputs[] = {"ANALOG", "PHONO",   "OPTICAL 1", "OPTICAL 2", "COAX 1", "COAX 2",
                                         "USB",    "NETWORK", "HDMI 1",    "HDMI 2",    "HDMI 3", "HDMI 4"};
    // Inputs 0..11 take the listed names. Inputs 12..15 become "INPUT 12" to "INPUT 15" with (3,3)
    // set to 1. For (3,5), inputs 8..11 get 8, 11, 14 and 17, within the 0..19 range.
    for (int i = 0; i < 16; ++i) {
        const bool named = i < 12;
        put(3, 0, i, name(named ? inputs[i] : "INPUT " + std::to_string(i)));
        put(3, 1, i, {0});
        put(3, 2, i, u16(G(0)));
        put(3, 3, i, {static_cast<uint8_t>(named ? 0 : 1)});
        put(3, 4, i, {0});
        put(3, 5, i, {static_cast<uint8_t>(i < 8 ? i : (named ? 8 + 3 * (i - 8) : 0))});
        put(3, 6, i, {0});
    }
    put(3, 7, -1, {16});
    put(3, 8, -1, {1});
    put(3, 9, -1, {0});
    std::string dlna = model_name(cfg.model_code); /* kept within the name alphabet */
    // For example, "Zor Sound Unit" becomes "ZOR SOUND UNIT": 14 characters, which fills a 15-byte
    // name with its terminator.
    for (char& c : dlna) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    put(3, 10, -1, name(dlna));
    put(3, 11, 0, {0});
    /* group 4 */
    for (int c = 0; c < 16; ++c) {
        put(4, 0, c, u16(G(0)));
        put(4, 1, c, u16(0));
        put(4, 5, c, {0});
        put(5, 0, c, {0});
    }
    put(4, 2, -1, {2});
    // 0 for the 2- and 4-channel models, 1 for all others.
    put(4, 3, -1, {static_cast<uint8_t>(cfg.model_code == 0x241 || cfg.model_code == 0x441 ? 0 : 1)});
    put(4, 6, -1, u16(0));
    /* group 5 */
    put(5, 1, 0, {1});
    put(5, 1, 1, {1});
    put(5, 2, 0, u16(80));
    put(5, 2, 1, u16(100));
    put(5, 4, -1, u16(G(0)));
    put(5, 5, -1, u16(G(0)));
    put(5, 6, -1, u16(G(0)));
    /* group 6 */
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 10; ++k)
            put(6, 0, c, {static_cast<uint8_t>(c), static_cast<uint8_t>(k), 150, 0, 100, 0,
                          static_cast<uint8_t>(G(0) & 0xFF), static_cast<uint8_t>(G(0) >> 8), 0},
                k);
    put(6, 2, -1, {10});
    put(6, 3, -1, u16(G(0)));
    /* group 7 */
    put(7, 0, -1, {0, 0});
    // Only these connector slots exist: slot 0 gets bit 0, slot 1 gets bit 1, and the rest get 0.
    static const int slots[] = {0, 1, 2, 3, 4, 15};
    for (int slot : slots) put(7, 2, slot, u16(slot == 0 ? 1 : (slot == 1 ? 2 : 0)));
}

// Writes to path + ".tmp" and renames it only after a successful write, so a failure leaves any
// earlier file at path as it was. There is one header line, an optional ident line of eight
// numbers, then one line per entry with four key numbers and the decimal value bytes.
bool write_state_file(const std::string& path, const Store& store, const Config& cfg, bool with_identity) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        if (!f) return false;
        f << "zor-sim-state 1\n";
        if (with_identity)
            f << "ident " << int(cfg.fw_major) << ' ' << int(cfg.fw_minor) << ' ' << int(cfg.fw_patch) << ' '
              << int(cfg.dsp_major) << ' ' << int(cfg.dsp_minor) << ' ' << int(cfg.hdmi[0]) << ' ' << int(cfg.hdmi[1])
              << ' ' << int(cfg.hdmi[2]) << '\n';
        for (const auto& [key, value] : store) {
            f << "param " << std::get<0>(key) << ' ' << std::get<1>(key) << ' ' << std::get<2>(key) << ' '
              << std::get<3>(key);
            for (uint8_t b : value) f << ' ' << static_cast<int>(b);
            f << '\n';
        }
        // Flushing before the state check makes buffered write errors show before the rename; the
        // closing brace then closes the file.
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Parses into copies, so every false return leaves store and cfg as they were. The header line
// must match exactly.
bool read_state_file(const std::string& path, Store& store, Config& cfg, bool& with_identity) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    if (!std::getline(f, line) || line != "zor-sim-state 1") return false;
    Store loaded = store;
    Config ident = cfg;
    bool has_ident = false;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "ident") {
            int v[8];
            // The eight numbers must each be 0..255, in the order write_state_file uses.
            for (int& x : v)
                if (!(in >> x) || x < 0 || x > 255) return false;
            ident.fw_major = uint8_t(v[0]), ident.fw_minor = uint8_t(v[1]), ident.fw_patch = uint8_t(v[2]);
            ident.dsp_major = uint8_t(v[3]), ident.dsp_minor = uint8_t(v[4]);
            for (int i = 0; i < 3; ++i) ident.hdmi[i] = uint8_t(v[5 + i]);
            has_ident = true;
            continue;
        }
        // Unknown tags and blank lines are skipped.
        if (tag != "param") continue;
        int g, i, s1, s2;
        if (!(in >> g >> i >> s1 >> s2)) return false;
        const Key key{g, i, s1, s2};
        auto it = loaded.find(key);
        // The store passed in decides which keys are accepted, so it should already hold
        // store_defaults.
        if (it == loaded.end()) continue; /* only parameters a fresh unit holds */
        std::vector<uint8_t> v;
        int b;
        while (in >> b) {
            if (b < 0 || b > 255) return false;
            v.push_back(static_cast<uint8_t>(b));
        }
        // The byte count must match the current value. For example, three bytes for a 2-byte entry
        // fail the whole read.
        if (v.size() != it->second.size()) return false;
        it->second = std::move(v);
    }
    store = std::move(loaded);
    if (has_ident) cfg = ident;
    // with_identity is set only on success; cfg takes the versions only when an ident line was
    // read.
    with_identity = has_ident;
    return true;
}

}  // namespace detail
}  // namespace zorsim
