// The simulated unit holds the tuning the engine shows after sequences of
// operations that change what a loudspeaker entry means: a new connector map,
// a hidden loudspeaker, a shared delay, "Disable", a band selection on a
// hidden second cell, the "Before" comparison, an import and the clarity fit.
#include "engine_fixture.h"
#include "measured_fixture.h"

#include "device/zor_params.h"
#include "device/zor_transfer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using engine_test::MeasuredEngineTest;
using engine_test::OnlineEngineTest;

// One output connector as the unit holds it.
struct Output
{
    float gain = 0.0f, delay = 0.0f;
    int polarity = 0;
    zor_eq eq[ZOR_NUM_EQ] {};
};

Output outputOf(int connector)
{
    Output o;
    zor_device* dev = engineState().device;
    const auto c = static_cast<unsigned>(connector);
    EXPECT_EQ(zor_get_output_gain(dev, &o.gain, c), ZOR_OK);
    EXPECT_EQ(zor_get_output_delay(dev, &o.delay, c), ZOR_OK);
    EXPECT_EQ(zor_get_output_polarity(dev, &o.polarity, c), ZOR_OK);
    for (unsigned k = 0; k < ZOR_NUM_EQ; ++k)
        EXPECT_EQ(zor_get_eq(dev, &o.eq[k], c, k), ZOR_OK);
    return o;
}

class DeviceSync : public OnlineEngineTest
{
protected:
    static qly_mixer& mixer() { return project().mixer; }
    static int connectorOf(int spk) { return project().measurement.chmap_spk[spk]; }

    // Loudspeaker spk's trims as the unit holds them on its connector.
    static void expectTrims(int spk, float gain, float delay, int polarity)
    {
        const Output o = outputOf(connectorOf(spk));
        EXPECT_NEAR(o.gain, gain, 0.03) << "loudspeaker " << spk;
        EXPECT_NEAR(o.delay, delay, 0.006) << "loudspeaker " << spk;
        EXPECT_EQ(o.polarity, polarity) << "loudspeaker " << spk;
    }

    static int unitCellType(int spk, int cell) { return outputOf(connectorOf(spk)).eq[cell].type; }

    // As the EQ panel does: the engine's copy first, then setMainSettings.
    void select(int spk, int cell, int bypass)
    {
        qly_main_settings& main = engine->projectImage.main;
        main.spk_select = spk;
        engine->setMainSettings(main);
        main.eq_select = cell;
        main.eq_select_bypass = bypass;
        engine->setMainSettings(main);
    }

    void beforeAfter()
    {
        engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdBeforeAfter));
    }
};

TEST_F(DeviceSync, ANewConnectorMapSendsValuesThatEqualTheOldConnectorsOnes)
{
    qly_mixer m = mixer();
    m.gain_trim[0] = -6.0f;
    m.delay_trim[0] = 1.5f;
    m.polarity[0] = 1;
    m.eq[0][0] = qly_eq_cell {5, 400.0f, -3.0f, 2.0f};
    engine->setMixer(m, false);

    // Loudspeakers 0 and 1 swap connectors; their values stay with them.
    std::swap(project().measurement.chmap_spk[0], project().measurement.chmap_spk[1]);
    engine->projectImage.measurement = project().measurement;
    engine->setMixer(m, false);
    expectTrims(0, -6.0f, 1.5f, 1);
    expectTrims(1, 0.0f, 0.0f, 0);
    EXPECT_EQ(unitCellType(0, 0), QLYDelegate::qlyLibEqTypeToZor(5));
    EXPECT_EQ(unitCellType(1, 0), 0);
}

