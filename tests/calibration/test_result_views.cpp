// The six result views on a measured room: the curves each fetches from the
// engine and how it styles them (count, names, kinds, colours, thickness, x
// range), the settings each control writes back through its engine setter,
// the axis tables, the record limits and a picture of every view.
#include "result_view_fixture.h"

#include "calibration/tuning/NameSlot.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>

namespace {

using result_view_test::ResultViewTest;
using Strings = std::vector<std::string>;
using dialog_test::pumpMessages;

// What a test reads of one shown curve.
struct Row
{
    // The curve's display name; empty for the band-point curve.
    std::string name;
    // The curve's kind as the view stores it. The helpers below expect 0 for plain curves, 1 for
    // the equaliser, 2 for band points, 3 for means and 4 for noise.
    int kind;
    // Compared as the exact stored value, including its alpha byte.
    juce::uint32 colour;
    float thickness;
    // Every field, the float thickness included, must match exactly. Expected rows must therefore
    // use the same literal the view assigns.
    bool operator==(const Row& o) const
    {
        return name == o.name && kind == o.kind && colour == o.colour && thickness == o.thickness;
    }
};

// Lets gtest print a Row in failure messages. The colour is printed in hex, and std::dec is
// restored so later integers in the same stream print in decimal.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "{" << r.name << " k" << r.kind << " " << std::hex << r.colour << std::dec << " w" << r.thickness
              << "}";
}

// Builds a synthetic JUCE mouse event at (x, y) with `c` as both event and originating component.
// For a drag, the mouse-down position is `down`; otherwise it is the event point itself. Left
// button held unless `mods` says otherwise, one click, pressure 1.
juce::MouseEvent mouseAt(juce::Component& c, float x, float y, bool dragged = false, juce::Point<float> down = {},
                         juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // The event time and the mouse-down time share this value, so the event has no press duration.
    auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(source, { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            dragged ? down : juce::Point<float>(x, y), now, 1, dragged);
}

// Drags the minimum thumb of a range control from its value to `to` with the mouse.
void dragMinimumThumb(DoubleSlider& control, double to, const std::function<void()>& whileDragging)
{
    auto& slider = *control.slider;
    // The press and the drag run along the vertical centre of the slider.
    const float y = static_cast<float>(slider.getHeight()) / 2.0f;
    // The press lands at the pixel of the current minimum value, so the drag grabs the minimum
    // thumb rather than the maximum one.
    const float from = static_cast<float>(slider.getPositionOfValue(slider.getMinValue()));
    const float target = static_cast<float>(slider.getPositionOfValue(to));
    slider.mouseDown(mouseAt(slider, from, y));
    slider.mouseDrag(mouseAt(slider, target, y, true, { from, y }));
    // Lets pending messages run before the caller checks what is stored while the thumb is still
    // held.
    pumpMessages(30);
    // Runs with the thumb still down, between the drag and the release.
    whileDragging();
    // The release carries no modifier keys, as a real release does once the button is up.
    slider.mouseUp(mouseAt(slider, target, y, true, { from, y }, {}));
    pumpMessages(30);
}

// Types text into a range control's minimum field, as a user would.
void typeMinimum(DoubleSlider& control, const juce::String& text)
{
    // A synchronous notification drives the label's listener immediately, the same path a typed
    // entry takes.
    control.minLabel->setText(text, juce::sendNotificationSync);
    pumpMessages(30);
}

// Every test starts from a measured room with the result display built, so each view has engine
// data to draw.
class ResultViews : public ResultViewTest
{
protected:
    void SetUp() override
    {
        ResultViewTest::SetUp();
        // If the measurement fails, SetUp stops here and the display is never built over an
        // unmeasured room.
        ASSERT_NO_FATAL_FAILURE(measureRoom());
        makeDisplay();
    }

    // Shows the tab and returns its view.
    ResultView& show(int tab)
    {
        // The tab is made current first, so the returned view is the one on screen.
        display->setCurrentTabIndex(tab);
        return *display->getView(tab);
    }

    // The image and the working project both take the edit; the view is then recomputed.
    void edit(int tab, const std::function<void(qly_project&)>& change)
    {
        // Both copies get the same change, so checks may read either one.
        change(image());
        change(project());
        // Every view is marked dirty, so the refresh below recomputes rather than reusing earlier
        // curves.
        for (bool& dirty : engine->viewDirty)
            dirty = true;
        show(tab).updateFromParameters();
    }

    // Collects every shown curve of a view in the view's own order, so a vector comparison checks
    // the order of the curves as well as their styles.
    static std::vector<Row> rows(const ResultView& view)
    {
        std::vector<Row> r;
        for (int i = 0; i < view.getNumCurves(); ++i)
        {
            const GraphCurve& c = view.getCurve(i);
            r.push_back({ c.name.toStdString(), c.kind, c.colour, c.thickness });
        }
        return r;
    }

    // The style of a plain curve: kind 0, width 2, colour from the shared palette. The index
    // counts only palette-coloured curves; for example "Sum SUB" takes 5 after five loudspeakers
    // at 0 to 4.
    static Row palette(const std::string& name, int index) { return { name, 0, GraphAxes::paletteColour(index), 2.0f }; }

    // Copies `n` tick values from a raw array into a vector for comparison.
    static std::vector<double> ticks(const double* t, int n) { return std::vector<double>(t, t + n); }

    // A band of the first loudspeaker's equaliser in use.
    static void activeBand(qly_project& p) { p.mixer.eq[0][0] = qly_eq_cell { 5, 500.0f, -3.0f, 1.0f }; }

    // The style of an equaliser curve: kind 1, width 6.
    const Row eqCurve(const std::string& name) const { return { name, 1, 0x800000ff, 6.0f }; }
    // The style of a mean or summary curve: kind 3, width 8.
    const Row meanCurve(const std::string& name) const { return { name, 3, 0x80ffff00, 8.0f }; }
};

// ---- Overview ----------------------------------------------------------------------------------

TEST_F(ResultViews, OverviewCurvesWithEqualiserSumAndMeans)
{
    // The measured room has five loudspeakers, palette indices 0 to 4.
    const Row s1 = palette("S1", 0), s2 = palette("S2", 1), s3 = palette("S3", 2), s4 = palette("S4", 3),
              s5 = palette("S5", 4);
    struct Case
    {
        const char* what;
        std::function<void(qly_project&)> set;
        std::vector<Row> expected;
        // True when a band-point curve comes first, which moves the first frequency curve to index
        // 1.
        bool bandPoints;
    };
    // In the sum case, "Sum" takes palette 5 and pushes "Sum SUB" to 6. The mean curve keeps its
    // own style and comes last.
    const Case cases[] = {
        { "loudspeakers and the subwoofers' sum", [](qly_project&) {},
          { s1, s2, s3, s4, s5, palette("Sum SUB", 5) }, false },
        { "equaliser without active bands",
          [](qly_project& p) { p.overview.eq_show = 1; p.main.spk_select = 0; },
          { eqCurve("EQ S1"), s1, s2, s3, s4, s5, palette("Sum SUB", 5) }, false },
        { "sum and power mean",
          [](qly_project& p) { p.overview.phantom = 1; p.overview.mean = 1; p.overview.mean_type = 0; },
          { s1, s2, s3, s4, s5, palette("Sum", 5), palette("Sum SUB", 6), meanCurve("Power Mean") }, false },
        { "maximum", [](qly_project& p) { p.overview.mean = 1; p.overview.mean_type = 4; },
          { s1, s2, s3, s4, s5, palette("Sum SUB", 5), meanCurve("Maximum") }, false },
        { "equaliser with an active band",
          [](qly_project& p) { p.overview.eq_show = 1; p.main.spk_select = 0; activeBand(p); },
          { Row { "", 2, 0x80ffffff, 6.0f }, eqCurve("EQ S1"), s1, s2, s3, s4, s5, palette("Sum SUB", 5) }, true },
    };
    auto& view = *display->overview;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        edit(DisplayComponent::overviewTab, [&](qly_project& p) {
            // The overview record is reset before each case so no setting leaks from the previous
            // one; the trailing 20 is the legend value checked below.
            p.overview = { 0, 0, 0, 0, 0, 20 };
            c.set(p);
        });
        EXPECT_EQ(rows(view), c.expected);
        const GraphDisplay& graph = *view.getGraphDisplay();
        // The x range follows the first frequency curve; band points are skipped because they span
        // only the active bands.
        const GraphCurve& first = view.getCurve(c.bandPoints ? 1 : 0);
        EXPECT_EQ(graph.xMin, first.x[0]);
        // Exact equality: the axis ends are the curve's first and last x, with no padding.
        EXPECT_EQ(graph.xMax, first.x[first.numPoints - 1]);
        if (c.bandPoints)
        {
            const GraphCurve& points = view.getCurve(0);
            // The x values of the band points sit `eqMarkerXOffset` elements after their y values
            // in the same buffer.
            EXPECT_EQ(points.x, points.y + QLYDelegate::eqMarkerXOffset);
            // One active band gives exactly one point.
            EXPECT_EQ(points.numPoints, 1);
            // The band set at 500 in activeBand is placed at x 0.5.
            EXPECT_NEAR(points.x[0], 0.5f, 1e-6f);
        }
        EXPECT_EQ(graph.curves.size(), view.getNumCurves());
        EXPECT_EQ(graph.legendFlags, 20);
        EXPECT_EQ(graph.yMax, 2.0);      // max_dB 2, range 30
        // 2 - 30 = -28.
        EXPECT_EQ(graph.yMin, -28.0);
    }

    // Every mean type names its curve.
    const char* const means[] = { "Power Mean", "Power Sum", "Amplitude Mean", "Amplitude Sum", "Maximum", "Minimum" };
    // Mean types 0 to 5 match the names above in order; in each case the mean curve comes last.
    for (int type = 0; type < 6; ++type)
    {
        edit(DisplayComponent::overviewTab, [&](qly_project& p) { p.overview = { 0, 1, type, 0, 0, 20 }; });
        EXPECT_EQ(rows(view).back(), meanCurve(means[type])) << type;
    }
}

