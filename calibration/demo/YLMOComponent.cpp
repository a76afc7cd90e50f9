/*
 * Runs the in-car tuning page. It lists a data folder's numbered car, song and road files and
 * loads the chosen ones into the engine. It then drives song playback, road noise, volume, tone,
 * head orientation and the headphone settings through the engine's editable project copy and its
 * live state. Most actions change a page field or that copy and then call updateFromParameters,
 * which redraws every control and starts or stops the two timers along with playback. Link
 * messages are decoded by link_message::decode and routed through the same choose and click paths
 * the controls use, with replies sent back as OSC. A second endpoint carries the parameter
 * transfer through files of private_files.
 */
#include "YLMOComponent.h"

#include "DemoShared.h"
#include "LinkMessage.h"
#include "PrivateFiles.h"
#include "calibration/engine/EngineState.h"
#include "calibration/engine/PlaybackState.h"
#include "calibration/engine/PortText.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The memcpy calls copy subwooferWords 4-byte words starting at binaural_sub_dB. They therefore
// rely on the last field sitting exactly (subwooferWords - 1) * 4 bytes after the first.
static_assert(offsetof(qly_noise_settings, binaural_sub2_Lthr_dB) - offsetof(qly_noise_settings, binaural_sub_dB)
                  == (YLMOComponent::subwooferWords - 1) * 4,
              "the binaural subwoofer values are 15 consecutive words");

const char* const kTitle = "YLMO Auralization Tuning Tool";

// A caption whose name and text are given here rather than at its declaration.
void setUpLabel(juce::Component& page, juce::Label& label, const juce::String& name, const juce::String& text,
                float size, juce::Justification justification)
{
    // Sets the name and text first, then hands the label to the shared set-up, which adds the
    // styling and makes it visible.
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    demo_ui::setUpLabel(page, label, size, justification);
}

void setUpSlider(juce::Component& page, juce::Slider& slider, juce::Slider::SliderStyle style, double min, double max,
                 double interval, int boxWidth, juce::Slider::Listener* l)
{
    slider.setSliderStyle(style);
    slider.setRange(min, max, interval);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, boxWidth, 20);
    slider.addListener(l);
    page.addAndMakeVisible(slider);
}

// Waits at least ms milliseconds on the framework's millisecond counter.
void waitAtLeastMs(int ms)
{
    // The extra millisecond makes the wait cover at least ms whole milliseconds, even when the
    // counter is just about to tick.
    juce::Time::waitForMillisecondCounter(juce::Time::getMillisecondCounter() + (juce::uint32) ms + 1);
}


}  // namespace

using demo_ui::setUpButton;
using demo_ui::setUpCombo;

// ---- Construction -------------------------------------------------------------------

