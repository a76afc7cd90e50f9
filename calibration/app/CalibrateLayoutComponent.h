// The "Tuning" page: the results page on the left, a splitter bar, and on the
// right the tuning pane, full or minimised as the splitter says.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "pages/CalibrateComponent.h"
#include "pages/EQPaneComponent.h"
#include "pages/EQPaneComponentSmall.h"
#include "pages/SplitterBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CalibrateLayoutComponent : public juce::Component, public juce::Button::Listener, public CalibrateLayoutSlot
{
public:
    static constexpr int resultsMinimumWidth = 713;
    static constexpr int splitterWidth = 5;
    static constexpr int minimisedPaneWidth = 144;

    explicit CalibrateLayoutComponent(QLYDelegate* engine);
    ~CalibrateLayoutComponent() override;

    /** The tuning pane's required width + 718. */
    int getMinimumWidth() const;
    /** The width of the right column: 144 while minimised, else the pane's required width. */
    int getPaneWidth() const;

    bool isEqPaneMinimised() const { return minimised; }
    void setEqPaneMinimised(bool shouldBeMinimised);

    void resized() override;
    void buttonClicked(juce::Button*) override;

    // CalibrateLayoutSlot
    bool isPaneMinimised() override { return minimised; }
    void setPaneMinimised(bool m) override { setEqPaneMinimised(m); }
    void setPaneTab(int tab) override { paneSwitcher.setCurrentTabIndex(tab, false); }
    void updateLayout(bool m) override { setEqPaneMinimised(m); }

    CalibrateComponent& getResultsPage() { return *resultsPage; }
    EQPaneComponent& getPane() { return *pane; }
    EQPaneComponentSmall& getSmallPane() { return *smallPane; }
    SplitterBar& getSplitter() { return *splitter; }
    juce::TabbedComponent& getPaneSwitcher() { return paneSwitcher; }

private:
    void setLayoutItems();

    QLYDelegate* engine;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<CalibrateComponent> resultsPage;
    std::unique_ptr<SplitterBar> splitter;
    juce::TabbedComponent paneSwitcher { juce::TabbedButtonBar::TabsAtTop };
    std::unique_ptr<EQPaneComponent> pane;
    std::unique_ptr<EQPaneComponentSmall> smallPane;
    bool minimised = false;
};