TEST_F(ResultViews, OverviewSumNamesTheCorrelationWithTheAmplitudeSum)
{
    // Identical responses: the sum and the amplitude sum are equal.
    engine_test::MeasuredSetup flat;
    // With three loudspeakers, three positions and identical responses, the correlation of the sum
    // is exactly 1.
    flat.spks = 3;
    flat.mics = 3;
    ASSERT_NO_FATAL_FAILURE(remeasure(flat));
    // The mean is on with type 3 ("Amplitude Sum") and the sum is shown, so the sum's name carries
    // the correlation to two decimals.
    edit(DisplayComponent::overviewTab, [](qly_project& p) { p.overview = { 0, 1, 3, 1, 0, 20 }; });
    const Strings names = curveNames(*display->overview);
    EXPECT_EQ(names, (Strings { "S1", "S2", "S3", "Sum, Corr = 1.00", "Amplitude Sum" }));
}

TEST_F(ResultViews, OverviewControlsWriteTheirFieldsThroughTheSetters)
{
    auto& v = *display->overview;
    edit(DisplayComponent::overviewTab, [](qly_project& p) { p.main.spk_select = 1; });
    // Items are written "text:id". Position ids are index + 1, and "Mean" takes the id after the
    // last position.
    EXPECT_EQ(dialog_test::items(v.micBox), (Strings { "M1:1", "M2:2", "M3:3", "Mean:4" }));
    // "None" has id 1, so loudspeaker k has id k + 2; for example id 5 selects spk_select 3.
    EXPECT_EQ(dialog_test::items(v.eqBox), (Strings { "None:1", "S1:2", "S2:3", "S3:4", "S4:5", "S5:6" }));

    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<bool(const qly_project&)> stored;
    };
    // Mean position id 4 stores mic 3, the position count. Mean-type id 4 stores type 3. Each id
    // is one above the stored value.
    const Case cases[] = {
        { "Mean position", [&] { dialog_test::choose(v.micBox, 4); },
          [](const qly_project& p) { return p.overview.mic == 3; } },
        { "mean type", [&] { dialog_test::choose(v.meanTypeBox, 4); },
          [](const qly_project& p) { return p.overview.mean_type == 3; } },
        { "equaliser of the loudspeaker with index 3", [&] { dialog_test::choose(v.eqBox, 5); },
          [](const qly_project& p) { return p.overview.eq_show == 1 && p.main.spk_select == 3; } },
        { "None keeps the selected loudspeaker", [&] { dialog_test::choose(v.eqBox, 1); },
          [](const qly_project& p) { return p.overview.eq_show == 0 && p.main.spk_select == 3; } },
        { "Mean toggle", [&] { dialog_test::click(v.meanToggle); },
          [](const qly_project& p) { return p.overview.mean == 1; } },
        { "Sum toggle", [&] { dialog_test::click(v.sumToggle); },
          [](const qly_project& p) { return p.overview.phantom == 1; } },
    };
    for (const Case& c : cases)
    {
        // Each action starts with the overview not marked dirty, so every case starts from the
        // same state.
        engine->viewDirty[QLYDelegate::viewOverview] = false;
        c.act();
        // The image shows what the control wrote; the working project shows what its setter
        // stored.
        EXPECT_TRUE(c.stored(image())) << c.what;
        EXPECT_TRUE(c.stored(project())) << c.what << " (setter)";
    }
    // Clicking toggles the state but leaves the button's label unchanged.
    EXPECT_EQ(v.sumToggle.getButtonText(), "Sum");
    // The view shows the stored choices after its refresh.
    EXPECT_EQ(v.micBox.getText(), "Mean");
    // Mean-type id 4 stored type 3, which shows as "Amplitude Sum".
    EXPECT_EQ(v.meanTypeBox.getText(), "Amplitude Sum");
    EXPECT_EQ(v.eqBox.getText(), "None");
}

