// Start-up of the configuration controller on the simulated device: the boxes
// it shows (exact texts), online and offline outcomes, and recovery from a
// failed transfer during the first read.
#include "controller_fixture.h"

#include "device/zor_transfer.h"

#include <algorithm>
#include <cstring>

namespace {

// Compares the full object representation with memcmp, padding bytes included, so two records
// count as equal only when every byte matches, including bytes the fields do not cover.
template <typename T> bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// These are the exact texts of the box shown after the read when the unit's firmware or signal
// processor is older than what the controller expects. The texts are compared character for
// character, so any edit to the controller's wording must be made here too.
const char* const newerTitle = "WARNING: Zor Configuration is newer than Zor's firmware version!";
const char* const newerMessage =
    "Files can be loaded and saved when needed,\nbut certain functions may be disabled.\nPlease update the Zor firmware.";

// A unit with the given firmware and signal-processor versions.
zorsim::Config unit(int major, int minor, int dspMajor = 6, int dspMinor = 1)
{
    // Only the four version fields are set; every other field keeps its default from
    // zorsim::Config.
    zorsim::Config c;
    // The casts keep the low eight bits, so a version above 255 would wrap.
    c.fw_major = (uint8_t) major;
    c.fw_minor = (uint8_t) minor;
    c.dsp_major = (uint8_t) dspMajor;
    c.dsp_minor = (uint8_t) dspMinor;
    return c;
}

} // namespace

// The fixture's startOnline is expected to produce exactly one prompt, the read task. The test
// then reads the unit again directly to check the controller's cached records against what the
// unit holds.
TEST_F(ControllerTest, DevicePresentReadsEveryRecordAndKeepsThemAsInitial)
{
    startOnline();
    EXPECT_EQ(controller->getModel(), ZOR_MODEL_D);
    // No change of connection title was recorded during a successful start-up.
    EXPECT_TRUE(titles.empty());

    // The read task showed an endless bar and read what the unit holds.
    const auto prompts = ui.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(prompts[0].task.progressBar);
    EXPECT_FALSE(prompts[0].task.cancelButton);
    // A single progress report of -1.0 is what the endless bar receives; a bar with real steps
    // would add further values.
    EXPECT_EQ(prompts[0].progress, std::vector<double> { -1.0 });

    zor_device* dev = controller->getHandle();
    zor_control control;
    zor_presets presets;
    // These reads go straight through the library on the controller's own handle, so the
    // comparison is with the unit and not with the controller's cache.
    ASSERT_EQ(zor_read_control(dev, &control), 0);
    ASSERT_EQ(zor_read_presets(dev, &presets), 0);
    zor_control c;
    zor_presets p;
    controller->getControl(c);
    controller->getPresets(p);
    EXPECT_TRUE(sameBytes(c, control));
    EXPECT_TRUE(sameBytes(p, presets));

    const auto& s = controller->state;
    // After the read, the initial copy holds the same bytes as the current one.
    EXPECT_TRUE(sameBytes(s.initial, s.current));
    EXPECT_EQ(s.info.fw_major, 4);
    EXPECT_EQ(s.info.dsp_minor, 1);
    // Start-up only reads. Any write would show in this list, and the log text is printed to help
    // diagnose it.
    EXPECT_EQ(writes(), std::vector<std::string> {}) << logText();
}

// The table gives the expected defaults per button. Escaping the model box gives the same values
// as the "Zor 8" row.
TEST_F(ControllerTest, NoDeviceContinueOfflineGivesTheChosenModelsDefaults)
{
    struct Case { const char* button; int model; int format; int sub; };
    const Case cases[] = {
        { "Zor 2", ZOR_MODEL_A, 0, 0 },
        { "Zor 4", ZOR_MODEL_B, 0, 0 },
        { "Zor 8", ZOR_MODEL_C, 11, 1 },
        { "Zor 16", ZOR_MODEL_D, 13, 1 },
        { nullptr, ZOR_MODEL_C, 11, 1 }, // Escape
    };
    // The unit stays absent for every case, so each start-up begins with the cannot-connect box.
    zorsim::set_present(false);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.button ? k.button : "Escape");
        // Each case uses a fresh delegate, so nothing picked by an earlier button carries over.
        ZorDelegate offline(ui);
        // Expected boxes are queued before startUp runs and are answered in the order queued.
        expectCannotConnect().press("Continue Offline");
        if (k.button != nullptr)
            expectModelBox().press(k.button);
        else
            expectModelBox().escape();
        ASSERT_TRUE(offline.startUp());
        ui.expectAllAnswered();

        EXPECT_FALSE(offline.isConnected());
        EXPECT_EQ(offline.getModel(), k.model);
        zor_setup setup;
        offline.getSetup(setup);
        EXPECT_EQ(setup.speaker_setup.speaker_fmt, k.format);
        EXPECT_EQ(setup.speaker_setup.sub, k.sub);

        zor_control control, defaults;
        zor_control_defaults(&defaults);
        offline.getControl(control);
        EXPECT_TRUE(sameBytes(control, defaults));
        zor_calibration calDefaults;
        // Calibration defaults depend on the chosen model, while control defaults do not, so only
        // this comparison takes k.model.
        zor_calibration_defaults(&calDefaults, k.model);
        EXPECT_TRUE(sameBytes(offline.state.current.calibration, calDefaults));
        zor_info info;
        offline.getInfo(info);
        EXPECT_EQ(info.edition, 2);
        // Offline defaults also serve as the initial copy, so a fresh offline start shows no
        // pending change.
        EXPECT_TRUE(sameBytes(offline.state.initial, offline.state.current));
    }
}

