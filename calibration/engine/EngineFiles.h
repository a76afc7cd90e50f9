// Small file helpers of the engine's savers: temporary files beside their
// targets, and the paths that belong to one project file.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace engine_files {

// A file that does not exist yet in the target's folder, named after the
// target, for writing before it is renamed over the target.
inline juce::File temporaryBeside(const juce::File& target)
{
    return target.getParentDirectory().getNonexistentChildFile("." + target.getFileName() + "-saving", ".tmp",
                                                               false);
}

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
