/*
 * Opens the parameter-transfer text files. A file is opened only inside a folder that ensureFolder
 * has made or checked, through open with O_NOFOLLOW and O_CLOEXEC, and the descriptor is then
 * wrapped in a stdio stream.
 */
#include "PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {

bool ensureFolder(const juce::File& folder)
{
    const std::string dir = folder.getFullPathName().toStdString();
    // mkdir succeeds only for a missing folder. An existing path must then pass lstat, which does
    // not follow a link, and be a directory owned by this user with no group or other permission
    // bits.
    if (::mkdir(dir.c_str(), 0700) == 0)
        return true;
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

namespace {

std::FILE* openWith(const juce::File& file, int flags, const char* mode)
{
    if (!ensureFolder(file.getParentDirectory()))
        return nullptr;
    const int fd = ::open(file.getFullPathName().toRawUTF8(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, mode);
    // If fdopen fails, the descriptor is closed here, because no stream owns it.
    if (f == nullptr)
        ::close(fd);
    return f;
}

}  // namespace

std::FILE* openForReading(const juce::File& file)
{
    return openWith(file, O_RDONLY, "r");
}

std::FILE* openForWriting(const juce::File& file)
{
    return openWith(file, O_WRONLY | O_CREAT | O_TRUNC, "w");
}

}  // namespace private_files
