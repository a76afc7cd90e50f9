// The framework's UI host on a real (virtual) display: each call blocks in its
// modal loop until a "user" (a timer acting on the foremost modal window)
// answers, and returns the code of the button pressed.
#include <gtest/gtest.h>

#include "Clock.h"
#include "JuceUIHost.h"
#include "modal_user.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <thread>

using namespace zor::ui;

namespace {

using User = zortest::ModalUser;

const std::vector<Button> kModelButtons = { { "Zor 2", 1 }, { "Zor 4", 2 }, { "Zor 8", 0 }, { "Zor 16", 3 } };

TEST(JuceUIHost, BoxesBlockUntilAButtonAndReturnItsCode)
{
    JuceUIHost host;
    User user;

    user.click("Zor model", "Zor 16");
    EXPECT_EQ(host.ask(Icon::Info, "Zor model", "Choose the Zor model.", kModelButtons), 3);

    user.pressKey("Zor model", juce::KeyPress::escapeKey);
    EXPECT_EQ(host.ask(Icon::Info, "Zor model", "Choose the Zor model.", kModelButtons), 0);

    user.pressKey("Measure", juce::KeyPress::escapeKey);
    EXPECT_EQ(host.ask(Icon::Info, "Measure", "", { { "Continue", 1 }, { "Cancel", 5, true } }), 5);

    user.click("Can not connect to Zor", "Retry");
    EXPECT_TRUE(host.okCancel(Icon::Info, "Can not connect to Zor", "Make sure ...", "Retry", "Continue Offline"));

    user.pressKey("Can not connect to Zor", juce::KeyPress::escapeKey);
    EXPECT_FALSE(host.okCancel(Icon::Info, "Can not connect to Zor", "Make sure ...", "Retry", "Continue Offline"));

    user.click("Quit", "Don't Save");
    EXPECT_EQ(host.yesNoCancel(Icon::Question, "Quit", "Save?", "Save", "Don't Save", "Cancel"), 2);

    user.click("Error", "OK");
    host.alert(Icon::Warning, "Error", "Unable to load the file.\n");
    EXPECT_TRUE(user.done());
}

TEST(JuceUIHost, AsyncAlertReturnsAtOnceAndStaysOpen)
{
    JuceUIHost host;
    host.alertAsync(Icon::Warning, "YLMO", "Not now.");
    auto* modal = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->getName(), "YLMO");
    User user;
    user.click("YLMO", "OK");
    for (int i = 0; i < 200 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST(JuceUIHost, ComboWindowReturnsTheSelectedItemAndButton)
{
    JuceUIHost host;
    User user;
    user.then([](juce::Component& c) {
        auto* alert = dynamic_cast<juce::AlertWindow*>(&c);
        if (alert == nullptr || alert->getComboBoxComponent("Measurement") == nullptr)
            return false;
        alert->getComboBoxComponent("Measurement")->setSelectedItemIndex(2);
        return true;
    });
    user.click("Gain/Delay", "Continue");

    ComboWindow w;
    w.title = "Gain/Delay";
    w.text = "Estimate gain/delay trim\nfor microphone position:";
    w.comboName = "Measurement";
    w.items = { "Mic 1", "Mic 2", "Mic 3" };
    w.buttons = { { "Continue", 1 }, { "Cancel", 0, true } };
    const auto choice = host.showComboWindow(w);
    EXPECT_EQ(choice.result, 1);
    EXPECT_EQ(choice.index, 2);
}

TEST(JuceUIHost, DialogShowsTheCallersBodyAndLeavesItToTheCaller)
{
    JuceUIHost host;
    juce::Component body;
    body.setSize(200, 60);
    juce::ToggleButton misc("Misc");
    misc.setBounds(10, 10, 100, 24);
    body.addAndMakeVisible(misc);

    User user;
    user.then([&](juce::Component& c) {
        if (!c.isParentOf(&misc))
            return false;
        misc.triggerClick();
        return true;
    });
    user.click("Open Settings", "Continue");
    EXPECT_EQ(host.showDialog({ Icon::Info, "Open Settings", "", { { "Continue", 1 }, { "Cancel", 0, true } } }, body),
              1);
    EXPECT_TRUE(misc.getToggleState());
    EXPECT_EQ(body.getParentComponent(), nullptr);
}

TEST(JuceUIHost, TaskRunsItsBodyOffTheMessageThreadToTheEnd)
{
    JuceUIHost host;
    std::atomic<bool> onMessageThread{ true };
    const bool completed = host.runTask({ "Reading data from Zor...", false, false }, [&](Task& task) {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        task.setProgress(-1);
        task.setStatusMessage("Reading");
        task.wait(150);
    });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(onMessageThread);
}

TEST(JuceUIHost, CancelEndsATaskThatPollsAndReportsIt)
{
    JuceUIHost host;
    User user;
    user.click("Measuring...", "Cancel");
    std::atomic<bool> sawExit{ false };
    const bool completed = host.runTask({ "Measuring...", true, true }, [&](Task& task) {
        const auto start = nowMs();
        while (nowMs() - start < 20000)
        {
            if (task.threadShouldExit())
            {
                sawExit = true;
                return;
            }
            task.wait(10);
        }
    });
    EXPECT_FALSE(completed);
    EXPECT_TRUE(sawExit);
}

TEST(JuceUIHost, ABoxFromTheTaskThreadIsShownOnTheMessageThread)
{
    JuceUIHost host;
    User user;
    user.click("HDMI", "Continue");
    int answer = -1;
    const bool completed = host.runTask({ "HDMI Firmware", false, false }, [&](Task&) {
        answer = host.ask(Icon::Info, "HDMI", "Could not save HDMI version to eeprom.\n", { { "Continue", 4 } });
    });
    EXPECT_TRUE(completed);
    EXPECT_EQ(answer, 4);
}

juce::FileBrowserComponent* findBrowser(juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*>(child))
            return b;
        if (auto* b = findBrowser(*child))
            return b;
    }
    return nullptr;
}

