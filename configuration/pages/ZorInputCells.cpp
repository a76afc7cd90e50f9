/*
 * Provides the cells of the inputs table, one component per column kind, each bound to a row of
 * the page's inputs record. refresh(newRow) moves a cell to a row, shows that row's values without
 * notification and sets enablement from the page, so one cell can serve any row. A user edit
 * writes the one changed field straight into page.inputs.input[row] and then calls
 * page.sendInput(row); the cells hold no record of their own. The preset cell also reads
 * page.presets to build its menu.
 */
#include "ZorInputCells.h"

#include "ZorInputsComponent.h"
#include "ZorMenuTexts.h"
#include "ZorTextInputFilter.h"

#include <cstring>

namespace {

// Opaque red in ARGB, used for the preset menu's text when it shows a hidden preset.
constexpr juce::uint32 hiddenColour = 0xffff0000;

juce::String nameOf(const char* name, size_t size)
{
    // strnlen reads at most size bytes, so a name that fills the whole field with no terminating
    // zero ends at the field's end.
    return juce::String::fromUTF8(name, (int) strnlen(name, size));
}

void setUpCombo(juce::ComboBox& combo, juce::ComboBox::Listener* listener, juce::Component& owner)
{
    combo.setWantsKeyboardFocus(false);
    combo.addListener(listener);
    owner.addAndMakeVisible(combo);
}

} // namespace

// ---- Hide ---------------------------------------------------------------------------

HideComponent::HideComponent(ZorInputsComponent& p, int r) : ZorInputCell(p, r)
{
    toggle.addListener(this);
    addAndMakeVisible(toggle);
}

void HideComponent::refresh(int newRow)
{
    row = newRow;
    toggle.setToggleState(page.inputs.input[row].hide != 0, juce::dontSendNotification);
    // This cell is enabled whenever the row is in use, unlike the other cells, which ask
    // isRowEditable.
    toggle.setEnabled(page.isRowInUse(row));
}

void HideComponent::resized()
{
    toggle.setBounds((getWidth() - 20) / 2, 4, 20, getHeight() - 8);
}

void HideComponent::buttonClicked(juce::Button*)
{
    page.inputs.input[row].hide = toggle.getToggleState() ? 1 : 0;
    page.sendInput(row);
}

// ---- Name ---------------------------------------------------------------------------

LabelComponent::LabelComponent(ZorInputsComponent& p, int r) : ZorInputCell(p, r)
{
    // A single click starts editing, a double-click does not, and losing focus keeps the typed
    // text instead of discarding it.
    label.setEditable(true, false, false);
    takeLookColours();
    label.addListener(this);
    addAndMakeVisible(label);
}

void LabelComponent::takeLookColours()
{
    // From the look-and-feel itself: a label sets its own text-editor colours
    // (black text), which its findColour would return instead.
    auto& look = getLookAndFeel();
    label.setColour(juce::Label::textColourId, look.findColour(juce::TextEditor::textColourId));
    label.setColour(juce::Label::textWhenEditingColourId, look.findColour(juce::TextEditor::highlightedTextColourId));
}

void LabelComponent::lookAndFeelChanged()
{
    takeLookColours();
}

// The colours are re-read on this event too because a cell takes its look-and-feel from its parent
// once it is added to one.
void LabelComponent::parentHierarchyChanged()
{
    takeLookColours();
}

void LabelComponent::refresh(int newRow)
{
    row = newRow;
    const zor_input& in = page.inputs.input[row];
    label.setText(nameOf(in.name, sizeof in.name), juce::dontSendNotification);
    label.setEnabled(page.isRowEditable(row));
}

void LabelComponent::resized()
{
    label.setBounds(getLocalBounds().reduced(4));
}

void LabelComponent::labelTextChanged(juce::Label*)
{
    // The sanitised text is shown again silently, so the label does not report its own correction
    // as a new edit.
    const juce::String name = ZorTextInputFilter::sanitize(label.getText());
    label.setText(name, juce::dontSendNotification);
    zor_input& in = page.inputs.input[row];
    // Zeroing first clears the tail of a longer previous name; copyToUTF8 then writes at most
    // ZOR_NAME_MAX bytes plus the terminating zero.
    std::memset(in.name, 0, sizeof in.name);
    name.copyToUTF8(in.name, ZOR_NAME_MAX + 1);
    page.sendInput(row);
}

// ---- Physical input ----------------------------------------------------------------------

PhysicalInputComponent::PhysicalInputComponent(ZorInputsComponent& p, int r) : ZorInputCell(p, r)
{
    // The menu id is the physical input index plus 1, and the change handler subtracts it back.
    for (int i = 0; i < ZOR_NUM_PHYSICAL_INPUTS; ++i)
        combo.addItem(zor_physical_input_name(i), i + 1);
    setUpCombo(combo, this, *this);
}

PhysicalInputComponent::~PhysicalInputComponent()
{
    combo.removeListener(this);
}

void PhysicalInputComponent::refresh(int newRow)
{
    row = newRow;
    combo.setSelectedId(page.inputs.input[row].physical + 1, juce::dontSendNotification);
    combo.setEnabled(page.isRowEditable(row));
}

void PhysicalInputComponent::resized()
{
    combo.setBounds(getLocalBounds().reduced(4));
}

void PhysicalInputComponent::comboBoxChanged(juce::ComboBox*)
{
    // Id 0 means no item is selected, so there is no value to send.
    if (combo.getSelectedId() <= 0)
        return;
    page.inputs.input[row].physical = combo.getSelectedId() - 1;
    page.sendInput(row);
}

