/*
 * Draws a plot's frame, axis names, tick labels, grid lines and cursor readout, and lets the mouse
 * edit equaliser bands through a PlotEngine. Values map to pixels linearly in the space of an
 * optional AxisTransformation, with y running upward. The mouse position maps back the same way
 * into cursorX and cursorY, which every mouse handler then passes to the engine. A press near a
 * band grabs it, and the release either moves it or, without movement, opens the band menu; a
 * press on the curve opens the new-band menu. Each menu is built as an entry list, and its
 * returned id is decoded by the matching perform... method.
 */
#include "DataDisplay2D.h"

#include <cmath>
#include <locale>
#include <sstream>

DataDisplay2D::DataDisplay2D(PlotEngine* e, int kind) : engine(e), plotKind(kind)
{
}

DataDisplay2D::~DataDisplay2D() = default;

void DataDisplay2D::setXFormatter(const KV_StringFormater& formatter)
{
    // Keeps its own copy, so the caller's formatter need not outlive the display.
    xFormatter = std::make_unique<KV_StringFormater>(formatter);
}

void DataDisplay2D::setYFormatter(const KV_StringFormater& formatter)
{
    yFormatter = std::make_unique<KV_StringFormater>(formatter);
}

//==============================================================================
juce::Rectangle<int> DataDisplay2D::plotRectFor(int w, int h, int top, int left, int right, int bottom)
{
    // Each margin is clamped to the space left, so width and height never go negative: w=100, h=50
    // with top 10, left 20, right 30 and bottom 60 give the rectangle (20, 10, 50, 0).
    const int t = std::min(h, top);
    const int l = std::min(w, left);
    const int width = w - l - std::min(w - l, right);
    const int height = h - t - std::min(h - t, bottom);
    return { l, t, width, height };
}

juce::Rectangle<int> DataDisplay2D::getPlotRect() const
{
    return plotRectFor(getWidth(), getHeight(), marginTop, marginLeft, marginRight, marginBottom);
}

double DataDisplay2D::roundCursorX(double x)
{
    // Rounds to a step that grows with the value, counted in thousandths of x. x=2.5 gives b=2500,
    // step 50, result 2.5. x=0.3456 gives b=345.6, step 5, round(69.12)=69, result 0.345. A b of
    // 200 or less rounds to whole thousandths.
    const double b = x * 1000.0;
    double s = 1.0;
    if (b > 5000.0) s = 100.0;
    else if (b > 2000.0) s = 50.0;
    else if (b > 1000.0) s = 20.0;
    else if (b > 500.0) s = 10.0;
    else if (b > 300.0) s = 5.0;
    else if (b > 200.0) s = 2.0;
    return std::round(b / s) * s / 1000.0;
}

double DataDisplay2D::roundCursorY(double y)
{
    // Keeps one decimal place: 3.14 becomes 3.1.
    return std::round(y * 10.0) / 10.0;
}

juce::String DataDisplay2D::tickLabel(double value, bool stripLeadingZero)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a full stop whatever the user's locale, which the
    // "0." test below depends on.
    out.imbue(std::locale::classic());
    out << value + 0.0;  // + 0: a negative zero reads "0", not "-0"
    juce::String text(out.str());
    // Strips only a positive leading zero: 0.5 reads ".5", while -0.5 stays as written.
    if (stripLeadingZero && text.startsWith("0."))
        text = text.substring(1);
    return text;
}

double DataDisplay2D::transformValue(const AxisTransformation* t, double v)
{
    // Transforms the single value in place; without a transformation it passes through unchanged.
    if (t != nullptr)
        t->forward(&v, &v, 1);
    return v;
}

bool DataDisplay2D::transformedBounds(const AxisTransformation* t, double min, double max, double& tmin, double& tmax)
{
    tmin = transformValue(t, min);
    tmax = transformValue(t, max);
    const double span = tmax - tmin;
    // A zero or non-finite span would make the divisions in the pixel mappings meaningless, so
    // callers treat false as having no mapping.
    return std::isfinite(span) && span != 0.0;
}

