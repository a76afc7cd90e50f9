// Logarithmic axis: T is the natural logarithm, its inverse the exponential.
// Non-positive inputs give what std::log gives (-inf or NaN); callers keep
// their axis ranges positive.
#pragma once

#include "AxisTransformation.h"

class LogTransformation : public AxisTransformation
{
public:
    LogTransformation() = default;

    void forward(const float* in, float* out, int count) const override;
    void inverse(const float* in, float* out, int count) const override;
    void forward(const double* in, double* out, int count) const override;
    void inverse(const double* in, double* out, int count) const override;
};
