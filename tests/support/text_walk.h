// A walk over a built component tree that checks every text a label, button
// or combo box shows (and every item a combo box can show):
//  - it fits: the text needs no more width and no more lines than the
//    control's text area gives with the font the look-and-feel draws it in
//    (no squeezing, no ellipsis, no word broken, no line cut off);
//  - it reads: the text's colour against the colour actually drawn behind it
//    in a rendered snapshot reaches a contrast ratio of 3:1 (enabled controls);
//  - it shows no negative zero ("-0", "-0.0 dB"): a value that reads zero is
//    shown as zero.
// Every tabbed component in the tree is walked tab by tab. Each walked state
// is kept as a PNG under the build's test output folder for a look by eye.
#pragma once

#include "gui_test_util.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace textwalk {

/** WCAG relative luminance of an opaque colour. */
inline double luminance(juce::Colour c)
{
    auto channel = [](juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}

/** WCAG contrast ratio of two opaque colours (1 .. 21). */
inline double contrast(juce::Colour a, juce::Colour b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/** Whether `text` is drawn whole in `font` inside an area `width` x
    `height`, as the framework fits a text (Graphics::drawFittedText) into at
    most `maxLines` lines, squeezing it horizontally to no less than
    `minimumScale` of its width:
     - text with line breaks is laid out line by line, wrapping at words, and
       every line must lie inside the area (nothing is squeezed or cut);
     - other text may go on one line, squeezed, when it fits so; otherwise it
       needs a wrap at words into at most maxLines lines (a word that does not
       fit a line is broken or cut by the framework).
    On failure `why` says what is missing; `squeeze` is set to the horizontal
    scale the text is drawn at (1 when it fits at its natural width). */
inline bool fits(const juce::String& text, const juce::Font& font, float width, float height, int maxLines,
                 float minimumScale, juce::String& why, float& squeeze)
{
    // The framework breaks a line at the glyph whose right edge reaches the
    // area's width, and draws a line unsqueezed when it is no wider.
    auto within = [width](float w) { return w - 0.0001f < width; };
    squeeze = 1.0f;
    if (minimumScale <= 0.0f)
        minimumScale = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    const bool explicitBreaks = text.containsAnyOf("\r\n");
    juce::StringArray paragraphs;
    paragraphs.addLines(explicitBreaks ? text : text.trim());
    // Empty lines before the first and after the last line of text take no
    // room: the framework centres the glyphs it draws.
    while (!paragraphs.isEmpty() && paragraphs[0].trim().isEmpty())
        paragraphs.remove(0);
    while (!paragraphs.isEmpty() && paragraphs[paragraphs.size() - 1].trim().isEmpty())
        paragraphs.remove(paragraphs.size() - 1);

    auto wrap = [&](const juce::String& paragraph, int& lines) {
        juce::StringArray words;
        words.addTokens(paragraph, " ", "");
        words.removeEmptyStrings();
        float lineWidth = 0.0f;
        lines = 1;
        for (const auto& word : words)
        {
            const float w = font.getStringWidthFloat(word);
            if (!within(w))
            {
                why << "the word \"" << word << "\" needs " << juce::String(w, 1) << " px of "
                    << juce::String(width, 1);
                return false;
            }
            const float withWord = lineWidth == 0.0f ? w : lineWidth + font.getStringWidthFloat(" " + word);
            if (!within(withWord))
            {
                ++lines;
                lineWidth = w;
            }
            else
            {
                lineWidth = withWord;
            }
        }
        return true;
    };

    if (explicitBreaks)
    {
        int lines = 0;
        for (const auto& paragraph : paragraphs)
        {
            int n = 0;
            if (!wrap(paragraph, n))
                return false;
            lines += n;
        }
        const int room = (int) std::floor((height + 0.01f) / font.getHeight());
        if (lines > room)
        {
            why << "needs " << lines << " lines of " << juce::String(font.getHeight(), 1) << " px, has room for "
                << room << " (" << juce::String(width, 1) << " x " << juce::String(height, 1) << " px)";
            return false;
        }
        return true;
    }

    const juce::String line = paragraphs.joinIntoString(" ");
    const float natural = font.getStringWidthFloat(line);
    if (natural <= width)
        return true;
    if (natural * minimumScale < width)
    {
        squeeze = width / natural;
        return true;
    }
    if (maxLines > 1)
    {
        int lines = 0;
        juce::String wrapWhy;
        std::swap(wrapWhy, why);
        const bool wordsFit = wrap(line, lines);
        std::swap(wrapWhy, why);
        if (wordsFit && lines <= maxLines)
            return true;
        why << (wordsFit ? juce::String("needs ") + juce::String(lines) + " lines, has room for " + juce::String(maxLines)
                         : wrapWhy)
            << " (" << juce::String(width, 1) << " x " << juce::String(height, 1) << " px)";
        return false;
    }
    why << "needs " << juce::String(natural, 1) << " px, has " << juce::String(width, 1)
        << " px even squeezed to " << juce::String(minimumScale, 2) << " (one line)";
    return false;
}

/** Whether `text` shows a number that reads zero with a minus sign: "-0",
    "-0.0", "-0.00 dB", "(-.0 dBfs)"; not "-0.1", "-05", the "-0" of "10-0"
    or a time left ("-0:10"). */
inline bool showsNegativeZero(const juce::String& text)
{
    static const std::regex negativeZero(R"((^|[^0-9A-Za-z.])-(0+\.?0*|\.0+)(?![0-9.:]))");
    return std::regex_search(text.toStdString(), negativeZero);
}

/** A text as one control draws it. */
struct TextSpot
{
    juce::Component* component = nullptr;
    juce::String text;
    juce::Font font;
    juce::Rectangle<int> area;  // in the component's coordinates
    int maxLines = 1;
    float minimumScale = 0.0f;  // 0: the framework's default
    juce::Colour colour;        // as the look-and-feel draws it
    bool enabled = true;
    bool checkColour = true;
};

/** The component's place in the tree, by names where it has one and by its
    class otherwise (the innermost few levels). */
inline juce::String describe(juce::Component& c)
{
    juce::StringArray parts;
    for (auto* p = &c; p != nullptr && parts.size() < 5; p = p->getParentComponent())
    {
        juce::String name = p->getName().isNotEmpty() ? p->getName() : p->getComponentID();
        if (name.isEmpty())
        {
            int status = 0;
            char* demangled = abi::__cxa_demangle(typeid(*p).name(), nullptr, nullptr, &status);
            name = status == 0 && demangled != nullptr ? juce::String(demangled) : juce::String(typeid(*p).name());
            std::free(demangled);
        }
        parts.insert(0, name);
    }
    return parts.joinIntoString(" / ");
}

/** The texts the component draws itself, with the font and area its
    look-and-feel draws them in (the framework's drawing of these controls,
    which both programs' looks keep). */
inline std::vector<TextSpot> spotsOf(juce::Component& c)
{
    std::vector<TextSpot> spots;
    auto& look = c.getLookAndFeel();
    const bool enabled = c.isEnabled();
    if (auto* combo = dynamic_cast<juce::ComboBox*>(&c))
    {
        // Every item must fit the box's text label: the label's bounds and font
        // are what the look gives it.
        juce::Label* label = nullptr;
        for (auto* child : combo->getChildren())
            if ((label = dynamic_cast<juce::Label*>(child)) != nullptr)
                break;
        if (label == nullptr)
            return spots;
        const auto area = look.getLabelBorderSize(*label).subtractedFrom(label->getLocalBounds())
                              .translated(label->getX(), label->getY());
        const auto font = look.getLabelFont(*label);
        for (int i = 0; i < combo->getNumItems(); ++i)
        {
            TextSpot s;
            s.component = combo;
            s.text = combo->getItemText(i);
            s.font = font;
            s.area = area;
            s.maxLines = 1;
            s.minimumScale = label->getMinimumHorizontalScale();
            s.enabled = enabled;
            s.checkColour = false;  // the shown text is checked on the label
            spots.push_back(s);
        }
        return spots;
    }
    if (auto* label = dynamic_cast<juce::Label*>(&c))
    {
        if (label->isBeingEdited())
            return spots;
        TextSpot s;
        s.component = label;
        s.text = label->getText();
        s.font = look.getLabelFont(*label);
        s.area = look.getLabelBorderSize(*label).subtractedFrom(label->getLocalBounds());
        s.maxLines = std::max(1, (int) ((float) s.area.getHeight() / s.font.getHeight()));
        s.minimumScale = label->getMinimumHorizontalScale();
        s.colour = label->findColour(juce::Label::textColourId);
        s.enabled = enabled;
        spots.push_back(s);
        return spots;
    }
    if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&c))
    {
        TextSpot s;
        s.component = toggle;
        s.text = toggle->getButtonText();
        const float fontSize = std::min(15.0f, (float) toggle->getHeight() * 0.75f);
        s.font = juce::Font(fontSize);
        s.area = toggle->getLocalBounds().withTrimmedLeft(juce::roundToInt(fontSize * 1.1f) + 5).withTrimmedRight(2);
        s.maxLines = std::max(1, (int) ((float) s.area.getHeight() / s.font.getHeight()));
        s.colour = toggle->findColour(juce::ToggleButton::textColourId);
        s.enabled = enabled;
        spots.push_back(s);
        return spots;
    }
    if (auto* button = dynamic_cast<juce::TextButton*>(&c))
    {
        TextSpot s;
        s.component = button;
        s.text = button->getButtonText();
        s.font = look.getTextButtonFont(*button, button->getHeight());
        const int yIndent = std::min(4, button->proportionOfHeight(0.3f));
        const int cornerSize = std::min(button->getHeight(), button->getWidth()) / 2;
        const int fontHeight = juce::roundToInt(s.font.getHeight() * 0.6f);
        const int left = std::min(fontHeight, 2 + cornerSize / (button->isConnectedOnLeft() ? 4 : 2));
        const int right = std::min(fontHeight, 2 + cornerSize / (button->isConnectedOnRight() ? 4 : 2));
        s.area = { left, yIndent, button->getWidth() - left - right, button->getHeight() - 2 * yIndent };
        s.maxLines = std::min(2, std::max(1, (int) ((float) s.area.getHeight() / s.font.getHeight())));
        s.colour = button->findColour(button->getToggleState() ? juce::TextButton::textColourOnId
                                                               : juce::TextButton::textColourOffId);
        s.enabled = enabled;
        spots.push_back(s);
    }
    return spots;
}

