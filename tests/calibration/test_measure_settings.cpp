// The measurement page's set-up (what keeps and what drops a measurement, the
// normalisation of the record), the sound-card device lists, microphone
// calibration files and the gain/delay trims from the analysis results.
#include "engine_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using engine_test::SimEngineTest;

class MeasureSettings : public SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        useDefaults();
        qly_measurement_settings& m = project().measurement;
        // A short sweep and pad keep the response length, and with it the buffers, small.
        m.sweep_len_s = 0.3f;
        m.sweep_pad_s = 0.2f;
        m.nchan_mic = 2;
        m.nchan_spk = 3;
        // None of the three loudspeakers is a subwoofer.
        m.subs = 0;
        m.rooms[0] = 0x7;
        project().main.ir_len_max_ms = 100.0f;
        // The excitation filters are built before the library starts. The scripted UI must expect
        // the task before the call that shows it.
        engine->updateExcitationFilters();
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    }

    // This is the library's response length in samples. The measurement buffer holds one block of
    // it per microphone and loudspeaker pair.
    static int length() { return engineState().libraryParams.resp_len; }

    // A measurement in which every loudspeaker repeats the excitation at half level.
    void makeMeasurement()
    {
        EngineState& s = engineState();
        // The buffer holds 2 × 3 blocks of length() samples. Indexing modulo length() makes each
        // block the same halved excitation.
        const size_t n = static_cast<size_t>(2 * 3 * length());
        s.measurementBuffer.assign(n, 0.0f);
        for (size_t k = 0; k < n; ++k)
            s.measurementBuffer[k] = 0.5f * s.excitationBuffer[k % static_cast<size_t>(length())];
        ui.expectTask("Processing Data...");
        // Calling again with the excitation and false processes the measurement. The two flags
        // mark it saved and written, so a drop can be seen clearing them.
        ASSERT_TRUE(engine->initLibrary(s.excitationBuffer.data(), length(), false));
        engine->hasSavedState = true;
        engine->measurementWavWritten = true;
    }
};

TEST_F(MeasureSettings, WhatKeepsAndWhatDropsTheMeasurement)
{
    struct Case
    {
        const char* name;
        void (*edit)(qly_measurement_settings&);
        bool kept;
    };
    // Each case edits a copy of the page and states whether the measurement survives. Loudspeaker
    // 5 lies outside the three in use, so its gain does not count as a change.
    const Case cases[] = {
        {"microphone correction only", [](qly_measurement_settings& m) { m.mic_cal_on = 1; }, true},
        {"an unrelated field", [](qly_measurement_settings& m) { m.spl_calibrator = 90.0f; }, true},
        {"pre-roll", [](qly_measurement_settings& m) { m.wait = 0.5f; }, false},
        {"loudspeaker gain", [](qly_measurement_settings& m) { m.gain_spk_dB[2] = -3.0f; }, false},
        {"gain of a loudspeaker not in use", [](qly_measurement_settings& m) { m.gain_spk_dB[5] = -3.0f; }, true},
    };
    for (const Case& c : cases) {
        makeMeasurement();
        const std::vector<float> before = engineState().measurementBuffer;
        qly_measurement_settings page = project().measurement;
        c.edit(page);
        // Both paths process the responses again: the kept ones only when the
        // microphone correction changed, ideal ones after a drop.
        const bool resubmits = !c.kept || page.mic_cal_on != project().measurement.mic_cal_on;
        // The task is registered only for cases that reprocess. A kept case with unchanged
        // microphone correction runs no task.
        if (resubmits)
            ui.expectTask("Processing Data...");
        std::vector<std::string> log;
        // The listener logs each notification as its name plus a code. Exactly one "l:5" is
        // expected per call, whether the measurement is kept or dropped.
        engine_test::RecordingListener listener("l", log);
        engine->addListener(&listener);
        engine->setMeasurementSettings(page);
        engine->removeListener(&listener);

        EXPECT_EQ(log, std::vector<std::string> {"l:5"}) << c.name;
        // A kept measurement is unchanged sample for sample. A dropped one is replaced, and both
        // saved flags are cleared with it.
        EXPECT_EQ(engineState().measurementBuffer == before, c.kept) << c.name;
        EXPECT_EQ(engine->hasSavedState, c.kept) << c.name;
        EXPECT_EQ(engine->measurementWavWritten, c.kept) << c.name;
        // The page's microphone correction is taken over in either case.
        EXPECT_EQ(project().measurement.mic_cal_on, page.mic_cal_on) << c.name;
        // Every view is marked dirty after any settings change.
        for (bool dirty : engine->viewDirty)
            EXPECT_TRUE(dirty) << c.name;
        // Fails if a scripted UI expectation of this case was not used.
        ui.expectAllAnswered();
    }
}

