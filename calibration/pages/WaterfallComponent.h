// The "Decay" result tab: for one loudspeaker at one microphone position (or
// averaged over the positions) the spectrum of the direct sound and seven
// spectra starting at growing delays, optionally normalised and with the
// loudspeaker's equaliser curve.
#pragma once

#include "ResultView.h"
#include "widgets/DoubleSlider.h"

#include <array>

class WaterfallComponent : public ResultView,
                           public juce::Slider::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Button::Listener
{
public:
    static constexpr int numCurveRecords = 17;
    static constexpr int maxCurvesShown = 20;

    explicit WaterfallComponent(QLYDelegate& engine);
    ~WaterfallComponent() override;

    void updateFromParameters() override;
    void updateGraph() override;
    void updateAxes() override;

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    // ---- Children (reachable by member from the tests) ----
    juce::Label speakerLabel;
    juce::ComboBox speakerBox;
    juce::Label micLabel;
    juce::ComboBox micBox;
    juce::Label directSoundLabel;
    DoubleSlider directSoundRange;
    juce::ToggleButton normalizeToggle;
    juce::Label showLabel;
    juce::ToggleButton eqToggle;
    juce::Label rangeLabel;
    juce::ComboBox rangeBox;

private:
    void commitWindow();

    std::array<GraphCurve, numCurveRecords> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaterfallComponent)
};
