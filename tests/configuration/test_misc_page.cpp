// The Misc page against the simulated unit: each kind of control sends its
// record through the controller and shows what the unit keeps; the layout by
// model and hardware edition; the information texts; the channel map and the
// name and remote-id filters.
#include "page_fixture.h"

#include "RemoteIDInputFilter.h"
#include "ui/Clock.h"
#include "ZorTextInputFilter.h"

#include <cstring>

namespace {

// Reads the setup record from the simulated unit. A failed read is recorded but still returns a
// zeroed record.
zor_setup readSetup(zor_device* dev)
{
    zor_setup s {};
    EXPECT_EQ(zor_read_setup(dev, &s), 0);
    return s;
}

} // namespace

TEST_F(PageTest, MiscControlsSendTheControlRecordAndShowTheStoredVolume)
{
    open();
    auto& page = *main->controls;

    // triggerClick posts its click as a message in JUCE, so messages are pumped before the log is
    // checked.
    page.muteToggle.triggerClick();
    zortest::pumpMessages(10);
    EXPECT_TRUE(wrote("1,5")) << writesText();
    zor_control c {};
    ASSERT_EQ(zor_read_control(dev(), &c), 0);
    EXPECT_EQ(c.mute, 1);
    EXPECT_TRUE(page.muteToggle.getToggleState());

    // A rise of the volume is cut to 1 dB per step, and the slider shows what was kept.
    const float before = controller->state.current.control.volume_dB;
    // Clearing the log makes the next wrote() check see only the volume write.
    zorsim::clear_log();
    // Asks for a rise of 10 dB. The unit and the slider both end at before + 1, showing the value
    // kept rather than the one asked for.
    page.volumeSlider.setValue(before + 10.0, juce::sendNotificationSync);
    EXPECT_TRUE(wrote("1,2")) << writesText();
    ASSERT_EQ(zor_read_control(dev(), &c), 0);
    EXPECT_FLOAT_EQ(c.volume_dB, before + 1.0f);
    EXPECT_DOUBLE_EQ(page.volumeSlider.getValue(), before + 1.0);
}

TEST_F(PageTest, MiscSetupControlsSendTheSetupAndSlidersOnlyWhenTheirChangeEnds)
{
    open();
    auto& page = *main->controls;

    const int sleep = controller->state.current.setup.display_sleep;
    page.displaySleepToggle.triggerClick();
    zortest::pumpMessages(10);
    // The toggle inverts the stored flag: any non-zero value becomes 0, and 0 becomes 1.
    EXPECT_EQ(readSetup(dev()).display_sleep, sleep != 0 ? 0 : 1);
    EXPECT_EQ(controller->state.current.setup.display_sleep, sleep != 0 ? 0 : 1);

    page.lineLevelCombo.setSelectedId(2, juce::sendNotificationSync);
    // Id 2 stores line_level 1 (value plus one).
    EXPECT_EQ(readSetup(dev()).line_level, 1);

    // A typed value (no mouse held) ends the change at once.
    zorsim::clear_log();
    // Slider index 2 is the RT60 of room 2. The change is sent at once, and both unit and
    // controller keep 1500.
    page.rt60Sliders[2].setValue(1500.0, juce::sendNotificationSync);
    EXPECT_FALSE(writes().empty());
    EXPECT_FLOAT_EQ(readSetup(dev()).clarity_rt60_ms[2], 1500.0f);
    EXPECT_FLOAT_EQ(controller->state.current.setup.clarity_rt60_ms[2], 1500.0f);

    // Ad-hoc sliders go through their own record.
    zorsim::clear_log();
    // The sub gain goes to the ad-hoc record, not to the setup record.
    page.subSlider.setValue(-2.5, juce::sendNotificationSync);
    EXPECT_TRUE(wrote("1,10")) << writesText();
    EXPECT_FLOAT_EQ(controller->state.current.adhoc.sub_gain_dB, -2.5f);

    // The phono type goes through the input globals.
    page.phonoCombo.setSelectedId(4, juce::sendNotificationSync);
    // Id 4 stores phono type 3 in the input globals, and the combo keeps showing id 4.
    EXPECT_EQ(controller->state.current.inputs.phono_type, 3);
    EXPECT_EQ(page.phonoCombo.getSelectedId(), 4);
}

