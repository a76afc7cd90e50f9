// The Time Domain, Distortion and Clarity views and the auralization's response
// windows computed from a measurement of known responses, and what every view
// does when it is not marked or when the analysis library fails.
#include "measured_fixture.h"

#include "analysis/qly_clarity.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using engine_test::KnownPath;
using engine_test::KnownTap;
using engine_test::MeasuredEngineTest;
using engine_test::MeasuredSetup;
using Curves = QLYDelegate::ViewCurves;

class TimePlots : public MeasuredEngineTest
{
protected:
    // When no path is given (nullptr), the setup keeps its default path.
    void measureWith(int spks, int mics, uint64_t subs, std::function<KnownPath(int, int)> path = nullptr)
    {
        MeasuredSetup setup;
        setup.spks = spks;
        setup.mics = mics;
        setup.subs = subs;
        if (path)
            setup.path = path;
        measure(setup);
    }

    // Mode 0 computes the view itself. The tests below use modes 2 to 5 for the auralization's
    // windows.
    Curves timeDomain(int mode = 0)
    {
        engine->viewDirty[QLYDelegate::viewTimeDomain] = true;
        Curves c;
        engine->computeTimeDomainPlot(mode, c);
        return c;
    }

    Curves distortion()
    {
        engine->viewDirty[QLYDelegate::viewDistortion] = true;
        Curves c;
        engine->computeDistortionPlot(c);
        return c;
    }

    static std::vector<std::string> names(const Curves& c)
    {
        std::vector<std::string> out;
        for (int i = 0; i < c.n; ++i)
            out.emplace_back(c.names[i] != nullptr ? c.names[i] : "(null)");
        return out;
    }

    static qly_view_timedomain& view() { return project().timedomain; }
};

TEST_F(TimePlots, TheViewDecimatesToAboutAThousandPointsKeepingTheLargestMagnitude)
{
    // An inverted loudspeaker: its peaks are negative.
    ASSERT_NO_FATAL_FAILURE(measureWith(1, 1, 0, [](int, int) { return KnownPath {0, -0.8f, {{300, 0.5f}}}; }));
    view().mic = 0;
    view().ir_y_range_dB = 40.0f;
    struct Case
    {
        float stopMs;
        int points;
    };
    // At 48 kHz, 50 ms is 2400 samples, taken in groups of 2 to give 1200 points. 30 ms is 1440
    // samples, kept one per group.
    for (const Case& c : {Case {50.0f, 1200}, Case {30.0f, 1440}}) {
        view().ir_start_ms = 0.0f;
        view().ir_stop_ms = c.stopMs;
        const Curves out = timeDomain();
        ASSERT_EQ(out.n, 1) << c.stopMs;
        EXPECT_EQ(out.points[0], c.points) << c.stopMs;
        EXPECT_FLOAT_EQ(out.range, 40.0f);
        EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewTimeDomain]);

        // Each point is the sample of largest magnitude of its group, sign kept.
        EngineState& s = engineState();
        std::vector<float> raw(QLYDelegate::timeCurvePoints);
        int count = 0;
        // The same window computed directly by the library gives the undecimated samples to
        // compare against.
        ASSERT_EQ(qly_time_plot(&s.analysis, &s.analysisBuffers, 0, 1, 0, -1, c.stopMs, 0.0f, 0.0f, 0, 0, 0,
                                raw.data(), &count),
                  QLY_OK);
        // g is the group size: 2400 / 1200 = 2, or 1440 / 1440 = 1.
        const int g = count / c.points;
        for (int l = 0; l < out.points[0]; ++l) {
            float want = 0.0f;
            for (int k = 0; k < g; ++k)
                if (std::fabs(raw[static_cast<size_t>(l * g + k)]) > std::fabs(want))
                    want = raw[static_cast<size_t>(l * g + k)];
            ASSERT_EQ(out.y[0][l], want) << c.stopMs << " " << l;
        }
        // The inverted loudspeaker's negative peak survives the decimation with its sign.
        EXPECT_LT(*std::min_element(out.y[0], out.y[0] + out.points[0]), -0.1f);
    }
}

