/*
 * Drives a demo player screen on top of the engine: a column of song buttons read from a folder, a
 * column of enabled presets, volume steps, a transport slider and output/input device combos, all
 * writing into the engine's project image. Clicks land in buttonClicked, comboBoxChanged and
 * sliderValueChanged, which change selectedSource, presets or settings and usually end in tail().
 * tail() swaps a running song and then calls updateFromParameters, which rebuilds every control
 * from the project image. While playback runs, timer 0 refreshes the transport every 200 ms and
 * lets updateTransport move on to the next song at the end of the current one. loadedSource tracks
 * what the engine actually holds, so a song is reloaded only when the selection differs from it.
 */
#include "DemoComponent.h"

#include "DemoShared.h"
#include "calibration/engine/EngineState.h"
#include "calibration/engine/PlaybackState.h"

#include <algorithm>
#include <cmath>

using demo_ui::setUpButton;
using demo_ui::setUpCombo;
using demo_ui::setUpLabel;

// Positions are fixed pixel coordinates. Only the two lower-right buttons and the output caption
// and combo are placed in resized().
DemoComponent::DemoComponent(QLYDelegate& e) : engine(e)
{
    setUpButton(*this, startStopButton, "Start/Stop", this);
    startStopButton.setClickingTogglesState(true);
    startStopButton.setBounds(440, 544, 200, 48);

    demo_ui::setUpTransportSlider(transportSlider, this);
    addAndMakeVisible(transportSlider);
    transportSlider.setBounds(92, 488, 488, 24);

    const auto makeButton = [this](std::unique_ptr<juce::TextButton>& b, int x, int y) {
        b = std::make_unique<juce::TextButton>("text button");
        setUpButton(*this, *b, "Empty", this);
        b->setBounds(x, y, 240, 48);
    };
    // Song buttons 0 to 5 sit at y = 28 + 56k. Buttons 6 and 7 continue the same grid below: k = 6
    // gives 364 and k = 7 gives 420.
    for (int k = 0; k < 6; ++k)
        makeButton(songButtons[(size_t) k], 24, 28 + 56 * k);
    setUpLabel(*this, songCaption, 20.0f, juce::Justification::centred);
    songCaption.setBounds(24, 0, 240, 25);
    makeButton(presetButtons[0], 280, 28);
    setUpLabel(*this, presetCaption, 20.0f, juce::Justification::centred);
    presetCaption.setBounds(280, 0, 240, 25);
    for (int k = 1; k < 6; ++k)
        makeButton(presetButtons[(size_t) k], 280, 28 + 56 * k);
    setUpLabel(*this, volumeCaption, 20.0f, juce::Justification::centred);
    volumeCaption.setBounds(552, 0, 120, 25);
    setUpLabel(*this, outputCaption, 15.0f, juce::Justification::centredLeft);
    setUpCombo(*this, outputCombo, "Output device (to loudspeakers)", this);
    setUpButton(*this, audioFileButton, "Audio File", this);
    audioFileButton.setBounds(24, 544, 95, 25);
    setUpButton(*this, plusButton, "+", this);
    plusButton.setBounds(592, 124, 48, 48);
    setUpButton(*this, minusButton, "-", this);
    minusButton.setBounds(592, 320, 48, 48);
    setUpButton(*this, forwardButton, ">>", this);
    forwardButton.setBounds(592, 476, 48, 48);
    setUpButton(*this, backButton, "<<", this);
    backButton.setBounds(28, 476, 48, 48);
    for (int k = 6; k < 8; ++k)
        makeButton(songButtons[(size_t) k], 24, 364 + 56 * (k - 6));
    for (int k = 6; k < 8; ++k)
        makeButton(presetButtons[(size_t) k], 280, 364 + 56 * (k - 6));
    setUpLabel(*this, timeLabel, 20.0f, juce::Justification::centred);
    timeLabel.setBounds(212, 512, 248, 25);
    setUpLabel(*this, loopStartLabel, 20.0f, juce::Justification::centredLeft);
    loopStartLabel.setBounds(92, 512, 52, 25);
    setUpLabel(*this, loopEndLabel, 20.0f, juce::Justification::centredRight);
    loopEndLabel.setBounds(528, 512, 52, 25);
    setUpButton(*this, setSongsButton, "Set Songs", this);
    setSongsButton.setBounds(132, 544, 95, 25);
    setUpButton(*this, autoOpenToggle, "Auto Open Current Project", this);
    autoOpenToggle.setBounds(24, 573, 200, 20);
    setUpButton(*this, aboutButton, "About", this);
    setUpButton(*this, openProjectButton, "Open project", this);
    setUpLabel(*this, inputCaption, 15.0f, juce::Justification::centredLeft);
    inputCaption.setBounds(24, 40, 100, 23);
    setUpCombo(*this, inputCombo, "Input device (from microphone)", this);
    inputCombo.setBounds(28, 100, 200, 23);
    setUpButton(*this, asioToggle, "ASIO devices", this);
    asioToggle.setBounds(28, 160, 150, 20);
    setUpLabel(*this, volumeLabel, 20.0f, juce::Justification::centredRight);
    volumeLabel.setBounds(568, 232, 80, 25);
    setUpButton(*this, plus3Button, "++", this);
    plus3Button.setBounds(592, 52, 48, 48);
    setUpButton(*this, minus3Button, "--", this);
    minus3Button.setBounds(592, 396, 48, 48);

    // Passing true also sends mouse events from the combos' child components, so mouseUp can
    // rescan devices whenever a combo is clicked.
    inputCombo.addMouseListener(this, true);
    outputCombo.addMouseListener(this, true);
    // These three controls are created but kept hidden; their click handlers still work if they
    // are ever shown.
    aboutButton.setVisible(false);
    openProjectButton.setVisible(false);
    asioToggle.setVisible(false);

    setSize(600, 750);
    engine.registerComponent(this);
}

