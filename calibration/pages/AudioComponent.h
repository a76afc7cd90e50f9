// The Testing page: test signals, auralization and head tracking.
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioComponent : public juce::Component, public AudioSlot
{
public:
    explicit AudioComponent(QLYDelegate* engine) : engine(engine)
    {
        setName("AudioComponent");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~AudioComponent() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override { ++refreshCount; }
    int getNumTabs() override { return 3; }
    int getCurrentTab() override { return tab; }
    void setCurrentTab(int t) override { tab = t; }

    int refreshCount = 0;

private:
    int tab = 0;
public:

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
