// The result views' curves computed by the engine from a measurement of known
// responses: the view setters and their dirty flags, the level reference,
// smoothing, processing flags, bass management, the equaliser curve and its
// markers, and the Overview, Detail and Decay views.
#include "measured_fixture.h"

#include "analysis/kv_biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

using engine_test::KnownPath;
using engine_test::KnownTap;
using engine_test::MeasuredEngineTest;
using engine_test::MeasuredSetup;

class EnginePlots : public MeasuredEngineTest
{
protected:
    using Curves = QLYDelegate::ViewCurves;

    // Unit responses at every position; loudspeakers in subs are subwoofers.
    void measureFlat(int spks, int mics, uint64_t subs = 0)
    {
        MeasuredSetup setup;
        setup.spks = spks;
        setup.mics = mics;
        setup.subs = subs;
        measure(setup);
    }

    // Maps a null name to "(null)" so a missing name shows up as a readable mismatch in the
    // comparison, instead of building a std::string from a null pointer.
    static std::vector<std::string> names(const Curves& c)
    {
        std::vector<std::string> out;
        for (int i = 0; i < c.n; ++i)
            out.emplace_back(c.names[i] != nullptr ? c.names[i] : "(null)");
        return out;
    }

    // Sets the Overview's dirty flag before computing, because a view that is not marked returns
    // no curves (see AViewNotMarkedReturnsNothingAndKeepsItsCurves). The returned Curves points
    // into what the engine computed, so copy the values before computing again.
    Curves overview()
    {
        engine->viewDirty[QLYDelegate::viewOverview] = true;
        Curves c;
        engine->computeOverviewPlot(c);
        return c;
    }

    static qly_main_settings& main() { return project().main; }
};

// Both positions share S2's extra 48 samples and half gain, although the positions themselves sit
// 7 samples apart. The checks therefore read delay and gain relative to the first loudspeaker.
// S3's inverted gain shows only as a polarity flip with no delay, and its reflection at 480
// samples changes neither.
TEST_F(EnginePlots, TheFixtureMeasurementCarriesItsKnownDelaysGainsAndPolarities)
{
    MeasuredSetup setup;
    setup.path = [](int mic, int spk) {
        KnownPath p;
        // Position 0 gets 100 samples and position 1 gets 107, so any absolute delay would differ
        // between the two positions.
        p.delay = 100 + 7 * mic;
        if (spk == 1) {
            p.delay += 48;
            p.gain = 0.5f;
        } else if (spk == 2) {
            p.gain = -1.0f;
            p.reflections = {KnownTap {480, 0.3f}};
        }
        return p;
    };
    ASSERT_NO_FATAL_FAILURE(measure(setup));
    const qly_buffers& b = engineState().analysisBuffers;
    for (int mic = 0; mic < 2; ++mic) {
        EXPECT_EQ(b.delay_samples[mic][1], 48) << mic;
        EXPECT_NEAR(b.gain_ratio[mic][1], 0.5f, 0.02f) << mic;
        EXPECT_EQ(b.polarity_flip[mic][1], 0) << mic;
        EXPECT_EQ(b.delay_samples[mic][2], 0) << mic;
        EXPECT_EQ(b.polarity_flip[mic][2], 1) << mic;
    }
    // The measurement keeps all three loudspeakers under the default names S1, S2 and S3.
    EXPECT_EQ(engine->projectImage.measurement.nchan_spk, 3);
    EXPECT_STREQ(engine->projectImage.measurement.names_spk[2], "S3");
}

