// Measurement projects on the scripted host: saving (all three files replaced
// together or not at all, WAV files only for new data, stale ones removed),
// opening (refusals put everything back, warnings for missing parts), revert,
// the unsaved-changes test and the quit prompt.
#include "project_fixture.h"

#include "analysis/wav.h"
#include "calibration/engine/EngineFiles.h"
#include "calibration/engine/SaveRecover.h"
#include "calibration/engine/SaveTesting.h"
#include "calibration/projectfile/qly_project_file.h"
#include "device/zor_transfer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace project_test;

const char* const kSaveTitle = "Save measurement data as...";
const char* const kOpenTitle = "Please select measurement data...";
const char* const kSaveErrorTitle = "An error occured while saving the measurement.\n";
const char* const kSaveErrorText = "Please try to save again in a different directory.";
// The general box of a failed save: its text, then lines that say what failed.
bool isSaveError(const std::string& message)
{
    return message.compare(0, std::strlen(kSaveErrorText), kSaveErrorText) == 0
        && (message.size() == std::strlen(kSaveErrorText) || message[std::strlen(kSaveErrorText)] == '\n');
}
zor::ui::Match saveError()
{
    return zor::ui::Match::where(isSaveError, std::string("starts with ") + kSaveErrorText);
}
const char* const kQuestionTitle = "Do you want to save the changes you made?";
const char* const kQuestionText = "Your changes will be lost if you don't save them.";
const char* const kCannotOpen = "Could not open measurement project.";
// What the boxes about journals that were not used tell the user to do, after
// naming them: the journals stay, hidden, until the user removes them.
const char* const kOwnJournalOpened =
    "The project is opened as its files stand. While that file is there, the project cannot be saved under this "
    "name and this message comes back at every open. If that unfinished save is not needed, remove the file (it "
    "is hidden: its name starts with a dot).";
const char* const kOwnJournalNotSaved =
    "The project was not saved. If that unfinished save is not needed, remove the file (it is hidden: its name "
    "starts with a dot), or save the project under another name.";
const char* const kOtherJournalKept =
    "This message comes back at every open of a project in this folder while that file is there. If that "
    "unfinished save is not needed, remove the file (it is hidden: its name starts with a dot).";
const char* const kOtherJournalsKept =
    "This message comes back at every open of a project in this folder while those files are there. If those "
    "unfinished saves are not needed, remove the files (they are hidden: their names start with a dot).";

// The value of "key = value" in the project file's text, "" when absent.
std::string valueIn(const juce::File& f, const std::string& key)
{
    juce::StringArray lines;
    f.readLines(lines);
    for (const auto& line : lines) {
        const juce::String k = line.upToFirstOccurrenceOf("=", false, false).trim();
        if (k.equalsIgnoreCase(juce::String(key)))
            return line.fromFirstOccurrenceOf("=", false, false).trim().toStdString();
    }
    return {};
}

// Replaces the value of every "key = ..." line of the project file.
void setValueIn(const juce::File& f, const std::string& key, const std::string& value)
{
    juce::StringArray lines;
    f.readLines(lines);
    for (auto& line : lines)
        if (line.upToFirstOccurrenceOf("=", false, false).trim().equalsIgnoreCase(juce::String(key)))
            line = line.upToFirstOccurrenceOf("=", true, false) + " " + juce::String(value);
    ASSERT_TRUE(f.replaceWithText(lines.joinIntoString("\n") + "\n"));
}

// A mono WAV file of n samples at the rate.
void writeWav(const juce::File& f, float rate, int channels, const std::vector<float>& samples)
{
    wav_format format {};
    format.channels = channels;
    format.sample_rate = rate;
    format.sample_format = WAV_PCM_16;
    wav_file* w = wav_open(f.getFullPathName().toRawUTF8(), WAV_WRITE, &format);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(wav_write_frames(w, samples.data(), static_cast<int>(samples.size()) / channels),
              static_cast<int>(samples.size()) / channels);
    ASSERT_EQ(wav_close(w), 0);
}

std::vector<float> readWav(const juce::File& f, wav_format& format)
{
    std::vector<float> samples;
    wav_file* w = wav_open(f.getFullPathName().toRawUTF8(), WAV_READ, &format);
    if (w == nullptr)
        return samples;
    samples.resize(static_cast<size_t>(format.frames) * format.channels);
    samples.resize(static_cast<size_t>(wav_read_frames(w, samples.data(), format.frames)) * format.channels);
    wav_close(w);
    return samples;
}

// Fails renames of this process: the n-th from when it is armed (1 the next
// one), or with `andLater` that one and every later one; the others go to the
// C library. Renames are counted while armed.
struct RenameFault
{
    static inline int failAt = 0;
    static inline bool failLater = false;
    static inline int seen = 0;
    static inline bool counting = false;
    static inline bool hit = false;

    explicit RenameFault(int n, bool andLater = false)
    {
        failAt = n;
        failLater = andLater;
        seen = 0;
        hit = false;
        counting = true;
    }
    ~RenameFault() { counting = false; }
    int renames() const { return seen; }
    bool failed() const { return hit; }
};

// True when the armed fault takes this rename.
bool renameFails()
{
    if (RenameFault::counting
        && (++RenameFault::seen == RenameFault::failAt
            || (RenameFault::failLater && RenameFault::failAt > 0 && RenameFault::seen > RenameFault::failAt))) {
        RenameFault::hit = true;
        errno = EIO;
        return true;
    }
    return false;
}

// What reaches the disk of one folder, as a power cut could find it: the
// calls of this process that change the folder's entries or flush a file
// or the folder, in order, while armed. A file's bytes are kept as of its
// last flush; entries as of the folder's last flush, and of the changes
// after it as any part that keeps each change with the earlier ones of its
// file (powerCutStates).
struct DiskOp
{
    enum Kind { create, rename, unlink, syncFile, syncFolder };
    Kind kind;
    std::string name, to;  // create, unlink: name; rename: name to `to`
    int file = 0;          // create, syncFile: which file (a number never reused, unlike an inode's)
    std::string bytes;     // syncFile: the file's bytes then
};

struct DiskLog
{
    static inline bool armed = false;
    static inline std::string folder;  // its path, without a trailing '/'
    static inline dev_t device = 0;
    static inline ino_t inode = 0;
    static inline std::vector<DiskOp> ops;
    // The folder's files when it was armed, all on the disk.
    static inline std::map<std::string, int> startNames;
    static inline std::map<int, std::string> startBytes;
    static inline std::map<ino_t, int> files;
    static inline int lastFile = 0;

    static void arm(const std::string& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return;
        folder = path;
        device = st.st_dev;
        inode = st.st_ino;
        ops.clear();
        startNames.clear();
        startBytes.clear();
        files.clear();
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                struct stat f {};
                if (::lstat((path + "/" + name).c_str(), &f) != 0 || !S_ISREG(f.st_mode))
                    continue;
                files[f.st_ino] = ++lastFile;
                startNames[name] = lastFile;
                startBytes[lastFile] = bytesAt(path + "/" + name);
            }
            ::closedir(d);
        }
        armed = true;
    }
    static std::string bytesAt(const std::string& path)
    {
        std::string bytes;
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            char buffer[65536];
            ssize_t n = 0;
            while ((n = ::read(in, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, static_cast<size_t>(n));
            ::close(in);
        }
        return bytes;
    }
    static void disarm() { armed = false; }

    // The plain name in the folder that the call names, or "" for another folder.
    static std::string nameOf(int at, const char* path)
    {
        if (!armed || path == nullptr)
            return {};
        const std::string p = path;
        const size_t slash = p.rfind('/');
        if (slash != std::string::npos)
            return p.substr(0, slash) == folder ? p.substr(slash + 1) : std::string();
        struct stat st {};
        if (at == AT_FDCWD || ::fstat(at, &st) != 0 || st.st_dev != device || st.st_ino != inode)
            return {};
        return p;
    }
    static void add(DiskOp op) { ops.push_back(std::move(op)); }
    static void created(int at, const char* path, bool existed, ino_t made)
    {
        const std::string name = nameOf(at, path);
        if (!name.empty() && !existed) {
            files[made] = ++lastFile;
            add({DiskOp::create, name, {}, lastFile, {}});
        }
    }
    static void renamed(int fromAt, const char* from, int toAt, const char* to)
    {
        const std::string a = nameOf(fromAt, from);
        const std::string b = nameOf(toAt, to);
        if (!a.empty() && !b.empty())
            add({DiskOp::rename, a, b, 0, {}});
    }
    static void removed(int at, const char* path)
    {
        const std::string name = nameOf(at, path);
        if (!name.empty())
            add({DiskOp::unlink, name, {}, 0, {}});
    }
    static void synced(int fd)
    {
        struct stat st {};
        if (!armed || ::fstat(fd, &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev == device && st.st_ino == inode)
                add({DiskOp::syncFolder, {}, {}, 0, {}});
            return;
        }
        if (S_ISREG(st.st_mode) && st.st_dev == device && files.count(st.st_ino) != 0)
            add({DiskOp::syncFile, {}, {}, files.at(st.st_ino), bytesAt("/proc/self/fd/" + std::to_string(fd))});
    }
};

}  // namespace

// Every rename of the product (the save's steps, the WAV writer) passes here.
extern "C" int rename(const char* from, const char* to) __THROW
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (renameFails())
        return -1;
    const int rc = real(from, to);
    if (rc == 0)
        DiskLog::renamed(AT_FDCWD, from, AT_FDCWD, to);
    return rc;
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) __THROW
{
    using Rename = int (*)(int, const char*, int, const char*);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat"));
    if (renameFails())
        return -1;
    const int rc = real(fromFolder, from, toFolder, to);
    if (rc == 0)
        DiskLog::renamed(fromFolder, from, toFolder, to);
    return rc;
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) __THROW
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    if (renameFails())
        return -1;
    const int rc = real(fromFolder, from, toFolder, to, flags);
    if (rc == 0)
        DiskLog::renamed(fromFolder, from, toFolder, to);
    return rc;
}

namespace {

// Opens as openat does, noting a file it made.
using OpenAt = int (*)(int, const char*, int, ...);
using OpenFile = FILE* (*)(const char*, const char*);

int openAtNoting(OpenAt real, int at, const char* path, int flags, mode_t mode)
{
    struct stat st {};
    const bool noting = DiskLog::armed && (flags & O_CREAT) != 0;
    const bool existed = noting && ::fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int fd = real(at, path, flags, mode);
    if (noting && fd >= 0 && ::fstat(fd, &st) == 0)
        DiskLog::created(at, path, existed, st.st_ino);
    return fd;
}

FILE* fopenNoting(OpenFile real, const char* path, const char* mode)
{
    struct stat st {};
    const bool noting = DiskLog::armed && mode != nullptr && std::strpbrk(mode, "wa") != nullptr;
    const bool existed = noting && ::lstat(path, &st) == 0;
    FILE* f = real(path, mode);
    if (noting && f != nullptr && ::fstat(::fileno(f), &st) == 0)
        DiskLog::created(AT_FDCWD, path, existed, st.st_ino);
    return f;
}

}  // namespace

// Every file the save makes and every flush pass here.
extern "C" int openat(int at, const char* path, int flags, ...)
{
    ZOR_OPEN_MODE(flags, mode)
    static const OpenAt real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
    return openAtNoting(real, at, path, flags, mode);
}

extern "C" int openat64(int at, const char* path, int flags, ...)
{
    ZOR_OPEN_MODE(flags, mode)
    static const OpenAt real = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat64"));
    return openAtNoting(real, at, path, flags, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    static const OpenFile real = reinterpret_cast<OpenFile>(dlsym(RTLD_NEXT, "fopen64"));
    return fopenNoting(real, path, mode);
}

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    const int rc = real(fd);
    if (rc == 0)
        DiskLog::synced(fd);
    return rc;
}

namespace {

// While armed, removing a WAV file fails (temporaries, ".tmp", still go).
struct WavRemoveFault
{
    static inline bool armed = false;
    WavRemoveFault() { armed = true; }
    ~WavRemoveFault() { armed = false; }

    static bool fails(const char* path)
    {
        const size_t n = std::strlen(path);
        if (armed && n > 4 && std::strcmp(path + n - 4, ".wav") == 0) {
            errno = EACCES;
            return true;
        }
        return false;
    }
};

}  // namespace

extern "C" int remove(const char* path) __THROW
{
    using Remove = int (*)(const char*);
    static const Remove real = reinterpret_cast<Remove>(dlsym(RTLD_NEXT, "remove"));
    if (WavRemoveFault::fails(path))
        return -1;
    const int rc = real(path);
    if (rc == 0)
        DiskLog::removed(AT_FDCWD, path);
    return rc;
}

extern "C" int unlinkat(int folder, const char* path, int flags) __THROW
{
    using Unlink = int (*)(int, const char*, int);
    static const Unlink real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlinkat"));
    if (WavRemoveFault::fails(path))
        return -1;
    const int rc = real(folder, path, flags);
    if (rc == 0)
        DiskLog::removed(folder, path);
    return rc;
}

namespace {

// Limits the size of any file this process writes (writes past it fail).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_ {};
    void (*previous_)(int) = nullptr;
};

// ---- Save ------------------------------------------------------------------------------

TEST_F(ProjectFiles, SavingWritesThreeFilesAndReopeningGivesTheCurvesWithin16Bits)
{
    start();
    measure();
    const std::vector<float> before = overview(1);
    const std::vector<float> recorded = engineState().measurementBuffer;
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(saveAs(file("room.zorc")));
    EXPECT_TRUE(engine->hasSavedState);
    EXPECT_TRUE(engine->measurementWavWritten);
    EXPECT_EQ(engine->projectPath, file("room.zorc").getFullPathName());
    EXPECT_EQ(prefs.getLastDataFileDirectory(), dir.getFullPathName());
    EXPECT_EQ(shell.titles.back(), "Zor Calibration  -  room");
    EXPECT_EQ(filesIn(dir),
              (std::vector<std::string> {"room.zorc", "room_excitation.wav", "room_measurement.wav"}));
    EXPECT_EQ(valueIn(file("room.zorc"), "measurement_wav"), "1");
    EXPECT_FALSE(QLYDelegate::isProjectModified());

    wav_format format {};
    EXPECT_EQ(readWav(file("room_measurement.wav"), format).size(), recorded.size());
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.sample_rate, 48000.0f);
    EXPECT_EQ(format.bits, 16);

    // Another project in between, then the saved one again.
    engineState().measurementBuffer.clear();
    project().mixer.gain_trim[0] = -7.0f;
    ASSERT_TRUE(open(file("room.zorc")));
    EXPECT_EQ(project().mixer.gain_trim[0], 0.0f);
    const std::vector<float>& reread = engineState().measurementBuffer;
    ASSERT_EQ(reread.size(), recorded.size());
    for (size_t k = 0; k < recorded.size(); ++k)
        ASSERT_NEAR(reread[k], recorded[k], 1.0f / 32768.0f) << k;
    EXPECT_TRUE(engine->measurementWavWritten);
    EXPECT_TRUE(engine->hasSavedState);
    EXPECT_FALSE(QLYDelegate::isProjectModified());

    const std::vector<float> after = overview(1);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_NEAR(after[k], before[k], 0.01f * std::max(1.0f, std::fabs(before[k]))) << k;
}

TEST_F(ProjectFiles, ASecondSaveRewritesOnlyTheProjectFileUntilANewMeasurement)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    // Stand-ins for the WAV files: a save that rewrote them would replace these.
    ASSERT_TRUE(file("room_excitation.wav").replaceWithText("kept"));
    ASSERT_TRUE(file("room_measurement.wav").replaceWithText("kept"));

    project().mixer.gain_trim[1] = -4.5f;
    EXPECT_TRUE(engine->saveMeasurement());  // no chooser
    EXPECT_EQ(file("room_excitation.wav").loadFileAsString(), "kept");
    EXPECT_EQ(file("room_measurement.wav").loadFileAsString(), "kept");
    EXPECT_EQ(valueIn(file("room.zorc"), "measurement_wav"), "1");
    EXPECT_FALSE(QLYDelegate::isProjectModified());

    measure();
    EXPECT_TRUE(QLYDelegate::isProjectModified());
    EXPECT_TRUE(engine->saveMeasurement());
    wav_format format {};
    EXPECT_EQ(readWav(file("room_excitation.wav"), format).size(), engineState().excitationBuffer.size());
    EXPECT_EQ(filesIn(dir),
              (std::vector<std::string> {"room.zorc", "room_excitation.wav", "room_measurement.wav"}));
}

