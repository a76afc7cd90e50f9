#include "ZorControlsComponent.h"

#include "controller/ZorDelegate.h"

ZorControlsComponent::ZorControlsComponent(ZorDelegate& c) : ZorPlaceholderPage("Misc"), controller(c)
{
    zor_inputs inputs;
    zor_control control;
    zor_presets presets;
    zor_setup setup;
    zor_info info;
    controller.getInputs(inputs);
    controller.getControl(control);
    controller.getPresets(presets);
    controller.getSetup(setup);
    controller.getInfo(info);
    updateControls(inputs, control, presets);
    updateSetup(setup);
    updateInfo(info);
    updates = 0;
}

void ZorControlsComponent::updateControls(const zor_inputs& inputs, const zor_control& control,
                                          const zor_presets& presets)
{
    shownInputs = inputs;
    shownControl = control;
    shownPresets = presets;
    ++updates;
}

void ZorControlsComponent::updateSetup(const zor_setup& setup)
{
    shownSetup = setup;
    ++updates;
}

void ZorControlsComponent::updateInfo(const zor_info& info)
{
    shownInfo = info;
    ++updates;
}
