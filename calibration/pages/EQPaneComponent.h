// The tuning pane, large form: gains, delays and the equaliser cells of every channel.
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EQPaneComponent : public juce::Component, public EqPaneSlot
{
public:
    explicit EQPaneComponent(QLYDelegate* engine) : engine(engine)
    {
        setName("EQPaneComponent");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~EQPaneComponent() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override {}
    // The pane's width: without channel strips the panel needs 310 px.
    int getRequiredWidth() const { return 310; }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
