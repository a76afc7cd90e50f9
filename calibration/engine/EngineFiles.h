// Small file helpers of the engine's savers: temporary files beside their
// targets, and the paths that belong to one project file.
#pragma once

#include <juce_core/juce_core.h>

namespace engine_files {

// A file that does not exist yet in the target's folder, named after the
// target, for writing before it is renamed over the target.
inline juce::File temporaryBeside(const juce::File& target)
{
    return target.getParentDirectory().getNonexistentChildFile("." + target.getFileName() + "-saving", ".tmp",
                                                               false);
}

// The two WAV files of the project file at path: folder + name + ending.
inline juce::File excitationWavOf(const juce::File& project)
{
    return project.getSiblingFile(project.getFileNameWithoutExtension() + "_excitation.wav");
}

inline juce::File measurementWavOf(const juce::File& project)
{
    return project.getSiblingFile(project.getFileNameWithoutExtension() + "_measurement.wav");
}

}  // namespace engine_files
