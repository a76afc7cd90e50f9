// The analysis library's initialisation, parameter updates and release.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthetic_room_fixture.h"

using analysis_test::short_params;

namespace {

// Alias so the initialisation tests share Library's static records and their release in TearDown.
class Init : public analysis_test::Library {};

// One invalid parameter set: a label for the trace, the change applied to short_params, the
// expected status and the exact stderr text.
struct Refusal {
    const char* what;
    std::function<void(qly_init_params&)> change;
    int status;
    const char* message;
};

TEST_F(Init, RefusesInvalidParametersWithTheirMessagesBeforeChangingAnything)
{
    const std::vector<Refusal> cases = {
        {"rate half a hertz off", [](qly_init_params& p) { p.fs = 44100.5f; }, QLY_ERR_ARG,
         "Error: Invalid sampling frequency 44100.5\n"},
        {"rate 88200", [](qly_init_params& p) { p.fs = 88200.0f; }, QLY_ERR_ARG,
         "Error: Invalid sampling frequency 88200.0\n"},
        {"no microphone", [](qly_init_params& p) { p.num_mics = 0; }, QLY_ERR_MIC_COUNT,
         "Error: Invalid number of mic 0\n"},
        {"33 microphones", [](qly_init_params& p) { p.num_mics = 33; }, QLY_ERR_MIC_COUNT,
         "Error: Invalid number of mic 33\n"},
        {"17 loudspeakers", [](qly_init_params& p) { p.num_spks = 17; }, QLY_ERR_SPK_COUNT,
         "Error: Invalid number of spk 17\n"},
        {"lfe bit 0 with one loudspeaker",
         [](qly_init_params& p) {
             p.num_spks = 1;
             p.lfe_mask = 1;
         },
         QLY_ERR_ARG, "Error: Invalid lfe channel index 0\n"},
        {"no cell", [](qly_init_params& p) { p.num_eq = 0; }, QLY_ERR_EQ_COUNT, "Error: Invalid number of EQ 0\n"},
        {"23 cells", [](qly_init_params& p) { p.num_eq = 23; }, QLY_ERR_EQ_COUNT, "Error: Invalid number of EQ 23\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Sentinels reset on every case; the checks after the call show that a refused init wrote
        // neither field.
        ctx.fs = 1234.0f;  // marks the records as untouched
        ctx.num_eq = 77;
        qly_init_params p = short_params();
        c.change(p);
        // Stderr is captured around the one call so the message is compared exactly, trailing
        // newline included.
        testing::internal::CaptureStderr();
        EXPECT_EQ(qly_init(&ctx, &buf, &p), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(ctx.fs, 1234.0f);
        EXPECT_EQ(ctx.num_eq, 77);
    }
}

TEST_F(Init, RefusesWindowsWithoutATransformSilently)
{
    // 38400 samples > 36000; one sample (0.02 ms at 48 kHz) has no transform.
    for (float ms : {800.0f, 0.02f}) {
        SCOPED_TRACE(ms);
        // Released before each attempt so every refused init starts from freed records.
        qly_free(&ctx, &buf);
        qly_init_params p = short_params();
        p.ir_window_ms = ms;
        testing::internal::CaptureStderr();
        EXPECT_EQ(qly_init(&ctx, &buf, &p), QLY_ERR_ARG);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(Init, AcceptsLfeBitsAboveTheLoudspeakerCount)
{
    qly_init_params p = short_params();
    // Bit 40 lies far above the three loudspeakers; init keeps the mask as given instead of
    // refusing it.
    p.lfe_mask = uint64_t{1} << 40;
    EXPECT_EQ(qly_init(&ctx, &buf, &p), QLY_OK);
    EXPECT_EQ(ctx.lfe_mask, uint64_t{1} << 40);
}

TEST_F(Init, SizesTimingAndResultsAfterInit)
{
    qly_init_params p = short_params(48000.0f, 2, 3);
    p.resp_len = 72000;
    p.silence_len = 24000;
    p.ir_window_ms = 500.0f;
    init(p);
    // 72000 response samples round up to the power of two 131072; ir_len 24000 is both the 500 ms
    // window and silence_len at 48 kHz, and its 32768-point transform gives 32768 / 2 + 1 = 16385
    // bins.
    EXPECT_EQ(ctx.fft_resp.size, 131072);
    EXPECT_EQ(ctx.ir_len, 24000);
    EXPECT_EQ(ctx.fft_ir.size, 32768);
    EXPECT_EQ(ctx.ir_bins, 16385);
    // 3840 and 1920 samples are 80 ms and 40 ms at 48 kHz.
    EXPECT_EQ(ctx.gain_len, 3840);
    EXPECT_EQ(ctx.delay_len, 1920);
    // onset_pos is 120 ms after the sixth harmonic position, rounded to samples; the gain and
    // delay windows both start 480 samples (10 ms) before it.
    EXPECT_EQ(ctx.onset_pos, static_cast<int>(std::lround((buf.harm_pos_ms[5] + 120.0) / 1000.0 * 48000.0)));
    EXPECT_EQ(ctx.gain_start, ctx.onset_pos - 480);
    EXPECT_EQ(ctx.delay_start, ctx.onset_pos - 480);
    // Each harmonic position in ms must equal its sample position converted at 48 kHz.
    for (int h = 0; h < 6; h++) EXPECT_FLOAT_EQ(buf.harm_pos_ms[h], buf.harm_pos[h] * 1000.0f / 48000.0f);
    EXPECT_EQ(ctx.eq_gain, 1.0f);
    EXPECT_EQ(ctx.eq[2][11].freq, 1000.0f);
    EXPECT_EQ(ctx.xover[2].order, 2);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) {
            ASSERT_NE(buf.resp[i][j], nullptr);
            EXPECT_EQ(buf.delay_samples[i][j], QLY_DELAY_NOT_MEASURED);
            EXPECT_TRUE(std::isnan(buf.gain_ratio[i][j]));
        }
    // Only the 2 x 3 microphone-loudspeaker entries get buffers; microphone index 2 and
    // loudspeaker index 3 stay null.
    EXPECT_EQ(buf.resp[2][0], nullptr);
    EXPECT_EQ(buf.resp[0][3], nullptr);
    EXPECT_EQ(buf.max_gain, 1.0f);
    EXPECT_EQ(buf.calibrated, 0);
    // The excitation is zero from resp_len on and its silence is zero too.
    for (int i = 48000; i < 131072; i += 997) EXPECT_EQ(buf.excitation[i], 0.0f) << i;
    EXPECT_EQ(ctx.bands[0].count, ctx.bands[1].count);
    EXPECT_EQ(ctx.bands[0].fraction, 3.0f);
}

TEST_F(Init, GivenExcitationIsKeptAndHarmonicsStillComputed)
{
    qly_init_params p = short_params();
    // The given excitation is exactly resp_len samples long.
    std::vector<float> exc(static_cast<size_t>(p.resp_len));
    for (size_t i = 0; i < exc.size(); i++) exc[i] = std::sin(0.01f * static_cast<float>(i)) * 0.25f;
    p.excitation = exc.data();
    init(p);
    for (size_t i = 0; i < exc.size(); i += 101) ASSERT_EQ(buf.excitation[i], exc[i]);
    int harm[6];
    // qly_make_sweep is called with no output buffer to obtain only the harmonic positions, which
    // init must fill even though it kept the given excitation.
    ASSERT_EQ(qly_make_sweep(nullptr, p.resp_len, harm, p.silence_len, p.fs, p.f_low, p.f_high), QLY_OK);
    for (int h = 0; h < 6; h++) EXPECT_EQ(buf.harm_pos[h], harm[h]);
}

TEST_F(Init, OfflineRenderCheckRefusesRatesAbove48kHz)
{
    init(short_params(96000.0f));
    EXPECT_EQ(qly_audiocalibrate_frame(&ctx), QLY_ERR_ARG);
    // init frees the 96 kHz records itself before setting up the 48 kHz ones.
    init(short_params(48000.0f));
    EXPECT_EQ(qly_audiocalibrate_frame(&ctx), QLY_OK);
}

TEST_F(Init, SecondInstanceLeavesTheGeneratorsWithTheFirst)
{
    // Static like the fixture's records, and freed by the test itself because TearDown frees only
    // ctx and buf.
    static qly_context ctx2;
    static qly_buffers buf2;
    init(short_params(44100.0f));
    qly_init_params p2 = short_params(96000.0f, 1, 1);
    ASSERT_EQ(qly_init(&ctx2, &buf2, &p2), QLY_OK);
    qly_free(&ctx2, &buf2);
    ctx2.fs = 12345.0f;  // the freed instance's memory taken for something else
    // Still running on the first instance (a rate without filter tables would refuse).
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000.0f, 0, 0, 0, 1, 64), QLY_OK);
    qly_free(&ctx, &buf);
    // Freeing the first instance releases the generators even though ctx2 was initialised later,
    // so they are refused until another init.
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000.0f, 0, 0, 0, 1, 64), QLY_ERR_ARG);
    // The next instance initialised takes them.
    ASSERT_EQ(qly_init(&ctx2, &buf2, &p2), QLY_OK);
    EXPECT_EQ(qly_noisegenerator(0, 0, 1000.0f, 0, 0, 0, 1, 64), QLY_OK);
    qly_free(&ctx2, &buf2);
}

