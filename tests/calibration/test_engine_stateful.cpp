// A stateful randomised test of the engine on the simulated unit: a seeded
// generator picks operations a user can do (open one of several projects,
// presets, reverts, Before/After, EQ bands, "Disable", trims across link
// groups, the processing panels' values (crossovers, tone control, bass
// management, limiter, subsonic filter, immersive levels, loudspeaker sizes),
// the clarity room values, the analysis window, the measurement page's count,
// settings-file import, Compute Gains & Delays, save and reopen) and applies
// them one after another; after every step the unit, deviceMixer and the
// working mixer must agree, no band selection may rest on a second cell, every
// two-cell band must be whole, a "Before" comparison that ends must bring the
// kept tuning back, a reopened project must equal the saved one field by
// field, and no alert may come. A failure prints the seed and the shortest
// sequence the test can cut it to.
//
// CI runs a few fixed seeds. ZOR_STATEFUL_STEPS=n runs sequences of n steps
// with random seeds (ZOR_STATEFUL_SEED=s: that seed only) for
// ZOR_STATEFUL_SECONDS (default 60) or ZOR_STATEFUL_RUNS sequences.
#include "engine_fixture.h"
#include "project_record_walk.h"

#include "analysis/qly_eq.h"
#include "analysis/wav.h"
#include "calibration/projectfile/qly_project_file.h"
#include "device/zor_file.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// ---- The host: tasks run, files and combo choices come from the test ----------------

class StepHost : public zor::ui::UIHost
{
public:
    int showBox(const zor::ui::Box& box) override
    {
        boxes.push_back(box.title + " / " + box.message);
        return box.buttons.empty() ? 0 : box.buttons.front().result;
    }
    zor::ui::ComboChoice showComboWindow(const zor::ui::ComboWindow&) override { return {1, comboIndex}; }
    int showDialog(const zor::ui::DialogWindow& window, juce::Component&) override
    {
        boxes.push_back("dialog " + window.title);
        return 0;
    }
    std::string chooseFile(const zor::ui::FileRequest&) override
    {
        std::string f = nextFile;
        nextFile.clear();
        return f;
    }
    bool runTask(const zor::ui::TaskOptions&, const std::function<void(zor::ui::Task&)>& body) override
    {
        struct Quiet : zor::ui::Task
        {
            void setProgress(double) override {}
            void setStatusMessage(const std::string&) override {}
            bool threadShouldExit() override { return false; }
        } task;
        body(task);
        return true;
    }
    int showMenu(const std::vector<zor::ui::MenuItem>&) override { return 0; }

    std::vector<std::string> boxes;
    std::string nextFile;
    int comboIndex = 0;
};

// ---- Operations ---------------------------------------------------------------------

enum OpKind
{
    opOpen, opPreset, opCopyPresets, opRevertMixer, opRevertProject, opRevertToZor, opBeforeAfter, opNewEq,
    opMoveEq, opDeleteEq, opSelectGraph, opSelectMenu, opSelectSpeaker, opDisable, opEqType, opEqQ, opLink,
    opCopyPaste, opGain, opDelay, opPolarity, opProcessing, opLinkMode, opCount, opImport, opGainsDelays,
    opSaveReopen, opLabelClick, opSubsonic, opClarityRoom, opWindow, opKinds
};

const char* const kOpNames[opKinds] = {"open", "preset", "copy presets", "revert mixer to saved",
                                       "revert to saved", "revert to Zor", "Before/After", "new EQ", "move EQ",
                                       "delete EQ", "select on graph", "select in menu", "select loudspeaker",
                                       "Disable", "EQ type", "EQ Q", "link", "copy/paste", "gain", "delay",
                                       "polarity", "processing", "link mode", "loudspeaker count", "import .zor",
                                       "Compute Gains & Delays", "save and reopen", "channel label", "subsonic",
                                       "clarity room", "analysis window"};

// An operation: its kind and raw random numbers, read against the state it
// meets, so that any subsequence of a sequence can run.
struct Op
{
    int kind = 0;
    uint32_t r[4] {};
};

// Types a user can add or choose (every first type and every single type).
const int kTypes[] = {5, 8, 3, 9, 11, 13, 4, 14, 16, 7, 6, 18, 1, 19, 20, 22, 24, 26, 2, 27, 28, 30, 32, 34, 35, 36};

bool isSecond(int type)
{
    return QLYDelegate::getFirstEqType(type) >= 0;
}

bool isFirst(int type)
{
    return QLYDelegate::getSecondEqType(type) >= 0;
}

float unitFloat(uint32_t r)
{
    return static_cast<float>(r % 100000u) / 100000.0f;
}

// ---- The project files the generator opens --------------------------------------------

struct Library
{
    juce::File dir;
    std::vector<juce::File> projects;
    std::vector<juce::File> settings;
    int saves = 0;
};

// Fills a mixer with bands (two-cell ones whole), trims and processing values.
void randomTuning(qly_mixer& m, int nspk, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < nspk; ++i) {
        m.gain_trim[i] = std::round((u(rng) * 16.0f - 12.0f) * 10.0f) / 10.0f;
        m.delay_trim[i] = std::round(u(rng) * 800.0f) / 100.0f;
        m.polarity[i] = u(rng) < 0.3f ? 1 : 0;
        for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
            m.eq[i][k] = qly_eq_cell {0, 2000.0f, 0.0f, 1.0f};
            m.groups[i][k] = 0;
        }
        int k = 0;
        while (k < 8 && u(rng) < 0.7f) {
            const int type = kTypes[static_cast<size_t>(u(rng) * 26.0f) % 26];
            const float f = std::round(20.0f * std::pow(1000.0f, u(rng)));
            const float g = std::round((u(rng) * 24.0f - 12.0f) * 10.0f) / 10.0f;
            m.eq[i][k] = qly_eq_cell {type, f, g, 2.0f};
            if (isFirst(type))
                m.eq[i][++k] = qly_eq_cell {QLYDelegate::getSecondEqType(type), f, g, 2.0f};
            ++k;
        }
    }
    m.center = std::round(u(rng) * 100.0f) / 100.0f;
    m.depth = std::round(u(rng) * 100.0f) / 100.0f;
    m.bass_gain = std::round(u(rng) * 12.0f - 6.0f);
    m.treble_gain = std::round(u(rng) * 12.0f - 6.0f);
}

bool writeProjectFile(const juce::File& file, qly_project& p)
{
    FILE* f = std::fopen(file.getFullPathName().toRawUTF8(), "w");
    if (f == nullptr)
        return false;
    const bool ok = write_project_main(&p, f) == 0 && write_mixer_sections(&p, f) == 0
                    && write_preset_sections(&p, f) == 0;
    return std::fclose(f) == 0 && ok;
}

bool writeMono(const juce::File& file, float rate, const std::vector<float>& samples)
{
    wav_format format {};
    format.channels = 1;
    format.sample_rate = rate;
    format.sample_format = WAV_PCM_16;
    wav_file* w = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    if (w == nullptr)
        return false;
    const int n = static_cast<int>(samples.size());
    const bool ok = wav_write_frames(w, samples.data(), n) == n;
    return wav_close(w) == 0 && ok;
}

// ---- A reopened record against the saved one ----------------------------------------

