/*
 * Sets up the program's preferences as an XML properties file that is saved on every change. A
 * fallback property set supplies the home folder when no start folder is stored.
 * getLastRootDirectory checks the stored path before it uses it.
 */
#include "ZorPreferences.h"

juce::PropertiesFile::Options ZorPreferences::options(const juce::String& applicationName)
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = "settings";
    o.folderName = "Kestrovan";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // Zero makes each setValue save the file at once instead of after a delay.
    o.millisecondsBeforeSaving = 0;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.processLock = nullptr;
    return o;
}

ZorPreferences::ZorPreferences(const juce::String& applicationName)
    : juce::PropertiesFile(options(applicationName))
{
    defaults.setValue(lastRootDirectoryKey,
                      juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName());
    // The fallback answers getValue only while the key is absent from the file itself.
    setFallbackPropertySet(&defaults);
}

juce::File ZorPreferences::getLastRootDirectory() const
{
    const juce::String path = getValue(lastRootDirectoryKey);
    // A relative path, or a stored folder deleted since, falls back to the home folder rather than
    // failing.
    if (juce::File::isAbsolutePath(path))
    {
        const juce::File folder(path);
        if (folder.exists())
            return folder;
    }
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

void ZorPreferences::setLastRootDirectory(const juce::File& folder)
{
    setValue(lastRootDirectoryKey, folder.getFullPathName());
}
