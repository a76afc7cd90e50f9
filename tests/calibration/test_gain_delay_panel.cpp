// The gain/delay panel and its compact channel strips on the simulated unit:
// gain, mute, delay, polarity and size edits with link groups, the delay
// gesture, the name label's colours and click, the link and limiter choices and
// the panel's sizes.
#include "gui_test_util.h"
#include "panel_fixture.h"

#include "calibration/pages/GainDelayPanel.h"
#include "calibration/tuning/NameSlot.h"

#include <gmock/gmock.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using panel_test::PanelTest;
using Strings = std::vector<std::string>;
using Strip = ZorCompactChannelComponent;
using testing::FloatNear;
using testing::Pointwise;

class GainDelay : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        if (HasFatalFailure())
            return;
        // Unlike the EQ fixture, the loudspeaker count is not asserted. Tests that index strips 0
        // to 3 rely on the test project.
        nspk = project().measurement.nchan_spk;
        panel = std::make_unique<GainDelayPanel>(*engine);
        panel->setSize(600, 400);
        panel->setVisible(true);
        panel->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        pane.refresh = [this] { panel->updateFromParameters(); };
    }

    void TearDown() override
    {
        pane.refresh = nullptr;
        panel.reset();
        PanelTest::TearDown();
    }

    // Dereferences without a check, so i must be below the current strip count.
    Strip& strip(int i) { return *panel->strips.getStrip(i); }
    // Both helpers return references into the engine's image. The project is a separate copy, so
    // tests that need both copy it across explicitly.
    qly_mixer& image() { return engine->projectImage.mixer; }
    qly_main_settings& main() { return engine->projectImage.main; }

    // Link preset p (0-based) holds these groups; the link mode chooses it.
    void useLinkPreset(int p, std::vector<int> groups)
    {
        for (int k = 0; k < QLY_PROJECT_SPKS; ++k)
            main().spk_auto_link[p][k] = k < static_cast<int>(groups.size()) ? groups[k] : 0;
        // Modes 1 to 10 select presets 0 to 9, so preset p is mode p + 1.
        main().spk_auto_link_on = p + 1;
        project().main = main();
    }
    void setGains(std::vector<float> gains)
    {
        for (size_t k = 0; k < gains.size(); ++k)
            image().gain_trim[k] = gains[k];
        // Sends the gains to the device as well, so a later edit's writes show only the channels
        // that actually changed.
        engine->applyMixer(image(), false);   // the device holds them too
        panel->updateFromParameters();
    }
    std::vector<float> gains(const qly_mixer& m, int n = 4)
    {
        return std::vector<float>(m.gain_trim, m.gain_trim + n);
    }

    int nspk = 0;
    std::unique_ptr<GainDelayPanel> panel;
};

// ---- Gain ---------------------------------------------------------------------------------

