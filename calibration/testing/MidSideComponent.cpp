/*
 * Builds the mid/side panel: two columns of three channel pairs, a treble, bass and low-cut block,
 * an on switch and a trim slider, and then hides every child it made. All sliders but two come
 * from pairSlider as end-point sliders 15 pixels high, and this panel listens to each.
 */
#include "MidSideComponent.h"

MidSideComponent::MidSideComponent(QLYDelegate& e) : engine(e)
{
    panelkit::Children& c = children;
    const juce::String lineBreak("\n");
    auto pairSlider = [&](double min, double max, double interval, int x, int y) {
        return c.endSlider("slider", min, max, interval, nullptr, this, x, y, 200, 15);
    };
    auto label = [&](const char* text, int x, int y, int w, int h, float points) {
        return c.label("label", text, x, y, w, h, points);
    };

    // A column of the three channel pairs: each pair's gain slider with its
    // caption, then the three sliders below the gain sliders.
    struct Caption
    {
        const char* text;
        int x, y, w, h;
    };
    // Each column adds three gain sliders from -20.1 to 6 dB at y 80, 138 and 197, each with its
    // caption, then three 0 to 30 sliders 24 pixels lower at 104, 162 and 221; only the middle
    // caption gets a line-break tooltip.
    auto pairColumn = [&](int x, const Caption (&captions)[3]) {
        const int rows[3] = {80, 138, 197};
        for (int i = 0; i < 3; ++i) {
            pairSlider(-20.1, 6.0, 0.1, x, rows[i]);
            const Caption& k = captions[i];
            juce::Label* caption = label(k.text, k.x, k.y, k.w, k.h, 14.0f);
            if (i == 1)
                caption->setTooltip(lineBreak);
        }
        for (int row : rows)
            pairSlider(0.0, 30.0, 0.1, x, row + 24);
    };

    // The left column at x 101 holds L/R, Ls/Rs and LsC/Rsc; the right one at x 408 holds the
    // three height pairs.
    pairColumn(101, {{"L/R\n", 57, 92, 48, 15}, {"Ls/Rs", 57, 150, 48, 15}, {"LsC/Rsc", 39, 207, 66, 19}});
    label("Treble", 633, 59, 52, 15, 15.0f);
    trebleFrequency = pairSlider(1000.0, 10000.0, 10.0, 685, 47);
    pairSlider(-12.0, 0.0, 0.1, 686, 71);
    c.toggle("toggle button", "Side = Amazing Kestrovan Signal", this, 637, 194, 231, 24);
    label("Direct Gain", 653, 217, 76, 15, 13.0f)->setTooltip(lineBreak);
    c.slider("slider", -20.0, 0.0, 1.0, nullptr, this, 725, 219, 200, 15);
    pairColumn(408, {{"LH/RH\n", 356, 92, 56, 15}, {"LsH/RsH", 339, 150, 73, 15}, {"LsCH/RsCH", 323, 207, 89, 19}});
    label("Bass", 633, 117, 52, 16, 15.0f);
    bassFrequency = pairSlider(20.0, 1000.0, 10.0, 685, 106);
    pairSlider(-12.0, 0.0, 0.1, 685, 130);
    label("Low Cut", 625, 161, 60, 16, 15.0f);
    lowCut = pairSlider(20.0, 1000.0, 10.0, 685, 163);
    c.toggle("toggle button", "On", this, 25, 21, 70, 24);
    label("Trim", 61, 53, 40, 15, 15.0f);
    c.slider("slider", -10.0, 10.0, 0.1, nullptr, this, 101, 53, 439, 15, 55);

    // Hides every child the helper holds, by index, so only the background fill shows.
    for (int i = 0; i < c.size(); ++i)
        c.at(i)->setVisible(false);
    setSize(900, 400);
}

MidSideComponent::~MidSideComponent()
{
    children.releaseInOrder();
}

void MidSideComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff333333));
}
