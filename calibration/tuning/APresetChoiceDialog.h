// The body of the "Copy Auralization Presets:" window: a source and a
// destination among the active auralization presets of the Testing page.
// It changes nothing itself; the engine's launcher reads the two choices
// after "Continue" and copies.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class APresetChoiceDialog : public AuralizationPresetCopyBody, public juce::ComboBox::Listener
{
public:
    // Fills both combos from the engine's working image; keeps no reference.
    explicit APresetChoiceDialog(QLYDelegate& engine);
    ~APresetChoiceDialog() override;

    // The chosen preset's index 0..9; -1 when nothing is chosen.
    int getSourcePreset() const override;
    int getDestinationPreset() const override;

    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox sourceCombo { "combo box" };
    juce::Label sourceLabel { "selection label", "Source" };
    juce::Label destinationLabel { "selection label", "Destination" };
    juce::ComboBox destinationCombo { "combo box" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(APresetChoiceDialog)
};
