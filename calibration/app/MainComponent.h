// The main window's content: the tabs "Measurement", "Tuning" and "Testing", the
// preset selector in the tab bar and the maker's logo at its right end. It also
// builds the demo and in-car tuning pages, which are never shown as tabs.
#pragma once

#include "CalibrateLayoutComponent.h"
#include "calibration/engine/QLYDelegate.h"
#include "testing/AudioComponent.h"
#include "calibration/demo/DemoComponent.h"
#include "pages/MeasurementComponent.h"
#include "calibration/demo/YLMOComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent : public juce::TabbedComponent,
                      public QLYDelegate::Listener,
                      public juce::Slider::Listener,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener,
                      public MainSlot
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff222222;
    static constexpr int tabDepth = 30;

    // Preset combo ids besides the presets (k + 2).
    enum PresetComboIds { defaultConfigId = 1, editPresetsId = 12, copyPresetsId = 13 };

    explicit MainComponent(QLYDelegate* engine);
    ~MainComponent() override;

    /** The tuning pane's required width + 718. */
    int getMinimumWidth() const { return tuningLayout->getMinimumWidth(); }
    void refreshPresetCombo();

    void delegateChanged(int changeCode) override;
    void comboBoxChanged(juce::ComboBox*) override;
    void sliderValueChanged(juce::Slider*) override;
    void buttonClicked(juce::Button*) override;
    void currentTabChanged(int newIndex, const juce::String& name) override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

    // MainSlot
    int getCurrentTabIndex() override { return juce::TabbedComponent::getCurrentTabIndex(); }
    void setCurrentTabIndex(int tab) override { juce::TabbedComponent::setCurrentTabIndex(tab); }

    MeasurementComponent& getMeasurementPage() { return *measurementPage; }
    CalibrateLayoutComponent& getTuningLayout() { return *tuningLayout; }
    AudioComponent& getTestingPage() { return *testingPage; }
    juce::ComboBox& getPresetCombo() { return presetCombo; }

private:
    std::unique_ptr<juce::Drawable> logo;
    QLYDelegate* engine;
    std::unique_ptr<MeasurementComponent> measurementPage;
    std::unique_ptr<CalibrateLayoutComponent> tuningLayout;
    std::unique_ptr<AudioComponent> testingPage;
    std::unique_ptr<DemoComponent> demoPage;
    std::unique_ptr<YLMOComponent> ylmoPage;
    juce::Label confidentialLabel { "confidential label", "Proprietary and Confidential" };
    juce::Label volumeLabel { "volume label", "Volume" };
    juce::Slider volumeSlider { "volume slider" };
    juce::ComboBox presetCombo { "preset combo box" };
    juce::TextButton sendButton { "button" };
};
