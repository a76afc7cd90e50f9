// The controller of Zor Configuration: the one object that talks to the Zor
// device. It keeps the program's copy of every device settings record, sends
// every edit of the pages to the device, runs the long transfers as background
// tasks and performs the menu commands. It opens no window of its own: every
// modal step (boxes, progress windows) goes through the UI host.
//
// Device calls on the message thread follow one convention: while a device
// handle is open and a call fails, the communication-error dialog is shown and
// the call repeated; choosing offline work there ends the loop, and the edit
// stays in the program's records, which are always updated first. The control
// record alone is written once without the dialog (a volume drag writes it at
// every step); when that write is lost, the record goes again after the next
// call that reaches Zor, so that Zor ends where the Misc page shows.
#pragma once

#include "ZorRecords.h"
#include "device/zor_models.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class ZorMainComponent;
class ZorPreferences;

namespace zor::ui { class UIHost; }

class ZorDelegate : public juce::ApplicationCommandTarget
{
public:
    /** The program's commands, shared with the menu bar. */
    enum CommandIDs
    {
        cmdOpenSettings = 0x200010,
        cmdSaveSettings = 0x200020,
        cmdSaveSettingsAs = 0x200021,
        cmdRevertToSaved = 0x200022,
        cmdShowAbout = 0x200030,
        cmdShowSoundSettings = 0x200040,
        cmdShowInputs = 0x200050,
        cmdShowOutputs = 0x200060,
        cmdShowMisc = 0x200070,
        cmdChangeLoudspeakerSetup = 0x200080,
        cmdRevertZor = 0x200081
    };

    /** The firmware range this program works with, as major * 1000 + minor. */
    static constexpr int oldestFirmware = 2001;
    static constexpr int newestFirmware = 4001;
    static constexpr int carriedDspVersion = 6001;
    /** The firmware package this program carries, as shown to the user. */
    static constexpr const char* firmwarePackageVersion = "9.1.0";

    /** Built with no device handle and no main component; modal steps go to host. */
    explicit ZorDelegate(zor::ui::UIHost& host);
    ~ZorDelegate() override;

    // ---- Connection and start-up ------------------------------------------

    /** Opens the device unless a handle is open; true when one is open. */
    bool connectToZor();
    /** Closes the device when a handle is open. */
    void disconnect();
    /** The communication-error dialog: Retry until connected, or go offline. */
    void communicationError();
    /** The start-up sequence: connect or choose a model offline, read everything. */
    bool startUp();
    /** Reads every record from the device in a background task, or fills the model's defaults. */
    void readZordata();

    bool isConnected() const { return state.handle != nullptr; }
    /** The open device, or null offline. */
    zor_device* getHandle() { return state.handle; }

    /** Called with false when the user chooses offline work (the main window's title). */
    std::function<void(bool connected)> onConnectionTitle;
    /** Called with the settings file's name when the file commands put it into the main window's title. */
    std::function<void(const juce::String& fileName)> onFileTitle;
    /** Holds the folder in which the file choosers start; null: the home folder, nothing stored. */
    ZorPreferences* preferences = nullptr;

    // ---- Accessors -----------------------------------------------------------

    void getControl(zor_control& out) const { out = state.current.control; }
    void getPresets(zor_presets& out) const { out = state.current.presets; }
    void getInputs(zor_inputs& out) const { out = state.current.inputs; }
    void getSetup(zor_setup& out) const { out = state.current.setup; }
    void getAdhoc(zor_adhoc& out) const { out = state.current.adhoc; }
    void getInfo(zor_info& out) const { out = state.info; }
    int getModel() const { return state.info.model_code; }
    /** Zeroed, then read from the device with the retry convention (zero offline). */
    void getNetworkInfo(zor_network_info& out);
    /** The calibration with channel k holding the k-th shown output's channel. */
    void getCalibration(zor_calibration& out) const;
    /** Rebuilds the output channel list and fills the page's names and flags. */
    void getOutputChannels(juce::StringArray& names, std::vector<int>& flags);
    /** The output connector that shown channel k stands for, or -1. */
    int getOutputConnector(int k) const;
    int getNumOutputChannels() const { return state.numOutputChannels; }

