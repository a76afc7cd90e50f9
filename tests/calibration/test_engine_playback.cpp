// Test-signal playback: the generator's blocks driven offline, the Testing
// stream on the simulated card and device (routing, alerts, fades), the
// playback file's range and times, and allocation-free callbacks.
#include "engine_fixture.h"

#include "calibration/engine/PlaybackState.h"
#include "calibration/tuning/APresetChoiceDialog.h"
#include "calibration/tuning/TuningDialogFactory.h"
#include "analysis/qly_generators.h"
#include "analysis/wav.h"
#include "device/zor_params.h"
#include "folder_flushes.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

// ---- Allocation counter: counts operator new on threads that ask for it --------

namespace {
thread_local bool countAllocations = false;
std::atomic<long> allocationsCounted {0};
}  // namespace

void* operator new(std::size_t size)
{
    if (countAllocations)
        allocationsCounted.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countAllocations)
        allocationsCounted.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using engine_test::SimEngineTest;

// Waits (on real time, at most 10 s) until the running stream has passed this many frames.
void waitForFrames(long frames)
{
    for (int i = 0; i < 10000; ++i) {
        const auto runs = zorsim::audio::runs();
        if (!runs.empty() && runs.back().frames >= frames)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Writes a float WAV file of interleaved samples; returns its path.
juce::File writeWav(const std::string& name, const std::vector<float>& samples, int channels, float rate = 48000.0f)
{
    const juce::File file = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile(name);
    wav_format format {};
    format.channels = channels;
    format.sample_rate = rate;
    format.sample_format = WAV_FLOAT_32;
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    EXPECT_NE(wav, nullptr);
    if (wav != nullptr) {
        EXPECT_EQ(wav_write_frames(wav, samples.data(), static_cast<int>(samples.size()) / channels),
                  static_cast<int>(samples.size()) / channels);
        EXPECT_EQ(wav_close(wav), 0);
    }
    return file;
}

// A file whose sample k is k (every channel of a frame holds the same ramp plus c x 0.5).
std::vector<float> ramp(int frames, int channels)
{
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = static_cast<float>(i) + 0.5f * static_cast<float>(c);
    return v;
}

class Playback : public SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        useDefaults();
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        noise().type = 1;
    }

    static qly_noise_settings& noise() { return project().noise; }

    // Renders one block of the current settings offline; frames x channels.
    std::vector<float> render(int frames, int channels)
    {
        engine->publishPlaybackSettings();
        NoiseSnapshot s;
        EXPECT_TRUE(noiseSnapshot.try_read(s));
        std::vector<float> out(static_cast<size_t>(frames * channels));
        renderNoiseBlock(s, nullptr, 0, 0, 0, out.data(), frames, channels, 0);
        return out;
    }

    void loadFile(const std::vector<float>& samples, int channels)
    {
        ui.expectTask("Reading Wav File...");
        ASSERT_TRUE(engine->wavLoad(writeWav("playback.wav", samples, channels)));
    }
};

// ---- Generator -------------------------------------------------------------------

TEST_F(Playback, FileLoopWrapsToItsStartAndMonoIsReadSampleBySample)
{
    loadFile(ramp(1000, 1), 1);
    noise().type = 13;
    engine->setPlaybackRange(0.0f, 100.0f / 48000.0f, 200.0f / 48000.0f);
    engine->setPlaybackRange(199.0f / 48000.0f, 100.0f / 48000.0f, 200.0f / 48000.0f);
    ASSERT_EQ(qly_playback_file.position.load(), 199);
    const std::vector<float> out = render(3, 1);
    EXPECT_EQ(out, (std::vector<float> {199.0f, 100.0f, 101.0f}));

    // The whole file as range: its last frame is followed by its first, never by what lies beyond.
    engine->setPlaybackRange(0.0f, 0.0f, 1000.0f / 48000.0f);
    engine->setPlaybackRange(999.0f / 48000.0f, 0.0f, 1000.0f / 48000.0f);
    EXPECT_EQ(render(2, 1), (std::vector<float> {999.0f, 0.0f}));
}

