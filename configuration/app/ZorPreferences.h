// The program's preferences file. It holds one key, the folder in which the
// settings-file choosers start.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

class ZorPreferences : public juce::PropertiesFile
{
public:
    static constexpr const char* lastRootDirectoryKey = "lastRootDirectory";

    /** The file's options for the application name, written at once on every change. */
    static juce::PropertiesFile::Options options(const juce::String& applicationName);

    /** Opens (or starts) the file, with the home folder as the default last folder. */
    explicit ZorPreferences(const juce::String& applicationName);

    /** The stored folder, or the home folder when none is stored or it no longer exists. */
    juce::File getLastRootDirectory() const;
    /** Stores the folder's full path. */
    void setLastRootDirectory(const juce::File& folder);

private:
    juce::PropertySet defaults;
};
