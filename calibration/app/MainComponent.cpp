/*
 * Builds the main window's tabbed content and keeps its preset selector and volume slider in step
 * with the engine's project image. The constructor makes the five pages, adds three of them as
 * tabs that do not own them, and registers with the engine; the destructor undoes that
 * registration before the members go. `refreshPresetCombo` rebuilds the selector from
 * `projectImage` and runs on `presetsChanged` notices and on every tab change. A choice in the
 * selector writes the preset index into the image and tells the engine. A tab change first saves
 * the measurement page's typed names and then lets the engine's listeners reread the parameters.
 */
#include "MainComponent.h"

#include "Logo.h"
#include "calibration/engine/EngineState.h"
#include "calibration/engine/TabContainer.h"

MainComponent::MainComponent(QLYDelegate* e) : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop), engine(e)
{
    confidentialLabel.setFont(juce::Font(15.0f, juce::Font::plain));
    confidentialLabel.setJustificationType(juce::Justification::centred);
    confidentialLabel.setEditable(false, false, false);
    confidentialLabel.setColour(juce::Label::textColourId, juce::Colours::white);
    confidentialLabel.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    confidentialLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    addAndMakeVisible(confidentialLabel);

    volumeLabel.setFont(juce::Font(15.0f, juce::Font::plain));
    volumeLabel.setJustificationType(juce::Justification::centredRight);
    volumeLabel.setEditable(false, false, false);
    volumeLabel.setColour(juce::TextEditor::textColourId, juce::Colours::black);
    volumeLabel.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    addAndMakeVisible(volumeLabel);

    // Whole decibels from -80 to +10; the slider only shows once something makes it visible.
    volumeSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    volumeSlider.setRange(-80.0, 10.0, 1.0);
    volumeSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 55, 20);
    volumeSlider.addListener(this);
    addAndMakeVisible(volumeSlider);

    presetCombo.setTooltip("Presets");
    presetCombo.setEditableText(false);
    presetCombo.setJustificationType(juce::Justification::centredLeft);
    presetCombo.setTextWhenNothingSelected({});
    presetCombo.setTextWhenNoChoicesAvailable("(no choices)");
    presetCombo.addItem("Main Config", 1);
    // Placeholder items with ids 2 to 5; `refreshPresetCombo` clears them and adds the project's
    // own names on the first tab change.
    for (int i = 1; i <= 4; ++i)
        presetCombo.addItem("Preset " + juce::String(i), i + 1);
    presetCombo.addSeparator();
    presetCombo.addListener(this);
    addAndMakeVisible(presetCombo);

    sendButton.setButtonText("Send to YLMO DSP PC Application");
    sendButton.addListener(this);
    addAndMakeVisible(sendButton);

    // The byte count of the SVG text; `logo` stays null if it does not parse, and
    // `paintOverChildren` then draws nothing.
    logo = juce::Drawable::createFromImageData(qly::logoSvg, std::strlen(qly::logoSvg));

    // The demo and in-car tuning pages are built but never added as tabs; `ylmoPage` is reached
    // only through the send button.
    measurementPage = std::make_unique<MeasurementComponent>(engine);
    tuningLayout = std::make_unique<CalibrateLayoutComponent>(engine);
    testingPage = std::make_unique<AudioComponent>(*engine);
    demoPage = std::make_unique<DemoComponent>(*engine);
    ylmoPage = std::make_unique<YLMOComponent>(*engine);

    setTabBarDepth(tabDepth);
    // `false` leaves ownership with the unique_ptr members, so the tab component must not delete
    // the pages.
    addTab("Measurement", juce::Colours::white, measurementPage.get(), false);
    addTab("Tuning", juce::Colours::white, tuningLayout.get(), false);
    addTab("Testing", juce::Colours::white, testingPage.get(), false);
    juce::TabbedComponent::setCurrentTabIndex(0);
    setOutline(0);

    // These stay in the tab bar but hidden; the preset selector is shown on the first tab change.
    confidentialLabel.setVisible(false);
    volumeLabel.setVisible(false);
    volumeSlider.setVisible(false);
    sendButton.setVisible(false);
    volumeSlider.setTextValueSuffix(" dB");

    setSize(1024, 720);
    // Registering comes last so that no engine notice reaches a half-built component.
    if (engine != nullptr)
    {
        engine->registerComponent(this);
        engine->addListener(this);
    }
}

MainComponent::~MainComponent()
{
    if (engine != nullptr)
    {
        engine->removeListener(this);
        engine->unregisterComponent(this);
    }
    volumeSlider.removeListener(this);
    presetCombo.removeListener(this);
    sendButton.removeListener(this);
    // Members are destroyed after this body, so the tabs are detached here before the unique_ptrs
    // delete the pages.
    clearTabs();
}

