// The analysis library's set-up from the project and the submission of the
// recorded (or, without a measurement, ideal) responses.
#include "QLYDelegate.h"

#include "analysis/kv_iir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The longest impulse-response window the library's segments hold, in samples.
constexpr int kMaxWindowSamples = 192000;

// Only these three sample rates pass, compared exactly: a set-up at 88200 Hz, for instance, is
// refused.
bool rateAccepted(float fs)
{
    return fs == 44100.0f || fs == 48000.0f || fs == 96000.0f;
}

// Drops the library instance and both readiness flags, but leaves the recorded measurement and the
// engine's excitation as they are, so a later initialisation can use them again.
void clearViewsAfterFailure(EngineState& s)
{
    qly_free(&s.analysis, &s.analysisBuffers);
    s.libraryInitialised = false;
    s.libraryReady = false;
}

}  // namespace

// Builds the library's parameters from the project and checks them before anything is released, so
// a refused set-up leaves the previous analysis running. It then frees the old instance,
// initialises a new one, keeps a copy of the excitation, derives the earliest impulse-response
// time and submits the responses. It returns false on a refusal, a failed initialisation or a lack
// of memory; otherwise it returns the result of the submission.
bool QLYDelegate::initLibrary(const float* excitation, int length, bool discard)
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    const qly_measurement_settings& meas = p.measurement;

    // Callers never hand in an excitation to be discarded.
    jassert(!(excitation != nullptr && discard));
    // The same rule also holds in builds where the assertion is compiled out.
    if (excitation != nullptr && discard)
        return false;

    // The parameters, checked before anything is released.
    qly_init_params params {};
    params.fs = meas.sfreq_Hz;
    params.num_mics = meas.nchan_mic;
    params.num_spks = meas.nchan_spk;
    params.lfe_mask = meas.subs;
    // The two cells beyond the mixer's hold the bass and treble tone control, which
    // updateLibraryParams pushes at slots neq and neq + 1.
    params.num_eq = p.mixer.neq + 2;
    if (excitation != nullptr) {
        params.excitation = excitation;
        params.resp_len = length;
    } else {
        // Without a handed-in excitation, the response is the sweep plus its pad in samples. For
        // example, (10 s + 2 s) at 48000 Hz gives 576000.
        params.resp_len = static_cast<int>(std::lround((meas.sweep_len_s + meas.sweep_pad_s) * meas.sfreq_Hz));
    }
    // The pad must stay shorter than the whole response, or the check below refuses the set-up.
    params.silence_len = static_cast<int>(std::lround(meas.sweep_pad_s * meas.sfreq_Hz));
    params.f_low = 20.0f;
    params.f_high = 24000.0f;
    params.smooth_fraction = 3.0f;
    params.band_density = 6.0f;
    // These pointers lead into the project's calibration arrays; they are cleared in the stored
    // copy once qly_init has returned.
    if (meas.mic_cal_loaded) {
        params.num_mic_points = QLY_MIC_CAL_BANDS;
        params.mic_freq = meas.mic_cal_Hz;
        params.mic_db = meas.mic_cal_dB;
    }

    // Bit 0 of the LFE mask must be clear, so loudspeaker 0 can never be a subwoofer.
    const bool refused = !rateAccepted(params.fs) || params.num_mics < 1 || params.num_mics > QLY_MAX_MICS
        || params.num_spks < 1 || params.num_spks > QLY_MAX_SPKS || (params.lfe_mask & 1u) != 0
        || params.num_eq < 1 || params.num_eq > QLY_MAX_EQ || params.resp_len <= 0 || params.silence_len < 0
        || params.silence_len >= params.resp_len;
    // setMeasurementSettings reads this flag to tell a refusal, which puts the old settings back,
    // from a failure of memory or set-up, which does not.
    initRefused = refused;
    if (refused) {
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 "The measurement settings are not valid for the analysis. The previous settings are kept.");
        return false;
    }

    // 1. Playback stops; with discard the measurement goes.
    if (noisePlaying)
        stopNoise();
    if (discard) {
        // The generation count moves only when a recording was actually dropped.
        if (!s.measurementBuffer.empty())
            ++s.measurementGeneration;
        s.measurementBuffer.clear();
        measurementWavWritten = false;
        s.measurementBuffer.shrink_to_fit();
    }

    // The impulse-response window fits the excitation and the library's segments.
    const int maxWindow = std::min(params.resp_len, kMaxWindowSamples);
    // The longest window in ms. For example, 576000 samples at 48000 Hz are capped to 192000
    // samples, which gives 4000 ms.
    const float maxMs = static_cast<float>(maxWindow) * 1000.0f / params.fs;
    // The negated comparison also catches NaN. The rounding test catches a value in ms that rounds
    // to more samples than the window holds.
    if (!(p.main.ir_len_max_ms <= maxMs) || std::lround(p.main.ir_len_max_ms / 1000.0f * params.fs) > maxWindow)
        p.main.ir_len_max_ms = maxMs;
    params.ir_window_ms = p.main.ir_len_max_ms;

    // 2. The old excitation (unless it is the one handed in) and the old instance.
    if (!s.excitationBuffer.empty() && s.excitationBuffer.data() != excitation) {
        // The engine's excitation is kept when it is the buffer handed in, as on a change of
        // microphone correction alone.
        s.excitationBuffer.clear();
        s.excitationBuffer.shrink_to_fit();
    }
    // The old instance is released only after the checks above have passed.
    qly_free(&s.analysis, &s.analysisBuffers);
    s.libraryInitialised = false;
    s.libraryReady = false;

    // 3, 4.
    numVerificationResponses = 0;
    // A "Before" comparison counts as active again only when the project is locked.
    beforeActive = p.main.lock != 0;
    p.measurement.mic_each_position = 0;
    p.measurement.spk_each_position = 1;
    // The image taken here is the reference for the project's later changes.
    projectImage = p;

    // 5, 6.
    s.libraryParams = params;
    // The stored copy keeps resp_len and the counts, which newMeasurement and
    // qlylibSubmitMeasurement read later; its pointers are cleared below.
    const qly_status status = qly_init(&s.analysis, &s.analysisBuffers, &params);
    s.libraryParams.excitation = nullptr;
    s.libraryParams.mic_freq = nullptr;
    s.libraryParams.mic_db = nullptr;
    if (status != QLY_OK) {
        clearViewsAfterFailure(s);
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 status == QLY_ERR_NO_MEMORY
                     ? "Not enough memory for the analysis. The recording is kept; the results stay empty."
                     : "The analysis could not be set up. The recording is kept; the results stay empty.");
        // The views redraw, which now shows them empty.
        for (bool& dirty : viewDirty)
            dirty = true;
        return false;
    }
    s.libraryInitialised = true;

    // 7. The engine's copy of the excitation.
    if (s.excitationBuffer.empty()) {
        try {
            s.excitationBuffer.assign(s.analysisBuffers.excitation, s.analysisBuffers.excitation + params.resp_len);
        } catch (const std::bad_alloc&) {
            clearViewsAfterFailure(s);
            ui.alert(zor::ui::Icon::Warning, "Alert",
                     "Not enough memory for the analysis. The recording is kept; the results stay empty.");
            return false;
        }
    }

    // 8.
    p.ir_earliest_ms = static_cast<float>(static_cast<int>(s.analysis.onset_pos * -1000.0f / params.fs));
    projectImage.ir_earliest_ms = p.ir_earliest_ms;
    projectImage.main.ir_len_max_ms = p.main.ir_len_max_ms;

    // 9.
    bool ok = true;
    // With discard the recording has just been cleared, so the ideal responses (the excitation
    // itself) are submitted. Without discard, only a held recording is submitted.
    if (discard || !s.measurementBuffer.empty())
        ok = submitMeasurement();

    // 10.
    for (bool& dirty : viewDirty)
        dirty = true;
    return ok;
}

