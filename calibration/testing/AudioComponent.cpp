/*
 * Builds the test-signal playback panel and keeps it in step with the engine's project image. The
 * make helpers create the controls and register this component as their listener.
 * updateFromParameters copies engine.projectImage (loudspeaker selection, routing masks,
 * head-related values, noise settings, gain) into the controls without notifications. User edits
 * run the other way: the callbacks write into engine.projectImage, push the changed block through
 * setNoiseSettings, setMixer or setMainSettings, then refresh. An engine parametersChanged also
 * refreshes the panel, a clock timer moves the transport during playback, and updateControlStates
 * enables controls by mode, signal type, loaded file, playback and the Before state.
 */
#include "AudioComponent.h"

#include "DisplayComponentAudio.h"
#include "NoiseComponent.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

juce::Font regularFont(float points)
{
    return juce::Font(points, juce::Font::plain).withTypefaceStyle("Regular");
}

// Sets one enabled state on a whole group of controls; updateControlStates uses it for every rule.
void enable(std::initializer_list<juce::Component*> components, bool on)
{
    for (juce::Component* c : components)
        c->setEnabled(on);
}

constexpr uint64_t bit(int i)
{
    // One bit of the 64-bit loudspeaker masks (spk_include, spk_L, spk_R, spk_group); i = 3 gives
    // 0x8, the loudspeaker with item id 4.
    return uint64_t {1} << i;
}

// Indexed by noise.type, with combo id = index + 1, so "Tone" at index 11 has id 12. The numeric
// type lists in updateControlStates refer to these indices.
const char* const signalNames[21] = {
    "Pink Noise", "White Noise", "Dolby Noise", "THX Noise", "Lowpass Noise", "Highpass Noise", "Bandpass Noise",
    "Pulse", "Lowpass Pulse", "Highpass Pulse", "Bandpass Pulse", "Tone", "Tone Burst", "Wav File",
    "Wav File Lowpass", "Wav File Highpass", "Wav File Bandpass", "Soundcard", "Soundcard Lowpass",
    "Soundcard Highpass", "Soundcard Bandpass"};

// The hidden image button's picture: our logo, drawn once at 512 x 512.
juce::Image logoImage()
{
    juce::Image image(juce::Image::ARGB, 512, 512, true);
    juce::Graphics g(image);
    g.setColour(juce::Colour(0xff63a8ff));
    g.fillEllipse(16.0f, 16.0f, 480.0f, 480.0f);
    g.setColour(juce::Colour(0xff222222));
    g.fillEllipse(112.0f, 112.0f, 288.0f, 288.0f);
    g.setColour(juce::Colour(0xffffffff));
    g.fillEllipse(208.0f, 208.0f, 96.0f, 96.0f);
    return image;
}

// Whole seconds, halves away from zero.
int wholeSeconds(float seconds)
{
    // lround rounds halves away from zero: 2.5 s gives 3, -2.5 gives -3, and 2.4 gives 2.
    return static_cast<int>(std::lround(seconds));
}

juce::String minutesSeconds(int seconds)
{
    char text[32];
    // Minutes and zero-padded seconds: 125 gives "2:05" and 59 gives "0:59".
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------

juce::Label* AudioComponent::makeLabel(std::unique_ptr<juce::Label>& slot, const char* name, const char* text,
                                       juce::Justification just)
{
    // The new label replaces any label held in slot. The raw pointer returned lets callers chain
    // setBounds.
    slot = std::make_unique<juce::Label>(name, text);
    slot->setFont(regularFont(15.0f));
    slot->setJustificationType(just);
    slot->setEditable(false, false, false);
    slot->setColour(juce::Label::textWhenEditingColourId, juce::Colour(0xff000000));
    slot->setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(0x00000000));
    addAndMakeVisible(*slot);
    return slot.get();
}

juce::ComboBox* AudioComponent::makeCombo(std::unique_ptr<juce::ComboBox>& slot, const char* name)
{
    slot = std::make_unique<juce::ComboBox>(name);
    slot->setEditableText(false);
    slot->setJustificationType(juce::Justification::centredLeft);
    slot->setTextWhenNothingSelected({});
    slot->setTextWhenNoChoicesAvailable("(no choices)");
    // Every combo reports to comboBoxChanged, which tells them apart by pointer.
    slot->addListener(this);
    addAndMakeVisible(*slot);
    return slot.get();
}

LabelValue* AudioComponent::makeValue(std::unique_ptr<LabelValue>& slot, const char* name, const char* initial)
{
    slot = std::make_unique<LabelValue>(name, initial, juce::String());
    slot->setFont(regularFont(15.0f));
    slot->setJustificationType(juce::Justification::centredLeft);
    // Edits start on a single click, and leaving the field keeps the typed text; changes reach
    // labelTextChanged through the listener added below.
    slot->setEditable(true, true, false);
    slot->setColour(juce::Label::textWhenEditingColourId, juce::Colour(0xff000000));
    slot->setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(0x00000000));
    slot->setExplicitFocusOrder(1);
    slot->addListener(this);
    addAndMakeVisible(*slot);
    return slot.get();
}

