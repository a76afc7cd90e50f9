// The UI host for tests: answers every modal step from a script and checks
// its texts. A prompt that is not the next one expected (kind, title and
// message) fails the running test with the prompt's full text and is answered
// safely: Escape for boxes and windows, "" for file choosers, 0 for menus; an
// unexpected task still runs its body to the end.
//
//     zor::ui::ScriptedUIHost ui;
//     ui.expectBox("Can not connect to Zor", "Make sure Zor is connected. ...").press("Continue Offline");
//     ui.expectBox("Zor model", "Choose the Zor model ...").press("Zor 4");
//     ui.expectTask("Reading data from Zor...");                  // runs the body to its end
//     ui.expectTask("Measuring...").cancelAtPoll(3);              // Cancel at the 3rd threadShouldExit()
//     ui.expectFile(zor::ui::FileMode::Open, "Please select ...").answer("/tmp/a.zor");
//     ui.expectMenu().choose(15);
//     ... run the code under test with `ui` as its UIHost ...
//     ui.expectAllAnswered();
//
// Task bodies run on a background thread of their own while the caller waits,
// as with the real host; prompts may come from that thread. Answers without a
// scripted reply: a box or window with one button presses it, a task runs to
// its end; anything else fails the test and is answered as above.
#pragma once

#include "UIHost.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zor::ui {

// A text to expect: exact unless made otherwise.
class Match
{
public:
    Match(const char* exact);
    Match(std::string exact);
    static Match any();
    static Match contains(std::string part);
    static Match where(std::function<bool(const std::string&)> test, std::string description);

    bool matches(const std::string& text) const { return test_(text); }
    const std::string& description() const { return description_; }

private:
    Match(std::function<bool(const std::string&)> test, std::string description);
    std::function<bool(const std::string&)> test_;
    std::string description_;
};

enum class PromptKind { Box, ComboWindow, Dialog, File, Task, Menu };

// A prompt as the host was asked to show it; only the fields of its kind are set.
struct Prompt
{
    PromptKind kind = PromptKind::Box;
    std::string title;  // a file chooser's and a task's title too; menus have none
    std::string message;
    Icon icon = Icon::None;
    BoxKind boxKind = BoxKind::Message;        // Box
    std::vector<Button> buttons;               // Box, ComboWindow, Dialog
    std::string text;                          // ComboWindow: the text block
    std::string comboName;                     // ComboWindow
    std::vector<std::string> items;            // ComboWindow
    int selected = -1;                         // ComboWindow: the initial index
    FileRequest file;                          // File
    TaskOptions task;                          // Task
    std::vector<std::string> statusMessages;   // Task: every setStatusMessage, in order
    std::vector<double> progress;              // Task: every setProgress, in order
    int polls = 0;                             // Task: threadShouldExit() calls
    std::vector<MenuItem> menu;                // Menu

    // Everything above as text, for failure messages.
    std::string describe() const;
};

class ScriptedUIHost : public UIHost
{
public:
    // One expected prompt and the answer to give. Set the answer right after
    // the expect... call that returned it.
    class Expectation
    {
    public:
        // Box, ComboWindow, Dialog: press the button with this text.
        Expectation& press(std::string buttonText);
        // Box, ComboWindow, Dialog: press Escape. File: cancel. Menu: dismiss.
        Expectation& escape();
        // ComboWindow: select this item index before pressing.
        Expectation& select(int index);
        // Dialog: let the "user" work the body before pressing.
        Expectation& edit(std::function<void(juce::Component& body)> action);
        // File: choose this path ("" cancels). A save chooser completes it as
        // the framework's host does (UIHost::completeSavePath).
        Expectation& answer(std::string path);
        // Menu: choose the item with this id (it must be there and enabled).
        Expectation& choose(int id);
        // Task: the n-th call (from 1) of threadShouldExit() and every later one
        // return true, as after the user's Cancel; the task must have the button.
        Expectation& cancelAtPoll(int n);
        // Any prompt: what the user does in the world while it is up (switch
        // the unit on, say), run before the answer is given.
        Expectation& meanwhile(std::function<void()> action);

        std::string describe() const;

    private:
        friend class ScriptedUIHost;
        Expectation(PromptKind kind, Match title, Match message, Match text, std::optional<FileMode> fileMode);

        PromptKind kind_;
        Match title_, message_, text_;
        std::optional<FileMode> fileMode_;
        std::optional<std::string> button_;
        bool escape_ = false;
        std::optional<int> index_;
        std::function<void(juce::Component&)> edit_;
        std::optional<std::string> path_;
        std::optional<int> menuId_;
        int cancelPoll_ = 0;
        std::function<void()> meanwhile_;
    };

    Expectation& expectBox(Match title, Match message);
    Expectation& expectComboWindow(Match title, Match message, Match text);
    Expectation& expectDialog(Match title, Match message);
    Expectation& expectFile(FileMode mode, Match title);
    Expectation& expectTask(Match title);
    Expectation& expectMenu();

    // Fails the running test once for every expectation not yet met.
    void expectAllAnswered();
    // Every prompt shown so far, in order (tasks with their status and polls).
    std::vector<Prompt> prompts() const;
    // How many prompts were shown so far, and those shown since the first `from`.
    size_t promptCount() const;
    std::vector<Prompt> promptsSince(size_t from) const;
    // The titles of prompts(), for order checks.
    std::vector<std::string> titles() const;

    // Where failures go: the running test (the default) or, for a whole
    // program answering from a script, a function of its own.
    void setFailureReporter(std::function<void(const std::string&)> reporter);

    // Adds the expectations of a script, one prompt a line ("#" starts a
    // comment; "\n" in a title is a line break; messages are not checked):
    //     box|<title>|<button>        (or <escape>)
    //     dialog|<title>|<button>
    //     task|<title>
    //     open|<title>|<path>         (save, folder alike; an empty path cancels)
    //     menu|<item id>
    // False with the line's fault in error; the lines before it stay expected.
    bool loadScript(const std::string& script, std::string& error);

    int showBox(const Box& box) override;
    ComboChoice showComboWindow(const ComboWindow& window) override;
    int showDialog(const DialogWindow& window, juce::Component& body) override;
    std::string chooseFile(const FileRequest& request) override;
    bool runTask(const TaskOptions& options, const std::function<void(Task&)>& body) override;
    int showMenu(const std::vector<MenuItem>& items) override;

private:
    // Records the prompt and takes the next expectation when it matches it;
    // otherwise fails the test and returns none.
    std::optional<Expectation> take(const Prompt& prompt, size_t* recordIndex = nullptr);
    Expectation& push(Expectation e);
    // The button result a box or window answers with.
    int pressed(const Prompt& prompt, const std::optional<Expectation>& e);
    void fail(const std::string& message);

    mutable std::mutex mutex_;
    std::deque<Expectation> queue_;
    std::vector<Prompt> shown_;
    std::function<void(const std::string&)> reporter_;
};

} // namespace zor::ui
