// The folder of a save or a recovery (SaveJournal.h), opened once: every
// file is named relative to it (openat, renameat, unlinkat), never by a link,
// and the folder never by its path again. The paths of messages are made by
// joining the folder's path and the name, never by juce::File::getChildFile,
// which reads a name starting with "~" as a home folder and follows "..".
#pragma once

#include "SaveJournal.h"
#include "SaveTesting.h"

#include "device/zor_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace save_journal {

// The UTF-8 path of the file.
std::string utf8(const juce::File& f);
// The file of the UTF-8 path.
juce::File fileOf(const std::string& path);
// The UTF-8 path of the file's folder.
std::string folderOf(const juce::File& main);
// A name of a file directly in a folder: not empty, not "." or "..", without
// a separator or a zero byte.
bool plainName(const std::string& name);
// The path of the plain name in the folder.
std::string inFolder(const std::string& folder, const std::string& name);
Save::Identity identityOf(const struct stat& st);
class Folder;
// Writes the text at the descriptor's position (the file `name` of the
// folder) and flushes the file to the disk; a step that fails is noted.
bool writeAndSync(const Folder& folder, int fd, const std::string& name, const std::string& text);

// What a look-up found at a name.
enum class Look
{
    absent,  // nothing has the name (ENOENT)
    there,   // something has it
    failed,  // the look-up failed: whether anything has the name is unknown
};

// The open folder of a save or a recovery, which names every file relative
// to it: a file never by a link, a folder never by its path again. The first
// call of a file step that fails (for any reason but the name being free
// where that is what the step wants) is noted with its error, for messages:
// failure().
class Folder
{
public:
    explicit Folder(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ < 0) {
            openError_ = errno;
            failed("open the folder", "");
            return;
        }
        const long n = ::fpathconf(fd_, _PC_NAME_MAX);
        nameMax_ = n > 0 ? static_cast<size_t>(n) : 255;
    }
    ~Folder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why the folder did not open (ENOENT: it does not exist).
    int openError() const { return openError_; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The file of that name, for messages.
    juce::File file(const std::string& name) const { return fileOf(inFolder(path_, name)); }

    // The first step that failed, as "Could not <step> <path>: <error>"; "" when none did.
    const std::string& failure() const { return failure_; }
    // That step's error (0: none, or none was given).
    int error() const { return error_; }
    // That step would have changed the folder's files, and the folder
    // cannot be written (a read-only file system, no permission).
    bool readOnly() const { return readOnly_; }
    // Notes a step that failed with errno (the first one only); false, for returns.
    bool failed(const char* step, const std::string& name, const std::string& to = std::string()) const;
    // Notes a step on the file at that path that failed with the error, as
    // failed() does: for the steps of the writers of the save's files.
    void failedAt(const char* step, const std::string& path, int error) const;

    // What has the name (a link itself, not where it points). Nothing has a
    // name longer than the folder allows.
    Look look(const std::string& name, struct stat& st) const
    {
        if (name.size() > nameMax_)
            return Look::absent;
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return Look::there;
        if (errno == ENOENT)
            return Look::absent;
        failed("look up", name);
        return Look::failed;
    }
    Look look(const std::string& name) const
    {
        struct stat st {};
        return look(name, st);
    }

    bool move(const std::string& from, const std::string& to) const
    {
        return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 || failed("rename", from, to);
    }
    // Moves the file to a name that nothing has; false when something has it
    // or the move fails.
    bool moveToFree(const std::string& from, const std::string& to) const
    {
#ifdef RENAME_NOREPLACE
        if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return failed("rename", from, to);
#endif
        switch (look(to)) {
        case Look::absent: return move(from, to);
        case Look::there: errno = EEXIST; return failed("rename", from, to);
        case Look::failed: break;
        }
        return false;
    }
    // Removes the file (never a folder) when it is there; false when it stays.
    bool removeIfThere(const std::string& name) const
    {
        return ::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT || failed("remove", name);
    }
    // Removes the file of that name when it is the file `own`; false only
    // when that file stays, or when what has the name cannot be told.
    // Another file at the name is left alone.
    bool removeOwn(const std::string& name, const Save::Identity& own) const
    {
        struct stat st {};
        switch (look(name, st)) {
        case Look::absent: return true;
        case Look::there: return !(identityOf(st) == own) || removeIfThere(name);
        case Look::failed: break;
        }
        return false;
    }

    // Makes a new file of that name for writing: never one that is there,
    // never through a link. -1 when it cannot.
    int create(const std::string& name) const
    {
        const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            failed("create", name);
        return fd;
    }

    // Flushes the plain file of that name (the file `same`, when given) to the disk.
    bool syncFile(const std::string& name, const Save::Identity* same = nullptr) const
    {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return failed("open", name);
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 || failed("look up", name);
        if (ok && (!S_ISREG(st.st_mode) || (same != nullptr && !(identityOf(st) == *same)))) {
            errno = 0;  // another file has taken the name
            ok = failed("flush the file this save made as", name);
        }
        ok = ok && (::fsync(fd) == 0 || failed("flush", name));
        ::close(fd);
        return ok;
    }

    // Flushes the folder's entries to the disk; true too where the file
    // system cannot flush a folder.
    bool flush() const
    {
        return folderSync(fd_) == 0 || zor_cannot_flush_folders(errno) != 0 || failed("flush the folder", "");
    }

    // The longest name a file of the folder may have, in bytes.
    size_t nameMax() const { return nameMax_; }

private:
    std::string path_;
    int fd_;
    int openError_ = 0;
    size_t nameMax_ = 255;
    mutable std::string failure_;
    mutable int error_ = 0;
    mutable bool readOnly_ = false;
};

}  // namespace save_journal