DemoComponent::~DemoComponent()
{
    // Timer 0 is stopped before the engine unregisters this component, so no transport refresh
    // runs during teardown.
    stopTimer(0);
    engine.unregisterComponent(this);
    inputCombo.removeMouseListener(this);
    outputCombo.removeMouseListener(this);
}

void DemoComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}

void DemoComponent::resized()
{
    outputCaption.setBounds(240, 580, 184, 24);
    outputCombo.setBounds(240, 608, 184, 24);
    aboutButton.setBounds(getWidth() - 160, 568, 100, 24);
    openProjectButton.setBounds(getWidth() - 160, 512, 100, 24);
}

bool DemoComponent::headphoneCase() const
{
    // The headphone output entry applies when noise mode is 1, or when mode is 2 and binaural
    // saving is on. Otherwise the normal output entry is used.
    const qly_noise_settings& n = engine.projectImage.noise;
    return n.mode == 1 || (n.mode == 2 && n.save_binaural != 0);
}

void DemoComponent::setDeviceControlsEnabled(bool enabled)
{
    // These are the device controls locked while noise plays. comboBoxChanged also refuses changes
    // during playback.
    for (juce::Component* c : std::initializer_list<juce::Component*> {&outputCaption, &outputCombo, &inputCaption,
                                                                        &inputCombo, &asioToggle})
        c->setEnabled(enabled);
}

// ---- Refresh -----------------------------------------------------------------------

