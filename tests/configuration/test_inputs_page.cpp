// The Inputs page against the simulated unit: each kind of cell writes its
// input, the enabling that follows hiding and HDMI sources, the preset lists
// and the rows that the unit does not have.
#include "page_fixture.h"

#include "ZorInputCells.h"

namespace {

// Gets the component the table holds at column and row, cast to Cell. The result is nullptr when
// there is no component there or it is of another kind, so tests assert before they use it. Tests
// call it again after a record changes rather than keep an older pointer.
template <typename Cell> Cell* cellOf(ZorInputsComponent& page, int column, int row)
{
    return dynamic_cast<Cell*>(page.table.getCellComponent(column, row));
}

} // namespace

// Each test starts with a model C unit opened and the Inputs page shown. The page's table has
// already built its cells and pending messages have run.
class InputsPage : public PageTest
{
protected:
    // PageTest::SetUp must run first, because open() and main come from the base fixture.
    // updateContent runs after the tab switch so the table's cells exist before any test looks
    // them up.
    void SetUp() override
    {
        PageTest::SetUp();
        open(ZOR_MODEL_C);
        main->setCurrentTabIndex(1);
        page().table.updateContent();
        zortest::pumpMessages(10);
    }

    // Valid only after open() has created main. It returns the page itself, not a copy.
    ZorInputsComponent& page() { return *main->inputs; }

    // Reads input i straight from the simulated unit rather than from the controller's copy, so
    // tests see what was really written. A failing read is recorded as a test failure, but the
    // zeroed record is still returned.
    zor_input readInput(int i)
    {
        zor_input in {};
        EXPECT_EQ(zor_read_input(dev(), &in, (unsigned) i), 0);
        return in;
    }
};

// The hide toggle must stay enabled, or a hidden input could never be shown again. Every other
// cell of the row goes disabled.
TEST_F(InputsPage, HidingAnInputDisablesItsCellsButNotItsHideToggle)
{
    auto* hide = cellOf<HideComponent>(page(), ZorInputsComponent::hideColumn, 2);
    ASSERT_NE(hide, nullptr);
    // sendNotificationSync runs the listener before the next line, so the writes are already in
    // the log when it is checked.
    hide->toggle.setToggleState(true, juce::sendNotificationSync);
    // Hiding sends seven entries for row 2, 3,0/2 through 3,6/2, in this order. On failure the
    // whole log is printed.
    EXPECT_EQ(writes(), (std::vector<std::string> { "3,0/2", "3,1/2", "3,2/2", "3,3/2", "3,4/2", "3,5/2", "3,6/2" }))
        << writesText();
    EXPECT_EQ(readInput(2).hide, 1);
    EXPECT_TRUE(hide->toggle.isEnabled());
    EXPECT_FALSE(cellOf<LabelComponent>(page(), ZorInputsComponent::nameColumn, 2)->label.isEnabled());
    EXPECT_FALSE(cellOf<PhysicalInputComponent>(page(), ZorInputsComponent::inputColumn, 2)->combo.isEnabled());
    EXPECT_FALSE(cellOf<HDMIOutputComponent>(page(), ZorInputsComponent::hdmiColumn, 2)->combo.isEnabled());
    EXPECT_FALSE(cellOf<PresetComponent>(page(), ZorInputsComponent::presetColumn, 2)->combo.isEnabled());
    EXPECT_FALSE(cellOf<SliderComponent>(page(), ZorInputsComponent::delayColumn, 2)->slider.isEnabled());
    EXPECT_FALSE(cellOf<SliderComponent>(page(), ZorInputsComponent::gainColumn, 2)->slider.isEnabled());
    // The Misc page leaves it out of its list unless it is the current input.
    if (controller->state.current.control.input != 2)
    {
        // Combo item ids are input index plus one, so id 3 is input 2.
        EXPECT_EQ(main->controls->inputCombo.indexOfItemId(3), -1);
    }
}

