// The engine's start-up on the simulated device and offline: connection,
// firmware gate, standby, model choice, loudspeaker set-up, rooms and sound
// devices; plus the pure project rules used by the start-up.
#include "engine_fixture.h"

#include "analysis/kv_iir.h"
#include "device/zor_params.h"
#include "device/zor_transfer.h"
#include "widgets/ZorLoudspeakerSetupDialogFull.h"
#include "widgets/ZorLoudspeakerSetupDialogList.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using engine_test::SimEngineTest;

// The title and text the no-connection box is expected to show; several offline tests below script
// that box with these strings.
const char* const kConnectTitle = "Can not connect to Zor";
const char* const kConnectText = "Make sure Zor is connected. Quit Zor Configuration in case it is open.";
// The model-choice box, answered below by pressing a button labelled "Zor 2", "Zor 4", "Zor 8" or
// "Zor 16".
const char* const kModelTitle = "Zor model";
const char* const kModelText = "Choose the Zor model for which you want to open a calibration project.";
// The loudspeaker set-up dialog, scripted only for "Zor 4", "Zor 8" and "Zor 16"; the "Zor 2" test
// scripts no dialog.
const char* const kSetupTitle = "Choose Loudspeaker Setup";
const char* const kSetupText = "See Chapter 6 of the Owner's Manual";

// The last calibration-mode write the unit took switched it on.
bool calibrationModeOn()
{
    // -1 means no accepted write was seen, so a log without one gives false. Only writes to group
    // 2, index 20 that the unit did not refuse and that carry at least one byte count. A later
    // write overrides an earlier one, so switching on and then off gives false.
    int last = -1;
    for (const auto& t : zorsim::log())
        if (t.write && t.group == 2 && t.index == 20 && !t.refused && !t.payload.empty())
            last = t.payload[0];
    // True only when the first byte of that last write is 1.
    return last == 1;
}

// ---- Online ----------------------------------------------------------------------

class StartupOnline : public SimEngineTest
{
};

TEST_F(StartupOnline, ZorD410ConnectsAndBuildsTheProjectFromTheDevice)
{
    // connectToZor opens the device, sets the model and switches calibration mode on, but leaves
    // connectionState at 0. Only initFromZor, which reads the device, moves it to 1.
    engine->connectToZor();
    EngineState& s = engineState();
    ASSERT_NE(s.device, nullptr);
    EXPECT_EQ(s.modelCode, ZOR_MODEL_D);
    EXPECT_EQ(engine->modelClass, 16000);
    EXPECT_TRUE(calibrationModeOn());
    EXPECT_EQ(s.connectionState, 0);

    // The task is scripted before initFromZor because the engine shows it during that call.
    ui.expectTask("Reading data from Zor...");
    engine->initFromZor(engine->projectImage);
    EXPECT_EQ(s.connectionState, 1);
    EXPECT_EQ(s.readStatus, 0);

    // The project follows the device's speaker set-up and calibration.
    zor_speaker_setup setup {};
    // The expected set-up is read from the device and normalized for model D the same way, so the
    // project's copy must match it byte for byte.
    ASSERT_EQ(zor_read_speaker_setup(s.device, &setup), ZOR_OK);
    zor_normalize_speaker_setup(&setup, &setup, ZOR_MODEL_D);
    const qly_project& p = s.project;
    EXPECT_EQ(0, std::memcmp(&p.speaker_setup, &setup, sizeof setup));
    ASSERT_GE(p.measurement.nchan_spk, 2);
    EXPECT_STREQ(p.measurement.names_spk[0], "FL");
    EXPECT_EQ(p.mixer.neq, 10);
    EXPECT_EQ(p.software_type, 16000);
    // chmap_spk maps each loudspeaker to a device channel. A loudspeaker mapped to channel 3 must
    // have taken channels[3]'s delay and first EQ type.
    for (int i = 0; i < p.measurement.nchan_spk; ++i) {
        const zor_channel& ch = s.deviceCalibration.channels[p.measurement.chmap_spk[i]];
        EXPECT_FLOAT_EQ(p.mixer.delay_trim[i], ch.delay_ms) << i;
        EXPECT_EQ(p.mixer.eq[i][0].type, QLYDelegate::zorEqTypeToQlyLib(ch.eq[0].type)) << i;
    }
    // After the read, the device mixer copy, the saved project and the image all equal the working
    // project, so the project starts out unmodified.
    EXPECT_EQ(0, std::memcmp(&s.deviceMixer, &p.mixer, sizeof p.mixer));
    EXPECT_EQ(0, std::memcmp(&s.savedProject, &s.project, sizeof s.project));
    EXPECT_EQ(0, std::memcmp(&engine->projectImage.measurement, &p.measurement, sizeof p.measurement));
}

