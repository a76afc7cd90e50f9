// The headphone chain of playback mode 1 on a measurement from known
// responses: the output against a direct convolution with the measured
// responses, the two listening sets with and without the serial tracker, an
// outside head orientation, depth immersion, the reference bypass, the
// loudspeaker renderer of stereo playback, and a run of the callback that
// allocates nothing. The Auralization tab on the measured project: its meters,
// an ear microphone changed while playing, and the MIDI head tracker turning
// the rendered sound after the Testing page's start.
#include "measured_fixture.h"
#include "gui_test_util.h"

#include "calibration/engine/PlaybackState.h"
#include "calibration/testing/AudioComponent.h"
#include "calibration/testing/NoiseComponent.h"
#include "analysis/wav.h"
#include "midi_juce.h"
#include "spatial/headtracker.h"
#include "spatial/kv_dynamics.h"
#include "spatial/kv_hrtf.h"
#include "zor_sim_midi.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>
#include <vector>

// gcc names a sanitized build with macros, clang (before 16) only through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOR_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ZOR_SANITIZED_BUILD)
// The sanitizers' allocator calls these hooks for every allocation, malloc included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#define ZOR_COUNT_MALLOC 1
#endif

// ---- Allocation counter: every allocation on a thread that asks for it ------------

namespace {
thread_local bool countAllocations = false;
std::atomic<long> allocationsCounted {0};

#ifdef ZOR_COUNT_MALLOC
void countMalloc(const volatile void*, size_t)
{
    if (countAllocations)
        allocationsCounted.fetch_add(1);
}
void ignoreFree(const volatile void*) {}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(countMalloc, ignoreFree);
#endif
}  // namespace