TEST_F(Playback, StereoChannelsBalanceMonoAndLevels)
{
    loadFile(std::vector<float>(2 * 64, 0.25f), 2);
    for (int i = 0; i < 64; ++i)
        qly_playback_file.samples[2 * i] = 0.5f;   // left 0.5, right 0.25
    noise().type = 13;
    noise().mode = 2;

    struct Case
    {
        float balance;
        int makeMono;
        int reference;
        float gainDb, refGainDb;
        float left, right;
    };
    const float g10l = std::sqrt(2.0f / 11.0f), g10r = std::sqrt(20.0f / 11.0f);
    const Case cases[] = {
        {0.1f, 0, 0, 0.0f, 0.0f, 0.5f, 0.25f},                  // below 0.2 dB: untouched
        {10.0f, 0, 0, 0.0f, 0.0f, 0.5f * g10l, 0.25f * g10r},   // equal power, to the right
        {-10.0f, 0, 0, 0.0f, 0.0f, 0.5f * g10r, 0.25f * g10l},
        {0.0f, 1, 0, 0.0f, 0.0f, 0.375f, 0.375f},               // make_mono: the mean on both
        {0.0f, 0, 0, -6.0f, 0.0f, 0.5f * 0.501187f, 0.25f * 0.501187f},
        {0.0f, 0, 1, -6.0f, 12.0f, 0.5f * 1.995262f, 0.25f * 1.995262f},  // reference adds its gain
    };
    for (const Case& c : cases) {
        noise().balance_dB = c.balance;
        noise().make_mono = c.makeMono;
        noise().reference = c.reference;
        noise().reference_gain_dB = c.refGainDb;
        project().mixer.gain_dB = c.gainDb;
        const std::vector<float> out = render(4, 2);
        EXPECT_NEAR(out[2], c.left, 1e-5f) << c.balance << " " << c.makeMono << " " << c.gainDb;
        EXPECT_NEAR(out[3], c.right, 1e-5f) << c.balance << " " << c.makeMono << " " << c.gainDb;
    }

    // The selected preset's swap exchanges the pair.
    noise().bin_LR_swap[noise().auralization_select] = 1;
    project().mixer.gain_dB = 0.0f;
    noise().reference = 0;
    const std::vector<float> swapped = render(1, 2);
    EXPECT_FLOAT_EQ(swapped[0], 0.25f);
    EXPECT_FLOAT_EQ(swapped[1], 0.5f);
}

TEST_F(Playback, GeneratedTonesAreCopiedAndModeZeroTakesTheGain)
{
    noise().type = 11;   // tone
    noise().mode = 2;
    noise().make_mono = 1;
    const std::vector<float> stereo = render(256, 2);
    float peak = 0.0f;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(stereo[size_t(2 * i)], stereo[size_t(2 * i + 1)]) << i;
        peak = std::max(peak, std::fabs(stereo[size_t(2 * i)]));
    }
    EXPECT_GT(peak, 0.01f);

    // Mode 0: one channel at the output level; the same file frames at two levels.
    loadFile(std::vector<float>(16, 0.5f), 1);
    noise().type = 13;
    noise().mode = 0;
    project().mixer.gain_dB = -20.0f;
    const std::vector<float> mono = render(4, 1);
    for (float v : mono)
        EXPECT_NEAR(v, 0.05f, 1e-6f);
}

