/*
 * Edits one preset slot: its name, processing levels, gains, filter frequencies, feature toggles
 * and mode. updateFromPreset shows a zor_preset without notifications and then recomputes which
 * controls are enabled. After that, any change to a slider, a toggle, the mode menu or the name
 * rebuilds the whole preset from the controls in sendPreset and hands it to the controller for
 * slot presetIndex. Which controls are enabled depends on the controller's speaker setup, and
 * which are laid out in resized depends on its model.
 */
#include "ZorPresetComponent.h"

#include "controller/ZorDelegate.h"
#include "device/zor_models.h"

#include <cstring>

namespace {

constexpr double levelMaximum = 26.0;

void setUpSlider(juce::Slider& s, double min, double max, double step, const juce::String& suffix)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setRange(min, max, step);
    s.setTextValueSuffix(suffix);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
}

void setEndTexts(SliderWithEndPoints& s, const char* start, const char* end)
{
    // A null text passes a null pointer, so that end of the slider gets no end text.
    const juce::String startText(start != nullptr ? start : ""), endText(end != nullptr ? end : "");
    s.setStartText(start != nullptr ? &startText : nullptr);
    s.setEndText(end != nullptr ? &endText : nullptr);
}

void showValue(juce::Slider& s, double v)
{
    s.setValue(v, juce::dontSendNotification);
    // The double-click value is v as given, before the slider snaps it to its step.
    s.setDoubleClickReturnValue(true, v);
}

} // namespace

ZorPresetComponent::ZorPresetComponent(int index, ZorDelegate& c) : presetIndex(index), controller(c)
{
    title.setText("Preset " + juce::String(index + 1), juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centredTop);
    // The title's colours are the reverse of a normal label's: its background takes the label text
    // colour and its text is black.
    title.setColour(juce::Label::backgroundColourId, findColour(juce::Label::textColourId));
    title.setColour(juce::Label::textColourId, juce::Colour(0xff000000));
    addAndMakeVisible(title);

    const juce::Font bold = getLookAndFeel().getLabelFont(nameCaption).boldened();
    nameCaption.setFont(bold);
    modeLabel.setFont(bold);
    // A single click starts editing, and leaving the field keeps the typed text, which then
    // arrives through labelTextChanged.
    nameField.setEditable(true, false, false);
    nameField.setColour(juce::Label::textColourId, findColour(juce::Slider::textBoxTextColourId));
    nameField.setColour(juce::Label::textWhenEditingColourId, findColour(juce::Slider::textBoxTextColourId));
    nameField.setColour(juce::Label::backgroundColourId, juce::Colour(0xff333333));
    nameField.setColour(juce::Label::outlineColourId, findColour(juce::Slider::textBoxOutlineColourId));
    nameField.addListener(this);
    addAndMakeVisible(nameCaption);
    addAndMakeVisible(nameField);

    for (auto* s : { &centerSlider, &widthSlider, &depthSlider, &immersionSlider, &claritySlider, &dynamicRangeSlider })
        setUpSlider(*s, 0.0, levelMaximum, 1.0, {});
    setEndTexts(centerSlider, "Off", "Max");
    setEndTexts(widthSlider, "Stereo", "Max");
    setEndTexts(depthSlider, "Off", "Max");
    setEndTexts(immersionSlider, "Off", "Max");
    setEndTexts(claritySlider, "Off", "Max");
    setEndTexts(dynamicRangeSlider, nullptr, "Off");
    setUpSlider(centerGainSlider, -10.0, 10.0, 0.1, " dB");
    setUpSlider(gainSlider, -10.0, 10.0, 0.1, " dB");
    setUpSlider(bassGainSlider, -12.0, 12.0, 0.1, " dB");
    setUpSlider(lowcutSlider, 19.0, 100.0, 1.0, " Hz");
    setEndTexts(lowcutSlider, "Off", nullptr);
    setUpSlider(bassFreqSlider, 40.0, 1000.0, 1.0, " Hz");
    setUpSlider(trebleGainSlider, -12.0, 12.0, 0.1, " dB");
    setUpSlider(trebleFreqSlider, 1000.0, 20000.0, 1.0, " Hz");
    for (auto* s : { &bassFreqSlider, &trebleFreqSlider })
        s->setVelocityModeParameters(0.3, 1, 0.05, true);

    for (auto* l : { &centerLabel, &widthLabel, &depthLabel, &immersionLabel, &clarityLabel, &dynamicRangeLabel,
                     &centerGainLabel, &gainLabel, &bassGainLabel, &lowcutLabel, &bassFreqLabel, &trebleGainLabel,
                     &trebleFreqLabel, &modeLabel })
    {
        l->setJustificationType(juce::Justification::centredRight);
        addAndMakeVisible(l);
    }
    gainLabel.setJustificationType(juce::Justification::centredLeft);
    lowcutLabel.setJustificationType(juce::Justification::centredLeft);

    for (auto* s : { (juce::Slider*) &centerSlider, (juce::Slider*) &widthSlider, (juce::Slider*) &depthSlider,
                     (juce::Slider*) &immersionSlider, (juce::Slider*) &claritySlider,
                     (juce::Slider*) &dynamicRangeSlider, (juce::Slider*) &centerGainSlider, (juce::Slider*) &lowcutSlider,
                     &gainSlider, &bassGainSlider, &bassFreqSlider, &trebleGainSlider, &trebleFreqSlider })
    {
        s->addListener(this);
        addAndMakeVisible(s);
    }
    for (auto* t : { &hideToggle, &processingToggle, &broadcastToggle, &toneToggle, &trimToggle, &eqToggle,
                     &bassManagementToggle })
    {
        // Each toggle is named after its own button text.
        t->setName(t->getButtonText());
        t->addListener(this);
        addAndMakeVisible(t);
    }
    // Menu ids 1..5 are the preset's mode plus one.
    modeMenu.addItemList({ "Frontal", "Rear", "Left", "Right", "Party" }, 1);
    modeMenu.addListener(this);
    addAndMakeVisible(modeMenu);
}

