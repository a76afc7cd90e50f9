// What the six result views have in common: the engine they read, their
// graph, the curve records handed to it, the level range and the tick arrays,
// and the steps of the curve fetch and of the axes that several views share.
//
// A view holds no measurement data: its curve records point into the engine's
// plot buffers, which stay valid until the engine computes that view again.
// Every view refreshes from the engine in updateFromParameters (controls
// first, without notifications, then updateGraph); updateGraph asks the
// engine's plot function for curves and keeps what it shows when the engine
// has nothing new.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/GraphAxes.h"
#include "widgets/GraphDisplay.h"
#include "widgets/LogTransformation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class DoubleSlider;
class MultiselectComboBox;

class ResultView : public juce::Component
{
public:
    static constexpr int maxTicks = 100;
    static constexpr juce::uint32 backgroundColour = 0xff333333;
    static constexpr juce::uint32 gridColour = 0xff808080;

    ~ResultView() override;

    // Sets every control from the engine's records, then updateGraph.
    virtual void updateFromParameters() = 0;
    // Fetches the curves from the engine and hands them to the graph.
    virtual void updateGraph() = 0;
    // Tick values and axis titles from the current range and the view's width.
    virtual void updateAxes() = 0;

    GraphDisplay* getGraphDisplay() const { return display.get(); }

    // The curves the graph shows now and the records behind them.
    int getNumCurves() const { return numCurves; }
    const GraphCurve& getCurve(int index) const;
    int getCurveCapacity() const { return curveCapacity; }
    // How often the view has called its engine plot function.
    int getFetchCount() const { return fetchCount; }

    void paint(juce::Graphics& g) override;
    // The graph at (8, 88, width - 8, height - 96), then updateAxes.
    void resized() override;

protected:
    // Builds the graph (plot kind for the engine's equaliser functions) with
    // the margins of the views; a frequency view gets the logarithmic x axis
    // and the Hz and dB cursor read-outs.
    ResultView(QLYDelegate& engine, int plotKind, bool frequencyView);

    // The view's inline records (called once by the view's constructor).
    void attachCurves(GraphCurve* records, int capacity);

    // True while the engine holds an excitation signal (a measurement made or loaded).
    static bool hasMeasurement();

    // True when bit `bit` (0 .. 63) of mask is set.
    static bool bitSet(uint64_t mask, int bit) { return bit >= 0 && bit < 64 && ((mask >> bit) & 1u) != 0; }
    // Bit id - 1 set for every ticked item id of 1 .. count.
    static uint64_t tickedMask(const MultiselectComboBox& box, int count);

    // The start of every fetch: with a measurement, counts the fetch and lets
    // plot (the engine's plot function) fill out; true when out holds curves.
    template <typename Plot>
    bool fetchCurves(QLYDelegate::ViewCurves& out, Plot&& plot)
    {
        if (!hasMeasurement())
            return false;
        ++fetchCount;
        plot(out);
        return out.n != 0;
    }

    // A curve record of the time views: the engine's name, palette colour
    // index % paletteSize, 2 px.
    static void setTimeCurve(GraphCurve& curve, int index, const float* x, const float* y, int numPoints,
                             const char* name);

    // Colour and thickness of a fetched curve; the Overview adds kinds of its own.
    virtual void styleCurve(GraphCurve& curve, int& paletteCounter);

    // Steps 5 to 11 of the frequency views' fetch: fills at most `limit`
    // records (never more than the view holds) in the engine's order, sets the
    // level range from the engine's top and `range`, the axes, the x range and
    // the curve list. x2: the x values of kind-5 curves (Overview).
    void showFrequencyCurves(const QLYDelegate::ViewCurves& out, int limit, float range, int legend,
                             const float* x2 = nullptr);
    // The last step of every fetch: ranges, grid colour, the first n records
    // as the graph's curve list, legend flags, repaint.
    void showCurves(int n, double xMin, double xMax, double yMin, double yMax, int legend);

    // The dB y axis of top .. bottom (fineStep: the Clarity view's 0.2 step).
    void updateDbAxis(bool fineStep);
    // The logarithmic frequency x axis for the view's width.
    void updateFrequencyAxis();
    // The time x axis from xMin over span ms for the view's width.
    void updateTimeAxis(double xMin, double span);
    // The axes of the frequency views: dB y axis named yAxisName, frequency x axis.
    void updateSpectrumAxes(const char* yAxisName);
    // "SPL [dB]" when the project shows sound pressure levels, else "gain [dB]".
    const char* levelAxisName() const;

    // Control set-up shared by the views (fonts, justification, texts).
    static juce::Font regularFont();
    void addLabel(juce::Label& label, const char* name, const char* text, juce::Rectangle<int> bounds);
    void addComboBox(juce::ComboBox& box, const char* name, const char* tooltip, juce::Rectangle<int> bounds,
                     juce::ComboBox::Listener* listener);
    void addToggle(juce::ToggleButton& button, const char* name, const char* text, juce::Rectangle<int> bounds,
                   juce::Button::Listener* listener);
    // A horizontal slider with its value box on the right.
    void addSlider(juce::Slider& slider, const char* name, const char* suffix, double minimum, double maximum,
                   double interval, juce::Rectangle<int> bounds, juce::Slider::Listener* listener);
    // The window over the direct sound of the Decay and Distortion views.
    void addDirectSoundRange(DoubleSlider& range, juce::Rectangle<int> bounds, juce::Slider::Listener* listener);
    // The window runs from -20 ms to the analysed length, at most 200 ms.
    void setDirectSoundWindow(DoubleSlider& range) const;

    // Fills box with the named loudspeakers of the measurement (ids from 1;
    // only those in the include mask when includedOnly) and selects id
    // selected + 1, all without notifications.
    void fillSpeakerBox(juce::ComboBox& box, bool includedOnly, int selected) const;
    // The same with the named microphone positions; withMean adds "Mean"
    // after them.
    void fillMicBox(juce::ComboBox& box, bool includedOnly, bool withMean, int selected) const;

    // Names of loudspeaker i and microphone position i ("" outside the tables).
    juce::String speakerName(int i) const;
    juce::String micName(int i) const;

    QLYDelegate& engine;
    std::unique_ptr<GraphDisplay> display;
    GraphCurve* curves = nullptr;
    int curveCapacity = 0;
    int numCurves = 0;
    float top = 0.0f, bottom = -30.0f;      // the current y range
    double yTicks[maxTicks] {};
    double xTicks[maxTicks] {};
    char xTickLabelMask[maxTicks] {};
    LogTransformation xLog;
    int fetchCount = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ResultView)
};
