// The look of Zor Configuration: dark grey pages, light blue accents, flat
// discs for tick boxes and slider thumbs, lozenge-shaped combo buttons and
// progress bars. The main window makes it the default look-and-feel, so every
// component of the program draws through it. It holds no state besides the
// colour table set by the constructor.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/FocusReturn.h"
#include "ui/NumberText.h"
#include "ui/WindowRepaint.h"

// What any window of the program leaves on the screen when it closes is
// painted over (a bare X server keeps a closed window's pixels otherwise), a
// closed popup menu gives the keyboard focus back to the window that had it,
// and its sliders show no negative zero.
class KESTROVANLookAndFeel
    : public zor::ui::SliderValuesWithoutNegativeZero<
          zor::ui::MenusGiveFocusBack<zor::ui::RepaintBelowClosedWindows<juce::LookAndFeel_V2>>>
{
public:
    /** The face of every text ("Regular" and "Bold"): the pages' bounds are
        measured for its widths. Without it the system's default face is used. */
    static constexpr const char* typefaceName = "Liberation Sans";

    KESTROVANLookAndFeel();
    ~KESTROVANLookAndFeel() override;

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;

    void drawLabel(juce::Graphics&, juce::Label&) override;

    void drawLinearSliderBackground(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                    float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                    juce::Slider&) override;
    void drawLinearSliderThumb(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                               juce::Slider&) override;

    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;

    void drawTabAreaBehindFrontButton(juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
    void fillTabButtonShape(juce::TabBarButton&, juce::Graphics&, const juce::Path&, bool isMouseOver,
                            bool isMouseDown) override;

    void drawTableHeaderBackground(juce::Graphics&, juce::TableHeaderComponent&) override;

    void drawProgressBar(juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                         const juce::String& textToShow) override;

    // The framework's file chooser on these colours: a framed window, a
    // title, file list and "up" arrow that show on the dark background.
    void drawResizableWindowBorder(juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                   juce::ResizableWindow&) override;
    juce::Button* createFileBrowserGoUpButton() override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                            juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

    /** A lozenge: flat colour with darker edges, edge shading, a highlight and an outline. */
    virtual void drawLozenge(juce::Graphics&, float x, float y, float width, float height, const juce::Colour& colour,
                             float outlineThickness, float cornerSize, bool flatOnLeft, bool flatOnRight,
                             bool flatOnTop, bool flatOnBottom);
    /** A table header column in the older framework's form; nothing calls it. */
    virtual void drawHeaderColumn(juce::Graphics&, const juce::String& columnName, int columnId, int width, int height,
                                  bool isMouseOver, bool isMouseDown, int columnFlags);

    /** The base colour of a tick box, thumb or combo button: pressed and hovered contrasts. */
    static juce::Colour makeBaseColour(juce::Colour colour, bool over, bool down);

private:
    void fillButtonShape(juce::Graphics&, const juce::Path& outline, juce::Colour base, float height,
                         bool hasKeyboardFocus);
    void drawBarShape(juce::Graphics&, float x, float y, float w, float h, float maxCornerSize, juce::Colour base,
                      float strokeWidth);

    JUCE_DECLARE_NON_COPYABLE(KESTROVANLookAndFeel)
};
