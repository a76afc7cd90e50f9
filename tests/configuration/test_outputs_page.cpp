// The Outputs page against the simulated unit: the bass controls, crossovers
// and EQ gain, the strips' channel and equaliser edits, the equaliser links
// between channels, the type-dependent sliders and the snapping sliders.
#include "page_fixture.h"

#include "FreqSlider.h"
#include "QFactorSlider.h"

// Fixture that gives each test short access to the Outputs page, to its strip row and to a speaker
// setup with several channels.
class OutputsPage : public PageTest
{
protected:
    ZorOutputsComponent& page() { return *main->outputs; }
    ZorChannelControlComponent& row() { return main->outputs->stripRow; }

    // A speaker setup with n plain loudspeakers on the first connectors (FL FR FC RL RR ...).
    void useSetupWithChannels()
    {
        // Starts from the current setup so that its other fields are kept. It takes the first
        // format the model supports that has both a centre and a rear; if no format qualifies, the
        // format stays as it was.
        zor_speaker_setup s = controller->state.current.setup.speaker_setup;
        for (int fmt = 0; fmt < ZOR_NUM_SPEAKER_FORMATS; ++fmt)
            if (zor_speaker_format_supported(fmt, model) && zor_speaker_format_has_center(fmt)
                && zor_speaker_format_has_rear(fmt))
            {
                s.speaker_fmt = fmt;
                break;
            }
        controller->setSpeakerSetup(s);
        // Clears the log so that the writes a test checks are only those caused by its own edits.
        zorsim::clear_log();
    }
};

TEST_F(OutputsPage, BassControlsResendAllFiveAndMapTheirOffPositions)
{
    open(ZOR_MODEL_C);
    // LFE off shows at the minimum as "OFF"; moving there sends -96.
    page().lfeSlider.setValue(-5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.lfe_gain_dB, -5.0f);
    // A single LFE edit sends all five bass-control writes, not only its own.
    EXPECT_EQ(writes(), (std::vector<std::string> { "4,2", "4,6", "5,4", "5,5", "5,6" })) << writesText();
    // -10.5 is the slider's bottom position, so it is stored as ZOR_LFE_OFF_DB rather than as
    // -10.5 dB.
    page().lfeSlider.setValue(-10.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.lfe_gain_dB, ZOR_LFE_OFF_DB);
    EXPECT_EQ(page().lfeSlider.getTextFromValue(page().lfeSlider.getValue()), "OFF");

    // 19 Hz is stored as 0, while 20 Hz is stored as it stands and is read back the same from the
    // simulated unit.
    page().subsonicSlider.setValue(19.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.subsonic_freq_Hz, 0.0f);
    page().subsonicSlider.setValue(20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.subsonic_freq_Hz, 20.0f);
    float hz = 0.0f;
    ASSERT_EQ(zor_get_subsonic(dev(), &hz), 0);
    EXPECT_FLOAT_EQ(hz, 20.0f);

    // Limiter item ids are one above the stored value: id 3 stores 2.
    page().limiterMenu.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(controller->state.current.calibration.limiter, 2);

    // A refresh from a calibration with LFE and subsonic off shows "OFF" for both.
    page().subsonicSlider.setValue(19.0, juce::sendNotificationSync);
    // These moves send no notification, so the calibration still holds LFE off and subsonic 0. The
    // refresh on the next line must then put both sliders back to their off positions, -10.5 and
    // 19.
    page().subsonicSlider.setValue(30.0, juce::dontSendNotification);
    page().lfeSlider.setValue(-3.0, juce::dontSendNotification);
    controller->setMainComponent(main.get());
    EXPECT_DOUBLE_EQ(page().lfeSlider.getValue(), -10.5);
    EXPECT_DOUBLE_EQ(page().subsonicSlider.getValue(), 19.0);
}