void AudioComponent::makeSlider(juce::Slider& slider, double min, double max, double interval)
{
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 20);
    slider.setTextBoxIsEditable(true);
    slider.setRange(min, max, interval);
    // All sliders share sliderValueChanged, which compares pointers to find the one that moved.
    slider.addListener(this);
    addAndMakeVisible(slider);
}

AudioComponent::AudioComponent(QLYDelegate& e) : engine(e)
{
    using J = juce::Justification;

    makeLabel(loudspeakersLabel, "loudspeakers label", "Loudspeakers")->setBounds(260, 6, 110, 24);

    display = std::make_unique<DisplayComponentAudio>(engine);
    display->setName("display component");
    display->setExplicitFocusOrder(3);
    addAndMakeVisible(*display);

    loudspeakerBox = std::make_unique<MultiselectComboBox>("loudspeaker select combo box");
    loudspeakerBox->setExplicitFocusOrder(1);
    addAndMakeVisible(*loudspeakerBox);
    loudspeakerBox->setBounds(373, 6, 300, 24);

    imageButton = std::make_unique<juce::ImageButton>("quorb image button");
    imageButton->setButtonText("quorb button");
    const juce::Image logo = logoImage();
    imageButton->setImages(false, true, true, logo, 1.0f, juce::Colours::transparentBlack, logo, 1.0f,
                           juce::Colours::transparentBlack, logo, 1.0f, juce::Colours::transparentBlack);
    imageButton->addListener(this);
    addAndMakeVisible(*imageButton);

    makeLabel(channelLLabel, "channel L label", "Stereo Routing L")->setBounds(260, 38, 110, 24);
    makeLabel(channelRLabel, "channel R label", "Stereo Routing R")->setBounds(260, 70, 110, 24);
    channelLBox = std::make_unique<MultiselectComboBox>("channel select combo box");
    channelLBox->setExplicitFocusOrder(1);
    addAndMakeVisible(*channelLBox);
    channelLBox->setBounds(374, 38, 300, 24);
    channelRBox = std::make_unique<MultiselectComboBox>("channel select combo box");
    channelRBox->setExplicitFocusOrder(1);
    addAndMakeVisible(*channelRBox);
    channelRBox->setBounds(375, 70, 300, 24);

    makeLabel(signalLabel, "noise type label", "Signal");
    makeCombo(signalCombo, "noise type combo box");
    // Only the first 13 names go in here; ids 14 to 21 are added later in the constructor, so in
    // the end ids 1 to 21 match signalNames 0 to 20.
    for (int i = 0; i < 13; ++i)
        signalCombo->addItem(signalNames[i], i + 1);
    makeCombo(modeCombo, "1 or N combo box")->setBounds(52, 6, 200, 24);
    makeLabel(modeLabel, "test mode label", "Mode")->setBounds(0, 6, 50, 24);
    makeCombo(hrtfCombo, "hrtf combo box")->setBounds(756, 6, 364, 24);
    makeLabel(speakerDataLabel, "speaker label", "Spk Data")->setBounds(680, 6, 70, 24);

    makeLabel(aziLabel, "HRTF azi label", "azi")->setBounds(743, 40, 40, 24);
    makeValue(aziField, "HRTF azi", "0 deg")->setBounds(783, 40, 60, 24);
    makeLabel(eleLabel, "HRTF ele label", "ele")->setBounds(743, 60, 40, 24);
    makeValue(eleField, "HRTF ele", "0 deg")->setBounds(783, 60, 60, 24);
    makeLabel(hrtfGainLabel, "HRTF gain label", "gain")->setBounds(839, 40, 40, 24);
    makeValue(hrtfGainField, "HRTF gain", "0 dB")->setBounds(879, 40, 60, 24);
    makeValue(centerGainField, "center gains", "0 dB")->setBounds(1059, 60, 60, 24);
    makeLabel(centerGainLabel, "C gain label", "gain C")->setBounds(1003, 60, 52, 24);
    makeLabel(kestrovanGainLabel, "kestrovan gain label", "Kestrovan:      gain")->setBounds(939, 40, 116, 24);
    makeValue(kestrovanGainField, "kestrovan gain", "0 dB")->setBounds(1059, 40, 60, 24);

    makeLabel(loopEndLabel, "label", "0", J::centredRight);
    makeLabel(loopStartLabel, "label", "0", J::centredLeft);
    makeLabel(timeLabel, "label", "101 / -120", J::centred);

    startStopButton = std::make_unique<juce::TextButton>("start stop button");
    startStopButton->setButtonText("Start/Stop");
    // Each click flips the toggle state; buttonClicked reads that state to choose between start
    // and stop.
    startStopButton->setClickingTogglesState(true);
    startStopButton->addListener(this);
    addAndMakeVisible(*startStopButton);

    transportSlider = std::make_unique<juce::Slider>("transport slider");
    // The min and max thumbs are the loop start and end, and the middle thumb is the play
    // position. The 0..600 range is replaced by updatePlaybackClock(true).
    transportSlider->setSliderStyle(juce::Slider::ThreeValueHorizontal);
    transportSlider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    transportSlider->setRange(0.0, 600.0, 1.0);
    transportSlider->addListener(this);
    addAndMakeVisible(*transportSlider);

    saveButton = std::make_unique<juce::TextButton>("save button");
    saveButton->setButtonText("Save...");
    saveButton->addListener(this);
    addAndMakeVisible(*saveButton);

    makeLabel(gainLabel, "gain label", "Gain");
    gainSlider = std::make_unique<juce::Slider>("gain slider");
    makeSlider(*gainSlider, -20.0, 20.0, 0.1);

    makeLabel(wavLabel, "wav label", "Input Wav File")->setTooltip("Input Wav file");
    wavButton = std::make_unique<juce::TextButton>("wav button");
    wavButton->setButtonText("Choose...");
    wavButton->addListener(this);
    addAndMakeVisible(*wavButton);

    makeMonoButton = std::make_unique<juce::ToggleButton>("make mono toggle button");
    makeMonoButton->setButtonText("Make Mono");
    makeMonoButton->addListener(this);
    addAndMakeVisible(*makeMonoButton);

    balanceSlider = std::make_unique<SliderWithEndPoints>("balance slider");
    // The slider runs from -11 to 11 in 1 dB steps; sliderValueChanged turns the two outermost
    // steps into ±90 dB.
    makeSlider(*balanceSlider, -11.0, 11.0, 1.0);
    makeLabel(balanceLabel, "time label", "Balance");

    frequencySlider = std::make_unique<juce::Slider>("frequency slider");
    makeSlider(*frequencySlider, 20.0, 16000.0, 1.0);
    frequencySlider->setVelocityModeParameters(0.3, 1, 0.05);
    makeLabel(frequencyLabel, "frequency label", "Frequency");
    timeSlider = std::make_unique<juce::Slider>("time slider");
    makeSlider(*timeSlider, 200.0, 5000.0, 1.0);
    timeSlider->setVelocityModeParameters(0.3, 1, 0.05);
    makeLabel(timeSliderLabel, "time label", "Time");
    bandwidthSlider = std::make_unique<juce::Slider>("bandwidth slider");
    makeSlider(*bandwidthSlider, 0.0, 5.0, 0.1);
    makeLabel(bandwidthLabel, "bandwidth label", "Bandwidth");

    makeCombo(speakerCombo, "speaker combo box")->setTooltip("Play test signal to this loudspeaker");
    speakerCombo->setBounds(92, 38, 160, 24);

    binauralizeButton = std::make_unique<juce::ToggleButton>("toggle button");
    binauralizeButton->setButtonText("Binauralize Playback");
    binauralizeButton->addListener(this);
    addAndMakeVisible(*binauralizeButton);
    binauralizeButton->setBounds(92, 38, 160, 24);

    // The selection boxes: the last ticked loudspeaker stays ticked, the
    // routing boxes may end empty.
    loudspeakerBox->addListener(this);
    channelLBox->addListener(this);
    channelRBox->addListener(this);
    loudspeakerBox->allowNoneTicked = false;
    channelLBox->allowNoneTicked = true;
    channelRBox->allowNoneTicked = true;

    imageButton->setVisible(false);

    transportSlider->setTextValueSuffix(" s");
    gainSlider->setTextValueSuffix(" dB");
    balanceSlider->setTextValueSuffix(" dB");
    const juce::String left("L"), right("R");
    balanceSlider->setStartText(&left);
    balanceSlider->setEndText(&right);
    frequencySlider->setTextValueSuffix(" Hz");
    // The skew puts 2000 Hz at the slider's middle, giving low frequencies more travel; the time
    // slider does the same with 300 ms.
    frequencySlider->setSkewFactorFromMidPoint(2000.0);
    timeSlider->setTextValueSuffix(" ms");
    timeSlider->setSkewFactorFromMidPoint(300.0);
    bandwidthSlider->setTextValueSuffix(" oct");
    for (LabelValue* field : {aziField.get(), eleField.get()}) {
        field->setSuffix(" deg");
        field->setRange(-180.0, 180.0, 1.0, 1.0);
    }
    hrtfGainField->setSuffix(" dB");
    hrtfGainField->setRange(-20.0, 6.0, 0.1, 1.0);

    binauralizeButton->setVisible(false);
    for (int i = 13; i < 21; ++i)
        signalCombo->addItem(signalNames[i], i + 1);

    centerGainField->setVisible(false);
    centerGainLabel->setVisible(false);
    kestrovanGainField->setVisible(false);
    kestrovanGainLabel->setVisible(false);

    // Called only once every control exists, because it dereferences all of them; the engine
    // listener is added after the controls are filled.
    updateFromParameters();
    setSize(1000, 400);
    engine.registerComponent(this);
    engine.addListener(this);
}