YLMOComponent::YLMOComponent(QLYDelegate& e) : engine(e)
{
    // The page listens to all of its own controls. buttonClicked, sliderValueChanged and
    // comboBoxChanged tell the controls apart by address.
    setUpButton(*this, startStopButton, "Start/Stop", this);
    // Clicking flips the toggle state before buttonClicked runs, so startStopClicked reads the new
    // state to decide whether to start or stop.
    startStopButton.setClickingTogglesState(true);
    startStopButton.setBounds(100, 416, 185, 48);
    demo_ui::setUpTransportSlider(transportSlider, this);
    // The shared transport set-up does not add the slider to the page, so it is added here.
    addAndMakeVisible(transportSlider);
    transportSlider.setBounds(92, 476, 488, 24);
    // Volume is a step from 0 to 100, not a dB value; volumeToDecibels maps the step to dB.
    setUpSlider(*this, volumeSlider, juce::Slider::LinearVertical, 0.0, 100.0, 1.0, 55, this);
    volumeSlider.setBounds(556, 76, 88, 372);
    demo_ui::setUpLabel(*this, songCaption, 20.0f, juce::Justification::centred);
    songCaption.setBounds(296, 40, 252, 25);
    demo_ui::setUpLabel(*this, presetCaption, 20.0f, juce::Justification::centred);
    presetCaption.setBounds(16, 136, 240, 25);
    demo_ui::setUpLabel(*this, volumeCaption, 20.0f, juce::Justification::centred);
    volumeCaption.setBounds(556, 40, 88, 25);
    demo_ui::setUpLabel(*this, outputCaption, 15.0f, juce::Justification::centredLeft);
    outputCaption.setBounds(796, 467, 240, 20);
    setUpCombo(*this, outputCombo, "Output device (to loudspeakers)", this);
    setUpButton(*this, fileButton, "File ...", this);
    fileButton.setBounds(684, 446, 80, 24);
    setUpButton(*this, plusButton, "+", this);
    plusButton.setBounds(592, 84, 48, 48);
    setUpButton(*this, minusButton, "-", this);
    minusButton.setBounds(592, 396, 48, 48);
    setUpButton(*this, forwardButton, ">>", this);
    forwardButton.setBounds(592, 464, 48, 48);
    setUpButton(*this, backButton, "<<", this);
    backButton.setBounds(28, 464, 48, 48);
    demo_ui::setUpLabel(*this, timeLabel, 15.0f, juce::Justification::centred);
    timeLabel.setBounds(212, 500, 248, 25);
    demo_ui::setUpLabel(*this, loopStartLabel, 15.0f, juce::Justification::centredLeft);
    loopStartLabel.setBounds(92, 500, 52, 25);
    demo_ui::setUpLabel(*this, loopEndLabel, 15.0f, juce::Justification::centredRight);
    loopEndLabel.setBounds(528, 500, 52, 25);
    demo_ui::setUpLabel(*this, seatCaption, 20.0f, juce::Justification::centred);
    seatCaption.setBounds(16, 72, 240, 25);
    demo_ui::setUpLabel(*this, carCaption, 20.0f, juce::Justification::centred);
    carCaption.setBounds(16, 8, 240, 25);
    setUpCombo(*this, songCombo, "Select Song", this);
    songCombo.setBounds(296, 68, 252, 24);
    setUpCombo(*this, presetCombo, "Select Preset", this);
    presetCombo.setBounds(16, 164, 240, 24);
    setUpCombo(*this, carCombo, "Select Car", this);
    carCombo.setBounds(16, 36, 240, 24);
    setUpCombo(*this, seatCombo, "Select Seat", this);
    seatCombo.setBounds(16, 100, 240, 24);
    setUpButton(*this, setDataButton, "Set Data", this);
    setDataButton.setBounds(796, 36, 240, 24);

    // The three rows of a link endpoint from top: captions, then the editable
    // address and ports.
    const auto endpointRows = [this](std::array<juce::Label, 3>& captions, std::array<juce::Label, 3>& fields,
                                     const juce::String& address, int sendPort, int receivePort, int top) {
        const char* const captionTexts[3] = {"IP address", "send port", "receive port"};
        for (int i = 0; i < 3; ++i) {
            setUpLabel(*this, captions[(size_t) i], "new label", captionTexts[i], 14.0f,
                       juce::Justification::centredLeft);
            captions[(size_t) i].setBounds(815, top + 20 * i, 100, 20);
        }
        const juce::String texts[3] = {address, juce::String(sendPort), juce::String(receivePort)};
        for (int i = 0; i < 3; ++i) {
            juce::Label& f = fields[(size_t) i];
            setUpLabel(*this, f, "new label", texts[i], 14.0f, juce::Justification::centredLeft);
            // Unlike the shared label set-up, these fields are editable by single and double
            // click. Their edits reach the engine through onTextChange, which is set further down.
            f.setEditable(true, true, false);
            f.addListener(this);
            f.setBounds(915, top + 20 * i, 120, 20);
        }
    };
    // The VR link's endpoint rows start at top 92; the DSP link's rows follow at 180.
    endpointRows(vrCaptions, vrFields, engine.oscAddress, engine.oscSendPort, engine.oscReceivePort, 92);
    const char* const angleTexts[3] = {"pitch", "yaw", "roll"};
    // The yaw caption sits in the top row (411), beside yawSlider, which the slider loop below
    // places first. Pitch and roll follow at 431 and 451, so each caption lines up with its
    // slider.
    const int angleRows[3] = {431, 411, 451};
    for (int i = 0; i < 3; ++i) {
        setUpLabel(*this, angleCaptions[(size_t) i], "new label", angleTexts[i], 15.0f,
                   juce::Justification::centredRight);
        angleCaptions[(size_t) i].setBounds(291, angleRows[i], 60, 20);
    }
    demo_ui::setUpLabel(*this, lsCaption, 14.0f, juce::Justification::centredRight);
    lsCaption.setBounds(796, 311, 40, 20);
    // These value fields do not go through setUpLabel. They are made editable, given a focus order
    // and made visible here, and labelTextChanged applies their values.
    const auto setUpValueFields = [this](LabelValue& gain, LabelValue& freq) {
        for (LabelValue* f : {&gain, &freq}) {
            f->setEditable(true, true, false);
            f->setExplicitFocusOrder(1);
            f->addListener(this);
            addAndMakeVisible(*f);
        }
    };
    setUpValueFields(lsGainField, lsFreqField);
    lsGainField.setBounds(840, 311, 90, 20);
    lsFreqField.setBounds(936, 311, 100, 20);
    demo_ui::setUpLabel(*this, hsCaption, 14.0f, juce::Justification::centredRight);
    hsCaption.setBounds(796, 335, 40, 20);
    setUpValueFields(hsGainField, hsFreqField);
    hsGainField.setBounds(840, 335, 90, 20);
    hsFreqField.setBounds(936, 335, 100, 20);
    setUpButton(*this, hpEqToggle, "Headphones EQ", this);
    hpEqToggle.setBounds(796, 283, 160, 20);
    demo_ui::setUpLabel(*this, configurationCaption, 20.0f, juce::Justification::centred);
    configurationCaption.setBounds(791, 8, 245, 25);
    // The order yaw, pitch, roll gives the sliders rows 411, 431 and 451; the suffix loop below
    // reuses the same array.
    juce::Slider* angles[3] = {&yawSlider, &pitchSlider, &rollSlider};
    for (int i = 0; i < 3; ++i) {
        setUpSlider(*this, *angles[i], juce::Slider::LinearHorizontal, -180.0, 180.0, 1.0, 55, this);
        angles[i]->setBounds(348, 411 + 20 * i, 200, 20);
    }
    setUpButton(*this, kvhtToggle, "KV HT", this);
    kvhtToggle.setBounds(876, 431, 80, 20);
    setUpButton(*this, stereoToggle, "Stereo", this);
    stereoToggle.setBounds(796, 259, 96, 20);
    // Reference gain runs from -30 to 10 dB in 0.5 dB steps. Road trim below runs from -12 to 12
    // dB in the same steps.
    setUpSlider(*this, referenceGainSlider, juce::Slider::LinearHorizontal, -30.0, 10.0, 0.5, 65, this);
    referenceGainSlider.setBounds(896, 259, 140, 20);
    setUpButton(*this, ecoToggle, "Eco", this);
    ecoToggle.setBounds(956, 431, 80, 20);
    setUpButton(*this, aboutButton, "About", this);
    aboutButton.setBounds(684, 416, 80, 24);
    demo_ui::setUpLabel(*this, speedCaption, 20.0f, juce::Justification::centred);
    speedCaption.setBounds(296, 184, 252, 25);
    setUpCombo(*this, speedCombo, "Select Speed", this);
    speedCombo.setBounds(296, 212, 252, 24);
    demo_ui::setUpLabel(*this, roadCaption, 20.0f, juce::Justification::centred);
    roadCaption.setBounds(296, 112, 252, 25);
    setUpCombo(*this, roadCombo, "Select Road", this);
    roadCombo.setBounds(296, 140, 252, 24);
    juce::Slider* tone[3] = {&balanceSlider, &bassSlider, &trebleSlider};
    juce::Label* toneCaptions[3] = {&balanceCaption, &bassCaption, &trebleCaption};
    for (int i = 0; i < 3; ++i) {
        // Balance, bass and treble share the -10..10 range that decode also clamps link values to,
        // in steps of 1.
        setUpSlider(*this, *tone[i], juce::Slider::LinearHorizontal, -10.0, 10.0, 1.0, 55, this);
        tone[i]->setBounds(96, 288 + 28 * i, 160, 24);
        demo_ui::setUpLabel(*this, *toneCaptions[i], 15.0f, juce::Justification::centredRight);
        toneCaptions[i]->setBounds(16, 288 + 28 * i, 76, 24);
    }
    setUpButton(*this, arncToggle, "ARNC", this);
    arncToggle.setBounds(296, 288, 120, 24);
    setUpButton(*this, esgToggle, "ESG", this);
    esgToggle.setBounds(296, 316, 120, 24);
    setUpButton(*this, subwooferToggle, "Subwoofer", this);
    subwooferToggle.setBounds(796, 359, 160, 20);
    demo_ui::setUpLabel(*this, roadTrimCaption, 15.0f, juce::Justification::centredLeft);
    roadTrimCaption.setBounds(796, 387, 240, 20);
    setUpSlider(*this, roadTrimSlider, juce::Slider::LinearHorizontal, -12.0, 12.0, 0.5, 65, this);
    roadTrimSlider.setBounds(796, 407, 240, 20);
    setUpButton(*this, carToggle, "Car", this);
    carToggle.setBounds(796, 431, 80, 20);
    endpointRows(dspCaptions, dspFields, engine.oscAddress2, engine.oscSendPort2, engine.oscReceivePort2, 180);
    demo_ui::setUpLabel(*this, dspAppCaption, 15.0f, juce::Justification::centredLeft);
    dspAppCaption.setBounds(791, 160, 245, 20);
    demo_ui::setUpLabel(*this, vrAppCaption, 15.0f, juce::Justification::centredLeft);
    vrAppCaption.setBounds(791, 72, 245, 20);

    // 3.
    aboutButton.setVisible(false);
    fileButton.setVisible(false);
    // Gains are limited to ±12 dB in 0.1 dB steps. The low-shelf frequency runs from 40 to 500 Hz,
    // and the high-shelf one from 1000 to 10000 Hz in 10 Hz steps.
    lsGainField.setRange(-12.0, 12.0, 0.1, 1.0);
    lsFreqField.setRange(40.0, 500.0, 1.0, 1.0);
    hsGainField.setRange(-12.0, 12.0, 0.1, 1.0);
    hsFreqField.setRange(1000.0, 10000.0, 10.0, 1.0);
    referenceGainSlider.setTextValueSuffix(" dB");
    roadTrimSlider.setTextValueSuffix(" dB");
    for (juce::Slider* s : angles)
        s->setTextValueSuffix(juce::String::charToString((juce::juce_wchar) 0x02DA));

    // 5., 6.
    outputCombo.addMouseListener(this, true);
    for (int i = 0; i < 3; ++i) {
        // i is captured by value, so each field reports its own column: 0 for the address, 1 for
        // the send port, 2 for the receive port.
        vrFields[(size_t) i].onTextChange = [this, i] { endpointEdited(0, i, vrFields[(size_t) i].getText()); };
        dspFields[(size_t) i].onTextChange = [this, i] { endpointEdited(1, i, dspFields[(size_t) i].getText()); };
    }

    // 7., 8.
    engine.setDemoSource(0, roadTrim);
    setSize(1400, 750);
    // The page is registered with the engine only once all of its children exist.
    engine.registerComponent(this);
}