TEST_F(MeasureSettings, TheRecordIsNormalisedAndCountsResetTheSelections)
{
    // These are non-default selections that a new microphone count must reset.
    project().main.spk_include = 0x2;
    project().main.mic_include = 0x2;
    project().overview.mic = 1;
    project().main.spk_select = 1;

    struct Case
    {
        const char* name;
        int micEach, nmic;
        float gains[4];
        int idx;
        float expectedGains[4];
        int expectedIdx;
    };
    // With one microphone per pass, or one microphone, all gains are zeroed and the index reset.
    // With two per pass, gains 1, 2 repeat as 1, 2, 1, 2 and the index goes to 0. With four per
    // pass, the gains and index 3 are kept.
    const Case cases[] = {
        {"one per pass", 0, 4, {1, 2, 3, 4}, 2, {0, 0, 0, 0}, 0},
        {"one position", 2, 1, {1, 2, 3, 4}, 1, {0, 0, 0, 0}, 0},
        {"two per pass repeat their gains", 2, 4, {1, 2, 3, 4}, 3, {1, 2, 1, 2}, 0},
        {"four per pass keep theirs", 4, 4, {1, 2, 3, 4}, 3, {1, 2, 3, 4}, 3},
    };
    for (const Case& c : cases) {
        qly_measurement_settings page = project().measurement;
        page.mic_each_position = c.micEach;
        page.nchan_mic = c.nmic;
        for (int i = 0; i < 4; ++i)
            page.gain_mic_dB[i] = c.gains[i];
        page.gain_mic_idx = c.idx;
        // Every calibrator level is set to 80, so the reset of the unused ones to −120 can be
        // seen.
        for (float& level : page.mic_calibrator)
            level = 80.0f;
        ui.expectTask("Processing Data...");
        engine->setMeasurementSettings(page);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(page.gain_mic_dB[i], c.expectedGains[i]) << c.name << " " << i;
        EXPECT_EQ(page.gain_mic_idx, c.expectedIdx) << c.name;
        // The entries kept equal the microphones per pass when both counts exceed one, otherwise
        // one. For example, 2 per pass with 4 microphones keeps entries 0 and 1 and clears entry
        // 2.
        const int kept = c.micEach > 1 && c.nmic > 1 ? c.micEach : 1;
        EXPECT_EQ(page.mic_calibrator[kept - 1], 80.0f) << c.name;
        EXPECT_EQ(page.mic_calibrator[kept], -120.0f) << c.name;
        // page is normalised in place, and the project ends up with the same index.
        EXPECT_EQ(project().measurement.gain_mic_idx, c.expectedIdx) << c.name;
    }

    // A new microphone count selects every position and the first one.
    for (const qly_project* p : {&project(), &engine->projectImage}) {
        EXPECT_EQ(p->main.mic_include, 0xFu);
        EXPECT_EQ(p->main.spk_include, 0x7u);
        EXPECT_EQ(p->overview.mic, 0);
        EXPECT_EQ(p->timedomain.mic, 0);
        EXPECT_EQ(p->detail.mic_plot, 0x1u);
        EXPECT_EQ(p->main.spk_select, 0);
    }
}

