// Whole tuning configurations: switching between the default configuration
// and the ten presets, copying presets, reverting the mixer to the saved
// project, resetting it, applyMixer (the step by which every editor makes a
// mixer the working one), the two predicates of the results page and the
// About box.
#include "QLYDelegate.h"
#include "PlaybackState.h"

#include "analysis/qly_eq.h"

#include <algorithm>
#include <cstdint>

namespace {

// Reads bit i of mask; indices below 0 or above 63 read as clear, so the shift never reaches a
// width that would be undefined for a 64-bit value.
bool inMask(uint64_t mask, int i)
{
    return i >= 0 && i < 64 && ((mask >> i) & 1u) != 0;
}

int numSpks()
{
    // Clamps the loudspeaker count of the measurement to the array size, so a negative or
    // oversized value from a file cannot index past the per-loudspeaker arrays.
    return std::clamp(engineState().project.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
}

// The slot that holds the working mixer's configuration when it is not current:
// the default configuration for -1, else the preset.
qly_mixer& configurationSlot(int preset)
{
    EngineState& s = engineState();
    // Any index outside the preset range, -1 included, selects the default configuration.
    return preset >= 0 && preset < QLY_PROJECT_PRESETS ? s.project.presets[preset] : s.defaultMixer;
}

// Writes source into destination: the whole record (mode 0), or only the
// calibration fields of the loudspeakers in mask (modes 1 and 2).
void copyMixer(qly_mixer& destination, const qly_mixer& source, int mode, uint64_t mask)
{
    if (mode == 0) {
        destination = source;
        return;
    }
    // Modes 1 and 2 always copy the three apply flags, whatever the mask holds.
    destination.apply_trim = source.apply_trim;
    destination.apply_eq = source.apply_eq;
    destination.apply_eq_gain = source.apply_eq_gain;
    // The shared-delay flag concerns the first two loudspeakers, so it follows when either of them
    // is in the mask.
    if (inMask(mask, 0) || inMask(mask, 1))
        destination.ch2_uses_ch1_del = source.ch2_uses_ch1_del;
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
        if (!inMask(mask, i))
            continue;
        destination.gain_trim[i] = source.gain_trim[i];
        destination.delay_trim[i] = source.delay_trim[i];
        destination.polarity[i] = source.polarity[i];
        for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
            destination.eq[i][k] = source.eq[i][k];
            destination.groups[i][k] = source.groups[i][k];
        }
    }
}

}  // namespace

// ---- Presets ---------------------------------------------------------------------

void QLYDelegate::selectPreset(int index)
{
    EngineState& s = engineState();
    qly_project& project = s.project;
    jassert(index >= -1 && index < QLY_PROJECT_PRESETS);
    if (index < -1 || index >= QLY_PROJECT_PRESETS)
        return;
    // main.preset is -1 while the default configuration is current, else 0 to
    // QLY_PROJECT_PRESETS-1.
    const int current = project.main.preset;
    if (index == current)
        return;
    // Leaving a preset stores the working mixer in that preset's slot and brings the default
    // configuration back as the working mixer, before a new preset is loaded.
    if (current >= 0 && current < QLY_PROJECT_PRESETS) {
        project.presets[current] = project.mixer;
        project.mixer = s.defaultMixer;
        projectImage.mixer = s.defaultMixer;
    }
    // Entering a preset first keeps the working mixer as the default configuration. From preset 2
    // to 5: presets[2] gets the edits, the default comes back, is stored again in defaultMixer,
    // and presets[5] becomes the working mixer.
    if (index >= 0) {
        s.defaultMixer = project.mixer;
        project.mixer = project.presets[index];
        projectImage.mixer = project.presets[index];
    }
    project.main.preset = index;
    projectImage.main.preset = index;
    setMixer(project.mixer, true);
}