TEST_F(EnginePlots, OverviewListsLoudspeakersSumsAndTheMeanNamedByItsType)
{
    // Four loudspeakers, 3 and 4 subwoofers, no bass management.
    ASSERT_NO_FATAL_FAILURE(measureFlat(4, 2, 0xc));
    project().overview.phantom = 1;
    project().overview.mic = 2;   // all positions
    Curves c = overview();
    // The four loudspeaker curves come first, then the sum of the ordinary loudspeakers and the
    // sum of the subwoofers.
    EXPECT_EQ(names(c), (std::vector<std::string> {"S1", "S2", "S3", "S4", "Sum", "Sum SUB"}));
    for (int i = 0; i < c.n; ++i) {
        EXPECT_EQ(c.kinds[i], QLYDelegate::curveOrdinary) << i;
        // Every curve has one point per band of the first band set.
        EXPECT_EQ(c.points[i], engineState().analysis.bands[0].count) << i;
    }
    ASSERT_NE(c.x, nullptr);
    // The x axis is in kHz: the first band frequency divided by 1000.
    EXPECT_FLOAT_EQ(c.x[0], engineState().analysis.bands[0].freq[0] / 1000.0f);
    // A successful computation clears the view's dirty flag.
    EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewOverview]);

    // Every mean type names the mean; the amplitude sum of two equal curves is
    // their coherent sum, which names the "Sum" curve with its ratio.
    const char* const meanNames[6] = {"Power Mean", "Power Sum", "Amplitude Mean", "Amplitude Sum", "Maximum",
                                      "Minimum"};
    // Turning the mean on appends a seventh curve of kind curveMean after the two sums.
    project().overview.mean = 1;
    for (int type = 0; type < 6; ++type) {
        project().overview.mean_type = type;
        c = overview();
        ASSERT_EQ(c.n, 7) << type;
        EXPECT_EQ(c.kinds[6], QLYDelegate::curveMean) << type;
        EXPECT_STREQ(c.names[6], meanNames[type]);
        // Only mean type 3, "Amplitude Sum", adds the correlation to the Sum curve's name. Equal
        // unit responses give a correlation of exactly 1.00.
        EXPECT_STREQ(c.names[4], type == 3 ? "Sum, Corr = 1.00" : "Sum");
    }
    // The power mean of equal loudspeakers is any one of them (in dB).
    project().overview.mean_type = 0;
    c = overview();
    // Every 17th point is enough to check that the flat curves coincide.
    for (int k = 0; k < c.points[0]; k += 17)
        EXPECT_NEAR(c.y[6][k], c.y[0][k], 0.01f) << k;
}

TEST_F(EnginePlots, OverviewWithBassManagementFoldsSubwoofersAndCopyGroups)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(4, 1, 0x8));
    qly_measurement_settings& m = project().measurement;
    // Bits 1 and 2 of 0x6 are S2 and S3. ch_cp_src 1 names the group after S2.
    m.ch_cp[0] = 0x6;   // S2 and S3 play together, the group named by S2
    m.ch_cp_src[0] = 1;
    // Bass management is applied with spk_size 1 on S1 to S3, while S4 stays the subwoofer through
    // the 0x8 mask.
    project().mixer.apply_bm = 1;
    for (int i = 0; i < 3; ++i)
        project().mixer.spk_size[i] = 1;
    project().overview.phantom = 1;
    const Curves c = overview();
    // S3 disappears into S2's copy group, and the subwoofer S4 gets neither its own curve nor a
    // "Sum SUB". Only S1, S2 and one sum remain.
    EXPECT_EQ(names(c), (std::vector<std::string> {"S1", "S2", "Sum"}));
}

