#include "EngineFiles.h"

#include "SaveNames.h"

#include "device/zor_sync.h"
#include "device/zor_utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace engine_files {

namespace {

// Candidate names of the temporary file: a name taken (by an earlier save
// stopped half way, or by anybody else) moves on to the next.
constexpr int kTemporaryNames = 100;

juce::File temporaryName(const juce::File& target, int attempt)
{
    const std::string name = save_journal::temporaryName(target.getFileName().toStdString(),
                                                         save_journal::Temporary::saving, attempt > 0 ? attempt + 1 : 0);
    return fileBeside(target, juce::String::fromUTF8(name.c_str()));
}

}  // namespace

bool writeThroughTemporary(const juce::File& target, const std::function<bool(std::FILE*)>& write)
{
    for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
        const juce::File temp = temporaryName(target, attempt);
        const char* const tempPath = temp.getFullPathName().toRawUTF8();
        // Made new, and never through a link: whatever is at the name already
        // (a link included, whether or not it leads anywhere) fails with EEXIST.
        const int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        std::FILE* f = ::fdopen(fd, "w");
        if (f == nullptr) {
            ::close(fd);
            ::unlink(tempPath);
            return false;
        }
        bool ok = write(f);
        ok = std::fflush(f) == 0 && ok;
        ok = std::ferror(f) == 0 && ok;
        ok = ok && ::fsync(::fileno(f)) == 0;
        ok = std::fclose(f) == 0 && ok;
        const char* const targetPath = target.getFullPathName().toRawUTF8();
        ok = ok && std::rename(tempPath, targetPath) == 0;
        if (!ok) {
            ::unlink(tempPath);
            return false;
        }
        // The new file is in place; only the folder's flush makes that last.
        return zor_sync_folder_of(targetPath) == 0;
    }
    return false;
}

FileSnapshot::FileSnapshot(const juce::File& file)
{
    std::FILE* in = fopen_utf8(file.getFullPathName().toRawUTF8(), "rb");
    if (in == nullptr)
        return;
    const int copy = ::memfd_create("zor-snapshot", MFD_CLOEXEC);
    bool ok = copy >= 0;
    char buffer[65536];
    while (ok) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, in);
        for (size_t done = 0; ok && done < n;) {
            const ssize_t put = ::write(copy, buffer + done, n - done);
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? static_cast<size_t>(put) : 0;
        }
        if (n < sizeof buffer) {
            // The end, unless the read failed.
            ok = ok && std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    if (!ok) {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    fd_ = copy;
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FileSnapshot::~FileSnapshot()
{
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace engine_files
