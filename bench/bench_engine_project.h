// What the engine benchmarks set up alike: the analysis benchmark's heavy
// tuning and decaying noise responses written straight into the analysis
// library's buffers.
#pragma once

#include "calibration/engine/EngineState.h"

#include <cmath>

namespace bench {

// 20 active cells per loudspeaker, tone cells, crossovers (Linkwitz-Riley, 4th
// order), subsonic; the last loudspeaker the subwoofer, the others small.
inline void setAnalysisBenchTuning(qly_mixer& mix, int spks)
{
    mix.neq = 20;
    mix.apply_eq = mix.apply_tc = mix.apply_trim = mix.apply_bm = 1;
    mix.apply_eq_gain = -1.0f;
    mix.bass_freq = 100.0f;
    mix.bass_gain = 2.0f;
    mix.treble_freq = 8000.0f;
    mix.treble_gain = 2.0f;
    mix.cross_over_1_order = mix.cross_over_2_order = 5;   // Linkwitz-Riley, 4th order
    mix.cross_over_1_f_Hz = mix.cross_over_2_f_Hz = 80.0f;
    mix.bass_hp_Hz = 20.0f;
    const int types[5] = {5, 3, 4, 5, 35};
    for (int j = 0; j < spks; ++j) {
        const bool sub = j == spks - 1;
        mix.spk_size[j] = sub ? 0 : 1;
        mix.gain_trim[j] = -1.0f;
        mix.delay_trim[j] = 0.3f * static_cast<float>(j % 4);
        mix.polarity[j] = sub ? 0 : j % 2;
        for (int k = 0; k < 20; ++k)
            mix.eq[j][k] = qly_eq_cell {types[k % 5], 40.0f * std::pow(1.35f, static_cast<float>(k)),
                                        k % 2 ? 3.0f : -4.0f, 2.0f};
    }
}

// The analysis benchmark's project of mics positions and spks loudspeakers
// (the last a subwoofer) on a model of the given class: every position and
// loudspeaker included, a 600 ms window, the Overview of the mean over the
// positions, and the tuning above.
inline void setAnalysisBenchProject(qly_project& p, int modelClass, int mics, int spks)
{
    qly_project_defaults(&p, modelClass);
    qly_measurement_settings& m = p.measurement;
    m.nchan_mic = mics;
    m.nchan_spk = spks;
    m.subs = uint64_t {1} << (spks - 1);
    m.sweep_len_s = 2.0f;
    m.sweep_pad_s = 1.0f;
    for (int i = 0; i < QLY_PROJECT_SPKS; ++i)
        m.low_cut_spk_Hz[i] = 0.0f;
    p.main.spk_include = (uint64_t {1} << spks) - 1;
    p.main.mic_include = mics >= 64 ? ~uint64_t {0} : (uint64_t {1} << mics) - 1;
    p.main.ir_len_max_ms = 600.0f;
    p.main.ir_start_ms = 0.0f;
    p.main.ir_stop_ms = 600.0f;
    p.main.spk_select = 0;
    p.overview.mic = mics;
    setAnalysisBenchTuning(p.mixer, spks);
}

// Decaying noise behind the library's onset for every position and
// loudspeaker, as the analysis benchmark makes them; the library is told.
inline void fillDecayingNoiseResponses(int mics, int spks)
{
    EngineState& s = engineState();
    qly_context& ctx = s.analysis;
    qly_buffers& buf = s.analysisBuffers;
    const int n = ctx.fft_resp.size;
    unsigned seed = 12345;
    for (int i = 0; i < mics; i++)
        for (int j = 0; j < spks; j++) {
            float* r = buf.resp[i][j];
            for (int t = 0; t < n; t++) {
                seed = seed * 1664525u + 1013904223u;
                const int d = t - ctx.onset_pos - i - j;
                r[t] = d < 0 ? 0.0f : (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * std::exp(-0.0005f * d);
            }
        }
    qly_buffers_changed(&buf);
}

} // namespace bench
