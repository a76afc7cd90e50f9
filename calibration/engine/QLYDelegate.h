// QLYDelegate: Zor Calibration's controller. It owns the calibration project
// (in the engine's module state, EngineState.h), performs the menu commands,
// pushes the tuning into the analysis library and tells the pages what changed.
// It opens no window: pages reach it through its listener interface, its
// operations and the page slots (EngineServices.h); modal steps go through the
// UI host.
//
// One class; its methods are defined in files by concern: QLYDelegate.cpp
// (object, observers, setters), QLYDelegateCommands.cpp (commands),
// QLYDelegateLibrary.cpp (analysis library parameters, EQ type maps, the
// selected-cell bypass shared with the device send), QLYDelegatePlayback.cpp
// (test-signal playback, refused until it is built), QLYDelegateDevice.cpp
// (start-up, device connection, project derivations, tab state),
// QLYDelegateTransfer.cpp (tuning send and read, communication errors),
// QLYDelegateLibraryInit.cpp (analysis library set-up, submission),
// QLYDelegateMeasure.cpp (sound-card devices, measurement set-up and runs),
// QLYDelegateVerification.cpp (verification measurement, test sweep),
// QLYDelegateGainsDelays.cpp (gain/delay trims, microphone calibration
// files), QLYDelegateGroups.cpp (group and selection windows),
// QLYDelegateEq.cpp (equaliser editing, channel links, graph operations),
// QLYDelegatePresets.cpp (presets, mixer revert and reset, applyMixer).
// Everything runs on the message thread unless a method says otherwise.
#pragma once

#include "EngineServices.h"
#include "EngineState.h"
#include "qly_project.h"

#include "ui/UIHost.h"
#include "widgets/PlotEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <string>

class QLYDelegate : public juce::ApplicationCommandTarget, public PlotEngine
{
public:
    // ---- Observers --------------------------------------------------------

    // Change codes passed to Listener::delegateChanged.
    enum ChangeType
    {
        presetsChanged = 1,
        parametersChanged = 2,
        processingChanged = 3,
        eqChanged = 4,
        measurementSetupChanged = 5,
        measurementDataChanged = 6,
        resultTabChanged = 7,   // never broadcast by the engine
        playbackStarted = 8,
        playbackStopped = 9
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void delegateChanged(int changeCode) = 0;
    };

    // ---- Commands -----------------------------------------------------------

    enum CommandIDs
    {
        cmdOpenMeasurement = 0x200010,
        cmdSaveMeasurement = 0x200020,
        cmdSaveMeasurementAs = 0x200021,
        cmdSaveReport = 0x200022,
        cmdRevertToSaved = 0x200023,
        cmdExportZor = 0x200024,
        cmdImportZor = 0x200025,
        cmdShowAbout = 0x200030,
        cmdResetMixer = 0x200050,
        cmdRevertMixerToSaved = 0x200051,
        cmdRevertMixerToZor = 0x200052,
        cmdComputeGainsDelays = 0x200060,
        cmdShowMeasurementTab = 0x200070,
        cmdShowCalibrationTab = 0x200080,
        cmdShowTestingTab = 0x200090,
        cmdShowDemoTab = 0x2000a0,
        cmdShowYlmoTab = 0x2000b0,
        cmdTestSweep = 0x2000c0,
        cmdMeasure = 0x2000c1,
        cmdVerification = 0x2000c2,
        cmdBeforeAfter = 0x2000c3,
        cmdStartStop = 0x2000c4
    };

    // Indexes of viewDirty.
    enum ViewIndex
    {
        viewOverview = 0,
        viewWaterfall = 1,
        viewDetail = 2,
        viewDistortion = 3,
        viewTimeDomain = 4,
        viewClarity = 5,
        numViews = 6
    };

    // A head orientation in degrees and the tracker's packet rate in Hz.
    struct HeadOrientation
    {
        float yaw = 0.0f, pitch = 0.0f, roll = 0.0f, rate = 0.0f;
    };

    // ---- Object -------------------------------------------------------------

    // Reads the two OSC endpoints from the preferences; opens nothing and leaves
    // the project alone. Every modal step goes through ui. shell may be null (no
    // application around the engine: its calls are skipped and unknown commands
    // are not handled); dialogs may be null (no dialog body is available: those
    // dialogs count as cancelled).
    QLYDelegate(CalibrationPreferences& preferences, zor::ui::UIHost& ui, CalibrationShell* shell = nullptr,
                EngineDialogs* dialogs = nullptr);
    // Releases the device and both play-and-record contexts.
    ~QLYDelegate() override;

    QLYDelegate(const QLYDelegate&) = delete;
    QLYDelegate& operator=(const QLYDelegate&) = delete;

    // Appends a listener unless it is null or already registered.
    void addListener(Listener* listener);
    // Takes a listener out of the list (pages do so when they are deleted).
    void removeListener(Listener* listener);
    // Calls every listener with the code, from the last registered to the first.
    void notifyListeners(int changeCode);
    // Stores a page in the slot of the first slot interface it implements, tested
    // in the order measurement, demo, in-car tuning, results, Testing, tuning pane,
    // small tuning pane, main, Tuning layout, auralization. Other objects are ignored.
    void registerComponent(EnginePage* component);
    // Empties every slot that holds the page (pages do so when they are deleted).
    void unregisterComponent(EnginePage* component);

