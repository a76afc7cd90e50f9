// Measurement runs end to end: the simulated device switches the loudspeakers
// while the simulated card plays and records the room at each microphone
// position; the results give back the room's delays, levels and clock drift.
#include "measure_fixture.h"

#include "device/zor_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace measure_test;

// The measurement modes written, in order.
std::vector<int> modeWrites()
{
    // Scans the whole simulator log for writes to group 0, index 4. The mode is the transaction's
    // sub field when that is non-negative, else the first payload byte, and -1 when the payload is
    // empty, so an unexpected write still shows up in the list instead of being skipped.
    std::vector<int> modes;
    for (const auto& t : zorsim::log())
        if (t.write && t.group == 0 && t.index == 4)
            modes.push_back(t.sub >= 0 ? t.sub : (t.payload.empty() ? -1 : t.payload[0]));
    return modes;
}

// Largest absolute sample, or 0 for an empty vector. A silent slot therefore compares equal to
// 0.0f, and a non-zero result can go straight into log10.
float peakOf(const std::vector<float>& v)
{
    float peak = 0.0f;
    for (float x : v)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

// Adds nothing to MeasureTest; it only gives these tests their own suite name.
class MeasurementRun : public MeasureTest
{
};

TEST_F(MeasurementRun, ThreePositionsGiveBackTheRoomsDelaysAndLevels)
{
    // Held by reference so the buffer, device and flags read after the run are the engine's live
    // state.
    EngineState& s = engineState();
    // A low-pass cell that measuring turns off, and a measurement sub overhead.
    qly_mixer& mixer = project().mixer;
    // The log scan below finds this cell as a group 6, index 0 write whose payload starts with
    // kConnectors[1] and then 2.
    mixer.eq[1][2] = qly_eq_cell {1, 8000.0f, 0.0f, 0.7f};
    // Set 4 dB away from the mixer's own value, so the run has a distinct overhead to apply and
    // the mixer's value to write back afterwards.
    project().measurement.sub_overhead_dB = mixer.sub_overhead_dB + 4.0f;
    // Loudspeaker 2 is a subwoofer with trims of its own.
    project().measurement.subs = 0x4;
    // These two trims must come through every computeTrims call below unchanged.
    mixer.delay_trim[2] = 1.2f;
    mixer.gain_trim[2] = -0.5f;
    reinitialise();
    // Checked again after the run, which must leave it set.
    engine->hasSavedState = true;
    // Clears earlier transactions so that modeWrites and the scan below see only this run.
    zorsim::clear_log();

    // Queues the prompts and answers for three positions; expectAllAnswered then requires all of
    // them to have been used.
    expectRun(3);
    ASSERT_TRUE(engine->newMeasurement()) << logText();
    ui.expectAllAnswered();

    // Device: mode per loudspeaker in turn at each position, then 0; the cell,
    // sub overhead and processing flags put back afterwards.
    const int a = kConnectors[0] + 2, b = kConnectors[1] + 2, c = kConnectors[2] + 2;
    // Eleven writes: the three loudspeakers in turn at each of three positions, the first
    // loudspeaker's mode once more, and finally 0.
    EXPECT_EQ(modeWrites(), (std::vector<int> {a, b, c, a, b, c, a, b, c, a, 0})) << logText();
    const auto log = zorsim::log();
    // Index of the last mode write, the closing 0. Writes before it happen during the measurement
    // and writes after it are the restore.
    size_t lastMode = 0;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].write && log[i].group == 0 && log[i].index == 4)
            lastMode = i;
    bool cellOff = false, cellBack = false, overheadBack = false, flagsBack = false;
    for (size_t i = 0; i < log.size(); ++i) {
        const auto& t = log[i];
        if (!t.write)
            continue;
        // A write counts as the cell only if it is long enough (9 bytes or more) and addressed to
        // connector kConnectors[1], cell 2.
        const bool cell = t.group == 6 && t.index == 0 && t.payload.size() >= 9 && t.payload[0] == kConnectors[1]
            && t.payload[1] == 2;
        // The flag is overwritten at each matching write, so the last cell write before the final
        // mode write decides it, and its last byte must be 0.
        if (cell && i < lastMode)
            cellOff = t.payload.back() == 0;
        // After the run, the last byte must be the device's code for library type 1, which is the
        // type the cell was given above.
        if (cell && i > lastMode)
            cellBack = t.payload.back() == QLYDelegate::qlyLibEqTypeToZor(1);
        // Any write to group 5, index 4 (overhead) or group 2, index 10 (flags) after the final
        // mode write counts as putting it back.
        overheadBack |= i > lastMode && t.group == 5 && t.index == 4;
        flagsBack |= i > lastMode && t.group == 2 && t.index == 10;
    }
    EXPECT_TRUE(cellOff) << logText();
    EXPECT_TRUE(cellBack) << logText();
    EXPECT_TRUE(overheadBack) << logText();
    EXPECT_TRUE(flagsBack) << logText();
    EXPECT_EQ(zor_sim_measurement_mode(), 0);

    // Every switch lies in the silence after a sweep.
    const int len = length();
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 3u);
    // 0.1 s of pre-roll at 48 kHz is 4800 frames, which is subtracted before finding a switch's
    // place within its slot.
    const long preroll = static_cast<long>(0.1f * 48000.0f);
    for (const auto& run : runs) {
        int switches = 0;
        for (const auto& change : run.routing) {
            // A change at frame 0 or earlier is the initial routing, not a switch.
            if (change.frame <= 0)
                continue;
            ++switches;
            // Position inside the current slot. For example, a switch at 4800 + len + 30000 gives
            // 30000, which lies past the 24000 frames (0.5 s) that the sweep occupies.
            const long local = (change.frame - preroll) % len;
            EXPECT_GT(local, static_cast<long>(0.5f * 48000.0f)) << change.frame;
        }
        // Each run must switch once per loudspeaker and lose no input block.
        EXPECT_EQ(switches, kSpeakers);
        EXPECT_EQ(run.missing_input_blocks, 0);
    }

    // The data.
    ASSERT_EQ(s.measurementBuffer.size(), static_cast<size_t>(3 * kSpeakers * len));
    // The normalisation puts the peak 3 dB below full scale. For example, a peak of 0.5 gives 6.02
    // − 3 = 3.02 dB.
    EXPECT_FLOAT_EQ(project().main.normalize_dB, -20.0f * std::log10(peakOf(s.measurementBuffer)) - 3.0f);
    // The page's record must carry the same value as the applied project.
    EXPECT_EQ(engine->projectImage.main.normalize_dB, project().main.normalize_dB);
    EXPECT_TRUE(engine->hasSavedState);
    // A new measurement must not count as having been written to a WAV file yet.
    EXPECT_FALSE(engine->measurementWavWritten);
    EXPECT_TRUE(s.libraryReady);

    // The trims at each position, on the device too; the subwoofer keeps its own.
    for (int pos = 0; pos < 3; ++pos) {
        // Trims come from one position at a time; only loudspeakers 0 and 1 are compared with the
        // room, within 0.1.
        computeTrims(pos);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(mixer.delay_trim[k], expectedDelayTrim(pos, k), 0.1) << pos << "/" << k;
            EXPECT_NEAR(mixer.gain_trim[k], expectedGainTrim(pos, k), 0.1) << pos << "/" << k;
        }
        EXPECT_EQ(mixer.delay_trim[2], 1.2f);
        EXPECT_EQ(mixer.gain_trim[2], -0.5f);
        zor_calibration cal {};
        // Reads back what the simulated device holds after computeTrims; it must match the mixer
        // within 0.006 ms and 0.03 dB for every loudspeaker, subwoofer included.
        ASSERT_EQ(zor_read_calibration(s.device, &cal), ZOR_OK);
        for (int k = 0; k < kSpeakers; ++k) {
            EXPECT_NEAR(cal.channels[kConnectors[k]].delay_ms, mixer.delay_trim[k], 0.006) << pos << "/" << k;
            EXPECT_NEAR(cal.channels[kConnectors[k]].gain_dB, mixer.gain_trim[k], 0.03) << pos << "/" << k;
        }
    }
}

