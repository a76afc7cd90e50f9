// A quit request while a modal step is open waits until the step has ended.
// Its own program: once the application quits, this process's message loop
// is stopped for good.
#include "gui_test_util.h"
#include "shell_fixture.h"

#include "calibration/app/QuellaryApplication.h"

using shell_test::ShellTest;

TEST_F(ShellTest, QuitDuringAModalStepWaitsUntilItHasEnded)
{
    std::unique_ptr<QuellaryApplication> app;
    ASSERT_NO_FATAL_FAILURE(startApplication(app));
    auto* messages = juce::MessageManager::getInstance();

    // A dialog, menu or progress window is modal while it is open.
    juce::Component modal;
    modal.setSize(200, 100);
    modal.addToDesktop(0);
    modal.setVisible(true);
    modal.enterModalState(false);
    ASSERT_GT(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    app->systemRequestedQuit();
    zortest::pumpMessages(600);
    EXPECT_FALSE(messages->hasStopMessageBeenSent());
    EXPECT_NE(app->mainWindow, nullptr);

    modal.exitModalState(0);
    modal.removeFromDesktop();
    for (int waited = 0; waited < 2000 && !messages->hasStopMessageBeenSent(); waited += 50)
        zortest::pumpMessages(50);
    EXPECT_TRUE(messages->hasStopMessageBeenSent());

    app->shutdown();
    app.reset();
}
