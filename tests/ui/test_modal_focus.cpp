// The keyboard after a modal window of the UI host, or a combo box's list,
// has closed, on a bare X server (no window manager hands the focus back):
// the X input focus is the main window's again, the component that had the
// focus has it again, a shortcut typed with the pointer outside the window
// reaches the window's command manager, and a real click into a text box
// gives it the keyboard (ctrl+A then selects its text instead of running the
// window's ctrl+A command); a progress window that closes while another
// program has the keyboard leaves it there. Keys and clicks go through the X
// server (xdotool), as a user's do. Run under each program's look, as each
// program's windows are.
#include <gtest/gtest.h>

#include "JuceUIHost.h"
#include "gui_test_util.h"
#include "modal_user.h"
#include "program_look.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>
#undef KeyPress  // Xlib's event type, not the framework's class

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zor::ui;

namespace {

// Counts the two shortcuts the programs' main windows have: ctrl+Q (quit)
// and ctrl+A (Zor Calibration's "Testing" tab).
class Commands : public juce::ApplicationCommandTarget
{
public:
    static constexpr juce::CommandID quit = juce::StandardApplicationCommandIDs::quit;
    static constexpr juce::CommandID showTesting = 0x2001;

    int quits = 0;
    int testingShown = 0;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override { commands.addArray({ quit, showTesting }); }
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        if (id == quit)
        {
            info.setInfo("Quit", "Quits", "File", 0);
            info.addDefaultKeypress('q', juce::ModifierKeys::commandModifier);
        }
        else
        {
            info.setInfo("Testing", "Shows the Testing tab", "Window", 0);
            info.addDefaultKeypress('a', juce::ModifierKeys::commandModifier);
        }
    }
    bool perform(const InvocationInfo& info) override
    {
        ++(info.commandID == quit ? quits : testingShown);
        return true;
    }
};

// A main window as the programs have one: a document window whose key
// mappings run the commands, a button and a text box of names.
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow(juce::ApplicationCommandManager& cm)
        : juce::DocumentWindow("Zor Focus", juce::Colour(0xff222222), juce::DocumentWindow::allButtons, true),
          commands(cm)
    {
        setUsingNativeTitleBar(true);
        content.setSize(700, 400);
        button.setBounds(20, 20, 160, 28);
        names.setBounds(20, 80, 400, 24);
        positions.setBounds(20, 130, 200, 24);
        positions.addItemList({ "Standard", "Sweet Spot at Wall", "Custom" }, 1);
        positions.setSelectedId(1, juce::dontSendNotification);
        content.addAndMakeVisible(positions);
        names.setText("S, SL, SR, L, R, FL, FR, RL, RR", false);
        content.addAndMakeVisible(button);
        content.addAndMakeVisible(names);
        setContentNonOwned(&content, true);
        setTopLeftPosition(100, 100);
        addKeyListener(commands.getKeyMappings());
        setVisible(true);
    }
    ~MainWindow() override
    {
        removeKeyListener(commands.getKeyMappings());
        clearContentComponent();
    }
    void closeButtonPressed() override {}

    juce::ApplicationCommandManager& commands;
    juce::Component content;
    juce::TextButton button { "Measure" };
    juce::TextEditor names;
    juce::ComboBox positions;
};

// Runs a command line (xdotool) to its end while the message loop runs, as
// the program's own loop does while a user types.
bool runWhilePumping(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command, 0))
        return false;
    return zortest::pumpUntil([&] { return !process.isRunning(); }, 20000) && process.getExitCode() == 0;
}

class ModalFocus : public EachProgramsLook
{
protected:
    void SetUp() override
    {
        EachProgramsLook::SetUp();
        if (!juce::File("/usr/bin/xdotool").existsAsFile())
            GTEST_SKIP() << "xdotool is missing (scripts/install-deps.sh installs it)";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        commandManager.registerAllCommandsForTarget(&commands);
        commandManager.setFirstCommandTarget(&commands);
        window = std::make_unique<MainWindow>(commandManager);
        // The user has worked in the window: it has the X focus, the button
        // the keyboard.
        window->toFront(true);
        window->button.grabKeyboardFocus();
        ASSERT_TRUE(zortest::pumpUntil([this] { return xFocusIsMainWindow() && window->button.hasKeyboardFocus(false); },
                                       20000))
            << "the window never had the focus";
    }

    void TearDown() override
    {
        window.reset();
        commandManager.setFirstCommandTarget(nullptr);
        if (display != nullptr)
            XCloseDisplay(display);
        EachProgramsLook::TearDown();
    }

    ::Window xFocus() const
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    bool xFocusIsMainWindow() const
    {
        auto* peer = window->getPeer();
        return peer != nullptr && xFocus() == (::Window) peer->getNativeHandle();
    }

