// Measurement projects whose save or open meets a disk that fails: what the
// boxes say (the file, the error, whether the previous project is as it
// was), what a failure while giving up leaves for the next open, which
// journals of other projects an open or a save settles, and a read-only
// folder holding an unfinished save. The calls of the C library that fail
// are this test's own, failing on the files of the project's folder only.
#include "project_fixture.h"

#include "calibration/engine/SaveJournal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Calls that fail: while a rule is armed, a call of its kind on a file of
// the armed folder whose name contains the rule's part fails with its
// error. Everything else goes to the C library.
enum class Call { write, fwrite, fclose, fsync, openCreate, openRead, unlinkat, rename, remove };

struct Rule
{
    Call call;
    std::string part;  // "": every file of the folder
    int error;
};

struct Faults
{
    static inline std::string folder;  // "/": none armed
    static inline std::vector<Rule> rules;
    static inline int hits = 0;

    Faults(const juce::File& dir, std::vector<Rule> r)
    {
        folder = dir.getFullPathName().toStdString() + "/";
        rules = std::move(r);
        hits = 0;
    }
    ~Faults()
    {
        rules.clear();
        folder.clear();
    }
};

// The error of an armed rule for the call on that path, or 0.
int faultFor(Call call, const std::string& path)
{
    if (Faults::rules.empty() || path.compare(0, Faults::folder.size(), Faults::folder) != 0)
        return 0;
    const std::string name = path.substr(Faults::folder.size());
    for (const Rule& r : Faults::rules)
        if (r.call == call && name.find('/') == std::string::npos && name.find(r.part) != std::string::npos) {
            ++Faults::hits;
            return r.error;
        }
    return 0;
}

std::string pathOfFd(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string pathAt(int at, const char* name)
{
    if (name[0] == '/')
        return name;
    return (at == AT_FDCWD ? std::string() : pathOfFd(at)) + "/" + name;
}

int faultForFd(Call call, int fd)
{
    return Faults::rules.empty() ? 0 : faultFor(call, pathOfFd(fd));
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t bytes)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (const int error = faultForFd(Call::write, fd)) {
        errno = error;
        return -1;
    }
    return next(fd, data, bytes);
}

// Sample writes only: past the longest header a recording has.
size_t fwrite(const void* data, size_t size, size_t count, FILE* f)
{
    static const auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (!Faults::rules.empty() && ::ftello(f) > 68)
        if (const int error = faultForFd(Call::fwrite, ::fileno(f))) {
            errno = error;
            return 0;
        }
    return next(data, size, count, f);
}

// The file is closed; its last flush is what fails.
int fclose(FILE* f)
{
    static const auto next = real<int (*)(FILE*)>("fclose");
    const int error = Faults::rules.empty() ? 0 : faultForFd(Call::fclose, ::fileno(f));
    const int rc = next(f);
    if (error != 0) {
        errno = error;
        return EOF;
    }
    return rc;
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    if (const int error = faultForFd(Call::fsync, fd)) {
        errno = error;
        return -1;
    }
    return next(fd);
}

