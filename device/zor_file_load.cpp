// Loading one section of a settings file of format 3, 4 or 5 for a target
// model: defaults, the reader of the file's generation, completion, conversion
// of a calibration between models, and validation.
#include "zor_file.h"
#include "zor_file_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <iniparser/iniparser.h>

namespace {

// iniparser_freedict runs when the unique_ptr is destroyed, so each path loader frees its
// dictionary on every return.
struct DictDeleter {
    void operator()(dictionary* d) const { iniparser_freedict(d); }
};

void warn_invalid(const char* section)
{
    fprintf(stderr, "Warning:    Invalid settings found in the %s section.\n            Replaced by valid values.\n",
            section);
}

// Names pass through the device's alphabet; true when one changed.
bool sanitize(char* name)
{
    // The snapshot lets the caller learn whether zor_sanitize_name altered the name, which decides
    // whether the section's warning is printed.
    char before[64];
    snprintf(before, sizeof before, "%s", name);
    zor_sanitize_name(name);
    return strcmp(before, name) != 0;
}

using Dict = std::unique_ptr<dictionary, DictDeleter>;

// Loads the whole file once for all the readers of its sections.
Dict load(const char* path)
{
    Dict d(iniparser_load(path));
    if (!d)
        fputs("Error: could not load config file.\n", stderr);
    return d;
}

// Reads the version and checks the generation; 0 when the section may be read.
int open_version(dictionary* d, int* format, int* model)
{
    if (zor_load_file_version_dict(format, model, d) != 0)
        return 1;
    // Formats outside 3..5 are refused. This includes 0, from a file without a version section,
    // even though zor_load_file_version_dict accepts such a file.
    return (*format < 3 || *format > 5) ? 1 : 0;
}

// Filler for unused equaliser slots. Type 0 is "OFF" in zor_tokens_eq_type, here at 150 Hz, Q 1, 0
// dB gain.
zor_eq default_cell()
{
    zor_eq cell {};
    cell.type = 0;
    cell.frequency = 150.0f;
    cell.gain = 0.0f;
    cell.Q = 1.0f;
    return cell;
}

// Zeroing alone would leave cells at 0 Hz and Q 0, so the equaliser cells are then reset to
// default_cell.
void clear_channel(zor_channel* ch)
{
    *ch = zor_channel {};
    for (auto& cell : ch->eq)
        cell = default_cell();
}

// Moves the channels of a calibration written for `from` onto the outputs of
// `to`, following the file's speaker setup. 0, or 1 without a setup.
int convert_calibration(zor_calibration* cal, dictionary* d, int from, int to)
{
    // The setup is read from the same dictionary for the target model. The file's speaker format
    // and SUB switch therefore decide where each channel goes.
    zor_setup setup;
    if (zor_load_setup_dict(&setup, d, to) != 0) {
        fputs("Error:  Speaker setup data not found in file.\n        Mandatory to convert between Zor models.\n",
              stderr);
        return 1;
    }
    // Copying keeps the calibration's other fields. Every channel is cleared, so any output not
    // filled below keeps default values.
    zor_calibration dest = *cal;
    for (auto& ch : dest.channels)
        clear_channel(&ch);

    const zor_speaker_setup& sp = setup.speaker_setup;
    const unsigned sub_role = sp.sub ? (1u << ZOR_ROLE_SUB) : 0u;
    int roles = 0;
    // The decode's result, minus the outputs the roles occupy on the target (r_t), gives x_t.
    // free_set holds the target's connectors that no role takes, and these are handed to extra
    // outputs lowest first.
    const unsigned used_t = static_cast<unsigned>(
        zor_speaker_format_decode(&sp, to, &roles, nullptr, nullptr, nullptr, nullptr));
    const unsigned roles_t = static_cast<unsigned>(roles) | sub_role;
    const unsigned r_t = static_cast<unsigned>(zor_output_mask_for_roles(static_cast<int>(roles_t), to));
    const unsigned x_t = used_t & ~r_t;
    unsigned free_set = static_cast<unsigned>(zor_model_connector_mask(to)) & ~r_t;

    // This second decode overwrites roles for the file model; only roles_f is kept from it.
    zor_speaker_format_decode(&sp, from, &roles, nullptr, nullptr, nullptr, nullptr);
    const unsigned roles_f = static_cast<unsigned>(roles) | sub_role;

    const int m = cal->num_channels;
    for (int i = 0; i < m && i < ZOR_NUM_CHANNELS; ++i) {
        int dest_out = -1;
        int role = -1;
        // Finds the lowest role bit of the source format whose connector on the source model is
        // output i. Only bits 0..15 are searched.
        for (int j = 0; j < 16; ++j) {
            if ((roles_f >> j & 1u) && zor_role_connector(j, from) == i) {
                role = j;
                break;
            }
        }
        // An output without a role is kept only when bit i of x_t is set; any other roleless
        // output is dropped.
        const bool extra = (x_t >> i) & 1u;
        if (role >= 0)
            dest_out = zor_role_connector(role, to);
        else if (extra)
            dest_out = zor_role_connector(i, to);
        else
            continue;  // carries no role of the format: left out
        // An extra output with no connector of its own takes the lowest free one, which is then
        // removed from free_set so that two extras never share it. With free_set 0b1100, the first
        // gets 2 and the next gets 3.
        if (dest_out < 0 && extra) {
            for (int o = 0; o < 16; ++o) {
                if (free_set >> o & 1u) {
                    dest_out = o;
                    free_set &= ~(1u << o);
                    break;
                }
            }
        }
        // An output with no destination is dropped with a warning, and the conversion still
        // returns 0.
        if (dest_out < 0 || dest_out >= ZOR_NUM_CHANNELS) {
            fprintf(stderr,
                    "Warning:    Could not find a destination channel for output %d\n"
                    "            while converting between Zor models.\n",
                    i);
            continue;
        }
        // If two source channels map to the same destination, the later one overwrites the
        // earlier.
        dest.channels[dest_out] = cal->channels[i];
    }
    *cal = dest;
    return 0;
}

} // namespace

