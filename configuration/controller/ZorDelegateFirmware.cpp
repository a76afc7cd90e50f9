// Controller firmware operations: writing the carried firmware into the
// device, restoring the user's settings afterwards, the retrying update, the
// HDMI board's update and the about box.
//
// Every wait for a power state polls every 250 ms through the clock and gives
// up after a time limit (30 s for standby, 60 s for power-on), which counts as
// a failure. The handle is checked before each step: a step without one fails.
#include "ZorDelegate.h"

#include "ZorFirmwareImages.h"
#include "ZorMainComponent.h"

#include "device/zor_firmware.h"
#include "device/zor_models.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"
#include "ui/Clock.h"
#include "ui/UIHost.h"

namespace {

// Shared by waitForPower and reopenAfterReset, so with a 30000 ms limit there are about 120 polls.
constexpr int pollMs = 250;
constexpr int standbyLimitMs = 30000;
constexpr int powerOnLimitMs = 60000;
// A reset device leaves the bus for a moment before it comes back.
constexpr int reconnectLimitMs = 30000;
// Compared with the value computed in updateHDMI as hdmi[1] * 1000 + hdmi[2]; for example, hdmi[1]
// 46 and hdmi[2] 52 give 46052.
constexpr int hdmiTargetVersion = 46052;
// Only this value in hdmi[0], or 0, lets updateHDMI go on.
constexpr int hdmiBoard20b = 56;

// Both parts must hold: the power read succeeded and reported 0.
bool isStandby(int status, int power) { return status == 0 && power == 0; }

// The firmware Part's windows: an endless progress bar, no cancel button.
int runFirmwareTask(zor::ui::UIHost& host, const char* title, const std::function<int(zor::ui::Task&)>& work)
{
    // Stays 0 if work is never run.
    int status = 0;
    host.runTask({ title, true, false }, [&status, &work](zor::ui::Task& task) {
        task.setProgress(-1.0);
        status = work(task);
    });
    return status;
}

} // namespace

// The predicate is checked before the time limit, so even a limit of 0 gets one read; the result
// is 0 when done accepts a reading and ZOR_FAILED on timeout.
int ZorDelegate::waitForPower(zor_device* dev, int limitMs, const std::function<bool(int, int)>& done)
{
    const int64_t start = zor::ui::nowMs();
    for (;;)
    {
        // Preset to -1 so a read that leaves power untouched is never taken for standby (0).
        int power = -1;
        const int status = zor_get_power(dev, &power);
        if (done(status, power))
            return 0;
        if (zor::ui::nowMs() - start >= limitMs)
            return ZOR_FAILED;
        zor::ui::sleepMs(pollMs);
    }
}

// Disconnects first so connectToZor opens a fresh handle, and sleeps before every attempt to give
// the reset device time to come back.
int ZorDelegate::reopenAfterReset()
{
    disconnect();
    const int64_t start = zor::ui::nowMs();
    for (;;)
    {
        zor::ui::sleepMs(pollMs);
        if (connectToZor())
            return 0;
        if (zor::ui::nowMs() - start >= reconnectLimitMs)
            return ZOR_FAILED;
    }
}

