// The in-car tuning page on the engine with the simulated device and sound
// card, and a data folder made per test: cars written by the engine's project
// writer, songs and road noises by our WAV module.
#pragma once

#include "demo_fixture.h"

#include "calibration/demo/YLMOComponent.h"

namespace incar_test {

class InCarTest : public demo_test::PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        engine->modelClass = 8000;   // the model the cars are saved for
        page = std::make_unique<YLMOComponent>(*engine);
    }

    void TearDown() override
    {
        page.reset();
        PageTest::TearDown();
    }

    // A car: the engine's current project saved under that name in the data
    // folder (the first one; the others are copies of it).
    juce::File car(const juce::String& name)
    {
        const juce::File f = folder.getChildFile(name);
        if (firstCar.existsAsFile()) {
            EXPECT_TRUE(firstCar.copyFileTo(f));
            return f;
        }
        ui.expectFile(zor::ui::FileMode::Save, "Save measurement data as...").answer(f.getFullPathName().toStdString());
        EXPECT_TRUE(engine->saveMeasurementAs());
        firstCar = f;
        return f;
    }

    // The prompts of a car load that succeeds (offline).
    void expectCarLoad() { ui.expectTask("Processing Data..."); }
    void expectWavLoad() { ui.expectTask("Reading Wav File..."); }

    // Stores the data folder and restores it; the first car, song and road load.
    bool restore(bool withRoad = true)
    {
        prefs.values["lastYLMOdirectory"] = folder.getFullPathName();
        expectCarLoad();
        expectWavLoad();
        if (withRoad)
            expectWavLoad();
        return page->restoreDataDirectory();
    }

    // A choice in a combo as the user makes it.
    void chooseId(juce::ComboBox& box, int id)
    {
        box.setSelectedId(id, juce::dontSendNotification);
        page->comboBoxChanged(&box);
    }

    static std::vector<juce::String> items(const juce::ComboBox& box)
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.push_back(box.getItemText(i));
        return texts;
    }

    std::unique_ptr<YLMOComponent> page;
    juce::File firstCar;
};

}  // namespace incar_test
