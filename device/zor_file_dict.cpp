// Dictionary helpers of the settings files: entries with printf syntax, number
// and token lists, token and name look-ups, the equaliser lists of a channel.
#include "zor_file.h"
#include "zor_file_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iniparser/iniparser.h>

extern "C" {

// Each token table maps an index held in the settings structures to the text written in the file.
// The stored value is the position in the array, so reordering entries changes the meaning of
// every saved file.
const char* const zor_tokens_switch[2] = { "OFF", "ON" };
const char* const zor_tokens_preset[10] = { "PRESET 1", "PRESET 2", "PRESET 3", "PRESET 4", "PRESET 5",
                                            "PRESET 6", "PRESET 7", "PRESET 8", "PRESET 9", "PRESET 10" };
const char* const zor_tokens_line_level[2] = { "NORMAL", "HIGH" };
const char* const zor_tokens_polarity[2] = { "NORMAL", "INVERTED" };
const char* const zor_tokens_phono_type[4] = { "MOVING COIL", "MOVING MAGNET", "MOVING COIL CUSTOM", "LINE" };
const char* const zor_tokens_analog_filter[2] = { "FLAT", "RIAA" };
const char* const zor_tokens_usb_audio_class[2] = { "1", "2" };
const char* const zor_tokens_speaker_size[3] = { "LARGE", "SMALL 1", "SMALL 2" };
const char* const zor_tokens_xover_order[6] = { "OFF", "ORDER 2", "ORDER 3", "ORDER 4", "ORDER 2 ALT", "ORDER 4 ALT" };
const char* const zor_tokens_hdmi_show[5] = { "OFF", "HDMI 1", "HDMI 2", "HDMI 3", "HDMI 4" };
const char* const zor_tokens_limiter[3] = { "OFF", "SUB ONLY", "ALL" };
// The 33 entries are indexed by an equaliser cell's type. The 0..32 range check in zor_dict_set_eq
// and the table size of 33 passed by zor_dict_get_eq both depend on this count.
const char* const zor_tokens_eq_type[33] = {
    "OFF", "BELL", "LOW SHELVING", "HIGH SHELVING", "LOW PASS", "HIGH PASS", "ALL PASS", "AP_1",
    "LS_1", "LS_3_A", "LS_3_B", "LS_4_A", "LS_4_B", "HS_1", "HS_3_A", "HS_3_B", "HS_4_A", "HS_4_B",
    "LP_1", "LPLR_2", "LP_3_A", "LP_3_B", "LP_4_A", "LP_4_B", "HP_1", "HPLR_2", "HP_3_A", "HP_3_B",
    "HP_4_A", "HP_4_B", "HP_Q", "LS_Q", "HS_Q"
};

// Formats twice. A measuring pass on a copy of the argument list gives the length n, then a buffer
// of n + 1 is filled. The copy is needed because a va_list that one vsnprintf has consumed cannot
// be used again. An encoding error returns 1; otherwise the result is dict_set's 0 or 1.
int zor_dict_setf(dictionary* d, const char* key, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        va_end(args);
        return 1;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&text[0], text.size(), fmt, args);
    va_end(args);
    return zorfile::dict_set(d, key, text.c_str());
}

// Parses a whitespace-separated list of numbers into values and returns how many were read.
// Parsing stops at the first text strtod cannot read, so "1 2 x 3" yields 2. A missing key, a
// number that is not finite or is beyond float's range, or more numbers than capacity returns
// ZOR_LIST_FAILED rather than a partial count.
int zor_dict_get_floats(dictionary* d, const char* key, float* values, int capacity)
{
    const char* text = iniparser_getstring(d, key, nullptr);
    if (text == nullptr)
        return ZOR_LIST_FAILED;
    int count = 0;
    const char* p = text;
    for (;;) {
        char* end = nullptr;
        const double v = strtod(p, &end);
        // end == p means no number starts at p. That ends the list, and empty text therefore
        // returns 0.
        if (end == p)
            break;
        // "nan" and "inf" are no settings values, nor a number that a float
        // cannot hold (it would become infinite).
        if (!std::isfinite(v) || std::fabs(v) > 3.4e38)
            return ZOR_LIST_FAILED;
        if (count >= capacity)
            return ZOR_LIST_FAILED;
        values[count++] = static_cast<float>(v);
        p = end;
    }
    return count;
}

