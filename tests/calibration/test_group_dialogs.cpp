// The group editor in both modes, built on the engine and worked as a user
// would: ticks through the selection boxes' popups, clicks, typed names and
// page switches, with the message loop pumped as the modal run pumps it.
#include "engine_fixture.h"
#include "dialog_test_util.h"

#include "calibration/tuning/EditGroupsDialog.h"

#include <cstring>
#include <memory>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using Strings = std::vector<std::string>;
using dialog_test::items;
using dialog_test::pumpMessages;

// Where a mode's groups and channels live in the project.
struct GroupMode
{
    // Passed to the dialog's constructor to choose which set of groups it edits.
    int mode;
    const char* name;
    // Each accessor is a captureless lambda turned into a plain function pointer; it returns the
    // loudspeaker or microphone field of whatever project it is given, so one test body can read
    // the working image or the stored record alike.
    int* (*active)(qly_project&);
    qly_name* (*names)(qly_project&);
    uint64_t* (*masks)(qly_project&);
    int* (*numChannels)(qly_project&);
    qly_name* (*channelNames)(qly_project&);
};

// One entry per mode; the suite instantiation at the end runs every test once with each entry.
const GroupMode groupModes[] = {
    { EditGroupsDialog::loudspeakerGroups, "loudspeakers",
      [](qly_project& p) { return p.main.spk_group_on; }, [](qly_project& p) { return p.main.spk_group_name; },
      [](qly_project& p) { return p.main.spk_group; }, [](qly_project& p) { return &p.measurement.nchan_spk; },
      [](qly_project& p) { return p.measurement.names_spk; } },
    { EditGroupsDialog::micPositionGroups, "microphones",
      [](qly_project& p) { return p.main.mic_group_on; }, [](qly_project& p) { return p.main.mic_group_name; },
      [](qly_project& p) { return p.main.mic_group; }, [](qly_project& p) { return &p.measurement.nchan_mic; },
      [](qly_project& p) { return p.measurement.names_mic; } },
};

// Googletest calls this to print the parameter in failure messages, so they name the mode instead
// of dumping the struct's bytes.
void PrintTo(const GroupMode& mode, std::ostream* os)
{
    *os << mode.name;
}

class GroupEditor : public EngineTest, public ::testing::WithParamInterface<GroupMode>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Defaults come first so the seeding below overwrites them for the mode in use.
        useDefaults();
        // Five channels "C1".."C5"; group g (1-based) holds the channels of the bits of g.
        *m().numChannels(image()) = 5;
        // Channel j (0-based) is named "C" followed by j + 1 and owns bit j of a group mask.
        for (int j = 0; j < 5; ++j)
            qly_set_name(m().channelNames(image())[j], ("C" + std::to_string(j + 1)).c_str());
        for (int g = 0; g < QLY_PROJECT_GROUPS; ++g)
        {
            // Odd 0-based indices are on, so groups 2, 4, 6 and so on start active.
            m().active(image())[g] = g % 2;
            qly_set_name(m().names(image())[g], ("Group " + std::to_string(g + 1)).c_str());
            // The mask is the group number kept to five bits: group 3 gives 0b00011 (C1, C2),
            // group 28 gives 0b11100 (C3 to C5).
            m().masks(image())[g] = uint64_t(g + 1) & 0x1f;
        }
        // The seeded image becomes the baseline before the listener is attached, so log holds only
        // notifications from the test body.
        commit();
        engine->addListener(&listener);
    }

    void TearDown() override
    {
        // A selection popup left open by a test is closed while its dialog still exists.
        dialog_test::dismissPopups();
        // The dialog was built on *engine, so it goes before the base tears the engine down.
        dialog.reset();
        EngineTest::TearDown();
    }

    const GroupMode& m() const { return GetParam(); }
    qly_project& image() { return engine->projectImage; }
    // The working image as the stored record and the saved copy.
    void commit()
    {
        project() = image();
        engineState().savedProject = image();
    }

    // Opens the dialog and lets the modal run start (the page combo's first notification).
    EditGroupsDialog& open()
    {
        dialog = std::make_unique<EditGroupsDialog>(*engine, m().mode);
        pumpMessages(30);
        return *dialog;
    }

    // Reads the stored record, not the image, and takes the 1-based group number: group 3 is index
    // 2.
    uint64_t storedMask(int g) { return m().masks(project())[g - 1]; }
    std::string storedName(int g) { return m().names(project())[g - 1]; }

    std::unique_ptr<EditGroupsDialog> dialog;
    Strings log;
    RecordingListener listener { "l", log };
};

