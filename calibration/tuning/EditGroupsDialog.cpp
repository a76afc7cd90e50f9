/*
 * Shows fourteen groups at a time from either the loudspeaker or the microphone group tables,
 * chosen by the mode. table() points straight into the engine's project image. showGroups() loads
 * the current page into the rows, storeGroups() writes the rows back and commits, and
 * restoreGroups() copies back a snapshot taken in the constructor. shownFirst records which page
 * the rows hold, so a page switch can store the old page before the new one is shown.
 */
#include "EditGroupsDialog.h"

#include "DialogControls.h"
#include "NameSlot.h"

#include <cstring>

EditGroupsDialog::EditGroupsDialog(QLYDelegate& e, int m) : engine(e), mode(m)
{
    jassert(mode == loudspeakerGroups || mode == micPositionGroups);

    dialog_controls::setUpComboBox(pageCombo);
    // Item IDs 1 and 2 have the selected indices 0 and 1, which showGroups() turns into first
    // group 0 or 14.
    pageCombo.addItem(juce::String::fromUTF8("Show 1 \xe2\x80\x93 14"), 1);
    pageCombo.addItem(juce::String::fromUTF8("Show 15 \xe2\x80\x93 28"), 2);
    pageCombo.addListener(this);
    addAndMakeVisible(pageCombo);

    for (int r = 0; r < numRows; ++r)
    {
        dialog_controls::setUpNameRow(*this, toggles[(size_t) r], nameEditors[(size_t) r], r == 0, this);

        auto& label = selectionLabels[(size_t) r];
        label.setName("selection label");
        label.setText("Selection\n", juce::dontSendNotification);
        dialog_controls::setUpCaption(label);
        addAndMakeVisible(label);

        auto& box = selectionBoxes[(size_t) r];
        box.setName("select combo box");
        box.setExplicitFocusOrder(1);
        addAndMakeVisible(box);
    }

    setSize(650, 500);

    const Table t = table();
    // The snapshot is taken before any store can change the tables. Its sizes come from the member
    // arrays, so each copy covers QLY_PROJECT_GROUPS entries.
    std::memcpy(openingActive, t.active, sizeof(openingActive));
    std::memcpy(openingNames, t.names, sizeof(openingNames));
    std::memcpy(openingMasks, t.masks, sizeof(openingMasks));

    for (auto& box : selectionBoxes)
    {
        box.addListener(this);
        box.allowNoneTicked = false;
    }
    // The notification arrives once the modal loop runs and shows the page again.
    pageCombo.setSelectedId(1, juce::sendNotificationAsync);
    // setSelectedId() has already changed the selection, so this fills page 1 at once. When the
    // asynchronous notification arrives, shownFirst already matches, so it only shows the page
    // again and does not store.
    showGroups();
}

EditGroupsDialog::~EditGroupsDialog() = default;

EditGroupsDialog::Table EditGroupsDialog::table() const
{
    qly_project& p = engine.projectImage;
    if (mode == micPositionGroups)
        return { p.main.mic_group_on, p.main.mic_group_name, p.main.mic_group,
                 juce::jlimit(0, QLY_PROJECT_MICS, p.measurement.nchan_mic), p.measurement.names_mic };
    return { p.main.spk_group_on, p.main.spk_group_name, p.main.spk_group,
             juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk), p.measurement.names_spk };
}

void EditGroupsDialog::showGroups()
{
    // Index 0 gives 0 and index 1 gives 14. With nothing selected the index is -1, which is
    // clamped to page 1.
    shownFirst = numRows * juce::jlimit(0, 1, pageCombo.getSelectedItemIndex());
    const Table t = table();
    for (int r = 0; r < numRows; ++r)
    {
        const int g = shownFirst + r;
        toggles[(size_t) r].setToggleState(t.active[g] != 0, juce::dontSendNotification);
        nameEditors[(size_t) r].setText(name_slot::read(t.names[g]), false);

        auto& box = selectionBoxes[(size_t) r];
        box.allowNoneTicked = false;
        box.clear();
        for (int j = 1; j <= t.numChannels; ++j)
        {
            box.addItem(name_slot::read(t.channelNames[j - 1]), j);   // an empty name is not listed
            // Channel j is bit j - 1 of the group's mask. For a mask of 0b101, channels 1 and 3
            // are ticked.
            box.setItemTicked(j, ((t.masks[g] >> (j - 1)) & 1u) != 0);
        }
    }
}

void EditGroupsDialog::storeGroups()
{
    const Table t = table();
    for (int r = 0; r < numRows; ++r)
    {
        const int g = shownFirst + r;
        t.active[g] = toggles[(size_t) r].getToggleState() ? 1 : 0;
        name_slot::write(t.names[g], nameEditors[(size_t) r].getText());

        // A channel the box does not list (its name is empty) keeps its bit;
        // bits of channels the set-up does not have are cleared.
        const auto& box = selectionBoxes[(size_t) r];
        // The mask is rebuilt from zero up to numChannels, so bits above the current channel count
        // are dropped.
        uint64_t mask = 0;
        for (int j = 1; j <= t.numChannels; ++j)
        {
            const uint64_t bit = uint64_t(1) << (j - 1);
            // indexOfItemId() returns -1 for a channel that was never added.
            const bool member = box.indexOfItemId(j) >= 0 ? box.isItemTicked(j) : (t.masks[g] & bit) != 0;
            if (member)
                mask |= bit;
        }
        t.masks[g] = mask;
    }
    // This commits the whole main block, which holds both pages and the other mode's groups too.
    engine.setMainSettings(engine.projectImage.main);
}

void EditGroupsDialog::restoreGroups()
{
    const Table t = table();
    std::memcpy(t.active, openingActive, sizeof(openingActive));
    std::memcpy(t.names, openingNames, sizeof(openingNames));
    std::memcpy(t.masks, openingMasks, sizeof(openingMasks));
    // Cancelling also goes through the setter, so the engine sees the restored tables.
    engine.setMainSettings(engine.projectImage.main);
}

void EditGroupsDialog::buttonClicked(juce::Button*)
{
    // Each toggle click writes the shown page and commits at once.
    storeGroups();
}

void EditGroupsDialog::multiselectComboBoxChanged(MultiselectComboBox*)
{
    storeGroups();
}

void EditGroupsDialog::comboBoxChanged(juce::ComboBox* comboBox)
{
    // Only the page combo matters here. The selection boxes report through
    // multiselectComboBoxChanged().
    if (comboBox != &pageCombo)
        return;
    // Keep what the shown page holds (names typed last included) before the
    // rows change to the other page.
    if (numRows * juce::jlimit(0, 1, pageCombo.getSelectedItemIndex()) != shownFirst)
        storeGroups();
    showGroups();
}

void EditGroupsDialog::paint(juce::Graphics&) {}

void EditGroupsDialog::resized()
{
    pageCombo.setBounds(48, 0, 160, 24);
    for (int r = 0; r < numRows; ++r)
    {
        // The page combo takes the top 24 px, so the rows begin at y = 32.
        const int y = 32 + 32 * r;
        toggles[(size_t) r].setBounds(48, y, 64, 24);
        nameEditors[(size_t) r].setBounds(120, y, 120, 24);
        selectionLabels[(size_t) r].setBounds(248, y, 72, 24);
        selectionBoxes[(size_t) r].setBounds(320, y, 316, 24);
    }
}
