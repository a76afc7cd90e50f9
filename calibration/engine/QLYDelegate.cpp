// The engine object: construction and release, observers, page slots, the
// setters through which pages hand whole blocks back, and the plot hooks.
#include "QLYDelegate.h"
#include "PlaybackState.h"
#include "PortText.h"

#include "analysis/qly_clarity.h"
#include "device/zor_params.h"
#include "spatial/headtracker.h"

#include <algorithm>
#include <cstring>

// Each port is parsed with portFromText: " +9000x" gives 9000, text without digits gives 0, and a
// value beyond int is held at INT_MAX or INT_MIN.
QLYDelegate::QLYDelegate(CalibrationPreferences& prefs, zor::ui::UIHost& uiHost, CalibrationShell* shellIn,
                         EngineDialogs* dialogFactory)
    : preferences(prefs), ui(uiHost), shell(shellIn), dialogs(dialogFactory)
{
    EngineState& s = engineState();
    // Starts offline, with connectionState 0 meaning the records hold defaults, whatever a
    // previous engine object left in the shared state.
    s.device = nullptr;
    s.connectionState = 0;

    oscAddress = preferences.getLastIPAddress();
    oscSendPort = portFromText(preferences.getLastSendPort());
    oscReceivePort = portFromText(preferences.getLastReceivePort());
    oscAddress2 = preferences.getLastIPAddress2();
    oscSendPort2 = portFromText(preferences.getLastSendPort2());
    oscReceivePort2 = portFromText(preferences.getLastReceivePort2());
}

QLYDelegate::~QLYDelegate()
{
    // Both streams stop before either context is terminated.
    stopNoise();
    stopDemo();
    // A head tracker kept open over the last stop, and the chain it kept.
    closeHeadTracker();
    freeHeadphoneConvolvers();
    freeRenderers();
    EngineState& s = engineState();
    // Release the device: calibration mode off on firmware after 3.0, then
    // close. A failed write is not retried here: the program is ending.
    if (s.device != nullptr) {
        // Firmware major and minor packed as major*1000+minor: 3.1 gives 3001 and has calibration
        // mode switched off, while 3.0 gives 3000 and is only closed.
        if (s.device->info.fw_major * 1000 + s.device->info.fw_minor > 3000)
            zor_set_calibration_active(s.device, 0);
        zor_close(s.device);
        s.device = nullptr;
    }
    // Terminated after the device is closed and both streams are stopped, so no callback still
    // uses a context's buffers.
    playrec_terminate(&s.measurementContext);
    playrec_terminate(&s.demoContext);
    listeners.clear();
}

// ---- Observers --------------------------------------------------------------

void QLYDelegate::addListener(Listener* listener)
{
    // A null listener is ignored, and one already present is not added twice.
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void QLYDelegate::removeListener(Listener* listener)
{
    listeners.removeAllInstancesOf(listener);
}

void QLYDelegate::notifyListeners(int changeCode)
{
    // Walks from the end and clamps the index on each pass, so a listener that removes listeners
    // inside delegateChanged cannot push it out of range. With three listeners, where the third
    // removes two, the next pass clamps index 1 to 0 and calls the one left.
    for (int i = listeners.size(); --i >= 0;) {
        i = juce::jmin(i, listeners.size() - 1);
        if (i < 0)
            break;
        listeners.getUnchecked(i)->delegateChanged(changeCode);
    }
}

void QLYDelegate::registerComponent(EnginePage* component)
{
    if (component == nullptr)
        return;
    // The first matching slot type in this order wins, so a page of several slot types fills only
    // one slot. A later page of the same type replaces the earlier pointer, and a page of none of
    // these types is ignored.
    if (auto* p = dynamic_cast<MeasurementSlot*>(component))
        measurementComponent = p;
    else if (auto* p = dynamic_cast<DemoSlot*>(component))
        demoComponent = p;
    else if (auto* p = dynamic_cast<YlmoSlot*>(component))
        ylmoComponent = p;
    else if (auto* p = dynamic_cast<CalibrateSlot*>(component))
        calibrateComponent = p;
    else if (auto* p = dynamic_cast<AudioSlot*>(component))
        audioComponent = p;
    else if (auto* p = dynamic_cast<EqPaneSlot*>(component))
        eqPaneComponent = p;
    else if (auto* p = dynamic_cast<EqPaneSmallSlot*>(component))
        eqPaneComponentSmall = p;
    else if (auto* p = dynamic_cast<MainSlot*>(component))
        mainComponent = p;
    else if (auto* p = dynamic_cast<CalibrateLayoutSlot*>(component))
        calibrateLayoutComponent = p;
    else if (auto* p = dynamic_cast<NoiseSlot*>(component))
        noiseComponent = p;
}

void QLYDelegate::unregisterComponent(EnginePage* component)
{
    if (component == nullptr)
        return;
    // Each slot is cast back to EnginePage* so it is compared at the same subobject address as
    // component, which under multiple inheritance can differ from the slot pointer's own address.
    const auto clear = [component](auto*& slot) {
        if (slot != nullptr && dynamic_cast<EnginePage*>(slot) == component)
            slot = nullptr;
    };
    clear(measurementComponent);
    clear(demoComponent);
    clear(ylmoComponent);
    clear(calibrateComponent);
    clear(audioComponent);
    clear(eqPaneComponent);
    clear(eqPaneComponentSmall);
    clear(mainComponent);
    clear(calibrateLayoutComponent);
    clear(noiseComponent);
}

// ---- Helpers -------------------------------------------------------------------

int QLYDelegate::currentMainTab() const
{
    // Gives -1 while no main page is registered.
    return mainComponent != nullptr ? mainComponent->getCurrentTabIndex() : -1;
}

// The distortion view keeps its curves unless asked; other views are marked for recomputation.
void QLYDelegate::setViewsDirty(bool includingDistortion)
{
    for (int v = 0; v < numViews; ++v)
        if (includingDistortion || v != viewDistortion)
            viewDirty[v] = true;
}

void QLYDelegate::updateRoomClarityLevels()
{
    const qly_project& p = engineState().project;
    // Recomputed for every room from the working project's sample rate and that room's
    // early-reflection time, gain and RT60 in the mixer.
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r)
        roomClarityLevelDb[r] = kv_clarity_energy_db(p.measurement.sfreq_Hz, 512.0f, p.mixer.er_ms[r],
                                                     p.mixer.r_gain_dB[r], p.mixer.r_rt60_ms[r]);
}

