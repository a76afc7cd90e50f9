// The main window and its content: placement, limits, titles, geometry kept
// across starts, tabs, the preset combo, the splitter and the menus.
#include "engine_fixture.h"
#include "gui_test_util.h"
#include "shell_fixture.h"

#include "calibration/app/MainComponent.h"
#include "calibration/app/QuellaryApplication.h"
#include "calibration/tuning/TuningDialogFactory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using shell_test::ShellTest;
using Window = QuellaryApplication::MainWindow;

TEST(CalibrationWindowPlacement, StoredGeometryIsPulledIntoTheUserArea)
{
    // Each case holds the stored x, y, width and height, plus the rectangle placement must return
    // for a 1920 x 1040 user area with 720 as the last argument.
    struct Case { int x, y, w, h; juce::Rectangle<int> expected; };
    const juce::Rectangle<int> user(0, 0, 1920, 1040);
    const Case cases[] = {
        { -1, -1, -1, -1, { 259, -1, 1402, 720 } },          // first start: centred (y checked below)
        { 5000, 100, 3000, 2000, { 1670, 100, 1402, 877 } },
        { -2000, 50, 1200, 800, { 0, 50, 1200, 800 } },
        { 100, 5000, 1300, 760, { 100, 790, 1300, 760 } },
        { 300, 200, 1100, 780, { 300, 200, 1100, 780 } },
    };
    for (const Case& c : cases)
    {
        const auto r = Window::placement(user, c.x, c.y, c.w, c.h, 720);
        // An expected y of -1 marks the first-start case. It is compared with a centred 1402 x 720
        // rectangle instead.
        if (c.expected.getY() >= 0)
            EXPECT_EQ(r, c.expected) << c.x << "," << c.y;
        else
            EXPECT_EQ(r, user.withSizeKeepingCentre(1402, 720));
    }
    // A smaller display and a missing value: centred, never larger than the display.
    EXPECT_EQ(Window::placement({ 0, 0, 1280, 700 }, 10, -1, 900, 700, 720), juce::Rectangle<int>(0, 0, 1280, 700));
    // An area that does not start at the origin.
    EXPECT_EQ(Window::placement({ 100, 30, 1920, 1040 }, 0, 0, 1000, 800, 720),
              juce::Rectangle<int>(100, 30, 1000, 800));
}

TEST_F(ShellTest, WindowStartsOfflineWithLimitsAndStoresItsGeometry)
{
    // The window lives in a scope because its destruction stores the geometry, which is checked
    // after the block.
    juce::ApplicationCommandManager commands;
    {
        QLYPreferences prefs(options);
        Window window(prefs, ui, commands);
        // The offline start's expectations are set before initialise runs.
        expectOfflineStart();
        ASSERT_TRUE(window.initialise());
        EXPECT_EQ(engineState().device, nullptr);
        // Offline, the engine's model class and the project image's software type both read 8000.
        EXPECT_EQ(window.engine.modelClass, 8000);
        EXPECT_EQ(window.engine.projectImage.software_type, 8000);
        EXPECT_TRUE(engineState().libraryInitialised);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.getName(), "Zor Calibration - offline");
        auto* limits = window.getConstrainer();
        ASSERT_NE(limits, nullptr);
        // The minimum width is the tuning pane's required width plus 718.
        // SplitterSwitchesThePaneWidth shows that 718 is the results page's 713 plus 5.
        const int minWidth = window.getMainComponent()->getTuningLayout().getPane().getRequiredWidth() + 718;
        EXPECT_EQ(window.getMinimumWidth(), minWidth);
        EXPECT_EQ(limits->getMinimumWidth(), minWidth);
        EXPECT_EQ(limits->getMinimumHeight(), 730);
        EXPECT_EQ(limits->getMaximumWidth(), 10000);
        EXPECT_EQ(limits->getMaximumHeight(), 10000);
        // First start: 720 high content raised to the minimum height.
        EXPECT_EQ(window.getHeight(), 730);
        EXPECT_EQ(window.getWidth(), 1402);
        // While the window exists, its own look is the default look.
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &window.lookAndFeel);
        // updateTitle(true) drops the " - offline" suffix.
        window.updateTitle(true);
        EXPECT_EQ(window.getName(), "Zor Calibration");
        // Saving the project as "Test" names the window after it.
        const juce::File saved = folder.getChildFile("Test.zorc");
        ui.expectFile(zor::ui::FileMode::Save, "Save measurement data as...").answer(saved.getFullPathName().toStdString());
        EXPECT_TRUE(window.engine.saveMeasurementAs());
        EXPECT_TRUE(saved.existsAsFile());
        // A saved project's name follows two spaces, a dash and two spaces, unlike the offline
        // suffix.
        EXPECT_EQ(window.getName(), "Zor Calibration  -  Test");
        // These bounds are what the window's destruction stores.
        window.setBounds(120, 80, 1300, 800);
        zortest::saveSnapshot(window, "calibration_window_offline");
    }
    // After the window is gone, a default look still exists.
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), nullptr);
    QLYPreferences stored(options);
    EXPECT_EQ(stored.getLastWindowX(), 120);
    EXPECT_EQ(stored.getLastWindowY(), 80);
    EXPECT_EQ(stored.getLastWindowWidth(), 1300);
    EXPECT_EQ(stored.getLastWindowHeight(), 800);

    // The next start restores them.
    Window again(stored, ui, commands);
    expectOfflineStart();
    ASSERT_TRUE(again.initialise());
    EXPECT_EQ(again.getBounds(), juce::Rectangle<int>(120, 80, 1300, 800));
}