TEST_F(TimePlots, TheWindowStartsNoEarlierThanTheResponses)
{
    ASSERT_NO_FATAL_FAILURE(measureWith(1, 1, 0));
    // The onset sits at 2880 samples, so the earliest start is -60 ms.
    engineState().analysis.onset_pos = 2880;   // 60 ms at 48 kHz
    std::vector<std::string> log;
    engine_test::RecordingListener listener("l", log);
    engine->addListener(&listener);
    // A start of -100 ms is raised to -60 ms. A start of -10 ms already lies inside the responses
    // and is kept.
    for (const auto& [start, stored] : {std::pair {-100.0f, -60.0f}, std::pair {-10.0f, -10.0f}}) {
        // Cleared so the check below sees the setter mark the view again.
        engine->viewDirty[QLYDelegate::viewTimeDomain] = false;
        qly_view_timedomain v = view();
        v.ir_start_ms = start;
        v.ir_stop_ms = 20.0f;
        engine->setTimeDomainSettings(v);
        EXPECT_FLOAT_EQ(project().timedomain.ir_start_ms, stored) << start;
        // The clamped start goes into both the working project and the engine's image.
        EXPECT_FLOAT_EQ(engine->projectImage.timedomain.ir_start_ms, stored) << start;
        EXPECT_FLOAT_EQ(project().ir_earliest_ms, -60.0f);
        EXPECT_FLOAT_EQ(project().timedomain.ir_stop_ms, 20.0f);
        EXPECT_TRUE(engine->viewDirty[QLYDelegate::viewTimeDomain]);
    }
    // One notification with code 2 per setter call.
    EXPECT_EQ(log, (std::vector<std::string> {"l:2", "l:2"}));
    engine->removeListener(&listener);
}

TEST_F(TimePlots, SubwoofersAddASumToTheViewButNotToTheAuralizationWindows)
{
    // Eight loudspeakers, the last two subwoofers; each its own delay.
    ASSERT_NO_FATAL_FAILURE(measureWith(8, 2, 0xc0, [](int, int spk) { return KnownPath {20 * spk, 1.0f}; }));
    view().mic = 1;
    view().ir_start_ms = 0.0f;
    view().ir_stop_ms = 20.0f;
    qly_noise_settings& n = project().noise;
    n.auralization_select = 0;
    n.auralization_ir_start_ms = 0.0f;
    n.auralization_ir_stop_ms = 20.0f;
    n.mic_L[0] = 0;
    n.mic_R[0] = 1;
    // The left window uses position 0 and the right uses position 1, with a right delay of 2 ms.
    n.mic_R_delay[0] = 2.0f;

    const Curves view0 = timeDomain(0);
    ASSERT_EQ(view0.n, 9);
    EXPECT_STREQ(view0.names[8], "Sum SUB");
    EXPECT_STREQ(view0.names[6], "S7");
    for (int t = 0; t < view0.points[8]; ++t)
        ASSERT_FLOAT_EQ(view0.y[8][t], view0.y[6][t] + view0.y[7][t]) << t;
    const std::vector<float> shown(view0.y[0], view0.y[0] + view0.points[0]);

    // Cleared to show that the auralization modes leave the view's flag alone.
    engine->viewDirty[QLYDelegate::viewTimeDomain] = false;
    for (int mode = 2; mode <= 5; ++mode) {
        Curves c;
        engine->computeTimeDomainPlot(mode, c);
        ASSERT_EQ(c.n, 8) << mode;
        // 20 ms at 48 kHz is 960 samples, and the windows are not decimated.
        EXPECT_EQ(c.points[0], 960) << mode;   // every sample of 20 ms
        EXPECT_STREQ(c.names[7], "S8");
        EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewTimeDomain]) << mode;
    }
    // The view's curves stay as they were.
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), view0.y[0]));

    // The right window moves by the preset's delay when the right position differs.
    Curves left, right;
    // Mode 4 is the left window and mode 5 the right one.
    engine->computeTimeDomainPlot(4, left);
    const std::vector<float> l(left.y[3], left.y[3] + left.points[3]);
    engine->computeTimeDomainPlot(5, right);
    for (int t = 100; t < 700; ++t)
        ASSERT_NEAR(right.y[3][t], l[static_cast<size_t>(t + 96)], 1e-6f) << t;
    n.mic_R[0] = 0;
    // With the same position on both sides the delay does not apply, and the windows are equal.
    engine->computeTimeDomainPlot(5, right);
    for (int t = 0; t < 900; ++t)
        ASSERT_EQ(right.y[3][t], l[static_cast<size_t>(t)]) << t;
}

