// One loudspeaker's strip in the gain/delay panel: speaker size, name, polarity,
// gain (with mute) and delay. Every value change is a committed edit of the
// engine's editing copy; with a link preset chosen, the edit is repeated on the
// other loudspeakers of the strip's group. A click on the name goes to the
// engine, which switches, solos or links the loudspeaker by the link mode.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ZorCompactChannelComponent : public juce::Component,
                                   public juce::ComboBox::Listener,
                                   public juce::Button::Listener,
                                   public juce::Slider::Listener
{
public:
    static constexpr int stripWidth = 528;
    static constexpr int stripHeight = 24;
    static constexpr double gainMin = -20.1, gainMax = 20.0;   // the gain slider's range; its minimum mutes
    static constexpr float mutedGain = -120.0f;                // the stored gain of a muted loudspeaker
    static constexpr float delayMin = -50.0f, delayMax = 50.0f;

    // sizeMenuArgument below 1 gives the size menu its three entries.
    ZorCompactChannelComponent(QLYDelegate& engine, const juce::String& name, int channel, int sizeMenuArgument);
    ~ZorCompactChannelComponent() override;

    // Shows the values without notifications. sizeMenuMode 0: the size menu
    // is shown and enabled; above 0 it is disabled, and 2 also hides it.
    void setValues(int speakerSize, float gainDb, float delayMs, bool polarity, int sizeMenuMode);

    int getChannel() const { return channel; }

    // The delay a gesture stores for the slider's raw value, around the delay
    // at the gesture's start: slow near the start, the range ends at the track ends.
    static float mapDelay(float start, float raw, float lo = delayMin, float hi = delayMax);
    // The name label's colour of a link group (the group modulo 16 picks it).
    static juce::Colour groupColour(int group);
    // The name label's colour of an included loudspeaker outside the link presets.
    static constexpr juce::uint32 includedColour = 0xffadd8e6;
    // The other loudspeakers of the channel's group in the chosen link preset
    // (none outside link modes 1..10 or in group 0), from the editing copy.
    static std::vector<int> linkedChannels(const QLYDelegate& engine, int channel);

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void resized() override;
    void paint(juce::Graphics&) override {}

private:
    void applyGain(double value);

    QLYDelegate& engine;
    int channel;
    int sizeMenuArgument;
    int gestureCount = 0;          // delay value changes in the current gesture
    float lastRawDelay = 0.0f;     // the delay slider's last reported value
    float gestureStartDelay = 0.0f;

public:
    juce::ComboBox sizeMenu {"speaker size menu"};
    juce::Label nameLabel {"name label", "FLWH"};
    juce::TextButton polarityButton {"polarity button"};
    SliderWithEndPoints gainSlider {"gain slider"};
    juce::Slider delaySlider {"delay slider"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZorCompactChannelComponent)
};