namespace {

struct MainFixture : public engine_test::EngineTest
{
    void SetUp() override
    {
        EngineTest::SetUp();
        // The engine is built on the fixture's preferences, UI, shell and dialog factory.
        // useDefaults runs before the main component exists, so the component is built from the
        // default project.
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell, &dialogs);
        useDefaults();
        main = std::make_unique<MainComponent>(engine.get());
    }
    void TearDown() override
    {
        // The main component is destroyed first. Its destruction clears its slots and listener
        // entry in the engine, as the end of TabsColoursAndTabChangeDuties checks.
        main.reset();
        EngineTest::TearDown();
    }
    // Returns the combo's (id, text) pairs in the order they are listed.
    std::vector<std::pair<int, juce::String>> comboItems()
    {
        std::vector<std::pair<int, juce::String>> out;
        auto& combo = main->getPresetCombo();
        for (int i = 0; i < combo.getNumItems(); ++i)
            out.emplace_back(combo.getItemId(i), combo.getItemText(i));
        return out;
    }
    TuningDialogFactory dialogs;
    std::unique_ptr<MainComponent> main;
};

// The main component on the simulated device and sound card, the analysis
// library set up and white noise chosen as the test signal.
struct MainOnSoundCard : public engine_test::SimEngineTest
{
    void SetUp() override
    {
        // The sound card test needs the measurement context initialised and the library set up,
        // with its "Processing Data..." task expected before the call.
        SimEngineTest::SetUp();
        useDefaults();
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        // The noise type is set in the project and copied into the engine's image, so the two
        // agree before the main component reads them.
        project().noise.type = 1;
        engine->projectImage.noise = project().noise;
        main = std::make_unique<MainComponent>(engine.get());
        engine->addListener(&listener);
    }
    void TearDown() override
    {
        // The listener is removed before the component and engine are torn down, so no
        // notification reaches it mid-teardown.
        engine->removeListener(&listener);
        main.reset();
        SimEngineTest::TearDown();
    }
    std::vector<std::string> log;
    // log is declared before listener, so it is constructed first and exists when the listener
    // takes its reference.
    engine_test::RecordingListener listener { "rec", log };
    std::unique_ptr<MainComponent> main;
};

}  // namespace

