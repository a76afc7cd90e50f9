/*
 * Drives the Detail tab. updateFromParameters fills the loudspeaker combo from main.spk_select and
 * the microphone box from the included microphones plus a Mean entry, then draws. Each control
 * writes its field into engine.projectImage, passes the owning section to setDetailSettings or
 * setMainSettings, and then redraws directly with updateGraph.
 */
#include "DetailComponent.h"

DetailComponent::DetailComponent(QLYDelegate& e) : ResultView(e, 1, true)
{
    attachCurves(records.data(), static_cast<int>(records.size()));

    addLabel(speakerLabel, "speaker label", "Loudspeaker", { 8, 4, 96, 24 });
    addComboBox(speakerBox, "speaker combo box", nullptr, { 108, 4, 316, 24 }, this);
    addLabel(micLabel, "mic label", "Microphones", { 8, 32, 96, 24 });
    micBox.allowNoneTicked = false;
    micBox.setBounds(108, 32, 316, 24);
    micBox.addListener(this);
    addAndMakeVisible(micBox);
    addLabel(showLabel, "show label", "Show", { 456, 4, 80, 24 });
    addToggle(eqToggle, "show eq toggle button", "Equalizer", { 540, 4, 80, 24 }, this);

    setSize(600, 500);
}

DetailComponent::~DetailComponent() = default;

void DetailComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_detail& v = p.detail;
    eqToggle.setToggleState(v.eq_plot != 0, juce::dontSendNotification);

    fillSpeakerBox(speakerBox, true, p.main.spk_select);

    // Only microphones set in main.mic_include get an item, and id j stands for microphone j-1, so
    // ids can skip: with index 1 excluded they run 1, 3, 4. Mean takes id nmic+1, after every
    // possible microphone id.
    const int nmic = juce::jlimit(0, QLY_PROJECT_MICS, p.measurement.nchan_mic);
    micBox.clear();
    for (int j = 1; j <= nmic; ++j)
        if (bitSet(p.main.mic_include, j - 1))
        {
            micBox.addItem(micName(j - 1), j);
            micBox.setItemTicked(j, bitSet(v.mic_plot, j - 1));
        }
    micBox.addItem("Mean", nmic + 1);
    micBox.setItemTicked(nmic + 1, v.mic_mean_plot != 0);

    updateGraph();
}

void DetailComponent::updateGraph()
{
    QLYDelegate::ViewCurves out;
    // At most maxCurvesShown fetched curves are drawn, over the range the engine returns.
    if (fetchCurves(out, [this](QLYDelegate::ViewCurves& o) { engine.computeDetailPlot(o); }))
        showFrequencyCurves(out, maxCurvesShown, out.range, engine.projectImage.detail.legend);
}

void DetailComponent::updateAxes()
{
    updateSpectrumAxes(levelAxisName());
}

void DetailComponent::multiselectComboBoxChanged(MultiselectComboBox* box)
{
    if (box != &micBox)
        return;
    qly_project& p = engine.projectImage;
    const int nmic = juce::jlimit(0, QLY_PROJECT_MICS, p.measurement.nchan_mic);
    p.detail.mic_plot = tickedMask(micBox, nmic);
    // The Mean tick is read from id nmic+1 into its own field, apart from the microphone mask.
    p.detail.mic_mean_plot = micBox.isItemTicked(nmic + 1) ? 1 : 0;
    engine.setDetailSettings(p.detail);
    updateGraph();
}

void DetailComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box != &speakerBox)
        return;
    qly_project& p = engine.projectImage;
    // The chosen loudspeaker is stored in main.spk_select rather than in the detail view, so
    // setMainSettings carries it.
    p.main.spk_select = speakerBox.getSelectedId() - 1;
    engine.setMainSettings(p.main);
    updateGraph();
}

void DetailComponent::buttonClicked(juce::Button* button)
{
    if (button != &eqToggle)
        return;
    qly_project& p = engine.projectImage;
    p.detail.eq_plot = eqToggle.getToggleState() ? 1 : 0;
    engine.setDetailSettings(p.detail);
    updateGraph();
}
