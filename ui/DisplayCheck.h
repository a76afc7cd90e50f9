// Both programs need a display before the framework makes any window: with
// none (DISPLAY unset, or naming an X server that is not there, as a stale
// DISPLAY over ssh does) the framework's windows have no display to measure
// and the program would crash on its first window. Each program's main
// checks first and ends with a one-line explanation instead, before anything
// (preferences, device state, files) is read or written.
#pragma once

#include <string>

namespace zor::ui {

/** Empty when the program can open the display its windows go to; otherwise
    one line (without its end) saying which program cannot open which
    display, and why when the X server said so (it refused the connection:
    "Invalid MIT-MAGIC-COOKIE-1 key", say), for standard error. Nothing else
    is printed meanwhile. The connection that was opened stays open until the
    program ends, so that the framework's own connection never comes as the
    server resets. On platforms whose windows need no display
    server this is always empty. */
std::string displayProblem(const char* programName);

/** For a program's main before anything else: true when the display can be
    opened; otherwise prints displayProblem's line to standard error and
    returns false (the program then ends with status 1). */
bool displayAvailable(const char* programName);

} // namespace zor::ui

/** A program's main, in place of the framework's START_JUCE_APPLICATION:
    without a display it ends with status 1 (displayAvailable's line) before
    the application is made. AppClass names itself in `applicationName`. */
#define ZOR_START_JUCE_APPLICATION(AppClass)                                         \
    JUCE_CREATE_APPLICATION_DEFINE(AppClass)                                         \
    extern "C" JUCE_MAIN_FUNCTION                                                    \
    {                                                                                \
        if (!zor::ui::displayAvailable(AppClass::applicationName))                   \
            return 1;                                                                \
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;         \
        return juce::JUCEApplicationBase::main(JUCE_MAIN_FUNCTION_ARGS);             \
    }
