// The "Inputs" page: one row per virtual input.
#pragma once

#include "ZorPlaceholderPage.h"
#include "controller/ZorRecords.h"

class ZorDelegate;

class ZorInputsComponent : public ZorPlaceholderPage
{
public:
    ZorInputsComponent(ZorDelegate& controller, int unused);

    /** Shows the inputs with the preset choices, without sending anything. */
    void updateInputs(const zor_inputs& inputs, const zor_presets& presets);

    zor_inputs shownInputs {};
    zor_presets shownPresets {};

private:
    ZorDelegate& controller;
};
