// Refresh of the visible Overview view in Zor Calibration: the engine's curves,
// the view's fetch and the paint of the whole result container at the size of
// a full-screen window, for 8 loudspeakers x 8 microphone positions and 16 x 32,
// with 20 active equaliser cells per loudspeaker, tone control, crossovers and
// bass management over a 600 ms window, each refresh after an equaliser step of
// the first loudspeaker. The engine's computation is also timed alone; the
// view's own share is a refresh that finds nothing new (its controls and the
// fetch) and the paint, each timed on its own.
#include "calibration/engine/EngineState.h"
#include "calibration/engine/QLYDelegate.h"
#include "calibration/pages/DisplayComponent.h"
#include "bench_engine_project.h"
#include "bench_quiet_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double millisecondsSince(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}


using bench::QuietHost;

// The project of bench_engine_plots: decaying noise responses and a full tuning.
bool setUp(QLYDelegate& engine, int mics, int spks)
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    bench::setAnalysisBenchProject(p, 16000, mics, spks);
    p.overview = {mics, 1, 0, 1, 1, 20};     // all positions, mean, sum and the first equaliser
    engine.projectImage = p;
    engine.updateExcitationFilters();
    if (!engine.initLibrary(nullptr, 0, false))
        return false;
    bench::fillDecayingNoiseResponses(mics, spks);
    s.libraryReady = true;
    engine.projectImage = p;
    return true;
}

void refresh(int spks, int mics, double targetMs)
{
    resetEngineState();
    MemoryPreferences prefs;
    QuietHost host;
    QLYDelegate engine(prefs, host);
    if (!setUp(engine, mics, spks)) {
        std::printf("initLibrary failed\n");
        return;
    }

    // The container as the results page of a 1920 x 1080 window holds it.
    DisplayComponent display(engine);
    display.setSize(1876, 830);
    juce::Image image(juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
    auto paint = [&] {
        juce::Graphics g(image);
        display.paintEntireComponent(g, true);
    };
    engine.viewDirty[QLYDelegate::viewOverview] = true;
    display.updateCurrentTab();     // first computation: every table built
    paint();

    std::vector<double> engineTimes, refreshTimes, paintTimes, idleTimes;
    QLYDelegate::ViewCurves out;
    const float frequency = engine.projectImage.mixer.eq[0][3].freq;
    for (int rep = 0; rep < 9; rep++) {
        // Each computation follows an equaliser step, so that the curves are new.
        engine.setEqFreqGain(0, frequency, -10.0f + 0.5f * static_cast<float>(rep), 3, false);
        engine.viewDirty[QLYDelegate::viewOverview] = true;
        auto t0 = clock_type::now();
        engine.computeOverviewPlot(out);
        engineTimes.push_back(millisecondsSince(t0));

        engine.setEqFreqGain(0, frequency, -9.75f + 0.5f * static_cast<float>(rep), 3, false);
        engine.viewDirty[QLYDelegate::viewOverview] = true;
        t0 = clock_type::now();
        display.updateCurrentTab();
        const auto t1 = clock_type::now();
        paint();
        paintTimes.push_back(millisecondsSince(t1));
        refreshTimes.push_back(millisecondsSince(t0));

        // A refresh with nothing new: the controls and one call that yields no curves.
        t0 = clock_type::now();
        display.updateCurrentTab();
        idleTimes.push_back(millisecondsSince(t0));
    }
    // The view's own work: its controls and a fetch (a refresh that finds nothing
    // new) and the paint; the records it fills point into the engine's buffers.
    const double total = median(refreshTimes), computation = median(engineTimes);
    const double own = median(idleTimes) + median(paintTimes);
    std::printf("Overview refresh, %d loudspeakers x %d positions, %d curves on %d x %d pixels:\n", spks, mics,
                display.overview->getNumCurves(), display.getWidth(), display.getHeight());
    std::printf("  refresh (engine curves, fetch, paint): median %.1f ms (target %.0f ms: %s)\n", total, targetMs,
                total < targetMs ? "met" : "missed");
    std::printf("  engine computation alone:              median %.1f ms\n", computation);
    std::printf("  refresh with nothing new:              median %.1f ms\n", median(idleTimes));
    std::printf("  the view's share (fetch and paint):    %.1f ms, of it paint %.1f ms (target 16 ms: %s)\n", own,
                median(paintTimes), own < 16.0 ? "met" : "missed");
    resetEngineState();
}

}  // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    refresh(8, 8, 100.0);
    refresh(16, 32, 1000.0);
    return 0;
}
