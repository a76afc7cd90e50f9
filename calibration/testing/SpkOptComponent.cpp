/*
 * Builds a fixed-layout panel of labels, sliders, toggles and combo boxes, each created through
 * the shared children helper, and sizes it to 1200 by 400 pixels. Sliders, toggles and combo boxes
 * are handed this component as their listener, but only combo box changes lead anywhere: they
 * re-apply the enable rule, which reads the engine's noise mode and Before flag. Painting is a
 * flat dark fill. Teardown of the children is left to the helper's releaseInOrder() in the
 * destructor.
 */
#include "SpkOptComponent.h"

SpkOptComponent::SpkOptComponent(QLYDelegate& e) : engine(e)
{
    using J = juce::Justification;
    panelkit::Children& c = children;
    // The three lambdas fix the common arguments: a 13.0f font for labels, a 60 px text box for
    // sliders unless one is given, and this component for sliders and toggles. Labels that need
    // another size or centredLeft justification call c.label directly.
    auto label = [&](const char* name, const char* text, int x, int y, int w, int h) {
        return c.label(name, text, x, y, w, h, 13.0f);
    };
    // textBox is the slider's text box width in pixels; only the EQ frequency slider passes its
    // own value (55).
    auto slider = [&](const char* name, double min, double max, double interval, const char* suffix, int x, int y,
                      int w, int h, int textBox = 60) {
        return c.slider(name, min, max, interval, suffix, this, x, y, w, h, textBox);
    };
    auto toggle = [&](const char* name, const char* text, int x, int y, int w, int h) {
        return c.toggle(name, text, this, x, y, w, h);
    };

    // Every position is an absolute (x, y, width, height) in pixels. resized() is empty, so the
    // layout never follows the component's size.
    toggle("toggle button", "Loudspeaker Optimizer", 25, 21, 180, 24);

    c.label("label", "Crossovers", 49, 49, 80, 24, 15.0f, J::centredLeft);
    label("label", "Low/Mid", 61, 73, 68, 24);
    slider("slider", 20.0, 1000.0, 1.0, " Hz", 133, 73, 200, 24);
    label("label", "Mid/High", 61, 97, 68, 24);
    slider("slider", 100.0, 6000.0, 1.0, " Hz", 133, 97, 200, 24);

    toggle("toggle button", "Compressor / Limiter", 49, 128, 160, 25);
    c.label("label", "Gain: 0 dB", 213, 128, 96, 25, 13.0f, J::centredLeft);
    label("label", "Off Gain", 57, 152, 88, 25);
    slider("off gain slider", -12.0, 0.0, 0.1, " dB", 145, 152, 200, 25);
    label("label", "Level Trim", 57, 176, 88, 25);
    slider("level trim slider", -10.0, 20.0, 1.0, " dB", 145, 176, 200, 25);
    label("label", "Band", 93, 204, 52, 25);
    // The pointer is kept for later use. Item IDs start at 1 because a JUCE combo box reserves ID
    // 0 for "nothing selected".
    bandCombo = c.combo("combo box", this, 153, 204, 100, 25);
    const char* bands[] = {"Low Input", "Low", "Mid", "High"};
    // IDs run from 1 ("Low Input") to 4 ("High"), so a selected ID minus one is the index into
    // bands.
    for (int i = 0; i < 4; ++i)
        bandCombo->addItem(bands[i], i + 1);
    // This text is set once here, and nothing in this file changes it.
    c.label("label", "Level: -120 dB", 257, 204, 108, 25, 13.0f, J::centredLeft);
    toggle("toggle button", "Bypass", 373, 207, 72, 20);
    toggle("toggle button", "Peak", 489, 207, 72, 20);
    toggle("toggle button", "Use Ref Lev", 373, 229, 104, 20);
    toggle("toggle button", "Mute", 489, 229, 72, 20);

    toggle("compressor toggle button", "Compressor", 105, 237, 105, 25);
    c.label("label", "Gain: 0 dB", 212, 237, 96, 25, 13.0f, J::centredLeft);
    label("comp thr label", "Thr", 85, 261, 88, 25);
    slider("comp thr slider", -30.0, 0.0, 0.1, " dB", 173, 261, 200, 25);
    label("comp ratio label", "Ratio", 85, 282, 88, 25);
    // A nullptr suffix shows the ratio as a bare number without a unit.
    slider("comp ratio slider", 1.0, 10.0, 0.1, nullptr, 173, 282, 200, 25);
    label("comp attack label", "Attack", 85, 303, 88, 25);
    slider("comp attack slider", 1.0, 200.0, 0.1, " ms", 173, 303, 200, 25);
    label("comp release label", "Release", 85, 324, 88, 25);
    slider("comp release slider", 1.0, 4000.0, 1.0, " ms", 173, 324, 200, 25);
    label("comp max att label", "Max Attack", 85, 345, 88, 25);
    slider("comp max attack slider", 0.0, 20.0, 0.1, " dB", 173, 345, 200, 25);
    label("label", "Low In Makeup", 53, 365, 120, 25);
    slider("slider", 0.0, 20.0, 0.1, " dB", 173, 366, 200, 25);

    toggle("limiter toggle button", "Limiter", 394, 289, 80, 24);
    c.label("label", "Gain: 0 dB", 482, 289, 96, 24, 13.0f, J::centredLeft);
    label("lim thr label", "Thr", 402, 313, 60, 24);
    slider("lim thr slider", -30.0, 0.0, 0.1, " dB", 462, 313, 200, 24);
    label("lim attack label", "Attack", 402, 337, 60, 24);
    slider("lim attack slider", 1.0, 100.0, 0.1, " ms", 462, 337, 200, 24);
    label("lim release label", "Release", 402, 361, 60, 24);
    slider("lim release slider", 1.0, 200.0, 0.1, " ms", 462, 361, 200, 24);

    toggle("toggle button", "EQ", 399, 53, 49, 20);
    toggle("toggle button", "Always On", 452, 53, 92, 20);
    toggle("toggle button", "Only Side Chain", 551, 53, 120, 20);
    eqBandCombo = c.combo("combo box", this, 403, 77, 100, 24);
    // The items read "EQ 1" to "EQ 6", and each one's ID equals its number.
    for (int i = 1; i <= 6; ++i)
        eqBandCombo->addItem("EQ " + juce::String(i), i);
    filterTypeCombo = c.combo("combo box", this, 511, 77, 160, 24);
    const char* types[] = {
        "Off", "Bell", "Low Shelving (12dB/oct)", "High Shelving (12dB/oct)", "Low Pass (12dB/oct)",
        "High Pass (12dB/oct)", "All Pass 2 (invert band)", "All Pass 1 (invert high)", "Low Shelving (6dB/oct)",
        "Low Shelving (18dB/oct) A", "Low Shelving (18dB/oct) B", "Low Shelving (24dB/oct) A",
        "Low Shelving (24dB/oct) B", "High Shelving (6dB/oct)", "High Shelving (18dB/oct) A",
        "High Shelving (18dB/oct) B", "High Shelving (24dB/oct) A", "High Shelving (24dB/oct) B",
        "Low Pass (6dB/oct)", "Low Pass Lw-R (12dB/oct)", "Low Pass (18dB/oct) A", "Low Pass (18dB/oct) B",
        "Low Pass (24dB/oct) A", "Low Pass (24dB/oct) B", "High Pass (6dB/oct)", "High Pass Lw-R (12dB/oct)",
        "High Pass (18dB/oct) A", "High Pass (18dB/oct) B", "High Pass (24dB/oct) A", "High Pass (24dB/oct) B",
        "High Pass with Q (12dB/oct)", "Low Shelving with Q (12dB/oct)", "High Shelving with Q (12dB/oct)"};
    // The bound 33 must equal the number of entries in types, so adding a filter type means
    // changing both. "Off" gets ID 1 and "High Shelving with Q (12dB/oct)" gets ID 33.
    for (int i = 0; i < 33; ++i)
        filterTypeCombo->addItem(types[i], i + 1);
    filterTypeCombo->addSeparator();
    label("label", "Freq", 403, 106, 40, 24);
    slider("slider", 20.0, 1000.0, 1.0, " Hz", 447, 106, 224, 24, 55);
    label("label", "Gain", 403, 131, 40, 24);
    slider("slider", -20.0, 20.0, 0.1, " dB", 447, 131, 224, 24);
    label("label", "Q", 403, 156, 40, 24);
    slider("slider", 0.1, 10.0, 0.1, nullptr, 447, 156, 224, 24);

    c.label("label", "Reference Level", 713, 53, 108, 20, 15.0f, J::centredLeft);
    label("label", "Band Level: -120 dB", 833, 53, 136, 20);
    label("label", "Ref Level: -120 dB", 973, 53, 136, 20);
    label("label", "Attack", 745, 77, 72, 24);
    // The attack and release sliders use steps of 10 and show no unit suffix.
    slider("slider", 100.0, 2000.0, 10.0, nullptr, 821, 77, 200, 24);
    label("label", "Release", 745, 102, 72, 24);
    slider("slider", 100.0, 2000.0, 10.0, nullptr, 821, 102, 200, 24);
    label("label", "Max Attack", 737, 127, 80, 24);
    slider("slider", 1.0, 20.0, 1.0, nullptr, 821, 127, 200, 24);
    // The Low and Full toggles each go with the dB slider to their right on the same row.
    toggle("toggle button", "Low", 765, 158, 52, 20);
    slider("slider", -10.0, 10.0, 1.0, " dB", 821, 156, 200, 24);
    toggle("toggle button", "Full", 765, 183, 52, 20);
    slider("slider", -10.0, 10.0, 1.0, " dB", 821, 181, 200, 24);
    label("label", "HP", 781, 205, 40, 24);
    slider("slider", 0.0, 1000.0, 10.0, " Hz", 821, 206, 200, 24);

    toggle("toggle button", "Look Ahead", 687, 289, 100, 24);
    slider("slider", 0.0, 20.0, 1.0, " ms", 787, 289, 200, 24);

    toggle("toggle button", "Membrane Excursion", 715, 313, 152, 20);
    label("label", "Rolloff", 723, 333, 60, 24);
    slider("slider", 20.0, 400.0, 1.0, " Hz", 787, 333, 200, 24);
    label("label", "Limit", 723, 357, 60, 24);
    // The returned SliderWithEndPoints is kept so that its two end texts can be set right after it
    // is created.
    limitSlider = c.endSlider("slider", -21.0, 0.0, 1.0, " dB", this, 787, 357, 200, 24);
    panelkit::setStartText(*limitSlider, "Full");
    panelkit::setEndText(*limitSlider, "Off");

    setSize(1200, 400);
}

SpkOptComponent::~SpkOptComponent()
{
    // The helper that created the children also decides the order in which they are released.
    children.releaseInOrder();
}

void SpkOptComponent::paint(juce::Graphics& g)
{
    // An opaque ARGB colour, so nothing behind the panel shows through.
    g.fillAll(juce::Colour(0xff333333));
}

void SpkOptComponent::comboBoxChanged(juce::ComboBox*)
{
    // The box that changed is ignored. Any of the three combo boxes triggers the same re-check.
    updateEnabledState();
}

void SpkOptComponent::updateEnabledState()
{
    // The panel is enabled only when noise.mode is exactly 2 and beforeActive is false. For
    // example, mode 1 disables it whatever the flag says. A disabled JUCE component also disables
    // all of its children. Components start enabled, and the constructor does not apply this rule.
    setEnabled(engine.projectImage.noise.mode == 2 && !engine.beforeActive);
}
