// The UI host: the one door through which both programs take every modal step
// (alerts and questions, windows with a combo box or a dialog body, file
// choosers, progress tasks, popup menus).
//
// Controllers hold a `UIHost&` and never open a window themselves:
//   - `JuceUIHost` (JuceUIHost.h) shows the framework's windows and waits for them;
//   - `ScriptedUIHost` (scripted/ScriptedUIHost.h) answers from a test's script
//     and checks every text.
//
// Example:
//     if (host.okCancel(zor::ui::Icon::Info, "Can not connect to Zor", "Make sure ...",
//                       "Retry", "Continue Offline")) ...            // true: "Retry"
//     int status = 0;
//     host.runTask({ "Reading data from Zor...", false, false },
//                  [&](zor::ui::Task& task) { task.setProgress(-1); status = readAll(); });
//
// Every call blocks until the user has answered (except `alertAsync`). Texts
// and paths are UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace juce { class Component; }

namespace zor::ui {

enum class Icon { None, Info, Warning, Question };

// One button of a box or window: its text, the result it returns, and whether
// the Escape key presses it.
struct Button
{
    std::string text;
    int result = 0;
    bool escapeKey = false;
};

// Escape presses the button marked `escapeKey`; without one it returns 0.
int escapeResult(const std::vector<Button>& buttons);

enum class BoxKind
{
    Message,      // one button, returns 0 (the framework's message box)
    OkCancel,     // first button 1, second 0 (the framework's OK/Cancel box)
    YesNoCancel,  // buttons return 1, 2, 0 (the framework's Yes/No/Cancel box)
    Buttons,      // any buttons with their own results (an alert window)
    AsyncMessage  // one button; the call returns at once and the box stays open
};

// An alert or question. The shorthands below fill `buttons` for the standard
// kinds with the framework's results and keys.
struct Box
{
    BoxKind kind = BoxKind::Message;
    Icon icon = Icon::Info;
    std::string title;
    std::string message;
    std::vector<Button> buttons;
};

// A window with an optional text block and one combo box.
struct ComboWindow
{
    Icon icon = Icon::Info;
    std::string title;
    std::string message;
    std::string text;                // text block above the combo box; empty: none
    std::string comboName;           // the combo box's component name
    std::vector<std::string> items;  // shown with item ids 1..n
    int selected = 0;                // index of the item selected at first; -1: none
    std::vector<Button> buttons;
};

struct ComboChoice
{
    int result = 0;  // the pressed button's result
    int index = -1;  // the selected item's index when the window closed; -1: none
};

// A window around a dialog body that the caller owns (see `showDialog`).
struct DialogWindow
{
    Icon icon = Icon::Info;
    std::string title;
    std::string message;
    std::vector<Button> buttons;
};

enum class FileMode { Open, Save, Folder };

struct FileRequest
{
    FileMode mode = FileMode::Open;
    std::string title;
    std::string initial;        // folder or file to start in (absolute); empty: the system's choice
    std::string patterns;       // e.g. "*.zor"; several separated by ';'; empty: every file
    bool warnOverwrite = true;  // Save: ask before choosing an existing file
    bool native = true;         // the platform's own chooser where there is one
};

struct TaskOptions
{
    std::string title;
    bool progressBar = false;
    bool cancelButton = false;
};

// What a task body sees of its progress window. The body runs on its own
// thread while the caller waits; it may take modal steps through the host too.
class Task
{
public:
    // 0..1; a negative value shows an endless bar.
    virtual void setProgress(double progress) = 0;
    // The line of text in the progress window.
    virtual void setStatusMessage(const std::string& text) = 0;
    // True once the user has pressed Cancel: the body should end soon.
    virtual bool threadShouldExit() = 0;
    // Sleeps through the clock (Clock.h), so tests can run waits on virtual time.
    void wait(int ms);

protected:
    ~Task() = default;
};

// One entry of a popup menu. Build with the factories.
struct MenuItem
{
    enum class Type { Item, Separator, Header, SubMenu };
    Type type = Type::Item;
    int id = 0;  // Item: the result when chosen (never 0)
    std::string text;
    bool enabled = true;
    bool ticked = false;
    std::vector<MenuItem> subItems;  // SubMenu only

