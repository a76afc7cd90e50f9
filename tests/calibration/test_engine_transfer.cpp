// The tuning between the engine and the simulated device: the difference send,
// EQ bypass, clamping, communication errors and the read with its repair.
// After every operation the device's store must hold what deviceMixer says.
#include "engine_fixture.h"

#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine_test::OnlineEngineTest;
using engine_test::SimEngineTest;

// Checks that the engine's transfer to the simulated Zor device sends only what changed and keeps
// the device matching deviceMixer. It covers gain clamping, EQ bypass of linked cells, retries and
// going offline after write faults, reading preset values at start-up, and removing a half EQ pair
// on read. Each test edits a mixer or main settings, drives the engine, and inspects the zorsim
// transaction log. It then reads the device's store back and compares it with
// engineState().deviceMixer. The error dialog strings must match the engine's text exactly,
// because ui.expectBox matches against them.
const char* const kErrorTitle = "An error occured while communicating with Zor.\n";
const char* const kErrorText =
    "Please reconnect Zor and retry.\nIf you go to Offline Mode now your Zor will be left in an inconsistent state.";

// Reads preset 0's centre from the device and checks it against both the expected value and
// deviceMixer, using a 0.02 tolerance for the device's stored precision.
void expectPresetCenter(float want)
{
    float center = -1.0f;
    ASSERT_EQ(zor_get_preset_center(engineState().device, &center, 0), ZOR_OK);
    EXPECT_NEAR(center, want, 0.02);
    EXPECT_NEAR(engineState().deviceMixer.center, center, 0.02);
}

// Fixture for an engine that is already online; the helpers turn the zorsim log into short address
// strings and compare the whole device store with deviceMixer.
class Transfer : public OnlineEngineTest
{
protected:
    // Writes and commands since the log was cleared, as "group,index[/sub[/sub2]]".
    static std::vector<std::string> writes()
    {
        std::vector<std::string> out;
        for (const auto& t : zorsim::log()) {
            // Reads, and log entries with a negative group, are left out, so only device writes
            // and commands count.
            if (!t.write || t.group < 0)
                continue;
            out.push_back(describe(t));
        }
        return out;
    }

    // "group,index", with "/channel/cell" for an EQ cell.
    static std::string describe(const zorsim::Transaction& t)
    {
        std::string text = std::to_string(t.group) + "," + std::to_string(t.index);
        // For an EQ cell write, payload[0] is the channel and payload[1] the cell, so channel 3,
        // cell 2 gives "6,0/3/2".
        if (t.group == 6 && t.index == 0 && t.payload.size() >= 2)
            text += "/" + std::to_string(t.payload[0]) + "/" + std::to_string(t.payload[1]);
        return text;
    }

    static std::string logText()
    {
        std::string s;
        for (const auto& t : zorsim::log())
            s += t.text + "\n";
        return s;
    }

