// Fixture for the configuration controller: a fresh simulated Zor device on
// virtual time and a scripted UI host that checks every box the controller
// shows. Tests script the boxes they expect before acting.
#pragma once

#include "controller/ZorDelegate.h"
#include "scripted/ScriptedUIHost.h"
#include "zor_sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ControllerTest : public ::testing::Test
{
protected:
    static void advance(unsigned int us) { zorsim::advance_us(us); }

    void SetUp() override
    {
        zorsim::set_virtual_time(true);
        zor_set_sleep_hook(&ControllerTest::advance);
        zorsim::reset(config());
        controller = std::make_unique<ZorDelegate>(ui);
        controller->onConnectionTitle = [this](bool connected) { titles.push_back(connected); };
    }

    void TearDown() override
    {
        controller.reset();
        zor_set_sleep_hook(nullptr);
        zorsim::clear_faults();
        zorsim::set_virtual_time(false);
        ui.expectAllAnswered();
    }

    // The unit each test starts with.
    virtual zorsim::Config config() { return zorsim::Config(); }

    // Runs the start-up on a unit that needs no box, then forgets its traffic.
    void startOnline()
    {
        ui.expectTask("Reading data from Zor...");
        ASSERT_TRUE(controller->startUp());
        ASSERT_TRUE(controller->isConnected());
        zorsim::clear_log();
    }

    // Starts offline (no unit plugged in) with the model chosen by the button's text.
    void startOffline(const char* modelButton)
    {
        zorsim::set_present(false);
        expectCannotConnect().press("Continue Offline");
        expectModelBox().press(modelButton);
        ASSERT_TRUE(controller->startUp());
        ASSERT_FALSE(controller->isConnected());
    }

    zor::ui::ScriptedUIHost::Expectation& expectCannotConnect()
    {
        return ui.expectBox("Can not connect to Zor",
                            "Make sure Zor is connected. Quit Zor Calibration in case it is open.");
    }
    zor::ui::ScriptedUIHost::Expectation& expectModelBox()
    {
        return ui.expectBox("Zor model", "Choose the Zor model for which you want to edit settings.");
    }
    zor::ui::ScriptedUIHost::Expectation& expectCommunicationError()
    {
        return ui.expectBox("An error occured while communicating with Zor.\n",
                            "Please reconnect Zor and retry.\nIf you go to Offline Mode now your Zor will be left "
                            "in an inconsistent state.");
    }

    // Every write and command the unit received since the log was cleared, as
    // "group,index" with "/sub" when the parameter has a sub-index.
    static std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        for (const auto& t : zorsim::log())
        {
            if (!t.write || t.group < 0)
                continue;
            char text[32];
            if (t.sub >= 0)
                std::snprintf(text, sizeof text, "%d,%d/%d", t.group, t.index, t.sub);
            else
                std::snprintf(text, sizeof text, "%d,%d", t.group, t.index);
            out.emplace_back(text);
        }
        return out;
    }

    // The whole log as text, for failure messages.
    static std::string logText()
    {
        std::string s;
        for (const auto& t : zorsim::log())
            s += t.text + "\n";
        return s;
    }

    zor::ui::ScriptedUIHost ui;
    std::unique_ptr<ZorDelegate> controller;
    std::vector<bool> titles; // every title change the controller asked for
};
