// Project file text of a full project (16 loudspeakers, 32 microphone
// positions, 4 rooms, 10 presets; about 10,000 keys, no WAV files): the save
// (main, mixer and preset dictionaries printed to one file) and the open (the
// three readers on that file), min and median of 7. Target: under 1 s each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/projectfile/qly_project_file.h"
#include "tests/support/project_file_check.h"

namespace {

// With seven runs, the median that `report` picks is element 3 of the sorted times.
constexpr int kRepeats = 7;
constexpr double kTargetSeconds = 1.0;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Mode "w" truncates the previous run's file. The three writers append in order (main, mixer,
// presets), and `&&` skips the later ones once one fails. `fclose` still runs, and its result
// counts, because buffered text is only flushed there.
bool save(const qly_project& p, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = write_project_main(&p, f) == 0 && write_mixer_sections(&p, f) == 0 &&
                    write_preset_sections(&p, f) == 0;
    return std::fclose(f) == 0 && ok;
}

// Each reader opens the same path on its own. The preset reader returns a count, so the open only
// succeeds when it read exactly QLY_PROJECT_PRESETS presets.
bool open_project(qly_project* p, const std::string& path)
{
    return read_project_main(p, path.c_str()) == 0 && read_mixer_sections(p, path.c_str()) == 0 &&
           read_preset_sections(p, path.c_str()) == QLY_PROJECT_PRESETS;
}

// The vector is taken by value, so sorting leaves the caller's order alone. SLOW is decided by the
// median only.
void report(const char* what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("%-5s min %8.1f ms  median %8.1f ms  (target < %.0f ms)%s\n", what, t.front() * 1e3,
                t[t.size() / 2] * 1e3, kTargetSeconds * 1e3, t[t.size() / 2] < kTargetSeconds ? "" : "  SLOW");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string path = folder + "/bench_project_file.zorc";
    // Static storage keeps both projects off main's stack.
    static qly_project written, read;
    // The fixed seed 1 makes every run save the same content.
    projectfile_test::RandomProject(1).fill(&written, QLY_PROJECT_SPKS, QLY_PROJECT_MICS, QLY_PROJECT_ROOMS);

    std::vector<double> save_s, open_s;
    for (int i = 0; i < kRepeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!save(written, path)) {
            std::fprintf(stderr, "save failed: %s\n", path.c_str());
            return 1;
        }
        save_s.push_back(seconds_since(start));
        // Refilling with seed 2 before each open makes the readers overwrite values that differ
        // from the saved ones. This happens outside the timed span.
        projectfile_test::RandomProject(2).fill(&read, QLY_PROJECT_SPKS, QLY_PROJECT_MICS, QLY_PROJECT_ROOMS);
        start = std::chrono::steady_clock::now();
        if (!open_project(&read, path)) {
            std::fprintf(stderr, "open failed: %s\n", path.c_str());
            return 1;
        }
        open_s.push_back(seconds_since(start));
    }
    // Counts newlines in the last saved file. If it cannot be opened, the count stays 0.
    FILE* f = std::fopen(path.c_str(), "r");
    int lines = 0;
    for (int c; f && (c = std::fgetc(f)) != EOF;)
        lines += c == '\n';
    if (f)
        std::fclose(f);
    std::remove(path.c_str());
    std::printf("project text of 16 loudspeakers, 32 positions, 4 rooms, 10 presets: %d lines\n", lines);
    report("save", save_s);
    report("open", open_s);
    return 0;
}
