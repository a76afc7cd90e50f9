// Settings files: the exact text written, reading back, older formats,
// conversion between models and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include <iniparser/iniparser.h>

#include "folder_flushes.h"
#include "zor_file.h"

namespace {

// Owns a fresh directory under /tmp for one test; its destructor removes the directory and
// everything in it, so files the tests write never outlive the test.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
        // rather than a string literal.
        char tmpl[] = "/tmp/zor-file-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // With an empty name this returns the directory path with a trailing slash, which the save
    // tests use to list the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads the whole file byte for byte; binary mode keeps CR characters, so exact-text comparisons
// see every byte the writer produced.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the text as-is in binary mode, so test files can carry CR LF line ends or stray bytes.
void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The text with the key line that starts with `key` (not a comment) replaced by `line`.
std::string with_line(std::string text, const std::string& key, const std::string& line)
{
    // Searching for a newline followed by the key skips comment lines, which start with '#'.
    // Because find returns npos when nothing matches and npos + 1 wraps to 0, an `at` of 0 means
    // the key was not found.
    const size_t at = text.find("\n" + key) + 1;
    EXPECT_NE(at, 0u) << key;
    // Replaces the line's text up to, but not including, its newline, so the line layout around it
    // stays the same.
    text.replace(at, text.find('\n', at) - at, line);
    return text;
}

// Writes one section with `write` into a fresh file and returns the text.
template <typename Fn>
std::string section_text(const TempDir& dir, Fn write)
{
    // Every call overwrites the same file, so each section is checked on its own, without text
    // left from an earlier call.
    const std::string path = dir.file("section.zor");
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    // The writer is expected to return 0 on success.
    EXPECT_EQ(write(f), 0);
    fclose(f);
    return read_text(path);
}

// Captures what a call prints on the standard error stream.
template <typename Fn>
std::string stderr_of(Fn fn)
{
    // The capture must be started before the call and ended after it. Ending it returns everything
    // printed in between, and an empty string means the call printed nothing.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// One instance of each settings record for a model, filled the way a device would be before
// loading or saving.
struct Records {
    zor_control control;
    zor_setup setup;
    zor_inputs inputs;
    zor_presets presets;
    zor_calibration calibration;

    explicit Records(int model)
    {
        // Zeroing the whole struct first leaves every field the default functions do not set at
        // zero, so two Records built for the same model compare equal byte for byte.
        memset(this, 0, sizeof *this);
        zor_control_defaults(&control);
        zor_setup_defaults(&setup, model);
        zor_inputs_defaults(&inputs, model);
        zor_presets_defaults(&presets);
        zor_calibration_defaults(&calibration, model);
    }
};

// Saves all five records into one file in the test directory and returns its path; the save is
// expected to return 0.
std::string save_all(const TempDir& dir, const std::string& name, int model, const Records& r)
{
    const std::string path = dir.file(name);
    EXPECT_EQ(zor_save_settings_file(path.c_str(), model, &r.control, &r.setup, &r.inputs, &r.presets,
                                     &r.calibration),
              0);
    return path;
}

// The models the round-trip test walks through, Sound Unit included.
const int kModels[] = { ZOR_MODEL_A, ZOR_MODEL_B, ZOR_MODEL_C, ZOR_MODEL_D, ZOR_MODEL_UNIT };

} // namespace

TEST(SettingsFileText, ControlSectionFromDefaultsIsExact)
{
    TempDir dir;
    zor_control c;
    zor_control_defaults(&c);
    const std::string text = section_text(dir, [&](FILE* f) { return zor_save_control(&c, f); });
    // The comparison is exact, down to the two blank lines that end the section. The default input
    // is shown as 9, while a parsed "5" is stored as 4, so the text counts inputs from 1.
    EXPECT_EQ(text,
              "# control syntax:\n"
              "# ---------------\n"
              "# input:                       1 .. 16\n"
              "# volume_dB:                   -80.0 .. +10.0 dB, 0.5 dB steps\n"
              "# mute:                        OFF | ON\n"
              "\n"
              "[control]\n"
              "input                          = 9\n"
              "volume_dB                      = -40.0\n"
              "mute                           = OFF\n"
              "\n"
              "\n");
}

TEST(SettingsFileText, VersionSectionNamesModelAndFormat)
{
    TempDir dir;
    EXPECT_EQ(section_text(dir, [](FILE* f) { return zor_save_version(f, ZOR_MODEL_UNIT); }),
              "\n[version]\nmodel                          = Zor Sound Unit\nfile_format                    = 5\n\n\n");
    // A model number the writer does not know is still written, as UNKNOWN, instead of failing.
    EXPECT_NE(section_text(dir, [](FILE* f) { return zor_save_version(f, 0x1234); }).find("= UNKNOWN\n"),
              std::string::npos);
}

TEST(SettingsFileText, CalibrationListsAndRounding)
{
    TempDir dir;
    zor_calibration cal;
    memset(&cal, 0, sizeof cal);
    zor_calibration_defaults(&cal, ZOR_MODEL_A);
    cal.channels[0].gain_dB = -3.5f;
    cal.channels[1].gain_dB = -20.1f;
    cal.channels[1].spk_size = 2;
    cal.subsonic_freq_Hz = 44.5f;
    const std::string text = section_text(dir, [&](FILE* f) { return zor_save_calibration(&cal, f); });
    // Gains are written with two decimals, each followed by padding, in one row per key across
    // channels.
    EXPECT_NE(text.find("\ngain_dB                        = -3.50    -120.00  \n"), std::string::npos) << text;
    // A speaker size of 2 is written as the two-word token "SMALL 2", so token lists can hold
    // tokens with spaces.
    EXPECT_NE(text.find("\nspk_size                       = LARGE    SMALL 2  \n"), std::string::npos) << text;
    // Frequencies are rounded to whole hertz: 44.5 gives 45 here, and 44.4 gives 44 below.
    EXPECT_NE(text.find("\nsubsonic_freq_Hz               = 45\n"), std::string::npos);
    EXPECT_NE(text.find("\neq_1_type                      = OFF            OFF            "), std::string::npos);
    // The comment block keeps its historic spellings.
    EXPECT_NE(text.find("# eq_ongain_dB:                Mx: -6.00 .. +6.00 dB, 0.1 dB steps\n"), std::string::npos);

    cal.subsonic_freq_Hz = 44.4f;
    EXPECT_NE(section_text(dir, [&](FILE* f) { return zor_save_calibration(&cal, f); })
                  .find("\nsubsonic_freq_Hz               = 44\n"),
              std::string::npos);
}

TEST(SettingsFileText, SetupAndInputsListingsSpanTheirLines)
{
    TempDir dir;
    Records r(ZOR_MODEL_D);
    const std::string setup = section_text(dir, [&](FILE* f) { return zor_save_setup(&r.setup, f, ZOR_MODEL_D); });
    EXPECT_NE(setup.find("# speaker_fmt:                 2 | 2 + 2H\n#                              3 | 3 + 2H\n"),
              std::string::npos);
    // Counts line starts from the speaker_fmt comment up to the sub comment; the listing of
    // speaker formats for model D is expected to take 16 lines.
    size_t lines = 0;
    for (size_t p = setup.find("# speaker_fmt:"); p < setup.find("# sub:"); p = setup.find('\n', p) + 1)
        ++lines;
    EXPECT_EQ(lines, 16u);
    EXPECT_NE(setup.find("# output_digtial:              OFF | ON\n"), std::string::npos);
    // Speaker maps are written as four-digit hexadecimal masks.
    EXPECT_NE(setup.find("\nfl_map                         = 0x0001\n"), std::string::npos);

    const std::string inputs = section_text(dir, [&](FILE* f) { return zor_save_inputs(&r.inputs, f, ZOR_MODEL_D); });
    lines = 0;
    for (size_t p = inputs.find("# input_X_physical:"); p < inputs.find("# input_X_hide:"); p = inputs.find('\n', p) + 1)
        ++lines;
    // The physical-input listing for model D is expected to span 6 lines.
    EXPECT_EQ(lines, 6u);
}

TEST(SettingsFileText, PresetsWriteEmptyKeysAndWideStereo)
{
    TempDir dir;
    zor_presets p;
    memset(&p, 0, sizeof p);
    zor_presets_defaults(&p);
    p.num_presets = 2;
    p.preset[0].width = 0.05f;
    p.preset[1].width = 0.5f;
    const std::string text = section_text(dir, [&](FILE* f) { return zor_save_presets(&p, f); });
    // A dry-center preset key is written with an empty value rather than left out.
    EXPECT_NE(text.find("\npreset_1_dry_center            = \n"), std::string::npos);
    // Width decides the wide-stereo flag: a width of 0.05 gives OFF and 0.5 gives ON.
    EXPECT_NE(text.find("\npreset_1_wide_stereo           = OFF\n"), std::string::npos);
    EXPECT_NE(text.find("\npreset_2_wide_stereo           = ON\n"), std::string::npos);
    // Presets the test does not touch keep their default center, written as 0.88.
    EXPECT_NE(text.find("\npreset_1_center                = 0.88\n"), std::string::npos);
}

// Saving, loading and saving again gives the same text for every model, and
// the loaded records hold what was saved (to the precision of the format).
TEST(SettingsFileRoundTrip, EveryModelSavesAndLoadsBack)
{
    TempDir dir;
    for (int model : kModels) {
        // The model number is printed with every failure, so a failing model can be named.
        SCOPED_TRACE(model);
        Records r(model);
        // The Sound Unit's default network name has lower-case letters, which
        // loading turns into the device's alphabet; use a name it keeps.
        snprintf(r.inputs.dlna_name, sizeof r.inputs.dlna_name, "LIVING ROOM");
        r.control.input = 3;
        r.control.volume_dB = -12.5f;
        r.control.mute = 1;
        r.setup.display_brightness = 0.25f;
        r.setup.clarity_tuning = 1;
        r.setup.clarity_r_gain_dB[2] = -7.5f;
        snprintf(r.setup.room_name[1], sizeof r.setup.room_name[1], "KITCHEN");
        r.inputs.input[2].gain_dB = 4.5f;
        r.inputs.input[2].preset = 3;
        snprintf(r.inputs.input[2].name, sizeof r.inputs.input[2].name, "TURNTABLE");
        r.presets.preset[1].center = 0.25f;
        r.presets.preset[1].width = 0.75f;
        r.presets.preset[2].mode = 3;
        r.calibration.channels[1].gain_dB = -6.25f;
        r.calibration.channels[1].delay_ms = 1.5f;
        r.calibration.channels[1].polarity = 1;
        r.calibration.channels[0].eq[0] = zor_eq { ZOR_EQ_BELL, 1000.0f, -3.5f, 2.5f };
        r.calibration.xover[1].lp_inv = 1;

        // Each loader below reads its own section from the same file, for the same model it was
        // saved for.
        const std::string first = save_all(dir, "a.zor", model, r);
        Records loaded(model);
        ASSERT_EQ(zor_load_control(&loaded.control, first.c_str()), 0);
        ASSERT_EQ(zor_load_setup(&loaded.setup, first.c_str(), model), 0);
        ASSERT_EQ(zor_load_inputs(&loaded.inputs, first.c_str(), model), 0);
        ASSERT_EQ(zor_load_presets(&loaded.presets, first.c_str()), 0);
        ASSERT_EQ(zor_load_calibration(&loaded.calibration, first.c_str(), model), 0);

        EXPECT_EQ(loaded.control.input, 3);
        EXPECT_FLOAT_EQ(loaded.control.volume_dB, -12.5f);
        EXPECT_EQ(loaded.control.mute, 1);
        EXPECT_FLOAT_EQ(loaded.setup.display_brightness, 0.25f);
        EXPECT_EQ(loaded.setup.clarity_tuning, 1);
        EXPECT_FLOAT_EQ(loaded.setup.clarity_r_gain_dB[2], -7.5f);
        EXPECT_STREQ(loaded.setup.room_name[1], "KITCHEN");
        // The speaker setup is compared as raw bytes, which relies on both records starting from
        // zeroed memory.
        EXPECT_EQ(memcmp(&loaded.setup.speaker_setup, &r.setup.speaker_setup, sizeof r.setup.speaker_setup), 0);
        EXPECT_FLOAT_EQ(loaded.inputs.input[2].gain_dB, 4.5f);
        EXPECT_EQ(loaded.inputs.input[2].preset, 3);
        EXPECT_STREQ(loaded.inputs.input[2].name, "TURNTABLE");
        // A wide preset keeps its center and width.
        EXPECT_FLOAT_EQ(loaded.presets.preset[1].center, 0.25f);
        EXPECT_FLOAT_EQ(loaded.presets.preset[1].width, 0.75f);
        EXPECT_EQ(loaded.presets.preset[2].mode, 3);
        EXPECT_FLOAT_EQ(loaded.calibration.channels[1].gain_dB, -6.25f);
        EXPECT_FLOAT_EQ(loaded.calibration.channels[1].delay_ms, 1.5f);
        EXPECT_EQ(loaded.calibration.channels[1].polarity, 1);
        EXPECT_EQ(loaded.calibration.channels[0].eq[0].type, ZOR_EQ_BELL);
        EXPECT_FLOAT_EQ(loaded.calibration.channels[0].eq[0].Q, 2.5f);
        EXPECT_EQ(loaded.calibration.xover[1].lp_inv, 1);
        // The calibration channel count is expected to come from the model, not from what the test
        // set.
        EXPECT_EQ(loaded.calibration.num_channels, zor_model_channels(model));

        // Saving the loaded records again must give the same bytes. Any value the format cannot
        // hold exactly would show up here as a difference between the two files.
        const std::string second = save_all(dir, "b.zor", model, loaded);
        EXPECT_EQ(read_text(first), read_text(second));
    }
}

TEST(SettingsFileRoundTrip, LoadingACleanFileWarnsOfNothing)
{
    TempDir dir;
    Records r(ZOR_MODEL_D);
    const std::string path = save_all(dir, "clean.zor", ZOR_MODEL_D, r);
    Records loaded(ZOR_MODEL_D);
    // All five loaders run inside one capture, so a warning from any of them would fail the test.
    const std::string err = stderr_of([&] {
        zor_load_control(&loaded.control, path.c_str());
        zor_load_setup(&loaded.setup, path.c_str(), ZOR_MODEL_D);
        zor_load_inputs(&loaded.inputs, path.c_str(), ZOR_MODEL_D);
        zor_load_presets(&loaded.presets, path.c_str());
        zor_load_calibration(&loaded.calibration, path.c_str(), ZOR_MODEL_D);
    });
    EXPECT_EQ(err, "");
}

TEST(SettingsFileSave, ReplacesTargetWholeAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.file("s.zor");
    // A file already at the target path checks that a save replaces it completely.
    write_text(path, "previous");
    Records r(ZOR_MODEL_B);
    save_all(dir, "s.zor", ZOR_MODEL_B, r);
    // rfind with position 0 tests only whether the text starts with the version section, so no
    // byte of "previous" may remain in front of it.
    EXPECT_EQ(read_text(path).rfind("\n[version]\n", 0), 0u);
    // Exactly one entry in the directory means no temporary file was left beside the target.
    EXPECT_EQ(std::system(("test $(ls '" + dir.file("") + "' | wc -l) -eq 1").c_str()), 0);

    // A target inside a folder that does not exist is expected to make the save fail.
    EXPECT_NE(zor_save_settings_file(dir.file("missing/s.zor").c_str(), ZOR_MODEL_B, &r.control, nullptr, nullptr,
                                     nullptr, nullptr),
              0);
}

// The new file is flushed, renamed over the target, and then the folder is
// flushed, so that the rename lasts a power cut. A folder flush that fails
// fails the save (the new file is then in place); a file system that cannot
// flush folders at all saves as usual.
TEST(SettingsFileSave, TheFolderIsFlushedAfterTheRenameAndAFailedFlushFailsTheSave)
{
    TempDir dir;
    const std::string path = dir.file("s.zor");
    const Records r(ZOR_MODEL_B);
    // Runs the same save once for each flush case, each with its own injected error and expected
    // outcome.
    for (const folder_flushes::FlushCase& c : folder_flushes::kFlushCases) {
        SCOPED_TRACE(c.name);
        // The target is reset before every case, so each save replaces an existing file.
        write_text(path, "previous");
        int status = -1;
        {
            // The block ends the life of `flushes` right after the save and the check of its
            // steps, before status and file contents are tested.
            folder_flushes::FolderFlushes flushes(c.error);
            status = zor_save_settings_file(path.c_str(), ZOR_MODEL_B, &r.control, &r.setup, &r.inputs, &r.presets,
                                            &r.calibration);
            EXPECT_EQ(flushes.steps, folder_flushes::stepsOfAWriteTo(path));
        }
        // A failed folder flush must still leave the new text in place, so the content check below
        // runs for every case.
        EXPECT_EQ(status == 0, c.succeeds) << status;
        EXPECT_EQ(read_text(path).rfind("\n[version]\n", 0), 0u);
        // ls -A also lists names starting with a dot, so a hidden temporary file would count too.
        EXPECT_EQ(std::system(("test $(ls -A '" + dir.file("") + "' | wc -l) -eq 1").c_str()), 0);
    }
}

TEST(SettingsFileSave, NamesAreReadNoFurtherThanTheirArrays)
{
    TempDir dir;
    // A room name filling its 15 bytes runs into the next room's name; the last
    // preset's name filling its 16 bytes ends the record.
    Records r(ZOR_MODEL_D);
    // The name is filled without a terminating zero, so a writer that reads up to a zero byte
    // would run past the array.
    memset(r.setup.room_name[0], 'A', sizeof r.setup.room_name[0]);
    const std::string dumped = section_text(dir, [&](FILE* f) { return zor_dump_setup(&r.setup, f); });
    // The dump is expected to write all 15 bytes, while the save below is expected to write only
    // 14 characters.
    EXPECT_NE(dumped.find("= AAAAAAAAAAAAAAA\n"), std::string::npos) << dumped;
    const std::string saved = section_text(dir, [&](FILE* f) { return zor_save_setup(&r.setup, f, ZOR_MODEL_D); });
    EXPECT_NE(saved.find("= AAAAAAAAAAAAAA\n"), std::string::npos) << saved;

    // The presets are allocated on the heap with value-initialisation, so every field starts at
    // zero before the defaults are applied.
    auto presets = std::make_unique<zor_presets>();
    zor_presets_defaults(presets.get());
    // Preset 9 is the last one, so a name without a terminating zero reaches the end of the
    // record.
    memset(presets->preset[9].name, 'B', sizeof presets->preset[9].name);
    const std::string text = section_text(dir, [&](FILE* f) { return zor_dump_presets(presets.get(), f); });
    EXPECT_NE(text.find("= BBBBBBBBBBBBBBBB\n"), std::string::npos);
}

TEST(SettingsFileSave, NamesThatWouldNotReadBackAsWrittenAreRefused)
{
    TempDir dir;
    const std::string path = dir.file("n.zor");
    struct Name {
        const char* text;
        int status;
    };
    // A line end would end the file's line and start a key of its own.
    for (const Name& n : { Name{ "A\nMUTE = ON", 1 }, Name{ "A;B", 1 }, Name{ "A#B", 1 }, Name{ "lower", 1 },
                           Name{ " EDGES ", 0 }, Name{ "", 0 } }) {
        SCOPED_TRACE(testing::PrintToString(std::string(n.text)));
        // The target is reset before each name, so a refused save can be checked against the old
        // content.
        write_text(path, "previous");
        Records r(ZOR_MODEL_D);
        snprintf(r.inputs.input[2].name, sizeof r.inputs.input[2].name, "%s", n.text);
        EXPECT_EQ(zor_save_settings_file(path.c_str(), ZOR_MODEL_D, &r.control, &r.setup, &r.inputs, &r.presets,
                                         &r.calibration),
                  n.status);
        if (n.status != 0) {
            // A refused save must leave the target untouched.
            EXPECT_EQ(read_text(path), "previous");
            continue;
        }
        zor_inputs back;
        ASSERT_EQ(zor_load_inputs(&back, path.c_str(), ZOR_MODEL_D), 0);
        // Spaces at both ends must survive the round trip.
        EXPECT_STREQ(back.input[2].name, n.text);
    }
}

// ---- Reading details ----

namespace {

// A minimal header for format 5 and model C; loading for another model is not involved in these
// reads.
const char* kHeader5 = "[version]\nmodel = ZOR-C\nfile_format = 5\n";

// Builds a file of the header followed by a control section with the given keys.
std::string control_file(const std::string& body) { return std::string(kHeader5) + "[control]\n" + body; }

} // namespace

TEST(SettingsFileRead, ValueSyntax)
{
    TempDir dir;
    const std::string path = dir.file("v.zor");
    struct Case {
        const char* body;
        int status;
        int input;
    } cases[] = {
        { "input = 0x0005\nvolume_dB = -10\nmute = ON\n", 0, 4 },
        { "input = 05\nvolume_dB = -10\nmute = ON\n", 0, 4 },
        { "INPUT = 5\nVOLUME_DB = -10\nMUTE = ON\n", 0, 4 },     // keys without regard to case
        { "input = 5\nvolume_dB = -10\nmute = on\n", 1, 4 },     // tokens are case-sensitive
        { "input = 0\nvolume_dB = -10\nmute = ON\n", 1, 8 },     // input counts from 1
        { "input = 5\nvolume_dB = -96\nmute = ON\n", 1, 4 },     // the sentinel counts as absent
        { "input = 5\nvolume_dB = nan\nmute = ON\n", 1, 4 },     // not a number
        { "input = 99999999999\nvolume_dB = -10\nmute = ON\n", 1, 8 }, // beyond int
        { "input = 5\r\nvolume_dB = -10\r\nmute = ON\r\n", 0, 4 }, // CR LF line ends
    };
    // The stored input counts from 0, so an "input = 5" in the file gives 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        write_text(path, control_file(c.body));
        zor_control control;
        zor_control_defaults(&control);
        const int status = zor_parse_control(&control, path.c_str());
        EXPECT_EQ(status, c.status);
        // The check runs when parsing succeeds or when the expected input is not 8. The two
        // refused inputs carry 8 to mark that their stored input is not checked.
        if (status == 0 || c.input != 8) {
            EXPECT_EQ(control.input, c.input);
        }
    }
}

