/*
 * Formats numbers in the C locale with a fixed number of decimals, turning any text that would
 * read as a negative zero into plain zero. A scanner finds such zeros in text already shown, and a
 * slider hook routes a slider's value text through the formatter.
 */
#include "NumberText.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace zor::ui {

namespace {

bool isNegativeZero(const std::string& text)
{
    // A lone "-" is no number; "-0.00" passes, while "-0.01" fails on its 1.
    if (text.size() < 2 || text[0] != '-')
        return false;
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] != '0' && text[i] != '.')
            return false;
    return true;
}

std::string fixed(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed;
    // A negative count is clamped, so decimals of -2 format like 0.
    out.precision(decimals > 0 ? decimals : 0);
    out << value;
    return out.str();
}

}  // namespace

juce::String numberText(double value, int decimals)
{
    auto text = fixed(value, decimals);
    // For example, -1e-14 with 2 decimals first reads "-0.00" and is redone as "0.00".
    if (isNegativeZero(text))
        text = fixed(0.0, decimals);
    return juce::String(text);
}

double unsignedZero(double value, int decimals)
{
    return isNegativeZero(fixed(value, decimals)) ? 0.0 : value;
}

bool showsNegativeZero(const juce::String& text)
{
    const auto isDigit = [](juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] != '-')
            continue;
        // A minus sign that starts a number: not inside a word or after one.
        if (i > 0 && (juce::CharacterFunctions::isLetterOrDigit(text[i - 1]) || text[i - 1] == '.'))
            continue;
        int end = i + 1;
        bool digits = false, nonZero = false;
        // For "-0.0 dB" the run stops at the space (end 4) with digits but no nonzero digit.
        while (end < text.length() && (isDigit(text[end]) || text[end] == '.'))
        {
            digits = digits || isDigit(text[end]);
            nonZero = nonZero || (isDigit(text[end]) && text[end] != '0');
            ++end;
        }
        // A time ("-0:10", the time left of a playback) is no number.
        if (digits && !nonZero && !(end < text.length() && text[end] == ':'))
            return true;
    }
    return false;
}

void showValuesWithoutNegativeZero(juce::Slider& slider)
{
    // A slider's own text function is kept untouched.
    if (slider.textFromValueFunction != nullptr)
        return;
    slider.textFromValueFunction = [&slider](double value) {
        const int decimals = slider.getNumDecimalPlacesToDisplay();
        // With no decimals the value is rounded to an int, so -0.4 shows "0", never "-0".
        return decimals > 0 ? numberText(value, decimals) : juce::String(juce::roundToInt(value));
    };
}

}  // namespace zor::ui
