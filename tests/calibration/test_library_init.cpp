// The analysis library's set-up from the project: ideal responses without a
// measurement, excitation filters, room masks, re-initialisation with the
// current excitation, the impulse-response window limit and refused settings.
#include "engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using engine_test::EngineTest;

// Each test starts from defaults with 48 kHz, a 0.5 s sweep and a 0.1 s pad, so a response holds
// 0.6 × 48000 = 28800 samples. There are 2 microphones and 3 loudspeakers with no low cut or gain,
// and a single room mask, 0x7, covers loudspeakers 0 to 2.
class LibraryInit : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        qly_measurement_settings& m = project().measurement;
        m.sfreq_Hz = 48000.0f;
        m.sweep_len_s = 0.5f;
        m.sweep_pad_s = 0.1f;
        m.nchan_mic = 2;
        m.nchan_spk = 3;
        m.subs = 0;
        m.nrooms = 1;
        m.rooms[0] = 0x7;
        for (int i = 0; i < 3; ++i) {
            m.low_cut_spk_Hz[i] = 0.0f;
            m.gain_spk_dB[i] = 0.0f;
        }
        m.gain_sweep_dB = 0.0f;
        project().main.ir_len_max_ms = 100.0f;
        // The excitation filters are rebuilt after the settings so that they match them.
        engine->updateExcitationFilters();
    }

    static int length() { return engineState().libraryParams.resp_len; }

    // Sums the squares of one response over resp_len samples in double precision. A pair that was
    // never submitted gives exactly 0.
    static float energy(int mic, int spk)
    {
        const EngineState& s = engineState();
        const float* r = s.analysisBuffers.resp[mic][spk];
        double e = 0.0;
        for (int t = 0; t < length(); ++t)
            e += static_cast<double>(r[t]) * r[t];
        return static_cast<float>(e);
    }
};

// Passing no excitation and discarding builds the library from the project alone. The excitation
// and responses are the ideal ones, the measurement buffer is emptied, the earliest IR time is
// negative and every view is marked dirty.
TEST_F(LibraryInit, WithoutAMeasurementTheLibraryHoldsIdealResponses)
{
    // Loudspeaker 1 has a 10 Hz low cut: its section carries the level only.
    project().measurement.low_cut_spk_Hz[1] = 10.0f;
    engine->updateExcitationFilters();
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));

    const EngineState& s = engineState();
    EXPECT_TRUE(s.libraryReady);
    // 0.6 s at 48 kHz gives 28800 samples.
    EXPECT_EQ(length(), 28800);
    ASSERT_EQ(static_cast<int>(s.excitationBuffer.size()), 28800);
    // The analysis buffer holds a copy of the excitation, element for element.
    EXPECT_TRUE(std::equal(s.excitationBuffer.begin(), s.excitationBuffer.end(), s.analysisBuffers.excitation));
    EXPECT_TRUE(s.measurementBuffer.empty());
    EXPECT_EQ(project().measurement.mic_each_position, 0);
    EXPECT_EQ(project().measurement.spk_each_position, 1);
    EXPECT_LT(project().ir_earliest_ms, 0.0f);
    EXPECT_EQ(engine->projectImage.ir_earliest_ms, project().ir_earliest_ms);
    for (bool dirty : engine->viewDirty)
        EXPECT_TRUE(dirty);

    // Every response is the excitation itself: no delay, unit gain, same polarity.
    for (int mic = 0; mic < 2; ++mic)
        for (int spk = 0; spk < 3; ++spk) {
            EXPECT_GT(energy(mic, spk), 0.0f) << mic << "/" << spk;
            EXPECT_EQ(s.analysisBuffers.delay_samples[mic][spk], 0) << mic << "/" << spk;
            EXPECT_NEAR(s.analysisBuffers.gain_ratio[mic][spk], 1.0f, 0.02f) << mic << "/" << spk;
            EXPECT_EQ(s.analysisBuffers.polarity_flip[mic][spk], 0) << mic << "/" << spk;
        }
}

// Mask bits select loudspeakers. 0x5 has bits 0 and 2, so loudspeaker 1 gets no response. With the
// two masks 0x1 and 0x2, all three loudspeakers get responses, including loudspeaker 2, although
// neither mask names it.
TEST_F(LibraryInit, OneRoomMaskLeavesOtherLoudspeakersOutTwoMasksSubmitAll)
{
    // Without discard and without a measurement nothing is submitted yet.
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, false));
    // An energy of exactly 0 means the response was never written.
    EXPECT_EQ(energy(0, 0), 0.0f);

    const uint64_t one = 0x5;
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->qlylibSubmitMeasurement(1, &one));
    for (int mic = 0; mic < 2; ++mic) {
        EXPECT_GT(energy(mic, 0), 0.0f);
        EXPECT_EQ(energy(mic, 1), 0.0f);
        EXPECT_GT(energy(mic, 2), 0.0f);
    }

    ASSERT_TRUE(engine->initLibrary(nullptr, 0, false));
    const uint64_t two[2] = {0x1, 0x2};
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->qlylibSubmitMeasurement(2, two));
    for (int mic = 0; mic < 2; ++mic)
        for (int spk = 0; spk < 3; ++spk)
            EXPECT_GT(energy(mic, spk), 0.0f) << mic << "/" << spk;

    // submitMeasurement takes the project's rooms when there are several.
    qly_measurement_settings& m = project().measurement;
    // With the project's two rooms, 0x1 and 0x6, microphone 1's response from loudspeaker 2 is
    // filled.
    m.nrooms = 2;
    m.rooms[0] = 0x1;
    m.rooms[1] = 0x6;
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, false));
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->submitMeasurement());
    EXPECT_GT(energy(1, 2), 0.0f);
}

