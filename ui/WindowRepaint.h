// On a bare X server (no compositing window manager) nothing keeps the
// contents of a window: when a window closes, shrinks or opens over another,
// the server sends the windows concerned an expose event and leaves the old
// pixels on the screen until they paint the exposed area.
//
// The framework's event loop reads X events only when the X connection
// becomes readable. Any round trip to the server (the framework makes many
// while it opens, moves and closes a window) reads the events that have
// arrived meanwhile into the X library's queue, where they then wait unseen
// until the next event comes in over the connection - a mouse move, say. A
// closed dialog, file chooser, alert, menu or progress window then stays on
// the screen, and a window that opens over another may show the other's
// pixels instead of its own.
//
// Both programs' looks derive from RepaintBelowClosedWindows: while a look of
// either program exists, events left waiting in that queue are handed to the
// event loop at once, whichever window they are for. Nothing of this runs
// while no events come in (an idle program).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zor::ui {

/** While one of these exists, X events queued by the X library but not yet
    seen by the event loop are handed to it: whenever the library has taken
    events into its queue, the message thread looks at the queue and, when
    events still wait there, wakes the loop by sending the program an event of
    its own. However many exist, one waker serves. Create and destroy on the
    message thread. */
class QueuedWindowEvents
{
public:
    QueuedWindowEvents();
    ~QueuedWindowEvents();
    QueuedWindowEvents(const QueuedWindowEvents&) = delete;
    QueuedWindowEvents& operator=(const QueuedWindowEvents&) = delete;

    /** How many times the waker has looked at the queue on the message thread
        since the program started (it looks only after events came in). */
    static long looksSoFar();

private:
    struct Waker;
    std::shared_ptr<Waker> waker;
};

/** A look under which what every window of the program leaves on the screen
    when it closes (or shrinks, or opens over another) is painted over: every
    window draws through the program's look, so every window is covered,
    whoever opens it. */
template <class Look>
class RepaintBelowClosedWindows : public Look
{
private:
    QueuedWindowEvents queuedWindowEvents;
};

}  // namespace zor::ui