    static MenuItem item(int id, std::string text, bool enabled = true, bool ticked = false);
    static MenuItem separator();
    static MenuItem header(std::string text);
    static MenuItem subMenu(std::string text, std::vector<MenuItem> items, bool enabled = true);
};

class UIHost
{
public:
    virtual ~UIHost() = default;

    // ---- what a host implements ------------------------------------------------

    // Shows an alert or question; returns the pressed button's result (Escape:
    // `escapeResult`). An AsyncMessage returns 0 at once.
    virtual int showBox(const Box& box) = 0;
    // Shows a window with a combo box; returns the button and the selected item.
    virtual ComboChoice showComboWindow(const ComboWindow& window) = 0;
    // Shows `body` (the caller's component, on its stack) inside an alert window
    // and returns the pressed button's result; the caller reads the body's
    // choices afterwards and destroys it. The host neither owns nor deletes it.
    virtual int showDialog(const DialogWindow& window, juce::Component& body) = 0;
    // Asks for a file or folder; returns its full path, or "" when cancelled.
    // A save chooser returns a name that does not end with its extension with
    // the extension added (`completeSavePath`).
    virtual std::string chooseFile(const FileRequest& request) = 0;
    // Runs `body` on a background thread behind a modal progress window and
    // waits for it to return. True: it ran to its end; false: the user pressed
    // Cancel (the body has returned all the same). A host never kills a body.
    virtual bool runTask(const TaskOptions& options, const std::function<void(Task&)>& body) = 0;
    // Shows a popup menu at the mouse; returns the chosen item's id, 0 when dismissed.
    virtual int showMenu(const std::vector<MenuItem>& items) = 0;

    // ---- shorthands -------------------------------------------------------------

    // A message box with one button.
    void alert(Icon icon, const std::string& title, const std::string& message, const std::string& button = "OK");
    // The same box, left open: returns at once.
    void alertAsync(Icon icon, const std::string& title, const std::string& message,
                    const std::string& button = "OK");
    // An OK/Cancel box: true for the first button, false for the second or Escape.
    bool okCancel(Icon icon, const std::string& title, const std::string& message,
                  const std::string& button1 = "OK", const std::string& button2 = "Cancel");
    // A Yes/No/Cancel box: 1 for the first button, 2 for the second, 0 for the third or Escape.
    int yesNoCancel(Icon icon, const std::string& title, const std::string& message,
                    const std::string& button1 = "Yes", const std::string& button2 = "No",
                    const std::string& button3 = "Cancel");
    // An alert window with any buttons; returns the pressed one's result.
    int ask(Icon icon, const std::string& title, const std::string& message, std::vector<Button> buttons);

    std::string chooseFileToOpen(const std::string& title, const std::string& initial, const std::string& patterns,
                                 bool native = true);
    std::string chooseFileToSave(const std::string& title, const std::string& initial, const std::string& patterns,
                                 bool warnOverwrite = true, bool native = true);
    std::string chooseFolder(const std::string& title, const std::string& initial, bool native = true);

protected:
    // What a save chooser returns for the file the user chose (both hosts call
    // it, so that every save chooser of both programs behaves alike): the path
    // with the chooser's extension added when the name does not end with it
    // (`withSaveExtension`). The chooser asked its overwrite question about the
    // name as typed; when the extension was added and the full name is a file
    // that exists, the question is asked here for the full name; "" when the
    // user declines it, and the host shows its chooser again.
    std::string completeSavePath(const FileRequest& request, const std::string& chosen);
};

// The path of a file to save with the extension of the chooser's first pattern
// ("*.zorc" gives ".zorc") added unless its name already ends with it in any
// letter case ("room1.ZORC" stays). A name with other dots gets it all the
// same ("room 1.5m" and "notes.txt" become "room 1.5m.zorc" and
// "notes.txt.zorc"), and so does a name that is only the extension (".zorc").
// Patterns without an extension ("*", "*.*", "") and an empty path are kept
// as they are.
std::string withSaveExtension(const std::string& path, const std::string& patterns);

} // namespace zor::ui
