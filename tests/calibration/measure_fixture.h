// Measurements on the simulated device, sound card and room (four times real
// speed): three
// loudspeakers on connectors 0, 3 and 5 whose delays and levels differ per
// microphone position, short sweeps, and helpers that script the prompts of a
// run (each position prompt moves the simulated microphone there).
#pragma once

#include "engine_fixture.h"

#include "device/zor_params.h"

#include <cmath>
#include <string>
#include <vector>

namespace measure_test {

constexpr int kSpeakers = 3;
constexpr int kConnectors[kSpeakers] = {0, 3, 5};
const char* const kMicNames[] = {"Front", "Middle", "Back"};

// Direct sound of loudspeaker k at position pos.
inline double pathDelayMs(int pos, int k)
{
    const double base[kSpeakers] = {2.0, 3.3, 2.6};
    return base[k] + 0.4 * pos * k;
}
inline double pathGain(int pos, int k)
{
    const double base[kSpeakers] = {0.4, 0.2, 0.3};
    return base[k] * (1.0 + 0.15 * pos * k);
}

inline zorsim::audio::Room testRoom(int positions = 3)
{
    zorsim::audio::Room room = zorsim::audio::default_room(positions);
    for (int pos = 0; pos < positions; ++pos)
        for (int k = 0; k < kSpeakers; ++k) {
            zorsim::audio::Path& path = room.path(pos, kConnectors[k]);
            path.delay_s = pathDelayMs(pos % 3, k) / 1000.0;
            path.gain = pathGain(pos % 3, k);
            for (auto& r : path.reflections)
                r.gain = r.gain > 0 ? 0.2 * path.gain : -0.2 * path.gain;
        }
    return room;
}

// The trims that level and align loudspeaker k with loudspeaker 0 at pos.
inline float expectedDelayTrim(int pos, int k)
{
    return static_cast<float>(-(pathDelayMs(pos, k) - pathDelayMs(pos, 0)));
}
inline float expectedGainTrim(int pos, int k)
{
    return static_cast<float>(-20.0 * std::log10(pathGain(pos, k) / pathGain(pos, 0)));
}

// The prompt before position pos; matching it moves the microphone to micAt
// (pos when negative), as the user carrying it would.
inline zor::ui::Match positionPrompt(int pos, int micAt = -1)
{
    const std::string text = "Get ready to measure microphone position: " + std::to_string(pos + 1) + " ("
        + kMicNames[pos % 3] + ")";
    const int target = micAt >= 0 ? micAt : pos;
    return zor::ui::Match::where(
        [text, target](const std::string& message) {
            if (message != text)
                return false;
            zorsim::audio::set_all_microphone_positions(target);
            return true;
        },
        text);
}

class MeasureTest : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell, dialogFactory());
        engine->connectToZor();
        ASSERT_NE(engineState().device, nullptr);
        ui.expectTask("Reading data from Zor...");
        engine->initFromZor(engine->projectImage);
        configure(project());
        reinitialise();
        ASSERT_EQ(zorsim::audio::set_room(testRoom()), 0);
        // The device switches by polling the recording position: 0.5 s of
        // silence between sweeps leave the poll 125 ms of real time to act.
        zorsim::audio::set_speed(4);
        zorsim::clear_log();
    }

    virtual EngineDialogs* dialogFactory() { return nullptr; }

    static void configure(qly_project& p)
    {
        qly_measurement_settings& m = p.measurement;
        m.nchan_spk = kSpeakers;
        for (int k = 0; k < kSpeakers; ++k) {
            m.chmap_spk[k] = kConnectors[k];
            m.low_cut_spk_Hz[k] = 0.0f;
            m.gain_spk_dB[k] = 0.0f;
        }
        m.subs = 0;
        m.nchan_mic = 3;
        for (int i = 0; i < 3; ++i)
            qly_set_name(m.names_mic[i], kMicNames[i]);
        m.sfreq_Hz = 48000.0f;
        m.sweep_len_s = 0.5f;
        m.sweep_pad_s = 0.8f;
        m.wait = 0.1f;
        m.gain_out_dB = 0.0f;
        m.gain_sweep_dB = 0.0f;
        m.nrooms = 1;
        m.room = 0;
        m.rooms[0] = 0x7;
        m.sub_overhead_dB = p.mixer.sub_overhead_dB;
        p.main.ir_len_max_ms = 200.0f;
        p.main.spk_include = 0x7;
        p.main.mic_include = 0x7;
    }

    // Initialises the analysis library from the project (ideal responses).
    void reinitialise()
    {
        engine->updateExcitationFilters();
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        ui.expectAllAnswered();
    }

    void usePositions(int n)
    {
        project().measurement.nchan_mic = n;
        project().main.mic_include = (uint64_t {1} << n) - 1;
        reinitialise();
    }

    void expectPosition(int pos, const char* button = "Continue", int micAt = -1)
    {
        ui.expectBox("Measuring", positionPrompt(pos, micAt)).press(button);
    }
    void expectAllDone(const char* button = "Continue")
    {
        ui.expectBox("Measuring", "All measurements done.").press(button);
    }
    // The prompts of a run that goes through without repeats.
    void expectRun(int positions)
    {
        for (int pos = 0; pos < positions; ++pos) {
            expectPosition(pos);
            ui.expectTask("Measuring...");
        }
        if (positions > 1)
            expectAllDone();
        ui.expectTask("Processing Data...");
    }
    // A run over `positions` positions that goes through; the device log
    // cleared after it.
    void measure(int positions)
    {
        usePositions(positions);
        expectRun(positions);
        ASSERT_TRUE(engine->newMeasurement());
        ui.expectAllAnswered();
        zorsim::clear_log();
    }

    static int length() { return engineState().libraryParams.resp_len; }

    // Trims of computeGainsDelays at position pos, through the "Gain/Delay" window.
    void computeTrims(int pos)
    {
        ui.expectComboWindow("Gain/Delay", "", "Estimate gain/delay trim\nfor microphone position:")
            .select(pos)
            .press("Continue");
        ui.expectTask("Sending data to Zor...");
        engine->computeGainsDelays();
        ui.expectAllAnswered();
    }

    static std::string logText()
    {
        std::string s;
        for (const auto& t : zorsim::log())
            s += t.text + "\n";
        return s;
    }
};

}  // namespace measure_test
