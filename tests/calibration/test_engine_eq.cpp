// Equaliser editing in the engine: new, delete, retype and move EQs, two-cell
// pairs, link groups across loudspeakers, the clipboard, the texts of a cell,
// the channel link menu and the graph operations.
#include "engine_fixture.h"

#include "analysis/qly_eq.h"
#include "device/zor_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine_test::EngineTest;
using engine_test::RecordingListener;
using engine_test::OnlineEngineTest;
using Strings = std::vector<std::string>;

constexpr int kBell = 5, kHp24 = 30, kHp24b = 31, kLowShelf = 3;

// Four loudspeakers FL, FR, C, SL with the ten default cells each, all free.
class EqEdit : public EngineTest
{
protected:
    // Gives each of the four loudspeakers a name and turns on their include bits. It then copies
    // the whole project into the engine's image, so project and image start byte-equal, which
    // expectImageInStep relies on. The listener records every notification into log, so tests can
    // check what was announced.
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        qly_measurement_settings& m = project().measurement;
        m.nchan_spk = 4;
        const char* names[] = {"FL", "FR", "C", "SL"};
        for (int i = 0; i < 4; ++i)
            qly_set_name(m.names_spk[i], names[i]);
        // One bit per loudspeaker, bits 0 to 3. The mode 11 test below expects 0xb after C (bit 2)
        // is switched off.
        project().main.spk_include = 0xf;
        engine->projectImage = project();
        engine->addListener(&listener);
    }

    static qly_mixer& mixer() { return project().mixer; }
    // Cells are indexed [loudspeaker][cell]. A type of 0 marks a free cell, and a group id of 0
    // means the cell belongs to no link group.
    static qly_eq_cell& cell(int spk, int k) { return project().mixer.eq[spk][k]; }
    static int& group(int spk, int k) { return project().mixer.groups[spk][k]; }
    // Puts a cell into the project and the image, as after an earlier edit.
    void put(int spk, int k, qly_eq_cell c, int id = 0)
    {
        // Writes to the project first, then copies the whole mixer into the image, so the two stay
        // equal even though the engine never saw this change.
        cell(spk, k) = c;
        group(spk, k) = id;
        engine->projectImage.mixer = mixer();
    }
    // Fills every free cell of a loudspeaker but n with Bells.
    void leaveFree(int spk, int n)
    {
        // Fills the lowest free cells until n remain; if n or fewer are already free, nothing
        // changes. Example: ten free cells and n = 1 fill cells 0 to 8 with Bells at 100 to 180
        // Hz, leaving cell 9 free.
        int free = engine->countFreeEqSlots(spk);
        for (int k = 0; k < mixer().neq && free > n; ++k)
            if (cell(spk, k).type == 0) {
                put(spk, k, {kBell, 100.0f + 10.0f * k, 1.0f, 1.0f});
                --free;
            }
    }
    // Counts only up to neq, the number of cells in use, not the full array.
    int cellsOfType(int spk, int type) const
    {
        int n = 0;
        for (int k = 0; k < mixer().neq; ++k)
            n += cell(spk, k).type == type;
        return n;
    }
    // The image and the project hold the same mixer after every edit.
    void expectImageInStep() const
    {
        // A raw byte compare, padding included. It holds because put and the engine both copy the
        // mixer as a whole.
        EXPECT_EQ(0, std::memcmp(&engine->projectImage.mixer, &mixer(), sizeof(qly_mixer)));
    }

    Strings log;
    // Entries look like "l:4", the listener's name and a number; the tests compare them as plain
    // strings.
    RecordingListener listener {"l", log};
};

// ---- New EQs and limits -------------------------------------------------------------

TEST_F(EqEdit, NewEqTakesTheLowestFreeCellAtTheGivenFrequency)
{
    struct Case
    {
        const char* from;
        float kHz;
        float hz;
    };
    // The panel and graph pass kilohertz and the cell stores hertz. 2.0 gives 2000 Hz, and 0.005
    // gives 20 Hz rather than 5, so newEq applies a 20 Hz floor. 30 kHz is kept as 30000 Hz, above
    // the 24 kHz limit of setEqFreqGain.
    const Case cases[] = {{"panel", 2.0f, 2000.0f}, {"graph low", 0.005f, 20.0f}, {"graph high", 30.0f, 30000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // Reset on every pass because the previous case filled cell 1. Cell 0 stays busy, so cell
        // 1 is the lowest free one. The old gain 0 and Q 1 must give way to the defaults of 0 dB
        // and Q 2.
        put(1, 0, {kBell, 500.0f, 1.0f, 1.0f});
        put(1, 1, {0, 2000.0f, 0.0f, 1.0f});
        project().main.eq_select_bypass = 1;
        log.clear();
        engine->newEq(1, kBell, c.kHz);
        EXPECT_EQ(cell(1, 1).type, kBell);
        EXPECT_FLOAT_EQ(cell(1, 1).freq, c.hz);
        EXPECT_FLOAT_EQ(cell(1, 1).gain, 0.0f);
        EXPECT_FLOAT_EQ(cell(1, 1).qfct, 2.0f);
        EXPECT_EQ(group(1, 1), 0);
        EXPECT_EQ(project().main.spk_select, 1);
        EXPECT_EQ(project().main.eq_select, 1);
        // A new EQ selects itself: loudspeaker and cell become the selection and the bypass
        // selection is cleared.
        EXPECT_EQ(project().main.eq_select_bypass, 0);
        EXPECT_EQ(log, Strings {"l:4"});
        expectImageInStep();
    }
}

TEST_F(EqEdit, TwoCellTypeNeedsTwoFreeCells)
{
    // With one free cell, the pair type is refused outright, with no change and no notification,
    // rather than placing half a pair.
    leaveFree(0, 1);
    const qly_mixer before = mixer();
    engine->newEq(0, kHp24, 0.1f);
    EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));
    EXPECT_TRUE(log.empty());

    // With exactly two free cells, both are used: the first takes kHp24, the second kHp24b at a
    // higher index, and both get the same 100 Hz (0.1 kHz), 0 dB and Q 2.
    leaveFree(2, 2);
    engine->newEq(2, kHp24, 0.1f);
    int first = -1, second = -1;
    for (int k = 0; k < mixer().neq; ++k) {
        if (cell(2, k).type == kHp24)
            first = k;
        if (cell(2, k).type == kHp24b)
            second = k;
    }
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    for (int k : {first, second}) {
        EXPECT_FLOAT_EQ(cell(2, k).freq, 100.0f);
        EXPECT_FLOAT_EQ(cell(2, k).gain, 0.0f);
        EXPECT_FLOAT_EQ(cell(2, k).qfct, 2.0f);
    }
    EXPECT_EQ(engine->countFreeEqSlots(2), 0);
}

