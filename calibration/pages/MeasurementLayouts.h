// The six microphone-layout pictures of the measurement page, carried as the
// PNG files layouts/layout1.png .. layout6.png (drawn by layouts/make_layouts.py
// and embedded by the build).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace measurement_layouts {

struct PngData
{
    const unsigned char* data;
    std::size_t size;
};

// Layouts 1..6: "Standard", "Sweet Spot at Wall" (3006 x 1928 pixels) and the
// four "left open" / "right open" variants (4018 x 1962 pixels).
extern const PngData pictures[6];

// The decoded picture of a layout (kept in the image cache); invalid for any
// other layout.
juce::Image image(int layout);

}  // namespace measurement_layouts
