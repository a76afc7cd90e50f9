// Small file helpers of the engine's savers: temporary files beside their
// targets, and the paths that belong to one project file.
#pragma once

#include <juce_core/juce_core.h>

#include <iniparser/dictionary.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace engine_files {

// Writes the target through a temporary file beside it, ".<name>-saving.tmp"
// (".<name>-saving2.tmp" and on when a name is taken), which write() fills and
// which replaces the target only when write() returned true and every write,
// the flush to the disk and the close worked. The temporary file is always one
// made here, with the mode a new file gets: a file or link that someone else
// put at its name is passed over, never written through, truncated or removed.
// After the rename the target's folder is flushed to the disk.
// False when the target was not replaced: it is then as it was, and no
// temporary file is left unless `failure` names one that could not be
// removed. False too when the folder's flush failed: the target then holds
// the new file, which may not last a power cut.
struct WriteFailure
{
    int error = 0;          // errno of the call that failed; 0 when the writer itself failed
    bool replaced = false;  // the new file replaced the target; only the folder's flush failed
    std::string left;       // a temporary file that could not be removed ("": none)
    int leftError = 0;      // why it could not be removed
};
bool writeThroughTemporary(const juce::File& target, const std::function<bool(std::FILE*)>& write,
                           WriteFailure* failure = nullptr);

// The lines a box of a failed save adds under its own text: the file, the
// error of the call that failed, what became of a file that was there, and a
// temporary file left behind.
std::string failedWriteLines(const std::string& path, const WriteFailure& failure);

// The settings dictionary of a file, read once: the bytes are read whole
// into an anonymous file in memory and the dictionary is loaded from that
// copy, so that a read that fails is never taken for the end of the file and
// every reader of the file's sections reads the same dictionary, with
// nothing more to open.
class FileSnapshot
{
public:
    explicit FileSnapshot(const juce::File& file);
    ~FileSnapshot();
    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;

    // The dictionary; null when the file could not be read whole or is not
    // a settings file.
    dictionary* dict() const { return dict_; }
    bool ok() const { return dict_ != nullptr; }
    // When the file could not be read or copied: the file and the error, as
    // lines of a box; "" when it was read (without a dictionary, the file
    // is then not a settings file).
    const std::string& failure() const { return failure_; }
    // The error of that failure (ENOENT: the file is not there); 0 when none.
    int error() const { return error_; }

private:
    dictionary* dict_ = nullptr;
    std::string failure_;
    int error_ = 0;
};

// The file of that name in the folder of the file beside. The path is
// joined, not made with getSiblingFile, which reads a name starting with "~"
// as a home folder.
inline juce::File fileBeside(const juce::File& beside, const juce::String& name)
{
    const juce::String folder = beside.getParentDirectory().getFullPathName();
    const juce::juce_wchar separator = juce::File::getSeparatorChar();
    return juce::File(folder.endsWithChar(separator) ? folder + name : folder + separator + name);
}

// The two WAV files of the project file at path: folder + name + ending.
inline juce::File excitationWavOf(const juce::File& project)
{
    return fileBeside(project, project.getFileNameWithoutExtension() + "_excitation.wav");
}

inline juce::File measurementWavOf(const juce::File& project)
{
    return fileBeside(project, project.getFileNameWithoutExtension() + "_measurement.wav");
}

// The files a save of the project file changes besides it: its WAV files.
inline std::vector<juce::File> companionsOf(const juce::File& project)
{
    return {excitationWavOf(project), measurementWavOf(project)};
}

}  // namespace engine_files
