// The set-up the preset, group and selection dialogs share for their combo
// boxes and captions.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dialog_controls {

// Not editable, text centred left, empty while nothing is chosen, "(no choices)"
// without items.
void setUpComboBox(juce::ComboBox& box);

// A caption: plain 15 px "Regular" font, centred left, not editable.
void setUpCaption(juce::Label& label);

}  // namespace dialog_controls
