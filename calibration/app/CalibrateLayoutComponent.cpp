/*
 * Lays the Tuning page out as three columns with a StretchableLayoutManager: the results page, a
 * fixed splitter, and a tabbed switcher holding the full and small tuning panes. The splitter's
 * toggle state mirrors the minimised flag: a click reaches setEqPaneMinimised, which switches tab,
 * syncs the toggle and lays out again. Item sizes are recomputed on every resize, because the pane
 * width depends on the flag.
 */
#include "CalibrateLayoutComponent.h"

CalibrateLayoutComponent::CalibrateLayoutComponent(QLYDelegate* e) : engine(e)
{
    resultsPage = std::make_unique<CalibrateComponent>(engine);
    addAndMakeVisible(*resultsPage);
    splitter = std::make_unique<SplitterBar>("Splitter Bar");
    addAndMakeVisible(*splitter);
    addAndMakeVisible(paneSwitcher);
    splitter->setToggleState(minimised, juce::dontSendNotification);
    splitter->addListener(this);

    pane = std::make_unique<EQPaneComponent>(engine);
    smallPane = std::make_unique<EQPaneComponentSmall>(engine);
    // Passing false keeps ownership with the unique_ptrs.
    paneSwitcher.addTab("large", juce::Colours::white, pane.get(), false);
    paneSwitcher.addTab("small", juce::Colours::white, smallPane.get(), false);
    paneSwitcher.setCurrentTabIndex(0, false);
    paneSwitcher.setOutline(0);
    // Depth 0 hides the tab bar, so only code switches panes.
    paneSwitcher.setTabBarDepth(0);

    setLayoutItems();
    setSize(1024, 720);
    if (engine != nullptr)
        engine->registerComponent(this);
}

CalibrateLayoutComponent::~CalibrateLayoutComponent()
{
    splitter->removeListener(this);
    if (engine != nullptr)
        engine->unregisterComponent(this);
    // The panes are destroyed before paneSwitcher (reverse declaration order), so its tabs are
    // cleared first.
    paneSwitcher.clearTabs();
}

int CalibrateLayoutComponent::getMinimumWidth() const
{
    // For example, a required width of 400 gives 400 + 713 + 5 = 1118.
    return pane->getRequiredWidth() + resultsMinimumWidth + splitterWidth;
}

int CalibrateLayoutComponent::getPaneWidth() const
{
    return minimised ? minimisedPaneWidth : pane->getRequiredWidth();
}

void CalibrateLayoutComponent::setLayoutItems()
{
    // At least 713 pixels, and the column takes all remaining width.
    layout.setItemLayout(0, resultsMinimumWidth, -1.0, -1.0);
    layout.setItemLayout(1, splitterWidth, splitterWidth, splitterWidth);
    const int w = getPaneWidth();
    layout.setItemLayout(2, w, w, w);
}

void CalibrateLayoutComponent::setEqPaneMinimised(bool shouldBeMinimised)
{
    minimised = shouldBeMinimised;
    // Index 0 is the large pane and 1 the small one, in addTab order.
    paneSwitcher.setCurrentTabIndex(minimised ? 1 : 0, false);
    // dontSendNotification keeps this from calling buttonClicked back.
    splitter->setToggleState(minimised, juce::dontSendNotification);
    resized();
}

void CalibrateLayoutComponent::resized()
{
    setLayoutItems();
    juce::Component* items[] = { resultsPage.get(), splitter.get(), &paneSwitcher };
    // Horizontal layout; every column gets the full height.
    layout.layOutComponents(items, 3, 0, 0, getWidth(), getHeight(), false, true);
}

void CalibrateLayoutComponent::buttonClicked(juce::Button* b)
{
    if (b != splitter.get())
        return;
    setEqPaneMinimised(splitter->getToggleState());
}
