// The program's look, checked by pixel probes on filled areas (no text).
#include "gui_test_util.h"

#include "calibration/app/KESTROVANLookAndFeel.h"
#include "calibration/app/Logo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Paints the component with its children into a transparent image.
juce::Image render(juce::Component& c)
{
    // The image is cleared to transparent, so any pixel the component leaves unpainted has alpha
    // 0. Several probes below rely on this.
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

// Allows each ARGB channel to differ by 2 out of 255, which absorbs antialiasing and rounding.
// `what` labels the failing probe.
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
    // (40, 12) is the centre of the 80 x 24 button, away from its edges and corners.
    expectColour(render(button).getPixelAt(40, 12), juce::Colour(0xff70b0ff), "toggled");

    button.setToggleState(false, juce::dontSendNotification);
    const juce::Colour off = render(button).getPixelAt(40, 12);
    // The off state keeps a hue but is translucent. Comparing the colour with alpha forced to 1
    // separates the hue check from the transparency check.
    EXPECT_NEAR(off.getFloatAlpha(), 0.675f, 0.01f);
    expectColour(off.withAlpha(1.0f), juce::Colour(0xff63a8ff), "off hue");

    button.setEnabled(false);
    // Disabling lowers the alpha further, from about 0.675 to about 0.375.
    EXPECT_NEAR(render(button).getPixelAt(40, 12).getFloatAlpha(), 0.375f, 0.01f);
    // Detaches the look from the button before the locals are destroyed.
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
    // Collects the first and last columns on row 1 whose alpha is over half. Their span is the
    // thumb's width: with r = 5, 1.5 r = 7.5 px, and a tolerance of 1 covers edge pixels.
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, 1).getAlpha() > 127)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    // If no column is opaque, first stays -1. The assertion then stops the test before the width
    // arithmetic.
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, 7.5, 1.0);
    // The column through the thumb's centre: covered over the full 2 r = 10 px.
    const int centre = (first + last) / 2;
    // Counts the opaque pixels down the centre column. The slider is 10 px high, so a count of 10
    // means every row is covered.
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
    // The look is set on the parent only. The combo box picks it up through its parent.
    parent.setLookAndFeel(&laf);
    parent.setSize(200, 60);
    juce::ComboBox box;
    parent.addAndMakeVisible(box);
    box.setBounds(10, 10, 160, 30);
    const juce::Colour field(0xff5d5d5d);

    juce::Image image = render(box);
    // Row 0 is the frame and row 1 is already the field colour, so the frame is one pixel thick.
    expectColour(image.getPixelAt(40, 0), field.withBrightness(0.5f), "frame 1px");
    expectColour(image.getPixelAt(40, 1), field, "inside 1px");

    // The parent has to be on the desktop and visible before the box can take keyboard focus.
    // Pumping messages lets the focus change be processed.
    parent.addToDesktop(0);
    parent.setVisible(true);
    box.setWantsKeyboardFocus(true);
    box.grabKeyboardFocus();
    zortest::pumpMessages(50);
    // Focus is checked rather than assumed. Without it, the two-pixel probes would test the
    // unfocused frame, so a failure is recorded instead.
    if (box.hasKeyboardFocus(false))
    {
        image = render(box);
        // With focus, rows 0 and 1 both carry the brighter frame, and the field starts at row 2.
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
    // Counts every paint call before handing it to the normal progress bar paint.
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
    // Runs the message loop for a long stretch so that any repeating repaint has time to fire.
    // Fewer than 40 paints means the bar does not redraw continuously at progress 0.5.
    zortest::pumpMessages(1000);
    EXPECT_GT(bar.paints, 0);
    EXPECT_LT(bar.paints, 40);
    bar.removeFromDesktop();
    bar.setLookAndFeel(nullptr);
}

