// Equaliser editing with the mouse on a result graph: a plot of the Overview's
// kind with the engine behind it, after a short measurement on the simulated
// room. Mouse gestures go through the window's peer at pixels taken from the
// plot's own axis mapping; menus are answered and read by the scripted host,
// and every choice is checked on the engine's cells.
#include "measured_fixture.h"

#include "gui_test_util.h"
#include "calibration/pages/OverviewComponent.h"
#include "widgets/DataDisplay2D.h"
#include "widgets/LogTransformation.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine_test::MeasuredEngineTest;
using engine_test::MeasuredSetup;
using zor::ui::MenuItem;
using Strings = std::vector<std::string>;

// The type codes double as menu ids. The new-band menu uses the type itself ("New EQ/Bell 5"), and
// the band menu uses 7000 plus the type, as the 7003 → kLowShelf and 7030 → kHp24 cases show.
// kHp24 + 1 is the code of the second cell of a two-cell band.
constexpr int kBell = 5, kLowShelf = 3, kHp24 = 30;
// Index 1 is the second loudspeaker, which menu headers and link entries name "S2".
constexpr int kCh = 1;   // the current loudspeaker ("S2")
// Type 0 marks a free cell: leaveFree looks for type 0, and "delete" expects it. The fields are
// type, frequency in Hz, gain in dB and Q.
const qly_eq_cell kFree {0, 1000.0f, 0.0f, 2.0f};

// A menu flattened to one line per entry: "Link/S1 200 +" (enabled), "-" disabled,
// "*" ticked; headers as "[text]", separators as "---".
void flatten(const std::vector<MenuItem>& items, const std::string& path, Strings& out, bool recurse = true)
{
    // Each line carries its parent's path, so a submenu's entries can be picked out by prefix with
    // under().
    for (const MenuItem& m : items) {
        switch (m.type) {
        case MenuItem::Type::Separator: out.push_back(path + "---"); break;
        case MenuItem::Type::Header: out.push_back(path + "[" + m.text + "]"); break;
        case MenuItem::Type::SubMenu:
            // The submenu's own line is the path plus " +" or " -", such as "Link/ +"; under()
            // relies on that two-character tail.
            out.push_back(path + m.text + "/" + (m.enabled ? " +" : " -"));
            // Nested entries get the submenu's text and a slash prepended, giving lines like
            // "Link/S1 200 +".
            if (recurse)
                flatten(m.subItems, path + m.text + "/", out);
            break;
        case MenuItem::Type::Item:
            // The id is printed, so a test can pair an entry's text with the id that the scripted
            // host answers with.
            out.push_back(path + m.text + " " + std::to_string(m.id) + (m.enabled ? " +" : " -")
                          + (m.ticked ? "*" : ""));
            break;
        }
    }
}

Strings flatten(const std::vector<MenuItem>& items, bool recurse = true)
{
    Strings out;
    // With recurse false, only the top level is listed. Submenus then appear as single lines such
    // as "Q (2.00)/ +", as the band menu's expectedTop does.
    flatten(items, "", out, recurse);
    return out;
}

// The entries of a flattened submenu ("Link/"), without the submenu's own line.
Strings under(const Strings& menu, const std::string& prefix)
{
    // Keeps lines that start with the prefix, except one exactly two characters longer. For
    // "Link/", the skipped line is the submenu's own "Link/ +", and an entry such as "Link/S1 200
    // +" is kept.
    Strings out;
    for (const std::string& line : menu)
        if (line.rfind(prefix, 0) == 0 && line.size() != prefix.size() + 2)
            out.push_back(line);
    return out;
}

bool has(const Strings& menu, const std::string& line)
{
    // Compares whole lines, so the id, the enabled sign and the tick must all match.
    return std::find(menu.begin(), menu.end(), line) != menu.end();
}

// Measures a four-loudspeaker, one-microphone room, then frees every cell of every loudspeaker. It
// leaves one 6 dB Bell at 1 kHz, Q 2, in S2's cell 0, and opens a kind-0 plot on the desktop for
// the tests to drive with the mouse.
class GraphEqEditing : public MeasuredEngineTest
{
protected:
    void SetUp() override
    {
        MeasuredEngineTest::SetUp();
        MeasuredSetup setup;
        setup.spks = 4;
        setup.mics = 1;
        ASSERT_NO_FATAL_FAILURE(measure(setup));
        qly_project& p = project();
        // Selects S2 and turns the equaliser display on in the overview, detail and waterfall
        // settings. The Detail-plot test later shows editing depends on detail.eq_plot.
        p.main.spk_select = kCh;
        p.overview.eq_show = 1;
        p.detail.eq_plot = 1;
        p.waterfall.eq = 1;
        // Also zeroes apply_tc and the bass high-pass frequency, so the cells written below are
        // the only equaliser settings the fixture chooses.
        p.mixer.apply_tc = 0;
        p.mixer.bass_hp_Hz = 0.0f;
        for (int j = 0; j < QLY_PROJECT_SPKS; ++j)
            for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
                p.mixer.eq[j][k] = kFree;
                p.mixer.groups[j][k] = 0;
            }
        // The engine keeps its own copy of the project; it is refreshed here once, and put() keeps
        // its mixer in step afterwards.
        engine->projectImage = p;
        put(kCh, 0, {kBell, 1000.0f, 6.0f, 2.0f});

