// The minimised tuning pane: one toggle per processing block (gain/delay,
// equalizer, bass management, tone control, upmix) to switch it on or off
// without the full pane.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EQPaneComponentSmall : public juce::Component,
                             public QLYDelegate::Listener,
                             public EqPaneSmallSlot,
                             public juce::Button::Listener
{
public:
    static constexpr int paneWidth = 144;

    // engine must not be null; it outlives the pane.
    explicit EQPaneComponentSmall(QLYDelegate* engine);
    ~EQPaneComponentSmall() override;

    // Shows the five apply flags without notifications and the enabled state.
    void updateFromParameters() override;
    void delegateChanged(int changeCode) override;

    void buttonClicked(juce::Button* button) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    QLYDelegate& engine;

public:
    juce::ToggleButton gainDelayToggle {"Gain/Delay"};
    juce::ToggleButton equalizerToggle {"Equalizer"};
    juce::ToggleButton bassManagementToggle {"BMGT & Crossovers"};
    juce::ToggleButton toneControlToggle {"Tone Control"};
    juce::ToggleButton upmixToggle {"Kestrovan"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQPaneComponentSmall)
};