/** What one walk found. */
struct Report
{
    std::vector<std::string> tooLong;
    std::vector<std::string> illegible;
    std::vector<std::string> negativeZeros;
    std::vector<std::string> pictures;
    std::vector<std::string> squeezed;     // drawn narrower than their natural width
    std::vector<std::string> cutByDesign;  // allowed: bounds and text both fixed
    int textsChecked = 0;
    int coloursChecked = 0;
};

/** The colour drawn most often inside `area` of the image: the background a
    text stands on (glyphs cover a small part of their area). */
inline juce::Colour dominantColour(const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt(x, y).getARGB()];
    juce::uint32 best = 0xff000000;
    int bestCount = -1;
    for (const auto& [argb, n] : counts)
        if (n > bestCount)
        {
            best = argb;
            bestCount = n;
        }
    return juce::Colour(best);
}

/** The strongest contrast to `background` of any pixel inside `area`: the
    text's own pixels where glyph stems cover them fully. */
inline double strongestContrast(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    double best = 1.0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = std::max(best, contrast(image.getPixelAt(x, y), background));
    return best;
}

class Walker
{
public:
    /** `program` and `name` name the pictures; `backdrop` is the colour the
        walked tree stands on (the page or window behind it). */
    Walker(juce::String programName, juce::Colour backdropColour)
        : program(std::move(programName)), backdrop(backdropColour)
    {
    }

