// The mixer dictionary of the project file (sections "mixer" and "bmgt") and
// the ten preset dictionaries ("preset_1" .. "preset_10").
#include "qly_project_file_io.h"

#include <cmath>

using qlyfile::Key;
using qlyfile::Reader;
using qlyfile::Writer;

namespace {

int spk_count(const qly_project* p)
{
    return qlyfile::clampInt(p->measurement.nchan_spk, 0, QLY_PROJECT_SPKS);
}

// Equaliser cells per loudspeaker, taken from m.neq and clamped to 0..QLY_PROJECT_EQS. Both write
// paths use it for their cell loops, and read_preset uses it on its copy of the mixer.
int cell_count(const qly_mixer& m)
{
    return qlyfile::clampInt(m.neq, 0, QLY_PROJECT_EQS);
}

// Crossover frequencies are written as whole numbers, cut; the subsonic
// filter rounded.
int whole_cut(float hz)
{
    // The 2.0e9 bound keeps the cast inside int range, and NaN, infinities and larger magnitudes
    // are stored as 0. The cast truncates toward zero, so 79.9 Hz is written as 79 and -0.7 as 0.
    return std::isfinite(hz) && std::fabs(hz) < 2.0e9f ? static_cast<int>(hz) : 0;
}

int whole_rounded(float hz)
{
    // Same guard as whole_cut, but lround rounds halves away from zero: 34.5 Hz becomes 35 and
    // 34.4 becomes 34.
    return std::isfinite(hz) && std::fabs(hz) < 2.0e9f ? static_cast<int>(std::lround(hz)) : 0;
}

// Writes the six keys of crossover n; n = 2 gives cross_over_2_order, cross_over_2_f_Hz and so on,
// with the frequency passed through whole_cut.
void write_crossover(Writer& w, int n, int order, float hz, int lp_inv, int f_overlap, int lp_off, int hp_off)
{
    w.i(Key("cross_over_%d_order", n), order);
    w.i(Key("cross_over_%d_f_Hz", n), whole_cut(hz));
    w.i(Key("cross_over_%d_lp_inv", n), lp_inv);
    w.i(Key("cross_over_%d_f_overlap", n), f_overlap);
    w.i(Key("cross_over_%d_lp_off", n), lp_off);
    w.i(Key("cross_over_%d_hp_off", n), hp_off);
}

void write_crossovers(Writer& w, const qly_mixer& m)
{
    write_crossover(w, 1, m.cross_over_1_order, m.cross_over_1_f_Hz, m.cross_over_1_lp_inv,
                    m.cross_over_1_f_overlap, m.cross_over_1_lp_off, m.cross_over_1_hp_off);
    write_crossover(w, 2, m.cross_over_2_order, m.cross_over_2_f_Hz, m.cross_over_2_lp_inv,
                    m.cross_over_2_f_overlap, m.cross_over_2_lp_off, m.cross_over_2_hp_off);
}

// The crossover keys: orders and frequencies required, flags 0 when absent
// (or all required, for a preset).
void read_crossover(Reader& r, int n, bool flags_required, int* order, float* hz, int* lp_inv, int* f_overlap,
                    int* lp_off, int* hp_off)
{
    r.req(Key("cross_over_%d_order", n), order);
    r.req(Key("cross_over_%d_f_Hz", n), hz);
    // Pointers and key suffixes share an index, so flags[k] is filled from the key ending in
    // kFlags[k]; reordering one array without the other would swap fields.
    int* const flags[4] = {lp_inv, f_overlap, lp_off, hp_off};
    static const char* const kFlags[4] = {"lp_inv", "f_overlap", "lp_off", "hp_off"};
    for (int k = 0; k < 4; ++k) {
        if (flags_required)
            r.req(Key("cross_over_%d_%s", n, kFlags[k]), flags[k]);
        else
            r.opt(Key("cross_over_%d_%s", n, kFlags[k]), flags[k], 0);
    }
}

void read_crossovers(Reader& r, qly_mixer& m, bool flags_required)
{
    read_crossover(r, 1, flags_required, &m.cross_over_1_order, &m.cross_over_1_f_Hz, &m.cross_over_1_lp_inv,
                   &m.cross_over_1_f_overlap, &m.cross_over_1_lp_off, &m.cross_over_1_hp_off);
    read_crossover(r, 2, flags_required, &m.cross_over_2_order, &m.cross_over_2_f_Hz, &m.cross_over_2_lp_inv,
                   &m.cross_over_2_f_overlap, &m.cross_over_2_lp_off, &m.cross_over_2_hp_off);
}

// Value of a switched-off cell, in the field order the writers use (type 0, 2000 Hz, gain 0, qfct
// 1). read_mixer assigns it whole when a cell has no type, and read_preset uses its fields as
// defaults for absent cell keys.
const qly_eq_cell kOffCell = {0, 2000.0f, 0.0f, 1.0f};

// ---- Mixer dictionary --------------------------------------------------------

void write_mixer(Writer& w, const qly_mixer& m, int ns)
{
    // The loops use the clamped count, while the neq key below stores m.neq as it is.
    const int neq = cell_count(m);
    w.section("mixer");
    w.i("apply_trim", m.apply_trim);
    w.i("apply_eq", m.apply_eq);
    w.i("apply_tc", m.apply_tc);
    w.i("ch2_uses_ch1_del", m.ch2_uses_ch1_del);
    w.i("neq", m.neq);
    // Each of the three per-channel blocks writes a bypass key fixed at 0 beside the value.
    for (int c = 0; c < ns; ++c) {
        w.i(Key("gain_trim_bypass_ch%d", c + 1), 0);
        w.f(Key("gain_trim_ch%d", c + 1), m.gain_trim[c]);
    }
    for (int c = 0; c < ns; ++c) {
        w.i(Key("delay_trim_bypass_ch%d", c + 1), 0);
        w.f(Key("delay_trim_ch%d", c + 1), m.delay_trim[c]);
    }
    for (int c = 0; c < ns; ++c) {
        w.i(Key("polarity_bypass_ch%d", c + 1), 0);
        w.i(Key("polarity_ch%d", c + 1), m.polarity[c]);
    }
    // Link groups go out eq-major (all channels of eq1, then eq2), while the cells below go
    // channel-major.
    for (int e = 0; e < neq; ++e)
        for (int c = 0; c < ns; ++c)
            w.i(Key("groups_ch%d_eq%d", c + 1, e + 1), m.groups[c][e]);
    for (int c = 0; c < ns; ++c)
        for (int e = 0; e < neq; ++e) {
            const qly_eq_cell& cell = m.eq[c][e];
            w.i(Key("bypass_ch%d_eq%d", c + 1, e + 1), 0);
            w.i(Key("type_ch%d_eq%d", c + 1, e + 1), cell.type);
            w.f(Key("freq_ch%d_eq%d", c + 1, e + 1), cell.freq);
            w.f(Key("gain_ch%d_eq%d", c + 1, e + 1), cell.gain);
            w.f(Key("qfct_ch%d_eq%d", c + 1, e + 1), cell.qfct);
        }
    w.f("bass_freq", m.bass_freq);
    w.f("bass_gain", m.bass_gain);
    w.f("treble_freq", m.treble_freq);
    w.f("treble_gain", m.treble_gain);
    w.f("apply_eq_gain", m.apply_eq_gain);
    // A failed writer stops before bmgt; write_mixer_sections then sees the failure through w.ok()
    // and dumps nothing.
    if (!w.ok())
        return;

    w.section("bmgt");
    w.i("apply_bm", m.apply_bm);
    for (int c = 0; c < ns; ++c)
        w.i(Key("spk_size_ch%d", c + 1), m.spk_size[c]);
    w.i("limiter", m.limiter);
    write_crossovers(w, m);
    w.f("bass_gain_dB", m.bass_gain_dB);
    w.i("ignore_sub", m.ignore_sub);
    // The switch is derived rather than stored: 1 for any positive subsonic frequency, 0 for zero
    // or negative.
    w.i("bass_hp", m.bass_hp_Hz > 0.0f ? 1 : 0);
    w.i("bass_hp_Hz", whole_rounded(m.bass_hp_Hz));
    w.f("sub_overhead_dB", m.sub_overhead_dB);
}

// Keys written and not read: the bypass keys (always 0) and the link groups
// (groups_ch<c>_eq<e>, which the open rebuilds from the cells that match);
// "bass_hp" is read only when "bass_hp_Hz" is absent or negative.
bool read_mixer(Reader& r, qly_mixer& m, int ns)
{
    r.section("mixer");
    r.opt("apply_trim", &m.apply_trim, 0);
    r.opt("apply_eq", &m.apply_eq, 0);
    r.opt("apply_tc", &m.apply_tc, 0);
    r.opt("ch2_uses_ch1_del", &m.ch2_uses_ch1_del, 0);
    // The device holds ten cells per loudspeaker: any other count reads as ten.
    m.neq = QLY_DEVICE_EQS;
    // Each loop tests r.missed(), so reading stops at the first failure instead of running through
    // the remaining channels.
    for (int c = 0; c < ns && !r.missed(); ++c) {
        r.req(Key("gain_trim_ch%d", c + 1), &m.gain_trim[c]);
        r.req(Key("delay_trim_ch%d", c + 1), &m.delay_trim[c]);
        r.orSentinel(Key("polarity_ch%d", c + 1), &m.polarity[c], 0);
    }
    for (int c = 0; c < ns && !r.missed(); ++c)
        for (int e = 0; e < m.neq && !r.missed(); ++e) {
            qly_eq_cell& cell = m.eq[c][e];
            int type = 0;
            // type is fetched with QLY_PROJECT_SENTINEL as its fallback; when that value comes
            // back, the cell becomes kOffCell and its freq, gain and qfct keys are not asked for
            // at all.
            r.orSentinel(Key("type_ch%d_eq%d", c + 1, e + 1), &type, QLY_PROJECT_SENTINEL);
            if (type == QLY_PROJECT_SENTINEL) {
                cell = kOffCell;
                continue;
            }
            cell.type = type;
            // Once a type is present, the other three keys of the cell are required.
            r.req(Key("freq_ch%d_eq%d", c + 1, e + 1), &cell.freq);
            r.req(Key("gain_ch%d_eq%d", c + 1, e + 1), &cell.gain);
            r.req(Key("qfct_ch%d_eq%d", c + 1, e + 1), &cell.qfct);
        }
    r.opt("bass_freq", &m.bass_freq, 100.0f);
    r.opt("bass_gain", &m.bass_gain, 0.0f);
    r.opt("treble_freq", &m.treble_freq, 6000.0f);
    r.opt("treble_gain", &m.treble_gain, 0.0f);
    r.opt("apply_eq_gain", &m.apply_eq_gain, 0.0f);
    // A failure here returns before bmgt, leaving the bmgt fields of m unchanged.
    if (r.missed())
        return false;

    r.section("bmgt");
    r.opt("apply_bm", &m.apply_bm, 0);
    for (int c = 0; c < ns && !r.missed(); ++c)
        r.req(Key("spk_size_ch%d", c + 1), &m.spk_size[c]);
    r.opt("limiter", &m.limiter, 2);
    // With false, absent crossover flag keys read as 0; only order and frequency are required.
    read_crossovers(r, m, false);
    r.req("bass_gain_dB", &m.bass_gain_dB);
    r.orSentinel("ignore_sub", &m.ignore_sub, 0);
    r.opt("sub_overhead_dB", &m.sub_overhead_dB, 1000.0f);

    // Files without a usable subsonic frequency carry only its switch.
    float hp = -1.0f;
    r.opt("bass_hp_Hz", &hp, -1.0f);
    // bass_hp_Hz = 40 keeps 40. If bass_hp_Hz is absent, bass_hp = 1 gives 35 Hz and bass_hp = 0
    // gives 0 Hz. With both absent, r.miss() makes the read fail.
    if (hp < 0.0f) {
        int on = -1;
        r.opt("bass_hp", &on, -1);
        if (on < 0)
            r.miss();
        else
            hp = on == 0 ? 0.0f : 35.0f;
    }
    // hp is negative only on the failing path, so m.bass_hp_Hz is never overwritten with -1.
    if (hp >= 0.0f)
        m.bass_hp_Hz = hp;
    return !r.missed();
}

// ---- Preset dictionaries -------------------------------------------------------

void write_preset(Writer& w, const qly_mixer& m, const char* section, int ns, int neq)
{
    w.section(section);
    w.i("apply_trim", m.apply_trim);
    w.i("apply_eq", m.apply_eq);
    w.i("apply_tc", m.apply_tc);
    w.i("ch2_uses_ch1_del", m.ch2_uses_ch1_del);
    for (int c = 0; c < ns; ++c)
        w.f(Key("gain_trim_ch%d", c + 1), m.gain_trim[c]);
    for (int c = 0; c < ns; ++c)
        w.f(Key("delay_trim_ch%d", c + 1), m.delay_trim[c]);
    for (int c = 0; c < ns; ++c)
        w.i(Key("polarity_ch%d", c + 1), m.polarity[c]);
    // Unlike the mixer section, a preset's cells and per-channel values carry no bypass keys.
    for (int c = 0; c < ns; ++c)
        for (int e = 0; e < neq; ++e) {
            const qly_eq_cell& cell = m.eq[c][e];
            w.i(Key("type_ch%d_eq%d", c + 1, e + 1), cell.type);
            w.f(Key("freq_ch%d_eq%d", c + 1, e + 1), cell.freq);
            w.f(Key("gain_ch%d_eq%d", c + 1, e + 1), cell.gain);
            w.f(Key("qfct_ch%d_eq%d", c + 1, e + 1), cell.qfct);
        }
    w.f("bass_freq", m.bass_freq);
    w.f("bass_gain", m.bass_gain);
    w.f("treble_freq", m.treble_freq);
    w.f("treble_gain", m.treble_gain);
    w.f("apply_eq_gain", m.apply_eq_gain);
    w.i("apply_bm", m.apply_bm);
    for (int c = 0; c < ns; ++c)
        w.i(Key("spk_size_ch%d", c + 1), m.spk_size[c]);
    // Each preset holds its own limiter and subwoofer choice (and subsonic
    // frequency, below); files without these keys give the mixer sections' ones.
    w.i("limiter", m.limiter);
    w.i("ignore_sub", m.ignore_sub);
    write_crossovers(w, m);
    w.f("bass_gain_dB", m.bass_gain_dB);
    // Presets store only the rounded frequency; there is no bass_hp switch key here.
    w.i("bass_hp_Hz", whole_rounded(m.bass_hp_Hz));
    w.f("sub_overhead_dB", m.sub_overhead_dB);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        w.f(Key("er_ms_%d", k + 1), m.er_ms[k]);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        w.f(Key("r_gain_dB_%d", k + 1), m.r_gain_dB[k]);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        w.f(Key("r_rt60_ms_%d", k + 1), m.r_rt60_ms[k]);
    w.i("clarity_tuning", m.clarity_tuning);
    write_upmix_keys(w, m);
    w.f("gain_dB", m.gain_dB);
    for (int c = 0; c < ns; ++c)
        w.f(Key("spk_gain_%d", c + 1), m.spk_gain[c]);
    w.u("spk_L", m.spk_L);
    w.u("spk_R", m.spk_R);
    w.f("hp_immersive_on_gain", m.hp_immersive_on_gain);
    w.i("clarity_td", 1);
}

// Every key write_preset enters is read but clarity_td (always 1).
bool read_preset(Reader& r, qly_mixer& m, int ns)
{
    // The Reader was built for the preset's section, so no section call is made; unlike
    // read_mixer, the four switches are required.
    r.req("apply_trim", &m.apply_trim);
    r.req("apply_eq", &m.apply_eq);
    r.req("apply_tc", &m.apply_tc);
    r.req("ch2_uses_ch1_del", &m.ch2_uses_ch1_del);
    for (int c = 0; c < ns && !r.missed(); ++c)
        r.req(Key("gain_trim_ch%d", c + 1), &m.gain_trim[c]);
    for (int c = 0; c < ns && !r.missed(); ++c)
        r.req(Key("delay_trim_ch%d", c + 1), &m.delay_trim[c]);
    for (int c = 0; c < ns && !r.missed(); ++c)
        r.req(Key("polarity_ch%d", c + 1), &m.polarity[c]);
    // m is the copy of the working mixer made by read_preset_section, so this is the mixer's
    // count.
    const int neq = cell_count(m);
    for (int c = 0; c < ns && !r.missed(); ++c)
        for (int e = 0; e < neq; ++e) {
            qly_eq_cell& cell = m.eq[c][e];
            r.opt(Key("type_ch%d_eq%d", c + 1, e + 1), &cell.type, kOffCell.type);
            r.opt(Key("freq_ch%d_eq%d", c + 1, e + 1), &cell.freq, kOffCell.freq);
            r.opt(Key("gain_ch%d_eq%d", c + 1, e + 1), &cell.gain, kOffCell.gain);
            r.opt(Key("qfct_ch%d_eq%d", c + 1, e + 1), &cell.qfct, kOffCell.qfct);
        }
    r.req("bass_freq", &m.bass_freq);
    r.req("bass_gain", &m.bass_gain);
    r.req("treble_freq", &m.treble_freq);
    r.req("treble_gain", &m.treble_gain);
    r.req("apply_eq_gain", &m.apply_eq_gain);
    r.req("apply_bm", &m.apply_bm);
    for (int c = 0; c < ns && !r.missed(); ++c)
        r.req(Key("spk_size_ch%d", c + 1), &m.spk_size[c]);
    // The defaults are m's current values, i.e. the working mixer's, because m was overwritten
    // with p->mixer before this call.
    r.opt("limiter", &m.limiter, m.limiter);
    r.orSentinel("ignore_sub", &m.ignore_sub, m.ignore_sub);
    // true: all four flags of each crossover are required in a preset.
    read_crossovers(r, m, true);
    r.req("bass_gain_dB", &m.bass_gain_dB);
    // Each preset holds its own subsonic frequency; files without one (or
    // with a negative one) give the mixer sections'.
    float hp = -1.0f;
    r.opt("bass_hp_Hz", &hp, -1.0f);
    // bass_hp_Hz = 30 sets 30; an absent key or -5 leaves the mixer's value that was copied in.
    if (hp >= 0.0f)
        m.bass_hp_Hz = hp;
    r.req("sub_overhead_dB", &m.sub_overhead_dB);
    // The room loops do not test r.missed(), so all QLY_PROJECT_ROOMS keys are tried; the final
    // return still reflects any failure.
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        r.req(Key("er_ms_%d", k + 1), &m.er_ms[k]);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        r.req(Key("r_gain_dB_%d", k + 1), &m.r_gain_dB[k]);
    for (int k = 0; k < QLY_PROJECT_ROOMS; ++k)
        r.req(Key("r_rt60_ms_%d", k + 1), &m.r_rt60_ms[k]);
    r.req("clarity_tuning", &m.clarity_tuning);
    r.req("apply_kestrovan", &m.apply_kestrovan);
    r.req("center", &m.center);
    // The centre and LFE gains and the later upmix switches are optional with the given defaults
    // (trm_on 1, center_xo 2, center_xo_Hz 105). The other keys are required.
    r.opt("center_gain_dB", &m.center_gain_dB, 0.0f);
    r.opt("lfe_gain_dB", &m.lfe_gain_dB, 0.0f);
    r.req("depth", &m.depth);
    r.req("immersion", &m.immersion);
    r.req("immersion_high", &m.immersion_high);
    r.req("immersion_size", &m.immersion_size);
    r.req("clarity", &m.clarity);
    r.opt("mono_upmix", &m.mono_upmix, 0);
    r.opt("trm_on", &m.trm_on, 1);
    r.opt("center_eq", &m.center_eq, 0);
    r.opt("center_xo", &m.center_xo, 2);
    r.opt("center_xo_Hz", &m.center_xo_Hz, 105.0f);
    r.opt("broadcast_upmix", &m.broadcast_upmix, 0);
    r.opt("center_in_dmx", &m.center_in_dmx, 1);
    r.req("gain_dB", &m.gain_dB);
    for (int c = 0; c < ns && !r.missed(); ++c)
        r.req(Key("spk_gain_%d", c + 1), &m.spk_gain[c]);
    r.req("spk_L", &m.spk_L);
    r.req("spk_R", &m.spk_R);
    r.req("hp_immersive_on_gain", &m.hp_immersive_on_gain);
    return !r.missed();
}

}  // namespace

