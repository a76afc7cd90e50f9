// Zor Calibration's look: dark grey surfaces, white text, one blue accent,
// flat rounded buttons, rectangular slider thumbs and chevron combo boxes.
// Whatever is not overridden here is drawn as LookAndFeel_V2 draws it.
// Zor Configuration has a class of the same name with another look; this one
// lives in the calibration program's namespace.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/FocusReturn.h"
#include "ui/NumberText.h"
#include "ui/WindowRepaint.h"

namespace qly {

// What any window of the program leaves on the screen when it closes is
// painted over (a bare X server keeps a closed window's pixels otherwise), a
// closed popup menu gives the keyboard focus back to the window that had it,
// and its sliders show no negative zero (its own slider text boxes see to that).
class KESTROVANLookAndFeel
    : public zor::ui::SliderValuesWithoutNegativeZero<
          zor::ui::MenusGiveFocusBack<zor::ui::RepaintBelowClosedWindows<juce::LookAndFeel_V2>>>
{
public:
    static constexpr juce::uint32 accent = 0xff63a8ff;
    static constexpr juce::uint32 toggledOn = 0xff70b0ff;
    /** The face of every text ("Regular" and "Bold"): the pages' bounds are
        measured for its widths. Without it the system's default face is used. */
    static constexpr const char* typefaceName = "Liberation Sans";

    /** A slider's text box that ignores the mouse wheel. */
    class SliderLabelComp : public juce::Label
    {
    public:
        SliderLabelComp() : juce::Label({}, {}) {}
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    };

    KESTROVANLookAndFeel();

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                       int thumbStart, int thumbSize, bool mouseOver, bool mouseDown) override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool highlighted, bool down) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool mouseOver,
                               juce::MenuBarComponent&) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
    void fillTabButtonShape(juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool mouseOver,
                            bool mouseDown) override;
    void drawProgressBar(juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                         const juce::String& textToShow) override;

    // The framework's file chooser on these colours: a framed window, a title
    // and an "up" arrow that show on the dark background.
    void drawResizableWindowBorder(juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                   juce::ResizableWindow&) override;
    juce::Button* createFileBrowserGoUpButton() override;

    // The glass shapes of this look, drawn in place of the base class's.
    /** A lozenge of the plain colour with thin dark bands at top and bottom. */
    virtual void drawGlassLozenge(juce::Graphics&, float x, float y, float width, float height,
                                  const juce::Colour& colour, float outlineThickness, float cornerSize,
                                  bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom);
    /** A flat circle of the colour laid over white. */
    virtual void drawGlassSphere(juce::Graphics&, float x, float y, float diameter, const juce::Colour& colour,
                                 float outlineThickness);
    /** A pointer (direction 0 up, 1 right, 2 down, 3 left) outlined in black. */
    virtual void drawGlassPointer(juce::Graphics&, float x, float y, float diameter, const juce::Colour& colour,
                                  float outlineThickness, int direction);
    /** The same pointer outlined in outlineColour. */
    virtual void drawOutlinedGlassPointer(juce::Graphics&, float x, float y, float diameter,
                                          const juce::Colour& colour, const juce::Colour& outlineColour,
                                          float outlineThickness, int direction);
};

}  // namespace qly
