// The "Outputs" page: global output settings and one strip per shown output.
#pragma once

#include "ZorPlaceholderPage.h"
#include "controller/ZorRecords.h"

#include <vector>

class ZorDelegate;

class ZorOutputsComponent : public ZorPlaceholderPage
{
public:
    ZorOutputsComponent(ZorDelegate& controller, int width, int height);

    /** Shows the shown channels' names, the compacted calibration and the flags, without sending anything. */
    void updateFromCalibration(const juce::StringArray& names, const zor_calibration& view,
                               const std::vector<int>& flags);

    juce::StringArray shownNames;
    zor_calibration shownCalibration {};
    std::vector<int> shownFlags;

private:
    ZorDelegate& controller;
};
