// The tuning pane's tone control: the apply toggle and the bass and treble
// shelves, each with frequency and gain.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ToneControlPanel : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    explicit ToneControlPanel(QLYDelegate& engine);
    ~ToneControlPanel() override;

    // Sets the controls from the editing copy without notifications.
    void updateFromParameters();

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    bool storeSliderValue(juce::Slider* slider);

    QLYDelegate& engine;

public:
    juce::GroupComponent group {"tone control group", {}};
    juce::Slider bassFreqSlider {"bass freq slider"};
    juce::Slider bassGainSlider {"bass gain slider"};
    juce::Label bassLabel {"bass label", "Bass"};
    juce::Label trebleLabel {"treble label", "Treble"};
    juce::Slider trebleFreqSlider {"treble freq slider"};
    juce::Slider trebleGainSlider {"treble gain slider"};
    juce::ToggleButton applyToggle {"apply tone control toggle button"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToneControlPanel)
};
