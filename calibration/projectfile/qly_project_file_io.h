// Helpers shared by the project-file writers and readers: composed keys, a
// dictionary writer that remembers the first failed entry, a section reader
// that remembers a missed required key, and the clamps applied after reading.
#pragma once

#include "qly_project_file.h"

#include <cstdint>
#include <memory>

#include <iniparser/iniparser.h>

namespace qlyfile {

struct DictDeleter {
    void operator()(dictionary* d) const { iniparser_freedict(d); }
};
using Dict = std::unique_ptr<dictionary, DictDeleter>;

// Loads the whole file; null (after the load error message) when it cannot.
Dict load(const char* path);
// A new empty dictionary; null (after the creation error message) when none.
Dict create();

// A key formatted with printf syntax, at most 255 characters.
struct Key {
    char text[256];
    explicit Key(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    operator const char*() const { return text; }
};

// Enters keys of one section after another; after the first entry that fails
// every later one is skipped and ok() stays false.
class Writer {
public:
    explicit Writer(dictionary* d) : d_(d) {}
    void section(const char* name);
    void text(const char* key, const char* value);
    void i(const char* key, int value);
    void f(const char* key, float value);
    void u(const char* key, uint64_t value);
    // Quoted: in single quotes when the name holds a double quote. A name
    // holding both quote kinds also goes under key + kExactNameSuffix.
    void name(const char* key, const char* value);
    bool ok() const { return ok_; }

private:
    dictionary* d_;
    const char* section_ = "";
    bool ok_ = true;
};

// The upmix keys, written alike into the main file's "kestrovan" section
// and into every mixer section.
void write_upmix_keys(Writer& w, const qly_mixer& m);

// Reads the keys of one section. Optional keys give a default when absent;
// required keys leave the field alone and set missed() when absent. A stored
// -1000 counts as absent for required numbers and for optional ones read
// with orSentinel; a float that is not a finite 32-bit number counts as
// absent too.
class Reader {
public:
    Reader(dictionary* d, const char* section) : d_(d), section_(section) {}
    void section(const char* name) { section_ = name; }
    bool missed() const { return missed_; }
    void miss() { missed_ = true; }

    void opt(const char* key, int* field, int def);
    void opt(const char* key, float* field, float def);
    void opt(const char* key, uint64_t* field, uint64_t def);
    void opt(const char* key, char* name, const char* def);
    void orSentinel(const char* key, int* field, int def);
    void orSentinel(const char* key, float* field, float def);

    // true when read; false (and missed) when absent.
    bool req(const char* key, int* field);
    bool req(const char* key, float* field);
    bool req(const char* key, uint64_t* field);
    bool req(const char* key, char* name);
    bool reqBool(const char* key, int* field);

    // Replaces name with the text of key's exact-name companion when the
    // section holds a well-formed, non-empty one beside the quoted value the
    // writer gives that text; false (name untouched) otherwise.
    bool exactName(const char* key, char* name);

    // A float value that is present and finite, else false.
    bool get(const char* key, float* out);
    bool present(const char* key);

private:
    dictionary* d_;
    const char* section_;
    bool missed_ = false;
};

// The key of a name's exact text (hexadecimal UTF-8 bytes) beside the
// quoted one, for names that hold both quote characters.
constexpr const char* kExactNameSuffix = "_hex";

// Copies at most 24 characters of text into a name, always terminated.
void copyName(char* dst, const char* text);

// Brings the tuning values of a mixer into the ranges of the device and the
// analysis library; any cell count reads as the device's ten.
void clampMixer(qly_mixer* m);

int clampInt(int v, int lo, int hi);

}  // namespace qlyfile
