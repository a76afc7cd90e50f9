// Helpers for the widget tests: synthetic mouse events and snapshots on the
// window background.
#pragma once

#include "gui_test_util.h"

namespace zortest {

/** A mouse event at (x, y) in `c`'s coordinates, coming from `c`. */
inline juce::MouseEvent mouseEventAt(juce::Component& c, float x, float y,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                     bool dragged = false, juce::Point<float> downPos = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            dragged ? downPos : juce::Point<float>(x, y), now, 1, dragged);
}

/** Writes the component, painted over the window background colour (most
    widgets are transparent), as a PNG into the test output folder. */
inline juce::File saveSnapshotOnBackground(juce::Component& c, const juce::String& name)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    {
        juce::Graphics g(image);
        g.fillAll(c.getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
        c.paintEntireComponent(g, true);
    }
    juce::File dir(ZOR_TEST_OUTPUT_DIR);
    dir.createDirectory();
    juce::File out = dir.getChildFile(name + ".png");
    juce::TemporaryFile temp(out);
    {
        juce::FileOutputStream stream(temp.getFile());
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            return {};
    }
    temp.overwriteTargetFileWithTemporary();
    return out;
}

} // namespace zortest
