// One column of the Sound Settings page: every setting of one preset. A
// change of any control sends the whole preset to the controller, which
// sends what changed and shows its stored presets again in every column.
#pragma once

#include "controller/ZorRecords.h"
#include "widgets/SliderWithEndPoints.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZorDelegate;

class ZorPresetComponent : public juce::Component,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Slider::Listener,
                           public juce::Label::Listener
{
public:
    ZorPresetComponent(int presetIndex, ZorDelegate& controller);
    ~ZorPresetComponent() override;

    /** Shows a preset without notifications. */
    void updateFromPreset(const zor_preset& preset);
    /** Enables the controls by the column's toggles and the loudspeaker setup. */
    void updateEnabledState();
    /** Builds the preset from the controls and hands it to the controller. */
    void sendPreset();

    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void labelTextChanged(juce::Label* label) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    const int presetIndex;

    juce::Label title;
    juce::Label nameCaption { "preset name label", "Name" };
    juce::Label nameField { "preset name text editor" };
    juce::ToggleButton hideToggle { "Hide" }, processingToggle { "Kestrovan Processing" },
        broadcastToggle { "Broadcast Upmix" }, toneToggle { "Tone Control" }, trimToggle { "Gain/Delay" },
        eqToggle { "Equalizer" }, bassManagementToggle { "Bass Management" };
    SliderWithEndPoints centerSlider { {} }, widthSlider { {} }, depthSlider { {} }, immersionSlider { {} },
        claritySlider { {} }, dynamicRangeSlider { {} }, centerGainSlider { {} }, lowcutSlider { {} };
    juce::Slider gainSlider, bassGainSlider, bassFreqSlider, trebleGainSlider, trebleFreqSlider;
    juce::Label centerLabel { "center label", "Center" }, widthLabel { "width label", "Front Width" },
        depthLabel { "depth label", "Depth" }, immersionLabel { "immersion label", "Immersion" },
        clarityLabel { "clarity label", "Clarity" }, dynamicRangeLabel { "dynamic range label", "Dynamic Range" },
        centerGainLabel { "center gain label", "Center Gain" }, gainLabel { "preset gain label", "Gain" },
        bassGainLabel { "bass gain label", "Bass Gain" }, lowcutLabel { "low cut label", "Lowcut" },
        bassFreqLabel { "bass freq label", "Bass Freq" }, trebleGainLabel { "treble gain label", "Treble Gain" },
        trebleFreqLabel { "treble freq label", "Treble Freq" }, modeLabel { "orientation label", "Mode" };
    juce::ComboBox modeMenu { "orientation menu" };

private:
    ZorDelegate& controller;

    JUCE_DECLARE_NON_COPYABLE(ZorPresetComponent)
};
