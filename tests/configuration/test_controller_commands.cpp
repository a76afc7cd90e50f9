// Commands of the configuration controller: the command table, the output
// channel list, the loudspeaker setup change, Revert with every combination of
// its toggles, and how the pages are told of changes.
#include "controller_fixture.h"

#include "ZorLoudspeakerSetupDialogFull.h"
#include "ZorLoudspeakerSetupDialogList.h"
#include "ZorMainComponent.h"
#include "ZorOpenSettingsDialog.h"
#include "device/zor_transfer.h"

#include <cstring>

namespace {

// Compares the two records byte for byte, for record structs the tests compare whole.
template <typename T> bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The loudspeaker setup dialog's title and message, which the scripted host must match exactly.
const char* const setupTitle = "Choose Loudspeaker Setup";
const char* const setupMessage = "See Chapter 6 of the Owner's Manual";

// A simulator config that differs from the default only in its model code.
zorsim::Config model(uint16_t code)
{
    zorsim::Config c;
    c.model_code = code;
    return c;
}

// Has the controller fill in the command's info and reports whether the disabled flag is set.
bool disabled(ZorDelegate& d, juce::CommandID id)
{
    juce::ApplicationCommandInfo info(id);
    d.getCommandInfo(id, info);
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) != 0;
}

} // namespace

TEST_F(ControllerTest, CommandTableGivesNamesKeysCategoriesInOrder)
{
    // A key of 0 means the command has no default key press.
    struct Row { int id; const char* name; const char* description; const char* category; int key; int mods; };
    const int ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    const Row rows[] = {
        { 0x200010, "Open Settings ...", "Open settings for Zor", "General", 'o', ctrl },
        { 0x200020, "Save Settings ...", "Save settings from Zor to file", "General", 's', ctrl },
        { 0x200021, "Save Settings As ...", "Save settings from Zor to file. Always create a new settings file.",
          "General", 's', ctrl | shift },
        { 0x200022, "Revert To Saved", "Revert all parameters to previously saved ones.", "General", 0, 0 },
        { 0x200030, "About ...", "", "General", 0, 0 },
        { 0x200040, "Sound Settings", "Switch to Sound Settings", "Windows", '1', ctrl },
        { 0x200050, "Inputs", "Switch to Inputs", "Windows", '2', ctrl },
        { 0x200060, "Outputs", "Switch to Outputs", "Windows", '3', ctrl },
        { 0x200070, "Misc", "Switch to Misc", "Windows", '4', ctrl },
        { 0x200080, "Loudspeaker Setup", "Change Loudspeaker Setup", "General", 0, 0 },
        { 0x200081, "Revert", "Revert Zor to its initial parameters", "General", 0, 0 },
    };
    juce::Array<juce::CommandID> all;
    controller->getAllCommands(all);
    // No application runs here: only the controller's own commands.
    ASSERT_EQ(all.size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        // The ids must come back in exactly the table's order, not just as the same set.
        EXPECT_EQ(all[i], r.id);
        juce::ApplicationCommandInfo info(r.id);
        controller->getCommandInfo(r.id, info);
        EXPECT_EQ(info.shortName, r.name);
        EXPECT_EQ(info.description, r.description);
        EXPECT_EQ(info.categoryName, r.category);
        if (r.key == 0)
            EXPECT_TRUE(info.defaultKeypresses.isEmpty());
        else
        {
            ASSERT_EQ(info.defaultKeypresses.size(), 1);
            EXPECT_EQ(info.defaultKeypresses[0], juce::KeyPress(r.key, juce::ModifierKeys(r.mods), 0));
        }
    }
    // With no next target, commands the controller does not handle go no further.
    EXPECT_EQ(controller->getNextCommandTarget(), nullptr);
}

TEST_F(ControllerTest, CommandsAreDisabledOfflineOnTheTwoOutputModelAndWithoutASavedFile)
{
    // Offline with the two-output model: Revert and Loudspeaker Setup are off.
    startOffline("Zor 2");
    EXPECT_TRUE(disabled(*controller, ZorDelegate::cmdRevertZor));
    EXPECT_TRUE(disabled(*controller, ZorDelegate::cmdChangeLoudspeakerSetup));
    EXPECT_TRUE(disabled(*controller, ZorDelegate::cmdRevertToSaved));
    for (int id : { 0x200010, 0x200020, 0x200021, 0x200030, 0x200040, 0x200050, 0x200060, 0x200070 })
        EXPECT_FALSE(disabled(*controller, id)) << std::hex << id;

    // One saved section is enough to enable Revert To Saved.
    controller->state.saved.inputsSaved = true;
    EXPECT_FALSE(disabled(*controller, ZorDelegate::cmdRevertToSaved));

    // Online with a sixteen-output unit everything is on.
    ZorDelegate online(ui);
    // Presence was switched off by the offline start, so it is switched back on before this second
    // controller starts up.
    zorsim::set_present(true);
    ui.expectTask("Reading data from Zor...");
    ASSERT_TRUE(online.startUp());
    EXPECT_FALSE(disabled(online, ZorDelegate::cmdRevertZor));
    EXPECT_FALSE(disabled(online, ZorDelegate::cmdChangeLoudspeakerSetup));
}

