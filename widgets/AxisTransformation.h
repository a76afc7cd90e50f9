// Mapping of axis values into the display space in which a plot spaces them
// evenly. Every operation works element by element, so the destination may be
// the source itself; a count below 1 does nothing.
#pragma once

class AxisTransformation
{
public:
    virtual ~AxisTransformation() = default;

    /** out[i] = T(in[i]) for i = 0 .. count-1. */
    virtual void forward(const float* in, float* out, int count) const = 0;
    /** out[i] = T^-1(in[i]) for i = 0 .. count-1. */
    virtual void inverse(const float* in, float* out, int count) const = 0;
    /** As the float forward, on doubles. */
    virtual void forward(const double* in, double* out, int count) const = 0;
    /** As the float inverse, on doubles. */
    virtual void inverse(const double* in, double* out, int count) const = 0;
};