ZorPresetComponent::~ZorPresetComponent()
{
    modeMenu.removeListener(this);
    nameField.removeListener(this);
}

void ZorPresetComponent::updateFromPreset(const zor_preset& p)
{
    // strnlen bounds the name by the field's size, so a name that fills the whole field without a
    // terminator is still read within it.
    nameField.setText(juce::String::fromUTF8(p.name, (int) strnlen(p.name, sizeof p.name)), juce::dontSendNotification);
    const std::pair<juce::Slider*, float> levels[] = {
        { &centerSlider, p.center },       { &widthSlider, p.width },     { &depthSlider, p.depth_3d },
        { &immersionSlider, p.immersion_gain }, { &claritySlider, p.clarity }, { &dynamicRangeSlider, p.dynamic_range },
    };
    for (const auto& [slider, v] : levels)
        showValue(*slider, v * slider->getMaximum());
    showValue(lowcutSlider, p.lowcut_Hz);
    showValue(centerGainSlider, p.center_dB);
    showValue(gainSlider, p.gain_dB);
    showValue(bassGainSlider, p.bass_gain_dB);
    showValue(bassFreqSlider, p.bass_freq_Hz);
    showValue(trebleGainSlider, p.treble_gain_dB);
    showValue(trebleFreqSlider, p.treble_freq_Hz);
    const auto n = juce::dontSendNotification;
    broadcastToggle.setToggleState(p.broadcast != 0, n);
    hideToggle.setToggleState(p.hide != 0, n);
    processingToggle.setToggleState(p.immersive_audio != 0, n);
    toneToggle.setToggleState(p.tone_control != 0, n);
    trimToggle.setToggleState(p.trim != 0, n);
    eqToggle.setToggleState(p.eq != 0, n);
    bassManagementToggle.setToggleState(p.bmgt != 0, n);
    modeMenu.setSelectedId(p.mode + 1, n);
    // Enabled states follow the toggles just shown.
    updateEnabledState();
}

