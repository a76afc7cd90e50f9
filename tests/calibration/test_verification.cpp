// The verification measurement (its own analysis, the main measurement left
// alone) and the test sweep with its level monitor, on the simulated device,
// card and room.
#include "measure_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace measure_test;

class TestVerificationBody : public VerificationDialogBody
{
public:
    int getOptions(VerificationOptions& out) override
    {
        out = options;
        return out.mic;
    }
    VerificationOptions options;
};

class TestDialogs : public EngineDialogs
{
public:
    std::unique_ptr<PresetNamesDialogBody> createAuralizationDialog(QLYDelegate&, int) override { return nullptr; }
    std::unique_ptr<VerificationDialogBody> createVerificationDialog(QLYDelegate&) override
    {
        auto body = std::make_unique<TestVerificationBody>();
        body->options = options;
        return body;
    }
    VerificationOptions options;
};

// A page that remembers the levels it was shown.
class LevelPage : public MeasurementSlot
{
public:
    void updateFromParameters() override {}
    void showPeakLevel(float levelDb, int kind) override { shown.emplace_back(levelDb, kind); }
    std::vector<std::pair<float, int>> shown;
};

float peakOf(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

// Peak of input channel 0 of a run over frames from .. from + count.
float inputPeak(const zorsim::audio::Run& run, long from, long count)
{
    float peak = 0.0f;
    const long channels = run.input_channels;
    for (long f = from; f < from + count && (f + 1) * channels <= static_cast<long>(run.input.size()); ++f)
        peak = std::max(peak, std::fabs(run.input[static_cast<size_t>(f * channels)]));
    return peak;
}

class Verification : public MeasureTest
{
protected:
    EngineDialogs* dialogFactory() override { return &dialogs; }

    TestDialogs dialogs;
};

TEST_F(Verification, WithoutAMeasurementThereIsNoDialog)
{
    const size_t shown = ui.prompts().size();
    EXPECT_FALSE(engine->testMeasurement());
    EXPECT_EQ(ui.prompts().size(), shown);
    EXPECT_TRUE(zorsim::audio::runs().empty());
}

TEST_F(Verification, MeasuresOnePositionWithTheChosenProcessingAndLeavesTheMeasurementAlone)
{
    // Loudspeaker 2 a subwoofer; loudspeaker 1 fed by a copy of 0; loudspeaker
    // 0 in a copy of its own.
    project().measurement.subs = 0x4;
    project().measurement.ch_cp[0] = 0x2;
    project().measurement.ch_cp_src[0] = 0;
    project().measurement.ch_cp[1] = 0x1;
    project().measurement.ch_cp_src[1] = 0;
    measure(2);
    EngineState& s = engineState();
    const std::vector<float> buffer = s.measurementBuffer;
    const std::vector<float> response(s.analysisBuffers.resp[1][0], s.analysisBuffers.resp[1][0] + length());
    qly_mixer& mixer = project().mixer;
    mixer.apply_trim = 0;
    mixer.apply_eq = 1;
    mixer.apply_bm = 0;
    mixer.apply_tc = 1;
    project().timedomain.ir_start_ms = -2.7f;
    project().timedomain.ir_stop_ms = 80.6f;
    project().main.mic_include = 0x1;

    dialogs.options = VerificationOptions {true, false, true, false, 1};
    zorsim::audio::set_all_microphone_positions(1);
    const size_t runsBefore = zorsim::audio::runs().size();
    ui.expectDialog("Verification Measurement", "").press("Measure");
    ui.expectTask("Measuring...");
    ASSERT_FALSE(engine->showVerification);
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdVerification)));
    ui.expectAllAnswered();
    EXPECT_TRUE(engine->showVerification);

    // The choices became the working tuning's flags and the views' position.
    EXPECT_EQ(mixer.apply_trim, 1);
    EXPECT_EQ(mixer.apply_eq, 0);
    EXPECT_EQ(mixer.apply_bm, 1);
    EXPECT_EQ(mixer.apply_tc, 0);
    EXPECT_EQ(project().overview.mic, 1);
    EXPECT_EQ(project().timedomain.mic, 1);
    EXPECT_EQ(project().main.mic_include, 0x3u);
    EXPECT_EQ(project().main.apply_bm_xo, 0);
    EXPECT_EQ(project().timedomain.ir_start_ms, -2.0f);
    EXPECT_EQ(project().timedomain.ir_stop_ms, 80.0f);
    EXPECT_EQ(engine->projectImage.mixer.apply_bm, 1);

    // The device measured with those flags (bass management and trims) and
    // left measurement mode afterwards.
    bool flags = false;
    for (const auto& t : zorsim::log())
        if (t.write && t.group == 2 && t.index == 10 && !t.payload.empty())
            flags = t.payload[0] == 0x5;
    EXPECT_TRUE(flags) << logText();
    EXPECT_EQ(zor_sim_measurement_mode(), 0);

    // The subwoofer and the copy target got silent segments.
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), runsBefore + 1);
    const std::vector<float>& out = runs.back().output;
    const int channels = runs.back().output_channels;
    std::vector<float> played;
    for (size_t i = 0; i < out.size(); i += static_cast<size_t>(channels))
        played.push_back(out[i]);
    const size_t preroll = static_cast<size_t>(0.1f * 48000.0f);
    const size_t len = static_cast<size_t>(length());
    EXPECT_GT(peakOf(played, preroll, preroll + len), 0.1f);
    EXPECT_EQ(peakOf(played, preroll + len, preroll + 3 * len), 0.0f);

    // One curve per loudspeaker; the main measurement is untouched.
    EXPECT_EQ(engine->numVerificationResponses, kSpeakers);
    EXPECT_TRUE(engine->verificationWithoutSubs);
    EXPECT_LE(s.verificationTimeLength, 1999);
    EXPECT_GT(s.verificationTimeLength, 0);
    for (int k = 0; k < kSpeakers; ++k) {
        // The instance's bands at the views' smoothing (1/3 octave, density 12).
        EXPECT_EQ(s.verificationPoints[k], s.verificationPoints[0]) << k;
        EXPECT_GT(s.verificationPoints[k], s.analysis.bands[0].count) << k;
        EXPECT_LE(s.verificationPoints[k], EngineState::kVerificationFreqPoints) << k;
        EXPECT_STREQ(s.verificationNames[k], project().measurement.names_spk[k]) << k;
        const float* f = s.verificationFreq.data() + static_cast<size_t>(k) * EngineState::kVerificationFreqPoints;
        EXPECT_TRUE(std::all_of(f, f + s.verificationPoints[k], [](float v) { return std::isfinite(v); })) << k;
    }
    const float* first = s.verificationTime.data();
    EXPECT_GT(peakOf(std::vector<float>(first, first + s.verificationTimeLength)), 0.0f);
    EXPECT_EQ(s.measurementBuffer, buffer);
    EXPECT_TRUE(std::equal(response.begin(), response.end(), s.analysisBuffers.resp[1][0]));
}

