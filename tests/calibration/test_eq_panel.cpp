// The tuning pane's EQ panel on the simulated unit: the refresh, the enabling by
// band type, the band sliders (sent while they move, notified at the end), the
// EQ menu as data in each state and the effect of each choice, "Disable".
#include "gui_test_util.h"
#include "panel_fixture.h"

#include "calibration/pages/EQPanel.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using panel_test::PanelTest;
using Strings = std::vector<std::string>;
using zor::ui::MenuItem;

// Type codes the fixtures use. 30 is in twoCell()'s list, so put() fills both cell k and cell k+1
// for a High Pass 24 dB band.
constexpr int kBell = 5, kLowShelf = 3, kHp24 = 30;

// The expert list's types in menu order, and the two-cell ones.
const int kExpertOrder[] = {5, 8, 3, 9, 11, 13, 4, 14, 16, 7, 6, 18, 1, 19, 20, 22, 24, 26, 2, 27, 28, 30, 32, 34, 35, 36};
// Ten of the 26 expert types take two adjacent cells. put() writes the second cell for these
// types, and expertIds() expects them disabled when fewer than two cells are free.
bool twoCell(int t)
{
    return t == 9 || t == 11 || t == 14 || t == 16 || t == 20 || t == 22 || t == 24 || t == 28 || t == 30 || t == 32;
}

// A menu as one line: "id" per item ("x" disabled, "*" ticked), "-" for a
// separator, "Name{...}" for a submenu.
std::string describe(const std::vector<MenuItem>& items)
{
    // Builds the string in menu order. Submenus recurse, so one string holds the whole menu tree.
    std::string out;
    for (const MenuItem& i : items) {
        if (!out.empty())
            out += ' ';
        switch (i.type) {
        case MenuItem::Type::Separator: out += "-"; break;
        case MenuItem::Type::Header: out += "#" + i.text; break;
        // A disabled submenu gets its "x" before the braces, so a disabled Link shows as
        // "Linkx{...}".
        case MenuItem::Type::SubMenu: out += i.text + (i.enabled ? "" : "x") + "{" + describe(i.subItems) + "}"; break;
        case MenuItem::Type::Item:
            // Item id 301 disabled and ticked becomes "301x*". An enabled, unticked item is just
            // its id.
            out += std::to_string(i.id) + (i.enabled ? "" : "x") + (i.ticked ? "*" : "");
            break;
        }
    }
    return out;
}

// The 26 expert types as menu ids from base, two-cell ones disabled with at most one free cell.
std::string expertIds(int base, int freeCells)
{
    std::string out;
    for (int t : kExpertOrder) {
        if (!out.empty())
            out += ' ';
        // The item id is base plus the type code. With base 7000 and one free cell, type 9 gives
        // "7009x" and type 5 gives "7005". With two or more free cells nothing is disabled.
        out += std::to_string(base + t) + (twoCell(t) && freeCells <= 1 ? "x" : "");
    }
    return out;
}

