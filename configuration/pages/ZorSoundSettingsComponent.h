// The "Sound Settings" page: one column per preset, side by side in a
// horizontally scrolling view.
#pragma once

#include "ZorPresetControlComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZorDelegate;

class ZorSoundSettingsComponent : public juce::Component
{
public:
    explicit ZorSoundSettingsComponent(ZorDelegate& controller);
    ~ZorSoundSettingsComponent() override;

    /** Shows the presets in their columns, without sending anything. */
    void updatePresets(const zor_presets& presets) { presetContainer.updatePresets(presets); }

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::Viewport viewport { "presets viewport" };
    ZorPresetControlComponent presetContainer;

private:
    ZorDelegate& controller;

    JUCE_DECLARE_NON_COPYABLE(ZorSoundSettingsComponent)
};
