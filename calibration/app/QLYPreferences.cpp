/*
 * Sets up the program's preferences file: fixed storage options, plus a fallback set of defaults
 * that `getValue` answers from whenever the file lacks a key. The constructor attaches the
 * fallback. The destructor detaches it before the owned set is destroyed, and then saves. `folder`
 * turns a stored directory text into a usable folder path.
 */
#include "QLYPreferences.h"

juce::PropertiesFile::Options QLYPreferences::defaultOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "qlycal";
    // On Linux the file is qlycal.bin under ~/.config/kestrovan-qly.
    o.folderName = ".config/kestrovan-qly";
    o.filenameSuffix = "bin";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // Zero makes every change save the file at once instead of after a delay.
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    o.processLock = nullptr;
    return o;
}

QLYPreferences::QLYPreferences(const juce::PropertiesFile::Options& options)
    : juce::PropertiesFile(options), fallback(std::make_unique<juce::PropertySet>())
{
    fallback->setValue("lastRootDirectory", "~");
    fallback->setValue("lastDataFileDirectory", "~");
    fallback->setValue("lastDataFile", "");
    fallback->setValue("lastAudioFileDirectory", "~");
    fallback->setValue("lastAuralizationFileDirectory", "~");
    fallback->setValue("lastDEMOdirectory", "~");
    fallback->setValue("lastYLMOdirectory", "~");
    fallback->setValue("lastWindowWidth", "-1");
    fallback->setValue("lastWindowHeight", "-1");
    fallback->setValue("lastWindowX", "-1");
    fallback->setValue("lastWindowY", "-1");
    fallback->setValue("lastIPAddress", "192.168.1.10");
    fallback->setValue("lastSendPort", 8001);
    fallback->setValue("lastReceivePort", 9001);
    fallback->setValue("lastIPAddress2", "192.168.1.11");
    fallback->setValue("lastSendPort2", 8002);
    fallback->setValue("lastReceivePort2", 9002);
    // Only attached here; the fallback values are never written into the file.
    setFallbackPropertySet(fallback.get());
}

QLYPreferences::~QLYPreferences()
{
    // Detached first so that nothing reads the fallback set once the member that owns it is
    // destroyed.
    setFallbackPropertySet(nullptr);
    saveIfNeeded();
}

juce::String QLYPreferences::folder(const juce::String& key) const
{
    const juce::String text = getValue(key);
    // "~" (the fallback) and relative texts name no folder of their own.
    if (text.isNotEmpty() && juce::File::isAbsolutePath(text) && juce::File(text).exists())
        return juce::File(text).getFullPathName();
    // For example "~" or "data" (not absolute) and an absolute path that no longer exists all give
    // the home folder.
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
}
