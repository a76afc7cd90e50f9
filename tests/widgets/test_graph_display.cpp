// The plot: its plot rectangle, cursor read-out, ticks and labels, and the
// curves, legend and equaliser markers of the graph display.
#include <gtest/gtest.h>

#include "GraphAxes.h"
#include "GraphDisplay.h"
#include "LogTransformation.h"
#include "widget_test_util.h"

#include <cmath>
#include <vector>

namespace {

// Supplies an equaliser offset, for plot kind 0 only, and a marker list that is copied out up to
// the caller's capacity, returning how many markers were copied.
struct StubEngine : PlotEngine
{
    float offset = 0.0f;
    std::vector<EqMarker> markers;
    float getEqPlotOffset(int plotKind) const override { return plotKind == 0 ? offset : 0.0f; }
    int getEqMarkers(EqMarker* out, int capacity) const override
    {
        // The minimum keeps the copy inside the caller's array when more markers exist than it can
        // take.
        int n = std::min(capacity, (int) markers.size());
        std::copy(markers.begin(), markers.begin() + n, out);
        return n;
    }
};

// Paints the whole component onto black, so any bright pixel comes from what it drew; true makes
// JUCE paint regardless of the component's alpha.
juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    c.paintEntireComponent(g, true);
    return image;
}

// Brightness above 0.4 separates drawn curves and markers from the black background.
bool isBright(juce::Colour c) { return c.getBrightness() > 0.4f; }

} // namespace

TEST(DataDisplay2DLayout, PlotRectForSizesAndMargins)
{
    struct Case { int w, h, top, left, right, bottom; juce::Rectangle<int> rect; };
    // Arguments are width, height and the top, left, right and bottom margins: 300 - 24 - 12 = 264
    // wide and 200 - 5 - 24 = 171 high. A size too small for the margins gives zero extent, and
    // the 10 × 3 case shows the origin clamped into the component.
    const Case cases[] = {
        { 300, 200, 5, 24, 12, 24, { 24, 5, 264, 171 } },
        { 600, 500, 10, 40, 10, 30, { 40, 10, 550, 460 } },
        { 30, 20, 5, 24, 12, 24, { 24, 5, 0, 0 } },
        { 10, 3, 5, 24, 12, 24, { 10, 3, 0, 0 } },
        { 0, 0, 5, 24, 12, 24, { 0, 0, 0, 0 } },
    };
    for (auto& c : cases)
        EXPECT_EQ(DataDisplay2D::plotRectFor(c.w, c.h, c.top, c.left, c.right, c.bottom), c.rect) << c.w << "x" << c.h;

    // With no margins set, the display's rect matches the first case, so its margins start at 5,
    // 24, 12 and 24.
    DataDisplay2D plot(nullptr, 3);
    plot.setSize(300, 200);
    EXPECT_EQ(plot.getPlotRect(), juce::Rectangle<int>(24, 5, 264, 171));
}

TEST(DataDisplay2DCursor, RoundingStepsGrowWithFrequency)
{
    // The cases fit 1-2-5 rounding steps that grow with the value: 0.1234 snaps to 0.001, 0.3024
    // to 0.005, 1.234 to 0.02 (61.7 steps round to 62, giving 1.24) and 6.27 to 0.1.
    const double cases[][2] = {
        { 1.234, 1.24 }, { 0.2456, 0.246 }, { 6.27, 6.3 }, { 0.1234, 0.123 }, { 0.452, 0.45 },
        { 0.777, 0.78 }, { 2.345, 2.35 }, { 0.02, 0.02 }, { 0.3024, 0.3 },
    };
    for (auto& c : cases)
        EXPECT_NEAR(DataDisplay2D::roundCursorX(c[0]), c[1], 1e-12) << c[0];
    // Y rounds to one decimal in every case, and -0.04 comes out as 0.
    const double ys[][2] = { { -3.04, -3.0 }, { 12.25, 12.3 }, { -0.04, 0.0 }, { 99.96, 100.0 } };
    for (auto& c : ys)
        EXPECT_NEAR(DataDisplay2D::roundCursorY(c[0]), c[1], 1e-12) << c[0];
}

