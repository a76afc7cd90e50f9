// Zor Calibration as a user starts it: the built program on an X server of
// this test's own (so that no other test's window comes in the way), the
// simulated device and room preloaded into it as the run command does, every
// prompt answered from a script (ZOR_UI_SCRIPT), keys typed and the mouse
// clicked with xdotool and the screen taken with xwd. Real time: each run
// waits for the window to appear, for what it does to show and for the
// program to end. Each tool it runs has a time limit: a tool that hangs is
// killed and fails the test, naming the tool and the limit.
#include "analysis/wav.h"
#include "calibration/app/QLYPreferences.h"
#include "child_program.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

juce::File buildFolder()
{
    return juce::File(ZOR_TEST_OUTPUT_DIR).getParentDirectory();
}

juce::File program()
{
    return buildFolder().getChildFile("calibration/ZorCalibration");
}

// The simulated device and sound card with its room, as the run command preloads them.
juce::File simulatedDevice() { return buildFolder().getChildFile("sim/libzor_sim_hid.so"); }
juce::File simulatedSoundCard() { return buildFolder().getChildFile("sim/libzor_sim_audio.so"); }

// The display of this test's X server (":n").
juce::String display;

// The time limit of a run of `tool`: `ms`, unless ZOR_TOOL_TIME_LIMIT_MS_<TOOL>
// (the tool's name in capitals, e.g. ZOR_TOOL_TIME_LIMIT_MS_XWD) sets one for
// that tool alone. The test of a hanging tool gives its stand-in a short
// limit; the real tools it runs meanwhile keep theirs.
int toolTimeLimit(const juce::String& tool, int ms)
{
    const juce::String name = tool.fromLastOccurrenceOf("/", false, false).toUpperCase();
    const juce::String set = juce::SystemStats::getEnvironmentVariable("ZOR_TOOL_TIME_LIMIT_MS_" + name, {});
    return set.getIntValue() > 0 ? set.getIntValue() : ms;
}

// Runs a command (xdotool, xwd, convert) on that display to its end and
// returns its standard output. Like the X server and the program, it ends
// with this test program however that ends. One that has not ended within
// the time limit is killed, with whatever it started, and ends the test as a
// failure that names it: whatever the test would go on to do needs the tools.
juce::String run(const juce::StringArray& command, int timeLimitMs = 20000)
{
    const zortest::ToolRun done =
        zortest::runTool(command, { "DISPLAY=" + display }, toolTimeLimit(command[0], timeLimitMs));
    if (done.failure.isNotEmpty())
        throw std::runtime_error(done.failure.toStdString());
    return done.output;
}

bool haveTools()
{
    return juce::File("/usr/bin/xdotool").existsAsFile() && juce::File("/usr/bin/xwd").existsAsFile()
           && run({ "/bin/sh", "-c", "command -v convert" }).isNotEmpty();
}

class ProgramRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const juce::File& f : { program(), simulatedDevice(), simulatedSoundCard() })
            if (!f.existsAsFile())
                GTEST_SKIP() << "not built: " << f.getFullPathName();
        if (!haveTools() || !juce::File("/usr/bin/Xvfb").existsAsFile())
            GTEST_SKIP() << "Xvfb, xdotool, xwd or convert is missing (scripts/install-deps.sh installs them)";
        home = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("qly-home", "", false);
        ASSERT_TRUE(home.createDirectory());
        simLog = home.getChildFile("sim.log");
        // The run's screenshots, in a folder of its own, so that copies of
        // this test can run side by side.
        shots = home.getChildFile("screenshots");
        ASSERT_TRUE(shots.createDirectory());
        // An X server on the first free display; it writes the number to
        // standard output, all else to its log.
        xserverLog = home.getChildFile("xvfb.log");
        xserver.setSignalWhenParentEnds(SIGTERM);
        ASSERT_TRUE(xserver.startReadingOutput({ "bash", ZOR_X_SERVER_SCRIPT, xserverLog.getFullPathName() }));
        juce::String number;
        const int read = xserver.readLine(number, 60000);
        ASSERT_EQ(read, 0) << (read == ETIMEDOUT ? juce::String("Xvfb did not say its display within 60 s")
                                                 : "Xvfb's display could not be read: " + juce::String(strerror(read)))
                           << ":\n"
                           << xserverLog.loadFileAsString();
        number = number.trim();
        ASSERT_TRUE(number.isNotEmpty()) << "Xvfb did not say its display:\n" << xserverLog.loadFileAsString();
        display = ":" + number;
    }

    void TearDown() override
    {
        if (process != nullptr)
            process->kill();
        xserver.end();
        if (HasFailure() && home.isDirectory())
        {
            // Kept for a look: the screenshots, under the run's own name.
            const juce::File kept = juce::File(ZOR_TEST_OUTPUT_DIR)
                                        .getChildFile("program-runs")
                                        .getChildFile(juce::String(getpid()) + "-"
                                                      + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            kept.getParentDirectory().createDirectory();
            const bool moved = shots.moveFileTo(kept);
            std::cerr << "The X server's log (" << display << "):\n"
                      << xserverLog.loadFileAsString() << "\n"
                      << (moved ? "The screenshots are in " + kept.getFullPathName() : juce::String("No screenshots were kept"))
                      << "\n";
        }
        home.deleteRecursively();
    }

    // Starts the program with the script; online with the simulated unit
    // plugged in, else with it unplugged. Further "NAME=value" settings go
    // into the program's environment.
    void start(const juce::String& script, bool online, const juce::StringArray& environment = {})
    {
        home.getChildFile("script.txt").replaceWithText(script);
        output = home.getChildFile("output-" + juce::String(++runs) + ".txt");
        const juce::String preload = simulatedDevice().getFullPathName() + ":" + simulatedSoundCard().getFullPathName();
        process = std::make_unique<zortest::ChildProgram>();
        // The stand-ins go into the program only, not into the shell that starts it.
        juce::StringArray args { "/usr/bin/env",
                                 "DISPLAY=" + display,
                                 "HOME=" + home.getFullPathName(),
                                 "ZOR_UI_SCRIPT=" + home.getChildFile("script.txt").getFullPathName(),
                                 "ZOR_SIM_STATE=",
                                 "ZOR_SIM_LOG=" + simLog.getFullPathName(),
                                 juce::String("ZOR_SIM_UNPLUGGED=") + (online ? "0" : "1"),
                                 "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0" };
        args.addArray(environment);
        args.addArray({ "/bin/sh", "-c", "export LD_PRELOAD=\"$2\"; exec \"$0\" >\"$1\" 2>&1",
                        program().getFullPathName(), output.getFullPathName(), preload });
        ASSERT_TRUE(process->start(args));
    }

    // The program's window once it is shown with this title and placed, or "".
    // During the start-up the window may already be mapped with its content's
    // size (1024 x 720) at the origin; placing it ends the start-up.
    juce::String waitForWindow(const juce::String& title)
    {
        for (int waited = 0; waited < 120000; waited += 250)
        {
            const auto ids = juce::StringArray::fromLines(
                run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).trim());
            if (!ids.isEmpty() && ids[0].isNotEmpty())
            {
                const juce::String id = ids[ids.size() - 1];
                auto g = geometry(id);
                if (g["WIDTH"] != 1024 || g["HEIGHT"] != 720)
                {
                    // Shown; a key typed at once can still be lost. The
                    // framework may still replace the window's native peer
                    // (a new X window under the same name) while the program
                    // starts: only a window that is still there a second
                    // later is the one to drive.
                    juce::Thread::sleep(1000);
                    const auto again = juce::StringArray::fromLines(
                        run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).trim());
                    if (again.contains(id) && run({ "xdotool", "getwindowname", id }).trim() == title)
                        return id;
                    continue;
                }
            }
            if (!process->isRunning())
                break;
            juce::Thread::sleep(250);
        }
        return {};
    }

    // X, Y, WIDTH and HEIGHT of a window.
    static std::map<juce::String, int> geometry(const juce::String& window)
    {
        std::map<juce::String, int> out;
        for (const auto& line :
             juce::StringArray::fromLines(run({ "xdotool", "getwindowgeometry", "--shell", window })))
            if (line.contains("="))
                out[line.upToFirstOccurrenceOf("=", false, false)] =
                    line.fromFirstOccurrenceOf("=", false, false).getIntValue();
        return out;
    }

    // Types a key combination into the focused window and lets it act.
    static void press(const juce::String& window, const juce::String& keys)
    {
        run({ "xdotool", "windowfocus", window });
        juce::Thread::sleep(200);
        run({ "xdotool", "key", "--clearmodifiers", keys });
        juce::Thread::sleep(1500);
    }

    // A left click at (x, y) of the window's content as a hand makes it: the
    // pointer rests a moment before the press and the button is held a
    // moment (a pop-up menu takes only an item it has seen the pointer over
    // and a press it has seen).
    static void click(const juce::String& window, int x, int y)
    {
        const auto g = geometry(window);
        run({ "xdotool", "mousemove", "--sync", juce::String(g.at("X") + x), juce::String(g.at("Y") + y),
              "sleep", "0.3", "mousedown", "1", "sleep", "0.15", "mouseup", "1" });
    }

    // Polls until the condition holds (true) or the time is up (false). The
    // pointer moves by a pixel back and forth meanwhile, as a hand on the
    // mouse does: X events that arrived while the program was busy can wait
    // in its X client library until the next one comes in.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        for (int waited = 0;; waited += 200)
        {
            if (condition())
                return true;
            if (waited >= timeoutMs || !process->isRunning())
                return false;
            run({ "xdotool", "mousemove_relative", "--", (waited / 200) % 2 == 0 ? "1" : "-1", "0" });
            juce::Thread::sleep(200);
        }
    }

    // Types keys (again, at most three times, as a key can be lost) until the
    // screenshot `name` shows main tab `tab` in front, waiting up to 20 s after
    // each; the last screenshot is left in `screen`.
    bool pressUntilTabInFront(const juce::String& window, const juce::String& keys, int tab,
                              const juce::String& name, juce::Image& screen);

    // The whole screen, written into the test output folder and loaded.
    juce::Image screenshot(const juce::String& name)
    {
        const juce::File file = shots.getChildFile(name + ".png");
        const juce::File dump = shots.getChildFile(name + ".xwd");
        file.deleteFile();
        // Each tool started here itself (not under a shell), so that each
        // ends with this test program.
        run({ "xwd", "-root", "-out", dump.getFullPathName() }, 30000);
        run({ "convert", "xwd:" + dump.getFullPathName(), file.getFullPathName() }, 30000);
        dump.deleteFile();
        return juce::ImageFileFormat::loadFrom(file);
    }

    // Quits with ctrl+Q (typed again while the program runs, at most three
    // times, as a key can be lost); the exit code, or -1 when it keeps running.
    int quitWithKeys(const juce::String& window)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            press(window, "ctrl+q");
            if (process->waitForEnd(20000))
                return process->exitCode();
        }
        return -1;
    }

    // What the program printed, and how it ended if it has; every line of the
    // script host's failures.
    juce::String printed() const
    {
        return output.loadFileAsString() + "\n[the program: " + process->howItEnded() + "]";
    }
    juce::StringArray scriptFailures() const
    {
        juce::StringArray out;
        for (const auto& line : juce::StringArray::fromLines(printed()))
            if (line.startsWith("ui script:"))
                out.add(line);
        return out;
    }

    // The calibration-mode writes the simulated unit took, as "1,0": 1 on, 0 off.
    juce::String calibrationModeWrites() const
    {
        juce::StringArray out;
        for (const auto& line : juce::StringArray::fromLines(simLog.loadFileAsString()))
            if (line.contains("app write (2,20) [") && !line.contains("REFUSED"))
                out.add(juce::String(line.fromFirstOccurrenceOf("[", false, false)
                                         .upToFirstOccurrenceOf("]", false, false)
                                         .getHexValue32()));
        return out.joinIntoString(",");
    }

    juce::PropertiesFile::Options preferencesOptions() const
    {
        auto o = QLYPreferences::defaultOptions();
        o.folderName = home.getChildFile(".config/kestrovan-qly").getFullPathName();
        return o;
    }

    zortest::ChildProgram xserver;
    juce::File home, simLog, output, xserverLog, shots;
    std::unique_ptr<zortest::ChildProgram> process;
    int runs = 0;
};

