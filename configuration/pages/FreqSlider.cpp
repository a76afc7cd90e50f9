/*
 * Rounds to a multiple of a range-dependent step; for example, 1234 Hz with step 20 gives 1240.
 */
#include "FreqSlider.h"

#include <cmath>

double FreqSlider::snapValue(double v, DragMode)
{
    const double step = v > 5000 ? 100 : v > 2000 ? 50 : v > 1000 ? 20 : v > 500 ? 10 : v > 300 ? 5 : v > 200 ? 2 : 1;
    return std::round(v * (1.0 / step)) * step;
}