TEST_F(ProjectFiles, SavingWithoutMeasurementDeletesTheWavFilesOfThatName)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));  // the measurement is discarded
    EXPECT_TRUE(QLYDelegate::isProjectModified());

    EXPECT_TRUE(engine->saveMeasurement());
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"room.zorc"}));
    EXPECT_EQ(valueIn(file("room.zorc"), "measurement_wav"), "0");
    EXPECT_FALSE(engine->measurementWavWritten);
}

TEST_F(ProjectFiles, AFailedWriteLeavesThePreviousFilesAndNoTemporaries)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    const auto textSize = static_cast<rlim_t>(file("room.zorc").getSize());
    ASSERT_LT(textSize + 4096, static_cast<rlim_t>(file("room_measurement.wav").getSize()));
    const juce::MemoryBlock text = bytesOf(file("room.zorc"));
    const juce::MemoryBlock excitation = bytesOf(file("room_excitation.wav"));
    const juce::MemoryBlock measurement = bytesOf(file("room_measurement.wav"));

    const struct
    {
        const char* what;
        rlim_t limit;
    } cases[] = {
        {"project text", 1024},
        {"measurement WAV", textSize + 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        project().mixer.gain_trim[0] = -3.0f;  // the files would change
        measure();                             // and the WAV files be written
        ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
        bool result = false;
        {
            FileSizeLimit limit(c.limit);
            result = engine->saveMeasurement();
        }
        EXPECT_TRUE(result);
        EXPECT_TRUE(engine->hasSavedState);
        EXPECT_FALSE(engine->measurementWavWritten);
        EXPECT_TRUE(QLYDelegate::isProjectModified());
        EXPECT_EQ(filesIn(dir),
                  (std::vector<std::string> {"room.zorc", "room_excitation.wav", "room_measurement.wav"}));
        EXPECT_TRUE(bytesOf(file("room.zorc")) == text);
        EXPECT_TRUE(bytesOf(file("room_excitation.wav")) == excitation);
        EXPECT_TRUE(bytesOf(file("room_measurement.wav")) == measurement);
        ui.expectAllAnswered();
    }

    // Without the fault the same save goes through.
    EXPECT_TRUE(engine->saveMeasurement());
    EXPECT_FALSE(bytesOf(file("room.zorc")) == text);
    EXPECT_FALSE(QLYDelegate::isProjectModified());
}

// A save replaces its three files together or not at all: each rename of it
// fails in turn (moving a WAV file into place, setting the previous one
// aside, the project file), and a fresh open then shows the previous project
// with its previous measurement.
TEST_F(ProjectFiles, EachFileStepThatFailsLeavesThePreviousThreeFiles)
{
    start();
    measure(0.5f);
    project().mixer.gain_trim[0] = -1.0f;
    ASSERT_TRUE(saveAs(file("room.zorc")));
    const std::vector<float> previousResponses = engineState().measurementBuffer;
    const std::vector<std::string> three {"room.zorc", "room_excitation.wav", "room_measurement.wav"};
    const juce::MemoryBlock text = bytesOf(file("room.zorc"));
    const juce::MemoryBlock excitation = bytesOf(file("room_excitation.wav"));
    const juce::MemoryBlock measurement = bytesOf(file("room_measurement.wav"));
    const auto putPreviousFilesBack = [&] {
        ASSERT_TRUE(file("room.zorc").replaceWithData(text.getData(), text.getSize()));
        ASSERT_TRUE(file("room_excitation.wav").replaceWithData(excitation.getData(), excitation.getSize()));
        ASSERT_TRUE(file("room_measurement.wav").replaceWithData(measurement.getData(), measurement.getSize()));
    };
    const auto expectPreviousProjectOpens = [&] {
        EXPECT_EQ(filesIn(dir), three);
        EXPECT_TRUE(bytesOf(file("room.zorc")) == text);
        EXPECT_TRUE(bytesOf(file("room_excitation.wav")) == excitation);
        EXPECT_TRUE(bytesOf(file("room_measurement.wav")) == measurement);
        ASSERT_TRUE(open(file("room.zorc")));
        EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
        const std::vector<float>& responses = engineState().measurementBuffer;
        ASSERT_EQ(responses.size(), previousResponses.size());
        for (size_t k = 0; k < responses.size(); k += 97)
            ASSERT_NEAR(responses[k], previousResponses[k], 1.0f / 32768.0f) << k;
    };

    // The edits of each round: a new tuning with a new measurement, or a new
    // tuning without measurement data (the WAV files of the name go).
    const struct
    {
        const char* what;
        bool withMeasurement;
    } edits[] = {{"new measurement", true}, {"measurement discarded", false}};
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        const auto makeEdits = [&] {
            project().mixer.gain_trim[0] = -3.0f;
            if (edit.withMeasurement) {
                measure(0.25f);
            } else {
                ui.expectTask("Processing Data...");
                ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
            }
        };

        // The renames of a save that goes through, counted on a copy of the
        // situation; then the previous files are put back.
        makeEdits();
        int renames = 0;
        {
            RenameFault none(0);
            EXPECT_TRUE(engine->saveMeasurement());
            renames = none.renames();
        }
        ASSERT_FALSE(QLYDelegate::isProjectModified());
        ASSERT_GE(renames, edit.withMeasurement ? 5 : 3);
        putPreviousFilesBack();
        expectPreviousProjectOpens();

        for (int step = 1; step <= renames; ++step) {
            SCOPED_TRACE("rename " + std::to_string(step) + " of " + std::to_string(renames) + " fails");
            makeEdits();
            ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
            bool failed = false;
            {
                RenameFault fault(step);
                EXPECT_TRUE(engine->saveMeasurement());
                failed = fault.failed();
            }
            ui.expectAllAnswered();
            EXPECT_TRUE(failed);
            EXPECT_TRUE(QLYDelegate::isProjectModified());
            EXPECT_EQ(project().mixer.gain_trim[0], -3.0f);
            expectPreviousProjectOpens();
        }

        // Without a fault the new three (or the project file alone) are in place.
        makeEdits();
        EXPECT_TRUE(engine->saveMeasurement());
        if (edit.withMeasurement) {
            EXPECT_EQ(filesIn(dir), three);
            const std::vector<float> saved = engineState().measurementBuffer;
            ASSERT_TRUE(open(file("room.zorc")));
            EXPECT_EQ(engineState().measurementBuffer.size(), saved.size());
        } else {
            EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"room.zorc"}));
            ASSERT_TRUE(open(file("room.zorc")));
            EXPECT_TRUE(engineState().measurementBuffer.empty());
        }
        EXPECT_EQ(project().mixer.gain_trim[0], -3.0f);
        putPreviousFilesBack();
        expectPreviousProjectOpens();
    }
}

// When putting the previous files back fails as well, the alert names each
// file that is not back and where it is kept; those files stay, a project
// that would mix old and new files is not opened, and once renames work
// again the next open puts them back. Every rename from the n-th on fails.
TEST_F(ProjectFiles, PreviousFilesThatCannotBePutBackAreNamedAndKept)
{
    start();
    measure(0.5f);
    project().mixer.gain_trim[0] = -1.0f;
    ASSERT_TRUE(saveAs(file("room.zorc")));
    const std::vector<std::string> three {"room.zorc", "room_excitation.wav", "room_measurement.wav"};
    const juce::MemoryBlock text = bytesOf(file("room.zorc"));
    const juce::MemoryBlock excitation = bytesOf(file("room_excitation.wav"));
    const juce::MemoryBlock measurement = bytesOf(file("room_measurement.wav"));
    const auto makeEdits = [&] {
        project().mixer.gain_trim[0] = -3.0f;
        measure(0.25f);
    };

    makeEdits();
    int renames = 0;
    {
        RenameFault none(0);
        EXPECT_TRUE(engine->saveMeasurement());
        renames = none.renames();
    }
    ASSERT_GE(renames, 7);  // two WAV files closed, two set aside, three renamed in

    bool sawUnrestored = false;
    for (int first = 1; first <= renames; ++first) {
        SCOPED_TRACE("renames from " + std::to_string(first) + " fail");
        for (const auto& f : dir.findChildFiles(juce::File::findFiles, false, "*"))
            f.deleteFile();
        ASSERT_TRUE(file("room.zorc").replaceWithData(text.getData(), text.getSize()));
        ASSERT_TRUE(file("room_excitation.wav").replaceWithData(excitation.getData(), excitation.getSize()));
        ASSERT_TRUE(file("room_measurement.wav").replaceWithData(measurement.getData(), measurement.getSize()));
        makeEdits();

        ui.expectBox(kSaveErrorTitle, zor::ui::Match::any()).press("OK");
        std::string expected;
        {
            RenameFault fault(first, true);
            EXPECT_TRUE(engine->saveMeasurement());
            ui.expectAllAnswered();

            // The previous WAV files that are not back: hidden files with their bytes.
            std::string listed;
            for (const auto& [target, bytes] : {std::pair {"room_excitation.wav", &excitation},
                                                std::pair {"room_measurement.wav", &measurement}}) {
                const auto hidden = dir.findChildFiles(juce::File::findFiles, false, ".*");
                const juce::MemoryBlock* wanted = bytes;
                const auto it = std::find_if(hidden.begin(), hidden.end(),
                                             [&](const juce::File& f) { return bytesOf(f) == *wanted; });
                if (it == hidden.end()) {
                    EXPECT_TRUE(bytesOf(file(target)) == *bytes) << target << " is lost";
                    continue;
                }
                listed += "\n" + file(target).getFullPathName().toStdString() + "\n    is kept as "
                    + it->getFullPathName().toStdString();
            }
            const std::string message = ui.prompts().back().message;
            if (listed.empty()) {
                EXPECT_TRUE(isSaveError(message)) << message;
                EXPECT_EQ(filesIn(dir), three);
                continue;
            }
            sawUnrestored = true;
            EXPECT_EQ(message, "The previous files of the project could not all be put back:\n" + listed);
            expected = "The files of an interrupted save could not all be put back:\n" + listed;

            // Still failing: the open refuses, and the kept files stay.
            const std::vector<std::string> left = filesIn(dir);
            ui.expectBox("ERROR!", expected).press("OK");
            EXPECT_FALSE(engine->loadMeasurement(file("room.zorc").getFullPathName()));
            ui.expectAllAnswered();
            EXPECT_EQ(filesIn(dir), left);
        }

        // Renames work again: the open puts the previous project back together.
        ASSERT_TRUE(open(file("room.zorc")));
        EXPECT_EQ(filesIn(dir), three);
        EXPECT_TRUE(bytesOf(file("room.zorc")) == text);
        EXPECT_TRUE(bytesOf(file("room_excitation.wav")) == excitation);
        EXPECT_TRUE(bytesOf(file("room_measurement.wav")) == measurement);
        EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
    }
    EXPECT_TRUE(sawUnrestored);

    // A previous project without WAV files: the new ones renamed in cannot be
    // removed again after the project file's rename failed.
    for (const auto& f : dir.findChildFiles(juce::File::findFiles, false, "*"))
        f.deleteFile();
    ui.expectTask("Processing Data...");
    ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
    project().mixer.gain_trim[0] = -1.0f;
    ASSERT_TRUE(engine->saveMeasurement());
    const juce::MemoryBlock bare = bytesOf(file("room.zorc"));
    makeEdits();
    const std::string listed = "\n" + file("room_excitation.wav").getFullPathName().toStdString()
        + "\n    holds a new file that could not be removed\n"
        + file("room_measurement.wav").getFullPathName().toStdString()
        + "\n    holds a new file that could not be removed";
    ui.expectBox(kSaveErrorTitle, "The previous files of the project could not all be put back:\n" + listed)
        .press("OK");
    {
        RenameFault fault(5);  // two WAV files closed, two renamed in, then the project file
        WavRemoveFault removes;
        EXPECT_TRUE(engine->saveMeasurement());
        ui.expectBox("ERROR!", "The files of an interrupted save could not all be put back:\n" + listed).press("OK");
        EXPECT_FALSE(engine->loadMeasurement(file("room.zorc").getFullPathName()));
    }
    ui.expectAllAnswered();
    ASSERT_TRUE(open(file("room.zorc")));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"room.zorc"}));
    EXPECT_TRUE(bytesOf(file("room.zorc")) == bare);
    EXPECT_TRUE(engineState().measurementBuffer.empty());
}

// ---- A save cut short ------------------------------------------------------------------

// A name as a journal writes it: the hexadecimal digits of its bytes ("-": none).
std::string hexOf(const std::string& name)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

struct JournalEntry
{
    std::string target, fresh, kept;
};

// A journal in the form a save writes it.
std::string journalText(const std::string& mainTemp, const std::vector<JournalEntry>& entries, bool ready)
{
    std::string text = "zor save journal 1\nmain " + hexOf(mainTemp) + "\n";
    for (const JournalEntry& e : entries)
        text += "file " + hexOf(e.target) + " " + hexOf(e.fresh) + " " + hexOf(e.kept) + "\n";
    return ready ? text + "ready\n" : text;
}

// What an open says of the journal planted for a project that does not
// exist, "room.old" (its recordings would be the project's), which names files
// that are not its own.
std::string ghostJournalWarning(const juce::File& folder)
{
    return "An unfinished save of another project, which does not exist, was found and not used:\n"
        + folder.getChildFile(".room.old-journal").getFullPathName().toStdString()
        + "\n(it names files that do not belong to its project).\n" + kOtherJournalKept;
}

