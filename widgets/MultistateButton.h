// A button that steps through a list of images: every click shows the next
// image (after the last, the first again) and then tells its listeners.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MultistateButton : public juce::DrawableButton,
                         public juce::Button::Listener
{
public:
    explicit MultistateButton(const juce::String& name);
    ~MultistateButton() override;

    /** Appends the image of one more state (the button keeps it). The first image is shown at once. */
    void addStateImage(std::unique_ptr<juce::Drawable> image);
    int getCurrentState() const { return currentState; }
    /** Listeners told after every state change, the last added first. */
    void addStateListener(juce::Button::Listener* listener);
    void removeStateListener(juce::Button::Listener* listener);

    void buttonClicked(juce::Button*) override;
    using juce::DrawableButton::buttonStateChanged;
    void buttonStateChanged(juce::Button*) override {}
    void paint(juce::Graphics& g) override;

private:
    juce::OwnedArray<juce::Drawable> images;
    int currentState = 0;
    juce::Array<juce::Button::Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MultistateButton)
};