YLMOComponent::~YLMOComponent()
{
    // Both timers stop before the page unregisters, so no tick arrives while the page is being
    // torn down.
    stopTimer(0);
    stopTimer(1);
    engine.unregisterComponent(this);
    // Pairs with the addMouseListener call in the constructor.
    outputCombo.removeMouseListener(this);
    // The receive file can still be open here, because a transfer's stop message leaves it open.
    if (receiveFile != nullptr)
        std::fclose(receiveFile);
}

void YLMOComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}

void YLMOComponent::resized()
{
    // Only the output box is placed here; every other child keeps the fixed bounds set in the
    // constructor.
    outputCombo.setBounds(796, 491, 240, 24);
}

// ---- Volume and settings ---------------------------------------------------------------

float YLMOComponent::volumeToDecibels(int step)
{
    // Steps outside 0..100 are clamped first.
    const int s = juce::jlimit(0, 100, step);
    // Step 0 mutes at -120 dB, well below the -80 dB of step 1.
    if (s == 0)
        return -120.0f;
    // Steps 1..20 spread evenly over -80..-40 dB. Step 1 gives -80, step 20 gives -40, and step 10
    // gives 9 / 19 * 40 - 80 ≈ -61.05 dB.
    if (s <= 20)
        return static_cast<float>(s - 1) / 19.0f * 40.0f - 80.0f;
    // Steps 21..100 continue from -40 to 0 dB at 0.5 dB per step, so step 60 gives 40 / 80 * 40 -
    // 40 = -20 dB.
    return static_cast<float>(static_cast<double>(s - 20) / 80.0 * 40.0 - 40.0);
}

void YLMOComponent::writeVolume()
{
    // The dB value goes into both the editable copy and the live state, so a volume change takes
    // effect without a separate apply.
    const float dB = volumeToDecibels(volumeStep);
    engine.projectImage.noise.volume_dB = dB;
    engineState().project.noise.volume_dB = dB;
}

void YLMOComponent::applySettingsToEngine()
{
    // The headphone EQ, stereo-reference and subwoofer controls overwrite the copy's noise
    // settings. setNoiseSettings then pushes them before the mixer is synced.
    qly_noise_settings& n = engine.projectImage.noise;
    n.hp_eq = hpEqToggle.getToggleState() ? 1 : 0;
    n.hp_eq_ls_dB = (float) lsGainField.getValue();
    n.hp_eq_hs_dB = (float) hsGainField.getValue();
    n.hp_eq_ls_Hz = (float) lsFreqField.getValue();
    n.hp_eq_hs_Hz = (float) hsFreqField.getValue();
    n.reference = stereoToggle.getToggleState() ? 1 : 0;
    n.reference_gain_dB = (float) referenceGainSlider.getValue();
    n.binaural_sub_on = subwoofer;
    // The subwoofer words come from the page's own copy, which updateFromParameters refreshes from
    // the editable copy.
    std::memcpy(&n.binaural_sub_dB, subwooferCopy.data(), sizeof(uint32_t) * subwooferWords);
    engine.setNoiseSettings(n);
    // The live mixer takes the editable copy's mixer before the engine applies it.
    engineState().project.mixer = engine.projectImage.mixer;
    engine.sendToZor(false);
    engine.applyMixer(engineState().project.mixer, false);
    // The library parameters and auralization filters are rebuilt only while a song plays in mode
    // 1 of the live state. In mode 2 or when stopped, they wait for the next start.
    if (engine.noisePlaying && engineState().project.noise.mode == 1) {
        engine.updateLibraryParams(false);
        engine.updateAuralizationFilters();
    }
    engine.updateTrackerSettings();
}

void YLMOComponent::readSettingsFromEngine()
{
    const qly_noise_settings& n = engine.projectImage.noise;
    hpEqToggle.setToggleState(n.hp_eq != 0, juce::dontSendNotification);
    lsGainField.setValue(n.hp_eq_ls_dB);
    hsGainField.setValue(n.hp_eq_hs_dB);
    lsFreqField.setValue(n.hp_eq_ls_Hz);
    hsFreqField.setValue(n.hp_eq_hs_Hz);
    stereoToggle.setToggleState(n.reference != 0, juce::dontSendNotification);
    referenceGainSlider.setValue(n.reference_gain_dB, juce::dontSendNotification);
    // The subwoofer toggle follows the page's subwoofer field, not the copy's binaural_sub_on.
    subwooferToggle.setToggleState(subwoofer != 0, juce::dontSendNotification);
    std::memcpy(subwooferCopy.data(), &n.binaural_sub_dB, sizeof(uint32_t) * subwooferWords);
}

// ---- Refresh -----------------------------------------------------------------------------

void YLMOComponent::setControlsEnabled(bool enabled)
{
    // These controls stay enabled on a disabled page. The data folder can still be set, and the
    // DSP endpoint edited, before any folder is loaded.
    const juce::Component* keep[] = {&setDataButton, &configurationCaption, &aboutButton, &vrAppCaption, &dspAppCaption,
                                     &dspCaptions[0], &dspCaptions[1], &dspCaptions[2], &dspFields[0], &dspFields[1],
                                     &dspFields[2]};
    for (juce::Component* c : getChildren())
        if (std::find(std::begin(keep), std::end(keep), c) == std::end(keep))
            c->setEnabled(enabled);
    // While a song plays, the output, head-tracker, eco and car controls stay disabled even when
    // the rest is enabled. The last three feed setPlaybackSettings, which runs only at a start.
    if (engine.noisePlaying)
        for (juce::Component* c : std::initializer_list<juce::Component*> {&outputCaption, &outputCombo, &kvhtToggle,
                                                                            &ecoToggle, &carToggle})
            c->setEnabled(false);
}

void YLMOComponent::showPlaybackRunning()
{
    startStopButton.setToggleState(true, juce::dontSendNotification);
    for (juce::Component* c : std::initializer_list<juce::Component*> {&outputCaption, &outputCombo, &kvhtToggle,
                                                                        &ecoToggle, &carToggle})
        c->setEnabled(false);
}

