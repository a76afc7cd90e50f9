// What a closed window leaves on the screen of a bare X server (no window
// manager, no compositor: nothing keeps the contents of the window below, the
// program must repaint what the server exposes): popup menus, progress
// windows, dialog windows, the framework's file chooser and alerts, in the
// order the programs open them. The screen itself is read back from the
// server, not the component's own rendering.
#include <gtest/gtest.h>

#include "JuceUIHost.h"
#include "gui_test_util.h"
#include "modal_user.h"
#include "program_look.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr juce::uint32 kWindowColour = 0xff336699;

// A plain window in one colour, as a page of the programs stands for here.
class PlainWindow : public juce::Component
{
public:
    PlainWindow()
    {
        setOpaque(true);
        setWantsKeyboardFocus(true);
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

    /** What the screen shows in `area` (screen coordinates, inside the
        screen), row by row, each pixel opaque. */
    std::vector<juce::uint32> grab(juce::Rectangle<int> area) const
    {
        std::vector<juce::uint32> pixels;
        if (area.isEmpty())
            return pixels;
        XImage* image = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                                  (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve((size_t) (area.getWidth() * area.getHeight()));
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back(0xff000000u | (juce::uint32) (XGetPixel(image, x, y) & 0xffffff));
        XDestroyImage(image);
        return pixels;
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

// Whether every pixel of `area` but those inside `except` shows `colour`;
// `why` names the first one that does not.
bool areaShows(const Screen& screen, juce::Rectangle<int> area, juce::Rectangle<int> except, juce::uint32 colour,
               std::string& why)
{
    juce::RectangleList<int> left(area);
    left.subtract(except);
    for (const auto& r : left)
    {
        const auto pixels = screen.grab(r);
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != colour)
            {
                const juce::Point<int> p(r.getX() + (int) i % r.getWidth(), r.getY() + (int) i / r.getWidth());
                why = "pixel " + p.toString().toStdString() + " shows " + juce::String::toHexString((int) pixels[i]).toStdString();
                return false;
            }
    }
    why.clear();
    return true;
}

// Waits until areaShows holds (as long as waitForScreen).
bool waitForArea(const Screen& screen, juce::Rectangle<int> area, juce::Rectangle<int> except, juce::uint32 colour,
                 std::string& why)
{
    return zortest::pumpUntil([&] { return areaShows(screen, area, except, colour, why); }, 20000);
}

// Whether the screen shows exactly what `window` draws (its own rendering,
// colour for colour); `why` names the first pixel that differs.
bool showsItsOwnPicture(const Screen& screen, juce::Component& window, std::string& why)
{
    const auto picture = window.createComponentSnapshot(window.getLocalBounds(), true, 1.0f);
    const auto pixels = screen.grab(window.getScreenBounds());
    if (pixels.size() != (size_t) (picture.getWidth() * picture.getHeight()))
    {
        why = "the window lies partly off the screen";
        return false;
    }
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto own = picture.getPixelAt(x, y).withAlpha(1.0f).getARGB();
            const auto shown = pixels[(size_t) (y * picture.getWidth() + x)];
            if (shown != own)
            {
                why = "pixel " + juce::Point<int>(x, y).toString().toStdString() + " of the window shows "
                      + juce::String::toHexString((int) shown).toStdString() + " where it draws "
                      + juce::String::toHexString((int) own).toStdString();
                return false;
            }
        }
    why.clear();
    return true;
}

// A user's step that waits until the foremost modal window is on the screen
// (the pixel at its centre no longer shows `before`) and notes where it is.
zortest::ModalUser::Step seeWindow(const Screen& screen, juce::uint32 before, juce::Rectangle<int>& area)
{
    return [&screen, before, &area](juce::Component& window) {
        if (window.getPeer() == nullptr || screen.pixel(window.getScreenBounds().getCentre()) == before)
            return false;
        area = window.getScreenBounds();
        return true;
    };
}

class ScreenRepaint : public EachProgramsLook {};

// The events that tell the program what to paint may reach it while the
// framework waits for an answer from the X server, which it asks for at many
// moments (when it opens, moves or closes a window, when it asks where the
// mouse is...): the X library then keeps them in its queue. Here a window of
// another program (as the system's own file chooser is) closes over the
// program's window just before the framework asks where the mouse is: what it
// covered is painted all the same, with no further event from the server.
TEST_P(ScreenRepaint, WhatAWindowExposesWhileTheFrameworkWaitsForTheServerIsPainted)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    ASSERT_TRUE(waitForScreen(screen, window.getScreenBounds().getCentre(), true)) << "the window never showed";

    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto area = window.getScreenBounds().reduced(100);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xff0000;
    const Window cover = XCreateWindow(other, DefaultRootWindow(other), area.getX(), area.getY(),
                                       (unsigned) area.getWidth(), (unsigned) area.getHeight(), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(other, cover);
    XSync(other, False);
    std::string why;
    ASSERT_TRUE(waitForArea(screen, area, {}, 0xffff0000, why)) << "the other window never showed: " << why;

    // Once the server has answered here, it has sent the program its events.
    XDestroyWindow(other, cover);
    XSync(other, False);
    juce::ComponentPeer::getCurrentModifiersRealtime();
    EXPECT_TRUE(waitForArea(screen, area, {}, kWindowColour, why)) << "the other window's pixels stayed: " << why;
    XCloseDisplay(other);
}

TEST_P(ScreenRepaint, AClosedPopupMenuLeavesNothingBehind)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    const auto probe = window.getScreenBounds().getCentre();
    ASSERT_TRUE(waitForScreen(screen, probe, true)) << "the window never showed";
    // A menu closes itself while no window of the program has the focus.
    window.grabKeyboardFocus();
    ASSERT_TRUE(zortest::pumpUntil([] { return juce::Process::isForegroundProcess(); }, 20000))
        << "the window never got the focus";

    juce::PopupMenu menu;
    for (int i = 1; i <= 12; ++i)
        menu.addItem(i, "Menu item with a long text " + juce::String(i));
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetScreenArea(
        juce::Rectangle<int>(probe.x - 100, probe.y - 60, 1, 1)));
    ASSERT_TRUE(waitForScreen(screen, probe, false)) << "the menu never covered the probe";
    juce::Rectangle<int> menuArea;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != &window && c->isVisible() && c->getScreenBounds().contains(probe))
            menuArea = c->getScreenBounds().getIntersection(window.getScreenBounds());
    ASSERT_FALSE(menuArea.isEmpty()) << "no menu window over the probe";

    juce::PopupMenu::dismissAllActiveMenus();
    std::string why;
    EXPECT_TRUE(waitForArea(screen, menuArea, {}, kWindowColour, why)) << "the menu's pixels stayed on the screen: " << why;
}

