// The application object of Zor Configuration: it owns the main window, the
// preferences, the menu bar model and the command manager, and fixes the order
// in which the program starts and ends.
#pragma once

#include "KESTROVANLookAndFeel.h"
#include "ZorMenuBar.h"
#include "ZorPreferences.h"
#include "controller/ZorDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zor::ui { class UIHost; }

class ZorControllerApplication : public juce::JUCEApplication
{
public:
    static constexpr const char* applicationName = "Zor Configuration";
    static constexpr const char* applicationVersion = "9.1.0";
    static constexpr int minimumWidth = 481, minimumHeight = 644;
    static constexpr int preferredWidth = 1600, preferredHeight = 892;

    /** The window's size for a display's user area of width x height. */
    static juce::Rectangle<int> initialWindowSize(juce::Rectangle<int> userArea);

    /** The only top-level window; it holds the controller. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow(zor::ui::UIHost& host, juce::ApplicationCommandManager& commandManager);
        ~MainWindow() override;

        /** The application name, followed by " - offline" when not connected. */
        void updateTitle(bool connected);

        void parentHierarchyChanged() override;
        void closeButtonPressed() override;

        ZorDelegate controller;
        KESTROVANLookAndFeel lookAndFeel;
        juce::TooltipWindow tooltip;

    private:
        juce::ApplicationCommandManager& commandManager;

        JUCE_DECLARE_NON_COPYABLE(MainWindow)
    };

    ZorControllerApplication();
    ~ZorControllerApplication() override;

    /** The running application, or null. */
    static ZorControllerApplication* getApp();

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<ZorPreferences> preferences;
    std::unique_ptr<ZorMenuBar> menuBar;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

    /** Tests hand their scripted host in before initialise; otherwise the JUCE host is used. */
    static zor::ui::UIHost* hostForNextStart;

private:
    std::unique_ptr<zor::ui::UIHost> ownHost;
    zor::ui::UIHost* host = nullptr;
    std::unique_ptr<juce::InterProcessLock> instanceLock;
};