const char* const kOfflineScript = "box|Can not connect to Zor|Continue Offline\n"
                                   "box|Zor model|Zor 8\n"
                                   "dialog|Choose Loudspeaker Setup|Continue\n"
                                   "task|Processing Data...\n";

// The front tab of a tab bar is filled with the accent colour, the others
// white: the tab (0.., left to right) with the most accent pixels within its
// columns and the bar's rows (window coordinates).
int frontTabAmong(const juce::Image& screen, const std::map<juce::String, int>& window,
                  const std::vector<juce::Range<int>>& columns, juce::Range<int> rows)
{
    int front = -1, most = 20;
    for (int tab = 0; tab < (int) columns.size(); ++tab)
    {
        int count = 0;
        for (int x = columns[(size_t) tab].getStart(); x < columns[(size_t) tab].getEnd(); ++x)
            for (int y = rows.getStart(); y < rows.getEnd(); ++y)
                count += screen.getPixelAt(window.at("X") + x, window.at("Y") + y).getARGB() == 0xff63a8ffu ? 1 : 0;
        if (count > most)
        {
            most = count;
            front = tab;
        }
    }
    return front;
}

// The main tabs under the menu bar: "Measurement", "Tuning", "Testing".
int frontTabIn(const juce::Image& screen, const std::map<juce::String, int>& window)
{
    return frontTabAmong(screen, window, { { 10, 110 }, { 125, 170 }, { 182, 230 } }, { 0, 60 });
}

bool ProgramRun::pressUntilTabInFront(const juce::String& window, const juce::String& keys, int tab,
                                      const juce::String& name, juce::Image& screen)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        press(window, keys);
        const bool shown = waitUntil([&] {
            screen = screenshot(name);
            return screen.isValid() && frontTabIn(screen, geometry(window)) == tab;
        }, 20000);
        if (shown)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(ProgramRun, OfflineStartKeysQuitAndRestartWithStoredGeometry)
{
    start(kOfflineScript, false);
    const juce::String window = waitForWindow("Zor Calibration - offline");
    ASSERT_TRUE(window.isNotEmpty()) << printed();
    auto g = geometry(window);
    // First start: 1402 wide, raised from the content's 720 to 730, centred.
    EXPECT_EQ(g["WIDTH"], 1402);
    EXPECT_EQ(g["HEIGHT"], 730);
    EXPECT_EQ(g["X"], (1920 - 1402) / 2);

    const struct { const char* keys; int tab; const char* name; } steps[] = {
        { "ctrl+k", 1, "calibration_program_tuning" },
        { "ctrl+a", 2, "calibration_program_testing" },
        { "ctrl+m", 0, "calibration_program_measurement" },
    };
    for (const auto& s : steps)
    {
        juce::Image screen;
        EXPECT_TRUE(pressUntilTabInFront(window, s.keys, s.tab, s.name, screen)) << s.name;
    }

    EXPECT_EQ(quitWithKeys(window), 0) << printed();
    EXPECT_TRUE(scriptFailures().isEmpty()) << scriptFailures().joinIntoString("\n");
    EXPECT_EQ(calibrationModeWrites(), "");
    {
        QLYPreferences stored(preferencesOptions());
        EXPECT_EQ(stored.getLastWindowWidth(), 1402);
        EXPECT_EQ(stored.getLastWindowHeight(), 730);
        // Seed another geometry for the next start.
        stored.setLastWindowX(120);
        stored.setLastWindowY(90);
        stored.setLastWindowWidth(1380);
        stored.setLastWindowHeight(800);
    }

    start(kOfflineScript, false);
    const juce::String again = waitForWindow("Zor Calibration - offline");
    ASSERT_TRUE(again.isNotEmpty()) << printed();
    g = geometry(again);
    EXPECT_EQ(g["X"], 120);
    EXPECT_EQ(g["Y"], 90);
    EXPECT_EQ(g["WIDTH"], 1380);
    EXPECT_EQ(g["HEIGHT"], 800);
    EXPECT_EQ(quitWithKeys(again), 0) << printed();
    EXPECT_TRUE(scriptFailures().isEmpty()) << scriptFailures().joinIntoString("\n");
}

