// The column of compact channel strips, one per loudspeaker of the measurement
// set-up: the content of the gain/delay panel's scrolling list.
#pragma once

#include "ZorCompactChannelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZorCompactChannelControlComponent : public juce::Component
{
public:
    explicit ZorCompactChannelControlComponent(QLYDelegate& engine);
    ~ZorCompactChannelControlComponent() override;

    // Replaces the strips, one per name, and sets them from the editing copy.
    void setChannels(const juce::StringArray& names);
    // Sets every strip from the editing copy.
    void updateFromParameters();

    // The first strip's width and height (300 and 24 without strips).
    int getIdealWidth() const;
    int getIdealHeight() const;
    int getRowHeight() const;

    int getNumStrips() const { return strips.size(); }
    ZorCompactChannelComponent* getStrip(int index) const { return strips[index]; }

    // Loudspeaker i is a copy output: it carries a copy of a role's signal
    // without being the role's own output.
    static bool isCopyOutput(const qly_measurement_settings& m, int i);

    void resized() override;

private:
    QLYDelegate& engine;
    juce::OwnedArray<ZorCompactChannelComponent> strips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZorCompactChannelControlComponent)
};
