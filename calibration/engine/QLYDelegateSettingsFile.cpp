// The tuning exchanged with device settings files ("*.zor": import and
// export).
#include "QLYDelegate.h"

#include "EngineFiles.h"

#include "device/zor_file.h"
#include "device/zor_utf8.h"

#include <cstdio>

namespace {

void rememberFolder(CalibrationPreferences& preferences, const std::string& path)
{
    preferences.setLastDataFileDirectory(juce::File(path).getParentDirectory().getFullPathName());
}

}  // namespace

void QLYDelegate::importZor()
{
    if (noisePlaying)
        stopNoise();
    const std::string path =
        ui.chooseFileToOpen("Please select measurement data...", preferences.getLastDataFileDirectory().toStdString(),
                            "*.zor");
    if (path.empty())
        return;
    rememberFolder(preferences, path);

    zor_control control {};
    zor_setup setup {};
    zor_inputs inputs {};
    zor_presets presets {};
    zor_calibration calibration {};
    const int model = getModelCode();
    const char* file = path.c_str();
    const bool loaded = zor_load_control(&control, file) == 0 && zor_load_setup(&setup, file, model) == 0
        && zor_load_inputs(&inputs, file, model) == 0 && zor_load_presets(&presets, file) == 0
        && zor_load_calibration(&calibration, file, model) == 0;
    if (!loaded) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "Could not read .zor file.", "OK");
        return;
    }

    EngineState& s = engineState();
    s.connectionState = 2;
    s.deviceControl = control;
    s.deviceSetup = setup;
    s.deviceInputs = inputs;
    s.devicePresets = presets;
    s.deviceCalibration = calibration;
    revertMixerToZor(true);
}

bool QLYDelegate::exportZor()
{
    const std::string path = ui.chooseFileToSave("Export config data as...",
                                                 preferences.getLastDataFileDirectory().toStdString(), "*.zor");
    if (path.empty())
        return false;
    rememberFolder(preferences, path);

    const EngineState& s = engineState();
    const bool withDeviceRecords = s.connectionState != 0;
    zor_control control {};
    zor_setup setup {};
    zor_inputs inputs {};
    zor_presets presets {};
    zor_calibration calibration {};
    getControl(control);
    getSetup(setup);
    getInputs(inputs);
    getPresets(presets);
    getCalibration(calibration);

    // The whole file is written beside the target and replaces it only when
    // complete; the records of a device never read are left out.
    const int status = zor_save_settings_file(path.c_str(), getModelCode(), withDeviceRecords ? &control : nullptr,
                                              &setup, withDeviceRecords ? &inputs : nullptr,
                                              withDeviceRecords ? &presets : nullptr, &calibration);
    if (status != 0)
        ui.alert(zor::ui::Icon::Warning, "An error occured while exporting the settings.\n",
                 "Please try to save again in a different directory.", "OK");
    return true;
}
