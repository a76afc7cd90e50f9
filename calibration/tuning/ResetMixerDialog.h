// The body of the "Reset Mixer" window: whether the reset clears the gains,
// delays and polarities and whether it clears the equalisers. Both start on.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ResetMixerDialog : public ResetMixerDialogBody
{
public:
    ResetMixerDialog();
    ~ResetMixerDialog() override;

    bool getGainDelay() const { return gainDelayToggle.getToggleState(); }
    bool getEqualizer() const { return equalizerToggle.getToggleState(); }

    bool resetGainDelay() const override { return getGainDelay(); }
    bool resetEqualizer() const override { return getEqualizer(); }

    void resized() override {}
    void paint(juce::Graphics&) override {}

    juce::Label caption {"new label", "Reset the following:"};
    juce::ToggleButton gainDelayToggle {"gainDelay"};
    juce::ToggleButton equalizerToggle {"equalizer"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ResetMixerDialog)
};
