// The Time Domain view and the auralization's response windows, the
// Distortion view with its perceptual thresholds, and the Clarity view with
// the fit of a room into the working mixer.
#include "PlotSupport.h"
#include "PlaybackState.h"
#include "ui/NumberText.h"

#include "analysis/qly_clarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace plots;

namespace {

// Time curves come in banks of kTimeCurves; each computation below stops at the first add that
// returns a negative index.
constexpr int kTimeCurves = 24;
using TimeBank = CurveBank<QLYDelegate::timeCurvePoints, kTimeCurves>;
using TimeWork = CurveWork<QLYDelegate::timeCurvePoints, kTimeCurves>;

// The view's curves are written into spare() and flip() is called only after every curve is
// filled, so any early return skips the flip.
ViewStore<QLYDelegate::timeCurvePoints, kTimeCurves> timeDomainStore;
// The auralization modes 2 to 5 all write into this one bank and never flip it, so each such call
// reuses the same storage.
TimeBank auralizationBank;
ViewStore<QLYDelegate::viewCurvePoints> distortionStore;
ViewStore<QLYDelegate::viewCurvePoints> clarityStore;
// Scratch space for the fundamental's impulse response in the Distortion view; qly_plot fills it
// and the same block of code reads it straight away.
float distortionSignal[QLYDelegate::timeCurvePoints];

// ---- Perceptual thresholds -------------------------------------------------------

constexpr int kThresholdPoints = 101;
constexpr int kTellingCount = 7;
// Grid indices at which the thresholds are given: 0 is 20 Hz and 100 is 12 kHz on the grid built
// in makeThresholds, and 50 falls near 490 Hz.
const int kTellingK[kTellingCount] = {0, 25, 50, 61, 75, 85, 100};
// One row for each harmonic from the 2nd to the 7th, in dB at the seven indices of kTellingK; each
// row falls with frequency and each column falls as the harmonic rises.
const float kTellingDb[6][kTellingCount] = {
    {-1.88f, -6.73f, -12.92f, -14.81f, -16.15f, -16.69f, -17.23f},
    {-3.77f, -11.85f, -21.54f, -24.23f, -26.12f, -26.65f, -27.19f},
    {-5.38f, -16.15f, -27.73f, -30.96f, -33.12f, -33.65f, -34.46f},
    {-7.0f, -19.92f, -32.85f, -36.08f, -38.5f, -39.31f, -39.85f},
    {-8.35f, -23.15f, -37.15f, -40.65f, -43.08f, -43.88f, -44.42f},
    {-9.96f, -25.85f, -40.65f, -44.42f, -46.85f, -47.65f, -48.19f},
};

// The full threshold grid: 101 log-spaced frequencies and, for each harmonic, the interpolated dB
// at every one of them.
struct ThresholdTable
{
    int hz[kThresholdPoints];
    // Row h holds harmonic h + 2, which is why thresholdNear and distortionThresholdDb subtract 2.
    float db[6][kThresholdPoints];
};

// Each harmonic's row: a monotone cubic (Fritsch-Carlson) through the telling
// entries over log frequency, so that it never rises and meets them exactly.
ThresholdTable makeThresholds()
{
    ThresholdTable t {};
    // The frequencies grow geometrically from 20 Hz to 12 kHz: k = 0 gives 20, k = 50 gives
    // round(20 × 600^0.5) = 490, and k = 100 gives 12000.
    for (int k = 0; k < kThresholdPoints; ++k)
        t.hz[k] = static_cast<int>(std::lround(20.0 * std::pow(600.0, k / 100.0)));
    // The knots are the logs of the rounded grid frequencies, so the interpolation runs in log
    // frequency and each knot sits exactly on a grid point.
    double x[kTellingCount];
    for (int i = 0; i < kTellingCount; ++i)
        x[i] = std::log(static_cast<double>(t.hz[kTellingK[i]]));
    for (int h = 0; h < 6; ++h) {
        const float* y = kTellingDb[h];
        double d[kTellingCount - 1], m[kTellingCount];
        // Secant slopes between neighbouring knots, in dB per unit of log frequency.
        for (int i = 0; i + 1 < kTellingCount; ++i)
            d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        // End tangents copy the end secants. An interior tangent is the mean of its two secants,
        // or zero where they differ in sign or one of them is flat, so a local extreme stays flat.
        m[0] = d[0];
        m[kTellingCount - 1] = d[kTellingCount - 2];
        for (int i = 1; i + 1 < kTellingCount; ++i)
            m[i] = d[i - 1] * d[i] <= 0.0 ? 0.0 : (d[i - 1] + d[i]) / 2.0;
        for (int i = 0; i + 1 < kTellingCount; ++i) {
            if (d[i] == 0.0) {
                m[i] = m[i + 1] = 0.0;
                continue;
            }
            // a and b compare segment i's end tangents with its secant. When the point (a, b) lies
            // outside the circle of radius 3, both are scaled back onto it, which keeps the cubic
            // monotone. For example, a = b = 3 gives r = 18 and tau ≈ 0.707, so both tangents
            // become about 2.12 times the secant. The m[i + 1] changed here is also the left
            // tangent of segment i + 1.
            const double a = m[i] / d[i], b = m[i + 1] / d[i];
            const double r = a * a + b * b;
            if (r > 9.0) {
                const double tau = 3.0 / std::sqrt(r);
                m[i] = tau * a * d[i];
                m[i + 1] = tau * b * d[i];
            }
        }
        for (int k = 0; k < kThresholdPoints; ++k) {
            const double xk = std::log(static_cast<double>(t.hz[k]));
            int i = 0;
            // i ends at the last knot at or below k, capped at 5 so that knot i + 1 always exists.
            // For k = 62 the loop stops at i = 3, the segment between the knots at 61 and 75.
            while (i + 2 < kTellingCount && kTellingK[i + 1] <= k)
                ++i;
            // Grid points on a knot take the table value exactly rather than the cubic's result.
            if (k == kTellingK[i]) {
                t.db[h][k] = y[i];
                continue;
            }
            if (k == kTellingK[i + 1]) {
                t.db[h][k] = y[i + 1];
                continue;
            }
            const double step = x[i + 1] - x[i];
            // s is the position inside the segment, from 0 to 1. The tangents are multiplied by
            // the segment width because they are slopes per log unit. At s = 0 only h00 is
            // nonzero, so the curve starts exactly at y[i].
            const double s = (xk - x[i]) / step;
            const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
            const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
            t.db[h][k] = static_cast<float>(h00 * y[i] + h10 * step * m[i] + h01 * y[i + 1] + h11 * step * m[i + 1]);
        }
    }
    return t;
}

const ThresholdTable& thresholds()
{
    // Built on the first call and returned by reference on every later call.
    static const ThresholdTable table = makeThresholds();
    return table;
}

// The threshold of harmonic h at the table frequency nearest to f (first of equals).
float thresholdNear(int h, float f)
{
    const ThresholdTable& t = thresholds();
    int best = 0;
    float bestDist = std::numeric_limits<float>::infinity();
    // A linear scan over all 101 grid frequencies. Because the test is strict, a tie keeps the
    // lower index. Callers must pass h from 2 to 7, since the row used is h − 2.
    for (int k = 0; k < kThresholdPoints; ++k) {
        const float dist = std::fabs(static_cast<float>(t.hz[k]) - f);
        if (dist < bestDist) {
            bestDist = dist;
            best = k;
        }
    }
    return t.db[h - 2][best];
}

// The band point nearest to f (first of equals).
int nearestBand(const float* F, int count, float f)
{
    int best = 0;
    float bestDist = std::numeric_limits<float>::infinity();
    // The same nearest search over the band frequencies. With count zero it returns 0.
    for (int p = 0; p < count; ++p) {
        const float dist = std::fabs(F[p] - f);
        if (dist < bestDist) {
            bestDist = dist;
            best = p;
        }
    }
    return best;
}

}  // namespace