TEST_F(Playback, FadeReachesSilenceAfter50000FramesAndStays)
{
    std::vector<float> block(1000, 1.0f);
    noise_fade_step.store(-kFadeStep);
    noise_fade_gain.store(1.0f - kFadeStep);
    std::vector<float> blockEnds;
    for (int b = 0; b < 50; ++b) {
        std::fill(block.begin(), block.end(), 1.0f);
        applyFade(noise_fade_gain, noise_fade_step, block.data(), 1000, 1);
        blockEnds.push_back(block[999]);
    }
    EXPECT_EQ(noise_fade_gain.load(), 0.0f);
    EXPECT_NEAR(blockEnds[0], 0.98f, 1e-4f);
    EXPECT_GT(blockEnds[48], 0.0f);   // the ramp lasts the whole 50000 frames
    std::fill(block.begin(), block.end(), 1.0f);
    applyFade(noise_fade_gain, noise_fade_step, block.data(), 1000, 1);
    EXPECT_EQ(block, std::vector<float>(1000, 0.0f));

    // A fade-in the message thread sets while a block runs is not overwritten.
    engine->fadeInNoise();
    EXPECT_FLOAT_EQ(noise_fade_gain.load(), kFadeStep);
    applyFade(noise_fade_gain, noise_fade_step, block.data(), 1000, 1);
    EXPECT_NEAR(noise_fade_gain.load(), 1001 * kFadeStep, 1e-6f);
}

TEST_F(Playback, FailingGeneratorGivesSilenceAndAFlag)
{
    // Tone generators have no tables at 88200 Hz: the block is silent and flagged.
    noise().type = 0;
    engineState().analysis.fs = 88200.0f;
    noiseGeneratorFailed.store(0);
    const std::vector<float> out = render(512, 1);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
    EXPECT_EQ(noiseGeneratorFailed.load(), 1);
}

// ---- Stream on the simulated card and device ------------------------------------------

TEST_F(Playback, ModeZeroRoutesTheSelectedLoudspeakerAndRestoresAtStop)
{
    openDevice();
    project().main.spk_select = 1;
    project().measurement.chmap_spk[1] = 5;
    std::vector<std::string> log;
    engine_test::RecordingListener listener("l", log);
    engine->addListener(&listener);

    ASSERT_TRUE(engine->startNoise());
    EXPECT_TRUE(engine->startNoise());   // already playing
    int mode = -1, flag = -1;
    ASSERT_EQ(zor_get_measurement_mode(engineState().device, &mode, &flag), ZOR_OK);
    EXPECT_EQ(mode, 7);
    waitForFrames(8192);
    engine->stopNoise();
    ASSERT_EQ(zor_get_measurement_mode(engineState().device, &mode, &flag), ZOR_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(log, (std::vector<std::string> {"l:8", "l:9"}));

    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].output_channels, 1);
    EXPECT_EQ(runs[0].frames_per_buffer, 512u);
    float peak = 0.0f;
    for (float v : runs[0].output)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);   // white noise played
}

