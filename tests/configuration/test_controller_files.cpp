// Settings files in the configuration controller: Open Settings with its checks
// and the section dialog, Save Settings, Save Settings As and Revert To Saved,
// on the simulated device, the scripted host answering every prompt.
#include "controller_fixture.h"

#include "ZorOpenSettingsDialog.h"

#include "device/zor_file.h"
#include "device/zor_transfer.h"

#include <unistd.h>

#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>

namespace {

const char* const openTitle = "Please select Zor Configuration settings...";
const char* const saveTitle = "Save Zor Configuration settings as...";

// Reads the whole file as one string, so a file can be compared with its earlier contents after a
// save.
std::string readText(const juce::File& f)
{
    return f.loadFileAsString().toStdString();
}

// Binary mode keeps the text byte for byte with no newline translation. The stream's state after
// the write is returned, so callers can assert that both opening and writing succeeded.
bool writeText(const juce::File& f, const std::string& text)
{
    std::ofstream out(f.getFullPathName().toStdString(), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Bit flags for the five toggles of the section dialog. They are combined with | to say which
// sections a file holds or which the user ticks; all is every bit set (1+2+4+8+16 = 31).
enum Ticks { sound = 1, inputs = 2, outputs = 4, speakers = 8, misc = 16, all = 31 };

} // namespace

// Each test gets its own temporary folder for its settings files. Every file title the controller
// reports is recorded in fileTitles, in order.
class FilesTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // createTempFile only names an unused path, so the folder itself is made here.
        ASSERT_TRUE(dir.createDirectory());
        // Installed after the base setup, so fileTitles holds only titles reported from here on;
        // tests that expect it empty count from this point.
        controller->onFileTitle = [this](const juce::String& name) { fileTitles.push_back(name.toStdString()); };
    }
    void TearDown() override
    {
        ControllerTest::TearDown();
        // Write permission is restored recursively first, because one test makes the folder
        // read-only and the deletion could otherwise fail.
        dir.setReadOnly(false, true);
        dir.deleteRecursively();
    }

    // A format-5 file of the model holding the records, with the sections whose record is given.
    juce::File writeFile(const char* name, int model, const ZorRecords& r, bool withControl = true,
                         bool withSetup = true)
    {
        // A null control or setup pointer leaves that section out of the file, while inputs,
        // presets and calibration are always written. A failed write marks the test failed but the
        // File is still returned.
        const juce::File f = dir.getChildFile(name);
        EXPECT_EQ(zor_save_settings_file(f.getFullPathName().toRawUTF8(), model, withControl ? &r.control : nullptr,
                                         withSetup ? &r.setup : nullptr, &r.inputs, &r.presets, &r.calibration),
                  0);
        return f;
    }

    // The program's records, each changed so that an applied section shows.
    ZorRecords edited() const
    {
        // Starts from the controller's records. Each changed value flips between two choices, so
        // it always differs from where it started: a treble gain of 2.0 becomes 3.0, and any other
        // value becomes 2.0.
        ZorRecords r = controller->state.current;
        r.control.volume_dB = r.control.volume_dB - 7.0f;
        r.presets.preset[1].treble_gain_dB = r.presets.preset[1].treble_gain_dB == 2.0f ? 3.0f : 2.0f;
        r.inputs.input[0].gain_dB = r.inputs.input[0].gain_dB == 4.0f ? 5.0f : 4.0f;
        r.calibration.channels[0].gain_dB = r.calibration.channels[0].gain_dB == -2.0f ? -3.0f : -2.0f;
        r.setup.display_sleep = !r.setup.display_sleep;
        r.setup.volume_off = 1; // the file's volume is taken
        // A fixed speaker format and rear maps for the loudspeaker section, which the first test
        // checks through speaker_fmt.
        r.setup.speaker_setup.speaker_fmt = 4;
        r.setup.speaker_setup.rl_map = 0x4;
        r.setup.speaker_setup.rr_map = 0x8;
        return r;
    }

