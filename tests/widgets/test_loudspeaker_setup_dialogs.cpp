// The loudspeaker setup dialogs: the setup each model's dialog gives for the
// user's choices, the items it disables, and the normalisation shown at once.
#include <gtest/gtest.h>

#include "ZorLoudspeakerSetupDialogFull.h"
#include "ZorLoudspeakerSetupDialogList.h"
#include "widget_test_util.h"

#include <cstring>
#include <ostream>

// Compares the raw bytes of the two structures. Together with resultOf's fill pattern, any field
// that getSetup leaves unwritten shows up as a mismatch.
static bool operator==(const zor_speaker_setup& a, const zor_speaker_setup& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Lets gtest print setups in failure messages. The maps are printed in hex, and std::dec restores
// decimal output for the stream afterwards.
static void PrintTo(const zor_speaker_setup& s, std::ostream* os)
{
    *os << "{fmt " << s.speaker_fmt << ", sub " << s.sub << ", multi " << s.multi_room << std::hex << ", FL 0x"
        << s.fl_map << ", FR 0x" << s.fr_map << ", FC 0x" << s.fc_map << ", RL 0x" << s.rl_map << ", RR 0x"
        << s.rr_map << ", SUB 0x" << s.sub_map << std::dec << "}";
}

namespace {

using Dialog = ZorLoudspeakerSetupDialogFull;
// Item ids are always taken from the dialog, so no test depends on how connectors are numbered
// into ids.
int id(int connector) { return Dialog::itemIdForConnector(connector); }

// Arguments follow the struct's field order: format, sub, multi-room, then one map per role. Each
// map is a bit mask with bit n for connector n. For example, 0x21 is connectors 0 and 5, 0x80 is
// connector 7 and 0xc000 is connectors 14 and 15.
zor_speaker_setup setupOf(int fmt, int sub, int multi, int fl, int fr, int fc, int rl, int rr, int subMap)
{
    return { fmt, sub, multi, fl, fr, fc, rl, rr, subMap };
}

zor_speaker_setup resultOf(const ZorLoudspeakerSetupDialog& d)
{
    zor_speaker_setup s;
    // The 0x5a filler means a field getSetup skips cannot match an expected zero by chance.
    std::memset(&s, 0x5a, sizeof s);
    d.getSetup(s);
    return s;
}

// The user opens the box's popup and chooses the item: disabled entries are skipped by the keys.
void chooseByUser(MultiselectComboBox& box, int itemId)
{
    // The popup chooser counts only enabled entries. The helper therefore counts the enabled items
    // before the wanted id: with FL, FR disabled and SUB, choosing SUB uses index 1.
    int selectable = 0;
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        if (box.getItemId(i) == itemId)
            break;
        if (box.isItemEnabled(box.getItemId(i)))
            ++selectable;
    }
    // The wanted item must itself be enabled, or the counted index would point at a different
    // entry.
    ASSERT_TRUE(box.isItemEnabled(itemId)) << itemId;
    box.showPopup();
    ASSERT_TRUE(zortest::chooseInPopup(selectable));
    // Messages are pumped so the box's asynchronous listener calls reach the dialog before the
    // test reads the setup.
    zortest::pumpMessages(30);
}

// The copy boxes are indexed by Role, in the same order used by the enabledRows table below.
MultiselectComboBox& row(Dialog& d, Dialog::Role r) { return *d.copyComboBoxes[(size_t) r]; }

} // namespace

