// The working mixer as the analysis library takes it, read back from the
// library's parameter block; the EQ type maps and partner searches.
#include "engine_fixture.h"

#include "analysis/kv_biquad.h"
#include "device/zor_params.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using engine_test::EngineTest;

// ---- Type maps -------------------------------------------------------------

TEST(EqTypeMaps, LibraryToDeviceTable)
{
    // The table is indexed by library type, and several library types share one device type: 1, 24
    // and 25 all give 4, and 2, 32 and 33 all give 5. So this direction is not one-to-one.
    const int expected[37] = {0, 4, 5, 2, 3, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                              19, 20, 21, 22, 23, 4, 4, 24, 25, 26, 27, 28, 29, 5, 5, 30, 31, 32};
    // Every library type from 0 through 36 has a device code. Values outside that range return -1
    // instead of being looked up in the table.
    for (int t = 0; t <= 36; ++t)
        EXPECT_EQ(QLYDelegate::qlyLibEqTypeToZor(t), expected[t]) << "library type " << t;
    for (int t : {-1, 37, 1000})
        EXPECT_EQ(QLYDelegate::qlyLibEqTypeToZor(t), -1) << t;
}

TEST(EqTypeMaps, DeviceToLibraryAndBack)
{
    // Device types 0 through 32 map to distinct library types. The library types 24, 25, 32 and 33
    // are skipped, because they only alias other device types.
    const int expected[33] = {0, 5, 3, 4, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29, 30, 31, 34, 35, 36};
    for (int t = 0; t <= 32; ++t) {
        EXPECT_EQ(QLYDelegate::zorEqTypeToQlyLib(t), expected[t]) << "device type " << t;
        // The round trip from device to library and back must return t, because each device type
        // has one library representative. The reverse trip fails for aliased library types:
        // library 25 gives device 4, which gives library 1, as the next two checks show.
        EXPECT_EQ(QLYDelegate::qlyLibEqTypeToZor(QLYDelegate::zorEqTypeToQlyLib(t)), t);
    }
    EXPECT_EQ(QLYDelegate::qlyLibEqTypeToZor(25), 4);
    EXPECT_EQ(QLYDelegate::zorEqTypeToQlyLib(4), 1);
    // 33 is one past the last device type, and it is rejected with -1 like the other out-of-range
    // values.
    for (int t : {-1, 33, 99})
        EXPECT_EQ(QLYDelegate::zorEqTypeToQlyLib(t), -1) << t;
}

TEST(EqTypeMaps, TwoCellPairs)
{
    // These are the first types of the two-cell pairs. The partner of each is the next type
    // number.
    const int firsts[] = {9, 11, 14, 16, 20, 22, 24, 28, 30, 32};
    int pairs = 0;
    // The scan starts one below and ends one above the valid type range, so out-of-range input
    // must give no pair rather than a spurious one.
    for (int t = -1; t <= 37; ++t) {
        const int second = QLYDelegate::getSecondEqType(t);
        if (second >= 0) {
            ++pairs;
            EXPECT_EQ(second, t + 1);
            EXPECT_EQ(QLYDelegate::getFirstEqType(second), t);
        }
    }
    // The count proves that getSecondEqType answers for exactly these ten first types and for no
    // other value in the scanned range.
    EXPECT_EQ(pairs, (int) std::size(firsts));
    for (int t : firsts)
        EXPECT_EQ(QLYDelegate::getSecondEqType(t), t + 1) << t;
    // A first type has no first type of its own (9 opens a pair), and 19 belongs to no pair at
    // all.
    EXPECT_EQ(QLYDelegate::getFirstEqType(9), -1);
    EXPECT_EQ(QLYDelegate::getFirstEqType(19), -1);
}

// ---- Partner searches ----------------------------------------------------------

class Partners : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Every case starts from the default mixer. FreeCells relies on its cells 0 and 1 being
        // free.
        useDefaults();
    }
    // Returns a reference into the working mixer, so assignments through it change what the engine
    // searches.
    qly_eq_cell& cell(int spk, int j) { return project().mixer.eq[spk][j]; }
};