TEST_F(DeviceSync, TheSharedDelayIsComparedWithTheDelayLastSent)
{
    // Loudspeaker 1's own delay and loudspeaker 0's, each followed by the other state.
    const struct
    {
        int sharedFirst;
        float delay0, delay1;
    } cases[] = {{0, 0.0f, 12.43f}, {1, 6.23f, 0.0f}};
    for (const auto& c : cases) {
        qly_mixer m = mixer();
        m.delay_trim[0] = c.delay0;
        m.delay_trim[1] = c.delay1;
        m.ch2_uses_ch1_del = c.sharedFirst;
        engine->setMixer(m, false);
        m.ch2_uses_ch1_del = 1 - c.sharedFirst;
        if (c.sharedFirst)
            m.delay_trim[0] = 0.0f;
        engine->setMixer(m, false);
        expectTrims(1, 0.0f, m.ch2_uses_ch1_del ? m.delay_trim[0] : m.delay_trim[1], 0);
    }
}

TEST_F(DeviceSync, ALoudspeakerHiddenByASmallerCountGetsTheTuningWhenItComesBack)
{
    qly_mixer m = mixer();
    m.delay_trim[3] = 0.93f;
    engine->setMixer(m, false);

    qly_measurement_settings meas = project().measurement;
    const int count = meas.nchan_spk;
    meas.nchan_spk = 2;
    ui.expectTask("Processing Data...");
    engine->setMeasurementSettings(meas);
    m.delay_trim[3] = 0.0f;
    engine->setMixer(m, false);   // goes out for loudspeakers 0 and 1 only
    expectTrims(3, 0.0f, 0.93f, 0);

    meas = project().measurement;
    meas.nchan_spk = count;
    ui.expectTask("Processing Data...");
    engine->setMeasurementSettings(meas);
    expectTrims(3, 0.0f, 0.0f, 0);
}

// Two loudspeakers that a larger count brings back onto one connector: the
// unit ends with the values of the later one, also when the engine knew the
// connector through both before the earlier one changed.
TEST_F(DeviceSync, TwoLoudspeakersBroughtBackOntoOneConnectorLeaveTheLatersValues)
{
    const auto connect = [this](int spk, int connector) {
        project().measurement.chmap_spk[spk] = connector;
        engine->projectImage.measurement.chmap_spk[spk] = connector;
    };
    const auto count = [this](int n) {
        qly_measurement_settings meas = project().measurement;
        meas.nchan_spk = n;
        ui.expectTask("Processing Data...");
        engine->setMeasurementSettings(meas);
    };
    connect(5, 6);
    connect(6, 5);
    count(7);
    count(5);
    // Loudspeaker 6 now on loudspeaker 5's connector (as a set with another
    // map leaves it); the engine's knowledge of the unit follows.
    connect(6, 6);
    qly_mixer m = mixer();
    engine->setMixer(m, false);
    m.eq[5][0] = qly_eq_cell {5, 400.0f, -3.0f, 2.0f};
    engine->setMixer(m, false);   // loudspeaker 5 is outside the count: nothing goes out for it
    ASSERT_EQ(outputOf(6).eq[0].type, 0);

    count(7);
    EXPECT_EQ(outputOf(6).eq[0].type, 0);
}

TEST_F(DeviceSync, DisableFollowsTheBandItAppliesTo)
{
    qly_mixer m = mixer();
    m.eq[0][0] = qly_eq_cell {5, 300.0f, 4.0f, 2.0f};
    m.eq[0][1] = qly_eq_cell {5, 3000.0f, -4.0f, 2.0f};
    engine->setMixer(m, false);
    const int bell = QLYDelegate::qlyLibEqTypeToZor(5);

    select(0, 0, 1);
    EXPECT_EQ(unitCellType(0, 0), 0);

    // The menu's "Select" with "Disable" ticked: the new band is the one off.
    engine->projectImage.main.eq_select = 1;
    engine->setMainSettings(engine->projectImage.main);
    EXPECT_EQ(unitCellType(0, 0), bell);
    EXPECT_EQ(unitCellType(0, 1), 0);

    // A band clicked on the graph clears "Disable": both bands play.
    engine->selectEq(0);
    EXPECT_EQ(project().main.eq_select_bypass, 0);
    EXPECT_EQ(unitCellType(0, 0), bell);
    EXPECT_EQ(unitCellType(0, 1), bell);
}

