/*
 * Builds one output channel's strip: a name label, a speaker-size menu when hasSpeakerSizeMenu
 * allows it, a polarity toggle, gain and delay sliders, and numEq EQ cells. Every edit is
 * forwarded to the strip's own listeners. Slider, menu and button changes arrive as channelChanged
 * with the channel index. EQ cells report the channel and cell they were stamped with at
 * construction.
 */
#include "ZorChannelComponent.h"

namespace {

constexpr int twoChannelModel = 577;

void setUpSlider(juce::Slider& s, double min, double max, double step, const juce::String& suffix)
{
    s.setSliderStyle(juce::Slider::LinearHorizontal);
    s.setRange(min, max, step);
    s.setTextValueSuffix(suffix);
    // The text box sits to the right, 60 by 20, and is editable. Velocity parameters are set, but
    // velocity mode stays off.
    s.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    s.setVelocityBasedMode(false);
    s.setVelocityModeParameters(0.3, 1, 0.05, true);
}

} // namespace

ZorChannelComponent::ZorChannelComponent(const juce::String& channelName, int index, int eqCount, int flags, int m)
    : model(m), channelIndex(index), numEq(juce::jlimit(0, ZOR_NUM_EQ, eqCount)), outputFlags(flags)
{
    nameLabel.setText(channelName, juce::dontSendNotification);
    nameLabel.setJustificationType(juce::Justification::horizontallyCentred);
    // The label's colours are swapped: the background takes the theme's text colour and the text
    // is black.
    nameLabel.setColour(juce::Label::backgroundColourId, findColour(juce::Label::textColourId));
    nameLabel.setColour(juce::Label::textColourId, juce::Colour(0xff000000));
    addAndMakeVisible(nameLabel);

    // Item ids start at 1 because a JUCE ComboBox treats id 0 as no selection.
    speakerSizeMenu.addItem("Large Loudspeaker", 1);
    speakerSizeMenu.addItem("Small 1 Loudspeaker", 2);
    speakerSizeMenu.addItem("Small 2 Loudspeaker", 3);
    if (hasSpeakerSizeMenu())
    {
        addAndMakeVisible(speakerSizeMenu);
        speakerSizeMenu.addListener(this);
    }

    addAndMakeVisible(gainDelayLabel);
    polarityButton.setButtonText("INVERT");
    polarityButton.setTooltip("Invert the Polarity");
    polarityButton.setClickingTogglesState(true);
    polarityButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff5d5d5d));
    polarityButton.setColour(juce::TextButton::textColourOnId, juce::Colour(0xffff0000));
    polarityButton.addListener(this);
    addAndMakeVisible(polarityButton);

    setUpSlider(gainSlider, ZOR_OUTPUT_OFF_DB, 20.0, 0.1, " dB");
    const juce::String mute("Mute");
    gainSlider.setStartText(&mute);
    setUpSlider(delaySlider, -50.0, 50.0, 0.01, " ms");
    for (juce::Component* c : std::initializer_list<juce::Component*> { &gainSlider, &gainLabel, &delaySlider,
                                                                         &delayLabel })
        addAndMakeVisible(c);
    gainSlider.addListener(this);
    delaySlider.addListener(this);

    for (int i = 0; i < ZOR_NUM_EQ; ++i)
    {
        auto& cell = eqCells[(size_t) i];
        cell.channel = channelIndex;
        cell.cell = i;
        // Cells beyond numEq are still stamped with their channel and cell, but they are neither
        // shown nor listened to.
        if (i < numEq)
        {
            addAndMakeVisible(cell);
            cell.addListener(this);
        }
    }
}

ZorChannelComponent::~ZorChannelComponent()
{
    speakerSizeMenu.removeListener(this);
    for (auto& cell : eqCells)
        cell.removeListener(this);
}

void ZorChannelComponent::addListener(Listener* listener)
{
    listeners.addIfNotAlreadyThere(listener);
}

void ZorChannelComponent::removeListener(Listener* listener)
{
    listeners.removeFirstMatchingValue(listener);
}

template <typename Call> void ZorChannelComponent::notify(Call call)
{
    // The list is walked backwards under a SafePointer. The walk stops if a listener deletes this
    // component, and the size check skips indices freed when listeners remove themselves.
    juce::Component::SafePointer<ZorChannelComponent> self(this);
    for (int i = listeners.size(); --i >= 0 && self != nullptr;)
        if (i < listeners.size())
            call(listeners.getUnchecked(i));
}

void ZorChannelComponent::getEqValues(zor_eq& out, int cell) const
{
    // An out-of-range cell leaves out unchanged.
    if (cell >= 0 && cell < ZOR_NUM_EQ)
        out = eqCells[(size_t) cell].getEqValues();
}

void ZorChannelComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
    if (showDivider)
    {
        g.setColour(findColour(juce::Label::textColourId));
        g.drawLine((float) getWidth() - 0.5f, 20.0f, (float) getWidth() - 0.5f, (float) getHeight());
    }
}

void ZorChannelComponent::resized()
{
    // t shifts every lower row down by 24 px to make room for the speaker-size menu row.
    const int t = model == twoChannelModel ? 0 : 24;
    nameLabel.setBounds(0, 0, 219, 20);
    if (model != twoChannelModel)
        speakerSizeMenu.setBounds(10, 24, 140, 20);
    polarityButton.setBounds(158, 24, 52, 20);
    gainDelayLabel.setBounds(10, t + 24, 200, 24);
    gainLabel.setBounds(10, t + 48, 20, 24);
    gainSlider.setBounds(30, t + 48, 180, 24);
    delayLabel.setBounds(10, t + 72, 20, 24);
    delaySlider.setBounds(30, t + 72, 180, 24);
    for (int i = 0; i < numEq; ++i)
        eqCells[(size_t) i].setBounds(10, t + 120 + 120 * i, 200, 96);
    // Menu visibility is reapplied on each layout.
    speakerSizeMenu.setVisible(hasSpeakerSizeMenu());
}

void ZorChannelComponent::eqChanged(int channel, int cell)
{
    notify([=](Listener* l) { l->channelEqChanged(channel, cell); });
}

void ZorChannelComponent::eqLinkChanged(int channel, int cell)
{
    notify([=](Listener* l) { l->channelEqLinkChanged(channel, cell); });
}

void ZorChannelComponent::comboBoxChanged(juce::ComboBox*)
{
    notify([this](Listener* l) { l->channelChanged(channelIndex); });
}

void ZorChannelComponent::sliderValueChanged(juce::Slider*)
{
    notify([this](Listener* l) { l->channelChanged(channelIndex); });
}

void ZorChannelComponent::buttonClicked(juce::Button*)
{
    notify([this](Listener* l) { l->channelChanged(channelIndex); });
}
