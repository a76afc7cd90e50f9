// Controller commands: the command table, its information and its actions.
#include "ZorDelegate.h"

#include "ZorMainComponent.h"

namespace {

// One row per controller command: getAllCommands and getCommandInfo both walk this table, so a new
// command needs a row here and a case in perform.
struct CommandEntry
{
    juce::CommandID id;
    const char* shortName;
    const char* description;
    const char* category;
    int keyCode;    // 0: no default key
    // Only read when keyCode is nonzero; rows without a default key carry 0 here as well.
    int modifiers;
};

constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
// The two masks are ORed, so ctrl+shift+'s' (Save As) is a different keypress from ctrl+'s'
// (Save).
constexpr int ctrlShift = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;

// Row order is the order the IDs are appended after the application's own commands; lookup is
// linear, so if an ID appeared twice only its first row would count.
const CommandEntry commandTable[] = {
    { ZorDelegate::cmdOpenSettings, "Open Settings ...", "Open settings for Zor", "General", 'o', ctrl },
    { ZorDelegate::cmdSaveSettings, "Save Settings ...", "Save settings from Zor to file", "General", 's', ctrl },
    { ZorDelegate::cmdSaveSettingsAs, "Save Settings As ...",
      "Save settings from Zor to file. Always create a new settings file.", "General", 's', ctrlShift },
    { ZorDelegate::cmdRevertToSaved, "Revert To Saved", "Revert all parameters to previously saved ones.", "General",
      0, 0 },
    { ZorDelegate::cmdShowAbout, "About ...", "", "General", 0, 0 },
    { ZorDelegate::cmdShowSoundSettings, "Sound Settings", "Switch to Sound Settings", "Windows", '1', ctrl },
    { ZorDelegate::cmdShowInputs, "Inputs", "Switch to Inputs", "Windows", '2', ctrl },
    { ZorDelegate::cmdShowOutputs, "Outputs", "Switch to Outputs", "Windows", '3', ctrl },
    { ZorDelegate::cmdShowMisc, "Misc", "Switch to Misc", "Windows", '4', ctrl },
    { ZorDelegate::cmdChangeLoudspeakerSetup, "Loudspeaker Setup", "Change Loudspeaker Setup", "General", 0, 0 },
    { ZorDelegate::cmdRevertZor, "Revert", "Revert Zor to its initial parameters", "General", 0, 0 },
};

// Can be null; every caller checks before using it.
juce::JUCEApplication* application()
{
    return juce::JUCEApplication::getInstance();
}

} // namespace

// The application's commands go in first, then every table ID in table order.
void ZorDelegate::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    if (auto* app = application())
        app->getAllCommands(commands); // the quit command
    for (const CommandEntry& c : commandTable)
        commands.add(c.id);
}

// A table ID is answered entirely here and returns early, so the application is never asked about
// it; for example, cmdSaveSettingsAs gets "Save Settings As ...", category "General" and the
// default key ctrl+shift+'s'.
void ZorDelegate::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    for (const CommandEntry& c : commandTable)
    {
        if (c.id != commandID)
            continue;
        // Flags are 0; the active state is set separately below.
        result.setInfo(c.shortName, c.description, c.category, 0);
        if (c.keyCode != 0)
            result.addDefaultKeypress(c.keyCode, c.modifiers);
        // Recomputed each time the info is asked for: Revert To Saved needs something saved,
        // Loudspeaker Setup is off for ZOR_MODEL_A, and Revert needs an open device handle.
        bool disabled = false;
        if (commandID == cmdRevertToSaved)
            disabled = !state.saved.anySaved();
        else if (commandID == cmdChangeLoudspeakerSetup)
            disabled = getModel() == ZOR_MODEL_A;
        else if (commandID == cmdRevertZor)
            disabled = state.handle == nullptr;
        result.setActive(!disabled);
        return;
    }
    // IDs outside the table, such as quit, are described by the application.
    if (auto* app = application())
        app->getCommandInfo(commandID, result);
}

bool ZorDelegate::perform(const InvocationInfo& info)
{
    // Without a main component the tab switch is skipped, yet perform still reports the command as
    // handled.
    const auto showTab = [this](int index) {
        if (state.mainComponent != nullptr)
            state.mainComponent->setCurrentTabIndex(index);
    };
    switch (info.commandID)
    {
        case cmdOpenSettings: openSettings(); return true;
        case cmdSaveSettings: saveSettings(); return true;
        case cmdSaveSettingsAs: saveSettingsAs(); return true;
        case cmdRevertToSaved: revertToSaved(); return true;
        case cmdShowAbout: showAbout(); return true;
        // Indices 0 to 3 follow the same order as the ctrl+1 to ctrl+4 keys in the table.
        case cmdShowSoundSettings: showTab(0); return true;
        case cmdShowInputs: showTab(1); return true;
        case cmdShowOutputs: showTab(2); return true;
        case cmdShowMisc: showTab(3); return true;
        // The current speaker setup is passed in as the starting point.
        case cmdChangeLoudspeakerSetup: changeLoudspeakerSetup(state.current.setup.speaker_setup); return true;
        case cmdRevertZor: revertZor(); return true;
        default: break;
    }
    // Any other ID goes to the application; with no application it is reported as not handled.
    if (auto* app = application())
        return app->perform(info);
    return false;
}