TEST(CalibrationLook, DisabledSliderDimsItsThumbAndOutline)
{
    qly::KESTROVANLookAndFeel laf;
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    slider.setSize(200, 28);    // r = 7: the thumb is 10.5 x 14
    slider.setRange(0.0, 1.0);
    slider.setValue(0.5, juce::dontSendNotification);
    slider.setEnabled(false);
    // The thumb is drawn into a separate image through the look's own method. No track or
    // background can then reach the probed pixels.
    juce::Image image(juce::Image::ARGB, 200, 28, true);
    {
        juce::Graphics g(image);
        const float pos = 100.5f;   // the 1.75 px centre mark covers pixel 100 whole
        // pos is the thumb centre. The min and max positions are 0 because a linear slider only
        // uses pos.
        laf.drawLinearSliderThumb(g, 0, 0, 200, 28, pos, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    }
    // Knob body left of the centre mark, and the mark itself.
    expectColour(image.getPixelAt(97, 14), juce::Colours::white.withMultipliedBrightness(0.4f), "dimmed knob");
    // Knob and mark are both dimmed by the same brightness factor, 0.4.
    expectColour(image.getPixelAt(100, 14), juce::Colour(0xff63a8ff).withMultipliedBrightness(0.4f), "dimmed mark");
    slider.setLookAndFeel(nullptr);
}

// Shapes drawn straight through the look's methods, probed where they are flat.
TEST(CalibrationLook, FlatScrollThumbTickBoxAndLozenge)
{
    qly::KESTROVANLookAndFeel laf;
    juce::Image image(juce::Image::ARGB, 200, 40, true);

    juce::ScrollBar bar(false);
    bar.setLookAndFeel(&laf);
    {
        juce::Graphics g(image);
        // This draws a horizontal bar with the thumb starting at 20 and 100 long, so the thumb
        // covers x 20 to 120, with no hover and no press.
        laf.drawScrollbar(g, bar, 0, 0, 200, 20, false, 20, 100, false, false);
    }
    // The far half of the thumb is as white as the near half: no shading.
    expectColour(image.getPixelAt(70, 6), juce::Colours::white, "thumb near half");
    expectColour(image.getPixelAt(70, 14), juce::Colours::white, "thumb far half");
    // x = 170 lies past the thumb's end at 120, so it shows the slot.
    expectColour(image.getPixelAt(170, 5), juce::Colour(0xff5d5d5d), "slot");
    bar.setLookAndFeel(nullptr);

    juce::ToggleButton toggle;
    toggle.setLookAndFeel(&laf);
    // The image is cleared between shapes so that pixels from the scrollbar cannot show up in the
    // tick box probes.
    image.clear(image.getBounds());
    {
        juce::Graphics g(image);
        // Both boxes are unticked. The first is enabled and the second, drawn 100 px to the right,
        // is disabled.
        laf.drawTickBox(g, toggle, 0.0f, 0.0f, 40.0f, 40.0f, false, true, false, false);
        laf.drawTickBox(g, toggle, 100.0f, 0.0f, 40.0f, 40.0f, false, false, false, false);
    }
    // Box 28 x 28 at y = 6.
    expectColour(image.getPixelAt(14, 20), juce::Colour(0xff63a8ff), "tick box");
    expectColour(image.getPixelAt(114, 20), juce::Colour(0xff63a8ff).withMultipliedBrightness(0.5f), "disabled box");
    // y = 37 is below the box, which ends at 6 + 28 = 34.
    EXPECT_EQ(image.getPixelAt(14, 37).getAlpha(), 0) << "below the box";
    toggle.setLookAndFeel(nullptr);

    image.clear(image.getBounds());
    {
        juce::Graphics g(image);
        // All four sides are flat and the corner size is 0, so the lozenge is a plain rectangle.
        laf.drawGlassLozenge(g, 1.0f, 1.0f, 198.0f, 38.0f, juce::Colour(0xff63a8ff), 0.5f, 0.0f, true, true, true,
                             true);
    }
    // Below the highlight (40 % of the height) the body is the plain colour.
    expectColour(image.getPixelAt(100, 25), juce::Colour(0xff63a8ff), "lozenge body");
}

TEST(CalibrationLook, ProgressBarShowsItsMessageAfterTheFirstPaint)
{
    struct Recording : qly::KESTROVANLookAndFeel
    {
        void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int w, int h, double progress,
                             const juce::String& text) override
        {
            // Records each text the bar asks to draw before drawing normally.
            texts.add(text);
            qly::KESTROVANLookAndFeel::drawProgressBar(g, bar, w, h, progress, text);
        }
        juce::StringArray texts;
    };
    Recording laf;
    double progress = 0.5;
    juce::ProgressBar bar(progress);
    bar.setLookAndFeel(&laf);
    bar.setSize(300, 20);
    // The first render is discarded; it only provides the first paint. The second render's image
    // is the one probed.
    render(bar);
    const juce::Image image = render(bar);
    // One text is recorded per render, so two renders give two texts.
    EXPECT_EQ(laf.texts.size(), 2);
    EXPECT_EQ(laf.texts[1], "");   // no percentage after the first paint
    // With progress 0.5 the fill covers only the left half, so x = 290 shows the bar's background.
    expectColour(image.getPixelAt(290, 10), juce::Colour(0xff63a8ff), "bar background");
    bar.setLookAndFeel(nullptr);
}

