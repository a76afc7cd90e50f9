// Numbers as both programs show them: a value that reads zero at the
// precision it is shown with is shown as zero, never as "-0" or "-0.0" (a
// slider's snapping, for one, leaves values such as -1e-14 where the user
// set zero).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zor::ui {

/** `value` with `decimals` digits after the point (none for 0 or fewer), in
    the C locale: "%.<decimals>f" without the minus sign of a zero. */
juce::String numberText(double value, int decimals);

/** `value` to hand to a "%.<decimals>f" conversion: 0 where the conversion
    would show a negative zero, `value` otherwise. */
double unsignedZero(double value, int decimals);

/** Whether `text` shows a number that reads zero with a minus sign ("-0",
    "-0.0", "-0.00 dB", "gain -0.0"; not a time left such as "-0:10"). */
bool showsNegativeZero(const juce::String& text);

/** Makes the slider show its values through numberText (with its decimal
    places and suffix, as the framework would) unless it has a function of
    its own for them. */
void showValuesWithoutNegativeZero(juce::Slider& slider);

/** A look whose sliders show no negative zero: every slider's text box is
    made by the look, so every slider of the program is covered. A look that
    makes its own text boxes calls showValuesWithoutNegativeZero itself. */
template <class Look>
class SliderValuesWithoutNegativeZero : public Look
{
public:
    juce::Label* createSliderTextBox(juce::Slider& slider) override
    {
        showValuesWithoutNegativeZero(slider);
        return Look::createSliderTextBox(slider);
    }
};

}  // namespace zor::ui