float DataDisplay2D::xToPixel(double x) const
{
    double tmin, tmax;
    if (!transformedBounds(xTransformation, xMin, xMax, tmin, tmax))
        return std::nanf("");
    auto r = getPlotRect();
    // Linear in transformed space: with xMin 0, xMax 10, no transformation and a plot rectangle at
    // x 20 with width 100, x=5 maps to 0.5*100+20 = 70. The result is NaN when the bounds give no
    // span.
    return (float) ((transformValue(xTransformation, x) - tmin) / (tmax - tmin) * r.getWidth() + r.getX());
}

float DataDisplay2D::yToPixel(double y) const
{
    double tmin, tmax;
    if (!transformedBounds(yTransformation, yMin, yMax, tmin, tmax))
        return std::nanf("");
    auto r = getPlotRect();
    // Measured up from the rectangle's bottom because pixel rows grow downward, so yMin lands on
    // the bottom edge and yMax on the top.
    return (float) (r.getY() + r.getHeight() - (transformValue(yTransformation, y) - tmin) / (tmax - tmin) * r.getHeight());
}

float DataDisplay2D::eqPlotOffset() const
{
    // Only plot kinds 0 to 2 have equaliser curves; other kinds, or a missing engine, get no
    // offset.
    if (engine == nullptr || plotKind < 0 || plotKind > 2)
        return 0.0f;
    return engine->getEqPlotOffset(plotKind);
}

//==============================================================================
void DataDisplay2D::updateCursor(const juce::MouseEvent& e)
{
    updateCursorAt(e.x, e.y);
}

void DataDisplay2D::updateCursorAt(int mx, int my)
{
    mouseX = mx;
    mouseY = my;
    auto r = getPlotRect();
    double xmin, xmax, ymin, ymax;
    // The right and bottom edges are excluded, so the fractions below stay under 1.
    const bool inside = r.getX() <= mx && mx < r.getRight() && r.getY() <= my && my < r.getBottom();
    if (!inside || !transformedBounds(xTransformation, xMin, xMax, xmin, xmax)
        || !transformedBounds(yTransformation, yMin, yMax, ymin, ymax))
    {
        // Infinity marks a cursor outside the plot or an axis without a span; mouseUp and the
        // readout rely on isfinite to tell it apart.
        cursorX = cursorY = std::numeric_limits<double>::infinity();
    }
    else
    {
        // Reverses xToPixel and yToPixel: the pixel's fraction of the rectangle is scaled into the
        // transformed bounds, then mapped back through the inverse transformation.
        const double fx = (double) (mx - r.getX()) / r.getWidth();
        const double fy = 1.0 - (double) (my - r.getY()) / r.getHeight();
        double x = xmin + (xmax - xmin) * fx;
        double y = ymin + (ymax - ymin) * fy;
        if (xTransformation != nullptr)
            xTransformation->inverse(&x, &x, 1);
        if (yTransformation != nullptr)
            yTransformation->inverse(&y, &y, 1);
        cursorX = roundCursorX(x);
        // The rounded value is kept for the readout, and cursorY is that value minus the equaliser
        // offset; paintOverChildren adds the offset back when it draws dragGain, so both use the
        // same reference.
        cursorYShown = roundCursorY(y);
        cursorY = cursorYShown - eqPlotOffset();
    }
    repaint();
}

//==============================================================================
// Equaliser editing with the mouse

