// The result views' settings and their frequency curves: the view setters, the
// verification switch, the rules the views share (level reference, smoothing,
// processing flags, bass management, the equaliser curve and markers) and the
// Overview, Detail and Decay views.
#include "PlotSupport.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plots {

namespace {

// The filtered responses and curves kept between redraws of the Overview, which
// runs on every step of an equaliser drag; the library checks what they were
// made from, so a change anywhere only costs the work it changes.
struct PlotCacheOwner {
    // The cache is created on first use and destroyed with the static owner at program exit.
    qly_plot_cache* cache = qly_plot_cache_create();
    ~PlotCacheOwner() { qly_plot_cache_destroy(cache); }
};

qly_plot_cache* plotCache()
{
    // A function-local static, so the cache is built once, on the first call.
    static PlotCacheOwner owner;
    return owner.cache;
}

}  // namespace

// Without SPL, top is maxDb and gain is normalize_dB. With SPL, L = spl_calibrator −
// mic_calibrator[0] − 6 becomes the gain, and top moves by L − normalize_dB. For example, 94, 10,
// normalize 0 and maxDb 20 give L 78 and top 98.
LevelReference levelReference(const qly_project& p, float maxDb)
{
    LevelReference r;
    r.top = maxDb;
    r.gain = p.main.normalize_dB;
    if (p.main.spl) {
        const float L = p.measurement.spl_calibrator - p.measurement.mic_calibrator[0] - 6.0f;
        r.top = L - p.main.normalize_dB + maxDb;
        r.gain = L;
    }
    return r;
}

// Maps the smoothing index to the fraction and density passed to qly_updateoctavesmoothing.
// Unknown indices, including 0, get 1 and 12.
void smoothingPair(int smoothing, float& fraction, float& density)
{
    switch (smoothing) {
    case 1: fraction = 3.0f; density = 12.0f; break;
    case 2: fraction = 6.0f; density = 18.0f; break;
    case 3: fraction = 12.0f; density = 24.0f; break;
    case 4: fraction = 18.0f; density = 36.0f; break;
    case 5: fraction = 100.0f; density = 200.0f; break;
    default: fraction = 1.0f; density = 12.0f; break;
    }
}

// trim sets 0x100, EQ sets 0x40 and tc sets 0x80, so all three give 0x1c0. The views add their
// bass bits on top.
int processingFlags(const qly_mixer& m)
{
    return (m.apply_trim ? 0x100 : 0) | (m.apply_eq ? 0x40 : 0) | (m.apply_tc ? 0x80 : 0);
}

bool bassManagementActive(const qly_project& p, uint64_t spkInclude)
{
    // For example, a selection of only subwoofers gives false even with apply_bm set.
    return p.mixer.apply_bm != 0 && (spkInclude & ~p.measurement.subs) != 0;
}

uint64_t viewMicMask(const qly_project& p, int mic)
{
    // A mic index equal to nchan_mic means the whole included set. Any other index gives its
    // single bit, and an out-of-range index gives an empty mask.
    if (mic == p.measurement.nchan_mic)
        return p.main.mic_include;
    jassert(mic >= 0 && mic < QLY_PROJECT_MICS);
    return mic >= 0 && mic < 64 ? uint64_t {1} << mic : 0;
}

bool haveResults()
{
    const EngineState& s = engineState();
    return s.libraryInitialised && s.libraryReady;
}

// Prints message with an empty string for its %s. Messages here therefore start with "%s:".
bool check(qly_status status, const char* message)
{
    if (status == QLY_OK)
        return true;
    std::fprintf(stderr, message, "");
    std::fputc('\n', stderr);
    return false;
}

bool checkErr(qly_status status, const char* message)
{
    if (status == QLY_OK)
        return true;
    // As check, but the status also fills a %d in the message.
    std::fprintf(stderr, message, "", static_cast<int>(status));
    std::fputc('\n', stderr);
    return false;
}

// True if any copy group's mask contains loudspeaker i.
bool isCopyMember(const qly_measurement_settings& m, int i)
{
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
        if (inMask(m.ch_cp[g], i))
            return true;
    return false;
}

