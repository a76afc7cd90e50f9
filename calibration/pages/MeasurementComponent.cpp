/*
 * Builds the measurement page: microphone positions, audio devices, test-sweep settings and the
 * measure step, with a four-step guide that enables one group of controls at a time.
 * updateFromParameters fills every control from engine.projectImage.measurement without
 * notifications. Each handler writes the edited field back into that copy and passes the settings
 * to setMeasurementSettings. Changes to counts, layout, sweep settings and the microphone or
 * reference choice first ask confirmDiscard while a measurement exists, and put the control back
 * on Cancel. The page registers with the engine when built, and on destruction unregisters and
 * re-enables the measurement commands it may have held back.
 */
#include "MeasurementComponent.h"

#include "MeasurementLayouts.h"
#include "calibration/engine/EngineState.h"
#include "calibration/tuning/NameSlot.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr juce::uint32 pageColour = 0xff222222;
// Capacities that storeNames uses for the microphone and loudspeaker name slots.
constexpr int maxMicNames = QLY_PROJECT_MICS;
constexpr int maxSpeakerNames = QLY_PROJECT_SPKS;
constexpr float subOverheadUnused = 96.0f;   // above: no sub overhead in use

const char* const discardTitle = "Measuring";
const char* const discardMessage = "Are you sure you want to delete existing measurement?";

const char* const helpOffText
    = "Help gives you step-by-step guide through the process of making a \nmulti-point measurement.";
// Indexed by helpStep - 1: the four texts belong to steps 1..4.
const char* const helpStepTexts[] = {
    "Step 1:\nChoose the measurement microphone positions. \nYou can either select one of the presets or set up "
    "custom positions.",
    "Step 2:\nChoose the soundcard input with the microphone connected \nand the soundcard output connecting to Zor "
    "analog input.",
    "Step 3:\nUse test sweep to determine Zor volume setting and soundcard gains.\nLow cut is only used in the "
    "special case when a loudspeaker driver\ncan not handle low frequencies.",
    "Step 4:\nMake sure your measurement microphone is set up vertically (pointing \ntowards the ceiling). Place it "
    "at the first measurement position and \nstart measuring by clicking the Measure button.",
};
// Appended to the step 3 text only when subwoofers are set up.
const char* const subOverheadSentence
    = " If the subwoofer is clearly too loud\nrelative to the other loudspeakers, increase sub overhead.";

juce::Font regularFont(float size) { return juce::Font(size, juce::Font::plain).withTypefaceStyle("Regular"); }
juce::Font boldFont(float size) { return juce::Font(size, juce::Font::bold).withTypefaceStyle("Bold"); }

// Common set-up for every caption: 15 pt, right-aligned, not editable, and added to page as a
// visible child.
void setUpLabel(juce::Component& page, juce::Label& label, const char* name, const char* text)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    label.setFont(regularFont(15.0f));
    label.setJustificationType(juce::Justification::centredRight);
    label.setEditable(false, false, false);
    page.addAndMakeVisible(label);
}

void setUpHeader(juce::Component& page, juce::Label& label, const char* name, const char* text,
                 juce::Justification justification = juce::Justification::centredLeft)
{
    setUpLabel(page, label, name, text);
    label.setFont(boldFont(20.0f));
    label.setJustificationType(justification);
}

// Every slider gets the page as listener, but sliderValueChanged is empty, so slider edits take
// effect only in sliderDragEnded.
void setUpSlider(juce::Component& page, juce::Slider& slider, const char* name, double minimum, double maximum,
                 double interval, const char* suffix, juce::Slider::Listener* listener)
{
    slider.setName(name);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 20);
    slider.setRange(minimum, maximum, interval);
    slider.setTextValueSuffix(suffix);
    slider.addListener(listener);
    page.addAndMakeVisible(slider);
}

void setUpBox(juce::Component& page, juce::ComboBox& box, const char* name, juce::ComboBox::Listener* listener)
{
    box.setName(name);
    box.setEditableText(false);
    box.setJustificationType(juce::Justification::centredLeft);
    box.setTextWhenNothingSelected({});
    box.setTextWhenNoChoicesAvailable("(no choices)");
    box.addListener(listener);
    page.addAndMakeVisible(box);
}

void setUpButton(juce::Component& page, juce::Button& button, const char* name, const char* text,
                 juce::Button::Listener* listener)
{
    button.setName(name);
    button.setButtonText(text);
    button.addListener(listener);
    page.addAndMakeVisible(button);
}

// setEditable(true, true, false) opens the field on a single or double click and keeps the typed
// text when focus is lost. Edits arrive in labelTextChanged.
void setUpCountField(juce::Component& page, LabelValue& field, juce::Label::Listener* listener)
{
    field.setFont(regularFont(15.0f));
    field.setJustificationType(juce::Justification::centred);
    field.setEditable(true, true, false);
    field.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    field.setExplicitFocusOrder(1);
    field.addListener(listener);
    page.addAndMakeVisible(field);
}

void setUpNamesEditor(juce::Component& page, juce::TextEditor& editor, juce::TextEditor::Listener* listener)
{
    editor.setName("labels text editor");
    editor.setMultiLine(false);
    editor.setReturnKeyStartsNewLine(false);
    editor.setReadOnly(false);
    editor.setText({}, false);
    editor.addListener(listener);
    page.addAndMakeVisible(editor);
}

// `format` holds one "%4.1f".
juce::String peakText(const char* format, float level)
{
    char text[64];
    // The level passes through zor::ui::unsignedZero with 1 as given before formatting; snprintf
    // cuts any text longer than the 64-byte buffer.
    std::snprintf(text, sizeof text, format, zor::ui::unsignedZero(level, 1));
    return text;
}

// Used for every count read from the settings, so a negative or oversized count only limits loops
// to 0..capacity.
int clampCount(int n, int capacity) { return std::clamp(n, 0, capacity); }

}  // namespace

