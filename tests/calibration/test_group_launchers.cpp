// The engine's group and selection windows around the tuning editors: "Cancel"
// puts back every edit (in the project and its image), "OK" keeps them.
#include "engine_fixture.h"
#include "dialog_test_util.h"

#include "calibration/tuning/EditGroupsDialog.h"
#include "calibration/tuning/EditGroupsDialog2.h"
#include "calibration/tuning/TuningDialogFactory.h"

#include <cstring>

namespace {

using engine_test::EngineTest;

// Reaches the group editors only through the engine's launchers, with a recording listener on the
// rebuilt engine.
class GroupLaunchers : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The engine is rebuilt with the dialog factory; without it the launchers show nothing
        // (see the last case).
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell, &factory);
        // Defaults are loaded into the rebuilt engine, not the one it replaced.
        useDefaults();
        engine->addListener(&listener);
    }

    // Compares every byte of the settings, padding included, so any stray write shows up.
    static bool sameMain(const qly_main_settings& a, const qly_main_settings& b)
    {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

    TuningDialogFactory factory;
    std::vector<std::string> log;
    engine_test::RecordingListener listener {"l", log};
};

TEST_F(GroupLaunchers, CancelAfterEditsRestoresTheGroupsOfEitherMode)
{
    struct Case
    {
        const char* title;
        // Pointer to the launcher member, called through the engine below.
        void (QLYDelegate::*launch)();
    };
    const Case cases[] = {
        {"Edit Loudspeaker Groups", &QLYDelegate::editSpeakerGroups},
        {"Edit Mic Positions Groups", &QLYDelegate::editMicGroups},
    };
    for (const Case& c : cases) {
        const qly_main_settings before = project().main;
        // The queued dialog's body is edited while shown, then answered with Cancel.
        ui.expectDialog(c.title, "")
            .edit([](juce::Component& body) {
                auto& d = dynamic_cast<EditGroupsDialog&>(body);
                dialog_test::pumpMessages(30);
                // Each edit is one the editor commits at once: a toggle, a name stored by the page
                // switch, and a tick on page two.
                dialog_test::click(d.toggles[3]);
                d.nameEditors[0].setText("Sofa");
                dialog_test::choose(d.pageCombo, 2);   // stores the typed name
                ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[1], 0));
            })
            .press("Cancel");
        // Cleared so the log holds only this launch's notifications, ending with the restore's.
        log.clear();
        (engine.get()->*c.launch)();
        // Cancel restores both the stored record and the image.
        EXPECT_TRUE(sameMain(project().main, before)) << c.title;
        EXPECT_TRUE(sameMain(engine->projectImage.main, before)) << c.title;
        // The views followed the edits and follow the restoration.
        ASSERT_GE(log.size(), 2u) << c.title;
        EXPECT_EQ(log[log.size() - 2], "l:2") << c.title;
        EXPECT_EQ(log.back(), "l:3") << c.title;
        // The launcher offers OK then Cancel, with Escape answering Cancel.
        const auto prompt = ui.prompts().back();
        ASSERT_EQ(prompt.buttons.size(), 2u);
        EXPECT_EQ(prompt.buttons[0].text, "OK");
        EXPECT_EQ(prompt.buttons[1].text, "Cancel");
        EXPECT_TRUE(prompt.buttons[1].escapeKey);
    }
}

TEST_F(GroupLaunchers, OkKeepsTheEditsAndWithoutEditsChangesNothing)
{
    // The "All" groups hold bits beyond the set-up's channels: they stay.
    const qly_main_settings before = project().main;
    // OK with no edits leaves main byte for byte as it was.
    ui.expectDialog("Edit Loudspeaker Groups", "").press("OK");
    engine->editSpeakerGroups();
    EXPECT_TRUE(sameMain(project().main, before));
    EXPECT_TRUE(sameMain(engine->projectImage.main, before));

    ui.expectDialog("Edit Mic Positions Groups", "")
        .edit([](juce::Component& body) {
            auto& d = dynamic_cast<EditGroupsDialog&>(body);
            dialog_test::pumpMessages(30);
            // No page switch or click follows, so the name is stored only by OK.
            d.nameEditors[2].setText("Rear");   // typed last, kept by OK
        })
        .press("OK");
    engine->editMicGroups();
    // OK writes the name to both the stored record and the image.
    EXPECT_EQ(std::string(project().main.mic_group_name[2]), "Rear");
    EXPECT_EQ(std::string(engine->projectImage.main.mic_group_name[2]), "Rear");
}

