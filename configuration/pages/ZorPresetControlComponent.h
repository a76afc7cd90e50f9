// The row of preset columns inside the Sound Settings page's viewport.
#pragma once

#include "ZorPresetComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class ZorPresetControlComponent : public juce::Component
{
public:
    static constexpr int columnWidth = 320;
    static constexpr int minimumHeight = 570;

    /** Shows preset i in column i. */
    void updatePresets(const zor_presets& presets);
    void resized() override;

    std::vector<std::unique_ptr<ZorPresetComponent>> columns;
};
