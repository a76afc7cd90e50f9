// The results part of the Tuning page: selections and the six result views.
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CalibrateComponent : public juce::Component, public CalibrateSlot
{
public:
    explicit CalibrateComponent(QLYDelegate* engine) : engine(engine)
    {
        setName("CalibrateComponent");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~CalibrateComponent() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override {}
    int getNumResultTabs() override { return 6; }
    int getCurrentResultTab() override { return resultTab; }
    void setCurrentResultTab(int tab) override { resultTab = tab; }

private:
    int resultTab = 0;
public:

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