// ---- Setters ----------------------------------------------------------------------

void QLYDelegate::setMixer(const qly_mixer& mixer, bool full)
{
    qly_project& project = engineState().project;
    project.mixer = mixer;
    // The EQ selection is brought into line with the new mixer before the send reads it.
    normalizeEqSelection();
    sendToZor(false);

    // Without full, only the audio side below runs: views, listeners and GUI state are left as
    // they were.
    if (full) {
        updateGuiState();
        if (noisePlaying && project.selected_tab_1 != 1)
            updateLibraryParams(false);
        updateRoomClarityLevels();
        setViewsDirty(false);
        notifyListeners(parametersChanged);
        notifyListeners(processingChanged);
    }

    applyMixer(project.mixer, false);
    // In headphone mode (mode 1) the library parameters and auralization filters are rebuilt on
    // every call, so with full and selected_tab_1 not 1 the parameters are updated twice.
    if (noisePlaying && project.noise.mode == 1) {
        updateLibraryParams(false);
        updateAuralizationFilters();
    }
    updateTrackerSettings();
    publishPlaybackSettings();
}

void QLYDelegate::setMainSettings(const qly_main_settings& settings)
{
    qly_project& project = engineState().project;
    // Kept by value, because project.main is overwritten next and each field is compared against
    // the previous one.
    const qly_main_settings old = project.main;

    project.main = settings;
    // Selections are normalised only when an include mask changes.
    if (settings.spk_include != old.spk_include || settings.mic_include != old.mic_include)
        normalizeSelections();

    // Another loudspeaker (chosen, or kept inside the included ones) has no
    // band selected.
    if (project.main.spk_select != old.spk_select) {
        project.main.eq_select = -1;
        project.main.eq_select_bypass = 0;
        projectImage.main.eq_select = -1;
        projectImage.main.eq_select_bypass = 0;
    }
    normalizeEqSelection(false);

    // "Disable" sends its band Off: a change of the flag or of the band it
    // applies to is sent, once the whole block is in place.
    const qly_main_settings& now = project.main;
    // A send happens only when "Disable" is on before or after and the flag, the loudspeaker or
    // the band changed. Flag 0 before and after never sends. Flag 1 before and after with band 3
    // becoming 4 sends.
    if ((old.eq_select_bypass != 0 || now.eq_select_bypass != 0)
        && (old.eq_select_bypass != now.eq_select_bypass || old.spk_select != now.spk_select
            || old.eq_select != now.eq_select))
        sendToZor(false);

    // A new impulse-response window sets the analysis up anew, which ends a
    // "Before" comparison: the kept tuning comes back.
    EngineState& s = engineState();
    // Only with recorded responses present. An empty excitation is passed as null with length 0.
    if (!s.measurementBuffer.empty() && settings.ir_len_max_ms != old.ir_len_max_ms) {
        // Captured before initLibrary, which can clear beforeActive. If it did, the flag is raised
        // again so endBeforeComparison runs as for an active comparison and restores the kept
        // tuning.
        const bool comparing = beforeActive && old.lock == 0 && settings.lock == 0;
        initLibrary(s.excitationBuffer.empty() ? nullptr : s.excitationBuffer.data(),
                    static_cast<int>(s.excitationBuffer.size()), false);
        if (comparing && !beforeActive) {
            beforeActive = true;
            endBeforeComparison();
        }
    }
    updateGuiState();
    if (noisePlaying && project.selected_tab_1 != 1)
        updateLibraryParams(false);

    setViewsDirty(true);

    // Lock turned on forces beforeActive, and lock turned off clears it. Lock staying off leaves
    // beforeActive as it was.
    if (settings.lock)
        beforeActive = true;
    else if (old.lock)
        beforeActive = false;

    notifyListeners(parametersChanged);
    notifyListeners(processingChanged);
    // Mutes follow spk_include after the listeners have been told.
    updateSpeakerRendererMutes(project);
}