TEST(SettingsFileRead, TokenAndNumberLists)
{
    TempDir dir;
    const std::string path = dir.file("l.zor");
    // The size list mixes a space and a tab between tokens, and it uses the two-word token "SMALL
    // 2".
    write_text(path, "[s]\nsize = SMALL 1 LARGE\tSMALL 2\npol = NORMAL NORMAL FOO INVERTED\nnums = 1.5 -2 3e1 x 4\n");
    dictionary* d = iniparser_load(path.c_str());
    ASSERT_NE(d, nullptr);
    int idx[4] = { -9, -9, -9, -9 };
    // The third argument is the number of tokens in the table and the last is the capacity of idx.
    // Here "SMALL 1", "LARGE" and "SMALL 2" map to 1, 0 and 2.
    EXPECT_EQ(zor_dict_get_tokens(d, "s:size", zor_tokens_speaker_size, 3, idx, 4), 3);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 0);
    EXPECT_EQ(idx[2], 2);
    // The polarity list is expected to return the count 2, not the failure value, even though its
    // third word FOO is not a polarity token.
    EXPECT_EQ(zor_dict_get_tokens(d, "s:pol", zor_tokens_polarity, 2, idx, 4), 2);
    // A list longer than the capacity fails instead of being cut short, and so does a missing key.
    EXPECT_EQ(zor_dict_get_tokens(d, "s:size", zor_tokens_speaker_size, 3, idx, 2), ZOR_LIST_FAILED);
    EXPECT_EQ(zor_dict_get_tokens(d, "s:none", zor_tokens_speaker_size, 3, idx, 2), ZOR_LIST_FAILED);
    float v[3];
    // With room for three numbers, three are read, and "3e1" reads as 30. With room for only two,
    // reading fails.
    EXPECT_EQ(zor_dict_get_floats(d, "s:nums", v, 3), 3);
    EXPECT_FLOAT_EQ(v[2], 30.0f);
    EXPECT_EQ(zor_dict_get_floats(d, "s:nums", v, 2), ZOR_LIST_FAILED);
    iniparser_freedict(d);
}