TEST_F(TimePlots, TheLongWindowShowsRawResponsesWithMarkersOfTheHarmonics)
{
    ASSERT_NO_FATAL_FAILURE(measureWith(2, 1, 0));
    // A -6 dB trim on S2 shows in its curve.
    project().mixer.gain_trim[1] = -6.0f;
    view().mic = 0;
    // large_ir_offset 1 switches the view to the ir_lio_ start, stop and range.
    view().large_ir_offset = 1;
    view().ir_lio_start_ms = -60.0f;
    view().ir_lio_stop_ms = 140.0f;
    view().ir_lio_y_range_dB = 20.0f;
    const Curves c = timeDomain();
    EXPECT_EQ(names(c), (std::vector<std::string> {"S1", "S2", "Fundamental", "Harmonic Distortions 2-7"}));
    ASSERT_EQ(c.n, 4);
    EXPECT_FLOAT_EQ(c.range, 20.0f);
    // The window from -60 to 140 ms spans 200 ms, which is 9600 samples. Groups of 9600 / 1000 = 9
    // samples give 1066 points.
    const int g = 9600 / 1000;
    EXPECT_EQ(c.points[0], 9600 / g);
    // The trim shows on the second loudspeaker.
    const float peak0 = *std::max_element(c.y[0], c.y[0] + c.points[0]);
    const float peak1 = *std::max_element(c.y[1], c.y[1] + c.points[1]);
    // The expected ratio is 10^(-6/20), about 0.501.
    EXPECT_NEAR(peak1 / peak0, std::pow(10.0f, -6.0f / 20.0f), 0.01f);

    // Time 0 at 60 ms into the window; harmonic responses before it.
    const float m = -0.5f * 10.0f;
    // Time 0 lies 60 ms into the window: round(60 * 48 / 9) = 320.
    const int zero = static_cast<int>(std::lround(60.0 * 48.0 / g));
    EXPECT_FLOAT_EQ(c.y[2][zero], m);
    EXPECT_EQ(std::count(c.y[2], c.y[2] + c.points[2], m), 1);
    EXPECT_EQ(std::count(c.y[2], c.y[2] + c.points[2], -10.0f), c.points[2] - 1);
    const qly_buffers& b = engineState().analysisBuffers;
    int inside = 0;
    for (int h = 0; h < QLY_HARMONICS; ++h) {
        // Each harmonic is placed harm_pos_ms before time 0. Only positions inside the curve are
        // counted.
        const long idx = std::lround(-(b.harm_pos_ms[h] * 48.0 / g) + 60.0 * 48.0 / g);
        if (idx >= 0 && idx < c.points[3]) {
            ++inside;
            EXPECT_FLOAT_EQ(c.y[3][idx], m) << h;
        }
    }
    // The harmonics curve has no marker-valued points other than the ones counted.
    EXPECT_EQ(std::count(c.y[3], c.y[3] + c.points[3], m), inside);
}

