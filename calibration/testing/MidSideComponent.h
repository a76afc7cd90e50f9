// The mid/side upmix panel: gains of six channel pairs, treble, bass, low
// cut, trim and direct gain. Inert: it reads nothing from the engine, its
// callbacks do nothing and every control is hidden. The Testing page's tab
// container builds and keeps it without showing it.
#pragma once

#include "PanelKit.h"
#include "calibration/engine/QLYDelegate.h"

class MidSideComponent : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    static constexpr int numChildren = 32;

    explicit MidSideComponent(QLYDelegate& engine);
    ~MidSideComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override {}
    void sliderValueChanged(juce::Slider*) override {}
    void buttonClicked(juce::Button*) override {}

    juce::Slider* trebleFrequency = nullptr;
    juce::Slider* bassFrequency = nullptr;
    juce::Slider* lowCut = nullptr;

private:
    [[maybe_unused]] QLYDelegate& engine;   // this page reads and writes nothing of it
    panelkit::Children children { *this };
};