TEST_F(Playback, RefusalsShowTheirAlerts)
{
    const juce::File stereo = writeWav("stereo.wav", ramp(100, 2), 2);
    const juce::File mono44 = writeWav("mono44.wav", ramp(100, 1), 1, 44100.0f);

    struct Case
    {
        const char* name;
        std::function<void(Playback&)> arrange;
        const char* title;
        zor::ui::Match message;
    };
    const Case cases[] = {
        {"input device", [](Playback&) { noise().type = 17; project().measurement.input_device = 31; }, "ERROR!",
         "Audio input device error - Please choose another one."},
        {"output device", [](Playback&) { project().measurement.output_device = 31; }, "ERROR!",
         "Audio output device error - Please choose another one."},
        {"headphone device", [](Playback&) { noise().mode = 1; project().measurement.hp_output_device = 31; },
         "ERROR!", "Audio output device error - Please choose another one."},
        {"binaural stereo", [](Playback&) { noise().mode = 2; noise().save_binaural = 1; }, "ERROR!",
         "A binaural render needs a measurement."},
        {"no device", [](Playback&) {}, "Alert",
         "To play test signals (except with headphones simulation), restart Zor Calibration with Zor connected"},
        {"outputs", [](Playback&) { openDevice(); noise().mode = 2; project().measurement.output_device = 5; },
         "ERROR!", "Soundcard does not support the required outputs."},
        {"inputs", [](Playback&) { openDevice(); noise().mode = 2; noise().type = 18;
                                   project().measurement.input_device = 1; }, "ERROR!",
         "Soundcard does not support the required inputs."},
        {"stereo file, mode 0", [&](Playback&) { openDevice(); ui.expectTask("Reading Wav File..."); engine->wavLoad(stereo); noise().type = 4; },
         "ERROR!", "Number of channels in .wav file does not match input format."},
        {"start", [](Playback&) { openDevice(); zorsim::audio::fail_next_start(paInternalError); }, "ERROR!",
         zor::ui::Match::contains("Failed to start soundcard:\n\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetEngineState();
        useDefaults();
        ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
        noise().type = 1;
        c.arrange(*this);
        ui.expectBox(c.title, c.message);
        EXPECT_FALSE(engine->startNoise());
        EXPECT_FALSE(engine->noisePlaying);
        ui.expectAllAnswered();
    }

    // A WAV type without a file: refused without a word.
    resetEngineState();
    useDefaults();
    noise().type = 14;
    EXPECT_FALSE(engine->startNoise());

    // Loading: a missing file, and a file at another rate (nothing stays loaded).
    ui.expectBox("Error while loading the file.", "");
    EXPECT_FALSE(engine->wavLoad(juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("missing.wav")));
    ui.expectBox("Error while loading the file:", "file needs have 48000 Hz sampling frequency\n");
    EXPECT_FALSE(engine->wavLoad(mono44));
    EXPECT_FALSE(engine->isPlaybackFileLoaded());
}

TEST_F(Playback, AGeneratorFailureStopsTheStreamWithAnAlert)
{
    openDevice();
    ASSERT_TRUE(engine->startNoise());
    noiseGeneratorFailed.store(1);
    ui.expectBox("ERROR!", "The test signal could not be generated.");
    engine->checkPlaybackFault();
    EXPECT_FALSE(engine->noisePlaying);
}

// ---- Playback range and times ----------------------------------------------------------------

TEST_F(Playback, RangeAndTimes)
{
    float len = -1, pos = -1, start = -1, end = -1, rem = -1;
    engine->getPlaybackTimes(&len, &pos, &start, &end, &rem);
    EXPECT_EQ(std::vector<float>({len, pos, start, end, rem}), std::vector<float>({10, 0, 0, 10, 10}));
    engine->getPlaybackTimes(nullptr, nullptr, nullptr, nullptr, nullptr);

    loadFile(std::vector<float>(96000, 0.0f), 1);   // 2 s
    struct Step
    {
        float position, start, end;
        int wantPosition, wantStart, wantEnd;
    };
    const Step steps[] = {
        {0.0f, 0.5f, 1.5f, 0, 24000, 72000},      // a range edit leaves the position
        {1.0f, 0.5f, 1.5f, 48000, 24000, 72000},  // a seek inside
        {0.1f, 0.5f, 1.5f, 24000, 24000, 72000},  // before the range: its start
        {1.9f, 0.5f, 1.5f, 71999, 24000, 72000},  // beyond it: its last frame
        {1.9f, 0.25f, 1.5f, 71999, 12000, 72000}, // a changed start never moves it
        {0.0f, -1.0f, 5.0f, 71999, 0, 96000},     // clamped to the file
    };
    for (const Step& s : steps) {
        engine->setPlaybackRange(s.position, s.start, s.end);
        EXPECT_EQ(qly_playback_file.position.load(), s.wantPosition) << s.position << " " << s.start;
        EXPECT_EQ(qly_playback_file.loop_start.load(), s.wantStart) << s.position << " " << s.start;
        EXPECT_EQ(qly_playback_file.loop_end.load(), s.wantEnd) << s.position << " " << s.start;
    }
    engine->setPlaybackRange(0.5f, 0.25f, 1.5f);
    engine->setPlaybackRange(0.5f, 0.25f, 1.5f);
    engine->getPlaybackTimes(&len, &pos, &start, &end, &rem);
    EXPECT_FLOAT_EQ(len, 2.0f);
    EXPECT_FLOAT_EQ(pos, 0.5f);
    EXPECT_FLOAT_EQ(start, 0.25f);
    EXPECT_FLOAT_EQ(end, 1.5f);
    EXPECT_FLOAT_EQ(rem, 1.0f);
}

TEST_F(Playback, SaveIsOfferedForFileTypesInHeadphoneAndStereoModesOnly)
{
    struct Case
    {
        bool load;
        int mode, type;
        bool want;
    };
    const Case cases[] = {
        {true, 1, 13, true}, {true, 2, 16, true}, {true, 0, 13, false}, {false, 1, 13, false},
        {true, 1, 12, false}, {true, 1, 17, false}, {true, 2, 20, false},
    };
    loadFile(std::vector<float>(200, 0.0f), 2);
    for (const Case& c : cases) {
        qly_playback_file.frames = c.load ? 100 : 0;
        noise().mode = c.mode;
        noise().type = c.type;
        EXPECT_EQ(engine->canSaveAuralization(), c.want) << c.load << " " << c.mode << " " << c.type;
    }
    qly_playback_file.frames = 100;
}

// ---- Offline render --------------------------------------------------------------------------

TEST_F(Playback, SaveRendersWholeBlocksOfTheLoopRangeUnderAWavName)
{
    loadFile(ramp(20000, 2), 2);
    engine->setPlaybackRange(0.0f, 1000.0f / 48000.0f, 11000.0f / 48000.0f);   // 10000 frames
    engine->setPlaybackRange(0.1f, 1000.0f / 48000.0f, 11000.0f / 48000.0f);
    const int position = qly_playback_file.position.load();
    noise().mode = 1;
    noise().type = 13;
    const juce::File folder = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("auralization-save");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    // A name that does not end with ".wav" gets it added; what follows a dot
    // in it is part of the name, not an extension to replace.
    const struct
    {
        const char* typed;
        const char* saved;
    } names[] = {{"x.aif", "x.aif.wav"}, {"take 1.5m", "take 1.5m.wav"}, {"take 2.WAV", "take 2.WAV"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.typed);
        ui.expectFile(zor::ui::FileMode::Save, "Save Auralization data...")
            .answer(folder.getChildFile(n.typed).getFullPathName().toStdString());
        ui.expectTask("Writing Wav File...");
        engine->wavSave();
        EXPECT_EQ(qly_playback_file.position.load(), position);
        EXPECT_EQ(prefs.getLastAuralizationFileDirectory(), folder.getFullPathName());

        wav_format format {};
        wav_file* wav = wav_open(folder.getChildFile(n.saved).getFullPathName().toRawUTF8(), WAV_READ, &format);
        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(format.frames, 8192);
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bits, 16);
        wav_close(wav);
    }
    // Nothing else was written ("take 1.wav", "x.wav").
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 3);

    // Sound-card types and a playing stream offer nothing to save.
    noise().type = 17;
    engine->wavSave();
}