TEST_F(PageTest, MiscRemoteIdIsFilteredAndClearingItSendsZero)
{
    open();
    auto& e = main->controls->remoteIdEditor;
    e.setText("25", false);
    e.moveCaretToEnd();
    // "256" is over 255, so the filter rejects the "6" and the text stays "25".
    e.insertTextAtCaret("6");
    EXPECT_EQ(e.getText(), "25");
    e.insertTextAtCaret("5");
    EXPECT_EQ(e.getText(), "255");
    // Messages are pumped so the accepted edit reaches the unit.
    zortest::pumpMessages(20);
    EXPECT_EQ(readSetup(dev()).remote_id, 255);

    e.selectAll();
    // Replacing the whole text with nothing sends 0, as valueOf("") gives.
    e.insertTextAtCaret("");
    zortest::pumpMessages(20);
    EXPECT_EQ(readSetup(dev()).remote_id, 0);
}

TEST_F(PageTest, MiscRoomAndNetworkNamesAreSanitisedAndCutOnReturn)
{
    open(ZOR_MODEL_D);
    auto& page = *main->controls;
    auto& room = page.roomNameEditors[1];
    room.setText("living room, upstairs", false);
    // A room name is committed by the return key. "LIVING ROOM" (11) plus two spaces (13) plus "U"
    // gives the 14 characters kept.
    page.textEditorReturnKeyPressed(room);
    EXPECT_EQ(room.getText(), "LIVING ROOM  U");
    EXPECT_STREQ(controller->state.current.setup.room_name[1], "LIVING ROOM  U");
    char name[16] {};
    ASSERT_EQ(zor_get_room_name(dev(), name, 1), 0);
    EXPECT_STREQ(name, "LIVING ROOM  U");

    page.networkNameEditor.setText("den!", false);
    // The network name is committed on focus loss and is stored with the input globals. The "!" is
    // kept.
    page.textEditorFocusLost(page.networkNameEditor);
    EXPECT_STREQ(controller->state.current.inputs.dlna_name, "DEN!");
    ASSERT_EQ(zor_get_dlna_name(dev(), name), 0);
    EXPECT_STREQ(name, "DEN!");
}

// A hidden input or preset is still listed when it is the current one, drawn in red, so the
// selection never shows empty.
TEST_F(PageTest, MiscHiddenCurrentInputAndPresetAreListedInRed)
{
    open();
    auto& r = controller->state.current;
    // r is a reference to the controller's state, so later reads see each update.
    const int current = r.control.input;
    zor_input in = r.inputs.input[current];
    in.hide = 1;
    controller->setInput(in, (unsigned) current);
    auto& page = *main->controls;
    EXPECT_EQ(page.inputCombo.getSelectedId(), current + 1);
    EXPECT_EQ(page.inputCombo.findColour(juce::ComboBox::textColourId).getARGB(), 0xffff0000u);
    // Inputs 12..15 are hidden by default and are not listed.
    EXPECT_EQ(page.inputCombo.indexOfItemId(13), -1);

    // Showing the input again gives the look-and-feel's colour back.
    in.hide = 0;
    controller->setInput(in, (unsigned) current);
    EXPECT_NE(page.inputCombo.findColour(juce::ComboBox::textColourId).getARGB(), 0xffff0000u);

    // The current input's preset, hidden, is listed in red; other hidden presets are not.
    zor_preset p = r.presets.preset[in.preset];
    p.hide = 1;
    controller->setPreset(p, (unsigned) in.preset);
    EXPECT_EQ(page.presetCombo.getSelectedId(), in.preset + 1);
    EXPECT_EQ(page.presetCombo.findColour(juce::ComboBox::textColourId).getARGB(), 0xffff0000u);
    // Id 10 is hidden preset 9, which is not the current input's, so it stays off the list.
    EXPECT_EQ(page.presetCombo.indexOfItemId(10), -1);

    // Choosing another preset writes the current input's preset.
    zorsim::clear_log();
    page.presetCombo.setSelectedId(2, juce::sendNotificationSync);
    // The Misc preset menu writes the same entry for the current input as the Inputs page's preset
    // cell does.
    EXPECT_TRUE(wrote("3,6/" + std::to_string(current))) << writesText();
    EXPECT_EQ(r.inputs.input[current].preset, 1);
}

