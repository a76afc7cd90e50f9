// The Overview view's computation in the calibration engine after one
// equaliser drag step, offline, for 8 positions x 8 loudspeakers and 32 x 16,
// with 20 active cells per loudspeaker, tone control, crossovers and bass
// management over a 600 ms window (the set-up of bench_analysis's Overview
// figures). Beside it, in the same run and on the same library state, the
// analysis library's own Overview figures: the separate calls (bass signals, a
// plot per loudspeaker, the mean) and qly_overview_curves during a drag.
#include "calibration/engine/QLYDelegate.h"
#include "bench_engine_project.h"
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

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::string min_median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    char s[128];
    std::snprintf(s, sizeof s, "min %.1f ms, median %.1f ms of %zu", t.front() * 1e3, t[t.size() / 2] * 1e3, t.size());
    return s;
}

using bench::QuietHost;

void overview(int mics, int spks)
{
    resetEngineState();
    MemoryPreferences prefs;
    QuietHost host;
    QLYDelegate engine(prefs, host);
    EngineState& s = engineState();
    qly_project& p = s.project;
    bench::setAnalysisBenchProject(p, 8000, mics, spks);
    const uint64_t allSpks = p.main.spk_include;
    const uint64_t allMics = p.main.mic_include;
    engine.projectImage = p;
    engine.updateExcitationFilters();
    if (!engine.initLibrary(nullptr, 0, false)) {
        std::printf("initLibrary failed\n");
        return;
    }

    // Decaying noise responses, as bench_analysis makes them.
    bench::fillDecayingNoiseResponses(mics, spks);
    qly_context& ctx = s.analysis;
    qly_buffers& buf = s.analysisBuffers;
    s.libraryReady = true;

    std::printf("Overview, %d microphone positions x %d loudspeakers, 20 active cells, crossovers and bass "
                "management, 600 ms window\n", mics, spks);
    QLYDelegate::ViewCurves out;
    engine.viewDirty[QLYDelegate::viewOverview] = true;
    engine.computeOverviewPlot(out);   // first computation: every table built

    // The engine: one drag step of loudspeaker 0's cell 3, then the Overview.
    std::vector<double> dragTimes, plotTimes;
    for (int rep = 0; rep < 9; rep++) {
        auto t0 = clock_type::now();
        engine.setEqFreqGain(0, p.mixer.eq[0][3].freq, 0.25f + 0.5f * static_cast<float>(rep), 3, true);
        dragTimes.push_back(seconds_since(t0));
        t0 = clock_type::now();
        engine.computeOverviewPlot(out);
        plotTimes.push_back(seconds_since(t0));
    }
    std::printf("  engine: drag step without curves:               %s\n", min_median(dragTimes).c_str());
    std::printf("  engine: computeOverviewPlot after a drag step:  %s; %d curves\n", min_median(plotTimes).c_str(),
                out.n);

    // The library's figures on the same state (the engine pushed the tuning).
    const int flags = 0x40 | 0x80 | 0x100 | 0x600;
    const uint64_t mains = allSpks & ~ctx.lfe_mask;
    const int count = ctx.bands[0].count;
    std::vector<std::vector<float>> curves(static_cast<size_t>(spks), std::vector<float>(static_cast<size_t>(count)));
    std::vector<float*> outs;
    for (auto& c : curves)
        outs.push_back(c.data());
    std::vector<float> mean(static_cast<size_t>(count));
    std::vector<double> separate;
    for (int rep = 0; rep < 7; rep++) {
        auto t0 = clock_type::now();
        qly_update_bass_signals(&ctx, &buf, flags, allMics, mains, 0, 0, 0.0f, 600.0f, 0.0f);
        std::vector<float*> list;
        for (int j = 0; j < spks; j++) {
            if (!((mains >> j) & 1u))
                continue;
            qly_plot(&ctx, &buf, flags, 0, uint64_t {1} << j, allMics, ctx.lfe_mask, -1, 600.0f, 0.0f, 0.0f, 1,
                     outs[static_cast<size_t>(j)], 0, 0, 0, 0);
            list.push_back(outs[static_cast<size_t>(j)]);
        }
        qly_freq_plot_average(mean.data(), list.data(), static_cast<int>(list.size()), count, 0);
        separate.push_back(seconds_since(t0));
    }
    qly_overview* cache = qly_overview_create();
    qly_overview_curves(cache, &ctx, &buf, flags, allMics, mains, 0, 600.0f, 0.0f, ~uint64_t {0}, outs.data(),
                        mean.data());
    std::vector<double> cached;
    for (int rep = 0; rep < 9; rep++) {
        const qly_eq_cell c {5, 1000.0f, 0.5f * static_cast<float>(rep), 2.0f};
        const qly_xover x = ctx.xover[0];
        qly_updateparams(&ctx, 0, 3, &c, &x, -1.0f, 0.0f, 0, 0.0f, 20.0f, -1.0f);
        auto t0 = clock_type::now();
        qly_overview_curves(cache, &ctx, &buf, flags, allMics, mains, 0, 600.0f, 0.0f, 0, outs.data(), mean.data());
        cached.push_back(seconds_since(t0));
    }
    qly_overview_destroy(cache);
    std::printf("  library: separate calls:                        %s (engine / this: %.2f)\n",
                min_median(separate).c_str(), median(plotTimes) / median(separate));
    std::printf("  library: qly_overview_curves, one cell dragged: %s (engine / this: %.2f)\n",
                min_median(cached).c_str(), median(plotTimes) / median(cached));
    resetEngineState();
}

}  // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    overview(8, 8);
    overview(32, 16);
    return 0;
}