namespace {

// Ids of the menus that are no type code, Q choice or channel item.
constexpr int idPaste = 40;
constexpr int idQBase = 101;
// Link and unlink ids add a channel index to their base, and Q ids add a choice index: idLinkBase
// + 2 links channel 2.
constexpr int idLinkBase = 200;
constexpr int idUnlinkBase = 300;
constexpr int idUnlinkAll = 350;
constexpr int idLinkAll = 351;
constexpr int idDelete = 400;
constexpr int idCopy = 401;
constexpr int idBandCancel = 402;
constexpr int idChangeTypeBase = 7000;
constexpr int idNoQ = 9999;
constexpr int idNoRoom = 10000;
constexpr int idNoRoomExpert = 10001;

// The number of qChoices, used both to build the Q sub-menu ids and to decode them.
constexpr int numQChoices = (int) (sizeof(DataDisplay2D::qChoices) / sizeof(DataDisplay2D::qChoices[0]));

} // namespace

bool DataDisplay2D::isEqEditable() const
{
    return engine != nullptr && plotKind >= 0 && plotKind <= 2 && engine->isEqShown(plotKind);
}

void DataDisplay2D::mouseMove(const juce::MouseEvent& e)
{
    updateCursor(e);
    eqLabel.clear();
    hintText = nullptr;
    // Hover feedback runs without the isEqShown check that isEqEditable adds for presses.
    if (engine != nullptr && plotKind >= 0 && plotKind < 3)
    {
        float bandX = 0.0f, bandY = 0.0f;
        const int k = engine->findEqNearPoint(plotKind, (float) cursorX, (float) cursorY, bandX, bandY);
        // findEqNearPoint returns a 1-based band number, where a value below 1 means none; the
        // label lookup takes the 0-based index.
        if (k >= 1)
            if (const char* label = engine->getEqLabel(plotKind, k - 1))
                eqLabel = label;
        if (engine->isPointOnEqCurve(plotKind, (float) cursorX, (float) cursorY))
            hintText = addEqHint;
    }
    repaint();
}

void DataDisplay2D::mouseDown(const juce::MouseEvent&)
{
    if (!isEqEditable())
        return;
    eqLabel.clear();
    pressX = cursorX;
    pressY = cursorY;
    // dragFreq and dragGain are passed for the engine to fill; paintOverChildren draws the grab
    // ring at them.
    const int k = engine->findEqNearPoint(plotKind, (float) cursorX, (float) cursorY, dragFreq, dragGain);
    grabbedEq = k - 1;
    if (grabbedEq >= 0)
    {
        showDrag = true;
        repaint();
        return;
    }
    if (engine->isPointOnEqCurve(plotKind, (float) cursorX, (float) cursorY))
    {
        // Showing the menu and acting on its choice can delete this component; the SafePointer
        // turns null then, and the method returns before touching any member.
        juce::Component::SafePointer<DataDisplay2D> self(this);
        const int channel = engine->getEqChannel();
        // The click position is saved before the menu runs, so the new band goes where the user
        // clicked even if the cursor moves meanwhile.
        const double x = cursorX;
        const int id = engine->showPopupMenu(newBandMenu(channel));
        if (self == nullptr)
            return;
        performNewBandChoice(id, channel, x);
        if (self == nullptr)
            return;
        // Clears the press so the following mouseUp finds no grabbed band and returns early.
        pressX = pressY = -1.0;
        grabbedEq = -1;
    }
}

void DataDisplay2D::mouseDrag(const juce::MouseEvent& e)
{
    updateCursor(e);
    eqLabel.clear();
    hintText = nullptr;
    // updateCursor already repaints; the flag shows the drag ring only while a band is grabbed.
    showDrag = plotKind >= 0 && plotKind <= 2 && grabbedEq >= 0;
}

