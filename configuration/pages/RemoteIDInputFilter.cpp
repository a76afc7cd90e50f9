/*
 * Accepts an insertion only when it is all digits and the text it would produce has a value of at
 * most 255, as computed by valueOf.
 */
#include "RemoteIDInputFilter.h"

int RemoteIDInputFilter::valueOf(const juce::String& digits)
{
    int value = 0;
    for (auto p = digits.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (int) (c - '0');
        // Saturating at 256 ends the loop early, so a long text cannot overflow the int.
        if (value > 255)
            return 256;
    }
    return value;
}

juce::String RemoteIDInputFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    // Returning an empty string makes the editor insert nothing.
    if (!newInput.containsOnly("0123456789"))
        return {};
    const juce::String text = editor.getText();
    juce::Range<int> selection = editor.getHighlightedRegion();
    // A bare caret becomes an empty range at its position, and the range is then clamped to the
    // text length.
    if (selection.isEmpty())
        selection = juce::Range<int>::emptyRange(editor.getCaretPosition());
    selection = selection.getIntersectionWith({ 0, text.length() });
    const juce::String result = text.substring(0, selection.getStart()) + newInput + text.substring(selection.getEnd());
    // Example: with "25" and the caret at the end, "6" gives 256 and is rejected, while "5" gives
    // 255 and is accepted.
    return valueOf(result) <= 255 ? newInput : juce::String();
}