int QLYDelegate::distortionThresholdHz(int k)
{
    // A k outside the 101 grid points yields 0 instead of a frequency.
    return k >= 0 && k < kThresholdPoints ? thresholds().hz[k] : 0;
}

float QLYDelegate::distortionThresholdDb(int harmonic, int k)
{
    // Harmonics 2 to 7 map to rows 0 to 5. Any other harmonic, or a k outside the grid, yields 0
    // dB.
    if (harmonic < 2 || harmonic > 7 || k < 0 || k >= kThresholdPoints)
        return 0.0f;
    return thresholds().db[harmonic - 2][k];
}

// ---- Time Domain ---------------------------------------------------------------------------

void QLYDelegate::setTimeDomainSettings(const qly_view_timedomain& settings)
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    p.timedomain = settings;
    // With the analysis loaded, the earliest time that can be shown is the onset position as
    // negative milliseconds, truncated toward zero. For example, onset_pos 480 at fs 48000 gives
    // −10 ms.
    if (s.libraryInitialised && s.analysis.fs > 0.0f) {
        const int earliest = static_cast<int>(-1000.0f * static_cast<float>(s.analysis.onset_pos) / s.analysis.fs);
        p.ir_earliest_ms = static_cast<float>(earliest);
    }
    // The start may not come before that earliest time: a requested −20 ms with an earliest of −10
    // ms becomes −10 ms.
    if (p.ir_earliest_ms > p.timedomain.ir_start_ms)
        p.timedomain.ir_start_ms = p.ir_earliest_ms;
    // The clamped start is also copied into projectImage. The dirty flag then makes the next
    // computeTimeDomainPlot recompute instead of returning early.
    projectImage.timedomain.ir_start_ms = p.timedomain.ir_start_ms;
    viewDirty[viewTimeDomain] = true;
    notifyListeners(parametersChanged);
}

