#include "JuceUIHost.h"

#include "FocusReturn.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace zor::ui {
namespace {

juce::String toJuce(const std::string& s) { return juce::String::fromUTF8(s.data(), (int) s.size()); }

juce::MessageBoxIconType toJuce(Icon icon)
{
    switch (icon)
    {
    case Icon::Info: return juce::MessageBoxIconType::InfoIcon;
    case Icon::Warning: return juce::MessageBoxIconType::WarningIcon;
    case Icon::Question: return juce::MessageBoxIconType::QuestionIcon;
    case Icon::None: break;
    }
    return juce::MessageBoxIconType::NoIcon;
}

// Runs f on the message thread; from another thread the caller waits for it
// (the message thread may be in any modal loop meanwhile, a task's included).
void onMessageThread(const std::function<void()>& f)
{
    auto* mm = juce::MessageManager::getInstance();
    if (mm->isThisTheMessageThread())
    {
        f();
        return;
    }
    mm->callFunctionOnMessageThread(
        [](void* p) -> void* {
            (*static_cast<const std::function<void()>*>(p))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&f));
}

// The widest a line of a box's message may be. The framework's alert window
// lays its text out at a width of its own (AlertWindow::updateLayout: 300 px
// and twice the square root of the font's height times the text's width, at
// most 70% of the display's width) and breaks lines at spaces only: a run of
// text without one that is wider (a long path) goes on past the box's right
// edge, cut off. A box held to 70% of the display has 120 px of it beside the
// text (the icon and the margins), so lines as wide as that width pass its
// edge too. The narrowest display is taken: a box may show on any.
float messageLineWidth(const juce::Font& font, const juce::String& title, const juce::String& message)
{
    int displayWidth = 0;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (displayWidth == 0 || display.userArea.getWidth() < displayWidth)
            displayWidth = display.userArea.getWidth();
    const int widest = (int) ((float) displayWidth * 0.7f);
    const int textWidth = std::max(font.getStringWidth(message), font.getStringWidth(title));
    const int layoutWidth = std::min(300 + 2 * (int) std::sqrt(font.getHeight() * (float) textWidth), widest);
    // A few pixels spare: the framework measures a line word by word.
    return (float) std::min(layoutWidth, widest - 120) - 4.0f;
}

// Where to break a word too wide for `width` in `font`: after the longest
// start that fits and ends with a '/' (not the first character), or else
// after the longest start that fits (one character at least).
int breakOf(const juce::String& word, const juce::Font& font, float width)
{
    int fits = 0;
    int wider = word.length();  // the shortest start known to be too wide
    while (wider - fits > 1)
    {
        const int middle = (fits + wider) / 2;
        if (font.getStringWidthFloat(word.substring(0, middle)) <= width)
            fits = middle;
        else
            wider = middle;
    }
    const int slash = word.substring(0, fits).lastIndexOfChar('/');
    if (slash > 0)
        return slash + 1;
    return std::max(fits, 1);
}

// The message with every word wider than `width` in `font` (a path, most
// often) broken into lines that fit, after a '/' or, where none fits,
// anywhere. Lines are not broken at spaces: the framework does that itself,
// balancing the lengths of a paragraph's lines, and a break put there would
// leave a short line behind it.
juce::String brokenToWidth(const juce::String& message, const juce::Font& font, float width)
{
    juce::String out;
    for (auto p = message.getCharPointer(); !p.isEmpty();)
    {
        juce::String run;
        const bool spaces = p.isWhitespace();
        while (!p.isEmpty() && p.isWhitespace() == spaces)
            run += p.getAndAdvance();
        while (!spaces && font.getStringWidthFloat(run) > width)
        {
            const int at = breakOf(run, font, width);
            out += run.substring(0, at) + "\n";
            run = run.substring(at);
        }
        out += run;
    }
    return out;
}

// What a box of this title shows of the message, its lines fitted to its width.
juce::String fittedMessage(const juce::String& title, const juce::String& message)
{
    const juce::Font font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
    const float width = messageLineWidth(font, title, message);
    return width > 0.0f ? brokenToWidth(message, font, width) : message;
}

void addButtons(juce::AlertWindow& w, const std::vector<Button>& buttons)
{
    for (const auto& b : buttons)
        w.addButton(toJuce(b.text), b.result, b.escapeKey ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress());
}

const std::string& buttonText(const Box& box, size_t i)
{
    static const std::string none;
    return i < box.buttons.size() ? box.buttons[i].text : none;
}

int showBoxHere(const Box& box)
{
    const auto icon = toJuce(box.icon);
    const auto title = toJuce(box.title);
    const auto message = fittedMessage(title, toJuce(box.message));
    switch (box.kind)
    {
    case BoxKind::Message:
        juce::AlertWindow::showMessageBox(icon, title, message, toJuce(buttonText(box, 0)));
        return 0;
    case BoxKind::AsyncMessage:
    {
        // Left open: the focus goes back when it closes.
        auto focus = std::make_shared<FocusReturn>();
        juce::AlertWindow::showMessageBoxAsync(icon, title, message, toJuce(buttonText(box, 0)), nullptr,
                                               juce::ModalCallbackFunction::create([focus](int) { focus->restore(); }));
        return 0;
    }
    case BoxKind::OkCancel:
        return juce::AlertWindow::showOkCancelBox(icon, title, message, toJuce(buttonText(box, 0)),
                                                  toJuce(buttonText(box, 1)), nullptr, nullptr)
                   ? 1
                   : 0;
    case BoxKind::YesNoCancel:
        return juce::AlertWindow::showYesNoCancelBox(icon, title, message, toJuce(buttonText(box, 0)),
                                                     toJuce(buttonText(box, 1)), toJuce(buttonText(box, 2)),
                                                     nullptr, nullptr);
    case BoxKind::Buttons:
        break;
    }
    juce::AlertWindow w(title, message, icon);
    addButtons(w, box.buttons);
    return w.runModalLoop();
}

juce::PopupMenu buildMenu(const std::vector<MenuItem>& items)
{
    juce::PopupMenu menu;
    for (const auto& item : items)
    {
        switch (item.type)
        {
        case MenuItem::Type::Item: menu.addItem(item.id, toJuce(item.text), item.enabled, item.ticked); break;
        case MenuItem::Type::Separator: menu.addSeparator(); break;
        case MenuItem::Type::Header: menu.addSectionHeader(toJuce(item.text)); break;
        case MenuItem::Type::SubMenu:
            menu.addSubMenu(toJuce(item.text), buildMenu(item.subItems), item.enabled);
            break;
        }
    }
    return menu;
}

class ProgressWindow : public juce::ThreadWithProgressWindow
{
public:
    ProgressWindow(const TaskOptions& options, const std::function<void(Task&)>& body)
        : juce::ThreadWithProgressWindow(toJuce(options.title), options.progressBar, options.cancelButton, -1),
          body_(body), handle_(*this), keyboard_(*this)
    {
    }

