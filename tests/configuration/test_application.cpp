// The program's frame: window size rules, title, menus, preferences, the main
// component's tabs and keys, and whole start-ups of the application on the
// simulated device with a screenshot of the window.
#include "controller_fixture.h"

#include "ZorControllerApplication.h"
#include "ZorMainComponent.h"
#include "device/zor_transfer.h"
#include "gui_test_util.h"

TEST(ConfigurationWindow, SizeFollowsTheDisplayWithinItsLimits)
{
    // Each case is a display area and the window size expected for it, so the size is the
    // display's own clamped between 481 x 644 and 1600 x 892: 1280 x 600 becomes 1280 x 644,
    // taller than the display; 2560 x 1440 is capped at 1600 x 892; 400 x 800 is widened to 481 x
    // 800; and a display of exactly 1600 x 892 keeps that size.
    struct Case { int w, h, width, height; };
    const Case cases[] = {
        { 1280, 600, 1280, 644 }, { 2560, 1440, 1600, 892 }, { 400, 800, 481, 800 }, { 1600, 892, 1600, 892 },
    };
    for (const Case& c : cases)
    {
        const auto size = ZorControllerApplication::initialWindowSize({ 0, 0, c.w, c.h });
        // The display size goes into each failure message so a failing case can be told apart from
        // the others.
        EXPECT_EQ(size.getWidth(), c.width) << c.w << " x " << c.h;
        EXPECT_EQ(size.getHeight(), c.height) << c.w << " x " << c.h;
    }
}

TEST_F(ControllerTest, MenuBarMenusHoldTheirCommandsByName)
{
    // The menus are built from this manager, so the controller's commands are registered first;
    // with no application running, the application's own commands are absent.
    juce::ApplicationCommandManager commands;
    commands.registerAllCommandsForTarget(controller.get());
    ZorMenuBar bar(commands);
    EXPECT_EQ(bar.getMenuBarNames().joinIntoString("|"), "File|Zor|Window|Help");
    // Collects a menu's item ids in order, with -1 for a separator, so each comparison checks both
    // the order and where the separators fall.
    const auto ids = [&bar](const char* name) {
        std::vector<int> out;
        // Index 0 is passed for every menu, so the menu returned is chosen by its name alone.
        const juce::PopupMenu menu = bar.getMenuForIndex(0, name);
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            out.push_back(it.getItem().isSeparator ? -1 : it.getItem().itemID);
        return out;
    };
    // The quit command comes from the application, which does not run here.
    EXPECT_EQ(ids("File"), (std::vector<int> { 0x200010, 0x200020, 0x200021, 0x200022, -1 }));
    EXPECT_EQ(ids("Zor"), (std::vector<int> { 0x200080, 0x200081 }));
    EXPECT_EQ(ids("Window"), (std::vector<int> { 0x200040, 0x200050, 0x200060, 0x200070 }));
    EXPECT_EQ(ids("Help"), (std::vector<int> { 0x200030 }));
    // A name that is not one of the four menu names gives an empty menu.
    EXPECT_TRUE(ids("Edit").empty());
}

// Runs against the real home directory and a real preferences file; the folder it makes is deleted
// again before the end.
TEST(ConfigurationPreferences, LastRootDirectoryDefaultsToHomeAndFallsBackWhenDeleted)
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const juce::File folder = home.getChildFile("zor-settings-folder");
    ASSERT_TRUE(folder.createDirectory());
    {
        // The inner scope destroys this object before a second one opens under the same name, so
        // the reopened one reads only what the first left in the file.
        ZorPreferences prefs("Zor Configuration");
        EXPECT_EQ(prefs.getLastRootDirectory(), home);
        prefs.setLastRootDirectory(folder);
        EXPECT_EQ(prefs.getLastRootDirectory(), folder);
        // Setting the directory has already written the preferences file to disk.
        EXPECT_TRUE(prefs.getFile().existsAsFile());
    }
    ZorPreferences reopened("Zor Configuration");
    // The stored value is the folder's full path as a string.
    EXPECT_EQ(reopened.getValue("lastRootDirectory"), folder.getFullPathName());
    ASSERT_TRUE(folder.deleteRecursively());
    // The getter checks that the stored folder still exists and returns home once it has been
    // deleted.
    EXPECT_EQ(reopened.getLastRootDirectory(), home);
}

