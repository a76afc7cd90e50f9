// A bare X server (no compositing window manager) keeps the pixels of a
// closed popup or dialog on the screen until the windows below draw over
// them, and the framework does not always repaint what such a close uncovers.
// These helpers repaint the program's own windows below a closed window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zor::ui {

/** Repaints, once the current message is handled, every desktop window of
    the program in the given screen area (all of each window when the area is
    empty). */
void repaintWindowsBelow(juce::Rectangle<int> screenArea);

/** Repaints what `window` covered when it is hidden or deleted. */
void repaintBelowWhenClosed(juce::Component& window);

}  // namespace zor::ui
