// The body of the "Copy Presets:" window: a source and a destination among the
// default configuration and the active mixer presets, and what to copy. It
// changes nothing itself; the engine's launcher hands the three choices to
// QLYDelegate::copyPresets after "Continue".
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PresetChoiceDialog : public PresetCopyDialogBody, public juce::ComboBox::Listener
{
public:
    // Item ids of the destination-only entries.
    enum { allPresetsId = 1002, defaultAndAllPresetsId = 2002 };

    // Fills the combos from the engine's working image; keeps no reference.
    explicit PresetChoiceDialog(QLYDelegate& engine);
    ~PresetChoiceDialog() override;

    // -1 the default configuration, 0..9 a preset; the destination also 1000
    // (all presets) or 2000 (the default configuration and all presets).
    int getSourcePreset() const override;
    int getDestinationPreset() const override;
    // 0 all parameters, 1 the calibration only, 2 the calibration of the
    // selected loudspeakers only (the copy-mode combo's item index).
    int getCopyMode() const override;

    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox sourceCombo { "combo box" };
    juce::Label sourceLabel { "selection label", "Source" };
    juce::Label destinationLabel { "selection label", "Destination" };
    juce::ComboBox destinationCombo { "combo box" };
    juce::ComboBox copyModeCombo { "combo box" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetChoiceDialog)
};