TEST_F(ResultViews, OverviewTakesAllCurvesOfSixteenLoudspeakersWithEverythingShown)
{
    // A sixteen-loudspeaker room with the sum, the subwoofer sum, the power mean and the equaliser
    // all shown.
    ASSERT_NO_FATAL_FAILURE(remeasure(roomSetup(16, 0xc000)));
    edit(DisplayComponent::overviewTab, [](qly_project& p) {
        p.overview = { 0, 1, 0, 1, 1, 20 };
        p.main.spk_select = 0;
        activeBand(p);
    });
    auto& v = *display->overview;
    // Band points, "EQ S1", 16 loudspeakers at indices 2 to 17, "Sum", "Sum SUB" and "Power Mean":
    // 1 + 1 + 16 + 3 = 21.
    ASSERT_EQ(v.getNumCurves(), 21);
    // The view's curve store must hold the largest set the engine can produce here.
    EXPECT_LE(v.getNumCurves(), v.getCurveCapacity());
    const Strings names = curveNames(v);
    EXPECT_EQ(names[1], "EQ S1");
    EXPECT_EQ(names[18], "Sum");
    EXPECT_EQ(names[19], "Sum SUB");
    EXPECT_EQ(names[20], "Power Mean");
}

// ---- Detail ------------------------------------------------------------------------------------

TEST_F(ResultViews, DetailListsIncludedPositionsAndShowsTickedOnesWithMeanAndEqualiser)
{
    auto& v = *display->detail;
    // Four positions of which 1 and 3 are included: ids 1 and 3, then "Mean" with id 5.
    edit(DisplayComponent::detailTab, [](qly_project& p) {
        // A fourth position is added and given a name, so its id could appear if it were included.
        p.measurement.nchan_mic = 4;
        name_slot::write(p.measurement.names_mic[3], "M4");
        // Mask 0x5 sets bits 0 and 2, so positions 1 and 3 are included and position 4 is left
        // out.
        p.main.mic_include = 0x5;
        p.detail = { 0x5, 0, 0, 20 };
    });
    ASSERT_EQ(v.micBox.getNumItems(), 3);
    EXPECT_EQ(v.micBox.getItemId(0), 1);
    EXPECT_EQ(v.micBox.getItemId(1), 3);
    EXPECT_EQ(v.micBox.getItemId(2), 5);
    EXPECT_EQ(v.micBox.getItemText(2), "Mean");
    // The position box cannot be left with nothing ticked.
    EXPECT_FALSE(v.micBox.allowNoneTicked);

    struct Case
    {
        const char* what;
        qly_view_detail detail;
        std::vector<Row> expected;
    };
    const Case cases[] = {
        { "positions 1 and 3", { 0x5, 0, 0, 20 }, { palette("M1", 0), palette("M3", 1) } },
        { "with the mean", { 0x5, 1, 0, 20 }, { palette("M1", 0), palette("M3", 1), meanCurve("Mic Power Mean") } },
        { "with the equaliser", { 0x2, 0, 1, 20 }, { eqCurve("EQ"), palette("M2", 0) } },
    };
    for (const Case& c : cases)
    {
        // Three positions, all included. Loudspeaker index 1 is selected, so the speaker box reads
        // "S2" in every case.
        edit(DisplayComponent::detailTab, [&](qly_project& p) {
            p.measurement.nchan_mic = 3;
            p.main.mic_include = 0x7;
            p.main.spk_select = 1;
            p.detail = c.detail;
        });
        // With the equaliser, its curve comes first and is named only "EQ"; mask 0x2 leaves M2
        // alone at palette 0.
        EXPECT_EQ(rows(v), c.expected) << c.what;
        EXPECT_EQ(v.speakerBox.getText(), "S2");
    }
}

