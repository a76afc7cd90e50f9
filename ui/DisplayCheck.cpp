#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>

#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
#define ZOR_DISPLAY_IS_X11 1
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>
#else
#define ZOR_DISPLAY_IS_X11 0
#endif

namespace zor::ui {

#if ZOR_DISPLAY_IS_X11
namespace {

// Opens the display without letting the X library print on standard error:
// when the server refuses the connection the library prints the server's
// reason there itself (and an empty line after some). That text comes back in
// `printed`, its lines joined into one and trimmed. Standard error goes to a
// pipe meanwhile; both ends of it never wait, so that a server that sends a
// long reason cannot stall the program (what does not fit is dropped).
Display* openWithoutPrinting(const char* name, std::string& printed)
{
    std::fflush(stderr);
    int ends[2] = { -1, -1 };
    const int saved = dup(STDERR_FILENO);
    if (saved < 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0 || dup2(ends[1], STDERR_FILENO) < 0)
    {
        if (saved >= 0)
            close(saved);
        for (int end : ends)
            if (end >= 0)
                close(end);
        return XOpenDisplay(name);
    }
    close(ends[1]);
    Display* display = XOpenDisplay(name);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t) n);
    close(ends[0]);
    for (char c : text)
    {
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (!space && (unsigned char) c < 0x20)
            continue;
        if (space && (printed.empty() || printed.back() == ' '))
            continue;
        printed += space ? ' ' : c;
    }
    while (!printed.empty() && printed.back() == ' ')
        printed.pop_back();
    return display;
}

} // namespace
#endif

std::string displayProblem(const char* programName)
{
#if ZOR_DISPLAY_IS_X11
    const std::string program = programName != nullptr ? programName : "This program";
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr)
        return program + ": no X display is set (DISPLAY is unset)";
    if (*name == 0)
        return program + ": no X display is set (DISPLAY is empty)";
    std::string reason;
    Display* display = openWithoutPrinting(name, reason);
    if (display == nullptr)
        return program + ": cannot open the X display \"" + name + "\"" + (reason.empty() ? "" : " (" + reason + ")");
    // Kept open for as long as the program runs. An X server resets itself
    // when its last client leaves and then closes the connections that were
    // still being made: closed here, it would take the framework's own
    // connection, made a moment later, with it whenever the two meet.
    static Display* checked = nullptr;
    if (checked == nullptr)
        checked = display;
    else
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