void YLMOComponent::updateFromParameters()
{
    // 1.
    if (dataFolder == juce::File::getSpecialLocation(juce::File::userHomeDirectory)) {
        // The home folder stands for "no data folder": the page is disabled apart from the kept
        // controls, and nothing else is redrawn.
        setControlsEnabled(false);
        return;
    }
    // 2., 3.
    setControlsEnabled(true);
    // The slider shows the page's volume step, and writeVolume rewrites its dB value into both
    // copies on every refresh.
    volumeSlider.setValue(volumeStep, juce::dontSendNotification);
    writeVolume();

    // 4.
    roadTrimSlider.setValue(roadTrim, juce::dontSendNotification);
    // Selection ids are entry + 1, matching how fillEntryCombo and loadRoadNoise number the items.
    roadCombo.setSelectedId(roadIndex + 1, juce::dontSendNotification);
    speedCombo.setSelectedId(speedIndex + 1, juce::dontSendNotification);

    // 5., 6.
    yawSlider.setValue(engine.headYaw.load(), juce::dontSendNotification);
    pitchSlider.setValue(engine.headPitch.load(), juce::dontSendNotification);
    rollSlider.setValue(engine.headRoll.load(), juce::dontSendNotification);
    balanceSlider.setValue(balance, juce::dontSendNotification);
    bassSlider.setValue(bass, juce::dontSendNotification);
    trebleSlider.setValue(treble, juce::dontSendNotification);
    arncToggle.setToggleState(arnc != 0, juce::dontSendNotification);
    esgToggle.setToggleState(esg != 0, juce::dontSendNotification);

    // 7.
    qly_project& image = engine.projectImage;
    demo_ui::fillDeviceCombo(outputCombo, image.sound_output_names, image.num_sound_outputs);
    // hp_output_device_entry is a device index, so its id is index + 1, matching fillDeviceCombo.
    outputCombo.setSelectedId(image.measurement.hp_output_device_entry + 1, juce::dontSendNotification);

    // 8.
    presetCombo.clear(juce::dontSendNotification);
    // Presets with ids 1..QLY_PROJECT_PRESETS keep id = preset + 1 even when presets that are off
    // or unnamed are skipped.
    for (int p = 1; p <= QLY_PROJECT_PRESETS; ++p) {
        const juce::String name = demo_ui::nameText(image.main.preset_name[p - 1]);
        if (image.main.preset_on[p - 1] != 0 && name.isNotEmpty())
            presetCombo.addItem(name, p);
    }
    // A negative preset means none of the project's presets is active. The extra tool item with
    // toolPresetId is then added and selected.
    if (image.main.preset < 0) {
        presetCombo.addItem("Auralization Tuning Tool", toolPresetId);
        presetCombo.setSelectedId(toolPresetId, juce::dontSendNotification);
    } else {
        presetCombo.setSelectedId(image.main.preset + 1, juce::dontSendNotification);
    }

    // 9.
    seatCombo.clear(juce::dontSendNotification);
    for (int p = 1; p <= QLY_PROJECT_PRESETS; ++p) {
        const juce::String name = demo_ui::nameText(image.noise.auralization_name[p - 1]);
        if (image.noise.auralization_on[p - 1] != 0 && name.isNotEmpty())
            seatCombo.addItem(name, p);
    }
    // A seat that is off or unnamed has no item, so its id selects nothing.
    seatCombo.setSelectedId(image.noise.auralization_select + 1, juce::dontSendNotification);

    // 10., 11.
    kvhtToggle.setToggleState(headTracker != 0, juce::dontSendNotification);
    ecoToggle.setToggleState(eco != 0, juce::dontSendNotification);
    carToggle.setToggleState(carFlag != 0, juce::dontSendNotification);
    // Because updateRange is set, every refresh also resets the slider's range and loop thumbs
    // from the engine.
    updateTransport(true);

    // 12.
    if (engine.noisePlaying) {
        showPlaybackRunning();
        // Timer 0 redraws the transport every 200 ms, and timer 1 sends the song position every
        // second. They always start and stop together, so the state of timer 0 stands for both.
        if (!isTimerRunning(0)) {
            startTimer(0, 200);
            startTimer(1, 1000);
        }
    } else {
        startStopButton.setToggleState(false, juce::dontSendNotification);
        for (juce::Component* c : std::initializer_list<juce::Component*> {&outputCaption, &outputCombo, &kvhtToggle,
                                                                            &ecoToggle, &carToggle})
            c->setEnabled(true);
        if (isTimerRunning(0)) {
            stopTimer(0);
            stopTimer(1);
        }
    }

    // 13.
    std::memcpy(subwooferCopy.data(), &image.noise.binaural_sub_dB, sizeof(uint32_t) * subwooferWords);
}

void YLMOComponent::updateTransport(bool updateRange)
{
    demo_ui::showTransport(demo_ui::readTransport(), updateRange, transportSlider, timeLabel, loopStartLabel,
                           loopEndLabel);
}

// ---- Data folder -------------------------------------------------------------------------

juce::File YLMOComponent::carFile(int entry) const
{
    // The entry is clamped to 0..maxCars - 1, so entry 0 with name "Alpha" gives "C1 Alpha.zorc"
    // in the data folder.
    const int n = juce::jlimit(0, maxCars - 1, entry);
    return demo_ui::numberedFile(dataFolder, "C", n + 1, carNames[(size_t) n], ".zorc");
}

juce::File YLMOComponent::songFile(int entry) const
{
    const int n = juce::jlimit(0, maxSongs - 1, entry);
    return demo_ui::numberedFile(dataFolder, "S", n + 1, songNames[(size_t) n], ".wav");
}

juce::File YLMOComponent::roadFile(int entry) const
{
    const int n = juce::jlimit(0, maxRoads - 1, entry);
    return demo_ui::numberedFile(dataFolder, "R", n + 1, roadNames[(size_t) n], ".wav");
}

void YLMOComponent::fillEntryCombo(juce::ComboBox& box, const juce::String* names, int count, bool cutAtEquals)
{
    // Items carry entry + 1 as their id, so a choice reads back the entry it
    // shows even where an empty name left no item.
    box.clear(juce::dontSendNotification);
    for (int i = 0; i < count; ++i) {
        // cutAtEquals shows only the text before the first "=", so "Jazz=live" appears as "Jazz";
        // a name without "=" stays whole.
        const juce::String text = cutAtEquals ? names[i].upToFirstOccurrenceOf("=", false, false) : names[i];
        if (text.isNotEmpty())
            box.addItem(text, i + 1);
    }
    // The first item is selected by index, not by id.
    box.setSelectedItemIndex(0, juce::dontSendNotification);
}

bool YLMOComponent::scanDataDirectory(const juce::File& folder)
{
    // Stores the home folder as the last folder and returns false, which later disables the page.
    const auto goHome = [this] {
        dataFolder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        engine.preferences.setLastYLMODirectory(dataFolder.getFullPathName());
        return false;
    };
    const auto take = [](const juce::StringArray& list, juce::String* names, int& count) {
        // Each count ends as the size of its listEntries result.
        count = 0;
        for (const juce::String& name : list)
            names[count++] = name;
    };
    take(demo_ui::listEntries(folder, "C*.zorc", maxCars), carNames.data(), carCount);
    // A folder with no car or no song counts as no data folder, while roads may be missing. In
    // either failing case the combos keep their old items.
    if (carCount == 0)
        return goHome();
    take(demo_ui::listEntries(folder, "S*.wav", maxSongs), songNames.data(), songCount);
    if (songCount == 0)
        return goHome();
    fillEntryCombo(carCombo, carNames.data(), carCount, false);
    fillEntryCombo(songCombo, songNames.data(), songCount, true);
    // Roads are listed only after cars and songs have passed their checks.
    take(demo_ui::listEntries(folder, "R*.wav", maxRoads), roadNames.data(), roadCount);
    fillEntryCombo(roadCombo, roadNames.data(), roadCount, false);
    return true;
}

bool YLMOComponent::restoreDataDirectory()
{
    dataFolder = juce::File(engine.preferences.getLastYLMODirectory());
    // The home folder is never scanned, because it stands for "no folder".
    if (dataFolder != juce::File::getSpecialLocation(juce::File::userHomeDirectory) && scanDataDirectory(dataFolder)) {
        // Every choice starts again at entry 0 in a newly restored folder.
        songIndex = carIndex = speedIndex = roadIndex = 0;
        carCombo.setSelectedId(carIndex + 1, juce::dontSendNotification);
        songCombo.setSelectedId(songIndex + 1, juce::dontSendNotification);
        roadCombo.setSelectedId(roadIndex + 1, juce::dontSendNotification);
        // The car is loaded before readSettingsFromEngine, so the controls show the loaded car's
        // settings; the song and road are loaded after.
        loadCar(carIndex);
        readSettingsFromEngine();
        loadSong(songIndex);
        loadRoadNoise(roadIndex);
        speedCombo.setSelectedId(speedIndex + 1, juce::dontSendNotification);
        setControlsEnabled(true);
        updateFromParameters();
        // Link messages are handled only after a successful restore.
        messageHandling = true;
        return true;
    }
    setControlsEnabled(false);
    return false;
}

