// Controller core: construction, the device connection, the retry convention
// and the accessors.
#include "ZorDelegate.h"

#include "ZorMainComponent.h"

#include "device/zor_transfer.h"
#include "ui/UIHost.h"

#include <cstring>

ZorDelegate::ZorDelegate(zor::ui::UIHost& h) : host(h) {}

ZorDelegate::~ZorDelegate()
{
    disconnect();
}

bool ZorDelegate::connectToZor()
{
    if (state.handle != nullptr)
        return true;
    state.handle = zor_open(&state.device) == ZOR_OK ? &state.device : nullptr;
    return state.handle != nullptr;
}

void ZorDelegate::disconnect()
{
    if (state.handle == nullptr)
        return;
    zor_close(state.handle);
    state.handle = nullptr;
}

void ZorDelegate::communicationError()
{
    for (;;)
    {
        disconnect();
        const bool retry = askBox("An error occured while communicating with Zor.\n",
                                  "Please reconnect Zor and retry.\n"
                                  "If you go to Offline Mode now your Zor will be left in an inconsistent state.",
                                  "Retry", "Go to Offline Mode");
        if (!retry)
        {
            if (onConnectionTitle)
                onConnectionTitle(false);
            return;
        }
        if (connectToZor())
            return;
    }
}

void ZorDelegate::withRetry(const std::function<int(zor_device*)>& call)
{
    // The handle is checked before every call: the dialog may have left it null.
    while (state.handle != nullptr && call(state.handle) != 0)
        communicationError();
}

void ZorDelegate::getNetworkInfo(zor_network_info& out)
{
    std::memset(&out, 0, sizeof out);
    withRetry([&out](zor_device* dev) { return zor_get_network_info(dev, &out); });
}

int ZorDelegate::getOutputConnector(int k) const
{
    return k >= 0 && k < state.numOutputChannels ? state.outputConnector[k] : -1;
}

void ZorDelegate::setMainComponent(ZorMainComponent* main)
{
    state.mainComponent = main;
    tellOutputs();
}

void ZorDelegate::tellOutputs()
{
    juce::StringArray names;
    std::vector<int> flags;
    rebuildOutputChannels(&names, &flags);
    if (state.mainComponent == nullptr)
        return;
    zor_calibration view;
    getCalibration(view);
    state.mainComponent->outputs->updateFromCalibration(names, view, flags);
}

void ZorDelegate::tellSetup()
{
    if (state.mainComponent != nullptr)
        state.mainComponent->controls->updateSetup(state.current.setup);
}

void ZorDelegate::tellPresets()
{
    if (state.mainComponent != nullptr)
        state.mainComponent->updatePresets(&state.current.presets);
}

void ZorDelegate::tellInputs()
{
    if (state.mainComponent != nullptr)
        state.mainComponent->updateInputs(&state.current.inputs);
}

// ---- Modal steps through the UI host ---------------------------------------------

bool ZorDelegate::askBox(const juce::String& title, const juce::String& message, const juce::String& first,
                         const juce::String& second)
{
    return host.okCancel(zor::ui::Icon::Info, title.toStdString(), message.toStdString(), first.toStdString(),
                         second.toStdString());
}

int ZorDelegate::runTask(const juce::String& title, const std::function<int()>& work)
{
    int status = 0;
    host.runTask({ title.toStdString(), false, false }, [&status, &work](zor::ui::Task& task) {
        task.setProgress(-1.0);
        status = work();
    });
    return status;
}

bool ZorDelegate::runContinueCancel(const juce::String& title, const juce::String& message,
                                    juce::Component& content)
{
    const zor::ui::DialogWindow window { zor::ui::Icon::Info, title.toStdString(), message.toStdString(),
                                         { { "Continue", 1, false }, { "Cancel", 0, true } } };
    return host.showDialog(window, content) == 1;
}
