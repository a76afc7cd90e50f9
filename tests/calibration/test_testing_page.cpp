// The Testing page in-process: its tab container with the Auralization tab.
#include "engine_fixture.h"

#include "calibration/testing/DisplayComponentAudio.h"
#include "calibration/testing/NoiseComponent.h"
#include "gui_test_util.h"

#include <memory>

namespace {

using engine_test::EngineTest;

class TabContainer : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        container = std::make_unique<DisplayComponentAudio>(*engine);
    }
    void TearDown() override
    {
        container.reset();
        EngineTest::TearDown();
    }

    std::unique_ptr<DisplayComponentAudio> container;
};

TEST_F(TabContainer, ShowsOneColouredAuralizationTabFillingTheContent)
{
    EXPECT_EQ(container->getNumTabs(), 1);
    EXPECT_EQ(container->getTabNames(), juce::StringArray("Auralization"));
    EXPECT_EQ(container->getCurrentTabIndex(), 0);
    EXPECT_EQ(container->getTabBackgroundColour(0), juce::Colour(0xff63a8ff));
    EXPECT_EQ(container->getTabBarDepth(), 30);
    EXPECT_EQ(container->getWidth(), 600);
    EXPECT_EQ(container->getHeight(), 400);

    NoiseComponent& tab = container->getNoiseComponent();
    EXPECT_EQ(container->getTabContentComponent(0), &tab);
    EXPECT_EQ(tab.getParentComponent(), container.get());
    EXPECT_TRUE(tab.isVisible());
    // No outline: the tab fills everything below the bar.
    EXPECT_EQ(tab.getBounds(), juce::Rectangle<int>(0, 30, 600, 370));
    // Made current during construction, so refreshed already: the preset list
    // is the record's, ending with the two preset dialogs.
    EXPECT_EQ(tab.presetCombo->indexOfItemId(11), tab.presetCombo->getNumItems() - 2);
    // The tab sits in the engine's slot for the Testing page's tracker.
    EXPECT_EQ(engine->noiseComponent, static_cast<NoiseSlot*>(&tab));

    zortest::saveSnapshot(*container, "testing_tab_container");
}

TEST_F(TabContainer, ParameterEqAndPlaybackBroadcastsRefreshTheTabOthersDoNot)
{
    struct Case { int code; bool refreshes; };
    const Case cases[] = {
        {QLYDelegate::presetsChanged, false},      {QLYDelegate::parametersChanged, true},
        {QLYDelegate::processingChanged, false},   {QLYDelegate::eqChanged, true},
        {QLYDelegate::measurementSetupChanged, false}, {QLYDelegate::measurementDataChanged, false},
        {QLYDelegate::resultTabChanged, false},    {QLYDelegate::playbackStarted, true},
        {QLYDelegate::playbackStopped, true},
    };
    NoiseComponent& tab = container->getNoiseComponent();
    for (const Case& c : cases) {
        // A refresh fills the emptied preset list again.
        tab.presetCombo->clear(juce::dontSendNotification);
        engine->notifyListeners(c.code);
        EXPECT_EQ(tab.presetCombo->getNumItems() > 0, c.refreshes) << "code " << c.code;
    }
}

TEST_F(TabContainer, LeavesTheEngineWhenDestroyed)
{
    container.reset();
    EXPECT_EQ(engine->noiseComponent, nullptr);
    EXPECT_TRUE(engine->listeners.isEmpty());
    // A broadcast after the container is gone reaches nothing (the sanitizer would catch it).
    engine->notifyListeners(QLYDelegate::parametersChanged);
}

}  // namespace
