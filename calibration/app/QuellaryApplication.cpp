#include "QuellaryApplication.h"

#include "MainComponent.h"
#include "calibration/engine/EngineState.h"

#include "ui/JuceUIHost.h"
#include "midi_juce.h"
#if ZOR_SCRIPTED_UI_HOST
#include "ui/scripted/ScriptedUIHost.h"
#endif

#include <cstdio>
#include <cstdlib>

zor::ui::UIHost* QuellaryApplication::hostForNextStart = nullptr;
std::unique_ptr<juce::PropertiesFile::Options> QuellaryApplication::preferencesForNextStart;

// ---- Main window -------------------------------------------------------------

juce::Rectangle<int> QuellaryApplication::MainWindow::placement(juce::Rectangle<int> user, int x, int y, int w, int h,
                                                                int currentHeight)
{
    if (x == -1 || y == -1 || w == -1 || h == -1)
    {
        const int width = juce::jmin(user.getWidth(), largestStartWidth);
        const int height = juce::jmin(currentHeight, user.getHeight(), largestStartHeight);
        return user.withSizeKeepingCentre(width, height);
    }
    const int px = juce::jmax(user.getX(), juce::jmin(x, user.getRight() - visibleMargin));
    const int py = juce::jmax(user.getY(), juce::jmin(y, user.getBottom() - visibleMargin));
    return { px, py, juce::jmin(w, user.getWidth(), largestStartWidth),
             juce::jmin(h, user.getHeight(), largestStartHeight) };
}

QuellaryApplication::MainWindow::MainWindow(QLYPreferences& prefs, zor::ui::UIHost& ui,
                                            juce::ApplicationCommandManager& commands)
    : juce::DocumentWindow(applicationName, juce::Colour(0xffd3d3d3), juce::DocumentWindow::allButtons, false),
      engine(prefs, ui, this, &dialogs), preferences(prefs), commandManager(commands)
{
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    // The title bar, the resizability and the first size limits each make a
    // new native window when they change, and the framework shows a window it
    // makes anew even while the window is hidden: set them before the window
    // has a native one, so that none is shown (unpainted, behind the start-up
    // questions) before the window is, nor replaced once it is.
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    setResizeLimits(1, minimumHeight, maximumSize, maximumSize);
    addToDesktop();
    addKeyListener(commandManager.getKeyMappings());
}

QuellaryApplication::MainWindow::~MainWindow()
{
    stopTimer();
    preferences.setLastWindowWidth(getWidth());
    preferences.setLastWindowHeight(getHeight());
    preferences.setLastWindowX(getX());
    preferences.setLastWindowY(getY());
    removeKeyListener(commandManager.getKeyMappings());
    // The pages leave the engine's lists while it still exists; then nothing
    // draws through the look-and-feel any more before it goes.
    clearContentComponent();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

bool QuellaryApplication::MainWindow::initialise()
{
    // 1-2. The device (or the offline model) and the start-up project.
    engine.connectToZor();
    engine.initFromZor(engine.projectImage);

    // 3. The pages; the window takes the content's size.
    setContentOwned(new MainComponent(&engine), true);

    // 4. A fresh analysis state without measurement data. A refusal has been
    // reported by the engine; the window opens with empty views.
    engine.initLibrary(nullptr, 0, true);

    // 5-8. Placement and limits.
    juce::Rectangle<int> user(0, 0, largestStartWidth, largestStartHeight);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        user = display->userArea;
    setBounds(placement(user, preferences.getLastWindowX(), preferences.getLastWindowY(),
                        preferences.getLastWindowWidth(), preferences.getLastWindowHeight(), getHeight()));
    const int minWidth = getMinimumWidth();
    setResizeLimits(minWidth, minimumHeight, juce::jmax(maximumSize, minWidth), maximumSize);
    setBoundsConstrained(getBounds());

    // 9. Title.
    updateTitle(engineState().device != nullptr);

    // 10. The stored tabs and the tuning pane's form.
    engine.restoreGuiState();

    setVisible(true);
    return true;
}

MainComponent* QuellaryApplication::MainWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*>(getContentComponent());
}

int QuellaryApplication::MainWindow::getMinimumWidth() const
{
    const auto* main = getMainComponent();
    return main != nullptr ? juce::jmax(0, main->getMinimumWidth()) : 0;
}

void QuellaryApplication::MainWindow::updateTitle(bool connected)
{
    setMainWindowTitle(connected ? juce::String(applicationName) : juce::String(applicationName) + " - offline");
}

void QuellaryApplication::MainWindow::setMainWindowTitle(const juce::String& title)
{
    if (getName() != title)
        setName(title);
}

void QuellaryApplication::MainWindow::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    if (auto* app = getApp())
        app->getAllCommands(commands);
}

