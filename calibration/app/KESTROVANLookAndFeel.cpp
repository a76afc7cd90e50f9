#include "KESTROVANLookAndFeel.h"

namespace qly {

KESTROVANLookAndFeel::KESTROVANLookAndFeel()
{
    using C = juce::Colour;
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
}

void KESTROVANLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    juce::Colour base = backgroundColour.withMultipliedAlpha(button.isEnabled() ? 0.9f : 0.5f);
    if (button.getToggleState())
        base = juce::Colour(toggledOn);
    else
        base = base.withMultipliedAlpha(0.75f);
    if (down)
        base = base.contrasting(0.2f);
    else if (highlighted)
        base = base.contrasting(0.1f);

    const float w = (float) button.getWidth() - 1.0f, h = (float) button.getHeight() - 1.0f;
    if (w <= 0.0f || h <= 0.0f)
        return;
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path outline;
    outline.addRoundedRectangle(0.5f, 0.5f, w, h, 2.0f, 2.0f, !(left || top), !(right || top), !(left || bottom),
                                !(right || bottom));
    g.setColour(base);
    g.fillPath(outline);

    const float alpha = base.getFloatAlpha();
    const float brightness = base.getBrightness();
    g.setColour(juce::Colours::white.withAlpha(0.4f * alpha * brightness * brightness));
    g.strokePath(outline, juce::PathStrokeType(1.0f),
                 juce::AffineTransform::translation(0.0f, 1.0f).scaled(1.0f, (h - 1.6f) / h));
    if (button.hasKeyboardFocus(true))
        g.setColour(juce::Colours::white.withAlpha(alpha));
    else
        g.setColour(base.contrasting(1.0f).withAlpha(0.4f * alpha));
    g.strokePath(outline, juce::PathStrokeType(1.0f));
}

void KESTROVANLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.6f));
    g.drawRect(0, 0, width, height);
}

void KESTROVANLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                                 juce::MenuBarComponent& menuBar)
{
    const juce::Colour bar(0xff222222);
    if (!menuBar.isEnabled())
    {
        g.fillAll(bar);
        return;
    }
    if ((float) (width + 8) <= 0.44f || (float) height <= 0.44f)
        return;
    g.setGradientFill(juce::ColourGradient(bar, 0.0f, 0.0f, bar.overlaidWith(juce::Colour(0x070000ff)), 0.0f,
                                           (float) height, false));
    g.fillRect(-4, 0, width + 8, height);
    g.setColour(juce::Colour(0xff444444));
    g.fillRect(0, height - 1, width + 8, 1);
}

void KESTROVANLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int bx, int by, int bw,
                                        int bh, juce::ComboBox& box)
{
    const juce::Colour background = box.findColour(juce::ComboBox::backgroundColourId);
    g.fillAll(background);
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
    chevron.startNewSubPath((float) bx, (float) by + 0.3f * (float) bh);
    chevron.lineTo((float) bx + 0.35f * (float) bw, (float) by + 0.7f * (float) bh);
    chevron.lineTo((float) bx + 0.7f * (float) bw, (float) by + 0.3f * (float) bh);
    g.setColour(box.isEnabled() ? juce::Colours::white : juce::Colours::white.withBrightness(0.5f));
    g.strokePath(chevron, juce::PathStrokeType(1.5f));
}

namespace {

bool isHorizontal(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
           || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

int thumbRadius(const juce::Slider& slider)
{
    return juce::jmin(slider.getWidth() / 2, slider.getHeight() / 2, 7);
}

}  // namespace

void KESTROVANLookAndFeel::drawLinearSliderBackground(juce::Graphics& g, int x, int y, int width, int height,
                                                      float, float, float, juce::Slider::SliderStyle style,
                                                      juce::Slider& slider)
{
    const float r = (float) thumbRadius(slider);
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
                                                 float sliderPos, float, float, juce::Slider::SliderStyle style,
                                                 juce::Slider& slider)
{
    const float r = (float) thumbRadius(slider);
    juce::Colour knob = slider.findColour(juce::Slider::thumbColourId);
    if (slider.isEnabled() && slider.isMouseButtonDown())
        knob = knob.contrasting(0.2f);
    if (!slider.isEnabled())
        knob = knob.withMultipliedBrightness(0.4f);
    const juce::Colour outline = slider.isEnabled() ? juce::Colour(accent)
                                                    : juce::Colour(accent).withMultipliedBrightness(0.4f);

    juce::Rectangle<float> body, mark;
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::ThreeValueHorizontal)
    {
        const float kx = sliderPos, ky = (float) y + (float) height / 2;
        body = { kx - 0.75f * r, ky - r, 1.5f * r, 2.0f * r };
        mark = { kx - r / 8, ky - r, r / 4, 2.0f * r };
    }
    else if (style == juce::Slider::LinearVertical || style == juce::Slider::ThreeValueVertical)
    {
        const float kx = (float) x + (float) width / 2, ky = sliderPos;
        body = { kx - r, ky - 0.75f * r, 2.0f * r, 1.5f * r };
        mark = { kx - r, ky - r / 8, 2.0f * r, r / 4 };
    }
    else
    {
        // The two-value pointers and the bar and rotary styles keep the base drawing.
        juce::LookAndFeel_V2::drawLinearSliderThumb(g, x, y, width, height, sliderPos, 0.0f, 0.0f, style, slider);
        return;
    }
    g.setColour(knob);
    g.fillRoundedRectangle(body, 1.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(body, 1.0f, 0.5f);
    g.fillRoundedRectangle(mark, 1.0f);
}

juce::Label* KESTROVANLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = new SliderLabelComp();
    label->setJustificationType(juce::Justification::centred);
    label->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar
                     || slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    label->setColour(juce::Label::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    label->setColour(juce::Label::backgroundColourId,
                     bar ? juce::Colours::transparentBlack : slider.findColour(juce::Slider::textBoxBackgroundColourId));
    label->setColour(juce::Label::outlineColourId, juce::Colour(0x00333333));
    label->setColour(juce::TextEditor::textColourId, slider.findColour(juce::Slider::textBoxTextColourId));
    label->setColour(juce::TextEditor::backgroundColourId,
                     slider.findColour(juce::Slider::textBoxBackgroundColourId).withAlpha(bar ? 0.7f : 1.0f));
    label->setColour(juce::TextEditor::outlineColourId, slider.findColour(juce::Slider::textBoxOutlineColourId));
    label->setColour(juce::TextEditor::highlightColourId, slider.findColour(juce::Slider::textBoxHighlightColourId));
    label->setFont(juce::Font((float) juce::jmin(juce::jmax(slider.getTextBoxHeight() - 6, 9), 16)));
    return label;
}

void KESTROVANLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                           double progress, const juce::String& textToShow)
{
    // The bar draws its own text; the percentage display is switched off only
    // while it is on, so painting never schedules another paint.
    // (the bar has no getter for it, so the switch is remembered on the bar).
    static const juce::Identifier switchedOff("percentageDisplaySwitchedOff");
    if (!bar.getProperties().contains(switchedOff))
    {
        bar.getProperties().set(switchedOff, true);
        bar.setPercentageDisplay(false);
    }
    juce::LookAndFeel_V2::drawProgressBar(g, bar, width, height, progress, textToShow);
}

}  // namespace qly