    // The device's store read back equals the tuning deviceMixer describes
    // (gains limited to the device's off value).
    static void expectDeviceHoldsDeviceMixer()
    {
        EngineState& s = engineState();
        ASSERT_NE(s.device, nullptr);
        zor_calibration cal {};
        ASSERT_EQ(zor_read_calibration(s.device, &cal), ZOR_OK);
        const qly_mixer& d = s.deviceMixer;
        const qly_measurement_settings& meas = s.project.measurement;
        // Loudspeaker i is checked on the device channel chmap_spk[i], since the device stores
        // channels in its own order.
        for (int i = 0; i < meas.nchan_spk; ++i) {
            const zor_channel& ch = cal.channels[meas.chmap_spk[i]];
            // A trim of -30 dB is expected on the device as -20.1 dB, while deviceMixer keeps -30.
            EXPECT_NEAR(ch.gain_dB, std::max(d.gain_trim[i], -20.1f), 0.03) << "loudspeaker " << i;
            EXPECT_NEAR(ch.delay_ms, d.delay_trim[i], 0.006) << "loudspeaker " << i;
            EXPECT_EQ(ch.polarity, d.polarity[i]) << "loudspeaker " << i;
            for (int j = 0; j < ZOR_NUM_EQ; ++j) {
                // The EQ type is compared after converting the library's type code to the device's
                // code.
                EXPECT_EQ(ch.eq[j].type, QLYDelegate::qlyLibEqTypeToZor(d.eq[i][j].type)) << i << "/" << j;
                EXPECT_NEAR(ch.eq[j].frequency, d.eq[i][j].freq, 0.5) << i << "/" << j;
                EXPECT_NEAR(ch.eq[j].gain, d.eq[i][j].gain, 0.03) << i << "/" << j;
            }
        }
        // Preset 0's processing values.
        zor_presets presets {};
        ASSERT_EQ(zor_read_presets(s.device, &presets), ZOR_OK);
        const zor_preset& p = presets.preset[0];
        EXPECT_EQ(p.bmgt, d.apply_bm);
        EXPECT_EQ(p.eq, d.apply_eq);
        EXPECT_EQ(p.trim, d.apply_trim);
        EXPECT_EQ(p.immersive_audio, d.apply_kestrovan);
        EXPECT_EQ(p.tone_control, d.apply_tc);
        EXPECT_EQ(p.broadcast, d.broadcast_upmix);
        EXPECT_NEAR(p.center, d.center, 0.02);
        EXPECT_NEAR(p.depth_3d, d.depth, 0.02);
        EXPECT_NEAR(p.immersion_gain, d.immersion, 0.02);
        EXPECT_NEAR(p.clarity, d.clarity, 0.02);
        EXPECT_NEAR(p.bass_gain_dB, d.bass_gain, 0.1);
        EXPECT_NEAR(p.treble_gain_dB, d.treble_gain, 0.1);
        EXPECT_NEAR(p.bass_freq_Hz, d.bass_freq, 1.0);
        EXPECT_NEAR(p.treble_freq_Hz, d.treble_freq, 1.0);
    }

    int channelOf(int spk) const { return project().measurement.chmap_spk[spk]; }
};

TEST_F(Transfer, TheDifferenceSendWritesOnlyWhatChanged)
{
    // Each case applies one edit to a copy of the project mixer and lists the writes that edit
    // should cause.
    struct Case
    {
        const char* name;
        void (*edit)(qly_mixer&);
        std::vector<std::string> (*expected)(const qly_measurement_settings&);
    };
    // Of the three cases, only the EQ gain change expects a write to its mapped channel. The
    // centre change is checked separately, and cell 10 expects no writes at all.
    const Case cases[] = {
        {"one EQ gain", [](qly_mixer& m) { m.eq[1][2] = qly_eq_cell {5, 500.0f, -4.0f, 1.4f}; },
         [](const qly_measurement_settings& s) {
             return std::vector<std::string> {"6,0/" + std::to_string(s.chmap_spk[1]) + "/2"};
         }},
        {"center", [](qly_mixer& m) { m.center = m.center > 0.5f ? 0.2f : 0.8f; },
         [](const qly_measurement_settings&) { return std::vector<std::string> {}; }},
        {"cell 10", [](qly_mixer& m) { m.eq[0][10] = qly_eq_cell {5, 800.0f, 3.0f, 1.0f}; },
         [](const qly_measurement_settings&) { return std::vector<std::string> {}; }},
    };
    for (const Case& c : cases) {
        qly_mixer m = project().mixer;
        // Raising neq to 12 makes cell 10 part of the mixer; the empty expected list means the
        // device still receives nothing for it.
        if (std::string(c.name) == "cell 10")
            m.neq = 12;
        c.edit(m);
        zorsim::clear_log();
        engine->setMixer(m, false);
        const auto got = writes();
        const auto want = c.expected(project().measurement);
        if (std::string(c.name) == "center") {
            // The preset's centre write (its address as the device numbers it), then the apply command.
            ASSERT_EQ(got.size(), 2u) << c.name << "\n" << logText();
            // Only the count and the final apply command are fixed; the first write's address is
            // not compared.
            EXPECT_EQ(got[1], "2,14") << c.name;
        } else {
            EXPECT_EQ(got, want) << c.name << "\n" << logText();
        }
        // The project mixer must equal the edited copy byte for byte, so the send must not alter
        // it.
        EXPECT_EQ(0, std::memcmp(&project().mixer, &m, sizeof m)) << c.name;
        expectDeviceHoldsDeviceMixer();
    }
}

