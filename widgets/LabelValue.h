// A label that shows one number with a unit suffix and lets the user type a
// new one. It keeps its own range, snapping interval (anchored at the
// minimum), display scale (shown number = value x displayScale) and number of
// decimal places, and can show a text of its own at its minimum or maximum.
// The label's text is the only place that holds the value. No setter sends a
// change message; a user edit reaches the label's listeners after the text
// has been re-formatted.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class LabelValue : public juce::Label
{
public:
    LabelValue(const juce::String& componentName, const juce::String& initialText,
               const juce::String& suffix);

    /** Stores range, snapping interval (0 = none) and display scale; re-shows the value. */
    void setRange(double minimum, double maximum, double interval, double displayScale);
    /** Unit text appended to the number, e.g. " dB"; re-formats the shown value. */
    void setSuffix(const juce::String& text);
    /** Text shown instead of the number at or below the minimum; empty = none. */
    void setTextAtMinimum(const juce::String& text);

    /** Shows the snapped value (caller's unit); sets the text without notification. */
    void setValue(double value);
    /** The value of the shown text in the caller's unit (no snapping). */
    double getValue() const;
    const juce::String& getSuffix() const { return suffix; }
    int getNumDecimalPlaces() const { return numDecimalPlaces; }

    /** The value snapped to the interval grid and limited to the range. */
    double snapValue(double value) const;
    /** Reads a shown text back into the caller's unit. */
    double getValueFromText(const juce::String& text) const;
    /** The text shown for a value in the caller's unit. */
    juce::String getTextFromValue(double value) const;

    /** Digits after the point for a snapping step in shown units: 7 when the
        step is 0 or finer than 1e-7 steps allow; may go below 0 for steps of 10 and more. */
    static int decimalPlacesForStep(double interval, double displayScale);
    /** x written with `decimals` digits after a '.' (locale independent) when
        decimals >= 1, else rounded to an integer (ties to even). */
    static juce::String formatNumber(double x, int decimals);

protected:
    void textWasEdited() override;

private:
    juce::String suffix;
    juce::String textAtMinimum;
    juce::String textAtMaximum;
    int numDecimalPlaces = 3;
    double minimum;
    double maximum;
    double interval = 0.0;
    double displayScale = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LabelValue)
};
