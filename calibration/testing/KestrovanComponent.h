// The upmix, output format and routing panel: upmix settings, the output
// format with fourteen channel selections, and expert settings. The panel is
// a view without behaviour: it reads nothing from the engine, calls nothing,
// and its callbacks do nothing. The Testing page's tab container builds and
// keeps it without showing it.
#pragma once

#include "PanelKit.h"
#include "calibration/engine/QLYDelegate.h"

class KestrovanComponent : public juce::Component,
                           public MultiselectComboBox::Listener,
                           public juce::Slider::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Button::Listener
{
public:
    static constexpr int numChildren = 89;

    explicit KestrovanComponent(QLYDelegate& engine);
    ~KestrovanComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}

    void multiselectComboBoxChanged(MultiselectComboBox*) override {}
    void sliderValueChanged(juce::Slider*) override {}
    void comboBoxChanged(juce::ComboBox*) override {}
    void buttonClicked(juce::Button*) override {}

    // The children by role (owned by the panel).
    SliderWithEndPoints* centerTrimSlider = nullptr;
    SliderWithEndPoints* directGainSliders[5] {};
    juce::ComboBox* formatCombo = nullptr;
    juce::ComboBox* crossoverCombo = nullptr;

private:
    [[maybe_unused]] QLYDelegate* engine;   // this page reads and writes nothing of it
    panelkit::Children children { *this };
};
