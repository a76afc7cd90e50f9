#include "WaterfallComponent.h"

#include <algorithm>

namespace {

bool bitSet(uint64_t mask, int bit) { return bit >= 0 && bit < 64 && ((mask >> bit) & 1u) != 0; }

}  // namespace

WaterfallComponent::WaterfallComponent(QLYDelegate& e) : ResultView(e, 2, true)
{
    attachCurves(records.data(), static_cast<int>(records.size()));

    addLabel(speakerLabel, "spk label", "Loudspeaker", { 8, 4, 96, 24 });
    addComboBox(speakerBox, "spk combo box", "Loudspeaker Position to show", { 108, 4, 316, 24 }, this);
    addLabel(micLabel, "mic label", "Microphone", { 8, 32, 96, 24 });
    addComboBox(micBox, "mic combo box", "Microphone Position to show", { 108, 32, 316, 24 }, this);
    addLabel(directSoundLabel, "direct sound label", "Direct Sound", { 8, 60, 96, 24 });

    directSoundRange.setName("Direct Sound Range");
    directSoundRange.setBounds(108, 60, 272, 24);
    const double length = std::min<double>(engine.projectImage.main.ir_len_max_ms, 200.0);
    directSoundRange.setRange(-20.0, length);
    directSoundRange.setMinValueRange(-20.0, 300.0, 0.1, 1.0);
    directSoundRange.setMaxValueRange(-19.0, length, 0.1, 1.0);
    directSoundRange.setMinSuffix(" ms");
    directSoundRange.setMaxSuffix(" ms");
    directSoundRange.setSkewFactor(0.4);
    directSoundRange.addListener(this);
    directSoundRange.setMinimumDistance(1.0);
    addAndMakeVisible(directSoundRange);

    addToggle(normalizeToggle, "normalize toggle button", "Normalize", { 386, 62, 90, 20 }, this);
    addLabel(showLabel, "show label", "Show", { 456, 4, 80, 24 });
    addToggle(eqToggle, "show eq toggle button", "Equalizer", { 540, 4, 80, 24 }, this);
    addLabel(rangeLabel, "show label", "Range", { 456, 32, 80, 24 });
    addComboBox(rangeBox, "range", nullptr, { 540, 32, 120, 24 }, this);
    int id = 1;
    for (const char* text : { "100 ms", "200 ms", "300 ms", "400 ms", "600 ms", "1000 ms" })
        rangeBox.addItem(text, id++);

    setSize(600, 500);
}

WaterfallComponent::~WaterfallComponent() = default;

// The window runs from -20 ms to the analysed length, at most 200 ms.
void WaterfallComponent::setWindowRange()
{
    const double length = std::min<double>(engine.projectImage.main.ir_len_max_ms, 200.0);
    directSoundRange.setRange(-20.0, length);
    directSoundRange.setMaxValueRange(-19.0, length, 0.1, 1.0);
}

void WaterfallComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_waterfall& v = p.waterfall;
    setWindowRange();
    directSoundRange.setMinAndMaxValues(v.ds_start_ms, v.ds_stop_ms);
    rangeBox.setSelectedId(v.range_idx + 1, juce::dontSendNotification);
    eqToggle.setToggleState(v.eq != 0, juce::dontSendNotification);
    normalizeToggle.setToggleState(v.normalize != 0, juce::dontSendNotification);

    const int nspk = juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk);
    speakerBox.clear(juce::dontSendNotification);
    for (int i = 0; i < nspk; ++i)
        if (bitSet(p.main.spk_include, i) && speakerName(i).isNotEmpty())
            speakerBox.addItem(speakerName(i), i + 1);
    speakerBox.setSelectedId(p.main.spk_select + 1, juce::dontSendNotification);

    const int nmic = juce::jlimit(0, QLY_PROJECT_MICS, p.measurement.nchan_mic);
    micBox.clear(juce::dontSendNotification);
    for (int i = 0; i < nmic; ++i)
        if (bitSet(p.main.mic_include, i) && micName(i).isNotEmpty())
            micBox.addItem(micName(i), i + 1);
    micBox.addItem("Mean", p.measurement.nchan_mic + 1);
    micBox.setSelectedId(v.mic + 1, juce::dontSendNotification);

    updateGraph();
}

void WaterfallComponent::updateGraph()
{
    if (!hasMeasurement())
        return;
    QLYDelegate::ViewCurves out;
    ++fetchCount;
    engine.computeWaterfallPlot(out);
    if (out.n == 0)
        return;
    showFrequencyCurves(out, maxCurvesShown, out.range, engine.projectImage.waterfall.legend);
}

void WaterfallComponent::updateAxes()
{
    updateDbAxis(false);
    display->setYAxisName(engine.projectImage.main.spl ? "SPL [dB]" : "gain [dB]");
    updateFrequencyAxis();
}

void WaterfallComponent::commitWindow()
{
    qly_view_waterfall& v = engine.projectImage.waterfall;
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
    engine.setWaterfallSettings(v);
    updateGraph();
}
