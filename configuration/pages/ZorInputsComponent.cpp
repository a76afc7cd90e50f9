#include "ZorInputsComponent.h"

#include "controller/ZorDelegate.h"

ZorInputsComponent::ZorInputsComponent(ZorDelegate& c, int) : ZorPlaceholderPage("Inputs"), controller(c)
{
    zor_inputs inputs;
    zor_presets presets;
    controller.getInputs(inputs);
    controller.getPresets(presets);
    updateInputs(inputs, presets);
    updates = 0;
}

void ZorInputsComponent::updateInputs(const zor_inputs& inputs, const zor_presets& presets)
{
    shownInputs = inputs;
    shownPresets = presets;
    ++updates;
}
