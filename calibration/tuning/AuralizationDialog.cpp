/*
 * Edits one of three ten-row tables of active flags and names, chosen by the mode. table() returns
 * pointers straight into the engine's project image, so the constructor reads, and apply() writes,
 * the very same arrays. apply() then passes the whole noise block or main block to the matching
 * engine setter.
 */
#include "AuralizationDialog.h"

#include "DialogControls.h"
#include "NameSlot.h"

AuralizationDialog::AuralizationDialog(QLYDelegate& e, int m) : engine(e), mode(m)
{
    // This check runs only in debug builds. In a release build an out-of-range mode falls to the
    // default branch of table() and edits the mixer presets.
    jassert(mode >= auralizationPresets && mode <= mixerPresets);
    for (int r = 0; r < numRows; ++r)
    {
        dialog_controls::setUpNameRow(*this, toggles[(size_t) r], nameEditors[(size_t) r], r == 0, this);
    }
    setSize(350, 360);

    const Table t = table();
    for (int r = 0; r < numRows; ++r)
    {
        // States are set without notification, so loading the rows does not call buttonClicked().
        toggles[(size_t) r].setToggleState(t.active[r] != 0, juce::dontSendNotification);
        nameEditors[(size_t) r].setText(name_slot::read(t.names[r]), false);
    }
}

AuralizationDialog::~AuralizationDialog() = default;

AuralizationDialog::Table AuralizationDialog::table() const
{
    qly_project& p = engine.projectImage;
    switch (mode)
    {
    case auralizationPresets: return { p.noise.auralization_on, p.noise.auralization_name };
    case linkPresets: return { p.main.spk_auto_link_show, p.main.spk_auto_link_name };
    // This branch serves mixerPresets and also any other mode value.
    default: return { p.main.preset_on, p.main.preset_name };
    }
}

void AuralizationDialog::apply()
{
    const Table t = table();
    for (int r = 0; r < numRows; ++r)
    {
        t.active[r] = toggles[(size_t) r].getToggleState() ? 1 : 0;
        name_slot::write(t.names[r], nameEditors[(size_t) r].getText());
    }
    // The auralization table sits in the noise block and the other two sit in main, so the setter
    // has to match the table that was written.
    if (mode == auralizationPresets)
        engine.setNoiseSettings(engine.projectImage.noise);
    else
        engine.setMainSettings(engine.projectImage.main);
}

void AuralizationDialog::buttonClicked(juce::Button*)
{
    // The toggles' states are read by apply().
}

void AuralizationDialog::paint(juce::Graphics&) {}

void AuralizationDialog::resized()
{
    for (int r = 0; r < numRows; ++r)
    {
        // Rows are 32 px apart starting at y = 24, so row 9 sits at y = 312.
        const int y = 24 + 32 * r;
        toggles[(size_t) r].setBounds(48, y, 64, 24);
        nameEditors[(size_t) r].setBounds(120, y, 200, 24);
    }
}
