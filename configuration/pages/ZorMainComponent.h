// The main window's content: four tabbed pages with the logo over the tab bar.
// The controller tells the pages of its changes through the update helpers.
#pragma once

#include "ZorControlsComponent.h"
#include "ZorInputsComponent.h"
#include "ZorOutputsComponent.h"
#include "ZorSoundSettingsComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ZorDelegate;

class ZorMainComponent : public juce::TabbedComponent
{
public:
    static constexpr juce::uint32 tabColour = 0xffffffff;
    static constexpr juce::uint32 currentTabColour = 0xff63a8ff;

    ZorMainComponent(ZorDelegate& controller, int width, int height);
    ~ZorMainComponent() override;

    /** Presets changed: Sound Settings, Inputs and Misc pages. */
    void updatePresets(const zor_presets* presets);
    /** Inputs changed: Inputs and Misc pages. */
    void updateInputs(const zor_inputs* inputs);
    /** The Misc page's controls; a null record is taken from the controller. */
    void updateMisc(const zor_inputs* inputs, const zor_control* control, const zor_presets* presets);

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void currentTabChanged(int newCurrentTabIndex, const juce::String& newCurrentTabName) override;

    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<ZorSoundSettingsComponent> soundSettings;
    std::unique_ptr<ZorInputsComponent> inputs;
    std::unique_ptr<ZorOutputsComponent> outputs;
    std::unique_ptr<ZorControlsComponent> controls;

private:
    ZorDelegate& controller;

    JUCE_DECLARE_NON_COPYABLE(ZorMainComponent)
};