void QLYDelegate::setNoiseSettings(qly_noise_settings& settings)
{
    qly_noise_settings& noise = engineState().project.noise;
    noise = settings;
    // Each tuning is held to 0..1, with a value that is no number becoming 0.
    for (float& tuning : noise.tracking_tuning)
        tuning = trackingTuningInRange(tuning);

    // At least one auralization preset stays on, and the selection names one that is on. None on
    // turns preset 0 on and selects it. With {0,1,1} on and selection 0, the selection becomes 1.
    int firstActive = -1;
    for (int i = 0; i < QLY_PROJECT_PRESETS && firstActive < 0; ++i)
        if (noise.auralization_on[i])
            firstActive = i;
    if (firstActive < 0) {
        noise.auralization_on[0] = 1;
        noise.auralization_select = 0;
    } else {
        const int sel = noise.auralization_select;
        if (sel < 0 || sel >= QLY_PROJECT_PRESETS || !noise.auralization_on[sel])
            noise.auralization_select = firstActive;
    }
    // The corrected settings are written back, so the caller sees what was stored.
    settings = noise;
    publishPlaybackSettings();

    EngineState& s = engineState();
    if (noisePlaying && s.device != nullptr && playingMode != 1) {
        // The selected loudspeaker is clamped, so an out-of-range selection still indexes
        // chmap_spk.
        const int spk = std::clamp(s.project.main.spk_select, 0, QLY_PROJECT_SPKS - 1);
        setMeasurementModeRetrying(s.project.measurement.chmap_spk[spk] + 2);
    }
    updateTrackerSettings();
    if (noisePlaying) {
        updateAuralizationFilters();
        if (isSpeakerRendererReady())
            applyMixer(s.project.mixer, false);
    }
}

void QLYDelegate::editPresetNames(int kind)
{
    jassert(kind >= 0 && kind <= 2);
    // In release builds a kind outside 0..2, or a missing dialog factory, does nothing.
    if (kind < 0 || kind > 2 || dialogs == nullptr)
        return;
    std::unique_ptr<PresetNamesDialogBody> body = dialogs->createAuralizationDialog(*this, kind);
    if (body == nullptr)
        return;
    zor::ui::DialogWindow window;
    window.icon = zor::ui::Icon::Info;
    window.title = "Edit Presets";
    window.buttons = {{"OK", 1, false}, {"Cancel", 0, true}};
    // Only OK, returning 1, applies the edits; Cancel returns 0 and discards the body.
    if (ui.showDialog(window, *body) == 1)
        body->apply();
}

void QLYDelegate::setHeadOrientation(float yaw, float pitch, float roll)
{
    // Relaxed stores give no ordering between the three angles, so a reader may see a mix of old
    // and new values.
    headYaw.store(yaw, std::memory_order_relaxed);
    headPitch.store(pitch, std::memory_order_relaxed);
    headRoll.store(roll, std::memory_order_relaxed);
    headtracker_set_orientation(yaw, pitch, roll);
}

void QLYDelegate::getHeadOrientation(HeadOrientation& out) const
{
    // Without a serial head tracker open the orientation is all zeros.
    out = HeadOrientation {};
    const headtracker_state* tracker = headtracker_current();
    // An external tracker, or none open, leaves the orientation at zeros.
    if (!isHeadTrackerOpen() || tracker == nullptr || tracker->external)
        return;
    head_orientation angles;
    headtracker_get_angles(angles);
    out.yaw = angles[0];
    out.pitch = angles[1];
    out.roll = angles[2];
    out.rate = angles[3];
}

// ---- PlotEngine --------------------------------------------------------------------------

float QLYDelegate::getEqPlotOffset(int plotKind) const
{
    // Only kinds 0..2 have an offset; any other kind gives 0 dB.
    return plotKind >= 0 && plotKind < 3 ? plotLevelDb[plotKind] : 0.0f;
}

int QLYDelegate::getEqMarkers(EqMarker* markers, int capacity) const
{
    const qly_project& p = engineState().project;
    const int spk = p.main.spk_select;
    if (markers == nullptr || spk < 0 || spk >= QLY_PROJECT_SPKS)
        return 0;
    // neq is held to 0..QLY_PROJECT_EQS, so a stored count outside that range cannot overrun the
    // band rows.
    const int neq = juce::jlimit(0, QLY_PROJECT_EQS, p.mixer.neq);
    int n = 0;
    // Markers are written only for bands whose type is not 0, up to capacity, and do not hold the
    // band index. With neq 4, types {1,0,2,1}, eq_select 2 and capacity 2, bands 0 and 2 are
    // written, the second marked current, band 3 is dropped, and 2 is returned.
    for (int j = 0; j < neq && n < capacity; ++j) {
        if (p.mixer.eq[spk][j].type == 0)
            continue;
        markers[n].linked = p.mixer.groups[spk][j] != 0;
        markers[n].current = j == p.main.eq_select;
        ++n;
    }
    return n;
}
