/*
 * Maps layout numbers 1 to 6 to their embedded PNG, decoded once and then served from JUCE's image
 * cache.
 */
#include "MeasurementLayouts.h"

namespace measurement_layouts {

juce::Image image(int layout)
{
    if (layout < 1 || layout > 6)
        return {};
    const PngData& png = pictures[layout - 1];
    return juce::ImageCache::getFromMemory(png.data, static_cast<int>(png.size));
}

}  // namespace measurement_layouts