// On model B the dialog offers a fixed list, ids 2 to 11, and each entry maps to one whole setup.
// Examples: "2.1" turns the sub on at connector 3 (0x8); "2.2" uses connectors 2 and 3 (0xc). "2 +
// 2" copies FL to connector 2 (0x5) and FR to connector 3 (0xa). "2 ROOMS" uses the same maps with
// multi-room set.
TEST(LoudspeakerSetupDialogList, EntriesGiveNormalisedSetupsOnTheFourOutputModel)
{
    struct Case { int id; const char* text; zor_speaker_setup result; };
    const Case cases[] = {
        { 2, "2", setupOf(0, 0, 0, 0x1, 0x2, 0, 0, 0, 0) },
        { 3, "2.1", setupOf(0, 1, 0, 0x1, 0x2, 0, 0, 0, 0x8) },
        { 4, "2.2", setupOf(0, 1, 0, 0x1, 0x2, 0, 0, 0, 0xc) },
        { 5, "2 + 2", setupOf(0, 0, 0, 0x5, 0xa, 0, 0, 0, 0) },
        { 6, "3", setupOf(2, 0, 0, 0x1, 0x2, 0x4, 0, 0, 0) },
        { 7, "3.1", setupOf(2, 1, 0, 0x1, 0x2, 0x4, 0, 0, 0x8) },
        { 8, "4", setupOf(4, 0, 0, 0x1, 0x2, 0, 0x4, 0x8, 0) },
        { 9, "4-II", setupOf(8, 0, 0, 0x1, 0x2, 0, 0, 0, 0) },
        { 10, "2 + 2H", setupOf(1, 0, 0, 0x1, 0x2, 0, 0, 0, 0) },
        { 11, "2 ROOMS", setupOf(0, 0, 1, 0x5, 0xa, 0, 0, 0, 0) },
    };
    ZorLoudspeakerSetupDialogList dialog(ZOR_MODEL_B, setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0));
    ASSERT_EQ(dialog.setupComboBox->getNumItems(), 10);
    for (auto& c : cases)
    {
        EXPECT_EQ(dialog.setupComboBox->getItemText(dialog.setupComboBox->indexOfItemId(c.id)), juce::String(c.text));
        // A synchronous notification lets the dialog update its setup before resultOf reads it.
        dialog.setupComboBox->setSelectedId(c.id, juce::sendNotificationSync);
        EXPECT_EQ(resultOf(dialog), c.result) << c.text;
    }
}

// itemIdForSetup and the constructor must agree. Any setup that matches no entry falls back to id
// 2, plain stereo. This includes a sub map with the sub off, FL copied without FR, an unknown
// format, and out-of-range values.
TEST(LoudspeakerSetupDialogList, InitialSelectionFollowsTheGivenSetup)
{
    struct Case { zor_speaker_setup initial; int id; };
    const Case cases[] = {
        { setupOf(0, 1, 0, 1, 2, 0, 0, 0, 0x8), 3 },
        { setupOf(0, 1, 0, 1, 2, 0, 0, 0, 0xc), 4 },
        { setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0x8), 2 },        // sub off: no sub outputs
        { setupOf(0, 0, 1, 0x5, 0xa, 0, 0, 0, 0), 11 },
        { setupOf(0, 0, 0, 0x5, 0xa, 0, 0, 0, 0), 5 },
        { setupOf(0, 0, 0, 0x5, 0x2, 0, 0, 0, 0), 2 },
        { setupOf(1, 0, 0, 1, 2, 0, 0, 0, 0), 10 },
        { setupOf(2, 1, 0, 1, 2, 4, 0, 0, 0x8), 7 },
        { setupOf(2, 0, 0, 1, 2, 4, 0, 0, 0), 6 },
        { setupOf(4, 0, 0, 1, 2, 0, 4, 8, 0), 8 },
        { setupOf(8, 0, 0, 1, 2, 0, 0, 0, 0), 9 },
        { setupOf(11, 0, 0, 1, 2, 0, 0, 0, 0), 2 },
        { setupOf(-7, 3, 9, -1, -1, -1, -1, -1, -1), 2 },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(ZorLoudspeakerSetupDialogList::itemIdForSetup(c.initial), c.id);
        ZorLoudspeakerSetupDialogList dialog(ZOR_MODEL_B, c.initial);
        EXPECT_EQ(dialog.setupComboBox->getSelectedId(), c.id);
    }
}