TEST_F(ControllerTest, MainWindowTitleAndResizeLimits)
{
    juce::ApplicationCommandManager commands;
    ZorControllerApplication::MainWindow window(ui, commands);
    EXPECT_EQ(window.getName(), "Zor Configuration");
    // Calling the controller's title callback renames the window, so the window has hooked that
    // callback; false adds " - offline" and updateTitle(true) removes it.
    window.controller.onConnectionTitle(false);
    EXPECT_EQ(window.getName(), "Zor Configuration - offline");
    window.updateTitle(true);
    EXPECT_EQ(window.getName(), "Zor Configuration");
    ASSERT_NE(window.getPeer(), nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    auto* limits = window.getConstrainer();
    ASSERT_NE(limits, nullptr);
    // The minimum 481 x 644 is the same floor initialWindowSize applies, and the maximum is the
    // primary display's user area.
    EXPECT_EQ(limits->getMinimumWidth(), 481);
    EXPECT_EQ(limits->getMinimumHeight(), 644);
    EXPECT_EQ(limits->getMaximumWidth(), display->userArea.getWidth());
    EXPECT_EQ(limits->getMaximumHeight(), display->userArea.getHeight());
}

TEST_F(ControllerTest, MainComponentHasFourTabsAndKeysSwitchThem)
{
    startOnline();
    ZorMainComponent main(*controller, 1200, 800);
    // Attaching the main component lets the controller's tab commands act on it; it is detached
    // again before main goes out of scope.
    controller->setMainComponent(&main);
    EXPECT_EQ(main.getTabNames().joinIntoString("|"), "Sound Settings|Inputs|Outputs|Misc");
    EXPECT_EQ(main.getTabBarDepth(), 30);
    EXPECT_EQ(main.getCurrentTabIndex(), 0);
    // Only the current tab carries the highlight colour; every other tab has the plain one.
    EXPECT_EQ(main.getTabBackgroundColour(0).getARGB(), 0xff63a8ffu);
    EXPECT_EQ(main.getTabBackgroundColour(1).getARGB(), 0xffffffffu);
    EXPECT_EQ(main.getWidth(), 1200);
    EXPECT_NE(main.logo, nullptr);

    juce::ApplicationCommandManager commands;
    commands.registerAllCommandsForTarget(controller.get());
    commands.setFirstCommandTarget(controller.get());
    // Ctrl+3 goes through the key mappings to the controller's command, which selects tab index 2
    // and moves the highlight there.
    EXPECT_TRUE(commands.getKeyMappings()->keyPressed(juce::KeyPress('3', juce::ModifierKeys::ctrlModifier, 0), nullptr));
    EXPECT_EQ(main.getCurrentTabIndex(), 2);
    EXPECT_EQ(main.getTabBackgroundColour(2).getARGB(), 0xff63a8ffu);
    EXPECT_EQ(main.getTabBackgroundColour(0).getARGB(), 0xffffffffu);
    // The command target and the main component are cleared before both leave scope, so neither
    // the manager nor the controller keeps a pointer to a destroyed object.
    commands.setFirstCommandTarget(nullptr);
    controller->setMainComponent(nullptr);
}

// The application started in this process as the entry point would start it.
class ApplicationRun : public ControllerTest
{
protected:
    void TearDown() override
    {
        // app stays null when start was never called, so there is nothing to shut down.
        if (app != nullptr)
        {
            app->shutdown();
            // Shutting down has to close every handle the application opened on the simulated
            // device.
            EXPECT_EQ(zorsim::open_handles(), 0);
            app.reset();
        }
        ControllerTest::TearDown();
    }

    void start(bool scripted = true)
    {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        app = std::make_unique<ZorControllerApplication>();
        // Passing the fixture's host makes every box follow the test's script; null leaves the
        // program's own host in charge.
        ZorControllerApplication::hostForNextStart = scripted ? &ui : nullptr;
        app->initialise({});
        // Every box scripted before start must have been shown during initialise.
        ui.expectAllAnswered();
        ASSERT_NE(app->mainWindow, nullptr);
        // Handles the queued messages so the window's layout and painting have run before the
        // checks.
        zortest::pumpMessages(100);
    }

    ZorMainComponent* mainComponent() const
    {
        // Returns null when the window's content is not a ZorMainComponent, which the tests assert
        // against.
        return dynamic_cast<ZorMainComponent*>(app->mainWindow->getContentComponent());
    }

    std::unique_ptr<ZorControllerApplication> app;
};

TEST_F(ApplicationRun, StartsOnlineWithFourPagesAndSavesAScreenshot)
{
    ui.expectTask("Reading data from Zor...");
    start();
    auto& window = *app->mainWindow;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.getName(), "Zor Configuration");
    EXPECT_TRUE(window.controller.isConnected());
    EXPECT_NE(window.getMenuBarComponent(), nullptr);
    ZorMainComponent* main = mainComponent();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getNumTabs(), 4);
    EXPECT_EQ(window.controller.getMainComponent(), main);
    // The outputs page has one strip for each output channel the controller reports.
    EXPECT_EQ(main->outputs->stripRow.getNumStrips(), window.controller.getNumOutputChannels());
    EXPECT_EQ(app->commandManager->getFirstCommandTarget(0), &window.controller);
    EXPECT_NE(app->commandManager->getCommandForID(ZorDelegate::cmdRevertZor), nullptr);
    // The application's quit command closes the File menu.
    const juce::PopupMenu file = app->menuBar->getMenuForIndex(0, "File");
    int last = 0;
    // Walks the whole menu so last ends as the id of its final item.
    for (juce::PopupMenu::MenuItemIterator it(file); it.next();)
        last = it.getItem().itemID;
    EXPECT_EQ(last, juce::StandardApplicationCommandIDs::quit);
    const juce::File png = zortest::saveSnapshot(window, "configuration_window_online");
    // A file over 1000 bytes shows that a real picture was written.
    EXPECT_GT(png.getSize(), 1000);
}