// ---- Loads -------------------------------------------------------------------------------

bool YLMOComponent::loadCar(int entry)
{
    // An out-of-range entry loads nothing and reports failure.
    if (entry < 0 || entry >= carCount)
        return false;
    return engine.loadMeasurement(carFile(entry).getFullPathName());
}

void YLMOComponent::loadSong(int entry)
{
    // loadedSong becomes -1 when the entry is out of range or the engine refuses the WAV. The
    // transport then shows whatever the engine holds, or the 10 s defaults.
    loadedSong = (entry >= 0 && entry < songCount && engine.wavLoad(songFile(entry))) ? entry : -1;
    updateTransport(true);
}

void YLMOComponent::loadRoadNoise(int entry)
{
    // Off is always item id 1, so speed 0 can be selected even without road noise.
    speedCombo.clear(juce::dontSendNotification);
    speedNames[0] = "Off";
    speedCombo.addItem(speedNames[0], 1);
    // Without road noises there is nothing to load.
    const int c = (entry >= 0 && entry < roadCount) ? engine.wavRoadLoad(roadFile(entry)) : 0;
    if (c > 0) {
        // One speed per channel pair, as far as the table reaches.
        speedCount = std::min(c / 2 + 1, maxSpeeds);
        for (int k = 1; k < speedCount; ++k) {
            // Speed k is 20 * (k - 1) km/h. With 6 channels, 6 / 2 + 1 = 4 gives Off, 0 km/h, 20
            // km/h and 40 km/h, if maxSpeeds allows that many.
            speedNames[(size_t) k] = juce::String(20 * (k - 1)) + " km/h";
            speedCombo.addItem(speedNames[(size_t) k], k + 1);
        }
        // The current speed is kept if the new road still has it; otherwise it becomes the highest
        // available speed.
        speedIndex = std::min(speedIndex, speedCount - 1);
        speedCombo.setSelectedId(speedIndex + 1, juce::dontSendNotification);
        engine.setDemoSource(speedIndex, roadTrim);
    } else {
        speedCount = 1;
        speedIndex = 0;
        speedCombo.setSelectedId(1, juce::dontSendNotification);
    }
}

// ---- Playback ------------------------------------------------------------------------------

void YLMOComponent::setPlaybackSettings()
{
    qly_noise_settings& n = engine.projectImage.noise;
    // Maps the page's flags onto the copy's noise settings. Eco gives mode 1, otherwise mode 2;
    // headTracker sets tracking and clears rotation; carFlag clears save_binaural.
    n.mode = eco != 0 ? 1 : 2;
    n.type = 13;
    n.tracking = headTracker != 0 ? 1 : 0;
    n.rotation = headTracker != 0 ? 0 : 1;
    n.save_binaural = carFlag != 0 ? 0 : 1;
    n.binaural_sub_on = subwoofer;
    // Every tracking range is set to 180 degrees.
    for (float& range : n.tracking_range_deg)
        range = 180.0f;
}

void YLMOComponent::startStopClicked()
{
    if (startStopButton.getToggleState()) {
        // The own-file entry cannot start without a loaded file. The button is switched back off,
        // nothing plays, and the song counts as not loaded.
        if (songIndex == ownFileSong && !engine.isPlaybackFileLoaded()) {
            loadedSong = -1;
            startStopButton.setToggleState(false, juce::dontSendNotification);
            return;
        }
        showPlaybackRunning();
        // The settings reach the engine before the song is loaded and started.
        setPlaybackSettings();
        engine.setNoiseSettings(engine.projectImage.noise);
        // The chosen song is loaded only when it differs from the loaded one.
        if (songIndex != loadedSong)
            loadSong(songIndex);
        engine.fadeInNoise();
        engine.startNoise();
        updateFromParameters();
    } else {
        engine.fadeOutNoise();
        engine.stopNoise(false);
        updateFromParameters();
    }
}

void YLMOComponent::skip(double seconds)
{
    // The skip starts from the slider's shown value, so seconds is relative to the last refresh;
    // the loop thumbs are kept.
    demo_ui::seekTo(engine, transportSlider, transportSlider.getValue() + seconds);
}

// ---- Choices --------------------------------------------------------------------------------

void YLMOComponent::chooseCar(int entry)
{
    // Link handling is off during the switch, so no message acts on a half-changed car.
    messageHandling = false;
    // Choosing the same car changes nothing, and link handling is turned back on.
    if (entry == carIndex) {
        messageHandling = true;
        return;
    }
    // Only a running song is faded out and restarted.
    const bool playing = engine.noisePlaying;
    if (playing) {
        engine.fadeOutNoise();
        engine.stopNoise(true);
    }
    const int previous = carIndex;
    carIndex = entry;
    if (!loadCar(entry)) {
        // The engine kept the previous car: so does the page.
        carIndex = previous;
        carCombo.setSelectedId(previous + 1, juce::dontSendNotification);
    }
    // The settings are applied whether or not the load succeeded, so the page's headphone and
    // subwoofer controls are written over the car's values.
    applySettingsToEngine();
    updateFromParameters();
    messageHandling = true;
    if (playing) {
        setPlaybackSettings();
        engine.setNoiseSettings(engine.projectImage.noise);
        engine.fadeInNoise();
        engine.startNoise();
    }
    // A second refresh shows the restarted playback.
    updateFromParameters();
}

void YLMOComponent::chooseSong(int entry)
{
    if (entry == songIndex)
        return;
    songIndex = entry;
    if (entry != loadedSong) {
        if (engine.noisePlaying) {
            engine.fadeOutNoise();
            // The own-file entry has nothing to load here, so a running song is only stopped.
            if (entry == ownFileSong) {
                engine.stopNoise(false);
            } else {
                engine.stopNoise(true);
                loadSong(entry);
                engine.fadeInNoise();
                engine.startNoise();
            }
        } else {
            // When nothing plays, the song is only loaded, ready for the next start.
            loadSong(entry);
        }
    }
    updateFromParameters();
}

void YLMOComponent::chooseRoad(int entry)
{
    if (entry == roadIndex)
        return;
    roadIndex = entry;
    // Road noise is stopped and restarted around the load only when it is playing.
    if (engine.demoPlaying) {
        engine.fadeOutDemo();
        engine.stopDemo();
        loadRoadNoise(roadIndex);
        engine.fadeInDemo();
        engine.startDemo();
    } else {
        loadRoadNoise(roadIndex);
    }
    updateFromParameters();
}

void YLMOComponent::chooseSpeed(int entry)
{
    const int old = speedIndex;
    if (entry == old)
        return;
    // Speed 0 is Off. Leaving it starts the road noise and going to it stops it; between two other
    // speeds, only the source changes.
    if (old == 0 && entry != 0) {
        engine.fadeInDemo();
        engine.startDemo();
    } else if (old != 0 && entry == 0) {
        // The engine fades and stops only a running road noise.
        engine.fadeOutDemo();
        engine.stopDemo();
    }
    speedIndex = entry;
    engine.setDemoSource(entry, roadTrim);
    updateFromParameters();
}

