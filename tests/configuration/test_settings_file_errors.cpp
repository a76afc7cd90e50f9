// A settings file that cannot be saved or read because of the disk: the box
// names the file and the error, says what became of the file, and shows the
// warning icon. The failures are the system's own calls failing: a full disk
// and a read-only folder at the calls that meet them, a file-size limit met
// by the writes themselves.
#include "controller_fixture.h"

#include "device/zor_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Which calls on the test folder's files fail, and with which error (0: none).
struct Fault
{
    static inline bool armed = false;
    static inline std::string folder; // its real path
    static inline int create = 0;      // making the temporary file
    static inline int flush = 0;       // flushing a written stream
    static inline int remove = 0;      // removing a file
    static inline int folderSync = 0;  // flushing the folder itself
    static inline int open = 0;        // opening a file to read it
    static inline int read = 0;        // reading a file
    static inline std::string made;    // the temporary file made last

    static void reset(const std::string& realFolder)
    {
        folder = realFolder;
        create = flush = remove = folderSync = open = read = 0;
        made.clear();
    }
    static bool pathIn(const char* path)
    {
        return armed && path != nullptr && std::strncmp(path, folder.c_str(), folder.size()) == 0
            && (path[folder.size()] == '/' || path[folder.size()] == '\0');
    }
    static bool fdIn(int fd)
    {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (!armed || n <= 0)
            return false;
        target[n] = '\0';
        return pathIn(target);
    }
    // True (errno set) when a call with this fault is to fail.
    static bool fails(int error, bool in)
    {
        if (error == 0 || !in)
            return false;
        errno = error;
        return true;
    }
};

template <typename F> F realCall(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int makeTemporary(const char* name, char* pattern)
{
    if (Fault::fails(Fault::create, Fault::pathIn(pattern)))
        return -1;
    const int fd = realCall<int (*)(char*)>(name)(pattern);
    if (fd >= 0 && Fault::pathIn(pattern))
        Fault::made = pattern;
    return fd;
}

int openFile(const char* name, const char* path, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
    const bool reading = (flags & (O_CREAT | O_DIRECTORY | O_WRONLY | O_RDWR)) == 0;
    if (Fault::fails(Fault::open, reading && Fault::pathIn(path)))
        return -1;
    return realCall<int (*)(const char*, int, ...)>(name)(path, flags, mode);
}

} // namespace

extern "C" {

int mkstemp(char* pattern)
{
    return makeTemporary("mkstemp", pattern);
}

int mkstemp64(char* pattern)
{
    return makeTemporary("mkstemp64", pattern);
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openFile("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = openFile("open64", path, flags, args);
    va_end(args);
    return fd;
}

ssize_t read(int fd, void* buffer, size_t bytes)
{
    if (Fault::fails(Fault::read, Fault::read != 0 && Fault::fdIn(fd)))
        return -1;
    return realCall<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, bytes);
}

// A stream whose flush fails says so, as after a real failure.
int fflush(FILE* f)
{
    if (Fault::fails(Fault::flush, Fault::flush != 0 && f != nullptr && Fault::fdIn(::fileno(f))))
    {
        f->_flags |= _IO_ERR_SEEN;
        return EOF;
    }
    return realCall<int (*)(FILE*)>("fflush")(f);
}

int fsync(int fd)
{
    struct stat st {};
    const bool folder = Fault::folderSync != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (Fault::fails(Fault::folderSync, folder && Fault::fdIn(fd)))
        return -1;
    return realCall<int (*)(int)>("fsync")(fd);
}

int unlink(const char* path) __THROW
{
    if (Fault::fails(Fault::remove, Fault::pathIn(path)))
        return -1;
    return realCall<int (*)(const char*)>("unlink")(path);
}

} // extern "C"

namespace {

const char* const saveTitle = "Save Zor Configuration settings as...";
const char* const openTitle = "Please select Zor Configuration settings...";

std::string bytesOf(const juce::File& f)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(f.loadFileAsData(block)) << f.getFullPathName();
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// The names in the folder, sorted and joined by " ".
std::string namesIn(const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(f.getFileName());
    names.sort(false);
    return names.joinIntoString(" ").toStdString();
}

// Lowers the largest file this process may write, and keeps the signal of
// passing it from ending the process (the write fails with EFBIG instead).
class SizeLimit
{
public:
    explicit SizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        handler_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lower { bytes, before_.rlim_max };
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~SizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, handler_);
    }

private:
    rlimit before_ {};
    sighandler_t handler_ = SIG_DFL;
};

} // namespace

class SettingsFileErrorsTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ASSERT_TRUE(dir.createDirectory());
        char real[PATH_MAX];
        ASSERT_NE(::realpath(dir.getFullPathName().toRawUTF8(), real), nullptr);
        dir = juce::File(real);
        Fault::reset(real);
    }
    void TearDown() override
    {
        Fault::armed = false;
        ControllerTest::TearDown();
        dir.deleteRecursively();
    }

    // The last box shown had the warning icon.
    void expectWarningIcon()
    {
        const auto shown = ui.prompts();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().icon, zor::ui::Icon::Warning) << shown.back().describe();
    }

    juce::File dir = juce::File::createTempFile("zor-settings-errors");
};