TEST_F(ResultViews, DetailControlsWriteTheirFieldsThroughTheSetters)
{
    auto& v = *display->detail;
    edit(DisplayComponent::detailTab, [](qly_project& p) { p.detail = { 0x1, 0, 0, 20 }; });

    // Ids 3 and 4 are M3 and "Mean" in this three-position room, added to M1, which is already
    // ticked.
    v.micBox.setItemTicked(3, true);
    v.micBox.setItemTicked(4, true);     // "Mean"
    // Delivers the change the way the box's listener receives it.
    v.multiselectComboBoxChanged(&v.micBox);
    // M1 and M3 give bits 0 and 2: 0x1 | 0x4 = 0x5.
    EXPECT_EQ(project().detail.mic_plot, 0x5u);
    EXPECT_EQ(project().detail.mic_mean_plot, 1);

    // Speaker id 3 selects index 2.
    dialog_test::choose(v.speakerBox, 3);
    EXPECT_EQ(project().main.spk_select, 2);
    EXPECT_EQ(project().detail.mic_plot, 0x5u);     // the loudspeaker is not part of the record

    // Enabling the equaliser puts the "EQ" curve at the front of the list.
    dialog_test::click(v.eqToggle);
    EXPECT_EQ(project().detail.eq_plot, 1);
    EXPECT_EQ(rows(v).front(), eqCurve("EQ"));
}

TEST_F(ResultViews, DetailShowsAtMostTwentyCurvesInTheEnginesOrder)
{
    // 22 positions plus the equaliser and the mean: 24 curves from the engine.
    engine_test::MeasuredSetup setup;
    setup.spks = 2;
    setup.mics = 22;
    ASSERT_NO_FATAL_FAILURE(remeasure(setup));
    // (1 << 22) - 1 ticks all 22 positions, with the mean and the equaliser on.
    edit(DisplayComponent::detailTab, [](qly_project& p) { p.detail = { (1u << 22) - 1, 1, 1, 20 }; });
    auto& v = *display->detail;
    // Of the 24 curves, the first 20 are kept: "EQ" and M1 to M19. M20 to M22 and the mean are
    // dropped.
    ASSERT_EQ(v.getNumCurves(), DetailComponent::maxCurvesShown);
    const Strings names = curveNames(v);
    EXPECT_EQ(names.front(), "EQ");
    EXPECT_EQ(names[1], "M1");
    EXPECT_EQ(names.back(), "M19");
}

// ---- Decay --------------------------------------------------------------------------------------

TEST_F(ResultViews, DecayNamesTheDirectSoundAndTheSlicesOfTheSpan)
{
    auto& v = *display->decay;
    edit(DisplayComponent::decayTab, [](qly_project& p) {
        // The direct-sound span runs from -1.5 to 5.2. The range index 2 is what the box shows as
        // "300 ms".
        p.waterfall = { 0, 0, 0, -1.5f, 5.2f, 2.0f, 50.0f, 2, 20 };
        p.main.spk_select = 0;
    });
    EXPECT_EQ(v.rangeBox.getText(), "300 ms");
    // The direct-sound curve comes first, named from its span; each slice after it is named by its
    // start and "200 ms".
    EXPECT_EQ(curveNames(v), (Strings { "-1 - 5 ms (direct)", "0 - 200 ms", "20 - 200 ms", "50 - 200 ms",
                                        "100 - 200 ms", "150 - 200 ms", "200 - 200 ms", "300 - 200 ms" }));
    for (int i = 0; i < v.getNumCurves(); ++i)
        EXPECT_EQ(rows(v)[static_cast<size_t>(i)].colour, GraphAxes::paletteColour(i)) << i;
    EXPECT_EQ(v.getGraphDisplay()->yMax, 2.0);
    EXPECT_EQ(v.getGraphDisplay()->yMin, -48.0);

    // With the equaliser and an active band: band points, "EQ", then the slices.
    edit(DisplayComponent::decayTab, [](qly_project& p) { p.waterfall.eq = 1; activeBand(p); });
    // Band points, then "EQ", then the direct sound, which keeps palette index 0.
    const auto r = rows(v);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], (Row { "", 2, 0x80ffffff, 6.0f }));
    EXPECT_EQ(r[1], eqCurve("EQ"));
    EXPECT_EQ(r[2], palette("-1 - 5 ms (direct)", 0));
}

TEST_F(ResultViews, DecayWindowRangeFollowsTheAnalysedLength)
{
    auto& v = *display->decay;
    struct Case { float irLen; double top; };
    // The top of the range is the analysed length, capped at 200: 500 gives 200 and 150 gives 150.
    for (const Case c : { Case { 500.0f, 200.0 }, Case { 150.0f, 150.0 } })
    {
        // Only the image changes here, and the view is refreshed directly without going through
        // edit.
        image().main.ir_len_max_ms = c.irLen;
        show(DisplayComponent::decayTab).updateFromParameters();
        EXPECT_EQ(v.directSoundRange.slider->getMinimum(), -20.0) << c.irLen;
        EXPECT_EQ(v.directSoundRange.slider->getMaximum(), c.top) << c.irLen;
        // The maximum thumb cannot go below -19, one above the lowest start, so the span stays at
        // least 1 wide.
        EXPECT_EQ(v.directSoundRange.getMaxValueRange().lower, -19.0);
        EXPECT_EQ(v.directSoundRange.getMaxValueRange().upper, c.top);
    }
}

TEST_F(ResultViews, DecayControlsWriteTheirFieldsThroughTheSetters)
{
    auto& v = *display->decay;
    edit(DisplayComponent::decayTab, [](qly_project& p) { p.waterfall = { 0, 0, 0, 0.0f, 10.0f, 2.0f, 50.0f, 0, 20 }; });

    dialog_test::choose(v.micBox, 4);
    // Mic id 4 is "Mean" and stores 3. Range id 3 stores 2 and speaker id 2 stores 1: each stored
    // value is one below the id.
    EXPECT_EQ(project().waterfall.mic, 3);          // "Mean": the position count
    dialog_test::choose(v.rangeBox, 3);
    EXPECT_EQ(project().waterfall.range_idx, 2);
    dialog_test::choose(v.speakerBox, 2);
    EXPECT_EQ(project().main.spk_select, 1);
    dialog_test::click(v.eqToggle);
    EXPECT_EQ(project().waterfall.eq, 1);
    dialog_test::click(v.normalizeToggle);
    EXPECT_EQ(project().waterfall.normalize, 1);

    // A typed start is stored at once.
    typeMinimum(v.directSoundRange, "5");
    // Typing the start leaves the stop at the 10 set above.
    EXPECT_FLOAT_EQ(project().waterfall.ds_start_ms, 5.0f);
    EXPECT_FLOAT_EQ(project().waterfall.ds_stop_ms, 10.0f);

    // A drag stores nothing until it ends.
    v.setSize(600, 500);
    // The start set by typing stays until the mouse is released.
    dragMinimumThumb(v.directSoundRange, -10.0, [&] { EXPECT_FLOAT_EQ(project().waterfall.ds_start_ms, 5.0f); });
    // The tolerance allows for the value landing on a whole pixel.
    EXPECT_NEAR(project().waterfall.ds_start_ms, -10.0f, 0.6f);
    // Even after the drag, stop minus start stays at least 1.
    EXPECT_GE(project().waterfall.ds_stop_ms - project().waterfall.ds_start_ms, 1.0f - 1e-4f);
}