TEST_F(OutputsPage, CrossoverAndEqGainAreStoredAndWritten)
{
    open(ZOR_MODEL_C);
    // The crossover at index 1 writes "5,2/1", which carries its index after the slash.
    auto& x = page().crossovers[1];
    x.frequencySlider.setValue(120.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.xover[1].cutoff, 120.0f);
    EXPECT_TRUE(wrote("5,2/1")) << writesText();
    // Unlike the limiter menu, the order menu's id equals the stored order: id 5 reads back as
    // order 5.
    x.orderMenu.setSelectedId(5, juce::sendNotificationSync);
    x.hpOff.setToggleState(true, juce::sendNotificationSync);
    zor_xover read {};
    ASSERT_EQ(zor_get_xover(dev(), &read, 1), 0);
    EXPECT_EQ(read.order, 5);
    EXPECT_EQ(read.hp_off, 1);
    EXPECT_EQ(controller->state.current.calibration.xover[1].hp_off, 1);

    // Clears the log so that the EQ gain edit can be shown to cause exactly one write.
    zorsim::clear_log();
    page().eqGainSlider.setValue(-2.0, juce::sendNotificationSync);
    EXPECT_EQ(writes(), (std::vector<std::string> { "6,3" }));
    EXPECT_FLOAT_EQ(controller->state.current.calibration.eq_on_gain_dB, -2.0f);
}

TEST_F(OutputsPage, TwoChannelModelHasNoSubOnlyLimiterAndNoBassManagement)
{
    open(ZOR_MODEL_A);
    // This model's limiter menu has two items, and id 2 ("SUB ONLY") is not among them.
    EXPECT_EQ(page().limiterMenu.getNumItems(), 2);
    EXPECT_EQ(page().limiterMenu.indexOfItemId(2), -1);
    // The bass controls are kept out of the layout by empty bounds.
    EXPECT_TRUE(page().bassGroup.getBounds().isEmpty());
    EXPECT_TRUE(page().subOverheadSlider.getBounds().isEmpty());
    EXPECT_TRUE(page().bassGainSlider.getBounds().isEmpty());
    ASSERT_GT(row().getNumStrips(), 0);
    auto* strip = row().getStrip(0);
    EXPECT_TRUE(strip->speakerSizeMenu.getBounds().isEmpty());
    // Without a speaker size menu, the gain/delay label sits on the polarity button's row.
    EXPECT_EQ(strip->gainDelayLabel.getY(), strip->polarityButton.getY());

    // The menu shows the value held, even one the model's menu leaves out; a bass edit then sends it as held.
    controller->state.current.calibration.limiter = 1;
    controller->setMainComponent(main.get());
    EXPECT_EQ(page().limiterMenu.getSelectedId(), 2);
    EXPECT_EQ(page().limiterMenu.getText(), "SUB ONLY");
    zorsim::clear_log();
    page().lfeSlider.setValue(-3.0, juce::sendNotificationSync);
    EXPECT_EQ(controller->state.current.calibration.limiter, 1);
    // The LFE edit resends limiter 1, and the simulated unit must accept every transaction.
    for (const auto& t : zorsim::log())
        EXPECT_FALSE(t.refused) << t.text;
    controller->state.current.calibration.limiter = 2;
    controller->setMainComponent(main.get());
    // After a refresh with a value the menu does list, the menu is back to two items.
    EXPECT_EQ(page().limiterMenu.getNumItems(), 2);
    EXPECT_EQ(page().limiterMenu.getText(), "ALL");
}

