/*
 * Shows two combo boxes that list the same presets: those that are active and have a non-empty
 * name. Each item's ID is its one-based preset number. Both lists are filled once in the
 * constructor from the engine's project image, and the getters turn the selected ID back into a
 * zero-based index. The combo listener does nothing.
 */
#include "APresetChoiceDialog.h"

#include "DialogControls.h"
#include "NameSlot.h"

namespace {

void fillWithActivePresets(juce::ComboBox& box, const qly_noise_settings& noise)
{
    box.clear(juce::dontSendNotification);
    // k is one-based, so item ID k stands for preset index k - 1. Skipped presets leave gaps in
    // the IDs.
    for (int k = 1; k <= QLY_PROJECT_PRESETS; ++k)
    {
        const juce::String name = name_slot::read(noise.auralization_name[k - 1]);
        if (noise.auralization_on[k - 1] != 0 && name.isNotEmpty())   // a combo box takes no empty text
            box.addItem(name, k);
    }
    // This selects preset 0. If preset 0 was skipped, no item has ID 1, the box shows nothing, and
    // the getters return -1.
    box.setSelectedId(1, juce::dontSendNotification);
}

}  // namespace

APresetChoiceDialog::APresetChoiceDialog(QLYDelegate& engine)
{
    for (auto* box : { &sourceCombo, &destinationCombo })
    {
        dialog_controls::setUpComboBox(*box);
        box->addListener(this);
    }
    for (auto* label : { &sourceLabel, &destinationLabel })
        dialog_controls::setUpCaption(*label);
    addAndMakeVisible(sourceCombo);
    addAndMakeVisible(sourceLabel);
    addAndMakeVisible(destinationLabel);
    addAndMakeVisible(destinationCombo);

    setSize(500, 60);

    fillWithActivePresets(sourceCombo, engine.projectImage.noise);
    fillWithActivePresets(destinationCombo, engine.projectImage.noise);
}

APresetChoiceDialog::~APresetChoiceDialog() = default;

int APresetChoiceDialog::getSourcePreset() const
{
    // getSelectedId() returns 0 when nothing is selected, so the result is -1 then. ID 3 gives
    // preset 2.
    return sourceCombo.getSelectedId() - 1;
}

int APresetChoiceDialog::getDestinationPreset() const
{
    return destinationCombo.getSelectedId() - 1;
}

void APresetChoiceDialog::comboBoxChanged(juce::ComboBox*)
{
    // The launcher reads the choices when the window closes.
}

void APresetChoiceDialog::paint(juce::Graphics&) {}

void APresetChoiceDialog::resized()
{
    sourceLabel.setBounds(0, 8, 56, 24);
    sourceCombo.setBounds(56, 8, 176, 24);
    destinationLabel.setBounds(240, 8, 88, 24);
    destinationCombo.setBounds(328, 8, 176, 24);
}
