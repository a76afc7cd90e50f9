/*
 * Builds the copy-presets body. The constructor fills three combos once from the working image,
 * and the getters turn the selected item ids back into the numbers the launcher passes on. Nothing
 * is written to the engine, and the change callback does nothing.
 */
#include "PresetChoiceDialog.h"

#include "DialogControls.h"
#include "NameSlot.h"

namespace {

// Item id 1 is the default configuration and preset slot k-1 gets id k+1, so the getters recover
// the slot by subtracting 2: id 1 gives -1 and id 3 gives 1. Slots that are off or unnamed are
// left out, which leaves gaps in the ids but never shifts them.
void fillWithPresets(juce::ComboBox& box, const qly_main_settings& main)
{
    box.clear(juce::dontSendNotification);
    box.addItem("Default DSP Config", 1);
    for (int k = 1; k <= QLY_PROJECT_PRESETS; ++k)
    {
        const juce::String name = name_slot::read(main.preset_name[k - 1]);
        if (main.preset_on[k - 1] != 0 && name.isNotEmpty())   // a combo box takes no empty text
            box.addItem(name, k + 1);
    }
}

}  // namespace

PresetChoiceDialog::PresetChoiceDialog(QLYDelegate& engine)
{
    // Listeners are attached here, but every selection below is made with dontSendNotification, so
    // none of it reaches comboBoxChanged.
    for (auto* box : { &sourceCombo, &destinationCombo, &copyModeCombo })
    {
        dialog_controls::setUpComboBox(*box);
        box->addListener(this);
    }
    for (auto* label : { &sourceLabel, &destinationLabel })
        dialog_controls::setUpCaption(*label);

    copyModeCombo.addItem("Copy all parameters", 1);
    copyModeCombo.addItem("Copy only calibration (gain, delay, polarity, eqs)", 2);
    copyModeCombo.addItem("Copy only calibration of currently selected channels", 3);
    copyModeCombo.addSeparator();

    addAndMakeVisible(sourceCombo);
    addAndMakeVisible(sourceLabel);
    addAndMakeVisible(destinationLabel);
    addAndMakeVisible(destinationCombo);
    addAndMakeVisible(copyModeCombo);

    setSize(560, 80);

    const qly_main_settings& main = engine.projectImage.main;
    fillWithPresets(sourceCombo, main);
    sourceCombo.setSelectedId(1, juce::dontSendNotification);
    fillWithPresets(destinationCombo, main);
    destinationCombo.addItem("All Presets", allPresetsId);
    destinationCombo.addItem("Default DSP Config & All Presets", defaultAndAllPresetsId);
    destinationCombo.setSelectedId(1, juce::dontSendNotification);
    copyModeCombo.setSelectedId(1, juce::dontSendNotification);
}

PresetChoiceDialog::~PresetChoiceDialog() = default;

int PresetChoiceDialog::getSourcePreset() const
{
    // With nothing selected getSelectedId is 0, which gives -2.
    return sourceCombo.getSelectedId() - 2;
}

int PresetChoiceDialog::getDestinationPreset() const
{
    return destinationCombo.getSelectedId() - 2;
}

int PresetChoiceDialog::getCopyMode() const
{
    // The separator adds no item, so the three modes keep indices 0, 1 and 2.
    return copyModeCombo.getSelectedItemIndex();
}

void PresetChoiceDialog::comboBoxChanged(juce::ComboBox*)
{
    // The launcher reads the choices when the window closes.
}

void PresetChoiceDialog::paint(juce::Graphics&) {}

void PresetChoiceDialog::resized()
{
    sourceLabel.setBounds(48, 8, 56, 24);
    sourceCombo.setBounds(104, 8, 176, 24);
    destinationLabel.setBounds(288, 8, 88, 24);
    destinationCombo.setBounds(376, 8, 176, 24);
    copyModeCombo.setBounds(104, 40, 448, 24);
}
