// Controller start-up: connecting, the firmware and power checks, offline work
// with a chosen model, and the first read of every record.
#include "ZorDelegate.h"

#include "device/zor_params.h"
#include "device/zor_transfer.h"
#include "ui/UIHost.h"

#include <cstring>

namespace {

const char* const cannotConnect = "Can not connect to Zor";
const char* const continueOffline = "Continue Offline";

} // namespace

// A state machine in which each step returns the next one: connect, validity, readInfo, power,
// rereadInfo, range, read, newerCheck. A refusal or a lost device goes to offline, then
// newerCheck. It always returns true.
bool ZorDelegate::startUp()
{
    // Zeroed so that no stale record or info remains before the first read or before the defaults
    // are filled.
    std::memset(&state.current, 0, sizeof state.current);
    std::memset(&state.info, 0, sizeof state.info);

    Step step = Step::connect;
    while (step != Step::done)
    {
        switch (step)
        {
            case Step::connect: step = startConnect(); break;
            case Step::validity: step = startValidity(); break;
            case Step::readInfo: step = startReadInfo(Step::power); break;
            case Step::power: step = startPower(); break;
            case Step::rereadInfo:
                // The same reader, read again after the power check, so the range check sees info
                // from a powered-on unit.
                step = startReadInfo(Step::range);
                break;
            case Step::range: step = startRange(); break;
            case Step::read:
                readZordata();
                step = Step::newerCheck;
                break;
            case Step::offline:
                startOffline();
                step = Step::newerCheck;
                break;
            case Step::newerCheck:
                startNewerCheck();
                step = Step::done;
                break;
            case Step::done: break;
        }
    }
    return true;
}

// Loops until it connects or the user picks Continue Offline.
ZorDelegate::Step ZorDelegate::startConnect()
{
    for (;;)
    {
        if (connectToZor())
            return Step::validity;
        if (!askBox(cannotConnect, "Make sure Zor is connected. Quit Zor Calibration in case it is open.", "Retry",
                    continueOffline))
            return Step::offline;
    }
}

ZorDelegate::Step ZorDelegate::startValidity()
{
    // Reads the handle's info because state.info is not filled yet; connect has just succeeded, so
    // the handle is set.
    const int v = firmwareVersion(state.handle->info);
    if (v >= oldestFirmware)
        return Step::readInfo;

    // A version of 0 selects the "no valid firmware" text; any other version below oldestFirmware
    // selects "too old".
    const bool noFirmware = v == 0;
    if (!askBox(cannotConnect, noFirmware ? "Zor has no valid firmware installed." : "Too old firmware version.",
                "Update and reset Zor", continueOffline))
    {
        disconnect();
        return Step::offline;
    }
    // The signal-processor image depends on the model, which start-up has not
    // read yet: read the identification the new firmware gives first, in both
    // cases. The second update reports itself when it cannot find an image.
    if (updateZor(1) == 0 && state.handle != nullptr && rereadInfo() == 0 && state.handle != nullptr)
        updateZor(2);
    // A lost handle sends start-up back to connect instead of going offline.
    return state.handle != nullptr ? Step::readInfo : Step::connect;
}

int ZorDelegate::rereadInfo()
{
    if (state.handle == nullptr)
        return ZOR_FAILED;
    const int status = zor_read_model_info(state.handle);
    // Copied even when the read failed, so state.info mirrors whatever the handle holds.
    state.info = state.handle->info;
    return status;
}

ZorDelegate::Step ZorDelegate::startReadInfo(Step next)
{
    for (;;)
    {
        if (rereadInfo() == 0)
            return next;
        if (!askBox("Can not read Zor version", "Make sure Zor is connected and powered on.", "Retry", continueOffline))
        {
            disconnect();
            return Step::offline;
        }
    }
}

ZorDelegate::Step ZorDelegate::startPower()
{
    // Firmware below 2007 expects a power value of 1, later firmware expects 2; any other value,
    // including standby, leads to the retry question.
    const int expected = firmwareVersion(state.info) < 2007 ? 1 : 2;
    for (;;)
    {
        int power = -1;
        if (zor_get_power(state.handle, &power) != 0)
        {
            disconnect();
            return Step::offline;
        }
        if (power == expected)
            return Step::rereadInfo;
        if (!askBox("Zor is in standby", "Power on Zor and retry.", "Retry", continueOffline))
        {
            disconnect();
            return Step::offline;
        }
    }
}

ZorDelegate::Step ZorDelegate::startRange()
{
    const int v = firmwareVersion(state.info);
    if (v >= oldestFirmware && v <= newestFirmware)
        return Step::read;

    // True when the version is below oldestFirmware; for example, a version one below
    // oldestFirmware takes the upgrade texts.
    const bool tooNew = v < oldestFirmware;
    const juce::String message =
        juce::String(tooNew ? "Use an older version of Zor Configuration.\n\nAlternatively you can upgrade to Zor %s.\n"
                              "Note that this will reset all settings in Zor."
                            : "Use a newer version of Zor Configuration.\n\nAlternatively you can downgrade to Zor %s.\n"
                              "Note that this will reset all settings in Zor.")
            .replace("%s", firmwarePackageVersion);
    const bool update =
        askBox(tooNew ? "WARNING: Zor Configuration is too new for Zor's firmware version!"
                      : "WARNING: Zor Configuration is too old for Zor's firmware version!",
               message, tooNew ? "Upgrade and reset Zor" : "Downgrade and reset Zor", continueOffline);
    if (!update)
    {
        disconnect();
        return Step::offline;
    }
    // restoreZor(false) only saves to EEPROM and powers on; the records are not written back.
    if (updateZor(1) == 0 && rereadInfo() == 0 && state.handle != nullptr && updateZor(2) == 0
        && state.handle != nullptr)
        restoreZor(false);
    // Unlike startValidity, a lost handle here goes offline rather than reconnecting.
    return state.handle != nullptr ? Step::read : Step::offline;
}

