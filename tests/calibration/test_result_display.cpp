// The container of the six result views on a measured room: tab order and
// colours, which view a tab change and each change code refresh (only the
// visible one), the results page's wiring, and the graph export (size, white
// background, replacement of an older file, failures that keep the old file).
#include "planted_entries.h"
#include "result_view_fixture.h"

#include "calibration/pages/CalibrateComponent.h"
#include "calibration/tuning/TuningDialogFactory.h"

#include <unistd.h>

#include <array>
#include <sys/stat.h>

namespace {

using result_view_test::ResultViewTest;
using FileMode = zor::ui::FileMode;

class ResultDisplay : public ResultViewTest
{
protected:
    std::array<int, DisplayComponent::numResultTabs> fetches() const
    {
        std::array<int, DisplayComponent::numResultTabs> n {};
        for (int tab = 0; tab < DisplayComponent::numResultTabs; ++tab)
            n[static_cast<size_t>(tab)] = display->getView(tab)->getFetchCount();
        return n;
    }

    // The fetch counts after minus before, per tab.
    static std::array<int, DisplayComponent::numResultTabs> added(const std::array<int, 6>& before,
                                                                  const std::array<int, 6>& after)
    {
        std::array<int, DisplayComponent::numResultTabs> d {};
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = after[i] - before[i];
        return d;
    }

    std::vector<juce::uint32> tabColours() const
    {
        std::vector<juce::uint32> colours;
        auto& bar = display->getTabbedButtonBar();
        for (int i = 0; i < bar.getNumTabs(); ++i)
            colours.push_back(bar.getTabBackgroundColour(i).getARGB());
        return colours;
    }

    // Exports the visible graph into path (as chosen in the file chooser);
    // with an error, the export fails with it and keeps the file there.
    void exportTo(const juce::File& file, const char* error = nullptr)
    {
        const std::string path = file.getFullPathName().toStdString();
        ui.expectFile(FileMode::Save, "Save graph image as...").answer(path);
        if (error != nullptr)
            ui.expectBox("Save Graph", "Could not save the graph image.\n\nFile: " + path + "\nError: " + error
                                           + "\nThe previous file is unchanged.")
                .press("OK");
        display->saveGraphImage();
        ui.expectAllAnswered();
    }

    // Writes text straight into the file (no temporary file beside it).
    static bool writeOld(const juce::File& file, const juce::String& text)
    {
        juce::FileOutputStream stream(file);
        return stream.openedOk() && stream.writeText(text, false, false, nullptr);
    }

    static juce::File freshFolder(const juce::String& name)
    {
        juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("views-" + name);
        dir.deleteRecursively();
        dir.createDirectory();
        return dir;
    }

