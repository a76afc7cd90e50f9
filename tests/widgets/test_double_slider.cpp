// The range slider: value ranges, thumb coupling while dragging, typed values,
// and its layout.
#include <gtest/gtest.h>

#include "DoubleSlider.h"
#include "widget_test_util.h"

namespace {

// Counts sliderValueChanged calls, telling programmatic moves, which must notify nobody, apart
// from typed values, which must notify at least once.
struct ChangeCounter : juce::Slider::Listener
{
    int changes = 0;
    void sliderValueChanged(juce::Slider*) override { ++changes; }
};

// The frequency range of the result views.
void configureFrequencyRange(DoubleSlider& s)
{
    s.setRange(20, 24000);
    // Judging by the tests below, the third argument is the step the field shows, so 123.4 reads
    // as 120 Hz, and the fourth scales the shown value, so 12345 with step 100 reads as 12.3 kHz.
    s.setMinValueRange(20, 8000, 10, 1);
    s.setMaxValueRange(100, 24000, 100, 0.001);
    s.setMinSuffix(" Hz");
    s.setMaxSuffix(" kHz");
    s.setSkewFactor(0.4);
    // A negative distance acts as a ratio in coupleThumbs: -2 keeps the maximum at least twice the
    // minimum.
    s.setMinimumDistance(-2);
}

// Opens the field's editor, replaces its text without a change message and closes it keeping the
// contents, which commits the text as if it had been typed.
void typeInto(LabelValue& field, const juce::String& text)
{
    field.showEditor();
    // ASSERT_NE only returns from this helper, so the calling test keeps running after a failure
    // here.
    ASSERT_NE(field.getCurrentTextEditor(), nullptr);
    field.getCurrentTextEditor()->setText(text, false);
    field.hideEditor(false);
}

} // namespace

TEST(DoubleSliderCoupling, DraggedThumbKeepsItsRangeAndPushesTheOther)
{
    const DoubleSlider::ValueRange minRange { 0, 8000, 0, 1 };
    const DoubleSlider::ValueRange maxRange { 100, 24000, 0, 1 };
    struct Case { int thumb; double value, distance, curMin, curMax; double v; bool push; double other; };
    // Fields are thumb, value, distance, current minimum and maximum, then the expected value,
    // push flag and pushed value. For thumb 1 with distance 1, 10 + 1 = 11 exceeds the maximum
    // 10.5, so the maximum goes to 11; for thumb 2 with ratio 2, 6000 / 2 = 3000 is below the
    // minimum 4000, so the minimum drops to 3000.
    const Case cases[] = {
        { 1, 10, 1, 5, 10.5, 10, true, 11 },             // gap: maximum pushed up
        { 1, 9, 1, 5, 10.5, 9, false, 0 },
        { 1, 5000, -2, 1000, 8000, 5000, true, 10000 },  // ratio 2: maximum pushed up
        { 1, 3000, -2, 1000, 8000, 3000, false, 0 },
        { 2, 6000, -2, 4000, 20000, 6000, true, 3000 },  // ratio 2: minimum pushed down
        { 2, 150, 100, 100, 1000, 150, true, 50 },
        { 1, 9000, -0.5, 100, 20000, 8000, false, 0 },   // no coupling; limited to its range
        { 2, 50, -1, 10, 1000, 100, false, 0 },          // -1 couples nothing either
        { 1, -5, 0, 0, 1, 0, false, 0 },
        { 3, 12345, 1, 0, 1, 12345, false, 0 },          // no thumb: unchanged
    };
    for (auto& c : cases)
    {
        auto r = DoubleSlider::coupleThumbs(c.thumb, c.value, minRange, maxRange, c.distance, c.curMin, c.curMax);
        EXPECT_DOUBLE_EQ(r.value, c.v) << c.thumb << " " << c.value << " " << c.distance;
        EXPECT_EQ(r.pushOther, c.push) << c.thumb << " " << c.value << " " << c.distance;
        // otherValue is only compared when a push is expected.
        if (c.push)
        {
            EXPECT_DOUBLE_EQ(r.otherValue, c.other) << c.thumb << " " << c.value << " " << c.distance;
        }
    }
}

TEST(DoubleSliderCoupling, DraggingTheMinimumThumbWithTheMousePushesTheMaximum)
{
    DoubleSlider s;
    s.setRange(0, 100);
    s.setMinValueRange(0, 100, 0, 1);
    s.setMaxValueRange(0, 100, 0, 1);
    s.setMinimumDistance(20);
    s.setBounds(0, 0, 400, 30);
    s.setMinAndMaxValues(10, 50);
    auto& slider = *s.slider;
    const float y = 15.0f;
    // The press lands on the minimum thumb and the drag ends at value 40; with distance 20 and
    // maximum 50, 40 + 20 = 60 must push the maximum.
    const float from = (float) slider.getPositionOfValue(10);
    const float to = (float) slider.getPositionOfValue(40);
    slider.mouseDown(zortest::mouseEventAt(slider, from, y));
    ASSERT_EQ(s.getThumbBeingDragged(), 1);
    slider.mouseDrag(zortest::mouseEventAt(slider, to, y, juce::ModifierKeys::leftButtonModifier, true, { from, y }));
    slider.mouseUp(zortest::mouseEventAt(slider, to, y, {}, true, { from, y }));
    // Pending messages are delivered before the field is read.
    zortest::pumpMessages();
    // Half a unit of tolerance, because the value comes back from a pixel position on a 400-pixel
    // slider.
    EXPECT_NEAR(slider.getMinValue(), 40, 0.5);
    EXPECT_NEAR(slider.getMaxValue(), slider.getMinValue() + 20, 1e-9);
    EXPECT_NEAR(s.minLabel->getValue(), slider.getMinValue(), 1e-6);
}

