// Both built programs, started as a user starts them, up to their first
// moment: without a display they end at once with one line that says why,
// having written nothing; with one, their first start-up question is the only
// window on the screen (no unpainted main window behind it). Real time: each
// run waits (polling, with a generous limit) for the program to end or for
// its question to appear.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "child_program.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

juce::File buildFolder()
{
    return juce::File(ZOR_TEST_OUTPUT_DIR).getParentDirectory();
}

struct Program
{
    const char* name;   // as the program calls itself
    const char* path;   // in the build folder
};

const Program calibration { "Zor Calibration", "calibration/ZorCalibration" };
const Program configuration { "Zor Configuration", "configuration/ZorConfiguration" };

juce::File programFile(const Program& p) { return buildFolder().getChildFile(p.path); }

// A display number that no X server holds (neither its socket nor its lock
// file exists); well above the numbers Xvfb -displayfd hands out.
juce::String freeDisplay()
{
    for (int n = 400 + (int) (getpid() % 400);; ++n)
        if (!juce::File("/tmp/.X11-unix/X" + juce::String(n)).exists()
            && !juce::File("/tmp/.X" + juce::String(n) + "-lock").exists())
            return ":" + juce::String(n);
}

// Everything under a folder, hidden entries included, as relative paths.
juce::StringArray contents(const juce::File& folder)
{
    juce::StringArray out;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
        out.add(entry.getFile().getRelativePathFrom(folder));
    return out;
}

// A scratch folder for one run: an empty home folder (with the settings,
// data and cache folders pointed into it, so that whatever the program writes
// lands there) and, beside it, the files of the program's output.
class Scratch
{
public:
    Scratch()
    {
        root = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zor-start", "", false);
        home = root.getChildFile("home");
        home.createDirectory();
    }
    ~Scratch() { root.deleteRecursively(); }

    juce::StringArray homeEnvironment() const
    {
        const juce::String h = home.getFullPathName();
        return { "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config", "XDG_DATA_HOME=" + h + "/.local/share",
                 "XDG_CACHE_HOME=" + h + "/.cache", "XDG_STATE_HOME=" + h + "/.local/state" };
    }

    juce::File root, home;
    juce::File out() const { return root.getChildFile("stdout.txt"); }
    juce::File err() const { return root.getChildFile("stderr.txt"); }
};

// Starts the program and expects it to end at once with status 1, having
// printed `expected` as its only line and written nothing.
void expectEndWithOneLine(const juce::File& program, const juce::StringArray& environment, const Scratch& scratch,
                          const std::string& expected)
{
    zortest::ChildProgram child;
    ASSERT_TRUE(child.start({ program.getFullPathName() }, environment, scratch.out(), scratch.err()));
    ASSERT_TRUE(child.waitForEnd(120000)) << "the program is still running without a display";

    const juce::String printed = scratch.err().loadFileAsString();
    EXPECT_EQ(child.howItEnded(), "exited with code 1") << printed;
    // Exactly the one line: no assertion, crash or sanitizer report besides
    // it. (A debug build of the framework prints its version first, before
    // the program's main; that line is not the program's.)
    juce::String own = printed;
    if (own.startsWith("JUCE v") && own.upToFirstOccurrenceOf("\n", false, false).length() < 20)
        own = own.fromFirstOccurrenceOf("\n", false, false);
    EXPECT_EQ(own.toStdString(), expected + "\n") << printed;
    EXPECT_EQ(scratch.out().loadFileAsString(), "");
    EXPECT_EQ(contents(scratch.home).joinIntoString(", "), "") << "written into the empty home folder";
}

// ---- Without a display ---------------------------------------------------------

struct NoDisplayCase
{
    const Program* program;
    enum { Unreachable, Unset, Empty } display;
};

std::string describe(const NoDisplayCase& c)
{
    const char* how = c.display == NoDisplayCase::Unreachable ? "NoServer"
                      : c.display == NoDisplayCase::Unset     ? "Unset"
                                                              : "Empty";
    return std::string(c.program == &calibration ? "Calibration" : "Configuration") + "_DisplayIs" + how;
}

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << describe(c); }

class ProgramWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase>
{
};