TEST_F(MainFixture, TabsColoursAndTabChangeDuties)
{
    EXPECT_EQ(main->getTabNames().joinIntoString("|"), "Measurement|Tuning|Testing");
    EXPECT_EQ(main->getTabBarDepth(), 30);
    EXPECT_EQ(main->getWidth(), 1024);
    EXPECT_EQ(main->getHeight(), 720);
    EXPECT_EQ(main->getCurrentTabIndex(), 0);
    EXPECT_EQ(engine->mainComponent, main.get());
    EXPECT_EQ(engine->calibrateLayoutComponent, &main->getTuningLayout());

    std::vector<std::string> log;
    engine_test::RecordingListener listener("rec", log);
    engine->addListener(&listener);
    // An emptied list of the Testing page shows whether it was refreshed.
    main->getTestingPage().modeCombo->clear(juce::dontSendNotification);
    // The names are split at the comma and trimmed, giving "Typed" and "Names" in the engine.
    main->getMeasurementPage().speakerNamesEditor.setText("Typed, Names", false);
    main->setCurrentTabIndex(2);
    // The current tab uses the accent colour, and the tab left behind turns white.
    EXPECT_EQ(main->getTabBackgroundColour(2).getARGB(), 0xff63a8ffu);
    EXPECT_EQ(main->getTabBackgroundColour(0).getARGB(), 0xffffffffu);
    // Switching to Testing refreshed the emptied combo, which now holds 2 items.
    EXPECT_EQ(main->getTestingPage().modeCombo->getNumItems(), 2);
    // The typed position names reach the engine (taken over as the settings,
    // which tells the listeners); the loudspeaker names' store tells them too.
    EXPECT_EQ(juce::String(engine->projectImage.measurement.names_spk[0]), "Typed");
    EXPECT_EQ(juce::String(engine->projectImage.measurement.names_spk[1]), "Names");
    // Notifications are recorded in the order they arrived; the codes are the engine's own.
    EXPECT_EQ(log, (std::vector<std::string> { "rec:5", "rec:5", "rec:2" }));

    // The engine's tab commands reach the tabs; "Calibration" is the "Tuning" tab.
    juce::ApplicationCommandTarget::InvocationInfo info(QLYDelegate::cmdShowCalibrationTab);
    // perform returns true when the engine handles the command.
    EXPECT_TRUE(engine->perform(info));
    EXPECT_EQ(main->getCurrentTabIndex(), 1);
    EXPECT_EQ(main->getCurrentTabName(), "Tuning");
    engine->removeListener(&listener);

    // A deleted main component leaves the engine's slot and listener list.
    main.reset();
    EXPECT_EQ(engine->mainComponent, nullptr);
    EXPECT_EQ(engine->calibrateLayoutComponent, nullptr);
    EXPECT_EQ(engine->measurementComponent, nullptr);
    EXPECT_TRUE(engine->listeners.isEmpty());
}