// Firmware outside 4.01: a warning, then offline with the model choice.
struct FirmwareCase
{
    // The minor firmware version the simulated unit reports, with the warning title and text that
    // version must bring.
    int minor;
    const char* title;
    const char* text;
};

class StartupFirmware : public SimEngineTest, public ::testing::WithParamInterface<FirmwareCase>
{
protected:
    // Only fw_minor changes; the rest of Config keeps its defaults.
    zorsim::Config config() override
    {
        zorsim::Config c;
        c.fw_minor = static_cast<uint8_t>(GetParam().minor);
        return c;
    }
};

// Both boxes are scripted before connectToZor because they appear during the call. After the
// warning the device is closed and no handle stays open. The model then comes from the choice, so
// "Zor 8" gives model C and class 8000.
TEST_P(StartupFirmware, WarnsAndContinuesOffline)
{
    ui.expectBox(GetParam().title, GetParam().text).press("OK");
    ui.expectBox(kModelTitle, kModelText).press("Zor 8");
    engine->connectToZor();
    EXPECT_EQ(engineState().device, nullptr);
    EXPECT_EQ(zorsim::open_handles(), 0);
    EXPECT_EQ(engineState().modelCode, ZOR_MODEL_C);
    EXPECT_EQ(engine->modelClass, 8000);
    const auto prompts = ui.prompts();
    ASSERT_FALSE(prompts.empty());
    // Both warnings name PIC 4.1, so the first prompt's message must contain it.
    EXPECT_NE(prompts[0].message.find("PIC 4.1"), std::string::npos);
}

// A minor version of 0 takes the too-old branch and 2 takes the too-new branch, so both sides of
// the gate run.
INSTANTIATE_TEST_SUITE_P(
    Gate, StartupFirmware,
    ::testing::Values(
        FirmwareCase {0, "WARNING: Zor firmware is too old for this Zor Calibration version!",
                      "Minimum supported version: PIC 4.1.\nPlease update Zor firmware with Zor Configuration and "
                      "try again.\nGoing to offline mode."},
        FirmwareCase {2, "WARNING: Zor Calibration is too old for Zor's firmware version!",
                      "Maximum supported version: PIC 4.1.\nPlease update Zor Calibration and try again.\n"
                      "Going to offline mode."}));

class StartupStandby : public SimEngineTest
{
protected:
    zorsim::Config config() override
    {
        zorsim::Config c;
        // The unit is present but in standby, so the standby box comes before anything else.
        c.powered = false;
        return c;
    }
};

// Pressing "Continue Offline" on the standby box must close the handle already opened and fall
// through to the model choice, where "Zor 16" gives model D.
TEST_F(StartupStandby, ContinueOfflineClosesTheDeviceAndAsksForTheModel)
{
    ui.expectBox("Zor is currently in standby.", "Please turn it on.").press("Continue Offline");
    ui.expectBox(kModelTitle, kModelText).press("Zor 16");
    engine->connectToZor();
    EXPECT_EQ(engineState().device, nullptr);
    EXPECT_EQ(zorsim::open_handles(), 0);
    EXPECT_EQ(engineState().modelCode, ZOR_MODEL_D);
}

TEST_F(StartupStandby, RetryAfterTheUnitIsSwitchedOnStaysOnline)
{
    // meanwhile runs while the box is up, before "Retry" is pressed. It powers the unit through
    // the engine's open handle and advances simulated time by 3,000,000 µs (3 s), so the retry
    // finds the unit on.
    ui.expectBox("Zor is currently in standby.", "Please turn it on.")
        .meanwhile([] {
            // The user switches the unit on and waits until it has come up.
            ASSERT_EQ(zor_set_power(engineState().device, 1), ZOR_OK);
            zorsim::advance_us(3000000);
        })
        .press("Retry");
    engine->connectToZor();
    ASSERT_NE(engineState().device, nullptr);
    EXPECT_NE(zorsim::power_state(), 0);
    EXPECT_TRUE(calibrationModeOn());
    EXPECT_EQ(engineState().modelCode, ZOR_MODEL_D);
    ui.expectAllAnswered();
}