void DemoComponent::updateFromParameters()
{
    // Rebuilds the whole screen from the project image and may write back to it: it can force the
    // noise type and pick a first preset.
    qly_project& image = engine.projectImage;
    qly_noise_settings& noise = image.noise;
    const qly_measurement_settings& m = image.measurement;

    // 1. Only the file and sound-card sources play here.
    if (noise.type != 13 && noise.type != 17) {
        // Any other noise type is stopped and replaced by type 13, so the screen only ever shows
        // type 13 or type 17.
        engine.stopNoise(false);
        noise.type = 13;
        engine.setNoiseSettings(noise);
    }

    // 2.
    volumeLabel.setText(juce::String(noise.volume_dB + 0.0f) + " dB", juce::dontSendNotification);  // + 0: no "-0.0"

    // 3., 4.
    const bool headphones = headphoneCase();
    // The output combo is refilled on every refresh. Its list is the outputs, a separator, then
    // the toggle item whose id comboBoxChanged treats as a command rather than a device.
    demo_ui::fillDeviceCombo(outputCombo, image.sound_output_names, image.num_sound_outputs);
    outputCombo.addSeparator();
    outputCombo.addItem("Input: Toggle WAV - Realtime", toggleInputId);
    outputCaption.setText(headphones ? "Headphones Output / Input" : "Audio Output / Input", juce::dontSendNotification);
    // Combo ids are device entries plus one, because JUCE reserves id 0 for no selection. An entry
    // of -1 therefore shows an empty box.
    outputCombo.setSelectedId((headphones ? m.hp_output_device_entry : m.output_device_entry) + 1,
                              juce::dontSendNotification);
    demo_ui::fillDeviceCombo(inputCombo, image.sound_input_names, image.num_sound_inputs);
    inputCombo.setSelectedId(m.input_device_entry + 1, juce::dontSendNotification);

    // 5., 6.
    for (auto& b : songButtons)
        b->setVisible(false);
    inputCaption.setVisible(false);
    inputCombo.setVisible(false);
    // Type 17 hides the song list and shows the input device picker. The file and song-folder
    // buttons are disabled in that case.
    if (noise.type == 17) {
        songCaption.setText("Realtime Input", juce::dontSendNotification);
        audioFileButton.setEnabled(false);
        setSongsButton.setEnabled(false);
        inputCaption.setVisible(true);
        inputCombo.setVisible(true);
    } else {
        songCaption.setText("Need to set songs...", juce::dontSendNotification);
        audioFileButton.setEnabled(true);
        setSongsButton.setEnabled(true);
        if (songCount > 0)
            songCaption.setText("Song", juce::dontSendNotification);
        for (int k = 0; k < songCount; ++k) {
            songButtons[(size_t) k]->setButtonText(songNames[(size_t) k]);
            songButtons[(size_t) k]->setVisible(true);
        }
    }

    // 7.
    for (auto& b : songButtons)
        b->setToggleState(false, juce::dontSendNotification);
    audioFileButton.setToggleState(false, juce::dontSendNotification);
    // Only one source is highlighted: a song index in range, or the own-file button for
    // ownFileSource. Any other value leaves all of them off.
    if (selectedSource >= 0 && selectedSource < maxSongs)
        songButtons[(size_t) selectedSource]->setToggleState(true, juce::dontSendNotification);
    else if (selectedSource == ownFileSource)
        audioFileButton.setToggleState(true, juce::dontSendNotification);

    // 8.
    presetCaption.setText("No presets found...", juce::dontSendNotification);
    for (auto& b : presetButtons) {
        b->setVisible(false);
        b->setToggleState(false, juce::dontSendNotification);
    }
    // shown counts enabled presets. Button k shows the k-th enabled preset, the same mapping
    // activePresetOfButton uses to go back from a click.
    int shown = 0;
    for (int i = 0; i < QLY_PROJECT_PRESETS; ++i) {
        if (image.main.preset_on[i] == 0)
            continue;
        // With no preset chosen (-1), the first enabled preset becomes current and is selected in
        // the engine.
        if (shown == 0 && image.main.preset == -1) {
            image.main.preset = i;
            engine.selectPreset(i);
        }
        // Enabled presets beyond maxSongs get no button, but shown keeps counting so the caption
        // still appears.
        if (shown < maxSongs) {
            juce::TextButton& b = *presetButtons[(size_t) shown];
            b.setButtonText(demo_ui::nameText(image.main.preset_name[i]));
            b.setVisible(true);
            b.setToggleState(i == image.main.preset, juce::dontSendNotification);
        }
        ++shown;
    }
    if (shown > 0)
        presetCaption.setText("Preset", juce::dontSendNotification);

    // 9.
    updateTransport(true);

    // 10.
    if (engine.noisePlaying) {
        // The refresh timer runs only while noise plays.
        startStopButton.setToggleState(true, juce::dontSendNotification);
        setDeviceControlsEnabled(false);
        if (!isTimerRunning(0))
            startTimer(0, 200);
    } else {
        startStopButton.setToggleState(false, juce::dontSendNotification);
        setDeviceControlsEnabled(true);
        if (isTimerRunning(0))
            stopTimer(0);
    }
}