// ---- Time Domain ----------------------------------------------------------------------------------

TEST_F(ResultViews, TimeDomainCurvesWindowAndAmplitudeRange)
{
    auto& v = *display->timeDomain;
    struct Case
    {
        const char* what;
        // 1 selects the large offset window, which shows distortion curves instead of the
        // subwoofer sum.
        int largeOffset;
        Strings names;
        double xmin, xmax, ymax;
    };
    const Case cases[] = {
        { "normal window", 0, { "S1", "S2", "S3", "S4", "S5", "Sum SUB" }, -5.0, 40.0, 1.0 },
        { "distortion positions", 1, { "S1", "S2", "S3", "S4", "S5", "Fundamental", "Harmonic Distortions 2-7" },
          -500.0, 10.0, std::pow(10.0, -0.3) },
    };
    for (const Case& c : cases)
    {
        edit(DisplayComponent::timeDomainTab, [&](qly_project& p) {
            p.timedomain.large_ir_offset = c.largeOffset;
            p.timedomain.ir_lio_y_range_dB = -6.0f;
        });
        EXPECT_EQ(curveNames(v), c.names) << c.what;
        for (int i = 0; i < v.getNumCurves(); ++i)
        {
            EXPECT_EQ(v.getCurve(i).colour, GraphAxes::paletteColour(i)) << c.what;
            EXPECT_EQ(v.getCurve(i).thickness, 2.0f);
            // All curves of the view share one point count.
            EXPECT_EQ(v.getCurve(i).numPoints, v.getCurve(0).numPoints);
        }
        const GraphDisplay& g = *v.getGraphDisplay();
        EXPECT_EQ(g.xMin, c.xmin) << c.what;
        EXPECT_EQ(g.xMax, c.xmax) << c.what;
        EXPECT_NEAR(g.yMax, c.ymax, 1e-5) << c.what;
        // The amplitude axis is symmetric around zero.
        EXPECT_NEAR(g.yMin, -c.ymax, 1e-5) << c.what;
        const GraphCurve& first = v.getCurve(0);
        // The first curve spans exactly the window's start and end.
        EXPECT_FLOAT_EQ(first.x[0], static_cast<float>(c.xmin));
        EXPECT_FLOAT_EQ(first.x[first.numPoints - 1], static_cast<float>(c.xmax));
        EXPECT_EQ(g.xName, "time [ms]");
        EXPECT_EQ(g.yName, "amplitude");
    }
}

TEST_F(ResultViews, TimeDomainEnablesTheFilterControlsByFilterAndToggle)
{
    auto& v = *display->timeDomain;
    struct Case { int filter, largeOffset; bool box, frequency, octaves; };
    // Filter 0 enables only the filter box; 1 and 2 also enable the frequency; 3 also enables the
    // octaves. The large offset disables all three whatever the filter.
    const Case cases[] = {
        { 0, 0, true, false, false }, { 1, 0, true, true, false }, { 2, 0, true, true, false },
        { 3, 0, true, true, true },   { 3, 1, false, false, false },
    };
    for (const Case& c : cases)
    {
        edit(DisplayComponent::timeDomainTab, [&](qly_project& p) {
            p.timedomain.ir_filter = c.filter;
            p.timedomain.large_ir_offset = c.largeOffset;
        });
        EXPECT_EQ(v.filterBox.isEnabled(), c.box) << c.filter << "/" << c.largeOffset;
        EXPECT_EQ(v.frequencySlider.isEnabled(), c.frequency) << c.filter << "/" << c.largeOffset;
        EXPECT_EQ(v.octavesSlider.isEnabled(), c.octaves) << c.filter << "/" << c.largeOffset;
    }
}

TEST_F(ResultViews, TimeDomainControlsWriteTheirFieldsThroughTheSetter)
{
    auto& v = *display->timeDomain;
    edit(DisplayComponent::timeDomainTab, [](qly_project&) {});
    // Mic id 2 stores 1 and filter id 4 stores 3; filter 3 then enables the octave slider.
    dialog_test::choose(v.micBox, 2);
    EXPECT_EQ(project().timedomain.mic, 1);
    dialog_test::choose(v.filterBox, 4);
    EXPECT_EQ(project().timedomain.ir_filter, 3);
    EXPECT_TRUE(v.octavesSlider.isEnabled());

    // Slider values commit only at the end of a drag.
    v.frequencySlider.setValue(1000.0, juce::sendNotificationSync);
    // The value moves, but the stored frequency stays at its earlier 200 until the drag ends.
    EXPECT_FLOAT_EQ(project().timedomain.ir_filter_Hz, 200.0f);
    v.sliderDragEnded(&v.frequencySlider);
    EXPECT_FLOAT_EQ(project().timedomain.ir_filter_Hz, 1000.0f);
    v.octavesSlider.setValue(2.5, juce::sendNotificationSync);
    v.sliderDragEnded(&v.octavesSlider);
    EXPECT_FLOAT_EQ(project().timedomain.ir_filter_oct, 2.5f);

    // Switching to the large offset disables the filter controls at once.
    dialog_test::click(v.largeOffsetToggle);
    EXPECT_EQ(project().timedomain.large_ir_offset, 1);
    EXPECT_FALSE(v.filterBox.isEnabled());
}

// ---- Clarity --------------------------------------------------------------------------------------