AudioComponent::~AudioComponent()
{
    // Teardown runs in reverse: the listener and registration are removed before the clock timer
    // stops.
    engine.removeListener(this);
    engine.unregisterComponent(this);
    stopTimer(clockTimer);
}

// ---- Layout ------------------------------------------------------------------------------

void AudioComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
}

void AudioComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The fixed top rows take 99 px, and the display ends 166 px above the bottom, where the
    // bottom-anchored rows start; with h = 400 the display is 135 px tall.
    display->setBounds(0, 99, w, h - 265);
    imageButton->setBounds(w - 141, 8, 96, 96);
    signalLabel->setBounds(8, h - 150, 50, 24);
    signalCombo->setBounds(60, h - 150, 300, 24);
    wavLabel->setBounds(368, h - 151, 100, 24);
    wavButton->setBounds(468, h - 151, 92, 24);
    gainLabel->setBounds(44, h - 120, 50, 24);
    gainSlider->setBounds(92, h - 118, 200, 24);
    makeMonoButton->setBounds(300, h - 118, 96, 24);
    balanceLabel->setBounds(403, h - 118, 60, 24);
    balanceSlider->setBounds(462, h - 116, 200, 24);
    frequencyLabel->setBounds(8, h - 93, 80, 24);
    frequencySlider->setBounds(92, h - 92, 200, 24);
    bandwidthLabel->setBounds(296, h - 93, 80, 24);
    bandwidthSlider->setBounds(380, h - 92, 200, 24);
    timeSliderLabel->setBounds(584, h - 93, 50, 24);
    timeSlider->setBounds(632, h - 91, 200, 24);
    transportSlider->setBounds(12, h - 54, w - 124, 24);
    startStopButton->setBounds(w - 104, h - 54, 88, 24);
    saveButton->setBounds(w - 104, h - 26, 88, 20);
    loopStartLabel->setBounds(14, h - 30, 52, 20);
    timeLabel->setBounds(364, h - 33, 248, 20);
    loopEndLabel->setBounds(w - 170, h - 30, 52, 20);
}

