// Loudspeaker setup dialog of the 4-output model: one list of ten ready-made
// setups ("2", "2.1", ... "2 ROOMS").
#pragma once

#include "ZorLoudspeakerSetupDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ZorLoudspeakerSetupDialogList : public juce::Component,
                                      public ZorLoudspeakerSetupDialog,
                                      public juce::ComboBox::Listener
{
public:
    ZorLoudspeakerSetupDialogList(int modelCode, const zor_speaker_setup& initial);
    ~ZorLoudspeakerSetupDialogList() override;

    void getSetup(zor_speaker_setup& setup) const override;

    /** The list entry (item id 2..11) that stands for a setup. */
    static int itemIdForSetup(const zor_speaker_setup& setup);
    /** The setup of a list entry before normalisation ("2" for an unknown id). */
    static zor_speaker_setup setupForItemId(int id);

    void paint(juce::Graphics&) override {}
    void resized() override {}
    void comboBoxChanged(juce::ComboBox*) override {}

    const int modelCode;
    std::unique_ptr<juce::Label> setupLabel;
    std::unique_ptr<juce::ComboBox> setupComboBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZorLoudspeakerSetupDialogList)
};