TEST_F(GroupLaunchers, SelectionsCancelRestoresAndOkLeavesThemInTheImage)
{
    const qly_main_settings before = project().main;
    ui.expectDialog("Edit Spk-Mic Selections", "")
        .edit([](juce::Component& body) {
            auto& d = dynamic_cast<EditGroupsDialog2&>(body);
            dialog_test::pumpMessages(30);
            // Toggles and a name are changed and explicitly stored before Cancel.
            dialog_test::click(d.activeToggles[1]);
            dialog_test::click(d.meanToggles[1]);
            d.nameEditors[0].setText("Changed");
            d.storeSelections();
        })
        .press("Cancel");
    // Cancel undoes even the explicitly stored edits, in both places.
    engine->editSpkMicSelections();
    EXPECT_TRUE(sameMain(project().main, before));
    EXPECT_TRUE(sameMain(engine->projectImage.main, before));

    ui.expectDialog("Edit Spk-Mic Selections", "")
        .edit([](juce::Component& body) {
            auto& d = dynamic_cast<EditGroupsDialog2&>(body);
            dialog_test::pumpMessages(30);
            d.nameEditors[6].setText("Sofa");
        })
        .press("OK");
    engine->editSpkMicSelections();
    // OK leaves the name in the image while the stored record stays as before.
    EXPECT_EQ(std::string(engine->projectImage.main.gui_preset_name[6]), "Sofa");
    EXPECT_TRUE(sameMain(project().main, before));   // until the page commits the image
}

TEST_F(GroupLaunchers, AllThreeWindowsShowTheInformationIconAndTheirButtons)
{
    struct Case
    {
        const char* title;
        void (QLYDelegate::*launch)();
    };
    const Case cases[] = {
        {"Edit Loudspeaker Groups", &QLYDelegate::editSpeakerGroups},
        {"Edit Mic Positions Groups", &QLYDelegate::editMicGroups},
        {"Edit Spk-Mic Selections", &QLYDelegate::editSpkMicSelections},
    };
    for (const Case& c : cases) {
        ui.expectDialog(c.title, "").press("Cancel");
        (engine.get()->*c.launch)();
        // Fails if any queued dialog expectation was left unused by the launch.
        ui.expectAllAnswered();
        const auto prompt = ui.prompts().back();
        EXPECT_EQ(prompt.kind, zor::ui::PromptKind::Dialog) << c.title;
        EXPECT_EQ(prompt.title, c.title);
        EXPECT_EQ(prompt.message, "") << c.title;
        EXPECT_EQ(prompt.icon, zor::ui::Icon::Info) << c.title;
        ASSERT_EQ(prompt.buttons.size(), 2u) << c.title;
        EXPECT_EQ(prompt.buttons[0].text, "OK");
        // OK returns 1 and Cancel 0; only Cancel takes Escape.
        EXPECT_EQ(prompt.buttons[0].result, 1);
        EXPECT_FALSE(prompt.buttons[0].escapeKey);
        EXPECT_EQ(prompt.buttons[1].text, "Cancel");
        EXPECT_EQ(prompt.buttons[1].result, 0);
        EXPECT_TRUE(prompt.buttons[1].escapeKey);
    }
}

TEST_F(GroupLaunchers, WithoutADialogFactoryNothingIsShown)
{
    // Built without a factory, the engine's three launchers return without any prompt.
    engine = std::make_unique<QLYDelegate>(prefs, ui, &shell);
    engine->editSpeakerGroups();
    engine->editMicGroups();
    engine->editSpkMicSelections();
    EXPECT_TRUE(ui.prompts().empty());
}

}  // namespace
