// Tick rules, palette and curve styling of the result views; no array is ever
// written past its size and no view width divides by zero.
#include <gtest/gtest.h>

#include "GraphAxes.h"

#include <cmath>
#include <vector>

TEST(GraphAxesDb, StepAndTicksForRanges)
{
    struct Case { double top, bottom, step; int count; double first, last; };
    // A step is taken when the span holds more than seven of it: 30 / 5 = 6 fails and 30 / 2 = 15
    // passes, giving 16 ticks from -30 to 0. Both ends are rounded toward zero onto the step, so
    // -35.5 starts at -35 and 6.5 ends at 6.
    const Case cases[] = {
        { 0, -30, 2, 16, -30, 0 },
        { 0, -7, 1, 8, -7, 0 },
        { 0, -60, 5, 13, -60, 0 },
        { 10, -35.5, 5, 10, -35, 10 },     // bottom rounded toward zero
        { 6.5, -0.5, 1, 7, 0, 6 },
        { 0, 0, 1, 1, 0, 0 },
        { -5, 3, 1, 1, -5, -5 },           // upside down: the first index falls to the last
    };
    for (auto& c : cases)
    {
        // One hundred slots are enough for every case, so no count here is cut.
        double ticks[100];
        EXPECT_EQ(GraphAxes::dbStep(c.top, c.bottom), c.step) << c.top << ".." << c.bottom;
        const int n = GraphAxes::dbTicks(c.top, c.bottom, ticks, 100);
        ASSERT_EQ(n, c.count) << c.top << ".." << c.bottom;
        EXPECT_EQ(ticks[0], c.first);
        EXPECT_EQ(ticks[n - 1], c.last);
    }
}

TEST(GraphAxesDb, FineStepBelowOneDecibel)
{
    struct Case { double top, bottom, step; int count; double first, last; };
    const Case cases[] = {
        { 1.0, -0.4, 0.2, 8, -0.4, 1.0 },     // 1.4 / 0.2 = 7 is not more than 7: the last step all the same
        { 0, -60, 5, 13, -60, 0 },
        { 0, -7, 0.2, 36, -7, 0 },            // 7 / 1 is not more than 7, 7 / 0.2 is
        { 0.5, 0, 0.2, 3, 0, 0.4 },
    };
    for (auto& c : cases)
    {
        double ticks[100];
        EXPECT_EQ(GraphAxes::dbStep(c.top, c.bottom, true), c.step) << c.top << ".." << c.bottom;
        // The fine flag is passed to dbTicks too, so its ticks use the 0.2 step; 0 to -7 gives 7 /
        // 0.2 + 1 = 36.
        const int n = GraphAxes::dbTicks(c.top, c.bottom, ticks, 100, true);
        ASSERT_EQ(n, c.count) << c.top << ".." << c.bottom;
        // NEAR, because multiples of 0.2 are not exact in binary.
        EXPECT_NEAR(ticks[0], c.first, 1e-12);
        EXPECT_NEAR(ticks[n - 1], c.last, 1e-12);
    }
    EXPECT_EQ(GraphAxes::dbStep(1.0, -0.4), 1.0);     // without the fine step
}

TEST(GraphAxesAmplitude, StepAndTicksForLevelRanges)
{
    // The axis spans plus and minus 10^(dB / 20).
    struct Case { double dB, step; int count; double first, last; };
    const Case cases[] = {
        { 0, 0.2, 11, -1.0, 1.0 },
        { 20, 0.5, 41, -10.0, 10.0 },
        { -40, 0.002, 11, -0.01, 0.01 },         // 0.02 / 0.005 = 4 does not exceed 5
        { -100, 0.0001, 2, 0.0, 0.0001 },        // no step qualifies; only the tick at 0 lies inside
        { 6, 0.5, 8, -1.5, 2.0 },
    };
    for (auto& c : cases)
    {
        // ymax is computed in float, so levels come out slightly off round values; 6 dB gives
        // about 1.995.
        const float ymax = static_cast<float>(std::pow(10.0, 0.05 * c.dB));
        double ticks[100];
        // The axis runs symmetrically from -ymax to ymax; at 0 dB the span 2 over the step 0.2
        // gives 11 ticks, and at 20 dB the span 20 over 0.5 gives 41.
        EXPECT_EQ(GraphAxes::amplitudeStep(ymax, -ymax), c.step) << c.dB;
        const int n = GraphAxes::amplitudeTicks(ymax, -ymax, ticks, 100);
        ASSERT_EQ(n, c.count) << c.dB;
        EXPECT_NEAR(ticks[0], c.first, 1e-9) << c.dB;
        EXPECT_NEAR(ticks[n - 1], c.last, 1e-9) << c.dB;
    }
    double few[4];
    // The 41 ticks of ±10 at step 0.5 are cut to four; a null array yields none, and so does a NaN
    // top.
    EXPECT_EQ(GraphAxes::amplitudeTicks(10, -10, few, 4), 4);
    EXPECT_EQ(GraphAxes::amplitudeTicks(10, -10, nullptr, 4), 0);
    EXPECT_EQ(GraphAxes::amplitudeTicks(std::nan(""), -1, few, 4), 0);
}

