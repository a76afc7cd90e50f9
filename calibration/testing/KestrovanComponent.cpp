/*
 * Builds the upmix, output-format and routing panel in one constructor pass: three group frames, a
 * grid of channel rows placed by rowY, then the expert column and the upmix strip. Every control
 * comes from the shared children helper with this panel as listener. The role pointers declared in
 * the header are stored as their controls are made, and the format and crossover combos are filled
 * by item id. The destructor hands teardown back to the helper, and paint only fills the
 * background.
 */
#include "KestrovanComponent.h"

KestrovanComponent::KestrovanComponent(QLYDelegate& e) : engine(&e)
{
    using J = juce::Justification;
    panelkit::Children& c = children;

    // The frames fix the layout: the expert column from x 872, routing below the upmix strip from
    // y 117, and the upmix strip across the top.
    c.group("Expert Settings", 872, 12, 356, 428);
    c.group("Output Format & Routing", 16, 117, 844, 255);
    c.group("Kestrovan Immersive Upmix", 16, 12, 844, 95);

    // Channel rows 28 pixels apart from y 164: L | R, C | LFE, Ls | Rs, ...
    const auto rowY = [](int row) { return 164 + 28 * row; };

    // Row 1 is the C | LFE row; its C half is made here and its LFE half further down, so the pair
    // table below skips row 1.
    c.multi("center loudspeakers combo box", this, 136, rowY(1), 200, 24);
    c.label("channel C label", "C", 94, rowY(1), 40, 24);

    c.slider("on", -6.0, 6.0, 0.1, " dB", this, 1036, 30, 180, 24);
    c.label("on gain label", "Kestrovan On Gain", 884, 30, 150, 24);

    // Each entry fills one row with a left label and combo at x 94 and 136 and a right pair at 342
    // and 384, e.g. LsH | RsH on row 5 at y 304.
    struct Pair { const char* left; const char* right; int row; };
    const Pair pairs[] = {{"L", "R", 0}, {"Ls", "Rs", 2}, {"LsC", "RsC", 3},
                          {"LH", "RH", 4}, {"LsH", "RsH", 5}, {"LsCH", "RsCH", 6}};
    for (const Pair& p : pairs) {
        const juce::String leftName = juce::String("channel ") + p.left + " label";
        const juce::String rightName = juce::String("channel ") + p.right + " label";
        c.label(leftName.toRawUTF8(), p.left, 94, rowY(p.row), 40, 24);
        c.label(rightName.toRawUTF8(), p.right, 342, rowY(p.row), 40, 24);
        c.multi("channel select combo box", this, 136, rowY(p.row), 200, 24);
        c.multi("channel select combo box", this, 384, rowY(p.row), 200, 24);
    }

    // Item ids run 1 to 10 in list order, since a JUCE combo box keeps id 0 for no selection:
    // Stereo is id 1 and 7.1.6 is id 10.
    formatCombo = c.combo("format combo box", this, 40, 136, 200, 24);
    const char* formats[] = {"Stereo", "Quad", "LRC", "5.1", "7.1", "5.1.2", "5.1.4", "7.1.2", "7.1.4", "7.1.6"};
    for (int i = 0; i < 10; ++i)
        formatCombo->addItem(formats[i], i + 1);

    // Expert group, top to bottom.
    c.label("immersion label", "Immersion\n", 884, 198, 100, 24, 15.0f, J::centredLeft);
    c.label("front gain label", "Front", 976, 270, 50, 24, 13.0f);
    c.slider("front gain slider", -12.0, 12.0, 0.1, " dB", this, 1026, 270, 196, 24);
    c.label("height gain label", "Height", 976, 294, 50, 24, 13.0f);
    c.slider("height gain slider", -12.0, 12.0, 0.1, " dB", this, 1026, 294, 196, 24);
    c.label("immersion gain label", "Gain Trim", 884, 222, 80, 24, 13.0f);
    c.slider("immersion gain slider", -10.0, 10.0, 0.1, " dB", this, 966, 222, 256, 24);
    c.label("depth label", "Depth\n", 884, 150, 100, 24, 15.0f, J::centredLeft);
    c.label("depth gain label", "Gain Trim", 884, 174, 80, 24, 13.0f);
    c.slider("depth gain slider", -10.0, 10.0, 0.1, " dB", this, 966, 174, 256, 24);

    c.toggle("mute direct toggle button", "Mute Direct", this, 884, 54, 130, 24);

    // Routing group's right column: the centre trim level with C | LFE, the
    // direct gains level with Ls | Rs to LsCH | RsCH.
    c.label("gain direct label", "Gain L, R, C", 592, rowY(2) - 14, 248, 14, 15.0f, J::centredLeft);
    // One direct-gain slider per row 2 to 6, at rowY(row) + 2 so a 20-pixel slider sits centred in
    // its 24-pixel row: the first at y 222, the last at 334. The range starts one step below -20
    // dB, and that lowest step reads Mute.
    for (int i = 0; i < 5; ++i) {
        directGainSliders[i] = c.endSlider("gain direct slider", -20.1, 0.0, 0.1, " dB", this, 592, rowY(2 + i) + 2,
                                           248, 20);
        panelkit::setStartText(*directGainSliders[i], "Mute");
    }
    // One Mute toggle for each channel row 0 to 6, at the left edge of the routing group.
    for (int row = 0; row < 7; ++row)
        c.toggle("mute direct toggle button", "Mute", this, 40, rowY(row), 60, 24);
    // The centre trim sits on row 1 beside the C | LFE combos; its lowest step, -20.1 dB, also
    // reads Mute, but it reaches +12 dB.
    centerTrimSlider = c.endSlider("C trim slider", -20.1, 12.0, 0.1, " dB", this, 592, rowY(1) + 2, 248, 20);
    panelkit::setStartText(*centerTrimSlider, "Mute");
    c.label("cemter trim label", "C to Rear Trim", 592, rowY(0), 248, 24, 15.0f, J::centredLeft);

    c.label("balance label", "3D Balance\n", 884, 270, 90, 24);
    c.toggle("mute direct toggle button", "Mute Immersive", this, 884, 78, 150, 24);
    c.label("center gain label", "Ctr/Phantom Gain", 884, 342, 120, 24);
    c.slider("cetner/ph gain slider", -12.0, 12.0, 0.1, " dB", this, 1006, 342, 216, 24);
    c.toggle("toggle button", "Downmix Center Input", this, 884, 102, 180, 24);
    c.label("channel LFE label", "LFE", 341, rowY(1), 40, 24);
    c.multi("channel select combo box", this, 384, rowY(1), 200, 24);
    c.label("center gain label", "LFE Input Gain", 884, 126, 110, 24, 15.0f, J::centredLeft);
    c.slider("cetner/ph gain slider", -12.0, 12.0, 0.1, " dB", this, 996, 126, 226, 24);

    // Upmix group: three rows.
    c.toggle("apply Kestrovan toggle button", "On", this, 28, 30, 60, 24)->setExplicitFocusOrder(1);
    // Upmix sliders share the range 0 to 26 in whole steps, a 180-pixel width, the same final
    // argument 30 and focus order 2, after this group's order-1 toggles.
    auto upmixSlider = [&](const char* name, int x, int y) {
        c.slider(name, 0.0, 26.0, 1.0, nullptr, this, x, y, 180, 24, 30)->setExplicitFocusOrder(2);
    };
    upmixSlider("immersion slider", 184, 78);
    c.label("center label", "Center", 96, 30, 86, 24);
    c.label("immersion label", "Immersion", 96, 78, 86, 24);
    c.label("depth label", "Depth", 96, 54, 86, 24);
    upmixSlider("immersion slider", 440, 78);
    upmixSlider("immersion slider", 660, 78);
    upmixSlider("depth slider", 184, 54);
    upmixSlider("center slider", 184, 30);
    c.label("immersion label", "Tilt", 372, 78, 66, 24);
    c.label("immersion label", "RT60", 592, 78, 66, 24);
    c.label("clarity label", "Clarity", 372, 30, 66, 24);
    upmixSlider("clarity slider", 440, 30);
    c.toggle("clarity tuning toggle button", "Tuning", this, 660, 30, 100, 24)->setExplicitFocusOrder(1);
    c.toggle("toggle button", "Mono Upmix", this, 660, 54, 120, 24)->setExplicitFocusOrder(1);
    c.toggle("toggle button", "Immersion Transient Remover", this, 884, 246, 230, 24);
    c.toggle("toggle button", "Center EQ", this, 884, 366, 100, 24);
    c.toggle("toggle button", "Broadcast", this, 1040, 54, 110, 24);

    c.label("immersion label", "Center", 884, 318, 100, 24, 15.0f, J::centredLeft);
    // Crossover item ids 1 to 5 follow the list below, so Off is id 1.
    crossoverCombo = c.combo("combo box", this, 980, 390, 242, 24);
    const char* crossovers[] = {"Off", "24 dB/oct", "18 dB/oct", "24 dB/oct, bass inv", "18 dB/oct, bass inv"};
    for (int i = 0; i < 5; ++i)
        crossoverCombo->addItem(crossovers[i], i + 1);
    c.label("gain label", "Center XO", 884, 390, 90, 24, 15.0f, J::centredLeft);
    c.slider("slider", 20.0, 400.0, 1.0, " Hz", this, 980, 414, 242, 24);

    // The fixed size covers the expert group, which ends at x 1228 and y 440.
    setSize(1400, 500);
}

KestrovanComponent::~KestrovanComponent()
{
    // Teardown goes through the children helper, called in the body while the whole panel still
    // exists.
    children.releaseInOrder();
}

void KestrovanComponent::paint(juce::Graphics& g)
{
    // Only a background fill; the children draw on top of it.
    g.fillAll(juce::Colour(0xff333333));
}
