/*
 * The value lives only in the label's text. Setting converts a number to text through snapping and
 * formatting, and reading parses the text back. Every range, suffix or edit change re-formats the
 * text in place.
 */
#include "LabelValue.h"

#include "ui/NumberText.h"

#include <cmath>
#include <limits>

LabelValue::LabelValue(const juce::String& componentName, const juce::String& initialText,
                       const juce::String& suffixText)
    : juce::Label(componentName, initialText),
      suffix(suffixText),
      minimum(-std::numeric_limits<double>::infinity()),
      maximum(std::numeric_limits<double>::infinity())
{
}

int LabelValue::decimalPlacesForStep(double step, double scale)
{
    int places = 7;
    if (step == 0.0)
        return places;
    // Counts trailing zeros of the step in units of 1e-7. A step of 0.25 gives 2500000; five zeros
    // are stripped, so 2 places. A step of 100 gives 1e9 and -2 places.
    double p = std::round(std::fabs(step * scale * 10000000.0));
    if (!std::isfinite(p) || p < 1.0)
        return places;          // a step finer than 1e-7 is not supported: keep 7 digits
    while (p >= 10.0 && std::fmod(p, 10.0) == 0.0)
    {
        p /= 10.0;
        --places;
    }
    return places;
}

juce::String LabelValue::formatNumber(double x, int decimals)
{
    return zor::ui::numberText(x, decimals);
}

void LabelValue::setRange(double newMinimum, double newMaximum, double newInterval, double newDisplayScale)
{
    if (newMinimum == minimum && newMaximum == maximum && newInterval == interval
        && newDisplayScale == displayScale)
        return;
    minimum = newMinimum;
    maximum = newMaximum;
    interval = newInterval;
    displayScale = newDisplayScale;
    numDecimalPlaces = decimalPlacesForStep(interval, displayScale);
    // Re-reads the current text with the new scale and shows it snapped to the new range;
    // textWasEdited then re-formats whatever the text now is.
    setValue(getValue());
    textWasEdited();
}

void LabelValue::setSuffix(const juce::String& text)
{
    if (text == suffix)
        return;
    suffix = text;
    textWasEdited();
}

void LabelValue::setTextAtMinimum(const juce::String& text)
{
    if (text == textAtMinimum)
        return;
    textAtMinimum = text;
    textWasEdited();
}

void LabelValue::setValue(double value)
{
    auto text = getTextFromValue(snapValue(value));
    if (text != getText())
        setText(text, juce::dontSendNotification);
}

double LabelValue::getValue() const
{
    return getValueFromText(getText());
}

double LabelValue::snapValue(double x) const
{
    if (interval > 0.0)
        x = std::floor((x - minimum) / interval + 0.5) * interval + minimum;
    if (x <= minimum)
        return minimum;
    // An empty or reversed range pins every value to the minimum.
    if (minimum >= maximum)
        return minimum;
    return std::min(x, maximum);
}

juce::String LabelValue::getTextFromValue(double x) const
{
    if (textAtMinimum.isNotEmpty() && x <= minimum)
        return textAtMinimum;
    if (textAtMaximum.isNotEmpty() && x >= maximum)
        return textAtMaximum;
    return formatNumber(x * displayScale, numDecimalPlaces) + suffix;
}

double LabelValue::getValueFromText(const juce::String& text) const
{
    auto t = text.trimStart();
    // "+ 12.5 dB" with suffix " dB" becomes "12.5". Parsing stops at the first character that is
    // not a digit, point, comma or minus.
    if (t.endsWith(suffix))
        t = t.substring(0, t.length() - suffix.length());
    while (t.startsWithChar('+'))
        t = t.substring(1).trimStart();
    return t.initialSectionContainingOnly("0123456789.,-").getDoubleValue() / displayScale;
}

// A typed number: white space, one optional sign, then digits or a point. Anything else
// ("nan", "inf", a unit alone) is no number and reads 0, as does a number too large to hold.
static double readTypedNumber(const juce::String& text)
{
    auto t = text.trimStart();
    auto body = (t.startsWithChar('+') || t.startsWithChar('-')) ? t.substring(1) : t;
    // "-.5" is accepted as -0.5; "1e999" parses as infinity and reads 0.
    if (!(juce::CharacterFunctions::isDigit(body[0]) || body[0] == '.'))
        return 0.0;
    const double v = t.getDoubleValue();
    return std::isfinite(v) ? v : 0.0;
}

void LabelValue::textWasEdited()
{
    // The typed text goes through the same snap and format as setValue, and the text is replaced
    // only when it differs.
    const double typed = readTypedNumber(getText()) / displayScale;
    auto text = getTextFromValue(snapValue(typed));
    if (text != getText())
        setText(text, juce::dontSendNotification);
}