// Choosing an HDMI source disables the HDMI output cell and shows its connector. Choosing another
// source enables the cell and shows its own stored choice.
TEST_F(InputsPage, AnHdmiSourceShowsItsConnectorInTheDisabledHdmiOutputCell)
{
    auto* source = cellOf<PhysicalInputComponent>(page(), ZorInputsComponent::inputColumn, 0);
    auto* hdmi = cellOf<HDMIOutputComponent>(page(), ZorInputsComponent::hdmiColumn, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(hdmi, nullptr);
    // Item ids are index plus one, so id 16 below is the item at index 15. This assert pins that
    // item to the HDMI 3 source before it is chosen.
    ASSERT_EQ(source->combo.getItemText(15), "HDMI 3 - 2 Channel (Stereo)");
    source->combo.setSelectedId(16, juce::sendNotificationSync);
    EXPECT_EQ(readInput(0).physical, 15);
    EXPECT_EQ(hdmi->combo.getText(), "HDMI 3");
    EXPECT_FALSE(hdmi->combo.isEnabled());

    // Id 2 is physical source 1, which is not HDMI, so the cell is enabled again.
    source->combo.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(readInput(0).physical, 1);
    EXPECT_TRUE(hdmi->combo.isEnabled());
    // Ids are value plus one: hdmi_show 0 shows as id 1.
    EXPECT_EQ(hdmi->combo.getSelectedId(), page().inputs.input[0].hdmi_show + 1);

    // Id 4 stores hdmi_show 3.
    hdmi->combo.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(readInput(0).hdmi_show, 3);
}

// The name is upper-cased, the comma becomes a space, and the text is cut to 14 characters.
// "TURNTABLE" (9) plus two spaces (11) plus "LEF" (14) gives "TURNTABLE  LEF". The label, the unit
// and the controller must all agree.
TEST_F(InputsPage, NamesAreStoredInUpperCaseAndCut)
{
    auto* name = cellOf<LabelComponent>(page(), ZorInputsComponent::nameColumn, 1);
    ASSERT_NE(name, nullptr);
    name->label.setText("turntable, left deck", juce::sendNotificationSync);
    EXPECT_EQ(name->label.getText(), "TURNTABLE  LEF");
    EXPECT_STREQ(readInput(1).name, "TURNTABLE  LEF");
    EXPECT_STREQ(controller->state.current.inputs.input[1].name, "TURNTABLE  LEF");
}

// The names are written in the look's text-editor colours (white on the page's
// dark grey), not in the black a label keeps for its own text editor.
TEST_F(InputsPage, NamesTakeTheLooksTextEditorColours)
{
    auto* name = cellOf<LabelComponent>(page(), ZorInputsComponent::nameColumn, 0);
    ASSERT_NE(name, nullptr);
    // The label's text colour comes from the look-and-feel's text editor colour. The next line
    // also pins it to white.
    EXPECT_EQ(name->label.findColour(juce::Label::textColourId),
              lookAndFeel.findColour(juce::TextEditor::textColourId));
    EXPECT_EQ(name->label.findColour(juce::Label::textColourId), juce::Colours::white);
    // While editing, the label uses the look's highlighted text colour.
    EXPECT_EQ(name->label.findColour(juce::Label::textWhenEditingColourId),
              lookAndFeel.findColour(juce::TextEditor::highlightedTextColourId));
}

// Each slider step is sent on its own, not only when the drag ends.
TEST_F(InputsPage, DelayAndGainSendOnEveryStep)
{
    auto* delay = cellOf<SliderComponent>(page(), ZorInputsComponent::delayColumn, 3);
    auto* gain = cellOf<SliderComponent>(page(), ZorInputsComponent::gainColumn, 3);
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(gain, nullptr);
    for (double v : { 10.0, 11.0, 12.0 })
        delay->slider.setValue(v, juce::sendNotificationSync);
    const auto w = writes();
    // Three setValue calls must give three log entries for delay on row 3. Fewer would mean steps
    // were merged or dropped.
    EXPECT_EQ(std::count(w.begin(), w.end(), std::string("3,1/3")), 3) << writesText();
    EXPECT_FLOAT_EQ(readInput(3).delay_ms, 12.0f);
    gain->slider.setValue(-4.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(readInput(3).gain_dB, -4.5f);
}

TEST_F(InputsPage, AHiddenPresetIsListedExactlyWhenItIsTheRowsOwnInRed)
{
    // Preset 9 is hidden by default; input 4 takes it while the cell lists it not.
    auto* preset = cellOf<PresetComponent>(page(), ZorInputsComponent::presetColumn, 4);
    ASSERT_NE(preset, nullptr);
    // This precondition holds the test to a preset that is hidden from the start. Without it, the
    // absence checked next would prove nothing.
    ASSERT_NE(controller->state.current.presets.preset[9].hide, 0);
    // Id 10 is preset 9 (index plus one). It is absent while row 4 does not use it.
    EXPECT_EQ(preset->combo.indexOfItemId(10), -1);

    zor_input in = controller->state.current.inputs.input[4];
    in.preset = 9;
    // The change comes through the controller, not through the cell, so the cell is fetched again
    // afterwards.
    controller->setInput(in, 4);
    preset = cellOf<PresetComponent>(page(), ZorInputsComponent::presetColumn, 4);
    // Preset 9 is now listed and selected because it is the row's own, and its text is drawn in
    // opaque red.
    EXPECT_EQ(preset->combo.getSelectedId(), 10);
    EXPECT_EQ(preset->combo.findColour(juce::ComboBox::textColourId).getARGB(), 0xffff0000u);

    // Choosing a shown preset takes the hidden one off the list and the red away.
    preset->combo.setSelectedId(1, juce::sendNotificationSync);
    // Id 1 stores preset 0.
    EXPECT_EQ(readInput(4).preset, 0);
    EXPECT_EQ(preset->combo.indexOfItemId(10), -1);
    EXPECT_NE(preset->combo.findColour(juce::ComboBox::textColourId).getARGB(), 0xffff0000u);
}

// A preset whose name is cleared (Zor keeps it empty) stays in the cells' lists
// under its number and can be chosen there.
TEST_F(InputsPage, APresetWithoutANameIsListedByItsNumberAndCanBeChosen)
{
    // The preset's name is cleared through the controller, as an edit from elsewhere would do.
    zor_preset p = controller->state.current.presets.preset[2];
    p.name[0] = '\0';
    controller->setPreset(p, 2);
    auto* preset = cellOf<PresetComponent>(page(), ZorInputsComponent::presetColumn, 4);
    ASSERT_NE(preset, nullptr);
    // A preset without a name must still be listed, or it could not be chosen.
    ASSERT_NE(preset->combo.indexOfItemId(3), -1);
    // An empty name falls back to "Preset" plus index plus one, so preset 2 reads "Preset 3".
    EXPECT_EQ(preset->combo.getItemText(preset->combo.indexOfItemId(3)), "Preset 3");

    preset->combo.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(readInput(4).preset, 2);
    preset = cellOf<PresetComponent>(page(), ZorInputsComponent::presetColumn, 4);
    EXPECT_EQ(preset->combo.getSelectedId(), 3);
    EXPECT_EQ(preset->combo.getText(), "Preset 3");
    char unitName[ZOR_NAME_SIZE] {};
    ASSERT_EQ(zor_get_preset_name(dev(), unitName, 2), 0);
    // The unit keeps the empty name as it was set. The number appears only in the menu text.
    EXPECT_STREQ(unitName, "");
}

TEST_F(InputsPage, RowsBeyondTheNumberOfInputsAreDisabled)
{
    // Both the controller's state and the main component get the record with 12 inputs, so the
    // page sees the same count the controller holds.
    zor_inputs inputs = controller->state.current.inputs;
    inputs.num_inputs = 12;
    controller->state.current.inputs = inputs;
    main->updateInputs(&inputs);
    // The table keeps 16 rows whatever the count is. Only the rows from the count onward go
    // disabled.
    EXPECT_EQ(page().getNumRows(), 16);
    EXPECT_FALSE(cellOf<HideComponent>(page(), ZorInputsComponent::hideColumn, 12)->toggle.isEnabled());
    EXPECT_FALSE(cellOf<SliderComponent>(page(), ZorInputsComponent::gainColumn, 15)->slider.isEnabled());
    // Row 11 is the last one below num_inputs = 12, so it stays enabled.
    EXPECT_TRUE(cellOf<HideComponent>(page(), ZorInputsComponent::hideColumn, 11)->toggle.isEnabled());
}

// A label text set without notification serves as a marker. It survives when updateInputs gets
// records equal to the ones shown, and it is overwritten once any field of input 0 differs, here
// its gain.
TEST_F(InputsPage, UnchangedRecordsLeaveTheTableUntouched)
{
    auto* name = cellOf<LabelComponent>(page(), ZorInputsComponent::nameColumn, 0);
    name->label.setText("SHOWN", juce::dontSendNotification);
    zor_inputs inputs;
    zor_presets presets;
    controller->getInputs(inputs);
    controller->getPresets(presets);
    page().updateInputs(inputs, presets);
    EXPECT_EQ(name->label.getText(), "SHOWN");
    inputs.input[0].gain_dB += 1.0f;
    page().updateInputs(inputs, presets);
    EXPECT_NE(name->label.getText(), "SHOWN");
}

// Delay and gain sliders drag finely by default and switch to velocity mode with a modifier key,
// since the mode is swappable. A double-click returns to the value last read from the unit, not to
// the user's last edit.
TEST_F(InputsPage, DelayAndGainCellsDragFinelyAndDoubleClickToTheValueLastRead)
{
    const zor_input read = controller->state.current.inputs.input[3];
    auto* delay = cellOf<SliderComponent>(page(), ZorInputsComponent::delayColumn, 3);
    auto* gain = cellOf<SliderComponent>(page(), ZorInputsComponent::gainColumn, 3);
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(gain, nullptr);
    for (juce::Slider* s : { &delay->slider, &gain->slider })
    {
        EXPECT_FALSE(s->getVelocityBasedMode());
        EXPECT_TRUE(s->getVelocityModeIsSwappable());
        EXPECT_DOUBLE_EQ(s->getVelocitySensitivity(), 0.3);
        EXPECT_EQ(s->getVelocityThreshold(), 1);
        EXPECT_DOUBLE_EQ(s->getVelocityOffset(), 0.05);
        EXPECT_TRUE(s->isDoubleClickReturnEnabled());
    }
    EXPECT_DOUBLE_EQ(delay->slider.getDoubleClickReturnValue(), read.delay_ms);
    EXPECT_DOUBLE_EQ(gain->slider.getDoubleClickReturnValue(), read.gain_dB);

    // The user's edits are sent and shown; the double-click keeps the value read.
    delay->slider.setValue(read.delay_ms + 7.0, juce::sendNotificationSync);
    // The new gain always differs from the read one. JUCE sends no change notification when
    // setValue gets the current value.
    gain->slider.setValue(read.gain_dB == 2.5f ? 3.0 : 2.5, juce::sendNotificationSync);
    zortest::pumpMessages(10);
    delay = cellOf<SliderComponent>(page(), ZorInputsComponent::delayColumn, 3);
    gain = cellOf<SliderComponent>(page(), ZorInputsComponent::gainColumn, 3);
    EXPECT_FLOAT_EQ(readInput(3).delay_ms, read.delay_ms + 7.0f);
    // The echo of the user's own edit must not move the double-click value.
    EXPECT_DOUBLE_EQ(delay->slider.getDoubleClickReturnValue(), read.delay_ms);
    EXPECT_DOUBLE_EQ(gain->slider.getDoubleClickReturnValue(), read.gain_dB);

    // Records replaced from elsewhere become the new return values.
    zor_inputs inputs = controller->state.current.inputs;
    inputs.input[3].delay_ms = 100.0f;
    // This registers the progress task that the controller shows while it sends. The test harness
    // answers it.
    ui.expectTask("Sending data to Zor...");
    // Only the inputs are replaced; null pointers leave presets and outputs as they are.
    controller->setPresetsInputsOutputs(nullptr, &inputs, nullptr);
    zortest::pumpMessages(10);
    delay = cellOf<SliderComponent>(page(), ZorInputsComponent::delayColumn, 3);
    EXPECT_DOUBLE_EQ(delay->slider.getDoubleClickReturnValue(), 100.0);
}
