/*
 * Applies the natural logarithm forward and the exponential inverse, element by element, to float
 * or double arrays. Each output depends only on the input at the same index.
 */
#include "LogTransformation.h"

#include <cmath>

void LogTransformation::forward(const float* in, float* out, int count) const
{
    for (int i = 0; i < count; ++i)
        out[i] = std::log(in[i]);
}

void LogTransformation::inverse(const float* in, float* out, int count) const
{
    for (int i = 0; i < count; ++i)
        out[i] = std::exp(in[i]);
}

void LogTransformation::forward(const double* in, double* out, int count) const
{
    for (int i = 0; i < count; ++i)
        out[i] = std::log(in[i]);
}

void LogTransformation::inverse(const double* in, double* out, int count) const
{
    for (int i = 0; i < count; ++i)
        out[i] = std::exp(in[i]);
}
