// The "Sound Settings" page: one column per preset.
#pragma once

#include "ZorPlaceholderPage.h"
#include "controller/ZorRecords.h"

class ZorDelegate;

class ZorSoundSettingsComponent : public ZorPlaceholderPage
{
public:
    explicit ZorSoundSettingsComponent(ZorDelegate& controller);

    /** Shows the presets without sending anything. */
    void updatePresets(const zor_presets& presets);

    zor_presets shownPresets {};

private:
    ZorDelegate& controller;
};
