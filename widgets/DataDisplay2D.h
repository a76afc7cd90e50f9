// The plot component: a framed plot area with axis names, tick labels,
// optional grid lines and a cursor read-out; it maps the mouse position to
// axis values. Owners write the settings members directly and repaint.
// Tick arrays and transformations belong to the owner and must outlive the plot.
//
// On plots of kind 0 to 2 the mouse edits the current loudspeaker's equaliser
// through the engine: hovering names the band under the pointer or offers to
// add one on the curve, dragging a band moves its frequency and gain, a click
// on a band opens the band menu and a press on the curve the new-band menu.
// The plot only maps the mouse and calls the engine, which applies the change
// and refreshes the views.
#pragma once

#include "AxisTransformation.h"
#include "KV_StringFormater.h"
#include "PlotEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

class DataDisplay2D : public juce::Component
{
public:
    /** engine may be null; plotKind: 0 Overview, 1 Detail, 2 Decay, 3 a view without equaliser editing. */
    DataDisplay2D(PlotEngine* engine, int plotKind);
    ~DataDisplay2D() override;

    /** Keeps a copy of the formatter of the x (y) read-out. */
    void setXFormatter(const KV_StringFormater& formatter);
    void setYFormatter(const KV_StringFormater& formatter);
    void setXAxisName(const juce::String& name) { xName = name; }
    void setYAxisName(const juce::String& name) { yName = name; }

    /** The plot area for the current size and margins. */
    juce::Rectangle<int> getPlotRect() const;
    /** The plot area of a component of w x h pixels with the given margins. */
    static juce::Rectangle<int> plotRectFor(int w, int h, int top, int left, int right, int bottom);

    /** Cursor x rounded to whole Hz steps that grow with the frequency (x in kHz). */
    static double roundCursorX(double x);
    /** Cursor y rounded to 0.1. */
    static double roundCursorY(double y);
    /** Tick label: shortest form with at most six significant digits; optionally ".05" for "0.05". */
    static juce::String tickLabel(double value, bool stripLeadingZero);

    /** One tick inside the axis bounds: its pixel position along the axis and its label (empty = none). */
    struct TickMark
    {
        float pixel;
        juce::String label;
    };
    /** The x (y) ticks that paint draws; nothing when the axis has no extent. */
    std::vector<TickMark> xTickMarks() const;
    std::vector<TickMark> yTickMarks() const;

    /** Pixel of an x (y) axis value; NaN when the axis has no extent. */
    float xToPixel(double x) const;
    float yToPixel(double y) const;

    /** Computes the cursor values for the mouse position and repaints. */
    void updateCursor(const juce::MouseEvent& e);
    void updateCursorAt(int mx, int my);
    /** The read-out text for the current cursor. */
    juce::String readoutText() const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override {}
    void resized() override {}
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;

    PlotEngine* engine;
    int plotKind;
    bool stripLeadingZeroX = false;
    bool stripLeadingZeroY = false;
    float fontHeight = 12.0f;
    double xMin = 0.1, xMax = 1.0;
    double yMin = 0.0, yMax = 1.0;
    int marginTop = 5, marginLeft = 24, marginRight = 12, marginBottom = 24;
    const double* xTicks = nullptr;
    int numXTicks = 0;
    bool xTicksTransformed = false;
    const char* xTickLabelMask = nullptr;
    const double* yTicks = nullptr;
    int numYTicks = 0;
    bool yTicksTransformed = false;
    const char* yTickLabelMask = nullptr;
    AxisTransformation* xTransformation = nullptr;
    AxisTransformation* yTransformation = nullptr;
    juce::String xName { "X" }, yName { "Y" };
    juce::uint32 frameColour = 0xff808080;
    juce::uint32 gridColour = 0x00000000;
    bool exportMode = false;
    double cursorX = std::numeric_limits<double>::infinity();
    double cursorY = std::numeric_limits<double>::infinity();
    double cursorYShown = std::numeric_limits<double>::infinity();
    double pressX = -1.0, pressY = -1.0;
    float dragFreq = 0.0f, dragGain = 0.0f;
    std::string eqLabel;                 // hover text of the band under the pointer; empty: none
    const char* hintText = nullptr;      // hover hint on the equaliser curve; null: none
    int mouseX = 0, mouseY = 0;
    bool showDrag = false;
    std::unique_ptr<KV_StringFormater> xFormatter, yFormatter;
    int grabbedEq = -1;

    /** The hover hint on the equaliser curve. */
    static constexpr const char* addEqHint = "Click to add a new EQ";
    /** The Q choices of the band menu (ids 101 on). */
    static constexpr float qChoices[] = {0.5f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f, 2.0f, 2.5f,
                                         3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 10.0f, 12.0f, 14.0f, 16.0f};

    /** Whether the mouse edits the equaliser on this plot now (kind 0 to 2 and the view shows it). */
    bool isEqEditable() const;
    /** The menu offered by a press on the equaliser curve of the channel. */
    std::vector<PlotEngine::MenuEntry> newBandMenu(int channel) const;
    /** The menu offered by a click on a band (cell) of the channel. */
    std::vector<PlotEngine::MenuEntry> bandMenu(int channel, int cell) const;
    /** Performs a choice of the new-band menu, with the band at x kHz. */
    void performNewBandChoice(int id, int channel, double x);
    /** Performs a choice of the band menu. */
    void performBandChoice(int id, int channel, int cell);

protected:
    /** Transformed bounds of an axis; false when the axis has no usable extent. */
    static bool transformedBounds(const AxisTransformation* t, double min, double max, double& tmin, double& tmax);
    static double transformValue(const AxisTransformation* t, double v);
    /** The equaliser curve offset of this plot's view (0 for kind 3 or without engine). */
    float eqPlotOffset() const;

private:
    std::vector<TickMark> tickMarks(const double* ticks, int count, bool transformed, const char* mask,
                                    const AxisTransformation* t, double min, double max, bool strip,
                                    bool vertical) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DataDisplay2D)
};
