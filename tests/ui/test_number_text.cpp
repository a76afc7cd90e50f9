// Numbers as both programs show them: never a negative zero, in their own
// formatting and in every slider under either program's look.
#include <gtest/gtest.h>

#include "NumberText.h"
#include "program_look.h"
#include "device/zor_settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

TEST(NumberText, ShowsTheFixedPointTextAndZeroWithoutASign)
{
    struct Case { double value; int decimals; const char* text; };
    const Case cases[] = {
        { 0.0, 1, "0.0" }, { -0.0, 1, "0.0" }, { -1e-14, 1, "0.0" }, { -3.8e-7, 1, "0.0" }, { -0.04, 1, "0.0" },
        { -0.0004, 3, "0.000" }, { -0.4, 0, "0" }, { -0.5, 0, "0" }, { -0.5, -1, "0" },
        // What is not zero keeps its sign and the usual rounding.
        { -0.06, 1, "-0.1" }, { -0.6, 0, "-1" }, { -3.26, 1, "-3.3" }, { 12.0, 1, "12.0" }, { 2.5, 0, "2" },
        { -1234.5678, 2, "-1234.57" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zor::ui::numberText(c.value, c.decimals), juce::String(c.text)) << c.value << " " << c.decimals;
}

TEST(NumberText, UnsignedZeroLeavesAConversionNoNegativeZeroToShow)
{
    struct Case { const char* format; double value; int decimals; const char* text; };
    const Case cases[] = {
        { "%2.0f dB", -0.4, 0, " 0 dB" }, { "%4.1f dBfs", -0.04, 1, " 0.0 dBfs" }, { "%1.2f", -0.0, 2, "0.00" },
        { "%.1f", -1e-9, 1, "0.0" }, { "%2.0f dB", -0.6, 0, "-1 dB" }, { "%4.1f dBfs", -12.34, 1, "-12.3 dBfs" },
    };
    for (const auto& c : cases)
    {
        char text[32];
        std::snprintf(text, sizeof text, c.format, zor::ui::unsignedZero(c.value, c.decimals));
        EXPECT_STREQ(text, c.text) << c.format << " " << c.value;
    }
    EXPECT_EQ(zor::ui::unsignedZero(-0.06, 1), -0.06);
    EXPECT_FALSE(std::signbit(zor::ui::unsignedZero(-0.0, 3)));
}

TEST(NumberText, FindsANegativeZeroAnywhereInAText)
{
    const char* negative[] = { "-0", "-0.0", "-0.00 dB", "gain -0.0", "(-0.0 dBfs)", "Peak: -0 dB", "-0.", "a, -0.0, b" };
    for (const char* text : negative)
        EXPECT_TRUE(zor::ui::showsNegativeZero(text)) << text;
    const char* fine[] = { "0", "0.0 dB", "+0.0", "-0.1", "-05", "-0.05", "10-0", "Zor-0", "a - 0", "-", "", "-dB",
                           "0:00   /   -0:10" };
    for (const char* text : fine)
        EXPECT_FALSE(zor::ui::showsNegativeZero(text)) << text;
}

// A slider made under each program's look as the pages make theirs.
class SliderValues : public EachProgramsLook
{
protected:
    static juce::String shown(juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label->getText();
        return "(no text box)";
    }
};

TEST_P(SliderValues, ShowNoNegativeZero)
{
    // An output's gain: its range starts at a float, and the framework's
    // snapping turns a gain of zero into -3.8e-7.
    juce::Slider gain;
    gain.setRange(ZOR_OUTPUT_OFF_DB, 20.0, 0.1);
    gain.setTextValueSuffix(" dB");
    gain.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    gain.setValue(0.0);
    EXPECT_EQ(shown(gain), "0.0 dB");
    gain.setValue(-3.26);
    EXPECT_EQ(shown(gain), "-3.3 dB");

    struct Case { double value; const char* text; };
    const Case cases[] = { { -1e-14, "0.0 dB" }, { -0.04, "0.0 dB" }, { -0.06, "-0.1 dB" }, { 12.0, "12.0 dB" } };
    for (const auto& c : cases)
        EXPECT_EQ(gain.getTextFromValue(c.value), juce::String(c.text)) << c.value;

    // Whole steps show whole numbers.
    juce::Slider volume;
    volume.setRange(-80.0, 10.0, 1.0);
    volume.setTextValueSuffix(" dB");
    EXPECT_EQ(volume.getTextFromValue(-0.4), "0 dB");
    EXPECT_EQ(volume.getTextFromValue(-7.0), "-7 dB");

    // A slider with a text function of its own keeps it.
    juce::Slider own;
    own.textFromValueFunction = [](double) { return juce::String("own"); };
    own.setTextBoxStyle(juce::Slider::TextBoxRight, false, 60, 20);
    own.sendLookAndFeelChange();
    EXPECT_EQ(own.getTextFromValue(-0.0), "own");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SliderValues, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "Calibration" : "Configuration");
                         });

}  // namespace