TEST(DataDisplay2DCursor, MousePositionReadsOutAxisValuesLessTheEqualiserOffset)
{
    StubEngine engine;
    engine.offset = 12.0f;
    DataDisplay2D plot(&engine, 0);
    plot.setSize(300, 200);                       // plot rect (24, 5, 264, 171)
    plot.xMin = 0.0;
    plot.xMax = 2.64;                             // 0.01 kHz per pixel
    plot.yMin = -10.0;
    plot.yMax = 7.1;                              // 0.1 dB per pixel
    plot.setXFormatter(KV_StringFormater("%7.0f [Hz]", 1000.0f));
    plot.setYFormatter(KV_StringFormater("%+5.1f [dB]", 1.0f));

    // The point is 123 pixels right of the plot's left edge and 70 above its bottom: x = 123 ×
    // 0.01 = 1.23, rounded to 1.24, and y = -10 + 70 × 0.1 = -3.0.
    plot.updateCursorAt(24 + 123, 5 + 171 - 70);
    EXPECT_NEAR(plot.cursorX, 1.24, 1e-12);
    EXPECT_NEAR(plot.cursorYShown, -3.0, 1e-12);
    // cursorY has the engine's offset of 12 taken off (-3 - 12 = -15), while the shown value and
    // the read-out keep -3.0.
    EXPECT_NEAR(plot.cursorY, -15.0, 1e-12);
    // The read-out joins the two formatted values with one space; %+5.1f of -3.0 adds its own
    // leading space.
    EXPECT_EQ(plot.readoutText(), "   1240 [Hz]  -3.0 [dB]");

    DataDisplay2D detail(&engine, 3);             // kind 3: no offset
    detail.setSize(300, 200);
    detail.xMin = 0.0; detail.xMax = 2.64; detail.yMin = -10.0; detail.yMax = 7.1;
    detail.updateCursorAt(24 + 123, 5 + 171 - 70);
    EXPECT_NEAR(detail.cursorY, -3.0, 1e-12);

    plot.updateCursorAt(300 - 12, 50);            // just right of the plot rect
    EXPECT_TRUE(std::isinf(plot.cursorX));
    EXPECT_TRUE(std::isinf(plot.cursorY));
    EXPECT_NEAR(plot.cursorYShown, -3.0, 1e-12);  // kept
    // With x infinite its formatter gives an empty string, leaving only the joining space before
    // the y text.
    EXPECT_EQ(plot.readoutText(), "  -3.0 [dB]");
    // mouseX keeps the raw position even outside the rect.
    EXPECT_EQ(plot.mouseX, 288);
}

TEST(DataDisplay2DCursor, LogarithmicAxisAndEmptyAxesGiveNoDivisionByZero)
{
    LogTransformation log;
    DataDisplay2D plot(nullptr, 3);
    plot.setSize(300, 200);
    plot.xTransformation = &log;
    plot.xMin = 0.02;
    plot.xMax = 20.0;
    plot.updateCursorAt(24 + 132, 50);            // the middle of a log axis: the geometric mean
    EXPECT_NEAR(plot.cursorX, 0.63, 1e-12);       // 632 Hz in 10 Hz steps

    plot.xMax = plot.xMin;                        // an axis without extent
    plot.updateCursorAt(24 + 132, 50);
    // An axis of zero extent gives an infinite cursor and no tick marks.
    EXPECT_TRUE(std::isinf(plot.cursorX));
    EXPECT_TRUE(plot.xTickMarks().empty());

    plot.setSize(20, 10);                         // a plot rect of no size
    plot.updateCursorAt(5, 5);
    EXPECT_TRUE(std::isinf(plot.cursorX));
    // Painting with an empty plot rect must complete; the image itself is not checked.
    render(plot);
}

TEST(DataDisplay2DTicks, LabelsInShortestFormWithOptionalLeadingZero)
{
    struct Case { double v; bool strip; const char* text; };
    // The outputs match printf's %g with six significant digits, so 123456.7 becomes 123457 and
    // 1e-5 becomes 1e-05. Stripping only drops a zero right before the point, so -0.5 keeps it,
    // and negative zero prints as 0.
    const Case cases[] = {
        { 0.05, true, ".05" }, { 0.05, false, "0.05" }, { 1.0, true, "1" }, { 20.0, false, "20" },
        { -0.5, true, "-0.5" }, { 123456.7, false, "123457" }, { 1e-5, false, "1e-05" }, { -30.0, false, "-30" },
        { 0.30000000000000004, false, "0.3" }, { -0.0, false, "0" }, { -0.0, true, "0" },
    };
    for (auto& c : cases)
        EXPECT_EQ(DataDisplay2D::tickLabel(c.v, c.strip), juce::String(c.text)) << c.v;
}

