// The tuning exchanged with device settings files (export and import) and the
// text report, on the scripted host and the simulated device.
#include "engine_fixture.h"
#include "planted_entries.h"

#include "analysis/qly_eq.h"
#include "ui/NumberText.h"

#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine_test::SimEngineTest;
using zor::ui::FileMode;

const char* const kExportTitle = "Export config data as...";
const char* const kImportTitle = "Please select measurement data...";
const char* const kReportTitle = "Save report as...";

// The section names of a settings file, in file order.
std::vector<std::string> sectionsOf(const juce::File& f)
{
    juce::StringArray lines;
    f.readLines(lines);
    std::vector<std::string> sections;
    for (const auto& line : lines)
        if (line.startsWith("["))
            sections.push_back(line.fromFirstOccurrenceOf("[", false, false).upToFirstOccurrenceOf("]", false, false)
                                   .toStdString());
    return sections;
}

class SettingsFiles : public SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getNonexistentChildFile("zor-settings-" + juce::String(static_cast<int>(getpid())), "");
        ASSERT_TRUE(dir.createDirectory());
        prefs.setLastDataFileDirectory(dir.getFullPathName());
    }

    void TearDown() override
    {
        SimEngineTest::TearDown();
        dir.deleteRecursively();
    }

    // Offline on the 8-output model's defaults: the device records never read.
    void startOffline()
    {
        useDefaults(8000);
        engine->modelClass = 8000;
        engineState().modelCode = ZOR_MODEL_C;
        zor_calibration_defaults(&engineState().deviceCalibration, ZOR_MODEL_C);
        zor_setup_defaults(&engineState().deviceSetup, ZOR_MODEL_C);
    }

    void startOnline()
    {
        engine->connectToZor();
        ASSERT_NE(engineState().device, nullptr);
        ui.expectTask("Reading data from Zor...");
        engine->initFromZor(engine->projectImage);
        ASSERT_EQ(engineState().connectionState, 1);
    }

    bool exportTo(const juce::File& f)
    {
        ui.expectFile(FileMode::Save, kExportTitle).answer(f.getFullPathName().toStdString());
        return engine->exportZor();
    }

    juce::File file(const char* name) const { return dir.getChildFile(name); }

    // A save chosen into target that fails with the error: its box, after the
    // general text, names the file, the error and, when something was at the
    // name, that it is unchanged.
    void expectFailedSave(const char* chooserTitle, const char* boxTitle, const std::string& target,
                          const std::string& error, bool unchanged)
    {
        ui.expectFile(FileMode::Save, chooserTitle).answer(target);
        ui.expectBox(boxTitle, "Please try to save again in a different directory.\n\nFile: " + target
                                   + "\nError: " + error + (unchanged ? "\nThe previous file is unchanged." : ""))
            .press("OK");
    }

    juce::File dir;
};

class SettingsFilesOffline : public SettingsFiles
{
protected:
    zorsim::Config config() override
    {
        zorsim::Config c;
        c.present = false;
        return c;
    }
};

TEST_F(SettingsFilesOffline, ExportAfterAnOfflineStartWritesVersionSetupAndCalibrationOnly)
{
    startOffline();
    EXPECT_TRUE(exportTo(file("tuning.zor")));
    EXPECT_EQ(sectionsOf(file("tuning.zor")), (std::vector<std::string> {"version", "setup", "calibration"}));
    EXPECT_EQ(prefs.getLastDataFileDirectory(), dir.getFullPathName());

    // No file chosen: nothing written.
    ui.expectFile(FileMode::Save, kExportTitle).escape();
    EXPECT_FALSE(engine->exportZor());
}

TEST_F(SettingsFilesOffline, AnExportThatCannotBeWrittenNamesTheFileAndTheError)
{
    startOffline();
    const char* const title = "An error occured while exporting the settings.\n";
    const std::string gone = dir.getChildFile("gone").getChildFile("tuning.zor").getFullPathName().toStdString();
    expectFailedSave(kExportTitle, title, gone, "No such file or directory", false);
    EXPECT_TRUE(engine->exportZor());
    EXPECT_FALSE(dir.getChildFile("gone").exists());

    // Over a file that is there, the box says it is unchanged: a folder in
    // place of the temporary's folder cannot be written (the target is a
    // folder, so the rename over it fails).
    const juce::File folder = file("folder.zor");
    ASSERT_TRUE(folder.createDirectory());
    expectFailedSave(kExportTitle, title, folder.getFullPathName().toStdString(), "Is a directory", true);
    EXPECT_TRUE(engine->exportZor());
    EXPECT_TRUE(folder.isDirectory());
}

