// JUCE is linked and the GUI runs under the test display: a component is built,
// laid out, painted into an image and saved as a PNG.
#include <gtest/gtest.h>
#include "gui_test_util.h"

namespace {

struct Swatch : juce::Component
{
    juce::Label label { "label", "Zor" };
    Swatch() { addAndMakeVisible(label); setSize(120, 40); }
    void resized() override { label.setBounds(getLocalBounds().removeFromRight(60)); }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::white);
        g.setColour(juce::Colours::red);
        g.fillRect(0, 0, 60, 40);
    }
};

} // namespace

TEST(JuceRender, ComponentPaintsIntoImageAndSavesPng)
{
    Swatch swatch;
    auto image = swatch.createComponentSnapshot(swatch.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getWidth(), 120);
    EXPECT_EQ(image.getPixelAt(10, 10), juce::Colours::red);
    EXPECT_EQ(swatch.label.getBounds(), juce::Rectangle<int>(60, 0, 60, 40));

    auto file = zortest::saveSnapshot(swatch, "juce_render_swatch");
    ASSERT_TRUE(file.existsAsFile());
    auto reread = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(reread.isValid());
    EXPECT_EQ(reread.getPixelAt(10, 10).getARGB(), juce::Colours::red.getARGB());
}

TEST(JuceRender, WindowOnTheDisplay)
{
    // A real top-level window needs the X display that the test command provides.
    Swatch swatch;
    swatch.addToDesktop(0);
    swatch.setVisible(true);
    zortest::pumpMessages(100);
    EXPECT_NE(swatch.getPeer(), nullptr);
    swatch.removeFromDesktop();
}
