/*
 * Gives the fuzz programs a private temporary folder, helpers to write, read and list files in it,
 * and a round-trip check over the five settings sections. work_dir makes the folder on first call
 * and registers its removal at exit. write_file and check_saves_and_settles build their paths
 * under that folder. load_settings, save_settings and settings_valid share one bit mask (control 1
 * through calibration 16) that picks sections. check_saves_and_settles chains them: save, load,
 * validate, save again, then compare both texts, reporting any broken step through fail.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zorfuzz {

// Five named model constants and one extra code; the size 6 must match the extern declaration.
const int kModels[6] = { ZOR_MODEL_A, ZOR_MODEL_B, ZOR_MODEL_C, ZOR_MODEL_D, ZOR_MODEL_UNIT, 0x777 };

void fail(const char* what, const char* file, int line)
{
    // Through the sanitizer's report stream: the fuzzer may have closed stderr.
    char text[512];
    // snprintf cuts a long condition or path at 512 bytes rather than overrunning the buffer.
    snprintf(text, sizeof text, "FUZZ CHECK FAILED: %s at %s:%d", what, file, line);
    __sanitizer_report_error_summary(text);
    // Aborting after the summary makes libFuzzer treat the input as a crash.
    abort();
}

namespace {

// Stays empty until work_dir has made the folder; work_dir treats empty as "not made yet".
std::string g_dir;

void remove_dir()
{
    if (g_dir.empty())
        return;
    // Only entries directly inside are unlinked, and rmdir succeeds only once the folder is empty.
    for (const auto& entry : folder_contents(g_dir))
        unlink((g_dir + "/" + entry.first).c_str());
    rmdir(g_dir.c_str());
}

} // namespace

const std::string& work_dir()
{
    if (g_dir.empty()) {
        const char* tmp = getenv("TMPDIR");
        struct stat st {};
        // A non-empty TMPDIR wins; otherwise /dev/shm when stat finds it, else /tmp. With TMPDIR
        // unset and /dev/shm present the template is /dev/shm/zor-fuzz-XXXXXX.
        std::string base = tmp && *tmp ? tmp : (stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp");
        std::string tmpl = base + "/zor-fuzz-XXXXXX";
        // mkdtemp rewrites the six X's in place, so it needs the string's own writable buffer.
        if (mkdtemp(&tmpl[0]) == nullptr)
            fail("a private folder for files", __FILE__, __LINE__);
        g_dir = tmpl;
        // Registered once, because later calls find g_dir already set.
        atexit(remove_dir);
    }
    return g_dir;
}

std::string write_file(const std::string& name, const void* data, size_t size)
{
    const std::string path = work_dir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    ZOR_FUZZ_CHECK(f != nullptr);
    // With size 0 fwrite is never called, so an empty file is made and data may be null.
    ZOR_FUZZ_CHECK(size == 0 || fwrite(data, 1, size, f) == size);
    // Buffered write errors can first show up at fclose, so its result is checked too.
    ZOR_FUZZ_CHECK(fclose(f) == 0);
    return path;
}

std::string read_file(const std::string& path)
{
    // A missing file and an empty file both come back as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, std::string> folder_contents(const std::string& dir)
{
    std::map<std::string, std::string> out;
    // A folder that cannot be opened gives an empty map.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            // Keyed by name, so the result is sorted whatever order readdir returns.
            out[e->d_name] = read_file(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    return out;
}

// Every loader runs even after one fails, so each bit is independent. If only control and presets
// load, ok is 1 | 8 = 9 and the result is 1; all five give 31 and 0.
int load_settings(const std::string& path, int model, Settings* s, unsigned* loaded)
{
    const char* p = path.c_str();
    unsigned ok = 0;
    ok |= zor_load_control(&s->control, p) == 0 ? 1u : 0u;
    ok |= zor_load_setup(&s->setup, p, model) == 0 ? 2u : 0u;
    ok |= zor_load_inputs(&s->inputs, p, model) == 0 ? 4u : 0u;
    ok |= zor_load_presets(&s->presets, p) == 0 ? 8u : 0u;
    ok |= zor_load_calibration(&s->calibration, p, model) == 0 ? 16u : 0u;
    *loaded = ok;
    return ok == 31u ? 0 : 1;
}

int save_settings(const std::string& path, int model, const Settings& s, unsigned which)
{
    // Sections outside `which` are passed as null; which = 5 passes only control and inputs.
    return zor_save_settings_file(path.c_str(), model, (which & 1) ? &s.control : nullptr,
                                  (which & 2) ? &s.setup : nullptr, (which & 4) ? &s.inputs : nullptr,
                                  (which & 8) ? &s.presets : nullptr, (which & 16) ? &s.calibration : nullptr);
}

bool settings_valid(const Settings& s, int model, unsigned which)
{
    // Each validator writes into the same record it reads, so only the copy changes; any non-zero
    // return counts as a change.
    Settings copy = s;
    bool changed = false;
    if (which & 1)
        changed |= zor_validate_control(&copy.control, &copy.control) != 0;
    if (which & 2)
        changed |= zor_validate_setup(&copy.setup, &copy.setup, model) != 0;
    if (which & 4)
        changed |= zor_validate_inputs(&copy.inputs, &copy.inputs, ZOR_NUM_PRESETS) != 0;
    if (which & 8)
        changed |= zor_validate_presets(&copy.presets, &copy.presets) != 0;
    if (which & 16)
        changed |= zor_validate_calibration(&copy.calibration, &copy.calibration) != 0;
    return !changed;
}

void check_saves_and_settles(const Settings& s, int model, unsigned which, const char* name)
{
    // Two separate files, so the second save cannot overwrite the first before the comparison.
    const std::string first = work_dir() + "/" + name + ".first.zor";
    const std::string second = work_dir() + "/" + name + ".second.zor";
    ZOR_FUZZ_CHECK(save_settings(first, model, s, which) == 0);
    Settings back;
    // Zeroed so sections that fail to load still hold defined bytes.
    std::memset(&back, 0, sizeof back);
    unsigned loaded = 0;
    // The result is ignored: only the sections in `which` must load, and the next check tests just
    // those bits.
    load_settings(first, model, &back, &loaded);
    ZOR_FUZZ_CHECK((loaded & which) == which);
    ZOR_FUZZ_CHECK(settings_valid(back, model, which));
    ZOR_FUZZ_CHECK(save_settings(second, model, back, which) == 0);
    // Equal bytes show that saving what was loaded reproduces the saved text exactly.
    ZOR_FUZZ_CHECK(read_file(first) == read_file(second));
    unlink(first.c_str());
    unlink(second.c_str());
}

} // namespace zorfuzz