// The Overview redrawn on every drag step reuses the work of what did not
// change: each step's curves equal those computed afresh from the same state,
// also on a step back to an earlier value.
TEST_F(EnginePlots, OverviewAfterDragStepsEqualsTheOverviewComputedAfresh)
{
    MeasuredSetup setup;
    setup.spks = 4;
    setup.mics = 2;
    setup.subs = 0x8;
    // Every path differs so that no two curves coincide by chance. For example, position 1 and
    // loudspeaker 3 get a delay of 100 + 5 + 27 = 132 samples and a reflection at 420 samples with
    // gain 0.3.
    setup.path = [](int mic, int spk) {
        KnownPath p;
        p.delay = 100 + 5 * mic + 9 * spk;
        p.reflections = {KnownTap {240 + 60 * spk, 0.4f - 0.1f * mic}};
        return p;
    };
    ASSERT_NO_FATAL_FAILURE(measure(setup));
    qly_mixer& mix = project().mixer;
    mix.apply_eq = mix.apply_bm = 1;
    for (int j = 0; j < 4; ++j) {
        mix.spk_size[j] = j < 3 ? 1 : 0;
        // Each loudspeaker gets one type 5 cell in slot 0, at 500, 1000, 1500 and 2000 Hz.
        mix.eq[j][0] = qly_eq_cell {5, 500.0f * static_cast<float>(j + 1), 2.0f, 2.0f};
    }
    // Copies the working mixer into the engine's image, so both start from the same equaliser
    // before the drag.
    engine->projectImage.mixer = mix;
    project().overview.phantom = 1;
    project().overview.mean = 1;
    project().overview.mic = 2;   // all positions

    using Snapshot = std::vector<std::vector<float>>;
    // Copies each curve's values out, so a later computation cannot change what is compared.
    auto snapshot = [](const Curves& c) {
        Snapshot out;
        for (int i = 0; i < c.n; ++i)
            out.emplace_back(c.y[i], c.y[i] + c.points[i]);
        return out;
    };
    // The first computation sets up the state that the drag steps can reuse.
    overview();
    Snapshot previous;
    // The third step returns to the first step's gain, which checks that a step back gives the
    // same curves as computing afresh.
    for (const float gain : {6.0f, -4.0f, 6.0f}) {
        // One drag step on the first loudspeaker's equaliser, at 700 Hz with this step's gain.
        engine->setEqFreqGain(0, 700.0f, gain, 0, true);
        const Snapshot dragged = snapshot(overview());
        // Marks the analysis buffers as changed, so the next overview computes from scratch and
        // serves as the reference.
        qly_buffers_changed(&engineState().analysisBuffers);
        const Snapshot afresh = snapshot(overview());
        // The five curves are S1, S2 and S3 with the bass folded in, "Sum", and the mean.
        ASSERT_EQ(dragged.size(), 5u) << gain;   // S1, S2, S3 with the bass, "Sum", the mean
        EXPECT_EQ(dragged, afresh) << gain;
        if (!previous.empty()) {
            // Consecutive gains differ (6, -4, 6), so the first curve must change at every step
            // after the first.
            EXPECT_NE(dragged[0], previous[0]) << gain;   // the dragged loudspeaker's curve moved
        }
        previous = dragged;
    }
}

TEST_F(EnginePlots, LevelReferenceFollowsTheCalibratorWithSpl)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(1, 1));
    main().normalize_dB = 3.0f;
    main().max_dB = 2.0f;
    // Without SPL the top of the plot is max_dB, and the range is the main range_dB.
    Curves plain = overview();
    EXPECT_FLOAT_EQ(plain.levelTop, 2.0f);
    EXPECT_FLOAT_EQ(plain.range, main().range_dB);
    const std::vector<float> before(plain.y[0], plain.y[0] + plain.points[0]);

    main().spl = 1;
    project().measurement.spl_calibrator = 94.0f;
    project().measurement.mic_calibrator[0] = -20.0f;
    const Curves spl = overview();
    // These calibrator values give a reference L of 108 dB. The top becomes L - normalize_dB +
    // max_dB = 108 - 3 + 2 = 107.
    EXPECT_FLOAT_EQ(spl.levelTop, 108.0f - 3.0f + 2.0f);
    // The plot gain is L instead of normalize_dB.
    for (int k = 0; k < spl.points[0]; k += 13)
        EXPECT_NEAR(spl.y[0][k] - before[static_cast<size_t>(k)], 105.0f, 0.01f) << k;
}

