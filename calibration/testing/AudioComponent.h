// The "Testing" page: plays a test signal, the loaded WAV file or the sound
// card's input to one loudspeaker, or renders the measured set-up over
// headphones, with transport, gain, balance, mono fold-down and stereo
// routing. Below the controls sits the tab container with the Auralization
// tab.
//
// The page keeps no settings of its own: every control mirrors a field of the
// engine's editable copy (projectImage). An edit writes the field and hands
// the block to the engine (setNoiseSettings, setMainSettings, or setMixer
// without a full update). Refreshes are whole: updateFromParameters rebuilds
// every list and value, then updateControlStates enables and shows controls.
// Timer 0 (200 ms) follows the play position while the engine plays.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/LabelValue.h"
#include "widgets/MultiselectComboBox.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class DisplayComponentAudio;

class AudioComponent : public juce::Component,
                       public MultiselectComboBox::Listener,
                       public QLYDelegate::Listener,
                       public juce::MultiTimer,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener,
                       public juce::Label::Listener,
                       public juce::Slider::Listener,
                       public AudioSlot
{
public:
    static constexpr int clockTimer = 0;
    static constexpr int clockPeriodMs = 200;
    static constexpr juce::uint32 backgroundColour = 0xff222222;

    // Builds the children, shows the engine's state, registers the page in
    // the engine's slot and subscribes it to the engine's broadcasts.
    explicit AudioComponent(QLYDelegate& engine);
    // Leaves the engine's listener list and slot, stops the timer, deletes
    // the children.
    ~AudioComponent() override;

    void updateFromParameters() override;
    void updateControlStates();
    // Shows the play position and times; full also sets the transport's
    // range and loop thumbs.
    void updatePlaybackClock(bool full);

    // The tab container's current tab, and selecting one (ignored outside
    // the container's tabs).
    int getDisplayTab() const;
    void setDisplayTab(int index);

    void delegateChanged(int changeCode) override;
    void timerCallback(int timerID) override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // ---- User actions --------------------------------------------------------
    void multiselectComboBoxChanged(MultiselectComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void labelTextChanged(juce::Label* label) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;

    // ---- AudioSlot ---------------------------------------------------------------
    int getNumTabs() override;
    int getCurrentTab() override { return getDisplayTab(); }
    void setCurrentTab(int tab) override { setDisplayTab(tab); }

    DisplayComponentAudio& getDisplay() { return *display; }

    // The children, in the order of creation.
    std::unique_ptr<juce::Label> loudspeakersLabel;
    std::unique_ptr<DisplayComponentAudio> display;
    std::unique_ptr<MultiselectComboBox> loudspeakerBox;
    std::unique_ptr<juce::ImageButton> imageButton;
    std::unique_ptr<juce::Label> channelLLabel, channelRLabel;
    std::unique_ptr<MultiselectComboBox> channelLBox, channelRBox;
    std::unique_ptr<juce::Label> signalLabel;
    std::unique_ptr<juce::ComboBox> signalCombo;
    std::unique_ptr<juce::ComboBox> modeCombo;
    std::unique_ptr<juce::Label> modeLabel;
    std::unique_ptr<juce::ComboBox> hrtfCombo;
    std::unique_ptr<juce::Label> speakerDataLabel;
    std::unique_ptr<juce::Label> aziLabel;
    std::unique_ptr<LabelValue> aziField;
    std::unique_ptr<juce::Label> eleLabel;
    std::unique_ptr<LabelValue> eleField;
    std::unique_ptr<juce::Label> hrtfGainLabel;
    std::unique_ptr<LabelValue> hrtfGainField;
    std::unique_ptr<LabelValue> centerGainField;
    std::unique_ptr<juce::Label> centerGainLabel;
    std::unique_ptr<juce::Label> kestrovanGainLabel;
    std::unique_ptr<LabelValue> kestrovanGainField;
    std::unique_ptr<juce::Label> loopEndLabel, loopStartLabel, timeLabel;
    std::unique_ptr<juce::TextButton> startStopButton;
    std::unique_ptr<juce::Slider> transportSlider;
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<juce::Label> gainLabel;
    std::unique_ptr<juce::Slider> gainSlider;
    std::unique_ptr<juce::Label> wavLabel;
    std::unique_ptr<juce::TextButton> wavButton;
    std::unique_ptr<juce::ToggleButton> makeMonoButton;
    std::unique_ptr<SliderWithEndPoints> balanceSlider;
    std::unique_ptr<juce::Label> balanceLabel;
    std::unique_ptr<juce::Slider> frequencySlider;
    std::unique_ptr<juce::Label> frequencyLabel;
    std::unique_ptr<juce::Slider> timeSlider;
    std::unique_ptr<juce::Label> timeSliderLabel;
    std::unique_ptr<juce::Slider> bandwidthSlider;
    std::unique_ptr<juce::Label> bandwidthLabel;
    std::unique_ptr<juce::ComboBox> speakerCombo;
    std::unique_ptr<juce::ToggleButton> binauralizeButton;

private:
    // The loudspeaker count, limited to the record's tables.
    int speakerCount() const;
    // The head-related fields of loudspeaker s in auralization preset p, or
    // nothing when either lies outside the project's tables.
    void showHeadRelatedFields(int s, int p);
    void applyMixer();
    void startPlayback();
    void stopPlayback();

    juce::Label* makeLabel(std::unique_ptr<juce::Label>& slot, const char* name, const char* text,
                           juce::Justification just = juce::Justification::centredRight);
    juce::ComboBox* makeCombo(std::unique_ptr<juce::ComboBox>& slot, const char* name);
    LabelValue* makeValue(std::unique_ptr<LabelValue>& slot, const char* name, const char* initial);
    void makeSlider(juce::Slider& slider, double min, double max, double interval);

    QLYDelegate& engine;
};
