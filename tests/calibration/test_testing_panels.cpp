// The five processing panels that the Testing page's tab container builds and
// keeps without showing: their children, sizes, start values and end texts,
// that operating them changes nothing but the control itself, and the
// loudspeaker optimiser's enable rule.
#include "engine_fixture.h"
#include "testing_page_fixture.h"
#include "gui_test_util.h"

#include "calibration/testing/DisplayComponentAudio.h"
#include "calibration/testing/FeaturesComponent.h"
#include "calibration/testing/KestrovanComponent.h"
#include "calibration/testing/LimiterComponent.h"
#include "calibration/testing/MidSideComponent.h"
#include "calibration/testing/SpkOptComponent.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture for the five testing panels; it reads the `container` and `engine` members it inherits
// from the tab-container fixture and adds a table of expected panel shapes plus two helpers for
// scanning a panel's direct children.
class PanelsTest : public testing_page::TabContainerTest
{
protected:
    // Expected facts for one panel: how many direct children it has, its constructed width and
    // height, and how many of those children are visible.
    struct Panel
    {
        const char* name;
        juce::Component* panel;
        int children, width, height, visibleChildren;
    };
    // Builds the table fresh on each call from the container's getters; the mid/side row expects
    // 32 children but 0 visible, unlike the other four rows, where every child is visible.
    std::vector<Panel> panels()
    {
        DisplayComponentAudio& c = *container;
        return {{"kestrovan", &c.getKestrovanComponent(), 89, 1400, 500, 89},
                {"mid_side", &c.getMidSideComponent(), 32, 900, 400, 0},
                {"limiter", &c.getLimiterComponent(), 45, 1200, 400, 45},
                {"spk_opt", &c.getSpkOptComponent(), 74, 1200, 400, 74},
                {"features", &c.getFeaturesComponent(), 88, 1200, 400, 88}};
    }

    // Collects only the panel's direct children that `dynamic_cast` to T, in child order;
    // grandchildren are not visited, and subclasses of T match too.
    template <typename T>
    static std::vector<T*> childrenOf(juce::Component& panel)
    {
        std::vector<T*> out;
        for (juce::Component* child : panel.getChildren())
            if (auto* t = dynamic_cast<T*>(child))
                out.push_back(t);
        return out;
    }

    // One control's state as text (value, tick, selection, items, text).
    static std::string stateOf(juce::Component& c)
    {
        // The first matching cast decides the text, so a control that is more than one of these
        // types is reported by the earlier branch. Slider values go through `std::to_string`,
        // which keeps six decimals, so a change smaller than that would not show.
        if (auto* s = dynamic_cast<juce::Slider*>(&c))
            return "slider " + std::to_string(s->getValue());
        if (auto* b = dynamic_cast<juce::Button*>(&c))
            return "button " + std::to_string(b->getToggleState());
        if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
            return "combo " + std::to_string(box->getSelectedId()) + " " + box->getText().toStdString();
        if (auto* m = dynamic_cast<MultiselectComboBox*>(&c))
            return "multi " + std::to_string(m->getNumItems()) + " " + m->getText().toStdString();
        if (auto* l = dynamic_cast<juce::Label*>(&c))
            return "label " + l->getText().toStdString();
        return "other";
    }
};

