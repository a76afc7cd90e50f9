// The tabbed container of the six result views on the results page. It owns
// the views, refreshes only the visible one (when the engine reports a change
// and when the user picks another tab) and exports the visible graph as a PNG
// image at four times its size on screen.
#pragma once

#include "ClarityComponent.h"
#include "DetailComponent.h"
#include "DistortionComponent.h"
#include "OverviewComponent.h"
#include "TimeDomainComponent.h"
#include "WaterfallComponent.h"

#include "calibration/engine/EngineFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DisplayComponent : public juce::TabbedComponent, public QLYDelegate::Listener
{
public:
    // The result views in tab order; shared with the results page and the engine.
    enum ResultTab
    {
        overviewTab = 0,
        detailTab,
        decayTab,
        timeDomainTab,
        clarityTab,
        distortionTab,
        numResultTabs
    };

    static constexpr float exportScale = 4.0f;

    explicit DisplayComponent(QLYDelegate& engine);
    ~DisplayComponent() override;

    // 2 parametersChanged, 4 eqChanged, 8 playbackStarted, 9 playbackStopped:
    // updateCurrentTab; other codes are ignored.
    void delegateChanged(int changeCode) override;
    // Colours the tabs, refreshes the new view and tells every engine listener
    // parametersChanged.
    void currentTabChanged(int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
    // Refreshes the visible view only.
    void updateCurrentTab();
    // Asks for a file and writes the visible graph there as a PNG image; a
    // file that cannot be written keeps its old content and an alert says so.
    void saveGraphImage();

    // The view of a tab, null for any other index.
    ResultView* getView(int tab) const;

    // The tab factories.
    static std::unique_ptr<OverviewComponent> createOverviewComponent(QLYDelegate& engine);
    static std::unique_ptr<DetailComponent> createDetailComponent(QLYDelegate& engine);
    static std::unique_ptr<WaterfallComponent> createWaterfallComponent(QLYDelegate& engine);
    static std::unique_ptr<TimeDomainComponent> createTimeDomainComponent(QLYDelegate& engine);
    static std::unique_ptr<ClarityComponent> createClarityComponent(QLYDelegate& engine);
    static std::unique_ptr<DistortionComponent> createDistortionComponent(QLYDelegate& engine);

    // ---- The views (reachable by member from the tests) ----
    std::unique_ptr<OverviewComponent> overview;
    std::unique_ptr<WaterfallComponent> decay;
    std::unique_ptr<DetailComponent> detail;
    std::unique_ptr<TimeDomainComponent> timeDomain;
    std::unique_ptr<ClarityComponent> clarity;
    std::unique_ptr<DistortionComponent> distortion;

private:
    // Encodes the graph and writes it through a temporary file beside target.
    static bool writeGraphImage(GraphDisplay& graph, const juce::File& target,
                                engine_files::WriteFailure* failure = nullptr);

    QLYDelegate& engine;
    bool beingDeleted = false;      // the tabs are being removed: no tab change to handle

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DisplayComponent)
};
