// Device parameters: the map of (group, index) pairs, their unit encodings,
// firmware gates, defaults and value checks.
#include "zor_params.h"
#include "zor_params_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zor_detail {

// Prints the text to stderr with a newline. The firmware-gate paths use it for the fixed OUTDATED
// messages, which need no formatting.
void warn(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
}

// Reads one byte of a parameter. With a sub-index, the reply is two bytes, and the value is the
// last one; the leading byte is not checked here. Without a sub-index, the reply is a single byte.
int read_u8(zor_device *dev, unsigned group, unsigned index, int sub, uint8_t *out)
{
    uint8_t buf[2] = {};
    // need is 1 without a sub-index and 2 with one. The value always sits at buf[need - 1].
    const size_t need = sub == kNoSub ? 1 : 2;
    const int n = sub == kNoSub
                      ? zor_link_read(dev->link, zor_param(group, index), buf, need)
                      : zor_link_read_sub(dev->link, zor_param(group, index), static_cast<uint8_t>(sub), buf, need);
    // A short reply, or a negative result from the link, is reported as ZOR_FAILED, and *out is
    // left untouched.
    if (n < static_cast<int>(need))
        return ZOR_FAILED;
    *out = buf[need - 1];
    return ZOR_OK;
}

// Reads a 16-bit little-endian value from the last two bytes of the reply, so a sub-index read
// skips one leading byte. For example, the bytes xx 0x80 0x07 give 0x0780 = 1920.
int read_u16(zor_device *dev, unsigned group, unsigned index, int sub, uint16_t *out)
{
    uint8_t buf[3] = {};
    // need is 2 without a sub-index and 3 with one, so buf[need - 2] is always the low byte.
    const size_t need = sub == kNoSub ? 2 : 3;
    const int n = sub == kNoSub
                      ? zor_link_read(dev->link, zor_param(group, index), buf, need)
                      : zor_link_read_sub(dev->link, zor_param(group, index), static_cast<uint8_t>(sub), buf, need);
    if (n < static_cast<int>(need))
        return ZOR_FAILED;
    *out = static_cast<uint16_t>(buf[need - 2] | (buf[need - 1] << 8));
    return ZOR_OK;
}

// Writes one byte, plain or behind a sub-index. The link call's status is returned unchanged.
int write_u8(zor_device *dev, unsigned group, unsigned index, int sub, uint8_t value)
{
    const zor_param_address a = zor_param(group, index);
    return sub == kNoSub ? zor_link_write_byte(dev->link, a, value)
                         : zor_link_write_sub_byte(dev->link, a, static_cast<uint8_t>(sub), value);
}

// Sends the value low byte first, so 1234 goes out as 0xD2 0x04. This matches the byte order
// read_u16 expects.
int write_u16(zor_device *dev, unsigned group, unsigned index, int sub, uint16_t value)
{
    // A negative wire value stored as uint16_t keeps its two's-complement bytes. For example,
    // 0xEC78 (-5000 as int16) is sent as 0x78 0xEC.
    const uint8_t le[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    const zor_param_address a = zor_param(group, index);
    return sub == kNoSub ? zor_link_write(dev->link, a, le, 2)
                         : zor_link_write_sub(dev->link, a, static_cast<uint8_t>(sub), le, 2);
}

} // namespace zor_detail

using namespace zor_detail;

