// The program's look, checked by pixel probes on filled areas (no text).
#include "gui_test_util.h"

#include "calibration/app/KESTROVANLookAndFeel.h"

#include <gtest/gtest.h>

namespace {

// Paints the component with its children into a transparent image.
juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

void expectColour(juce::Colour actual, juce::Colour expected, const char* what)
{
    EXPECT_NEAR(actual.getAlpha(), expected.getAlpha(), 2) << what;
    EXPECT_NEAR(actual.getRed(), expected.getRed(), 2) << what;
    EXPECT_NEAR(actual.getGreen(), expected.getGreen(), 2) << what;
    EXPECT_NEAR(actual.getBlue(), expected.getBlue(), 2) << what;
}

}  // namespace

TEST(CalibrationLook, ButtonsToggledOnAreLightBlueAndOffOnesTranslucent)
{
    qly::KESTROVANLookAndFeel laf;
    juce::TextButton button;
    button.setLookAndFeel(&laf);
    button.setSize(80, 24);

    button.setToggleState(true, juce::dontSendNotification);
    expectColour(render(button).getPixelAt(40, 12), juce::Colour(0xff70b0ff), "toggled");

    button.setToggleState(false, juce::dontSendNotification);
    const juce::Colour off = render(button).getPixelAt(40, 12);
    EXPECT_NEAR(off.getFloatAlpha(), 0.675f, 0.01f);
    expectColour(off.withAlpha(1.0f), juce::Colour(0xff63a8ff), "off hue");

    button.setEnabled(false);
    EXPECT_NEAR(render(button).getPixelAt(40, 12).getFloatAlpha(), 0.375f, 0.01f);
    button.setLookAndFeel(nullptr);
}

TEST(CalibrationLook, SliderThumbIsARectangleOneAndAHalfByTwoRadii)
{
    qly::KESTROVANLookAndFeel laf;
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    slider.setSize(200, 10);    // r = min(100, 5, 7) = 5
    slider.setRange(0.0, 1.0);
    slider.setValue(0.5, juce::dontSendNotification);
    const juce::Image image = render(slider);
    // Row 1 lies above the track: only the thumb covers it.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, 1).getAlpha() > 127)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, 7.5, 1.0);
    // The column through the thumb's centre: covered over the full 2 r = 10 px.
    const int centre = (first + last) / 2;
    int covered = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        covered += image.getPixelAt(centre, y).getAlpha() > 127 ? 1 : 0;
    EXPECT_EQ(covered, 10);
    // The knob is white, its centre mark the accent.
    expectColour(image.getPixelAt(first + 1, 2), juce::Colours::white, "knob");
    slider.setLookAndFeel(nullptr);
}

TEST(CalibrationLook, ComboBoxFrameIsOnePixelWithoutFocusAndTwoWithIt)
{
    qly::KESTROVANLookAndFeel laf;
    juce::Component parent;
    parent.setLookAndFeel(&laf);
    parent.setSize(200, 60);
    juce::ComboBox box;
    parent.addAndMakeVisible(box);
    box.setBounds(10, 10, 160, 30);
    const juce::Colour field(0xff5d5d5d);

    juce::Image image = render(box);
    expectColour(image.getPixelAt(40, 0), field.withBrightness(0.5f), "frame 1px");
    expectColour(image.getPixelAt(40, 1), field, "inside 1px");

    parent.addToDesktop(0);
    parent.setVisible(true);
    box.setWantsKeyboardFocus(true);
    box.grabKeyboardFocus();
    zortest::pumpMessages(50);
    if (box.hasKeyboardFocus(false))
    {
        image = render(box);
        expectColour(image.getPixelAt(40, 0), field.withBrightness(0.8f), "frame 2px outer");
        expectColour(image.getPixelAt(40, 1), field.withBrightness(0.8f), "frame 2px inner");
        expectColour(image.getPixelAt(40, 2), field, "inside 2px");
    }
    else
    {
        ADD_FAILURE() << "the combo box did not get the keyboard focus";
    }
    parent.removeFromDesktop();
    parent.setLookAndFeel(nullptr);
}

TEST(CalibrationLook, ProgressBarRepaintsABoundedNumberOfTimes)
{
    struct CountingBar : juce::ProgressBar
    {
        explicit CountingBar(double& p) : juce::ProgressBar(p) {}
        void paint(juce::Graphics& g) override
        {
            ++paints;
            juce::ProgressBar::paint(g);
        }
        int paints = 0;
    };
    qly::KESTROVANLookAndFeel laf;
    double progress = 0.5;
    CountingBar bar(progress);
    bar.setLookAndFeel(&laf);
    bar.setSize(300, 20);
    bar.addToDesktop(0);
    bar.setVisible(true);
    zortest::pumpMessages(1000);
    EXPECT_GT(bar.paints, 0);
    EXPECT_LT(bar.paints, 40);
    bar.removeFromDesktop();
    bar.setLookAndFeel(nullptr);
}
