// The engine's commands: texts, keys and states, their registration order, the
// Before/After comparison, Start/Stop and forwarding to the application.
#include "engine_fixture.h"

#include <cstring>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using Strings = std::vector<std::string>;
using D = QLYDelegate;

// JUCE's commandModifier stands for Ctrl on Windows and Linux and for Cmd on macOS, so the table's
// Ctrl+ keys follow the platform's usual shortcut key.
constexpr int kCtrl = juce::ModifierKeys::commandModifier;
constexpr int kShift = juce::ModifierKeys::shiftModifier;

// One row of the expected command texts; a key of 0 means the command must have no default key
// press at all, and modifiers then stays 0.
struct CommandRow
{
    juce::CommandID id;
    const char* shortName;
    const char* description;
    const char* category;
    int key;
    int modifiers;
};

// Ctrl+M appears twice, for the Measurement tab and for Measure, so TextsCategoriesAndKeys checks
// each command's own default key and CtrlMGoesToTheMeasurementTab checks which of the two the key
// mapping resolves to.
const CommandRow kTable[] = {
    {D::cmdOpenMeasurement, "Open Measurement ...", "Open measurement data", "General", 'O', kCtrl},
    {D::cmdSaveMeasurement, "Save Measurement ...", "Save measurement data", "General", 'S', kCtrl},
    {D::cmdSaveMeasurementAs, "Save Measurement As ...", "Save measurement data. Always create a new measurement file.",
     "General", 'S', kCtrl | kShift},
    {D::cmdSaveReport, "Save Report ...", "Save report data", "General", 'R', kCtrl},
    {D::cmdRevertToSaved, "Revert to Saved", "Revert to saved state.", "Editing", 0, 0},
    {D::cmdExportZor, "Export .zor", "Export calibration parameters as .zor file", "Editing", 0, 0},
    {D::cmdImportZor, "Import .zor", "Import tuning parameters of a .zor file", "Editing", 0, 0},
    {D::cmdShowAbout, "About ...", "", "General", 0, 0},
    {D::cmdResetMixer, "Reset", "Reset mixer.", "Editing", 0, 0},
    {D::cmdRevertMixerToSaved, "Revert to Saved", "Revert mixer to saved state.", "Editing", 0, 0},
    {D::cmdRevertMixerToZor, "Revert to Zor", "Revert mixer to Zor state.", "Editing", 0, 0},
    {D::cmdComputeGainsDelays, "Compute Gains & Delays", "Compute gain and delays for a given microphone position.",
     "Editing", 0, 0},
    {D::cmdShowMeasurementTab, "Measurement", "Measurement Tab", "Windows", 'M', kCtrl},
    {D::cmdShowCalibrationTab, "Calibration", "Calibration Tab", "Windows", 'K', kCtrl},
    {D::cmdShowTestingTab, "Testing", "Testing Tab", "Windows", 'A', kCtrl},
    {D::cmdShowDemoTab, "Demo", "Demo Tab", "Windows", 'D', kCtrl},
    {D::cmdShowYlmoTab, "YLMO", "YLMO Tab", "Windows", 'F', kCtrl},
    {D::cmdTestSweep, "Test Sweep", "Test Sweep", "General", 'T', kCtrl},
    {D::cmdMeasure, "Measure", "Measure", "General", 'M', kCtrl},
    {D::cmdVerification, "Verification", "Verification Measurement", "General", 'M', kCtrl | kShift},
    {D::cmdBeforeAfter, "Before", "Before / After comparison", "General", '\\', 0},
    {D::cmdStartStop, "Start / Stop", "Start and stop audio playback", "General", juce::KeyPress::spaceKey, 0},
};

class Commands : public EngineTest
{
protected:
    // Every test here starts from the engine's default project, so flags such as lock and the
    // measurement settings have known values before a test changes them.
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
    }

    // Seeds the info with the id and lets the engine fill in texts, keys and flags; the flags
    // drive enabled() and ticked() below.
    juce::ApplicationCommandInfo info(juce::CommandID id)
    {
        juce::ApplicationCommandInfo i(id);
        engine->getCommandInfo(id, i);
        return i;
    }
    bool enabled(juce::CommandID id) { return (info(id).flags & juce::ApplicationCommandInfo::isDisabled) == 0; }
    bool ticked(juce::CommandID id) { return (info(id).flags & juce::ApplicationCommandInfo::isTicked) != 0; }
    // The result is the engine's own answer: false means the id was not handled, which
    // UnknownIdsGoToTheApplication relies on.
    bool perform(juce::CommandID id) { return engine->perform(juce::ApplicationCommandTarget::InvocationInfo(id)); }
};