TEST(CalibrationLook, TabsAlertIconLabelsAndSliderTextBoxes)
{
    qly::KESTROVANLookAndFeel laf;

    // Back tabs are filled with their colour at full strength.
    juce::TabbedButtonBar tabs(juce::TabbedButtonBar::TabsAtTop);
    tabs.setLookAndFeel(&laf);
    tabs.setSize(300, 30);
    // Both tabs share one colour. Making tab 0 current turns tab 1 into a back tab.
    tabs.addTab("A", juce::Colour(0xff336699), -1);
    tabs.addTab("B", juce::Colour(0xff336699), -1);
    tabs.setCurrentTabIndex(0);
    auto* back = tabs.getTabButton(1);
    ASSERT_NE(back, nullptr);
    juce::Image image(juce::Image::ARGB, back->getWidth(), back->getHeight(), true);
    {
        juce::Graphics g(image);
        juce::Path shape;
        shape.addRectangle(0.0f, 0.0f, (float) back->getWidth(), (float) back->getHeight());
        // Fills a full-size rectangle path with no hover and no press, so the fill colour alone
        // reaches the centre pixel.
        laf.fillTabButtonShape(*back, g, shape, false, false);
    }
    expectColour(image.getPixelAt(back->getWidth() / 2, back->getHeight() / 2), juce::Colour(0xff336699), "back tab");
    tabs.setLookAndFeel(nullptr);

    // The information icon is drawn in the accent colour.
    juce::AlertWindow alert("Title", "Message", juce::MessageBoxIconType::InfoIcon);
    alert.setLookAndFeel(&laf);
    alert.setSize(400, 200);
    juce::Image alertImage(juce::Image::ARGB, 400, 200, true);
    {
        juce::Graphics g(alertImage);
        juce::TextLayout layout;
        // An empty TextLayout means only the box and its icon are drawn.
        laf.drawAlertBox(g, alert, { 20, 20, 360, 100 }, layout);
    }
    // Icon 110 px at (-11, -11): a point inside the circle, left of the 'i'.
    expectColour(alertImage.getPixelAt(10, 44), juce::Colour(0xff63a8ff), "info icon");
    // (300, 180) is far from the icon and the text area, so it shows only the box background.
    expectColour(alertImage.getPixelAt(300, 180), juce::Colour(0xff222222), "alert background");
    alert.setLookAndFeel(nullptr);

    // A disabled label's outline is at a fifth of its alpha.
    juce::Label label({}, {});
    label.setLookAndFeel(&laf);
    label.setSize(100, 20);
    label.setColour(juce::Label::outlineColourId, juce::Colours::red);
    label.setEnabled(false);
    // Red is opaque, so a fifth of its alpha reads as 0.2.
    EXPECT_NEAR(render(label).getPixelAt(50, 0).getFloatAlpha(), 0.2f, 0.01f);
    label.setLookAndFeel(nullptr);

    // Slider text boxes ignore the wheel and size their font from the box.
    struct Case { int boxHeight; float font; };
    // Three box heights are each paired with the font height that createSliderTextBox must choose:
    // 30 to 16, 20 to 14, and 12 to 9.
    for (const Case c : { Case { 30, 16.0f }, Case { 20, 14.0f }, Case { 12, 9.0f } })
    {
        juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
        slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 60, c.boxHeight);
        // createSliderTextBox returns a raw pointer. The unique_ptr takes ownership, so each
        // case's label is deleted at the end of its pass.
        std::unique_ptr<juce::Label> box(laf.createSliderTextBox(slider));
        EXPECT_NE(dynamic_cast<qly::KESTROVANLookAndFeel::SliderLabelComp*>(box.get()), nullptr);
        EXPECT_FLOAT_EQ(box->getFont().getHeight(), c.font) << c.boxHeight;
    }
}

TEST(CalibrationLook, TickedPopupItemShowsASquare)
{
    qly::KESTROVANLookAndFeel laf;
    juce::Image image(juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g(image);
        // Arguments: not a separator, active, not highlighted, ticked, no submenu, empty text and
        // shortcut, no icon and no text colour.
        laf.drawPopupMenuItem(g, { 0, 0, 200, 24 }, false, true, false, true, false, {}, {}, nullptr, nullptr);
    }
    // Icon area: 28 px wide from x = 1, reduced by 3 -> (4, 4, 22, 16); square of 8 at (9.5, 8).
    expectColour(image.getPixelAt(13, 12), juce::Colours::white, "tick square");
    // x = 6 is inside the icon area but left of the square, so it stays transparent.
    EXPECT_EQ(image.getPixelAt(6, 12).getAlpha(), 0) << "left of the square";
}

// The logo's word mark spells the maker's name: nine separate white letters
// right of the round emblem.
TEST(CalibrationLook, LogoWordMarkHasAllNineLettersOfTheName)
{
    // logoSvg is zero-terminated text, so strlen gives the data length.
    auto logo = juce::Drawable::createFromImageData(qly::logoSvg, std::strlen(qly::logoSvg));
    ASSERT_NE(logo, nullptr);
    const float scale = 4.0f;
    // Four times 319.177 by 61.563, rounded up so no column is cut off. stretchToFit then fills
    // the image.
    const int w = (int) std::ceil(319.177f * scale), h = (int) std::ceil(61.563f * scale);
    juce::Image image(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(image);
        logo->drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    // True if any pixel in column x is more than half opaque with all three channels above 200,
    // which counts as white ink.
    auto whiteInk = [&](int x) {
        for (int y = 0; y < h; ++y)
        {
            const juce::Colour c = image.getPixelAt(x, y);
            if (c.getAlpha() > 128 && c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200)
                return true;
        }
        return false;
    };
    // The emblem's circle ends at x = 57.3 + its stroke; the word mark follows.
    int letters = 0;
    bool inLetter = false;
    // Each step from an inkless column to an inked one counts one letter. Nine letters therefore
    // need nine runs of white columns separated by gaps.
    for (int x = (int) (64 * scale); x < w; ++x)
    {
        const bool ink = whiteInk(x);
        if (ink && !inLetter)
            ++letters;
        inLetter = ink;
    }
    EXPECT_EQ(letters, 9) << "KESTROVAN";
}