TEST_F(MeasurementRun, PromptsForOnePositionRepeatsAndACancelledTask)
{
    // One position: no closing question.
    usePositions(1);
    // A one-position run; expectAllAnswered shows that no closing question was left unasked.
    expectRun(1);
    ASSERT_TRUE(engine->newMeasurement());
    ui.expectAllAnswered();

    // Two positions with both repeats and a cancelled recording.
    usePositions(2);
    // Runs are counted from here on, so the one-position run above is left out.
    const size_t runsBefore = zorsim::audio::runs().size();
    expectPosition(0);
    // The task is cancelled at its third poll, so this recording is abandoned.
    ui.expectTask("Measuring...").cancelAtPoll(3);
    expectPosition(0);   // the cancelled position is prompted again
    ui.expectTask("Measuring...");
    expectPosition(1, "Repeat Previous Measurement", 0);   // position 1 of 2 measured again at once
    ui.expectTask("Measuring...");
    expectPosition(1);
    ui.expectTask("Measuring...");
    expectAllDone("Repeat Previous Measurement");          // the last one again, without a prompt
    ui.expectTask("Measuring...");
    expectAllDone();
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->newMeasurement());
    // Five runs: the cancelled one, position 0, position 0 again on the repeat, position 1, and
    // the final repeat.
    EXPECT_EQ(zorsim::audio::runs().size() - runsBefore, 5u);
    const auto prompts = ui.prompts();
    // Position 1 offers the repeat, position 0 does not.
    for (const auto& p : prompts) {
        // Only the "Get ready" prompts are checked. A prompt containing "position: 1 " must have
        // two buttons and every other one three; the trailing space keeps a longer number such as
        // 10 from matching.
        if (p.message.rfind("Get ready", 0) == 0) {
            EXPECT_EQ(p.buttons.size(), p.message.find("position: 1 ") != std::string::npos ? 2u : 3u) << p.message;
        }
    }
    // Position 1 holds the room at position 1: its loudspeaker 1 arrives later than at position 0.
    computeTrims(1);
    // Uses the second position's slots; the expected delay at position 1 differs from that at
    // position 0.
    EXPECT_NEAR(project().mixer.delay_trim[1], expectedDelayTrim(1, 1), 0.1);
}

