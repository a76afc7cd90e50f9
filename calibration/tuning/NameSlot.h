// The project record's name slots (25 bytes of zero-terminated UTF-8) as the
// dialogs read and write them.
#pragma once

#include "calibration/engine/qly_project.h"

#include <juce_core/juce_core.h>

namespace name_slot {

// Bytes of text a dialog stores in a slot; the rest of the slot stays zero.
constexpr int maxTextBytes = 23;

// The slot's text up to its terminator (or its end, should it have none).
juce::String read(const qly_name slot);

// Stores text as UTF-8: at most maxTextBytes bytes, cut before a character
// that would not fit whole, and zero-filled behind.
void write(qly_name slot, const juce::String& text);

}  // namespace name_slot