TEST_F(EnginePlots, SmoothingValuesOutsideTheTableUseOneOctave)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(1, 1));
    struct Case
    {
        int smoothing;
        float fraction;
    };
    const qly_context& ctx = engineState().analysis;
    std::vector<std::vector<float>> curves;
    int count12 = 0;
    // Smoothing 7 lies outside the table and falls back to one octave, just like 0. Smoothing 1
    // gives a fraction of 3 and smoothing 3 a fraction of 12.
    for (const Case& c : {Case {0, 1.0f}, Case {7, 1.0f}, Case {1, 3.0f}, Case {3, 12.0f}}) {
        main().smoothing = c.smoothing;
        const Curves out = overview();
        ASSERT_EQ(out.n, 1) << c.smoothing;
        // The smoothing setting is written into the first band set's fraction before the bands are
        // built.
        EXPECT_FLOAT_EQ(ctx.bands[0].fraction, c.fraction) << c.smoothing;
        curves.emplace_back(out.y[0], out.y[0] + out.points[0]);
        // Keeps the point count of the setting-0 bands, to compare the other settings against it.
        if (c.smoothing == 0)
            count12 = out.points[0];
    }
    // 0 and 7 both (1, 12); 1 the same bands at a third of an octave; 3 denser bands.
    EXPECT_EQ(curves[0], curves[1]);
    EXPECT_EQ(curves[2].size(), static_cast<size_t>(count12));
    EXPECT_GT(curves[3].size(), static_cast<size_t>(count12));
}

TEST_F(EnginePlots, EqCurveWithoutCellsIsOneFlatCurveAtItsOffset)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(2, 1));
    // spk_select 1 selects the second loudspeaker, hence the name "EQ S2".
    main().spk_select = 1;
    main().max_dB = 2.0f;
    main().range_dB = 30.0f;
    project().overview.eq_show = 1;
    const Curves c = overview();
    ASSERT_EQ(c.n, 3);
    EXPECT_EQ(c.kinds[0], QLYDelegate::curveEq);
    EXPECT_STREQ(c.names[0], "EQ S2");
    // max(top - range / 2, top - 4 - range / 10) = -5 dB.
    EXPECT_FLOAT_EQ(engine->plotLevelDb[0], -5.0f);
    // The view's stored level and getEqPlotOffset agree. With top 2 and range 30 the formula gives
    // max(-13, -5) = -5.
    EXPECT_FLOAT_EQ(engine->getEqPlotOffset(0), -5.0f);
    // With no cells, every point of the equaliser curve lies exactly at the offset.
    for (int k = 0; k < c.points[0]; ++k)
        ASSERT_NEAR(c.y[0][k], -5.0f, 1e-4f) << k;
}