    void run() override { body_(handle_); }

    // Whether the program still had the keyboard the last time it was looked
    // at while the window showed: a progress window closes by itself, and the
    // user may have gone on in another program meanwhile.
    bool hadKeyboard() const { return keyboard_.had; }

private:
    struct KeyboardWatch : juce::Timer
    {
        explicit KeyboardWatch(ProgressWindow& w) : window(w) { startTimer(100); }
        ~KeyboardWatch() override { stopTimer(); }
        void timerCallback() override
        {
            if (auto* alert = window.getAlertWindow(); alert != nullptr && alert->isVisible())
                had = anyWindowHasFocus();
        }
        ProgressWindow& window;
        bool had = true;
    };

    struct Handle : Task
    {
        explicit Handle(ProgressWindow& w) : window(w) {}
        void setProgress(double progress) override { window.setProgress(progress); }
        void setStatusMessage(const std::string& text) override { window.setStatusMessage(toJuce(text)); }
        bool threadShouldExit() override { return window.threadShouldExit(); }
        ProgressWindow& window;
    };

    const std::function<void(Task&)>& body_;
    Handle handle_;
    KeyboardWatch keyboard_;
};

} // namespace

int JuceUIHost::showBox(const Box& box)
{
    int result = 0;
    onMessageThread([&] {
        // An async box gives the focus back itself once it closes.
        std::optional<FocusReturn> focus;
        if (box.kind != BoxKind::AsyncMessage)
            focus.emplace();
        result = showBoxHere(box);
    });
    return result;
}

ComboChoice JuceUIHost::showComboWindow(const ComboWindow& window)
{
    ComboChoice choice;
    onMessageThread([&] {
        FocusReturn focus;
        const auto title = toJuce(window.title);
        juce::AlertWindow w(title, fittedMessage(title, toJuce(window.message)), toJuce(window.icon));
        if (!window.text.empty())
            w.addTextBlock(toJuce(window.text));
        juce::StringArray items;
        for (const auto& item : window.items)
            items.add(toJuce(item));
        const auto name = toJuce(window.comboName);
        w.addComboBox(name, items);
        auto* combo = w.getComboBoxComponent(name);
        combo->setSelectedItemIndex(window.selected, juce::dontSendNotification);
        addButtons(w, window.buttons);
        choice.result = w.runModalLoop();
        choice.index = combo->getSelectedItemIndex();
    });
    return choice;
}

int JuceUIHost::showDialog(const DialogWindow& window, juce::Component& body)
{
    int result = 0;
    onMessageThread([&] {
        FocusReturn focus;
        const auto title = toJuce(window.title);
        juce::AlertWindow w(title, fittedMessage(title, toJuce(window.message)), toJuce(window.icon));
        w.addCustomComponent(&body);
        addButtons(w, window.buttons);
        result = w.runModalLoop();
        w.removeCustomComponent(0);
    });
    return result;
}

std::string JuceUIHost::chooseFile(const FileRequest& request)
{
    FileRequest shown = request;
    for (;;)
    {
        std::string path;
        onMessageThread([&] {
            FocusReturn focus;
            juce::File start;
            if (juce::File::isAbsolutePath(toJuce(shown.initial)))
                start = juce::File(toJuce(shown.initial));
            juce::FileChooser chooser(toJuce(shown.title), start, toJuce(shown.patterns), shown.native);
            bool chosen = false;
            switch (shown.mode)
            {
            case FileMode::Open: chosen = chooser.browseForFileToOpen(); break;
            case FileMode::Save: chosen = chooser.browseForFileToSave(shown.warnOverwrite); break;
            case FileMode::Folder: chosen = chooser.browseForDirectory(); break;
            }
            if (chosen)
                path = chooser.getResult().getFullPathName().toStdString();
        });
        if (path.empty() || shown.mode != FileMode::Save)
            return path;
        const std::string completed = completeSavePath(shown, path);
        if (!completed.empty())
            return completed;
        shown.initial = path;  // back to the chooser, on the name as typed
    }
}

bool JuceUIHost::runTask(const TaskOptions& options, const std::function<void(Task&)>& body)
{
    bool completed = false;
    onMessageThread([&] {
        FocusReturn focus;
        ProgressWindow window(options, body);
        completed = window.runThread();
        if (!window.hadKeyboard())
            focus.forget();
    });
    return completed;
}

int JuceUIHost::showMenu(const std::vector<MenuItem>& items)
{
    int id = 0;
    onMessageThread([&] {
        FocusReturn focus;
        id = buildMenu(items).show();
    });
    return id;
}

} // namespace zor::ui
