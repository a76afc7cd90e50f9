// The Auralization tab on an engine with the simulated device and sound card:
// the 8000 model's defaults in the editable copy, microphones named, the tab
// built as its container builds it. Helpers type into value fields and move
// sliders as a user would.
#pragma once

#include "engine_fixture.h"
#include "gui_test_util.h"

#include "calibration/testing/NoiseComponent.h"

#include <cstring>
#include <memory>

namespace noise_test {

class NoiseTabTest : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        useDefaults();
        image().measurement.nchan_mic = 4;
        for (int i = 0; i < 4; ++i)
            std::snprintf(image().measurement.names_mic[i], QLY_NAME_SIZE, "Mic %d", i + 1);
        project() = image();
        tab = std::make_unique<NoiseComponent>(*engine);
    }

    void TearDown() override
    {
        tab.reset();
        SimEngineTest::TearDown();
    }

    qly_project& image() { return engine->projectImage; }
    qly_noise_settings& noise() { return engine->projectImage.noise; }

    // Types text into a value field and commits it as the editor does when it
    // loses the focus.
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

    static void click(juce::Button& button) { button.setToggleState(!button.getToggleState(), juce::sendNotificationSync); }

    std::unique_ptr<NoiseComponent> tab;
};

}  // namespace noise_test
