#include "DisplayComponentAudio.h"

#include "NoiseComponent.h"

DisplayComponentAudio::DisplayComponentAudio(QLYDelegate& e)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), engine(e)
{
    noiseComponent = createNoiseComponent(engine);

    setTabBarDepth(30);
    // Adding the first tab makes it current, which colours it and refreshes it.
    addTab("Auralization", juce::Colour(otherTabColour), noiseComponent.get(), false);
    setCurrentTabIndex(0);
    setOutline(0);
    repaint();

    engine.addListener(this);
    setSize(600, 400);
}

DisplayComponentAudio::~DisplayComponentAudio()
{
    engine.removeListener(this);
    clearTabs();
    noiseComponent.reset();
}

std::unique_ptr<NoiseComponent> DisplayComponentAudio::createNoiseComponent(QLYDelegate& engine)
{
    return std::make_unique<NoiseComponent>(engine);
}

void DisplayComponentAudio::currentTabChanged(int newCurrentTabIndex, const juce::String&)
{
    for (int i = 0; i < getNumTabs(); ++i)
        setTabBackgroundColour(i, juce::Colour(i == newCurrentTabIndex ? currentTabColour : otherTabColour));
    updateCurrentTab();
}

void DisplayComponentAudio::delegateChanged(int changeCode)
{
    switch (changeCode) {
    case QLYDelegate::parametersChanged:
    case QLYDelegate::eqChanged:
    case QLYDelegate::playbackStarted:
    case QLYDelegate::playbackStopped:
        updateCurrentTab();
        break;
    default:
        break;
    }
}

void DisplayComponentAudio::updateCurrentTab()
{
    if (getCurrentTabIndex() == 0 && noiseComponent != nullptr)
        noiseComponent->updateFromParameters();
}
