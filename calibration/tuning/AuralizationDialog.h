// The body of the "Edit Presets" window: ten rows, each an active toggle and a
// name, for one of the engine's three ten-entry name tables. Edits stay in the
// controls until the launcher calls apply() after "OK".
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class AuralizationDialog : public PresetNamesDialogBody, public juce::Button::Listener
{
public:
    // The name tables the dialog edits (its mode).
    enum NameTableKind
    {
        auralizationPresets = 0,   // noise.auralization_on / _name, stored with setNoiseSettings
        linkPresets = 1,           // main.spk_auto_link_show / _name, stored with setMainSettings
        mixerPresets = 2           // main.preset_on / _name, stored with setMainSettings
    };

    static constexpr int numRows = QLY_PROJECT_PRESETS;

    // Fills the rows from the table of mode (a NameTableKind) in the engine's
    // working image.
    AuralizationDialog(QLYDelegate& engine, int mode);
    ~AuralizationDialog() override;

    // Writes the rows into the table (names cut to 23 bytes at a whole
    // character) and hands the block to the engine's setter.
    void apply() override;

    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::array<juce::ToggleButton, numRows> toggles;
    std::array<juce::TextEditor, numRows> nameEditors;

private:
    struct Table
    {
        int* active;
        qly_name* names;
    };
    Table table() const;

    QLYDelegate& engine;
    const int mode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AuralizationDialog)
};