// A loudspeaker that stands for itself in the bass routing: not a member of a
// copy group, or the loudspeaker that names its group.
bool standsForItself(const qly_measurement_settings& m, int i)
{
    // The first group containing i decides, so later groups are never consulted for it.
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
        if (inMask(m.ch_cp[g], i))
            return m.ch_cp_src[g] == i;
    return true;
}

bool bandTable(float fraction, float density, float fMin, float fMax)
{
    // Rebuilds the analysis context's band tables. Every caller then reads ctx.bands, which holds
    // the table from the last call.
    return checkErr(qly_updateoctavesmoothing(&engineState().analysis, fraction, density, fMin, fMax),
                    "%s: Error in qly_updateoctavesmoothing (err = %d)!");
}

// Copies band frequencies scaled by 1/1000. x2 is optional and takes bands[1] for the same count
// as bands[0].
void setXArrays(float* x, float* x2)
{
    const qly_context& ctx = engineState().analysis;
    const int count = std::clamp(ctx.bands[0].count, 0, QLY_MAX_BANDS);
    for (int k = 0; k < count; ++k) {
        x[k] = ctx.bands[0].freq[k] / 1000.0f;
        if (x2 != nullptr)
            x2[k] = ctx.bands[1].freq[k] / 1000.0f;
    }
}

// Counts the loudspeakers that stand for themselves, picks the mask that carries the bass and its
// gain correction, and applies the centre rule. The cached library call then builds the bass
// signals. bassSpk returns fc_spk under the centre rule, otherwise -1.
bool prepareBass(const qly_project& p, int flags, uint64_t micMask, float windowMs, float startMs,
                 bool consultIgnoreSub, int& bassSpk)
{
    EngineState& s = engineState();
    const qly_measurement_settings& meas = p.measurement;
    const qly_mixer& mix = p.mixer;
    const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);

    // 1. Subwoofers, small and large loudspeakers.
    int subs = 0, nonSubs = 0, largeFront = 0;
    for (int i = 0; i < nspk; ++i) {
        if (!standsForItself(meas, i))
            continue;
        if (inMask(meas.subs, i)) {
            ++subs;
            continue;
        }
        ++nonSubs;
        // Size 0 counts as large, and only loudspeakers 0 and 1 count toward largeFront.
        if (mix.spk_size[i] == 0 && i < 2)
            ++largeFront;
    }

    uint64_t target = 0;
    float correction = 0.0f;
    bool centre = false;
    if ((consultIgnoreSub && mix.ignore_sub) || subs == 0) {
        // 2. The bass goes to the large loudspeakers.
        const int count = consultIgnoreSub ? std::clamp(s.analysis.num_spks, 0, QLY_PROJECT_SPKS) : nspk;
        for (int i = 0; i < count; ++i)
            if (mix.spk_size[i] == 0 && !(consultIgnoreSub && inMask(meas.subs, i)))
                target |= uint64_t {1} << i;
        // With no large loudspeaker, the target falls back to lowBits(count).
        if (target == 0)
            target = lowBits(count);
        if (!(consultIgnoreSub && target == meas.subs))
            correction = -15.0f * std::log10(static_cast<float>(std::max(1, bitCount(target))));
    } else {
        // 3. The subwoofers take it; the centre rule.
        target = meas.subs;
        // The centre rule needs more than two non-subs, loudspeakers 0 and 1 both large,
        // loudspeaker 2 not size 0, and fc_spk set. It then passes mode 3 instead of 0.
        centre = nonSubs > 2 && largeFront == 2 && nspk > 2 && mix.spk_size[2] != 0 && meas.fc_spk >= 0;
    }

    // 4.
    bassSpk = centre ? meas.fc_spk : -1;
    return check(qly_update_bass_signals_cached(plotCache(), &s.analysis, &s.analysisBuffers, flags, micMask, target,
                                                centre ? 3 : 0, mix.bass_gain_dB + correction, windowMs, startMs),
                 "%s: Error in qly_update_bass_signals!");
}

}  // namespace plots

using namespace plots;