    // Moves the pointer off the window: on a server whose focus fell back to
    // the root window, keys then go to no window of the program.
    static bool pointerAway() { return runWhilePumping({ "xdotool", "mousemove", "1900", "1060" }); }

    static bool type(const juce::String& keys)
    {
        return runWhilePumping({ "xdotool", "key", "--clearmodifiers", keys });
    }

    Display* display = nullptr;
    Commands commands;
    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<MainWindow> window;
};

struct ModalCase
{
    const char* name;
    // Sets up the user's steps and runs the modal window through the host until it has closed.
    std::function<void(JuceUIHost&, zortest::ModalUser&)> run;
};

const ModalCase kModalCases[] = {
    { "alert window with buttons",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          user.click("Zor model", "Zor 8");
          EXPECT_EQ(host.ask(Icon::Info, "Zor model", "Choose the Zor model.",
                             { { "Zor 2", 1 }, { "Zor 4", 2 }, { "Zor 8", 0 }, { "Zor 16", 3 } }),
                    0);
      } },
    { "OK/Cancel box",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          user.click("Can not connect to Zor", "Continue Offline");
          EXPECT_FALSE(host.okCancel(Icon::Info, "Can not connect to Zor", "Make sure Zor is connected.", "Retry",
                                     "Continue Offline"));
      } },
    { "window with a combo box",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          user.click("Gain/Delay", "Cancel");
          ComboWindow w;
          w.title = "Gain/Delay";
          w.comboName = "Measurement";
          w.items = { "Mic 1", "Mic 2" };
          w.buttons = { { "Continue", 1 }, { "Cancel", 0, true } };
          EXPECT_EQ(host.showComboWindow(w).result, 0);
      } },
    { "dialog with a body",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          juce::Component body;
          body.setSize(300, 120);
          user.click("Edit Loudspeaker Groups", "Cancel");
          EXPECT_EQ(host.showDialog({ Icon::Info, "Edit Loudspeaker Groups", "", { { "OK", 1 }, { "Cancel", 0, true } } },
                                    body),
                    0);
      } },
    { "progress window",
      [](JuceUIHost& host, zortest::ModalUser&) {
          EXPECT_TRUE(host.runTask({ "Processing Data...", false, false }, [](Task& task) { task.wait(400); }));
      } },
    { "file chooser",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          const std::string title = "Please select Zor Configuration settings...";
          user.click(title, "Cancel");
          const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
          EXPECT_EQ(host.chooseFile({ FileMode::Open, title, folder.toStdString(), "*.zcs", true, false }), "");
      } },
    { "popup menu chosen with the mouse",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          // A click on a menu gives its window the X focus first.
          user.then([](juce::Component& c) {
              if (dynamic_cast<juce::AlertWindow*>(&c) != nullptr || c.getPeer() == nullptr)
                  return false;
              c.getPeer()->grabFocus();
              c.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
              c.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
              return true;
          });
          EXPECT_EQ(host.showMenu({ MenuItem::item(5, "Bell"), MenuItem::item(6, "Notch") }), 5);
      } },
    { "alert left open",
      [](JuceUIHost& host, zortest::ModalUser& user) {
          user.click("YLMO", "OK");
          host.alertAsync(Icon::Warning, "YLMO", "Not now.");
          EXPECT_TRUE(zortest::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; },
                                         20000));
      } },
};

TEST_P(ModalFocus, AfterEachModalWindowTheMainWindowHasTheKeyboardAgain)
{
    for (const auto& modal : kModalCases)
    {
        SCOPED_TRACE(modal.name);
        {
            JuceUIHost host;
            zortest::ModalUser user(20000);
            modal.run(host, user);
            EXPECT_TRUE(user.done());
        }
        EXPECT_TRUE(zortest::pumpUntil([this] { return xFocusIsMainWindow(); }, 10000))
            << "the X input focus is on window " << xFocus();
        EXPECT_TRUE(zortest::pumpUntil([this] { return window->button.hasKeyboardFocus(false); }, 10000))
            << "the button that had the keyboard did not get it back";

        const int quits = commands.quits;
        ASSERT_TRUE(pointerAway());
        ASSERT_TRUE(type("ctrl+q"));
        EXPECT_TRUE(zortest::pumpUntil([&] { return commands.quits == quits + 1; }, 10000))
            << "ctrl+Q did not reach the window's commands";

        // The next case starts where the user left off.
        window->toFront(true);
        window->button.grabKeyboardFocus();
        ASSERT_TRUE(zortest::pumpUntil([this] { return xFocusIsMainWindow() && window->button.hasKeyboardFocus(false); },
                                       20000));
    }
}

