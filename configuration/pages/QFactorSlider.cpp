/*
 * Rounds v times the inverse step; for example, 4.33 gives round(21.65) = 22, times 0.2, which is
 * 4.4.
 */
#include "QFactorSlider.h"

#include <cmath>

double QFactorSlider::snapValue(double v, DragMode)
{
    const double step = v > 10 ? 0.5 : v > 4 ? 0.2 : 0.1;
    const double multiplier = v > 10 ? 2 : v > 4 ? 5 : 10;
    return std::round(v * multiplier) * step;
}
