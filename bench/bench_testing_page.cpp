// The Testing page's whole refresh (every list rebuilt, every value shown,
// the control states) with its Auralization tab, at 16 loudspeakers and 32
// microphones. Budget: 16 ms, one frame.
#include "calibration/engine/EngineState.h"
#include "calibration/testing/AudioComponent.h"
#include "ui/JuceUIHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Compared with the median using `<=`, so exactly 16 ms still passes.
constexpr double kBudgetMs = 16.0;

}  // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    MemoryPreferences preferences;
    zor::ui::JuceUIHost host;
    std::vector<double> ms;
    {
        QLYDelegate engine(preferences, host);
        qly_project& p = engineState().project;
        qly_project_defaults(&p, 16000);
        p.measurement.nchan_spk = 16;
        p.measurement.nchan_mic = 32;
        // Names are written for every slot up to QLY_PROJECT_SPKS, not just the 16 in use.
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            std::snprintf(p.measurement.names_spk[i], QLY_NAME_SIZE, "Loudspeaker %d", i + 1);
        for (int i = 0; i < QLY_PROJECT_MICS; ++i)
            std::snprintf(p.measurement.names_mic[i], QLY_NAME_SIZE, "Mic %d", i + 1);
        // 0xffff sets the low 16 bits, one for each loudspeaker in use.
        p.main.spk_include = 0xffff;
        // Every third group is on: 0, 3, 6, and so on.
        for (int g = 0; g < QLY_PROJECT_GROUPS; g += 3)
            p.main.spk_group_on[g] = 1;
        for (int i = 0; i < QLY_PROJECT_PRESETS; ++i)
            p.noise.auralization_on[i] = 1;
        p.noise.mode = 1;
        // 0x5555 holds bits 0, 2, …, 14 and 0xaaaa holds bits 1, 3, …, 15. Together they cover all
        // 16 loudspeakers, each on exactly one side.
        p.mixer.spk_L = 0x5555;
        p.mixer.spk_R = 0xaaaa;
        // The page reads projectImage, so this copy must come after every edit above.
        engine.projectImage = p;

        AudioComponent page(engine);
        for (int i = 0; i < 200; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            page.updateFromParameters();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        // Printing the item counts shows that the timed refreshes really filled the lists.
        std::printf("loudspeaker box items: %d, head-related items: %d\n", page.loudspeakerBox->getNumItems(),
                    page.hrtfCombo->getNumItems());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("Testing page refresh with the Auralization tab, 16 loudspeakers, 32 microphones: "
                "median %.3f ms, best %.3f ms, worst %.3f ms (budget %.1f ms): %s\n",
                median, ms.front(), ms.back(), kBudgetMs, median <= kBudgetMs ? "within" : "OVER");
    // Exit code 2 marks an over-budget median.
    return median <= kBudgetMs ? 0 : 2;
}
