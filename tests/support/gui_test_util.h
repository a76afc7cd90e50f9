// Helpers for component tests: pump the message loop, save a snapshot, drive
// an open popup menu through its keys as a user would.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>

namespace zortest {

/** Runs the message loop for about `ms` milliseconds so that asynchronous
    updates and timers are delivered. */
inline void pumpMessages(int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

/** Runs the message loop until done() holds, at most timeoutMs. Returns
    whether done() held. */
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        pumpMessages(5);
    }
    return true;
}

/** Renders the component into an image and writes it as a PNG into the test
    output folder (a build artefact reviewers can look at). Returns the file. */
inline juce::File saveSnapshot(juce::Component& c, const juce::String& name)
{
    juce::File dir(ZOR_TEST_OUTPUT_DIR);
    dir.createDirectory();
    auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    juce::File out = dir.getChildFile(name + ".png");
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat png;
    if (stream.openedOk())
        png.writeImageToStream(image, stream);
    return out;
}

/** The popup window that is open now (the innermost modal component), or null. */
inline juce::Component* activePopupWindow()
{
    auto* mcm = juce::ModalComponentManager::getInstance();
    return mcm->getNumModalComponents() > 0 ? mcm->getModalComponent(0) : nullptr;
}

/** Gives the open popup's window the X input focus, before the message loop
    runs again. The test displays have no window manager to hand a window the
    focus: while none of the program's windows has it, the framework takes it
    that another program has come to the front and closes the popup at its
    next check. */
inline void focusPopup()
{
    if (auto* window = activePopupWindow())
        if (auto* peer = window->getPeer())
            peer->grabFocus();
}

/** Presses a key in the open popup window. */
inline bool pressInPopup(int keyCode)
{
    auto* window = activePopupWindow();
    if (window == nullptr)
        return false;
    window->keyPressed(juce::KeyPress(keyCode));
    return true;
}

/** Highlights the n-th selectable entry (0-based, disabled ones skipped) of the
    open popup and chooses it; then lets the menu's callback and the
    notifications that follow run. */
inline bool chooseInPopup(int selectableIndex)
{
    for (int i = 0; i <= selectableIndex; ++i)
        if (!pressInPopup(juce::KeyPress::downKey))
            return false;
    if (!pressInPopup(juce::KeyPress::returnKey))
        return false;
    pumpMessages(30);
    return true;
}

/** Closes every open popup with result 0 and lets its callback run. */
inline void dismissPopups()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(30);
}

} // namespace zortest
