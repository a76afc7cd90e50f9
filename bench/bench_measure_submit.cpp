// The engine's submission of a measurement (qlylibSubmitMeasurement: every
// response, truncation and delay/gain calibration in its "Processing Data..."
// task, then the level of all responses) against the analysis library's own
// steps on the same set, as bench_analysis times them: 16 loudspeakers x 8
// microphone positions at 48 kHz, 2 s sweep + 1 s pad. Target: within 1.1x.
#include "calibration/engine/QLYDelegate.h"
#include "bench_quiet_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Takes the times by value, so sorting leaves the caller's vector untouched; times arrive in
// seconds and print in milliseconds, and with 5 runs the median is t[2].
std::string min_median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    char s[128];
    std::snprintf(s, sizeof s, "min %.1f ms, median %.1f ms, max %.1f ms of %zu", t.front() * 1e3,
                  t[t.size() / 2] * 1e3, t.back() * 1e3, t.size());
    return s;
}

}  // namespace

int main()
{
    const int mics = 8, spks = 16;
    MemoryPreferences prefs;
    bench::QuietHost host(true);
    QLYDelegate engine(prefs, host);

    EngineState& s = engineState();
    qly_project& p = s.project;
    qly_project_defaults(&p, 16000);
    qly_measurement_settings& m = p.measurement;
    m.sfreq_Hz = 48000.0f;
    m.nchan_mic = mics;
    m.nchan_spk = spks;
    // Only bit 15 is set, the last of the 16 loudspeakers.
    m.subs = uint64_t {1} << (spks - 1);
    m.sweep_len_s = 2.0f;
    m.sweep_pad_s = 1.0f;
    m.nrooms = 1;
    for (int j = 0; j < spks; ++j) {
        m.low_cut_spk_Hz[j] = 0.0f;
        m.gain_spk_dB[j] = 0.0f;
    }
    p.mixer.neq = 20;
    p.main.ir_len_max_ms = 600.0f;
    // Runs before initLibrary; if initLibrary fails, the bench ends with 1 and nothing is timed.
    engine.updateExcitationFilters();
    if (!engine.initLibrary(nullptr, 0, false)) {
        std::printf("initLibrary failed\n");
        return 1;
    }

    // The room of bench_analysis: per path a delay, a gain and three reflections.
    const int len = s.libraryParams.resp_len;
    // The excitation is copied after initLibrary has filled it, and resp_len is read the same way.
    const std::vector<float> excitation = s.excitationBuffer;
    // Responses lie microphone-major: the one of microphone i and loudspeaker j starts at (i * 16
    // + j) * len.
    s.measurementBuffer.assign(static_cast<size_t>(mics) * spks * len, 0.0f);
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) {
            float* r = s.measurementBuffer.data() + (static_cast<size_t>(i) * spks + j) * len;
            // The delay grows with both indices: 200 samples for microphone 0, loudspeaker 0, and
            // 200 + 195 + 49 = 444 for microphone 7, loudspeaker 15.
            const int d = 200 + 13 * j + 7 * i;
            // Every third loudspeaker is inverted; for example j = 2, i = 0 gives -0.4, and j =
            // 15, i = 7 gives 1.05 * 0.65 = 0.6825.
            const float g = (j % 3 == 2 ? -1.0f : 1.0f) * (0.3f + 0.05f * j) * (1.0f - 0.05f * i);
            const int taps[4] = {0, 173, 611, 4900};
            const float tg[4] = {1.0f, 0.08f, -0.06f, 0.3f};
            // A direct path plus reflections 173, 611 and 4900 samples later; each sum starts at d
            // + tap, so the excitation index begins at 0.
            for (int k = 0; k < 4; k++)
                for (int t = d + taps[k]; t < len; t++)
                    r[t] += g * tg[k] * excitation[static_cast<size_t>(t - d - taps[k])];
        }

    std::vector<double> engineTimes, libraryTimes;
    // Every bit set, so the mask selects all loudspeakers.
    const uint64_t all = ~uint64_t {0};
    for (int rep = 0; rep < 5; rep++) {
        auto t0 = clock_type::now();
        engine.qlylibSubmitMeasurement(1, &all);
        engineTimes.push_back(seconds_since(t0));

        t0 = clock_type::now();
        // Loudspeakers in the outer loop and microphones in the inner one, reading each response
        // at the same offset the engine uses.
        for (int j = 0; j < spks; j++)
            for (int i = 0; i < mics; i++)
                qly_submit_response(&s.analysis, &s.analysisBuffers, excitation.data(), nullptr,
                                    s.measurementBuffer.data() + (static_cast<size_t>(i) * spks + j) * len, len, i, j,
                                    0.0f, 0);
        qly_truncate_rirs(&s.analysis, 1, all, 0, 0, &s.analysisBuffers);
        qly_calibrate_delays_gains(&s.analysis, &s.analysisBuffers, 0, 1, 0);
        libraryTimes.push_back(seconds_since(t0));
    }
    std::printf("Measurement submission, %d loudspeakers x %d microphone positions, 48 kHz, 2 s sweep + 1 s pad\n",
                spks, mics);
    std::printf("  engine (qlylibSubmitMeasurement) %s\n", min_median(engineTimes).c_str());
    std::printf("  library steps alone              %s\n", min_median(libraryTimes).c_str());
    // min_median sorted only copies, so both vectors are sorted here; with 5 runs, index 0 is the
    // minimum and index 2 the median.
    std::sort(engineTimes.begin(), engineTimes.end());
    std::sort(libraryTimes.begin(), libraryTimes.end());
    std::printf("  ratio of minima %.3f (target 1.1), of medians %.3f\n", engineTimes[0] / libraryTimes[0],
                engineTimes[2] / libraryTimes[2]);
    resetEngineState();
    return 0;
}
