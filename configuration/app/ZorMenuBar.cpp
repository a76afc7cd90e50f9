/*
 * Builds the four top-level menus out of commands of the application's command manager. Each item
 * is added by command ID, so its text, key and enabled state come from the target the manager
 * finds. menuItemSelected is empty because choosing a command item invokes the command through the
 * manager.
 */
#include "ZorMenuBar.h"

#include "controller/ZorDelegate.h"

ZorMenuBar::ZorMenuBar(juce::ApplicationCommandManager& cm) : commandManager(&cm)
{
    // Watching the manager lets the model refresh its menus when command information changes.
    setApplicationCommandManagerToWatch(commandManager);
}

ZorMenuBar::~ZorMenuBar()
{
    // Stops listening before the model dies, so the manager never calls into a destroyed model.
    setApplicationCommandManagerToWatch(nullptr);
}

juce::StringArray ZorMenuBar::getMenuBarNames()
{
    return { "File", "Zor", "Window", "Help" };
}

juce::PopupMenu ZorMenuBar::getMenuForIndex(int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    const auto add = [this, &menu](juce::CommandID id) { menu.addCommandItem(commandManager, id); };
    // Names must match getMenuBarNames exactly; any other name gives an empty menu.
    if (menuName == "File")
    {
        add(ZorDelegate::cmdOpenSettings);
        add(ZorDelegate::cmdSaveSettings);
        add(ZorDelegate::cmdSaveSettingsAs);
        add(ZorDelegate::cmdRevertToSaved);
        menu.addSeparator();
        add(juce::StandardApplicationCommandIDs::quit);
    }
    else if (menuName == "Zor")
    {
        add(ZorDelegate::cmdChangeLoudspeakerSetup);
        add(ZorDelegate::cmdRevertZor);
    }
    else if (menuName == "Window")
    {
        add(ZorDelegate::cmdShowSoundSettings);
        add(ZorDelegate::cmdShowInputs);
        add(ZorDelegate::cmdShowOutputs);
        add(ZorDelegate::cmdShowMisc);
    }
    else if (menuName == "Help")
    {
        add(ZorDelegate::cmdShowAbout);
    }
    return menu;
}

// Command items run through the command manager, so nothing is handled here.
void ZorMenuBar::menuItemSelected(int, int) {}