// Zor keeps a cleared name as typed; the menus list that input or preset by
// its number, so it stays shown and can be chosen.
TEST_F(PageTest, MiscMenusListAnInputOrPresetWithoutANameByItsNumber)
{
    open();
    auto& page = *main->controls;
    auto& r = controller->state.current;
    // Both an empty name and a name of only spaces count as no name.
    for (const char* name : { "", "  " })
    {
        SCOPED_TRACE(std::string("name '") + name + "'");
        const int current = r.control.input;
        zor_input in = r.inputs.input[current];
        std::strcpy(in.name, name);
        controller->setInput(in, (unsigned) current);
        EXPECT_EQ(page.inputCombo.getSelectedId(), current + 1);
        EXPECT_EQ(page.inputCombo.getText(), "Input " + juce::String(current + 1));
        zor_input unit {};
        ASSERT_EQ(zor_read_input(dev(), &unit, (unsigned) current), 0);
        EXPECT_STREQ(unit.name, name);

        // Another input without a name is chosen from the menu.
        const int other = (current + 1) % 8;
        in = r.inputs.input[other];
        std::strcpy(in.name, name);
        controller->setInput(in, (unsigned) other);
        page.inputCombo.setSelectedId(other + 1, juce::sendNotificationSync);
        zor_control control {};
        ASSERT_EQ(zor_read_control(dev(), &control), 0);
        EXPECT_EQ(control.input, other);
        EXPECT_EQ(page.inputCombo.getText(), "Input " + juce::String(other + 1));

        // The same for the presets: the current input's own, then another chosen from the menu.
        const int own = r.inputs.input[other].preset;
        zor_preset p = r.presets.preset[own];
        std::strcpy(p.name, name);
        controller->setPreset(p, (unsigned) own);
        EXPECT_EQ(page.presetCombo.getSelectedId(), own + 1);
        EXPECT_EQ(page.presetCombo.getText(), "Preset " + juce::String(own + 1));
        // The next preset modulo 4 differs from own.
        const int next = (own + 1) % 4; // presets 1 to 4 are shown by default
        p = r.presets.preset[next];
        std::strcpy(p.name, name);
        controller->setPreset(p, (unsigned) next);
        page.presetCombo.setSelectedId(next + 1, juce::sendNotificationSync);
        ASSERT_EQ(zor_read_input(dev(), &unit, (unsigned) other), 0);
        EXPECT_EQ(unit.preset, next);
        EXPECT_EQ(page.presetCombo.getText(), "Preset " + juce::String(next + 1));
        char unitName[ZOR_NAME_SIZE] {};
        ASSERT_EQ(zor_get_preset_name(dev(), unitName, (unsigned) next), 0);
        EXPECT_STREQ(unitName, name);
        // Stops after the first failing name, because the second pass starts from state the first
        // pass left changed.
        if (HasFailure())
            return;
    }
}