TEST_F(EnginePlots, OneBellCellShapesTheCurveAsItsBiquadAndMarksItsLevel)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(1, 1));
    main().smoothing = 5;   // 1/100 octave: the curve follows the cell closely
    main().f_min_Hz = 50.0f;
    main().f_max_Hz = 15000.0f;
    main().spk_select = 0;
    project().overview.eq_show = 1;
    // Without cells there are two curves: the equaliser curve and S1's curve (index 1). The
    // loudspeaker curve serves as the reference.
    const Curves flat = overview();
    ASSERT_EQ(flat.n, 2);
    const std::vector<float> reference(flat.y[1], flat.y[1] + flat.points[1]);

    qly_mixer& mix = project().mixer;
    mix.apply_eq = 1;
    // One cell in slot 3 of S1: type 5 at 1000 Hz with 6 dB, and 2 as the last field.
    mix.eq[0][3] = qly_eq_cell {5, 1000.0f, 6.0f, 2.0f};
    const Curves c = overview();
    // A cell adds a markers curve in front, so the result grows from two curves to three.
    ASSERT_EQ(c.n, 3);
    // The marker at 1 kHz: the cell's gain raised by the view's offset.
    EXPECT_EQ(c.kinds[0], QLYDelegate::curveEqMarkers);
    ASSERT_EQ(c.points[0], 1);
    // The marker's x is stored at eqMarkerXOffset in kHz, so 1000 Hz reads as 1.0.
    EXPECT_FLOAT_EQ(c.y[0][QLYDelegate::eqMarkerXOffset], 1.0f);
    EXPECT_NEAR(c.y[0][0], 6.0f + engine->plotLevelDb[0], 0.01f);
    EXPECT_EQ(c.kinds[1], QLYDelegate::curveEq);

    // The loudspeaker curve over the flat one is the cell's biquad magnitude.
    kv_biquad bq {};
    // Designs the same cell at 48 kHz, mapping cell type 5 through qlyLibEqTypeToZor, to get
    // reference coefficients.
    kv_biquad_design(&bq, 1000.0f, 6.0f, 2.0f, 48000.0f, QLYDelegate::qlyLibEqTypeToZor(5));
    const qly_context& ctx = engineState().analysis;
    ASSERT_EQ(c.points[2], static_cast<int>(reference.size()));
    for (int k = 0; k < c.points[2]; ++k) {
        const double f = ctx.bands[0].freq[k];
        // z1 is z^-1 on the unit circle at the band's frequency f.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / 48000.0);
        // H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
        const std::complex<double> h = (double(bq.b0) + double(bq.b1) * z1 + double(bq.b2) * z1 * z1)
            / (1.0 + double(bq.a1) * z1 + double(bq.a2) * z1 * z1);
        // The rise of the loudspeaker curve over the no-cell curve matches the biquad's dB
        // magnitude within 0.1 dB at every band. Near 1 kHz that rise is about 6 dB.
        EXPECT_NEAR(c.y[2][k] - reference[static_cast<size_t>(k)], 20.0 * std::log10(std::abs(h)), 0.1) << f;
    }
}

TEST_F(EnginePlots, DetailShowsPositionsAndTheirPowerMean)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(2, 3));
    main().spk_select = 1;
    // 0x5 sets bits 0 and 2, which selects positions M1 and M3.
    project().detail.mic_plot = 0x5;
    project().detail.mic_mean_plot = 1;
    engine->viewDirty[QLYDelegate::viewDetail] = true;
    Curves c;
    engine->computeDetailPlot(c);
    EXPECT_EQ(names(c), (std::vector<std::string> {"M1", "M3", "Mic Power Mean"}));
    ASSERT_EQ(c.n, 3);
    EXPECT_EQ(c.kinds[2], QLYDelegate::curveMean);
    EXPECT_FLOAT_EQ(c.range, main().range_dB);
    // With unit responses at every position, the power mean equals any single position.
    for (int k = 0; k < c.points[0]; k += 11)
        EXPECT_NEAR(c.y[2][k], c.y[0][k], 0.01f) << k;
}

