/*
 * Builds the controls that the demo pages share and moves playback data between the engine and
 * those controls. readTransport converts the engine's shared playback-file counters into seconds,
 * and showTransport puts those seconds on a three-thumb slider and three labels, so a page reads
 * and then shows on each refresh. seekTo goes the other way and sends a slider position back to
 * the engine. The set-up helpers style a control, make the page its listener and make it visible.
 * listEntries lists a folder's numbered data files, and numberedFile rebuilds the path of one
 * entry from its position and listed name.
 */
#include "DemoShared.h"

#include "calibration/engine/EngineState.h"
#include "calibration/engine/QLYDelegate.h"
#include "calibration/engine/PlaybackState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace demo_ui {

void setUpLabel(juce::Component& page, juce::Label& label, float size, juce::Justification justification)
{
    label.setFont(juce::Font(size, juce::Font::plain));
    label.setJustificationType(justification);
    // Nothing is editable here; a page that needs an editable field turns editing back on after
    // this call.
    label.setEditable(false, false, false);
    label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    page.addAndMakeVisible(label);
}

void setUpCombo(juce::Component& page, juce::ComboBox& box, const juce::String& tooltip, juce::ComboBox::Listener* l)
{
    // A fixed list: the user can only pick from the items, and the box does not allow typed text.
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable("(no choices)");
    box.setTooltip(tooltip);
    box.addListener(l);
    page.addAndMakeVisible(box);
}

void setUpButton(juce::Component& page, juce::Button& button, const juce::String& text, juce::Button::Listener* l)
{
    button.setButtonText(text);
    button.addListener(l);
    page.addAndMakeVisible(button);
}

TransportTimes readTransport()
{
    // The defaults are returned whenever no file is loaded or the rate is unusable.
    TransportTimes t;
    const PlaybackFile& f = qly_playback_file;
    const float rate = engineState().project.measurement.sfreq_Hz;
    // Each value is a frame count divided by the measurement's sample rate, so 480000 frames at
    // 48000 Hz give a length of 10 s. A rate of zero or less would give a meaningless division, so
    // the defaults are kept in that case.
    if (f.frames >= 1 && rate > 0.0f) {
        t.length = static_cast<float>(f.frames) / rate;
        // Position and the loop bounds are separate atomic loads, so during playback the three may
        // come from slightly different moments.
        t.position = static_cast<float>(f.position.load()) / rate;
        t.loopStart = static_cast<float>(f.loop_start.load()) / rate;
        t.loopEnd = static_cast<float>(f.loop_end.load()) / rate;
    }
    return t;
}

void setUpTransportSlider(juce::Slider& slider, juce::Slider::Listener* listener)
{
    slider.setSliderStyle(juce::Slider::ThreeValueHorizontal);
    // The range of 0..600 s lasts only until showTransport, called with updateRange, sets the
    // range to the song's length.
    slider.setRange(0.0, 600.0, 1.0);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 80, 20);
    slider.setTextValueSuffix(" s");
    slider.addListener(listener);
}

void seekTo(QLYDelegate& engine, const juce::Slider& slider, double position)
{
    // The position and both loop thumbs go to the engine in one call, so every seek also sets the
    // engine's loop to what the slider shows.
    engine.setPlaybackRange((float) position, (float) slider.getMinValue(), (float) slider.getMaxValue());
}