TEST_F(MeasureSettings, ASubOverheadNotInUseStaysSoAndALowCalibratorClearsSpl)
{
    // A value of 1000 dB means the sub overhead is not in use. It must survive a page that sends 6
    // dB.
    project().measurement.sub_overhead_dB = 1000.0f;
    project().main.spl = 1;
    engine->projectImage.main.spl = 1;
    qly_measurement_settings page = project().measurement;
    page.sub_overhead_dB = 1000.0f;
    // A calibrator level of −31 clears the SPL flag. Nothing else of the set-up changes, so no
    // task runs.
    page.mic_calibrator[0] = -31.0f;
    engine->setMeasurementSettings(page);   // nothing of the set-up changed
    EXPECT_EQ(project().measurement.sub_overhead_dB, 1000.0f);
    EXPECT_EQ(project().main.spl, 0);

    page.sub_overhead_dB = 6.0f;   // the page sends a value: the project keeps 1000
    ui.expectTask("Processing Data...");
    engine->setMeasurementSettings(page);
    EXPECT_EQ(project().measurement.sub_overhead_dB, 1000.0f);
    EXPECT_EQ(engine->projectImage.measurement.sub_overhead_dB, 1000.0f);
}

TEST_F(MeasureSettings, DeviceListsAndTheChosenDevices)
{
    qly_project target {};
    engine->scanAudioDevices(target);
    // The counts come from the simulator's default device list.
    ASSERT_EQ(target.num_sound_inputs, 3);    // USB Audio, Measurement Mic, Interface
    ASSERT_EQ(target.num_sound_outputs, 4);   // USB Audio, Headphones, Interface, Line Out
    EXPECT_STREQ(target.sound_input_names[1], "Sim Measurement Mic");
    EXPECT_STREQ(target.sound_output_names[1], "Sim Headphones");

    // Names are cut to 31 characters.
    zorsim::audio::DeviceList list = zorsim::audio::default_devices();
    // A 40-character name is stored as its first 31 characters.
    list.devices[0].name = std::string(40, 'x');
    zorsim::audio::set_devices(list);
    engine->scanAudioDevices(target);
    EXPECT_EQ(std::string(target.sound_input_names[0]), std::string(31, 'x'));
    // The default list is restored so the calls below see the standard devices.
    zorsim::audio::set_devices(zorsim::audio::default_devices());

    engine->scanAudioDevices(project());
    qly_measurement_settings page = project().measurement;
    // Entries are positions in the scanned lists. Input entry 1 resolves to device 1 and output
    // entry 3 to device 5. The project and its image keep both the entry and the device.
    page.input_device_entry = 1;
    page.output_device_entry = 3;
    page.hp_output_device_entry = -1;
    engine->setAudioDevices(page);
    EXPECT_EQ(project().measurement.input_device, 1);
    EXPECT_EQ(project().measurement.output_device, 5);
    EXPECT_EQ(engine->projectImage.measurement.output_device, 5);
    EXPECT_EQ(engine->projectImage.measurement.output_device_entry, 3);
    // The chosen device names are stored as preference keys. An entry of -1 stores an empty key.
    EXPECT_EQ(prefs.getSoundInputKey(), "Sim Measurement Mic");
    EXPECT_EQ(prefs.getSoundOutputKey(), "Sim Line Out");
    EXPECT_EQ(prefs.getSoundOutputHpKey(), "");
}

// ---- Microphone calibration files ---------------------------------------------------

class MicFiles : public engine_test::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        // A temporary file name is turned into a directory. TearDown deletes it with everything
        // inside.
        folder = juce::File::createTempFile("miccal");
        folder.createDirectory();
    }
    void TearDown() override
    {
        folder.deleteRecursively();
        EngineTest::TearDown();
    }

    // The text is written in binary mode so CRLF line ends reach the parser unchanged. The
    // function returns the full path.
    std::string write(const std::string& name, const std::string& text)
    {
        const juce::File f = folder.getChildFile(juce::String::fromUTF8(name.c_str()));
        std::ofstream(f.getFullPathName().toStdString(), std::ios::binary) << text;
        return f.getFullPathName().toStdString();
    }

    // Gives 60 log-spaced points from 10 Hz at k = 0 to 10 × 2000 = 20 kHz at k = 59. Point 30 is
    // 10 × 2000^(30/59), about 477 Hz.
    static float grid(int k) { return 10.0f * std::pow(2000.0f, static_cast<float>(k) / 59.0f); }

    juce::File folder;
};