// A progress window closes by itself: when the user has gone on in another
// program meanwhile (here a window of another X client took the focus, as a
// window manager gives it), the keyboard stays there.
TEST_P(ModalFocus, AProgressWindowThatClosesWhileAnotherProgramHasTheKeyboardLeavesItThere)
{
    const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 1200, 700, 300, 200, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    std::atomic<bool> elsewhere { false };
    zortest::ModalUser user(20000);
    user.then("Measuring...", [&](juce::Component& c) {
        if (!c.isShowing())
            return false;
        XSetInputFocus(display, other, RevertToParent, CurrentTime);
        XSync(display, False);
        return true;
    });
    user.then([&](juce::Component&) { return elsewhere = xFocus() == other; });
    JuceUIHost host;
    EXPECT_TRUE(host.runTask({ "Measuring...", false, false }, [&](Task& task) {
        while (!elsewhere && !task.threadShouldExit())
            task.wait(10);
        task.wait(300);  // the window is looked at every 100 ms
    }));
    EXPECT_TRUE(user.done());
    EXPECT_EQ(xFocus(), other) << "the window took the keyboard back";
    EXPECT_EQ(commands.quits, 0);
    XDestroyWindow(display, other);
    XSync(display, False);
}

// A left click at a point of the screen as a hand makes it: the pointer
// rests a moment before the press and the button is held a moment (a popup
// menu takes only an item it has seen the pointer over and a press it has
// seen).
bool clickAt(juce::Point<int> at)
{
    return runWhilePumping({ "xdotool", "mousemove", juce::String(at.x), juce::String(at.y), "sleep", "0.3",
                             "mousedown", "1", "sleep", "0.15", "mouseup", "1" });
}

// Clicks into the window's text box and types ctrl+A: true when that selected
// the box's whole text and did not run the window's ctrl+A command.
::testing::AssertionResult ctrlAInTheTextBoxSelectsItsText(MainWindow& window, const Commands& commands)
{
    if (!clickAt(window.names.getScreenBounds().getCentre()) || !runWhilePumping({ "xdotool", "key", "ctrl+a" }))
        return ::testing::AssertionFailure() << "xdotool failed";
    const juce::Range<int> all(0, window.names.getText().length());
    if (!zortest::pumpUntil([&] { return window.names.getHighlightedRegion() == all; }, 10000))
        return ::testing::AssertionFailure()
               << "selected " << window.names.getHighlightedRegion().getStart() << ".."
               << window.names.getHighlightedRegion().getEnd() << " of " << all.getEnd()
               << (commands.testingShown > 0 ? "; ctrl+A ran the window's command" : "");
    if (commands.testingShown > 0)
        return ::testing::AssertionFailure() << "ctrl+A ran the window's command as well";
    return ::testing::AssertionSuccess();
}

TEST_P(ModalFocus, AClickIntoATextBoxAfterADialogGivesItTheKeyboard)
{
    {
        JuceUIHost host;
        zortest::ModalUser user(20000);
        kModalCases[3].run(host, user);
        ASSERT_TRUE(user.done());
    }
    EXPECT_TRUE(ctrlAInTheTextBoxSelectsItsText(*window, commands));
    EXPECT_TRUE(window->names.hasKeyboardFocus(false));
}

// The Measurement page's way to its names box: "Custom" clicked in the
// positions box's list, then a click into the box.
TEST_P(ModalFocus, AfterAnItemClickedInAComboBoxsListTheWindowKeepsTheKeyboard)
{
    ASSERT_TRUE(clickAt(window->positions.getScreenBounds().getCentre()));
    ASSERT_TRUE(zortest::pumpUntil([] { return zortest::activePopupWindow() != nullptr; }, 10000))
        << "the list did not open";
    // The list's items are its window's children, top to bottom.
    auto* list = zortest::activePopupWindow();
    std::vector<juce::Component*> items;
    for (auto* c : list->getChildren())
        if (c->isVisible() && c->getHeight() > 0)
            items.push_back(c);
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->getY() < b->getY(); });
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(clickAt(items[2]->getScreenBounds().getCentre()));
    ASSERT_TRUE(zortest::pumpUntil([this] { return window->positions.getSelectedId() == 3; }, 10000))
        << "the click did not choose \"Custom\"";

    EXPECT_TRUE(zortest::pumpUntil([this] { return xFocusIsMainWindow(); }, 10000))
        << "the X input focus is on window " << xFocus();
    const int quits = commands.quits;
    ASSERT_TRUE(pointerAway());
    ASSERT_TRUE(type("ctrl+q"));
    EXPECT_TRUE(zortest::pumpUntil([&] { return commands.quits == quits + 1; }, 10000))
        << "ctrl+Q did not reach the window's commands";
    EXPECT_TRUE(ctrlAInTheTextBoxSelectsItsText(*window, commands));
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ModalFocus, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Calibration") : std::string("Configuration");
                         });

}  // namespace