void DataDisplay2D::mouseUp(const juce::MouseEvent&)
{
    eqLabel.clear();
    hintText = nullptr;
    showDrag = false;
    repaint();
    // A release outside the plot (infinite cursor) or with no band grabbed does nothing beyond
    // clearing the overlays.
    if (!isEqEditable() || !std::isfinite(cursorX) || !std::isfinite(cursorY) || grabbedEq < 0)
        return;

    juce::Component::SafePointer<DataDisplay2D> self(this);
    const int channel = engine->getEqChannel();
    const int cell = grabbedEq;
    // Any change from the press position counts as a drag: the band moves to the cursor, with x
    // scaled by 1000 as setEqFreqGain takes it and the gain worked out by the engine from cursorY.
    // An unmoved click instead selects the band and opens its menu.
    if (cursorX != pressX || cursorY != pressY)
    {
        const float gain = engine->getDraggedEqGain(channel, (float) cursorY, cell);
        engine->setEqFreqGain(channel, (float) (cursorX * 1000.0), gain, cell, true);
    }
    else
    {
        engine->selectEq(cell);
        if (self == nullptr)
            return;
        const int id = engine->showPopupMenu(bandMenu(channel, cell));
        if (self == nullptr)
            return;
        performBandChoice(id, channel, cell);
        if (self == nullptr)
            return;
        showDrag = false;
        repaint();
    }
    // Releases the grab unless the component has been deleted.
    if (self != nullptr)
        grabbedEq = -1;
}

std::vector<PlotEngine::MenuEntry> DataDisplay2D::newBandMenu(int channel) const
{
    using Entry = PlotEngine::MenuEntry;
    std::vector<Entry> menu;
    // Free cells decide what can be added: a type the engine calls two-cell is disabled when at
    // most one cell is free, and with none free the sub-menus become disabled single items.
    const int freeCells = engine->countFreeEqSlots(channel);
    const auto typeItem = [&](int type) {
        return Entry::item(type, engine->getEqTypeName(type), !(engine->isTwoCellEqType(type) && freeCells <= 1));
    };
    if (freeCells >= 1)
    {
        std::vector<Entry> basic, expert;
        for (int type : PlotEngine::basicEqTypes)
            basic.push_back(typeItem(type));
        for (int type : PlotEngine::expertEqTypes)
            expert.push_back(typeItem(type));
        menu.push_back(Entry::subMenu("New EQ", std::move(basic)));
        menu.push_back(Entry::subMenu("New EQ (Expert)", std::move(expert)));
    }
    else
    {
        menu.push_back(Entry::item(idNoRoom, "New EQ", false));
        menu.push_back(Entry::item(idNoRoomExpert, "New EQ (Expert)", false));
    }
    const int clipboard = engine->eqClipboardCells();
    const bool validChannel = channel >= 0 && channel < engine->getEqChannelCount();
    // Paste is enabled only on a valid channel with a non-empty clipboard that fits, so 2
    // clipboard cells need at least 2 free.
    menu.push_back(Entry::item(idPaste, "Paste EQ", validChannel && clipboard >= 1 && freeCells >= clipboard));
    // The Cancel id matches neither branch of performNewBandChoice, so choosing it does nothing.
    menu.push_back(Entry::item(idNoRoom, "Cancel"));
    return menu;
}

void DataDisplay2D::performNewBandChoice(int id, int channel, double x)
{
    // Ids 1 to 36 are taken as type codes for newEq at the clicked x; 0 from a dismissal and all
    // other ids do nothing.
    if (id >= 1 && id <= 36)
        engine->newEq(channel, id, (float) x);
    else if (id == idPaste)
        engine->pasteEq(channel);
}

