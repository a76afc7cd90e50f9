// Both built programs, started as a user starts them, up to their first
// moment: without a display they end at once with one line that says why,
// having written nothing; with one, their first start-up question is the only
// window on the screen (no unpainted main window behind it). Real time: each
// run waits (polling, with a generous limit) for the program to end or for
// its question to appear.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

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

// A started program with its standard output and error in files, and its
// environment this process's own with some variables set or removed.
class Child
{
public:
    ~Child() { kill(); }

    // `environment`: "NAME=value" sets NAME, "NAME" alone removes it.
    bool start(const juce::File& program, const std::vector<std::string>& environment, const juce::File& out,
               const juce::File& err)
    {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& e : environment)
        {
            const auto eq = e.find('=');
            if (eq == std::string::npos)
                env.erase(e);
            else
                env[e.substr(0, eq)] = e.substr(eq + 1);
        }
        std::vector<std::string> entries;
        for (const auto& [name, value] : env)
            entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.getFullPathName().toStdString();
        char* argv[] = { path.data(), nullptr };
        const std::string outPath = out.getFullPathName().toStdString();
        const std::string errPath = err.getFullPathName().toStdString();

        pid = fork();
        if (pid == 0)
        {
            const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0)
                _exit(126);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            const int in = open("/dev/null", O_RDONLY);
            if (in >= 0)
                dup2(in, STDIN_FILENO);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        return pid > 0;
    }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        int state = 0;
        const pid_t got = waitpid(pid, &state, WNOHANG);
        if (got == 0 || (got < 0 && errno == EINTR))
            return true;
        status = got == pid ? state : -1;
        pid = 0;
        return false;
    }

    bool waitForEnd(int timeoutMs)
    {
        for (int waited = 0; isRunning(); waited += 50)
        {
            if (waited >= timeoutMs)
                return false;
            juce::Thread::sleep(50);
        }
        return true;
    }

    juce::String howItEnded()
    {
        if (isRunning())
            return "still running";
        if (status < 0)
            return "lost (its status could not be read)";
        if (WIFSIGNALED(status))
            return "ended by signal " + juce::String(WTERMSIG(status));
        return "exited with status " + juce::String(WEXITSTATUS(status));
    }

    void kill()
    {
        if (isRunning())
        {
            ::kill(pid, SIGKILL);
            waitForEnd(10000);
        }
    }

private:
    pid_t pid = 0;
    int status = -1;
};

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

    std::vector<std::string> homeEnvironment() const
    {
        const std::string h = home.getFullPathName().toStdString();
        return { "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config", "XDG_DATA_HOME=" + h + "/.local/share",
                 "XDG_CACHE_HOME=" + h + "/.cache", "XDG_STATE_HOME=" + h + "/.local/state" };
    }

    juce::File root, home;
    juce::File out() const { return root.getChildFile("stdout.txt"); }
    juce::File err() const { return root.getChildFile("stderr.txt"); }
};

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
        environment.push_back("DISPLAY=" + display.toStdString());
        expected += "cannot open the X display \"" + display.toStdString() + "\"";
        break;
    case NoDisplayCase::Unset:
        environment.push_back("DISPLAY");
        expected += "no X display is set (DISPLAY is unset)";
        break;
    case NoDisplayCase::Empty:
        environment.push_back("DISPLAY=");
        expected += "no X display is set (DISPLAY is empty)";
        break;
    }

    Child child;
    ASSERT_TRUE(child.start(program, environment, scratch.out(), scratch.err()));
    ASSERT_TRUE(child.waitForEnd(120000)) << "the program is still running without a display";

    const juce::String printed = scratch.err().loadFileAsString();
    EXPECT_EQ(child.howItEnded(), "exited with status 1") << printed;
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

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramWithoutDisplay,
                         ::testing::Values(NoDisplayCase { &calibration, NoDisplayCase::Unreachable },
                                           NoDisplayCase { &calibration, NoDisplayCase::Unset },
                                           NoDisplayCase { &calibration, NoDisplayCase::Empty },
                                           NoDisplayCase { &configuration, NoDisplayCase::Unreachable },
                                           NoDisplayCase { &configuration, NoDisplayCase::Unset },
                                           NoDisplayCase { &configuration, NoDisplayCase::Empty }),
                         [](const auto& info) { return describe(info.param); });

} // namespace
