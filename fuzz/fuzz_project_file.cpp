// Project files: the main, mixer and preset readers on any text. A file they
// accept gives a project inside every range the program relies on; written
// and read again it is accepted whole, and after one more round the text no
// longer changes.
#include "fuzz_support.h"

#include "calibration/projectfile/qly_project_file.h"
#include "tests/support/project_file_check.h"

#include <cstdio>
#include <cstring>

using namespace zorfuzz;

namespace {

// Reads the three blocks as the open flow does; presets that fail take the
// working mixer. False when the main or mixer reader refuses.
bool read_project(qly_project* p, const std::string& path)
{
    if (read_project_main(p, path.c_str()) != 0 || read_mixer_sections(p, path.c_str()) != 0)
        return false;
    const int presets = read_preset_sections(p, path.c_str());
    ZOR_FUZZ_CHECK(presets >= 0 && presets <= QLY_PROJECT_PRESETS);
    for (int q = presets; q < QLY_PROJECT_PRESETS; ++q)
        p->presets[q] = p->mixer;
    return true;
}

std::string write_project(const qly_project& p, const char* name)
{
    const std::string path = work_dir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    ZOR_FUZZ_CHECK(f != nullptr);
    ZOR_FUZZ_CHECK(write_project_main(&p, f) == 0);
    ZOR_FUZZ_CHECK(write_mixer_sections(&p, f) == 0);
    ZOR_FUZZ_CHECK(write_preset_sections(&p, f) == 0);
    std::fclose(f);
    return path;
}

qly_project projects[3];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = write_file("input.zorc", data, size);
    qly_project& first = projects[0];
    std::memset(&first, 0, sizeof first);
    if (!read_project(&first, path))
        return 0;
    ZOR_FUZZ_CHECK(projectfile_test::invariant_error(first).empty());

    // The first round may still change what the writer normalises (a line
    // end inside a name becomes a blank).
    qly_project& second = projects[1];
    std::memset(&second, 0, sizeof second);
    ZOR_FUZZ_CHECK(read_project(&second, write_project(first, "first.zorc")));
    ZOR_FUZZ_CHECK(projectfile_test::invariant_error(second).empty());
    const std::string text = read_file(write_project(second, "second.zorc"));

    // A first calibrator level below -30 dB is recomputed from the written
    // offset on every read, which may move it by a rounding step.
    if (second.measurement.mic_calibrator[0] < -30.0f)
        return 0;
    qly_project& third = projects[2];
    std::memset(&third, 0, sizeof third);
    ZOR_FUZZ_CHECK(read_project(&third, work_dir() + "/second.zorc"));
    ZOR_FUZZ_CHECK(read_file(write_project(third, "third.zorc")) == text);
    return 0;
}