TEST_F(PanelsTest, BuiltKeptAndNeverShown)
{
    // A single tab means none of the five panels can be a tab's content; the loop at 85 checks
    // that directly as well.
    EXPECT_EQ(container->getNumTabs(), 1);
    for (const Panel& p : panels()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.panel->getParentComponent(), nullptr);
        EXPECT_FALSE(p.panel->isShowing());
        EXPECT_EQ(p.panel->getNumChildComponents(), p.children);
        EXPECT_EQ(p.panel->getWidth(), p.width);
        EXPECT_EQ(p.panel->getHeight(), p.height);
        int visible = 0;
        for (juce::Component* child : p.panel->getChildren())
            visible += child->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, p.visibleChildren);
        for (int i = 0; i < container->getNumTabs(); ++i)
            EXPECT_NE(container->getTabContentComponent(i), p.panel);

        // Resizing leaves every child where the constructor put it.
        std::vector<juce::Rectangle<int>> bounds;
        // Bounds are recorded before the resize so that any child moved by a layout pass would
        // show up as a mismatch below.
        for (juce::Component* child : p.panel->getChildren())
            bounds.push_back(child->getBounds());
        p.panel->setSize(p.width + 200, p.height + 100);
        for (int i = 0; i < p.panel->getNumChildComponents(); ++i)
            EXPECT_EQ(p.panel->getChildComponent(i)->getBounds(), bounds[size_t(i)]);
        // Restores the constructed size so the snapshot and later tests see the expected width and
        // height.
        p.panel->setSize(p.width, p.height);

        // The pixel two in from the bottom-right corner, e.g. (1398, 498) for the 1400x500
        // kestrovan panel, must be the opaque 0xff333333 fill.
        const juce::Image shot = p.panel->createComponentSnapshot(p.panel->getLocalBounds(), true, 1.0f);
        EXPECT_EQ(shot.getPixelAt(p.width - 2, p.height - 2).getARGB(), 0xff333333u);
        zortest::saveSnapshot(*p.panel, juce::String("testing_panel_") + p.name);
    }
    // The mid/side panel shows nothing but its fill.
    juce::Component& midSide = container->getMidSideComponent();
    // Every mid/side child is hidden, so even a point over a control's spot must come back as the
    // plain fill.
    const juce::Image shot = midSide.createComponentSnapshot(midSide.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(200, 90).getARGB(), 0xff333333u);   // where the L/R slider stands
}

