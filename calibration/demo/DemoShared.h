// Pieces the demo player and the in-car tuning page share: the transport
// slider's set-up and display, device and name lists, and the listing of a
// data folder's numbered files.
#pragma once

#include "calibration/engine/qly_project.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace demo_ui {

// The engine's playback file in seconds; with no file loaded a 10 s stand-in.
struct TransportTimes
{
    float length = 10.0f, position = 0.0f, loopStart = 0.0f, loopEnd = 10.0f;
};

TransportTimes readTransport();

// A three-thumb horizontal slider (loop start, position, loop end), 0..600 s
// in whole seconds, no text box.
void setUpTransportSlider(juce::Slider& slider, juce::Slider::Listener* listener);

// Shows the times on the slider (its range and loop too with updateRange) and
// the three labels ("m:ss   /   -m:ss", "m:ss", "m:ss"), without notifications.
void showTransport(const TransportTimes& t, bool updateRange, juce::Slider& slider, juce::Label& time,
                   juce::Label& loopStart, juce::Label& loopEnd);

// "m:ss" of whole seconds.
juce::String minutesSeconds(int seconds);

// Clears the box and adds one item per device name, id = position + 1 (an
// empty name adds nothing but uses up its id).
void fillDeviceCombo(juce::ComboBox& box, const char (*names)[QLY_SOUND_NAME_SIZE], int count);

// A name field of the project as text.
juce::String nameText(const char* name);

// The names of the files directly in folder that match the wildcard, in the
// natural order of their names without extension (letter case ignored), at
// most limit of them; a name is the part after the first blank, empty when
// there is none.
juce::StringArray listEntries(const juce::File& folder, const juce::String& wildcard, int limit);

}  // namespace demo_ui
