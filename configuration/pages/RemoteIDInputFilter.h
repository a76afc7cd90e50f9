// Lets only digits into the remote-id editor and keeps its value at most 255.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class RemoteIDInputFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;

    /** The decimal value of a text of digits, saturated at 256 so that long texts cannot overflow. */
    static int valueOf(const juce::String& digits);
};