TEST_F(TimePlots, DistortionListsItsCurvesByType)
{
    ASSERT_NO_FATAL_FAILURE(measureWith(2, 2, 0));
    qly_view_distortion& d = project().distortion;
    d.mic = 1;
    d.spk = 1;
    d.ds_start_ms = 0.0f;
    d.ds_stop_ms = 50.0f;
    d.ds_y_range_dB = 0.0f;
    d.f_min_Hz = 20.0f;
    d.f_max_Hz = 20000.0f;
    d.max_dB = 10.0f;
    d.range_dB = 60.0f;
    const std::vector<std::string> harmonics = {"Harmonic Distortion 2", "Harmonic Distortion 3",
                                                "Harmonic Distortion 4", "Harmonic Distortion 5",
                                                "Harmonic Distortion 6", "Harmonic Distortion 7"};
    // Builds the expected names: the given prefix, the six harmonics, then the given suffix.
    auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
        before.insert(before.end(), harmonics.begin(), harmonics.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    const std::string thd = "Total Harmonic Distortion (THD)";
    const std::string band = "Impulse Response of Fundamental 0.0 - 50.0 ms";
    struct Case
    {
        int type, harmonics;
        std::vector<std::string> names;
        std::vector<int> kinds;   // of the last two curves
    };
    // Types 0 and 1 end with THD and Noise, type 2 with THD, type 3 with the threshold, and type 4
    // with both. Only type 0 leads with the fundamental and its impulse response. One harmonic
    // lists only the second.
    const Case cases[] = {
        {0, 6, with({"Fundamental", band}, {thd, "Noise"}), {QLYDelegate::curveMean, QLYDelegate::curveNoise}},
        {1, 6, with({}, {thd, "Noise"}), {QLYDelegate::curveMean, QLYDelegate::curveNoise}},
        {2, 6, with({}, {thd}), {QLYDelegate::curveOrdinary, QLYDelegate::curveMean}},
        {3, 6, with({}, {"Audibility Threshold"}), {QLYDelegate::curveOrdinary, QLYDelegate::curveEq}},
        {4, 6, with({}, {thd, "Audibility Threshold"}), {QLYDelegate::curveMean, QLYDelegate::curveEq}},
        {0, 1, {"Fundamental", band, "Harmonic Distortion 2", "Noise"}, {QLYDelegate::curveOrdinary, QLYDelegate::curveNoise}},
    };
    for (const Case& c : cases) {
        d.type = c.type;
        d.n_harmonics = c.harmonics;
        const Curves out = distortion();
        EXPECT_EQ(names(out), c.names) << c.type << "/" << c.harmonics;
        ASSERT_GE(out.n, 2);
        EXPECT_EQ(out.kinds[out.n - 2], c.kinds[0]) << c.type;
        EXPECT_EQ(out.kinds[out.n - 1], c.kinds[1]) << c.type;
        EXPECT_FLOAT_EQ(out.levelTop, 10.0f);
        EXPECT_FLOAT_EQ(out.range, 60.0f);
        for (int i = 0; i < out.n; ++i)
            EXPECT_EQ(out.points[i], engineState().analysis.bands[0].count) << c.type << " " << i;
        if (c.type == 3 || c.type == 4) {
            for (int k = 0; k < out.points[out.n - 1]; ++k)
                ASSERT_EQ(out.y[out.n - 1][k], 0.0f) << k;
        }
        if (c.type == 0) {
            // The impulse response (a unit peak, ds_y_range_dB 0) stands around
            // top - range / 10 with range / 10 per unit of amplitude.
            const float* y = out.y[1];
            const float hi = *std::max_element(y, y + out.points[1]);
            const float lo = *std::min_element(y, y + out.points[1]);
            // With top 10 and range 60 the baseline is 10 - 6 = 4, so a unit peak reaches 10. The
            // tail has decayed back to 4 by the last point.
            EXPECT_NEAR(hi, 4.0f + 6.0f, 0.6f);
            EXPECT_GE(lo, 4.0f - 6.0f);
            EXPECT_NEAR(y[out.points[1] - 1], 4.0f, 0.1f);
        }
    }
}

TEST_F(TimePlots, ThresholdsMeetTheTellingEntriesAndNeverRise)
{
    const int tellingK[7] = {0, 25, 50, 61, 75, 85, 100};
    const int tellingHz[7] = {20, 99, 490, 990, 2425, 4597, 12000};
    const float harmonic2[7] = {-1.88f, -6.73f, -12.92f, -14.81f, -16.15f, -16.69f, -17.23f};
    const float harmonic7[7] = {-9.96f, -25.85f, -40.65f, -44.42f, -46.85f, -47.65f, -48.19f};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(QLYDelegate::distortionThresholdHz(tellingK[i]), tellingHz[i]);
        EXPECT_FLOAT_EQ(QLYDelegate::distortionThresholdDb(2, tellingK[i]), harmonic2[i]);
        EXPECT_FLOAT_EQ(QLYDelegate::distortionThresholdDb(7, tellingK[i]), harmonic7[i]);
    }
    EXPECT_FLOAT_EQ(QLYDelegate::distortionThresholdDb(5, 61), -36.08f);
    EXPECT_EQ(QLYDelegate::distortionThresholdHz(1), 21);
    EXPECT_EQ(QLYDelegate::distortionThresholdHz(51), 522);
    for (int k = 0; k < 101; ++k) {
        // The index k runs along a 600:1 span from 20 Hz. For example, k = 50 gives 20 * sqrt(600)
        // ≈ 489.9, which rounds to 490, and k = 1 gives 21.32, which rounds to 21.
        EXPECT_EQ(QLYDelegate::distortionThresholdHz(k), std::lround(20.0 * std::pow(600.0, k / 100.0))) << k;
        for (int h = 2; h <= 7; ++h) {
            EXPECT_LT(QLYDelegate::distortionThresholdDb(h, k), 0.0f) << h << " " << k;
            if (k > 0) {
                // Thresholds never rise with k, and each higher harmonic's threshold lies strictly
                // below the one before it.
                EXPECT_LE(QLYDelegate::distortionThresholdDb(h, k), QLYDelegate::distortionThresholdDb(h, k - 1))
                    << h << " " << k;
            }
            if (h > 2) {
                EXPECT_LT(QLYDelegate::distortionThresholdDb(h, k), QLYDelegate::distortionThresholdDb(h - 1, k))
                    << h << " " << k;
            }
        }
    }
}

