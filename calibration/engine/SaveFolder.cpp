// The folder of a save and its lock (SaveFolder.h, SaveJournal.h).
#include "SaveFolder.h"

#include <sys/file.h>

#include <cstring>

namespace save_journal {

std::string utf8(const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

juce::File fileOf(const std::string& path)
{
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

std::string folderOf(const juce::File& main)
{
    return utf8(main.getParentDirectory());
}

// A name of a file directly in a folder: not empty, not "." or "..", without
// a separator or a zero byte.
bool plainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// The path of the plain name in the folder.
std::string inFolder(const std::string& folder, const std::string& name)
{
    return (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
}

bool Folder::failed(const char* step, const std::string& name, const std::string& to) const
{
    const int error = errno;
    failedAt(step, (name.empty() ? path_ : inFolder(path_, name)) + (to.empty() ? std::string() : " to " + to), error);
    errno = error;
    return false;
}

void Folder::failedAt(const char* step, const std::string& path, int error) const
{
    if (!failure_.empty())
        return;
    failure_ = std::string("Could not ") + step + " " + path
        + (error != 0 ? std::string(": ") + std::strerror(error) : "");
    error_ = error;
    const std::string s = step;
    readOnly_ = (error == EROFS || error == EACCES || error == EPERM)
        && (s == "rename" || s == "remove" || s == "create" || s == "write");
}

Save::Identity identityOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino};
}

bool writeAndSync(const Folder& folder, int fd, const std::string& name, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;  // a write that takes nothing: the disk is full
            return folder.failed("write", name);
        }
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0 || folder.failed("flush", name);
}

FolderLock::FolderLock(const juce::File& folder)
{
    // A save takes a moment: up to about two seconds for one to end.
    const int attempts = 100;
    const std::string path = utf8(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder that does not exist holds nothing to lock.
        if (errno != ENOENT)
            failure_ = "Could not lock the folder " + path + ": " + std::strerror(errno);
        return;
    }
    for (int attempt = 1;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || attempt == attempts) {
            busy_ = error == EWOULDBLOCK;
            // A file system without locks (ENOLCK, EINVAL, EOPNOTSUPP) saves as without them.
            if (!busy_ && error != ENOLCK && error != EINVAL && error != EOPNOTSUPP)
                failure_ = "Could not lock the folder " + path + ": " + std::strerror(error);
            ::close(fd);
            return;
        }
        ::usleep(20 * 1000);
    }
}

FolderLock::~FolderLock()
{
    release();
}

void FolderLock::release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace save_journal
