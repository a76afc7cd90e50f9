// The "Misc" page: controls, setup, rooms, ad-hoc settings and information.
#pragma once

#include "ZorPlaceholderPage.h"
#include "controller/ZorRecords.h"

class ZorDelegate;

class ZorControlsComponent : public ZorPlaceholderPage
{
public:
    explicit ZorControlsComponent(ZorDelegate& controller);

    void updateControls(const zor_inputs& inputs, const zor_control& control, const zor_presets& presets);
    void updateSetup(const zor_setup& setup);
    void updateInfo(const zor_info& info);

    zor_inputs shownInputs {};
    zor_control shownControl {};
    zor_presets shownPresets {};
    zor_setup shownSetup {};
    zor_info shownInfo {};

private:
    ZorDelegate& controller;
};