TEST_F(MicFiles, NearestEntryOnTheSixtyPointGrid)
{
    struct Case
    {
        const char* name;
        std::string text;
        // Expected level at grid points 0 (10 Hz), 30 (~490 Hz) and 59 (20 kHz).
        float at0, at30, at59;
    };
    std::string many;
    for (int i = 0; i < 1100; ++i)
        many += std::to_string(i < 1024 ? 5 + i * 20 : 9) + " " + std::to_string(i < 1024 ? 1 : 7) + "\n";
    // Worked cases: 10 Hz lies equally far from 5 and 15, and the lower entry wins. A duplicate
    // 480 keeps its first level. The empty line's 0 Hz lies 10 Hz from grid 0 and beats 25 Hz,
    // while 19 Hz (9 away) beats it.
    const Case cases[] = {
        {"plain", "10 1.5\n500 -2\n20000 3\n", 1.5f, -2.0f, 3.0f},
        {"first of equals", "10 1\n10 2\n480 4\n480 5\n20000 0\n", 1.0f, 4.0f, 0.0f},
        {"halfway takes the lower entry", "5 1\n15 2\n20000 0\n", 1.0f, 2.0f, 0.0f},
        {"an empty line is 0 Hz 0 dB", "# header\n\n25 7\n", 0.0f, 7.0f, 7.0f},
        {"an entry within 10 Hz beats the empty line", "\n19 7\n", 7.0f, 7.0f, 7.0f},
        {"comments", "\"Sens Factor =-2dB\"\n; x\n# y\n100 2\n", 2.0f, 2.0f, 2.0f},
        {"1100 entries use 1024", many, 1.0f, 1.0f, 1.0f},
        {"nothing", "# only a comment\n", 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file. Loading sets mic_cal_loaded even when no entry was
        // read, as the "nothing" case shows.
        engine->readMicCalibration(write("cal.txt", c.text).c_str());
        const qly_measurement_settings& m = project().measurement;
        ASSERT_EQ(m.mic_cal_loaded, 1) << c.name;
        EXPECT_EQ(m.mic_cal_dB[0], c.at0) << c.name;
        EXPECT_EQ(m.mic_cal_dB[30], c.at30) << c.name;
        EXPECT_EQ(m.mic_cal_dB[59], c.at59) << c.name;
        EXPECT_EQ(m.mic_cal_Hz[0], 10.0f) << c.name;
        // EXPECT_FLOAT_EQ is used because pow yields 20000 only to within rounding.
        EXPECT_FLOAT_EQ(m.mic_cal_Hz[59], 20000.0f) << c.name;
        EXPECT_EQ(engine->projectImage.measurement.mic_cal_loaded, 1) << c.name;
        EXPECT_EQ(engine->projectImage.measurement.mic_cal_dB[30], c.at30) << c.name;
    }
}

TEST_F(MicFiles, ARealWorldFileUnderANonAsciiPath)
{
    // A quoted header, tabs, a phase column, CRLF line ends.
    std::string text = "\"Sens Factor =-1.23dB, SERNO: 8012345\"\r\n";
    for (int k = 0; k < 60; ++k) {
        char line[80];
        // Each frequency is 1 % above its grid point, so line k stays the nearest entry to point
        // k. The third, phase, column does not affect the result.
        std::snprintf(line, sizeof line, "%.3f\t%.2f\t%.1f\r\n", grid(k) * 1.01, -0.5 + 0.1 * k, -3.0 * k);
        text += line;
    }
    // The non-ASCII UTF-8 bytes in the file name require the path to be opened as UTF-8.
    const std::string path = write("Mikrofon Kalibrierung \xC3\xA4\xC3\xB6.txt", text);
    engine->readMicCalibration(path.c_str());
    const qly_measurement_settings& m = project().measurement;
    ASSERT_EQ(m.mic_cal_loaded, 1);
    for (int k = 0; k < 60; ++k) {
        EXPECT_FLOAT_EQ(m.mic_cal_Hz[k], grid(k)) << k;
        // EXPECT_NEAR is used because levels printed with two decimals are parsed back as float.
        EXPECT_NEAR(m.mic_cal_dB[k], -0.5 + 0.1 * k, 1e-5) << k;
    }
}

TEST_F(MicFiles, AFileThatCannotBeOpenedTurnsTheCalibrationOff)
{
    engine->readMicCalibration(write("cal.txt", "100 3\n").c_str());
    ASSERT_EQ(project().measurement.mic_cal_loaded, 1);
    // A path that cannot be opened clears mic_cal_loaded in the project and the image, but keeps
    // the grid from the previous file.
    engine->readMicCalibration(folder.getChildFile("missing.txt").getFullPathName().toRawUTF8());
    EXPECT_EQ(project().measurement.mic_cal_loaded, 0);
    EXPECT_EQ(engine->projectImage.measurement.mic_cal_loaded, 0);
    EXPECT_EQ(project().measurement.mic_cal_dB[10], 3.0f);   // the grid stays

    // Numbers that are not finite count as missing (0): "nan 4" is 0 Hz at 4 dB.
    engine->readMicCalibration(write("cal.txt", "nan 4\n100 inf\n").c_str());
    EXPECT_EQ(project().measurement.mic_cal_dB[0], 4.0f);
    EXPECT_EQ(project().measurement.mic_cal_dB[50], 0.0f);
    for (float level : project().measurement.mic_cal_dB)
        EXPECT_TRUE(std::isfinite(level));
}

// ---- Gain and delay trims -------------------------------------------------------------

TEST_F(MeasureSettings, TrimsFromTheEstimatesRoundedAndClamped)
{
    EngineState& s = engineState();
    // Bit 2 set makes loudspeaker 2 the subwoofer.
    project().measurement.subs = 0x4;   // loudspeaker 2 is a subwoofer
    qly_mixer& mixer = project().mixer;
    mixer.delay_trim[2] = 1.5f;
    mixer.gain_trim[2] = -2.5f;
    // Row 1 of the estimate arrays belongs to microphone 1, which the combo selects below.
    const float fs = s.analysis.fs;
    // Microphone 1: loudspeaker 0 the reference, 1 far away and silent.
    s.analysisBuffers.delay_samples[1][0] = 0;
    s.analysisBuffers.gain_ratio[1][0] = 1.0f;
    // A −60 ms delay and a gain ratio of 0 lie beyond the limits. They come out as the clamped
    // trims of 50 ms and 20 dB.
    s.analysisBuffers.delay_samples[1][1] = static_cast<int>(-0.06f * fs);
    s.analysisBuffers.gain_ratio[1][1] = 0.0f;
    // The subwoofer's estimates are not applied, so its trims stay at 1.5 and −2.5.
    s.analysisBuffers.delay_samples[1][2] = 100;
    s.analysisBuffers.gain_ratio[1][2] = 0.5f;

    ui.expectComboWindow("Gain/Delay", "", "Estimate gain/delay trim\nfor microphone position:").select(1).press(
        "Continue");
    engine->computeGainsDelays();   // offline: nothing is sent
    const auto prompts = ui.prompts();
    ASSERT_FALSE(prompts.empty());
    // The last prompt is the "Measurement" combo with two items, with the first one preselected.
    EXPECT_EQ(prompts.back().comboName, "Measurement");
    EXPECT_EQ(prompts.back().items.size(), 2u);
    EXPECT_EQ(prompts.back().selected, 0);
    // The reference loudspeaker gets zero trims.
    EXPECT_EQ(mixer.delay_trim[0], 0.0f);
    EXPECT_EQ(mixer.gain_trim[0], 0.0f);
    EXPECT_EQ(mixer.delay_trim[1], 50.0f);
    EXPECT_EQ(mixer.gain_trim[1], 20.0f);
    EXPECT_EQ(mixer.delay_trim[2], 1.5f);
    EXPECT_EQ(mixer.gain_trim[2], -2.5f);
    // The project image takes the new trims too.
    EXPECT_EQ(engine->projectImage.mixer.delay_trim[1], 50.0f);

    // Cancel, "Before" and a single loudspeaker change nothing.
    mixer.delay_trim[1] = 3.0f;
    ui.expectComboWindow("Gain/Delay", "", zor::ui::Match::any()).press("Cancel");
    // After Cancel, and with beforeActive set or only one loudspeaker, no window is scripted, and
    // the trim set to 3 must survive all three calls.
    engine->computeGainsDelays();
    engine->beforeActive = true;
    engine->computeGainsDelays();
    engine->beforeActive = false;
    project().measurement.nchan_spk = 1;
    engine->computeGainsDelays();
    EXPECT_EQ(mixer.delay_trim[1], 3.0f);
}

}  // namespace
