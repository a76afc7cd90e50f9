// Gives the keyboard focus back after a modal window has closed.
//
// A modal window (an alert, a dialog, a file chooser, a progress window, a
// popup menu clicked into) takes the X input focus from the window the user
// worked in. When it closes, a window manager would hand the focus back, but
// on an X server without one the server gives it to the closed window's
// parent, the root window: the program's window is left without the
// keyboard, and its shortcuts reach it only while the pointer happens to be
// over it. A click into the window then takes the X focus back, but the
// framework handles the focus-in that follows after the click: it moves the
// keyboard focus back to the component that had it when the window lost the
// X focus, away from the text box the click gave it to.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zor::ui {

/** Made just before a modal window opens and destroyed once it has closed:
    remembers the window that holds the keyboard focus (or, when none does,
    the program's foremost window) and the component in it that has the
    focus, and afterwards brings that window to the front with the focus and
    gives the component its focus back, when they still exist and show. While
    another modal window is still open (an outer one), that one is given the
    focus instead. Make and destroy it on the message thread. */
class FocusReturn
{
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    /** Gives the focus back now (the destructor then does nothing). */
    void restore();
    /** Leaves the focus where it is (the destructor then does nothing). */
    void forget() { restored = true; }

private:
    juce::Component::SafePointer<juce::Component> window;
    juce::Component::SafePointer<juce::Component> focused;
    bool restored = false;
};

/** Whether one of the program's windows holds the X input focus. */
bool anyWindowHasFocus();

/** Watches a popup menu's window that is about to open: when it closes while
    it holds the X focus, the window that held the keyboard focus before gets
    it back. A click on a menu gives the menu's own window the X focus, and on
    a server without a window manager the focus falls to the root window when
    the menu closes, while the framework's own return of the focus after a
    menu finds no focused component to return to by then. Submenus are left
    alone (they open only from the UI host's menus, and the host gives the
    focus back after those). */
void watchMenuWindow(juce::Component& menuWindow);

/** A look under which every popup menu (a combo box's list, a menu bar's
    menu, a context menu) gives the keyboard focus back when it closes
    (`watchMenuWindow`). */
template <class Look>
class MenusGiveFocusBack : public Look
{
public:
    void preparePopupMenuWindow(juce::Component& menuWindow) override
    {
        Look::preparePopupMenuWindow(menuWindow);
        watchMenuWindow(menuWindow);
    }
};

}  // namespace zor::ui
