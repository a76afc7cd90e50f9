// The Testing page's tab container: the "Auralization" tab, plus the five
// processing panels it builds and keeps but never shows. It refreshes the Auralization tab
// when the tab becomes current and on the engine's parameter, equaliser and
// playback broadcasts.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class NoiseComponent;
class KestrovanComponent;
class MidSideComponent;
class LimiterComponent;
class SpkOptComponent;
class FeaturesComponent;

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
    static std::unique_ptr<KestrovanComponent> createKestrovanComponent(QLYDelegate& engine);
    static std::unique_ptr<MidSideComponent> createMidSideComponent(QLYDelegate& engine);
    static std::unique_ptr<LimiterComponent> createLimiterComponent(QLYDelegate& engine);
    static std::unique_ptr<SpkOptComponent> createSpkOptComponent(QLYDelegate& engine);
    static std::unique_ptr<FeaturesComponent> createFeaturesComponent(QLYDelegate& engine);

    void currentTabChanged(int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
    void delegateChanged(int changeCode) override;
    // Refreshes the Auralization tab while it is the current tab.
    void updateCurrentTab();

    NoiseComponent& getNoiseComponent() { return *noiseComponent; }
    KestrovanComponent& getKestrovanComponent() { return *kestrovanComponent; }
    MidSideComponent& getMidSideComponent() { return *midSideComponent; }
    LimiterComponent& getLimiterComponent() { return *limiterComponent; }
    SpkOptComponent& getSpkOptComponent() { return *spkOptComponent; }
    FeaturesComponent& getFeaturesComponent() { return *featuresComponent; }

private:
    QLYDelegate& engine;
    std::unique_ptr<NoiseComponent> noiseComponent;
    // Built and kept, never shown: no tab and no parent.
    std::unique_ptr<KestrovanComponent> kestrovanComponent;
    std::unique_ptr<MidSideComponent> midSideComponent;
    std::unique_ptr<LimiterComponent> limiterComponent;
    std::unique_ptr<SpkOptComponent> spkOptComponent;
    std::unique_ptr<FeaturesComponent> featuresComponent;
};
