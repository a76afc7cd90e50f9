// What the calibration engine uses of the program around it: the preferences,
// the application and its window (the shell), and the pages it refreshes
// directly. Each is a small interface so that the engine runs without windows;
// the program implements them, tests use the in-memory preferences and their
// own fakes. A page slot that no page filled is skipped.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

// ---- Preferences ----------------------------------------------------------

// The stored choices the engine reads and writes. Texts are UTF-8.
class CalibrationPreferences
{
public:
    virtual ~CalibrationPreferences() = default;

    // Chosen sound-card devices by name; empty by default.
    virtual juce::String getSoundInputKey() = 0;
    virtual juce::String getSoundOutputKey() = 0;
    virtual juce::String getSoundOutputHpKey() = 0;

    // The two OSC endpoints: address, send port and receive port as texts
    // (defaults "", "8001", "9001" and "", "8002", "9002").
    virtual juce::String getLastIPAddress() = 0;
    virtual juce::String getLastSendPort() = 0;
    virtual juce::String getLastReceivePort() = 0;
    virtual juce::String getLastIPAddress2() = 0;
    virtual juce::String getLastSendPort2() = 0;
    virtual juce::String getLastReceivePort2() = 0;

    // Start folders of the choosers: the stored folder, or the user's home
    // folder when none is stored.
    virtual juce::String getLastDataFileDirectory() = 0;
    virtual void setLastDataFileDirectory(const juce::String& folder) = 0;
    virtual juce::String getLastAudioFileDirectory() = 0;
    virtual void setLastAudioFileDirectory(const juce::String& folder) = 0;
    virtual juce::String getLastAuralizationFileDirectory() = 0;
    virtual void setLastAuralizationFileDirectory(const juce::String& folder) = 0;
    // The song folder of the demo page and the data folder of the in-car
    // tuning page (the stored folder, or the home folder as above).
    virtual juce::String getLastDEMODirectory() = 0;
    virtual void setLastDEMODirectory(const juce::String& folder) = 0;
    virtual juce::String getLastYLMODirectory() = 0;
    virtual void setLastYLMODirectory(const juce::String& folder) = 0;

    // Stores a text under a key (soundInputKey, soundOutputKey, soundOutputHpKey, ...).
    virtual void setValue(const juce::String& key, const juce::String& value) = 0;
};

// Preferences held in memory with the defaults above, for tests and for a
// program that has no preferences file.
class MemoryPreferences : public CalibrationPreferences
{
public:
    juce::String getSoundInputKey() override { return get("soundInputKey", {}); }
    juce::String getSoundOutputKey() override { return get("soundOutputKey", {}); }
    juce::String getSoundOutputHpKey() override { return get("soundOutputHpKey", {}); }
    juce::String getLastIPAddress() override { return get("lastIPAddress", {}); }
    juce::String getLastSendPort() override { return get("lastSendPort", "8001"); }
    juce::String getLastReceivePort() override { return get("lastReceivePort", "9001"); }
    juce::String getLastIPAddress2() override { return get("lastIPAddress2", {}); }
    juce::String getLastSendPort2() override { return get("lastSendPort2", "8002"); }
    juce::String getLastReceivePort2() override { return get("lastReceivePort2", "9002"); }
    juce::String getLastDataFileDirectory() override { return folder("lastDataFileDirectory"); }
    void setLastDataFileDirectory(const juce::String& f) override { setValue("lastDataFileDirectory", f); }
    juce::String getLastAudioFileDirectory() override { return folder("lastAudioFileDirectory"); }
    void setLastAudioFileDirectory(const juce::String& f) override { setValue("lastAudioFileDirectory", f); }
    juce::String getLastAuralizationFileDirectory() override { return folder("lastAuralizationFileDirectory"); }
    void setLastAuralizationFileDirectory(const juce::String& f) override
    {
        setValue("lastAuralizationFileDirectory", f);
    }
    juce::String getLastDEMODirectory() override { return folder("lastDEMOdirectory"); }
    void setLastDEMODirectory(const juce::String& f) override { setValue("lastDEMOdirectory", f); }
    juce::String getLastYLMODirectory() override { return folder("lastYLMOdirectory"); }
    void setLastYLMODirectory(const juce::String& f) override { setValue("lastYLMOdirectory", f); }
    void setValue(const juce::String& key, const juce::String& value) override { values[key] = value; }