// which picks the work: 0 puts the unit in standby, then writes both the microcontroller and the
// DSP; 1 writes only the microcontroller; 2 writes only the DSP. A DSP write that succeeds is
// followed by a reset and a reconnect.
int ZorDelegate::updateZor(int which)
{
    if (state.handle == nullptr)
        return ZOR_FAILED;

    if (which == 0)
    {
        // Standby first; the wait runs behind the update's window.
        zor_device* dev = state.handle;
        const int standby = runFirmwareTask(host, "Zor Firmware", [dev](zor::ui::Task&) {
            if (zor_set_power(dev, 0) != 0)
                return 0; // not confirmed: nothing to wait for
            return waitForPower(dev, standbyLimitMs, isStandby);
        });
        // A standby timeout stops the update before anything is written.
        if (standby != 0)
            return standby;
        if (state.current.setup.save_off != 0)
        {
            // The unit keeps its settings only now; losing it here stops the
            // update and keeps the settings the program held.
            const ZorRecords held = state.current;
            const ZorRecords heldInitial = state.initial;
            const zor_info heldInfo = state.info;
            // readZordata keeps retrying while a handle exists; ending with none means it filled
            // defaults into current, initial and info, which the held copies undo below.
            readZordata();
            if (state.handle == nullptr)
            {
                state.current = held;
                state.initial = heldInitial;
                state.info = heldInfo;
                return ZOR_FAILED;
            }
            // The program now holds what the unit keeps: the pages show it.
            tellAll();
        }
    }

    // Checked again because the standby branch above can lose the connection.
    if (state.handle == nullptr)
        return ZOR_FAILED;
    zor_device* dev = state.handle;
    const int model = getModel();
    const int options = state.info.options;
    // Chosen before the task from model and options; its data can be null when no image is carried
    // for them.
    const ZorFirmwareImage dspImage = ZorFirmware::dspFor(model, options);
    int status = 0;
    host.runTask({ "Zor Firmware", true, false }, [&](zor::ui::Task& task) {
        task.setProgress(-1.0);
        if (which != 2)
        {
            task.setStatusMessage("Updating Microcontroller");
            const ZorFirmwareImage hex = ZorFirmware::microcontroller();
            // ORed so a failure in either write stays nonzero; the individual error codes can
            // merge.
            status |= zor_flash_pic_hex(dev, reinterpret_cast<const char*>(hex.data), hex.size);
        }
        if (which != 1)
        {
            task.setStatusMessage("Updating DSP");
            if (dspImage.data != nullptr)
                status |= zor_flash_dsp(dev, dspImage.data, dspImage.size);
        }
        // The reset runs only after an error-free DSP write, so which 1 never resets or reconnects
        // here.
        if (status == 0 && which != 1 && dspImage.data != nullptr)
        {
            status = zor_reset_device(dev);
            if (status == 0)
                status = reopenAfterReset();
        }
    });
    // Checked after the task, so with which 0 the microcontroller has already been written when
    // this is reported.
    if (which != 1 && dspImage.data == nullptr)
    {
        // Nothing was written into the signal processor: not a success.
        char name[32] = {};
        zor_model_name(name, sizeof name, model);
        host.alert(zor::ui::Icon::Info, "Zor Firmware",
                   std::string("Zor Configuration carries no signal-processor firmware for this Zor model.\n"
                               "The signal processor was not updated.\n\nModel: ")
                       + name,
                   "OK");
        return ZOR_FAILED;
    }
    return status;
}

// Each step stops at the first failure: the optional write of every record, the EEPROM save, power
// on, then a wait for a power value of 2 or more. With writeSettings false it only saves and
// powers on.
int ZorDelegate::restoreZor(bool writeSettings)
{
    if (state.handle == nullptr)
        return ZOR_FAILED;
    zor_device* dev = state.handle;
    const ZorRecords& r = state.current;
    return runFirmwareTask(host, "Restoring Zor Settings...", [dev, &r, writeSettings](zor::ui::Task&) {
        int status = 0;
        if (writeSettings)
        {
            status |= zor_write_setup(dev, &r.setup);
            status |= zor_write_control(dev, &r.control);
            status |= zor_write_presets(dev, &r.presets);
            status |= zor_write_inputs(dev, &r.inputs);
            status |= zor_write_calibration(dev, &r.calibration);
            if (status != 0)
                return status;
        }
        status = zor_save_to_eeprom(dev);
        if (status != 0)
            return status;
        status = zor_set_power(dev, 1);
        if (status != 0)
            return status;
        return waitForPower(dev, powerOnLimitMs, [](int s, int power) { return s == 0 && power >= 2; });
    });
}

// The first pass uses updateZor(0), which includes the standby step. Retries run 1 then 2 without
// standby. A pass succeeds only if the restore and the info reread both succeed; otherwise the
// user is asked to retry or continue.
void ZorDelegate::updateFirmware()
{
    if (state.handle == nullptr)
        return;
    for (bool first = true;; first = false)
    {
        if (state.handle != nullptr)
        {
            int status = 0;
            if (first)
                status = updateZor(0);
            else
            {
                status = updateZor(1);
                if (status == 0)
                    status = updateZor(2);
            }
            if (status == 0 && restoreZor(true) == 0)
            {
                // The info panel is refreshed even when the reread failed.
                const int read = rereadInfo();
                if (state.mainComponent != nullptr)
                    state.mainComponent->controls->updateInfo(state.info);
                if (read == 0)
                    return;
            }
        }
        // A failed reconnect counts as one more failure: the box comes again.
        const bool retry = askBox("WARNING: Zor firmware update failed!",
                                  "Retry updating Zor. If it fails repeatedly,\ncontinue and save data as a backup.\n",
                                  "Retry", "Continue");
        // Both answers drop the connection; Retry reconnects afresh.
        disconnect();
        if (!retry)
        {
            if (onConnectionTitle)
                onConnectionTitle(false);
            return;
        }
        connectToZor();
    }
}