void YLMOComponent::chooseSeat(int id)
{
    qly_noise_settings& n = engine.projectImage.noise;
    // Seat ids are seat + 1, so selecting the current seat again does nothing.
    const int seat = id - 1;
    if (seat == n.auralization_select)
        return;
    const bool playing = engine.noisePlaying;
    if (playing) {
        engine.fadeOutNoise();
        engine.stopNoise(true);
    }
    n.auralization_select = seat;
    engine.setNoiseSettings(n);
    // The new seat's auralization is prepared after its settings are pushed and before any
    // restart.
    engine.prepareAuralization();
    if (playing) {
        engine.fadeInNoise();
        engine.startNoise();
    }
    updateFromParameters();
}

void YLMOComponent::choosePreset(int id)
{
    qly_main_settings& main = engine.projectImage.main;
    // Reselecting the tool item while no project preset is active changes nothing.
    if (main.preset == -1 && id == toolPresetId)
        return;
    // Any other id selects preset id - 1 and reapplies the page's headphone settings on top of it.
    main.preset = id - 1;
    engine.selectPreset(main.preset);
    applySettingsToEngine();
    updateFromParameters();
}

// ---- Listener callbacks ------------------------------------------------------------------

void YLMOComponent::mouseUp(const juce::MouseEvent& e)
{
    juce::Component* c = e.eventComponent;
    // Only a release on the output box or one of its children rescans the devices, so the list is
    // current.
    if (c == nullptr || !(c == &outputCombo || outputCombo.isParentOf(c)))
        return;
    engine.scanAudioDevices(engine.projectImage);
    updateFromParameters();
}

void YLMOComponent::buttonClicked(juce::Button* button)
{
    if (button == &plusButton || button == &minusButton) {
        // Volume moves in steps of 5 within 0..100, so a plus at step 98 gives 100.
        volumeStep = button == &plusButton ? std::min(volumeStep + 5, 100) : std::max(volumeStep - 5, 0);
        writeVolume();
        updateFromParameters();
    } else if (button == &hpEqToggle || button == &stereoToggle) {
        applySettingsToEngine();
        updateFromParameters();
    } else if (button == &subwooferToggle) {
        subwoofer = subwooferToggle.getToggleState() ? 1 : 0;
        applySettingsToEngine();
        updateFromParameters();
    } else if (button == &kvhtToggle || button == &ecoToggle || button == &carToggle || button == &arncToggle
               || button == &esgToggle) {
        // One branch serves five toggles by binding flag to the clicked toggle's page field. Here
        // they change only page fields; setPlaybackSettings and the link replies read them later.
        int& flag = button == &kvhtToggle  ? headTracker
                    : button == &ecoToggle ? eco
                    : button == &carToggle ? carFlag
                    : button == &arncToggle ? arnc
                                            : esg;
        flag = button->getToggleState() ? 1 : 0;
        updateFromParameters();
    } else if (button == &aboutButton) {
        engine.showAbout();
        updateFromParameters();
    } else if (button == &startStopButton) {
        startStopClicked();
    } else if (button == &fileButton) {
        // A running song is stopped before the file dialog opens.
        if (engine.noisePlaying) {
            engine.fadeOutNoise();
            engine.stopNoise(false);
        }
        // On success the own-file entry becomes both chosen and loaded; if no file is chosen,
        // nothing counts as loaded.
        if (engine.chooseAudioInputFile())
            songIndex = loadedSong = ownFileSong;
        else
            loadedSong = -1;
        updateFromParameters();
    } else if (button == &backButton || button == &forwardButton) {
        // Each skip button moves 10 s and keeps the loop.
        skip(button == &forwardButton ? 10.0 : -10.0);
        updateFromParameters();
    } else if (button == &setDataButton) {
        // The dialog starts at the stored folder, and an empty path means it was cancelled.
        const std::string path = engine.ui.chooseFolder("Please select input directory...",
                                                        engine.preferences.getLastYLMODirectory().toStdString());
        if (!path.empty()) {
            dataFolder = juce::File(juce::String::fromUTF8(path.c_str()));
            // The folder is stored first, because restoreDataDirectory reads it back from the
            // preferences.
            engine.preferences.setLastYLMODirectory(dataFolder.getFullPathName());
            restoreDataDirectory();
        }
        updateFromParameters();
    }
}

void YLMOComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &volumeSlider) {
        volumeStep = (int) volumeSlider.getValue();
        writeVolume();
    } else if (slider == &referenceGainSlider) {
        applySettingsToEngine();
    } else if (slider == &yawSlider || slider == &pitchSlider || slider == &rollSlider) {
        // A change to any one angle slider sends all three angles.
        engine.setHeadOrientation((float) yawSlider.getValue(), (float) pitchSlider.getValue(),
                                  (float) rollSlider.getValue());
    } else if (slider == &balanceSlider) {
        // The tone sliders store page fields only; link replies report them.
        balance = (int) balanceSlider.getValue();
    } else if (slider == &bassSlider) {
        bass = (int) bassSlider.getValue();
    } else if (slider == &trebleSlider) {
        treble = (int) trebleSlider.getValue();
    } else if (slider == &transportSlider) {
        // The slider seeks, then only the times are redrawn. Redrawing the range would move the
        // loop thumbs while they are being dragged.
        demo_ui::seekTo(engine, transportSlider, transportSlider.getValue());
        updateTransport(false);
    } else if (slider == &roadTrimSlider) {
        roadTrim = (float) roadTrimSlider.getValue();
        engine.setDemoSource(speedIndex, roadTrim);
    }
}

void YLMOComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box == &outputCombo) {
        qly_measurement_settings& m = engine.projectImage.measurement;
        if (engine.noisePlaying) {
            // The output cannot change while a song plays, so the box is put back on the current
            // device.
            outputCombo.setSelectedId(m.hp_output_device_entry + 1, juce::dontSendNotification);
            return;
        }
        // Without playback, the selected id - 1 becomes the device index and the engine switches
        // to it.
        m.hp_output_device_entry = outputCombo.getSelectedId() - 1;
        engine.setAudioDevices(m);
    } else if (box == &presetCombo) {
        // Preset and seat pass their ids, while car, song, road and speed pass entry = id - 1.
        choosePreset(presetCombo.getSelectedId());
    } else if (box == &seatCombo) {
        chooseSeat(seatCombo.getSelectedId());
    } else if (box == &carCombo) {
        chooseCar(carCombo.getSelectedId() - 1);
    } else if (box == &songCombo) {
        chooseSong(songCombo.getSelectedId() - 1);
    } else if (box == &roadCombo) {
        chooseRoad(roadCombo.getSelectedId() - 1);
    } else if (box == &speedCombo) {
        chooseSpeed(speedCombo.getSelectedId() - 1);
    }
}

void YLMOComponent::labelTextChanged(juce::Label* label)
{
    // Any edit of a shelf field reapplies all the headphone settings.
    if (label == &lsGainField || label == &lsFreqField || label == &hsGainField || label == &hsFreqField)
        applySettingsToEngine();
}

// ---- Endpoints -------------------------------------------------------------------------------

void YLMOComponent::endpointEdited(int endpoint, int field, const juce::String& text)
{
    // Preference keys, one row per endpoint (0 for VR, 1 for DSP) and one column per field.
    static const char* const keys[2][3] = {{"lastIPAddress", "lastSendPort", "lastReceivePort"},
                                           {"lastIPAddress2", "lastSendPort2", "lastReceivePort2"}};
    if (field == 0) {
        (endpoint == 0 ? engine.oscAddress : engine.oscAddress2) = text;
        engine.preferences.setValue(keys[endpoint][0], text);
    } else {
        int& port = endpoint == 0 ? (field == 1 ? engine.oscSendPort : engine.oscReceivePort)
                                  : (field == 1 ? engine.oscSendPort2 : engine.oscReceivePort2);
        port = portFromText(text);
        // The port parsed by portFromText is stored, not the raw text.
        engine.preferences.setValue(keys[endpoint][field], juce::String(port));
    }
    // Every edit, address or port, shows the restart warning.
    showWarning("Please restart application once all new connection parameters have been set.");
}