void QuellaryApplication::MainWindow::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (auto* app = getApp())
        app->getCommandInfo(id, info);
}

bool QuellaryApplication::MainWindow::perform(const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    auto* app = getApp();
    return app != nullptr && app->perform(info);
}

void QuellaryApplication::MainWindow::systemRequestedQuit()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void QuellaryApplication::MainWindow::closeButtonPressed()
{
    systemRequestedQuit();
}

void QuellaryApplication::MainWindow::timerCallback()
{
    // A quit request that came during a modal step is taken up once it has ended.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    stopTimer();
    systemRequestedQuit();
}

// ---- Application ---------------------------------------------------------------

QuellaryApplication* QuellaryApplication::getApp()
{
    return dynamic_cast<QuellaryApplication*>(juce::JUCEApplication::getInstance());
}

void QuellaryApplication::setMainWindowTitle(const juce::String& title)
{
    if (mainWindow != nullptr)
        mainWindow->setMainWindowTitle(title);
}

namespace {

// The host named by ZOR_UI_SCRIPT: every prompt answered from that script
// file, failures printed to standard error as "ui script: ...". None when
// the variable is not set.
std::unique_ptr<zor::ui::UIHost> scriptedHostFromEnvironment(zor::ui::ScriptedUIHost*& scripted)
{
    const char* path = std::getenv("ZOR_UI_SCRIPT");
    if (path == nullptr || *path == 0)
        return nullptr;
#if ZOR_SCRIPTED_UI_HOST
    auto host = std::make_unique<zor::ui::ScriptedUIHost>();
    host->setFailureReporter([](const std::string& message) {
        std::fprintf(stderr, "ui script: %s\n", message.c_str());
        std::fflush(stderr);
    });
    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path)));
    std::string error;
    if (!file.existsAsFile())
        std::fprintf(stderr, "ui script: %s cannot be read\n", path);
    else if (!host->loadScript(file.loadFileAsString().toStdString(), error))
        std::fprintf(stderr, "ui script: %s %s\n", path, error.c_str());
    scripted = host.get();
    return host;
#else
    std::fprintf(stderr, "ui script: this build answers no script (build it with the tests)\n");
    scripted = nullptr;
    return nullptr;
#endif
}

}  // namespace

void QuellaryApplication::initialise(const juce::String&)
{
    // The MIDI head tracker's ports and poll timer, unless a stand-in is installed.
    static Midi::JuceMidiPortProvider midiPorts;
    static Midi::JuceTimerService midiTimers;
    if (Midi::portProvider() == nullptr)
        Midi::setPortProvider(&midiPorts);
    if (Midi::timerService() == nullptr)
        Midi::setTimerService(&midiTimers);

    zor::ui::UIHost* host = hostForNextStart;
    hostForNextStart = nullptr;
    if (host == nullptr)
        ownHost = scriptedHostFromEnvironment(scriptedHost);
    if (host == nullptr && ownHost == nullptr)
        ownHost = std::make_unique<zor::ui::JuceUIHost>();
    if (host == nullptr)
        host = ownHost.get();

    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    if (preferencesForNextStart != nullptr)
    {
        preferences = std::make_unique<QLYPreferences>(*preferencesForNextStart);
        preferencesForNextStart.reset();
    }
    else
    {
        preferences = std::make_unique<QLYPreferences>();
    }
    mainWindow = std::make_unique<MainWindow>(*preferences, *host, *commandManager);
    menuBar = std::make_unique<QLYMenuBar>(*commandManager);
    commandManager->registerAllCommandsForTarget(&mainWindow->engine);
    commandManager->setFirstCommandTarget(&mainWindow->engine);
    mainWindow->initialise();
    mainWindow->setMenuBar(menuBar.get(), mainWindow->lookAndFeel.getDefaultMenuBarHeight());
}

void QuellaryApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
    {
        // During a dialog, menu or progress window: taken up once it has ended.
        mainWindow->quitWhenNoModalStep();
        return;
    }
    // The engine stops test-signal playback and asks about unsaved changes;
    // "Cancel" (or a save that did not happen) keeps the program running.
    if (mainWindow != nullptr && !mainWindow->engine.askSaveChanges())
        return;
    quit();
}

void QuellaryApplication::shutdown()
{
    if (mainWindow != nullptr)
        mainWindow->setMenuBar(nullptr);
    menuBar.reset();
    mainWindow.reset();
    commandManager.reset();
    preferences.reset();
#if ZOR_SCRIPTED_UI_HOST
    if (scriptedHost != nullptr)
        scriptedHost->expectAllAnswered();
#endif
    scriptedHost = nullptr;
    ownHost.reset();
}
