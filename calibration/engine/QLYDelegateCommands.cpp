// The menu commands and keyboard shortcuts of Zor Calibration's window.
#include "QLYDelegate.h"

namespace {

// One row of the command table: the id, the text shown in the menu, the longer description, the
// category that groups it, and an optional default shortcut built from key and modifiers.
struct CommandText
{
    juce::CommandID id;
    const char* shortName;
    const char* description;
    const char* category;
    // The key is either a character such as 'O' or a JUCE key constant such as KeyPress::spaceKey.
    int key;            // 0: no default key
    int modifiers;
};

using juce::KeyPress;
using juce::ModifierKeys;

// JUCE's commandModifier is the Command key on macOS and Ctrl on other platforms, so each shortcut
// below follows the platform.
constexpr int kCtrl = ModifierKeys::commandModifier;

// findCommand searches this table by id, so row order does not matter, but if an id appeared twice
// only its first row would be used. Rows with key 0 get no shortcut; Save As is 'S' with command
// plus shift, while Save is 'S' with command alone.
const CommandText kCommands[] = {
    {QLYDelegate::cmdOpenMeasurement, "Open Measurement ...", "Open measurement data", "General", 'O', kCtrl},
    {QLYDelegate::cmdSaveMeasurement, "Save Measurement ...", "Save measurement data", "General", 'S', kCtrl},
    {QLYDelegate::cmdSaveMeasurementAs, "Save Measurement As ...",
     "Save measurement data. Always create a new measurement file.", "General", 'S',
     kCtrl | ModifierKeys::shiftModifier},
    {QLYDelegate::cmdSaveReport, "Save Report ...", "Save report data", "General", 'R', kCtrl},
    {QLYDelegate::cmdRevertToSaved, "Revert to Saved", "Revert to saved state.", "Editing", 0, 0},
    {QLYDelegate::cmdExportZor, "Export .zor", "Export calibration parameters as .zor file", "Editing", 0, 0},
    {QLYDelegate::cmdImportZor, "Import .zor", "Import tuning parameters of a .zor file", "Editing", 0, 0},
    {QLYDelegate::cmdShowAbout, "About ...", "", "General", 0, 0},
    {QLYDelegate::cmdResetMixer, "Reset", "Reset mixer.", "Editing", 0, 0},
    {QLYDelegate::cmdRevertMixerToSaved, "Revert to Saved", "Revert mixer to saved state.", "Editing", 0, 0},
    {QLYDelegate::cmdRevertMixerToZor, "Revert to Zor", "Revert mixer to Zor state.", "Editing", 0, 0},
    {QLYDelegate::cmdComputeGainsDelays, "Compute Gains & Delays",
     "Compute gain and delays for a given microphone position.", "Editing", 0, 0},
    {QLYDelegate::cmdShowMeasurementTab, "Measurement", "Measurement Tab", "Windows", 'M', kCtrl},
    {QLYDelegate::cmdShowCalibrationTab, "Calibration", "Calibration Tab", "Windows", 'K', kCtrl},
    {QLYDelegate::cmdShowTestingTab, "Testing", "Testing Tab", "Windows", 'A', kCtrl},
    {QLYDelegate::cmdShowDemoTab, "Demo", "Demo Tab", "Windows", 'D', kCtrl},
    {QLYDelegate::cmdShowYlmoTab, "YLMO", "YLMO Tab", "Windows", 'F', kCtrl},
    {QLYDelegate::cmdTestSweep, "Test Sweep", "Test Sweep", "General", 'T', kCtrl},
    {QLYDelegate::cmdMeasure, "Measure", "Measure", "General", 'M', kCtrl},
    {QLYDelegate::cmdVerification, "Verification", "Verification Measurement", "General", 'M',
     kCtrl | ModifierKeys::shiftModifier},
    {QLYDelegate::cmdBeforeAfter, "Before", "Before / After comparison", "General", '\\', 0},
    {QLYDelegate::cmdStartStop, "Start / Stop", "Start and stop audio playback", "General", KeyPress::spaceKey, 0},
};

// A linear search that returns nullptr for any id not in the table, such as the quit command;
// getCommandInfo and perform use that nullptr to hand the id on to the shell.
const CommandText* findCommand(juce::CommandID id)
{
    for (const auto& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

}  // namespace

// Returning nullptr ends the target chain here; ids this delegate does not know are passed to
// shell directly in getCommandInfo and perform.
juce::ApplicationCommandTarget* QLYDelegate::getNextCommandTarget()
{
    return nullptr;
}

// Registers quit first, then a fixed list of ids with the command manager. Only ids that also
// appear in kCommands get their text and shortcut from this delegate.
void QLYDelegate::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(juce::StandardApplicationCommandIDs::quit);
    const juce::CommandID ids[] = {
        cmdOpenMeasurement, cmdSaveMeasurement, cmdSaveMeasurementAs, cmdSaveReport, cmdShowAbout,
        cmdResetMixer, cmdRevertMixerToSaved, cmdRevertToSaved, cmdExportZor, cmdImportZor,
        cmdRevertMixerToZor, cmdComputeGainsDelays, cmdShowMeasurementTab, cmdShowCalibrationTab,
        cmdShowTestingTab, cmdTestSweep, cmdMeasure, cmdVerification, cmdBeforeAfter, cmdStartStop,
    };
    // std::size gives the element count of the local array; the cast to int matches addArray's
    // count parameter.
    commands.addArray(ids, (int) std::size(ids));
}

void QLYDelegate::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const CommandText* c = findCommand(commandID);
    // If an id is not in the table, the shell describes it when a shell exists; otherwise result
    // is left unchanged.
    if (c == nullptr) {
        if (shell != nullptr)
            shell->getCommandInfo(commandID, result);
        return;
    }
    result.setInfo(c->shortName, c->description, c->category, 0);
    if (c->key != 0)
        result.addDefaultKeypress(c->key, juce::ModifierKeys(c->modifiers));