    std::vector<std::string> log;
    engine_test::RecordingListener listener { "l", log };
};

TEST_F(ResultDisplay, TabsInOrderFirstCurrentAndTheOverviewRefreshedOnce)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    engine->addListener(&listener);
    makeDisplay();
    const char* const texts[] = { "Overview", "Detail", "Decay", "Time Domain", "Clarity", "Distortion" };
    ASSERT_EQ(display->getNumTabs(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(display->getTabNames()[i], texts[i]);
    EXPECT_EQ(display->getCurrentTabIndex(), 0);
    EXPECT_EQ(tabColours(), (std::vector<juce::uint32> { 0xff63a8ff, 0xffffffff, 0xffffffff, 0xffffffff,
                                                         0xffffffff, 0xffffffff }));
    EXPECT_EQ(fetches(), (std::array<int, 6> { 1, 0, 0, 0, 0, 0 }));
    EXPECT_GT(display->overview->getNumCurves(), 0);
    EXPECT_EQ(log, (std::vector<std::string> { "l:2" }));
    EXPECT_EQ(display->getView(-1), nullptr);
    EXPECT_EQ(display->getView(6), nullptr);
    engine->removeListener(&listener);
}

TEST_F(ResultDisplay, TabChangeColoursTheNewTabAndRefreshesOnlyItsViewTwice)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    makeDisplay();
    engine->addListener(&listener);
    const auto before = fetches();
    display->setCurrentTabIndex(DisplayComponent::timeDomainTab);
    EXPECT_EQ(tabColours(), (std::vector<juce::uint32> { 0xffffffff, 0xffffffff, 0xffffffff, 0xff63a8ff,
                                                         0xffffffff, 0xffffffff }));
    // Once for the change, once more for the container's own parametersChanged.
    EXPECT_EQ(added(before, fetches()), (std::array<int, 6> { 0, 0, 0, 2, 0, 0 }));
    EXPECT_EQ(log, (std::vector<std::string> { "l:2" }));
    EXPECT_GT(display->timeDomain->getNumCurves(), 0);

    // No current tab: nothing is refreshed.
    const auto noTab = fetches();
    display->setCurrentTabIndex(-1);
    display->updateCurrentTab();
    EXPECT_EQ(added(noTab, fetches()), (std::array<int, 6> {}));
    engine->removeListener(&listener);
}

TEST_F(ResultDisplay, OnlyCodes2489RefreshAndOnlyTheVisibleView)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    makeDisplay();
    for (int tab : { DisplayComponent::detailTab, DisplayComponent::distortionTab })
    {
        display->setCurrentTabIndex(tab);
        for (int code = 1; code <= 9; ++code)
        {
            const auto before = fetches();
            engine->notifyListeners(code);
            const bool refreshes = code == 2 || code == 4 || code == 8 || code == 9;
            std::array<int, 6> expected {};
            expected[static_cast<size_t>(tab)] = refreshes ? 1 : 0;
            EXPECT_EQ(added(before, fetches()), expected) << "tab " << tab << " code " << code;
        }
    }
}

TEST_F(ResultDisplay, ResultsPageRefreshesTheVisibleViewAndExportsThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    TuningDialogFactory factory;
    engine = std::make_unique<QLYDelegate>(prefs, ui, &shell, &factory);
    engine->projectImage = project();
    for (bool& dirty : engine->viewDirty)
        dirty = true;
    auto page = std::make_unique<CalibrateComponent>(engine.get());
    page->setSize(1100, 700);
    DisplayComponent& d = *page->display;
    EXPECT_EQ(page->getNumResultTabs(), 6);
    page->setCurrentTab(DisplayComponent::clarityTab);
    EXPECT_EQ(page->getCurrentTab(), DisplayComponent::clarityTab);
    EXPECT_GT(d.clarity->getNumCurves(), 0);

    const int clarityBefore = d.clarity->getFetchCount();
    const int overviewBefore = d.overview->getFetchCount();
    page->updateFromParameters();
    EXPECT_EQ(d.clarity->getFetchCount(), clarityBefore + 1);
    EXPECT_EQ(d.overview->getFetchCount(), overviewBefore);

    // "Save Graph" opens the container's chooser; cancelled, nothing is written or stored.
    const juce::File folder = freshFolder("page");
    prefs.setLastDataFileDirectory(folder.getFullPathName());
    ui.expectFile(FileMode::Save, "Save graph image as...").escape();
    page->saveGraphButton.triggerClick();
    dialog_test::pumpMessages(30);
    ui.expectAllAnswered();
    EXPECT_EQ(prefs.getLastDataFileDirectory(), folder.getFullPathName());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    const zor::ui::FileRequest chooser = ui.prompts().back().file;
    EXPECT_EQ(chooser.initial, folder.getFullPathName().toStdString());
    EXPECT_EQ(chooser.patterns, "*.png");
    EXPECT_TRUE(chooser.warnOverwrite);
    page.reset();
}