TEST_F(Commands, TextsCategoriesAndKeys)
{
    for (const CommandRow& row : kTable) {
        const juce::ApplicationCommandInfo i = info(row.id);
        // The id is printed in hex so that a failing row can be matched to its command.
        EXPECT_EQ(i.shortName, row.shortName) << std::hex << row.id;
        EXPECT_EQ(i.description, row.description) << std::hex << row.id;
        EXPECT_EQ(i.categoryName, row.category) << std::hex << row.id;
        if (row.key == 0) {
            EXPECT_TRUE(i.defaultKeypresses.isEmpty()) << std::hex << row.id;
        } else {
            ASSERT_EQ(i.defaultKeypresses.size(), 1) << std::hex << row.id;
            EXPECT_EQ(i.defaultKeypresses[0], juce::KeyPress(row.key, juce::ModifierKeys(row.modifiers), 0))
                << std::hex << row.id;
        }
    }
}

// The list is compared element by element, so a reordering fails even if the same ids are
// registered; quit must come first.
TEST_F(Commands, RegisteredInTheirMenuOrderAfterQuit)
{
    juce::Array<juce::CommandID> ids;
    engine->getAllCommands(ids);
    const juce::Array<juce::CommandID> expected {
        juce::StandardApplicationCommandIDs::quit, 0x200010, 0x200020, 0x200021, 0x200022, 0x200030, 0x200050,
        0x200051, 0x200023, 0x200024, 0x200025, 0x200052, 0x200060, 0x200070, 0x200080, 0x200090,
        0x2000c0, 0x2000c1, 0x2000c2, 0x2000c3, 0x2000c4};
    EXPECT_EQ(ids, expected);
    // The engine names no next target, so JUCE never passes an unknown id on by itself;
    // UnknownIdsGoToTheApplication shows the engine forwarding such ids to the shell instead.
    EXPECT_EQ(engine->getNextCommandTarget(), nullptr);
}

TEST_F(Commands, EnabledStatesOverBeforeLockAndDevice)
{
    // Each rule gives the expected enabled state from the three switches. For example, with before
    // 1 and lock 0, Save is disabled; with before 1 and lock 1, it is enabled again.
    struct Expect { juce::CommandID id; bool (*enabledWhen)(bool before, bool lock, bool offline); };
    const Expect expect[] = {
        {D::cmdOpenMeasurement, [](bool, bool, bool) { return true; }},
        {D::cmdSaveMeasurement, [](bool b, bool l, bool) { return !(b && !l); }},
        {D::cmdSaveReport, [](bool b, bool l, bool) { return !(b && !l); }},
        {D::cmdSaveMeasurementAs, [](bool b, bool, bool) { return !b; }},
        {D::cmdResetMixer, [](bool b, bool, bool) { return !b; }},
        {D::cmdComputeGainsDelays, [](bool b, bool, bool) { return !b; }},
        {D::cmdRevertMixerToZor, [](bool b, bool, bool o) { return !b && !o; }},
        {D::cmdExportZor, [](bool, bool, bool) { return true; }},
        {D::cmdStartStop, [](bool, bool, bool) { return true; }},
        {D::cmdMeasure, [](bool, bool, bool) { return true; }},
    };
    // A zero-filled handle on the stack; only its address is stored, so that the device counts as
    // open.
    zor_device fakeOpen {};
    // All eight combinations of before, lock and offline are checked against every rule.
    for (int before = 0; before < 2; ++before)
        for (int lock = 0; lock < 2; ++lock)
            for (int offline = 0; offline < 2; ++offline) {
                engine->beforeActive = before;
                project().main.lock = lock;
                // Only the handle's presence is read here; no call reaches it.
                engineState().device = offline ? nullptr : &fakeOpen;
                for (const Expect& e : expect)
                    EXPECT_EQ(enabled(e.id), e.enabledWhen(before, lock, offline))
                        << std::hex << e.id << std::dec << " before " << before << " lock " << lock << " offline "
                        << offline;
            }
    // Clears the handle so that no pointer to the stack object outlives this test.
    engineState().device = nullptr;
}