void ZorPresetComponent::updateEnabledState()
{
    zor_setup setup;
    controller.getSetup(setup);
    // The speaker format is read from the controller on every call, so enabled states follow the
    // current setup.
    const int fmt = setup.speaker_setup.speaker_fmt;
    // v means the preset is not hidden, p means processing is on and the preset is not hidden, and
    // t means tone control is on and the preset is not hidden. Hiding therefore disables every
    // group that p or t gate, whatever those toggles hold.
    const bool v = !hideToggle.getToggleState();
    const bool p = processingToggle.getToggleState() && v;
    const bool t = toneToggle.getToggleState() && v;

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &nameCaption, &nameField, &gainLabel, &gainSlider, &lowcutLabel, &lowcutSlider, &processingToggle,
             &toneToggle, &trimToggle, &eqToggle, &bassManagementToggle })
        c->setEnabled(v);
    // The center controls also need a speaker format with a center, and the width controls a
    // multichannel format, both on top of p.
    centerLabel.setEnabled(p && zor_speaker_format_has_center(fmt) != 0);
    centerSlider.setEnabled(p && zor_speaker_format_has_center(fmt) != 0);
    widthLabel.setEnabled(p && zor_speaker_format_is_multichannel(fmt) != 0);
    widthSlider.setEnabled(p && zor_speaker_format_is_multichannel(fmt) != 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &depthLabel, &depthSlider, &immersionLabel, &immersionSlider, &clarityLabel, &claritySlider,
             &dynamicRangeLabel, &dynamicRangeSlider, &centerGainLabel, &centerGainSlider, &broadcastToggle })
        c->setEnabled(p);
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &bassGainLabel, &bassGainSlider, &bassFreqLabel, &bassFreqSlider, &trebleGainLabel, &trebleGainSlider,
             &trebleFreqLabel, &trebleFreqSlider })
        c->setEnabled(t);
    // A hidden preset keeps all its values: only the title and Hide stay enabled.
    const bool rear = v && zor_speaker_format_has_rear(fmt) != 0;
    // The mode menu is usable only when the format has rear speakers and the preset is not hidden.
    modeLabel.setEnabled(rear);
    modeMenu.setEnabled(rear);
}

void ZorPresetComponent::sendPreset()
{
    zor_preset p {};
    char name[ZOR_NAME_MAX + 1] {};
    // The name is copied into ZOR_NAME_MAX bytes plus a terminator, with its last byte forced to
    // end the string, and passed through zor_sanitize_name. It is then written back so the field
    // shows exactly the name that is sent.
    nameField.getText().copyToUTF8(name, sizeof name);
    name[ZOR_NAME_MAX] = '\0';
    zor_sanitize_name(name);
    nameField.setText(juce::String::fromUTF8(name), juce::dontSendNotification);
    std::memcpy(p.name, name, sizeof name);

    // Each level is divided by its slider's maximum of 26, so 0..26 maps onto 0..1.
    p.center = (float) (centerSlider.getValue() / centerSlider.getMaximum());
    p.width = (float) (widthSlider.getValue() / widthSlider.getMaximum());
    p.depth_3d = (float) (depthSlider.getValue() / depthSlider.getMaximum());
    p.immersion_gain = (float) (immersionSlider.getValue() / immersionSlider.getMaximum());
    p.clarity = (float) (claritySlider.getValue() / claritySlider.getMaximum());
    p.dynamic_range = (float) (dynamicRangeSlider.getValue() / dynamicRangeSlider.getMaximum());
    // The lowcut slider's bottom position of 19 Hz, shown as Off, is sent as 0; any value from 20
    // Hz up is sent as it is.
    p.lowcut_Hz = lowcutSlider.getValue() > 19.99 ? (float) lowcutSlider.getValue() : 0.0f;
    p.center_dB = (float) centerGainSlider.getValue();
    p.gain_dB = (float) gainSlider.getValue();
    p.bass_gain_dB = (float) bassGainSlider.getValue();
    p.bass_freq_Hz = (float) bassFreqSlider.getValue();
    p.treble_gain_dB = (float) trebleGainSlider.getValue();
    p.treble_freq_Hz = (float) trebleFreqSlider.getValue();
    p.broadcast = broadcastToggle.getToggleState() ? 1 : 0;
    p.bmgt = bassManagementToggle.getToggleState() ? 1 : 0;
    p.eq = eqToggle.getToggleState() ? 1 : 0;
    p.trim = trimToggle.getToggleState() ? 1 : 0;
    p.immersive_audio = processingToggle.getToggleState() ? 1 : 0;
    p.tone_control = toneToggle.getToggleState() ? 1 : 0;
    p.hide = hideToggle.getToggleState() ? 1 : 0;
    // The mode is the menu id minus one.
    p.mode = modeMenu.getSelectedId() - 1;
    controller.setPreset(p, (unsigned) presetIndex);
}

