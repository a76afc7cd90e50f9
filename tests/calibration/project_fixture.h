// The engine without a device on a small project in a folder of its own,
// for the tests of saving and opening projects, with the helpers that read
// and lay out a folder's files.
#pragma once

#include "engine_fixture.h"

#include <sys/types.h>

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

// In a test's own open or openat (for the C library's calls of the
// product): the mode the call passes after its flags (only with O_CREAT).
#define ZOR_OPEN_MODE(flags, mode)                                                \
    mode_t mode = 0;                                                              \
    if (((flags) & O_CREAT) != 0) {                                               \
        va_list args;                                                             \
        va_start(args, flags);                                                    \
        mode = static_cast<mode_t>(va_arg(args, int));                            \
        va_end(args);                                                             \
    }

namespace project_test {

using engine_test::SimEngineTest;
using zor::ui::FileMode;

extern const char* const kSaveTitle;

// The model code of a model class (2000, 4000, 8000, other).
int modelCodeOf(int modelClass);
juce::MemoryBlock bytesOf(const juce::File& f);
// The names of the files in a folder, sorted.
std::vector<std::string> filesIn(const juce::File& dir);
// The files of a folder by name, with their bytes.
std::map<std::string, std::string> contentsOf(const juce::File& dir);
// True when every file of `some` is one of `all`, with the same bytes.
bool allIn(const std::map<std::string, std::string>& some, const std::map<std::string, std::string>& all);
// Empties the folder and puts the files in it.
void putContents(const juce::File& dir, const std::map<std::string, std::string>& files);
// Runs the engine's save in a child process that ends abruptly (SIGKILL)
// after `stopAt` file steps; true when it ended there, false when the save
// ran to its end first.
bool saveKilledAfterStep(QLYDelegate& engine, int stopAt);

// The engine without a device on a project of two loudspeakers (FL, FR) and
// three microphone positions with a short sweep, in a folder of its own.
class ProjectFiles : public SimEngineTest
{
protected:
    zorsim::Config config() override
    {
        zorsim::Config c;
        c.present = false;
        return c;
    }

    void SetUp() override
    {
        SimEngineTest::SetUp();
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getNonexistentChildFile("zor-project-" + juce::String(static_cast<int>(getpid())), "");
        ASSERT_TRUE(dir.createDirectory());
        prefs.setLastDataFileDirectory(dir.getFullPathName());
    }

    void TearDown() override
    {
        SimEngineTest::TearDown();
        dir.deleteRecursively();
    }

    void start(int modelClass = 8000, int sub = 0, int subMap = 0)
    {
        useDefaults(modelClass);
        EngineState& s = engineState();
        engine->modelClass = modelClass;
        s.modelCode = modelCodeOf(modelClass);
        qly_project& p = project();
        p.speaker_setup = zor_speaker_setup {};
        p.speaker_setup.fl_map = 1;
        p.speaker_setup.fr_map = 2;
        p.speaker_setup.sub = sub;
        p.speaker_setup.sub_map = subMap;
        zor_normalize_speaker_setup(&p.speaker_setup, &p.speaker_setup, s.modelCode);
        engine->applySpeakerSetup(p);
        qly_measurement_settings& m = p.measurement;
        m.nchan_mic = 3;
        p.main.mic_include = 0x7;
        m.sfreq_Hz = 48000.0f;
        m.sweep_len_s = 0.5f;
        m.sweep_pad_s = 0.1f;
        p.main.ir_len_max_ms = 100.0f;
        engine->updateExcitationFilters();
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        engine->projectImage = p;
        engine->updateSavedState();
    }

    // As start, with a short sweep: for tests that open a project many times.
    void startWithAShortSweep()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        project().measurement.sweep_len_s = 0.05f;
        project().measurement.sweep_pad_s = 0.01f;
        engine->updateExcitationFilters();
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    }

    // A recording: each response the excitation, delayed and scaled by
    // position and loudspeaker (and by level).
    void measure(float level = 0.5f)
    {
        EngineState& s = engineState();
        const int len = s.libraryParams.resp_len;
        const int nmic = s.libraryParams.num_mics;
        const int nspk = s.libraryParams.num_spks;
        std::vector<float> responses(static_cast<size_t>(nmic) * nspk * len);
        for (int m = 0; m < nmic; ++m)
            for (int k = 0; k < nspk; ++k) {
                const int delay = 10 * m + 3 * k;
                const float gain = level / static_cast<float>(1 + k);
                float* r = responses.data() + (static_cast<size_t>(m) * nspk + k) * len;
                for (int t = delay; t < len; ++t)
                    r[t] = gain * s.excitationBuffer[static_cast<size_t>(t - delay)];
            }
        s.measurementBuffer = std::move(responses);
        ++s.measurementGeneration;
        engine->measurementWavWritten = false;
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(s.excitationBuffer.data(), len, false));
    }

    bool saveAs(const juce::File& f)
    {
        ui.expectFile(FileMode::Save, kSaveTitle).answer(f.getFullPathName().toStdString());
        return engine->saveMeasurementAs();
    }

    // Opens a file that opens: the analysis is set up again.
    bool open(const juce::File& f)
    {
        ui.expectTask("Processing Data...");
        return engine->loadMeasurement(f.getFullPathName());
    }

    // The Overview curve of loudspeaker spk over all positions.
    static std::vector<float> overview(int spk)
    {
        EngineState& s = engineState();
        std::vector<float> out(QLY_MAX_BANDS);
        EXPECT_EQ(qly_freq_plot(&s.analysis, &s.analysisBuffers, 0, 0, uint64_t {1} << spk, 0x7, -1,
                                s.project.main.ir_len_max_ms, 0.0f, 0.0f, out.data()),
                  QLY_OK);
        out.resize(static_cast<size_t>(s.analysis.bands[0].count));
        return out;
    }

    std::unique_ptr<qly_project> copyOfProject() const { return std::make_unique<qly_project>(project()); }

    // Saves the project with a measurement and the tuning -1 dB, as the
    // folder's files `saved`, then measures again.
    void saveThenMeasureAgain(const juce::File& project, std::map<std::string, std::string>& saved)
    {
        measure(0.5f);
        this->project().mixer.gain_trim[0] = -1.0f;
        ASSERT_TRUE(saveAs(project));
        saved = contentsOf(dir);
        measure(0.25f);
    }

    // Four projects "room.zorc" in folders of their own under references:
    // tunings -1 dB ("previous", "previous-bare") and -3 dB ("new",
    // "new-bare"), the bare ones without measurement data.
    void saveReferences(const juce::File& references)
    {
        ASSERT_TRUE(references.createDirectory());
        const auto saveReference = [&](const char* name, float trim, float level) {
            const juce::File folder = references.getChildFile(name);
            ASSERT_TRUE(folder.createDirectory());
            if (level > 0.0f) {
                measure(level);
            } else {
                ui.expectTask("Processing Data...");
                ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
            }
            project().mixer.gain_trim[0] = trim;
            ASSERT_TRUE(saveAs(folder.getChildFile("room.zorc")));
        };
        ASSERT_NO_FATAL_FAILURE(saveReference("previous", -1.0f, 0.5f));
        ASSERT_NO_FATAL_FAILURE(saveReference("previous-bare", -1.0f, 0.0f));
        ASSERT_NO_FATAL_FAILURE(saveReference("new", -3.0f, 0.25f));
        ASSERT_NO_FATAL_FAILURE(saveReference("new-bare", -3.0f, 0.0f));
    }

    juce::File file(const char* name) const { return dir.getChildFile(name); }

    juce::File dir;
};

}  // namespace project_test