TEST_F(Commands, SavedStateAndMeasurementGateTheirCommands)
{
    // With no saved state there is nothing to revert to or compare with, so all three commands
    // start disabled.
    for (auto id : {D::cmdRevertToSaved, D::cmdRevertMixerToSaved, D::cmdBeforeAfter})
        EXPECT_FALSE(enabled(id)) << std::hex << id;
    engine->hasSavedState = true;
    for (auto id : {D::cmdRevertToSaved, D::cmdRevertMixerToSaved, D::cmdBeforeAfter})
        EXPECT_TRUE(enabled(id)) << std::hex << id;

    EXPECT_FALSE(ticked(D::cmdBeforeAfter));
    // The Before/After item shows its tick only while the saved state is active.
    engine->beforeActive = true;
    EXPECT_TRUE(ticked(D::cmdBeforeAfter));

    // Verification needs measured responses, a loudspeaker mode and one microphone per pass.
    EXPECT_FALSE(enabled(D::cmdVerification));
    // Any non-empty buffer counts as measured responses; the values are never read.
    engineState().measurementBuffer.assign(16, 0.0f);
    EXPECT_TRUE(enabled(D::cmdVerification));
    project().measurement.mic_each_position = 1;
    EXPECT_FALSE(enabled(D::cmdVerification));
    // Mic per pass is put back first, so the next check isolates the loudspeaker setting.
    project().measurement.mic_each_position = 0;
    project().measurement.spk_each_position = 0;
    EXPECT_FALSE(enabled(D::cmdVerification));
}

TEST_F(Commands, BackslashTwiceRestoresTheMixerExactly)
{
    Strings log;
    RecordingListener listener("l", log);
    engine->addListener(&listener);
    engine->hasSavedState = true;
    // A reference, not a copy: the checks below see whatever the command writes into the project's
    // mixer.
    qly_mixer& working = project().mixer;
    working.gain_trim[3] = -7.25f;
    working.eq[2][4] = {5, 321.0f, 2.5f, 3.0f};
    working.center = 0.3f;
    // A byte copy of the edited mixer that the second press must reproduce exactly; memcmp
    // compares the eq entry and the center, not only the gain.
    const qly_mixer original = working;
    // The saved mixer and preset 2 get different trims (1 and 2), so the value read back shows
    // which source Before used.
    engineState().savedProject.mixer.gain_trim[3] = 1.0f;
    engineState().savedProject.presets[2].gain_trim[3] = 2.0f;

    ASSERT_TRUE(perform(D::cmdBeforeAfter));
    EXPECT_TRUE(engine->beforeActive);
    EXPECT_EQ(working.gain_trim[3], 1.0f);   // the saved state's working mixer (no preset)
    EXPECT_EQ(std::memcmp(&engine->projectImage.mixer, &working, sizeof working), 0);
    // The listener must be called twice, in this order, for one press.
    EXPECT_EQ(log, (Strings {"l:3", "l:2"}));
    // Every view except the distortion view is marked for redraw.
    for (int v = 0; v < D::numViews; ++v)
        EXPECT_EQ(engine->viewDirty[v], v != D::viewDistortion);

    ASSERT_TRUE(perform(D::cmdBeforeAfter));
    EXPECT_FALSE(engine->beforeActive);
    EXPECT_EQ(std::memcmp(&working, &original, sizeof original), 0);
    EXPECT_EQ(std::memcmp(&engine->projectImage.mixer, &original, sizeof original), 0);

    // With a preset chosen in the saved state, "Before" plays that preset.
    engineState().savedProject.main.preset = 2;
    // With main.preset set to 2, Before takes presets[2], so trim 3 reads 2.0 rather than the
    // saved mixer's 1.0.
    perform(D::cmdBeforeAfter);
    EXPECT_EQ(working.gain_trim[3], 2.0f);
    perform(D::cmdBeforeAfter);
    EXPECT_EQ(std::memcmp(&working, &original, sizeof original), 0);
}

// With the lock on, a second press does not leave Before: the command only switches it on.
TEST_F(Commands, WithLockBeforeStaysOn)
{
    engine->hasSavedState = true;
    project().main.lock = 1;
    perform(D::cmdBeforeAfter);
    EXPECT_TRUE(engine->beforeActive);
    perform(D::cmdBeforeAfter);
    EXPECT_TRUE(engine->beforeActive);
}

TEST_F(Commands, CtrlMGoesToTheMeasurementTab)
{
    // The manager collects each command's default keys in registration order, the same way the
    // running application would.
    juce::ApplicationCommandManager manager;
    manager.registerAllCommandsForTarget(engine.get());
    auto* keys = manager.getKeyMappings();
    // The key press is written with a lowercase 'm' while the table uses 'M'; JUCE compares letter
    // key codes without regard to case, so both match.
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('m', juce::ModifierKeys(kCtrl), 0)),
              D::cmdShowMeasurementTab);
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('\\', juce::ModifierKeys(), 0)), D::cmdBeforeAfter);
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress(juce::KeyPress::spaceKey)), D::cmdStartStop);
    // The demo and in-car tuning tabs are not registered: their keys do nothing.
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('d', juce::ModifierKeys(kCtrl), 0)), 0);
    EXPECT_EQ(keys->findCommandForKeyPress(juce::KeyPress('f', juce::ModifierKeys(kCtrl), 0)), 0);
}