    /** Walks `root` (laid out at its size) and every tab of every tabbed
        component inside it (the root too, when it is one). */
    void walk(juce::Component& root, const juce::String& name) { walkFrom(root, name, {}); }

    /** Names a text that its control's bounds cannot hold even squeezed
        (bounds and text both fixed by the design): the walk notes it instead
        of failing. `control` is the control's component name. */
    void allowCut(const juce::String& control, const juce::String& text) { allowed.add(control + "\n" + text); }

    Report report;

private:
    // Each tabbed component is walked tab by tab once; the tabs of those that
    // show up inside one of its pages are walked inside that page's state.
    void walkFrom(juce::Component& root, const juce::String& name, std::vector<juce::TabbedComponent*> done)
    {
        walkState(root, name);
        std::vector<juce::TabbedComponent*> tabs, found;
        if (auto* tabbed = dynamic_cast<juce::TabbedComponent*>(&root))
            found.push_back(tabbed);
        collectTabs(root, found);
        for (auto* t : found)
            if (std::find(done.begin(), done.end(), t) == done.end())
                tabs.push_back(t);
        done.insert(done.end(), tabs.begin(), tabs.end());
        for (auto* tabbed : tabs)
        {
            const int original = tabbed->getCurrentTabIndex();
            for (int i = 0; i < tabbed->getNumTabs(); ++i)
            {
                if (i == original)
                    continue;
                tabbed->setCurrentTabIndex(i);
                zortest::pumpMessages(20);
                const auto tabName = juce::File::createLegalFileName(tabbed->getTabNames()[i]).replaceCharacter(' ', '_');
                walkFrom(root, name + "_" + tabName, done);
            }
            tabbed->setCurrentTabIndex(original);
            zortest::pumpMessages(20);
        }
    }