std::vector<PlotEngine::MenuEntry> DataDisplay2D::bandMenu(int channel, int cell) const
{
    using Entry = PlotEngine::MenuEntry;
    std::vector<Entry> menu;
    // The header line appears only when the engine returns a description for the band.
    if (const char* description = engine->getEqDescription(channel, cell))
        menu.push_back(Entry::header(description));

    const bool unlinked = engine->isEqUnlinked(channel, cell);
    const bool room = engine->hasRoomForEq(channel, cell);
    std::vector<Entry> links;
    const int channels = engine->getEqChannelCount();
    // One item per channel. The band's own channel and the channels it is linked to carry unlink
    // ids; the rest carry link ids, enabled only when hasRoomForEq allows. The own channel's item
    // is disabled once the band is unlinked.
    for (int i = 0; i < channels; ++i)
    {
        const std::string name = engine->getEqChannelName(i);
        if (i == channel)
            links.push_back(Entry::item(idUnlinkBase + i, name, !unlinked, true));
        else if (engine->isEqLinkedTo(channel, cell, i) == 1)
            links.push_back(Entry::item(idUnlinkBase + i, name, true, true));
        else
            links.push_back(Entry::item(idLinkBase + i, name, room, false));
    }
    links.push_back(Entry::separator());
    links.push_back(Entry::item(idUnlinkAll, "Unlink All", !unlinked));
    // Link All is offered only when the band is not linked to every channel and there is room.
    links.push_back(Entry::item(idLinkAll, "Link All Channels", !engine->isEqLinkedToAll(channel, cell) && room));
    menu.push_back(Entry::subMenu("Link", std::move(links)));

    const float q = engine->getEqQ(channel, cell);
    // A band without a positive Q gets a disabled placeholder instead of the sub-menu.
    if (q > 0.0f)
    {
        std::vector<Entry> choices;
        // Item i shows qChoices[i] to one decimal and has id idQBase + i, which performBandChoice
        // maps back to the same entry.
        for (int i = 0; i < numQChoices; ++i)
            choices.push_back(Entry::item(idQBase + i, juce::String(qChoices[i], 1).toStdString()));
        menu.push_back(Entry::subMenu(("Q (" + juce::String(q, 2) + ")").toStdString(), std::move(choices)));
    }
    else
    {
        menu.push_back(Entry::item(idNoQ, "Q", false));
    }

    const int freeCells = engine->countFreeEqSlots(channel);
    std::vector<Entry> types;
    // Here a two-cell type is disabled only when no cell is free, whereas the new-band menu
    // already disables it at one.
    for (int type : PlotEngine::expertEqTypes)
        types.push_back(Entry::item(idChangeTypeBase + type, engine->getEqTypeName(type),
                                    !(engine->isTwoCellEqType(type) && freeCells < 1)));
    menu.push_back(Entry::subMenu("Change EQ Type", std::move(types)));

    menu.push_back(Entry::separator());
    menu.push_back(Entry::item(idCopy, "Copy"));
    menu.push_back(Entry::item(idDelete, "Delete"));
    menu.push_back(Entry::separator());
    menu.push_back(Entry::item(idBandCancel, "Cancel"));
    return menu;
}

void DataDisplay2D::performBandChoice(int id, int channel, int cell)
{
    const int channels = engine->getEqChannelCount();
    // Link and unlink ids are limited to the current channel count, so ids at or past it match no
    // branch and do nothing.
    if (id >= idQBase && id < idQBase + numQChoices)
    {
        engine->setEqQ(channel, qChoices[id - idQBase], cell, true);
    }
    else if (id >= idLinkBase && id < idLinkBase + channels)
    {
        engine->linkEq(channel, cell, id - idLinkBase);
    }
    else if (id >= idUnlinkBase && id < idUnlinkBase + channels)
    {
        // Another channel's copy of the band need not sit at the same cell:
        // the engine finds the cell that carries the band's link group.
        const int other = id - idUnlinkBase;
        if (other == channel)
            engine->unlinkEq(channel, cell);
        else
            engine->unlinkEqCopy(channel, cell, other);
    }
    else if (id == idUnlinkAll)
    {
        engine->unlinkEqGroup(channel, cell);
    }
    else if (id == idLinkAll)
    {
        // Links each channel whose isEqLinkedTo result is 0 and leaves every channel with another
        // result as it is.
        for (int i = 0; i < channels; ++i)
            if (engine->isEqLinkedTo(channel, cell, i) == 0)
                engine->linkEq(channel, cell, i);
    }
    else if (id == idDelete)
    {
        engine->deleteEq(channel, cell);
    }
    else if (id == idCopy)
    {
        engine->copyEq(channel, cell);
    }
    else if (id > idChangeTypeBase && id <= idChangeTypeBase + 36)
    {
        // The base id itself is excluded, so only type codes 1 to 36 are accepted.
        engine->setEqType(channel, id - idChangeTypeBase, cell);
    }
}