TEST_F(DeviceSync, TheSelectionNeverRestsOnASecondCell)
{
    // Cells 0 and 1: a 24 dB/oct high pass in preset 0, two bells in the default configuration.
    qly_mixer pass = mixer();
    pass.eq[0][0] = qly_eq_cell {30, 80.0f, 0.0f, 2.0f};
    pass.eq[0][1] = qly_eq_cell {31, 80.0f, 0.0f, 2.0f};
    project().presets[0] = pass;
    project().main.preset_on[0] = 1;
    qly_mixer bells = mixer();
    bells.eq[0][0] = qly_eq_cell {5, 300.0f, 4.0f, 2.0f};
    bells.eq[0][1] = qly_eq_cell {5, 3000.0f, -4.0f, 2.0f};
    engine->setMixer(bells, false);
    select(0, 1, 0);

    engine->selectPreset(0);
    EXPECT_EQ(project().main.eq_select, 0);
    EXPECT_EQ(engine->projectImage.main.eq_select, 0);

    // A second cell handed to the editor stands for its band: the pair moves whole.
    engine->setEqFreqGain(0, 120.0f, 0.0f, 1, true);
    EXPECT_EQ(mixer().eq[0][0].freq, 120.0f);
    EXPECT_EQ(mixer().eq[0][1].freq, 120.0f);
    engine->selectEq(1);
    EXPECT_EQ(project().main.eq_select, 0);

    // Deleting through the second cell frees both.
    engine->deleteEq(0, 1);
    EXPECT_EQ(mixer().eq[0][0].type, 0);
    EXPECT_EQ(mixer().eq[0][1].type, 0);
}

// Found by the stateful test: linking a band again to a loudspeaker that
// holds its copy made a second copy there, and a move then split a pair.
TEST_F(DeviceSync, LinkingToALoudspeakerThatHoldsTheCopyAddsNothing)
{
    engine->newEq(0, 16, 0.02f);   // High Shelving (24dB/oct): two cells
    for (int j = 1; j < project().measurement.nchan_spk; ++j)
        engine->linkEq(0, 0, j);
    const qly_mixer linked = mixer();
    engine->linkEq(0, 0, 3);
    EXPECT_EQ(std::memcmp(&mixer(), &linked, sizeof linked), 0);
    engine->setEqFreqGain(0, 1866.0f, -17.9f, 0, true);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(mixer().eq[3][k].freq, k < 2 ? 1866.0f : linked.eq[3][k].freq) << k;
}

TEST_F(DeviceSync, AGroupOfBandsOfOtherTypesKeepsEveryPairWhole)
{
    // A bell and a 24 dB/oct high shelf in one group, as a calibration copy of
    // some loudspeakers from another configuration can leave them.
    qly_mixer m = mixer();
    m.eq[0][0] = qly_eq_cell {5, 300.0f, 2.0f, 2.0f};
    m.eq[1][0] = qly_eq_cell {16, 300.0f, 2.0f, 2.0f};
    m.eq[1][1] = qly_eq_cell {17, 300.0f, 2.0f, 2.0f};
    m.groups[0][0] = m.groups[1][0] = 4;
    engine->setMixer(m, false);
    engine->projectImage.mixer = m;

    engine->setEqFreqGain(0, 500.0f, 3.0f, 0, true);
    EXPECT_EQ(mixer().eq[1][1].freq, 500.0f);
    EXPECT_EQ(mixer().eq[1][1].gain, 3.0f);
    engine->setEqType(0, 7, 0);   // All Pass 1: both lose their second cells
    EXPECT_EQ(mixer().eq[1][1].type, 0);
    engine->setEqType(0, 30, 0);  // High Pass (24dB/oct): both get one
    EXPECT_EQ(engine->findSecondCell(0, 0), 1);
    EXPECT_EQ(engine->findSecondCell(1, 0), 1);
    engine->deleteEq(0, 0);
    for (int spk = 0; spk < 2; ++spk)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(mixer().eq[spk][k].type, 0) << spk << "/" << k;
}

