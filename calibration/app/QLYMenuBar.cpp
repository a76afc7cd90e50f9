/*
 * Supplies the main window's menu bar from the application command manager. Each time a menu is
 * opened, it is built anew from that menu's name. Every item is a command item, so its text, key,
 * enabled state and tick are read from the command manager at that moment. The constructor starts
 * watching the manager and the destructor stops it.
 */
#include "QLYMenuBar.h"

#include "calibration/engine/QLYDelegate.h"

QLYMenuBar::QLYMenuBar(juce::ApplicationCommandManager& cm) : commandManager(cm)
{
    setApplicationCommandManagerToWatch(&commandManager);
}

QLYMenuBar::~QLYMenuBar()
{
    setApplicationCommandManagerToWatch(nullptr);
}

juce::StringArray QLYMenuBar::getMenuBarNames()
{
    return { "File", "Measure", "Mixer", "Window", "Help" };
}

// The index is not used; the name has to match one of `getMenuBarNames` exactly, and any other
// name gives an empty menu.
juce::PopupMenu QLYMenuBar::getMenuForIndex(int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    // Adds each command without its own text, so the registered command info supplies it.
    const auto add = [this, &menu](juce::CommandID id) { menu.addCommandItem(&commandManager, id); };
    if (menuName == "File")
    {
        add(QLYDelegate::cmdOpenMeasurement);
        add(QLYDelegate::cmdSaveMeasurement);
        add(QLYDelegate::cmdSaveMeasurementAs);
        add(QLYDelegate::cmdSaveReport);
        add(QLYDelegate::cmdExportZor);
        add(QLYDelegate::cmdImportZor);
        add(QLYDelegate::cmdRevertToSaved);
        menu.addSeparator();
        add(juce::StandardApplicationCommandIDs::quit);
    }
    else if (menuName == "Measure")
    {
        add(QLYDelegate::cmdTestSweep);
        add(QLYDelegate::cmdMeasure);
        add(QLYDelegate::cmdVerification);
    }
    else if (menuName == "Mixer")
    {
        add(QLYDelegate::cmdComputeGainsDelays);
        menu.addSeparator();
        add(QLYDelegate::cmdResetMixer);
        add(QLYDelegate::cmdRevertMixerToSaved);
        add(QLYDelegate::cmdRevertMixerToZor);
        menu.addSeparator();
        add(QLYDelegate::cmdBeforeAfter);
    }
    else if (menuName == "Window")
    {
        add(QLYDelegate::cmdShowMeasurementTab);
        add(QLYDelegate::cmdShowCalibrationTab);
        add(QLYDelegate::cmdShowTestingTab);
    }
    else if (menuName == "Help")
    {
        add(QLYDelegate::cmdShowAbout);
    }
    return menu;
}