juce::String minutesSeconds(int seconds)
{
    char text[32];
    // 125 s gives 125 / 60 = 2 and 125 % 60 = 5, which prints as "2:05".
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

void showTransport(const TransportTimes& t, bool updateRange, juce::Slider& slider, juce::Label& time,
                   juce::Label& loopStart, juce::Label& loopEnd)
{
    // Times are clamped to ±1e9 s before lround so that a huge time still converts within int
    // range.
    const auto r = [](float v) { return static_cast<int>(std::lround(std::clamp(v, -1e9f, 1e9f))); };
    const int p = r(t.position), s = r(t.loopStart), e = r(t.loopEnd);
    if (updateRange) {
        // The upper end is at least 1 s, so the slider never gets an empty range. For example, a
        // 0.4 s song rounds to 0 and becomes 1.
        slider.setRange(0.0, std::max(1, r(t.length)), 1.0);
        // The loop thumbs move only together with a new range, so a refresh without updateRange
        // leaves a dragged loop where the user put it.
        slider.setMinAndMaxValues(s, e, juce::dontSendNotification);
    }
    // The position is always updated and sends no notification, so showing it does not trigger the
    // listener's seek.
    slider.setValue(p, juce::dontSendNotification);
    char text[96];
    // Shows the time elapsed since loop start and the time left to loop end. With position 75 and
    // loop 10..190, 65 s and 115 s print as "1:05   /   -1:55".
    std::snprintf(text, sizeof text, "%d:%02d   /   -%d:%02d", (p - s) / 60, (p - s) % 60, (e - p) / 60, (e - p) % 60);
    time.setText(text, juce::dontSendNotification);
    loopStart.setText(minutesSeconds(s), juce::dontSendNotification);
    loopEnd.setText(minutesSeconds(e), juce::dontSendNotification);
}

void fillDeviceCombo(juce::ComboBox& box, const char (*names)[QLY_SOUND_NAME_SIZE], int count)
{
    // Clearing sends no notification, so refilling the box does not report a change of choice to
    // the listener.
    box.clear(juce::dontSendNotification);
    // The count is clamped to QLY_SOUND_DEVICES, so a wrong count cannot reach past the name rows.
    const int n = std::clamp(count, 0, QLY_SOUND_DEVICES);
    for (int i = 0; i < n; ++i) {
        // strnlen stops at the field size, so a name that fills its whole field without a
        // terminator is read only within that field.
        const juce::String name = juce::String::fromUTF8(names[i], static_cast<int>(strnlen(names[i], QLY_SOUND_NAME_SIZE)));
        // Ids stay at i + 1 even when names are skipped, because JUCE reserves id 0 for "nothing
        // selected". Callers select a device by its index + 1.
        if (name.isNotEmpty())
            box.addItem(name, i + 1);
    }
}

juce::String nameText(const char* name)
{
    // As with the device names, a name field without a terminator is read only up to QLY_NAME_SIZE
    // bytes.
    return juce::String::fromUTF8(name, static_cast<int>(strnlen(name, QLY_NAME_SIZE)));
}

juce::File numberedFile(const juce::File& folder, const juce::String& letter, int number, const juce::String& name,
                        const juce::String& extension)
{
    // The parts are joined as text, so folder /data, "C", 2, "Alpha", ".zorc" gives /data/C2
    // Alpha.zorc.
    return juce::File(folder.getFullPathName() + "/" + letter + juce::String(number) + " " + name + extension);
}

juce::StringArray listEntries(const juce::File& folder, const juce::String& wildcard, int limit)
{
    // Only files directly inside the folder are found; sub-folders are not searched.
    juce::Array<juce::File> files = folder.findChildFiles(juce::File::findFiles, false, wildcard);
    // The directory listing ignores letter case; the names match as the file system does.
    files.removeIf([&wildcard](const juce::File& f) {
        return !f.getFileName().matchesWildcard(wildcard, !juce::File::areFileNamesCaseSensitive());
    });
    // Natural order compares runs of digits as numbers, so C2 sorts before C10. The extension is
    // left out of the comparison.
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return a.getFileNameWithoutExtension().compareNatural(b.getFileNameWithoutExtension(), false) < 0;
    });
    juce::StringArray names;
    for (const juce::File& f : files) {
        // The limit is applied after sorting, so the first limit entries in natural order are
        // kept.
        if (names.size() >= limit)
            break;
        const juce::String base = f.getFileNameWithoutExtension();
        // "S3 Night Drive" yields "Night Drive". A base name without a blank adds an empty name,
        // which still takes its place in the list.
        const int blank = base.indexOfChar(' ');
        names.add(blank < 0 ? juce::String() : base.substring(blank + 1));
    }
    return names;
}

}  // namespace demo_ui
