// The tuning pane that stacks the six panels, the minimised pane with its five
// apply toggles and the splitter bar that switches between them, with the
// engine online on the simulated unit.
#include "gui_test_util.h"
#include "panel_fixture.h"

#include "calibration/app/CalibrateLayoutComponent.h"
#include "calibration/pages/EQPaneComponent.h"
#include "calibration/pages/EQPaneComponentSmall.h"
#include "calibration/pages/SplitterBar.h"
#include "calibration/tuning/NameSlot.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using panel_test::PanelTest;
using Codes = std::vector<int>;
using Rect = juce::Rectangle<int>;

class PaneTest : public PanelTest
{
protected:
    void TearDown() override
    {
        // The panes are destroyed before the engine is torn down, so they leave its listener list
        // while it still exists.
        small.reset();
        full.reset();
        PanelTest::TearDown();
    }

    // The engine's image of the mixer, distinct from project().mixer.
    qly_mixer& image() { return engine->projectImage.mixer; }

    // The set-up's loudspeakers: n of them, named "S1".."Sn".
    void useSpeakers(int n)
    {
        // Only the first n names and channel map entries are written; the whole measurement is
        // then copied to the project so both copies agree.
        qly_measurement_settings& m = engine->projectImage.measurement;
        m.nchan_spk = n;
        for (int i = 0; i < n; ++i) {
            name_slot::write(m.names_spk[i], "S" + juce::String(i + 1));
            m.chmap_spk[i] = i;
        }
        project().measurement = m;
    }
    void useModel(int softwareType)
    {
        // The cases below label 8000 as ZOR-D and 2000 as ZOR-A.
        engine->projectImage.software_type = softwareType;
        project().software_type = softwareType;
    }
    template <typename C>
    static void show(C& c, int w, int h)
    {
        c.setSize(w, h);
        c.setVisible(true);
        // A temporary desktop window gives the component a peer, so isShowing and the snapshots
        // work.
        c.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    }
    void makeFull(int w = 600, int h = 1000)
    {
        // Replaces any pane made before; the new pane is built from the engine as it stands now.
        full = std::make_unique<EQPaneComponent>(engine.get());
        show(*full, w, h);
    }
    void makeSmall()
    {
        small = std::make_unique<EQPaneComponentSmall>(engine.get());
        show(*small, 144, 400);
    }
    std::vector<juce::Component*> panels()
    {
        // Stack order from top to bottom; the index matches the ys and heights of the cases below.
        return {&full->getSubsonicPanel(),       &full->getGainDelayPanel(),   &full->getEqPanel(),
                &full->getBassManagementPanel(), &full->getToneControlPanel(), &full->getUpmixPanel()};
    }
    std::vector<Rect> bounds()
    {
        std::vector<Rect> out;
        for (auto* p : panels())
            out.push_back(p->getBounds());
        return out;
    }
    static zor_preset deviceFlags()
    {
        zor_preset flags {};
        // The flags of preset 0 as the simulated unit holds them.
        EXPECT_EQ(zor_get_preset_flags(engineState().device, &flags, 0), ZOR_OK);
        return flags;
    }

    std::unique_ptr<EQPaneComponent> full;
    std::unique_ptr<EQPaneComponentSmall> small;
};

// ---- The full pane ----------------------------------------------------------------------

