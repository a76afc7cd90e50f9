// The section chooser shown when settings are taken over from a file or from
// the start of the session: one toggle per group of records, all ticked when
// built. The caller puts it into an alert window and reads the ticks after the
// window has closed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZorOpenSettingsDialog : public juce::Component
{
public:
    ZorOpenSettingsDialog();

    /** Ticks of Sound Settings, Inputs, Outputs and Misc, without notification. */
    void setToggles(bool sound, bool inputs, bool outputs, bool misc);
    /** Enables or disables the same four toggles. */
    void setTogglesEnabled(bool sound, bool inputs, bool outputs, bool misc);

    void resized() override;

    juce::Label label;
    juce::ToggleButton soundSettings;    // the presets
    juce::ToggleButton inputs;           // the inputs
    juce::ToggleButton outputs;          // the calibration
    juce::ToggleButton loudspeakerSetup; // the setup's loudspeaker setup
    juce::ToggleButton controls;         // the control record and the rest of the setup

private:
    JUCE_DECLARE_NON_COPYABLE(ZorOpenSettingsDialog)
};