TEST_F(TimePlots, ClarityGivesFiveCurvesAndFitsTheRoomOncePerRequest)
{
    // A decaying room: a reflection every 10 ms, each 0.8 of the one before.
    ASSERT_NO_FATAL_FAILURE(measureWith(2, 1, 0, [](int, int) {
        KnownPath p;
        float g = 1.0f;
        // 480 samples is 10 ms at 48 kHz. Each reflection has 0.8 times the gain of the one
        // before, and the sign alternates.
        for (int k = 1; k <= 18; ++k) {
            g *= 0.8f;
            p.reflections.push_back(KnownTap {480 * k, k % 2 ? g : -g});
        }
        return p;
    }));
    qly_view_clarity v {};
    // 0x3 includes both loudspeakers.
    v.spk_include = 0x3;
    v.mic = 1;   // the position count: every included position
    v.band = 2;
    v.ir_stop_ms = 200.0f;
    const qly_mixer before = project().mixer;
    // true requests one fit of the room on the next computation.
    engine->setClaritySettings(v, true);

    int points = 0;
    Curves c;
    engine->computeClarityPlot(points, c);
    // 200 ms is 9600 samples, in blocks of 512: 9600 / 512 = 18 points.
    EXPECT_EQ(points, 9600 / 512);
    ASSERT_EQ(c.n, 5);
    const char* const expected[5] = {"Room Response", "Schroeder Integral", "Room Model", "Room Response with Clarity",
                                     "Negative Room Response with Clarity"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(c.names[i], expected[i]);
        EXPECT_EQ(c.points[i], points);
    }
    // The room response is normalized so its peak is 0 dB.
    EXPECT_NEAR(*std::max_element(c.y[0], c.y[0] + points), 0.0f, 1e-4f);
    EXPECT_NEAR(c.y[1][0], 0.0f, 1e-4f);
    for (int t = 1; t < points; ++t)
        EXPECT_LE(c.y[1][t], c.y[1][t - 1]) << t;
    EXPECT_NEAR(c.y[2][0], 0.0f, 1e-4f);   // the model starts at 1
    for (int t = 0; t < points; ++t)
        EXPECT_TRUE(c.y[3][t] <= -199.0f || c.y[4][t] <= -199.0f) << t;

    // The fit wrote band 2's room into the working mixer and the image, once.
    const qly_mixer& mix = project().mixer;
    // The fit consumes the flag.
    EXPECT_FALSE(engine->claritySettingsFlag);
    EXPECT_TRUE(mix.r_gain_dB[2] != before.r_gain_dB[2] || mix.r_rt60_ms[2] != before.r_rt60_ms[2]);
    // Only band 2 is written, and the image gets the same values.
    EXPECT_EQ(mix.r_rt60_ms[1], before.r_rt60_ms[1]);
    EXPECT_EQ(engine->projectImage.mixer.r_rt60_ms[2], mix.r_rt60_ms[2]);
    // The band's clarity level comes from the fitted values at 48 kHz with blocks of 512.
    EXPECT_FLOAT_EQ(engine->roomClarityLevelDb[2],
                    kv_clarity_energy_db(48000.0f, 512.0f, mix.er_ms[2], mix.r_gain_dB[2], mix.r_rt60_ms[2]));
    project().mixer.r_rt60_ms[2] = 1234.0f;
    engine->viewDirty[QLYDelegate::viewClarity] = true;
    // Without the flag there is no new fit, so the hand-set 1234 ms survives.
    engine->computeClarityPlot(points, c);
    EXPECT_EQ(c.n, 5);
    EXPECT_EQ(project().mixer.r_rt60_ms[2], 1234.0f);
}

