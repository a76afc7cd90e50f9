// Shared set-up of the tuning panel tests: the engine online on the simulated
// unit with five loudspeakers read from it, the real dialog bodies, a stand-in
// for the tuning pane that records the engine's notifications and refreshes the
// panel under test on processingChanged (as the pane does), and mouse gestures
// sent through the component peer as a user's.
#pragma once

#include "engine_fixture.h"

#include "calibration/tuning/TuningDialogFactory.h"
#include "device/zor_models.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <functional>
#include <string>
#include <vector>

namespace panel_test {

using Strings = std::vector<std::string>;

class PaneStandIn : public QLYDelegate::Listener
{
public:
    void delegateChanged(int code) override
    {
        codes.push_back(code);
        if ((code == QLYDelegate::processingChanged || code == QLYDelegate::eqChanged) && refresh)
            refresh();
    }
    std::vector<int> codes;
    std::function<void()> refresh;
};

class PanelTest : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell, &dialogs);
        engine->connectToZor();
        ASSERT_NE(engineState().device, nullptr);
        zor_speaker_setup setup {};
        setup.speaker_fmt = 4;
        setup.fl_map = 1;
        setup.fr_map = 2;
        setup.fc_map = 4;
        setup.rl_map = 8;
        setup.rr_map = 16;
        zor_normalize_speaker_setup(&setup, &setup, ZOR_MODEL_D);
        ASSERT_EQ(zor_write_speaker_setup(engineState().device, &setup), ZOR_OK);
        ui.expectTask("Reading data from Zor...");
        engine->initFromZor(engine->projectImage);
        ASSERT_GE(project().measurement.nchan_spk, 4);
        engine->addListener(&pane);
        zorsim::clear_log();
    }

    // Connector writes since the log was cleared, as "group/index/sub".
    static Strings writes()
    {
        Strings out;
        for (const auto& t : zorsim::log())
            if (t.write && t.group >= 0)
                out.push_back(std::to_string(t.group) + "/" + std::to_string(t.index) + "/" + std::to_string(t.sub));
        return out;
    }

    // The output connectors that received a channel record (gain, delay,
    // polarity, size) since the log was cleared, in order, each once.
    static std::vector<int> channelsSent()
    {
        std::vector<int> out;
        for (const auto& t : zorsim::log())
            if (t.write && t.group == 4 && t.index == 0)
                out.push_back(t.sub);
        return out;
    }
    static int connector(int spk) { return project().measurement.chmap_spk[spk]; }

    // ---- Mouse through the peer ----------------------------------------------------------
    void mouseAt(juce::Component& c, juce::Point<float> p, bool buttonDown)
    {
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        const auto inPeer = peer->getComponent().getLocalPoint(&c, p);
        time += 300;   // far enough apart that no two clicks make a double-click
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer,
                               buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time);
    }
    // Press at the first point, move through the others, release at the last.
    void drag(juce::Component& c, const std::vector<juce::Point<float>>& points)
    {
        mouseAt(c, points.front(), false);
        for (const auto& p : points)
            mouseAt(c, p, true);
        mouseAt(c, points.back(), false);
    }
    void click(juce::Component& c, juce::Point<float> p) { drag(c, {p}); }
    // The point on a horizontal slider's track at a value.
    static juce::Point<float> onTrack(juce::Slider& s, double value)
    {
        return {s.getPositionOfValue(value), s.getHeight() * 0.5f};
    }

    TuningDialogFactory dialogs;
    PaneStandIn pane;
    juce::int64 time = juce::Time::currentTimeMillis();
};

}  // namespace panel_test