TEST_P(ProgramWithoutDisplay, EndsWithStatusOneAndOneLineNamingTheDisplayAndWritesNothing)
{
    const auto& c = GetParam();
    const juce::File program = programFile(*c.program);
    if (!program.existsAsFile())
        GTEST_SKIP() << "not built: " << program.getFullPathName();

    Scratch scratch;
    // The sanitizers' settings are the test command's: a report of theirs
    // would come on standard error.
    auto environment = scratch.homeEnvironment();
    const juce::String display = freeDisplay();
    std::string expected = std::string(c.program->name) + ": ";
    switch (c.display)
    {
    case NoDisplayCase::Unreachable:
        environment.add("DISPLAY=" + display);
        expected += "cannot open the X display \"" + display.toStdString() + "\"";
        break;
    case NoDisplayCase::Unset:
        environment.add("DISPLAY");
        expected += "no X display is set (DISPLAY is unset)";
        break;
    case NoDisplayCase::Empty:
        environment.add("DISPLAY=");
        expected += "no X display is set (DISPLAY is empty)";
        break;
    }

    expectEndWithOneLine(program, environment, scratch, expected);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramWithoutDisplay,
                         ::testing::Values(NoDisplayCase { &calibration, NoDisplayCase::Unreachable },
                                           NoDisplayCase { &calibration, NoDisplayCase::Unset },
                                           NoDisplayCase { &calibration, NoDisplayCase::Empty },
                                           NoDisplayCase { &configuration, NoDisplayCase::Unreachable },
                                           NoDisplayCase { &configuration, NoDisplayCase::Unset },
                                           NoDisplayCase { &configuration, NoDisplayCase::Empty }),
                         [](const auto& info) { return describe(info.param); });

// ---- The first start-up question ---------------------------------------------

// An X server of this test's own on the first free display, so that nothing
// but the program's windows is on its screen, and this test's connection to it.
class OwnXServer
{
public:
    ~OwnXServer()
    {
        if (display != nullptr)
            XCloseDisplay(display);
        server.end();
    }

    // Starts the server with further options; connects to it unless told not to.
    bool start(const Scratch& scratch, const juce::StringArray& options = {}, bool connect = true)
    {
        const juce::File number = scratch.root.getChildFile("xvfb-display.txt");
        log = scratch.root.getChildFile("xvfb.log");
        juce::StringArray command { "bash", ZOR_X_SERVER_SCRIPT, log.getFullPathName() };
        command.addArray(options);
        server.setSignalWhenParentEnds(SIGTERM);
        if (!server.start(command, {}, number))
            return false;
        for (int waited = 0; name.isEmpty(); waited += 50)
        {
            const juce::String text = number.loadFileAsString();
            if (text.containsChar('\n'))
                name = ":" + text.trim();
            else if (waited >= 60000 || !server.isRunning())
                return false;
            else
                juce::Thread::sleep(50);
        }
        if (!connect)
            return true;
        display = XOpenDisplay(name.toRawUTF8());
        return display != nullptr;
    }

    // What the server printed (a line for each client that came and went).
    juce::String printed() const { return log.loadFileAsString(); }

    juce::String name;
    Display* display = nullptr;
    juce::File log;

private:
    zortest::ChildProgram server;
};

// A window on the screen (mapped, with every parent mapped).
struct ShownWindow
{
    std::string name;
    int x, y, width, height;

    std::string describe() const
    {
        return "\"" + name + "\" " + std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(x)
               + ", " + std::to_string(y);
    }
};

// The program's windows come and go while they are read: an X error about a
// window that has gone meanwhile is no fault of the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A window's title as the framework sets it (WM_NAME, of type UTF8_STRING,
// which XFetchName does not read).
std::string windowName(Display* display, Window window)
{
    std::string name;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                           &left, &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            name.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    return name;
}

std::vector<ShownWindow> shownWindows(Display* display)
{
    std::vector<ShownWindow> out;
    const auto previous = XSetErrorHandler(ignoreXError);
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable)
                continue;
            out.push_back({ windowName(display, children[i]), a.x, a.y, a.width, a.height });
        }
        if (children != nullptr)
            XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return out;
}

