// The demo player page built in-process on the simulated device and sound
// card: the song folder's listing and file names, the transport display, the
// end-of-song advance (also for songs shorter than a second), volume steps and
// the toggle between the WAV and the sound-card input.
#include "demo_fixture.h"

#include "calibration/demo/DemoComponent.h"
#include "calibration/demo/DemoShared.h"

namespace {

using demo_test::PageTest;

class DemoPage : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        page = std::make_unique<DemoComponent>(*engine);
    }

    void TearDown() override
    {
        page.reset();
        PageTest::TearDown();
    }

    // Stores the data folder and lets the page take it as the Set Songs button does.
    bool takeFolder()
    {
        ui.expectFile(zor::ui::FileMode::Folder, "Please select songs directory...")
            .answer(folder.getFullPathName().toStdString());
        click(*page, page->setSongsButton);
        return page->getSongCount() > 0;
    }

    // Online with the simulated device, so that playback in mode 0 can start.
    void goOnline()
    {
        openDevice();
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        // The card plays at ten times real speed, so that a fade-out ends soon.
        zorsim::audio::set_speed(10);
    }

    std::unique_ptr<DemoComponent> page;
};

TEST_F(DemoPage, RegistersAndLeavesTheEngineSlot)
{
    EXPECT_EQ(engine->demoComponent, page.get());
    page.reset();
    EXPECT_EQ(engine->demoComponent, nullptr);
}

TEST_F(DemoPage, SongFolderListsInNaturalOrderAndLoadsByPosition)
{
    struct Case
    {
        std::vector<const char*> files;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {{"S1 Intro.wav", "S2 Drive.wav", "S10 Finale.wav", "Notes.wav", "S4 x.txt"}, {"Intro", "Drive", "Finale"}},
        {{"S1 a.wav", "S2 b.wav", "S3 c.wav", "S4 d.wav", "S5 e.wav", "S6 f.wav", "S7 g.wav", "S8 h.wav", "S9 i.wav"},
         {"a", "b", "c", "d", "e", "f", "g", "h"}},
        {{"S5.wav", "s2 Lower.wav"}, {""}},
    };
    for (const Case& c : cases) {
        folder.deleteRecursively();
        folder.createDirectory();
        for (const char* f : c.files)
            touch(f);
        ASSERT_TRUE(page->scanSongDirectory(folder));
        ASSERT_EQ(page->getSongCount(), (int) c.names.size()) << c.files[0];
        for (size_t k = 0; k < c.names.size(); ++k)
            EXPECT_EQ(page->getSongName((int) k), c.names[k]);
    }
    // Song k loads "S<k> <name>.wav": the file named S5 is asked for as "S1 .wav".
    EXPECT_EQ(page->songFile(0).getFileName(), "S1 .wav");
}

TEST_F(DemoPage, SongButtonThreeAsksForTheThirdNumberAndAFailedLoadLeavesNothingLoaded)
{
    song("S1 Intro.wav", 2.0f);
    song("S2 Drive.wav", 2.0f);
    song("S10 Finale.wav", 2.0f);
    ASSERT_TRUE(takeFolder());
    page->updateFromParameters();
    EXPECT_TRUE(page->songButtons[2]->isVisible());
    EXPECT_EQ(page->songButtons[2]->getButtonText(), "Finale");
    EXPECT_FALSE(page->songButtons[3]->isVisible());
    zortest::saveSnapshot(*page, "demo_page");

    // Stopped: the choice only selects. Start loads "S3 Finale.wav", which is not there.
    click(*page, *page->songButtons[2]);
    EXPECT_EQ(page->getSelectedSong(), 2);
    EXPECT_TRUE(page->songButtons[2]->getToggleState());
    ui.expectBox("Error while loading the file.", "");
    page->loadSelectedSongIfNeeded();
    EXPECT_EQ(page->getLoadedSong(), -1);
    EXPECT_EQ(page->songFile(2).getFileName(), "S3 Finale.wav");
}

TEST_F(DemoPage, AnEmptyFolderStoresTheHomeFolderAndTheRestoreFallsBackToTheOwnFile)
{
    ui.expectFile(zor::ui::FileMode::Folder, "Please select songs directory...")
        .answer(folder.getFullPathName().toStdString());
    click(*page, page->setSongsButton);
    EXPECT_EQ(prefs.values["lastDEMOdirectory"], home().getFullPathName());
    EXPECT_FALSE(page->restoreSongDirectory());
    EXPECT_EQ(page->getSongCount(), 0);
    EXPECT_EQ(page->getSelectedSong(), DemoComponent::ownFileSource);
    EXPECT_EQ(page->getLoadedSong(), DemoComponent::ownFileSource);
    page->updateFromParameters();
    EXPECT_EQ(page->songCaption.getText(), "Need to set songs...");
    EXPECT_TRUE(page->audioFileButton.getToggleState());
}

TEST_F(DemoPage, TransportShowsTheTenSecondStandInAndTheFilesTimes)
{
    page->updateFromParameters();
    EXPECT_EQ(page->timeLabel.getText(), "0:00   /   -0:10");
    EXPECT_EQ(page->loopStartLabel.getText(), "0:00");
    EXPECT_EQ(page->loopEndLabel.getText(), "0:10");
    EXPECT_EQ(page->transportSlider.getMaximum(), 10.0);

    // Position 75.4 s in a loop 0..200.6 s.
    ui.expectTask("Reading Wav File...");
    ASSERT_TRUE(engine->wavLoad(song("long.wav", 200.6f)));
    qly_playback_file.position.store(static_cast<int>(75.4 * 48000));
    page->updateTransport(true);
    EXPECT_EQ(page->timeLabel.getText(), "1:15   /   -2:06");
    EXPECT_EQ(page->loopEndLabel.getText(), "3:21");
    EXPECT_EQ(page->transportSlider.getMaximum(), 201.0);
    EXPECT_EQ(page->transportSlider.getValue(), 75.0);
}