    void setMainComponent(ZorMainComponent* main);
    ZorMainComponent* getMainComponent() const { return state.mainComponent; }

    // ---- Setters ----------------------------------------------------------------

    /** Control record; with limitVolumeRise a rise of 1 dB or more is cut to +1 dB. Written once, no dialog;
        a write lost on the link is sent again after the next device call that reaches Zor. */
    void setControl(const zor_control& control, bool limitVolumeRise);
    void setInput(const zor_input& input, unsigned index);
    /** Phono type, analog filter, USB audio class and network name. */
    void setInputGlobals(const zor_inputs& inputs);
    /** Sends only the fields that differ from the stored preset, then applies it if current. */
    void setPreset(const zor_preset& preset, unsigned index);
    /** One EQ cell of the connector that shown channel `channel` stands for. */
    void setEq(const zor_eq& eq, int channel, unsigned cell);
    /** Bass management; an LFE gain below -10 dB is stored as off (-96). */
    void setBass(float subsonicHz, float subOverheadDb, float lfeGainDb, float bassTrimDb, int limiter);
    void setAdhoc(const zor_adhoc& adhoc);
    void setSpeakerSetup(const zor_speaker_setup& speakerSetup);
    /** The setup except its loudspeaker setup, which stays; sent as stored. */
    void setSetupNoSpkFmt(const zor_setup& setup);
    /** Whole records (null: not changed), sent in a background task. */
    void setPresetsInputsOutputs(const zor_presets* presets, const zor_inputs* inputs,
                                 const zor_calibration* calibration);

    // ---- Commands ----------------------------------------------------------------

    /** The loudspeaker setup dialog for the model; true when a setup was set. */
    bool changeLoudspeakerSetup(zor_speaker_setup& speakerSetup);
    /** Writes the settings read at start back to the device, as the user ticks. */
    void revertZor();
    /** Writes the sections of the last saved or opened settings file back. */
    void revertToSaved();

    // Settings files, firmware and the about box: see ZorDelegateFiles.cpp and ZorDelegateFirmware.cpp.
    void openSettings();
    void saveSettings();
    void saveSettingsAs();
    int updateZor(int which);
    int restoreZor(bool writeSettings);
    void updateFirmware();
    void updateHDMI();
    void showAbout();

    // ---- Command target ------------------------------------------------------

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // ---- State ---------------------------------------------------------------

    /** Everything the controller holds, in one record that tests can inspect and reset. */
    struct State
    {
        zor_device device {};                  // filled by zor_open
        zor_device* handle = nullptr;          // null: offline
        zor_info info {};                      // identification, or the offline defaults
        ZorRecords current {};                 // the program's copy of the device
        ZorRecords initial {};                 // read at start, for Revert
        ZorSavedRecords saved {};              // of the last saved or opened file
        int numOutputChannels = 0;             // shown output channels
        int outputConnector[ZOR_NUM_CHANNELS] {}; // connector of each shown channel
        juce::String filePath, fileName;       // current settings file
        bool controlUnsent = false;            // the last control write did not reach Zor: sent again later
        ZorMainComponent* mainComponent = nullptr;
    };

    State state;
    zor::ui::UIHost& host;

    /** A limiter value (0 off, 1 sub only, 2 all) the model can take: the two-output model has no
        subwoofer limiter, and there as for any unknown value the limiter acts on all outputs. */
    static int limiterForModel(int limiter, int model)
    {
        if (limiter < 0 || limiter > 2 || (limiter == 1 && model == ZOR_MODEL_A))
            return 2;
        return limiter;
    }

    /** Firmware version of an identification, major * 1000 + minor. */
    static int firmwareVersion(const zor_info& info) { return info.fw_major * 1000 + info.fw_minor; }
    static int dspVersion(const zor_info& info) { return info.dsp_major * 1000 + info.dsp_minor; }