// Every view's computation, by index of viewDirty.
void computeView(QLYDelegate& engine, int view, Curves& out)
{
    // Only computeClarityPlot uses the point count.
    int points = 0;
    switch (view) {
    case QLYDelegate::viewOverview: engine.computeOverviewPlot(out); break;
    case QLYDelegate::viewWaterfall: engine.computeWaterfallPlot(out); break;
    case QLYDelegate::viewDetail: engine.computeDetailPlot(out); break;
    case QLYDelegate::viewDistortion: engine.computeDistortionPlot(out); break;
    case QLYDelegate::viewTimeDomain: engine.computeTimeDomainPlot(0, out); break;
    // Every index not named above computes Clarity.
    default: engine.computeClarityPlot(points, out); break;
    }
}

// Two loudspeakers at one position, with every view set to show curves and equaliser markers
// through S1's cell.
class EveryView : public TimePlots
{
protected:
    void SetUp() override
    {
        // The base SetUp runs before the measurement, which relies on what it prepares.
        TimePlots::SetUp();
        ASSERT_NO_FATAL_FAILURE(measureWith(2, 1, 0));
        qly_project& p = project();
        p.main.spk_select = 0;
        p.overview.eq_show = 1;
        p.detail.mic_plot = 1;
        p.detail.eq_plot = 1;
        p.waterfall.eq = 1;
        p.waterfall.ds_stop_ms = 5.0f;
        p.distortion.ds_stop_ms = 20.0f;
        p.distortion.n_harmonics = 2;
        p.distortion.f_min_Hz = 20.0f;
        p.distortion.f_max_Hz = 20000.0f;
        p.timedomain.ir_stop_ms = 20.0f;
        p.clarity.spk_include = 1;
        p.clarity.ir_stop_ms = 100.0f;
        p.mixer.eq[0][0] = qly_eq_cell {5, 1000.0f, 3.0f, 2.0f};
    }
};