    // Each call reads fresh engine state: lock comes from the project's main settings, and the
    // delegate is offline whenever no device is set.
    const EngineState& s = engineState();
    const bool lock = s.project.main.lock != 0;
    const bool offline = s.device == nullptr;
    bool disabled = false;
    switch (commandID) {
    case cmdSaveMeasurement:
    case cmdSaveReport:
        // A before comparison shows the saved mixer in place of the edited one, so saving is
        // blocked while it runs. The exception is a locked project: there performBeforeAfter keeps
        // beforeActive on for good. For example, beforeActive true with lock 0 disables the
        // command, while lock 1 enables it.
        disabled = beforeActive && !lock;
        break;
    case cmdSaveMeasurementAs:
    case cmdResetMixer:
    case cmdComputeGainsDelays:
        disabled = beforeActive;
        break;
    case cmdRevertToSaved:
    case cmdRevertMixerToSaved:
        disabled = !hasSavedState;
        break;
    case cmdRevertMixerToZor:
        disabled = beforeActive || offline;
        break;
    case cmdVerification:
        // Verification is active only when measurement data exists, speakers are measured at each
        // position and microphones are not. A non-empty buffer with spk 1 and mic 0 is active; the
        // same buffer with mic 1 is disabled.
        disabled = !(!s.measurementBuffer.empty() && s.project.measurement.spk_each_position != 0
                     && s.project.measurement.mic_each_position == 0);
        break;
    case cmdBeforeAfter:
        disabled = !hasSavedState;
        // The menu item carries a tick while the before mixer is applied.
        result.setTicked(beforeActive);
        break;
    case cmdTestSweep:
        // Both flags are set only through setMeasurementCommandsEnabled, and they are read again
        // each time info is requested.
        disabled = !testSweepCommandEnabled;
        break;
    case cmdMeasure:
        disabled = !measureCommandEnabled;
        break;
    default:
        break;
    }
    // Any command that no case above matches stays active.
    result.setActive(!disabled);
}

