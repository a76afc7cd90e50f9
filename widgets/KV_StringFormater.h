// Turns one axis value into the text of a plot's cursor read-out, through a
// printf-style format with exactly one floating-point conversion.
#pragma once

#include <juce_core/juce_core.h>

class KV_StringFormater
{
public:
    /** format: e.g. "%7.0f [Hz]"; scale: factor applied to the value before formatting. */
    KV_StringFormater(juce::String format, float scale);
    KV_StringFormater(const KV_StringFormater& other);
    virtual ~KV_StringFormater();

    /** The formatted text of value * scale; empty when value is NaN or infinite. */
    virtual juce::String operator()(float value) const;

    juce::String format;
    float scale;
};
