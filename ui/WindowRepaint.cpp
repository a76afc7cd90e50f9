// The X library's declarations and the framework's X window system (its
// display connection and lock).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowRepaint.h"

#include <dlfcn.h>

#include <atomic>

namespace zor::ui {

namespace {

juce::X11Symbols& x11() { return *juce::X11Symbols::getInstance(); }

::Display* frameworkDisplay()
{
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    return windows != nullptr ? windows->getDisplay() : nullptr;
}

using AfterFunction = int (*)(::Display*);
using SetAfterFunction = AfterFunction (*)(::Display*, AfterFunction);

// XSetAfterFunction of the X library the framework has loaded (it loads the
// library at run time and does not bind this function itself).
SetAfterFunction setAfterFunction()
{
    static const SetAfterFunction function = []() -> SetAfterFunction {
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            return nullptr;
        return reinterpret_cast<SetAfterFunction>(dlsym(library, "XSetAfterFunction"));
    }();
    return function;
}

}  // namespace

// The X library calls an "after function" after every call that sends the
// server a request, a round trip among them: the waker's looks at the
// library's queue then, and only then. When events wait there, it asks the
// message thread to look again (once, however many requests follow), and that
// look wakes the event loop. An idle program makes no requests, so nothing
// runs while it is idle.
struct QueuedWindowEvents::Waker
{
    Waker()
    {
        // Opens the framework's display connection if no window has yet.
        display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display == nullptr || setAfterFunction() == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        previous = setAfterFunction()(display, &afterRequest);
        active = this;
    }

    ~Waker()
    {
        active = nullptr;
        // The connection may have closed before the last look went.
        if (display == nullptr || display != frameworkDisplay())
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (setAfterFunction() != nullptr)
            setAfterFunction()(display, previous.load());
        if (window != 0)
        {
            const SendingOurWake sending;
            x11().xDestroyWindow(display, window);
        }
    }

    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Any thread that talks to the server; right after the request.
    static int afterRequest(::Display* d)
    {
        if (!sendingOurWake && active.load() != nullptr && x11().xEventsQueued(d, QueuedAlready) > 0
            && !lookPosted.exchange(true))
            if (!juce::MessageManager::callAsync(&lookAtQueue))
                lookPosted = false;
        const auto chained = previous.load();
        return chained != nullptr ? chained(d) : 0;
    }

    // Message thread.
    static void lookAtQueue()
    {
        lookPosted = false;
        if (auto* waker = active.load())
        {
            ++looks;
            waker->wakeIfEventsWait();
        }
    }

    void wakeIfEventsWait()
    {
        if (display != frameworkDisplay())
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x11().xEventsQueued(display, QueuedAlready) == 0)
            return;
        // An event to a window of our own that no component owns: the event
        // loop reads it off the connection, and with it every event waiting
        // in the queue; the event itself is ignored. Its own requests need
        // no further look: the loop is woken.
        const SendingOurWake sending;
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

    struct SendingOurWake
    {
        SendingOurWake() { sendingOurWake = true; }
        ~SendingOurWake() { sendingOurWake = false; }
    };

    ::Display* display = nullptr;
    ::Window window = 0;

    static inline std::atomic<Waker*> active { nullptr };
    static inline std::atomic<AfterFunction> previous { nullptr };
    static inline std::atomic<bool> lookPosted { false };
    static inline thread_local bool sendingOurWake = false;
    static inline std::atomic<long> looks { 0 };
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

long QueuedWindowEvents::looksSoFar() { return Waker::looks.load(); }

}  // namespace zor::ui