TEST_F(MeasurementRun, MicrophoneLevelLimits)
{
    struct Case
    {
        float levelDb;
        const char* warning;
    };
    // Boundaries: from −1 dB upward the level is too high, below −40 dB it is too low, and −1.001
    // and −40 themselves draw no warning.
    const Case cases[] = {
        {0.0f, "Microphone gain too high! Decrease microphone gain!"},
        {-1.0f, "Microphone gain too high! Decrease microphone gain!"},
        {-1.001f, nullptr},
        {-40.0f, nullptr},
        {-40.001f, "Microphone gain too low! Increase microphone gain!"},
        {-400.0f, "Microphone gain too low! Increase microphone gain!"},
    };
    for (const Case& c : cases) {
        // A null result means the level is acceptable.
        const char* got = QLYDelegate::microphoneLevelWarning(c.levelDb);
        // Both sides are turned into std::string, with null as "none", so the comparison is by
        // text and a mismatch prints readably.
        EXPECT_EQ(got == nullptr ? std::string("none") : std::string(got),
                  c.warning == nullptr ? std::string("none") : std::string(c.warning))
            << c.levelDb;
    }

    // Through a run: far too loud and far too quiet both end it, keeping nothing.
    usePositions(1);
    // Only the two extremes, 0 dB and −400 dB, are run for real.
    for (const Case& c : {cases[0], cases[5]}) {
        // +20 dB output drives the microphone into the too-high warning, and −70 dB leaves it too
        // quiet.
        project().measurement.gain_out_dB = c.levelDb == 0.0f ? 20.0f : -70.0f;
        expectPosition(0);
        ui.expectTask("Measuring...");
        ui.expectBox("Attention", c.warning).press("OK");
        ui.expectTask("Processing Data...");   // back to the ideal responses
        EXPECT_FALSE(engine->newMeasurement());
        ui.expectAllAnswered();
        // A run ended by the level check keeps no data and leaves the library ready.
        EXPECT_TRUE(engineState().measurementBuffer.empty());
        EXPECT_TRUE(engineState().libraryReady);
    }
}