TEST_F(ResultViews, ClarityCurvesInDecibelsAndLinear)
{
    auto& v = *display->clarity;
    // In decibels, five curves are shown; the fourth is styled like a mean curve.
    edit(DisplayComponent::clarityTab, [](qly_project& p) { p.clarity.dB_lin = 0; });
    const Strings names { "Room Response", "Schroeder Integral", "Room Model", "Room Response with Clarity",
                          "Negative Room Response with Clarity" };
    EXPECT_EQ(curveNames(v), names);
    EXPECT_EQ(v.getCurve(3).colour, 0x80ffff00u);
    EXPECT_EQ(v.getCurve(3).thickness, 8.0f);
    EXPECT_EQ(v.getCurve(2).colour, GraphAxes::paletteColour(2));
    const GraphDisplay& g = *v.getGraphDisplay();
    // A decibel axis from 0 down to -60, and a time axis from 0 to 300 ms.
    EXPECT_EQ(g.yMax, 0.0);
    EXPECT_EQ(g.yMin, -60.0);
    EXPECT_EQ(g.xMin, 0.0);
    EXPECT_EQ(g.xMax, 300.0);
    EXPECT_EQ(g.yName, "[dB]");
    const GraphCurve& first = v.getCurve(0);
    EXPECT_FLOAT_EQ(first.x[first.numPoints - 1], 300.0f);

    edit(DisplayComponent::clarityTab, [](qly_project& p) { p.clarity.dB_lin = 1; });
    // Linear mode drops the negative-response curve and switches the axis to amplitude.
    EXPECT_EQ(curveNames(v), Strings(names.begin(), names.end() - 1));
    EXPECT_EQ(g.yName, "Amplitude");
    EXPECT_NEAR(g.yMin, -0.4, 1e-6);
    EXPECT_EQ(g.yMax, 1.0);
    const GraphCurve& response = v.getCurve(0);
    float peak = 0.0f;
    for (int k = 0; k < response.numPoints; ++k)
    {
        // In linear mode, every point of the room response is non-negative.
        ASSERT_GE(response.y[k], 0.0f) << k;
        peak = std::max(peak, response.y[k]);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-4f);       // the envelope is normalised to its peak
}

TEST_F(ResultViews, ClarityControlsWriteTheirFieldsAndTheMixer)
{
    auto& v = *display->clarity;
    edit(DisplayComponent::clarityTab, [](qly_project& p) {
        // Band 2 of the working mixer gets distinct values, so choosing that band shows where the
        // sliders read from.
        p.mixer.er_ms[2] = 35.0f;
        p.mixer.r_gain_dB[2] = -7.5f;
        p.mixer.r_rt60_ms[2] = 650.0f;
    });
    // Each band item carries that band's level from the engine, to one decimal place.
    EXPECT_EQ(v.bandBox.getItemText(0),
              juce::String::formatted("Bass (st att %.1f dB)", static_cast<double>(engine->roomClarityLevelDb[0])));
    // The label text of this item carries two spaces.
    EXPECT_TRUE(v.bandBox.getItemText(1).startsWith("Low  (st att "));
    // The speaker box shows the ticked loudspeakers joined by ", ".
    EXPECT_EQ(v.speakerBox.getText(), "S1, S2");

    // Another band: its three values show at once.
    dialog_test::choose(v.bandBox, 3);
    EXPECT_EQ(project().clarity.band, 2);
    EXPECT_EQ(v.erSlider.getValue(), 35.0);
    EXPECT_EQ(v.reverbGainSlider.getValue(), -7.5);
    EXPECT_EQ(v.reverbTimeSlider.getValue(), 650.0);

    dialog_test::choose(v.micBox, 4);
    EXPECT_EQ(project().clarity.mic, 3);
    // Id 5 is S5. With S1 and S2 already ticked, the mask becomes 0x1 | 0x2 | 0x10 = 0x13.
    v.speakerBox.setItemTicked(5, true);
    v.multiselectComboBoxChanged(&v.speakerBox);
    EXPECT_EQ(project().clarity.spk_include, 0x13u);
    dialog_test::click(v.sortToggle);
    EXPECT_EQ(project().clarity.sort, 1);
    dialog_test::click(v.linearToggle);
    EXPECT_EQ(project().clarity.dB_lin, 1);

    // A slider's drag end goes to the working mixer of the band.
    v.reverbTimeSlider.setValue(900.0, juce::dontSendNotification);
    v.sliderDragEnded(&v.reverbTimeSlider);
    // The drag end writes into the working mixer for the current band, 2, and marks the clarity
    // view dirty.
    EXPECT_EQ(project().mixer.r_rt60_ms[2], 900.0f);
    EXPECT_TRUE(engine->viewDirty[QLYDelegate::viewClarity]);

    // "Optimize" asks the next computation to fit the band; the sliders then show the fit.
    dialog_test::click(v.linearToggle);
    v.optimizeButton.triggerClick();
    pumpMessages(30);
    // The flag is already cleared after the message pump, because the visible view computed at
    // once.
    EXPECT_FALSE(engine->claritySettingsFlag);      // the visible view computed at once
    // The fit replaced the 900 that was written before.
    EXPECT_NE(image().mixer.r_rt60_ms[2], 900.0f);
    display->updateCurrentTab();
    // After the tab refresh, the slider shows the fitted time, within its step.
    EXPECT_NEAR(v.reverbTimeSlider.getValue(), image().mixer.r_rt60_ms[2], 25.0);     // to the slider's step

    // While the earlier mixer is compared, the tuning controls are disabled.
    engine->beforeActive = true;
    v.updateFromParameters();
    EXPECT_FALSE(v.erSlider.isEnabled());
    EXPECT_FALSE(v.optimizeButton.isEnabled());
    EXPECT_FALSE(v.reverbTimeLabel.isEnabled());
    EXPECT_TRUE(v.bandBox.isEnabled());
    EXPECT_TRUE(v.sortToggle.isEnabled());
    // Reset so later checks run with the current mixer.
    engine->beforeActive = false;
}

// ---- Distortion ----------------------------------------------------------------------------------

