// The Sound Settings page against the simulated unit: a column's controls send
// their preset and show what the controller stored; the enabling rules; the
// end texts and the name rules; the layout of the two-output model.
#include "page_fixture.h"

// Each test opens a model on the simulated unit through the PageTest fixture and works on one
// preset column of the Sound Settings page. It changes a control with a synchronous notification,
// so the page's handler and the controller's write finish before the next line runs. It then
// checks the result on up to three sides: the control itself, the controller's current records,
// and the unit's own store read back by readPreset. column() and readPreset carry no state of
// their own, so the tests can be run in any order.
class SoundSettingsPage : public PageTest
{
protected:
    // Dereferences the column pointer without a bounds check, so i must be below the opened
    // model's preset count; the first test asserts that count before calling it.
    ZorPresetComponent& column(int i) { return *main->soundSettings->presetContainer.columns[(size_t) i]; }

    // Reads from the unit through dev() rather than from the controller, so a test sees what the
    // unit actually stored; a failed read is recorded as a non-fatal failure and the
    // zero-initialised preset is returned.
    zor_preset readPreset(int i)
    {
        zor_preset p {};
        EXPECT_EQ(zor_read_preset(dev(), &p, (unsigned) i), 0);
        return p;
    }
};

TEST_F(SoundSettingsPage, OneColumnPerPresetShowingItsValues)
{
    open(ZOR_MODEL_C);
    const auto& presets = controller->state.current.presets;
    // An ASSERT rather than an EXPECT, so the column() calls below never index past the vector
    // when the counts disagree.
    ASSERT_EQ((int) main->soundSettings->presetContainer.columns.size(), presets.num_presets);
    // Columns are 320 wide less one overall; four presets, for example, would give 4 * 320 - 1 =
    // 1279.
    EXPECT_EQ(main->soundSettings->presetContainer.getWidth(), presets.num_presets * 320 - 1);
    // Titles are numbered from one, so column index 1 is titled "Preset 2".
    EXPECT_EQ(column(1).title.getText(), "Preset 2");
    EXPECT_EQ(column(1).nameField.getText(), juce::String(presets.preset[1].name));
    // The depth slider shows depth_3d on a scale of 26, so a stored 0.5 would show as 13.
    EXPECT_DOUBLE_EQ(column(1).depthSlider.getValue(), presets.preset[1].depth_3d * 26.0);
    // Menu ids are the mode plus one, because a JUCE ComboBox id of 0 means nothing is selected.
    EXPECT_EQ(column(1).modeMenu.getSelectedId(), presets.preset[1].mode + 1);
}

TEST_F(SoundSettingsPage, SliderEditsSendOnlyWhatChangedAndShowTheStoredPreset)
{
    open(ZOR_MODEL_C);
    column(2).centerGainSlider.setValue(3.5, juce::sendNotificationSync);
    const auto w = writes();
    // The write log must hold this slider's entry and not the entry that differs only in its last
    // number; writesText() prints the whole log when either check fails.
    EXPECT_TRUE(wrote("2,23/2")) << writesText();
    EXPECT_FALSE(wrote("2,23/1")) << writesText();
    // The value is checked both on the unit and in the controller's record, so a write that
    // reached only one side fails.
    EXPECT_FLOAT_EQ(readPreset(2).center_dB, 3.5f);
    EXPECT_FLOAT_EQ(controller->state.current.presets.preset[2].center_dB, 3.5f);

    // The level sliders send their value in 26ths.
    column(2).immersionSlider.setValue(13.0, juce::sendNotificationSync);
    // 13 of 26 on the slider is stored as an immersion gain of 13 / 26 = 0.5.
    EXPECT_FLOAT_EQ(controller->state.current.presets.preset[2].immersion_gain, 0.5f);
    EXPECT_FLOAT_EQ(readPreset(2).immersion_gain, 0.5f);

    // By the id = mode + 1 rule, menu id 3 stores mode 2.
    column(2).modeMenu.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(readPreset(2).mode, 2);
}