namespace {

// The printf format attribute lets the compiler check each complain and set_checked call site
// against its arguments.
void vcomplain(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// Prints a formatted message to stderr and always ends it with a newline, so the message formats
// carry none.
void vcomplain(const char *fmt, va_list ap)
{
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
}

void complain(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Variadic wrapper over vcomplain for the range-check error messages.
void complain(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vcomplain(fmt, ap);
    va_end(ap);
}

// floor(x + 0.5) as an integer; false for a non-finite value or one that does
// not fit the conversion.
bool round_half_up(double x, long *out)
{
    // A NaN or infinity never reaches the conversion. Both encode and round_to_wire therefore
    // report a non-finite value as failure.
    if (!std::isfinite(x))
        return false;
    // Rounds halves upward, not away from zero: 2.5 gives 3, while -2.5 gives -2.
    const double y = std::floor(x + 0.5);
    // The bounds are the int32 range. Anything beyond it is refused before the cast to long.
    if (y < -2147483648.0 || y > 2147483647.0)
        return false;
    *out = static_cast<long>(y);
    return true;
}

// Wire encodings of the parameters. Each one pairs a scale and offset in encode with its inverse
// in decode.
enum class Enc : uint8_t {
    Gain, Level, Freq, OutDelay, InDelay, Bright, Led, Q, Balance, EarlyRefl, ReverbGain, RT60, Switch, Byte,
};

// Wide encodings travel as 16 bits; all others travel as one byte. read_raw, write_raw and the
// masking in encode follow this split.
bool is_wide(Enc e)
{
    return e == Enc::Gain || e == Enc::Freq || e == Enc::OutDelay || e == Enc::Led || e == Enc::Q;
}

// Turns a user value into its wire form by scaling, rounding half up and keeping the low 16 or 8
// bits. It returns false only when rounding fails: a non-finite value, or one outside int32.
bool encode(Enc e, double v, uint16_t *wire)
{
    long r = 0;
    bool ok = true;
    switch (e) {
    // Gain is 0.05 dB steps with 0 dB at 1920. For example, -3 dB gives 1860, and -100 dB gives
    // -80, sent as 0xFFB0, which decode turns back into -100 dB.
    case Enc::Gain: ok = round_half_up(v * 20 + 1920, &r); break;
    // Level is 1/26 steps in one byte: 1.0 gives 26 and 0.5 gives 13.
    case Enc::Level: ok = round_half_up(v * 26, &r); break;
    case Enc::Freq: ok = round_half_up(v, &r); break;
    case Enc::OutDelay: ok = round_half_up(v * 100, &r); break;
    case Enc::InDelay: ok = round_half_up(v, &r); break;
    case Enc::Bright: ok = round_half_up(v * 100, &r); break;
    case Enc::Led: ok = round_half_up(v * 200, &r); break;
    case Enc::Q: ok = round_half_up(v * 100, &r); break;
    // Balance is offset by 100, so -20 gives 80 and 0 gives 100. It is rounded before the offset
    // is added.
    case Enc::Balance: ok = round_half_up(v, &r); r += 100; break;
    case Enc::EarlyRefl: ok = round_half_up(v * 0.2, &r); break;
    // Reverb gain stores the negated dB in tenths: -3 dB gives 30, and decode gives 30 * -0.1 =
    // -3.
    case Enc::ReverbGain: ok = round_half_up(-v * 10, &r); break; // floor(0.5 - dB * 10)
    case Enc::RT60: ok = round_half_up(v * 0.02, &r); break;
    // Any finite non-zero value becomes 1 and zero becomes 0, so 0.4 counts as on. Only NaN and
    // infinity fail.
    case Enc::Switch: ok = std::isfinite(v); r = v != 0; break;
    case Enc::Byte: ok = round_half_up(v, &r); break;
    }
    // After this check the low 16 bits are kept for wide encodings and the low 8 bits for the
    // others. For example, Level 2.0 gives 52 in one byte.
    if (!ok)
        return false;
    *wire = is_wide(e) ? static_cast<uint16_t>(r & 0xFFFF) : static_cast<uint16_t>(r & 0xFF);
    return true;
}

// Inverse of encode, from the raw bytes read. Gain, Freq, OutDelay and Led are read as signed
// 16-bit values; the others are read as unsigned.
double decode(Enc e, uint16_t raw)
{
    // The signed view lets negative gains and delays round-trip. For example, 0xEC78 is -5000,
    // which is -50 ms as an output delay.
    const int16_t s = static_cast<int16_t>(raw);
    switch (e) {
    // 1920 gives 0 dB and 2320 gives +20 dB.
    case Enc::Gain: return (s - 1920) * 0.05;
    case Enc::Level: return raw / 26.0;
    case Enc::Freq: return s;
    case Enc::OutDelay: return s * 0.01;
    case Enc::InDelay: return raw;
    case Enc::Bright: return raw * 0.01;
    case Enc::Led: return s * 0.005;
    case Enc::Q: return raw * 0.01;
    case Enc::Balance: return raw - 100.0;
    // Early reflections use 5 ms per step: raw 4 gives 20 ms, the default of kClarityER.
    case Enc::EarlyRefl: return raw * 5.0;
    case Enc::ReverbGain: return raw * -0.1;
    // RT60 uses 50 ms per step: raw 12 gives 600 ms, the default of kClarityRT60.
    case Enc::RT60: return raw * 50.0;
    case Enc::Switch: return raw != 0;
    case Enc::Byte: return raw;
    }
    return 0;
}

// One parameter of the map.
struct Param {
    // The group and index together form the address passed to zor_param.
    uint8_t group, index;
    // For example, 9 accepts indices 0..9, 15 accepts 0..15 and 3 accepts 0..3. With -1 any index
    // passes index_ok but none is sent.
    int8_t max_index;     // highest index accepted; -1: no sub-index
    // Several settings can share one address. The clarity-tuning address (2, 19) uses sub-index 0
    // for the switch, 1..4 for kClarityER, 5..8 for kClarityRGain and 9..12 for kClarityRT60.
    uint8_t sub_base;     // sub-index sent = sub_base + index
    Enc enc;
    // Compared with fw(dev). For example, 302 means a device reporting 301 or lower skips the
    // transfer.
    int16_t gate;         // first firmware that knows it (0: all)
    // Given in user units, not wire units. For example, 600 for the RT60 is stored as 600 ms.
    float def;            // what a gated getter stores
    // get_warn and set_warn are independent: a parameter may warn on a gated read only, on a gated
    // write only, or on both.
    const char *get_warn; // printed by a gated getter (null: none)
    const char *set_warn; // printed by a gated setter (null: none)
};

// Adjacent string literals join this prefix with each parameter's text into one message.
#define OUTDATED "Warning: Outdated Zor firmware does not support "

// Group 0
constexpr Param kBrightness{0, 0, -1, 0, Enc::Bright, 0, 0, nullptr, nullptr};
constexpr Param kStandbyLed{0, 10, -1, 0, Enc::Led, 0, 0, nullptr, nullptr};
constexpr Param kVolumeOff{0, 21, -1, 0, Enc::Switch, 302, 0, OUTDATED "volume off (set to default).",
                           OUTDATED "volume off (not sent)."};
constexpr Param kSaveOff{0, 22, -1, 0, Enc::Switch, 302, 0, OUTDATED "save off (set to default).", nullptr};
constexpr Param kOutputDigital{0, 23, -1, 0, Enc::Switch, 302, 0, OUTDATED "output digital (set to default).",
                               OUTDATED "output digital (not sent)."};
// Group 1
constexpr Param kPower{1, 0, -1, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kVolume{1, 2, -1, 0, Enc::Gain, 0, 0, nullptr, nullptr};
constexpr Param kMute{1, 5, -1, 0, Enc::Switch, 0, 0, nullptr, nullptr};
// Rooms take indices 0..3, one per room of zor_room_groups.
constexpr Param kRoomMute{1, 6, 3, 0, Enc::Switch, 300, 0, OUTDATED "room mute on/off.", OUTDATED "room mute on/off."};
constexpr Param kRoomGain{1, 7, 3, 0, Enc::Gain, 300, 0, OUTDATED "room gain.", OUTDATED "room gain."};
constexpr Param kAdhocCenter{1, 9, -1, 0, Enc::Gain, 300, 0, OUTDATED "adhoc center gain.",
                             OUTDATED "adhoc center gain."};
constexpr Param kAdhocSub{1, 10, -1, 0, Enc::Gain, 300, 0, OUTDATED "adhoc sub gain.", OUTDATED "adhoc sub gain."};
constexpr Param kAdhocBalance{1, 11, -1, 0, Enc::Balance, 300, 0, OUTDATED "adhoc balance.",
                              OUTDATED "adhoc balance."};
// Group 2
constexpr Param kImmersion{2, 0, 9, 0, Enc::Level, 0, 0, nullptr, nullptr};
// The group 2 parameters mostly take a preset index 0..9, sent directly as the sub-index.
constexpr Param kDepth{2, 1, 9, 0, Enc::Level, 0, 0, nullptr, nullptr};
constexpr Param kCenter{2, 4, 9, 0, Enc::Level, 0, 0, nullptr, nullptr};
constexpr Param kWideStereo{2, 5, 9, 0, Enc::Switch, 0, 0, nullptr, nullptr};
constexpr Param kBassGain{2, 6, 9, 0, Enc::Gain, 0, 0, nullptr, nullptr};
constexpr Param kBassFreq{2, 7, 9, 0, Enc::Freq, 0, 0, nullptr, nullptr};
constexpr Param kTrebleGain{2, 8, 9, 0, Enc::Gain, 0, 0, nullptr, nullptr};
constexpr Param kTrebleFreq{2, 9, 9, 0, Enc::Freq, 0, 0, nullptr, nullptr};
constexpr Param kFlags{2, 10, 9, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kBroadcast{2, 12, 9, 0, Enc::Switch, 0, 0, nullptr, nullptr};
constexpr Param kOrientation{2, 16, 9, 0, Enc::Byte, 204, 0, nullptr, OUTDATED "orientation (not sent)."};
constexpr Param kClarity{2, 17, 9, 0, Enc::Level, 205, 0, nullptr, OUTDATED "clarity (not sent)."};
// A gated getter reports the dynamic range as 1, not 0, on firmware before 207.
constexpr Param kDynamicRange{2, 18, 9, 0, Enc::Level, 207, 1, nullptr, OUTDATED "dynamic range (not sent)."};
constexpr Param kClarityTuning{2, 19, -1, 0, Enc::Switch, 300, 0, OUTDATED "clarity tuning on/off.",
                               OUTDATED "clarity tuning on/off."};
// Room indices 0..3 map to sub-indices 1..4 of address (2, 19). kClarityRGain and kClarityRT60 use
// the same layout with bases 5 and 9.
constexpr Param kClarityER{2, 19, 3, 1, Enc::EarlyRefl, 300, 20, OUTDATED "clarity er.", OUTDATED "clarity er."};
constexpr Param kClarityRGain{2, 19, 3, 5, Enc::ReverbGain, 300, -3, OUTDATED "clarity rgain.",
                              OUTDATED "clarity rgain."};
constexpr Param kClarityRT60{2, 19, 3, 9, Enc::RT60, 300, 600, OUTDATED "clarity rtime.", OUTDATED "clarity rtime."};
constexpr Param kPresetGain{2, 21, 9, 0, Enc::Gain, 302, 0, OUTDATED "preset gain (set to default).",
                            OUTDATED "preset gain (not sent)."};
constexpr Param kLowcut{2, 22, 9, 0, Enc::Freq, 400, 0, OUTDATED "lowcut in presets (set to default).",
                        OUTDATED "lowcut in presets (not sent)."};
constexpr Param kCenterGain{2, 23, 9, 0, Enc::Gain, 400, 0, OUTDATED "center gain in presets (set to default).",
                            OUTDATED "center gain in presets (not sent)."};
constexpr Param kWidth{2, 24, 9, 0, Enc::Level, 401, 0, nullptr, OUTDATED "width (not sent)."};
// Group 3
constexpr Param kInputDelay{3, 1, 15, 0, Enc::InDelay, 0, 0, nullptr, nullptr};
// The group 3 parameters take an input index 0..15.
constexpr Param kInputGain{3, 2, 15, 0, Enc::Gain, 0, 0, nullptr, nullptr};
constexpr Param kInputHide{3, 3, 15, 0, Enc::Switch, 0, 0, nullptr, nullptr};
constexpr Param kInputHdmi{3, 4, 15, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kInputPhysical{3, 5, 15, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kInputPreset{3, 6, 15, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kUsbAudioClass{3, 9, -1, 0, Enc::Switch, 0, 0, nullptr, nullptr};
// Group 4
constexpr Param kOutputGain{4, 0, 15, 0, Enc::Gain, 0, 0, nullptr, nullptr};
// The group 4 per-output parameters take an output connector 0..15.
constexpr Param kOutputDelay{4, 1, 15, 0, Enc::OutDelay, 0, 0, nullptr, nullptr};
constexpr Param kLimiter{4, 2, -1, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kPolarity{4, 5, 15, 0, Enc::Byte, 0, 0, nullptr, nullptr};
constexpr Param kSubsonic{4, 6, -1, 0, Enc::Freq, 0, 0, nullptr, nullptr};
// Group 5
constexpr Param kSpeakerSize{5, 0, 15, 0, Enc::Byte, 0, 0, nullptr, nullptr};
// Two crossovers, index 0 and 1. zor_get_xover and zor_set_xover_order use the same bounds on
// their own address (5, 1).
constexpr Param kXoverCutoff{5, 2, 1, 0, Enc::Freq, 0, 0, nullptr, nullptr};
constexpr Param kSubOverhead{5, 4, -1, 0, Enc::Gain, 0, 0, nullptr, nullptr};
constexpr Param kBassTrim{5, 6, -1, 0, Enc::Gain, 0, 0, nullptr, nullptr};
// Group 6
constexpr Param kEqOnGain{6, 3, -1, 0, Enc::Gain, 204, 0, nullptr, OUTDATED "eq on gain (not sent)."};

// Compares in unsigned, so any index passes when the parameter has no sub-index.
bool index_ok(const Param &p, unsigned idx)
{
    return p.max_index < 0 || idx <= static_cast<unsigned>(p.max_index);
}

// Returns kNoSub or the sub-index to send. For example, kClarityRT60 with room 2 gives 9 + 2 = 11.
int sub_of(const Param &p, unsigned idx)
{
    return p.max_index < 0 ? kNoSub : p.sub_base + static_cast<int>(idx);
}

// Reads the raw wire value (index already checked): 0 or 1.
int read_raw(zor_device *dev, const Param &p, unsigned idx, uint16_t *raw)
{
    // The encoding decides the transfer width. A one-byte read is widened to 16 bits so decode
    // sees a single type.
    if (is_wide(p.enc))
        return read_u16(dev, p.group, p.index, sub_of(p, idx), raw);
    uint8_t b = 0;
    if (read_u8(dev, p.group, p.index, sub_of(p, idx), &b) != ZOR_OK)
        return ZOR_FAILED;
    *raw = b;
    return ZOR_OK;
}

// Writes the encoded value in the width of its encoding. Narrow values were already cut to 8 bits
// by encode.
int write_raw(zor_device *dev, const Param &p, unsigned idx, uint16_t wire)
{
    if (is_wide(p.enc))
        return write_u16(dev, p.group, p.index, sub_of(p, idx), wire);
    return write_u8(dev, p.group, p.index, sub_of(p, idx), static_cast<uint8_t>(wire));
}

// Getter steps: index, firmware gate (default and warning), read, decode.
int get_value(zor_device *dev, const Param &p, unsigned idx, double *out)
{
    // Checks run in this order: null pointers and a bad index give ZOR_INVALID even when the
    // firmware gate would have answered.
    if (!dev || !out || !index_ok(p, idx))
        return ZOR_INVALID;
    // Older firmware is never asked. The default is reported with ZOR_OK, so callers cannot tell a
    // stored default from a value read from the device.
    if (fw(dev) < p.gate) {
        *out = p.def;
        if (p.get_warn)
            warn(p.get_warn);
        return ZOR_OK;
    }
    // Only a failed read gives ZOR_FAILED; *out stays untouched in that case.
    uint16_t raw = 0;
    if (read_raw(dev, p, idx, &raw) != ZOR_OK)
        return ZOR_FAILED;
    *out = decode(p.enc, raw);
    return ZOR_OK;
}

// Adapts get_value to the caller's type. The conversion to an integer type truncates toward zero,
// which leaves the integral Byte and Switch decodes exact.
template <typename T> int get(zor_device *dev, const Param &p, unsigned idx, T *out)
{
    double v = 0;
    const int rc = get_value(dev, p, idx, &v);
    // A null out still performs the read and returns its status; only the store is skipped.
    if (rc == ZOR_OK && out)
        *out = static_cast<T>(v);
    return rc;
}

// Setter steps before the value checks: encode, index, firmware gate.
// Returns kGoOn to go on (wire set), else the setter's result.
constexpr int kGoOn = -1000;

// Encoding comes first, so a non-finite value gives ZOR_INVALID even on gated firmware. A gated
// parameter then returns ZOR_OK without writing, which the caller sees as success.
int prepare(zor_device *dev, const Param &p, unsigned idx, double v, uint16_t *wire)
{
    if (!dev || !encode(p.enc, v, wire) || !index_ok(p, idx))
        return ZOR_INVALID;
    // Because the gate comes before the setters' own range checks, an out-of-range value sent to
    // old firmware is answered with the gate warning and ZOR_OK, not with an error.
    if (fw(dev) < p.gate) {
        if (p.set_warn)
            warn(p.set_warn);
        return ZOR_OK;
    }
    return kGoOn;
}

// Encodes, checks the index and gate, and writes. Only when prepare returns kGoOn does the device
// see a transfer.
int set(zor_device *dev, const Param &p, unsigned idx, double v)
{
    uint16_t wire = 0;
    const int rc = prepare(dev, p, idx, v, &wire);
    // kGoOn is the one value that leads to the write; any other result of prepare is returned as
    // is.
    return rc != kGoOn ? rc : write_raw(dev, p, idx, wire);
}

// A setter whose value has a range of its own, checked after the firmware
// gate: when `bad`, prints the message and returns `bad_rc` without writing.
int set_checked(zor_device *dev, const Param &p, unsigned idx, double v, bool bad, int bad_rc, const char *fmt, ...)
    __attribute__((format(printf, 7, 8)));
// The caller computes bad before the call, from the value it passes. set_checked only decides when
// that check takes effect: after the gate and before the write.
int set_checked(zor_device *dev, const Param &p, unsigned idx, double v, bool bad, int bad_rc, const char *fmt, ...)
{
    uint16_t wire = 0;
    const int rc = prepare(dev, p, idx, v, &wire);
    if (rc != kGoOn)
        return rc;
    // The message is printed only when a write would otherwise happen. Gated firmware never
    // reaches this point.
    if (bad) {
        va_list ap;
        va_start(ap, fmt);
        vcomplain(fmt, ap);
        va_end(ap);
        return bad_rc;
    }
    return write_raw(dev, p, idx, wire);
}

// Names: at most 14 characters in a 15-byte field.
constexpr size_t kNameField = 15;

// Fills the whole 15-byte field with zeros before copying, so the name is padded with zeros and
// never carries its terminator past max_chars.
void name_field(uint8_t field[kNameField], const char *name, size_t max_chars)
{
    std::memset(field, 0, kNameField);
    // Copies at most max_chars bytes. A 20-character name with max_chars 14 keeps its first 14.
    std::memcpy(field, name, std::min(std::strlen(name), max_chars));
}

// Reads a name that follows a sub-index echo (sub >= 0) or stands alone.
int read_name(zor_device *dev, unsigned group, unsigned index, int sub, size_t field, char *name)
{
    // 16 bytes leave room for a 15-byte name behind the one leading byte of a sub-index reply.
    uint8_t buf[kNameField + 1] = {};
    // skip is 1 for a sub-index read, 0 otherwise. The same offset picks the name out of buf.
    const size_t skip = sub == kNoSub ? 0 : 1;
    const zor_param_address a = zor_param(group, index);
    // A sub-index read asks for field + 1 bytes to cover the leading byte. A plain read asks for
    // exactly field bytes.
    const int n = sub == kNoSub ? zor_link_read(dev->link, a, buf, field)
                                : zor_link_read_sub(dev->link, a, static_cast<uint8_t>(sub), buf, field + 1);
    // At least one byte past the leading one must arrive. A shorter name reply leaves the zeros
    // buf started with.
    if (n < static_cast<int>(skip + 1))
        return ZOR_FAILED;
    // name must hold at least kNameField bytes even when field is 13, since the whole 15 bytes are
    // cleared.
    std::memset(name, 0, kNameField);
    std::memcpy(name, buf + skip, field);
    // The last byte of the field is forced to the terminator, so a 15-byte field yields at most 14
    // characters and a 13-byte field at most 12.
    name[field - 1] = '\0';
    // The device's bytes pass through its name alphabet as typed names do, so
    // no line end or comment character reaches a settings file.
    zor_sanitize_name(name);
    return ZOR_OK;
}

// Sends a field of exactly field bytes. name_field leaves its last byte as zero, so the device
// always receives a terminated name.
int write_name(zor_device *dev, unsigned group, unsigned index, int sub, const char *name, size_t field)
{
    uint8_t buf[kNameField];
    // field - 1 characters at most, so with kNameField a longer name is cut to 14 characters.
    name_field(buf, name, field - 1);
    const zor_param_address a = zor_param(group, index);
    return sub == kNoSub ? zor_link_write(dev->link, a, buf, field)
                         : zor_link_write_sub(dev->link, a, static_cast<uint8_t>(sub), buf, field);
}

// Writes a full-length name after its alphabet check; a refused name prints a
// warning that says `what` kind of name it was.
int write_checked_name(zor_device *dev, unsigned group, unsigned index, int sub, const char *name, const char *what)
{
    // Any non-zero result of zor_check_name refuses the name; the message quotes it as given.
    if (zor_check_name(name) != 0) {
        complain("Warning:    invalid %s name: '%s'.", what, name);
        return ZOR_FAILED;
    }
    return write_name(dev, group, index, sub, name, kNameField);
}

// A raw byte read through a Param, with the range check of its getter.
int get_choice(zor_device *dev, const Param &p, unsigned idx, int *out, unsigned limit, const char *fmt)
{
    // The raw byte is decoded as a plain number first. A read failure or a gated default passes
    // through unchecked.
    int v = 0;
    const int rc = get(dev, p, idx, &v);
    if (rc != ZOR_OK)
        return rc;
    // limit is exclusive: 20 accepts choices 0..19. The message receives the index and the bad
    // value in that order.
    if (static_cast<unsigned>(v) >= limit) {
        complain(fmt, static_cast<int>(idx), v);
        return ZOR_FAILED;
    }
    if (out)
        *out = v;
    return ZOR_OK;
}

// Both bounds are inclusive: within(1, 0, 1) is true.
bool within(float v, float lo, float hi)
{
    return v >= lo && v <= hi; // false for NaN
}

} // namespace

// Like encode, but with a caller-chosen width. bits 8 keeps the low byte, and bits 12 gives a mask
// of 0xFFF.
bool zor_detail::round_to_wire(double x, int bits, uint16_t *wire)
{
    long r = 0;
    // Fails for a non-finite value or one outside int32, leaving *wire unchanged.
    if (!round_half_up(x, &r))
        return false;
    *wire = static_cast<uint16_t>(r & ((1L << bits) - 1));
    return true;
}

extern "C" {

// ---- Encodings ---------------------------------------------------------------

int zor_encode_gain(double dB, uint16_t *wire)
{
    // The public encoders return ZOR_INVALID only for a non-finite or far-out-of-range input;
    // otherwise the value is masked as encode does.
    return encode(Enc::Gain, dB, wire) ? ZOR_OK : ZOR_INVALID;
}

// Level has an 8-bit encoding, so the low byte of w is the whole result.
int zor_encode_level(double v, uint8_t *wire)
{
    uint16_t w = 0;
    if (!encode(Enc::Level, v, &w))
        return ZOR_INVALID;
    *wire = static_cast<uint8_t>(w);
    return ZOR_OK;
}

int zor_encode_frequency(double Hz, uint16_t *wire)
{
    return encode(Enc::Freq, Hz, wire) ? ZOR_OK : ZOR_INVALID;
}

int zor_encode_output_delay(double ms, uint16_t *wire)
{
    return encode(Enc::OutDelay, ms, wire) ? ZOR_OK : ZOR_INVALID;
}

int zor_encode_q(double q, uint16_t *wire)
{
    return encode(Enc::Q, q, wire) ? ZOR_OK : ZOR_INVALID;
}

// -3 dB gives 30. A positive dB gives a negative rounded value, of which only the low byte is
// kept.
int zor_encode_reverb_gain(double dB, uint8_t *wire)
{
    uint16_t w = 0;
    if (!encode(Enc::ReverbGain, dB, &w))
        return ZOR_INVALID;
    *wire = static_cast<uint8_t>(w);
    return ZOR_OK;
}

// For example, 1920 gives 0.0 and 1720 gives -10.0 dB.
double zor_decode_gain(uint16_t wire)
{
    return decode(Enc::Gain, wire);
}

double zor_decode_level(uint8_t wire)
{
    return decode(Enc::Level, wire);
}

// Packs the crossover into one byte: order plus weights 5, 10, 20 and 40 for the four flags. For
// example, order 2 with lp_inv and hp_off set gives 2 + 5 + 40 = 47.
uint8_t zor_pack_xover(const zor_xover *x)
{
    // Each flag counts as 0 or 1 whatever non-zero value it holds. With order up to 5 the largest
    // byte is 5 + 75 = 80.
    return static_cast<uint8_t>(x->order + 5 * (x->lp_inv != 0) + 10 * (x->f_overlap != 0) + 20 * (x->lp_off != 0) +
                                40 * (x->hp_off != 0));
}

// Inverse of zor_pack_xover: 0 means all fields zero, and 1..80 split into order 1..5 and a
// four-bit flag count.
int zor_unpack_xover(uint8_t b, zor_xover *x)
{
    // Bytes above 80 cannot come from zor_pack_xover with order 0..5 and are refused without
    // touching *x.
    if (b > 80)
        return ZOR_FAILED;
    // 0 is handled apart because (b - 1) would give -1.
    if (b == 0) {
        x->order = x->lp_inv = x->f_overlap = x->lp_off = x->hp_off = 0;
        return ZOR_OK;
    }
    // For b = 47: k = 46 / 5 = 9 and order = 46 % 5 + 1 = 2. k = 9 is binary 1001, so lp_inv and
    // hp_off are set.
    const int k = (b - 1) / 5;
    x->order = (b - 1) % 5 + 1;
    x->lp_inv = k & 1;
    x->f_overlap = (k >> 1) & 1;
    x->lp_off = (k >> 2) & 1;
    x->hp_off = (k >> 3) & 1;
    return ZOR_OK;
}

// ---- Group 0 -------------------------------------------------------------------

zor_status zor_get_brightness(zor_device *dev, float *v) { return get(dev, kBrightness, 0, v); }

// The brightness runs from 0 to 1 and is sent as hundredths, so 0.5 goes out as 50.
zor_status zor_set_brightness(zor_device *dev, float v)
{
    // Values outside [0, 1], and NaN, fail with ZOR_INVALID and are not written.
    return set_checked(dev, kBrightness, 0, v, !within(v, 0, 1), ZOR_INVALID, "Error: invalid screen brightness (%.1f).",
                       v);
}

// Two bytes from (0, 3): the first, as a 0/1 flag, becomes pairing, and the second is the id.
// Either output may be null.
zor_status zor_get_remote(zor_device *dev, int *pairing, uint8_t *id)
{
    if (!dev)
        return ZOR_INVALID;
    uint8_t buf[2] = {};
    // Fewer than two bytes gives ZOR_FAILED and sets neither output.
    if (zor_link_read(dev->link, zor_param(0, 3), buf, 2) < 2)
        return ZOR_FAILED;
    if (pairing)
        *pairing = buf[0] != 0;
    if (id)
        *id = buf[1];
    return ZOR_OK;
}

// Reads the mode and its flag from (0, 4). A mode outside 0..17 is refused, and nothing is stored.
zor_status zor_get_measurement_mode(zor_device *dev, int *mode, int *flag)
{
    if (!dev)
        return ZOR_INVALID;
    uint8_t buf[2] = {};
    if (zor_link_read(dev->link, zor_param(0, 4), buf, 2) < 2)
        return ZOR_FAILED;
    // The same bound as the setter: modes 0..17.
    if (buf[0] >= 18) {
        complain("Error: invalid measurement mode (%d).", buf[0]);
        return ZOR_FAILED;
    }
    if (mode)
        *mode = buf[0];
    if (flag)
        *flag = buf[1];
    return ZOR_OK;
}

// Checks the mode and sends it in the sub-index byte with flag as the value; flag is not
// range-checked.
zor_status zor_set_measurement_mode(zor_device *dev, int mode, int flag)
{
    if (!dev)
        return ZOR_INVALID;
    if (mode < 0 || mode >= 18) {
        complain("Error: invalid measurement mode (%d).", mode);
        return ZOR_FAILED;
    }
    // flag is cut to its low byte, so 256 goes out as 0.
    return zor_link_write_sub_byte(dev->link, zor_param(0, 4), static_cast<uint8_t>(mode),
                                   static_cast<uint8_t>(flag));
}

// A bare command on (0, 5) with no payload.
zor_status zor_reset_device(zor_device *dev)
{
    return dev ? zor_link_command(dev->link, zor_param(0, 5)) : ZOR_INVALID;
}

zor_status zor_get_standby_led(zor_device *dev, float *v) { return get(dev, kStandbyLed, 0, v); }
// Firmware below 302 reports volume off as 0 and prints the "set to default" warning; the setter
// prints its own "not sent" warning.
zor_status zor_get_volume_off(zor_device *dev, int *on) { return get(dev, kVolumeOff, 0, on); }
zor_status zor_set_volume_off(zor_device *dev, int on) { return set(dev, kVolumeOff, 0, on); }
zor_status zor_get_save_off(zor_device *dev, int *on) { return get(dev, kSaveOff, 0, on); }
zor_status zor_get_output_digital(zor_device *dev, int *on) { return get(dev, kOutputDigital, 0, on); }
zor_status zor_set_output_digital(zor_device *dev, int on) { return set(dev, kOutputDigital, 0, on); }

// Saving waits longer than usual: a timeout of 5000 is pushed for this one write.
zor_status zor_save_to_eeprom(zor_device *dev)
{
    if (!dev)
        return ZOR_INVALID;
    // The pop always follows the write, whether it failed or not, so later transfers get the
    // previous timeout back.
    zor_link_push_timeout(dev->link, 5000);
    const int rc = write_u8(dev, 0, 24, kNoSub, 0);
    zor_link_pop_timeout(dev->link);
    return rc;
}

// ---- Group 1 -------------------------------------------------------------------

zor_status zor_get_power(zor_device *dev, int *power) { return get(dev, kPower, 0, power); }

// Any non-zero on is sent as 1. The write runs under its own pushed timeout of 5100, restored
// afterward.
zor_status zor_set_power(zor_device *dev, int on)
{
    if (!dev)
        return ZOR_INVALID;
    // The pushed timeout is popped after the write on every path, so it never outlives this call.
    zor_link_push_timeout(dev->link, 5100);
    const int rc = write_u8(dev, 1, 0, kNoSub, on != 0);
    zor_link_pop_timeout(dev->link);
    return rc;
}

// Reads the selected input, a byte on (1, 1). Values 16 and up are refused with a message.
zor_status zor_get_input(zor_device *dev, int *input)
{
    if (!dev)
        return ZOR_INVALID;
    uint8_t b = 0;
    if (read_u8(dev, 1, 1, kNoSub, &b) != ZOR_OK)
        return ZOR_FAILED;
    // 16 inputs, 0..15, matching the index range of the group 3 input parameters.
    if (b >= 16) {
        complain("Error: Invalid input index (%d).", b);
        return ZOR_FAILED;
    }
    if (input)
        *input = b;
    return ZOR_OK;
}

// Rejects inputs outside 0..15 with ZOR_FAILED, not ZOR_INVALID, before any write.
zor_status zor_set_input(zor_device *dev, int input)
{
    if (!dev)
        return ZOR_INVALID;
    if (input < 0 || input >= 16) {
        complain("Error: Invalid input index (%d).", input);
        return ZOR_FAILED;
    }
    return write_u8(dev, 1, 1, kNoSub, static_cast<uint8_t>(input));
}

zor_status zor_get_volume(zor_device *dev, float *dB) { return get(dev, kVolume, 0, dB); }

// The reply of (1, 4) is 11 bytes: six for mac, four for ip and one for extra, in that order.
zor_status zor_get_network_info(zor_device *dev, zor_network_info *info)
{
    if (!dev || !info)
        return ZOR_INVALID;
    uint8_t buf[11] = {};
    // A short reply fails before info is touched, so info never holds part of a reply.
    if (zor_link_read(dev->link, zor_param(1, 4), buf, sizeof buf) < 11)
        return ZOR_FAILED;
    std::memcpy(info->mac, buf, 6);
    std::memcpy(info->ip, buf + 6, 4);
    info->extra = buf[10];
    return ZOR_OK;
}

zor_status zor_set_mute(zor_device *dev, int on) { return set(dev, kMute, 0, on); }
// The room index must be 0..3 for the room mute and room gain calls, but 0..15 for the room names.
zor_status zor_get_room_mute(zor_device *dev, int *on, unsigned room) { return get(dev, kRoomMute, room, on); }
zor_status zor_get_room_gain(zor_device *dev, float *dB, unsigned room) { return get(dev, kRoomGain, room, dB); }
zor_status zor_set_room_gain(zor_device *dev, float dB, unsigned room) { return set(dev, kRoomGain, room, dB); }

// Reads the name of a room. On firmware before 300 it makes one up instead of asking the device.
zor_status zor_get_room_name(zor_device *dev, char *name, unsigned room)
{
    if (!dev || !name || room > 15)
        return ZOR_INVALID;
    // The made-up name is 1-based: room 0 gives "ROOM 1" and room 3 gives "ROOM 4", with ZOR_OK
    // returned.
    if (fw(dev) < 300) {
        std::snprintf(name, kNameField, "%s %d", "ROOM", static_cast<int>(room) + 1);
        warn(OUTDATED "room name.");
        return ZOR_OK;
    }
    return read_name(dev, 1, 8, static_cast<int>(room), kNameField, name);
}

// The name goes through the alphabet check of write_checked_name. Gated firmware only warns and
// reports ZOR_OK.
zor_status zor_set_room_name(zor_device *dev, const char *name, unsigned room)
{
    if (!dev || !name || room > 15)
        return ZOR_INVALID;
    if (fw(dev) < 300) {
        warn(OUTDATED "room name.");
        return ZOR_OK;
    }
    return write_checked_name(dev, 1, 8, static_cast<int>(room), name, "room");
}

zor_status zor_get_adhoc_center_gain(zor_device *dev, float *dB) { return get(dev, kAdhocCenter, 0, dB); }
zor_status zor_set_adhoc_center_gain(zor_device *dev, float dB) { return set(dev, kAdhocCenter, 0, dB); }
zor_status zor_get_adhoc_sub_gain(zor_device *dev, float *dB) { return get(dev, kAdhocSub, 0, dB); }
zor_status zor_set_adhoc_sub_gain(zor_device *dev, float dB) { return set(dev, kAdhocSub, 0, dB); }
zor_status zor_get_adhoc_balance(zor_device *dev, float *v) { return get(dev, kAdhocBalance, 0, v); }
zor_status zor_set_adhoc_balance(zor_device *dev, float v) { return set(dev, kAdhocBalance, 0, v); }

// ---- Group 2 -------------------------------------------------------------------

zor_status zor_get_preset_immersion(zor_device *dev, float *v, unsigned p) { return get(dev, kImmersion, p, v); }
zor_status zor_set_preset_immersion(zor_device *dev, float v, unsigned p) { return set(dev, kImmersion, p, v); }
zor_status zor_get_preset_depth(zor_device *dev, float *v, unsigned p) { return get(dev, kDepth, p, v); }
zor_status zor_set_preset_depth(zor_device *dev, float v, unsigned p) { return set(dev, kDepth, p, v); }
zor_status zor_get_preset_center(zor_device *dev, float *v, unsigned p) { return get(dev, kCenter, p, v); }
zor_status zor_set_preset_center(zor_device *dev, float v, unsigned p) { return set(dev, kCenter, p, v); }

// Only firmware 400 exactly reads wide stereo. Every other version reports 0 with ZOR_OK.
zor_status zor_get_preset_wide_stereo(zor_device *dev, int *on, unsigned p)
{
    if (!dev || !on || p > 9)
        return ZOR_INVALID;
    // The bounds are checked here too because this early return bypasses get_value's own checks.
    if (fw(dev) != 400) {
        *on = 0;
        return ZOR_OK;
    }
    return get(dev, kWideStereo, p, on);
}

zor_status zor_get_preset_bass_gain(zor_device *dev, float *dB, unsigned p) { return get(dev, kBassGain, p, dB); }
zor_status zor_set_preset_bass_gain(zor_device *dev, float dB, unsigned p) { return set(dev, kBassGain, p, dB); }
zor_status zor_get_preset_bass_freq(zor_device *dev, float *Hz, unsigned p) { return get(dev, kBassFreq, p, Hz); }
zor_status zor_set_preset_bass_freq(zor_device *dev, float Hz, unsigned p) { return set(dev, kBassFreq, p, Hz); }
zor_status zor_get_preset_treble_gain(zor_device *dev, float *dB, unsigned p) { return get(dev, kTrebleGain, p, dB); }
zor_status zor_set_preset_treble_gain(zor_device *dev, float dB, unsigned p) { return set(dev, kTrebleGain, p, dB); }
zor_status zor_get_preset_treble_freq(zor_device *dev, float *Hz, unsigned p) { return get(dev, kTrebleFreq, p, Hz); }
zor_status zor_set_preset_treble_freq(zor_device *dev, float Hz, unsigned p) { return set(dev, kTrebleFreq, p, Hz); }

// Unpacks the preset flags byte. Bits 5 and 6 are ignored, and flags may be null to just test the
// read.
zor_status zor_get_preset_flags(zor_device *dev, zor_preset *flags, unsigned p)
{
    int b = 0;
    const int rc = get(dev, kFlags, p, &b);
    if (rc != ZOR_OK || !flags)
        return rc;
    // Bits 0 to 4 are bmgt, eq, trim, immersive_audio and tone_control, and bit 7 is hide.
    flags->bmgt = b & 1;
    flags->eq = (b >> 1) & 1;
    flags->trim = (b >> 2) & 1;
    flags->immersive_audio = (b >> 3) & 1;
    flags->tone_control = (b >> 4) & 1;
    flags->hide = (b >> 7) & 1;
    return ZOR_OK;
}

// Packs six 0/1 flags into the byte zor_get_preset_flags reads. Each argument counts as set when
// non-zero.
zor_status zor_set_preset_flags(zor_device *dev, int bmgt, int eq, int trim, int immersive_audio, int tone_control,
                                int hide, unsigned p)
{
    // For example, eq and hide set give 0x02 | 0x80 = 130. Bits 5 and 6 are always sent as 0.
    const int b = (bmgt != 0) | (eq != 0) << 1 | (trim != 0) << 2 | (immersive_audio != 0) << 3 |
                  (tone_control != 0) << 4 | (hide != 0) << 7;
    return set(dev, kFlags, p, b);
}

// Firmware 203 and older use a 13-byte name field, read as at most 12 characters.
zor_status zor_get_preset_name(zor_device *dev, char *name, unsigned p)
{
    if (!dev || !name || p > 9)
        return ZOR_INVALID;
    return read_name(dev, 2, 11, static_cast<int>(p), fw(dev) <= 203 ? 13 : kNameField, name);
}

// The 14-character limit holds for every firmware. On 203 and older, write_name still cuts the
// name to 12 characters.
zor_status zor_set_preset_name(zor_device *dev, const char *name, unsigned p)
{
    // Names over 14 characters are refused outright, not truncated.
    if (!dev || !name || p > 9 || std::strlen(name) > 14)
        return ZOR_INVALID;
    if (zor_check_name(name) != 0) {
        complain("Error: invalid preset name (%d) '%s'.", static_cast<int>(p), name);
        return ZOR_FAILED;
    }
    return write_name(dev, 2, 11, static_cast<int>(p), name, fw(dev) <= 203 ? 13 : kNameField);
}

// The read happens on every firmware. Only the stored value depends on the version.
zor_status zor_get_preset_broadcast(zor_device *dev, int *on, unsigned p)
{
    int v = 0;
    const int rc = get(dev, kBroadcast, p, &v);
    // Firmware before 302 always reports broadcast off, whatever was read.
    if (rc == ZOR_OK && on)
        *on = fw(dev) < 302 ? 0 : v;
    return rc;
}

zor_status zor_set_preset_broadcast(zor_device *dev, int on, unsigned p) { return set(dev, kBroadcast, p, on); }

zor_status zor_apply_current_preset(zor_device *dev)
{
    return dev ? zor_link_command(dev->link, zor_param(2, 14)) : ZOR_INVALID;
}

// Applies the presets only when the given one is the preset of the selected input. For example,
// input 3 set to preset 2 and preset == 2 sends the apply command; otherwise nothing is sent and
// ZOR_OK is returned.
zor_status zor_apply_preset_if_current(zor_device *dev, unsigned preset)
{
    if (!dev)
        return ZOR_INVALID;
    // Two reads, input then its preset. Either failure gives ZOR_FAILED without applying.
    int input = 0, current = 0;
    if (zor_get_input(dev, &input) != ZOR_OK)
        return ZOR_FAILED;
    if (zor_get_input_preset(dev, &current, static_cast<unsigned>(input)) != ZOR_OK)
        return ZOR_FAILED;
    return static_cast<unsigned>(current) == preset ? zor_apply_current_preset(dev) : ZOR_OK;
}

zor_status zor_get_preset_orientation(zor_device *dev, int *mode, unsigned p)
{
    int v = 0;
    // Firmware 300 and older report values above 4 as 0. Newer firmware reports the byte as read.
    const int rc = get(dev, kOrientation, p, &v);
    if (rc == ZOR_OK && mode)
        *mode = v > 4 && fw(dev) <= 300 ? 0 : v;
    return rc;
}

// On firmware 301 and later, a mode outside 0..4 is replaced by 0 before sending. Older firmware
// receives any mode, subject to gate 204.
zor_status zor_set_preset_orientation(zor_device *dev, int mode, unsigned p)
{
    if (dev && fw(dev) >= 301 && (mode < 0 || mode > 4))
        mode = 0;
    return set(dev, kOrientation, p, mode);
}

zor_status zor_get_preset_clarity(zor_device *dev, float *v, unsigned p) { return get(dev, kClarity, p, v); }
zor_status zor_set_preset_clarity(zor_device *dev, float v, unsigned p) { return set(dev, kClarity, p, v); }
zor_status zor_get_preset_dynamic_range(zor_device *dev, float *v, unsigned p) { return get(dev, kDynamicRange, p, v); }
zor_status zor_set_preset_dynamic_range(zor_device *dev, float v, unsigned p) { return set(dev, kDynamicRange, p, v); }
zor_status zor_get_preset_gain(zor_device *dev, float *dB, unsigned p) { return get(dev, kPresetGain, p, dB); }
zor_status zor_set_preset_gain(zor_device *dev, float dB, unsigned p) { return set(dev, kPresetGain, p, dB); }
zor_status zor_get_preset_lowcut(zor_device *dev, float *Hz, unsigned p) { return get(dev, kLowcut, p, Hz); }
zor_status zor_set_preset_lowcut(zor_device *dev, float Hz, unsigned p) { return set(dev, kLowcut, p, Hz); }
zor_status zor_get_preset_center_gain(zor_device *dev, float *dB, unsigned p) { return get(dev, kCenterGain, p, dB); }
zor_status zor_set_preset_center_gain(zor_device *dev, float dB, unsigned p) { return set(dev, kCenterGain, p, dB); }

// Firmware above 400 has the width parameter. Firmware 400 derives it from wide stereo, and older
// firmware reports 0.
zor_status zor_get_preset_width(zor_device *dev, float *v, unsigned p)
{
    if (!dev || !v || p > 9)
        return ZOR_INVALID;
    const int version = fw(dev);
    if (version > 400)
        return get(dev, kWidth, p, v);
    // For example, firmware 302 gives 0 with ZOR_OK and sends nothing.
    if (version < 400) {
        *v = 0;
        return ZOR_OK;
    }
    // On firmware 400, wide stereo on reads as width -1 and off reads as 0.
    int wide = 0;
    const int rc = get(dev, kWideStereo, p, &wide);
    if (rc == ZOR_OK)
        *v = wide ? -1.0f : 0.0f;
    return rc;
}

zor_status zor_set_preset_width(zor_device *dev, float v, unsigned p) { return set(dev, kWidth, p, v); }

// Only active == 1 sends 1; every other value, such as 2 or -1, sends 0.
zor_status zor_set_calibration_active(zor_device *dev, int active)
{
    return dev ? write_u8(dev, 2, 20, kNoSub, active == 1) : ZOR_INVALID;
}

// kClarityTuning has no sub-index, so a local copy with max_index 0 sends sub-index 0. It shares
// its warning text.
zor_status zor_get_clarity_tuning(zor_device *dev, int *on)
{
    // Sub-index 0 of the clarity tuning parameter.
    constexpr Param p{2, 19, 0, 0, Enc::Switch, 300, 0, kClarityTuning.get_warn, nullptr};
    return get(dev, p, 0, on);
}

zor_status zor_set_clarity_tuning(zor_device *dev, int on)
{
    // The setter's copy keeps only the set warning, so a gated set prints the same text as before.
    constexpr Param p{2, 19, 0, 0, Enc::Switch, 300, 0, nullptr, kClarityTuning.set_warn};
    return set(dev, p, 0, on);
}

// Room indices 0..3. For example, room 1 uses sub-index 2 for the early reflections, 6 for the
// reverb gain and 10 for RT60.
zor_status zor_get_clarity_er(zor_device *dev, float *ms, unsigned r) { return get(dev, kClarityER, r, ms); }
zor_status zor_set_clarity_er(zor_device *dev, float ms, unsigned r) { return set(dev, kClarityER, r, ms); }
zor_status zor_get_clarity_reverb_gain(zor_device *dev, float *dB, unsigned r) { return get(dev, kClarityRGain, r, dB); }
zor_status zor_set_clarity_reverb_gain(zor_device *dev, float dB, unsigned r) { return set(dev, kClarityRGain, r, dB); }
zor_status zor_get_clarity_rt60(zor_device *dev, float *ms, unsigned r) { return get(dev, kClarityRT60, r, ms); }
zor_status zor_set_clarity_rt60(zor_device *dev, float ms, unsigned r) { return set(dev, kClarityRT60, r, ms); }

// ---- Group 3 -------------------------------------------------------------------

zor_status zor_get_input_name(zor_device *dev, char *name, unsigned input)
{
    // Input indices 0..15. The name is read behind the input's sub-index from (3, 0).
    if (!dev || !name || input > 15)
        return ZOR_INVALID;
    return read_name(dev, 3, 0, static_cast<int>(input), kNameField, name);
}

zor_status zor_set_input_name(zor_device *dev, const char *name, unsigned input)
{
    if (!dev || !name || input > 15)
        return ZOR_INVALID;
    return write_checked_name(dev, 3, 0, static_cast<int>(input), name, "input");
}

zor_status zor_get_input_delay(zor_device *dev, float *ms, unsigned i) { return get(dev, kInputDelay, i, ms); }

// Only a negative delay is refused. Large delays pass and wrap to their low byte in encode.
zor_status zor_set_input_delay(zor_device *dev, float ms, unsigned input)
{
    // The error names the delay and the input. ms is promoted to double for %.1f.
    return set_checked(dev, kInputDelay, input, ms, ms < 0, ZOR_INVALID,
                       "Error: negative delay (%.1f ms) on virtual input (%d).", ms, static_cast<int>(input));
}

zor_status zor_get_input_gain(zor_device *dev, float *dB, unsigned i) { return get(dev, kInputGain, i, dB); }

// Firmware before 207 receives at most +10 dB. Lower values are sent as given.
zor_status zor_set_input_gain(zor_device *dev, float dB, unsigned input)
{
    // The cap applies silently, with no warning, unlike the output gain limits.
    if (dev && fw(dev) < 207 && dB >= 10)
        dB = 10;
    return set(dev, kInputGain, input, dB);
}

zor_status zor_get_input_hide(zor_device *dev, int *on, unsigned i) { return get(dev, kInputHide, i, on); }

// Valid HDMI output choices are 0..4. A larger byte gives ZOR_FAILED with the input index and
// value.
zor_status zor_get_input_hdmi_output(zor_device *dev, int *out, unsigned i)
{
    return get_choice(dev, kInputHdmi, i, out, 5, "Error: invalid default hdmi (%d -> %d).");
}

// Valid physical choices are 0..19, the zor_physical_input range of the header.
zor_status zor_get_input_physical(zor_device *dev, int *choice, unsigned i)
{
    return get_choice(dev, kInputPhysical, i, choice, 20, "Error: invalid input map (%d -> %d).");
}

zor_status zor_set_input_physical(zor_device *dev, int choice, unsigned input)
{
    // An invalid choice gives ZOR_FAILED here, while an invalid preset index gives ZOR_INVALID.
    return set_checked(dev, kInputPhysical, input, choice, choice < 0 || choice >= 20, ZOR_FAILED,
                       "Error: invalid input map (%d -> %d).", static_cast<int>(input), choice);
}

// Presets 0..9, the same range the group 2 preset parameters accept.
zor_status zor_get_input_preset(zor_device *dev, int *preset, unsigned i)
{
    return get_choice(dev, kInputPreset, i, preset, 10, "Error: invalid preset index (%d -> %d).");
}

zor_status zor_set_input_preset(zor_device *dev, int preset, unsigned input)
{
    return set_checked(dev, kInputPreset, input, preset, preset < 0 || preset >= 10, ZOR_INVALID,
                       "Error: invalid preset index (%d -> %d).", static_cast<int>(input), preset);
}

// Re-reads the model information before writing the phono type to (3, 8), under a short pushed
// timeout of 100.
zor_status zor_set_phono_type(zor_device *dev, int type)
{
    if (!dev)
        return ZOR_INVALID;
    // The hardware edition decides the types; read it fresh, and keep the old
    // identification when that fails so later firmware gates stay right.
    zor_device fresh = *dev;
    // The copy's info starts zeroed, so zor_read_model_info fills it from scratch, not on top of
    // old values.
    std::memset(&fresh.info, 0, sizeof fresh.info);
    const int rc = zor_read_model_info(&fresh);
    if (rc != ZOR_OK)
        return rc;
    // dev->info is replaced only after a successful read. On failure the function has already
    // returned, leaving dev unchanged.
    dev->info = fresh.info;
    // Editions 0 and 1 accept types 0 and 1 only. For example, type 2 on edition 1 is sent as 0.
    if (dev->info.edition < 2 && type > 1)
        type = 0;
    // The timeout is popped after the write on every path, so it does not stay in force.
    zor_link_push_timeout(dev->link, 100);
    const int wr = write_u8(dev, 3, 8, kNoSub, static_cast<uint8_t>(type));
    zor_link_pop_timeout(dev->link);
    return wr;
}

zor_status zor_set_usb_audio_class(zor_device *dev, int on) { return set(dev, kUsbAudioClass, 0, on); }

zor_status zor_get_dlna_name(zor_device *dev, char *name)
{
    if (!dev || !name)
        return ZOR_INVALID;
    // The DLNA name has no sub-index, so read_name reads exactly 15 bytes.
    return read_name(dev, 3, 10, kNoSub, kNameField, name);
}

zor_status zor_set_dlna_name(zor_device *dev, const char *name)
{
    if (!dev || !name)
        return ZOR_INVALID;
    return write_checked_name(dev, 3, 10, kNoSub, name, "DLNA");
}

// Only input 0 and types 0..2 are accepted. Each refusal prints its own message and gives
// ZOR_INVALID.
zor_status zor_set_input_filter_type(zor_device *dev, int type, int input)
{
    if (!dev)
        return ZOR_INVALID;
    if (input != 0) {
        complain("Error: invalid input index for filter type (%d).", input);
        return ZOR_INVALID;
    }
    if (type < 0 || type >= 3) {
        complain("Error: invalid input filter type (%d).", type);
        return ZOR_INVALID;
    }
    // The type goes out behind sub-index 0, the only input accepted.
    return write_u8(dev, 3, 11, 0, static_cast<uint8_t>(type));
}

// ---- Group 4 -------------------------------------------------------------------

zor_status zor_get_output_gain(zor_device *dev, float *dB, unsigned c) { return get(dev, kOutputGain, c, dB); }

// Limits the gain by firmware, then range-checks it against [ZOR_OUTPUT_OFF_DB, 20] dB before
// sending in 0.05 dB steps.
zor_status zor_set_output_gain(zor_device *dev, float dB, unsigned channel)
{
    // Non-finite gains are refused before clamping, so NaN never reaches std::clamp.
    if (!dev || !std::isfinite(dB) || channel > 15)
        return ZOR_INVALID;
    const int version = fw(dev);
    // Below 204 every gain is clamped to [-10, 10]: 15 dB goes out as 10 dB. The warning is
    // printed on each call in this range.
    if (version < 204) {
        warn(OUTDATED "gain beyond [-10, 10] dB (gain limited).");
        dB = std::clamp(dB, -10.0f, 10.0f);
    } else if (version < 300) {
        warn(OUTDATED "gain beyond [-12.1, 12] dB (gain limited).");
        // Between 204 and 299, gains below -20 dB become ZOR_OUTPUT_OFF_DB and the rest are
        // clamped to [-12.1, 12]. For example, -30 dB goes out as ZOR_OUTPUT_OFF_DB and -15 dB as
        // -12.1 dB.
        dB = dB < -20.0f ? ZOR_OUTPUT_OFF_DB : std::clamp(dB, -12.1f, 12.0f);
    }
    // The checked value is the gain after limiting. The range check itself applies to firmware 300
    // and later as well.
    return set_checked(dev, kOutputGain, channel, dB, !within(dB, ZOR_OUTPUT_OFF_DB, 20.0f), ZOR_INVALID,
                       "Error: invalid gain (%.2f) for output %d.", dB, static_cast<int>(channel));
}

zor_status zor_get_output_delay(zor_device *dev, float *ms, unsigned c) { return get(dev, kOutputDelay, c, ms); }

zor_status zor_set_output_delay(zor_device *dev, float ms, unsigned channel)
{
    // The range is ±50 ms inclusive, so the wire value stays within ±5000 hundredths.
    return set_checked(dev, kOutputDelay, channel, ms, !within(ms, -50.0f, 50.0f), ZOR_INVALID,
                       "Error: invalid delay (%.2f) for output %d.", ms, static_cast<int>(channel));
}

zor_status zor_get_output_polarity(zor_device *dev, int *v, unsigned c) { return get(dev, kPolarity, c, v); }
zor_status zor_set_limiter(zor_device *dev, int limiter) { return set(dev, kLimiter, 0, limiter); }
zor_status zor_get_subsonic(zor_device *dev, float *Hz) { return get(dev, kSubsonic, 0, Hz); }
zor_status zor_set_subsonic(zor_device *dev, float Hz) { return set(dev, kSubsonic, 0, Hz); }

// ---- Group 5 -------------------------------------------------------------------

zor_status zor_get_speaker_size(zor_device *dev, int *size, unsigned channel)
{
    // Sizes 0..2 are valid; a larger byte gives ZOR_FAILED and *size is left untouched.
    int v = 0;
    const int rc = get(dev, kSpeakerSize, channel, &v);
    if (rc != ZOR_OK)
        return rc;
    // The check happens after the firmware gate and read; a read failure returns its own status
    // first.
    if (v >= 3) {
        complain("Error: invalid loudspeaker size (%hhu) for speaker %u.", static_cast<unsigned char>(v), channel);
        return ZOR_FAILED;
    }
    if (size)
        *size = v;
    return ZOR_OK;
}

// Reads the packed byte of crossover 0 or 1 and unpacks it with zor_unpack_xover.
zor_status zor_get_xover(zor_device *dev, zor_xover *x, unsigned index)
{
    if (!dev || !x || index > 1)
        return ZOR_INVALID;
    uint8_t b = 0;
    // The crossover index is sent as the sub-index of (5, 1).
    if (read_u8(dev, 5, 1, static_cast<int>(index), &b) != ZOR_OK)
        return ZOR_FAILED;
    // A byte above 80 is refused. *x is not touched in that case, since the unpacker checks before
    // writing.
    if (zor_unpack_xover(b, x) != ZOR_OK) {
        complain("Error: invalid xover order (%d: %hhu).", static_cast<int>(index), b);
        return ZOR_FAILED;
    }
    return ZOR_OK;
}

zor_status zor_set_xover_order(zor_device *dev, const zor_xover *x, unsigned index)
{
    // Only the order is range-checked, 0..5; the flags count as set when non-zero.
    if (!dev || !x || index > 1 || x->order < 0 || x->order > 5)
        return ZOR_INVALID;
    return write_u8(dev, 5, 1, static_cast<int>(index), zor_pack_xover(x));
}

zor_status zor_set_xover_cutoff(zor_device *dev, float Hz, unsigned index) { return set(dev, kXoverCutoff, index, Hz); }

zor_status zor_set_sub_overhead(zor_device *dev, float dB)
{
    // Firmware before 300 gets at least -10 dB: -14 dB goes out as -10 dB, without a warning.
    if (dev && fw(dev) < 300 && dB < -10)
        dB = -10;
    return set(dev, kSubOverhead, 0, dB);
}

zor_status zor_set_bass_trim(zor_device *dev, float dB) { return set(dev, kBassTrim, 0, dB); }

// ---- Group 6 -------------------------------------------------------------------

zor_status zor_get_eq(zor_device *dev, zor_eq *eq, unsigned channel, unsigned cell)
{
    // Channel 0..15, cell 0..9. The reply carries nine bytes, of which the first two are not read
    // here.
    if (!dev || !eq || channel > 15 || cell > 9)
        return ZOR_INVALID;
    uint8_t b[9] = {};
    // Channel and cell go out as two sub-index bytes. A short reply fails before eq is touched.
    if (zor_link_read_sub2(dev->link, zor_param(6, 0), static_cast<uint8_t>(channel), static_cast<uint8_t>(cell), b,
                           sizeof b) < 9)
        return ZOR_FAILED;
    // Bytes 2-3, 4-5 and 6-7 are little-endian frequency, Q and gain. For example, 0xE8 0x03 is
    // 1000 Hz and 0x46 0x00 is Q 0.70.
    eq->frequency = static_cast<float>(decode(Enc::Freq, static_cast<uint16_t>(b[2] | b[3] << 8)));
    eq->Q = static_cast<float>(decode(Enc::Q, static_cast<uint16_t>(b[4] | b[5] << 8)));
    eq->gain = static_cast<float>(decode(Enc::Gain, static_cast<uint16_t>(b[6] | b[7] << 8)));
    // Types 0..32 are accepted. On a bad type, frequency, Q and gain are already stored in eq when
    // ZOR_FAILED is returned.
    if (b[8] > 32) {
        complain("Error: invalid EQ type (%d) at chan %d, cell %d.", b[8], static_cast<int>(channel),
              static_cast<int>(cell));
        return ZOR_FAILED;
    }
    eq->type = b[8];
    return ZOR_OK;
}

// Limits by firmware, checks every field, then writes channel, cell, frequency, Q, gain and type
// as one nine-byte payload to (6, 0).
zor_status zor_set_eq(zor_device *dev, const zor_eq *eq, unsigned channel, unsigned cell)
{
    if (!dev || !eq)
        return ZOR_INVALID;
    float gain = eq->gain;
    // Firmware before 300 prints the gain warning on each call, whatever the gain.
    if (fw(dev) < 300) {
        warn(OUTDATED "eq gain beyond [-18, 6] dB (gain limited).");
        // Types 30 and up are dropped on that firmware with ZOR_OK, before any range check.
        if (eq->type >= 30) {
            warn("Warning: new eq type not sent to Zor!");
            return ZOR_OK;
        }
        // The clamp applies only to the local copy; eq itself is not modified.
        gain = std::clamp(gain, -18.0f, 6.0f);
    }
    // The bounds are inclusive, and a NaN in any of the three values fails within().
    if (channel > 15 || cell > 9 || eq->type < 0 || eq->type > 32 || !within(eq->frequency, 20, 20000) ||
        !within(eq->Q, 0.2f, 20) || !within(gain, -20, 20))
        return ZOR_INVALID;
    // The encode results are not checked because within() has already ruled out the non-finite
    // values encode would refuse.
    uint16_t f = 0, q = 0, g = 0;
    encode(Enc::Freq, eq->frequency, &f);
    encode(Enc::Q, eq->Q, &q);
    encode(Enc::Gain, gain, &g);
    // For example, channel 2, cell 0, 1000 Hz, Q 0.7, -3 dB and type 1 give 02 00 E8 03 46 00 44
    // 07 01.
    const uint8_t payload[9] = {static_cast<uint8_t>(channel), static_cast<uint8_t>(cell),
                                static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8),
                                static_cast<uint8_t>(q), static_cast<uint8_t>(q >> 8),
                                static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8),
                                static_cast<uint8_t>(eq->type)};
    return zor_link_write(dev->link, zor_param(6, 0), payload, sizeof payload);
}

zor_status zor_set_eq_on_gain(zor_device *dev, float dB) { return set(dev, kEqOnGain, 0, dB); }

// ---- Group 7 -------------------------------------------------------------------

zor_status zor_get_speaker_format(zor_device *dev, zor_speaker_setup *setup)
{
    // Fills only speaker_fmt, sub and multi_room. The connector maps are read one at a time with
    // zor_get_speaker_map.
    if (!dev || !setup)
        return ZOR_INVALID;
    uint8_t b[2] = {};
    // Fewer than two bytes fails, leaving setup untouched.
    if (zor_link_read(dev->link, zor_param(7, 0), b, 2) < 2)
        return ZOR_FAILED;
    // The format byte is stored without a range check; zor_normalize_speaker_setup checks formats
    // 0..83.
    setup->speaker_fmt = b[0];
    // Bit 0 is the subwoofer and bit 1 is multi-room; the other bits are ignored.
    setup->sub = b[1] & 1;
    setup->multi_room = (b[1] >> 1) & 1;
    return ZOR_OK;
}

// Slots 0..4 are the FL, FR, FC, RL and RR roles, and 15 is SUB, matching the *_map fields of
// zor_speaker_setup.
zor_status zor_get_speaker_map(zor_device *dev, int *mask, unsigned slot)
{
    // Any other slot, such as 5 or 14, is refused before a transfer.
    if (!dev || !mask || (slot > 4 && slot != 15))
        return ZOR_INVALID;
    uint8_t b[3] = {};
    // The first reply byte must repeat the slot asked for. The mask follows little-endian, so 03
    // 00 gives connectors 0 and 1.
    if (zor_link_read_sub(dev->link, zor_param(7, 2), static_cast<uint8_t>(slot), b, 3) < 3 || b[0] != slot)
        return ZOR_FAILED;
    *mask = b[1] | b[2] << 8;
    return ZOR_OK;
}

} // extern "C"
