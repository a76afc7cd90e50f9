// Shared set-up of the shell tests: the engine's module state put back around
// each test, the scripted UI host, a preferences file of its own in a fresh
// folder under the test's home folder, and the simulated device (unplugged
// unless a test plugs it in) and sound card on virtual time.
#pragma once

#include "gui_test_util.h"

#include "calibration/app/QLYPreferences.h"
#include "calibration/app/QuellaryApplication.h"
#include "calibration/engine/EngineState.h"
#include "ui/Clock.h"
#include "ui/scripted/ScriptedUIHost.h"
#include "zor_sim.h"
#include "zor_sim_audio.h"

#include <gtest/gtest.h>

#include <memory>

namespace shell_test {

inline juce::PropertiesFile::Options preferencesIn(const juce::File& folder)
{
    juce::PropertiesFile::Options o = QLYPreferences::defaultOptions();
    o.folderName = folder.getFullPathName();
    return o;
}

class ShellTest : public ::testing::Test
{
protected:
    static void advanceDevice(unsigned int us) { zorsim::advance_us(us); }
    static void cardSleep(int ms) { Pa_Sleep(ms); }

    void SetUp() override
    {
        zorsim::set_virtual_time(true);
        zor_set_sleep_hook(&ShellTest::advanceDevice);
        zorsim::Config unit;
        unit.present = false;
        zorsim::reset(unit);
        zorsim::audio::reset();
        zorsim::audio::set_speed(0);
        playrec_set_sleep(&ShellTest::cardSleep);
        zor::ui::setClock(&playrec_sleep, nullptr);
        resetEngineState();
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("qly-prefs", "", false);
        ASSERT_TRUE(folder.createDirectory());
        options = preferencesIn(folder);
    }

    void TearDown() override
    {
        ui.expectAllAnswered();
        resetEngineState();
        folder.deleteRecursively();
        zor::ui::setClock(nullptr, nullptr);
        playrec_set_sleep(nullptr);
        zorsim::audio::reset();
        zor_set_sleep_hook(nullptr);
        zorsim::clear_faults();
        zorsim::set_virtual_time(false);
    }

    // The prompts of an offline start with the 8-output model and its
    // loudspeaker set-up as offered, then the analysis of the ideal responses.
    void expectOfflineStart()
    {
        ui.expectBox("Can not connect to Zor",
                     "Make sure Zor is connected. Quit Zor Configuration in case it is open.")
            .press("Continue Offline");
        ui.expectBox("Zor model", "Choose the Zor model for which you want to open a calibration project.")
            .press("Zor 8");
        ui.expectDialog("Choose Loudspeaker Setup", "See Chapter 6 of the Owner's Manual").press("Continue");
        ui.expectTask("Processing Data...");
    }

    // The simulated unit plugged in, and the prompt of an online start.
    void expectOnlineStart()
    {
        zorsim::set_present(true);
        ui.expectTask("Reading data from Zor...");
        ui.expectTask("Processing Data...");
    }

    // Starts the application in this process as the entry point would: an
    // offline start on the scripted host and the test's preferences; the
    // window open and the start's messages delivered.
    void startApplication(std::unique_ptr<QuellaryApplication>& app)
    {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        app = std::make_unique<QuellaryApplication>();
        QuellaryApplication::hostForNextStart = &ui;
        QuellaryApplication::preferencesForNextStart = std::make_unique<juce::PropertiesFile::Options>(options);
        expectOfflineStart();
        app->initialise({});
        ASSERT_NE(app->mainWindow, nullptr);
        zortest::pumpMessages(100);
    }

    juce::File folder;
    juce::PropertiesFile::Options options;
    zor::ui::ScriptedUIHost ui;
};

}  // namespace shell_test