TEST_F(ProgramRun, OnlineStartKeepsCalibrationModeOnUntilQuit)
{
    start("task|Reading data from Zor...\ntask|Processing Data...\n", true);
    const juce::String window = waitForWindow("Zor Calibration");
    ASSERT_TRUE(window.isNotEmpty()) << printed();
    EXPECT_EQ(run({ "xdotool", "getwindowname", window }).trim(), "Zor Calibration");
    EXPECT_EQ(calibrationModeWrites(), "1");
    // The window paints its first tab as the front one (waiting for the first
    // paint; the geometry is read again each time, as the window is placed
    // after it is first mapped).
    int front = -1;
    for (int attempt = 0; attempt < 20 && front != 0; ++attempt)
    {
        juce::Thread::sleep(500);
        front = frontTabIn(screenshot("calibration_program_online"), geometry(window));
    }
    EXPECT_EQ(front, 0);

    EXPECT_EQ(quitWithKeys(window), 0) << printed();
    EXPECT_TRUE(scriptFailures().isEmpty()) << scriptFailures().joinIntoString("\n");
    EXPECT_EQ(calibrationModeWrites(), "1,0");
}

namespace {

// The measurement modes the simulated unit was set to (the mode is the
// write's sub-address), in order.
juce::StringArray measurementModeWrites(const juce::File& simLog)
{
    juce::StringArray out;
    for (const auto& line : juce::StringArray::fromLines(simLog.loadFileAsString()))
        if (line.contains("app write (0,4) sub ") && !line.contains("REFUSED"))
            out.add(juce::String(line.fromFirstOccurrenceOf(" sub ", false, false).getIntValue()));
    return out;
}

// Where the program's controls are, in window coordinates: the menu bar and
// the main tab bar take the top 54 pixels; the pages' layouts are fixed.
constexpr int pageTop = 24 + 30;
const juce::Point<int> measurementTab { 60, 39 }, tuningTab { 147, 39 }, testingTab { 206, 39 };

// The results page: "Save Graph", its result tabs (x centres, and the columns
// that show which one is in front) and the inside of the graph (its left
// part: the tuning pane beside the page takes the rest of the width).
const juce::Point<int> saveGraphButton { 310, pageTop + 76 };
constexpr int resultTabRow = 170;
const int resultTabCentres[] = { 47, 110, 160, 239, 319, 385 };
const std::vector<juce::Range<int>> resultTabColumns { { 20, 75 },   { 95, 128 },  { 142, 180 },
                                                       { 195, 285 }, { 300, 338 }, { 352, 420 } };
const char* const resultTabNames[] = { "overview", "detail", "decay", "time_domain", "clarity", "distortion" };
const juce::Rectangle<int> graphInside { 60, 285, 640, 375 };

// The rows of the graph's inside that hold a pixel of exactly this colour: a
// flat curve covers one or two, a measured response many.
int rowsWithColour(const juce::Image& screen, const std::map<juce::String, int>& window, juce::uint32 argb)
{
    const juce::Image::BitmapData pixels(screen, juce::Image::BitmapData::readOnly);
    int rows = 0;
    for (int y = graphInside.getY(); y < graphInside.getBottom(); ++y)
        for (int x = graphInside.getX(); x < graphInside.getRight(); ++x)
            if (pixels.getPixelColour(window.at("X") + x, window.at("Y") + y).getARGB() == argb)
            {
                ++rows;
                break;
            }
    return rows;
}

// The rows of the graph's inside that hold a curve's pixel of any colour:
// white or clearly coloured (the background and the grid are grey).
int rowsWithCurves(const juce::Image& screen, const std::map<juce::String, int>& window)
{
    const juce::Image::BitmapData pixels(screen, juce::Image::BitmapData::readOnly);
    int rows = 0;
    for (int y = graphInside.getY(); y < graphInside.getBottom(); ++y)
        for (int x = graphInside.getX(); x < graphInside.getRight(); ++x)
        {
            const juce::Colour c = pixels.getPixelColour(window.at("X") + x, window.at("Y") + y);
            const int high = std::max({ c.getRed(), c.getGreen(), c.getBlue() });
            const int low = std::min({ c.getRed(), c.getGreen(), c.getBlue() });
            if (c.getARGB() == 0xffffffffu || high - low > 100)
            {
                ++rows;
                break;
            }
        }
    return rows;
}

// The value of key in [section] of a project file, or "".
juce::String projectValue(const juce::File& file, const juce::String& section, const juce::String& key)
{
    juce::String current;
    for (const auto& line : juce::StringArray::fromLines(file.loadFileAsString()))
    {
        const juce::String t = line.trim();
        if (t.startsWithChar('['))
            current = t.removeCharacters("[]");
        else if (current == section && t.upToFirstOccurrenceOf("=", false, false).trim() == key)
            return t.fromFirstOccurrenceOf("=", false, false).trim().unquoted();
    }
    return {};
}

std::vector<float> readWav(const juce::File& file, wav_format& format)
{
    std::vector<float> samples;
    wav_file* w = wav_open(file.getFullPathName().toRawUTF8(), WAV_READ, &format);
    if (w == nullptr)
        return samples;
    samples.resize((size_t) format.frames * (size_t) format.channels);
    samples.resize((size_t) wav_read_frames(w, samples.data(), format.frames) * (size_t) format.channels);
    wav_close(w);
    return samples;
}

}  // namespace