TEST_F(MeasurementRun, AFailedOrCancelledRunKeepsThePreviousMeasurement)
{
    usePositions(2);
    EngineState& s = engineState();
    expectRun(2);
    ASSERT_TRUE(engine->newMeasurement());
    ui.expectAllAnswered();
    // Set by hand so that expectKept can show a failed run does not clear it.
    engine->measurementWavWritten = true;
    const std::vector<float> buffer = s.measurementBuffer;
    // A copy of one analysis response, len samples of resp[1][2], to compare after each failed
    // run.
    const std::vector<float> response(s.analysisBuffers.resp[1][2], s.analysisBuffers.resp[1][2] + length());
    const float normalize = project().main.normalize_dB;

    // Checks everything the first run left behind: the raw buffer, that response, the
    // normalisation, the WAV flag and device mode 0.
    const auto expectKept = [&](const char* what) {
        EXPECT_EQ(s.measurementBuffer, buffer) << what;
        EXPECT_TRUE(std::equal(response.begin(), response.end(), s.analysisBuffers.resp[1][2])) << what;
        EXPECT_EQ(project().main.normalize_dB, normalize) << what;
        EXPECT_TRUE(engine->measurementWavWritten) << what;
        EXPECT_EQ(zor_sim_measurement_mode(), 0) << what;
    };

    // Cancelled at position 2.
    ui.expectBox("Measuring", "Are you sure you want to overwrite existing measurement?").press("Continue");
    expectPosition(0);
    ui.expectTask("Measuring...");
    // The second position's prompt is answered with Cancel.
    expectPosition(1, "Cancel");
    EXPECT_FALSE(engine->newMeasurement());
    ui.expectAllAnswered();
    expectKept("cancelled");

    // Too quiet at position 1.
    project().measurement.gain_out_dB = -70.0f;
    ui.expectBox("Measuring", "Are you sure you want to overwrite existing measurement?").press("Continue");
    expectPosition(0);
    ui.expectTask("Measuring...");
    ui.expectBox("Attention", "Microphone gain too low! Increase microphone gain!").press("OK");
    EXPECT_FALSE(engine->newMeasurement());
    ui.expectAllAnswered();
    expectKept("too quiet");

    // The overwrite question declined.
    ui.expectBox("Measuring", "Are you sure you want to overwrite existing measurement?").press("Cancel");
    EXPECT_FALSE(engine->newMeasurement());
    expectKept("declined");
}

// A first measurement (none held) started during "Before" keeps the
// comparison, as a later one does: leaving it brings the kept tuning back,
// whether the run completes or not.
TEST_F(MeasurementRun, AFirstMeasurementDuringBeforeKeepsTheComparison)
{
    usePositions(1);
    EngineState& s = engineState();
    engine->hasSavedState = true;
    // Makes the saved project equal to the current one before the unsaved edit below.
    s.savedProject = s.project;
    project().mixer.gain_trim[0] = 3.0f;   // a tuning not saved yet
    const qly_mixer kept = project().mixer;
    // A fatal assertion inside this lambda returns only from the lambda, and the test body then
    // goes on.
    const auto beforeAfter = [&] {
        ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdBeforeAfter)));
    };
    // The cancelled case goes first because it keeps no data, so the buffer is still empty when
    // the completed case starts.
    for (const bool completes : { false, true })
    {
        SCOPED_TRACE(completes ? "completed" : "cancelled");
        ASSERT_TRUE(s.measurementBuffer.empty());
        beforeAfter();
        ASSERT_TRUE(engine->beforeActive);
        // While Before is active, the mixer differs from the unsaved tuning.
        ASSERT_NE(std::memcmp(&project().mixer, &kept, sizeof kept), 0);
        if (completes)
            expectRun(1);
        else
        {
            expectPosition(0, "Cancel");
            ui.expectTask("Processing Data...");   // back to the ideal responses
        }
        // newMeasurement reports true only for the run that completes.
        EXPECT_EQ(engine->newMeasurement(), completes);
        ui.expectAllAnswered();
        EXPECT_TRUE(engine->beforeActive);
        beforeAfter();
        EXPECT_FALSE(engine->beforeActive);
        // Leaving Before must restore the kept mixer byte for byte in both cases.
        EXPECT_EQ(std::memcmp(&project().mixer, &kept, sizeof kept), 0);
    }
}

