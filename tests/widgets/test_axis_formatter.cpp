// The logarithmic axis mapping and the read-out number formatter.
#include <gtest/gtest.h>

#include "KV_StringFormater.h"
#include "LogTransformation.h"

#include <cmath>
#include <limits>

TEST(LogTransformation, ForwardThenInverseGivesTheValuesBackInBothPrecisions)
{
    LogTransformation t;
    // The transformation is used through its AxisTransformation base, so both precisions of
    // forward and inverse must be callable from the base type.
    const AxisTransformation& axis = t;
    const double values[] = { 0.02, 0.1, 1.0, 2.5, 20.0, 24000.0, 1e-6 };
    constexpr int n = (int) (sizeof(values) / sizeof(values[0]));

    double d[n], back[n];
    axis.forward(values, d, n);
    // values[2] is 1.0 and values[4] is 20.0, so these two checks pin forward to the natural
    // logarithm, where ln 1 = 0.
    EXPECT_DOUBLE_EQ(d[2], 0.0);
    EXPECT_DOUBLE_EQ(d[4], std::log(20.0));
    axis.inverse(d, back, n);
    // The tolerance is relative, one part in 10^12 of each value, so 1e-6 is held as tightly as
    // 24000.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(back[i], values[i], 1e-12 * values[i]) << values[i];

    float f[n];
    for (int i = 0; i < n; ++i)
        f[i] = (float) values[i];
    axis.forward(f, f, n);                        // in place
    axis.inverse(f, f, n);
    // With the same array as source and destination, the float round trip must still come back
    // within 2e-6 of each value.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(f[i], (float) values[i], 2e-6f * (float) values[i]) << values[i];
}

TEST(LogTransformation, CountsBelowOneLeaveTheDestinationUntouched)
{
    LogTransformation t;
    const double in[] = { 10.0 };
    // Zero and negative counts are tried, and out and fout are refilled with the sentinel 42 on
    // each pass, so a write by any of the four calls would show up below.
    for (int count : { 0, -1, -100 })
    {
        double out[] = { 42.0 };
        float fout[] = { 42.0f };
        const float fin[] = { 10.0f };
        t.forward(in, out, count);
        t.inverse(in, out, count);
        t.forward(fin, fout, count);
        t.inverse(fin, fout, count);
        EXPECT_EQ(out[0], 42.0);
        EXPECT_EQ(fout[0], 42.0f);
    }
}

TEST(KV_StringFormater, FormatsScaledFiniteValuesAndNothingElse)
{
    // Each case gives a printf-style format, the scale the value is multiplied by before
    // formatting, and the expected text; 0.0246 × 1000 = 24.6 prints with %7.0f as 25, padded to
    // seven characters.
    struct Case { const char* format; float scale; float value; const char* text; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities must give an empty string rather than any printf spelling of them.
    const Case cases[] = {
        { "%7.0f [Hz]", 1000.0f, 1.0f, "   1000 [Hz]" },
        { "%7.0f [Hz]", 1000.0f, 0.0246f, "     25 [Hz]" },
        { "%7.0f [Hz]", 1000.0f, nan, "" },
        { "%7.0f [Hz]", 1000.0f, inf, "" },
        { "%7.0f [Hz]", 1000.0f, -inf, "" },
        { "%+5.1f [dB]", 1.0f, -3.04f, " -3.0 [dB]" },
        { "%+5.1f [dB]", 1.0f, 0.0f, " +0.0 [dB]" },
        { "%+5.1f [dB]", 1.0f, 12.25f, "+12.2 [dB]" },
        { "%7.1f [ms]", 1.0f, 12.34f, "   12.3 [ms]" },
        // A value that rounds to zero reads as the format writes zero.
        { "%+5.1f [dB]", 1.0f, -0.04f, " +0.0 [dB]" },
        { "%+5.1f [dB]", 1.0f, -0.0f, " +0.0 [dB]" },
        { "%7.1f [ms]", 1.0f, -0.0f, "    0.0 [ms]" },
        { "%7.0f [Hz]", 1000.0f, -0.0004f, "      0 [Hz]" },
        { "%+5.1f [dB]", 1.0f, -0.06f, " -0.1 [dB]" },
    };
    for (auto& c : cases)
    {
        KV_StringFormater formatter(c.format, c.scale);
        EXPECT_EQ(formatter(c.value), juce::String(c.text)) << c.format << " " << c.value;
        // A copy must keep both the format and the scale; scale is a public member, so it is
        // compared directly.
        KV_StringFormater copy(formatter);
        EXPECT_EQ(copy(c.value), juce::String(c.text));
        EXPECT_EQ(copy.scale, c.scale);
    }
}
