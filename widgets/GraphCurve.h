// One curve handed to a GraphDisplay. The arrays belong to whoever computed
// the curve and must stay valid while the display shows it.
#pragma once

#include <juce_core/juce_core.h>

struct GraphCurve
{
    int kind = 0;                   // the engine's curve code (colour and thickness key of the views)
    const float* x = nullptr;       // x values (not owned)
    const float* y = nullptr;       // y values (not owned)
    int numPoints = 0;
    juce::uint32 colour = 0xff000000;   // ARGB
    float thickness = 1.0f;         // pixels
    juce::String name;              // legend text
};