// The kept measurement keeps its time-drift data through a run that does
// not replace it, and the project does not count as changed.
TEST_F(MeasurementRun, ARunThatDoesNotReplaceTheMeasurementKeepsItsDriftData)
{
    // Takes a two-position measurement that the later runs would replace.
    measure(2);
    qly_measurement_settings& m = project().measurement;
    m.time_drift_correction = 1;
    // Non-default drift values, so that any reset or overwrite is visible.
    const float ppm[2] = {-38.5f, -41.25f}, err[2] = {-31.0f, -29.5f}, ms[2] = {-0.15f, -0.33f};
    for (int i = 0; i < 2; ++i) {
        m.time_drift_ppm[i] = ppm[i];
        m.time_drift_err[i] = err[i];
        m.time_drift_ms[i] = ms[i];
    }
    // Copying the project into the page record and then saving the state gives an unmodified
    // baseline.
    engine->projectImage = project();
    engine->updateSavedState();
    ASSERT_FALSE(QLYDelegate::isProjectModified());
    const std::vector<float> kept = engineState().measurementBuffer;

    const auto overwrite = [this] {
        ui.expectBox("Measuring", "Are you sure you want to overwrite existing measurement?").press("Continue");
    };
    // Each entry has a label, the UI answers for the run and an edit applied to the settings
    // before it.
    const struct
    {
        const char* what;
        std::function<void()> script;
        std::function<void(qly_measurement_settings&)> setUp;
    } runs[] = {
        {"cancelled at the first position",
         [&] {
             overwrite();
             expectPosition(0, "Cancel");
         },
         [](qly_measurement_settings&) {}},
        {"too quiet at the first position",
         [&] {
             overwrite();
             expectPosition(0);
             ui.expectTask("Measuring...");
             ui.expectBox("Attention", "Microphone gain too low! Increase microphone gain!").press("OK");
         },
         [](qly_measurement_settings& settings) { settings.gain_out_dB = -70.0f; }},
        {"time-drift correction declined",
         [&] {
             overwrite();
             ui.expectBox("Alert", "Input and output devices are different, time-drift correction will be used")
                 .press("Cancel");
         },
         [](qly_measurement_settings& settings) {
             // A different input device triggers the time-drift question, which is then declined.
             settings.input_device = 1;
             settings.input_device_entry = 1;
         }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        // The settings are restored at the end of each pass so that every run starts from the same
        // record.
        const qly_measurement_settings before = m;
        run.setUp(m);
        // Saving after the edit means the edit itself does not count as a change; a later modified
        // state could only come from the run.
        engine->updateSavedState();
        run.script();
        EXPECT_FALSE(engine->newMeasurement());
        ui.expectAllAnswered();
        EXPECT_EQ(engineState().measurementBuffer, kept);
        EXPECT_EQ(m.time_drift_correction, 1);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m.time_drift_ppm[i], ppm[i]) << i;
            EXPECT_EQ(m.time_drift_err[i], err[i]) << i;
            EXPECT_EQ(m.time_drift_ms[i], ms[i]) << i;
        }
        EXPECT_FALSE(QLYDelegate::isProjectModified());
        m = before;
    }
}

// With a measurement kept but its analysis gone (memory ran short), Measure
// says why nothing happens and what to do, and keeps the measurement.
TEST_F(MeasurementRun, MeasureWithoutTheAnalysisSaysWhatToDo)
{
    measure(2);
    EngineState& s = engineState();
    const std::vector<float> kept = s.measurementBuffer;
    // Frees the analysis and clears both library flags, leaving the raw measurement in place.
    qly_free(&s.analysis, &s.analysisBuffers);
    s.libraryInitialised = false;
    s.libraryReady = false;

    // Matches any message that contains both "analysis" and "open it again"; the last argument is
    // the label shown if nothing matches.
    ui.expectBox("Measuring", zor::ui::Match::where(
                                  [](const std::string& text) {
                                      return text.find("analysis") != std::string::npos
                                          && text.find("open it again") != std::string::npos;
                                  },
                                  "why, and what to do"))
        .press("OK");
    EXPECT_FALSE(engine->newMeasurement());
    ui.expectAllAnswered();
    EXPECT_EQ(s.measurementBuffer, kept);
    EXPECT_EQ(zor_sim_measurement_mode(), 0);
    // The log has no mode write, so the device was never switched.
    EXPECT_TRUE(modeWrites().empty());
}