// Names typed on the Measurement page while its editor keeps the focus reach
// the engine before anything rewrites the editors, on every way off the page.
TEST_F(MainFixture, TypedPositionNamesAreStoredOnEveryWayOffThePage)
{
    using Invocation = juce::ApplicationCommandTarget::InvocationInfo;
    auto& page = main->getMeasurementPage();
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-typed-names", "", false);
    ASSERT_TRUE(dir.createDirectory());
    // Copies the first `count` fixed-size name slots into std::strings for comparison.
    const auto names = [](const qly_name* slots, int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.emplace_back(slots[i]);
        return out;
    };
    const std::vector<std::string> typedMics { "Front", "Sofa", "Back" };
    const std::vector<std::string> typedSpeakers { "Left", "Right" };

    const struct
    {
        const char* what;
        std::function<void()> leave;
    } ways[] = {
        { "the Tuning tab", [&] { main->setCurrentTabIndex(1); } },
        { "the Testing tab", [&] { main->setCurrentTabIndex(2); } },
        { "ctrl+K", [&] { engine->perform(Invocation(QLYDelegate::cmdShowCalibrationTab)); } },
        { "ctrl+A", [&] { engine->perform(Invocation(QLYDelegate::cmdShowTestingTab)); } },
        { "the Save command",
          [&] {
              ui.expectFile(zor::ui::FileMode::Save, "Save measurement data as...")
                  .answer(dir.getChildFile("names.zorc").getFullPathName().toStdString());
              engine->perform(Invocation(QLYDelegate::cmdSaveMeasurement));
              // The saved project already holds the typed names, and saving clears the modified
              // flag.
              EXPECT_EQ(names(engineState().savedProject.measurement.names_mic, 3), typedMics);
              EXPECT_FALSE(QLYDelegate::isProjectModified());
          } },
        { "quitting",
          [&] {
              ui.expectBox("Do you want to save the changes you made?",
                           "Your changes will be lost if you don't save them.")
                  .press("Cancel");
              // askSaveChanges returns false when the question is cancelled. The names must be
              // stored before the question is asked.
              EXPECT_FALSE(engine->askSaveChanges());
          } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.what);
        // Each way starts on the Measurement tab with three old microphone names and two old
        // loudspeaker names. The engine's image and the editors are reloaded from them.
        main->setCurrentTabIndex(0);
        qly_measurement_settings& m = project().measurement;
        m.nchan_mic = 3;
        for (int i = 0; i < 3; ++i)
            qly_set_name(m.names_mic[i], ("Old" + std::to_string(i)).c_str());
        for (int i = 0; i < 2; ++i)
            qly_set_name(m.names_spk[i], ("Spk" + std::to_string(i)).c_str());
        engine->projectImage = project();
        // The saved state is taken from this image, so afterwards only the typed names differ from
        // it.
        engine->updateSavedState();
        engine->hasSavedState = false;
        page.updateFromParameters();
        // This confirms the editor shows the reloaded names before typing, so the check after
        // leaving cannot pass on stale text.
        ASSERT_EQ(page.micNamesEditor.getText(), "Old0, Old1, Old2");

        // Typed; the editors keep the focus.
        page.micNamesEditor.setText("Front, Sofa , Back", true);
        page.speakerNamesEditor.setText("Left,Right", true);
        // Leaves the Measurement page in one of six ways.
        way.leave();

        EXPECT_EQ(names(engine->projectImage.measurement.names_mic, 3), typedMics);
        EXPECT_EQ(names(engine->projectImage.measurement.names_spk, 2), typedSpeakers);
        EXPECT_EQ(names(project().measurement.names_mic, 3), typedMics);
        EXPECT_EQ(names(project().measurement.names_spk, 2), typedSpeakers);
        // The editor is rewritten in normal form: "Front, Sofa , Back" becomes "Front, Sofa,
        // Back".
        EXPECT_EQ(page.micNamesEditor.getText(), "Front, Sofa, Back");
        // The editor's own store when it loses the focus later changes nothing.
        page.textEditorFocusLost(page.micNamesEditor);
        EXPECT_EQ(names(project().measurement.names_mic, 3), typedMics);
    }
    dir.deleteRecursively();
}

TEST_F(MainFixture, PresetComboListsActivePresetsAndFollowsTheComparison)
{
    qly_project& image = engine->projectImage;
    // Preset slots are indexed from 0, and a slot's combo id is its index plus 2. That is why
    // Concert in slot 0 is id 2.
    std::strcpy(image.main.preset_name[0], "Concert");
    image.main.preset_on[0] = 1;
    std::strcpy(image.main.preset_name[2], "Night");
    image.main.preset_on[2] = 0;     // inactive: not listed
    std::strcpy(image.main.preset_name[4], "");
    image.main.preset_on[4] = 1;     // empty name: not listed
    // Preset -1 is the default configuration, id 1.
    image.main.preset = -1;
    engine->notifyListeners(QLYDelegate::presetsChanged);
    using Items = std::vector<std::pair<int, juce::String>>;
    // Of the three named slots, only slot 0 is both active and non-empty. Id 12 is Edit Presets
    // and id 13 is Copy Presets.
    EXPECT_EQ(comboItems(), (Items { { 1, "Default DSP Config" }, { 2, "Concert" }, { 12, "Edit Presets..." },
                                     { 13, "Copy Presets..." } }));
    EXPECT_EQ(main->getPresetCombo().getSelectedId(), 1);

    // The current preset is inactive: no selection.
    image.main.preset = 2;
    main->refreshPresetCombo();
    EXPECT_EQ(main->getPresetCombo().getSelectedId(), 0);
    EXPECT_TRUE(main->getPresetCombo().isEnabled());

    struct Case { bool before; int lock; bool enabled; };
    // While "Before" is active, the combo is disabled unless lock is 1. Outside "Before" it is
    // enabled.
    for (const Case c : { Case { true, 0, false }, Case { true, 1, true }, Case { false, 0, true } })
    {
        engine->beforeActive = c.before;
        image.main.lock = c.lock;
        main->refreshPresetCombo();
        EXPECT_EQ(main->getPresetCombo().isEnabled(), c.enabled) << c.before << c.lock;
    }
}