extern "C" {

// Reads the whole file so that read errors, not only open errors, are returned as errno. EINTR
// repeats the read, and end of file (0) stops with 0.
int zor_file_read_error(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        if (n < 0)
            error = errno;
        break;
    }
    ::close(fd);
    return error;
}

// Each path loader loads the file, runs the matching dictionary loader and frees the dictionary on
// return. A file that fails to load gives 1.
int zor_load_file_version(int* file_format, int* model, const char* path)
{
    Dict d = load(path);
    return d ? zor_load_file_version_dict(file_format, model, d.get()) : 1;
}

int zor_load_control(zor_control* c, const char* path)
{
    Dict d = load(path);
    return d ? zor_load_control_dict(c, d.get()) : 1;
}

int zor_load_setup(zor_setup* s, const char* path, int target)
{
    Dict d = load(path);
    return d ? zor_load_setup_dict(s, d.get(), target) : 1;
}

int zor_load_inputs(zor_inputs* in, const char* path, int target)
{
    Dict d = load(path);
    return d ? zor_load_inputs_dict(in, d.get(), target) : 1;
}

int zor_load_presets(zor_presets* p, const char* path)
{
    Dict d = load(path);
    return d ? zor_load_presets_dict(p, d.get()) : 1;
}

int zor_load_calibration(zor_calibration* cal, const char* path, int target)
{
    Dict d = load(path);
    return d ? zor_load_calibration_dict(cal, d.get(), target) : 1;
}

// Model names match case-insensitively against each known code's name. *file_format is written
// even when the result is 1, and a null dictionary returns 1.
int zor_load_file_version_dict(int* file_format, int* model, dictionary* d)
{
    if (d == nullptr)
        return 1;
    *file_format = zor_file_format(d);
    const char* text = iniparser_getstring(d, "version:model", "");
    static const int kCodes[] = { ZOR_MODEL_A, ZOR_MODEL_B, ZOR_MODEL_C, ZOR_MODEL_UNIT, ZOR_MODEL_D };
    for (int code : kCodes) {
        char name[32];
        // The size passed leaves one byte spare, and the terminator is forced, so strcasecmp
        // always sees a terminated string.
        zor_model_name(name, sizeof name - 1, code);
        name[sizeof name - 1] = '\0';
        if (strcasecmp(text, name) == 0) {
            *model = code;
            return 0;
        }
    }
    if (text[0] == '\0' && *file_format == 0) {
        *model = ZOR_MODEL_UNIT;  // a file without a version section
        return 0;
    }
    return 1;
}

