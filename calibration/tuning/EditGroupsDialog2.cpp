/*
 * Edits the GUI presets kept in the main settings. Each row has an active toggle, a name, a set of
 * loudspeaker groups, one microphone group, a Mean toggle and a reference microphone position.
 * updateFromParameters() rebuilds every row's lists from the project image, and storeSelections()
 * reads the rows back into that image in place; no engine setter is called here. A plain combo
 * change stores and then rebuilds, because the reference list depends on which microphone group is
 * chosen.
 */
#include "EditGroupsDialog2.h"

#include "DialogControls.h"
#include "NameSlot.h"

#include <cstdint>

EditGroupsDialog2::EditGroupsDialog2(QLYDelegate& e) : engine(e)
{
    for (int r = 0; r < numRows; ++r)
    {
        const auto i = (size_t) r;
        activeToggles[i].setName("toggle button");
        activeToggles[i].setButtonText("Name");
        addAndMakeVisible(activeToggles[i]);

        auto& editor = nameEditors[i];
        editor.setName("text editor");
        editor.setMultiLine(false);
        // Return does not add a line, so a name stays on one line.
        editor.setReturnKeyStartsNewLine(false);
        editor.setReadOnly(false);
        editor.setScrollbarsShown(false);
        editor.setCaretVisible(true);
        editor.setPopupMenuEnabled(true);
        editor.setTooltip("Spk-Mic Selection Name");
        addAndMakeVisible(editor);

        const std::pair<juce::Label*, const char*> captions[] = {
            { &loudspeakerLabels[i], "Spk\n" }, { &microphoneLabels[i], "Mic" }, { &referenceLabels[i], "Ref" }
        };
        for (auto [label, text] : captions)
        {
            label->setName("label");
            label->setText(text, juce::dontSendNotification);
            dialog_controls::setUpCaption(*label);
            addAndMakeVisible(*label);
        }

        loudspeakerBoxes[i].setName("loudspeaker select combo box");
        loudspeakerBoxes[i].setExplicitFocusOrder(1);
        loudspeakerBoxes[i].allowNoneTicked = false;
        addAndMakeVisible(loudspeakerBoxes[i]);

        // The microphone-group and reference boxes are ordinary single-choice combo boxes and
        // share the common set-up.
        for (auto* box : { &microphoneGroupBoxes[i], &referenceBoxes[i] })
        {
            box->setName("combo box");
            dialog_controls::setUpComboBox(*box);
            addAndMakeVisible(*box);
        }

        meanToggles[i].setName("toggle button");
        meanToggles[i].setButtonText("Mean");
        addAndMakeVisible(meanToggles[i]);
    }

    setSize(900, 500);

    // Listeners are attached only after every row is fully built, so no callback stores a
    // half-built row.
    for (int r = 0; r < numRows; ++r)
    {
        const auto i = (size_t) r;
        activeToggles[i].addListener(this);
        meanToggles[i].addListener(this);
        microphoneGroupBoxes[i].addListener(this);
        referenceBoxes[i].addListener(this);
    }
    for (auto& box : loudspeakerBoxes)
        box.addListener(this);

    updateFromParameters();
}

EditGroupsDialog2::~EditGroupsDialog2() = default;

