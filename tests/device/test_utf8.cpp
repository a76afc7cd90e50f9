// UTF-8 file names: conversion to UTF-16 and the file opener built on it.
#include "device/zor_utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::u16string wide(const char* text)
{
    char16_t* w = utf8_to_wide(text);
    std::u16string s = w ? std::u16string(w) : u"<null>";
    std::free(w);
    return s;
}

TEST(Utf8ToWide, ConvertsWellFormedText)
{
    const struct {
        const char* in;
        std::u16string out;
    } cases[] = {
        {"", u""},
        {"Zor.wav", u"Zor.wav"},
        {"R\xC3\xA4um", u"R\u00E4um"},                     // two bytes
        {"\xE2\x82\xAC 1", u"\u20AC 1"},                    // three bytes
        {"\xF0\x9F\x8E\xB5", u"\xD83C\xDFB5"},              // four bytes: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},              // U+10FFFF, the last code point
    };
    for (const auto& c : cases)
        EXPECT_EQ(wide(c.in), c.out) << c.in;
}

TEST(Utf8ToWide, RefusesMalformedText)
{
    const char* cases[] = {
        "\x80",              // a continuation byte first
        "a\xC3",             // cut short by the end
        "\xE2\x82",          // cut short
        "\xE2\x28\xA1",      // a bad continuation
        "\xC0\x80",          // overlong zero
        "\xE0\x80\xAF",      // overlong slash
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
    };
    for (const char* c : cases)
        EXPECT_EQ(wide(c), u"<null>");
    EXPECT_EQ(utf8_to_wide(nullptr), nullptr);
}

TEST(FopenUtf8, OpensNonAsciiNamesAndRefusesMalformedOnes)
{
    const std::string path = std::string(ZOR_TEST_OUTPUT_DIR) + "/utf8_R\xC3\xA4um \xE2\x82\xAC.txt";
    FILE* f = fopen_utf8(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    f = fopen_utf8(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);

    const std::string renamed = path + ".2";
    EXPECT_EQ(rename_utf8(path.c_str(), renamed.c_str()), 0);
    EXPECT_EQ(fopen_utf8(path.c_str(), "r"), nullptr);
    EXPECT_EQ(remove_utf8(renamed.c_str()), 0);
    EXPECT_NE(remove_utf8(renamed.c_str()), 0);

    EXPECT_EQ(fopen_utf8((std::string(ZOR_TEST_OUTPUT_DIR) + "/bad\xC3.txt").c_str(), "w"), nullptr);
    EXPECT_EQ(fopen_utf8(nullptr, "r"), nullptr);
    EXPECT_EQ(fopen_utf8(path.c_str(), nullptr), nullptr);
    EXPECT_NE(rename_utf8("\xFF", renamed.c_str()), 0);
}

}  // namespace
