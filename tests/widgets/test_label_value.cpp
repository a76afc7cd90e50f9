// The numeric label: snapping, decimal places, texts for values and back, and
// how a typed text is re-formatted.
#include <gtest/gtest.h>

#include "LabelValue.h"
#include "widget_test_util.h"

#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

struct Config
{
    double min, max, interval, scale;
    const char* suffix;
    const char* atMinimum;
};

// The range is set after the suffix and the minimum text, and a later test shows a changed range
// re-formatting the shown value.
void configure(LabelValue& label, const Config& c)
{
    label.setSuffix(c.suffix);
    label.setTextAtMinimum(c.atMinimum);
    label.setRange(c.min, c.max, c.interval, c.scale);
}

// What a user's typing does: the label takes the text, re-formats it, then tells its listeners.
void type(LabelValue& label, const juce::String& text)
{
    // ASSERT_NE only returns from this helper, so a missing editor fails the test but the caller's
    // checks still run afterwards.
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE(editor, nullptr);
    // false asks the editor not to send its own text-change message; the text reaches the label
    // when hideEditor(false) keeps the editor's contents instead of discarding them.
    editor->setText(text, false);
    label.hideEditor(false);
}

// Records the value the label reports from inside its text-changed callback. Starting at NaN makes
// a callback that never came fail EXPECT_NEAR, since NaN is near nothing.
struct ValueReader : juce::Label::Listener
{
    double seen = std::nan("");
    // The cast holds only because this listener is attached to LabelValue objects alone.
    void labelTextChanged(juce::Label* l) override { seen = static_cast<LabelValue*>(l)->getValue(); }
};

} // namespace

// Places follow the shown step, interval times scale. Examples: 100 x 0.001 shows steps of 0.1, so
// 1 place; 10 gives -1 and 100 gives -2. A negative interval counts by its size, so -0.5 gives 1.
// An interval of 0, and steps with no short decimal such as 1/3 or 1e-9, give 7.
TEST(LabelValueDecimals, FollowTheShownStep)
{
    struct Case { double interval, scale; int places; };
    const Case cases[] = {
        { 0, 1, 7 }, { 1, 1, 0 }, { 10, 1, -1 }, { 100, 1, -2 }, { 0.5, 1, 1 }, { 0.1, 1, 1 },
        { 0.01, 1, 2 }, { 0.25, 1, 2 }, { 0.001, 1, 3 }, { 1.0 / 3.0, 1, 7 }, { 100, 0.001, 1 },
        { -0.5, 1, 1 }, { 1e-9, 1, 7 },
    };
    for (auto& c : cases)
        EXPECT_EQ(LabelValue::decimalPlacesForStep(c.interval, c.scale), c.places) << c.interval << " x " << c.scale;
}

// The value is snapped onto the grid min + k * interval and clamped to the range, then multiplied
// by the scale and printed. Example: 12345 on a grid from 100 in steps of 100 snaps to 12300;
// times 0.001 that is 12.3 with one place, giving "12.3 kHz". A value snapping to a non-empty
// minimum text, including -5 clamped up to 0, shows that text instead of a number.
TEST(LabelValueText, ValuesShownWithUnitScaleAndDecimals)
{
    struct Case { Config config; double value; const char* text; };
    const Case cases[] = {
        { { 20, 8000, 10, 1, " Hz", "" }, 123.4, "120 Hz" },          // grid anchored at 20
        { { 20, 8000, 10, 1, " Hz", "" }, 9000, "8000 Hz" },
        { { 20, 8000, 10, 1, " Hz", "" }, 5, "20 Hz" },
        { { 100, 24000, 100, 0.001, " kHz", "" }, 12345, "12.3 kHz" },
        { { -20, 6, 0.1, 1, " dB", "" }, -3.04, "-3.0 dB" },
        { { -20, 6, 0.1, 1, " dB", "" }, 9, "6.0 dB" },
        { { 0, 400, 1, 1, " mm", "?" }, 0, "?" },
        { { 0, 400, 1, 1, " mm", "?" }, 1, "1 mm" },
        { { 0, 400, 1, 1, " mm", "?" }, -5, "?" },
        { { -inf, inf, 0, 1, " s", "" }, 1.5, "1.500 s" },        // the defaults: nothing changes
        { { 0, 100, 0.25, 1, "", "" }, 0.3, "0.25" },
        { { 0, 1000, 0, 1, "", "" }, 2.5, "2.5000000" },
        { { 0, 0, 0, 1, " x", "" }, 7, "0.0000000 x" },                 // empty range: the minimum
        { { -100, 100, 1, 1, "", "" }, 2.5, "3" },                      // snapped up from the half
        { { -100, 100, 0, 1, "", "" }, 0, "0.0000000" },
    };
    // Each row builds a new label, so no range, suffix or text carries over from the previous row.
    for (auto& c : cases)
    {
        LabelValue label("value", "", "");
        configure(label, c.config);
        label.setValue(c.value);
        EXPECT_EQ(label.getText(), juce::String(c.text)) << c.value << c.config.suffix;
    }
}