TEST_F(EqEdit, FrequencyAndGainAreLimited)
{
    struct Case
    {
        float hz, db, wantHz, wantDb;
    };
    // Frequency is clamped to 20..24000 Hz and gain to -20..+20 dB; 440 Hz at 2.5 dB passes
    // through unchanged.
    const Case cases[] = {{30000.0f, 25.0f, 24000.0f, 20.0f}, {5.0f, -30.0f, 20.0f, -20.0f}, {440.0f, 2.5f, 440.0f, 2.5f}};
    put(0, 0, {kBell, 1000.0f, 0.0f, 2.0f});
    for (const Case& c : cases) {
        // The arguments are loudspeaker, hertz, decibels, cell and notify.
        engine->setEqFreqGain(0, c.hz, c.db, 0, true);
        EXPECT_FLOAT_EQ(cell(0, 0).freq, c.wantHz) << c.hz;
        EXPECT_FLOAT_EQ(cell(0, 0).gain, c.wantDb) << c.db;
    }
    // notify = false (a drag step) changes the cells without telling anyone.
    log.clear();
    engine->setEqFreqGain(0, 300.0f, 1.0f, 0, false);
    engine->setEqQ(0, 4.0f, 0, false);
    EXPECT_FLOAT_EQ(cell(0, 0).freq, 300.0f);
    EXPECT_FLOAT_EQ(cell(0, 0).qfct, 4.0f);
    EXPECT_TRUE(log.empty());
    expectImageInStep();
}

TEST_F(EqEdit, BeforeRefusesEveryBandEdit)
{
    // The end of the comparison puts the kept mixer back, so an edit of the
    // shown (saved) tuning would be lost: every band edit is refused.
    put(0, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    put(1, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    // Filled before the comparison starts, so the pasteEq below would have something to paste and
    // is refused only because beforeActive is set.
    engine->copyEq(0, 0);
    engine->beforeActive = true;
    const qly_mixer before = mixer();
    engine->setEqType(0, kLowShelf, 0);
    engine->setEqQ(0, 5.0f, 0, true);
    engine->setEqFreqGain(0, 200.0f, 1.0f, 0, true);
    engine->newEq(1, kBell, 1.0f);
    engine->deleteEq(0, 0);
    engine->linkEq(0, 0, 1);
    engine->pasteEq(1);
    EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));
    EXPECT_TRUE(log.empty());
}

