// The in-car tuning page: a tuner listens to the current tuning as it sounds
// in a measured car and adjusts it. Cars (measurement projects), songs and
// road noises come from one data folder; a song plays through the engine's
// test-signal playback with the road noise of the chosen speed mixed in on the
// demo playback. The page keeps the OSC link to the VR application, which can
// drive it, and sends the parameter export to the DSP application in chunks.
// The main component builds it and never shows it.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "LinkMessage.h"
#include "widgets/LabelValue.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

class YLMOComponent : public juce::Component,
                      public juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>,
                      public juce::MultiTimer,
                      public juce::Button::Listener,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener,
                      public juce::Label::Listener,
                      public YlmoSlot
{
public:
    static constexpr int maxCars = 30;
    static constexpr int maxSongs = 50;
    static constexpr int maxRoads = 12;
    static constexpr int maxSpeeds = 30;
    static constexpr int ownFileSong = 50;          // the loaded song of the File button's file
    static constexpr int toolPresetId = 100;        // "Auralization Tuning Tool"
    static constexpr int subwooferWords = 15;

    explicit YLMOComponent(QLYDelegate& engine);
    ~YLMOComponent() override;

    // Volume step 0..100 to dB: 0 is -120 dB, 1..20 span -80..-40 dB, 21..100 -39.5..0 dB.
    static float volumeToDecibels(int step);

    void applySettingsToEngine();
    void readSettingsFromEngine();
    void updateFromParameters() override;
    void setControlsEnabled(bool enabled);
    void showPlaybackRunning();
    void updateTransport(bool updateRange);

    // ---- Data folder and loads ----
    bool restoreDataDirectory();
    bool scanDataDirectory(const juce::File& folder);
    // False when the car did not load (the previous car stays).
    bool loadCar(int entry);
    void loadSong(int entry);
    void loadRoadNoise(int entry);
    juce::File carFile(int entry) const;
    juce::File songFile(int entry) const;
    juce::File roadFile(int entry) const;

    // ---- OSC link ----
    void oscMessageReceived(const juce::OSCMessage& message) override;
    void handleDspParametersMessage(const juce::OSCMessage& message);
    void sendDspParameters();
    void sendToVrInt(const juce::String& name, int value);
    void sendToVrString(const juce::String& name, const juce::String& value);
    void sendDspParametersChunk(const juce::String& text);
    void sendDspInt(const juce::String& name, int value);
    void showWarning(const juce::String& text);
    void timerCallback(int timerId) override;
    // The path the receive side writes the transferred export to.
    static juce::File receiveFilePath();
    static juce::File sendFilePath();

    // ---- Framework callbacks ----
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void labelTextChanged(juce::Label* label) override;

    // ---- State the tests look at ----
    int getVolumeStep() const { return volumeStep; }
    int getBalance() const { return balance; }
    int getBass() const { return bass; }
    int getTreble() const { return treble; }
    int getArnc() const { return arnc; }
    int getEsg() const { return esg; }
    int getCarCount() const { return carCount; }
    int getSongCount() const { return songCount; }
    int getRoadCount() const { return roadCount; }
    int getSpeedCount() const { return speedCount; }
    int getCarIndex() const { return carIndex; }
    int getSongIndex() const { return songIndex; }
    int getRoadIndex() const { return roadIndex; }
    int getSpeedIndex() const { return speedIndex; }
    int getLoadedSong() const { return loadedSong; }
    float getRoadTrim() const { return roadTrim; }
    const juce::File& getDataFolder() const { return dataFolder; }
    const juce::String& getCarName(int i) const { return carNames[(size_t) juce::jlimit(0, maxCars - 1, i)]; }
    const juce::String& getSongName(int i) const { return songNames[(size_t) juce::jlimit(0, maxSongs - 1, i)]; }
    const juce::String& getSpeedName(int i) const { return speedNames[(size_t) juce::jlimit(0, maxSpeeds - 1, i)]; }
    bool isHandlingMessages() const { return messageHandling; }
    bool isVrSenderAttempted() const { return vrAttempted; }
    bool isDspSenderAttempted() const { return dspAttempted; }
    bool hasReceiveFile() const { return receiveFile != nullptr; }
    // Lets a test set the volume step as the link would, without the engine.
    void setVolumeStepForTest(int step) { volumeStep = step; }

    // ---- Children (in the order they are made) ----
    juce::TextButton startStopButton { "start stop button" };
    juce::Slider transportSlider { "transport slider" };
    juce::Slider volumeSlider { "volume slider" };
    juce::Label songCaption { "label", "Song" };
    juce::Label presetCaption { "label", "Preset" };
    juce::Label volumeCaption { "label", "Volume" };
    juce::Label outputCaption { "output label", "Audio Output" };
    juce::ComboBox outputCombo { "output combo box" };
    juce::TextButton fileButton { "open wav button" };
    juce::TextButton plusButton { "text button" };
    juce::TextButton minusButton { "text button" };
    juce::TextButton forwardButton { "text button" };
    juce::TextButton backButton { "text button" };
    juce::Label timeLabel { "label", "101 / -120" };
    juce::Label loopStartLabel { "label", "0" };
    juce::Label loopEndLabel { "label", "0" };
    juce::Label seatCaption { "label", "Seat" };
    juce::Label carCaption { "label", "Car" };
    juce::ComboBox songCombo { "song combo box" };
    juce::ComboBox presetCombo { "preset combo box" };
    juce::ComboBox carCombo { "car combo box" };
    juce::ComboBox seatCombo { "seat combo box" };
    juce::TextButton setDataButton { "start stop button" };
    std::array<juce::Label, 3> vrCaptions;      // "IP address", "send port", "receive port"
    std::array<juce::Label, 3> vrFields;        // address, send port, receive port
    std::array<juce::Label, 3> angleCaptions;   // "pitch", "yaw", "roll"
    juce::Label lsCaption { "label", "LS" };
    LabelValue lsGainField { "value", "-6.2 dB", " dB" };
    LabelValue lsFreqField { "value", "105 Hz", " Hz" };
    juce::Label hsCaption { "label", "HS" };
    LabelValue hsGainField { "value", "2.1 dB", " dB" };
    LabelValue hsFreqField { "value", "2500 Hz", " Hz" };
    juce::ToggleButton hpEqToggle { "toggle button" };
    juce::Label configurationCaption { "label", "Configuration" };
    juce::Slider yawSlider { "volume slider" };
    juce::Slider pitchSlider { "volume slider" };
    juce::Slider rollSlider { "volume slider" };
    juce::ToggleButton kvhtToggle { "toggle button" };
    juce::ToggleButton stereoToggle { "reference toggle button" };
    juce::Slider referenceGainSlider { "reference gain slider" };
    juce::ToggleButton ecoToggle { "toggle button" };
    juce::TextButton aboutButton { "about button" };
    juce::Label speedCaption { "label", "Speed" };
    juce::ComboBox speedCombo { "speed combo box" };
    juce::Label roadCaption { "label", "Road" };
    juce::ComboBox roadCombo { "road" };
    juce::Slider balanceSlider { "balance slider" };
    juce::Label balanceCaption { "new label", "Balance" };
    juce::Slider bassSlider { "bass gain slider" };
    juce::Label bassCaption { "new label", "Bass" };
    juce::Slider trebleSlider { "treble gain slider" };
    juce::Label trebleCaption { "new label", "Treble" };
    juce::ToggleButton arncToggle { "toggle button" };
    juce::ToggleButton esgToggle { "toggle button" };
    juce::ToggleButton subwooferToggle { "toggle button" };
    juce::Label roadTrimCaption { "output label", "Roadnoise Trim" };
    juce::Slider roadTrimSlider { "reference gain slider" };
    juce::ToggleButton carToggle { "toggle button" };
    std::array<juce::Label, 3> dspCaptions;
    std::array<juce::Label, 3> dspFields;
    juce::Label dspAppCaption { "new label", "YLMO DSP Application" };
    juce::Label vrAppCaption { "new label", "YLMO VR PC Application" };

protected:
    // Has the engine write the parameter export; its status (0 written) and
    // the file that holds it.
    virtual int writeExport(juce::File& file);

private:
    // Both copies of the project get the volume of the step.
    void writeVolume();
    // The engine settings that song playback starts with.
    void setPlaybackSettings();
    void chooseCar(int entry);
    void chooseSong(int entry);
    void chooseRoad(int entry);
    void chooseSpeed(int entry);
    void chooseSeat(int id);
    void choosePreset(int id);
    void startStopClicked();
    void skip(double seconds);
    void endpointEdited(int endpoint, int field, const juce::String& text);
    // Connects a sender on its first use; a failure is reported once.
    void connectOnce(juce::OSCSender& sender, bool& attempted, bool& connected, const juce::String& address, int port);
    void sendFullReply();
    void sendListReply(const juce::String& name, const juce::StringArray& names, int index);
    juce::StringArray comboTexts(const juce::ComboBox& box) const;
    juce::StringArray listNames(const juce::String* names, int count) const;
    int songPositionSeconds() const;
    // The link's selection of entry n of a list: in range, selects its item and
    // handles it as a user's choice; out of range, nothing.
    void selectFromLink(juce::ComboBox& box, int count, int n, void (YLMOComponent::*choose)(int));
    void fillEntryCombo(juce::ComboBox& box, const juce::String* names, int count, bool cutAtEquals);
    void handleVrRequest(const link_message::Request& request);

    QLYDelegate& engine;

    // Page values.
    int volumeStep = 60;
    int balance = 0, bass = 0, treble = 0;
    int arnc = 0, esg = 0, headTracker = 0, carFlag = 0, eco = 0, subwoofer = 0;
    std::array<uint32_t, subwooferWords> subwooferCopy {};
    float roadTrim = 6.0f;

    // Data folder and lists.
    juce::File dataFolder;
    std::array<juce::String, maxCars> carNames;
    std::array<juce::String, maxSongs> songNames;
    std::array<juce::String, maxRoads> roadNames;
    std::array<juce::String, maxSpeeds> speedNames;
    int carCount = 0, songCount = 0, roadCount = 0, speedCount = 0;
    int carIndex = 0, songIndex = 0, roadIndex = 0, speedIndex = 0;
    int loadedSong = -1;

    // Link.
    bool messageHandling = false;
    juce::OSCSender vrSender, dspSender;
    bool vrAttempted = false, dspAttempted = false;
    bool vrConnected = false, dspConnected = false;
    juce::OSCReceiver vrReceiver, dspReceiver;   // never connected
    std::FILE* receiveFile = nullptr;
    int inProgress = 0;
    int orientationStep = 0;
    float lastYaw = 0.0f, lastPitch = 0.0f, lastRoll = 0.0f;
    bool sendFailed = false;   // a send of the running transfer failed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(YLMOComponent)
};
