/*
 * Draws the view's curves inside the plot area after the base display has painted, each as a
 * stroked path or, for short curves, as equaliser band markers read from the engine. paint clips
 * to the plot rectangle, maps the stored axis limits through the axis transformations and walks
 * the curve list from last to first. Each line curve gets a legend row, numbered in that drawing
 * order. Points pass through xBuffer and yBuffer in chunks of chunkSize.
 */
#include "GraphDisplay.h"

#include <cmath>

GraphDisplay::GraphDisplay(PlotEngine* e, int kind)
    : DataDisplay2D(e, kind),
      xBuffer(std::make_unique<float[]>(chunkSize)),
      yBuffer(std::make_unique<float[]>(chunkSize))
{
}

GraphDisplay::~GraphDisplay()
{
    // Only the pointers are dropped; the curve records and their arrays belong to the view.
    curves.clear();
}

static bool isMarkerCurve(const GraphCurve* c)
{
    // A curve of 10 points or fewer counts as a marker curve, one point per equaliser band.
    return c->numPoints <= 10;
}

int GraphDisplay::countMarkerCurves() const
{
    int n = 0;
    for (auto* c : curves)
        if (c != nullptr && isMarkerCurve(c))
            ++n;
    return n;
}

bool GraphDisplay::isDrawnAsLine(int index) const
{
    auto* c = curves[index];
    if (c == nullptr)
        return false;
    auto* last = curves.getLast();
    // A short curve is drawn as markers only while the list's last curve is a long one; if the
    // last curve is itself short, every curve is drawn as a line.
    return !isMarkerCurve(c) || (last != nullptr && isMarkerCurve(last));
}

float GraphDisplay::legendRowTop(int r) const
{
    auto pr = getPlotRect();
    const float e = std::ceil(legendFontHeight);
    // Row counted from the top. With 3 long curves, the first line drawn (r = 0) sits at row 2 and
    // the third at row 0. Every short curve is subtracted, even one drawn as a line.
    const int rowsAbove = curves.size() - countMarkerCurves() - 1 - r;
    // Flag 1 stacks rows down from the plot top, and flag 4 stacks them up from the plot bottom
    // with r = 0 lowest (the default 20 is 4 plus 16). With neither, rows start at 0.35 times the
    // plot's bottom coordinate plus its top.
    if ((legendFlags & 1) != 0)
        return (float) pr.getY() + 3.0f + e * (float) rowsAbove;
    if ((legendFlags & 4) != 0)
        return (float) (pr.getY() + pr.getHeight()) - e * (float) (r + 1) - 5.0f;
    return e * (float) rowsAbove + 0.35f * (float) (pr.getY() + pr.getHeight()) + (float) pr.getY() + 3.0f;
}

juce::Colour GraphDisplay::lineColour(const GraphCurve& curve) const
{
    auto colour = juce::Colour(curve.colour);
    if (exportMode)
    {
        // In export mode curves of kind 2 get a translucent blue, and white curves turn black to
        // match the black legend text used there.
        if (curve.kind == 2)
            return juce::Colour(0xff0000ff).withAlpha((juce::uint8) 0xb2);
        if (colour == juce::Colours::white)
            return juce::Colours::black;
    }
    return colour;
}

void GraphDisplay::drawLine(juce::Graphics& g, const GraphCurve& curve, double xmin, double xspan, double ymin,
                            double yspan) const
{
    if (curve.x == nullptr || curve.y == nullptr || curve.numPoints <= 0)
        return;
    auto r = getPlotRect();
    juce::Path path;
    bool inSubPath = false;
    for (int start = 0; start < curve.numPoints; start += chunkSize)
    {
        const int n = std::min(chunkSize, curve.numPoints - start);
        if (xTransformation != nullptr)
            xTransformation->forward(curve.x + start, xBuffer.get(), n);
        else
            std::copy(curve.x + start, curve.x + start + n, xBuffer.get());
        if (yTransformation != nullptr)
            yTransformation->forward(curve.y + start, yBuffer.get(), n);
        else
            std::copy(curve.y + start, curve.y + start + n, yBuffer.get());

        for (int i = 0; i < n; ++i)
        {
            // Maps into pixels with y flipped: with ymin 0 and yspan 10, a value of 5 lands
            // halfway down the plot and 10 on its top edge.
            const float px = (float) ((xBuffer[i] - xmin) / xspan * r.getWidth() + r.getX());
            const float py = (float) (r.getY() + r.getHeight() - (yBuffer[i] - ymin) / yspan * r.getHeight());
            // A point that maps to NaN or infinity, such as x = 0 under a log axis, ends the
            // current sub-path; the next finite point starts a new one.
            if (!std::isfinite(px) || !std::isfinite(py))
            {
                inSubPath = false;      // a gap in the curve
                continue;
            }
            if (inSubPath)
                path.lineTo(px, py);
            else
                path.startNewSubPath(px, py);
            inSubPath = true;
        }
    }
    g.setColour(lineColour(curve));
    g.strokePath(path, juce::PathStrokeType(curve.thickness, juce::PathStrokeType::mitered,
                                            juce::PathStrokeType::butt));
}

