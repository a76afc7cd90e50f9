// The tuning as the analysis library sees it: the push of the working mixer
// into the library's parameter block, the EQ type maps between the library's
// and the device's codes, the two-cell partner searches and small conversions.
#include "QLYDelegate.h"

#include "analysis/kv_biquad.h"
#include "analysis/qly_eq.h"
#include "device/zor_params.h"
#include "ui/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

bool inMask(uint64_t mask, int i)
{
    return i >= 0 && i < 64 && ((mask >> i) & 1u) != 0;
}

// The source of the copy group that holds loudspeaker i first, or -1 when no
// group holds it. i is a copy target when that source is another loudspeaker.
int copySource(const qly_measurement_settings& m, int i)
{
    for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
        if (inMask(m.ch_cp[g], i))
            return m.ch_cp_src[g];
    return -1;
}

bool isCopyTarget(const qly_measurement_settings& m, int i)
{
    const int src = copySource(m, i);
    return src >= 0 && src != i;
}

// Crossover 1 or 2 of the mixer as the library takes it.
qly_xover crossover(const qly_mixer& m, int which)
{
    const int code = which == 1 ? m.cross_over_1_order : m.cross_over_2_order;
    qly_xover x {};
    x.lp_inv = which == 1 ? m.cross_over_1_lp_inv : m.cross_over_2_lp_inv;
    x.f_overlap = which == 1 ? m.cross_over_1_f_overlap : m.cross_over_2_f_overlap;
    x.lp_off = which == 1 ? m.cross_over_1_lp_off : m.cross_over_2_lp_off;
    x.hp_off = which == 1 ? m.cross_over_1_hp_off : m.cross_over_2_hp_off;
    static const int kType[6] = {0, 1, 1, 1, 2, 2};
    static const int kOrder[6] = {2, 2, 3, 4, 2, 4};
    if (code >= 1 && code <= 5) {
        x.type = kType[code];
        x.order = kOrder[code];
        x.freq = which == 1 ? m.cross_over_1_f_Hz : m.cross_over_2_f_Hz;
    } else {
        // Code 0 (off); an unknown code counts as off too.
        x.type = 0;
        x.order = 2;
        x.freq = 100.0f;
    }
    return x;
}

qly_xover noCrossover()
{
    qly_xover x {};
    x.type = 0;
    x.order = 2;
    x.freq = 100.0f;
    return x;
}

int cellCount(const qly_mixer& m)
{
    return std::clamp(m.neq, 0, QLY_PROJECT_EQS);
}

// The other cell of loudspeaker `spk` with type `want` at the same frequency and
// gain as `cell`, or -1.
int findPartner(const qly_mixer& m, int spk, int cell, int want)
{
    if (want < 0)
        return -1;
    const qly_eq_cell& c = m.eq[spk][cell];
    for (int j = 0; j < cellCount(m); ++j) {
        const qly_eq_cell& o = m.eq[spk][j];
        if (j != cell && o.type == want && o.freq == c.freq && o.gain == c.gain)
            return j;
    }
    return -1;
}

}  // namespace

// ---- EQ type maps ------------------------------------------------------------

int QLYDelegate::qlyLibEqTypeToZor(int type)
{
    switch (type) {
    case 0: return 0;
    case 1: case 24: case 25: return 4;
    case 2: case 32: case 33: return 5;
    case 3: return 2;
    case 4: return 3;
    case 5: return 1;
    case 34: case 35: case 36: return type - 4;
    default: break;
    }
    if (type >= 6 && type <= 23)
        return type;
    if (type >= 26 && type <= 31)
        return type - 2;
    return -1;
}

int QLYDelegate::zorEqTypeToQlyLib(int type)
{
    switch (type) {
    case 0: return 0;
    case 1: return 5;
    case 2: return 3;
    case 3: return 4;
    case 4: return 1;
    case 5: return 2;
    case 30: case 31: case 32: return type + 4;
    default: break;
    }
    if (type >= 6 && type <= 23)
        return type;
    if (type >= 24 && type <= 29)
        return type + 2;
    return -1;
}

int QLYDelegate::getSecondEqType(int type)
{
    switch (type) {
    case 9: case 11: case 14: case 16: case 20: case 22: case 24: case 28: case 30: case 32:
        return type + 1;
    default:
        return -1;
    }
}