TEST_F(EqEdit, NegativeIndexesChangeNothing)
{
    put(0, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    const qly_mixer before = mixer();
    // Each call gets a -1 in a different position, loudspeaker or cell. Every edit must do nothing
    // and every query must give its neutral answer.
    engine->newEq(-1, kBell, 1.0f);
    engine->deleteEq(0, -1);
    engine->setEqType(-1, kLowShelf, 0);
    engine->setEqQ(0, 1.0f, -1, true);
    engine->setEqFreqGain(-1, 100.0f, 1.0f, 0, true);
    engine->linkEq(0, 0, -1);
    engine->copyEq(0, -1);
    engine->pasteEq(1);   // the clipboard is still empty
    engine->selectEq(-1);
    EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(engine->hasRoomForEq(0, -1));
    // isEqLinkedTo answers 0 for not linked, which is also the answer for a bad index.
    EXPECT_EQ(engine->isEqLinkedTo(-1, 0, 1), 0);
    EXPECT_EQ(engine->getEqQ(0, -1), 0.0f);
    EXPECT_TRUE(engine->isEqUnlinked(0, -1));
    EXPECT_FALSE(engine->isEqLinkedToAll(0, -1));
}

// ---- Links -------------------------------------------------------------------------------

TEST_F(EqEdit, LinkIdsAreTheSmallestFreeAndHundredAfterNinetyNine)
{
    // Ids 1, 2 and 4 are taken on other loudspeakers, so the new group gets 3, the smallest unused
    // id, not one past the largest.
    put(0, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    put(3, 5, {kBell, 80.0f, 1.0f, 1.0f}, 1);
    put(2, 6, {kBell, 90.0f, 1.0f, 1.0f}, 2);
    put(1, 7, {kBell, 70.0f, 1.0f, 1.0f}, 4);
    engine->linkEq(0, 0, 1);
    EXPECT_EQ(group(0, 0), 3);
    EXPECT_EQ(group(1, 0), 3);

    // Ids 1..99 all in use: the next group is 100.
    mixer().neq = QLY_PROJECT_EQS;
    for (int id = 1; id <= 99; ++id)
        group(4 + (id - 1) / QLY_PROJECT_EQS, (id - 1) % QLY_PROJECT_EQS) = id;
    put(2, 0, {kBell, 500.0f, 1.0f, 1.0f});
    // No id up to 99 is free, so the search goes on to 100.
    engine->linkEq(2, 0, 3);
    EXPECT_EQ(group(2, 0), 100);
    EXPECT_EQ(group(3, 0), 100);
}

TEST_F(EqEdit, LinkingToThreeChannelsAndUnlinkingThemOneByOne)
{
    put(0, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    // linkEq copies the cell into the lowest free cell of the target, which is why C's member ends
    // up in cell 1.
    put(2, 0, {kBell, 100.0f, 1.0f, 1.0f});   // the copy goes into C's next free cell
    for (int target = 1; target <= 3; ++target)
        engine->linkEq(0, 0, target);
    const int id = group(0, 0);
    ASSERT_GT(id, 0);
    const struct { int spk, k; } members[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}};
    for (const auto& m : members) {
        EXPECT_EQ(group(m.spk, m.k), id) << m.spk;
        EXPECT_EQ(cell(m.spk, m.k).type, kBell);
        EXPECT_FLOAT_EQ(cell(m.spk, m.k).gain, 3.0f);
    }
    EXPECT_TRUE(engine->isEqLinkedToAll(1, 0));
    // isEqLinkedTo answers 1 when the target holds a member, 0 when it does not, and -1 when the
    // target is the cell's own loudspeaker.
    EXPECT_EQ(engine->isEqLinkedTo(0, 0, 2), 1);
    EXPECT_EQ(engine->isEqLinkedTo(0, 0, 0), -1);

    // Removing one member clears only that member's id; the rest keep the group.
    engine->unlinkEq(1, 0);
    EXPECT_EQ(group(1, 0), 0);
    EXPECT_EQ(group(0, 0), id);
    EXPECT_EQ(engine->isEqLinkedTo(0, 0, 1), 0);
    EXPECT_TRUE(engine->isEqUnlinked(1, 0));
    EXPECT_FALSE(engine->isEqLinkedToAll(0, 0));
    // After this, FL and SL remain. Removing SL leaves FL alone, and a group of one is cleared as
    // well.
    engine->unlinkEq(2, 1);
    EXPECT_EQ(group(0, 0), id);
    EXPECT_EQ(group(3, 0), id);
    engine->unlinkEq(3, 0);
    EXPECT_EQ(group(0, 0), 0);   // the last member alone: dissolved
    EXPECT_TRUE(engine->isEqUnlinked(0, 0));
    expectImageInStep();

    // unlinkEqGroup dissolves a whole group at once.
    engine->linkEq(0, 0, 1);
    engine->linkEq(0, 0, 3);
    engine->unlinkEqGroup(1, 1);
    for (int spk = 0; spk < 4; ++spk)
        for (int k = 0; k < mixer().neq; ++k)
            EXPECT_EQ(group(spk, k), 0) << spk << " " << k;
}

TEST_F(EqEdit, EditsOfALinkedCellReachEveryMember)
{
    put(0, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    engine->linkEq(0, 0, 1);
    engine->linkEq(0, 0, 2);

    // The edit is made on FR and C, not on the cell that was linked first; membership, not origin,
    // carries the change.
    engine->setEqQ(1, 4.5f, 0, true);
    engine->setEqFreqGain(2, 250.0f, -6.0f, 0, true);
    for (int spk = 0; spk < 3; ++spk) {
        EXPECT_FLOAT_EQ(cell(spk, 0).qfct, 4.5f) << spk;
        EXPECT_FLOAT_EQ(cell(spk, 0).freq, 250.0f) << spk;
        EXPECT_FLOAT_EQ(cell(spk, 0).gain, -6.0f) << spk;
    }
    EXPECT_EQ(cell(3, 0).type, 0);

    // Bell to a 24 dB/oct high pass adds a second cell in every member; back frees them.
    engine->setEqType(0, kHp24, 0);
    for (int spk = 0; spk < 3; ++spk) {
        EXPECT_EQ(cell(spk, 0).type, kHp24) << spk;
        EXPECT_EQ(cellsOfType(spk, kHp24b), 1) << spk;
        EXPECT_EQ(engine->findSecondCell(spk, 0), 1) << spk;
        EXPECT_EQ(group(spk, 1), 0);
    }
    engine->setEqType(0, kBell, 0);
    for (int spk = 0; spk < 3; ++spk) {
        EXPECT_EQ(cell(spk, 0).type, kBell) << spk;
        EXPECT_EQ(engine->countFreeEqSlots(spk), mixer().neq - 1) << spk;
    }

    // A dragged linked pair stays equal, and deleting it frees all six cells.
    engine->setEqType(0, kHp24, 0);
    // Cell 0 is the one dragged, and each member's second cell (cell 1) follows it to 85 Hz even
    // without notification.
    engine->setEqFreqGain(1, 90.0f, 0.0f, 0, false);
    engine->setEqFreqGain(1, 85.0f, 0.0f, 0, false);
    for (int spk = 0; spk < 3; ++spk) {
        EXPECT_FLOAT_EQ(cell(spk, 1).freq, 85.0f) << spk;
        EXPECT_EQ(engine->findSecondCell(spk, 0), 1) << spk;
    }
    // Deleting any member removes the whole group with its second cells, and clears the EQ
    // selection to -1.
    engine->deleteEq(2, 0);
    for (int spk = 0; spk < 4; ++spk)
        EXPECT_EQ(engine->countFreeEqSlots(spk), mixer().neq) << spk;
    EXPECT_EQ(project().main.eq_select, -1);
    expectImageInStep();
}

TEST_F(EqEdit, NoEditLeavesHalfAPair)
{
    // A pair cannot be linked into a loudspeaker with one free cell.
    put(0, 0, {kHp24, 80.0f, 0.0f, 2.0f});
    put(0, 1, {kHp24b, 80.0f, 0.0f, 2.0f});
    // FR keeps one free cell, too few for the two-cell copy, so the link is refused as a whole.
    leaveFree(1, 1);
    qly_mixer before = mixer();
    log.clear();
    engine->linkEq(0, 0, 1);
    EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));
    EXPECT_TRUE(log.empty());

    // A linked Bell cannot become a pair while one member has no free cell.
    put(2, 0, {kBell, 1000.0f, 1.0f, 2.0f}, 7);
    put(3, 0, {kBell, 1000.0f, 1.0f, 2.0f}, 7);
    // SL has no free cell at all. The retype would need a second cell in every member, so no
    // member changes.
    leaveFree(3, 0);
    before = mixer();
    engine->setEqType(2, kHp24, 0);
    EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));
    EXPECT_TRUE(log.empty());

    // A first cell whose second is missing moves and is deleted alone.
    put(2, 3, {kHp24, 200.0f, 0.0f, 2.0f});
    put(2, 4, {kHp24b, 300.0f, 0.0f, 2.0f});   // not its partner: another frequency
    // The frequency change reaches cell 3 only, since cell 4 does not count as its second.
    engine->setEqFreqGain(2, 500.0f, 0.0f, 3, true);
    EXPECT_FLOAT_EQ(cell(2, 3).freq, 500.0f);
    EXPECT_FLOAT_EQ(cell(2, 4).freq, 300.0f);
    engine->setEqType(2, 22, 3);   // to another pair type: the lone cell changes alone
    EXPECT_EQ(cell(2, 3).type, 22);
    EXPECT_EQ(cell(2, 4).type, kHp24b);
    // Only the first cell is freed; the unmatched second cell at 4 stays.
    engine->deleteEq(2, 3);
    EXPECT_EQ(cell(2, 3).type, 0);
    EXPECT_EQ(cell(2, 4).type, kHp24b);
}