TEST_P(GroupEditor, ShowsGroupsOneToFourteenWithTheirMembers)
{
    auto& d = open();
    EXPECT_EQ(d.getWidth(), 650);
    EXPECT_EQ(d.getHeight(), 500);
    // Entries read as text and id joined by a colon: two pages of 14 groups, ids 1 and 2.
    EXPECT_EQ(items(d.pageCombo),
              (Strings { "Show 1 \xe2\x80\x93 14:1", "Show 15 \xe2\x80\x93 28:2" }));
    EXPECT_EQ(d.pageCombo.getSelectedId(), 1);
    EXPECT_EQ(d.pageCombo.getBounds(), juce::Rectangle<int>(48, 0, 160, 24));
    for (int r = 0; r < 14; ++r)
    {
        const auto i = (size_t) r;
        // Row r on page one is 0-based index r, seeded active when r is odd.
        EXPECT_EQ(d.toggles[i].getToggleState(), r % 2 == 1) << r;
        EXPECT_EQ(d.nameEditors[i].getText(), "Group " + juce::String(r + 1));
        EXPECT_EQ(d.selectionBoxes[i].getNumItems(), 5);
        for (int j = 1; j <= 5; ++j)
            EXPECT_EQ(d.selectionBoxes[i].isItemTicked(j), (((r + 1) >> (j - 1)) & 1) != 0) << r << " " << j;
        // Rows sit 32 pixels apart from y 32, so row 13 starts at 448 and its 24-pixel controls
        // end at 472, inside the 500-pixel dialog.
        const int y = 32 + 32 * r;
        EXPECT_EQ(d.toggles[i].getBounds(), juce::Rectangle<int>(48, y, 64, 24));
        EXPECT_EQ(d.nameEditors[i].getBounds(), juce::Rectangle<int>(120, y, 120, 24));
        EXPECT_EQ(d.selectionLabels[i].getBounds(), juce::Rectangle<int>(248, y, 72, 24));
        EXPECT_EQ(d.selectionBoxes[i].getBounds(), juce::Rectangle<int>(320, y, 316, 24));
        // No box may lose its last tick; the empty-group case relies on this.
        EXPECT_FALSE(d.selectionBoxes[i].allowNoneTicked);
    }
    // A plus after the id marks a ticked item; group 3's mask 0x3 ticks the first two.
    EXPECT_EQ(items(d.selectionBoxes[2]), (Strings { "C1:1+", "C2:2+", "C3:3", "C4:4", "C5:5" }));
    EXPECT_EQ(d.selectionBoxes[2].getText(), "C1, C2");
    EXPECT_EQ(d.selectionLabels[0].getText(), "Selection\n");
    EXPECT_EQ(d.selectionBoxes[0].getName(), "select combo box");
    EXPECT_EQ(d.selectionBoxes[0].getExplicitFocusOrder(), 1);
    // Only the first row's toggle is expected to carry the group's name; the second keeps the
    // generic component name.
    EXPECT_EQ(d.toggles[0].getName(), "Group 1");
    EXPECT_EQ(d.toggles[1].getName(), "group active button");
    // Opening commits nothing.
    EXPECT_TRUE(log.empty());
}