void QLYDelegate::copyPresets(int source, int destination, int mode)
{
    EngineState& s = engineState();
    qly_project& project = s.project;
    // Destinations: -1 is the default configuration, 0 to QLY_PROJECT_PRESETS-1 is one preset,
    // 1000 is every preset, and 2000 is the default configuration plus every preset.
    const bool validDestination = (destination >= -1 && destination < QLY_PROJECT_PRESETS) || destination == 1000
                                  || destination == 2000;
    jassert(source >= -1 && source < QLY_PROJECT_PRESETS && validDestination && mode >= 0 && mode <= 2);
    if (source < -1 || source >= QLY_PROJECT_PRESETS || !validDestination || mode < 0 || mode > 2)
        return;

    const int current = project.main.preset;
    // Stores the working mixer in its slot first, so a source equal to the current configuration
    // copies its unsaved edits.
    configurationSlot(current) = project.mixer;
    // Held by value, so writing into the source's own slot cannot change what is copied.
    const qly_mixer copy = configurationSlot(source);
    // Mode 2 limits the copy to the loudspeakers in spk_include; mode 1 copies every loudspeaker's
    // calibration fields.
    const uint64_t mask = mode == 2 ? project.main.spk_include : ~uint64_t {0};

    if (destination == -1 || destination == 2000)
        copyMixer(s.defaultMixer, copy, mode, mask);
    if (destination >= 0) {
        for (int i = 0; i < QLY_PROJECT_PRESETS; ++i) {
            // For 1000 and 2000 the destination is not below QLY_PROJECT_PRESETS, so no preset is
            // skipped.
            if (destination < QLY_PROJECT_PRESETS && i != destination)
                continue;
            // Presets that are switched off are never written, even when named as the only
            // destination.
            if (project.main.preset_on[i])
                copyMixer(project.presets[i], copy, mode, mask);
        }
    }

    // Reloads the working mixer from its slot, so a copy onto the current configuration takes
    // effect on screen and device.
    project.mixer = configurationSlot(current);
    projectImage.mixer = project.mixer;
    setMixer(project.mixer, true);
}

void QLYDelegate::copyPresetsDialog()
{
    if (dialogs == nullptr)
        return;
    std::unique_ptr<PresetCopyDialogBody> body = dialogs->createPresetChoiceDialog(*this);
    if (body == nullptr)
        return;
    zor::ui::DialogWindow window;
    window.icon = zor::ui::Icon::Info;
    window.title = "Copy Presets:";
    window.message = "\n\n";
    window.buttons = {{"Continue", 1, false}, {"Cancel", 0, true}};
    // Any answer but Continue, including closing the box, leaves everything as it is.
    if (ui.showDialog(window, *body) != 1)
        return;
    const int source = body->getSourcePreset();
    const int destination = body->getDestinationPreset();
    const int mode = body->getCopyMode();
    // An empty combo (no active preset to offer) chooses nothing: nothing is copied.
    const bool validDestination = (destination >= -1 && destination < QLY_PROJECT_PRESETS) || destination == 1000
                                  || destination == 2000;
    // Checked here as well, so an impossible choice returns quietly instead of tripping the
    // assertion in copyPresets.
    if (source < -1 || source >= QLY_PROJECT_PRESETS || !validDestination || mode < 0 || mode > 2)
        return;
    copyPresets(source, destination, mode);
}

// ---- Revert and reset ---------------------------------------------------------------

void QLYDelegate::revertMixerToSaved()
{
    // Does nothing while Before is on.
    if (beforeActive)
        return;
    EngineState& s = engineState();
    qly_project& project = s.project;
    const int p = project.main.preset;
    // The saved project is in file layout: the current preset's slot holds its saved tuning, and
    // the saved mixer's place holds the default configuration. With a preset current, only that
    // preset is reverted; defaultMixer is left as it is.
    if (p >= 0 && p < QLY_PROJECT_PRESETS) {
        project.presets[p] = s.savedProject.presets[p];
        projectImage.presets[p] = s.savedProject.presets[p];
        project.mixer = project.presets[p];
    } else {
        project.mixer = s.savedProject.mixer;
    }
    projectImage.mixer = project.mixer;
    setMixer(project.mixer, true);
}

