// Keeps typed or pasted text within the device's name rules: at most 14 bytes,
// lower case turned to upper case, characters outside the name alphabet turned
// to spaces.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZorTextInputFilter : public juce::TextEditor::InputFilter
{
public:
    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;

    /** The text cut to 14 bytes and made a valid device name. */
    static juce::String sanitize(const juce::String& text);
};
