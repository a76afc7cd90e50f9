// The Testing page on an engine with the simulated device and sound card:
// the 8000 model's defaults with n named loudspeakers in both copies of the
// project, the page built as the main component builds it. Helpers drive
// the controls as a user would.
#pragma once

#include "engine_fixture.h"
#include "gui_test_util.h"

#include "analysis/wav.h"
#include "calibration/testing/AudioComponent.h"
#include "calibration/testing/DisplayComponentAudio.h"
#include "calibration/testing/NoiseComponent.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace testing_page {

class TestingPageTest : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        useDefaults();
        setSpeakers(2);
        page = std::make_unique<AudioComponent>(*engine);
    }

    void TearDown() override
    {
        page.reset();
        SimEngineTest::TearDown();
    }

    // n loudspeakers "S1".."Sn", all selected, in both copies; the page refreshed.
    void setSpeakers(int n)
    {
        qly_project& p = image();
        p.measurement.nchan_spk = n;
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            std::snprintf(p.measurement.names_spk[i], QLY_NAME_SIZE, "S%d", i + 1);
        p.main.spk_include = (uint64_t {1} << n) - 1;
        project() = p;
        if (page != nullptr)
            page->updateFromParameters();
    }

    // Both copies take the image, as a loaded project would.
    void applyImage()
    {
        project() = image();
        page->updateFromParameters();
    }

    qly_project& image() { return engine->projectImage; }

    static void type(juce::Label& field, const juce::String& text)
    {
        field.showEditor();
        juce::TextEditor* editor = field.getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        editor->setText(text, false);
        field.hideEditor(false);
    }

    static void move(juce::Slider& slider, double value) { slider.setValue(value, juce::sendNotificationSync); }
    static void choose(juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationSync); }
    static void click(juce::Button& button) { button.triggerClick(); zortest::pumpMessages(10); }

    // Ticks or unticks items of a selection box, then tells the page as the
    // box would after its popup closed.
    void tick(MultiselectComboBox& box, std::initializer_list<std::pair<int, bool>> ticks)
    {
        for (const auto& [id, on] : ticks)
            box.setItemTicked(id, on);
        page->multiselectComboBoxChanged(&box);
    }

    std::unique_ptr<AudioComponent> page;
};

// The page's tab container (the Auralization tab with its panels) on an
// engine with the 8000 model's defaults.
class TabContainerTest : public engine_test::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        container = std::make_unique<DisplayComponentAudio>(*engine);
    }
    void TearDown() override
    {
        container.reset();
        EngineTest::TearDown();
    }

    std::unique_ptr<DisplayComponentAudio> container;
};

}  // namespace testing_page

namespace testing_page {

// Writes a mono float WAV file of `seconds` at 48 kHz (a quiet ramp) into the
// test output folder; returns it.
inline juce::File writeTestWav(const char* name, float seconds)
{
    const juce::File file = juce::File(ZOR_TEST_OUTPUT_DIR).getChildFile(name);
    file.getParentDirectory().createDirectory();
    wav_format format {};
    format.channels = 1;
    format.sample_rate = 48000.0f;
    format.sample_format = WAV_FLOAT_32;
    const int frames = static_cast<int>(seconds * 48000.0f);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = 0.1f * static_cast<float>(i % 100) / 100.0f;
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    EXPECT_NE(wav, nullptr);
    if (wav != nullptr) {
        EXPECT_EQ(wav_write_frames(wav, samples.data(), frames), frames);
        EXPECT_EQ(wav_close(wav), 0);
    }
    return file;
}

}  // namespace testing_page