TEST_F(Partners, SecondCellMatchesFrequencyAndGainExactly)
{
    // The aggregate order is type, frequency, gain and Q, matching the fields type, freq, gain and
    // qfct checked later.
    cell(2, 0) = {9, 1000.0f, 3.0f, 1.0f};
    // Type 10 is the partner of type 9, but gain 2 differs from 3, so this cell is no match.
    cell(2, 1) = {10, 1000.0f, 2.0f, 1.0f};
    cell(2, 2) = {10, 1000.0f, 3.0f, 4.0f};   // Q does not matter
    // The search passes cell 1 and finds cell 2, whose frequency and gain equal cell 0's exactly.
    EXPECT_EQ(engine->findSecondCell(2, 0), 2);
    EXPECT_EQ(engine->findFirstCell(2, 2), 0);
    // Cell 1 has the partner type, but its gain differs, so it has no first cell.
    EXPECT_EQ(engine->findFirstCell(2, 1), -1);
    EXPECT_EQ(engine->findSecondCell(2, 2), -1);  // a second cell has no second cell
    EXPECT_EQ(engine->findSecondCell(3, 0), -1);  // another loudspeaker
    EXPECT_EQ(engine->findSecondCell(-1, 0), -1);
    EXPECT_EQ(engine->findSecondCell(2, -1), -1);

    // Only cells below neq are searched.
    project().mixer.neq = 2;
    // With neq at 2, the matching cell 2 falls outside the searched range, so the pair disappears.
    EXPECT_EQ(engine->findSecondCell(2, 0), -1);
}

TEST_F(Partners, FreeCells)
{
    // The value is preset to 99 to show that the out-parameter is written even when only one free
    // cell, or none, is found.
    int second = 99;
    // The return value is the first free index, and second is the next free index after it.
    EXPECT_EQ(engine->findFreeEqCells(0, second), 0);
    EXPECT_EQ(second, 1);
    // Type 5 marks a cell as used. With cells 0 to 8 used, only cell 9 is free, so second gets -1.
    for (int j = 0; j < 9; ++j)
        cell(0, j).type = 5;
    EXPECT_EQ(engine->findFreeEqCells(0, second), 9);
    EXPECT_EQ(second, -1);
    cell(0, 9).type = 5;
    // Once cell 9 is also used no free cell is left, so both results are -1.
    EXPECT_EQ(engine->findFreeEqCells(0, second), -1);
    EXPECT_EQ(second, -1);
}

// ---- The push ---------------------------------------------------------------------

class LibraryPush : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        useDefaults();
        // Four loudspeaker channels match the four-loudspeaker library instance created below.
        project().measurement.nchan_spk = 4;
        initLibrary(4);
    }

    // A short analysis instance with 4 loudspeakers and 12 cells each.
    void initLibrary(int spks)
    {
        EngineState& s = engineState();
        // The struct is value-initialised, so every field not set below is zero.
        qly_init_params p {};
        p.fs = 48000.0f;
        p.num_mics = 1;
        p.num_spks = spks;
        p.resp_len = 24000;
        p.silence_len = 6000;
        p.f_low = 20.0f;
        p.f_high = 24000.0f;
        p.ir_window_ms = 100.0f;
        p.smooth_fraction = 3.0f;
        p.band_density = 6.0f;
        p.num_eq = 12;
        // Frees the instance currently in the engine state before building the new one. This lets
        // a test call initLibrary again with another loudspeaker count. The ASSERT stops the test
        // if the library refuses the parameters.
        qly_free(&s.analysis, &s.analysisBuffers);
        ASSERT_EQ(qly_init(&s.analysis, &s.analysisBuffers, &p), QLY_OK);
    }

    // These helpers read the library's context, which updateLibraryParams writes. mixer() is the
    // working mixer the push reads from.
    static const qly_xover& xo(int spk) { return engineState().analysis.xover[spk]; }
    static const qly_eq_cell& libCell(int spk, int j) { return engineState().analysis.eq[spk][j]; }
    static qly_mixer& mixer() { return project().mixer; }
};