TEST(GraphAxesDb, TicksAreCutToTheArray)
{
    std::vector<double> ticks(101, 12345.0);
    EXPECT_EQ(GraphAxes::dbTicks(0, -2000, ticks.data(), 100), 100);   // 101 would be needed
    // A 2000 dB span uses step 20, so the hundredth tick is -2000 + 99 × 20 = -20, and the extra
    // slot still holds its sentinel.
    EXPECT_EQ(ticks[99], -2000 + 99 * 20);
    EXPECT_EQ(ticks[100], 12345.0);
    // A span of 2e300 must neither overflow the count nor write past the array.
    EXPECT_EQ(GraphAxes::dbTicks(1e300, -1e300, ticks.data(), 100), 100);
    EXPECT_EQ(GraphAxes::dbTicks(0, -30, ticks.data(), 0), 0);
    EXPECT_EQ(GraphAxes::dbTicks(std::nan(""), -30, ticks.data(), 100), 0);
}

TEST(GraphAxesTime, AlwaysAStepEvenForWideSpansAndNarrowViews)
{
    struct Case { double span; int width; double step; };
    // The cases fit at most one step per 30 pixels, so 20 steps on 600: 2000 / 100 = 20 passes,
    // 2001 / 100 does not and gets 200. A zero, negative or NaN span gets a step of 1.
    const Case cases[] = {
        { 700, 600, 50 }, { 320, 600, 20 }, { 315, 600, 20 }, { 20, 600, 1 }, { 40, 600, 2 },
        { 2000, 600, 100 }, { 2001, 600, 200 }, { 4020, 600, 500 }, { 100000, 600, 5000 },
        { 300, 29, 500 },                    // narrower than 30 pixels: the whole span in one unit
        { 300, 0, 500 }, { 300, -5, 500 }, { 0, 600, 1 }, { -10, 600, 1 }, { std::nan(""), 600, 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(GraphAxes::timeStep(c.span, c.width), c.step) << c.span << " ms on " << c.width;
}

TEST(GraphAxesTime, TicksStartRoundedTowardZero)
{
    double ticks[100];
    // From -20 to 320 the step is 20; the ticks continue past the end of the range until the array
    // is full, reaching -20 + 99 × 20 = 1960.
    ASSERT_EQ(GraphAxes::timeTicks(-20, 320, 600, ticks, 100), 100);
    EXPECT_EQ(ticks[0], -20);
    EXPECT_EQ(ticks[1], 0);
    EXPECT_EQ(ticks[99], 1960);
    // -15 rounds toward zero onto step 20 at 0; 33 rounds onto step 50, also at 0.
    GraphAxes::timeTicks(-15, 315, 600, ticks, 100);
    EXPECT_EQ(ticks[0], 0);
    GraphAxes::timeTicks(33, 700, 600, ticks, 100);
    EXPECT_EQ(ticks[0], 0);
    EXPECT_EQ(ticks[1], 50);

    double few[10];
    EXPECT_EQ(GraphAxes::timeTicks(0, 100, 600, few, 10), 10);        // cut to the array
    EXPECT_EQ(GraphAxes::timeTicks(0, 100, 600, nullptr, 10), 0);
}

TEST(GraphAxesFrequency, TicksAndLabelMaskForWidths)
{
    // The ticks are in kHz: 20 to 90 Hz in tens at indexes 0 to 7, then 100 Hz at 8, 1 kHz at 17,
    // 10 kHz at 26 and 20 kHz at 27.
    double ticks[GraphAxes::numFrequencyTicks];
    GraphAxes::frequencyTicks(ticks);
    EXPECT_EQ(ticks[0], 0.02);
    EXPECT_DOUBLE_EQ(ticks[5], 0.07);
    EXPECT_DOUBLE_EQ(ticks[8], 0.1);
    EXPECT_DOUBLE_EQ(ticks[17], 1.0);
    EXPECT_EQ(ticks[26], 10.0);
    EXPECT_EQ(ticks[27], 20.0);

    // Collects the labelled ticks in Hz for a view width, so the two widths can be compared by
    // value.
    auto labelled = [&](int width) {
        char mask[GraphAxes::numFrequencyTicks];
        GraphAxes::frequencyLabelMask(width, mask);
        std::vector<double> v;
        for (int i = 0; i < GraphAxes::numFrequencyTicks; ++i)
            if (mask[i] != 0)
                v.push_back(ticks[i] * 1000.0);
        return v;
    };
    // At 700 pixels the mask keeps 1, 2, 4, 6 and 8 of each decade, 16 labels in all.
    auto narrow = labelled(700);
    const double expected[] = { 20, 40, 60, 80, 100, 200, 400, 600, 800, 1000, 2000, 4000, 6000, 8000, 10000, 20000 };
    ASSERT_EQ(narrow.size(), std::size(expected));
    for (size_t i = 0; i < narrow.size(); ++i)
        EXPECT_NEAR(narrow[i], expected[i], 1e-9);
    auto wide = labelled(800);
    EXPECT_EQ(wide.size(), 26u);                    // all but 70 and 90 Hz
    EXPECT_NEAR(wide[1], 30, 1e-9);
}

TEST(GraphAxesCurves, PaletteStylingAndCountsStayInsideTheirArrays)
{
    // Indexes outside 0 to 15 fall back to the first colour, white.
    EXPECT_EQ(GraphAxes::paletteColour(0), 0xffffffffu);
    EXPECT_EQ(GraphAxes::paletteColour(15), 0xffdda0ddu);
    EXPECT_EQ(GraphAxes::paletteColour(-1), 0xffffffffu);
    EXPECT_EQ(GraphAxes::paletteColour(16), 0xffffffffu);

    struct Case { int kind; int counterBefore; juce::uint32 colour; float thickness; int counterAfter; };
    // Kinds 0 and 9 take the palette colour at the counter and advance it; counter 17 gives the
    // same red as counter 1, which fits a palette that wraps after 16. Kinds 1 to 4 and 6 have
    // fixed colours and widths, and no kind from 1 to 6 changes the counter.
    const Case cases[] = {
        { 0, 0, 0xffffffff, 2, 1 }, { 0, 1, 0xffff0000, 2, 2 }, { 9, 17, 0xffff0000, 2, 18 },
        { 1, 3, 0x800000ff, 6, 3 }, { 2, 3, 0x80ffffff, 6, 3 }, { 3, 3, 0x80ffff00, 8, 3 },
        { 4, 3, 0x80ff4500, 8, 3 }, { 5, 3, 0xff00ff00, 2, 3 },
        { 5, 0, 0xffffffff, 2, 0 },         // no palette colour used yet: the first colour
        { 6, 3, 0xccffffff, 4, 3 },
    };
    for (auto& c : cases)
    {
        GraphCurve curve;
        curve.kind = c.kind;
        int counter = c.counterBefore;
        GraphAxes::styleCurve(curve, counter);
        EXPECT_EQ(curve.colour, c.colour) << c.kind << " @" << c.counterBefore;
        EXPECT_EQ(curve.thickness, c.thickness) << c.kind;
        EXPECT_EQ(counter, c.counterAfter) << c.kind;
    }

    // curvesToShow gives the smaller of its two arguments, but never less than 0: 25 and 19 give
    // 19, while -3 and 10 give 0.
    const int counts[][3] = { { 5, 19, 5 }, { 19, 19, 19 }, { 25, 19, 19 }, { -3, 10, 0 }, { 4, 0, 0 } };
    for (auto& c : counts)
        EXPECT_EQ(GraphAxes::curvesToShow(c[0], c[1]), c[2]);
}