TEST_F(MeasurementRun, APositionWithLostInputIsMeasuredAgain)
{
    usePositions(1);
    // The simulated card drops input block 40, so the first run reports missing blocks and the
    // position has to be measured again.
    zorsim::audio::drop_input_blocks({40});
    expectPosition(0);
    ui.expectTask("Measuring...");
    ui.expectBox("Attention",
                 "The sound card lost input while measuring position 1. Please measure it again.")
        .press("OK");
    expectPosition(0);
    ui.expectTask("Measuring...");
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->newMeasurement());
    const auto runs = zorsim::audio::runs();
    // The failed run and its repeat; only the first lost input.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GT(runs[0].missing_input_blocks, 0);
    EXPECT_EQ(runs[1].missing_input_blocks, 0);
}

TEST_F(MeasurementRun, ALoudspeakerSwitchTheDeviceRefusesEndsTheRun)
{
    usePositions(1);
    // Processing flags off, the first loudspeaker's mode, then the first switch.
    zorsim::inject(zorsim::Fault::Refused, 1, zorsim::transaction_count() + 3);
    expectPosition(0);
    ui.expectTask("Measuring...");
    ui.expectTask("Processing Data...");   // back to the ideal responses
    EXPECT_FALSE(engine->newMeasurement());
    ui.expectAllAnswered();
    // Nothing is kept, the device is back in mode 0 and no audio stream is left open.
    EXPECT_TRUE(engineState().measurementBuffer.empty());
    EXPECT_EQ(zor_sim_measurement_mode(), 0);
    EXPECT_EQ(zorsim::audio::open_streams(), 0);
}

TEST_F(MeasurementRun, WithTwoRoomsARunChangesOnlyTheCurrentRoomsSlots)
{
    usePositions(1);
    qly_measurement_settings& m = project().measurement;
    m.nrooms = 2;
    // Room 0 holds loudspeakers 0 and 1 (mask 0x3) and room 1 holds loudspeaker 2 (mask 0x4).
    m.rooms[0] = 0x3;
    m.rooms[1] = 0x4;
    m.room = 0;
    EngineState& s = engineState();
    const int len = length();

    expectRun(1);
    ASSERT_TRUE(engine->newMeasurement());
    const std::vector<float> first = s.measurementBuffer;
    // One loudspeaker's slot, len samples at spk × len in the one-position buffer.
    const auto slot = [&](const std::vector<float>& v, int spk) {
        return std::vector<float>(v.begin() + spk * len, v.begin() + (spk + 1) * len);
    };
    EXPECT_GT(peakOf(slot(first, 0)), 0.0f);
    EXPECT_GT(peakOf(slot(first, 1)), 0.0f);
    // Loudspeaker 2 is not in room 0, so its slot stays silent.
    EXPECT_EQ(peakOf(slot(first, 2)), 0.0f);
    // Loudspeakers 0 and 1, the first one's mode once more, then 0.
    EXPECT_EQ(modeWrites(), (std::vector<int> {kConnectors[0] + 2, kConnectors[1] + 2, kConnectors[0] + 2, 0}));

    // Room 1: no overwrite question, only loudspeaker 2 is played and stored.
    m.room = 1;
    zorsim::clear_log();
    expectRun(1);
    ASSERT_TRUE(engine->newMeasurement());
    // Room 1's run leaves room 0's slots exactly as they were.
    EXPECT_EQ(slot(s.measurementBuffer, 0), slot(first, 0));
    EXPECT_EQ(slot(s.measurementBuffer, 1), slot(first, 1));
    EXPECT_GT(peakOf(slot(s.measurementBuffer, 2)), 0.0f);
    // Only loudspeaker 2 is switched, twice, then 0.
    EXPECT_EQ(modeWrites(), (std::vector<int> {kConnectors[2] + 2, kConnectors[2] + 2, 0}));

    // A cancelled run of room 0 keeps everything.
    m.room = 0;
    const std::vector<float> both = s.measurementBuffer;
    expectPosition(0, "Cancel");
    EXPECT_FALSE(engine->newMeasurement());
    // The cancelled room 0 run leaves both rooms' data untouched.
    EXPECT_EQ(s.measurementBuffer, both);
}

