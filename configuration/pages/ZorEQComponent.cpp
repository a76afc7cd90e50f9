/*
 * Builds one equaliser cell: a type menu filled from the name table, a link menu, and frequency,
 * gain and Q sliders that are enabled according to the chosen type. setEqValues loads a zor_eq
 * without notification and getEqValues reads one back, with the device type always one less than
 * the menu id. Every user change to the type, the link menu or a slider reaches the listeners only
 * as the cell's channel and cell numbers, so a listener reads the values itself through
 * getEqValues.
 */
#include "ZorEQComponent.h"

#include <cmath>

namespace {

// Index i appears in the type menu as id i + 1, and slidersForTypeId tests those ids, so
// reordering this table means changing that function too.
const char* const typeNames[ZOR_NUM_EQ_TYPES] = {
    "Off",           "Bell",           "LS (12dB/o)",    "HS (12dB/o)",    "LP (12dB/o)",        "HP (12dB/o)",
    "AP 2",          "AP 1",           "LS (6dB/o)",     "LS (18dB/o) A",  "LS (18dB/o) B",      "LS (24dB/o) A",
    "LS (24dB/o) B", "HS (6dB/o)",     "HS (18dB/o) A",  "HS(18dB/o) B",   "HS (24dB/o) A",      "HS (24dB/o) B",
    "LP (6dB/o)",    "LP LR (12dB/o)", "LP (18dB/o) A",  "LP (18dB/o) B",  "LP (24dB/o) A",      "LP (24dB/o) B",
    "HP (6dB/o)",    "HP LR (12dB/o)", "HP (18dB/o) A",  "HP (18dB/o) B",  "HP (24dB/o) A",      "HP (24dB/o) B",
    "HP with Q (12dB/o)", "LS with Q (12dB/o)", "HS with Q (12dB/o)",
};

void setUpSlider(juce::Slider& s, double min, double max, double step, const juce::String& suffix)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setRange(min, max, step);
    s.setTextValueSuffix(suffix);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    s.setVelocityBasedMode(false);
    s.setVelocityModeParameters(0.3, 1, 0.05, true);
}

} // namespace

// Maps a menu id to slider bits: id 2 (Bell) gives 7, id 7 (AP 2) gives 5, id 3 (LS 12dB/o) gives
// 3, id 6 (HP 12dB/o) gives 1, and id 1 (Off), id 0 (nothing selected) or any id past the table
// gives 0.
int ZorEQComponent::slidersForTypeId(int id)
{
    constexpr int f = 1, g = 2, q = 4;
    if (id <= 1 || id > ZOR_NUM_EQ_TYPES)
        return 0;
    if (id == 2 || id == 32 || id == 33)
        return f | g | q;
    if (id == 7 || id == 31)
        return f | q;
    if (id == 3 || id == 4 || (id >= 9 && id <= 18))
        return f | g;
    return f;
}

ZorEQComponent::ZorEQComponent()
{
    for (int i = 0; i < ZOR_NUM_EQ_TYPES; ++i)
        typeMenu.addItem(typeNames[i], i + 1);
    setUpSlider(frequencySlider, 20.0, 20000.0, 1.0, " Hz");
    // The exponent puts 2000 Hz at the slider's midpoint, because (2000 - 20) / (20000 - 20)
    // raised to it gives 0.5.
    frequencySlider.setSkewFactor(std::log(0.5) / std::log((2000.0 - 20.0) / (20000.0 - 20.0)), false);
    setUpSlider(gainSlider, -20.0, 20.0, 0.1, " dB");
    setUpSlider(qSlider, 0.2, 20.0, 0.1, {});
    // With skew 0.5 the midpoint value is 0.2 + 19.8 × 0.25 = 5.15, which gives more travel to low
    // Q.
    qSlider.setSkewFactor(0.5, false);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &typeMenu, &linkMenu, &frequencySlider, &gainSlider, &qSlider, &frequencyLabel, &gainLabel, &qLabel })
        addAndMakeVisible(c);
    typeMenu.addListener(this);
    linkMenu.addListener(this);
    for (auto* s : { (juce::Slider*) &frequencySlider, &gainSlider, (juce::Slider*) &qSlider })
        s->addListener(this);
    // No type is selected yet, so the id is 0 and all three rows start disabled.
    updateEnabledControls();
}

