// The bar between the results page and the tuning pane: a button whose clicks
// toggle its state (on: the pane is minimised). It shows an arrow pointing
// the way the pane moves on the next click.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SplitterBar : public juce::Button
{
public:
    explicit SplitterBar(const juce::String& name);

    void resized() override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Path arrow;    // points right
    juce::Path mirror;   // points left

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SplitterBar)
};
