#include "DisplayCheck.h"

#include <cstdio>
#include <cstdlib>

#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
#define ZOR_DISPLAY_IS_X11 1
#include <X11/Xlib.h>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#else
#define ZOR_DISPLAY_IS_X11 0
#endif

namespace zor::ui {

#if ZOR_DISPLAY_IS_X11
namespace {

// Retries dup2 while a signal interrupts it.
bool duplicateOnto(int from, int to)
{
    int result;
    do
        result = dup2(from, to);
    while (result < 0 && errno == EINTR);
    return result >= 0;
}

// Opens the display without letting the X library print on standard error:
// when the server refuses the connection the library prints the server's
// reason there itself (and an empty line after some). That text comes back in
// `printed`, its lines joined into one and trimmed. Standard error goes to a
// pipe meanwhile; both ends of it never wait, so that a server that sends a
// long reason cannot stall the program (what does not fit is dropped).
//
// The swap of standard error holds for the whole process: this runs first in
// the program's main, before the framework or anything else has started a
// thread, so nothing else writes to standard error (or opens a descriptor)
// meanwhile.
Display* openWithoutPrinting(const char* name, std::string& printed)
{
    std::fflush(stderr);
    int ends[2] = { -1, -1 };
    const int saved = dup(STDERR_FILENO);
    if (saved < 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0 || !duplicateOnto(ends[1], STDERR_FILENO))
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
    // Standard error must not stay on the pipe, whose reading end is closed
    // below: the next write there would raise SIGPIPE. Should it not go back,
    // it goes to /dev/null, and what the program prints on it is lost; should
    // even that fail, the reading end stays open for as long as the program
    // runs (writes to the full pipe then fail without waiting).
    bool offThePipe = duplicateOnto(saved, STDERR_FILENO);
    close(saved);
    if (!offThePipe)
    {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        offThePipe = null >= 0 && duplicateOnto(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }

    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, (size_t) n);
    if (offThePipe)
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
