/*
 * Shows the decay curves for one loudspeaker and microphone, and ties the view's controls to the
 * waterfall and main settings in the engine's editing copy. updateFromParameters sets the direct
 * sound range, the range choice, the toggles and the two position boxes, then redraws. Each
 * handled control change writes its setting, sends it to the engine and redraws through
 * updateGraph. updateGraph fetches the curves and passes them to showFrequencyCurves with
 * maxCurvesShown as its limit.
 */
#include "WaterfallComponent.h"

WaterfallComponent::WaterfallComponent(QLYDelegate& e) : ResultView(e, 2, true)
{
    attachCurves(records.data(), static_cast<int>(records.size()));

    addLabel(speakerLabel, "spk label", "Loudspeaker", { 8, 4, 96, 24 });
    addComboBox(speakerBox, "spk combo box", "Loudspeaker Position to show", { 108, 4, 316, 24 }, this);
    addLabel(micLabel, "mic label", "Microphone", { 8, 32, 96, 24 });
    addComboBox(micBox, "mic combo box", "Microphone Position to show", { 108, 32, 316, 24 }, this);
    addLabel(directSoundLabel, "direct sound label", "Direct Sound", { 8, 60, 96, 24 });

    addDirectSoundRange(directSoundRange, { 108, 60, 272, 24 }, this);

    addToggle(normalizeToggle, "normalize toggle button", "Normalize", { 386, 62, 90, 20 }, this);
    addLabel(showLabel, "show label", "Show", { 456, 4, 80, 24 });
    addToggle(eqToggle, "show eq toggle button", "Equalizer", { 540, 4, 80, 24 }, this);
    addLabel(rangeLabel, "show label", "Range", { 456, 32, 80, 24 });
    addComboBox(rangeBox, "range", nullptr, { 540, 32, 120, 24 }, this);
    // Range ids 1 to 6 map to range_idx 0 to 5.
    int id = 1;
    for (const char* text : { "100 ms", "200 ms", "300 ms", "400 ms", "600 ms", "1000 ms" })
        rangeBox.addItem(text, id++);

    setSize(600, 500);
}

WaterfallComponent::~WaterfallComponent() = default;

void WaterfallComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_waterfall& v = p.waterfall;
    // The direct sound window is set up before the stored start and stop are applied to it.
    setDirectSoundWindow(directSoundRange);
    directSoundRange.setMinAndMaxValues(v.ds_start_ms, v.ds_stop_ms);
    rangeBox.setSelectedId(v.range_idx + 1, juce::dontSendNotification);
    eqToggle.setToggleState(v.eq != 0, juce::dontSendNotification);
    normalizeToggle.setToggleState(v.normalize != 0, juce::dontSendNotification);

    fillSpeakerBox(speakerBox, true, p.main.spk_select);
    fillMicBox(micBox, true, true, v.mic);

    updateGraph();
}

void WaterfallComponent::updateGraph()
{
    QLYDelegate::ViewCurves out;
    if (fetchCurves(out, [this](QLYDelegate::ViewCurves& o) { engine.computeWaterfallPlot(o); }))
        showFrequencyCurves(out, maxCurvesShown, out.range, engine.projectImage.waterfall.legend);
}

void WaterfallComponent::updateAxes()
{
    updateSpectrumAxes(levelAxisName());
}

void WaterfallComponent::commitWindow()
{
    qly_view_waterfall& v = engine.projectImage.waterfall;
    // Both thumbs are read together, so a move of either one sends the whole window.
    v.ds_start_ms = static_cast<float>(directSoundRange.slider->getMinValue());
    v.ds_stop_ms = static_cast<float>(directSoundRange.slider->getMaxValue());
    engine.setWaterfallSettings(v);
    updateGraph();
}

void WaterfallComponent::sliderValueChanged(juce::Slider* slider)
{
    // A value typed into a field commits at once; a drag commits at its end.
    if (directSoundRange.isInnerSlider(slider) && directSoundRange.getThumbBeingDragged() < 0)
        commitWindow();
}

void WaterfallComponent::sliderDragEnded(juce::Slider* slider)
{
    if (directSoundRange.isInnerSlider(slider))
        commitWindow();
}

void WaterfallComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_project& p = engine.projectImage;
    const int id = box->getSelectedId();
    if (box == &micBox || box == &rangeBox)
    {
        (box == &micBox ? p.waterfall.mic : p.waterfall.range_idx) = id - 1;
        engine.setWaterfallSettings(p.waterfall);
    }
    else if (box == &speakerBox)
    {
        // The loudspeaker choice belongs to the main settings and goes to the engine through
        // setMainSettings.
        p.main.spk_select = id - 1;
        engine.setMainSettings(p.main);
    }
    updateGraph();
}

void WaterfallComponent::buttonClicked(juce::Button* button)
{
    qly_view_waterfall& v = engine.projectImage.waterfall;
    if (button == &eqToggle)
        v.eq = eqToggle.getToggleState() ? 1 : 0;
    else if (button == &normalizeToggle)
        v.normalize = normalizeToggle.getToggleState() ? 1 : 0;
    // Either toggle sends the whole waterfall settings and then redraws.
    engine.setWaterfallSettings(v);
    updateGraph();
}