TEST_F(LibraryPush, SubwoofersFollowTheSmallSpeakers)
{
    // Only bit 3 is set, so loudspeaker 3 is the only subwoofer.
    project().measurement.subs = 1u << 3;
    mixer().spk_size[0] = 1;  // SMALL 1
    // Following the OrderCodes table, code 3 gives type 1 of order 4 and code 5 gives type 2 of
    // order 4.
    mixer().cross_over_1_order = 3;
    mixer().cross_over_1_f_Hz = 80.0f;
    mixer().cross_over_2_order = 5;
    mixer().cross_over_2_f_Hz = 110.0f;
    engine->updateLibraryParams(false);
    // With a SMALL 1 as the only small main loudspeaker, the subwoofer takes crossover 1: type 1,
    // order 4, 80 Hz.
    EXPECT_EQ(xo(3).type, 1);
    EXPECT_EQ(xo(3).order, 4);
    EXPECT_EQ(xo(3).freq, 80.0f);
    EXPECT_EQ(xo(0).freq, 80.0f);  // SMALL 1: crossover 1
    EXPECT_EQ(xo(1).type, 0);      // LARGE: none

    // A SMALL 2 loudspeaker as well: the rule of mode 0 chooses crossover 2
    // while crossover 2's low pass is on and below crossover 1's...
    mixer().spk_size[1] = 2;
    // With both small sizes present, the subwoofer switches to crossover 2 at 110 Hz. The SMALL 2
    // loudspeaker 1 also gets 110 Hz.
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(3).type, 2);
    EXPECT_EQ(xo(3).freq, 110.0f);
    EXPECT_EQ(xo(1).freq, 110.0f);

    // ...crossover 1 when its cut-off with the low pass off is not below crossover 2's.
    mixer().cross_over_1_lp_off = 1;
    mixer().cross_over_1_f_Hz = 120.0f;
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(3).freq, 120.0f);
    EXPECT_EQ(xo(3).lp_off, 1);
    // At 100 Hz crossover 1 lies below crossover 2's 110 Hz, so crossover 2 is chosen again.
    mixer().cross_over_1_f_Hz = 100.0f;
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(3).freq, 110.0f);
    // Turning crossover 2's low pass off as well moves the choice back to crossover 1 at 100 Hz.
    mixer().cross_over_2_lp_off = 1;
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(3).freq, 100.0f);

    // Only SMALL 2: crossover 2.
    mixer().spk_size[0] = 0;
    // With loudspeaker 0 back to size 0, SMALL 2 is the only small size, so 110 Hz applies
    // whatever the low-pass flags say.
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(3).freq, 110.0f);
}

TEST_F(LibraryPush, IncludedOnlyLeavesExcludedLoudspeakersOutOfTheMode)
{
    project().measurement.subs = 1u << 3;
    mixer().spk_size[0] = 1;
    mixer().spk_size[1] = 2;
    mixer().cross_over_1_f_Hz = 90.0f;
    mixer().cross_over_2_f_Hz = 110.0f;
    mixer().cross_over_2_lp_off = 1;   // mode 0 would take crossover 1
    // Each mask bit is one loudspeaker. Dropping only the LARGE loudspeaker 2 leaves the mode
    // unchanged, so crossover 1's 90 Hz is used.
    project().main.spk_include = 0b1011;  // loudspeaker 2 left out: nothing changes
    engine->updateLibraryParams(true);
    EXPECT_EQ(xo(3).freq, 90.0f);
    // Dropping bit 0 removes the SMALL 1, so the subwoofer follows crossover 2.
    project().main.spk_include = 0b1010;  // the SMALL 1 left out: only SMALL 2 seen
    engine->updateLibraryParams(true);
    EXPECT_EQ(xo(3).freq, 110.0f);
    // Passing false ignores spk_include, so every loudspeaker counts again and 90 Hz returns.
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(3).freq, 90.0f);
}

TEST_F(LibraryPush, CopyTargetsTakeTheSourceSizeAndStayOutOfTheMode)
{
    qly_measurement_settings& m = project().measurement;
    m.subs = 1u << 3;
    m.ch_cp_src[0] = 1;
    // The mask has bits 1 and 2 set and the source is 1. Only loudspeaker 2 is treated as a copy
    // target.
    m.ch_cp[0] = 0b0110;   // loudspeaker 2 copies loudspeaker 1
    mixer().spk_size[1] = 2;
    mixer().spk_size[2] = 1;  // ignored: a copy target
    mixer().cross_over_2_f_Hz = 150.0f;
    engine->updateLibraryParams(false);
    // The target takes its source's SMALL 2 size, and with it crossover 2's 150 Hz, despite its
    // own size 1.
    EXPECT_EQ(xo(2).freq, 150.0f);
    EXPECT_EQ(xo(3).freq, 150.0f);  // only SMALL 2 seen: mode 2

    // Even as LARGE in the mixer, the target still follows its source's size.
    mixer().spk_size[2] = 0;
    engine->updateLibraryParams(false);
    EXPECT_EQ(xo(2).freq, 150.0f);
}