void ZorDelegate::goOffline()
{
    disconnect();
    // Zeroes state.device so offline work keeps nothing from the last device.
    std::memset(&state.device, 0, sizeof state.device);
}

void ZorDelegate::startOffline()
{
    goOffline();
    // Escape gives 0, the eight-output model.
    const int choice = host.ask(zor::ui::Icon::Info, "Zor model",
                                "Choose the Zor model for which you want to edit settings.",
                                { { "Zor 2", 1, false }, { "Zor 4", 2, false }, { "Zor 8", 0, false },
                                  { "Zor 16", 3, false } });
    // Answer 1 gives model A, 2 gives B, 3 gives D, and anything else, including Escape, gives C.
    switch (choice)
    {
        case 1: state.info.model_code = ZOR_MODEL_A; break;
        case 2: state.info.model_code = ZOR_MODEL_B; break;
        case 3: state.info.model_code = ZOR_MODEL_D; break;
        default: state.info.model_code = ZOR_MODEL_C; break;
    }
    // With no handle, readZordata skips its loop and fills the defaults for the chosen model.
    readZordata();
}

void ZorDelegate::startNewerCheck()
{
    if (state.handle == nullptr)
        return;
    // Both the firmware and the DSP version must be at least the carried ones to skip the warning.
    if (firmwareVersion(state.info) >= newestFirmware && dspVersion(state.info) >= carriedDspVersion)
        return;
    if (askBox("WARNING: Zor Configuration is newer than Zor's firmware version!",
               "Files can be loaded and saved when needed,\nbut certain functions may be disabled.\n"
               "Please update the Zor firmware.",
               "Update Zor", "Continue without updating"))
        updateFirmware();
}

// Reads every record in order and stops at the first error. On success it validates the records in
// place and snapshots them as initial. On failure it calls communicationError and tries again
// while a handle remains; defaults are used only once there is none.
void ZorDelegate::readZordata()
{
    while (state.handle != nullptr)
    {
        ZorRecords& r = state.current;
        zor_device* dev = state.handle;
        const int status = runTask("Reading data from Zor...", [&r, dev]() {
            int s = zor_read_control(dev, &r.control);
            if (s == 0) s = zor_read_setup(dev, &r.setup);
            if (s == 0) s = zor_read_inputs(dev, &r.inputs);
            if (s == 0) s = zor_read_presets(dev, &r.presets);
            if (s == 0) s = zor_read_calibration(dev, &r.calibration);
            // Read inside the task so dev->info below holds this unit's model.
            if (s == 0) s = zor_read_model_info(dev);
            if (s == 0) s = zor_read_adhoc(dev, &r.adhoc);
            return s;
        });
        // Copied even on failure, before any retry.
        state.info = dev->info;
        if (status == 0)
        {
            const int model = state.info.model_code;
            zor_validate_control(&r.control, &r.control);
            zor_validate_setup(&r.setup, &r.setup, model);
            // Inputs are checked against ZOR_NUM_PRESETS.
            zor_validate_inputs(&r.inputs, &r.inputs, ZOR_NUM_PRESETS);
            zor_validate_presets(&r.presets, &r.presets);
            zor_validate_calibration(&r.calibration, &r.calibration);
            state.initial = state.current;
            state.controlUnsent = false; // the program now shows Zor's own
            return;
        }
        communicationError();
    }
    // Reached only when no handle remains.
    fillDefaults(state.info.model_code);
    state.initial = state.current;
}

// Gives every record the defaults for model; A and B get format 0 with no sub, C gets format 11
// with sub, D and the unit get format 13 with sub.
void ZorDelegate::fillDefaults(int model)
{
    ZorRecords& r = state.current;
    zor_control_defaults(&r.control);
    zor_setup_defaults(&r.setup, model);
    zor_speaker_setup& s = r.setup.speaker_setup;
    switch (model)
    {
        case ZOR_MODEL_A:
        case ZOR_MODEL_B:
            s.speaker_fmt = 0;
            s.sub = 0;
            break;
        case ZOR_MODEL_C:
            s.speaker_fmt = 11;
            s.sub = 1;
            break;
        case ZOR_MODEL_UNIT:
        case ZOR_MODEL_D:
            s.speaker_fmt = 13;
            s.sub = 1;
            break;
        // An unknown model zeroes the whole speaker setup.
        default: std::memset(&s, 0, sizeof s); break;
    }
    // Validated after the format is set so the chosen format is checked against the model.
    zor_validate_setup(&r.setup, &r.setup, model);
    zor_inputs_defaults(&r.inputs, model);
    zor_calibration_defaults(&r.calibration, model);
    zor_presets_defaults(&r.presets);
    zor_info_defaults(&state.info);
    // Set after zor_info_defaults, which would otherwise overwrite it.
    state.info.model_code = model;
    r.adhoc.balance = 0;
    r.adhoc.sub_gain_dB = 0;
}