// Passing the library's own excitation back leaves the recording and the excitation untouched,
// while the longer window still takes effect: 200 ms at 48 kHz is 9600 samples.
TEST_F(LibraryInit, ReinitialisingWithTheCurrentExcitationKeepsTheMeasurement)
{
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    EngineState& s = engineState();
    const std::vector<float> excitation = s.excitationBuffer;
    // There is one recording per microphone and loudspeaker, 2 × 3 × 28800 = 172800 samples, each
    // half the excitation.
    const int n = 2 * 3 * length();
    s.measurementBuffer.assign(static_cast<size_t>(n), 0.0f);
    for (int k = 0; k < n; ++k)
        s.measurementBuffer[static_cast<size_t>(k)] = 0.5f * excitation[static_cast<size_t>(k % length())];
    const std::vector<float> recording = s.measurementBuffer;

    project().main.ir_len_max_ms = 200.0f;
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(s.excitationBuffer.data(), static_cast<int>(s.excitationBuffer.size()), false));
    EXPECT_EQ(s.measurementBuffer, recording);
    EXPECT_EQ(s.excitationBuffer, excitation);
    EXPECT_EQ(s.analysis.ir_len, 9600);
    // Every loudspeaker recorded alike: unit gain against loudspeaker 0.
    EXPECT_NEAR(s.analysisBuffers.gain_ratio[1][2], 1.0f, 0.02f);

    // Discarding drops it.
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    EXPECT_TRUE(s.measurementBuffer.empty());
}

// The window is the wanted length unless that is longer than the excitation or the longest
// segment. ir_len is the window in samples, rounded, so 2000 ms at 48 kHz gives 96000.
TEST_F(LibraryInit, TheWindowIsLimitedToTheExcitationAndTheLongestSegment)
{
    struct Case
    {
        float fs, sweep, pad, wanted, expected;
    };
    const Case cases[] = {
        {48000.0f, 1.5f, 0.5f, 4000.0f, 2000.0f},   // a 2 s excitation
        {96000.0f, 3.5f, 0.5f, 4000.0f, 2000.0f},   // 4 s at 96 kHz: 192000 samples
        {48000.0f, 1.5f, 0.5f, 500.0f, 500.0f},     // inside: kept
    };
    for (const Case& c : cases) {
        qly_measurement_settings& m = project().measurement;
        m.sfreq_Hz = c.fs;
        m.sweep_len_s = c.sweep;
        m.sweep_pad_s = c.pad;
        m.nchan_mic = 1;
        m.nchan_spk = 1;
        project().main.ir_len_max_ms = c.wanted;
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, false)) << c.fs << " " << c.wanted;
        // The limited value is written back into both the project and the engine's image.
        EXPECT_FLOAT_EQ(project().main.ir_len_max_ms, c.expected);
        EXPECT_FLOAT_EQ(engine->projectImage.main.ir_len_max_ms, c.expected);
        EXPECT_EQ(engineState().analysis.ir_len, static_cast<int>(std::lround(c.expected / 1000.0f * c.fs)));
        EXPECT_TRUE(engineState().libraryInitialised);
    }
}

// Each case changes one setting of a good project, and the library refuses it with an alert. The
// library stays initialised with the previous response length and excitation, and the engine's
// image stays byte for byte as before.
TEST_F(LibraryInit, RefusedSettingsKeepTheLibraryAndTheImage)
{
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, false));
    const qly_context before = engineState().analysis;
    const qly_project image = engine->projectImage;

    const struct
    {
        const char* name;
        void (*edit)(qly_project&);
    } cases[] = {
        {"rate", [](qly_project& p) { p.measurement.sfreq_Hz = 22050.0f; }},
        {"no microphone", [](qly_project& p) { p.measurement.nchan_mic = 0; }},
        {"17 loudspeakers", [](qly_project& p) { p.measurement.nchan_spk = 17; }},
        {"first loudspeaker a subwoofer", [](qly_project& p) { p.measurement.subs = 1; }},
        {"21 cells", [](qly_project& p) { p.mixer.neq = 21; }},
    };
    const qly_project good = project();
    for (const auto& c : cases) {
        // Restoring the good project first keeps each case to its single edit.
        project() = good;
        c.edit(project());
        ui.expectBox("Alert",
                     "The measurement settings are not valid for the analysis. The previous settings are kept.")
            .press("OK");
        EXPECT_FALSE(engine->initLibrary(nullptr, 0, false)) << c.name;
        EXPECT_TRUE(engineState().libraryInitialised) << c.name;
        EXPECT_EQ(engineState().analysis.resp_len, before.resp_len) << c.name;
        EXPECT_EQ(engineState().analysisBuffers.excitation != nullptr, true) << c.name;
        // memcmp compares every byte of the image, padding included.
        EXPECT_EQ(0, std::memcmp(&engine->projectImage, &image, sizeof image)) << c.name;
    }
}

}  // namespace
