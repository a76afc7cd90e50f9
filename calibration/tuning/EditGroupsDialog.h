// The body of the "Edit Loudspeaker Groups" and "Edit Mic Positions Groups"
// windows: the 28 groups of the engine's main settings, fourteen at a time.
// Every toggle click, member change and page switch stores the shown page and
// commits the main settings at once.
//
// The launcher calls storeGroups() after "OK" (so a name typed last is kept);
// after "Cancel" it puts back the group tables it copied before the window
// opened (restoreGroups() does the same from the dialog's own copy).
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/MultiselectComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

class EditGroupsDialog : public GroupsDialogBody,
                         public MultiselectComboBox::Listener,
                         public juce::Button::Listener,
                         public juce::ComboBox::Listener
{
public:
    // Which groups the dialog edits (its mode).
    enum EditGroupsKind
    {
        loudspeakerGroups = 0,   // main.spk_group_*, members among the loudspeakers
        micPositionGroups = 1    // main.mic_group_*, members among the microphone positions
    };

    static constexpr int numRows = 14;

    // Shows groups 1 to 14 of mode (an EditGroupsKind) from the engine's
    // working image, and remembers the mode's group tables as they are now.
    EditGroupsDialog(QLYDelegate& engine, int mode);
    ~EditGroupsDialog() override;

    // Fills the rows with the page that the page combo selects.
    void showGroups();
    // Writes the rows into the groups they show and commits the main settings.
    void storeGroups() override;
    // Writes the group tables back as they were when the dialog opened and
    // commits the main settings.
    void restoreGroups();

    void buttonClicked(juce::Button* button) override;
    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    std::array<juce::ToggleButton, numRows> toggles;
    std::array<juce::TextEditor, numRows> nameEditors;
    std::array<juce::Label, numRows> selectionLabels;
    std::array<MultiselectComboBox, numRows> selectionBoxes;
    juce::ComboBox pageCombo { "combo box" };

private:
    struct Table
    {
        int* active;
        qly_name* names;
        uint64_t* masks;
        int numChannels;             // limited to the channel-name table
        const qly_name* channelNames;
    };
    Table table() const;

    QLYDelegate& engine;
    const int mode;
    int shownFirst = 0;              // group index (0-based) of row 0 as shown

    // The mode's tables when the dialog opened.
    int openingActive[QLY_PROJECT_GROUPS] {};
    qly_name openingNames[QLY_PROJECT_GROUPS] {};
    uint64_t openingMasks[QLY_PROJECT_GROUPS] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditGroupsDialog)
};
