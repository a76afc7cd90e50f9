#include "NameSlot.h"

#include <cstring>

namespace name_slot {

juce::String read(const qly_name slot)
{
    size_t n = 0;
    while (n < sizeof(qly_name) && slot[n] != 0)
        ++n;
    return juce::String::fromUTF8(slot, (int) n);
}

void write(qly_name slot, const juce::String& text)
{
    const juce::CharPointer_UTF8 utf8 = text.toUTF8();
    const char* bytes = utf8.getAddress();
    size_t n = std::strlen(bytes);
    if (n > (size_t) maxTextBytes)
    {
        n = (size_t) maxTextBytes;
        // Back up to the first byte of the character that byte n belongs to.
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xc0) == 0x80)
            --n;
    }
    std::memset(slot, 0, sizeof(qly_name));
    std::memcpy(slot, bytes, n);
}

}  // namespace name_slot
