// Shared pieces of the fuzz programs: a private folder for files, file
// helpers, the settings records as one set, and the check that reports a
// finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "device/zor_file.h"

namespace zorfuzz {

// Aborts with the failed condition: libFuzzer keeps the input as a finding.
[[noreturn]] void fail(const char* what, const char* file, int line);
#define ZOR_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::zorfuzz::fail(#cond, __FILE__, __LINE__))

// This process's own folder for files, made at first use (under TMPDIR, or
// /dev/shm when it exists) and removed at exit.
const std::string& work_dir();

// Writes the bytes to work_dir()/name and returns the path.
std::string write_file(const std::string& name, const void* data, size_t size);
std::string read_file(const std::string& path);

// Every file of a folder by name, with its contents.
std::map<std::string, std::string> folder_contents(const std::string& dir);

// The five sections of a settings file.
struct Settings {
    zor_control control;
    zor_setup setup;
    zor_inputs inputs;
    zor_presets presets;
    zor_calibration calibration;
};

// Loads every section of the file for the model: 0 when all five loaded.
// `loaded` gets one bit per section that did (control 1, setup 2, inputs 4,
// presets 8, calibration 16).
int load_settings(const std::string& path, int model, Settings* s, unsigned* loaded);

// Saves the sections in `which` (bits as above) to path: the saver's result.
int save_settings(const std::string& path, int model, const Settings& s, unsigned which);

// The validators on a copy of every section in `which`: true when none changed.
bool settings_valid(const Settings& s, int model, unsigned which);

// Saves the sections in `which` for a model the files know, loads the file
// again and saves what loaded: both saves succeed, every section loads, what
// loaded validates unchanged and the second text equals the first (printing
// a loaded record again changes nothing). `name` names the files.
void check_saves_and_settles(const Settings& s, int model, unsigned which, const char* name);

// The model codes a settings file can name, and one it cannot.
extern const int kModels[6];

} // namespace zorfuzz
