/*
 * Builds the section chooser: a right-aligned prompt and five named toggles, each with a caption
 * and tooltip and all ticked, in a fixed 384 by 152 area. The two setters reach four of the
 * toggles; the loudspeaker toggle is reached only through its public member.
 */
#include "ZorOpenSettingsDialog.h"

ZorOpenSettingsDialog::ZorOpenSettingsDialog()
{
    label.setText("Load the following settings:", juce::dontSendNotification);
    label.setFont(juce::Font(15.0f, juce::Font::plain));
    label.setJustificationType(juce::Justification::centredRight);
    label.setEditable(false, false, false);
    addAndMakeVisible(label);

    // Toggle holds references to the member buttons, so one loop sets up all five.
    struct Toggle { juce::ToggleButton& button; const char* name; const char* text; const char* tooltip; };
    const Toggle toggles[] = {
        { soundSettings, "soundSettings", "Sound Settings",
          "Immersive audio, tone control, ON/OFF for bass management and calibration" },
        { inputs, "inputs", "Inputs", "Name, mappings, gain/delay" },
        { outputs, "outputs", "Outputs", "Gain/delay, equalizers, bass management" },
        { loudspeakerSetup, "loudspeakerSetup", "Loudspeaker Setup", "Loudspeaker setup" },
        { controls, "controls", "Misc", "Current input, display, remote settings, ..." },
    };
    for (const Toggle& t : toggles)
    {
        t.button.setName(t.name);
        t.button.setButtonText(t.text);
        t.button.setTooltip(t.tooltip);
        // The ticks are set without notification, so no listener runs during construction.
        t.button.setToggleState(true, juce::dontSendNotification);
        addAndMakeVisible(t.button);
    }
    setSize(384, 152);
}

void ZorOpenSettingsDialog::setToggles(bool sound, bool in, bool out, bool misc)
{
    soundSettings.setToggleState(sound, juce::dontSendNotification);
    inputs.setToggleState(in, juce::dontSendNotification);
    outputs.setToggleState(out, juce::dontSendNotification);
    controls.setToggleState(misc, juce::dontSendNotification);
}

void ZorOpenSettingsDialog::setTogglesEnabled(bool sound, bool in, bool out, bool misc)
{
    soundSettings.setEnabled(sound);
    inputs.setEnabled(in);
    outputs.setEnabled(out);
    controls.setEnabled(misc);
}

void ZorOpenSettingsDialog::resized()
{
    // The rows sit 24 px apart from y 32. The last row ends at 152, the height set in the
    // constructor.
    label.setBounds(24, 32, 184, 24);
    soundSettings.setBounds(208, 32, 144, 24);
    inputs.setBounds(208, 56, 144, 24);
    outputs.setBounds(208, 80, 144, 24);
    loudspeakerSetup.setBounds(208, 104, 144, 24);
    controls.setBounds(208, 128, 144, 24);
}