TEST_F(OutputsPage, StripEditsWriteTheirConnector)
{
    open(ZOR_MODEL_C);
    useSetupWithChannels();
    ASSERT_GE(row().getNumStrips(), 3);
    auto* strip = row().getStrip(2);
    // Strip index 2 may sit on another connector, so each check below uses connector o.
    const int o = controller->getOutputConnector(2);
    strip->gainSlider.setValue(-3.0, juce::sendNotificationSync);
    float dB = 0.0f;
    ASSERT_EQ(zor_get_output_gain(dev(), &dB, (unsigned) o), 0);
    EXPECT_FLOAT_EQ(dB, -3.0f);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.channels[o].gain_dB, -3.0f);
    // ZOR_OUTPUT_OFF_DB is shown as "Mute".
    EXPECT_EQ(strip->gainSlider.getTextFromValue(ZOR_OUTPUT_OFF_DB), "Mute");

    ASSERT_TRUE(strip->hasSpeakerSizeMenu());
    // Menu id 3 becomes size 2 on the unit, because ids are one above the value.
    strip->speakerSizeMenu.setSelectedId(3, juce::sendNotificationSync);
    int size = 0;
    ASSERT_EQ(zor_get_speaker_size(dev(), &size, (unsigned) o), 0);
    EXPECT_EQ(size, 2);

    // An EQ cell writes the cell of the connector.
    auto& cell = strip->eqCells[4];
    zorsim::clear_log();
    // Type id 2 is stored as type 1.
    cell.typeMenu.setSelectedId(2, juce::sendNotificationSync);
    cell.gainSlider.setValue(4.0, juce::sendNotificationSync);
    zor_eq eq {};
    ASSERT_EQ(zor_get_eq(dev(), &eq, (unsigned) o, 4), 0);
    EXPECT_EQ(eq.type, 1);
    EXPECT_FLOAT_EQ(eq.gain, 4.0f);
    EXPECT_EQ(controller->state.current.calibration.channels[o].eq[4].type, 1);
}

TEST_F(OutputsPage, TheSixteenthConnectorKeepsTheSpeakerSizeItSends)
{
    open(ZOR_MODEL_D);
    int k = -1;
    for (int i = 0; i < controller->getNumOutputChannels(); ++i)
        if (controller->getOutputConnector(i) == 15)
            k = i;
    // If no strip sits on connector 15 yet, the subwoofer is turned on with only bit 15 set in its
    // map (1 << 15 = 32768).
    if (k < 0)
    {
        // Put a loudspeaker on connector 15 through the subwoofer map.
        zor_speaker_setup s = controller->state.current.setup.speaker_setup;
        s.sub = 1;
        s.sub_map = 1 << 15;
        controller->setSpeakerSetup(s);
        for (int i = 0; i < controller->getNumOutputChannels(); ++i)
            if (controller->getOutputConnector(i) == 15)
                k = i;
    }
    ASSERT_GE(k, 0);
    auto* strip = row().getStrip(k);
    // The size is set without a notification, so the menu itself sends nothing. The polarity click
    // must carry size 1 (id 2 minus one) for connector 15 along with the polarity.
    strip->speakerSizeMenu.setSelectedId(2, juce::dontSendNotification);
    strip->polarityButton.triggerClick();
    // Pumps the message loop, since the click is handled through it.
    zortest::pumpMessages(10);
    EXPECT_EQ(controller->state.current.calibration.channels[15].spk_size, 1);
    EXPECT_EQ(controller->state.current.calibration.channels[15].polarity, 1);
}

TEST_F(OutputsPage, StripsWithoutARoleOrForASubHaveNoSpeakerSizeMenu)
{
    open(ZOR_MODEL_C);
    // Each of the flag values 0 to 3 is tried. Only with 0 does the strip show the size menu and
    // hold it as a child.
    for (int flags = 0; flags < 4; ++flags)
    {
        ZorChannelComponent strip("X", 0, 10, flags, ZOR_MODEL_C);
        strip.setSize(220, 1320);
        EXPECT_EQ(strip.speakerSizeMenu.isVisible(), flags == 0) << flags;
        EXPECT_EQ(strip.speakerSizeMenu.getParentComponent() != nullptr, flags == 0) << flags;
    }
    // With 3 instead of 10, only EQ cells 0 to 2 are visible.
    ZorChannelComponent few("X", 0, 3, 0, ZOR_MODEL_C);
    EXPECT_TRUE(few.eqCells[2].isVisible());
    EXPECT_FALSE(few.eqCells[3].isVisible());
}

