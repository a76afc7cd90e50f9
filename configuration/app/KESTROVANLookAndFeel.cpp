/*
 * A dark look-and-feel. The constructor loads one colour table (grey page, mid-grey controls,
 * white text, blue accent) and hands chooser colours and the typeface to the zorlook helpers.
 * Drawing overrides cover scroll bars, buttons, ticks, alert boxes, menus, combo boxes, labels,
 * sliders, the title bar, tabs, table headers and the progress bar. Several overrides share the
 * private helpers makeBaseColour, fillButtonShape, drawLozenge and drawBarShape, so changing a
 * helper changes every control that uses it. drawProgressBar also leaves a property on each bar it
 * paints.
 */
#include "KESTROVANLookAndFeel.h"

#include "widgets/ProgramLook.h"

using namespace juce;

namespace {

// The accent is used for on-buttons, slider tracks, text highlights, tick marks and the info and
// question icons.
constexpr uint32 accent = 0xff63a8ff;
// The page grey fills lists, alert windows and a disabled menu bar, and draws the table-header
// rules.
constexpr uint32 page = 0xff222222;

// Passing true to isMouseOver counts child components too. A disabled component never reports
// hover or press.
bool overAndEnabled(const Component& c) { return c.isEnabled() && c.isMouseOver(true); }
bool downAndEnabled(const Component& c) { return c.isEnabled() && c.isMouseButtonDown(true); }

// A rounded rectangle whose corners are square where one of their two sides is flat.
Path lozengeOutline(float x, float y, float w, float h, float cs, bool left, bool right, bool top, bool bottom)
{
    Path p;
    p.addRoundedRectangle(x, y, w, h, cs, cs, !(left || top), !(right || top), !(left || bottom),
                          !(right || bottom));
    return p;
}

} // namespace

KESTROVANLookAndFeel::KESTROVANLookAndFeel()
{
    // Each pair is a colour id and an ARGB value. Entries with alpha 00 (the slider text-box
    // outline and background, and the scroll-bar background) are fully transparent.
    const std::pair<int, uint32> colours[] = {
        { TextButton::buttonColourId, 0xff5d5d5d },
        { TextButton::buttonOnColourId, accent },
        { TextButton::textColourOnId, 0xffffffff },
        { TextButton::textColourOffId, 0xffffffff },
        { DocumentWindow::textColourId, 0xffffffff },
        { GroupComponent::outlineColourId, 0xffffffff },
        { GroupComponent::textColourId, 0xffffffff },
        { ToggleButton::textColourId, 0xffffffff },
        { Label::textColourId, 0xffffffff },
        { Slider::textBoxTextColourId, 0xffffffff },
        { Slider::textBoxOutlineColourId, 0x00222222 },
        { Slider::textBoxBackgroundColourId, 0x00222222 },
        { Slider::textBoxHighlightColourId, accent },
        { Slider::trackColourId, accent },
        { Slider::thumbColourId, 0xffffffff },
        { TextEditor::highlightColourId, accent },
        { TextEditor::highlightedTextColourId, 0xffffffff },
        { TextEditor::backgroundColourId, 0xff5d5d5d },
        { TextEditor::textColourId, 0xffffffff },
        { TextEditor::outlineColourId, 0xff000000 },
        { TextEditor::focusedOutlineColourId, 0xffffffff },
        { CaretComponent::caretColourId, 0xffffffff },
        { ComboBox::backgroundColourId, 0xff5d5d5d },
        { ComboBox::buttonColourId, 0xffffffff },
        { ComboBox::textColourId, 0xffffffff },
        { PopupMenu::backgroundColourId, 0xff5d5d5d },
        { PopupMenu::highlightedBackgroundColourId, 0xff505050 },
        { PopupMenu::textColourId, 0xffffffff },
        { ScrollBar::trackColourId, 0xff5d5d5d },
        { ScrollBar::thumbColourId, 0xffffffff },
        { ScrollBar::backgroundColourId, 0x00ffffff },
        { ListBox::backgroundColourId, page },
        { AlertWindow::backgroundColourId, page },
        { AlertWindow::textColourId, 0xffffffff },
        { ProgressBar::backgroundColourId, accent },
        { ProgressBar::foregroundColourId, 0xffffffff },
    };
    for (const auto& [id, argb] : colours)
        setColour(id, Colour(argb));
    // The chooser's title stands on the alert-window grey, its file list on the
    // list grey: both in white, a selected row in a darker blue than the accent.
    zorlook::setChooserColours(*this, { Colours::white, Colours::white, Colour(0xff2d6cc0), Colours::white });
    zorlook::useTypeface(*this, typefaceName);
}