TEST_F(Init, FreeTwiceIsSafeAndNullsPointers)
{
    init(short_params());
    qly_free(&ctx, &buf);
    EXPECT_EQ(buf.excitation, nullptr);
    EXPECT_EQ(buf.resp[0][0], nullptr);
    EXPECT_EQ(ctx.fft_resp.cos_table, nullptr);
    // A second free of already released records; the test passes when it simply returns.
    qly_free(&ctx, &buf);
}

TEST_F(Init, MicrophoneCurveInterpolatesAndHoldsTheEnds)
{
    const float freq[3] = {100.0f, 1000.0f, 10000.0f};
    const float db[3] = {2.0f, -4.0f, 6.0f};
    qly_init_params p = short_params();  // N_resp 65536: bin j is j * 0.732421875 Hz
    p.num_mic_points = 3;
    p.mic_freq = freq;
    p.mic_db = db;
    init(p);
    ASSERT_NE(ctx.mic_corr, nullptr);
    // The expected correction inverts the microphone's level: w dB becomes 10^(-w/20), so the 6 dB
    // point gives about 0.501.
    auto factor = [](double w) { return static_cast<float>(std::pow(10.0, -w / 20.0)); };
    struct Bin {
        int j;
        double w;
    };
    const double t750 = (750.0 - 100.0) / 900.0;  // nearest point 1000 Hz, u below it
    const double t1500 = (1500.0 - 1000.0) / 9000.0;
    // Bin 1024 is exactly 750 Hz, t = 650 / 900 ≈ 0.722 between 100 and 1000 Hz; bin 2048 is 1500
    // Hz, t = 500 / 9000 ≈ 0.056 between 1000 and 10000 Hz.
    const std::vector<Bin> bins = {
        {0, 2.0},                                 // below the first point
        {100, 2.0},                               // 73 Hz
        {1024, (1 - t750) * 2.0 + t750 * -4.0},   // 750 Hz
        {2048, (1 - t1500) * -4.0 + t1500 * 6.0}, // 1500 Hz
        {20000, 6.0},                             // 14648 Hz, above the last point
        {32768, 6.0},                             // Nyquist
    };
    // The tolerance of 1e-5 covers float rounding of the interpolated factor.
    for (const Bin& b : bins) EXPECT_NEAR(ctx.mic_corr[b.j], factor(b.w), 1e-5f) << b.j;
}

