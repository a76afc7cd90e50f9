// Controller settings-file commands: Open Settings with its checks and the
// section dialog, Save Settings and Save Settings As.
//
// An opened file becomes the current file (path, name, title) only once its
// sections were confirmed and applied, so a refused or cancelled open never
// turns the next Save into a write over the rejected file. Saving writes the
// whole file beside the target and renames it over the target when complete;
// a Save As that fails leaves the program on the file it had. A save or an
// open that meets a disk error names the file and the error, and says what
// became of the file and what the user can do.
#include "ZorDelegate.h"

#include "ZorOpenSettingsDialog.h"
#include "ZorPreferences.h"

#include "device/zor_file.h"
#include "device/zor_models.h"
#include "ui/UIHost.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

const char* const settingsPattern = "*.zor";
const char* const saveChooserTitle = "Save Zor Configuration settings as...";

juce::String modelName(int model)
{
    char name[32];
    zor_model_name(name, sizeof name, model);
    return name;
}

// What the user can do after a save failed with this error.
const char* nextStep(int error)
{
    switch (error)
    {
    case ENOSPC:
    case EDQUOT:
        return "Make room on the disk, or save the settings on another disk with Save Settings As.";
    case EROFS:
    case EACCES:
    case EPERM:
        return "Save the settings in a folder you can write to with Save Settings As.";
    default:
        return "Try again, or save the settings in another place with Save Settings As.";
    }
}

// The box of a failed save: the file, the error, what became of the file and
// of the temporary written beside it, and what to do next.
std::string failedSaveText(const juce::String& path, const zor_save_report& report)
{
    std::string text = "Could not save Zor Configuration settings.\n\nFile: " + path.toStdString();
    if (report.error != 0)
        text += std::string("\nError: ") + std::strerror(report.error);
    struct stat st {};
    if (report.replaced != 0)
        text += "\nThe new settings are in the file, but its folder could not be flushed to the disk: a power cut "
                "may still bring back the previous file.";
    else if (::lstat(path.toRawUTF8(), &st) == 0)
        text += "\nThe previous settings file is unchanged.";
    if (report.left_error != 0)
        text += std::string("\nThe temporary file ") + report.left + " could not be removed ("
                + std::strerror(report.left_error) + ").";
    if (report.error != 0)
        text += std::string("\n") + nextStep(report.error);
    return text;
}

} // namespace