// The frame is always light grey; the window's own colours are not consulted.
void KESTROVANLookAndFeel::drawResizableWindowBorder(Graphics& g, int w, int h, const BorderSize<int>& border,
                                                     ResizableWindow&)
{
    zorlook::drawWindowFrame(g, w, h, border, Colour(0xffa0a0a0));
}

Button* KESTROVANLookAndFeel::createFileBrowserGoUpButton()
{
    return zorlook::createGoUpButton(Colours::white);
}

// The file and row index are unused. Passing *this lets the helper look up colours from this
// look-and-feel.
void KESTROVANLookAndFeel::drawFileBrowserRow(Graphics& g, int width, int height, const File&,
                                              const String& filename, Image* icon, const String& fileSizeDescription,
                                              const String& fileTimeDescription, bool isDirectory,
                                              bool isItemSelected, int, DirectoryContentsDisplayComponent& dcc)
{
    zorlook::drawFileBrowserRow(g, width, height, filename, icon, fileSizeDescription, fileTimeDescription,
                                isDirectory, isItemSelected, dcc, *this);
}

KESTROVANLookAndFeel::~KESTROVANLookAndFeel() = default;

// ---- Helpers ---------------------------------------------------------------------------

Colour KESTROVANLookAndFeel::makeBaseColour(Colour colour, bool over, bool down)
{
    // Pressed wins over hover. contrasting(0.2f) overlays 20% white on a dark colour or 20% black
    // on a light one.
    if (down)
        return colour.contrasting(0.2f);
    if (over)
        return colour.contrasting(0.0f);
    return colour;
}

void KESTROVANLookAndFeel::fillButtonShape(Graphics& g, const Path& outline, Colour base, float h,
                                           bool hasKeyboardFocus)
{
    // The inner highlight's alpha is 0.4 times alpha times brightness squared: an opaque base at
    // brightness 0.5 gives 0.1, and a near-black base gives almost none.
    const float b = base.getBrightness();
    const float a = base.getFloatAlpha();
    g.setColour(base);
    g.fillPath(outline);

    g.setColour(Colours::white.withAlpha(0.4f * a * b * b));
    // The outline is shifted down one pixel and squashed by (h-1.6)/h, so this stroke sits just
    // inside the top edge as a thin highlight.
    g.strokePath(outline, PathStrokeType(1.0f),
                 AffineTransform::translation(0.0f, 1.0f).scaled(1.0f, (h - 1.6f) / h));

    // Keyboard focus turns the outer stroke solid white; otherwise it contrasts with the base at
    // 40% of the base's alpha.
    g.setColour(hasKeyboardFocus ? Colours::white.withAlpha(a) : base.contrasting(1.0f).withAlpha(0.4f * a));
    g.strokePath(outline, PathStrokeType(1.0f));
}

void KESTROVANLookAndFeel::drawBarShape(Graphics& g, float x, float y, float w, float h, float, Colour base,
                                        float strokeWidth)
{
    // A bar no wider or taller than 1.1 stroke widths is skipped entirely.
    if (w <= strokeWidth * 1.1f || h <= strokeWidth * 1.1f)
        return;
    // The fill fades from the base at the top to the base under a faint blue overlay at the
    // bottom.
    g.setGradientFill(ColourGradient::vertical(base, y, base.overlaidWith(Colour(0x070000ff)), y + h));
    g.fillRect(x, y, w, h);
    g.setColour(Colour(0xff444444));
    g.fillRect(0, (int) (h - 1), (int) w, 1);
}