TEST_F(Transfer, AGainBelowTheOffValueIsSentAsOff)
{
    qly_mixer m = project().mixer;
    m.gain_trim[0] = -30.0f;
    engine->setMixer(m, false);
    float dB = 0.0f;
    ASSERT_EQ(zor_get_output_gain(engineState().device, &dB, static_cast<unsigned>(channelOf(0))), ZOR_OK);
    // The device holds the off value, but both deviceMixer and the project keep the requested -30
    // dB.
    EXPECT_NEAR(dB, -20.1f, 0.03);
    EXPECT_FLOAT_EQ(engineState().deviceMixer.gain_trim[0], -30.0f);
    EXPECT_FLOAT_EQ(project().mixer.gain_trim[0], -30.0f);
    zorsim::clear_log();
    // Sending the same mixer again must write nothing, so the clamped value is not seen as a
    // difference.
    engine->setMixer(m, false);
    EXPECT_TRUE(writes().empty()) << logText();
}

TEST_F(Transfer, BypassOfALinkedCellSendsItsCellsOffAndClearingResendsThem)
{
    qly_mixer m = project().mixer;
    const qly_eq_cell bell {5, 1200.0f, -5.0f, 2.0f};
    // The same bell in cell 3 of loudspeakers 0 to 2, with group 7, links the three cells.
    for (int i = 0; i < 3; ++i) {
        m.eq[i][3] = bell;
        m.groups[i][3] = 7;
    }
    engine->setMixer(m, false);
    expectDeviceHoldsDeviceMixer();

    // The cell is selected first (as the EQ editor does), then bypassed.
    qly_main_settings main = project().main;
    main.spk_select = 0;
    engine->setMainSettings(main);
    main = project().main;
    main.eq_select = 3;
    engine->setMainSettings(main);
    main.eq_select_bypass = 1;
    zorsim::clear_log();
    // Bypassing the selected cell sends cell 3 of every linked loudspeaker as off in deviceMixer,
    // while the project mixer keeps type 5.
    engine->setMainSettings(main);
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i)
        want.push_back("6,0/" + std::to_string(channelOf(i)) + "/3");
    EXPECT_EQ(writes(), want) << logText();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engineState().deviceMixer.eq[i][3].type, 0);
        EXPECT_EQ(project().mixer.eq[i][3].type, 5);
    }
    expectDeviceHoldsDeviceMixer();

    main.eq_select_bypass = 0;
    zorsim::clear_log();
    // Clearing the bypass rewrites the same three cells, this time with their real type.
    engine->setMainSettings(main);
    EXPECT_EQ(writes(), want) << logText();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engineState().deviceMixer.eq[i][3].type, 5);
    expectDeviceHoldsDeviceMixer();
}