void QLYDelegate::setMeasurementCommandsEnabled(bool testSweep, bool measure)
{
    testSweepCommandEnabled = testSweep;
    measureCommandEnabled = measure;
}

bool QLYDelegate::perform(const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    // A command (menu or shortcut) may leave the Measurement page or save:
    // names still being typed there are stored first.
    if (measurementComponent != nullptr)
        measurementComponent->storeTypedNames();
    // The tab commands map to fixed indices 0, 1 and 2 of mainComponent. They report success even
    // when no main component exists.
    switch (info.commandID) {
    case cmdShowMeasurementTab:
        if (mainComponent != nullptr)
            mainComponent->setCurrentTabIndex(0);
        return true;
    case cmdShowCalibrationTab:
        if (mainComponent != nullptr)
            mainComponent->setCurrentTabIndex(1);
        return true;
    case cmdShowTestingTab:
        if (mainComponent != nullptr)
            mainComponent->setCurrentTabIndex(2);
        return true;
    case cmdShowDemoTab:
    case cmdShowYlmoTab:   // selects no tab
        return true;
    case cmdOpenMeasurement:
        if (openMeasurement()) {
            if (measurementComponent != nullptr)
                measurementComponent->updateFromParameters();
            // The opened project's stored tab decides the refresh: the demo page refreshes only
            // for value 3, and the YLMO page only for value 4. restoreGuiState runs after the
            // pages have taken the loaded parameters.
            const int tab = engineState().project.selected_tab_1;
            if (tab == 3 && demoComponent != nullptr)
                demoComponent->updateFromParameters();
            if (tab == 4 && ylmoComponent != nullptr)
                ylmoComponent->updateFromParameters();
            restoreGuiState();
        }
        // A failed open leaves every page as it was, but the command still counts as handled.
        return true;
    case cmdSaveMeasurement:
        saveMeasurement();
        return true;
    case cmdSaveMeasurementAs:
        saveMeasurementAs();
        return true;
    case cmdSaveReport:
        saveReport();
        return true;
    case cmdRevertToSaved:
        revertToSaved();
        if (measurementComponent != nullptr)
            measurementComponent->updateFromParameters();
        // Everywhere in this switch, listeners get processingChanged before parametersChanged.
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdExportZor:
        exportZor();
        return true;
    case cmdImportZor:
        importZor();
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdBeforeAfter:
        performBeforeAfter();
        return true;
    case cmdMeasure:
        // The measurement settings edited in projectImage are pushed into the engine before
        // newMeasurement, so the new run uses them.
        setMeasurementSettings(projectImage.measurement);
        newMeasurement();
        if (measurementComponent != nullptr)
            measurementComponent->updateFromParameters();
        // Listeners hear about the new data first, then about processing and parameter changes.
        notifyListeners(measurementDataChanged);
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdVerification:
        // The calibration page is refreshed and the verification view enabled only when the test
        // measurement succeeds.
        if (testMeasurement()) {
            showVerification = true;
            if (calibrateComponent != nullptr)
                calibrateComponent->updateFromParameters();
        }
        return true;
    case cmdTestSweep: {
        // The level that testSweep returns, called with -1, is shown as the peak level on the
        // measurement page.
        const float level = testSweep(-1);
        const qly_measurement_settings& meas = engineState().project.measurement;
        // The speaker counts as a sub when bit spk_test_sweep of the subs mask is set. The range
        // check keeps the shift below 64. For example, index 2 with subs 0b100 gives sub true and
        // kind 1, and a negative index gives 0.
        const bool sub = meas.spk_test_sweep >= 0 && meas.spk_test_sweep < 64 && ((meas.subs >> meas.spk_test_sweep) & 1u);
        if (measurementComponent != nullptr)
            measurementComponent->showPeakLevel(level, sub ? 1 : 0);
        return true;
    }
    case cmdComputeGainsDelays:
        computeGainsDelays();
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdShowAbout:
        showAbout();
        return true;
    case cmdResetMixer:
        resetMixer();
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdRevertMixerToSaved:
        revertMixerToSaved();
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdRevertMixerToZor:
        revertMixerToZor(true);
        notifyListeners(processingChanged);
        notifyListeners(parametersChanged);
        return true;
    case cmdStartStop:
        performStartStop();
        return true;
    default:
        break;
    }

    if (findCommand(info.commandID) != nullptr) {
        // A command whose operation this build does not have yet: not handled.
        return false;
    }
    // Quit is not in kCommands, so it gets here. It is handed to the shell and reported as handled
    // even when no shell exists.
    if (info.commandID == juce::StandardApplicationCommandIDs::quit) {
        if (shell != nullptr)
            shell->systemRequestedQuit();
        return true;
    }
    // Any other id counts as handled only when a shell exists and performs it.
    return shell != nullptr && shell->perform(info);
}