        // The Overview's computation gives the EQ curve its offset on the graph.
        QLYDelegate::ViewCurves curves;
        // Marks the Overview view dirty so computeOverviewPlot recomputes, which gives the engine
        // an EQ plot offset to report.
        engine->viewDirty[QLYDelegate::viewOverview] = true;
        engine->computeOverviewPlot(curves);
        ASSERT_GT(curves.n, 0);
        offset = engine->getEqPlotOffset(0);
        // A zero offset would let a pixel mapping that ignores the offset pass unnoticed, so setup
        // stops here instead.
        ASSERT_NE(offset, 0.0f) << "the test means to show the offset at work";

        // Built last because makePlot reads the offset for its y range.
        plot = makePlot(0);
    }

    void TearDown() override
    {
        // The plot holds the engine's raw pointer, so it is destroyed before the base fixture
        // tears the engine down.
        plot.reset();
        MeasuredEngineTest::TearDown();
    }

    // A plot of the given kind, 1236 x 440 (a 1200 x 411 plot area), 20 Hz .. 20 kHz,
    // the EQ curve's -20 .. +20 dB around its offset.
    std::unique_ptr<DataDisplay2D> makePlot(int kind)
    {
        auto p = std::make_unique<DataDisplay2D>(engine.get(), kind);
        // The x axis is in kHz on a logarithmic scale, shared by every plot the fixture makes.
        p->xTransformation = &logX;
        setXRange(*p, 0.02, 20.0);
        // The y range is 40 dB centred on the kind's offset, so EQ level 0 lies mid-height. Kinds
        // above 2 get offset 0.
        p->yMin = offsetOf(*p) - 20.0;
        p->yMax = offsetOf(*p) + 20.0;
        p->setSize(1236, 440);
        p->setVisible(true);
        // A desktop window gives the plot a peer, which mouseAt needs to inject events.
        p->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        return p;
    }
    static void setXRange(DataDisplay2D& p, double lo, double hi)
    {
        // Bounds are in kHz, so 0.02 .. 20 is 20 Hz .. 20 kHz.
        p.xMin = lo;
        p.xMax = hi;
    }

    // Writes a cell into the project and the image and lets the library know.
    void put(int spk, int k, qly_eq_cell c, int id = 0)
    {
        // Writes the project first, then copies the whole mixer into the engine's image, then
        // updates the library. Without the copy, the engine would keep the old cells.
        project().mixer.eq[spk][k] = c;
        project().mixer.groups[spk][k] = id;
        engine->projectImage.mixer = project().mixer;
        engine->updateLibraryParams(false);
    }
    // Fills the current channel's free cells but n with flat Bells far above 1 kHz.
    void leaveFree(int n)
    {
        // Stops once free equals n. For example, with 9 free cells and n = 1, the first 8 free
        // cells are filled and one stays free.
        int free = engine->countFreeEqSlots(kCh);
        for (int k = 0; k < project().mixer.neq && free > n; ++k)
            if (cell(kCh, k).type == 0) {
                // Each filler has 0 dB gain, so the curve's shape is unchanged. Its frequency is 3
                // kHz plus 1 kHz per index, well away from the 1 kHz band and the 100 Hz click
                // point.
                put(kCh, k, {kBell, 3000.0f + 1000.0f * k, 0.0f, 2.0f});
                --free;
            }
    }
    static qly_eq_cell& cell(int spk, int k) { return project().mixer.eq[spk][k]; }
    static int& group(int spk, int k) { return project().mixer.groups[spk][k]; }

    // The current channel's EQ curve (dB) at hz.
    static float levelAt(float hz)
    {
        float power = 0.0f;
        // The frequency is truncated to whole Hz for the library call.
        EXPECT_EQ(qly_freqplotspkeq(&engineState().analysis, kCh, static_cast<int>(hz), 0, &power), QLY_OK);
        // The library reports power, turned into dB here; a zero power would give minus infinity.
        return 10.0f * std::log10(power);
    }

    // The offset of the plot's EQ curve on the graph.
    float offsetOf(const DataDisplay2D& p) const
    {
        // Only kinds 0 to 2 have an EQ offset; any other kind draws the curve at offset 0.
        return p.plotKind >= 0 && p.plotKind <= 2 ? engine->getEqPlotOffset(p.plotKind) : 0.0f;
    }
    // The pixel of a point given in kHz and in dB on the EQ curve's scale.
    juce::Point<float> at(DataDisplay2D& p, double kHz, double db) const
    {
        // Both coordinates are rounded to whole pixels, as the mouse events carry them.
        return {std::round(p.xToPixel(kHz)), std::round(p.yToPixel(db + offsetOf(p)))};
    }
    // The pixel on the EQ curve in the column of hz: the level is taken at the
    // frequency to which the plot rounds that column.
    juce::Point<float> onCurve(DataDisplay2D& p, float hz)
    {
        // Finds the pixel column of hz, then hovers there at the offset level so the plot computes
        // cursorX for that column.
        const float column = std::round(p.xToPixel(hz / 1000.0));
        move(p, {column, std::round(p.yToPixel(offsetOf(p)))});
        EXPECT_TRUE(std::isfinite(p.cursorX));
        // The plot rounds the column's frequency to a step, such as 20 Hz just above 1 kHz. The
        // level is taken at that rounded frequency, not at hz, so the returned y lies on the curve
        // the plot actually hits.
        const float cursorHz = static_cast<float>(p.cursorX * 1000.0);
        return {column, std::round(p.yToPixel(levelAt(cursorHz) + offsetOf(p)))};
    }
    // A band sits on its own curve, so its pixel is found the same way as any point on the curve.
    juce::Point<float> onBand(DataDisplay2D& p, float hz) { return onCurve(p, hz); }
    // Empties every cell of the four loudspeakers.
    void clearCells()
    {
        // Only the four measured loudspeakers are cleared, then the fixture's 1 kHz Bell is
        // restored through put().
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
                project().mixer.eq[j][k] = kFree;
                project().mixer.groups[j][k] = 0;
            }
        put(kCh, 0, {kBell, 1000.0f, 6.0f, 2.0f});
    }

    // ---- Mouse through the peer ----------------------------------------------------------
    void mouseAt(juce::Component& c, juce::Point<float> pos, bool buttonDown)
    {
        // Fails the current test if the component has no peer, which happens when it was never
        // added to the desktop.
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        time += 300;   // far enough apart that no two clicks make a double-click
        // The position is converted from c's coordinates to the peer's top component, so events
        // reach c at the intended local pixel.
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(&c, pos),
                               buttonDown ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time);
    }
    void move(juce::Component& c, juce::Point<float> pos) { mouseAt(c, pos, false); }
    // Moves to the first point, presses, moves through the others and releases at the last.
    void drag(juce::Component& c, const std::vector<juce::Point<float>>& points)
    {
        // Hovers first without a button so the plot sees a move before the press.
        mouseAt(c, points.front(), false);
        // The first pass presses at the first point. Later passes are drags with the button held,
        // and the final call without the button releases at the last point.
        for (const auto& p : points)
            mouseAt(c, p, true);
        mouseAt(c, points.back(), false);
    }
    // A single-point drag hovers, presses and releases at the same pixel.
    void click(juce::Component& c, juce::Point<float> pos) { drag(c, {pos}); }

    // The last menu shown, flattened.
    Strings lastMenu() const
    {
        // Walks the prompts newest first, so a test sees the menu from its own click even after
        // earlier menus.
        const auto prompts = ui.prompts();
        for (auto it = prompts.rbegin(); it != prompts.rend(); ++it)
            if (it->kind == zor::ui::PromptKind::Menu)
                return flatten(it->menu);
        return {};
    }
    int menusShown() const
    {
        int n = 0;
        // Counts menu prompts over the whole test, so callers compare against the total shown so
        // far.
        for (const auto& p : ui.prompts())
            n += p.kind == zor::ui::PromptKind::Menu;
        return n;
    }

    float offset = 0.0f;
    LogTransformation logX;
    std::unique_ptr<DataDisplay2D> plot;
    // Event times start from the real clock and only grow, in steps of 300 ms per event.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// ---- Hover ---------------------------------------------------------------------------------