// ---- No device --------------------------------------------------------------------

class StartupNoDevice : public SimEngineTest
{
protected:
    zorsim::Config config() override
    {
        zorsim::Config c;
        // No unit at all, so every start-up first shows the no-connection box.
        c.present = false;
        return c;
    }
};

// Each pass runs a whole offline start-up on the same engine. The button's model code and class
// are taken as given; getModelCode must agree with the stored code, and the engine stays
// disconnected.
TEST_F(StartupNoDevice, TheModelChoiceGivesTheModelCode)
{
    const struct
    {
        const char* button;
        int code;
        int modelClass;
    } cases[] = {{"Zor 2", 0x241, 2000}, {"Zor 4", 0x441, 4000}, {"Zor 8", 0x841, 8000}, {"Zor 16", 0x1041, 16000}};
    for (const auto& c : cases) {
        ui.expectBox(kConnectTitle, kConnectText).press("Continue Offline");
        ui.expectBox(kModelTitle, kModelText).press(c.button);
        engine->connectToZor();
        EXPECT_EQ(engineState().modelCode, c.code) << c.button;
        EXPECT_EQ(engine->modelClass, c.modelClass) << c.button;
        EXPECT_EQ(engine->getModelCode(), c.code) << c.button;
        EXPECT_EQ(engineState().device, nullptr);
        EXPECT_EQ(engineState().connectionState, 0);
    }
}

// A host that plugs the device in when the connection box shows.
class PluggingHost : public zor::ui::ScriptedUIHost
{
public:
    // The device is made present before the box is handled, so when "Retry" comes back the
    // engine's next attempt finds it.
    int showBox(const zor::ui::Box& box) override
    {
        if (box.title == kConnectTitle)
            zorsim::set_present(true);
        return ScriptedUIHost::showBox(box);
    }
};

// A second delegate on the plugging host lives only inside the block. Once it is destroyed at the
// block's end, the shared state shows no device.
TEST_F(StartupNoDevice, RetryAfterPluggingInConnects)
{
    PluggingHost host;
    host.expectBox(kConnectTitle, kConnectText).press("Retry");
    {
        QLYDelegate online(prefs, host, &shell);
        online.connectToZor();
        ASSERT_NE(engineState().device, nullptr);
        EXPECT_EQ(engineState().modelCode, ZOR_MODEL_D);
        EXPECT_TRUE(calibrationModeOn());
    }
    host.expectAllAnswered();
    EXPECT_EQ(engineState().device, nullptr);
}

// For "Zor 2" no set-up dialog is scripted. The two loudspeakers go on connectors 0 and 1, and
// mask 0x3 sets bits 0 and 1, so the single room and the included set hold both. fc_spk stays -1
// because there is no FC loudspeaker.
TEST_F(StartupNoDevice, ZorAOfflineTakesTwoLoudspeakersWithoutADialog)
{
    ui.expectBox(kConnectTitle, kConnectText).press("Continue Offline");
    ui.expectBox(kModelTitle, kModelText).press("Zor 2");
    engine->connectToZor();
    engine->initFromZor(engine->projectImage);

    const qly_project& p = engineState().project;
    EXPECT_EQ(p.measurement.nchan_spk, 2);
    EXPECT_EQ(p.measurement.chmap_spk[0], 0);
    EXPECT_EQ(p.measurement.chmap_spk[1], 1);
    EXPECT_STREQ(p.measurement.names_spk[0], "FL");
    EXPECT_STREQ(p.measurement.names_spk[1], "FR");
    EXPECT_EQ(p.measurement.subs, 0u);
    EXPECT_EQ(p.measurement.nrooms, 1);
    EXPECT_EQ(p.measurement.rooms[0], 0x3u);
    EXPECT_EQ(p.main.spk_include, 0x3u);
    EXPECT_EQ(p.measurement.fc_spk, -1);
    EXPECT_EQ(engineState().connectionState, 0);
    // Offline the tuning comes from the model's defaults.
    zor_calibration cal {};
    // Offline there is no device to read, so the expected crossover comes from model A's defaults.
    zor_calibration_defaults(&cal, ZOR_MODEL_A);
    EXPECT_FLOAT_EQ(p.mixer.cross_over_1_f_Hz, cal.xover[0].cutoff);
    EXPECT_EQ(0, std::memcmp(&engine->projectImage.mixer, &p.mixer, sizeof p.mixer));
}