TEST_F(ProgramRun, TestingTabStartsAndStopsATone)
{
    // The changed signal is a change of the project: quitting asks about it.
    start("task|Reading data from Zor...\ntask|Processing Data...\n"
          "box|Do you want to save the changes you made?|Don't Save\n",
          true);
    const juce::String window = waitForWindow("Zor Calibration");
    ASSERT_TRUE(window.isNotEmpty()) << printed();

    juce::Image testingTab;
    ASSERT_TRUE(pressUntilTabInFront(window, "ctrl+a", 2, "calibration_program_testing_tab", testingTab));

    // The page fills the window below its tabs: the signal box's middle lies
    // 210 from the left and 138 above the bottom, "Start/Stop"'s 60 from the
    // right and 42 above the bottom.
    const auto g = geometry(window);
    auto clickAt = [&](int x, int y) {
        run({ "xdotool", "mousemove", "--window", window, juce::String(x), juce::String(y), "click", "1" });
        juce::Thread::sleep(800);
    };
    clickAt(210, g.at("HEIGHT") - 138);
    // The popup opens on "Pink Noise"; "Tone" is eleven items further.
    for (int i = 0; i < 11; ++i)
        run({ "xdotool", "key", "Down" });
    run({ "xdotool", "key", "Return" });
    juce::Thread::sleep(800);

    // A popup still open on a busy machine takes the next click: click again
    // until the device has been switched.
    const int modeWritesBefore = measurementModeWrites(simLog).size();
    juce::StringArray modes;
    for (int attempt = 0; attempt < 3 && modes.size() <= modeWritesBefore; ++attempt)
    {
        clickAt(g.at("WIDTH") - 60, g.at("HEIGHT") - 42);
        juce::Thread::sleep(1500);
        modes = measurementModeWrites(simLog);
    }
    const juce::Image playing = screenshot("calibration_program_testing_tone");
    ASSERT_TRUE(playing.isValid());
    // The device routes the test loudspeaker while the tone plays.
    ASSERT_GT(modes.size(), modeWritesBefore) << printed();
    EXPECT_NE(modes[modes.size() - 1], "0");

    const int playingWrites = modes.size();
    for (int attempt = 0; attempt < 3 && modes.size() == playingWrites; ++attempt)
    {
        clickAt(g.at("WIDTH") - 60, g.at("HEIGHT") - 42);
        juce::Thread::sleep(1000);
        modes = measurementModeWrites(simLog);
    }
    ASSERT_GT(modes.size(), playingWrites) << printed();
    EXPECT_EQ(modes[modes.size() - 1], "0");
    screenshot("calibration_program_testing_stopped");

    EXPECT_EQ(quitWithKeys(window), 0) << printed();
    EXPECT_TRUE(scriptFailures().isEmpty()) << scriptFailures().joinIntoString("\n");
}