    // Stops test-signal playback when it runs (the head tracker closes too).
    void stopNoise();

    // ---- Setters of whole blocks ------------------------------------------------

    // Takes the edited mixer as the working tuning; full after operations that
    // change much (refreshes the views, clarity levels and listeners).
    void setMixer(const qly_mixer& mixer, bool full);
    // Takes the edited main settings (selections, analysis window, lock).
    void setMainSettings(const qly_main_settings& settings);
    // Takes the Testing page's settings, keeps an auralization preset active and
    // selected, and writes the normalised block back into settings.
    void setNoiseSettings(qly_noise_settings& settings);

    // The modal "Edit Presets" window for one name table (0 the auralization
    // presets, 1 the link presets, 2 the mixer presets); "OK" applies the edited
    // names and active flags through setNoiseSettings or setMainSettings.
    void editPresetNames(int kind);

    // Stores a head orientation handed in from outside (degrees) and hands it
    // to the head tracker. Any thread; waits on nothing.
    void setHeadOrientation(float yaw, float pitch, float roll);
    // The serial head tracker's orientation and rate; zeros without a tracker.
    void getHeadOrientation(HeadOrientation& out) const;

    // ---- Edit protocol of the tuning panels (QLYDelegateEdit.cpp) ---------------------
    // A panel writes the new value into projectImage.mixer (the editing copy),
    // then applies it with one of these two.

    // While a control moves: sends what changed and applies it; no result view is
    // marked and no listener is told (setMixer, not full).
    void liveEdit();
    // When an edit is complete: as liveEdit, and also marks every result view and
    // tells the listeners parametersChanged, then processingChanged (setMixer, full).
    void commitEdit();
    // Takes otherSpk's copy of the cell's band out of its link group: the first
    // of otherSpk's cells that carries the band's (non-zero) group; nothing when
    // otherSpk holds none (QLYDelegateEq.cpp).
    void unlinkEqCopy(int spk, int cell, int otherSpk) override;
    // Cells the EQ clipboard holds: 0 empty, 1, or 2 for a two-cell type.
    int eqClipboardCells() const override { return eqClipboardCount; }

    // ---- Analysis library parameters ----------------------------------------------

    // Pushes the working mixer into the analysis library's parameter block:
    // EQ cells, tone control, crossovers, trims, polarity, attenuation.
    // includedOnly limits the loudspeakers that decide the bass-management mode
    // to those in spk_include.
    void updateLibraryParams(bool includedOnly);
    void updateLibraryParamsAll() { updateLibraryParams(false); }

    // EQ type maps between the analysis library's codes (0..36) and the
    // device's (0..32); -1 for a code with no counterpart.
    static int qlyLibEqTypeToZor(int type);
    static int zorEqTypeToQlyLib(int type);
    // The second-cell type of a two-cell first type, and the inverse; -1 otherwise
    // (not 0, the type of a free cell, so that "no partner" is never a type).
    static int getSecondEqType(int type);
    static int getFirstEqType(int type);

    // Partner searches among the first neq cells of one loudspeaker of a mixer
    // (the working mixer when none is given).
    // The first free cell (type 0) or -1; second gets the next free cell or -1.
    int findFreeEqCells(int spk, int& second, const qly_mixer* mixer = nullptr) const;
    // The second cell of a first cell (same frequency and gain), or -1.
    int findSecondCell(int spk, int cell, const qly_mixer* mixer = nullptr) const;
    // The first cell of a second cell, or -1.
    int findFirstCell(int spk, int cell, const qly_mixer* mixer = nullptr) const;

    // out[k] = 10 log10(max(in[k], 1e-20)).
    static void powerToDb(const float* in, float* out, int n);
    // The cell's biquad as the device computes it at 48000 Hz, two indented lines
    // "1.0, a1, a2" and "b0, b1, b2". The text lives until the next call.
    const char* getEqCoefficientText(int spk, int cell) const;
    // Writes preset 0's processing flags to the device: all off, or the working
    // mixer's. Does nothing offline; a failed write is not reported.
    void setProcessingFlags(bool off);

    // ---- Start-up and device connection ----------------------------------------------

