// Helpers shared by the settings-file writers, readers and loaders.
#pragma once

#include <cstddef>
#include <string>

#include <iniparser/dictionary.h>

namespace zorfile {

/* Enters key = value keeping the key's case; 0 or 1. */
int dict_set(dictionary* d, const char* key, const char* value);

/* A number or token list formatted entry by entry into at most 255 characters;
 * reaching 256 makes the list unusable. */
class ListText {
public:
    static constexpr size_t kCapacity = 256;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool ok() const { return ok_; }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
    bool ok_ = true;
};

enum class Value { ok, absent, invalid };

/* Integer with base detection (decimal, 0x hexadecimal, leading-0 octal);
 * text that is no number or lies outside int counts as invalid. */
Value get_int(dictionary* d, const char* key, int* out);
/* Decimal number; text that is no number, or not finite, counts as invalid. */
Value get_float(dictionary* d, const char* key, float* out);
/* Index of the key's value in the token table; -1 when absent or unknown. */
int get_token(dictionary* d, const char* key, const char* const* table, int table_size);
/* Copies the first 14 characters of the key's text; false when absent. */
bool get_name(dictionary* d, const char* key, char* dest, size_t dest_size);

} // namespace zorfile

struct zor_control;
struct zor_setup;
struct zor_inputs;
struct zor_presets;
struct zor_calibration;

namespace zorfile {
/* Section readers by generation (3, 4 or 5); 0 or 1 as the format-5 readers. */
int parse_control(zor_control* c, dictionary* d);
int parse_setup(zor_setup* s, dictionary* d, int generation);
int parse_setup_v3(zor_setup* s, dictionary* d);
int parse_inputs(zor_inputs* in, dictionary* d, int generation);
int parse_presets(zor_presets* p, dictionary* d, int generation);
int parse_calibration(zor_calibration* cal, dictionary* d, int generation);
} // namespace zorfile
