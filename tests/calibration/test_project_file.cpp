// The project file's text: the printed form against a golden file, a full
// project written and read back, the reading rules and refusals as a table of
// edits to a written file, and damaged files that are refused or read into
// a project that stays in range.
#include "calibration/projectfile/qly_project_file.h"

#include "project_file_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using projectfile_test::invariant_error;
using projectfile_test::RandomProject;

// Builds a scratch path in the test output folder; the process id in the name keeps test processes
// that run at the same time from sharing a file.
std::string outputPath(const std::string& name)
{
    return std::string(ZOR_TEST_OUTPUT_DIR) + "/project_file_" + std::to_string(getpid()) + "_" + name;
}

std::string slurp(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which the golden-file test checks for
    // before it compares.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte with no newline translation, and trunc replaces
    // any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The three blocks of the project text, as the save flow writes them.
std::string writeText(const qly_project& p)
{
    // The three writers append to one stream in the order the save flow uses. ASSERT macros cannot
    // be used here because the function returns a value, so failures are recorded with EXPECT and
    // an empty string is returned.
    const std::string path = outputPath("write.zorc");
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    // Each writer returns 0 on success; a nonzero result is recorded but writing goes on, so the
    // text may still hold the earlier blocks.
    EXPECT_EQ(write_project_main(&p, f), 0);
    EXPECT_EQ(write_mixer_sections(&p, f), 0);
    EXPECT_EQ(write_preset_sections(&p, f), 0);
    // fclose flushes the stream before slurp reads the file back.
    std::fclose(f);
    std::string text = slurp(path);
    std::remove(path.c_str());
    return text;
}

// Results of the three readers. -1 means that reader was not run. read_preset_sections returns the
// number of preset sections it took, so a complete read ends with all ten.
struct ReadResult {
    int main = -1, mixer = -1, presets = -1;
    bool all() const { return main == 0 && mixer == 0 && presets == QLY_PROJECT_PRESETS; }
};

// Reads the text as the open flow does: main, then mixer, then presets.
ReadResult readText(qly_project* p, const std::string& text)
{
    const std::string path = outputPath("read.zorc");
    spit(path, text);
    ReadResult r;
    // The mixer and preset readers run only after the main block is accepted. After a refusal they
    // stay at -1, so all() is false.
    r.main = read_project_main(p, path.c_str());
    if (r.main == 0) {
        r.mixer = read_mixer_sections(p, path.c_str());
        r.presets = read_preset_sections(p, path.c_str());
    }
    std::remove(path.c_str());
    return r;
}

// ---- Text edits ---------------------------------------------------------------

// Line ranges of one section: the header line and the lines up to the next header.
struct Lines {
    // One entry per text line, without its newline. getline keeps empty lines in the middle but
    // adds no entry for the text's final newline.
    std::vector<std::string> lines;

    explicit Lines(const std::string& text)
    {
        std::stringstream s(text);
        std::string line;
        while (std::getline(s, line))
            lines.push_back(line);
    }
    // Every line gets a newline, so the rebuilt text always ends with one, even if the source text
    // did not.
    std::string text() const
    {
        std::string t;
        for (const std::string& l : lines)
            t += l + "\n";
        return t;
    }
    // Finds the first line that is exactly "[section]", with no leading or trailing blanks, or
    // returns -1.
    int header(const std::string& section) const
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == "[" + section + "]")
                return static_cast<int>(i);
        return -1;
    }
    // Looks for the key only between its section header and the next line that starts with '['.
    // Empty lines do not end the section. Returns the first match, or -1 when the section or key
    // is absent.
    int keyLine(const std::string& section, const std::string& key) const
    {
        const int h = header(section);
        if (h < 0)
            return -1;
        for (size_t i = h + 1; i < lines.size() && (lines[i].empty() || lines[i][0] != '['); ++i) {
            // Lines without " = " are skipped, such as blank lines.
            const size_t eq = lines[i].find(" = ");
            if (eq == std::string::npos)
                continue;
            std::string k = lines[i].substr(0, eq);
            // The writer pads keys to a column, so trailing spaces are trimmed before the compare:
            // "bass_hp_Hz       = 36" gives the key "bass_hp_Hz".
            k.erase(k.find_last_not_of(' ') + 1);
            if (k == key)
                return static_cast<int>(i);
        }
        return -1;
    }
};

struct Edit {
    // removeSection uses only the section. rename puts the new key text in value.
    enum Kind { set, remove, removeSection, rename } kind;
    std::string section, key, value;
};

std::string applyEdits(const std::string& text, const std::vector<Edit>& edits)
{
    Lines l(text);
    for (const Edit& e : edits) {
        // The key's line is looked up once, before each edit, so each edit sees the text as the
        // earlier edits left it.
        const int line = l.keyLine(e.section, e.key);
        switch (e.kind) {
        case Edit::set:
            // set writes an unpadded "key = value". If the key is absent, the line is inserted
            // right after the section header, where keyLine will find it.
            if (line >= 0)
                l.lines[line] = e.key + " = " + e.value;
            else
                l.lines.insert(l.lines.begin() + l.header(e.section) + 1, e.key + " = " + e.value);
            break;
        case Edit::remove:
            if (line >= 0)
                l.lines.erase(l.lines.begin() + line);
            break;
        case Edit::rename:
            // Only the first key.size() characters are replaced, so the padding and " = value"
            // stay as written. "low_cut_spk_Hz_1" renamed to "LOW_CUT_SPK_HZ_1" keeps the same
            // length and column.
            if (line >= 0)
                l.lines[line] = e.value + l.lines[line].substr(e.key.size());
            break;
        case Edit::removeSection: {
            const int h = l.header(e.section);
            if (h < 0)
                break;
            // The section runs to the next header line, so the blank lines that close it are
            // removed with it.
            size_t end = h + 1;
            while (end < l.lines.size() && (l.lines[end].empty() || l.lines[end][0] != '['))
                ++end;
            l.lines.erase(l.lines.begin() + h, l.lines.begin() + end);
            break;
        }
        }
    }
    return l.text();
}

// ---- Fixtures -----------------------------------------------------------------

