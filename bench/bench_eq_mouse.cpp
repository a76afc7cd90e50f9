// One mouse move over Zor Calibration's Overview graph while editing the
// equaliser: the plot's hit tests through the engine (band near the pointer,
// point on the curve, the band's label) and the repaint of the whole graph
// that the move asks for (curves, legend, band markers, label box), drawn with
// the software renderer into an image of the graph's size. 8 microphone
// positions x 16 loudspeakers, 20 active cells on every loudspeaker, the
// Overview view as large as a maximised 1920 x 1080 window's content.
// The pointer walks along the current loudspeaker's equaliser curve, so most
// moves find a band or the curve. Target: under 16 ms per move.
#include "calibration/engine/QLYDelegate.h"
#include "calibration/pages/OverviewComponent.h"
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

std::string min_median_max(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    char s[160];
    std::snprintf(s, sizeof s, "min %.2f ms, median %.2f ms, max %.2f ms of %zu", t.front() * 1e3,
                  t[t.size() / 2] * 1e3, t.back() * 1e3, t.size());
    return s;
}

using bench::QuietHost;

juce::MouseEvent moveAt(juce::Component& c, int x, int y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p(static_cast<float>(x), static_cast<float>(y));
    return juce::MouseEvent(source, p, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 0,
                            false);
}

int run(const char* pngPath)
{
    constexpr int mics = 8, spks = 16, bands = 20;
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
    m.subs = 0;
    m.sweep_len_s = 2.0f;
    m.sweep_pad_s = 1.0f;
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i) {
        m.low_cut_spk_Hz[i] = 0.0f;
        char name[8];
        std::snprintf(name, sizeof name, "S%d", i + 1);
        qly_set_name(m.names_spk[i], name);
    }
    p.main.spk_include = (uint64_t {1} << spks) - 1;
    p.main.mic_include = (uint64_t {1} << mics) - 1;
    p.main.ir_len_max_ms = 600.0f;
    p.main.ir_start_ms = 0.0f;
    p.main.ir_stop_ms = 600.0f;
    p.main.spk_select = 3;
    p.main.eq_select = 0;
    p.overview.mic = mics;          // the mean over the positions
    p.overview.eq_show = 1;
    p.main.max_dB = 20.0f;          // the level window over the responses below
    p.main.range_dB = 40.0f;
    qly_mixer& mix = p.mixer;
    mix.neq = bands;
    mix.apply_eq = mix.apply_tc = mix.apply_trim = 1;
    const int types[5] = {5, 3, 4, 5, 35};
    for (int j = 0; j < spks; ++j)
        for (int k = 0; k < bands; ++k)
            mix.eq[j][k] = qly_eq_cell {types[k % 5], 30.0f * std::pow(1.38f, static_cast<float>(k)),
                                        k % 2 ? 3.0f : -4.0f, 2.0f};
    engine.projectImage = p;
    engine.updateExcitationFilters();
    if (!engine.initLibrary(nullptr, 0, false)) {
        std::printf("initLibrary failed\n");
        return 1;
    }
    // Decaying noise responses.
    bench::fillDecayingNoiseResponses(mics, spks);
    s.libraryReady = true;
    engine.updateLibraryParams(false);
    engine.projectImage = p;

    // The Overview as large as a maximised window's content on 1920 x 1080.
    OverviewComponent view(engine);
    view.setSize(1920, 1080 - 30 - 24 - 30);
    engine.viewDirty[QLYDelegate::viewOverview] = true;
    view.updateFromParameters();
    GraphDisplay& graph = *view.getGraphDisplay();
    std::printf("Mouse move over the Overview graph: %d positions x %d loudspeakers, %d cells each; graph %d x %d, "
                "%d curves\n",
                mics, spks, bands, graph.getWidth(), graph.getHeight(), view.getNumCurves());

    // Pointer positions along the current loudspeaker's equaliser curve, one
    // per 3 pixel columns of the plot area.
    const juce::Rectangle<int> area = graph.getPlotRect();
    const float offset = engine.getEqPlotOffset(0);
    std::vector<juce::Point<int>> path;
    for (int x = area.getX() + 1; x < area.getRight() - 1; x += 3) {
        graph.updateCursorAt(x, area.getCentreY());
        float power = 0.0f;
        const int hz = std::max(20, static_cast<int>(graph.cursorX * 1000.0));
        if (qly_freqplotspkeq(&s.analysis, p.main.spk_select, hz, 0, &power) != QLY_OK)
            continue;
        const double level = 10.0 * std::log10(std::max(power, 1e-20f)) + offset;
        const int y = static_cast<int>(std::lround(graph.yToPixel(level)));
        if (area.contains(x, y))
            path.emplace_back(x, y);
    }

    juce::Image image(juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true,
                      juce::SoftwareImageType());
    {
        // The window has been drawn once before the user moves the mouse (fonts and glyphs cached).
        juce::Graphics g(image);
        graph.paintEntireComponent(g, true);
    }
    std::vector<double> hitTimes, paintTimes, totalTimes;
    int labels = 0, hints = 0;
    for (int rep = 0; rep < 5; ++rep)
        for (const auto& pt : path) {
            const auto t0 = clock_type::now();
            graph.mouseMove(moveAt(graph, pt.x, pt.y));
            const double hit = seconds_since(t0);
            {
                // The graph is transparent: its repaint draws the view's background under it.
                juce::Graphics g(image);
                g.fillAll(juce::Colour(ResultView::backgroundColour));
                graph.paintEntireComponent(g, true);
            }
            const double total = seconds_since(t0);
            hitTimes.push_back(hit);
            paintTimes.push_back(total - hit);
            totalTimes.push_back(total);
            if (rep == 0) {
                labels += graph.eqLabel.empty() ? 0 : 1;
                hints += graph.hintText != nullptr ? 1 : 0;
            }
        }
    std::printf("  %zu pointer positions along the EQ curve: %d over a band (label), %d on the curve (hint)\n",
                path.size(), labels, hints);
    std::printf("  hit tests (mouseMove):   %s\n", min_median_max(hitTimes).c_str());
    std::printf("  repaint of the graph:    %s\n", min_median_max(paintTimes).c_str());
    std::printf("  whole move:              %s (target 16 ms)\n", min_median_max(totalTimes).c_str());
    std::sort(totalTimes.begin(), totalTimes.end());
    const double median = totalTimes[totalTimes.size() / 2];
    std::printf("  %s\n", median < 0.016 ? "median within the target" : "median OVER the target");
    if (pngPath != nullptr) {
        juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(pngPath));
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat png;
        if (stream.openedOk() && png.writeImageToStream(image, stream))
            std::printf("  the last frame: %s\n", file.getFullPathName().toRawUTF8());
    }
    resetEngineState();
    return 0;
}

}  // namespace

// bench_eq_mouse [frame.png]: optionally writes the last repainted frame.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    return run(argc > 1 ? argv[1] : nullptr);
}