// Each Retry with the unit still absent brings the same box back. Only Continue Offline leads on
// to the model box.
TEST_F(ControllerTest, NoDeviceRetryAsksAgainUntilContinueOffline)
{
    zorsim::set_present(false);
    expectCannotConnect().press("Retry");
    expectCannotConnect().press("Continue Offline");
    expectModelBox().press("Zor 4");
    ASSERT_TRUE(controller->startUp());
    EXPECT_EQ(controller->getModel(), ZOR_MODEL_B);
}

// Each case queues its rejection box, then the model box. The last case is firmware newer than
// this program takes, and there the first button offers a downgrade instead of an update.
TEST_F(ControllerTest, FirmwareOutsideTheRangeOffersUpdateOrOfflineWork)
{
    struct Case { zorsim::Config unit; const char* title; const char* message; const char* update; };
    zorsim::Config bootloader;
    bootloader.start_in_bootloader = true;
    const Case cases[] = {
        { unit(2, 0), "Can not connect to Zor", "Too old firmware version.", "Update and reset Zor" },
        { bootloader, "Can not connect to Zor", "Zor has no valid firmware installed.", "Update and reset Zor" },
        { unit(4, 2), "WARNING: Zor Configuration is too old for Zor's firmware version!",
          "Use a newer version of Zor Configuration.\n\nAlternatively you can downgrade to Zor 9.1.0.\n"
          "Note that this will reset all settings in Zor.",
          "Downgrade and reset Zor" },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.message);
        zorsim::reset(k.unit);
        ZorDelegate d(ui);
        ui.expectBox(k.title, k.message).press("Continue Offline");
        expectModelBox().press("Zor 16");
        ASSERT_TRUE(d.startUp());
        ui.expectAllAnswered();
        EXPECT_FALSE(d.isConnected());
        // No handle to the simulated unit may stay open after the program turns to offline work.
        EXPECT_EQ(zorsim::open_handles(), 0);
        EXPECT_EQ(d.getModel(), ZOR_MODEL_D);
        const auto prompts = ui.prompts();
        // The search runs from the newest prompt backwards and matches the first box with the
        // case's message text.
        const auto box = std::find_if(prompts.rbegin(), prompts.rend(),
                                      [&k](const zor::ui::Prompt& p) { return p.message == k.message; });
        ASSERT_NE(box, prompts.rend());
        ASSERT_EQ(box->buttons.size(), 2u);
        // The first of the two buttons is the one that updates or downgrades the unit.
        EXPECT_EQ(box->buttons[0].text, k.update);
    }
}

// All five versions connect. Only a unit exactly at firmware 4.1 with signal processor 6.1 skips
// the "newer" warning.
TEST_F(ControllerTest, FirmwareInTheRangeIsAcceptedAndOlderVersionsAreWarnedAboutAfterTheRead)
{
    struct Case { zorsim::Config unit; bool warned; };
    const Case cases[] = {
        { unit(2, 1), true },       // oldest supported, power state 1
        { unit(2, 7), true },       // power state 2 from here on
        { unit(4, 0, 6, 1), true }, // firmware below the carried one
        { unit(4, 1, 6, 0), true }, // signal processor below the carried one
        { unit(4, 1, 6, 1), false },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << int(k.unit.fw_major) << "." << int(k.unit.fw_minor) << " dsp "
                                        << int(k.unit.dsp_major) << "." << int(k.unit.dsp_minor));
        zorsim::reset(k.unit);
        ZorDelegate d(ui);
        // The warning is queued after the read task, so the read must finish before the box is
        // shown.
        ui.expectTask("Reading data from Zor...");
        if (k.warned)
            ui.expectBox(newerTitle, newerMessage).press("Continue without updating");
        ASSERT_TRUE(d.startUp());
        ui.expectAllAnswered();
        EXPECT_TRUE(d.isConnected());
    }
}

// The standby box is shown once per power read, so two boxes mean two reads.
TEST_F(ControllerTest, DeviceInStandbyAsksToPowerOnAndRetriesThePowerRead)
{
    zorsim::Config standby;
    standby.powered = false;
    zorsim::reset(standby);
    ui.expectBox("Zor is in standby", "Power on Zor and retry.").press("Retry");
    ui.expectBox("Zor is in standby", "Power on Zor and retry.").press("Continue Offline");
    expectModelBox().press("Zor 8");
    ASSERT_TRUE(controller->startUp());
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(zorsim::open_handles(), 0);
    EXPECT_EQ(controller->getModel(), ZOR_MODEL_C);
    // Two power reads, one per box; nothing was written.
    int powerReads = 0;
    for (const auto& t : zorsim::log())
        powerReads += t.group == 1 && t.index == 0 && !t.write;
    EXPECT_EQ(powerReads, 2);
    EXPECT_TRUE(writes().empty()) << logText();
}

