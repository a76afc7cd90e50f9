// A program a test starts as a child process and watches: whether it still
// runs, how it ended (its exit code, or the signal that ended it), and an end
// that lets it clean up. The framework's own child process is no use for
// this: it counts an end by a signal, or a failed wait, as an exit with code 0,
// so a crash would read as a clean exit.
//
// The child ends with the process that started it, however that ends (a
// crash, an abort, a kill, a test run's time-out): the kernel sends it a
// signal when the starting thread is gone. Start children from the thread
// that outlives them (a test's own thread).
//
// A helper tool (xdotool, xwd, convert) runs through runTool(), within a time
// limit of the test's own: one that hangs is killed, with whatever it started,
// and the test hears which tool it was, instead of waiting for the test run's
// time-out.
#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace zortest {

class ChildProgram
{
public:
    ChildProgram() = default;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Killed if it still runs: no test leaves a program of its own behind.
    ~ChildProgram()
    {
        kill();
        if (output >= 0)
            close(output);
    }

    // Starts `command`: the program (a path, or a name looked up in PATH) and
    // its arguments. Its environment is this process's own, edited by
    // `environment`: "NAME=value" sets NAME, "NAME" alone removes it. Its
    // standard output and error go to the files given (emptied first), else
    // to this process's own.
    bool start(const juce::StringArray& command, const juce::StringArray& environment = {},
               const juce::File& standardOutput = {}, const juce::File& standardError = {})
    {
        return launch(command, environment, standardOutput, standardError, false);
    }

    // Starts `command` as start() does, its standard output coming through
    // readLine() and readAll().
    bool startReadingOutput(const juce::StringArray& command, const juce::StringArray& environment = {})
    {
        return launch(command, environment, {}, {}, true);
    }

    // The signal the child gets should this process end first: SIGKILL
    // unless set before the start. (An X server ended with SIGTERM removes
    // its socket file.)
    void setSignalWhenParentEnds(int signal) { parentEndSignal = signal; }

    // Unless set before the start, the child stays in this process's group.
    // Set, it leads a group of its own, which holds whatever it starts: end()
    // and kill() signal the whole group, and what is left of the group once
    // the child has ended is killed then.
    void setOwnProcessGroup() { ownGroup = true; }

    // Reads its standard output up to the first line's end (or the output's
    // end) into `line`, without the line's end. 0 once that came, ETIMEDOUT
    // when it had not within `timeoutMs`, else the error that stopped the
    // reading; `line` holds what came in any case.
    int readLine(juce::String& line, int timeoutMs) { return readOutput(line, timeoutMs, true); }

    // Reads its standard output to its end (once the child and whatever it
    // started holding it have closed it) into `text`; returns as readLine()
    // does.
    int readAll(juce::String& text, int timeoutMs) { return readOutput(text, timeoutMs, false); }

    // Its process id while it runs (0 before the start and once it has ended).
    pid_t processId() const { return pid; }

    bool isRunning()
    {
        if (pid <= 0)
            return false;
        if (ownGroup)
        {
            // The group is killed before the wait below takes the child's
            // status: until then its id can be no other group's.
            siginfo_t info {};
            const int seen = waitid(P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT);
            if ((seen == 0 && info.si_pid == 0) || (seen != 0 && errno == EINTR))
                return true;
            if (seen == 0)
                ::kill(-pid, SIGKILL);
        }
        int state = 0;
        const pid_t got = waitpid(pid, &state, WNOHANG);
        if (got == 0 || (got < 0 && errno == EINTR))
            return true;
        ended = got == pid ? state : -1;
        pid = 0;
        return false;
    }

    // Polls until it has ended (true) or `timeoutMs` have passed (false).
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

    // The exit code once it has ended (seen by isRunning() or waitForEnd()),
    // or -1 when it is still running or a signal ended it.
    int exitCode() const { return pid == 0 && ended >= 0 && WIFEXITED(ended) ? WEXITSTATUS(ended) : -1; }

    // "exited with code n", "ended by signal n", or why neither is known.
    juce::String howItEnded()
    {
        if (isRunning())
            return "still running";
        if (ended < 0)
            return "lost (its status could not be read)";
        if (WIFSIGNALED(ended))
            return "ended by signal " + juce::String(WTERMSIG(ended));
        return "exited with code " + juce::String(WEXITSTATUS(ended));
    }

    // Asks it to end (SIGTERM) and kills it if it has not within 10 s. An X
    // server ended so removes its socket and lock files; killed, it leaves
    // them behind.
    void end()
    {
        if (isRunning())
        {
            ::kill(ownGroup ? -pid : pid, SIGTERM);
            if (!waitForEnd(10000))
                kill();
        }
    }

