// The compressor and limiter panel: loudspeaker selection, module choice,
// compressor, limiter, side-chain and excursion settings, and three level
// read-outs. Inert: it reads nothing from the engine, its timer never runs
// and its callbacks do nothing. The Testing page's tab container builds and
// keeps it without showing it.
#pragma once

#include "PanelKit.h"
#include "calibration/engine/QLYDelegate.h"

class LimiterComponent : public juce::Component,
                         public juce::Timer,
                         public MultiselectComboBox::Listener,
                         public juce::ComboBox::Listener,
                         public juce::Slider::Listener,
                         public juce::Button::Listener
{
public:
    static constexpr int numChildren = 45;

    explicit LimiterComponent(QLYDelegate& engine);
    ~LimiterComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override {}
    void multiselectComboBoxChanged(MultiselectComboBox*) override {}
    void comboBoxChanged(juce::ComboBox*) override {}
    void sliderValueChanged(juce::Slider*) override {}
    void buttonClicked(juce::Button*) override {}

    MultiselectComboBox* speakerSelect = nullptr;
    juce::ComboBox* moduleCombo = nullptr;
    SliderWithEndPoints* strengthSlider = nullptr;

private:
    [[maybe_unused]] QLYDelegate& engine;   // this page reads and writes nothing of it
    panelkit::Children children { *this };
};
