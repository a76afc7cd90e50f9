/*
 * Builds the Sound Settings page with one preset column per preset the controller reports, inside
 * a viewport that scrolls sideways. The container is as wide as its columns, and its height never
 * drops below the minimum.
 */
#include "ZorSoundSettingsComponent.h"

#include "controller/ZorDelegate.h"

ZorSoundSettingsComponent::ZorSoundSettingsComponent(ZorDelegate& c) : controller(c)
{
    zor_presets presets;
    controller.getPresets(presets);
    // A reported count outside 0..ZOR_NUM_PRESETS is clamped, so the columns never outrun the
    // preset array.
    const int count = juce::jlimit(0, ZOR_NUM_PRESETS, presets.num_presets);
    for (int i = 0; i < count; ++i)
    {
        presetContainer.columns.push_back(std::make_unique<ZorPresetComponent>(i, controller));
        presetContainer.addAndMakeVisible(*presetContainer.columns.back());
    }
    controller.getPresets(presets);
    presetContainer.updatePresets(presets);
    viewport.setViewedComponent(&presetContainer, false);
    // The width is the column count times 320, less one pixel; three columns give 959.
    presetContainer.setSize(count * ZorPresetControlComponent::columnWidth - 1, ZorPresetControlComponent::minimumHeight);
    addAndMakeVisible(viewport);
}

ZorSoundSettingsComponent::~ZorSoundSettingsComponent()
{
    // Detaches the container, which is destroyed before the viewport declared ahead of it.
    viewport.setViewedComponent(nullptr, false);
}

void ZorSoundSettingsComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}

void ZorSoundSettingsComponent::resized()
{
    for (int pass = 0; pass < 2; ++pass)
    {
        // The viewport is never wider than the columns and keeps a 4-pixel margin at the left, top
        // and right.
        viewport.setBounds(4, 4, juce::jmin(presetContainer.getWidth(), getWidth() - 8), getHeight() - 4);
        presetContainer.setSize(presetContainer.getWidth(),
                                juce::jmax(viewport.getHeight(), ZorPresetControlComponent::minimumHeight));
    }
}