void QLYDelegate::computeTimeDomainPlot(int mode, ViewCurves& out)
{
    out = ViewCurves {};
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const qly_view_timedomain& v = p.timedomain;
    // Mode 0 is the Time Domain view. Modes 2 to 5 are auralization responses: 2 and 3 are
    // processed and 4 and 5 are not, while 3 and 5 use the right microphone.
    jassert(mode == 0 || (mode >= 2 && mode <= 5));
    if (mode != 0 && (mode < 2 || mode > 5))
        return;

    // 2. Window, microphone and processing of the mode.
    const bool longWindow = mode == 0 && v.large_ir_offset != 0;
    float start = v.ir_start_ms, stop = v.ir_stop_ms;
    int mic = v.mic;
    float filterType = 0.0f, filterHz = 0.0f, filterOct = 0.0f;
    out.range = v.ir_y_range_dB;
    // Only the plain view applies its filter. The long window swaps in its own times and y range,
    // and the auralization modes take the window of the noise settings.
    if (mode == 0 && !longWindow) {
        filterType = static_cast<float>(v.ir_filter);
        filterHz = v.ir_filter_Hz;
        filterOct = v.ir_filter_oct;
    } else if (longWindow) {
        start = v.ir_lio_start_ms;
        stop = v.ir_lio_stop_ms;
        out.range = v.ir_lio_y_range_dB;
    } else {
        const qly_noise_settings& n = p.noise;
        const int a = n.auralization_select;
        jassert(a >= 0 && a < QLY_PROJECT_PRESETS);
        if (a < 0 || a >= QLY_PROJECT_PRESETS)
            return;
        start = n.auralization_ir_start_ms;
        stop = n.auralization_ir_stop_ms;
        // The right channel uses the selected preset's mic_R. Its delay shifts the window only
        // when mic_R differs from mic_L; for example, a 2 ms delay moves 0–100 ms to 2–102 ms.
        const bool right = mode == 3 || mode == 5;
        mic = right ? n.mic_R[a] : n.mic_L[a];
        if (right && n.mic_R[a] != n.mic_L[a]) {
            start += n.mic_R_delay[a];
            stop += n.mic_R_delay[a];
        }
    }

    // 1. The verification measurement's stored responses.
    if (mode == 0 && numVerificationResponses > 0 && showVerification) {
        const int n = std::min(numVerificationResponses, QLY_PROJECT_SPKS);
        const size_t stride = EngineState::kVerificationTimePoints;
        // When the buffer holds fewer than n strides, no verification curve is added, but the
        // offset range is still returned.
        if (s.verificationTime.size() >= static_cast<size_t>(n) * stride) {
            for (int j = 0; j < n; ++j) {
                if (!inMask(p.main.spk_include, j) || (verificationWithoutSubs && inMask(p.measurement.subs, j)))
                    continue;
                out.y[out.n] = s.verificationTime.data() + static_cast<size_t>(j) * stride;
                out.points[out.n] = std::clamp(s.verificationTimeLength, 0, EngineState::kVerificationTimePoints);
                out.kinds[out.n] = curveOrdinary;
                out.names[out.n] = s.verificationNames[j] != nullptr ? s.verificationNames[j] : "";
                ++out.n;
            }
        }
        out.range = v.ir_y_range_dB - verificationOffsetDb;
        return;
    }

    // 3.
    if (mode == 0 && !viewDirty[viewTimeDomain])
        return;
    if (!haveResults())
        return;
    qly_context& ctx = s.analysis;
    jassert(mic >= 0 && mic < ctx.num_mics);
    // Curve buffers hold timeCurvePoints samples, so a longer impulse response is refused.
    if (mic < 0 || mic >= ctx.num_mics || ctx.ir_len > timeCurvePoints)
        return;
    if (mode == 0)
        updateLibraryParams(true);

    // 4. Processing and bass management.
    const qly_measurement_settings& meas = p.measurement;
    const uint64_t include = p.main.spk_include;
    const bool processed = mode <= 3;
    // Bass management applies only to processed plots that are not in the long window, and only
    // when bassManagementActive reports it for the included loudspeakers. Unprocessed modes pass
    // flags of 0.
    const bool bm = processed && !longWindow && bassManagementActive(p, include);
    const int flags = processed ? processingFlags(p.mixer) | (bm ? 0x600 : 0) | (p.main.apply_bm_xo ? 0xa00 : 0) : 0;
    const float window = stop - start;
    int bassSpk = -1;
    // prepareBass is given the mask of the one microphone and the window, and it sets bassSpk. If
    // it fails, the result is empty.
    if (bm && !prepareBass(p, flags, uint64_t {1} << mic, window, start, false, bassSpk))
        return;

    // 5. One curve per loudspeaker, or per copy group with bass management.
    TimeBank& bank = mode == 0 ? timeDomainStore.spare() : auralizationBank;
    TimeWork w(bank);
    int count = 0;
    // timePlot adds and names a curve and fills it with qly_time_plot. It returns the curve index,
    // or −1 on failure. Each call overwrites count, and the last value becomes every curve's
    // length.
    auto timePlot = [&](int curveFlags, uint64_t mask, const char* name) {
        const int c = w.add(curveOrdinary, 0);
        if (c < 0)
            return -1;
        w.setName(c, name);
        if (!check(qly_time_plot(&ctx, &s.analysisBuffers, curveFlags, mask, mic, bassSpk, window, start,
                                 p.main.normalize_dB, filterType, filterHz, filterOct, w.y(c), &count),
                   "%s: Error in qly_time_plot!"))
            return -1;
        return c;
    };
    // Bounded by the measured channels, the analysed loudspeakers and the project's array size.
    const int nspk = std::clamp(std::min(meas.nchan_spk, ctx.num_spks), 0, QLY_PROJECT_SPKS);
    int subCurves[QLY_PROJECT_SPKS] {};
    int numSubCurves = 0;
    for (int i = 0; i < nspk; ++i) {
        // Under bass management, each copy group whose source is loudspeaker i and which shares
        // members with the include mask gets one curve under the source's name. It uses an extra
        // flag bit and the group's included members as its mask. This check comes before the
        // include test, so a group is drawn even when its source is excluded.
        if (bm)
            for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
                if (meas.ch_cp_src[g] == i && (meas.ch_cp[g] & include) != 0
                    && timePlot(flags | 0x1000, meas.ch_cp[g] & include, meas.names_spk[i]) < 0)
                    return;
        if (!inMask(include, i))
            continue;
        const bool sub = inMask(meas.subs, i);
        // Under bass management, subwoofers and copy members get no curve of their own.
        if (bm && (sub || isCopyMember(meas, i)))
            continue;
        // The long window shows the raw segment, shifted by the loudspeaker's delay trim and
        // scaled by its linear gain trim; for example, −6 dB gives a factor of about 0.501.
        if (longWindow) {
            const int c = w.add(curveOrdinary, 0);
            if (c < 0)
                return;
            w.setName(c, meas.names_spk[i]);
            if (!check(qly_get_ir_segment(&ctx, &s.analysisBuffers, i, mic, window, start - p.mixer.delay_trim[i],
                                          p.main.normalize_dB, w.y(c), &count),
                       "%s: Error in qly_time_plot!"))
                return;
            const float g = std::pow(10.0f, p.mixer.gain_trim[i] / 20.0f);
            for (int k = 0; k < count; ++k)
                w.y(c)[k] *= g;
            continue;
        }
        const int c = timePlot(flags, uint64_t {1} << i, meas.names_spk[i]);
        if (c < 0)
            return;
        if (sub)
            subCurves[numSubCurves++] = c;
    }

    // 6. The subwoofers' sum (the view only).
    if (mode == 0 && !longWindow && !bm && numSubCurves >= 2) {
        const int c = w.add(curveOrdinary, 0);
        if (c < 0)
            return;
        w.setName(c, "Sum SUB");
        float* y = w.y(c);
        std::fill(y, y + count, 0.0f);
        for (int k = 0; k < numSubCurves; ++k)
            for (int t = 0; t < count; ++t)
                y[t] += w.y(subCurves[k])[t];
    }

    // 7. Decimation to about 1000 points (the view only).
    int g = 1;
    // Decimation runs only when count ≥ 2000. g = count / 1000, so 48000 samples give g = 48.
    // decimateTimeCurves returns the new length, which every curve then uses.
    if (mode == 0 && count / 1000 >= 2) {
        g = count / 1000;
        count = decimateTimeCurves(&bank.y[0][0], w.n, timeCurvePoints, count);
    }

    // 8. The long window's markers of time 0 and of the harmonic responses.
    if (longWindow) {
        // Marker curves are held at −10 except for single spikes of height m: one at time zero,
        // and one at each harmonic's position on the other curve.
        const int fundamental = w.add(curveOrdinary, 0);
        const int harmonics = w.add(curveOrdinary, 0);
        if (fundamental < 0 || harmonics < 0)
            return;
        w.setName(fundamental, "Fundamental");
        w.setName(harmonics, "Harmonic Distortions 2-7");
        std::fill(w.y(fundamental), w.y(fundamental) + count, -10.0f);
        std::fill(w.y(harmonics), w.y(harmonics) + count, -10.0f);
        // With a y range of 0 dB, m is −0.5.
        const float m = -0.5f * std::pow(10.0f, v.ir_lio_y_range_dB / 20.0f);
        // perIndex turns milliseconds into decimated points: fs 48000 with g 48 gives one point
        // per ms. With a start of −500 ms, s0 = −500, so time zero lands at index 500 and a
        // harm_pos_ms of 20 lands at 480. Indices outside 0 to count − 1 are dropped.
        const double perIndex = ctx.fs / 1000.0 / g;
        const double s0 = v.ir_lio_start_ms * perIndex;
        for (int h = 0; h < QLY_HARMONICS; ++h) {
            const long idx = std::lround(-(s.analysisBuffers.harm_pos_ms[h] * perIndex) - s0);
            if (idx >= 0 && idx < count)
                w.y(harmonics)[idx] = m;
        }
        const long zero = std::lround(-s0);
        if (zero >= 0 && zero < count)
            w.y(fundamental)[zero] = m;
    }

    // 9.
    for (int c = 0; c < w.n; ++c)
        w.points[c] = count;
    // The range chosen above is kept across handTo.
    const float range = out.range;
    w.handTo(out);
    out.range = range;
    // Only the view flips its store and clears its dirty flag.
    if (mode == 0) {
        timeDomainStore.flip();
        viewDirty[viewTimeDomain] = false;
    }
}

