// The results part of the Tuning page: which loudspeakers and microphone
// positions the analysis includes (with their groups and the stored
// loudspeaker-microphone selections), and the window, range, level, smoothing
// and legend controls of the result views around the tabbed container of the
// six views. Only the controls of the visible result tab are shown.
//
// The page keeps no settings of its own: every control shows a field of the
// engine's projectImage and writes it back, then calls the engine setter that
// owns the field; the engine broadcasts parametersChanged and the page
// refreshes from it again.
#pragma once

#include "DisplayComponent.h"
#include "calibration/engine/QLYDelegate.h"
#include "widgets/DoubleSlider.h"
#include "widgets/LabelValue.h"
#include "widgets/MultiselectComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class CalibrateComponent : public juce::Component,
                           public MultiselectComboBox::Listener,
                           public QLYDelegate::Listener,
                           public juce::Slider::Listener,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Label::Listener,
                           public CalibrateSlot
{
public:
    // Item ids of the selections menu after the stored selections (1..14).
    static constexpr int editSelectionsItem = 15;
    static constexpr int cancelSelectionsItem = 16;

    // engine must not be null; the page registers with it and listens to it.
    explicit CalibrateComponent(QLYDelegate* engine);
    ~CalibrateComponent() override;

    // Shows the engine's fields in every control (no notifications), refreshes
    // the visible result view and shows the controls of the current tab.
    void updateFromParameters() override;
    // 2: updateFromParameters; 7: shows the controls of the current result tab.
    void delegateChanged(int changeCode) override;

    // The popup of the stored selections (through the UI host), then applies
    // the chosen one or opens the selections editor; always refreshes.
    void showSelectionsMenu();

    int getMinimumWidth() const { return 713; }
    // The result container's current tab (-1 when none) and tab selection.
    int getCurrentTab() const;
    void setCurrentTab(int tab);

    // CalibrateSlot
    int getNumResultTabs() override;
    int getCurrentResultTab() override { return getCurrentTab(); }
    void setCurrentResultTab(int tab) override { setCurrentTab(tab); }

    // The window limit rule of the three time windows: with the stored start
    // s0 and the new pair (start, stop), a window longer than limit keeps the
    // end that was moved: the stop follows a moved start, else the start
    // follows the stop.
    static void limitWindow(double s0, double& start, double& stop, double limit);
    // The include mask of a box's ticks, with link-table propagation (rows
    // 1..10 of linkMode) for the loudspeakers; exposed for the tests.
    static uint64_t propagateLinks(uint64_t mask, uint64_t previous, int linkMode,
                                   const int (&links)[QLY_PROJECT_PRESETS][QLY_PROJECT_SPKS], int count);

    void paint(juce::Graphics& g) override;
    void resized() override;

    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void labelTextChanged(juce::Label* label) override;

private:
    void fillSelectionBox(MultiselectComboBox& box, bool speakers);
    void showRanges();
    void showTabControls();
    void commitWindow(DoubleSlider& control);
    void applySelection(int index);
    // The legend field of a result tab; null for no tab.
    int* legendField(int tab);
    void commitLegendField(int tab);

    QLYDelegate& engine;

public:
    // ---- Children (reachable by member from the tests) ----
    DoubleSlider largeOffsetWindow;          // "Time Domain IR" (large offset)
    juce::Slider decayRangeSlider;
    DoubleSlider frequencyWindow;            // "IR start stop"
    DoubleSlider timeDomainWindow;           // "Time Domain IR"
    DoubleSlider distortionFrequencyRange;
    DoubleSlider frequencyRange;
    juce::Slider distortionRangeSlider;
    juce::Label speakersLabel;
    juce::Label micsLabel;
    std::unique_ptr<DisplayComponent> display;   // the six result views
    MultiselectComboBox speakerBox;
    MultiselectComboBox micBox;
    juce::ToggleButton verificationToggle;
    juce::ComboBox smoothingBox;
    juce::Slider levelRangeSlider;
    juce::Label windowLengthLabel;
    LabelValue windowLengthField;
    juce::Slider timeDomainRangeSlider;
    juce::Slider levelTopSlider;
    juce::Slider distortionTopSlider;
    juce::Slider largeOffsetRangeSlider;
    juce::ComboBox legendBox;
    juce::TextButton saveGraphButton;
    juce::Slider verificationLevelSlider;
    juce::Slider normalizeSlider;
    juce::Label normalizeLabel;
    juce::Slider decayTopSlider;
    juce::ToggleButton applyXoToggle;
    juce::Slider clarityRangeSlider;
    juce::Slider clarityWindowEnd;
    juce::ToggleButton splToggle;
    juce::ToggleButton lockToggle;
    juce::TextButton selectionsButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalibrateComponent)
};
