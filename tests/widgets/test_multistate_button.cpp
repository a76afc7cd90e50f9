// The button that steps through its images on every click.
#include <gtest/gtest.h>

#include "MultistateButton.h"
#include "widget_test_util.h"

namespace {

// Appends its tag to the shared log on every click, so two listeners sharing one log show the
// order they are told in; with watched set it also records that button's state at the time of the
// call.
struct StateListener : juce::Button::Listener
{
    std::vector<int>* log;
    int tag;
    MultistateButton* watched = nullptr;
    std::vector<int> states;
    StateListener(std::vector<int>* l, int t) : log(l), tag(t) {}
    void buttonClicked(juce::Button*) override
    {
        log->push_back(tag);
        if (watched != nullptr)
            states.push_back(watched->getCurrentState());
    }
};

std::unique_ptr<juce::Drawable> square(juce::Colour c)
{
    auto d = std::make_unique<juce::DrawableRectangle>();
    d->setRectangle(juce::Parallelogram<float>(juce::Rectangle<float>(0, 0, 20, 20)));
    d->setFill(c);
    return d;
}

} // namespace

TEST(MultistateButton, ClicksCycleThroughTheStatesAndTellListenersLastAddedFirst)
{
    MultistateButton button("mode");
    button.setSize(40, 40);
    for (auto c : { juce::Colours::red, juce::Colours::green, juce::Colours::blue })
        button.addStateImage(square(c));
    std::vector<int> log;
    // Both log into one vector; second is added last, so each click should log 2 before 1.
    StateListener first(&log, 1), second(&log, 2);
    first.watched = &button;
    button.addStateListener(&first);
    button.addStateListener(&second);

    // Three images and four clicks: the state runs 1, 2, wraps to 0, then 1, and each click logs
    // both listeners.
    for (int i = 0; i < 4; ++i)
        button.triggerClick();
    // triggerClick posts the click as a message, so nothing is logged until the queue is pumped.
    zortest::pumpMessages();
    EXPECT_EQ(first.states, (std::vector<int> { 1, 2, 0, 1 }));
    EXPECT_EQ(log, (std::vector<int> { 2, 1, 2, 1, 2, 1, 2, 1 }));
    auto image = button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(image.getPixelAt(20, 20).getARGB(), juce::Colours::green.getARGB());   // state 1 shown
    zortest::saveSnapshotOnBackground(button, "multistate_button");
}

TEST(MultistateButton, WithoutImagesAClickKeepsStateZero)
{
    MultistateButton button("empty");
    std::vector<int> log;
    StateListener listener(&log, 1);
    button.addStateListener(&listener);
    button.triggerClick();
    zortest::pumpMessages();
    EXPECT_EQ(button.getCurrentState(), 0);
    // The listener is still told of the click, though the state has nowhere to move.
    EXPECT_EQ(log.size(), 1u);
}