TEST_F(MeasurementRun, ChecksBeforeAnythingPlays)
{
    struct Case
    {
        const char* name;
        // A plain function pointer; the captureless lambdas in the table convert to it.
        void (*edit)(qly_project&);
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"no output device", [](qly_project& p) { p.measurement.output_device = 42; }, "ERROR!",
         "Audio output device error - Please choose another one."},
        {"no input device", [](qly_project& p) { p.measurement.input_device = -1; }, "ERROR!",
         "Audio input device error - Please choose another one."},
        {"no inputs", [](qly_project& p) { p.measurement.input_device = 2; }, "ERROR!",
         "Soundcard does not support the required inputs."},
        {"offline (last: it closes the device)",
         [](qly_project&) {
             zor_close(engineState().device);
             engineState().device = nullptr;
         },
         "Alert", "To make measurements, restart Zor Calibration with Zor connected"},
    };
    // Every case starts again from this copy, so one case's edit cannot affect the next.
    const qly_project good = project();
    for (const Case& c : cases) {
        project() = good;
        c.edit(project());
        ui.expectBox(c.title, c.message).press("OK");
        EXPECT_FALSE(engine->newMeasurement()) << c.name;
        ui.expectAllAnswered();
        // Nothing played and nothing stored.
        EXPECT_TRUE(zorsim::audio::runs().empty()) << c.name;
        EXPECT_TRUE(engineState().measurementBuffer.empty()) << c.name;
    }
}

TEST_F(MeasurementRun, SeparateDevicesMeasureTheirDriftAndAlignTheRecording)
{
    // The drift is found to a whole sample over the first half of the
    // recording: 12 s make that finer than 1 ppm.
    qly_measurement_settings& m = project().measurement;
    // A 3.2 s sweep plus 0.8 s of padding makes 4 s per sweep.
    m.sweep_len_s = 3.2f;
    m.sweep_pad_s = 0.8f;
    usePositions(1);
    m.input_device = 1;   // "Sim Measurement Mic": +40 ppm, starts late
    m.input_device_entry = 1;
    // Confirms that entry 1 is the simulated microphone with its own clock.
    ASSERT_STREQ(project().sound_input_names[1], "Sim Measurement Mic");

    ui.expectBox("Alert", "Input and output devices are different, time-drift correction will be used")
        .press("Continue");
    expectPosition(0);
    ui.expectTask("Measuring...");
    ui.expectTask("Processing Data...");
    ui.expectBox("Info", zor::ui::Match::where(
                             [](const std::string& text) {
                                 // The message must begin with the exact drift line, −40 ppm as
                                 // both minimum and maximum, and then contain the error and
                                 // millisecond lines.
                                 return text.rfind("Time-Drift Data:\n    Drift: min -40 ppm, max -40 ppm\n"
                                                   "    Error: min ", 0) == 0
                                     && text.find(" dB , max ") != std::string::npos
                                     && text.find("\n    Drift: ") != std::string::npos
                                     && text.find(" ms , max ") != std::string::npos;
                             },
                             "the drift summary"))
        .press("OK");
    ASSERT_TRUE(engine->newMeasurement());
    ui.expectAllAnswered();

    const int len = length();
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 2u);   // an input and an output stream
    // With separate devices there are two streams; the one that has input channels is the
    // recording.
    const zorsim::audio::Run& in = runs[0].input_channels > 0 ? runs[0] : runs[1];
    const zorsim::audio::Run& out = runs[0].input_channels > 0 ? runs[1] : runs[0];
    // The recording must cover at least 2 × kSpeakers × len frames.
    EXPECT_GE(in.frames, 2L * kSpeakers * len);
    // The layer reports the lag of the second half: negative for an input
    // clock that runs fast.
    EXPECT_NEAR(m.time_drift_ppm[0], -zorsim::audio::drift_ppm(in, out), 1.0);
    EXPECT_EQ(m.time_drift_correction, 1);
    // Delays and levels as a single-device run gives them.
    computeTrims(0);
    // Loudspeakers from 1 onward must match a single-device run within 0.1.
    for (int k = 1; k < kSpeakers; ++k) {
        EXPECT_NEAR(project().mixer.delay_trim[k], expectedDelayTrim(0, k), 0.1) << k;
        EXPECT_NEAR(project().mixer.gain_trim[k], expectedGainTrim(0, k), 0.1) << k;
    }
}