juce::String DataDisplay2D::readoutText() const
{
    juce::String text;
    // Either formatter may be absent; with only the y one set, the text starts with a space.
    if (xFormatter != nullptr)
        text = (*xFormatter)((float) cursorX);
    if (yFormatter != nullptr)
        text << " " << (*yFormatter)((float) cursorYShown);
    return text;
}

//==============================================================================
std::vector<DataDisplay2D::TickMark> DataDisplay2D::tickMarks(const double* ticks, int count, bool transformed,
                                                              const char* mask, const AxisTransformation* t,
                                                              double min, double max, bool strip,
                                                              bool vertical) const
{
    std::vector<TickMark> marks;
    double tmin, tmax;
    // Null ticks, a count below 1 or an axis without a span give no marks.
    if (ticks == nullptr || count <= 0 || !transformedBounds(t, min, max, tmin, tmax))
        return marks;
    auto r = getPlotRect();
    // Ticks may be given in transformed units or in axis values; the range test uses the matching
    // bounds, and only axis values go through the transformation.
    const double lo = transformed ? tmin : min;
    const double hi = transformed ? tmax : max;
    // A relative slack keeps edge ticks lost to rounding: with bounds 0 and 10 the slack is 1e-5,
    // so a tick at 10.000001 is still drawn. The negated test also drops NaN ticks.
    const double slack = 1e-6 * (hi - lo);
    for (int i = 0; i < count; ++i)
    {
        const double v = ticks[i];
        if (!(v >= lo - slack && v <= hi + slack))
            continue;
        const double pos = (transformed || t == nullptr) ? v : transformValue(t, v);
        const double f = (pos - tmin) / (tmax - tmin);
        const float pixel = vertical ? (float) (r.getY() + r.getHeight() - f * r.getHeight())
                                     : (float) (f * r.getWidth() + r.getX());
        if (!std::isfinite(pixel))
            continue;
        // A zero in the mask leaves the tick unlabelled, but it still gets its grid line.
        const bool labelled = mask == nullptr || mask[i] != 0;
        // The label shows v as given, so a transformed tick shows its transformed value.
        marks.push_back({ pixel, labelled ? tickLabel(v, strip) : juce::String() });
    }
    return marks;
}

std::vector<DataDisplay2D::TickMark> DataDisplay2D::xTickMarks() const
{
    return tickMarks(xTicks, numXTicks, xTicksTransformed, xTickLabelMask, xTransformation, xMin, xMax,
                     stripLeadingZeroX, false);
}

std::vector<DataDisplay2D::TickMark> DataDisplay2D::yTickMarks() const
{
    return tickMarks(yTicks, numYTicks, yTicksTransformed, yTickLabelMask, yTransformation, yMin, yMax,
                     stripLeadingZeroY, true);
}