TEST_F(EqEdit, NewEqIsLinkedAcrossTheChannelLinkGroup)
{
    // With mode 2 the link group row spk_auto_link[1] is used, as mode 3 uses row 2 in LinkMenu.
    // FL, C and SL share group 1, and FR (0) is outside.
    project().main.spk_auto_link_on = 2;
    int* g = project().main.spk_auto_link[1];
    g[0] = 1;
    g[1] = 0;
    g[2] = 1;
    g[3] = 1;
    // The new EQ is created in C and copied into FL and SL with one shared id. FR gets nothing,
    // and C stays selected.
    engine->newEq(2, kBell, 1.5f);
    const int id = group(2, 0);
    ASSERT_GT(id, 0);
    for (int spk : {0, 2, 3}) {
        EXPECT_EQ(cell(spk, 0).type, kBell) << spk;
        EXPECT_FLOAT_EQ(cell(spk, 0).freq, 1500.0f) << spk;
        EXPECT_EQ(group(spk, 0), id) << spk;
    }
    EXPECT_EQ(cell(1, 0).type, 0);
    EXPECT_EQ(project().main.spk_select, 2);
}

TEST_F(EqEdit, ClipboardPastesAPairUnlinkedWhenThereIsRoom)
{
    // The source pair is linked (group 5), but the clipboard keeps only the cells.
    put(0, 0, {kHp24, 120.0f, 0.0f, 2.0f}, 5);
    put(0, 1, {kHp24b, 120.0f, 0.0f, 2.0f});
    put(1, 0, {kHp24, 120.0f, 0.0f, 2.0f}, 5);
    put(1, 1, {kHp24b, 120.0f, 0.0f, 2.0f});
    engine->copyEq(0, 0);

    // One free cell cannot take a pair, so pasting into C changes nothing.
    leaveFree(2, 1);
    const qly_mixer before = mixer();
    engine->pasteEq(2);
    EXPECT_EQ(0, std::memcmp(&before, &mixer(), sizeof before));

    // SL is empty, so the pair takes cells 0 and 1 with no group, and the pasted first cell
    // becomes the selection.
    engine->pasteEq(3);
    EXPECT_EQ(cell(3, 0).type, kHp24);
    EXPECT_EQ(cell(3, 1).type, kHp24b);
    EXPECT_FLOAT_EQ(cell(3, 1).freq, 120.0f);
    EXPECT_EQ(group(3, 0), 0);
    EXPECT_EQ(project().main.spk_select, 3);
    EXPECT_EQ(project().main.eq_select, 0);
    EXPECT_EQ(log.back(), "l:4");
    expectImageInStep();
}

// ---- Texts -------------------------------------------------------------------------------

std::string text(const char* t)
{
    // Turns a null result into "(null)", so EXPECT_EQ can compare it and print it.
    return t == nullptr ? std::string("(null)") : std::string(t);
}

std::string typeName(int type)
{
    // Zero-initialised so the buffer is a valid empty string even if nothing is written.
    char name[QLY_EQ_NAME_SIZE] {};
    qly_eq_type_name(name, type);
    return name;
}