// Straight after a start, before the user has touched a view's ranges, every
// view shows the measurement.
TEST_F(TimePlots, StartUpViewSettingsShowTheMeasurementInEveryView)
{
    ASSERT_NO_FATAL_FAILURE(measureWith(2, 1, 0));
    qly_project start;
    qly_project_defaults(&start, engine->modelClass);
    engine->setOverviewSettings(start.overview);
    engine->setDetailSettings(start.detail);
    engine->setWaterfallSettings(start.waterfall);
    engine->setDistortionSettings(start.distortion);
    engine->setTimeDomainSettings(start.timedomain);
    // false: the start-up settings request no fit of the room.
    engine->setClaritySettings(start.clarity, false);
    for (int view = 0; view < QLYDelegate::numViews; ++view) {
        engine->viewDirty[view] = true;
        Curves c;
        computeView(*engine, view, c);
        ASSERT_GT(c.n, 0) << view;
        int withPoints = 0;
        for (int i = 0; i < c.n; ++i)
            withPoints += c.points[i] > 1 ? 1 : 0;
        EXPECT_GT(withPoints, 0) << view;
    }
}

TEST_F(EveryView, AViewNotMarkedReturnsNothingAndKeepsItsCurves)
{
    for (int view = 0; view < QLYDelegate::numViews; ++view) {
        engine->viewDirty[view] = true;
        Curves first;
        computeView(*engine, view, first);
        ASSERT_GT(first.n, 0) << view;
        EXPECT_FALSE(engine->viewDirty[view]) << view;
        // Keeps the last curve, to check that a call on an unmarked view leaves it alone.
        const std::vector<float> kept(first.y[first.n - 1], first.y[first.n - 1] + first.points[first.n - 1]);
        float levels[3];
        std::copy(engine->plotLevelDb, engine->plotLevelDb + 3, levels);
        // Shifts the stored level by 1 dB, so any recomputation would show up.
        engine->plotLevelDb[0] += 1.0f;   // a value no computation would give
        levels[0] += 1.0f;

        project().main.normalize_dB += 6.0f;   // would change every curve
        Curves again;
        // 99 shows that the call itself resets n to 0.
        again.n = 99;
        computeView(*engine, view, again);
        project().main.normalize_dB -= 6.0f;
        EXPECT_EQ(again.n, 0) << view;
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), first.y[first.n - 1])) << view;
        EXPECT_TRUE(std::equal(levels, levels + 3, engine->plotLevelDb)) << view;
        // Restores the level before the next view.
        engine->plotLevelDb[0] -= 1.0f;
    }
}

TEST_F(EveryView, AFailingAnalysisLeavesTheViewAsItWasAndTheProgramRunning)
{
    for (int view = 0; view < QLYDelegate::numViews; ++view) {
        engine->viewDirty[view] = true;
        Curves first;
        computeView(*engine, view, first);
        ASSERT_GT(first.n, 0) << view;
        const std::vector<float> kept(first.y[0], first.y[0] + first.points[0]);
        const float levels[3] = {engine->plotLevelDb[0], engine->plotLevelDb[1], engine->plotLevelDb[2]};

        // The library refuses every plot while its window is empty.
        qly_context& ctx = engineState().analysis;
        const int irLen = ctx.ir_len;
        // The library refuses every plot while ir_len is 0.
        ctx.ir_len = 0;
        engine->viewDirty[view] = true;
        // Captures stderr so the error message can be checked.
        testing::internal::CaptureStderr();
        Curves failed;
        computeView(*engine, view, failed);
        const std::string err = testing::internal::GetCapturedStderr();
        // Restores the window before the checks, so a failed assertion cannot leave the context
        // broken for later views.
        ctx.ir_len = irLen;

        EXPECT_EQ(failed.n, 0) << view;
        // The failed view stays marked, so the next computation retries it.
        EXPECT_TRUE(engine->viewDirty[view]) << view;
        EXPECT_NE(err.find(": Error in qly_"), std::string::npos) << view << ": " << err;
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), first.y[0])) << view;
        EXPECT_TRUE(std::equal(levels, levels + 3, engine->plotLevelDb)) << view;

        // The next computation succeeds again.
        Curves next;
        // No new mark is needed, because the failure left the view marked.
        computeView(*engine, view, next);
        EXPECT_EQ(next.n, first.n) << view;
    }
}

}  // namespace
