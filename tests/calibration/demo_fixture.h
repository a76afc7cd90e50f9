// Shared set-up of the demo player and in-car tuning page tests: the engine on
// the simulated device and sound card with the 8000 model's defaults, a data
// folder made per test, and WAV files written with our WAV module.
#pragma once

#include "engine_fixture.h"
#include "gui_test_util.h"

#include "analysis/wav.h"
#include "calibration/engine/PlaybackState.h"

#include <string>
#include <vector>

namespace demo_test {

// Writes a WAV file of frames x channels at rate; the samples are a quiet ramp.
inline juce::File writeWav(const juce::File& file, int frames, int channels, float rate = 48000.0f)
{
    std::vector<float> v(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 0.001f * static_cast<float>(i % 100);
    wav_format format {};
    format.channels = channels;
    format.sample_rate = rate;
    format.sample_format = WAV_FLOAT_32;
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    EXPECT_NE(wav, nullptr);
    if (wav != nullptr) {
        wav_write_frames(wav, v.data(), frames);
        EXPECT_EQ(wav_close(wav), 0);
    }
    return file;
}

class PageTest : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        beforeEngine();
        SimEngineTest::SetUp();
        useDefaults();
        folder = juce::File(ZOR_TEST_OUTPUT_DIR)
                     .getChildFile(juce::String("pages-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override
    {
        engine->stopNoise(false);
        engine->stopDemo();
        SimEngineTest::TearDown();
        folder.deleteRecursively();
    }

    // Runs before the engine is built (which reads the endpoints from the preferences).
    virtual void beforeEngine() {}

    // A file in the data folder (created empty unless written otherwise).
    juce::File touch(const juce::String& name)
    {
        const juce::File f = folder.getChildFile(name);
        f.replaceWithText("");
        return f;
    }

    juce::File song(const juce::String& name, float seconds, int channels = 1)
    {
        return writeWav(folder.getChildFile(name), static_cast<int>(seconds * 48000.0f), channels);
    }

    static juce::File home() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }

    // A click as the user makes it: a toggling button changes its state first.
    template <class Page>
    static void click(Page& page, juce::Button& button)
    {
        if (button.getClickingTogglesState())
            button.setToggleState(!button.getToggleState(), juce::dontSendNotification);
        page.buttonClicked(&button);
    }

    static void choose(juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); }

    juce::File folder;
};

}  // namespace demo_test