TEST_F(Init, MicrophoneCurveWithANonFinitePointIsRefused)
{
    // A NaN first frequency used to send the nearest-point search one element
    // before the curve; a NaN level passed into every factor.
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Curve {
        float freq[2], db[2];
    };
    // Each curve puts one non-finite value into a different place: a NaN first frequency, an
    // infinite second frequency, a NaN first level, a negative infinite second level.
    for (const Curve& c : {Curve{{nan, 1000.0f}, {0.0f, 0.0f}}, Curve{{100.0f, inf}, {0.0f, 0.0f}},
                           Curve{{100.0f, 1000.0f}, {nan, 0.0f}}, Curve{{100.0f, 1000.0f}, {0.0f, -inf}}}) {
        SCOPED_TRACE(testing::PrintToString(std::vector<float>{c.freq[0], c.freq[1], c.db[0], c.db[1]}));
        qly_free(&ctx, &buf);
        qly_init_params p = short_params();
        p.num_mic_points = 2;
        p.mic_freq = c.freq;
        p.mic_db = c.db;
        EXPECT_EQ(qly_init(&ctx, &buf, &p), QLY_ERR_ARG);
        // A refused curve must leave no correction table allocated.
        EXPECT_EQ(ctx.mic_corr, nullptr);
    }
}