// Each failed save names the file and the error, says whether the previous
// file is unchanged (and then it is, byte for byte) or already replaced, names
// a temporary file it could not remove, and gives the next step; nothing else
// is left in the folder.
TEST_F(SettingsFileErrorsTest, AFailedSaveSaysWhatFailedAndWhatBecameOfTheFile)
{
    enum After { unchanged, noFileBefore, replaced };
    const char* const afterText[] = {
        "\nThe previous settings file is unchanged.",
        "",
        ("\nThe new settings are in the file, but its folder could not be flushed to the disk: a power cut may "
         "still bring back the previous file."),
    };
    const char* const makeRoom = "Make room on the disk, or save the settings on another disk with Save Settings As.";
    const char* const writable = "Save the settings in a folder you can write to with Save Settings As.";
    const char* const again = "Try again, or save the settings in another place with Save Settings As.";
    struct Case
    {
        const char* name;
        After after;
        int create, flush, remove, folderSync;
        rlim_t sizeLimit; // 0: none
        const char* error;
        const char* next;
    };
    const Case cases[] = {
        { "a full disk", unchanged, 0, ENOSPC, 0, 0, 0, "No space left on device", makeRoom },
        { "a read-only folder", unchanged, EROFS, 0, 0, 0, 0, "Read-only file system", writable },
        { "a read-only folder without a file", noFileBefore, EROFS, 0, 0, 0, 0, "Read-only file system", writable },
        { "a file-size limit reached half-way", unchanged, 0, 0, 0, 0, 2000, "File too large", again },
        { "a full disk, the temporary not removable", unchanged, 0, ENOSPC, EIO, 0, 0, "No space left on device",
          makeRoom },
        { "a disk error at the folder's flush", replaced, 0, 0, 0, EIO, 0, "Input/output error", again },
    };
    startOnline();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File folder = dir.getChildFile(c.name);
        ASSERT_TRUE(folder.createDirectory());
        const juce::File file = folder.getChildFile("living room.zor");
        const std::string path = file.getFullPathName().toStdString();
        std::string before;
        controller->state.filePath.clear();
        ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(path);
        if (c.after != noFileBefore)
        {
            controller->saveSettings();
            ui.expectAllAnswered();
            before = bytesOf(file);
            ASSERT_FALSE(before.empty());
        }
        controller->state.current.setup.display_sleep = !controller->state.current.setup.display_sleep;

        Fault::reset(folder.getFullPathName().toStdString());
        Fault::create = c.create;
        Fault::flush = c.flush;
        Fault::remove = c.remove;
        Fault::folderSync = c.folderSync;
        ui.expectBox("Error", zor::ui::Match::any());
        Fault::armed = true;
        {
            std::unique_ptr<SizeLimit> limit;
            if (c.sizeLimit != 0)
                limit = std::make_unique<SizeLimit>(c.sizeLimit);
            controller->saveSettings();
        }
        Fault::armed = false;
        ui.expectAllAnswered();
        expectWarningIcon();

        // The temporary file stays only where it could not be removed.
        const juce::File temporary(Fault::made);
        const std::string left = c.remove == 0 ? ""
                                               : "\nThe temporary file " + Fault::made
                                                     + " could not be removed (Input/output error).";
        EXPECT_EQ(ui.prompts().back().message, "Could not save Zor Configuration settings.\n\nFile: " + path
                                                   + "\nError: " + c.error + afterText[c.after] + left + "\n"
                                                   + c.next);
        juce::StringArray names;
        if (c.after != noFileBefore)
            names.add(file.getFileName());
        if (c.remove != 0)
            names.add(temporary.getFileName());
        names.sort(false);
        EXPECT_EQ(namesIn(folder), names.joinIntoString(" ").toStdString());
        if (c.remove != 0)
            EXPECT_TRUE(temporary.deleteFile());

        if (c.after == unchanged)
            EXPECT_TRUE(bytesOf(file) == before);
        if (c.after == replaced)
        {
            zor_setup back {};
            ASSERT_EQ(zor_load_setup(&back, path.c_str(), controller->getModel()), 0);
            EXPECT_EQ(back.display_sleep, controller->state.current.setup.display_sleep);
        }
        EXPECT_TRUE(controller->state.filePath.isEmpty());
        EXPECT_FALSE(controller->state.saved.anySaved());
    }
}

// A file that cannot be opened or read is refused with its name and the
// error, before anything reaches the unit or becomes the current file.
TEST_F(SettingsFileErrorsTest, AFileThatCannotBeReadIsRefusedWithTheFileAndTheError)
{
    struct Case
    {
        const char* name;
        int open, read;
        const char* error;
    };
    const Case cases[] = {
        { "a file this user may not open", EACCES, 0, "Permission denied" },
        { "a disk error reading it", 0, EIO, "Input/output error" },
    };
    startOnline();
    const juce::File file = dir.getChildFile("room.zor");
    ui.expectFile(zor::ui::FileMode::Save, saveTitle).answer(file.getFullPathName().toStdString());
    controller->saveSettings();
    ui.expectAllAnswered();
    controller->state.filePath.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        zorsim::clear_log();
        Fault::open = c.open;
        Fault::read = c.read;
        ui.expectFile(zor::ui::FileMode::Open, openTitle).answer(file.getFullPathName().toStdString());
        ui.expectBox("Error", "Unable to load the file.\n\nFile: " + file.getFullPathName().toStdString()
                                  + "\nError: " + c.error + "\nThe settings in the program are unchanged.");
        Fault::armed = true;
        controller->openSettings();
        Fault::armed = false;
        ui.expectAllAnswered();
        expectWarningIcon();
        EXPECT_TRUE(controller->state.filePath.isEmpty());
        EXPECT_EQ(writes(), std::vector<std::string>());
    }
}