// A new user's first measurement: online on the simulated unit (two
// loudspeakers, FL and FR) and room, "Standard" positions (nine), the
// shortest sweep the page offers, a test sweep, Measure with every position
// prompt answered, then the results on "Tuning" (the Overview's two curves
// and every other view drawn); "Save Graph" and the project saved with its
// recordings. The sound card runs at four times real
// speed, which still leaves the engine's poll time to switch the loudspeakers
// in the silence between sweeps; the microphone moves on at every start, as
// the user carrying it would.
TEST_F(ProgramRun, MeasurementOnTheMeasurementTabFillsTheTuningTab)
{
    const juce::File graphFile = home.getChildFile("overview.png");
    const juce::File projectFile = home.getChildFile("room.zorc");
    juce::String script = "task|Reading data from Zor...\n"
                          "task|Processing Data...\n"
                          "# the shorter sweep sets the analysis up again\n"
                          "task|Processing Data...\n"
                          "task|Test Sweep...\n";
    for (int position = 1; position <= 9; ++position)
        script << "box|Measuring|Continue\ntask|Measuring...\n";
    script << "# All measurements done.\n"
              "box|Measuring|Continue\n"
              "task|Processing Data...\n"
              "save|Save graph image as...|" << graphFile.getFullPathName() << "\n"
              "save|Save measurement data as...|" << projectFile.getFullPathName() << "\n";
    start(script, true, { "ZOR_SIM_AUDIO_SPEED=4", "ZOR_SIM_AUDIO_MIC_FOLLOW=1" });
    const juce::String window = waitForWindow("Zor Calibration");
    ASSERT_TRUE(window.isNotEmpty()) << printed();
    // The window is placed after it is first mapped: its geometry holds once
    // its first tab is painted there.
    std::map<juce::String, int> g;
    ASSERT_TRUE(waitUntil([&] {
        g = geometry(window);
        return frontTabIn(screenshot("calibration_run_start"), g) == 0;
    }, 20000));
    const int w = g.at("WIDTH");
    // The unit's measurement modes so far, as "2,3,0": 2 + the loudspeaker's connector, 0 off.
    const auto modes = [&] { return measurementModeWrites(simLog).joinIntoString(","); };

    // Brings a tab to the front by clicking it, again when the click was lost
    // (as one can be while the program starts); the screen once it shows.
    juce::Image screen;
    const auto showTab = [&](juce::Point<int> tab, const std::function<bool()>& inFront) {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            click(window, tab.x, tab.y);
            if (waitUntil(inFront, 5000))
                return true;
        }
        return false;
    };
    const auto showMainTab = [&](juce::Point<int> tab, int index, const juce::String& name) {
        return showTab(tab, [&] {
            screen = screenshot(name);
            return screen.isValid() && frontTabIn(screen, g) == index;
        });
    };

    // Before measuring, the Overview shows the flat ideal responses.
    ASSERT_TRUE(showMainTab(tuningTab, 1, "calibration_run_tuning_unmeasured")) << printed();
    EXPECT_LE(rowsWithCurves(screen, g), 4);
    ASSERT_TRUE(showMainTab(measurementTab, 0, "calibration_run_measurement_start")) << printed();

    // "Standard" from the positions box (its list opens below it). A list
    // left open without taking the click is closed with Escape and opened
    // again.
    const auto listOpen = [] {
        return run({ "xdotool", "search", "--onlyvisible", "--name", "^menu$" }).trim().isNotEmpty();
    };
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt)
    {
        click(window, 116, pageTop + 140);
        ASSERT_TRUE(waitUntil(listOpen, 10000));
        screenshot("calibration_run_positions_list");
        click(window, 100, pageTop + 165);
        chosen = waitUntil([&] { return !listOpen(); }, 3000);
        if (!chosen)
        {
            run({ "xdotool", "key", "Escape" });
            ASSERT_TRUE(waitUntil([&] { return !listOpen(); }, 10000));
        }
    }
    ASSERT_TRUE(chosen);

    // The sweep length slider to its left end (1 s), then the test sweep on
    // FL: the unit routes the sweep to connector 0 and back to normal.
    click(window, w - 221, pageTop + 252);
    click(window, w - 73, pageTop + 441);
    EXPECT_TRUE(waitUntil([&] { return modes() == "2,0"; }, 30000)) << modes();
    screenshot("calibration_run_test_sweep");

    // Measure: at each of the nine positions FL, then FR, then FL again for
    // the next position; the unit back to normal at the end.
    const juce::uint32 started = juce::Time::getMillisecondCounter();
    click(window, w - 121, pageTop + 588);
    juce::String expected = "2,0,2";
    for (int position = 0; position < 9; ++position)
        expected << ",3,2";
    expected << ",0";
    ASSERT_TRUE(waitUntil([&] { return modes().length() >= expected.length(); }, 120000))
        << modes() << "\n" << printed();
    EXPECT_EQ(modes(), expected);
    std::printf("measuring took %.1f s\n", (juce::Time::getMillisecondCounter() - started) / 1000.0);
    screenshot("calibration_run_measured");

    // "Tuning": the Overview draws the measured responses of FL (white) and
    // FR (red), no longer flat.
    ASSERT_TRUE(showMainTab(tuningTab, 1, "calibration_run_tuning_overview"));
    const bool curves = waitUntil([&] {
        screen = screenshot("calibration_run_tuning_overview");
        return rowsWithColour(screen, g, 0xffff0000) >= 20 && rowsWithColour(screen, g, 0xffffffff) >= 20;
    }, 20000);
    EXPECT_TRUE(curves) << "rows with FL: " << rowsWithColour(screen, g, 0xffffffff)
                        << ", with FR: " << rowsWithColour(screen, g, 0xffff0000);

    // "Save Graph" writes the Overview as a picture.
    click(window, saveGraphButton.x, saveGraphButton.y);
    juce::Image graph;
    EXPECT_TRUE(waitUntil([&] {
        graph = juce::ImageFileFormat::loadFrom(graphFile);
        return graph.isValid();
    }, 15000)) << printed();
    if (graph.isValid())
    {
        EXPECT_GT(graph.getWidth(), 400);
        EXPECT_GT(graph.getHeight(), 200);
        int marked = 0;
        for (int y = 0; y < graph.getHeight(); y += 2)
            for (int x = 0; x < graph.getWidth(); x += 2)
                marked += graph.getPixelAt(x, y).getBrightness() < 0.9f ? 1 : 0;
        EXPECT_GT(marked, 500);
    }

    // Every other result view in turn draws the measurement too.
    for (int tab = 1; tab < 6; ++tab)
    {
        const juce::String name = juce::String("calibration_run_tuning_") + resultTabNames[tab];
        EXPECT_TRUE(showTab({ resultTabCentres[tab], resultTabRow }, [&] {
            screen = screenshot(name);
            return frontTabAmong(screen, g, resultTabColumns, { resultTabRow - 10, resultTabRow + 12 }) == tab;
        })) << resultTabNames[tab];
        EXPECT_TRUE(rowsWithCurves(screen, g) >= 20
                    || waitUntil([&] { return rowsWithCurves(screen = screenshot(name), g) >= 20; }, 10000))
            << resultTabNames[tab] << ": curves in " << rowsWithCurves(screen, g) << " rows";
    }
    EXPECT_TRUE(showMainTab(testingTab, 2, "calibration_run_testing"));

    // The project saved with ctrl+S holds the measurement: nine positions,
    // FL and FR, the 1 s sweep and its 1 s pad, and the recordings.
    press(window, "ctrl+s");
    EXPECT_TRUE(waitUntil([&] { return projectFile.existsAsFile(); }, 15000)) << printed();
    EXPECT_EQ(projectValue(projectFile, "measurement", "measurement_wav"), "1");
    EXPECT_EQ(projectValue(projectFile, "measurement", "mic_pos_preset"), "1");
    EXPECT_EQ(projectValue(projectFile, "measurement", "nchan_mic"), "9");
    EXPECT_EQ(projectValue(projectFile, "measurement", "nchan_spk"), "2");
    EXPECT_EQ(projectValue(projectFile, "measurement", "names_spk_1"), "FL");
    EXPECT_EQ(projectValue(projectFile, "measurement", "names_spk_2"), "FR");
    EXPECT_EQ(projectValue(projectFile, "measurement", "sweep_len_s").getFloatValue(), 1.0f);
    EXPECT_EQ(projectValue(projectFile, "measurement", "sweep_pad_s").getFloatValue(), 1.0f);
    EXPECT_EQ(projectValue(projectFile, "main", "spk_include").getLargeIntValue(), 3);

    wav_format format {};
    const std::vector<float> excitation = readWav(home.getChildFile("room_excitation.wav"), format);
    const int len = 2 * 48000;
    EXPECT_EQ(excitation.size(), (size_t) len);
    const std::vector<float> recorded = readWav(home.getChildFile("room_measurement.wav"), format);
    ASSERT_EQ(recorded.size(), (size_t) 9 * 2 * len);
    // Every loudspeaker was heard at every position.
    for (int segment = 0; segment < 9 * 2; ++segment)
    {
        float peak = 0.0f;
        for (int t = 0; t < len; ++t)
            peak = std::max(peak, std::fabs(recorded[(size_t) segment * len + (size_t) t]));
        EXPECT_GT(peak, 0.05f) << "position " << segment / 2 + 1 << ", loudspeaker " << segment % 2 + 1;
    }

    EXPECT_EQ(quitWithKeys(window), 0) << printed();
    EXPECT_TRUE(scriptFailures().isEmpty()) << scriptFailures().joinIntoString("\n");
    EXPECT_EQ(calibrationModeWrites(), "1,0");
}

