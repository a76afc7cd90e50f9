// The menu bar model: File, Zor, Window and Help, each item a command of the
// application's command manager, so texts, keys and enabled states come from
// the controller.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The model listens to the command manager itself (setApplicationCommandManagerToWatch).
class ZorMenuBar : public juce::MenuBarModel
{
public:
    explicit ZorMenuBar(juce::ApplicationCommandManager& commandManager);
    ~ZorMenuBar() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    juce::ApplicationCommandManager* commandManager;
};