void YLMOComponent::showWarning(const juce::String& text)
{
    engine.ui.alertAsync(zor::ui::Icon::Warning, kTitle, text.toStdString(), "OK");
}

void YLMOComponent::connectOnce(juce::OSCSender& sender, bool& attempted, bool& connected, const juce::String& address,
                                int port)
{
    // Only the first call tries to connect; later calls keep that result, even a failure.
    if (attempted)
        return;
    // A port outside 1..65535 names no peer.
    connected = port >= 1 && port <= 65535 && sender.connect(address, port);
    if (!connected)
        showWarning("Error: could not connect to UDP port " + juce::String(port) + " for sending.");
    attempted = true;
}

void YLMOComponent::sendToVrInt(const juce::String& name, int value)
{
    // Sends only after a successful connect, and send errors are not checked.
    if (vrAttempted && vrConnected)
        vrSender.send(juce::OSCAddressPattern("/kestrovan/" + name), (juce::int32) value);
}

void YLMOComponent::sendToVrString(const juce::String& name, const juce::String& value)
{
    if (vrAttempted && vrConnected)
        vrSender.send(juce::OSCAddressPattern("/kestrovan/" + name), value);
}

void YLMOComponent::sendDspParametersChunk(const juce::String& text)
{
    // A failed send sets sendFailed, which is reported once the transfer ends.
    if (dspAttempted && dspConnected && !dspSender.send(juce::OSCAddressPattern("/kestrovan/dsp_params"), text))
        sendFailed = true;
}

void YLMOComponent::sendDspInt(const juce::String& name, int value)
{
    if (dspConnected && !dspSender.send(juce::OSCAddressPattern("/kestrovan/" + name), (juce::int32) value))
        sendFailed = true;
}

// ---- Received messages -----------------------------------------------------------------------

namespace {

link_message::Request decodeMessage(const juce::OSCMessage& m)
{
    std::vector<link_message::Argument> args;
    for (const juce::OSCArgument& a : m) {
        link_message::Argument arg;
        // Only int32, float32 and string values are copied. Other types keep their tag with zero
        // values, so decode matches them to no entry.
        arg.type = a.getType();
        if (a.isInt32())
            arg.i = a.getInt32();
        else if (a.isFloat32())
            arg.f = a.getFloat32();
        else if (a.isString())
            arg.s = a.getString().toStdString();
        args.push_back(std::move(arg));
    }
    return link_message::decode(m.getAddressPattern().toString().toStdString(), args);
}

}  // namespace

void YLMOComponent::oscMessageReceived(const juce::OSCMessage& message)
{
    // Messages are dropped until a data folder is restored. inProgress also drops any message that
    // arrives while another is still being handled.
    if (!messageHandling || inProgress > 0)
        return;
    ++inProgress;
    const link_message::Request r = decodeMessage(message);
    // Transfer addresses go to their own handler, which decodes the message again.
    if (link_message::isDspTransfer(r.kind)) {
        handleDspParametersMessage(message);
    } else {
        // The VR sender is connected before the request, so the handler's replies can be sent.
        connectOnce(vrSender, vrAttempted, vrConnected, engine.oscAddress, engine.oscSendPort);
        handleVrRequest(r);
    }
    --inProgress;
}

void YLMOComponent::selectFromLink(juce::ComboBox& box, int count, int n, void (YLMOComponent::*choose)(int))
{
    // An n outside 0..count - 1 is ignored. The box is set silently and the choose method called
    // directly, as comboBoxChanged would for a user's choice.
    if (n < 0 || n >= count)
        return;
    box.setSelectedId(n + 1, juce::dontSendNotification);
    (this->*choose)(n);
}

void YLMOComponent::handleVrRequest(const link_message::Request& r)
{
    using link_message::Kind;
    const int n = r.index;
    switch (r.kind) {
        case Kind::FullSync:
            sendFullReply();
            break;
        case Kind::IndexSeat:
        case Kind::IndexPreset: {
            juce::ComboBox& box = r.kind == Kind::IndexSeat ? seatCombo : presetCombo;
            // Seat and preset lists skip entries that are off, so n counts items. comboBoxChanged
            // then reads back the id of the selected item.
            if (n >= 0 && n < box.getNumItems()) {
                box.setSelectedItemIndex(n, juce::dontSendNotification);
                comboBoxChanged(&box);
            }
            break;
        }
        case Kind::IndexSpeed:
            selectFromLink(speedCombo, speedCount, n, &YLMOComponent::chooseSpeed);
            break;
        case Kind::IndexRoad:
            selectFromLink(roadCombo, roadCount, n, &YLMOComponent::chooseRoad);
            // The reply includes the new speed list, since loadRoadNoise rebuilt it for the new
            // road.
            sendListReply("speed", listNames(speedNames.data(), speedCount), speedIndex);
            sendToVrInt("all-sent", 0);
            break;
        case Kind::IndexSong: {
            selectFromLink(songCombo, songCount, n, &YLMOComponent::chooseSong);
            float length = 10.0f, position = 0.0f;
            // The defaults of 10 s and 0 s stand if the engine leaves the values unchanged.
            engine.getPlaybackTimes(&length, &position, nullptr, nullptr, nullptr);
            sendToVrInt("song-length", (int) length);
            sendToVrInt("song-position", (int) position);
            sendToVrInt("all-sent", 0);
            break;
        }
        case Kind::IndexCar:
            selectFromLink(carCombo, carCount, n, &YLMOComponent::chooseCar);
            // A car change rebuilds the seat and preset boxes during its refresh, so both lists
            // are sent again.
            sendListReply("seat", comboTexts(seatCombo), seatCombo.getSelectedItemIndex());
            sendListReply("preset", comboTexts(presetCombo), presetCombo.getSelectedItemIndex());
            sendToVrInt("all-sent", 0);
            break;
        case Kind::AudioStart:
        case Kind::AudioStop: {
            // The engine's flag tells whether a song plays; a button left on by
            // a playback that ended by itself still counts for the stop.
            const bool start = r.kind == Kind::AudioStart;
            const bool act = start ? !engine.noisePlaying : (engine.noisePlaying || startStopButton.getToggleState());
            if (act) {
                startStopButton.setToggleState(start, juce::dontSendNotification);
                buttonClicked(&startStopButton);
            }
            break;
        }
        case Kind::Volume:
            // decode has already clamped the value to 0..100. The step truncates it, so 42.7
            // becomes 42.
            volumeSlider.setValue(r.value, juce::dontSendNotification);
            volumeStep = (int) r.value;
            writeVolume();
            break;
        case Kind::Balance:
            balanceSlider.setValue(r.value, juce::dontSendNotification);
            // The cast truncates toward zero, so a balance of -3.9 becomes -3.
            balance = (int) r.value;
            break;
        case Kind::Bass:
            bassSlider.setValue(r.value, juce::dontSendNotification);
            bass = (int) r.value;
            break;
        case Kind::Treble:
            trebleSlider.setValue(r.value, juce::dontSendNotification);
            treble = (int) r.value;
            break;
        case Kind::Arnc:
        case Kind::Esg:
            (r.kind == Kind::Arnc ? arncToggle : esgToggle).setToggleState(r.on, juce::dontSendNotification);
            (r.kind == Kind::Arnc ? arnc : esg) = r.on ? 1 : 0;
            break;
        case Kind::SkipForwards:
        case Kind::SkipBackwards:
            skip(r.kind == Kind::SkipForwards ? 10.0 : -10.0);
            break;
        case Kind::EulerYaw:
            lastYaw = r.value;
            yawSlider.setValue(r.value, juce::dontSendNotification);
            // Orientation is applied only for the sequence yaw, pitch, roll in that order. Yaw
            // sets step 1, pitch after yaw sets 2, and roll at step 2 sends all three angles.
            orientationStep = 1;
            break;
        case Kind::EulerPitch:
            lastPitch = r.value;
            pitchSlider.setValue(r.value, juce::dontSendNotification);
            // A pitch without a yaw just before it resets the sequence, so the next roll moves
            // only its slider.
            orientationStep = orientationStep == 1 ? 2 : 0;
            break;
        case Kind::EulerRoll:
            lastRoll = r.value;
            rollSlider.setValue(r.value, juce::dontSendNotification);
            if (orientationStep == 2)
                engine.setHeadOrientation(lastYaw, lastPitch, lastRoll);
            orientationStep = 0;
            break;
        default:
            break;
    }
}