int QLYDelegate::getFirstEqType(int type)
{
    return getSecondEqType(type - 1) == type ? type - 1 : -1;
}

// ---- Partner searches -------------------------------------------------------------

int QLYDelegate::findFreeEqCells(int spk, int& second, const qly_mixer* mixer) const
{
    second = -1;
    const qly_mixer& m = mixer != nullptr ? *mixer : engineState().project.mixer;
    if (spk < 0 || spk >= QLY_PROJECT_SPKS)
        return -1;
    int first = -1;
    for (int j = 0; j < cellCount(m); ++j) {
        if (m.eq[spk][j].type != 0)
            continue;
        if (first < 0) {
            first = j;
        } else {
            second = j;
            break;
        }
    }
    return first;
}

int QLYDelegate::findSecondCell(int spk, int cell, const qly_mixer* mixer) const
{
    const qly_mixer& m = mixer != nullptr ? *mixer : engineState().project.mixer;
    if (spk < 0 || spk >= QLY_PROJECT_SPKS || cell < 0 || cell >= QLY_PROJECT_EQS)
        return -1;
    return findPartner(m, spk, cell, getSecondEqType(m.eq[spk][cell].type));
}

int QLYDelegate::findFirstCell(int spk, int cell, const qly_mixer* mixer) const
{
    const qly_mixer& m = mixer != nullptr ? *mixer : engineState().project.mixer;
    if (spk < 0 || spk >= QLY_PROJECT_SPKS || cell < 0 || cell >= QLY_PROJECT_EQS)
        return -1;
    return findPartner(m, spk, cell, getFirstEqType(m.eq[spk][cell].type));
}

// ---- EQ bypass ------------------------------------------------------------------------

void QLYDelegate::applyEqBypass(qly_mixer& m) const
{
    const qly_main_settings& main = engineState().project.main;
    const int spk = main.spk_select;
    const int sel = main.eq_select;
    if (!main.eq_select_bypass || spk < 0 || spk >= QLY_PROJECT_SPKS || sel < 0 || sel >= cellCount(m))
        return;
    const qly_eq_cell& selected = m.eq[spk][sel];
    if (qly_eq_is_pass(selected.type))
        return;

    std::vector<std::pair<int, int>> cells;
    const int group = m.groups[spk][sel];
    if (group == 0) {
        cells.emplace_back(spk, sel);
    } else {
        for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
            for (int j = 0; j < cellCount(m); ++j)
                if (m.groups[i][j] == group)
                    cells.emplace_back(i, j);
    }

    // Partners are looked up before any cell changes. A pair is bypassed whole;
    // a cell whose partner is missing is left as it stands, so that no half
    // pair reaches the device or the library.
    std::vector<std::pair<int, int>> off;
    for (const auto& [i, j] : cells) {
        const int type = m.eq[i][j].type;
        if (getSecondEqType(type) >= 0 || getFirstEqType(type) >= 0) {
            const int partner = getSecondEqType(type) >= 0 ? findSecondCell(i, j, &m) : findFirstCell(i, j, &m);
            if (partner < 0)
                continue;
            off.emplace_back(i, partner);
        }
        off.emplace_back(i, j);
    }
    for (const auto& [i, j] : off)
        m.eq[i][j].type = 0;
}

// ---- The push ---------------------------------------------------------------------------

