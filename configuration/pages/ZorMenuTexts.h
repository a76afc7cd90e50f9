// The texts under which the menus list inputs and presets. Zor keeps a name
// cleared by the user as it is, empty, but a menu lists only items that have
// a text: a name that shows nothing stands in by its number, as the Inputs
// page numbers its rows ("Input 3", "Preset 5"). Stored names are upper case,
// so the stand-in never reads as a name the user typed.
#pragma once

#include "device/zor_settings.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace ZorMenuTexts
{

/** The name as a menu shows it, or kind and the 1-based number when it shows nothing. */
inline juce::String nameOrNumber(const char* name, size_t size, const char* kind, int index)
{
    const juce::String text = juce::String::fromUTF8(name, (int) strnlen(name, size));
    if (text.trim().isNotEmpty())
        return text;
    return juce::String(kind) + " " + juce::String(index + 1);
}

/** Input index's menu text. */
inline juce::String input(const zor_input& in, int index)
{
    return nameOrNumber(in.name, sizeof in.name, "Input", index);
}

/** Preset index's menu text. */
inline juce::String preset(const zor_preset& p, int index)
{
    return nameOrNumber(p.name, sizeof p.name, "Preset", index);
}

} // namespace ZorMenuTexts