namespace {

// ---- The "Tuning" tab edits the unit live ------------------------------------------------

// Where the Tuning page's column lies on the screen, found from the splitter
// bar: a 5 px column of 0xff808080 as high as the page.
struct PaneColumn
{
    int splitterX = -1, top = -1, bottom = -1;
    int x() const { return splitterX + 5; }
    int height() const { return bottom - top + 1; }
};

PaneColumn findPaneColumn(const juce::Image& screen, const std::map<juce::String, int>& window)
{
    const juce::Colour grey(0xff808080);
    const int x0 = window.at("X"), y0 = window.at("Y");
    // Per column: how many pixels are the bar's grey, and the first and last of them.
    std::vector<PaneColumn> columns;
    std::vector<int> counts;
    for (int x = x0; x < x0 + window.at("WIDTH"); ++x)
    {
        PaneColumn c;
        c.splitterX = x;
        int count = 0;
        for (int y = y0; y < y0 + window.at("HEIGHT"); ++y)
            if (screen.getPixelAt(x, y) == grey)
            {
                c.top = c.top < 0 ? y : c.top;
                c.bottom = y;
                ++count;
            }
        columns.push_back(c);
        counts.push_back(count);
    }
    // The bar: five neighbouring columns, grey over most of the page (grid lines
    // are one pixel wide); it runs from its last grey pixel up through its arrow.
    for (size_t i = 0; i + 5 <= columns.size(); ++i)
        if (std::all_of(counts.begin() + static_cast<long>(i), counts.begin() + static_cast<long>(i) + 5,
                        [](int n) { return n > 300; }))
        {
            PaneColumn c = columns[i];
            const int x = c.splitterX + 2;
            c.bottom = columns[i + 2].bottom;
            int y = c.bottom;
            // (the arrow's edges blend white into the grey)
            const auto onBar = [](juce::Colour p) {
                return p.getRed() == p.getGreen() && p.getGreen() == p.getBlue() && p.getRed() >= 0x80;
            };
            while (y > y0 && onBar(screen.getPixelAt(x, y - 1)))
                --y;
            c.top = y;
            return c;
        }
    return {};
}

bool bright(juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150;
}

// Little-endian 16-bit words of a log line's payload ("[0A 1B ...]").
std::vector<int> payloadBytes(const juce::String& line)
{
    std::vector<int> out;
    const auto hex = line.fromFirstOccurrenceOf("[", false, false).upToFirstOccurrenceOf("]", false, false);
    for (const auto& b : juce::StringArray::fromTokens(hex, " ", ""))
        if (b.isNotEmpty())
            out.push_back(b.getHexValue32());
    return out;
}

}  // namespace

class TuningRun : public ProgramRun
{
protected:
    // A press at one point, moves through the others and the release at the last.
    void drag(const std::vector<juce::Point<int>>& points)
    {
        juce::StringArray cmd { "xdotool", "mousemove", juce::String(points.front().x), juce::String(points.front().y),
                                "sleep", "0.3", "mousedown", "1" };
        for (const auto& p : points)
            cmd.addArray({ "sleep", "0.4", "mousemove", juce::String(p.x), juce::String(p.y) });
        cmd.addArray({ "sleep", "0.4", "mouseup", "1" });
        run(cmd, 60000);
        juce::Thread::sleep(2000);
    }
    void clickAt(juce::Point<int> p)
    {
        run({ "xdotool", "mousemove", juce::String(p.x), juce::String(p.y), "sleep", "0.3", "click", "1" });
        juce::Thread::sleep(2000);
    }
    // Waits (up to 30 s of a slow, loaded machine) until the condition holds,
    // nudging the pointer as the base's wait does.
    bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return ProgramRun::waitUntil(condition, timeoutMs);
    }
    // The gain in dB of the last output gain write, or -999 without one.
    double lastGainSent() const
    {
        const auto b = payloadBytes(lastWrite("(4,0)"));
        return b.size() >= 2 ? (static_cast<int16_t>(b[0] | (b[1] << 8)) - 1920) * 0.05 : -999.0;
    }
    // The frequency of the last EQ cell write, or 0 without one.
    int lastBandFrequencySent() const
    {
        const auto b = payloadBytes(lastWrite("(6,0)"));
        return b.size() >= 9 ? b[2] | (b[3] << 8) : 0;
    }
    // The last write the unit took to a parameter, e.g. "(4,0)"; empty when none.
    juce::String lastWrite(const juce::String& parameter) const
    {
        juce::String last;
        for (const auto& line : juce::StringArray::fromLines(simLog.loadFileAsString()))
            if (line.contains("app write " + parameter) && !line.contains("REFUSED"))
                last = line;
        return last;
    }
};