void DataDisplay2D::paint(juce::Graphics& g)
{
    if (exportMode)
        g.fillAll(juce::Colours::white);
    const auto frame = juce::Colour(frameColour);
    const auto grid = juce::Colour(gridColour);
    g.setFont(juce::Font(fontHeight));
    g.setColour(frame);

    const int h = getHeight();
    auto r = getPlotRect();
    // The x name and the readout share a strip in the lower half of the bottom margin, clamped to
    // zero height when the margin is small.
    const int stripHeight = std::max(0, marginBottom / 2 - 2);
    juce::Rectangle<int> strip(r.getX(), h - marginBottom / 2, r.getWidth(), stripHeight);
    g.drawText(xName, strip, juce::Justification::centredBottom, false);
    g.drawText(readoutText(), strip, juce::Justification::bottomRight, true);

    for (auto& tick : xTickMarks())
    {
        if (tick.label.isNotEmpty())
            g.drawText(tick.label, juce::Rectangle<float>(tick.pixel - 40.0f, (float) r.getBottom(), 80.0f, (float) stripHeight),
                       juce::Justification::centredBottom, false);
        // A fully transparent grid colour skips grid lines; the colour is reset to the frame
        // colour for the next label.
        if (grid.getAlpha() != 0)
        {
            g.setColour(grid);
            g.drawVerticalLine((int) tick.pixel, (float) r.getY(), (float) r.getBottom());
            g.setColour(frame);
        }
    }

    {
        juce::Graphics::ScopedSaveState state(g);
        // After the quarter-turn back, a rectangle at x minus the plot's bottom, as long as the
        // plot is high, puts the y name along the plot's left side, reading bottom to top.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi));
        g.drawText(yName, juce::Rectangle<int>(-(r.getY() + r.getHeight()), 2, r.getHeight(), std::max(0, marginLeft - 2)),
                   juce::Justification::centredTop, false);
    }

    for (auto& tick : yTickMarks())
    {
        // Each label box is 80 pixels long and centred on its tick.
        if (tick.label.isNotEmpty())
            g.drawText(tick.label, juce::Rectangle<float>(0.0f, tick.pixel - 40.0f, (float) std::max(0, marginLeft - 3), 80.0f),
                       juce::Justification::centredRight, false);
        if (grid.getAlpha() != 0)
        {
            g.setColour(grid);
            g.drawHorizontalLine((int) tick.pixel, (float) r.getX(), (float) r.getRight());
            g.setColour(frame);
        }
    }
}

void DataDisplay2D::paintOverChildren(juce::Graphics& g)
{
    g.setColour(juce::Colour(frameColour));
    // Drawn after the children, so the frame and the overlays stay on top of anything the children
    // paint.
    g.drawRect(getPlotRect(), 1);

    const bool hasLabel = !eqLabel.empty();
    // A band label takes precedence over the add hint; the box sits just below the mouse.
    const char* boxText = hasLabel ? eqLabel.c_str() : hintText;
    if (boxText != nullptr)
    {
        auto box = hasLabel ? juce::Rectangle<int>(mouseX - 70, mouseY + 20, 180, 16)
                            : juce::Rectangle<int>(mouseX - 50, mouseY + 20, 140, 16);
        g.setColour(juce::Colour(0xff808080));
        g.fillRect(box);
        g.setColour(juce::Colour(0xffffffff));
        g.setFont(juce::Font(1.2f * fontHeight));
        g.drawText(juce::String::fromUTF8(boxText), box, juce::Justification::centred, true);
    }

    if (showDrag)
    {
        const auto ring = exportMode ? juce::Colour(0xff0000ff).withAlpha((juce::uint8) 0x80)
                                     : juce::Colours::white.withAlpha((juce::uint8) 0x4c);
        // A band below the axis minimum is drawn at the left edge; the gain gets the offset that
        // updateCursorAt took off, so it lands in display units.
        const float cx = xToPixel(std::max(xMin, (double) dragFreq));
        const float cy = yToPixel((double) dragGain + eqPlotOffset());
        if (std::isfinite(cx) && std::isfinite(cy))
        {
            g.setColour(ring);
            g.fillEllipse(cx - 10.0f, cy - 10.0f, 20.0f, 20.0f);
        }
        // The small dot under the mouse appears only once the cursor has left the press position,
        // that is, while a release would move the band.
        if (!(cursorX == pressX && cursorY == pressY))
        {
            g.setColour(exportMode ? juce::Colour(0xff0000ff).withAlpha((juce::uint8) 0xb2)
                                   : juce::Colours::white.withAlpha((juce::uint8) 0x80));
            g.fillEllipse((float) mouseX - 6.0f, (float) mouseY - 6.0f, 12.0f, 12.0f);
        }
    }
}
