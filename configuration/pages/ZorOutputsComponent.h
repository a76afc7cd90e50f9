// The "Outputs" page: the global output settings (limiter, EQ gain, subsonic
// filter, LFE gain, sub overhead, bass management) in a fixed column, and one
// strip per shown output in a horizontally scrolling row. Edits are stored in
// the controller's calibration and written to the device at once.
#pragma once

#include "ZorChannelControlComponent.h"
#include "controller/ZorRecords.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class ZorDelegate;

class ZorOutputsComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::ComboBox::Listener,
                            public juce::Slider::Listener
{
public:
    ZorOutputsComponent(ZorDelegate& controller, int width, int height);
    ~ZorOutputsComponent() override;

    /** Shows the shown channels' names, the compacted calibration and the flags, without sending anything. */
    void updateFromCalibration(const juce::StringArray& names, const zor_calibration& view,
                               const std::vector<int>& flags);
    /** Stores and writes crossover 1 (index 0) or 2 (index 1) from its controls. */
    void sendCrossover(int index);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;

    /** The controls of one crossover. */
    struct Crossover
    {
        juce::Label title, freqLabel { {}, "f" };
        juce::ComboBox orderMenu;
        juce::Slider frequencySlider;
        juce::ToggleButton lpInv { "LP inv" }, fOverlap { "F overlap" }, lpOff { "LP off" }, hpOff { "HP off" };
    };

    juce::GroupComponent limiterGroup { "limiter group", "Limiter" };
    juce::ComboBox limiterMenu { "limiter menu" };
    juce::GroupComponent eqGainGroup { "eq gain", "EQ Gain" };
    juce::Slider eqGainSlider;
    juce::Label eqGainLabel;
    juce::GroupComponent subsonicGroup { "subsonic group", "Subsonic Filter" };
    SliderWithEndPoints subsonicSlider { {} };
    juce::Label subsonicLabel { "subsonic freq label", "f" };
    juce::GroupComponent lfeGroup { "LFE group", "LFE Gain" };
    SliderWithEndPoints lfeSlider { {} };
    juce::Label lfeLabel { "lfe gain label", "g" };
    juce::GroupComponent subGroup { "sub group", "Sub Overhead" };
    juce::Slider subOverheadSlider;
    juce::Label subOverheadLabel { "sub gain label", "g" };
    juce::GroupComponent bassGroup { "bass management group", "Bass Management" };
    std::array<Crossover, ZOR_NUM_XOVERS> crossovers;
    juce::Label bassGainTitle { "bass gain label 2", "Bass Gain" };
    juce::Slider bassGainSlider;
    juce::Label bassGainLabel { "bass gain label", "g" };
    juce::Viewport viewport { "channel control viewport" };
    ZorChannelControlComponent stripRow;

private:
    void sendBass();
    bool isTwoChannel() const;
    int numEq() const;

    ZorDelegate& controller;

    JUCE_DECLARE_NON_COPYABLE(ZorOutputsComponent)
};
