// The tuning pane's equaliser panel: the selected band of the selected
// loudspeaker with its frequency, gain and Q, the loudspeaker choice, the EQ
// menu (select, new, link, unlink, retype, copy, paste, delete), the EQ apply
// toggle, the "Disable" comparison toggle and the EQ-on gain. Every band edit
// goes through the engine's EQ operations.
#pragma once

#include "calibration/engine/QLYDelegate.h"
#include "ui/UIHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class EQPanel : public juce::Component,
                public juce::Slider::Listener,
                public juce::Button::Listener,
                public juce::ComboBox::Listener
{
public:
    // Menu ids beside the type codes (1..36), 1000 + cell, 200 / 300 + loudspeaker
    // and 7000 + type.
    enum MenuId
    {
        menuPaste = 40,
        menuUnlinkAll = 350,
        menuLinkAll = 351,
        menuDelete = 400,
        menuCopy = 401,
        menuCancel = 402,
        menuSelectBase = 1000,
        menuChangeTypeBase = 7000,
        menuNoBands = 10000,
        menuNoRoomExpert = 10001,
        menuLinkBase = 200,
        menuUnlinkBase = 300
    };

    explicit EQPanel(QLYDelegate& engine);
    ~EQPanel() override;

    // Sets the controls from the editing copy without notifications.
    void updateFromParameters();
    // Enables the band sliders and "Disable" by the selected band's type.
    void updateEnabledState();

    // The EQ menu for the current state, and what a choice does.
    std::vector<zor::ui::MenuItem> buildEqMenu();
    void performEqMenuChoice(int id);

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    void bandEdit(juce::Slider* slider, bool notify);
    const qly_eq_cell* selectedCell() const;

    QLYDelegate& engine;

public:
    juce::GroupComponent group {"current eq group", {}};
    juce::Label frequencyLabel {"eq frequency label", "f"};
    juce::Slider frequencySlider {"freq slider"};
    juce::Label gainLabel {"eq gain label", "g"};
    juce::Slider gainSlider {"gain slider"};
    juce::Label qLabel {"eq q factor label", "q"};
    juce::Slider qSlider {"q factor slider"};
    juce::TextButton eqButton {"eq button"};
    juce::Label speakerLabel {"speaker label", "Loudspeaker"};
    juce::ComboBox speakerCombo {"speaker combo box"};
    juce::ToggleButton applyToggle {"apply eq toggle button"};
    juce::ToggleButton disableToggle {"disable eq toggle button"};
    juce::Label onGainLabel {"on gain label", "On gain"};
    juce::Slider onGainSlider {"on gain slider"};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQPanel)
};
