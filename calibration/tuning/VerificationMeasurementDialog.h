// The body of the "Verification Measurement" window: which blocks of the
// current tuning the device applies while measuring, and the microphone
// position. It starts from the tuning's apply flags and the first position;
// the engine reads it after "Measure".
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VerificationMeasurementDialog : public VerificationDialogBody,
                                      public juce::Button::Listener,
                                      public juce::ComboBox::Listener
{
public:
    explicit VerificationMeasurementDialog(QLYDelegate& engine);
    ~VerificationMeasurementDialog() override;

    // The four toggles and the chosen position (-1 when none is chosen);
    // returns the position.
    int getOptions(VerificationOptions& options) override;

    void buttonClicked(juce::Button*) override {}
    void comboBoxChanged(juce::ComboBox*) override {}
    void resized() override {}
    void paint(juce::Graphics&) override {}

private:
    QLYDelegate& engine;

public:
    juce::ToggleButton gainDelayToggle {"Apply Gain/Delay"};
    juce::ToggleButton eqToggle {"Apply EQs"};
    juce::ToggleButton bassManagementToggle {"Apply BMGT and Crossovers"};
    juce::ComboBox micCombo {"Microphone Positions"};
    juce::ToggleButton toneControlToggle {"apply tone control"};
    juce::Label micCaption {"new label", "Microphone position"};
    juce::Label processingCaption {"new label", "Zor processing"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VerificationMeasurementDialog)
};