namespace {

using Bank = CurveBank<QLYDelegate::viewCurvePoints>;
using Work = CurveWork<QLYDelegate::viewCurvePoints>;
using Store = ViewStore<QLYDelegate::viewCurvePoints>;

// One store per view. Curves are built in its spare bank and shown after flip. The Overview's
// verification path reuses the shown bank's x arrays.
Store overviewStore;
Store detailStore;
Store waterfallStore;

// The common end of the three frequency views: the x arrays, the curves
// shown, the level kept for the EQ curve's offset and the view marked clean.
void finishFrequencyView(Work& w, Store& store, QLYDelegate::ViewCurves& out, const LevelReference& level,
                         float range, int eqCurves, float eqOffset, float& keptLevel, bool& dirty)
{
    // x follows the table of the last bandTable call, which each view makes after addEqCurve.
    // keptLevel changes only when EQ curves were added.
    setXArrays(w.bank.x, w.bank.x2);
    store.flip();
    w.handTo(out);
    out.x = w.bank.x;
    out.levelTop = level.top;
    out.range = range;
    if (eqCurves > 0)
        keptLevel = eqOffset;
    dirty = false;
}

// Indexed by mean_type 0 to 5.
const char* const kMeanNames[6] = {"Power Mean", "Power Sum", "Amplitude Mean", "Amplitude Sum", "Maximum",
                                   "Minimum"};

// Start offsets in ms of the seven decay slices, one row per range_idx. For example, row 2 puts
// the fourth slice at ds_start + 100 ms.
const int kDecayOffsets[6][7] = {
    {0, 10, 20, 40, 60, 80, 100},      {0, 20, 40, 80, 120, 160, 200},    {0, 20, 50, 100, 150, 200, 300},
    {0, 50, 100, 150, 200, 300, 400},  {0, 100, 200, 300, 400, 500, 600}, {0, 100, 200, 400, 600, 800, 1000},
};

// The equaliser curve of loudspeaker spk and its markers, raised to sit in the
// view's level window; the offset goes to *offset. Markers first (when there
// are any), then the curve.
bool addEqCurve(const QLYDelegate& engine, Work& w, int spk, bool hp, float density, const qly_project& p, const LevelReference& level,
                float range, const char* name, float* offset)
{
    // Builds its own band table with density used for both arguments. That is why the view
    // rebuilds its table afterwards.
    EngineState& s = engineState();
    qly_context& ctx = s.analysis;
    if (!bandTable(density, density, p.main.f_min_Hz, p.main.f_max_Hz))
        return false;

    const int count = std::clamp(ctx.bands[0].count, 0, QLY_MAX_BANDS);
    const int neq = std::clamp(p.mixer.neq, 0, QLY_PROJECT_EQS);
    int markerCurve = -1;
    int m = 0;
    for (int k = 0; k < neq; ++k) {
        const qly_eq_cell& cell = p.mixer.eq[spk][k];
        // Cells for which isEqSecondOrFree is true get no marker.
        if (engine.isEqSecondOrFree(spk, k))
            continue;
        if (markerCurve < 0)
            markerCurve = w.add(QLYDelegate::curveEqMarkers, 0);
        float value = 0.0f;
        // A frequency below 2 Hz would ask for a whole curve instead of one value.
        const int hz = std::max(2, static_cast<int>(cell.freq));
        if (!checkErr(qly_freqplotspkeq(&ctx, spk, hz, hp ? 1 : 0, &value), "%s: Error in qly_freqplotspkeq (err = %d)!"))
            return false;
        // A marker's value sits at index m, and its frequency, scaled by 1/1000, sits at
        // eqMarkerXOffset + m. points then holds the marker count.
        w.y(markerCurve)[m] = value;
        w.y(markerCurve)[QLYDelegate::eqMarkerXOffset + m] = cell.freq / 1000.0f;
        ++m;
    }
    if (markerCurve >= 0)
        w.points[markerCurve] = m;

    const int c = w.add(QLYDelegate::curveEq, count);
    if (c < 0)
        return false;
    w.setName(c, name);
    float* y = w.y(c);
    // A frequency of 0 asks for the whole curve across the band table.
    if (!check(qly_freqplotspkeq(&ctx, spk, 0, hp ? 1 : 0, y), "%s: Error in qly_freqplotspkeq!"))
        return false;

    float u = 0.0f;
    for (int k = 0; k < count; ++k)
        u = std::max(u, y[k]);
    // off places the curve's peak u, taken as at least 4, a tenth of the range below top, but
    // never lower than mid-range. For example, top 20, range 50 and u 6 give max(−5, 9) = 9. Curve
    // and markers are then scaled by 10^(9/10) ≈ 7.94.
    const float off = std::max(level.top - range / 2.0f, level.top - std::max(4.0f, u) - range / 10.0f);
    *offset = off;
    const float factor = std::pow(10.0f, off / 10.0f);
    for (int k = 0; k < count; ++k)
        y[k] *= factor;
    if (markerCurve >= 0)
        for (int k = 0; k < m; ++k)
            w.y(markerCurve)[k] *= factor;
    return true;
}

bool validSpeaker(int spk)
{
    // Checks both the analysis context's speaker count and the project limit, and asserts in debug
    // builds.
    const bool ok = spk >= 0 && spk < engineState().analysis.num_spks && spk < QLY_PROJECT_SPKS;
    jassert(ok);
    return ok;
}

}  // namespace