TEST_F(ApplicationRun, StartsOfflineWithTheChosenModelAndSaysSoInTheTitle)
{
    // With no unit present the cannot-connect box appears first, then the model box, whose "Zor 4"
    // button gives ZOR_MODEL_B.
    zorsim::set_present(false);
    expectCannotConnect().press("Continue Offline");
    expectModelBox().press("Zor 4");
    start();
    EXPECT_EQ(app->mainWindow->getName(), "Zor Configuration - offline");
    EXPECT_EQ(app->mainWindow->controller.getModel(), ZOR_MODEL_B);
    ZorMainComponent* main = mainComponent();
    ASSERT_NE(main, nullptr);
    // Offline on that model the outputs page has two strips, the second named FR.
    ASSERT_EQ(main->outputs->stripRow.getNumStrips(), 2);
    EXPECT_EQ(main->outputs->stripRow.strips[1]->nameLabel.getText(), "FR");
    zortest::saveSnapshot(*app->mainWindow, "configuration_window_offline");
}

TEST_F(ApplicationRun, StartsOnlineThroughTheFrameworksProgressWindow)
{
    // The program's own host: the first read runs behind a real progress window.
    start(false);
    EXPECT_TRUE(app->mainWindow->controller.isConnected());
    EXPECT_EQ(app->mainWindow->getName(), "Zor Configuration");
    zor_device* dev = app->mainWindow->controller.getHandle();
    ASSERT_NE(dev, nullptr);
    zor_control control;
    // A fresh read from the device must match the control the controller read during start-up.
    ASSERT_EQ(zor_read_control(dev, &control), 0);
    EXPECT_EQ(app->mainWindow->controller.state.current.control.volume_dB, control.volume_dB);
    EXPECT_EQ(app->mainWindow->controller.state.current.control.input, control.input);
    EXPECT_GT(app->mainWindow->controller.state.current.presets.num_presets, 0);
}
