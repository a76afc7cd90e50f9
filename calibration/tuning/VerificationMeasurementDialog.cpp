/*
 * Builds the verification body. The constructor lays out four toggles and a position combo and
 * sets them from the working image's mixer apply flags and measurement names. getOptions copies
 * their state out. The change callbacks do nothing, so the controls are only read when getOptions
 * runs.
 */
#include "VerificationMeasurementDialog.h"

#include "NameSlot.h"

namespace {

void setUpCaption(juce::Label& label)
{
    label.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    label.setJustificationType(juce::Justification::centredLeft);
    label.setEditable(false, false, false);
    label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

}  // namespace

VerificationMeasurementDialog::VerificationMeasurementDialog(QLYDelegate& e) : engine(e)
{
    // Each entry binds a toggle to its text and its row; rows step down by 24 pixels from 60.
    struct Toggle
    {
        juce::ToggleButton& toggle;
        const char* text;
        int y;
    };
    const Toggle toggles[] = {
        {gainDelayToggle, "Gains / Delays", 60},
        {eqToggle, "Equalizer", 84},
        {bassManagementToggle, "Bass Management & Crossovers", 108},
        {toneControlToggle, "Tone Control", 132},
    };
    for (const Toggle& t : toggles) {
        t.toggle.setButtonText(t.text);
        t.toggle.setBounds(296, t.y, 224, 24);
        t.toggle.addListener(this);
        addAndMakeVisible(t.toggle);
    }

    micCombo.setEditableText(false);
    micCombo.setJustificationType(juce::Justification::centredLeft);
    micCombo.setTextWhenNothingSelected({});
    micCombo.setTextWhenNoChoicesAvailable("(no choices)");
    micCombo.setBounds(40, 60, 224, 24);
    micCombo.addListener(this);
    addAndMakeVisible(micCombo);

    setUpCaption(micCaption);
    micCaption.setBounds(40, 32, 144, 24);
    addAndMakeVisible(micCaption);
    setUpCaption(processingCaption);
    processingCaption.setBounds(296, 32, 224, 24);
    addAndMakeVisible(processingCaption);

    const qly_project& p = engine.projectImage;
    const auto n = juce::dontSendNotification;
    gainDelayToggle.setToggleState(p.mixer.apply_trim != 0, n);
    eqToggle.setToggleState(p.mixer.apply_eq != 0, n);
    bassManagementToggle.setToggleState(p.mixer.apply_bm != 0, n);
    toneControlToggle.setToggleState(p.mixer.apply_tc != 0, n);

    micCombo.clear(n);
    // The channel count is clamped to 0..QLY_PROJECT_MICS before any name is read, so a negative
    // count reads no slot and an oversized one reads no slot past that limit.
    const int positions = juce::jlimit(0, QLY_PROJECT_MICS, p.measurement.nchan_mic);
    // Position i gets id i + 1 because JUCE item ids must be nonzero. Unnamed positions are
    // skipped, so the ids still match their positions but may have gaps.
    for (int i = 0; i < positions; ++i) {
        const juce::String name = name_slot::read(p.measurement.names_mic[i]);
        if (name.isNotEmpty())
            micCombo.addItem(name, i + 1);
    }
    // When position 0 is absent or unnamed, id 1 does not exist and nothing is selected.
    // getSelectedId then returns 0, and getOptions reports -1.
    micCombo.setSelectedId(1, n);

    setSize(520, 156);
}

VerificationMeasurementDialog::~VerificationMeasurementDialog() = default;

int VerificationMeasurementDialog::getOptions(VerificationOptions& options)
{
    options.applyTrim = gainDelayToggle.getToggleState();
    options.applyEq = eqToggle.getToggleState();
    options.applyBm = bassManagementToggle.getToggleState();
    options.applyTc = toneControlToggle.getToggleState();
    options.mic = micCombo.getSelectedId() - 1;
    return options.mic;
}
