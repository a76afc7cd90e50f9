/*
 * Draws the time-domain plot from curves the engine computes and binds the view's controls to the
 * timedomain settings in the engine's editing copy. updateFromParameters fills the controls
 * without notifications, sets which filter controls are usable and redraws. updateGraph fetches
 * the curves, lays them over an evenly spaced time axis across the current window and sets a
 * symmetric linear amplitude range. Microphone and filter choices send the settings and redraw.
 * The distortion toggle and slider drag ends only send the settings.
 */
#include "TimeDomainComponent.h"

#include <algorithm>
#include <cmath>

TimeDomainComponent::TimeDomainComponent(QLYDelegate& e)
    : ResultView(e, 3, false), x(std::make_unique<float[]>(maxPoints))
{
    attachCurves(records.data(), static_cast<int>(records.size()));
    top = 1.0f;
    bottom = -1.0f;

    addLabel(micLabel, "mic label", "Microphone", { 8, 4, 96, 24 });
    addComboBox(micBox, "mic combo box", "The Microphone Position to show", { 108, 4, 316, 24 }, this);
    addToggle(largeOffsetToggle, "large ir offset toggle button", "Distortion Positions", { 476, 4, 156, 24 }, this);
    largeOffsetToggle.setTooltip("Large impulse response offset");
    addComboBox(filterBox, "filter combo box", "Filter time domain response", { 108, 36, 176, 24 }, this);
    filterBox.addItem("Filter Off", 1);
    filterBox.addItem("Low Pass", 2);
    filterBox.addItem("High Pass", 3);
    filterBox.addItem("Band Pass", 4);
    addSlider(frequencySlider, "frequency slider", " Hz", 20.0, 20000.0, 20.0, { 292, 36, 160, 24 }, this);
    addSlider(octavesSlider, "octaves slider", " oct", 0.2, 10.0, 0.1, { 460, 36, 160, 24 }, this);

    display->setXAxisName("time [ms]");
    display->setYAxisName("amplitude");
    display->setXFormatter(KV_StringFormater("%7.1f [ms]", 1.0f));

    setSize(600, 500);
}

TimeDomainComponent::~TimeDomainComponent() = default;

void TimeDomainComponent::window(float& start, float& stop) const
{
    const qly_view_timedomain& v = engine.projectImage.timedomain;
    start = v.large_ir_offset ? v.ir_lio_start_ms : v.ir_start_ms;
    stop = v.large_ir_offset ? v.ir_lio_stop_ms : v.ir_stop_ms;
}

void TimeDomainComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_view_timedomain& v = p.timedomain;

    fillMicBox(micBox, true, false, v.mic);
    largeOffsetToggle.setToggleState(v.large_ir_offset != 0, juce::dontSendNotification);
    // Filter ids 1 to 4 hold ir_filter 0 to 3, in the order off, low pass, high pass, band pass.
    filterBox.setSelectedId(v.ir_filter + 1, juce::dontSendNotification);
    frequencySlider.setValue(v.ir_filter_Hz, juce::dontSendNotification);
    octavesSlider.setValue(v.ir_filter_oct, juce::dontSendNotification);

    const bool largeOffset = v.large_ir_offset != 0;
    filterBox.setEnabled(!largeOffset);
    // Frequency applies to the low, high and band pass filters, and the width in octaves only to
    // band pass. A large offset disables all three filter controls.
    frequencySlider.setEnabled(!largeOffset && v.ir_filter >= 1 && v.ir_filter <= 3);
    octavesSlider.setEnabled(!largeOffset && v.ir_filter == 3);

    updateGraph();
}

void TimeDomainComponent::updateGraph()
{
    float start = 0.0f, stop = 0.0f;
    // The window is read before the fetch; if fetching fails, nothing here changes.
    window(start, stop);
    QLYDelegate::ViewCurves out;
    if (!fetchCurves(out, [this](QLYDelegate::ViewCurves& o) { engine.computeTimeDomainPlot(0, o); }))
        return;

    const int n = std::min(out.n, numCurveRecords);
    const int points = std::clamp(out.points[0], 0, maxPoints);
    xmin = start;
    xmax = stop;
    // Spaces the points evenly over the window, for example 0 to 10 ms with 5 points gives 0, 2.5,
    // 5, 7.5 and 10; a single point sits at the start.
    for (int i = 0; i < points; ++i)
        x[static_cast<size_t>(i)] = points > 1 ? static_cast<float>(xmin + (xmax - xmin) * i / (points - 1))
                                               : static_cast<float>(xmin);
    for (int i = 0; i < n; ++i)
    {
        // Every curve shares the x array and uses no more points than both it and the shared axis
        // hold.
        setTimeCurve(records[static_cast<size_t>(i)], i, x.get(), out.y[i], std::min(out.points[i], points),
                     out.names[i]);
    }

    // out.range is in dB and becomes a linear amplitude bound, for example 0 dB gives plus or
    // minus 1 and -20 dB gives plus or minus 0.1.
    ymax = static_cast<float>(std::pow(10.0, 0.05 * out.range));
    ymin = -ymax;
    top = ymax;
    bottom = ymin;
    updateAxes();
    showCurves(n, xmin, xmax, ymin, ymax, engine.projectImage.timedomain.legend);
}

void TimeDomainComponent::updateAxes()
{
    display->numYTicks = GraphAxes::amplitudeTicks(ymax, ymin, yTicks, maxTicks);
    display->yTicks = yTicks;
    display->yTicksTransformed = false;
    display->yTickLabelMask = nullptr;
    updateTimeAxis(xmin, xmax - xmin);
}

void TimeDomainComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_view_timedomain& v = engine.projectImage.timedomain;
    if (box == &micBox)
        v.mic = micBox.getSelectedId() - 1;
    else if (box == &filterBox)
        v.ir_filter = filterBox.getSelectedId() - 1;
    else
        return;
    engine.setTimeDomainSettings(v);
    updateGraph();
}

void TimeDomainComponent::buttonClicked(juce::Button* button)
{
    if (button != &largeOffsetToggle)
        return;
    qly_view_timedomain& v = engine.projectImage.timedomain;
    v.large_ir_offset = largeOffsetToggle.getToggleState() ? 1 : 0;
    engine.setTimeDomainSettings(v);
}

void TimeDomainComponent::sliderDragEnded(juce::Slider* slider)
{
    qly_view_timedomain& v = engine.projectImage.timedomain;
    if (slider == &frequencySlider)
        v.ir_filter_Hz = static_cast<float>(frequencySlider.getValue());
    else if (slider == &octavesSlider)
        v.ir_filter_oct = static_cast<float>(octavesSlider.getValue());
    else
        return;
    engine.setTimeDomainSettings(v);
}