// Exact match on the item text, first hit wins, nullptr if none. The pointer lives only as long as
// the vector, so callers keep the built menu in a named variable first.
const MenuItem* find(const std::vector<MenuItem>& items, const std::string& text)
{
    for (const MenuItem& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

class EqPanelTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so this check stops the fixture
        // from building a panel on a broken project.
        if (HasFatalFailure())
            return;
        nspk = project().measurement.nchan_spk;
        // The tests use loudspeakers 0 to 3 and cells 0 to 9 directly, so any other project shape
        // fails here instead of indexing past the arrays.
        ASSERT_EQ(nspk, 4);
        ASSERT_EQ(mixer().neq, 10);
        // (1 << 4) - 1 = 0b1111 includes every loudspeaker. The image copy keeps the engine's view
        // in step with the project.
        project().main.spk_include = (1u << nspk) - 1;
        engine->projectImage.main = project().main;
        panel = std::make_unique<EQPanel>(*engine);
        panel->setSize(700, 112);
        panel->setVisible(true);
        panel->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        // The pane's refresh hook does the same two updates as select(). Menu choices and
        // notifications go through it.
        pane.refresh = [this] {
            panel->updateFromParameters();
            panel->updateEnabledState();
        };
    }

    void TearDown() override
    {
        // Cleared before the panel is destroyed, so the hook can never reach a deleted panel.
        pane.refresh = nullptr;
        panel.reset();
        PanelTest::TearDown();
    }

    static qly_mixer& mixer() { return project().mixer; }
    // Writes a cell into the project and the image, as after an earlier edit.
    void put(int spk, int k, int type, float hz, float db = 0.0f, float q = 2.0f, int group = 0)
    {
        // Only the project and the image change here. Nothing reaches the device until applyMixer
        // is called, as useBands does.
        mixer().eq[spk][k] = qly_eq_cell {type, hz, db, q};
        mixer().groups[spk][k] = group;
        if (twoCell(type)) {
            // The second cell holds the matching second type with the same values. It is left
            // ungrouped, so only the first cell carries the link group.
            mixer().eq[spk][k + 1] = qly_eq_cell {QLYDelegate::getSecondEqType(type), hz, db, q};
            mixer().groups[spk][k + 1] = 0;
        }
        engine->projectImage.mixer = mixer();
    }
    void select(int spk, int cell)
    {
        // Sets the selection in both the project and the image, then refreshes as the pane would.
        // The panel reads the image.
        project().main.spk_select = spk;
        project().main.eq_select = cell;
        engine->projectImage.main = project().main;
        panel->updateFromParameters();
        panel->updateEnabledState();
    }
    // Loudspeaker 1: Bell 1000 Hz (cell 0, group 7 with loudspeaker 3's cell 5
    // and loudspeaker 0's cell 2), Low Shelving 500 Hz (1), Bell 1000 Hz (2),
    // High Pass 24 dB at 2000 Hz in cells 3 and 4.
    void useBands()
    {
        put(1, 0, kBell, 1000.0f, 3.0f, 2.0f, 7);
        put(1, 1, kLowShelf, 500.0f, -2.0f);
        put(1, 2, kBell, 1000.0f, 1.0f);
        put(1, 3, kHp24, 2000.0f);
        put(3, 5, kBell, 1000.0f, 3.0f, 2.0f, 7);
        put(0, 2, kBell, 1000.0f, 3.0f, 2.0f, 7);
        // Sends the whole mixer to the simulated unit, so deviceType() sees the bands before any
        // edit.
        engine->applyMixer(mixer(), false);
        select(1, 0);
        // Empties the unit's log, so writes() and channelsSent() hold only what the test does
        // after this point.
        zorsim::clear_log();
    }
    // Device cell type of a loudspeaker's cell, read back from the unit.
    static int deviceType(int spk, int cell)
    {
        zor_eq eq {};
        // Uses EXPECT, not ASSERT, because this helper returns a value. A failed read still
        // returns the zeroed eq's type.
        EXPECT_EQ(zor_get_eq(engineState().device, &eq, static_cast<unsigned>(connector(spk)),
                             static_cast<unsigned>(cell)),
                  ZOR_OK);
        return eq.type;
    }
    static std::vector<int> groupsOf(int spk)
    {
        // Copies the loudspeaker's 10 group numbers, the cell count that SetUp asserts.
        return std::vector<int>(mixer().groups[spk], mixer().groups[spk] + 10);
    }

    int nspk = 0;
    std::unique_ptr<EQPanel> panel;
};

// ---- Refresh and enabling ---------------------------------------------------------------

TEST_F(EqPanelTest, WithoutABandTheDefaultsShowAndTheBandControlsAreOff)
{
    // No band is put into cell 4. The panel treats the selection as empty and writes -1 back into
    // the image (checked below).
    select(1, 4);   // a free cell counts as no band
    EXPECT_EQ(panel->eqButton.getButtonText(), "No equalizer selected");
    EXPECT_EQ(panel->frequencySlider.getValue(), 2000.0);
    EXPECT_EQ(panel->gainSlider.getValue(), 0.0);
    EXPECT_EQ(panel->qSlider.getValue(), 2.0);
    EXPECT_EQ(engine->projectImage.main.eq_select, -1);
    EXPECT_FALSE(panel->frequencySlider.isEnabled());
    EXPECT_FALSE(panel->gainSlider.isEnabled());
    EXPECT_FALSE(panel->qSlider.isEnabled());
    EXPECT_FALSE(panel->disableToggle.isEnabled());
    EXPECT_EQ(panel->speakerCombo.getNumItems(), nspk);
    // Combo ids are loudspeaker index plus one, so loudspeaker 1 shows as id 2.
    EXPECT_EQ(panel->speakerCombo.getSelectedId(), 2);
    // The frequency text drops the fraction: 1234.4 shows as "1234 Hz".
    EXPECT_EQ(panel->frequencySlider.getTextFromValue(1234.4), "1234 Hz");

    // Excluded loudspeakers are not offered.
    project().main.spk_include = 0b0110;
    // 0b0110 keeps loudspeakers 1 and 2, so the combo lists two items and the first has id 2.
    engine->projectImage.main = project().main;
    panel->updateFromParameters();
    EXPECT_EQ(panel->speakerCombo.getNumItems(), 2);
    EXPECT_EQ(panel->speakerCombo.getItemId(0), 2);
}

