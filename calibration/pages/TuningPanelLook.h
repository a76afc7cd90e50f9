// Shared set-up of the small tuning panels' labels, choice boxes and value sliders.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tuning_look {

// A caption: 15 point, right aligned, not editable.
inline void setUpCaption(juce::Label& label)
{
    label.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    label.setJustificationType(juce::Justification::centredRight);
    label.setEditable(false, false, false);
}

// A caption with black text while edited.
inline void setUpLabel(juce::Label& label)
{
    setUpCaption(label);
    label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

// A choice box of fixed items, its text at the left, empty while nothing is chosen.
inline void setUpCombo(juce::ComboBox& box)
{
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable("(no choices)");
}

// A linear horizontal slider with an editable value box at its right.
inline void setUpSlider(juce::Slider& s, double lo, double hi, double step, int boxWidth, const juce::String& suffix)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, boxWidth, 20);
    s.setTextBoxIsEditable(true);
    s.setRange(lo, hi, step);
    s.setTextValueSuffix(suffix);
}

// Ctrl, Alt or Command switch a drag to velocity mode.
inline void useVelocityWithModifier(juce::Slider& s)
{
    s.setVelocityBasedMode(false);
    s.setVelocityModeParameters(0.3, 1, 0.05, true,
                                static_cast<juce::ModifierKeys::Flags>(juce::ModifierKeys::ctrlModifier
                                                                      | juce::ModifierKeys::altModifier
                                                                      | juce::ModifierKeys::commandModifier));
}

}  // namespace tuning_look
