// A "user" for tests that drive real modal windows: a timer that acts on the
// foremost modal window. Each step waits until it finds its window foremost,
// then acts on it, and the next step waits until everything the step posted
// (a click is posted, as the framework posts clicks) has been delivered. A step
// left undone after ten seconds (or the time the test gives) fails the test and
// closes every modal window, so no test hangs.
#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <memory>

namespace zortest {

/** The first text button with this text inside c (depth first), or null. */
inline juce::TextButton* findButton(juce::Component& c, const juce::String& text)
{
    for (auto* child : c.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* b = findButton(*child, text))
            return b;
    }
    return nullptr;
}

class ModalUser : private juce::Timer
{
public:
    using Step = std::function<bool(juce::Component& foremost)>;   // true: done

    /** `stepMs`: how long a step may wait for its window (counted in the
        timer's 10 ms beats: longer on a loaded machine). */
    explicit ModalUser(int stepMs = 10000) : guardMs(stepMs) { startTimer(10); }
    ~ModalUser() override { stopTimer(); }

    void then(Step step) { steps.push_back(std::move(step)); }

    // A step on the window with this title only.
    void then(const juce::String& title, Step step)
    {
        then([title, step](juce::Component& c) { return c.getName() == title && step(c); });
    }

    // Presses the button in the alert window with this title.
    void click(const juce::String& title, const juce::String& button)
    {
        then(title, [button](juce::Component& c) {
            auto* b = findButton(c, button);
            if (b != nullptr)
                b->triggerClick();
            return b != nullptr;
        });
    }

    void pressKey(const juce::String& title, int keyCode)
    {
        then(title, [keyCode](juce::Component& c) {
            c.keyPressed(juce::KeyPress(keyCode));
            return true;
        });
    }

    bool done() const { return steps.empty(); }

private:
    void timerCallback() override
    {
        if (steps.empty() || *settling)
            return;
        if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && steps.front()(*modal))
        {
            steps.pop_front();
            waitedMs = 0;
            // The next step waits for a message posted behind whatever this
            // step posted: messages arrive in the order they were posted. The
            // timer alone does not order them: the framework calls a timer
            // again at once when its callback took longer than its period, or
            // delivers two timer messages in a row when it thought one lost.
            *settling = true;
            juce::MessageManager::callAsync([settled = settling] { *settled = false; });
            return;
        }
        if ((waitedMs += 10) > guardMs)
        {
            ADD_FAILURE() << "A step found no window to act on";
            steps.clear();
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        }
    }

    std::deque<Step> steps;
    const int guardMs;
    int waitedMs = 0;
    // Shared with the message that ends the wait, which may arrive after the user is gone.
    std::shared_ptr<bool> settling = std::make_shared<bool>(false);
};

} // namespace zortest
