#include "ZorOutputsComponent.h"

#include "controller/ZorDelegate.h"

ZorOutputsComponent::ZorOutputsComponent(ZorDelegate& c, int width, int height)
    : ZorPlaceholderPage("Outputs"), controller(c)
{
    setSize(width, height);
}

void ZorOutputsComponent::updateFromCalibration(const juce::StringArray& names, const zor_calibration& view,
                                                const std::vector<int>& flags)
{
    shownNames = names;
    shownCalibration = view;
    shownFlags = flags;
    ++updates;
}
