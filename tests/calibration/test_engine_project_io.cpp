// File-system calls that fail, in the manner of SQLite's I/O-error tests:
// every call a save makes on its folder, and every call of an open that
// settles a save a crash cut short, fails in turn (one call a run, each with
// the errors such a call gives; for a save, also that call and the next
// removal after it), and the folder must still end as the whole previous or
// the whole new project once a plain open has run. The runs of one test can
// be split between processes (ZOR_IO_SHARD="i/k").
#include "project_fixture.h"

#include "calibration/engine/SaveJournal.h"
#include "calibration/projectfile/qly_project_file.h"
#include "device/zor_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace project_test;

// The kinds of call, by the errors they are made to fail with.
enum class Call { lookup, open, create, read, write, flush, rename, remove, list, lock };

const char* nameOf(Call c)
{
    switch (c) {
    case Call::lookup: return "look-up";
    case Call::open: return "open";
    case Call::create: return "creating open";
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::flush: return "flush";
    case Call::rename: return "rename";
    case Call::remove: return "removal";
    case Call::list: return "folder listing";
    case Call::lock: return "lock";
    }
    return "?";
}

// EIO on every call; ENOSPC on writes and creating opens; EACCES on opens;
// EROFS on flushes.
std::vector<int> errorsOf(Call c)
{
    switch (c) {
    case Call::open:
    case Call::list: return {EIO, EACCES};
    case Call::create: return {EIO, ENOSPC, EACCES};
    case Call::write: return {EIO, ENOSPC};
    case Call::flush: return {EIO, EROFS};
    default: return {EIO};
    }
}

// One call counted on the folder: its kind and what it named.
struct Counted
{
    Call kind;
    std::string what;
};

// The calls of this process on one folder's files (the folder itself, files
// named in it, descriptors and streams open on them) while armed: counted,
// and the n-th made to fail with the chosen error.
struct IoFault
{
    static inline bool armed = false;
    static inline std::string folder;  // its real path, without a trailing '/'
    static inline int failAt = 0;      // 0: none fails
    static inline int error = 0;
    static inline std::vector<Counted> calls;
    static inline bool hit = false;
    // After the failing call, the next removal fails too (with EIO).
    static inline bool thenRemoval = false;
    // A removal was counted after the failing call.
    static inline bool removalAfter = false;
    // The project file's temporary was renamed to its name.
    static inline bool mainRenamed = false;
    static inline std::recursive_mutex mutex;

    static void arm(const juce::File& dir, int n, int e, bool second = false)
    {
        char real[PATH_MAX];
        ASSERT_NE(::realpath(dir.getFullPathName().toRawUTF8(), real), nullptr);
        std::lock_guard<std::recursive_mutex> lock(mutex);
        folder = real;
        failAt = n;
        error = e;
        calls.clear();
        hit = false;
        thenRemoval = second;
        removalAfter = false;
        mainRenamed = false;
        armed = true;
    }
    static void disarm() { armed = false; }

    static bool pathIn(const char* path)
    {
        if (path == nullptr || path[0] != '/')
            return false;
        const size_t n = folder.size();
        return std::strncmp(path, folder.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
    }
    static bool fdIn(int fd)
    {
        if (fd < 0)
            return false;
        char link[64];
        char target[PATH_MAX + 16];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0)
            return false;
        target[n] = '\0';
        return pathIn(target);
    }
    static bool atIn(int at, const char* path)
    {
        if (path != nullptr && path[0] == '/')
            return pathIn(path);
        return at != AT_FDCWD && fdIn(at);
    }
    static std::string nameAt(const char* path)
    {
        return path == nullptr ? std::string("?") : path[0] == '/' ? std::string(path) : std::string(path) + " (at)";
    }

    // True when this call is to fail (errno is set then); a call on the
    // folder's files is counted.
    static bool fails(Call kind, bool in, const std::function<std::string()>& what)
    {
        if (!in)
            return false;
        std::lock_guard<std::recursive_mutex> lock(mutex);
        calls.push_back({kind, what()});
        if (static_cast<int>(calls.size()) == failAt) {
            hit = true;
            errno = error;
            return true;
        }
        if (!hit || kind != Call::remove || removalAfter)
            return false;
        removalAfter = true;
        if (!thenRemoval)
            return false;
        errno = EIO;
        return true;
    }
};