TEST_F(EqEdit, TextsOfACell)
{
    put(0, 0, {kBell, 1000.0f, 3.0f, 2.0f}, 9);
    put(1, 0, {kBell, 1000.0f, 3.0f, 2.0f}, 9);
    put(2, 0, {kBell, 1000.0f, 3.0f, 2.0f});
    const std::string bell = typeName(kBell);
    // The third argument adds " - " and the names of all group members, own one included. An
    // unlinked cell (C) gets no suffix even when it is asked for.
    EXPECT_EQ(text(engine->getEqText(0, 0, true, false)), bell + "  1000Hz 3.0dB Q2.0 - FL FR");
    EXPECT_EQ(text(engine->getEqText(0, 0, false, false)), bell + "  1000Hz 3.0dB Q2.0");
    EXPECT_EQ(text(engine->getEqText(2, 0, true, false)), bell + "  1000Hz 3.0dB Q2.0");
    // The fourth argument uses the padded type name in place of the plain one.
    EXPECT_EQ(text(engine->getEqText(2, 0, true, true)),
              std::string(qly_eq_type_name_padded(kBell)) + "  1000Hz 3.0dB Q2.0");
    EXPECT_EQ(text(engine->getEqDescription(1, 0)), bell + " FL FR");
    EXPECT_EQ(text(engine->getEqDescription(2, 0)), bell + " C");
    // A free cell yields null from both text calls.
    EXPECT_EQ(text(engine->getEqText(3, 0, true, true)), "(null)");
    EXPECT_EQ(text(engine->getEqDescription(3, 0)), "(null)");

    struct Case
    {
        qly_eq_cell c;
        const char* values;   // getEqText after the name
        const char* label;    // getEqLabel after the name
    };
    // Which values appear depends on the type. Type 3 shows gain only, 5 shows gain and Q, 6 shows
    // Q only, and 30 and 7 show frequency only. The label drops the frequency and is empty for 35,
    // 34, 30 and 7.
    const Case cases[] = {
        {{3, 120.0f, -2.0f, 1.0f}, "  120Hz -2.0dB", " -2.0dB"},
        {{16, 8000.0f, 4.0f, 1.0f}, "  8000Hz 4.0dB", " 4.0dB"},
        {{5, 440.0f, 1.5f, 0.7f}, "  440Hz 1.5dB Q0.7", " 1.5dB Q0.7"},
        {{35, 60.0f, 6.0f, 0.5f}, "  60Hz 6.0dB Q0.5", ""},
        {{6, 300.0f, 0.0f, 1.2f}, "  300Hz Q1.2", " Q1.2"},
        {{34, 40.0f, 0.0f, 0.8f}, "  40Hz Q0.8", ""},
        {{30, 80.0f, 0.0f, 2.0f}, "  80Hz", ""},
        {{7, 1000.0f, 0.0f, 2.0f}, "  1000Hz", ""},
    };
    // getEqLabel takes no loudspeaker; it labels a cell of the selected loudspeaker, SL here.
    project().main.spk_select = 3;
    project().overview.eq_show = 1;
    for (const Case& c : cases) {
        put(3, 2, c.c);
        EXPECT_EQ(text(engine->getEqText(3, 2, true, false)), typeName(c.c.type) + c.values) << c.c.type;
        EXPECT_EQ(text(engine->getEqLabel(0, 2)), typeName(c.c.type) + c.label) << c.c.type;
    }
    project().overview.eq_show = 0;
    // With overview.eq_show off, view 0 gives no label, while view 5 is not governed by that
    // switch.
    EXPECT_EQ(text(engine->getEqLabel(0, 2)), "(null)");
    EXPECT_NE(text(engine->getEqLabel(5, 2)), "(null)");
}

// ---- Channel link menu ----------------------------------------------------------------------

struct ItemState
{
    int id;
    bool enabled, ticked;
    // Compares all three fields, so a disabled or wrongly ticked item fails the test.
    bool operator==(const ItemState& o) const { return id == o.id && enabled == o.enabled && ticked == o.ticked; }
};

std::ostream& operator<<(std::ostream& os, const ItemState& s)
{
    // Lets gtest print an item readably when a menu compare fails.
    return os << "{" << s.id << (s.enabled ? " on" : " off") << (s.ticked ? " ticked}" : "}");
}

class LinkMenu : public EqEdit
{
protected:
    void SetUp() override
    {
        EqEdit::SetUp();
        // Mode 3 makes the menu work on row spk_auto_link[2]; the image gets the same main
        // settings.
        project().main.spk_auto_link_on = 3;
        engine->projectImage.main = project().main;
    }
    void setGroups(std::vector<int> g)
    {
        // Writes the row into the image, then copies the image's main settings back, so project
        // and image agree before the click.
        for (size_t j = 0; j < g.size(); ++j)
            engine->projectImage.main.spk_auto_link[2][j] = g[j];
        project().main = engine->projectImage.main;
    }
    static std::vector<int> groups()
    {
        const int* g = project().main.spk_auto_link[2];
        return {g[0], g[1], g[2], g[3]};
    }
    // Every item of the last menu with its state, separators as id -1.
    std::vector<ItemState> lastMenu() const
    {
        std::vector<ItemState> out;
        // Only the most recent prompt is read; each click in these tests opens one menu.
        const auto prompts = ui.prompts();
        for (const auto& item : prompts.back().menu)
            out.push_back(item.type == zor::ui::MenuItem::Type::Separator ? ItemState {-1, false, false}
                                                                          : ItemState {item.id, item.enabled, item.ticked});
        return out;
    }
};