// ---- Setters --------------------------------------------------------------------------

void QLYDelegate::setOverviewSettings(const qly_view_overview& settings)
{
    qly_view_overview& v = engineState().project.overview;
    // The incoming legend is discarded and the current one kept.
    const int legend = v.legend;
    v = settings;
    v.legend = legend;
    viewDirty[viewOverview] = true;
    notifyListeners(parametersChanged);
}

void QLYDelegate::setDetailSettings(const qly_view_detail& settings)
{
    engineState().project.detail = settings;
    viewDirty[viewDetail] = true;
    notifyListeners(parametersChanged);
}

void QLYDelegate::setWaterfallSettings(const qly_view_waterfall& settings)
{
    engineState().project.waterfall = settings;
    viewDirty[viewWaterfall] = true;
    notifyListeners(parametersChanged);
}

void QLYDelegate::setDistortionSettings(const qly_view_distortion& settings)
{
    engineState().project.distortion = settings;
    viewDirty[viewDistortion] = true;
    notifyListeners(parametersChanged);
}

void QLYDelegate::setClaritySettings(const qly_view_clarity& settings, bool optimize)
{
    engineState().project.clarity = settings;
    // Clarity settings are also sent with sendToZor(false) before the optimize flag is stored.
    sendToZor(false);
    claritySettingsFlag = optimize;
    viewDirty[viewClarity] = true;
    notifyListeners(parametersChanged);
}

void QLYDelegate::setShowVerification(bool show)
{
    // With no verification responses the switch is forced off and nothing is notified. Otherwise
    // every view is marked dirty.
    if (numVerificationResponses < 1) {
        showVerification = false;
        return;
    }
    showVerification = show;
    for (bool& dirty : viewDirty)
        dirty = true;
    notifyListeners(processingChanged);
    notifyListeners(parametersChanged);
}

// ---- Overview ---------------------------------------------------------------------------

