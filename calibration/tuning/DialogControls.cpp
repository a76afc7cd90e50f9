#include "DialogControls.h"

namespace dialog_controls {

void setUpComboBox(juce::ComboBox& box)
{
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable("(no choices)");
}

void setUpCaption(juce::Label& label)
{
    label.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setEditable(false, false, false);
}

}  // namespace dialog_controls