TEST_F(StartupNoDevice, ZorBOfflineShowsTheListAndSplitsTwoRooms)
{
    ui.expectBox(kConnectTitle, kConnectText).press("Continue Offline");
    ui.expectBox(kModelTitle, kModelText).press("Zor 4");
    // edit runs on the dialog body before "Continue" is pressed. Selecting with a synchronous
    // notification lets the combo's change handling run before the dialog closes.
    ui.expectDialog(kSetupTitle, kSetupText)
        .edit([](juce::Component& body) {
            auto* list = dynamic_cast<ZorLoudspeakerSetupDialogList*>(&body);
            ASSERT_NE(list, nullptr);
            list->setupComboBox->setSelectedId(11, juce::sendNotificationSync);  // "2 ROOMS"
        })
        .press("Continue");
    engine->connectToZor();
    engine->initFromZor(engine->projectImage);

    const qly_measurement_settings& m = engineState().project.measurement;
    EXPECT_EQ(engineState().project.speaker_setup.multi_room, 1);
    EXPECT_EQ(m.nchan_spk, 4);
    EXPECT_EQ(m.nrooms, 2);
    // The four loudspeakers (mask 0xF) are split into two disjoint, non-empty rooms; for example
    // 0x3 and 0xC would pass.
    EXPECT_EQ(m.rooms[0] & m.rooms[1], 0u);
    EXPECT_EQ(m.rooms[0] | m.rooms[1], 0xFu);
    EXPECT_NE(m.rooms[0], 0u);
    EXPECT_NE(m.rooms[1], 0u);
}

TEST_F(StartupNoDevice, ZorCAndDOfflineShowTheFullDialog)
{
    // Both models must show the full dialog. Its body is only checked for its type and then
    // accepted unchanged.
    for (const char* button : {"Zor 8", "Zor 16"}) {
        ui.expectBox(kConnectTitle, kConnectText).press("Continue Offline");
        ui.expectBox(kModelTitle, kModelText).press(button);
        ui.expectDialog(kSetupTitle, kSetupText)
            .edit([](juce::Component& body) {
                EXPECT_NE(dynamic_cast<ZorLoudspeakerSetupDialogFull*>(&body), nullptr);
            })
            .press("Continue");
        engine->connectToZor();
        engine->initFromZor(engine->projectImage);
        EXPECT_GE(engineState().project.measurement.nchan_spk, 2) << button;
        ui.expectAllAnswered();
    }
}

// The preferred input names a card that is absent, so the input falls back to the default "Sim USB
// Audio". The preferred output exists and is kept, and the headphone output takes the default.
TEST_F(StartupNoDevice, SoundDevicesFallBackToTheDefaultAndStayUnsetWithoutDevices)
{
    prefs.setValue("soundInputKey", "Gone Card");
    prefs.setValue("soundOutputKey", "Sim Headphones");
    ui.expectBox(kConnectTitle, kConnectText).press("Continue Offline");
    ui.expectBox(kModelTitle, kModelText).press("Zor 2");
    engine->connectToZor();
    engine->initFromZor(engine->projectImage);
    const qly_project& p = engineState().project;
    ASSERT_GE(p.measurement.input_device_entry, 0);
    EXPECT_STREQ(p.sound_input_names[p.measurement.input_device_entry], "Sim USB Audio");
    ASSERT_GE(p.measurement.output_device_entry, 0);
    EXPECT_STREQ(p.sound_output_names[p.measurement.output_device_entry], "Sim Headphones");
    EXPECT_STREQ(p.sound_output_names[p.measurement.hp_output_device_entry], "Sim USB Audio");

    // No devices at all: the entries stay unset.
    engine.reset();
    resetEngineState();
    zorsim::audio::DeviceList none;
    // -1 defaults mean there is no default device to fall back to.
    none.default_input = -1;
    none.default_output = -1;
    zorsim::audio::set_devices(none);
    engine = std::make_unique<QLYDelegate>(prefs, ui, &shell);
    ui.expectBox(kConnectTitle, kConnectText).press("Continue Offline");
    ui.expectBox(kModelTitle, kModelText).press("Zor 2");
    engine->connectToZor();
    engine->initFromZor(engine->projectImage);
    const qly_project& q = engineState().project;
    EXPECT_EQ(q.num_sound_inputs, 0);
    EXPECT_EQ(q.num_sound_outputs, 0);
    EXPECT_EQ(q.measurement.input_device_entry, -1);
    EXPECT_EQ(q.measurement.output_device_entry, -1);
    EXPECT_EQ(q.measurement.hp_output_device_entry, -1);
    EXPECT_EQ(q.measurement.input_device, -1);
}

