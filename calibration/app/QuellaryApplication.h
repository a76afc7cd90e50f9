// Zor Calibration's application object. It owns the main window, the
// preferences file, the menu bar model and the command manager, and fixes the
// order in which the program starts and ends.
#pragma once

#include "KESTROVANLookAndFeel.h"
#include "QLYMenuBar.h"
#include "QLYPreferences.h"
#include "calibration/engine/QLYDelegate.h"
#include "calibration/tuning/TuningDialogFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zor::ui { class UIHost; class ScriptedUIHost; }
class MainComponent;

class QuellaryApplication : public juce::JUCEApplication
{
public:
    static constexpr const char* applicationName = "Zor Calibration";
    static constexpr const char* applicationVersion = "9.1.0";

    /** The only window. It holds the engine by value and answers the engine's
        calls to the application (title, quit, the application's own commands). */
    class MainWindow : public juce::DocumentWindow, public CalibrationShell, private juce::Timer
    {
    public:
        static constexpr int largestStartWidth = 1402;
        static constexpr int largestStartHeight = 877;
        static constexpr int visibleMargin = 250;
        static constexpr int minimumHeight = 730;
        static constexpr int maximumSize = 10000;

        /** Where the window opens: stored is the stored x, y, width and height
            (any of them -1: first start, centred); currentHeight is the window's
            height before placement. */
        static juce::Rectangle<int> placement(juce::Rectangle<int> userArea, int storedX, int storedY,
                                              int storedWidth, int storedHeight, int currentHeight);

        MainWindow(QLYPreferences& preferences, zor::ui::UIHost& ui, juce::ApplicationCommandManager& commands);
        ~MainWindow() override;

        /** The start-up sequence; true once the window is visible. */
        bool initialise();

        /** The application name, followed by " - offline" when not connected. */
        void updateTitle(bool connected) override;
        void setMainWindowTitle(const juce::String& title) override;
        juce::String getApplicationName() override { return applicationName; }
        void getAllCommands(juce::Array<juce::CommandID>& commands) override;
        void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
        bool perform(const juce::ApplicationCommandTarget::InvocationInfo& info) override;
        void systemRequestedQuit() override;
        juce::ApplicationCommandManager* getCommandManager() override { return &commandManager; }

        void closeButtonPressed() override;

        /** Takes a quit request up again once no modal step is open. */
        void quitWhenNoModalStep() { startTimer(100); }

        MainComponent* getMainComponent() const;
        int getMinimumWidth() const;

        TuningDialogFactory dialogs;   // the bodies of the engine's dialog windows
        QLYDelegate engine;
        qly::KESTROVANLookAndFeel lookAndFeel;
        juce::TooltipWindow tooltip { nullptr, 700 };

    private:
        void timerCallback() override;

        QLYPreferences& preferences;
        juce::ApplicationCommandManager& commandManager;

        JUCE_DECLARE_NON_COPYABLE(MainWindow)
    };

    QuellaryApplication() = default;
    ~QuellaryApplication() override = default;

    /** The running application, or null. */
    static QuellaryApplication* getApp();
    QLYPreferences& getPreferences() { return *preferences; }
    juce::ApplicationCommandManager& getCommandManager() { return *commandManager; }
    void setMainWindowTitle(const juce::String& title);

    const juce::String getApplicationName() override { return applicationName; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QLYPreferences> preferences;
    std::unique_ptr<QLYMenuBar> menuBar;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;

    /** Tests hand their host (and the preferences file's options) in before
        initialise; otherwise the fixed options and the JUCE host are used, or,
        when the environment variable ZOR_UI_SCRIPT names a script file, a host
        that answers every prompt from it (builds with the tests only). */
    static zor::ui::UIHost* hostForNextStart;
    static std::unique_ptr<juce::PropertiesFile::Options> preferencesForNextStart;

private:
    std::unique_ptr<zor::ui::UIHost> ownHost;
    zor::ui::ScriptedUIHost* scriptedHost = nullptr;   // ownHost, when it answers from a script
};