void ZorDelegate::updateHDMI()
{
    if (state.handle == nullptr)
        return;
    const auto box = [this](const char* title, const char* message, const char* button = "OK") {
        host.alert(zor::ui::Icon::Info, title, message, button);
    };
    // Read from the handle, not from state.info, so the unrecognised branch can write the board ID
    // into it.
    const zor_info& info = state.handle->info;
    const int board = info.hdmi[0];
    if (board != hdmiBoard20b && board != 0)
        return box("HDMI", "HDMI firmware is up to date.\n");
    if (firmwareVersion(info) != newestFirmware || info.fw_patch != 0)
        return box("HDMI can not be updated", "First update Zor Firmware.\n");

    bool saveVersion = true;
    // Board 0 gives -1 and leads to the question about assuming HDMI 2.0b.
    const int current = board == hdmiBoard20b ? info.hdmi[1] * 1000 + info.hdmi[2] : -1;
    if (current == -1)
    {
        // Choosing Update records the board as 2.0b in the handle only and skips the EEPROM save;
        // No returns.
        if (!askBox("HDMI hardware version unrecognisable.\n", "Do you want to update assuming HDMI 2.0b?\n", "No",
                    "Update"))
        {
            state.handle->info.hdmi[0] = hdmiBoard20b;
            saveVersion = false;
        }
        else
            return;
    }
    else if (current == hdmiTargetVersion)
    {
        if (askBox("HDMI firmware is already up to date\n", "Do you want to reflash the same update again?\n", "No",
                   "Update Again"))
            return;
    }
    else if (current == 0)
    {
        // Informational only; the update continues without the EEPROM save.
        box("HDMI has no valid firmware", "If Zor display shows error, click it away before proceeding.\n");
        saveVersion = false;
    }
    else if (current > hdmiTargetVersion)
    {
        if (askBox("HDMI firmware is newer than this Zor Configuration software\n",
                   "Do you want to update HDMI to an older version?\n", "No", "Update to Older Version"))
            return;
    }

    zor_device* dev = state.handle;
    int status = 0;
    bool versionNotSaved = false;
    host.runTask({ "HDMI Firmware", true, false }, [&](zor::ui::Task& task) {
        task.setProgress(-1.0);
        // Its failure is only recorded and reported later; flashing continues.
        if (saveVersion && zor_save_to_eeprom(dev) != 0)
            versionNotSaved = true; // reported after the window has closed; the update goes on
        task.setStatusMessage("Updating HDMI 2.0b HDCP");
        const ZorFirmwareImage hdcp = ZorFirmware::hdmiHdcp();
        // Order: HDCP part, then microcontroller, then standby and power-on, with each step
        // stopping at the first error.
        status = zor_flash_hdmi_parts(dev, hdcp.data, hdcp.size, nullptr, 0);
        if (status != 0)
            return;
        task.setStatusMessage("Updating HDMI 2.0b Microcontroller");
        const ZorFirmwareImage mcu = ZorFirmware::hdmiMicrocontroller();
        status = zor_flash_hdmi(dev, mcu.data, mcu.size);
        if (status != 0)
            return;
        status |= zor_set_power(dev, 0);
        if (status != 0)
            return;
        status |= waitForPower(dev, standbyLimitMs, isStandby);
        if (status != 0)
            return;
        status |= zor_set_power(dev, 1);
        if (status != 0)
            return;
        // This wait needs power exactly 2, where restoreZor accepts 2 or more.
        status |= waitForPower(dev, powerOnLimitMs, [](int s, int power) { return s == 0 && power == 2; });
    });
    if (versionNotSaved)
        box("HDMI", "Could not save HDMI version to eeprom.\n", "Continue");
    if (status == 0)
    {
        const int read = rereadInfo();
        if (state.mainComponent != nullptr)
            state.mainComponent->controls->updateInfo(state.info);
        if (read == 0)
            return;
    }
    // Reached on any failure, including a failed info reread after a successful flash.
    box("Error", "HDMI firmware update failed!\nRestart Zor and Zor Configuration and try again.\n");
}

void ZorDelegate::showAbout()
{
    const juce::String notice = juce::String("Edits the settings of Zor, keeps them in settings files and updates "
                                             "Zor's firmware.\n\nVersion ")
                                + firmwarePackageVersion;
    const int choice = host.ask(zor::ui::Icon::Info, "Zor Configuration", notice.toStdString(),
                                { { "Close", 0, true }, { "Zor Firmware Update", 1, false },
                                  { "HDMI Firmware Update", 2, false } });
    // The box is shown even offline, but then both update choices do nothing.
    if (state.handle == nullptr)
        return; // offline there is nothing to update
    if (choice == 1)
    {
        // All three must hold to count as latest; answering "Not update Zor" (the first button)
        // skips the update.
        const bool latest = firmwareVersion(state.info) == newestFirmware && state.info.fw_patch == 0
                            && dspVersion(state.info) == carriedDspVersion;
        if (latest && askBox("Notice", "Zor has already latest firmware", "Not update Zor", "Update Zor"))
            return;
        updateFirmware();
    }
    else if (choice == 2)
        updateHDMI();
}
