/*
 * Shared base of the result views: it owns the graph display, points it at curve records that each
 * view holds inline, and turns the engine's fetched curves into styled records, a level range,
 * tick arrays and axis titles. A refresh runs fetchCurves, then showFrequencyCurves or the view's
 * own filling, then showCurves, which hands the display pointers to the first n records. The
 * display reads the records and the tick arrays by pointer, so both must outlive what it shows.
 * The helper methods set up controls the same way in every view and fill speaker and microphone
 * boxes from the measurement's name slots.
 */
#include "ResultView.h"

#include "calibration/engine/EngineState.h"
#include "calibration/tuning/NameSlot.h"
#include "widgets/DoubleSlider.h"
#include "widgets/MultiselectComboBox.h"

#include <algorithm>
#include <cmath>

ResultView::ResultView(QLYDelegate& e, int plotKind, bool frequencyView)
    : engine(e), display(std::make_unique<GraphDisplay>(&e, plotKind))
{
    display->setName("graph");
    display->marginTop = 10;
    display->marginLeft = frequencyView ? 40 : 50;
    display->marginRight = 10;
    display->marginBottom = 30;
    if (frequencyView)
    {
        display->xTransformation = &xLog;
        display->stripLeadingZeroX = true;
        display->setXFormatter(KV_StringFormater("%7.0f [Hz]", 1000.0f));
        display->setYFormatter(KV_StringFormater("%+5.1f [dB]", 1.0f));
    }
    addAndMakeVisible(*display);
}

// Derived members, including the inline records, are destroyed before this base destructor runs,
// so the display's pointers are already dangling here.
ResultView::~ResultView()
{
    // The records go before the display; it must not point at them any more.
    display->curves.clear();
}

void ResultView::attachCurves(GraphCurve* records, int capacity)
{
    // Not owned; every later index into curves is bounded by this capacity.
    curves = records;
    curveCapacity = capacity;
}

const GraphCurve& ResultView::getCurve(int index) const
{
    jassert(index >= 0 && index < curveCapacity);
    // Debug builds assert on a bad index, while release builds clamp it: index 30 with capacity 24
    // returns record 23. Needs a capacity of at least one.
    return curves[juce::jlimit(0, curveCapacity - 1, index)];
}

// Reads the shared engine state, not this view's engine reference.
bool ResultView::hasMeasurement() { return !engineState().excitationBuffer.empty(); }

void ResultView::paint(juce::Graphics& g) { g.fillAll(juce::Colour(backgroundColour)); }

void ResultView::resized()
{
    // Leaves the top 88 px for the view's controls and an 8 px margin on the left and at the
    // bottom.
    display->setBounds(8, 88, getWidth() - 8, getHeight() - 96);
    updateAxes();
}

void ResultView::styleCurve(GraphCurve& curve, int& paletteCounter) { GraphAxes::styleCurve(curve, paletteCounter); }

uint64_t ResultView::tickedMask(const MultiselectComboBox& box, int count)
{
    uint64_t mask = 0;
    for (int id = 1; id <= count; ++id)
        if (box.isItemTicked(id))
            mask |= uint64_t { 1 } << (id - 1);
    return mask;
}

void ResultView::setTimeCurve(GraphCurve& c, int index, const float* x, const float* y, int numPoints,
                              const char* name)
{
    c.kind = 0;
    c.x = x;
    c.y = y;
    c.numPoints = numPoints;
    // The palette wraps, so index paletteSize reuses colour 0.
    c.colour = GraphAxes::paletteColour(index % GraphAxes::paletteSize);
    c.thickness = 2.0f;
    c.name = name != nullptr ? juce::String::fromUTF8(name) : juce::String();
}