TEST_F(ControllerTest, OutputChannelListShowsUsedConnectorsInOrderWithSubwooferAndCopyFlags)
{
    startOnline();
    // Stereo with a copy of FL on connector 2, subwoofers on connectors 3 and 15.
    const zor_speaker_setup s { 0, 1, 0, 0x1 | 0x4, 0x2, 0, 0, 0, 0x8 | 0x8000 };
    controller->setSpeakerSetup(s);
    juce::StringArray names;
    std::vector<int> flags;
    controller->getOutputChannels(names, flags);
    ASSERT_EQ(controller->getNumOutputChannels(), names.size());
    std::vector<int> connectors;
    for (int k = 0; k < controller->getNumOutputChannels(); ++k)
        connectors.push_back(controller->getOutputConnector(k));
    // Connectors come in ascending order: 0 and 1 for FL and FR, 2 for the copy of FL, 3 and 15
    // for the subwoofers.
    EXPECT_EQ(connectors, (std::vector<int> { 0, 1, 2, 3, 15 }));
    EXPECT_EQ(names.joinIntoString("|"), "FL|FR|FL 2|SUB 2|SUB");
    // Flags add 1 for a subwoofer and 2 for a second connector of a channel: FL 2 on connector 2
    // is 2, SUB 2 on connector 3 is 3, SUB on connector 15 is 1.
    EXPECT_EQ(flags, (std::vector<int> { 0, 0, 2, 3, 1 }));
    // Asking past the end of the list gives -1.
    EXPECT_EQ(controller->getOutputConnector(5), -1);

    // The compacted calibration follows the list; the rest is neutral.
    auto& cal = controller->state.current.calibration;
    cal.channels[15].gain_dB = -4.0f;
    cal.channels[15].eq[0].gain = 2.5f;
    cal.channels[5].gain_dB = -7.0f;
    zor_calibration view;
    // The compacted view is indexed by list position, so position 4 holds connector 15's record
    // and position 2 holds connector 2's; positions 5 to 15 are reset to neutral values even
    // though connector 5 was set to -7 dB.
    controller->getCalibration(view);
    EXPECT_TRUE(sameBytes(view.channels[4], cal.channels[15]));
    EXPECT_TRUE(sameBytes(view.channels[2], cal.channels[2]));
    for (int k = 5; k < 16; ++k)
    {
        EXPECT_EQ(view.channels[k].gain_dB, 0.0f);
        EXPECT_EQ(view.channels[k].eq[9].type, 0);
        EXPECT_EQ(view.channels[k].eq[9].frequency, 150.0f);
        EXPECT_EQ(view.channels[k].eq[9].Q, 1.0f);
    }
}

TEST_F(ControllerTest, LoudspeakerSetupDialogContinueSendsTheChoiceAndCancelChangesNothing)
{
    startOnline();
    zor_speaker_setup chosen {};
    // The edit runs on the dialog's body before Continue is pressed; combo ids are the format plus
    // one.
    ui.expectDialog(setupTitle, setupMessage).edit([&chosen](juce::Component& body) {
        auto* dialog = dynamic_cast<ZorLoudspeakerSetupDialogFull*>(&body);
        ASSERT_NE(dialog, nullptr);
        dialog->setupComboBox->setSelectedId(4 + 1, juce::sendNotificationSync); // format "4"
        // The choice is read while the dialog is still open, to compare with what the controller
        // stores.
        dialog->getSetup(chosen);
    }).press("Continue");
    zor_speaker_setup s = controller->state.current.setup.speaker_setup;
    // On Continue the call overwrites s with the choice, keeps it in the state and writes it to
    // the device.
    EXPECT_TRUE(controller->changeLoudspeakerSetup(s));
    ui.expectAllAnswered();
    EXPECT_EQ(chosen.speaker_fmt, 4);
    EXPECT_TRUE(sameBytes(s, chosen));
    EXPECT_TRUE(sameBytes(controller->state.current.setup.speaker_setup, chosen));
    zor_speaker_setup onDevice;
    ASSERT_EQ(zor_read_speaker_setup(controller->getHandle(), &onDevice), 0);
    EXPECT_TRUE(sameBytes(onDevice, chosen));
    // Format 4 gives four output channels.
    EXPECT_EQ(controller->getNumOutputChannels(), 4);

    // Cleared so the cancelled run below can be shown to send nothing.
    zorsim::clear_log();
    ui.expectDialog(setupTitle, setupMessage).escape();
    zor_speaker_setup unchanged = s;
    // Escape returns false and leaves both the argument and the device as they were.
    EXPECT_FALSE(controller->changeLoudspeakerSetup(unchanged));
    EXPECT_TRUE(sameBytes(unchanged, s));
    EXPECT_TRUE(zorsim::log().empty()) << logText();
}