TEST_F(LibraryPush, OrderCodes)
{
    struct Case { int code, type, order; float freq; };
    // Codes 1 to 3 give type 1 with orders 2, 3 and 4. Codes 4 and 5 give type 2 with orders 2 and
    // 4. Code 0 gives type 0, and the frequency is then 100 Hz instead of 85 Hz.
    const Case cases[] = {{0, 0, 2, 100.0f}, {1, 1, 2, 85.0f}, {2, 1, 3, 85.0f},
                          {3, 1, 4, 85.0f}, {4, 2, 2, 85.0f}, {5, 2, 4, 85.0f}};
    mixer().spk_size[0] = 1;
    mixer().cross_over_1_f_Hz = 85.0f;
    // The inversion and high-pass-off flags must pass through unchanged for every code, including
    // code 0.
    mixer().cross_over_1_lp_inv = 1;
    mixer().cross_over_1_hp_off = 1;
    for (const Case& c : cases) {
        mixer().cross_over_1_order = c.code;
        engine->updateLibraryParams(false);
        EXPECT_EQ(xo(0).type, c.type) << "code " << c.code;
        EXPECT_EQ(xo(0).order, c.order) << "code " << c.code;
        EXPECT_EQ(xo(0).freq, c.freq) << "code " << c.code;
        EXPECT_EQ(xo(0).lp_inv, 1) << "code " << c.code;
        EXPECT_EQ(xo(0).hp_off, 1) << "code " << c.code;
    }
    // A LARGE loudspeaker gets no crossover and no flags at all.
    EXPECT_EQ(xo(1).type, 0);
    // A loudspeaker without a crossover reports 100 Hz, the same value code 0 gives.
    EXPECT_EQ(xo(1).freq, 100.0f);
    EXPECT_EQ(xo(1).lp_inv, 0);
    EXPECT_EQ(xo(1).hp_off, 0);
}

TEST_F(LibraryPush, CellsToneSlotsTrimsAndAttenuation)
{
    qly_mixer& m = mixer();
    // Cell 4 of loudspeaker 1 must reach the library field by field.
    m.eq[1][4] = {5, 250.0f, -3.0f, 2.5f};
    m.gain_trim[1] = -2.0f;
    m.delay_trim[1] = 1.25f;
    m.polarity[1] = 1;
    m.bass_freq = 90.0f;
    m.bass_gain = 4.0f;
    m.treble_freq = 7000.0f;
    m.treble_gain = -2.0f;
    // The subwoofer attenuation checked below is the mixer overhead minus the measurement
    // overhead: 6 − 2 = 4 dB.
    m.sub_overhead_dB = 6.0f;
    project().measurement.sub_overhead_dB = 2.0f;
    project().measurement.subs = 1u << 3;

    // With tone control off, the library's last two cells (10 and 11 of twelve) are neutral: type
    // 0, 2000 Hz, 0 dB, Q 2.
    m.apply_tc = 0;
    engine->updateLibraryParams(false);
    const qly_context& ctx = engineState().analysis;
    EXPECT_EQ(libCell(1, 4).type, 5);
    EXPECT_EQ(libCell(1, 4).freq, 250.0f);
    EXPECT_EQ(libCell(1, 4).gain, -3.0f);
    EXPECT_EQ(libCell(1, 4).qfct, 2.5f);
    for (int j : {10, 11}) {
        EXPECT_EQ(libCell(1, j).type, 0) << j;
        EXPECT_EQ(libCell(1, j).freq, 2000.0f) << j;
        EXPECT_EQ(libCell(1, j).gain, 0.0f) << j;
        EXPECT_EQ(libCell(1, j).qfct, 2.0f) << j;
    }
    EXPECT_EQ(ctx.gain_trim[1], -2.0f);
    EXPECT_EQ(ctx.delay_ms[1], 1.25f);
    EXPECT_EQ(ctx.polarity[1], 1);
    // Loudspeaker 1 is not a subwoofer and gets 0 dB. Only loudspeaker 3 gets the 4 dB.
    EXPECT_EQ(ctx.atten_db[1], 0.0f);
    EXPECT_EQ(ctx.atten_db[3], 4.0f);

    // With tone control on, cell 10 takes the bass as type 3 and cell 11 the treble as type 4,
    // each with the mixer's frequency and gain.
    m.apply_tc = 1;
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(1, 10).type, 3);
    EXPECT_EQ(libCell(1, 10).freq, 90.0f);
    EXPECT_EQ(libCell(1, 10).gain, 4.0f);
    EXPECT_EQ(libCell(1, 11).type, 4);
    EXPECT_EQ(libCell(1, 11).freq, 7000.0f);
    EXPECT_EQ(libCell(1, 11).gain, -2.0f);
}