TEST_F(GainDelay, GainEditsFollowTheLinkMode)
{
    struct Case
    {
        const char* what;
        int mode;                 // 0, 11, 12, or a link preset 1..10
        std::vector<int> groups;  // of the preset (mode 1..10)
        std::vector<float> before;
        int edited;
        double value;
        std::vector<float> after;
    };
    const Case cases[] = {
        {"not linked", 0, {1, 1, 1, 0}, {0, 2, 18, 0}, 0, 5.0, {5, 2, 18, 0}},
        {"channels on/off", 11, {1, 1, 1, 0}, {0, 2, 18, 0}, 0, 5.0, {5, 2, 18, 0}},
        {"channels solo", 12, {1, 1, 1, 0}, {0, 2, 18, 0}, 0, 5.0, {5, 2, 18, 0}},
        {"group moves by the difference, limited to 20", 3, {1, 1, 1, 0}, {0, 2, 18, 0}, 0, 5.0, {5, 7, 20, 0}},
        {"the lower limit is the slider's minimum", 3, {1, 1, 0, 0}, {0, -19, 0, 0}, 0, -5.0, {-5, -20.1f, 0, 0}},
        {"group 0 stands alone", 3, {0, 1, 1, 0}, {0, 2, 3, 0}, 0, 5.0, {5, 2, 3, 0}},
        {"a muted member takes the value", 3, {2, 2, 2, 0}, {0, -120, 3, 1}, 0, -4.0, {-4, -4, -1, 1}},
        {"the minimum mutes the group", 3, {2, 2, 0, 2}, {3, 4, 5, 6}, 1, -20.1, {-120, -120, 5, -120}},
        {"unmuting keeps the unmuted members", 3, {2, 2, 2, 0}, {-120, 3, -120, 0}, 0, -10.0, {-10, 3, -10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Always fills preset 2. The next line then sets the mode, so only the mode-3 cases use
        // these groups.
        useLinkPreset(2, c.groups);
        main().spk_auto_link_on = c.mode;
        project().main = main();
        setGains(c.before);
        // Clears the log after setGains' own writes, so channelsSent() reports only this edit.
        zorsim::clear_log();
        pane.codes.clear();

        strip(c.edited).gainSlider.setValue(c.value, juce::sendNotificationSync);

        EXPECT_THAT(gains(image()), Pointwise(FloatNear(1e-4f), c.after));
        EXPECT_THAT(gains(project().mixer), Pointwise(FloatNear(1e-4f), c.after));
        EXPECT_EQ(pane.codes, (std::vector<int> {2, 3}));
        // Every changed loudspeaker's channel went to the device, no other.
        std::vector<int> changed;
        // Builds the expected connectors in loudspeaker order. The comparison assumes the panel
        // sends them in that order.
        for (int k = 0; k < 4; ++k)
            if (std::abs(c.after[k] - c.before[k]) > 1e-3f)
                changed.push_back(connector(k));
        EXPECT_EQ(channelsSent(), changed);
    }
}

TEST_F(GainDelay, MuteShowsAsMuteAndStoresMinus120)
{
    // -20.1 is the slider minimum, and it is stored as -120.
    strip(1).gainSlider.setValue(-20.1, juce::sendNotificationSync);
    EXPECT_EQ(image().gain_trim[1], -120.0f);
    EXPECT_EQ(project().mixer.gain_trim[1], -120.0f);
    EXPECT_EQ(strip(1).gainSlider.getTextFromValue(strip(1).gainSlider.getValue()), "Mute");
    // The device gets its off level.
    float dB = 0.0f;
    ASSERT_EQ(zor_get_output_gain(engineState().device, &dB, static_cast<unsigned>(connector(1))), ZOR_OK);
    EXPECT_LE(dB, ZOR_OUTPUT_OFF_DB + 0.01f);

    // A stored -120 dB shows as "Mute" after a refresh.
    image().gain_trim[2] = -120.0f;
    panel->updateFromParameters();
    EXPECT_NEAR(strip(2).gainSlider.getValue(), -20.1, 1e-9);
    EXPECT_EQ(strip(2).gainSlider.getTextFromValue(strip(2).gainSlider.getValue()), "Mute");
}

TEST_F(GainDelay, GainDragCommitsEveryStepAndTheStripShowsTheStoredValue)
{
    setGains({0, 0, 0, 0});
    pane.codes.clear();
    Strip& s = strip(0);
    drag(s.gainSlider, {onTrack(s.gainSlider, 0.0), onTrack(s.gainSlider, 4.0), onTrack(s.gainSlider, 8.0)});
    EXPECT_NEAR(image().gain_trim[0], 8.0f, 0.11f);
    EXPECT_EQ(project().mixer.gain_trim[0], image().gain_trim[0]);
    EXPECT_NEAR(s.gainSlider.getValue(), image().gain_trim[0], 1e-5);
    // Two value changes and the drag end: each a committed edit.
    EXPECT_EQ(pane.codes, (std::vector<int> {2, 3, 2, 3, 2, 3}));
}

// ---- Delay ---------------------------------------------------------------------------------

TEST(DelayMapping, MovesSlowlyNearTheStartAndReachesTheRangeEnds)
{
    struct Case
    {
        float start, raw, want;
    };
    const Case cases[] = {
        {0.0f, 25.0f, 50.0f * std::pow(0.5f, 3.5f)},
        {0.0f, -25.0f, -50.0f * std::pow(0.5f, 3.5f)},
        {0.0f, 0.0f, 0.0f},
        {10.0f, 10.0f, 10.0f},
        {10.0f, 50.0f, 50.0f},
        {10.0f, -50.0f, -50.0f},
        {50.0f, 50.0f, 50.0f},      // start at an end: the equal value stays
        {-50.0f, -50.0f, -50.0f},
        {50.0f, 0.0f, 50.0f - 100.0f * std::pow(0.5f, 3.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.raw);
        // The cases fit start + (end - start) * f^3.5, where end is the ±50 limit the value moves
        // toward and f is the raw value's fraction of the way there. From 0, a raw 25 is f = 0.5,
        // which gives 50 * 0.5^3.5 ≈ 4.419.
        const float got = Strip::mapDelay(c.start, c.raw);
        // When start is already at the end it moves toward, end - start is zero. The value must
        // still come out equal to start, not NaN.
        EXPECT_FALSE(std::isnan(got));
        EXPECT_NEAR(got, c.want, 1e-4f);
    }
    EXPECT_NEAR(Strip::mapDelay(0.0f, 25.0f), 4.419f, 0.001f);
}

TEST_F(GainDelay, DelayGestures)
{
    Strip& s = strip(0);
    juce::Slider& d = s.delaySlider;
    ASSERT_EQ(image().delay_trim[0], 0.0f);

    // A drag of three or more value changes keeps the mapped value.
    drag(d, {onTrack(d, 0.0), onTrack(d, 5.0), onTrack(d, 15.0), onTrack(d, 25.0)});
    // Sends 25 through the slider's proportion mapping and back, so the expected value is computed
    // from the same raw value the slider produced.
    const float mapped = Strip::mapDelay(0.0f, static_cast<float>(d.proportionOfLengthToValue(
                                                   d.valueToProportionOfLength(25.0))));
    EXPECT_NEAR(image().delay_trim[0], mapped, 0.02f);
    EXPECT_NEAR(image().delay_trim[0], 4.42f, 0.05f);
    EXPECT_EQ(project().mixer.delay_trim[0], image().delay_trim[0]);

    // A click on the track stores the clicked value.
    image().delay_trim[0] = 0.0f;
    panel->updateFromParameters();
    click(d, onTrack(d, 20.0));
    EXPECT_NEAR(image().delay_trim[0], 20.0f, 0.2f);
    EXPECT_EQ(project().mixer.delay_trim[0], image().delay_trim[0]);

    // Two value changes: the plain value too.
    image().delay_trim[0] = 0.0f;
    panel->updateFromParameters();
    drag(d, {onTrack(d, 0.0), onTrack(d, 10.0), onTrack(d, 30.0)});
    EXPECT_NEAR(image().delay_trim[0], 30.0f, 0.2f);

    // A click on the thumb moves nothing: the delay stays and nothing is committed.
    image().delay_trim[0] = 7.5f;
    project().mixer = image();
    panel->updateFromParameters();
    zorsim::clear_log();
    pane.codes.clear();
    // Clicking exactly on the current value: no write reaches the unit, and the pane gets no code.
    click(d, onTrack(d, 7.5));
    EXPECT_EQ(image().delay_trim[0], 7.5f);
    EXPECT_TRUE(pane.codes.empty());
    EXPECT_TRUE(writes().empty());
}

TEST_F(GainDelay, AThumbClickBeforeAnyGestureKeepsTheStoredDelay)
{
    // The strips are built while the delay is stored; no earlier gesture exists.
    image().delay_trim[1] = -12.25f;
    project().mixer = image();
    // Rebuilds the strips, so the stored -12.25 is their starting value and no gesture has
    // happened yet.
    panel->updateChannels();
    juce::Slider& d = strip(1).delaySlider;
    click(d, onTrack(d, -12.25));
    EXPECT_EQ(image().delay_trim[1], -12.25f);
    EXPECT_EQ(project().mixer.delay_trim[1], -12.25f);
}

TEST_F(GainDelay, DelayMovesTheGroupByTheSameDifference)
{
    // Loudspeakers 0, 2 and 3 share group 3. Loudspeaker 1 is in group 0 and must not move.
    useLinkPreset(0, {3, 0, 3, 3});
    image().delay_trim[2] = 1.0f;
    image().delay_trim[3] = 49.0f;
    project().mixer = image();
    panel->updateFromParameters();
    zorsim::clear_log();
    // One value change, then its gesture's end: mapped first, the plain value at the end.
    strip(0).delaySlider.setValue(10.0, juce::sendNotificationSync);
    const float mapped = Strip::mapDelay(0.0f, 10.0f);
    EXPECT_NEAR(image().delay_trim[0], mapped, 1e-4f);
    EXPECT_NEAR(image().delay_trim[2], 1.0f + mapped, 1e-4f);
    EXPECT_EQ(image().delay_trim[1], 0.0f);
    // At the end of a one-change gesture the raw 10 replaces the mapped value. The group moves by
    // the same +10: loudspeaker 2 goes from 1 to 11, and loudspeaker 3 goes from 49 to 59, which
    // is limited to 50.
    strip(0).sliderDragEnded(&strip(0).delaySlider);                     // one change: the raw value
    EXPECT_NEAR(image().delay_trim[0], 10.0f, 1e-4f);
    EXPECT_NEAR(image().delay_trim[2], 11.0f, 1e-4f);
    EXPECT_EQ(image().delay_trim[3], 50.0f);                             // limited to the range
    EXPECT_EQ(project().mixer.delay_trim[3], 50.0f);
    EXPECT_EQ(channelsSent().back(), connector(3));
}

// ---- Polarity, size, label -------------------------------------------------------------------

TEST_F(GainDelay, PolarityFlipsTheGroup)
{
    // Preset 1 is mode 2, with loudspeakers 0, 1 and 3 in group 4. Loudspeaker 1 starts inverted.
    useLinkPreset(1, {4, 4, 0, 4});
    image().polarity[1] = 1;
    project().mixer = image();
    panel->updateFromParameters();

    strip(0).polarityButton.triggerClick();
    // triggerClick posts its click asynchronously, so the message loop must run before the result
    // can be seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Each group member flips from its own state: 0 to 1, 1 to 0, and 0 to 1 for loudspeaker 3.
    // Loudspeaker 2, in group 0, stays 0.
    EXPECT_EQ(std::vector<int>(image().polarity, image().polarity + 4), (std::vector<int> {1, 0, 0, 1}));
    EXPECT_EQ(std::vector<int>(project().mixer.polarity, project().mixer.polarity + 4),
              (std::vector<int> {1, 0, 0, 1}));
    EXPECT_TRUE(strip(0).polarityButton.getToggleState());
    EXPECT_FALSE(strip(1).polarityButton.getToggleState());
    EXPECT_TRUE(strip(3).polarityButton.getToggleState());
}

TEST_F(GainDelay, NameLabelColours)
{
    const auto colour = [this](int i) {
        return strip(i).nameLabel.findColour(juce::Label::backgroundColourId).getARGB();
    };
    // With no link mode, included loudspeakers (0b0101: 0 and 2) are light blue and excluded ones
    // are white.
    main().spk_include = 0b0101;
    main().spk_auto_link_on = 0;
    panel->updateFromParameters();
    EXPECT_EQ(colour(0), 0xffadd8e6u);
    EXPECT_EQ(colour(1), 0xffffffffu);
    EXPECT_EQ(colour(2), 0xffadd8e6u);
    main().spk_auto_link_on = 12;
    panel->updateFromParameters();
    EXPECT_EQ(colour(3), 0xffffffffu);

    // Preset 4 is mode 5. Groups 1 and 17 are 16 apart, so they get the same colour.
    useLinkPreset(4, {0, 1, 17, 15});
    panel->updateFromParameters();
    EXPECT_EQ(colour(0), 0xffffffffu);   // group 0 is white
    EXPECT_EQ(colour(1), 0xffff0000u);
    EXPECT_EQ(colour(2), colour(1));     // groups 16 apart share a colour
    EXPECT_EQ(colour(3), 0xffdda0ddu);
}

TEST_F(GainDelay, SizeMenuModes)
{
    qly_project& p = engine->projectImage;
    const auto entries = [](Strip& s) {
        Strings out;
        for (int i = 0; i < s.sizeMenu.getNumItems(); ++i)
            out.push_back(s.sizeMenu.getItemText(i).toStdString());
        return out;
    };
    const Strings three = {"Large", "Small 1", "Small 2"};

    // Loudspeaker 3 a subwoofer, 2 a copy of role 0 whose own output is 0.
    p.measurement.subs = 0b1000;
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
        p.measurement.ch_cp[g] = 0;
    p.measurement.ch_cp_src[0] = 0;
    p.measurement.ch_cp[0] = 0b0101;
    // Size 2 shows as menu id 3, because ids are size plus one.
    p.mixer.spk_size[1] = 2;
    panel->updateChannels();
    EXPECT_EQ(entries(strip(1)), three);
    EXPECT_TRUE(strip(1).sizeMenu.isVisible());
    EXPECT_TRUE(strip(1).sizeMenu.isEnabled());
    EXPECT_EQ(strip(1).sizeMenu.getSelectedId(), 3);
    EXPECT_TRUE(strip(0).sizeMenu.isVisible());          // the role's own output
    EXPECT_EQ(entries(strip(2)), three);                 // the copy output
    EXPECT_FALSE(strip(2).sizeMenu.isVisible());
    EXPECT_FALSE(strip(2).sizeMenu.isEnabled());
    EXPECT_TRUE(entries(strip(3)).empty());              // the subwoofer
    EXPECT_FALSE(strip(3).sizeMenu.isVisible());
    EXPECT_FALSE(strip(3).sizeMenu.isEnabled());

    // The two-channel model: entries, hidden, and the row closes up.
    p.software_type = 2000;
    p.measurement.subs = 0;
    p.measurement.ch_cp[0] = 0;
    panel->updateChannels();
    EXPECT_EQ(entries(strip(1)), three);
    EXPECT_FALSE(strip(1).sizeMenu.isVisible());
    EXPECT_EQ(strip(1).polarityButton.getBounds(), juce::Rectangle<int>(52, 2, 32, 20));
    EXPECT_EQ(strip(1).gainSlider.getBounds(), juce::Rectangle<int>(92, 2, 218, 24));
}

TEST_F(GainDelay, SizeChangeCommitsAndNotifiesTwice)
{
    pane.codes.clear();
    // Id 2 stores size 1. The change notifies twice and sends only loudspeaker 1's channel.
    strip(1).sizeMenu.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(image().spk_size[1], 1);
    EXPECT_EQ(project().mixer.spk_size[1], 1);
    EXPECT_EQ(pane.codes, (std::vector<int> {2, 3, 2, 3}));
    EXPECT_EQ(channelsSent(), std::vector<int> {connector(1)});
}

TEST_F(GainDelay, NameClickGoesToTheEngineByLinkMode)
{
    const auto clickName = [this](int i) {
        // (10, 10) lies inside the label, so the release counts as a click on the name.
        click(strip(i).nameLabel, {10.0f, 10.0f});
    };
    main().spk_include = 0b1111;
    // Mode 11 toggles the clicked loudspeaker's include bit: 0b1111 becomes 0b1011 and then
    // returns to 0b1111.
    main().spk_auto_link_on = 11;
    project().main = main();
    clickName(2);
    EXPECT_EQ(project().main.spk_include, 0b1011u);
    clickName(2);
    EXPECT_EQ(project().main.spk_include, 0b1111u);

    // Mode 12 keeps only the clicked loudspeaker, so clicking loudspeaker 1 gives 0b0010.
    main().spk_auto_link_on = 12;
    project().main = main();
    clickName(1);
    EXPECT_EQ(project().main.spk_include, 0b0010u);

    // A link preset: the group menu; its first entry links loudspeaker 0 to 2's group.
    useLinkPreset(0, {0, 0, 0, 0});
    ui.expectMenu().choose(200);
    clickName(2);
    EXPECT_EQ(project().main.spk_auto_link[0][0], project().main.spk_auto_link[0][2]);
    EXPECT_GT(project().main.spk_auto_link[0][2], 0);

    // A release on the sliders is not a name click.
    pane.codes.clear();
    click(strip(0).delaySlider, onTrack(strip(0).delaySlider, 0.0));
    EXPECT_TRUE(pane.codes.empty());
}

// ---- The panel -------------------------------------------------------------------------------

TEST_F(GainDelay, LinkEntriesAndSelection)
{
    const auto entries = [this] {
        Strings out;
        for (int i = 0; i < panel->linkCombo.getNumItems(); ++i)
            out.push_back(std::to_string(panel->linkCombo.getItemId(i)) + " "
                          + panel->linkCombo.getItemText(i).toStdString());
        return out;
    };
    // Hides and unnames every preset first, so only the four set below affect the list.
    for (int i = 0; i < QLY_PROJECT_PRESETS; ++i) {
        main().spk_auto_link_show[i] = 0;
        name_slot::write(main().spk_auto_link_name[i], "");
    }
    main().spk_auto_link_show[0] = 1;
    name_slot::write(main().spk_auto_link_name[0], "Fronts");
    main().spk_auto_link_show[3] = 1;                                  // active, no name
    name_slot::write(main().spk_auto_link_name[5], "Rears");           // named, not active
    main().spk_auto_link_show[9] = 1;
    name_slot::write(main().spk_auto_link_name[9], "Heights");
    // Preset 9 (mode 10) is listed as id 11. A preset is listed only when it is both shown and
    // named, so presets 3 and 5 are missing. Id 1 is "Not Linked", modes 11 and 12 are ids 12 and
    // 13, and 14 is "Edit Presets...".
    main().spk_auto_link_on = 10;
    panel->updateFromParameters();
    EXPECT_EQ(entries(), (Strings {"1 Not Linked", "2 Fronts", "11 Heights", "12 Channels On/Off (click on labels)",
                                   "13 Channels Solo (click on labels)", "14 Edit Presets..."}));
    EXPECT_EQ(panel->linkCombo.getText(), "Heights");

    // Mode 4 is preset 3, which is not in the list, so the combo shows no text.
    main().spk_auto_link_on = 4;   // the unnamed preset: no text
    panel->updateFromParameters();
    EXPECT_EQ(panel->linkCombo.getText(), "");

    // Choosing an entry sets the mode through the main settings.
    pane.codes.clear();
    // Id 12 stores mode 11 and is a committed edit.
    panel->linkCombo.setSelectedId(12, juce::sendNotificationSync);
    EXPECT_EQ(project().main.spk_auto_link_on, 11);
    EXPECT_EQ(pane.codes, (std::vector<int> {2, 3}));
    EXPECT_EQ(panel->linkCombo.getText(), "Channels On/Off (click on labels)");
}

TEST_F(GainDelay, EditPresetsThenCancelKeepsTheModeAndRebuildsTheStrips)
{
    main().spk_auto_link_on = 12;
    project().main = main();
    panel->updateFromParameters();
    // A marker property on the current strip. Its absence afterwards shows that the strips were
    // built anew.
    strip(0).getProperties().set("built", "before");
    // The dialog's answer is queued before the selection that opens it.
    ui.expectDialog("Edit Presets", "").press("Cancel");
    panel->linkCombo.setSelectedId(GainDelayPanel::linkEditPresets, juce::sendNotificationSync);
    EXPECT_EQ(project().main.spk_auto_link_on, 12);
    EXPECT_EQ(panel->linkCombo.getSelectedId(), 13);
    EXPECT_EQ(panel->strips.getNumStrips(), nspk);
    EXPECT_FALSE(strip(0).getProperties().contains("built"));
}

TEST_F(GainDelay, LimiterIsALiveEdit)
{
    const int was = image().limiter;
    // Ids are limiter value plus one. (was + 1) % 3 + 1 always picks a different id from 1 to 3: a
    // limiter of 0 gives id 2, and a limiter of 2 gives id 1.
    const int id = (was + 1) % 3 + 1;
    panel->limiterCombo.setSelectedId(id, juce::sendNotificationSync);
    EXPECT_EQ(project().mixer.limiter, id - 1);
    EXPECT_EQ(writes(), Strings {"4/2/-1"});
    EXPECT_TRUE(pane.codes.empty());
    // Silently puts the combo back to the old id. The refresh must then show the stored limiter,
    // not the combo's own state.
    panel->limiterCombo.setSelectedId(was + 1, juce::dontSendNotification);
    panel->updateFromParameters();
    EXPECT_EQ(panel->limiterCombo.getSelectedId(), id);
}

TEST_F(GainDelay, TogglesAreCommittedEdits)
{
    const bool apply = image().apply_trim != 0;
    panel->applyToggle.setToggleState(!apply, juce::sendNotificationSync);
    EXPECT_EQ(project().mixer.apply_trim, apply ? 0 : 1);
    panel->delaySyncToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(project().mixer.ch2_uses_ch1_del, 1);
    EXPECT_EQ(pane.codes, (std::vector<int> {2, 3, 2, 3}));
}

TEST_F(GainDelay, IdealSizesWithNoneAndSixteenStrips)
{
    qly_project& p = engine->projectImage;
    p.measurement.nchan_spk = 0;
    panel->updateChannels();
    // The chrome is what the panel adds around the viewport. It is measured with no strips and
    // reused for the 16-strip sizes.
    const int wChrome = panel->getWidth() - panel->channelViewport.getWidth();
    const int hChrome = panel->getHeight() - panel->channelViewport.getHeight();
    EXPECT_EQ(panel->strips.getNumStrips(), 0);
    EXPECT_EQ(panel->getIdealWidth(), 300 + 10 + wChrome);
    EXPECT_EQ(panel->getIdealHeight(), 24 + hChrome);
    // The minimum height always leaves room for one 24-pixel strip, even with none.
    EXPECT_EQ(panel->getMinimumHeight(), 24 + hChrome);

    p.measurement.nchan_spk = 16;
    for (int i = 0; i < 16; ++i)
        name_slot::write(p.measurement.names_spk[i], "S" + juce::String(i + 1));
    panel->updateChannels();
    EXPECT_EQ(panel->strips.getNumStrips(), 16);
    EXPECT_EQ(panel->getIdealWidth(), 528 + 10 + wChrome);
    EXPECT_EQ(panel->getIdealHeight(), 16 * 24 + hChrome);
    EXPECT_EQ(panel->getMinimumHeight(), 24 + hChrome);
    // Strips are stacked 24 pixels apart. The scroll step is one strip.
    EXPECT_EQ(panel->strips.getHeight(), 16 * 24);
    EXPECT_EQ(panel->channelViewport.getVerticalScrollBar().getSingleStepSize(), 24.0);
    EXPECT_EQ(panel->strips.getStrip(15)->getBounds(), juce::Rectangle<int>(0, 15 * 24, 528, 24));
    // 400 px do not show 16 strips: the list scrolls and takes the arrow keys.
    EXPECT_TRUE(panel->channelViewport.getWantsKeyboardFocus());
}

TEST_F(GainDelay, PictureWithSixteenStripsInALinkMode)
{
    qly_project& p = engine->projectImage;
    p.measurement.nchan_spk = 16;
    const char* names[] = {"FL", "FR", "C", "SW", "SL", "SR", "BL", "BR",
                           "FLH", "FRH", "RLH", "RRH", "FLW", "FRW", "S15", "S16"};
    for (int i = 0; i < 16; ++i) {
        name_slot::write(p.measurement.names_spk[i], names[i]);
        p.mixer.gain_trim[i] = -3.0f + 0.5f * i;
        p.mixer.delay_trim[i] = 0.25f * i;
        p.mixer.polarity[i] = i % 5 == 0;
    }
    p.mixer.gain_trim[7] = -120.0f;
    // Bit 3 marks loudspeaker 3 as a subwoofer, so its strip has no size menu in the picture.
    p.measurement.subs = 1u << 3;
    useLinkPreset(0, {1, 1, 2, 0, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 7});
    main().spk_auto_link_show[0] = 1;
    name_slot::write(main().spk_auto_link_name[0], "Zones");
    panel->updateChannels();
    EXPECT_EQ(panel->linkCombo.getText(), "Zones");
    // Sizing the panel to its ideal size shows all 16 strips without scrolling.
    panel->setSize(panel->getIdealWidth(), panel->getIdealHeight());
    EXPECT_EQ(panel->channelViewport.getViewHeight(), 16 * 24);
    const juce::File png = zortest::saveSnapshot(*panel, "gain_delay_panel_16_linked");
    EXPECT_TRUE(png.existsAsFile());
}

}  // namespace
