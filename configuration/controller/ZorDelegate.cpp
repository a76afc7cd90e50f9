// Controller core: construction, the device connection, the retry convention
// and the accessors.
#include "ZorDelegate.h"

#include "ZorMainComponent.h"

#include "device/zor_transfer.h"
#include "ui/UIHost.h"

#include <cstdio>
#include <cstring>

// Stores only the host; State's initialisers leave the controller offline with no main component.
ZorDelegate::ZorDelegate(zor::ui::UIHost& h) : host(h) {}

ZorDelegate::~ZorDelegate()
{
    // Closes an open device on destruction; offline, disconnect returns at once.
    disconnect();
}

bool ZorDelegate::connectToZor()
{
    // An open handle is kept, so calling this again never reopens the device.
    if (state.handle != nullptr)
        return true;
    // The handle points into state.device, which zor_open fills; any status but ZOR_OK leaves it
    // null, meaning offline.
    state.handle = zor_open(&state.device) == ZOR_OK ? &state.device : nullptr;
    return state.handle != nullptr;
}

void ZorDelegate::disconnect()
{
    if (state.handle == nullptr)
        return;
    zor_close(state.handle);
    // Clearing the handle makes isConnected false and ends the loops that test it.
    state.handle = nullptr;
}

void ZorDelegate::communicationError()
{
    for (;;)
    {
        // Closing first makes connectToZor below really reopen the device instead of returning the
        // old handle. The loop ends offline or with a fresh handle; a failed reconnect shows the
        // dialog again.
        disconnect();
        const bool retry = askBox("An error occured while communicating with Zor.\n",
                                  "Please reconnect Zor and retry.\n"
                                  "If you go to Offline Mode now your Zor will be left in an inconsistent state.",
                                  "Retry", "Go to Offline Mode");
        if (!retry)
        {
            // Only the offline choice updates the title; a successful retry tells nobody.
            if (onConnectionTitle)
                onConnectionTitle(false);
            return;
        }
        if (connectToZor())
            return;
    }
}

// Each pass clears the old reply, makes the call and sorts a nonzero status. A refusal ends the
// loop and is returned; a link failure opens the dialog, which either reconnects so the call
// repeats or goes offline so the loop ends. none therefore means success or offline work.
ZorDelegate::Refusal ZorDelegate::callWithRetry(const std::function<int(zor_device*)>& call)
{
    // The handle is checked before every call: the dialog may have left it null.
    while (state.handle != nullptr)
    {
        forgetReply(state.handle);
        const int status = call(state.handle);
        if (status == 0)
            return Refusal::none;
        const Refusal refusal = refusalOf(state.handle, status);
        if (refusal != Refusal::none)
            return refusal;
        communicationError();
    }
    return Refusal::none;
}

bool ZorDelegate::withRetry(const std::function<int(zor_device*)>& call, unsigned records)
{
    // records names only what to read back after a refusal. sendUnsentControl runs after every
    // outcome, so a lost control write goes out behind this call; offline it returns at once, and
    // this still returns true.
    const Refusal refusal = callWithRetry(call);
    if (refusal != Refusal::none)
        refused(records, refusal);
    sendUnsentControl();
    return refusal == Refusal::none;
}

ZorDelegate::Refusal ZorDelegate::refusalOf(const zor_device* dev, int status)
{
    // A last reply that echoes the last request with bit 7 set is Zor's own
    // refusal, whatever code the call made of it. ZOR_INVALID otherwise: the
    // library refused the value (out of range, unknown index) and sent
    // nothing. Anything else is the link (the readers report a lost link as
    // ZOR_FAILED too).
    if (status == 0)
        return Refusal::none;
    // Without a device or link the echo test is skipped, and only ZOR_INVALID still counts as a
    // refusal.
    if (dev != nullptr && dev->link != nullptr)
    {
        const zor_link& link = *dev->link;
        // For example, a request whose bytes 1 and 2 are 0x12 and 0x05 counts as refused by a
        // reply beginning 0x92, 0x05.
        if (link.reply[0] == (link.request[1] | 0x80) && link.reply[1] == link.request[2])
            return Refusal::byZor;
    }
    // Any other nonzero status without the echo gives none, which callers treat as a lost link.
    return status == ZOR_INVALID ? Refusal::byLibrary : Refusal::none;
}

void ZorDelegate::forgetReply(zor_device* dev)
{
    // A write that fails before its reply leaves the previous reply in the
    // link: it must not pass for this call's answer.
    if (dev != nullptr && dev->link != nullptr)
        std::memset(dev->link->reply, 0, sizeof dev->link->reply);
}