// ---- Distortion ----------------------------------------------------------------------------

void QLYDelegate::computeDistortionPlot(ViewCurves& out)
{
    out = ViewCurves {};
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const qly_view_distortion& v = p.distortion;

    // 1.
    if (!haveResults())
        return;
    const float top = v.max_dB, range = v.range_dB;
    // Type 0 shows absolute levels and types 1 to 4 show ratios to the fundamental; b ≥ 2 means
    // type 3 or 4.
    const bool ratio = v.type != 0;
    const int b = v.type == 0 ? 0 : v.type - 1;
    if (!viewDirty[viewDistortion])
        return;
    qly_context& ctx = s.analysis;
    // A project file may carry any number of harmonics: the nearest of 1..6 is used.
    const int harmonics = std::clamp(v.n_harmonics, 1, QLY_HARMONICS);
    jassert(v.type >= 0 && v.type <= 4);
    jassert(v.spk >= 0 && v.spk < ctx.num_spks && v.mic >= 0 && v.mic < ctx.num_mics);
    if (v.type < 0 || v.type > 4 || v.spk < 0 || v.spk >= ctx.num_spks
        || v.mic < 0 || v.mic >= ctx.num_mics || ctx.ir_len > timeCurvePoints)
        return;

    // 2.
    float fraction = 1.0f, density = 12.0f;
    // The smoothing setting chooses the fraction and density for bandTable, which fills
    // ctx.bands[0] with the P frequencies used for every curve.
    smoothingPair(p.main.smoothing, fraction, density);
    if (!bandTable(fraction, density, v.f_min_Hz, v.f_max_Hz))
        return;
    const int P = std::clamp(ctx.bands[0].count, 0, QLY_MAX_BANDS);
    const float* F = ctx.bands[0].freq;
    const uint64_t spkMask = uint64_t {1} << v.spk, micMask = uint64_t {1} << v.mic;
    const float gain = p.main.normalize_dB;
    ViewStore<viewCurvePoints>& store = distortionStore;
    CurveWork<viewCurvePoints> w(store.spare());
    // plot fills one band curve for the chosen loudspeaker and microphone. Its mode argument is 1
    // for the fundamental and for separate harmonics, and the harmonic number in the simultaneous
    // types.
    auto plot = [&](float* y, int mode, float window, float start, float plotGain) {
        return check(qly_plot(&ctx, &s.analysisBuffers, 0x100, 0, spkMask, micMask, ctx.lfe_mask, -1, window, start,
                              plotGain, mode, y, 0, 0, 0, 0),
                     "%s: Error in qly_freq_plot!");
    };
    const float dsWindow = v.ds_stop_ms - v.ds_start_ms;

    // 3. The fundamental.
    const int fund = w.add(curveOrdinary, P);
    // In types 3 and 4 this curve becomes the 0 dB reference appended at the end.
    w.setName(fund, b >= 2 ? "Audibility Threshold" : "Fundamental");
    if (!plot(w.y(fund), 1, dsWindow, v.ds_start_ms, gain))
        return;

    // 4. Its impulse response laid over the frequency points, in a band below the top.
    const int ir = w.add(curveOrdinary, P);
    w.name(ir, "%s %.1f - %.1f ms", "Impulse Response of Fundamental", zor::ui::unsignedZero(v.ds_start_ms, 1),
           zor::ui::unsignedZero(v.ds_stop_ms, 1));
    {
        if (!check(qly_plot(&ctx, &s.analysisBuffers, 0x100, 0, spkMask, micMask, ctx.lfe_mask, -1, dsWindow,
                            v.ds_start_ms, gain, 0, distortionSignal, 0, 0, 0, 0),
                   "%s: Error in qly_time_plot!"))
            return;
        // The samples in the window, capped at ir_len: for example, 50 ms at 48 kHz gives 2400.
        const int K = std::min(ctx.ir_len, static_cast<int>(std::lround(dsWindow / 1000.0f * ctx.fs)));
        float* y = w.y(ir);
        const float a = (range / 10.0f) * std::pow(10.0f, -v.ds_y_range_dB / 20.0f);
        if (P > 0) {
            int index[QLY_MAX_BANDS];
            // Each band is given a sample index in proportion to its log frequency, and each
            // boundary is then moved to the midpoint with the next one. For example, bands at 100,
            // 1000 and 10000 Hz with K = 2401 give indices 0, 1200 and 2400, which become
            // boundaries 600, 1800 and 2400.
            const double span = P > 1 ? std::log(static_cast<double>(F[P - 1]) / F[0]) : 0.0;
            for (int q = 0; q < P; ++q)
                index[q] = span > 0.0 ? static_cast<int>(std::lround(std::log(static_cast<double>(F[q]) / F[0]) / span
                                                                    * (K - 1)))
                                      : 0;
            for (int q = 0; q + 1 < P; ++q)
                index[q] = static_cast<int>(std::lround((index[q] + index[q + 1]) / 2.0));
            int from = 0;
            // Each band takes the sample of largest magnitude in its slice and keeps its sign.
            // from never moves back, so an empty slice gives 0. With top 0, range 60 and
            // ds_y_range_dB 0, a is 6 and a sample of 0.5 lands at −3.
            for (int q = 0; q < P; ++q) {
                float best = 0.0f;
                const int to = std::min(index[q], K - 1);
                for (int t = from; t <= to; ++t)
                    if (std::fabs(distortionSignal[t]) > std::fabs(best))
                        best = distortionSignal[t];
                from = std::max(from, to + 1);
                y[q] = a * best + top - range / 10.0f;
            }
        }
    }

    // 5. The harmonics.
    const bool simultaneous = v.type == 2 || v.type == 4;
    const bool perceptual = v.type == 3 || v.type == 4;
    const int firstHarmonic = w.n;
    for (int h = 2; h <= harmonics + 1; ++h) {
        const int c = w.add(curveOrdinary, P);
        w.name(c, "Harmonic Distortion %d", h);
        // Each harmonic is read from a window moved back by its harm_pos_ms.
        const float shift = s.analysisBuffers.harm_pos_ms[h - 2];
        float* y = w.y(c);
        if (!plot(y, simultaneous ? h : 1, dsWindow, v.ds_start_ms - shift, gain))
            return;
        for (int q = 0; q < P; ++q) {
            // In separate types, the harmonic at band frequency F comes from the fundamental at
            // F/h. So the ratio divides by the band nearest F/h, and the threshold is read there
            // too; for example, h = 3 at 3000 Hz uses the band near 1000 Hz. The 1e-20 keeps the
            // divisor nonzero.
            const float f0 = simultaneous ? F[q] : F[q] / static_cast<float>(h);
            if (ratio)
                y[q] /= w.y(fund)[simultaneous ? q : nearestBand(F, P, f0)] + 1e-20f;
            if (perceptual)
                y[q] *= std::pow(10.0f, -thresholdNear(h, f0) / 10.0f);
        }
    }
    const int lastHarmonic = w.n;

    // 6. Total harmonic distortion.
    if (v.type != 3 && harmonics >= 2) {
        const int c = w.add(curveMean, P);
        w.setName(c, "Total Harmonic Distortion (THD)");
        for (int q = 0; q < P; ++q) {
            float sum = 0.0f;
            bool any = false;
            for (int h = firstHarmonic; h < lastHarmonic; ++h) {
                const float value = w.y(h)[q];
                if (!std::isnan(value)) {
                    sum += value;
                    any = true;
                }
            }
            w.y(c)[q] = any ? sum : std::numeric_limits<float>::quiet_NaN();
        }
    }

    // 7. Noise.
    if (v.type == 0 || v.type == 1) {
        const int c = w.add(curveNoise, P);
        w.setName(c, "Noise");
        // The noise is taken from a 100 ms window starting at −4000 ms. The gain adds
        // 10·log10(dsWindow/100) to match the length of the distortion window: 200 ms adds about
        // 3.01 dB.
        if (!plot(w.y(c), 1, 100.0f, -4000.0f, gain + 10.0f * std::log10(dsWindow / 100.0f)))
            return;
        if (ratio)
            for (int q = 0; q < P; ++q)
                w.y(c)[q] /= w.y(fund)[q] + 1e-20f;
    }

    // 8, 9.
    if (ratio)
        std::fill(w.y(fund), w.y(fund) + P, 1.0f);
    // The impulse response overlay is already in display units, so it is left out of the dB
    // conversion.
    for (int c = 0; c < w.n; ++c)
        if (c != ir)
            powerToDb(w.y(c), w.y(c), w.points[c]);

    // 10, 11.
    setXArrays(w.bank.x, nullptr);
    store.flip();
    w.handTo(out);
    // Ratio output drops the first two curves, the fundamental and the overlay, and moves the rest
    // down. Perceptual types then append the reference line as a curveEq; its length copies the
    // previous curve, or P when it is alone. The unused slots are cleared.
    if (ratio) {
        int n = 0;
        for (int c = 2; c < w.n; ++c, ++n) {
            out.y[n] = out.y[c];
            out.points[n] = out.points[c];
            out.kinds[n] = out.kinds[c];
            out.names[n] = out.names[c];
        }
        if (perceptual) {
            out.y[n] = w.bank.y[fund];
            out.points[n] = n > 0 ? out.points[n - 1] : P;
            out.kinds[n] = curveEq;
            out.names[n] = w.bank.names[fund];
            ++n;
        }
        for (int c = n; c < maxViewCurves; ++c) {
            out.y[c] = nullptr;
            out.points[c] = 0;
            out.kinds[c] = 0;
            out.names[c] = nullptr;
        }
        out.n = n;
    }
    out.x = w.bank.x;
    out.levelTop = top;
    out.range = range;
    viewDirty[viewDistortion] = false;
}

