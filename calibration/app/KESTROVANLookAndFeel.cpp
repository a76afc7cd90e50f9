/*
 * A JUCE look-and-feel that sets a fixed palette of colour ids in its constructor and then
 * overrides drawing for window frames, scrollbars, buttons, tick boxes, alert boxes, popup and bar
 * menus, combo boxes, labels, linear sliders, title bars, tabs and progress bars. Most draw
 * methods read their colours back through findColour, so the palette set at construction flows
 * into them unless a component overrides an id. Slider thumbs reuse the outlined glass-pointer
 * shapes, and the progress bar reuses drawGlassLozenge. The small helpers in the anonymous
 * namespaces are shared by the slider and pointer code. The only state kept between paints is a
 * marker stored in each progress bar's properties.
 */
#include "KESTROVANLookAndFeel.h"

#include "widgets/ProgramLook.h"

namespace qly {

KESTROVANLookAndFeel::KESTROVANLookAndFeel()
{
    using C = juce::Colour;
    // clear has a zero alpha byte, so the slider text-box outline and background set from it draw
    // nothing visible; field is the shared grey for editors, combo boxes, menus and scrollbar
    // tracks.
    const C white(0xffffffff), accentColour(accent), clear(0x00222222), field(0xff5d5d5d);
    setColour(juce::TextButton::buttonColourId, accentColour);
    setColour(juce::TextButton::buttonOnColourId, accentColour);
    setColour(juce::TextButton::textColourOnId, white);
    setColour(juce::TextButton::textColourOffId, white);
    setColour(juce::DocumentWindow::textColourId, white);
    setColour(juce::GroupComponent::outlineColourId, white);
    setColour(juce::GroupComponent::textColourId, white);
    setColour(juce::ToggleButton::textColourId, white);
    setColour(juce::Label::textColourId, white);
    setColour(juce::Label::textWhenEditingColourId, white);
    setColour(juce::Slider::textBoxTextColourId, white);
    setColour(juce::Slider::textBoxOutlineColourId, clear);
    setColour(juce::Slider::textBoxBackgroundColourId, clear);
    setColour(juce::Slider::textBoxHighlightColourId, accentColour);
    setColour(juce::Slider::trackColourId, accentColour);
    setColour(juce::Slider::thumbColourId, white);
    setColour(juce::TextEditor::highlightColourId, accentColour);
    setColour(juce::TextEditor::highlightedTextColourId, white);
    setColour(juce::TextEditor::backgroundColourId, field);
    setColour(juce::TextEditor::textColourId, white);
    setColour(juce::TextEditor::outlineColourId, C(0xff000000));
    setColour(juce::TextEditor::focusedOutlineColourId, white);
    setColour(juce::CaretComponent::caretColourId, white);
    setColour(juce::ComboBox::backgroundColourId, field);
    setColour(juce::ComboBox::buttonColourId, white);
    setColour(juce::ComboBox::textColourId, white);
    setColour(juce::PopupMenu::backgroundColourId, field);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, C(0xff505050));
    setColour(juce::PopupMenu::textColourId, white);
    setColour(juce::PopupMenu::headerTextColourId, white);
    setColour(juce::ScrollBar::trackColourId, field);
    setColour(juce::ScrollBar::thumbColourId, white);
    setColour(juce::AlertWindow::backgroundColourId, C(0xff222222));
    setColour(juce::AlertWindow::textColourId, white);
    setColour(juce::ProgressBar::backgroundColourId, accentColour);
    setColour(juce::ProgressBar::foregroundColourId, white);
    setColour(juce::ResizableWindow::backgroundColourId, C(0xff000000));
    // The chooser's title stands on the alert-window grey; its list keeps the
    // framework's white background and dark texts.
    zorlook::setChooserColours(*this, { white, C(0xff000000), accentColour.withAlpha(0.5f), C(0xff000000) });
    zorlook::useTypeface(*this, typefaceName);
}

void KESTROVANLookAndFeel::drawResizableWindowBorder(juce::Graphics& g, int w, int h,
                                                     const juce::BorderSize<int>& border, juce::ResizableWindow&)
{
    // The frame colour is fixed here, so it does not follow any colour id set on the window.
    zorlook::drawWindowFrame(g, w, h, border, juce::Colour(0xffa0a0a0));
}

juce::Button* KESTROVANLookAndFeel::createFileBrowserGoUpButton()
{
    // The go-up button in file browsers is built with a white colour, matching the white text used
    // throughout the palette.
    return zorlook::createGoUpButton(juce::Colours::white);
}

void KESTROVANLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                         int height, bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    // The whole bar area is cleared to the bar's background colour first, so the rounded slot's
    // corners show that colour.
    g.fillAll(bar.findColour(juce::ScrollBar::backgroundColourId));

    // Thin bars get no slot inset: a 12 px bar has slotIndent 0 and thumbIndent 1, while a 20 px
    // bar has 1 and 2, so the thumb always sits one pixel inside the slot.
    const float slotIndent = juce::jmin(width, height) > 15 ? 1.0f : 0.0f;
    const float thumbIndent = slotIndent + 1.0f;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    juce::Path slot, thumb;
    // Only one axis of these gradient points is set per orientation; the other stays 0, so the
    // gradient runs across the bar's thickness, not along its length.
    float gx1 = 0.0f, gy1 = 0.0f, gx2 = 0.0f, gy2 = 0.0f;
    if (vertical)
    {
        slot.addRoundedRectangle(fx + slotIndent, fy + slotIndent, fw - 2 * slotIndent, fh - 2 * slotIndent,
                                 (fw - 2 * slotIndent) * 0.5f);
        // With thumbSize 0 the thumb path stays empty, so the fill and stroke of it at the end
        // draw nothing.
        if (thumbSize > 0)
            thumb.addRoundedRectangle(fx + thumbIndent, (float) thumbStart + thumbIndent, fw - 2 * thumbIndent,
                                      (float) thumbSize - 2 * thumbIndent, (fw - 2 * thumbIndent) * 0.5f);
        // The first track gradient spans the near 70% of the width; for fw = 20 it runs from x to
        // x + 14.
        gx1 = fx;
        gx2 = fx + fw * 0.7f;
    }
    else
    {
        slot.addRoundedRectangle(fx + slotIndent, fy + slotIndent, fw - 2 * slotIndent, fh - 2 * slotIndent,
                                 (fh - 2 * slotIndent) * 0.5f);
        if (thumbSize > 0)
            thumb.addRoundedRectangle((float) thumbStart + thumbIndent, fy + thumbIndent,
                                      (float) thumbSize - 2 * thumbIndent, fh - 2 * thumbIndent,
                                      (fh - 2 * thumbIndent) * 0.5f);
        gy1 = fy;
        gy2 = fy + fh * 0.7f;
    }

    const juce::Colour thumbColour = bar.findColour(juce::ScrollBar::thumbColourId);
    juce::Colour track1, track2;
    // The constructor sets ScrollBar::trackColourId on this look-and-feel, so the flat field
    // colour is used here; the shaded pair below applies only when neither the bar nor this object
    // has that id set.
    if (bar.isColourSpecified(juce::ScrollBar::trackColourId) || isColourSpecified(juce::ScrollBar::trackColourId))
        track1 = track2 = bar.findColour(juce::ScrollBar::trackColourId);
    else
    {
        track1 = thumbColour.overlaidWith(juce::Colour(0x44000000));
        track2 = thumbColour.overlaidWith(juce::Colour(0x19000000));
    }
    g.setGradientFill(juce::ColourGradient(track1, gx1, gy1, track2, gx2, gy2, false));
    g.fillPath(slot);

    // A second pass darkens the far 40% of the slot; for fw = 20 the shade runs from x + 12 to x +
    // 20.
    if (vertical)
    {
        gx1 = fx + fw * 0.6f;
        gx2 = fx + fw;
    }
    else
    {
        gy1 = fy + fh * 0.6f;
        gy2 = fy + fh;
    }
    g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, gx1, gy1, juce::Colour(0x19000000), gx2,
                                           gy2, false));
    g.fillPath(slot);

    // The thumb is flat: no shading on its far half.
    g.setColour(thumbColour);
    g.fillPath(thumb);
    // The thumb gets a thin translucent dark outline over its flat fill.
    g.setColour(juce::Colour(0x4c000000));
    g.strokePath(thumb, juce::PathStrokeType(0.4f));
}

void KESTROVANLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // The base alpha is 0.9 when enabled and 0.5 when disabled; an untoggled button is multiplied
    // again by 0.75 (0.9 × 0.75 = 0.675), while a toggled one is replaced by toggledOn and drops
    // those alphas.
    juce::Colour base = backgroundColour.withMultipliedAlpha(button.isEnabled() ? 0.9f : 0.5f);
    if (button.getToggleState())
        base = juce::Colour(toggledOn);
    else
        base = base.withMultipliedAlpha(0.75f);
    // Pressed wins over hover: down shifts the colour by 0.2 toward contrast, hover only by 0.1.
    if (down)
        base = base.contrasting(0.2f);
    else if (highlighted)
        base = base.contrasting(0.1f);

    // One pixel is taken off so the outline, drawn from 0.5 with a 1 px stroke, stays inside the
    // button; a button 1 px wide or tall draws nothing.
    const float w = (float) button.getWidth() - 1.0f, h = (float) button.getHeight() - 1.0f;
    if (w <= 0.0f || h <= 0.0f)
        return;
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path outline;
    // Corners touching a connected neighbour stay square; a button connected only on the left
    // rounds just its top-right and bottom-right corners.
    outline.addRoundedRectangle(0.5f, 0.5f, w, h, 2.0f, 2.0f, !(left || top), !(right || top), !(left || bottom),
                                !(right || bottom));
    g.setColour(base);
    g.fillPath(outline);

    const float alpha = base.getFloatAlpha();
    const float brightness = base.getBrightness();
    // The inner highlight's alpha is 0.4 × alpha × brightness², so a base of alpha 0.675 and
    // brightness 1 gives 0.27, and dark buttons get almost none.
    g.setColour(juce::Colours::white.withAlpha(0.4f * alpha * brightness * brightness));
    // The highlight is moved down 1 px and squeezed by (h − 1.6) / h, about 0.93 for h = 23, so it
    // sits just inside the outer outline.
    g.strokePath(outline, juce::PathStrokeType(1.0f),
                 juce::AffineTransform::translation(0.0f, 1.0f).scaled(1.0f, (h - 1.6f) / h));
    // A focused button gets a white outline; otherwise the outline is the base's contrasting
    // colour at 40% of its alpha.
    if (button.hasKeyboardFocus(true))
        g.setColour(juce::Colours::white.withAlpha(alpha));
    else
        g.setColour(base.contrasting(1.0f).withAlpha(0.4f * alpha));
    g.strokePath(outline, juce::PathStrokeType(1.0f));
}

void KESTROVANLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                       float h, bool ticked, bool isEnabled, bool, bool)
{
    // The box is 70% of w and centred vertically; for w = h = 20 it is 14 px square at y + 3.
    const float box = 0.7f * w;
    const juce::Colour accentColour(accent);
    // The box colour comes from accent alone, halved in brightness when disabled, and ignores the
    // component's colour ids.
    g.setColour(isEnabled ? accentColour : accentColour.withMultipliedBrightness(0.5f));
    g.fillRoundedRectangle(x, y + (h - box) / 2, box, box, 1.0f);
    if (!ticked)
        return;

    // The tick colour is the component's Slider::thumbColourId, which the constructor sets to
    // white.
    juce::Colour tickColour = component.findColour(juce::Slider::thumbColourId);
    if (component.isEnabled() && component.isMouseButtonDown())
        tickColour = tickColour.contrasting(0.2f);
    if (!component.isEnabled())
        tickColour = tickColour.withMultipliedBrightness(0.5f);
    juce::Path path;
    // The tick is drawn in a 9 × 9 unit space and then scaled by w / 9 and h / 9 and moved to (x,
    // y).
    path.startNewSubPath(1.5f, 3.0f);
    path.lineTo(3.0f, 6.0f);
    path.lineTo(6.0f, 0.0f);
    g.setColour(tickColour);
    g.strokePath(path, juce::PathStrokeType(2.5f), juce::AffineTransform::scale(w / 9, h / 9).translated(x, y));
}

void KESTROVANLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    g.fillAll(alert.findColour(juce::AlertWindow::backgroundColourId));

    // The icon is capped at 110 px; with extra components or more than two buttons it is also
    // capped at the text height plus 50, so a 40 px text area gives 90.
    int iconSize = juce::jmin(alert.getHeight() + 20, 110);
    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        iconSize = juce::jmin(iconSize, textArea.getHeight() + 50);
    // The icon square starts at minus a tenth of its size, so it pokes past the top-left corner;
    // for 110 it starts at (−11, −11).
    const juce::Rectangle<int> iconRect(iconSize / -10, iconSize / -10, iconSize, iconSize);

    int iconSpace = 0;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        juce::Path icon;
        juce::Colour colour(accent);
        char character = '?';
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            // Warnings use a translucent colour and a rounded triangle; every other icon type
            // draws a circle.
            colour = juce::Colour(0x55ff5555);
            character = '!';
            icon.addTriangle((float) iconRect.getCentreX(), (float) iconRect.getY(), (float) iconRect.getRight(),
                             (float) iconRect.getBottom(), (float) iconRect.getX(), (float) iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners(5.0f);
        }
        else
        {
            // Any type other than InfoIcon, including QuestionIcon, shows '?'.
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse(iconRect.toFloat());
        }
        juce::GlyphArrangement glyphs;
        // The character goes through uint8 before widening, so it is taken as an unsigned byte.
        glyphs.addFittedText(juce::Font((float) iconRect.getHeight() * 0.9f, juce::Font::bold),
                             juce::String::charToString((juce::juce_wchar) (juce::uint8) character),
                             (float) iconRect.getX(), (float) iconRect.getY(), (float) iconRect.getWidth(),
                             (float) iconRect.getHeight(), juce::Justification::centred, false);
        // createPath adds the glyph outlines to the icon path, and even-odd winding then makes the
        // letter a hole through the triangle or circle.
        glyphs.createPath(icon);
        icon.setUsingNonZeroWinding(false);
        g.setColour(colour);
        g.fillPath(icon);
        // iconSpace marks that an icon was drawn and is the width trimmed from the text's right
        // edge below.
        iconSpace = 60;
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    // The text always drops 20 px; with an icon it also moves 100 px right and loses 60 px of
    // width.
    juce::Rectangle<int> area = textArea.translated(0, 20);
    if (iconSpace > 0)
        area = area.translated(100, 0).withTrimmedRight(iconSpace);
    layout.draw(g, area.toFloat());
}

void KESTROVANLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // The menu gets its field background and a 1 px frame in the text colour at 60% alpha.
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height);
}

void KESTROVANLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String& shortcutKeyText,
                                             const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator is two 1 px lines, dark then light, near the middle; for a 10 px row they fall
    // at rows 4 and 5 after a 5 px side inset.
    if (isSeparator)
    {
        auto r = area.reduced(5, 0);
        r.removeFromTop(r.getHeight() / 2 - 1);
        g.setColour(juce::Colour(0x33000000));
        g.fillRect(r.removeFromTop(1));
        g.setColour(juce::Colour(0x66ffffff));
        g.fillRect(r.removeFromTop(1));
        return;
    }

    // Items are inset by 1 px so a highlight fill leaves a gap against the menu frame.
    auto r = area.reduced(1);
    if (isHighlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour(textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId));
    }
    // The 0.3 opacity follows the colour chosen above and dims every later fill and text of an
    // inactive item.
    if (!isActive)
        g.setOpacity(0.3f);

    juce::Font font = getPopupMenuFont();
    // The font is capped so the row is at least 1.3 times its height; a 22 px row caps it near
    // 16.9 px.
    const float maxFontHeight = (float) area.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    g.setFont(font);

    // The icon column is 5/4 of the row height wide and removed from r so text starts after it; a
    // 20 px row gives a 25 px column, 19 × 14 after the 3 px inset.
    const auto iconArea = r.removeFromLeft((r.getHeight() * 5) / 4).reduced(3).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                         1.0f);
    }
    else if (isTicked)
    {
        // A filled square, as the multi-select combo box's popup shows it.
        g.fillRoundedRectangle(iconArea.getX() + iconArea.getWidth() / 4, iconArea.getY() + iconArea.getHeight() / 4,
                               iconArea.getHeight() / 2, iconArea.getHeight() / 2, 2.0f);
    }

    if (hasSubMenu)
    {
        // The arrow size comes from the uncapped popup font's ascent, not from the shrunk font.
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        // The arrow's column is taken from r's right side so the label and shortcut text never run
        // under it.
        const float ax = (float) r.removeFromRight((int) arrowH).getX();
        const float halfH = (float) r.getCentreY();
        juce::Path arrow;
        arrow.addTriangle(ax, halfH - arrowH * 0.5f, ax, halfH + arrowH * 0.5f, ax + arrowH * 0.6f, halfH);
        g.fillPath(arrow);
    }

    // A 3 px right margin keeps the shortcut text off the edge.
    r.removeFromRight(3);
    // The item text is one line, left-aligned; the shortcut then shares the same r, right-aligned
    // at 75% height.
    g.drawFittedText(text, r, juce::Justification::centredLeft, 1);
    if (shortcutKeyText.isNotEmpty())
    {
        juce::Font small(font);
        small.setHeight(small.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void KESTROVANLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                                 juce::MenuBarComponent& menuBar)
{
    const juce::Colour bar(0xff222222);
    // A disabled menu bar is a flat fill with no gradient or bottom line.
    if (!menuBar.isEnabled())
    {
        g.fillAll(bar);
        return;
    }
    // Degenerate sizes, a zero height or a width of −8 or less, draw nothing.
    if ((float) (width + 8) <= 0.44f || (float) height <= 0.44f)
        return;
    g.setGradientFill(juce::ColourGradient(bar, 0.0f, 0.0f, bar.overlaidWith(juce::Colour(0x070000ff)), 0.0f,
                                           (float) height, false));
    // The fill runs 4 px past each side, which covers the whole width whatever the bar's offset.
    g.fillRect(-4, 0, width + 8, height);
    g.setColour(juce::Colour(0xff444444));
    // A 1 px line along the bottom row separates the bar from the content below.
    g.fillRect(0, height - 1, width + 8, 1);
}

void KESTROVANLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int bx, int by, int bw,
                                        int bh, juce::ComboBox& box)
{
    const juce::Colour background = box.findColour(juce::ComboBox::backgroundColourId);
    g.fillAll(background);
    // An enabled, focused box gets a 2 px lighter border; every other case gets a 1 px darker one.
    if (box.isEnabled() && box.hasKeyboardFocus(false))
    {
        g.setColour(background.withBrightness(0.8f));
        g.drawRect(0, 0, width, height, 2);
    }
    else
    {
        g.setColour(background.withBrightness(0.5f));
        g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, (float) width, (float) height), 1.0f);
    }
    juce::Path chevron;
    // The chevron spans 70% of the button rectangle; for bx = by = 0 and bw = bh = 20 it runs (0,
    // 6), (7, 14), (14, 6).
    chevron.startNewSubPath((float) bx, (float) by + 0.3f * (float) bh);
    chevron.lineTo((float) bx + 0.35f * (float) bw, (float) by + 0.7f * (float) bh);
    chevron.lineTo((float) bx + 0.7f * (float) bw, (float) by + 0.3f * (float) bh);
    g.setColour(box.isEnabled() ? juce::Colours::white : juce::Colours::white.withBrightness(0.5f));
    g.strokePath(chevron, juce::PathStrokeType(1.5f));
}

void KESTROVANLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    // While the label is being edited its text is not drawn here, and only an enabled label sets
    // the outline colour for the frame.
    if (!label.isBeingEdited())
    {
        // Disabled labels draw text and outline at 20% alpha.
        const float alpha = label.isEnabled() ? 1.0f : 0.2f;
        const juce::Font font = getLabelFont(label);
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // The line limit is the text height divided by the font height, at least 1; a 40 px area
        // with a 15 px font allows 2 lines.
        g.drawFittedText(label.getText(), textArea, label.getJustificationType(),
                         juce::jmax(1, (int) ((float) textArea.getHeight() / font.getHeight())),
                         label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

namespace {

bool isHorizontal(juce::Slider::SliderStyle style)
{
    // LinearBar counts as horizontal, so bar sliders get a horizontal track.
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
           || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

int thumbRadius(const juce::Slider& slider)
{
    // The thumb radius is the smallest of half the width, half the height and 7; a 200 × 10 slider
    // gives 5.
    return juce::jmin(slider.getWidth() / 2, slider.getHeight() / 2, 7);
}

}  // namespace

void KESTROVANLookAndFeel::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height,
                                                      float, float, float, juce::Slider::SliderStyle style,
                                                      juce::Slider& slider)
{
    // The track is r thick and reaches r / 2 past each end; with r = 7 and width 100 it is 107 ×
    // 7, centred on the middle line.
    const float r = (float) thumbRadius(slider);
    // Black is overlaid at 10% when enabled and 50% when disabled, so a disabled track reads
    // darker.
    const juce::Colour track = slider.findColour(juce::Slider::trackColourId)
                                   .overlaidWith(juce::Colours::black.withAlpha(slider.isEnabled() ? 0.1f : 0.5f));
    juce::Path path;
    if (isHorizontal(style))
        path.addRoundedRectangle((float) x - r / 2, (float) y + (float) height / 2 - r / 2, (float) width + r, r, 2.0f);
    else
        path.addRoundedRectangle((float) x + (float) width / 2 - r / 2, (float) y - r / 2, r, (float) height + r, 2.0f);
    g.setColour(track);
    g.fillPath(path);
    g.setColour(juce::Colour(0x4c000000));
    g.strokePath(path, juce::PathStrokeType(0.5f));
}

void KESTROVANLookAndFeel::drawLinearSliderThumb(juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float minSliderPos, float maxSliderPos,
                                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const float r = (float) thumbRadius(slider);
    juce::Colour knob = slider.findColour(juce::Slider::thumbColourId);
    // A pressed knob shifts toward contrast; a disabled one drops to 40% brightness, as does its
    // accent outline.
    if (slider.isEnabled() && slider.isMouseButtonDown())
        knob = knob.contrasting(0.2f);
    if (!slider.isEnabled())
        knob = knob.withMultipliedBrightness(0.4f);
    const juce::Colour outline = slider.isEnabled() ? juce::Colour(accent)
                                                    : juce::Colour(accent).withMultipliedBrightness(0.4f);

    // This thickness reaches only the glass pointers; the knob body below strokes at a fixed 0.5.
    const float outlineThickness = slider.isEnabled() ? 0.8f : 0.3f;

    // Each knob is a filled body, a thin accent outline and a narrow accent mark along its centre
    // line.
    const auto drawBody = [&](juce::Rectangle<float> body, juce::Rectangle<float> mark) {
        g.setColour(knob);
        g.fillRoundedRectangle(body, 1.0f);
        g.setColour(outline);
        g.drawRoundedRectangle(body, 1.0f, 0.5f);
        g.fillRoundedRectangle(mark, 1.0f);
    };
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    // Styles other than these, such as LinearBar and the two-value styles, draw no centre knob
    // here.
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        const float kx = sliderPos, ky = fy + fh / 2;
        // With r = 7 the horizontal knob is 10.5 × 14, centred on sliderPos, with a 1.75 px mark.
        drawBody({ kx - 0.75f * r, ky - r, 1.5f * r, 2.0f * r }, { kx - r / 8, ky - r, r / 4, 2.0f * r });
    }
    else if (style == juce::Slider::LinearVertical || style == juce::Slider::ThreeValueVertical)
    {
        const float kx = fx + fw / 2, ky = sliderPos;
        drawBody({ kx - r, ky - 0.75f * r, 2.0f * r, 1.5f * r }, { kx - r, ky - r / 8, 2.0f * r, r / 4 });
    }

    // pointerShape turns the pointer by direction quarter turns, so 2 points the min pointer down
    // and 4, a full turn, points the max pointer up.
    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        // sr sets only the min pointer's horizontal offset; for fh = 10 and r = 5 it is 4, so that
        // pointer is not centred on minSliderPos.
        const float sr = juce::jmin(0.4f * fh, r);
        // The min pointer sits above the centre line, clamped at 0; the max pointer starts at the
        // centre, pulled up so it fits inside the bottom edge.
        drawOutlinedGlassPointer(g, minSliderPos - sr, juce::jmax(0.0f, fy + fh / 2 - 2 * r), 2 * r, knob, outline,
                                 outlineThickness, 2);
        drawOutlinedGlassPointer(g, maxSliderPos - r, juce::jmin(fy + fh / 2, fy + fh - 2 * r), 2 * r, knob, outline,
                                 outlineThickness, 4);
    }
    else if (style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical)
    {
        // Vertical sliders use directions 1 and 3, a quarter turn each way, so the pointers face
        // across the track.
        const float sr = juce::jmin(0.4f * fw, r);
        drawOutlinedGlassPointer(g, juce::jmax(0.0f, fx + fw / 2 - 2 * r), minSliderPos - r, 2 * r, knob, outline,
                                 outlineThickness, 1);
        drawOutlinedGlassPointer(g, juce::jmin(fx + fw / 2, fx + fw - 2 * r), maxSliderPos - sr, 2 * r, knob, outline,
                                 outlineThickness, 3);
    }
}