template <typename F>
F realCall(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define ZOR_ARMED() (IoFault::armed)

Call openKind(int flags)
{
    return (flags & O_CREAT) != 0 ? Call::create : (flags & O_DIRECTORY) != 0 ? Call::list : Call::open;
}

Call streamKind(const char* mode)
{
    return mode != nullptr && std::strpbrk(mode, "wa+") != nullptr ? Call::create : Call::open;
}

bool streamIn(FILE* f)
{
    return f != nullptr && IoFault::fdIn(::fileno(f));
}

std::string fdName(int fd)
{
    return "fd " + std::to_string(fd);
}

std::string streamName(FILE* f)
{
    return "stream " + std::to_string(::fileno(f));
}

// A stream whose read or write failed says so, as after a real failure.
void markFailed(FILE* f)
{
    f->_flags |= _IO_ERR_SEEN;
}

}  // namespace

// Each interposed call: counted when it is on the folder's files, failing
// with errno set when its turn comes (`failed` is what it returns then),
// otherwise passed to the C library.
#define ZOR_FAILING(kind, in, what, failed)                                        \
    if (ZOR_ARMED() && IoFault::fails(kind, in, [&] { return std::string(what); })) \
        return failed;

// The calls whose large-file twins (name64) take the same arguments.
#define ZOR_OPEN(name)                                                            \
    extern "C" int name(const char* path, int flags, ...)                         \
    {                                                                             \
        ZOR_OPEN_MODE(flags, mode)                                                \
        static const auto real = realCall<int (*)(const char*, int, ...)>(#name); \
        ZOR_FAILING(openKind(flags), IoFault::pathIn(path), path, -1)             \
        return real(path, flags, mode);                                           \
    }
#define ZOR_OPENAT(name)                                                               \
    extern "C" int name(int at, const char* path, int flags, ...)                      \
    {                                                                                  \
        ZOR_OPEN_MODE(flags, mode)                                                     \
        static const auto real = realCall<int (*)(int, const char*, int, ...)>(#name); \
        ZOR_FAILING(openKind(flags), IoFault::atIn(at, path), IoFault::nameAt(path), -1) \
        return real(at, path, flags, mode);                                            \
    }
#define ZOR_FOPEN(name)                                                            \
    extern "C" FILE* name(const char* path, const char* mode)                      \
    {                                                                              \
        static const auto real = realCall<FILE* (*)(const char*, const char*)>(#name); \
        ZOR_FAILING(streamKind(mode), IoFault::pathIn(path), path, nullptr)        \
        return real(path, mode);                                                   \
    }
#define ZOR_FSTATAT(name, Stat)                                                              \
    extern "C" int name(int at, const char* path, Stat* st, int flags) __THROW               \
    {                                                                                        \
        static const auto real = realCall<int (*)(int, const char*, Stat*, int)>(#name);    \
        ZOR_FAILING(Call::lookup, IoFault::atIn(at, path), IoFault::nameAt(path), -1)        \
        return real(at, path, st, flags);                                                    \
    }
#define ZOR_FSTAT(name, Stat)                                                   \
    extern "C" int name(int fd, Stat* st) __THROW                               \
    {                                                                           \
        static const auto real = realCall<int (*)(int, Stat*)>(#name);          \
        ZOR_FAILING(Call::lookup, IoFault::fdIn(fd), fdName(fd), -1)            \
        return real(fd, st);                                                    \
    }
#define ZOR_STAT(name, Stat)                                                    \
    extern "C" int name(const char* path, Stat* st) __THROW                     \
    {                                                                           \
        static const auto real = realCall<int (*)(const char*, Stat*)>(#name);  \
        ZOR_FAILING(Call::lookup, IoFault::pathIn(path), path, -1)              \
        return real(path, st);                                                  \
    }
#define ZOR_READDIR(name, Entry)                                                      \
    extern "C" struct Entry* name(DIR* dir)                                           \
    {                                                                                 \
        static const auto real = realCall<struct Entry* (*)(DIR*)>(#name);            \
        ZOR_FAILING(Call::read, IoFault::fdIn(::dirfd(dir)), "folder entries", nullptr) \
        return real(dir);                                                             \
    }
// The calls on a descriptor that return 0 or -1.
#define ZOR_ON_FD(name, kind)                                      \
    extern "C" int name(int fd)                                    \
    {                                                              \
        static const auto real = realCall<int (*)(int)>(#name);    \
        ZOR_FAILING(kind, IoFault::fdIn(fd), fdName(fd), -1)       \
        return real(fd);                                           \
    }

ZOR_OPEN(open)
ZOR_OPEN(open64)
ZOR_OPENAT(openat)
ZOR_OPENAT(openat64)
ZOR_FOPEN(fopen)
ZOR_FOPEN(fopen64)
ZOR_FSTATAT(fstatat, struct stat)
ZOR_FSTATAT(fstatat64, struct stat64)
ZOR_FSTAT(fstat, struct stat)
ZOR_FSTAT(fstat64, struct stat64)
ZOR_STAT(stat, struct stat)
ZOR_STAT(stat64, struct stat64)
ZOR_STAT(lstat, struct stat)
ZOR_STAT(lstat64, struct stat64)
ZOR_READDIR(readdir, dirent)
ZOR_READDIR(readdir64, dirent64)
ZOR_ON_FD(fsync, Call::flush)
ZOR_ON_FD(fdatasync, Call::flush)

extern "C" {

ssize_t read(int fd, void* buffer, size_t bytes)
{
    static const auto real = realCall<ssize_t (*)(int, void*, size_t)>("read");
    ZOR_FAILING(Call::read, IoFault::fdIn(fd), fdName(fd), -1)
    return real(fd, buffer, bytes);
}

ssize_t write(int fd, const void* buffer, size_t bytes)
{
    static const auto real = realCall<ssize_t (*)(int, const void*, size_t)>("write");
    ZOR_FAILING(Call::write, IoFault::fdIn(fd), fdName(fd), -1)
    return real(fd, buffer, bytes);
}

// A rename that puts the project file's temporary in place is noted.
int rename(const char* from, const char* to) __THROW
{
    static const auto real = realCall<int (*)(const char*, const char*)>("rename");
    ZOR_FAILING(Call::rename, IoFault::pathIn(from) || IoFault::pathIn(to), std::string(from) + " -> " + to, -1)
    return real(from, to);
}

int renameat(int fromAt, const char* from, int toAt, const char* to) __THROW
{
    static const auto real = realCall<int (*)(int, const char*, int, const char*)>("renameat");
    const bool in = ZOR_ARMED() && (IoFault::atIn(fromAt, from) || IoFault::atIn(toAt, to));
    ZOR_FAILING(Call::rename, in, std::string(from) + " -> " + to, -1)
    const int rc = real(fromAt, from, toAt, to);
    if (in && rc == 0 && std::strcmp(to, "room.zorc") == 0)
        IoFault::mainRenamed = true;
    return rc;
}

int renameat2(int fromAt, const char* from, int toAt, const char* to, unsigned int flags) __THROW
{
    static const auto real = realCall<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const bool in = ZOR_ARMED() && (IoFault::atIn(fromAt, from) || IoFault::atIn(toAt, to));
    ZOR_FAILING(Call::rename, in, std::string(from) + " -> " + to, -1)
    const int rc = real(fromAt, from, toAt, to, flags);
    if (in && rc == 0 && std::strcmp(to, "room.zorc") == 0)
        IoFault::mainRenamed = true;
    return rc;
}

int unlink(const char* path) __THROW
{
    static const auto real = realCall<int (*)(const char*)>("unlink");
    ZOR_FAILING(Call::remove, IoFault::pathIn(path), path, -1)
    return real(path);
}

int unlinkat(int at, const char* path, int flags) __THROW
{
    static const auto real = realCall<int (*)(int, const char*, int)>("unlinkat");
    ZOR_FAILING(Call::remove, IoFault::atIn(at, path), IoFault::nameAt(path), -1)
    return real(at, path, flags);
}

int remove(const char* path) __THROW
{
    static const auto real = realCall<int (*)(const char*)>("remove");
    ZOR_FAILING(Call::remove, IoFault::pathIn(path), path, -1)
    return real(path);
}

int flock(int fd, int operation) __THROW
{
    static const auto real = realCall<int (*)(int, int)>("flock");
    ZOR_FAILING(Call::lock, (operation & LOCK_UN) == 0 && IoFault::fdIn(fd), fdName(fd), -1)
    return real(fd, operation);
}

DIR* opendir(const char* path)
{
    static const auto real = realCall<DIR* (*)(const char*)>("opendir");
    ZOR_FAILING(Call::list, IoFault::pathIn(path), path, nullptr)
    return real(path);
}

DIR* fdopendir(int fd)
{
    static const auto real = realCall<DIR* (*)(int)>("fdopendir");
    ZOR_FAILING(Call::list, IoFault::fdIn(fd), fdName(fd), nullptr)
    return real(fd);
}

// The project file's reader reads it a line at a time.
char* fgets(char* line, int n, FILE* f)
{
    static const auto real = realCall<char* (*)(char*, int, FILE*)>("fgets");
    if (ZOR_ARMED() && IoFault::fails(Call::read, streamIn(f), [&] { return streamName(f); })) {
        markFailed(f);
        return nullptr;
    }
    return real(line, n, f);
}

size_t fread(void* buffer, size_t size, size_t n, FILE* f)
{
    static const auto real = realCall<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    if (ZOR_ARMED() && IoFault::fails(Call::read, streamIn(f), [&] { return streamName(f); })) {
        markFailed(f);
        return 0;
    }
    return real(buffer, size, n, f);
}

size_t fwrite(const void* buffer, size_t size, size_t n, FILE* f)
{
    static const auto real = realCall<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (ZOR_ARMED() && IoFault::fails(Call::write, streamIn(f), [&] { return streamName(f); })) {
        markFailed(f);
        return 0;
    }
    return real(buffer, size, n, f);
}

int fflush(FILE* f)
{
    static const auto real = realCall<int (*)(FILE*)>("fflush");
    if (ZOR_ARMED() && IoFault::fails(Call::write, streamIn(f), [&] { return streamName(f); })) {
        markFailed(f);
        return EOF;
    }
    return real(f);
}

// A close that fails has still closed the stream, as fclose does. Closing a
// stream that writes writes what it holds.
int fclose(FILE* f)
{
    static const auto real = realCall<int (*)(FILE*)>("fclose");
    const int noWrites = 0x0008;  // the C library's flag of a stream opened for reading only
    const Call kind = (f->_flags & noWrites) != 0 ? Call::read : Call::write;
    if (ZOR_ARMED() && IoFault::fails(kind, streamIn(f), [&] { return streamName(f); })) {
        const int error = errno;
        real(f);
        errno = error;
        return EOF;
    }
    return real(f);
}

}  // extern "C"

namespace {

using Files = std::map<std::string, std::string>;

// What an open gave the engine: the tuning, the loudest sample of the
// recordings (0 without), and the project and device records as the
// writers put them.
struct Loaded
{
    float trim = 0.0f;
    float level = 0.0f;
    std::string records;
    bool operator==(const Loaded& o) const
    {
        return trim == o.trim && std::fabs(level - o.level) < 1e-6f && records == o.records;
    }
};

std::string namesIn(const Files& files)
{
    std::string out;
    for (const auto& [name, bytes] : files)
        out += " " + name;
    return out;
}

// Runs of reads are sampled: the first two of each descriptor or stream and
// its last one; every other call runs.
std::vector<bool> sampled(const std::vector<Counted>& calls)
{
    // Each run of reads of one descriptor or stream, one call after the
    // other: its first two, its middle one and its last.
    std::vector<bool> keep(calls.size(), true);
    for (size_t start = 0; start < calls.size();) {
        size_t end = start + 1;
        if (calls[start].kind == Call::read)
            while (end < calls.size() && calls[end].kind == Call::read && calls[end].what == calls[start].what)
                ++end;
        const size_t n = end - start;
        for (size_t k = 2; k + 1 < n; ++k)
            if (k != n / 2)
                keep[start + k] = false;
        start = end;
    }
    return keep;
}

// The three kinds of save over a project with recordings: only the project
// file changes; everything changes; the recordings go.
struct SaveKind
{
    const char* what;
    const char* next;  // the reference the engine holds, none: the previous one with a new tuning
    const char* id;    // the kind in the test's name
};
const SaveKind kKinds[] = {
    {"only the project file changes", nullptr, "OnlyTheProjectFile"},
    {"everything changes", "new", "EverythingChanges"},
    {"the recordings go", "new-bare", "TheRecordingsGo"},
};

std::string kindName(const ::testing::TestParamInfo<SaveKind>& info)
{
    return info.param.id;
}

// The part of the runs this process makes: ZOR_IO_SHARD="i/k" runs the
// failures j (counted from 0) with j % k == i - 1; all of them without it.
struct Shard
{
    int index = 0;
    int count = 1;
};

Shard shardOf()
{
    Shard s;
    const char* text = std::getenv("ZOR_IO_SHARD");
    if (text == nullptr)
        return s;
    int i = 0;
    int k = 0;
    char end = 0;
    if (std::sscanf(text, "%d/%d%c", &i, &k, &end) != 2 || k < 1 || i < 1 || i > k) {
        ADD_FAILURE() << "ZOR_IO_SHARD is \"" << text << "\", not \"i/k\" with 1 <= i <= k";
        return s;
    }
    s.index = i - 1;
    s.count = k;
    return s;
}

// One failure to try: the n-th call fails with the error, and, with
// thenRemoval, so does the next removal after it.
struct Failure
{
    int n = 0;
    int error = 0;
    bool thenRemoval = false;
};

std::string errorName(int e)
{
    switch (e) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    case EROFS: return "EROFS";
    default: return std::to_string(e);
    }
}

// The key of a run's outcome in a summary: its error, whether the next
// removal failed too, and what came of it.
std::string outcomeOf(const Failure& f, const char* outcome)
{
    return errorName(f.error) + (f.thenRemoval ? " then a removal " : " ") + outcome;
}

std::string summaryOf(const std::map<std::string, int>& outcomes)
{
    std::string summary;
    for (const auto& [what, count] : outcomes)
        summary += ", " + std::to_string(count) + " " + what;
    return summary;
}

class ProjectIoErrors : public ProjectFiles
{
protected:
    void SetUp() override
    {
        ProjectFiles::SetUp();
        work = file("work");
        room = work.getChildFile("room.zorc");
        references = file("references");
        // The boxes a failure brings differ from call to call: they are read
        // from the prompts shown, not expected one by one.
        ui.setFailureReporter([](const std::string&) {});
    }

    Loaded loaded() const
    {
        const EngineState& s = engineState();
        Loaded l;
        l.trim = s.project.mixer.gain_trim[0];
        for (float x : s.measurementBuffer)
            l.level = std::max(l.level, std::fabs(x));
        // (A file, not a stream in memory: this program's fclose is its own.)
        FILE* f = std::tmpfile();
        if (f == nullptr)
            return l;
        write_project_main(&s.project, f);
        write_mixer_sections(&s.project, f);
        write_preset_sections(&s.project, f);
        zor_save_control(&s.deviceControl, f);
        zor_save_setup(&s.deviceSetup, f, s.modelCode);
        zor_save_inputs(&s.deviceInputs, f, s.modelCode);
        zor_save_presets(&s.devicePresets, f);
        std::rewind(f);
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            l.records.append(buffer, n);
        std::fclose(f);
        return l;
    }

    // Fills the working mixer and the device records with values no project
    // of the test has, so that an open that skipped a reader of the file
    // cannot pass for one that read it.
    static void scramble()
    {
        EngineState& s = engineState();
        std::memset(static_cast<void*>(&s.project.mixer), 0x41, sizeof s.project.mixer);
        std::memset(static_cast<void*>(&s.deviceControl), 0x41, sizeof s.deviceControl);
        std::memset(static_cast<void*>(&s.deviceSetup), 0x41, sizeof s.deviceSetup);
        std::memset(static_cast<void*>(&s.deviceInputs), 0x41, sizeof s.deviceInputs);
        std::memset(static_cast<void*>(&s.devicePresets), 0x41, sizeof s.devicePresets);
    }

    // The boxes shown since `from` prompts, as "title|message".
    std::vector<std::string> boxesSince(size_t from) const
    {
        std::vector<std::string> out;
        for (const zor::ui::Prompt& p : ui.promptsSince(from))
            if (p.kind == zor::ui::PromptKind::Box)
                out.push_back(p.title + "|" + p.message);
        return out;
    }

    // The short sweep, the four reference projects, the previous project's
    // files and what they open as.
    void startWithReferences()
    {
        ASSERT_NO_FATAL_FAILURE(startWithAShortSweep());
        ASSERT_NO_FATAL_FAILURE(saveReferences(references));
        before = contentsOf(references.getChildFile("previous"));
        putContents(work, before);
        ASSERT_TRUE(plainOpen(room));
        previousProject = loaded();
    }

    // As startWithReferences, and `abandoned`: the previous project's folder
    // with what a Save As of it to "room.ZORC" (a project whose recordings
    // have this project's names) left when it was killed right after it
    // moved room_excitation.wav aside: its journal, ready, the excitation
    // kept under a hidden name, and the new files' temporaries. A plain open
    // of room.zorc puts the excitation back and finds the previous project,
    // with nothing else left and no box.
    void startWithAnAbandonedSaveAs()
    {
        ASSERT_NO_FATAL_FAILURE(startWithReferences());
        const juce::File other = work.getChildFile("room.ZORC");
        const std::string kept = ".room_excitation.wav-previous.tmp";
        for (int stopAt = 1; abandoned.empty(); ++stopAt) {
            ASSERT_LT(stopAt, 40) << "the Save As never moved room_excitation.wav aside";
            putContents(work, before);
            ASSERT_TRUE(plainOpen(room));
            engine->projectPath = other.getFullPathName();
            engine->hasSavedState = true;
            engine->measurementWavWritten = false;
            ASSERT_TRUE(saveKilledAfterStep(*engine, stopAt));
            const Files cut = contentsOf(work);
            if (cut.count(kept) != 0)
                abandoned = cut;
        }
        ASSERT_EQ(abandoned.count(".room.ZORC-journal"), 1u) << namesIn(abandoned);
        ASSERT_EQ(abandoned.count("room.ZORC"), 0u) << namesIn(abandoned);
        ASSERT_EQ(abandoned.count("room_excitation.wav"), 0u) << namesIn(abandoned);
        ASSERT_EQ(abandoned.at(kept), before.at("room_excitation.wav"));
        ASSERT_TRUE(abandoned.at(".room.ZORC-journal").find("\nready\n") != std::string::npos)
            << abandoned.at(".room.ZORC-journal");

        putContents(work, abandoned);
        const size_t shown = ui.promptCount();
        ASSERT_TRUE(plainOpen(room));
        for (const std::string& box : boxesSince(shown))
            ADD_FAILURE() << "the plain open showed " << box;
        const Files settled = contentsOf(work);
        ASSERT_TRUE(settled == before) << "found:" << namesIn(settled) << "\nexpected:" << namesIn(before);
        ASSERT_TRUE(loaded() == previousProject);
    }

    // The folder `start` in `work`, and the engine holding the new project
    // of the kind, to be saved over the previous project's files.
    void prepare(const SaveKind& kind, const Files& start)
    {
        if (kind.next == nullptr) {
            putContents(work, before);
            ASSERT_TRUE(plainOpen(room));
            project().mixer.gain_trim[0] = -3.0f;
        } else {
            ASSERT_TRUE(plainOpen(references.getChildFile(kind.next).getChildFile("room.zorc")));
            engine->projectPath = room.getFullPathName();
            engine->hasSavedState = true;
            engine->measurementWavWritten = false;
        }
        putContents(work, start);
    }

    // A plain open of the project in `work` (nothing fails).
    bool plainOpen(const juce::File& room)
    {
        scramble();
        return engine->loadMeasurement(room.getFullPathName());
    }

    // Runs op with the failure f on the folder (f.n = 0: none); the calls
    // counted.
    std::vector<Counted> failing(const juce::File& folder, const Failure& f, const std::function<void()>& op)
    {
        IoFault::arm(folder, f.n, f.error, f.thenRemoval);
        op();
        IoFault::disarm();
        EXPECT_EQ(IoFault::hit, f.n > 0);
        return IoFault::calls;
    }

    // Every call of the plain open that settles the folder `cut` fails in
    // turn: the open either refuses, keeping `journal` unless the folder is
    // one whole project, or opens the project the settling gives; and the
    // plain open after it gives that project, with nothing else in the
    // folder. The runs made; each counted in `outcomes`.
    int openEachFailing(const Files& cut, const std::string& journal, std::map<std::string, int>& outcomes);

    juce::File work, room, references;
    Files before;
    Files abandoned;
    Loaded previousProject;
};

// Runs `run` for each failure of this shard: each call counted (runs of
// reads sampled) failing with each error its kind gives, under a trace that
// names them; with `thenRemoval`, each again with the next removal failing
// too, where one followed the failure. The number of runs.
int eachFailure(const std::vector<Counted>& calls, bool thenRemoval, const std::function<void(const Failure&)>& run)
{
    const Shard shard = shardOf();
    const std::vector<bool> keep = sampled(calls);
    int runs = 0;
    int tried = 0;
    for (size_t n = 1; n <= calls.size(); ++n) {
        if (!keep[n - 1])
            continue;
        for (int error : errorsOf(calls[n - 1].kind)) {
            if (tried++ % shard.count != shard.index)
                continue;
            const std::string trace = "call " + std::to_string(n) + " (" + nameOf(calls[n - 1].kind) + " of "
                + calls[n - 1].what + ") failing with " + errorName(error);
            Failure f {static_cast<int>(n), error, false};
            {
                SCOPED_TRACE(trace);
                ++runs;
                run(f);
            }
            // A run in which no removal followed the failure would make the
            // same calls again.
            if (!thenRemoval || !IoFault::removalAfter)
                continue;
            SCOPED_TRACE(trace + ", then the next removal with EIO");
            f.thenRemoval = true;
            ++runs;
            run(f);
        }
    }
    return runs;
}

int ProjectIoErrors::openEachFailing(const Files& cut, const std::string& journal, std::map<std::string, int>& outcomes)
{
    // What the settling gives when nothing fails.
    putContents(work, cut);
    const std::vector<Counted> calls = failing(work, {}, [&] { EXPECT_TRUE(plainOpen(room)); });
    const Files settled = contentsOf(work);
    const Loaded project = loaded();
    EXPECT_EQ(settled.count(journal), 0u) << namesIn(settled);

    return eachFailure(calls, false, [&](const Failure& f) {
        putContents(work, cut);
        bool ok = false;
        failing(work, f, [&] { ok = plainOpen(room); });
        const Files found = contentsOf(work);
        ++outcomes[outcomeOf(f, ok ? "opened" : "refused")];
        if (ok) {
            EXPECT_TRUE(found == settled) << "found:" << namesIn(found);
            EXPECT_TRUE(loaded() == project);
        } else {
            EXPECT_TRUE(found == settled || found.count(journal) != 0)
                << "the journal went, the folder not settled:" << namesIn(found);
        }
        const size_t shown = ui.promptCount();
        EXPECT_TRUE(plainOpen(room));
        const Files again = contentsOf(work);
        EXPECT_TRUE(again == settled) << "after a plain open:" << namesIn(again) << "\nexpected:" << namesIn(settled);
        EXPECT_TRUE(loaded() == project);
        for (const std::string& box : boxesSince(shown))
            ADD_FAILURE() << "the plain open showed " << box;
    });
}

class SaveIoErrors : public ProjectIoErrors, public ::testing::WithParamInterface<SaveKind>
{
};

// Every call a save makes on its folder fails in turn, with each error such
// a call gives, and again with the next removal failing too: the folder
// also holds a Save As to another name that was killed half-way, which the
// save settles first. A save reported as saved opens as the new project,
// one reported as failed as the previous one (the new one only once the
// project file was renamed in), and after a plain open nothing else is in
// the folder; a second plain open changes nothing.
TEST_P(SaveIoErrors, EveryCallOfASaveThatFailsLeavesThePreviousOrTheNewProject)
{
    const SaveKind& kind = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWithAnAbandonedSaveAs());

    ASSERT_NO_FATAL_FAILURE(prepare(kind, abandoned));
    size_t shown = ui.promptCount();
    const std::vector<Counted> calls = failing(work, {}, [&] { EXPECT_TRUE(engine->saveMeasurement()); });
    ASSERT_TRUE(boxesSince(shown).empty());
    const Files after = contentsOf(work);
    for (const auto& [name, bytes] : after)
        ASSERT_NE(name[0], '.') << "the save left" << namesIn(after);
    ASSERT_TRUE(plainOpen(room));
    const Loaded newProject = loaded();
    ASSERT_FALSE(newProject == previousProject);

    std::map<std::string, int> outcomes;
    const int runs = eachFailure(calls, true, [&](const Failure& f) {
        ASSERT_NO_FATAL_FAILURE(prepare(kind, abandoned));
        shown = ui.promptCount();
        failing(work, f, [&] { engine->saveMeasurement(); });
        const std::vector<std::string> boxes = boxesSince(shown);
        const bool renamed = IoFault::mainRenamed;
        const bool saved = boxes.empty();
        const bool unflushed = boxes.size() == 1
            && boxes[0].find("The project was saved, but its folder could not be written") != std::string::npos;
        EXPECT_TRUE(!saved || renamed) << "reported as saved without the project file in place";
        ++outcomes[outcomeOf(f, saved ? "saved" : unflushed ? "unflushed" : renamed ? "failed after" : "failed")];

        // Two plain opens: the first settles what is left, the second finds nothing to do.
        const Files& expected = renamed ? after : before;
        for (int open = 1; open <= 2; ++open) {
            SCOPED_TRACE("plain open " + std::to_string(open));
            shown = ui.promptCount();
            EXPECT_TRUE(plainOpen(room));
            const Files found = contentsOf(work);
            EXPECT_TRUE(found == expected) << "found:" << namesIn(found) << "\nexpected:" << namesIn(expected);
            EXPECT_TRUE(loaded() == (renamed ? newProject : previousProject));
            for (const std::string& box : boxesSince(shown))
                ADD_FAILURE() << "the plain open showed " << box;
        }
    });
    std::printf("save, %s: %zu calls, %d runs%s\n", kind.what, calls.size(), runs, summaryOf(outcomes).c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveIoErrors, ::testing::ValuesIn(kKinds), kindName);

class OpenIoErrors : public ProjectIoErrors, public ::testing::WithParamInterface<SaveKind>
{
};

// For saves cut by a crash at every step, every call of the open that
// settles it fails in turn (the lock, look-ups, opens, reads, listings,
// renames, removals and flushes). (Another project's leftovers cannot be in
// the folder beside such a cut: the save settled them before it began.)
TEST_P(OpenIoErrors, EveryCallOfAnOpenSettlingACutSaveThatFailsLeavesTheWholeProject)
{
    const SaveKind& kind = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWithReferences());
    const juce::File journal = work.getChildFile(".room.zorc-journal");

    std::set<Files> cuts;
    int runs = 0;
    std::map<std::string, int> outcomes;
    size_t settlingCuts = 0;
    for (int stopAt = 1;; ++stopAt) {
        ASSERT_LT(stopAt, 40);
        ASSERT_NO_FATAL_FAILURE(prepare(kind, before));
        const bool stopped = saveKilledAfterStep(*engine, stopAt);
        if (!stopped)
            break;
        const Files cut = contentsOf(work);
        if (!cuts.insert(cut).second || !journal.existsAsFile())
            continue;
        ++settlingCuts;
        SCOPED_TRACE("cut after step " + std::to_string(stopAt) + ":" + namesIn(cut));
        runs += openEachFailing(cut, ".room.zorc-journal", outcomes);
    }
    EXPECT_GT(settlingCuts, 0u);
    std::printf("open, %s: %zu cuts with a journal, %d runs%s\n", kind.what, settlingCuts, runs,
                summaryOf(outcomes).c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, OpenIoErrors, ::testing::ValuesIn(kKinds), kindName);

// The same for the open that settles what a Save As to another name of the
// same recordings left: the listing of the folder, the reading of that
// journal and every step that puts the excitation back.
TEST_F(ProjectIoErrors, EveryCallOfAnOpenSettlingAnAbandonedSaveAsThatFailsLeavesThePreviousProject)
{
    ASSERT_NO_FATAL_FAILURE(startWithAnAbandonedSaveAs());
    std::map<std::string, int> outcomes;
    const int runs = openEachFailing(abandoned, ".room.ZORC-journal", outcomes);
    std::printf("open, a Save As to room.ZORC cut short: %d runs%s\n", runs, summaryOf(outcomes).c_str());
}

}  // namespace
