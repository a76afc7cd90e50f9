// The flushes and renames of a writer that moves a finished temporary file
// over its target, seen from outside: this header takes the process's fsync
// and rename (include it in one file of a test program, and in none that
// takes them itself). While a FolderFlushes is in scope, each is written down
// in the order it happened, and every flush of a folder fails with the
// fault's error (0: flushes as usual).
#pragma once

#include <dlfcn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace folder_flushes {

struct FolderFlushes
{
    static inline bool armed = false;
    static inline int error = 0;
    // "sync file", "rename to <target>", "sync folder <folder>": paths as the
    // writer named them, folders as the system names them (realFolder).
    static inline std::vector<std::string> steps;

    explicit FolderFlushes(int e)
    {
        error = e;
        steps.clear();
        armed = true;
    }
    ~FolderFlushes() { armed = false; }
    FolderFlushes(const FolderFlushes&) = delete;
    FolderFlushes& operator=(const FolderFlushes&) = delete;
};

// The folder's path as the system names an open folder (links resolved).
inline std::string realFolder(const std::string& path)
{
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// The steps a writer takes to put its file at target: the file's flush, the
// rename, then the flush of target's folder.
inline std::vector<std::string> stepsOfAWriteTo(const std::string& target)
{
    const std::string folder = target.substr(0, target.rfind('/'));
    return {"sync file", "rename to " + target, "sync folder " + realFolder(folder)};
}

// The errors of a folder flush and whether the write that meets one succeeds:
// a file system that cannot flush a folder at all goes on, every other error
// fails the write.
struct FlushCase
{
    const char* name;
    int error;
    bool succeeds;
};

inline const FlushCase kFlushCases[] = {
    {"the folder is flushed", 0, true},
    {"the file system cannot flush folders (EINVAL)", EINVAL, true},
    {"the file system cannot flush folders (ENOTSUP)", ENOTSUP, true},
    {"the file system cannot flush folders (ENOSYS)", ENOSYS, true},
    {"the folder's flush meets a disk error (EIO)", EIO, false},
    {"the folder's flush finds the file system read-only (EROFS)", EROFS, false},
};

}  // namespace folder_flushes

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    using folder_flushes::FolderFlushes;
    struct stat st {};
    if (!FolderFlushes::armed || ::fstat(fd, &st) != 0)
        return real(fd);
    if (!S_ISDIR(st.st_mode)) {
        FolderFlushes::steps.push_back("sync file");
        return real(fd);
    }
    char folder[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), folder, sizeof folder - 1);
    FolderFlushes::steps.push_back("sync folder " + std::string(folder, n > 0 ? static_cast<size_t>(n) : 0));
    if (FolderFlushes::error != 0) {
        errno = FolderFlushes::error;
        return -1;
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) __THROW
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    using folder_flushes::FolderFlushes;
    if (FolderFlushes::armed)
        FolderFlushes::steps.push_back("rename to " + std::string(to));
    return real(from, to);
}