TEST_F(ControllerTest, LoudspeakerSetupUsesTheListOnFourOutputsAndNoDialogOnTwo)
{
    // The four-output model shows the list dialog rather than the full one; Cancel returns false.
    zorsim::reset(model(ZOR_MODEL_B));
    startOnline();
    ui.expectDialog(setupTitle, setupMessage).edit([](juce::Component& body) {
        EXPECT_NE(dynamic_cast<ZorLoudspeakerSetupDialogList*>(&body), nullptr);
    }).press("Cancel");
    zor_speaker_setup s = controller->state.current.setup.speaker_setup;
    EXPECT_FALSE(controller->changeLoudspeakerSetup(s));
    ui.expectAllAnswered();
    // The controller is destroyed before the next one starts on a freshly reset unit of the
    // two-output model.
    controller.reset();

    zorsim::reset(model(ZOR_MODEL_A));
    controller = std::make_unique<ZorDelegate>(ui);
    startOnline();
    // On this model no dialog is scripted: the call returns true, replaces the given setup with
    // the fixed stereo setup and writes that to the device.
    zor_speaker_setup two { 0, 0, 0, 0x2, 0x1, 0x4, 0, 0, 0 };
    controller->state.current.setup.speaker_setup = two;
    EXPECT_TRUE(controller->changeLoudspeakerSetup(two));
    const zor_speaker_setup stereo { 0, 0, 0, 1, 2, 0, 0, 0, 0 };
    EXPECT_TRUE(sameBytes(two, stereo));
    zor_speaker_setup onDevice;
    ASSERT_EQ(zor_read_speaker_setup(controller->getHandle(), &onDevice), 0);
    EXPECT_TRUE(sameBytes(onDevice, stereo));
}