    zor::ui::ScriptedUIHost::Expectation& expectOpen(const juce::File& f)
    {
        // Answers the Open chooser with the file's full path. The expectation is returned so a
        // caller can add to it.
        return ui.expectFile(zor::ui::FileMode::Open, openTitle).answer(f.getFullPathName().toStdString());
    }
    zor::ui::ScriptedUIHost::Expectation& expectError(const char* message)
    {
        return ui.expectBox("Error", message);
    }
    // The section dialog: checks the ticks and enabled states the file gives, then sets the user's ticks.
    void expectSections(int loaded, int ticks, bool confirm = true)
    {
        ui.expectDialog("Open Settings", "")
            .edit([loaded, ticks](juce::Component& body) {
                // A dynamic_cast to a reference throws if the dialog body is not the settings
                // dialog, which fails the test.
                auto& d = dynamic_cast<ZorOpenSettingsDialog&>(body);
                const std::pair<juce::ToggleButton*, int> toggles[] = { { &d.soundSettings, sound },
                                                                         { &d.inputs, inputs },
                                                                         { &d.outputs, outputs },
                                                                         { &d.loudspeakerSetup, speakers },
                                                                         { &d.controls, misc } };
                for (const auto& [t, flag] : toggles)
                {
                    // The toggle's name is streamed so a failure says which section was wrong.
                    EXPECT_EQ(t->getToggleState(), (loaded & flag) != 0) << t->getName();
                    EXPECT_EQ(t->isEnabled(), (loaded & flag) != 0) << t->getName();
                    // No change message is sent, so the controller must read the toggle states
                    // after the button press.
                    t->setToggleState((ticks & flag) != 0, juce::dontSendNotification);
                }
            })
            .press(confirm ? "Continue" : "Cancel");
    }

    juce::File dir = juce::File::createTempFile("zor-files");
    std::vector<std::string> fileTitles;
};

// Which record each device address belongs to, learnt from the device library's own writers.
class WriteKinds
{
public:
    // Runs each library writer once with the records r and maps every (group, index) address it
    // wrote to that writer's name. The loudspeaker setup is learnt first because emplace never
    // replaces an entry. The log is cleared at the end, so runs() sees only later traffic.
    explicit WriteKinds(zor_device* dev, const ZorRecords& r)
    {
        learn("speakers", [&] { return zor_write_speaker_setup(dev, &r.setup.speaker_setup); });
        learn("control", [&] { return zor_write_control(dev, &r.control); });
        learn("presets", [&] { return zor_write_presets(dev, &r.presets); });
        learn("inputs", [&] { return zor_write_inputs(dev, &r.inputs); });
        learn("calibration", [&] { return zor_write_calibration(dev, &r.calibration); });
        learn("setup", [&] { return zor_write_setup(dev, &r.setup); });
        zorsim::clear_log();
    }
    // The records written, in the order of their first writes; an address two writers share belongs to
    // the first learnt (the loudspeaker setup's addresses, which the whole setup's writer sends too).
    std::vector<std::string> runs() const
    {
        // Reads, negative groups and addresses no writer was learnt for are skipped. A kind is
        // added at its first write only. For example, the writes speakers, setup, speakers give
        // {"speakers", "setup"}.
        std::vector<std::string> out;
        for (const auto& t : zorsim::log())
        {
            if (!t.write || t.group < 0)
                continue;
            const auto it = kind.find({ t.group, t.index });
            if (it == kind.end())
                continue;
            const std::string& k = it->second;
            if (std::find(out.begin(), out.end(), k) == out.end())
                out.push_back(k);
        }
        return out;
    }

private:
    // Each writer must return 0; its name is streamed so a failing writer can be identified.
    template <typename Fn> void learn(const char* name, Fn write)
    {
        zorsim::clear_log();
        EXPECT_EQ(write(), 0) << name;
        for (const auto& t : zorsim::log())
            if (t.write && t.group >= 0 && !(t.group == 2 && t.index == 14)) // not the apply command
                kind.emplace(std::make_pair(t.group, t.index), name);
    }
    // The address-to-writer map filled by learn and read by runs.
    std::map<std::pair<int, int>, std::string> kind;
};

