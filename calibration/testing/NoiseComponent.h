// The "Auralization" tab of the Testing page: the headphone rendering's
// preset, ear microphones, reference, head model and room-response options,
// headphone equaliser, head tracking (serial port, MIDI tracker, manual
// rotation) and the two binaural subwoofer channels with their meters.
//
// Every control mirrors a field of the engine's editable copy (projectImage);
// each edit writes it and hands the block to the engine (setNoiseSettings).
// The tab owns the MIDI head tracker's driver and listens to it: angle
// messages arrive on the MIDI input thread and go straight to the engine's
// head orientation and the head-tracker module; that thread touches no child
// and only asks the message thread for a repaint (timer 1, one-shot 20 ms).
// Timer 0 (200 ms, while the engine plays) shows the serial tracker's angles
// and rate and the renderer's dynamics meters.
//
// Children are created in a fixed order (childOrder) with fixed bounds; the
// tab is 1200 x 500 and paints itself 0xff333333.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "spatial/midi_tracker.h"
#include "widgets/DoubleSlider.h"
#include "widgets/LabelValue.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class NoiseComponent : public juce::Component,
                       public juce::MultiTimer,
                       public Midi::TrackerDriver::Listener,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener,
                       public juce::Slider::Listener,
                       public juce::Label::Listener,
                       public NoiseSlot
{
public:
    static constexpr int numChildren = 82;
    static constexpr int meterTimer = 0;     // read-outs and meters, 200 ms while playing
    static constexpr int repaintTimer = 1;   // one-shot 20 ms repaint after tracker messages

    // Builds the children and the tracker driver and registers the tab with
    // the engine. The first refresh comes from the tab container.
    explicit NoiseComponent(QLYDelegate& engine);
    // Closes the tracker first (no MIDI callback after that), leaves the
    // engine's slot, stops the timers and deletes the children in the order
    // of creation.
    ~NoiseComponent() override;

    // Shows the editable copy and starts or stops timer 0; ends with the
    // control states.
    void updateFromParameters();
    // Enables and disables the children from the mode, the options and the
    // engine's playing and Before flags.
    void updateControlStates();

    void paint(juce::Graphics& g) override;
    void resized() override {}

    // ---- User edits (message thread) -----------------------------------------
    void comboBoxChanged(juce::ComboBox* box) override;
    void buttonClicked(juce::Button* button) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void labelTextChanged(juce::Label* label) override;

    // ---- Timers (message thread) ---------------------------------------------
    void timerCallback(int timerID) override;

    // ---- MIDI tracker (orientation on the MIDI input thread) ----------------
    void orientationAngles(float yaw, float pitch, float roll) override;
    void orientationQuaternion(float w, float x, float y, float z) override;
    void orientationMatrix(const float*) override {}
    void trackerModeChanged(int) override {}
    void trackerSettingsChanged(const Tracker&) override {}
    void trackerStateChanged(int state) override;
    // A repaint on the message thread within 20 ms, unless one is pending.
    void scheduleRepaint();

    // Opens the tracker's ports and sends configuration, setting and request;
    // false when no ports opened.
    bool connectTracker();
    void disconnectTracker();
    // The tracker's ports are present but not open.
    bool isTrackerPresent() const;

    // ---- NoiseSlot -------------------------------------------------------------
    Midi::TrackerDriver* getTrackerDriver() override { return &driver; }
    int getTrackerState() override { return trackerState.load(); }

    bool isRepaintPending() const { return repaintPending.load(); }

private:
    // The current auralization preset when it is one of the ten, else -1.
    int presetIndex() const;
    void apply();
    void stopForChange(bool wasPlaying);
    void restartAfterChange(bool wasPlaying);
    // Head orientation from the three rotation sliders.
    void applyRotation();
    void applyWindowRule();
    void updateReadouts();

    juce::Label* addLabel(const char* name, const char* text, int x, int y, int w, int h, float points = 15.0f,
                          juce::Justification just = juce::Justification::centredRight);
    juce::ToggleButton* addToggle(const char* name, const char* text, int x, int y, int w, int h);
    juce::ComboBox* addCombo(const char* name, int x, int y, int w, int h);
    void setUpSlider(juce::Slider& s, double min, double max, double interval, const char* suffix, int x, int y,
                     int w, int h, int textBoxWidth = 60);
    juce::Slider* addSlider(const char* name, double min, double max, double interval, const char* suffix, int x,
                            int y, int w, int h, int textBoxWidth = 60);
    SliderWithEndPoints* addEndPointSlider(double min, double max, const char* suffix, bool offAtStart, int x, int y);
    LabelValue* addValue(const char* initial, double min, double max, double interval, const char* suffix, int x,
                         int y, int w, int h, float points = 15.0f, const char* name = "value");
    template <typename T>
    T* own(std::unique_ptr<T> child)
    {
        T* raw = child.get();
        children.push_back(std::move(child));
        addAndMakeVisible(raw);
        return raw;
    }

    QLYDelegate& engine;
    Midi::TrackerDriver driver;
    std::atomic<int> trackerState {0};
    std::atomic<bool> repaintPending {false};

    // Owning pointers in the order of creation.
    std::vector<std::unique_ptr<juce::Component>> children;

public:
    // The children by role (owned above).
    juce::ComboBox *micLCombo, *micRCombo, *presetCombo;
    juce::Label *micLLabel, *micRLabel, *micDelayLabel, *micDistLabel, *presetLabel, *hrtfLabel, *tuningLabel,
        *comPortLabel, *rirLabel, *lsLabel, *hsLabel, *rangeLabel, *trackerHeading;
    juce::Label* trackerText[4];
    juce::ToggleButton *referenceToggle, *bypassToggle, *hrtfEqToggle, *trackingToggle, *hpEqToggle, *lrSwapToggle,
        *brirToggle, *brirNrmToggle, *rotationToggle;
    juce::Slider *referenceGainSlider, *rangeSlider, *tuningSlider, *yawSlider, *pitchSlider, *rollSlider;
    LabelValue *comPortField, *lsGainField, *lsFreqField, *hsGainField, *hsFreqField, *micDistField, *micDelayField;
    DoubleSlider* rirWindow;
    juce::Label *yawLabel, *pitchLabel, *rollLabel;

    // The two binaural subwoofer strips (index 0 the first, 1 the second).
    struct Strip
    {
        juce::ToggleButton* toggle;
        SliderWithEndPoints *gain, *delay, *road;
        juce::Label *gainLabel, *delayLabel, *lowpassLabel, *ratioLabel, *cthrLabel, *lthrLabel, *roadLabel;
        LabelValue *lowpass, *ratio, *cthr, *lthr;
        // Meter row: peak, first gain (y 270), second gain (y 294).
        juce::Label *peak, *gain1, *gain2;
    };
    Strip strips[2];
};