// The framework's own (non-native) save chooser: a name typed without an
// extension comes back with the chooser's, and an existing file of that full
// name is overwritten only after the question; Cancel shows the chooser again.
TEST(JuceUIHost, SaveChooserAddsItsExtensionAndAsksBeforeOverwritingTheFullName)
{
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-juce-save-chooser", "");
    ASSERT_TRUE(dir.createDirectory());
    ASSERT_TRUE(dir.getChildFile("room1.zorc").replaceWithText("kept"));
    const juce::String title = "Save measurement data as...";
    const FileRequest request { FileMode::Save, title.toStdString(), dir.getFullPathName().toStdString(), "*.zorc",
                                true, false };
    const auto path = [&](const char* name) { return dir.getChildFile(name).getFullPathName().toStdString(); };

    JuceUIHost host;
    User user;
    // Types the name into the chooser and presses Save once it can be pressed.
    const auto type = [&](const juce::String& name) {
        user.then(title, [name](juce::Component& c) {
            auto* browser = findBrowser(c);
            auto* save = zortest::findButton(c, "Save");
            if (browser == nullptr || save == nullptr)
                return false;
            if (browser->getSelectedFile(0).getFileName() != name)
                browser->setFileName(name);
            if (!save->isEnabled())
                return false;
            save->triggerClick();
            return true;
        });
    };

    type("room2");
    EXPECT_EQ(host.chooseFile(request), path("room2.zorc"));

    type("room1");
    user.click("File already exists", "Cancel");
    type("room3");
    EXPECT_EQ(host.chooseFile(request), path("room3.zorc"));

    type("room1");
    user.click("File already exists", "Overwrite");
    EXPECT_EQ(host.chooseFile(request), path("room1.zorc"));

    // A name with a dot in it gets the extension too, and the question is
    // about the full name.
    type("notes.txt");
    EXPECT_EQ(host.chooseFile(request), path("notes.txt.zorc"));
    ASSERT_TRUE(dir.getChildFile("room 1.5m.zorc").replaceWithText("kept"));
    type("room 1.5m");
    user.click("File already exists", "Cancel");
    type("room 1.8m");
    EXPECT_EQ(host.chooseFile(request), path("room 1.8m.zorc"));
    EXPECT_TRUE(user.done());
    EXPECT_EQ(dir.getChildFile("room1.zorc").loadFileAsString(), "kept");
    EXPECT_EQ(dir.getChildFile("room 1.5m.zorc").loadFileAsString(), "kept");
    dir.deleteRecursively();
}

TEST(JuceUIHost, MenuReturnsTheChosenItemsId)
{
    JuceUIHost host;
    User user;
    auto keyInMenu = [&](int key) {
        user.then([key](juce::Component& c) {
            if (dynamic_cast<juce::AlertWindow*>(&c) != nullptr)
                return false;
            c.keyPressed(juce::KeyPress(key));
            return true;
        });
    };
    keyInMenu(juce::KeyPress::downKey);
    keyInMenu(juce::KeyPress::returnKey);
    const int id = host.showMenu({ MenuItem::header("Links"), MenuItem::item(207, "FL", false),
                                   MenuItem::item(308, "FR", true, true), MenuItem::separator(),
                                   MenuItem::item(500, "Cancel") });
    EXPECT_EQ(id, 308);

    keyInMenu(juce::KeyPress::escapeKey);
    EXPECT_EQ(host.showMenu({ MenuItem::item(1, "One") }), 0);
}

} // namespace