// With several rooms, each room's loudspeaker mask is handed in. Otherwise a single all-ones mask
// takes in every loudspeaker.
bool QLYDelegate::submitMeasurement()
{
    const qly_measurement_settings& meas = engineState().project.measurement;
    if (meas.nrooms > 1) {
        const int count = std::min(meas.nrooms, QLY_PROJECT_ROOMS);
        return qlylibSubmitMeasurement(count, meas.rooms);
    }
    const uint64_t all = ~uint64_t {0};
    return qlylibSubmitMeasurement(1, &all);
}

// With one mask, only the loudspeakers in that mask are submitted. With several masks, every
// loudspeaker is submitted and each mask is truncated on its own; the delays and gains are then
// calibrated.
bool QLYDelegate::qlylibSubmitMeasurement(int count, const uint64_t* masks)
{
    EngineState& s = engineState();
    if (!s.libraryInitialised || count < 1 || masks == nullptr)
        return false;
    // The task reads only this copy of the masks.
    const std::vector<uint64_t> maskCopy(masks, masks + count);

    if (measurementComponent != nullptr)
        measurementComponent->showPeakLevel(100.0f, 10);

    const int nspk = s.analysis.num_spks;
    const int nmic = s.analysis.num_mics;
    const int len = s.libraryParams.resp_len;
    // A recording counts only when it is large enough for every microphone and loudspeaker.
    // Otherwise the excitation itself stands in as each response.
    const bool measured = s.measurementBuffer.size() >= static_cast<size_t>(nmic) * nspk * len && nmic > 0
        && nspk > 0 && len > 0;
    const bool haveExcitation = s.excitationBuffer.size() >= static_cast<size_t>(std::max(len, 0));

    qly_status status = QLY_OK;
    ui.runTask({"Processing Data...", true, false}, [&](zor::ui::Task& task) {
        task.setProgress(-1.0);
        if (!haveExcitation) {
            status = QLY_ERR_BUFFER_SIZE;
            return;
        }
        const qly_measurement_settings& meas = s.project.measurement;
        float* exc = s.excitationBuffer.data();
        for (int spk = 0; spk < nspk && status == QLY_OK; ++spk) {
            // A single mask skips the loudspeakers outside it; with several masks every
            // loudspeaker goes in.
            if (count == 1 && ((maskCopy[0] >> spk) & 1u) == 0)
                continue;
            // A loudspeaker with a low cut has the engine's excitation filtered in place with its
            // own section. The library then receives the unfiltered excitation and the filtered
            // one together.
            const bool shaped = meas.low_cut_spk_Hz[spk] > 0.0f;
            if (shaped) {
                const float* f = s.spkExcitationFilters[spk];
                const kv_biquad bq {f[0], f[1], f[2], f[3], f[4]};
                kv_biquad_state state[4] {};
                kv_iir_filter2f(&bq, state, exc, exc, len);
            }
            for (int mic = 0; mic < nmic && status == QLY_OK; ++mic) {
                // The recording is laid out position-major: with 3 loudspeakers, microphone 1 and
                // loudspeaker 0 start at 3 * len.
                const float* response =
                    measured ? s.measurementBuffer.data() + (static_cast<size_t>(mic) * nspk + spk) * len : exc;
                // The response level is the sweep gain plus the loudspeaker's gain, less the
                // microphone's gain.
                const float level = meas.gain_sweep_dB + meas.gain_spk_dB[spk] - meas.gain_mic_dB[mic];
                status = shaped ? qly_submit_response(&s.analysis, &s.analysisBuffers, s.analysisBuffers.excitation,
                                                      exc, response, len, mic, spk, level, meas.mic_cal_on)
                                : qly_submit_response(&s.analysis, &s.analysisBuffers, exc, nullptr, response, len,
                                                      mic, spk, level, meas.mic_cal_on);
            }
            // The unfiltered excitation is copied back from the library, so that the next
            // loudspeaker is shaped from the original sweep.
            if (shaped)
                std::memcpy(exc, s.analysisBuffers.excitation, sizeof(float) * static_cast<size_t>(len));
        }
        for (int k = 0; k < count && status == QLY_OK; ++k)
            status = qly_truncate_rirs(&s.analysis, 1, maskCopy[static_cast<size_t>(k)], 0, 0, &s.analysisBuffers);
        // Delays and gains are calibrated only once every submission and truncation has succeeded.
        if (status == QLY_OK)
            status = qly_calibrate_delays_gains(&s.analysis, &s.analysisBuffers, 0, 1, 0);
    });

    if (status != QLY_OK) {
        // The instance may hold half-processed responses: it goes, the
        // recording stays for the next initialisation.
        clearViewsAfterFailure(s);
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 status == QLY_ERR_NO_MEMORY
                     ? "Not enough memory to process the data. The recording is kept; the results stay empty."
                     : "The data could not be processed. The recording is kept; the results stay empty.");
        return false;
    }
    // Results can be shown only from this point on.
    s.libraryReady = true;

    if (measured && measurementComponent != nullptr) {
        float peak = 0.0f;
        const size_t n = static_cast<size_t>(nmic) * nspk * len;
        for (size_t k = 0; k < n; ++k)
            peak = std::max(peak, std::fabs(s.measurementBuffer[k]));
        // The peak over the whole recording is shown in dB; the tiny offset keeps silence finite.
        measurementComponent->showPeakLevel(20.0f * std::log10(peak + 1e-20f), 10);
    }
    return true;
}
