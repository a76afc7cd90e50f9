// The plot with curves: draws the curves a view hands it (from the last to the
// first), a legend of the line curves and, for the equaliser, one marker per
// band. The curve records belong to the view; the display never deletes one.
#pragma once

#include "DataDisplay2D.h"
#include "GraphCurve.h"

#include <memory>

class GraphDisplay : public DataDisplay2D
{
public:
    static constexpr int chunkSize = 1024;      // points transformed per chunk
    static constexpr int maxEqMarkers = 64;     // markers read from the engine per paint

    GraphDisplay(PlotEngine* engine, int plotKind);
    ~GraphDisplay() override;

    /** Whether curve i of the list is drawn as a line (else as equaliser markers). */
    bool isDrawnAsLine(int index) const;
    /** Top of the legend row of a line curve that has `rowsBefore` line curves drawn before it. */
    float legendRowTop(int rowsBefore) const;

    void paint(juce::Graphics& g) override;
    void resized() override {}

    std::unique_ptr<float[]> xBuffer, yBuffer;
    int legendFlags = 20;
    int legendLineLength = 20;
    float legendFontHeight = 12.0f;
    juce::Array<GraphCurve*> curves;

private:
    void drawLine(juce::Graphics& g, const GraphCurve& curve, double xmin, double xspan, double ymin,
                  double yspan) const;
    void drawLegendEntry(juce::Graphics& g, const GraphCurve& curve, juce::Colour colour, int rowsBefore,
                         juce::Colour textColour) const;
    void drawMarkers(juce::Graphics& g, const GraphCurve& curve, double xmin, double xspan, double ymin,
                     double yspan) const;
    int countMarkerCurves() const;
    juce::Colour lineColour(const GraphCurve& curve) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GraphDisplay)
};
