// The result views on a measurement of a small room: five loudspeakers (the
// last two subwoofers) at three microphone positions, each path with its own
// delay and level and two reflections, so that every view has curves to show.
// The view records start from the values a project without those keys reads.
//
//     class MyTest : public result_view_test::ResultViewTest {};
//     TEST_F(MyTest, ...) {
//         ASSERT_NO_FATAL_FAILURE(measureRoom());
//         auto display = makeDisplay();
//     }
#pragma once

#include "dialog_test_util.h"
#include "measured_fixture.h"

#include "calibration/engine/EngineState.h"
#include "calibration/pages/DisplayComponent.h"

#include <memory>
#include <string>
#include <vector>

namespace result_view_test {

constexpr int kSpeakers = 5;
constexpr int kMics = 3;
constexpr uint64_t kSubs = 0x18;     // loudspeakers 4 and 5

class ResultViewTest : public engine_test::MeasuredEngineTest
{
protected:
    void TearDown() override
    {
        display.reset();
        MeasuredEngineTest::TearDown();
    }

    // The room: each path with its own delay and level and two reflections.
    static engine_test::MeasuredSetup roomSetup(int speakers = kSpeakers, uint64_t subs = kSubs)
    {
        engine_test::MeasuredSetup setup;
        setup.spks = speakers;
        setup.mics = kMics;
        setup.subs = subs;
        setup.path = [](int mic, int spk) {
            engine_test::KnownPath p;
            p.delay = 96 + 24 * spk + 11 * mic;
            p.gain = 0.8f - 0.1f * static_cast<float>(spk % 4) - 0.05f * static_cast<float>(mic);
            p.reflections = { engine_test::KnownTap { 240 + 30 * mic, 0.4f },
                              engine_test::KnownTap { 1200 + 50 * spk, -0.2f } };
            return p;
        };
        return setup;
    }

    // The room measured; view records set up; the working project and the image equal.
    void measureRoom() { measureWith(roomSetup()); }

    // Another measurement on a fresh engine (and a fresh container when there was one).
    void remeasure(const engine_test::MeasuredSetup& setup)
    {
        const bool hadDisplay = display != nullptr;
        display.reset();
        engine.reset();
        resetEngineState();
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell);
        measureWith(setup);
        if (hadDisplay)
            makeDisplay();
    }

    void measureWith(const engine_test::MeasuredSetup& setup)
    {
        ASSERT_NO_FATAL_FAILURE(measure(setup));
        qly_project& p = project();
        setViewDefaults(p);
        engine->projectImage = p;
        engineState().savedProject = p;
        for (bool& dirty : engine->viewDirty)
            dirty = true;
    }

    // The values of a project file without the view keys.
    static void setViewDefaults(qly_project& p)
    {
        p.overview = { 0, 0, 0, 0, 0, 20 };
        p.detail = { 1, 0, 0, 20 };
        p.waterfall = { 0, 1, 0, 0.0f, 3.0f, 2.0f, 50.0f, 0, 20 };
        p.timedomain = { 0, -5.0f, 40.0f, 0.0f, 0, 0, 200.0f, 1.0f, -500.0f, 10.0f, 0.0f, 20 };
        p.distortion = { 0, 0, 0.0f, 6.0f, -6.0f, 20.0f, 24000.0f, 2.0f, 80.0f, 0, 2, 0, 20 };
        p.clarity = { 3, 0, 0, 300.0f, -60.0f, 0, 0, 20 };
    }

    // The container at a size that shows every view's controls.
    std::unique_ptr<DisplayComponent>& makeDisplay(int width = 800, int height = 560)
    {
        display = std::make_unique<DisplayComponent>(*engine);
        display->setSize(width, height);
        return display;
    }

    static std::vector<std::string> curveNames(const ResultView& view)
    {
        std::vector<std::string> names;
        for (int i = 0; i < view.getNumCurves(); ++i)
            names.push_back(view.getCurve(i).name.toStdString());
        return names;
    }

    qly_project& image() { return engine->projectImage; }

    std::unique_ptr<DisplayComponent> display;
};

}  // namespace result_view_test
