#include "ZorSoundSettingsComponent.h"

#include "controller/ZorDelegate.h"

ZorSoundSettingsComponent::ZorSoundSettingsComponent(ZorDelegate& c) : ZorPlaceholderPage("Sound Settings"), controller(c)
{
    zor_presets presets;
    controller.getPresets(presets);
    updatePresets(presets);
    updates = 0;
}

void ZorSoundSettingsComponent::updatePresets(const zor_presets& presets)
{
    shownPresets = presets;
    ++updates;
}
