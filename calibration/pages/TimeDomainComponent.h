// The "Time Domain" result tab: the impulse responses of the included
// loudspeakers at one microphone position against time, on a linear amplitude
// axis, optionally filtered; with "Distortion Positions" the stretch before the
// direct sound where the sweep's harmonic products appear, with markers at the
// fundamental and at harmonics 2 to 7.
#pragma once

#include "ResultView.h"

#include <array>
#include <memory>

class TimeDomainComponent : public ResultView,
                            public juce::ComboBox::Listener,
                            public juce::Button::Listener,
                            public juce::Slider::Listener
{
public:
    static constexpr int numCurveRecords = 19;
    static constexpr int maxPoints = 20000;     // x values the view holds

    explicit TimeDomainComponent(QLYDelegate& engine);
    ~TimeDomainComponent() override;

    void updateFromParameters() override;
    void updateGraph() override;
    void updateAxes() override;

    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider*) override {}
    void sliderDragEnded(juce::Slider* slider) override;

    // ---- Children (reachable by member from the tests) ----
    juce::Label micLabel;
    juce::ComboBox micBox;
    juce::ToggleButton largeOffsetToggle;
    juce::ComboBox filterBox;
    juce::Slider frequencySlider;
    juce::Slider octavesSlider;

private:
    // The window shown: the distortion-position one while the toggle is on.
    void window(float& start, float& stop) const;

    std::array<GraphCurve, numCurveRecords> records;
    std::unique_ptr<float[]> x;
    float ymax = 1.0f, ymin = -1.0f;
    double xmin = 0.0, xmax = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TimeDomainComponent)
};