// ---- Transport ---------------------------------------------------------------------

void DemoComponent::updateTransport(bool updateRange)
{
    // The end of a song is detected when the position comes within one second of the length, e.g.
    // 179.2 + 1 >= 180. advanceHeld blocks this right after a load, until a timer tick or seek
    // clears it. advancing blocks re-entry from advanceToNextSong's own refresh.
    const demo_ui::TransportTimes t = demo_ui::readTransport();
    demo_ui::showTransport(t, updateRange, transportSlider, timeLabel, loopStartLabel, loopEndLabel);

    // End of song.
    if (songCount > 0 && !advanceHeld && !advancing && t.position + 1.0f >= t.length)
        advanceToNextSong();
}

void DemoComponent::advanceToNextSong()
{
    advancing = true;
    // Wraps to the first song: with 3 songs, index 2 goes to 0.
    selectedSource = selectedSource + 1 < songCount ? selectedSource + 1 : 0;
    engine.fadeOutNoise();
    engine.stopNoise(false);
    loadedSource = selectedSource;
    loadSong(selectedSource);
    engine.fadeInNoise();
    engine.startNoise();
    updateFromParameters();
    advancing = false;
}

juce::File DemoComponent::songFile(int index) const
{
    // A clamped index, so songNames is never read out of range. Files are numbered from 1 with the
    // "S" prefix.
    const int k = juce::jlimit(0, maxSongs - 1, index);
    return demo_ui::numberedFile(songFolder, "S", k + 1, songNames[(size_t) k], ".wav");
}

void DemoComponent::loadSong(int index)
{
    // Indices outside the song range, ownFileSource included, only mark nothing as loaded.
    if (index < 0 || index >= maxSongs) {
        loadedSource = -1;
        return;
    }
    // A failed load records -1, so the next start or selection retries. advanceHeld is set before
    // updateTransport so the old position cannot trigger an immediate advance.
    loadedSource = engine.wavLoad(songFile(index)) ? index : -1;
    advanceHeld = true;
    updateTransport(true);
}

void DemoComponent::loadSelectedSongIfNeeded()
{
    if (loadedSource == -1 || loadedSource != selectedSource)
        loadSong(selectedSource);
}

// ---- Song folder -------------------------------------------------------------------

bool DemoComponent::scanSongDirectory(const juce::File& folder)
{
    // At most maxSongs "S*.wav" entries are taken. A selection beyond the new list falls back to
    // the first song.
    songCount = 0;
    const juce::StringArray names = demo_ui::listEntries(folder, "S*.wav", maxSongs);
    for (const juce::String& name : names)
        songNames[(size_t) songCount++] = name;
    if (songCount > 0) {
        if (selectedSource >= songCount)
            selectedSource = 0;
        return true;
    }
    // With no songs, the home directory is stored as the folder. restoreSongDirectory treats the
    // home directory as "no song folder".
    songFolder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    engine.preferences.setLastDEMODirectory(songFolder.getFullPathName());
    return false;
}

bool DemoComponent::restoreSongDirectory()
{
    // Songs are used only from a stored folder other than home that still holds songs. Otherwise
    // the screen falls back to the own audio file with an empty list.
    songFolder = juce::File(engine.preferences.getLastDEMODirectory());
    if (songFolder != juce::File::getSpecialLocation(juce::File::userHomeDirectory) && scanSongDirectory(songFolder)) {
        updateFromParameters();
        return true;
    }
    selectedSource = ownFileSource;
    loadedSource = ownFileSource;
    songCount = 0;
    return false;
}

// ---- Handlers ----------------------------------------------------------------------