// ---- Pure rules -----------------------------------------------------------------------

class ProjectRules : public engine_test::EngineTest
{
};

// relinkEqCells(0) works on the working mixer. Cells equal in type, frequency, gain and Q share
// group 1. The third loudspeaker's cell differs only in Q (2.5 against 2.0), so it gets 0, and the
// stale 9 on an unused cell is cleared.
TEST_F(ProjectRules, RelinkLinksEqualBellsButNotOnesDifferingInQ)
{
    useDefaults();
    qly_project& p = project();
    p.measurement.nchan_spk = 3;
    // The fields are type, frequency, gain and qfct.
    const qly_eq_cell bell {5, 1000.0f, -3.0f, 2.0f};
    p.mixer.eq[0][1] = bell;
    p.mixer.eq[1][4] = bell;
    p.mixer.eq[2][1] = bell;
    p.mixer.eq[2][1].qfct = 2.5f;
    p.mixer.groups[2][7] = 9;  // stale
    engine->relinkEqCells(0);
    EXPECT_EQ(p.mixer.groups[0][1], 1);
    EXPECT_EQ(p.mixer.groups[1][4], 1);
    EXPECT_EQ(p.mixer.groups[2][1], 0);
    EXPECT_EQ(p.mixer.groups[2][7], 0);

    // A preset is relinked on its own.
    p.presets[3].eq[0][0] = qly_eq_cell {3, 200.0f, 4.0f, 0.7f};
    // Both type 3 cells are linked although their Q values differ (0.7 and 3.0). Here an argument
    // of 4 relinks presets[3] and leaves the mixer's groups as they were.
    p.presets[3].eq[2][5] = qly_eq_cell {3, 200.0f, 4.0f, 3.0f};  // shelves ignore Q
    engine->relinkEqCells(4);
    EXPECT_EQ(p.presets[3].groups[0][0], 1);
    EXPECT_EQ(p.presets[3].groups[2][5], 1);
    EXPECT_EQ(p.mixer.groups[0][1], 1);
}

// mic_include 0x30 keeps microphones 4 and 5. mic_plot 0x3 has no included bit, so it moves to
// 0x10, microphone 4. overview.mic 9 equals nchan_mic and stays. waterfall and timedomain move to
// 4. spk_include 0x6 keeps loudspeakers 1 and 2, so spk_select 0 moves to 1. The image receives
// the same values.
TEST_F(ProjectRules, NormalizeSelectionsKeepsViewsInsideTheIncludedSets)
{
    useDefaults();
    qly_project& p = project();
    p.measurement.nchan_mic = 9;
    p.measurement.nchan_spk = 4;
    p.detail.mic_plot = 0x3;  // microphones 0 and 1
    p.detail.mic_mean_plot = 0;
    p.overview.mic = 9;       // all microphones
    p.waterfall.mic = 1;
    p.timedomain.mic = 0;
    p.main.spk_select = 0;
    qly_main_settings main = p.main;
    main.mic_include = 0x30;  // microphones 4 and 5
    main.spk_include = 0x6;
    engine->setMainSettings(main);

    EXPECT_EQ(p.detail.mic_plot, 0x10u);
    EXPECT_EQ(p.overview.mic, 9);
    EXPECT_EQ(p.waterfall.mic, 4);
    EXPECT_EQ(p.timedomain.mic, 4);
    EXPECT_EQ(p.main.spk_select, 1);
    EXPECT_EQ(engine->projectImage.detail.mic_plot, 0x10u);
    EXPECT_EQ(engine->projectImage.main.spk_select, 1);

    // With the mean curve shown the emptied mask stays empty; no loudspeaker
    // included falls back to the first.
    p.detail.mic_plot = 0x1;
    p.detail.mic_mean_plot = 1;
    main = p.main;
    main.mic_include = 0x100;
    main.spk_include = 0x10000;  // beyond nchan_spk
    engine->setMainSettings(main);
    EXPECT_EQ(p.detail.mic_plot, 0u);
    EXPECT_EQ(p.main.spk_include, 1u);
    EXPECT_EQ(p.main.spk_select, 0);
}

