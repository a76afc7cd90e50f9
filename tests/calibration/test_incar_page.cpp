// The in-car tuning page built in-process: the volume mapping and steps, the
// data folder's lists (natural order, names, the tables' capacity), the loads
// of cars, songs and road noises with their speeds, the refresh of seats and
// presets, the enable rules, the settings written into the engine and song
// playback on the simulated device and sound card.
#include "incar_fixture.h"

#include "calibration/engine/PortText.h"

namespace {

using incar_test::InCarTest;

// Step 0 is a floor of -120 dB. Steps 1 to 20 run linearly from -80 to -40 dB, 40/19 dB apart, so
// step 2 is -80 + 2.105 = -77.89 dB. From 20 to 100 each step adds 0.5 dB, so 21 is -39.5, 55 is
// -22.5 and 60 is -20. Steps below 0 or above 100 clamp to the ends.
TEST(InCarVolume, StepsMapOntoDecibels)
{
    const std::pair<int, float> cases[] = {{0, -120.0f}, {1, -80.0f},   {20, -40.0f}, {21, -39.5f}, {55, -22.5f},
                                           {60, -20.0f}, {100, 0.0f},   {-5, -120.0f}, {150, 0.0f}, {2, -77.894737f}};
    // Streaming the step into the failure message names the case that failed.
    for (const auto& [step, dB] : cases)
        EXPECT_FLOAT_EQ(YLMOComponent::volumeToDecibels(step), dB) << step;
}

// Parsing skips leading spaces, takes one optional sign and stops at the first non-digit, so
// "8001x" gives 8001. Text without digits gives 0, and values past the int range saturate to
// INT_MAX or INT_MIN instead of wrapping.
TEST(InCarPorts, PortTextParsesItsLeadingDigitsAndSaturates)
{
    // -2147483647 - 1 spells INT_MIN without writing an out-of-range literal.
    const std::pair<const char*, int> cases[] = {{"8001", 8001},      {"8001x", 8001},          {" 42", 42},
                                                 {"+7", 7},          {"-3", -3},               {"abc", 0},
                                                 {"", 0},            {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const auto& [text, port] : cases)
        EXPECT_EQ(portFromText(text), port) << text;
}

// Constructing the page puts it into the engine's ylmoComponent slot, selects road source 0 and
// sets the road gain. Destroying the page must empty the slot again, so the engine keeps no
// pointer to a dead page.
TEST_F(InCarTest, RegistersSetsTheRoadSourceOffAndLeavesTheSlot)
{
    EXPECT_EQ(engine->ylmoComponent, page.get());
    EXPECT_EQ(demo_source.load(), 0);
    // The road gain is +6 dB as a linear factor, 10^(6/20) ≈ 1.995.
    EXPECT_FLOAT_EQ(demo_source_gain.load(), std::pow(10.0f, 6.0f / 20.0f));
    page.reset();
    EXPECT_EQ(engine->ylmoComponent, nullptr);
}

// From 98, one plus click lands on 100, and from 3, one minus click lands on 0, so the step never
// passes the ends. Each change is written as mapped decibels into both engine->projectImage and
// project().
TEST_F(InCarTest, PlusAndMinusStopAtTheEndsAndWriteBothCopies)
{
    page->setVolumeStepForTest(98);
    click(*page, page->plusButton);
    EXPECT_EQ(page->getVolumeStep(), 100);
    EXPECT_EQ(page->volumeSlider.getValue(), 100.0);
    // Step 100 maps to 0 dB.
    EXPECT_FLOAT_EQ(project().noise.volume_dB, 0.0f);
    page->setVolumeStepForTest(3);
    click(*page, page->minusButton);
    EXPECT_EQ(page->getVolumeStep(), 0);
    // Step 0 maps to the -120 dB floor in both copies.
    EXPECT_FLOAT_EQ(engine->projectImage.noise.volume_dB, -120.0f);
    EXPECT_FLOAT_EQ(project().noise.volume_dB, -120.0f);
}

// Before any song the loop is 10 s long. Elapsed time is truncated and the rest is rounded up.
// With a 200.6 s song at 75.4 s, 75 s shows as 1:15, the 125.2 s left shows as -2:06, and the loop
// end of 200.6 s shows as 3:21.
TEST_F(InCarTest, TransportShowsMinutesAndSecondsOfTheLoop)
{
    page->updateTransport(true);
    EXPECT_EQ(page->timeLabel.getText(), "0:00   /   -0:10");
    EXPECT_EQ(page->loopEndLabel.getText(), "0:10");
    expectWavLoad();
    ASSERT_TRUE(engine->wavLoad(song("long.wav", 200.6f)));
    // The position is kept in samples at 48 kHz, so 75.4 s is 3619200.
    qly_playback_file.position.store(static_cast<int>(75.4 * 48000));
    page->updateTransport(true);
    EXPECT_EQ(page->timeLabel.getText(), "1:15   /   -2:06");
    EXPECT_EQ(page->loopStartLabel.getText(), "0:00");
    EXPECT_EQ(page->loopEndLabel.getText(), "3:21");
}

// Files sort by the number after the letter, so C10 comes after C2. The shown name is the text
// after the first space, cut before a '=' and the extension. The speeds come from the 6-channel
// road noise: Off, plus one speed per channel pair.
TEST_F(InCarTest, FolderListsInNaturalOrderAndAFailedCarBringsThePreviousBack)
{
    car("C1 Sedan.zorc");
    car("C2 Van.zorc");
    car("C10 Bus.zorc");
    song("S1 Summer=take2.wav", 1.5f);
    demo_test::writeWav(folder.getChildFile("R1 City.wav"), 4800, 6);
    ASSERT_TRUE(restore());

    EXPECT_EQ(items(page->carCombo), (std::vector<juce::String> {"Sedan", "Van", "Bus"}));
    EXPECT_EQ(items(page->songCombo), (std::vector<juce::String> {"Summer"}));
    // The song keeps its full file name although its item shows only "Summer".
    EXPECT_EQ(page->songFile(0).getFileName(), "S1 Summer=take2.wav");
    EXPECT_EQ(page->getLoadedSong(), 0);
    EXPECT_EQ(items(page->speedCombo), (std::vector<juce::String> {"Off", "0 km/h", "20 km/h", "40 km/h"}));
    // Item id 1 is Off, so no road noise runs after the restore.
    EXPECT_EQ(page->speedCombo.getSelectedId(), 1);
    EXPECT_TRUE(page->isHandlingMessages());
    EXPECT_TRUE(page->carCombo.isEnabled());
    zortest::saveSnapshot(*page, "incar_page");

    // Bus is entry 2: its file is looked for as "C3 Bus.zorc", which is not there.
    EXPECT_EQ(page->carFile(2).getFileName(), "C3 Bus.zorc");
    ui.expectBox("ERROR!", "Could not open measurement project.");
    // Choosing id 3 fails to open, so the page falls back to the previous car: index 0, item id 1,
    // and still handling messages.
    chooseId(page->carCombo, 3);
    EXPECT_EQ(page->getCarIndex(), 0);
    EXPECT_EQ(page->carCombo.getSelectedId(), 1);
    EXPECT_TRUE(page->isHandlingMessages());

    // Van loads.
    expectCarLoad();
    // Item ids are entry plus one, so id 2 is Van, entry 1, and its file becomes the engine's
    // project path.
    chooseId(page->carCombo, 2);
    EXPECT_EQ(page->getCarIndex(), 1);
    EXPECT_EQ(juce::File(engine->projectPath).getFileName(), "C2 Van.zorc");
}

// Each pair of road-noise channels gives one speed, 20 km/h apart starting at 0. Twelve channels
// give six speeds plus Off, 7 in all.
TEST_F(InCarTest, RoadNoiseGivesOneSpeedPerChannelPair)
{
    car("C1 Sedan.zorc");
    song("S1 Song.wav", 1.0f);
    demo_test::writeWav(folder.getChildFile("R1 Wide.wav"), 4800, 12);
    demo_test::writeWav(folder.getChildFile("R2 Six.wav"), 4800, 6);
    demo_test::writeWav(folder.getChildFile("R3 Mono.wav"), 4800, 1);
    ASSERT_TRUE(restore());
    ASSERT_EQ(page->getSpeedCount(), 7);

    // Speed 5 (80 km/h) starts the road noise and selects pair 5.
    chooseId(page->speedCombo, 6);
    // Item id 6 is index 5, and the road source number follows the speed index.
    EXPECT_EQ(page->getSpeedIndex(), 5);
    EXPECT_EQ(demo_source.load(), 5);
    EXPECT_TRUE(engine->demoPlaying);

    // A 6-channel road noise offers Off, 0, 20 and 40 km/h: speed 5 becomes 3.
    expectWavLoad();
    // Changing the road noise keeps the speed where it still fits and otherwise clamps it to the
    // last one. Here index 5 falls to 3, which is 40 km/h, and the road noise keeps playing.
    chooseId(page->roadCombo, 2);
    EXPECT_EQ(page->getSpeedCount(), 4);
    EXPECT_EQ(page->getSpeedIndex(), 3);
    EXPECT_EQ(page->speedCombo.getText(), "40 km/h");
    EXPECT_EQ(demo_source.load(), 3);
    EXPECT_TRUE(engine->demoPlaying);

    // A mono road noise offers only Off; "Off" stops the road noise.
    expectWavLoad();
    // A mono file has no channel pair, so the index drops to Off.
    chooseId(page->roadCombo, 3);
    EXPECT_EQ(items(page->speedCombo), (std::vector<juce::String> {"Off"}));
    EXPECT_EQ(page->getSpeedIndex(), 0);

    expectWavLoad();
    chooseId(page->roadCombo, 2);
    // Id 3 is 20 km/h, which starts the road noise again. Id 1, Off, then stops it and resets the
    // source to 0.
    chooseId(page->speedCombo, 3);
    EXPECT_TRUE(engine->demoPlaying);
    chooseId(page->speedCombo, 1);
    EXPECT_FALSE(engine->demoPlaying);
    EXPECT_EQ(demo_source.load(), 0);
}

// Each table gets one more file than it holds: 31 cars, 51 songs and 13 road noises are cut to 30,
// 50 and 12. The first files in natural order are the ones kept.
TEST_F(InCarTest, TablesKeepTheirCapacity)
{
    for (int i = 1; i <= 31; ++i)
        touch("C" + juce::String(i) + " Car.zorc");
    for (int i = 1; i <= 51; ++i)
        touch("S" + juce::String(i) + " Song.wav");
    for (int i = 1; i <= 13; ++i)
        touch("R" + juce::String(i) + " Road.wav");
    // 62 channels would be 32 speeds: the table holds 30.
    demo_test::writeWav(folder.getChildFile("R1 Road.wav"), 100, 62);
    prefs.values["lastYLMOdirectory"] = folder.getFullPathName();
    ui.expectBox("ERROR!", "Could not open measurement project.");   // the cars are empty files
    ui.expectBox("Error while loading the file.", "");               // and so are the songs
    expectWavLoad();
    // The restore tries the first car and the first song, both empty files, so each raises its
    // error box, yet the call still succeeds.
    ASSERT_TRUE(page->restoreDataDirectory());
    EXPECT_EQ(page->getCarCount(), 30);
    EXPECT_EQ(page->getSongCount(), 50);
    EXPECT_EQ(page->getRoadCount(), 12);
    EXPECT_EQ(page->carCombo.getNumItems(), 30);
    EXPECT_EQ(page->carFile(29).getFileName(), "C30 Car.zorc");
    EXPECT_EQ(page->getSpeedCount(), 30);
    EXPECT_EQ(page->speedCombo.getNumItems(), 30);
    // The last of 30 speeds is index 29. Index 1 is 0 km/h, so index 29 is 28 × 20 = 560 km/h.
    EXPECT_EQ(page->getSpeedName(29), "560 km/h");
}

// "C1.zorc" has no name after its number. It still takes entry 0, so the count is 2, but it gets
// no item, and Van keeps id 2 rather than 1.
TEST_F(InCarTest, AnEntryWithoutANameHasNoItemAndTheOthersKeepTheirEntries)
{
    touch("C1.zorc");
    touch("C2 Van.zorc");
    touch("S1 Song.wav");
    ASSERT_TRUE(page->scanDataDirectory(folder));
    ASSERT_EQ(page->getCarCount(), 2);
    ASSERT_EQ(page->carCombo.getNumItems(), 1);
    EXPECT_EQ(page->carCombo.getItemText(0), "Van");
    EXPECT_EQ(page->carCombo.getItemId(0), 2);   // Van is entry 1 and loads "C2 Van.zorc"
    EXPECT_EQ(page->carFile(1).getFileName(), "C2 Van.zorc");
    // Entry 0's file is rebuilt from its empty name, which gives "C1 .zorc" and not the file on
    // disk.
    EXPECT_EQ(page->carFile(0).getFileName(), "C1 .zorc");
}

// A folder without songs fails the restore, and the remembered folder is replaced by the home
// folder. The page then turns off everything except Set Data and the DSP endpoint fields, and it
// stops handling messages.
TEST_F(InCarTest, FolderWithoutSongsStoresHomeAndDisablesThePage)
{
    car("C1 Sedan.zorc");
    prefs.values["lastYLMOdirectory"] = folder.getFullPathName();
    EXPECT_FALSE(page->restoreDataDirectory());
    EXPECT_EQ(prefs.values["lastYLMOdirectory"], home().getFullPathName());
    page->updateFromParameters();
    EXPECT_FALSE(page->carCombo.isEnabled());
    EXPECT_FALSE(page->vrFields[1].isEnabled());
    EXPECT_TRUE(page->setDataButton.isEnabled());
    EXPECT_TRUE(page->dspFields[1].isEnabled());
    EXPECT_FALSE(page->isHandlingMessages());

    // The next Set Data chooser opens at the home folder.
    ui.expectFile(zor::ui::FileMode::Folder, "Please select input directory...").escape();
    // The chooser is escaped, so only its starting folder is checked.
    click(*page, page->setDataButton);
    EXPECT_EQ(ui.prompts().back().file.initial, home().getFullPathName().toStdString());
}

// With no road-noise file, the road count is 0 and the speed list holds only Off.
TEST_F(InCarTest, FolderWithoutRoadNoisesLoadsNoRoadAndOffersOff)
{
    car("C1 Sedan.zorc");
    song("S1 Song.wav", 1.0f);
    ASSERT_TRUE(restore(false));
    EXPECT_EQ(page->getRoadCount(), 0);
    EXPECT_EQ(items(page->speedCombo), (std::vector<juce::String> {"Off"}));
    EXPECT_EQ(page->getSpeedCount(), 1);
}

// Seats come from auralization_on and presets from preset_on, with each item id being the index
// plus one, so seats 1 and 4 give ids 2 and 5. With preset -1, the preset list ends with the
// tool's own item, and that item is selected.
TEST_F(InCarTest, RefreshListsActiveSeatsAndPresetsById)
{
    qly_project& image = engine->projectImage;
    for (int p = 0; p < 10; ++p) {
        image.noise.auralization_on[p] = (p == 1 || p == 4) ? 1 : 0;
        image.main.preset_on[p] = p == 2 ? 1 : 0;
    }
    qly_set_name(image.main.preset_name[2], "Bright");
    // Seat 4 is id 5, the second item, hence selected index 1.
    image.noise.auralization_select = 4;
    image.main.preset = -1;
    page->updateFromParameters();
    ASSERT_EQ(page->seatCombo.getNumItems(), 2);
    EXPECT_EQ(page->seatCombo.getItemId(0), 2);
    EXPECT_EQ(page->seatCombo.getItemId(1), 5);
    EXPECT_EQ(page->seatCombo.getSelectedItemIndex(), 1);
    EXPECT_EQ(items(page->presetCombo), (std::vector<juce::String> {"Bright", "Auralization Tuning Tool"}));
    EXPECT_EQ(page->presetCombo.getSelectedId(), YLMOComponent::toolPresetId);

    // Choosing the tool's item again changes nothing.
    chooseId(page->presetCombo, YLMOComponent::toolPresetId);
    EXPECT_EQ(image.main.preset, -1);

    // Another seat becomes the engine's auralization preset.
    chooseId(page->seatCombo, 2);
    // Id 2 is seat 1, and it is stored as auralization_select 1.
    EXPECT_EQ(project().noise.auralization_select, 1);
    EXPECT_EQ(page->seatCombo.getSelectedId(), 2);
}

// Field edits are limited to their range before they reach the engine, so 20 dB typed becomes 12
// dB.
TEST_F(InCarTest, SettingsGoIntoTheEngineAndComeBackWithThePagesOwnSubwooferFlag)
{
    // A value typed beyond the range reaches the engine limited.
    page->lsGainField.showEditor();
    ASSERT_NE(page->lsGainField.getCurrentTextEditor(), nullptr);
    page->lsGainField.getCurrentTextEditor()->setText("20", false);
    // hideEditor(false) keeps the typed text, which sends it through the label's change path.
    page->lsGainField.hideEditor(false);
    EXPECT_FLOAT_EQ(project().noise.hp_eq_ls_dB, 12.0f);

    click(*page, page->subwooferToggle);
    EXPECT_EQ(project().noise.binaural_sub_on, 1);
    engine->projectImage.noise.binaural_sub_on = 0;   // a car saved without it
    engine->projectImage.noise.binaural_sub_dB = -3.0f;
    // Reading back keeps the page's own subwoofer flag on although the engine has it off, while
    // the -3 dB level is taken from the engine.
    page->readSettingsFromEngine();
    EXPECT_TRUE(page->subwooferToggle.getToggleState());
    // Applying writes the page's flag and the level just read back into the engine.
    page->applySettingsToEngine();
    EXPECT_EQ(project().noise.binaural_sub_on, 1);
    EXPECT_FLOAT_EQ(project().noise.binaural_sub_dB, -3.0f);

    // Any angle slider writes all three angles.
    page->yawSlider.setValue(30.0, juce::dontSendNotification);
    page->rollSlider.setValue(-5.0, juce::dontSendNotification);
    // Only pitch notifies, and yaw and roll were set silently, yet all three reach the engine.
    page->pitchSlider.setValue(12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(engine->headYaw.load(), 30.0f);
    EXPECT_FLOAT_EQ(engine->headPitch.load(), 12.0f);
    EXPECT_FLOAT_EQ(engine->headRoll.load(), -5.0f);
}

// vrFields belong to endpoint 0 and dspFields to endpoint 1. Field 0 is the address, 1 the send
// port and 2 the receive port. Each edit is stored in the preferences, with ports stored as the
// parsed number, and raises a restart box.
TEST_F(InCarTest, EndpointEditsStoreTheParsedPortAndAskForARestart)
{
    struct Case
    {
        int endpoint, field;
        const char* text;
        const char* key;
        const char* stored;
    };
    // "none" has no digits, so it stores 0, and the overlong number saturates to INT_MAX.
    const Case cases[] = {{0, 1, "8001x", "lastSendPort", "8001"},
                          {0, 2, "none", "lastReceivePort", "0"},
                          {1, 0, "10.0.0.7", "lastIPAddress2", "10.0.0.7"},
                          {1, 1, "99999999999", "lastSendPort2", "2147483647"}};
    for (const Case& c : cases) {
        ui.expectBox("YLMO Auralization Tuning Tool",
                     "Please restart application once all new connection parameters have been set.");
        juce::Label& field = (c.endpoint == 0 ? page->vrFields : page->dspFields)[(size_t) c.field];
        field.setText(c.text, juce::sendNotificationSync);
        EXPECT_EQ(prefs.values[c.key], c.stored) << c.text;
    }
    // The engine also takes the new values, as its OSC ports and second address.
    EXPECT_EQ(engine->oscSendPort, 8001);
    EXPECT_EQ(engine->oscReceivePort, 0);
    EXPECT_EQ(engine->oscAddress2, "10.0.0.7");
}

// Playback needs the simulated device open and playrec_init on the measurement context returning 0
// before any song starts.
class InCarPlayback : public InCarTest
{
protected:
    void SetUp() override
    {
        InCarTest::SetUp();
        openDevice();
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        zorsim::audio::set_speed(10);
    }

    // The song "S1 Song.wav" (3 s, stereo) beside the cars written before,
    // the data folder restored, then no binaural diversion (straight to the
    // device) and head tracking on.
    void restoreWithSong()
    {
        // The song is 3 s long with 2 channels.
        song("S1 Song.wav", 3.0f, 2);
        prefs.values["lastYLMOdirectory"] = folder.getFullPathName();
        // With a car beside the song, the restore loads both, hence the expected progress task and
        // both expected loads.
        ui.expectTask("Sending data to Zor...");
        expectCarLoad();
        expectWavLoad();
        ASSERT_TRUE(page->restoreDataDirectory());
        click(*page, page->carToggle);
        click(*page, page->kvhtToggle);
    }
};

// Start writes the playback settings into the project and locks the output list and the car
// toggle. Stop ends playback, stops both timers and unlocks the output list.
TEST_F(InCarPlayback, StartPlaysTheSongStereoAndStopEndsIt)
{
    car("C1 Sedan.zorc");
    ASSERT_NO_FATAL_FAILURE(restoreWithSong());
    click(*page, page->startStopButton);
    ASSERT_TRUE(engine->noisePlaying);
    const qly_noise_settings& n = project().noise;
    EXPECT_EQ(n.mode, 2);
    EXPECT_EQ(n.type, 13);
    // Tracking is 1 because restoreWithSong turned head tracking on.
    EXPECT_EQ(n.tracking, 1);
    EXPECT_EQ(n.rotation, 0);
    EXPECT_EQ(n.save_binaural, 0);
    EXPECT_FLOAT_EQ(n.tracking_range_deg[9], 180.0f);
    EXPECT_TRUE(page->startStopButton.getToggleState());
    EXPECT_FALSE(page->outputCombo.isEnabled());
    EXPECT_FALSE(page->carToggle.isEnabled());
    // Timer 0 runs while playing, and timer 1 is set to 1000 ms.
    EXPECT_TRUE(page->isTimerRunning(0));
    EXPECT_EQ(page->getTimerInterval(1), 1000);

    // Another device is refused while playing.
    const int device = page->outputCombo.getSelectedId();
    // The engine's device entry is set to the current item, which is id minus one, so a refusal
    // has to put the combo back on that id.
    engine->projectImage.measurement.hp_output_device_entry = device - 1;
    // The combo is changed silently and its handler is called directly, as a user's change would
    // call it.
    page->outputCombo.setSelectedItemIndex(0, juce::dontSendNotification);
    page->comboBoxChanged(&page->outputCombo);
    EXPECT_EQ(page->outputCombo.getSelectedId(), device);

    click(*page, page->startStopButton);
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_FALSE(page->isTimerRunning(0));
    EXPECT_FALSE(page->isTimerRunning(1));
    EXPECT_TRUE(page->outputCombo.isEnabled());
}

}  // namespace

namespace {

TEST_F(InCarPlayback, LinkStartsAndStopsAndACarChangeRestartsWithTheStartSettings)
{
    car("C1 Sedan.zorc");
    car("C2 Van.zorc");
    ASSERT_NO_FATAL_FAILURE(restoreWithSong());

    // Link messages carry an int32 of 1 and drive start and stop.
    const auto send = [this](const char* address) {
        page->oscMessageReceived(juce::OSCMessage(juce::OSCAddressPattern(address), (juce::int32) 1));
    };
    // A message that arrives while another is handled is dropped: here from
    // inside the start, through the engine's playback notification.
    struct Nested : QLYDelegate::Listener
    {
        YLMOComponent* page;
        void delegateChanged(int code) override
        {
            if (code == QLYDelegate::playbackStarted)
                page->oscMessageReceived(juce::OSCMessage(juce::OSCAddressPattern("/kestrovan/volume"), 10.0f));
        }
    } nested;
    nested.page = page.get();
    engine->addListener(&nested);
    send("/kestrovan/audio-start");
    engine->removeListener(&nested);
    ASSERT_TRUE(engine->noisePlaying);
    // The volume message of 10 was dropped, so the step stays at 60.
    EXPECT_EQ(page->getVolumeStep(), 60);
    send("/kestrovan/audio-start");   // already on: nothing
    EXPECT_TRUE(engine->noisePlaying);

    // The car changes under the running song, which starts again as Start starts it.
    engine->projectImage.noise.tracking = 0;
    ui.expectTask("Sending data to Zor...");
    expectCarLoad();
    chooseId(page->carCombo, 2);
    EXPECT_EQ(page->getCarIndex(), 1);
    EXPECT_TRUE(engine->noisePlaying);
    EXPECT_EQ(project().noise.tracking, 1);
    EXPECT_EQ(project().noise.save_binaural, 0);
    EXPECT_EQ(project().noise.mode, 2);
    EXPECT_TRUE(page->startStopButton.getToggleState());

    // The stop message ends playback and also turns the Start button off.
    send("/kestrovan/audio-stop");
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_FALSE(page->startStopButton.getToggleState());
}

}  // namespace
