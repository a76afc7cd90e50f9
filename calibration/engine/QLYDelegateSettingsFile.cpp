// The tuning exchanged with device settings files ("*.zor": import and
// export), and the text report of every loudspeaker's processing.
#include "QLYDelegate.h"

#include "EngineFiles.h"

#include "device/zor_file.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The parent folder of the chosen file becomes the start folder for the next file dialog.
void rememberFolder(CalibrationPreferences& preferences, const std::string& path)
{
    preferences.setLastDataFileDirectory(juce::File(path).getParentDirectory().getFullPathName());
}

}  // namespace

void QLYDelegate::importZor()
{
    // The import replaces the tuning: never under the lock, and it ends a
    // "Before" comparison first (below), so that the tuning it rebuilds is
    // the one shown and kept.
    if (beforeActive && engineState().project.main.lock != 0)
        return;
    // Noise playback is stopped before the tuning is replaced.
    if (noisePlaying)
        stopNoise();
    const std::string path =
        ui.chooseFileToOpen("Please select measurement data...", preferences.getLastDataFileDirectory().toStdString(),
                            "*.zor");
    // An empty path means the dialog was cancelled, and nothing changes.
    if (path.empty())
        return;
    rememberFolder(preferences, path);

    zor_control control {};
    zor_setup setup {};
    zor_inputs inputs {};
    zor_presets presets {};
    zor_calibration calibration {};
    // The model code is passed to the setup, inputs and calibration loaders.
    const int model = getModelCode();
    const char* file = path.c_str();
    // The file's readability is checked first, so an unreadable file is reported with the system's
    // error text and nothing is loaded.
    if (const int error = zor_file_read_error(path.c_str())) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!",
                 "Could not read .zor file.\n\nFile: " + path + "\nError: " + std::strerror(error)
                     + "\nThe tuning in the program is unchanged.",
                 "OK");
        return;
    }
    // All five records must load. The && chain stops at the first failure, and since only locals
    // are filled, the engine state is untouched on failure.
    const bool loaded = zor_load_control(&control, file) == 0 && zor_load_setup(&setup, file, model) == 0
        && zor_load_inputs(&inputs, file, model) == 0 && zor_load_presets(&presets, file) == 0
        && zor_load_calibration(&calibration, file, model) == 0;
    if (!loaded) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "Could not read .zor file.", "OK");
        return;
    }

    endBeforeComparison();
    EngineState& s = engineState();
    // Any non-zero connection state makes exportZor include the device records. Here, imported
    // records count as read.
    s.connectionState = 2;
    s.deviceControl = control;
    s.deviceSetup = setup;
    s.deviceInputs = inputs;
    s.devicePresets = presets;
    s.deviceCalibration = calibration;
    // The working mixer is rebuilt from the imported records and sent, if a device is connected.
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
    // A connection state of 0 means the records of a device were never read or imported. The
    // control, inputs and presets are then passed as null and left out of the file.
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
    zor_save_report report {};
    const int status = zor_save_settings_file_report(
        path.c_str(), getModelCode(), withDeviceRecords ? &control : nullptr, &setup,
        withDeviceRecords ? &inputs : nullptr, withDeviceRecords ? &presets : nullptr, &calibration, &report);
    // The alert adds the report's details: the error, whether the target was replaced and what was
    // left behind.
    if (status != 0)
        ui.alert(zor::ui::Icon::Warning, "An error occured while exporting the settings.\n",
                 "Please try to save again in a different directory."
                     + engine_files::failedWriteLines(path, {report.error, report.replaced != 0, report.left,
                                                             report.left_error}),
                 "OK");
    // Returns true whenever a path was chosen, even if the write failed. Only a cancelled dialog
    // gives false.
    return true;
}

// ---- Report ---------------------------------------------------------------------------

bool QLYDelegate::saveReport()
{
    updateGuiState();
    const std::string path =
        ui.chooseFileToSave("Save report as...", preferences.getLastDataFileDirectory().toStdString(), "*.txt");
    if (path.empty())
        return false;
    rememberFolder(preferences, path);

    // Written beside the target and moved over it only when complete.
    const juce::File target(juce::String::fromUTF8(path.c_str()));
    engine_files::WriteFailure failure;
    const bool ok =
        engine_files::writeThroughTemporary(target, [this](FILE* f) { return writeReport(f) == 0; }, &failure);
    if (!ok)
        ui.alert(zor::ui::Icon::Warning, "An error occured while saving the report.\n",
                 "Please try to save again in a different directory." + engine_files::failedWriteLines(path, failure),
                 "OK");
    // As with exportZor, true means a path was chosen, not that the save succeeded.
    return true;
}

int QLYDelegate::writeReport(FILE* file)
{
    const qly_project& p = engineState().project;
    const qly_mixer& m = p.mixer;
    // Both counts are clamped to the array sizes, so a larger stored count cannot index past the
    // tables. For example, a negative neq lists no cells.
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
    const int neq = std::clamp(m.neq, 0, QLY_PROJECT_EQS);
    const char* const rule = "==================================================\n";

    // The cells of a channel that have a text, in cell order.
    const auto cellsWithText = [&](int spk) {
        std::vector<int> cells;
        for (int j = 0; j < neq; ++j)
            if (getEqText(spk, j, false, false) != nullptr)
                cells.push_back(j);
        return cells;
    };
    const auto countLine = [&](const std::vector<int>& cells) {
        if (cells.empty())
            std::fputs("No Equalizers\n", file);
        else
            std::fprintf(file, "%d Equalizers:\n", static_cast<int>(cells.size()));
    };

    std::fprintf(file, "%s          Signal Processing Per Channel\n%s\n", rule, rule);
    for (int i = 0; i < nspk; ++i) {
        std::fprintf(file, "============= %s =============\n", p.measurement.names_spk[i]);
        // A value that reads zero is written "0.0", never "-0.0".
        std::fprintf(file, "Gain: %.1f dB\n", zor::ui::unsignedZero(m.gain_trim[i], 1));
        std::fprintf(file, "Delay: %.1f ms\n", zor::ui::unsignedZero(m.delay_trim[i], 1));
        std::fprintf(file, "Polarity: %s\n", m.polarity[i] != 0 ? "On" : "Off");
        const std::vector<int> cells = cellsWithText(i);
        countLine(cells);
        for (int j : cells)
            std::fprintf(file, "    %s\n", getEqText(i, j, false, false));
        std::fputs("\n", file);
    }

    std::fprintf(file, "%s         Biquad Coefficients 48000 Hz\n%s\n", rule, rule);
    for (int i = 0; i < nspk; ++i) {
        std::fprintf(file, "============= %s =============\n", p.measurement.names_spk[i]);
        const std::vector<int> cells = cellsWithText(i);
        countLine(cells);
        for (int j : cells)
            std::fprintf(file, "%s\n", getEqCoefficientText(i, j));
        std::fputs("\n", file);
    }
    // Returns 0 whatever the state of the stream.
    return 0;
}