TEST(LoudspeakerSetupDialogList, TwoRoomSetupComesBackUnchanged)
{
    const auto twoRooms = setupOf(0, 0, 1, 0x5, 0xa, 0, 0, 0, 0);
    ZorLoudspeakerSetupDialogList dialog(ZOR_MODEL_B, twoRooms);
    zortest::pumpMessages();
    EXPECT_EQ(dialog.setupComboBox->getText(), "2 ROOMS");
    EXPECT_EQ(resultOf(dialog), twoRooms);
    // Width is the combo box's right edge, 172 + 150 = 322; height is its bottom edge, 32 + 24 =
    // 56.
    EXPECT_EQ(dialog.getWidth(), 322);
    EXPECT_EQ(dialog.getHeight(), 56);
    EXPECT_EQ(dialog.setupLabel->getBounds(), juce::Rectangle<int>(24, 32, 144, 24));
    EXPECT_EQ(dialog.setupComboBox->getBounds(), juce::Rectangle<int>(172, 32, 150, 24));
    zortest::saveSnapshotOnBackground(dialog, "loudspeaker_setup_dialog_list");
}

// The full dialog normalises the given setup for each model. Examples: on model C, turning the sub
// on places it at connector 7 (0x80). Format 4 drops FL's copy on connector 3 and fills RL 8 and
// RR 16. An unoffered format 7 becomes stereo. Without multi-room, FR's copy on connector 2 is
// dropped because FL already holds it. On model D the sub goes to connector 15 (0x8000) and FC is
// cleared for format 4.
TEST(LoudspeakerSetupDialogFull, InitialSetupsComeBackNormalisedForEachModel)
{
    struct Case { int model; zor_speaker_setup initial; zor_speaker_setup result; };
    const Case cases[] = {
        { ZOR_MODEL_C, setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0), setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0) },
        { ZOR_MODEL_C, setupOf(0, 1, 0, 1, 2, 0, 0, 0, 0), setupOf(0, 1, 0, 1, 2, 0, 0, 0, 0x80) },
        { ZOR_MODEL_C, setupOf(4, 0, 0, 0x21, 2, 0, 8, 16, 0), setupOf(4, 0, 0, 0x21, 2, 0, 8, 16, 0) },
        { ZOR_MODEL_C, setupOf(4, 0, 0, 0x9, 2, 0, 0, 0, 0), setupOf(4, 0, 0, 0x1, 2, 0, 8, 16, 0) },
        { ZOR_MODEL_C, setupOf(7, 0, 0, 1, 2, 0, 0, 0, 0), setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0) },  // not offered
        { ZOR_MODEL_C, setupOf(0, 0, 0, 0x5, 0x6, 0, 0, 0, 0), setupOf(0, 0, 0, 0x5, 0x2, 0, 0, 0, 0) },
        { ZOR_MODEL_C, setupOf(0, 0, 1, 0x5, 0x6, 0, 0, 0, 0), setupOf(0, 0, 1, 0x5, 0x6, 0, 0, 0, 0) },
        { ZOR_MODEL_D, setupOf(0, 1, 0, 1, 2, 0, 0, 0, 0), setupOf(0, 1, 0, 1, 2, 0, 0, 0, 0x8000) },
        { ZOR_MODEL_D, setupOf(4, 0, 0, 0x2001, 2, 4, 0, 0, 0), setupOf(4, 0, 0, 0x2001, 2, 0, 8, 16, 0) },
        { ZOR_MODEL_D, setupOf(4, 0, 0, 0x0009, 2, 0, 0, 0, 0), setupOf(4, 0, 0, 0x0001, 2, 0, 8, 16, 0) },
        { ZOR_MODEL_UNIT, setupOf(2, 1, 0, 0x1, 0x2, 0, 0, 0, 0x4000), setupOf(2, 1, 0, 1, 2, 4, 0, 0, 0xc000) },
    };
    for (auto& c : cases)
    {
        Dialog dialog(c.model, c.initial);
        // The model is printed in hex in the failure message.
        EXPECT_EQ(resultOf(dialog), c.result) << std::hex << c.model;
    }
}