TEST_F(EnginePlots, DecaySlicesFollowTheOffsetRowAndNormalizeToTheFirstSlice)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(1, 1));
    qly_view_waterfall& v = project().waterfall;
    v.mic = 0;
    v.ds_start_ms = 0.0f;
    v.ds_stop_ms = 5.0f;
    v.max_dB = 10.0f;
    v.range_dB = 50.0f;
    v.range_idx = 2;
    main().spk_select = 0;
    auto compute = [&] {
        engine->viewDirty[QLYDelegate::viewWaterfall] = true;
        Curves c;
        engine->computeWaterfallPlot(c);
        return c;
    };
    // The first slice follows ds_start_ms and ds_stop_ms and is marked as direct. The other seven
    // follow the offset row for range_idx 2, and all of them end at 200 ms.
    Curves c = compute();
    EXPECT_EQ(names(c), (std::vector<std::string> {"0 - 5 ms (direct)", "0 - 200 ms", "20 - 200 ms", "50 - 200 ms",
                                                   "100 - 200 ms", "150 - 200 ms", "200 - 200 ms", "300 - 200 ms"}));
    EXPECT_FLOAT_EQ(c.levelTop, 10.0f);
    EXPECT_FLOAT_EQ(c.range, 50.0f);
    // Keeps the direct slice and the first slice before normalization, for the check below.
    const std::vector<float> direct(c.y[0], c.y[0] + c.points[0]);
    const std::vector<float> first(c.y[1], c.y[1] + c.points[1]);

    // Normalized, with an equaliser cell: markers and curve first, untouched.
    v.normalize = 1;
    v.eq = 1;
    // One -3 dB cell at 500 Hz on S1, which is the selected loudspeaker.
    project().mixer.eq[0][0] = qly_eq_cell {5, 500.0f, -3.0f, 1.0f};
    c = compute();
    // The markers and the equaliser curve come first, followed by the eight slices.
    ASSERT_EQ(c.n, 10);
    EXPECT_EQ(c.kinds[0], QLYDelegate::curveEqMarkers);
    EXPECT_EQ(c.kinds[1], QLYDelegate::curveEq);
    EXPECT_STREQ(c.names[1], "EQ");
    // The decay view's marker is offset by plotLevelDb[2], its own slot.
    EXPECT_NEAR(c.y[0][0], -3.0f + engine->plotLevelDb[2], 0.01f);
    for (int k = 0; k < c.points[3]; ++k) {
        // Normalization subtracts the first slice in dB, so the first slice becomes 0 everywhere.
        ASSERT_EQ(c.y[3][k], 0.0f) << k;
        // The direct slice becomes its old values minus the first slice's.
        ASSERT_NEAR(c.y[2][k], direct[static_cast<size_t>(k)] - first[static_cast<size_t>(k)], 1e-3f) << k;
    }
}

TEST_F(EnginePlots, SettersMarkTheirViewAndVerificationNeedsCurves)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(2, 1));
    std::vector<std::string> log;
    engine_test::RecordingListener listener("l", log);
    engine->addListener(&listener);
    // Clears every flag, so each setter can be seen to mark its own view.
    for (bool& d : engine->viewDirty)
        d = false;

    qly_view_overview o {};
    o.mean = 1;
    o.legend = 1;
    project().overview.legend = 0;
    engine->setOverviewSettings(o);
    EXPECT_EQ(project().overview.mean, 1);
    // setOverviewSettings takes the mean from the argument but keeps the project's legend.
    EXPECT_EQ(project().overview.legend, 0);   // the view's own
    qly_view_detail d {};
    d.mic_plot = 3;
    engine->setDetailSettings(d);
    EXPECT_EQ(project().detail.mic_plot, 3u);
    qly_view_waterfall w {};
    w.range_idx = 4;
    engine->setWaterfallSettings(w);
    qly_view_distortion x {};
    x.n_harmonics = 5;
    engine->setDistortionSettings(x);
    qly_view_clarity cl {};
    cl.band = 2;
    // Passing true sets claritySettingsFlag, which computeClarityPlot reads to fit the room once.
    engine->setClaritySettings(cl, true);
    EXPECT_TRUE(engine->claritySettingsFlag);
    EXPECT_EQ(project().clarity.band, 2);
    EXPECT_EQ(project().distortion.n_harmonics, 5);
    EXPECT_EQ(project().waterfall.range_idx, 4);
    for (int v : {QLYDelegate::viewOverview, QLYDelegate::viewDetail, QLYDelegate::viewWaterfall,
                  QLYDelegate::viewDistortion, QLYDelegate::viewClarity})
        EXPECT_TRUE(engine->viewDirty[v]) << v;
    // None of these setters touches the Time Domain view.
    EXPECT_FALSE(engine->viewDirty[QLYDelegate::viewTimeDomain]);
    // Each of the five setters notifies the listener once, with code 2.
    EXPECT_EQ(log, std::vector<std::string>(5, "l:2"));

    // Without verification curves the switch stays off and tells nobody.
    log.clear();
    // With no verification responses, the switch is refused and nobody is notified.
    engine->setShowVerification(true);
    EXPECT_FALSE(engine->showVerification);
    EXPECT_TRUE(log.empty());
    engine->numVerificationResponses = 2;
    engine->setShowVerification(true);
    EXPECT_TRUE(engine->showVerification);
    // Switching on notifies with code 3, then code 2, and marks every view.
    EXPECT_EQ(log, (std::vector<std::string> {"l:3", "l:2"}));
    for (bool dirty : engine->viewDirty)
        EXPECT_TRUE(dirty);
    engine->removeListener(&listener);
}

