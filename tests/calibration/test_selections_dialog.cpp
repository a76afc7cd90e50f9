// The loudspeaker-microphone selections editor, built on the engine's
// start-up project and worked as a user would. It writes only the working
// image; the stored record keeps what was last committed.
#include "engine_fixture.h"
#include "dialog_test_util.h"

#include "calibration/tuning/EditGroupsDialog2.h"

#include <cstring>
#include <memory>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using Strings = std::vector<std::string>;
using dialog_test::items;
using dialog_test::pumpMessages;

// Loads the defaults, opens the selections editor on the engine, and records engine notifications
// in log. commit() makes a prepared image state the stored one before the editor opens.
class SelectionsEditor : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        engine->addListener(&listener);
    }

    void TearDown() override
    {
        // Popups left open by a box are closed before the dialog that owns the box is destroyed.
        dialog_test::dismissPopups();
        dialog.reset();
        EngineTest::TearDown();
    }

    // The working image's main settings, which the editor reads and writes.
    qly_main_settings& main() { return engine->projectImage.main; }
    void commit()
    {
        // Both the stored project and the saved copy take the image, so the stored record starts
        // equal to it.
        project() = engine->projectImage;
        engineState().savedProject = engine->projectImage;
    }

    EditGroupsDialog2& open()
    {
        dialog = std::make_unique<EditGroupsDialog2>(*engine);
        // The message pump lets queued start-up work run before any check.
        pumpMessages(30);
        return *dialog;
    }

    bool storedUnchangedSince(const qly_main_settings& stored)
    {
        // Byte comparison of the stored main settings against a copy taken earlier.
        return std::memcmp(&project().main, &stored, sizeof stored) == 0;
    }

    std::unique_ptr<EditGroupsDialog2> dialog;
    Strings log;
    RecordingListener listener { "l", log };
};

TEST_F(SelectionsEditor, ShowsTheStartUpSelections)
{
    const qly_main_settings stored = project().main;
    auto& d = open();
    EXPECT_EQ(d.getWidth(), 900);
    EXPECT_EQ(d.getHeight(), 500);
    for (int r = 0; r < 14; ++r)
    {
        SCOPED_TRACE(r);
        const auto i = (size_t) r;
        EXPECT_EQ(d.nameEditors[i].getText(), "Selection " + juce::String(r + 1));
        EXPECT_FALSE(d.activeToggles[i].getToggleState());
        EXPECT_FALSE(d.meanToggles[i].getToggleState());
        EXPECT_EQ(items(d.loudspeakerBoxes[i]), (Strings { "FL, FR:1+", "All:2" }));
        EXPECT_EQ(items(d.microphoneGroupBoxes[i]), (Strings { "1:1", "3:2", "All:3" }));
        EXPECT_EQ(d.microphoneGroupBoxes[i].getText(), "1");
        EXPECT_EQ(items(d.referenceBoxes[i]), (Strings { "None:1", "S:2" }));
        EXPECT_EQ(d.referenceBoxes[i].getText(), "None");

        // Rows sit 32 pixels apart, starting at y 24, so row 2 is at y 88.
        const int y = 24 + 32 * r;
        EXPECT_EQ(d.activeToggles[i].getBounds(), juce::Rectangle<int>(0, y, 64, 24));
        EXPECT_EQ(d.nameEditors[i].getBounds(), juce::Rectangle<int>(72, y, 120, 24));
        EXPECT_EQ(d.loudspeakerLabels[i].getBounds(), juce::Rectangle<int>(197, y, 35, 24));
        EXPECT_EQ(d.loudspeakerBoxes[i].getBounds(), juce::Rectangle<int>(232, y, 200, 24));
        EXPECT_EQ(d.microphoneLabels[i].getBounds(), juce::Rectangle<int>(437, y, 35, 24));
        EXPECT_EQ(d.microphoneGroupBoxes[i].getBounds(), juce::Rectangle<int>(472, y, 200, 24));
        EXPECT_EQ(d.meanToggles[i].getBounds(), juce::Rectangle<int>(680, y, 62, 24));
        EXPECT_EQ(d.referenceLabels[i].getBounds(), juce::Rectangle<int>(746, y, 35, 24));
        EXPECT_EQ(d.referenceBoxes[i].getBounds(), juce::Rectangle<int>(784, y, 100, 24));
    }
    // The loudspeaker label's text ends in a newline.
    EXPECT_EQ(d.loudspeakerLabels[0].getText(), "Spk\n");
    EXPECT_EQ(d.microphoneLabels[0].getText(), "Mic");
    EXPECT_EQ(d.referenceLabels[0].getText(), "Ref");
    EXPECT_EQ(d.meanToggles[0].getButtonText(), "Mean");
    EXPECT_EQ(d.activeToggles[0].getButtonText(), "Name");
    EXPECT_EQ(d.nameEditors[0].getTooltip(), "Spk-Mic Selection Name");
    EXPECT_EQ(d.loudspeakerBoxes[0].getName(), "loudspeaker select combo box");
    EXPECT_EQ(d.loudspeakerBoxes[0].getExplicitFocusOrder(), 1);
    // A loudspeaker box cannot be left with no ticks.
    EXPECT_FALSE(d.loudspeakerBoxes[0].allowNoneTicked);
    // Opening neither touches the stored record nor notifies anyone.
    EXPECT_TRUE(storedUnchangedSince(stored));
    EXPECT_TRUE(log.empty());
}

