#include "KV_StringFormater.h"

#include "ui/NumberText.h"

#include <cmath>

KV_StringFormater::KV_StringFormater(juce::String formatText, float scaleFactor)
    : format(std::move(formatText)), scale(scaleFactor)
{
}

KV_StringFormater::KV_StringFormater(const KV_StringFormater& other) = default;

KV_StringFormater::~KV_StringFormater() = default;

juce::String KV_StringFormater::operator()(float value) const
{
    if (!std::isfinite(value))
        return {};
    const auto text = juce::String::formatted(format, (double) (value * scale));
    // A value that rounds to zero is shown as the format shows zero.
    return zor::ui::showsNegativeZero(text) ? juce::String::formatted(format, 0.0) : text;
}
