// Entry point of the GUI test programs: starts JUCE's GUI subsystem on this
// thread, which then serves as the message thread for every test.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>

namespace {

// The test display runs no window manager, so the atoms a window manager
// would have created do not exist yet, and JUCE reads window properties
// through them. Create them before JUCE opens the display, and keep this
// connection open: the server forgets its atoms when its last client leaves.
Display* internWindowManagerAtoms()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                            "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                            "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS",
                            "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_WINDOW_TYPE_NORMAL" };
    for (const char* name : names)
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Display* atoms = internWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    if (atoms != nullptr)
        XCloseDisplay(atoms);
    return result;
}
