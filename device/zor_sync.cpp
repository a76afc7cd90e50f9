#include "zor_sync.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#endif

extern "C" int zor_cannot_flush_folders(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

extern "C" int zor_sync_folder_of(const char* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return 1;
    }
#ifdef _WIN32
    // A program on Windows has no flush of a folder.
    return 0;
#else
    // The folder part of the path, copied without allocating: a WAV file's
    // close calls this.
    char folder[PATH_MAX];
    const char* const slash = std::strrchr(path, '/');
    const size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof folder) {
        errno = ENAMETOOLONG;
        return 1;
    }
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else {
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    const bool ok = ::fsync(fd) == 0 || zor_cannot_flush_folders(errno);
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok ? 0 : 1;
#endif
}
