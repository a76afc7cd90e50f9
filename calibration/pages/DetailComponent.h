// The "Detail" result tab: one loudspeaker's responses at the microphone
// positions the user ticks, optionally their power mean and the loudspeaker's
// equaliser curve with its band points.
#pragma once

#include "ResultView.h"
#include "widgets/MultiselectComboBox.h"

#include <array>

class DetailComponent : public ResultView,
                        public MultiselectComboBox::Listener,
                        public juce::ComboBox::Listener,
                        public juce::Button::Listener
{
public:
    static constexpr int numCurveRecords = 34;
    // Curves taken from one fetch; the engine's first ones when it yields more.
    static constexpr int maxCurvesShown = 20;

    explicit DetailComponent(QLYDelegate& engine);
    ~DetailComponent() override;

    void updateFromParameters() override;
    void updateGraph() override;
    void updateAxes() override;

    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    // ---- Children (reachable by member from the tests) ----
    juce::Label speakerLabel;
    juce::ComboBox speakerBox;
    juce::Label micLabel;
    MultiselectComboBox micBox { "mic combo box (multiselect)" };
    juce::Label showLabel;
    juce::ToggleButton eqToggle;

private:
    std::array<GraphCurve, numCurveRecords> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DetailComponent)
};
