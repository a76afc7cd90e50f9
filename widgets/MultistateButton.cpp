/*
 * Cycles a drawable button through its state images. The button listens to its own clicks and
 * advances the state modulo the image count. It then shows that image and passes the click on to
 * its own listener list, so those listeners already see the new state.
 */
#include "MultistateButton.h"

MultistateButton::MultistateButton(const juce::String& name)
    : juce::DrawableButton(name, juce::DrawableButton::ImageFitted)
{
    addListener(this);
}

MultistateButton::~MultistateButton()
{
    removeListener(this);
}

void MultistateButton::addStateImage(std::unique_ptr<juce::Drawable> image)
{
    images.add(image.release());
    if (images.size() == 1)
        setImages(images[0]);
}

void MultistateButton::addStateListener(juce::Button::Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void MultistateButton::removeStateListener(juce::Button::Listener* listener)
{
    listeners.removeAllInstancesOf(listener);
}

void MultistateButton::buttonClicked(juce::Button*)
{
    // With three images, state 2 becomes (2 + 1) % 3 = 0; with no images the state stays 0.
    currentState = images.isEmpty() ? 0 : (currentState + 1) % images.size();
    setImages(images[currentState]);            // null (no image) when there is none

    juce::Component::BailOutChecker checker(this);
    // Listeners run last added first. i is clamped on each pass because a listener may remove
    // listeners, and the loop stops if a listener deletes this button.
    for (int i = listeners.size(); --i >= 0;)
    {
        i = std::min(i, listeners.size() - 1);
        if (i < 0)
            break;
        listeners.getUnchecked(i)->buttonClicked(this);
        if (checker.shouldBailOut())
            return;
    }
}

void MultistateButton::paint(juce::Graphics& g)
{
    if (hasKeyboardFocus(true))
    {
        g.setColour(findColour(juce::TextEditor::focusedOutlineColourId));
        g.drawRect(getLocalBounds().toFloat(), 1.0f);
    }
    juce::DrawableButton::paint(g);
}