TEST_F(SettingsFiles, ExportOnlineWritesEverySectionAndImportTakesItBack)
{
    startOnline();
    EngineState& s = engineState();
    ASSERT_TRUE(exportTo(file("tuning.zor")));
    EXPECT_EQ(sectionsOf(file("tuning.zor")),
              (std::vector<std::string> {"version", "control", "setup", "inputs", "presets", "calibration"}));
    const qly_mixer exported = project().mixer;

    // The tuning moves away; the import brings it back and sends it.
    project().mixer.gain_trim[0] = -9.0f;
    project().mixer.delay_trim[1] = 3.0f;
    ui.expectFile(FileMode::Open, kImportTitle).answer(file("tuning.zor").getFullPathName().toStdString());
    ui.expectTask("Sending data to Zor...");
    engine->importZor();
    EXPECT_EQ(s.connectionState, 2);
    EXPECT_FLOAT_EQ(project().mixer.gain_trim[0], exported.gain_trim[0]);
    EXPECT_FLOAT_EQ(project().mixer.delay_trim[1], exported.delay_trim[1]);
    EXPECT_EQ(std::memcmp(&s.deviceMixer, &project().mixer, sizeof(qly_mixer)), 0);
}

TEST_F(SettingsFiles, AnImportWhoseCalibrationFailsChangesNothing)
{
    startOnline();
    ASSERT_TRUE(exportTo(file("tuning.zor")));
    // The first four sections load; the calibration section is gone.
    const juce::String text = file("tuning.zor").loadFileAsString();
    ASSERT_TRUE(text.contains("[calibration]"));
    ASSERT_TRUE(file("tuning.zor").replaceWithText(text.upToFirstOccurrenceOf("[calibration]", false, false)));

    EngineState& s = engineState();
    project().mixer.gain_trim[0] = -9.0f;
    const auto before = std::make_unique<EngineState>();
    before->project = s.project;
    before->deviceControl = s.deviceControl;
    before->deviceSetup = s.deviceSetup;
    before->deviceInputs = s.deviceInputs;
    before->devicePresets = s.devicePresets;
    before->deviceCalibration = s.deviceCalibration;
    zorsim::clear_log();

    ui.expectFile(FileMode::Open, kImportTitle).answer(file("tuning.zor").getFullPathName().toStdString());
    ui.expectBox("ERROR!", "Could not read .zor file.").press("OK");
    engine->importZor();
    EXPECT_EQ(s.connectionState, 1);
    EXPECT_EQ(std::memcmp(&s.project, &before->project, sizeof(qly_project)), 0);
    EXPECT_EQ(std::memcmp(&s.deviceControl, &before->deviceControl, sizeof(zor_control)), 0);
    EXPECT_EQ(std::memcmp(&s.deviceSetup, &before->deviceSetup, sizeof(zor_setup)), 0);
    EXPECT_EQ(std::memcmp(&s.deviceInputs, &before->deviceInputs, sizeof(zor_inputs)), 0);
    EXPECT_EQ(std::memcmp(&s.devicePresets, &before->devicePresets, sizeof(zor_presets)), 0);
    EXPECT_EQ(std::memcmp(&s.deviceCalibration, &before->deviceCalibration, sizeof(zor_calibration)), 0);
    for (const auto& t : zorsim::log())
        EXPECT_FALSE(t.write);

    // A file that cannot be read is named with the error.
    const std::string folder = dir.getFullPathName().toStdString();
    ui.expectFile(FileMode::Open, kImportTitle).answer(folder);
    ui.expectBox("ERROR!", "Could not read .zor file.\n\nFile: " + folder
                               + "\nError: Is a directory\nThe tuning in the program is unchanged.")
        .press("OK");
    engine->importZor();
    EXPECT_EQ(std::memcmp(&s.project, &before->project, sizeof(qly_project)), 0);

    // No file chosen: nothing happens.
    ui.expectFile(FileMode::Open, kImportTitle).escape();
    engine->importZor();
}

// ---- Report ----------------------------------------------------------------------------

TEST_F(SettingsFilesOffline, TheReportListsEveryChannelWithItsEqualisersAndCoefficients)
{
    startOffline();
    qly_project& p = project();
    ASSERT_EQ(p.measurement.nchan_spk, 2);
    qly_mixer& m = p.mixer;
    m.gain_trim[0] = -3.5f;
    m.delay_trim[0] = 1.5f;
    m.polarity[0] = 1;
    m.eq[0][2] = qly_eq_cell {QLY_EQ_BELL, 1000.0f, 3.0f, 1.4f};
    m.eq[0][m.neq] = qly_eq_cell {QLY_EQ_BELL, 500.0f, 3.0f, 1.4f};  // beyond the cells in use
    m.eq[1][0] = qly_eq_cell {40, 500.0f, 3.0f, 1.4f};               // no such type

    ui.expectFile(FileMode::Save, kReportTitle).answer(file("report.txt").getFullPathName().toStdString());
    EXPECT_TRUE(engine->saveReport());

    const std::string rule = "==================================================\n";
    const std::string expected = rule + "          Signal Processing Per Channel\n" + rule + "\n"
        + "============= FL =============\n"
          "Gain: -3.5 dB\n"
          "Delay: 1.5 ms\n"
          "Polarity: On\n"
          "1 Equalizers:\n"
          "    Bell  1000Hz 3.0dB Q1.4\n"
          "\n"
          "============= FR =============\n"
          "Gain: 0.0 dB\n"
          "Delay: 0.0 ms\n"
          "Polarity: Off\n"
          "No Equalizers\n"
          "\n"
        + rule + "         Biquad Coefficients 48000 Hz\n" + rule + "\n"
        + "============= FL =============\n"
          "1 Equalizers:\n"
          "    1.000000, -1.894571, 0.910920\n"
          "    1.018374, -1.894571, 0.892545\n"
          "\n"
          "\n"
          "============= FR =============\n"
          "No Equalizers\n"
          "\n";
    EXPECT_EQ(file("report.txt").loadFileAsString().toStdString(), expected);
    EXPECT_EQ(dir.findChildFiles(juce::File::findFiles, false, "*").size(), 1);
}