void ZorDelegate::refused(unsigned records, Refusal why)
{
    // Both branches end in readBack, so after the alert the named records hold what Zor reports.
    if (why == Refusal::byLibrary)
        host.alert(zor::ui::Icon::Info, "Zor Configuration did not send the change",
                   "A setting was outside the range Zor takes and was not sent.\n"
                   "Zor Configuration now shows the settings Zor holds.",
                   "OK");
    else
        host.alert(zor::ui::Icon::Info, "Zor did not accept the change",
                   "Zor refused a setting sent to it and kept its own.\n"
                   "Zor Configuration now shows the settings Zor holds.",
                   "OK");
    readBack(records);
}

void ZorDelegate::sendUnsentControl()
{
    // Nothing is sent when the last control write arrived or no handle is open.
    if (!state.controlUnsent || state.handle == nullptr)
        return;
    forgetReply(state.handle);
    const int status = zor_write_control(state.handle, &state.current.control);
    if (status == 0)
    {
        state.controlUnsent = false;
        return;
    }
    std::fprintf(stderr, "Warning: control settings not sent to Zor (status %d).\n", status);
    const Refusal refusal = refusalOf(state.handle, status);
    if (refusal == Refusal::none)
        return; // lost again: the next call that reaches Zor tries once more
    // A refused control write is not tried again; the control record is read back instead, so the
    // Misc page shows Zor's values.
    state.controlUnsent = false;
    refused(recordControl, refusal);
}

void ZorDelegate::readBack(unsigned records)
{
    // Zero names no records: nothing is read and no page is told.
    if (records == 0)
        return;
    // Taken once, before any read, for validating the setup.
    const int model = getModel();
    while (state.handle != nullptr)
    {
        // Works on a copy and commits to state.current only when no read lost the link. On a lost
        // link the copy is dropped, and after a reconnect the next pass starts again from the
        // unchanged records.
        ZorRecords r = state.current;
        zor_device* dev = state.handle;
        bool linkFailed = false, controlRead = false;
        runTask("Reading data from Zor...", [&r, dev, records, &linkFailed, &controlRead]() {
            // The status is judged before the reply is cleared, because isRefusal reads that
            // reply; clearing afterwards leaves a clean reply for the next read.
            const auto step = [dev, &linkFailed](int s) {
                if (s != 0 && !isRefusal(dev, s))
                    linkFailed = true;
                forgetReply(dev);
                return s;
            };
            forgetReply(dev);
            // Each record on its own: one Zor cannot read back keeps the program's copy.
            ZorRecords fresh = r;
            if ((records & recordControl) != 0 && step(zor_read_control(dev, &fresh.control)) == 0)
            {
                r.control = fresh.control;
                controlRead = true;
            }
            if ((records & recordSetup) != 0 && step(zor_read_setup(dev, &fresh.setup)) == 0)
                r.setup = fresh.setup;
            if ((records & recordInputs) != 0 && step(zor_read_inputs(dev, &fresh.inputs)) == 0)
                r.inputs = fresh.inputs;
            if ((records & recordPresets) != 0 && step(zor_read_presets(dev, &fresh.presets)) == 0)
                r.presets = fresh.presets;
            if ((records & recordCalibration) != 0 && step(zor_read_calibration(dev, &fresh.calibration)) == 0)
                r.calibration = fresh.calibration;
            if ((records & recordAdhoc) != 0 && step(zor_read_adhoc(dev, &fresh.adhoc)) == 0)
                r.adhoc = fresh.adhoc;
            // The outcome travels in linkFailed and controlRead, so the task's status is ignored.
            return 0;
        });
        if (linkFailed)
        {
            communicationError();
            // Offline the loop ends without committing anything or telling any page.
            continue;
        }
        // The same checks as the first read.
        zor_validate_control(&r.control, &r.control);
        zor_validate_setup(&r.setup, &r.setup, model);
        zor_validate_inputs(&r.inputs, &r.inputs, ZOR_NUM_PRESETS);
        zor_validate_presets(&r.presets, &r.presets);
        zor_validate_calibration(&r.calibration, &r.calibration);
        state.current = r;
        // Only a successful control read clears the flag; otherwise a pending control write stays
        // pending.
        if (controlRead)
            state.controlUnsent = false; // the program now shows Zor's own
        tellLater(records);
        return;
    }
}

