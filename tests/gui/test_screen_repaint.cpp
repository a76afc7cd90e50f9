// What a closed popup or progress window leaves on the screen of a bare X
// server (no window manager, no compositor: nothing keeps the contents of the
// window below, the program must repaint what the server exposes). The screen
// itself is read back from the server, not the component's own rendering.
#include <gtest/gtest.h>

#include "JuceUIHost.h"
#include "calibration/app/KESTROVANLookAndFeel.h"
#include "configuration/app/KESTROVANLookAndFeel.h"
#include "gui_test_util.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr juce::uint32 kWindowColour = 0xff336699;

// A plain window in one colour, as a page of the programs stands for here.
class PlainWindow : public juce::Component
{
public:
    PlainWindow()
    {
        setOpaque(true);
        setBounds(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.withSizeKeepingCentre(700, 500));
        addToDesktop(0);
        setVisible(true);
    }
    ~PlainWindow() override { removeFromDesktop(); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(kWindowColour)); }
};

// The screen as the X server holds it.
class Screen
{
public:
    Screen() : display(XOpenDisplay(nullptr)) {}
    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool ok() const { return display != nullptr; }

    juce::uint32 pixel(juce::Point<int> p) const
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        const unsigned long v = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return 0xff000000u | (juce::uint32) (v & 0xffffff);
    }

private:
    Display* display;
};

// Waits, running the message loop, until the screen at p shows (or stops
// showing) the window's colour; returns whether it did within the time (long:
// a loaded machine may be slow to show or paint a window; a pass returns early).
bool waitForScreen(const Screen& screen, juce::Point<int> p, bool showsWindow, int timeoutMs = 20000)
{
    return zortest::pumpUntil([&] { return (screen.pixel(p) == kWindowColour) == showsWindow; }, timeoutMs);
}

// Each program's look-and-feel as the desktop's default, as its main window sets it.
class ScreenRepaint : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() == 0)
            look = std::make_unique<qly::KESTROVANLookAndFeel>();
        else
            look = std::make_unique<::KESTROVANLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    std::unique_ptr<juce::LookAndFeel> look;
};

TEST_P(ScreenRepaint, AClosedPopupMenuLeavesNothingBehind)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    const auto probe = window.getScreenBounds().getCentre();
    ASSERT_TRUE(waitForScreen(screen, probe, true)) << "the window never showed";

    juce::PopupMenu menu;
    for (int i = 1; i <= 12; ++i)
        menu.addItem(i, "Menu item with a long text " + juce::String(i));
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(
        juce::Rectangle<int>(probe.x - 100, probe.y - 60, 1, 1)));
    ASSERT_TRUE(waitForScreen(screen, probe, false)) << "the menu never covered the probe";

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE(waitForScreen(screen, probe, true))
        << "the menu's pixels stayed on the screen: " << juce::String::toHexString((int) screen.pixel(probe));
}

TEST_P(ScreenRepaint, AClosedProgressWindowLeavesNothingBehind)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    const auto centre = window.getScreenBounds().getCentre();
    ASSERT_TRUE(waitForScreen(screen, centre, true)) << "the window never showed";

    // The progress window opens centred on the display, over the window; a
    // timer notes when its pixels are on the screen.
    struct Watch : juce::Timer
    {
        Watch(const Screen& s, juce::Point<int> p) : screen(s), probe(p) { startTimer(20); }
        void timerCallback() override
        {
            if (screen.pixel(probe) != kWindowColour)
                covered = true;
        }
        const Screen& screen;
        juce::Point<int> probe;
        std::atomic<bool> covered { false };
    } watch(screen, centre);

    zor::ui::JuceUIHost host;
    std::atomic<bool> seen { false };
    host.runTask({ "Measuring...", true, false }, [&](zor::ui::Task& task) {
        for (int i = 0; i < 300 && !task.threadShouldExit(); ++i)
        {
            if (watch.covered)
            {
                seen = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    watch.stopTimer();
    ASSERT_TRUE(seen.load()) << "the progress window never covered the probe";
    EXPECT_TRUE(waitForScreen(screen, centre, true)) << "the progress window's pixels stayed on the screen";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ScreenRepaint, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Calibration" : "Configuration");
                         });

}  // namespace