TEST_F(DeviceSync, BandEditsAreRefusedDuringBeforeAndAfterLeavesNoSecondCellSelected)
{
    // Saved: two bells; working: a 24 dB/oct high pass over the same cells.
    qly_mixer m = mixer();
    m.eq[0][0] = qly_eq_cell {5, 300.0f, 4.0f, 2.0f};
    m.eq[0][1] = qly_eq_cell {5, 3000.0f, -4.0f, 2.0f};
    engine->setMixer(m, false);
    engine->updateSavedState();
    engine->hasSavedState = true;
    m.eq[0][0] = qly_eq_cell {30, 80.0f, 0.0f, 2.0f};
    m.eq[0][1] = qly_eq_cell {31, 80.0f, 0.0f, 2.0f};
    engine->setMixer(m, false);
    engine->projectImage.mixer = m;

    beforeAfter();
    ASSERT_TRUE(engine->beforeActive);
    const qly_mixer shown = mixer();
    engine->selectEq(1);   // the saved bell at 3 kHz
    engine->newEq(0, 5, 1.0f);
    engine->deleteEq(0, 0);
    engine->pasteEq(0);
    EXPECT_EQ(std::memcmp(&mixer(), &shown, sizeof shown), 0);

    beforeAfter();
    ASSERT_FALSE(engine->beforeActive);
    EXPECT_EQ(std::memcmp(&mixer(), &m, sizeof m), 0);
    EXPECT_EQ(project().main.eq_select, 0);
    EXPECT_EQ(unitCellType(0, 0), QLYDelegate::qlyLibEqTypeToZor(30));
}

TEST_F(DeviceSync, ANewSetUpDuringBeforeBringsTheKeptTuningBack)
{
    engine->updateSavedState();
    engine->hasSavedState = true;
    qly_mixer m = mixer();
    m.gain_trim[0] = -4.0f;
    engine->setMixer(m, false);
    engine->projectImage.mixer = m;
    beforeAfter();
    ASSERT_TRUE(engine->beforeActive);

    qly_measurement_settings meas = project().measurement;
    meas.nchan_spk = 2;
    ui.expectTask("Processing Data...");
    engine->setMeasurementSettings(meas);
    EXPECT_FALSE(engine->beforeActive);
    EXPECT_FLOAT_EQ(mixer().gain_trim[0], -4.0f);
    EXPECT_FLOAT_EQ(engine->projectImage.mixer.gain_trim[0], -4.0f);
    expectTrims(0, -4.0f, mixer().delay_trim[0], mixer().polarity[0]);
}

TEST_F(DeviceSync, AnImportDuringBeforeEndsTheComparisonAndSendsTheImportedTuning)
{
    const juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("zor-sync-" + juce::String(static_cast<int>(getpid())), "");
    ASSERT_TRUE(dir.createDirectory());
    const juce::File zor = dir.getChildFile("tuning.zor");

    qly_mixer m = mixer();
    m.gain_trim[2] = -7.5f;
    engine->setMixer(m, false);
    ui.expectFile(zor::ui::FileMode::Save, "Export config data as...").answer(zor.getFullPathName().toStdString());
    ASSERT_TRUE(engine->exportZor());
    m.gain_trim[2] = -1.0f;
    engine->setMixer(m, false);
    engine->updateSavedState();
    engine->hasSavedState = true;
    m.gain_trim[2] = -3.0f;
    engine->setMixer(m, false);

    beforeAfter();
    ASSERT_TRUE(engine->beforeActive);
    ui.expectFile(zor::ui::FileMode::Open, "Please select measurement data...")
        .answer(zor.getFullPathName().toStdString());
    ui.expectTask("Sending data to Zor...");
    engine->importZor();
    EXPECT_FALSE(engine->beforeActive);
    EXPECT_FLOAT_EQ(mixer().gain_trim[2], -7.5f);
    expectTrims(2, -7.5f, mixer().delay_trim[2], mixer().polarity[2]);
    dir.deleteRecursively();
}