    // Start-up connection: initialises the audio library, opens the device
    // (retry, continue offline), checks its firmware (4.01 only), power state and
    // turns calibration mode on; offline asks for the model. Sets modelClass,
    // modelCode, device (or none), connectionState 0 and the device records'
    // defaults for the model. Ends the process only when the audio library
    // cannot start or the power state cannot be read.
    void connectToZor();
    // Builds the start-up project into target (in practice projectImage) and
    // copies it into the working project: sound devices, measurement set-up
    // from the loudspeaker set-up (read, or chosen offline), rooms, default
    // tuning and presets, then the device's tuning (or the model's defaults
    // offline); ends with updateSavedState.
    void initFromZor(qly_project& target);
    // Releases the device: calibration mode off on firmware after 3.0 (a failed
    // write runs the communication error dialog), then closes it.
    void closeDevice();
    // True when a device is open, else tries to open it once.
    bool ensureDevice();
    // The open device's model code; offline the code of modelClass (0 when none).
    int getModelCode() const;
    // Derives loudspeakers, names, directions, copy groups and subwoofers from
    // the record's speaker_setup.
    void applySpeakerSetup(qly_project& record);
    // Sets nchan_mic and the microphone names of position preset 1..6.
    static void setMicPositionPreset(qly_measurement_settings& settings, int preset);
    // Recomputes the excitation filters of the loudspeakers (EngineState).
    void updateExcitationFilters();
    // Rebuilds the EQ link groups of a mixer from equal cells: index 0 the
    // working mixer, 1..10 the presets.
    void relinkEqCells(int index);
    // Keeps the view selections inside the included loudspeakers and
    // microphones (project and projectImage).
    void normalizeSelections();
    // Reads the shown tabs from the pages into the project's gui fields.
    void updateGuiState();
    // Selects the main tab (0..2), result tab (0..5) and the Testing page's
    // first tab (testing 5); other values select nothing.
    void selectTabs(int mainTab, int resultTab, int testing);
    void restoreGuiState();
    // Makes the current project the saved state.
    void updateSavedState();

    // Device settings records for the settings-file export.
    void getCalibration(zor_calibration& out) const;
    void getPresets(zor_presets& out) const;
    void getInputs(zor_inputs& out) const;
    void getSetup(zor_setup& out) const;
    void getControl(zor_control& out) const;

    // The MIDI head tracker whose driver the Auralization tab owns (reached
    // through its slot). connectHeadTracker opens its ports and, when they
    // opened, sends the configuration, setting and request messages; false
    // without the tab or when no ports opened. disconnectHeadTracker closes
    // them; isHeadTrackerConnected: the tracker's or the bootloader's ports
    // are open.
    bool connectHeadTracker();
    void disconnectHeadTracker();
    bool isHeadTrackerConnected() const;

    // ---- Tuning transfer ---------------------------------------------------------------

    // Sends every value of the working mixer that differs from deviceMixer
    // (with the selected cells bypassed), optionally behind the "Sending data
    // to Zor..." progress window. Does nothing offline. A failure runs the
    // communication error dialog and retries until sent or offline.
    void sendToZor(bool withProgressWindow);
    // Reads the device's whole settings, rebuilds the working mixer from them
    // (with preset 0's processing values) and repairs broken two-cell EQs.
    void readFromZor();
    // The communication error dialog: releases the device, then reopens it in
    // calibration mode ("Retry") or goes offline ("Go to Offline Mode").
    void showCommunicationError();
    // Turns off every cell of the working mixer whose two-cell partner is
    // missing; returns how many.
    int removeInvalidEqs();
    // Rebuilds the working mixer from the device records (deviceCalibration,
    // deviceSetup); sends it when asked and a device is open. Refused while
    // "Before" is on.
    void revertMixerToZor(bool send);

    // ---- Analysis library set-up ----------------------------------------------------------

    // (Re)initialises the analysis library from the project. excitation: the
    // samples to use (none: the library generates the sweep) and their length;
    // discard drops the measurement. ir_len_max_ms is first limited to the
    // excitation's length and to 192000 samples. Parameters the library would
    // refuse are reported in an alert and change nothing (false); running out
    // of memory is reported, leaves the views empty and keeps the recording (false).
    bool initLibrary(const float* excitation, int length, bool discard);
    // Hands every response to the library in the "Processing Data..." task
    // (ideal responses without a measurement), truncates with each of the
    // count masks and calibrates delays and gains. False after a failure
    // (reported; the views stay empty).
    bool qlylibSubmitMeasurement(int count, const uint64_t* masks);
    // The submission with the project's room masks (more than one room) or
    // one mask of every loudspeaker.
    bool submitMeasurement();

    // ---- Project files, settings-file exchange, report (QLYDelegateProject.cpp,
    // QLYDelegateSettingsFile.cpp) ------------------------------------------------

    // Saves the project file and, when new measurement data exist, its two WAV
    // files, all through temporaries that replace the targets only when every
    // file was written; the exchange is journalled (SaveJournal.h), so that a
    // save cut short by a crash is undone or completed by the next open or
    // save, under the folder's lock. A journal of the file that names other
    // files is kept and the save refused (reported); so is a save while
    // another program holds the folder's lock, one where a folder or a link
    // has the name of one of its WAV files, and one whose name is too long
    // for its temporaries. Asks for a file while hasSavedState is false.
    // False only when the file chooser was cancelled (a failed write is
    // reported, and projectPath stays as it was; files in place whose folder
    // could not be flushed to the disk are reported too, and the project
    // stays on them, marked modified).
    bool saveMeasurement();
    // saveMeasurement under a newly chosen file; a cancelled chooser or a
    // failed save keeps the previous file, title and hasSavedState.
    bool saveMeasurementAs();
    // Asks whether to save the changes, then for a project file, and opens it.
    // False when cancelled or refused.
    bool openMeasurement();
    // Opens the project file at the UTF-8 path with its WAV files, after
    // settling a save of it that was cut short (a journal of it that names
    // other files is kept and reported, and so are the journals of other
    // projects of the folder that do not exist that could not be settled;
    // refused while another program holds the folder's lock). The files are
    // read under the folder's lock, which is let go before any box shows.
    // Recordings that are missing or not WAV files read here open the
    // project without measurement data, with a warning that names each file
    // and why; a recording that cannot be read refuses the open, and so
    // does a project file that cannot be read (the box names the file and
    // the error). False after a refusal (an
    // alert was shown): the project, device records, connection state, window
    // title, projectPath and hasSavedState are as before.
    bool loadMeasurement(const juce::String& path);
    // Puts the saved state back and sends it; nothing while "Before" is on.
    void revertToSaved();
    // The quit prompt; true when quitting may go on. Never asks with lock set.
    // A save that is cancelled or fails answers false: the project stays as it
    // was, still modified.
    bool askSaveChanges();
    // True when the project differs from its saved state (the mixer blocks,
    // settings, views, presets, the measurement set-up apart from the sound-card
    // device numbers and entries, and the measurement data).
    static bool isProjectModified();