TEST_P(ScreenRepaint, AClosedProgressWindowLeavesNothingBehind)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    const auto centre = window.getScreenBounds().getCentre();
    ASSERT_TRUE(waitForScreen(screen, centre, true)) << "the window never showed";

    // The progress window opens centred on the display, over the window; a
    // timer notes when its pixels are on the screen, and where it is.
    struct Watch : juce::Timer
    {
        Watch(const Screen& s, juce::Point<int> p) : screen(s), probe(p) { startTimer(20); }
        void timerCallback() override
        {
            auto* progress = juce::Component::getCurrentlyModalComponent();
            if (progress != nullptr && screen.pixel(probe) != kWindowColour)
            {
                area = progress->getScreenBounds();
                covered = true;
                stopTimer();
            }
        }
        const Screen& screen;
        juce::Point<int> probe;
        juce::Rectangle<int> area;
        std::atomic<bool> covered { false };
    } watch(screen, centre);

    zor::ui::JuceUIHost host;
    std::atomic<bool> seen { false };
    host.runTask({ "Measuring...", true, false }, [&](zor::ui::Task& task) {
        // As long as the file's other waits for a window to show.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!task.threadShouldExit() && std::chrono::steady_clock::now() < end)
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
    std::string why;
    EXPECT_TRUE(waitForArea(screen, watch.area.getIntersection(window.getScreenBounds()), {}, kWindowColour, why))
        << "the progress window's pixels stayed on the screen: " << why;
}

// A dialog body of the size of the programs' loudspeaker set-up bodies.
struct DialogBody : juce::Component
{
    DialogBody() { setSize(420, 300); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
};

const zor::ui::DialogWindow loudspeakerSetup { zor::ui::Icon::Info, "Choose Loudspeaker Setup",
                                               "See Chapter 6 of the Owner's Manual",
                                               { { "Continue", 1, false }, { "Cancel", 0, true } } };

TEST_P(ScreenRepaint, ACancelledDialogWindowLeavesNothingBehind)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    ASSERT_TRUE(waitForScreen(screen, window.getScreenBounds().getCentre(), true)) << "the window never showed";

    juce::Rectangle<int> dialogArea;
    zortest::ModalUser user(20000);
    user.then(seeWindow(screen, kWindowColour, dialogArea));
    user.click(loudspeakerSetup.title, "Cancel");
    DialogBody body;
    zor::ui::JuceUIHost host;
    EXPECT_EQ(host.showDialog(loudspeakerSetup, body), 0);
    ASSERT_TRUE(user.done());

    std::string why;
    EXPECT_TRUE(waitForArea(screen, dialogArea.getIntersection(window.getScreenBounds()), {}, kWindowColour, why))
        << "the dialog's pixels stayed on the screen: " << why;
}

TEST_P(ScreenRepaint, AFileChooserLeavesNothingAroundTheDialogThatFollows)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    PlainWindow window;
    ASSERT_TRUE(waitForScreen(screen, window.getScreenBounds().getCentre(), true)) << "the window never showed";

    const auto folder = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("screen-repaint");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("settings.zcs");
    ASSERT_TRUE(file.replaceWithText("settings"));

    // The framework's own chooser (the one the programs get where the system
    // has none), started on the file: "Open" chooses it.
    const zor::ui::FileRequest request { zor::ui::FileMode::Open, "Please select Zor Configuration settings...",
                                         file.getFullPathName().toStdString(), "*.zcs", false, false };
    juce::Rectangle<int> chooserArea;
    zortest::ModalUser chooser(20000);
    chooser.then(seeWindow(screen, kWindowColour, chooserArea));
    chooser.click(request.title, "Open");
    zor::ui::JuceUIHost host;
    EXPECT_EQ(host.chooseFile(request), file.getFullPathName().toStdString());
    ASSERT_TRUE(chooser.done());

    // Opening settings asks at once what to load from them: while that dialog
    // is up, nothing of the chooser may show around it.
    juce::Rectangle<int> dialogArea;
    std::string why;
    bool clean = false;
    zortest::ModalUser user(20000);
    user.then(seeWindow(screen, kWindowColour, dialogArea));
    user.then([&](juce::Component&) {
        return clean = areaShows(screen, chooserArea.getIntersection(window.getScreenBounds()), dialogArea,
                                 kWindowColour, why);
    });
    user.click(loudspeakerSetup.title, "Cancel");
    DialogBody body;
    host.showDialog(loudspeakerSetup, body);
    EXPECT_TRUE(clean) << "the chooser's pixels stayed around the dialog: " << why;
}

