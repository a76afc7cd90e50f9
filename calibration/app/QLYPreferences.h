// Zor Calibration's preferences file: the last folders of the file dialogs,
// the main window's geometry, the sound-card device choices and the two network
// endpoints. Every setter writes the file at once. Keys the file does not hold
// are answered from a fallback set that is never written.
#pragma once

#include "calibration/engine/EngineServices.h"

#include <juce_data_structures/juce_data_structures.h>

// Serves the engine's `CalibrationPreferences` interface directly from the properties file.
class QLYPreferences : public juce::PropertiesFile, public CalibrationPreferences
{
public:
    /** The fixed storage options (compressed binary, written on every change). */
    static juce::PropertiesFile::Options defaultOptions();

    explicit QLYPreferences(const juce::PropertiesFile::Options& options = defaultOptions());
    ~QLYPreferences() override;

    // -1 means no stored geometry; if any of the four is -1, the main window is centred at its
    // start size instead.
    int getLastWindowWidth() const { return getIntValue("lastWindowWidth", -1); }
    int getLastWindowHeight() const { return getIntValue("lastWindowHeight", -1); }
    int getLastWindowX() const { return getIntValue("lastWindowX", -1); }
    int getLastWindowY() const { return getIntValue("lastWindowY", -1); }
    // The base's int overload is named explicitly so the call skips this class's string `setValue`
    // override.
    void setLastWindowWidth(int v) { juce::PropertiesFile::setValue("lastWindowWidth", v); }
    void setLastWindowHeight(int v) { juce::PropertiesFile::setValue("lastWindowHeight", v); }
    void setLastWindowX(int v) { juce::PropertiesFile::setValue("lastWindowX", v); }
    void setLastWindowY(int v) { juce::PropertiesFile::setValue("lastWindowY", v); }

    // Each of these returns the home folder when the stored folder is relative or missing.
    juce::String getLastDataFileDirectory() override { return folder("lastDataFileDirectory"); }
    void setLastDataFileDirectory(const juce::String& f) override { setText("lastDataFileDirectory", f); }
    juce::String getLastAudioFileDirectory() override { return folder("lastAudioFileDirectory"); }
    void setLastAudioFileDirectory(const juce::String& f) override { setText("lastAudioFileDirectory", f); }
    juce::String getLastAuralizationFileDirectory() override { return folder("lastAuralizationFileDirectory"); }
    void setLastAuralizationFileDirectory(const juce::String& f) override
    {
        setText("lastAuralizationFileDirectory", f);
    }
    juce::String getLastDEMODirectory() override { return folder("lastDEMOdirectory"); }
    void setLastDEMODirectory(const juce::String& f) override { setText("lastDEMOdirectory", f); }
    juce::String getLastYLMODirectory() override { return folder("lastYLMOdirectory"); }
    void setLastYLMODirectory(const juce::String& f) override { setText("lastYLMOdirectory", f); }

    // Returned as raw text; the fallback stores the ports as integers, which come back as decimal
    // text.
    juce::String getLastIPAddress() override { return getValue("lastIPAddress"); }
    juce::String getLastSendPort() override { return getValue("lastSendPort"); }
    juce::String getLastReceivePort() override { return getValue("lastReceivePort"); }
    juce::String getLastIPAddress2() override { return getValue("lastIPAddress2"); }
    juce::String getLastSendPort2() override { return getValue("lastSendPort2"); }
    juce::String getLastReceivePort2() override { return getValue("lastReceivePort2"); }
    void setLastIPAddress(const juce::String& v) { setText("lastIPAddress", v); }
    void setLastSendPort(const juce::String& v) { setText("lastSendPort", v); }
    void setLastReceivePort(const juce::String& v) { setText("lastReceivePort", v); }
    void setLastIPAddress2(const juce::String& v) { setText("lastIPAddress2", v); }
    void setLastSendPort2(const juce::String& v) { setText("lastSendPort2", v); }
    void setLastReceivePort2(const juce::String& v) { setText("lastReceivePort2", v); }

    // No fallback holds these keys, so an unset key gives an empty string.
    juce::String getSoundInputKey() override { return getValue("soundInputKey"); }
    juce::String getSoundOutputKey() override { return getValue("soundOutputKey"); }
    juce::String getSoundOutputHpKey() override { return getValue("soundOutputHpKey"); }
    void setSoundInputKey(const juce::String& v) { setText("soundInputKey", v); }
    void setSoundOutputKey(const juce::String& v) { setText("soundOutputKey", v); }
    void setSoundOutputHpKey(const juce::String& v) { setText("soundOutputHpKey", v); }

    // The `using` line brings back the base's other `setValue` overloads, which this declaration
    // would otherwise hide.
    void setValue(const juce::String& key, const juce::String& value) override { setText(key, value); }
    using juce::PropertiesFile::setValue;

private:
    // Calls the base directly so it does not recurse into the `setValue` override.
    void setText(const juce::String& key, const juce::String& value) { juce::PropertiesFile::setValue(key, value); }
    // The stored folder when it names something that exists, else the home folder.
    juce::String folder(const juce::String& key) const;

    // Owned here and kept alive while attached as the fallback set.
    std::unique_ptr<juce::PropertySet> fallback;
};