TEST_F(LinkMenu, ItemsShowTheClickedLoudspeakersGroup)
{
    // FL and C share group 4, FR is alone in group 6 (dissolved before the
    // menu shows), SL is in group 5 with nobody: dissolved too.
    setGroups({4, 6, 4, 0});
    ui.expectMenu().escape();
    engine->channelLabelClicked(0);
    // Each loudspeaker gets one item whose id is a hundreds base plus its index. 200 can be
    // linked, 300 is a member of the clicked one's group, and 500 is disabled. Then come the group
    // commands 400, 410, 420 and 430, and finally cancel (500).
    const std::vector<ItemState> want = {
        {300, true, true}, {201, true, false}, {302, true, true}, {203, true, false}, {-1, false, false},
        {400, true, false}, {410, true, false}, {420, true, false}, {430, true, false}, {-1, false, false},
        {500, true, false}};
    EXPECT_EQ(lastMenu(), want);
    // The dissolving of one-member groups is written back to the project, not only shown.
    EXPECT_EQ(groups(), (std::vector<int> {4, 0, 4, 0}));
    const auto items = ui.prompts().back().menu;
    EXPECT_EQ(items[1].text, "FR");
    EXPECT_EQ(items[6].text, "Unlink All");

    // FR in another group; SL alone; clicked SL: own item disabled and ticked.
    setGroups({4, 4, 1, 1});
    ui.expectMenu().escape();
    engine->channelLabelClicked(3);
    const std::vector<ItemState> want2 = {
        {500, false, false}, {501, false, false}, {302, true, true}, {303, true, true}, {-1, false, false},
        {400, true, false}, {410, true, false}, {420, false, false}, {430, true, false}, {-1, false, false},
        {500, true, false}};
    EXPECT_EQ(lastMenu(), want2);

    // With no groups at all, the clicked FR is shown as disabled and ticked (501), and 400 and 410
    // are disabled since there is nothing to unlink.
    setGroups({0, 0, 0, 0});
    ui.expectMenu().escape();
    engine->channelLabelClicked(1);
    const std::vector<ItemState> want3 = {
        {200, true, false}, {501, false, true}, {202, true, false}, {203, true, false}, {-1, false, false},
        {400, false, false}, {410, false, false}, {420, true, false}, {430, true, false}, {-1, false, false},
        {500, true, false}};
    EXPECT_EQ(lastMenu(), want3);
}