TEST_F(GraphEqEditing, HoverNamesTheBandOrOffersANewOne)
{
    struct Case
    {
        const char* what;
        juce::Point<float> pos;
        std::string label;
        const char* hint;
    };
    // Each onBand or onCurve call here also moves the mouse, so the pixels are worked out before
    // the loop hovers over them again.
    const Case cases[] = {
        {"on the band", onBand(*plot, 1000.0f), "Bell 6.0dB Q2.0", "Click to add a new EQ"},
        {"on the curve", onCurve(*plot, 100.0f), "", "Click to add a new EQ"},
        {"above the band", onBand(*plot, 1000.0f) - juce::Point<float>(0.0f, 10.0f), "", nullptr},
        {"beside the band, on the curve", onBand(*plot, 1150.0f), "", "Click to add a new EQ"},
        {"in the margin", {5.0f, 100.0f}, "", nullptr},
    };
    for (const Case& c : cases) {
        move(*plot, c.pos);
        EXPECT_EQ(plot->eqLabel, c.label) << c.what;
        EXPECT_STREQ(plot->hintText, c.hint) << c.what;
        // The snapshot name is built from the case text. "beside the band, on the curve" becomes
        // "graph_eq_hover_beside_the_band_on_the_curve".
        zortest::saveSnapshot(*plot, juce::String("graph_eq_hover_") + juce::String(c.what).replace(" ", "_")
                                         .removeCharacters(","));
    }

    // The label follows the engine: a Low Shelving shows its gain only.
    put(kCh, 0, {kLowShelf, 1000.0f, 4.0f, 1.0f});
    // The band's pixel is found again after the type change, because the shelf moves the curve.
    move(*plot, onBand(*plot, 1000.0f));
    EXPECT_EQ(plot->eqLabel, "Low Shelving (12dB/oct) 4.0dB");
}

