// Each dialog body inside the framework's alert window, as the engine's
// launchers show it through the UI host: the whole body is visible in the
// window, a picture of the window is kept as a PNG, and the body works while
// the window's modal loop runs.
#include "engine_fixture.h"
#include "dialog_test_util.h"
#include "modal_user.h"

#include "calibration/tuning/APresetChoiceDialog.h"
#include "calibration/tuning/AuralizationDialog.h"
#include "calibration/tuning/EditGroupsDialog.h"
#include "calibration/tuning/EditGroupsDialog2.h"
#include "calibration/tuning/PresetChoiceDialog.h"
#include "calibration/tuning/ResetMixerDialog.h"
#include "calibration/tuning/VerificationMeasurementDialog.h"
#include "ui/JuceUIHost.h"

#include <memory>

namespace {

using engine_test::EngineTest;

using User = zortest::ModalUser;
using zortest::findButton;

// Shows each dialog body in a real JUCE alert window driven by a scripted modal user, not in the
// scripted host.
class DialogWindows : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
    }

    // Shows body in the host's alert window; checks that the whole body lies
    // inside the window and the window on the screen, saves the picture and
    // presses `button`.
    int showAndPicture(const std::string& title, const std::string& message, const std::string& okText,
                       juce::Component& body, const juce::String& picture, const std::string& button = "Cancel")
    {
        // The scripted user's steps must all be set up before showDialog, because that call does
        // not return until the window's modal loop ends.
        User user;
        user.then(title, [&](juce::Component& window) {
            EXPECT_EQ(body.getParentComponent(), &window);
            // The body's bounds converted to window coordinates; a body that is larger than the
            // window or moved out of it fails this check.
            const auto inWindow = window.getLocalArea(&body, body.getLocalBounds());
            EXPECT_TRUE(window.getLocalBounds().contains(inWindow)) << title;
            // Every child of the body, the last row included, is inside the window.
            for (auto* child : body.getChildren())
                EXPECT_TRUE(window.getLocalBounds().contains(window.getLocalArea(child, child->getLocalBounds())))
                    << title << " " << child->getName();
            // The window must fit on a 1920×1080 screen.
            EXPECT_TRUE(juce::Rectangle<int>(0, 0, 1920, 1080).contains(window.getScreenBounds())) << title;
            EXPECT_NE(findButton(window, okText), nullptr);
            EXPECT_TRUE(zortest::saveSnapshot(window, picture).existsAsFile());
            return true;
        });
        // The button press is queued last, so the checks and the picture happen while the window
        // is still open.
        user.click(title, button);
        zor::ui::DialogWindow window;
        window.icon = zor::ui::Icon::Info;
        window.title = title;
        window.message = message;
        // OK returns 1 and Cancel 0; the default button is Cancel, so showAndPicture returns 0 in
        // every call below.
        window.buttons = { { okText, 1, false }, { "Cancel", 0, true } };
        const int result = host.showDialog(window, body);
        // Fails if the window closed before every step was used.
        EXPECT_TRUE(user.done());
        return result;
    }

    zor::ui::JuceUIHost host;
};

TEST_F(DialogWindows, EveryBodyIsWhollyVisibleInItsAlertWindow)
{
    // Switches on one auralization entry and one preset, so the copy dialogs are pictured with
    // something to choose.
    engine->projectImage.noise.auralization_on[1] = 1;
    engine->projectImage.main.preset_on[0] = 1;
    {
        APresetChoiceDialog body(*engine);
        EXPECT_EQ(showAndPicture("Copy Auralization Presets:", "\n\n", "Continue", body, "copy_auralization_presets"), 0);
    }
    {
        PresetChoiceDialog body(*engine);
        EXPECT_EQ(showAndPicture("Copy Presets:", "\n\n", "Continue", body, "copy_presets"), 0);
    }
    // Each of the three modes gets its own picture file.
    for (int mode = 0; mode < 3; ++mode)
    {
        AuralizationDialog body(*engine, mode);
        EXPECT_EQ(showAndPicture("Edit Presets", "", "OK", body, "edit_presets_" + juce::String(mode)), 0);
    }
    {
        EditGroupsDialog body(*engine, EditGroupsDialog::loudspeakerGroups);
        EXPECT_EQ(showAndPicture("Edit Loudspeaker Groups", "", "OK", body, "edit_loudspeaker_groups"), 0);
    }
    {
        EditGroupsDialog body(*engine, EditGroupsDialog::micPositionGroups);
        EXPECT_EQ(showAndPicture("Edit Mic Positions Groups", "", "OK", body, "edit_mic_groups"), 0);
    }
    {
        EditGroupsDialog2 body(*engine);
        EXPECT_EQ(showAndPicture("Edit Spk-Mic Selections", "", "OK", body, "edit_spk_mic_selections"), 0);
    }
    {
        VerificationMeasurementDialog body(*engine);
        EXPECT_EQ(showAndPicture("Verification Measurement", "", "Measure", body, "verification_measurement"), 0);
    }
    {
        ResetMixerDialog body;
        EXPECT_EQ(showAndPicture("Reset Mixer", "\n\n", "Continue", body, "reset_mixer"), 0);
    }
}

// The first step clicks toggle 5; the second, after it, reads the project while the window is
// still open, so a toggle that commits only on OK would leave -1 or 0.
TEST_F(DialogWindows, TheGroupEditorCommitsAClickDuringTheModalRun)
{
    EditGroupsDialog body(*engine, EditGroupsDialog::loudspeakerGroups);
    User user;
    int committedDuringRun = -1;
    user.then("Edit Loudspeaker Groups", [&](juce::Component&) {
        body.toggles[5].triggerClick();
        return true;
    });
    user.then("Edit Loudspeaker Groups", [&](juce::Component&) {
        committedDuringRun = project().main.spk_group_on[5];
        return true;
    });
    user.click("Edit Loudspeaker Groups", "OK");
    zor::ui::DialogWindow window { zor::ui::Icon::Info, "Edit Loudspeaker Groups", "", { { "OK", 1 }, { "Cancel", 0, true } } };
    // The OK button returns 1, and the value read during the run must already be 1.
    EXPECT_EQ(host.showDialog(window, body), 1);
    EXPECT_EQ(committedDuringRun, 1);
    EXPECT_TRUE(user.done());
}

}  // namespace
