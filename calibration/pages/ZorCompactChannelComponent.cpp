/*
 * One compact mixer strip for a single loudspeaker channel, writing into the mixer of the engine's
 * editing copy and committing each change. Its name label is coloured by link group or by
 * inclusion. setValues fills the controls without notifications. Gain, delay and polarity edits
 * also move each channel linked to this one through the active auto-link preset, as found by
 * linkedChannels. Delay drags pass through a power curve anchored at the delay held when the
 * gesture began. gestureCount, gestureStartDelay and lastRawDelay carry the gesture from
 * sliderValueChanged to sliderDragEnded.
 */
#include "ZorCompactChannelComponent.h"

#include <algorithm>
#include <cmath>

namespace {

// Colours for the link groups, picked by groupColour.
const juce::uint32 groupPalette[16] = {
    0xffffffff, 0xffff0000, 0xff00ff00, 0xff0000ff, 0xff00ffff, 0xffff00ff, 0xffffff00, 0xffff7f7f,
    0xff7fff7f, 0xff7f7fff, 0xff007f7f, 0xff7f007f, 0xff7f7f00, 0xffffa500, 0xffa52a2a, 0xffdda0dd,
};

// Like the shared tuning sliders, plus a focus order and velocity parameters, with velocity mode
// left off.
void setUpSlider(juce::Slider& s, int focusOrder, double lo, double hi, double step, const juce::String& suffix)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    s.setTextBoxIsEditable(true);
    s.setExplicitFocusOrder(focusOrder);
    s.setRange(lo, hi, step);
    s.setTextValueSuffix(suffix);
    s.setVelocityBasedMode(false);
    s.setVelocityModeParameters(0.3, 1, 0.05, true);
}

int numSpeakers(const qly_project& p)
{
    // Keeps the loudspeaker count between 0 and QLY_PROJECT_SPKS for the loops over channels.
    return std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
}

}  // namespace

ZorCompactChannelComponent::ZorCompactChannelComponent(QLYDelegate& e, const juce::String& name, int ch,
                                                       int sizeArgument)
    : engine(e), channel(ch), sizeMenuArgument(sizeArgument)
{
    // A gesture that moves nothing keeps the stored delay.
    if (channel >= 0 && channel < QLY_PROJECT_SPKS)
        lastRawDelay = engine.projectImage.mixer.delay_trim[channel];

    sizeMenu.setEditableText(false);
    sizeMenu.setJustificationType(juce::Justification::centredLeft);
    sizeMenu.setTextWhenNothingSelected({});
    sizeMenu.setTextWhenNoChoicesAvailable("(no choices)");
    sizeMenu.setExplicitFocusOrder(1);
    sizeMenu.addListener(this);
    addAndMakeVisible(sizeMenu);

    nameLabel.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setEditable(false, false, false);
    // Clicks pass through the label to the strip, whose mouseUp reports the channel.
    nameLabel.setInterceptsMouseClicks(false, false);
    nameLabel.setColour(juce::Label::backgroundColourId, juce::Colour(0xffffffff));
    nameLabel.setColour(juce::Label::textColourId, juce::Colour(0xff000000));
    nameLabel.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    nameLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    nameLabel.setBounds(0, 2, 44, 20);
    nameLabel.setText(name, juce::dontSendNotification);
    addAndMakeVisible(nameLabel);

    polarityButton.setButtonText("INV");
    polarityButton.setClickingTogglesState(true);
    polarityButton.setExplicitFocusOrder(2);
    polarityButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff5d5d5d));
    polarityButton.setColour(juce::TextButton::textColourOnId, juce::Colour(0xffff0000));
    polarityButton.addListener(this);
    addAndMakeVisible(polarityButton);

    setUpSlider(gainSlider, 3, gainMin, gainMax, 0.1, " dB");
    const juce::String mute("Mute");
    gainSlider.setStartText(&mute);
    gainSlider.addListener(this);
    addAndMakeVisible(gainSlider);

    setUpSlider(delaySlider, 4, delayMin, delayMax, 0.01, " ms");
    delaySlider.addListener(this);
    addAndMakeVisible(delaySlider);

    // The size choices are added only when sizeMenuArgument is below 1.
    if (sizeMenuArgument < 1) {
        sizeMenu.addItem("Large", 1);
        sizeMenu.addItem("Small 1", 2);
        sizeMenu.addItem("Small 2", 3);
    }

    gestureCount = 0;
    setSize(stripWidth, stripHeight);
}

ZorCompactChannelComponent::~ZorCompactChannelComponent() = default;

// ---- Helpers ----------------------------------------------------------------------------

