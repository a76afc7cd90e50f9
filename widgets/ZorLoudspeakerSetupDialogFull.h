// Loudspeaker setup dialog of the models with 8 and 16 outputs: speaker
// format, subwoofer, multi-room, and the further connectors to which each of
// FL, FR, FC, RL, RR and SUB is copied. Every change is normalised for the
// model at once and shown, so the controls always show a valid setup.
#pragma once

#include "MultiselectComboBox.h"
#include "ZorLoudspeakerSetupDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class ZorLoudspeakerSetupDialogFull : public juce::Component,
                                      public ZorLoudspeakerSetupDialog,
                                      public MultiselectComboBox::Listener,
                                      public juce::ComboBox::Listener,
                                      public juce::Button::Listener
{
public:
    /** Copy roles in the order of their rows: FL, FR, FC, RL, RR, SUB. */
    enum Role { fl, fr, fc, rl, rr, sub, numRoles };

    /** The item id of output connector n in a copy combo box. */
    static int itemIdForConnector(int connector) { return connector + 2; }

    ZorLoudspeakerSetupDialogFull(int modelCode, const zor_speaker_setup& initial);
    ~ZorLoudspeakerSetupDialogFull() override;

    void getSetup(zor_speaker_setup& setup) const override;

    void paint(juce::Graphics&) override {}
    void resized() override {}
    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    const int modelCode;

private:
    zor_speaker_setup lastApplied {};   // the setup last applied to the controls
    zor_speaker_setup lastShown {};     // the controls right after the last apply
    bool lastAppliedValid = false;      // nothing applied yet: the first setup is always applied

public:
    std::unique_ptr<juce::Label> setupLabel;
    std::unique_ptr<juce::Label> subLabel;
    std::unique_ptr<juce::ComboBox> setupComboBox;
    std::unique_ptr<juce::ComboBox> subComboBox;
    std::unique_ptr<juce::ToggleButton> multiRoomButton;
    std::array<std::unique_ptr<juce::Label>, numRoles> copyLabels;
    std::array<std::unique_ptr<MultiselectComboBox>, numRoles> copyComboBoxes;

private:
    /** The controls as they stand, before normalisation. */
    zor_speaker_setup readControls() const;
    void refresh();
    void applySetup(const zor_speaker_setup& setup);
    void enableItems(const zor_speaker_setup& setup);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZorLoudspeakerSetupDialogFull)
};
