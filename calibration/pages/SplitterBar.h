// The bar between the results page and the tuning pane: a button whose clicks
// toggle its state (minimised pane or full pane).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SplitterBar : public juce::Button
{
public:
    explicit SplitterBar(const juce::String& name) : juce::Button(name)
    {
        setClickingTogglesState(true);
        setSize(20, 400);
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        g.fillAll(juce::Colour(highlighted ? 0xff666666 : 0xff444444));
    }
};