TEST_F(FilesTest, OpenAppliesTheTickedSectionsInOrderAndMakesTheFileCurrent)
{
    startOnline();
    // The program's records before any open, used to reset state and to check the sections that
    // were not ticked.
    const ZorRecords before = controller->state.current;
    const ZorRecords file = edited();
    const juce::File f = writeFile("room.zor", ZOR_MODEL_D, file);
    // Learnt from the program's own records, so the writes made while learning put the same values
    // back on the device.
    const WriteKinds kinds(controller->getHandle(), before);

    // The ticks set in the dialog and the record kinds expected on the device, in order. Misc
    // covers both control and setup.
    struct Case
    {
        int ticks;
        std::vector<std::string> order;
    } cases[] = {
        { all, { "speakers", "control", "presets", "inputs", "calibration", "setup" } },
        { sound | outputs, { "presets", "calibration" } },
        { speakers | misc, { "speakers", "control", "setup" } },
        { inputs, { "inputs" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ticks " << c.ticks);
        // Back to the program's first state.
        controller->state.current = before;
        zor_device* dev = controller->getHandle();
        ASSERT_EQ(zor_write_setup(dev, &before.setup), 0);
        zorsim::clear_log();

        expectOpen(f);
        expectSections(all, c.ticks);
        ui.expectTask("Sending data to Zor..."); // online it runs even with nothing to send
        controller->openSettings();
        ui.expectAllAnswered();
        // The log text is printed on failure to show the actual device traffic.
        EXPECT_EQ(kinds.runs(), c.order) << logText();

        const auto& r = controller->state.current;
        // Gives the file's records for a ticked flag and the starting records otherwise. For
        // example, with sound | outputs, the treble and calibration gains come from the file,
        // while the input gain, speaker format and display sleep stay as before.
        const auto pick = [&](int flag) -> const ZorRecords& { return (c.ticks & flag) ? file : before; };
        EXPECT_EQ(r.presets.preset[1].treble_gain_dB, pick(sound).presets.preset[1].treble_gain_dB);
        EXPECT_EQ(r.inputs.input[0].gain_dB, pick(inputs).inputs.input[0].gain_dB);
        EXPECT_EQ(r.calibration.channels[0].gain_dB, pick(outputs).calibration.channels[0].gain_dB);
        EXPECT_EQ(r.setup.speaker_setup.speaker_fmt, pick(speakers).setup.speaker_setup.speaker_fmt);
        EXPECT_EQ(r.setup.display_sleep, pick(misc).setup.display_sleep);
        // Volume-off in the file: the file's volume is taken; mute always stays.
        EXPECT_EQ(r.control.volume_dB, pick(misc).control.volume_dB);
        EXPECT_EQ(r.control.mute, before.control.mute);

        // The file is current: saved records, all flags, title; Save writes it without asking.
        EXPECT_EQ(controller->state.filePath, f.getFullPathName());
        EXPECT_EQ(fileTitles.back(), "room.zor");
        const auto& saved = controller->state.saved;
        EXPECT_TRUE(saved.controlSaved && saved.presetsSaved && saved.inputsSaved && saved.calibrationSaved
                    && saved.setupSaved);
        EXPECT_EQ(saved.presets.preset[1].treble_gain_dB, r.presets.preset[1].treble_gain_dB);
        // Only when Sound is ticked is preset 1's treble gain read back from the device with the
        // library getter.
        if (c.ticks & sound)
        {
            float v = 0;
            ASSERT_EQ(zor_get_preset_treble_gain(controller->getHandle(), &v, 1), 0);
            EXPECT_EQ(v, file.presets.preset[1].treble_gain_dB); // sent to the device
        }
        // Stops after the first failing case so later cases do not add failures built on a wrong
        // state.
        if (HasFailure())
            return;
    }
}

TEST_F(FilesTest, AFileOfAnotherModelIsWarnedAboutAndConverted)
{
    startOnline(); // ZOR-D
    // Defaults for model C throughout, with one preset bass gain changed so the applied file can
    // be detected.
    ZorRecords c {};
    zor_control_defaults(&c.control);
    zor_setup_defaults(&c.setup, ZOR_MODEL_C);
    c.setup.speaker_setup.speaker_fmt = 0;
    zor_inputs_defaults(&c.inputs, ZOR_MODEL_C);
    zor_presets_defaults(&c.presets);
    zor_calibration_defaults(&c.calibration, ZOR_MODEL_C);
    c.presets.preset[3].bass_gain_dB = 4.0f;
    const juce::File f = writeFile("eight.zor", ZOR_MODEL_C, c);
    expectOpen(f);
    // The model warning comes between the chooser and the section dialog.
    ui.expectBox("Warning", "This file is from an ZOR-C, but you are using an \nZOR-D.\n\nDOUBLE CHECK OUTPUT SETTINGS!");
    // Only Sound is ticked, so preset 3's bass gain of 4.0 shows whether the converted file was
    // applied.
    expectSections(all, sound);
    ui.expectTask("Sending data to Zor...");
    controller->openSettings();
    EXPECT_EQ(controller->state.current.presets.preset[3].bass_gain_dB, 4.0f);
    // A file from another model still becomes the current file, unlike a converted older format.
    EXPECT_EQ(controller->state.filePath, f.getFullPathName());
}

TEST_F(FilesTest, OlderFormatsAreConvertedAndTheNextSaveAsksForANewFile)
{
    startOnline();
    const ZorRecords r = controller->state.current;
    const juce::File v5 = writeFile("v5.zor", ZOR_MODEL_D, r);
    std::string text = readText(v5);
    text.replace(text.find("file_format"), std::string("file_format").size(), "file_format");
    // The search starts at the file_format key, so a "= 5" earlier in the file is not changed.
    const size_t at = text.find("= 5", text.find("file_format"));
    ASSERT_NE(at, std::string::npos);
    // Replaces "= 5" with "= 4", keeping the rest of the file as the library wrote it.
    text.replace(at, 3, "= 4");
    const juce::File v4 = dir.getChildFile("v4.zor");
    ASSERT_TRUE(writeText(v4, text));

    expectOpen(v4);
    // Continue is pressed without edits, so the toggles keep the states the dialog opens with.
    ui.expectDialog("Open Settings", "").press("Continue");
    ui.expectTask("Sending data to Zor...");
    ui.expectBox("Settings from older Zor firmware:", "The settings were converted to the latest version.");
    controller->openSettings();
    ui.expectAllAnswered();
    // The older file is shown as the title and its records count as saved, but it is not the file
    // path, so Save cannot overwrite it.
    EXPECT_TRUE(controller->state.filePath.isEmpty());
    EXPECT_EQ(fileTitles, std::vector<std::string> { "v4.zor" });
    EXPECT_TRUE(controller->state.saved.anySaved());

    // Save asks for a name and writes format 5; the format-4 file stays as it was.
    const juce::File out = dir.getChildFile("new.zor");
    // With no file path set, Save asks for a name.
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(out.getFullPathName().toStdString());
    controller->saveSettings();
    EXPECT_TRUE(readText(v4) == text);
    int format = 0, model = 0;
    // The version and model are read from the new file to check that it is format 5 for ZOR-D.
    ASSERT_EQ(zor_load_file_version(&format, &model, out.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(format, 5);
    EXPECT_EQ(model, ZOR_MODEL_D);
    EXPECT_EQ(controller->state.filePath, out.getFullPathName());

    // Format 3: a setup section alone.
    const juce::File v3 = dir.getChildFile("v3.zor");
    // A hand-written format-3 file holding only a version section and a setup section.
    ASSERT_TRUE(writeText(v3, "[version]\nmodel = ZOR-D\nfile_format = 3\n"
                                   "[setup]\ndisplay_brightness = 0.5\ndisplay_sleep = ON\ndisplay_osd = OFF\n"
                                   "standby_led = 0.5\nremote_pairing = OFF\nremote_id = 7\nspeaker_fmt = 2\n"
                                   "fl_map = 0x0001\nfr_map = 0x0002\nsub_map = 0x0080\nline_level = HIGH\n"));
    expectOpen(v3);
    expectSections(speakers, speakers);
    ui.expectTask("Sending data to Zor...");
    ui.expectBox("Settings from older Zor firmware:", "The settings were converted to the latest version.");
    controller->openSettings();
    zor_setup fromFile;
    // The expected maps come from the library's own loader for the same file, not from numbers
    // written out here.
    ASSERT_EQ(zor_load_setup(&fromFile, v3.getFullPathName().toRawUTF8(), ZOR_MODEL_D), 0);
    EXPECT_EQ(controller->state.current.setup.speaker_setup.sub_map, fromFile.speaker_setup.sub_map);
    EXPECT_EQ(controller->state.current.setup.speaker_setup.fl_map, fromFile.speaker_setup.fl_map);
    const auto& saved = controller->state.saved;
    EXPECT_TRUE(saved.setupSaved);
    // Only the setup counts as saved, because that was the only section the file gave.
    EXPECT_FALSE(saved.controlSaved || saved.presetsSaved || saved.inputsSaved || saved.calibrationSaved);
}

TEST_F(FilesTest, RefusedFilesChangeNothingAndSaveNeverWritesIntoThem)
{
    startOnline();
    const ZorRecords r = controller->state.current;
    const juce::File noVersion = dir.getChildFile("noversion.zor");
    ASSERT_TRUE(writeText(noVersion, "[control]\nvolume = -20\n"));
    const juce::File unknownModel = dir.getChildFile("unknown.zor");
    ASSERT_TRUE(writeText(unknownModel, "[version]\nmodel = ZOR-Q\nfile_format = 5\n"));
    // A file without its setup section, which is refused for lacking a loudspeaker format.
    const juce::File noSetup = writeFile("nosetup.zor", ZOR_MODEL_D, r, true, false);
    const juce::File good = writeFile("good.zor", ZOR_MODEL_D, r);

    struct Case
    {
        juce::File file;
        std::string message;
    } cases[] = {
        { noVersion, "This file is for an Zor model not supported by this software.\n\nModel: Zor Sound Unit" },
        { unknownModel, "Unable to load the file.\n" },
        { dir.getChildFile("missing.zor"),
          "Unable to load the file.\n\nFile: " + dir.getChildFile("missing.zor").getFullPathName().toStdString()
              + "\nError: No such file or directory\nThe settings in the program are unchanged." },
        { noSetup, "File does not specify a loudspeaker format.\n" },
    };
    // Each refused file brings only the chooser and one error box: no section dialog and no
    // sending task.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file.getFileName().toStdString());
        expectOpen(c.file);
        ui.expectBox("Error", c.message);
        controller->openSettings();
        ui.expectAllAnswered();
    }
    // Cancelling at the section dialog.
    expectOpen(good);
    // Cancelling leaves no logged device traffic, no file path, no saved records and no title.
    expectSections(all, all, false);
    controller->openSettings();
    EXPECT_TRUE(zorsim::log().empty()) << logText();
    EXPECT_TRUE(controller->state.filePath.isEmpty());
    EXPECT_FALSE(controller->state.saved.anySaved());
    EXPECT_TRUE(fileTitles.empty());

    // The next Save asks for a file: the rejected one is untouched.
    const std::string goodText = readText(good);
    // An empty answer leaves the chooser without a file, so nothing is written anywhere.
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer("");
    controller->saveSettings();
    EXPECT_TRUE(readText(good) == goodText);
    EXPECT_TRUE(fileTitles.empty());
}

TEST_F(FilesTest, MissingControlSectionLeavesMiscOffAndUnapplied)
{
    startOnline();
    const ZorRecords before = controller->state.current;
    const ZorRecords file = edited();
    // The file has no control section but does have a setup section.
    const juce::File f = writeFile("nocontrol.zor", ZOR_MODEL_D, file, false, true);
    expectOpen(f);
    // Misc opens unticked and disabled. Setting its tick has no effect, so display sleep from the
    // file's setup is not applied.
    expectSections(sound | inputs | outputs | speakers, all); // Misc disabled: its tick is not taken
    ui.expectTask("Sending data to Zor...");
    controller->openSettings();
    EXPECT_EQ(controller->state.current.setup.display_sleep, before.setup.display_sleep);
    EXPECT_EQ(controller->state.current.control.volume_dB, before.control.volume_dB);
    EXPECT_FALSE(controller->state.saved.controlSaved);
    // The setup still counts as saved, since the loudspeaker part came from it.
    EXPECT_TRUE(controller->state.saved.setupSaved);
}

TEST_F(FilesTest, SaveOffOnInTheDeviceAndTheFileRunsThePermanentSaveOnce)
{
    startOnline();
    zor_setup s = controller->state.current.setup;
    // Turning save_off on through the controller starts the permanent save task expected next.
    s.save_off = 1;
    ui.expectTask("Saving Zor settings permanently...");
    controller->setSetupNoSpkFmt(s);
    ui.expectAllAnswered();
    ZorRecords file = controller->state.current;
    const juce::File f = writeFile("saveoff.zor", ZOR_MODEL_D, file);
    expectOpen(f);
    // The file carries save_off on and only Misc is ticked. Exactly one permanent save task is
    // expected after the sending task.
    expectSections(all, misc);
    ui.expectTask("Sending data to Zor...");
    ui.expectTask("Saving Zor settings permanently...");
    controller->openSettings();
    EXPECT_EQ(controller->state.current.setup.save_off, 1);
}

TEST_F(FilesTest, SaveWritesTheWholeFileAndRevertToSavedWritesItBack)
{
    startOnline();
    const juce::File f = dir.getChildFile("mine.zor");
    // The first Save has no file path, so it opens the chooser.
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(f.getFullPathName().toStdString());
    controller->saveSettings();
    ui.expectAllAnswered();
    EXPECT_EQ(fileTitles, std::vector<std::string> { "mine.zor" });
    EXPECT_EQ(controller->state.filePath, f.getFullPathName());
    EXPECT_TRUE(controller->state.saved.controlSaved && controller->state.saved.setupSaved);
    const auto prompts = ui.prompts();
    // The Save chooser warns before overwriting and lists only *.zor files.
    EXPECT_TRUE(prompts.back().file.warnOverwrite);
    EXPECT_EQ(prompts.back().file.patterns, "*.zor");

    // The file reads back as the program's records.
    ZorRecords back {};
    const std::string path = f.getFullPathName().toStdString();
    // The file is read back with the library loaders, as it would be on another open.
    ASSERT_EQ(zor_load_presets(&back.presets, path.c_str()), 0);
    EXPECT_EQ(back.presets.preset[0].gain_dB, controller->state.current.presets.preset[0].gain_dB);
    ASSERT_EQ(zor_load_calibration(&back.calibration, path.c_str(), ZOR_MODEL_D), 0);

    // An edit, then Save again without a chooser; then Revert To Saved undoes a later edit.
    zor_preset p = controller->state.current.presets.preset[2];
    // Flips the bass gain between 2.0 and 1.0, so the value always changes.
    p.bass_gain_dB = p.bass_gain_dB == 2.0f ? 1.0f : 2.0f;
    controller->setPreset(p, 2);
    // The path is now set, so this Save writes without a chooser.
    controller->saveSettings();
    ASSERT_EQ(zor_load_presets(&back.presets, path.c_str()), 0);
    EXPECT_EQ(back.presets.preset[2].bass_gain_dB, p.bass_gain_dB);
    zor_preset later = p;
    later.bass_gain_dB = 6.0f;
    controller->setPreset(later, 2);
    // Reverting sends the saved records to the device.
    ui.expectTask("Sending data to Zor...");
    controller->revertToSaved();
    // Revert gives back the saved value, not the later 6.0.
    EXPECT_EQ(controller->state.current.presets.preset[2].bass_gain_dB, p.bass_gain_dB);

    // Save As always asks, and the new file becomes current.
    const juce::File g = dir.getChildFile("copy.zor");
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(g.getFullPathName().toStdString());
    controller->saveSettingsAs();
    EXPECT_TRUE(g.existsAsFile());
    EXPECT_EQ(controller->state.filePath, g.getFullPathName());
    EXPECT_EQ(fileTitles.back(), "copy.zor");
    // Cancelling Save As keeps the current file.
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer("");
    controller->saveSettingsAs();
    EXPECT_EQ(controller->state.filePath, g.getFullPathName());
}

TEST_F(FilesTest, AFailedSaveKeepsTheOldFileAndDisablesRevertToSaved)
{
    startOnline();
    const juce::File f = dir.getChildFile("keep.zor");
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(f.getFullPathName().toStdString());
    controller->saveSettings();
    ui.expectAllAnswered();
    const std::string old = readText(f);
    ASSERT_FALSE(old.empty());

    // A name the file format cannot hold fails its section half-way through the file.
    controller->state.current.presets.preset[0].name[0] = '\x01';
    const std::string fileLine = "Could not save Zor Configuration settings.\n\nFile: " + f.getFullPathName().toStdString();
    ui.expectBox("Error", fileLine + "\nThe previous settings file is unchanged.");
    controller->saveSettings();
    ui.expectAllAnswered();
    EXPECT_TRUE(readText(f) == old);
    // After the failed save the path and saved records are cleared. That is what disables Revert
    // To Saved.
    EXPECT_TRUE(controller->state.filePath.isEmpty());
    EXPECT_FALSE(controller->state.saved.anySaved());
    juce::ApplicationCommandInfo info(ZorDelegate::cmdRevertToSaved);
    controller->getCommandInfo(ZorDelegate::cmdRevertToSaved, info);
    EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    // Only the original file is left in the folder.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 1); // no temporary file left

    // A write-protected folder (only where permissions bind this user).
    controller->state.current.presets.preset[0].name[0] = 'A';
    // Root ignores file permissions, so the read-only case runs only for other users.
    if (geteuid() != 0)
    {
        ASSERT_TRUE(dir.setReadOnly(true));
        // The path was cleared by the failed save, so Save asks for a file again.
        ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(f.getFullPathName().toStdString());
        ui.expectBox("Error", fileLine + "\nError: Permission denied\nThe previous settings file is unchanged.\n"
                              "Save the settings in a folder you can write to with Save Settings As.");
        controller->saveSettings();
        EXPECT_TRUE(readText(f) == old);
        // Write permission is restored so later steps and TearDown can write to the folder.
        dir.setReadOnly(false);
    }
}

// A Save As that fails leaves the program on the file it had: path, name,
// title and Revert To Saved as before, and the next Save writes that file
// without asking. A name typed without an extension is saved as ".zor".
TEST_F(FilesTest, AFailedSaveAsKeepsTheFileItHadAndANameGetsTheExtension)
{
    startOnline();
    const juce::File f = dir.getChildFile("keep.zor");
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(f.getFullPathName().toStdString());
    controller->saveSettings();
    // A copy of the titles so far, to show that the failed Save As reports no new title.
    const std::vector<std::string> titles = fileTitles;
    // Revert To Saved is enabled when its command info does not carry the isDisabled flag.
    const auto revertEnabled = [&] {
        juce::ApplicationCommandInfo info(ZorDelegate::cmdRevertToSaved);
        controller->getCommandInfo(ZorDelegate::cmdRevertToSaved, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    };
    ASSERT_TRUE(revertEnabled());

    zor_preset p = controller->state.current.presets.preset[2];
    p.bass_gain_dB = p.bass_gain_dB == 2.0f ? 1.0f : 2.0f;
    controller->setPreset(p, 2);
    // The parent folder "gone" does not exist, so the write fails with "No such file or
    // directory".
    const juce::File gone = dir.getChildFile("gone").getChildFile("other.zor");
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(gone.getFullPathName().toStdString());
    ui.expectBox("Error", "Could not save Zor Configuration settings.\n\nFile: " + gone.getFullPathName().toStdString()
                              + "\nError: No such file or directory\n"
                                "Try again, or save the settings in another place with Save Settings As.");
    controller->saveSettingsAs();
    ui.expectAllAnswered();
    EXPECT_EQ(controller->state.filePath, f.getFullPathName());
    EXPECT_EQ(controller->state.fileName, "keep.zor");
    EXPECT_EQ(fileTitles, titles);
    EXPECT_TRUE(revertEnabled());

    // The file kept from before is written without a chooser and now holds the edited bass gain.
    controller->saveSettings(); // no chooser
    ui.expectAllAnswered();
    zor_presets back {};
    ASSERT_EQ(zor_load_presets(&back, f.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(back.preset[2].bass_gain_dB, p.bass_gain_dB);

    ui.expectFile(zor::ui::FileMode::Save, saveTitle)
        .answer(dir.getChildFile("living room").getFullPathName().toStdString());
    controller->saveSettingsAs();
    ui.expectAllAnswered();
    EXPECT_TRUE(dir.getChildFile("living room.zor").existsAsFile());
    // No file is left under the name as typed.
    EXPECT_FALSE(dir.getChildFile("living room").exists());
    EXPECT_EQ(controller->state.filePath, dir.getChildFile("living room.zor").getFullPathName());
    EXPECT_EQ(fileTitles.back(), "living room.zor");
}

// A name with a dot in it gets the extension too: "backup 3.2" is saved as
// "backup 3.2.zor", a file that File > Open lists; a name that ends with the
// extension in any letter case is kept.
TEST_F(FilesTest, ANameWithADotIsSavedWithTheExtension)
{
    startOnline();
    const struct
    {
        const char* typed;
        const char* saved;
    } cases[] = { { "backup 3.2", "backup 3.2.zor" }, { "notes.txt", "notes.txt.zor" }, { "old.ZOR", "old.ZOR" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        ui.expectFile(zor::ui::FileMode::Save, saveTitle)
            .answer(dir.getChildFile(c.typed).getFullPathName().toStdString());
        controller->saveSettingsAs();
        ui.expectAllAnswered();
        const juce::File saved = dir.getChildFile(c.saved);
        EXPECT_EQ(controller->state.filePath, saved.getFullPathName());
        EXPECT_EQ(fileTitles.back(), c.saved);
        zor_presets back {};
        EXPECT_EQ(zor_load_presets(&back, saved.getFullPathName().toRawUTF8()), 0);
    }
    std::vector<std::string> names;
    // Lists every entry in the folder, files and folders alike, without recursion. Exactly three
    // names means no temporary or extensionless file was left.
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.push_back(f.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "backup 3.2.zor", "notes.txt.zor", "old.ZOR" }));
}

TEST_F(FilesTest, OpenAndSaveWorkOffline)
{
    // Offline there is no sending task, and no model warning is expected for this file.
    startOffline("Zor 8");
    ZorRecords file = controller->state.current;
    file.presets.preset[0].gain_dB = file.presets.preset[0].gain_dB == 1.0f ? 2.0f : 1.0f;
    const juce::File f = writeFile("offline.zor", ZOR_MODEL_C, file);
    expectOpen(f);
    expectSections(all, all);
    controller->openSettings();
    EXPECT_EQ(controller->state.current.presets.preset[0].gain_dB, file.presets.preset[0].gain_dB);
    controller->saveSettings();
    // The title is reported twice, once by Open and once by the Save that follows it.
    EXPECT_EQ(fileTitles, (std::vector<std::string> { "offline.zor", "offline.zor" }));
}

// A limiter the program's model cannot take ("SUB ONLY" on the two-output
// model) becomes "ALL", the setting that limits more, when the file is
// applied; Zor takes it, later bass edits send it, and Save writes it.
TEST_F(FilesTest, ALimiterTheModelCannotTakeBecomesAllWhenTheFileIsApplied)
{
    // The program's model, the file's model, the file's limiter value and the limiter value
    // expected after the file is applied.
    struct Case { int programModel, fileModel, fileLimiter, applied; };
    // Program model A turns limiter 1 into 2 whatever the file's model, even its own. Limiter 0
    // stays 0, and program model C keeps 1.
    const Case cases[] = {
        { ZOR_MODEL_A, ZOR_MODEL_B, 1, 2 },
        { ZOR_MODEL_A, ZOR_MODEL_D, 1, 2 },
        { ZOR_MODEL_A, ZOR_MODEL_A, 1, 2 },
        { ZOR_MODEL_A, ZOR_MODEL_C, 0, 0 },
        { ZOR_MODEL_C, ZOR_MODEL_B, 1, 1 },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << k.programModel << " file " << k.fileModel << " limiter "
                                        << k.fileLimiter);
        // Each case resets the simulator to the program model and builds a new controller on it
        // before going online.
        zorsim::Config cfg;
        cfg.model_code = (uint16_t) k.programModel;
        zorsim::reset(cfg);
        controller = std::make_unique<ZorDelegate>(ui);
        startOnline();
        ZorRecords r {};
        zor_control_defaults(&r.control);
        zor_setup_defaults(&r.setup, k.fileModel);
        r.setup.speaker_setup.speaker_fmt = 0;
        zor_inputs_defaults(&r.inputs, k.fileModel);
        zor_presets_defaults(&r.presets);
        zor_calibration_defaults(&r.calibration, k.fileModel);
        r.calibration.limiter = k.fileLimiter;
        const juce::File f = writeFile("limiter.zor", k.fileModel, r);
        expectOpen(f);
        // The warning box is expected only when the models differ, matched by its last line.
        if (k.fileModel != k.programModel)
            ui.expectBox("Warning", zor::ui::Match::contains("DOUBLE CHECK OUTPUT SETTINGS!"));
        // Only Outputs is ticked, so the limiter comes from the file's calibration.
        expectSections(all, outputs);
        ui.expectTask("Sending data to Zor...");
        controller->openSettings();
        ui.expectAllAnswered();
        EXPECT_EQ(controller->state.current.calibration.limiter, k.applied);
        std::vector<uint8_t> held;
        // The simulator's stored bytes for that parameter must be a single byte equal to the
        // applied limiter value.
        ASSERT_TRUE(zorsim::get_param(4, 2, -1, held));
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0], k.applied);

        // A later bass edit sends the value held, and nothing is refused.
        const zor_calibration& cal = controller->state.current.calibration;
        // Raises only the sub overhead and passes the limiter as held, so the device must accept
        // the converted value.
        controller->setBass(cal.subsonic_freq_Hz, cal.sub_overhead_dB + 1.0f, cal.lfe_gain_dB, cal.bass_trim_dB,
                            cal.limiter);
        ui.expectAllAnswered();
        for (const auto& t : zorsim::log())
            EXPECT_FALSE(t.refused) << t.text;

        const juce::File saved = dir.getChildFile("saved.zor");
        ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(saved.getFullPathName().toStdString());
        controller->saveSettingsAs();
        // Indexed by limiter value: 0 is OFF, 1 is SUB ONLY, 2 is ALL.
        const char* const tokens[] = { "OFF", "SUB ONLY", "ALL" };
        std::string written;
        std::istringstream lines(readText(saved));
        // The value after the first '=' of the last line starting with "limiter" is taken, trimmed
        // and unquoted.
        for (std::string line; std::getline(lines, line);)
        {
            const juce::String l = juce::String(line).trim();
            if (l.startsWith("limiter") && l.containsChar('='))
                written = l.fromFirstOccurrenceOf("=", false, false).trim().unquoted().toStdString();
        }
        EXPECT_EQ(written, tokens[k.applied]);
        // The controller is dropped before the simulator is reset for the next case.
        controller.reset();
        if (HasFailure())
            return;
    }
}