TEST_F(ResultDisplay, ExportWritesTheGraphAtFourTimesItsSizeOverALargerFile)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    makeDisplay();
    GraphDisplay& graph = *display->overview->getGraphDisplay();
    graph.setSize(400, 300);

    const juce::File dir = freshFolder("export");
    const juce::File target = dir.getChildFile("graph.png");
    juce::MemoryBlock big(4 * 1024 * 1024, true);
    ASSERT_TRUE(target.replaceWithData(big.getData(), big.getSize()));

    exportTo(target);
    EXPECT_FALSE(graph.exportMode);
    EXPECT_EQ(prefs.getLastDataFileDirectory(), dir.getFullPathName());

    const juce::Image image = juce::ImageFileFormat::loadFrom(target);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1600);
    EXPECT_EQ(image.getHeight(), 1200);
    EXPECT_EQ(image.getPixelAt(1, 1).getARGB(), 0xffffffffu);
    EXPECT_LT(target.getSize(), static_cast<juce::int64>(big.getSize()));
    // Nothing but the image is left in the folder (no temporary file).
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    // The export for reviewers.
    const juce::File out = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("result_display_export.png");
    juce::File(ZOR_TEST_OUTPUT_DIR).createDirectory();
    EXPECT_TRUE(target.copyFileTo(out));
}

TEST_F(ResultDisplay, AFailedExportAlertsAndKeepsTheOldFile)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    makeDisplay();
    display->setCurrentTabIndex(DisplayComponent::decayTab);
    const juce::String old = "the old image";

    // A name so long that no temporary file fits beside it.
    const juce::File dir = freshFolder("long");
    const juce::File target = dir.getChildFile(juce::String::repeatedString("g", 248) + ".png");
    ASSERT_TRUE(writeOld(target, old));
    exportTo(target, "File name too long");
    EXPECT_EQ(target.loadFileAsString(), old);
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ(prefs.getLastDataFileDirectory(), dir.getFullPathName());

    // A folder the program may not write into (root may write anyway).
    const juce::File locked = freshFolder("locked");
    const juce::File lockedTarget = locked.getChildFile("graph.png");
    ASSERT_TRUE(writeOld(lockedTarget, old));
    ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), 0555), 0);
    if (::access(locked.getFullPathName().toRawUTF8(), W_OK) != 0)
    {
        exportTo(lockedTarget, "Permission denied");
        EXPECT_EQ(lockedTarget.loadFileAsString(), old);
    }
    ::chmod(locked.getFullPathName().toRawUTF8(), 0755);
    locked.deleteRecursively();
    dir.deleteRecursively();
}

// The image is written through a file made new beside it, with the mode a new
// file gets (here with a mask that lets the group write). What someone else put
// at its temporary name first is passed over: nothing is written through a
// link, their entry stays as it was and no temporary file is left.
TEST_F(ResultDisplay, TheExportIsANewFileWrittenPastWhatOthersPutAtItsTemporaryName)
{
    ASSERT_NO_FATAL_FAILURE(measureRoom());
    makeDisplay();
    display->overview->getGraphDisplay()->setSize(200, 150);
    const juce::File dir = freshFolder("planted");
    const juce::File outside = freshFolder("planted-outside");
    const juce::File target = dir.getChildFile("graph.png");
    const mode_t mask = ::umask(002);
    for (const planted::Case& c : planted::cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(writeOld(target, "the old image"));
        const planted::Entry entry(c.kind, dir.getChildFile(".graph.png-saving.tmp").getFullPathName().toStdString(),
                                   outside.getChildFile("victim.png").getFullPathName().toStdString());
        exportTo(target);
        EXPECT_TRUE(entry.untouched());
        EXPECT_FALSE(target.isSymbolicLink());
        EXPECT_EQ(juce::ImageFileFormat::loadFrom(target).getWidth(), 800);
        struct stat st {};
        EXPECT_EQ(::stat(target.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
        EXPECT_EQ(planted::namesIn(dir.getFullPathName().toStdString()),
                  (std::vector<std::string> { ".graph.png-saving.tmp", "graph.png" }));
        target.deleteFile();
    }
    ::umask(mask);
    dir.deleteRecursively();
    outside.deleteRecursively();
}

}  // namespace