TEST_F(EqPanelTest, TheBandsTypeEnablesItsControls)
{
    struct Case
    {
        int type;
        bool freq, gain, q, disable;
    };
    // Type 0 turns everything off. The other rows split by type: gain only for some, Q for some,
    // and "Disable" off for types 34, 1, 2, 19 and 26.
    const Case cases[] = {
        {0, false, false, false, false}, {3, true, true, false, true},  {4, true, true, false, true},
        {8, true, true, false, true},    {13, true, true, false, true}, {5, true, true, true, true},
        {35, true, true, true, true},    {36, true, true, true, true},  {6, true, false, true, true},
        {7, true, false, false, true},   {34, true, false, true, false}, {1, true, false, false, false},
        {2, true, false, false, false},  {19, true, false, false, false}, {26, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case overwrites the same cell. None of these types is in twoCell()'s list, so no
        // second cell is left behind between cases.
        put(2, 0, c.type, 1000.0f);
        select(2, 0);
        EXPECT_EQ(panel->frequencySlider.isEnabled(), c.freq);
        EXPECT_EQ(panel->frequencyLabel.isEnabled(), c.freq);
        EXPECT_EQ(panel->gainSlider.isEnabled(), c.gain);
        EXPECT_EQ(panel->gainLabel.isEnabled(), c.gain);
        EXPECT_EQ(panel->qSlider.isEnabled(), c.q);
        EXPECT_EQ(panel->disableToggle.isEnabled(), c.disable);
    }
}

// ---- Sliders ----------------------------------------------------------------------------

TEST_F(EqPanelTest, AFrequencyDragSendsWhileMovingAndNotifiesAtTheEnd)
{
    useBands();
    // rfind(..., 0) == 0 checks that the button text starts with "Bell".
    EXPECT_EQ(panel->eqButton.getButtonText().toStdString().rfind("Bell", 0), 0u);
    EXPECT_EQ(panel->frequencySlider.getValue(), 1000.0);
    juce::Slider& f = panel->frequencySlider;
    // Maps a frequency to the slider's pixel position at mid height, so the mouse lands on the
    // track at that value.
    const auto at = [&f](double hz) { return juce::Point<float>(f.getPositionOfValue(hz), f.getHeight() * 0.5f); };

    pane.codes.clear();
    // Hover, press, then a drag to 1500 Hz. The bool says whether the button is held.
    mouseAt(f, at(1000.0), false);
    mouseAt(f, at(1000.0), true);
    mouseAt(f, at(1500.0), true);
    EXPECT_TRUE(pane.codes.empty());           // moving: no notification
    EXPECT_FALSE(writes().empty());            // but the device has the band
    const float moving = mixer().eq[1][0].freq;
    EXPECT_NEAR(moving, 1500.0f, 20.0f);
    EXPECT_EQ(mixer().eq[3][5].freq, moving);  // and its linked copies
    // A drag to 3000 Hz and then the release. Only the release produces a notification.
    mouseAt(f, at(3000.0), true);
    mouseAt(f, at(3000.0), false);
    EXPECT_EQ(pane.codes, std::vector<int> {QLYDelegate::eqChanged});
    const float hz = mixer().eq[1][0].freq;
    EXPECT_NEAR(hz, 3000.0f, 40.0f);
    // The stored frequency is whole hertz once the drag ends, and the slider shows that same
    // stored value.
    EXPECT_EQ(hz, std::round(hz));
    EXPECT_EQ(mixer().eq[0][2].freq, hz);
    EXPECT_EQ(mixer().eq[1][0].gain, 3.0f);
    EXPECT_EQ(f.getValue(), static_cast<double>(hz));
}

TEST_F(EqPanelTest, GainAndQEditTheBandAndOnGainIsACommittedEdit)
{
    useBands();
    // A synchronous setValue acts as a slider change. The gain goes to the band's group copy on
    // loudspeaker 3 as well.
    panel->gainSlider.setValue(-6.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(mixer().eq[1][0].gain, -6.5f);
    EXPECT_FLOAT_EQ(mixer().eq[3][5].gain, -6.5f);
    EXPECT_EQ(mixer().eq[1][0].freq, 1000.0f);
    panel->qSlider.setValue(4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(mixer().eq[1][0].qfct, 4.0f);
    EXPECT_TRUE(pane.codes.empty());

    // onGainSlider edits the mixer-wide apply_eq_gain, not the band. It notifies codes 2 and 3,
    // which the band sliders above do not.
    panel->onGainSlider.setValue(-2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(mixer().apply_eq_gain, -2.0f);
    EXPECT_EQ(pane.codes, (std::vector<int> {2, 3}));
}

TEST_F(EqPanelTest, DisableSendsTheBandOffUntilAValueEditOrAnotherLoudspeaker)
{
    useBands();
    // The band must be on the device first, so a later 0 shows the effect of "Disable".
    ASSERT_NE(deviceType(1, 0), 0);
    // Only the device copies switch off, across the whole group. The project keeps the Bell type,
    // so the band can be sent again.
    panel->disableToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(project().main.eq_select_bypass, 1);
    EXPECT_EQ(deviceType(1, 0), 0);
    EXPECT_EQ(deviceType(3, 5), 0);
    EXPECT_EQ(deviceType(0, 2), 0);
    EXPECT_NE(deviceType(1, 2), 0);   // another band stays
    EXPECT_EQ(mixer().eq[1][0].type, kBell);

    // A value edit clears the bypass and resends the band with its group copies.
    panel->gainSlider.setValue(2.0, juce::sendNotificationSync);   // a step of a drag
    EXPECT_EQ(project().main.eq_select_bypass, 0);
    EXPECT_NE(deviceType(1, 0), 0);
    EXPECT_NE(deviceType(3, 5), 0);
    panel->sliderDragEnded(&panel->gainSlider);                    // its end refreshes the panel
    EXPECT_FALSE(panel->disableToggle.getToggleState());

    panel->disableToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(deviceType(1, 0), 0);
    // Id 4 selects loudspeaker 3. Changing the loudspeaker clears the bypass and restores
    // loudspeaker 1's band on the device.
    panel->speakerCombo.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(project().main.spk_select, 3);
    EXPECT_EQ(project().main.eq_select_bypass, 0);
    EXPECT_FALSE(panel->disableToggle.getToggleState());
    EXPECT_NE(deviceType(1, 0), 0);
}

// ---- The EQ menu --------------------------------------------------------------------------

TEST_F(EqPanelTest, MenuForEachState)
{
    // With no band, all four per-loudspeaker link entries (200 + j) and both link-all entries
    // (350, 351) are disabled.
    const std::string links4 = "200x 201x 202x 203x - 350x 351x";
    // "New" ids are the type codes themselves. Both new submenus are enabled because all ten cells
    // are free.
    const std::string newAll = "New{5 3 4 1 2} New (Expert){" + expertIds(0, 10) + "}";

    // A loudspeaker without bands.
    select(0, -1);
    // Without a band, the Select submenu becomes the disabled item 10000. Link and Change EQ Type
    // are disabled, and so are 40 and 400 (delete). 402 (cancel) stays enabled.
    EXPECT_EQ(describe(panel->buildEqMenu()),
              "10000x Linkx{" + links4 + "} - " + newAll + " Change EQ Typex{" + expertIds(7000, 10)
                  + "} 40x 400x - 402");

    // Bands sorted by frequency, ties in cell order, second cells left out; the
    // selected band linked to loudspeakers 0 and 3.
    useBands();
    // Select ids are 1000 + cell. Cell 1 (500 Hz) comes first, then cells 0 and 2 tied at 1000 Hz,
    // then cell 3; cell 4 is the High Pass's second cell. 300 + j marks a loudspeaker already
    // linked, and 200 + j one that can be linked. Cells 5 to 9 are free, so no two-cell type is
    // disabled.
    EXPECT_EQ(describe(panel->buildEqMenu()),
              "Select{1001 1000* 1002 1003} Link{300* 301* 202 303* - 350 351} - " + newAll
                  + " Change EQ Type{" + expertIds(7000, 5) + "} 401 40x 400 - 402");
    const std::vector<MenuItem> bandsMenu = panel->buildEqMenu();
    const MenuItem* selectMenu = find(bandsMenu, "Select");
    ASSERT_NE(selectMenu, nullptr);
    // Each Select entry's text is the engine's own description of the band.
    EXPECT_EQ(selectMenu->subItems[1].text, engine->getEqText(1, 0, true, true));

    // The band alone: its own entry is disabled, "Unlink All" too; the clipboard
    // holds a band, so "Paste" is offered.
    select(1, 2);
    engine->copyEq(1, 2);
    const std::string alone = describe(panel->buildEqMenu());
    EXPECT_NE(alone.find("Link{200 301x* 202 203 - 350x 351}"), std::string::npos) << alone;
    EXPECT_NE(alone.find(" 401 40 400 "), std::string::npos) << alone;

    // One free cell: the two-cell types are disabled.
    for (int k = 5; k < 9; ++k)
        put(1, k, kBell, 100.0f * (k + 1));
    select(1, 2);
    std::string one = describe(panel->buildEqMenu());
    EXPECT_NE(one.find("New (Expert){" + expertIds(0, 1) + "}"), std::string::npos) << one;
    EXPECT_NE(one.find("Change EQ Type{" + expertIds(7000, 1) + "}"), std::string::npos) << one;

    // No free cell: "New" and "New (expert)" are disabled items, linking needs room.
    put(1, 9, kBell, 9000.0f);
    engine->applyMixer(mixer(), false);
    select(1, 2);
    const std::string full = describe(panel->buildEqMenu());
    EXPECT_NE(full.find("Link{200x 301x* 202x 203x - 350x 351x} - 10000x 10001x Change EQ Type{"
                        + expertIds(7000, 0) + "} 401 40x 400 - 402"),
              std::string::npos)
        << full;
    const std::vector<MenuItem> fullMenu = panel->buildEqMenu();
    // The disabled "new" item's text differs in case from the "New (Expert)" submenu, so find()
    // tells the two apart.
    const MenuItem* newItem = find(fullMenu, "New (expert)");
    ASSERT_NE(newItem, nullptr);
    EXPECT_FALSE(newItem->enabled);

    // No loudspeaker selected: no bands, no free cells, no copy, nothing to paste into.
    project().main.spk_select = -1;
    project().main.eq_select = 0;
    engine->projectImage.main = project().main;
    EXPECT_EQ(describe(panel->buildEqMenu()),
              "10000x Linkx{" + links4 + "} - 10000x 10001x Change EQ Typex{" + expertIds(7000, 0)
                  + "} 40x 400x - 402");
}

TEST_F(EqPanelTest, MenuTypeNamesAreTheSystemsOwn)
{
    select(0, -1);
    const std::vector<MenuItem> menu = panel->buildEqMenu();
    const MenuItem* basic = find(menu, "New");
    ASSERT_NE(basic, nullptr);
    Strings names;
    for (const MenuItem& i : basic->subItems)
        names.push_back(i.text);
    EXPECT_EQ(names, (Strings {"Bell", "Low Shelving (12dB/oct)", "High Shelving (12dB/oct)", "Low Pass (12dB/oct)",
                               "High Pass (12dB/oct)"}));
    const MenuItem* expert = find(menu, "New (Expert)");
    ASSERT_NE(expert, nullptr);
    // One entry per type in kExpertOrder. Entry 13 is type 19 and entry 25 is type 36.
    ASSERT_EQ(expert->subItems.size(), 26u);
    EXPECT_EQ(expert->subItems[13].text, "Low Pass Lw-R (12dB/oct)");
    EXPECT_EQ(expert->subItems[25].text, "High Shelving with Q (12dB/oct)");
}

TEST_F(EqPanelTest, EachMenuChoiceThroughTheButton)
{
    struct Case
    {
        const char* what;
        int id;
        std::function<void()> check;
    };
    // Ids follow the menu scheme above: a type code for "New", 200/300 + loudspeaker for link
    // entries, 1000 + cell for Select, and 7000 + type for Change EQ Type.
    const Case cases[] = {
        {"new Bell at 2000 Hz in the first free cell", 5,
         [] {
             EXPECT_EQ(mixer().eq[1][5].type, kBell);
             EXPECT_EQ(mixer().eq[1][5].freq, 2000.0f);
             EXPECT_EQ(engineState().project.main.eq_select, 5);
         }},
        {"link to loudspeaker 2", 202,
         [] {
             EXPECT_EQ(mixer().eq[2][0].type, kBell);
             EXPECT_EQ(mixer().groups[2][0], 7);
         }},
        {"the band's own entry unlinks the band", 301,
         [] {
             EXPECT_EQ(mixer().groups[1][0], 0);
             EXPECT_EQ(mixer().groups[3][5], 7);
             EXPECT_EQ(mixer().groups[0][2], 7);
         }},
        {"another loudspeaker's entry unlinks its copy", 303,
         [] {
             EXPECT_EQ(mixer().groups[3][5], 0);
             EXPECT_EQ(mixer().groups[1][0], 7);
             EXPECT_EQ(mixer().groups[0][2], 7);
             EXPECT_EQ(mixer().eq[3][5].type, kBell);
         }},
        {"unlink all", 350,
         [] {
             EXPECT_EQ(mixer().groups[1][0], 0);
             EXPECT_EQ(mixer().groups[3][5], 0);
             EXPECT_EQ(mixer().groups[0][2], 0);
         }},
        {"link all channels", 351,
         [] {
             for (int j = 0; j < 4; ++j) {
                 const std::vector<int> g = groupsOf(j);
                 EXPECT_NE(std::find(g.begin(), g.end(), 7), g.end()) << j;
             }
         }},
        {"delete", 400,
         [] {
             EXPECT_EQ(mixer().eq[1][0].type, 0);
             EXPECT_EQ(mixer().eq[3][5].type, 0);
             EXPECT_EQ(mixer().eq[1][2].type, kBell);
         }},
        {"copy", 401, [this] { EXPECT_EQ(engine->eqClipboardCells(), 1); }},
        {"select", 1002, [] { EXPECT_EQ(engineState().project.main.eq_select, 2); }},
        {"change the type across the group", 7003,
         [] {
             EXPECT_EQ(mixer().eq[1][0].type, kLowShelf);
             EXPECT_EQ(mixer().eq[3][5].type, kLowShelf);
         }},
        {"cancel", 402, [] { EXPECT_EQ(mixer().eq[1][0].type, kBell); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useBands();
        // The menu's answer is queued before the click, because the click opens the menu through
        // ui and takes the queued choice.
        ui.expectMenu().choose(c.id);
        click(panel->eqButton, panel->eqButton.getLocalBounds().getCentre().toFloat());
        c.check();
        // The panel shows the state after the choice.
        EXPECT_EQ(engine->projectImage.mixer.eq[1][0].type, mixer().eq[1][0].type);
        ui.expectAllAnswered();
        // Setting every cell back to type 0 empties the mixer, so the next useBands() starts from
        // the same state. Type 0 is not a two-cell type, so each put() touches exactly one cell.
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 10; ++k)
                put(j, k, 0, 2000.0f, 0.0f, 1.0f);
    }

    // Paste: the copied band goes into the first free cell.
    useBands();
    // Copies the Low Shelving band from cell 1. Cell 5 is loudspeaker 1's first free cell.
    engine->copyEq(1, 1);
    ui.expectMenu().choose(EQPanel::menuPaste);
    click(panel->eqButton, panel->eqButton.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(mixer().eq[1][5].type, kLowShelf);
    EXPECT_EQ(mixer().eq[1][5].freq, 500.0f);
}

TEST_F(EqPanelTest, ADismissedMenuStillRefreshes)
{
    useBands();
    // Changes only the image and skips the refresh, so the -1 below can only come from the refresh
    // the dismissed menu triggers.
    engine->projectImage.main.eq_select = 6;   // a free cell, not yet refreshed
    ui.expectMenu().escape();
    click(panel->eqButton, panel->eqButton.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ(panel->eqButton.getButtonText(), "No equalizer selected");
    EXPECT_EQ(engine->projectImage.main.eq_select, -1);
}

TEST_F(EqPanelTest, PictureWithABellSelected)
{
    useBands();
    mixer().apply_eq = 1;
    mixer().apply_eq_gain = -1.5f;
    engine->projectImage.mixer = mixer();
    // Reselects so the panel refreshes with the apply_eq settings written just above.
    select(1, 0);
    const juce::File png = zortest::saveSnapshot(*panel, "eq_panel_bell");
    EXPECT_TRUE(png.existsAsFile());
}

}  // namespace