void ZorDelegate::tellLater(unsigned records)
{
    // A refusal can come from a control whose own callback is still running;
    // refreshing at once could delete it (the Outputs page rebuilds its strips).
    std::weak_ptr<int> alive = lifeToken;
    // The lambda captures this; the weak pointer to lifeToken expires with the controller, so a
    // queued refresh never touches a destroyed one.
    juce::MessageManager::callAsync([this, alive, records]() {
        if (alive.expired())
            return;
        // A setup change also refreshes outputs and presets: recordSetup (2) tells outputs, setup
        // and presets, while recordCalibration (16) tells only outputs.
        if ((records & (recordCalibration | recordSetup)) != 0)
            tellOutputs();
        if ((records & recordSetup) != 0)
            tellSetup();
        if ((records & (recordPresets | recordSetup)) != 0)
            tellPresets();
        if ((records & recordInputs) != 0)
            tellInputs();
        // The control record has no tell method; the Misc page is updated directly, and only when
        // a main component is set.
        if ((records & recordControl) != 0 && state.mainComponent != nullptr)
            state.mainComponent->updateMisc(nullptr, &state.current.control, nullptr);
        if ((records & recordAdhoc) != 0)
            tellAdhoc();
    });
}

void ZorDelegate::getNetworkInfo(zor_network_info& out)
{
    // Offline the retry loop is not entered and none comes back, so the zeros stand.
    std::memset(&out, 0, sizeof out);
    // A read changes nothing: a refused one is said as such and nothing is read back.
    const Refusal refusal = callWithRetry([&out](zor_device* dev) { return zor_get_network_info(dev, &out); });
    if (refusal != Refusal::none)
    {
        // Cleared again so nothing a refused call may have written is shown.
        std::memset(&out, 0, sizeof out);
        host.alert(zor::ui::Icon::Info, "Zor did not report its network information",
                   refusal == Refusal::byZor ? "Zor refused the request for its IP and MAC addresses.\n"
                                               "Zor Configuration shows them as zero."
                                             : "The request for Zor's IP and MAC addresses was not sent.\n"
                                               "Zor Configuration shows them as zero.",
                   "OK");
    }
    // Reads too carry a pending control write to Zor.
    sendUnsentControl();
}

int ZorDelegate::getOutputConnector(int k) const
{
    // Bounded by the shown channel count rather than the array: with three shown channels, k = 3
    // gives -1.
    return k >= 0 && k < state.numOutputChannels ? state.outputConnector[k] : -1;
}

void ZorDelegate::setMainComponent(ZorMainComponent* main)
{
    state.mainComponent = main;
    // Only the Outputs page is told here; the other pages wait for their own tell calls.
    tellOutputs();
}

void ZorDelegate::tellOutputs()
{
    juce::StringArray names;
    std::vector<int> flags;
    // Rebuilt before the null check, so numOutputChannels and outputConnector stay current even
    // with no main component.
    rebuildOutputChannels(&names, &flags);
    if (state.mainComponent == nullptr)
        return;
    zor_calibration view;
    // Called after the rebuild, because it is compacted by the shown-channel list just built.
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

void ZorDelegate::tellAdhoc()
{
    if (state.mainComponent != nullptr)
        state.mainComponent->controls->updateAdhoc(state.current.adhoc);
}

void ZorDelegate::tellAll()
{
    // Each tell checks for a main component, so this can run before setMainComponent without
    // effect.
    tellOutputs();
    tellSetup();
    tellPresets();
    tellInputs();
    if (state.mainComponent != nullptr)
        state.mainComponent->updateMisc(nullptr, &state.current.control, nullptr);
    tellAdhoc();
}

// ---- Modal steps through the UI host ---------------------------------------------

bool ZorDelegate::askBox(const juce::String& title, const juce::String& message, const juce::String& first,
                         const juce::String& second)
{
    // The first button gives true; communicationError puts Retry first.
    return host.okCancel(zor::ui::Icon::Info, title.toStdString(), message.toStdString(), first.toStdString(),
                         second.toStdString());
}

int ZorDelegate::runTask(const juce::String& title, const std::function<int()>& work)
{
    int status = 0;
    host.runTask({ title.toStdString(), false, false }, [&status, &work](zor::ui::Task& task) {
        task.setProgress(-1.0);
        // The work's status comes back through the captured local.
        status = work();
    });
    return status;
}

bool ZorDelegate::runContinueCancel(const juce::String& title, const juce::String& message,
                                    juce::Component& content)
{
    const zor::ui::DialogWindow window { zor::ui::Icon::Info, title.toStdString(), message.toStdString(),
                                         { { "Continue", 1, false }, { "Cancel", 0, true } } };
    // Only Continue returns 1, so Cancel, Escape or any other close counts as false.
    return host.showDialog(window, content) == 1;
}
