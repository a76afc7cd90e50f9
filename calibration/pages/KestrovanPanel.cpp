/*
 * Lays out the upmix panel and keeps its controls matching the mixer settings in the engine's
 * editing copy. Levels are stored as fractions and shown on sliders from 0 to steps in whole
 * steps. Each slider or toggle writes straight into engine.projectImage.mixer and pushes it at
 * once with applyMixer. Only the clarity tuning toggle passes true to applyMixer. resized() sizes
 * the sliders from the panel width and moves the clarity column and the two side toggles with
 * them.
 */
#include "KestrovanPanel.h"

#include "TuningPanelLook.h"

namespace {

// Captions are 80 x 24 and sit at x 8 or x 96; the sliders start at x 96, to the right of the
// left-hand captions.
void setUpLabel(juce::Label& label, int x, int y)
{
    tuning_look::setUpCaption(label);
    label.setBounds(x, y, 80, 24);
}

}  // namespace

KestrovanPanel::KestrovanPanel(QLYDelegate& e) : engine(e)
{
    addAndMakeVisible(group);

    applyToggle.setButtonText("Kestrovan");
    // Only applyToggle gets fixed bounds here. The other two toggles are placed in resized(),
    // because they move with the slider width.
    applyToggle.setBounds(0, 0, 108, 24);
    clarityTuningToggle.setButtonText("Tuning");
    broadcastToggle.setButtonText("Broadcast Upmix");
    for (juce::Button* b : {static_cast<juce::Button*>(&applyToggle), static_cast<juce::Button*>(&clarityTuningToggle),
                            static_cast<juce::Button*>(&broadcastToggle)}) {
        b->addListener(this);
        addAndMakeVisible(*b);
    }

    setUpLabel(centerLabel, 8, 30);
    setUpLabel(clarityLabel, 96, 30);
    setUpLabel(depthLabel, 8, 54);
    setUpLabel(immersionLabel, 8, 78);
    for (juce::Label* l : {&centerLabel, &clarityLabel, &depthLabel, &immersionLabel})
        addAndMakeVisible(*l);

    for (juce::Slider* s : {&centerSlider, &claritySlider, &depthSlider, &immersionSlider}) {
        s->setSliderStyle(juce::Slider::LinearHorizontal);
        s->setTextBoxStyle(juce::Slider::TextBoxRight, false, 30, 20);
        s->setTextBoxIsEditable(true);
        // Range 0..26 in whole steps: a stored level of 0.5 shows as 13.
        s->setRange(0.0, steps, 1.0);
        s->addListener(this);
        addAndMakeVisible(*s);
    }

    setSize(600, 400);
}

KestrovanPanel::~KestrovanPanel() = default;

void KestrovanPanel::updateFromParameters()
{
    const qly_mixer& m = engine.projectImage.mixer;
    const auto n = juce::dontSendNotification;
    applyToggle.setToggleState(m.apply_kestrovan != 0, n);
    // level * steps is not rounded here; the slider snaps it to its interval of 1, so a level of
    // 0.3 (7.8) shows as 8.
    centerSlider.setValue(m.center * steps, n);
    depthSlider.setValue(m.depth * steps, n);
    immersionSlider.setValue(m.immersion * steps, n);
    claritySlider.setValue(m.clarity * steps, n);
    clarityTuningToggle.setToggleState(m.clarity_tuning != 0, n);
    broadcastToggle.setToggleState(m.mono_upmix != 0, n);
}

void KestrovanPanel::sliderValueChanged(juce::Slider* slider)
{
    qly_mixer& m = engine.projectImage.mixer;
    // Inverse of updateFromParameters: step 13 stores 13 / 26 = 0.5. The two places must use the
    // same scale.
    const float level = static_cast<float>(slider->getValue() / steps);
    if (slider == &centerSlider)
        m.center = level;
    else if (slider == &depthSlider)
        m.depth = level;
    else if (slider == &immersionSlider)
        m.immersion = level;
    else if (slider == &claritySlider)
        m.clarity = level;
    else
        return;
    engine.applyMixer(m, false);
}

void KestrovanPanel::buttonClicked(juce::Button* button)
{
    qly_mixer& m = engine.projectImage.mixer;
    // Read once for whichever toggle was clicked.
    const int v = button->getToggleState() ? 1 : 0;
    if (button == &applyToggle) {
        m.apply_kestrovan = v;
    } else if (button == &broadcastToggle) {
        m.mono_upmix = v;
    } else if (button == &clarityTuningToggle) {
        m.clarity_tuning = v;
        engine.applyMixer(m, true);   // the Clarity view recomputes with the new tuning
        return;
    } else {
        return;
    }
    // The apply and broadcast toggles push with false.
    engine.applyMixer(m, false);
}

void KestrovanPanel::resized()
{
    const int w = getWidth();
    // a is the shared slider width, about 22% of the panel. At w = 600 it is 133, so the clarity
    // caption starts at 229, its slider at 309, the tuning toggle at 442 and the broadcast toggle
    // at 261.
    const int a = juce::roundToInt(static_cast<float>(w) * 0.2209f);
    // The group has a fixed height of 92, enough for the three rows from y 30 to y 102.
    group.setBounds(0, 16, w, 92);
    centerSlider.setBounds(96, 30, a, 24);
    clarityLabel.setBounds(a + 96, 30, 80, 24);
    claritySlider.setBounds(a + 176, 30, a, 24);
    clarityTuningToggle.setBounds(2 * a + 176, 30, 116, 24);
    depthSlider.setBounds(96, 54, a, 24);
    broadcastToggle.setBounds(a + 128, 54, 160, 24);
    immersionSlider.setBounds(96, 78, a, 24);
}

void KestrovanPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff222222));
}
