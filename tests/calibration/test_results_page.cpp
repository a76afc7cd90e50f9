// The results part of the Tuning page on the engine: selection boxes with
// their group entries and link propagation, the window, level and legend
// controls and their commits, the controls of each result tab, the lock, the
// verification controls and the stored selections through the UI host's menu.
#include "dialog_test_util.h"
#include "engine_fixture.h"
#include "gui_test_util.h"

#include "calibration/engine/EngineState.h"
#include "calibration/pages/CalibrateComponent.h"
#include "calibration/tuning/NameSlot.h"
#include "calibration/tuning/TuningDialogFactory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using dialog_test::flipInPopup;
using dialog_test::items;
using dialog_test::pumpMessages;

// Mask of the n lowest bits, e.g. lowBits(3) is 0b111; n of 64 or more gives all ones, because
// shifting a 64-bit one by 64 places would be undefined.
uint64_t lowBits(int n) { return n >= 64 ? ~uint64_t { 0 } : (uint64_t { 1 } << n) - 1; }

// Builds an engine delegate over the base fixture's preferences, UI host and shell, with eight
// loudspeakers and four positions by default. The page is shown on the desktop, and a listener
// writes what the engine reports into log.
class ResultsPage : public engine_test::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The engine is made first because the page is built on its raw pointer; the dialog
        // factory is passed by address.
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell, &factory);
        useDefaults();
        // The page does not exist yet here, so setChannels only writes the project and the image
        // and skips the refresh.
        setChannels(8, 4);
        page = std::make_unique<CalibrateComponent>(engine.get());
        page->setSize(1100, 700);
        // On screen, so that the selection boxes can open their popups.
        page->setVisible(true);
        page->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        // Registered after the page is built, so log holds only what the engine reports once setup
        // is done.
        engine->addListener(&listener);
    }

    void TearDown() override
    {
        // The listener goes first, and the page is destroyed before the base teardown, since it
        // holds the engine pointer it was built with.
        engine->removeListener(&listener);
        page.reset();
        EngineTest::TearDown();
    }

    // Loudspeakers "S1".. and positions "M1".., all included, in the project and the image.
    void setChannels(int speakers, int mics)
    {
        // Names are written for every slot up to the array sizes, not just the counted channels,
        // so slots past the count also carry names.
        qly_project& p = project();
        p.measurement.nchan_spk = speakers;
        p.measurement.nchan_mic = mics;
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            name_slot::write(p.measurement.names_spk[i], "S" + juce::String(i + 1));
        for (int i = 0; i < QLY_PROJECT_MICS; ++i)
            name_slot::write(p.measurement.names_mic[i], "M" + juce::String(i + 1));
        // Every counted channel starts included, e.g. setChannels(3, 2) gives spk_include 0b111
        // and mic_include 0b11.
        p.main.spk_include = lowBits(speakers);
        p.main.mic_include = lowBits(mics);
        // The stored project and the working image start equal, so later checks on project() show
        // only what the page committed.
        engine->projectImage = p;
        // Skipped while SetUp runs, before the page has been built.
        if (page != nullptr)
            page->updateFromParameters();
    }

    // The working copy the page displays; project() is the record the engine's setters write, and
    // the commit checks read it.
    qly_project& image() { return engine->projectImage; }

    // The image edited, then shown.
    void refresh() { page->updateFromParameters(); }

    // Commits text the way a user would. The label's editor is opened and filled without
    // notification, then hidden keeping its contents, so the label reports the change. The message
    // pump lets queued callbacks run. A failed assertion returns early from this helper only.
    static void typeInto(juce::Label& field, const juce::String& text)
    {
        ASSERT_TRUE(field.isShowing()) << field.getName();
        field.showEditor();
        ASSERT_NE(field.getCurrentTextEditor(), nullptr);
        field.getCurrentTextEditor()->setText(text, false);
        field.hideEditor(false);
        pumpMessages(30);
    }

    TuningDialogFactory factory;
    // Held by pointer so TearDown can destroy it before the base fixture goes.
    std::unique_ptr<CalibrateComponent> page;
    // Cleared before an action so its entries belong to that action alone.
    Strings log;
    // The entries it writes to log begin with its name "l", as in the "l:2" entries the checks
    // look for.
    engine_test::RecordingListener listener { "l", log };
};

// ---- Selection boxes ----------------------------------------------------------------------

