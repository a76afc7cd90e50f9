// Files of the parameter export transfer: they live in a folder of this user's
// only under the temporary folder, and no open follows a symbolic link.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace private_files {

// True when the folder is there (made with mode 0700 when missing), is a real
// folder owned by this user and closed to everybody else.
bool ensureFolder(const juce::File& folder);
// The file opened for reading text; null when it or its folder is refused.
std::FILE* openForReading(const juce::File& file);
// The file emptied (or made, mode 0600) and opened for writing text; null
// when it is a link or its folder is refused.
std::FILE* openForWriting(const juce::File& file);

}  // namespace private_files