// ---- Tabs --------------------------------------------------------------------------------

int AudioComponent::getDisplayTab() const
{
    return display->getCurrentTabIndex();
}

void AudioComponent::setDisplayTab(int index)
{
    // Indices outside 0..getNumTabs()-1 are ignored.
    if (index >= 0 && index < display->getNumTabs())
        display->setCurrentTabIndex(index);
}

int AudioComponent::getNumTabs()
{
    return display->getNumTabs();
}

// ---- Refresh -----------------------------------------------------------------------------

int AudioComponent::speakerCount() const
{
    // Clamped as in the project file code, so a bad nchan_spk never gives loop bounds past the
    // project arrays.
    return std::clamp(engine.projectImage.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
}

void AudioComponent::showHeadRelatedFields(int s, int p)
{
    const qly_project& image = engine.projectImage;
    // s indexes a loudspeaker and p a preset; outside either range the three fields are emptied
    // instead of showing stale values.
    if (s >= 0 && s < speakerCount() && p >= 0 && p < QLY_PROJECT_PRESETS) {
        aziField->setValue(image.noise.spk_azi[s][p]);
        eleField->setValue(image.noise.spk_ele[s][p]);
        // The gain shown is the mixer's per-loudspeaker gain, while azimuth and elevation are also
        // per preset.
        hrtfGainField->setValue(image.mixer.spk_gain[s]);
    } else {
        for (LabelValue* field : {aziField.get(), eleField.get(), hrtfGainField.get()})
            field->setText({}, juce::dontSendNotification);
    }
}

void AudioComponent::updateFromParameters()
{
    const qly_project& image = engine.projectImage;
    const qly_main_settings& main = image.main;
    const qly_noise_settings& noise = image.noise;
    const int n = speakerCount();
    auto name = [&](int i) { return juce::String::fromUTF8(image.measurement.names_spk[i]); };
    // Each group that is switched on gets id n+1+g, and the editor item gets n+29; with n = 8,
    // group 0 is id 9 and the editor 37, above loudspeaker ids 1..n.
    auto addGroupItems = [&] {
        for (int g = 0; g < QLY_PROJECT_GROUPS; ++g)
            if (main.spk_group_on[g]) {
                char text[64];
                std::snprintf(text, sizeof text, "-- Select %s --", main.spk_group_name[g]);
                loudspeakerBox->addItem(juce::String::fromUTF8(text), n + 1 + g);
            }
        loudspeakerBox->addItem("Edit Loudspeaker Groups...", n + 29);
    };

    // 1-3: the loudspeaker box with its group items and the group editor.
    loudspeakerBox->clear();
    // More than 20 loudspeakers puts the group items above the list and 4 to 20 puts them below
    // it; with fewer than 4 no group items or editor are offered.
    if (n > 20)
        addGroupItems();
    for (int i = 0; i < n; ++i) {
        loudspeakerBox->addItem(name(i), i + 1);
        // Item id i+1 is ticked from bit i of spk_include.
        loudspeakerBox->setItemTicked(i + 1, (main.spk_include & bit(i)) != 0);
    }
    if (n >= 4 && n <= 20)
        addGroupItems();

    // 4: the Auralization tab.
    display->updateCurrentTab();

    // 5: the two modes the user can choose.
    modeCombo->clear(juce::dontSendNotification);
    // Id minus 1 is noise.mode, so these two items stand for modes 0 and 1.
    modeCombo->addItem("One Loudspeaker", 1);
    modeCombo->addItem("Auralization (Headphones)", 2);

    // 6: the test loudspeaker among the selected ones.
    speakerCombo->clear(juce::dontSendNotification);
    // (A loudspeaker without a name gets no item in any list.)
    for (int i = 0; i < n; ++i)
        if ((main.spk_include & bit(i)) && name(i).isNotEmpty())
            speakerCombo->addItem(name(i), i + 1);
    speakerCombo->setSelectedId(main.spk_select + 1, juce::dontSendNotification);

    // 7: stereo routing.
    channelLBox->clear();
    channelRBox->clear();
    // Both routing boxes list every loudspeaker, ticked from mixer.spk_L and spk_R.
    for (int i = 0; i < n; ++i) {
        channelLBox->addItem(name(i), i + 1);
        channelRBox->addItem(name(i), i + 1);
        channelLBox->setItemTicked(i + 1, (image.mixer.spk_L & bit(i)) != 0);
        channelRBox->setItemTicked(i + 1, (image.mixer.spk_R & bit(i)) != 0);
    }

    // 8-9: the head-related data of the shown loudspeaker.
    const int s = noise.spk_select;
    const int p = noise.auralization_select;
    showHeadRelatedFields(s, p);
    hrtfCombo->clear(juce::dontSendNotification);
    const bool presetValid = p >= 0 && p < QLY_PROJECT_PRESETS;
    // Every loudspeaker gets an item, a nameless one too: its text always
    // holds the values, and only through it can they be edited.
    for (int k = 0; k < n; ++k) {
        // A loudspeaker named "L" with azi 30, ele 0 and gain -1.5 gets the item "L   azi 30, ele
        // 0.0, gain -1.5". Without a valid preset, only named loudspeakers get a plain name item.
        if (presetValid) {
            char text[128];
            std::snprintf(text, sizeof text, "%s   azi %2.0f, ele %2.1f, gain %2.1f", image.measurement.names_spk[k],
                          zor::ui::unsignedZero(noise.spk_azi[k][p], 0), zor::ui::unsignedZero(noise.spk_ele[k][p], 1),
                          zor::ui::unsignedZero(image.mixer.spk_gain[k], 1));
            hrtfCombo->addItem(juce::String::fromUTF8(text), k + 1);
        } else if (name(k).isNotEmpty()) {
            hrtfCombo->addItem(name(k), k + 1);
        }
    }
    hrtfCombo->setSelectedId(s + 1, juce::dontSendNotification);

    // 10-12: sliders, combos and toggles.
    balanceSlider->setValue(noise.balance_dB, juce::dontSendNotification);
    // Every setter here uses dontSendNotification, so filling the controls does not re-enter the
    // callbacks and write back into the image.
    gainSlider->setValue(image.mixer.gain_dB, juce::dontSendNotification);
    frequencySlider->setValue(noise.freq_Hz, juce::dontSendNotification);
    timeSlider->setValue(noise.time_ms, juce::dontSendNotification);
    bandwidthSlider->setValue(noise.bandwidth_oct, juce::dontSendNotification);
    signalCombo->setSelectedId(noise.type + 1, juce::dontSendNotification);
    modeCombo->setSelectedId(noise.mode + 1, juce::dontSendNotification);
    startStopButton->setToggleState(engine.noisePlaying, juce::dontSendNotification);
    makeMonoButton->setToggleState(noise.make_mono != 0, juce::dontSendNotification);
    binauralizeButton->setToggleState(noise.save_binaural != 0, juce::dontSendNotification);

    // 13-15.
    updatePlaybackClock(true);
    // The timer runs exactly while noisePlaying holds at refresh time; it is only started or
    // stopped when its state differs.
    if (engine.noisePlaying) {
        if (!isTimerRunning(clockTimer))
            startTimer(clockTimer, clockPeriodMs);
    } else if (isTimerRunning(clockTimer)) {
        stopTimer(clockTimer);
    }
    updateControlStates();
}

void AudioComponent::updateControlStates()
{
    const qly_noise_settings& noise = engine.projectImage.noise;
    const int mode = noise.mode;

    // 1: by mode.
    const std::initializer_list<juce::Component*> modeControls = {
        channelLLabel.get(), channelLBox.get(), channelRLabel.get(), channelRBox.get(), speakerDataLabel.get(),
        hrtfCombo.get(), aziLabel.get(), aziField.get(), eleLabel.get(), eleField.get(), hrtfGainLabel.get(),
        hrtfGainField.get(), loudspeakersLabel.get(), loudspeakerBox.get()};
    // Mode 0 disables the selection and head-related controls and shows the test loudspeaker combo
    // in their place.
    if (mode == 0) {
        enable(modeControls, false);
        speakerCombo->setVisible(true);
    } else if (mode == 1 || (mode == 2 && noise.save_binaural)) {
        enable(modeControls, true);
        speakerCombo->setVisible(false);
    } else if (mode == 2) {
        enable({channelLLabel.get(), channelLBox.get(), channelRLabel.get(), channelRBox.get(),
                speakerDataLabel.get(), hrtfCombo.get(), hrtfGainLabel.get(), hrtfGainField.get(),
                loudspeakersLabel.get(), loudspeakerBox.get()},
               true);
        enable({aziLabel.get(), aziField.get(), eleLabel.get(), eleField.get()}, false);
        speakerCombo->setVisible(false);
    }

    // 2: by signal type.
    const int type = noise.type;
    auto among = [type](std::initializer_list<int> types) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    // Frequency applies to the filtered noises, pulses, wav and soundcard signals and to the tones
    // (11, 12). Bandwidth applies to the bandpass signals and the tones, and time to the pulses
    // and tones (7 to 12).
    enable({frequencySlider.get(), frequencyLabel.get()},
           among({4, 5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 20}));
    enable({bandwidthSlider.get(), bandwidthLabel.get()}, among({6, 10, 11, 12, 16, 20}));
    enable({timeSlider.get(), timeSliderLabel.get()}, among({7, 8, 9, 10, 11, 12}));

    // 3: by loaded file.
    const bool loaded = engine.isPlaybackFileLoaded();
    wavButton->setButtonText(loaded ? "Change..." : "Choose...");
    // The transport and its labels only work with a loaded playback file; the wav button's text
    // tells whether one is loaded.
    enable({transportSlider.get(), loopStartLabel.get(), loopEndLabel.get(), timeLabel.get()}, loaded);

    // 4: while playing.
    const bool playing = engine.noisePlaying;
    enable({modeLabel.get(), modeCombo.get(), wavLabel.get(), wavButton.get(), binauralizeButton.get()}, !playing);

    // 5: saving a render needs a file and the applied headphone or stereo mode.
    const qly_noise_settings& applied = engineState().project.noise;
    // Saving is judged on the settings the engine has applied, not the edited image. It needs
    // playback stopped, a file loaded, mode 1 or 2 and a type from 13 on (the wav file and
    // soundcard entries).
    saveButton->setEnabled(!playing && loaded && (applied.mode == 1 || applied.mode == 2) && applied.type >= 13);

    // 6.
    binauralizeButton->setVisible(mode == 2);

    // 7: "Before" keeps the tuning.
    if (engine.beforeActive) {
        // While Before is active, gain, routing, head-related gain and speaker data are disabled.
        // Otherwise only gain is re-enabled here; the mode rules earlier in this call settle the
        // rest.
        enable({gainLabel.get(), gainSlider.get(), channelLLabel.get(), channelLBox.get(), channelRLabel.get(),
                channelRBox.get(), hrtfGainLabel.get(), hrtfGainField.get(), centerGainField.get(),
                centerGainLabel.get(), kestrovanGainField.get(), kestrovanGainLabel.get(), speakerDataLabel.get(),
                hrtfCombo.get()},
               false);
    } else {
        enable({gainLabel.get(), gainSlider.get()}, true);
    }
}

void AudioComponent::updatePlaybackClock(bool full)
{
    // The starting values describe a 10 s file looped over its whole length.
    float length = 10.0f, position = 0.0f, loopStart = 0.0f, loopEnd = 10.0f;
    engine.getPlaybackTimes(&length, &position, &loopStart, &loopEnd, nullptr);
    const int L = wholeSeconds(length), P = wholeSeconds(position), S = wholeSeconds(loopStart),
              E = wholeSeconds(loopEnd);

    if (full) {
        // A file shorter than half a second still gets a range of one second.
        transportSlider->setRange(0.0, std::max(L, 1), 1.0);
        transportSlider->setMinValue(S, juce::dontSendNotification, true);
        transportSlider->setMaxValue(E, juce::dontSendNotification, true);
    }
    transportSlider->setValue(P, juce::dontSendNotification);

    char text[96];
    // Shows time since loop start and time left to loop end: P = 75, S = 10, E = 130 gives "1:05
    // /   -0:55".
    std::snprintf(text, sizeof text, "%d:%02d   /   -%d:%02d", (P - S) / 60, (P - S) % 60, (E - P) / 60,
                  (E - P) % 60);
    timeLabel->setText(text, juce::dontSendNotification);
    loopStartLabel->setText(minutesSeconds(S), juce::dontSendNotification);
    loopEndLabel->setText(minutesSeconds(E), juce::dontSendNotification);
}

// ---- Engine and timer ----------------------------------------------------------------------

void AudioComponent::delegateChanged(int changeCode)
{
    // Only parametersChanged triggers a full refresh; other codes are ignored here.
    if (changeCode == QLYDelegate::parametersChanged)
        updateFromParameters();
}

void AudioComponent::timerCallback(int timerID)
{
    // While playing, only the position and the time labels are refreshed (full = false), leaving
    // the loop thumbs where the user set them.
    if (timerID == clockTimer)
        updatePlaybackClock(false);
}

// ---- Actions -------------------------------------------------------------------------------

void AudioComponent::applyMixer()
{
    // Pushes the whole edited mixer of the image to the engine.
    engine.setMixer(engine.projectImage.mixer, false);
}

void AudioComponent::multiselectComboBoxChanged(MultiselectComboBox* box)
{
    qly_project& image = engine.projectImage;
    const int n = speakerCount();

    if (box == loudspeakerBox.get()) {
        qly_main_settings& main = image.main;
        // The mask is built from the loudspeaker items only; group and editor items are checked
        // below.
        uint64_t mask = 0;
        for (int i = 0; i < n; ++i)
            if (loudspeakerBox->isItemTicked(i + 1))
                mask |= bit(i);

        // Linked loudspeakers follow a changed one.
        if (main.spk_auto_link_on >= 1 && main.spk_auto_link_on <= QLY_PROJECT_PRESETS) {
            const int c = main.spk_auto_link_on - 1;
            // changed holds the bits that differ from the stored selection, and nowTicked those of
            // them that became ticked.
            const uint64_t changed = mask ^ main.spk_include;
            const uint64_t nowTicked = changed & mask;
            for (int i = 0; i < n; ++i) {
                const int link = main.spk_auto_link[c][i];
                // Each changed loudspeaker with a nonzero link value carries every other
                // loudspeaker with that value to its new state: if 2 and 5 share link 3, unticking
                // 2 unticks 5. When two changed loudspeakers share a value, the higher index
                // decides.
                if ((changed & bit(i)) == 0 || link == 0)
                    continue;
                for (int k = 0; k < n; ++k)
                    if (k != i && main.spk_auto_link[c][k] == link) {
                        if (nowTicked & bit(i))
                            mask |= bit(k);
                        else
                            mask &= ~bit(k);
                    }
            }
        }

        // A ticked group item selects exactly that group.
        for (int g = 0; g < QLY_PROJECT_GROUPS; ++g)
            if (loudspeakerBox->isItemTicked(n + 1 + g)) {
                // The first ticked group item replaces the whole mask with that group, overriding
                // loudspeaker ticks and links.
                mask = main.spk_group[g];
                break;
            }

        // Stored before the group editor opens and again after it, so setMainSettings gets this
        // mask even if the editor call changed main.
        main.spk_include = mask;
        if (loudspeakerBox->isItemTicked(n + 29))
            engine.editSpeakerGroups();
        main.spk_include = mask;
        engine.setMainSettings(main);
        updateFromParameters();
        return;
    }

    if (box == channelLBox.get() || box == channelRBox.get()) {
        // A reference into the image, so ticks land directly in mixer.spk_L or spk_R.
        uint64_t& mask = box == channelLBox.get() ? image.mixer.spk_L : image.mixer.spk_R;
        for (int i = 0; i < n; ++i) {
            // Ids with no item in this box are skipped, and their bit keeps its old value.
            if (box->indexOfItemId(i + 1) < 0)
                continue;   // a loudspeaker without a name has no item
            if (box->isItemTicked(i + 1))
                mask |= bit(i);
            else
                mask &= ~bit(i);
        }
        applyMixer();
        updateFromParameters();
    }
}

void AudioComponent::sliderValueChanged(juce::Slider* slider)
{
    qly_project& image = engine.projectImage;
    qly_noise_settings& noise = image.noise;

    if (slider == transportSlider.get()) {
        // Position, loop start and loop end are passed in that order, taken from the middle, min
        // and max thumbs.
        engine.setPlaybackRange(static_cast<float>(slider->getValue()), static_cast<float>(slider->getMinValue()),
                                static_cast<float>(slider->getMaxValue()));
        updatePlaybackClock(false);
    } else if (slider == gainSlider.get()) {
        // Gain is a mixer value, so it goes through applyMixer and returns before
        // setNoiseSettings.
        image.mixer.gain_dB = static_cast<float>(slider->getValue());
        applyMixer();
        return;
    } else if (slider == balanceSlider.get()) {
        float value = static_cast<float>(slider->getValue());
        // Beyond ±10 dB the balance becomes ±90 dB: the slider at 11 sends 90, while at 10 it
        // sends 10.
        if (value < -10.0f)
            value = -90.0f;
        else if (value > 10.0f)
            value = 90.0f;
        noise.balance_dB = value;
    } else if (slider == frequencySlider.get()) {
        noise.freq_Hz = static_cast<float>(slider->getValue());
    } else if (slider == timeSlider.get()) {
        noise.time_ms = static_cast<float>(slider->getValue());
    } else if (slider == bandwidthSlider.get()) {
        noise.bandwidth_oct = static_cast<float>(slider->getValue());
    }
    // Reached for the transport and the noise sliders, so the noise block is pushed after a
    // transport move too.
    engine.setNoiseSettings(noise);
}

void AudioComponent::labelTextChanged(juce::Label* label)
{
    qly_project& image = engine.projectImage;
    const int s = image.noise.spk_select;
    const int p = image.noise.auralization_select;
    // A value is stored only when s and p index a loudspeaker and a preset; otherwise the edit is
    // dropped, but the settings are still pushed and the fields refreshed.
    const bool valid = s >= 0 && s < speakerCount() && p >= 0 && p < QLY_PROJECT_PRESETS;

    if (label == hrtfGainField.get()) {
        if (valid)
            image.mixer.spk_gain[s] = static_cast<float>(hrtfGainField->getValue());
        applyMixer();
    } else {
        if (valid && label == aziField.get())
            image.noise.spk_azi[s][p] = static_cast<float>(aziField->getValue());
        else if (valid && label == eleField.get())
            image.noise.spk_ele[s][p] = static_cast<float>(eleField->getValue());
        engine.setNoiseSettings(image.noise);
    }
    // The refresh rebuilds the head-related combo so its item text shows the new value.
    updateFromParameters();
}

void AudioComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_project& image = engine.projectImage;
    // Ids are index + 1, so value is the index; with nothing selected (id 0) it is -1.
    const int value = box->getSelectedId() - 1;

    if (box == signalCombo.get()) {
        image.noise.type = value;
    } else if (box == modeCombo.get()) {
        image.noise.mode = value;
        applyMixer();
        engine.setNoiseSettings(image.noise);
        updateFromParameters();
        updateControlStates();
        return;
    } else if (box == hrtfCombo.get()) {
        image.noise.spk_select = value;
        // Choosing a loudspeaker only moves the fields to its values; the combo items are not
        // rebuilt.
        showHeadRelatedFields(value, image.noise.auralization_select);
    } else if (box == speakerCombo.get()) {
        image.main.spk_select = value;
        engine.setMainSettings(image.main);
    }
    engine.setNoiseSettings(image.noise);
    updateControlStates();
}

