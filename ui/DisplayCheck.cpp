#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>

#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
#define ZOR_DISPLAY_IS_X11 1
#include <X11/Xlib.h>
#else
#define ZOR_DISPLAY_IS_X11 0
#endif

namespace zor::ui {

std::string displayProblem(const char* programName)
{
#if ZOR_DISPLAY_IS_X11
    const std::string program = programName != nullptr ? programName : "This program";
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr)
        return program + ": no X display is set (DISPLAY is unset)";
    if (*name == 0)
        return program + ": no X display is set (DISPLAY is empty)";
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return program + ": cannot open the X display \"" + name + "\"";
    XCloseDisplay(display);
    return {};
#else
    (void)programName;
    return {};
#endif
}

bool displayAvailable(const char* programName)
{
    const std::string problem = displayProblem(programName);
    if (problem.empty())
        return true;
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::fflush(stderr);
    return false;
}

} // namespace zor::ui
