/*
 * Gives the dialogs' combo boxes, captions and name rows the same settings. A name row also
 * attaches the given listener to its toggle and adds the toggle and its editor to the dialog as
 * visible children.
 */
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
    // The three false arguments turn off editing on a single click and on a double click, and set
    // that losing focus keeps changes.
    label.setEditable(false, false, false);
}

void setUpNameRow(juce::Component& dialog, juce::ToggleButton& toggle, juce::TextEditor& editor, bool firstRow,
                  juce::Button::Listener* listener)
{
    // Only the first row's toggle gets its own component name. The other rows share one name.
    toggle.setName(firstRow ? "Group 1" : "group active button");
    toggle.setButtonText("Name");
    toggle.setClickingTogglesState(true);
    toggle.addListener(listener);
    dialog.addAndMakeVisible(toggle);

    editor.setName("group name text editor");
    editor.setMultiLine(false);
    editor.setReadOnly(false);
    editor.setTooltip("Group name");
    dialog.addAndMakeVisible(editor);
}

}  // namespace dialog_controls