// Compares two records field by field as project_walk visits them: the saved
// one (first) as the file gives it back against the reopened one, leaving out
// what the file does not hold or the open rebuilds. Reports the first few
// differences into out and counts them all.
struct ReopenCheck
{
    static constexpr int kShown = 8;

    const qly_project& saved;
    std::ostringstream& out;
    int differences = 0;

    // Fields the comparison leaves out.
    bool leftOut(const project_walk::Path& p) const
    {
        const std::string block(p.block), field(p.field);
        const auto among = [&](std::initializer_list<const char*> names) {
            for (const char* name : names)
                if (field == name)
                    return true;
            return false;
        };
        // Not in the file: the sound card's device lists and choice, the
        // analysis library's earliest response time (the analysis sets it
        // up), the "Disable" flag of the selected band, the head tracker's port.
        if (block.empty() && among({"num_sound_inputs", "sound_input_names", "num_sound_outputs",
                                    "sound_output_names", "ir_earliest_ms"}))
            return true;
        if (block == "measurement"
            && among({"input_device", "output_device", "hp_output_device", "input_device_entry",
                      "output_device_entry", "hp_output_device_entry"}))
            return true;
        if ((block == "main" && field == "eq_select_bypass") || (block == "noise" && field == "tracker_com_port"))
            return true;
        // Rebuilt by the open: the loudspeaker named "FC"; the EQ link
        // groups, which the file holds but the open makes anew from the cells
        // that match.
        if ((block == "measurement" && field == "fc_spk") || field == "groups")
            return true;
        // Written as a constant and not read.
        if (field == "clarity_td")
            return true;
        // Entries beyond the counts: the file holds those of the saved
        // record's loudspeakers, microphones and rooms and of the cells the
        // device holds.
        return beyond(p, p.d0, p.i) || beyond(p, p.d1, p.j);
    }

    bool beyond(const project_walk::Path& p, project_walk::Dim d, int index) const
    {
        using project_walk::Dim;
        const qly_measurement_settings& m = saved.measurement;
        switch (d) {
        case Dim::spk: return index >= m.nchan_spk;
        case Dim::mic: return index >= m.nchan_mic;
        case Dim::room: return std::string(p.block) == "measurement" && index >= m.nrooms;
        case Dim::cell: return index >= QLY_DEVICE_EQS;
        default: return false;
        }
    }

    // A float as the file gives it back: printed with six decimals (the
    // crossover frequencies as whole numbers, cut; the subsonic frequency
    // rounded) and read as a double.
    static float asStored(const project_walk::Path& p, float v)
    {
        const std::string field(p.field);
        if (field == "cross_over_1_f_Hz" || field == "cross_over_2_f_Hz")
            return static_cast<float>(static_cast<int>(v));
        if (field == "bass_hp_Hz")
            return static_cast<float>(std::lround(v));
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
        return static_cast<float>(std::strtod(text, nullptr));
    }

    template <class T>
    void report(const project_walk::Path& p, const T& reopened, const T& was)
    {
        if (++differences <= kShown)
            out << "reopened " << p.text() << " " << reopened << ", saved " << was << "; ";
    }

    void operator()(const project_walk::Path& p, const int& x, const int& y)
    {
        if (x != y && !leftOut(p))
            report(p, y, x);
    }
    void operator()(const project_walk::Path& p, const uint64_t& x, const uint64_t& y)
    {
        if (x != y && !leftOut(p))
            report(p, y, x);
    }
    void operator()(const project_walk::Path& p, const float& x, const float& y)
    {
        if (x != y && asStored(p, x) != y && !leftOut(p))
            report(p, y, x);
    }
    template <size_t N>
    void operator()(const project_walk::Path& p, const char (&x)[N], const char (&y)[N])
    {
        if (std::strncmp(x, y, N) != 0 && !leftOut(p))
            report(p, "\"" + std::string(y, strnlen(y, N)) + "\"", "\"" + std::string(x, strnlen(x, N)) + "\"");
    }
};

// ---- The test -------------------------------------------------------------------------

struct Failure
{
    int step = -1;          // index in the sequence; -1: none
    std::string message;
};