TEST_F(DemoPage, VolumeStepsStayWithinMinus80And10)
{
    struct Case
    {
        float start;
        juce::TextButton DemoComponent::*button;
        float expected;
    };
    const Case cases[] = {{9.5f, &DemoComponent::plusButton, 10.0f},
                          {-78.0f, &DemoComponent::minus3Button, -80.0f},
                          {-20.0f, &DemoComponent::plus3Button, -17.0f},
                          {-20.0f, &DemoComponent::minusButton, -21.0f}};
    for (const Case& c : cases) {
        engine->projectImage.noise.volume_dB = c.start;
        click(*page, (*page).*c.button);
        EXPECT_EQ(engine->projectImage.noise.volume_dB, c.expected) << c.start;
        EXPECT_EQ(project().noise.volume_dB, c.expected);
        EXPECT_EQ(page->volumeLabel.getText(), juce::String(c.expected) + " dB");
    }
}

TEST_F(DemoPage, ToggleItemSwapsWavAndRealtimeOnlyWhileStopped)
{
    goOnline();
    page->updateFromParameters();
    EXPECT_EQ(project().noise.type, 13);   // the refresh makes any other signal the WAV file
    const int device = engine->projectImage.measurement.output_device_entry + 1;
    choose(page->outputCombo, DemoComponent::toggleInputId);
    EXPECT_EQ(project().noise.type, 17);
    EXPECT_EQ(page->outputCombo.getSelectedId(), device);
    EXPECT_TRUE(page->inputCombo.isVisible());
    EXPECT_EQ(page->songCaption.getText(), "Realtime Input");
    choose(page->outputCombo, DemoComponent::toggleInputId);
    EXPECT_EQ(project().noise.type, 13);

    // While playing the item only re-selects the device in use.
    ui.expectTask("Reading Wav File...");
    ASSERT_TRUE(engine->wavLoad(song("own.wav", 5.0f)));
    ASSERT_TRUE(engine->startNoise());
    choose(page->outputCombo, DemoComponent::toggleInputId);
    EXPECT_EQ(project().noise.type, 13);
    EXPECT_EQ(page->outputCombo.getSelectedId(), device);
}

TEST_F(DemoPage, EndOfTheLastSongStartsTheFirst)
{
    goOnline();
    song("S1 One.wav", 3.0f);
    song("S2 Two.wav", 3.0f);
    song("S3 Three.wav", 3.0f);
    ASSERT_TRUE(takeFolder());
    click(*page, *page->songButtons[2]);
    ui.expectTask("Reading Wav File...");
    click(*page, page->startStopButton);
    ASSERT_TRUE(engine->noisePlaying);
    EXPECT_EQ(page->getLoadedSong(), 2);

    // The song has reached its last second when the timer looks: a loop over its last
    // half second holds it there however far the card has played meanwhile.
    engine->setPlaybackRange(2.5f, 2.5f, 3.0f);   // a new range
    engine->setPlaybackRange(2.5f, 2.5f, 3.0f);   // the position inside it
    ui.expectTask("Reading Wav File...");
    page->timerCallback(0);
    EXPECT_EQ(page->getSelectedSong(), 0);
    EXPECT_EQ(page->getLoadedSong(), 0);
    EXPECT_TRUE(engine->noisePlaying);
    EXPECT_TRUE(page->songButtons[0]->getToggleState());
}

TEST_F(DemoPage, ASongShorterThanASecondPlaysOnceThenTheNextTickAdvances)
{
    goOnline();
    song("S1 Short.wav", 0.5f);
    song("S2 Short.wav", 0.5f);
    ASSERT_TRUE(takeFolder());
    ui.expectTask("Reading Wav File...");
    click(*page, page->startStopButton);
    ASSERT_TRUE(engine->noisePlaying);
    EXPECT_EQ(page->getLoadedSong(), 0);   // not moved on from inside its own load

    ui.expectTask("Reading Wav File...");
    page->timerCallback(0);
    EXPECT_EQ(page->getLoadedSong(), 1);
    EXPECT_EQ(ui.titles().size(), 3u);     // folder, two loads: no advance without end
    ui.expectTask("Reading Wav File...");
    page->timerCallback(0);
    EXPECT_EQ(page->getLoadedSong(), 0);
}

TEST_F(DemoPage, ForwardSeekNearTheEndWhileStoppedAdvancesAndStarts)
{
    goOnline();
    song("S1 One.wav", 12.0f);
    song("S2 Two.wav", 12.0f);
    ASSERT_TRUE(takeFolder());
    ui.expectTask("Reading Wav File...");
    page->loadSong(0);
    page->updateFromParameters();
    ASSERT_FALSE(engine->noisePlaying);
    engine->setPlaybackRange(1.5f, 0.0f, 12.0f);
    page->updateTransport(true);

    ui.expectTask("Reading Wav File...");
    click(*page, page->forwardButton);   // 1.5 -> 11.5 s of 12 s
    EXPECT_EQ(page->getLoadedSong(), 1);
    EXPECT_TRUE(engine->noisePlaying);
    EXPECT_TRUE(page->startStopButton.getToggleState());
    EXPECT_FALSE(page->outputCombo.isEnabled());
}

TEST_F(DemoPage, StartWithTheOwnFileAndNoFileStartsNothing)
{
    ASSERT_FALSE(page->restoreSongDirectory());   // nothing stored: the own file is selected
    page->updateFromParameters();
    click(*page, page->startStopButton);
    EXPECT_FALSE(page->startStopButton.getToggleState());
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_EQ(page->getLoadedSong(), -1);
}

}  // namespace
