// The "Overview" result tab: the response of every included loudspeaker at one
// microphone position (or averaged over the included positions), optionally
// their sum, a mean of a chosen type and one loudspeaker's equaliser curve with
// its band points.
#pragma once

#include "ResultView.h"
#include "widgets/MultiselectComboBox.h"

#include <array>

class OverviewComponent : public ResultView,
                          public MultiselectComboBox::Listener,
                          public juce::ComboBox::Listener,
                          public juce::Button::Listener,
                          public juce::Slider::Listener
{
public:
    // Enough for the largest fetch: 16 loudspeakers, the band points, "EQ ...",
    // "Sum", "Sum SUB" and the mean (21 curves).
    static constexpr int numCurveRecords = 24;

    explicit OverviewComponent(QLYDelegate& engine);
    ~OverviewComponent() override;

    void updateFromParameters() override;
    void updateGraph() override;
    void updateAxes() override;
    void resized() override;

    void multiselectComboBoxChanged(MultiselectComboBox*) override {}
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider*) override {}

protected:
    void styleCurve(GraphCurve& curve, int& paletteCounter) override;

public:
    // ---- Children (reachable by member from the tests) ----
    juce::Label micLabel;
    juce::ComboBox micBox;
    juce::Label showLabel;
    juce::ToggleButton meanToggle;
    juce::ToggleButton sumToggle;
    juce::Label meanTypeLabel;
    juce::ComboBox meanTypeBox;
    juce::Label eqLabel;
    juce::ComboBox eqBox;
    // Built, never shown.
    MultiselectComboBox groupBox { "loudspeaker group 1 combo box" };
    juce::ToggleButton secondMicsToggle;
    juce::ComboBox secondMicsBox;
    juce::Slider frequencySlider;
    juce::Label delayOffsetLabel;

private:
    std::array<GraphCurve, numCurveRecords> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OverviewComponent)
};
