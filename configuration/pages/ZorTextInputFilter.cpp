/*
 * Runs each typed or pasted insertion through the device's name sanitiser, using a fixed UTF-8
 * buffer.
 */
#include "ZorTextInputFilter.h"

#include "device/zor_settings.h"

#include <cstring>

juce::String ZorTextInputFilter::sanitize(const juce::String& text)
{
    char buffer[ZOR_NAME_MAX + 1] {};
    text.copyToUTF8(buffer, sizeof buffer);
    // The terminator caps the text at ZOR_NAME_MAX bytes before it is sanitised.
    buffer[ZOR_NAME_MAX] = '\0';
    zor_sanitize_name(buffer);
    return juce::String::fromUTF8(buffer);
}

juce::String ZorTextInputFilter::filterNewText(juce::TextEditor&, const juce::String& newInput)
{
    return sanitize(newInput);
}