TEST_F(EnginePlots, VerificationCurvesStandInForTheOverviewAndTimeDomain)
{
    ASSERT_NO_FATAL_FAILURE(measureFlat(3, 1, 0x4));   // S3 a subwoofer
    const Curves computed = overview();
    const std::vector<float> x(computed.x, computed.x + computed.points[0]);

    EngineState& s = engineState();
    // Three responses, each in a block of kVerificationFreqPoints (or kVerificationTimePoints).
    // The first value of block j is j + 1 in frequency and -(j + 1) in time, which identifies the
    // block in the output.
    s.verificationFreq.assign(3 * EngineState::kVerificationFreqPoints, 0.0f);
    s.verificationTime.assign(3 * EngineState::kVerificationTimePoints, 0.0f);
    for (int j = 0; j < 3; ++j) {
        s.verificationFreq[static_cast<size_t>(j) * EngineState::kVerificationFreqPoints] = static_cast<float>(j + 1);
        s.verificationTime[static_cast<size_t>(j) * EngineState::kVerificationTimePoints] = -static_cast<float>(j + 1);
        s.verificationPoints[j] = 100;
        s.verificationNames[j] = project().measurement.names_spk[j];
    }
    s.verificationTimeLength = 500;
    engine->numVerificationResponses = 3;
    // Leaving out the subwoofers drops S3, the sub given by mask 0x4.
    engine->verificationWithoutSubs = true;
    engine->verificationOffsetDb = 4.0f;
    engine->showVerification = true;
    main().max_dB = 2.0f;
    project().timedomain.ir_y_range_dB = 30.0f;

    engine->viewDirty[QLYDelegate::viewOverview] = true;
    Curves c;
    engine->computeOverviewPlot(c);
    EXPECT_EQ(names(c), (std::vector<std::string> {"S1", "S2"}));
    ASSERT_EQ(c.n, 2);
    // Curve 1's first value is 2, the second response's mark, unchanged by the offset.
    EXPECT_EQ(c.y[1][0], 2.0f);
    EXPECT_EQ(c.points[1], 100);
    // The top moves down by the verification offset: max_dB - 4 = 2 - 4 = -2.
    EXPECT_FLOAT_EQ(c.levelTop, -2.0f);
    // The verification curves reuse the x axis the overview computed.
    EXPECT_TRUE(std::equal(x.begin(), x.end(), c.x));
    // Showing verification curves leaves the Overview marked, so the measured curves are computed
    // when verification is switched off.
    EXPECT_TRUE(engine->viewDirty[QLYDelegate::viewOverview]);

    Curves t;
    engine->computeTimeDomainPlot(0, t);
    ASSERT_EQ(t.n, 2);
    EXPECT_EQ(t.y[1][0], -2.0f);
    // Time curves take their length from verificationTimeLength rather than from the window.
    EXPECT_EQ(t.points[0], 500);
    // The time range is ir_y_range_dB minus the offset: 30 - 4 = 26.
    EXPECT_FLOAT_EQ(t.range, 26.0f);

    // With the subwoofers measured through the tuning they are shown too.
    engine->verificationWithoutSubs = false;
    engine->computeOverviewPlot(c);
    EXPECT_EQ(names(c), (std::vector<std::string> {"S1", "S2", "S3"}));
}

}  // namespace