struct Main : MainSlot
{
    int getCurrentTabIndex() override { return tab; }
    void setCurrentTabIndex(int t) override { tab = t; }
    int tab = 0;
};
// Counts refreshes of the audio page; its tab answers are fixed.
struct Audio : AudioSlot
{
    void updateFromParameters() override { ++refreshes; }
    int getNumTabs() override { return 2; }
    int getCurrentTab() override { return 0; }
    void setCurrentTab(int) override {}
    int refreshes = 0;
};
// Song 2 is selected and nothing is loaded (-1), so the first start must load song 2.
struct Demo : DemoSlot
{
    void updateFromParameters() override { ++refreshes; }
    void loadSong(int song) override { loaded = song; ++loads; }
    int getSelectedSong() override { return selected; }
    int getLoadedSong() override { return loaded; }
    int selected = 2, loaded = -1, refreshes = 0, loads = 0;
};

TEST_F(Commands, TabCommandsSelectTheMainTab)
{
    Main main;
    // Without a registered main page the command still reports itself handled.
    EXPECT_TRUE(perform(D::cmdShowCalibrationTab));   // no main page yet: nothing to select
    engine->registerComponent(&main);
    EXPECT_TRUE(perform(D::cmdShowCalibrationTab));
    EXPECT_EQ(main.tab, 1);
    EXPECT_TRUE(perform(D::cmdShowMeasurementTab));
    EXPECT_EQ(main.tab, 0);
    // The demo and YLMO tab commands are handled but leave the main tab where it was (0).
    EXPECT_TRUE(perform(D::cmdShowDemoTab));
    EXPECT_TRUE(perform(D::cmdShowYlmoTab));
    EXPECT_EQ(main.tab, 0);
}

TEST_F(Commands, StartStopByShownTab)
{
    Main main;
    Audio audio;
    Demo demo;
    engine->registerComponent(&main);
    engine->registerComponent(&audio);
    engine->registerComponent(&demo);

    // The in-car tuning page: nothing at all.
    main.tab = 4;
    // Tab 4 is the in-car tuning page: the press is handled but touches neither page.
    EXPECT_TRUE(perform(D::cmdStartStop));
    EXPECT_EQ(audio.refreshes + demo.refreshes + demo.loads, 0);

    // Starting without a device is refused with its alert each time.
    const char* noDevice =
        "To play test signals (except with headphones simulation), restart Zor Calibration with Zor connected";
    // Three alerts are queued up front for the three starts below, each refused because no device
    // is open; the fixture's teardown fails if one is left unanswered.
    ui.expectBox("Alert", noDevice);
    ui.expectBox("Alert", noDevice);
    ui.expectBox("Alert", noDevice);

    // The demo page loads its selected song first and is refreshed.
    main.tab = 3;
    EXPECT_TRUE(perform(D::cmdStartStop));
    EXPECT_EQ(demo.loaded, 2);
    EXPECT_EQ(demo.refreshes, 1);
    // The audio page is refreshed once for each start, even a refused one: 1 here, 3 after the
    // third press.
    EXPECT_EQ(audio.refreshes, 1);
    perform(D::cmdStartStop);
    EXPECT_EQ(demo.loads, 1);   // already loaded

    // Elsewhere the demo page is left alone.
    main.tab = 2;
    demo.selected = 0;
    perform(D::cmdStartStop);
    EXPECT_EQ(demo.loads, 1);
    EXPECT_EQ(demo.refreshes, 2);
    EXPECT_EQ(audio.refreshes, 3);
    // Since every start was refused, playback never begins.
    EXPECT_FALSE(engine->noisePlaying);
}

TEST_F(Commands, UnknownIdsGoToTheApplication)
{
    const juce::CommandID foreign = 0x1234;
    // An id the engine does not know is passed to the application shell and reported as not
    // handled.
    EXPECT_FALSE(perform(foreign));
    EXPECT_EQ(shell.performed, (std::vector<juce::CommandID> {foreign}));

    EXPECT_TRUE(perform(juce::StandardApplicationCommandIDs::quit));
    EXPECT_EQ(shell.quits, 1);

    // The command info for quit also comes from the shell, whose last recorded request is that id.
    juce::ApplicationCommandInfo i = info(juce::StandardApplicationCommandIDs::quit);
    EXPECT_EQ(i.shortName, "Quit");
    EXPECT_EQ(shell.infoRequests.back(), juce::StandardApplicationCommandIDs::quit);

    // A second delegate built from the preferences and the UI host only, without the fixture's
    // shell, has nowhere to pass the foreign id on to and returns false.
    QLYDelegate alone(prefs, ui);
    EXPECT_FALSE(alone.perform(juce::ApplicationCommandTarget::InvocationInfo(foreign)));
}

}  // namespace
