// The tuning exchanged with device settings files (export and import), on
// the scripted host and the simulated device.
#include "engine_fixture.h"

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

TEST_F(SettingsFilesOffline, AnExportThatCannotBeWrittenIsReported)
{
    startOffline();
    ui.expectFile(FileMode::Save, kExportTitle)
        .answer(dir.getChildFile("gone").getChildFile("tuning.zor").getFullPathName().toStdString());
    ui.expectBox("An error occured while exporting the settings.\n",
                 "Please try to save again in a different directory.")
        .press("OK");
    EXPECT_TRUE(engine->exportZor());
    EXPECT_FALSE(dir.getChildFile("gone").exists());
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

    // No file chosen: nothing happens.
    ui.expectFile(FileMode::Open, kImportTitle).escape();
    engine->importZor();
}

}  // namespace