// e is dereferenced at once and so must not be null. The three count fields get their ranges below
// and again on every refresh.
MeasurementComponent::MeasurementComponent(QLYDelegate* e)
    : engine(*e),
      micCountField("Number of microphone positions", {}, {}),
      speakerCountField("Number of loudspeaker positions", {}, {}),
      inputOffsetField("Number of loudspeaker positions", {}, {})
{
    setName("MeasurementComponent");

    // ---- Guide ----
    setUpLabel(*this, helpText, "help text", "");
    helpText.setFont(regularFont(20.0f));
    helpText.setJustificationType(juce::Justification::topLeft);
    // Same background as the page, so the guide text sits on a plain panel.
    helpText.setColour(juce::Label::backgroundColourId, juce::Colour(pageColour));
    helpText.setBounds(232, 20, 644, 128);
    setUpButton(*this, helpButton, "help button", "Help", this);
    helpButton.setBounds(16, 20, 212, 24);
    setUpButton(*this, nextButton, "next button", "Next", this);
    nextButton.setBounds(128, 52, 100, 24);
    setUpButton(*this, cancelButton, "cancel button", "Cancel", this);
    cancelButton.setBounds(16, 52, 100, 24);

    // ---- Measurement positions ----
    setUpHeader(*this, positionsLabel, "measurement positions label", "Measurement Positions");
    positionsLabel.setBounds(12, 96, 240, 24);
    setUpBox(*this, positionsBox, "measurement positions combo box", this);
    positionsBox.setTooltip("choose measurement positions");
    // The item id is the preset + 1. Custom is id 1 (preset 0) but is listed last, after the
    // separator. Ids 2..7 are layouts 1..6, which have pictures.
    positionsBox.addItem("Standard", 2);
    positionsBox.addItem("Sweet Spot at Wall", 3);
    positionsBox.addItem("Standard (left open)", 4);
    positionsBox.addItem("Standard (right open)", 5);
    positionsBox.addItem("Sweet Spot at Wall (left open)", 6);
    positionsBox.addItem("Sweet Spot at Wall (right open)", 7);
    positionsBox.addSeparator();
    positionsBox.addItem("Custom", 1);
    positionsBox.setBounds(16, 128, 200, 24);
    positionsImage.setName("measurement positions image");
    positionsImage.setButtonText({});
    addAndMakeVisible(positionsImage);
    // The picture shares its area with the custom name editor and count field;
    // updateFromParameters shows one or the other.
    positionsImage.setBounds(12, 164, 860, 450);
    setUpNamesEditor(*this, micNamesEditor, this);
    micNamesEditor.setTooltip("Microphone Positions to measure, separated by commas");
    micNamesEditor.setBounds(16, 160, 392, 24);
    setUpCountField(*this, micCountField, this);
    micCountField.setRange(1, 32, 1, 1);
    micCountField.setBounds(416, 160, 50, 24);
    setUpHeader(*this, speakerPositionsLabel, "loudspeaker positions label", "Loudspeaker Positions");
    speakerPositionsLabel.setBounds(12, 256, 216, 24);
    setUpNamesEditor(*this, speakerNamesEditor, this);
    speakerNamesEditor.setBounds(16, 288, 392, 24);
    setUpCountField(*this, speakerCountField, this);
    speakerCountField.setRange(1, 16, 1, 1);
    speakerCountField.setBounds(416, 288, 50, 24);
    setUpBox(*this, micsPerPositionBox, "ninput combo box", this);
    // The stored value is id - 1, which is 0, 1 or a microphone count of 2, 4, 6 or 8. The
    // calculateGainsButton branch takes that count as its number of microphones.
    micsPerPositionBox.addItem("1 Measurement Microphone", 1);
    micsPerPositionBox.addItem("Microphone at each position", 2);
    micsPerPositionBox.addItem("2 Measurement Microphones", 3);
    micsPerPositionBox.addItem("4 Measurement Microphones", 5);
    micsPerPositionBox.addItem("6 Measurement Microphones", 7);
    micsPerPositionBox.addItem("8 Measurement Microphones", 9);
    micsPerPositionBox.setBounds(172, 160, 236, 24);
    setUpBox(*this, referenceSpeakerBox, "noutput combo box", this);
    referenceSpeakerBox.addItem("1 Reference Spk", 1);
    referenceSpeakerBox.addItem("Spk at each position", 2);
    referenceSpeakerBox.addItem("Spk at each position, measure separately", 3);
    referenceSpeakerBox.setBounds(172, 316, 236, 24);

    // ---- Audio devices ----
    setUpHeader(*this, audioDevicesLabel, "audio devices label", "Audio Devices", juce::Justification::centredRight);
    setUpLabel(*this, inputLabel, "input label", "Input");
    setUpBox(*this, inputDeviceBox, "input combo box", this);
    inputDeviceBox.setTooltip("Input device (from microphone)");
    setUpLabel(*this, outputLabel, "output label", "Output");
    setUpBox(*this, outputDeviceBox, "output combo box", this);
    outputDeviceBox.setTooltip("Output device (to loudspeakers)");
    setUpLabel(*this, inputOffsetLabel, "sweep length label", "Input Channel Offset");
    setUpCountField(*this, inputOffsetField, this);
    inputOffsetField.setRange(0, 128, 1, 1);
    setUpLabel(*this, headphonesLabel, "output label", "Headphones");
    setUpBox(*this, headphoneDeviceBox, "output combo box", this);
    headphoneDeviceBox.setTooltip("Output device (to headphones)");
    setUpButton(*this, asioToggle, "asio toggle button", "ASIO devices", this);
    // Listens to the boxes and their children, so that mouseUp can rescan the devices when one of
    // them is clicked.
    for (juce::ComboBox* box : { &inputDeviceBox, &outputDeviceBox, &headphoneDeviceBox })
        box->addMouseListener(this, true);

    // ---- Sweep settings and test sweep ----
    setUpHeader(*this, settingsLabel, "settings label", "Settings");
    setUpLabel(*this, outGainLabel, "out gain label", "Out Gain");
    // Gain sliders are in whole dB. Sweep length and pad move in half-second steps, and low cut
    // moves in 10 Hz steps up to 4000 Hz.
    setUpSlider(*this, outGainSlider, "out gain slider", -60, 0, 1, " dB", this);
    setUpLabel(*this, sweepGainLabel, "sweep gain label", "Sweep Gain");
    setUpSlider(*this, sweepGainSlider, "sweep gain slider", -40, 6, 1, " dB", this);
    setUpLabel(*this, sweepLengthLabel, "sweep length label", "Sweep Length");
    setUpSlider(*this, sweepLengthSlider, "sweep length slider", 1, 6, 0.5, " s", this);
    setUpLabel(*this, sweepPadLabel, "sweep pad label", "Sweep Pad");
    setUpSlider(*this, sweepPadSlider, "sweep pad slider", 1, 4, 0.5, " s", this);
    setUpLabel(*this, waitTestSweepLabel, "wait test sweep label", "Wait before\ntest sweep");
    setUpSlider(*this, waitTestSweepSlider, "wait test sweep slider", 0, 10, 1, " s", this);
    setUpLabel(*this, subOverheadLabel, "sub overhead label", "Sub Overhead");
    setUpSlider(*this, subOverheadSlider, "sub overhead slider", -20, 20, 0.5, " dB", this);
    setUpLabel(*this, speakerLabel, "spk label", "Loudspeaker\n");
    setUpBox(*this, speakerBox, "speaker combo box", this);
    setUpLabel(*this, lowCutLabel, "low cut label", "Low Cut");
    setUpSlider(*this, lowCutSlider, "low cut slider", 0, 4000, 10, " Hz", this);
    setUpLabel(*this, speakerGainLabel, "spk gain label", "Gain");
    setUpSlider(*this, speakerGainSlider, "spk gain slider", -30, 10, 1, " dB", this);
    setUpLabel(*this, testSweepLabel, "test sweep label", "Test Sweep");
    testSweepLabel.setFont(boldFont(15.0f));
    testSweepLabel.setJustificationType(juce::Justification::centredLeft);
    setUpButton(*this, testSweepButton, "test sweep", "Start", this);
    // Both read-outs start with peakInitial; later refreshes replace the text through
    // showPeakLevel.
    setUpLabel(*this, sweepPeakLabel, "peak label", peakInitial);

    // ---- Measure ----
    setUpHeader(*this, measureLabel, "measure label", "Measure");
    setUpLabel(*this, roomLabel, "room label", "Select room");
    setUpBox(*this, roomBox, "room combo box", this);
    setUpLabel(*this, waitLabel, "wait label", "Wait before\nmeasuring");
    setUpSlider(*this, waitSlider, "wait slider", 0, 10, 1, " s", this);
    setUpButton(*this, measureButton, "new measurement button", "Measure", this);
    setUpLabel(*this, measurePeakLabel, "peak label", peakInitial);

    // ---- Loudspeaker setup and microphone calibration ----
    setUpHeader(*this, speakerSetupLabel, "spk setup positions label", "Loudspeaker Setup");
    speakerSetupLabel.setBounds(260, 96, 240, 24);
    setUpBox(*this, speakerSetupBox, "spk setup combo box", this);
    speakerSetupBox.setTooltip("choose loudspeaker setup");
    speakerSetupBox.addItem("Stereo", 1);
    speakerSetupBox.addItem("Stereo + 1 Sub", 2);
    speakerSetupBox.addItem("Stereo + 2 Subs", 3);
    speakerSetupBox.addItem("Stereo with Active XO", 4);
    speakerSetupBox.setBounds(264, 128, 200, 24);
    setUpButton(*this, splCalibrateButton, "test sweep", "SPL Calibrate", this);
    splCalibrateButton.setBounds(116, 577, 104, 24);
    setUpLabel(*this, splOffsetLabel, "spl offset label", "- dB");
    splOffsetLabel.setJustificationType(juce::Justification::centredLeft);
    splOffsetLabel.setBounds(228, 577, 60, 24);
    setUpHeader(*this, micCalibrationLabel, "microphone calibration label", "Microphone Calibration");
    micCalibrationLabel.setBounds(12, 388, 240, 24);
    setUpBox(*this, micBox, "microphone combo box", this);
    micBox.setBounds(120, 421, 288, 24);
    setUpLabel(*this, micLabel, "mic label", "Microphone\n");
    micLabel.setBounds(18, 421, 92, 24);
    setUpLabel(*this, micGainLabel, "mic gain label", "Gain");
    micGainLabel.setBounds(92, 449, 62, 24);
    setUpSlider(*this, micGainSlider, "mic gain slider", -6, 6, 0.1, " dB", this);
    micGainSlider.setBounds(158, 449, 250, 24);
    setUpLabel(*this, referenceSplLabel, "spl calibrator label", "Reference SPL");
    referenceSplLabel.setBounds(56, 541, 102, 24);
    setUpSlider(*this, referenceSplSlider, "spl calibrator slider", 90, 110, 1, " dB", this);
    referenceSplSlider.setBounds(162, 541, 250, 24);
    setUpLabel(*this, calibratorLabel, "spl calibrator label", "Microphone Calibrator");
    calibratorLabel.setBounds(28, 512, 148, 24);
    setUpButton(*this, calculateGainsButton, "calculate mic gains", "Calculate Correction Gains", this);
    calculateGainsButton.setBounds(164, 480, 184, 20);
    setUpButton(*this, loadMicCalibrationButton, "load mic params", "Load mic cal data", this);
    loadMicCalibrationButton.setBounds(28, 630, 160, 24);
    setUpButton(*this, useMicCalibrationToggle, "toggle button", "Use mic cal data", this);
    useMicCalibrationToggle.setBounds(196, 630, 160, 24);

    // Built for this program's set-ups but not offered.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &speakerPositionsLabel, &speakerNamesEditor, &speakerCountField, &micsPerPositionBox,
             &referenceSpeakerBox, &asioToggle, &outGainLabel, &outGainSlider, &sweepGainLabel, &sweepGainSlider,
             &speakerSetupLabel, &speakerSetupBox, &splCalibrateButton, &splOffsetLabel, &micCalibrationLabel,
             &micBox, &micLabel, &micGainLabel, &micGainSlider, &referenceSplLabel, &referenceSplSlider,
             &calibratorLabel, &calculateGainsButton })
        c->setVisible(false);
    // A project with software_type 2000 hides the room choice altogether.
    if (engine.projectImage.software_type == 2000)
    {
        roomLabel.setVisible(false);
        roomBox.setVisible(false);
    }
    // Replaces the tooltip set above for the output box.
    outputDeviceBox.setTooltip("Output device (to Zor left input)");

    // The two buttons run the engine's commands through the application's
    // command manager (none when the engine has no application around it).
    if (auto* commands = engine.shell != nullptr ? engine.shell->getCommandManager() : nullptr)
    {
        // true lets the framework build each button's tooltip from its command. The clicks still
        // reach buttonClicked, where measureButton ends the guide.
        testSweepButton.setCommandToTrigger(commands, QLYDelegate::cmdTestSweep, true);
        measureButton.setCommandToTrigger(commands, QLYDelegate::cmdMeasure, true);
    }

    // Guide off, so the refresh below enables every group.
    helpStep = 0;
    updateFromParameters();
    setSize(600, 750);
    asioToggle.setVisible(false);
    // Registered last, once every control exists and holds its value.
    engine.registerComponent(this);
}