TEST_F(SoundSettingsPage, EndTextsStandForOffAndTheirValues)
{
    open(ZOR_MODEL_C);
    auto& c = column(0);
    // At 19 the low-cut slider reads "Off" and the record holds 0 Hz; a value such as 45 is then
    // stored unchanged.
    c.lowcutSlider.setValue(19.0, juce::sendNotificationSync);
    EXPECT_EQ(c.lowcutSlider.getTextFromValue(c.lowcutSlider.getValue()), "Off");
    EXPECT_FLOAT_EQ(controller->state.current.presets.preset[0].lowcut_Hz, 0.0f);
    c.lowcutSlider.setValue(45.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(readPreset(0).lowcut_Hz, 45.0f);

    // 26, the top of the 26ths scale, reads "Off" for dynamic range and is stored as 1.0.
    c.dynamicRangeSlider.setValue(26.0, juce::sendNotificationSync);
    EXPECT_EQ(c.dynamicRangeSlider.getTextFromValue(26.0), "Off");
    EXPECT_FLOAT_EQ(controller->state.current.presets.preset[0].dynamic_range, 1.0f);
    EXPECT_EQ(c.widthSlider.getTextFromValue(0.0), "Stereo");
    EXPECT_EQ(c.centerSlider.getTextFromValue(26.0), "Max");
}

TEST_F(SoundSettingsPage, NamesComeBackInUpperCaseAndCut)
{
    open(ZOR_MODEL_C);
    auto& c = column(3);
    // Traced: upper case gives "LATE NIGHT, QUIET!", the comma becomes a space (hence two spaces),
    // and the result is cut to 14 characters, "LATE NIGHT  QU".
    c.nameField.setText("late night, quiet!", juce::sendNotificationSync);
    EXPECT_EQ(c.nameField.getText(), "LATE NIGHT  QU");
    EXPECT_STREQ(readPreset(3).name, "LATE NIGHT  QU");
}

TEST_F(SoundSettingsPage, HideAndTogglesEnableTheColumnsControls)
{
    open(ZOR_MODEL_C);
    auto& c = column(0);
    // The first two toggles change without notification, so only the tone toggle's handler runs;
    // it recomputes the enabling from all three states at once.
    c.hideToggle.setToggleState(false, juce::dontSendNotification);
    c.processingToggle.setToggleState(true, juce::dontSendNotification);
    c.toneToggle.setToggleState(true, juce::sendNotificationSync);
    // Stereo: no centre, not multichannel, no rear loudspeakers.
    EXPECT_TRUE(c.depthSlider.isEnabled());
    EXPECT_TRUE(c.broadcastToggle.isEnabled());
    EXPECT_FALSE(c.centerSlider.isEnabled());
    EXPECT_FALSE(c.widthSlider.isEnabled());
    EXPECT_FALSE(c.modeMenu.isEnabled());
    EXPECT_TRUE(c.trebleFreqSlider.isEnabled());

    // Turning processing off stores immersive_audio 0 and disables depth and centre gain, while
    // the plain gain stays usable.
    c.processingToggle.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(readPreset(0).immersive_audio, 0);
    EXPECT_FALSE(c.depthSlider.isEnabled());
    EXPECT_FALSE(c.centerGainSlider.isEnabled());
    EXPECT_TRUE(c.gainSlider.isEnabled());

    c.hideToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(readPreset(0).hide, 1);
    // Every child except the title and Hide must be disabled; getName() identifies any offender in
    // the message.
    for (juce::Component* comp : c.getChildren())
        if (comp != &c.title && comp != &c.hideToggle)
        {
            EXPECT_FALSE(comp->isEnabled()) << comp->getName();
        }
    EXPECT_TRUE(c.hideToggle.isEnabled());

    // A format with a centre, rear loudspeakers and more than two channels enables those rows.
    c.hideToggle.setToggleState(false, juce::dontSendNotification);
    c.processingToggle.setToggleState(true, juce::sendNotificationSync);
    // Takes the first format model C supports that has both a centre and rear loudspeakers; if
    // none matches, s keeps the current format and the checks below fail.
    zor_speaker_setup s = controller->state.current.setup.speaker_setup;
    for (int fmt = 0; fmt < ZOR_NUM_SPEAKER_FORMATS; ++fmt)
        if (zor_speaker_format_supported(fmt, ZOR_MODEL_C) && zor_speaker_format_has_center(fmt)
            && zor_speaker_format_has_rear(fmt))
        {
            s.speaker_fmt = fmt;
            break;
        }
    // The new setup arrives through the controller rather than through the page, so the column
    // must re-evaluate its enabling from the controller's update.
    controller->setSpeakerSetup(s);
    EXPECT_TRUE(c.centerSlider.isEnabled());
    EXPECT_TRUE(c.widthSlider.isEnabled());
    EXPECT_TRUE(c.modeMenu.isEnabled());

    // Hidden, even with rear loudspeakers only the title and Hide stay enabled; the preset keeps its mode.
    const int mode = readPreset(0).mode;
    c.hideToggle.setToggleState(true, juce::sendNotificationSync);
    for (juce::Component* comp : c.getChildren())
        if (comp != &c.title && comp != &c.hideToggle)
        {
            EXPECT_FALSE(comp->isEnabled()) << comp->getName();
        }
    // Hiding disables the mode menu but must not rewrite the stored mode.
    EXPECT_EQ(readPreset(0).mode, mode);
    c.hideToggle.setToggleState(false, juce::sendNotificationSync);
    // Unhiding restores the menu, because the setup still has rear loudspeakers.
    EXPECT_TRUE(c.modeMenu.isEnabled());
}

TEST_F(SoundSettingsPage, TwoOutputModelLeavesOutCentreWidthBassManagementAndMode)
{
    // On model A the four rows are left out by giving them empty bounds, and the rows below them
    // move up.
    open(ZOR_MODEL_A);
    auto& c = column(0);
    EXPECT_TRUE(c.centerSlider.getBounds().isEmpty());
    EXPECT_TRUE(c.widthSlider.getBounds().isEmpty());
    EXPECT_TRUE(c.bassManagementToggle.getBounds().isEmpty());
    EXPECT_TRUE(c.modeMenu.getBounds().isEmpty());
    // These exact positions pin the layout once the missing rows are taken out.
    EXPECT_EQ(c.depthSlider.getY(), 98 + 28);
    EXPECT_EQ(c.gainSlider.getY(), 98 + 392 + 42);
}

TEST_F(SoundSettingsPage, DoubleClickReturnsToTheLastRefresh)
{
    open(ZOR_MODEL_C);
    auto& c = column(1);
    const double shown = c.bassGainSlider.getValue();
    EXPECT_TRUE(c.bassGainSlider.isDoubleClickReturnEnabled());
    // The double-click return value equals what the slider showed after the page's last refresh.
    EXPECT_DOUBLE_EQ(c.bassGainSlider.getDoubleClickReturnValue(), shown);
}