    // Imports a device settings file into the device records and rebuilds the
    // working mixer from it; a failed loader changes nothing.
    void importZor();
    // Exports the tuning as a device settings file. False when no file was chosen.
    bool exportZor();
    // Writes the report text file. False when no file was chosen.
    bool saveReport();
    // Writes the report's text to an open file; returns 0.
    int writeReport(FILE* file);

    // ---- Equaliser editing and channel links (QLYDelegateEq.cpp) -----------------------
    // Channels are loudspeakers, cells their EQ cells (both zero-based); only the
    // first neq cells of a channel count. Edits read the working mixer as it was,
    // write into the image's mixer, copy it into the project, send the
    // differences and apply the mixer. A two-cell type's second cell always
    // moves with its first cell: an edit that would split a pair is refused.

    // Free cells (type 0) among the channel's cells.
    int countFreeEqSlots(int spk) const override;
    // True for a free cell or a second cell of a two-cell type.
    bool isEqSecondOrFree(int spk, int cell) const;
    // True when the cell's channel has one free cell (two for a two-cell type).
    bool hasRoomForEq(int spk, int cell) const override;
    // -1 for the cell's own channel; 1 when the other channel holds a cell of
    // the cell's non-zero link group; else 0.
    int isEqLinkedTo(int spk, int cell, int otherSpk) const override;
    // True when no other channel holds a cell of the cell's link group.
    bool isEqUnlinked(int spk, int cell) const override;
    // True when every other channel holds a cell of the cell's link group.
    bool isEqLinkedToAll(int spk, int cell) const override;
    // Menu and report text of a cell: name and values, with the linked
    // channels' names when asked; null for a free cell. Valid until the next call.
    const char* getEqText(int spk, int cell, bool appendLinks, bool paddedNames);
    // The plain type name and the names of the channels of the cell's group;
    // null for a free cell. Valid until the next call.
    const char* getEqDescription(int spk, int cell) override;

    // Makes the cell of the selected loudspeaker the selection (a second cell
    // selects its band's first cell).
    void selectEq(int cell) override;
    // Keeps the EQ selection on a band after the mixer changed under it: a
    // selection on a second cell moves to its first cell, one on a free cell
    // (or on a second cell without its first) to none, which also clears
    // "Disable"; freeToNone false leaves a selection on a free cell (a block
    // handed in by a page). In the project and its image; sends nothing.
    void normalizeEqSelection(bool freeToNone = true);
    // Adds an EQ of type at kHz (never below 20 Hz) in the channel's first free
    // cell (and the next one for a two-cell type); links it across the
    // channel's link group when a link preset is on. Refused while "Before"
    // is on, as every edit of the cells is (the comparison's end would drop it).
    void newEq(int spk, int type, float kHz) override;
    // Deletes the cell, the cells linked to it and their second cells (a
    // second cell stands for its band). Refused while "Before" is on.
    void deleteEq(int spk, int cell) override;
    // Retypes the cell and its linked cells, adding or freeing second cells.
    // Refused while "Before" is on. Here and below a second cell stands for
    // its band's first cell.
    void setEqType(int spk, int type, int cell) override;
    // Sets Q of the cell and its linked cells. Refused while "Before" is on.
    void setEqQ(int spk, float q, int cell, bool notify) override;
    // Sets frequency (20..24000 Hz) and gain (-20..20 dB) of the cell, its
    // linked cells and their second cells. Refused while "Before" is on.
    void setEqFreqGain(int spk, float hz, float db, int cell, bool notify) override;
    // Copies the cell into the target channel and links the two. Refused
    // while "Before" is on.
    void linkEq(int spk, int cell, int targetSpk) override;
    // Takes the cell out of its link group (a group left with one member is
    // dissolved). Refused while "Before" is on.
    void unlinkEq(int spk, int cell) override;
    // Dissolves the cell's link group. Refused while "Before" is on.
    void unlinkEqGroup(int spk, int cell) override;
    // The EQ clipboard, kept for the whole run. Pasting is refused while
    // "Before" is on.
    void copyEq(int spk, int cell) override;
    void pasteEq(int spk) override;
    // A click on a channel label: switches or solos the loudspeaker (link modes
    // 11, 12) or shows the channel link menu of the current link preset.
    void channelLabelClicked(int spk);