// A save that stops at any file step, as in a crash: the next open of the
// project finds either the previous three files or the new three, never a
// mix, and nothing else in the folder; a save run then leaves exactly its
// own files. Each step in turn, for the ways the three files change.
TEST_F(ProjectFiles, ASaveStoppedAtAnyStepOpensAsThePreviousOrTheNewProject)
{
    // A short sweep: every step opens a project.
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    const juce::File work = file("work");
    const juce::File room = work.getChildFile("room.zorc");
    const juce::File references = file("references");
    ASSERT_NO_FATAL_FAILURE(saveReferences(references));

    // Files of others beside the project, with journals planted for another
    // project and for one that does not exist, naming files that are not
    // theirs: no save or open of the project changes any of them.
    const std::map<std::string, std::string> planted {
        {"other.zorc", "[another project]\n"},
        {"other_measurement.wav", "another project's measurement"},
        {"notes.txt", "the user's notes\n"},
        {".notes.txt-previous.tmp", "planted over the notes\n"},
        {".other.zorc-saving.tmp", "[a planted project]\n"},
        {".other.zorc-journal",
         journalText(".other.zorc-saving.tmp", {{"notes.txt", "", ".notes.txt-previous.tmp"}}, true)},
        {".room.old-saving.tmp", "[a planted project]\n"},
        {".room.old-journal",
         journalText(".room.old-saving.tmp",
                     {{"other.zorc", ".other.zorc-saving.tmp", ""}, {"~zzq", ".~zzq-saving.tmp", ""}}, true)},
    };

    const struct
    {
        const char* what;
        const char* previous;  // null: no project yet
        const char* next;
        bool planted;
    } cases[] = {
        {"new measurement", "previous", "new", false},
        {"measurement discarded", "previous", "new-bare", false},
        {"first measurement", "previous-bare", "new", false},
        {"first save", nullptr, "new", false},
        {"new measurement beside planted journals", "previous", "new", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> before = c.previous != nullptr
            ? contentsOf(references.getChildFile(c.previous))
            : std::map<std::string, std::string> {};
        if (c.planted)
            before.insert(planted.begin(), planted.end());
        // The engine holds the new project, to be saved over the previous files.
        const auto retarget = [&] {
            engine->projectPath = room.getFullPathName();
            engine->hasSavedState = true;
            engine->measurementWavWritten = false;
        };
        const auto prepare = [&] {
            putContents(work, before);
            ASSERT_TRUE(open(references.getChildFile(c.next).getChildFile("room.zorc")));
            retarget();
        };
        prepare();
        ASSERT_TRUE(engine->saveMeasurement());
        const std::map<std::string, std::string> after = contentsOf(work);
        ASSERT_FALSE(after == before);
        if (c.planted)
            for (const auto& [name, bytes] : planted)
                EXPECT_TRUE(after.count(name) != 0 && after.at(name) == bytes) << name;

        std::vector<char> seen;  // 'p' previous, 'n' new, per step
        for (int stopAt = 1;; ++stopAt) {
            SCOPED_TRACE("stopped after step " + std::to_string(stopAt));
            ASSERT_LT(stopAt, 40);

            // The next save completes or undoes the stopped one and leaves its own files.
            prepare();
            const bool stopped = saveKilledAfterStep(*engine, stopAt);
            EXPECT_TRUE(engine->saveMeasurement());
            EXPECT_TRUE(contentsOf(work) == after);

            // The next open sees one whole project.
            putContents(work, before);
            retarget();
            EXPECT_EQ(saveKilledAfterStep(*engine, stopAt), stopped);
            if (c.planted)
                ui.expectBox("Warning", ghostJournalWarning(work)).press("OK");
            if (!room.existsAsFile()) {
                ui.expectBox("ERROR!", kCannotOpen).press("OK");
                EXPECT_FALSE(engine->loadMeasurement(room.getFullPathName()));
                ui.expectAllAnswered();
            } else {
                ASSERT_TRUE(open(room));
            }
            const std::map<std::string, std::string> found = contentsOf(work);
            std::map<std::string, std::string> recordings = after;
            recordings.erase("room.zorc");
            if (found == before) {
                seen.push_back('p');
                if (c.previous != nullptr) {
                    EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
                }
            } else if (found == after) {
                seen.push_back('n');
                EXPECT_EQ(project().mixer.gain_trim[0], -3.0f);
            } else if (c.previous == nullptr && allIn(found, recordings)) {
                // A first save stopped once its recordings were in place:
                // without the project file, nothing proves them its own
                // (another project's recordings have these names when its
                // name differs only in its extension), so they stay.
                seen.push_back('r');
            } else {
                std::string names;
                for (const auto& [name, bytes] : found)
                    names += " " + name;
                ADD_FAILURE() << "neither the previous nor the new files:" << names;
                seen.push_back('?');
            }
            if (!stopped)
                break;
        }
        // The previous project up to the step that completes the save, the new one after it.
        const std::string order(seen.begin(), seen.end());
        const auto previous = std::count(order.begin(), order.end(), 'p');
        const auto recordingsOnly = std::count(order.begin(), order.end(), 'r');
        EXPECT_EQ(order, std::string(previous, 'p') + std::string(recordingsOnly, 'r')
                             + std::string(order.size() - previous - recordingsOnly, 'n'));
        EXPECT_GE(previous, 1);
        EXPECT_LT(previous, static_cast<long>(order.size()));
    }
}

// ---- Journals read back, the folder's lock, leftovers of other saves -------------------

void putFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::fclose(f), 0);
}

// Every file, folder and link under root by its path from there: a file with
// its bytes, a link with where it points (links are not followed); anything
// else (a pipe) by its kind only, unread.
void collectTree(const std::string& root, const std::string& under, std::map<std::string, std::string>& out)
{
    DIR* dir = opendir((root + under).c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        const std::string rel = under + "/" + name;
        const std::string full = root + rel;
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(full.c_str(), target, sizeof target);
            out[rel] = "link to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[rel] = "folder";
            collectTree(root, rel, out);
        } else if (!S_ISREG(st.st_mode)) {
            out[rel] = "not a file";
        } else {
            std::string bytes;
            if (FILE* f = std::fopen(full.c_str(), "rb")) {
                char buffer[65536];
                size_t n = 0;
                while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                    bytes.append(buffer, n);
                std::fclose(f);
            }
            out[rel] = "file " + bytes;
        }
    }
}

std::map<std::string, std::string> treeOf(const juce::File& root)
{
    std::map<std::string, std::string> out;
    collectTree(root.getFullPathName().toStdString(), "", out);
    return out;
}

// The paths whose entries differ between two trees, for a failure message.
std::string changesBetween(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::string out;
    for (const auto& [path, what] : a)
        if (b.count(path) == 0)
            out += " gone:" + path;
        else if (b.at(path) != what)
            out += " changed:" + path;
    for (const auto& [path, what] : b)
        if (a.count(path) == 0)
            out += " new:" + path;
    return out;
}

// The process works in the folder while the object lives.
class WorkingFolder
{
public:
    explicit WorkingFolder(const juce::File& folder)
    {
        previous_ = juce::File::getCurrentWorkingDirectory();
        EXPECT_TRUE(folder.setAsCurrentWorkingDirectory());
    }
    ~WorkingFolder() { previous_.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous_;
};

std::string unusedJournalMessage(const juce::File& journal, const std::string& why, bool open)
{
    return "An unfinished save of this project was found and not used:\n" + journal.getFullPathName().toStdString()
        + "\n(" + why + ").\n" + (open ? kOwnJournalOpened : kOwnJournalNotSaved);
}

const char* const kForeignJournal = "it names files that do not belong to its project";
const char* const kDamagedJournal = "it is damaged";
const char* const kNotAJournal = "it was not written by this program";
const char* const kLinkInJournal = "it, or a file it names, is a link, a folder or something else that is not a file";

// A journal beside the project that names files the project's save never
// writes, names a link, or is damaged, changes nothing when the project is
// opened or saved: the open says that it was found and not used and opens
// the files as they stand, the save is refused, and every file of the folder,
// of a folder beside it and of the working folder keeps its bytes (the
// journal and the files planted for it too). Each journal is marked ready
// with the project's temporary present, so that a recovery would undo it.
TEST_F(ProjectFiles, AJournalNamingFilesThatAreNotTheProjectsOwnChangesNothing)
{
    start();
    measure();
    const juce::File work = file("work");
    const juce::File outside = file("outside");
    const juce::File cwd = file("cwd");
    for (const juce::File& f : {work, outside, cwd})
        ASSERT_TRUE(f.createDirectory());
    const juce::File room = work.getChildFile("room.zorc");
    ASSERT_TRUE(saveAs(room));
    const std::map<std::string, std::string> project = contentsOf(work);
    ASSERT_EQ(project.size(), 3u);
    const std::string w = work.getFullPathName().toStdString() + "/";
    const juce::File journal = work.getChildFile(".room.zorc-journal");
    const std::string secret = outside.getFullPathName().toStdString() + "/secret.wav";
    WorkingFolder inCwd(cwd);

    const std::string mainTemp = ".room.zorc-saving.tmp";
    const JournalEntry ownMeasurementGone {"room_measurement.wav", ".room_measurement.wav-saving.tmp", ""};
    const struct
    {
        const char* what;
        std::string text;  // the journal
        const char* link;  // a link planted in the project's folder to a file outside it, or none
        const char* why;
    } rows[] = {
        {"another project's files, the user's notes, a name read as a home folder",
         journalText(mainTemp,
                     {{"other.zorc", ".other.zorc-saving.tmp", ""},
                      {"other_measurement.wav", ".other_measurement.wav-saving.tmp", ""},
                      {"notes.txt", "", ".notes.txt-previous.tmp"},
                      {"~zzq", ".~zzq-saving.tmp", ""}},
                     true),
         nullptr, kForeignJournal},
        {"another project's file", journalText(mainTemp, {{"other.zorc", ".other.zorc-saving.tmp", ""}}, true),
         nullptr, kForeignJournal},
        {"a name read as a home folder", journalText(mainTemp, {{"~zzq", ".~zzq-saving.tmp", ""}}, true), nullptr,
         kForeignJournal},
        {"the folder itself", journalText(mainTemp, {{".", "..-saving.tmp", ""}}, true), nullptr, kForeignJournal},
        {"the parent folder", journalText(mainTemp, {{"..", "", "...-previous.tmp"}}, true), nullptr,
         kForeignJournal},
        {"a name with a separator",
         journalText(mainTemp,
                     {ownMeasurementGone, {"sub/room_excitation.wav", ".sub/room_excitation.wav-saving.tmp", ""}},
                     true),
         nullptr, kForeignJournal},
        {"an empty name", journalText(mainTemp, {ownMeasurementGone, {"", ".-saving.tmp", ""}}, true), nullptr,
         kForeignJournal},
        {"the journal itself",
         journalText(mainTemp, {{".room.zorc-journal", "", "..room.zorc-journal-previous.tmp"}}, true), nullptr,
         kForeignJournal},
        {"the project's temporary named as another file", journalText("notes.txt", {}, false), nullptr,
         kForeignJournal},
        {"a link set aside for the project's WAV file",
         journalText(mainTemp, {{"room_excitation.wav", "", ".room_excitation.wav-previous.tmp"}}, true),
         ".room_excitation.wav-previous.tmp", kLinkInJournal},
        {"a new WAV file that is a link",
         journalText(mainTemp, {{"room_excitation.wav", ".room_excitation.wav-saving.tmp", ""}}, false),
         ".room_excitation.wav-saving.tmp", kLinkInJournal},
        {"a damaged line", "zor save journal 1\nmain " + hexOf(mainTemp) + "\nfile zz\nready\n", nullptr,
         kDamagedJournal},
        {"not a journal", "hello\n", nullptr, kNotAJournal},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The project, another project's files and the user's notes, with
        // files planted for the journal; a file outside, and one in the
        // working folder.
        putContents(work, project);
        putFile(w + "other.zorc", "[another project]\n");
        putFile(w + "other_measurement.wav", "another project's measurement");
        putFile(w + "notes.txt", "the user's notes\n");
        putFile(w + ".notes.txt-previous.tmp", "planted over the notes\n");
        putFile(w + mainTemp, "[a planted project]\n");
        putFile(w + "..room.zorc-journal-previous.tmp", "planted over the journal\n");
        ASSERT_TRUE(work.getChildFile("sub").createDirectory());
        putFile(w + "sub/room_excitation.wav", "in a folder below");
        putFile(secret, "a file outside the project's folder");
        putFile(cwd.getFullPathName().toStdString() + "/~zzq", "in the working folder");
        if (row.link != nullptr)
            ASSERT_EQ(symlink(secret.c_str(), (w + row.link).c_str()), 0);
        putFile(journal.getFullPathName().toStdString(), row.text);
        const std::map<std::string, std::string> before = treeOf(dir);

        ui.expectBox("Warning", unusedJournalMessage(journal, row.why, true)).press("OK");
        EXPECT_TRUE(open(room));
        ui.expectAllAnswered();
        EXPECT_TRUE(treeOf(dir) == before) << changesBetween(before, treeOf(dir));
        EXPECT_FALSE(engineState().measurementBuffer.empty());

        ui.expectBox(kSaveErrorTitle, unusedJournalMessage(journal, row.why, false)).press("OK");
        EXPECT_TRUE(engine->saveMeasurement());
        ui.expectAllAnswered();
        EXPECT_TRUE(treeOf(dir) == before) << changesBetween(before, treeOf(dir));
        ASSERT_TRUE(outside.getChildFile("secret.wav").deleteFile());
        ASSERT_TRUE(cwd.getChildFile("~zzq").deleteFile());
    }
}

// The WAV files of a project whose name starts with "~" are its folder's
// files, not files of a home folder or of the working folder.
TEST_F(ProjectFiles, AProjectNameStartingWithATildeKeepsItsWavFilesInItsFolder)
{
    start();
    measure();
    const juce::File work = file("work");
    const juce::File cwd = file("cwd");
    ASSERT_TRUE(work.createDirectory());
    ASSERT_TRUE(cwd.createDirectory());
    WorkingFolder inCwd(cwd);
    const std::vector<float> recorded = engineState().measurementBuffer;
    // (getChildFile would read the name as a home folder.)
    const juce::File project(work.getFullPathName() + "/~x.zorc");

    ASSERT_TRUE(saveAs(project));
    EXPECT_EQ(filesIn(work), (std::vector<std::string> {"~x.zorc", "~x_excitation.wav", "~x_measurement.wav"}));
    EXPECT_TRUE(filesIn(cwd).empty());
    engineState().measurementBuffer.clear();
    ASSERT_TRUE(open(project));
    EXPECT_EQ(engineState().measurementBuffer.size(), recorded.size());
}

// A journal cut short while it was first written (the process stopped
// before any file it names was made), or while "ready" was appended, goes
// without a word, and so does one of zero bytes (the machine stopped while
// it was first written): the open finds the previous project and nothing
// else.
TEST_F(ProjectFiles, AJournalCutWhileItWasWrittenGoesSilently)
{
    // A short sweep: every cut opens a project.
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    const juce::File room = file("room.zorc");
    std::map<std::string, std::string> previous;
    ASSERT_NO_FATAL_FAILURE(saveThenMeasureAgain(room, previous));
    const std::string journal = ".room.zorc-journal";
    project().mixer.gain_trim[0] = -3.0f;

    // Stopped once the journal was written, and once it was marked ready
    // (before anything was renamed).
    ASSERT_TRUE(saveKilledAfterStep(*engine, 1));
    const std::map<std::string, std::string> written = contentsOf(dir);
    ASSERT_EQ(written.size(), previous.size() + 1);
    const std::string text = written.at(journal);
    std::map<std::string, std::string> ready;
    for (int stopAt = 2; ready.empty(); ++stopAt) {
        ASSERT_LT(stopAt, 10);
        putContents(dir, previous);
        ASSERT_TRUE(saveKilledAfterStep(*engine, stopAt));
        const std::map<std::string, std::string> found = contentsOf(dir);
        const std::string& j = found.at(journal);
        if (j.size() > 6 && j.compare(j.size() - 6, 6, "ready\n") == 0)
            ready = found;
    }
    ASSERT_TRUE(ready.at("room.zorc") == previous.at("room.zorc"));

    std::vector<std::map<std::string, std::string>> cuts;
    for (size_t n = 0; n <= text.size(); ++n) {
        cuts.push_back(previous);
        cuts.back()[journal] = text.substr(0, n);
    }
    const std::string readyText = ready.at(journal);
    for (size_t n = readyText.size() - 6; n < readyText.size(); ++n) {
        cuts.push_back(ready);
        cuts.back()[journal] = readyText.substr(0, n);
    }
    const size_t lastReadyCut = cuts.size() - 1;
    // A machine stopped while the journal was first written may have kept
    // its length and not its text: zero bytes.
    for (const size_t n : {size_t {1}, text.size()}) {
        cuts.push_back(previous);
        cuts.back()[journal] = std::string(n, '\0');
    }
    // Each cut by the recovery the open runs; the open itself for the last
    // cut of each kind.
    for (const auto& cut : cuts) {
        SCOPED_TRACE("journal of " + std::to_string(cut.at(journal).size()) + " bytes, "
                     + std::to_string(cut.size()) + " files");
        putContents(dir, cut);
        const save_journal::Recovered r = save_journal::recover(room, engine_files::companionsOf);
        EXPECT_TRUE(r.unused == juce::File() && r.unrestored.empty()) << r.why;
        EXPECT_TRUE(contentsOf(dir) == previous) << changesBetween(previous, contentsOf(dir));
    }
    for (const std::map<std::string, std::string>* cut : {&cuts[text.size() - 1], &cuts[lastReadyCut], &cuts.back()}) {
        putContents(dir, *cut);
        ASSERT_TRUE(open(room));
        ui.expectAllAnswered();
        EXPECT_TRUE(contentsOf(dir) == previous) << changesBetween(previous, contentsOf(dir));
        EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
    }
}

// The steps of a save as they happen: 'W' a step at which both WAV files
// are new files (not the previous ones) while the project file is the
// previous one, 'M' one at which the project file is a new file, '-' any
// other, 'f' a flush of a folder.
struct SaveTrace
{
    static inline std::string events;
    static inline std::string project, excitation, measurement;
    static inline ino_t oldProject = 0, oldExcitation = 0, oldMeasurement = 0;