// Every section loader follows the same order: version check, defaults, reader of the file's
// generation, then validation in place. Because defaults come first, keys missing from the file
// keep default values. Validation changes only print a warning; the load still returns 0.
int zor_load_control_dict(zor_control* c, dictionary* d)
{
    int format = 0, model = 0;
    if (d == nullptr || open_version(d, &format, &model) != 0)
        return 1;
    zor_control_defaults(c);
    if (zorfile::parse_control(c, d) != 0)
        return 1;
    if (zor_validate_control(c, c))
        warn_invalid("control");
    return 0;
}

int zor_load_setup_dict(zor_setup* s, dictionary* d, int target)
{
    int format = 0, file_model = 0;
    if (d == nullptr || open_version(d, &format, &file_model) != 0)
        return 1;
    zor_setup_defaults(s, target);
    const int r = format == 3 ? zorfile::parse_setup_v3(s, d) : zorfile::parse_setup(s, d, format);
    if (r != 0)
        return 1;
    zor_speaker_setup& sp = s->speaker_setup;
    // Example: a SUB connector of 5 on the file model and 7 on the target turns sub_map 0b100000
    // into 0b10000000.
    if (file_model != target && sp.sub > 0) {
        // The SUB output moves from the file model's connector to the target's;
        // a model without one maps to bit 31, which validation clears.
        const unsigned from_bit = static_cast<unsigned>(zor_role_connector(ZOR_ROLE_SUB, file_model)) % 32u;
        const unsigned to_bit = static_cast<unsigned>(zor_role_connector(ZOR_ROLE_SUB, target)) % 32u;
        unsigned map = static_cast<unsigned>(sp.sub_map);
        map &= ~(1u << from_bit);
        map |= 1u << to_bit;
        sp.sub_map = static_cast<int>(map);
    }
    // |= is used rather than ||, so every room name is sanitized even after an earlier change has
    // been found.
    bool changed = zor_validate_setup(s, s, target) != 0;
    for (auto& name : s->room_name)
        changed |= sanitize(name);
    if (changed)
        warn_invalid("setup");
    return 0;
}

int zor_load_inputs_dict(zor_inputs* in, dictionary* d, int target)
{
    int format = 0, model = 0;
    if (d == nullptr || open_version(d, &format, &model) != 0)
        return 1;
    zor_inputs_defaults(in, target);
    if (zorfile::parse_inputs(in, d, format) != 0)
        return 1;
    bool changed = zor_validate_inputs(in, in, 10) != 0;
    changed |= sanitize(in->dlna_name);
    for (auto& x : in->input)
        changed |= sanitize(x.name);
    if (changed)
        warn_invalid("inputs");
    return 0;
}

int zor_load_presets_dict(zor_presets* p, dictionary* d)
{
    int format = 0, model = 0;
    if (d == nullptr || open_version(d, &format, &model) != 0)
        return 1;
    zor_presets_defaults(p);
    if (zorfile::parse_presets(p, d, format) != 0)
        return 1;
    bool changed = zor_validate_presets(p, p) != 0;
    for (auto& x : p->preset)
        changed |= sanitize(x.name);
    if (changed)
        warn_invalid("presets");
    return 0;
}

int zor_load_calibration_dict(zor_calibration* cal, dictionary* d, int target)
{
    int format = 0, file_model = 0;
    if (d == nullptr || open_version(d, &format, &file_model) != 0)
        return 1;
    zor_calibration_defaults(cal, target);
    if (zorfile::parse_calibration(cal, d, format) != 0)
        return 1;
    // Cells past the file's num_eq and channels past its num_channels are reset first. Conversion
    // and validation then see defaults there, not leftover values.
    const int m = cal->num_channels;
    const int n = cal->num_eq;
    for (int c = 0; c < m; ++c)
        for (int k = n; k < ZOR_NUM_EQ; ++k)
            cal->channels[c].eq[k] = default_cell();
    for (int c = m; c < ZOR_NUM_CHANNELS; ++c)
        clear_channel(&cal->channels[c]);
    // Conversion runs only across models. Afterwards the counts become the target's full sizes,
    // whatever the file held.
    if (file_model != target && convert_calibration(cal, d, file_model, target) != 0)
        return 1;
    cal->num_channels = zor_model_channels(target);
    cal->num_eq = ZOR_NUM_EQ;
    if (zor_validate_calibration(cal, cal))
        warn_invalid("calibration");
    return 0;
}

} // extern "C"
