#include "EngineFiles.h"

#include "SaveNames.h"

#include "device/zor_sync.h"
#include "device/zor_utf8.h"

#include <iniparser/iniparser.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

bool writeThroughTemporary(const juce::File& target, const std::function<bool(std::FILE*)>& write,
                           WriteFailure* failure)
{
    WriteFailure local;
    WriteFailure& out = failure != nullptr ? *failure : local;
    out = WriteFailure();
    // Keeps the errno of the call that failed (the first one), for the box.
    const auto failed = [&out](int error) {
        if (out.error == 0)
            out.error = error;
        return false;
    };
    for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
        const juce::File temp = temporaryName(target, attempt);
        const std::string tempPath = temp.getFullPathName().toStdString();
        // Made new, and never through a link: whatever is at the name already
        // (a link included, whether or not it leads anywhere) fails with EEXIST.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failed(errno);
        }
        bool ok = true;
        std::FILE* f = ::fdopen(fd, "w");
        if (f == nullptr) {
            ok = failed(errno);
            ::close(fd);
        } else {
            errno = 0;
            ok = write(f) || failed(std::ferror(f) != 0 ? errno : 0);
            ok = (std::fflush(f) == 0 || failed(errno)) && ok;
            ok = (std::ferror(f) == 0 || failed(errno != 0 ? errno : EIO)) && ok;
            ok = ok && (::fsync(::fileno(f)) == 0 || failed(errno));
            ok = (std::fclose(f) == 0 || failed(errno)) && ok;
        }
        const std::string targetPath = target.getFullPathName().toStdString();
        ok = ok && (std::rename(tempPath.c_str(), targetPath.c_str()) == 0 || failed(errno));
        if (!ok) {
            // A temporary that stays is named, so that it is not left unknown.
            if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT) {
                out.left = tempPath;
                out.leftError = errno;
            }
            return false;
        }
        // The new file is in place; only the folder's flush makes that last.
        if (zor_sync_folder_of(targetPath.c_str()) == 0)
            return true;
        out.replaced = true;
        return failed(errno);
    }
    return failed(EEXIST);
}

std::string failedWriteLines(const std::string& path, const WriteFailure& failure)
{
    std::string text = "\n\nFile: " + path;
    if (failure.error != 0)
        text += std::string("\nError: ") + std::strerror(failure.error);
    struct stat st {};
    if (failure.replaced)
        text += "\nThe new file is in place, but its folder could not be flushed to the disk: a power cut may "
                "still bring back the previous file.";
    else if (::lstat(path.c_str(), &st) == 0)
        text += "\nThe previous file is unchanged.";
    if (failure.leftError != 0)
        text += "\nThe temporary file " + failure.left + " could not be removed (" + std::strerror(failure.leftError)
            + ").";
    return text;
}

FileSnapshot::FileSnapshot(const juce::File& file)
{
    const std::string path = file.getFullPathName().toStdString();
    const auto fail = [&](const char* what, int error) {
        error_ = error != 0 ? error : EIO;
        failure_ = path + "\n    " + what + ": " + std::strerror(error_);
    };
    errno = 0;
    std::FILE* in = fopen_utf8(path.c_str(), "rb");
    if (in == nullptr) {
        fail("could not be read", errno);
        return;
    }
    const int copy = ::memfd_create("zor-snapshot", MFD_CLOEXEC);
    if (copy < 0) {
        const int error = errno;
        std::fclose(in);
        fail("could not be copied into memory to be read", error);
        return;
    }
    int readError = 0;
    int copyError = 0;
    char buffer[65536];
    for (;;) {
        errno = 0;
        const size_t n = std::fread(buffer, 1, sizeof buffer, in);
        if (n < sizeof buffer && std::ferror(in) != 0) {
            readError = errno != 0 ? errno : EIO;
            break;
        }
        for (size_t done = 0; copyError == 0 && done < n;) {
            const ssize_t put = ::write(copy, buffer + done, n - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                copyError = put < 0 ? errno : ENOSPC;
            else
                done += static_cast<size_t>(put);
        }
        if (copyError != 0 || n < sizeof buffer)
            break;
    }
    std::fclose(in);
    if (readError != 0 || copyError != 0) {
        ::close(copy);
        if (readError != 0)
            fail("could not be read", readError);
        else
            fail("could not be copied into memory to be read", copyError);
        return;
    }
    // The load's only open is of the copy; with no error from it, a file
    // that gives no dictionary is not a settings file.
    errno = 0;
    dict_ = iniparser_load(("/proc/self/fd/" + std::to_string(copy)).c_str());
    const int loadError = errno;
    ::close(copy);
    if (dict_ == nullptr && loadError != 0)
        fail("could not be read from its copy in memory", loadError);
}

FileSnapshot::~FileSnapshot()
{
    if (dict_ != nullptr)
        iniparser_freedict(dict_);
}

}  // namespace engine_files