// The whole screen's pixels, row by row.
std::vector<unsigned long> screenPixels(Display* display, int& width, int& height)
{
    const int screen = DefaultScreen(display);
    width = DisplayWidth(display, screen);
    height = DisplayHeight(display, screen);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, (unsigned int) width, (unsigned int) height,
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve((size_t) width * (size_t) height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// How a process used the X server, read off the server's log of clients that
// came and went: how many connections it opened, and how often it then had
// none open (that is, left the server to itself, which a server that resets
// on its last client's leaving would take for its cue).
struct ConnectionsOf
{
    int opened = 0;
    int timesNoneOpen = 0;
};

ConnectionsOf connectionsOf(const juce::String& serverLog, pid_t process)
{
    ConnectionsOf out;
    std::map<juce::String, bool> ours;  // the clients of the moment, by number: the process's own?
    int open = 0;
    for (const auto& line : juce::StringArray::fromLines(serverLog))
    {
        const juce::String client = line.fromFirstOccurrenceOf(": client ", false, false).upToFirstOccurrenceOf(" ", false, false);
        if (client.isEmpty())
            continue;
        if (line.contains(" connected from "))
        {
            const bool own = line.fromLastOccurrenceOf("pid=", false, false).getIntValue() == process;
            ours[client] = own;
            if (own)
            {
                ++out.opened;
                ++open;
            }
        }
        else if (line.endsWith(" disconnected") && ours[client])
        {
            ours[client] = false;
            if (--open == 0)
                ++out.timesNoneOpen;
        }
    }
    return out;
}

class StartUpQuestion : public ::testing::TestWithParam<const Program*>
{
};

// Offline, each program first asks "Can not connect to Zor". While it does,
// that question is the only window mapped on the screen: no main window,
// painted or not, is shown behind the start-up questions. (That is the check
// that counts: a window mapped but not yet painted over the bare root shows
// the root's own pixels.) The screen read back around the question is as it
// was before the program started.
TEST_P(StartUpQuestion, IsTheOnlyWindowOnTheScreen)
{
    const Program& p = *GetParam();
    const juce::File program = programFile(p);
    const juce::File device = buildFolder().getChildFile("sim/libzor_sim_hid.so");
    const juce::File soundCard = buildFolder().getChildFile("sim/libzor_sim_audio.so");
    for (const auto& f : { program, device, soundCard })
        if (!f.existsAsFile())
            GTEST_SKIP() << "not built: " << f.getFullPathName();
    if (!juce::File("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "Xvfb is missing (scripts/install-deps.sh installs it)";

    Scratch scratch;
    OwnXServer x;
    ASSERT_TRUE(x.start(scratch)) << "no X server of the test's own:\n" << x.printed();
    int width = 0, height = 0;
    const auto before = screenPixels(x.display, width, height);
    ASSERT_EQ(before.size(), (size_t) width * (size_t) height);
    ASSERT_TRUE(shownWindows(x.display).empty());

    // Offline: the simulated unit unplugged, preloaded into the program as the
    // run command does; nothing of it persists.
    auto environment = scratch.homeEnvironment();
    environment.add("DISPLAY=" + x.name);
    environment.add("ZOR_SIM_UNPLUGGED=1");
    environment.add("ZOR_SIM_STATE=");
    environment.add("ZOR_UI_SCRIPT");
    environment.add("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    environment.add("LD_PRELOAD=" + device.getFullPathName() + ":" + soundCard.getFullPathName());
    zortest::ChildProgram child;
    ASSERT_TRUE(child.start({ program.getFullPathName() }, environment, scratch.out(), scratch.err()));

    const std::string question = "Can not connect to Zor";
    std::vector<ShownWindow> shown;
    const ShownWindow* asking = nullptr;
    for (int waited = 0; asking == nullptr; waited += 100)
    {
        shown = shownWindows(x.display);
        for (const auto& w : shown)
            if (w.name == question)
                asking = &w;
        if (asking != nullptr)
            break;
        ASSERT_TRUE(child.isRunning()) << "the program " << child.howItEnded() << " before it asked \"" << question
                                       << "\":\n"
                                       << scratch.err().loadFileAsString();
        if (waited >= 120000)
        {
            std::string windows;
            for (const auto& w : shown)
                windows += "\n  " + w.describe();
            FAIL() << "the program did not ask \"" << question << "\"; shown:" << windows << "\nit printed:\n"
                   << scratch.err().loadFileAsString();
        }
        juce::Thread::sleep(100);
    }

    // From its display check on, the program kept a connection to the
    // server open: the framework's own came while the check's was still there.
    const ConnectionsOf connections = connectionsOf(x.printed(), child.processId());
    EXPECT_GE(connections.opened, 2) << x.printed();
    EXPECT_EQ(connections.timesNoneOpen, 0) << x.printed();

    std::string others;
    for (const auto& w : shown)
        if (&w != asking)
            others += (others.empty() ? "" : "; ") + w.describe();
    EXPECT_EQ(others, "") << "shown besides the question " << asking->describe();

    // The screen read back: around the question every pixel is as before.
    int duringWidth = 0, duringHeight = 0;
    const auto during = screenPixels(x.display, duringWidth, duringHeight);
    ASSERT_EQ(during.size(), before.size());
    int changedPixels = 0, left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int column = 0; column < width; ++column)
        {
            const bool inQuestion = column >= asking->x && column < asking->x + asking->width && y >= asking->y
                                    && y < asking->y + asking->height;
            const size_t i = (size_t) y * (size_t) width + (size_t) column;
            if (inQuestion || during[i] == before[i])
                continue;
            ++changedPixels;
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_EQ(changedPixels, 0) << "pixels changed around the question, from " << left << ", " << top << " to "
                                << right << ", " << bottom;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, StartUpQuestion, ::testing::Values(&calibration, &configuration),
                         [](const auto& info) {
                             return std::string(info.param == &calibration ? "Calibration" : "Configuration");
                         });

// ---- An X server that refuses the connection --------------------------------

// An X authority file of one cookie that holds for every display.
bool writeCookieFile(const juce::File& file, const std::vector<unsigned char>& cookie)
{
    juce::MemoryOutputStream out;
    const auto field = [&](const void* data, size_t size) {
        out.writeShortBigEndian((short) size);
        out.write(data, size);
    };
    out.writeShortBigEndian((short) 0xffff); // any address
    field("", 0);                            // the address
    field("", 0);                            // any display number
    field("MIT-MAGIC-COOKIE-1", 18);
    field(cookie.data(), cookie.size());
    return file.replaceWithData(out.getData(), out.getDataSize());
}

struct RefusedCase
{
    const Program* program;
    bool wrongCookie;    // else none at all
    const char* reason;  // the server's, as it gives it
};

std::string describe(const RefusedCase& c)
{
    return std::string(c.program == &calibration ? "Calibration" : "Configuration")
           + (c.wrongCookie ? "_WrongCookie" : "_NoCookie");
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << describe(c); }

class ProgramOnARefusingDisplay : public ::testing::TestWithParam<RefusedCase>
{
};

// The X library prints the server's reason itself (and an empty line after
// some): the program prints its one line, which holds the reason, and only
// that.
TEST_P(ProgramOnARefusingDisplay, EndsWithStatusOneAndOneLineGivingTheServersReason)
{
    const auto& c = GetParam();
    const juce::File program = programFile(*c.program);
    if (!program.existsAsFile())
        GTEST_SKIP() << "not built: " << program.getFullPathName();
    if (!juce::File("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "Xvfb is missing (scripts/install-deps.sh installs it)";

    Scratch scratch;
    const std::vector<unsigned char> cookie { 0x3a, 0x91, 0x07, 0xc4, 0x5e, 0x22, 0xf0, 0x18,
                                              0x6b, 0xd3, 0x49, 0x80, 0x2c, 0xe7, 0x15, 0x9f };
    const juce::File serverCookie = scratch.root.getChildFile("server.auth");
    ASSERT_TRUE(writeCookieFile(serverCookie, cookie));
    OwnXServer x;
    ASSERT_TRUE(x.start(scratch, { "-auth", serverCookie.getFullPathName() }, false))
        << "no X server of the test's own:\n" << x.printed();

    // The server takes its own cookie: the refusal is the cookie's doing.
    XSetAuthorization(const_cast<char*>("MIT-MAGIC-COOKIE-1"), 18,
                      reinterpret_cast<char*>(const_cast<unsigned char*>(cookie.data())), (int) cookie.size());
    Display* withCookie = XOpenDisplay(x.name.toRawUTF8());
    XSetAuthorization(nullptr, 0, nullptr, 0);
    ASSERT_NE(withCookie, nullptr) << x.printed();
    XCloseDisplay(withCookie);

    const juce::File clientCookie = scratch.root.getChildFile("client.auth");
    if (c.wrongCookie)
    {
        std::vector<unsigned char> other = cookie;
        other[0] ^= 0xff;
        ASSERT_TRUE(writeCookieFile(clientCookie, other));
    }
    auto environment = scratch.homeEnvironment();
    environment.add("DISPLAY=" + x.name);
    environment.add("XAUTHORITY=" + clientCookie.getFullPathName());
    expectEndWithOneLine(program, environment, scratch,
                         std::string(c.program->name) + ": cannot open the X display \"" + x.name.toStdString()
                             + "\" (" + c.reason + ")");
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, ProgramOnARefusingDisplay,
    ::testing::Values(
        RefusedCase { &calibration, false, "Authorization required, but no authorization protocol specified" },
        RefusedCase { &calibration, true, "Invalid MIT-MAGIC-COOKIE-1 key" },
        RefusedCase { &configuration, false, "Authorization required, but no authorization protocol specified" },
        RefusedCase { &configuration, true, "Invalid MIT-MAGIC-COOKIE-1 key" }),
    [](const auto& info) { return describe(info.param); });

} // namespace