    std::map<juce::String, juce::String> values;

private:
    juce::String get(const juce::String& key, const juce::String& fallback) const
    {
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    juce::String folder(const juce::String& key) const
    {
        const juce::String f = get(key, {});
        return f.isEmpty() ? juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName() : f;
    }
};

// ---- Shell ------------------------------------------------------------------

// The application object and its main window, as the engine reaches them.
class CalibrationShell
{
public:
    virtual ~CalibrationShell() = default;

    // The application's name ("Zor Calibration").
    virtual juce::String getApplicationName() = 0;
    // The window title: the application's name, with " - offline" when not connected.
    virtual void updateTitle(bool connected) = 0;
    // Sets the title bar's text.
    virtual void setMainWindowTitle(const juce::String& title) = 0;

    // The application's own commands, for the ids the engine does not handle.
    virtual void getAllCommands(juce::Array<juce::CommandID>& commands) = 0;
    virtual void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) = 0;
    virtual bool perform(const juce::ApplicationCommandTarget::InvocationInfo& info) = 0;
    // The standard quit command.
    virtual void systemRequestedQuit() = 0;

    // The application's command manager, through which pages bind buttons to
    // the engine's commands; null when there is none.
    virtual juce::ApplicationCommandManager* getCommandManager() { return nullptr; }
};

// ---- Dialog bodies ----------------------------------------------------------

class QLYDelegate;

// The body of the "Edit Presets" window: ten rows of a name and an active
// toggle for one of the engine's three name tables. apply() writes the edited
// names and flags back into the engine.
class PresetNamesDialogBody : public juce::Component
{
public:
    virtual void apply() = 0;
};

// The body of the "Copy Auralization Presets:" window: a source and a
// destination auralization preset, each 0..9 or -1 when none is chosen.
class AuralizationPresetCopyBody : public juce::Component
{
public:
    virtual int getSourcePreset() const = 0;
    virtual int getDestinationPreset() const = 0;
};

// The body of the "Copy Presets:" window: source, destination and copy mode,
// read by the engine after "Continue".
class PresetCopyDialogBody : public juce::Component
{
public:
    // -1 the default configuration, 0..9 a preset; the destination also 1000
    // (all presets) or 2000 (the default configuration and all presets). Any
    // other value: nothing chosen.
    virtual int getSourcePreset() const = 0;
    virtual int getDestinationPreset() const = 0;
    // 0 all parameters, 1 the calibration only, 2 the calibration of the
    // included loudspeakers only.
    virtual int getCopyMode() const = 0;
};

// The body of the "Reset Mixer" window: two toggles, read by the engine
// after "Continue".
class ResetMixerDialogBody : public juce::Component
{
public:
    // Gains, delays and polarities are to be reset.
    virtual bool resetGainDelay() const = 0;
    // Every equaliser cell is to be reset.
    virtual bool resetEqualizer() const = 0;
};

// The choices of a verification measurement: which blocks of the tuning the
// device applies while measuring, and the microphone position (0-based).
struct VerificationOptions
{
    bool applyTrim = false;   // gain and delay
    bool applyEq = false;
    bool applyBm = false;     // bass management and crossovers
    bool applyTc = false;     // tone control
    int mic = 0;
};

// The body of the "Verification Measurement" window.
class VerificationDialogBody : public juce::Component
{
public:
    // Writes the four flags and the microphone position; returns the position.
    virtual int getOptions(VerificationOptions& options) = 0;
};

// The body of the "Edit Loudspeaker Groups" and "Edit Mic Positions Groups"
// windows. Every edit reaches the engine at once; storeGroups() keeps what is
// still typed in a name field.
class GroupsDialogBody : public juce::Component
{
public:
    virtual void storeGroups() = 0;
};

// The body of the "Edit Spk-Mic Selections" window. Its edits go into the
// engine's projectImage only; storeSelections() keeps what is still typed.
class SelectionsDialogBody : public juce::Component
{
public:
    virtual void storeSelections() = 0;
};

// Makes the bodies of the engine's dialog windows. A factory that returns no
// body (or no factory at all) means the dialog is not available: the engine
// then behaves as if the user had cancelled it.
class EngineDialogs
{
public:
    virtual ~EngineDialogs() = default;