void ResultView::showFrequencyCurves(const QLYDelegate::ViewCurves& out, int limit, float range, int legend,
                                     const float* x2)
{
    const int n = GraphAxes::curvesToShow(std::min(out.n, limit), curveCapacity);
    int counter = 0;
    for (int i = 0; i < n; ++i)
    {
        GraphCurve& c = curves[i];
        c.kind = out.kinds[i];
        c.y = out.y[i];
        // The band-point curve carries its x values in the same buffer, eqMarkerXOffset floats
        // past its y values; kind 5 uses x2, and every other curve shares out.x.
        c.x = c.kind == QLYDelegate::curveEqMarkers && out.y[i] != nullptr ? out.y[i] + QLYDelegate::eqMarkerXOffset
              : c.kind == 5                                              ? x2
                                                                         : out.x;
        c.numPoints = out.points[i];
        c.name = out.names[i] != nullptr ? juce::String::fromUTF8(out.names[i]) : juce::String();
        // One counter for the whole pass, so palette colours advance from curve to curve in the
        // engine's order.
        styleCurve(c, counter);
    }

    top = out.levelTop;
    // The range hangs below the engine's top: with levelTop 10 and range 40 the bottom is -30, and
    // showCurves gets floor(-30) and ceil(10).
    bottom = out.levelTop - range;
    // Ticks are computed from top and bottom, so this must follow the two assignments above.
    updateAxes();
    display->setXAxisName("frequency [kHz]");

    // The x range ends at the last point of the first curve that is not the band points.
    double xMin = display->xMin, xMax = display->xMax;
    // When the band points come first, the next curve sets the x span; with 10 band points and
    // then a 512-point curve, xMax is out.x[511].
    const int reference = n > 1 && curves[0].kind == QLYDelegate::curveEqMarkers ? 1 : 0;
    const int points = n > 0 ? curves[reference].numPoints : 0;
    // Without x values or points, the display's previous x range is kept.
    if (out.x != nullptr && points > 0)
    {
        xMin = out.x[0];
        xMax = out.x[points - 1];
    }
    showCurves(n, xMin, xMax, std::floor(bottom), std::ceil(top), legend);
}

void ResultView::showCurves(int n, double xMin, double xMax, double yMin, double yMax, int legend)
{
    numCurves = GraphAxes::curvesToShow(n, curveCapacity);
    display->xMin = xMin;
    display->xMax = xMax;
    display->yMin = yMin;
    display->yMax = yMax;
    display->gridColour = gridColour;
    // The display stores pointers to the records, not copies, so they change whenever the records
    // are refilled.
    display->curves.clearQuick();
    for (int i = 0; i < numCurves; ++i)
        display->curves.add(&curves[i]);
    display->legendFlags = legend;
    display->repaint();
}

void ResultView::updateDbAxis(bool fineStep)
{
    // dbTicks fills the member array and returns how many ticks it wrote; the display reads that
    // array through a pointer.
    display->numYTicks = GraphAxes::dbTicks(top, bottom, yTicks, maxTicks, fineStep);
    display->yTicks = yTicks;
    display->yTicksTransformed = false;
    display->yTickLabelMask = nullptr;
}

void ResultView::updateFrequencyAxis()
{
    GraphAxes::frequencyTicks(xTicks);
    GraphAxes::frequencyLabelMask(getWidth(), xTickLabelMask);
    display->xTicks = xTicks;
    display->numXTicks = GraphAxes::numFrequencyTicks;
    display->xTicksTransformed = false;
    // At widths of 1000 px or more every frequency label is drawn; below that, the mask thins them
    // out.
    display->xTickLabelMask = getWidth() < 1000 ? xTickLabelMask : nullptr;
}

void ResultView::updateTimeAxis(double xMin, double span)
{
    display->numXTicks = GraphAxes::timeTicks(xMin, span, getWidth(), xTicks, maxTicks);
    display->xTicks = xTicks;
    display->xTicksTransformed = false;
    display->xTickLabelMask = nullptr;
}

void ResultView::updateSpectrumAxes(const char* yAxisName)
{
    updateDbAxis(false);
    display->setYAxisName(yAxisName);
    updateFrequencyAxis();
}

const char* ResultView::levelAxisName() const { return engine.projectImage.main.spl ? "SPL [dB]" : "gain [dB]"; }

juce::Font ResultView::regularFont() { return juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"); }

void ResultView::addLabel(juce::Label& label, const char* name, const char* text, juce::Rectangle<int> bounds)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    label.setFont(regularFont());
    label.setJustificationType(juce::Justification::centredRight);
    label.setEditable(false, false, false);
    label.setBounds(bounds);
    addAndMakeVisible(label);
}