void QLYDelegate::updateLibraryParams(bool includedOnly)
{
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const qly_measurement_settings& meas = p.measurement;
    qly_context& ctx = s.analysis;
    const int nspk = std::clamp(ctx.num_spks, 0, QLY_PROJECT_SPKS);
    const int nslots = std::clamp(ctx.num_eq, 0, QLY_PROJECT_EQS);

    // 1. Bass-management mode from the loudspeakers' sizes.
    bool small1 = false, small2 = false;
    for (int i = 0; i < nspk; ++i) {
        if (isCopyTarget(meas, i))
            continue;
        if (includedOnly && !inMask(p.main.spk_include, i))
            continue;
        small1 |= p.mixer.spk_size[i] == 1;
        small2 |= p.mixer.spk_size[i] == 2;
    }
    const int mode = small1 && !small2 ? 1 : (small2 && !small1 ? 2 : 0);

    // 2. The mixer as the device hears it, with the selected cells bypassed.
    qly_mixer m = p.mixer;
    applyEqBypass(m);
    const int neq = cellCount(m);

    for (int i = 0; i < nspk; ++i) {
        // 3. The loudspeaker's crossover.
        qly_xover xo;
        const bool sub = inMask(meas.subs, i);
        if (sub) {
            if (mode == 1)
                xo = crossover(m, 1);
            else if (mode == 2)
                xo = crossover(m, 2);
            else if (m.cross_over_2_lp_off == 0
                     && m.cross_over_1_lp_off * m.cross_over_1_f_Hz < m.cross_over_2_f_Hz)
                xo = crossover(m, 2);
            else
                xo = crossover(m, 1);
        } else {
            const int src = isCopyTarget(meas, i) ? copySource(meas, i) : i;
            const int size = src >= 0 && src < QLY_PROJECT_SPKS ? m.spk_size[src] : 0;
            xo = size == 1 ? crossover(m, 1) : (size == 2 ? crossover(m, 2) : noCrossover());
        }

        const float atten = sub ? m.sub_overhead_dB - meas.sub_overhead_dB : 0.0f;

        // 4. The cells: the mixer's, then the bass and treble tone control.
        for (int j = 0; j < nslots; ++j) {
            qly_eq_cell cell;
            if (j < neq)
                cell = m.eq[i][j];
            else if (!m.apply_tc)
                cell = qly_eq_cell {0, 2000.0f, 0.0f, 2.0f};
            else if (j == neq)
                cell = qly_eq_cell {3, m.bass_freq, m.bass_gain, 2.0f};
            else
                cell = qly_eq_cell {4, m.treble_freq, m.treble_gain, 2.0f};

            // 5. A value the library refuses is reported; the push goes on.
            const int err = qly_updateparams(&ctx, i, j, &cell, &xo, m.gain_trim[i], m.delay_trim[i],
                                             m.polarity[i], atten, m.bass_hp_Hz, m.apply_eq_gain);
            if (err != 0)
                std::fprintf(stderr, "%s: Error in qly_updateparams (err = %d)!\n", "", err);
        }
    }
    // 6. While test-signal playback runs the headphone filters follow.
    if (noisePlaying)
        updateAuralizationFilters();
}

// ---- Conversions -------------------------------------------------------------------------

void QLYDelegate::powerToDb(const float* in, float* out, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] = 10.0f * std::log10(std::max(in[k], 1e-20f));
}

const char* QLYDelegate::getEqCoefficientText(int spk, int cell) const
{
    static char text[256];
    text[0] = '\0';
    if (spk < 0 || spk >= QLY_PROJECT_SPKS || cell < 0 || cell >= QLY_PROJECT_EQS)
        return text;
    const qly_eq_cell& c = engineState().project.mixer.eq[spk][cell];
    // A type without a device code counts as off.
    const int type = std::max(0, qlyLibEqTypeToZor(c.type));
    kv_biquad bq {};
    kv_biquad_design(&bq, c.freq, c.gain, c.qfct, 48000.0f, type);
    // For the report: a coefficient that reads zero (a bell at a quarter of
    // the rate leaves b1 and a1 at -1e-16) is written "0.000000", never "-0.000000".
    const auto shown = [](float v) { return zor::ui::unsignedZero(v, 6); };
    std::snprintf(text, sizeof text, "%*s%f, %f, %f\n%*s%f, %f, %f\n", 4, "", 1.0, shown(bq.a1), shown(bq.a2), 4,
                  "", shown(bq.b0), shown(bq.b1), shown(bq.b2));
    return text;
}

void QLYDelegate::setProcessingFlags(bool off)
{
    EngineState& s = engineState();
    if (s.device == nullptr)
        return;
    const qly_mixer& m = s.project.mixer;
    if (off)
        zor_set_preset_flags(s.device, 0, 0, 0, 0, 0, 0, 0);
    else
        zor_set_preset_flags(s.device, m.apply_bm, m.apply_eq, m.apply_trim, m.apply_kestrovan, m.apply_tc, 0, 0);
}