TEST_F(TuningRun, DraggingOnTheTuningTabEditsTheUnitLive)
{
    {
        QLYPreferences stored(preferencesOptions());
        stored.setLastWindowX(0);
        stored.setLastWindowY(0);
        stored.setLastWindowWidth(1500);
        stored.setLastWindowHeight(1000);
    }
    // The EQ button's menu is answered with "New" > "Bell" (type 5); the edits
    // are not saved at the end.
    start("task|Reading data from Zor...\ntask|Processing Data...\nmenu|5\n"
          "box|Do you want to save the changes you made?|Don't Save\n",
          true);
    const juce::String window = waitForWindow("Zor Calibration");
    ASSERT_TRUE(window.isNotEmpty()) << printed();
    auto g = geometry(window);

    juce::Image screen;
    ASSERT_TRUE(pressUntilTabInFront(window, "ctrl+k", 1, "calibration_program_tuning_pane", screen));
    g = geometry(window);   // placed by now
    const PaneColumn column = findPaneColumn(screen, g);
    ASSERT_GE(column.splitterX, 0) << "no splitter bar on the screen";
    const int paneWidth = g["X"] + g["WIDTH"] - column.x();
    EXPECT_GT(paneWidth, 500) << "window " << g["X"] << "," << g["Y"] << " " << g["WIDTH"] << "x" << g["HEIGHT"]
                              << ", splitter at " << column.splitterX << ", " << column.top << ".." << column.bottom;

    // The strips' name labels, one per 24 px row below the panel's top.
    const int stripsTop = column.top + 40 + 32;
    int strips = 0;
    while (strips < 16 && bright(screen.getPixelAt(column.x() + 16, stripsTop + 24 * strips + 12)))
        ++strips;
    ASSERT_GT(strips, 0) << "splitter at " << column.splitterX << ", " << column.top << ".." << column.bottom;

    // Drag the first strip's gain slider from its left part to its right end.
    const int gainX = column.x() + 6 + 8 + 168, gainY = stripsTop + 12;
    drag({ { gainX + 30, gainY }, { gainX + 60, gainY }, { gainX + 90, gainY }, { gainX + 112, gainY } });
    EXPECT_TRUE(waitUntil([this] { return lastGainSent() > 10.0; })) << lastWrite("(4,0)");

    // A new bell band from the EQ button's menu, then its frequency dragged up.
    const int gainDelayHeight = std::clamp(column.height() - 5 - 510, 64, 40 + 24 * strips);
    const int eqTop = column.top + 40 + gainDelayHeight;
    clickAt({ column.x() + 6 + 16 + 126, eqTop + 68 + 12 });
    ASSERT_TRUE(waitUntil([this] { return lastBandFrequencySent() == 2000; })) << "no band was sent\n" << printed();
    const int bellType = payloadBytes(lastWrite("(6,0)"))[8];
    const int sliderX = column.x() + 6 + 296, sliderWidth = paneWidth - 12 - 304 - 60, freqY = eqTop + 32 + 12;
    drag({ { sliderX + sliderWidth / 2, freqY }, { sliderX + sliderWidth * 2 / 3, freqY },
           { sliderX + sliderWidth - 20, freqY } });
    EXPECT_TRUE(waitUntil([this] { return lastBandFrequencySent() > 4000; })) << lastWrite("(6,0)");
    EXPECT_EQ(payloadBytes(lastWrite("(6,0)"))[8], bellType) << "the band keeps its type";
    screen = screenshot("calibration_program_tuning_edited");

    // Collapse the pane with the splitter bar and open it again.
    const auto paneWidthOnScreen = [&](const juce::String& picture) {
        return g["X"] + g["WIDTH"] - findPaneColumn(screenshot(picture), g).x();
    };
    // A click the busy program lets pass is given again, as a user would.
    const auto clickUntil = [&](juce::Point<int> at, int width, const juce::String& picture) {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            clickAt(at);
            if (waitUntil([&] { return paneWidthOnScreen(picture) == width; }, 10000))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(clickUntil({ column.splitterX + 2, column.top + 60 }, 144, "calibration_program_tuning_minimised"));
    EXPECT_TRUE(clickUntil({ g["X"] + g["WIDTH"] - 144 - 3, column.top + 60 }, paneWidth,
                           "calibration_program_tuning_reopened"));

    EXPECT_EQ(quitWithKeys(window), 0) << printed();
    EXPECT_TRUE(scriptFailures().isEmpty()) << scriptFailures().joinIntoString("\n");
}