TEST(LoudspeakerSetupDialogFull, StereoOnEightOutputsEnablesOnlyTheFrontRows)
{
    // Model C has 8 outputs. In stereo, connectors 0 and 1 belong to FL and FR, so connectors 2 to
    // 7 are offered as copies.
    Dialog dialog(ZOR_MODEL_C, setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0));
    EXPECT_EQ(dialog.getWidth(), 620);
    EXPECT_EQ(dialog.getHeight(), 232);
    EXPECT_EQ(dialog.setupComboBox->getText(), "2");
    EXPECT_EQ(dialog.subComboBox->getText(), "OFF");
    // Order follows Role: FL, FR, FC, RL, RR, SUB. Only the two front rows are usable in stereo.
    const bool enabledRows[] = { true, true, false, false, false, false };
    for (int r = 0; r < Dialog::numRoles; ++r)
    {
        EXPECT_EQ(row(dialog, (Dialog::Role) r).isEnabled(), enabledRows[r]) << r;
        EXPECT_EQ(dialog.copyLabels[(size_t) r]->isEnabled(), enabledRows[r]) << r;
    }
    // Connectors 2..7 are offered as copies; FC, RL and RR rows leave out their own connector.
    EXPECT_EQ(row(dialog, Dialog::fl).getNumItems(), 6);
    EXPECT_EQ(row(dialog, Dialog::fc).indexOfItemId(id(2)), -1);
    EXPECT_EQ(row(dialog, Dialog::rl).indexOfItemId(id(3)), -1);
    EXPECT_EQ(row(dialog, Dialog::rr).indexOfItemId(id(4)), -1);
    EXPECT_EQ(row(dialog, Dialog::fl).indexOfItemId(id(0)), -1);
    EXPECT_EQ(row(dialog, Dialog::fl).indexOfItemId(id(8)), -1);   // the model has 8 outputs
    for (int n = 2; n <= 7; ++n)
        EXPECT_TRUE(row(dialog, Dialog::fl).isItemEnabled(id(n))) << n;
    EXPECT_FALSE(row(dialog, Dialog::sub).isItemTicked(id(7)));
    // With the sub off, its connector 7 is neither ticked nor selectable in the sub row.
    EXPECT_FALSE(row(dialog, Dialog::sub).isItemEnabled(id(7)));

    // Adding connector 5 to FL sets bit 5: 0x1 | 0x20 = 0x21. The row's text is that item's text.
    chooseByUser(row(dialog, Dialog::fl), id(5));
    EXPECT_EQ(resultOf(dialog), setupOf(0, 0, 0, 0x21, 2, 0, 0, 0, 0));
    EXPECT_EQ(row(dialog, Dialog::fl).getText(), "RLC/FLH/FLW");
    zortest::saveSnapshotOnBackground(dialog, "loudspeaker_setup_dialog_full");
}

// Without multi-room a connector can serve only one role. FR's choice of connector 5, already held
// by FL, is undone, leaving FR's map at 0x2 and its text empty.
TEST(LoudspeakerSetupDialogFull, CopyAlreadyTakenByAnEarlierRoleIsRemovedWithoutMultiRoom)
{
    Dialog dialog(ZOR_MODEL_C, setupOf(0, 0, 0, 0x21, 2, 0, 0, 0, 0));
    chooseByUser(row(dialog, Dialog::fr), id(5));
    EXPECT_EQ(resultOf(dialog), setupOf(0, 0, 0, 0x21, 2, 0, 0, 0, 0));
    EXPECT_FALSE(row(dialog, Dialog::fr).isItemTicked(id(5)));
    EXPECT_EQ(row(dialog, Dialog::fr).getText(), "");

    // triggerClick delivers the click asynchronously, so messages are pumped before the next
    // choice.
    dialog.multiRoomButton->triggerClick();           // with multi-room both may use connector 5
    zortest::pumpMessages();
    chooseByUser(row(dialog, Dialog::fr), id(5));
    // FR now holds 0x2 | 0x20 = 0x22 alongside FL's 0x21, and multi-room is set.
    EXPECT_EQ(resultOf(dialog), setupOf(0, 0, 1, 0x21, 0x22, 0, 0, 0, 0));
    EXPECT_TRUE(row(dialog, Dialog::fr).isItemTicked(id(5)));
}