    // Graph operations on the selected loudspeaker (view: a ResultTab index;
    // x in kHz, y in dB).
    // 1 + the index of the EQ under the point, or 0; outX gets the nearest
    // EQ's frequency (kHz) whenever there is one, outY the curve's level on a hit.
    int findEqNearPoint(int view, float x, float y, float& outX, float& outY) override;
    // True when the point lies on the selected loudspeaker's equaliser curve.
    bool isPointOnEqCurve(int view, float x, float y) override;
    // Short graph label of a cell; null when the view shows no EQs. Valid until the next call.
    const char* getEqLabel(int view, int cell) override;
    // Q for the types that use it (5, 6, 34, 35, 36), else 0.
    float getEqQ(int spk, int cell) const override;
    // The gain (dB, 0.1 dB steps) that puts the curve at level y at the cell's frequency.
    float getDraggedEqGain(int spk, float y, int cell) override;

    // ---- Presets, mixer revert and reset (QLYDelegatePresets.cpp) -----------------------

    // Makes the default configuration (-1) or preset 0..9 the working mixer;
    // the configuration left keeps its edits.
    void selectPreset(int index);
    // Copies source (-1 default configuration, 0..9) into destination (-1, 0..9,
    // 1000 all active presets, 2000 the default configuration and all active
    // presets): mode 0 everything, 1 the calibration fields, 2 the calibration of
    // the included loudspeakers; then reloads the working mixer.
    void copyPresets(int source, int destination, int mode);
    // The "Copy Presets:" window, then copyPresets.
    void copyPresetsDialog();
    // Puts the working mixer (or the current preset) back to the saved project.
    // Refused while "Before" is on.
    void revertMixerToSaved();
    // The "Reset Mixer" window: clears gains, delays and polarities and/or every
    // EQ cell, then sends. Refused while "Before" is on.
    void resetMixer();
    // Makes the mixer the working one and lets the device, the clarity levels,
    // the renderers and the results page follow; markClarity marks the Clarity view.
    void applyMixer(const qly_mixer& mixer, bool markClarity);
    // A loudspeaker outside the subwoofers is not Large.
    bool hasSmallSpeakers() const;
    // A copy group is set and a loudspeaker has a low- or high-pass cell among its first 10.
    bool hasCopiedChannelFilters() const;
    // The About box.
    void showAbout();

    // ---- Measurements, verification, gains and delays, groups ------------------------
    // (QLYDelegateMeasure.cpp, QLYDelegateVerification.cpp,
    //  QLYDelegateGainsDelays.cpp, QLYDelegateGroups.cpp)

    // Rescans the sound card's devices (unless a test signal plays) and copies
    // their names and counts into target.
    void scanAudioDevices(qly_project& target);
    // Takes over the page's three device entries, looks up their device
    // numbers, stores the chosen names in the preferences, refreshes the page.
    void setAudioDevices(const qly_measurement_settings& settings);
    // Normalises the page's record in place and takes it over; re-initialises
    // the analysis library when the set-up changed (dropping the measurement),
    // or resubmits it when only the microphone correction changed.
    void setMeasurementSettings(qly_measurement_settings& settings);
    // Measures every loudspeaker at every microphone position while the device
    // switches the loudspeakers. The previous measurement is kept unless the
    // run succeeds. True when a new measurement was stored.
    bool newMeasurement();
    // The verification measurement at one microphone position, analysed in a
    // separate instance; true when new verification curves exist.
    bool testMeasurement();
    // One sweep through the test loudspeaker (mic < 0), or silence while a
    // calibrator sounds at microphone channel mic; the peak level in dBFS,
    // 100 when nothing was measured.
    float testSweep(int mic);
    // The test sweep's stream callback: plays the context's buffer and keeps
    // the largest input sample of the watched channel in monitorPeak. Missing
    // input counts as silence (and as a dropout). Audio thread: no allocation,
    // lock or print.
    static int sweepMonitorCallback(const void* input, void* output, unsigned long frames,
                                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                                    void* context);
    // The "Gain/Delay" window: trims of one microphone position's delays and
    // gains (subwoofers untouched), then sent to the device.
    void computeGainsDelays();
    // Reads a microphone calibration text file (UTF-8 path) onto the 60-point grid.
    void readMicCalibration(const char* path);
    // The group and selection windows; Cancel puts back what they changed.
    void editSpeakerGroups();
    void editMicGroups();
    void editSpkMicSelections();
    // The measurement's level check: the warning for a peak level (dBFS) that
    // is too high or too low, else null.
    static const char* microphoneLevelWarning(float levelDb);
    // Shortens count time curves (stride floats apart) of n samples each to
    // n / q peak values with their sign, q = n / 1000, when q is 2 or more;
    // returns the new length.
    static int decimateTimeCurves(float* curves, int count, int stride, int n);

    // ---- Result views (QLYDelegatePlots.cpp, QLYDelegatePlotsTime.cpp) -------------

