/*
 * Connects the tone-control pane to the mixer in the engine's editing copy. updateFromParameters
 * sets the toggle and the four sliders without notifications. A slider move is stored and sent as
 * a live edit; the end of its drag stores it again and commits. The toggle commits at once.
 * storeSliderValue is the one place that maps each slider to its mixer field.
 */
#include "ToneControlPanel.h"

#include "TuningPanelLook.h"

#include <cmath>

ToneControlPanel::ToneControlPanel(QLYDelegate& e) : engine(e)
{
    group.setTextLabelPosition(juce::Justification::centredLeft);
    addAndMakeVisible(group);

    tuning_look::setUpSlider(bassFreqSlider, 40.0, 1000.0, 1.0, 60, " Hz");
    // Puts 200 Hz at the slider's centre, so the low frequencies get more travel; the treble
    // slider does the same with 4500 Hz.
    bassFreqSlider.setSkewFactorFromMidPoint(200.0);
    tuning_look::setUpSlider(bassGainSlider, -12.0, 12.0, 0.1, 60, " dB");
    tuning_look::setUpSlider(trebleFreqSlider, 1000.0, 20000.0, 1.0, 60, " Hz");
    trebleFreqSlider.setSkewFactorFromMidPoint(4500.0);
    tuning_look::setUpSlider(trebleGainSlider, -12.0, 12.0, 0.1, 60, " dB");
    // Holding Ctrl, Alt or Command switches these two frequency sliders to velocity mode; a plain
    // drag stays normal.
    tuning_look::useVelocityWithModifier(bassFreqSlider);
    tuning_look::useVelocityWithModifier(trebleFreqSlider);
    bassFreqSlider.setExplicitFocusOrder(2);
    bassGainSlider.setExplicitFocusOrder(3);
    trebleFreqSlider.setExplicitFocusOrder(4);
    trebleGainSlider.setExplicitFocusOrder(4);
    for (juce::Slider* s : {&bassFreqSlider, &bassGainSlider, &trebleFreqSlider, &trebleGainSlider}) {
        s->addListener(this);
        addAndMakeVisible(*s);
    }

    for (juce::Label* l : {&bassLabel, &trebleLabel}) {
        tuning_look::setUpLabel(*l);
        addAndMakeVisible(*l);
    }

    applyToggle.setButtonText("Tone Control");
    applyToggle.setExplicitFocusOrder(1);
    // The toggle's bounds are fixed here, and resized does not move it.
    applyToggle.setBounds(0, 0, 108, 24);
    applyToggle.addListener(this);
    addAndMakeVisible(applyToggle);

    setSize(600, 400);
}

ToneControlPanel::~ToneControlPanel() = default;

void ToneControlPanel::updateFromParameters()
{
    const qly_mixer& m = engine.projectImage.mixer;
    const auto n = juce::dontSendNotification;
    applyToggle.setToggleState(m.apply_tc != 0, n);
    bassFreqSlider.setValue(m.bass_freq, n);
    bassGainSlider.setValue(m.bass_gain, n);
    trebleFreqSlider.setValue(m.treble_freq, n);
    trebleGainSlider.setValue(m.treble_gain, n);
}

bool ToneControlPanel::storeSliderValue(juce::Slider* slider)
{
    qly_mixer& m = engine.projectImage.mixer;
    const double v = slider->getValue();
    if (slider == &bassFreqSlider)
        m.bass_freq = static_cast<float>(std::round(v));
    else if (slider == &bassGainSlider)
        m.bass_gain = static_cast<float>(v);
    else if (slider == &trebleFreqSlider)
        m.treble_freq = static_cast<float>(std::round(v));
    else if (slider == &trebleGainSlider)
        m.treble_gain = static_cast<float>(v);
    else
        return false;
    return true;
}

void ToneControlPanel::sliderValueChanged(juce::Slider* slider)
{
    if (storeSliderValue(slider))
        engine.liveEdit();
}

void ToneControlPanel::sliderDragEnded(juce::Slider* slider)
{
    if (storeSliderValue(slider))
        engine.commitEdit();
}

void ToneControlPanel::buttonClicked(juce::Button* button)
{
    if (button != &applyToggle)
        return;
    engine.projectImage.mixer.apply_tc = applyToggle.getToggleState() ? 1 : 0;
    engine.commitEdit();
}

void ToneControlPanel::resized()
{
    const int w = getWidth();
    // Each slider is 44.9% of the width; for example a width of 600 gives 269 pixels, so the bass
    // gain slider starts at 324.
    const int b = juce::roundToInt(static_cast<float>(w) * 0.449f);
    group.setBounds(0, 16, w, 70);
    bassLabel.setBounds(0, 30, 52, 24);
    trebleLabel.setBounds(0, 54, 52, 24);
    bassFreqSlider.setBounds(56, 30, b, 24);
    bassGainSlider.setBounds(w - b - 7, 30, b, 24);
    trebleFreqSlider.setBounds(56, 54, b, 24);
    trebleGainSlider.setBounds(w - b - 8, 54, b, 24);
}

void ToneControlPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
