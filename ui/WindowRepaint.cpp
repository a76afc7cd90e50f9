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

// The X library's converter of one type of event from the wire into its
// queue (xEvent is the wire format; only pointers to it pass here).
using WireToEvent = Bool (*)(::Display*, XEvent*, struct _xEvent*);
using SetWireToEvent = WireToEvent (*)(::Display*, int, WireToEvent);

// XESetWireToEvent of the X library the framework has loaded (it loads the
// library at run time and does not bind this function itself).
SetWireToEvent setWireToEvent()
{
    static const SetWireToEvent function = []() -> SetWireToEvent {
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            return nullptr;
        return reinterpret_cast<SetWireToEvent>(dlsym(library, "XESetWireToEvent"));
    }();
    return function;
}

// The core event types (extension events and generic events excepted): what
// the server tells a window about itself, the waker's own event among them.
// (KeyPress is 2, GenericEvent 35; the framework hides X's name KeyPress.)
constexpr int firstEventType = 2;
constexpr int endEventTypes = 35;

}  // namespace

// Every event the X library takes off the connection passes its converter on
// the way into the library's queue, whichever call read it: the event loop's
// own reads, a round trip's wait for its answer, or a call that looks for one
// event and leaves the others there. The waker's converter hands each event
// on to the library's and, unless a look is pending already, asks the message
// thread to look at the queue. The look wakes the event loop when events still
// wait there; events the loop itself reads are gone by then, and nothing
// happens.
// An idle program receives no events, so nothing runs while it is idle.
struct QueuedWindowEvents::Waker
{
    Waker()
    {
        // Opens the framework's display connection if no window has yet.
        display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display == nullptr || setWireToEvent() == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        for (int type = firstEventType; type < endEventTypes; ++type)
            libraryConverters[type] = setWireToEvent()(display, type, &convert);
        active = this;
    }

    ~Waker()
    {
        active = nullptr;
        // The connection may have closed before the last look went.
        if (display == nullptr || display != frameworkDisplay())
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (setWireToEvent() != nullptr)
            for (int type = firstEventType; type < endEventTypes; ++type)
                if (const auto library = libraryConverters[type].load())
                    setWireToEvent()(display, type, library);
        if (window != 0)
            x11().xDestroyWindow(display, window);
    }

    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Any thread that reads from the connection, inside the X library (its
    // lock held: no X calls here).
    static Bool convert(::Display* d, XEvent* event, struct _xEvent* wire)
    {
        const int type = (int) (reinterpret_cast<const unsigned char*>(wire)[0] & 0x7f);
        const auto library = type < endEventTypes ? libraryConverters[type].load() : nullptr;
        if (library == nullptr || library(d, event, wire) == False)
            return False;
        if (active.load() != nullptr && !lookPosted.exchange(true))
            if (!juce::MessageManager::callAsync(&lookAtQueue))
                lookPosted = false;
        return True;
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

    ::Display* display = nullptr;
    ::Window window = 0;

    static inline std::atomic<Waker*> active { nullptr };
    static inline std::atomic<WireToEvent> libraryConverters[endEventTypes] {};
    static inline std::atomic<bool> lookPosted { false };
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
