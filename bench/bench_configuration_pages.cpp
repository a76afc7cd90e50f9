// Zor Configuration pages: building the main component, refilling the Outputs
// page for a 16-output model with ten EQ cells per channel, and switching
// through the four tabs. Works offline (no device is opened). Prints the time
// of each step; the refill and a tab switch should stay under 50 ms.
#include "JuceUIHost.h"
#include "ZorMainComponent.h"
#include "controller/ZorDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Elapsed milliseconds on the steady clock.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The offered format that uses the most output connectors of the model.
int widestFormat(int model, zor_speaker_setup& s)
{
    // bestCount starts at -1, so the first supported format is always taken. Ties keep the earlier
    // format because the comparison is strict. If no format is supported, the result is 0.
    int best = 0, bestCount = -1;
    for (int fmt = 0; fmt < ZOR_NUM_SPEAKER_FORMATS; ++fmt)
    {
        if (!zor_speaker_format_supported(fmt, model))
            continue;
        // Works on a copy, so the caller's setup is untouched. It is normalised for this model
        // before its outputs are counted.
        zor_speaker_setup t = s;
        t.speaker_fmt = fmt;
        zor_normalize_speaker_setup(&t, &t, model);
        const int used = zor_speaker_setup_outputs(&t, model, nullptr, nullptr, nullptr);
        // used is read as a bitmask of outputs, one bit per connector, counted with the GCC/Clang
        // builtin.
        const int count = __builtin_popcount((unsigned) used);
        if (count > bestCount)
        {
            best = fmt;
            bestCount = count;
        }
    }
    return best;
}

} // namespace

int main()
{
    // Initialises JUCE's GUI support before any component is built. It lasts until main returns.
    juce::ScopedJuceInitialiser_GUI gui;
    zor::ui::JuceUIHost host;
    ZorDelegate controller(host);
    const int model = ZOR_MODEL_D;
    auto& st = controller.state;
    zor_info_defaults(&st.info);
    st.info.model_code = model;
    zor_calibration_defaults(&st.current.calibration, model);
    st.current.calibration.num_eq = ZOR_NUM_EQ;
    zor_control_defaults(&st.current.control);
    zor_inputs_defaults(&st.current.inputs, model);
    zor_presets_defaults(&st.current.presets);
    zor_setup_defaults(&st.current.setup, model);
    // The format is chosen first, then sub is set and the setup is normalised again so it stays
    // consistent for the model.
    st.current.setup.speaker_setup.speaker_fmt = widestFormat(model, st.current.setup.speaker_setup);
    st.current.setup.speaker_setup.sub = 1;
    zor_normalize_speaker_setup(&st.current.setup.speaker_setup, &st.current.setup.speaker_setup, model);

    auto start = std::chrono::steady_clock::now();
    // The main component is built at 1600 x 862.
    ZorMainComponent main(controller, 1600, 862);
    const double build = msSince(start);

    std::vector<double> refills;
    for (int i = 0; i < 9; ++i)
    {
        start = std::chrono::steady_clock::now();
        controller.setMainComponent(&main);
        refills.push_back(msSince(start));
    }
    // The first refill is reported on its own. Only the next eight feed the median.
    const double firstRefill = refills.front();
    std::sort(refills.begin() + 1, refills.end());
    // Of nine entries, index 5 is the 5th of the eight sorted ones, the upper middle.
    const double medianRefill = refills[refills.size() / 2 + 1];
    const int strips = main.outputs->stripRow.getNumStrips();

    std::vector<double> switches, paints;
    for (int round = 0; round < 5; ++round)
        for (int tab : { 2, 0, 1, 3 })
        {
            start = std::chrono::steady_clock::now();
            main.setCurrentTabIndex(tab);
            switches.push_back(msSince(start));
            start = std::chrono::steady_clock::now();
            // Renders the shown page into an image to time a full paint. The image itself is not
            // used.
            auto image = main.createComponentSnapshot(main.getLocalBounds());
            paints.push_back(msSince(start));
        }
    std::sort(switches.begin(), switches.end());
    std::sort(paints.begin(), paints.end());
    // main is declared after controller and is destroyed first, so the controller is detached from
    // it beforehand.
    controller.setMainComponent(nullptr);

    // Only the refill median and the tab-switch median are judged against 50 ms.
    auto verdict = [](double ms) { return ms < 50.0 ? "under 50 ms" : "OVER 50 ms"; };
    std::printf("main component built, all four pages:          %8.2f ms\n", build);
    std::printf("Outputs refill, %2d strips x %d EQ cells, first: %8.2f ms\n", strips, ZOR_NUM_EQ, firstRefill);
    std::printf("Outputs refill, median of the next 8:          %8.2f ms  %s\n", medianRefill, verdict(medianRefill));
    std::printf("tab switch, median of 20 (worst %6.2f ms):     %8.2f ms  %s\n", switches.back(),
                switches[switches.size() / 2], verdict(switches[switches.size() / 2]));
    std::printf("full paint of the shown page, median (worst %6.2f ms): %8.2f ms\n", paints.back(),
                paints[paints.size() / 2]);
    return 0;
}
