// The "Measurement" tab: sound-card devices, microphone positions, sweep and
// loudspeaker settings, microphone calibration, the test sweep and the Measure
// button, with a four-step guide and the peak-level read-outs.
//
// The page keeps no measurement state of its own: every control shows a field
// of the engine's projectImage.measurement (or the sound-device lists) and
// writes it straight back, then hands the record to the engine. The engine
// refreshes the page through its measurement slot.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "widgets/LabelValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MeasurementComponent : public juce::Component,
                             public juce::TextEditor::Listener,
                             public juce::ComboBox::Listener,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::Label::Listener,
                             public MeasurementSlot
{
public:
    // Texts of the peak read-outs and the guide.
    static constexpr const char* peakNone = "Peak: --- dBfs";
    static constexpr const char* peakInitial = "Peak: - dBfs";

    // Bits of enableControlGroups.
    enum ControlGroup
    {
        positionsGroup = 1,
        devicesGroup = 2,
        sweepGroup = 4,
        measureGroup = 8,
        allGroups = 255
    };

    // engine must not be null; the page registers with it.
    explicit MeasurementComponent(QLYDelegate* engine);
    ~MeasurementComponent() override;

    // Shows the engine's settings in every control (guide first); sends nothing back.
    void updateFromParameters() override;
    // Writes a peak read-out: kinds below 10 the test sweep's, from 10 the measurement's.
    void showPeakLevel(float levelDb, int kind) override;

    // Take the typed names into the engine's name slots (23 bytes each, cut
    // at a whole character); entries beyond the last typed one keep their names.
    void storeMicrophonePositionNames();
    void storeLoudspeakerPositionNames();
    void showMicrophonePositionNames();
    void showLoudspeakerPositionNames();
    // Takes the text of each names editor whose text is no longer the one
    // last shown (typed, not yet stored) into the engine, both before either
    // editor is rewritten, and hands the settings to the engine.
    void storeTypedNames() override;

    // Enables each of the four control groups whose bit is set, disables the others.
    void enableControlGroups(unsigned mask);

    // The text the loudspeaker box shows for a loudspeaker.
    static juce::String speakerSummary(const juce::String& name, float lowCutHz, float gainDb);

    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
    void textEditorFocusLost(juce::TextEditor& editor) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void labelTextChanged(juce::Label* label) override;

    int getHelpStep() const { return helpStep; }

private:
    bool measurementExists() const;
    // The "Measuring" question before discarding a measurement; true to go on.
    bool confirmDiscard();
    void setSlidersFromEngine();
    void showLayoutPicture(int layout);
    void storeNames(juce::TextEditor& editor, qly_name* slots, int capacity);
    void showNames(juce::TextEditor& editor, const qly_name* slots, int count);
    void deviceChosen(juce::ComboBox& box, int& entry);
    void loadMicCalibration();

    int helpStep = 0;
    QLYDelegate& engine;

public:
    // ---- Guide ----
    juce::Label helpText;
    juce::TextButton helpButton;
    juce::TextButton nextButton;
    juce::TextButton cancelButton;

    // ---- Measurement positions (group bit 0) ----
    juce::Label positionsLabel;
    juce::ComboBox positionsBox;
    juce::ImageButton positionsImage;
    juce::TextEditor micNamesEditor;
    LabelValue micCountField;
    juce::Label speakerPositionsLabel;
    juce::TextEditor speakerNamesEditor;
    LabelValue speakerCountField;
    juce::ComboBox micsPerPositionBox;
    juce::ComboBox referenceSpeakerBox;

    // ---- Audio devices (group bit 1), headphones (no group) ----
    juce::Label audioDevicesLabel;
    juce::Label inputLabel;
    juce::ComboBox inputDeviceBox;
    juce::Label outputLabel;
    juce::ComboBox outputDeviceBox;
    juce::Label inputOffsetLabel;
    LabelValue inputOffsetField;
    juce::Label headphonesLabel;
    juce::ComboBox headphoneDeviceBox;
    juce::ToggleButton asioToggle;

    // ---- Sweep settings and test sweep (group bit 2) ----
    juce::Label settingsLabel;
    juce::Label outGainLabel;
    juce::Slider outGainSlider;
    juce::Label sweepGainLabel;
    juce::Slider sweepGainSlider;
    juce::Label sweepLengthLabel;
    juce::Slider sweepLengthSlider;
    juce::Label sweepPadLabel;
    juce::Slider sweepPadSlider;
    juce::Label waitTestSweepLabel;
    juce::Slider waitTestSweepSlider;
    juce::Label subOverheadLabel;
    juce::Slider subOverheadSlider;
    juce::Label speakerLabel;
    juce::ComboBox speakerBox;
    juce::Label lowCutLabel;
    juce::Slider lowCutSlider;
    juce::Label speakerGainLabel;
    juce::Slider speakerGainSlider;
    juce::Label testSweepLabel;
    juce::TextButton testSweepButton;
    juce::Label sweepPeakLabel;

    // ---- Measure (group bit 3), measurement read-out (no group) ----
    juce::Label measureLabel;
    juce::Label roomLabel;
    juce::ComboBox roomBox;
    juce::Label waitLabel;
    juce::Slider waitSlider;
    juce::TextButton measureButton;
    juce::Label measurePeakLabel;

    // ---- Loudspeaker setup and microphone calibration (no group) ----
    juce::Label speakerSetupLabel;
    juce::ComboBox speakerSetupBox;
    juce::TextButton splCalibrateButton;
    juce::Label splOffsetLabel;
    juce::Label micCalibrationLabel;
    juce::ComboBox micBox;
    juce::Label micLabel;
    juce::Label micGainLabel;
    juce::Slider micGainSlider;
    juce::Label referenceSplLabel;
    juce::Slider referenceSplSlider;
    juce::Label calibratorLabel;
    juce::TextButton calculateGainsButton;
    juce::TextButton loadMicCalibrationButton;
    juce::ToggleButton useMicCalibrationToggle;

private:
    int shownLayout = -1;
    juce::String shownMicNames, shownSpeakerNames;  // the editors' text as last shown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeasurementComponent)
};