TEST_F(Verification, CancelAndFailedSetUpsEndMeasuringAndReturnFalse)
{
    measure(1);
    ui.expectDialog("Verification Measurement", "").press("Cancel");
    EXPECT_FALSE(engine->testMeasurement());
    std::vector<int> modes;
    for (const auto& t : zorsim::log())
        if (t.write && t.group == 0 && t.index == 4)
            modes.push_back(t.sub);
    EXPECT_EQ(modes, std::vector<int> {0});

    const size_t runsBefore = zorsim::audio::runs().size();
    project().measurement.input_offset = -1;   // the recording cannot be set up
    ui.expectDialog("Verification Measurement", "").press("Measure");
    ui.expectBox("ERROR!", "playrec_setup_recording()").press("OK");
    EXPECT_FALSE(engine->testMeasurement());
    EXPECT_EQ(engine->numVerificationResponses, 0);
    EXPECT_EQ(zor_sim_measurement_mode(), 0);
    EXPECT_EQ(zorsim::audio::runs().size(), runsBefore);

    project().measurement.input_offset = 0;
    zorsim::audio::fail_next_start(paUnanticipatedHostError);
    ui.expectDialog("Verification Measurement", "").press("Measure");
    ui.expectBox("ERROR!", zor::ui::Match::contains("Failed to start soundcard:\n\n")).press("OK");
    EXPECT_FALSE(engine->testMeasurement());
    EXPECT_EQ(zor_sim_measurement_mode(), 0);
}

TEST(VerificationCurves, DecimationKeepsShortCurvesAndTakesSignedPeaks)
{
    // Two curves 3000 apart: 3000 samples become 1000 peaks; 1999 stay.
    std::vector<float> curves(6000, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < 1000; ++l) {
            float* g = curves.data() + c * 3000 + l * 3;
            if (l % 3 == 0) {
                g[0] = 0.1f; g[1] = -0.5f; g[2] = 0.2f;      // the negative peak
            } else if (l % 3 == 1) {
                g[0] = 0.6f; g[1] = -0.5f; g[2] = 0.0f;      // the positive one
            } else {
                g[0] = 0.5f; g[1] = -0.5f; g[2] = 0.0f;      // equal: the negative one
            }
        }
    EXPECT_EQ(QLYDelegate::decimateTimeCurves(curves.data(), 2, 3000, 3000), 1000);
    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < 1000; ++l)
            EXPECT_EQ(curves[static_cast<size_t>(c * 3000 + l)], l % 3 == 1 ? 0.6f : -0.5f) << c << "/" << l;

    std::vector<float> short_(1999, 0.25f);
    EXPECT_EQ(QLYDelegate::decimateTimeCurves(short_.data(), 1, 1999, 1999), 1999);
    EXPECT_EQ(short_, std::vector<float>(1999, 0.25f));
}

// ---- Test sweep -------------------------------------------------------------------------

