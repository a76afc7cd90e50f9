// The row of output strips on the Outputs page. It turns every strip edit
// into a store in the controller's calibration and a device write, and keeps
// the equaliser links between channels, which exist only here: every
// setChannels resets them.
#pragma once

#include "ZorChannelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class ZorDelegate;

class ZorChannelControlComponent : public juce::Component, public ZorChannelComponent::Listener
{
public:
    static constexpr int stripWidth = 220;
    static constexpr int firstGroupId = 16;

    explicit ZorChannelControlComponent(ZorDelegate& controller);
    ~ZorChannelControlComponent() override;

    /** Rebuilds the strips for the shown channels and clears every link. */
    void setChannels(const juce::StringArray& names, const std::vector<int>& flags);
    int getNumStrips() const { return (int) strips.size(); }
    ZorChannelComponent* getStrip(int k) const { return k >= 0 && k < getNumStrips() ? strips[(size_t) k].get() : nullptr; }

    void resized() override;
    void channelEqChanged(int channel, int cell) override;
    void channelEqLinkChanged(int channel, int cell) override;
    void channelChanged(int channel) override;

    std::vector<std::unique_ptr<ZorChannelComponent>> strips;
    /** Per EQ cell and shown channel: below 16 the channel alone, 16 or more a group shared by equal values. */
    int linkGroups[ZOR_NUM_EQ][ZOR_NUM_CHANNELS] {};

private:
    MultiselectComboBox& box(int channel, int cell) const;
    int numEq() const;

    ZorDelegate& controller;

    JUCE_DECLARE_NON_COPYABLE(ZorChannelControlComponent)
};