void QLYDelegate::computeOverviewPlot(ViewCurves& out)
{
    // out is cleared first, so a clean view or missing results returns no curves. The verification
    // branch ignores the dirty flag.
    out = ViewCurves {};
    EngineState& s = engineState();
    const qly_project& p = s.project;

    // 1. The verification measurement's stored curves, on the last x values.
    if (numVerificationResponses > 0 && showVerification) {
        const int count = std::min(numVerificationResponses, QLY_PROJECT_SPKS);
        const size_t stride = EngineState::kVerificationFreqPoints;
        // Reads curves only if the buffer holds count × stride floats. The x arrays and levels
        // below are set either way.
        if (s.verificationFreq.size() >= static_cast<size_t>(count) * stride) {
            for (int j = 0; j < count; ++j) {
                if (!inMask(p.main.spk_include, j) || (verificationWithoutSubs && inMask(p.measurement.subs, j)))
                    continue;
                out.y[out.n] = s.verificationFreq.data() + static_cast<size_t>(j) * stride;
                out.points[out.n] = std::clamp(s.verificationPoints[j], 0, EngineState::kVerificationFreqPoints);
                out.kinds[out.n] = s.verificationFlags[j];
                out.names[out.n] = s.verificationNames[j] != nullptr ? s.verificationNames[j] : "";
                ++out.n;
            }
        }
        const Bank& shown = overviewStore.banks[overviewStore.shown];
        out.x = shown.x;
        out.x2 = shown.x2;
        // The level top is lowered by verificationOffsetDb.
        out.levelTop = p.main.max_dB - verificationOffsetDb;
        out.range = p.main.range_dB;
        return;
    }

    // 2.
    const LevelReference level = levelReference(p, p.main.max_dB);
    if (!viewDirty[viewOverview] || !haveResults())
        return;

    // 3.
    float fraction = 1.0f, density = 12.0f;
    smoothingPair(p.main.smoothing, fraction, density);
    const bool bm = bassManagementActive(p, p.main.spk_include);
    // Bass management adds 0x600 and apply_bm_xo adds 0xa00, and the two share bit 0x200. For
    // example, EQ with both gives 0x40 | 0xe00 = 0xe40.
    int flags = processingFlags(p.mixer) | (bm ? 0x600 : 0) | (p.main.apply_bm_xo ? 0xa00 : 0);
    updateLibraryParams(true);

    Work w(overviewStore.spare());
    // Starts from the kept level, so a view without EQ leaves plotLevelDb[0] as it was.
    float eqOffset = plotLevelDb[0];
    const int spk = p.main.spk_select;
    char eqName[kNameSize];
    if (p.overview.eq_show && spk >= 0 && spk < QLY_PROJECT_SPKS) {
        std::snprintf(eqName, sizeof eqName, "EQ %s", p.measurement.names_spk[spk]);
        if (!addEqCurve(*this, w, spk, bm, density, p, level, p.main.range_dB, eqName, &eqOffset))
            return;
    }
    // eqCurves counts the EQ and marker curves added so far: zero, one or two.
    const int eqCurves = w.n;
    if (!bandTable(fraction, density, p.main.f_min_Hz, p.main.f_max_Hz))
        return;

    const uint64_t micMask = viewMicMask(p, p.overview.mic);
    const float window = p.main.ir_stop_ms - p.main.ir_start_ms;
    const float start = p.main.ir_start_ms;
    int bassSpk = -1;
    // Only the Overview consults ignore_sub when it prepares the bass signals.
    if (bm && !prepareBass(p, flags, micMask, window, start, true, bassSpk))
        return;

    const qly_measurement_settings& meas = p.measurement;
    qly_context& ctx = s.analysis;
    const int count = std::clamp(ctx.bands[0].count, 0, QLY_MAX_BANDS);
    const uint64_t include = p.main.spk_include;
    float* meanList[maxViewCurves] {};
    int meanCount = 0;

    auto plot = [&](int curveFlags, uint64_t spkMask, const char* name) {
        const int c = w.add(curveOrdinary, count);
        if (c < 0)
            return -1;
        w.setName(c, name);
        if (!check(qly_plot_cached(plotCache(), &ctx, &s.analysisBuffers, curveFlags, spkMask, micMask, ctx.lfe_mask,
                                   bassSpk, window, start, level.gain, 1, w.y(c), 0, 0, 0),
                   "%s: Error in qly_freq_plot!"))
            return -1;
        return c;
    };

    // 4. Loudspeakers.
    const int nspk = std::clamp(ctx.num_spks, 0, QLY_PROJECT_SPKS);
    for (int j = 0; j < nspk; ++j) {
        if (!inMask(include, j))
            continue;
        const bool sub = inMask(meas.subs, j);
        // With bass management, subwoofers and copy members get no curve of their own. Their
        // output appears through the copy-group curves.
        if (bm && (sub || isCopyMember(meas, j)))
            continue;
        const int c = plot(flags, uint64_t {1} << j, meas.names_spk[j]);
        if (c < 0)
            return;
        // Only non-sub loudspeaker curves enter the mean.
        if (!sub)
            meanList[meanCount++] = w.y(c);
    }

    // 5. Copy groups.
    if (bm)
        for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g) {
            const uint64_t mask = meas.ch_cp[g] & include;
            const int src = meas.ch_cp_src[g];
            if (mask == 0 || src < 0 || src >= QLY_PROJECT_SPKS)
                continue;
            // Each copy group is drawn once with flag 0x1000, named after its source loudspeaker,
            // and enters the mean.
            const int c = plot(flags | 0x1000, mask, meas.names_spk[src]);
            if (c < 0)
                return;
            meanList[meanCount++] = w.y(c);
        }

    // 6, 7.
    int sumCurve = -1;
    if (p.overview.phantom && (include & ~meas.subs) != 0) {
        // The phantom sum covers every included non-sub loudspeaker.
        sumCurve = plot(flags | 0x1000, include & ~meas.subs, "Sum");
        if (sumCurve < 0)
            return;
    }
    // Without bass management, two or more included subwoofers also get a summed curve.
    if (!bm && bitCount(meas.subs & include) > 1 && plot(flags, meas.subs & include, "Sum SUB") < 0)
        return;

    // 8. The mean.
    if (p.overview.mean) {
        const int type = p.overview.mean_type;
        jassert(type >= 0 && type < 6);
        const int c = w.add(curveMean, count);
        if (c < 0)
            return;
        w.setName(c, type >= 0 && type < 6 ? kMeanNames[type] : "");
        if (!check(qly_freq_plot_average(w.y(c), meanList, meanCount, count, type),
                   "%s: Error in qly_freq_plot_average!"))
            return;
        // For Amplitude Sum, the Sum curve is labelled with the ratio of its band total to the
        // mean's, taken before toDb. For example, totals of 10 and 8 show Corr = 1.25.
        if (type == 3 && sumCurve >= 0) {
            double sum = 0.0, mean = 0.0;
            for (int k = 0; k < count; ++k) {
                sum += w.y(sumCurve)[k];
                mean += w.y(c)[k];
            }
            w.name(sumCurve, "%s, Corr = %1.2f", "Sum", zor::ui::unsignedZero(mean != 0.0 ? sum / mean : 0.0, 2));
        }
    }

    // 9, 10.
    w.toDb();
    finishFrequencyView(w, overviewStore, out, level, p.main.range_dB, eqCurves, eqOffset, plotLevelDb[0],
                        viewDirty[viewOverview]);
    // x2 is set after finishFrequencyView, which sets only x.
    out.x2 = w.bank.x2;
}

