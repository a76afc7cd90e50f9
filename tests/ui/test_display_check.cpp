// The display check swaps standard error for a pipe while it opens the
// display, for the whole process. However putting it back goes, standard
// error must not be left on that pipe with its reading end closed, where the
// next write would raise SIGPIPE: a put-back that a signal interrupts is
// tried again; one that fails for good leaves standard error on /dev/null;
// should even that fail, a write to standard error still raises no SIGPIPE.
// The failures are made by this program's own dup2, which the check's
// library calls in place of the C library's.
#include "ui/DisplayCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The failures dup2 makes onto standard error while armed: the attempts from
// `firstFailing` on (counted from 1, the swap) fail with `error`, `failing` of
// them (0: all), except those from /dev/null when `spareNull` is set.
struct Faults
{
    bool armed = false;
    int attempts = 0;
    int firstFailing = 0;
    int failing = 0;
    int error = 0;
    bool spareNull = false;
};
Faults faults;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isDevNull(int fd)
{
    struct stat s {}, null {};
    return fstat(fd, &s) == 0 && stat("/dev/null", &null) == 0 && sameFile(s, null);
}

} // namespace

extern "C" int dup2(int from, int to)
{
    if (faults.armed && to == STDERR_FILENO)
    {
        const int attempt = ++faults.attempts;
        const bool failing = attempt >= faults.firstFailing
                             && (faults.failing == 0 || attempt < faults.firstFailing + faults.failing)
                             && !(faults.spareNull && isDevNull(from));
        if (failing)
        {
            errno = faults.error;
            return -1;
        }
    }
    if (from == to)
        return fcntl(from, F_GETFD) < 0 ? -1 : to;
    return dup3(from, to, 0);
}

namespace {

TEST(DisplayCheck, StandardErrorIsNeverLeftOnTheClosedPipe)
{
    ASSERT_TRUE(zor::ui::displayProblem("Display check test").empty()) << "the test's display cannot be opened";
    struct stat original {};
    ASSERT_EQ(fstat(STDERR_FILENO, &original), 0);

    enum class After { original, devNull, notClosedPipe };
    const struct
    {
        const char* name;
        Faults faults;
        After after;
    } cases[] = {
        { "the put-back interrupted once", { true, 0, 2, 1, EINTR, false }, After::original },
        { "the put-back interrupted three times", { true, 0, 2, 3, EINTR, false }, After::original },
        { "the swap interrupted once", { true, 0, 1, 1, EINTR, false }, After::original },
        { "the put-back failing for good", { true, 0, 2, 0, EBADF, true }, After::devNull },
        { "the put-back and /dev/null failing", { true, 0, 2, 0, EBADF, false }, After::notClosedPipe },
    };
    // A write to a pipe without reader then fails with EPIPE instead of
    // ending this program.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int kept = dup(STDERR_FILENO);
        ASSERT_GE(kept, 0);
        faults = c.faults;
        const std::string problem = zor::ui::displayProblem("Display check test");
        const int attempts = faults.attempts;
        faults = {};
        EXPECT_TRUE(problem.empty()) << problem;

        struct stat now {};
        ASSERT_EQ(fstat(STDERR_FILENO, &now), 0);
        switch (c.after)
        {
        case After::original:
            EXPECT_TRUE(sameFile(now, original)) << "standard error was not put back (" << attempts << " attempts)";
            break;
        case After::devNull:
            EXPECT_TRUE(isDevNull(STDERR_FILENO)) << "standard error is not on /dev/null";
            break;
        case After::notClosedPipe:
            EXPECT_TRUE(S_ISFIFO(now.st_mode) && !sameFile(now, original)) << "standard error is not on the pipe";
            break;
        }
        if (!sameFile(now, original))
        {
            errno = 0;
            EXPECT_FALSE(write(STDERR_FILENO, "\n", 1) < 0 && errno == EPIPE)
                << "a write to standard error met a pipe without reader";
        }

        ASSERT_EQ(dup3(kept, STDERR_FILENO, 0), STDERR_FILENO);
        close(kept);
    }
    sigaction(SIGPIPE, &before, nullptr);
}

} // namespace
