/*
 * Creates the six processing panels, names them and stacks them top to bottom with a
 * StretchableLayoutManager whose item order follows the Item enum. Every item has a fixed height
 * except gain/delay, whose limits come from that panel and are read again on each resized. On
 * software_type 2000 the bass management item is collapsed to zero height and hidden. The pane
 * listens to and registers with the engine in its constructor and undoes both in its destructor;
 * processing and EQ changes refresh all panels, measurement changes rebuild the gain/delay
 * channels and lay out again.
 */
#include "EQPaneComponent.h"

#include <algorithm>

EQPaneComponent::EQPaneComponent(QLYDelegate* e) : engine(*e)
{
    jassert(e != nullptr);
    subsonicPanel = std::make_unique<SubsonicSubOverheadPanel>(engine);
    gainDelayPanel = std::make_unique<GainDelayPanel>(engine);
    eqPanel = std::make_unique<EQPanel>(engine);
    bassManagementPanel = std::make_unique<BMGTCrossoversPanel>(engine);
    toneControlPanel = std::make_unique<ToneControlPanel>(engine);
    upmixPanel = std::make_unique<KestrovanPanel>(engine);

    const std::pair<juce::Component*, const char*> named[] = {
        {subsonicPanel.get(), "Subonic Filter & Sub Overhead"},
        {gainDelayPanel.get(), "Gain Delay"},
        {eqPanel.get(), "EQ"},
        {bassManagementPanel.get(), "BMGT & Crossovers"},
        {toneControlPanel.get(), "Tone Control"},
        {upmixPanel.get(), "Kestrovan"},
    };
    for (const auto& [panel, name] : named) {
        addAndMakeVisible(*panel);
        panel->setName(name);
    }

    // Equal minimum, maximum and preferred sizes fix an item's height.
    layout.setItemLayout(itemSubsonic, subsonicHeight, subsonicHeight, subsonicHeight);
    setGainDelayLimits();
    layout.setItemLayout(itemEq, eqHeight, eqHeight, eqHeight);
    layout.setItemLayout(itemBassManagement, bassManagementHeight, bassManagementHeight, bassManagementHeight);
    layout.setItemLayout(itemToneControl, toneControlHeight, toneControlHeight, toneControlHeight);
    layout.setItemLayout(itemUpmix, upmixHeight, upmixHeight, upmixHeight);
    // This overrides the bass management layout set just above.
    if (engine.projectImage.software_type == 2000) {
        // The two-channel model has no bass management.
        layout.setItemLayout(itemBassManagement, 0, 0, 0);
        bassManagementPanel->setVisible(false);
    }

    // The listener is added before the first refresh, and setSize lays the panels out after they
    // hold values.
    engine.addListener(this);
    updateFromParameters();
    setSize(600, 400);
    engine.registerComponent(this);
}

EQPaneComponent::~EQPaneComponent()
{
    engine.removeListener(this);
    engine.unregisterComponent(this);
}

void EQPaneComponent::setGainDelayLimits()
{
    const int ideal = gainDelayPanel->getIdealHeight();
    // The gain/delay item may shrink to the panel's minimum height but never grows past its ideal
    // height, which is also the preferred size.
    layout.setItemLayout(itemGainDelay, gainDelayPanel->getMinimumHeight(), ideal, ideal);
}

int EQPaneComponent::getRequiredWidth() const
{
    // Ten pixels are added to the gain/delay panel's ideal width.
    return gainDelayPanel->getIdealWidth() + 10;
}

void EQPaneComponent::updateFromParameters()
{
    subsonicPanel->updateFromParameters();
    gainDelayPanel->updateFromParameters();
    bassManagementPanel->updateFromParameters();
    eqPanel->updateFromParameters();
    toneControlPanel->updateFromParameters();
    upmixPanel->updateFromParameters();

    subsonicPanel->updateEnabledState();
    bassManagementPanel->updateEnabledState();
    eqPanel->updateEnabledState();

    // The whole pane is disabled while engine.beforeActive is set.
    setEnabled(!engine.beforeActive);
}

void EQPaneComponent::delegateChanged(int changeCode)
{
    switch (changeCode) {
    case QLYDelegate::processingChanged:
    case QLYDelegate::eqChanged:
        updateFromParameters();
        break;
    case QLYDelegate::measurementSetupChanged:
    case QLYDelegate::measurementDataChanged:
        // resized reads the gain/delay limits again after the channels are rebuilt.
        gainDelayPanel->updateChannels();
        resized();
        break;
    default:
        break;
    }
}

void EQPaneComponent::resized()
{
    setGainDelayLimits();
    // The panels must be listed in Item order, since the layout addresses them by index.
    juce::Component* panels[numItems] = {subsonicPanel.get(),       gainDelayPanel.get(),   eqPanel.get(),
                                         bassManagementPanel.get(), toneControlPanel.get(), upmixPanel.get()};
    // The last item (the upmix panel) takes whatever height is left below it.
    layout.layOutComponents(panels, numItems, 6, 0, std::max(0, getWidth() - 12), std::max(0, getHeight() - 5), true,
                            true);
}

void EQPaneComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
