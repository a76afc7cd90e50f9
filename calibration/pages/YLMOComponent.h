// The in-car tuning page (built, never shown as a tab).
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class YLMOComponent : public juce::Component, public YlmoSlot
{
public:
    explicit YLMOComponent(QLYDelegate* engine) : engine(engine)
    {
        setName("YLMOComponent");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~YLMOComponent() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override {}
    // Sends the tuning to the in-car DSP application; not available in this build.
    void sendDspParameters() {}

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