TEST_F(Verification, TheTestSweepReportsTheRecordedPeak)
{
    LevelPage page;
    engine->registerComponent(&page);
    project().measurement.spk_test_sweep = 1;
    project().measurement.wait_test_sweep = 0.05f;
    project().measurement.subs = 0;

    ui.expectTask("Test Sweep...");
    ASSERT_TRUE(engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdTestSweep)));
    ui.expectAllAnswered();
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_FALSE(page.shown.empty());
    // The recording starts with the first block after the pre-roll (256-frame blocks).
    const long sweep = length() - engineState().libraryParams.silence_len;
    EXPECT_NEAR(page.shown.back().first, 20.0f * std::log10(inputPeak(runs[0], 2560, sweep)), 0.01);
    EXPECT_EQ(page.shown.back().second, 0);
    EXPECT_LT(page.shown.back().first, -1.0f);
    // Played through the test loudspeaker's output, then measuring ended.
    bool routed = false;
    for (const auto& change : runs[0].routing)
        routed |= change.connector == kConnectors[1];
    EXPECT_TRUE(routed);
    EXPECT_EQ(zor_sim_measurement_mode(), 0);

    // A subwoofer's level is shown as such; a cancelled sweep gives 100.
    project().measurement.subs = 0x2;
    ui.expectTask("Test Sweep...").cancelAtPoll(2);
    engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdTestSweep));
    EXPECT_EQ(page.shown.back(), std::make_pair(100.0f, 1));
    engine->unregisterComponent(&page);
}

TEST_F(Verification, MicrophoneCalibrationPlaysSilenceAndHearsTheCalibrator)
{
    zorsim::audio::Room room = testRoom();
    room.noise_dbfs = -26.0;   // the calibrator's tone stands in as steady noise
    ASSERT_EQ(zorsim::audio::set_room(room), 0);
    project().measurement.wait_test_sweep = 0.0f;

    ui.expectTask("Microphone Calibration...");
    const float level = engine->testSweep(0);
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(peakOf(runs[0].output), 0.0f);
    const long sweep = length() - engineState().libraryParams.silence_len;
    EXPECT_NEAR(level, 20.0f * std::log10(inputPeak(runs[0], 0, sweep)), 0.01);
    EXPECT_GT(level, -26.0f);
    EXPECT_LT(level, -6.0f);
}

TEST(SweepMonitor, WatchesOneChannelPlaysTheBufferAndSurvivesMissingInput)
{
    resetEngineState();
    EngineState& s = engineState();
    playrec_context ctx {};
    float play[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ctx.play_buffer = play;
    ctx.play_channels = 1;
    ctx.play_frames = 8;
    ctx.output_offset = 1;
    ctx.rec_channels = 2;
    ctx.rec_frames = 8;
    ctx.input_offset = 1;
    ctx.preroll_frames = 2;
    s.monitorChannel.store(1);
    s.monitorPeak.store(0.0f);

    // Three device inputs: one before the offset, then the two recorded.
    float input[4 * 3] = {0.9f, 0.1f, 0.2f, 0.9f, -0.3f, 0.25f, 0.9f, 0.6f, -0.4f, 0.9f, 0.0f, 0.1f};
    float output[4 * 2];
    std::fill(std::begin(output), std::end(output), 7.0f);

    // Pre-roll: silence, nothing heard.
    ASSERT_EQ(QLYDelegate::sweepMonitorCallback(input, output, 2, nullptr, 0, &ctx), 0);
    EXPECT_EQ(peakOf(std::vector<float>(output, output + 4)), 0.0f);
    EXPECT_EQ(s.monitorPeak.load(), 0.0f);

    // Channel 1 of the recording only: peak 0.4 (the 0.6 of channel 0 is not watched).
    ASSERT_EQ(QLYDelegate::sweepMonitorCallback(input, output, 4, nullptr, 0, &ctx), 0);
    EXPECT_FLOAT_EQ(s.monitorPeak.load(), 0.4f);
    EXPECT_EQ(std::vector<float>(output, output + 8),
              (std::vector<float> {0.0f, 0.1f, 0.0f, 0.2f, 0.0f, 0.3f, 0.0f, 0.4f}));
    EXPECT_EQ(input[6], 0.9f);   // the input buffer is read only

    // A missing input block is silence, counted; the playback goes on and ends.
    ASSERT_EQ(QLYDelegate::sweepMonitorCallback(nullptr, output, 4, nullptr, 0, &ctx), 0);
    EXPECT_EQ(ctx.input_dropouts.load(), 1u);
    EXPECT_FLOAT_EQ(s.monitorPeak.load(), 0.4f);
    EXPECT_EQ(output[7], 0.8f);
    EXPECT_EQ(ctx.done.load(), 1);

    // All channels when none is chosen; past the end nothing is heard or played.
    s.monitorChannel.store(-1);
    ASSERT_EQ(QLYDelegate::sweepMonitorCallback(input, output, 4, nullptr, 0, &ctx), 0);
    EXPECT_FLOAT_EQ(s.monitorPeak.load(), 0.4f);
    EXPECT_EQ(output[1], 0.0f);
    ctx.rec_pos.store(0);
    ASSERT_EQ(QLYDelegate::sweepMonitorCallback(input, output, 4, nullptr, 0, &ctx), 0);
    EXPECT_FLOAT_EQ(s.monitorPeak.load(), 0.6f);
    ctx.play_buffer = nullptr;
    resetEngineState();
}

}  // namespace
