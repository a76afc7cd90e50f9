// The "Misc" page: the everyday controls (input, preset, volume, mute), the
// set-up values the other pages do not cover, clarity tuning, rooms or zones,
// the ad-hoc adjustments, the device information and the channel map. Every
// edit takes a fresh copy of the controller's record, changes one field and
// hands it to one of the controller's setters; the update operations only show
// values and never send anything.
#pragma once

#include "ZorChannelMapTable.h"
#include "controller/ZorRecords.h"
#include "device/zor_params.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class ZorDelegate;

class ZorControlsComponent : public juce::Component,
                             public juce::ComboBox::Listener,
                             public juce::Slider::Listener,
                             public juce::Button::Listener,
                             public juce::TextEditor::Listener
{
public:
    explicit ZorControlsComponent(ZorDelegate& controller);
    ~ZorControlsComponent() override;

    void updateControls(const zor_inputs& inputs, const zor_control& control, const zor_presets& presets);
    void updateSetup(const zor_setup& setup);
    void updateAdhoc(const zor_adhoc& adhoc);
    void updateInfo(const zor_info& info);
    void updateNetworkInfo(const zor_network_info& info);

    /** The model text of an identification ("ZOR-B LX AES OUT"). */
    static juce::String modelText(const zor_info& info);

    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

    // Groups
    juce::GroupComponent controlsGroup, setupGroup, clarityGroup, roomsGroup, adhocGroup, infoGroup, channelMapGroup;

    // Controls
    juce::Label inputLabel, presetLabel, volumeLabel;
    juce::ComboBox inputCombo, presetCombo;
    juce::Slider volumeSlider;
    juce::ToggleButton muteToggle { "Mute" }, volumeLockToggle { "Volume Lock" };

    // Setup
    juce::Label phonoLabel, analogLabel, usbLabel, lineLevelLabel, digitalLabel, networkNameLabel, displaySleepLabel,
        brightnessLabel, standbyLabel, remotePairingLabel, remoteIdLabel, lockLabel, forgetLabel;
    juce::ComboBox phonoCombo, analogCombo, usbCombo, lineLevelCombo, digitalCombo;
    juce::TextEditor networkNameEditor, remoteIdEditor;
    juce::ToggleButton displaySleepToggle, remotePairingToggle, lockToggle, forgetToggle;
    juce::Slider brightnessSlider, standbySlider;

    // Clarity
    juce::ToggleButton clarityToggle { "Clarity Tuning" };
    std::array<juce::Label, ZOR_NUM_ROOMS> bandTitles, erLabels, reverbLabels, rt60Labels;
    std::array<juce::Slider, ZOR_NUM_ROOMS> erSliders, reverbSliders, rt60Sliders;

    // Rooms
    std::array<juce::Label, ZOR_NUM_ROOMS> roomTitles, roomGainLabels;
    std::array<juce::TextEditor, ZOR_NUM_ROOMS> roomNameEditors;
    std::array<juce::ToggleButton, ZOR_NUM_ROOMS> roomMuteToggles;
    std::array<juce::Slider, ZOR_NUM_ROOMS> roomGainSliders;

    // Ad-hoc
    juce::Label balanceLabel, centerLabel, subLabel;
    juce::Slider balanceSlider, centerSlider, subSlider;

    // Info
    juce::Label modelLabel, picLabel, dspLabel, hdmiLabel, nmrLabel, ipLabel, macLabel;
    juce::Label modelValue, picValue, dspValue, hdmiValue, nmrValue, ipValue, macValue;

    ZorChannelMapTable channelMap;

private:
    void sendSliderEnd(juce::Slider* slider);
    void sendName(juce::TextEditor& editor);
    void setCaption(juce::Label& label, const juce::String& text, bool bold = false,
                    juce::Justification just = juce::Justification::centredRight);
    static void showValue(juce::Slider& slider, double value);
    void setSlider(juce::Slider& slider, double min, double max, double step, const juce::String& suffix,
                   bool textBox = true);

    ZorDelegate& controller;
    int model = 0;
    int edition = 0;

    JUCE_DECLARE_NON_COPYABLE(ZorControlsComponent)
};