void QLYDelegate::resetMixer()
{
    if (beforeActive || dialogs == nullptr)
        return;
    std::unique_ptr<ResetMixerDialogBody> body = dialogs->createResetMixerDialog(*this);
    if (body == nullptr)
        return;
    zor::ui::DialogWindow window;
    window.icon = zor::ui::Icon::Info;
    window.title = "Reset Mixer";
    window.message = "\n\n";
    window.buttons = {{"Continue", 1, false}, {"Cancel", 0, true}};
    if (ui.showDialog(window, *body) != 1)
        return;

    const bool gainDelay = body->resetGainDelay();
    const bool equalizer = body->resetEqualizer();
    // With neither box ticked, the mixer is not touched and nothing is sent.
    if (!gainDelay && !equalizer)
        return;
    qly_mixer& m = engineState().project.mixer;
    if (gainDelay) {
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
            m.gain_trim[i] = 0.0f;
            m.delay_trim[i] = 0.0f;
            m.polarity[i] = 0;
        }
    }
    if (equalizer) {
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
                // Every cell of every loudspeaker gets the same reset cell and leaves its group.
                m.eq[i][k] = qly_eq_cell {0, 2000.0f, 0.0f, 1.0f};
                m.groups[i][k] = 0;
            }
    }
    projectImage.mixer = m;
    normalizeEqSelection();
    markEqViewsDirty();
    sendToZor(true);
    // The noise parameters are refreshed only while noise is playing.
    if (noisePlaying)
        updateLibraryParams(false);
}

// ---- applyMixer ----------------------------------------------------------------------

void QLYDelegate::applyMixer(const qly_mixer& mixer, bool markClarity)
{
    qly_project& project = engineState().project;
    // Skips the copy when the caller passes the working mixer itself.
    if (&mixer != &project.mixer)
        project.mixer = mixer;
    normalizeEqSelection();
    sendToZor(false);
    updateRoomClarityLevels();
    // The depth-immersion engine and the loudspeaker renderer, when they exist.
    applyRenderersMixer(project);
    // The Clarity view is redrawn only when the caller asks for it.
    if (markClarity)
        viewDirty[viewClarity] = true;
    if (calibrateComponent != nullptr)
        calibrateComponent->updateFromParameters();
}

// ---- Results page predicates ------------------------------------------------------------

bool QLYDelegate::hasSmallSpeakers() const
{
    const qly_project& p = engineState().project;
    for (int i = 0; i < numSpks(); ++i)
        if (!inMask(p.measurement.subs, i) && p.mixer.spk_size[i] != 0)
            return true;
    return false;
}

bool QLYDelegate::hasCopiedChannelFilters() const
{
    const qly_project& p = engineState().project;
    bool copies = false;
    // Without any copy group there can be no copied filter, so the cells are not scanned.
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
        copies |= p.measurement.ch_cp[g] != 0;
    if (!copies)
        return false;
    // Only the first ten cells of each loudspeaker are scanned.
    const int cells = 10;   // the device's cells
    for (int i = 0; i < numSpks(); ++i)
        for (int k = 0; k < cells; ++k) {
            const int t = p.mixer.eq[i][k].type;
            // Returns at the first cell whose type is 1, 2 or 18 to 34.
            if (t == 1 || t == 2 || (t >= 18 && t <= 34))
                return true;
        }
    return false;
}

// ---- About ---------------------------------------------------------------------------------

void QLYDelegate::showAbout()
{
    // Without a shell the fixed name is shown.
    const std::string name = shell != nullptr ? shell->getApplicationName().toStdString() : "Zor Calibration";
    ui.alert(zor::ui::Icon::None, name,
             "Measures rooms through a sound card, tunes Zor to them and renders them over headphones.\n\n"
             "Version 9.1.0",
             "Close");
}