TEST_F(SelectionsEditor, AnotherMicrophoneGroupRefillsTheReferencesAndDropsAnOutsideOne)
{
    main().gui_preset_mic_group[3] = 1;   // group "3": S, SL, SR
    main().gui_preset_ref[3] = 2;         // SR
    commit();
    const qly_main_settings stored = project().main;
    auto& d = open();
    EXPECT_EQ(items(d.referenceBoxes[3]), (Strings { "None:1", "S:2", "SL:3", "SR:4" }));
    EXPECT_EQ(d.referenceBoxes[3].getText(), "SR");

    // Group "1" holds only S, so the reference SR falls outside it. The reference becomes -1 in
    // the image, and its box is refilled with None and S.
    dialog_test::choose(d.microphoneGroupBoxes[3], 1);   // group "1": S only
    EXPECT_EQ(main().gui_preset_mic_group[3], 0);
    EXPECT_EQ(main().gui_preset_ref[3], -1);
    EXPECT_EQ(items(d.referenceBoxes[3]), (Strings { "None:1", "S:2" }));
    EXPECT_EQ(d.referenceBoxes[3].getText(), "None");

    // Reference ids are the position index plus two, with None at 1: id 2 stores 0.
    dialog_test::choose(d.referenceBoxes[3], 2);
    EXPECT_EQ(main().gui_preset_ref[3], 0);
    dialog_test::choose(d.microphoneGroupBoxes[3], 3);   // "All" keeps S
    EXPECT_EQ(main().gui_preset_ref[3], 0);
    // "All" keeps S and offers ten reference items.
    EXPECT_EQ(d.referenceBoxes[3].getNumItems(), 10);
    EXPECT_TRUE(storedUnchangedSince(stored));
    EXPECT_TRUE(log.empty());
}

TEST_F(SelectionsEditor, AMicrophoneGroupThatIsNotOfferedLeavesOnlyNone)
{
    // Negative, inactive and out-of-range groups all show no selection. Their references become
    // -1, except in row 1, whose inactive group still holds its reference.
    main().gui_preset_mic_group[0] = -1;
    main().gui_preset_ref[0] = 0;
    main().gui_preset_mic_group[1] = 5;   // inactive group 6
    main().gui_preset_ref[1] = 1;
    main().gui_preset_mic_group[2] = 1000;
    main().gui_preset_ref[2] = 0;
    auto& d = open();
    for (int r = 0; r < 3; ++r)
    {
        SCOPED_TRACE(r);
        EXPECT_EQ(d.microphoneGroupBoxes[(size_t) r].getSelectedId(), 0);
        EXPECT_TRUE(d.microphoneGroupBoxes[(size_t) r].getText().isEmpty());
        EXPECT_EQ(main().gui_preset_ref[r], r == 1 ? 1 : -1);   // group 6 (inactive) holds SL
    }
    EXPECT_EQ(items(d.referenceBoxes[0]), Strings { "None:1" });
    // A store writes every row, so all three unshown groups are stored as -1.
    dialog_test::click(d.activeToggles[0]);
    EXPECT_EQ(main().gui_preset_mic_group[0], -1);
    EXPECT_EQ(main().gui_preset_mic_group[1], -1);
    EXPECT_EQ(main().gui_preset_mic_group[2], -1);
    EXPECT_EQ(main().gui_preset_on[0], 1);
}

TEST_F(SelectionsEditor, WithoutActiveLoudspeakerGroupsTheBoxesAreEmptyAndMasksBecomeZero)
{
    // With every loudspeaker group off, the boxes have nothing to list.
    for (int& on : main().spk_group_on)
        on = 0;
    auto& d = open();
    EXPECT_EQ(d.loudspeakerBoxes[0].getNumItems(), 0);
    // The mean click stores all rows, so every row's loudspeaker mask becomes 0.
    dialog_test::click(d.meanToggles[2]);
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(main().gui_preset_spk_groups[r], 0u) << r;
    EXPECT_EQ(main().gui_preset_mean[2], 1);
}