#ifndef ZOR_COUNT_MALLOC
void* operator new(std::size_t size)
{
    if (countAllocations)
        allocationsCounted.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#endif

namespace {

using engine_test::KnownPath;
using engine_test::MeasuredEngineTest;
using engine_test::MeasuredSetup;

constexpr int kBlock = 2048;

juce::File writeWav(const std::string& name, const std::vector<float>& samples, int channels)
{
    const juce::File file = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile(name);
    wav_format format {};
    format.channels = channels;
    format.sample_rate = 48000.0f;
    format.sample_format = WAV_FLOAT_32;
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    EXPECT_NE(wav, nullptr);
    if (wav != nullptr) {
        wav_write_frames(wav, samples.data(), static_cast<int>(samples.size()) / channels);
        wav_close(wav);
    }
    return file;
}

double energy(const std::vector<float>& out, int channel, int from = 0)
{
    double e = 0.0;
    for (size_t i = static_cast<size_t>(2 * from + channel); i < out.size(); i += 2)
        e += static_cast<double>(out[i]) * out[i];
    return e;
}

class Auralization : public MeasuredEngineTest
{
protected:
    // Two positions, two loudspeakers: loudspeaker 0 with a reflection 100 ms
    // after its direct sound (so that both listening sets hold something),
    // loudspeaker 1 inverted and later.
    void SetUp() override
    {
        MeasuredEngineTest::SetUp();
        MeasuredSetup setup;
        setup.spks = 2;
        setup.irLenMaxMs = 200.0f;
        setup.path = [](int mic, int spk) {
            if (spk == 0)
                return KnownPath {20 + 3 * mic, 0.5f, {{4800, 0.25f}}};
            return KnownPath {60 + 3 * mic, -0.4f, {{900, 0.2f}}};
        };
        ASSERT_NO_FATAL_FAILURE(measure(setup));
        qly_project& p = project();
        qly_noise_settings& n = p.noise;
        n.mode = 1;
        n.auralization_select = 0;
        n.auralization_ir_start_ms = 0.0f;
        n.auralization_ir_stop_ms = 150.0f;
        n.mic_L[0] = n.mic_R[0] = 0;
        n.bypass_hrtf = 1;   // the renderer pans only: left at +90 degrees, right at -90
        n.hp_eq = 0;
        n.hrtf_eq = 1;
        n.tracking = n.rotation = 0;
        n.spk_azi[0][0] = 90.0f;
        n.spk_azi[1][0] = -90.0f;
        n.spk_ele[0][0] = n.spk_ele[1][0] = 0.0f;
        p.mixer.spk_L = 1;
        p.mixer.spk_R = 2;
        p.mixer.spk_gain[0] = p.mixer.spk_gain[1] = 0.0f;
        p.mixer.gain_dB = 0.0f;
        p.mixer.apply_kestrovan = 0;
        engine->projectImage = p;
    }

    // n blocks of the chain from the current settings; interleaved pairs.
    std::vector<float> render(int blocks)
    {
        engine->publishPlaybackSettings();
        NoiseSnapshot s;
        EXPECT_TRUE(noiseSnapshot.try_read(s));
        std::vector<float> out(static_cast<size_t>(2 * kBlock * blocks));
        for (int b = 0; b < blocks; ++b)
            renderNoiseBlock(s, nullptr, 0, 0, 0, out.data() + static_cast<size_t>(2 * kBlock * b), kBlock, 2, 0);
        return out;
    }

    void loadFile(const std::vector<float>& samples)
    {
        ui.expectTask("Reading Wav File...");
        ASSERT_TRUE(engine->wavLoad(writeWav("aural.wav", samples, 2)));
        project().noise.type = 13;
    }

    // The measured responses the auralization takes (kind 2: at mic_L, with the tuning).
    std::vector<std::vector<float>> responses()
    {
        QLYDelegate::ViewCurves c;
        engine->computeTimeDomainPlot(2, c);
        std::vector<std::vector<float>> r;
        for (int i = 0; i < c.n; ++i)
            r.emplace_back(c.y[i], c.y[i] + c.points[i]);
        return r;
    }
};

// ---- Filters and convolution --------------------------------------------------------------

TEST_F(Auralization, OutputMatchesADirectConvolutionWithTheMeasuredResponses)
{
    // Impulses: left channel at frame 10, right channel at frame 30 (and again
    // at 3000 with the opposite sign, crossing a block boundary in the output).
    std::vector<float> file(2 * 48000, 0.0f);
    file[2 * 10] = 1.0f;
    file[2 * 30 + 1] = 1.0f;
    file[2 * 3000 + 1] = -0.5f;
    loadFile(file);
    ASSERT_TRUE(engine->startHeadphoneChain());
    const std::vector<std::vector<float>> h = responses();
    ASSERT_EQ(h.size(), 2u);

    const int blocks = 6;
    const std::vector<float> out = render(blocks);
    std::vector<float> want(out.size(), 0.0f);
    const auto add = [&](int channel, int at, float gain, const std::vector<float>& r) {
        for (size_t t = 0; t < r.size() && at + static_cast<int>(t) < blocks * kBlock; ++t)
            want[2 * (static_cast<size_t>(at) + t) + static_cast<size_t>(channel)] += gain * r[t];
    };
    add(0, 10, 1.0f, h[0]);
    add(1, 30, 1.0f, h[1]);
    add(1, 3000, -0.5f, h[1]);
    double err = 0.0, ref = 0.0;
    for (size_t i = 0; i < out.size(); ++i) {
        err += (out[i] - want[i]) * (out[i] - want[i]);
        ref += want[i] * want[i];
    }
    ASSERT_GT(ref, 0.01);
    EXPECT_LT(err / ref, 1e-8);
    // The reflection 100 ms on (listening set 2, folded into set 1) is there.
    float late = 0.0f;
    for (int t = 10 + 4700; t < 10 + 4900; ++t)
        late = std::max(late, std::fabs(out[static_cast<size_t>(2 * t)]));
    EXPECT_GT(late, 0.05f);

    // The reference plays the unprocessed pair at its own gain.
    project().noise.reference = 1;
    project().noise.reference_gain_dB = -6.0f;
    qly_playback_file.position.store(0);
    const std::vector<float> bypass = render(1);
    EXPECT_NEAR(bypass[2 * 10], std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_NEAR(bypass[2 * 30 + 1], std::pow(10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_EQ(bypass[2 * 11], 0.0f);
    engine->freeHeadphoneConvolvers();
}

TEST_F(Auralization, WithoutTheSerialTrackerSetTwoIsFoldedIntoSetOne)
{
    const int late = 4800 - 200;   // the reflection lies in set 2's part
    const auto peak = [](const float* f, int from, int to) {
        float m = 0.0f;
        for (int t = from; t < to; ++t)
            m = std::max(m, std::fabs(f[t]));
        return m;
    };
    project().noise.tracking = 1;
    engine->updateAuralizationFilters();
    const float* set1 = headphoneTargetFilter(0, 0);
    const float* set2 = headphoneTargetFilter(0, 2);
    EXPECT_GT(peak(set1, 0, 1000), 0.1f);        // the direct sound
    EXPECT_EQ(peak(set1, late, late + 600), 0.0f);
    EXPECT_GT(peak(set2, late, late + 600), 0.05f);
    EXPECT_EQ(peak(set2, 0, 1000), 0.0f);
    EXPECT_EQ(peak(headphoneTargetFilter(0, 1), 0, 9600), 0.0f);   // the left loudspeaker is at +90 degrees
    const std::vector<float> split(set1, set1 + 9600);

    project().noise.tracking = 0;
    engine->updateAuralizationFilters();
    EXPECT_GT(peak(set1, late, late + 600), 0.05f);
    EXPECT_EQ(peak(set2, 0, headphoneFilterLength()), 0.0f);
    EXPECT_EQ(peak(headphoneTargetFilter(1, 2), 0, headphoneFilterLength()), 0.0f);
    for (int t = 0; t < 1000; ++t)
        ASSERT_FLOAT_EQ(set1[t], split[static_cast<size_t>(t)]);

    // Outside mode 1 nothing is recomputed; the fold still runs.
    project().noise.mode = 2;
    engine->updateAuralizationFilters();
    EXPECT_GT(peak(set1, late, late + 600), 0.05f);
}

// ---- Head orientation --------------------------------------------------------------------

TEST_F(Auralization, AnOutsideOrientationMovesTheEarsBalance)
{
    // Both loudspeakers in front on both channels.
    qly_noise_settings& n = project().noise;
    n.bypass_hrtf = 0;
    n.rotation = 1;
    n.type = 0;   // pink noise, copied into both channels
    n.spk_azi[0][0] = 30.0f;
    n.spk_azi[1][0] = -30.0f;
    project().mixer.spk_L = 3;
    project().mixer.spk_R = 3;
    ASSERT_TRUE(engine->openHeadTracker());
    ASSERT_TRUE(isHeadTrackerOpen());
    ASSERT_TRUE(engine->startHeadphoneChain());

    const auto balanceDb = [this](float yaw) {
        engine->setHeadOrientation(yaw, 0.0f, 0.0f);
        const std::vector<float> out = render(8);
        return 10.0 * std::log10(energy(out, 0, 4 * kBlock) / energy(out, 1, 4 * kBlock));
    };
    const double ahead = balanceDb(0.0f);
    const double turned = balanceDb(60.0f);
    const double other = balanceDb(-60.0f);
    EXPECT_GT(std::fabs(turned - ahead), 3.0);
    EXPECT_GT(std::fabs(other - ahead), 3.0);
    // A yaw to the right (positive from outside) leaves the sound on the left.
    EXPECT_GT(turned, ahead + 3.0) << ahead << " " << turned << " " << other;
    EXPECT_LT(other, ahead - 3.0);

    // With tracking and rotation off the renderer passes the ears unchanged
    // and the orientation goes back to its reference.
    n.rotation = 0;
    const double off = balanceDb(60.0f);
    EXPECT_NEAR(off, ahead, 1.0);
    engine->closeHeadTracker();
    EXPECT_FALSE(isHeadTrackerOpen());
    engine->freeHeadphoneConvolvers();
}

TEST_F(Auralization, ASerialTrackerThatIsNotThereIsRefusedUnlessTheOrientationComesFromOutside)
{
    qly_noise_settings& n = project().noise;
    n.tracking = 1;
    n.rotation = 0;
    n.tracker_com_port = 63;   // no such serial port here
    ui.expectTask("Setting up head-tracker...");
    ui.expectBox("ERROR!", "Head-tracker not found.");
    EXPECT_FALSE(engine->startNoise());
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_FALSE(isHeadTrackerOpen());
    EXPECT_TRUE(zorsim::audio::runs().empty());

    // Tracking with the orientation from outside for this start (the MIDI
    // tracker): no serial port is needed, and the settings keep tracking only.
    n.rotation = 1;
    ui.expectTask("Setting up head-tracker...");
    ASSERT_TRUE(engine->startNoise());
    EXPECT_EQ(project().noise.rotation, 0);
    EXPECT_EQ(project().noise.tracking, 1);
    ASSERT_TRUE(isHeadTrackerOpen());
    engine->setHeadOrientation(-20.0f, 0.0f, 0.0f);
    headtracker_update();
    head_orientation o;
    headtracker_get_angles(o);
    EXPECT_NEAR(std::fabs(o[0]), 20.0f, 1e-3f);
    engine->stopNoise();
    EXPECT_FALSE(isHeadTrackerOpen());
}

// ---- Depth immersion ---------------------------------------------------------------------

TEST_F(Auralization, DepthImmersionKeepsTheLevelNearTheSource)
{
    qly_noise_settings& n = project().noise;
    n.type = 0;
    ASSERT_TRUE(engine->startHeadphoneChain());
    ASSERT_TRUE(engine->initRenderers());
    const std::vector<float> dry = render(12);
    project().mixer.apply_kestrovan = 1;
    engine->applyMixer(project().mixer, false);
    const std::vector<float> wet = render(12);
    double change = 0.0;
    for (size_t i = 0; i < wet.size(); ++i)
        change += (wet[i] - dry[i]) * (wet[i] - dry[i]);
    EXPECT_GT(change, 0.01 * (energy(dry, 0) + energy(dry, 1)));   // the engine did process
    for (int c = 0; c < 2; ++c) {
        const double dryDb = 10.0 * std::log10(energy(dry, c, 4 * kBlock));
        const double wetDb = 10.0 * std::log10(energy(wet, c, 4 * kBlock));
        EXPECT_NEAR(wetDb, dryDb, 6.0) << c;
    }
    engine->freeRenderers();
    engine->freeHeadphoneConvolvers();
}

// A clarity fit hands the fitted room to a running depth-immersion engine
// through applyMixer (which also refreshes the results page); without that
// engine the fit stays in the mixer.
TEST_F(Auralization, AClarityFitReachesARunningDepthImmersionEngine)
{
    struct Results : CalibrateSlot
    {
        void updateFromParameters() override { ++refreshes; }
        int getNumResultTabs() override { return 6; }
        int getCurrentResultTab() override { return 4; }
        void setCurrentResultTab(int) override {}
        int refreshes = 0;
    } results;
    engine->registerComponent(&results);
    const auto refreshesOfAFit = [&] {
        qly_view_clarity v = project().clarity;
        v.spk_include = 1;
        v.ir_stop_ms = 150.0f;
        engine->setClaritySettings(v, true);
        engine->viewDirty[QLYDelegate::viewClarity] = true;
        results.refreshes = 0;
        int points = 0;
        QLYDelegate::ViewCurves c;
        engine->computeClarityPlot(points, c);
        EXPECT_GT(c.n, 0);
        EXPECT_FALSE(engine->claritySettingsFlag);
        return results.refreshes;
    };
    EXPECT_EQ(refreshesOfAFit(), 0);
    ASSERT_TRUE(engine->startHeadphoneChain());
    ASSERT_TRUE(engine->initRenderers());
    EXPECT_EQ(refreshesOfAFit(), 1);
    engine->freeRenderers();
    engine->freeHeadphoneConvolvers();
    engine->unregisterComponent(&results);
}

// ---- Stream --------------------------------------------------------------------------------

TEST_F(Auralization, ModeOnePlaysThroughTheSimulatedCardAndReleasesTheChain)
{
    qly_noise_settings& n = project().noise;
    n.type = 11;   // tone
    n.rotation = 1;
    project().mixer.apply_kestrovan = 1;
    engine->projectImage = project();
    ASSERT_TRUE(engine->startNoise());
    for (int i = 0; i < 10000; ++i) {
        const auto runs = zorsim::audio::runs();
        if (!runs.empty() && runs.back().frames >= 8 * kBlock)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    engine->stopNoise();
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].output_channels, 2);
    EXPECT_EQ(runs[0].frames_per_buffer, static_cast<unsigned long>(kBlock));
    double e = 0.0;
    for (float v : runs[0].output)
        e += static_cast<double>(v) * v;
    EXPECT_GT(e, 1.0);
    EXPECT_FALSE(isHeadTrackerOpen());

    // Kept open by a stop that keeps the tracker, reused by the next start.
    ASSERT_TRUE(engine->startNoise());
    engine->stopNoise(true);
    EXPECT_TRUE(isHeadTrackerOpen());
    ASSERT_TRUE(engine->startNoise());
    engine->stopNoise();
    EXPECT_FALSE(isHeadTrackerOpen());
}

// ---- Stereo playback's binaural render ----------------------------------------------------

TEST_F(Auralization, LoudspeakerRendererIsPreparedInStereoModeWithTheBinauralRenderOnly)
{
    QLYDelegate::RendererLevels levels;
    levels.stage[0][0] = 123.0f;
    engine->prepareAuralization();   // mode 1: nothing
    EXPECT_FALSE(isSpeakerRendererReady());
    engine->getRendererLevels(levels);
    EXPECT_EQ(levels.stage[0][0], 123.0f);

    project().noise.mode = 2;
    project().noise.save_binaural = 1;
    project().noise.binaural_sub_on = 1;
    const uint64_t include = project().main.spk_include;
    engine->prepareAuralization();
    ASSERT_TRUE(isSpeakerRendererReady());
    EXPECT_EQ(project().main.spk_include, include);
    engine->getRendererLevels(levels);
    EXPECT_NE(levels.stage[0][0], 123.0f);
    engine->prepareAuralization();   // again: an update of the same renderer
    EXPECT_TRUE(isSpeakerRendererReady());

    // While it is ready, stereo playback goes to its input, not to the card.
    project().noise.type = 11;
    const std::vector<float> out = render(1);
    EXPECT_EQ(energy(out, 0) + energy(out, 1), 0.0);

    engine->freeRenderers();
    EXPECT_FALSE(isSpeakerRendererReady());
}

TEST_F(Auralization, TabMetersShowTheLoudspeakerRendererWhilePlayingBinauralStereo)
{
    openDevice();
    qly_noise_settings& n = project().noise;
    n.mode = 2;
    n.save_binaural = 1;
    n.binaural_sub_on = 1;
    n.type = 11;
    engine->projectImage = project();
    NoiseComponent tab(*engine);
    tab.updateFromParameters();
    EXPECT_EQ(tab.strips[0].peak->getText(), "Peak: 0 dB");
    tab.timerCallback(NoiseComponent::meterTimer);   // stopped: the meters keep their text
    EXPECT_EQ(tab.strips[0].peak->getText(), "Peak: 0 dB");

    ASSERT_TRUE(engine->startNoise());
    ASSERT_TRUE(isSpeakerRendererReady());
    tab.updateFromParameters();
    EXPECT_TRUE(tab.isTimerRunning(NoiseComponent::meterTimer));
    tab.timerCallback(NoiseComponent::meterTimer);
    QLYDelegate::RendererLevels levels;
    engine->getRendererLevels(levels);
    char want[64];
    for (int k = 0; k < 2; ++k) {
        std::snprintf(want, sizeof want, "Peak: %2.0f dB", static_cast<double>(levels.stage[k][0]));
        EXPECT_EQ(tab.strips[k].peak->getText(), want) << k;
        std::snprintf(want, sizeof want, "Gain: %2.0f dB", static_cast<double>(levels.stage[k][3]));
        EXPECT_EQ(tab.strips[k].gain2->getText(), want) << k;
    }
    EXPECT_NE(tab.strips[0].peak->getText(), "Peak: 0 dB");
    engine->stopNoise();
    EXPECT_FALSE(isSpeakerRendererReady());
}

// Runs the message loop until done() holds, at most timeoutMs.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        zortest::pumpMessages(5);
    }
    return true;
}

// Waits (real time, at most 30 s) until the newest run has passed this many frames.
bool waitForFrames(long frames)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const auto runs = zorsim::audio::runs();
        if (!runs.empty() && runs.back().frames >= frames)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Left over right ear in dB, over the newest run's output frames from..to.
double capturedBalanceDb(long from, long to)
{
    const auto runs = zorsim::audio::runs();
    if (runs.empty() || runs.back().output_channels != 2)
        return 0.0;
    const std::vector<float>& out = runs.back().output;
    const std::vector<float> part(out.begin() + std::min<long>(2 * from, static_cast<long>(out.size())),
                                  out.begin() + std::min<long>(2 * to, static_cast<long>(out.size())));
    return 10.0 * std::log10(energy(part, 0) / energy(part, 1));
}

// Choosing a preset or an ear microphone while stopped prepares the loudspeaker
// renderer for the binaural render; stereo playback started afterwards without
// "Binauralize Playback" plays the balanced pair, not the renderer's silence.
TEST_F(Auralization, ARendererPreparedWhileStoppedLeavesStereoPlaybackWithoutTheBinauralRenderAudible)
{
    openDevice();
    qly_noise_settings& n = project().noise;
    n.mode = 2;
    n.save_binaural = 1;
    n.type = 11;   // tone
    engine->prepareAuralization();
    ASSERT_TRUE(isSpeakerRendererReady());

    // The callback does not feed a renderer that the settings do not ask for.
    n.save_binaural = 0;
    const std::vector<float> block = render(1);
    EXPECT_GT(energy(block, 0), 1.0);
    EXPECT_GT(energy(block, 1), 1.0);

    // Starting without the binaural render lets the renderer go; the card
    // gets the pair on both outputs.
    engine->projectImage = project();
    ASSERT_TRUE(engine->startNoise());
    EXPECT_FALSE(isSpeakerRendererReady());
    ASSERT_TRUE(waitForFrames(8 * 512));
    engine->stopNoise();
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 1u);
    const int channels = runs[0].output_channels;
    ASSERT_GE(channels, 2);
    double e[2] = {0.0, 0.0};
    for (size_t i = 0; i + 1 < runs[0].output.size(); i += static_cast<size_t>(channels))
        for (int c = 0; c < 2; ++c)
            e[c] += static_cast<double>(runs[0].output[i + static_cast<size_t>(c)]) * runs[0].output[i + static_cast<size_t>(c)];
    EXPECT_GT(e[0], 1.0);
    EXPECT_GT(e[1], 1.0);

    // With the binaural render asked for, the next start prepares it again.
    n.save_binaural = 1;
    engine->projectImage = project();
    ASSERT_TRUE(engine->startNoise());
    EXPECT_TRUE(isSpeakerRendererReady());
    engine->stopNoise();
    EXPECT_FALSE(isSpeakerRendererReady());
}

TEST_F(Auralization, TabMetersReadEachStagesPeakAndGainsEvery200Milliseconds)
{
    openDevice();
    qly_noise_settings& n = project().noise;
    n.mode = 2;
    n.save_binaural = 1;
    n.binaural_sub_on = 1;
    n.binaural_sub2_on = 1;
    n.type = 11;
    engine->projectImage = project();
    NoiseComponent tab(*engine);
    ASSERT_TRUE(engine->startNoise());
    tab.updateFromParameters();
    ASSERT_TRUE(tab.isTimerRunning(NoiseComponent::meterTimer));
    EXPECT_EQ(tab.getTimerInterval(NoiseComponent::meterTimer), 200);
    kv_hrtf_buffers* renderer = speakerRendererBuffers();
    ASSERT_NE(renderer, nullptr);

    // Blocks of a known peak through a compressor and limiter into the renderer's two stages.
    kv_dynamics stage;
    kv_dynamics_config config;
    kv_dynamics_params params;
    kv_dynamics_get_defaults(&config, &params);
    config.channels = 1;
    config.block = kBlock;
    params.flags = KV_DYNAMICS_COMPRESSOR | KV_DYNAMICS_LIMITER;
    params.limit_db = -30.0f;
    kv_dynamics_init(&stage, nullptr, &config, &params);
    const auto feed = [&](int k, float peakDb) {
        std::vector<float> x(kBlock), y(kBlock);
        const float a = std::pow(10.0f, peakDb / 20.0f);
        for (int i = 0; i < kBlock; ++i)
            x[static_cast<size_t>(i)] = i % 2 ? a : -a;
        const float* in[1] = {x.data()};
        float* out[1] = {y.data()};
        for (int b = 0; b < 4; ++b)
            kv_dynamics_process(&stage, &renderer->dynamics[k], in, out);
    };
    const auto rowShows = [&](int k, const char* peak) { return tab.strips[k].peak->getText() == peak; };

    // The timer alone brings each row to its stage: -6.4 dB rounds to -6, -12.6 dB to -13.
    feed(0, -6.4f);
    feed(1, -12.6f);
    EXPECT_TRUE(pumpUntil([&] { return rowShows(0, "Peak: -6 dB") && rowShows(1, "Peak: -13 dB"); }))
        << tab.strips[0].peak->getText() << " " << tab.strips[1].peak->getText();
    // Louder again: both rows follow at the next ticks.
    feed(0, -3.0f);
    feed(1, -1.6f);
    EXPECT_TRUE(pumpUntil([&] { return rowShows(0, "Peak: -3 dB") && rowShows(1, "Peak: -2 dB"); }))
        << tab.strips[0].peak->getText() << " " << tab.strips[1].peak->getText();
    // The row's two gains are the stage's compressor and limiter gains.
    for (int k = 0; k < 2; ++k) {
        kv_dynamics_levels levels;
        kv_dynamics_get_levels(&renderer->dynamics[k], levels);
        ASSERT_LT(levels[2], -0.5f);
        ASSERT_LT(levels[3], -0.5f);
        char want[64];
        std::snprintf(want, sizeof want, "Gain: %2.0f dB", static_cast<double>(levels[2]));
        EXPECT_EQ(tab.strips[k].gain1->getText(), want) << k;
        std::snprintf(want, sizeof want, "Gain: %2.0f dB", static_cast<double>(levels[3]));
        EXPECT_EQ(tab.strips[k].gain2->getText(), want) << k;
    }
    engine->stopNoise();
    tab.updateFromParameters();
    EXPECT_FALSE(tab.isTimerRunning(NoiseComponent::meterTimer));
}

TEST_F(Auralization, AnotherEarMicrophoneRebuildsTheRendering)
{
    const auto filter = [](int channel, int index) {
        const float* f = headphoneTargetFilter(channel, index);
        return std::vector<float>(f, f + 9600);
    };
    qly_noise_settings& n = project().noise;
    n.type = 0;
    n.rotation = 1;   // a head tracker module the restart must keep
    engine->projectImage = project();
    NoiseComponent tab(*engine);
    tab.updateFromParameters();
    zorsim::audio::set_speed(4);   // the fade-out waits on the card's clock
    ASSERT_TRUE(engine->startNoise());
    ASSERT_TRUE(isHeadTrackerOpen());
    engine->setHeadOrientation(-20.0f, 0.0f, 0.0f);
    engine->fadeInNoise();
    ASSERT_TRUE(waitForFrames(8 * kBlock));
    // The right source channel reaches the right ear through loudspeaker 2's response at M1.
    const std::vector<float> before = filter(1, 1);
    ASSERT_NE(before, std::vector<float>(before.size(), 0.0f));

    // M2 for the right ear while playing: a new run, its filters made for the new pair of ears.
    tab.micRCombo->setSelectedId(2, juce::sendNotificationSync);
    ASSERT_TRUE(engine->noisePlaying);
    EXPECT_EQ(project().noise.mic_R[0], 1);
    EXPECT_EQ(zorsim::audio::runs().size(), 2u);
    const std::vector<float> after = filter(1, 1);
    EXPECT_NE(after, before);
    project().noise.mic_R[0] = 0;
    engine->updateAuralizationFilters();
    EXPECT_EQ(filter(1, 1), before);   // and they are the microphone's doing
    // The tracker module stayed open through the restart: it still holds the orientation.
    engine->stopNoise(true);
    ASSERT_TRUE(isHeadTrackerOpen());
    headtracker_update();
    head_orientation o;
    headtracker_get_angles(o);
    EXPECT_NEAR(std::fabs(o[0]), 20.0f, 1e-3f);
    engine->closeHeadTracker();

    // Binaural stereo, stopped: the choice builds the loudspeaker renderer without starting.
    project().noise.mode = 2;
    project().noise.save_binaural = 1;
    engine->projectImage = project();
    tab.updateFromParameters();
    ASSERT_FALSE(isSpeakerRendererReady());
    tab.micRCombo->setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(project().noise.mic_R[0], 1);
    EXPECT_TRUE(isSpeakerRendererReady());
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_EQ(zorsim::audio::runs().size(), 2u);
    engine->freeRenderers();
}

// The Testing page and its Auralization tab on the measured project, with the
// in-memory MIDI head tracker (its own thread as the MIDI input thread).
class AuralizationWithMidiTracker : public Auralization
{
protected:
    void SetUp() override
    {
        previousPorts = Midi::setPortProvider(&tracker);
        previousTimers = Midi::setTimerService(&timers);
        tracker.setStreamForms(true, false, false);
        Auralization::SetUp();
    }
    void TearDown() override
    {
        page.reset();
        Auralization::TearDown();
        Midi::setTimerService(previousTimers);
        Midi::setPortProvider(previousPorts);
    }

    zorsim::MidiTracker tracker;
    Midi::JuceTimerService timers;
    Midi::MidiPortProvider* previousPorts = nullptr;
    Midi::TimerService* previousTimers = nullptr;
    std::unique_ptr<AudioComponent> page;
};

TEST_F(AuralizationWithMidiTracker, AYawFromTheTrackerStartedByTheTestingPageTurnsTheRenderedSound)
{
    // Both loudspeakers in front on both channels, through the head model.
    qly_noise_settings& n = project().noise;
    n.bypass_hrtf = 0;
    n.type = 0;
    n.tracking = 1;
    n.spk_azi[0][0] = 30.0f;
    n.spk_azi[1][0] = -30.0f;
    project().mixer.spk_L = 3;
    project().mixer.spk_R = 3;
    engine->projectImage = project();
    page = std::make_unique<AudioComponent>(*engine);
    NoiseSlot* tab = engine->noiseComponent;
    ASSERT_NE(tab, nullptr);
    tracker.setPresence(zorsim::MidiTracker::Presence::Tracker);
    ASSERT_TRUE(pumpUntil([&] { return tab->getTrackerState() == 1; }));

    zorsim::audio::set_speed(4);
    ui.expectTask("Setting up head-tracker...");
    page->startStopButton->triggerClick();
    zortest::pumpMessages(10);
    ASSERT_TRUE(engine->noisePlaying);
    EXPECT_TRUE(page->startStopButton->getToggleState());
    EXPECT_TRUE(isHeadTrackerOpen());
    EXPECT_EQ(tab->getTrackerState(), 3);
    ASSERT_TRUE(tracker.waitReceived(3, 2000));   // configuration, setting, request

    // Looking ahead (the tracker streams yaw 0).
    ASSERT_TRUE(waitForFrames(16 * kBlock));
    const double ahead = capturedBalanceDb(8 * kBlock, 16 * kBlock);

    // The tracker turns by 1 rad: the engine's yaw turns the other way, and
    // from the audio thread's next block on the sound moves between the ears.
    tracker.setOrientation(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(pumpUntil([&] { return engine->headYaw.load() != 0.0f; }));
    EXPECT_FLOAT_EQ(engine->headYaw.load(), -zorsim::MidiTracker::quantise(1.0f) * 57.29578f);
    const long turnedAt = zorsim::audio::runs().back().frames + kBlock;
    ASSERT_TRUE(waitForFrames(turnedAt + 12 * kBlock));
    const double turned = capturedBalanceDb(turnedAt + 4 * kBlock, turnedAt + 12 * kBlock);
    EXPECT_LT(turned, ahead - 3.0) << ahead << " " << turned;

    // Stop: the tracker closes, the module too.
    page->startStopButton->triggerClick();
    zortest::pumpMessages(10);
    EXPECT_FALSE(engine->noisePlaying);
    EXPECT_EQ(tab->getTrackerState(), 0);
    EXPECT_FALSE(isHeadTrackerOpen());
}

// ---- Real time -------------------------------------------------------------------------------

TEST_F(Auralization, CallbackAllocatesNothingWithTrackerAndDepthImmersion)
{
    qly_noise_settings& n = project().noise;
    n.rotation = 1;
    n.bypass_hrtf = 0;
    n.type = 0;
    project().mixer.apply_kestrovan = 1;
    ASSERT_TRUE(engine->openHeadTracker());
    ASSERT_TRUE(engine->startHeadphoneChain());
    ASSERT_TRUE(engine->initRenderers());
    engine->publishPlaybackSettings();
    playrec_context ctx {};
    ctx.play_channels = 2;
    std::vector<float> out(2 * kBlock);
    long counted = -1;
    std::thread audio([&] {
        // The counter sees an allocation on this thread.
        countAllocations = true;
#ifdef ZOR_COUNT_MALLOC
        void* (*volatile allocate)(size_t) = std::malloc;
        std::free(allocate(16));
#else
        int* volatile probe = new int(1);
        delete probe;
#endif
        countAllocations = false;
        EXPECT_GE(allocationsCounted.exchange(0), 1);
        countAllocations = true;
        for (int b = 0; b < 20; ++b) {
            if (b == 10)
                engine->setHeadOrientation(45.0f, 0.0f, 0.0f);
            QLYDelegate::noiseCallback(nullptr, out.data(), kBlock, nullptr, 0, &ctx);
        }
        countAllocations = false;
        counted = allocationsCounted.load();
    });
    audio.join();
    EXPECT_EQ(counted, 0);
    double e = 0.0;
    for (float v : out)
        e += static_cast<double>(v) * v;
    EXPECT_GT(e, 0.0);
    engine->freeRenderers();
    engine->closeHeadTracker();
    engine->freeHeadphoneConvolvers();
}

}  // namespace