// Ends a before comparison by restoring the mixer stored in beforeAfterMixer. It does nothing when
// no comparison is running or the project is locked. Unlike performBeforeAfter, it sends no
// listener notifications and refreshes only the two EQ panes.
void QLYDelegate::endBeforeComparison()
{
    EngineState& s = engineState();
    if (!beforeActive || s.project.main.lock != 0)
        return;
    beforeActive = false;
    setMixer(s.beforeAfterMixer, false);
    // Keeps projectImage's mixer equal to the engine mixer once the restore is done.
    projectImage.mixer = s.project.mixer;
    setViewsDirty(false);
    if (eqPaneComponent != nullptr)
        eqPaneComponent->updateFromParameters();
    if (eqPaneComponentSmall != nullptr)
        eqPaneComponentSmall->updateFromParameters();
}

void QLYDelegate::performBeforeAfter()
{
    EngineState& s = engineState();
    // With a lock, every call leaves beforeActive true, so the comparison cannot be turned off;
    // without a lock, each call toggles it.
    beforeActive = s.project.main.lock ? true : !beforeActive;
    if (beforeActive) {
        // The current mixer is stored first, so the off branch and endBeforeComparison can bring
        // it back.
        s.beforeAfterMixer = s.project.mixer;
        const int preset = s.savedProject.main.preset;
        // Uses the saved project's selected preset when its index lies in [0,
        // QLY_PROJECT_PRESETS). Otherwise it uses the saved main mixer, so preset -1 selects
        // savedProject.mixer.
        if (preset >= 0 && preset < QLY_PROJECT_PRESETS)
            setMixer(s.savedProject.presets[preset], false);
        else
            setMixer(s.savedProject.mixer, false);
    } else {
        setMixer(s.beforeAfterMixer, false);
    }
    // Whichever branch ran, projectImage takes the mixer now in the engine, before views and
    // listeners are updated.
    projectImage.mixer = s.project.mixer;
    setViewsDirty(false);
    notifyListeners(processingChanged);
    notifyListeners(parametersChanged);
}

void QLYDelegate::performStartStop()
{
    // On tab 4 the start/stop command does nothing at all, and the audio page is not refreshed.
    const int tab = currentMainTab();
    if (tab == 4)
        return;
    if (noisePlaying) {
        stopNoise();
    } else {
        // On tab 3, the selected song is loaded before starting whenever it differs from the
        // loaded one, so playback starts with the song the user selected.
        if (tab == 3 && demoComponent != nullptr) {
            const int selected = demoComponent->getSelectedSong();
            if (selected != demoComponent->getLoadedSong())
                demoComponent->loadSong(selected);
        }
        startNoise();
    }
    // The audio page is refreshed after every start or stop, so it shows the new playing state.
    if (audioComponent != nullptr)
        audioComponent->updateFromParameters();
    // The demo page's refresh stops a running signal and resets its type, so it
    // runs only while that page is shown.
    if (demoComponent != nullptr && tab == 3)
        demoComponent->updateFromParameters();
}