    void kill()
    {
        if (isRunning())
        {
            ::kill(ownGroup ? -pid : pid, SIGKILL);
            waitForEnd(10000);
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    // readLine() and readAll(): up to the first line's end or to the output's end.
    int readOutput(juce::String& into, int timeoutMs, bool toLineEnd)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string got;
        int result = output >= 0 ? 0 : EBADF;
        char buffer[4096];
        while (result == 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd ready { output, POLLIN, 0 };
            const int polled = poll(&ready, 1, (int) std::max<decltype(left)>(left, 0));
            if (polled == 0)
                result = ETIMEDOUT;
            else if (polled < 0)
                result = errno == EINTR ? 0 : errno;
            else
            {
                // A line is read a byte at a time, so that nothing after it
                // is taken from the output.
                const ssize_t n = ::read(output, buffer, toLineEnd ? 1 : sizeof buffer);
                if (n == 0 || (n == 1 && toLineEnd && buffer[0] == '\n'))
                    break;
                if (n > 0)
                    got.append(buffer, (size_t) n);
                else
                    result = errno == EINTR ? 0 : errno;
            }
        }
        into = juce::String(got);
        return result;
    }

    bool launch(const juce::StringArray& command, const juce::StringArray& environment,
                const juce::File& standardOutput, const juce::File& standardError, bool captureOutput)
    {
        // Everything the child needs is made before the fork: after it, in a
        // process with threads, the child may call no allocator.
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos)
                env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& edit : environment)
        {
            const std::string e = edit.toStdString();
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

        std::vector<std::string> args;
        for (const auto& a : command)
            args.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string outPath = standardOutput.getFullPathName().toStdString();
        const std::string errPath = standardError.getFullPathName().toStdString();

        // The read end stays with this process only (close-on-exec), so that
        // the output ends when the child and its own children end.
        int fds[2] = { -1, -1 };
        if (captureOutput && pipe2(fds, O_CLOEXEC) != 0)
            return false;

        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            // Ended with its parent; a parent already gone before this took
            // effect ends it here.
            if (prctl(PR_SET_PDEATHSIG, parentEndSignal) != 0 || getppid() != parent)
                _exit(125);
            if (ownGroup && setpgid(0, 0) != 0)
                _exit(125);
            if (captureOutput)
                dup2(fds[1], STDOUT_FILENO);
            if (!outPath.empty() && !redirect(outPath, STDOUT_FILENO))
                _exit(126);
            if (!errPath.empty() && !redirect(errPath, STDERR_FILENO))
                _exit(126);
            // Nothing of the test's own input goes to the child.
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (in >= 0)
                dup2(in, STDIN_FILENO);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        // The group is set on both sides, so that it is there before either
        // goes on (the child's own setting fails this side's once it has
        // gone on to run the command).
        if (pid > 0 && ownGroup && setpgid(pid, pid) != 0 && errno != EACCES)
        {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
        if (captureOutput)
        {
            close(fds[1]);
            if (pid > 0)
                output = fds[0];
            else
                close(fds[0]);
        }
        return pid > 0;
    }

    // In the child: `fd` written into the file at `path`, emptied first.
    static bool redirect(const std::string& path, int fd)
    {
        const int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return f >= 0 && dup2(f, fd) >= 0;
    }

    pid_t pid = 0;
    int parentEndSignal = SIGKILL;
    bool ownGroup = false;
    int ended = -1;   // the wait status once it has ended; -1 when unknown
    int output = -1;  // the read end of its standard output, when captured
};

// Milliseconds as a time limit is said: "30 s", or "2500 ms".
inline juce::String describeTimeLimit(int ms)
{
    return ms % 1000 == 0 ? juce::String(ms / 1000) + " s" : juce::String(ms) + " ms";
}

// What runTool() got: the tool's standard output, and "" or why the run failed.
struct ToolRun
{
    juce::String output;
    juce::String failure;
};

// Runs a helper tool (xdotool, xwd, convert ...) to its end and reads its
// standard output, the two together within `timeLimitMs`. The tool leads a
// process group of its own: one that has not ended within the limit is killed
// with whatever it started, and the failure names the tool and the limit.
// Whatever it leaves in its group is killed once it has ended. Like every
// child here, it ends with this process however that ends.
inline ToolRun runTool(const juce::StringArray& command, const juce::StringArray& environment, int timeLimitMs)
{
    ToolRun run;
    const juce::String tool = command[0].fromLastOccurrenceOf("/", false, false);
    ChildProgram child;
    child.setOwnProcessGroup();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
    if (!child.startReadingOutput(command, environment))
    {
        run.failure = tool + " could not be started";
        return run;
    }
    const int read = child.readAll(run.output, timeLimitMs);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (read == 0 && child.waitForEnd((int) std::max<decltype(left)>(left, 0)))
        return run;
    child.kill();
    if (read == 0 || read == ETIMEDOUT)
        run.failure = tool + " did not end within " + describeTimeLimit(timeLimitMs)
                      + ": killed with whatever it started";
    else
        run.failure = tool + "'s output could not be read (" + juce::String(strerror(read))
                      + "): killed with whatever it started";
    return run;
}

} // namespace zortest