TEST_F(MainFixture, PresetComboChoicesSelectPresetsAndOpenTheDialogs)
{
    qly_project& p = project();
    std::strcpy(p.main.preset_name[0], "Concert");
    p.main.preset_on[0] = 1;
    std::strcpy(p.main.preset_name[3], "Club");
    p.main.preset_on[3] = 1;
    p.main.preset = -1;
    p.mixer.gain_trim[0] = 0.0f;
    p.presets[0].gain_trim[0] = 3.0f;
    p.presets[3].gain_trim[0] = -2.0f;
    engine->projectImage = p;
    engine->notifyListeners(QLYDelegate::presetsChanged);
    auto& combo = main->getPresetCombo();
    // sendNotificationSync makes the combo's handler finish before choose returns.
    const auto choose = [&](int id) { combo.setSelectedId(id, juce::sendNotificationSync); };

    // Ids 2 to 11 are the presets 0 to 9, id 1 the default configuration.
    struct Case { int id, preset; float trim; };
    // Id 5 selects slot 3 and loads its trim of -2. Id 1 returns to preset -1 with the mixer trim
    // of 0.
    for (const Case c : { Case { 2, 0, 3.0f }, Case { 5, 3, -2.0f }, Case { 1, -1, 0.0f } })
    {
        choose(c.id);
        EXPECT_EQ(p.main.preset, c.preset) << c.id;
        EXPECT_EQ(engine->projectImage.main.preset, c.preset) << c.id;
        // The choice updates both the engine state's project and the engine's image.
        EXPECT_EQ(p.mixer.gain_trim[0], c.trim) << c.id;
        EXPECT_EQ(engine->projectImage.mixer.gain_trim[0], c.trim) << c.id;
    }

    // "Copy Presets..." and "Edit Presets..." open their windows; the combo shows
    // the current preset again afterwards.
    choose(2);
    // Each dialog's expected answer is queued before the choice that opens it, because the choice
    // runs synchronously.
    ui.expectDialog("Copy Presets:", "\n\n").press("Cancel");
    choose(13);
    // After Cancel, the combo is set back to id 2, the current preset 0.
    EXPECT_EQ(combo.getSelectedId(), 2);
    ui.expectDialog("Edit Presets", zor::ui::Match::any()).press("Cancel");
    choose(12);
    EXPECT_EQ(combo.getSelectedId(), 2);
    EXPECT_EQ(p.main.preset, 0);
}

TEST_F(MainOnSoundCard, TheMeasurementTabStopsATestSignal)
{
    openDevice();
    // Noise is started from the Testing tab.
    main->setCurrentTabIndex(2);
    ASSERT_TRUE(engine->startNoise());
    main->setCurrentTabIndex(1);
    EXPECT_TRUE(engine->noisePlaying) << "the Tuning tab leaves it playing";
    main->setCurrentTabIndex(0);
    EXPECT_FALSE(engine->noisePlaying);
    // Exactly one "rec:9" notification accompanies the stop.
    EXPECT_EQ(std::count(log.begin(), log.end(), "rec:9"), 1);
}