void AudioComponent::startPlayback()
{
    qly_noise_settings& noise = engine.projectImage.noise;
    NoiseSlot* tab = engine.noiseComponent;
    // The tracker is used only when tracking is on, the noise tab exists and its tracker state is
    // 1.
    if (noise.tracking && tab != nullptr && tab->getTrackerState() == 1) {
        // The MIDI tracker gives the orientation for this start only.
        noise.rotation = 1;
        engine.setNoiseSettings(noise);
        noise.rotation = 0;
        // The head tracker is connected only when startNoise reports success.
        if (engine.startNoise())
            engine.connectHeadTracker();
    } else {
        engine.startNoise();
    }
}

void AudioComponent::stopPlayback()
{
    // The tracker is disconnected first and the noise stopped second, the reverse of
    // startPlayback.
    engine.disconnectHeadTracker();
    engine.stopNoise(false);
}

void AudioComponent::buttonClicked(juce::Button* button)
{
    qly_noise_settings& noise = engine.projectImage.noise;

    if (button == startStopButton.get()) {
        if (startStopButton->getToggleState())
            startPlayback();
        else
            stopPlayback();
        // The refresh resets the toggle from engine.noisePlaying and starts or stops the clock
        // timer to match.
        updateFromParameters();
        return;
    }
    if (button == saveButton.get()) {
        engine.wavSave();
    } else if (button == wavButton.get()) {
        engine.chooseAudioInputFile();
        // The refresh rebuilds the transport range and the wav button's text for the newly chosen
        // file.
        updateFromParameters();
    } else if (button == makeMonoButton.get()) {
        noise.make_mono = makeMonoButton->getToggleState() ? 1 : 0;
        engine.setNoiseSettings(noise);
    } else if (button == binauralizeButton.get()) {
        noise.save_binaural = binauralizeButton->getToggleState() ? 1 : 0;
        engine.setNoiseSettings(noise);
        updateFromParameters();
    }
    // Every path except start/stop ends here, reapplying the enabled states, for example after the
    // binaural switch changes.
    updateControlStates();
}
