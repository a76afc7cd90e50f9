// One drag step of a channel strip's gain slider in Zor Calibration's
// gain/delay panel: the committed edit (send offline, clarity levels, view
// marks), the notifications, and the visible Overview view's refresh (a
// listener that recomputes the Overview on parametersChanged, as the shown
// results page does), for 8 positions x 8 loudspeakers and 32 x 16, with the
// tuning of bench_engine_plots (20 active cells per loudspeaker, tone control,
// crossovers, bass management, 600 ms window). Targets: 100 ms and 500 ms.
#include "calibration/engine/QLYDelegate.h"
#include "calibration/pages/ZorCompactChannelControlComponent.h"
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
    bench::setAnalysisBenchProject(p, 16000, mics, spks);
    engine.projectImage = p;
    engine.updateExcitationFilters();
    if (!engine.initLibrary(nullptr, 0, false)) {
        std::printf("initLibrary failed\n");
        return;
    }
    bench::fillDecayingNoiseResponses(mics, spks);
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
