// The tuning pane's "Gain Delay" panel: the gain/delay apply toggle, the link
// choice, the FR = FL delay toggle, the limiter choice, and a scrolling list of
// compact channel strips, one per loudspeaker.
#pragma once

#include "ZorCompactChannelControlComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GainDelayPanel : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    // Link combo item ids beside those of the link presets (2..11).
    enum LinkItem
    {
        linkNone = 1,
        linkChannelsOnOff = 12,
        linkChannelsSolo = 13,
        linkEditPresets = 14
    };

    explicit GainDelayPanel(QLYDelegate& engine);
    ~GainDelayPanel() override;

    // Sets every control from the editing copy without notifications.
    void updateFromParameters();
    // Rebuilds the strips for the current loudspeaker set-up.
    void updateChannels();

    // All strips visible, one strip visible, and the width that shows a whole strip.
    int getIdealWidth() const;
    int getIdealHeight() const;
    int getMinimumHeight() const;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    QLYDelegate& engine;
    juce::StringArray names;

public:
    ZorCompactChannelControlComponent strips;
    juce::GroupComponent group {"group GainDelay", {}};
    juce::Viewport channelViewport {"channels viewport"};
    juce::ToggleButton applyToggle {"apply gain/delay toggle button"};
    juce::ToggleButton delaySyncToggle {"LR delay sync toggle button"};
    juce::ComboBox linkCombo {"link combo box"};
    juce::ComboBox limiterCombo {"limiter combo box"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GainDelayPanel)
};
