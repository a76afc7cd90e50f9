/*
 * Wraps the slider's value-to-text conversion so that the ends of the range can show their own
 * words, kept as owned copies. Setting either text refreshes the text box at once.
 */
#include "SliderWithEndPoints.h"

SliderWithEndPoints::SliderWithEndPoints(const juce::String& componentName)
    : juce::Slider(componentName)
{
}

SliderWithEndPoints::~SliderWithEndPoints() = default;

static void replaceText(std::unique_ptr<juce::String>& slot, const juce::String* text)
{
    if (text != nullptr)
        slot = std::make_unique<juce::String>(*text);
    else
        slot.reset();
}

void SliderWithEndPoints::setStartText(const juce::String* text)
{
    replaceText(startText, text);
    updateText();
}

void SliderWithEndPoints::setEndText(const juce::String* text)
{
    replaceText(endText, text);
    updateText();
}

juce::String SliderWithEndPoints::getTextFromValue(double value)
{
    // The start text is checked first, so it wins when the minimum equals the maximum.
    if (startText != nullptr && value <= getMinimum())
        return *startText;
    if (endText != nullptr && value >= getMaximum())
        return *endText;
    return juce::Slider::getTextFromValue(value);
}

double SliderWithEndPoints::getValueFromText(const juce::String& text)
{
    // A matching text maps to the exact end of the range; any other text goes to the slider's
    // number parsing.
    if (startText != nullptr && text.equalsIgnoreCase(*startText))
        return getMinimum();
    if (endText != nullptr && text.equalsIgnoreCase(*endText))
        return getMaximum();
    return juce::Slider::getValueFromText(text);
}
