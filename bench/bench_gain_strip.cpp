// One drag step of a channel strip's gain slider in Zor Calibration's
// gain/delay panel: the committed edit (send offline, clarity levels, view
// marks), the notifications, and the visible Overview view's refresh (a
// listener that recomputes the Overview on parametersChanged, as the shown
// results page does), for 8 positions x 8 loudspeakers and 32 x 16, with the
// tuning of bench_engine_plots (20 active cells per loudspeaker, tone control,
// crossovers, bass management, 600 ms window). Targets: 100 ms and 500 ms.
#include "calibration/engine/QLYDelegate.h"
#include "calibration/pages/ZorCompactChannelControlComponent.h"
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

using bench::QuietHost;

// The shown Overview: recomputed whenever the engine says the parameters changed.
class VisibleOverview : public QLYDelegate::Listener
{
public:
    explicit VisibleOverview(QLYDelegate& e) : engine(e) {}
    void delegateChanged(int code) override
    {
        if (code == QLYDelegate::parametersChanged) {
            engine.computeOverviewPlot(out);
            ++refreshes;
        }
    }
    QLYDelegate& engine;
    QLYDelegate::ViewCurves out;
    int refreshes = 0;
};

void dragStep(int mics, int spks, double targetMs)
{
    resetEngineState();
    MemoryPreferences prefs;
    QuietHost host;
    QLYDelegate engine(prefs, host);
    EngineState& s = engineState();
    qly_project& p = s.project;
    qly_project_defaults(&p, 16000);
    qly_measurement_settings& m = p.measurement;
    m.nchan_mic = mics;
    m.nchan_spk = spks;
    m.subs = uint64_t {1} << (spks - 1);
    m.sweep_len_s = 2.0f;
    m.sweep_pad_s = 1.0f;
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
        m.low_cut_spk_Hz[i] = 0.0f;
    const uint64_t allSpks = (uint64_t {1} << spks) - 1;
    const uint64_t allMics = mics >= 64 ? ~uint64_t {0} : (uint64_t {1} << mics) - 1;
    p.main.spk_include = allSpks;
    p.main.mic_include = allMics;
    p.main.ir_len_max_ms = 600.0f;
    p.main.ir_start_ms = 0.0f;
    p.main.ir_stop_ms = 600.0f;
    p.main.spk_select = 0;
    p.overview.mic = mics;

    qly_mixer& mix = p.mixer;
    mix.neq = 20;
    mix.apply_eq = mix.apply_tc = mix.apply_trim = mix.apply_bm = 1;
    mix.apply_eq_gain = -1.0f;
    mix.bass_freq = 100.0f;
    mix.bass_gain = 2.0f;
    mix.treble_freq = 8000.0f;
    mix.treble_gain = 2.0f;
    mix.cross_over_1_order = mix.cross_over_2_order = 5;
    mix.cross_over_1_f_Hz = mix.cross_over_2_f_Hz = 80.0f;
    mix.bass_hp_Hz = 20.0f;
    const int types[5] = {5, 3, 4, 5, 35};
    for (int j = 0; j < spks; ++j) {
        const bool sub = j == spks - 1;
        mix.spk_size[j] = sub ? 0 : 1;
        mix.gain_trim[j] = -1.0f;
        mix.delay_trim[j] = 0.3f * static_cast<float>(j % 4);
        mix.polarity[j] = sub ? 0 : j % 2;
        for (int k = 0; k < 20; ++k)
            mix.eq[j][k] = qly_eq_cell {types[k % 5], 40.0f * std::pow(1.35f, static_cast<float>(k)),
                                        k % 2 ? 3.0f : -4.0f, 2.0f};
    }
    engine.projectImage = p;
    engine.updateExcitationFilters();
    if (!engine.initLibrary(nullptr, 0, false)) {
        std::printf("initLibrary failed\n");
        return;
    }
    qly_context& ctx = s.analysis;
    qly_buffers& buf = s.analysisBuffers;
    const int n = ctx.fft_resp.size;
    unsigned seed = 12345;
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) {
            float* r = buf.resp[i][j];
            for (int t = 0; t < n; t++) {
                seed = seed * 1664525u + 1013904223u;
                const int d = t - ctx.onset_pos - i - j;
                r[t] = d < 0 ? 0.0f : (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * std::exp(-0.0005f * d);
            }
        }
    qly_buffers_changed(&buf);
    s.libraryReady = true;

    VisibleOverview view(engine);
    engine.addListener(&view);
    engine.viewDirty[QLYDelegate::viewOverview] = true;
    engine.computeOverviewPlot(view.out);   // first computation: every table built

    ZorCompactChannelControlComponent strips(engine);
    juce::StringArray names;
    for (int j = 0; j < spks; ++j)
        names.add("S" + juce::String(j + 1));
    strips.setChannels(names);
    juce::Slider& gain = strips.getStrip(0)->gainSlider;

    std::vector<double> times;
    for (int rep = 0; rep < 9; rep++) {
        const auto t0 = clock_type::now();
        gain.setValue(-3.0 + 0.5 * rep, juce::sendNotificationSync);
        times.push_back(seconds_since(t0));
    }
    engine.removeListener(&view);
    std::sort(times.begin(), times.end());
    const double medianMs = times[times.size() / 2] * 1e3;
    std::printf("gain strip drag step, %d microphone positions x %d loudspeakers: min %.1f ms, median %.1f ms, "
                "max %.1f ms of %zu (target %.0f ms: %s); %d Overview refreshes, %d curves\n",
                mics, spks, times.front() * 1e3, medianMs, times.back() * 1e3, times.size(), targetMs,
                medianMs < targetMs ? "met" : "missed", view.refreshes, view.out.n);
    resetEngineState();
}

}  // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    dragStep(8, 8, 100.0);
    dragStep(32, 16, 500.0);
    return 0;
}
