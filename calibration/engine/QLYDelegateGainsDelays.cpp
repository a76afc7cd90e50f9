// Gain and delay trims from the analysis library's estimates, and microphone
// calibration files.
#include "QLYDelegate.h"

#include "device/zor_utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Reading stops once this many data lines have been kept, so any further lines in a calibration
// file are ignored.
constexpr int kMaxCalibrationEntries = 1024;
constexpr int kCalibrationLineSize = 1000;   // 999 characters and the terminator

float roundToTenth(float v)
{
    // Rounds to one decimal place, for example 3.14 becomes 31.4, then 31, then 3.1.
    return std::round(10.0f * v) / 10.0f;
}

}  // namespace

void QLYDelegate::computeGainsDelays()
{
    // While beforeActive is set, nothing runs, not even the noise parameter refresh at the end.
    if (beforeActive)
        return;
    EngineState& s = engineState();
    const qly_measurement_settings& meas = s.project.measurement;

    if (meas.nchan_spk > 1) {
        zor::ui::ComboWindow window;
        window.icon = zor::ui::Icon::None;
        window.title = "Gain/Delay";
        window.text = "Estimate gain/delay trim\nfor microphone position:";
        window.comboName = "Measurement";
        // Clamping keeps the loop inside names_mic, and a negative count leaves the list empty.
        const int nmic = std::clamp(meas.nchan_mic, 0, QLY_PROJECT_MICS);
        for (int m = 0; m < nmic; ++m)
            window.items.emplace_back(std::string(meas.names_mic[m], strnlen(meas.names_mic[m], QLY_NAME_SIZE)));
        window.selected = 0;
        window.buttons = {{"Continue", 1, false}, {"Cancel", 0, true}};
        const zor::ui::ComboChoice choice = ui.showComboWindow(window);

        const int m = choice.index;
        // Estimates exist only for the microphones of a processed analysis.
        if (choice.result == 1 && m >= 0 && s.libraryReady && m < s.analysis.num_mics) {
            qly_mixer& mixer = s.project.mixer;
            const float fs = s.analysis.fs;
            const int nspk = std::min(s.libraryParams.num_spks, QLY_PROJECT_SPKS);
            for (int spk = 0; spk < nspk; ++spk) {
                if ((meas.subs >> spk) & 1u)
                    continue;
                const int d = s.analysisBuffers.delay_samples[m][spk];
                const float g = s.analysisBuffers.gain_ratio[m][spk];
                // A loudspeaker the library could not measure keeps its trims.
                if (d == QLY_DELAY_NOT_MEASURED || !std::isfinite(g))
                    continue;
                // The measured delay is negated and turned into milliseconds: 480 samples at 48000
                // Hz gives -10.0 ms, which is then clamped to ±50 ms and rounded.
                const float delayMs = static_cast<float>(-static_cast<double>(d) * 1000.0 / fs);
                mixer.delay_trim[spk] = roundToTenth(std::clamp(delayMs, -50.0f, 50.0f));
                // A ratio of 2 gives about -6.02 dB, rounded to -6.0. The tiny offset keeps log10
                // finite when the ratio is 0, which gives 400 dB and is clamped to 20.
                const float gainDb = -20.0f * std::log10(g + 1e-20f);
                mixer.gain_trim[spk] = roundToTenth(std::clamp(gainDb, -20.0f, 20.0f));
            }
            // projectImage gets the same mixer, so both copies hold the new trims.
            projectImage.mixer = mixer;
            viewDirty[viewOverview] = viewDirty[viewWaterfall] = viewDirty[viewDetail] = true;
            viewDirty[viewTimeDomain] = viewDirty[viewClarity] = true;
            sendToZor(true);
        }
    }
    // This runs whether the trims changed or not, and also when there is only one loudspeaker.
    if (noisePlaying)
        updateLibraryParams(false);
}

void QLYDelegate::readMicCalibration(const char* path)
{
    EngineState& s = engineState();
    qly_measurement_settings& meas = s.project.measurement;
    // Both flags are cleared first, so a file that cannot be opened leaves the calibration marked
    // as not loaded.
    meas.mic_cal_loaded = 0;
    projectImage.measurement.mic_cal_loaded = 0;

    FILE* file = fopen_utf8(path, "r");
    if (file == nullptr) {
        std::printf("Error opening mic data file.\n");
        return;
    }

    struct Entry
    {
        double hz = 0.0, db = 0.0;
    };
    std::vector<Entry> entries;
    entries.reserve(kMaxCalibrationEntries);
    char line[kCalibrationLineSize];
    while (static_cast<int>(entries.size()) < kMaxCalibrationEntries && std::fgets(line, sizeof line, file) != nullptr) {
        // Lines starting with a quote, '#' or ';' are skipped and do not count toward the limit.
        if (line[0] == '"' || line[0] == '#' || line[0] == ';')
            continue;
        Entry e;
        const int n = static_cast<int>(entries.size());
        const int parsed = std::sscanf(line, "%lf %lf", &e.hz, &e.db);
        // A number that is not finite counts as missing.
        const bool finite = std::isfinite(e.hz) && std::isfinite(e.db);
        if (!std::isfinite(e.hz))
            e.hz = 0.0;
        if (!std::isfinite(e.db))
            e.db = 0.0;
        if (parsed == 2 && finite)
            std::printf("%lf Hz %lf dB\n", e.hz, e.db);
        else
            std::printf("Could not read line %d in mic cal file!\n", n);
        // An unreadable line is still kept, with 0 for each value it lacks, and it takes part in
        // the nearest-frequency search below.
        entries.push_back(e);
    }
    std::fclose(file);

    for (int k = 0; k < QLY_MIC_CAL_BANDS; ++k) {
        // The bands are spaced logarithmically from 10 Hz: k = 59 gives 10 × 2000 = 20000 Hz.
        const float fk = 10.0f * std::pow(2000.0f, static_cast<float>(k) / 59.0f);
        float level = 0.0f;
        float best = 0.0f;
        bool found = false;
        for (const Entry& e : entries) {
            const float distance = static_cast<float>(std::fabs(e.hz - static_cast<double>(fk)));
            // On a tie, the first entry wins because the comparison is strict. With no entries at
            // all, the band level stays 0 dB.
            if (!found || distance < best) {
                best = distance;
                level = static_cast<float>(e.db);
                found = true;
            }
        }
        meas.mic_cal_Hz[k] = fk;
        meas.mic_cal_dB[k] = level;
    }
    // The flag is set even when the file held no usable lines.
    meas.mic_cal_loaded = 1;
    projectImage.measurement = meas;
}