TEST_F(PageTest, MiscInformationTextsForAKnownIdentification)
{
    open(ZOR_MODEL_C);
    auto& page = *main->controls;
    EXPECT_EQ(page.modelValue.getText(), "ZOR-C LX");
    EXPECT_EQ(page.picValue.getText(), "4.1.0");
    EXPECT_EQ(page.dspValue.getText(), "6.1");
    EXPECT_EQ(page.hdmiValue.getText(), "01-02-0A");
    EXPECT_EQ(page.nmrValue.getText(), "2.5 123 045");

    zor_network_info net {};
    const uint8_t ip[4] = { 7, 1, 168, 192 };
    const uint8_t mac[6] = { 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e };
    std::memcpy(net.ip, ip, 4);
    std::memcpy(net.mac, mac, 6);
    page.updateNetworkInfo(net);
    // The four stored bytes 7, 1, 168, 192 are shown in reverse order.
    EXPECT_EQ(page.ipValue.getText(), "192.168.1.7");
    // The MAC is shown as upper-case hex pairs separated by spaces.
    EXPECT_EQ(page.macValue.getText(), "00 1A 2B 3C 4D 5E");

    // Edition 0 reads as a prototype, and editions 1 and 3 as KX and LX. An options value of 0x80
    // appends "AES OUT", as the table shows.
    struct Case { int edition, options, model; const char* text; };
    const Case cases[] = {
        { 0, 0, ZOR_MODEL_B, "ZOR-B prototype" },  { 1, 0, ZOR_MODEL_B, "ZOR-B KX" },
        { 1, 0x80, ZOR_MODEL_D, "ZOR-D KX AES OUT" }, { 3, 0x80, ZOR_MODEL_A, "ZOR-A LX AES OUT" },
    };
    for (const Case& c : cases)
    {
        zor_info info {};
        info.edition = (uint8_t) c.edition;
        info.options = (uint8_t) c.options;
        info.model_code = c.model;
        EXPECT_EQ(ZorControlsComponent::modelText(info), c.text);
    }
}

TEST_F(ControllerTest, MiscOfflineNetworkInfoIsAllZeros)
{
    // Without a unit the network record stays zeroed, and the page shows zeros rather than empty
    // fields.
    startOffline("Zor 4");
    ZorMainComponent main(*controller, 1600, 862);
    EXPECT_EQ(main.controls->ipValue.getText(), "0.0.0.0");
    EXPECT_EQ(main.controls->macValue.getText(), "00 00 00 00 00 00");
}

// One case per model: which groups and rows are visible, and the pixel y of three controls that
// move when rows above them are hidden.
struct MiscLayoutCase
{
    int model, edition;
    bool channelMap, rooms, room3, center, digital, phono, volumeLock, nmr;
    int analogY, sleepY, adhocY;
};

class MiscLayout : public PageTest, public ::testing::WithParamInterface<MiscLayoutCase> {};

TEST_P(MiscLayout, GroupsAndRowsFollowTheModelAndEdition)
{
    const MiscLayoutCase c = GetParam();
    open(c.model, c.edition);
    auto& p = *main->controls;
    EXPECT_EQ(p.channelMapGroup.isVisible(), c.channelMap);
    EXPECT_EQ(p.channelMap.isVisible(), c.channelMap);
    EXPECT_EQ(p.roomsGroup.isVisible(), c.rooms);
    EXPECT_EQ(p.roomNameEditors[2].isVisible(), c.room3);
    EXPECT_EQ(p.centerSlider.isVisible(), c.center);
    EXPECT_EQ(p.digitalCombo.isVisible(), c.digital);
    EXPECT_EQ(p.phonoCombo.isVisible(), c.phono);
    // The phono combo has 4 entries from edition 2 on and 2 below it.
    EXPECT_EQ(p.phonoCombo.getNumItems(), c.edition >= 2 ? 4 : 2);
    EXPECT_EQ(p.volumeLockToggle.isVisible(), c.volumeLock);
    EXPECT_EQ(p.nmrValue.isVisible(), c.nmr);
    EXPECT_EQ(p.analogCombo.getY(), c.analogY);
    EXPECT_EQ(p.displaySleepToggle.getY(), c.sleepY);
    EXPECT_EQ(p.adhocGroup.getY(), c.adhocY);
    // Channel map rows: model B 4, C 8, A 2, and 16 for any other. The last row's column 1 shows
    // its 1-based number, equal to the row count.
    const int rows = c.model == ZOR_MODEL_B ? 4 : c.model == ZOR_MODEL_C ? 8 : c.model == ZOR_MODEL_A ? 2 : 16;
    EXPECT_EQ(p.channelMap.getNumRows(), rows);
    EXPECT_EQ(p.channelMap.getCellText(rows - 1, 1), juce::String(rows));
}

