// A test fixture that sets each program's look-and-feel as the desktop's
// default, as its main window does: parameter 0 is Zor Calibration's look,
// 1 Zor Configuration's.
#pragma once

#include "calibration/app/KESTROVANLookAndFeel.h"
#include "configuration/app/KESTROVANLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class EachProgramsLook : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if (GetParam() == 0)
            look = std::make_unique<qly::KESTROVANLookAndFeel>();
        else
            look = std::make_unique<::KESTROVANLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(look.get());
    }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    std::unique_ptr<juce::LookAndFeel> look;
};