TEST_F(MeasurementRun, TheCommandsTakeThePagesSetUpAndBroadcast)
{
    usePositions(1);
    std::vector<std::string> log;
    engine_test::RecordingListener listener("l", log);
    engine->addListener(&listener);
    // The page's record asks for another pre-roll: the set-up changes first.
    engine->projectImage.measurement.wait = 0.05f;
    ui.expectTask("Processing Data...");
    expectRun(1);
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdMeasure)));
    EXPECT_EQ(project().measurement.wait, 0.05f);
    EXPECT_FALSE(engineState().measurementBuffer.empty());
    // The exact broadcasts, in order, for a measure command.
    EXPECT_EQ(log, (std::vector<std::string> {"l:5", "l:6", "l:3", "l:2"}));

    log.clear();
    // Continue accepts the gain/delay window; the device is then sent the data.
    ui.expectComboWindow("Gain/Delay", "", zor::ui::Match::any()).press("Continue");
    ui.expectTask("Sending data to Zor...");
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdComputeGainsDelays)));
    EXPECT_EQ(log, (std::vector<std::string> {"l:3", "l:2"}));
    EXPECT_NEAR(project().mixer.delay_trim[1], expectedDelayTrim(0, 1), 0.1);
    // Removed before the listener goes out of scope at the end of the test.
    engine->removeListener(&listener);
}

TEST_F(MeasurementRun, ATimeAlignmentThatFindsNoDriftEndsTheRun)
{
    // A silent room: the two halves of the recording have nothing to match.
    zorsim::audio::Room room = testRoom();
    // Every path is silenced and loses its reflections, so nothing reaches the microphone.
    for (auto& path : room.paths) {
        path.gain = 0.0;
        path.reflections.clear();
    }
    // set_room reports success with 0.
    ASSERT_EQ(zorsim::audio::set_room(room), 0);
    usePositions(1);
    project().measurement.input_device = 1;
    project().measurement.input_device_entry = 1;
    ui.expectBox("Alert", "Input and output devices are different, time-drift correction will be used")
        .press("Continue");
    expectPosition(0);
    ui.expectTask("Measuring...");
    // With nothing to match, the alignment fails and its error is reported before the run is
    // unwound.
    ui.expectBox("ERROR!", "Time-alignment failed: Error -2").press("OK");
    ui.expectTask("Processing Data...");   // back to the ideal responses
    EXPECT_FALSE(engine->newMeasurement());
    ui.expectAllAnswered();
    // The failure keeps no data and returns the device to mode 0.
    EXPECT_TRUE(engineState().measurementBuffer.empty());
    EXPECT_EQ(zor_sim_measurement_mode(), 0);
}

TEST_F(MeasurementRun, OneShortMeasurementAtRealSpeed)
{
    // Two loudspeaker channels, both in room 0 (mask 0x3).
    project().measurement.nchan_spk = 2;
    project().measurement.rooms[0] = 0x3;
    usePositions(1);
    // The card runs at real speed, so the whole run takes real time.
    zorsim::audio::set_speed(1);
    expectRun(1);
    ASSERT_TRUE(engine->newMeasurement());
    computeTrims(0);
    EXPECT_NEAR(project().mixer.delay_trim[1], expectedDelayTrim(0, 1), 0.1);
    EXPECT_NEAR(project().mixer.gain_trim[1], expectedGainTrim(0, 1), 0.1);
}

}  // namespace
