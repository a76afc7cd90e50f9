// The features panel: loudness, bass emphasis, tone control, dynamic input
// gain and bass compressor settings in five groups. A layout only: it reads
// and writes no engine data and its callbacks do nothing. The Testing page's
// tab container builds and keeps it without showing it.
#pragma once

#include "PanelKit.h"
#include "calibration/engine/QLYDelegate.h"

class FeaturesComponent : public juce::Component,
                          public juce::Timer,
                          public juce::Button::Listener,
                          public juce::Slider::Listener,
                          public juce::ComboBox::Listener
{
public:
    static constexpr int numChildren = 88;

    explicit FeaturesComponent(QLYDelegate& engine);
    ~FeaturesComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override {}
    void buttonClicked(juce::Button*) override {}
    void sliderValueChanged(juce::Slider*) override {}
    void comboBoxChanged(juce::ComboBox*) override {}

    SliderWithEndPoints* sidechainLowCut = nullptr;

private:
    [[maybe_unused]] QLYDelegate& engine;   // this page reads and writes nothing of it
    panelkit::Children children { *this };
};