    /** The records a device call changes, for reading them back after Zor refused it. */
    enum Records : unsigned
    {
        recordControl = 1,
        recordSetup = 2,
        recordInputs = 4,
        recordPresets = 8,
        recordCalibration = 16,
        recordAdhoc = 32,
        recordAll = 63
    };

    /** Repeats call while a handle is open and the link fails, with the communication-error dialog between.
        When Zor answers and refuses (or the library refuses the value), says so once and reads the given
        records back from Zor instead, so that the program holds what Zor holds.
        The Outputs page writes its crossover, channel and EQ-gain edits through it.
        Returns false when the call was refused. */
    bool withRetry(const std::function<int(zor_device*)>& call, unsigned records);

    /** Who turned a call down: Zor (it answered with a refusal) or the library (the value never left). */
    enum class Refusal { none, byZor, byLibrary };
    /** The refusal that status stands for; none when it succeeded or the link failed. */
    static Refusal refusalOf(const zor_device* dev, int status);
    /** True when status means Zor (or the library) refused the request rather than the link failing. */
    static bool isRefusal(const zor_device* dev, int status) { return refusalOf(dev, status) != Refusal::none; }
    /** Clears the link's last reply before a call whose result isRefusal will judge. */
    static void forgetReply(zor_device* dev);
    /** Tells the user once who refused a change, then reads the records back. */
    void refused(unsigned records, Refusal why);

private:
    /** Runs work on a background thread behind a progress window titled title; returns its status. */
    int runTask(const juce::String& title, const std::function<int()>& work);
    /** An OK/Cancel box with the information icon: true for the first button. */
    bool askBox(const juce::String& title, const juce::String& message, const juce::String& first,
                const juce::String& second);
    /** An alert window with a custom content and buttons Continue (true) and Cancel (false, Escape). */
    bool runContinueCancel(const juce::String& title, const juce::String& message, juce::Component& content);

    /** Start-up steps that show boxes; each returns the step to go on with. */
    enum class Step { connect, validity, readInfo, power, rereadInfo, range, read, offline, newerCheck, done };
    Step startConnect();
    Step startValidity();
    Step startReadInfo(Step next);
    Step startPower();
    Step startRange();
    void startOffline();
    void startNewerCheck();
    /** Reads the identification into the controller and the handle; 0 on success. */
    int rereadInfo();
    /** Closes the device and forgets its storage, for offline work. */
    void goOffline();

    /** The settings-file choosers' start folder, and storing a chosen file's folder there. */
    juce::File lastFolder() const;
    void rememberFolder(const juce::File& file);
    /** The file chooser of Save Settings and Save Settings As; false when cancelled. */
    bool chooseSaveFile();
    /** Polls the power state every 250 ms until done(state) or the time limit; 0 when reached. */
    static int waitForPower(zor_device* dev, int limitMs, const std::function<bool(int status, int state)>& done);
    /** After a reset: waits for the device to come back and opens it again; 0 when it did. */
    int reopenAfterReset();

    /** The call repeated as withRetry does; returns how it was refused, none when it went through or offline. */
    Refusal callWithRetry(const std::function<int(zor_device*)>& call);
    /** Writes the control record once more when its last write was lost and a handle is open. */
    void sendUnsentControl();
    /** Reads the given records from Zor into the current ones (link failures: the retry convention). */
    void readBack(unsigned records);
    /** The pages told the given records once the current event has been handled. */
    void tellLater(unsigned records);
    std::shared_ptr<int> lifeToken = std::make_shared<int>(0); // expires with the controller

    void fillDefaults(int model);
    void rebuildOutputChannels(juce::StringArray* names, std::vector<int>* flags);
    /** Outputs page told the channel list and the compacted calibration. */
    void tellOutputs();
    void tellSetup();
    void tellPresets();
    void tellInputs();
    void tellAdhoc();
    /** Every page told every record. */
    void tellAll();

    JUCE_DECLARE_NON_COPYABLE(ZorDelegate)
};
