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

bool anyWindowHasFocus()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (juce::ComponentPeer::getPeer(i)->isFocused())
            return true;
    return false;
}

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

namespace {

// Lives as long as the menu's window and deletes itself with it.
class MenuWatcher : private juce::ComponentListener
{
public:
    explicit MenuWatcher(juce::Component& menu) { menu.addComponentListener(this); }

private:
    void componentBeingDeleted(juce::Component& menu) override
    {
        menu.removeComponentListener(this);
        // A click on the menu gave its window the X focus, which leaves with
        // it: then the keyboard goes back (and only then: the user may have
        // gone on in another program). One still modal is closed from
        // outside (every modal window cancelled, say); the framework brings
        // the next one forward.
        auto* peer = menu.getPeer();
        if (peer != nullptr && peer->isFocused() && !menu.isCurrentlyModal(false))
            focus.restore();
        else
            focus.forget();
        delete this;
    }

    FocusReturn focus;
};

}  // namespace

void watchMenuWindow(juce::Component& menuWindow)
{
    // A submenu opens while its parent menu is the modal window.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        if (auto* peer = modal->getPeer(); peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            return;
    // A menu inside a component of its own (not a window) never has the X focus.
    if (!menuWindow.isOnDesktop())
        return;
    new MenuWatcher(menuWindow);
}

}  // namespace zor::ui
