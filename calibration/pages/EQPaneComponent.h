// The tuning pane: the column at the right of the "Tuning" page that stacks the
// six processing panels (subsonic and sub overhead, gain/delay, equaliser, bass
// management, tone control, upmix) and refreshes them on the engine's changes.
#pragma once

#include "BMGTCrossoversPanel.h"
#include "EQPanel.h"
#include "GainDelayPanel.h"
#include "KestrovanPanel.h"
#include "SubsonicSubOverheadPanel.h"
#include "ToneControlPanel.h"
#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class EQPaneComponent : public juce::Component, public QLYDelegate::Listener, public EqPaneSlot
{
public:
    // The stack's items, top to bottom.
    enum Item
    {
        itemSubsonic = 0,
        itemGainDelay,
        itemEq,
        itemBassManagement,
        itemToneControl,
        itemUpmix,
        numItems
    };
    // The fixed heights of the items other than the gain/delay panel.
    static constexpr int subsonicHeight = 40, eqHeight = 112, bassManagementHeight = 164, toneControlHeight = 86,
                         upmixHeight = 108;

    // engine must not be null; it outlives the pane.
    explicit EQPaneComponent(QLYDelegate* engine);
    ~EQPaneComponent() override;

    // The width of the pane column that shows a whole channel strip.
    int getRequiredWidth() const;

    // Refreshes every panel from the editing copy, then the enabled states.
    void updateFromParameters() override;
    void delegateChanged(int changeCode) override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    // The panels, for the page and the tests.
    SubsonicSubOverheadPanel& getSubsonicPanel() { return *subsonicPanel; }
    GainDelayPanel& getGainDelayPanel() { return *gainDelayPanel; }
    EQPanel& getEqPanel() { return *eqPanel; }
    BMGTCrossoversPanel& getBassManagementPanel() { return *bassManagementPanel; }
    ToneControlPanel& getToneControlPanel() { return *toneControlPanel; }
    KestrovanPanel& getUpmixPanel() { return *upmixPanel; }
    juce::StretchableLayoutManager& getLayout() { return layout; }

private:
    void setGainDelayLimits();

    QLYDelegate& engine;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<SubsonicSubOverheadPanel> subsonicPanel;
    std::unique_ptr<GainDelayPanel> gainDelayPanel;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<BMGTCrossoversPanel> bassManagementPanel;
    std::unique_ptr<ToneControlPanel> toneControlPanel;
    std::unique_ptr<KestrovanPanel> upmixPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQPaneComponent)
};