MeasurementComponent::~MeasurementComponent()
{
    // The engine outlives the window's content in some shut-downs: leave its
    // slot empty, and the commands free of the guide.
    engine.unregisterComponent(this);
    // Passing true, true releases both commands that enableControlGroups may have held back during
    // the guide.
    engine.setMeasurementCommandsEnabled(true, true);
}

// A measurement exists while the engine state's measurement buffer holds any data.
bool MeasurementComponent::measurementExists() const { return !engineState().measurementBuffer.empty(); }

bool MeasurementComponent::confirmDiscard()
{
    // True only when the user picks Continue.
    return engine.ui.okCancel(zor::ui::Icon::Info, discardTitle, discardMessage, "Continue", "Cancel");
}

// ---- Refresh ----------------------------------------------------------------------

void MeasurementComponent::updateFromParameters()
{
    const qly_project& p = engine.projectImage;
    const qly_measurement_settings& m = p.measurement;

    // The guide.
    helpText.setEnabled(true);
    // helpStep 0 means the guide is off. Steps 1..4 pick the step text and enable only the group
    // bit 1 << (step - 1); for example, step 3 passes mask 4.
    if (helpStep == 0)
    {
        helpButton.setEnabled(true);
        nextButton.setVisible(false);
        cancelButton.setVisible(false);
        enableControlGroups(allGroups);
        helpText.setText(helpOffText, juce::dontSendNotification);
    }
    else
    {
        helpButton.setEnabled(false);
        nextButton.setVisible(true);
        cancelButton.setVisible(true);
        enableControlGroups(1u << (helpStep - 1));
        juce::String text = helpStepTexts[helpStep - 1];
        if (helpStep == 3 && m.subs != 0)
            text << subOverheadSentence;
        helpText.setText(text, juce::dontSendNotification);
    }
    // While a measurement exists, the guide can't be started and its text is greyed out, whatever
    // the step.
    if (measurementExists())
    {
        helpButton.setEnabled(false);
        helpText.setEnabled(false);
    }

    // 1. Layout.
    positionsBox.setSelectedId(m.mic_pos_preset + 1, juce::dontSendNotification);
    // Presets 1..6 have pictures. Custom (0), or any other value, shows the name editor and count
    // field instead.
    if (m.mic_pos_preset >= 1 && m.mic_pos_preset <= 6)
    {
        showLayoutPicture(m.mic_pos_preset);
        positionsImage.setVisible(true);
        micCountField.setVisible(false);
        micNamesEditor.setVisible(false);
    }
    else
    {
        positionsImage.setVisible(false);
        micCountField.setVisible(true);
        micNamesEditor.setVisible(true);
    }

    // 2. Counts.
    inputOffsetField.setRange(0, 128, 1, 1);
    speakerCountField.setRange(1, 16, 1, 1);
    micCountField.setRange(1, 32, 1, 1);
    inputOffsetField.setValue(m.input_offset);
    speakerCountField.setValue(m.nchan_spk);
    micCountField.setValue(m.nchan_mic);

    // 3. Sliders.
    setSlidersFromEngine();

    // 4. Names.
    showLoudspeakerPositionNames();
    showMicrophonePositionNames();

    // 5. Devices.
    const auto fillDevices = [](juce::ComboBox& box, const char (*names)[QLY_SOUND_NAME_SIZE], int count, int entry) {
        box.clear(juce::dontSendNotification);
        for (int i = 0; i < clampCount(count, QLY_SOUND_DEVICES); ++i)
            box.addItem(juce::String::fromUTF8(names[i], static_cast<int>(strnlen(names[i], QLY_SOUND_NAME_SIZE))),
                        i + 1);
        box.setSelectedId(entry + 1, juce::dontSendNotification);
    };
    fillDevices(inputDeviceBox, p.sound_input_names, p.num_sound_inputs, m.input_device_entry);
    fillDevices(outputDeviceBox, p.sound_output_names, p.num_sound_outputs, m.output_device_entry);
    fillDevices(headphoneDeviceBox, p.sound_output_names, p.num_sound_outputs, m.hp_output_device_entry);

    // 6. Loudspeakers.
    speakerBox.clear(juce::dontSendNotification);
    // Each item shows a loudspeaker's name with its low cut and gain. The item id is index + 1,
    // matching spk_test_sweep + 1.
    for (int k = 0; k < clampCount(m.nchan_spk, QLY_PROJECT_SPKS); ++k)
        speakerBox.addItem(speakerSummary(name_slot::read(m.names_spk[k]), m.low_cut_spk_Hz[k], m.gain_spk_dB[k]),
                           k + 1);
    speakerBox.setSelectedId(m.spk_test_sweep + 1, juce::dontSendNotification);
    micsPerPositionBox.setSelectedId(m.mic_each_position + 1, juce::dontSendNotification);
    referenceSpeakerBox.setSelectedId(m.spk_each_position + 1, juce::dontSendNotification);

    // 7. Sub overhead.
    const bool subOverheadShown = m.subs != 0 && m.sub_overhead_dB <= subOverheadUnused;
    subOverheadLabel.setVisible(subOverheadShown);
    subOverheadSlider.setVisible(subOverheadShown);
    subOverheadSlider.setValue(subOverheadShown ? m.sub_overhead_dB : 0.0, juce::dontSendNotification);

    // 8.
    showPeakLevel(100.0f, 0);

    // 9. Rooms.
    roomBox.clear(juce::dontSendNotification);
    // With one room or none, a single placeholder item, Room 1, is offered. With several rooms,
    // each item lists the loudspeakers whose bit is set in that room's mask; for example, mask
    // 0b101 lists loudspeakers 0 and 2.
    if (m.nrooms > 1)
    {
        for (int j = 0; j < clampCount(m.nrooms, QLY_PROJECT_ROOMS); ++j)
        {
            juce::StringArray names;
            for (int k = 0; k < clampCount(m.nchan_spk, QLY_PROJECT_SPKS); ++k)
                if ((m.rooms[j] >> k) & 1u)
                    names.add(name_slot::read(m.names_spk[k]));
            roomBox.addItem(names.joinIntoString(", "), j + 1);
        }
        roomBox.setSelectedId(m.room + 1, juce::dontSendNotification);
    }
    else
    {
        roomBox.addItem("Room 1", 1);
        roomBox.setSelectedId(1, juce::dontSendNotification);
    }

    // 10.
    useMicCalibrationToggle.setToggleState(m.mic_cal_on != 0, juce::dontSendNotification);
}