TEST_F(MainFixture, SplitterSwitchesThePaneWidth)
{
    auto& layout = main->getTuningLayout();
    const int required = layout.getPane().getRequiredWidth();
    // The pane takes its required width. The results page gets the remaining 900 less 5 px.
    layout.setSize(required + 900, 700);
    EXPECT_EQ(layout.getMinimumWidth(), required + 718);
    EXPECT_EQ(main->getMinimumWidth(), required + 718);
    EXPECT_EQ(layout.getPaneSwitcher().getWidth(), required);
    EXPECT_EQ(layout.getResultsPage().getWidth(), 900 - 5);

    // The click is handled through the message loop, so messages are pumped before checking.
    layout.getSplitter().triggerClick();
    zortest::pumpMessages(20);
    EXPECT_TRUE(layout.isEqPaneMinimised());
    EXPECT_EQ(layout.getPaneSwitcher().getCurrentTabIndex(), 1);
    // Minimised, the pane switcher shows tab 1 at 144 px. The results page gains the width the
    // pane gave up.
    EXPECT_EQ(layout.getPaneSwitcher().getWidth(), 144);
    EXPECT_EQ(layout.getResultsPage().getWidth(), required + 900 - 5 - 144);

    layout.getSplitter().triggerClick();
    zortest::pumpMessages(20);
    EXPECT_FALSE(layout.isEqPaneMinimised());
    EXPECT_EQ(layout.getPaneSwitcher().getCurrentTabIndex(), 0);
    EXPECT_EQ(layout.getPaneSwitcher().getWidth(), required);

    // At the minimum width the results page keeps its 713 px.
    layout.setSize(layout.getMinimumWidth(), 700);
    EXPECT_EQ(layout.getResultsPage().getWidth(), 713);
    // Minimising through the setter also sets the splitter's toggle state.
    layout.setEqPaneMinimised(true);
    EXPECT_TRUE(layout.getSplitter().getToggleState());
    EXPECT_EQ(layout.getPaneSwitcher().getWidth(), 144);
}