TEST(LoudspeakerSetupDialogFull, FormatThatUsesACopyTargetTakesItBack)
{
    // 0x9 is FL's own connector 0 plus connector 3.
    Dialog dialog(ZOR_MODEL_C, setupOf(0, 0, 0, 0x9, 2, 0, 0, 0, 0));   // FL copied to connector 3
    EXPECT_TRUE(row(dialog, Dialog::fl).isItemTicked(id(3)));
    // Choosing this format puts RL on connector 3 and RR on connector 4. FL's copy on 3 is taken
    // back, and both connectors become unselectable as copies.
    dialog.setupComboBox->setSelectedId(4 + 1, juce::sendNotificationSync);   // "4-I": RL on connector 3
    EXPECT_EQ(resultOf(dialog), setupOf(4, 0, 0, 0x1, 2, 0, 8, 16, 0));
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemTicked(id(3)));
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemEnabled(id(3)));
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemEnabled(id(4)));
    EXPECT_TRUE(row(dialog, Dialog::rl).isEnabled());
    EXPECT_TRUE(row(dialog, Dialog::rr).isEnabled());
    EXPECT_FALSE(row(dialog, Dialog::fc).isEnabled());

    // Turning the sub on gives it connector 7 (0x80) and removes 7 from the copy choices.
    dialog.subComboBox->setSelectedId(2, juce::sendNotificationSync);  // the subwoofer takes connector 7
    EXPECT_EQ(resultOf(dialog), setupOf(4, 1, 0, 0x1, 2, 0, 8, 16, 0x80));
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemEnabled(id(7)));
    EXPECT_TRUE(row(dialog, Dialog::sub).isEnabled());
    EXPECT_FALSE(row(dialog, Dialog::sub).isItemTicked(id(7)));
    EXPECT_FALSE(row(dialog, Dialog::sub).isItemEnabled(id(7)));
}

TEST(LoudspeakerSetupDialogFull, RoleWithFiveConnectorsLocksFurtherCopies)
{
    // 0x1d sets bits 0, 2, 3 and 4.
    Dialog dialog(ZOR_MODEL_C, setupOf(0, 0, 0, 0x1d, 2, 0, 0, 0, 0));   // own + copies 2, 3, 4
    EXPECT_TRUE(row(dialog, Dialog::fl).isItemEnabled(id(6)));
    // Adding connector 5 gives 0x3d, five connectors in all. Unticked items in this row are then
    // disabled, while its ticked items stay enabled so they can be removed.
    chooseByUser(row(dialog, Dialog::fl), id(5));                        // the fourth copy
    EXPECT_EQ(resultOf(dialog), setupOf(0, 0, 0, 0x3d, 2, 0, 0, 0, 0));
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemEnabled(id(6)));
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemEnabled(id(7)));
    EXPECT_TRUE(row(dialog, Dialog::fl).isItemEnabled(id(5)));          // ticked ones can be removed
    EXPECT_TRUE(row(dialog, Dialog::fr).isItemEnabled(id(6)));          // other rows are not locked

    // Unticking connector 2 gives 0x39, four connectors, and the lock is lifted.
    chooseByUser(row(dialog, Dialog::fl), id(2));                        // remove a copy: unlocked again
    EXPECT_EQ(resultOf(dialog), setupOf(0, 0, 0, 0x39, 2, 0, 0, 0, 0));
    EXPECT_TRUE(row(dialog, Dialog::fl).isItemEnabled(id(6)));
}

TEST(LoudspeakerSetupDialogFull, SixteenOutputModelsNeverOfferTheSubOutputAsACopy)
{
    Dialog dialog(ZOR_MODEL_D, setupOf(0, 0, 0, 1, 2, 0, 0, 0, 0));
    // Model D has 16 outputs: copies are connectors 2 to 15, 14 items. Connector 15, the sub's
    // output, is shown but disabled, and the sub row leaves it out entirely.
    EXPECT_EQ(row(dialog, Dialog::fl).getNumItems(), 14);
    EXPECT_FALSE(row(dialog, Dialog::fl).isItemEnabled(id(15)));
    EXPECT_FALSE(row(dialog, Dialog::rr).isItemEnabled(id(15)));
    EXPECT_EQ(row(dialog, Dialog::sub).indexOfItemId(id(15)), -1);
    EXPECT_TRUE(row(dialog, Dialog::fl).isItemEnabled(id(14)));
    EXPECT_GT(dialog.setupComboBox->getNumItems(), 20);     // every format on the 16-output models
}