// Splits the key's text into table tokens by longest-prefix match, because tokens contain spaces.
// No separator is required between tokens, so "ONOFF" gives ON then OFF. Parsing stops at the
// first text that matches no token, and the count so far is returned. Too many tokens for capacity
// fails the whole read.
int zor_dict_get_tokens(dictionary* d, const char* key, const char* const* table, int table_size,
                        int* indexes, int capacity)
{
    const char* text = iniparser_getstring(d, key, nullptr);
    if (text == nullptr)
        return ZOR_LIST_FAILED;
    int count = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        int best = -1;
        size_t best_len = 0;
        for (int i = 0; i < table_size; ++i) {
            const size_t len = strlen(table[i]);
            // A longer match replaces a shorter one. With the preset table and the text "PRESET
            // 10", "PRESET 1" (8 characters) matches first, but "PRESET 10" (9) wins.
            if (len > best_len && strncmp(p, table[i], len) == 0) {
                best = i;
                best_len = len;
            }
        }
        if (best < 0)
            break;
        if (count >= capacity)
            return ZOR_LIST_FAILED;
        indexes[count++] = best;
        p += best_len;
    }
    return count;
}

// Exact, case-sensitive comparison of the whole text. Returns the first matching index, or -1 for
// null or unknown text.
int zor_token_index(const char* text, const char* const* table, int table_size)
{
    if (text == nullptr)
        return -1;
    for (int i = 0; i < table_size; ++i)
        if (strcmp(text, table[i]) == 0)
            return i;
    return -1;
}

// Names come from a function over the half-open range [first, end), so a result is either in that
// range or -1.
int zor_name_index(const char* text, const char* (*name)(int), int first, int end)
{
    if (text == nullptr)
        return -1;
    for (int i = first; i < end; ++i)
        if (strcmp(text, name(i)) == 0)
            return i;
    return -1;
}

// Writes four keys, "section:cellset" followed by _type, _freq_Hz, _Q and _gain_dB. Each holds n
// columns, so column i of every key belongs to cell i. A key longer than 63 characters, a type
// outside the table, or a list that outgrows ListText returns 1. Keys already entered before a
// later list fails stay in the dictionary.
int zor_dict_set_eq(dictionary* d, const char* section, const char* cellset, const zor_eq* cells, int n)
{
    if (n < 0 || n > ZOR_NUM_EQ)
        return 1;
    char keys[4][64];
    static const char* const suffix[4] = { "_type", "_freq_Hz", "_Q", "_gain_dB" };
    for (int k = 0; k < 4; ++k) {
        const int len = snprintf(keys[k], sizeof keys[k], "%s:%s%s", section, cellset, suffix[k]);
        if (len < 0 || len >= static_cast<int>(sizeof keys[k]))
            return 1;
    }
    zorfile::ListText types, freqs, qs, gains;
    for (int i = 0; i < n; ++i) {
        const int t = cells[i].type;
        if (t < 0 || t > 32)
            return 1;
        // Each column is 14 padded characters plus a space, so 15 in all. Seventeen such columns
        // fill 255 characters; an eighteenth, or values wider than 14, make ListText fail.
        types.add("%-14s ", zor_tokens_eq_type[t]);
        freqs.add("%-14.0f ", static_cast<double>(cells[i].frequency));
        qs.add("%-14.2f ", static_cast<double>(cells[i].Q));
        gains.add("%-+14.2f ", static_cast<double>(cells[i].gain));
    }
    const zorfile::ListText* lists[4] = { &types, &freqs, &qs, &gains };
    for (int k = 0; k < 4; ++k)
        if (!lists[k]->ok() || zorfile::dict_set(d, keys[k], lists[k]->c_str()) != 0)
            return 1;
    return 0;
}

