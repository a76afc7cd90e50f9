// Shared set-up of the engine tests: the engine's module state put back to its
// start values around each test, in-memory preferences, the scripted UI host
// (every prompt must be expected), a recording shell and recording listeners.
// SimEngineTest adds the simulated device and sound card on virtual time.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "device/zor_transfer.h"
#include "ui/Clock.h"
#include "ui/scripted/ScriptedUIHost.h"
#include "zor_sim.h"
#include "zor_sim_audio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine_test {

// Remembers what the engine asked of the application.
class FakeShell : public CalibrationShell
{
public:
    juce::String getApplicationName() override { return "Zor Calibration"; }
    void updateTitle(bool connected) override { titles.push_back(connected ? "online" : "offline"); }
    void setMainWindowTitle(const juce::String& title) override { titles.push_back(title.toStdString()); }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override
    {
        commands.add(juce::StandardApplicationCommandIDs::quit);
    }
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        infoRequests.push_back(id);
        if (id == juce::StandardApplicationCommandIDs::quit)
            info.setInfo("Quit", "Quits the application", "Application", 0);
    }
    bool perform(const juce::ApplicationCommandTarget::InvocationInfo& info) override
    {
        performed.push_back(info.commandID);
        return false;
    }
    void systemRequestedQuit() override { ++quits; }
    juce::ApplicationCommandManager* getCommandManager() override { return commandManager; }

    juce::ApplicationCommandManager* commandManager = nullptr;   // none unless a test hands one in
    std::vector<std::string> titles;
    std::vector<juce::CommandID> infoRequests;
    std::vector<juce::CommandID> performed;
    int quits = 0;
};

// A listener that appends "<name>:<code>" to a shared log.
class RecordingListener : public QLYDelegate::Listener
{
public:
    RecordingListener(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void delegateChanged(int code) override { log.push_back(name + ":" + std::to_string(code)); }

    std::string name;
    std::vector<std::string>& log;
};

// The engine on a clean module state.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetEngineState();
        engine = std::make_unique<QLYDelegate>(prefs, ui, &shell);
    }

    void TearDown() override
    {
        engine.reset();
        resetEngineState();
        ui.expectAllAnswered();
    }

    // Fills the working project, its saved copy and the image with the start-up defaults.
    void useDefaults(int modelClass = 8000)
    {
        EngineState& s = engineState();
        qly_project_defaults(&s.project, modelClass);
        s.savedProject = s.project;
        engine->projectImage = s.project;
    }

    static qly_project& project() { return engineState().project; }

    MemoryPreferences prefs;
    zor::ui::ScriptedUIHost ui;
    FakeShell shell;
    std::unique_ptr<QLYDelegate> engine;
};

// The engine with the simulated device (a fresh unit per test, config()) and
// the simulated sound card running as fast as it can. Device waits advance the
// device's virtual clock; the play-and-record layer's waits and the engine's
// clock sleep through the simulated card's Pa_Sleep.
class SimEngineTest : public EngineTest
{
protected:
    static void advanceDevice(unsigned int us) { zorsim::advance_us(us); }
    static void cardSleep(int ms) { Pa_Sleep(ms); }

    void SetUp() override
    {
        zorsim::set_virtual_time(true);
        zor_set_sleep_hook(&SimEngineTest::advanceDevice);
        zorsim::reset(config());
        zorsim::audio::reset();
        zorsim::audio::set_speed(0);
        playrec_set_sleep(&SimEngineTest::cardSleep);
        zor::ui::setClock(&playrec_sleep, nullptr);
        EngineTest::SetUp();
    }

    void TearDown() override
    {
        EngineTest::TearDown();   // closes the device and the audio contexts
        zor::ui::setClock(nullptr, nullptr);
        playrec_set_sleep(nullptr);
        zorsim::audio::reset();
        zor_set_sleep_hook(nullptr);
        zorsim::clear_faults();
        zorsim::set_virtual_time(false);
    }

    // The unit each test starts with.
    virtual zorsim::Config config() { return zorsim::Config(); }

    // Opens the simulated device as the engine's device (the device module's
    // start-up does this in the program).
    static void openDevice()
    {
        EngineState& s = engineState();
        ASSERT_EQ(zor_open(&s.deviceRecord), ZOR_OK);
        s.device = &s.deviceRecord;
    }
};

// The engine online on the simulated unit with a five-loudspeaker set-up
// (FL, FR, C, RL, RR) read in; the device log starts empty.
class OnlineEngineTest : public SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        engine->connectToZor();
        ASSERT_NE(engineState().device, nullptr);
        zor_speaker_setup setup {};
        setup.speaker_fmt = 4;
        setup.fl_map = 1;
        setup.fr_map = 2;
        setup.fc_map = 4;
        setup.rl_map = 8;
        setup.rr_map = 16;
        zor_normalize_speaker_setup(&setup, &setup, ZOR_MODEL_D);
        ASSERT_EQ(zor_write_speaker_setup(engineState().device, &setup), ZOR_OK);
        ui.expectTask("Reading data from Zor...");
        engine->initFromZor(engine->projectImage);
        ASSERT_EQ(engineState().connectionState, 1);
        ASSERT_GE(project().measurement.nchan_spk, 3);
        zorsim::clear_log();
    }
};

}  // namespace engine_test