TEST_F(ResultsPage, SelectionBoxesListChannelsAndGroupEntriesByCount)
{
    // Each box lists items as "name:id", with a trailing '+' when the item is ticked.
    struct Case
    {
        const char* what;
        int speakers, mics;
        bool micBox;
        Strings shown;
    };
    // Group entries take ids after the channels, starting at count+1, and the edit entry takes
    // count+29. With eight loudspeakers that is 9, 10 and 37; with 24 positions it is 25 to 27 and
    // 53. At 24 positions the group entries come before the names.
    const Case cases[] = {
        { "3 loudspeakers: names only", 3, 2, false, { "S1:1+", "S2:2+", "S3:3+" } },
        { "8 loudspeakers: groups after the names", 8, 2, false,
          { "S1:1+", "S2:2+", "S3:3+", "S4:4+", "S5:5+", "S6:6+", "S7:7+", "S8:8+", "-- Select FL, FR --:9",
            "-- Select All --:10", "Edit Loudspeaker Groups...:37" } },
        { "24 positions: groups first", 2, 24, true,
          { "-- Select 1 --:25", "-- Select 3 --:26", "-- Select All --:27", "Edit Mic Positions Groups...:53",
            "M1:1+", "M2:2+" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The page exists now, so this also refreshes it.
        setChannels(c.speakers, c.mics);
        Strings shown = items(c.micBox ? page->micBox : page->speakerBox);
        // Only the expected prefix is compared, so the long list of 24 positions needs no full
        // listing.
        shown.resize(std::min(shown.size(), c.shown.size()));
        EXPECT_EQ(shown, c.shown);
    }

    // Ticks follow the include masks; an empty name adds no item.
    setChannels(4, 4);
    // 0b1010 ticks S2 and S4. S3's empty name drops its item, yet S4 keeps id 4, so ids follow
    // channel numbers, not places in the list.
    image().main.spk_include = 0b1010;
    name_slot::write(image().measurement.names_spk[2], "");
    // With the second position group off, its entry vanishes and leaves a gap: "-- Select 1 --"
    // keeps id 5 and "-- Select All --" keeps id 7.
    image().main.mic_group_on[1] = 0;
    refresh();
    EXPECT_EQ(items(page->speakerBox), (Strings { "S1:1", "S2:2+", "S4:4+", "-- Select FL, FR --:5",
                                                   "-- Select All --:6", "Edit Loudspeaker Groups...:33" }));
    EXPECT_EQ(items(page->micBox), (Strings { "M1:1+", "M2:2+", "M3:3+", "M4:4+", "-- Select 1 --:5",
                                               "-- Select All --:7", "Edit Mic Positions Groups...:33" }));
}

TEST_F(ResultsPage, TickingALoudspeakerIncludesItAndTheLastTickStays)
{
    setChannels(3, 2);
    // Only S1 is ticked; ticking S2 at popup index 1 gives 0b011 and leaves S3 unticked.
    image().main.spk_include = 0b001;
    refresh();
    ASSERT_TRUE(flipInPopup(page->speakerBox, 1));
    EXPECT_EQ(project().main.spk_include, 0b011u);
    EXPECT_EQ(items(page->speakerBox), (Strings { "S1:1+", "S2:2+", "S3:3" }));

    // Unticking S1 and M1 leaves S2 and M2 as the only ticks.
    ASSERT_TRUE(flipInPopup(page->speakerBox, 0));
    ASSERT_TRUE(flipInPopup(page->micBox, 0));
    EXPECT_EQ(project().main.spk_include, 0b010u);
    EXPECT_EQ(project().main.mic_include, 0b10u);

    // The only ticked item cannot be unticked: nothing is stored.
    log.clear();
    ASSERT_TRUE(flipInPopup(page->speakerBox, 1));
    ASSERT_TRUE(flipInPopup(page->micBox, 1));
    EXPECT_EQ(project().main.spk_include, 0b010u);
    EXPECT_EQ(project().main.mic_include, 0b10u);
    // An empty log shows that no setter ran for the refused flips.
    EXPECT_TRUE(log.empty());
}

TEST_F(ResultsPage, LinkModesOneToTenSwitchTheLinkedLoudspeakersToo)
{
    struct Case
    {
        int mode;
        uint64_t after;   // loudspeaker 2 switched on from loudspeaker 1 alone
    };
    // In mode 3, S2 carries link 2 with S4 and S6, so all three come on next to S1, giving
    // 0b00101011. In mode 10, S2 has link 0 and comes on alone. Modes 0, 11 and 12 add nothing
    // either.
    const Case cases[] = { { 3, 0b00101011 }, { 10, 0b00000011 }, { 0, 0b00000011 }, { 11, 0b00000011 },
                           { 12, 0b00000011 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        qly_main_settings& main = image().main;
        // Reset from the stored settings each round, so one case's includes and links do not carry
        // into the next; main refers into the image, which setMainSettings then commits.
        main = project().main;
        main.spk_include = 0b1;
        // Clears every row, so only the links set below exist.
        std::memset(main.spk_auto_link, 0, sizeof main.spk_auto_link);
        // Row 3: loudspeakers 2, 4 and 6 share link 2, loudspeakers 1 and 5 link 1.
        main.spk_auto_link[2][1] = main.spk_auto_link[2][3] = main.spk_auto_link[2][5] = 2;
        main.spk_auto_link[2][0] = main.spk_auto_link[2][4] = 1;
        // Row 10 links loudspeakers 1 and 2 only, with loudspeaker 2 unlinked.
        main.spk_auto_link[9][0] = 4;
        main.spk_auto_link_on = c.mode;
        engine->setMainSettings(main);
        ASSERT_TRUE(flipInPopup(page->speakerBox, 1));
        EXPECT_EQ(project().main.spk_include, c.after);
    }

    // Switching a linked loudspeaker off clears its partners as well.
    int links[QLY_PROJECT_PRESETS][QLY_PROJECT_SPKS] = {};
    links[0][0] = links[0][2] = 7;
    // Direct calls with four loudspeakers and row 0, where S1 and S3 share link 7. Going from
    // 0b0111 to 0b0010 leaves both off. Going from 0b1010 to 0b1011 turns S1 on and brings S3 with
    // it, giving 0b1111.
    EXPECT_EQ(CalibrateComponent::propagateLinks(0b0010, 0b0111, 1, links, 4), 0b0010u);
    EXPECT_EQ(CalibrateComponent::propagateLinks(0b1011, 0b1010, 1, links, 4), 0b1111u);
}

TEST_F(ResultsPage, GroupEntriesIncludeTheirExistingMembersOrChangeNothing)
{
    struct Case
    {
        const char* what;
        bool micBox;
        uint64_t groupMask;   // of the first group of the box
        int entry;            // popup index of the entry
        uint64_t after;
    };
    // 8 loudspeakers (entries from index 8), 4 positions (entries from index 4).
    const Case cases[] = {
        { "loudspeaker group", false, 0b11, 8, 0b11 },
        { "members beyond the loudspeakers are cut", false, 0x301, 8, 0b1 },
        { "no existing member: unchanged", false, 0x300, 8, 0b11110000 },
        { "the second group of the box", false, 0b11, 9, 0xff },
        { "position group", true, 0b0110, 4, 0b0110 },
        { "no existing position: unchanged", true, 0b110000, 4, 0b1000 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        setChannels(8, 4);
        image().main.spk_include = 0b11110000;
        image().main.mic_include = 0b1000;
        (c.micBox ? image().main.mic_group : image().main.spk_group)[0] = c.groupMask;
        engine->setMainSettings(image().main);
        MultiselectComboBox& box = c.micBox ? page->micBox : page->speakerBox;
        ASSERT_TRUE(flipInPopup(box, c.entry));
        EXPECT_EQ(c.micBox ? project().main.mic_include : project().main.spk_include, c.after);
        // The refresh leaves no group entry ticked.
        for (const std::string& item : items(box))
            if (item.rfind("-- Select", 0) == 0)
            {
                // A trailing '+' marks a ticked item.
                EXPECT_NE(item.back(), '+') << item;
            }
    }
}

TEST_F(ResultsPage, EditEntriesOpenTheGroupEditors)
{
    // Popup index 10 on the loudspeaker box is its edit entry, after eight names and two group
    // entries. On the mic box it is index 7, after four names and three group entries.
    ui.expectDialog("Edit Loudspeaker Groups", "").press("Cancel");
    ASSERT_TRUE(flipInPopup(page->speakerBox, 10));
    ui.expectDialog("Edit Mic Positions Groups", "").press("OK");
    ASSERT_TRUE(flipInPopup(page->micBox, 7));
    ui.expectAllAnswered();
    // Neither answer changes the includes, and neither edit entry, at id count+29, stays ticked.
    EXPECT_EQ(project().main.spk_include, 0xffu);
    EXPECT_EQ(project().main.mic_include, 0b1111u);
    EXPECT_FALSE(page->speakerBox.isItemTicked(8 + 29));
    EXPECT_FALSE(page->micBox.isItemTicked(4 + 29));
}

// ---- Windows, ranges, levels ---------------------------------------------------------------

TEST_F(ResultsPage, LongWindowsKeepTheMovedEnd)
{
    struct Case
    {
        const char* what;
        double s0, start, stop, limit;
        double startAfter, stopAfter;
    };
    // limitWindow keeps the end that moved and sets the other one limit away. In these cases a
    // start equal to s0 marks the stop as moved, so -20..80 with limit 50 becomes 30..80, while
    // 10..100 from s0 0 becomes 10..60.
    const Case cases[] = {
        { "stop dragged past the limit moves the start", -20, -20, 80, 50, 30, 80 },
        { "start moved: the stop follows", 0, 10, 100, 50, 10, 60 },
        { "inside the limit: as given", 0, 10, 50, 50, 10, 50 },
        { "large offset at 48 kHz", 0, 0, 4500, 4000, 500, 4500 },
    };
    for (const Case& c : cases)
    {
        double start = c.start, stop = c.stop;
        // Works on copies, so each case's inputs stay as listed.
        CalibrateComponent::limitWindow(c.s0, start, stop, c.limit);
        EXPECT_EQ(start, c.startAfter) << c.what;
        EXPECT_EQ(stop, c.stopAfter) << c.what;
    }

    // Typed into the controls' number fields.
    image().main.ir_len_max_ms = 50.0f;
    image().main.ir_start_ms = -20.0f;
    image().main.ir_stop_ms = 20.0f;
    image().measurement.sfreq_Hz = 48000.0f;
    image().main.ir_len_max_ms = 50.0f;
    page->setCurrentTab(DisplayComponent::overviewTab);
    refresh();
    // Start -20 and a typed stop of 50 span 70 ms against a 50 ms limit, so the start moves to 0
    // and the slider shows it.
    typeInto(*page->frequencyWindow.maxLabel, "50");
    EXPECT_EQ(project().main.ir_start_ms, 0.0f);
    EXPECT_EQ(project().main.ir_stop_ms, 50.0f);
    EXPECT_EQ(page->frequencyWindow.slider->getMinValue(), 0.0);

    image().main.ir_len_max_ms = 4000.0f;
    image().timedomain.ir_lio_start_ms = -20.0f;
    image().timedomain.ir_lio_stop_ms = 100.0f;
    image().timedomain.large_ir_offset = 1;
    page->setCurrentTab(DisplayComponent::timeDomainTab);
    refresh();
    // -20 to 4000 exceeds the 4000 ms window by 20, so the start goes to 0 and the typed stop is
    // kept.
    typeInto(*page->largeOffsetWindow.maxLabel, "4000");
    EXPECT_EQ(project().timedomain.ir_lio_start_ms, 0.0f);
    EXPECT_EQ(project().timedomain.ir_lio_stop_ms, 4000.0f);

    image().timedomain.ir_start_ms = 5.0f;
    image().timedomain.ir_stop_ms = 100.0f;
    image().timedomain.large_ir_offset = 0;
    refresh();
    // 10 to 100 fits inside the window, so both ends are stored as given.
    typeInto(*page->timeDomainWindow.minLabel, "10");
    EXPECT_EQ(project().timedomain.ir_start_ms, 10.0f);
    EXPECT_EQ(project().timedomain.ir_stop_ms, 100.0f);

    // Frequency ranges are stored as they come.
    page->setCurrentTab(DisplayComponent::overviewTab);
    refresh();
    typeInto(*page->frequencyRange.minLabel, "200");
    EXPECT_EQ(project().main.f_min_Hz, 200.0f);
    page->setCurrentTab(DisplayComponent::distortionTab);
    refresh();
    // The distortion field takes kHz: 12 is stored as 12000 Hz.
    typeInto(*page->distortionFrequencyRange.maxLabel, "12");
    EXPECT_EQ(project().distortion.f_max_Hz, 12000.0f);
}

TEST_F(ResultsPage, WindowLengthSetsTheWindowEndsOfTheViews)
{
    // With a measurement held, a new length sets the analysis up anew, which
    // refreshes the image from the working project: the cut ends must survive it.
    for (const bool measured : { false, true })
    {
        SCOPED_TRACE(measured ? "measurement held" : "no measurement");
        // A set-up library and a non-empty measurement buffer count as a held measurement; only
        // then does the host see the "Processing Data..." task.
        if (measured)
        {
            ASSERT_TRUE(engine->initLibrary(nullptr, 0, false));
            engineState().measurementBuffer.assign(16, 0.0f);
        }
        image().main.ir_len_max_ms = 600.0f;
        image().main.ir_stop_ms = 100.0f;          // smaller than the new length: set all the same
        image().timedomain.ir_stop_ms = 500.0f;
        image().waterfall.ds_stop_ms = 150.0f;
        image().clarity.ir_stop_ms = 300.0f;
        // The stored views match the image, so cuts can be checked in both.
        project().timedomain = image().timedomain;
        project().waterfall = image().waterfall;
        project().clarity = image().clarity;
        refresh();
        log.clear();
        if (measured)
            ui.expectTask("Processing Data...");
        // 200 ms cuts the ends above it (500 and 300 become 200) and leaves the waterfall's 150
        // alone.
        typeInto(page->windowLengthField, "200");
        // The field shows the stored length with its unit.
        EXPECT_EQ(page->windowLengthField.getText(), "200 ms");
        EXPECT_EQ(project().main.ir_len_max_ms, 200.0f);
        EXPECT_EQ(project().main.ir_stop_ms, 200.0f);
        EXPECT_EQ(project().timedomain.ir_stop_ms, 200.0f);
        EXPECT_EQ(project().waterfall.ds_stop_ms, 150.0f);
        EXPECT_EQ(project().clarity.ir_stop_ms, 200.0f);
        EXPECT_EQ(image().timedomain.ir_stop_ms, 200.0f);
        EXPECT_EQ(image().clarity.ir_stop_ms, 200.0f);
        // The four setters, each telling the listeners.
        EXPECT_EQ(std::count(log.begin(), log.end(), "l:2"), 4);

        if (!measured)
        {
            // Without a measurement the length is clamped to 4000 ms.
            typeInto(page->windowLengthField, "9000");
            EXPECT_EQ(project().main.ir_len_max_ms, 4000.0f);
            EXPECT_EQ(project().main.ir_stop_ms, 4000.0f);
            continue;
        }
        // Longer than the excitation holds: the window is shortened, and the
        // views' ends are cut against the shortened window.
        project().timedomain.ir_stop_ms = image().timedomain.ir_stop_ms = 4000.0f;
        ui.expectTask("Processing Data...");
        typeInto(page->windowLengthField, "4000");
        // The shortened length comes from the engine, so only its relation to 4000 and to the
        // view's end is checked.
        EXPECT_LT(project().main.ir_len_max_ms, 4000.0f);
        EXPECT_EQ(project().timedomain.ir_stop_ms, project().main.ir_len_max_ms);
    }
}

TEST_F(ResultsPage, SliderAndBoxCommitsWriteTheirFieldThroughTheOwningSetter)
{
    struct SliderCase
    {
        const char* what;
        juce::Slider& slider;
        double value;
        std::function<float()> stored;
    };
    // Each slider is set silently and its drag end is called directly, the path the page commits
    // on. The stored field must equal the value, and a notification must appear.
    const SliderCase cases[] = {
        { "level top", page->levelTopSlider, -7, [&] { return project().main.max_dB; } },
        { "level range", page->levelRangeSlider, 40, [&] { return project().main.range_dB; } },
        { "normalisation", page->normalizeSlider, 12, [&] { return project().main.normalize_dB; } },
        { "Decay top", page->decayTopSlider, -30, [&] { return project().waterfall.max_dB; } },
        { "Decay range", page->decayRangeSlider, 70, [&] { return project().waterfall.range_dB; } },
        { "Distortion top", page->distortionTopSlider, 33, [&] { return project().distortion.max_dB; } },
        { "Distortion range", page->distortionRangeSlider, 110, [&] { return project().distortion.range_dB; } },
        { "Time Domain range", page->timeDomainRangeSlider, -90, [&] { return project().timedomain.ir_y_range_dB; } },
        { "large-offset range", page->largeOffsetRangeSlider, -44,
          [&] { return project().timedomain.ir_lio_y_range_dB; } },
        { "Clarity range", page->clarityRangeSlider, -25, [&] { return project().clarity.ir_y_range_dB; } },
        { "Clarity window end", page->clarityWindowEnd, 250, [&] { return project().clarity.ir_stop_ms; } },
    };
    for (const SliderCase& c : cases)
    {
        log.clear();
        // dontSendNotification keeps the slider's value-change callbacks quiet, so only
        // sliderDragEnded stores.
        c.slider.setValue(c.value, juce::dontSendNotification);
        page->sliderDragEnded(&c.slider);
        EXPECT_EQ(c.stored(), static_cast<float>(c.value)) << c.what;
        EXPECT_NE(std::find(log.begin(), log.end(), "l:2"), log.end()) << c.what;
        EXPECT_EQ(c.slider.getValue(), c.value) << c.what;   // the refresh shows the stored field
    }

    // Box id 5 stores smoothing 4, one less than the id, and the refreshed box reads "1/18 Oct".
    dialog_test::choose(page->smoothingBox, 5);
    EXPECT_EQ(project().main.smoothing, 4);
    EXPECT_EQ(page->smoothingBox.getText(), "1/18 Oct");
}

// ---- Tabs, legend ------------------------------------------------------------------------------

TEST_F(ResultsPage, EachResultTabShowsItsOwnControls)
{
    // Columns: frequency range, Distortion frequency range and levels, level
    // top and range, Decay levels, smoothing, frequency-view window, Time
    // Domain window and level, large-offset window and level, Clarity window
    // end and level, verification controls, legend with graph export.
    struct Case
    {
        int tab;
        int largeOffset;
        const char* shown;
    };
    // On tab 3, large_ir_offset switches between the Time Domain and large-offset controls. Tab
    // -1, no tab at all, leaves only the last column showing.
    const Case cases[] = {
        { 0, 0, "1001011000111" }, { 1, 0, "1001011000011" }, { 2, 0, "1000110000011" },
        { 3, 0, "0000000100111" }, { 3, 1, "0000000010111" }, { 4, 0, "0000000001011" },
        { 5, 0, "0110010000011" }, { -1, 0, "0000000000001" },
    };
    for (const Case& c : cases)
    {
        image().timedomain.large_ir_offset = c.largeOffset;
        page->setCurrentTab(c.tab);
        if (c.tab < 0)
            page->display->setCurrentTabIndex(-1);
        refresh();
        // The page reports the tab it was given, -1 included.
        ASSERT_EQ(page->getCurrentTab(), c.tab);
        // Gives '1' when every component in the list is visible, '0' when none is, and '?' when
        // they differ, so a half-shown column is caught.
        const auto all = [](std::initializer_list<juce::Component*> cs) {
            bool shown = true, hidden = true;
            for (auto* comp : cs)
                (comp->isVisible() ? hidden : shown) = false;
            return shown ? '1' : hidden ? '0' : '?';
        };
        const std::string shown {
            all({ &page->frequencyRange }),
            all({ &page->distortionFrequencyRange, &page->distortionTopSlider }),
            all({ &page->distortionRangeSlider }),
            all({ &page->levelTopSlider, &page->levelRangeSlider }),
            all({ &page->decayTopSlider, &page->decayRangeSlider }),
            all({ &page->smoothingBox }),
            all({ &page->frequencyWindow }),
            all({ &page->timeDomainWindow, &page->timeDomainRangeSlider }),
            all({ &page->largeOffsetWindow, &page->largeOffsetRangeSlider }),
            all({ &page->clarityWindowEnd, &page->clarityRangeSlider }),
            all({ &page->verificationToggle, &page->verificationLevelSlider }),
            all({ &page->legendBox, &page->saveGraphButton }),
            all({ &page->selectionsButton, &page->normalizeSlider, &page->windowLengthField }),
        };
        EXPECT_EQ(shown, c.shown) << "tab " << c.tab << " large offset " << c.largeOffset;
        // The lock and SPL toggles stay hidden on every tab.
        EXPECT_FALSE(page->lockToggle.isVisible());
        EXPECT_FALSE(page->splToggle.isVisible());
    }
}

TEST_F(ResultsPage, LegendBoxEditsTheCurrentViewsLegend)
{
    // Indexed by tab: overview, detail, waterfall, timedomain, clarity and distortion legends in
    // that order.
    const std::function<int&(qly_project&)> fields[] = {
        [](qly_project& p) -> int& { return p.overview.legend; },
        [](qly_project& p) -> int& { return p.detail.legend; },
        [](qly_project& p) -> int& { return p.waterfall.legend; },
        [](qly_project& p) -> int& { return p.timedomain.legend; },
        [](qly_project& p) -> int& { return p.clarity.legend; },
        [](qly_project& p) -> int& { return p.distortion.legend; },
    };
    for (int tab = 0; tab < 6; ++tab)
    {
        SCOPED_TRACE(tab);
        for (auto& field : fields)
            field(image()) = 20;
        fields[tab](image()) = 12;
        page->setCurrentTab(tab);
        refresh();
        // The box's id is the stored legend plus one: 12 shows as id 13.
        EXPECT_EQ(page->legendBox.getSelectedId(), 13);
        EXPECT_EQ(page->legendBox.getText(), "Legend Down L");

        log.clear();
        // Id 34 stores 33 in the current view's field only.
        dialog_test::choose(page->legendBox, 34);
        EXPECT_EQ(fields[tab](image()), 33);
        for (int other = 0; other < 6; ++other)
            if (other != tab)
            {
                EXPECT_EQ(fields[other](image()), 20) << other;
            }
        // The view's setter takes the record (the Overview's keeps its legend in the image).
        if (tab != 0)
        {
            EXPECT_EQ(fields[tab](project()), 33);
        }
        EXPECT_NE(std::find(log.begin(), log.end(), "l:2"), log.end());
    }
}

// ---- Lock, verification, crossovers -----------------------------------------------------------

TEST_F(ResultsPage, LockDisablesTheSelectionControls)
{
    // Enabled states, in order, of the normalisation label and slider, both channel labels, both
    // channel boxes, the smoothing box and the selections button.
    const auto enabled = [&] {
        std::string s;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &page->normalizeLabel,
                 &page->normalizeSlider, &page->speakersLabel, &page->micsLabel, &page->speakerBox, &page->micBox,
                 &page->smoothingBox, &page->selectionsButton })
            s += c->isEnabled() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(enabled(), "11111111");
    image().main.lock = 1;
    refresh();
    // When locked, the first six are disabled, the smoothing box and selections button stay
    // enabled, and the lock toggle shows ticked.
    EXPECT_EQ(enabled(), "00000011");
    EXPECT_TRUE(page->lockToggle.getToggleState());
    image().main.lock = 0;
    refresh();
    EXPECT_EQ(enabled(), "11111111");
}

TEST_F(ResultsPage, VerificationControlsNeedVerificationResponses)
{
    struct Case
    {
        const char* what;
        int responses;
        bool measured;
        bool shownAfter, enabled;
    };
    // Without responses the flag is cleared and both controls are disabled. Without a measurement
    // the flag is cleared but the controls stay enabled. Only with both does the flag stay on.
    const Case cases[] = {
        { "no verification", 0, true, false, false },
        { "no measurement", 2, false, false, true },
        { "both", 2, true, true, true },
    };
    for (const Case& c : cases)
    {
        engine->numVerificationResponses = c.responses;
        // Set true before each refresh, so each case shows whether the refresh clears it.
        engine->showVerification = true;
        if (c.measured)
            engineState().measurementBuffer.assign(16, 0.0f);
        else
            engineState().measurementBuffer.clear();
        refresh();
        EXPECT_EQ(engine->showVerification, c.shownAfter) << c.what;
        EXPECT_EQ(page->verificationToggle.getToggleState(), c.shownAfter) << c.what;
        EXPECT_EQ(page->verificationToggle.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(page->verificationLevelSlider.isEnabled(), c.enabled) << c.what;
    }

    // The last case left verification on, so one click turns it off.
    dialog_test::click(page->verificationToggle);
    EXPECT_FALSE(engine->showVerification);
    log.clear();
    page->verificationLevelSlider.setValue(-4.0, juce::dontSendNotification);
    page->sliderDragEnded(&page->verificationLevelSlider);
    EXPECT_EQ(engine->verificationOffsetDb, -4.0f);
    // The offset commit yields exactly one notification.
    EXPECT_EQ(log, (Strings { "l:2" }));
}

TEST_F(ResultsPage, CrossoverToggleFollowsModelAndLoudspeakers)
{
    EXPECT_TRUE(page->applyXoToggle.isVisible());
    // Enabled exactly when there are small loudspeakers or copied channel filters; it is forced on
    // below so the click can reach the toggle.
    EXPECT_EQ(page->applyXoToggle.isEnabled(), engine->hasSmallSpeakers() || engine->hasCopiedChannelFilters());
    page->applyXoToggle.setEnabled(true);
    dialog_test::click(page->applyXoToggle);
    EXPECT_EQ(project().main.apply_bm_xo, 1);

    // With software_type 2000 the toggle is hidden but keeps its state.
    image().software_type = 2000;
    refresh();
    EXPECT_FALSE(page->applyXoToggle.isVisible());
    EXPECT_TRUE(page->applyXoToggle.getToggleState());
}

// ---- Stored selections ---------------------------------------------------------------------------

TEST_F(ResultsPage, SelectionsMenuListsTheActiveSelections)
{
    // Active presets 0 and 3 are listed as ids 1 and 4 under their names, with preset 0 keeping
    // its default name. The edit and cancel entries follow at 15 and 16.
    image().main.gui_preset_on[0] = 1;
    image().main.gui_preset_on[3] = 1;
    name_slot::write(image().main.gui_preset_name[3], "Sofa only");
    // Cancel is chosen so the menu's contents can be read without changing the project.
    ui.expectMenu().choose(CalibrateComponent::cancelSelectionsItem);
    page->selectionsButton.triggerClick();
    pumpMessages(30);
    ui.expectAllAnswered();
    // The UI host records each prompt; exactly one menu was shown.
    const auto prompts = ui.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    Strings menu;
    for (const auto& item : prompts[0].menu)
        menu.push_back(std::to_string(item.id) + ":" + item.text);
    EXPECT_EQ(menu, (Strings { "1:Selection 1", "4:Sofa only", "15:Edit Selections...", "16:Cancel" }));
}

TEST_F(ResultsPage, ChosenSelectionSetsIncludesAndReferences)
{
    struct Case
    {
        const char* what;
        uint64_t speakerGroups;
        int micGroup, mean, ref;
        uint64_t spkAfter, micAfter;
        int overviewMic, timeDomainMic;
    };
    // Groups 1..10 of 16 loudspeakers hold loudspeaker g alone; position
    // group 1 holds positions 1 and 2, group 2 positions 2 to 4.
    const Case cases[] = {
        { "ten groups: the first eight count", 0x3ff, 1, 0, -1, 0xff, 0b1110, 2, 2 },
        { "mean and reference", 0b100, 0, 1, 1, 0b100, 0b0011, 4, 1 },
        { "reference alone", 0b1, 1, 0, 2, 0b1, 0b1110, 2, 2 },
        { "group outside the table, reference beyond the positions", 0b10, 28, 0, 4, 0b10, 0b0101, 2, 2 },
        { "group of no measured position", 0b10, 3, 0, -1, 0b10, 0b0101, 2, 2 },
    };
    setChannels(16, 4);
    // main refers into the image; each setter call below commits it.
    qly_main_settings& main = image().main;
    for (int g = 0; g < 10; ++g)
        main.spk_group[g] = uint64_t { 1 } << g;
    main.mic_group[0] = 0b0011;
    main.mic_group[1] = 0b1110;
    main.mic_group[3] = 0b110000;
    main.gui_preset_on[5] = 1;
    image().overview.mic = 2;
    image().timedomain.mic = 2;
    engine->setMainSettings(main);
    engine->setOverviewSettings(image().overview);
    engine->setTimeDomainSettings(image().timedomain);

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from mic_include 0b0101, so an unchanged mask is recognisable.
        main.mic_include = 0b0101;
        main.gui_preset_spk_groups[5] = c.speakerGroups;
        main.gui_preset_mic_group[5] = c.micGroup;
        main.gui_preset_mean[5] = c.mean;
        main.gui_preset_ref[5] = c.ref;
        engine->setMainSettings(main);
        ui.expectMenu().choose(6);
        page->showSelectionsMenu();
        EXPECT_EQ(project().main.spk_include, c.spkAfter);
        EXPECT_EQ(project().main.mic_include, c.micAfter);
        EXPECT_EQ(project().overview.mic, c.overviewMic);
        EXPECT_EQ(project().timedomain.mic, c.timeDomainMic);
        // The refreshed box ticks S1 exactly when bit 0 of the new mask is set.
        EXPECT_EQ(page->speakerBox.isItemTicked(1), (c.spkAfter & 1) != 0);
        // Put the references back for the next case.
        image().overview.mic = 2;
        image().timedomain.mic = 2;
        engine->setOverviewSettings(image().overview);
        engine->setTimeDomainSettings(image().timedomain);
    }

    // Dismissed and "Cancel": nothing changes, the page refreshes.
    for (int answer : { 0, CalibrateComponent::cancelSelectionsItem })
    {
        const qly_main_settings before = project().main;
        image().main.normalize_dB = 9.0f;   // an edit not committed: the refresh shows the image
        if (answer == 0)
            ui.expectMenu().escape();
        else
            ui.expectMenu().choose(answer);
        page->showSelectionsMenu();
        // A byte comparison of the whole settings record shows that no field changed.
        EXPECT_EQ(std::memcmp(&project().main, &before, sizeof before), 0);
        EXPECT_EQ(page->normalizeSlider.getValue(), 9.0);
        // Undone so the next answer starts from the stored value.
        image().main.normalize_dB = before.normalize_dB;
    }
}

TEST_F(ResultsPage, EditSelectionsCommitsWhatTheEditorLeft)
{
    ui.expectMenu().choose(CalibrateComponent::editSelectionsItem);
    // The editor is cancelled, so the commit checked below cannot come from its OK.
    ui.expectDialog("Edit Spk-Mic Selections", "").press("Cancel");
    log.clear();
    page->showSelectionsMenu();
    ui.expectAllAnswered();
    // The page commits the image whatever the editor's result.
    EXPECT_NE(std::find(log.begin(), log.end(), "l:2"), log.end());
    EXPECT_EQ(std::memcmp(&project().main, &image().main, sizeof(qly_main_settings)), 0);
}

// ---- Pictures -----------------------------------------------------------------------------------

TEST_F(ResultsPage, PicturesOfEachTab)
{
    for (int tab = 0; tab < 6; ++tab)
    {
        page->setCurrentTab(tab);
        refresh();
        // Each tab's picture is written to its own file, named by the tab index; only its
        // existence is checked.
        const juce::File f = zortest::saveSnapshot(*page, "results_page_tab" + juce::String(tab));
        EXPECT_TRUE(f.existsAsFile());
    }
}

}  // namespace