// ---- Drag ----------------------------------------------------------------------------------

TEST_F(GraphEqEditing, DragMovesTheBandToTheRoundedCursor)
{
    // Each case centres the plot's frequency axis on a value, so that the middle
    // pixel column of the 1200-pixel plot area maps onto it exactly.
    struct Case
    {
        double kHz;        // where the pointer is released
        float storedHz;    // the band's frequency afterwards
        double db;         // the release level on the EQ curve's scale
    };
    const Case cases[] = {
        {12.34, 12300.0f, 3.0},    // 100 Hz steps above 5 kHz
        {0.1504, 150.0f, 8.5},     // 1 Hz steps up to 200 Hz
        {2.345, 2350.0f, -4.0},    // 50 Hz steps up to 5 kHz
    };
    for (const Case& c : cases) {
        put(kCh, 0, {kBell, 1000.0f, 6.0f, 2.0f});
        // On the log axis, the bounds c.kHz / 100 and c.kHz * 100 have c.kHz as their geometric
        // mean. So pixel 600 of the 1200-wide area maps exactly onto c.kHz, for example 0.1234 ..
        // 1234 kHz for 12.34.
        setXRange(*plot, c.kHz / 100.0, c.kHz * 100.0);
        const juce::Rectangle<int> area = plot->getPlotRect();
        ASSERT_EQ(area.getWidth(), 1200);
        // The curve's level at the band before the drag is the base for the gain the release
        // should set.
        const float curveAtBand = levelAt(1000.0f);
        const juce::Point<float> release(static_cast<float>(area.getX() + 600), at(*plot, c.kHz, c.db).y);

        // Press and drag are sent one by one, not through drag(), so the state between press and
        // release can be checked.
        mouseAt(*plot, onBand(*plot, 1000.0f), false);
        mouseAt(*plot, onBand(*plot, 1000.0f), true);
        EXPECT_EQ(plot->grabbedEq, 0);
        EXPECT_TRUE(plot->showDrag);
        mouseAt(*plot, release, true);
        EXPECT_TRUE(plot->showDrag);
        EXPECT_FLOAT_EQ(cell(kCh, 0).freq, 1000.0f) << "the band stays until the release";
        if (c.storedHz == 12300.0f)
            zortest::saveSnapshot(*plot, "graph_eq_dragging");
        // The cursor level is read before the release, and the stored gain is derived from it.
        const double cursorY = plot->cursorY;
        mouseAt(*plot, release, false);

        // The release frequency is rounded to the step of its range: 12.34 kHz becomes 12300 Hz,
        // 150.4 Hz becomes 150 Hz, and 2345 Hz becomes 2350 Hz.
        EXPECT_FLOAT_EQ(cell(kCh, 0).freq, c.storedHz) << c.kHz;
        // The new gain is the old 6 dB moved by the release level minus the curve's level at the
        // band, rounded to 0.1 dB. For example, a curve at 6.0 dB and a release at 3.0 store 3.0 +
        // 6.0 - 6.0 = 3.0.
        EXPECT_NEAR(cell(kCh, 0).gain, std::round(10.0f * (static_cast<float>(cursorY) + 6.0f - curveAtBand)) / 10.0f,
                    1e-4)
            << c.kHz;
        EXPECT_NEAR(cursorY, c.db, 0.15) << "the release level on the EQ curve's scale";
        EXPECT_EQ(cell(kCh, 0).type, kBell);
        EXPECT_FLOAT_EQ(cell(kCh, 0).qfct, 2.0f);
        EXPECT_FALSE(plot->showDrag);
        EXPECT_EQ(plot->grabbedEq, -1);
    }
    // A drag, even one from a press on a band, never opens a menu.
    EXPECT_EQ(menusShown(), 0);
}

TEST_F(GraphEqEditing, OneStepAwayIsADragAndOutsideTheAreaNothing)
{
    // The first pixel to the right of the band that the plot rounds to the next step.
    const juce::Point<float> band = onBand(*plot, 1000.0f);
    move(*plot, band);
    const double pressX = plot->cursorX;
    juce::Point<float> next = band;
    // Steps right one pixel at a time until the rounded cursor frequency changes, giving up after
    // 20 pixels.
    while (plot->cursorX == pressX && next.x < band.x + 20.0f) {
        next.x += 1.0f;
        move(*plot, next);
    }
    ASSERT_NEAR(plot->cursorX - pressX, 0.02, 1e-9) << "one 20 Hz step just above 1 kHz";

    // Pressing on the band and releasing one step away counts as a drag, not a click, so the band
    // moves by 20 Hz and no menu opens.
    drag(*plot, {band, next});
    EXPECT_FLOAT_EQ(cell(kCh, 0).freq, 1020.0f);
    EXPECT_EQ(menusShown(), 0);

    // Released in the margin: nothing changes, and the grabbed band is kept
    // until the next press.
    const qly_mixer before = project().mixer;
    // The band was moved to 1020 Hz above, so it is grabbed there. The release is at x = 5 in the
    // margin, at the band's old height.
    drag(*plot, {onBand(*plot, 1020.0f), {5.0f, band.y}});
    // Comparing the whole mixer bytewise shows that no field changed at all.
    EXPECT_EQ(0, std::memcmp(&before, &project().mixer, sizeof before));
    EXPECT_EQ(plot->grabbedEq, 0);
    EXPECT_FALSE(plot->showDrag);
}

