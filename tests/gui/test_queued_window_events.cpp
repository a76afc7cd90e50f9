// The waker that hands the event loop the X events a round trip left in the X
// library's queue (WindowRepaint.h) runs after events came into that queue,
// and at no other time: a program that sits idle with its windows open is not
// woken by it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>

#include "WindowRepaint.h"
#include "gui_test_util.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace {

using zor::ui::QueuedWindowEvents;

// A window of the program that counts its paints.
class CountingWindow : public juce::Component
{
public:
    CountingWindow()
    {
        setOpaque(true);
        setBounds(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.withSizeKeepingCentre(600, 400));
        addToDesktop(0);
        setVisible(true);
    }
    ~CountingWindow() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::darkslateblue);
    }
    int paints = 0;
};

// Runs the message loop until a span of half a second passes in which the
// waker did not look at the queue; false when no such span came within 20 s
// (the waker looks all the time).
bool waitUntilTheWakerRests()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end)
    {
        const long before = QueuedWindowEvents::looksSoFar();
        zortest::pumpMessages(500);
        if (QueuedWindowEvents::looksSoFar() == before)
            return true;
    }
    return false;
}

::Display* frameworkDisplay() { return juce::XWindowSystem::getInstance()->getDisplay(); }

TEST(QueuedWindowEvents, AnIdleProgramWithItsWindowsOpenIsNotWokenByTheWaker)
{
    QueuedWindowEvents waker;
    CountingWindow window;
    ASSERT_TRUE(zortest::pumpUntil([&] { return window.paints > 0; }, 20000)) << "the window was never painted";
    EXPECT_TRUE(waitUntilTheWakerRests()) << "the waker looked at the queue all the time while nothing happened";
}

// Another program's window (as the system's file chooser is one) closes over
// the program's window just before the program asks the server something: the
// answer brings the expose event along into the X library's queue. The waker
// looks, the window is painted, and the waker rests again.
TEST(QueuedWindowEvents, AnExposeThatARoundTripQueuedIsPaintedAndTheWakerRestsAgain)
{
    QueuedWindowEvents waker;
    CountingWindow window;
    ASSERT_TRUE(zortest::pumpUntil([&] { return window.paints > 0; }, 20000)) << "the window was never painted";

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto area = window.getScreenBounds().reduced(100);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    const Window cover = XCreateWindow(other, DefaultRootWindow(other), area.getX(), area.getY(),
                                       (unsigned) area.getWidth(), (unsigned) area.getHeight(), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(other, cover);
    XSync(other, False);
    ASSERT_TRUE(waitUntilTheWakerRests()) << "the waker looked at the queue all the time while nothing happened";

    const long looksBefore = QueuedWindowEvents::looksSoFar();
    const int paintsBefore = window.paints;
    XDestroyWindow(other, cover);
    XSync(other, False);
    XCloseDisplay(other);
    // A round trip: the server's answer comes after the expose event it has sent.
    juce::ComponentPeer::getCurrentModifiersRealtime();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        ASSERT_GT(XEventsQueued(frameworkDisplay(), QueuedAlready), 0) << "the round trip queued no event";
    }

    EXPECT_TRUE(zortest::pumpUntil([&] { return window.paints > paintsBefore; }, 20000))
        << "what the other window covered was never painted";
    EXPECT_GT(QueuedWindowEvents::looksSoFar(), looksBefore);
    EXPECT_TRUE(waitUntilTheWakerRests()) << "the waker went on looking at the queue";
}

}  // namespace