void ResultView::addComboBox(juce::ComboBox& box, const char* name, const char* tooltip, juce::Rectangle<int> bounds,
                             juce::ComboBox::Listener* listener)
{
    box.setName(name);
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable("(no choices)");
    if (tooltip != nullptr)
        box.setTooltip(tooltip);
    box.setBounds(bounds);
    box.addListener(listener);
    addAndMakeVisible(box);
}

void ResultView::addToggle(juce::ToggleButton& button, const char* name, const char* text,
                           juce::Rectangle<int> bounds, juce::Button::Listener* listener)
{
    button.setName(name);
    button.setButtonText(text);
    button.setBounds(bounds);
    button.addListener(listener);
    addAndMakeVisible(button);
}

void ResultView::addSlider(juce::Slider& slider, const char* name, const char* suffix, double minimum,
                           double maximum, double interval, juce::Rectangle<int> bounds,
                           juce::Slider::Listener* listener)
{
    slider.setName(name);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 20);
    slider.setRange(minimum, maximum, interval);
    slider.setTextValueSuffix(suffix);
    slider.setBounds(bounds);
    slider.addListener(listener);
    addAndMakeVisible(slider);
}

void ResultView::addDirectSoundRange(DoubleSlider& range, juce::Rectangle<int> bounds,
                                     juce::Slider::Listener* listener)
{
    range.setName("Direct Sound Range");
    range.setBounds(bounds);
    const double length = std::min<double>(engine.projectImage.main.ir_len_max_ms, 200.0);
    range.setRange(-20.0, length);
    range.setMinValueRange(-20.0, 300.0, 0.1, 1.0);
    range.setMaxValueRange(-19.0, length, 0.1, 1.0);
    range.setMinSuffix(" ms");
    range.setMaxSuffix(" ms");
    // A skew below 1 gives the short times near the direct sound more of the slider's travel.
    range.setSkewFactor(0.4);
    range.addListener(listener);
    // The max thumb starts at -19 ms, one 1 ms gap above the min thumb's -20 ms start, matching
    // this minimum distance.
    range.setMinimumDistance(1.0);
    addAndMakeVisible(range);
}

void ResultView::setDirectSoundWindow(DoubleSlider& range) const
{
    const double length = std::min<double>(engine.projectImage.main.ir_len_max_ms, 200.0);
    range.setRange(-20.0, length);
    // Only the overall range and the max thumb follow the analysed length; the min thumb's range
    // stays as set at construction.
    range.setMaxValueRange(-19.0, length, 0.1, 1.0);
}

void ResultView::fillSpeakerBox(juce::ComboBox& box, bool includedOnly, int selected) const
{
    const qly_project& p = engine.projectImage;
    const int nspk = juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk);
    box.clear(juce::dontSendNotification);
    for (int i = 0; i < nspk; ++i)
        if ((!includedOnly || bitSet(p.main.spk_include, i)) && speakerName(i).isNotEmpty())
            box.addItem(speakerName(i), i + 1);
    box.setSelectedId(selected + 1, juce::dontSendNotification);
}

void ResultView::fillMicBox(juce::ComboBox& box, bool includedOnly, bool withMean, int selected) const
{
    const qly_project& p = engine.projectImage;
    const int nmic = juce::jlimit(0, QLY_PROJECT_MICS, p.measurement.nchan_mic);
    box.clear(juce::dontSendNotification);
    for (int i = 0; i < nmic; ++i)
        if ((!includedOnly || bitSet(p.main.mic_include, i)) && micName(i).isNotEmpty())
            box.addItem(micName(i), i + 1);
    if (withMean)
        box.addItem("Mean", p.measurement.nchan_mic + 1);
    box.setSelectedId(selected + 1, juce::dontSendNotification);
}

juce::String ResultView::speakerName(int i) const
{
    // Indices outside the name table give an empty name, which the fill methods skip.
    return i >= 0 && i < QLY_PROJECT_SPKS ? name_slot::read(engine.projectImage.measurement.names_spk[i])
                                          : juce::String();
}

juce::String ResultView::micName(int i) const
{
    return i >= 0 && i < QLY_PROJECT_MICS ? name_slot::read(engine.projectImage.measurement.names_mic[i])
                                          : juce::String();
}
