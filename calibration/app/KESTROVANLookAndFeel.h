// Zor Calibration's look: dark grey surfaces, white text, one blue accent,
// flat rounded buttons, rectangular slider thumbs and chevron combo boxes.
// Whatever is not overridden here is drawn as LookAndFeel_V2 draws it.
// Zor Configuration has a class of the same name with another look; this one
// lives in the calibration program's namespace.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qly {

class KESTROVANLookAndFeel : public juce::LookAndFeel_V2
{
public:
    static constexpr juce::uint32 accent = 0xff63a8ff;
    static constexpr juce::uint32 toggledOn = 0xff70b0ff;

    /** A slider's text box that ignores the mouse wheel. */
    class SliderLabelComp : public juce::Label
    {
    public:
        SliderLabelComp() : juce::Label({}, {}) {}
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    };

    KESTROVANLookAndFeel();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool mouseOver,
                               juce::MenuBarComponent&) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawProgressBar(juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                         const juce::String& textToShow) override;
};

}  // namespace qly