void KESTROVANLookAndFeel::drawLozenge(Graphics& g, float x, float y, float w, float h, const Colour& colour,
                                       float outlineThickness, float cornerSize, bool flatOnLeft, bool flatOnRight,
                                       bool flatOnTop, bool flatOnBottom)
{
    if (w <= outlineThickness || h <= outlineThickness)
        return;
    // A negative cornerSize means half the shorter side, which gives a pill: w 20 and h 16 give cs
    // 8.
    const float cs = cornerSize < 0 ? jmin(w * 0.5f, h * 0.5f) : cornerSize;
    // The width of each side's shading strip. With h 16 and cs 8 it is 12 + 0 = 12; with
    // cornerSize 0 it is 1.75h.
    const float edge = h * 0.75f + (h - cs * 2.0f);
    const Path outline = lozengeOutline(x, y, w, h, cs, flatOnLeft, flatOnRight, flatOnTop, flatOnBottom);

    {
        // The body is the colour from 3% to 97% of the height and a darker version at the very top
        // and bottom edges.
        ColourGradient body(colour.darker(1.0f), 0.0f, y, colour.darker(1.0f), 0.0f, y + h, false);
        body.addColour(0.03, colour);
        body.addColour(0.4, colour);
        body.addColour(0.97, colour);
        g.setGradientFill(body);
        g.fillPath(outline);
    }

    // edge is positive unless cs exceeds 0.875h, which only a large explicit cornerSize can cause.
    if (edge > 0.0f)
    {
        // A radial gradient centred at the strip's inner edge: transparent in the middle and
        // darkening toward the outside.
        ColourGradient shade(Colours::transparentBlack, x + edge, y + h * 0.5f, colour.darker(0.2f), x,
                             y + h * 0.5f, true);
        // jlimit keeps the stop positions in 0..1. For the pill above, cs*0.5/edge is 8*0.5/12 =
        // 0.33, so the transparent stop sits at 0.67.
        shade.addColour(jlimit(0.0, 1.0, 1.0 - (cs * 0.5f) / edge), Colours::transparentBlack);
        shade.addColour(jlimit(0.0, 1.0, 1.0 - (cs * 0.25f) / edge),
                        colour.darker(0.2f).withMultipliedAlpha(0.3f));
        // The shading is drawn only on a side that is fully rounded, clipped to an edge-wide
        // strip.
        if (!(flatOnLeft || flatOnTop || flatOnBottom))
        {
            Graphics::ScopedSaveState state(g);
            g.setGradientFill(shade);
            g.reduceClipRegion((int) x, (int) y, (int) edge, (int) h);
            g.fillPath(outline);
        }
        if (!(flatOnRight || flatOnTop || flatOnBottom))
        {
            // The same gradient is mirrored onto the right edge. The clip is 2 pixels wider to
            // cover the truncation of the float bounds.
            shade.point1.setX(x + w - edge);
            shade.point2.setX(x + w);
            Graphics::ScopedSaveState state(g);
            g.setGradientFill(shade);
            g.reduceClipRegion((int) (x + w - edge), (int) y, (int) (edge + 2), (int) h);
            g.fillPath(outline);
        }
    }

    {
        // Curved sides inset the gloss by 0.4cs so it stays inside the rounding; a flat side lets
        // it run to the edge.
        const float leftIndent = flatOnTop || flatOnLeft ? 0.0f : cs * 0.4f;
        const float rightIndent = flatOnTop || flatOnRight ? 0.0f : cs * 0.4f;
        Path highlight;
        highlight.addRoundedRectangle(x + leftIndent, y + cs * 0.1f, w - (leftIndent + rightIndent), h * 0.4f,
                                      cs * 0.4f, cs * 0.4f, !(flatOnLeft || flatOnTop), !(flatOnRight || flatOnTop),
                                      !(flatOnLeft || flatOnBottom), !(flatOnRight || flatOnBottom));
        // The gloss covers the upper 40% of the height. It starts at a strongly brightened colour
        // at 6% and fades to transparent at 40%.
        g.setGradientFill(ColourGradient::vertical(colour.brighter(10.0f), y + h * 0.06f,
                                                   Colours::transparentWhite, y + h * 0.4f));
        g.fillPath(highlight);
    }

    // withMultipliedAlpha(1.5f) raises a translucent colour's alpha for the outline; an opaque one
    // stays opaque.
    g.setColour(colour.darker(0.4f).withMultipliedAlpha(1.5f));
    g.strokePath(outline, PathStrokeType(outlineThickness));
}

// ---- Scroll bars ---------------------------------------------------------------------