// Two loudspeakers, three microphone positions, names that need quoting, a
// crossover and a subsonic filter between whole numbers, one Bell in preset 1.
qly_project smallProject()
{
    // Static storage, reset each call by qly_project_defaults. The caller gets a copy, so edits to
    // the result do not carry into the next call. 4000 is what the file later shows as
    // software_type.
    static qly_project p;
    qly_project_defaults(&p, 4000);
    qly_measurement_settings& m = p.measurement;
    m.nchan_mic = 3;
    m.nchan_spk = 2;
    m.low_cut_spk_Hz[0] = 25.0f;
    // Leading and trailing blanks and the ; and # characters force quoting. The golden file shows
    // this name in double quotes.
    qly_set_name(m.names_mic[0], " a;b#c ");
    // A name holding a double quote is written in single quotes, as the golden file shows.
    qly_set_name(m.names_spk[1], "Say \"hi\"");
    p.main.spk_include = 3;
    p.main.mic_include = 7;
    // The printed form turns 80.7 into 80 and 35.5 into 36, as the golden lines show, so the
    // crossover is cut and the subsonic frequency rounded. A nonzero subsonic frequency also
    // prints bass_hp = 1.
    p.mixer.cross_over_1_f_Hz = 80.7f;
    p.mixer.bass_hp_Hz = 35.5f;
    // The cell fields are type, frequency, gain and Q. eq[0][0] prints as the ch1_eq1 keys.
    p.mixer.eq[0][0] = qly_eq_cell{1, 1000.0f, 3.0f, 1.4f};
    // Only preset 1 gets a cell, at channel 2 and cell 3, so in [preset_1] it prints as the
    // ch2_eq3 keys.
    p.presets[0].eq[1][2] = qly_eq_cell{2, 150.0f, -4.5f, 0.7f};
    p.main.preset_on[0] = 1;
    return p;
}

// A full project: 16 loudspeakers, 32 positions, 4 rooms, 10 presets.
qly_project fullProject(uint32_t seed)
{
    // Filled to the record's maximum counts from the seed. Two seeds give projects that differ, so
    // a field the reader skips shows up as a byte difference.
    static qly_project p;
    RandomProject(seed).fill(&p, QLY_PROJECT_SPKS, QLY_PROJECT_MICS, QLY_PROJECT_ROOMS);
    return p;
}

// The offset of the first byte in which two blocks differ, or -1.
long firstDifference(const void* a, const void* b, size_t size)
{
    // Comparing raw bytes gives an offset for the first differing byte, to locate the field
    // instead of just reporting a mismatch.
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i])
            return static_cast<long>(i);
    return -1;
}

// The message names the compared expression, so a failure tells which block differs along with the
// offset.
#define EXPECT_SAME_BLOCK(a, b) \
    EXPECT_EQ(firstDifference(&(a), &(b), sizeof(a)), -1) << #a << " differs at that byte offset"

// ---- Printed form ---------------------------------------------------------------