    static void collectTabs(juce::Component& c, std::vector<juce::TabbedComponent*>& out)
    {
        for (auto* child : c.getChildren())
        {
            if (!child->isVisible())
                continue;
            if (auto* tabbed = dynamic_cast<juce::TabbedComponent*>(child))
            {
                // Only tabs the user can pick: a tabbed component without a
                // tab bar is switched by the program's own state.
                if (tabbed->getTabBarDepth() > 0 && tabbed->getTabbedButtonBar().isVisible())
                    out.push_back(tabbed);
                continue;  // its pages' own tabs are found while each page is walked
            }
            collectTabs(*child, out);
        }
    }

    void walkState(juce::Component& root, const juce::String& name)
    {
        juce::Image shot(juce::Image::ARGB, std::max(1, root.getWidth()), std::max(1, root.getHeight()), true);
        {
            juce::Graphics g(shot);
            g.fillAll(backdrop);
            g.drawImageAt(root.createComponentSnapshot(root.getLocalBounds(), true, 1.0f), 0, 0);
        }
        juce::Image marked = shot.createCopy();
        int faults = 0;
        visit(root, root, shot, marked, faults);

        juce::File dir = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("text-walk");
        dir.createDirectory();
        const juce::File out = dir.getChildFile(program + "_" + name + ".png");
        out.deleteFile();
        juce::FileOutputStream stream(out);
        juce::PNGImageFormat png;
        if (stream.openedOk())
            png.writeImageToStream(faults > 0 ? marked : shot, stream);
        report.pictures.push_back(out.getFullPathName().toStdString());
    }

    void visit(juce::Component& root, juce::Component& c, const juce::Image& shot, juce::Image& marked, int& faults)
    {
        for (const auto& spot : spotsOf(c))
        {
            if (spot.text.trim().isEmpty() || spot.area.isEmpty())
                continue;
            const auto inRoot = root.getLocalArea(&c, spot.area);
            const juce::String where = describe(c);
            const juce::String said = program + ": " + where + ": \"" + spot.text + "\": ";
            juce::String why;
            float squeeze = 1.0f;
            ++report.textsChecked;
            if (showsNegativeZero(spot.text))
            {
                report.negativeZeros.push_back((said + "a negative zero").toStdString());
                mark(marked, inRoot, juce::Colours::orange);
                ++faults;
            }
            if (std::getenv("ZOR_TEXT_WALK_TRACE") != nullptr)
                std::printf("trace: %s: \"%s\" %s %.1f px in %d x %d, %d lines\n", where.toRawUTF8(),
                            spot.text.toRawUTF8(), spot.font.getTypefacePtr()->getName().toRawUTF8(),
                            spot.font.getStringWidthFloat(spot.text), spot.area.getWidth(), spot.area.getHeight(),
                            spot.maxLines);
            if (!fits(spot.text, spot.font, (float) spot.area.getWidth(), (float) spot.area.getHeight(),
                      spot.maxLines, spot.minimumScale, why, squeeze))
            {
                if (allowed.contains(c.getName() + "\n" + spot.text))
                {
                    report.cutByDesign.push_back((said + why).toStdString());
                }
                else
                {
                    report.tooLong.push_back((said + why).toStdString());
                    mark(marked, inRoot, juce::Colours::red);
                    ++faults;
                }
            }
            else if (squeeze < 1.0f)
            {
                report.squeezed.push_back((said + "drawn at " + juce::String(squeeze, 2) + " of its width").toStdString());
            }
            if (!spot.checkColour || !spot.enabled)
                continue;
            // Only where the text shows: a control scrolled out of its
            // viewport, or partly so, is not judged by what lies there.
            if (visibleArea(root, c, spot.area) != inRoot)
                continue;
            ++report.coloursChecked;
            const juce::Colour behind = dominantColour(shot, inRoot);
            const juce::Colour drawn = behind.overlaidWith(spot.colour);
            const double declared = contrast(drawn, behind);
            const double seen = strongestContrast(shot, inRoot, behind);
            const double ratio = std::min(declared, seen);
            if (ratio < 3.0)
            {
                report.illegible.push_back((program + ": " + where + ": \"" + spot.text + "\": text "
                                            + drawn.toDisplayString(false) + " on " + behind.toDisplayString(false)
                                            + ", contrast " + juce::String(declared, 2) + " (seen "
                                            + juce::String(seen, 2) + ")")
                                               .toStdString());
                mark(marked, inRoot, juce::Colours::magenta);
                ++faults;
            }
        }
        for (auto* child : c.getChildren())
            if (child->isVisible() && child->getWidth() > 0 && child->getHeight() > 0
                && root.getLocalArea(child, child->getLocalBounds()).intersects(root.getLocalBounds()))
                visit(root, *child, shot, marked, faults);
    }