void KESTROVANLookAndFeel::drawScrollbar(Graphics& g, ScrollBar& bar, int x, int y, int width, int height,
                                         bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    // The scroll bar's background is cleared first, then the slot, its shadow, the thumb and the
    // thumb's outline are painted in that order.
    g.fillAll(bar.findColour(ScrollBar::backgroundColourId));
    // The slot is inset 1 pixel only when both sides exceed 15 pixels. The thumb sits 1 pixel
    // further inside the slot.
    const float slotIndent = jmin(width, height) > 15 ? 1.0f : 0.0f;
    const float thumbIndent = slotIndent + 1.0f;
    Path slot, thumb;
    float gx1 = 0, gy1 = 0, gx2 = 0, gy2 = 0;
    if (vertical)
    {
        slot.addRoundedRectangle(x + slotIndent, y + slotIndent, width - 2 * slotIndent, height - 2 * slotIndent,
                                 (width - 2 * slotIndent) * 0.5f);
        // A zero thumb size leaves the thumb path empty, so the fills and stroke of the thumb
        // below draw nothing.
        if (thumbSize > 0)
            thumb.addRoundedRectangle(x + thumbIndent, thumbStart + thumbIndent, width - 2 * thumbIndent,
                                      thumbSize - 2 * thumbIndent, (width - 2 * thumbIndent) * 0.5f);
        // Gradient coordinates run across the bar's thickness: x for a vertical bar, y for a
        // horizontal one.
        gx1 = (float) x;
        gx2 = x + width * 0.7f;
    }
    else
    {
        slot.addRoundedRectangle(x + slotIndent, y + slotIndent, width - 2 * slotIndent, height - 2 * slotIndent,
                                 (height - 2 * slotIndent) * 0.5f);
        if (thumbSize > 0)
            thumb.addRoundedRectangle(thumbStart + thumbIndent, y + thumbIndent, thumbSize - 2 * thumbIndent,
                                      height - 2 * thumbIndent, (height - 2 * thumbIndent) * 0.5f);
        gy1 = (float) y;
        gy2 = y + height * 0.7f;
    }
    const Colour thumbColour = bar.findColour(ScrollBar::thumbColourId);
    const Colour track = bar.findColour(ScrollBar::trackColourId);
    // Both ends are the track colour, so the slot fill is flat.
    g.setGradientFill(ColourGradient(track, gx1, gy1, track, gx2, gy2, false));
    g.fillPath(slot);
    if (vertical)
    {
        // The second pass reuses the coordinates, now from 60% of the thickness to the far side,
        // for a soft shadow on that side of the slot.
        gx1 = x + width * 0.6f;
        gx2 = (float) (x + width);
    }
    else
    {
        gy1 = y + height * 0.6f;
        gy2 = (float) (y + height);
    }
    g.setGradientFill(ColourGradient(Colours::transparentBlack, gx1, gy1, Colour(0x19000000), gx2, gy2, false));
    g.fillPath(slot);
    g.setColour(thumbColour);
    g.fillPath(thumb);
    g.setGradientFill(ColourGradient(Colour(0x00000000), gx1, gy1, Colours::transparentBlack, gx2, gy2, false));
    {
        Graphics::ScopedSaveState state(g);
        if (vertical)
            g.reduceClipRegion(x + width / 2, y, width, height);
        else
            g.reduceClipRegion(x, y + height / 2, width, height);
        g.fillPath(thumb);
    }
    // A thin 30%-black outline separates the white thumb from the slot.
    g.setColour(Colour(0x4c000000));
    g.strokePath(thumb, PathStrokeType(0.4f));
}

// ---- Buttons -------------------------------------------------------------------------

void KESTROVANLookAndFeel::drawButtonBackground(Graphics& g, Button& button, const Colour& backgroundColour,
                                                bool highlighted, bool down)
{
    // A disabled button is drawn at half alpha, an enabled one at 90%. Pressed contrasts by 0.2
    // and hover by 0.1.
    Colour base = backgroundColour.withMultipliedAlpha(button.isEnabled() ? 0.9f : 0.5f);
    if (down)
        base = base.contrasting(0.2f);
    else if (highlighted)
        base = base.contrasting(0.1f);
    // One pixel is taken off each size and the shape is offset by 0.5, so the 1-pixel strokes fall
    // on pixel centres. A button 1 pixel or smaller in either size draws nothing.
    const float w = (float) button.getWidth() - 1.0f, h = (float) button.getHeight() - 1.0f;
    if (w <= 0 || h <= 0)
        return;
    // The corner radius is half the shorter side, so a free-standing button is a pill. Connected
    // edges square the corners on their side.
    const float corner = jmin(w, h) * 0.5f;
    Path outline;
    outline.addRoundedRectangle(0.5f, 0.5f, w, h, corner, corner,
                                !(button.isConnectedOnLeft() || button.isConnectedOnTop()),
                                !(button.isConnectedOnRight() || button.isConnectedOnTop()),
                                !(button.isConnectedOnLeft() || button.isConnectedOnBottom()),
                                !(button.isConnectedOnRight() || button.isConnectedOnBottom()));
    fillButtonShape(g, outline, base, h, button.hasKeyboardFocus(true));
}

