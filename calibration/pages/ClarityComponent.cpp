/*
 * Builds the Clarity tab's controls and turns the engine's clarity view settings and per-band
 * mixer values into plotted decay curves. updateFromParameters copies the project image into every
 * control without notifications and then calls updateGraph. updateGraph asks the engine for the
 * clarity plot, builds one millisecond x axis shared by all curves and hands each curve to its
 * record. Listener callbacks write the changed field into engine.projectImage and then pass the
 * whole clarity view to setClaritySettings; the three band sliders instead pass the whole mixer to
 * applyMixer.
 */
#include "ClarityComponent.h"

#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>

namespace {

// Four-character prefixes of the band menu items, indexed by the stored band 0..3.
const char* const bandNames[4] = { "Bass", "Low ", "Mid ", "High" };

}  // namespace

// x is allocated once with room for maxPoints time values and is refilled by each updateGraph.
ClarityComponent::ClarityComponent(QLYDelegate& e)
    : ResultView(e, 3, false), x(std::make_unique<float[]>(maxPoints))
{
    // The records are attached before any curve is shown, and top and bottom take the default
    // range of 0 down to -60 until the first graph sets them.
    attachCurves(records.data(), static_cast<int>(records.size()));
    top = ymax;
    bottom = ymin;

    addLabel(speakersLabel, "loudspeakers label", "Loudspeakers", { 8, 4, 96, 24 });
    speakerBox.allowNoneTicked = false;
    speakerBox.setExplicitFocusOrder(1);
    speakerBox.setBounds(108, 4, 316, 24);
    speakerBox.addListener(this);
    addAndMakeVisible(speakerBox);
    addLabel(micLabel, "mic label", "Microphone", { 8, 36, 96, 24 });
    addComboBox(micBox, "mic combo box", "The Microphone Position to show", { 108, 36, 316, 24 }, this);
    addLabel(bandLabel, "band label", "Band", { 8, 68, 96, 24 });
    addComboBox(bandBox, "band combo box", "Clarity parameter band", { 108, 68, 180, 24 }, this);
    // Id b stands for band b-1, because comboBoxChanged stores the id minus one;
    // updateFromParameters relabels these items with each band's level.
    for (int b = 1; b <= 4; ++b)
        bandBox.addItem("Band " + juce::String(b), b);

    addLabel(erLabel, "ER length label", "ER length", { 428, 2, 84, 24 });
    // The three mixer sliders show only the selected band's values and are written back when a
    // drag ends, not on each value change.
    addSlider(erSlider, "ER legnth", " ms", 10.0, 100.0, 5.0, { 512, 2, 140, 24 }, this);
    addLabel(reverbGainLabel, "Reverb gain label", "Reverb gain", { 428, 24, 84, 24 });
    addSlider(reverbGainSlider, "Reverb gain", " dB", -20.0, 0.0, 0.1, { 512, 26, 140, 20 }, this);
    addLabel(reverbTimeLabel, "Reverb time label", "RT60", { 428, 44, 84, 24 });
    addSlider(reverbTimeSlider, "Reverb time", " ms", 100.0, 2000.0, 50.0, { 512, 48, 140, 20 }, this);

    optimizeButton.setName("optimize button");
    optimizeButton.setButtonText("Optimize");
    optimizeButton.setBounds(468, 70, 64, 20);
    optimizeButton.addListener(this);
    addAndMakeVisible(optimizeButton);
    addToggle(sortToggle, "sorting on toggle button", "Sort", { 538, 69, 52, 20 }, this);
    addToggle(linearToggle, "toggle button", "Linear", { 592, 69, 64, 20 }, this);

    display->setXAxisName("time [ms]");
    display->setYAxisName("[dB]");

    setSize(600, 500);
}

ClarityComponent::~ClarityComponent() = default;

void ClarityComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_clarity& v = p.clarity;

    // The channel count is clamped to 0..QLY_PROJECT_SPKS, so a bad count only shortens the list;
    // item id i+1 stands for loudspeaker i and is ticked from bit i of spk_include.
    const int nspk = juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk);
    speakerBox.clear();
    for (int i = 0; i < nspk; ++i)
    {
        speakerBox.addItem(speakerName(i), i + 1);
        speakerBox.setItemTicked(i + 1, bitSet(v.spk_include, i));
    }
    speakerBox.setEnabled(true);

    fillMicBox(micBox, true, true, v.mic);

    bandBox.clear(juce::dontSendNotification);
    // The band items are rebuilt on every refresh so each label shows the engine's current
    // roomClarityLevelDb for that band with one decimal.
    for (int b = 0; b < 4; ++b)
        bandBox.addItem(juce::String::formatted("%s (st att %.1f dB)", bandNames[b],
                                                zor::ui::unsignedZero(engine.roomClarityLevelDb[b], 1)),
                        b + 1);
    bandBox.setSelectedId(v.band + 1, juce::dontSendNotification);

    // The band is clamped before it indexes the mixer arrays, so a stored band of -1 reads index
    // 0.
    const int band = juce::jlimit(0, QLY_PROJECT_ROOMS - 1, v.band);
    erSlider.setValue(p.mixer.er_ms[band], juce::dontSendNotification);
    reverbGainSlider.setValue(p.mixer.r_gain_dB[band], juce::dontSendNotification);
    reverbTimeSlider.setValue(p.mixer.r_rt60_ms[band], juce::dontSendNotification);

    sortToggle.setToggleState(v.sort != 0, juce::dontSendNotification);
    linearToggle.setToggleState(v.dB_lin != 0, juce::dontSendNotification);

    // While engine.beforeActive is set, the mixer sliders, their labels and Optimize are disabled,
    // and the loudspeaker, band and view toggles stay usable.
    const bool editable = !engine.beforeActive;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &erSlider, &reverbGainSlider,
                                                                         &reverbTimeSlider, &erLabel,
                                                                         &reverbGainLabel, &reverbTimeLabel,
                                                                         &optimizeButton })
        c->setEnabled(editable);

    display->setYAxisName(v.dB_lin ? "Amplitude" : "[dB]");
    updateGraph();
}