TEST_F(Transfer, RetryAfterAFaultResendsOnlyWhatStillDiffers)
{
    qly_mixer m = project().mixer;
    m.eq[0][1] = qly_eq_cell {5, 700.0f, 2.0f, 1.0f};
    m.eq[2][4] = qly_eq_cell {5, 900.0f, -2.0f, 1.0f};
    // The second EQ write fails with every retry.
    zorsim::inject(zorsim::Fault::WriteError, ZOR_DEFAULT_RETRIES + 1, zorsim::transaction_count() + 2);
    // The dialog is answered with Retry, so the engine reopens the device and continues the send.
    ui.expectBox(kErrorTitle, kErrorText).press("Retry");
    engine->setMixer(m, false);
    ASSERT_NE(engineState().device, nullptr);

    // After the reopen: calibration mode on again, then exactly the two changed
    // cells went out again.
    std::vector<std::string> afterOpen;
    bool reopened = false;
    for (const auto& t : zorsim::log()) {
        // The reopen is recognised by its group 0, index 6 read; only writes after it are
        // collected.
        if (!t.write && t.group == 0 && t.index == 6)
            reopened = true;  // the identification read of the reopen
        else if (reopened && t.write && t.group >= 0)
            afterOpen.push_back(describe(t));
    }
    // Calibration mode is switched on first, and then only the two changed cells are sent, not the
    // whole mixer.
    const std::vector<std::string> want {"2,20", "6,0/" + std::to_string(channelOf(0)) + "/1",
                                         "6,0/" + std::to_string(channelOf(2)) + "/4"};
    EXPECT_EQ(afterOpen, want) << logText();
    int lastCalibrationWrite = -1;
    // Only accepted, non-refused calibration-mode writes count, and the last of them must have
    // turned the mode on.
    for (const auto& t : zorsim::log())
        if (t.write && t.group == 2 && t.index == 20 && !t.refused && !t.payload.empty())
            lastCalibrationWrite = t.payload[0];
    EXPECT_EQ(lastCalibrationWrite, 1);
    // A zero sendStatus and a deviceMixer equal to m show that the retried send finished.
    EXPECT_EQ(engineState().sendStatus, 0);
    EXPECT_EQ(0, std::memcmp(&engineState().deviceMixer, &m, sizeof m));
    expectDeviceHoldsDeviceMixer();
}

TEST_F(Transfer, GoingOfflineMidSendRestoresTheMixer)
{
    // A bypass changes the working mixer during the send only.
    qly_mixer m = project().mixer;
    m.eq[1][0] = qly_eq_cell {5, 300.0f, 6.0f, 1.0f};
    engine->setMixer(m, false);
    qly_main_settings main = project().main;
    main.spk_select = 1;
    engine->setMainSettings(main);
    main = project().main;
    main.eq_select = 0;
    main.eq_select_bypass = 1;
    // The bypass is placed directly in project().main, so it takes effect only when sendToZor
    // runs.
    project().main = main;
    const qly_mixer before = project().mixer;
    const qly_mixer deviceBefore = engineState().deviceMixer;

    // Every write for the next 1000 transactions fails, so the send cannot succeed and the dialog
    // appears.
    zorsim::inject(zorsim::Fault::WriteError, 1000);
    ui.expectTask("Sending data to Zor...");
    ui.expectBox(kErrorTitle, kErrorText).press("Go to Offline Mode");
    engine->sendToZor(true);

    EXPECT_EQ(engineState().device, nullptr);
    EXPECT_EQ(zorsim::open_handles(), 0);
    EXPECT_EQ(engineState().connectionState, 2);
    ASSERT_FALSE(shell.titles.empty());
    EXPECT_EQ(shell.titles.back(), "offline");
    // Both mixers must be byte-identical to their state before the send, so the temporary bypass
    // edit is undone.
    EXPECT_EQ(0, std::memcmp(&project().mixer, &before, sizeof before));
    EXPECT_EQ(0, std::memcmp(&engineState().deviceMixer, &deviceBefore, sizeof deviceBefore));

    // Later sends do nothing.
    zorsim::clear_faults();
    zorsim::clear_log();
    m = project().mixer;
    m.center = 0.33f;
    engine->setMixer(m, false);
    // While offline, a mixer change produces no device traffic at all, not even reads.
    EXPECT_TRUE(zorsim::log().empty());
}

TEST_F(Transfer, ARefusedCalibrationOffStillLetsTheDialogReturn)
{
    // Every transaction is refused, including each attempt to switch calibration mode off.
    zorsim::inject(zorsim::Fault::Refused, 1000000);
    ui.expectBox(kErrorTitle, kErrorText).press("Go to Offline Mode");
    engine->showCommunicationError();
    EXPECT_EQ(engineState().device, nullptr);
    EXPECT_EQ(zorsim::open_handles(), 0);
    int attempts = 0;
    for (const auto& t : zorsim::log())
        attempts += t.write && t.group == 2 && t.index == 20 ? 1 : 0;
    // The count allows at least three attempts to switch calibration mode off, each retried at
    // most ZOR_DEFAULT_RETRIES more times, and the dialog must still return.
    EXPECT_GE(attempts, 3);
    EXPECT_LE(attempts, 3 * (ZOR_DEFAULT_RETRIES + 1));
}