TEST_F(ResultViews, DistortionCurvesByTypeAndHarmonics)
{
    auto& v = *display->distortion;
    // Noise has its own style: kind 4, width 8.
    const Row noise { "Noise", 4, 0x80ff4500, 8.0f };
    const Row threshold { "Audibility Threshold", 1, 0x800000ff, 6.0f };
    const Row thd { "Total Harmonic Distortion (THD)", 3, 0x80ffff00, 8.0f };
    // Rows for harmonics 2 to n + 1, with palette colours counted from `firstColour`.
    auto harmonics = [](int n, int firstColour) {
        std::vector<Row> r;
        for (int h = 2; h <= n + 1; ++h)
            r.push_back(palette("Harmonic Distortion " + std::to_string(h), firstColour + h - 2));
        return r;
    };
    auto join = [](std::vector<Row> a, const std::vector<Row>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        int type, n;
        std::vector<Row> expected;
        int shownHarmonics;
    };
    // Type 0 starts with the fundamental and its impulse-response window, so its harmonics start
    // at palette 2.
    const std::vector<Row> type0Head { palette("Fundamental", 0),
                                       palette("Impulse Response of Fundamental 0.0 - 6.0 ms", 1) };
    const Case cases[] = {
        { 0, 1, join(type0Head, join(harmonics(1, 2), { noise })), 1 },
        { 3, 6, join(harmonics(6, 0), { threshold }), 6 },
        { 1, 3, join(harmonics(3, 0), { thd, noise }), 3 },
        { 0, 9, join(type0Head, join(harmonics(6, 2), { thd, noise })), 6 },     // beyond 6: six
        { 2, 0, join(harmonics(1, 0), {}), 1 },                                  // below 1: one
    };
    for (const Case& c : cases)
    {
        edit(DisplayComponent::distortionTab, [&](qly_project& p) {
            p.distortion.type = c.type;
            p.distortion.n_harmonics = c.n;
        });
        EXPECT_EQ(rows(v), c.expected) << "type " << c.type << " n " << c.n;
        EXPECT_EQ(v.harmonicsSlider.getValue(), c.shownHarmonics) << c.n;
        // No case needs more curves than the view has records for.
        EXPECT_LE(v.getNumCurves(), DistortionComponent::numCurveRecords);
    }
}

TEST_F(ResultViews, DistortionControlsWriteTheirFieldsThroughTheSetter)
{
    auto& v = *display->distortion;
    edit(DisplayComponent::distortionTab, [](qly_project&) {});
    EXPECT_FALSE(v.normalizeToggle.isVisible());
    EXPECT_EQ(dialog_test::items(v.speakerBox), (Strings { "S1:1", "S2:2", "S3:3", "S4:4", "S5:5" }));

    // Speaker id 4 stores 3, mic id 3 stores 2 and type id 5 stores 4: each stored value is one
    // below the id.
    dialog_test::choose(v.speakerBox, 4);
    EXPECT_EQ(project().distortion.spk, 3);
    dialog_test::choose(v.micBox, 3);
    EXPECT_EQ(project().distortion.mic, 2);
    dialog_test::choose(v.typeBox, 5);
    EXPECT_EQ(project().distortion.type, 4);

    // The harmonics commit on every step, without a drag.
    for (int n : { 3, 4 })
    {
        // Unlike the other sliders, the harmonics value is stored on each change, with no drag
        // end.
        v.harmonicsSlider.setValue(n, juce::sendNotificationSync);
        EXPECT_EQ(project().distortion.n_harmonics, n);
    }
    v.scaleSlider.setValue(-20.0, juce::sendNotificationSync);
    // The earlier -6 stays until the drag ends.
    EXPECT_FLOAT_EQ(project().distortion.ds_y_range_dB, -6.0f);
    v.sliderDragEnded(&v.scaleSlider);
    EXPECT_FLOAT_EQ(project().distortion.ds_y_range_dB, -20.0f);

    typeMinimum(v.directSoundRange, "2");
    EXPECT_FLOAT_EQ(project().distortion.ds_start_ms, 2.0f);
    // Typing the start leaves the stop at 6.
    EXPECT_FLOAT_EQ(project().distortion.ds_stop_ms, 6.0f);
}

// ---- Axes ------------------------------------------------------------------------------------------