// A render whose renderers cannot be made (the depth-immersion engine takes
// 44100 to 96000 Hz) stops with its alert before any file is touched: the
// previous file at the chosen name stays, and no temporary file is left.
TEST_F(Playback, ARenderThatCannotStartKeepsThePreviousFile)
{
    loadFile(ramp(20000, 2), 2);
    engine->setPlaybackRange(0.0f, 1000.0f / 48000.0f, 11000.0f / 48000.0f);
    noise().mode = 1;
    noise().type = 13;
    project().measurement.sfreq_Hz = 32000.0f;
    const juce::File folder = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("auralization-kept");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("take.wav");
    ASSERT_TRUE(target.replaceWithText("the previous take"));

    ui.expectFile(zor::ui::FileMode::Save, "Save Auralization data...").answer(target.getFullPathName().toStdString());
    ui.expectBox("ERROR!", "Depth immersion init issue...").press("OK");
    engine->wavSave();
    ui.expectAllAnswered();
    EXPECT_EQ(target.loadFileAsString(), "the previous take");
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    folder.deleteRecursively();
}

// A render that is written but not surely on the disk (its folder's flush
// failed after the rename) is reported as a failed save: the render is at the
// chosen name, but may not last a power cut. A file system that cannot flush
// folders at all saves without a word.
TEST_F(Playback, ARenderWhoseFolderFlushFailsIsReported)
{
    loadFile(ramp(20000, 2), 2);
    engine->setPlaybackRange(0.0f, 1000.0f / 48000.0f, 11000.0f / 48000.0f);   // 10000 frames
    noise().mode = 1;
    noise().type = 13;
    const juce::File folder = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("auralization-flush");
    folder.deleteRecursively();
    ASSERT_TRUE(folder.createDirectory());
    const juce::File target = folder.getChildFile("take.wav");

    for (const folder_flushes::FlushCase& c : folder_flushes::kFlushCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(target.replaceWithText("the previous take"));
        ui.expectFile(zor::ui::FileMode::Save, "Save Auralization data...")
            .answer(target.getFullPathName().toStdString());
        ui.expectTask("Writing Wav File...");
        if (!c.succeeds)
            ui.expectBox("An error occured while saving the auralization data.\n",
                         "Please try to save again in a different directory.")
                .press("OK");
        {
            folder_flushes::FolderFlushes flushes(c.error);
            engine->wavSave();
        }
        ui.expectAllAnswered();

        wav_format format {};
        wav_file* wav = wav_open(target.getFullPathName().toRawUTF8(), WAV_READ, &format);
        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(format.frames, 8192);
        wav_close(wav);
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
    }
    folder.deleteRecursively();
}

