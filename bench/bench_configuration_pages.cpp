// Zor Configuration pages: building the main component, refilling the Outputs
// page for a 16-output model with ten EQ cells per channel, and switching
// through the four tabs. Works offline (no device is opened). Prints the time
// of each step; the refill and a tab switch should stay under 50 ms.
#include "JuceUIHost.h"
#include "ZorMainComponent.h"
#include "controller/ZorDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The offered format that uses the most output connectors of the model.
int widestFormat(int model, zor_speaker_setup& s)
{
    int best = 0, bestCount = -1;
    for (int fmt = 0; fmt < ZOR_NUM_SPEAKER_FORMATS; ++fmt)
    {
        if (!zor_speaker_format_supported(fmt, model))
            continue;
        zor_speaker_setup t = s;
        t.speaker_fmt = fmt;
        zor_normalize_speaker_setup(&t, &t, model);
        const int used = zor_speaker_setup_outputs(&t, model, nullptr, nullptr, nullptr);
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
    st.current.setup.speaker_setup.speaker_fmt = widestFormat(model, st.current.setup.speaker_setup);
    st.current.setup.speaker_setup.sub = 1;
    zor_normalize_speaker_setup(&st.current.setup.speaker_setup, &st.current.setup.speaker_setup, model);

    auto start = std::chrono::steady_clock::now();
    ZorMainComponent main(controller, 1600, 862);
    const double build = msSince(start);

    double worstRefill = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        start = std::chrono::steady_clock::now();
        controller.setMainComponent(&main);
        worstRefill = std::max(worstRefill, msSince(start));
    }
    const int strips = main.outputs->stripRow.getNumStrips();

    double worstSwitch = 0.0;
    for (int round = 0; round < 3; ++round)
        for (int tab : { 2, 0, 1, 3 })
        {
            start = std::chrono::steady_clock::now();
            main.setCurrentTabIndex(tab);
            auto image = main.createComponentSnapshot(main.getLocalBounds());
            worstSwitch = std::max(worstSwitch, msSince(start));
        }
    controller.setMainComponent(nullptr);

    std::printf("main component built:              %8.2f ms\n", build);
    std::printf("Outputs page refill, %2d strips x %d EQ cells (worst of 5): %8.2f ms%s\n", strips, ZOR_NUM_EQ,
                worstRefill, worstRefill < 50.0 ? "" : "  (over 50 ms)");
    std::printf("tab switch with a full paint (worst of 12): %8.2f ms%s\n", worstSwitch,
                worstSwitch < 50.0 ? "" : "  (over 50 ms)");
    return 0;
}