void GraphDisplay::drawLegendEntry(juce::Graphics& g, const GraphCurve& curve, juce::Colour colour, int r,
                                   juce::Colour textColour) const
{
    auto pr = getPlotRect();
    const float e = std::ceil(legendFontHeight);
    const float a = legendRowTop(r);
    const float lineY = a + legendFontHeight / 2.0f;
    const float textWidth = (float) (pr.getWidth() - legendLineLength - 8);
    float lineFrom, lineTo;
    juce::Rectangle<float> textBox;
    auto justification = juce::Justification::centredLeft;
    if ((legendFlags & 16) != 0)
    {
        const float right = (float) (pr.getX() + pr.getWidth());
        lineFrom = right - 5.0f - (float) legendLineLength;
        lineTo = right - 5.0f;
        textBox = { (float) pr.getX(), a, textWidth, e };
        justification = juce::Justification::centredRight;
    }
    else if ((legendFlags & 32) != 0)
    {
        const float centre = (float) pr.getX() + (float) pr.getWidth() / 2.0f;
        lineFrom = 0.8f * centre - 5.0f - (float) legendLineLength;
        lineTo = 0.8f * centre - 5.0f;
        textBox = { 0.8f * centre, a, textWidth, e };
    }
    else
    {
        lineFrom = (float) pr.getX() + 5.0f;
        lineTo = lineFrom + (float) legendLineLength;
        textBox = { (float) (pr.getX() + legendLineLength + 8), a, textWidth, e };
    }
    g.setColour(colour);
    g.drawLine(lineFrom, lineY, lineTo, lineY, curve.thickness);
    g.setColour(textColour);
    g.setFont(juce::Font(legendFontHeight));
    g.drawText(curve.name, textBox, justification, true);
}

void GraphDisplay::drawMarkers(juce::Graphics& g, const GraphCurve& curve, double xmin, double xspan, double ymin,
                               double yspan) const
{
    if (engine == nullptr || curve.x == nullptr || curve.y == nullptr || curve.numPoints <= 0)
        return;
    PlotEngine::EqMarker markers[maxEqMarkers];
    // The engine's count is limited to 0..64, and no more markers are drawn than the curve has
    // points, so marker k pairs with point k.
    const int available = juce::jlimit(0, maxEqMarkers, engine->getEqMarkers(markers, maxEqMarkers));
    const int n = std::min(curve.numPoints, available);     // never past the channel's cells
    auto r = getPlotRect();
    for (int k = 0; k < n; ++k)
    {
        const double x = transformValue(xTransformation, curve.x[k]);
        const double y = transformValue(yTransformation, curve.y[k]);
        const float px = (float) ((x - xmin) / xspan * r.getWidth() + r.getX());
        const float py = (float) (r.getY() + r.getHeight() - (y - ymin) / yspan * r.getHeight());
        if (!std::isfinite(px) || !std::isfinite(py))
            continue;
        // Linked bands get the more opaque colour (alpha 230 or 204 against 178 or 128). The
        // current band gets a diameter of 18 pixels instead of 12.
        juce::Colour colour = markers[k].linked
                                  ? (exportMode ? juce::Colour(0xff0000ff).withAlpha((juce::uint8) 230)
                                                : juce::Colours::white.withAlpha((juce::uint8) 204))
                                  : (exportMode ? juce::Colour(0xff0000ff).withAlpha((juce::uint8) 178)
                                                : juce::Colours::white.withAlpha((juce::uint8) 128));
        const float d = markers[k].current ? 18.0f : 12.0f;
        g.setColour(colour);
        g.fillEllipse(px - d / 2.0f, py - d / 2.0f, d, d);
    }
}

void GraphDisplay::paint(juce::Graphics& g)
{
    const auto textColour = exportMode ? juce::Colour(0xff000000) : juce::Colours::white;
    DataDisplay2D::paint(g);

    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(getPlotRect());
    double xmin, xmax, ymin, ymax;
    // If either axis range cannot be mapped through its transformation, nothing is drawn.
    if (!transformedBounds(xTransformation, xMin, xMax, xmin, xmax)
        || !transformedBounds(yTransformation, yMin, yMax, ymin, ymax))
        return;

    int linesDrawn = 0;
    // Walking from the last curve to the first leaves the first curve on top. linesDrawn gives
    // each line curve its legend row in this order; marker curves take no row.
    for (int i = curves.size(); --i >= 0;)
    {
        auto* curve = curves.getUnchecked(i);
        if (curve == nullptr)
            continue;
        if (isDrawnAsLine(i))
        {
            drawLine(g, *curve, xmin, xmax - xmin, ymin, ymax - ymin);
            if (legendFlags != 0)
                drawLegendEntry(g, *curve, lineColour(*curve), linesDrawn, textColour);
            ++linesDrawn;
        }
        else
        {
            drawMarkers(g, *curve, xmin, xmax - xmin, ymin, ymax - ymin);
        }
    }
}
