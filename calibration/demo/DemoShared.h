// Pieces the demo player and the in-car tuning page share: the set-up of
// their labels, boxes and buttons, the transport slider's set-up and display,
// device and name lists, and the listing of a data folder's numbered files.
#pragma once

#include "calibration/engine/qly_project.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QLYDelegate;

namespace demo_ui {

// The engine's playback file in seconds; with no file loaded a 10 s stand-in.
struct TransportTimes
{
    float length = 10.0f, position = 0.0f, loopStart = 0.0f, loopEnd = 10.0f;
};

TransportTimes readTransport();

// A caption in the page's plain font of size, not editable, made visible on page.
void setUpLabel(juce::Component& page, juce::Label& label, float size, juce::Justification justification);

// A fixed-choice box with the tooltip and listener, made visible on page.
void setUpCombo(juce::Component& page, juce::ComboBox& box, const juce::String& tooltip, juce::ComboBox::Listener* l);

// A button with the text and listener, made visible on page.
void setUpButton(juce::Component& page, juce::Button& button, const juce::String& text, juce::Button::Listener* l);

// A three-thumb horizontal slider (loop start, position, loop end), 0..600 s
// in whole seconds, no text box.
void setUpTransportSlider(juce::Slider& slider, juce::Slider::Listener* listener);

// Shows the times on the slider (its range and loop too with updateRange) and
// the three labels ("m:ss   /   -m:ss", "m:ss", "m:ss"), without notifications.
void showTransport(const TransportTimes& t, bool updateRange, juce::Slider& slider, juce::Label& time,
                   juce::Label& loopStart, juce::Label& loopEnd);

// Moves the engine's playback to position seconds, keeping the slider's loop.
void seekTo(QLYDelegate& engine, const juce::Slider& slider, double position);

// "m:ss" of whole seconds.
juce::String minutesSeconds(int seconds);

// Clears the box and adds one item per device name, id = position + 1 (an
// empty name adds nothing but uses up its id).
void fillDeviceCombo(juce::ComboBox& box, const char (*names)[QLY_SOUND_NAME_SIZE], int count);

// A name field of the project as text.
juce::String nameText(const char* name);

// The file "<letter><number> <name><extension>" in folder: entry number of a
// listing by listEntries.
juce::File numberedFile(const juce::File& folder, const juce::String& letter, int number, const juce::String& name,
                        const juce::String& extension);

// The names of the files directly in folder that match the wildcard, in the
// natural order of their names without extension (letter case ignored), at
// most limit of them; a name is the part after the first blank, empty when
// there is none.
juce::StringArray listEntries(const juce::File& folder, const juce::String& wildcard, int limit);

}  // namespace demo_ui
