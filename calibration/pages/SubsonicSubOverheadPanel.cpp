/*
 * Builds the tuning pane's top row and keeps it in step with the mixer in the engine's editing
 * copy. updateFromParameters reads bass_hp_Hz and sub_overhead_dB into the controls, and the
 * listeners write edits back. Slider moves go out as live edits, and the end of a drag commits.
 * The subsonic slider's minimum stands for a stored 0 Hz, so stored values below 20 Hz show as OFF
 * and the OFF position stores 0. With software_type 2000 the sub overhead controls are hidden and
 * the slider takes their width.
 */
#include "SubsonicSubOverheadPanel.h"

#include "TuningPanelLook.h"

#include <cmath>

SubsonicSubOverheadPanel::SubsonicSubOverheadPanel(QLYDelegate& e) : engine(e)
{
    group.setTextLabelPosition(juce::Justification::centredLeft);
    addAndMakeVisible(group);

    tuning_look::setUpLabel(subsonicLabel);
    addAndMakeVisible(subsonicLabel);

    // Whole-hertz steps from subsonicOff up to 100 Hz.
    tuning_look::setUpSlider(subsonicSlider, subsonicOff, 100.0, 1.0, 55, " Hz");
    const juce::String off("OFF");
    subsonicSlider.setStartText(&off);
    subsonicSlider.addListener(this);
    addAndMakeVisible(subsonicSlider);

    tuning_look::setUpLabel(subOverheadLabel);
    addAndMakeVisible(subOverheadLabel);

    subOverheadField.setRange(-20.0, 20.0, 0.5, 1.0);
    subOverheadField.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    subOverheadField.setJustificationType(juce::Justification::centredLeft);
    subOverheadField.setEditable(true, true, false);
    subOverheadField.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    subOverheadField.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    subOverheadField.addListener(this);
    addAndMakeVisible(subOverheadField);

    if (engine.projectImage.software_type == 2000) {
        subOverheadLabel.setVisible(false);
        subOverheadField.setVisible(false);
    }
    setSize(600, 400);
}

SubsonicSubOverheadPanel::~SubsonicSubOverheadPanel() = default;

void SubsonicSubOverheadPanel::updateFromParameters()
{
    const qly_mixer& m = engine.projectImage.mixer;
    subOverheadField.setValue(m.sub_overhead_dB);
    // A stored 0 (filter off), or any value under 20 Hz, puts the slider on its OFF position.
    subsonicSlider.setValue(m.bass_hp_Hz < 20.0f ? subsonicOff : static_cast<double>(m.bass_hp_Hz),
                            juce::dontSendNotification);
}

void SubsonicSubOverheadPanel::updateEnabledState()
{
    const bool sub = engine.projectImage.measurement.subs != 0;
    subOverheadLabel.setEnabled(sub);
    subOverheadField.setEnabled(sub);
}

void SubsonicSubOverheadPanel::storeSubsonic()
{
    const double v = subsonicSlider.getValue();
    // The small tolerance catches the OFF position despite floating-point rounding; for example
    // 19.0 stores 0 and 45.4 stores 45.
    engine.projectImage.mixer.bass_hp_Hz = v <= subsonicOff + 0.001 ? 0.0f : static_cast<float>(std::round(v));
}

void SubsonicSubOverheadPanel::sliderValueChanged(juce::Slider* slider)
{
    if (slider != &subsonicSlider)
        return;
    storeSubsonic();
    engine.liveEdit();
}

void SubsonicSubOverheadPanel::sliderDragEnded(juce::Slider* slider)
{
    if (slider != &subsonicSlider)
        return;
    storeSubsonic();
    engine.commitEdit();
}

void SubsonicSubOverheadPanel::labelTextChanged(juce::Label* label)
{
    if (label != &subOverheadField)
        return;
    // A typed value reaches the device at once; the pane shows it at its next refresh.
    engine.projectImage.mixer.sub_overhead_dB = static_cast<float>(std::round(subOverheadField.getValue() * 2.0) * 0.5);
    engine.liveEdit();
}

void SubsonicSubOverheadPanel::resized()
{
    const int w = getWidth();
    group.setBounds(0, 0, w, 40);
    subsonicLabel.setBounds(12, 12, 100, 24);
    subOverheadLabel.setBounds(w - 160, 12, 96, 24);
    subOverheadField.setBounds(w - 64, 12, 56, 24);
    // At a width of 600 the slider spans 112 to 436, which leaves room for the sub overhead
    // caption at 440.
    juce::Rectangle<int> slider(112, 12, w - 276, 24);
    if (engine.projectImage.software_type == 2000)
        slider = slider.withRight(subOverheadField.getRight());
    subsonicSlider.setBounds(slider);
}

void SubsonicSubOverheadPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