TEST_F(PanelsTest, StartValuesItemsAndEndTexts)
{
    for (const Panel& p : panels()) {
        SCOPED_TRACE(p.name);
        // No slider is given a value: each holds 0, or its minimum when its range lies above 0.
        for (juce::Slider* s : childrenOf<juce::Slider>(*p.panel))
            EXPECT_DOUBLE_EQ(s->getValue(), std::clamp(0.0, s->getMinimum(), s->getMaximum())) << s->getName();
        for (juce::ToggleButton* b : childrenOf<juce::ToggleButton>(*p.panel))
            EXPECT_FALSE(b->getToggleState()) << b->getButtonText();
        for (juce::ComboBox* c : childrenOf<juce::ComboBox>(*p.panel)) {
            EXPECT_EQ(c->getSelectedId(), 0);
            EXPECT_EQ(c->getText(), "");
            EXPECT_EQ(c->getTextWhenNoChoicesAvailable(), "(no choices)");
        }
        for (MultiselectComboBox* m : childrenOf<MultiselectComboBox>(*p.panel)) {
            EXPECT_EQ(m->getNumItems(), 0);
            EXPECT_TRUE(m->allowNoneTicked);
            EXPECT_EQ(m->getExplicitFocusOrder(), 1);
        }
    }

    // End texts: shown at the ends, read back in any letter case.
    KestrovanComponent& k = container->getKestrovanComponent();
    LimiterComponent& l = container->getLimiterComponent();
    SpkOptComponent& o = container->getSpkOptComponent();
    FeaturesComponent& f = container->getFeaturesComponent();
    // `at` is the value to format and `shown` the text it must give; `typed` is the text to parse
    // and `read` the value it must give.
    struct End { SliderWithEndPoints* s; double at; const char* shown; const char* typed; double read; };
    // Rows pair an end value with its word: centre trim -20.1 shows "Mute" while -20.0 shows
    // "-20.0 dB"; limiter strength 0 shows "Off" and -21 shows "Full"; typing "FULL" reads -21 and
    // "off" reads 0. Typed words match in any case, and plain numbers such as "3" pass through.
    const End ends[] = {
        {k.centerTrimSlider, -20.1, "Mute", "MUTE", -20.1}, {k.centerTrimSlider, -20.0, "-20.0 dB", "3", 3.0},
        {k.directGainSliders[0], -20.1, "Mute", "mute", -20.1}, {k.directGainSliders[4], 0.0, "0.0 dB", "Mute", -20.1},
        {l.strengthSlider, 0.0, "Off", "FULL", -21.0}, {l.strengthSlider, -21.0, "Full", "off", 0.0},
        {l.strengthSlider, -20.0, "-20 dB", "-7", -7.0},
        {o.limitSlider, -21.0, "Full", "Off", 0.0}, {o.limitSlider, 0.0, "Off", "full", -21.0},
        {f.sidechainLowCut, 19.0, "Off", "OFF", 19.0}, {f.sidechainLowCut, 20.0, "20 Hz", "100", 100.0},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(e.shown);
        EXPECT_EQ(e.s->getTextFromValue(e.at), e.shown);
        EXPECT_DOUBLE_EQ(e.s->getValueFromText(e.typed), e.read);
    }
    // The strength slider starts at 0, so its shown text is the "Off" end word.
    EXPECT_EQ(l.strengthSlider->getTextFromValue(l.strengthSlider->getValue()), "Off");

    // Items.
    auto items = [](juce::ComboBox& c) {
        std::vector<std::pair<int, juce::String>> out;
        for (int i = 0; i < c.getNumItems(); ++i)
            out.emplace_back(c.getItemId(i), c.getItemText(i));
        return out;
    };
    // Ten formats, numbered 1 to 10, with the last one "7.1.6".
    EXPECT_EQ(items(*k.formatCombo).size(), 10u);
    EXPECT_EQ(items(*k.formatCombo).back(), std::make_pair(10, juce::String("7.1.6")));
    EXPECT_EQ(items(*k.crossoverCombo),
              (std::vector<std::pair<int, juce::String>> {{1, "Off"}, {2, "24 dB/oct"}, {3, "18 dB/oct"},
                                                          {4, "24 dB/oct, bass inv"}, {5, "18 dB/oct, bass inv"}}));
    EXPECT_EQ(l.moduleCombo->getNumItems(), 0);
    EXPECT_EQ(l.speakerSelect->getName(), "spk select combo box");
    const auto types = items(*o.filterTypeCombo);
    // ASSERT ends the test on a wrong count, so the indices used below stay within the 33 items.
    ASSERT_EQ(types.size(), 33u);
    // Ids run consecutively from 1, so item i carries id i + 1.
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(types[size_t(i)].first, i + 1);
    EXPECT_EQ(types[0].second, "Off");
    EXPECT_EQ(types[9].second, "Low Shelving (18dB/oct) A");
    EXPECT_EQ(types[19].second, "Low Pass Lw-R (12dB/oct)");
    EXPECT_EQ(types[32].second, "High Shelving with Q (12dB/oct)");
    EXPECT_EQ(items(*o.bandCombo).size(), 4u);
    EXPECT_EQ(items(*o.eqBandCombo).back(), std::make_pair(6, juce::String("EQ 6")));

    // Start values that differ from 0.
    MidSideComponent& m = container->getMidSideComponent();
    // These three mid/side sliders do not start at the 0-or-minimum rule checked earlier.
    EXPECT_EQ(m.trebleFrequency->getValue(), 1000.0);
    EXPECT_EQ(m.bassFrequency->getValue(), 20.0);
    EXPECT_EQ(m.lowCut->getValue(), 20.0);
}

