// The program's look-and-feel: its colour table, the flat tick discs, the
// alert icons, and a progress bar that stops repainting once its percentage
// display is off.
#include "KESTROVANLookAndFeel.h"
#include "gui_test_util.h"

#include <gtest/gtest.h>

namespace {

// The snapshot is taken at scale 1 and includes the children, so pixel coordinates are the
// component's own coordinates.
juce::Image paintOf(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
}

} // namespace

// lf is installed as the default look-and-feel so every component a test creates uses it. TearDown
// clears the default before the fixture, and lf with it, is destroyed.
class LookAndFeelTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel(&lf); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    KESTROVANLookAndFeel lf;
};

TEST_F(LookAndFeelTest, ColourTableGivesTheDarkGreyAndBlueLook)
{
    // Pairs of colour id and expected ARGB. An alpha byte of 00 makes the colour fully
    // transparent.
    const std::pair<int, juce::uint32> cases[] = {
        { juce::TextButton::buttonColourId, 0xff5d5d5d }, { juce::TextButton::buttonOnColourId, 0xff63a8ff },
        { juce::Slider::textBoxOutlineColourId, 0x00222222 }, { juce::Slider::trackColourId, 0xff63a8ff },
        { juce::ComboBox::buttonColourId, 0xffffffff },   { juce::ListBox::backgroundColourId, 0xff222222 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff505050 },
        { juce::ProgressBar::backgroundColourId, 0xff63a8ff }, { juce::ScrollBar::backgroundColourId, 0x00ffffff },
    };
    // On a mismatch, the failing id is printed in hex.
    for (const auto& [id, argb] : cases)
        EXPECT_EQ(lf.findColour(id).getARGB(), argb) << std::hex << id;
    // Not in the table: the framework's own value.
    juce::LookAndFeel_V2 plain;
    EXPECT_EQ(lf.findColour(juce::TextEditor::shadowColourId), plain.findColour(juce::TextEditor::shadowColourId));
}

TEST_F(LookAndFeelTest, TickBoxesAreFlatDiscsDimmedWhenDisabledWithABlueTick)
{
    juce::ToggleButton toggle("x");
    toggle.setSize(120, 24);
    // The disc's centre: x = 4 + box / 2 with a font size of 15 and a tick width of 16.5.
    const float tick = 16.5f, box = tick * 0.7f;
    const int cx = (int) (4 + box / 2), cy = (int) ((24 - tick) / 2 + tick / 2);

    // The empty disc of an enabled box is near white. Disabled, it dims to about half brightness.
    const juce::Colour on = paintOf(toggle).getPixelAt(cx, cy);
    EXPECT_GT(on.getBrightness(), 0.95f);
    toggle.setEnabled(false);
    const juce::Colour off = paintOf(toggle).getPixelAt(cx, cy);
    EXPECT_NEAR(off.getBrightness(), 0.5f, 0.05f);

    toggle.setEnabled(true);
    toggle.setToggleState(true, juce::dontSendNotification);
    const juce::Image ticked = paintOf(toggle);
    // Searches the box area, the left 20 by 24 pixels, for any strongly blue pixel; the blue tick
    // is drawn in that area.
    bool blue = false;
    for (int y = 0; y < 24 && !blue; ++y)
        for (int x = 0; x < 20 && !blue; ++x)
        {
            const juce::Colour p = ticked.getPixelAt(x, y);
            blue = p.getBlue() > 200 && p.getRed() < 140;
        }
    EXPECT_TRUE(blue);
}

TEST_F(LookAndFeelTest, AlertIconsAreABlueDiscOrAPinkTriangle)
{
    juce::AlertWindow info("t", "message", juce::MessageBoxIconType::InfoIcon);
    info.setSize(400, 200);
    // The info disc is drawn in the same blue as the table's button-on and track colours.
    const juce::Colour disc = paintOf(info).getPixelAt(5, 44);
    EXPECT_EQ(disc.getARGB(), 0xff63a8ffu);

    juce::AlertWindow warning("t", "message", juce::MessageBoxIconType::WarningIcon);
    warning.setSize(400, 200);
    // A pink pixel has red well above green and blue about equal to green.
    const juce::Colour triangle = paintOf(warning).getPixelAt(20, 90);
    EXPECT_GT(triangle.getRed(), triangle.getGreen() + 20);
    EXPECT_NEAR(triangle.getGreen(), triangle.getBlue(), 3);
}

namespace {

// Counts how often the bar is painted, so a test can tell whether it keeps repainting.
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

} // namespace

// The progress stays at 0. After the first pumps, at most one more paint may follow, so the bar
// must stop scheduling repaints of its own.
TEST_F(LookAndFeelTest, ProgressBarSwitchesItsPercentageOffOnceAndSettles)
{
    double progress = 0.0;
    CountingBar bar(progress);
    juce::Component window;
    window.setSize(300, 40);
    window.addAndMakeVisible(bar);
    bar.setBounds(10, 10, 280, 20);
    // The window must be on the desktop for repaints to happen at all. It is removed before the
    // test ends, while it still exists.
    window.addToDesktop(0);
    window.setVisible(true);
    zortest::pumpMessages(300);
    const int settled = bar.paints;
    zortest::pumpMessages(400);
    EXPECT_GE(settled, 1);
    EXPECT_LE(bar.paints - settled, 1) << "the bar keeps repainting itself";
    window.removeFromDesktop();
}
