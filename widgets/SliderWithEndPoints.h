// A slider that shows a text of its own instead of the number when its value
// sits at the minimum or at the maximum of its range ("OFF", "Mute", "Full"),
// and accepts those texts (in any case) as input.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SliderWithEndPoints : public juce::Slider
{
public:
    explicit SliderWithEndPoints(const juce::String& componentName);
    ~SliderWithEndPoints() override;

    /** Text at and below the minimum (a copy is kept); null removes it. Refreshes the text box. */
    void setStartText(const juce::String* text);
    /** Text at and above the maximum (a copy is kept); null removes it. Refreshes the text box. */
    void setEndText(const juce::String* text);

    juce::String getTextFromValue(double value) override;
    double getValueFromText(const juce::String& text) override;

private:
    std::unique_ptr<juce::String> startText;
    std::unique_ptr<juce::String> endText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SliderWithEndPoints)
};
