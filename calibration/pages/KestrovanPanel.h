// The tuning pane's upmix panel: the processing's apply toggle, center, depth,
// immersion and clarity levels, clarity tuning and broadcast upmix. Every change
// is applied at once and notifies nobody.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KestrovanPanel : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    // A level is shown on a slider of 0..steps.
    static constexpr int steps = 26;

    explicit KestrovanPanel(QLYDelegate& engine);
    ~KestrovanPanel() override;

    // Sets every control from the editing copy without notifications.
    void updateFromParameters();

    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    QLYDelegate& engine;

public:
    juce::GroupComponent group {"tone control group", {}};
    juce::ToggleButton applyToggle {"apply Kestrovan toggle button"};
    juce::Label centerLabel {"center label", "Center"};
    juce::Slider centerSlider {"center slider"};
    juce::Label clarityLabel {"clarity label", "Clarity"};
    juce::Slider claritySlider {"clarity slider"};
    juce::ToggleButton clarityTuningToggle {"clarity tuning toggle button"};
    juce::Label depthLabel {"depth label", "Depth"};
    juce::Slider depthSlider {"depth slider"};
    juce::ToggleButton broadcastToggle {"toggle button"};
    juce::Label immersionLabel {"immersion label", "Immersion"};
    juce::Slider immersionSlider {"immersion slider"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestrovanPanel)
};