// On the unit model, phono, volume lock and NMR are hidden, so the sleep toggle and the ad-hoc
// group move up from 334 and 532 to 165 and 377.
INSTANTIATE_TEST_SUITE_P(
    ByModel, MiscLayout,
    ::testing::Values(MiscLayoutCase { ZOR_MODEL_A, 2, false, false, false, false, true, true, true, true, 193, 334, 532 },
                      MiscLayoutCase { ZOR_MODEL_B, 2, true, true, false, true, true, true, true, true, 193, 334, 532 },
                      MiscLayoutCase { ZOR_MODEL_C, 1, true, true, true, true, false, true, true, true, 200, 334, 532 },
                      MiscLayoutCase { ZOR_MODEL_D, 0, true, true, true, true, false, true, true, true, 200, 334, 532 },
                      MiscLayoutCase { ZOR_MODEL_UNIT, 2, true, true, true, true, false, false, false, false, 193, 165,
                                       377 }));

TEST_F(PageTest, MiscRoomsAndAdhocRowsAreEnabledByTheSpeakerSetup)
{
    open(ZOR_MODEL_C);
    auto& p = *main->controls;
    // The default stereo setup: one room, no centre, no sub.
    EXPECT_FALSE(p.roomsGroup.isEnabled());
    EXPECT_FALSE(p.roomNameEditors[0].isEnabled());
    EXPECT_FALSE(p.centerSlider.isEnabled());
    EXPECT_FALSE(p.subSlider.isEnabled());

    // Format "5.1"-like setups with a centre and a sub enable their rows.
    zor_speaker_setup s = controller->state.current.setup.speaker_setup;
    // Takes the first format with a centre that model C supports. If none exists, the format stays
    // as it was and the centre check fails.
    for (int fmt = 0; fmt < ZOR_NUM_SPEAKER_FORMATS; ++fmt)
        if (zor_speaker_format_has_center(fmt) && zor_speaker_format_supported(fmt, ZOR_MODEL_C))
        {
            s.speaker_fmt = fmt;
            break;
        }
    s.sub = 1;
    controller->setSpeakerSetup(s);
    EXPECT_TRUE(p.centerSlider.isEnabled());
    // Compared against the sub the controller actually kept, not the 1 that was asked for.
    EXPECT_EQ(p.subSlider.isEnabled(), controller->state.current.setup.speaker_setup.sub != 0);

    // The channel map shows the channel of each connector; an unused one is empty.
    for (int row = 0; row < p.channelMap.getNumRows(); ++row)
    {
        char name[32] {};
        zor_output_channel_name(name, &p.channelMap.speakerSetup, ZOR_MODEL_C, row);
        // A connector whose channel name is "UNUSED" shows as an empty cell.
        const juce::String expected = juce::String(name) == "UNUSED" ? juce::String() : juce::String(name);
        EXPECT_EQ(p.channelMap.getCellText(row, 3), expected) << row;
    }
}

TEST(ConfigurationFilters, NamesAreSanitisedAndCutTo14Bytes)
{
    struct Case { const char* in; const char* out; };
    // Upper case, comma to space, a cut at 14 characters; an empty name stays empty.
    const Case cases[] = {
        { "hello!", "HELLO!" },
        { "a,b", "A B" },
        { "abcdefghijklmnopqrst", "ABCDEFGHIJKLMN" },
        { "", "" },
        { "ROOM 1", "ROOM 1" },
    };
    ZorTextInputFilter filter;
    juce::TextEditor editor;
    for (const Case& c : cases)
        EXPECT_EQ(filter.filterNewText(editor, c.in), c.out) << c.in;

    // Typed into an editor, the filter shapes what is inserted.
    editor.setInputFilter(new ZorTextInputFilter(), true);
    editor.insertTextAtCaret("den, upstairs!");
    EXPECT_EQ(editor.getText(), "DEN  UPSTAIRS!");
}