// The link table: each case ticks or unticks one item in one channel's link menu
// of cell 3, and then lists every channel's group members as the menus show them.
TEST_F(OutputsPage, EqLinkGroupsFollowTheTicksOfTheLinkMenus)
{
    open(ZOR_MODEL_C);
    useSetupWithChannels();
    ASSERT_GE(row().getNumStrips(), 4);
    // All link checks use EQ cell 3.
    const int c = 3;
    auto box = [&](int k) -> MultiselectComboBox& { return row().getStrip(k)->eqCells[c].linkMenu; };
    // Builds a four-character string with the item's digit where item j is ticked and '.' where it
    // is not. Item j has menu id j + 1.
    auto ticks = [&](int k) {
        std::string s;
        for (int j = 0; j < 4; ++j)
            s += box(k).isItemTicked(j + 1) ? char('0' + j) : '.';
        return s;
    };
    auto click = [&](int k, int item) {
        // Toggles the item and then reports the change the way a menu edit would.
        box(k).setItemTicked(item + 1, !box(k).isItemTicked(item + 1));
        row().channelEqLinkChanged(k, c);
    };

    // Channel 0's own values are taken by channel 1 when it joins.
    zor_eq e { ZOR_EQ_BELL, 1000.0f, 3.0f, 2.0f };
    row().getStrip(0)->eqCells[c].setEqValues(e);
    click(0, 1);
    EXPECT_EQ(ticks(0), "01..");
    EXPECT_EQ(ticks(1), "01..");
    // Linked channels share a group value of 16 or more. An unlinked channel holds its own index,
    // as the checks for channels 1, 3, 0 and 2 below show.
    EXPECT_EQ(row().linkGroups[c][0], 16);
    EXPECT_EQ(row().linkGroups[c][1], 16);
    zor_eq copied {};
    // Channel 1 has taken channel 0's bell at 3 dB, both on the strip and in the stored
    // calibration of its connector.
    row().getStrip(1)->getEqValues(copied, c);
    EXPECT_EQ(copied.type, ZOR_EQ_BELL);
    EXPECT_FLOAT_EQ(copied.gain, 3.0f);
    const int o1 = controller->getOutputConnector(1);
    EXPECT_EQ(controller->state.current.calibration.channels[o1].eq[c].type, ZOR_EQ_BELL);
    // Other cells stay unlinked.
    EXPECT_EQ(row().linkGroups[c + 1][1], 1);

    // Later edits of the cell on either channel reach the other.
    row().getStrip(1)->eqCells[c].gainSlider.setValue(-6.0, juce::sendNotificationSync);
    zor_eq back {};
    row().getStrip(0)->getEqValues(back, c);
    EXPECT_FLOAT_EQ(back.gain, -6.0f);
    const int o0 = controller->getOutputConnector(0);
    EXPECT_FLOAT_EQ(controller->state.current.calibration.channels[o0].eq[c].gain, -6.0f);

    // Channels 2 and 3 form a second group; channel 2 then joins channel 0's group,
    // which dissolves the group it leaves.
    click(3, 2);
    // The second group gets the next value, 17.
    EXPECT_EQ(row().linkGroups[c][2], 17);
    EXPECT_EQ(ticks(3), "..23");
    click(0, 2);
    EXPECT_EQ(ticks(0), "012.");
    EXPECT_EQ(ticks(2), "012.");
    EXPECT_EQ(ticks(3), "...3");
    // Channel 3 is left alone in group 17, so it goes back to its own index 3.
    EXPECT_EQ(row().linkGroups[c][3], 3);
    EXPECT_EQ(row().linkGroups[c][2], 16);

    // Unticking its own entry takes channel 1 out and ticks its own entry again.
    click(1, 1);
    EXPECT_EQ(ticks(1), ".1..");
    EXPECT_EQ(ticks(0), "0.2.");
    EXPECT_EQ(row().linkGroups[c][1], 1);

    // Unticking channel 2 in channel 0's menu leaves channel 0 alone: the group goes.
    click(0, 2);
    EXPECT_EQ(ticks(0), "0...");
    EXPECT_EQ(ticks(2), "..2.");
    EXPECT_EQ(row().linkGroups[c][0], 0);
    EXPECT_EQ(row().linkGroups[c][2], 2);

    // A menu whose ticks did not change changes nothing.
    row().channelEqLinkChanged(0, c);
    EXPECT_EQ(ticks(0), "0...");

    // Every refresh from the controller clears the links.
    click(0, 1);
    controller->setMainComponent(main.get());
    EXPECT_EQ(row().linkGroups[c][0], 0);
    EXPECT_EQ(ticks(0), "0...");
}

