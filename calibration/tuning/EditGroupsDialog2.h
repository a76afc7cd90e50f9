// The body of the "Edit Spk-Mic Selections" window: the engine's 14 stored
// loudspeaker-microphone selections, one row each. The dialog writes its rows
// into the engine's working image on every toggle click, tick change and box
// choice, and commits nothing: after "Cancel" the launcher copies the stored
// main settings back over the working image, and the results page commits the
// working image afterwards. The launcher calls storeSelections() after "OK",
// so a name typed last is kept.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/MultiselectComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class EditGroupsDialog2 : public SelectionsDialogBody,
                          public MultiselectComboBox::Listener,
                          public juce::Button::Listener,
                          public juce::ComboBox::Listener
{
public:
    static constexpr int numRows = QLY_PROJECT_SELECTIONS;

    // Fills the rows from the engine's working image (see updateFromParameters).
    explicit EditGroupsDialog2(QLYDelegate& engine);
    ~EditGroupsDialog2() override;

    // Sets every row from the working image without notifications. A
    // reference that is not a position of the row's microphone group is set
    // to -1 in the working image.
    void updateFromParameters();
    // Writes every row into the working image; notifies nobody.
    void storeSelections() override;

    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The controls of each row, indexed by row.
    std::array<juce::ToggleButton, numRows> activeToggles;
    std::array<juce::TextEditor, numRows> nameEditors;
    std::array<juce::Label, numRows> loudspeakerLabels;
    std::array<MultiselectComboBox, numRows> loudspeakerBoxes;
    std::array<juce::Label, numRows> microphoneLabels;
    std::array<juce::ComboBox, numRows> microphoneGroupBoxes;
    std::array<juce::ToggleButton, numRows> meanToggles;
    std::array<juce::Label, numRows> referenceLabels;
    std::array<juce::ComboBox, numRows> referenceBoxes;

private:
    QLYDelegate& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditGroupsDialog2)
};
