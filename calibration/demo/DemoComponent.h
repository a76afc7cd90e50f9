// The demo player page: up to eight songs of a song folder, a WAV file of the
// user's own or the sound-card input, played through the engine's test-signal
// playback with the current tuning; preset buttons, volume steps, a transport
// slider with loop and skips, device choice, and the advance to the next song
// at the end of a song. The main component builds it and never shows it.
#pragma once

#include "calibration/engine/QLYDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class DemoComponent : public juce::Component,
                      public juce::MultiTimer,
                      public juce::Button::Listener,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener,
                      public DemoSlot
{
public:
    static constexpr int maxSongs = 8;
    static constexpr int ownFileSource = 8;     // the selected source of the user's own file
    static constexpr int toggleInputId = 100;   // "Input: Toggle WAV - Realtime"

    explicit DemoComponent(QLYDelegate& engine);
    ~DemoComponent() override;

    // Everything shown, from the engine's editable copy.
    void updateFromParameters() override;
    // Transport slider and times; with updateRange the slider's range and loop
    // too. Moves on to the next song when the song has reached its end.
    void updateTransport(bool updateRange);
    // Loads song index (0..7) as the engine's playback file.
    void loadSong(int index) override;
    void loadSelectedSongIfNeeded();
    // Lists the folder's songs; false (and the home folder stored) when there is none.
    bool scanSongDirectory(const juce::File& folder);
    // The stored song folder, scanned; false when it is the home folder or holds no song.
    bool restoreSongDirectory();

    int getSelectedSong() override { return selectedSource; }
    int getLoadedSong() override { return loadedSource; }
    int getSongCount() const { return songCount; }
    const juce::String& getSongName(int index) const { return songNames[(size_t) juce::jlimit(0, maxSongs - 1, index)]; }
    const juce::File& getSongFolder() const { return songFolder; }
    // The file song index (0..7) loads from.
    juce::File songFile(int index) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    void timerCallback(int timerId) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void comboBoxChanged(juce::ComboBox* box) override;

    // ---- Children (in the order they are made) ----
    juce::TextButton startStopButton { "start stop button" };
    juce::Slider transportSlider { "transport slider" };
    std::array<std::unique_ptr<juce::TextButton>, maxSongs> songButtons;
    juce::Label songCaption { "label", "Song" };
    std::array<std::unique_ptr<juce::TextButton>, maxSongs> presetButtons;
    juce::Label presetCaption { "label", "Preset" };
    juce::Label volumeCaption { "label", "Volume" };
    juce::Label outputCaption { "output label", "Audio Output" };
    juce::ComboBox outputCombo { "output combo box" };
    juce::TextButton audioFileButton { "open wav button" };
    juce::TextButton plusButton { "text button" };
    juce::TextButton minusButton { "text button" };
    juce::TextButton forwardButton { "text button" };
    juce::TextButton backButton { "text button" };
    juce::Label timeLabel { "label", "101 / -120" };
    juce::Label loopStartLabel { "label", "0" };
    juce::Label loopEndLabel { "label", "0" };
    juce::TextButton setSongsButton { "set dir button" };
    juce::ToggleButton autoOpenToggle { "toggle button" };
    juce::TextButton aboutButton { "about button" };
    juce::TextButton openProjectButton { "open project button" };
    juce::Label inputCaption { "input label", "Input Device" };
    juce::ComboBox inputCombo { "input combo box" };
    juce::ToggleButton asioToggle { "asio toggle button" };
    juce::Label volumeLabel { "label", "-40 dB" };
    juce::TextButton plus3Button { "text button" };
    juce::TextButton minus3Button { "text button" };

private:
    // The output counts as the headphone output (mode 1, or mode 2 with the binaural diversion).
    bool headphoneCase() const;
    void setDeviceControlsEnabled(bool enabled);
    // Adds dB to volume_dB in both copies, kept within -80..10 dB.
    void stepVolume(double dB);
    // After a song, preset, volume, skip or file button: reloads and restarts
    // a running playback whose source changed, then refreshes.
    void tail();
    // The end-of-song advance of updateTransport.
    void advanceToNextSong();
    int activePresetOfButton(int k) const;

    QLYDelegate& engine;
    std::array<juce::String, maxSongs> songNames;
    int songCount = 0;
    juce::File songFolder;
    int selectedSource = 0;
    int loadedSource = -1;
    // Set by a song load: the song has not played yet, so its end is not
    // looked for until the next timer tick or seek. Keeps a song shorter than
    // a second from moving the page on again from inside its own load.
    bool advanceHeld = false;
    bool advancing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DemoComponent)
};
