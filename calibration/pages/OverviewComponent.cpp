/*
 * Builds the Overview result tab on top of ResultView and keeps its controls in step with the
 * engine's overview record. The constructor places the controls and attaches the inline curve
 * records before any fetch can happen. updateFromParameters copies the record into the controls
 * without notifications and then redraws. User changes are written back through the engine's
 * setters. updateGraph asks computeOverviewPlot for curves and hands them to the shared frequency
 * plotting, and styleCurve restyles kinds 7 and 8 here.
 */
#include "OverviewComponent.h"

OverviewComponent::OverviewComponent(QLYDelegate& e) : ResultView(e, 0, true)
{
    // Must run before any fetch, because showFrequencyCurves writes into these records and caps
    // its count by their capacity.
    attachCurves(records.data(), static_cast<int>(records.size()));

    addLabel(micLabel, "mic label", "Microphone", { 8, 4, 96, 24 });
    addComboBox(micBox, "mic combo box", "Microphone Position to show", { 108, 4, 316, 24 }, this);
    addLabel(showLabel, "show label", "Show", { 8, 31, 96, 24 });
    addToggle(meanToggle, "speaker mean toggle button", "Mean", { 108, 31, 88, 20 }, this);
    addToggle(sumToggle, "phantom center toggle button", "Sum             Sum Groups:", { 108, 51, 256, 20 }, this);
    addLabel(meanTypeLabel, "mean", "Mean Type", {});
    addComboBox(meanTypeBox, "mean", nullptr, {}, this);
    int id = 1;
    // Ids start at 1 so that id - 1 is the stored mean type; for example "Amplitude" gets id 3 and
    // is stored as mean_type 2, and updateFromParameters adds the 1 back.
    for (const char* text : { "Power", "Power Sum", "Amplitude", "Amplitude Sum", "Maximum", "Minimum" })
        meanTypeBox.addItem(text, id++);
    addLabel(eqLabel, "show equalizer label", "Show Equalizer", {});
    addComboBox(eqBox, "show equalizer", nullptr, {}, this);

    groupBox.setBounds(108, 72, 316, 18);
    groupBox.addListener(this);
    // addChildComponent leaves the box hidden; it only exists as a child with this view as its
    // listener.
    addChildComponent(groupBox);
    addToggle(secondMicsToggle, "mic pos 2 toggle button", "2nd Mics", { 454, 71, 80, 20 }, this);
    secondMicsToggle.setVisible(false);
    addComboBox(secondMicsBox, "mics 2 combo box", nullptr, {}, this);
    secondMicsBox.setVisible(false);
    frequencySlider.setName("frequency slider");
    frequencySlider.setRange(0.0, 20.0, 0.1);
    frequencySlider.setSliderStyle(juce::Slider::LinearHorizontal);
    frequencySlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 20);
    frequencySlider.setBounds(284, 34, 140, 18);
    frequencySlider.addListener(this);
    addChildComponent(frequencySlider);
    addLabel(delayOffsetLabel, "delay offset label", "Delay Offset", {});
    delayOffsetLabel.setVisible(false);

    sumToggle.setButtonText("Sum");
    setSize(600, 500);
}

OverviewComponent::~OverviewComponent() = default;

void OverviewComponent::resized()
{
    meanTypeBox.setBounds(540, 4, 120, 24);
    meanTypeLabel.setBounds(456, 4, 80, 24);
    eqLabel.setBounds(432, 30, 104, 24);
    eqBox.setBounds(540, 32, 120, 24);
    secondMicsBox.setBounds(540, 72, 120, 18);
    delayOffsetLabel.setBounds(193, 29, 88, 24);
    ResultView::resized();
}

void OverviewComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_overview& v = p.overview;
    meanToggle.setToggleState(v.mean != 0, juce::dontSendNotification);
    meanTypeBox.setSelectedId(v.mean_type + 1, juce::dontSendNotification);
    sumToggle.setToggleState(v.phantom != 0, juce::dontSendNotification);

    // With the mean entry added, "Mean" takes id nchan_mic + 1, so a stored mic equal to nchan_mic
    // selects it; with 4 positions, Mean is id 5 and mic 4.
    fillMicBox(micBox, true, true, v.mic);

    // Clamped so that a count from the record can never index past the name table or the 64-bit
    // include mask.
    const int nspk = juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk);
    eqBox.clear(juce::dontSendNotification);
    eqBox.addItem("None", 1);
    for (int i = 0; i < nspk; ++i)
        if (bitSet(p.main.spk_include, i) && speakerName(i).isNotEmpty())
            eqBox.addItem(speakerName(i), i + 2);
    eqBox.setSelectedId(v.eq_show ? p.main.spk_select + 2 : 1, juce::dontSendNotification);

    updateGraph();
}

void OverviewComponent::styleCurve(GraphCurve& curve, int& paletteCounter)
{
    // Kinds 7 and 8 are the faint variants of the mean and noise colours.
    if (curve.kind == 7 || curve.kind == 8)
    {
        // Keeps the RGB bits of the chosen colour and replaces the alpha with 0x4c, about 30 %
        // opacity, so the wide 8 px band stays see-through.
        curve.colour = ((curve.kind == 7 ? 0xffffff00u : 0xffff4500u) & 0x00ffffffu) | 0x4c000000u;
        curve.thickness = 8.0f;
        return;
    }
    ResultView::styleCurve(curve, paletteCounter);
}

void OverviewComponent::updateGraph()
{
    QLYDelegate::ViewCurves out;
    // When there is no measurement or the engine returns no curves, nothing is handed on and the
    // graph keeps what it showed before.
    if (fetchCurves(out, [this](QLYDelegate::ViewCurves& o) { engine.computeOverviewPlot(o); }))
        showFrequencyCurves(out, numCurveRecords, out.range, engine.projectImage.overview.legend, out.x2);
}

void OverviewComponent::updateAxes()
{
    updateSpectrumAxes(levelAxisName());
}

void OverviewComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_project& p = engine.projectImage;
    qly_view_overview& v = p.overview;
    const int id = box->getSelectedId();
    if (box == &micBox)
        v.mic = id - 1;
    else if (box == &meanTypeBox)
        v.mean_type = id - 1;
    else if (box == &eqBox)
    {
        if (id == 1)
            v.eq_show = 0;
        else
        {
            v.eq_show = 1;
            p.main.spk_select = id - 2;
        }
        // The equaliser choice lives in the main record (spk_select), so it must go through
        // setMainSettings as well as the overview setter.
        engine.setMainSettings(p.main);
    }
    else
    {
        // Any other box, such as the hidden second-mics box, changes no record and only redraws.
        updateGraph();
        return;
    }
    engine.setOverviewSettings(v);
    updateGraph();
}

void OverviewComponent::buttonClicked(juce::Button* button)
{
    qly_view_overview& v = engine.projectImage.overview;
    // Any button other than the two toggles sends the record unchanged.
    const int state = button->getToggleState() ? 1 : 0;
    if (button == &meanToggle)
        v.mean = state;
    else if (button == &sumToggle)
        v.phantom = state;
    // The setter's broadcast refreshes the view.
    engine.setOverviewSettings(v);
}