// The programs ask at start-up, before their main window shows: nothing of
// theirs lies below the alerts, and the second one opens where the first one
// was.
TEST_P(ScreenRepaint, AnAlertLeavesNothingOnTheSmallerOneThatFollowsAtStartUp)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    const auto background = screen.pixel(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre());

    zor::ui::JuceUIHost host;
    juce::Rectangle<int> firstArea;
    zortest::ModalUser first(20000);
    first.then(seeWindow(screen, background, firstArea));
    first.click("Can not connect to Zor", "Continue Offline");
    EXPECT_FALSE(host.okCancel(zor::ui::Icon::Info, "Can not connect to Zor",
                               "Make sure Zor is connected. Quit Zor Calibration in case it is open.", "Retry",
                               "Continue Offline"));
    ASSERT_TRUE(first.done());

    // The second alert shows its own picture, and around it the first one's
    // place shows the screen's background again.
    juce::Rectangle<int> secondArea;
    std::string why;
    bool own = false, around = false;
    zortest::ModalUser second(20000);
    second.then(seeWindow(screen, background, secondArea));
    second.then([&](juce::Component& alert) { return own = showsItsOwnPicture(screen, alert, why); });
    second.then([&](juce::Component&) { return around = areaShows(screen, firstArea, secondArea, background, why); });
    second.click("Zor model", "Zor 8");
    EXPECT_EQ(host.ask(zor::ui::Icon::Info, "Zor model", "Choose the Zor model for which you want to edit settings.",
                       { { "Zor 2", 1, false }, { "Zor 4", 2, false }, { "Zor 8", 0, false }, { "Zor 16", 3, false } }),
              0);
    EXPECT_TRUE(own) << "the second alert does not show its own picture: " << why;
    EXPECT_TRUE(around) << "the first alert's pixels stayed around the second: " << why;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ScreenRepaint, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Calibration" : "Configuration");
                         });

}  // namespace
