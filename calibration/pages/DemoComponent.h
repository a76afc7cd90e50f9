// The demo player page (built, never shown as a tab).
// This build shows the page as an empty panel; it registers with the engine
// like the full page and leaves the engine's slot when it goes.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DemoComponent : public juce::Component, public DemoSlot
{
public:
    explicit DemoComponent(QLYDelegate* engine) : engine(engine)
    {
        setName("DemoComponent");
        setSize(600, 400);
        if (engine != nullptr)
            engine->registerComponent(this);
    }
    ~DemoComponent() override
    {
        if (engine != nullptr)
            engine->unregisterComponent(this);
    }
    void updateFromParameters() override {}
    void loadSong(int song) override { loaded = song; }
    int getSelectedSong() override { return 0; }
    int getLoadedSong() override { return loaded; }

private:
    int loaded = -1;
public:

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff333333)); }

protected:
    QLYDelegate* engine;
};