void MainComponent::refreshPresetCombo()
{
    if (engine == nullptr)
        return;
    const qly_project& image = engine->projectImage;
    presetCombo.clear(juce::dontSendNotification);
    presetCombo.addItem("Default DSP Config", defaultConfigId);
    // Names are fixed-size char arrays, and `strnlen` stops at their end when no terminator is
    // present. Only presets that are switched on and have a non-empty name get an item, with id k
    // + 2, at most ids 2 to 11.
    for (int k = 0; k < QLY_PROJECT_PRESETS && k < 10; ++k)
    {
        const auto& name = image.main.preset_name[k];
        const juce::String text = juce::String::fromUTF8(name, (int) strnlen(name, sizeof(name)));
        if (image.main.preset_on[k] != 0 && text.isNotEmpty())
            presetCombo.addItem(text, k + 2);
    }
    presetCombo.addItem("Edit Presets...", editPresetsId);
    presetCombo.addItem("Copy Presets...", copyPresetsId);
    // Preset -1 (the default configuration) selects id 1; preset 3 selects id 5.
    // `dontSendNotification` keeps `comboBoxChanged` from writing this back.
    presetCombo.setSelectedId(image.main.preset + 2, juce::dontSendNotification);
    // The controls are disabled during the before/after comparison unless locked.
    presetCombo.setEnabled(!engine->beforeActive || image.main.lock != 0);
    volumeSlider.setValue(image.noise.volume_dB, juce::dontSendNotification);
}

void MainComponent::delegateChanged(int changeCode)
{
    if (changeCode == QLYDelegate::presetsChanged)
        refreshPresetCombo();
}

void MainComponent::comboBoxChanged(juce::ComboBox* box)
{
    if (box != &presetCombo || engine == nullptr)
        return;
    const int id = presetCombo.getSelectedId();
    // After the edit and copy dialogs the rebuild also puts the selection back on the current
    // preset, so the action item does not stay selected.
    if (id == editPresetsId)
    {
        engine->editPresetNames(2);
        refreshPresetCombo();
    }
    else if (id == copyPresetsId)
    {
        engine->copyPresetsDialog();
        refreshPresetCombo();
    }
    else if (id != 0)
    {
        // id 1 is the default configuration (-1), ids 2 to 11 the presets 0 to 9.
        engine->projectImage.main.preset = id - 2;
        engine->selectPreset(id - 2);
    }
}

void MainComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider != &volumeSlider || engine == nullptr)
        return;
    // The value goes both to the delegate's project image and to the shared engine state's
    // project, so both hold the same volume.
    const float v = (float) volumeSlider.getValue();
    engine->projectImage.noise.volume_dB = v;
    engineState().project.noise.volume_dB = v;
}

void MainComponent::buttonClicked(juce::Button* button)
{
    if (button != &sendButton)
        return;
    // The page rereads the parameters before sending, so it sends the current values.
    ylmoPage->updateFromParameters();
    ylmoPage->sendDspParameters();
}

void MainComponent::currentTabChanged(int newIndex, const juce::String&)
{
    // Runs even on the early call, so the tab colours are right from the start.
    tab_container::colourTabs(*this, newIndex);
    // Called once while the first tab is added, before the pages exist.
    if (measurementPage == nullptr || engine == nullptr)
        return;
    // Typed names are stored before the pages below rewrite their text.
    measurementPage->storeTypedNames();
    presetCombo.setVisible(true);
    refreshPresetCombo();
    switch (newIndex)
    {
        case 0:
            // Going back to the measurement tab also stops any test noise.
            engine->stopNoise();
            measurementPage->updateFromParameters();
            break;
        case 1:
            measurementPage->updateFromParameters();
            break;
        case 2:
            testingPage->updateFromParameters();
            break;
        default:
            break;
    }
    measurementPage->storeLoudspeakerPositionNames();
    measurementPage->storeMicrophonePositionNames();
    engine->notifyListeners(QLYDelegate::parametersChanged);
}

void MainComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(backgroundColour));
    juce::TabbedComponent::paint(g);
}

void MainComponent::paintOverChildren(juce::Graphics& g)
{
    if (logo == nullptr)
        return;
    // A 160-pixel-wide box 8 pixels from the right edge, starting 4 pixels down; with `tabDepth`
    // 30 it is 21 pixels tall. The logo is scaled into it, right-aligned and vertically centred.
    const juce::Rectangle<float> area((float) (getWidth() - 160 - 8), 4.0f, 160.0f, (float) (getTabBarDepth() - 9));
    logo->drawWithin(g, area, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid, 1.0f);
}

void MainComponent::resized()
{
    const int w = getWidth();
    // Positions are measured from the right edge: at width 1024 the selector spans x 279 to 519.
    // The label and the send button share one spot and are both hidden.
    confidentialLabel.setBounds(w - 970, 4, 220, 24);
    volumeLabel.setBounds(w - 489, 4, 58, 24);
    volumeSlider.setBounds(w - 427, 5, 290, 24);
    presetCombo.setBounds(w - 745, 3, 240, 24);
    sendButton.setBounds(w - 970, 3, 220, 24);
    // The base class then lays out the tab bar and the current page over the whole area.
    juce::TabbedComponent::resized();
}