TEST_F(LinkMenu, EachChoiceChangesTheGroups)
{
    struct Case
    {
        const char* name;
        std::vector<int> before;
        int clicked, choice;
        std::vector<int> after;
    };
    // In "link two unlinked", the new group gets id 1 because 2 is taken. In "link all unlinked",
    // FL and FR form a new group 2. When the clicked loudspeaker is already grouped (C in group
    // 1), the unlinked ones join its group instead.
    const Case cases[] = {
        {"link an unlinked one", {2, 0, 2, 0}, 0, 203, {2, 0, 2, 2}},
        {"link two unlinked: new id", {2, 2, 0, 0}, 2, 203, {2, 2, 1, 1}},
        {"unlink a member", {2, 2, 2, 0}, 0, 301, {2, 0, 2, 0}},
        {"unlink the last other member dissolves", {2, 2, 0, 0}, 0, 301, {0, 0, 0, 0}},
        {"unlink group", {3, 3, 1, 1}, 0, 400, {0, 0, 1, 1}},
        {"unlink all", {3, 3, 1, 1}, 0, 410, {0, 0, 0, 0}},
        {"link all unlinked", {0, 0, 1, 1}, 0, 420, {2, 2, 1, 1}},
        {"link all unlinked into own group", {0, 0, 1, 1}, 2, 420, {1, 1, 1, 1}},
        {"link all channels", {3, 3, 2, 2}, 0, 430, {1, 1, 1, 1}},
        {"cancel", {3, 3, 2, 2}, 1, 500, {3, 3, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setGroups(c.before);
        log.clear();
        ui.expectMenu().choose(c.choice);
        engine->channelLabelClicked(c.clicked);
        EXPECT_EQ(groups(), c.after);
        EXPECT_EQ(engine->projectImage.main.spk_auto_link[2][3], c.after[3]);
        // Every choice, cancel included, stores the main settings and sends the same two
        // notifications.
        EXPECT_EQ(log, (Strings {"l:2", "l:3"}));   // the main settings were stored
    }
}

TEST_F(LinkMenu, ModesElevenAndTwelveSwitchAndSoloTheLoudspeaker)
{
    project().main.spk_auto_link_on = 11;
    project().overview.phantom = 1;
    engine->projectImage = project();
    // Mode 11 toggles the include bit of the clicked loudspeaker: C clears bit 2 (0xf to 0xb) and
    // also turns off phantom; a second click sets it again.
    engine->channelLabelClicked(2);
    EXPECT_EQ(project().main.spk_include, 0xbu);
    EXPECT_EQ(project().overview.phantom, 0);
    engine->channelLabelClicked(2);
    EXPECT_EQ(project().main.spk_include, 0xfu);

    project().main.spk_auto_link_on = 12;
    engine->projectImage.main = project().main;
    // Mode 12 keeps only the clicked loudspeaker (FR, 0x2), in the project and in the image alike.
    engine->channelLabelClicked(1);
    EXPECT_EQ(project().main.spk_include, 0x2u);
    EXPECT_EQ(engine->projectImage.main.spk_include, 0x2u);

    project().main.spk_auto_link_on = 0;
    engine->projectImage.main = project().main;
    log.clear();
    // Mode 0 ignores the click: no change and no notification.
    engine->channelLabelClicked(3);
    EXPECT_EQ(project().main.spk_include, 0x2u);
    EXPECT_TRUE(log.empty());
}

// ---- Graph operations ----------------------------------------------------------------------

// A small analysis instance holding the working mixer's cells.
class EqGraph : public EqEdit
{
protected:
    void SetUp() override
    {
        EqEdit::SetUp();
        EngineState& s = engineState();
        // The settings describe a 48 kHz instance with four loudspeakers and twelve EQs. The
        // fixture keeps it in engineState and marks it initialised, so the graph calls have
        // something to query.
        qly_init_params p {};
        p.fs = 48000.0f;
        p.num_mics = 1;
        p.num_spks = 4;
        p.resp_len = 24000;
        p.silence_len = 6000;
        p.f_low = 20.0f;
        p.f_high = 24000.0f;
        p.ir_window_ms = 100.0f;
        p.smooth_fraction = 3.0f;
        p.band_density = 6.0f;
        p.num_eq = 12;
        ASSERT_EQ(qly_init(&s.analysis, &s.analysisBuffers, &p), QLY_OK);
        s.libraryInitialised = true;
        mixer().apply_tc = 0;
        mixer().bass_hp_Hz = 0.0f;
        project().main.spk_select = 1;
        project().overview.eq_show = 1;
        put(1, 0, {kBell, 1000.0f, 6.0f, 2.0f});
        // Pushes the mixer into the analysis instance; without this the curve would not contain
        // the Bell at 1 kHz.
        engine->updateLibraryParams(false);
    }
};

TEST_F(EqGraph, NearPointWindowsAreTenPercentAndPointThreeDb)
{
    struct Case
    {
        float kHz, dB;
        int want;
    };
    // At 1 kHz the curve lies at 6 dB, so 6.25 dB hits and 6.35 and 5.65 miss, a 0.3 dB window.
    // The 5 dB points off the peak miss because they lie away from the curve there. The return
    // value is the cell index plus one, and 0 means no hit.
    const Case cases[] = {
        {1.0f, 6.0f, 1},   {1.0f, 6.25f, 1}, {1.0f, 6.35f, 0},  {1.0f, 5.65f, 0},
        {1.09f, 5.0f, 0},  {1.12f, 5.0f, 0}, {0.5f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        float x = -1.0f, y = -1.0f;
        const int got = engine->findEqNearPoint(0, c.kHz, c.dB, x, y);
        EXPECT_EQ(got, c.want) << c.kHz << " kHz " << c.dB << " dB";
        EXPECT_FLOAT_EQ(x, 1.0f) << "the nearest EQ's frequency is written whatever the answer";
        if (got != 0) {
            EXPECT_NEAR(y, 6.0f, 0.01f);
        }
    }
    // On the curve's level there: a hit within 10 % of the EQ's frequency only.
    const auto levelAt = [](int hz) {
        float power = 0.0f;
        // Gives the linear power of loudspeaker 1's EQ curve at hz, converted here to decibels.
        qly_freqplotspkeq(&engineState().analysis, 1, hz, 0, &power);
        return 10.0f * std::log10(power);
    };
    float x = 0.0f, y = 0.0f;
    // At the curve's own level, 1.09 and 0.91 kHz still hit while 1.12 and 0.9 miss, a window of
    // about 10 % around 1 kHz.
    EXPECT_EQ(engine->findEqNearPoint(0, 1.09f, levelAt(1090), x, y), 1);
    EXPECT_NEAR(y, levelAt(1090), 1e-4);
    EXPECT_EQ(engine->findEqNearPoint(0, 1.12f, levelAt(1120), x, y), 0);
    EXPECT_EQ(engine->findEqNearPoint(0, 0.91f, levelAt(910), x, y), 1);
    EXPECT_EQ(engine->findEqNearPoint(0, 0.9f, levelAt(900), x, y), 0);

    // 5.8 dB at 1 kHz counts as on the curve, while 5.6 dB does not.
    EXPECT_TRUE(engine->isPointOnEqCurve(0, 1.0f, 5.8f));
    EXPECT_FALSE(engine->isPointOnEqCurve(0, 1.0f, 5.6f));
    EXPECT_TRUE(engine->isPointOnEqCurve(0, 0.01f, 0.0f));   // 20 Hz: flat
}

// A two-cell band whose second cell lies below its first (the second takes
// the first free cell) is found as its first cell, so that a drag or a
// deletion acts on the pair.
TEST_F(EqGraph, ASecondCellBelowItsFirstIsFoundAsTheFirst)
{
    // Cell 0 holds the second type and cell 2 holds the first, so the pair's second cell sits
    // below its first.
    put(1, 0, {QLYDelegate::getSecondEqType(30), 1000.0f, 6.0f, 2.0f});
    put(1, 2, {30, 1000.0f, 6.0f, 2.0f});
    engine->updateLibraryParams(false);
    ASSERT_EQ(engine->findSecondCell(1, 2), 0);
    float power = 0.0f;
    qly_freqplotspkeq(&engineState().analysis, 1, 1000, 0, &power);
    float x = 0.0f, y = 0.0f;
    // The answer 3 is cell 2 plus one, the first cell, not cell 0 where the second cell lies.
    EXPECT_EQ(engine->findEqNearPoint(0, 1.0f, 10.0f * std::log10(power), x, y), 3);
    EXPECT_FLOAT_EQ(x, 1.0f);
}

TEST_F(EqGraph, AViewWithoutEqsAnswersNothing)
{
    float x = 0.0f, y = 0.0f;
    project().overview.eq_show = 0;
    // Each view has its own switch: view 0 follows overview.eq_show, view 1 follows
    // detail.eq_plot, view 2 follows waterfall.eq, and view 3 needs none.
    EXPECT_EQ(engine->findEqNearPoint(0, 1.0f, 6.0f, x, y), 0);
    EXPECT_FALSE(engine->isPointOnEqCurve(0, 1.0f, 6.0f));
    EXPECT_EQ(engine->findEqNearPoint(3, 1.0f, 6.0f, x, y), 1);   // Time Domain always shows them
    project().detail.eq_plot = 0;
    EXPECT_EQ(engine->findEqNearPoint(1, 1.0f, 6.0f, x, y), 0);
    project().waterfall.eq = 1;
    EXPECT_EQ(engine->findEqNearPoint(2, 1.0f, 6.0f, x, y), 1);

    // No EQ at all on the selected loudspeaker.
    project().main.spk_select = 2;
    x = -1.0f;
    // Without any EQ, x is not written, unlike a miss near an existing EQ.
    EXPECT_EQ(engine->findEqNearPoint(3, 1.0f, 0.0f, x, y), 0);
    EXPECT_EQ(x, -1.0f);
}

TEST_F(EqGraph, DraggedGainPutsTheCurveAtTheMouse)
{
    // With the Bell alone, the curve at its frequency equals its gain, so a drag to 9 dB gives 9.
    // 2.04 dB is rounded to the nearest tenth, 2.0.
    EXPECT_NEAR(engine->getDraggedEqGain(1, 9.0f, 0), 9.0f, 1e-4);
    EXPECT_NEAR(engine->getDraggedEqGain(1, 2.04f, 0), 2.0f, 1e-4);
    // A shelf below the Bell raises the curve at 1 kHz: the new gain takes it into account.
    put(1, 1, {kLowShelf, 5000.0f, 3.0f, 1.0f});
    engine->updateLibraryParams(false);
    float power = 0.0f;
    qly_freqplotspkeq(&engineState().analysis, 1, 1000, 0, &power);
    const float level = 10.0f * std::log10(power);
    // The new gain is target plus old gain minus the present curve level, rounded to a tenth. For
    // example, a curve at 7.5 dB with a 10 dB target gives 10 + 6 - 7.5 = 8.5.
    EXPECT_NEAR(engine->getDraggedEqGain(1, 10.0f, 0), std::round((10.0f + 6.0f - level) * 10.0f) * 0.1f, 1e-4);
    EXPECT_EQ(engine->getEqQ(1, 0), 2.0f);
    // The shelf has a stored Q of 1, but getEqQ reports 0 for it, as for a type that shows no Q.
    EXPECT_EQ(engine->getEqQ(1, 1), 0.0f);

    // During the comparison, dragging gives 0 dB and the curve cannot be hit.
    engine->beforeActive = true;
    EXPECT_EQ(engine->getDraggedEqGain(1, 9.0f, 0), 0.0f);
    EXPECT_FALSE(engine->isPointOnEqCurve(0, 1.0f, 6.0f));
}

TEST_F(EqGraph, WithoutAnalysisInstanceTheGraphFindsNothing)
{
    EngineState& s = engineState();
    // Frees the instance and clears the flag, so every graph call falls back to its empty answer.
    qly_free(&s.analysis, &s.analysisBuffers);
    s.libraryInitialised = false;
    float x = 0.0f, y = 0.0f;
    EXPECT_EQ(engine->findEqNearPoint(0, 1.0f, 6.0f, x, y), 0);
    EXPECT_FALSE(engine->isPointOnEqCurve(0, 1.0f, 6.0f));
    EXPECT_EQ(engine->getDraggedEqGain(1, 9.0f, 0), 0.0f);
}

// ---- On the simulated device ----------------------------------------------------------------

// Loudspeakers read from the simulated unit.
class EqOnDevice : public OnlineEngineTest
{
protected:
    // EQ cell writes since the log was cleared, as "connector/cell"; other writes as "other".
    static Strings cellWrites()
    {
        Strings out;
        for (const auto& t : zorsim::log()) {
            // Reads and entries with a negative group are skipped.
            if (!t.write || t.group < 0)
                continue;
            // Group 6, index 0, is taken as a cell write whose first two payload bytes are
            // connector and cell.
            if (t.group == 6 && t.index == 0 && t.payload.size() >= 2)
                out.push_back(std::to_string(t.payload[0]) + "/" + std::to_string(t.payload[1]));
            else
                out.push_back("other");
        }
        return out;
    }
    static std::string at(int spk, int cell)
    {
        // The device addresses loudspeakers by connector, so the loudspeaker index goes through
        // chmap_spk.
        return std::to_string(project().measurement.chmap_spk[spk]) + "/" + std::to_string(cell);
    }
};

TEST_F(EqOnDevice, OnlyTheChangedCellsAreSent)
{
    engine->newEq(1, kBell, 1.0f);
    ASSERT_EQ(project().mixer.eq[1][0].type, kBell);
    // Only the new cell is sent, not the whole mixer.
    EXPECT_EQ(cellWrites(), Strings {at(1, 0)});

    zorsim::clear_log();
    // A drag step without notification still reaches the device.
    engine->setEqFreqGain(1, 1200.0f, 4.0f, 0, false);
    EXPECT_EQ(cellWrites(), Strings {at(1, 0)});

    zorsim::clear_log();
    engine->linkEq(1, 0, 0);
    engine->linkEq(1, 0, 2);
    // Each link sends only the copy it made; the source cell in FR is not sent again.
    EXPECT_EQ(cellWrites(), (Strings {at(0, 0), at(2, 0)}));

    zorsim::clear_log();
    // The retype reaches three members with two cells each. Both lists are sorted because the test
    // does not fix the order of the writes.
    engine->setEqType(2, kHp24, 0);
    Strings got = cellWrites();
    Strings want = {at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(2, 1)};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    zorsim::clear_log();
    engine->unlinkEq(0, 0);   // link ids are the program's own: nothing to send
    EXPECT_TRUE(cellWrites().empty());
}

}  // namespace