// Values that read zero are written without a minus sign: the reference
// loudspeaker's gain and delay after Compute Gains & Delays (-0.0, or a
// rounding leftover such as -0.01), and the coefficients of a bell at a
// quarter of the rate (b1 and a1 come out at about -1e-16). A name typed
// with a dot gets ".txt".
TEST_F(SettingsFilesOffline, TheReportWritesNoNegativeZero)
{
    startOffline();
    qly_mixer& m = project().mixer;
    m.gain_trim[0] = -0.0f;
    m.delay_trim[0] = -0.0f;
    m.gain_trim[1] = -0.01f;
    m.delay_trim[1] = -0.049f;
    m.eq[1][0] = qly_eq_cell {QLY_EQ_BELL, 12000.0f, 3.0f, 1.4f};

    ui.expectFile(FileMode::Save, kReportTitle).answer(file("room 1.5m").getFullPathName().toStdString());
    EXPECT_TRUE(engine->saveReport());
    const juce::String text = file("room 1.5m.txt").loadFileAsString();
    ASSERT_TRUE(text.isNotEmpty());
    EXPECT_FALSE(zor::ui::showsNegativeZero(text)) << text;
    EXPECT_EQ(text.indexOf("-0."), -1) << text;
    const juce::String fr = text.fromFirstOccurrenceOf("============= FR =============\n", false, false);
    EXPECT_TRUE(text.startsWith(juce::String("==================================================\n")
                                + "          Signal Processing Per Channel\n"));
    EXPECT_TRUE(text.contains("============= FL =============\nGain: 0.0 dB\nDelay: 0.0 ms\n")) << text;
    EXPECT_TRUE(fr.startsWith("Gain: 0.0 dB\nDelay: 0.0 ms\n")) << text;
    EXPECT_TRUE(text.contains("    1.000000, 0.000000, ")) << text;
    EXPECT_EQ(dir.findChildFiles(juce::File::findFiles, false, "*").size(), 1);
}

TEST_F(SettingsFilesOffline, AReportThatCannotBeWrittenIsReported)
{
    startOffline();
    ui.expectFile(FileMode::Save, kReportTitle).escape();
    EXPECT_FALSE(engine->saveReport());

    const char* const title = "An error occured while saving the report.\n";
    const std::string gone = dir.getChildFile("gone").getChildFile("report.txt").getFullPathName().toStdString();
    expectFailedSave(kReportTitle, title, gone, "No such file or directory", false);
    EXPECT_TRUE(engine->saveReport());

    // Over a folder of the report's name the rename fails: what is there stays.
    const juce::File folder = file("folder.txt");
    ASSERT_TRUE(folder.createDirectory());
    expectFailedSave(kReportTitle, title, folder.getFullPathName().toStdString(), "Is a directory", true);
    EXPECT_TRUE(engine->saveReport());
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0);
}

// The report's temporary name is one anybody who may add to the folder can
// guess. What they put there first is passed over: the report still replaces
// the old one, nothing is written through a link, their entry stays as it was
// and no temporary file is left.
TEST_F(SettingsFilesOffline, TheReportPassesOverWhatOthersPutAtItsTemporaryName)
{
    startOffline();
    const juce::File outside = dir.getSiblingFile(dir.getFileName() + "-outside");
    ASSERT_TRUE(outside.createDirectory());
    const juce::File target = file("report.txt");
    for (const planted::Case& c : planted::cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(target.replaceWithText("the old report\n"));
        const planted::Entry entry(c.kind, file(".report.txt-saving.tmp").getFullPathName().toStdString(),
                                   outside.getChildFile("victim.txt").getFullPathName().toStdString());

        ui.expectFile(FileMode::Save, kReportTitle).answer(target.getFullPathName().toStdString());
        EXPECT_TRUE(engine->saveReport());
        ui.expectAllAnswered();
        EXPECT_TRUE(entry.untouched());
        EXPECT_FALSE(target.isSymbolicLink());
        EXPECT_TRUE(target.loadFileAsString().startsWith("==================================================\n"
                                                         "          Signal Processing Per Channel\n"));
        EXPECT_EQ(planted::namesIn(dir.getFullPathName().toStdString()),
                  (std::vector<std::string> {".report.txt-saving.tmp", "report.txt"}));
    }
    outside.deleteRecursively();
}

}  // namespace