void MeasurementComponent::setSlidersFromEngine()
{
    const qly_measurement_settings& m = engine.projectImage.measurement;
    // spk_test_sweep is clamped before indexing the per-loudspeaker arrays, so -1 (no choice)
    // reads loudspeaker 0.
    const int k = std::clamp(m.spk_test_sweep, 0, QLY_PROJECT_SPKS - 1);
    sweepLengthSlider.setValue(m.sweep_len_s, juce::dontSendNotification);
    sweepPadSlider.setValue(m.sweep_pad_s, juce::dontSendNotification);
    waitSlider.setValue(m.wait, juce::dontSendNotification);
    waitTestSweepSlider.setValue(m.wait_test_sweep, juce::dontSendNotification);
    lowCutSlider.setValue(m.low_cut_spk_Hz[k], juce::dontSendNotification);
    speakerGainSlider.setValue(m.gain_spk_dB[k], juce::dontSendNotification);
    outGainSlider.setValue(m.gain_out_dB, juce::dontSendNotification);
    sweepGainSlider.setValue(m.gain_sweep_dB, juce::dontSendNotification);
}

void MeasurementComponent::showLayoutPicture(int layout)
{
    // shownLayout caches the last layout, so the picture is loaded only when the layout changes.
    if (layout == shownLayout)
        return;
    shownLayout = layout;
    const juce::Image picture = measurement_layouts::image(layout);
    // One picture serves the normal, over and down states at full opacity with no overlay colour.
    // The button keeps its own size and rescales the picture with its proportions kept.
    positionsImage.setImages(false, true, true, picture, 1.0f, juce::Colours::transparentBlack, {}, 1.0f,
                             juce::Colours::transparentBlack, {}, 1.0f, juce::Colours::transparentBlack);
}