// ---- Detail ------------------------------------------------------------------------------

void QLYDelegate::computeDetailPlot(ViewCurves& out)
{
    out = ViewCurves {};
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const LevelReference level = levelReference(p, p.main.max_dB);
    const float range = p.main.range_dB;
    if (!viewDirty[viewDetail] || !haveResults())
        return;
    const int spk = p.main.spk_select;
    if (!validSpeaker(spk))
        return;

    float fraction = 1.0f, density = 12.0f;
    smoothingPair(p.main.smoothing, fraction, density);
    // Unlike the Overview, bit 0x200 follows apply_bm alone, without the included-speaker test.
    const int flags = processingFlags(p.mixer) | (p.mixer.apply_bm ? 0x200 : 0) | (p.main.apply_bm_xo ? 0xa00 : 0);
    updateLibraryParams(false);

    Work w(detailStore.spare());
    // Keeps plotLevelDb[1] unless an EQ curve replaces it.
    float eqOffset = plotLevelDb[1];
    if (p.detail.eq_plot && !addEqCurve(*this, w, spk, p.mixer.apply_bm != 0, density, p, level, range, "EQ", &eqOffset))
        return;
    const int eqCurves = w.n;
    if (!bandTable(fraction, density, p.main.f_min_Hz, p.main.f_max_Hz))
        return;

    qly_context& ctx = s.analysis;
    const int count = std::clamp(ctx.bands[0].count, 0, QLY_MAX_BANDS);
    const float window = p.main.ir_stop_ms - p.main.ir_start_ms;
    auto plot = [&](uint64_t micMask, int kind, const char* name) {
        const int c = w.add(kind, count);
        if (c < 0)
            return false;
        w.setName(c, name);
        return check(qly_plot(&ctx, &s.analysisBuffers, flags, 0, uint64_t {1} << spk, micMask, ctx.lfe_mask, -1,
                              window, p.main.ir_start_ms, level.gain, 1, w.y(c), 0, 0, 0, 0),
                     "%s: Error in qly_freq_plot!");
    };
    const int nmic = std::clamp(ctx.num_mics, 0, QLY_PROJECT_MICS);
    // One curve per mic set in mic_plot. The mean curve covers mic_include.
    for (int i = 0; i < nmic; ++i)
        if (inMask(p.detail.mic_plot, i) && !plot(uint64_t {1} << i, curveOrdinary, p.measurement.names_mic[i]))
            return;
    if (p.detail.mic_mean_plot && !plot(p.main.mic_include, curveMean, "Mic Power Mean"))
        return;

    w.toDb();
    finishFrequencyView(w, detailStore, out, level, range, eqCurves, eqOffset, plotLevelDb[1], viewDirty[viewDetail]);
}

