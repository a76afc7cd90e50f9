// Fixture for the page tests: the controller started online on a simulated
// unit of the model under test, with the main component and its four pages
// built and attached as the program does, and the start-up's traffic forgotten.
#pragma once

#include "controller_fixture.h"

#include "KESTROVANLookAndFeel.h"
#include "ZorMainComponent.h"
#include "gui_test_util.h"
#include "device/zor_transfer.h"

#include <algorithm>
#include <memory>

class PageTest : public ControllerTest
{
protected:
    zorsim::Config config() override
    {
        zorsim::Config c;
        c.model_code = (uint16_t) model;
        c.edition = (uint8_t) edition;
        return c;
    }

    // Starts online on a unit of the given model and builds the pages.
    void open(int modelCode = ZOR_MODEL_C, int hardwareEdition = 2)
    {
        model = modelCode;
        edition = hardwareEdition;
        zorsim::reset(config());
        startOnline();
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        main = std::make_unique<ZorMainComponent>(*controller, 1600, 862);
        controller->setMainComponent(main.get());
        zorsim::clear_log();
    }

    void TearDown() override
    {
        if (main != nullptr)
        {
            controller->setMainComponent(nullptr);
            main.reset();
        }
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        ControllerTest::TearDown();
    }

    // True when the writes since the log was cleared include the parameter ("group,index" or "group,index/sub").
    static bool wrote(const std::string& param)
    {
        const auto w = writes();
        return std::find(w.begin(), w.end(), param) != w.end();
    }

    static std::string writesText()
    {
        std::string s;
        for (const auto& w : writes())
            s += w + " ";
        return s;
    }

    // Shows the page's tab and saves a picture of the window content.
    void snapshot(int tab, const juce::String& name)
    {
        main->setCurrentTabIndex(tab);
        zortest::pumpMessages(20);
        const juce::File png = zortest::saveSnapshot(*main, name);
        EXPECT_GT(png.getSize(), 1000);
    }

    zor_device* dev() { return controller->getHandle(); }

    int model = ZOR_MODEL_C;
    int edition = 2;
    KESTROVANLookAndFeel lookAndFeel; // the program's look, as the main window sets it
    std::unique_ptr<ZorMainComponent> main;
};