    // kind 0: the auralization presets, 1: the link presets, 2: the mixer presets.
    virtual std::unique_ptr<PresetNamesDialogBody> createAuralizationDialog(QLYDelegate& engine, int kind) = 0;
    // The source and destination choice of the auralization preset copy.
    virtual std::unique_ptr<AuralizationPresetCopyBody> createAuralizationPresetCopyDialog(QLYDelegate&)
    {
        return nullptr;
    }
    // The "Copy Presets:" body, filled from the engine's image.
    virtual std::unique_ptr<PresetCopyDialogBody> createPresetChoiceDialog(QLYDelegate&) { return nullptr; }
    // The "Reset Mixer" body.
    virtual std::unique_ptr<ResetMixerDialogBody> createResetMixerDialog(QLYDelegate&) { return nullptr; }
    // mode 0: loudspeaker groups, 1: microphone-position groups.
    virtual std::unique_ptr<GroupsDialogBody> createGroupsDialog(QLYDelegate& engine, int mode)
    {
        (void) engine;
        (void) mode;
        return nullptr;
    }
    virtual std::unique_ptr<SelectionsDialogBody> createSelectionsDialog(QLYDelegate& engine)
    {
        (void) engine;
        return nullptr;
    }
    virtual std::unique_ptr<VerificationDialogBody> createVerificationDialog(QLYDelegate& engine)
    {
        (void) engine;
        return nullptr;
    }
};

// ---- Page slots ---------------------------------------------------------------

// Every page the engine refreshes directly derives from one or more of the
// slot interfaces below and registers itself with QLYDelegate::registerComponent.
class EnginePage
{
public:
    virtual ~EnginePage() = default;
};

// The measurement page.
class MeasurementSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
    // Shows a peak level (dBFS) of the given kind (test sweep below 10, measurement from 10).
    virtual void showPeakLevel(float levelDb, int kind) = 0;
    // Takes position names typed but not yet stored into the engine, before
    // anything rewrites the page's text; nothing when none were typed.
    virtual void storeTypedNames() {}
};

// The demo player page.
class DemoSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
    // Loads demo song n (0-based) as the playback file and records it as loaded.
    virtual void loadSong(int song) = 0;
    virtual int getSelectedSong() = 0;
    // The song loaded, -1 when none.
    virtual int getLoadedSong() = 0;
};

// The in-car tuning page.
class YlmoSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
};

// The results part of the Tuning page.
class CalibrateSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
    virtual int getNumResultTabs() = 0;
    virtual int getCurrentResultTab() = 0;
    virtual void setCurrentResultTab(int tab) = 0;
};

// The Testing page.
class AudioSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
    virtual int getNumTabs() = 0;
    virtual int getCurrentTab() = 0;
    virtual void setCurrentTab(int tab) = 0;
};

// The tuning pane, large form.
class EqPaneSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
};

// The tuning pane, small form.
class EqPaneSmallSlot : public virtual EnginePage
{
public:
    virtual void updateFromParameters() = 0;
};

// The window's tabbed page: 0 Measurement, 1 Tuning, 2 Testing (3 and 4 the
// demo and in-car tuning pages, never shown).
class MainSlot : public virtual EnginePage
{
public:
    virtual int getCurrentTabIndex() = 0;
    virtual void setCurrentTabIndex(int tab) = 0;
};

// The Tuning page's layout.
class CalibrateLayoutSlot : public virtual EnginePage
{
public:
    virtual bool isPaneMinimised() = 0;
    virtual void setPaneMinimised(bool minimised) = 0;
    // Tab 0 shows the full pane, tab 1 the minimised one.
    virtual void setPaneTab(int tab) = 0;
    virtual void updateLayout(bool minimised) = 0;
    virtual void resized() = 0;
};

namespace Midi
{
class TrackerDriver;
}

// The Testing page's auralization tab (holds the MIDI head tracker's driver).
class NoiseSlot : public virtual EnginePage
{
public:
    // The tab's MIDI head-tracker driver, null when it has none.
    virtual Midi::TrackerDriver* getTrackerDriver() { return nullptr; }
    // The driver's last reported connection state: 0 no tracker ports, 1 present
    // but not open, 2 bootloader ports open, 3 tracker ports open.
    virtual int getTrackerState() { return 0; }
};