    // Curve kinds of a computation (GraphCurve::kind).
    enum CurveKind
    {
        curveOrdinary = 0,      // a loudspeaker, group, position, sum, slice or verification curve
        curveEq = 1,            // the equaliser curve; the audibility threshold in the Distortion view
        curveEqMarkers = 2,     // one point per equaliser; x values at index 100 on of the same buffer
        curveMean = 3,          // a mean; the total harmonic distortion
        curveNoise = 4
    };

    static constexpr int maxViewCurves = 40;        // curves one computation returns at most
    static constexpr int viewCurvePoints = 2048;    // floats per curve of the frequency views
    static constexpr int timeCurvePoints = 192000;  // floats per curve of the Time Domain view
    static constexpr int eqMarkerXOffset = 100;     // index of the markers' x values in their buffer

    // What a computation hands to its view. The pointers lead into the engine's
    // buffers of that view (the auralization modes have their own) and stay valid
    // until the view's next computation. n = 0: the view keeps the curves it has.
    struct ViewCurves
    {
        int n = 0;
        const float* x = nullptr;        // x values (kHz) of the frequency views
        const float* x2 = nullptr;       // Overview: the second band table's centres (kHz)
        float* y[maxViewCurves] {};
        int points[maxViewCurves] {};
        int kinds[maxViewCurves] {};
        const char* names[maxViewCurves] {};
        float levelTop = 0.0f;           // dB at the top of the level axis
        float range = 0.0f;              // dB of the level axis (the Time Domain view: its level range)
    };

    // View setters: copy the record into the working project, mark the view for
    // recomputation and tell the listeners (parametersChanged).
    void setOverviewSettings(const qly_view_overview& settings);   // all but legend
    void setDetailSettings(const qly_view_detail& settings);
    void setWaterfallSettings(const qly_view_waterfall& settings);
    void setDistortionSettings(const qly_view_distortion& settings);
    // Also keeps ir_start_ms no earlier than the responses' earliest time
    // (ir_earliest_ms) and writes it back into projectImage.
    void setTimeDomainSettings(const qly_view_timedomain& settings);
    // Also sends the tuning; optimize asks the next Clarity computation to fit
    // the room of the view's band into the working mixer.
    void setClaritySettings(const qly_view_clarity& settings, bool optimize);

    // Shows the verification curves instead of computed ones (refused while
    // there are none).
    void setShowVerification(bool show);

    // The views' curves. A computation whose view is not marked returns n = 0 and
    // changes nothing; a failure of the analysis library is printed and gives
    // n = 0 too (the view keeps its curves, the mark stays).
    void computeOverviewPlot(ViewCurves& out);
    void computeDetailPlot(ViewCurves& out);
    void computeWaterfallPlot(ViewCurves& out);
    // mode 0: the Time Domain view; 2..5: the auralization's left and right
    // response windows, with (2, 3) and without (4, 5) the tuning, in buffers of
    // their own, one curve per loudspeaker or copy group and every sample kept.
    void computeTimeDomainPlot(int mode, ViewCurves& out);
    void computeDistortionPlot(ViewCurves& out);
    // points receives the number of 512-sample blocks of each curve.
    void computeClarityPlot(int& points, ViewCurves& out);

    // The perceptual distortion thresholds: fundamental k = 0..100 of the table
    // (20 Hz .. 12000 Hz, log-spaced, whole Hz) and the audibility threshold (dB)
    // of harmonic 2..7 there; 0 outside the table.
    static int distortionThresholdHz(int k);
    static float distortionThresholdDb(int harmonic, int k);