juce::String MeasurementComponent::speakerSummary(const juce::String& name, float lowCutHz, float gainDb)
{
    // Rounded values choose the format, and the truncated values are printed. Example: 80 Hz and
    // -3 dB give "name   lc 80 Hz, g -3 dB", while 0 Hz and 0 dB give the bare name.
    const long c = std::lround(lowCutHz);
    const long g = std::lround(gainDb);
    const int ci = static_cast<int>(lowCutHz);
    const int gi = static_cast<int>(gainDb);
    char text[96];
    if (c == 0 && g == 0)
        return name;
    if (c >= 1 && g == 0)
        std::snprintf(text, sizeof text, "%s   low cut %d Hz", name.toRawUTF8(), ci);
    else if (c == 0)
        std::snprintf(text, sizeof text, "%s   gain %d dB", name.toRawUTF8(), gi);
    else
        std::snprintf(text, sizeof text, "%s   lc %d Hz, g %d dB", name.toRawUTF8(), ci, gi);
    return juce::String::fromUTF8(text);
}

// Each group's controls are enabled only when that group's bit is in mask; allGroups enables every
// group.
void MeasurementComponent::enableControlGroups(unsigned mask)
{
    const bool positions = (mask & positionsGroup) != 0;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &positionsLabel, &positionsBox, &positionsImage, &micNamesEditor, &micCountField, &speakerPositionsLabel,
             &speakerNamesEditor, &speakerCountField, &micsPerPositionBox, &referenceSpeakerBox })
        c->setEnabled(positions);

    const bool devices = (mask & devicesGroup) != 0;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &audioDevicesLabel, &inputLabel, &inputDeviceBox, &outputLabel, &outputDeviceBox, &inputOffsetLabel,
             &inputOffsetField })
        c->setEnabled(devices);

    // The read-out below the test sweep stays readable in every step.
    const bool sweep = (mask & sweepGroup) != 0;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &settingsLabel, &outGainLabel, &outGainSlider, &sweepGainLabel, &sweepGainSlider, &sweepLengthLabel,
             &sweepLengthSlider, &sweepPadLabel, &sweepPadSlider, &waitTestSweepLabel, &waitTestSweepSlider,
             &subOverheadLabel, &subOverheadSlider, &speakerLabel, &speakerBox, &lowCutLabel, &lowCutSlider,
             &speakerGainLabel, &speakerGainSlider, &testSweepLabel, &testSweepButton })
        c->setEnabled(sweep);

    const bool measure = (mask & measureGroup) != 0;
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &measureLabel, &waitLabel, &waitSlider, &measureButton })
        c->setEnabled(measure);
    // The room choice also needs more than one room.
    const bool rooms = measure && engine.projectImage.measurement.nrooms > 1;
    roomLabel.setEnabled(rooms);
    roomBox.setEnabled(rooms);

    // The two buttons run commands: the framework enables a bound button
    // whenever its command reports itself enabled, so the engine holds the
    // commands back too.
    engine.setMeasurementCommandsEnabled(sweep, measure);
}

// ---- Peak read-outs -------------------------------------------------------------------

void MeasurementComponent::showPeakLevel(float level, int kind)
{
    // A kind below 10 writes the sweep read-out, and any other kind writes the measure read-out
    // and clears the sweep one. For the sweep read-out, levels above 96 show peakNone and levels
    // above 110 report a sound card issue. The frequent call showPeakLevel(100, 0) therefore just
    // resets the sweep read-out.
    if (kind < 10)
    {
        juce::String text;
        if (level > 110.0f)
            text = "SOUND CARD ISSUE !";
        else if (level > 96.0f)
            text = peakNone;
        else if (kind == 0)
        {
            // Kind 0 has four bands: below -60 no signal, -60 to -20 low, above -4 high, and
            // otherwise the plain peak, so -12.3 shows "Peak: -12.3 dBfs". Kind 1 warns only when
            // the level is high.
            if (level < -60.0f)
                text = "NO SIGNAL !";
            else if (level < -20.0f)
                text = peakText("LOW MIC LEVEL ! (%4.1f dBfs)", level);
            else if (level > -4.0f)
                text = peakText("HIGH MIC LEVEL ! (%4.1f dBfs)", level);
            else
                text = peakText("Peak: %4.1f dBfs", level);
        }
        else if (kind == 1 && level > -4.0f)
            text = peakText("HIGH MIC LEVEL ! (%4.1f dBfs)", level);
        else
            text = peakText("Peak: %4.1f dBfs", level);
        sweepPeakLabel.setText(text, juce::dontSendNotification);
        return;
    }

    juce::String text;
    // Kind 11 always prints the raw peak, even above 96. Other kinds from 10 up warn below -40 and
    // above -2.
    if (kind == 11)
        text = peakText("Peak: %4.1f dBfs", level);
    else if (level > 96.0f)
        text = peakNone;
    else if (level < -40.0f)
        text = peakText("Peak: low level (%4.1f dBfs)", level);
    else if (level > -2.0f)
        text = peakText("Peak: high level (%4.1f dBfs)", level);
    else
        text = peakText("Peak: %4.1f dBfs", level);
    measurePeakLabel.setText(text, juce::dontSendNotification);
    sweepPeakLabel.setText(peakNone, juce::dontSendNotification);
}

// ---- Position names ---------------------------------------------------------------------

void MeasurementComponent::storeNames(juce::TextEditor& editor, qly_name* slots, int capacity)
{
    // Splits the text on commas into at most capacity slots and trims whitespace around each
    // entry. Example: " L , R,C" writes L, R and C to slots 0..2. A trailing comma ends the loop,
    // "L,,R" writes an empty name to slot 1, and slots past the typed entries keep their old
    // names.
    juce::String rest = editor.getText();
    for (int i = 0; rest.isNotEmpty() && i < capacity; ++i)
    {
        const int comma = rest.indexOfChar(',');
        const juce::String entry = comma < 0 ? rest : rest.substring(0, comma);
        name_slot::write(slots[i], entry.trimCharactersAtStart(" \t\n\v\f\r").trimCharactersAtEnd(" \t\n\v\f\r"));
        rest = comma < 0 ? juce::String() : rest.substring(comma + 1);
    }
}

void MeasurementComponent::showNames(juce::TextEditor& editor, const qly_name* slots, int count)
{
    juce::StringArray names;
    // Each name is cut to 24 characters for display.
    for (int i = 0; i < count; ++i)
        names.add(name_slot::read(slots[i]).substring(0, 24));
    // The shown text is remembered per editor, so storeTypedNames can tell whether the user
    // changed it.
    editor.setText(names.joinIntoString(", "), false);
    (&editor == &micNamesEditor ? shownMicNames : shownSpeakerNames) = editor.getText();
}

