// The main window's menu bar: five menus of the command manager's items. Texts,
// keys and the enabled and ticked states come from the engine's command info.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QLYMenuBar : public juce::MenuBarModel
{
public:
    /** Watches the command manager, so the menus follow every command change. */
    explicit QLYMenuBar(juce::ApplicationCommandManager& commandManager);
    ~QLYMenuBar() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int index, const juce::String& menuName) override;
    void menuItemSelected(int, int) override {}

private:
    juce::ApplicationCommandManager& commandManager;
};