// Revert: every combination of the five toggles, after edits to every record.
TEST_F(ControllerTest, RevertWritesBackTheTickedSectionsOnly)
{
    startOnline();
    const ZorRecords initial = controller->state.initial;
    enum { sound = 1, inputs = 2, outputs = 4, speakers = 8, misc = 16 };
    // 32 values cover every combination of the five toggle bits below.
    for (int ticks = 0; ticks < 32; ++ticks)
    {
        SCOPED_TRACE(testing::Message() << "ticks " << ticks);
        // Edit every record away from the initial state (Revert's own ticks start from here too).
        zor_control c = initial.control;
        c.volume_dB = initial.control.volume_dB + 5.0f;
        controller->setControl(c, false);
        zor_preset p = initial.presets.preset[0];
        p.treble_gain_dB = initial.presets.preset[0].treble_gain_dB + 3.0f;
        controller->setPreset(p, 0);
        zor_input in = initial.inputs.input[0];
        in.gain_dB = initial.inputs.input[0].gain_dB + 2.0f;
        controller->setInput(in, 0);
        zor_speaker_setup spk = initial.setup.speaker_setup;
        spk.speaker_fmt = 4;
        spk.rl_map = 0x4;
        spk.rr_map = 0x8;
        controller->setSpeakerSetup(spk);
        // Taken after the setup edit, so the eq edit is checked at the connector that output 0
        // uses in the edited setup.
        const int connector0 = controller->getOutputConnector(0);
        zor_eq eq = initial.calibration.channels[connector0].eq[0];
        eq.gain = 4.0f;
        controller->setEq(eq, 0, 0);
        zor_adhoc a = initial.adhoc;
        a.sub_gain_dB = initial.adhoc.sub_gain_dB + 3.0f;
        controller->setAdhoc(a);
        zor_setup st = controller->state.current.setup;
        st.display_sleep = !initial.setup.display_sleep;
        controller->setSetupNoSpkFmt(st);
        // Snapshot of every edited record, for the toggles that are left unticked.
        const ZorRecords edited = controller->state.current;

        ui.expectDialog("Revert Settings", "").edit([ticks](juce::Component& body) {
            auto& d = dynamic_cast<ZorOpenSettingsDialog&>(body);
            // The dialog opens with all five toggles ticked and enabled, whatever is chosen
            // afterwards.
            for (auto* t : { &d.soundSettings, &d.inputs, &d.outputs, &d.loudspeakerSetup, &d.controls })
            {
                EXPECT_TRUE(t->getToggleState());
                EXPECT_TRUE(t->isEnabled());
            }
            // Set without notification so only the toggles' states change, not anything listening
            // to them.
            d.soundSettings.setToggleState((ticks & sound) != 0, juce::dontSendNotification);
            d.inputs.setToggleState((ticks & inputs) != 0, juce::dontSendNotification);
            d.outputs.setToggleState((ticks & outputs) != 0, juce::dontSendNotification);
            d.loudspeakerSetup.setToggleState((ticks & speakers) != 0, juce::dontSendNotification);
            d.controls.setToggleState((ticks & misc) != 0, juce::dontSendNotification);
        }).press("Continue");
        // A send task is expected for every combination, even with nothing ticked.
        ui.expectTask("Sending data to Zor...");
        controller->revertZor();
        ui.expectAllAnswered();

        const auto& r = controller->state.current;
        // Takes the initial record when the toggle's bit is set and the edited one otherwise: with
        // ticks 5, sound and outputs return to initial values while inputs, setup and misc keep
        // their edits; misc covers control, adhoc and display sleep together.
        const auto pick = [ticks](int flag, auto a, auto b) { return (ticks & flag) ? a : b; };
        EXPECT_EQ(r.presets.preset[0].treble_gain_dB, pick(sound, initial, edited).presets.preset[0].treble_gain_dB);
        EXPECT_EQ(r.inputs.input[0].gain_dB, pick(inputs, initial, edited).inputs.input[0].gain_dB);
        EXPECT_EQ(r.calibration.channels[connector0].eq[0].gain,
                  pick(outputs, initial, edited).calibration.channels[connector0].eq[0].gain);
        EXPECT_TRUE(sameBytes(r.setup.speaker_setup, pick(speakers, initial, edited).setup.speaker_setup));
        EXPECT_EQ(r.control.volume_dB, pick(misc, initial, edited).control.volume_dB);
        EXPECT_EQ(r.adhoc.sub_gain_dB, pick(misc, initial, edited).adhoc.sub_gain_dB);
        EXPECT_EQ(r.setup.display_sleep, pick(misc, initial, edited).setup.display_sleep);

        // The device holds what the program holds.
        zor_device* dev = controller->getHandle();
        float v = 0;
        ASSERT_EQ(zor_get_preset_treble_gain(dev, &v, 0), 0);
        EXPECT_EQ(v, r.presets.preset[0].treble_gain_dB);
        ASSERT_EQ(zor_get_input_gain(dev, &v, 0), 0);
        EXPECT_EQ(v, r.inputs.input[0].gain_dB);
        ASSERT_EQ(zor_get_volume(dev, &v), 0);
        EXPECT_EQ(v, r.control.volume_dB);
        ASSERT_EQ(zor_get_adhoc_sub_gain(dev, &v), 0);
        EXPECT_EQ(v, r.adhoc.sub_gain_dB);
        zor_eq onDevice {};
        ASSERT_EQ(zor_get_eq(dev, &onDevice, (unsigned) connector0, 0), 0);
        EXPECT_EQ(onDevice.gain, r.calibration.channels[connector0].eq[0].gain);
        zor_speaker_setup spkOnDevice;
        ASSERT_EQ(zor_read_speaker_setup(dev, &spkOnDevice), 0);
        EXPECT_TRUE(sameBytes(spkOnDevice, r.setup.speaker_setup));
        // Stops at the first failing combination so a single fault does not fill the output 32
        // times.
        if (HasFailure())
            return;
    }
}

TEST_F(ControllerTest, RevertCancelledChangesNothing)
{
    startOnline();
    // Cancelling the dialog sends nothing to the device at all.
    ui.expectDialog("Revert Settings", "").press("Cancel");
    controller->revertZor();
    EXPECT_TRUE(zorsim::log().empty()) << logText();
}