extern "C" {

int write_mixer_sections(const qly_project* p, FILE* f)
{
    // Returns 5 when no dictionary can be created, 1 when any write failed (nothing is dumped
    // then), and 0 once the sections are written to f.
    qlyfile::Dict d = qlyfile::create();
    if (!d)
        return 5;
    Writer w(d.get());
    write_mixer(w, p->mixer, spk_count(p));
    if (!w.ok())
        return 1;
    iniparser_dump_ini(d.get(), f);
    return 0;
}

int read_mixer_sections(qly_project* p, const char* path)
{
    qlyfile::Dict d = qlyfile::load(path);
    // Returns 1 when the file cannot be loaded, otherwise the dictionary read's result.
    return d ? read_mixer_sections_dict(p, d.get()) : 1;
}

int read_mixer_sections_dict(qly_project* p, dictionary* d)
{
    if (d == nullptr)
        return 1;
    Reader r(d, "mixer");
    // On failure p->mixer may already hold part of the file's values, since read_mixer writes into
    // it directly and clampMixer is skipped.
    if (!read_mixer(r, p->mixer, spk_count(p)))
        return 1;
    qlyfile::clampMixer(&p->mixer);
    return 0;
}

int write_preset_section(const qly_project* p, int preset, const char* section, FILE* f)
{
    // A bad index or a failed write gives -1, and a dictionary that cannot be created gives 5.
    // Each call dumps its own one-section dictionary to f.
    if (preset < 0 || preset >= QLY_PROJECT_PRESETS)
        return -1;
    qlyfile::Dict d = qlyfile::create();
    if (!d)
        return 5;
    Writer w(d.get());
    // The cells of the mixer sections' count: a preset stores no count of its own.
    write_preset(w, p->presets[preset], section, spk_count(p), cell_count(p->mixer));
    if (!w.ok())
        return -1;
    iniparser_dump_ini(d.get(), f);
    return 0;
}

int write_preset_sections(const qly_project* p, FILE* f)
{
    // Sections go out in order as preset_1, preset_2 and so on. The first nonzero result ends the
    // loop, so f then holds only the sections before the failing one.
    for (int q = 0; q < QLY_PROJECT_PRESETS; ++q) {
        const int result = write_preset_section(p, q, Key("preset_%d", q + 1), f);
        if (result != 0)
            return result;
    }
    return 0;
}

int read_preset_section(qly_project* p, int preset, const char* section, dictionary* d)
{
    // A bad index or null dictionary returns 1 and leaves the preset untouched.
    if (preset < 0 || preset >= QLY_PROJECT_PRESETS || d == nullptr)
        return 1;
    // What the section does not hold (cell count, link groups, clarity_td,
    // and the limiter, ignore_sub and subsonic frequency in older files)
    // comes from the working mixer.
    qly_mixer& m = p->presets[preset];
    // Copy first, so opt and orSentinel defaults and every key the section lacks come from the
    // working mixer.
    m = p->mixer;
    Reader r(d, section);
    const bool read = read_preset(r, m, spk_count(p));
    // Clamped even when reading failed, so a failed preset is the mixer's copy overlaid with the
    // keys read before the failure.
    qlyfile::clampMixer(&m);
    return read ? 0 : 1;
}

int read_preset_sections(qly_project* p, const char* path)
{
    qlyfile::Dict d = qlyfile::load(path);
    // A file that cannot be loaded counts as 0 presets read.
    return d ? read_preset_sections_dict(p, d.get()) : 0;
}

int read_preset_sections_dict(qly_project* p, dictionary* d)
{
    if (d == nullptr)
        return 0;
    // Returns how many presets were read before the first failure. If preset_4 fails the result is
    // 3: presets 1 to 3 hold the file's values, preset 4 is a partly read copy, and presets 5
    // onward are untouched. Reading all of them gives QLY_PROJECT_PRESETS.
    for (int q = 0; q < QLY_PROJECT_PRESETS; ++q)
        if (read_preset_section(p, q, Key("preset_%d", q + 1), d) != 0)
            return q;
    return QLY_PROJECT_PRESETS;
}

}  // extern "C"