void ClarityComponent::updateGraph()
{
    QLYDelegate::ViewCurves out;
    int blocks = 0;
    // fetchCurves runs computeClarityPlot, which also reports the block count used as the point
    // count; when fetchCurves returns false, this method changes no record.
    if (!fetchCurves(out, [&](QLYDelegate::ViewCurves& o) { engine.computeClarityPlot(blocks, o); }))
        return;

    const qly_view_clarity& v = engine.projectImage.clarity;
    const bool linear = v.dB_lin != 0;
    // Clamping to 0..maxPoints keeps x inside its buffer. The points spread evenly over
    // 0..ir_stop_ms: with a span of 500 and 5 points, x is 0, 125, 250, 375, 500, and a single
    // point sits at 0.
    const int points = std::clamp(blocks, 0, maxPoints);
    span = v.ir_stop_ms;
    for (int i = 0; i < points; ++i)
        x[static_cast<size_t>(i)] = points > 1 ? static_cast<float>(span * i / (points - 1)) : 0.0f;

    // Only the first numCurveRecords curves have records, and each curve's point count is clamped
    // to the shared x length.
    const int n = std::min(out.n, numCurveRecords);
    for (int i = 0; i < n; ++i)
    {
        const int count = std::clamp(out.points[i], 0, points);
        // Linear mode converts dB to amplitude in place as 10^(dB/20), so -20 dB becomes 0.1 and 0
        // dB becomes 1.
        if (linear && out.y[i] != nullptr)
            for (int k = 0; k < count; ++k)
                out.y[i][k] = std::pow(10.0f, 0.05f * out.y[i][k]);
        setTimeCurve(records[static_cast<size_t>(i)], i, x.get(), out.y[i], count, out.names[i]);
    }
    // Record 3 gets clarityCurveColour and thickness 8, overriding what setTimeCurve gave it.
    if (n > 3)
    {
        records[3].colour = clarityCurveColour;
        records[3].thickness = 8.0f;
    }

    // In linear mode the last curve (the clarity response negated before its
    // dB conversion, about 1e-10) is left out.
    ymax = linear ? 1.0f : 0.0f;
    // Linear mode uses a fixed range of -0.4..1, while dB mode runs from 0 down to the stored
    // ir_y_range_dB; top and bottom mirror the range.
    ymin = linear ? -0.4f : v.ir_y_range_dB;
    top = ymax;
    bottom = ymin;
    updateAxes();
    showCurves(linear ? n - 1 : n, 0.0, span, ymin, ymax, v.legend);
}

void ClarityComponent::updateAxes()
{
    updateDbAxis(true);
    updateTimeAxis(0.0, span);
}

// Optimize and the plain path both send the clarity view as already edited in projectImage; only
// the flag differs.
void ClarityComponent::commitSettings(bool optimize)
{
    engine.setClaritySettings(engine.projectImage.clarity, optimize);
}

void ClarityComponent::multiselectComboBoxChanged(MultiselectComboBox* box)
{
    if (box != &speakerBox)
        return;
    qly_project& p = engine.projectImage;
    const int nspk = juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk);
    // The include mask is rebuilt from the ticks over the clamped channel count.
    p.clarity.spk_include = tickedMask(speakerBox, nspk);
    commitSettings(false);
}

void ClarityComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_view_clarity& v = engine.projectImage.clarity;
    if (box == &micBox)
    {
        // Item ids are one above the stored index, so id 1 stores microphone 0.
        v.mic = micBox.getSelectedId() - 1;
        commitSettings(false);
    }
    else if (box == &bandBox)
    {
        v.band = bandBox.getSelectedId() - 1;
        // The sliders show the new band's values before the curves follow.
        updateFromParameters();
        commitSettings(false);
    }
}

// sliderValueChanged is empty, so the mixer changes only here; the edit goes to the clamped
// current band, and any other slider returns before applyMixer.
void ClarityComponent::sliderDragEnded(juce::Slider* slider)
{
    qly_project& p = engine.projectImage;
    const int band = juce::jlimit(0, QLY_PROJECT_ROOMS - 1, p.clarity.band);
    const auto value = static_cast<float>(slider->getValue());
    if (slider == &erSlider)
        p.mixer.er_ms[band] = value;
    else if (slider == &reverbGainSlider)
        p.mixer.r_gain_dB[band] = value;
    else if (slider == &reverbTimeSlider)
        p.mixer.r_rt60_ms[band] = value;
    else
        return;
    engine.applyMixer(p.mixer, true);
}

void ClarityComponent::buttonClicked(juce::Button* button)
{
    qly_view_clarity& v = engine.projectImage.clarity;
    // Optimize sends the clarity view unchanged with the optimize flag set, while the toggles
    // store 0 or 1 and send without it.
    if (button == &optimizeButton)
    {
        commitSettings(true);
        return;
    }
    if (button == &sortToggle)
        v.sort = sortToggle.getToggleState() ? 1 : 0;
    else if (button == &linearToggle)
        v.dB_lin = linearToggle.getToggleState() ? 1 : 0;
    else
        return;
    commitSettings(false);
}