ZorEQComponent::~ZorEQComponent()
{
    typeMenu.removeListener(this);
    linkMenu.removeListener(this);
}

void ZorEQComponent::addListener(Listener* listener)
{
    listeners.addIfNotAlreadyThere(listener);
}

void ZorEQComponent::removeListener(Listener* listener)
{
    listeners.removeFirstMatchingValue(listener);
}

template <typename Call> void ZorEQComponent::notify(Call call)
{
    // Last added first; stop when a listener deleted this cell.
    juce::Component::SafePointer<ZorEQComponent> self(this);
    // The i < size test skips an index that is past the end because a listener removed others
    // during its call.
    for (int i = listeners.size(); --i >= 0 && self != nullptr;)
        if (i < listeners.size())
            call(listeners.getUnchecked(i));
}

void ZorEQComponent::setEqValues(const zor_eq& eq)
{
    typeMenu.setSelectedId(eq.type + 1, juce::dontSendNotification);
    frequencySlider.setValue(eq.frequency, juce::dontSendNotification);
    gainSlider.setValue(eq.gain, juce::dontSendNotification);
    qSlider.setValue(eq.Q, juce::dontSendNotification);
    // These are set after the values so that a double-click restores what was just loaded.
    frequencySlider.setDoubleClickReturnValue(true, frequencySlider.getValue());
    gainSlider.setDoubleClickReturnValue(true, gainSlider.getValue());
    qSlider.setDoubleClickReturnValue(true, qSlider.getValue());
    // This call is needed here because the silent setSelectedId does not reach comboBoxChanged.
    updateEnabledControls();
}

zor_eq ZorEQComponent::getEqValues() const
{
    zor_eq eq {};
    // With no item selected getSelectedId is 0, so the type comes out as -1.
    eq.type = typeMenu.getSelectedId() - 1;
    eq.frequency = (float) frequencySlider.getValue();
    eq.gain = (float) gainSlider.getValue();
    eq.Q = (float) qSlider.getValue();
    return eq;
}

void ZorEQComponent::updateEnabledControls()
{
    const int used = slidersForTypeId(typeMenu.getSelectedId());
    const std::pair<juce::Slider*, juce::Label*> rows[] = {
        { &frequencySlider, &frequencyLabel }, { &gainSlider, &gainLabel }, { &qSlider, &qLabel } };
    // Row r matches bit r of slidersForTypeId, in the order frequency, gain, Q.
    for (int r = 0; r < 3; ++r)
    {
        const bool on = (used & (1 << r)) != 0;
        rows[r].first->setEnabled(on);
        rows[r].second->setEnabled(on);
        // The text box is locked too, so a disabled row cannot be typed into.
        rows[r].first->setTextBoxIsEditable(on);
    }
}

void ZorEQComponent::resized()
{
    // The layout is fixed at 200 by 96 pixels: three 24-pixel rows sit under the menus, each with
    // a 20-pixel letter label to the left of its slider.
    typeMenu.setBounds(0, 0, 115, 20);
    linkMenu.setBounds(125, 0, 75, 20);
    juce::Slider* sliders[] = { &frequencySlider, &gainSlider, &qSlider };
    juce::Label* labels[] = { &frequencyLabel, &gainLabel, &qLabel };
    for (int r = 0; r < 3; ++r)
    {
        sliders[r]->setBounds(20, 24 + 24 * r, 180, 24);
        labels[r]->setBounds(0, 24 + 24 * r, 20, 24);
    }
}

void ZorEQComponent::comboBoxChanged(juce::ComboBox*)
{
    // Enablement is refreshed first because a listener may delete this cell, and after that no
    // member may be touched.
    updateEnabledControls();
    notify([this](Listener* l) { l->eqChanged(channel, cell); });
}

void ZorEQComponent::multiselectComboBoxChanged(MultiselectComboBox*)
{
    notify([this](Listener* l) { l->eqLinkChanged(channel, cell); });
}

void ZorEQComponent::sliderValueChanged(juce::Slider*)
{
    // This runs on every drag step, so listeners hear each intermediate value.
    notify([this](Listener* l) { l->eqChanged(channel, cell); });
}
