// The UI host that shows the framework's windows and waits for each in its
// modal loop. Calls may come from any thread (a task body, for instance): off
// the message thread they are run there while the caller waits, so the
// message thread must be running its loop then (it is while a task's progress
// window is up). A word of a box's message too wide for the box (a long path)
// is broken, after a '/' or anywhere, so that it shows whole.
#pragma once

#include "UIHost.h"

namespace zor::ui {

class JuceUIHost : public UIHost
{
public:
    int showBox(const Box& box) override;
    ComboChoice showComboWindow(const ComboWindow& window) override;
    int showDialog(const DialogWindow& window, juce::Component& body) override;
    std::string chooseFile(const FileRequest& request) override;
    // A ThreadWithProgressWindow that waits for the body however long it takes
    // after Cancel (the body is never killed).
    bool runTask(const TaskOptions& options, const std::function<void(Task&)>& body) override;
    int showMenu(const std::vector<MenuItem>& items) override;
};

} // namespace zor::ui