TEST_F(DeviceSync, ASetUpTheAnalysisRefusesIsNotKept)
{
    qly_measurement_settings meas = project().measurement;
    const qly_measurement_settings before = meas;
    // A new count with the first loudspeaker a subwoofer, which the analysis refuses.
    meas.nchan_spk = 3;
    meas.subs = 1;
    ui.expectBox("Alert", "The measurement settings are not valid for the analysis. The previous settings are kept.")
        .press("OK");
    engine->setMeasurementSettings(meas);
    EXPECT_EQ(std::memcmp(&project().measurement, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&engine->projectImage.measurement, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&meas, &before, sizeof before), 0);
}

// A measured room, with the unit connected afterwards.
class ClarityFitSync : public MeasuredEngineTest
{
};

TEST_F(ClarityFitSync, ANewImpulseResponseWindowDuringBeforeBringsTheKeptTuningBack)
{
    ASSERT_NO_FATAL_FAILURE(measure(engine_test::MeasuredSetup {}));
    ASSERT_NO_FATAL_FAILURE(openDevice());
    engine->sendToZor(false);
    engine->updateSavedState();
    engine->hasSavedState = true;
    qly_mixer m = project().mixer;
    m.gain_trim[1] = -4.0f;
    engine->setMixer(m, false);
    engine->projectImage.mixer = m;
    engine->perform(juce::ApplicationCommandTarget::InvocationInfo(QLYDelegate::cmdBeforeAfter));
    ASSERT_TRUE(engine->beforeActive);
    ASSERT_EQ(project().mixer.gain_trim[1], 0.0f);

    qly_main_settings main = engine->projectImage.main;
    main.ir_len_max_ms = 150.0f;
    ui.expectTask("Processing Data...");
    engine->setMainSettings(main);
    EXPECT_FALSE(engine->beforeActive);
    EXPECT_EQ(project().main.ir_len_max_ms, 150.0f);
    EXPECT_EQ(std::memcmp(&project().mixer, &m, sizeof m), 0);
    EXPECT_EQ(std::memcmp(&engine->projectImage.mixer, &m, sizeof m), 0);
    float gain = 0.0f;
    ASSERT_EQ(zor_get_output_gain(engineState().device, &gain, static_cast<unsigned>(project().measurement.chmap_spk[1])),
              ZOR_OK);
    EXPECT_NEAR(gain, -4.0f, 0.03);
}

TEST_F(ClarityFitSync, TheFittedRoomReachesTheUnitWithoutTheDepthEngine)
{
    engine_test::MeasuredSetup setup;
    setup.path = [](int, int) {
        engine_test::KnownPath p;
        float g = 1.0f;
        for (int k = 1; k <= 18; ++k) {
            g *= 0.8f;
            p.reflections.push_back(engine_test::KnownTap {480 * k, k % 2 ? g : -g});
        }
        return p;
    };
    ASSERT_NO_FATAL_FAILURE(measure(setup));
    ASSERT_NO_FATAL_FAILURE(openDevice());
    engine->sendToZor(false);

    qly_view_clarity v {};
    v.spk_include = 0x7;
    v.mic = 2;
    v.band = 1;
    v.ir_stop_ms = 200.0f;
    engine->setClaritySettings(v, true);
    int points = 0;
    QLYDelegate::ViewCurves curves;
    engine->computeClarityPlot(points, curves);
    ASSERT_FALSE(engine->claritySettingsFlag);

    float gain = 0.0f, rt60 = 0.0f;
    ASSERT_EQ(zor_get_clarity_reverb_gain(engineState().device, &gain, 1), ZOR_OK);
    ASSERT_EQ(zor_get_clarity_rt60(engineState().device, &rt60, 1), ZOR_OK);
    EXPECT_NEAR(gain, project().mixer.r_gain_dB[1], 0.1);
    EXPECT_NEAR(rt60, project().mixer.r_rt60_ms[1], 1.0);
}

}  // namespace
