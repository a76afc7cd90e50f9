// The application started in this process as the entry point would start it:
// members, commands and keys, the menu bar, and the geometry kept at shutdown.
#include "gui_test_util.h"
#include "shell_fixture.h"

#include "calibration/app/MainComponent.h"
#include "calibration/app/QuellaryApplication.h"

using shell_test::ShellTest;

namespace {

class ApplicationRun : public ShellTest
{
protected:
    // The application is shut down only if the test body has not already done so and reset the
    // pointer. It is shut down before ShellTest's own teardown runs.
    void TearDown() override
    {
        if (app != nullptr)
        {
            app->shutdown();
            app.reset();
        }
        ShellTest::TearDown();
    }

    // Sends a command-modified key straight into the key mappings, with no component as its
    // origin, then pumps messages so that a command invoked asynchronously has run. Returns
    // whether any mapping took the key.
    bool press(int key)
    {
        const bool used = app->getCommandManager().getKeyMappings()->keyPressed(
            juce::KeyPress(key, juce::ModifierKeys::commandModifier, 0), nullptr);
        zortest::pumpMessages(30);
        return used;
    }

    std::unique_ptr<QuellaryApplication> app;
};

}  // namespace

TEST_F(ApplicationRun, StartsOfflineWithMenusKeysAndAScreenshotPerTab)
{
    ASSERT_NO_FATAL_FAILURE(startApplication(app));
    EXPECT_EQ(QuellaryApplication::getApp(), app.get());
    auto& window = *app->mainWindow;
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.getName(), "Zor Calibration - offline");
    EXPECT_EQ(app->getApplicationVersion(), "9.1.0");
    EXPECT_NE(window.getMenuBarComponent(), nullptr);
    // The engine is the first command target, so menu and key commands go to it.
    EXPECT_EQ(app->getCommandManager().getFirstCommandTarget(0), &window.engine);
    // The engine's list: quit first, no demo or in-car tuning tab.
    EXPECT_NE(app->getCommandManager().getCommandForID(juce::StandardApplicationCommandIDs::quit), nullptr);
    EXPECT_EQ(app->getCommandManager().getCommandForID(QLYDelegate::cmdShowDemoTab), nullptr);
    EXPECT_EQ(app->getCommandManager().getKeyMappings()->findCommandForKeyPress(
                  juce::KeyPress('q', juce::ModifierKeys::commandModifier, 0)),
              juce::StandardApplicationCommandIDs::quit);

    auto* main = window.getMainComponent();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(window.engine.mainComponent, main);
    // Each step presses a key, checks the tab it selects and saves a snapshot. 'm' comes last,
    // which leaves the view back on tab 0.
    const struct { int key; int tab; const char* name; } steps[] = {
        { 'k', 1, "calibration_app_tuning" }, { 'a', 2, "calibration_app_testing" },
        { 'm', 0, "calibration_app_measurement" },
    };
    for (const auto& s : steps)
    {
        EXPECT_TRUE(press(s.key)) << s.name;
        EXPECT_EQ(main->getCurrentTabIndex(), s.tab) << s.name;
        EXPECT_GT(zortest::saveSnapshot(window, s.name).getSize(), 1000) << s.name;
    }
    // The bounds are set before shutdown because shutdown is where the geometry reaches the
    // preferences file. A fresh QLYPreferences on the same options then reads it back.
    window.setBounds(60, 40, 1350, 790);
    app->shutdown();
    QLYPreferences stored(options);
    EXPECT_EQ(stored.getLastWindowX(), 60);
    EXPECT_EQ(stored.getLastWindowWidth(), 1350);
    EXPECT_EQ(stored.getLastWindowHeight(), 790);
    // Resetting after the explicit shutdown leaves app null, so TearDown does not shut it down a
    // second time.
    app.reset();
}
