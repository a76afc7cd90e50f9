// The tuning pane's bass management panel: the apply toggle, two crossovers
// (filter type, frequency and four options each) and the bass gain. Its
// controls work only when a loudspeaker other than a subwoofer is small.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class BMGTCrossoversPanel : public juce::Component,
                            public juce::ComboBox::Listener,
                            public juce::Slider::Listener,
                            public juce::Button::Listener
{
public:
    explicit BMGTCrossoversPanel(QLYDelegate& engine);
    ~BMGTCrossoversPanel() override;

    // Sets every control from the editing copy without notifications.
    void updateFromParameters();
    // Enables everything but the apply toggle only with a small main loudspeaker.
    void updateEnabledState();

    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    // Writes a slider's rounded value into its field; false for other sliders.
    bool storeSliderValue(juce::Slider* slider);

    QLYDelegate& engine;

public:
    juce::GroupComponent group {"bass management group", {}};
    juce::ComboBox crossover1Combo {"crossover 1 combo box"};
    juce::Slider crossover1Slider {"crossover 1 slider"};
    juce::ComboBox crossover2Combo {"crossover 2 combo box"};
    juce::Slider crossover2Slider {"crossover 2 slider"};
    juce::Slider bassGainSlider {"bass gain slider"};
    juce::ToggleButton ignoreSubToggle {"ignore sub toggle button"};
    juce::ToggleButton applyToggle {"apply bm & co toggle button"};
    juce::Label crossover1Label {"Crossover 1", "Crossover 1"};
    juce::Label crossover2Label {"Crossover 2", "Crossover 2"};
    juce::Label bassGainLabel {"bass gain", "Bass Gain"};
    juce::ToggleButton lpInvert1Toggle {"lp invert toggle button"};
    juce::ToggleButton overlap1Toggle {"f overlap toggle button"};
    juce::ToggleButton lpInvert2Toggle {"lp invert toggle button 1"};
    juce::ToggleButton overlap2Toggle {"f overlap toggle button 2"};
    juce::ToggleButton lpOff1Toggle {"no lp toggle button 1"};
    juce::ToggleButton hpOff1Toggle {"no hp toggle button 1"};
    juce::ToggleButton lpOff2Toggle {"no lp toggle button 2"};
    juce::ToggleButton hpOff2Toggle {"no hp toggle button 2"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BMGTCrossoversPanel)
};
