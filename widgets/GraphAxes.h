// Axis tick rules, the result palette and the curve styling shared by the
// result views. Every function writes at most `capacity` values into the
// caller's array and returns how many it wrote.
#pragma once

#include "GraphCurve.h"

class GraphAxes
{
public:
    static constexpr int paletteSize = 16;
    static constexpr int numFrequencyTicks = 28;

    /** Palette colour (ARGB) of an index; an index outside 0..15 gives the first colour. */
    static juce::uint32 paletteColour(int index);
    /** Colour and thickness of a curve of the Overview, Detail and Decay views by its kind;
        `counter` is the palette counter of the update (starts at 0). */
    static void styleCurve(GraphCurve& curve, int& counter);
    /** Number of curves a view can show: count limited to 0..capacity. */
    static int curvesToShow(int count, int capacity);

    /** Step of a dB axis from top to bottom: the first of 20, 10, 5, 2, 1 giving more than 7 steps, else 1;
        with `fineStep` 0.2 follows 1 and is also the step when none qualifies. */
    static double dbStep(double top, double bottom, bool fineStep = false);
    /** Ticks of a dB axis (index x step from bottom to top); returns the count. */
    static int dbTicks(double top, double bottom, double* ticks, int capacity, bool fineStep = false);

    /** Step of a linear amplitude axis: the first of 0.5, 0.2, 0.1 ... 0.0001 giving more than 5 steps,
        else 0.0001. */
    static double amplitudeStep(double ymax, double ymin);
    /** Ticks of an amplitude axis: from ceil(ymin / step) x step up to ceil(ymax / step) x step; returns the count. */
    static int amplitudeTicks(double ymax, double ymin, double* ticks, int capacity);

    /** The 28 frequency ticks in kHz, 0.02 .. 20. */
    static void frequencyTicks(double* ticks);
    /** Label mask of the frequency ticks for a view `width` pixels wide (28 entries, 0 = no label). */
    static void frequencyLabelMask(int width, char* mask);

    /** Step (ms) of a time axis showing `span` ms on a view `width` pixels wide: the first of
        1, 2, 5, 10, 20, 50, 100, 200, 500, ... that is at least the span per 30 pixels; always > 0. */
    static double timeStep(double span, int width);
    /** Ticks of a time axis: from xmin / step rounded toward zero, times the step, on; returns the count. */
    static int timeTicks(double xmin, double span, int width, double* ticks, int capacity);
};