    // The part of `area` (in c's coordinates) that c's ancestors up to root
    // leave visible, in root's coordinates.
    static juce::Rectangle<int> visibleArea(juce::Component& root, juce::Component& c, juce::Rectangle<int> area)
    {
        auto visible = root.getLocalArea(&c, area);
        for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
            visible = visible.getIntersection(root.getLocalArea(p, p->getLocalBounds()));
        return visible.getIntersection(root.getLocalBounds());
    }

    static void mark(juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        juce::Graphics g(image);
        g.setColour(colour);
        g.drawRect(area.expanded(1), 2);
    }

    juce::String program;
    juce::Colour backdrop;
    juce::StringArray allowed;
};

/** Prints the walk's findings and pictures; returns whether it found none. */
inline bool summarise(const Report& r)
{
    std::string text;
    for (const auto& p : r.pictures)
        text += "  picture: " + p + "\n";
    for (const auto& q : r.squeezed)
        text += "  squeezed: " + q + "\n";
    for (const auto& q : r.cutByDesign)
        text += "  cut by its fixed bounds: " + q + "\n";
    std::printf("text walk: %d texts fitted, %d colours checked\n%s", r.textsChecked, r.coloursChecked, text.c_str());
    return r.tooLong.empty() && r.illegible.empty() && r.negativeZeros.empty();
}

/** Shows the framework's file chooser on `look` over a page of the programs'
    background (#222222), listing the files of `dir` that match `pattern` (at
    least two), walks it into `walker` and checks that its frame stands out
    from the page and that its first two rows and its title read at 3:1 on
    what is drawn behind them. */
inline void checkFileChooser(Walker& walker, juce::LookAndFeel& look, const juce::File& dir,
                             const juce::String& pattern, const juce::String& title)
{
    const juce::Colour pageColour(0xff222222);
    juce::WildcardFileFilter filter(pattern, "*", "files");
    juce::FileBrowserComponent browser(juce::FileBrowserComponent::openMode
                                           | juce::FileBrowserComponent::canSelectFiles,
                                       dir, &filter, nullptr);
    struct Page : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff222222)); }
    } page;
    page.setSize(900, 700);
    juce::FileChooserDialogBox box(title, {}, browser, false, look.findColour(juce::AlertWindow::backgroundColourId),
                                   &page);
    box.setBounds(150, 100, 600, 500);
    auto* list = dynamic_cast<juce::ListBox*>(browser.getDisplayComponent());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(zortest::pumpUntil([&] { return list->getModel()->getNumRows() >= 2; }));
    list->selectRow(0);
    zortest::pumpMessages(50);

    walker.walk(page, "file_chooser");
    const juce::Image shot = page.createComponentSnapshot(page.getLocalBounds(), true, 1.0f);
    // The window's frame stands out from the page behind it.
    EXPECT_GE(contrast(shot.getPixelAt(box.getX(), 300), pageColour), 3.0);
    // The list's names and the title read on what is drawn behind them.
    for (int row = 0; row < 2; ++row)
    {
        const auto rowArea = page.getLocalArea(list, list->getRowPosition(row, true)).withTrimmedLeft(32);
        EXPECT_GE(strongestContrast(shot, rowArea, dominantColour(shot, rowArea)), 3.0) << "row " << row;
    }
    const auto titleArea = juce::Rectangle<int>(box.getX() + 1, box.getY() + 1, box.getWidth() - 2, 28);
    EXPECT_GE(strongestContrast(shot, titleArea, dominantColour(shot, titleArea)), 3.0);
}

}  // namespace textwalk
