// The tuning pane's top row: the subsonic filter frequency of the bass path
// ("OFF" at the slider's minimum) and the sub overhead of the subwoofer output.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/LabelValue.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SubsonicSubOverheadPanel : public juce::Component, public juce::Slider::Listener, public juce::Label::Listener
{
public:
    static constexpr double subsonicOff = 19.0;   // the slider's minimum, shown as "OFF"

    explicit SubsonicSubOverheadPanel(QLYDelegate& engine);
    ~SubsonicSubOverheadPanel() override;

    // Sets the controls from the editing copy without notifications.
    void updateFromParameters();
    // The sub overhead only applies with a subwoofer in the set-up.
    void updateEnabledState();

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void labelTextChanged(juce::Label* label) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    void storeSubsonic();

    QLYDelegate& engine;

public:
    juce::GroupComponent group {"subsonic group", {}};
    juce::Label subsonicLabel {"subsonic filter label", "Subsonic Filter"};
    SliderWithEndPoints subsonicSlider {"subsonic filter slider"};
    juce::Label subOverheadLabel {"sub overhead label", "Sub Overhead"};
    LabelValue subOverheadField {"Sub Overhead", "0.0 dB", " dB"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SubsonicSubOverheadPanel)
};