TEST_F(LibraryPush, ARefusedValueIsReportedAndThePushGoesOn)
{
    // A refused value makes qly_updateparams fail with -3.
    mixer().gain_trim[0] = 25.0f;   // above the library's 20 dB
    mixer().eq[2][0] = {5, 500.0f, 1.0f, 1.0f};
    testing::internal::CaptureStderr();
    engine->updateLibraryParams(false);
    const std::string err = testing::internal::GetCapturedStderr();
    // The message must be written to standard error and begin with ": Error" at position 0.
    EXPECT_NE(err.find(": Error in qly_updateparams (err = -3)!\n"), std::string::npos) << err;
    EXPECT_EQ(err.rfind(": Error", 0), 0u) << err;
    // Even though the call failed, the cells were still copied into the library.
    EXPECT_EQ(libCell(2, 0).type, 5);
    EXPECT_EQ(libCell(2, 0).freq, 500.0f);
}

TEST_F(LibraryPush, SelectedCellBypassReachesLinkedCellsButNotTheWorkingMixer)
{
    qly_mixer& m = mixer();
    m.eq[0][2] = {5, 1000.0f, 3.0f, 1.0f};
    m.eq[1][5] = {5, 1000.0f, 3.0f, 1.0f};
    m.eq[3][0] = {5, 1000.0f, 3.0f, 1.0f};
    // Sharing group number 7 links the three cells across loudspeakers 0, 1 and 3.
    m.groups[0][2] = m.groups[1][5] = m.groups[3][0] = 7;
    m.eq[1][6] = {5, 400.0f, 3.0f, 1.0f};   // not linked
    qly_main_settings& main = project().main;
    // Selecting loudspeaker 0, cell 2 with bypass on sets every cell of its group to type 0 in the
    // library.
    main.spk_select = 0;
    main.eq_select = 2;
    main.eq_select_bypass = 1;
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(0, 2).type, 0);
    EXPECT_EQ(libCell(1, 5).type, 0);
    EXPECT_EQ(libCell(3, 0).type, 0);
    // Cell 6 is outside group 7 and keeps its type.
    EXPECT_EQ(libCell(1, 6).type, 5);
    // The working mixer still holds type 5, so the bypass exists only in the pushed copy.
    EXPECT_EQ(m.eq[1][5].type, 5);

    main.eq_select_bypass = 0;
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(1, 5).type, 5);

    // A low- or high-pass cell is never bypassed.
    m.eq[0][2].type = 1;
    main.eq_select_bypass = 1;
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(0, 2).type, 1);
    EXPECT_EQ(libCell(1, 5).type, 5);
}

TEST_F(LibraryPush, TwoCellPairsAreBypassedWholeOrNotAtAll)
{
    qly_mixer& m = mixer();
    // Types 9 and 10 with equal frequency and gain form a pair, in the same way findSecondCell
    // matches them.
    m.eq[0][0] = {9, 1000.0f, 3.0f, 1.0f};
    m.eq[0][3] = {10, 1000.0f, 3.0f, 1.0f};
    project().main.spk_select = 0;
    project().main.eq_select = 0;
    project().main.eq_select_bypass = 1;
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(0, 0).type, 0);
    EXPECT_EQ(libCell(0, 3).type, 0);

    // Selecting the second cell bypasses its first cell too.
    project().main.eq_select = 3;
    // The second cell reaches cell 0 through the first-cell search.
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(0, 0).type, 0);
    EXPECT_EQ(libCell(0, 3).type, 0);

    // Without its partner a cell stays as it is.
    m.eq[0][3].gain = 2.0f;
    project().main.eq_select = 0;
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(0, 0).type, 9);
    EXPECT_EQ(libCell(0, 3).type, 10);
}