    // ---- Commands (juce::ApplicationCommandTarget) ------------------------------

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const juce::ApplicationCommandTarget::InvocationInfo& info) override;

    // Whether the test sweep and the measurement commands may run. The
    // measurement page's guide holds them back in the steps that are not
    // theirs: the commands then report themselves disabled, so that the
    // buttons bound to them, the menu and the keys all refuse them.
    void setMeasurementCommandsEnabled(bool testSweep, bool measure);

    // ---- PlotEngine ------------------------------------------------------------------

    float getEqPlotOffset(int plotKind) const override;
    int getEqMarkers(EqMarker* markers, int capacity) const override;
    // Plot kinds 0 Overview, 1 Detail, 2 Decay by their settings; no other kind.
    bool isEqShown(int plotKind) const override;
    // main.spk_select, the loudspeakers of the set-up and their names.
    int getEqChannel() const override;
    int getEqChannelCount() const override;
    std::string getEqChannelName(int channel) const override;
    std::string getEqTypeName(int type) const override;
    bool isTwoCellEqType(int type) const override;
    // Shows the plot's menu through the UI host.
    int showPopupMenu(const std::vector<MenuEntry>& items) override;

    // ---- Members -----------------------------------------------------------------------

    qly_project projectImage {};          // the image of the project that pages read and edit
    bool showVerification = false;        // the views show the verification measurement
    float verificationOffsetDb = 0.0f;
    int numVerificationResponses = 0;
    VerificationOptions verificationOptions;  // the last verification's choices
    bool verificationWithoutSubs = false;
    bool beforeActive = false;            // "Before" is ticked
    bool hasSavedState = false;           // savedProject holds a saved, opened or measured state
    bool testSweepCommandEnabled = true;  // see setMeasurementCommandsEnabled
    bool measureCommandEnabled = true;
    float plotLevelDb[3] {};              // level maxima kept by the plots
    float roomClarityLevelDb[4] {};       // predicted clarity energy of each room, dB
    // The head orientation (degrees) handed in by setHeadOrientation. Written
    // from the message thread and the MIDI input thread, read by the pages and
    // the audio thread: each angle is its own atomic.
    std::atomic<float> headYaw {0.0f}, headPitch {0.0f}, headRoll {0.0f};
    int oscSendPort = 0, oscReceivePort = 0;
    juce::String oscAddress;
    int oscSendPort2 = 0, oscReceivePort2 = 0;
    juce::String oscAddress2;
    int modelClass = 0;                   // 2000, 4000, 8000, 16000; 0 until decided
    bool viewDirty[numViews] {};          // see ViewIndex
    bool claritySettingsFlag = false;
    bool measurementWavWritten = false;
    juce::String projectPath;
    // The project file whose last open found recordings beside it that it
    // could not use (one missing, one not a WAV file read here): a save of
    // that file without measurement data leaves them and its measurement_wav
    // as they are. Cleared when a save writes a measurement over them.
    juce::File keptRecordingsOf;
    bool noisePlaying = false;            // test-signal playback runs
    bool demoPlaying = false;             // demo playback runs

    // Page slots (empty until a page registers).
    CalibrateSlot* calibrateComponent = nullptr;
    AudioSlot* audioComponent = nullptr;
    MeasurementSlot* measurementComponent = nullptr;
    DemoSlot* demoComponent = nullptr;
    YlmoSlot* ylmoComponent = nullptr;
    EqPaneSlot* eqPaneComponent = nullptr;
    EqPaneSmallSlot* eqPaneComponentSmall = nullptr;
    MainSlot* mainComponent = nullptr;
    CalibrateLayoutSlot* calibrateLayoutComponent = nullptr;
    NoiseSlot* noiseComponent = nullptr;

    juce::Array<Listener*> listeners;

    CalibrationPreferences& preferences;
    zor::ui::UIHost& ui;
    CalibrationShell* shell;
    EngineDialogs* dialogs;

private:
    // How a save ended: written, chooser cancelled, a file step failed
    // (reported; the previous files are as they were), or written but the
    // folder could not be flushed to the disk (reported; the project is on
    // its new file and still marked modified).
    enum class SaveOutcome { saved, cancelled, failed, unflushed };
    SaveOutcome saveProject();
    // Makes mixer the working mixer as the before/after comparison does:
    // sent, applied, shown.
    void putWorkingMixer(const qly_mixer& mixer);

    // The current main tab, -1 without a main page.
    int currentMainTab() const;
    void setViewsDirty(bool includingDistortion);
    void updateRoomClarityLevels();
    // Applies the selected-cell bypass to a mixer as the device send does.
    void applyEqBypass(qly_mixer& mixer) const;

    void performBeforeAfter();
    void performStartStop();
    // The last initLibrary refused the set-up (and changed nothing).
    bool initRefused = false;
    // Ends the "Before" comparison (not with lock set): the kept mixer becomes
    // the working one again and is sent; the tuning panes are refreshed.
    void endBeforeComparison();

    // Writes calibration mode off (on firmware after 3.0) at most three times,
    // then closes the device whatever the result.
    void releaseDevice();
    // The send's steps on the working mixer; the first failure's status.
    int sendDifferences();
    // The read's steps into the device records; the first failure's status.
    int readDeviceRecords();

    // Measurement helpers (QLYDelegateMeasure.cpp).
    // Device preparation for measuring: low/high-pass cells off, the
    // measurement's sub overhead, measurement mode output + 2; retried after a
    // communication error while online.
    void prepareDeviceForMeasuring(int modeOutput);
    // Puts the device back after measuring (mode 0, processing flags, cells, sub overhead).
    void restoreDeviceAfterMeasuring();
    // Measurement mode 0, retried after a communication error while online.
    void endMeasurementMode();
    void editGroups(int mode, const char* title);

    // ---- Test-signal and road playback (QLYDelegatePlayback*.cpp) ----------------
