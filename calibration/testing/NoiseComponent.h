// The Testing page's "Auralization" tab. This build shows it as an empty panel
// that registers with the engine like the full tab and leaves its slot when it
// goes; the tab container refreshes it through updateFromParameters.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class NoiseComponent : public juce::Component, public NoiseSlot
{
public:
    explicit NoiseComponent(QLYDelegate& engine) : engine(engine)
    {
        setName("NoiseComponent");
        setSize(1200, 500);
        engine.registerComponent(this);
    }
    ~NoiseComponent() override { engine.unregisterComponent(this); }

    void updateFromParameters() { ++refreshCount; }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

    int refreshCount = 0;

private:
    QLYDelegate& engine;
};