void MeasurementComponent::storeTypedNames()
{
    // Only editors whose text differs from what was last shown are stored.
    const bool speakers = speakerNamesEditor.getText() != shownSpeakerNames;
    const bool mics = micNamesEditor.getText() != shownMicNames;
    if (!speakers && !mics)
        return;
    qly_measurement_settings& m = engine.projectImage.measurement;
    if (speakers)
        storeNames(speakerNamesEditor, m.names_spk, maxSpeakerNames);
    if (mics)
        storeNames(micNamesEditor, m.names_mic, maxMicNames);
    // Both editors are shown again, because storing trims and cuts the entries and the editors
    // should show what was saved.
    showLoudspeakerPositionNames();
    showMicrophonePositionNames();
    engine.setMeasurementSettings(m);
    // Loudspeaker names also feed the loudspeaker and room lists, so a change to them refreshes
    // the whole page.
    if (speakers)
        updateFromParameters();
}

void MeasurementComponent::storeMicrophonePositionNames()
{
    storeNames(micNamesEditor, engine.projectImage.measurement.names_mic, maxMicNames);
    showMicrophonePositionNames();
}

void MeasurementComponent::storeLoudspeakerPositionNames()
{
    storeNames(speakerNamesEditor, engine.projectImage.measurement.names_spk, maxSpeakerNames);
    showLoudspeakerPositionNames();
    // Loudspeaker names appear in other lists, so the page is refreshed and listeners are told the
    // set-up changed; microphone names need neither.
    updateFromParameters();
    engine.notifyListeners(QLYDelegate::measurementSetupChanged);
}

void MeasurementComponent::showMicrophonePositionNames()
{
    const qly_measurement_settings& m = engine.projectImage.measurement;
    // The count is clamped to the name array's capacity.
    showNames(micNamesEditor, m.names_mic, clampCount(m.nchan_mic, QLY_PROJECT_MICS));
}

void MeasurementComponent::showLoudspeakerPositionNames()
{
    const qly_measurement_settings& m = engine.projectImage.measurement;
    showNames(speakerNamesEditor, m.names_spk, clampCount(m.nchan_spk, QLY_PROJECT_SPKS));
}

void MeasurementComponent::textEditorReturnKeyPressed(juce::TextEditor& editor)
{
    // Moving focus on triggers textEditorFocusLost, which stores the names.
    editor.moveKeyboardFocusToSibling(true);
}

void MeasurementComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor == &speakerNamesEditor)
        storeLoudspeakerPositionNames();
    else if (&editor == &micNamesEditor)
        storeMicrophonePositionNames();
    else
        return;
    // Both name paths finish by sending the settings to the engine; any other editor returns
    // before this.
    engine.setMeasurementSettings(engine.projectImage.measurement);
}

// ---- Count fields -------------------------------------------------------------------------

void MeasurementComponent::labelTextChanged(juce::Label* label)
{
    qly_measurement_settings& m = engine.projectImage.measurement;
    // The input offset is stored at once, without asking about the measurement.
    if (label == &inputOffsetField)
    {
        m.input_offset = static_cast<int>(inputOffsetField.getValue());
        engine.setMeasurementSettings(m);
        return;
    }
    if (label != &micCountField && label != &speakerCountField)
        return;

    // A new count drops the measurement: ask first, as the other settings do.
    const int speakers = static_cast<int>(speakerCountField.getValue());
    const int mics = static_cast<int>(micCountField.getValue());
    // Asks only when a count really changed and a measurement exists. On Cancel, both fields are
    // put back to the stored counts.
    if ((speakers != m.nchan_spk || mics != m.nchan_mic) && measurementExists() && !confirmDiscard())
    {
        speakerCountField.setValue(m.nchan_spk);
        micCountField.setValue(m.nchan_mic);
        return;
    }
    m.nchan_spk = speakers;
    m.nchan_mic = mics;
    engine.setMeasurementSettings(m);
    showLoudspeakerPositionNames();
    showMicrophonePositionNames();
    // Listeners hear of the new counts before the page is refreshed.
    engine.notifyListeners(QLYDelegate::measurementDataChanged);
    updateFromParameters();
    showPeakLevel(100.0f, 0);
}

// ---- Sliders -------------------------------------------------------------------------------

void MeasurementComponent::sliderValueChanged(juce::Slider*) {}