juce::File ZorDelegate::lastFolder() const
{
    if (preferences != nullptr)
        return preferences->getLastRootDirectory();
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

void ZorDelegate::rememberFolder(const juce::File& file)
{
    if (preferences != nullptr)
        preferences->setLastRootDirectory(file.getParentDirectory());
}

void ZorDelegate::openSettings()
{
    const std::string chosen = host.chooseFileToOpen("Please select Zor Configuration settings...",
                                                     lastFolder().getFullPathName().toStdString(), settingsPattern);
    if (chosen.empty())
        return;
    const juce::File file(juce::String::fromUTF8(chosen.c_str()));
    rememberFolder(file);
    const std::string path = file.getFullPathName().toStdString();
    const auto error = [this](const juce::String& message) {
        host.alert(zor::ui::Icon::Info, "Error", message.toStdString());
    };

    if (const int cannotRead = zor_file_read_error(path.c_str()))
    {
        host.alert(zor::ui::Icon::Warning, "Error",
                   "Unable to load the file.\n\nFile: " + path + "\nError: " + std::strerror(cannotRead)
                       + "\nThe settings in the program are unchanged.");
        return;
    }
    int format = 0, fileModel = 0;
    if (zor_load_file_version(&format, &fileModel, path.c_str()) != 0)
        return error("Unable to load the file.\n");
    if (fileModel != ZOR_MODEL_A && fileModel != ZOR_MODEL_B && fileModel != ZOR_MODEL_C && fileModel != ZOR_MODEL_D)
        return error("This file is for an Zor model not supported by this software.\n\nModel: " + modelName(fileModel));
    const int model = getModel();
    if (fileModel != model)
        host.alert(zor::ui::Icon::Info, "Warning",
                   ("This file is from an " + modelName(fileModel) + ", but you are using an \n" + modelName(model)
                    + ".\n\nDOUBLE CHECK OUTPUT SETTINGS!")
                       .toStdString());

    // Each section goes into a record of its own and counts only when it loaded.
    ZorRecords loaded {};
    const bool controlLoaded = zor_load_control(&loaded.control, path.c_str()) == 0;
    const bool setupLoaded = zor_load_setup(&loaded.setup, path.c_str(), model) == 0;
    const bool inputsLoaded = zor_load_inputs(&loaded.inputs, path.c_str(), model) == 0;
    const bool presetsLoaded = zor_load_presets(&loaded.presets, path.c_str()) == 0;
    const bool calibrationLoaded = zor_load_calibration(&loaded.calibration, path.c_str(), model) == 0;
    // A file of another model may hold a limiter this model cannot take.
    loaded.calibration.limiter = limiterForModel(loaded.calibration.limiter, model);

    if (!setupLoaded)
        return error("File does not specify a loudspeaker format.\n");
    const int fmt = loaded.setup.speaker_setup.speaker_fmt;
    if (!zor_speaker_format_supported(fmt, model))
        return error(juce::String("The loudspeaker format in this file is not supported by this model !\nFormat: ")
                     + zor_speaker_format_name(fmt));

    const bool miscLoaded = setupLoaded && controlLoaded;
    ZorOpenSettingsDialog dialog;
    dialog.setToggles(presetsLoaded, inputsLoaded, calibrationLoaded, miscLoaded);
    dialog.setTogglesEnabled(presetsLoaded, inputsLoaded, calibrationLoaded, miscLoaded);
    if (!runContinueCancel("Open Settings", "", dialog))
        return;
    const bool takeSetup = dialog.loudspeakerSetup.getToggleState();
    const bool takeMisc = miscLoaded && dialog.controls.getToggleState();
    const bool takePresets = presetsLoaded && dialog.soundSettings.getToggleState();
    const bool takeInputs = inputsLoaded && dialog.inputs.getToggleState();
    const bool takeCalibration = calibrationLoaded && dialog.outputs.getToggleState();

    if (takeSetup)
        setSpeakerSetup(loaded.setup.speaker_setup);
    if (takeMisc)
    {
        zor_control control = loaded.control;
        control.mute = state.current.control.mute;
        if (loaded.setup.volume_off == 0 && loaded.setup.save_off == 0)
            control.volume_dB = state.current.control.volume_dB;
        setControl(control, false);
    }
    setPresetsInputsOutputs(takePresets ? &loaded.presets : nullptr, takeInputs ? &loaded.inputs : nullptr,
                            takeCalibration ? &loaded.calibration : nullptr);
    if (takeMisc)
    {
        // Switching save-off on again runs the permanent save.
        if (state.current.setup.save_off != 0 && loaded.setup.save_off != 0)
        {
            state.current.setup.save_off = 0;
            const zor_setup current = state.current.setup;
            setSetupNoSpkFmt(current);
        }
        setSetupNoSpkFmt(loaded.setup);
    }

    ZorSavedRecords& saved = state.saved;
    saved.control = state.current.control;
    saved.presets = state.current.presets;
    saved.inputs = state.current.inputs;
    saved.calibration = state.current.calibration;
    saved.setup = state.current.setup;
    saved.controlSaved = controlLoaded;
    saved.presetsSaved = presetsLoaded;
    saved.inputsSaved = inputsLoaded;
    saved.calibrationSaved = calibrationLoaded;
    saved.setupSaved = setupLoaded;

    state.filePath = file.getFullPathName();
    state.fileName = file.getFileName();
    if (onFileTitle)
        onFileTitle(state.fileName);

    if (zor_load_file_version(&format, &fileModel, path.c_str()) == 0 && format != 5)
    {
        host.alert(zor::ui::Icon::Info, "Settings from older Zor firmware:",
                   "The settings were converted to the latest version.");
        state.filePath.clear(); // the next Save asks for a new file
    }
}

bool ZorDelegate::chooseSaveFile()
{
    const std::string chosen =
        host.chooseFileToSave(saveChooserTitle, lastFolder().getFullPathName().toStdString(), settingsPattern, true);
    if (chosen.empty())
        return false;
    const juce::File file(juce::String::fromUTF8(chosen.c_str()));
    state.filePath = file.getFullPathName();
    state.fileName = file.getFileName();
    return true;
}

void ZorDelegate::saveSettings()
{
    if (state.filePath.isEmpty())
    {
        if (!chooseSaveFile())
            return;
        rememberFolder(juce::File(state.filePath));
    }
    const ZorRecords& r = state.current;
    zor_save_report report {};
    const int status = zor_save_settings_file_report(state.filePath.toRawUTF8(), getModel(), &r.control, &r.setup,
                                                     &r.inputs, &r.presets, &r.calibration, &report);
    ZorSavedRecords& saved = state.saved;
    if (status != 0)
    {
        host.alert(zor::ui::Icon::Warning, "Error", failedSaveText(state.filePath, report));
        state.filePath.clear();
        saved.controlSaved = saved.presetsSaved = saved.inputsSaved = saved.calibrationSaved = saved.setupSaved =
            false;
        return;
    }
    saved.control = r.control;
    saved.presets = r.presets;
    saved.inputs = r.inputs;
    saved.calibration = r.calibration;
    saved.setup = r.setup;
    saved.controlSaved = saved.presetsSaved = saved.inputsSaved = saved.calibrationSaved = saved.setupSaved = true;
    if (onFileTitle)
        onFileTitle(state.fileName);
}

void ZorDelegate::saveSettingsAs()
{
    // The file saved or opened before, kept when the new one is not written.
    const juce::String previousPath = state.filePath, previousName = state.fileName;
    ZorSavedRecords& saved = state.saved;
    const bool flags[] = { saved.controlSaved, saved.presetsSaved, saved.inputsSaved, saved.calibrationSaved,
                           saved.setupSaved };
    if (!chooseSaveFile())
        return;
    const juce::File file(state.filePath);
    saveSettings();
    rememberFolder(file);
    if (state.filePath.isEmpty()) // the write failed (reported); that file is as it was
    {
        state.filePath = previousPath;
        state.fileName = previousName;
        saved.controlSaved = flags[0];
        saved.presetsSaved = flags[1];
        saved.inputsSaved = flags[2];
        saved.calibrationSaved = flags[3];
        saved.setupSaved = flags[4];
    }
}
