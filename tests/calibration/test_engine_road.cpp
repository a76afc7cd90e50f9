// Road-noise playback: the source crossfade and pair selection driven
// offline, the road stream's channel counts on the simulated card, the road
// file's refusals, and the parameter export against its golden file.
#include "engine_fixture.h"

#include "calibration/engine/PlaybackState.h"
#include "analysis/wav.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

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
        wav_write_frames(wav, samples.data(), static_cast<int>(samples.size()) / channels);
        EXPECT_EQ(wav_close(wav), 0);
    }
    return file;
}

std::string readText(const juce::File& file)
{
    std::ifstream in(file.getFullPathName().toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Road : public SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        useDefaults();
    }

    // A road file of `pairs` stereo pairs; pair k (1-based) holds k x 0.25 on the left, its negative on the right.
    void loadRoad(int pairs, int frames = 60000)
    {
        std::vector<float> v(static_cast<size_t>(frames * 2 * pairs));
        for (int i = 0; i < frames; ++i)
            for (int k = 0; k < pairs; ++k) {
                v[size_t(i * 2 * pairs + 2 * k)] = 0.25f * float(k + 1);
                v[size_t(i * 2 * pairs + 2 * k + 1)] = -0.25f * float(k + 1);
            }
        ui.expectTask("Reading Wav File...");
        ASSERT_EQ(engine->wavRoadLoad(writeWav("road.wav", v, 2 * pairs)), 2 * pairs);
    }

    // Runs the road callback over `frames` frames of two channels; returns the left channel.
    std::vector<float> play(int frames)
    {
        playrec_context ctx {};
        ctx.play_channels = 2;
        std::vector<float> out(size_t(2 * frames)), left;
        for (int done = 0; done < frames; done += 2048) {
            QLYDelegate::demoCallback(nullptr, out.data(), 2048, nullptr, 0, &ctx);
            for (int i = 0; i < 2048; ++i)
                left.push_back(out[size_t(2 * i)]);
        }
        left.resize(size_t(frames));
        return left;
    }
};

TEST_F(Road, SpeedChangesCrossfadeOver50000Frames)
{
    loadRoad(2);
    ASSERT_TRUE(engine->createDemoRenderer());
    engine->setDemoSource(1, 0.0f);
    std::vector<float> in = play(53248);
    EXPECT_EQ(in[0], 0.0f);
    EXPECT_NEAR(in[25000], 0.125f, 1e-3f);
    EXPECT_NEAR(in[49000], 0.245f, 1e-3f);
    EXPECT_FLOAT_EQ(in[50500], 0.25f);

    // While playing, the previous pair fades out as the new one fades in.
    engine->demoPlaying = true;
    EXPECT_EQ(engine->setDemoSource(2, 0.0f), 1);
    std::vector<float> cross = play(53248);
    EXPECT_FLOAT_EQ(cross[0], 0.25f);
    EXPECT_NEAR(cross[25000], 0.5f * 0.5f + 0.25f * 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(cross[50500], 0.5f);

    // "Off" fades the pair out and plays none; a gain scales the pairs.
    engine->setDemoSource(0, -6.0f);
    std::vector<float> off = play(53248);
    EXPECT_NEAR(off[0], 0.5f * 0.501187f, 1e-4f);
    EXPECT_EQ(off[50500], 0.0f);
    engine->demoPlaying = false;
    engine->freeDemoRenderer();
}

TEST_F(Road, APairBeyondTheFilePlaysNothing)
{
    loadRoad(2);
    ASSERT_TRUE(engine->createDemoRenderer());
    engine->setDemoSource(3, 0.0f);   // needs 6 channels
    for (float v : play(60000))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(qly_road_file.position.load(), 0);   // nothing played, nothing advanced
    engine->freeDemoRenderer();
}

TEST_F(Road, StreamOpensTwoToFourChannels)
{
    ASSERT_EQ(playrec_init(&engineState().measurementContext), 0);
    loadRoad(1);
    project().measurement.output_device = 4;   // 8 outputs
    struct Case
    {
        int sub, sub2, channels;
    };
    const Case cases[] = {{0, 0, 2}, {1, 0, 3}, {1, 1, 4}, {0, 1, 2}};
    size_t run = 0;
    for (const Case& c : cases) {
        project().noise.binaural_sub_on = c.sub;
        project().noise.binaural_sub2_on = c.sub2;
        engine->setDemoSource(1, 0.0f);
        ASSERT_TRUE(engine->startDemo());
        waitForFrames(8192);
        engine->stopDemo();
        const auto runs = zorsim::audio::runs();
        ASSERT_EQ(runs.size(), ++run);
        EXPECT_EQ(runs.back().output_channels, c.channels) << c.sub << c.sub2;
        EXPECT_EQ(runs.back().frames_per_buffer, 2048u);
        bool sound = false;
        for (float v : runs.back().output)
            sound = sound || v != 0.0f;
        EXPECT_TRUE(sound) << runs.back().frames;
    }

    // Too few outputs for the low-frequency channels.
    project().measurement.output_device = 0;   // 2 outputs
    project().noise.binaural_sub_on = 1;
    ui.expectBox("ERROR!", "Soundcard does not support the required outputs.");
    EXPECT_FALSE(engine->startDemo());
}

TEST_F(Road, AFileAtAnotherRateIsRefusedAndLeavesNone)
{
    loadRoad(1, 100);
    ui.expectBox("Error while loading the file:", "file needs have 48000 Hz sampling frequency\n");
    EXPECT_EQ(engine->wavRoadLoad(writeWav("road44.wav", std::vector<float>(200, 0.1f), 2, 44100.0f)), 0);
    EXPECT_EQ(qly_road_file.frames, 0);
    EXPECT_EQ(qly_road_file.samples, nullptr);
}

TEST_F(Road, ParameterExportMatchesItsGoldenFile)
{
    qly_mixer mixer;
    qly_mixer_defaults(&mixer);
    mixer.eq[3][5] = {7, 125.5f, -3.25f, 2.5f};
    mixer.groups[3][5] = 12;
    mixer.spk_L = 0x8000000000000001ull;
    const juce::File out = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile("dsp_params.txt");
    FILE* f = std::fopen(out.getFullPathName().toRawUTF8(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(write_dsp_params(&mixer, f), 0);
    std::fclose(f);
    const std::string text = readText(out);
    EXPECT_EQ(text, readText(juce::File(ZOR_TEST_DATA_DIR).getChildFile("data/dsp_params.txt")));

    int eqKeys = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("eq_", 0) == 0)
            ++eqKeys;
    EXPECT_EQ(eqKeys, 16 * 22 * 5);
}

TEST_F(Road, ExportFileGoesToAPrivateFolderKeptAsLastDataFolder)
{
    EXPECT_EQ(engine->writeDspParamsFile(), 0);
    const juce::File folder = QLYDelegate::dspParamsFolder();
    EXPECT_EQ(prefs.getLastDataFileDirectory(), folder.getFullPathName());
    struct stat st {};
    ASSERT_EQ(::stat(folder.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string text = readText(folder.getChildFile("dsp_params_send_tmp.txt"));
    EXPECT_EQ(text.rfind("\n[dsp_params]\n", 0), 0u);
    EXPECT_NE(text.find("hp_immersive_on_gain"), std::string::npos);
    // Only the export is left in the folder: the temporary file became it.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1);

    // A folder open to others is not written into.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ(engine->writeDspParamsFile(), 1);
    ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
}

}  // namespace
