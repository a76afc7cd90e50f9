#include "UIHost.h"

#include "Clock.h"

#include <juce_core/juce_core.h>

#include <utility>

namespace zor::ui {

int escapeResult(const std::vector<Button>& buttons)
{
    for (const auto& b : buttons)
        if (b.escapeKey)
            return b.result;
    return 0;
}

void Task::wait(int ms) { sleepMs(ms); }

MenuItem MenuItem::item(int id, std::string text, bool enabled, bool ticked)
{
    MenuItem m;
    m.id = id;
    m.text = std::move(text);
    m.enabled = enabled;
    m.ticked = ticked;
    return m;
}

MenuItem MenuItem::separator()
{
    MenuItem m;
    m.type = Type::Separator;
    return m;
}

MenuItem MenuItem::header(std::string text)
{
    MenuItem m;
    m.type = Type::Header;
    m.text = std::move(text);
    return m;
}

MenuItem MenuItem::subMenu(std::string text, std::vector<MenuItem> items, bool enabled)
{
    MenuItem m;
    m.type = Type::SubMenu;
    m.text = std::move(text);
    m.enabled = enabled;
    m.subItems = std::move(items);
    return m;
}

// The standard boxes carry the framework's results and keys: a lone button
// answers Escape with 0, an OK/Cancel box's second button and a Yes/No/Cancel
// box's third button are pressed by Escape.
void UIHost::alert(Icon icon, const std::string& title, const std::string& message, const std::string& button)
{
    showBox({ BoxKind::Message, icon, title, message, { { button, 0, true } } });
}

void UIHost::alertAsync(Icon icon, const std::string& title, const std::string& message, const std::string& button)
{
    showBox({ BoxKind::AsyncMessage, icon, title, message, { { button, 0, true } } });
}

bool UIHost::okCancel(Icon icon, const std::string& title, const std::string& message, const std::string& button1,
                      const std::string& button2)
{
    return showBox({ BoxKind::OkCancel, icon, title, message, { { button1, 1, false }, { button2, 0, true } } }) == 1;
}

int UIHost::yesNoCancel(Icon icon, const std::string& title, const std::string& message, const std::string& button1,
                        const std::string& button2, const std::string& button3)
{
    return showBox({ BoxKind::YesNoCancel, icon, title, message,
                     { { button1, 1, false }, { button2, 2, false }, { button3, 0, true } } });
}

int UIHost::ask(Icon icon, const std::string& title, const std::string& message, std::vector<Button> buttons)
{
    return showBox({ BoxKind::Buttons, icon, title, message, std::move(buttons) });
}

std::string UIHost::chooseFileToOpen(const std::string& title, const std::string& initial,
                                     const std::string& patterns, bool native)
{
    return chooseFile({ FileMode::Open, title, initial, patterns, false, native });
}

std::string UIHost::chooseFileToSave(const std::string& title, const std::string& initial,
                                     const std::string& patterns, bool warnOverwrite, bool native)
{
    return chooseFile({ FileMode::Save, title, initial, patterns, warnOverwrite, native });
}

std::string UIHost::chooseFolder(const std::string& title, const std::string& initial, bool native)
{
    return chooseFile({ FileMode::Folder, title, initial, "", false, native });
}

std::string UIHost::completeSavePath(const FileRequest& request, const std::string& chosen)
{
    const std::string path = withSaveExtension(chosen, request.patterns);
    // The chooser has asked about the name as typed: a name kept as it is was
    // confirmed there, a name with the extension added was not.
    if (path == chosen || !request.warnOverwrite)
        return path;
    const juce::String name = juce::String::fromUTF8(path.c_str());
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(name);
    if (!file.exists())
        return path;
    // The framework chooser's own question.
    const bool overwrite = okCancel(Icon::Warning, "File already exists",
                                    "There's already a file called: " + path
                                        + "\n\nAre you sure you want to overwrite it?",
                                    "Overwrite", "Cancel");
    return overwrite ? path : std::string();
}

std::string withSaveExtension(const std::string& path, const std::string& patterns)
{
    // The first pattern, when it is "*." followed by an extension without wildcards.
    const std::string first = patterns.substr(0, patterns.find(';'));
    const size_t start = first.find_first_not_of(' ');
    const size_t end = first.find_last_not_of(' ');
    if (start == std::string::npos || first.compare(start, 2, "*.") != 0)
        return path;
    const std::string extension = first.substr(start + 1, end - start);
    if (extension.size() < 2 || extension.find_first_of("*?") != std::string::npos)
        return path;

    const size_t slash = path.find_last_of(std::string(juce::File::getSeparatorString().text) + "/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return path;
    // A name that ends with the extension in any letter case keeps it; any
    // other dot in the name ("room 1.5m", "notes.txt") is part of the name.
    if (name.size() > extension.size()
        && juce::String::fromUTF8(name.c_str()).endsWithIgnoreCase(juce::String::fromUTF8(extension.c_str())))
        return path;
    return path + extension;
}

} // namespace zor::ui