juce::StringArray YLMOComponent::comboTexts(const juce::ComboBox& box) const
{
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add(box.getItemText(i));
    return texts;
}

juce::StringArray YLMOComponent::listNames(const juce::String* names, int count) const
{
    juce::StringArray list;
    for (int i = 0; i < count; ++i)
        list.add(names[i]);
    return list;
}

void YLMOComponent::sendListReply(const juce::String& name, const juce::StringArray& names, int index)
{
    // Sends the count, then each name, then the index. For "car" the messages are n-cars, name-car
    // for each entry, and index-car.
    sendToVrInt("n-" + name + "s", names.size());
    for (const juce::String& entry : names)
        sendToVrString("name-" + name, entry);
    sendToVrInt("index-" + name, index);
}

int YLMOComponent::songPositionSeconds() const
{
    const PlaybackFile& file = qly_playback_file;
    const float rate = engineState().project.measurement.sfreq_Hz;
    // Without a loaded file or a usable rate, the position is 0.
    if (file.frames < 1 || rate <= 0.0f)
        return 0;
    // The position truncates to whole seconds, so 95.8 s is sent as 95.
    return (int) ((float) file.position.load() / rate);
}

void YLMOComponent::sendFullReply()
{
    sendListReply("car", listNames(carNames.data(), carCount), carIndex);
    sendListReply("seat", comboTexts(seatCombo), seatCombo.getSelectedItemIndex());
    sendListReply("preset", comboTexts(presetCombo), presetCombo.getSelectedItemIndex());
    sendListReply("song", listNames(songNames.data(), songCount), songIndex);
    sendListReply("speed", listNames(speedNames.data(), speedCount), speedIndex);
    sendListReply("road", listNames(roadNames.data(), roadCount), roadIndex);
    sendToVrInt("volume", volumeStep);
    sendToVrInt("balance", balance);
    sendToVrInt("bass", bass);
    sendToVrInt("treble", treble);
    sendToVrInt("arnc", arnc);
    sendToVrInt("esg", esg);
    const PlaybackFile& file = qly_playback_file;
    const float rate = engineState().project.measurement.sfreq_Hz;
    const bool loaded = file.frames >= 1 && rate > 0.0f;
    // Without a file, the length is the same 10 s that readTransport uses.
    sendToVrInt("song-length", loaded ? (int) ((float) file.frames / rate) : 10);
    sendToVrInt("song-position", loaded ? songPositionSeconds() : 0);
    // all-sent ends every reply sequence.
    sendToVrInt("all-sent", 0);
}

void YLMOComponent::timerCallback(int timerId)
{
    // Timer 0 redraws the times only; the range and loop are left alone.
    if (timerId == 0)
        updateTransport(false);
    else if (timerId == 1)
        sendToVrInt("song-position", songPositionSeconds());
}

// ---- Parameter export transfer -------------------------------------------------------------

juce::File YLMOComponent::sendFilePath()
{
    return QLYDelegate::dspParamsFolder().getChildFile("dsp_params_send_tmp.txt");
}

juce::File YLMOComponent::receiveFilePath()
{
    return QLYDelegate::dspParamsFolder().getChildFile("dsp_params_receive_tmp.txt");
}

int YLMOComponent::writeExport(juce::File& file)
{
    // The path is set before the export is written. sendDspParameters treats the engine's return
    // value 0 as success.
    file = sendFilePath();
    return engine.writeDspParamsFile();
}

void YLMOComponent::sendDspParameters()
{
    connectOnce(dspSender, dspAttempted, dspConnected, engine.oscAddress2, engine.oscSendPort2);
    // The flag is reset here, so only this transfer's send failures are reported.
    sendFailed = false;
    juce::File exportFile;
    // The export file is opened only when writing it returned 0, and only through the folder
    // checks of private_files.
    std::FILE* file = writeExport(exportFile) == 0 ? private_files::openForReading(exportFile) : nullptr;
    if (file == nullptr) {
        showWarning("Error: could not open temprorary file for sending parameters.");
        return;
    }
    if (dspAttempted)
        sendDspInt("dsp_params_start", 1);
    int chunks = 0;
    bool finished = false;
    while (!finished) {
        juce::String chunk;
        char line[64];
        // Each chunk takes up to 100 fgets calls of at most 63 bytes each, so a longer line is
        // split across calls and may span two chunks. Each chunk is sent as one OSC string.
        for (int read = 0; read < 100; ++read) {
            if (std::fgets(line, sizeof line, file) != nullptr)
                chunk += juce::String::fromUTF8(line);
            else
                finished = true;
        }
        // When the file ends exactly on a chunk boundary, or is empty, one last empty chunk is
        // still sent and counted.
        sendDspParametersChunk(chunk);
        ++chunks;
        // Waits at least a millisecond between chunks, and 100 ms after the last one before the
        // stop message.
        waitAtLeastMs(1);
    }
    std::fclose(file);
    waitAtLeastMs(100);
    if (dspAttempted)
        sendDspInt("dsp_params_stop", chunks);
    if (sendFailed)
        showWarning("Error: transmission of dsp_params was not successful.");
}

void YLMOComponent::handleDspParametersMessage(const juce::OSCMessage& message)
{
    using link_message::Kind;
    connectOnce(dspSender, dspAttempted, dspConnected, engine.oscAddress2, engine.oscSendPort2);
    const link_message::Request r = decodeMessage(message);
    if (r.kind == Kind::DspStart) {
        // A new start closes any earlier open receive file, and opening for writing empties the
        // file again.
        if (receiveFile != nullptr)
            std::fclose(receiveFile);
        receiveFile = private_files::openForWriting(receiveFilePath());
    } else if (r.kind == Kind::DspAck) {
        // An acknowledgement of 0 or -1 shows a warning; any other value is silent.
        if (r.index == 0)
            showWarning("Error: transmission of dsp_params was not successful.");
        else if (r.index == -1)
            showWarning("Error: transmitted dsp_params could not be read.");
    } else if (r.kind == Kind::DspChunk && receiveFile != nullptr) {
        // Chunks are written only after a start has opened the file, and each one is flushed at
        // once.
        std::fputs(r.text.c_str(), receiveFile);
        std::fflush(receiveFile);
    }
    // dsp_params_stop: nothing; the receive file stays open.
}