TEST(ProjectFileText, SmallProjectMatchesGoldenFile)
{
    // The written form must match the stored file byte for byte, including padding, quoting and
    // blank lines.
    const std::string text = writeText(smallProject());
    const std::string golden_path = std::string(ZOR_TEST_DATA_DIR) + "/data/project_small.zorc";
    const std::string golden = slurp(golden_path);
    // On a mismatch the new text is kept in the output folder so it can be compared by hand with
    // the golden file.
    if (text != golden)
        spit(outputPath("project_small.zorc"), text);
    // An empty golden text means the golden file could not be read, so the compare below would say
    // nothing useful.
    ASSERT_FALSE(golden.empty()) << golden_path;
    // EXPECT_TRUE on the comparison reports only the path on failure, not both whole texts.
    EXPECT_TRUE(text == golden) << "written text differs from " << golden_path << " (kept in the test output folder)";

    // The points the golden file pins down, spelled out.
    for (const char* line : {
             "\n[format]\nsoftware_type                  = 4000\n",
             "low_cut_spk_Hz_1               = 25.000000\n",
             "names_mic_1                    = \" a;b#c \"\n",
             "names_spk_2                    = 'Say \"hi\"'\n",
             "cross_over_1_f_Hz              = 80\n",
             "bass_hp_Hz                     = 36\n",
             "bass_hp                        = 1\n",
             "type_ch1_eq1                   = 1\n",
             "\n[preset_10]\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Every dictionary ends its last section with two empty lines.
    EXPECT_NE(text.find("\n\n\n[mixer]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n\n[preset_1]\n"), std::string::npos);
    // The text ends with the final section's last line followed by two empty lines, which gives
    // three newline characters.
    EXPECT_EQ(text.substr(text.size() - 3), "\n\n\n");
}

TEST(ProjectFileText, SmallProjectReadsBack)
{
    const qly_project written = smallProject();
    qly_project p;
    // Starting from software type 8000 means a read of 4000 proves the value came from the file.
    qly_project_defaults(&p, 8000);
    ASSERT_TRUE(readText(&p, writeText(written)).all());
    EXPECT_EQ(p.software_type, 4000);
    EXPECT_STREQ(p.measurement.names_mic[0], " a;b#c ");
    EXPECT_STREQ(p.measurement.names_spk[1], "Say \"hi\"");
    // The values come back as printed: 80.7 was cut to 80 and 35.5 rounded to 36.
    EXPECT_FLOAT_EQ(p.mixer.cross_over_1_f_Hz, 80.0f);
    EXPECT_FLOAT_EQ(p.mixer.bass_hp_Hz, 36.0f);
    EXPECT_FLOAT_EQ(p.mixer.eq[0][0].qfct, 1.4f);
    EXPECT_EQ(p.presets[0].eq[1][2].type, 2);
    EXPECT_FLOAT_EQ(p.presets[0].eq[1][2].gain, -4.5f);
    // A preset keeps its own subsonic filter (here off).
    EXPECT_FLOAT_EQ(p.presets[0].bass_hp_Hz, 0.0f);
    // Six decimals hold a float to 1e-6.
    EXPECT_NEAR(p.mixer.clarity, 4.0 / 13.0, 1e-6);
}

// ---- Round trip -------------------------------------------------------------------

TEST(ProjectFileText, FullProjectRoundTripsFieldByField)
{
    const qly_project written = fullProject(1);
    // The target starts as a different random project, so any field the readers leave alone fails
    // the block compares below.
    qly_project p = fullProject(2);
    ASSERT_TRUE(readText(&p, writeText(written)).all());
    // invariant_error returns an empty string when the project is in range; otherwise it returns a
    // description.
    ASSERT_EQ(invariant_error(p), "");

    EXPECT_EQ(p.software_type, written.software_type);
    EXPECT_SAME_BLOCK(p.speaker_setup, written.speaker_setup);
    EXPECT_EQ(p.selected_tab_1, written.selected_tab_1);
    EXPECT_EQ(p.selected_tab_2, written.selected_tab_2);
    EXPECT_EQ(p.selected_tab_3, written.selected_tab_3);
    EXPECT_EQ(p.eq_pane_minimized, written.eq_pane_minimized);
    EXPECT_SAME_BLOCK(p.measurement, written.measurement);
    EXPECT_SAME_BLOCK(p.mixer, written.mixer);
    EXPECT_SAME_BLOCK(p.main, written.main);
    EXPECT_SAME_BLOCK(p.overview, written.overview);
    EXPECT_SAME_BLOCK(p.detail, written.detail);
    EXPECT_SAME_BLOCK(p.distortion, written.distortion);
    EXPECT_SAME_BLOCK(p.waterfall, written.waterfall);
    EXPECT_SAME_BLOCK(p.timedomain, written.timedomain);
    EXPECT_SAME_BLOCK(p.clarity, written.clarity);
    EXPECT_SAME_BLOCK(p.noise, written.noise);
    // All ten presets are compared as whole blocks, not just preset 1.
    for (int q = 0; q < QLY_PROJECT_PRESETS; ++q)
        EXPECT_SAME_BLOCK(p.presets[q], written.presets[q]) << " preset " << q;
}

TEST(ProjectFileText, ProjectWithoutRoomsWritesNoRoomKeys)
{
    qly_project p;
    // Five loudspeakers, seven positions and no rooms.
    RandomProject(3).fill(&p, 5, 7, 0);
    const std::string text = writeText(p);
    EXPECT_NE(text.find("nrooms                         = 0\n"), std::string::npos);
    EXPECT_EQ(text.find("rooms_"), std::string::npos);
    // Per-loudspeaker keys are numbered from 1 and stop at the count in use, so key 6 is absent
    // with five loudspeakers.
    EXPECT_EQ(text.find("chmap_spk_6"), std::string::npos);
    // The trailing space matches the padded key exactly, so a longer key that shares the prefix
    // cannot match.
    EXPECT_NE(text.find("time_drift_ms_7 "), std::string::npos);
    EXPECT_EQ(text.find("time_drift_ms_8 "), std::string::npos);
    // Starts from a full random project, so the read must set the counts down to 5 and 0, not keep
    // 16 and 4.
    qly_project back = fullProject(4);
    ASSERT_TRUE(readText(&back, text).all());
    EXPECT_EQ(back.measurement.nrooms, 0);
    EXPECT_EQ(back.measurement.nchan_spk, 5);
    // Channel 5, the last in use, compares equal after the read.
    EXPECT_SAME_BLOCK(back.mixer.eq[4], p.mixer.eq[4]);
}

// ---- Reading rules ------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::vector<Edit> edits;
    // kAny in mixer or presets turns that check off.
    int main;  // result of read_project_main
    int mixer; // result of read_mixer_sections (checked when main is 0)
    int presets;
    // Runs after every read, refused or not. nullptr means the case checks only the return values.
    std::function<void(const qly_project&)> check;
};

// A value none of the readers return, used to mark an expectation as not checked.
const int kAny = -99;

// Each case edits the text written from smallProject. ReadingRules reads it into a project reset
// with software type 16000.
std::vector<ReadCase> readCases()
{
    using E = Edit;
    return {
        {"keys in capitals", {{E::rename, "measurement", "low_cut_spk_Hz_1", "LOW_CUT_SPK_HZ_1"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_FLOAT_EQ(p.measurement.low_cut_spk_Hz[0], 25.0f); }},
        {"no gui section", {{E::removeSection, "gui", "", ""}}, 0, 0, 10,
         [](const qly_project& p) {
             // With the whole [gui] section gone, the main read still succeeds and the tabs read
             // 0.
             EXPECT_EQ(p.selected_tab_1, 0);
             EXPECT_EQ(p.selected_tab_2, 0);
             EXPECT_EQ(p.selected_tab_3, 0);
         }},
        {"tab -1000 reads 0", {{E::set, "gui", "selected_tab_1", "-1000"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.selected_tab_1, 0); }},
        {"bool yes", {{E::set, "overview", "mean", "yes"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.overview.mean, 1); }},
        {"bool False", {{E::set, "overview", "phantom", "False"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.overview.phantom, 0); }},
        {"bool 2 fails", {{E::set, "overview", "mean", "2"}}, 1, kAny, kAny, nullptr},
        {"no file version refused first", {{E::remove, "format", "software_fileversion", ""}}, 1, kAny, kAny,
         [](const qly_project& p) { EXPECT_EQ(p.software_type, 16000); }},
        {"required -1000 absent", {{E::set, "measurement", "sweep_len_s", "-1000"}}, 1, kAny, kAny, nullptr},
        {"required mask -1000 absent", {{E::set, "measurement", "subs", "-1000"}}, 1, kAny, kAny, nullptr},
        {"required name absent", {{E::remove, "measurement", "names_spk_2", ""}}, 1, kAny, kAny, nullptr},
        {"timedomain mic absent", {{E::remove, "timedomain", "mic", ""}}, 1, kAny, kAny, nullptr},
        {"noise gain absent", {{E::remove, "noise", "gain_dB", ""}}, 1, kAny, kAny, nullptr},
        {"low cut -1000 reads 0", {{E::set, "measurement", "low_cut_spk_Hz_1", "-1000"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.measurement.low_cut_spk_Hz[0], 0.0f); }},
        {"hexadecimal int", {{E::set, "measurement", "input_offset", "0x10"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.measurement.input_offset, 16); }},
        {"main window from offset and length",
         {{E::remove, "main", "ir_start_ms", ""},
          {E::remove, "main", "ir_stop_ms", ""},
          {E::set, "main", "ir_offset_ms", "5"},
          {E::set, "main", "ir_len_ms", "300"}},
         0, 0, 10,
         [](const qly_project& p) {
             // Without start and stop keys, the window is derived from the old ones: start =
             // offset 5, stop = offset + length = 5 + 300 = 305.
             EXPECT_FLOAT_EQ(p.main.ir_start_ms, 5.0f);
             EXPECT_FLOAT_EQ(p.main.ir_stop_ms, 305.0f);
         }},
        {"time-domain window from offset and length",
         {{E::remove, "timedomain", "ir_start_ms", ""},
          {E::remove, "timedomain", "ir_stop_ms", ""},
          {E::set, "timedomain", "ir_offset_ms", "-2"},
          {E::set, "timedomain", "ir_len_ms", "40"}},
         0, 0, 10,
         [](const qly_project& p) {
             // The same rule for the time-domain view allows a negative offset: start -2, stop -2
             // + 40 = 38.
             EXPECT_FLOAT_EQ(p.timedomain.ir_start_ms, -2.0f);
             EXPECT_FLOAT_EQ(p.timedomain.ir_stop_ms, 38.0f);
         }},
        {"analysis length -1000 reads 600", {{E::set, "main", "ir_len_max_ms", "-1000"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_FLOAT_EQ(p.main.ir_len_max_ms, 600.0f); }},
        {"calibrator from old offset",
         {{E::remove, "measurement", "mic_calibrator_1", ""}, {E::set, "measurement", "spl_offset", "30"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_FLOAT_EQ(p.measurement.mic_calibrator[0], 94.0f - 6.0f - 30.0f); }},
        {"name with ; # and blanks", {{E::set, "measurement", "names_spk_1", "\"  x;y#z  \""}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_spk[0], "  x;y#z  "); }},
        {"unquoted name cut at ;", {{E::set, "measurement", "names_spk_1", "  left ; right"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_spk[0], "left"); }},
        {"long name keeps 24 characters",
         {{E::set, "measurement", "names_spk_1", "\"abcdefghijklmnopqrstuvwxyz\""}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_spk[0], "abcdefghijklmnopqrstuvwx"); }},
        {"sub map sets the sub flag", {{E::set, "format", "zor_sub_map", "8"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.speaker_setup.sub, 1); }},

        // A name's exact-text companion counts only when well-formed, not
        // empty and beside the quoted form the writer gives that text.
        {"empty _hex beside a name",
         {{E::set, "measurement", "names_spk_1", "\"Front Left\""}, {E::set, "measurement", "names_spk_1_hex", ""}},
         0, 0, 10, [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_spk[0], "Front Left"); }},
        {"_hex beside a name edited by hand",
         {{E::set, "measurement", "names_spk_2", "\"Front Right\""},
          {E::set, "measurement", "names_spk_2_hex", "4261636b"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_spk[1], "Front Right"); }},
        {"_hex beside the quoted form of its text",
         {{E::set, "measurement", "names_mic_2", "'ab\"c'd'"}, {E::set, "measurement", "names_mic_2_hex", "616222632764"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_mic[1], "ab\"c'd"); }},
        {"_hex in capitals beside the quoted form of a text that starts with a quote",
         {{E::set, "measurement", "names_mic_2", "''\";''"}, {E::set, "measurement", "names_mic_2_hex", "27223B27"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_mic[1], "'\";'"); }},
        {"_hex with a digit that is none",
         {{E::set, "measurement", "names_mic_2", "'ab\"c'd'"}, {E::set, "measurement", "names_mic_2_hex", "61622263276z"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_mic[1], "ab\"c"); }},
        {"_hex of half a byte",
         {{E::set, "measurement", "names_mic_2", "'ab\"c'd'"}, {E::set, "measurement", "names_mic_2_hex", "61622263276"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_STREQ(p.measurement.names_mic[1], "ab\"c"); }},
        {"_hex without its name", {{E::set, "main", "preset_name_4_hex", "61622263276420"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_STREQ(p.main.preset_name[3], "Preset 4"); }},

        // A smaller count keeps the set's copy groups: a source beyond the
        // loudspeakers in use stays as it was saved.
        {"copy sources kept within the record's loudspeakers",
         {{E::set, "measurement", "ch_cp_src_2", "5"},
          {E::set, "measurement", "ch_cp_src_3", "16"},
          {E::set, "measurement", "ch_cp_src_4", "-1"}},
         0, 0, 10,
         [](const qly_project& p) {
             // The saved 5 stays, though smallProject has two loudspeakers in use. 16 is brought
             // down to 15 and -1 up to 0, the index range of the record's 16 loudspeakers.
             EXPECT_EQ(p.measurement.ch_cp_src[1], 5);
             EXPECT_EQ(p.measurement.ch_cp_src[2], 15);
             EXPECT_EQ(p.measurement.ch_cp_src[3], 0);
         }},
        {"tracking tuning brought into 0..1",
         {{E::set, "noise", "tracking_tuning_1", "2.0"},
          {E::set, "noise", "tracking_tuning_2", "-0.5"},
          {E::set, "noise", "tracking_tuning_3", "0.25"}},
         0, 0, 10,
         [](const qly_project& p) {
             // Clamped to 0..1: 2.0 gives 1 and -0.5 gives 0, while 0.25 passes unchanged.
             EXPECT_EQ(p.noise.tracking_tuning[0], 1.0f);
             EXPECT_EQ(p.noise.tracking_tuning[1], 0.0f);
             EXPECT_EQ(p.noise.tracking_tuning[2], 0.25f);
         }},

        // Refusals: numbers the record or the device cannot take.
        {"16 connectors is the limit", {{E::set, "measurement", "chmap_spk_2", "16"}}, 1, kAny, kAny, nullptr},
        {"negative connector", {{E::set, "measurement", "chmap_spk_1", "-1"}}, 1, kAny, kAny, nullptr},
        {"17 loudspeakers", {{E::set, "measurement", "nchan_spk", "17"}}, 1, kAny, kAny, nullptr},
        {"no loudspeaker", {{E::set, "measurement", "nchan_spk", "0"}}, 1, kAny, kAny, nullptr},
        {"33 microphones", {{E::set, "measurement", "nchan_mic", "33"}}, 1, kAny, kAny, nullptr},
        {"5 rooms", {{E::set, "measurement", "nrooms", "5"}}, 1, kAny, kAny, nullptr},
        {"22050 Hz", {{E::set, "measurement", "sfreq_Hz", "22050"}}, 1, kAny, kAny, nullptr},
        {"rate not a number", {{E::set, "measurement", "sfreq_Hz", "nan"}}, 1, kAny, kAny, nullptr},
        {"first loudspeaker a subwoofer", {{E::set, "measurement", "subs", "1"}}, 1, kAny, kAny, nullptr},
        {"model class 3000", {{E::set, "format", "software_type", "3000"}}, 1, kAny, kAny, nullptr},
        {"speaker format 84", {{E::set, "format", "zor_speaker_fmt", "84"}}, 1, kAny, kAny, nullptr},

        // Clamps: selections and view indices.
        {"selections, table indices and analysis window length clamped",
         {{E::set, "main", "spk_select", "99"},
          {E::set, "main", "eq_select", "-5"},
          {E::set, "main", "preset", "12"},
          {E::set, "measurement", "spk_test_sweep", "-3"},
          {E::set, "measurement", "room", "7"},
          {E::set, "noise", "auralization_select", "40"},
          {E::set, "noise", "mic_L_1", "40"},
          {E::set, "noise", "mic_R_2", "-1"},
          {E::set, "overview", "mic", "9"},
          {E::set, "distortion", "mic", "3"},
          {E::set, "distortion", "spk", "2"},
          {E::set, "distortion", "n_harmonics", "20"},
          {E::set, "distortion", "type", "9"},
          {E::set, "waterfall", "range_idx", "6"},
          {E::set, "clarity", "band", "-1"},
          {E::set, "main", "smoothing", "6"},
          {E::set, "overview", "mean_type", "-2"},
          {E::set, "noise", "type", "21"},
          {E::set, "noise", "mode", "3"},
          {E::set, "main", "ir_len_max_ms", "1e7"}},
         0, 0, 10,
         [](const qly_project& p) {
             // Selections are clamped to the last entry in use: 99 with two loudspeakers gives
             // index 1, and preset 12 gives 9, the last of ten.
             EXPECT_EQ(p.main.spk_select, 1);
             // eq_select has a floor of -1, not 0, so -5 reads -1.
             EXPECT_EQ(p.main.eq_select, -1);
             EXPECT_EQ(p.main.preset, 9);
             EXPECT_EQ(p.measurement.spk_test_sweep, 0);
             EXPECT_EQ(p.measurement.room, 0);
             EXPECT_EQ(p.noise.auralization_select, 9);
             // Microphone picks are clamped by the three positions in use: 40 gives 2 and -1 gives
             // 0.
             EXPECT_EQ(p.noise.mic_L[0], 2);
             EXPECT_EQ(p.noise.mic_R[1], 0);
             EXPECT_EQ(p.overview.mic, 3);  // nchan_mic: all positions
             EXPECT_EQ(p.distortion.mic, 2);
             EXPECT_EQ(p.distortion.spk, 1);
             // The view limits are taken from the expected results: 6 harmonics, distortion type
             // 4, range index 5, smoothing 5, noise type 20 and mode 2.
             EXPECT_EQ(p.distortion.n_harmonics, 6);
             EXPECT_EQ(p.distortion.type, 4);
             EXPECT_EQ(p.waterfall.range_idx, 5);
             EXPECT_EQ(p.clarity.band, 0);
             EXPECT_EQ(p.main.smoothing, 5);
             EXPECT_EQ(p.overview.mean_type, 0);
             EXPECT_EQ(p.noise.type, 20);
             EXPECT_EQ(p.noise.mode, 2);
             // A huge analysis length is capped at 4000 ms, while -1000 takes the 600 ms fallback
             // seen in an earlier case.
             EXPECT_EQ(p.main.ir_len_max_ms, 4000.0f);
         }},

        // Mixer sections.
        {"neq 4 reads 10 with absent cells off",
         {{E::set, "mixer", "neq", "4"}, {E::remove, "mixer", "type_ch1_eq7", ""}},
         0, 0, 10,
         [](const qly_project& p) {
             // An neq of 4 reads as 10, and presets take the mixer's count. The cell whose type
             // was removed reads as an off cell at 2000 Hz.
             EXPECT_EQ(p.mixer.neq, 10);
             EXPECT_EQ(p.mixer.eq[0][6].type, 0);
             EXPECT_EQ(p.mixer.eq[0][6].freq, 2000.0f);
             EXPECT_EQ(p.presets[3].neq, 10);
         }},
        {"absent type makes an off cell",
         {{E::remove, "mixer", "type_ch1_eq1", ""}}, 0, 0, 10,
         [](const qly_project& p) {
             // An absent type key makes the whole cell the off cell: type 0, 2000 Hz, 0 dB, Q 1.
             // The written frequency of 1000 is not kept.
             const qly_eq_cell& c = p.mixer.eq[0][0];
             EXPECT_EQ(c.type, 0);
             EXPECT_EQ(c.freq, 2000.0f);
             EXPECT_EQ(c.gain, 0.0f);
             EXPECT_EQ(c.qfct, 1.0f);
         }},
        {"present type needs its frequency", {{E::remove, "mixer", "freq_ch2_eq3", ""}}, 0, 1, kAny, nullptr},
        {"unknown EQ type is off", {{E::set, "mixer", "type_ch1_eq1", "37"}, {E::set, "preset_2", "type_ch2_eq1", "-2"}},
         0, 0, 10,
         [](const qly_project& p) {
             // Types 37 and -2 are both out of range, and the cell is reset as if its type were
             // absent, frequency included. The same holds in preset sections.
             EXPECT_EQ(p.mixer.eq[0][0].type, 0);
             EXPECT_EQ(p.mixer.eq[0][0].freq, 2000.0f);
             EXPECT_EQ(p.presets[1].eq[1][0].type, 0);
         }},
        {"tuning values clamped",
         {{E::set, "mixer", "gain_trim_ch1", "45"},
          {E::set, "mixer", "delay_trim_ch2", "-80"},
          {E::set, "mixer", "freq_ch1_eq1", "30000"},
          {E::set, "mixer", "gain_ch1_eq1", "-30"},
          {E::set, "mixer", "qfct_ch1_eq1", "0.01"},
          {E::set, "bmgt", "cross_over_2_f_Hz", "5000"},
          {E::set, "bmgt", "bass_hp_Hz", "10"},
          {E::set, "bmgt", "spk_size_ch1", "3"},
          {E::set, "kestrovan", "depth", "2"},
          {E::set, "preset_1", "gain_trim_ch2", "-99"}},
         0, 0, 10,
         [](const qly_project& p) {
             // Tuning clamps: trim 45 gives 20 and delay -80 gives -50; EQ frequency 30000 gives
             // 24000, gain -30 gives -20, Q 0.01 gives 0.1; crossover 2 at 5000 gives 1000.
             EXPECT_FLOAT_EQ(p.mixer.gain_trim[0], 20.0f);
             EXPECT_FLOAT_EQ(p.mixer.delay_trim[1], -50.0f);
             EXPECT_FLOAT_EQ(p.mixer.eq[0][0].freq, 24000.0f);
             EXPECT_FLOAT_EQ(p.mixer.eq[0][0].gain, -20.0f);
             EXPECT_FLOAT_EQ(p.mixer.eq[0][0].qfct, 0.1f);
             EXPECT_FLOAT_EQ(p.mixer.cross_over_2_f_Hz, 1000.0f);
             // A subsonic frequency of 10, below the filter's range, turns the filter off. Speaker
             // size 3 gives 2 and depth 2 gives 1.
             EXPECT_FLOAT_EQ(p.mixer.bass_hp_Hz, 0.0f);
             EXPECT_EQ(p.mixer.spk_size[0], 2);
             EXPECT_FLOAT_EQ(p.mixer.depth, 1.0f);
             // A preset trim of -99 reads as -20.1. An exact -120, the mute in
             // SaveAndReopenGiveBackWhatWasHeld, is kept as is.
             EXPECT_FLOAT_EQ(p.presets[0].gain_trim[1], -20.1f);
         }},
        {"gain trim not finite is absent", {{E::set, "mixer", "gain_trim_ch1", "inf"}}, 0, 1, kAny, nullptr},
        {"bass_hp 1 without frequency", {{E::remove, "bmgt", "bass_hp_Hz", ""}, {E::set, "bmgt", "bass_hp", "1"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_FLOAT_EQ(p.mixer.bass_hp_Hz, 35.0f); }},
        {"bass_hp 0 without frequency", {{E::remove, "bmgt", "bass_hp_Hz", ""}, {E::set, "bmgt", "bass_hp", "0"}},
         0, 0, 10, [](const qly_project& p) { EXPECT_FLOAT_EQ(p.mixer.bass_hp_Hz, 0.0f); }},
        {"negative frequency falls back to bass_hp",
         {{E::set, "bmgt", "bass_hp_Hz", "-5"}, {E::set, "bmgt", "bass_hp", "1"}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_FLOAT_EQ(p.mixer.bass_hp_Hz, 35.0f); }},
        {"neither subsonic key", {{E::remove, "bmgt", "bass_hp_Hz", ""}, {E::remove, "bmgt", "bass_hp", ""}}, 0, 1,
         kAny, nullptr},
        {"sub overhead absent", {{E::remove, "bmgt", "sub_overhead_dB", ""}}, 0, 0, 10,
         [](const qly_project& p) { EXPECT_EQ(p.mixer.sub_overhead_dB, 1000.0f); }},
        {"crossover order required", {{E::remove, "bmgt", "cross_over_2_order", ""}}, 0, 1, kAny, nullptr},
        {"crossover flag absent reads 0", {{E::remove, "bmgt", "cross_over_1_lp_inv", ""}}, 0, 0, 10, nullptr},

        // Preset sections.
        {"four preset sections",
         {{E::removeSection, "preset_5", "", ""},
          {E::removeSection, "preset_6", "", ""},
          {E::removeSection, "preset_7", "", ""}},
         0, 0, 4, nullptr},
        {"preset key missing stops there", {{E::remove, "preset_3", "spk_R", ""}}, 0, 0, 2, nullptr},
        {"each preset's own subsonic frequency",
         {{E::set, "preset_2", "bass_hp_Hz", "48"},
          {E::set, "preset_3", "bass_hp_Hz", "0"},
          {E::set, "preset_4", "bass_hp_Hz", "-1"},
          {E::remove, "preset_5", "bass_hp_Hz", ""},
          {E::set, "preset_6", "bass_hp_Hz", "10"},
          {E::set, "preset_7", "bass_hp_Hz", "250"}},
         0, 0, 10,
         [](const qly_project& p) {
             // The mixer sections hold 36, the rounded 35.5. The preset values below show which
             // fall back to it.
             EXPECT_EQ(p.mixer.bass_hp_Hz, 36.0f);
             EXPECT_EQ(p.presets[1].bass_hp_Hz, 48.0f);
             EXPECT_EQ(p.presets[2].bass_hp_Hz, 0.0f);
             EXPECT_EQ(p.presets[3].bass_hp_Hz, 36.0f);  // negative: the mixer sections'
             EXPECT_EQ(p.presets[4].bass_hp_Hz, 36.0f);  // absent: the mixer sections'
             EXPECT_EQ(p.presets[5].bass_hp_Hz, 0.0f);   // below the filter's range: off
             // 250 is above the filter's range and is capped at 100.
             EXPECT_EQ(p.presets[6].bass_hp_Hz, 100.0f);
         }},
        {"preset cells default one by one", {{E::remove, "preset_1", "gain_ch2_eq3", ""}}, 0, 0, 10,
         [](const qly_project& p) {
             // Only the removed gain takes its default of 0; the cell's type and frequency keep
             // their written values.
             EXPECT_EQ(p.presets[0].eq[1][2].type, 2);
             EXPECT_EQ(p.presets[0].eq[1][2].gain, 0.0f);
             EXPECT_FLOAT_EQ(p.presets[0].eq[1][2].freq, 150.0f);
         }},
    };
}

TEST(ProjectFileText, ReadingRules)
{
    // One written text is the base for every case, and each case edits a fresh copy of it.
    const std::string base = writeText(smallProject());
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        qly_project p;
        // 16000 differs from the 4000 in the file, so a case can tell whether software_type was
        // read before a refusal.
        qly_project_defaults(&p, 16000);
        const ReadResult r = readText(&p, applyEdits(base, c.edits));
        EXPECT_EQ(r.main, c.main);
        // The mixer and preset results mean something only when the main block was accepted.
        if (r.main == 0 && c.mixer != kAny) {
            EXPECT_EQ(r.mixer, c.mixer);
        }
        if (r.main == 0 && c.presets != kAny) {
            EXPECT_EQ(r.presets, c.presets);
        }
        // The range check applies only to a fully read project; a partial read may leave blocks
        // unread.
        if (r.all()) {
            EXPECT_EQ(invariant_error(p), "");
        }
        // The check also runs after refusals, so a case can show what a refused read left in
        // place.
        if (c.check)
            c.check(p);
    }
}

TEST(ProjectFileText, PresetsTakeWhatTheirSectionsLackFromTheMixer)
{
    qly_project written = smallProject();
    // The written groups differ from the target's, to show the file does not carry them.
    written.mixer.groups[0][0] = 7;
    qly_project p;
    qly_project_defaults(&p, 4000);
    // After the read, every preset must hold this 5, taken from the target's mixer, not the 7 that
    // was saved.
    p.mixer.groups[0][0] = 5;  // link groups are rebuilt by the open, never read
    ASSERT_TRUE(readText(&p, writeText(written)).all());
    for (const qly_mixer& preset : p.presets) {
        // Sections without an EQ count or clarity value take the mixer's.
        EXPECT_EQ(preset.neq, p.mixer.neq);
        EXPECT_EQ(preset.groups[0][0], 5);
        EXPECT_EQ(preset.clarity_td, p.mixer.clarity_td);
    }
}

// What the record holds comes back from a save and reopen: each preset's own
// limiter and subsonic frequency, a mute, names with both quote characters,
// and a calibrator level out of range brought into range without spoiling the
// levels it gives.
TEST(ProjectFileText, SaveAndReopenGiveBackWhatWasHeld)
{
    // Each case changes smallProject before the save and checks the reopened project.
    const struct
    {
        const char* what;
        std::function<void(qly_project&)> hold;
        std::function<void(const qly_project&)> check;
    } cases[] = {
        {"each preset's limiter and subwoofer choice",
         [](qly_project& p) {
             p.mixer.limiter = 2;
             p.presets[0].limiter = 0;
             p.presets[1].limiter = 2;
             p.presets[4].limiter = 1;
             p.presets[4].ignore_sub = 1;
         },
         [](const qly_project& p) {
             EXPECT_EQ(p.mixer.limiter, 2);
             EXPECT_EQ(p.presets[0].limiter, 0);
             EXPECT_EQ(p.presets[4].limiter, 1);
             EXPECT_EQ(p.presets[1].limiter, 2);
             // The subwoofer choice is kept per preset: the mixer's 0 and preset 5's 1 come back
             // separately, and an untouched preset stays 0.
             EXPECT_EQ(p.mixer.ignore_sub, 0);
             EXPECT_EQ(p.presets[4].ignore_sub, 1);
             EXPECT_EQ(p.presets[3].ignore_sub, 0);
         }},
        {"each preset's subsonic frequency",
         [](qly_project& p) {
             p.mixer.bass_hp_Hz = 35.0f;
             p.presets[5].bass_hp_Hz = 48.0f;
             p.presets[0].bass_hp_Hz = 0.0f;
         },
         [](const qly_project& p) {
             EXPECT_EQ(p.mixer.bass_hp_Hz, 35.0f);
             EXPECT_EQ(p.presets[5].bass_hp_Hz, 48.0f);
             EXPECT_EQ(p.presets[0].bass_hp_Hz, 0.0f);
             // Preset 2 was not set and comes back as 0, not the mixer's 35.
             EXPECT_EQ(p.presets[1].bass_hp_Hz, 0.0f);
         }},
        {"a muted loudspeaker",
         [](qly_project& p) {
             // -120 marks a mute and comes back exactly, unlike other trims out of range, which
             // are clamped.
             p.mixer.gain_trim[1] = -120.0f;
             p.presets[2].gain_trim[0] = -120.0f;
         },
         [](const qly_project& p) {
             EXPECT_EQ(p.mixer.gain_trim[1], -120.0f);
             EXPECT_EQ(p.presets[2].gain_trim[0], -120.0f);
             EXPECT_EQ(p.mixer.gain_trim[0], 0.0f);
         }},
        {"names with both quote characters",
         [](qly_project& p) {
             // Each of these names holds both quote characters or a quote at one end. The quoted
             // form alone would cut them at the inner quote, as OlderFilesReadAsBefore shows.
             qly_set_name(p.measurement.names_mic[1], "ab\"c'd");
             qly_set_name(p.measurement.names_spk[0], "'5\" ;#'");
             qly_set_name(p.main.preset_name[3], " \"'\"' ");
             qly_set_name(p.main.spk_group_name[0], "it's");
         },
         [](const qly_project& p) {
             EXPECT_STREQ(p.measurement.names_mic[1], "ab\"c'd");
             EXPECT_STREQ(p.measurement.names_spk[0], "'5\" ;#'");
             EXPECT_STREQ(p.main.preset_name[3], " \"'\"' ");
             EXPECT_STREQ(p.main.spk_group_name[0], "it's");
             EXPECT_STREQ(p.measurement.names_mic[0], " a;b#c ");
         }},
        {"a calibrator level out of range",
         [](qly_project& p) {
             // An absurd calibrator level must come back within 0..200, while the microphone
             // calibrator values are kept exactly.
             p.measurement.spl_calibrator = 1e10f;
             p.measurement.mic_calibrator[0] = -120.0f;
             p.measurement.mic_calibrator[1] = -12.5f;
         },
         [](const qly_project& p) {
             EXPECT_GE(p.measurement.spl_calibrator, 0.0f);
             EXPECT_LE(p.measurement.spl_calibrator, 200.0f);
             EXPECT_EQ(p.measurement.mic_calibrator[0], -120.0f);
             EXPECT_EQ(p.measurement.mic_calibrator[1], -12.5f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh smallProject, so the changes of one case do not reach the
        // next.
        qly_project held = smallProject();
        c.hold(held);
        qly_project back;
        qly_project_defaults(&back, 8000);
        ASSERT_TRUE(readText(&back, writeText(held)).all());
        EXPECT_EQ(invariant_error(back), "");
        c.check(back);
    }
}

// Files written before presets held their limiter, subwoofer choice and
// subsonic frequency, or names their exact text, read as they always did.
TEST(ProjectFileText, OlderFilesReadAsBefore)
{
    // The mixer's limiter and subwoofer choice differ from preset 1's, so a fallback to the mixer
    // can be seen.
    qly_project held = smallProject();
    held.mixer.limiter = 1;
    held.mixer.ignore_sub = 1;
    held.presets[0].limiter = 0;
    held.presets[0].ignore_sub = 0;
    held.presets[0].bass_hp_Hz = 0.0f;
    std::string text = writeText(held);
    std::vector<Edit> edits;
    // Removing the three per-preset keys from all ten sections makes every preset take the mixer's
    // values.
    for (int q = 1; q <= QLY_PROJECT_PRESETS; ++q) {
        edits.push_back({Edit::remove, "preset_" + std::to_string(q), "limiter", ""});
        edits.push_back({Edit::remove, "preset_" + std::to_string(q), "ignore_sub", ""});
        edits.push_back({Edit::remove, "preset_" + std::to_string(q), "bass_hp_Hz", ""});
    }
    // A name as it was written before: single quotes, cut at the inner one.
    edits.push_back({Edit::set, "measurement", "names_mic_2", "'ab\"c'd'"});
    qly_project back;
    qly_project_defaults(&back, 8000);
    ASSERT_TRUE(readText(&back, applyEdits(text, edits)).all());
    for (const qly_mixer& preset : back.presets) {
        EXPECT_EQ(preset.limiter, 1);
        EXPECT_EQ(preset.ignore_sub, 1);
        // 36 is the mixer's 35.5 as printed, the value each preset falls back to.
        EXPECT_EQ(preset.bass_hp_Hz, 36.0f);
    }
    // Without a matching exact-text companion, the single-quoted name is cut at its inner single
    // quote.
    EXPECT_STREQ(back.measurement.names_mic[1], "ab\"c");
    // A name with only double quotes inside its single quotes still reads back whole.
    EXPECT_STREQ(back.measurement.names_spk[1], "Say \"hi\"");
}

TEST(ProjectFileText, FilesThatCannotBeLoaded)
{
    qly_project p;
    qly_project_defaults(&p, 4000);
    // A byte copy taken before the failed reads, to prove they change nothing.
    const qly_project before = p;
    const std::string missing = outputPath("missing.zorc");
    // A missing file is refused by the main and mixer readers. The preset reader reports zero
    // sections taken.
    EXPECT_EQ(read_project_main(&p, missing.c_str()), 1);
    EXPECT_EQ(read_mixer_sections(&p, missing.c_str()), 1);
    EXPECT_EQ(read_preset_sections(&p, missing.c_str()), 0);
    // A line longer than the dictionary takes.
    const std::string base = writeText(smallProject());
    // A 2000-character value is longer than a line the reader accepts, so the main block is
    // refused.
    EXPECT_EQ(readText(&p, applyEdits(base, {{Edit::set, "gui", "selected_tab_2", std::string(2000, '1')}})).main, 1);
    // Neither the missing file nor the refused long line left any byte of the project changed.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    // With a null last argument, the reader for one preset section returns 1.
    EXPECT_EQ(read_preset_section(&p, 10, "preset_1", nullptr), 1);
}

// ---- Damaged files ------------------------------------------------------------------

// Random damage of a written project: cut short, bytes changed, lines lost,
// values replaced by hostile text. Each read is refused or leaves a project
// in range, which then writes and reads back.
TEST(ProjectFileText, DamagedProjectsAreRefusedOrStayInRange)
{
    qly_project source;
    // A small random project: three loudspeakers, two positions, two rooms.
    RandomProject(5).fill(&source, 3, 2, 2);
    const std::string base = writeText(source);
    // Values that are not finite, out of range, empty, a lone quote, a word, or beyond 32- and
    // 64-bit integers.
    static const char* const kHostile[] = {"nan", "-inf", "1e39", "-1000", "99999999999", "", "0x7fffffff",
                                           "-2147483648", "\"", "'", "yes", "-1", "18446744073709551615"};
    // A fixed seed makes every round repeatable, so a failing round can be run again.
    std::mt19937 rng(11);
    // Uniform over 0..n-1. n must be at least 1, which holds because the text and its line list
    // are never empty here.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int accepted = 0;
    for (int round = 0; round < 120; ++round) {
        std::string text = base;
        // The four kinds of damage take turns, giving 30 rounds of each.
        switch (round % 4) {
        case 0:
            // Cuts the text at a random length, which can be zero or land inside a line.
            text.resize(pick(text.size()));
            break;
        case 1:
            for (int k = 0; k < 8; ++k)
                text[pick(text.size())] = static_cast<char>(pick(256));
            break;
        case 2: {
            Lines l(text);
            for (int k = 0; k < 10; ++k)
                l.lines.erase(l.lines.begin() + static_cast<long>(pick(l.lines.size())));
            text = l.text();
            break;
        }
        default: {
            Lines l(text);
            for (int k = 0; k < 10; ++k) {
                // Only lines with " = " are changed. Their key and padding stay, and the value
                // becomes one of the hostile texts.
                std::string& line = l.lines[pick(l.lines.size())];
                const size_t eq = line.find(" = ");
                if (eq != std::string::npos)
                    line = line.substr(0, eq + 3) + kHostile[pick(std::size(kHostile))];
            }
            text = l.text();
        }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        qly_project p;
        qly_project_defaults(&p, 4000);
        // A refused read is allowed. Only projects that read in full face the checks below.
        if (!readText(&p, text).all())
            continue;
        ++accepted;
        ASSERT_EQ(invariant_error(p), "");
        qly_project again;
        qly_project_defaults(&again, 4000);
        // An accepted project must also write and read back in full, so values brought into range
        // stay writable.
        ASSERT_TRUE(readText(&again, writeText(p)).all());
    }
    // Most kinds of damage leave some files readable: the checks above ran.
    EXPECT_GT(accepted, 10);
}

}  // namespace