TEST_F(LibraryPush, NothingIsPushedBeyondTheLibrarysLoudspeakers)
{
    // The library is rebuilt with two loudspeakers. Loudspeaker 3's cell stays zeroed because the
    // push stops at the library's loudspeaker count.
    initLibrary(2);
    mixer().eq[3][0] = {5, 500.0f, 1.0f, 1.0f};
    engine->updateLibraryParams(false);
    EXPECT_EQ(libCell(3, 0).type, 0);
    EXPECT_EQ(libCell(3, 0).freq, 0.0f);
}

// ---- Conversions ------------------------------------------------------------------

TEST(Conversions, PowerToDb)
{
    // The conversion is 10·log10 of power: 100 gives 20 dB and 1e-3 gives −30 dB. Zero and
    // negative inputs give the floor of −200 dB instead of a non-finite value.
    const float in[] = {0.0f, 1.0f, 100.0f, -5.0f, 1e-3f};
    float out[5];
    QLYDelegate::powerToDb(in, out, 5);
    EXPECT_FLOAT_EQ(out[0], -200.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 20.0f);
    EXPECT_FLOAT_EQ(out[3], -200.0f);
    EXPECT_FLOAT_EQ(out[4], -30.0f);
}

TEST_F(Partners, CoefficientTextIsTheDevicesDesignAt48kHz)
{
    cell(1, 2) = {5, 1000.0f, 6.0f, 2.0f};   // library bell = device type 1
    kv_biquad bq;
    // The expected text comes from designing device type 1 at 48 kHz with the cell's frequency,
    // gain and Q.
    kv_biquad_design(&bq, 1000.0f, 6.0f, 2.0f, 48000.0f, 1);
    char expected[256];
    // The text is two lines, each indented four spaces with three %f values. The first line holds
    // a leading 1.0, a1 and a2; the second holds b0, b1 and b2.
    std::snprintf(expected, sizeof expected, "    %f, %f, %f\n    %f, %f, %f\n", 1.0, bq.a1, bq.a2, bq.b0, bq.b1,
                  bq.b2);
    EXPECT_STREQ(engine->getEqCoefficientText(1, 2), expected);
    // A non-zero a1 keeps this case from passing trivially as the unity section.
    EXPECT_NE(bq.a1, 0.0f);

    // A type without a device code counts as off: the unity section.
    cell(1, 2).type = 50;
    EXPECT_STREQ(engine->getEqCoefficientText(1, 2),
                 "    1.000000, 0.000000, 0.000000\n    1.000000, 0.000000, 0.000000\n");
    // An invalid loudspeaker index gives an empty string.
    EXPECT_STREQ(engine->getEqCoefficientText(-1, 0), "");
}

// ---- Processing flags on the simulated device ----------------------------------------

class ProcessingFlags : public engine_test::SimEngineTest
{
protected:
    void SetUp() override
    {
        SimEngineTest::SetUp();
        useDefaults();
    }

    static zor_preset flags()
    {
        zor_preset p {};
        // Reads preset 0's flags back from the simulated device. EXPECT is used because ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_EQ(zor_get_preset_flags(engineState().device, &p, 0), ZOR_OK);
        return p;
    }
};

TEST_F(ProcessingFlags, OffThenTheMixersFlags)
{
    openDevice();
    qly_mixer& m = project().mixer;
    m.apply_bm = 1;
    m.apply_eq = 1;
    m.apply_trim = 0;
    m.apply_kestrovan = 1;
    m.apply_tc = 1;

    // Passing true sends every flag as 0, whatever the mixer holds.
    engine->setProcessingFlags(true);
    zor_preset p = flags();
    EXPECT_EQ(p.bmgt + p.eq + p.trim + p.immersive_audio + p.tone_control, 0);

    // Passing false sends the mixer's apply_* flags, and apply_kestrovan arrives as
    // immersive_audio.
    engine->setProcessingFlags(false);
    p = flags();
    EXPECT_EQ(p.bmgt, 1);
    EXPECT_EQ(p.eq, 1);
    EXPECT_EQ(p.trim, 0);
    EXPECT_EQ(p.immersive_audio, 1);
    EXPECT_EQ(p.tone_control, 1);
}

TEST_F(ProcessingFlags, OfflineNothingIsSent)
{
    // Without openDevice the engine is offline. The empty log shows that nothing was sent.
    zorsim::clear_log();
    engine->setProcessingFlags(true);
    EXPECT_TRUE(zorsim::log().empty());
}

}  // namespace
