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

/** A look whose popup menus and alert (and progress) windows repaint what
    they covered when they close. */
template <class Look>
class RepaintBelowClosedWindows : public Look
{
public:
    void preparePopupMenuWindow(juce::Component& window) override
    {
        Look::preparePopupMenuWindow(window);
        repaintBelowWhenClosed(window);
    }

    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override
    {
        auto* window = Look::createAlertWindow(title, message, button1, button2, button3, iconType, numButtons,
                                               associatedComponent);
        repaintBelowWhenClosed(*window);
        return window;
    }
};

}  // namespace zor::ui
