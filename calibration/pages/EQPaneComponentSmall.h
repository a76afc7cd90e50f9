// The tuning pane, minimised form.
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EQPaneComponentSmall : public juce::Component, public EqPaneSmallSlot
{
public:
    explicit EQPaneComponentSmall(QLYDelegate* engine) : engine(engine)
    {
        setName("EQPaneComponentSmall");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~EQPaneComponentSmall() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override {}

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
