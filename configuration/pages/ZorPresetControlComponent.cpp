/*
 * Lays the preset columns out side by side at a fixed width and fills column i from preset i.
 */
#include "ZorPresetControlComponent.h"

void ZorPresetControlComponent::updatePresets(const zor_presets& presets)
{
    // Stops at the shorter of the column list and the preset array, so any extra column keeps what
    // it showed.
    for (size_t i = 0; i < columns.size() && i < ZOR_NUM_PRESETS; ++i)
        columns[i]->updateFromPreset(presets.preset[i]);
}

void ZorPresetControlComponent::resized()
{
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i]->setBounds((int) i * columnWidth, 0, columnWidth, getHeight());
}