float ZorCompactChannelComponent::mapDelay(float s, float v, float lo, float hi)
{
    // Maps a slider value v onto a power curve of exponent 3.5, anchored at the start delay s and
    // handled separately on each side. Small moves change little, and the ends still reach lo and
    // hi. For example s = 0, hi = 10 and v = 5 give 10 * 0.5^3.5, about 0.88 ms.
    if (v >= s) {
        // A side with no room returns the start unchanged, which also avoids dividing by zero.
        if (hi <= s)
            return s;
        return s + (hi - s) * std::pow((v - s) / (hi - s), 3.5f);
    }
    if (s <= lo)
        return s;
    return s - (s - lo) * std::pow((s - v) / (s - lo), 3.5f);
}

juce::Colour ZorCompactChannelComponent::groupColour(int group)
{
    // Wraps any integer into 0 to 15, for example -1 gives 15 and 17 gives 1.
    const int index = ((group % 16) + 16) % 16;
    return juce::Colour(groupPalette[index]);
}

std::vector<int> ZorCompactChannelComponent::linkedChannels(const QLYDelegate& engine, int c)
{
    std::vector<int> out;
    const qly_project& p = engine.projectImage;
    const int mode = p.main.spk_auto_link_on;
    const int n = numSpeakers(p);
    // Without a preset mode from 1 to QLY_PROJECT_PRESETS, or with a channel outside the measured
    // loudspeakers, the result is empty.
    if (mode < 1 || mode > QLY_PROJECT_PRESETS || c < 0 || c >= n)
        return out;
    const int* groups = p.main.spk_auto_link[mode - 1];
    const int g = groups[c];
    // A group of 0 or below means the channel is unlinked.
    if (g <= 0)
        return out;
    for (int k = 0; k < n; ++k)
        if (k != c && groups[k] == g)
            out.push_back(k);
    return out;
}

// ---- Values ------------------------------------------------------------------------------

void ZorCompactChannelComponent::setValues(int speakerSize, float gainDb, float delayMs, bool polarity,
                                           int sizeMenuMode)
{
    sizeMenu.setSelectedId(speakerSize + 1, juce::dontSendNotification);
    sizeMenu.setVisible(true);
    sizeMenu.setEnabled(true);
    // A sizeMenuMode of 0 leaves the menu usable, 1 disables it, and 2 also hides it.
    if (sizeMenuMode > 0)
        sizeMenu.setEnabled(false);
    if (sizeMenuMode == 2)
        sizeMenu.setVisible(false);

    gainSlider.setValue(gainDb, juce::dontSendNotification);
    delaySlider.setValue(delayMs, juce::dontSendNotification);
    polarityButton.setToggleState(polarity, juce::dontSendNotification);

    const qly_main_settings& main = engine.projectImage.main;
    const int mode = main.spk_auto_link_on;
    juce::Colour background;
    // With auto-link on, the label shows the channel's group colour. Otherwise it shows
    // includedColour when the channel's bit in spk_include is set, and white when it is not.
    if (mode >= 1 && mode <= QLY_PROJECT_PRESETS)
        background = groupColour(channel >= 0 && channel < QLY_PROJECT_SPKS ? main.spk_auto_link[mode - 1][channel] : 0);
    else
        background = juce::Colour((main.spk_include >> channel) & 1u ? includedColour : 0xffffffffu);
    nameLabel.setColour(juce::Label::backgroundColourId, background);
}

// ---- Edits ---------------------------------------------------------------------------------

void ZorCompactChannelComponent::applyGain(double value)
{
    if (channel < 0 || channel >= QLY_PROJECT_SPKS)
        return;
    qly_mixer& m = engine.projectImage.mixer;
    const float old = m.gain_trim[channel];
    const float v = static_cast<float>(value);
    m.gain_trim[channel] = v;
    const float difference = v - old;
    // At the slider minimum, shown as Mute, the stored gain becomes mutedGain rather than the
    // minimum.
    const bool mute = value <= gainSlider.getMinimum();
    if (mute)
        m.gain_trim[channel] = mutedGain;

    // Any gain below -100 dB counts as muted.
    const bool wasMuted = old < -100.0f;
    // Linked channels follow this one: all mute with it, muted ones take the new value, and the
    // rest shift by the same difference. For example, moving -3 to -1 moves a linked -5 to -3,
    // clamped to gainMin..gainMax.
    for (int k : linkedChannels(engine, channel)) {
        float& g = m.gain_trim[k];
        if (mute)
            g = mutedGain;
        else if (g < -100.0f)
            g = v;
        else if (!wasMuted)   // unmuting one loudspeaker leaves the others' levels alone
            g = static_cast<float>(std::clamp(static_cast<double>(g + difference), gainMin, gainMax));
    }
    engine.commitEdit();
}

void ZorCompactChannelComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &gainSlider) {
        applyGain(gainSlider.getValue());
        return;
    }
    if (slider != &delaySlider || channel < 0 || channel >= QLY_PROJECT_SPKS)
        return;

    qly_mixer& m = engine.projectImage.mixer;
    // The first change of a gesture records the delay the curve is anchored at.
    if (gestureCount == 0)
        gestureStartDelay = m.delay_trim[channel];
    const float v = static_cast<float>(delaySlider.getValue());
    lastRawDelay = v;
    const float d = mapDelay(gestureStartDelay, v);
    const float old = m.delay_trim[channel];
    m.delay_trim[channel] = d;
    // The slider shows the mapped delay, while lastRawDelay keeps the unmapped value.
    delaySlider.setValue(d, juce::dontSendNotification);
    ++gestureCount;
    for (int k : linkedChannels(engine, channel))
        m.delay_trim[k] = std::clamp(m.delay_trim[k] + (d - old), delayMin, delayMax);
    engine.commitEdit();
}

void ZorCompactChannelComponent::sliderDragEnded(juce::Slider* slider)
{
    if (slider == &gainSlider) {
        applyGain(gainSlider.getValue());
        gestureCount = 0;
        return;
    }
    if (slider != &delaySlider || channel < 0 || channel >= QLY_PROJECT_SPKS)
        return;
    if (gestureCount == 0)   // nothing moved: the stored delay stays
        return;

    qly_mixer& m = engine.projectImage.mixer;
    const float old = m.delay_trim[channel];
    // With one or two changes the unmapped slider value is stored, so a click or a tiny move lands
    // where it was put. Longer drags keep the mapped value the slider shows.
    if (gestureCount <= 2) {
        m.delay_trim[channel] = lastRawDelay;
        delaySlider.setValue(lastRawDelay, juce::dontSendNotification);
    } else {
        m.delay_trim[channel] = static_cast<float>(delaySlider.getValue());
    }
    // Linked channels move by this final correction only, since each earlier step already moved
    // them.
    const float moved = m.delay_trim[channel] - old;
    for (int k : linkedChannels(engine, channel))
        m.delay_trim[k] = std::clamp(m.delay_trim[k] + moved, delayMin, delayMax);
    engine.commitEdit();
    gestureCount = 0;
}

void ZorCompactChannelComponent::buttonClicked(juce::Button* button)
{
    if (button != &polarityButton || channel < 0 || channel >= QLY_PROJECT_SPKS)
        return;
    qly_mixer& m = engine.projectImage.mixer;
    const int old = m.polarity[channel];
    m.polarity[channel] = polarityButton.getToggleState() ? 1 : 0;
    // Only on a real change, linked channels invert their own polarity rather than copying this
    // one, so their relative polarity is kept.
    if (m.polarity[channel] != old)
        for (int k : linkedChannels(engine, channel))
            m.polarity[k] = m.polarity[k] == 0 ? 1 : 0;
    engine.commitEdit();
}

void ZorCompactChannelComponent::comboBoxChanged(juce::ComboBox* box)
{
    // An empty selection (id 0) stores nothing, and the listeners are notified in every case.
    if (box == &sizeMenu && channel >= 0 && channel < QLY_PROJECT_SPKS && sizeMenu.getSelectedId() > 0) {
        engine.projectImage.mixer.spk_size[channel] = sizeMenu.getSelectedId() - 1;
        engine.commitEdit();
    }
    engine.notifyListeners(QLYDelegate::parametersChanged);
    engine.notifyListeners(QLYDelegate::processingChanged);
}

void ZorCompactChannelComponent::mouseUp(const juce::MouseEvent&)
{
    engine.channelLabelClicked(channel);
}

void ZorCompactChannelComponent::resized()
{
    // software_type 2000 uses its own layout, with the polarity button at the menu's position and
    // wider sliders starting at 92.
    if (engine.projectImage.software_type == 2000) {
        sizeMenu.setBounds(52, 2, 68, 20);
        polarityButton.setBounds(52, 2, 32, 20);
        gainSlider.setBounds(92, 2, 218, 24);
        delaySlider.setBounds(310, 2, 218, 24);
        return;
    }
    sizeMenu.setBounds(52, 2, 68, 20);
    polarityButton.setBounds(128, 2, 32, 20);
    gainSlider.setBounds(168, 0, 180, 24);
    delaySlider.setBounds(348, 0, 180, 24);
}
