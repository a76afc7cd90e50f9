/*
 * Binds a panel of JUCE controls to the bass-management and crossover fields of the engine's
 * editing copy, `engine.projectImage.mixer`. `updateFromParameters` copies those fields into the
 * controls without notifications. Each listener callback writes the one field its control owns and
 * hands the change to the engine: `commitEdit` for combos, toggles and finished drags, and
 * `liveEdit` while a slider moves. `updateEnabledState` turns the crossover controls on or off
 * from the measured loudspeakers' sizes and subwoofer flags. The constructor places the option
 * toggles once at fixed spots, while `resized` lays out the width-dependent controls.
 */
#include "BMGTCrossoversPanel.h"

#include "TuningPanelLook.h"

#include <cmath>

namespace {

// A crossover's filter choice.
void setUpOrderCombo(juce::ComboBox& box)
{
    // Ids start at 1 because JUCE reserves id 0 for "nothing selected". `comboBoxChanged` stores
    // the id itself as the crossover order and `updateFromParameters` selects it back, so an id
    // must keep matching its stored order value.
    tuning_look::setUpCombo(box);
    box.addItem("Order 2 BW", 1);
    box.addItem("Order 3 BW", 2);
    box.addItem("Order 4 BW", 3);
    box.addItem("Order 2 LR", 4);
    box.addItem("Order 4 LR", 5);
}

// Turns a toggle into the 0/1 integer that the mixer's option fields hold.
int flag(const juce::Button& b)
{
    return b.getToggleState() ? 1 : 0;
}

}  // namespace

BMGTCrossoversPanel::BMGTCrossoversPanel(QLYDelegate& e) : engine(e)
{
    addAndMakeVisible(group);

    // Both crossover combos get the same five filter items and this panel as listener;
    // `comboBoxChanged` tells them apart by address.
    for (juce::ComboBox* c : {&crossover1Combo, &crossover2Combo}) {
        setUpOrderCombo(*c);
        c->addListener(this);
        addAndMakeVisible(*c);
    }
    tuning_look::setUpSlider(crossover1Slider, 20.0, 300.0, 1.0, 55, " Hz");
    tuning_look::setUpSlider(crossover2Slider, 20.0, 300.0, 1.0, 55, " Hz");
    tuning_look::setUpSlider(bassGainSlider, -10.0, 10.0, 0.1, 55, " dB");
    for (juce::Slider* s : {&crossover1Slider, &crossover2Slider, &bassGainSlider}) {
        s->addListener(this);
        addAndMakeVisible(*s);
    }

    ignoreSubToggle.setButtonText("Ignore Subs");
    ignoreSubToggle.addListener(this);
    // A child added this way stays hidden but still follows `updateEnabledState` and
    // `updateFromParameters`.
    addChildComponent(ignoreSubToggle);   // never shown

    applyToggle.setButtonText("Bass Management & Crossovers");
    // `resized` never moves this toggle or the eight option toggles below, so they keep these
    // positions at any panel width.
    applyToggle.setBounds(0, 0, 220, 24);

    for (juce::Label* l : {&crossover1Label, &crossover2Label, &bassGainLabel}) {
        tuning_look::setUpCaption(*l);
        addAndMakeVisible(*l);
    }

    struct Option
    {
        juce::ToggleButton& toggle;
        const char* text;
        int x, y, w;
    };
    // Each row pairs a toggle with its caption and fixed x, y and width. The y of 54 puts a toggle
    // on crossover 1's line and 104 on crossover 2's.
    const Option options[] = {
        {lpInvert1Toggle, "LP invert", 104, 54, 80},  {overlap1Toggle, "Increase freq overlap", 184, 54, 160},
        {lpInvert2Toggle, "LP invert", 104, 104, 80}, {overlap2Toggle, "Increase freq overlap", 184, 104, 160},
        {lpOff1Toggle, "LP off", 346, 54, 62},        {hpOff1Toggle, "HP off", 416, 54, 62},
        {lpOff2Toggle, "LP off", 346, 104, 62},       {hpOff2Toggle, "HP off", 416, 104, 62},
    };
    applyToggle.addListener(this);
    addAndMakeVisible(applyToggle);
    for (const Option& o : options) {
        o.toggle.setButtonText(o.text);
        o.toggle.setBounds(o.x, o.y, o.w, 24);
        o.toggle.addListener(this);
        addAndMakeVisible(o.toggle);
    }

    // Setting the size runs `resized`, which places the combos, sliders and captions.
    setSize(600, 400);
}

BMGTCrossoversPanel::~BMGTCrossoversPanel() = default;

void BMGTCrossoversPanel::updateFromParameters()
{
    const qly_mixer& m = engine.projectImage.mixer;
    // Without notifications, refreshing the controls does not call back into the listeners, which
    // would write the fields again and commit an edit.
    const auto n = juce::dontSendNotification;
    applyToggle.setToggleState(m.apply_bm != 0, n);
    bassGainSlider.setValue(m.bass_gain_dB, n);
    ignoreSubToggle.setToggleState(m.ignore_sub != 0, n);
    crossover1Slider.setValue(m.cross_over_1_f_Hz, n);
    crossover2Slider.setValue(m.cross_over_2_f_Hz, n);
    crossover1Combo.setSelectedId(m.cross_over_1_order, n);
    crossover2Combo.setSelectedId(m.cross_over_2_order, n);
    lpInvert1Toggle.setToggleState(m.cross_over_1_lp_inv != 0, n);
    overlap1Toggle.setToggleState(m.cross_over_1_f_overlap != 0, n);
    lpOff1Toggle.setToggleState(m.cross_over_1_lp_off != 0, n);
    hpOff1Toggle.setToggleState(m.cross_over_1_hp_off != 0, n);
    lpInvert2Toggle.setToggleState(m.cross_over_2_lp_inv != 0, n);
    overlap2Toggle.setToggleState(m.cross_over_2_f_overlap != 0, n);
    lpOff2Toggle.setToggleState(m.cross_over_2_lp_off != 0, n);
    hpOff2Toggle.setToggleState(m.cross_over_2_hp_off != 0, n);
}