public:
    // Starts the Testing stream: one loudspeaker through the device (mode 0),
    // headphones (mode 1) or the stereo pair (mode 2). True when playing
    // afterwards; false after an alert (or silently for a WAV type without a file).
    bool startNoise();
    // Stops the Testing stream; keepTracker leaves an open head tracker open.
    void stopNoise(bool keepTracker);
    // Ramps the output down, returning 400 ms after it reached silence (at
    // most 2 s of waiting); nothing while stopped. The output stays silent
    // until fadeInNoise.
    void fadeOutNoise();
    // Ramps the output up from silence over 50000 frames.
    void fadeInNoise();
    // Loads the playback file (stops the Testing stream first); false after an alert.
    bool wavLoad(const juce::File& file);
    // "Please select audio input file..." then wavLoad; false when cancelled.
    bool chooseAudioInputFile();
    // Seconds: sets the loop range, or, when the range is unchanged, moves the position into it.
    void setPlaybackRange(float position, float start, float end);
    // Seconds; any pointer may be null. Nothing loaded: 10, 0, 0, 10, 10.
    void getPlaybackTimes(float* length, float* position, float* loopStart, float* loopEnd, float* remaining) const;
    bool isPlaybackFileLoaded() const;
    // Not playing, a file loaded, mode 1 or 2 and a WAV type (13..16).
    bool canSaveAuralization() const;
    // Hands the settings the stream callbacks read to them, as one snapshot.
    void publishPlaybackSettings();
    // Stops the Testing stream and reports it when its generator failed.
    void checkPlaybackFault();
    // The Testing stream's callback (user data: the play-and-record context).
    static int noiseCallback(const void* input, void* output, unsigned long frameCount,
                             const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* userData);

    // Road noise on the demo context (QLYDelegateRoad.cpp). Loads the road
    // file (stops the road stream first); its channel count, 0 after an alert.
    int wavRoadLoad(const juce::File& file);
    // Selects the road pair (1-based, 0 or less none) and its gain; crossfades
    // over 50000 frames while playing. Returns source - 1.
    int setDemoSource(int source, float gainDb);
    // Starts the road stream: 2 channels, 3 with the first low-frequency
    // channel, 4 with both. True when playing afterwards.
    bool startDemo();
    void stopDemo();
    void fadeOutDemo();
    void fadeInDemo();
    // The demo renderer the road stream plays through (startDemo makes it).
    bool createDemoRenderer();
    void freeDemoRenderer();
    static int demoCallback(const void* input, void* output, unsigned long frameCount,
                            const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags, void* userData);
    // Writes the working mixer's parameter export "dsp_params_send_tmp.txt"
    // into dspParamsFolder() (made private to this user) and stores that
    // folder as the last data folder. 0 written, 1 the file or a value
    // failed, 5 out of memory.
    int writeDspParamsFile();
    static juce::File dspParamsFolder();

    // "Save Auralization data...": renders the playback file's loop range
    // through the Testing chain into a 16-bit WAV file (when canSaveAuralization).
    void wavSave();
    // "Copy Auralization Presets:": copies the directions and microphones of
    // one auralization preset into another (not its name, on flag, tracking
    // range or tuning) and applies the settings.
    void copyAuralizationPresets();

    // Headphone chain of mode 1 (QLYDelegateAuralization.cpp).
    // Recomputes the target filters of listening set 1 or 2 from the measured
    // responses (mode 1 only); set 1 holds the first 80 ms of the responses,
    // set 2 the rest.
    void computeAuralizationFilters(int set);
    // Both sets; set 2 is folded into set 1 unless the serial tracker is on.
    void updateAuralizationFilters();
    // The port, tracking range and axis flip of the selected preset into the
    // tracker's settings; handed to an open tracker when they changed while playing.
    void updateTrackerSettings();
    // Clears the current and target filters.
    void clearHeadphoneFilters();
    // Opens the head tracker for mode 1 when tracking or rotation is on and none
    // is open; false after an alert.
    bool openHeadTracker();
    // Closes an open head tracker and releases the headphone renderer.
    void closeHeadTracker();
    // The eight convolvers (four for the offline render, which plays set 1
    // only), the filters and the headphone renderer; false when one could not
    // be made (after an alert for the renderer).
    bool startHeadphoneChain(bool offline = false);
    // Releases the convolvers and the headphone renderer.
    void freeHeadphoneConvolvers();
    // The depth-immersion engine (mode 1), the loudspeaker renderer (mode 2 with
    // save_binaural; released otherwise) and the mixer applied to them; false
    // after an alert. Not while the Testing stream plays.
    bool initRenderers();
    // Releases the depth-immersion engine and the loudspeaker renderer (not
    // while the Testing stream plays).
    void freeRenderers();
    // Builds or updates the loudspeaker renderer from the measured responses of
    // the selected preset; in mode 2 with save_binaural and a measurement only.
    void prepareAuralization();
    // The meters of the loudspeaker renderer's two output dynamics stages:
    // peak, level, compressor, limiter and total gain (dB) each.
    struct RendererLevels
    {
        float stage[2][5] {};
    };
    // Fills levels while the loudspeaker renderer is ready; leaves them alone otherwise.
    void getRendererLevels(RendererLevels& levels) const;

private:
    bool setMeasurementModeRetrying(int mode);
    void releasePlaybackFile();
    // Reads a whole WAV file at the project's rate (alerts on failure).
    bool readWavFile(const juce::File& file, float rate, float*& samples, int& frames, int& channels);
    int playingMode = 0;                      // the mode the Testing stream started in
    std::unique_ptr<juce::Timer> playbackWatch;

    // Equaliser editing (QLYDelegateEq.cpp).
    void finishEqEdit(bool notify);
    void markEqViewsDirty();
    void setEqSelection(int spk, int cell);
    // The cell's level (dB) on the loudspeaker's equaliser curve at hz, from the
    // analysis library; false when the library cannot answer.
    bool eqCurveLevelDb(int spk, float hz, float& levelDb);
    qly_eq_cell eqClipboard {};
    int eqClipboardCount = 0;
    std::string eqTextBuffer, eqDescriptionBuffer, eqLabelBuffer;
};
