/*
 * Lays out a fixed panel of audio-processing settings in five framed groups: loudness, bass
 * emphasis, tone control, dynamic input gain with compressor and limiter, and bass compressor.
 * Every control is created at absolute coordinates through the panelkit::Children member, with
 * this object passed as listener. Only the sidechain low-cut slider is kept in a field. Local
 * lambdas fill in the common widget sizes and names, and table-driven loops stack repeated rows 24
 * pixels apart. Text suffixes are collected during building and attached once all children exist.
 */
#include "FeaturesComponent.h"

#include <vector>

FeaturesComponent::FeaturesComponent(QLYDelegate& e) : engine(e)
{
    using J = juce::Justification;
    panelkit::Children& c = children;

    c.group("Bass Compressor", 976, 12, 272, 216);
    c.group("Tone Control", 364, 220, 284, 144);
    c.group("Dynamic Input Gain", 656, 12, 312, 352);
    c.group("Bass Emphasis", 16, 219, 340, 145);
    c.group("Loudness", 16, 12, 632, 200);

    // Suffixes come after every child exists.
    std::vector<std::pair<juce::Slider*, const char*>> suffixes;
    // Records a non-null suffix alongside the new slider instead of setting it now. A null suffix,
    // as on the strength and speed sliders, leaves the value without a unit.
    auto slider = [&](double min, double max, double interval, const char* suffix, int x, int y, int w,
                      int textBox = 70, int h = 24) {
        juce::Slider* s = c.slider("new slider", min, max, interval, nullptr, this, x, y, w, h, textBox);
        if (suffix != nullptr)
            suffixes.emplace_back(s, suffix);
        return s;
    };
    auto label = [&](const char* text, int x, int y, int w, J just = J::centredRight, int h = 24) {
        return c.label("new label", text, x, y, w, h, 13.0f, just);
    };
    auto toggle = [&](const char* text, int x, int y, int w) {
        return c.toggle("new toggle button", text, this, x, y, w, 24);
    };
    // Each slope combo gets the same two items with ids 1 and 2, so the low and high shelving
    // selectors offer identical choices.
    auto slopeCombo = [&](int x, int y) {
        juce::ComboBox* box = c.combo("combo box", this, x, y, 120, 24);
        box->addItem("6d B/oct", 1);
        box->addItem("12 dB/oct", 2);
    };

    // Loudness.
    toggle("On", 28, 30, 60);
    label("Strength", 92, 30, 70, J::centredLeft);
    slider(0.0, 1.0, 0.1, nullptr, 146, 30, 230, 60);
    label("Vol Min", 28, 56, 70);
    slider(-100.0, 0.0, 0.1, " dB", 100, 56, 250);
    label("Vol Max", 28, 80, 70);
    slider(-100.0, 0.0, 0.1, " dB", 100, 80, 250);
    toggle("Speed Control", 28, 108, 140);
    label("Speed Min", 28, 134, 70);
    slider(0.0, 150.0, 10.0, nullptr, 100, 134, 250);
    label("Speed Max", 28, 158, 70);
    slider(0.0, 240.0, 10.0, nullptr, 100, 158, 250);
    label("Max Low Shelving", 380, 30, 130, J::centredLeft);
    slopeCombo(510, 30);
    slider(-12.0, 12.0, 0.1, " dB", 380, 54, 250);
    slider(20.0, 500.0, 1.0, " Hz", 380, 78, 250);
    label("Max High Shelving", 380, 104, 130, J::centredLeft);
    slopeCombo(510, 104);
    slider(-12.0, 12.0, 0.1, " dB", 380, 128, 250);
    slider(500.0, 8000.0, 1.0, " Hz", 380, 152, 250);
    label("Speed Gain", 380, 176, 130, J::centredLeft, 16);
    slider(0.0, 20.0, 1.0, " dB", 380, 190, 250, 70, 20);

    // Bass emphasis.
    toggle("On", 28, 234, 60);
    label("Max Bass Boost", 96, 234, 250, J::centred, 20);
    slider(0.0, 20.0, 0.1, " dB", 96, 252, 250, 70, 20);
    slider(20.0, 500.0, 1.0, " Hz", 96, 272, 250, 70, 20);
    slider(1.0, 10.0, 0.1, " Q", 96, 292, 250, 70, 20);
    label("Vol Min", 24, 316, 70, J::centredRight, 20);
    slider(-100.0, 0.0, 0.1, " dB", 96, 316, 250, 70, 20);
    label("Vol Max", 24, 338, 70, J::centredRight, 20);
    slider(-100.0, 0.0, 0.1, " dB", 96, 338, 250, 70, 20);

    // Tone control.
    toggle("On", 376, 236, 60);
    label("Bass", 384, 236, 250, J::centred, 20);
    slider(-12.0, 12.0, 0.1, " dB", 384, 254, 250, 70, 20);
    slider(20.0, 500.0, 1.0, " Hz", 384, 274, 250, 70, 20);
    label("Treble", 384, 296, 250, J::centred, 20);
    slider(-12.0, 12.0, 0.1, " dB", 384, 314, 250, 70, 20);
    slider(500.0, 8000.0, 1.0, " Hz", 384, 334, 250, 70, 20);

    // Dynamic input gain.
    toggle("On", 668, 30, 50);
    label("0", 720, 30, 40, J::centredLeft);
    label("Strength", 760, 30, 60);
    slider(0.0, 1.0, 0.1, nullptr, 824, 30, 130);
    label("Sidechain Lowcut", 668, 56, 150);
    // Built with endSlider rather than the slider lambda, so its suffix is queued by hand here to
    // be attached with the others.
    sidechainLowCut = c.endSlider("new slider", 19.0, 200.0, 1.0, nullptr, this, 824, 56, 130, 24, 70);
    suffixes.emplace_back(sidechainLowCut, " Hz");
    toggle("Compressor", 668, 84, 110);
    label("0", 780, 84, 40, J::centredLeft);
    const struct { const char* text; double min, max, interval; const char* suffix; } comp[] = {
        {"Thr", -40.0, 10.0, 0.1, " dB"}, {"Gain", 0.0, 20.0, 1.0, " dB"}, {"Ratio", 1.0, 10.0, 0.1, nullptr},
        {"Att", 0.0, 100.0, 0.1, " ms"}, {"Rel", 0.0, 1000.0, 0.1, " ms"}, {"Mx Att", 0.0, 20.0, 0.1, " dB"}};
    // The six rows run from y 108 to 228 in steps of 24, which leaves 252 free for the Limiter
    // toggle below them.
    int y = 108;
    for (const auto& r : comp) {
        label(r.text, 668, y, 80);
        slider(r.min, r.max, r.interval, r.suffix, 753, y, 200);
        y += 24;
    }
    toggle("Limiter", 668, 252, 110);
    label("0", 780, 252, 40, J::centredLeft);
    const struct { const char* text; double max; } lim[] = {{"Thr", 10.0}, {"Att", 100.0}, {"Rel", 100.0}};
    y = 276;
    for (const auto& r : lim) {
        label(r.text, 668, y, 80);
        // The maximum alone tells the rows apart: Thr (10) becomes a -40 to 10 dB slider, while
        // Att and Rel (100) become 0 to 100 ms sliders.
        if (r.max == 10.0)
            slider(-40.0, 10.0, 0.1, " dB", 753, y, 200);
        else
            slider(0.0, r.max, 0.1, " ms", 753, y, 200);
        y += 24;
    }

    // Bass compressor.
    toggle("On", 988, 30, 50);
    label("0", 1040, 30, 40, J::centredLeft);
    label("0", 1090, 30, 40, J::centredLeft);
    const struct { const char* text; double min, max, interval; const char* suffix; } bass[] = {
        {"XO", 20.0, 400.0, 1.0, " Hz"}, {"Thr", -40.0, 10.0, 0.1, " dB"}, {"Gain", 0.0, 20.0, 0.1, " dB"},
        {"Ratio", 1.0, 10.0, 0.1, nullptr}, {"Att", 0.0, 100.0, 0.1, " ms"}, {"Rel", 0.0, 1000.0, 0.1, " ms"},
        {"Mx Att", 0.0, 20.0, 0.1, " dB"}};
    // The seven rows start at 56 and end at 200, so the last slider's bottom edge at 224 stays
    // inside the group box, which ends at 228.
    y = 56;
    for (const auto& r : bass) {
        label(r.text, 980, y, 50);
        slider(r.min, r.max, r.interval, r.suffix, 1033, y, 200);
        y += 24;
    }

    // Each queued slider gets its unit now, including sidechainLowCut with Hz.
    for (auto& [s, suffix] : suffixes)
        s->setTextValueSuffix(suffix);
    // Called after the suffix loop, so the low-cut slider already carries its Hz suffix when its
    // start text is set.
    panelkit::setStartText(*sidechainLowCut, "Off");

    setSize(1200, 400);
}

FeaturesComponent::~FeaturesComponent()
{
    // The children are released through the helper's own ordering rather than being left to member
    // destruction order.
    children.releaseInOrder();
}

void FeaturesComponent::paint(juce::Graphics& g)
{
    // Fills the whole panel with one dark grey. The group frames and controls are drawn over it.
    g.fillAll(juce::Colour(0xff333333));
}