// One call of qly_updateparams: target channel and cell, the cell and crossover values, trim,
// delay, polarity and the expected status.
struct Update {
    const char* what;
    int channel, cell;
    qly_eq_cell c;
    qly_xover x;
    float trim, delay;
    int polarity;
    int status;
};

TEST_F(Init, UpdateParamsStoresFieldByFieldUntilACheckFails)
{
    init(short_params());
    const qly_eq_cell good{5, 250.0f, -6.0f, 2.0f};
    const qly_xover xo{1, 4, 80.0f, 1, 0, 7, 0};
    const float nan = std::nanf("");
    const std::vector<Update> cases = {
        {"all valid", 1, 3, good, xo, -40.0f, 12.5f, 1, QLY_OK},
        {"gain 25 dB", 1, 3, {7, 300.0f, 25.0f, 2.0f}, xo, 0, 0, 0, QLY_ERR_ARG},
        {"trim 20.5", 1, 3, good, xo, 20.5f, 12.5f, 1, QLY_ERR_ARG},
        {"nan frequency", 1, 3, {6, nan, 1.0f, 1.0f}, xo, 0, 0, 0, QLY_ERR_ARG},
        {"polarity 2", 1, 3, good, xo, 1.0f, 2.0f, 2, QLY_ERR_ARG},
        {"channel 16", 16, 3, good, xo, 0, 0, 0, QLY_ERR_ARG},
        {"channel -1", -1, 3, good, xo, 0, 0, 0, QLY_ERR_ARG},
        {"cell num_eq", 1, 12, good, xo, 0, 0, 0, QLY_ERR_ARG},
        {"crossover order 5", 1, 3, good, {2, 5, 80.0f, 0, 0, 0, 0}, 0, 0, 0, QLY_ERR_ARG},
    };
    // All cases run in order on one context, so whatever each partial failure stored carries into
    // the checks after the loop.
    for (const Update& u : cases) {
        SCOPED_TRACE(u.what);
        EXPECT_EQ(qly_updateparams(&ctx, u.channel, u.cell, &u.c, &u.x, u.trim, u.delay, u.polarity, 3.0f, 25.0f,
                                   -6.0f),
                  u.status);
    }
    // After the sequence above: the last cell update came from "crossover order 5"
    // (cell stored, crossover type stored, order refused).
    const qly_eq_cell& e = ctx.eq[1][3];
    // Type 5 and gain -6 come from the good cell that "crossover order 5" stored before its
    // crossover was refused.
    EXPECT_EQ(e.type, 5);
    EXPECT_EQ(e.gain, -6.0f);
    EXPECT_EQ(ctx.xover[1].type, 2);
    // Order 4 was left by an earlier case's crossover; the refused order 5 is not written.
    EXPECT_EQ(ctx.xover[1].order, 4);
    EXPECT_EQ(ctx.xover[1].lp_off, 1);  // stored as 0/1
    // "polarity 2": trim and delay stored before the polarity check failed.
    EXPECT_EQ(ctx.gain_trim[1], 1.0f);
    EXPECT_EQ(ctx.delay_ms[1], 2.0f);
    EXPECT_EQ(ctx.polarity[1], 1);
    // atten_db 3.0 is the constant passed as the first of the last three arguments of every call.
    EXPECT_EQ(ctx.atten_db[1], 3.0f);
    // 0.501187 is 10^(-6/20), matching the -6 passed as the last argument of every call.
    EXPECT_NEAR(ctx.eq_gain, 0.501187f, 1e-5f);

    // A 25 dB gain: type and frequency are stored, the gain is not.
    const qly_eq_cell loud{7, 300.0f, 25.0f, 2.0f};
    ASSERT_EQ(qly_updateparams(&ctx, 2, 0, &loud, &xo, 0, 0, 0, 0, 0, 0), QLY_ERR_ARG);
    EXPECT_EQ(ctx.eq[2][0].type, 7);
    EXPECT_EQ(ctx.eq[2][0].freq, 300.0f);
    // The gain stays at 0 because the 25 dB check fails before it is written.
    EXPECT_EQ(ctx.eq[2][0].gain, 0.0f);
}

}  // namespace
