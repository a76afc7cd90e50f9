/*
 * Builds the Testing page's tab container around one Auralization tab that shows the noise panel.
 * Five more panels are created with the same engine and only held. A tab change recolours the tabs
 * and refreshes the shown tab. An engine broadcast refreshes it only when
 * tab_container::refreshesShownTab accepts the code. The tab is added without handing over
 * deletion, so the panels live in this object's unique_ptrs and the destructor detaches the tab
 * before resetting them.
 */
#include "DisplayComponentAudio.h"

#include "FeaturesComponent.h"
#include "KestrovanComponent.h"
#include "LimiterComponent.h"
#include "MidSideComponent.h"
#include "NoiseComponent.h"
#include "SpkOptComponent.h"
#include "calibration/engine/TabContainer.h"

DisplayComponentAudio::DisplayComponentAudio(QLYDelegate& e)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), engine(e)
{
    // The panels are created before addTab because adding the first tab makes it current. That
    // runs currentTabChanged, which calls into noiseComponent.
    noiseComponent = createNoiseComponent(engine);
    kestrovanComponent = createKestrovanComponent(engine);
    midSideComponent = createMidSideComponent(engine);
    limiterComponent = createLimiterComponent(engine);
    spkOptComponent = createSpkOptComponent(engine);
    featuresComponent = createFeaturesComponent(engine);

    setTabBarDepth(30);
    // Adding the first tab makes it current, which colours it and refreshes it.
    addTab("Auralization", juce::Colour(tab_container::otherTabColour), noiseComponent.get(), false);
    setCurrentTabIndex(0);
    setOutline(0);
    repaint();

    // Subscribed last, so no broadcast can arrive before the tab and panels exist.
    engine.addListener(this);
    setSize(600, 400);
}

DisplayComponentAudio::~DisplayComponentAudio()
{
    // Unsubscribing first keeps broadcasts from reaching the container while it is being torn
    // down. clearTabs then takes the noise panel out of the container before its unique_ptr
    // deletes it.
    engine.removeListener(this);
    clearTabs();
    // In the reverse order of creation.
    featuresComponent.reset();
    spkOptComponent.reset();
    limiterComponent.reset();
    midSideComponent.reset();
    kestrovanComponent.reset();
    noiseComponent.reset();
}

std::unique_ptr<NoiseComponent> DisplayComponentAudio::createNoiseComponent(QLYDelegate& engine)
{
    return std::make_unique<NoiseComponent>(engine);
}

std::unique_ptr<KestrovanComponent> DisplayComponentAudio::createKestrovanComponent(QLYDelegate& engine)
{
    return std::make_unique<KestrovanComponent>(engine);
}

std::unique_ptr<MidSideComponent> DisplayComponentAudio::createMidSideComponent(QLYDelegate& engine)
{
    return std::make_unique<MidSideComponent>(engine);
}

std::unique_ptr<LimiterComponent> DisplayComponentAudio::createLimiterComponent(QLYDelegate& engine)
{
    return std::make_unique<LimiterComponent>(engine);
}

std::unique_ptr<SpkOptComponent> DisplayComponentAudio::createSpkOptComponent(QLYDelegate& engine)
{
    return std::make_unique<SpkOptComponent>(engine);
}

std::unique_ptr<FeaturesComponent> DisplayComponentAudio::createFeaturesComponent(QLYDelegate& engine)
{
    return std::make_unique<FeaturesComponent>(engine);
}

void DisplayComponentAudio::currentTabChanged(int newCurrentTabIndex, const juce::String&)
{
    tab_container::colourTabs(*this, newCurrentTabIndex);
    updateCurrentTab();
}

void DisplayComponentAudio::delegateChanged(int changeCode)
{
    if (tab_container::refreshesShownTab(changeCode))
        updateCurrentTab();
}

void DisplayComponentAudio::updateCurrentTab()
{
    if (getCurrentTabIndex() == 0 && noiseComponent != nullptr)
        noiseComponent->updateFromParameters();
}
