/*
 * Builds the distortion tab's controls and keeps them in step with engine.projectImage.distortion.
 * updateFromParameters copies that struct into the widgets without notifications and then redraws.
 * Each listener writes the changed field back into the same struct and hands the whole struct to
 * engine.setDistortionSettings. Combo boxes and drag ends also redraw through updateGraph, while a
 * typed range value and a harmonics step only commit. Combo box ids are the stored indices plus
 * one.
 */
#include "DistortionComponent.h"

DistortionComponent::DistortionComponent(QLYDelegate& e) : ResultView(e, 0, true)
{
    // The base class is given the ten GraphCurve records that this view owns, as a pointer and a
    // count.
    attachCurves(records.data(), static_cast<int>(records.size()));

    addLabel(speakerLabel, "spk label", "Loudspeaker", { 8, 8, 96, 24 });
    addComboBox(speakerBox, "spk combo box", "Select loudspeaker for distortion computation", { 108, 4, 316, 24 },
                this);
    addLabel(micLabel, "mic label", "Microphone", { 8, 32, 96, 24 });
    addComboBox(micBox, "mic combo box", "Select microphone position for distortion computation",
                { 108, 32, 316, 24 }, this);
    addLabel(directSoundLabel, "direct sound label", "Fundamental", { 12, 60, 92, 24 });

    addDirectSoundRange(directSoundRange, { 108, 60, 278, 24 }, this);

    addLabel(scaleLabel, "amplitude scale label", "scale", { 388, 60, 40, 24 });
    addSlider(scaleSlider, "amplitude scale slider", " dB", -100.0, 6.0, 1.0, { 428, 60, 200, 24 }, this);

    addToggle(normalizeToggle, "normalize toggle button", "Normalize", { 16, 80, 88, 24 }, this);
    normalizeToggle.setTooltip("Normalise distortion spectra");
    // Hidden, yet updateFromParameters still sets it from the stored flag and buttonClicked still
    // writes it back.
    normalizeToggle.setVisible(false);

    addLabel(harmonicsLabel, "amplitude scale label", "Numer of harmonics", { 428, 6, 140, 24 });
    harmonicsSlider.setName("number of harmonics slider");
    harmonicsSlider.setSliderStyle(juce::Slider::IncDecButtons);
    harmonicsSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 30, 20);
    // The count steps by one from 1 to 6; its editable text box is 30 pixels wide, left of the
    // buttons.
    harmonicsSlider.setRange(minHarmonics, maxHarmonics, 1.0);
    harmonicsSlider.setTooltip("Number of harmonics to show and use for THD computation");
    harmonicsSlider.setBounds(568, 4, 92, 24);
    harmonicsSlider.addListener(this);
    addAndMakeVisible(harmonicsSlider);

    addComboBox(typeBox, "distortion combo box", "Distortion types", { 428, 32, 228, 24 }, this);
    // Item ids run from 1 to 5 in this order, and comboBoxChanged stores id - 1, so "Spectra and
    // Impulse Response" is type 0.
    int id = 1;
    for (const char* text : { "Spectra and Impulse Response", "Harmonic Distortion", "Simultaneous Distortion",
                              "Perceptual Harmonic Distortion", "Perceptual Simultaneous Distortion" })
        typeBox.addItem(text, id++);

    setSize(600, 400);
}

DistortionComponent::~DistortionComponent() = default;

void DistortionComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_distortion& v = p.distortion;
    setDirectSoundWindow(directSoundRange);
    directSoundRange.setMinAndMaxValues(v.ds_start_ms, v.ds_stop_ms);
    // Values are set without notification so that refreshing never writes them back to the engine.
    scaleSlider.setValue(v.ds_y_range_dB, juce::dontSendNotification);
    // The engine computes with the nearest count the view offers.
    harmonicsSlider.setValue(juce::jlimit(minHarmonics, maxHarmonics, v.n_harmonics), juce::dontSendNotification);

    fillSpeakerBox(speakerBox, false, v.spk);
    fillMicBox(micBox, false, false, v.mic);

    // The stored type is zero-based, so type 2 selects id 3, "Simultaneous Distortion".
    typeBox.setSelectedId(v.type + 1, juce::dontSendNotification);
    normalizeToggle.setToggleState(v.normalize != 0, juce::dontSendNotification);

    updateGraph();
}

void DistortionComponent::updateGraph()
{
    QLYDelegate::ViewCurves out;
    // The lambda lets fetchCurves run the engine's distortion computation into out; curves are
    // drawn only when it returns true, with the stored legend setting.
    if (fetchCurves(out, [this](QLYDelegate::ViewCurves& o) { engine.computeDistortionPlot(o); }))
        showFrequencyCurves(out, numCurveRecords, out.range, engine.projectImage.distortion.legend);
}

void DistortionComponent::updateAxes()
{
    updateSpectrumAxes("gain [dB]");
}

void DistortionComponent::storeWindow()
{
    qly_view_distortion& v = engine.projectImage.distortion;
    // The range slider's minimum and maximum, in milliseconds, become the start and end of the
    // fundamental's window.
    v.ds_start_ms = static_cast<float>(directSoundRange.slider->getMinValue());
    v.ds_stop_ms = static_cast<float>(directSoundRange.slider->getMaxValue());
}

void DistortionComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_view_distortion& v = engine.projectImage.distortion;
    // Ids are indices plus one, so the first item stores 0 and a box with nothing selected (id 0)
    // stores -1.
    const int id = box->getSelectedId();
    if (box == &speakerBox)
        v.spk = id - 1;
    else if (box == &micBox)
        v.mic = id - 1;
    else if (box == &typeBox)
        v.type = id - 1;
    else
        return;
    engine.setDistortionSettings(v);
    updateGraph();
}

void DistortionComponent::sliderValueChanged(juce::Slider* slider)
{
    qly_view_distortion& v = engine.projectImage.distortion;
    if (directSoundRange.isInnerSlider(slider))
    {
        // A value typed into a field commits at once; a drag commits at its end.
        if (directSoundRange.getThumbBeingDragged() >= 0)
            return;
        storeWindow();
    }
    else if (slider == &harmonicsSlider)
    {
        // Every step commits.
        v.n_harmonics = static_cast<int>(harmonicsSlider.getValue());
    }
    else
    {
        // The scale slider falls through here; its value is stored only in sliderDragEnded.
        return;
    }
    // Settings are sent without calling updateGraph on this path.
    engine.setDistortionSettings(v);
}

void DistortionComponent::sliderDragEnded(juce::Slider* slider)
{
    qly_view_distortion& v = engine.projectImage.distortion;
    // A range drag and a scale drag each commit once, here, and then redraw.
    if (directSoundRange.isInnerSlider(slider))
        storeWindow();
    else if (slider == &scaleSlider)
        v.ds_y_range_dB = static_cast<float>(scaleSlider.getValue());
    else
        return;
    engine.setDistortionSettings(v);
    updateGraph();
}

void DistortionComponent::buttonClicked(juce::Button* button)
{
    // Only the hidden normalise toggle is handled; it stores 1 or 0 and commits without a redraw.
    if (button != &normalizeToggle)
        return;
    qly_view_distortion& v = engine.projectImage.distortion;
    v.normalize = normalizeToggle.getToggleState() ? 1 : 0;
    engine.setDistortionSettings(v);
}
