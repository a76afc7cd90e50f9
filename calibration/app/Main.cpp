// Entry point of Zor Calibration. Without a display to open the program ends
// at once with a one-line explanation, before the framework starts or anything
// is read or written.
#include "QuellaryApplication.h"

#include "ui/DisplayCheck.h"

JUCE_CREATE_APPLICATION_DEFINE(QuellaryApplication)

extern "C" JUCE_MAIN_FUNCTION
{
    if (!zor::ui::displayAvailable(QuellaryApplication::applicationName))
        return 1;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(JUCE_MAIN_FUNCTION_ARGS);
}