TEST(ConfigurationFilters, RemoteIdAcceptsOnlyDigitsUpTo255)
{
    struct Case { const char* text; int selStart, selEnd; const char* input; bool accepted; };
    // A case is accepted when filterNewText returns a non-empty string. "200" fully selected and
    // replaced by "3" gives 3, accepted; "9" typed before "30" gives 930, rejected.
    const Case cases[] = {
        { "25", 2, 2, "5", true },   { "25", 2, 2, "6", false },  { "200", 0, 3, "3", true },
        { "12", 2, 2, "a", false },  { "", 0, 0, "255", true },   { "30", 0, 0, "9", false },
        { "", 0, 0, "99999999999999999999999", false },
    };
    for (const Case& c : cases)
    {
        juce::TextEditor editor;
        editor.setText(c.text, false);
        editor.setHighlightedRegion({ c.selStart, c.selEnd });
        // An empty range is applied as a caret position so the insertion happens there.
        if (c.selStart == c.selEnd)
            editor.setCaretPosition(c.selStart);
        RemoteIDInputFilter filter;
        EXPECT_EQ(filter.filterNewText(editor, c.input).isNotEmpty(), c.accepted) << c.text << " + " << c.input;
    }
    // A number too large to fit gives 256, which is still above the limit, rather than wrapping to
    // a small value. Leading zeros are ignored.
    EXPECT_EQ(RemoteIDInputFilter::valueOf("99999999999999999999"), 256);
    EXPECT_EQ(RemoteIDInputFilter::valueOf(""), 0);
    EXPECT_EQ(RemoteIDInputFilter::valueOf("042"), 42);
}

// The value sliders drag finely with a modifier key and return on a double-click
// to the value last read or loaded; the refresh that echoes the user's own edit
// keeps that value.
TEST_F(PageTest, MiscValueSlidersDragFinelyAndDoubleClickToTheValueLastRead)
{
    open(ZOR_MODEL_D);
    ZorControlsComponent& misc = *main->controls;
    zor_setup setup;
    controller->getSetup(setup);
    zor_control control;
    controller->getControl(control);
    zor_adhoc adhoc;
    controller->getAdhoc(adhoc);
    // Each slider is paired with the value read for it; the integer balance is cast to double.
    struct Row { juce::Slider* slider; double read; };
    std::vector<Row> rows { { &misc.volumeSlider, control.volume_dB },
                            { &misc.brightnessSlider, setup.display_brightness },
                            { &misc.standbySlider, setup.standby_led },
                            { &misc.balanceSlider, (double) adhoc.balance },
                            { &misc.centerSlider, adhoc.center_gain_dB },
                            { &misc.subSlider, adhoc.sub_gain_dB } };
    for (size_t r = 0; r < ZOR_NUM_ROOMS; ++r)
    {
        rows.push_back({ &misc.erSliders[r], setup.clarity_er_ms[r] });
        rows.push_back({ &misc.reverbSliders[r], setup.clarity_r_gain_dB[r] });
        rows.push_back({ &misc.rt60Sliders[r], setup.clarity_rt60_ms[r] });
        rows.push_back({ &misc.roomGainSliders[r], setup.room_gain_dB[r] });
    }
    for (const Row& row : rows)
    {
        juce::Slider& s = *row.slider;
        SCOPED_TRACE(s.getName());
        EXPECT_FALSE(s.getVelocityBasedMode());
        EXPECT_TRUE(s.getVelocityModeIsSwappable());
        EXPECT_DOUBLE_EQ(s.getVelocitySensitivity(), 0.3);
        EXPECT_EQ(s.getVelocityThreshold(), 1);
        EXPECT_DOUBLE_EQ(s.getVelocityOffset(), 0.05);
        EXPECT_TRUE(s.isDoubleClickReturnEnabled());
        // The tolerance covers the float-to-double conversion of the stored values.
        EXPECT_NEAR(s.getDoubleClickReturnValue(), row.read, 1e-4);
    }

    // A user's edit is sent and echoed back; the double-click still returns to the value read.
    juce::Slider& room = misc.roomGainSliders[1];
    const double read = room.getDoubleClickReturnValue();
    // The new gain always differs from the read value, so the change is sent.
    room.setValue(read == -10.0 ? -12.0 : -10.0, juce::sendNotificationSync);
    EXPECT_NE(controller->state.current.setup.room_gain_dB[1], (float) read);
    EXPECT_DOUBLE_EQ(room.getDoubleClickReturnValue(), read);
    room.setValue(room.getDoubleClickReturnValue(), juce::sendNotificationSync); // what the double-click does
    EXPECT_FLOAT_EQ(controller->state.current.setup.room_gain_dB[1], (float) read);

    // Values that come from elsewhere (a file, Revert) become the new return values.
    controller->getSetup(setup);
    setup.room_gain_dB[1] = -20.0f;
    controller->setSetupNoSpkFmt(setup);
    EXPECT_DOUBLE_EQ(room.getDoubleClickReturnValue(), -20.0);
}