// ---- HDMI output ---------------------------------------------------------------------

HDMIOutputComponent::HDMIOutputComponent(ZorInputsComponent& p, int r) : ZorInputCell(p, r)
{
    // Id 1 is OFF and ids 2 to 5 carry the default names of inputs 8 to 11, so hdmi_show is stored
    // as id - 1, from 0 to 4.
    combo.addItem("OFF", 1);
    for (int i = 0; i < 4; ++i)
        combo.addItem(zor_input_default_name(8 + i), i + 2);
    setUpCombo(combo, this, *this);
}

HDMIOutputComponent::~HDMIOutputComponent()
{
    combo.removeListener(this);
}

void HDMIOutputComponent::refresh(int newRow)
{
    row = newRow;
    const zor_input& in = page.inputs.input[row];
    int isHdmi = 0;
    const int connector = zor_split_physical_input(in.physical, &isHdmi, nullptr);
    // An HDMI connector fixes the HDMI output: connector 8 shows id 2, connector 9 shows id 3, and
    // the menu is locked.
    if (isHdmi != 0)
    {
        combo.setSelectedId(connector - 8 + 2, juce::dontSendNotification);
        combo.setEnabled(false);
    }
    else
    {
        combo.setSelectedId(in.hdmi_show + 1, juce::dontSendNotification);
        combo.setEnabled(page.isRowEditable(row));
    }
}

void HDMIOutputComponent::resized()
{
    combo.setBounds(getLocalBounds().reduced(4));
}

void HDMIOutputComponent::comboBoxChanged(juce::ComboBox*)
{
    if (combo.getSelectedId() <= 0)
        return;
    page.inputs.input[row].hdmi_show = combo.getSelectedId() - 1;
    page.sendInput(row);
}

// ---- Preset ---------------------------------------------------------------------------

PresetComponent::PresetComponent(ZorInputsComponent& p, int r) : ZorInputCell(p, r)
{
    setUpCombo(combo, this, *this);
}

PresetComponent::~PresetComponent()
{
    combo.removeListener(this);
}

void PresetComponent::refresh(int newRow)
{
    row = newRow;
    const zor_input& in = page.inputs.input[row];
    // A hidden preset is listed exactly when it is this input's own, in red.
    combo.clear(juce::dontSendNotification);
    // This drops the red text left by a previous row whose preset was hidden.
    combo.removeColour(juce::ComboBox::textColourId);
    // The count is clamped so that a num_presets outside 0..ZOR_NUM_PRESETS never indexes past the
    // array.
    const int count = juce::jlimit(0, ZOR_NUM_PRESETS, page.presets.num_presets);
    for (int j = 0; j < count; ++j)
    {
        const zor_preset& p = page.presets.preset[j];
        if (p.hide == 0 || j == in.preset)
            combo.addItem(ZorMenuTexts::preset(p, j), j + 1);
        if (p.hide != 0 && j == in.preset)
            combo.setColour(juce::ComboBox::textColourId, juce::Colour(hiddenColour));
    }
    combo.setSelectedId(in.preset + 1, juce::dontSendNotification);
    combo.setEnabled(page.isRowEditable(row));
}

void PresetComponent::resized()
{
    combo.setBounds(getLocalBounds().reduced(4));
}

void PresetComponent::comboBoxChanged(juce::ComboBox*)
{
    if (combo.getSelectedId() <= 0)
        return;
    page.inputs.input[row].preset = combo.getSelectedId() - 1;
    page.sendInput(row);
}

// ---- Delay and gain ---------------------------------------------------------------------

SliderComponent::SliderComponent(ZorInputsComponent& p, int r, Kind k) : ZorInputCell(p, r), kind(k)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    if (kind == delay)
    {
        slider.setRange(0.0, 250.0, 1.0);
        slider.setTextValueSuffix(" ms");
    }
    else
    {
        slider.setRange(-10.0, 20.0, 0.5);
        slider.setTextValueSuffix(" dB");
    }
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    slider.setVelocityBasedMode(false);
    slider.setVelocityModeParameters(0.3, 1, 0.05, true);
    slider.setWantsKeyboardFocus(false);
    slider.addListener(this);
    addAndMakeVisible(slider);
}

void SliderComponent::refresh(int newRow)
{
    row = newRow;
    const zor_input& in = page.inputs.input[row];
    // A double-click returns the cell to the value last read or loaded; a
    // refresh of the same row that only echoes the user's own edit keeps it.
    const bool sameRow = newRow == shownRow;
    shownRow = newRow;
    const double shown = slider.getValue();
    slider.setValue(kind == delay ? in.delay_ms : in.gain_dB, juce::dontSendNotification);
    // Example: a gain loaded as 0 sets the double-click value to 0. The user drags to 3, which is
    // sent, and the echoing refresh of the same row finds 3 already shown, so the double-click
    // value stays 0. A device value of 5, another row or a first load replaces it.
    if (!sameRow || !slider.isDoubleClickReturnEnabled() || slider.getValue() != shown)
        slider.setDoubleClickReturnValue(true, slider.getValue());
    slider.setEnabled(page.isRowEditable(row));
}

void SliderComponent::resized()
{
    slider.setBounds(getLocalBounds().reduced(4));
}

void SliderComponent::sliderValueChanged(juce::Slider*)
{
    zor_input& in = page.inputs.input[row];
    (kind == delay ? in.delay_ms : in.gain_dB) = (float) slider.getValue();
    page.sendInput(row);
}
