/*
 * Draws the toggle as a grey bar with a white arrow centred vertically. resized builds the
 * right-pointing arrow and its mirror, and paintButton draws the mirror while the toggle is on.
 */
#include "SplitterBar.h"

SplitterBar::SplitterBar(const juce::String& name) : juce::Button(name)
{
    setClickingTogglesState(true);
    setSize(20, 400);
}

void SplitterBar::resized()
{
    const float w = static_cast<float>(getWidth());
    const float mid = static_cast<float>(getHeight() / 2);
    arrow.clear();
    arrow.addTriangle(0.0f, mid - 5.0f, w, mid, 0.0f, mid + 5.0f);
    mirror = arrow;
    mirror.applyTransform(juce::AffineTransform::scale(-1.0f, 1.0f).translated(w, 0.0f));
}

void SplitterBar::paintButton(juce::Graphics& g, bool, bool)
{
    g.fillAll(juce::Colour(0xff808080));
    g.setColour(juce::Colours::white);
    g.fillPath(getToggleState() ? mirror : arrow);
}