TEST_P(GroupEditor, ATickInRowThreeIsCommittedBeforeTheDialogCloses)
{
    auto& d = open();
    // Popup indices are 0-based over the listed channels, so 4 is C5: 0x3 gains bit 4 and becomes
    // 0x13.
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[2], 4));   // C5 into group 3
    EXPECT_EQ(storedMask(3), 0x13u);
    // The tick reaches the engine's image as well as the stored record while the dialog is still
    // open.
    EXPECT_EQ(m().masks(image())[2], 0x13u);
    EXPECT_EQ(log, (Strings { "l:2", "l:3" }));

    // Index 0 is C1, so 0x13 loses bit 0 and becomes 0x12.
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[2], 0));   // C1 out again
    EXPECT_EQ(storedMask(3), 0x12u);
}

TEST_P(GroupEditor, AToggleClickIsCommittedAtOnce)
{
    auto& d = open();
    // Toggle 4 is group 5, seeded off (even index), so the two clicks turn it on and then off.
    dialog_test::click(d.toggles[4]);
    EXPECT_EQ(m().active(project())[4], 1);
    dialog_test::click(d.toggles[4]);
    EXPECT_EQ(m().active(project())[4], 0);
}

TEST_P(GroupEditor, TheLastTickCannotBeRemovedAndAnEmptyGroupShowsNone)
{
    m().masks(image())[0] = 0x4;   // group 1: C3 only
    m().masks(image())[1] = 0;     // group 2: nobody
    commit();
    auto& d = open();
    // A zero mask ticks nothing, so the box text is empty.
    EXPECT_EQ(d.selectionBoxes[1].getText(), "");
    // Index 2 is C3, group 1's only tick; removing it is refused, so both the tick and the stored
    // 0x4 stay.
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[0], 2));
    EXPECT_TRUE(d.selectionBoxes[0].isItemTicked(3));
    EXPECT_EQ(storedMask(1), 0x4u);
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[1], 1));   // an empty group takes a tick
    EXPECT_EQ(storedMask(2), 0x2u);
}

TEST_P(GroupEditor, PageTwoShowsGroupsFifteenOnAndPageOneComesBackAsStored)
{
    auto& d = open();
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[0], 3));   // C4 into group 1
    // Switching pages keeps page one's stored state, group 1 now at 0x9.
    dialog_test::choose(d.pageCombo, 2);
    for (int r = 0; r < 14; ++r)
    {
        // Page two shows group r + 15 in row r, with activity taken from 0-based index r + 14.
        EXPECT_EQ(d.nameEditors[(size_t) r].getText(), "Group " + juce::String(r + 15));
        EXPECT_EQ(d.toggles[(size_t) r].getToggleState(), (r + 14) % 2 == 1);
    }
    // Group 15's mask 0b01111 ticks C1 to C4.
    EXPECT_EQ(items(d.selectionBoxes[0]), (Strings { "C1:1+", "C2:2+", "C3:3+", "C4:4+", "C5:5" }));   // 15
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[13], 0));   // C1 into group 28
    // Row 13 is group 28: 0x1c plus bit 0 gives 0x1d.
    EXPECT_EQ(storedMask(28), 0x1du);
    EXPECT_EQ(storedMask(14), 0x0eu);   // the store of page 2 left page 1 alone

    dialog_test::choose(d.pageCombo, 1);
    EXPECT_EQ(d.nameEditors[0].getText(), "Group 1");
    // Back on page one, group 1 shows its stored 0x9 (C1 and C4), not the seeded 0x1.
    EXPECT_EQ(items(d.selectionBoxes[0]), (Strings { "C1:1+", "C2:2", "C3:3", "C4:4+", "C5:5" }));
    EXPECT_EQ(storedMask(1), 0x9u);
}

TEST_P(GroupEditor, ANameTypedLastIsStoredOnPageSwitchAndOnOk)
{
    auto& d = open();
    // Row 5 is group 6; setting the text fires no other event that would store it.
    d.nameEditors[5].setText("Front");
    dialog_test::choose(d.pageCombo, 2);
    EXPECT_EQ(storedName(6), "Front");

    // Row 0 on page two is group 15.
    d.nameEditors[0].setText("Rear");
    d.storeGroups();   // the launcher's "OK"
    EXPECT_EQ(storedName(15), "Rear");
    EXPECT_EQ(storedName(6), "Front");
}

