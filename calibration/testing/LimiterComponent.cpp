/*
 * Builds the compressor and limiter panel in one constructor pass through the shared children
 * helper, with three local shorthands for its common label, slider and read-out shapes. Sliders
 * are made without a unit and get their suffixes afterwards in grouped loops, and the strength
 * slider's two ends get text. The panel listens to its own controls and to the loudspeaker
 * multi-select; the destructor hands teardown back to the helper.
 */
#include "LimiterComponent.h"

LimiterComponent::LimiterComponent(QLYDelegate& e) : engine(e)
{
    using J = juce::Justification;
    panelkit::Children& c = children;
    // Labels default to 88 by 24 pixels at 13 points; only the Thr Trim and On Gain captions pass
    // a narrower width of 60.
    auto label = [&](const char* name, const char* text, int x, int y, int w = 88, int h = 24) {
        return c.label(name, text, x, y, w, h, 13.0f);
    };
    // Sliders default to 200 pixels wide and take no suffix here; units are added once all
    // controls exist.
    auto slider = [&](const char* name, double min, double max, double interval, int x, int y, int w = 200) {
        return c.slider(name, min, max, interval, nullptr, this, x, y, w, 24);
    };
    // Read-outs are fixed text; nothing in this panel updates them.
    auto readout = [&](const char* text, int x, int y) {
        return c.label("label", text, x, y, 96, 24, 13.0f, J::centredLeft);
    };

    c.label("spks label", "Loudspeakers", 61, 90, 96, 24, 15.0f);
    // The loudspeaker selector is made directly with c.add, so its name, focus order and listener
    // are set by hand here and below.
    speakerSelect = c.add(std::make_unique<MultiselectComboBox>(), 161, 90, 300, 24);
    speakerSelect->setExplicitFocusOrder(1);
    speakerSelect->setName("spk select combo box");
    moduleCombo = c.combo("modules combo box", this, 49, 54, 200, 24);
    label("comp gain label", "Gain", 95, 210);
    juce::Slider* compGain = slider("comp gain slider", 0.0, 10.0, 0.1, 183, 210);
    c.toggle("bypass toggle button", "Bypass", this, 261, 53, 72, 20);
    c.toggle("compressor toggle button", "Compressor", this, 87, 186, 105, 20);
    c.toggle("limiter toggle button", "Limiter", this, 411, 186, 73, 20);
    label("comp thr label", "Thr", 95, 234);
    juce::Slider* compThr = slider("comp thr slider", -30.0, 0.0, 0.1, 183, 234);
    label("comp ratio label", "Ratio", 95, 258);
    slider("comp ratio slider", 1.0, 10.0, 0.1, 183, 258);
    label("comp attack label", "Attack", 95, 282);
    juce::Slider* compAttack = slider("comp attack slider", 1.0, 200.0, 0.1, 183, 282);
    label("comp release label", "Release", 95, 306);
    juce::Slider* compRelease = slider("comp release slider", 1.0, 200.0, 0.1, 183, 306);
    label("comp max att label", "Max Attack", 95, 330);
    juce::Slider* compMaxAttack = slider("comp max attack slider", 0.0, 20.0, 0.1, 183, 330);
    label("lim thr label", "Thr", 395, 210);
    juce::Slider* limThr = slider("lim thr slider", -30.0, 0.0, 0.1, 483, 210);
    label("lim attack label", "Attack", 395, 234);
    juce::Slider* limAttack = slider("lim attack slider", 0.0, 100.0, 0.1, 483, 234);
    label("lim release label", "Release", 395, 258);
    juce::Slider* limRelease = slider("lim release slider", 1.0, 200.0, 0.1, 483, 258);
    label("thr trim label", "Thr Trim", 100, 147, 60);
    // Thr Trim and On Gain call the helper directly for their wider 295 and 296 pixel widths.
    juce::Slider* thrTrim = c.slider("thr trim slider", 0.0, 20.0, 1.0, nullptr, this, 161, 148, 295, 24);
    label(" on gain label", "On Gain", 101, 123, 60);
    juce::Slider* onGain = c.slider("on gain slider", 0.0, 10.0, 0.1, nullptr, this, 160, 124, 296, 24);
    c.toggle("limiter on toggle button", "On", this, 25, 21, 48, 24);
    readout("Level: -120 dB", 340, 52);
    readout("Gain: 0 dB", 195, 185);
    readout("Gain: 0 dB", 496, 185);
    c.toggle("toggle button", "Use Peak instead of Rms", this, 468, 150, 184, 20);
    c.toggle("limiter toggle button", "Sidechain", this, 720, 186, 88, 20);
    label("label", "Lookahead", 719, 210);
    juce::Slider* lookahead = slider("slider", 0.0, 30.0, 1.0, 807, 210);
    label("label", "Hold", 719, 234);
    juce::Slider* hold = slider("slider", 0.0, 30.0, 1.0, 807, 234);
    c.toggle("toggle button", "Excursion Control", this, 740, 258, 148, 20);
    label("label", "Spk Rolloff", 743, 306);
    juce::Slider* rolloff = slider("slider", 20.0, 200.0, 1.0, 831, 306);
    label("label", "Thr Trim", 743, 330);
    juce::Slider* excursionTrim = slider("slider", -20.0, 0.0, 1.0, 831, 330);
    label("label", "Strength", 743, 282);
    // Strength runs -21 to 0 dB in whole steps; its two ends get text further down.
    strengthSlider = c.endSlider("slider", -21.0, 0.0, 1.0, nullptr, this, 831, 282, 200, 24);

    speakerSelect->addListener(this);
    // With allowNoneTicked the selector may be left with no loudspeaker ticked.
    speakerSelect->allowNoneTicked = true;

    // The braced list must hold a single pointer type, hence the cast of strengthSlider; the comp
    // ratio slider is not listed and keeps no unit.
    for (juce::Slider* s : {compGain, compThr, limThr, thrTrim, onGain, excursionTrim,
                            static_cast<juce::Slider*>(strengthSlider), compMaxAttack})
        s->setTextValueSuffix(" dB");
    for (juce::Slider* s : {compAttack, compRelease, limAttack, limRelease, lookahead, hold})
        s->setTextValueSuffix(" ms");
    rolloff->setTextValueSuffix(" Hz");
    // At -21 the strength slider reads Full and at 0 it reads Off.
    panelkit::setStartText(*strengthSlider, "Full");
    panelkit::setEndText(*strengthSlider, "Off");

    setSize(1200, 400);
}

LimiterComponent::~LimiterComponent()
{
    // Teardown goes through the children helper, called while the panel is still whole.
    children.releaseInOrder();
}

void LimiterComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff333333));
}