TEST(DataDisplay2DTicks, TicksOutsideTheBoundsAreNeitherLabelledNorGridded)
{
    LogTransformation log;
    DataDisplay2D plot(nullptr, 3);
    plot.setSize(300, 200);
    plot.xTransformation = &log;
    plot.xMin = 0.05;
    plot.xMax = 20.0;
    plot.stripLeadingZeroX = true;
    // On the log axis from 0.05 to 20, 0.02 lies below the range and 20.001 and 25 lie above it;
    // the mask leaves 1.0 unlabelled.
    const double ticks[] = { 0.02, 0.05, 1.0, 20.00001, 20.001, 25.0 };
    const char mask[] = { 1, 1, 0, 1, 1, 1 };
    plot.xTicks = ticks;
    plot.numXTicks = 6;
    plot.xTickLabelMask = mask;
    auto marks = plot.xTickMarks();
    ASSERT_EQ(marks.size(), 3u);                  // 0.05, 1 and 20.00001 (within a millionth of the span)
    EXPECT_EQ(marks[0].label, ".05");
    EXPECT_FLOAT_EQ(marks[0].pixel, 24.0f);
    EXPECT_EQ(marks[1].label, "");                // masked
    // ln(1 / 0.05) = ln 20 out of the whole ln(20 / 0.05) = ln 400, spread across 264 pixels.
    EXPECT_NEAR(marks[1].pixel, 24.0 + 264.0 * std::log(20.0) / std::log(400.0), 1e-3);
    // 20.00001 is drawn at the right edge, 24 + 264 = 288.
    EXPECT_NEAR(marks[2].pixel, 288.0f, 1e-3);

    plot.numXTicks = -4;                          // a count below 0 draws nothing
    EXPECT_TRUE(plot.xTickMarks().empty());

    // Ticks already in transformed units are placed as they are.
    const double transformed[] = { std::log(0.05), std::log(1.0) };
    plot.xTicks = transformed;
    plot.numXTicks = 2;
    // With the flag set the values skip the log, so ln 0.05 lands on the left edge again.
    plot.xTicksTransformed = true;
    plot.xTickLabelMask = nullptr;
    marks = plot.xTickMarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_FLOAT_EQ(marks[0].pixel, 24.0f);
}

TEST(DataDisplay2DTicks, YTickLabelsForViewSizes)
{
    struct Case { int h; double top, bottom; int first, count; float firstPixel; };
    const Case cases[] = {
        { 500, 0, -30, -30, 16, 470.0f },     // margins 10, 40, 10, 30: plot rect 10..470
        { 300, 0, -7, -7, 8, 270.0f },
    };
    for (auto& c : cases)
    {
        DataDisplay2D plot(nullptr, 0);
        plot.marginTop = 10; plot.marginLeft = 40; plot.marginRight = 10; plot.marginBottom = 30;
        plot.setSize(600, c.h);
        double ticks[100];
        // The ticks come from dbTicks, 16 for 0 to -30, and the axis is set to whole decibels
        // around them.
        plot.numYTicks = GraphAxes::dbTicks(c.top, c.bottom, ticks, 100);
        plot.yTicks = ticks;
        plot.yMin = std::floor(c.bottom);
        plot.yMax = std::ceil(c.top);
        auto marks = plot.yTickMarks();
        ASSERT_EQ((int) marks.size(), c.count);
        EXPECT_EQ(marks.front().label, juce::String(c.first));
        // -30 sits on the bottom of the plot rect (10 + 460 = 470) and 0 on its top at 10.
        EXPECT_FLOAT_EQ(marks.front().pixel, c.firstPixel);
        EXPECT_EQ(marks.back().label, "0");
        EXPECT_FLOAT_EQ(marks.back().pixel, 10.0f);
    }
}

TEST(GraphDisplayCurves, ShortLastCurveMakesEveryCurveALine)
{
    std::vector<float> xs(500, 1.0f), ys(500, 0.0f);
    struct Case { std::vector<int> points; std::vector<bool> lines; };
    // The cases fit this rule: a curve of 10 points or fewer is drawn as markers and one of 11 or
    // more as a line, unless the last curve is itself that short, in which case every curve is a
    // line.
    const Case cases[] = {
        { { 500, 5 }, { true, true } },
        { { 5, 500 }, { false, true } },
        { { 5, 11, 10, 500 }, { false, true, false, true } },
        { { 10 }, { true } },
    };
    for (auto& c : cases)
    {
        GraphDisplay graph(nullptr, 0);
        std::vector<GraphCurve> records(c.points.size());
        for (size_t i = 0; i < records.size(); ++i)
        {
            records[i].x = xs.data();
            records[i].y = ys.data();
            records[i].numPoints = c.points[i];
            graph.curves.add(&records[i]);
        }
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(graph.isDrawnAsLine((int) i), c.lines[i]) << i;
    }
}

