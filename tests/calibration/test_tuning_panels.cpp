// The tuning pane's smaller panels on the simulated unit: bass management and
// crossovers, the upmix panel, subsonic filter with sub overhead, and tone
// control. Edits are checked on the editing copy, the applied mixer, the unit
// and the notifications.
#include "gui_test_util.h"
#include "panel_fixture.h"

#include "calibration/pages/BMGTCrossoversPanel.h"
#include "calibration/pages/KestrovanPanel.h"
#include "calibration/pages/SubsonicSubOverheadPanel.h"
#include "calibration/pages/ToneControlPanel.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using panel_test::PanelTest;
using Codes = std::vector<int>;

// The notification codes a committed edit is expected to raise, in this order. Tests compare
// `pane.codes` against this vector with `EXPECT_EQ`, so order and count both matter. An edit still
// in progress is expected to leave `pane.codes` empty instead.
const Codes committed {QLYDelegate::parametersChanged, QLYDelegate::processingChanged};

// Puts one panel of type P on the desktop and refreshes it on code 3 as the
// pane does.
template <typename P>
class OnePanel : public PanelTest
{
protected:
    // The base setup runs first. If it hit a fatal failure, the panel is not built, so `make()`
    // never runs against a fixture that failed to set up.
    void SetUp() override
    {
        PanelTest::SetUp();
        if (HasFatalFailure())
            return;
        make();
    }
    void TearDown() override
    {
        // The refresh hook is cleared before the panel is destroyed, so nothing that calls
        // `pane.refresh` during teardown reaches a deleted panel. The base teardown runs last.
        pane.refresh = nullptr;
        panel.reset();
        PanelTest::TearDown();
    }
    // Builds or rebuilds the panel, so a test can call it again with another size or after
    // changing engine state. The old hook and panel are dropped before the new panel exists. The
    // hook is installed only once the panel is built. The closing `refresh()` makes the controls
    // show the stored values straight away.
    void make(int width = 600, int height = 400)
    {
        pane.refresh = nullptr;
        panel.reset();
        // The panel is built on the engine, so a rebuild sees whatever the engine holds at that
        // moment. The `software_type` case below depends on this.
        panel = std::make_unique<P>(*engine);
        panel->setSize(width, height);
        panel->setVisible(true);
        panel->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        pane.refresh = [this] { refresh(); };
        refresh();
    }
    // Virtual so that panels whose enabling depends on stored values can also update the enabled
    // state on every refresh.
    virtual void refresh() { panel->updateFromParameters(); }

    // The editing copy. Tests check it next to `project().mixer` to see whether an edit reached
    // both.
    qly_mixer& image() { return engine->projectImage.mixer; }
    // Puts values into the editing copy and the applied mixer as a project
    // would bring them, and refreshes.
    void store(const std::function<void(qly_mixer&)>& set)
    {
        set(engine->projectImage.mixer);
        // The edited copy is applied so that the applied mixer starts equal to the editing copy.
        engine->applyMixer(engine->projectImage.mixer, false);
        refresh();
        // Clearing the simulator log and the codes after the refresh discards whatever applying
        // and refreshing produced. Later `sent()` and `pane.codes` checks then see only the test's
        // own edit.
        zorsim::clear_log();
        pane.codes.clear();
    }
    // A value only the editing copy holds (from a project file, which may hold
    // what the unit refuses).
    void storeInImage(const std::function<void(qly_mixer&)>& set)
    {
        set(engine->projectImage.mixer);
        // Nothing is applied and the log is not cleared. Tests use this to check that a refresh
        // alone leaves an unusual stored value as it was.
        refresh();
    }
    // Types into a slider's value box as the user does.
    static void typeInto(juce::Slider& s, const juce::String& text)
    {
        // Uses the slider's first `Label` child as its value box. Sending the notification
        // synchronously means the slider has handled the text before this returns.
        for (auto* child : s.getChildren())
            if (auto* box = dynamic_cast<juce::Label*>(child)) {
                box->setText(text, juce::sendNotificationSync);
                return;
            }
        // A non-fatal failure, so the test goes on with the value unchanged.
        ADD_FAILURE() << "no value box";
    }
    // True when `connector` appears exactly, as a string such as "5/6/-1", among the entries
    // `writes()` returns.
    static bool sent(const std::string& connector)
    {
        const auto w = writes();
        return std::find(w.begin(), w.end(), connector) != w.end();
    }

