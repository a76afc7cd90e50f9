// The Testing page's tab container: the "Auralization" tab, plus the processing
// panels it builds and keeps but never shows. It refreshes the Auralization tab
// when the tab becomes current and on the engine's parameter, equaliser and
// playback broadcasts.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NoiseComponent;

class DisplayComponentAudio : public juce::TabbedComponent, public QLYDelegate::Listener
{
public:
    explicit DisplayComponentAudio(QLYDelegate& engine);
    ~DisplayComponentAudio() override;

    DisplayComponentAudio(const DisplayComponentAudio&) = delete;
    DisplayComponentAudio& operator=(const DisplayComponentAudio&) = delete;

    // Each makes one page with the engine; an exception from the page's
    // constructor passes on with nothing left allocated.
    static std::unique_ptr<NoiseComponent> createNoiseComponent(QLYDelegate& engine);

    void currentTabChanged(int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
    void delegateChanged(int changeCode) override;
    // Refreshes the Auralization tab while it is the current tab.
    void updateCurrentTab();

    NoiseComponent& getNoiseComponent() { return *noiseComponent; }

    static constexpr juce::uint32 currentTabColour = 0xff63a8ff;
    static constexpr juce::uint32 otherTabColour = 0xffffffff;

private:
    QLYDelegate& engine;
    std::unique_ptr<NoiseComponent> noiseComponent;
};