// ---- Decay -------------------------------------------------------------------------------

void QLYDelegate::computeWaterfallPlot(ViewCurves& out)
{
    out = ViewCurves {};
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const qly_view_waterfall& v = p.waterfall;
    const LevelReference level = levelReference(p, v.max_dB);
    const float range = v.range_dB;
    if (!viewDirty[viewWaterfall] || !haveResults())
        return;
    const int spk = p.main.spk_select;
    jassert(v.range_idx >= 0 && v.range_idx < 6);
    // range_idx indexes kDecayOffsets rows, so values outside 0 to 5 end the view.
    if (!validSpeaker(spk) || v.range_idx < 0 || v.range_idx >= 6)
        return;

    float fraction = 1.0f, density = 12.0f;
    smoothingPair(p.main.smoothing, fraction, density);
    const int flags = processingFlags(p.mixer) | (p.mixer.apply_bm ? 0x200 : 0) | (p.main.apply_bm_xo ? 0xa00 : 0);
    updateLibraryParams(false);

    Work w(waterfallStore.spare());
    float eqOffset = plotLevelDb[2];
    if (v.eq && !addEqCurve(*this, w, spk, p.mixer.apply_bm != 0, density, p, level, range, "EQ", &eqOffset))
        return;
    const int eqCurves = w.n;
    if (!bandTable(fraction, density, p.main.f_min_Hz, p.main.f_max_Hz))
        return;

    qly_context& ctx = s.analysis;
    const int count = std::clamp(ctx.bands[0].count, 0, QLY_MAX_BANDS);
    const uint64_t micMask = viewMicMask(p, v.mic);
    auto plot = [&](float window, float start) {
        const int c = w.add(curveOrdinary, count);
        if (c < 0)
            return -1;
        if (!check(qly_plot(&ctx, &s.analysisBuffers, flags, 0, uint64_t {1} << spk, micMask, ctx.lfe_mask, -1,
                            window, start, level.gain, 1, w.y(c), 0, 0, 0, 0),
                   "%s: Error in qly_freq_plot!"))
            return -1;
        return c;
    };

    // 1. The direct sound, 2. the decay slices.
    const int direct = plot(v.ds_stop_ms - v.ds_start_ms, v.ds_start_ms);
    if (direct < 0)
        return;
    w.name(direct, "%d - %d ms (direct)", static_cast<int>(v.ds_start_ms), static_cast<int>(v.ds_stop_ms));
    const float length = p.main.ir_len_max_ms;
    for (int i = 0; i < 7; ++i) {
        const int o = kDecayOffsets[v.range_idx][i];
        const int c = plot(length, v.ds_start_ms + static_cast<float>(o));
        if (c < 0)
            return;
        w.name(c, "%d - %d ms", o, static_cast<int>(length));
    }

    // 3, 4.
    w.toDb();
    if (v.normalize) {
        // ref is the first decay slice, at offset 0. In dB, it is subtracted from the direct curve
        // and from each later slice, then set to zero. For example, direct 63 dB against ref 60 dB
        // becomes 3. EQ curves sit before direct and are left untouched.
        const int ref = direct + 1;
        float* r = w.y(ref);
        for (int c = direct; c < w.n; ++c) {
            if (c == ref)
                continue;
            for (int k = 0; k < count; ++k)
                w.y(c)[k] -= r[k];
        }
        std::fill(r, r + count, 0.0f);
    }

    // 5.
    finishFrequencyView(w, waterfallStore, out, level, range, eqCurves, eqOffset, plotLevelDb[2],
                        viewDirty[viewWaterfall]);
}
