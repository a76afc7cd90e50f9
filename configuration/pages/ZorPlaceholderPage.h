// A page that is not built yet: it shows its name and keeps the last records
// the controller handed it, as the finished page will show them.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZorPlaceholderPage : public juce::Component
{
public:
    explicit ZorPlaceholderPage(const juce::String& title) : text(title) {}

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xffd3d3d3));
        g.setColour(juce::Colours::black);
        g.setFont(juce::Font(20.0f));
        g.drawText(text, getLocalBounds(), juce::Justification::centred);
    }

    /** How often the controller refreshed the page. */
    int updates = 0;

private:
    juce::String text;
};