TEST_F(ResultViews, AxisTicksOfTheViews)
{
    // dB axes.
    struct DbCase { int tab; std::function<void(qly_project&)> set; double step; int count; const char* yName; };
    // Tick counts follow from span and step. Overview: 30 / 2 + 1 = 16. Detail: 7 / 1 + 1 = 8.
    // Distortion and clarity: 60 / 5 + 1 = 13. Clarity linear: (1.0 + 0.4) / 0.2 + 1 = 8.
    const DbCase db[] = {
        { DisplayComponent::overviewTab, [](qly_project& p) { p.main.max_dB = 0; p.main.range_dB = 30; }, 2, 16,
          "gain [dB]" },
        { DisplayComponent::detailTab, [](qly_project& p) { p.main.max_dB = 0; p.main.range_dB = 7; }, 1, 8,
          "gain [dB]" },
        { DisplayComponent::distortionTab,
          [](qly_project& p) { p.distortion.max_dB = 0; p.distortion.range_dB = 60; p.main.spl = 1; }, 5, 13,
          "gain [dB]" },
        { DisplayComponent::clarityTab, [](qly_project& p) { p.clarity.ir_y_range_dB = -60; }, 5, 13, "[dB]" },
        { DisplayComponent::clarityTab, [](qly_project& p) { p.clarity.dB_lin = 1; }, 0.2, 8, "Amplitude" },
    };
    for (const DbCase& c : db)
    {
        edit(c.tab, [&](qly_project& p) {
            // SPL and linear mode are reset before each case, so only the case's own setting
            // applies.
            p.main.spl = 0;
            p.clarity.dB_lin = 0;
            c.set(p);
        });
        const GraphDisplay& g = *display->getView(c.tab)->getGraphDisplay();
        ASSERT_EQ(g.numYTicks, c.count) << c.tab;
        EXPECT_NEAR(g.yTicks[1] - g.yTicks[0], c.step, 1e-9) << c.tab;
        // The first and last ticks sit on the axis ends.
        EXPECT_NEAR(g.yTicks[0], g.yMin, 1e-6) << c.tab;
        EXPECT_NEAR(g.yTicks[c.count - 1], g.yMax, 1e-6) << c.tab;
        EXPECT_EQ(g.yName, c.yName) << c.tab;
    }
    edit(DisplayComponent::overviewTab, [](qly_project& p) { p.main.spl = 1; });
    EXPECT_EQ(display->overview->getGraphDisplay()->yName, "SPL [dB]");

    // The amplitude axis of the Time Domain view.
    struct AmpCase { float dB; double step; int count; double first; };
    // A range of 20 dB gives ±10 and, with step 0.5, 41 ticks. 0 dB gives ±1 with step 0.2, and
    // -40 dB gives ±0.01 with step 0.002, both 11 ticks. At -100 dB only two ticks remain, the
    // first at 0.
    for (const AmpCase c : { AmpCase { 0, 0.2, 11, -1.0 }, AmpCase { 20, 0.5, 41, -10.0 },
                             AmpCase { -40, 0.002, 11, -0.01 }, AmpCase { -100, 0.0001, 2, 0.0 } })
    {
        edit(DisplayComponent::timeDomainTab, [&](qly_project& p) { p.timedomain.ir_y_range_dB = c.dB; });
        const GraphDisplay& g = *display->timeDomain->getGraphDisplay();
        ASSERT_EQ(g.numYTicks, c.count) << c.dB;
        EXPECT_NEAR(g.yTicks[0], c.first, 1e-9) << c.dB;
        EXPECT_NEAR(g.yTicks[1] - g.yTicks[0], c.step, 1e-9) << c.dB;
    }

    // Time axes on a view 600 pixels wide.
    struct TimeCase { int tab; float start, stop; double step, first, last; };
    // The ticks run 100 steps from the first multiple of the step not below the start, past the
    // stop. For example, a start of -20 with step 20 ends at -20 + 99 × 20 = 1960, and a start of
    // -15 begins at 0.
    const TimeCase time[] = {
        { DisplayComponent::timeDomainTab, -20, 300, 20, -20, 1960 },
        { DisplayComponent::timeDomainTab, -15, 300, 20, 0, 1980 },
        { DisplayComponent::timeDomainTab, 0, 700, 50, 0, 4950 },
        { DisplayComponent::clarityTab, 0, 500, 50, 0, 4950 },
        { DisplayComponent::clarityTab, 0, 4000, 200, 0, 19800 },
    };
    for (const TimeCase& c : time)
    {
        // The view is sized both before and after the edit's refresh, and the axes are read at 600
        // wide.
        display->getView(c.tab)->setSize(600, 500);
        edit(c.tab, [&](qly_project& p) {
            p.timedomain.ir_start_ms = c.start;
            p.timedomain.ir_stop_ms = c.stop;
            p.clarity.ir_stop_ms = c.stop;
        });
        display->getView(c.tab)->setSize(600, 500);
        const GraphDisplay& g = *display->getView(c.tab)->getGraphDisplay();
        ASSERT_EQ(g.numXTicks, 100) << c.tab << " " << c.stop;
        EXPECT_EQ(g.xTicks[1] - g.xTicks[0], c.step) << c.tab << " " << c.stop;
        EXPECT_EQ(g.xTicks[0], c.first) << c.tab << " " << c.stop;
        EXPECT_EQ(g.xTicks[99], c.last) << c.tab << " " << c.stop;
        // Time axes label every tick, so no label mask is set.
        EXPECT_EQ(g.xTickLabelMask, nullptr);
    }

    // Frequency labels by the view's width.
    auto& detail = *display->detail;
    struct FreqCase { int width; int labelled; };
    // The frequency axis keeps 28 ticks. A narrower view hides labels through the mask: 16 at 700
    // wide, 26 at 800. At 1000 wide there is no mask and all 28 are labelled.
    for (const FreqCase c : { FreqCase { 700, 16 }, FreqCase { 800, 26 }, FreqCase { 1000, 28 } })
    {
        detail.setSize(c.width, 500);
        const GraphDisplay& g = *detail.getGraphDisplay();
        ASSERT_EQ(g.numXTicks, 28);
        EXPECT_FALSE(g.xTicksTransformed);
        int labelled = 0;
        for (int i = 0; i < 28; ++i)
            labelled += g.xTickLabelMask == nullptr || g.xTickLabelMask[i] != 0 ? 1 : 0;
        EXPECT_EQ(labelled, c.labelled) << c.width;
        EXPECT_EQ(g.xTickLabelMask == nullptr, c.width >= 1000) << c.width;
    }
}

// ---- Pictures ---------------------------------------------------------------------------------------

TEST_F(ResultViews, PicturesOfEachViewAndOfEveryLegendPlacement)
{
    // One edit turns on the equaliser, means and sums across the views, so each picture has curves
    // to draw.
    edit(DisplayComponent::overviewTab, [](qly_project& p) {
        p.overview = { 0, 1, 0, 1, 1, 20 };
        p.detail = { 0x7, 1, 1, 20 };
        p.waterfall.eq = 1;
        p.clarity.spk_include = 0x7;
        p.distortion.n_harmonics = 3;
        activeBand(p);
    });
    for (int tab = 0; tab < DisplayComponent::numResultTabs; ++tab)
    {
        show(tab);
        ASSERT_GT(display->getView(tab)->getNumCurves(), 0) << tab;
        // Each tab is saved as a picture of the whole display under its tab index.
        EXPECT_TRUE(zortest::saveSnapshot(*display, "result_view_" + juce::String(tab)).existsAsFile());
    }
    // Each legend value is stored one lower than listed, and the overview's legend flags carry
    // that stored value unchanged.
    for (int legend : { 10, 18, 34, 11, 19, 35, 13, 21, 37 })
    {
        edit(DisplayComponent::overviewTab, [&](qly_project& p) { p.overview.legend = legend - 1; });
        EXPECT_EQ(display->overview->getGraphDisplay()->legendFlags, legend - 1);
        // Only the overview view is saved, named by the stored legend value.
        zortest::saveSnapshot(*display->overview, "result_view_legend_" + juce::String(legend - 1));
    }
}

}  // namespace
