// A measurement from known responses, for the engine tests that need results:
// the engine's own excitation sweep played through a known impulse response
// per microphone position and loudspeaker (sparse taps: direct sound and
// reflections, each a delay in samples and a linear gain), recorded into the
// engine's measurement buffer and submitted through initLibrary and
// submitMeasurement on the simulated device and sound card.
//
//     class MyTest : public engine_test::MeasuredEngineTest {};
//     TEST_F(MyTest, ...) {
//         MeasuredSetup setup;            // 2 positions x 3 loudspeakers, 48 kHz
//         setup.path = [](int mic, int spk) { return KnownPath{10 * spk, 0.5f}; };
//         ASSERT_NO_FATAL_FAILURE(measure(setup));   // the library now holds the responses
//     }
#pragma once

#include "engine_fixture.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine_test {

// One tap of a known response: delay in samples after the start of the
// excitation, linear gain (negative: inverted).
struct KnownTap
{
    int delay = 0;
    float gain = 1.0f;
};

// The response of one loudspeaker at one microphone position: the direct
// sound and optional reflections (delays relative to the direct sound).
struct KnownPath
{
    int delay = 0;
    float gain = 1.0f;
    std::vector<KnownTap> reflections {};
};

struct MeasuredSetup
{
    int mics = 2;
    int spks = 3;
    uint64_t subs = 0;             // subwoofers (bit 0 must stay clear)
    float fs = 48000.0f;
    float sweepS = 0.5f;           // sweep and silence after it, s
    float padS = 0.25f;
    float irLenMaxMs = 200.0f;     // the analysis window
    int neq = 10;                  // EQ cells in use per loudspeaker
    // The response of each loudspeaker at each position; unit impulse by default.
    std::function<KnownPath(int mic, int spk)> path = [](int, int) { return KnownPath {}; };
};

// Adds gain * x delayed by `delay` samples into out (both n samples).
inline void addDelayed(std::vector<float>& out, const float* x, int n, int delay, float gain)
{
    for (int t = std::max(0, delay); t < n; ++t)
        out[static_cast<size_t>(t)] += gain * x[t - delay];
}

// The recording of the excitation x (n samples) through path.
inline std::vector<float> recordThrough(const float* x, int n, const KnownPath& path)
{
    std::vector<float> out(static_cast<size_t>(n), 0.0f);
    addDelayed(out, x, n, path.delay, path.gain);
    for (const KnownTap& r : path.reflections)
        addDelayed(out, x, n, path.delay + r.delay, path.gain * r.gain);
    return out;
}

class MeasuredEngineTest : public SimEngineTest
{
protected:
    // Sets the project up for the measurement (the 8000 model's defaults, then
    // the setup's counts, rate, sweep, window; loudspeakers named "S1".., positions
    // "M1"..; every loudspeaker and position included, no excitation shaping),
    // records every response through its known path and submits them. The
    // working project, its saved copy and projectImage end up equal.
    void measure(const MeasuredSetup& setup)
    {
        useDefaults();
        qly_project& p = project();
        qly_measurement_settings& m = p.measurement;
        m.sfreq_Hz = setup.fs;
        m.sweep_len_s = setup.sweepS;
        m.sweep_pad_s = setup.padS;
        m.nchan_mic = setup.mics;
        m.nchan_spk = setup.spks;
        m.subs = setup.subs;
        m.nrooms = 1;
        m.rooms[0] = lowBits(setup.spks);
        m.gain_sweep_dB = 0.0f;
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
            m.low_cut_spk_Hz[i] = 0.0f;
            m.gain_spk_dB[i] = 0.0f;
            qly_set_name(m.names_spk[i], ("S" + std::to_string(i + 1)).c_str());
        }
        for (int i = 0; i < QLY_PROJECT_MICS; ++i) {
            m.gain_mic_dB[i] = 0.0f;
            qly_set_name(m.names_mic[i], ("M" + std::to_string(i + 1)).c_str());
        }
        p.mixer.neq = setup.neq;
        p.main.spk_include = lowBits(setup.spks);
        p.main.mic_include = lowBits(setup.mics);
        p.main.ir_len_max_ms = setup.irLenMaxMs;
        p.main.ir_start_ms = 0.0f;
        p.main.ir_stop_ms = setup.irLenMaxMs;
        engine->updateExcitationFilters();

        // The library generates the sweep; nothing is submitted yet.
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, false));
        EngineState& s = engineState();
        const int len = s.libraryParams.resp_len;
        ASSERT_EQ(static_cast<int>(s.excitationBuffer.size()), len);

        s.measurementBuffer.assign(static_cast<size_t>(setup.mics) * setup.spks * len, 0.0f);
        for (int mic = 0; mic < setup.mics; ++mic)
            for (int spk = 0; spk < setup.spks; ++spk) {
                const std::vector<float> rec = recordThrough(s.excitationBuffer.data(), len, setup.path(mic, spk));
                std::copy(rec.begin(), rec.end(),
                          s.measurementBuffer.begin() + static_cast<std::ptrdiff_t>((mic * setup.spks + spk) * len));
            }

        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->submitMeasurement());
        ASSERT_TRUE(s.libraryReady);
        s.savedProject = s.project;
        engine->projectImage = s.project;
    }

    static uint64_t lowBits(int n) { return n >= 64 ? ~uint64_t {0} : (uint64_t {1} << n) - 1; }
};

}  // namespace engine_test