void EditGroupsDialog2::updateFromParameters()
{
    qly_main_settings& main = engine.projectImage.main;
    const qly_measurement_settings& measurement = engine.projectImage.measurement;
    // Clamping keeps the position loop within names_mic, and a negative count becomes 0.
    const int numPositions = juce::jlimit(0, QLY_PROJECT_MICS, measurement.nchan_mic);

    for (int r = 0; r < numRows; ++r)
    {
        const auto i = (size_t) r;
        // Loading sets states without notification, so it does not call buttonClicked() and store.
        activeToggles[i].setToggleState(main.gui_preset_on[r] != 0, juce::dontSendNotification);
        meanToggles[i].setToggleState(main.gui_preset_mean[r] != 0, juce::dontSendNotification);
        nameEditors[i].setText(name_slot::read(main.gui_preset_name[r]), false);

        auto& speakers = loudspeakerBoxes[i];
        speakers.clear();
        for (int g = 1; g <= QLY_PROJECT_GROUPS; ++g)
        {
            // Only active loudspeaker groups are offered. Item ID g is group number g and maps to
            // bit g - 1 of gui_preset_spk_groups.
            if (main.spk_group_on[g - 1] == 0)
                continue;
            speakers.addItem(name_slot::read(main.spk_group_name[g - 1]), g);   // an empty name is not listed
            speakers.setItemTicked(g, ((main.gui_preset_spk_groups[r] >> (g - 1)) & 1u) != 0);
        }

        auto& micGroups = microphoneGroupBoxes[i];
        // Clearing without notification keeps a rebuild from calling comboBoxChanged() again.
        micGroups.clear(juce::dontSendNotification);
        for (int g = 1; g <= QLY_PROJECT_GROUPS; ++g)
        {
            const juce::String name = name_slot::read(main.mic_group_name[g - 1]);
            if (main.mic_group_on[g - 1] != 0 && name.isNotEmpty())
                micGroups.addItem(name, g);
        }
        // A group that is not offered leaves the box empty.
        micGroups.setSelectedId(juce::jlimit(-1, QLY_PROJECT_GROUPS, main.gui_preset_mic_group[r]) + 1,
                                juce::dontSendNotification);

        auto& reference = referenceBoxes[i];
        reference.clear(juce::dontSendNotification);
        // "None" (ID 1) stands for reference -1, and position k gets ID k + 2, so position 0 is ID
        // 2.
        reference.addItem("None", 1);
        if (numPositions < 1)
        {
            // With no microphone positions the stored reference is reset, so this load also writes
            // to the image.
            main.gui_preset_ref[r] = -1;
        }
        else
        {
            const int m = main.gui_preset_mic_group[r];
            // A missing or out-of-range microphone group has no members, so only "None" is offered
            // and the reference is reset to -1.
            const uint64_t members = m >= 0 && m < QLY_PROJECT_GROUPS ? main.mic_group[m] : 0;
            bool referenceIsMember = false;
            for (int k = 0; k < numPositions; ++k)
            {
                if (((members >> k) & 1u) == 0)
                    continue;
                const juce::String name = name_slot::read(measurement.names_mic[k]);
                if (name.isNotEmpty())
                    reference.addItem(name, k + 2);
                // Membership is checked by bit, not by name. A member position with an empty name
                // keeps its reference here but has no item to select, so the box shows nothing and
                // the next store writes -1.
                if (k == main.gui_preset_ref[r])
                    referenceIsMember = true;
            }
            if (!referenceIsMember)
                main.gui_preset_ref[r] = -1;
        }
        // Reference -1 selects ID 1 ("None"), and position 5 selects ID 7.
        reference.setSelectedId(main.gui_preset_ref[r] + 2, juce::dontSendNotification);
    }
}

void EditGroupsDialog2::storeSelections()
{
    qly_main_settings& main = engine.projectImage.main;
    for (int r = 0; r < numRows; ++r)
    {
        const auto i = (size_t) r;
        main.gui_preset_on[r] = activeToggles[i].getToggleState() ? 1 : 0;
        main.gui_preset_mean[r] = meanToggles[i].getToggleState() ? 1 : 0;
        name_slot::write(main.gui_preset_name[r], nameEditors[i].getText());

        uint64_t groups = 0;
        const auto& speakers = loudspeakerBoxes[i];
        // Only groups listed in the box can set a bit, so bits of inactive loudspeaker groups are
        // dropped on every store.
        for (int g = 1; g <= QLY_PROJECT_GROUPS; ++g)
            if (speakers.indexOfItemId(g) >= 0 && speakers.isItemTicked(g))
                groups |= uint64_t(1) << (g - 1);
        main.gui_preset_spk_groups[r] = groups;

        // ID 0 (nothing selected) gives -1, and ID 4 gives group index 3.
        main.gui_preset_mic_group[r] = microphoneGroupBoxes[i].getSelectedId() - 1;
        // "None" and no choice at all (a position whose name is empty) are both none.
        const int referenceId = referenceBoxes[i].getSelectedId();
        // ID 2 gives position 0. ID 1 and ID 0 both give -1.
        main.gui_preset_ref[r] = referenceId >= 2 ? referenceId - 2 : -1;
    }
}

void EditGroupsDialog2::multiselectComboBoxChanged(MultiselectComboBox*)
{
    storeSelections();
}

void EditGroupsDialog2::buttonClicked(juce::Button*)
{
    storeSelections();
}

void EditGroupsDialog2::comboBoxChanged(juce::ComboBox*)
{
    // Storing first lets the rebuild read the new microphone group. The rebuild then resets any
    // reference position that is not a member of that group.
    storeSelections();
    updateFromParameters();
}

void EditGroupsDialog2::paint(juce::Graphics&) {}

void EditGroupsDialog2::resized()
{
    for (int r = 0; r < numRows; ++r)
    {
        const auto i = (size_t) r;
        // Rows start at y = 24 and are 32 px apart. The columns are fixed pixel offsets within the
        // 900 px width.
        const int y = 24 + 32 * r;
        activeToggles[i].setBounds(0, y, 64, 24);
        nameEditors[i].setBounds(72, y, 120, 24);
        loudspeakerLabels[i].setBounds(197, y, 35, 24);
        loudspeakerBoxes[i].setBounds(232, y, 200, 24);
        microphoneLabels[i].setBounds(437, y, 35, 24);
        microphoneGroupBoxes[i].setBounds(472, y, 200, 24);
        meanToggles[i].setBounds(680, y, 62, 24);
        referenceLabels[i].setBounds(746, y, 35, 24);
        referenceBoxes[i].setBounds(784, y, 100, 24);
    }
}
