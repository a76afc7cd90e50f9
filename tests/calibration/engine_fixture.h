// Shared set-up of the engine tests: the engine's module state put back to its
// start values around each test, in-memory preferences, a recording shell and
// recording listeners and pages.
#pragma once

#include "calibration/engine/QLYDelegate.h"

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
        engine = std::make_unique<QLYDelegate>(prefs, &shell);
    }

    void TearDown() override
    {
        engine.reset();
        resetEngineState();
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
    FakeShell shell;
    std::unique_ptr<QLYDelegate> engine;
};

}  // namespace engine_test
