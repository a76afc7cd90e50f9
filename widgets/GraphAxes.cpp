/*
 * Chooses curve colours and thicknesses, and computes tick positions and label masks for plot
 * axes. The tick functions write into an array the caller owns; all but frequencyTicks return how
 * many entries they wrote, never more than the given capacity. Each first picks a step (dbStep,
 * amplitudeStep, timeStep), then lays whole multiples of it along the axis. Frequencies are in
 * kHz.
 */
#include "GraphAxes.h"

#include <cmath>

static const juce::uint32 palette[GraphAxes::paletteSize] = {
    0xffffffff, 0xffff0000, 0xff00ff00, 0xff0000ff, 0xff00ffff, 0xffff00ff, 0xffffff00, 0xffff7f7f,
    0xff7fff7f, 0xff7f7fff, 0xff007f7f, 0xff7f007f, 0xff7f7f00, 0xffffa500, 0xffa52a2a, 0xffdda0dd,
};

juce::uint32 GraphAxes::paletteColour(int index)
{
    // Out-of-range indices, negative ones included, fall back to the first entry.
    return index >= 0 && index < paletteSize ? palette[index] : palette[0];
}

static juce::uint32 withAlpha(juce::uint32 colour, juce::uint32 alpha)
{
    // Replaces the top (alpha) byte; alpha must fit in 8 bits.
    return (colour & 0x00ffffffu) | (alpha << 24);
}

void GraphAxes::styleCurve(GraphCurve& curve, int& counter)
{
    switch (curve.kind)
    {
        case 1: curve.colour = withAlpha(0xff0000ff, 0x80); curve.thickness = 6.0f; break;
        case 2: curve.colour = withAlpha(0xffffffff, 0x80); curve.thickness = 6.0f; break;
        case 3: curve.colour = withAlpha(0xffffff00, 0x80); curve.thickness = 8.0f; break;
        case 4: curve.colour = withAlpha(0xffff4500, 0x80); curve.thickness = 8.0f; break;
        // Kind 5 reuses the colour of the latest default curve without advancing the counter; with
        // counter 0 the index is -1 and falls back to the first entry.
        case 5: curve.colour = paletteColour((counter - 1) % paletteSize); curve.thickness = 2.0f; break;
        case 6: curve.colour = withAlpha(0xffffffff, 0xcc); curve.thickness = 4.0f; break;
        default:
            // Default curves take successive palette colours, wrapping every paletteSize curves.
            curve.colour = paletteColour(counter % paletteSize);
            curve.thickness = 2.0f;
            ++counter;
            break;
    }
}

int GraphAxes::curvesToShow(int count, int capacity)
{
    // A negative capacity counts as 0; e.g. 20 curves with capacity 16 gives 16.
    return juce::jlimit(0, std::max(0, capacity), count);
}

double GraphAxes::dbStep(double top, double bottom, bool fineStep)
{
    const double d = top - bottom;
    // Largest step giving more than seven intervals; e.g. a 50 dB span: 50/20 and 50/10 are too
    // few, 50/5 = 10 gives 5.
    for (double step : { 20.0, 10.0, 5.0, 2.0, 1.0 })
        if (d / step > 7.0)
            return step;
    return fineStep ? 0.2 : 1.0;
}

int GraphAxes::dbTicks(double top, double bottom, double* ticks, int capacity, bool fineStep)
{
    if (ticks == nullptr || capacity <= 0 || !std::isfinite(top) || !std::isfinite(bottom))
        return 0;
    const double step = dbStep(top, bottom, fineStep);
    // Both ends are rounded toward zero, e.g. bottom -52, top 3, step 5 gives ticks -50 to 0.
    double first = bottom < 0 ? std::ceil(bottom / step) : std::floor(bottom / step);
    const double last = top > 0 ? std::floor(top / step) : std::ceil(top / step);
    // An empty index range collapses to a single tick at last.
    if (first > last)
        first = last;
    int n = 0;
    for (double i = first; i <= last && n < capacity; i += 1.0)
        ticks[n++] = i * step;
    return n;
}

double GraphAxes::amplitudeStep(double ymax, double ymin)
{
    const double d = ymax - ymin;
    // Largest step giving more than five intervals; e.g. -1 to 1: 2/0.5 = 4 is too few, 2/0.2 = 10
    // gives 0.2.
    for (double step : { 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001 })
        if (d / step > 5.0)
            return step;
    return 0.0001;
}

int GraphAxes::amplitudeTicks(double ymax, double ymin, double* ticks, int capacity)
{
    if (ticks == nullptr || capacity <= 0 || !std::isfinite(ymax) || !std::isfinite(ymin))
        return 0;
    const double step = amplitudeStep(ymax, ymin);
    // A quotient within float rounding above a whole number counts as that number.
    const double first = std::ceil(ymin / step - 1e-6);
    // Like first, last is the tick at or above its bound, so with ymax 0.9 and step 0.2 the last
    // tick is 1.0.
    const double last = std::ceil(ymax / step - 1e-6);
    int n = 0;
    for (double i = first; i <= last && n < capacity; i += 1.0)
        ticks[n++] = i * step;
    return n;
}

void GraphAxes::frequencyTicks(double* ticks)
{
    int n = 0;
    // Writes 28 values: 0.02 to 0.09, then 1 to 9 times 0.1 and 1, then 10 and 20; the array must
    // hold them all.
    for (double decade : { 0.01, 0.1, 1.0 })
        for (int k = (decade == 0.01 ? 2 : 1); k <= 9; ++k)
            ticks[n++] = k * decade;
    ticks[n++] = 10.0;
    ticks[n++] = 20.0;
}

void GraphAxes::frequencyLabelMask(int width, char* mask)
{
    for (int i = 0; i < numFrequencyTicks; ++i)
        mask[i] = 1;
    mask[5] = mask[7] = 0;                          // 70 Hz, 90 Hz
    // Below 750 pixels the labels of 30, 50, 300, 500, 700 and 900 Hz and 3, 5, 7 and 9 kHz are
    // hidden as well.
    if (width < 750)
        for (int i : { 1, 3, 10, 12, 14, 16, 19, 21, 23, 25 })
            mask[i] = 0;
}

double GraphAxes::timeStep(double span, int width)
{
    const int pixelsPer30 = std::max(1, width / 30);    // narrow views: one 30-pixel unit
    const double u = span / pixelsPer30;
    // Steps never drop below 1; non-finite or small spans get 1.
    if (!std::isfinite(u) || u <= 1.0)
        return 1.0;
    // Smallest 1-2-5 step at least u; e.g. span 1000 over 600 pixels: 20 units, u = 50, step 50.
    for (double decade = 1.0; decade < 1e300; decade *= 10.0)
        for (double m : { 1.0, 2.0, 5.0 })
            if (m * decade >= u)
                return m * decade;
    return 1.0;
}

int GraphAxes::timeTicks(double xmin, double span, int width, double* ticks, int capacity)
{
    if (ticks == nullptr || capacity <= 0 || !std::isfinite(xmin))
        return 0;
    const double step = timeStep(span, width);
    // Rounded toward zero, so xmin = -7 with step 5 starts at -5.
    const double start = (xmin >= 0 ? std::floor(xmin / step) : std::ceil(xmin / step)) * step;
    // Always fills min(100, capacity) ticks however short the span; the plot's tick marks keep
    // only those inside the axis bounds.
    const int n = std::min(100, capacity);
    for (int k = 0; k < n; ++k)
        ticks[k] = start + k * step;
    return n;
}
