/*
 * Lays out the reset-mixer body once, in the constructor, with fixed bounds because resized() does
 * nothing. A right-justified caption sits on the left and the two toggles are stacked on its
 * right. Both toggles start ticked without notifying anyone.
 */
#include "ResetMixerDialog.h"

ResetMixerDialog::ResetMixerDialog()
{
    caption.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    caption.setJustificationType(juce::Justification::centredRight);
    caption.setEditable(false, false, false);
    caption.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    caption.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    caption.setBounds(0, 0, 150, 24);
    addAndMakeVisible(caption);

    gainDelayToggle.setButtonText("Gain/Delay");
    gainDelayToggle.setConnectedEdges(juce::Button::ConnectedOnBottom);
    gainDelayToggle.setBounds(152, 0, 96, 24);
    gainDelayToggle.setToggleState(true, juce::dontSendNotification);
    addAndMakeVisible(gainDelayToggle);

    equalizerToggle.setButtonText("Equalizer");
    equalizerToggle.setConnectedEdges(juce::Button::ConnectedOnTop);
    equalizerToggle.setBounds(152, 24, 96, 24);
    equalizerToggle.setToggleState(true, juce::dontSendNotification);
    addAndMakeVisible(equalizerToggle);

    // 248 by 48 fits the 150-pixel caption, the 96-pixel toggles beside it and their two 24-pixel
    // rows.
    setSize(248, 48);
}

ResetMixerDialog::~ResetMixerDialog() = default;