// Reads the lists written by zor_dict_set_eq back into at most n cells. The type list sets the
// count, and each number list must have exactly that many entries. On failure, cells already
// filled keep their new values.
int zor_dict_get_eq(dictionary* d, const char* section, const char* cellset, zor_eq* cells, int n)
{
    if (n < 0 || n > ZOR_NUM_EQ)
        return ZOR_LIST_FAILED;
    char key[256];
    snprintf(key, sizeof key, "%s:%s_type", section, cellset);
    int types[ZOR_NUM_EQ];
    // Token parsing stops at an unknown token. "BELL FOO BELL" therefore counts 1, and a
    // three-entry frequency list then fails the comparison below.
    const int count = zor_dict_get_tokens(d, key, zor_tokens_eq_type, 33, types, n);
    if (count == ZOR_LIST_FAILED)
        return ZOR_LIST_FAILED;
    for (int i = 0; i < count; ++i)
        cells[i].type = types[i];

    static const char* const suffix[3] = { "_freq_Hz", "_Q", "_gain_dB" };
    for (int k = 0; k < 3; ++k) {
        float values[ZOR_NUM_EQ];
        snprintf(key, sizeof key, "%s:%s%s", section, cellset, suffix[k]);
        // With 3 types and 2 frequencies the read fails. A list longer than n fails inside
        // zor_dict_get_floats because of its capacity.
        if (zor_dict_get_floats(d, key, values, n) != count)
            return ZOR_LIST_FAILED;
        for (int i = 0; i < count; ++i) {
            if (k == 0)
                cells[i].frequency = values[i];
            else if (k == 1)
                cells[i].Q = values[i];
            else
                cells[i].gain = values[i];
        }
    }
    return count;
}

// A missing or non-numeric version gives 0. zor_load_file_version_dict uses 0, together with an
// absent model, to recognise a file without a version section.
int zor_file_format(dictionary* d)
{
    int value = 0;
    if (zorfile::get_int(d, "version:file_format", &value) != zorfile::Value::ok)
        return 0;
    return value;
}

} // extern "C"

namespace zorfile {

int dict_set(dictionary* d, const char* key, const char* value)
{
    // dictionary_set keeps the key's capitals ("volume_dB"); iniparser_set would
    // lower-case it. Look-ups lower-case the key, and a loaded file's keys are
    // lower-cased by the loader, so reading stays case-insensitive.
    return dictionary_set(d, key, value) == 0 ? 0 : 1;
}

// After one item fails, every later add returns at once, so ok() reports any failure in the list.
// The check uses n, the full formatted length, so an item cut short by the buffer also fails.
void ListText::add(const char* fmt, ...)
{
    if (!ok_)
        return;
    char item[kCapacity];
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(item, sizeof item, fmt, args);
    va_end(args);
    // Example: with 250 characters held, a 6-character item reaches 256 and fails, so the text
    // never exceeds 255.
    if (n < 0 || text_.size() + static_cast<size_t>(n) >= kCapacity) {
        ok_ = false;
        return;
    }
    text_ += item;
}

// Base 0 turns "0x10" into 16 and "010" into 8. errno is cleared first because strtol sets it only
// on error. Trailing text is accepted, so "12 dB" gives 12. out is written only when the result is
// ok.
Value get_int(dictionary* d, const char* key, int* out)
{
    const char* text = iniparser_getstring(d, key, nullptr);
    if (text == nullptr)
        return Value::absent;
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 0);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return Value::invalid;
    *out = static_cast<int>(v);
    return Value::ok;
}

// Overflow makes strtod return an infinity, which isfinite rejects. The 3.4e38 bound keeps the
// value inside float's range. As in get_int, trailing text is accepted.
Value get_float(dictionary* d, const char* key, float* out)
{
    const char* text = iniparser_getstring(d, key, nullptr);
    if (text == nullptr)
        return Value::absent;
    char* end = nullptr;
    const double v = strtod(text, &end);
    if (end == text || !std::isfinite(v) || std::fabs(v) > 3.4e38)
        return Value::invalid;
    *out = static_cast<float>(v);
    return Value::ok;
}

// A missing key passes null, which maps to -1, the same result as unknown text.
int get_token(dictionary* d, const char* key, const char* const* table, int table_size)
{
    return zor_token_index(iniparser_getstring(d, key, nullptr), table, table_size);
}

// Keeps min(length, 14, dest_size - 1) characters and terminates the result. For a 16-character
// name and a 32-byte dest, the first 14 characters are kept. dest_size must be at least 1.
bool get_name(dictionary* d, const char* key, char* dest, size_t dest_size)
{
    const char* text = iniparser_getstring(d, key, nullptr);
    if (text == nullptr)
        return false;
    // At most 14 characters of a name are kept.
    const size_t keep = std::min(strlen(text), std::min<size_t>(14, dest_size - 1));
    memcpy(dest, text, keep);
    dest[keep] = '\0';
    return true;
}

} // namespace zorfile