TEST_P(GroupEditor, NamesOfTwentyFourBytesAreStoredAsTwentyThree)
{
    qly_set_name(m().names(image())[3], "ABCDEFGHIJKLMNOPQRSTUVWX");
    commit();
    auto& d = open();
    EXPECT_EQ(d.nameEditors[3].getText(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    // Any store rewrites the shown names; this click stores group 4's name cut to its first 23
    // characters.
    dialog_test::click(d.toggles[0]);
    EXPECT_EQ(storedName(4), "ABCDEFGHIJKLMNOPQRSTUVW");
}

TEST_P(GroupEditor, CancelRestoresTheGroupsAsTheyWereWhenTheDialogOpened)
{
    const qly_project opened = image();
    auto& d = open();
    // Edits on both pages: a tick and the toggle of group 7, a name in group 8, then group 15's
    // toggle after the switch.
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[6], 4));
    dialog_test::click(d.toggles[6]);
    d.nameEditors[7].setText("Changed");
    dialog_test::choose(d.pageCombo, 2);
    dialog_test::click(d.toggles[0]);
    // Confirms the edits reached the stored record, so the comparisons below show a real restore.
    ASSERT_NE(std::memcmp(&project().main, &opened.main, sizeof(qly_main_settings)), 0);

    log.clear();
    d.restoreGroups();   // the launcher's "Cancel"
    // Image and stored record both come back byte for byte equal to the snapshot, names and masks
    // included.
    EXPECT_EQ(std::memcmp(&image().main, &opened.main, sizeof(qly_main_settings)), 0);
    EXPECT_EQ(std::memcmp(&project().main, &opened.main, sizeof(qly_main_settings)), 0);
    EXPECT_EQ(log, (Strings { "l:2", "l:3" }));
}

TEST_P(GroupEditor, AChannelWithoutNameKeepsItsBit)
{
    m().channelNames(image())[1][0] = 0;   // C2 has no name: not listed
    m().masks(image())[2] = 0x3;           // group 3: C1, C2
    commit();
    auto& d = open();
    // Items keep their channel numbers as ids, so the list jumps from 1 to 3.
    EXPECT_EQ(items(d.selectionBoxes[2]), (Strings { "C1:1+", "C3:3", "C4:4", "C5:5" }));
    // With C2 unlisted, popup index 3 is C5; 0x3 plus bit 4 gives 0x13, C2's bit surviving though
    // not shown.
    ASSERT_TRUE(dialog_test::flipInPopup(d.selectionBoxes[2], 3));   // C5
    EXPECT_EQ(storedMask(3), 0x13u);
}

TEST_P(GroupEditor, BitsOfChannelsTheSetUpNoLongerHasAreClearedByTheNextStore)
{
    m().masks(image())[0] = 0xffu | (uint64_t(1) << 63);
    *m().numChannels(image()) = 3;
    commit();
    auto& d = open();
    EXPECT_EQ(d.selectionBoxes[0].getNumItems(), 3);
    dialog_test::click(d.toggles[0]);
    // A store keeps only the three listed channels' bits: 0xff plus bit 63 becomes 0x7.
    EXPECT_EQ(storedMask(1), 0x7u);
}

TEST_P(GroupEditor, AChannelCountFromAFileBeyondTheTablesListsOnlyTheTable)
{
    *m().numChannels(image()) = 1000;
    commit();
    auto& d = open();
    // The mode's channel-name table length bounds how many items can be listed.
    const int tableSize = m().mode == EditGroupsDialog::loudspeakerGroups ? QLY_PROJECT_SPKS : QLY_PROJECT_MICS;
    EXPECT_LE(d.selectionBoxes[0].getNumItems(), tableSize);
    dialog_test::click(d.toggles[0]);
    EXPECT_EQ(storedMask(1) >> tableSize, 0u);
}

// The name generator appends the mode's name, so each test runs as a loudspeakers and a
// microphones variant.
INSTANTIATE_TEST_SUITE_P(BothModes, GroupEditor, ::testing::ValuesIn(groupModes),
                         [](const ::testing::TestParamInfo<GroupMode>& info) { return std::string(info.param.name); });

}  // namespace