// Each row holds three numerator coefficients scaled by the linear level, then two denominator
// coefficients. The level in dB is the sweep gain plus the loudspeaker gain: -6, -9 and -4 here.
TEST_F(ProjectRules, ExcitationFiltersAreTheButterworthHighPassWithTheLevel)
{
    useDefaults();
    qly_measurement_settings& m = project().measurement;
    m.nchan_spk = 3;
    m.sfreq_Hz = 48000.0f;
    m.gain_sweep_dB = -6.0f;
    m.gain_spk_dB[0] = 0.0f;
    m.gain_spk_dB[1] = -3.0f;
    m.gain_spk_dB[2] = 2.0f;
    m.low_cut_spk_Hz[0] = 80.0f;
    m.low_cut_spk_Hz[1] = 20.0f;  // 20 Hz or less: level only
    m.low_cut_spk_Hz[2] = 0.0f;
    engine->updateExcitationFilters();
    const auto& f = engineState().spkExcitationFilters;

    kv_iir_poly hp {};
    kv_iir_butterworth_hp(&hp, 2, 80.0f, 48000.0f);
    // 10^(-6/20) is about 0.501, the linear level of the 80 Hz row.
    const float g0 = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_FLOAT_EQ(f[0][0], hp.num[0] * g0);
    EXPECT_FLOAT_EQ(f[0][1], hp.num[1] * g0);
    EXPECT_FLOAT_EQ(f[0][2], hp.num[2] * g0);
    EXPECT_FLOAT_EQ(f[0][3], hp.den[0]);
    EXPECT_FLOAT_EQ(f[0][4], hp.den[1]);
    // At 20 Hz or 0 Hz the row carries only the level in its first entry, with zeros elsewhere.
    EXPECT_FLOAT_EQ(f[1][0], std::pow(10.0f, -9.0f / 20.0f));
    EXPECT_FLOAT_EQ(f[2][0], std::pow(10.0f, -4.0f / 20.0f));
    for (int i = 1; i < 3; ++i)
        for (int k = 1; k < 5; ++k)
            EXPECT_EQ(f[i][k], 0.0f) << i << "," << k;
}

// Loudspeaker i is exported to channel chmap_spk[i], so loudspeaker 1's trims land on channel 5.
// Polarity 7 comes out as 1, and library type 1 becomes the device low pass. With ch2_uses_ch1_del
// set, channel 5 takes loudspeaker 0's 2.5 ms, which channel 3 holds too. Model C with class 8000
// gives 8 channels.
TEST_F(ProjectRules, CalibrationExportMapsLoudspeakersToTheirConnectors)
{
    useDefaults();
    engineState().modelCode = ZOR_MODEL_C;
    engine->modelClass = 8000;
    qly_project& p = project();
    p.measurement.nchan_spk = 2;
    p.measurement.chmap_spk[0] = 3;
    p.measurement.chmap_spk[1] = 5;
    p.mixer.gain_trim[1] = -4.5f;
    p.mixer.delay_trim[0] = 2.5f;
    p.mixer.ch2_uses_ch1_del = 1;
    p.mixer.polarity[1] = 7;
    p.mixer.eq[1][2] = qly_eq_cell {1, 300.0f, 0.0f, 0.7f};  // library low pass
    zor_calibration cal {};
    engine->getCalibration(cal);
    EXPECT_FLOAT_EQ(cal.channels[5].gain_dB, -4.5f);
    EXPECT_FLOAT_EQ(cal.channels[5].delay_ms, 2.5f);
    EXPECT_EQ(cal.channels[5].polarity, 1);
    EXPECT_EQ(cal.channels[5].eq[2].type, ZOR_EQ_LOW_PASS);
    EXPECT_FLOAT_EQ(cal.channels[5].eq[2].frequency, 300.0f);
    EXPECT_FLOAT_EQ(cal.channels[3].delay_ms, 2.5f);
    EXPECT_EQ(cal.num_channels, 8);

    // getSetup copies each room's early-reflection time and the speaker set-up into the device
    // set-up. It also stores the result in deviceSetup, as the last check shows.
    zor_setup setup {};
    p.mixer.er_ms[2] = 33.0f;
    p.speaker_setup.fl_map = 0x11;
    engine->getSetup(setup);
    EXPECT_FLOAT_EQ(setup.clarity_er_ms[2], 33.0f);
    EXPECT_EQ(setup.speaker_setup.fl_map, 0x11);
    EXPECT_FLOAT_EQ(engineState().deviceSetup.clarity_er_ms[2], 33.0f);
}

}  // namespace