TEST_F(PaneTest, TheStackForEachModelAndStripCount)
{
    struct Case
    {
        const char* what;
        int softwareType, strips, height;
        std::vector<int> ys, heights;
    };
    // Gain/delay: 40 px of panel around 24 px per strip (one strip at least).
    const Case cases[] = {
        {"ZOR-D, 16 strips, room for all", 8000, 16, 1000, {0, 40, 464, 576, 740, 826}, {40, 424, 112, 164, 86, 169}},
        {"ZOR-D, 16 strips, squeezed", 8000, 16, 700, {0, 40, 225, 337, 501, 587}, {40, 185, 112, 164, 86, 108}},
        {"ZOR-D, no strips", 8000, 0, 1000, {0, 40, 104, 216, 380, 466}, {40, 64, 112, 164, 86, 529}},
        {"ZOR-A, 16 strips", 2000, 16, 1000, {0, 40, 464, 576, 576, 662}, {40, 424, 112, 0, 86, 333}},
        {"ZOR-A, no strips", 2000, 0, 600, {0, 40, 104, 216, 216, 302}, {40, 64, 112, 0, 86, 293}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useModel(c.softwareType);
        useSpeakers(c.strips);
        makeFull(564, c.height);
        const auto b = bounds();
        for (int i = 0; i < EQPaneComponent::numItems; ++i) {
            SCOPED_TRACE(i);
            // Every panel sits 6 px in and is 552 px wide, the pane's 564 less 12.
            EXPECT_EQ(b[i], Rect(6, c.ys[i], 552, c.heights[i]));
        }
        EXPECT_EQ(full->getBassManagementPanel().isVisible(), c.softwareType != 2000);
        // The upmix panel reaches the bottom of the laid-out height.
        EXPECT_GE(b[5].getBottom(), c.height - 5);
        // Each case builds its pane anew so the new model and strip count are read.
        full.reset();
    }
}

TEST_F(PaneTest, RequiredWidthShowsAWholeStrip)
{
    struct Case
    {
        int strips, width;
    };
    // 16 around the viewport, a 10 px scroll bar, the strip (528, or 300 without), 10.
    for (const Case& c : {Case {0, 336}, Case {5, 564}, Case {16, 564}}) {
        SCOPED_TRACE(c.strips);
        useSpeakers(c.strips);
        makeFull();
        EXPECT_EQ(full->getRequiredWidth(), full->getGainDelayPanel().getIdealWidth() + 10);
        EXPECT_EQ(full->getRequiredWidth(), c.width);
        full.reset();
    }
}

TEST_F(PaneTest, TinyPanesLayOutInNothing)
{
    makeFull();
    // All three sizes are narrower than the 12 px the panels lose in width, so each width clamps
    // at 0 while x stays 6.
    for (const auto& [w, h] : {std::pair {10, 3}, std::pair {11, 5}, std::pair {0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        full->setSize(w, h);
        int y = 0;
        for (auto* p : panels()) {
            EXPECT_EQ(p->getX(), 6);
            EXPECT_EQ(p->getWidth(), 0);
            // Panels stay stacked without gaps, each starting at the bottom of the one above, even
            // when they overflow the pane.
            EXPECT_EQ(p->getY(), y);
            y = p->getBottom();
        }
        // With no height to share out every item keeps its smallest height.
        EXPECT_EQ(full->getGainDelayPanel().getHeight(), full->getGainDelayPanel().getMinimumHeight());
        EXPECT_EQ(full->getUpmixPanel().getHeight(), EQPaneComponent::upmixHeight);
    }
    // Width is pane width less 12, floored at 0: 12 gives 0 and 13 gives 1.
    full->setSize(12, 6);
    EXPECT_EQ(full->getUpmixPanel().getWidth(), 0);
    full->setSize(13, 6);
    EXPECT_EQ(full->getUpmixPanel().getWidth(), 1);
}

TEST_F(PaneTest, CodesThreeAndFourRefreshAndFiveAndSixOnlyRelayout)
{
    makeFull();
    const int strips = project().measurement.nchan_spk;
    ToneControlPanel& tone = full->getToneControlPanel();
    KestrovanPanel& upmix = full->getUpmixPanel();
    const Rect before = full->getGainDelayPanel().getBounds();

    struct Case
    {
        int code;
        bool refreshes, relays;
    };
    const Case cases[] = {
        {QLYDelegate::processingChanged, true, false},  {QLYDelegate::eqChanged, true, false},
        {QLYDelegate::measurementSetupChanged, false, true}, {QLYDelegate::measurementDataChanged, false, true},
        {QLYDelegate::parametersChanged, false, false}, {QLYDelegate::presetsChanged, false, false},
        {QLYDelegate::playbackStarted, false, false},
    };
    float gain = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case starts from the full strip count and a fresh layout, so a relayout can be told
        // by the 48 px (two 24 px strips) it removes.
        useSpeakers(strips);
        full->delegateChanged(QLYDelegate::measurementSetupChanged);
        gain += 1.0f;
        // A value new in every case, so a stale slider can never match it by chance.
        image().bass_gain = gain;        // a value the tone panel does not show yet
        // The upmix slider is expected to show center × 26, which brings it back to gain.
        image().center = gain / 26.0f;
        useSpeakers(strips - 2);         // and a set-up with two strips fewer
        engine->notifyListeners(c.code);
        // Only processingChanged and eqChanged refresh the sliders; only measurementSetupChanged
        // and measurementDataChanged relayout the strips; the other three codes do neither.
        EXPECT_EQ(tone.bassGainSlider.getValue() == gain, c.refreshes);
        EXPECT_EQ(upmix.centerSlider.getValue() == gain, c.refreshes);
        EXPECT_EQ(full->getGainDelayPanel().strips.getNumStrips() == strips - 2, c.relays);
        EXPECT_EQ(full->getGainDelayPanel().getHeight() == before.getHeight() - 48, c.relays);
    }
}

TEST_F(PaneTest, RefreshSetsEnabledStates)
{
    makeFull();
    EQPaneComponentSmall other(engine.get());
    struct Case
    {
        bool disabled;
        uint64_t subs;
        int smallSpeaker;   // the size of loudspeaker 0
    };
    // The first two cases each switch off one dependency (no subwoofers, loudspeaker 0 size 0),
    // the third disables the pane, the fourth enables everything.
    for (const Case& c : {Case {false, 0, 1}, Case {false, 0x10, 0}, Case {true, 0x10, 1}, Case {false, 0x10, 1}}) {
        SCOPED_TRACE(std::to_string(c.disabled) + " " + std::to_string(c.subs) + " " + std::to_string(c.smallSpeaker));
        engine->beforeActive = c.disabled;
        // Any non-zero subwoofer mask enables the sub overhead field.
        engine->projectImage.measurement.subs = c.subs;
        image().spk_size[0] = c.smallSpeaker;
        full->updateFromParameters();
        other.updateFromParameters();
        EXPECT_EQ(full->isEnabled(), !c.disabled);
        EXPECT_EQ(full->getToneControlPanel().bassGainSlider.isEnabled(), !c.disabled);
        EXPECT_EQ(full->getGainDelayPanel().applyToggle.isEnabled(), !c.disabled);
        EXPECT_EQ(full->getSubsonicPanel().subOverheadField.isEnabled(), !c.disabled && c.subs != 0);
        EXPECT_EQ(full->getBassManagementPanel().bassGainSlider.isEnabled(), !c.disabled && c.smallSpeaker != 0);
        EXPECT_EQ(full->getBassManagementPanel().applyToggle.isEnabled(), !c.disabled);
        EXPECT_EQ(other.isEnabled(), !c.disabled);
        EXPECT_EQ(other.upmixToggle.isEnabled(), !c.disabled);
    }
    // Resets the flag so the teardown and later tests see the engine active.
    engine->beforeActive = false;
}

TEST_F(PaneTest, BothPanesJoinAndLeaveTheEngine)
{
    makeFull();
    makeSmall();
    EXPECT_EQ(engine->eqPaneComponent, full.get());
    EXPECT_EQ(engine->eqPaneComponentSmall, small.get());
    EXPECT_TRUE(engine->listeners.contains(full.get()));
    EXPECT_TRUE(engine->listeners.contains(small.get()));
    full.reset();
    small.reset();
    EXPECT_EQ(engine->eqPaneComponent, nullptr);
    EXPECT_EQ(engine->eqPaneComponentSmall, nullptr);
    // Only the fixture's own listener is left once both panes are gone.
    EXPECT_EQ(engine->listeners.size(), 1);   // the fixture's own listener
    // These notifications reach no destroyed pane; the test would fault if one were still listed.
    engine->notifyListeners(QLYDelegate::processingChanged);
    engine->notifyListeners(QLYDelegate::measurementSetupChanged);
}

TEST_F(PaneTest, PicturesOfThePaneForBothModels)
{
    image().bass_gain = 4.5f;
    image().center = 0.5f;
    image().bass_hp_Hz = 30.0f;
    // Subwoofers are set so the subsonic field is enabled in the picture.
    engine->projectImage.measurement.subs = 0x10;
    makeFull(564, 900);
    EXPECT_TRUE(zortest::saveSnapshot(*full, "tuning_pane_zor_d").existsAsFile());
    full.reset();
    useModel(2000);
    useSpeakers(2);
    makeFull(564, 600);
    EXPECT_TRUE(zortest::saveSnapshot(*full, "tuning_pane_zor_a").existsAsFile());
}

// ---- The minimised pane -----------------------------------------------------------------

TEST_F(PaneTest, TheSmallPaneShowsTheFiveFlags)
{
    makeSmall();
    struct Case
    {
        int trim, eq, bm, tc, upmix;
    };
    for (const Case& c : {Case {1, 0, 1, 0, 1}, Case {0, 1, 0, 1, 0}, Case {1, 1, 1, 1, 1}}) {
        image().apply_trim = c.trim;
        image().apply_eq = c.eq;
        image().apply_bm = c.bm;
        image().apply_tc = c.tc;
        image().apply_kestrovan = c.upmix;
        small->updateFromParameters();
        EXPECT_EQ(small->gainDelayToggle.getToggleState(), c.trim != 0);
        EXPECT_EQ(small->equalizerToggle.getToggleState(), c.eq != 0);
        EXPECT_EQ(small->bassManagementToggle.getToggleState(), c.bm != 0);
        EXPECT_EQ(small->toneControlToggle.getToggleState(), c.tc != 0);
        EXPECT_EQ(small->upmixToggle.getToggleState(), c.upmix != 0);
    }
    // One 24 px row per toggle from y = 0 to 96, as wide as the 144 px pane.
    const std::vector<std::pair<juce::ToggleButton*, int>> rows = {
        {&small->gainDelayToggle, 0}, {&small->equalizerToggle, 24}, {&small->bassManagementToggle, 48},
        {&small->toneControlToggle, 72}, {&small->upmixToggle, 96}};
    for (const auto& [toggle, y] : rows) {
        EXPECT_EQ(toggle->getBounds(), Rect(0, y, 144, 24)) << toggle->getName();
        EXPECT_EQ(toggle->getButtonText(), toggle->getName());
        EXPECT_TRUE(toggle->isVisible());
    }
    EXPECT_TRUE(zortest::saveSnapshot(*small, "tuning_pane_minimised").existsAsFile());

    // Codes 3 and 4 refresh, 2 does not.
    image().apply_eq = 0;
    // The toggle still shows 1 from the last case, since parametersChanged does not refresh.
    engine->notifyListeners(QLYDelegate::parametersChanged);
    EXPECT_TRUE(small->equalizerToggle.getToggleState());
    engine->notifyListeners(QLYDelegate::eqChanged);
    EXPECT_FALSE(small->equalizerToggle.getToggleState());
}

TEST_F(PaneTest, OnTheTwoChannelModelTheBassManagementRowIsGone)
{
    useModel(2000);
    makeSmall();
    EXPECT_FALSE(small->bassManagementToggle.isVisible());
    // Tone control moves up into the bass management row at 48, while upmix stays at 96.
    EXPECT_EQ(small->toneControlToggle.getBounds(), Rect(0, 48, 144, 24));
    EXPECT_EQ(small->upmixToggle.getBounds(), Rect(0, 96, 144, 24));
}

TEST_F(PaneTest, ASmallPaneClickCommitsAndTheFullPaneFollows)
{
    makeFull();
    makeSmall();
    struct Case
    {
        juce::ToggleButton* toggle;
        // Pointers to members let one case table name the mixer flag and the unit flag each toggle
        // drives.
        int qly_mixer::*flag;
        juce::ToggleButton* inFullPane;
        int zor_preset::*unit;
        Codes codes;
    };
    // The upmix toggle's own case expects only code 2, without the 3.
    const Codes committedThenTwo {2, 3, 2};
    const std::vector<Case> cases = {
        {&small->gainDelayToggle, &qly_mixer::apply_trim, &full->getGainDelayPanel().applyToggle, &zor_preset::trim,
         committedThenTwo},
        {&small->equalizerToggle, &qly_mixer::apply_eq, &full->getEqPanel().applyToggle, &zor_preset::eq,
         committedThenTwo},
        {&small->bassManagementToggle, &qly_mixer::apply_bm, &full->getBassManagementPanel().applyToggle,
         &zor_preset::bmgt, committedThenTwo},
        {&small->toneControlToggle, &qly_mixer::apply_tc, &full->getToneControlPanel().applyToggle,
         &zor_preset::tone_control, committedThenTwo},
        {&small->upmixToggle, &qly_mixer::apply_kestrovan, &full->getUpmixPanel().applyToggle,
         &zor_preset::immersive_audio, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle->getName().toStdString());
        // Two rounds flip the flag and flip it back, so each toggle is tried in both directions.
        for (int round = 0; round < 2; ++round) {
            const int before = image().*c.flag;
            const bool fullBefore = c.inFullPane->getToggleState();
            pane.codes.clear();
            // A click at (6, 12) lands inside the 24 px row of the toggle.
            click(*c.toggle, {6.0f, 12.0f});
            // 0 becomes 1 and 1 becomes 0.
            const int after = 1 - before;
            EXPECT_EQ(image().*c.flag, after);
            EXPECT_EQ(project().mixer.*c.flag, after);
            EXPECT_EQ(deviceFlags().*c.unit, after);
            EXPECT_EQ(pane.codes, c.codes);
            if (c.codes.size() > 1) {
                EXPECT_EQ(c.inFullPane->getToggleState(), after != 0);
            } else {
                // The upmix toggle sends no code 3: the full pane follows at its next refresh.
                EXPECT_EQ(c.inFullPane->getToggleState(), fullBefore);
                full->updateFromParameters();
                EXPECT_EQ(c.inFullPane->getToggleState(), after != 0);
            }
        }
    }
}

// ---- Splitter bar -----------------------------------------------------------------------

// The colour of one pixel of a component's picture.
juce::Colour pixel(juce::Component& c, int x, int y)
{
    // Renders the component and its children at scale 1 on each call, so the pixel reflects the
    // current toggle state.
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f).getPixelAt(x, y);
}

TEST_F(PaneTest, TheSplitterPointsTheWayThePaneMoves)
{
    SplitterBar bar("Splitter Bar");
    // The bar's own size before any page lays it out.
    EXPECT_EQ(bar.getWidth(), 20);
    EXPECT_EQ(bar.getHeight(), 400);
    const juce::Colour grey(0xff808080), white(0xffffffff);
    // The arrow spans y = 195..205 at the left edge and meets at x = 20, y = 200.
    struct Case
    {
        bool minimised;
        juce::Colour nearLeft, nearRight;
    };
    for (const Case& c : {Case {false, white, grey}, Case {true, grey, white}}) {
        SCOPED_TRACE(c.minimised);
        bar.setToggleState(c.minimised, juce::dontSendNotification);
        // Points at (10, 40) and (10, 190) lie off the arrow and stay grey either way.
        EXPECT_EQ(pixel(bar, 10, 40), grey);
        // The white side swaps with the toggle: near the left edge when not minimised, near the
        // right when minimised.
        EXPECT_EQ(pixel(bar, 1, 196), c.nearLeft);
        EXPECT_EQ(pixel(bar, 18, 196), c.nearRight);
        EXPECT_EQ(pixel(bar, 10, 190), grey);
    }
}

TEST_F(PaneTest, ClickingTheSplitterSwitchesPaneAndWidth)
{
    CalibrateLayoutComponent page(engine.get());
    show(page, 1400, 800);
    SplitterBar& bar = page.getSplitter();
    const int required = page.getPane().getRequiredWidth();
    // On the page the bar is laid out 5 px wide, not its own 20.
    EXPECT_EQ(bar.getWidth(), 5);
    EXPECT_EQ(page.getPaneSwitcher().getWidth(), required);

    click(bar, {2.0f, 100.0f});
    EXPECT_TRUE(bar.getToggleState());
    EXPECT_TRUE(page.isEqPaneMinimised());
    EXPECT_EQ(page.getPaneSwitcher().getCurrentTabIndex(), 1);
    // Minimised, the switcher narrows to the small pane's fixed width.
    EXPECT_EQ(page.getPaneSwitcher().getWidth(), EQPaneComponentSmall::paneWidth);
    EXPECT_TRUE(page.getSmallPane().isShowing());
    EXPECT_FALSE(page.getPane().isShowing());
    EXPECT_TRUE(page.getSmallPane().upmixToggle.isShowing());   // the fifth row, below 96 px
    EXPECT_EQ(pixel(bar, 2, 50), juce::Colour(0xff808080));

    click(bar, {2.0f, 100.0f});
    EXPECT_FALSE(page.isEqPaneMinimised());
    EXPECT_EQ(page.getPaneSwitcher().getCurrentTabIndex(), 0);
    EXPECT_EQ(page.getPaneSwitcher().getWidth(), required);
    EXPECT_TRUE(page.getPane().isShowing());
    // Restored, the full pane lays out again with its 5 px bottom margin.
    EXPECT_EQ(page.getPane().getUpmixPanel().getBottom(), page.getPane().getHeight() - 5);
}

}  // namespace