// Every slider edit is applied here, when a drag ends, because sliderValueChanged does nothing.
void MeasurementComponent::sliderDragEnded(juce::Slider* slider)
{
    qly_measurement_settings& m = engine.projectImage.measurement;
    const int k = std::clamp(m.spk_test_sweep, 0, QLY_PROJECT_SPKS - 1);

    // These three sliders apply without asking about the measurement. All the others fall through
    // to the shared confirm-and-store path below.
    if (slider == &micGainSlider)
    {
        // The gain goes to the microphone chosen by gain_mic_idx, clamped into the array.
        m.gain_mic_dB[std::clamp(m.gain_mic_idx, 0, QLY_PROJECT_MICS - 1)] = static_cast<float>(slider->getValue());
        engine.setMeasurementSettings(m);
        updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    if (slider == &referenceSplSlider)
    {
        m.spl_calibrator = static_cast<float>(slider->getValue());
        engine.setMeasurementSettings(m);
        updateFromParameters();
        return;
    }
    if (slider == &waitTestSweepSlider)
    {
        m.wait_test_sweep = static_cast<float>(slider->getValue());
        engine.setMeasurementSettings(m);
        return;
    }

    // When every loudspeaker gain is still within 0.01 dB of zero, moving the gain slider asks for
    // confirmation first. On Cancel the slider returns to the stored gain, so the store below
    // writes that gain unchanged.
    if (slider == &speakerGainSlider)
    {
        bool allZero = true;
        for (int i = 0; i < clampCount(m.nchan_spk, QLY_PROJECT_SPKS); ++i)
            allZero = allZero && std::fabs(m.gain_spk_dB[i]) <= 0.01f;
        if (allZero
            && !engine.ui.okCancel(zor::ui::Icon::Info, "Individual Loudspeaker Gains",
                                   "This expert function should usually not be used.", "Continue", "Cancel"))
            speakerGainSlider.setValue(m.gain_spk_dB[k], juce::dontSendNotification);
    }

    // On Cancel, every slider is set back from the settings, sub overhead included.
    if (measurementExists() && !confirmDiscard())
    {
        setSlidersFromEngine();
        subOverheadSlider.setValue(m.sub_overhead_dB, juce::dontSendNotification);
        updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    // All the sweep sliders are written together, not just the one that moved. Low cut and gain go
    // to the loudspeaker chosen for the test sweep.
    m.sweep_len_s = static_cast<float>(sweepLengthSlider.getValue());
    m.sweep_pad_s = static_cast<float>(sweepPadSlider.getValue());
    m.wait = static_cast<float>(waitSlider.getValue());
    m.sub_overhead_dB = static_cast<float>(subOverheadSlider.getValue());
    m.low_cut_spk_Hz[k] = static_cast<float>(lowCutSlider.getValue());
    m.gain_spk_dB[k] = static_cast<float>(speakerGainSlider.getValue());
    m.gain_out_dB = static_cast<float>(outGainSlider.getValue());
    m.gain_sweep_dB = static_cast<float>(sweepGainSlider.getValue());
    engine.setMeasurementSettings(m);
    updateFromParameters();
    showLoudspeakerPositionNames();
    showMicrophonePositionNames();
    engine.notifyListeners(QLYDelegate::measurementDataChanged);
    updateFromParameters();
    showPeakLevel(100.0f, 0);
}

// ---- Combo boxes -----------------------------------------------------------------------------

void MeasurementComponent::deviceChosen(juce::ComboBox& box, int& entry)
{
    // The device can't change while noise plays, so the box is put back to the stored entry.
    if (engine.noisePlaying)
    {
        box.setSelectedId(entry + 1, juce::dontSendNotification);
        return;
    }
    // Stores id - 1 in the given field, then passes the whole measurement settings to
    // setAudioDevices.
    entry = box.getSelectedId() - 1;
    engine.setAudioDevices(engine.projectImage.measurement);
}

void MeasurementComponent::comboBoxChanged(juce::ComboBox* box)
{
    qly_measurement_settings& m = engine.projectImage.measurement;
    if (box == &inputDeviceBox)
    {
        deviceChosen(inputDeviceBox, m.input_device_entry);
        return;
    }
    if (box == &outputDeviceBox || box == &headphoneDeviceBox)
    {
        // Read before deviceChosen, so the read-out is reset only when the new choice was taken.
        const bool playing = engine.noisePlaying;
        deviceChosen(*box, box == &outputDeviceBox ? m.output_device_entry : m.hp_output_device_entry);
        if (!playing)
            showPeakLevel(100.0f, 0);
        return;
    }
    if (box == &speakerBox)
    {
        // Switching the loudspeaker only loads its low cut and gain into the sliders and asks
        // nothing.
        m.spk_test_sweep = speakerBox.getSelectedId() - 1;
        const int k = std::clamp(m.spk_test_sweep, 0, QLY_PROJECT_SPKS - 1);
        lowCutSlider.setValue(m.low_cut_spk_Hz[k], juce::dontSendNotification);
        speakerGainSlider.setValue(m.gain_spk_dB[k], juce::dontSendNotification);
        engine.setMeasurementSettings(m);
        showPeakLevel(100.0f, 0);
        return;
    }
    if (box == &positionsBox)
    {
        // Whatever the answer, the page is refreshed so that the picture or custom fields match
        // the stored preset.
        if (measurementExists() && !confirmDiscard())
        {
            positionsBox.setSelectedId(m.mic_pos_preset + 1, juce::dontSendNotification);
        }
        else
        {
            m.mic_pos_preset = positionsBox.getSelectedId() - 1;
            engine.setMeasurementSettings(m);
        }
        updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    if (box == &micsPerPositionBox)
    {
        // Recorded before the question, so that the page is refreshed only when no measurement
        // existed.
        const bool existed = measurementExists();
        if (existed && !confirmDiscard())
        {
            micsPerPositionBox.setSelectedId(m.mic_each_position + 1, juce::dontSendNotification);
            showPeakLevel(100.0f, 0);
            return;
        }
        m.mic_each_position = micsPerPositionBox.getSelectedId() - 1;
        engine.setMeasurementSettings(m);
        if (!existed)
            updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    if (box == &referenceSpeakerBox)
    {
        // Only "Spk at each position" is offered in this program.
        referenceSpeakerBox.setSelectedId(2, juce::sendNotificationAsync);
        if (measurementExists() && !confirmDiscard())
        {
            referenceSpeakerBox.setSelectedId(m.spk_each_position + 1, juce::dontSendNotification);
            showPeakLevel(100.0f, 0);
            return;
        }
        m.spk_each_position = referenceSpeakerBox.getSelectedId() - 1;
        engine.setMeasurementSettings(m);
        showPeakLevel(100.0f, 0);
        return;
    }
    if (box == &roomBox)
    {
        // Room ids are room index + 1.
        m.room = roomBox.getSelectedId() - 1;
        engine.setMeasurementSettings(m);
        showPeakLevel(100.0f, 0);
        return;
    }
    if (box == &micBox)
    {
        m.gain_mic_idx = micBox.getSelectedId() - 1;
        engine.setMeasurementSettings(m);
        updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    // Any other box only resets the sweep read-out.
    showPeakLevel(100.0f, 0);
}

// ---- Buttons ------------------------------------------------------------------------------------

void MeasurementComponent::buttonClicked(juce::Button* button)
{
    qly_measurement_settings& m = engine.projectImage.measurement;
    // Help starts at step 1, Next advances and wraps from step 4 back to 0 (guide off), and Cancel
    // ends the guide.
    if (button == &helpButton || button == &nextButton || button == &cancelButton)
    {
        if (button == &helpButton)
            helpStep = 1;
        else if (button == &nextButton)
            helpStep = helpStep + 1 > 4 ? 0 : helpStep + 1;
        else
            helpStep = 0;
        updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    if (button == &measureButton)
    {
        // Ends the guide; the measurement itself runs through the command bound in the
        // constructor.
        helpStep = 0;
        return;
    }
    if (button == &asioToggle)
    {
        // A rescan can change the lists, so all three device choices go back to the first entry.
        engine.scanAudioDevices(engine.projectImage);
        m.input_device_entry = 0;
        m.output_device_entry = 0;
        m.hp_output_device_entry = 0;
        engine.setMeasurementSettings(m);
        updateFromParameters();
        showPeakLevel(100.0f, 0);
        return;
    }
    if (button == &splCalibrateButton)
    {
        const int mic = std::clamp(m.gain_mic_idx, 0, QLY_PROJECT_MICS - 1);
        // A positive result from testSweep on the chosen microphone sets that microphone's
        // calibrator value to -120 and turns the level into 100, which the read-out shows as
        // peakNone.
        float level = engine.testSweep(mic);
        if (level > 0.0f)
        {
            engine.projectImage.measurement.mic_calibrator[mic] = -120.0f;
            level = 100.0f;
        }
        engine.setMeasurementSettings(engine.projectImage.measurement);
        updateFromParameters();
        showPeakLevel(level, 2);
        return;
    }
    if (button == &calculateGainsButton)
    {
        // n is the number of microphones: nchan_mic for "Microphone at each position" (1),
        // otherwise the stored count, at least 1. Gains are computed only for 2..QLY_PROJECT_MICS
        // microphones whose calibrator readings are all above -30. Microphone 0 is the reference,
        // so readings of -20 and -23 give microphone 1 a gain of +3 dB.
        const int n = m.mic_each_position == 1 ? m.nchan_mic : std::max(m.mic_each_position, 1);
        bool usable = n >= 2 && n <= QLY_PROJECT_MICS;
        for (int i = 0; usable && i < n; ++i)
            usable = m.mic_calibrator[i] > -30.0f;
        if (usable)
        {
            m.gain_mic_dB[0] = 0.0f;
            for (int i = 1; i < n; ++i)
                m.gain_mic_dB[i] = m.mic_calibrator[0] - m.mic_calibrator[i];
            engine.setMeasurementSettings(m);
            updateFromParameters();
        }
        showPeakLevel(100.0f, 0);
        return;
    }
    if (button == &loadMicCalibrationButton)
    {
        loadMicCalibration();
        return;
    }
    if (button == &useMicCalibrationToggle)
    {
        if (useMicCalibrationToggle.getToggleState())
        {
            // Turning the toggle on needs loaded calibration data. Without it, an alert shows and
            // the toggle is turned back off.
            if (m.mic_cal_loaded != 0)
                m.mic_cal_on = 1;
            else
            {
                engine.ui.alert(zor::ui::Icon::Info, "INFO", "No microphone calibration data loaded.", "OK");
                m.mic_cal_on = 0;
                useMicCalibrationToggle.setToggleState(false, juce::dontSendNotification);
            }
        }
        else
            m.mic_cal_on = 0;
        engine.setMeasurementSettings(m);
    }
}

void MeasurementComponent::loadMicCalibration()
{
    const std::string chosen = engine.ui.chooseFileToOpen("Please select microphone data file...",
                                                          engine.preferences.getLastDataFileDirectory().toStdString(),
                                                          "*.txt");
    // An empty path means the dialog was cancelled, and nothing changes.
    if (chosen.empty())
        return;
    const juce::File file(juce::String::fromUTF8(chosen.c_str()));
    engine.preferences.setLastDataFileDirectory(file.getParentDirectory().getFullPathName());
    engine.readMicCalibration(chosen.c_str());
    qly_measurement_settings& m = engine.projectImage.measurement;
    // readMicCalibration reports through mic_cal_loaded, and a failed read warns with the file
    // path. Loaded or not, the data stays unused until the toggle is turned on.
    if (m.mic_cal_loaded == 0)
        engine.ui.alert(zor::ui::Icon::Warning, "Microphone Calibration",
                        "Could not read the microphone calibration file.\n" + chosen);
    m.mic_cal_on = 0;
    useMicCalibrationToggle.setToggleState(false, juce::dontSendNotification);
    engine.setMeasurementSettings(m);
}

// ---- Mouse, painting, layout ------------------------------------------------------------------------

void MeasurementComponent::mouseUp(const juce::MouseEvent& e)
{
    // A click on one of the device boxes, or on its first child component, rescans the devices and
    // refreshes the page.
    for (juce::ComboBox* box : { &inputDeviceBox, &outputDeviceBox, &headphoneDeviceBox })
        if (e.eventComponent == box || (box->getNumChildComponents() > 0 && e.eventComponent == box->getChildComponent(0)))
        {
            qly_project& image = engine.projectImage;
            engine.scanAudioDevices(image);
            // The working project lists the same devices, so that a new entry can be chosen.
            qly_project& working = engineState().project;
            // Counts and whole name arrays are copied, so the engine state's project lists exactly
            // what projectImage does.
            working.num_sound_inputs = image.num_sound_inputs;
            working.num_sound_outputs = image.num_sound_outputs;
            std::memcpy(working.sound_input_names, image.sound_input_names, sizeof working.sound_input_names);
            std::memcpy(working.sound_output_names, image.sound_output_names, sizeof working.sound_output_names);
            updateFromParameters();
            return;
        }
}

void MeasurementComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(pageColour)); }

void MeasurementComponent::resized()
{
    const int w = getWidth();
    // The device, sweep and measure columns are placed from the right edge, so they follow the
    // page width. The left-hand controls keep the fixed bounds set in the constructor.
    audioDevicesLabel.setBounds(w - 362, 16, 136, 24);
    inputLabel.setBounds(w - 347, 45, 120, 23);
    inputDeviceBox.setBounds(w - 223, 45, 200, 23);
    outputLabel.setBounds(w - 347, 97, 120, 23);
    outputDeviceBox.setBounds(w - 223, 97, 200, 23);
    inputOffsetLabel.setBounds(w - 219, 73, 140, 20);
    inputOffsetField.setBounds(w - 75, 73, 50, 20);
    headphonesLabel.setBounds(w - 347, 124, 120, 23);
    headphoneDeviceBox.setBounds(w - 223, 125, 200, 23);
    asioToggle.setBounds(w - 225, 18, 150, 20);

    settingsLabel.setBounds(w - 355, 164, 100, 24);
    outGainLabel.setBounds(w - 329, 192, 100, 24);
    outGainSlider.setBounds(w - 223, 192, 204, 24);
    sweepGainLabel.setBounds(w - 329, 216, 100, 24);
    sweepGainSlider.setBounds(w - 223, 216, 204, 24);
    sweepLengthLabel.setBounds(w - 347, 240, 120, 24);
    sweepLengthSlider.setBounds(w - 223, 240, 204, 24);
    sweepPadLabel.setBounds(w - 347, 264, 120, 24);
    sweepPadSlider.setBounds(w - 223, 264, 204, 24);
    waitTestSweepLabel.setBounds(w - 311, 284, 84, 32);
    waitTestSweepSlider.setBounds(w - 223, 288, 204, 24);
    subOverheadLabel.setBounds(w - 347, 313, 120, 24);
    subOverheadSlider.setBounds(w - 223, 313, 204, 24);
    speakerLabel.setBounds(w - 319, 341, 92, 24);
    speakerBox.setBounds(w - 223, 341, 204, 24);
    lowCutLabel.setBounds(w - 233, 369, 62, 24);
    lowCutSlider.setBounds(w - 167, 369, 146, 24);
    speakerGainLabel.setBounds(w - 233, 397, 62, 24);
    speakerGainSlider.setBounds(w - 167, 397, 146, 24);
    testSweepLabel.setBounds(w - 217, 429, 84, 24);
    testSweepButton.setBounds(w - 125, 429, 104, 24);
    sweepPeakLabel.setBounds(w - 235, 457, 212, 24);

    measureLabel.setBounds(w - 355, 468, 170, 24);
    roomLabel.setBounds(w - 311, 504, 84, 24);
    roomBox.setBounds(w - 223, 504, 204, 24);
    waitLabel.setBounds(w - 311, 536, 84, 32);
    waitSlider.setBounds(w - 223, 540, 204, 24);
    measureButton.setBounds(w - 223, 576, 204, 24);
    measurePeakLabel.setBounds(w - 235, 604, 212, 24);

    // The custom microphone fields get the same fixed bounds as in the constructor.
    micNamesEditor.setBounds(16, 160, 392, 24);
    micCountField.setBounds(416, 160, 50, 24);
}