// ---- Band menu -----------------------------------------------------------------------------

TEST_F(GraphEqEditing, ClickOnABandSelectsItAndOpensTheBandMenu)
{
    // A second band with its selection set in both the project and the engine state shows that
    // clicking the first band moves the selection back to index 0 in both.
    put(kCh, 1, {kLowShelf, 5000.0f, 0.0f, 1.0f});
    project().main.eq_select = engineState().project.main.eq_select = 1;
    // The scripted host dismisses the next menu, so the click only selects and nothing is chosen.
    ui.expectMenu().escape();
    click(*plot, onBand(*plot, 1000.0f));
    EXPECT_EQ(project().main.eq_select, 0);
    EXPECT_EQ(engine->projectImage.main.eq_select, 0);
    EXPECT_FALSE(plot->showDrag);
    EXPECT_EQ(plot->grabbedEq, -1);

    const Strings menu = lastMenu();
    // The top level is read from the newest prompt without recursion, so submenus appear as one
    // line each.
    const Strings top = flatten(ui.prompts().back().menu, false);
    const Strings expectedTop = {"[Bell S2]", "Link/ +", "Q (2.00)/ +", "Change EQ Type/ +", "---",
                                 "Copy 401 +", "Delete 400 +", "---", "Cancel 402 +"};
    EXPECT_EQ(top, expectedTop);

    // Link ids are 200 plus the channel for a channel not in the band's link, and 300 plus the
    // channel for one in it. The current channel's own entry is ticked and, when it is alone,
    // disabled.
    const Strings link = {"Link/S1 200 +", "Link/S2 301 -*", "Link/S3 202 +", "Link/S4 203 +", "Link/---",
                          "Link/Unlink All 350 -", "Link/Link All Channels 351 +"};
    EXPECT_EQ(under(menu, "Link/"), link);

    Strings q;
    const char* qTexts[] = {"0.5", "0.6", "0.8", "1.0", "1.2", "1.4", "1.6", "1.8", "2.0", "2.5",
                            "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "10.0", "12.0", "14.0", "16.0"};
    // Q ids run from 101 to 120 in the order of qTexts, so 105 is 1.2 and 120 is 16.0.
    for (int i = 0; i < 20; ++i)
        q.push_back(std::string("Q (2.00)/") + qTexts[i] + " " + std::to_string(101 + i) + " +");
    EXPECT_EQ(under(menu, "Q (2.00)/"), q);

    const Strings types = under(menu, "Change EQ Type/");
    // The type list holds 26 entries, from Bell (7005) to the Q high shelf (7036).
    ASSERT_EQ(types.size(), 26u);
    EXPECT_EQ(types.front(), "Change EQ Type/Bell 7005 +");
    EXPECT_EQ(types[3], "Change EQ Type/Low Shelving (18dB/oct) 7009 +");
    EXPECT_EQ(types.back(), "Change EQ Type/High Shelving with Q (12dB/oct) 7036 +");
}

TEST_F(GraphEqEditing, BandMenuEnablingFollowsLinksRoomAndType)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        Strings expected;   // entries that must be in the menu
    };
    const Case cases[] = {
        {"linked to S4 at another index",
         [&] {
             // Group id 7 on both cells links S2's cell 0 with S4's cell 4. A link need not share
             // a cell index.
             put(kCh, 0, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
             put(3, 4, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
         },
         {"[Bell S2 S4]", "Link/S1 200 +", "Link/S2 301 +*", "Link/S4 303 +*", "Link/Unlink All 350 +",
          "Link/Link All Channels 351 +"}},
        {"linked to every channel",
         [&] {
             put(kCh, 0, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
             // Cell 2 of each other channel carries group 7, so every channel is linked and "Link
             // All Channels" is disabled.
             for (int j : {0, 2, 3})
                 put(j, 2, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
         },
         {"[Bell S1 S2 S3 S4]", "Link/S1 300 +*", "Link/Link All Channels 351 -", "Link/Unlink All 350 +"}},
        {"no free cell",
         [&] { leaveFree(0); },
         {"Link/S1 200 -", "Link/S3 202 -", "Link/Link All Channels 351 -",
          "Change EQ Type/Bell 7005 +", "Change EQ Type/Low Shelving (18dB/oct) 7009 -",
          "Change EQ Type/High Pass Lw-R (24dB/oct) 7032 -"}},
        {"one free cell, a two-cell band",
         [&] {
             put(kCh, 0, {kHp24, 1000.0f, 6.0f, 2.0f});
             put(kCh, 1, {kHp24 + 1, 1000.0f, 6.0f, 2.0f});
             // The band occupies cells 0 and 1, and one other cell is left free. Q appears as a
             // disabled plain item with id 9999 instead of a submenu.
             leaveFree(1);
         },
         {"[High Pass (24dB/oct) S2]", "Link/S1 200 -", "Q 9999 -", "Change EQ Type/Low Shelving (18dB/oct) 7009 +"}},
        {"a shelf without Q",
         [&] { put(kCh, 0, {kLowShelf, 1000.0f, 6.0f, 2.0f}); },
         {"[Low Shelving (12dB/oct) S2]", "Q 9999 -", "Link/S1 200 +"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the fixture's single Bell, so the previous case's links and
        // fillers don't leak in.
        clearCells();
        c.arrange();
        ui.expectMenu().escape();
        const qly_mixer before = project().mixer;
        click(*plot, onBand(*plot, 1000.0f));
        const Strings menu = lastMenu();
        for (const std::string& line : c.expected)
            EXPECT_TRUE(has(menu, line)) << line;
        // A menu that was escaped must leave the mixer byte for byte as before.
        EXPECT_EQ(0, std::memcmp(&before, &project().mixer, sizeof before)) << "a dismissed menu changes nothing";
    }
}

TEST_F(GraphEqEditing, EachBandMenuChoiceActsOnTheEngine)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        int id;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Q 1.2", [] {}, 105, [] { EXPECT_FLOAT_EQ(cell(kCh, 0).qfct, 1.2f); }},
        {"Q 16.0", [] {}, 120, [] { EXPECT_FLOAT_EQ(cell(kCh, 0).qfct, 16.0f); }},
        {"link S3", [] {}, 202,
         [] {
             ASSERT_NE(group(kCh, 0), 0);
             EXPECT_EQ(cell(2, 0).type, kBell);
             EXPECT_EQ(group(2, 0), group(kCh, 0));
         }},
        {"unlink own",
         [&] {
             // Both cells join group 7, S2's cell keeping its own values, so choosing S2's own
             // ticked entry (301) unlinks it.
             put(3, 4, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
             put(kCh, 0, cell(kCh, 0), 7);
         },
         301,
         [] {
             EXPECT_EQ(group(kCh, 0), 0);
             EXPECT_EQ(group(3, 4), 0) << "a group left with one member is dissolved";
         }},
        // S4's copy sits at cell 4; its cell 0 carries another group, which stays.
        {"unlink S4's copy",
         [&] {
             put(kCh, 0, cell(kCh, 0), 7);
             put(2, 0, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
             put(3, 4, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
             // The second group, 9, ties S1's and S4's cell 0, and must survive unlinking S4's
             // copy of group 7.
             put(3, 0, {kBell, 200.0f, 1.0f, 2.0f}, 9);
             put(0, 0, {kBell, 200.0f, 1.0f, 2.0f}, 9);
         },
         303,
         [] {
             EXPECT_EQ(group(3, 4), 0);
             EXPECT_EQ(group(3, 0), 9);
             EXPECT_EQ(group(0, 0), 9);
             EXPECT_EQ(group(kCh, 0), 7);
             EXPECT_EQ(group(2, 0), 7);
         }},
        {"unlink all",
         [&] {
             put(kCh, 0, cell(kCh, 0), 7);
             put(2, 0, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
             put(3, 4, {kBell, 1000.0f, 6.0f, 2.0f}, 7);
         },
         350,
         [] {
             EXPECT_EQ(group(kCh, 0), 0);
             EXPECT_EQ(group(2, 0), 0);
             EXPECT_EQ(group(3, 4), 0);
         }},
        {"link all", [&] { put(3, 0, {kLowShelf, 200.0f, 1.0f, 1.0f}); }, 351,
         [] {
             const int id = group(kCh, 0);
             ASSERT_NE(id, 0);
             EXPECT_EQ(group(0, 0), id);
             EXPECT_EQ(group(2, 0), id);
             EXPECT_EQ(group(3, 1), id) << "S4's first free cell";
             EXPECT_EQ(cell(3, 0).type, kLowShelf);
         }},
        {"delete", [] {}, 400, [] { EXPECT_EQ(cell(kCh, 0).type, 0); }},
        {"copy", [] {}, 401,
         [&] {
             EXPECT_EQ(engine->eqClipboardCells(), 1);
             EXPECT_EQ(cell(kCh, 0).type, kBell);
         }},
        {"change type", [] {}, 7003, [] { EXPECT_EQ(cell(kCh, 0).type, kLowShelf); }},
        {"change to a two-cell type", [] {}, 7030,
         [] {
             EXPECT_EQ(cell(kCh, 0).type, kHp24);
             EXPECT_EQ(cell(kCh, 1).type, kHp24 + 1);
         }},
        {"cancel", [] {}, 402, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearCells();
        c.arrange();
        const qly_mixer before = project().mixer;
        // The scripted host answers the next menu with c.id, so the click applies that choice
        // directly.
        ui.expectMenu().choose(c.id);
        click(*plot, onBand(*plot, 1000.0f));
        c.check();
        // After every choice the engine's image must match the project's mixer byte for byte.
        EXPECT_EQ(0, std::memcmp(&engine->projectImage.mixer, &project().mixer, sizeof(qly_mixer)));
        // Copy and Cancel must leave the mixer exactly as before.
        if (c.id == 402 || c.id == 401) {
            EXPECT_EQ(0, std::memcmp(&before, &project().mixer, sizeof before));
        }
    }
}

// ---- New-band menu -------------------------------------------------------------------------

TEST_F(GraphEqEditing, NewBandMenuEnablingFollowsFreeCellsAndClipboard)
{
    // Copies a cell through S3's cell 0. Its contents stay in place, and later cases overwrite it.
    const auto copyToClipboard = [&](qly_eq_cell c) {
        put(2, 0, c);
        engine->copyEq(2, 0);
    };
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        Strings expected;
        Strings absent;
    };
    // These cases don't clear cells, so the fillers and clipboard from one case remain in the
    // next. Order matters: "no free cell" fills the last free cell left by the cases before it.
    const Case cases[] = {
        {"nine free cells, empty clipboard", [] {},
         {"New EQ/ +", "New EQ/Bell 5 +", "New EQ/Low Shelving (12dB/oct) 3 +", "New EQ/High Pass (12dB/oct) 2 +",
          "New EQ (Expert)/ +", "New EQ (Expert)/Low Shelving (18dB/oct) 9 +",
          "New EQ (Expert)/High Shelving with Q (12dB/oct) 36 +", "Paste EQ 40 -", "Cancel 10000 +"},
         {}},
        {"one free cell, one-cell clipboard",
         [&] {
             leaveFree(1);
             copyToClipboard({kBell, 500.0f, 2.0f, 3.0f});
         },
         {"New EQ/Bell 5 +", "New EQ (Expert)/Bell 5 +", "New EQ (Expert)/Low Shelving (18dB/oct) 9 -",
          "New EQ (Expert)/Low Shelving (24dB/oct) 11 -", "New EQ (Expert)/High Pass Lw-R (24dB/oct) 32 -",
          "New EQ (Expert)/High Pass with Q (12dB/oct) 34 +", "Paste EQ 40 +"},
         {}},
        {"one free cell, two-cell clipboard",
         [&] {
             leaveFree(1);
             copyToClipboard({kHp24, 500.0f, 0.0f, 2.0f});
         },
         {"Paste EQ 40 -"}, {}},
        {"no free cell",
         [&] {
             leaveFree(0);
             copyToClipboard({kBell, 500.0f, 2.0f, 3.0f});
         },
         {"New EQ 10000 -", "New EQ (Expert) 10001 -", "Paste EQ 40 -", "Cancel 10000 +"},
         {"New EQ/ +", "New EQ (Expert)/ +"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        ui.expectMenu().escape();
        const qly_mixer before = project().mixer;
        click(*plot, onCurve(*plot, 100.0f));
        const Strings menu = lastMenu();
        for (const std::string& line : c.expected)
            EXPECT_TRUE(has(menu, line)) << line;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(has(menu, line)) << line;
        // When the submenus are there, the plain list has 5 types and the expert list has 26.
        if (has(menu, "New EQ/ +")) {
            EXPECT_EQ(under(menu, "New EQ/").size(), 5u);
            EXPECT_EQ(under(menu, "New EQ (Expert)/").size(), 26u);
        }
        EXPECT_EQ(0, std::memcmp(&before, &project().mixer, sizeof before));
        // After the menu, the plot has cleared its press position and grabbed no band.
        EXPECT_EQ(plot->pressX, -1.0);
        EXPECT_EQ(plot->grabbedEq, -1);
    }
    // The menu ends with "Paste EQ" and "Cancel".
    const Strings menu = lastMenu();
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[menu.size() - 2], "Paste EQ 40 -");
    EXPECT_EQ(menu.back(), "Cancel 10000 +");
}

TEST_F(GraphEqEditing, NewBandChoicesAddOrPasteAtThePointer)
{
    const juce::Point<float> onCurve100 = onCurve(*plot, 100.0f);
    move(*plot, onCurve100);
    // The new band takes the frequency the cursor rounds to, so the test reads it back from
    // cursorX rather than assuming 100 Hz.
    const float hz = static_cast<float>(plot->cursorX * 1000.0);
    EXPECT_NEAR(hz, 100.0f, 1.0f);

    // Id 5 in the new-band menu is Bell, the type code itself.
    ui.expectMenu().choose(kBell);
    click(*plot, onCurve100);
    EXPECT_EQ(cell(kCh, 1).type, kBell);
    EXPECT_FLOAT_EQ(cell(kCh, 1).freq, hz);
    EXPECT_FLOAT_EQ(cell(kCh, 1).gain, 0.0f);
    EXPECT_FLOAT_EQ(cell(kCh, 1).qfct, 2.0f);
    // The new band lands in the first free cell, index 1, and becomes the selected band.
    EXPECT_EQ(project().main.eq_select, 1);

    // "Paste EQ" puts the clipboard into the first free cell, unlinked.
    put(0, 0, {kLowShelf, 300.0f, -3.0f, 1.0f}, 4);
    // The source cell has group 4; the pasted copy must not carry it.
    engine->copyEq(0, 0);
    ui.expectMenu().choose(40);
    click(*plot, onCurve(*plot, 30.0f));
    EXPECT_EQ(cell(kCh, 2).type, kLowShelf);
    EXPECT_FLOAT_EQ(cell(kCh, 2).freq, 300.0f);
    EXPECT_FLOAT_EQ(cell(kCh, 2).gain, -3.0f);
    EXPECT_EQ(group(kCh, 2), 0);

    // "Cancel" adds nothing.
    const qly_mixer before = project().mixer;
    ui.expectMenu().choose(10000);
    click(*plot, onCurve(*plot, 50.0f));
    EXPECT_EQ(0, std::memcmp(&before, &project().mixer, sizeof before));

    // A two-cell type from the expert list takes two cells.
    ui.expectMenu().choose(kHp24);
    click(*plot, onCurve(*plot, 5000.0f));
    EXPECT_EQ(cell(kCh, 3).type, kHp24);
    EXPECT_EQ(cell(kCh, 4).type, kHp24 + 1);
    // The band takes S2's next free cells, 3 and 4. The 50 Hz tolerance allows for the rounding of
    // the clicked column.
    EXPECT_NEAR(cell(kCh, 3).freq, 5000.0f, 50.0f);
}

// ---- Where nothing happens -----------------------------------------------------------------

TEST_F(GraphEqEditing, NothingOnAKindThreePlotOrWithTheDetailEqualiserOff)
{
    const qly_mixer before = project().mixer;
    // One plot window at a time: a window on top hides the others from the mouse.
    const auto tryEverything = [&](DataDisplay2D& p) {
        // Each step below tries one kind of edit: hover, press on the band, drag, and clicks on
        // the band and on the curve.
        SCOPED_TRACE(p.plotKind);
        move(p, onBand(p, 1000.0f));
        EXPECT_EQ(p.eqLabel, "");
        EXPECT_EQ(p.hintText, nullptr);
        mouseAt(p, onBand(p, 1000.0f), true);
        EXPECT_EQ(p.grabbedEq, -1);
        mouseAt(p, at(p, 3.0, 10.0), true);
        EXPECT_FALSE(p.showDrag);
        mouseAt(p, at(p, 3.0, 10.0), false);
        click(p, onBand(p, 1000.0f));
        click(p, onCurve(p, 100.0f));
    };
    // The temporary kind-3 plot and its window are destroyed at the end of this statement, before
    // the Detail plot opens.
    tryEverything(*makePlot(3));
    // Kind 1 is the Detail plot. With detail.eq_plot off, it must ignore all equaliser editing.
    project().detail.eq_plot = 0;
    auto detail = makePlot(1);
    tryEverything(*detail);
    EXPECT_EQ(0, std::memcmp(&before, &project().mixer, sizeof before));
    // Neither plot opened a menu, and the earlier dismissed or unused prompts don't count since
    // none were shown.
    EXPECT_EQ(menusShown(), 0);

    // The Detail plot edits once its view shows the equaliser again.
    project().detail.eq_plot = 1;
    move(*detail, onBand(*detail, 1000.0f));
    EXPECT_EQ(detail->eqLabel, "Bell 6.0dB Q2.0");
    ui.expectMenu().escape();
    click(*detail, onBand(*detail, 1000.0f));
    EXPECT_EQ(menusShown(), 1);
}

// ---- On the Overview view ------------------------------------------------------------------

// The band markers the Overview draws are where the mouse finds the bands.
TEST_F(GraphEqEditing, TheOverviewsDrawnMarkerIsWhereTheBandIsFound)
{
    // The fixture's plot window is closed so that only the Overview's window takes the mouse.
    plot.reset();
    OverviewComponent view(*engine);
    view.setSize(1236, 640);
    view.setVisible(true);
    view.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    // Marks the Overview dirty so updateFromParameters recomputes its curves, including the band
    // markers.
    engine->viewDirty[QLYDelegate::viewOverview] = true;
    view.updateFromParameters();
    GraphDisplay& graph = *view.getGraphDisplay();

    const GraphCurve* markers = nullptr;
    for (int i = 0; i < view.getNumCurves(); ++i)
        if (view.getCurve(i).kind == QLYDelegate::curveEqMarkers)
            markers = &view.getCurve(i);
    ASSERT_NE(markers, nullptr);
    // The fixture's single band gives exactly one marker.
    ASSERT_EQ(markers->numPoints, 1);
    // The marker's data point goes through the graph's own mapping, rounded like the mouse events,
    // so the test checks that the drawn marker and the hit test agree.
    const juce::Point<float> marker(std::round(graph.xToPixel(markers->x[0])),
                                    std::round(graph.yToPixel(markers->y[0])));
    move(graph, marker);
    EXPECT_EQ(graph.eqLabel, "Bell 6.0dB Q2.0");

    // Id 401 is Copy, which fills the clipboard with the band's one cell without changing the
    // mixer.
    ui.expectMenu().choose(401);
    click(graph, marker);
    EXPECT_EQ(engine->eqClipboardCells(), 1);
    EXPECT_EQ(lastMenu().front(), "[Bell S2]");
    zortest::saveSnapshot(view, "graph_eq_overview_band_label");
}

}  // namespace