juce::Label* KESTROVANLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // This call acts on the slider itself before its text box is built.
    zor::ui::showValuesWithoutNegativeZero(slider);
    // The label is returned as a raw pointer; under JUCE's contract the slider owns and deletes
    // it.
    auto* label = new SliderLabelComp();
    label->setJustificationType(juce::Justification::centred);
    label->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    // Bar-style sliders get a transparent label background and a 70% alpha editor background so
    // the bar shows through.
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar
                     || slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    label->setColour(juce::Label::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    label->setColour(juce::Label::backgroundColourId,
                     bar ? juce::Colours::transparentBlack : slider.findColour(juce::Slider::textBoxBackgroundColourId));
    // The label outline has zero alpha, so no frame is drawn around the value.
    label->setColour(juce::Label::outlineColourId, juce::Colour(0x00333333));
    label->setColour(juce::TextEditor::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    label->setColour(juce::TextEditor::backgroundColourId,
                     slider.findColour(juce::Slider::textBoxBackgroundColourId).withAlpha(bar ? 0.7f : 1.0f));
    label->setColour(juce::TextEditor::outlineColourId, slider.findColour(juce::Slider::textBoxOutlineColourId));
    label->setColour(juce::TextEditor::highlightColourId, slider.findColour(juce::Slider::textBoxHighlightColourId));
    // Font height is the text-box height minus 6, kept within 9 to 16; a 20 px box gives 14, a 12
    // px box 9 and a 30 px box 16.
    label->setFont(juce::Font((float) juce::jmin(juce::jmax(slider.getTextBoxHeight() - 6, 9), 16)));
    return label;
}

void KESTROVANLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                      int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                      bool drawTitleTextOnLeft)
{
    // A zero-area title bar draws nothing.
    if (w * h == 0)
        return;
    const bool active = window.isActiveWindow();
    g.fillAll(window.getBackgroundColour());

    // The title font is 65% of the bar's height and bold.
    const juce::Font font((float) h * 0.65f, juce::Font::bold);
    g.setFont(font);
    int textW = font.getStringWidth(window.getName());
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        // The icon is scaled to the font height keeping its aspect, plus 4 px; a 32 × 32 icon with
        // a 16 px font gives 20.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }
    // Icon and text together are clipped to the title space, then centred unless drawn on the
    // left, and pulled back if they overrun its right edge.
    textW = juce::jmin(titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax(titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;
    if (iconW > 0)
    {
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }
    // The constructor sets DocumentWindow::textColourId, so titles use that white; the contrasting
    // fallback applies only when that id is unset.
    if (window.isColourSpecified(juce::DocumentWindow::textColourId)
        || isColourSpecified(juce::DocumentWindow::textColourId))
        g.setColour(window.findColour(juce::DocumentWindow::textColourId));
    else
        g.setColour(window.getBackgroundColour().contrasting(active ? 0.7f : 0.4f));
    g.drawText(window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

void KESTROVANLookAndFeel::drawTabAreaBehindFrontButton(juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h)
{
    // The shadow covers the 20% of the bar's depth next to the content; for tabs at top and h = 30
    // it spans rows 24 to 30.
    const float shadowSize = 0.2f;
    juce::Rectangle<int> shadow, line;
    // The shadow's start colour has zero alpha when the bar is enabled, so only disabled bars show
    // it, at 15%.
    juce::ColourGradient gradient(juce::Colour(0x444444).withAlpha(bar.isEnabled() ? 0.0f : 0.15f), 0, 0,
                                  juce::Colours::transparentBlack, 0, 0, false);
    switch (bar.getOrientation())
    {
    case juce::TabbedButtonBar::TabsAtLeft:
        gradient.point1.x = (float) w;
        gradient.point2.x = (float) w * (1.0f - shadowSize);
        shadow.setBounds((int) gradient.point2.x, 0, w - (int) gradient.point2.x, h);
        line.setBounds(w - 1, 0, 1, h);
        break;
    case juce::TabbedButtonBar::TabsAtRight:
        gradient.point2.x = (float) w * shadowSize;
        shadow.setBounds(0, 0, (int) gradient.point2.x, h);
        line.setBounds(0, 0, 1, h);
        break;
    case juce::TabbedButtonBar::TabsAtTop:
        gradient.point1.y = (float) h;
        gradient.point2.y = (float) h * (1.0f - shadowSize);
        shadow.setBounds(0, (int) gradient.point2.y, w, h - (int) gradient.point2.y);
        line.setBounds(0, h - 1, w, 1);
        break;
    case juce::TabbedButtonBar::TabsAtBottom:
        gradient.point2.y = (float) h * shadowSize;
        shadow.setBounds(0, 0, w, (int) gradient.point2.y);
        line.setBounds(0, 0, w, 1);
        break;
    // An unknown orientation leaves both rectangles empty, so nothing visible is filled.
    default:
        break;
    }
    g.setGradientFill(gradient);
    // The shadow is grown by 2 px each way so it meets the line and the edges without a gap.
    g.fillRect(shadow.expanded(2, 2));
    g.setColour(juce::Colour(0xff444444));
    g.fillRect(line);
}

void KESTROVANLookAndFeel::fillTabButtonShape(juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path,
                                              bool, bool)
{
    // The front tab gets the front outline colour with a 1 px stroke, others 0.5 px; colours are
    // not inherited from parents, and disabled tabs halve the outline alpha.
    const bool front = button.isFrontTab();
    g.setColour(button.getTabBackgroundColour());
    g.fillPath(path);
    g.setColour(button
                    .findColour(front ? juce::TabbedButtonBar::frontOutlineColourId
                                      : juce::TabbedButtonBar::tabOutlineColourId,
                                false)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.strokePath(path, juce::PathStrokeType(front ? 1.0f : 0.5f));
}

void KESTROVANLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                           double progress, const juce::String& textToShow)
{
    // Bars of this look show their message, never a percentage. The display
    // is switched off once (the bar has no getter for it, so the switch is
    // remembered on the bar): switching it repaints, so doing it on every
    // paint would repaint without end.
    static const juce::Identifier switchedOff("percentageDisplaySwitchedOff");
    if (!bar.getProperties().contains(switchedOff))
    {
        bar.getProperties().set(switchedOff, true);
        bar.setPercentageDisplay(false);
    }

    const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
    const juce::Colour foreground = bar.findColour(juce::ProgressBar::foregroundColourId);
    g.fillAll(background);
    // Progress from 0 up to but not including 1 draws a lozenge of width progress × (width − 2),
    // clamped; width 202 at 0.25 gives 50. Negative progress or 1 and above show the moving
    // stripes.
    if (progress >= 0.0 && progress < 1.0)
    {
        drawGlassLozenge(g, 1.0f, 1.0f, (float) juce::jlimit(0.0, width - 2.0, progress * (width - 2.0)),
                         (float) (height - 2), foreground, 0.5f, 0.0f, true, true, true, true);
    }
    else
    {
        // Moving diagonal stripes.
        const int stripeWidth = height * 2;
        if (stripeWidth > 0 && width > 0)
        {
            // The stripe phase advances one pixel every 15 ms and wraps at stripeWidth; a 10 px
            // bar has 20 px stripes and a 300 ms cycle.
            const int position = (int) (juce::Time::getMillisecondCounter() / 15) % stripeWidth;
            juce::Path stripes;
            // Stripes start at −position and repeat every stripeWidth until past the right edge;
            // each is a parallelogram half a stripe wide, slanted by half a stripe.
            for (float sx = (float) -position; sx < (float) (width + stripeWidth); sx += (float) stripeWidth)
                stripes.addQuadrilateral(sx, 0.0f, sx + (float) stripeWidth * 0.5f, 0.0f, sx, (float) height,
                                         sx - (float) stripeWidth * 0.5f, (float) height);
            // A full-size lozenge is rendered into an image and used as the stripes' fill, so the
            // stripes carry its shading at 85% opacity.
            juce::Image tile(juce::Image::ARGB, width, height, true);
            {
                // The inner scope ends tg before the image is used as a fill.
                juce::Graphics tg(tile);
                drawGlassLozenge(tg, 1.0f, 1.0f, (float) (width - 2), (float) (height - 2), foreground, 0.5f, 0.0f,
                                 true, true, true, true);
            }
            g.setTiledImageFill(tile, 0, 0, 0.85f);
            g.fillPath(stripes);
        }
    }
    if (textToShow.isNotEmpty())
    {
        // The text colour is chosen to contrast with both the background and the foreground.
        g.setColour(juce::Colour::contrasting(background, foreground));
        g.setFont((float) height * 0.6f);
        g.drawText(textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

// ---- Glass shapes ----------------------------------------------------------------

void KESTROVANLookAndFeel::drawGlassLozenge(juce::Graphics& g, float x, float y, float width, float height,
                                            const juce::Colour& colour, float outlineThickness, float cornerSize,
                                            bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom)
{
    // A shape no larger than its outline thickness in either direction is skipped.
    if (width <= outlineThickness || height <= outlineThickness)
        return;
    const int intX = (int) x, intY = (int) y, intW = (int) width, intH = (int) height;
    // A negative corner size means half the smaller side, giving a pill; the progress bar passes
    // 0, so its corners are square.
    const float cs = cornerSize < 0 ? juce::jmin(width * 0.5f, height * 0.5f) : cornerSize;
    // The edge blur grows as corners shrink: h = 20 gives 35 with cs = 0 and 15 with cs = 10.
    const float edgeBlurRadius = height * 0.75f + (height - cs * 2.0f);
    const int intEdge = (int) edgeBlurRadius;

    juce::Path outline;
    outline.addRoundedRectangle(x, y, width, height, cs, cs, !(flatOnLeft || flatOnTop), !(flatOnRight || flatOnTop),
                                !(flatOnLeft || flatOnBottom), !(flatOnRight || flatOnBottom));
    {
        // The plain colour with thin dark bands at the very top and bottom.
        const juce::Colour dark = colour.darker(1.0f);
        // The body is dark at its top and bottom edges and the plain colour from 3% to 97% of the
        // height.
        juce::ColourGradient body(dark, 0, y, dark, 0, y + height, false);
        body.addColour(0.03, colour);
        body.addColour(0.4, colour);
        body.addColour(0.97, colour);
        g.setGradientFill(body);
        g.fillPath(outline);
    }

    // The edge gradient is radial, centred edgeBlurRadius inside the left edge and reaching the
    // darkened colour at the edge.
    juce::ColourGradient edge(juce::Colours::transparentBlack, x + edgeBlurRadius, y + height * 0.5f,
                              colour.darker(0.2f), x, y + height * 0.5f, true);
    // With cs = 10 and a blur of 15 the stops fall at about 0.667, clear, and 0.833, darkened at
    // 30% alpha.
    edge.addColour(juce::jlimit(0.0, 1.0, 1.0 - (cs * 0.5f) / edgeBlurRadius), juce::Colours::transparentBlack);
    edge.addColour(juce::jlimit(0.0, 1.0, 1.0 - (cs * 0.25f) / edgeBlurRadius),
                   colour.darker(0.2f).withMultipliedAlpha(0.3f));
    // Left shading is drawn only when no flat flag touches the left end; the progress bar sets all
    // four flags, so it skips both edge passes.
    if (!(flatOnLeft || flatOnTop || flatOnBottom))
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setGradientFill(edge);
        // Clipping to a strip edgeBlurRadius wide keeps the radial shade on the left end.
        g.reduceClipRegion(intX, intY, intEdge, intH);
        g.fillPath(outline);
    }
    if (!(flatOnRight || flatOnTop || flatOnBottom))
    {
        // The same gradient is mirrored to the right edge, and its clip strip is 2 px wider.
        edge.point1.setX(x + width - edgeBlurRadius);
        edge.point2.setX(x + width);
        juce::Graphics::ScopedSaveState state(g);
        g.setGradientFill(edge);
        g.reduceClipRegion(intX + intW - intEdge, intY, 2 + intEdge, intH);
        g.fillPath(outline);
    }
    {
        // The highlight is inset by 40% of the corner size at rounded ends and sits flush at flat
        // ones.
        const float leftIndent = (flatOnTop || flatOnLeft) ? 0.0f : cs * 0.4f;
        const float rightIndent = (flatOnTop || flatOnRight) ? 0.0f : cs * 0.4f;
        juce::Path highlight;
        highlight.addRoundedRectangle(x + leftIndent, y + cs * 0.1f, width - (leftIndent + rightIndent),
                                      height * 0.4f, cs * 0.4f, cs * 0.4f, !(flatOnLeft || flatOnTop),
                                      !(flatOnRight || flatOnTop), !(flatOnLeft || flatOnBottom),
                                      !(flatOnRight || flatOnBottom));
        // The highlight fades from a near-white brightening of the colour at 6% of the height to
        // transparent at 40%.
        g.setGradientFill(juce::ColourGradient(colour.brighter(10.0f), 0, y + height * 0.06f,
                                               juce::Colours::transparentWhite, 0, y + height * 0.4f, false));
        g.fillPath(highlight);
    }
    // The outline uses a darker colour with its alpha raised by 1.5.
    g.setColour(colour.darker().withMultipliedAlpha(1.5f));
    g.strokePath(outline, juce::PathStrokeType(outlineThickness));
}

void KESTROVANLookAndFeel::drawGlassSphere(juce::Graphics& g, float x, float y, float diameter,
                                           const juce::Colour& colour, float outlineThickness)
{
    // The sphere is a flat ellipse; the colour is laid over white, so translucent colours come out
    // lighter.
    if (diameter <= outlineThickness)
        return;
    g.setColour(juce::Colours::white.overlaidWith(colour));
    g.fillEllipse(x, y, diameter, diameter);
}

namespace {

// The pointer is a pentagon with its apex at the top centre and shoulders 60% down, turned by
// direction quarter turns about its centre; d = 14 puts the apex at (x + 7, y) and the shoulders
// at y + 8.4.
juce::Path pointerShape(float x, float y, float d, int direction)
{
    juce::Path p;
    p.startNewSubPath(x + d * 0.5f, y);
    p.lineTo(x + d, y + d * 0.6f);
    p.lineTo(x + d, y + d);
    p.lineTo(x, y + d);
    p.lineTo(x, y + d * 0.6f);
    p.closeSubPath();
    p.applyTransform(juce::AffineTransform::rotation((float) direction * juce::MathConstants<float>::halfPi,
                                                     x + d * 0.5f, y + d * 0.5f));
    return p;
}

}  // namespace

void KESTROVANLookAndFeel::drawGlassPointer(juce::Graphics& g, float x, float y, float diameter,
                                            const juce::Colour& colour, float outlineThickness, int direction)
{
    if (diameter <= outlineThickness)
        return;
    const juce::Path p = pointerShape(x, y, diameter, direction);
    g.setColour(juce::Colours::white.overlaidWith(colour));
    g.fillPath(p);
    // The outline alpha is half the fill colour's alpha.
    g.setColour(juce::Colours::black.withAlpha(0.5f * colour.getFloatAlpha()));
    g.strokePath(p, juce::PathStrokeType(0.2f));
}

void KESTROVANLookAndFeel::drawOutlinedGlassPointer(juce::Graphics& g, float x, float y, float diameter,
                                                    const juce::Colour& colour, const juce::Colour& outlineColour,
                                                    float outlineThickness, int direction)
{
    if (diameter <= outlineThickness)
        return;
    const juce::Path p = pointerShape(x, y, diameter, direction);
    g.setColour(juce::Colours::white.overlaidWith(colour));
    g.fillPath(p);
    g.setColour(outlineColour);
    // outlineThickness serves only the size check above; the stroke width here is a fixed 0.6.
    g.strokePath(p, juce::PathStrokeType(0.6f));
}

}  // namespace qly
