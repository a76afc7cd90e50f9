// Every text of Zor Calibration fits its control and reads against what is
// drawn behind it: the main window's pages, views and panels (both forms of
// the tuning pane), every dialog body, the loudspeaker set-up dialogs and the
// framework's file chooser, each at its own size, in the program's look and
// face, with the 16-output model's loudspeakers. The pictures of the walk are
// kept under the build's test output folder (text-walk/).
#include "shell_fixture.h"
#include "text_walk.h"

#include "calibration/app/CalibrateLayoutComponent.h"
#include "calibration/app/MainComponent.h"
#include "calibration/tuning/TuningDialogFactory.h"
#include "widgets/ZorLoudspeakerSetupDialogFull.h"
#include "widgets/ZorLoudspeakerSetupDialogList.h"
#include "widgets/ProgramLook.h"
#include "device/zor_models.h"

namespace {

using Window = QuellaryApplication::MainWindow;

class CalibrationTextWalk : public shell_test::ShellTest
{
protected:
    // An offline start on the 16-output model with its loudspeakers as offered.
    void startOn16Outputs(Window& window)
    {
        ui.expectBox("Can not connect to Zor",
                     "Make sure Zor is connected. Quit Zor Configuration in case it is open.")
            .press("Continue Offline");
        ui.expectBox("Zor model", "Choose the Zor model for which you want to open a calibration project.")
            .press("Zor 16");
        ui.expectDialog("Choose Loudspeaker Setup", "See Chapter 6 of the Owner's Manual").press("Continue");
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(window.initialise());
        zortest::pumpMessages(100);
    }

    void walkBody(textwalk::Walker& walker, juce::Component* body, const juce::String& name)
    {
        ASSERT_NE(body, nullptr) << name;
        ASSERT_GT(body->getWidth(), 0) << name;
        walker.walk(*body, name);
    }

    static void expectClean(const textwalk::Report& report)
    {
        EXPECT_TRUE(textwalk::summarise(report));
        for (const auto& s : report.tooLong)
            ADD_FAILURE() << "does not fit: " << s;
        for (const auto& s : report.illegible)
            ADD_FAILURE() << "illegible: " << s;
        for (const auto& s : report.negativeZeros)
            ADD_FAILURE() << "shows a negative zero: " << s;
    }
};

TEST_F(CalibrationTextWalk, TheProgramsFaceIsInstalled)
{
    EXPECT_TRUE(zorlook::typefaceInstalled(qly::KESTROVANLookAndFeel::typefaceName))
        << "scripts/install-deps.sh installs the face the pages are measured for";
}

TEST_F(CalibrationTextWalk, EveryPageViewAndPanelOfTheMainWindow)
{
    juce::ApplicationCommandManager commands;
    QLYPreferences prefs(options);
    Window window(prefs, ui, commands);
    startOn16Outputs(window);
    auto* main = window.getMainComponent();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(juce::Font().getTypefacePtr()->getName(), qly::KESTROVANLookAndFeel::typefaceName);

    textwalk::Walker walker("calibration", juce::Colour(0xff222222));
    // The link choice's fixed box (140 px) cannot hold these two fixed
    // entries even squeezed: the framework cuts them with an ellipsis.
    walker.allowCut("link combo box", "Channels On/Off (click on labels)");
    walker.allowCut("link combo box", "Channels Solo (click on labels)");
    walker.walk(*main, "main");
    auto& layout = main->getTuningLayout();
    main->setCurrentTabIndex(1);
    layout.setEqPaneMinimised(true);
    zortest::pumpMessages(20);
    walker.walk(*main, "main_pane_minimised");
    layout.setEqPaneMinimised(false);
    expectClean(walker.report);
    EXPECT_GT(walker.report.textsChecked, 200);
}

TEST_F(CalibrationTextWalk, EveryDialog)
{
    juce::ApplicationCommandManager commands;
    QLYPreferences prefs(options);
    Window window(prefs, ui, commands);
    startOn16Outputs(window);
    auto& engine = window.engine;
    TuningDialogFactory& f = window.dialogs;
    const juce::Colour dialogGrey = window.lookAndFeel.findColour(juce::AlertWindow::backgroundColourId);

    textwalk::Walker walker("calibration", dialogGrey);
    for (int kind = 0; kind < 3; ++kind)
    {
        auto body = f.createAuralizationDialog(engine, kind);
        walkBody(walker, body.get(), "dialog_preset_names_" + juce::String(kind));
    }
    walkBody(walker, f.createAuralizationPresetCopyDialog(engine).get(), "dialog_auralization_copy");
    walkBody(walker, f.createPresetChoiceDialog(engine).get(), "dialog_preset_copy");
    walkBody(walker, f.createResetMixerDialog(engine).get(), "dialog_reset_mixer");
    walkBody(walker, f.createVerificationDialog(engine).get(), "dialog_verification");
    walkBody(walker, f.createGroupsDialog(engine, 0).get(), "dialog_loudspeaker_groups");
    walkBody(walker, f.createGroupsDialog(engine, 1).get(), "dialog_mic_groups");
    walkBody(walker, f.createSelectionsDialog(engine).get(), "dialog_selections");

    zor_speaker_setup setup {};
    zor_normalize_speaker_setup(&setup, &setup, ZOR_MODEL_D);
    ZorLoudspeakerSetupDialogFull full(ZOR_MODEL_D, setup);
    walkBody(walker, &full, "dialog_loudspeaker_setup_full");
    ZorLoudspeakerSetupDialogList list(ZOR_MODEL_D, setup);
    walkBody(walker, &list, "dialog_loudspeaker_setup_list");
    expectClean(walker.report);
}

TEST_F(CalibrationTextWalk, TheFileChooserWithALongFileName)
{
    qly::KESTROVANLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        const juce::File dir = folder.getChildFile("projects");
        ASSERT_TRUE(dir.createDirectory());
        dir.getChildFile("Living room, seven loudspeakers and two subwoofers, second try.zorc").replaceWithText("x");
        dir.getChildFile("Test.zorc").replaceWithText("x");
        textwalk::Walker walker("calibration", juce::Colour(0xff222222));
        textwalk::checkFileChooser(walker, look, dir, "*.zorc", "Open measurement data...");
        expectClean(walker.report);
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

}  // namespace