// Until setValue is called, the constructor's text is shown as given. The third argument becomes
// the suffix, and the default decimal places are 3.
TEST(LabelValueText, FreshLabelShowsThreeDecimals)
{
    LabelValue label("value", "initial", " V");
    EXPECT_EQ(label.getText(), "initial");
    label.setValue(1.5);
    EXPECT_EQ(label.getText(), "1.500 V");
    EXPECT_EQ(label.getNumDecimalPlaces(), 3);
}

// formatNumber rounds exact halves to the even neighbour: 2.5 gives "2", 3.5 gives "4", -1.5 gives
// "-2". A result that rounds to zero never keeps its minus sign: -0.04 with one place gives "0.0",
// not "-0.0". Contrast snapping in the text test above, where 2.5 on a grid of 1 becomes "3".
TEST(LabelValueText, NumbersRoundHalfToEvenAndShowNoNegativeZero)
{
    struct Case { double value; int decimals; const char* text; };
    const Case cases[] = {
        { 2.5, 0, "2" }, { 3.5, 0, "4" }, { -0.4, 0, "0" }, { -0.5, 0, "0" }, { -1.5, 0, "-2" },
        { 1234567.0, 0, "1234567" }, { -12.5, -2, "-12" }, { 0.125, 3, "0.125" },
        { -0.04, 1, "0.0" }, { -0.0, 1, "0.0" }, { -1e-14, 2, "0.00" }, { -0.06, 1, "-0.1" }, { -0.0004, 3, "0.000" },
    };
    for (auto& c : cases)
        EXPECT_EQ(LabelValue::formatNumber(c.value, c.decimals), juce::String(c.text)) << c.value << " " << c.decimals;
}

// Reading a text skips leading spaces and plus signs, stops at the first character that is not
// part of the number, and divides by the scale. Examples: "-1,5" stops at the comma and gives -1;
// "2.5" with scale 0.5 gives 5; "12.3" with scale 0.001 gives 12300. Letters, and the minimum
// text, read as 0 here.
TEST(LabelValueText, TextsReadBackInTheCallersUnit)
{
    struct Case { Config config; const char* text; double value; };
    const Case cases[] = {
        { { 100, 24000, 100, 0.001, " kHz", "" }, "12.3 kHz", 12300 },
        { { -20, 6, 0.1, 1, " dB", "" }, "  ++ 3.5 dB", 3.5 },
        { { -20, 6, 0.1, 1, " dB", "" }, "-1,5", -1 },
        { { 0, 400, 1, 1, " mm", "?" }, "?", 0 },
        { { 0, 400, 1, 1, " mm", "?" }, "abc", 0 },
        { { 0, 10, 0, 0.5, "", "" }, "2.5", 5 },
    };
    for (auto& c : cases)
    {
        LabelValue label("value", "", "");
        configure(label, c.config);
        // EXPECT_DOUBLE_EQ tolerates a few units of rounding, since 12.3 divided by 0.001 is not
        // exact in binary.
        EXPECT_DOUBLE_EQ(label.getValueFromText(c.text), c.value) << c.text;
    }
}

