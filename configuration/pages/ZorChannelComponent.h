// One output strip of the Outputs page: the channel's name, speaker size,
// gain, delay, polarity and its equaliser cells. It keeps no device data and
// writes nothing: it tells its listeners (the strip row) of every user change.
#pragma once

#include "ZorEQComponent.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class ZorChannelComponent : public juce::Component,
                            public ZorEQComponent::Listener,
                            public juce::ComboBox::Listener,
                            public juce::Slider::Listener,
                            public juce::Button::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void channelEqChanged(int channel, int cell) = 0;
        virtual void channelEqLinkChanged(int channel, int cell) = 0;
        virtual void channelChanged(int channel) = 0;
    };

    ZorChannelComponent(const juce::String& channelName, int channelIndex, int numEq, int outputFlags, int model);
    ~ZorChannelComponent() override;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    /** Cell cell's values as the device takes them. */
    void getEqValues(zor_eq& out, int cell) const;
    bool hasSpeakerSizeMenu() const { return (outputFlags & 3) == 0; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void eqChanged(int channel, int cell) override;
    void eqLinkChanged(int channel, int cell) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    juce::Label nameLabel { "name label" };
    juce::ComboBox speakerSizeMenu { "speaker size menu" };
    juce::Label gainDelayLabel { "gain/delay label", "Gain/Delay" };
    SliderWithEndPoints gainSlider { {} };
    juce::Label gainLabel { "gain label", "g" };
    juce::Slider delaySlider;
    juce::Label delayLabel { "delay label", "d" };
    juce::TextButton polarityButton { "polarity button" };
    std::array<ZorEQComponent, ZOR_NUM_EQ> eqCells;

    const int model;
    const int channelIndex;
    const int numEq;
    const int outputFlags;
    bool showDivider = false;

private:
    template <typename Call> void notify(Call call);
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE(ZorChannelComponent)
};
