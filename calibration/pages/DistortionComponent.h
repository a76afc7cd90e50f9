// The "Distortion" result tab: for one loudspeaker at one microphone position,
// the spectra of the fundamental and of its harmonics, their total harmonic
// distortion and the noise floor, as absolute spectra with the fundamental's
// impulse response or as distortion relative to the fundamental, optionally
// weighted by audibility.
#pragma once

#include "ResultView.h"
#include "widgets/DoubleSlider.h"

#include <array>

class DistortionComponent : public ResultView,
                            public juce::ComboBox::Listener,
                            public juce::Slider::Listener,
                            public juce::Button::Listener
{
public:
    static constexpr int numCurveRecords = 10;
    static constexpr int minHarmonics = 1, maxHarmonics = 6;

    explicit DistortionComponent(QLYDelegate& engine);
    ~DistortionComponent() override;

    void updateFromParameters() override;
    void updateGraph() override;
    void updateAxes() override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    // ---- Children (reachable by member from the tests) ----
    juce::Label speakerLabel;
    juce::ComboBox speakerBox;
    juce::Label micLabel;
    juce::ComboBox micBox;
    juce::Label directSoundLabel;
    DoubleSlider directSoundRange;
    juce::Label scaleLabel;
    juce::Slider scaleSlider;
    juce::ToggleButton normalizeToggle;     // never shown
    juce::Label harmonicsLabel;
    juce::Slider harmonicsSlider;
    juce::ComboBox typeBox;

private:
    void storeWindow();

    std::array<GraphCurve, numCurveRecords> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DistortionComponent)
};
