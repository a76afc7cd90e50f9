// The loudspeaker optimiser panel: crossovers, a band compressor and limiter,
// a six-band equaliser, a reference-level detector, look-ahead and a
// membrane-excursion limiter. None of its controls reaches the engine; its
// only behaviour is the enable rule: enabled in stereo playback (mode 2)
// while the Before flag is clear. The Testing page's tab container builds
// and keeps it without showing it.
#pragma once

#include "PanelKit.h"
#include "calibration/engine/QLYDelegate.h"

class SpkOptComponent : public juce::Component,
                        public juce::Timer,
                        public juce::Button::Listener,
                        public juce::ComboBox::Listener,
                        public juce::Slider::Listener
{
public:
    static constexpr int numChildren = 74;

    explicit SpkOptComponent(QLYDelegate& engine);
    ~SpkOptComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void timerCallback() override {}
    void buttonClicked(juce::Button*) override {}
    // Any combo box change applies the enable rule.
    void comboBoxChanged(juce::ComboBox*) override;
    void sliderValueChanged(juce::Slider*) override {}

    void updateEnabledState();

    juce::ComboBox* bandCombo = nullptr;
    juce::ComboBox* eqBandCombo = nullptr;
    juce::ComboBox* filterTypeCombo = nullptr;
    SliderWithEndPoints* limitSlider = nullptr;

private:
    QLYDelegate& engine;
    panelkit::Children children { *this };
};