    // The file's number on the disk, 0 when there is none.
    static ino_t inodeOf(const std::string& path)
    {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static bool isNew(const std::string& path, ino_t old)
    {
        const ino_t now = inodeOf(path);
        return now != 0 && now != old;
    }

    SaveTrace(const juce::File& room, const juce::File& exc, const juce::File& meas)
    {
        project = room.getFullPathName().toStdString();
        excitation = exc.getFullPathName().toStdString();
        measurement = meas.getFullPathName().toStdString();
        oldProject = inodeOf(project);
        oldExcitation = inodeOf(excitation);
        oldMeasurement = inodeOf(measurement);
        events.clear();
        save_journal::stepHook = [] {
            if (isNew(project, oldProject))
                events += 'M';
            else if (isNew(excitation, oldExcitation) && isNew(measurement, oldMeasurement))
                events += 'W';
            else
                events += '-';
        };
        save_journal::folderSync = [](int folder) {
            events += 'f';
            return fsync(folder);
        };
    }
    ~SaveTrace()
    {
        save_journal::stepHook = nullptr;
        save_journal::folderSync = fsync;
    }
};

// The WAV files renamed in reach the disk before the project file's rename,
// which completes the save: the folder is flushed between the two.
TEST_F(ProjectFiles, TheFolderIsFlushedBetweenTheWavFilesRenamesAndTheProjectFiles)
{
    start();
    measure(0.5f);
    const juce::File room = file("room.zorc");
    ASSERT_TRUE(saveAs(room));
    measure(0.25f);
    project().mixer.gain_trim[0] = -3.0f;
    {
        SaveTrace trace(room, file("room_excitation.wav"), file("room_measurement.wav"));
        ASSERT_TRUE(engine->saveMeasurement());
    }
    const std::string& events = SaveTrace::events;
    const size_t renamed = events.find('M');
    ASSERT_NE(renamed, std::string::npos) << events;
    const size_t lastStep = events.find_last_not_of('f', renamed - 1);
    ASSERT_NE(lastStep, std::string::npos) << events;
    EXPECT_EQ(events[lastStep], 'W') << events;
    EXPECT_LT(lastStep + 1, renamed) << "no flush before the project file's rename: " << events;
}

// Holds the lock of a folder's saves from another process until it ends.
class LockHolder
{
public:
    explicit LockHolder(const juce::File& folder)
    {
        const std::string path = folder.getFullPathName().toStdString();
        int ready[2] = {-1, -1};
        if (pipe(ready) != 0 || pipe(release_) != 0)
            return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
            char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1)
                _exit(1);
            while (read(release_[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char c = 0;
        locked_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~LockHolder()
    {
        close(release_[1]);
        int status = 0;
        if (pid_ > 0)
            waitpid(pid_, &status, 0);
    }
    bool locked() const { return locked_; }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool locked_ = false;
};

// While another program holds the folder's lock, an open or a save of a
// project there leaves its files alone, even a save of it cut short, and
// says why; once the lock is let go, the open settles that save.
TEST_F(ProjectFiles, WhileAnotherProgramHoldsTheFoldersLockTheFilesAreLeftAlone)
{
    start();
    measure(0.5f);
    project().mixer.gain_trim[0] = -1.0f;
    const juce::File room = file("room.zorc");
    ASSERT_TRUE(saveAs(room));
    const std::map<std::string, std::string> previous = contentsOf(dir);
    measure(0.25f);
    project().mixer.gain_trim[0] = -3.0f;

    // A save cut short with a previous WAV file set aside.
    std::map<std::string, std::string> cut;
    for (int stopAt = 1; cut.empty(); ++stopAt) {
        ASSERT_LT(stopAt, 20);
        putContents(dir, previous);
        ASSERT_TRUE(saveKilledAfterStep(*engine, stopAt));
        if (file("room_excitation.wav").exists() == false)
            cut = contentsOf(dir);
    }

    const std::string busy = "Another program is saving files in the folder of this project:\n"
        + dir.getFullPathName().toStdString() + "\nPlease try again when it has finished.";
    {
        LockHolder other(dir);
        ASSERT_TRUE(other.locked());
        ui.expectBox("ERROR!", busy).press("OK");
        EXPECT_FALSE(engine->loadMeasurement(room.getFullPathName()));
        ui.expectBox(kSaveErrorTitle, busy).press("OK");
        EXPECT_TRUE(engine->saveMeasurement());
        ui.expectAllAnswered();
        EXPECT_TRUE(contentsOf(dir) == cut) << changesBetween(cut, contentsOf(dir));
        EXPECT_EQ(engine->projectPath, room.getFullPathName());
        EXPECT_TRUE(QLYDelegate::isProjectModified());
    }
    ASSERT_TRUE(open(room));
    EXPECT_TRUE(contentsOf(dir) == previous) << changesBetween(previous, contentsOf(dir));
    EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
}

// A save to a new name cut short before that name's project file came into
// being leaves a journal and temporaries. Opening or saving a project of
// the folder whose recordings they cannot name leaves them as they are; the
// next open of that name removes them, and nothing else. WAV files it had
// renamed in stay: nothing tells them from recordings of another project
// whose name differs only in its extension. Once the new project file
// exists, its files are its own.
TEST_F(ProjectFiles, LeftoversOfASaveToANewNameGoWhenThatNameIsOpenedNotWhenAnotherProjectIs)
{
    start();
    measure();
    const juce::File a = file("a.zorc");
    const juce::File b = file("b.zorc");
    ASSERT_TRUE(saveAs(a));
    putFile(file("notes.txt").getFullPathName().toStdString(), "the user's notes\n");
    const std::map<std::string, std::string> base = contentsOf(dir);
    const auto withoutA = [](std::map<std::string, std::string> files) {
        files.erase("a.zorc");
        return files;
    };

    bool sawLeftovers = false;
    bool stopped = true;
    for (int stopAt = 1; stopped; ++stopAt) {
        ASSERT_LT(stopAt, 40);
        for (const bool bySave : {false, true}) {
            SCOPED_TRACE(std::string(bySave ? "a saved" : "a opened") + " after the save to b stopped after step "
                         + std::to_string(stopAt));
            // The save to the new name: its file steps are those of Save As.
            putContents(dir, base);
            engine->projectPath = b.getFullPathName();
            engine->hasSavedState = true;
            engine->measurementWavWritten = false;
            stopped = saveKilledAfterStep(*engine, stopAt);
            const std::map<std::string, std::string> left = contentsOf(dir);
            const bool bExists = left.count("b.zorc") != 0;
            sawLeftovers = sawLeftovers || (!bExists && left.size() > base.size());

            if (bySave) {
                engine->projectPath = a.getFullPathName();
                engine->hasSavedState = true;
                engine->measurementWavWritten = true;
                EXPECT_TRUE(engine->saveMeasurement());
            } else {
                ASSERT_TRUE(open(a));
            }
            ui.expectAllAnswered();
            EXPECT_TRUE(withoutA(contentsOf(dir)) == withoutA(left))
                << changesBetween(withoutA(left), withoutA(contentsOf(dir)));
            if (!bExists) {
                ui.expectBox("ERROR!", kCannotOpen).press("OK");
                EXPECT_FALSE(engine->loadMeasurement(b.getFullPathName()));
                ui.expectAllAnswered();
            }
            std::map<std::string, std::string> expected = bExists ? left : base;
            for (const char* recording : {"b_excitation.wav", "b_measurement.wav"})
                if (left.count(recording) != 0)
                    expected[recording] = left.at(recording);
            EXPECT_TRUE(withoutA(contentsOf(dir)) == withoutA(expected))
                << changesBetween(withoutA(expected), withoutA(contentsOf(dir)));
            EXPECT_TRUE(a.existsAsFile());
        }
    }
    EXPECT_TRUE(sawLeftovers);
}

// ---- What a save writes and removes, and what the open reads -----------------------------

// Runs the action once, at the n-th file step of the saves that follow (1:
// once the journal is written), while the object lives.
struct AtStep
{
    static inline int at = 0;
    static inline int steps = 0;
    static inline std::function<void()> action;

    AtStep(int n, std::function<void()> f)
    {
        at = n;
        steps = 0;
        action = std::move(f);
        save_journal::stepHook = [] {
            if (++steps == at)
                action();
        };
    }
    ~AtStep()
    {
        save_journal::stepHook = nullptr;
        action = nullptr;
    }
};

// Fails flushes of a folder: the n-th from when the object is made (0:
// every one) with the error, running `before` (when given) just ahead of
// each that fails; counts them.
struct FlushFault
{
    static inline int failAt = 0;
    static inline int error = 0;
    static inline int seen = 0;
    static inline std::function<void()> before;

    FlushFault(int n, int e, std::function<void()> action = nullptr)
    {
        failAt = n;
        error = e;
        seen = 0;
        before = std::move(action);
        save_journal::folderSync = [](int folder) {
            ++seen;
            if (error != 0 && (failAt == 0 || seen == failAt)) {
                if (before)
                    before();
                errno = error;
                return -1;
            }
            return fsync(folder);
        };
    }
    ~FlushFault()
    {
        save_journal::folderSync = fsync;
        before = nullptr;
    }
};

// A link put in the folder while a save runs, in place of the project file's
// temporary once the journal is written or in place of the journal before
// it is marked ready, takes none of the save's writes outside the folder:
// the file it points to keeps its bytes, and the save fails and says so,
// with the previous project whole. A link or a file put at a name of the
// save's temporaries or at the journal's is someone else's: the save that
// gives up removes only what it made, and leaves it.
TEST_F(ProjectFiles, ALinkOrAFilePlantedDuringASaveTakesNoWriteOutsideTheFolder)
{
    start();
    measure(0.5f);
    const juce::File work = file("work");
    const juce::File outside = file("outside");
    ASSERT_TRUE(work.createDirectory());
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(saveAs(work.getChildFile("room.zorc")));
    const std::map<std::string, std::string> previous = contentsOf(work);
    const std::string victim = outside.getFullPathName().toStdString() + "/victim.txt";

    const struct
    {
        const char* what;
        int step;
        const char* name;
        bool stays;
        const char* file;  // null: a link
    } rows[] = {
        {"the project file's temporary, once the journal is written", 1, ".room.zorc-saving.tmp", true, nullptr},
        {"the journal, before it is marked ready", 2, ".room.zorc-journal", true, nullptr},
        {"a file at the project file's temporary, once the journal is written", 1, ".room.zorc-saving.tmp", true,
         "someone else's file\n"},
        {"a file at the previous excitation's kept name, once the journal is ready", 3,
         ".room_excitation.wav-previous.tmp", true, "someone else's file\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        putContents(work, previous);
        putFile(victim, "the user's file outside the folder\n");
        const std::map<std::string, std::string> before = treeOf(dir);
        project().mixer.gain_trim[0] -= 1.0f;  // the files change
        measure(0.25f);
        const std::string link = work.getFullPathName().toStdString() + "/" + row.name;

        ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
        {
            AtStep plant(row.step, [&] {
                unlink(link.c_str());
                if (row.file != nullptr)
                    putFile(link, row.file);
                else
                    EXPECT_EQ(symlink(victim.c_str(), link.c_str()), 0);
            });
            EXPECT_TRUE(engine->saveMeasurement());
        }
        ui.expectAllAnswered();
        EXPECT_TRUE(QLYDelegate::isProjectModified());
        std::map<std::string, std::string> expected = before;
        if (row.stays)
            expected["/work/" + std::string(row.name)] =
                row.file != nullptr ? "file " + std::string(row.file) : "link to " + victim;
        EXPECT_TRUE(treeOf(dir) == expected) << changesBetween(expected, treeOf(dir));
    }

    // Without the links the same save goes through.
    putContents(work, previous);
    EXPECT_TRUE(engine->saveMeasurement());
    EXPECT_FALSE(QLYDelegate::isProjectModified());
    EXPECT_FALSE(contentsOf(work) == previous);
}

// A file put in place of one that a save made, once the save has made it
// (the project file's temporary, a new recording written and renamed in
// from its writer's temporary), is someone else's: the save that gives up
// then, here on a flush of the folder that fails before the journal is
// marked ready, removes only the files it made, and the other file stays
// with its bytes.
TEST_F(ProjectFiles, ASaveThatGivesUpLeavesAFilePutInPlaceOfOneItMade)
{
    start();
    measure(0.5f);
    const juce::File work = file("work");
    ASSERT_TRUE(work.createDirectory());
    ASSERT_TRUE(saveAs(work.getChildFile("room.zorc")));
    const std::map<std::string, std::string> previous = contentsOf(work);

    for (const std::string name : {".room.zorc-saving.tmp", ".room_measurement.wav-saving.tmp"}) {
        SCOPED_TRACE(name);
        putContents(work, previous);
        const std::map<std::string, std::string> before = treeOf(dir);
        project().mixer.gain_trim[0] -= 1.0f;  // the files change
        measure(0.25f);
        const std::string path = work.getFullPathName().toStdString() + "/" + name;

        ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
        {
            // The save's second flush, once its new files are on the disk
            // (the first is the journal's). The other file is renamed over
            // the save's, so it cannot be given the inode the save's had.
            FlushFault fault(2, EIO, [&] {
                ASSERT_TRUE(juce::File(path).existsAsFile());
                putFile(path + ".other", "someone else's file\n");
                ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
            });
            EXPECT_TRUE(engine->saveMeasurement());
        }
        ui.expectAllAnswered();
        EXPECT_TRUE(QLYDelegate::isProjectModified());
        std::map<std::string, std::string> expected = before;
        expected["/work/" + name] = "file someone else's file\n";
        EXPECT_TRUE(treeOf(dir) == expected) << changesBetween(expected, treeOf(dir));
    }
}

// The journal of a project that does not exist may name the recordings of
// another project whose name differs from it only in its extension (the
// save chooser keeps "take.ZORC"). Opening or saving that project removes
// no recording and puts nothing in its place: such a journal's temporaries
// go, a recording it kept goes back only where nothing has its name, and a
// journal that would put one back over a file is kept and named in the
// open's box, beside any other journal kept there, with what the user can
// do. A journal that cannot name its recordings is left as it is. Every
// other file keeps its bytes.
TEST_F(ProjectFiles, AJournalOfAMissingProjectLeavesTheRecordingsOfOthers)
{
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    measure(0.5f);
    ASSERT_TRUE(saveAs(juce::File(dir.getFullPathName() + "/take.ZORC")));
    measure(0.25f);
    ASSERT_TRUE(saveAs(file("room.zorc")));
    const juce::File take(dir.getFullPathName() + "/take.ZORC");
    const std::map<std::string, std::string> base = contentsOf(dir);
    ASSERT_EQ(base.size(), 6u);

    const std::string journal = ".take.zorc-journal";
    const std::string mainTemp = ".take.zorc-saving.tmp";
    const std::vector<JournalEntry> newRecordings {
        {"take_excitation.wav", ".take_excitation.wav-saving.tmp", ""},
        {"take_measurement.wav", ".take_measurement.wav-saving.tmp", ""}};
    const std::vector<JournalEntry> keptRecordings {
        {"take_excitation.wav", "", ".take_excitation.wav-previous.tmp"},
        {"take_measurement.wav", "", ".take_measurement.wav-previous.tmp"}};
    const std::map<std::string, std::string> kept {{".take_excitation.wav-previous.tmp", "previous excitation"},
                                                   {".take_measurement.wav-previous.tmp", "previous measurement"}};
    const auto with = [](std::map<std::string, std::string> a, const std::map<std::string, std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const std::string taken = file(".take.zorc-journal").getFullPathName().toStdString()
        + "\n(other files now have the names of the files it would put back).";
    const std::map<std::string, std::string> takenPlanted =
        with({{journal, journalText(mainTemp, keptRecordings, true)}, {mainTemp, "[planted]\n"}}, kept);

    const struct
    {
        const char* what;
        std::map<std::string, std::string> planted;
        std::map<std::string, std::string> after;  // the planted files afterwards
        std::string reported;                      // the open's box; "": none
    } rows[] = {
        {"new recordings that are not there, with the project file's temporary",
         {{journal, journalText(mainTemp, newRecordings, true)}, {mainTemp, "[planted]\n"}},
         {},
         ""},
        {"recordings kept whose names the other project's have",
         takenPlanted,
         takenPlanted,
         "An unfinished save of another project, which does not exist, was found and not used:\n" + taken + "\n"
             + kOtherJournalKept},
        {"those, and a journal of another project of the stem that is not one",
         with(takenPlanted, {{".take-journal", "hello\n"}}),
         with(takenPlanted, {{".take-journal", "hello\n"}}),
         "Unfinished saves of other projects, which do not exist, were found and not used:\n"
             + file(".take-journal").getFullPathName().toStdString() + "\n(it was not written by this program).\n"
             + taken + "\n" + kOtherJournalsKept},
        {"a recording of another stem kept whose name nothing has",
         {{".gone.zorc-journal",
           journalText(".gone.zorc-saving.tmp", {{"gone_excitation.wav", "", ".gone_excitation.wav-previous.tmp"}},
                       true)},
          {".gone_excitation.wav-previous.tmp", "the only excitation of gone"}},
         {{".gone.zorc-journal",
           journalText(".gone.zorc-saving.tmp", {{"gone_excitation.wav", "", ".gone_excitation.wav-previous.tmp"}},
                       true)},
          {".gone_excitation.wav-previous.tmp", "the only excitation of gone"}},
         ""},
    };
    for (const auto& row : rows)
        for (const bool bySave : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (bySave ? ", take.ZORC saved" : ", take.ZORC opened"));
            putContents(dir, with(base, row.planted));
            if (bySave) {
                engine->projectPath = take.getFullPathName();
                engine->hasSavedState = true;
                engine->measurementWavWritten = true;
                EXPECT_TRUE(engine->saveMeasurement());
            } else {
                if (!row.reported.empty())
                    ui.expectBox("Warning", row.reported).press("OK");
                ASSERT_TRUE(open(take));
            }
            ui.expectAllAnswered();
            std::map<std::string, std::string> found = contentsOf(dir);
            found.erase("take.ZORC");  // rewritten by the save
            std::map<std::string, std::string> expected = with(base, row.after);
            expected.erase("take.ZORC");
            EXPECT_TRUE(found == expected) << changesBetween(expected, found);
        }
}

// A save to a name whose project does not exist (a Save As) settles that
// name's journal as any journal of a missing project: its names may be
// those of another project's recordings ("take.ZORC", whose recordings'
// names leave the extension out), so nothing it cannot prove its own is
// removed or put over them. The recordings of take.ZORC keep their bytes
// through a save that is refused or fails, until the save that goes
// through puts the new project's own in their place. A journal that would
// put a kept file back over one refuses the save until it is removed.
TEST_F(ProjectFiles, ASaveToANameWithoutAProjectSettlesItsJournalAsAMissingProjects)
{
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    measure(0.5f);
    ASSERT_TRUE(saveAs(juce::File(dir.getFullPathName() + "/take.ZORC")));
    const std::map<std::string, std::string> base = treeOf(dir);
    ASSERT_EQ(base.size(), 3u);
    measure(0.25f);
    const juce::File take(dir.getFullPathName() + "/take.zorc");
    const std::string journal = ".take.zorc-journal";
    const std::string mainTemp = ".take.zorc-saving.tmp";
    const auto with = [](std::map<std::string, std::string> a, const std::map<std::string, std::string>& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    const auto inTree = [](const std::map<std::string, std::string>& files) {
        std::map<std::string, std::string> out;
        for (const auto& [name, bytes] : files)
            out["/" + name] = "file " + bytes;
        return out;
    };

    const struct
    {
        const char* what;
        std::map<std::string, std::string> planted;
        bool refuses;  // the journal refuses the save
    } shapes[] = {
        {"a ready journal of new recordings renamed in",
         {{journal, journalText(mainTemp, {{"take_excitation.wav", ".take_excitation.wav-saving.tmp", ""}}, true)},
          {mainTemp, "[a stopped save]\n"}},
         false},
        {"a ready journal of a recording kept aside",
         {{journal, journalText(mainTemp, {{"take_excitation.wav", "", ".take_excitation.wav-previous.tmp"}}, true)},
          {mainTemp, "[a stopped save]\n"},
          {".take_excitation.wav-previous.tmp", "an older excitation"}},
         true},
    };
    enum class Outcome { refused, failed, through };
    for (const auto& shape : shapes)
        for (const Outcome outcome : {Outcome::refused, Outcome::failed, Outcome::through}) {
            SCOPED_TRACE(std::string(shape.what) + (outcome == Outcome::refused ? ", save refused"
                                                    : outcome == Outcome::failed ? ", save failed"
                                                                                 : ", save through"));
            std::map<std::string, std::string> files;
            for (const auto& [path, entry] : base)
                files[path.substr(1)] = entry.substr(5);
            putContents(dir, with(files, shape.planted));
            if (outcome == Outcome::refused) {
                ASSERT_TRUE(file("take_measurement.wav").deleteFile());
                ASSERT_TRUE(file("take_measurement.wav").createDirectory());
            }
            const std::map<std::string, std::string> before = treeOf(dir);
            // What is left of the journal's own: the temporaries go, the rest stays.
            std::map<std::string, std::string> settled = before;
            if (!shape.refuses) {
                settled.erase("/" + journal);
                settled.erase("/" + mainTemp);
            }

            ui.expectFile(FileMode::Save, kSaveTitle).answer(take.getFullPathName().toStdString());
            if (shape.refuses || outcome != Outcome::through)
                ui.expectBox(kSaveErrorTitle, zor::ui::Match::any()).press("OK");
            {
                FlushFault fault(-1, EIO);
                // Once both recordings of take.ZORC are moved aside, the next flush fails.
                AtStep failing(outcome == Outcome::failed && !shape.refuses ? 5 : 0,
                               [] { FlushFault::failAt = FlushFault::seen + 1; });
                EXPECT_TRUE(engine->saveMeasurementAs());
            }
            ui.expectAllAnswered();
            if (shape.refuses || outcome != Outcome::through) {
                EXPECT_FALSE(take.exists());
                EXPECT_TRUE(treeOf(dir) == settled) << changesBetween(settled, treeOf(dir));
            }
            if (outcome != Outcome::through)
                continue;
            std::map<std::string, std::string> left = base;  // take.ZORC, then the rest
            if (shape.refuses) {
                // The user removes that journal, as the box says, and saves again.
                ASSERT_TRUE(file(journal.c_str()).deleteFile());
                EXPECT_TRUE(saveAs(take));
                ui.expectAllAnswered();
                left = with(left, inTree({{mainTemp, "[a stopped save]\n"},
                                          {".take_excitation.wav-previous.tmp", "an older excitation"}}));
            }
            // The new project's recordings are in place of take.ZORC's (the
            // excitation is the same sweep).
            const std::map<std::string, std::string> after = treeOf(dir);
            EXPECT_TRUE(take.existsAsFile());
            EXPECT_EQ(after.at("/take.ZORC"), base.at("/take.ZORC"));
            for (const char* wav : {"/take_excitation.wav", "/take_measurement.wav"}) {
                ASSERT_EQ(after.count(wav), 1u) << wav;
                left[wav] = after.at(wav);
            }
            EXPECT_TRUE(after.at("/take_measurement.wav") != base.at("/take_measurement.wav"));
            left["/take.zorc"] = after.at("/take.zorc");
            EXPECT_TRUE(after == left) << changesBetween(left, after);
        }
}

// A journal that cannot be read is not taken for an empty one: it stays,
// the open says so and reads none of the files, which may be a mix of two
// saves; once the journal reads again, the open settles the save it
// records. Here a save stopped just before the project file's rename, with
// the new recordings in place.
TEST_F(ProjectFiles, AJournalThatCannotBeReadStaysAndTheOpenReadsNothing)
{
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    const juce::File room = file("room.zorc");
    std::map<std::string, std::string> previous;
    ASSERT_NO_FATAL_FAILURE(saveThenMeasureAgain(room, previous));
    project().mixer.gain_trim[0] = -3.0f;

    // The step after which the project file is renamed in.
    int lastBefore = 0;
    {
        SaveTrace trace(room, file("room_excitation.wav"), file("room_measurement.wav"));
        ASSERT_TRUE(engine->saveMeasurement());
        const std::string steps = SaveTrace::events;
        std::string onlySteps;
        for (const char c : steps)
            if (c != 'f')
                onlySteps += c;
        lastBefore = static_cast<int>(onlySteps.find('M'));
    }
    ASSERT_GT(lastBefore, 0);
    putContents(dir, previous);
    engine->measurementWavWritten = false;
    ASSERT_TRUE(saveKilledAfterStep(*engine, lastBefore));
    const std::map<std::string, std::string> stopped = treeOf(dir);
    ASSERT_EQ(stopped.count("/.room.zorc-journal"), 1u);
    ASSERT_EQ(stopped.count("/.room.zorc-saving.tmp"), 1u);

    project().mixer.gain_trim[0] = -5.0f;
    ui.expectBox("ERROR!",
                 "An unfinished save of this project was found, but it could not be read:\n"
                     + file(".room.zorc-journal").getFullPathName().toStdString() + "\n" + std::strerror(EIO)
                     + ".\nThe project was not opened, as its files may be a mix of two saves. Please check the "
                       "disk, then open the project again.")
        .press("OK");
    save_journal::journalRead = [](int, void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(engine->loadMeasurement(room.getFullPathName()));
    save_journal::journalRead = ::read;
    ui.expectAllAnswered();
    EXPECT_TRUE(treeOf(dir) == stopped) << changesBetween(stopped, treeOf(dir));
    EXPECT_EQ(project().mixer.gain_trim[0], -5.0f);

    // Read again, the save is undone: the previous project, whole.
    ASSERT_TRUE(open(room));
    EXPECT_TRUE(contentsOf(dir) == previous) << changesBetween(previous, contentsOf(dir));
    EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
}

using Files = std::map<std::string, std::string>;

// A change of the folder's entries and the file it makes, moves or removes.
struct Change
{
    const DiskOp* op;
    int file;
};

// Applies the change where its file has its name (a file it makes, where
// nothing has the name): false when it finds another file or none there.
bool applyTo(std::map<std::string, int>& names, const Change& c)
{
    const DiskOp& op = *c.op;
    const auto at = names.find(op.name);
    switch (op.kind) {
    case DiskOp::create:
        if (at != names.end())
            return false;
        names[op.name] = c.file;
        return true;
    case DiskOp::rename:
        if (at == names.end() || at->second != c.file)
            return false;
        names.erase(at);
        names[op.to] = c.file;
        return true;
    case DiskOp::unlink:
        if (at == names.end() || at->second != c.file)
            return false;
        names.erase(at);
        return true;
    default:
        return false;
    }
}

// Every folder a power cut at any instant of the logged calls could leave
// (DiskLog), each file with its bytes as of its last flush.
//
// The entries are those of the folder's last flush with any part of the
// changes after it applied in their order, each change whole or not at
// all, where a part keeps each change with the earlier ones of its file
// (the file it makes, moves or removes): a file's rename or removal
// reaches the disk only after the changes that brought it to its name. The
// changes of different files may reach the disk in any order, on one name
// too: a new file renamed onto a target may be kept while the earlier move
// aside of the previous file at that name is lost, and the rename then
// replaces the previous file. In such a part every rename or removal finds
// its file at its name, as it did when it was made. These parts include
// every part that keeps each change with the earlier ones on its names (the
// changes of one file follow one another on shared names), and so every
// prefix, all that a file system keeping its changes in order can leave.
std::vector<Files> powerCutStates()
{
    const std::vector<DiskOp>& ops = DiskLog::ops;
    std::map<std::string, int> durable = DiskLog::startNames;
    std::map<int, std::string> flushed = DiskLog::startBytes;
    std::map<std::string, int> now = DiskLog::startNames;  // the entries as the calls left them
    std::vector<Change> pending;  // entry changes since the folder's last flush
    std::set<Files> states;
    for (size_t k = 0;; ++k) {
        // Cut before the k-th call: any part of the pending changes that
        // keeps each with the earlier ones of its file.
        const size_t n = pending.size();
        EXPECT_LE(n, 16u);
        for (uint32_t part = 0; n <= 16 && part < (1u << n); ++part) {
            bool kept = true;
            for (size_t later = 0; later < n && kept; ++later)
                for (size_t earlier = 0; earlier < later && kept && (part >> later & 1) != 0; ++earlier)
                    kept = (part >> earlier & 1) != 0 || pending[earlier].file != pending[later].file;
            if (!kept)
                continue;
            std::map<std::string, int> names = durable;
            for (size_t i = 0; i < n; ++i)
                if ((part >> i & 1) != 0)
                    EXPECT_TRUE(applyTo(names, pending[i])) << "kept without its file: " << pending[i].op->name;
            Files files;
            for (const auto& [name, file] : names)
                files[name] = flushed.count(file) != 0 ? flushed.at(file) : std::string();
            states.insert(files);
        }
        if (k == ops.size())
            break;
        const DiskOp& op = ops[k];
        if (op.kind == DiskOp::syncFolder) {
            durable = now;
            pending.clear();
        } else if (op.kind == DiskOp::syncFile) {
            flushed[op.file] = op.bytes;
        } else {
            const auto at = now.find(op.name);
            const Change c {&op, op.kind == DiskOp::create ? op.file : at != now.end() ? at->second : 0};
            EXPECT_TRUE(applyTo(now, c)) << "a change the log did not follow: " << op.name;
            pending.push_back(c);
        }
    }
    return {states.begin(), states.end()};
}

// The names of a folder's files, for a failure message.
std::string namesIn(const Files& files)
{
    std::string out;
    for (const auto& [name, bytes] : files)
        out += " " + name + (bytes.empty() ? " (empty)" : "");
    return out;
}

// A save cut by a power failure at any instant, on a file system that keeps
// a file's bytes only as of its last flush and the folder's entries only as
// of its last flush (with any part of the later changes that keeps each
// with the earlier ones of its file, even where a later change on a name
// is kept without an earlier one of another file): the next open finds the
// whole previous project or the whole new one, and nothing else in the folder.
// So does an open cut the same way while it settles such a save, and the
// open after it. A first save cut once its recordings are in place may
// leave them without the project file (nothing proves them its own).
TEST_F(ProjectFiles, ASaveCutByAPowerFailureAtAnyInstantOpensAsThePreviousOrTheNewProject)
{
    ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
    const juce::File work = file("work");
    const juce::File room = work.getChildFile("room.zorc");
    const juce::File references = file("references");
    ASSERT_NO_FATAL_FAILURE(saveReferences(references));
    const std::string folder = work.getFullPathName().toStdString();

    const struct
    {
        const char* what;
        const char* previous;  // null: no project yet
        const char* next;
    } cases[] = {
        {"new measurement", "previous", "new"},
        {"measurement discarded", "previous", "new-bare"},
        {"first measurement", "previous-bare", "new"},
        {"first save", nullptr, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Files before =
            c.previous != nullptr ? contentsOf(references.getChildFile(c.previous)) : Files {};
        putContents(work, before);
        ASSERT_TRUE(open(references.getChildFile(c.next).getChildFile("room.zorc")));
        engine->projectPath = room.getFullPathName();
        engine->hasSavedState = true;
        engine->measurementWavWritten = false;
        DiskLog::arm(folder);
        ASSERT_TRUE(engine->saveMeasurement());
        DiskLog::disarm();
        const Files after = contentsOf(work);
        Files recordings = after;
        recordings.erase("room.zorc");

        // Opens the folder as the cut left it, noting what the open changes
        // when asked: 'p' the previous project, 'n' the new one, 'r' new
        // recordings alone (a first save), '?' neither.
        const auto openCut = [&](const Files& cut, bool noting) {
            putContents(work, cut);
            if (noting)
                DiskLog::arm(folder);
            if (cut.count("room.zorc") != 0) {
                EXPECT_TRUE(open(room)) << "cut:" << namesIn(cut);
            } else {
                ui.expectBox("ERROR!", kCannotOpen).press("OK");
                EXPECT_FALSE(engine->loadMeasurement(room.getFullPathName()));
            }
            DiskLog::disarm();
            ui.expectAllAnswered();
            const Files found = contentsOf(work);
            if (found == before && (c.previous == nullptr || project().mixer.gain_trim[0] == -1.0f))
                return 'p';
            if (found == after && project().mixer.gain_trim[0] == -3.0f)
                return 'n';
            if (c.previous == nullptr && allIn(found, recordings))
                return 'r';
            ADD_FAILURE() << "cut:" << namesIn(cut) << "\nfound:" << namesIn(found);
            return '?';
        };

        const std::vector<Files> cuts = powerCutStates();
        std::set<Files> seenCuts(cuts.begin(), cuts.end());
        std::map<char, int> outcomes;
        size_t settling = 0, settlingCuts = 0;
        for (const Files& cut : cuts) {
            ++outcomes[openCut(cut, true)];
            if (DiskLog::ops.empty())
                continue;
            // The open settled a save: cut it in turn.
            ++settling;
            for (const Files& again : powerCutStates())
                if (seenCuts.insert(again).second) {
                    ++settlingCuts;
                    ++outcomes[openCut(again, false)];
                }
        }
        EXPECT_GT(outcomes['p'], 0);
        EXPECT_GT(outcomes['n'], 0);
        EXPECT_EQ(outcomes['?'], 0);
        std::printf("%s: %zu cuts of the save, %zu opens settling one, %zu more cuts of those opens: "
                    "%d previous, %d new, %d recordings alone\n",
                    c.what, cuts.size(), settling, settlingCuts, outcomes['p'], outcomes['n'], outcomes['r']);
    }
}

// A folder flush that fails with a disk error does not pass for a saved
// project: before the project file's rename the save is undone and fails;
// after it the project is on its new files, but the user is told that they
// may not have reached the disk and the project stays marked modified, and
// the next open completes that save. A file system that cannot flush a
// folder at all saves as usual.
TEST_F(ProjectFiles, AFolderFlushThatFailsIsNotReportedAsASave)
{
    start();
    measure(0.5f);
    project().mixer.gain_trim[0] = -1.0f;
    const juce::File room = file("room.zorc");
    ASSERT_TRUE(saveAs(room));
    const std::map<std::string, std::string> previous = contentsOf(dir);
    const std::vector<std::string> three {"room.zorc", "room_excitation.wav", "room_measurement.wav"};
    const auto makeEdits = [&] {
        project().mixer.gain_trim[0] = -3.0f;
        measure(0.25f);
    };

    for (const int cannot : {EINVAL, ENOTSUP}) {
        putContents(dir, previous);
        makeEdits();
        FlushFault fault(0, cannot);
        EXPECT_TRUE(engine->saveMeasurement());
        EXPECT_FALSE(QLYDelegate::isProjectModified());
        EXPECT_GE(FlushFault::seen, 4);
    }
    int flushes = 0;
    {
        putContents(dir, previous);
        makeEdits();
        FlushFault none(0, 0);
        EXPECT_TRUE(engine->saveMeasurement());
        flushes = FlushFault::seen;
    }

    const std::string mayNotBeOnTheDisk = "The project was saved, but its folder could not be written to the disk:\n"
        + dir.getFullPathName().toStdString()
        + "\nThe save may not have reached the disk. Please try to save again in a different directory.";
    // EROFS from a flush is a file system gone read-only during the save
    // (as ext4 does once it has aborted): what it held never reaches the disk.
    for (const int error : {EIO, EROFS}) {
        // Per flush: 'f' the save failed, 'u' it may not be on the disk, 's'
        // saved (the previous files' removal may not be on the disk, and the
        // journal stays for the next open to finish it).
        std::string seen;
        for (int n = 1; n <= flushes; ++n) {
            SCOPED_TRACE("flush " + std::to_string(n) + " of " + std::to_string(flushes) + " fails with "
                         + std::strerror(error));
            putContents(dir, previous);
            makeEdits();
            // The last flush fails without a box.
            const bool last = n == flushes;
            if (!last)
                ui.expectBox(kSaveErrorTitle, zor::ui::Match::any()).press("OK");
            {
                FlushFault fault(n, error);
                EXPECT_TRUE(engine->saveMeasurement());
            }
            ui.expectAllAnswered();
            EXPECT_EQ(engine->projectPath, room.getFullPathName());
            if (last) {
                seen += 's';
                EXPECT_FALSE(QLYDelegate::isProjectModified());
                ASSERT_TRUE(open(room));
                EXPECT_EQ(filesIn(dir), three);
                EXPECT_EQ(project().mixer.gain_trim[0], -3.0f);
                continue;
            }
            EXPECT_TRUE(QLYDelegate::isProjectModified());
            const std::string message = ui.prompts().back().message;
            if (isSaveError(message)) {
                seen += 'f';
                EXPECT_TRUE(contentsOf(dir) == previous) << changesBetween(previous, contentsOf(dir));
            } else {
                seen += 'u';
                EXPECT_EQ(message, mayNotBeOnTheDisk);
                ASSERT_TRUE(open(room));
                EXPECT_EQ(filesIn(dir), three);
                EXPECT_EQ(project().mixer.gain_trim[0], -3.0f);
            }
        }
        // Every flush up to the project file's rename fails the save, the one
        // after it does not; the last follows the previous files' removal.
        EXPECT_EQ(seen, std::string(static_cast<size_t>(flushes - 2), 'f') + "us");
    }
}

// A folder, a link or anything else but a file at the name of one of the
// project's WAV files is not a recording of it: the save is refused before
// anything is moved, naming what is in the way and what it is; nothing is
// hidden and no journal is left.
TEST_F(ProjectFiles, AFolderOrALinkAtARecordingsNameRefusesTheSave)
{
    start();
    const juce::File work = file("work");
    const juce::File outside = file("outside");
    ASSERT_TRUE(work.createDirectory());
    ASSERT_TRUE(outside.createDirectory());
    const std::string w = work.getFullPathName().toStdString() + "/";
    putFile(outside.getFullPathName().toStdString() + "/victim.wav", "the user's file outside the folder");

    enum Planted { folder, link, pipe };
    const struct
    {
        const char* what;
        const char* name;
        Planted planted;
        bool measured;
        const char* is;  // what the box says it is
    } rows[] = {
        {"a folder, new recordings", "room_excitation.wav", folder, true, "is a folder"},
        {"a link, new recordings", "room_measurement.wav", link, true, "is a link"},
        {"a pipe, new recordings", "room_measurement.wav", pipe, true, "is not a file"},
        {"a folder, no measurement", "room_measurement.wav", folder, false, "is a folder"},
        {"a link, no measurement", "room_excitation.wav", link, false, "is a link"},
        {"a pipe, no measurement", "room_excitation.wav", pipe, false, "is not a file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.measured) {
            measure();
        } else {
            ui.expectTask("Processing Data...");
            ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        }
        putContents(work, {});
        const std::string path = w + row.name;
        switch (row.planted) {
        case folder: ASSERT_EQ(mkdir(path.c_str(), 0777), 0); break;
        case link:
            ASSERT_EQ(symlink((outside.getFullPathName().toStdString() + "/victim.wav").c_str(), path.c_str()), 0);
            break;
        case pipe: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
        }
        const std::map<std::string, std::string> before = treeOf(dir);

        ui.expectFile(FileMode::Save, kSaveTitle).answer(w + "room.zorc");
        ui.expectBox(kSaveErrorTitle, "One of this project's files cannot be saved:\n" + path + "\n" + row.is
                                          + ". Please move it away, or save the project under another name.")
            .press("OK");
        EXPECT_TRUE(engine->saveMeasurementAs());
        ui.expectAllAnswered();
        EXPECT_TRUE(treeOf(dir) == before) << changesBetween(before, treeOf(dir));
    }
}

// A project name that the file system takes but the names of the save's
// temporaries beside it would not is refused before anything is written,
// with the longest name that fits as the user types it (without the
// extension the save chooser adds, in bytes: an accented letter counts as
// two); a name that long saves.
TEST_F(ProjectFiles, ANameTooLongForTheSavesTemporariesIsRefusedWithTheLongestThatFits)
{
    start();
    measure();
    // The longest name a save makes: "." + the name without ".zorc" +
    // "_measurement.wav-saving.tmp" + ".tmp" (the WAV writer's temporary).
    const long nameMax = pathconf(dir.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 100);
    // The longest name as it is typed into the save chooser, which adds ".zorc".
    const size_t fits = static_cast<size_t>(nameMax) - 32;
    const std::string w = dir.getFullPathName().toStdString() + "/";
    std::string accented;  // more bytes than the longest name, in fewer letters
    while (accented.size() <= fits)
        accented += "\xc3\xa9";  // e acute, two bytes

    const struct
    {
        const char* what;
        std::string typed;
    } rows[] = {
        {"a character too many", std::string(fits + 1, 'n')},
        {"the longest name the folder takes", std::string(static_cast<size_t>(nameMax) - 5, 'n')},
        {"a character too many, typed with the extension", std::string(fits + 1, 'n') + ".zorc"},
        {"accented letters", accented},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool typedExtension = juce::String(row.typed).endsWith(".zorc");
        const std::string saved = w + row.typed + (typedExtension ? "" : ".zorc");
        ui.expectFile(FileMode::Save, kSaveTitle).answer(w + row.typed);
        ui.expectBox(kSaveErrorTitle, "The name of this project is too long for the files saved with it:\n" + saved
                                          + "\nPlease save it under a name of at most " + std::to_string(fits)
                                          + " characters, not counting \".zorc\" (an accented or non-Latin letter "
                                            "counts as two or more).")
            .press("OK");
        EXPECT_TRUE(engine->saveMeasurementAs());
        ui.expectAllAnswered();
        EXPECT_TRUE(filesIn(dir).empty());
    }
    // A name of as many characters as the box says saves.
    const std::string name(fits, 'n');
    ui.expectFile(FileMode::Save, kSaveTitle).answer(w + name);
    ASSERT_TRUE(engine->saveMeasurementAs());
    EXPECT_EQ(filesIn(dir),
              (std::vector<std::string> {name + ".zorc", name + "_excitation.wav", name + "_measurement.wav"}));
    EXPECT_FALSE(QLYDelegate::isProjectModified());
}

// While the open of a project reads its files, note whether the folder's
// lock was held at each read.
struct ReadWatch
{
    static inline std::string folder;  // "": not watching
    static inline int reads = 0;
    static inline std::vector<std::string> unlocked;  // files read without the lock

    explicit ReadWatch(const juce::File& f)
    {
        folder = f.getFullPathName().toStdString() + "/";
        reads = 0;
        unlocked.clear();
    }
    ~ReadWatch() { folder.clear(); }
};

// True while a program holds the folder's lock (this one too: a lock taken
// through another open of the folder is refused).
bool folderLocked(const juce::File& dir)
{
    const int fd = ::open(dir.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

}  // namespace

// Every file the product opens with the C library passes here (the project
// file's reader, the WAV reader and writer).
extern "C" FILE* fopen(const char* path, const char* mode)
{
    using Open = FILE* (*)(const char*, const char*);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen"));
    const std::string& folder = ReadWatch::folder;
    if (!folder.empty() && mode[0] == 'r' && std::strncmp(path, folder.c_str(), folder.size()) == 0) {
        ++ReadWatch::reads;
        if (!folderLocked(juce::File(juce::String::fromUTF8(path)).getParentDirectory()))
            ReadWatch::unlocked.push_back(path);
    }
    return fopenNoting(real, path, mode);
}

namespace {

// The open reads the project's three files under the folder's lock, so that
// a save by another program cannot change them half-way, and lets it go
// before any box or progress window shows: the warnings it meets while
// reading wait until then, and so does a refusal.
TEST_F(ProjectFiles, TheOpenReadsItsFilesUnderTheFoldersLockAndShowsNothingWhileHoldingIt)
{
    start();
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
        project().main.preset_on[k] = 1;
    measure();
    const juce::File room = file("room.zorc");
    ASSERT_TRUE(saveAs(room));
    const std::map<std::string, std::string> saved = contentsOf(dir);
    // Four preset sections and a journal that is not used: two warnings.
    const juce::String text = room.loadFileAsString();
    ASSERT_TRUE(text.contains("[preset_5]"));
    std::map<std::string, std::string> warned = saved;
    warned["room.zorc"] = text.upToFirstOccurrenceOf("[preset_5]", false, false).toStdString();
    warned[".room.zorc-journal"] = "hello\n";
    // A measurement file that is not the project's: refused.
    std::map<std::string, std::string> refused = saved;
    refused["room_measurement.wav"] = refused["room_excitation.wav"];

    const auto unlocked = [&] { EXPECT_FALSE(folderLocked(dir)); };
    const struct
    {
        const char* what;
        const std::map<std::string, std::string>* files;
    } rows[] = {{"warnings", &warned}, {"refused", &refused}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        putContents(dir, *row.files);
        if (row.files == &warned) {
            ui.expectBox("Warning", unusedJournalMessage(file(".room.zorc-journal"), kNotAJournal, true))
                .meanwhile(unlocked)
                .press("OK");
            ui.expectBox("Warning!", "Less presets were in the file, reset additional presets.")
                .meanwhile(unlocked)
                .press("OK");
            ui.expectTask("Processing Data...").meanwhile(unlocked);
        } else {
            ui.expectBox("ERROR!", kCannotOpen).meanwhile(unlocked).press("OK");
        }
        {
            ReadWatch watch(dir);
            engine->loadMeasurement(room.getFullPathName());
            EXPECT_GE(ReadWatch::reads, 3);
            EXPECT_TRUE(ReadWatch::unlocked.empty()) << ReadWatch::unlocked.front();
        }
        ui.expectAllAnswered();
    }
}

// A Save As that is cancelled or fails leaves the project on its file: the
// same path, title and saved state, and the next Save writes that file.
TEST_F(ProjectFiles, ASaveAsThatIsCancelledOrFailsKeepsTheFileTitleAndSavedState)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("first.zorc")));
    const std::vector<std::string> firstFiles {"first.zorc", "first_excitation.wav", "first_measurement.wav"};
    const juce::MemoryBlock text = bytesOf(file("first.zorc"));
    project().mixer.gain_trim[0] = -2.0f;  // not saved yet

    const struct
    {
        const char* what;
        const char* answer;  // in the project's folder; null: cancelled
        int failFromRename;  // renames from this one on fail; 0: none
    } cases[] = {
        {"chooser cancelled", nullptr, 0},
        {"folder missing", "gone/second.zorc", 0},
        // The two WAV files are closed (renames 1 and 2); renaming the new
        // files in fails from the first one on.
        {"files not renamed in", "second.zorc", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t titles = shell.titles.size();
        if (c.answer == nullptr) {
            ui.expectFile(FileMode::Save, kSaveTitle).escape();
        } else {
            ui.expectFile(FileMode::Save, kSaveTitle).answer(file(c.answer).getFullPathName().toStdString());
            ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
        }
        bool result = false;
        {
            RenameFault fault(c.failFromRename, true);
            result = engine->saveMeasurementAs();
        }
        ui.expectAllAnswered();
        EXPECT_EQ(result, c.answer != nullptr);
        EXPECT_EQ(engine->projectPath, file("first.zorc").getFullPathName());
        EXPECT_TRUE(engine->hasSavedState);
        EXPECT_TRUE(engine->measurementWavWritten);
        EXPECT_EQ(shell.titles.size(), titles);
        EXPECT_TRUE(QLYDelegate::isProjectModified());
        EXPECT_EQ(valueIn(file("first.zorc"), "measurement_wav"), "1");
        EXPECT_EQ(filesIn(dir), firstFiles);
        EXPECT_TRUE(bytesOf(file("first.zorc")) == text);
    }

    // The next Save writes the project's own file, without a chooser.
    EXPECT_TRUE(engine->saveMeasurement());
    EXPECT_FALSE(QLYDelegate::isProjectModified());
    EXPECT_EQ(filesIn(dir), firstFiles);
    EXPECT_FALSE(bytesOf(file("first.zorc")) == text);

    // A project never saved keeps asking after a cancelled or failed first save.
    engine->hasSavedState = false;
    engine->projectPath = {};
    ui.expectFile(FileMode::Save, kSaveTitle).escape();
    EXPECT_FALSE(engine->saveMeasurement());
    ui.expectFile(FileMode::Save, kSaveTitle).answer(file("gone/third.zorc").getFullPathName().toStdString());
    ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
    EXPECT_TRUE(engine->saveMeasurement());
    EXPECT_FALSE(engine->hasSavedState);
    EXPECT_TRUE(engine->projectPath.isEmpty());
}

// A name typed without an extension is saved as a project file that Open
// lists: with ".zorc", and the WAV files named after it.
TEST_F(ProjectFiles, ANameTypedWithoutExtensionIsSavedWithTheProjectExtension)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("room1")));
    EXPECT_EQ(filesIn(dir),
              (std::vector<std::string> {"room1.zorc", "room1_excitation.wav", "room1_measurement.wav"}));
    EXPECT_EQ(engine->projectPath, file("room1.zorc").getFullPathName());
    EXPECT_EQ(shell.titles.back(), "Zor Calibration  -  room1");
    ASSERT_TRUE(open(file("room1.zorc")));
    EXPECT_FALSE(engineState().measurementBuffer.empty());
}

// Names with a dot in them ("room 1.5m", "room 1.8m") are not taken for names
// with an extension: each is saved with ".zorc", and its recordings, named
// after it, are its own. Two such projects in one folder keep each other's.
TEST_F(ProjectFiles, NamesTypedWithADotAreSavedAsProjectsWithRecordingsOfTheirOwn)
{
    start();
    const struct
    {
        const char* typed;
        float level;
    } projects[] = {{"room 1.5m", 0.5f}, {"room 1.8m", 0.25f}};
    std::vector<std::vector<float>> saved;
    for (const auto& p : projects) {
        measure(p.level);
        saved.push_back(engineState().measurementBuffer);
        ASSERT_TRUE(saveAs(file(p.typed)));
        ui.expectAllAnswered();
        EXPECT_EQ(engine->projectPath, file(p.typed).getFullPathName() + ".zorc");
        EXPECT_EQ(shell.titles.back(), "Zor Calibration  -  " + juce::String(p.typed));
    }
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"room 1.5m.zorc", "room 1.5m_excitation.wav",
                                                       "room 1.5m_measurement.wav", "room 1.8m.zorc",
                                                       "room 1.8m_excitation.wav", "room 1.8m_measurement.wav"}));

    // Each project opens with its own recording.
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(projects[i].typed);
        engineState().measurementBuffer.clear();
        ASSERT_TRUE(open(dir.getChildFile(juce::String(projects[i].typed) + ".zorc")));
        const std::vector<float>& reread = engineState().measurementBuffer;
        ASSERT_EQ(reread.size(), saved[i].size());
        for (size_t k = 0; k < reread.size(); ++k)
            ASSERT_NEAR(reread[k], saved[i][k], 1.0f / 32768.0f) << k;
    }
}

// ---- Changes ----------------------------------------------------------------------------

TEST_F(ProjectFiles, WhatCountsAsAChange)
{
    start();
    ASSERT_FALSE(QLYDelegate::isProjectModified());

    const struct
    {
        const char* what;
        void (*edit)(qly_project&);
        bool modified;
    } cases[] = {
        {"renaming a microphone", [](qly_project& p) { qly_set_name(p.measurement.names_mic[1], "Sofa"); }, true},
        {"choosing a sound-card device",
         [](qly_project& p) {
             p.measurement.input_device = 3;
             p.measurement.output_device_entry = 2;
             p.measurement.hp_output_device = 1;
         },
         false},
        {"a mixer value", [](qly_project& p) { p.mixer.delay_trim[1] = 2.5f; }, true},
        {"a preset value", [](qly_project& p) { p.presets[9].gain_trim[0] = -1.0f; }, true},
        {"a view setting", [](qly_project& p) { p.noise.volume_dB -= 1.0f; }, true},
        {"the tab state", [](qly_project& p) { p.selected_tab_2 = 4; }, false},
    };
    for (const auto& c : cases) {
        const auto saved = copyOfProject();
        c.edit(project());
        EXPECT_EQ(QLYDelegate::isProjectModified(), c.modified) << c.what;
        project() = *saved;
    }

    // New measurement data are a change.
    measure();
    EXPECT_TRUE(QLYDelegate::isProjectModified());
    engine->updateSavedState();
    EXPECT_FALSE(QLYDelegate::isProjectModified());
}

TEST_F(ProjectFiles, WithAPresetCurrentTheSavedStateHoldsTheFileLayout)
{
    start();
    EngineState& s = engineState();
    qly_project& p = project();
    // Preset 2 current: the default configuration is kept aside.
    s.defaultMixer = p.mixer;
    p.main.preset = 2;
    p.mixer.gain_trim[0] = -6.0f;
    p.presets[2] = p.mixer;
    engine->updateSavedState();
    EXPECT_EQ(s.savedProject.mixer.gain_trim[0], 0.0f);
    EXPECT_EQ(s.savedProject.presets[2].gain_trim[0], -6.0f);
    EXPECT_FALSE(QLYDelegate::isProjectModified());

    p.mixer.gain_trim[0] = -8.0f;  // an edit of the current preset
    EXPECT_TRUE(QLYDelegate::isProjectModified());

    // Revert brings the preset back into the working mixer.
    engine->revertToSaved();
    EXPECT_EQ(p.mixer.gain_trim[0], -6.0f);
    EXPECT_EQ(s.defaultMixer.gain_trim[0], 0.0f);
    EXPECT_EQ(engine->projectImage.mixer.gain_trim[0], -6.0f);
    EXPECT_FALSE(QLYDelegate::isProjectModified());
}

TEST_F(ProjectFiles, RevertDoesNothingWhileBeforeIsOn)
{
    start();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    project().mixer.gain_trim[1] = -2.0f;
    engine->beforeActive = true;
    engine->revertToSaved();
    EXPECT_EQ(project().mixer.gain_trim[1], -2.0f);
    engine->beforeActive = false;
    engine->revertToSaved();
    EXPECT_EQ(project().mixer.gain_trim[1], 0.0f);
    for (bool dirty : engine->viewDirty)
        EXPECT_TRUE(dirty);
}

TEST_F(ProjectFiles, TheQuitPromptAnswers)
{
    start();
    EXPECT_TRUE(engine->askSaveChanges());  // nothing changed: no question
    project().mixer.gain_trim[0] = -1.0f;

    ui.expectBox(kQuestionTitle, kQuestionText).press("Cancel");
    EXPECT_FALSE(engine->askSaveChanges());
    ui.expectBox(kQuestionTitle, kQuestionText).escape();
    EXPECT_FALSE(engine->askSaveChanges());
    ui.expectBox(kQuestionTitle, kQuestionText).press("Don't Save");
    EXPECT_TRUE(engine->askSaveChanges());
    // "Save" asks for a file; cancelling that cancels the quit.
    ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
    ui.expectFile(FileMode::Save, kSaveTitle).escape();
    EXPECT_FALSE(engine->askSaveChanges());
    ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
    ui.expectFile(FileMode::Save, kSaveTitle).answer(file("quit.zorc").getFullPathName().toStdString());
    EXPECT_TRUE(engine->askSaveChanges());
    EXPECT_TRUE(file("quit.zorc").existsAsFile());
    EXPECT_FALSE(QLYDelegate::isProjectModified());

    // With lock set quitting never asks.
    project().mixer.gain_trim[0] = -2.0f;
    project().main.lock = 1;
    EXPECT_TRUE(engine->askSaveChanges());
}

TEST_F(ProjectFiles, SavingDuringBeforeBringsBackTheKeptMixerFirst)
{
    start();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    project().mixer.gain_trim[0] = -5.0f;         // the "after" tuning
    qly_set_name(project().measurement.names_mic[0], "Seat");
    engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdBeforeAfter));
    ASSERT_TRUE(engine->beforeActive);
    ASSERT_EQ(project().mixer.gain_trim[0], 0.0f);  // the saved tuning is heard

    ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
    EXPECT_TRUE(engine->askSaveChanges());
    EXPECT_EQ(project().mixer.gain_trim[0], -5.0f);
    EXPECT_FALSE(engine->beforeActive);
    EXPECT_EQ(engineState().savedProject.mixer.gain_trim[0], -5.0f);
    auto back = copyOfProject();
    back->mixer.gain_trim[0] = 0.0f;
    ASSERT_EQ(read_mixer_sections(back.get(), file("room.zorc").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(back->mixer.gain_trim[0], -5.0f);
}

// A save in the quit or open question that is cancelled or fails answers
// "do not go on": the project stays as it was, still modified.
TEST_F(ProjectFiles, ASaveInTheQuestionThatFailsDoesNotGoOn)
{
    start();
    project().mixer.gain_trim[0] = -1.0f;
    const std::string unwritable = dir.getChildFile("gone").getChildFile("quit.zorc").getFullPathName().toStdString();

    // Quit: the write fails.
    ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
    ui.expectFile(FileMode::Save, kSaveTitle).answer(unwritable);
    ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
    EXPECT_FALSE(engine->askSaveChanges());
    EXPECT_TRUE(QLYDelegate::isProjectModified());
    EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
    EXPECT_FALSE(engine->hasSavedState);

    // Open: no file is asked for and nothing is opened.
    ASSERT_TRUE(saveAs(file("other.zorc")));
    project().mixer.gain_trim[0] = -2.0f;
    ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
    ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
    {
        FileSizeLimit limit(64);
        EXPECT_FALSE(engine->openMeasurement());
    }
    ui.expectAllAnswered();
    EXPECT_TRUE(QLYDelegate::isProjectModified());
    EXPECT_EQ(project().mixer.gain_trim[0], -2.0f);
    EXPECT_EQ(engine->projectPath, file("other.zorc").getFullPathName());

    // A failed rename answers the same.
    ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
    ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
    {
        RenameFault fault(1);
        EXPECT_FALSE(engine->askSaveChanges());
    }
    EXPECT_TRUE(QLYDelegate::isProjectModified());
}

// "Save" in the question while "Before" is on: the kept tuning is what is
// asked about and saved; a save that does not happen leaves the comparison
// shown and held as it was.
TEST_F(ProjectFiles, ASaveDuringBeforeThatDoesNotHappenKeepsTheComparison)
{
    start();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    project().mixer.gain_trim[0] = -5.0f;  // the "after" tuning, the only change
    const juce::ApplicationCommandTarget::InvocationInfo beforeAfter(QLYDelegate::cmdBeforeAfter);
    const auto ticked = [&] {
        juce::ApplicationCommandInfo info(QLYDelegate::cmdBeforeAfter);
        engine->getCommandInfo(QLYDelegate::cmdBeforeAfter, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    };

    const struct
    {
        const char* what;
        bool fresh;  // no file yet: the chooser asks
    } cases[] = {{"chooser cancelled", true}, {"write failed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine->perform(beforeAfter);
        ASSERT_TRUE(engine->beforeActive);
        ASSERT_EQ(project().mixer.gain_trim[0], 0.0f);

        engine->hasSavedState = !c.fresh;
        ui.expectBox(kQuestionTitle, kQuestionText).press("Save");
        bool answer = true;
        if (c.fresh) {
            ui.expectFile(FileMode::Save, kSaveTitle).escape();
            answer = engine->askSaveChanges();
        } else {
            ui.expectBox(kSaveErrorTitle, saveError()).press("OK");
            FileSizeLimit limit(64);
            answer = engine->askSaveChanges();
        }
        ui.expectAllAnswered();
        EXPECT_FALSE(answer);
        // Shown and held agree: "Before" ticked, the saved tuning heard and shown.
        EXPECT_TRUE(engine->beforeActive);
        EXPECT_TRUE(ticked());
        EXPECT_EQ(project().mixer.gain_trim[0], 0.0f);
        EXPECT_EQ(engine->projectImage.mixer.gain_trim[0], 0.0f);
        EXPECT_EQ(engineState().beforeAfterMixer.gain_trim[0], -5.0f);

        // Unticking brings the kept tuning back, still unsaved.
        engine->perform(beforeAfter);
        EXPECT_FALSE(engine->beforeActive);
        EXPECT_EQ(project().mixer.gain_trim[0], -5.0f);
        EXPECT_TRUE(QLYDelegate::isProjectModified());
    }
    engine->hasSavedState = true;
}

TEST_F(ProjectFiles, OpenAsksTheQuitQuestionFirst)
{
    start();
    project().mixer.gain_trim[0] = -1.0f;
    ui.expectBox(kQuestionTitle, kQuestionText).press("Cancel");
    EXPECT_FALSE(engine->openMeasurement());  // no file chooser

    ui.expectBox(kQuestionTitle, kQuestionText).press("Don't Save");
    ui.expectFile(FileMode::Open, kOpenTitle).escape();
    EXPECT_FALSE(engine->openMeasurement());
    EXPECT_EQ(project().mixer.gain_trim[0], -1.0f);
}

// ---- Open --------------------------------------------------------------------------------

// Writes a project file of the record as the save does, without the device sections.
void writeProjectFile(const qly_project& p, const juce::File& f)
{
    FILE* out = std::fopen(f.getFullPathName().toRawUTF8(), "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(write_project_main(&p, out), 0);
    EXPECT_EQ(write_mixer_sections(&p, out), 0);
    EXPECT_EQ(write_preset_sections(&p, out), 0);
    std::fclose(out);
}

TEST_F(ProjectFiles, TenLoudspeakersOnAnEightOutputModelAreRefusedAndNothingChanges)
{
    start(8000);
    ASSERT_TRUE(saveAs(file("mine.zorc")));
    const int titles = static_cast<int>(shell.titles.size());

    // A project of a 16-output model with ten loudspeakers.
    auto big = copyOfProject();
    EngineState& s = engineState();
    s.modelCode = ZOR_MODEL_D;
    for (int fmt = 0; fmt < ZOR_NUM_SPEAKER_FORMATS && big->measurement.nchan_spk != 10; ++fmt) {
        big->speaker_setup = zor_speaker_setup {fmt, 0, 0, 0, 0, 0, 0, 0, 0};
        zor_normalize_speaker_setup(&big->speaker_setup, &big->speaker_setup, ZOR_MODEL_D);
        engine->applySpeakerSetup(*big);
    }
    s.modelCode = ZOR_MODEL_C;
    ASSERT_EQ(big->measurement.nchan_spk, 10);
    big->software_type = 16000;
    writeProjectFile(*big, file("big.zorc"));

    const auto before = copyOfProject();
    ui.expectBox("ERROR!", "Measurement data is from an Zor with more channels.").press("OK");
    EXPECT_FALSE(engine->loadMeasurement(file("big.zorc").getFullPathName()));
    EXPECT_EQ(std::memcmp(&project(), before.get(), sizeof(qly_project)), 0);
    EXPECT_EQ(engine->projectPath, file("mine.zorc").getFullPathName());
    EXPECT_TRUE(engine->hasSavedState);
    ASSERT_EQ(static_cast<int>(shell.titles.size()), titles + 2);
    EXPECT_EQ(shell.titles.back(), "Zor Calibration  -  mine");
}

TEST_F(ProjectFiles, AnUnreadableFileIsRefused)
{
    start();
    ASSERT_TRUE(file("junk.zorc").replaceWithText("[format]\nsoftware_type = 8000\n"));
    const auto before = copyOfProject();
    for (const char* name : {"junk.zorc", "absent.zorc"}) {
        ui.expectBox("ERROR!", kCannotOpen).press("OK");
        EXPECT_FALSE(engine->loadMeasurement(file(name).getFullPathName())) << name;
        EXPECT_EQ(std::memcmp(&project(), before.get(), sizeof(qly_project)), 0) << name;
        EXPECT_TRUE(engine->projectPath.isEmpty());
        EXPECT_EQ(shell.titles.back(), "offline");
    }
}

TEST_F(ProjectFiles, FourPresetSectionsResetTheOthersAndSelectTheDefault)
{
    start();
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
        project().main.preset_on[k] = 1;
    project().presets[2].gain_trim[0] = -9.0f;
    ASSERT_TRUE(saveAs(file("room.zorc")));
    // Everything from the fifth preset section on is cut away.
    const juce::String text = file("room.zorc").loadFileAsString();
    ASSERT_TRUE(text.contains("[preset_5]"));
    ASSERT_TRUE(file("room.zorc").replaceWithText(text.upToFirstOccurrenceOf("[preset_5]", false, false)));

    project().mixer.gain_trim[1] = -3.0f;
    ui.expectBox("Warning!", "Less presets were in the file, reset additional presets.").press("OK");
    ASSERT_TRUE(open(file("room.zorc")));
    const qly_project& p = project();
    EXPECT_EQ(p.main.preset, -1);
    EXPECT_EQ(p.presets[2].gain_trim[0], -9.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(p.main.preset_on[k], 1) << k;
    for (int k = 4; k < QLY_PROJECT_PRESETS; ++k) {
        EXPECT_EQ(p.main.preset_on[k], 0) << k;
        EXPECT_EQ(std::memcmp(&p.presets[k], &p.mixer, sizeof p.mixer), 0) << k;
    }
    EXPECT_EQ(p.mixer.gain_trim[1], 0.0f);
}

// What the open changes on purpose, and nothing else: copied outputs become
// large loudspeakers in the working mixer (the presets keep their own), the
// in-car playback mode falls back to loudspeakers, and equal cells share a
// link group again, in the mixer and in every preset.
TEST_F(ProjectFiles, ReopeningKeepsEveryFieldButTheOnesTheOpenRebuilds)
{
    start();
    qly_project& p = project();
    p.measurement.ch_cp_src[0] = 0;
    p.measurement.ch_cp[0] = 0x2; // FR carries FL's copy
    p.mixer.spk_size[0] = 1;
    p.mixer.spk_size[1] = 2;
    p.noise.mode = 2;
    const qly_eq_cell bell {5, 1000.0f, -3.0f, 2.0f};
    p.mixer.eq[0][0] = bell;
    p.mixer.eq[1][2] = bell;
    p.mixer.groups[0][0] = 7; // stale: the two cells in different groups
    p.mixer.groups[1][2] = 9;
    p.mixer.gain_trim[1] = -4.5f;
    p.mixer.delay_trim[0] = 1.25f;
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k) {
        p.main.preset_on[k] = 1;
        p.presets[k] = p.mixer;
        p.presets[k].gain_trim[0] = -0.5f * static_cast<float>(k);
    }
    ASSERT_TRUE(saveAs(file("room.zorc")));
    const auto saved = copyOfProject();

    project().mixer.gain_trim[1] = 0.0f;
    ASSERT_TRUE(open(file("room.zorc")));
    qly_project expected = *saved;
    expected.mixer.spk_size[1] = 0;
    expected.noise.mode = 0;
    expected.mixer.groups[0][0] = 1;
    expected.mixer.groups[1][2] = 1;
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k) {
        expected.presets[k].groups[0][0] = 1;
        expected.presets[k].groups[1][2] = 1;
    }
    const qly_project& q = project();
    // The file prints values with six decimals.
    EXPECT_NEAR(q.mixer.clarity, expected.mixer.clarity, 1e-6f);
    expected.mixer.clarity = q.mixer.clarity;
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k) {
        EXPECT_NEAR(q.presets[k].clarity, expected.presets[k].clarity, 1e-6f) << k;
        expected.presets[k].clarity = q.presets[k].clarity;
    }
    EXPECT_EQ(std::memcmp(&q.measurement, &expected.measurement, sizeof q.measurement), 0);
    EXPECT_EQ(std::memcmp(&q.noise, &expected.noise, sizeof q.noise), 0);
    EXPECT_EQ(std::memcmp(&q.main, &expected.main, sizeof q.main), 0);
    EXPECT_EQ(q.mixer.spk_size[0], 1);
    EXPECT_EQ(q.mixer.spk_size[1], 0);
    EXPECT_EQ(q.mixer.groups[0][0], 1);
    EXPECT_EQ(q.mixer.groups[1][2], 1);
    EXPECT_EQ(std::memcmp(&q.mixer, &expected.mixer, sizeof q.mixer), 0);
    for (int k = 0; k < QLY_PROJECT_PRESETS; ++k)
        EXPECT_EQ(std::memcmp(&q.presets[k], &expected.presets[k], sizeof q.presets[k]), 0) << k;
}

TEST_F(ProjectFiles, MissingWavFilesWarnWithBothPathsAndOpenWithoutMeasurement)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    ASSERT_TRUE(file("room_excitation.wav").deleteFile());
    ASSERT_TRUE(file("room_measurement.wav").deleteFile());

    const std::string message = "The measurement data (" + file("room_excitation.wav").getFullPathName().toStdString()
        + " and " + file("room_measurement.wav").getFullPathName().toStdString() + " files) are missing!";
    ui.expectBox("Warning", message).press("OK");
    ASSERT_TRUE(open(file("room.zorc")));
    EXPECT_TRUE(engineState().measurementBuffer.empty());
    EXPECT_FALSE(engine->measurementWavWritten);
    EXPECT_TRUE(engine->hasSavedState);

    // With measurement_wav 0 the same open is silent.
    setValueIn(file("room.zorc"), "measurement_wav", "0");
    ASSERT_TRUE(open(file("room.zorc")));
    EXPECT_TRUE(engineState().measurementBuffer.empty());
}

TEST_F(ProjectFiles, AProjectOfAnotherModelClassMovesTheSubwooferAndAsksOnTheNextSave)
{
    start(4000, 1, 1 << 3);
    ASSERT_EQ(project().speaker_setup.sub_map, 1 << 3);
    ASSERT_TRUE(saveAs(file("small.zorc")));

    // The same project opened with an 8-output model.
    engine->modelClass = 8000;
    engineState().modelCode = ZOR_MODEL_C;
    project().software_type = 8000;
    ui.expectTask("Processing Data...");
    ui.expectBox("Opened file originates from a different Zor model.\n",
                 "Save under a new name and carefully check the data.")
        .press("OK");
    ASSERT_TRUE(engine->loadMeasurement(file("small.zorc").getFullPathName()));
    EXPECT_EQ(project().software_type, 8000);
    EXPECT_EQ(project().speaker_setup.sub_map, 1 << 7);
    EXPECT_FALSE(engine->hasSavedState);

    ui.expectFile(FileMode::Save, kSaveTitle).escape();
    EXPECT_FALSE(engine->saveMeasurement());
}

// ---- Open with the device: the WAV files are checked before the device is touched ----------

class ProjectFilesOnline : public ProjectFiles
{
protected:
    zorsim::Config config() override { return zorsim::Config(); }

    void startOnline()
    {
        engine->connectToZor();
        ASSERT_NE(engineState().device, nullptr);
        ui.expectTask("Reading data from Zor...");
        engine->initFromZor(engine->projectImage);
        ASSERT_EQ(engineState().connectionState, 1);
        qly_project& p = project();
        p.measurement.nchan_mic = 2;
        p.main.mic_include = 0x3;
        p.measurement.sweep_len_s = 0.25f;
        p.measurement.sweep_pad_s = 0.05f;
        p.main.ir_len_max_ms = 100.0f;
        engine->updateExcitationFilters();
        ui.expectTask("Processing Data...");
        ASSERT_TRUE(engine->initLibrary(nullptr, 0, true));
        measure();
        ASSERT_TRUE(saveAs(file("room.zorc")));
        ui.expectAllAnswered();
    }

    static bool deviceWritten()
    {
        for (const auto& t : zorsim::log())
            if (t.write)
                return true;
        return false;
    }
};

TEST_F(ProjectFilesOnline, WavFilesThatDoNotFitAreRefusedBeforeTheDeviceIsWritten)
{
    startOnline();
    EngineState& s = engineState();
    const int nmic = project().measurement.nchan_mic;
    const int nspk = project().measurement.nchan_spk;
    const std::vector<float> excitation = s.excitationBuffer;
    const std::vector<float> responses = s.measurementBuffer;
    const size_t frames = excitation.size();

    const struct
    {
        const char* what;
        float rate;
        int channels;
        size_t excitationFrames;
        size_t responseFrames;
        bool opens;
    } cases[] = {
        {"22050 Hz", 22050.0f, 1, frames, frames * nmic * nspk, false},
        {"one response frame short", 48000.0f, 1, frames, frames * nmic * nspk - 1, false},
        {"one response frame more", 48000.0f, 1, frames, frames * nmic * nspk + 1, false},
        {"stereo", 48000.0f, 2, frames, frames * nmic * nspk, false},
        {"no more frames than the silence", 48000.0f, 1, 2400, 2400u * nmic * nspk, false},
        {"fitting", 48000.0f, 1, frames, frames * nmic * nspk, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> exc(c.excitationFrames * c.channels, 0.25f);
        std::vector<float> rsp(c.responseFrames * c.channels, -0.25f);
        writeWav(file("room_excitation.wav"), c.rate, c.channels, exc);
        writeWav(file("room_measurement.wav"), c.rate, c.channels, rsp);

        project().mixer.gain_trim[0] = -2.0f;
        engine->projectPath = file("other.zorc").getFullPathName();
        shell.titles.push_back("before");
        const auto before = copyOfProject();
        const zor_calibration calibration = s.deviceCalibration;
        zorsim::clear_log();
        if (c.opens) {
            ui.expectTask("Sending data to Zor...");
            EXPECT_TRUE(open(file("room.zorc")));
            EXPECT_TRUE(deviceWritten());
            EXPECT_EQ(project().mixer.gain_trim[0], 0.0f);
            EXPECT_EQ(s.measurementBuffer.size(), responses.size());
            EXPECT_EQ(shell.titles.back(), "Zor Calibration  -  room");
        } else {
            ui.expectBox("ERROR!", kCannotOpen).press("OK");
            EXPECT_FALSE(engine->loadMeasurement(file("room.zorc").getFullPathName()));
            EXPECT_FALSE(deviceWritten());
            EXPECT_EQ(std::memcmp(&project(), before.get(), sizeof(qly_project)), 0);
            EXPECT_EQ(std::memcmp(&s.deviceCalibration, &calibration, sizeof calibration), 0);
            EXPECT_EQ(s.connectionState, 1);
            EXPECT_EQ(s.measurementBuffer, responses);
            EXPECT_EQ(engine->projectPath, file("other.zorc").getFullPathName());
            EXPECT_TRUE(engine->hasSavedState);
            EXPECT_EQ(shell.titles.back(), "Zor Calibration  -  other");
        }
        ui.expectAllAnswered();
    }
}

TEST_F(ProjectFilesOnline, TheSavedFileCarriesTheDeviceSections)
{
    startOnline();
    const juce::String text = file("room.zorc").loadFileAsString();
    int last = -1;
    for (const char* section : {"[format]", "[noise]", "[mixer]", "[bmgt]", "[preset_1]", "[preset_10]", "[version]",
                                "[control]", "[setup]", "[inputs]", "[presets]"}) {
        const int at = text.indexOf(section);
        EXPECT_GT(at, last) << section;
        last = at;
    }
    EXPECT_FALSE(text.contains("[calibration]"));
}

}  // namespace

// ---- Damaged files ---------------------------------------------------------------------

// A host that takes every prompt: the first button, no file, tasks run to their end.
class AcceptingHost : public zor::ui::UIHost
{
public:
    int showBox(const zor::ui::Box& box) override
    {
        titles.push_back(box.title);
        return box.buttons.empty() ? 0 : box.buttons.front().result;
    }
    zor::ui::ComboChoice showComboWindow(const zor::ui::ComboWindow&) override { return {}; }
    int showDialog(const zor::ui::DialogWindow&, juce::Component&) override { return 0; }
    std::string chooseFile(const zor::ui::FileRequest&) override { return {}; }
    bool runTask(const zor::ui::TaskOptions&, const std::function<void(zor::ui::Task&)>& body) override
    {
        struct Quiet : zor::ui::Task
        {
            void setProgress(double) override {}
            void setStatusMessage(const std::string&) override {}
            bool threadShouldExit() override { return false; }
        } task;
        body(task);
        return true;
    }
    int showMenu(const std::vector<zor::ui::MenuItem>&) override { return 0; }

    std::vector<std::string> titles;
};

TEST_F(ProjectFiles, RandomlyDamagedProjectsAreRefusedOrOpenConsistently)
{
    start();
    measure();
    ASSERT_TRUE(saveAs(file("room.zorc")));
    juce::StringArray lines;
    file("room.zorc").readLines(lines);
    const juce::MemoryBlock wav = bytesOf(file("room_measurement.wav"));

    AcceptingHost host;
    QLYDelegate other(prefs, host, &shell);
    juce::Random random(1234);
    const char* const junk[] = {"", "nan", "inf", "-1000", "1e30", "-7", "99999", "abc", "0x7fffffff", "'"};
    int opened = 0;
    for (int round = 0; round < 40; ++round) {
        juce::StringArray damaged = lines;
        for (int n = 0; n < 3; ++n) {
            const int at = random.nextInt(damaged.size());
            const juce::String line = damaged[at];
            switch (random.nextInt(4)) {
            case 0: damaged.remove(at); break;
            case 1:
                if (line.contains("="))
                    damaged.set(at, line.upToFirstOccurrenceOf("=", true, false) + " " + junk[random.nextInt(10)]);
                break;
            case 2: damaged.insert(at, "[" + juce::String(random.nextInt(1000)) + "]"); break;
            default: damaged.set(at, line.substring(0, random.nextInt(line.length() + 1))); break;
            }
        }
        ASSERT_TRUE(file("room.zorc").replaceWithText(damaged.joinIntoString("\n")));
        // Every fourth round the responses are cut short as well.
        if (round % 4 == 3)
            file("room_measurement.wav").replaceWithData(wav.getData(),
                                                         static_cast<size_t>(random.nextInt(static_cast<int>(wav.getSize()))));
        else
            file("room_measurement.wav").replaceWithData(wav.getData(), wav.getSize());

        const auto before = copyOfProject();
        if (other.loadMeasurement(file("room.zorc").getFullPathName())) {
            ++opened;
            const qly_project& p = project();
            EXPECT_GE(p.measurement.nchan_spk, 1);
            EXPECT_LE(p.measurement.nchan_spk, QLY_PROJECT_SPKS);
            EXPECT_GE(p.measurement.nchan_mic, 1);
            EXPECT_LE(p.measurement.nchan_mic, QLY_PROJECT_MICS);
            const size_t held = engineState().measurementBuffer.size();
            if (held != 0) {
                EXPECT_EQ(held, engineState().excitationBuffer.size() * p.measurement.nchan_mic
                                    * p.measurement.nchan_spk);
            }
        } else {
            EXPECT_EQ(std::memcmp(&project(), before.get(), sizeof(qly_project)), 0) << round;
        }
    }
    EXPECT_GT(opened, 0);
}