TEST(GraphDisplayCurves, NaNInTheMiddleSplitsTheLine)
{
    GraphDisplay graph(nullptr, 3);
    graph.setSize(300, 200);                      // plot rect (24, 5, 264, 171)
    graph.legendFlags = 0;
    graph.xMin = 0;
    graph.xMax = 20;
    graph.yMin = -1;
    graph.yMax = 1;
    std::vector<float> xs, ys;
    for (int i = 0; i <= 20; ++i)
    {
        xs.push_back((float) i);
        // Point 10 is NaN, so the segments on either side of it must not be drawn, leaving x = 10
        // dark.
        ys.push_back(i == 10 ? std::nanf("") : 0.0f);
    }
    GraphCurve curve;
    curve.x = xs.data();
    curve.y = ys.data();
    curve.numPoints = 21;
    curve.colour = 0xffffffff;
    curve.thickness = 3.0f;
    graph.curves.add(&curve);
    auto image = render(graph);
    // Pixels are probed on the y = 0 row, where the white curve of thickness 3 lies.
    const int y = (int) graph.yToPixel(0.0);
    EXPECT_TRUE(isBright(image.getPixelAt((int) graph.xToPixel(5.0), y)));
    EXPECT_TRUE(isBright(image.getPixelAt((int) graph.xToPixel(15.0), y)));
    EXPECT_FALSE(isBright(image.getPixelAt((int) graph.xToPixel(10.0), y)));
}

TEST(GraphDisplayLegend, RowsKeepTheListOrder)
{
    GraphDisplay graph(nullptr, 0);
    graph.setSize(300, 200);                      // plot rect (24, 5, 264, 171)
    std::vector<float> data(100, 0.0f);
    GraphCurve records[3];
    for (auto& r : records)
    {
        r.x = r.y = data.data();
        r.numPoints = 100;
        graph.curves.add(&r);
    }
    struct Case { int flags; int rowsBefore; float top; };
    const Case cases[] = {
        { 4, 0, 176.0f - 12.0f - 5.0f },          // bottom: the last curve on the bottom row
        { 4, 2, 176.0f - 36.0f - 5.0f },
        { 1, 0, 5.0f + 3.0f + 24.0f },            // top: the last curve on the third row
        { 1, 2, 8.0f },
        { 2, 2, 0.35f * 176.0f + 8.0f },          // middle
        { 20, 0, 176.0f - 12.0f - 5.0f },
    };
    for (auto& c : cases)
    {
        graph.legendFlags = c.flags;
        EXPECT_FLOAT_EQ(graph.legendRowTop(c.rowsBefore), c.top) << c.flags << " " << c.rowsBefore;
    }
}

TEST(GraphDisplayMarkers, NoMoreMarkersThanTheChannelHasCells)
{
    StubEngine engine;
    // Two marker entries for five points, so only the first two points may get a marker; the
    // second entry, set to true and true, is drawn at the larger size.
    engine.markers = { { false, false }, { true, true } };
    GraphDisplay graph(&engine, 0);
    graph.setSize(300, 200);
    graph.legendFlags = 0;
    graph.xMin = 0;
    graph.xMax = 10;
    graph.yMin = -10;
    graph.yMax = 10;
    const float mx[] = { 2, 4, 6, 8, 9 };
    const float my[] = { 0, 0, 0, 0, 0 };
    // The second curve is long and lies at y = -8, away from the probed row, so the five-point
    // curve stays drawn as markers.
    std::vector<float> lx(20), ly(20, -8.0f);
    for (int i = 0; i < 20; ++i)
        lx[(size_t) i] = (float) i * 0.5f;
    GraphCurve markers, line;
    markers.x = mx; markers.y = my; markers.numPoints = 5;
    line.x = lx.data(); line.y = ly.data(); line.numPoints = 20;
    graph.curves.add(&markers);
    graph.curves.add(&line);
    ASSERT_FALSE(graph.isDrawnAsLine(0));
    auto image = render(graph);
    const int y = (int) graph.yToPixel(0.0);
    EXPECT_TRUE(isBright(image.getPixelAt((int) graph.xToPixel(2), y)));
    EXPECT_TRUE(isBright(image.getPixelAt((int) graph.xToPixel(4), y)));
    EXPECT_FALSE(isBright(image.getPixelAt((int) graph.xToPixel(6), y)));   // only two cells
    EXPECT_FALSE(isBright(image.getPixelAt((int) graph.xToPixel(9), y)));
    // The current cell's marker is 18 pixels wide, the other 12.
    EXPECT_TRUE(isBright(image.getPixelAt((int) graph.xToPixel(4) + 8, y)));
    // Eight pixels right of point 2 lies outside a 12-pixel marker with half-width 6, but inside
    // an 18-pixel one with half-width 9.
    EXPECT_FALSE(isBright(image.getPixelAt((int) graph.xToPixel(2) + 8, y)));
}

