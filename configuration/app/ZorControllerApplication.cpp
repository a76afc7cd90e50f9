#include "ZorControllerApplication.h"

#include "pages/ZorMainComponent.h"

#include "ui/JuceUIHost.h"

zor::ui::UIHost* ZorControllerApplication::hostForNextStart = nullptr;

namespace {

// The area of the main display that windows may use (the preferred size when
// the framework knows no display).
juce::Rectangle<int> mainUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return { ZorControllerApplication::preferredWidth, ZorControllerApplication::preferredHeight };
}

} // namespace

juce::Rectangle<int> ZorControllerApplication::initialWindowSize(juce::Rectangle<int> userArea)
{
    return { juce::jmax(minimumWidth, juce::jmin(userArea.getWidth(), preferredWidth)),
             juce::jmax(minimumHeight, juce::jmin(userArea.getHeight(), preferredHeight)) };
}

// ---- Main window -------------------------------------------------------------

ZorControllerApplication::MainWindow::MainWindow(zor::ui::UIHost& host, juce::ApplicationCommandManager& cm)
    : juce::DocumentWindow(applicationName, juce::Colour(0xffd3d3d3), juce::DocumentWindow::allButtons, false),
      controller(host), tooltip(nullptr, 700), commandManager(cm)
{
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    sendLookAndFeelChange();
    tooltip.setName("tooltip");
    controller.onConnectionTitle = [this](bool connected) { updateTitle(connected); };
    controller.onFileTitle = [this](const juce::String& fileName) {
        setName(juce::String(applicationName) + "  -  " + fileName);
    };
    // The title bar, the resizability and the first size limits each make a
    // new native window when they change, and the framework shows a window it
    // makes anew even while the window is hidden: set them before the window
    // has a native one, so that none is shown (unpainted, behind the start-up
    // questions) before the window is.
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    const juce::Rectangle<int> userArea = mainUserArea();
    setResizeLimits(minimumWidth, minimumHeight, userArea.getWidth(), userArea.getHeight());
    addToDesktop();
    addKeyListener(commandManager.getKeyMappings());
}

ZorControllerApplication::MainWindow::~MainWindow()
{
    removeKeyListener(commandManager.getKeyMappings());
    controller.onConnectionTitle = nullptr;
    controller.onFileTitle = nullptr;
    controller.preferences = nullptr;
    controller.setMainComponent(nullptr);
    clearContentComponent();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void ZorControllerApplication::MainWindow::updateTitle(bool connected)
{
    setName(connected ? juce::String(applicationName) : juce::String(applicationName) + " - offline");
}

void ZorControllerApplication::MainWindow::parentHierarchyChanged()
{
    juce::DocumentWindow::parentHierarchyChanged();
    if (getPeer() == nullptr)
        return;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setResizeLimits(minimumWidth, minimumHeight, display->userArea.getWidth(), display->userArea.getHeight());
}

void ZorControllerApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

// ---- Application ---------------------------------------------------------------

ZorControllerApplication::ZorControllerApplication() = default;
ZorControllerApplication::~ZorControllerApplication() = default;

ZorControllerApplication* ZorControllerApplication::getApp()
{
    return dynamic_cast<ZorControllerApplication*>(juce::JUCEApplication::getInstance());
}

bool ZorControllerApplication::moreThanOneInstanceAllowed()
{
    // One instance per user: the lock is taken in initialise, named after the
    // home folder, so that separate users (and test runs with their own home
    // folders) do not stop each other.
    return true;
}

void ZorControllerApplication::initialise(const juce::String&)
{
    const juce::String home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    instanceLock = std::make_unique<juce::InterProcessLock>(
        "ZorConfiguration_" + juce::String::toHexString(home.hashCode64()));
    if (!instanceLock->enter(0))
    {
        instanceLock.reset();
        quit();
        return;
    }

    if (hostForNextStart != nullptr)
    {
        host = hostForNextStart;
        hostForNextStart = nullptr;
    }
    else
    {
        ownHost = std::make_unique<zor::ui::JuceUIHost>();
        host = ownHost.get();
    }

    // 1. Commands and key mappings; 2. preferences.
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    preferences = std::make_unique<ZorPreferences>(applicationName);

    // 3. The window, not yet visible; 4. the menu bar model.
    mainWindow = std::make_unique<MainWindow>(*host, *commandManager);
    menuBar = std::make_unique<ZorMenuBar>(*commandManager);

    // 5. The controller's commands; it is the first command target.
    ZorDelegate& controller = mainWindow->controller;
    controller.preferences = preferences.get();
    commandManager->registerAllCommandsForTarget(&controller);
    commandManager->setFirstCommandTarget(&controller);

    // 6. Size for the main display.
    const auto size = initialWindowSize(mainUserArea());
    mainWindow->centreWithSize(size.getWidth(), size.getHeight());

    // 7. Connect or choose offline work, and read everything.
    controller.startUp();

    // 8. The pages, built from the records just read.
    auto* main = new ZorMainComponent(controller, size.getWidth(), size.getHeight());
    mainWindow->setContentOwned(main, true);
    controller.setMainComponent(main);
    mainWindow->updateTitle(controller.isConnected());
    mainWindow->setVisible(true);
    mainWindow->setMenuBar(menuBar.get());
}

void ZorControllerApplication::shutdown()
{
    if (mainWindow != nullptr)
        mainWindow->setMenuBar(nullptr);
    menuBar.reset();
    mainWindow.reset();
    commandManager.reset();
    preferences.reset();
    ownHost.reset();
    host = nullptr;
    instanceLock.reset();
}
