// The "Clarity" result tab: the measured energy decay of the chosen
// loudspeakers at one microphone position in one of four bands, its Schroeder
// integral, the clarity model's decay and the response as the clarity
// processing shapes it; with the band's early-reflection length, reverb gain
// and RT60, set by hand or fitted by the engine ("Optimize").
#pragma once

#include "ResultView.h"
#include "widgets/MultiselectComboBox.h"

#include <array>
#include <memory>

class ClarityComponent : public ResultView,
                         public MultiselectComboBox::Listener,
                         public juce::ComboBox::Listener,
                         public juce::Slider::Listener,
                         public juce::Button::Listener
{
public:
    static constexpr int numCurveRecords = 19;
    static constexpr int maxPoints = 20000;
    static constexpr juce::uint32 clarityCurveColour = 0x80ffff00;

    explicit ClarityComponent(QLYDelegate& engine);
    ~ClarityComponent() override;

    void updateFromParameters() override;
    void updateGraph() override;
    void updateAxes() override;

    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    // ---- Children (reachable by member from the tests) ----
    juce::Label speakersLabel;
    MultiselectComboBox speakerBox { "loudspeaker select combo box" };
    juce::Label micLabel;
    juce::ComboBox micBox;
    juce::Label bandLabel;
    juce::ComboBox bandBox;
    juce::Label erLabel;
    juce::Slider erSlider;
    juce::Label reverbGainLabel;
    juce::Slider reverbGainSlider;
    juce::Label reverbTimeLabel;
    juce::Slider reverbTimeSlider;
    juce::TextButton optimizeButton;
    juce::ToggleButton sortToggle;
    juce::ToggleButton linearToggle;

private:
    void commitSettings(bool optimize);

    std::array<GraphCurve, numCurveRecords> records;
    std::unique_ptr<float[]> x;
    float ymax = 0.0f, ymin = -60.0f;
    double span = 0.0;      // the plotted stretch, ms from 0

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ClarityComponent)
};
