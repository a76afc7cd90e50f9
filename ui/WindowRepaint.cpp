// The X library's declarations and the framework's X window system (its
// display connection and lock).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowRepaint.h"

namespace zor::ui {

namespace {

juce::X11Symbols& x11() { return *juce::X11Symbols::getInstance(); }

::Display* frameworkDisplay()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    return windows != nullptr ? windows->getDisplay() : nullptr;
}

}  // namespace

struct QueuedWindowEvents::Waker : juce::Timer
{
    Waker() { startTimer(10); }

    ~Waker() override
    {
        stopTimer();
        if (window != 0)
            if (auto* display = frameworkDisplay())
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                x11().xDestroyWindow(display, window);
            }
    }

    void timerCallback() override
    {
        auto* display = frameworkDisplay();
        if (display == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x11().xEventsQueued(display, QueuedAlready) == 0)
            return;
        // An event to a window of our own that no component owns: the event
        // loop reads it off the connection, and with it every event waiting
        // in the queue; the event itself is ignored.
        if (window == 0)
            window = x11().xCreateWindow(display, x11().xRootWindow(display, x11().xDefaultScreen(display)), -1, -1,
                                         1, 1, 0, 0, InputOnly, nullptr, 0, nullptr);
        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.display = display;
        wake.xclient.window = window;
        wake.xclient.format = 32;
        x11().xSendEvent(display, window, False, NoEventMask, &wake);
        x11().xFlush(display);
    }

    ::Window window = 0;
};

QueuedWindowEvents::QueuedWindowEvents()
{
    // One waker for all.
    static std::weak_ptr<Waker> shared;
    waker = shared.lock();
    if (waker == nullptr)
    {
        waker = std::make_shared<Waker>();
        shared = waker;
    }
}

QueuedWindowEvents::~QueuedWindowEvents() = default;

}  // namespace zor::ui