// A typed text is read, snapped and clamped, shown again in the label's own format, and only then
// reported to listeners. Examples: "12.34" reads 12340, snaps to 12300 and shows "12.3 kHz". "9"
// clamps to 6. Texts such as "nan", "-inf" and "Infinity" read as 0 even on an open range.
TEST(LabelValueEditing, TypedTextsAreSnappedReformattedThenReported)
{
    struct Case { Config config; const char* typed; const char* shown; double value; };
    const Case cases[] = {
        { { 100, 24000, 100, 0.001, " kHz", "" }, "12.34", "12.3 kHz", 12300 },
        { { -20, 6, 0.1, 1, " dB", "" }, "+3", "3.0 dB", 3 },
        { { -20, 6, 0.1, 1, " dB", "" }, "letters", "0.0 dB", 0 },
        { { -20, 6, 0.1, 1, " dB", "" }, "nan", "0.0 dB", 0 },          // letters, not a number
        { { -20, 6, 0.1, 1, " dB", "" }, "-inf", "0.0 dB", 0 },
        { { -inf, inf, 0, 1, " V", "" }, "Infinity", "0.000 V", 0 },
        { { -20, 6, 0.1, 1, " dB", "" }, "9", "6.0 dB", 6 },
        { { -20, 6, 0.1, 1, " dB", "" }, " -7.26dB", "-7.3 dB", -7.3 },
        { { 0, 400, 1, 1, " mm", "?" }, "0", "?", 0 },
    };
    for (auto& c : cases)
    {
        LabelValue label("value", "", "");
        // Arguments: edit on a single click, not on a double click, and keep the typed text when
        // focus is lost.
        label.setEditable(true, false, false);
        label.setBounds(0, 0, 80, 20);
        configure(label, c.config);
        ValueReader reader;
        label.addListener(&reader);
        type(label, c.typed);
        EXPECT_EQ(label.getText(), juce::String(c.shown)) << c.typed;
        // A tolerance is used because -7.3 has no exact binary form.
        EXPECT_NEAR(reader.seen, c.value, 1e-9) << c.typed;   // listeners read the re-formatted text
    }
}

TEST(LabelValueSetters, RangeSuffixAndMinimumTextReformatTheShownValue)
{
    LabelValue label("value", "", "");
    // With a step of 0.5 the shown number has one place, so 2.5 reads "2.5".
    label.setRange(-100, 100, 0.5, 1);
    label.setValue(2.5);
    EXPECT_EQ(label.getText(), "2.5");

    // The text is set by hand without notifying anyone, to check whether the next setRange
    // rewrites it.
    label.setText("2.50000", juce::dontSendNotification);
    label.setRange(-100, 100, 0.5, 1);         // unchanged: text untouched
    EXPECT_EQ(label.getText(), "2.50000");

    // Scale 0.5 with interval 0: the shown "2.5" is read as 2.5 / 0.5 = 5. Shown again, 5 x 0.5 =
    // 2.5 is printed with 7 places.
    label.setRange(-100, 100, 0, 0.5);         // the shown 2.5 is read with the new scale
    EXPECT_EQ(label.getText(), "2.5000000");
    EXPECT_DOUBLE_EQ(label.getValue(), 5.0);

    // The value 5 is clamped to the new maximum 1, and 1 x 0.5 prints as "0.5000000".
    label.setRange(-100, 1, 0, 0.5);           // a changed range re-snaps at once
    EXPECT_EQ(label.getText(), "0.5000000");

    label.setSuffix(" dB");
    EXPECT_EQ(label.getText(), "0.5000000 dB");
    label.setSuffix(" V");                     // the old unit is not kept
    EXPECT_EQ(label.getText(), "0.5000000 V");
    EXPECT_EQ(label.getSuffix(), " V");

    // A minimum text stays only while 0 snaps to the minimum.
    LabelValue distance("distance", "", " mm");
    distance.setRange(0, 400, 1, 1);
    distance.setTextAtMinimum("?");
    distance.setValue(0);
    EXPECT_EQ(distance.getText(), "?");
    // "?" reads as 0, which is still this range's minimum, so the text stays.
    distance.setSuffix(" cm");
    EXPECT_EQ(distance.getText(), "?");

    LabelValue level("level", "", " dB");
    level.setRange(-20, 6, 1, 1);
    level.setTextAtMinimum("Off");
    level.setValue(-20);
    EXPECT_EQ(level.getText(), "Off");
    level.setSuffix(" dBFS");                  // "Off" reads 0, which is not the minimum
    EXPECT_EQ(level.getText(), "0 dBFS");
    // The label gets a size before the snapshot is drawn.
    level.setBounds(0, 0, 100, 20);
    zortest::saveSnapshotOnBackground(level, "label_value");
}
