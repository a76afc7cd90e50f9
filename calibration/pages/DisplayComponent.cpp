/*
 * Builds the six result views, owns them, and shows them as tabs of one TabbedComponent over a
 * single engine. A tab change recolours the tabs, refreshes the new view from the project image
 * and broadcasts parametersChanged. Engine changes that tab_container::refreshesShownTab accepts
 * refresh only the visible view. saveGraphImage asks for a PNG path and writes a snapshot of the
 * visible graph through a temporary file.
 */
#include "DisplayComponent.h"

#include "calibration/engine/EngineFiles.h"
#include "calibration/engine/TabContainer.h"

#include <cstdio>

namespace {

const char* const tabNames[DisplayComponent::numResultTabs] = { "Overview",    "Detail",  "Decay",
                                                                "Time Domain", "Clarity", "Distortion" };

}  // namespace

// The constructor calls each of these factories once to build the views it owns.
std::unique_ptr<OverviewComponent> DisplayComponent::createOverviewComponent(QLYDelegate& e)
{
    return std::make_unique<OverviewComponent>(e);
}

std::unique_ptr<DetailComponent> DisplayComponent::createDetailComponent(QLYDelegate& e)
{
    return std::make_unique<DetailComponent>(e);
}

std::unique_ptr<WaterfallComponent> DisplayComponent::createWaterfallComponent(QLYDelegate& e)
{
    return std::make_unique<WaterfallComponent>(e);
}

std::unique_ptr<TimeDomainComponent> DisplayComponent::createTimeDomainComponent(QLYDelegate& e)
{
    return std::make_unique<TimeDomainComponent>(e);
}

std::unique_ptr<ClarityComponent> DisplayComponent::createClarityComponent(QLYDelegate& e)
{
    return std::make_unique<ClarityComponent>(e);
}

std::unique_ptr<DistortionComponent> DisplayComponent::createDistortionComponent(QLYDelegate& e)
{
    return std::make_unique<DistortionComponent>(e);
}

DisplayComponent::DisplayComponent(QLYDelegate& e)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop),
      overview(createOverviewComponent(e)),
      decay(createWaterfallComponent(e)),
      detail(createDetailComponent(e)),
      timeDomain(createTimeDomainComponent(e)),
      clarity(createClarityComponent(e)),
      distortion(createDistortionComponent(e)),
      engine(e)
{
    setTabBarDepth(30);
    // The first tab becomes current as it is added, which runs the tab change once.
    for (int tab = 0; tab < numResultTabs; ++tab)
        addTab(tabNames[tab], juce::Colour(tab_container::otherTabColour), getView(tab), false);
    setCurrentTabIndex(0, false);
    setOutline(0);
    // The display listens only after every view exists.
    engine.addListener(this);
    setSize(600, 400);
}

DisplayComponent::~DisplayComponent()
{
    // The display stops listening first, then sets beingDeleted so any tab change from clearTabs
    // returns early, and removes the tabs before destroying the views they show.
    engine.removeListener(this);
    beingDeleted = true;
    clearTabs();
    distortion.reset();
    clarity.reset();
    timeDomain.reset();
    detail.reset();
    decay.reset();
    overview.reset();
}

ResultView* DisplayComponent::getView(int tab) const
{
    // Maps a tab index to its view; -1 or any other index gives null, which callers treat as no
    // view.
    switch (tab)
    {
        case overviewTab: return overview.get();
        case detailTab: return detail.get();
        case decayTab: return decay.get();
        case timeDomainTab: return timeDomain.get();
        case clarityTab: return clarity.get();
        case distortionTab: return distortion.get();
        default: return nullptr;
    }
}

void DisplayComponent::delegateChanged(int changeCode)
{
    if (tab_container::refreshesShownTab(changeCode))
        updateCurrentTab();
}

void DisplayComponent::currentTabChanged(int newCurrentTabIndex, const juce::String&)
{
    if (beingDeleted)
        return;
    tab_container::colourTabs(*this, newCurrentTabIndex);
    updateCurrentTab();
    // After the new view refreshes, engine listeners are told parametersChanged, which makes
    // CalibrateComponent show the new tab's controls.
    engine.notifyListeners(QLYDelegate::parametersChanged);
}

void DisplayComponent::updateCurrentTab()
{
    if (ResultView* view = getView(getCurrentTabIndex()))
        view->updateFromParameters();
}

void DisplayComponent::saveGraphImage()
{
    ResultView* view = getView(getCurrentTabIndex());
    GraphDisplay* graph = view != nullptr ? view->getGraphDisplay() : nullptr;
    // No tab, or a view without a graph display, returns without asking for a file.
    if (graph == nullptr)
        return;

    zor::ui::FileRequest request;
    request.mode = zor::ui::FileMode::Save;
    request.title = "Save graph image as...";
    request.initial = engine.preferences.getLastDataFileDirectory().toStdString();
    request.patterns = "*.png";
    request.warnOverwrite = true;
    request.native = true;
    const std::string path = engine.ui.chooseFile(request);
    // An empty path ends the save with nothing written and the folder preference unchanged.
    if (path.empty())
        return;

    const juce::File target(juce::String::fromUTF8(path.c_str()));
    // The folder is remembered before the write, so it is kept even when the write fails.
    engine.preferences.setLastDataFileDirectory(target.getParentDirectory().getFullPathName());
    engine_files::WriteFailure failure;
    if (!writeGraphImage(*graph, target, &failure))
        engine.ui.alert(zor::ui::Icon::Warning, "Save Graph",
                        "Could not save the graph image." + engine_files::failedWriteLines(path, failure));
}

bool DisplayComponent::writeGraphImage(GraphDisplay& graph, const juce::File& target,
                                        engine_files::WriteFailure* failure)
{
    // White background and dark curves while the snapshot is taken.
    graph.exportMode = true;
    const juce::Image image = graph.createComponentSnapshot(graph.getLocalBounds(), true, exportScale);
    // exportMode is cleared and the graph repainted before any encoding, so a failed save still
    // leaves the on-screen look restored.
    graph.exportMode = false;
    graph.repaint();

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    // An invalid snapshot or a failed PNG encoding returns false without touching the target or
    // filling failure.
    if (!image.isValid() || !format.writeImageToStream(image, png))
        return false;

    // The PNG bytes go to the temporary file in one fwrite, and a short write returns false.
    return engine_files::writeThroughTemporary(target, [&png](std::FILE* f) {
        return std::fwrite(png.getData(), 1, png.getDataSize(), f) == png.getDataSize();
    }, failure);
}
