// One MIDI head-tracker angle message through the Auralization tab: from the
// tracker driver's input callback (the MIDI input thread's entry) through the
// SysEx parse, the tab's listener, the engine's head orientation and the
// head-tracker module, to its return. Budget: 5 us per message.
#include "calibration/testing/NoiseComponent.h"
#include "spatial/headtracker.h"
#include "ui/JuceUIHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double kBudgetUs = 5.0;

// The tracker's angle message: F0 00 21 42 40 00 <yaw> <pitch> <roll> F7,
// each value two bytes of a 14-bit two's complement number in 2^-11 units.
std::vector<uint8_t> anglesMessage(int yaw, int pitch, int roll)
{
    std::vector<uint8_t> m = {0xF0, 0x00, 0x21, 0x42, 0x40, 0x00};
    for (int v : {yaw, pitch, roll}) {
        const int u = v < 0 ? v + 16384 : v;
        m.push_back(uint8_t(u / 128));
        m.push_back(uint8_t(u % 128));
    }
    m.push_back(0xF7);
    return m;
}

}  // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    headtracker_config config;
    headtracker_params params;
    headtracker_get_defaults(&config, &params);
    config.external = 1;
    if (headtracker_open(&config, &params) != 0)
        return 1;

    MemoryPreferences preferences;
    zor::ui::JuceUIHost host;
    double bestUs = 1e30;
    {
        QLYDelegate engine(preferences, host);
        NoiseComponent tab(engine);
        Midi::TrackerDriver& driver = *tab.getTrackerDriver();

        std::vector<std::vector<uint8_t>> messages;
        for (int i = 0; i < 64; ++i)
            messages.push_back(anglesMessage(i * 37 % 2000 - 1000, i * 11 % 400 - 200, i % 50 - 25));

        constexpr int kPerBatch = 20000;
        for (int batch = 0; batch < 20; ++batch) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kPerBatch; ++i) {
                const std::vector<uint8_t>& m = messages[size_t(i) % messages.size()];
                driver.handleIncomingMidiMessage(m.data(), m.size());
            }
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kPerBatch;
            bestUs = std::min(bestUs, us);
        }
        std::printf("head orientation now %.3f deg yaw\n", double(engine.headYaw.load()));
        engine.unregisterComponent(&tab);
    }
    headtracker_close();
    std::printf("one MIDI angle message, driver callback to return: %.3f us (budget %.1f us): %s\n", bestUs,
                kBudgetUs, bestUs <= kBudgetUs ? "within" : "OVER");
    return bestUs <= kBudgetUs ? 0 : 2;
}