// ---- Clarity ---------------------------------------------------------------------------------

void QLYDelegate::computeClarityPlot(int& points, ViewCurves& out)
{
    out = ViewCurves {};
    EngineState& s = engineState();
    qly_project& p = s.project;
    const qly_view_clarity& v = p.clarity;

    // 1.
    if (!viewDirty[viewClarity] || !haveResults())
        return;
    qly_context& ctx = s.analysis;
    jassert(v.band >= 0 && v.band < KV_CLARITY_BANDS);
    if (v.band < 0 || v.band >= KV_CLARITY_BANDS || ctx.ir_len > KV_CLARITY_SIGNAL_LEN)
        return;
    const int nmic = std::clamp(ctx.num_mics, 0, QLY_PROJECT_MICS);
    int mics[QLY_PROJECT_MICS];
    int numMics = 0;
    // A v.mic that names a measured microphone is used alone, if it was analysed. Otherwise every
    // included microphone is used. With none, E keeps its floor.
    if (v.mic >= 0 && v.mic < p.measurement.nchan_mic) {
        if (v.mic < nmic)
            mics[numMics++] = v.mic;
    } else {
        for (int i = 0; i < nmic; ++i)
            if (inMask(p.main.mic_include, i))
                mics[numMics++] = i;
    }

    // 2.
    std::array<float, KV_CLARITY_BLOCKS> E;
    // The floor keeps every block positive. With no microphones, every block is 1e-20 and the
    // normalised response is all ones.
    E.fill(1e-20f);
    updateLibraryParams(true);
    const qly_measurement_settings& meas = p.measurement;
    const uint64_t include = v.spk_include;
    const bool bm = bassManagementActive(p, include);
    const int flags = processingFlags(p.mixer) | (bm ? 0x600 : 0) | (p.main.apply_bm_xo ? 0xa00 : 0);
    int bassSpk = -1;
    if (bm && !prepareBass(p, flags, viewMicMask(p, v.mic), v.ir_stop_ms, 0.0f, false, bassSpk))
        return;

    // 3. The energy envelope of the band, summed over loudspeakers and positions.
    const int K = std::min(ctx.ir_len, static_cast<int>(std::lround(v.ir_stop_ms / 1000.0f * ctx.fs)));
    const int blocks = std::clamp(K / KV_CLARITY_BLOCK, 0, KV_CLARITY_BLOCKS);
    // For each microphone, qly_plot writes kv_clarity_signal. The band envelope, trim and optional
    // smoothing then work on the library's signal and envelope arrays, so they run in this order
    // before E adds kv_clarity_envelope.
    auto addEnvelope = [&](int curveFlags, uint64_t mask) {
        for (int k = 0; k < numMics; ++k) {
            if (!check(qly_plot(&ctx, &s.analysisBuffers, curveFlags, 0, mask, uint64_t {1} << mics[k], ctx.lfe_mask,
                                bassSpk, static_cast<float>(K) * 1000.0f / ctx.fs, 0.0f, p.main.normalize_dB, 0,
                                kv_clarity_signal, 0, 0, 0, 0),
                       "%s: Error in qly_time_plot!"))
                return false;
            kv_clarity_band_envelope(ctx.fs, 0, 0, K, v.band, blocks);
            kv_clarity_trim_envelope(blocks, 6.0f);
            if (v.sort)
                kv_clarity_smooth_envelope(blocks, 0);
            for (int t = 0; t < blocks; ++t)
                E[static_cast<size_t>(t)] += kv_clarity_envelope[t];
        }
        return true;
    };
    const int nspk = std::clamp(std::min(meas.nchan_spk, ctx.num_spks), 0, QLY_PROJECT_SPKS);
    // Copy groups and skipped loudspeakers follow the same rules as in the Time Domain view.
    for (int j = 0; j < nspk; ++j) {
        if (bm)
            for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
                if (meas.ch_cp_src[g] == j && (meas.ch_cp[g] & include) != 0
                    && !addEnvelope(flags | 0x1000, meas.ch_cp[g] & include))
                    return;
        if (!inMask(include, j))
            continue;
        if (bm && (inMask(meas.subs, j) || isCopyMember(meas, j)))
            continue;
        if (!addEnvelope(flags, uint64_t {1} << j))
            return;
    }

    // 4. The room response and its Schroeder integral.
    CurveWork<viewCurvePoints> w(clarityStore.spare());
    const int response = w.add(curveOrdinary, blocks);
    const int schroeder = w.add(curveOrdinary, blocks);
    const int model = w.add(curveOrdinary, blocks);
    const int withClarity = w.add(curveOrdinary, blocks);
    const int negative = w.add(curveOrdinary, blocks);
    w.setName(response, "Room Response");
    w.setName(schroeder, "Schroeder Integral");
    w.setName(model, "Room Model");
    w.setName(withClarity, "Room Response with Clarity");
    w.setName(negative, "Negative Room Response with Clarity");
    // The summed envelope is normalised so that its peak is 1.
    float peak = 0.0f;
    for (int t = 0; t < blocks; ++t)
        peak = std::max(peak, E[static_cast<size_t>(t)]);
    float* r = w.y(response);
    for (int t = 0; t < blocks; ++t)
        r[t] = E[static_cast<size_t>(t)] / peak;
    float* sch = w.y(schroeder);
    // The Schroeder curve is a backward running sum normalised to its first value. For example, r
    // = {1, 0.5, 0.25} sums to {1.75, 0.75, 0.25} and becomes {1, 0.429, 0.143}.
    double acc = 0.0;
    for (int t = blocks - 1; t >= 0; --t) {
        acc += r[t];
        sch[t] = static_cast<float>(acc);
    }
    if (blocks > 0 && sch[0] > 0.0f) {
        const float first = sch[0];
        for (int t = 0; t < blocks; ++t)
            sch[t] /= first;
    }

    // 5. The fit of the band's room into the working mixer, once per request.
    const int band = v.band;
    qly_mixer& mix = p.mixer;
    // The flag is saved before it is cleared, so that the end of this method can still tell
    // whether this call ran the fit.
    const bool fitted = claritySettingsFlag;
    if (claritySettingsFlag) {
        // The target is zeroed past blocks before r is copied in. The fit writes the band's er_ms,
        // r_gain_dB and r_rt60_ms straight into the working mixer, which projectImage then copies.
        std::fill(kv_clarity_target, kv_clarity_target + KV_CLARITY_BLOCKS, 0.0f);
        std::copy(r, r + blocks, kv_clarity_target);
        kv_clarity_fit(ctx.fs, static_cast<float>(KV_CLARITY_BLOCK), blocks, 0, 0, &mix.er_ms[band],
                       &mix.r_gain_dB[band], &mix.r_rt60_ms[band]);
        projectImage.mixer = mix;
        claritySettingsFlag = false;
        updateRoomClarityLevels();
    }

    // 6. The model of the room and the response with clarity processing.
    const float fs = ctx.fs;
    const float block = static_cast<float>(KV_CLARITY_BLOCK);
    // The model is the decay that follows from the band's gain and RT60. The response with clarity
    // is r convolved with the kernel built from all three fitted values.
    kv_clarity_decay_kernel(fs, block, mix.r_gain_dB[band], mix.r_rt60_ms[band], blocks, w.y(model));
    float kernel[KV_CLARITY_KERNEL_LEN];
    kv_clarity_kernel(fs, block, mix.er_ms[band], mix.r_gain_dB[band], mix.r_rt60_ms[band], 0, kernel);
    kv_clarity_convolve(blocks, r, KV_CLARITY_KERNEL_LEN, kernel, w.y(withClarity));
    // A mirror image of the response with clarity.
    for (int t = 0; t < blocks; ++t)
        w.y(negative)[t] = -w.y(withClarity)[t];

    // 7.
    w.toDb();
    clarityStore.flip();
    w.handTo(out);
    points = blocks;
    viewDirty[viewClarity] = false;

    // The device and a running depth-immersion engine take the fitted room.
    // Last, so that the refresh this brings finds the view's curves already
    // computed.
    if (fitted) {
        if (isDepthEngineReady())
            applyMixer(mix, false);
        else
            sendToZor(false);
    }
}
