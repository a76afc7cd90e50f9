// Shared set-up of the shell tests: the engine's module state put back around
// each test, the scripted UI host, and a preferences file of its own in a fresh
// folder under the test's home folder.
#pragma once

#include "calibration/app/QLYPreferences.h"
#include "calibration/engine/EngineState.h"
#include "ui/scripted/ScriptedUIHost.h"

#include <gtest/gtest.h>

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
    void SetUp() override
    {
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
    }

    juce::File folder;
    juce::PropertiesFile::Options options;
    zor::ui::ScriptedUIHost ui;
};

}  // namespace shell_test