// A unit whose preset 0 was set elsewhere (front panel, the configuration program).
class TransferPresetValues : public SimEngineTest
{
};

TEST_F(TransferPresetValues, TheStartUpTakesPresetZeroFromTheDeviceAndSendsLaterChanges)
{
    engine->connectToZor();
    EngineState& s = engineState();
    ASSERT_NE(s.device, nullptr);
    // The values are set directly on the device before the read, as if from outside the engine.
    ASSERT_EQ(zor_set_preset_center(s.device, 0.3f, 0), ZOR_OK);
    ASSERT_EQ(zor_set_preset_depth(s.device, 0.7f, 0), ZOR_OK);
    ASSERT_EQ(zor_set_preset_bass_gain(s.device, 4.0f, 0), ZOR_OK);
    ASSERT_EQ(zor_set_preset_broadcast(s.device, 1, 0), ZOR_OK);
    float center = 0.0f, depth = 0.0f;
    // The centre and depth are read back, so the later comparisons use the values as the device
    // stores them.
    ASSERT_EQ(zor_get_preset_center(s.device, &center, 0), ZOR_OK);
    ASSERT_EQ(zor_get_preset_depth(s.device, &depth, 0), ZOR_OK);

    ui.expectTask("Reading data from Zor...");
    zorsim::clear_log();
    engine->initFromZor(engine->projectImage);
    // The start-up wrote none of them back.
    for (const auto& t : zorsim::log())
        EXPECT_FALSE(t.write && t.group == 2 && t.index != 20) << t.text;
    // All four mixer copies must carry the device's preset values after start-up.
    for (const qly_mixer* m : {&s.project.mixer, &s.deviceMixer, &engine->projectImage.mixer, &s.savedProject.mixer}) {
        EXPECT_EQ(m->center, center);
        EXPECT_EQ(m->depth, depth);
        EXPECT_NEAR(m->bass_gain, 4.0f, 0.1);
        EXPECT_EQ(m->broadcast_upmix, 1);
    }
    expectPresetCenter(center);

    // Going back to the program's default is a change the device receives.
    qly_mixer m = s.project.mixer;
    m.center = 0.5f;
    // 0.5 differs from the 0.3 read from the device, so the difference send must write it.
    engine->setMixer(m, false);
    expectPresetCenter(0.5f);
}

// A device EQ holding the first cell of a two-cell type without its partner.
class TransferBrokenPair : public SimEngineTest
{
};

TEST_F(TransferBrokenPair, TheReadRemovesTheHalfPairAndSendsTheRepair)
{
    engine->connectToZor();
    EngineState& s = engineState();
    ASSERT_NE(s.device, nullptr);
    // A left-shelf A cell with no partner is written to channel 0, cell 2.
    const zor_eq half {ZOR_EQ_LS_3_A, 150.0f, 4.0f, 0.7f};
    ASSERT_EQ(zor_set_eq(s.device, &half, 0, 2), ZOR_OK);

    ui.expectTask("Reading data from Zor...");
    // The read must warn once that invalid EQs were removed.
    ui.expectBox("WARNING!", "Removed invalid EQs in Zor.").press("OK");
    engine->initFromZor(engine->projectImage);

    const int c = s.project.measurement.chmap_spk[0];
    // Loudspeaker 0 must map to channel 0, so the channel-0 cell corresponds to the mixer's
    // eq[0][2].
    ASSERT_EQ(c, 0);
    zor_eq now {};
    ASSERT_EQ(zor_get_eq(s.device, &now, 0, 2), ZOR_OK);
    // The repair is sent to the device, and every stored copy (project, deviceMixer,
    // deviceCalibration) shows the cell as off.
    EXPECT_EQ(now.type, 0);
    EXPECT_EQ(s.project.mixer.eq[0][2].type, 0);
    EXPECT_EQ(s.deviceMixer.eq[0][2].type, 0);
    EXPECT_EQ(s.deviceCalibration.channels[0].eq[2].type, 0);
    // After the repair the engine must end in connection state 1.
    EXPECT_EQ(s.connectionState, 1);
}

}  // namespace