void DemoComponent::mouseUp(const juce::MouseEvent& e)
{
    // Only releases inside one of the two device combos, or their child components, trigger a
    // rescan.
    juce::Component* c = e.eventComponent;
    const auto within = [c](juce::Component& box) { return c == &box || box.isParentOf(c); };
    if (c == nullptr || !(within(outputCombo) || within(inputCombo)))
        return;
    engine.scanAudioDevices(engine.projectImage);
    updateFromParameters();
}

void DemoComponent::timerCallback(int timerId)
{
    // Only timer 0 exists here. Each tick also clears advanceHeld, re-enabling end-of-song
    // advance.
    if (timerId != 0)
        return;
    advanceHeld = false;
    updateTransport(false);
}

void DemoComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider != &transportSlider)
        return;
    // A manual seek re-enables end-of-song advance before the engine moves.
    advanceHeld = false;
    demo_ui::seekTo(engine, transportSlider, transportSlider.getValue());
    updateTransport(false);
}

void DemoComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_project& image = engine.projectImage;
    qly_measurement_settings& m = image.measurement;
    if (box == &outputCombo) {
        const bool headphones = headphoneCase();
        int& entry = headphones ? m.hp_output_device_entry : m.output_device_entry;
        // While noise plays the device choice is reverted to the stored entry. The same holds for
        // the input combo below.
        if (engine.noisePlaying) {
            outputCombo.setSelectedId(entry + 1, juce::dontSendNotification);
            return;
        }
        // The toggle item restores the device selection and flips the noise type between 13 and
        // 17; the refresh then shows or hides songs and the input picker.
        if (outputCombo.getSelectedId() == toggleInputId) {
            outputCombo.setSelectedId(entry + 1, juce::dontSendNotification);
            image.noise.type = image.noise.type == 13 ? 17 : 13;
            engine.setNoiseSettings(image.noise);
            updateFromParameters();
            return;
        }
        // Writes whichever entry headphoneCase picked, through the reference, then applies all
        // devices.
        entry = outputCombo.getSelectedId() - 1;
        engine.setAudioDevices(m);
        return;
    }
    if (box == &inputCombo) {
        if (engine.noisePlaying) {
            inputCombo.setSelectedId(m.input_device_entry + 1, juce::dontSendNotification);
            return;
        }
        m.input_device_entry = inputCombo.getSelectedId() - 1;
        engine.setAudioDevices(m);
    }
}

void DemoComponent::stepVolume(double dB)
{
    // Volume is kept within -80 to +10 dB, e.g. 9 + 3 gives 10. It is written to both the project
    // image and the engine state's project.
    const double v = std::clamp((double) engine.projectImage.noise.volume_dB + dB, -80.0, 10.0);
    engine.projectImage.noise.volume_dB = (float) v;
    engineState().project.noise.volume_dB = (float) v;
}

int DemoComponent::activePresetOfButton(int k) const
{
    int seen = 0;
    // Counts enabled presets until the k-th one. With preset_on {0,1,0,1} and k = 1 it returns 3;
    // with too few enabled presets it returns -1.
    for (int i = 0; i < QLY_PROJECT_PRESETS; ++i)
        if (engine.projectImage.main.preset_on[i] != 0 && seen++ == k)
            return i;
    return -1;
}

void DemoComponent::tail()
{
    // Only a running playback is faded out and restarted.
    if (engine.noisePlaying && selectedSource != loadedSource) {
        // Playback is stopped for any change of source. It restarts only for a song, since the own
        // file has no song to load.
        engine.fadeOutNoise();
        engine.stopNoise(false);
        if (selectedSource != ownFileSource) {
            loadedSource = selectedSource;
            loadSong(selectedSource);
            engine.fadeInNoise();
            engine.startNoise();
        }
    }
    updateFromParameters();
}