void ZorPresetComponent::buttonClicked(juce::Button*)
{
    // Enabled states are updated first so a toggle's effect shows at once; then the whole preset
    // is sent, not only the clicked toggle.
    updateEnabledState();
    sendPreset();
}

void ZorPresetComponent::comboBoxChanged(juce::ComboBox*)
{
    sendPreset();
}

void ZorPresetComponent::sliderValueChanged(juce::Slider*)
{
    sendPreset();
}

void ZorPresetComponent::labelTextChanged(juce::Label*)
{
    // The text is cut to ZOR_NAME_MAX characters before sending, and sendPreset then limits it
    // again to ZOR_NAME_MAX bytes of UTF-8.
    nameField.setText(nameField.getText().substring(0, ZOR_NAME_MAX), juce::dontSendNotification);
    sendPreset();
}

void ZorPresetComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
    g.setColour(findColour(juce::Label::textColourId));
    // Draws a 1 px line along the right edge, starting below the 20 px title.
    g.drawLine((float) getWidth() - 0.5f, 20.0f, (float) getWidth() - 0.5f, (float) getHeight());
}

void ZorPresetComponent::resized()
{
    const bool two = controller.getModel() == ZOR_MODEL_A;
    // ZOR_MODEL_A drops the center and width rows of 28 px each, so every later row starts 56 px
    // higher: c is 98 instead of 154. e is the last option row before the gain rows, c + 392 for
    // EQ on that model and c + 462 for the mode menu otherwise, so the gain row sits at 532 or
    // 658.
    const int c = two ? 98 : 154;
    const int e = two ? c + 392 : c + 462;
    // Places a 110 px caption at captionX and a 188 px slider at x 116 on one row.
    auto row = [](juce::Label& caption, juce::Slider& slider, int y, int captionX = 6) {
        caption.setBounds(captionX, y, 110, 20);
        slider.setBounds(116, y, 188, 24);
    };
    auto toggle = [](juce::ToggleButton& t, int x, int y) { t.setBounds(x, y, 188, 20); };

    title.setBounds(0, 0, getWidth() - 1, 20);
    toggle(hideToggle, 116, 28);
    nameCaption.setBounds(10, 56, 110, 20);
    nameField.setBounds(116, 56, 188, 20);
    toggle(processingToggle, 10, 98);
    if (two)
    {
        // These controls get empty bounds on this model, so they are not seen, but they keep their
        // values and listeners.
        for (juce::Component* comp : std::initializer_list<juce::Component*> {
                 &centerLabel, &centerSlider, &widthLabel, &widthSlider, &bassManagementToggle, &modeLabel, &modeMenu })
            comp->setBounds({});
    }
    else
    {
        row(centerLabel, centerSlider, 126);
        row(widthLabel, widthSlider, 154);
        toggle(bassManagementToggle, 10, c + 420);
        modeLabel.setBounds(10, c + 462, 110, 20);
        modeMenu.setBounds(116, c + 462, 188, 20);
    }
    row(depthLabel, depthSlider, c + 28);
    row(immersionLabel, immersionSlider, c + 56);
    row(clarityLabel, claritySlider, c + 84);
    row(dynamicRangeLabel, dynamicRangeSlider, c + 112);
    row(centerGainLabel, centerGainSlider, c + 140);
    toggle(broadcastToggle, 116, c + 168);
    toggle(toneToggle, 10, c + 210);
    row(bassGainLabel, bassGainSlider, c + 238);
    row(bassFreqLabel, bassFreqSlider, c + 266);
    row(trebleGainLabel, trebleGainSlider, c + 294);
    row(trebleFreqLabel, trebleFreqSlider, c + 322);
    toggle(trimToggle, 10, c + 364);
    toggle(eqToggle, 10, c + 392);
    row(gainLabel, gainSlider, e + 42, 10);
    row(lowcutLabel, lowcutSlider, e + 70);
}