void BMGTCrossoversPanel::updateEnabledState()
{
    const qly_project& p = engine.projectImage;
    // The channel count is clamped to the table size so that `spk_size[i]` stays in range; a count
    // of zero or less gives no small loudspeaker and disables the controls.
    const int n = juce::jlimit(0, QLY_PROJECT_SPKS, p.measurement.nchan_spk);
    bool small = false;
    // Bit i of `measurement.subs` marks channel i as a subwoofer. For example, with subs 0b1000
    // and sizes {0,0,1,1}, channel 2 is a non-subwoofer with a nonzero size, so `small` becomes
    // true, while channel 3 is skipped as a subwoofer.
    for (int i = 0; i < n; ++i)
        if (((p.measurement.subs >> i) & 1u) == 0 && p.mixer.spk_size[i] != 0)
            small = true;
    // `applyToggle` is not in this list, so it stays usable whatever the loudspeaker sizes.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &crossover1Combo, &crossover2Combo, &crossover1Slider, &crossover2Slider, &bassGainSlider,
             &crossover1Label, &crossover2Label, &bassGainLabel, &ignoreSubToggle, &lpInvert1Toggle,
             &overlap1Toggle, &lpOff1Toggle, &hpOff1Toggle, &lpInvert2Toggle, &overlap2Toggle, &lpOff2Toggle,
             &hpOff2Toggle})
        c->setEnabled(small);
}

void BMGTCrossoversPanel::comboBoxChanged(juce::ComboBox* box)
{
    qly_mixer& m = engine.projectImage.mixer;
    if (box == &crossover1Combo)
        m.cross_over_1_order = crossover1Combo.getSelectedId();
    else if (box == &crossover2Combo)
        m.cross_over_2_order = crossover2Combo.getSelectedId();
    else
        return;
    // Reached only for the two crossover combos; any other box returns before an edit is
    // committed.
    engine.commitEdit();
}

bool BMGTCrossoversPanel::storeSliderValue(juce::Slider* slider)
{
    qly_mixer& m = engine.projectImage.mixer;
    // `std::round` sends halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    const float rounded = static_cast<float>(std::round(slider->getValue()));
    if (slider == &crossover1Slider)
        m.cross_over_1_f_Hz = rounded;
    else if (slider == &crossover2Slider)
        m.cross_over_2_f_Hz = rounded;
    else if (slider == &bassGainSlider)
        m.bass_gain_dB = rounded;   // whole dB, whatever tenth the slider shows
    else
        return false;
    return true;
}

void BMGTCrossoversPanel::sliderValueChanged(juce::Slider* slider)
{
    // While a thumb moves, every value is stored and passed to `liveEdit`; `sliderDragEnded`
    // stores the final value again and commits it once.
    if (storeSliderValue(slider))
        engine.liveEdit();
}

void BMGTCrossoversPanel::sliderDragEnded(juce::Slider* slider)
{
    if (storeSliderValue(slider))
        engine.commitEdit();
}

void BMGTCrossoversPanel::buttonClicked(juce::Button* button)
{
    qly_mixer& m = engine.projectImage.mixer;
    // The state is read before dispatch; a button that matches none of the toggles returns without
    // writing a field or committing.
    const int v = flag(*button);
    if (button == &applyToggle)
        m.apply_bm = v;
    else if (button == &ignoreSubToggle)
        m.ignore_sub = v;
    else if (button == &lpInvert1Toggle)
        m.cross_over_1_lp_inv = v;
    else if (button == &overlap1Toggle)
        m.cross_over_1_f_overlap = v;
    else if (button == &lpOff1Toggle)
        m.cross_over_1_lp_off = v;
    else if (button == &hpOff1Toggle)
        m.cross_over_1_hp_off = v;
    else if (button == &lpInvert2Toggle)
        m.cross_over_2_lp_inv = v;
    else if (button == &overlap2Toggle)
        m.cross_over_2_f_overlap = v;
    else if (button == &lpOff2Toggle)
        m.cross_over_2_lp_off = v;
    else if (button == &hpOff2Toggle)
        m.cross_over_2_hp_off = v;
    else
        return;
    engine.commitEdit();
}

// The combos sit 174 px from the right edge and the sliders stretch from x 104 up to them. With a
// width of 600, a crossover slider spans x 104 to 412 and its combo spans 426 to 590.
void BMGTCrossoversPanel::resized()
{
    const int w = getWidth();
    group.setBounds(0, 16, w, 148);
    crossover1Combo.setBounds(w - 174, 32, 164, 24);
    crossover1Slider.setBounds(104, 32, w - 292, 24);
    crossover2Combo.setBounds(w - 174, 80, 164, 24);
    crossover2Slider.setBounds(104, 80, w - 292, 24);
    bassGainSlider.setBounds(104, 130, w - 294, 24);
    ignoreSubToggle.setBounds(w - 174, 130, 96, 24);
    crossover1Label.setBounds(14, 32, 86, 24);
    crossover2Label.setBounds(14, 80, 86, 24);
    bassGainLabel.setBounds(14, 130, 86, 24);
}

void BMGTCrossoversPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