TEST(SettingsFileLoad, ListNumberBeyondFloatRangeIsRefusedLikeInfinity)
{
    // Found by fuzzing: 2e51 is a finite double but an infinite float; the
    // setup kept it and saved "inf", which the next load refused.
    TempDir dir;
    const std::string path = dir.file("big.zor");
    // A complete set of speaker-setup keys, so that only the clarity list is out of range.
    write_text(path, "[version]\nmodel = ZOR-D\nfile_format = 5\n[setup]\nspeaker_fmt = 2\nsub = OFF\n"
                     "fl_map = 1\nfr_map = 2\nfc_map = 0\nrl_map = 0\nrr_map = 0\nsub_map = 0\nline_level = HIGH\n"
                     "clarity_er_ms = 2e51 20 20 20\n");
    zor_setup s;
    // ASSERT inside a lambda only returns from the lambda, so a failure is still reported but the
    // loop below still runs.
    stderr_of([&] { ASSERT_EQ(zor_load_setup(&s, path.c_str(), ZOR_MODEL_D), 0); });
    // The whole list falls back to these values when any entry is refused, including the entries
    // that were valid.
    const float fallback[4] = { 60, 40, 30, 20 };
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(s.clarity_er_ms[r], fallback[r]) << r;
}

TEST(SettingsFileRead, PresetOrientationAndWideStereo)
{
    TempDir dir;
    const std::string path = dir.file("p.zor");
    // Every preset key except mode, orientation, wide stereo and width, so each case adds only
    // those.
    std::string preset =
        "preset_1_name = A\npreset_1_hide = OFF\npreset_1_bmgt = OFF\npreset_1_eq = OFF\npreset_1_trim = OFF\n"
        "preset_1_immersive_audio = OFF\npreset_1_tone_control = OFF\npreset_1_center = 0.40\n"
        "preset_1_depth_3d = 0.5\npreset_1_immersion_gain = 0.5\npreset_1_bass_gain_dB = 0\n"
        "preset_1_bass_freq_Hz = 100\npreset_1_treble_gain_dB = 0\npreset_1_treble_freq_Hz = 8000\n";
    struct Case {
        const char* extra;
        int mode;
        float center, width;
    } cases[] = {
        { "preset_1_mode = 2\npreset_1_orientation = 3\n", 2, 0.4f, 0.0f },
        { "preset_1_orientation = 3\n", 3, 0.4f, 0.0f },
        { "preset_1_orientation = 7\n", 0, 0.4f, 0.0f },
        { "", 0, 0.4f, 0.0f },
        // An old file: wide stereo without a width key keeps the width in center.
        { "preset_1_wide_stereo = ON\n", 0, 1.0f, 0.4f },
        { "preset_1_wide_stereo = ON\npreset_1_width = 0.3\n", 0, 0.4f, 0.3f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // num_presets = 1 limits parsing to preset 1.
        write_text(path, std::string(kHeader5) + "[presets]\nnum_presets = 1\n" + preset + c.extra);
        zor_presets p;
        memset(&p, 0, sizeof p);
        zor_presets_defaults(&p);
        ASSERT_EQ(zor_parse_presets(&p, path.c_str()), 0);
        EXPECT_EQ(p.preset[0].mode, c.mode);
        EXPECT_FLOAT_EQ(p.preset[0].center, c.center);
        EXPECT_FLOAT_EQ(p.preset[0].width, c.width);
    }
}

// Within one input a choice is kept only while every key before it was valid;
// gain and delay are kept whatever failed.
TEST(SettingsFileRead, InputChoicesStopAtTheFirstBrokenKey)
{
    TempDir dir;
    const std::string path = dir.file("i.zor");
    // The keys of input 1 in the order they are written; the cases break one of them at a time.
    const std::string keys[7][2] = {
        { "input_1_name", "CD" },          { "input_1_physical", "PHONO" },  { "input_1_hide", "ON" },
        { "input_1_preset", "PRESET 3" },  { "input_1_gain_dB", "4.5" },     { "input_1_delay_ms", "20" },
        { "input_1_hdmi_show", "HDMI 2" },
    };
    struct Case {
        int broken;  // index into keys, -1 for none
        int physical, hide, preset, hdmi;
    } cases[] = {
        { -1, 1, 1, 2, 2 }, { 1, 9, 9, 9, 9 }, { 2, 1, 9, 9, 9 },
        { 3, 1, 1, 9, 9 },  { 4, 1, 1, 2, 9 }, { 6, 1, 1, 2, 9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        std::string text = std::string(kHeader5) +
                           "[inputs]\nnum_inputs = 1\nphono_type = LINE\nusb_audio_class = 1\ndlna_name = ZOR\n";
        for (int k = 0; k < 7; ++k)
            text += keys[k][0] + " = " + (k == c.broken ? "BROKEN" : keys[k][1]) + "\n";
        write_text(path, text);
        zor_inputs in;
        memset(&in, 0, sizeof in);
        // Presetting the four choices to 9 lets the test tell a kept value from an untouched one.
        in.input[0].physical = in.input[0].hide = in.input[0].preset = in.input[0].hdmi_show = 9;
        EXPECT_EQ(zor_parse_inputs(&in, path.c_str()), c.broken < 0 ? 0 : 1);
        EXPECT_EQ(in.input[0].physical, c.physical);
        EXPECT_EQ(in.input[0].hide, c.hide);
        EXPECT_EQ(in.input[0].preset, c.preset);
        EXPECT_EQ(in.input[0].hdmi_show, c.hdmi);
        // The delay is valid in every case and is expected to be kept, whichever key broke.
        EXPECT_FLOAT_EQ(in.input[0].delay_ms, 20.0f);
    }
}

TEST(SettingsFileRead, SetupClarityFallbacksAndLongNames)
{
    TempDir dir;
    Records r(ZOR_MODEL_D);
    // Starts from a complete saved file, so only the two edited lines can cause trouble.
    const std::string path = save_all(dir, "s.zor", ZOR_MODEL_D, r);
    std::string text = read_text(path);
    // Three numbers are not four: the fallback list applies.
    text = with_line(text, "clarity_er_ms ", "clarity_er_ms = 11 12 13");
    // An 18-character room name is expected to be cut to 14 characters rather than refused.
    text = with_line(text, "room_1_name ", "room_1_name = ABCDEFGHIJKLMNOPQR");
    write_text(path, text);
    zor_setup s;
    memset(&s, 0, sizeof s);
    zor_setup_defaults(&s, ZOR_MODEL_D);
    // parse_setup takes no model, unlike load_setup, and succeeds despite both edits.
    ASSERT_EQ(zor_parse_setup(&s, path.c_str()), 0);
    EXPECT_FLOAT_EQ(s.clarity_er_ms[0], 60.0f);
    EXPECT_FLOAT_EQ(s.clarity_er_ms[3], 20.0f);
    EXPECT_STREQ(s.room_name[0], "ABCDEFGHIJKLMN");
}

TEST(SettingsFileLoad, NamesOutsideTheAlphabetAreSanitisedWithAWarning)
{
    TempDir dir;
    Records r(ZOR_MODEL_C);
    const std::string path = save_all(dir, "n.zor", ZOR_MODEL_C, r);
    // The lower-case letters and the underscore are outside the name alphabet.
    write_text(path, with_line(read_text(path), "preset_1_name ", "preset_1_name = straight_on"));
    zor_presets p;
    const std::string err = stderr_of([&] { EXPECT_EQ(zor_load_presets(&p, path.c_str()), 0); });
    // Lower case is expected to become upper case and the underscore a space, and loading still
    // returns 0.
    EXPECT_STREQ(p.preset[0].name, "STRAIGHT ON");
    EXPECT_EQ(err, "Warning:    Invalid settings found in the presets section.\n            Replaced by valid values.\n");
}

// ---- Versions, older formats, conversion, broken files ----

TEST(SettingsFileLoad, VersionSection)
{
    TempDir dir;
    const std::string path = dir.file("v.zor");
    struct Case {
        const char* text;
        int status, format, model;
    } cases[] = {
        { "[version]\nmodel = zor-b\nfile_format = 4\n", 0, 4, ZOR_MODEL_B },
        { "[version]\nmodel = Zor Sound Unit\nfile_format = 5\n", 0, 5, ZOR_MODEL_UNIT },
        { "[control]\ninput = 1\n", 0, 0, ZOR_MODEL_UNIT },
        { "[version]\nmodel = UNKNOWN\nfile_format = 5\n", 1, 5, -7 },
        { "[version]\nmodel = OTHER-1\nfile_format = 5\n", 1, 5, -7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(path, c.text);
        // -7 marks an argument the call did not write.
        int format = -7, model = -7;
        EXPECT_EQ(zor_load_file_version(&format, &model, path.c_str()), c.status);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(model, c.model);
    }
}

TEST(SettingsFileLoad, EveryLoaderRefusesWhatItCannotRead)
{
    TempDir dir;
    Records good(ZOR_MODEL_C);
    const std::string base = read_text(save_all(dir, "good.zor", ZOR_MODEL_C, good));
    const auto with = [&](const std::string& from, const std::string& to) { return with_line(base, from, to); };
    // A saved file starts with its version section, so cutting everything before the control
    // comments removes exactly that section.
    const std::string no_version = base.substr(base.find("# control syntax"));
    const std::string cases[] = {
        no_version,
        with("file_format ", "file_format = 6"),
        with("model ", "model = UNKNOWN"),
    };
    // A missing version section, format 6 and an unknown model must each make all five loaders
    // return 1.
    for (const std::string& text : cases) {
        write_text(dir.file("bad.zor"), text);
        Records r(ZOR_MODEL_C);
        const std::string err = stderr_of([&] {
            const std::string path = dir.file("bad.zor");
            EXPECT_EQ(zor_load_control(&r.control, path.c_str()), 1);
            EXPECT_EQ(zor_load_setup(&r.setup, path.c_str(), ZOR_MODEL_C), 1);
            EXPECT_EQ(zor_load_inputs(&r.inputs, path.c_str(), ZOR_MODEL_C), 1);
            EXPECT_EQ(zor_load_presets(&r.presets, path.c_str()), 1);
            EXPECT_EQ(zor_load_calibration(&r.calibration, path.c_str(), ZOR_MODEL_C), 1);
        });
        // These refusals are expected to print nothing.
        EXPECT_EQ(err, "");
    }

    // Sections with bad tokens, short lists and counts beyond the records fail.
    struct Broken {
        const char* from;
        const char* to;
    } broken[] = {
        { "num_channels ", "num_channels = 17" },
        { "num_channels ", "num_channels = -1" },
        { "num_eq ", "num_eq = 11" },
        { "gain_dB ", "gain_dB = 0 0 0" },
        { "spk_size ", "spk_size = LARGE LARGE LARGE LARGE LARGE LARGE LARGE LARGE LARGE" },
        { "eq_3_Q ", "eq_3_Q = 1 1 1" },
        { "xover_1_order ", "xover_1_order = OFF" },
        { "limiter ", "limiter = MAYBE" },
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.to);
        write_text(dir.file("bad.zor"), with(b.from, b.to));
        zor_calibration cal;
        EXPECT_EQ(zor_load_calibration(&cal, dir.file("bad.zor").c_str(), ZOR_MODEL_C), 1);
    }
    const Broken broken_counts[] = {
        { "num_inputs ", "num_inputs = 17" },
        { "num_presets ", "num_presets = 11" },
        { "num_presets ", "num_presets = 4294967306" },
    };
    for (const Broken& b : broken_counts) {
        SCOPED_TRACE(b.to);
        write_text(dir.file("bad.zor"), with(b.from, b.to));
        Records r(ZOR_MODEL_C);
        // The bitwise OR runs both loaders and fails the case if either one accepts its file; only
        // one of the two keys is edited in each case.
        const int status = zor_load_inputs(&r.inputs, dir.file("bad.zor").c_str(), ZOR_MODEL_C) |
                           zor_load_presets(&r.presets, dir.file("bad.zor").c_str());
        EXPECT_EQ(status, 1);
    }
}

TEST(SettingsFileLoad, CalibrationCompletedWithDefaultCells)
{
    TempDir dir;
    Records r(ZOR_MODEL_C);
    // The dump writes only 4 channels and 5 EQ cells, so loading must fill the rest.
    r.calibration.num_eq = 5;
    r.calibration.num_channels = 4;
    r.calibration.channels[2].gain_dB = -2.0f;
    // Channel 6 lies outside the 4 channels dumped, so its gain must come back at the default of
    // 0.
    r.calibration.channels[6].gain_dB = -9.0f;  // not in the file: 4 channels
    for (int c = 0; c < 4; ++c)
        r.calibration.channels[c].eq[7].frequency = 333.0f;
    const std::string path = dir.file("c.zor");
    FILE* f = fopen(path.c_str(), "w");
    // A version section followed by a calibration dump, with no setup section, is enough for the
    // calibration loader when the model is unchanged.
    ASSERT_EQ(zor_save_version(f, ZOR_MODEL_C), 0);
    ASSERT_EQ(zor_dump_calibration(&r.calibration, f), 0);
    fclose(f);

    zor_calibration cal;
    ASSERT_EQ(zor_load_calibration(&cal, path.c_str(), ZOR_MODEL_C), 0);
    // The counts are completed to model C's 8 channels and 10 EQ cells.
    EXPECT_EQ(cal.num_channels, 8);
    EXPECT_EQ(cal.num_eq, 10);
    EXPECT_FLOAT_EQ(cal.channels[2].gain_dB, -2.0f);
    EXPECT_FLOAT_EQ(cal.channels[6].gain_dB, 0.0f);
    // Channels inside and outside the dumped range both get the default cell: type 0, 150 Hz, 0 dB
    // gain and a Q of 1.
    for (int c : { 0, 3, 6 }) {
        const zor_eq& cell = cal.channels[c].eq[7];
        EXPECT_EQ(cell.type, 0);
        EXPECT_FLOAT_EQ(cell.frequency, 150.0f);
        EXPECT_FLOAT_EQ(cell.gain, 0.0f);
        EXPECT_FLOAT_EQ(cell.Q, 1.0f);
    }
}

TEST(SettingsFileLoad, CalibrationOfZorCConvertedForZorD)
{
    TempDir dir;
    Records r(ZOR_MODEL_C);
    // Only bit 7 of the sub map is set, so the sub sits on output 7.
    r.setup.speaker_setup.speaker_fmt = 11;  // "5-I": FL FR FC RL RR
    r.setup.speaker_setup.sub = 1;
    r.setup.speaker_setup.sub_map = 1 << 7;
    for (int c = 0; c < 8; ++c)
        r.calibration.channels[c].gain_dB = -static_cast<float>(c + 1);
    const std::string path = save_all(dir, "c.zor", ZOR_MODEL_C, r);

    zor_setup setup;
    ASSERT_EQ(zor_load_setup(&setup, path.c_str(), ZOR_MODEL_D), 0);
    // Model D's sub connector is bit 15, so the conversion moves the map from bit 7 to bit 15.
    EXPECT_EQ(setup.speaker_setup.sub_map, 1 << 15);  // SUB connector moved

    zor_calibration cal;
    ASSERT_EQ(zor_load_calibration(&cal, path.c_str(), ZOR_MODEL_D), 0);
    // The five speakers keep their channels 0 to 4; output 7, the sub, moves to 15, and outputs 5
    // to 7 are left at 0 dB.
    EXPECT_EQ(cal.num_channels, 16);
    for (int c = 0; c < 5; ++c)
        EXPECT_FLOAT_EQ(cal.channels[c].gain_dB, -static_cast<float>(c + 1)) << c;
    EXPECT_FLOAT_EQ(cal.channels[15].gain_dB, -8.0f);  // SUB: output 7 -> 15
    EXPECT_FLOAT_EQ(cal.channels[5].gain_dB, 0.0f);    // no role: left out
    EXPECT_FLOAT_EQ(cal.channels[6].gain_dB, 0.0f);
    EXPECT_FLOAT_EQ(cal.channels[7].gain_dB, 0.0f);

    // Without a setup section the conversion cannot be made.
    std::string text = read_text(path);
    // Removes the setup section, which starts at its comment block and ends where the inputs
    // comment block starts.
    const size_t from = text.find("# setup syntax");
    const size_t to = text.find("# inputs syntax");
    write_text(path, text.erase(from, to - from));
    const std::string err = stderr_of([&] { EXPECT_EQ(zor_load_calibration(&cal, path.c_str(), ZOR_MODEL_D), 1); });
    EXPECT_EQ(err, "Error:  Speaker setup data not found in file.\n        Mandatory to convert between Zor models.\n");
    zor_control control;
    // The control section does not depend on the setup, so it still loads from the same file.
    EXPECT_EQ(zor_load_control(&control, path.c_str()), 0);
}

TEST(SettingsFileLoad, OlderFormats)
{
    TempDir dir;
    const std::string v4 =
        "[version]\nmodel = ZOR-B\nfile_format = 4\n"
        "[inputs]\nnum_inputs = 1\nphono_type = LINE\nusb_audio_class = 1\ndlna_name = ZOR\n"
        "input_1_name = CD\ninput_1_physical = ANALOG 1\ninput_1_hide = OFF\ninput_1_preset = PRESET 2\n"
        "input_1_gain_dB = 0\ninput_1_delay_ms = 0\ninput_1_hdmi_show = OFF\n";
    write_text(dir.file("v4.zor"), v4);
    zor_inputs in;
    // Format 4 knows no "LINE" phono type; format 5 does.
    EXPECT_EQ(zor_load_inputs(&in, dir.file("v4.zor").c_str(), ZOR_MODEL_B), 1);
    std::string v5 = v4;
    // The length 15 is that of "file_format = 4".
    v5.replace(v5.find("file_format = 4"), 15, "file_format = 5");
    write_text(dir.file("v5.zor"), v5);
    // The physical name comes from the library itself, so the test does not spell out a name that
    // format 5 would accept.
    const char* physical_name = zor_physical_input_name(0);
    // The length 8 is that of "ANALOG 1".
    v5.replace(v5.find("ANALOG 1"), 8, physical_name);
    write_text(dir.file("v5.zor"), v5);
    ASSERT_EQ(zor_load_inputs(&in, dir.file("v5.zor").c_str(), ZOR_MODEL_B), 0);
    // LINE is expected to be phono type 3, and "PRESET 2" preset 1.
    EXPECT_EQ(in.phono_type, 3);
    EXPECT_EQ(in.input[0].preset, 1);

    const std::string v3 =
        "[version]\nmodel = ZOR-C\nfile_format = 3\n"
        "[setup]\ndisplay_brightness = 0.5\ndisplay_sleep = ON\ndisplay_osd = maybe\nstandby_led = 0.5\n"
        "remote_pairing = OFF\nremote_id = 7\nspeaker_fmt = 2\nfl_map = 0x0001\nfr_map = 0x0002\n"
        "sub_map = 0x0080\nline_level = HIGH\n";
    write_text(dir.file("v3.zor"), v3);
    zor_setup s;
    ASSERT_EQ(zor_load_setup(&s, dir.file("v3.zor").c_str(), ZOR_MODEL_C), 0);
    EXPECT_EQ(s.display_sleep, 1);
    // The unreadable display_osd value is expected to come back as 0.
    EXPECT_EQ(s.display_osd, 0);
    EXPECT_EQ(s.remote_id, 7);
    // Without a sub key, a non-empty sub map is expected to turn the sub on.
    EXPECT_EQ(s.speaker_setup.sub, 1);
    EXPECT_EQ(s.speaker_setup.sub_map, 0x80);
    EXPECT_EQ(s.line_level, 1);
    std::string bad3 = v3;
    // The length 13 is that of "remote_id = 7", and a negative remote id must fail the load.
    bad3.replace(bad3.find("remote_id = 7"), 13, "remote_id = -2");
    write_text(dir.file("v3.zor"), bad3);
    EXPECT_EQ(zor_load_setup(&s, dir.file("v3.zor").c_str(), ZOR_MODEL_C), 1);
}

// Random damage to a valid file never crashes a loader (run under the sanitizers).
TEST(SettingsFileFuzz, RandomlyDamagedFilesLoadOrFailCleanly)
{
    TempDir dir;
    Records r(ZOR_MODEL_D);
    // Every round damages a copy of the same valid file, so each failure traces back to one list
    // of edits.
    const std::string base = read_text(save_all(dir, "f.zor", ZOR_MODEL_D, r));
    // The fixed seed makes every run damage the file the same way, so a crash can be reproduced.
    std::mt19937 rng(12345);
    // Characters that matter to the format: digits, signs, separators, brackets, line ends, tab,
    // quotes and parts of tokens.
    const char alphabet[] = "0123456789 -+.=:#;[]\n\rxXABCDEFONabc\t\"";
    for (int round = 0; round < 300; ++round) {
        std::string t = base;
        // Each round makes between 1 and 8 edits.
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The modulo keeps the position inside the current text. The text never empties,
            // because a file saved with all five sections is far longer than the at most 8 × 40
            // bytes the erases can remove.
            const size_t at = rng() % t.size();
            switch (rng() % 3) {
            // sizeof alphabet - 1 leaves out the terminating zero, so no NUL byte is inserted.
            case 0: t[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: t.erase(at, 1 + rng() % 40); break;
            default: t.insert(at, std::string(1 + rng() % 30, alphabet[rng() % (sizeof alphabet - 1)])); break;
            }
        }
        const std::string path = dir.file("fuzz.zor");
        write_text(path, t);
        Records out(ZOR_MODEL_D);
        testing::internal::CaptureStderr();
        zor_load_control(&out.control, path.c_str());
        // The setup and calibration loaders are given models other than the file's, so conversion
        // code also meets damaged text.
        zor_load_setup(&out.setup, path.c_str(), ZOR_MODEL_C);
        zor_load_inputs(&out.inputs, path.c_str(), ZOR_MODEL_D);
        zor_load_presets(&out.presets, path.c_str());
        const int status = zor_load_calibration(&out.calibration, path.c_str(), ZOR_MODEL_A);
        // The captured warnings are dropped; only crashes and sanitizer reports count here.
        testing::internal::GetCapturedStderr();
        if (status == 0) {
            // Whatever loads can be saved again.
            FILE* f = fopen(dir.file("again.zor").c_str(), "w");
            // Any calibration that loads must also save.
            EXPECT_EQ(zor_save_calibration(&out.calibration, f), 0);
            fclose(f);
        }
    }
}