    // Owned by the fixture and reset in `TearDown()` before the base teardown.
    std::unique_ptr<P> panel;
};

// ---- Bass management --------------------------------------------------------------------

class BassManagement : public OnePanel<BMGTCrossoversPanel>
{
protected:
    // Enabling here depends on loudspeaker sizes, so each refresh also updates the enabled state.
    void refresh() override
    {
        panel->updateFromParameters();
        panel->updateEnabledState();
    }
    // The controls expected to follow the enabled state. `applyToggle` and the group are left out,
    // because they stay enabled in every case.
    std::vector<juce::Component*> dependents()
    {
        BMGTCrossoversPanel& p = *panel;
        return {&p.crossover1Combo, &p.crossover2Combo, &p.crossover1Slider, &p.crossover2Slider,
                &p.bassGainSlider,  &p.crossover1Label, &p.crossover2Label,  &p.bassGainLabel,
                &p.ignoreSubToggle, &p.lpInvert1Toggle, &p.overlap1Toggle,   &p.lpOff1Toggle,
                &p.hpOff1Toggle,    &p.lpInvert2Toggle, &p.overlap2Toggle,   &p.lpOff2Toggle,
                &p.hpOff2Toggle};
    }
    // Reads crossover `index` from the unit (0 and 1 for the two crossovers). An `EXPECT` rather
    // than an `ASSERT` means a failed read returns the zeroed struct and the test continues.
    static zor_xover deviceXover(int index)
    {
        zor_xover x {};
        EXPECT_EQ(zor_get_xover(engineState().device, &x, static_cast<unsigned>(index)), ZOR_OK);
        return x;
    }
};