TEST_F(ControllerTest, AFailedTransferDuringTheFirstReadShowsTheErrorAndRetryReadsEverythingAgain)
{
    // A clean start-up on the same unit gives the transaction numbers of the read.
    startOnline();
    const ZorRecords clean = controller->state.current;
    // The fixture's controller is destroyed before the simulator is reset. After that, the log
    // holds only the scoped delegate's start-up.
    controller.reset();
    zorsim::reset(config());
    ui.expectTask("Reading data from Zor...");
    {
        ZorDelegate d(ui);
        ASSERT_TRUE(d.startUp());
    }
    const auto log = zorsim::log();
    // The read follows the power check (1,0) and the identification read after it.
    uint64_t readStart = 0;
    // Only the first power read sets readStart, because of the readStart == 0 guard.
    for (const auto& t : log)
        if (t.group == 1 && t.index == 0 && !t.write && readStart == 0)
            readStart = t.number + 2;
    ASSERT_GT(readStart, 0u);
    // The first transaction of each record's transfer, in reading order: control,
    // setup (display brightness), inputs (their count), presets (their count),
    // calibration (the EQ cells in use), identification, ad-hoc values.
    const auto firstRead = [&log, readStart](int group, int index) {
        for (const auto& t : log)
            if (t.number >= readStart && !t.write && t.group == group && t.index == index)
                return t.number;
        return uint64_t(0);
    };
    // There are seven fault points. The last two are counted back from the final logged
    // transaction and are the first transactions of the identification and ad-hoc reads.
    const std::vector<uint64_t> starts { readStart,         firstRead(0, 0),  firstRead(3, 7),
                                         firstRead(2, 13),  firstRead(6, 2),  log.back().number - 3,
                                         log.back().number - 2 };
    ui.expectAllAnswered();
    ASSERT_EQ(std::count(starts.begin(), starts.end(), uint64_t(0)), 0);
    // Sorted starts confirm that the records are read in the order listed above.
    ASSERT_TRUE(std::is_sorted(starts.begin(), starts.end()));

    for (const uint64_t at : starts)
    {
        SCOPED_TRACE(testing::Message() << "write error at transaction " << at);
        zorsim::reset(config());
        // One write error at each record's first transaction. After Retry the whole read runs
        // again from the start, and the result must equal the clean records in both copies.
        zorsim::inject(zorsim::Fault::WriteError, 1, at);
        ZorDelegate d(ui);
        std::vector<bool> dTitles;
        d.onConnectionTitle = [&dTitles](bool connected) { dTitles.push_back(connected); };
        ui.expectTask("Reading data from Zor...");
        expectCommunicationError().press("Retry");
        ui.expectTask("Reading data from Zor...");
        ASSERT_TRUE(d.startUp());
        ui.expectAllAnswered();
        EXPECT_TRUE(d.isConnected());
        // A failure answered with Retry never reports a change of connection title.
        EXPECT_TRUE(dTitles.empty());
        EXPECT_TRUE(sameBytes(d.state.current, clean));
        EXPECT_TRUE(sameBytes(d.state.initial, clean));
    }
}

TEST_F(ControllerTest, GoingOfflineDuringTheFirstReadFillsTheModelsDefaultsWithoutWritingThem)
{
    // Transaction 40 falls inside the first read of a fixture unit that has not been started.
    zorsim::inject(zorsim::Fault::WriteError, 1, 40);
    ui.expectTask("Reading data from Zor...");
    expectCommunicationError().press("Go to Offline Mode");
    ASSERT_TRUE(controller->startUp());
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(titles, std::vector<bool> { false });
    // The model and speaker format equal the "Zor 16" offline defaults, although no model box was
    // shown.
    EXPECT_EQ(controller->getModel(), ZOR_MODEL_D);
    zor_presets presets, defaults;
    zor_presets_defaults(&defaults);
    controller->getPresets(presets);
    EXPECT_TRUE(sameBytes(presets, defaults));
    EXPECT_EQ(controller->state.current.setup.speaker_setup.speaker_fmt, 13);
    // Filling defaults offline must not push them to the unit.
    EXPECT_TRUE(writes().empty()) << logText();
}

TEST_F(ControllerTest, CommunicationErrorRetryThatCannotReconnectAsksAgain)
{
    startOnline();
    zorsim::set_present(false);
    expectCommunicationError().press("Retry");
    expectCommunicationError().press("Go to Offline Mode");
    // communicationError is called directly on a connected controller. Retry tries to reconnect,
    // fails because the unit is absent, and asks again.
    controller->communicationError();
    EXPECT_FALSE(controller->isConnected());
    EXPECT_EQ(titles, std::vector<bool> { false });
}