TEST_F(SelectionsEditor, ATickChangeAloneIsStoredAndOkKeepsANameTypedLast)
{
    const qly_main_settings stored = project().main;
    auto& d = open();
    // Index 1 is "All": the mask gains bit 1, giving 3.
    ASSERT_TRUE(dialog_test::flipInPopup(d.loudspeakerBoxes[4], 1));   // "All" too
    EXPECT_EQ(main().gui_preset_spk_groups[4], 3u);
    ASSERT_TRUE(dialog_test::flipInPopup(d.loudspeakerBoxes[4], 1));
    // Unticking "All" and then trying to untick FL, FR keeps bit 0: the mask is 1.
    ASSERT_TRUE(dialog_test::flipInPopup(d.loudspeakerBoxes[4], 0));   // the last tick stays
    EXPECT_EQ(main().gui_preset_spk_groups[4], 1u);

    d.nameEditors[6].setText("Sofa");
    EXPECT_EQ(std::string(main().gui_preset_name[6]), "Selection 7");   // typing writes nothing
    // Names are taken from the editors only when storeSelections runs.
    d.storeSelections();   // the launcher's "OK"
    EXPECT_EQ(std::string(main().gui_preset_name[6]), "Sofa");
    EXPECT_TRUE(storedUnchangedSince(stored));
}

TEST_F(SelectionsEditor, EditsAndTheFillsResetsReachOnlyTheWorkingImage)
{
    main().gui_preset_ref[5] = 7;   // RL is not in group "1": the fill resets it
    commit();
    const qly_main_settings stored = project().main;
    auto& d = open();
    // The fill on opening resets it in the image only; the stored record keeps 7.
    EXPECT_EQ(main().gui_preset_ref[5], -1);
    dialog_test::click(d.activeToggles[1]);
    dialog_test::click(d.meanToggles[1]);
    dialog_test::choose(d.microphoneGroupBoxes[2], 2);
    ASSERT_TRUE(dialog_test::flipInPopup(d.loudspeakerBoxes[3], 1));
    d.nameEditors[0].setText("Changed");
    // Edits of each kind followed by a store still leave the stored record and log untouched.
    d.storeSelections();
    EXPECT_TRUE(storedUnchangedSince(stored));
    EXPECT_EQ(project().main.gui_preset_ref[5], 7);
    EXPECT_TRUE(log.empty());
}

TEST_F(SelectionsEditor, StoresNormaliseWhatTheRowsCannotShow)
{
    main().gui_preset_spk_groups[0] = 0x3u | (uint64_t(1) << 40);   // group 2 and a bit beyond the groups
    main().spk_group_on[1] = 0;                                      // group 2 inactive
    qly_set_name(main().gui_preset_name[1], "ABCDEFGHIJKLMNOPQRSTUVWX");
    main().mic_group_on[0] = 1;
    main().mic_group[0] = 0x3;                                       // S, SL
    main().gui_preset_ref[2] = 1;                                    // SL, whose name is empty
    engine->projectImage.measurement.names_mic[1][0] = 0;
    auto& d = open();
    // SL is still a member, so the fill keeps it, but its empty name gives it no item and the box
    // shows no text.
    EXPECT_EQ(main().gui_preset_ref[2], 1);                          // a member: kept by the fill
    EXPECT_EQ(items(d.referenceBoxes[2]), (Strings { "None:1", "S:2" }));
    EXPECT_TRUE(d.referenceBoxes[2].getText().isEmpty());
    // The click stores every row: the inactive group and bit 40 drop out, leaving mask 1; the name
    // reads back with 23 characters; the nameless reference becomes -1.
    dialog_test::click(d.activeToggles[0]);
    EXPECT_EQ(main().gui_preset_spk_groups[0], 1u);
    EXPECT_EQ(std::string(main().gui_preset_name[1]), "ABCDEFGHIJKLMNOPQRSTUVW");
    EXPECT_EQ(main().gui_preset_ref[2], -1);                         // none, not another negative value
}

TEST_F(SelectionsEditor, WithoutMicrophonePositionsEveryReferenceBecomesNone)
{
    for (int r = 0; r < 14; ++r)
        main().gui_preset_ref[r] = 0;
    // With no positions, every reference is reset to -1 on opening and each box lists only None.
    engine->projectImage.measurement.nchan_mic = 0;
    auto& d = open();
    for (int r = 0; r < 14; ++r)
    {
        EXPECT_EQ(main().gui_preset_ref[r], -1) << r;
        EXPECT_EQ(items(d.referenceBoxes[(size_t) r]), Strings { "None:1" });
    }
}

}  // namespace
