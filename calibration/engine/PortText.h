// A port number from its stored text: leading blanks and a sign, then the
// leading decimal digits (0 when there are none), held at the ends of int.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>

inline int portFromText(const juce::String& text)
{
    const juce::String t = text.trimStart();
    int i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        ++i;
    }
    long long value = 0;
    for (; t[i] >= '0' && t[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (t[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative)
        return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}