#define ZOR_FAULT_OPENAT(name)                                                                  \
    int name(int at, const char* path, int flags, ...)                                          \
    {                                                                                           \
        ZOR_OPEN_MODE(flags, mode)                                                              \
        static const auto next = real<int (*)(int, const char*, int, ...)>(#name);              \
        if (!Faults::rules.empty())                                                             \
            if (const int error = faultFor((flags & O_CREAT) != 0 ? Call::openCreate : Call::openRead, \
                                           pathAt(at, path))) {                                 \
                errno = error;                                                                  \
                return -1;                                                                      \
            }                                                                                   \
        return next(at, path, flags, mode);                                                     \
    }
ZOR_FAULT_OPENAT(openat)
ZOR_FAULT_OPENAT(openat64)

#define ZOR_FAULT_FOPEN(name)                                                                          \
    FILE* name(const char* path, const char* mode)                                                     \
    {                                                                                                  \
        static const auto next = real<FILE* (*)(const char*, const char*)>(#name);                     \
        if (!Faults::rules.empty())                                                                    \
            if (const int error = faultFor(std::strpbrk(mode, "wa") != nullptr ? Call::openCreate : Call::openRead, \
                                           pathAt(AT_FDCWD, path))) {                                  \
                errno = error;                                                                         \
                return nullptr;                                                                        \
            }                                                                                          \
        return next(path, mode);                                                                       \
    }
ZOR_FAULT_FOPEN(fopen)
ZOR_FAULT_FOPEN(fopen64)

int unlinkat(int at, const char* path, int flags) __THROW
{
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    if (!Faults::rules.empty())
        if (const int error = faultFor(Call::unlinkat, pathAt(at, path))) {
            errno = error;
            return -1;
        }
    return next(at, path, flags);
}

int renameat(int fromAt, const char* from, int toAt, const char* to) __THROW
{
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (!Faults::rules.empty())
        if (const int error = faultFor(Call::rename, pathAt(fromAt, from))) {
            errno = error;
            return -1;
        }
    return next(fromAt, from, toAt, to);
}

int renameat2(int fromAt, const char* from, int toAt, const char* to, unsigned int flags) __THROW
{
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (!Faults::rules.empty())
        if (const int error = faultFor(Call::rename, pathAt(fromAt, from))) {
            errno = error;
            return -1;
        }
    return next(fromAt, from, toAt, to, flags);
}

int remove(const char* path) __THROW
{
    static const auto next = real<int (*)(const char*)>("remove");
    if (const int error = faultFor(Call::remove, pathAt(AT_FDCWD, path))) {
        errno = error;
        return -1;
    }
    return next(path);
}

}  // extern "C"

namespace {

using namespace project_test;
using zor::ui::Match;

const char* const kSaveErrorTitle = "An error occured while saving the measurement.\n";
const char* const kSaveErrorText = "Please try to save again in a different directory.";
const char* const kUnchanged = "The previously saved files of the project are unchanged.";

std::string hexOf(const std::string& name)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : name) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string pathOf(const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

class SaveJournalFaults : public ProjectFiles
{
protected:
    // room.zorc saved with a measurement, then measured again: the next
    // save writes all three files. `previous` holds the folder's files.
    void savedThenMeasuredAgain()
    {
        ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
        room = file("room.zorc");
        ASSERT_NO_FATAL_FAILURE(saveThenMeasureAgain(room, previous));
        project().mixer.gain_trim[0] = -3.0f;
    }

    // A save of room.zorc stopped after its journal step `stopAt`, as a
    // crash leaves it; the folder's files then.
    std::map<std::string, std::string> stoppedSave(int stopAt)
    {
        putContents(dir, previous);
        engine->measurementWavWritten = false;
        EXPECT_TRUE(saveKilledAfterStep(*engine, stopAt));
        return contentsOf(dir);
    }

    // The journal of a save of `project` (a file of the folder) that stopped
    // before it was ready: it names the project file's temporary and new
    // recordings at the names of `project`'s recordings. The temporaries
    // are made too. The files it put in the folder.
    std::map<std::string, std::string> unfinishedSaveOf(const std::string& project)
    {
        const std::string stem = juce::File(dir.getFullPathName() + "/" + project)
                                     .getFileNameWithoutExtension()
                                     .toStdString();
        const std::string mainTemp = "." + project + "-saving.tmp";
        std::map<std::string, std::string> files {{mainTemp, "[a project being saved]\n"}};
        std::string journal = "zor save journal 1\nmain " + hexOf(mainTemp) + "\n";
        for (const char* kind : {"_excitation.wav", "_measurement.wav"}) {
            const std::string target = stem + kind;
            const std::string fresh = "." + target + "-saving.tmp";
            files[fresh + ".tmp"] = "a recording being written";
            journal += "file " + hexOf(target) + " " + hexOf(fresh) + " -\n";
        }
        files["." + project + "-journal"] = journal;
        return files;
    }

    void put(const std::map<std::string, std::string>& files)
    {
        for (const auto& [name, bytes] : files)
            ASSERT_TRUE(file(name.c_str()).replaceWithData(bytes.data(), bytes.size())) << name;
    }

    juce::File room;
    std::map<std::string, std::string> previous;
};

// A save onto a full disk or into a read-only folder fails wherever the
// disk first refuses: the box keeps its text and adds the file, the error
// and that the previous project is unchanged; nothing of the save stays.
TEST_F(SaveJournalFaults, AFailedSaveNamesTheFileTheErrorAndKeepsThePreviousProject)
{
    ASSERT_NO_FATAL_FAILURE(savedThenMeasuredAgain());
    const struct
    {
        const char* what;
        Rule rule;
        const char* step;   // as the box says it
        const char* file;   // the file named
    } cases[] = {
        {"the journal's write, full disk", {Call::write, ".room.zorc-journal", ENOSPC}, "write", ".room.zorc-journal"},
        {"the journal's creation, read-only folder",
         {Call::openCreate, ".room.zorc-journal", EROFS},
         "create",
         ".room.zorc-journal"},
        {"a recording's write, full disk",
         {Call::fwrite, ".room_measurement.wav-saving.tmp.tmp", ENOSPC},
         "write",
         ".room_measurement.wav-saving.tmp.tmp"},
        {"a recording's creation, read-only folder",
         {Call::openCreate, ".room_excitation.wav-saving.tmp.tmp", EROFS},
         "create",
         ".room_excitation.wav-saving.tmp.tmp"},
        {"the project file's last flush, full disk",
         {Call::fclose, ".room.zorc-saving.tmp", ENOSPC},
         "write",
         ".room.zorc-saving.tmp"},
        {"the project file's flush to the disk, full disk",
         {Call::fsync, ".room.zorc-saving.tmp", ENOSPC},
         "flush",
         ".room.zorc-saving.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putContents(dir, previous);
        engine->measurementWavWritten = false;
        ui.expectBox(kSaveErrorTitle,
                     std::string(kSaveErrorText) + "\nCould not " + c.step + " " + pathOf(file(c.file)) + ": "
                         + std::strerror(c.rule.error) + "\n" + kUnchanged)
            .press("OK");
        {
            const Faults faults(dir, {c.rule});
            EXPECT_TRUE(engine->saveMeasurement());  // not cancelled: the box says how it ended
            EXPECT_GT(Faults::hits, 0);
        }
        ui.expectAllAnswered();
        EXPECT_TRUE(contentsOf(dir) == previous) << "the folder changed";
    }

    // A first save under a new name has no previous project to keep: the box
    // does not claim one.
    const juce::File fresh = file("new.zorc");
    engine->projectPath = fresh.getFullPathName();
    ui.expectBox(kSaveErrorTitle, std::string(kSaveErrorText) + "\nCould not write "
                                      + pathOf(file(".new.zorc-journal")) + ": " + std::strerror(ENOSPC))
        .press("OK");
    {
        const Faults faults(dir, {{Call::write, ".new.zorc-journal", ENOSPC}});
        EXPECT_TRUE(engine->saveMeasurement());
        EXPECT_GT(Faults::hits, 0);
    }
    ui.expectAllAnswered();
    EXPECT_FALSE(fresh.exists());
}

// The writer of a recording whose flush fails cannot remove its temporary
// either: the save keeps its journal, which names it, and says so; the next
// open removes it with the rest of the save, and nothing else.
TEST_F(SaveJournalFaults, ATemporaryTheWriterCouldNotRemoveIsClearedByTheNextOpen)
{
    ASSERT_NO_FATAL_FAILURE(savedThenMeasuredAgain());
    const struct
    {
        const char* recording;
        int error;
    } cases[] = {{".room_excitation.wav-saving.tmp.tmp", EIO}, {".room_measurement.wav-saving.tmp.tmp", ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording);
        putContents(dir, previous);
        engine->measurementWavWritten = false;
        ui.expectBox(kSaveErrorTitle,
                     "The save did not go through, and what it had begun could not all be cleared away:\nCould not "
                     "write "
                         + pathOf(file(c.recording)) + ": " + std::strerror(c.error)
                         + "\nThis is finished when the project is next opened or saved. Please check the disk, then "
                           "save again.\n"
                         + kUnchanged)
            .press("OK");
        {
            const Faults faults(dir, {{Call::fsync, c.recording, c.error}, {Call::remove, c.recording, EIO}});
            EXPECT_TRUE(engine->saveMeasurement());  // not cancelled: the box says how it ended
        }
        ui.expectAllAnswered();
        const std::map<std::string, std::string> left = contentsOf(dir);
        EXPECT_EQ(left.count(c.recording), 1u);
        EXPECT_EQ(left.count(".room.zorc-journal"), 1u);

        ASSERT_TRUE(open(room));
        ui.expectAllAnswered();
        EXPECT_TRUE(contentsOf(dir) == previous) << "the save's files are not all gone";
    }
}

// The project's own journal that cannot be read refuses the save as it
// refuses the open: the box names the file and the error and gives the
// open's advice, never to remove the journal.
TEST_F(SaveJournalFaults, TheOwnJournalUnreadableAtASaveIsNamedWithItsError)
{
    ASSERT_NO_FATAL_FAILURE(savedThenMeasuredAgain());
    const std::map<std::string, std::string> stopped = stoppedSave(1);
    ASSERT_EQ(stopped.count(".room.zorc-journal"), 1u);
    const std::string journal = pathOf(file(".room.zorc-journal"));
    const struct
    {
        bool opening;
        std::string advice;
    } cases[] = {
        {false, "The project was not saved, as its files may be a mix of two saves. Please check the disk, then save "
                "again."},
        {true, "The project was not opened, as its files may be a mix of two saves. Please check the disk, then open "
               "the project again."},
    };
    for (const auto& c : cases)
        for (const int error : {EIO, EACCES}) {
            SCOPED_TRACE(std::string(c.opening ? "open, " : "save, ") + std::strerror(error));
            putContents(dir, stopped);
            ui.expectBox(c.opening ? "ERROR!" : kSaveErrorTitle,
                         "An unfinished save of this project was found, but it could not be read:\n" + journal + "\n"
                             + std::strerror(error) + ".\n" + c.advice)
                .press("OK");
            {
                const Faults faults(dir, {{Call::openRead, ".room.zorc-journal", error}});
                if (c.opening)
                    EXPECT_FALSE(engine->loadMeasurement(room.getFullPathName()));
                else
                    EXPECT_TRUE(engine->saveMeasurement());
            }
            ui.expectAllAnswered();
            EXPECT_TRUE(contentsOf(dir) == stopped) << "the folder changed";
        }
}

// Which journals of missing projects the open and the save of room.zorc
// settle: those whose recordings have room's names (the same stem with any
// extension, or none), never those of another stem. One of another stem
// stays as it is; unreadable, it is named with its error in a warning of
// the open and blocks neither the open nor the save. One that could name
// room's recordings and cannot be read refuses both.
TEST_F(SaveJournalFaults, OnlyJournalsThatCanNameTheProjectsRecordingsAreSettledByIt)
{
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    measure(0.5f);
    room = file("room.zorc");
    ASSERT_TRUE(saveAs(room));
    const std::map<std::string, std::string> base = contentsOf(dir);

    const struct
    {
        const char* project;  // missing; its journal is planted
        bool settled;
    } cases[] = {
        {"room", true},       {"room.old", true},   {"room.ZORC", true},
        {"other.zorc", false}, {"Room.zorc", false}, {"room2.zorc", false},
    };
    for (const auto& c : cases)
        for (const bool bySave : {false, true}) {
            SCOPED_TRACE(std::string(c.project) + (bySave ? ", room saved" : ", room opened"));
            putContents(dir, base);
            const std::map<std::string, std::string> planted = unfinishedSaveOf(c.project);
            ASSERT_NO_FATAL_FAILURE(put(planted));
            if (bySave) {
                engine->projectPath = room.getFullPathName();
                engine->hasSavedState = true;
                engine->measurementWavWritten = true;
                EXPECT_TRUE(engine->saveMeasurement());
            } else {
                ASSERT_TRUE(open(room));
            }
            ui.expectAllAnswered();
            std::map<std::string, std::string> expected = base;
            if (!c.settled)
                expected.insert(planted.begin(), planted.end());
            std::map<std::string, std::string> found = contentsOf(dir);
            found["room.zorc"] = expected["room.zorc"];  // rewritten by the save
            EXPECT_TRUE(found == expected) << "the planted save was " << (c.settled ? "not " : "") << "settled";
        }

    // Unreadable: of another stem, a warning; of room's, a refusal.
    for (const int error : {EIO, EACCES})
        for (const auto& c : cases) {
            const bool other = !c.settled;
            for (const bool bySave : {false, true}) {
                SCOPED_TRACE(std::string(c.project) + ", unreadable (" + std::strerror(error) + ")"
                             + (bySave ? ", room saved" : ", room opened"));
                putContents(dir, base);
                const std::map<std::string, std::string> planted = unfinishedSaveOf(c.project);
                ASSERT_NO_FATAL_FAILURE(put(planted));
                const std::string journal = pathOf(file((std::string(".") + c.project + "-journal").c_str()));
                // A journal of another extension is not looked at when it cannot name room's files.
                const bool warned = other && juce::String(c.project).endsWith(".zorc");
                if (!bySave && warned)
                    ui.expectBox("Warning", Match::where(
                                                [journal, error](const std::string& m) {
                                                    return m.find(journal + "\n(it could not be read: "
                                                                  + std::strerror(error) + ").")
                                                        != std::string::npos;
                                                },
                                                "names the journal and the error"))
                        .press("OK");
                if (!other) {
                    const std::string line = "\nCould not read " + journal + ": " + std::strerror(error) + "\n";
                    ui.expectBox(bySave ? kSaveErrorTitle : "ERROR!",
                                 Match::where([line](const std::string& m) { return m.find(line) != std::string::npos; },
                                              "names the journal and the error"))
                        .press("OK");
                }
                {
                    const Faults faults(dir, {{Call::openRead, std::string(".") + c.project + "-journal", error}});
                    if (bySave) {
                        engine->projectPath = room.getFullPathName();
                        engine->hasSavedState = true;
                        engine->measurementWavWritten = true;
                        EXPECT_TRUE(engine->saveMeasurement());
                    } else {
                        if (other)
                            ui.expectTask("Processing Data...");
                        EXPECT_EQ(engine->loadMeasurement(room.getFullPathName()), other);
                    }
                }
                ui.expectAllAnswered();
                std::map<std::string, std::string> expected = base;
                expected.insert(planted.begin(), planted.end());
                std::map<std::string, std::string> found = contentsOf(dir);
                found["room.zorc"] = expected["room.zorc"];
                EXPECT_TRUE(found == expected) << "the unreadable journal's save was changed";
            }
        }
}

// A save stopped half-way, its folder then read-only (a copy on a read-only
// medium, or a folder without write permission): the open cannot finish
// the save and is refused with a box that says so, why, and what to do;
// nothing changes. Once the folder can be written, the open settles it.
TEST_F(SaveJournalFaults, AnUnfinishedSaveInAReadOnlyFolderRefusesTheOpenAndSaysWhatToDo)
{
    ASSERT_NO_FATAL_FAILURE(savedThenMeasuredAgain());
    const std::map<std::string, std::string> stopped = stoppedSave(1);
    ASSERT_EQ(stopped.count(".room.zorc-journal"), 1u);
    const std::string start =
        "The project was not opened: an unfinished save in its folder must be finished first, and the folder cannot "
        "be written:\nCould not ";
    const std::string advice =
        "\nThe files of the project are left as they are. To open it, copy the whole folder to a place that can be "
        "written (a folder on the computer's disk) and open the project there.";
    for (const int error : {EROFS, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        putContents(dir, stopped);
        const std::string cause = ": " + std::string(std::strerror(error));
        ui.expectBox("ERROR!", Match::where(
                                   [=](const std::string& m) {
                                       return m.compare(0, start.size(), start) == 0
                                           && m.find(pathOf(dir) + "/") != std::string::npos
                                           && m.find(cause + advice) != std::string::npos
                                           && m.size() > advice.size()
                                           && m.compare(m.size() - advice.size(), advice.size(), advice) == 0;
                                   },
                                   "says the open was refused, the failure and what to do"))
            .press("OK");
        {
            const Faults faults(dir, {{Call::unlinkat, "", error}, {Call::rename, "", error}});
            EXPECT_FALSE(engine->loadMeasurement(room.getFullPathName()));
            EXPECT_GT(Faults::hits, 0);
        }
        ui.expectAllAnswered();
        EXPECT_TRUE(contentsOf(dir) == stopped) << "the folder changed";
    }
    ASSERT_TRUE(open(room));
    EXPECT_TRUE(contentsOf(dir) == previous);
}

// A socket at the journal's name is not a file: the open says so and goes
// on, as for a link there.
TEST_F(SaveJournalFaults, ASocketAtTheJournalsNameIsNotAFile)
{
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    measure(0.5f);
    room = file("room.zorc");
    ASSERT_TRUE(saveAs(room));
    const juce::File journal = file(".room.zorc-journal");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = pathOf(journal);
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ui.expectBox("Warning", Match::where(
                                [&](const std::string& m) {
                                    return m.find(path + "\n(it, or a file it names, is a link, a folder or something "
                                                         "else that is not a file).")
                                        != std::string::npos;
                                },
                                "says the journal is not a file"))
        .press("OK");
    EXPECT_TRUE(open(room));
    ::close(s);
    ui.expectAllAnswered();
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

}  // namespace
