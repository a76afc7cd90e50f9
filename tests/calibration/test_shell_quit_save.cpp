// Quitting with unsaved changes asks the engine's save question first:
// "Cancel", or a save whose file chooser is cancelled or whose write fails,
// keeps the program running with its window; "Don't Save" quits. Its own
// program: once the application quits, this process's message loop is
// stopped for good.
#include "gui_test_util.h"
#include "shell_fixture.h"

#include "calibration/app/QuellaryApplication.h"

using shell_test::ShellTest;

TEST_F(ShellTest, QuitAsksToSaveAndCancelKeepsTheProgramRunning)
{
    std::unique_ptr<QuellaryApplication> app;
    ASSERT_NO_FATAL_FAILURE(startApplication(app));
    auto* messages = juce::MessageManager::getInstance();
    const char* question = "Do you want to save the changes you made?";
    const char* consequence = "Your changes will be lost if you don't save them.";

    // A changed project asks (an unchanged one quits at once: test_shell_quit).
    engineState().project.mixer.gain_trim[0] += 1.5f;
    ASSERT_TRUE(QLYDelegate::isProjectModified());

    ui.expectBox(question, consequence).press("Cancel");
    app->systemRequestedQuit();
    zortest::pumpMessages(200);
    EXPECT_FALSE(messages->hasStopMessageBeenSent());
    ASSERT_NE(app->mainWindow, nullptr);
    EXPECT_TRUE(app->mainWindow->isVisible());

    // The window's close button takes the same way.
    ui.expectBox(question, consequence).escape();
    app->mainWindow->closeButtonPressed();
    zortest::pumpMessages(200);
    EXPECT_FALSE(messages->hasStopMessageBeenSent());

    // "Save" with the file chooser cancelled saves nothing and keeps running.
    ui.expectBox(question, consequence).press("Save");
    ui.expectFile(zor::ui::FileMode::Save, "Save measurement data as...").answer("");
    app->systemRequestedQuit();
    zortest::pumpMessages(200);
    EXPECT_FALSE(messages->hasStopMessageBeenSent());
    ASSERT_NE(app->mainWindow, nullptr);
    EXPECT_TRUE(QLYDelegate::isProjectModified());

    // "Save" whose write fails keeps running too, the changes still unsaved.
    ui.expectBox(question, consequence).press("Save");
    ui.expectFile(zor::ui::FileMode::Save, "Save measurement data as...")
        .answer(folder.getChildFile("gone").getChildFile("quit.zorc").getFullPathName().toStdString());
    ui.expectBox("An error occured while saving the measurement.\n",
                 zor::ui::Match::contains("Please try to save again in a different directory."))
        .press("OK");
    app->systemRequestedQuit();
    zortest::pumpMessages(200);
    EXPECT_FALSE(messages->hasStopMessageBeenSent());
    ASSERT_NE(app->mainWindow, nullptr);
    EXPECT_TRUE(app->mainWindow->isVisible());
    EXPECT_TRUE(QLYDelegate::isProjectModified());

    // "Don't Save" quits.
    ui.expectBox(question, consequence).press("Don't Save");
    app->systemRequestedQuit();
    for (int waited = 0; waited < 2000 && !messages->hasStopMessageBeenSent(); waited += 50)
        zortest::pumpMessages(50);
    EXPECT_TRUE(messages->hasStopMessageBeenSent());

    app->shutdown();
    app.reset();
}
