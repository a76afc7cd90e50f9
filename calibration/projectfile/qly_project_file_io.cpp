// Key access of the project file and the helpers its writers and readers share.
#include "qly_project_file_io.h"

#include <cctype>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "section:key" into a 256-byte buffer; a key that does not fit becomes the
// empty key, which no look-up finds (a cut one could name another key).
void compose(char (&key)[256], const char* section, const char* name)
{
    const int n = std::snprintf(key, sizeof key, "%s:%s", section, name);
    if (n < 0 || n >= static_cast<int>(sizeof key))
        key[0] = '\0';
}

}  // namespace

extern "C" {

int project_get_int(dictionary* d, const char* section, const char* key, int def)
{
    char k[256];
    compose(k, section, key);
    return iniparser_getint(d, k, def);
}

double project_get_double(dictionary* d, const char* section, const char* key, double def)
{
    char k[256];
    compose(k, section, key);
    return iniparser_getdouble(d, k, def);
}

uint64_t project_get_u64(dictionary* d, const char* section, const char* key)
{
    char k[256];
    compose(k, section, key);
    const char* text = iniparser_getstring(d, k, nullptr);
    if (text == nullptr)
        return static_cast<uint64_t>(static_cast<int64_t>(QLY_PROJECT_SENTINEL));
    return std::strtoull(text, nullptr, 10);
}

int project_set(dictionary* d, const char* section, const char* key, const char* value)
{
    char k[256];
    compose(k, section, key);
    // dictionary_set keeps the key's capitals ("low_cut_spk_Hz_1"); a loaded
    // file's keys are lower-cased and so is every look-up.
    return dictionary_set(d, k, value);
}

}  // extern "C"