void DemoComponent::buttonClicked(juce::Button* button)
{
    qly_noise_settings& noise = engine.projectImage.noise;
    // Clicking already flipped the toggle, so the state read here is the wished one. Each failure
    // path below sets it back.
    if (button == &startStopButton) {
        if (startStopButton.getToggleState()) {
            // Starting with the own file selected but no file loaded is refused, and the toggle is
            // reset.
            if (noise.type == 13 && selectedSource == ownFileSource && !engine.isPlaybackFileLoaded()) {
                loadedSource = -1;
                startStopButton.setToggleState(false, juce::dontSendNotification);
                return;
            }
            setDeviceControlsEnabled(false);
            // A song that differs from the loaded source is loaded before starting.
            if (noise.type == 13 && selectedSource >= 0 && selectedSource < maxSongs
                && selectedSource != loadedSource) {
                loadedSource = selectedSource;
                loadSong(selectedSource);
            }
            engine.fadeInNoise();
            // If the engine cannot start, the controls return to the stopped state.
            if (!engine.startNoise()) {
                startStopButton.setToggleState(false, juce::dontSendNotification);
                setDeviceControlsEnabled(true);
                return;
            }
            updateFromParameters();
        } else {
            engine.fadeOutNoise();
            engine.stopNoise(false);
            setDeviceControlsEnabled(true);
            updateFromParameters();
        }
        return;
    }
    // Song and preset buttons are checked together by index, up to maxSongs.
    for (int k = 0; k < maxSongs; ++k) {
        if (button == songButtons[(size_t) k].get()) {
            selectedSource = k;
            tail();
            return;
        }
        if (button == presetButtons[(size_t) k].get()) {
            // A button with no matching enabled preset changes nothing, but the screen is still
            // refreshed.
            const int preset = activePresetOfButton(k);
            if (preset >= 0) {
                engine.projectImage.main.preset = preset;
                engine.selectPreset(preset);
            }
            tail();
            return;
        }
    }
    if (button == &audioFileButton) {
        // Playback stops before the file dialog, so tail() afterwards only refreshes.
        if (engine.noisePlaying) {
            engine.fadeOutNoise();
            engine.stopNoise(false);
            updateFromParameters();
        }
        // A cancelled or failed choice leaves the selection but marks nothing as loaded.
        if (engine.chooseAudioInputFile()) {
            selectedSource = ownFileSource;
            loadedSource = ownFileSource;
        } else {
            loadedSource = -1;
        }
        tail();
        return;
    }
    if (button == &plusButton || button == &minusButton || button == &plus3Button || button == &minus3Button) {
        // The single-sign buttons step 1 dB and the doubled ones 3 dB; plus buttons raise, minus
        // buttons lower.
        const double step = (button == &plusButton || button == &minusButton) ? 1.0 : 3.0;
        stepVolume(button == &plusButton || button == &plus3Button ? step : -step);
        tail();
        return;
    }
    if (button == &forwardButton || button == &backButton) {
        // Seeks 10 seconds forward or back from the slider value and re-enables end-of-song
        // advance.
        advanceHeld = false;
        demo_ui::seekTo(engine, transportSlider,
                        transportSlider.getValue() + (button == &forwardButton ? 10.0 : -10.0));
        tail();
        return;
    }
    if (button == &setSongsButton) {
        const std::string path = engine.ui.chooseFolder("Please select songs directory...",
                                                        engine.preferences.getLastDEMODirectory().toStdString());
        // An empty path means no folder was chosen, and the song list is left as it was.
        if (!path.empty()) {
            songFolder = juce::File(juce::String::fromUTF8(path.c_str()));
            engine.preferences.setLastDEMODirectory(songFolder.getFullPathName());
            restoreSongDirectory();
        }
        tail();
        return;
    }
    if (button == &autoOpenToggle) {
        tail();
        return;
    }
    if (button == &aboutButton) {
        engine.showAbout();
        return;
    }
    if (button == &openProjectButton) {
        engine.openMeasurement();
        return;
    }
    if (button == &asioToggle) {
        qly_measurement_settings& m = engine.projectImage.measurement;
        engine.scanAudioDevices(engine.projectImage);
        // After a rescan, every device entry is reset to the first entry and the settings are
        // pushed to the engine.
        m.input_device_entry = 0;
        m.output_device_entry = 0;
        m.hp_output_device_entry = 0;
        engine.setMeasurementSettings(m);
        updateFromParameters();
    }
}
