#include "JuceUIHost.h"

#include "FocusReturn.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
    const auto message = toJuce(box.message);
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
        juce::AlertWindow w(toJuce(window.title), toJuce(window.message), toJuce(window.icon));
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
        juce::AlertWindow w(toJuce(window.title), toJuce(window.message), toJuce(window.icon));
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