class Stateful : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        lib.dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                      .getNonexistentChildFile("zor-stateful-" + juce::String(static_cast<int>(getpid())), "");
        ASSERT_TRUE(lib.dir.createDirectory());
        prefs.setLastDataFileDirectory(lib.dir.getFullPathName());
        ASSERT_TRUE(startWorld());
        ASSERT_NO_FATAL_FAILURE(makeFiles());
    }

    void TearDown() override
    {
        engine.reset();
        host.reset();
        SimEngineTest::TearDown();
        lib.dir.deleteRecursively();
    }

    static qly_project& p() { return engineState().project; }

    // A fresh unit and engine, online on five loudspeakers (FL, FR, C, RL, RR
    // on connectors 0..4), one microphone position, a short sweep.
    bool startWorld()
    {
        engine.reset();
        resetEngineState();
        zorsim::reset(config());
        zorsim::audio::reset();
        zorsim::audio::set_speed(0);
        host = std::make_unique<StepHost>();
        engine = std::make_unique<QLYDelegate>(prefs, *host, &shell);
        engine->connectToZor();
        EngineState& s = engineState();
        if (s.device == nullptr)
            return false;
        zor_speaker_setup setup {};
        setup.speaker_fmt = 4;
        setup.fl_map = 1;
        setup.fr_map = 2;
        setup.fc_map = 4;
        setup.rl_map = 8;
        setup.rr_map = 16;
        zor_normalize_speaker_setup(&setup, &setup, ZOR_MODEL_D);
        if (zor_write_speaker_setup(s.device, &setup) != ZOR_OK)
            return false;
        engine->initFromZor(engine->projectImage);
        qly_measurement_settings& m = p().measurement;
        m.nchan_mic = 1;
        m.sfreq_Hz = 48000.0f;
        m.sweep_len_s = 0.25f;
        m.sweep_pad_s = 0.05f;
        p().main.mic_include = 1;
        p().main.ir_len_max_ms = 100.0f;
        engine->updateExcitationFilters();
        if (!engine->initLibrary(nullptr, 0, true))
            return false;
        engine->projectImage = p();
        engine->updateSavedState();
        engine->hasSavedState = true;
        host->boxes.clear();
        plantJournals();
        return s.device != nullptr && s.connectionState == 1;
    }

    // ---- Journals planted in the folder ---------------------------------------------------
    //
    // Every open and save settles the journals of its folder whose project
    // does not exist and whose recordings would have its recordings' names.
    // Beside the generator's projects lie the user's other files, a planted
    // journal of a missing project that names them (and would remove or
    // replace them if it were acted on), another project "take.ZORC" with
    // its recordings, a ready journal of the missing "take.zorc" that names
    // those recordings as its own new files (and would remove them if its
    // save were undone as that of an existing project), and the leftovers
    // of a save to the new name of the next save ("saved<n>") that stopped
    // before it was complete. The planted journals and the other files must
    // stay as they are whatever the steps do (the one box an open may show
    // names the first journal as not used); the leftovers go with the next
    // save, that of "saved<n>.zorc", whose recordings they would name.

    static std::string hexName(const std::string& name)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : name) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    void plantJournals()
    {
        const auto h = [](const char* name) { return hexName(name); };
        planted = {
            {"notes.txt", "the user's notes\n"},
            {"other.zorc", "[another project]\n"},
            {"other_measurement.wav", "RIFF of another project\n"},
            {".notes.txt-previous.tmp", "planted in place of the notes\n"},
            {".ghost.zorc-saving.tmp", "[planted project]\n"},
            {".ghost.zorc-journal",
             "zor save journal 1\nmain " + h(".ghost.zorc-saving.tmp") + "\nfile " + h("notes.txt") + " - "
                 + h(".notes.txt-previous.tmp") + "\nfile " + h("other.zorc") + " " + h(".other.zorc-saving.tmp")
                 + " -\nfile " + h("other_measurement.wav") + " " + h(".other_measurement.wav-saving.tmp")
                 + " -\nready\n"},
            {"take.ZORC", "[a project saved with its extension in capitals]\n"},
            {"take_excitation.wav", "RIFF of take's excitation\n"},
            {"take_measurement.wav", "RIFF of take's measurement\n"},
            {".take.zorc-saving.tmp", "[planted project]\n"},
            {".take.zorc-journal", "zor save journal 1\nmain " + h(".take.zorc-saving.tmp") + "\nfile "
                                       + h("take_excitation.wav") + " " + h(".take_excitation.wav-saving.tmp")
                                       + " -\nfile " + h("take_measurement.wav") + " "
                                       + h(".take_measurement.wav-saving.tmp") + " -\nready\n"},
        };
        // The name of the next save, without its extension.
        const std::string next = "saved" + std::to_string(lib.saves + 1);
        const std::string mainTemp = "." + next + "-saving.tmp";
        const std::string newExcitation = "." + next + "_excitation.wav-saving.tmp";
        leftovers = {
            {mainTemp, "[half a project]"},
            {newExcitation, "RIFF, half"},
            {"." + next + "-journal", "zor save journal 1\nmain " + hexName(mainTemp) + "\nfile "
                                          + hexName(next + "_excitation.wav") + " " + hexName(newExcitation)
                                          + " -\n"},
        };
        for (const auto* files : {&planted, &leftovers})
            for (const auto& [name, text] : *files)
                lib.dir.getChildFile(name).replaceWithText(text, false, false, nullptr);
        savesWhenPlanted = lib.saves;
    }

    // The box in which an open names the planted journal it did not use.
    std::string plantedJournalBox() const
    {
        return "Warning / An unfinished save of another project, which does not exist, was found and not used:\n"
            + lib.dir.getChildFile(".ghost.zorc-journal").getFullPathName().toStdString()
            + "\n(it names files that do not belong to its project).\nThis message comes back at every open of a "
              "project in this folder while that file is there. If that unfinished save is not needed, remove the "
              "file (it is hidden: its name starts with a dot).";
    }

    // What the planted files have come to; "" while they are as they should be.
    std::string plantedFiles() const
    {
        std::ostringstream out;
        for (const auto& [name, text] : planted) {
            const juce::File f = lib.dir.getChildFile(name);
            if (!f.existsAsFile() || f.loadFileAsString().toStdString() != text)
                out << name << " changed; ";
        }
        int left = 0;
        for (const auto& [name, text] : leftovers)
            left += lib.dir.getChildFile(name).exists() ? 1 : 0;
        if (left != 0 && (lib.saves > savesWhenPlanted || left != static_cast<int>(leftovers.size())))
            out << left << " of the " << leftovers.size() << " leftovers of a stopped save remain; ";
        return out.str();
    }

    // Projects of other loudspeaker sets and connectors (one with a
    // measurement), and two settings files.
    void makeFiles()
    {
        struct Set
        {
            int fl, fr, fc, rl, rr, sub, subMap;
        };
        const Set sets[] = {{1, 2, 4, 8, 16, 0, 0}, {1, 2, 0, 0, 0, 0, 0}, {1, 2, 0, 8, 16, 0, 0},
                            {1, 2, 4, 8, 16, 1, 1 << 15}, {1 | 32, 2 | 64, 4, 0, 0, 0, 0}};
        std::mt19937 rng(12345);
        const qly_project start = p();
        EngineState& s = engineState();
        for (size_t n = 0; n < std::size(sets); ++n) {
            auto q = std::make_unique<qly_project>(start);
            const Set& set = sets[n];
            q->speaker_setup = zor_speaker_setup {};
            q->speaker_setup.speaker_fmt = 4;
            q->speaker_setup.fl_map = set.fl;
            q->speaker_setup.fr_map = set.fr;
            q->speaker_setup.fc_map = set.fc;
            q->speaker_setup.rl_map = set.rl;
            q->speaker_setup.rr_map = set.rr;
            q->speaker_setup.sub = set.sub;
            q->speaker_setup.sub_map = set.subMap;
            zor_normalize_speaker_setup(&q->speaker_setup, &q->speaker_setup, s.modelCode);
            engine->applySpeakerSetup(*q);
            const int nspk = q->measurement.nchan_spk;
            ASSERT_GE(nspk, 1) << n;
            ASSERT_EQ(q->measurement.subs & 1u, 0u) << n;
            q->main.spk_include = (uint64_t {1} << nspk) - 1;
            randomTuning(q->mixer, nspk, rng);
            for (int k = 0; k < QLY_PROJECT_PRESETS; ++k) {
                q->presets[k] = q->mixer;
                if (k % 3 != 2)
                    randomTuning(q->presets[k], nspk, rng);
                q->main.preset_on[k] = (rng() % 3) != 0;
            }
            q->main.preset = q->main.preset_on[n % 10] ? static_cast<int>(n % 10) : -1;
            q->main.spk_select = 0;
            // Now and then the file's selection lies on a second cell.
            q->main.eq_select = static_cast<int>(rng() % 4);
            q->measurement.measurement_wav = n == 0 ? 1 : 0;
            const juce::File file = lib.dir.getChildFile("room" + juce::String(static_cast<int>(n)) + ".zorc");
            ASSERT_TRUE(writeProjectFile(file, *q)) << n;
            if (n == 0) {
                // Responses: the excitation, delayed and scaled per loudspeaker.
                const std::vector<float>& x = s.excitationBuffer;
                const size_t len = x.size();
                ASSERT_GT(len, 0u);
                std::vector<float> responses(len * static_cast<size_t>(nspk), 0.0f);
                for (int k = 0; k < nspk; ++k)
                    for (size_t t = static_cast<size_t>(20 + 7 * k); t < len; ++t)
                        responses[static_cast<size_t>(k) * len + t] =
                            0.5f / static_cast<float>(1 + k) * x[t - static_cast<size_t>(20 + 7 * k)];
                ASSERT_TRUE(writeMono(lib.dir.getChildFile("room0_excitation.wav"), 48000.0f, x));
                ASSERT_TRUE(writeMono(lib.dir.getChildFile("room0_measurement.wav"), 48000.0f, responses));
            }
            lib.projects.push_back(file);
        }
        for (int n = 0; n < 2; ++n) {
            zor_calibration cal = s.deviceCalibration;
            std::mt19937 r2(777u + static_cast<unsigned>(n));
            for (int c = 0; c < ZOR_NUM_CHANNELS; ++c) {
                cal.channels[c].gain_dB = -static_cast<float>(r2() % 100) / 10.0f;
                cal.channels[c].delay_ms = static_cast<float>(r2() % 500) / 100.0f;
                cal.channels[c].polarity = static_cast<int>(r2() % 2);
                cal.channels[c].eq[n].type = QLYDelegate::qlyLibEqTypeToZor(5);
                cal.channels[c].eq[n].frequency = 100.0f + static_cast<float>(r2() % 5000);
                cal.channels[c].eq[n].gain = -3.0f;
                cal.channels[c].eq[n].Q = 1.5f;
            }
            const juce::File file = lib.dir.getChildFile("tuning" + juce::String(n) + ".zor");
            ASSERT_EQ(zor_save_settings_file(file.getFullPathName().toRawUTF8(), s.modelCode, &s.deviceControl,
                                             &s.deviceSetup, &s.deviceInputs, &s.devicePresets, &cal),
                      0);
            lib.settings.push_back(file);
        }
    }

    // ---- Running --------------------------------------------------------------------------

    static std::vector<Op> generate(uint32_t seed, int steps)
    {
        std::mt19937 rng(seed);
        // Weights of the kinds: EQ and trim edits most, files least.
        const int weights[opKinds] = {2, 4, 2, 2, 1, 2, 4, 6, 5, 3, 4, 4, 3, 5, 3, 2, 4, 2, 4, 4, 2, 5, 2, 2, 1, 1, 2, 2,
                                      2, 2, 1};
        std::discrete_distribution<int> kind(std::begin(weights), std::end(weights));
        std::vector<Op> ops(static_cast<size_t>(steps));
        for (Op& op : ops) {
            op.kind = kind(rng);
            for (uint32_t& r : op.r)
                r = rng();
        }
        return ops;
    }

    // Runs a sequence on a fresh world; the first failure, or none. Describes
    // each step into log when given.
    Failure run(const std::vector<Op>& ops, std::vector<std::string>* log = nullptr)
    {
        Failure f;
        if (!startWorld()) {
            f.step = 0;
            f.message = "the world did not start";
            return f;
        }
        for (size_t i = 0; i < ops.size(); ++i) {
            host->boxes.clear();
            comparing = engine->beforeActive;
            if (comparing)
                *keptTuning = engineState().beforeAfterMixer;
            const std::string what = apply(ops[i]);
            if (log != nullptr)
                log->push_back(what);
            std::string problem = check(ops[i].kind);
            if (!problem.empty()) {
                f.step = static_cast<int>(i);
                f.message = what + ": " + problem;
                return f;
            }
        }
        return f;
    }

    // Drops steps while the sequence still fails; bounded in runs.
    std::vector<Op> shrink(std::vector<Op> ops, Failure& failure)
    {
        ops.resize(static_cast<size_t>(failure.step) + 1);
        int budget = 400;
        for (size_t chunk = std::max<size_t>(1, ops.size() / 2); chunk >= 1 && budget > 0;) {
            bool removed = false;
            for (size_t start = 0; start < ops.size() && budget > 0;) {
                std::vector<Op> candidate = ops;
                candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(start),
                                candidate.begin() + static_cast<std::ptrdiff_t>(std::min(ops.size(), start + chunk)));
                --budget;
                const Failure f = candidate.empty() ? Failure {} : run(candidate);
                if (f.step >= 0) {
                    candidate.resize(static_cast<size_t>(f.step) + 1);
                    ops = candidate;
                    failure = f;
                    removed = true;
                } else {
                    start += chunk;
                }
            }
            if (!removed) {
                if (chunk == 1)
                    break;
                chunk /= 2;
            }
        }
        return ops;
    }

    // One seed: true when it passed; a failure is reported with its shortest sequence.
    bool runSeed(uint32_t seed, int steps)
    {
        const std::vector<Op> ops = generate(seed, steps);
        Failure failure = run(ops);
        if (failure.step < 0)
            return true;
        const int firstStep = failure.step;
        const std::string firstMessage = failure.message;
        const std::vector<Op> shortest = shrink(ops, failure);
        std::vector<std::string> log;
        const Failure again = run(shortest, &log);
        std::ostringstream text;
        text << "seed " << seed << " (" << steps << " steps) failed at step " << firstStep << ": " << firstMessage
             << "\nshortest sequence (" << shortest.size() << " steps):\n";
        for (size_t i = 0; i < log.size(); ++i)
            text << "  " << i << ". " << log[i] << "\n";
        text << "fails with: " << (again.step >= 0 ? again.message : std::string("(passed when run again)")) << "\n";
        ADD_FAILURE() << text.str();
        std::fprintf(stderr, "%s", text.str().c_str());
        return false;
    }

    // ---- Operations ---------------------------------------------------------------------------

    int nspk() const { return std::clamp(p().measurement.nchan_spk, 0, QLY_PROJECT_SPKS); }

    void invoke(int command)
    {
        juce::ApplicationCommandInfo info(command);
        engine->getCommandInfo(command, info);
        if ((info.flags & juce::ApplicationCommandInfo::isDisabled) != 0)
            return;
        engine->perform(juce::ApplicationCommandTarget::InvocationInfo(command));
    }

    // Cells of a loudspeaker that hold a band (first or single types).
    std::vector<int> bands(int spk) const
    {
        std::vector<int> out;
        const qly_mixer& m = p().mixer;
        if (spk < 0 || spk >= nspk())
            return out;
        for (int k = 0; k < std::clamp(m.neq, 0, QLY_PROJECT_EQS); ++k)
            if (m.eq[spk][k].type != 0 && !isSecond(m.eq[spk][k].type))
                out.push_back(k);
        return out;
    }

    std::vector<int> activePresets() const
    {
        std::vector<int> out;
        for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
            if (p().main.preset_on[k])
                out.push_back(k);
        return out;
    }

    // The selection the EQ panel works on; false without one.
    bool selection(int& spk, int& cell) const
    {
        spk = p().main.spk_select;
        cell = p().main.eq_select;
        return spk >= 0 && spk < nspk() && cell >= 0;
    }

    // The EQ panel and the graph work on the selected loudspeaker: one of
    // the shown (included) ones, selected first as the user would when it
    // is another (the selection is greyed during "Before"). -1 without one.
    int selectShown(uint32_t r, bool before)
    {
        std::vector<int> shown;
        for (int k = 0; k < nspk(); ++k)
            if ((p().main.spk_include >> k) & 1u)
                shown.push_back(k);
        if (shown.empty())
            return -1;
        const int s = shown[r % shown.size()];
        if (s != p().main.spk_select) {
            if (before)
                return -1;
            engine->projectImage.main.spk_select = s;
            engine->setMainSettings(engine->projectImage.main);
        }
        return s;
    }

    std::string apply(const Op& op)
    {
        const uint32_t* r = op.r;
        std::ostringstream what;
        what << kOpNames[op.kind];
        const bool before = engine->beforeActive;
        qly_project& image = engine->projectImage;
        const int n = nspk();
        int spk = 0, cell = 0;
        const bool selected = selection(spk, cell);

        switch (op.kind) {
        case opOpen: {
            const size_t k = r[0] % lib.projects.size();
            what << " room" << k;
            engine->loadMeasurement(lib.projects[k].getFullPathName());
            break;
        }
        case opPreset: {
            if (before)
                return what.str() + " (greyed)";
            std::vector<int> choices = activePresets();
            choices.push_back(-1);
            const int index = choices[r[0] % choices.size()];
            what << " " << index;
            image.main.preset = index;
            engine->selectPreset(index);
            break;
        }
        case opCopyPresets: {
            if (before)
                return what.str() + " (greyed)";
            std::vector<int> sources = activePresets();
            sources.push_back(-1);
            std::vector<int> destinations = sources;
            destinations.push_back(1000);
            destinations.push_back(2000);
            const int source = sources[r[0] % sources.size()];
            const int destination = destinations[r[1] % destinations.size()];
            const int mode = static_cast<int>(r[2] % 3);
            what << " " << source << " -> " << destination << " mode " << mode;
            engine->copyPresets(source, destination, mode);
            break;
        }
        case opRevertMixer: invoke(QLYDelegate::cmdRevertMixerToSaved); break;
        case opRevertProject:
            invoke(QLYDelegate::cmdRevertToSaved);
            break;
        case opRevertToZor: invoke(QLYDelegate::cmdRevertMixerToZor); break;
        case opBeforeAfter: invoke(QLYDelegate::cmdBeforeAfter); break;
        case opNewEq: {
            const int s = selectShown(r[0], before);
            if (s < 0)
                return what.str() + " (no loudspeaker shown)";
            const int type = kTypes[r[1] % std::size(kTypes)];
            // From the panel at 2 kHz, or from the graph at the clicked frequency.
            const float kHz = r[2] % 2 ? 2.0f : 0.01f * std::pow(2400.0f, unitFloat(r[3]));
            what << " spk " << s << " type " << type << " " << kHz << " kHz";
            engine->newEq(s, type, kHz);
            break;
        }
        case opMoveEq: {
            // The panel's sliders on the selection, or a drag of a band on the graph.
            if (r[0] % 2 == 0 || !selected) {
                spk = p().main.spk_select;
                const std::vector<int> b = bands(spk);
                if (b.empty())
                    break;
                cell = b[r[1] % b.size()];
            }
            const float hz = std::round(20.0f * std::pow(1200.0f, unitFloat(r[2])));
            const float db = std::round((unitFloat(r[3]) * 40.0f - 20.0f) * 10.0f) / 10.0f;
            what << " spk " << spk << " cell " << cell << " " << hz << " Hz " << db << " dB";
            engine->setEqFreqGain(spk, hz, db, cell, false);
            engine->setEqFreqGain(spk, hz, db, cell, true);
            break;
        }
        case opDeleteEq:
            if (!selected)
                break;
            what << " spk " << spk << " cell " << cell;
            engine->deleteEq(spk, cell);
            break;
        case opSelectGraph: {
            // Any cell in use, second cells too: the engine selects the band.
            const int s = p().main.spk_select;
            if (s < 0 || s >= n)
                break;
            std::vector<int> used;
            for (int k = 0; k < std::clamp(p().mixer.neq, 0, QLY_PROJECT_EQS); ++k)
                if (p().mixer.eq[s][k].type != 0)
                    used.push_back(k);
            if (used.empty())
                break;
            const int k = used[r[0] % used.size()];
            what << " cell " << k;
            engine->selectEq(k);
            break;
        }
        case opSelectMenu: {
            if (before)
                return what.str() + " (greyed)";
            const std::vector<int> b = bands(p().main.spk_select);
            if (b.empty())
                break;
            image.main.eq_select = b[r[0] % b.size()];
            what << " cell " << image.main.eq_select;
            engine->setMainSettings(image.main);
            break;
        }
        case opSelectSpeaker: {
            if (before || n == 0)
                return what.str() + " (greyed)";
            std::vector<int> included;
            for (int k = 0; k < n; ++k)
                if ((p().main.spk_include >> k) & 1u)
                    included.push_back(k);
            if (included.empty())
                break;
            image.main.spk_select = included[r[0] % included.size()];
            what << " " << image.main.spk_select;
            engine->setMainSettings(image.main);
            break;
        }
        case opDisable: {
            if (before || !selected)
                return what.str() + " (greyed)";
            const int type = p().mixer.eq[spk][cell].type;
            if (type == 0 || qly_eq_is_pass(type) || type == 34)
                return what.str() + " (greyed)";
            image.main.eq_select_bypass = image.main.eq_select_bypass ? 0 : 1;
            what << " " << image.main.eq_select_bypass;
            engine->setMainSettings(image.main);
            break;
        }
        case opEqType: {
            if (!selected)
                break;
            const int type = kTypes[r[0] % std::size(kTypes)];
            what << " spk " << spk << " cell " << cell << " -> " << type;
            engine->setEqType(spk, type, cell);
            break;
        }
        case opEqQ:
            if (!selected)
                break;
            what << " spk " << spk << " cell " << cell;
            engine->setEqQ(spk, 0.2f + std::round(unitFloat(r[0]) * 100.0f) / 10.0f, cell, true);
            break;
        case opLink: {
            if (!selected || n < 2)
                break;
            const int target = static_cast<int>(r[1] % static_cast<uint32_t>(n));
            switch (r[0] % 4) {
            case 0:
                what << " spk " << spk << " cell " << cell << " to " << target;
                engine->linkEq(spk, cell, target);
                break;
            case 1:
                what << " all from spk " << spk << " cell " << cell;
                for (int j = 0; j < n; ++j)
                    if (engine->isEqLinkedTo(spk, cell, j) == 0)
                        engine->linkEq(spk, cell, j);
                break;
            case 2:
                what << " unlink copy of spk " << target;
                if (target == spk)
                    engine->unlinkEq(spk, cell);
                else
                    engine->unlinkEqCopy(spk, cell, target);
                break;
            default:
                what << " unlink group";
                engine->unlinkEqGroup(spk, cell);
                break;
            }
            break;
        }
        case opCopyPaste: {
            if (n == 0)
                break;
            if (selected && r[0] % 2 == 0) {
                what << " copy spk " << spk << " cell " << cell;
                engine->copyEq(spk, cell);
            }
            const int target = selectShown(r[1], before);
            if (target < 0)
                return what.str() + " (no loudspeaker shown)";
            what << " paste on " << target;
            engine->pasteEq(target);
            break;
        }
        case opGain:
        case opDelay:
        case opPolarity: {
            if (before || n == 0)
                return what.str() + " (greyed)";
            const int c = static_cast<int>(r[0] % static_cast<uint32_t>(n));
            qly_mixer& m = image.mixer;
            std::vector<int> linked;
            const int mode = image.main.spk_auto_link_on;
            if (mode >= 1 && mode <= QLY_PROJECT_PRESETS && image.main.spk_auto_link[mode - 1][c] > 0)
                for (int k = 0; k < n; ++k)
                    if (k != c && image.main.spk_auto_link[mode - 1][k] == image.main.spk_auto_link[mode - 1][c])
                        linked.push_back(k);
            if (op.kind == opGain) {
                const bool mute = r[1] % 6 == 0;
                const float v = mute ? -120.0f : std::round((unitFloat(r[2]) * 40.0f - 20.0f) * 10.0f) / 10.0f;
                const float moved = v - m.gain_trim[c];
                m.gain_trim[c] = v;
                for (int k : linked)
                    m.gain_trim[k] = mute ? -120.0f : std::clamp(m.gain_trim[k] + moved, -20.0f, 20.0f);
                what << " spk " << c << " " << v << " dB";
            } else if (op.kind == opDelay) {
                if (r[1] % 5 == 0) {
                    m.ch2_uses_ch1_del = m.ch2_uses_ch1_del ? 0 : 1;
                    what << " FR = FL " << m.ch2_uses_ch1_del;
                } else {
                    const float v = std::round(unitFloat(r[2]) * 2000.0f) / 100.0f;
                    const float moved = v - m.delay_trim[c];
                    m.delay_trim[c] = v;
                    for (int k : linked)
                        m.delay_trim[k] = std::clamp(m.delay_trim[k] + moved, 0.0f, 20.0f);
                    what << " spk " << c << " " << v << " ms";
                }
            } else {
                m.polarity[c] = m.polarity[c] ? 0 : 1;
                what << " spk " << c;
            }
            if (!linked.empty())
                what << " (linked to " << linked.size() << ")";
            engine->liveEdit();
            engine->commitEdit();
            break;
        }
        case opProcessing: {
            // The processing panels' values, each as its panel hands it in.
            if (before)
                return what.str() + " (greyed)";
            qly_mixer& m = image.mixer;
            const uint32_t v = r[1];
            // 0 commitEdit, 1 liveEdit only, 2 applyMixer, 3 applyMixer marking the clarity view.
            int hand = 0;
            switch (r[0] % 16) {
            case 0: m.cross_over_1_f_Hz = 40.0f + static_cast<float>(v % 200); what << " crossover 1"; break;
            case 1: m.cross_over_2_order = static_cast<int>(v % 4); what << " crossover 2 order"; break;
            case 2: m.bass_gain = static_cast<float>(static_cast<int>(v % 25) - 12); what << " bass"; break;
            case 3: m.treble_gain = static_cast<float>(static_cast<int>(v % 25) - 12); what << " treble"; break;
            case 4: m.apply_eq = m.apply_eq ? 0 : 1; what << " apply EQ"; break;
            case 5: m.center = static_cast<float>(v % 101) / 100.0f; what << " center"; break;
            case 6:
                if (v % 2 == 0)
                    m.bass_freq = 40.0f + static_cast<float>((v / 2) % 961);
                else
                    m.treble_freq = 1000.0f + static_cast<float>((v / 2) % 19001);
                what << " tone frequency";
                break;
            case 7: m.bass_gain_dB = static_cast<float>(static_cast<int>(v % 21) - 10); what << " bass trim"; break;
            case 8: {
                int* const switches[] = {&m.apply_bm, &m.ignore_sub, &m.cross_over_1_lp_inv,
                                         &m.cross_over_1_f_overlap, &m.cross_over_1_lp_off, &m.cross_over_1_hp_off,
                                         &m.cross_over_2_lp_inv, &m.cross_over_2_f_overlap, &m.cross_over_2_lp_off,
                                         &m.cross_over_2_hp_off, &m.apply_trim, &m.apply_tc};
                const size_t k = v % std::size(switches);
                *switches[k] = *switches[k] ? 0 : 1;
                what << " switch " << k;
                break;
            }
            case 9:
                m.limiter = static_cast<int>(v % 3);
                what << " limiter " << m.limiter;
                hand = 1;
                break;
            case 10:
                m.apply_eq_gain = static_cast<float>(static_cast<int>(v % 121) - 60) / 10.0f;
                what << " EQ-on gain";
                break;
            case 11: {
                // A level of the immersive panel: 0..26 steps.
                float* const levels[] = {&m.depth, &m.immersion, &m.clarity};
                *levels[v % 3] = static_cast<float>((v / 3) % 27) / 26.0f;
                what << " immersive level " << v % 3;
                hand = 2;
                break;
            }
            case 12:
                if (v % 3 == 2) {
                    m.clarity_tuning = m.clarity_tuning ? 0 : 1;
                    hand = 3;
                } else {
                    int& flag = v % 3 == 0 ? m.apply_kestrovan : m.mono_upmix;
                    flag = flag ? 0 : 1;
                    hand = 2;
                }
                what << " immersive switch " << v % 3;
                break;
            case 13: {
                // The size menu of a loudspeaker that offers one.
                const qly_measurement_settings& meas = image.measurement;
                std::vector<int> sized;
                for (int k = 0; k < n; ++k) {
                    bool carried = false, source = false;
                    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
                        if (meas.ch_cp[g] != 0) {
                            source = source || meas.ch_cp_src[g] == k;
                            carried = carried || ((meas.ch_cp[g] >> k) & 1u) != 0;
                        }
                    if (((meas.subs >> k) & 1u) == 0 && (source || !carried) && image.software_type != 2000)
                        sized.push_back(k);
                }
                if (sized.empty())
                    return what.str() + " (no size menu)";
                const int k = sized[v % sized.size()];
                m.spk_size[k] = static_cast<int>((v / 16) % 3);
                what << " size of " << k << " " << m.spk_size[k];
                break;
            }
            case 14:
                m.sub_overhead_dB = static_cast<float>(static_cast<int>(v % 81) - 40) / 2.0f;
                what << " sub overhead";
                hand = 1;
                break;
            default:
                m.cross_over_1_order = static_cast<int>(v % 4);
                what << " crossover 1 order";
                break;
            }
            if (hand == 0)
                engine->commitEdit();
            else if (hand == 1)
                engine->liveEdit();
            else
                engine->applyMixer(m, hand == 3);
            break;
        }
        case opSubsonic: {
            // The subsonic slider: OFF or 20..100 Hz in whole steps.
            if (before)
                return what.str() + " (greyed)";
            const uint32_t k = r[0] % 82;
            image.mixer.bass_hp_Hz = k == 0 ? 0.0f : static_cast<float>(19 + k);
            what << " " << image.mixer.bass_hp_Hz << " Hz";
            engine->liveEdit();
            engine->commitEdit();
            break;
        }
        case opWindow: {
            // The analysis window's length on the results page (100..4000 ms;
            // a new one sets the analysis up anew when there is a measurement).
            static const float kLengths[] = {100.0f, 150.0f, 200.0f, 250.0f, 300.0f};
            image.main.ir_len_max_ms = kLengths[r[0] % std::size(kLengths)];
            what << " " << image.main.ir_len_max_ms << " ms";
            engine->setMainSettings(image.main);
            break;
        }
        case opClarityRoom: {
            // The clarity view's sliders on one room: early reflections 10..100 ms
            // by 5, reverb gain -20..0 dB by 0.1, reverb time 100..2000 ms by 50.
            if (before)
                return what.str() + " (greyed)";
            const int band = static_cast<int>(r[0] % QLY_PROJECT_ROOMS);
            if (image.clarity.band != band) {
                image.clarity.band = band;
                engine->setClaritySettings(image.clarity, false);
            }
            qly_mixer& m = image.mixer;
            switch (r[1] % 3) {
            case 0: m.er_ms[band] = 10.0f + 5.0f * static_cast<float>(r[2] % 19); what << " early reflections"; break;
            case 1: m.r_gain_dB[band] = -static_cast<float>(r[2] % 201) / 10.0f; what << " reverb gain"; break;
            default: m.r_rt60_ms[band] = 100.0f + 50.0f * static_cast<float>(r[2] % 39); what << " reverb time"; break;
            }
            what << " of room " << band;
            engine->applyMixer(m, true);
            break;
        }
        case opLinkMode: {
            if (before || n == 0)
                return what.str() + " (greyed)";
            const int mode = static_cast<int>(r[0] % 3);   // off, link preset 1, link preset 2
            image.main.spk_auto_link_on = mode;
            if (mode > 0)
                for (int k = 0; k < n; ++k)
                    image.main.spk_auto_link[mode - 1][k] = static_cast<int>((r[1] >> (2 * k)) % 3);
            what << " " << mode;
            engine->setMainSettings(image.main);
            break;
        }
        case opCount: {
            // The measurement page's count (1..16, also past the loudspeakers
            // of the set: those keep the connectors they had).
            const int want = 1 + static_cast<int>(r[0] % QLY_PROJECT_SPKS);
            what << " " << want;
            qly_measurement_settings meas = image.measurement;
            meas.nchan_spk = want;
            engine->setMeasurementSettings(meas);
            break;
        }
        case opImport: {
            const size_t k = r[0] % lib.settings.size();
            what << " tuning" << k;
            host->nextFile = lib.settings[k].getFullPathName().toStdString();
            engine->importZor();
            break;
        }
        case opGainsDelays:
            host->comboIndex = 0;
            invoke(QLYDelegate::cmdComputeGainsDelays);
            break;
        case opSaveReopen: {
            if (before)
                return what.str() + " (greyed)";
            const juce::File file = lib.dir.getChildFile("saved" + juce::String(++lib.saves) + ".zorc");
            host->nextFile = file.getFullPathName().toStdString();
            engine->saveMeasurementAs();
            saved = std::make_unique<qly_project>(p());
            savedDefault = std::make_unique<qly_mixer>(engineState().defaultMixer);
            engine->loadMeasurement(file.getFullPathName());
            what << " " << file.getFileName();
            break;
        }
        case opLabelClick: {
            // A click on a channel label in the switch (11) or solo (12) mode.
            if (before || n == 0)
                return what.str() + " (greyed)";
            image.main.spk_auto_link_on = 11 + static_cast<int>(r[0] % 2);
            engine->setMainSettings(image.main);
            const int j = static_cast<int>(r[1] % static_cast<uint32_t>(n));
            what << " mode " << image.main.spk_auto_link_on << " loudspeaker " << j;
            engine->channelLabelClicked(j);
            break;
        }
        default: break;
        }
        return what.str();
    }

    // ---- Invariants ------------------------------------------------------------------------------

    // The working mixer as the send writes it: the selected band ("Disable")
    // and its linked cells off, pairs whole.
    static qly_mixer expectedSend()
    {
        const qly_project& q = p();
        qly_mixer m = q.mixer;
        const int spk = q.main.spk_select;
        const int sel = q.main.eq_select;
        const int neq = std::clamp(m.neq, 0, QLY_PROJECT_EQS);
        if (!q.main.eq_select_bypass || spk < 0 || spk >= QLY_PROJECT_SPKS || sel < 0 || sel >= neq)
            return m;
        if (qly_eq_is_pass(m.eq[spk][sel].type))
            return m;
        std::vector<std::pair<int, int>> cells;
        const int group = m.groups[spk][sel];
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            for (int k = 0; k < neq; ++k)
                if ((group == 0 && i == spk && k == sel) || (group != 0 && m.groups[i][k] == group))
                    cells.emplace_back(i, k);
        std::vector<std::pair<int, int>> off;
        for (const auto& [i, k] : cells) {
            const qly_eq_cell c = m.eq[i][k];
            const int partnerType = isFirst(c.type) ? QLYDelegate::getSecondEqType(c.type)
                                                    : (isSecond(c.type) ? QLYDelegate::getFirstEqType(c.type) : -1);
            if (partnerType >= 0) {
                int partner = -1;
                for (int j = 0; j < neq && partner < 0; ++j)
                    if (j != k && m.eq[i][j].type == partnerType && m.eq[i][j].freq == c.freq
                        && m.eq[i][j].gain == c.gain)
                        partner = j;
                if (partner < 0)
                    continue;
                off.emplace_back(i, partner);
            }
            off.emplace_back(i, k);
        }
        for (const auto& [i, k] : off)
            m.eq[i][k].type = 0;
        return m;
    }

    // One loudspeaker entry of a mixer against the unit's output (clamped as sent).
    static std::string compareOutput(const char* what, const qly_mixer& m, int i, float delay, const zor_channel& ch)
    {
        std::ostringstream out;
        const float g = std::max(m.gain_trim[i], ZOR_OUTPUT_OFF_DB);
        if (std::fabs(ch.gain_dB - g) > 0.03f)
            out << what << " gain of loudspeaker " << i << ": unit " << ch.gain_dB << ", " << g << "; ";
        if (std::fabs(ch.delay_ms - delay) > 0.006f)
            out << what << " delay of loudspeaker " << i << ": unit " << ch.delay_ms << ", " << delay << "; ";
        if (ch.polarity != m.polarity[i])
            out << what << " polarity of loudspeaker " << i << ": unit " << ch.polarity << ", " << m.polarity[i]
                << "; ";
        for (int k = 0; k < ZOR_NUM_EQ; ++k) {
            const qly_eq_cell& c = m.eq[i][k];
            const zor_eq wanted {QLYDelegate::qlyLibEqTypeToZor(c.type), c.freq, c.gain, c.qfct};
            zor_eq sent {};
            zor_validate_eq(&sent, &wanted);
            if (ch.eq[k].type != sent.type || std::fabs(ch.eq[k].frequency - sent.frequency) > 0.5f
                || std::fabs(ch.eq[k].gain - sent.gain) > 0.03f)
                out << what << " cell " << k << " of loudspeaker " << i << ": unit type " << ch.eq[k].type << " "
                    << ch.eq[k].frequency << " Hz " << ch.eq[k].gain << " dB, " << sent.type << " " << sent.frequency
                    << " Hz " << sent.gain << " dB; ";
        }
        return out.str();
    }

    static bool pairsWhole(const QLYDelegate& e, const qly_mixer& m, int n, std::string& where)
    {
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < std::clamp(m.neq, 0, QLY_PROJECT_EQS); ++k) {
                const int t = m.eq[i][k].type;
                if ((isFirst(t) && e.findSecondCell(i, k, &m) < 0) || (isSecond(t) && e.findFirstCell(i, k, &m) < 0)) {
                    where = "loudspeaker " + std::to_string(i) + " cell " + std::to_string(k) + " type "
                            + std::to_string(t);
                    return false;
                }
            }
        return true;
    }

    std::string check(int kind)
    {
        EngineState& s = engineState();
        std::ostringstream out;
        std::vector<std::string>& boxes = host->boxes;
        boxes.erase(std::remove(boxes.begin(), boxes.end(), plantedJournalBox()), boxes.end());
        if (!boxes.empty())
            return "unexpected alert: " + boxes.front();
        if (s.device == nullptr)
            return "the unit went offline";
        const std::string files = plantedFiles();
        if (!files.empty())
            return files;

        const qly_project& q = p();
        const int n = nspk();
        zor_calibration unit {};
        if (zor_read_calibration(s.device, &unit) != ZOR_OK)
            return "the unit could not be read";

        // Per connector, the loudspeaker whose values it must hold: the last of
        // the set-up's loudspeakers on it (the send writes them in order).
        const qly_mixer sent = expectedSend();
        int owner[ZOR_NUM_CHANNELS];
        std::fill(std::begin(owner), std::end(owner), -1);
        for (int i = 0; i < n; ++i) {
            const int c = q.measurement.chmap_spk[i];
            if (c >= 0 && c < ZOR_NUM_CHANNELS)
                owner[c] = i;
        }
        for (int i = 0; i < n; ++i) {
            const int c = q.measurement.chmap_spk[i];
            if (c < 0 || c >= ZOR_NUM_CHANNELS)
                continue;
            const bool shared = owner[c] != i;
            if (s.deviceConnectors[i] == c) {
                out << compareOutput("deviceMixer", s.deviceMixer, i, s.deviceMixer.delay_trim[i], unit.channels[c]);
            } else {
                bool collides = shared;
                for (int j = 0; j < n && !collides; ++j)
                    collides = j != i && q.measurement.chmap_spk[j] == c;
                if (!collides)
                    out << "deviceMixer's entry of loudspeaker " << i << " does not describe connector " << c << "; ";
            }
            if (!shared) {
                const float delay = i == 1 && sent.ch2_uses_ch1_del ? sent.delay_trim[0] : sent.delay_trim[i];
                out << compareOutput("working mixer", sent, i, delay, unit.channels[c]);
            }
        }

        // Values outside the loudspeakers.
        const qly_mixer& m = q.mixer;
        if (std::fabs(unit.eq_on_gain_dB - m.apply_eq_gain) > 0.03f)
            out << "EQ-on gain " << unit.eq_on_gain_dB << ", " << m.apply_eq_gain << "; ";
        zor_xover x1 {m.cross_over_1_order, m.cross_over_1_f_Hz, m.cross_over_1_lp_inv, m.cross_over_1_f_overlap,
                      m.cross_over_1_lp_off, m.cross_over_1_hp_off};
        zor_validate_xover(&x1, &x1);
        if (unit.xover[0].order != x1.order || std::fabs(unit.xover[0].cutoff - x1.cutoff) > 0.5f)
            out << "crossover 1 " << unit.xover[0].order << "/" << unit.xover[0].cutoff << ", " << x1.order << "/"
                << x1.cutoff << "; ";
        zor_preset preset0 {};
        float center = 0.0f, bass = 0.0f, treble = 0.0f;
        if (zor_get_preset_flags(s.device, &preset0, 0) != ZOR_OK || zor_get_preset_center(s.device, &center, 0) != ZOR_OK
            || zor_get_preset_bass_gain(s.device, &bass, 0) != ZOR_OK
            || zor_get_preset_treble_gain(s.device, &treble, 0) != ZOR_OK)
            return "preset 0 could not be read";
        if (preset0.eq != m.apply_eq || preset0.trim != m.apply_trim || preset0.bmgt != m.apply_bm)
            out << "preset 0's flags; ";
        if (std::fabs(center - m.center) > 0.02f)
            out << "center " << center << ", " << m.center << "; ";
        if (std::fabs(bass - m.bass_gain) > 0.1f || std::fabs(treble - m.treble_gain) > 0.1f)
            out << "tone control " << bass << "/" << treble << ", " << m.bass_gain << "/" << m.treble_gain << "; ";

        // The selection rests on a band; the image agrees.
        const int spk = q.main.spk_select, sel = q.main.eq_select;
        if (spk >= 0 && spk < n && sel >= 0 && sel < std::clamp(m.neq, 0, QLY_PROJECT_EQS) && isSecond(m.eq[spk][sel].type))
            out << "the selection rests on second cell " << sel << " of loudspeaker " << spk << "; ";
        if (engine->projectImage.main.eq_select != sel || engine->projectImage.main.spk_select != spk
            || engine->projectImage.main.eq_select_bypass != q.main.eq_select_bypass)
            out << "the image's selection differs; ";

        // Every two-cell band is whole, in the working mixer and every configuration.
        std::string where;
        if (!pairsWhole(*engine, m, n, where))
            out << "half a band in the working mixer at " << where << "; ";
        for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
            if (!pairsWhole(*engine, q.presets[k], n, where))
                out << "half a band in preset " << k << " at " << where << "; ";
        if (!pairsWhole(*engine, s.defaultMixer, n, where))
            out << "half a band in the default configuration at " << where << "; ";

        // "Before" ended by anything but an open or an import (which bring
        // their own tuning) brings the kept tuning back.
        if (comparing && !engine->beforeActive && kind != opOpen && kind != opImport
            && std::memcmp(&m, keptTuning.get(), sizeof m) != 0)
            out << "\"Before\" ended without the kept tuning; ";

        if (kind == opSaveReopen && saved != nullptr)
            out << compareReopened();
        return out.str();
    }

    // The reopened project against the one saved: every field of the record
    // (project_record_walk.h) but those the file does not hold or the open
    // rebuilds (see ReopenCheck), and the default configuration when a preset
    // is current.
    std::string compareReopened()
    {
        std::ostringstream out;
        auto a = std::make_unique<qly_project>(*saved);
        const qly_project& b = p();
        // The file holds the working mixer in the current preset's slot (the
        // slot itself is written when the preset is left).
        if (a->main.preset >= 0 && a->main.preset < QLY_PROJECT_PRESETS)
            a->presets[a->main.preset] = a->mixer;
        ReopenCheck check {*a, out};
        project_walk::walkProject(*a, b, check);
        if (a->main.preset >= 0)
            project_walk::walkMixer(*savedDefault, engineState().defaultMixer, check, "default configuration");
        if (check.differences > ReopenCheck::kShown)
            out << "and " << check.differences - ReopenCheck::kShown << " more; ";
        saved.reset();
        return out.str();
    }

    Library lib;
    std::vector<std::pair<std::string, std::string>> planted;    // name, contents
    std::vector<std::pair<std::string, std::string>> leftovers;  // name, contents
    int savesWhenPlanted = 0;
    std::unique_ptr<StepHost> host;
    std::unique_ptr<qly_project> saved;
    std::unique_ptr<qly_mixer> savedDefault;
    // "Before" was on when the step began, with this tuning kept.
    bool comparing = false;
    std::unique_ptr<qly_mixer> keptTuning = std::make_unique<qly_mixer>();
};

