// The set-up the preset, group and selection dialogs share for their combo
// boxes, captions and name rows.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dialog_controls {

// Not editable, text centred left, empty while nothing is chosen, "(no choices)"
// without items.
void setUpComboBox(juce::ComboBox& box);

// A caption: plain 15 px "Regular" font, centred left, not editable.
void setUpCaption(juce::Label& label);

// One row of a name table: the active toggle ("Name", the first row's named
// "Group 1") and its one-line name editor, both listened to by the dialog and
// shown in it.
void setUpNameRow(juce::Component& dialog, juce::ToggleButton& toggle, juce::TextEditor& editor, bool firstRow,
                  juce::Button::Listener* listener);

}  // namespace dialog_controls
