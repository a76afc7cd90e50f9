#include "FocusReturn.h"

namespace zor::ui {
namespace {

// A window the user types into: shown, not minimised, not a menu or a tooltip.
bool takesKeys(juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr && c.isShowing()
           && (peer->getStyleFlags()
               & (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses))
                  == 0;
}

// The window that holds the keyboard focus: the focused component's, else
// the framework's active window, else the foremost window that takes keys
// (the focus may have left the program's windows already, as it does when a
// menu closes on a server without a window manager).
juce::Component* windowWithFocus(juce::Component* focused)
{
    if (focused != nullptr)
        if (auto* top = focused->getTopLevelComponent(); top->isOnDesktop() && takesKeys(*top))
            return top;
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow(); active != nullptr && takesKeys(*active))
        return active;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && takesKeys(*c))
            return c;
    return nullptr;
}

}  // namespace

FocusReturn::FocusReturn()
    : focused(juce::Component::getCurrentlyFocusedComponent())
{
    window = windowWithFocus(focused);
    if (window == nullptr || (focused != nullptr && !window->isParentOf(focused)))
        focused = nullptr;
}

FocusReturn::~FocusReturn()
{
    restore();
}

void FocusReturn::restore()
{
    if (restored)
        return;
    restored = true;
    auto* modal = juce::ModalComponentManager::getInstance();
    if (window == nullptr || !window->isShowing() || window->isCurrentlyBlockedByAnotherModalComponent())
    {
        // An outer modal window still open (the progress window of the task
        // that asked, say) is the one to type into now.
        if (modal->getNumModalComponents() > 0)
            modal->bringModalComponentsToFront(true);
        return;
    }
    // On X this sets the input focus to the window's own X window.
    window->toFront(true);
    if (focused != nullptr && focused->isShowing() && !focused->hasKeyboardFocus(false))
        focused->grabKeyboardFocus();
}

}  // namespace zor::ui