// Revert sets the ad-hoc values too; the Misc page shows them afterwards.
TEST_F(PageTest, MiscAdhocSlidersShowTheValuesRevertWritesBack)
{
    open(ZOR_MODEL_D);
    ZorControlsComponent& misc = *main->controls;
    const zor_adhoc initial = controller->state.initial.adhoc;
    // Values are chosen to differ from the initial record, so Revert has something to write back.
    misc.subSlider.setValue(initial.sub_gain_dB == 4.0f ? 5.0 : 4.0, juce::sendNotificationSync);
    misc.balanceSlider.setValue(initial.balance == 3 ? 2.0 : 3.0, juce::sendNotificationSync);
    ASSERT_NE(controller->state.current.adhoc.sub_gain_dB, initial.sub_gain_dB);
    // The harness presses Continue on the Revert dialog. expectAllAnswered then checks that the
    // dialog and the task both appeared.
    ui.expectDialog("Revert Settings", "").press("Continue");
    ui.expectTask("Sending data to Zor...");
    controller->revertZor();
    ui.expectAllAnswered();
    EXPECT_FLOAT_EQ(controller->state.current.adhoc.sub_gain_dB, initial.sub_gain_dB);
    EXPECT_DOUBLE_EQ(misc.subSlider.getValue(), initial.sub_gain_dB);
    EXPECT_DOUBLE_EQ(misc.balanceSlider.getValue(), initial.balance);
}

// A full firmware update with save-off on reads every record again first; the
// pages then show what was read, not what the program held before.
TEST_F(PageTest, PagesShowTheRecordsAFullUpdateReadsAgain)
{
    open(ZOR_MODEL_D);
    // Waits in the update advance the simulated clock instead of sleeping, and a negative or zero
    // wait advances nothing. The clock is reset to the real one after the update.
    zor::ui::setClock([](int ms) { zorsim::advance_us(ms > 0 ? static_cast<uint64_t>(ms) * 1000 : 0); },
                      []() { return static_cast<int64_t>(zorsim::now_us() / 1000); });
    // The unit's volume changed where the program did not see it.
    zor_control unitControl = controller->state.current.control;
    // The unit gets a volume that always differs from the one the program holds.
    unitControl.volume_dB = controller->state.current.control.volume_dB == -30.0f ? -31.0f : -30.0f;
    ASSERT_EQ(zor_write_control(dev(), &unitControl), 0);
    // With save_off set, the update reads every record again, which the middle "Reading data" task
    // shows.
    controller->state.current.setup.save_off = 1;
    ui.expectTask("Zor Firmware");
    ui.expectTask("Reading data from Zor...");
    ui.expectTask("Zor Firmware");
    // The update's console output is captured and discarded so it does not mix into the test
    // output.
    testing::internal::CaptureStdout();
    controller->updateZor(0);
    testing::internal::GetCapturedStdout();
    zor::ui::setClock(nullptr, nullptr);
    ui.expectAllAnswered();
    EXPECT_FLOAT_EQ(controller->state.current.control.volume_dB, unitControl.volume_dB);
    EXPECT_DOUBLE_EQ(main->controls->volumeSlider.getValue(), unitControl.volume_dB);
}
