/*
 * Helpers shared by the programs' look-and-feel classes. They check that a typeface has both
 * needed styles, set the colour ids of the framework's file chooser and draw its rows, build an
 * arrow button for its parent-folder control and frame borderless windows. The only state kept is
 * useTypeface's once-only warning flag.
 */
#include "ProgramLook.h"

#include <iostream>

namespace zorlook {

bool typefaceInstalled(const juce::String& family)
{
    // Both a Regular and a Bold style are required; the style names are matched ignoring case.
    if (!juce::Font::findAllTypefaceNames().contains(family))
        return false;
    const juce::StringArray styles = juce::Font::findAllTypefaceStyles(family);
    return styles.contains("Regular", true) && styles.contains("Bold", true);
}

bool useTypeface(juce::LookAndFeel& look, const juce::String& family)
{
    if (typefaceInstalled(family))
    {
        look.setDefaultSansSerifTypefaceName(family);
        return true;
    }
    // The flag is shared by every call, so only the first missing face of the process is reported,
    // whatever its family.
    static bool told = false;
    if (!told)
    {
        told = true;
        std::cerr << "The typeface \"" << family
                  << "\" (Regular and Bold) is not installed; texts are drawn in the system's default face and "
                     "may not fit their controls."
                  << std::endl;
    }
    return false;
}

void setChooserColours(juce::LookAndFeel& look, const ChooserColours& c)
{
    look.setColour(juce::FileChooserDialogBox::titleTextColourId, c.title);
    look.setColour(juce::DirectoryContentsDisplayComponent::textColourId, c.listText);
    look.setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, c.selection);
    look.setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, c.selectedText);
}

void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::String& filename, juce::Image* icon,
                        const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                        bool isDirectory, bool isItemSelected, juce::DirectoryContentsDisplayComponent& dcc,
                        juce::LookAndFeel& look)
{
    // Colours come from the list component when dcc is one, so colours set on that component take
    // precedence over the look's.
    auto* list = dynamic_cast<juce::Component*>(&dcc);
    auto colour = [&](int id) { return list != nullptr ? list->findColour(id) : look.findColour(id); };

    if (isItemSelected)
        g.fillAll(colour(juce::DirectoryContentsDisplayComponent::highlightColourId));

    // The first 32 pixels hold the icon, inset by 2 on each side. A missing or invalid icon falls
    // back to the look's folder or document drawable.
    const int x = 32;
    const juce::Rectangle<float> iconArea(2.0f, 2.0f, (float) x - 4.0f, (float) height - 4.0f);
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin(*icon, 2, 2, x - 4, height - 4,
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* d = isDirectory ? look.getDefaultFolderImage() : look.getDefaultDocumentFileImage())
        d->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                      1.0f);

    const juce::Colour text = colour(isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                                    : juce::DirectoryContentsDisplayComponent::textColourId);
    g.setColour(text);
    g.setFont((float) height * 0.7f);

    // Files in rows wider than 450 pixels also show size and date. At width 600 the name takes
    // 32..420, the size 420..472 and the date 480..592, each right-aligned before an 8-pixel gap.
    if (width > 450 && !isDirectory)
    {
        const int sizeX = juce::roundToInt((float) width * 0.7f);
        const int dateX = juce::roundToInt((float) width * 0.8f);
        g.drawFittedText(filename, x, 0, sizeX - x, height, juce::Justification::centredLeft, 1);
        g.setFont((float) height * 0.5f);
        g.setColour(text.withMultipliedAlpha(0.75f));
        g.drawFittedText(fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height,
                         juce::Justification::centredRight, 1);
        g.drawFittedText(fileTimeDescription, dateX, 0, width - 8 - dateX, height,
                         juce::Justification::centredRight, 1);
    }
    else
    {
        g.drawFittedText(filename, x, 0, width - x, height, juce::Justification::centredLeft, 1);
    }
}

juce::Button* createGoUpButton(juce::Colour arrow)
{
    auto* button = new juce::DrawableButton("up", juce::DrawableButton::ImageOnButtonBackground);
    juce::Path arrowPath;
    // The path is a shaft 40 units thick from bottom centre to the top of a 100-unit box, with a
    // head 100 wide and 50 long.
    arrowPath.addArrow({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);
    juce::DrawablePath image;
    image.setFill(arrow);
    image.setPath(arrowPath);
    // setImages keeps its own copy of the drawable, so the local one may go out of scope. The
    // caller owns the returned button.
    button->setImages(&image);
    return button;
}

void drawWindowFrame(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border, juce::Colour colour)
{
    if (border.isEmpty())
        return;
    g.setColour(colour);
    // The line thickness is the thinnest side, at least 1: a border of 4, 2, 4, 2 draws a 2-pixel
    // frame. A border that is zero on every side draws nothing.
    g.drawRect(0, 0, w, h, juce::jmax(1, juce::jmin(border.getTop(), border.getLeft(), border.getBottom(),
                                                    border.getRight())));
}

}  // namespace zorlook
