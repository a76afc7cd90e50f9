// A Q slider that snaps to 0.1 up to 4, to 0.2 up to 10 and to 0.5 above.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QFactorSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;
    double snapValue(double attemptedValue, DragMode dragMode) override;
};