// ---- Head tracking -------------------------------------------------------------------------

// The tracked head model's delay lines hold the interaural delay of a tuning
// of 1: a tuning from the Testing page's setter is kept within 0..1, and one
// written into the record any other way reaches the callback within it too.
TEST_F(Playback, TheTrackingTuningReachesTheHeadModelWithinZeroToOne)
{
    const auto published = [] {
        NoiseSnapshot s;
        EXPECT_TRUE(noiseSnapshot.try_read(s));
        return s.tracking_tuning;
    };
    const struct
    {
        float set, kept;
    } cases[] = {{2.0f, 1.0f}, {-0.5f, 0.0f}, {0.4f, 0.4f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        qly_noise_settings n = noise();
        n.auralization_select = 0;
        n.tracking_tuning[0] = c.set;
        n.tracking_tuning[5] = c.set;
        engine->setNoiseSettings(n);
        EXPECT_EQ(noise().tracking_tuning[0], c.kept);
        EXPECT_EQ(noise().tracking_tuning[5], c.kept);
        EXPECT_EQ(n.tracking_tuning[0], c.kept);
        EXPECT_EQ(published(), c.kept);

        noise().tracking_tuning[0] = c.set;
        engine->publishPlaybackSettings();
        EXPECT_EQ(published(), c.kept);
    }
}

// ---- Auralization presets -------------------------------------------------------------------

TEST_F(Playback, CopyAuralizationPresetsCopiesDirectionsAndMicrophonesOnly)
{
    TuningDialogFactory factory;
    engine->dialogs = &factory;
    qly_noise_settings& n = noise();
    for (int p : {1, 3}) {
        n.auralization_on[p] = 1;
        qly_set_name(n.auralization_name[p], p == 1 ? "Source" : "Target");
    }
    n.spk_azi[4][1] = 30.0f;
    n.spk_ele[15][1] = -12.0f;
    n.mic_L[1] = 2;
    n.mic_R[1] = 3;
    n.mic_R_delay[1] = 0.5f;
    n.mic_LR_dist[1] = 170.0f;
    n.bin_LR_swap[1] = 1;
    n.brir[1] = 1;
    n.tracking_range_deg[1] = 45.0f;
    n.tracking_tuning[1] = 2.0f;
    engine->projectImage = project();

    const auto choose = [this](int src, int dst, const char* button) {
        ui.expectDialog("Copy Auralization Presets:", "\n\n").edit([src, dst](juce::Component& body) {
            auto& d = dynamic_cast<APresetChoiceDialog&>(body);
            d.sourceCombo.setSelectedId(src + 1, juce::dontSendNotification);
            d.destinationCombo.setSelectedId(dst + 1, juce::dontSendNotification);
        }).press(button);
        engine->copyAuralizationPresets();
    };
    choose(1, 3, "Cancel");
    EXPECT_EQ(project().noise.mic_L[3], 0);
    const qly_project before = project();
    choose(1, 1, "Continue");   // the same preset: nothing to do
    EXPECT_EQ(std::memcmp(&before.noise, &project().noise, sizeof before.noise), 0);

    choose(1, 3, "Continue");
    for (const qly_noise_settings* m : {&project().noise, &engine->projectImage.noise}) {
        EXPECT_EQ(m->spk_azi[4][3], 30.0f);
        EXPECT_EQ(m->spk_ele[15][3], -12.0f);
        EXPECT_EQ(m->mic_L[3], 2);
        EXPECT_EQ(m->mic_R[3], 3);
        EXPECT_EQ(m->mic_R_delay[3], 0.5f);
        EXPECT_EQ(m->mic_LR_dist[3], 170.0f);
        EXPECT_EQ(m->bin_LR_swap[3], 1);
        EXPECT_EQ(m->brir[3], 1);
        EXPECT_STREQ(m->auralization_name[3], "Target");
        EXPECT_EQ(m->auralization_on[3], 1);
        EXPECT_NE(m->tracking_range_deg[3], 45.0f);
        EXPECT_NE(m->tracking_tuning[3], 2.0f);
    }

    // With the first preset inactive both boxes start empty: "Continue"
    // untouched copies nothing.
    project().noise.auralization_on[0] = 0;
    engine->projectImage = project();
    const qly_project beforeEmpty = project();
    ui.expectDialog("Copy Auralization Presets:", "\n\n").edit([](juce::Component& body) {
        auto& d = dynamic_cast<APresetChoiceDialog&>(body);
        EXPECT_EQ(d.sourceCombo.getSelectedId(), 0);
        EXPECT_EQ(d.destinationCombo.getSelectedId(), 0);
    }).press("Continue");
    engine->copyAuralizationPresets();
    EXPECT_EQ(std::memcmp(&beforeEmpty.noise, &project().noise, sizeof beforeEmpty.noise), 0);
    engine->dialogs = nullptr;
}

// ---- Real time -------------------------------------------------------------------------------

TEST_F(Playback, CallbackAllocatesNothingOverARun)
{
    loadFile(ramp(5000, 1), 1);
    playrec_context ctx {};
    ctx.play_channels = 1;
    ctx.output_offset = 1;
    std::vector<float> out(2 * 512);
    long counted = -1;
    std::thread audio([&] {
        countAllocations = true;
        for (int type : {0, 1, 4, 6, 7, 11, 12, 13, 14, 16}) {
            noise().type = type;
            engine->publishPlaybackSettings();
            if (type == 13)
                engine->fadeInNoise();
            for (int b = 0; b < 20; ++b)
                QLYDelegate::noiseCallback(nullptr, out.data(), 512, nullptr, 0, &ctx);
        }
        countAllocations = false;
        counted = allocationsCounted.load();
    });
    audio.join();
    EXPECT_EQ(counted, 0);
    // The offset channel stays silent.
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(out[size_t(2 * i)], 0.0f);
}

// A seek lands while the callback is reading the file: the callback must not put
// its own position back over it. Blocks of 512 frames in a loop of whole blocks keep
// the position's remainder modulo 512 where the last seek put it.
TEST_F(Playback, ASeekWhilePlayingIsNeverUndoneByTheCallback)
{
    constexpr int block = 512, blocks = 200;
    loadFile(ramp(block * blocks, 1), 1);
    noise().type = 13;
    engine->publishPlaybackSettings();
    playrec_context ctx {};
    ctx.play_channels = 1;
    std::atomic<long> callbacks {0};
    std::atomic<bool> stop {false};
    std::thread audio([&] {
        std::vector<float> out(block);
        while (!stop.load()) {
            QLYDelegate::noiseCallback(nullptr, out.data(), block, nullptr, 0, &ctx);
            callbacks.fetch_add(1);
        }
    });
    int lost = 0;
    const float end = static_cast<float>(block * blocks) / 48000.0f;
    for (int i = 0; i < 200; ++i) {
        const int target = block * (20 + (i * 37) % 150) + (i % 2 == 0 ? 171 : 341);
        engine->setPlaybackRange(static_cast<float>(target) / 48000.0f, 0.0f, end);
        const long seen = callbacks.load();
        while (callbacks.load() < seen + 2)
            std::this_thread::yield();
        if ((qly_playback_file.position.load() - target) % block != 0)
            ++lost;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(lost, 0) << "of 200 seeks";
}

// The engine's clock for the fade-out: each wait is recorded and plays as many
// frames through the fade as a card at framesPerMs plays meanwhile.
std::vector<int> fadeWaits;
int fadeFramesPerMs = 0;
void fadeClockSleep(int ms)
{
    fadeWaits.push_back(ms);
    std::vector<float> block(static_cast<size_t>(ms * fadeFramesPerMs), 1.0f);
    if (!block.empty())
        applyFade(noise_fade_gain, noise_fade_step, block.data(), static_cast<int>(block.size()), 1);
}

TEST_F(Playback, FadeOutWaitsInTenMillisecondStepsForSilenceThenTheTail)
{
    const struct {
        int framesPerMs;
        int steps;      // waits of 10 ms before the 400 ms tail
        bool silent;
    } cases[] = {
        {48, 105, true},    // the 50000 frames of ramp at 48 kHz: 1.04 s, in whole steps
        {96, 53, true},     // at 96 kHz in half the time
        {0, 200, false},    // a stream that stalls: the fade gives up after 2 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.framesPerMs);
        fadeWaits.clear();
        fadeFramesPerMs = c.framesPerMs;
        zor::ui::setClock(&fadeClockSleep, nullptr);
        engine->noisePlaying = true;   // as a running stream leaves it
        engine->fadeOutNoise();
        engine->noisePlaying = false;
        zor::ui::setClock(&playrec_sleep, nullptr);
        std::vector<int> expected(static_cast<size_t>(c.steps), 10);
        expected.push_back(400);
        EXPECT_EQ(fadeWaits, expected);
        EXPECT_EQ(noise_fade_gain.load() == 0.0f, c.silent);
    }

    // Stopped: no wait at all.
    fadeWaits.clear();
    zor::ui::setClock(&fadeClockSleep, nullptr);
    engine->fadeOutNoise();
    zor::ui::setClock(&playrec_sleep, nullptr);
    EXPECT_EQ(fadeWaits, std::vector<int> {});
}

TEST_F(Playback, FadeOutAtRealSpeedEndsWithItsTail)
{
    openDevice();
    zorsim::audio::set_speed(1);
    ASSERT_TRUE(engine->startNoise());
    const auto t0 = std::chrono::steady_clock::now();
    engine->fadeOutNoise();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(noise_fade_gain.load(), 0.0f);
    EXPECT_GE(seconds, 1.04 + 0.4 - 0.15);   // 50000 frames of ramp, then the 400 ms tail
    engine->stopNoise();

    // A start without fade-in plays silence.
    ASSERT_TRUE(engine->startNoise());
    waitForFrames(4096);
    engine->stopNoise();
    const auto runs = zorsim::audio::runs();
    ASSERT_EQ(runs.size(), 2u);
    for (float v : runs[1].output)
        ASSERT_EQ(v, 0.0f);
}

}  // namespace