TEST(GraphDisplaySnapshot, FrequencyViewWithGridLegendAndMarkers)
{
    StubEngine engine;
    engine.offset = 10.0f;
    engine.markers = { { false, false }, { true, true }, { false, false } };
    LogTransformation log;
    GraphDisplay graph(&engine, 0);
    // These margins leave a plot rect of 542 × 372 inside the 592 × 412 view.
    graph.marginTop = 10; graph.marginLeft = 40; graph.marginRight = 10; graph.marginBottom = 30;
    graph.setSize(592, 412);
    graph.xTransformation = &log;
    graph.stripLeadingZeroX = true;
    graph.setXFormatter(KV_StringFormater("%7.0f [Hz]", 1000.0f));
    graph.setYFormatter(KV_StringFormater("%+5.1f [dB]", 1.0f));
    graph.setXAxisName("frequency [kHz]");
    graph.setYAxisName("gain [dB]");
    double xt[GraphAxes::numFrequencyTicks];
    char mask[100];
    GraphAxes::frequencyTicks(xt);
    GraphAxes::frequencyLabelMask(592, mask);
    double yt[100];
    graph.numYTicks = GraphAxes::dbTicks(0, -30, yt, 100);
    graph.yTicks = yt;
    graph.xTicks = xt;
    graph.numXTicks = GraphAxes::numFrequencyTicks;
    graph.xTickLabelMask = mask;
    graph.xMin = 0.02; graph.xMax = 20.0; graph.yMin = -30; graph.yMax = 0;
    graph.gridColour = 0xff808080;

    const int n = 400;
    std::vector<float> x(n), y1(n), y2(n);
    for (int i = 0; i < n; ++i)
    {
        // x runs geometrically from 0.02 kHz at i = 0 to 0.02 × 1000 = 20 kHz at i = 399,
        // spreading the points evenly along the log axis.
        x[(size_t) i] = 0.02f * std::pow(1000.0f, (float) i / (n - 1));
        y1[(size_t) i] = -10.0f + 4.0f * std::sin((float) i * 0.05f);
        y2[(size_t) i] = -20.0f + 3.0f * std::cos((float) i * 0.03f);
    }
    const float bx[] = { 0.1f, 1.0f, 5.0f }, by[] = { -6.0f, -3.0f, -8.0f };
    GraphCurve bands, left, right;
    bands.kind = 2; bands.x = bx; bands.y = by; bands.numPoints = 3;
    left.x = x.data(); left.y = y1.data(); left.numPoints = n; left.name = "FL";
    right.x = x.data(); right.y = y2.data(); right.numPoints = n; right.name = "FR";
    int counter = 0;
    // The curves are styled in list order with one shared counter, so curves that take palette
    // colours get them in turn after the fixed-colour bands.
    for (auto* c : { &bands, &left, &right })
        GraphAxes::styleCurve(*c, counter);
    graph.curves.add(&bands);
    graph.curves.add(&left);
    graph.curves.add(&right);
    // The point (300, 200) lies inside the plot rect, so cursorX must come out finite.
    graph.updateCursorAt(300, 200);
    zortest::saveSnapshotOnBackground(graph, "graph_display");
    // The second snapshot is taken with exportMode set, and not on the background.
    graph.exportMode = true;
    zortest::saveSnapshot(graph, "graph_display_export");
    EXPECT_TRUE(std::isfinite(graph.cursorX));
}
