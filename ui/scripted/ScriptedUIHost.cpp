/*
 * Answers UIHost prompts from a queue of scripted expectations and checks each prompt against it.
 * Every show... method builds a Prompt, and take() records it in shown_. It removes the front
 * expectation only if kind, title, message, combo text and file mode all match, and that
 * expectation's answer becomes the method's return value. Any mismatch or missing answer goes
 * through fail(), which reports to the set reporter or to the running gtest test, while the caller
 * still gets a harmless answer. One mutex guards the queue, the record and the reporter, and every
 * user callback runs with it released.
 */
#include "ScriptedUIHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <utility>

namespace zor::ui {

// ---- Match ----------------------------------------------------------------------

namespace {

// A failure message built with <<.
struct Text
{
    // Collects pieces with <<; the conversion to std::string lets a whole chain such as text() <<
    // "x" << n be passed straight to fail().
    std::ostringstream out;
    template <typename T>
    Text& operator<<(const T& value)
    {
        out << value;
        return *this;
    }
    operator std::string() const { return out.str(); }
};

Text text()
{
    return {};
}

// Escapes only line breaks and double quotes, so a multi-line title still prints on one line of a
// failure message with its bounds visible.
std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

const char* kindName(PromptKind kind)
{
    switch (kind)
    {
    case PromptKind::Box: return "box";
    case PromptKind::ComboWindow: return "combo window";
    case PromptKind::Dialog: return "dialog";
    case PromptKind::File: return "file chooser";
    case PromptKind::Task: return "task";
    case PromptKind::Menu: return "menu";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

const char* fileModeName(FileMode mode)
{
    switch (mode)
    {
    case FileMode::Open: return "open";
    case FileMode::Save: return "save";
    case FileMode::Folder: return "folder";
    }
    return "?";
}

// Prints one line per item and nests sub-menus four spaces deeper; ids are printed for plain items
// only, since canChoose accepts no other type.
void describeMenu(std::ostringstream& os, const std::vector<MenuItem>& items, const std::string& indent)
{
    for (const auto& item : items)
    {
        os << "\n" << indent;
        switch (item.type)
        {
        case MenuItem::Type::Separator: os << "----"; break;
        case MenuItem::Type::Header: os << "[" << item.text << "]"; break;
        case MenuItem::Type::Item:
        case MenuItem::Type::SubMenu:
            if (item.type == MenuItem::Type::Item)
                os << item.id << " ";
            os << quote(item.text) << (item.ticked ? " ticked" : "") << (item.enabled ? "" : " disabled");
            if (item.type == MenuItem::Type::SubMenu)
                describeMenu(os, item.subItems, indent + "    ");
            break;
        }
    }
}

// An enabled item with this id, in enabled sub-menus too.
bool canChoose(const std::vector<MenuItem>& items, int id)
{
    for (const auto& item : items)
    {
        // A disabled entry is skipped whole, so items under a disabled sub-menu are never
        // choosable even when they are enabled themselves.
        if (!item.enabled)
            continue;
        if (item.type == MenuItem::Type::Item && item.id == id)
            return true;
        if (item.type == MenuItem::Type::SubMenu && canChoose(item.subItems, id))
            return true;
    }
    return false;
}

} // namespace

// Delegates to the string form, so string literals convert to an exact Match implicitly, as the
// expect... calls and loadScript rely on.
Match::Match(const char* exact) : Match(std::string(exact)) {}

// The lambda holds its own copy of the text, so the Match does not depend on the caller's string.
Match::Match(std::string exact)
    : test_([exact](const std::string& s) { return s == exact; }), description_(quote(exact))
{
}

Match::Match(std::function<bool(const std::string&)> test, std::string description)
    : test_(std::move(test)), description_(std::move(description))
{
}

Match Match::any() { return Match([](const std::string&) { return true; }, "(any)"); }

Match Match::contains(std::string part)
{
    // The description is built before part is moved into the lambda below; the other order would
    // quote an emptied string.
    std::string description = "(containing " + quote(part) + ")";
    return Match([part = std::move(part)](const std::string& s) { return s.find(part) != std::string::npos; },
                 std::move(description));
}

Match Match::where(std::function<bool(const std::string&)> test, std::string description)
{
    // Parenthesised like any and contains, so failure messages tell a test's own description apart
    // from a quoted exact text.
    return Match(std::move(test), "(" + description + ")");
}

// ---- Prompt ---------------------------------------------------------------------

std::string Prompt::describe() const
{
    std::ostringstream os;
    os << kindName(kind);
    // Menus carry no title, so only the other kinds print one.
    if (kind != PromptKind::Menu)
        os << " " << quote(title);
    switch (kind)
    {
    case PromptKind::Box:
    case PromptKind::ComboWindow:
    case PromptKind::Dialog:
        os << "\n  message: " << quote(message);
        if (kind == PromptKind::ComboWindow)
        {
            // selected is the window's initial index, printed as given even when it is out of
            // range.
            os << "\n  text: " << quote(text) << "\n  combo " << quote(comboName) << ", selected " << selected << ":";
            for (const auto& item : items)
                os << " " << quote(item);
        }
        os << "\n  buttons:";
        // Each button is printed with the result pressing it returns and whether Escape selects
        // it.
        for (const auto& b : buttons)
            os << " " << quote(b.text) << "=" << b.result << (b.escapeKey ? " (Escape)" : "");
        break;
    case PromptKind::File:
        os << "\n  " << fileModeName(file.mode) << ", start " << quote(file.initial) << ", patterns "
           << quote(file.patterns);
        break;
    case PromptKind::Task:
        os << (task.progressBar ? ", progress bar" : "") << (task.cancelButton ? ", cancel button" : "");
        break;
    case PromptKind::Menu: describeMenu(os, menu, "  "); break;
    }
    return os.str();
}

// ---- Expectation ----------------------------------------------------------------

ScriptedUIHost::Expectation::Expectation(PromptKind kind, Match title, Match message, Match text,
                                         std::optional<FileMode> fileMode)
    : kind_(kind), title_(std::move(title)), message_(std::move(message)), text_(std::move(text)), fileMode_(fileMode)
{
}

// Each setter stores one answer and returns the same object, so answers chain after an expect...
// call; the prompt's kind decides which answer is read, and the others are ignored.
ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::press(std::string buttonText)
{
    button_ = std::move(buttonText);
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::escape()
{
    escape_ = true;
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::select(int index)
{
    index_ = index;
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::edit(std::function<void(juce::Component&)> action)
{
    edit_ = std::move(action);
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::meanwhile(std::function<void()> action)
{
    meanwhile_ = std::move(action);
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::answer(std::string path)
{
    path_ = std::move(path);
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::choose(int id)
{
    menuId_ = id;
    return *this;
}

ScriptedUIHost::Expectation& ScriptedUIHost::Expectation::cancelAtPoll(int n)
{
    cancelPoll_ = n;
    return *this;
}

std::string ScriptedUIHost::Expectation::describe() const
{
    std::string s = kindName(kind_);
    if (fileMode_)
        s += std::string(" (") + fileModeName(*fileMode_) + ")";
    if (kind_ != PromptKind::Menu)
        s += " " + title_.description();
    if (kind_ == PromptKind::Box || kind_ == PromptKind::ComboWindow || kind_ == PromptKind::Dialog)
        s += " / " + message_.description();
    if (kind_ == PromptKind::ComboWindow)
        s += " / text " + text_.description();
    return s;
}

// ---- the script -----------------------------------------------------------------

ScriptedUIHost::Expectation& ScriptedUIHost::push(Expectation e)
{
    // References to deque elements survive later push_back calls, so the reference returned below
    // stays usable while more expectations are added, until take() or expectAllAnswered removes
    // it.
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(e));
    return queue_.back();
}

ScriptedUIHost::Expectation& ScriptedUIHost::expectBox(Match title, Match message)
{
    // Boxes have no combo text, so text matches anything and no file mode is checked.
    return push(Expectation(PromptKind::Box, std::move(title), std::move(message), Match::any(), std::nullopt));
}

ScriptedUIHost::Expectation& ScriptedUIHost::expectComboWindow(Match title, Match message, Match text)
{
    return push(
        Expectation(PromptKind::ComboWindow, std::move(title), std::move(message), std::move(text), std::nullopt));
}

ScriptedUIHost::Expectation& ScriptedUIHost::expectDialog(Match title, Match message)
{
    return push(Expectation(PromptKind::Dialog, std::move(title), std::move(message), Match::any(), std::nullopt));
}

ScriptedUIHost::Expectation& ScriptedUIHost::expectFile(FileMode mode, Match title)
{
    // A file chooser is checked by mode and title only.
    return push(Expectation(PromptKind::File, std::move(title), Match::any(), Match::any(), mode));
}

ScriptedUIHost::Expectation& ScriptedUIHost::expectTask(Match title)
{
    return push(Expectation(PromptKind::Task, std::move(title), Match::any(), Match::any(), std::nullopt));
}

ScriptedUIHost::Expectation& ScriptedUIHost::expectMenu()
{
    // Menus are matched by kind alone; which id may be chosen is checked in showMenu.
    return push(Expectation(PromptKind::Menu, Match::any(), Match::any(), Match::any(), std::nullopt));
}

void ScriptedUIHost::expectAllAnswered()
{
    std::deque<Expectation> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is emptied under the lock and reported after it, because fail() takes the same
        // non-recursive mutex; a second call therefore reports nothing.
        left.swap(queue_);
    }
    for (const auto& e : left)
        fail(text() << "Expected prompt never shown: " << e.describe());
}

std::vector<Prompt> ScriptedUIHost::prompts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

size_t ScriptedUIHost::promptCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_.size();
}

std::vector<Prompt> ScriptedUIHost::promptsSince(size_t from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // from is clamped to the count, so an index past the end yields an empty list instead of
    // reading beyond shown_.
    return {shown_.begin() + static_cast<std::ptrdiff_t>(std::min(from, shown_.size())), shown_.end()};
}

std::vector<std::string> ScriptedUIHost::titles() const
{
    std::vector<std::string> out;
    // Menus add empty titles, which keeps positions aligned with prompts().
    for (const auto& p : prompts())
        out.push_back(p.title);
    return out;
}

std::optional<ScriptedUIHost::Expectation> ScriptedUIHost::take(const Prompt& prompt, size_t* recordIndex)
{
    std::string failure;
    std::optional<Expectation> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The record's index is handed out so runTask can fill in the task's progress later; it is
        // an index, not a reference, because shown_ may grow and reallocate while the task body
        // raises more prompts.
        if (recordIndex != nullptr)
            *recordIndex = shown_.size();
        // Every prompt is recorded, matched or not, so prompts() lists the unexpected ones too.
        shown_.push_back(prompt);
        if (!queue_.empty())
        {
            // Only the front expectation is tried, so scripted prompts must come in exactly the
            // scripted order; a mismatch leaves the queue unchanged.
            const Expectation& e = queue_.front();
            const bool matches = e.kind_ == prompt.kind && e.title_.matches(prompt.title)
                                 && e.message_.matches(prompt.message) && e.text_.matches(prompt.text)
                                 && (!e.fileMode_ || *e.fileMode_ == prompt.file.mode);
            if (matches)
            {
                taken.emplace(std::move(queue_.front()));
                queue_.pop_front();
            }
            else
                failure = "Unexpected prompt: " + prompt.describe() + "\nExpected next: " + e.describe();
        }
        else
        {
            failure = "Unexpected prompt (none expected): " + prompt.describe();
        }
    }
    if (taken)
    {
        // Runs after the lock is released, so the action may drive code that raises further
        // prompts on this host.
        if (taken->meanwhile_)
            taken->meanwhile_();
        return taken;
    }
    fail(text() << failure);
    return std::nullopt;
}

int ScriptedUIHost::pressed(const Prompt& prompt, const std::optional<Expectation>& e)
{
    // Precedence: no expectation or escape() gives the Escape result; a named button must exist;
    // with nothing named, a lone button is pressed; anything else fails the test and answers with
    // Escape.
    const int escape = escapeResult(prompt.buttons);
    if (!e)
        return escape;
    if (e->escape_)
        return escape;
    if (e->button_)
    {
        for (const auto& b : prompt.buttons)
            if (b.text == *e->button_)
                return b.result;
        fail(text() << "No button " << quote(*e->button_) << " in " << prompt.describe());
        return escape;
    }
    if (prompt.buttons.size() == 1)
        return prompt.buttons.front().result;
    fail(text() << "No button scripted for " << prompt.describe());
    return escape;
}

int ScriptedUIHost::showBox(const Box& box)
{
    Prompt p;
    p.kind = PromptKind::Box;
    p.boxKind = box.kind;
    p.icon = box.icon;
    p.title = box.title;
    p.message = box.message;
    p.buttons = box.buttons;
    const int result = pressed(p, take(p));
    // An async message returns 0 whatever is pressed, but the prompt is still matched and a bad
    // button still fails the test.
    return box.kind == BoxKind::AsyncMessage ? 0 : result;
}

ComboChoice ScriptedUIHost::showComboWindow(const ComboWindow& window)
{
    Prompt p;
    p.kind = PromptKind::ComboWindow;
    p.icon = window.icon;
    p.title = window.title;
    p.message = window.message;
    p.text = window.text;
    p.comboName = window.comboName;
    p.items = window.items;
    p.selected = window.selected;
    p.buttons = window.buttons;
    auto e = take(p);
    ComboChoice choice;
    // An out-of-range initial index becomes -1; for example, 3 items with selected 5 give -1.
    choice.index = window.selected >= 0 && window.selected < (int) window.items.size() ? window.selected : -1;
    if (e && e->index_)
    {
        // A scripted index outside the items fails the test, and the initial choice stands.
        if (*e->index_ >= 0 && *e->index_ < (int) window.items.size())
            choice.index = *e->index_;
        else
            fail(text() << "No item " << *e->index_ << " in " << p.describe());
    }
    choice.result = pressed(p, e);
    return choice;
}

int ScriptedUIHost::showDialog(const DialogWindow& window, juce::Component& body)
{
    Prompt p;
    p.kind = PromptKind::Dialog;
    p.icon = window.icon;
    p.title = window.title;
    p.message = window.message;
    p.buttons = window.buttons;
    auto e = take(p);
    // The edit runs on the real body before the button is chosen, so the caller reads the edited
    // state along with the result.
    if (e && e->edit_)
        e->edit_(body);
    return pressed(p, e);
}

std::string ScriptedUIHost::chooseFile(const FileRequest& request)
{
    FileRequest shown = request;
    for (;;)
    {
        Prompt p;
        p.kind = PromptKind::File;
        p.title = shown.title;
        p.file = shown;
        auto e = take(p);
        // A missing expectation or escape() cancels with an empty path.
        if (!e || e->escape_)
            return {};
        if (!e->path_)
        {
            fail(text() << "No file scripted for " << p.describe());
            return {};
        }
        const std::string path = *e->path_;
        // Open and folder answers, and an empty answer, are returned as scripted; only save paths
        // are completed.
        if (path.empty() || shown.mode != FileMode::Save)
            return path;
        // As the framework's host: the chooser's extension, and its question.
        const std::string completed = completeSavePath(shown, path);
        // A non-empty completion is the result. An empty one shows the chooser again, starting at
        // the answered path, which consumes the next file expectation in the queue.
        if (!completed.empty())
            return completed;
        shown.initial = path;
    }
}

namespace {

// The Task handed to a body: it logs progress and status calls and turns a poll count into a
// cancel.
class ScriptedTask : public Task
{
public:
    explicit ScriptedTask(int cancelPoll) : cancelPoll_(cancelPoll) {}

    void setProgress(double progress) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.push_back(progress);
    }

    void setStatusMessage(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_.push_back(text);
    }

    bool threadShouldExit() override
    {
        // Counts calls from 1: with cancelPoll 3, calls 1 and 2 return false, and call 3 and every
        // later one return true, since cancelled_ is never reset. A cancelPoll of 0 never cancels.
        const int n = ++polls_;
        if (cancelPoll_ > 0 && n >= cancelPoll_)
            cancelled_ = true;
        return cancelled_;
    }

    bool cancelled() const { return cancelled_; }

    // Copies the logs into a recorded prompt; runTask calls it after the body's thread has joined.
    void record(Prompt& p)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        p.progress = progress_;
        p.statusMessages = status_;
        p.polls = polls_;
    }

private:
    const int cancelPoll_;
    // Atomic because the body polls on its own thread while cancelled() is read from the calling
    // one.
    std::atomic<int> polls_{ 0 };
    std::atomic<bool> cancelled_{ false };
    std::mutex mutex_;
    std::vector<double> progress_;
    std::vector<std::string> status_;
};

} // namespace

bool ScriptedUIHost::runTask(const TaskOptions& options, const std::function<void(Task&)>& body)
{
    Prompt p;
    p.kind = PromptKind::Task;
    p.title = options.title;
    p.task = options;
    size_t index = 0;
    auto e = take(p, &index);
    // An unexpected task has no expectation, so it runs uncancelled to its end.
    int cancelPoll = e ? e->cancelPoll_ : 0;
    if (cancelPoll > 0 && !options.cancelButton)
    {
        fail(text() << "Cancel scripted for a task without a Cancel button: " << p.describe());
        cancelPoll = 0;
    }
    ScriptedTask task(cancelPoll);
    // The body runs on its own thread, as with the real host, while the caller blocks on join; the
    // by-reference capture of task and body relies on that join happening before either leaves
    // scope.
    std::thread thread([&] { body(task); });
    thread.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Fills the prompt that take() recorded, found by index, under the host's lock because
        // other threads may read shown_.
        task.record(shown_[index]);
    }
    // True unless the body was cancelled.
    return !task.cancelled();
}

int ScriptedUIHost::showMenu(const std::vector<MenuItem>& items)
{
    Prompt p;
    p.kind = PromptKind::Menu;
    p.menu = items;
    auto e = take(p);
    // A dismissal returns 0, as does every failure below.
    if (!e || e->escape_)
        return 0;
    if (!e->menuId_)
    {
        fail(text() << "No item scripted for " << p.describe());
        return 0;
    }
    // Choosing 0 is accepted without a lookup and returns the dismissal value; any other id must
    // be an enabled item reachable through enabled sub-menus.
    if (*e->menuId_ != 0 && !canChoose(items, *e->menuId_))
    {
        fail(text() << "Item " << *e->menuId_ << " cannot be chosen in " << p.describe());
        return 0;
    }
    return *e->menuId_;
}

// ---- Failures and scripts ------------------------------------------------------------

void ScriptedUIHost::setFailureReporter(std::function<void(const std::string&)> reporter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reporter_ = std::move(reporter);
}

void ScriptedUIHost::fail(const std::string& message)
{
    // The reporter is copied under the lock and called after it, so it may itself call into the
    // host.
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reporter = reporter_;
    }
    // ADD_FAILURE does not stop the test, so the code under test carries on with the harmless
    // answer it was given.
    if (reporter)
        reporter(message);
    else
        ADD_FAILURE() << message;
}

bool ScriptedUIHost::loadScript(const std::string& script, std::string& error)
{
    // Turns the two characters backslash and n into a line break; every other backslash is kept as
    // written.
    const auto unescape = [](const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i)
        {
            if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n')
            {
                out += '\n';
                ++i;
            }
            else
            {
                out += s[i];
            }
        }
        return out;
    };
    std::istringstream in(script);
    std::string line;
    // Counts every line, blanks and comments included, so an error names the line as it stands in
    // the script.
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // Drops a trailing carriage return so scripts with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits on every bar, so no field can contain one: "a|b" gives fields a and b, and a line
        // without bars gives one field.
        for (size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start))
        {
            fields.push_back(unescape(line.substr(start, bar - start)));
            start = bar + 1;
        }
        fields.push_back(unescape(line.substr(start)));
        // The split always yields at least one field, so fields[0] exists.
        const std::string& kind = fields[0];
        // Writes the message into error and returns false, so each check below can simply return
        // bad(...).
        const auto bad = [&](const char* why) {
            error = "line " + std::to_string(number) + ": " + why + ": " + line;
            return false;
        };
        if (kind == "box" || kind == "dialog")
        {
            if (fields.size() != 3)
                return bad("expected kind|title|button");
            // The title is matched exactly and the message is not checked.
            auto& e = kind == "box" ? expectBox(fields[1], Match::any()) : expectDialog(fields[1], Match::any());
            // The literal <escape> is the only button text that is not pressed as written.
            if (fields[2] == "<escape>")
                e.escape();
            else
                e.press(fields[2]);
        }
        else if (kind == "task")
        {
            if (fields.size() != 2)
                return bad("expected task|title");
            expectTask(fields[1]);
        }
        else if (kind == "open" || kind == "save" || kind == "folder")
        {
            if (fields.size() != 3)
                return bad("expected open|title|path");
            const FileMode mode = kind == "open" ? FileMode::Open : kind == "save" ? FileMode::Save : FileMode::Folder;
            expectFile(mode, fields[1]).answer(fields[2]);
        }
        else if (kind == "menu")
        {
            // Only digits and minus signs are accepted before stoi converts the id.
            if (fields.size() != 2 || fields[1].empty()
                || fields[1].find_first_not_of("-0123456789") != std::string::npos)
                return bad("expected menu|id");
            expectMenu().choose(std::stoi(fields[1]));
        }
        else
        {
            return bad("unknown prompt kind");
        }
    }
    return true;
}

} // namespace zor::ui