namespace qlyfile {

Dict load(const char* path)
{
    Dict d(path ? iniparser_load(path) : nullptr);
    if (!d)
        std::fputs("Error: could not load config file.\n", stderr);
    return d;
}

Dict create()
{
    Dict d(dictionary_new(0));
    if (!d)
        std::fputs("Error: could not create dictionary.\n", stderr);
    return d;
}

Key::Key(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
}

void Writer::section(const char* name)
{
    section_ = name;
    if (ok_ && dictionary_set(d_, name, nullptr) != 0)
        ok_ = false;
}

void Writer::text(const char* key, const char* value)
{
    if (ok_ && project_set(d_, section_, key, value) != 0)
        ok_ = false;
}

void Writer::i(const char* key, int value)
{
    char text_[32];
    std::snprintf(text_, sizeof text_, "%d", value);
    text(key, text_);
}

void Writer::f(const char* key, float value)
{
    // "%f" of the largest float is 46 characters.
    char text_[64];
    std::snprintf(text_, sizeof text_, "%f", static_cast<double>(value));
    text(key, text_);
}

void Writer::u(const char* key, uint64_t value)
{
    char text_[32];
    std::snprintf(text_, sizeof text_, "%llu", static_cast<unsigned long long>(value));
    text(key, text_);
}

namespace {

// What the dictionary gives back for the quoted value Writer::name writes
// for body: a value in double quotes whole; a value in single quotes up to
// its first inner single quote, or, when it starts with one, read unquoted:
// up to the first ';' or '#', without outer blanks.
std::string read_back_of_written(const char* body)
{
    const std::string b(body);
    if (b.find('"') == std::string::npos)
        return b;
    if (b.empty() || b[0] != '\'')
        return b.substr(0, b.find('\''));
    std::string unquoted = "'" + b + "'";
    unquoted = unquoted.substr(0, unquoted.find_first_of(";#"));
    static const char kBlanks[] = " \t\n\v\f\r";
    const size_t first = unquoted.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    return unquoted.substr(first, unquoted.find_last_not_of(kBlanks) + 1 - first);
}

}  // namespace

void Writer::name(const char* key, const char* value)
{
    // A line end inside a name would end the line of its key in the file.
    char body[QLY_NAME_SIZE];
    copyName(body, value);
    for (char* c = body; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    const bool doubleQuote = std::strchr(body, '"') != nullptr;
    const char quote = doubleQuote ? '\'' : '"';
    char quoted[QLY_NAME_SIZE + 2];
    std::snprintf(quoted, sizeof quoted, "%c%s%c", quote, body, quote);
    text(key, quoted);
    // The quoted value ends at the first quote of its kind inside: a name
    // holding both kinds also goes whole, as hexadecimal bytes, under a
    // companion key that readers prefer.
    if (doubleQuote && std::strchr(body, '\'') != nullptr) {
        char hex[2 * QLY_NAME_SIZE + 1] = {};
        for (size_t k = 0; body[k] != 0; ++k)
            std::snprintf(hex + 2 * k, 3, "%02x", static_cast<unsigned char>(body[k]));
        text(Key("%s%s", key, kExactNameSuffix), hex);
    }
}

namespace {

// A float of the file: false when it is absent or not a finite 32-bit number.
bool finite_float(double v)
{
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(FLT_MAX);
}

}  // namespace

bool Reader::present(const char* key)
{
    char k[256];
    compose(k, section_, key);
    return iniparser_getstring(d_, k, nullptr) != nullptr;
}

bool Reader::get(const char* key, float* out)
{
    if (!present(key))
        return false;
    const double v = project_get_double(d_, section_, key, QLY_PROJECT_SENTINEL);
    if (!finite_float(v))
        return false;
    *out = static_cast<float>(v);
    return true;
}

void Reader::opt(const char* key, int* field, int def)
{
    *field = project_get_int(d_, section_, key, def);
}

void Reader::opt(const char* key, float* field, float def)
{
    if (!get(key, field))
        *field = def;
}

void Reader::opt(const char* key, uint64_t* field, uint64_t def)
{
    const uint64_t v = project_get_u64(d_, section_, key);
    *field = v == static_cast<uint64_t>(static_cast<int64_t>(QLY_PROJECT_SENTINEL)) ? def : v;
}

void Reader::opt(const char* key, char* name, const char* def)
{
    char k[256];
    compose(k, section_, key);
    copyName(name, iniparser_getstring(d_, k, def));
    exactName(key, name);
}

bool Reader::exactName(const char* key, char* name)
{
    char k[256];
    compose(k, section_, key);
    const char* plain = iniparser_getstring(d_, k, nullptr);
    compose(k, section_, Key("%s%s", key, kExactNameSuffix));
    const char* hex = iniparser_getstring(d_, k, nullptr);
    if (plain == nullptr || hex == nullptr)
        return false;
    const size_t digits = std::strlen(hex);
    if (digits == 0 || digits % 2 != 0 || digits / 2 > QLY_NAME_SIZE - 1)
        return false;
    char text[QLY_NAME_SIZE] = {};
    for (size_t i = 0; i < digits / 2; ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        text[i] = static_cast<char>(std::strtoul(pair, nullptr, 16));
        if (text[i] == 0)
            return false;
    }
    // The companion stands for the name only beside the quoted form the
    // writer gives that name: one left beside a name edited by hand does not
    // win over it.
    if (read_back_of_written(text) != plain)
        return false;
    copyName(name, text);
    return true;
}

void Reader::orSentinel(const char* key, int* field, int def)
{
    const int v = project_get_int(d_, section_, key, QLY_PROJECT_SENTINEL);
    *field = v == QLY_PROJECT_SENTINEL ? def : v;
}

void Reader::orSentinel(const char* key, float* field, float def)
{
    float v = 0.0f;
    *field = get(key, &v) && v != static_cast<float>(QLY_PROJECT_SENTINEL) ? v : def;
}

bool Reader::req(const char* key, int* field)
{
    const int v = project_get_int(d_, section_, key, QLY_PROJECT_SENTINEL);
    if (v == QLY_PROJECT_SENTINEL) {
        missed_ = true;
        return false;
    }
    *field = v;
    return true;
}

bool Reader::req(const char* key, float* field)
{
    float v = 0.0f;
    if (!get(key, &v) || v == static_cast<float>(QLY_PROJECT_SENTINEL)) {
        missed_ = true;
        return false;
    }
    *field = v;
    return true;
}

bool Reader::req(const char* key, uint64_t* field)
{
    const uint64_t v = project_get_u64(d_, section_, key);
    if (v == static_cast<uint64_t>(static_cast<int64_t>(QLY_PROJECT_SENTINEL))) {
        missed_ = true;
        return false;
    }
    *field = v;
    return true;
}

bool Reader::req(const char* key, char* name)
{
    char k[256];
    compose(k, section_, key);
    const char* text = iniparser_getstring(d_, k, nullptr);
    if (text == nullptr) {
        missed_ = true;
        return false;
    }
    copyName(name, text);
    exactName(key, name);
    return true;
}

bool Reader::reqBool(const char* key, int* field)
{
    char k[256];
    compose(k, section_, key);
    const int v = iniparser_getboolean(d_, k, QLY_PROJECT_SENTINEL);
    if (v == QLY_PROJECT_SENTINEL) {
        missed_ = true;
        return false;
    }
    *field = v;
    return true;
}

void copyName(char* dst, const char* text)
{
    std::memset(dst, 0, QLY_NAME_SIZE);
    if (text)
        std::strncpy(dst, text, QLY_NAME_SIZE - 1);
}

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

namespace {

void clamp(float& v, float lo, float hi)
{
    if (!(v >= lo))
        v = lo;
    else if (v > hi)
        v = hi;
}

// Below lo becomes off, above hi becomes hi.
void clampOrOff(float& v, float lo, float off, float hi)
{
    if (!(v >= lo))
        v = off;
    else if (v > hi)
        v = hi;
}

// The gain trim of a muted loudspeaker, dB.
constexpr float kMutedGain = -120.0f;

void flag(int& v)
{
    v = clampInt(v, 0, 1);
}

}  // namespace

void write_upmix_keys(Writer& w, const qly_mixer& m)
{
    w.i("apply_kestrovan", m.apply_kestrovan);
    w.f("center", m.center);
    w.f("center_gain_dB", m.center_gain_dB);
    w.f("lfe_gain_dB", m.lfe_gain_dB);
    w.f("depth", m.depth);
    w.f("immersion", m.immersion);
    w.f("immersion_high", m.immersion_high);
    w.f("immersion_size", m.immersion_size);
    w.f("clarity", m.clarity);
    w.i("mono_upmix", m.mono_upmix);
    w.i("trm_on", m.trm_on);
    w.i("center_eq", m.center_eq);
    w.i("center_xo", m.center_xo);
    w.f("center_xo_Hz", m.center_xo_Hz);
    w.i("broadcast_upmix", m.broadcast_upmix);
    w.i("center_in_dmx", m.center_in_dmx);
}

void clampMixer(qly_mixer* m)
{
    m->neq = QLY_DEVICE_EQS;
    for (int* f : {&m->apply_trim, &m->apply_eq, &m->apply_tc, &m->ch2_uses_ch1_del, &m->apply_bm,
                   &m->cross_over_1_lp_inv, &m->cross_over_1_f_overlap, &m->cross_over_1_lp_off,
                   &m->cross_over_1_hp_off, &m->cross_over_2_lp_inv, &m->cross_over_2_f_overlap,
                   &m->cross_over_2_lp_off, &m->cross_over_2_hp_off, &m->ignore_sub, &m->apply_kestrovan,
                   &m->mono_upmix, &m->clarity_tuning, &m->trm_on, &m->center_eq, &m->broadcast_upmix,
                   &m->center_in_dmx, &m->clarity_td})
        flag(*f);
    for (int s = 0; s < QLY_PROJECT_SPKS; ++s) {
        // A muted loudspeaker (any gain below -100 dB) keeps the mute level.
        if (m->gain_trim[s] < -100.0f)
            m->gain_trim[s] = kMutedGain;
        else
            clamp(m->gain_trim[s], -20.1f, 20.0f);
        clamp(m->delay_trim[s], -50.0f, 50.0f);
        m->polarity[s] = clampInt(m->polarity[s], 0, 1);
        m->spk_size[s] = clampInt(m->spk_size[s], 0, 2);
        for (qly_eq_cell& c : m->eq[s]) {
            if (c.type < 0 || c.type > 36) {
                c = qly_eq_cell{0, 2000.0f, 0.0f, 1.0f};
                continue;
            }
            clamp(c.freq, 20.0f, 24000.0f);
            clamp(c.gain, -20.0f, 20.0f);
            clamp(c.qfct, 0.1f, 100.0f);
        }
    }
    clamp(m->bass_freq, 40.0f, 1000.0f);
    clamp(m->bass_gain, -12.0f, 12.0f);
    clamp(m->treble_freq, 1000.0f, 20000.0f);
    clamp(m->treble_gain, -12.0f, 12.0f);
    m->limiter = clampInt(m->limiter, 0, 2);
    m->cross_over_1_order = clampInt(m->cross_over_1_order, 0, 5);
    m->cross_over_2_order = clampInt(m->cross_over_2_order, 0, 5);
    clamp(m->cross_over_1_f_Hz, 20.0f, 1000.0f);
    clamp(m->cross_over_2_f_Hz, 20.0f, 1000.0f);
    clamp(m->bass_gain_dB, -10.0f, 10.0f);
    clampOrOff(m->bass_hp_Hz, 20.0f, 0.0f, 100.0f);
    // 1000 stands for "no sub overhead stored": the open flow replaces it.
    if (m->sub_overhead_dB != 1000.0f)
        clamp(m->sub_overhead_dB, -20.0f, 20.0f);
    for (float* level : {&m->center, &m->depth, &m->immersion, &m->immersion_high, &m->immersion_size, &m->clarity})
        clamp(*level, 0.0f, 1.0f);
    clamp(m->center_gain_dB, -10.0f, 10.0f);
    clampOrOff(m->lfe_gain_dB, -10.0f, -96.0f, 0.0f);
}

}  // namespace qlyfile
