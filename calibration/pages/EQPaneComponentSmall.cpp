/*
 * Shows the mixer's five apply flags as toggles and writes a click back to the engine. Each toggle
 * takes its caption from its name, and they stand 24 pixels apart; on software_type 2000 bass
 * management is hidden and resized moves tone control into its slot. A click on upmix goes through
 * applyMixer and the others through commitEdit, after which every listener hears
 * parametersChanged.
 */
#include "EQPaneComponentSmall.h"

EQPaneComponentSmall::EQPaneComponentSmall(QLYDelegate* e) : engine(*e)
{
    jassert(e != nullptr);
    int y = 0;
    for (juce::ToggleButton* t : {&gainDelayToggle, &equalizerToggle, &bassManagementToggle, &toneControlToggle,
                                  &upmixToggle}) {
        t->setButtonText(t->getName());
        t->setBounds(0, y, paneWidth, 24);
        y += 24;
        t->addListener(this);
        addAndMakeVisible(*t);
    }
    if (engine.projectImage.software_type == 2000)
        bassManagementToggle.setVisible(false);

    engine.addListener(this);
    updateFromParameters();
    setSize(paneWidth, 96);
    engine.registerComponent(this);
}

EQPaneComponentSmall::~EQPaneComponentSmall()
{
    engine.removeListener(this);
    engine.unregisterComponent(this);
}

void EQPaneComponentSmall::updateFromParameters()
{
    const qly_mixer& m = engine.projectImage.mixer;
    const auto n = juce::dontSendNotification;
    gainDelayToggle.setToggleState(m.apply_trim != 0, n);
    equalizerToggle.setToggleState(m.apply_eq != 0, n);
    bassManagementToggle.setToggleState(m.apply_bm != 0, n);
    toneControlToggle.setToggleState(m.apply_tc != 0, n);
    upmixToggle.setToggleState(m.apply_kestrovan != 0, n);
    setEnabled(!engine.beforeActive);
}

void EQPaneComponentSmall::delegateChanged(int changeCode)
{
    // Other change codes leave the toggles as they are.
    if (changeCode == QLYDelegate::processingChanged || changeCode == QLYDelegate::eqChanged)
        updateFromParameters();
}

void EQPaneComponentSmall::buttonClicked(juce::Button* button)
{
    qly_mixer& m = engine.projectImage.mixer;
    const int v = button->getToggleState() ? 1 : 0;
    if (button == &upmixToggle) {
        m.apply_kestrovan = v;
        // Only the upmix flag is sent through applyMixer, passing the whole mixer.
        engine.applyMixer(m, false);
    } else {
        if (button == &gainDelayToggle)
            m.apply_trim = v;
        else if (button == &equalizerToggle)
            m.apply_eq = v;
        else if (button == &bassManagementToggle)
            m.apply_bm = v;
        else if (button == &toneControlToggle)
            m.apply_tc = v;
        else
            return;
        // An unknown button returns before any commit or notification.
        engine.commitEdit();
    }
    // The results views follow the new processing.
    engine.notifyListeners(QLYDelegate::parametersChanged);
}

void EQPaneComponentSmall::resized()
{
    if (engine.projectImage.software_type == 2000) {
        bassManagementToggle.setVisible(false);
        // Tone control takes the hidden toggle's place at y = 48, while upmix stays at 96.
        toneControlToggle.setBounds(bassManagementToggle.getBounds());
    }
}

void EQPaneComponentSmall::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