// The save-and-reopen check compares every field: the walk reaches the whole record.
TEST(ProjectRecordWalk, ReachesEveryFieldOfTheRecord)
{
    EXPECT_EQ(project_walk::walkCoverage(), "");
}

TEST_F(Stateful, RandomSequencesKeepTheUnitTheEngineAndTheFilesInAgreement)
{
    const char* stepsText = std::getenv("ZOR_STATEFUL_STEPS");
    if (stepsText == nullptr) {
        // CI: fixed seeds, a bounded number of steps.
        for (uint32_t seed = 1; seed <= 6; ++seed)
            if (!runSeed(seed, 80))
                break;
        return;
    }

    const int steps = std::max(1, std::atoi(stepsText));
    const char* seedText = std::getenv("ZOR_STATEFUL_SEED");
    const char* runsText = std::getenv("ZOR_STATEFUL_RUNS");
    const char* secondsText = std::getenv("ZOR_STATEFUL_SECONDS");
    const int runs = runsText != nullptr ? std::max(1, std::atoi(runsText)) : (seedText != nullptr ? 1 : 1 << 30);
    const double seconds = secondsText != nullptr ? std::atof(secondsText) : 60.0;
    std::random_device device;
    const auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < runs; ++k) {
        const uint32_t seed = seedText != nullptr ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10)) + k
                                                  : device();
        std::fprintf(stderr, "stateful: seed %u, %d steps\n", seed, steps);
        if (!runSeed(seed, steps))
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (runsText == nullptr && elapsed > seconds)
            break;
    }
}

}  // namespace