TEST_F(ControllerTest, RevertToSavedWritesTheSavedSectionsInOrder)
{
    startOnline();
    auto& saved = controller->state.saved;
    // Two saved sections are filled from the current state with one value changed in each, and
    // flagged as saved.
    saved.presets = controller->state.current.presets;
    saved.presets.preset[2].bass_gain_dB = 3.0f;
    saved.presetsSaved = true;
    saved.control = controller->state.current.control;
    saved.control.volume_dB = controller->state.current.control.volume_dB + 4.0f;
    saved.controlSaved = true;
    ui.expectTask("Sending data to Zor...");
    ZorDelegate::InvocationInfo info(ZorDelegate::cmdRevertToSaved);
    EXPECT_TRUE(controller->perform(info));
    EXPECT_EQ(controller->state.current.presets.preset[2].bass_gain_dB, 3.0f);
    // The control goes through the volume-rise limit.
    EXPECT_EQ(controller->state.current.control.volume_dB, saved.control.volume_dB - 3.0f);
}

// The pages hear of every change through the main component.
TEST_F(ControllerTest, PagesAreToldOfEveryChangeThroughTheMainComponent)
{
    startOnline();
    ZorMainComponent main(*controller, 1000, 700);
    controller->setMainComponent(&main);
    // The outputs page starts with one strip per output channel.
    ASSERT_EQ(main.outputs->stripRow.getNumStrips(), controller->getNumOutputChannels());

    const auto& r = controller->state.current;
    zor_preset p = r.presets.preset[1];
    p.center_dB = 2.0f;
    controller->setPreset(p, 1);
    // The change reaches the slider in the preset's own column.
    EXPECT_EQ(main.soundSettings->presetContainer.columns[1]->centerGainSlider.getValue(), 2.0);

    zor_input in = r.inputs.input[1];
    in.delay_ms = 5.0f;
    controller->setInput(in, 1);
    // The inputs page holds a copy of the whole inputs record that must match the controller's
    // byte for byte.
    EXPECT_TRUE(sameBytes(main.inputs->inputs, r.inputs));

    zor_control c = r.control;
    c.mute = !c.mute;
    controller->setControl(c, true);
    // The toggle follows the flipped mute.
    EXPECT_EQ(main.controls->muteToggle.getToggleState(), r.control.mute != 0);

    // Format "4" with a copy of RL on connector 2.
    const zor_speaker_setup s { 4, 0, 0, 0x1, 0x2, 0, 0x4, 0x8, 0 };
    controller->setSpeakerSetup(s);
    juce::StringArray names;
    for (const auto& strip : main.outputs->stripRow.strips)
        names.add(strip->nameLabel.getText());
    // Strips follow connector order, so the copy of RL on connector 2 comes before RL and is named
    // "RL 2".
    EXPECT_EQ(names.joinIntoString("|"), "FL|FR|RL 2|RL|RR");
    // The channel map on the Misc page shows the same name for that connector.
    EXPECT_EQ(main.controls->channelMap.getCellText(2, 3), "RL 2");

    // The page commands choose the tab, which is coloured as current.
    for (int i = 0; i < 4; ++i)
    {
        // The ids are listed in tab order, so command i must select tab i.
        const juce::CommandID ids[] = { ZorDelegate::cmdShowSoundSettings, ZorDelegate::cmdShowInputs,
                                        ZorDelegate::cmdShowOutputs, ZorDelegate::cmdShowMisc };
        EXPECT_TRUE(controller->perform(ZorDelegate::InvocationInfo(ids[i])));
        EXPECT_EQ(main.getCurrentTabIndex(), i);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(main.getTabBackgroundColour(t).getARGB(), t == i ? 0xff63a8ffu : 0xffffffffu);
    }
    controller->setMainComponent(nullptr);
}

TEST_F(ControllerTest, PerformRunsEachCommandsActionAndLeavesUnknownOnesToTheApplication)
{
    startOnline();
    using Info = ZorDelegate::InvocationInfo;
    ui.expectDialog(setupTitle, setupMessage).press("Cancel");
    // perform returns true for a command it handles, even when its dialog is cancelled.
    EXPECT_TRUE(controller->perform(Info(ZorDelegate::cmdChangeLoudspeakerSetup)));
    ui.expectDialog("Revert Settings", "").press("Cancel");
    EXPECT_TRUE(controller->perform(Info(ZorDelegate::cmdRevertZor)));
    ui.expectAllAnswered();
    // Without a main component the page commands change nothing, and no application runs here.
    EXPECT_TRUE(controller->perform(Info(ZorDelegate::cmdShowOutputs)));
    // The quit command and an unknown id return false, leaving them to the application.
    EXPECT_FALSE(controller->perform(Info(juce::StandardApplicationCommandIDs::quit)));
    EXPECT_FALSE(controller->perform(Info(0x200099)));
    // None of these commands sent anything to the device.
    EXPECT_TRUE(zorsim::log().empty()) << logText();
}