TEST_F(PanelsTest, OperatingEveryControlChangesOnlyThatControl)
{
    std::vector<std::string> log;
    // Any engine notification gets recorded into `log`, which must still be empty after every
    // control has been operated.
    engine_test::RecordingListener listener("l", log);
    engine->addListener(&listener);
    // Copies of the project and the engine's image are kept for byte-wise comparison at the end.
    const qly_project working = project();
    const qly_project image = engine->projectImage;
    NoiseSlot* const noiseSlot = engine->noiseComponent;

    for (const Panel& p : panels()) {
        SCOPED_TRACE(p.name);
        const int n = p.panel->getNumChildComponents();
        // For each child i, every sibling's state is captured first, then only child i is operated
        // and the siblings are compared.
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> before;
            for (int j = 0; j < n; ++j)
                before.push_back(stateOf(*p.panel->getChildComponent(j)));
            juce::Component* c = p.panel->getChildComponent(i);
            if (auto* s = dynamic_cast<juce::Slider*>(c)) {
                // Going to the maximum and then to the minimum guarantees at least one real change
                // even when the slider already sits at one end.
                s->setValue(s->getMaximum(), juce::sendNotificationSync);
                s->setValue(s->getMinimum(), juce::sendNotificationSync);
            } else if (auto* b = dynamic_cast<juce::Button*>(c)) {
                b->setToggleState(!b->getToggleState(), juce::sendNotificationSync);
            } else if (auto* box = dynamic_cast<juce::ComboBox*>(c)) {
                // Empty combos are skipped, because `setSelectedItemIndex` needs an item to
                // select.
                if (box->getNumItems() > 0)
                    box->setSelectedItemIndex(box->getNumItems() - 1, juce::sendNotificationSync);
            } else if (auto* m = dynamic_cast<MultiselectComboBox*>(c)) {
                // The multiselect box is driven through the panel's own listener callback, and
                // only when the panel implements that interface.
                if (auto* l = dynamic_cast<MultiselectComboBox::Listener*>(p.panel))
                    l->multiselectComboBoxChanged(m);
            }
            for (int j = 0; j < n; ++j) {
                if (j != i) {
                    EXPECT_EQ(stateOf(*p.panel->getChildComponent(j)), before[size_t(j)]) << "child " << i;
                }
            }
        }
        // Lets queued asynchronous callbacks from this panel run before the next panel and the
        // final checks.
        zortest::pumpMessages(10);
    }
    // `memcmp` compares raw bytes, padding included, against the copies taken before any control
    // moved.
    EXPECT_EQ(std::memcmp(&project(), &working, sizeof working), 0);
    EXPECT_EQ(std::memcmp(&engine->projectImage, &image, sizeof image), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(engine->noiseComponent, noiseSlot);
    EXPECT_EQ(engine->audioComponent, nullptr);
    // Two listeners: the container's and this test's, so operating controls added or removed none.
    EXPECT_EQ(engine->listeners.size(), 2);   // the container and this test
    engine->removeListener(&listener);
}

TEST_F(PanelsTest, LoudspeakerOptimiserIsEnabledExactlyInStereoPlaybackWithoutBefore)
{
    SpkOptComponent& o = container->getSpkOptComponent();
    EXPECT_TRUE(o.isEnabled());   // until a rule runs
    struct Case { int mode; bool before; bool enabled; };
    // Only noise mode 2 with the before state off enables the optimiser; modes 0, 1, 3 and the
    // out-of-range -1 all disable it.
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, true},
                          {2, true, false},  {3, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.before);
        engine->projectImage.noise.mode = c.mode;
        engine->beforeActive = c.before;
        // A synchronous band change is what makes the panel apply the enable rule here.
        o.bandCombo->setSelectedId(2, juce::sendNotificationSync);
        EXPECT_EQ(o.isEnabled(), c.enabled);
        // Flipping the state first shows that `updateEnabledState` recomputes it rather than
        // leaving it as it was.
        o.setEnabled(!c.enabled);
        o.updateEnabledState();
        EXPECT_EQ(o.isEnabled(), c.enabled);
        // Ticking a toggle or moving a slider leaves the state alone.
        o.setEnabled(!c.enabled);
        for (juce::ToggleButton* b : childrenOf<juce::ToggleButton>(o))
            b->setToggleState(!b->getToggleState(), juce::sendNotificationSync);
        childrenOf<juce::Slider>(o).front()->setValue(500.0, juce::sendNotificationSync);
        EXPECT_EQ(o.isEnabled(), !c.enabled);
        // Resetting to id 0 without notification makes the next case's selection of id 2 a real
        // change, since JUCE sends no change notification when the selected id is unchanged.
        o.bandCombo->setSelectedId(0, juce::dontSendNotification);
    }
    // Sets `beforeActive` back to false whatever the last case set.
    engine->beforeActive = false;
}

}  // namespace
