// A frequency slider that snaps to coarser steps as the frequency grows:
// 1 Hz up to 200 Hz, then 2, 5, 10, 20, 50 and above 5 kHz 100 Hz.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FreqSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;
    double snapValue(double attemptedValue, DragMode dragMode) override;
};