// The menus as the framework builds them, in several engine states.
TEST_F(MainFixture, MenusShowTextsKeysAndStatesOfTheEngine)
{
    juce::ApplicationCommandManager commands;
    // Commands are registered from the engine, and it is the first target, so menu enabled and
    // ticked states come from the engine.
    commands.registerAllCommandsForTarget(engine.get());
    commands.setFirstCommandTarget(engine.get());
    QLYMenuBar bar(commands);
    EXPECT_EQ(bar.getMenuBarNames().joinIntoString("|"), "File|Measure|Mixer|Window|Help");

    // One line per item: text, key, then "-" for disabled and "v" for ticked.
    const auto lines = [&](const char* name) {
        juce::StringArray out;
        // The menu is chosen by its name; the index argument is 0 every time.
        const juce::PopupMenu menu = bar.getMenuForIndex(0, name);
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
            {
                out.add("---");
                continue;
            }
            // Only a command's first assigned key is listed.
            const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand(item.itemID);
            out.add(item.text + "|" + (keys.isEmpty() ? juce::String() : keys.getFirst().getTextDescription())
                    + (item.isEnabled ? "" : "|-")
                    + (item.isTicked ? "|v" : ""));
        }
        return out.joinIntoString("\n");
    };
    EXPECT_EQ(lines("File"), "Open Measurement ...|ctrl + O\nSave Measurement ...|ctrl + S\n"
                             "Save Measurement As ...|ctrl + shift + S\nSave Report ...|ctrl + R\nExport .zor|\n"
                             "Import .zor|\nRevert to Saved||-\n---\nQuit|");
    EXPECT_EQ(lines("Measure"), "Test Sweep|ctrl + T\nMeasure|ctrl + M\nVerification|ctrl + shift + M|-");
    EXPECT_EQ(lines("Mixer"), "Compute Gains & Delays|\n---\nReset|\nRevert to Saved||-\nRevert to Zor||-\n---\n"
                              "Before|\\|-");
    EXPECT_EQ(lines("Window"), "Measurement|ctrl + M\nCalibration|ctrl + K\nTesting|ctrl + A");
    EXPECT_EQ(lines("Help"), "About ...|");
    // A name the bar does not know gives an empty menu.
    EXPECT_EQ(lines("Edit"), "");

    // With a saved state and during "Before".
    engine->hasSavedState = true;
    engine->beforeActive = true;
    // commandStatusChanged makes the manager ask the engine for states again before the menus are
    // rebuilt.
    commands.commandStatusChanged();
    EXPECT_EQ(lines("Mixer"), "Compute Gains & Delays||-\n---\nReset||-\nRevert to Saved|\nRevert to Zor||-\n---\n"
                              "Before|\\|v");
    // Only the part of the File menu before Export is compared.
    EXPECT_EQ(lines("File").upToFirstOccurrenceOf("\nExport", false, false),
              "Open Measurement ...|ctrl + O\nSave Measurement ...|ctrl + S|-\n"
              "Save Measurement As ...|ctrl + shift + S|-\nSave Report ...|ctrl + R|-");
    engine->beforeActive = false;

    // With measurement data taken at each position per loudspeaker.
    EngineState& s = engineState();
    // A non-empty measurement buffer, with loudspeakers measured at each position, enables
    // Verification.
    s.measurementBuffer.assign(16, 0.0f);
    s.project.measurement.spk_each_position = 1;
    s.project.measurement.mic_each_position = 0;
    EXPECT_EQ(lines("Measure"), "Test Sweep|ctrl + T\nMeasure|ctrl + M\nVerification|ctrl + shift + M");

    // ctrl+M belongs to both items; the key selects the Measurement tab.
    main->setCurrentTabIndex(2);
    EXPECT_EQ(commands.getKeyMappings()->findCommandForKeyPress(
                  juce::KeyPress('m', juce::ModifierKeys::commandModifier, 0)),
              QLYDelegate::cmdShowMeasurementTab);
    EXPECT_TRUE(commands.getKeyMappings()->keyPressed(juce::KeyPress('m', juce::ModifierKeys::commandModifier, 0),
                                                     nullptr));
    zortest::pumpMessages(30);
    EXPECT_EQ(main->getCurrentTabIndex(), 0);
    // The first target is cleared so the manager no longer points at the engine.
    commands.setFirstCommandTarget(nullptr);
}

// The window's start-up on the simulated unit: no prompt but the read, the
// title without " - offline", calibration mode on while the window lives and
// off once it is gone.
TEST_F(ShellTest, WindowStartsOnlineAndLeavesCalibrationModeWhenClosed)
{
    // Returns the first payload byte of the last accepted, non-empty write to group 2 index 20 in
    // the simulator's log, or -1 if there is none.
    const auto calibrationMode = [] {
        int last = -1;
        for (const auto& t : zorsim::log())
            if (t.write && t.group == 2 && t.index == 20 && !t.refused && !t.payload.empty())
                last = t.payload[0];
        return last;
    };
    juce::ApplicationCommandManager commands;
    QLYPreferences prefs(options);
    {
        Window window(prefs, ui, commands);
        // The online start's expectations are set before initialise runs.
        expectOnlineStart();
        ASSERT_TRUE(window.initialise());
        ASSERT_NE(engineState().device, nullptr);
        EXPECT_EQ(engineState().connectionState, 1);
        // Online, the model class reads 16000, and the title has no offline suffix.
        EXPECT_EQ(window.engine.modelClass, 16000);
        EXPECT_EQ(window.getName(), "Zor Calibration");
        EXPECT_EQ(calibrationMode(), 1);
        EXPECT_TRUE(engineState().libraryInitialised);
        EXPECT_EQ(window.getMainComponent()->getCurrentTabIndex(), 0);
        EXPECT_FALSE(window.getMainComponent()->getTuningLayout().isEqPaneMinimised());
        zortest::saveSnapshot(window, "calibration_window_online");
    }
    // After the window is destroyed, the last write is 0 and the simulator holds no open handles.
    EXPECT_EQ(calibrationMode(), 0);
    EXPECT_EQ(zorsim::open_handles(), 0);
    EXPECT_EQ(engineState().device, nullptr);
}