TEST_F(BassManagement, ControlsWorkOnlyWithASmallMainLoudspeaker)
{
    struct Case
    {
        const char* what;
        std::vector<int> sizes;   // of loudspeakers 0..4
        uint64_t subs;
        bool enabled;
    };
    // A size of 0 stands for large and a nonzero size for small. `subs` has a bit per loudspeaker:
    // 0x10 marks loudspeaker 4. A small subwoofer alone leaves the controls off. One small main
    // loudspeaker enables them, whether or not a subwoofer is marked.
    const Case cases[] = {
        {"all large", {0, 0, 0, 0, 0}, 0, false},
        {"only the subwoofer small", {0, 0, 0, 0, 2}, 0x10, false},
        {"one main loudspeaker Small 1", {0, 1, 0, 0, 0}, 0x10, true},
        {"one main loudspeaker Small 2", {0, 0, 0, 2, 0}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `store()` copies only the mixer, so the subwoofer mask is set by hand in both the
        // editing copy and the project.
        engine->projectImage.measurement.subs = c.subs;
        project().measurement.subs = c.subs;
        store([&](qly_mixer& m) {
            for (size_t k = 0; k < c.sizes.size(); ++k)
                m.spk_size[k] = c.sizes[k];
        });
        for (juce::Component* d : dependents())
            EXPECT_EQ(d->isEnabled(), c.enabled) << d->getName();
        EXPECT_TRUE(panel->applyToggle.isEnabled());
        EXPECT_TRUE(panel->group.isEnabled());
        // The ignore-sub toggle stays hidden in every case, including those where it is enabled.
        EXPECT_FALSE(panel->ignoreSubToggle.isVisible());
    }

    // A loudspeaker made small by a committed edit enables them at the refresh.
    store([](qly_mixer& m) { std::fill(m.spk_size, m.spk_size + 5, 0); });
    ASSERT_FALSE(panel->bassGainSlider.isEnabled());
    image().spk_size[2] = 1;
    // There is no explicit `refresh()` here. The enabling must come from the refresh the commit
    // drives through the `pane.refresh` hook installed by `make()`.
    engine->commitEdit();
    EXPECT_TRUE(panel->bassGainSlider.isEnabled());
}

TEST_F(BassManagement, TypesShowAsStoredAndAChoiceIsCommitted)
{
    // The stored order is used as the combo Id. Order 0 has no item, so nothing is selected and
    // the text is empty.
    store([](qly_mixer& m) {
        m.cross_over_1_order = 0;
        m.cross_over_2_order = 5;
    });
    EXPECT_EQ(panel->crossover1Combo.getSelectedId(), 0);
    EXPECT_EQ(panel->crossover1Combo.getText(), "");
    EXPECT_EQ(panel->crossover2Combo.getText(), "Order 4 LR");
    EXPECT_EQ(panel->crossover1Combo.getNumItems(), 5);

    // A synchronous selection of Id 3 must reach the editing copy, the applied mixer and crossover
    // 0 on the unit, and raise the committed codes once.
    panel->crossover1Combo.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(image().cross_over_1_order, 3);
    EXPECT_EQ(project().mixer.cross_over_1_order, 3);
    EXPECT_EQ(deviceXover(0).order, 3);
    EXPECT_EQ(pane.codes, committed);
}

TEST_F(BassManagement, BassGainStoresWholeDecibels)
{
    store([](qly_mixer& m) { m.bass_gain_dB = 0.0f; });
    // 2.6 dB is stored as 3.0 dB, a whole decibel. The display keeps one decimal: "3.0 dB".
    typeInto(panel->bassGainSlider, "2.6");   // the value box: a change, then a release
    EXPECT_EQ(image().bass_gain_dB, 3.0f);
    EXPECT_EQ(project().mixer.bass_gain_dB, 3.0f);
    EXPECT_EQ(pane.codes, committed);
    EXPECT_EQ(panel->bassGainSlider.getValue(), 3.0);
    EXPECT_EQ(panel->bassGainSlider.getTextFromValue(panel->bassGainSlider.getValue()), "3.0 dB");
    EXPECT_TRUE(sent("5/6/-1"));

    // While moving, the whole value is sent and nothing is notified.
    pane.codes.clear();
    // A synchronous `setValue` acts as a step of a move. -4.4 is stored as -4.0 in both mixers,
    // but with no release nothing is notified.
    panel->bassGainSlider.setValue(-4.4, juce::sendNotificationSync);
    EXPECT_EQ(image().bass_gain_dB, -4.0f);
    EXPECT_EQ(project().mixer.bass_gain_dB, -4.0f);
    EXPECT_TRUE(pane.codes.empty());
}

TEST_F(BassManagement, AFrequencyMoveSendsAndTheReleaseCommits)
{
    store([](qly_mixer& m) {
        m.cross_over_2_f_Hz = 80.0f;
        // A small main loudspeaker, so the crossover controls are enabled.
        m.spk_size[0] = 1;
    });
    juce::Slider& f = panel->crossover2Slider;
    mouseAt(f, onTrack(f, 80.0), false);
    mouseAt(f, onTrack(f, 80.0), true);
    mouseAt(f, onTrack(f, 150.0), true);
    const float moving = image().cross_over_2_f_Hz;
    EXPECT_NEAR(moving, 150.0f, 3.0f);
    EXPECT_EQ(moving, std::round(moving));
    EXPECT_EQ(project().mixer.cross_over_2_f_Hz, moving);
    EXPECT_TRUE(sent("5/2/1"));
    EXPECT_TRUE(pane.codes.empty());
    mouseAt(f, onTrack(f, 150.0), false);
    EXPECT_EQ(pane.codes, committed);
    // The display shows the stored value as whole hertz, e.g. "150 Hz".
    EXPECT_EQ(f.getTextFromValue(f.getValue()), juce::String(static_cast<int>(moving)) + " Hz");

    // A stored frequency outside the range shows at the end and stays stored.
    storeInImage([](qly_mixer& m) { m.cross_over_1_f_Hz = 500.0f; });
    EXPECT_EQ(panel->crossover1Slider.getValue(), 300.0);
    EXPECT_EQ(image().cross_over_1_f_Hz, 500.0f);
}

TEST_F(BassManagement, TogglesCommitTheirFlags)
{
    // A small main loudspeaker, so every toggle is enabled.
    store([](qly_mixer& m) { m.spk_size[0] = 1; });
    struct Case
    {
        juce::Button* toggle;
        std::function<int(const qly_mixer&)> field;
        std::function<int(const zor_xover&)> unit;   // the unit's switch, for crossover options
        int xover;
    };
    const std::vector<Case> cases = {
        {&panel->applyToggle, [](const qly_mixer& m) { return m.apply_bm; }, nullptr, 0},
        {&panel->lpInvert1Toggle, [](const qly_mixer& m) { return m.cross_over_1_lp_inv; },
         [](const zor_xover& x) { return x.lp_inv; }, 0},
        {&panel->overlap1Toggle, [](const qly_mixer& m) { return m.cross_over_1_f_overlap; },
         [](const zor_xover& x) { return x.f_overlap; }, 0},
        {&panel->lpOff1Toggle, [](const qly_mixer& m) { return m.cross_over_1_lp_off; },
         [](const zor_xover& x) { return x.lp_off; }, 0},
        {&panel->hpOff1Toggle, [](const qly_mixer& m) { return m.cross_over_1_hp_off; },
         [](const zor_xover& x) { return x.hp_off; }, 0},
        {&panel->lpInvert2Toggle, [](const qly_mixer& m) { return m.cross_over_2_lp_inv; },
         [](const zor_xover& x) { return x.lp_inv; }, 1},
        {&panel->overlap2Toggle, [](const qly_mixer& m) { return m.cross_over_2_f_overlap; },
         [](const zor_xover& x) { return x.f_overlap; }, 1},
        {&panel->lpOff2Toggle, [](const qly_mixer& m) { return m.cross_over_2_lp_off; },
         [](const zor_xover& x) { return x.lp_off; }, 1},
        {&panel->hpOff2Toggle, [](const qly_mixer& m) { return m.cross_over_2_hp_off; },
         [](const zor_xover& x) { return x.hp_off; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toggle->getName().toStdString());
        // `before` is read again on each pass, since earlier clicks change the state. Each flag is
        // 0 or 1, so a click must give 1 - before in both mixers and, for crossover options, on
        // the unit.
        const int before = c.field(image());
        pane.codes.clear();
        // The click point (6, 12) lies inside each toggle's box.
        click(*c.toggle, {6.0f, 12.0f});
        EXPECT_EQ(c.field(image()), 1 - before);
        EXPECT_EQ(c.field(project().mixer), 1 - before);
        if (c.unit) {
            EXPECT_EQ(c.unit(deviceXover(c.xover)), 1 - before);
        }
        EXPECT_EQ(pane.codes, committed);
        EXPECT_EQ(c.toggle->getToggleState(), before == 0);
    }
    // The apply toggle has no crossover switch. It is checked against preset 0's flags once all
    // clicks are done.
    zor_preset flags {};
    ASSERT_EQ(zor_get_preset_flags(engineState().device, &flags, 0), ZOR_OK);
    EXPECT_EQ(flags.bmgt, image().apply_bm);
}

TEST_F(BassManagement, LayoutFollowsTheWidth)
{
    // The panel is rebuilt at 500 by 164. The group runs from y 16 to the bottom, giving a height
    // of 148 = 164 - 16.
    make(500, 164);
    EXPECT_EQ(panel->crossover1Combo.getBounds(), juce::Rectangle<int>(326, 32, 164, 24));
    EXPECT_EQ(panel->crossover1Slider.getBounds(), juce::Rectangle<int>(104, 32, 208, 24));
    EXPECT_EQ(panel->bassGainSlider.getBounds(), juce::Rectangle<int>(104, 130, 206, 24));
    EXPECT_EQ(panel->group.getBounds(), juce::Rectangle<int>(0, 16, 500, 148));
    EXPECT_EQ(panel->hpOff2Toggle.getBounds(), juce::Rectangle<int>(416, 104, 62, 24));
}

// ---- Upmix ------------------------------------------------------------------------------

class Upmix : public OnePanel<KestrovanPanel>
{
protected:
    static float deviceCenter()
    {
        // Starts at -1, outside the 0 to 1 levels used here, so a read that leaves it unset cannot
        // pass for a real level.
        float v = -1.0f;
        EXPECT_EQ(zor_get_preset_center(engineState().device, &v, 0), ZOR_OK);
        return v;
    }
};

TEST_F(Upmix, PositionsStoreTwentySixthsAndNotifyNobody)
{
    struct Case
    {
        int position;
        float level;
    };
    // Position p stores level p / 26: 26 gives 1.0, 13 gives 0.5, and 5 gives about 0.192.
    const Case cases[] = {{26, 1.0f}, {0, 0.0f}, {13, 0.5f}, {5, static_cast<float>(5.0 / 26.0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The level is reset to 0.3 before each case, so each `setValue` is a change.
        store([](qly_mixer& m) { m.center = 0.3f; });
        panel->centerSlider.setValue(c.position, juce::sendNotificationSync);
        // Exact float equality in both mixers, but only within 0.01 on the unit.
        EXPECT_EQ(image().center, c.level);
        EXPECT_EQ(project().mixer.center, c.level);
        EXPECT_NEAR(deviceCenter(), c.level, 0.01f);
        EXPECT_TRUE(pane.codes.empty());
    }

    struct Other
    {
        juce::Slider* slider;
        float qly_mixer::*field;
    };
    // Member pointers let one loop check depth, immersion and clarity. Position 26 must give 1.0
    // for each.
    for (const Other& o : {Other {&panel->depthSlider, &qly_mixer::depth},
                           Other {&panel->immersionSlider, &qly_mixer::immersion},
                           Other {&panel->claritySlider, &qly_mixer::clarity}}) {
        SCOPED_TRACE(o.slider->getName().toStdString());
        o.slider->setValue(26, juce::sendNotificationSync);
        EXPECT_EQ(image().*o.field, 1.0f);
        EXPECT_EQ(project().mixer.*o.field, 1.0f);
    }
    // No upmix edit raises any code, whether it is a step or a committed value.
    EXPECT_TRUE(pane.codes.empty());
}

TEST_F(Upmix, AStoredLevelShowsNearestAndStaysUntilMoved)
{
    store([](qly_mixer& m) {
        m.center = 0.3f;
        m.depth = 0.5f;
    });
    // 0.3 × 26 = 7.8, which shows as the nearest position, 8.
    EXPECT_EQ(panel->centerSlider.getValue(), 8.0);
    panel->depthSlider.setValue(20, juce::sendNotificationSync);
    // A refresh only shows values. The center stays 0.3 rather than taking 8/26, since it was
    // never moved.
    refresh();
    EXPECT_EQ(image().center, 0.3f);
    EXPECT_EQ(project().mixer.center, 0.3f);
    EXPECT_EQ(image().depth, static_cast<float>(20.0 / 26.0));
}

TEST_F(Upmix, TogglesApplyAndOnlyTuningMarksTheClarityView)
{
    store([](qly_mixer& m) {
        m.apply_kestrovan = 0;
        m.mono_upmix = 0;
        m.clarity_tuning = 0;
    });
    // Cleared first, so the later true proves that the tuning toggle marked the view.
    engine->viewDirty[QLYDelegate::viewClarity] = false;
    click(panel->applyToggle, {6.0f, 12.0f});
    click(panel->broadcastToggle, {6.0f, 12.0f});
    EXPECT_EQ(image().apply_kestrovan, 1);
    EXPECT_EQ(project().mixer.apply_kestrovan, 1);
    EXPECT_EQ(project().mixer.mono_upmix, 1);
    zor_preset flags {};
    ASSERT_EQ(zor_get_preset_flags(engineState().device, &flags, 0), ZOR_OK);
    // The apply toggle reaches the unit as preset 0's `immersive_audio` flag.
    EXPECT_EQ(flags.immersive_audio, 1);
    EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewClarity]);

    // Only this toggle marks the clarity view. It is also written to the unit's clarity tuning.
    click(panel->clarityTuningToggle, {6.0f, 12.0f});
    EXPECT_EQ(project().mixer.clarity_tuning, 1);
    int tuning = 0;
    ASSERT_EQ(zor_get_clarity_tuning(engineState().device, &tuning), ZOR_OK);
    EXPECT_EQ(tuning, 1);
    EXPECT_TRUE(engine->viewDirty[QLYDelegate::viewClarity]);
    EXPECT_TRUE(pane.codes.empty());
}

TEST_F(Upmix, SlidersGrowWithTheWidth)
{
    struct Case
    {
        int width, a;
    };
    // `a` is the width of each slider. The three cases fit width × 2 / 9 rounded down: 600 gives
    // 133, 300 gives 66 and 564 gives 125. The other positions are offsets from `a`.
    for (const Case& c : {Case {600, 133}, Case {300, 66}, Case {564, 125}}) {
        SCOPED_TRACE(c.width);
        panel->setSize(c.width, 108);
        EXPECT_EQ(panel->centerSlider.getBounds(), juce::Rectangle<int>(96, 30, c.a, 24));
        EXPECT_EQ(panel->claritySlider.getBounds(), juce::Rectangle<int>(c.a + 176, 30, c.a, 24));
        EXPECT_EQ(panel->clarityLabel.getX(), c.a + 96);
        EXPECT_EQ(panel->clarityTuningToggle.getX(), 2 * c.a + 176);
        EXPECT_EQ(panel->broadcastToggle.getX(), c.a + 128);
        EXPECT_EQ(panel->immersionSlider.getWidth(), c.a);
    }
    panel->setSize(600, 108);
    // 309 = 133 + 176, the 600 case again after the 564 one.
    EXPECT_EQ(panel->claritySlider.getX(), 309);
}

// ---- Subsonic and sub overhead ----------------------------------------------------------

class Subsonic : public OnePanel<SubsonicSubOverheadPanel>
{
protected:
    // The sub overhead field is enabled only with a subwoofer, so each refresh also updates the
    // enabled state.
    void refresh() override
    {
        panel->updateFromParameters();
        panel->updateEnabledState();
    }
    juce::String shown() { return panel->subsonicSlider.getTextFromValue(panel->subsonicSlider.getValue()); }
    // Types into the sub overhead field and closes its editor with Return.
    void typeOverhead(const juce::String& text)
    {
        // `hideEditor(false)` keeps the typed text rather than discarding it, as Return does. The
        // `ASSERT` returns only from this helper.
        panel->subOverheadField.showEditor();
        auto* editor = panel->subOverheadField.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text, false);
        panel->subOverheadField.hideEditor(false);
    }
};

TEST_F(Subsonic, BelowTwentyHertzShowsOff)
{
    struct Case
    {
        float stored;
        double position;
        const char* text;
    };
    // Any stored value below 20 Hz shows at position 19 as "OFF", and the stored value is left as
    // it was. From 20 upward the position equals the stored hertz.
    const Case cases[] = {{0.0f, 19, "OFF"}, {15.0f, 19, "OFF"}, {19.9f, 19, "OFF"}, {20.0f, 20, "20 Hz"},
                          {55.0f, 55, "55 Hz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeInImage([&](qly_mixer& m) { m.bass_hp_Hz = c.stored; });
        EXPECT_EQ(panel->subsonicSlider.getValue(), c.position);
        EXPECT_EQ(shown(), c.text);
        EXPECT_EQ(image().bass_hp_Hz, c.stored);
    }
}

TEST_F(Subsonic, DraggingToTheStartTurnsTheFilterOff)
{
    store([](qly_mixer& m) { m.bass_hp_Hz = 40.0f; });
    juce::Slider& s = panel->subsonicSlider;
    // Hover, press at 40 Hz and drag to 70 Hz. The move reaches the applied mixer, but no code is
    // raised until the release.
    mouseAt(s, onTrack(s, 40.0), false);
    mouseAt(s, onTrack(s, 40.0), true);
    mouseAt(s, onTrack(s, 70.0), true);
    EXPECT_NEAR(project().mixer.bass_hp_Hz, 70.0f, 2.0f);
    EXPECT_TRUE(pane.codes.empty());
    // Dragging to x 0, the track's start, sets the unit's subsonic to 0 while the button is still
    // down.
    mouseAt(s, {0.0f, s.getHeight() * 0.5f}, true);
    float unit = -1.0f;
    ASSERT_EQ(zor_get_subsonic(engineState().device, &unit), ZOR_OK);
    EXPECT_EQ(unit, 0.0f);
    // The release commits 0 to both mixers, and the display shows "OFF".
    mouseAt(s, {0.0f, s.getHeight() * 0.5f}, false);
    EXPECT_EQ(image().bass_hp_Hz, 0.0f);
    EXPECT_EQ(project().mixer.bass_hp_Hz, 0.0f);
    EXPECT_EQ(pane.codes, committed);
    EXPECT_EQ(shown(), "OFF");

    // 62.5 is stored as 63, a whole hertz.
    typeInto(s, "62.5");
    EXPECT_EQ(image().bass_hp_Hz, 63.0f);
}

TEST_F(Subsonic, ATypedSubOverheadIsSnappedAndOnlyLiveEdited)
{
    // A subwoofer is marked so that the overhead field is enabled.
    engine->projectImage.measurement.subs = 0x10;
    refresh();
    struct Case
    {
        const char* typed;
        float stored;
        const char* text;
    };
    // Typed values snap to the nearest half decibel (3.3 to 3.5, -7.24 to -7.0) and are limited to
    // -20 through 20. "-30 dB" parses despite its unit and becomes -20.
    const Case cases[] = {{"3.3", 3.5f, "3.5 dB"}, {"25", 20.0f, "20.0 dB"}, {"-7.24", -7.0f, "-7.0 dB"},
                          {"-30 dB", -20.0f, "-20.0 dB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Reset to 0 each pass, so every typed value is a change.
        store([](qly_mixer& m) { m.sub_overhead_dB = 0.0f; });
        typeOverhead(c.typed);
        EXPECT_EQ(image().sub_overhead_dB, c.stored);
        EXPECT_EQ(project().mixer.sub_overhead_dB, c.stored);
        EXPECT_EQ(panel->subOverheadField.getText(), c.text);
        EXPECT_TRUE(sent("5/4/-1"));
        // The value is sent to the unit, yet no code is raised, since typing here never commits.
        EXPECT_TRUE(pane.codes.empty());
    }
}

TEST_F(Subsonic, SubOverheadNeedsASubwooferAndTheTwoChannelModelHidesIt)
{
    for (uint64_t subs : {uint64_t {0}, uint64_t {0x10}}) {
        engine->projectImage.measurement.subs = subs;
        refresh();
        // The field and its label are enabled exactly when the subwoofer mask is nonzero.
        EXPECT_EQ(panel->subOverheadField.isEnabled(), subs != 0);
        EXPECT_EQ(panel->subOverheadLabel.isEnabled(), subs != 0);
    }
    panel->setSize(400, 40);
    // At a width of 400, the slider spans 112 to 236 and the field spans 336 to 392.
    EXPECT_EQ(panel->subsonicSlider.getBounds(), juce::Rectangle<int>(112, 12, 124, 24));
    EXPECT_EQ(panel->subOverheadField.getBounds(), juce::Rectangle<int>(336, 12, 56, 24));
    EXPECT_TRUE(panel->subOverheadField.isVisible());

    engine->projectImage.software_type = 2000;
    // The panel is rebuilt, so it is constructed with `software_type` 2000. The field and label
    // are hidden, and the slider stretches from 112 to 392.
    make(400, 40);
    EXPECT_FALSE(panel->subOverheadField.isVisible());
    EXPECT_FALSE(panel->subOverheadLabel.isVisible());
    EXPECT_EQ(panel->subsonicSlider.getBounds(), juce::Rectangle<int>(112, 12, 280, 24));
    panel->setSize(100, 40);   // the field's right edge left of the slider's start
    // When the width leaves no room, the slider collapses to zero width at x 92 rather than taking
    // a negative width.
    EXPECT_EQ(panel->subsonicSlider.getBounds(), juce::Rectangle<int>(92, 12, 0, 24));
}

// ---- Tone control -----------------------------------------------------------------------

class ToneControl : public OnePanel<ToneControlPanel>
{
protected:
};

TEST_F(ToneControl, FrequenciesAreWholeHertzAndGainsAsGiven)
{
    store([](qly_mixer& m) {
        m.bass_freq = 100.0f;
        m.treble_freq = 8000.0f;
        m.bass_gain = 0.0f;
        m.treble_gain = 0.0f;
    });
    EXPECT_EQ(panel->bassFreqSlider.getValue(), 100.0);

    // 4321.6 Hz is stored as 4322 Hz, whole hertz. The unit is checked only to within 1 Hz.
    typeInto(panel->trebleFreqSlider, "4321.6");
    EXPECT_EQ(image().treble_freq, 4322.0f);
    EXPECT_EQ(project().mixer.treble_freq, 4322.0f);
    float unit = 0.0f;
    ASSERT_EQ(zor_get_preset_treble_freq(engineState().device, &unit, 0), ZOR_OK);
    EXPECT_NEAR(unit, 4322.0f, 1.0f);
    EXPECT_EQ(pane.codes, committed);

    pane.codes.clear();
    // Gains are stored as given (-3.7 stays -3.7). A synchronous `setValue` alone raises no code.
    panel->bassGainSlider.setValue(-3.7, juce::sendNotificationSync);
    EXPECT_EQ(image().bass_gain, -3.7f);
    EXPECT_EQ(project().mixer.bass_gain, -3.7f);
    EXPECT_TRUE(pane.codes.empty());
    // Calling `sliderDragEnded` directly stands in for the release, and it is what raises the
    // committed codes.
    panel->sliderDragEnded(&panel->bassGainSlider);
    EXPECT_EQ(pane.codes, committed);

    pane.codes.clear();
    click(panel->applyToggle, {6.0f, 12.0f});
    // The stored flag follows the toggle's state after the click, whichever way it went.
    EXPECT_EQ(image().apply_tc, panel->applyToggle.getToggleState() ? 1 : 0);
    EXPECT_EQ(project().mixer.apply_tc, image().apply_tc);
    EXPECT_EQ(pane.codes, committed);
}

TEST_F(ToneControl, SlidersShareTheWidth)
{
    struct Case
    {
        int width, b;
    };
    // All four sliders share width `b`: 135 at a width of 300, 269 at 600 and 248 at 552. The
    // first starts at 56. The right edges sit 7 and 8 pixels from the panel's right side.
    for (const Case& c : {Case {300, 135}, Case {600, 269}, Case {552, 248}}) {
        SCOPED_TRACE(c.width);
        panel->setSize(c.width, 86);
        for (juce::Slider* s : {&panel->bassFreqSlider, &panel->bassGainSlider, &panel->trebleFreqSlider,
                                &panel->trebleGainSlider})
            EXPECT_EQ(s->getWidth(), c.b);
        EXPECT_EQ(panel->bassFreqSlider.getX(), 56);
        EXPECT_EQ(panel->bassGainSlider.getRight(), c.width - 7);
        EXPECT_EQ(panel->trebleGainSlider.getRight(), c.width - 8);
    }
}

}  // namespace
