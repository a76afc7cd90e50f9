/*
 * Checks and converts UTF-8 text to UTF-16, and wraps fopen, rename and remove so that each path
 * is first run through that conversion. A text that fails to convert makes the wrapper fail
 * without touching the file system. On Windows the converted texts go to the wide-character calls;
 * elsewhere they only serve as the check, and the original bytes are passed on. Each wrapper frees
 * both converted buffers on every path, including failure.
 */
#include "zor_utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <wchar.h>
#include <windows.h>
#endif

namespace {

// Decodes one code point starting at s; returns the bytes used, 0 when malformed.
size_t decode_utf8(const unsigned char* s, uint32_t* cp)
{
    const unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t n;
    uint32_t v, min;
    // The lead byte fixes the sequence length and the smallest value that length may carry; a
    // lower value is an overlong form, so C0 80 decodes to 0, falls below 0x80 and is refused.
    if ((c & 0xE0) == 0xC0) {
        n = 2; v = c & 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3; v = c & 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4; v = c & 0x07; min = 0x10000;
    } else {
        return 0;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)  // also stops at the terminating zero
            return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and the UTF-16 surrogate range D800..DFFF.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

}  // namespace

extern "C" char16_t* utf8_to_wide(const char* text)
{
    if (!text)
        return nullptr;
    const auto* s = reinterpret_cast<const unsigned char*>(text);

    // Measure first, then convert into a buffer of exactly that length.
    size_t units = 0;
    // The first pass only validates and counts; any malformed sequence ends the call before
    // anything is allocated.
    for (size_t i = 0; s[i];) {
        uint32_t cp;
        const size_t n = decode_utf8(s + i, &cp);
        if (n == 0)
            return nullptr;
        units += cp >= 0x10000 ? 2 : 1;
        i += n;
    }
    auto* out = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
    if (!out)
        return nullptr;
    size_t k = 0;
    for (size_t i = 0; s[i];) {
        uint32_t cp = 0;
        // The byte count is not rechecked here because the first pass has already decoded the same
        // bytes without error.
        i += decode_utf8(s + i, &cp);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving D83D, and 0xF600 &
            // 0x3FF is 0x200, giving DE00.
            out[k++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[k++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[k++] = static_cast<char16_t>(cp);
        }
    }
    out[k] = 0;
    return out;
}

extern "C" FILE* fopen_utf8(const char* path, const char* mode)
{
    char16_t* wpath = utf8_to_wide(path);
    char16_t* wmode = utf8_to_wide(mode);
    FILE* f = nullptr;
    // Both texts must convert; otherwise f stays null and no open is tried.
    if (wpath && wmode) {
#ifdef _WIN32
        f = _wfopen(reinterpret_cast<const wchar_t*>(wpath), reinterpret_cast<const wchar_t*>(wmode));
#else
        // The file system takes the UTF-8 bytes as they are; the conversion
        // above has checked that they are well formed.
        f = std::fopen(path, mode);
#endif
    }
    std::free(wpath);
    std::free(wmode);
    return f;
}

extern "C" int rename_utf8(const char* from, const char* to)
{
    char16_t* wfrom = utf8_to_wide(from);
    char16_t* wto = utf8_to_wide(to);
    int rc = 1;
    if (wfrom && wto) {
#ifdef _WIN32
        // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing target, as std::rename
        // does on POSIX systems.
        rc = MoveFileExW(reinterpret_cast<const wchar_t*>(wfrom), reinterpret_cast<const wchar_t*>(wto),
                         MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
#else
        rc = std::rename(from, to) == 0 ? 0 : 1;
#endif
    }
    std::free(wfrom);
    std::free(wto);
    return rc;
}

extern "C" int remove_utf8(const char* path)
{
    char16_t* wpath = utf8_to_wide(path);
    int rc = 1;
    if (wpath) {
#ifdef _WIN32
        rc = _wremove(reinterpret_cast<const wchar_t*>(wpath)) == 0 ? 0 : 1;
#else
        rc = std::remove(path) == 0 ? 0 : 1;
#endif
    }
    std::free(wpath);
    return rc;
}