TEST(DoubleSliderRanges, ValueRangesAreLimitedToTheSliderAndTheirSpan)
{
    DoubleSlider s;
    s.setRange(20, 24000);
    // The lower end 0 is raised to the slider minimum 20, and the interval 5000 is cut to the span
    // 1000 - 20 = 980; likewise 50000 becomes 24000 - 100 = 23900 for the maximum range.
    s.setMinValueRange(0, 1000, 5000, 1);
    EXPECT_EQ(s.getMinValueRange().lower, 20);
    EXPECT_EQ(s.getMinValueRange().upper, 1000);
    EXPECT_EQ(s.getMinValueRange().interval, 980);
    s.setMaxValueRange(100, 30000, 50000, 0.001);
    EXPECT_EQ(s.getMaxValueRange().upper, 24000);
    EXPECT_EQ(s.getMaxValueRange().interval, 23900);

    s.setRange(50, 500);                          // narrows both ranges
    EXPECT_EQ(s.getMinValueRange().lower, 50);
    EXPECT_EQ(s.getMaxValueRange().upper, 500);
    EXPECT_EQ(s.slider->getMinimum(), 50);
    EXPECT_EQ(s.slider->getMaximum(), 500);
}

TEST(DoubleSliderValues, ProgramMovesThumbsAndFieldsSilently)
{
    DoubleSlider s;
    configureFrequencyRange(s);
    ChangeCounter counter;
    s.addListener(&counter);
    // A null listener must be accepted without affecting the count.
    s.addListener(nullptr);
    s.setMinAndMaxValues(123.4, 12345);
    // Messages are pumped so that a deferred notification would still be counted.
    zortest::pumpMessages();
    EXPECT_EQ(s.minLabel->getText(), "120 Hz");
    EXPECT_EQ(s.maxLabel->getText(), "12.3 kHz");
    EXPECT_DOUBLE_EQ(s.slider->getMinValue(), 123.4);
    EXPECT_EQ(counter.changes, 0);
    EXPECT_TRUE(s.isInnerSlider(s.slider.get()));
    EXPECT_FALSE(s.isInnerSlider(nullptr));
}

TEST(DoubleSliderValues, TypedValuesMoveTheThumbsAndNudgeTheOther)
{
    DoubleSlider s;
    configureFrequencyRange(s);
    s.setBounds(0, 0, 400, 24);
    ChangeCounter counter;
    s.addListener(&counter);
    s.setMinAndMaxValues(100, 1000);

    // 2.04 kHz is 2040 Hz, which the step of 100 brings to 2000, shown as 2.0 kHz.
    typeInto(*s.maxLabel, "2.04");
    zortest::pumpMessages();
    EXPECT_EQ(s.maxLabel->getText(), "2.0 kHz");
    EXPECT_DOUBLE_EQ(s.slider->getMaxValue(), 2000);
    EXPECT_GE(counter.changes, 1);

    typeInto(*s.minLabel, "3000");               // above the maximum: the maximum follows
    zortest::pumpMessages();
    EXPECT_DOUBLE_EQ(s.slider->getMinValue(), 3000);
    EXPECT_DOUBLE_EQ(s.slider->getMaxValue(), 3000);
    EXPECT_EQ(s.maxLabel->getText(), "3.0 kHz");
    zortest::saveSnapshotOnBackground(s, "double_slider");
}

TEST(DoubleSliderLayout, FieldsBesideTheSliderWithinTheirLargestSize)
{
    struct Case { int w, h; juce::Rectangle<int> minField, slider, maxField; };
    // At 400 wide each field gets its largest size of 64 × 20, centred at y = 2, and the slider
    // gets 400 - 128 = 272. At 100 wide the fields share 100 - 30 = 70, 35 each; the cases fit a
    // slider that is never narrower than 30 pixels unless the whole width is smaller.
    const Case cases[] = {
        { 400, 24, { 0, 2, 64, 20 }, { 64, 0, 272, 24 }, { 336, 2, 64, 20 } },
        { 100, 16, { 0, 0, 35, 16 }, { 35, 0, 30, 16 }, { 65, 0, 35, 16 } },
        { 31, 24, { 0, 2, 0, 20 }, { 0, 0, 31, 24 }, { 31, 2, 0, 20 } },
        { 20, 24, { 0, 2, 0, 20 }, { 0, 0, 20, 24 }, { 20, 2, 0, 20 } },
        { 32, 25, { 0, 2, 1, 20 }, { 1, 0, 30, 25 }, { 31, 2, 1, 20 } },
    };
    for (auto& c : cases)
    {
        DoubleSlider s;
        s.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(s.minLabel->getBounds(), c.minField) << c.w << "x" << c.h;
        EXPECT_EQ(s.slider->getBounds(), c.slider) << c.w << "x" << c.h;
        EXPECT_EQ(s.maxLabel->getBounds(), c.maxField) << c.w << "x" << c.h;
    }
}