void KESTROVANLookAndFeel::drawToggleButton(Graphics& g, ToggleButton& button, bool highlighted, bool down)
{
    if (button.hasKeyboardFocus(true))
    {
        g.setColour(button.findColour(TextEditor::focusedOutlineColourId));
        g.drawRect(button.getLocalBounds());
    }
    // The font is 15 pixels, or 75% of the height on short buttons: height 24 gives 15 and height
    // 16 gives 12. The tick area is 10% larger than the font.
    const float fontSize = jmin(15.0f, button.getHeight() * 0.75f);
    const float tickWidth = fontSize * 1.1f;
    drawTickBox(g, button, 4.0f, (button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                button.getToggleState(), button.isEnabled(), highlighted, down);
    g.setColour(button.findColour(ToggleButton::textColourId));
    g.setFont(fontSize);
    if (!button.isEnabled())
        g.setOpacity(0.5f);
    // The text starts 5 pixels past the tick area and may wrap over up to 10 lines.
    g.drawFittedText(button.getButtonText(), (int) tickWidth + 5, 0, button.getWidth(), button.getHeight(),
                     Justification::centredLeft, 10);
}

void KESTROVANLookAndFeel::drawTickBox(Graphics& g, Component& component, float x, float y, float w, float h,
                                       bool ticked, bool, bool, bool)
{
    // The disc is 70% of the tick area, placed at its left and centred vertically. Hover and press
    // come from the component itself, not from the ignored flags.
    const float box = w * 0.7f;
    Colour colour = makeBaseColour(component.findColour(Slider::thumbColourId), overAndEnabled(component),
                                   downAndEnabled(component));
    if (!component.isEnabled())
        colour = colour.withMultipliedBrightness(0.5f);
    g.setColour(colour);
    g.fillEllipse(x, y + (h - box) * 0.5f, box, box);
    if (ticked)
    {
        Path tick;
        // The tick is drawn in a 9-unit square and scaled to the tick area, so it overhangs the
        // disc to its right.
        tick.startNewSubPath(1.5f, 3.0f);
        tick.lineTo(3.0f, 6.0f);
        tick.lineTo(6.0f, 0.0f);
        g.setColour(Colour(accent));
        g.strokePath(tick, PathStrokeType(2.5f), AffineTransform::scale(w / 9.0f, h / 9.0f).translated(x, y));
    }
}

// ---- Alert boxes and menus -------------------------------------------------------------

void KESTROVANLookAndFeel::drawAlertBox(Graphics& g, AlertWindow& alert, const Rectangle<int>& textArea,
                                        TextLayout& textLayout)
{
    g.fillAll(alert.findColour(AlertWindow::backgroundColourId));
    // The icon is at most 110 pixels. With extra components or more than two buttons, it is also
    // capped at the text height plus 50.
    int iconSize = jmin(110, alert.getHeight() + 20);
    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = jmin(iconSize, textArea.getHeight() + 50);
    // The icon square starts at minus a tenth of its size, so it pokes past the window's top-left
    // corner: 110 gives (-11, -11).
    const Rectangle<int> iconRect(iconSize / -10, iconSize / -10, iconSize, iconSize);

    const auto type = alert.getAlertType();
    if (type != MessageBoxIconType::NoIcon)
    {
        Path icon;
        char character;
        Colour colour;
        if (type == MessageBoxIconType::WarningIcon)
        {
            character = '!';
            colour = Colour(0x55ff5555);
            icon.addTriangle((float) iconRect.getCentreX(), (float) iconRect.getY(), (float) iconRect.getRight(),
                             (float) iconRect.getBottom(), (float) iconRect.getX(), (float) iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners(5.0f);
        }
        else
        {
            // Info draws 'i'; any other non-warning type draws '?'.
            character = type == MessageBoxIconType::InfoIcon ? 'i' : '?';
            colour = Colour(accent);
            icon.addEllipse(iconRect.toFloat());
        }
        GlyphArrangement glyphs;
        glyphs.addFittedText(Font((float) iconRect.getHeight() * 0.9f, Font::bold), String::charToString((juce_wchar) character),
                             (float) iconRect.getX(), (float) iconRect.getY(), (float) iconRect.getWidth(),
                             (float) iconRect.getHeight(), Justification::centred, 1);
        // The glyph outline is appended to the icon path. Even-odd filling then cuts the character
        // out of the shape rather than painting over it.
        glyphs.createPath(icon);
        icon.setUsingNonZeroWinding(false);
        g.setColour(colour);
        g.fillPath(icon);
    }

    g.setColour(alert.findColour(AlertWindow::textColourId));
    // With an icon the text moves 100 pixels right and loses 60 of its width; in both cases it
    // moves 20 pixels down.
    const Rectangle<int> area = type != MessageBoxIconType::NoIcon
                                    ? Rectangle<int>(textArea.getX() + 100, textArea.getY() + 20,
                                                     textArea.getWidth() - 60, textArea.getHeight())
                                    : Rectangle<int>(textArea.getX(), textArea.getY() + 20, textArea.getWidth(),
                                                     textArea.getHeight());
    textLayout.draw(g, area.toFloat());
}

void KESTROVANLookAndFeel::drawPopupMenuBackground(Graphics& g, int width, int height)
{
    g.fillAll(findColour(PopupMenu::backgroundColourId));
    // The menu border is the text colour at 60% alpha.
    g.setColour(findColour(PopupMenu::textColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height);
}

void KESTROVANLookAndFeel::drawMenuBarBackground(Graphics& g, int width, int height, bool, MenuBarComponent& bar)
{
    if (!bar.isEnabled())
    {
        g.fillAll(Colour(page));
        return;
    }
    // The bar is widened by 4 pixels on each side so its side edges fall outside the component.
    drawBarShape(g, -4.0f, 0.0f, (float) width + 8.0f, (float) height, 0.0f, Colour(page), 0.4f);
}

// ---- Combo boxes, labels, sliders ---------------------------------------------------------

void KESTROVANLookAndFeel::drawComboBox(Graphics& g, int width, int height, bool isButtonDown, int bx, int by, int bw,
                                        int bh, ComboBox& box)
{
    g.fillAll(box.findColour(ComboBox::backgroundColourId));
    // A focused, enabled box gets a 2-pixel frame in the button colour; otherwise it gets a
    // 1-pixel outline.
    if (box.isEnabled() && box.hasKeyboardFocus(false))
    {
        g.setColour(box.findColour(ComboBox::buttonColourId));
        g.drawRect(0, 0, width, height, 2);
    }
    else
    {
        g.setColour(box.findColour(ComboBox::outlineColourId));
        g.drawRect(0, 0, width, height);
    }
    const bool enabled = box.isEnabled();
    // t is both the inset and the outline thickness of the button: 0.5 when enabled, 1.2 while
    // pressed and 0.3 when disabled.
    const float t = enabled ? (isButtonDown ? 1.2f : 0.5f) : 0.3f;
    const Colour base = makeBaseColour(box.findColour(ComboBox::buttonColourId), false, isButtonDown)
                            .withMultipliedAlpha(enabled ? 1.0f : 0.5f);
    // All four edges are flat, so the lozenge has square corners; -1 lets drawLozenge pick the
    // corner size.
    drawLozenge(g, bx + t, by + t, bw - 2 * t, bh - 2 * t, base, t, -1.0f, true, true, true, true);
    if (enabled)
    {
        const float x = (float) bx, y = (float) by, w = (float) bw, h = (float) bh;
        Path arrows;
        // Two triangles, one pointing up and one pointing down, centred in the button. They are
        // omitted when the box is disabled.
        arrows.addTriangle(x + w * 0.5f, y + h * 0.25f, x + w * 0.7f, y + h * 0.45f, x + w * 0.3f, y + h * 0.45f);
        arrows.addTriangle(x + w * 0.5f, y + h * 0.75f, x + w * 0.7f, y + h * 0.55f, x + w * 0.3f, y + h * 0.55f);
        g.setColour(box.findColour(ComboBox::arrowColourId));
        g.fillPath(arrows);
    }
}

void KESTROVANLookAndFeel::drawLabel(Graphics& g, Label& label)
{
    g.fillAll(label.findColour(Label::backgroundColourId));
    if (!label.isBeingEdited())
    {
        // A disabled label's text and outline drop to 20% alpha.
        const float alpha = label.isEnabled() ? 1.0f : 0.2f;
        const Font font(getLabelFont(label));
        g.setColour(label.findColour(Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // The line count is the area height over the font height, at least 1: a 24-pixel area with
        // a 15-pixel font allows 1 line.
        g.drawFittedText(label.getText(), area, label.getJustificationType(),
                         jmax(1, (int) ((float) area.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
        g.setColour(label.findColour(Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

void KESTROVANLookAndFeel::drawLinearSliderBackground(Graphics& g, int x, int y, int width, int height, float, float,
                                                      float, const Slider::SliderStyle style, Slider& slider)
{
    // The radius is at most 7 and at most half the slider's width and height, so a 10-pixel-high
    // slider gets 5.
    const float r = (float) jmin(7, slider.getWidth() / 2, slider.getHeight() / 2);
    // The track is darkened by a 10% black overlay when enabled and 50% when disabled.
    const Colour c = slider.findColour(Slider::trackColourId)
                         .overlaidWith(Colours::black.withAlpha(slider.isEnabled() ? 0.1f : 0.5f));
    Path track;
    // The track is r thick and extends r/2 past each end, so the round thumb is still on it at
    // either extreme.
    if (slider.isHorizontal() || style == Slider::LinearBar)
        track.addRoundedRectangle(x - r * 0.5f, y + height * 0.5f - r * 0.5f, width + r, r, 5.0f);
    else
        track.addRoundedRectangle(x + width * 0.5f - r * 0.5f, y - r * 0.5f, r, height + r, 5.0f);
    g.setGradientFill(ColourGradient(c, 0.0f, 0.0f, c, 0.0f, (float) height, false));
    g.fillPath(track);
    g.setColour(Colour(0x4c000000));
    g.strokePath(track, PathStrokeType(0.5f));
}

void KESTROVANLookAndFeel::drawLinearSliderThumb(Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                 float minSliderPos, float maxSliderPos,
                                                 const Slider::SliderStyle style, Slider& slider)
{
    const float r = (float) jmin(7, slider.getWidth() / 2, slider.getHeight() / 2);
    // Hover and press change the knob only while the slider is enabled. A disabled knob drops to
    // 40% brightness.
    Colour knob = makeBaseColour(slider.findColour(Slider::thumbColourId), overAndEnabled(slider),
                                 downAndEnabled(slider));
    if (!slider.isEnabled())
        knob = knob.withMultipliedBrightness(0.4f);
    if (style == Slider::LinearHorizontal || style == Slider::LinearVertical)
    {
        g.setColour(knob);
        if (style == Slider::LinearHorizontal)
            g.fillEllipse(sliderPos - r, y + height * 0.5f - r, 2 * r, 2 * r);
        else
            g.fillEllipse(x + width * 0.5f - r, sliderPos - r, 2 * r, 2 * r);
        return;
    }
    // Styles other than plain horizontal or vertical use the JUCE V2 drawing.
    LookAndFeel_V2::drawLinearSliderThumb(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

// ---- Window, tabs, table header, progress bar -----------------------------------------------

void KESTROVANLookAndFeel::drawDocumentWindowTitleBar(DocumentWindow& window, Graphics& g, int w, int h,
                                                      int titleSpaceX, int titleSpaceW, const Image* icon,
                                                      bool drawTitleTextOnLeft)
{
    // A zero-area title bar draws nothing.
    if (w * h == 0)
        return;
    const bool active = window.isActiveWindow();
    const Colour background = window.getBackgroundColour();
    g.setGradientFill(ColourGradient::vertical(background, 0.0f, background.contrasting(0.0f), (float) h));
    g.fillAll();
    const Font font((float) h * 0.65f, Font::bold);
    g.setFont(font);
    int textW = font.getStringWidth(window.getName());
    int iconW = 0, iconH = 0;
    if (icon != nullptr)
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font height with its aspect ratio kept, plus a 4-pixel gap
        // before the text.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }
    // Text and icon together are capped at the title space. They are centred unless told to sit
    // left, then pulled left if they overrun: w 400, space 40+300, width 100 gives x 150.
    textW = jmin(titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : jmax(titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;
    if (icon != nullptr)
    {
        // An inactive window's icon is drawn at 60% opacity.
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (h - iconH) / 2, iconW, iconH, RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }
    g.setColour(window.findColour(DocumentWindow::textColourId));
    g.drawText(window.getName(), textX, 0, textW, h, Justification::centredLeft, true);
}

void KESTROVANLookAndFeel::drawTabAreaBehindFrontButton(TabbedButtonBar& bar, Graphics& g, int w, int h)
{
    // The shadow covers 20% of the bar's depth on the side facing the content. Its start alpha is
    // 0 while the bar is enabled, so it only shows, at 15% black, when the bar is disabled.
    const float shadowSize = 0.2f;
    Rectangle<int> shadowRect, line;
    ColourGradient gradient(Colours::black.withAlpha(bar.isEnabled() ? 0.0f : 0.15f), 0, 0, Colours::transparentBlack,
                            0, 0, false);
    switch (bar.getOrientation())
    {
    case TabbedButtonBar::TabsAtLeft:
        gradient.point1.x = (float) w;
        gradient.point2.x = w * (1.0f - shadowSize);
        shadowRect.setBounds((int) gradient.point2.x, 0, w - (int) gradient.point2.x, h);
        line.setBounds(w - 1, 0, 1, h);
        break;
    case TabbedButtonBar::TabsAtRight:
        gradient.point2.x = w * shadowSize;
        shadowRect.setBounds(0, 0, (int) gradient.point2.x, h);
        line.setBounds(0, 0, 1, h);
        break;
    case TabbedButtonBar::TabsAtTop:
        // For tabs at the top with h 30, the gradient runs from y 30 up to y 24, and the 1-pixel
        // line is row 29.
        gradient.point1.y = (float) h;
        gradient.point2.y = h * (1.0f - shadowSize);
        shadowRect.setBounds(0, (int) gradient.point2.y, w, h - (int) gradient.point2.y);
        line.setBounds(0, h - 1, w, 1);
        break;
    case TabbedButtonBar::TabsAtBottom:
        gradient.point2.y = h * shadowSize;
        shadowRect.setBounds(0, 0, w, (int) gradient.point2.y);
        line.setBounds(0, 0, w, 1);
        break;
    default:
        break;
    }
    g.setGradientFill(gradient);
    // The shadow rectangle is grown by 2 pixels on every side to cover the gaps left by truncating
    // the gradient points.
    g.fillRect(shadowRect.expanded(2, 2));
    g.setColour(Colour(0xff444444));
    g.fillRect(line);
}

void KESTROVANLookAndFeel::fillTabButtonShape(TabBarButton& button, Graphics& g, const Path& path, bool, bool)
{
    g.setColour(button.getTabBackgroundColour());
    g.fillPath(path);
    const bool front = button.isFrontTab();
    const auto& bar = button.getTabbedButtonBar();
    Colour outline = bar.findColour(front ? TabbedButtonBar::frontOutlineColourId : TabbedButtonBar::tabOutlineColourId);
    if (!button.isEnabled())
        outline = outline.withMultipliedAlpha(0.5f);
    g.setColour(outline);
    // The front tab is outlined at 1 pixel and the others at 0.5. A disabled tab's outline is at
    // half alpha.
    g.strokePath(path, PathStrokeType(front ? 1.0f : 0.5f));
}

void KESTROVANLookAndFeel::drawTableHeaderBackground(Graphics& g, TableHeaderComponent& header)
{
    g.fillAll(Colour(0xffffffff));
    g.setColour(Colour(page));
    g.fillRect(header.getLocalBounds().removeFromBottom(1));
    // Counts only visible columns, from the last down. Each gets a page-grey rule on its right
    // edge.
    for (int i = header.getNumColumns(true); --i >= 0;)
        g.fillRect(header.getColumnPosition(i).removeFromRight(1));
}

void KESTROVANLookAndFeel::drawProgressBar(Graphics& g, ProgressBar& bar, int width, int height, double progress,
                                           const String& textToShow)
{
    const Colour background = bar.findColour(ProgressBar::backgroundColourId);
    const Colour foreground = bar.findColour(ProgressBar::foregroundColourId);
    g.fillAll(background);
    // The percentage goes off once: switching it repaints the bar, so doing it on every paint would never stop.
    static const Identifier percentageOff("zorPercentageOff");
    if (!bar.getProperties().contains(percentageOff))
    {
        bar.getProperties().set(percentageOff, true);
        bar.setPercentageDisplay(false);
    }

    // A determinate value fills a square lozenge across progress times (width - 2), clamped to the
    // bar: width 202 and progress 0.25 fill 50 pixels.
    if (progress >= 0.0 && progress < 1.0)
    {
        drawLozenge(g, 1.0f, 1.0f, (float) jlimit(0.0, width - 2.0, progress * (width - 2.0)), height - 2.0f,
                    foreground, 0.5f, 0.0f, true, true, true, true);
    }
    else if (width > 0 && height > 0)
    {
        // A negative progress or one of at least 1 shows moving stripes instead. A full-width
        // lozenge is drawn into an image, which is then tiled through the stripe shapes.
        Image stripes(Image::ARGB, width, height, true);
        {
            Graphics ig(stripes);
            drawLozenge(ig, 1.0f, 1.0f, width - 2.0f, height - 2.0f, foreground, 0.5f, 0.0f, true, true, true, true);
        }
        // Stripes repeat every two heights. The millisecond counter divided by 15 shifts them one
        // pixel every 15 ms, wrapping at the period, so repeated repaints animate them.
        const int s = 2 * height;
        const int offset = (int) (Time::getMillisecondCounter() / 15) % s;
        Path p;
        for (int x = -offset; x < width + s; x += s)
            p.addQuadrilateral((float) x, 0.0f, x + s * 0.5f, 0.0f, (float) x, (float) height, x - s * 0.5f,
                               (float) height);
        g.setTiledImageFill(stripes, 0, 0, 0.85f);
        g.fillPath(p);
    }

    if (textToShow.isNotEmpty())
    {
        // The text colour is picked to contrast with both the background and the foreground.
        g.setColour(Colour::contrasting(background, foreground));
        g.setFont((float) height * 0.6f);
        g.drawText(textToShow, 0, 0, width, height, Justification::centred, false);
    }
}

void KESTROVANLookAndFeel::drawHeaderColumn(Graphics& g, const String& columnName, int, int width, int height, bool,
                                            bool, int columnFlags)
{
    // Contents are inset 4 pixels from each side; negative sizes are clamped to zero.
    Rectangle<int> area(4, 0, jmax(width - 8, 0), jmax(height, 0));
    const bool forwards = (columnFlags & 0x20) != 0;
    const bool backwards = (columnFlags & 0x40) != 0;
    if (forwards || backwards)
    {
        Path triangle;
        // The triangle points upward when forwards is set and downward when backwards is set. It
        // is scaled into a square of half the header height at the right, shrunk by 2 pixels.
        triangle.addTriangle(0.0f, 0.0f, 0.5f, backwards ? 0.8f : -0.8f, 1.0f, 0.0f);
        const auto arrowArea = area.removeFromRight(jmin(area.getWidth(), height / 2)).reduced(2).toFloat();
        g.setColour(Colour(0x99000000));
        g.fillPath(triangle, triangle.getTransformToScaleToFit(arrowArea, true));
    }
    g.setColour(Colours::black);
    g.setFont(Font(15.0f));
    g.drawFittedText(columnName, area, Justification::centredLeft, 1);
}