TEST(OutputsEqCell, TypesEnableTheirSliders)
{
    // Each case gives a type's menu text and whether frequency, gain and Q are enabled.
    struct Case { const char* text; bool f, g, q; };
    const Case cases[] = {
        { "Off", false, false, false },       { "Bell", true, true, true },     { "AP 2", true, false, true },
        { "HP with Q (12dB/o)", true, false, true }, { "AP 1", true, false, false }, { "LS (6dB/o)", true, true, false },
        { "HP LR (12dB/o)", true, false, false }, { "HS with Q (12dB/o)", true, true, true },
    };
    ZorEQComponent cell;
    for (const Case& c : cases)
    {
        // Looks the id up by its text, so the cases do not depend on the item order.
        int id = 0;
        for (int i = 0; i < cell.typeMenu.getNumItems(); ++i)
            if (cell.typeMenu.getItemText(i) == c.text)
                id = cell.typeMenu.getItemId(i);
        ASSERT_GT(id, 0) << c.text;
        cell.typeMenu.setSelectedId(id, juce::sendNotificationSync);
        EXPECT_EQ(cell.frequencySlider.isEnabled(), c.f) << c.text;
        EXPECT_EQ(cell.gainSlider.isEnabled(), c.g) << c.text;
        EXPECT_EQ(cell.qSlider.isEnabled(), c.q) << c.text;
        EXPECT_EQ(cell.gainLabel.isEnabled(), c.g) << c.text;
    }
    EXPECT_EQ(cell.typeMenu.getNumItems(), ZOR_NUM_EQ_TYPES);
    // Id 0 clears the selection, which disables the frequency slider as "Off" does.
    cell.typeMenu.setSelectedId(0, juce::sendNotificationSync);
    EXPECT_FALSE(cell.frequencySlider.isEnabled());
}

TEST(OutputsEqCell, FrequencyAndQSnapToCoarserStepsAsTheyGrow)
{
    FreqSlider f;
    // The pairs show the step growing with the value: 251 snaps to 252, 333 to 335, 1234 to 1240,
    // and 7049 to 7000.
    const std::pair<double, double> freq[] = { { 4999, 5000 }, { 5020, 5000 }, { 250, 250 }, { 251, 252 },
                                               { 1234, 1240 }, { 199.6, 200 }, { 7049, 7000 }, { 333, 335 } };
    for (const auto& [in, out] : freq)
        EXPECT_DOUBLE_EQ(f.snapValue(in, juce::Slider::notDragging), out) << in;
    QFactorSlider q;
    // Q follows the same pattern: 0.23 snaps to 0.2, 4.3 to 4.4, and 12.2 to 12.0. EXPECT_NEAR is
    // used here because decimal steps are not exact in a double.
    const std::pair<double, double> qs[] = { { 4.3, 4.4 }, { 12.2, 12.0 }, { 10.2, 10.0 }, { 0.23, 0.2 }, { 3.96, 4.0 } };
    for (const auto& [in, out] : qs)
        EXPECT_NEAR(q.snapValue(in, juce::Slider::notDragging), out, 1e-9) << in;
}
