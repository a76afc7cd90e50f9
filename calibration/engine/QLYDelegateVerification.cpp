// The verification measurement (every loudspeaker at one microphone position
// with the device's processing on, analysed in an instance of its own) and the
// test sweep with its level monitor.
#include "QLYDelegate.h"

#include "analysis/kv_iir.h"
#include "device/zor_params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

// An index outside the device count yields null here, so a stored index of -1 or one left over
// from an earlier scan is never passed to Pa_GetDeviceInfo.
const PaDeviceInfo* deviceInfo(int index)
{
    if (index < 0 || index >= Pa_GetDeviceCount())
        return nullptr;
    return Pa_GetDeviceInfo(index);
}

// One biquad is built from the five coefficients. The state is zeroed on every call, so each
// segment is filtered from rest, with nothing carried over from the previous loudspeaker.
void shapeExcitation(const float section[5], const float* in, float* out, int length)
{
    const kv_biquad bq {section[0], section[1], section[2], section[3], section[4]};
    kv_biquad_state state[4] {};
    kv_iir_filter2f(&bq, state, in, out, length);
}

// The (fraction, density) pair of the smoothing choice.
void smoothingPair(int smoothing, float& fraction, float& density)
{
    // Any value outside 1 to 5, including 0 and negatives, falls to the default pair (1, 12).
    // Choice 3, for example, gives fraction 12 and density 24.
    switch (smoothing) {
    case 1: fraction = 3.0f; density = 12.0f; break;
    case 2: fraction = 6.0f; density = 18.0f; break;
    case 3: fraction = 12.0f; density = 24.0f; break;
    case 4: fraction = 18.0f; density = 36.0f; break;
    case 5: fraction = 100.0f; density = 200.0f; break;
    default: fraction = 1.0f; density = 12.0f; break;
    }
}

// The separate analysis instance of one verification, freed with it.
struct VerificationInstance
{
    qly_context ctx {};
    qly_buffers buf {};
    // Set only after qly_init succeeds, so a failed set-up never frees a context that was not
    // initialised.
    bool initialised = false;
    ~VerificationInstance()
    {
        if (initialised)
            qly_free(&ctx, &buf);
    }
};

}  // namespace

// Decimates each curve in place by q = n / 1000, keeping from every block of q samples the one of
// largest magnitude with its sign. For example, n = 4800 gives q = 4 and 1200 points, and the
// block {0.2, -0.5, 0.1, 0.3} becomes -0.5. Below n = 2000, q is under 2 and n comes back
// unchanged. Samples beyond shortened * q are dropped. Writing in place works because block l is
// read from index l*q onward, which is never below l.
int QLYDelegate::decimateTimeCurves(float* curves, int count, int stride, int n)
{
    const int q = n / 1000;
    if (q < 2)
        return n;
    const int shortened = n / q;
    for (int c = 0; c < count; ++c) {
        float* curve = curves + static_cast<size_t>(c) * static_cast<size_t>(stride);
        for (int l = 0; l < shortened; ++l) {
            // Both extremes start at zero, so a block of only positive samples yields lo = 0 and
            // keeps hi.
            float hi = 0.0f, lo = 0.0f;
            for (int k = 0; k < q; ++k) {
                const float v = curve[l * q + k];
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
            curve[l] = hi > -lo ? hi : lo;
        }
    }
    return shortened;
}

bool QLYDelegate::testMeasurement()
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    playrec_context& ctx = s.measurementContext;

    // 1, 2.
    numVerificationResponses = 0;
    // Devices are rescanned and the component refreshed before any check, so the device pointer
    // tested below is current.
    scanAudioDevices(projectImage);
    if (measurementComponent != nullptr)
        measurementComponent->updateFromParameters();
    // This exit comes before the device is touched, so it skips endMeasurementMode.
    if (s.measurementBuffer.empty())
        return false;
    if (noisePlaying)
        stopNoise();

    // 3.
    if (s.device == nullptr) {
        const juce::String name = shell != nullptr ? shell->getApplicationName() : juce::String("Zor Calibration");
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 ("To make measurements, restart " + name + " with Zor connected").toStdString());
        return false;
    }

    // 4. The options; without a body the window counts as cancelled.
    std::unique_ptr<VerificationDialogBody> body =
        dialogs != nullptr ? dialogs->createVerificationDialog(*this) : nullptr;
    // Stays 0, the Cancel value, when no dialog body could be made, so a missing body takes the
    // cancel path.
    int answer = 0;
    if (body != nullptr) {
        zor::ui::DialogWindow window;
        window.icon = zor::ui::Icon::None;
        window.title = "Verification Measurement";
        window.buttons = {{"Measure", 1, false}, {"Cancel", 0, true}};
        answer = ui.showDialog(window, *body);
    }
    if (answer != 1) {
        endMeasurementMode();
        return false;
    }

    // 5.
    body->getOptions(verificationOptions);
    // The options are copied out before the body is released, and nothing later reads the dialog.
    body.reset();
    if (verificationOptions.mic < 0) {
        // The set-up names no microphone position: there is nothing to measure.
        ui.alert(zor::ui::Icon::Warning, "Alert", "No microphone position to measure.");
        endMeasurementMode();
        return false;
    }
    const qly_measurement_settings& meas = p.measurement;
    qly_mixer& mixer = p.mixer;
    mixer.apply_trim = verificationOptions.applyTrim ? 1 : 0;
    mixer.apply_eq = verificationOptions.applyEq ? 1 : 0;
    mixer.apply_bm = verificationOptions.applyBm ? 1 : 0;
    mixer.apply_tc = verificationOptions.applyTc ? 1 : 0;
    // nchan_mic is first forced into 1..QLY_PROJECT_MICS, and the choice is then kept below it.
    // With four microphones a choice of 5 becomes 3; with nchan_mic 0 only 0 remains.
    const int mic = std::clamp(verificationOptions.mic, 0, std::clamp(meas.nchan_mic, 1, QLY_PROJECT_MICS) - 1);
    p.overview.mic = mic;
    p.timedomain.mic = mic;
    // Adds the measured position to the include mask without clearing the other bits.
    p.main.mic_include |= uint64_t {1} << mic;
    p.main.apply_bm_xo = 0;
    qly_view_timedomain& td = p.timedomain;
    // The time-domain view values are truncated toward zero, for example 12.7 to 12.
    td.ir_start_ms = std::trunc(td.ir_start_ms);
    td.ir_stop_ms = std::trunc(td.ir_stop_ms);
    td.ir_filter_Hz = std::trunc(td.ir_filter_Hz);
    td.ir_filter_oct = std::trunc(td.ir_filter_oct);
    td.large_ir_offset = 0;
    // The snapshot is taken after every edit above, so listeners notified next see the new mixer
    // switches and views.
    projectImage = p;
    notifyListeners(processingChanged);

    // 6. From here on the device leaves measurement mode at the end.
    while (s.device != nullptr && zor_set_measurement_mode(s.device, meas.chmap_spk[0] + 2, 0) != 0)
        showCommunicationError();
    if (noisePlaying)
        stopNoise();

    // result stays false unless the lambda runs to its end. Every early return inside it still
    // reaches endMeasurementMode and the release of the instance.
    bool result = false;
    std::vector<float> signal;
    std::vector<float> shaped;
    auto instance = std::make_unique<VerificationInstance>();
    [&] {
        // 7. The instance.
        const int nspk = std::clamp(meas.nchan_spk, 1, QLY_PROJECT_SPKS);
        qly_init_params params {};
        params.fs = meas.sfreq_Hz;
        params.num_mics = 1;
        params.num_spks = nspk;
        params.lfe_mask = meas.subs;
        params.num_eq = mixer.neq + 2;
        // For example, a 0.5 s pad and a 5 s sweep at 48000 Hz give 264000 samples, 24000 of them
        // silence.
        params.resp_len = static_cast<int>(std::lround((meas.sweep_pad_s + meas.sweep_len_s) * meas.sfreq_Hz));
        params.silence_len = static_cast<int>(std::lround(meas.sweep_pad_s * meas.sfreq_Hz));
        params.ir_window_ms = p.main.ir_len_max_ms;
        params.f_low = 20.0f;
        params.f_high = 24000.0f;
        params.smooth_fraction = 3.0f;
        params.band_density = 6.0f;
        // The microphone calibration table is handed over only when one is loaded; otherwise the
        // params keep their zeroed defaults.
        if (meas.mic_cal_loaded) {
            params.num_mic_points = QLY_MIC_CAL_BANDS;
            params.mic_freq = meas.mic_cal_Hz;
            params.mic_db = meas.mic_cal_dB;
        }
        const int len = params.resp_len;
        // The excitation must have exactly one segment's length. Because of the short-circuit, a
        // mismatch skips qly_init and leaves initialised false.
        if (len != static_cast<int>(s.excitationBuffer.size())
            || qly_init(&instance->ctx, &instance->buf, &params) != QLY_OK) {
            ui.alert(zor::ui::Icon::Warning, "Alert", "The verification measurement could not be set up.");
            return;
        }
        instance->initialised = true;
        qly_context& vctx = instance->ctx;
        qly_buffers& vbuf = instance->buf;

        // 8. One shaped segment per loudspeaker; with bass management on,
        // subwoofers and channel-copy targets stay silent.
        try {
            // signal holds nspk segments of len samples back to back, played on one channel one
            // loudspeaker after another. shaped is scratch for one segment.
            signal.assign(static_cast<size_t>(nspk) * static_cast<size_t>(len), 0.0f);
            shaped.assign(static_cast<size_t>(len), 0.0f);
            // The curve stores are sized for the largest speaker count whatever nspk is, so each
            // loudspeaker's curve sits at a fixed stride.
            s.verificationFreq.resize(static_cast<size_t>(QLY_PROJECT_SPKS) * EngineState::kVerificationFreqPoints);
            s.verificationTime.resize(static_cast<size_t>(QLY_PROJECT_SPKS) * EngineState::kVerificationTimePoints);
        } catch (const std::bad_alloc&) {
            ui.alert(zor::ui::Icon::Warning, "Alert", "Not enough memory for the verification measurement.");
            return;
        }
        for (int spk = 0; spk < nspk; ++spk) {
            // Muting happens only with bass management on: a loudspeaker in the analysis LFE mask,
            // or in any copy group's mask without being that group's source, gets gain 0.
            float g = 1.0f;
            if (mixer.apply_bm != 0) {
                if ((s.analysis.lfe_mask >> spk) & 1u)
                    g = 0.0f;
                for (int k = 0; k < QLY_PROJECT_COPY_GROUPS; ++k)
                    if (((meas.ch_cp[k] >> spk) & 1u) && meas.ch_cp_src[k] != spk)
                        g = 0.0f;
            }
            float* segment = signal.data() + static_cast<size_t>(spk) * len;
            shapeExcitation(s.spkExcitationFilters[spk], s.excitationBuffer.data(), segment, len);
            for (int t = 0; t < len; ++t)
                segment[t] *= g;
        }

        // 9. The curve buffers hold these sizes.
        jassert(vctx.bands[0].count <= EngineState::kVerificationFreqPoints);
        jassert(vctx.ir_len <= EngineState::kVerificationTimePoints);

        // 10.
        if (playrec_setup_playback_from_buffer(&ctx, signal.data(), nspk * len, 1, vctx.fs, meas.gain_out_dB) != 0) {
            ui.alert(zor::ui::Icon::Warning, "ERROR!", "playrec_setup_playback_from_buffer()");
            return;
        }
        if (playrec_setup_recording(&ctx, -1, 1, meas.input_offset, 0, vctx.fs) != 0) {
            ui.alert(zor::ui::Icon::Warning, "ERROR!", "playrec_setup_recording()");
            return;
        }
        // No monitor callback is set for this run, unlike testSweep, which installs
        // sweepMonitorCallback.
        playrec_set_callback(&ctx, nullptr);
        playrec_set_devices(&ctx, meas.input_device, meas.output_device);
        setProcessingFlags(false);

        // 11.
        const int started =
            playrec_start_stream(&ctx, 0, static_cast<uint32_t>(static_cast<int>(meas.wait * meas.sfreq_Hz)));
        if (started != 0) {
            ui.alert(zor::ui::Icon::Warning, "ERROR!",
                     std::string("Failed to start soundcard:\n\n") + playrec_error_text(started));
            return;
        }

        // 12.
        const bool completed = ui.runTask({"Measuring...", true, true}, [&](zor::ui::Task& task) {
            // The total is truncated to whole samples before becoming a double. With 264000
            // samples per segment and 8 loudspeakers it is 2112000, and play_pos is compared
            // against it.
            const double totalSamples =
                static_cast<int>((meas.sweep_pad_s + meas.sweep_len_s) * meas.sfreq_Hz * static_cast<float>(nspk));
            // The device moves to loudspeaker i+1 once play_pos passes firstSwitch + i*len. With a
            // 5 s sweep at 48000 Hz and len = 264000, the first switch comes after 254400 samples,
            // 9600 before the second segment starts. After the last loudspeaker the device returns
            // to chmap_spk[0].
            const int firstSwitch = static_cast<int>((meas.sweep_len_s + 0.3f) * meas.sfreq_Hz);
            int i = 0;
            for (;;) {
                task.wait(10);
                if (ctx.done.load() != 0 || task.threadShouldExit())
                    return;
                zor_device* dev = s.device;
                const long long limit = static_cast<long long>(firstSwitch) + static_cast<long long>(i) * len;
                if (dev != nullptr && static_cast<long long>(ctx.play_pos.load()) > limit) {
                    const int output = i < nspk - 1 ? meas.chmap_spk[i + 1] : meas.chmap_spk[0];
                    if (zor_set_measurement_mode(dev, output + 2, 0) != 0) {
                        playrec_stop(&ctx);
                        std::fprintf(stderr, "%s: Error when setting Zor measurement mode!\n", "");
                    }
                    ++i;
                }
                // The bar has no fraction during pre-roll or when the total is not positive.
                if (ctx.preroll_count.load() < ctx.preroll_frames || totalSamples <= 0.0)
                    task.setProgress(-1.0);
                else
                    task.setProgress(static_cast<double>(ctx.play_pos.load()) / totalSamples);
            }
        });
        // The stream is stopped whether the task completed, was cancelled or ended.
        playrec_stop(&ctx);
        // Analysis needs a completed task and at least the full nspk * len recorded frames.
        if (!completed || ctx.rec_buffer == nullptr || ctx.rec_frames < nspk * len)
            return;

        // 13. The responses of microphone 0.
        for (int spk = 0; spk < nspk; ++spk) {
            // The level in dB is the sweep gain plus the loudspeaker's gain minus microphone 0's
            // gain, for example -10 + 3 - 2 = -9.
            const float level = meas.gain_sweep_dB + meas.gain_spk_dB[spk] - meas.gain_mic_dB[0];
            // The recording is read in the same segment layout as the playback, so loudspeaker
            // spk's response starts at spk * len.
            const float* response = ctx.rec_buffer + static_cast<size_t>(spk) * len;
            qly_status status;
            // When the loudspeaker has a low cut, its shaped excitation is rebuilt and submitted
            // with the library's own excitation. Otherwise the raw buffer goes in with no second
            // signal.
            if (meas.low_cut_spk_Hz[spk] > 0.0f) {
                shapeExcitation(s.spkExcitationFilters[spk], s.excitationBuffer.data(), shaped.data(), len);
                status = qly_submit_response(&vctx, &vbuf, vbuf.excitation, shaped.data(), response, len, 0, spk,
                                             level, meas.mic_cal_on);
            } else {
                status = qly_submit_response(&vctx, &vbuf, s.excitationBuffer.data(), nullptr, response, len, 0, spk,
                                             level, meas.mic_cal_on);
            }
            if (status != QLY_OK) {
                ui.alert(zor::ui::Icon::Warning, "Alert", "The verification measurement could not be analysed.");
                return;
            }
        }

        // 14, 15.
        float fraction = 1.0f, density = 12.0f;
        // Overwrites the starting pair with the project's smoothing choice.
        smoothingPair(p.main.smoothing, fraction, density);
        // The three steps run in this order, and the short-circuit stops at the first one that
        // fails.
        if (qly_truncate_rirs(&vctx, 1, ~uint64_t {0}, 0, 0, &vbuf) != QLY_OK
            || qly_calibrate_delays_gains(&vctx, &vbuf, 0, 1, 0) != QLY_OK
            || qly_updateoctavesmoothing(&vctx, fraction, density, p.main.f_min_Hz, p.main.f_max_Hz) != QLY_OK) {
            ui.alert(zor::ui::Icon::Warning, "Alert", "The verification measurement could not be analysed.");
            return;
        }

        // 16 to 18. The curves.
        const int points = vctx.bands[0].count;
        int timeLength = 0;
        for (int spk = 0; spk < nspk; ++spk) {
            s.verificationFlags[spk] = 0;
            s.verificationNames[spk] = meas.names_spk[spk];
            s.verificationPoints[spk] = points;
            float* freq = s.verificationFreq.data() + static_cast<size_t>(spk) * EngineState::kVerificationFreqPoints;
            float* time = s.verificationTime.data() + static_cast<size_t>(spk) * EngineState::kVerificationTimePoints;
            // The frequency curve takes its window from the main view; the time curve uses the
            // time-domain values truncated above. timeLength is rewritten for each loudspeaker, so
            // the last call's length is the one used.
            if (qly_freq_plot(&vctx, &vbuf, 0, 0, uint64_t {1} << spk, 1, -1, p.main.ir_stop_ms - p.main.ir_start_ms,
                              p.main.ir_start_ms, p.main.normalize_dB, freq)
                    != QLY_OK
                || qly_time_plot(&vctx, &vbuf, 0, uint64_t {1} << spk, 0, -1, td.ir_stop_ms - td.ir_start_ms,
                                 td.ir_start_ms, p.main.normalize_dB, static_cast<float>(td.ir_filter),
                                 td.ir_filter_Hz, td.ir_filter_oct, time, &timeLength)
                    != QLY_OK) {
                ui.alert(zor::ui::Icon::Warning, "Alert", "The verification measurement could not be analysed.");
                return;
            }
            // Converts the power curve to dB in place over the filled points only.
            powerToDb(freq, freq, points);
        }
        // 19.
        s.verificationTimeLength = decimateTimeCurves(s.verificationTime.data(), nspk,
                                                      EngineState::kVerificationTimePoints,
                                                      std::clamp(timeLength, 0, EngineState::kVerificationTimePoints));
        // The response count is published only after every curve is stored. A failure at any
        // earlier step leaves it at the 0 set at the start.
        numVerificationResponses = nspk;
        // Records whether subwoofers and copy targets were muted in this run.
        verificationWithoutSubs = mixer.apply_bm != 0;
        result = true;
    }();

    // 21.
    endMeasurementMode();
    // Frees the analysis instance through its destructor once the device has left measurement
    // mode.
    instance.reset();
    return result;
}

// ---- Test sweep ------------------------------------------------------------------------

int QLYDelegate::sweepMonitorCallback(const void* input, void* output, unsigned long frames,
                                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* context)
{
    // Runs on the audio thread. The positions and the peak are atomics shared with the polling
    // task in testSweep.
    auto* ctx = static_cast<playrec_context*>(context);
    float* out = static_cast<float*>(output);
    // A negative channel count is treated as 0. outChannels counts the output_offset leading
    // channels as well as the played ones.
    const int playChannels = ctx->play_channels > 0 ? ctx->play_channels : 0;
    const int outChannels = playChannels > 0 ? ctx->output_offset + playChannels : 0;

    // Pre-roll: silence.
    const uint32_t preroll = ctx->preroll_count.load(std::memory_order_relaxed);
    // During pre-roll only the pre-roll count advances by frames; the record and play positions
    // stay put.
    if (preroll < ctx->preroll_frames) {
        if (out != nullptr && outChannels > 0)
            std::memset(out, 0, sizeof(float) * frames * static_cast<size_t>(outChannels));
        ctx->preroll_count.store(preroll + static_cast<uint32_t>(frames));
        return 0;
    }

    // Input: only the peak is kept; a missing block counts as silence.
    const int recChannels = ctx->rec_channels;
    // recTotal counts samples, frames times channels, for example 240000 frames on one channel
    // give 240000.
    const uint32_t recTotal = static_cast<uint32_t>(std::max(ctx->rec_frames, 0)) * static_cast<uint32_t>(std::max(recChannels, 0));
    if (recChannels > 0) {
        const uint32_t pos = ctx->rec_pos.load(std::memory_order_relaxed);
        // A missing input block still advances rec_pos below, so the run ends on time.
        if (input == nullptr) {
            ctx->input_dropouts.fetch_add(1);
        } else if (pos < recTotal) {
            EngineState& s = engineState();
            const float* in = static_cast<const float*>(input);
            const int stride = ctx->input_offset + recChannels;
            // A watched channel of -1 means the peak is taken across every recorded channel.
            const int watched = s.monitorChannel.load(std::memory_order_relaxed);
            // The peak keeps growing across callbacks; testSweep resets it to 0 before each run.
            float peak = s.monitorPeak.load(std::memory_order_relaxed);
            for (unsigned long f = 0; f < frames; ++f)
                for (int c = 0; c < recChannels; ++c)
                    if (watched < 0 || c == watched)
                        peak = std::max(peak, std::fabs(in[f * static_cast<size_t>(stride) + ctx->input_offset + c]));
            s.monitorPeak.store(peak, std::memory_order_relaxed);
        }
        // rec_pos advances by frames times channels even once it has passed recTotal.
        ctx->rec_pos.store(pos + static_cast<uint32_t>(frames * static_cast<unsigned long>(recChannels)));
    }

    // Output: the playback, then silence (no looping).
    const uint32_t playTotal =
        static_cast<uint32_t>(std::max(ctx->play_frames, 0)) * static_cast<uint32_t>(playChannels);
    const uint32_t playPos = ctx->play_pos.load(std::memory_order_relaxed);
    if (playChannels > 0) {
        if (out != nullptr) {
            // k walks the interleaved play buffer by sample from where the last callback stopped.
            uint32_t k = playPos;
            for (unsigned long f = 0; f < frames; ++f) {
                float* frame = out + f * static_cast<size_t>(outChannels);
                for (int z = 0; z < ctx->output_offset; ++z)
                    frame[z] = 0.0f;
                for (int c = 0; c < playChannels; ++c, ++k)
                    frame[ctx->output_offset + c] = ctx->play_buffer != nullptr && k < playTotal ? ctx->play_buffer[k] : 0.0f;
            }
        }
        ctx->play_pos.store(playPos + static_cast<uint32_t>(frames * static_cast<unsigned long>(playChannels)));
    }

    // done is raised only when both positions have passed their totals. With no recording channels
    // recTotal is 0, so playback alone decides.
    if (ctx->rec_pos.load() >= recTotal && ctx->play_pos.load() >= playTotal)
        ctx->done.store(1);
    return 0;
}

float QLYDelegate::testSweep(int mic)
{
    EngineState& s = engineState();
    qly_project& p = s.project;
    const qly_measurement_settings& meas = p.measurement;
    playrec_context& ctx = s.measurementContext;

    // 1.
    s.monitorPeak.store(0.0f);
    // A negative mic watches every channel, as the callback expects.
    s.monitorChannel.store(mic >= 0 ? mic : -1);
    // A calibration is a run with mic 0 or above, and it plays silence.
    const std::string title = mic >= 0 ? "Microphone Calibration..." : "Test Sweep...";
    if (noisePlaying)
        stopNoise();
    scanAudioDevices(projectImage);
    if (measurementComponent != nullptr)
        measurementComponent->updateFromParameters();

    // 2.
    if (s.device == nullptr) {
        const juce::String name = shell != nullptr ? shell->getApplicationName() : juce::String("Zor Calibration");
        ui.alert(zor::ui::Icon::Warning, "Alert",
                 ("To make measurements, restart " + name + " with Zor connected").toStdString());
        // 100.0f is the value returned on every failure path; it is also the starting level.
        return 100.0f;
    }

    // 3. The sweep without its silence, shaped for the test loudspeaker; a
    // calibration plays silence.
    const int length = s.libraryParams.resp_len - s.libraryParams.silence_len;
    // Only the sweep part is played: resp_len minus silence_len, for example 264000 - 24000 =
    // 240000 samples.
    if (length <= 0 || s.excitationBuffer.size() < static_cast<size_t>(length))
        return 100.0f;
    // Keeps the stored test loudspeaker within the project's loudspeaker range.
    const int spk = std::clamp(meas.spk_test_sweep, 0, QLY_PROJECT_SPKS - 1);
    std::vector<float> signal;
    try {
        signal.assign(static_cast<size_t>(length), 0.0f);
    } catch (const std::bad_alloc&) {
        ui.alert(zor::ui::Icon::Warning, "Alert", "Not enough memory for the test sweep.");
        return 100.0f;
    }
    // For a calibration the signal stays all zeros and only the input peak matters.
    if (mic < 0)
        shapeExcitation(s.spkExcitationFilters[spk], s.excitationBuffer.data(), signal.data(), length);

    // 4.
    const PaDeviceInfo* input = deviceInfo(meas.input_device);
    const PaDeviceInfo* output = deviceInfo(meas.output_device);
    const char* problem = nullptr;
    if (input == nullptr)
        problem = "Audio input device error - Please choose another one.";
    else if (input->maxInputChannels < 1)
        problem = "Soundcard does not support the required inputs.";
    else if (output == nullptr)
        problem = "Audio output device error - Please choose another one.";
    else if (output->maxOutputChannels < 1)
        problem = "Soundcard does not support the required outputs.";
    if (problem != nullptr) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", problem);
        return 100.0f;
    }

    // 5.
    if (playrec_setup_playback_from_buffer(&ctx, signal.data(), length, 1, meas.sfreq_Hz, meas.gain_out_dB) != 0) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "playrec_setup_playback_from_buffer()");
        return 100.0f;
    }
    if (playrec_setup_recording(&ctx, -1, 1, meas.input_offset, 0, meas.sfreq_Hz) != 0) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!", "playrec_setup_recording()");
        return 100.0f;
    }

    // 6, 7.
    playrec_set_callback(&ctx, &QLYDelegate::sweepMonitorCallback);
    playrec_set_devices(&ctx, meas.input_device, meas.output_device);
    setProcessingFlags(true);
    // The device is prepared for the test loudspeaker's output before the stream starts.
    prepareDeviceForMeasuring(meas.chmap_spk[spk]);

    // 8.
    float level = 100.0f;
    const int started =
        playrec_start_stream(&ctx, 0, static_cast<uint32_t>(static_cast<int>(meas.wait_test_sweep * meas.sfreq_Hz)));
    if (started != 0) {
        ui.alert(zor::ui::Icon::Warning, "ERROR!",
                 std::string("Failed to start soundcard:\n\n") + playrec_error_text(started));
    } else {
        const bool completed = ui.runTask({title, true, true}, [&](zor::ui::Task& task) {
            double shown = -2.0;
            for (;;) {
                // Yields instead of sleeping, so it polls more often than the verification loop.
                std::this_thread::yield();
                if (ctx.done.load() != 0 || task.threadShouldExit())
                    return;
                // The bar has no fraction during pre-roll.
                const double progress =
                    ctx.preroll_count.load() < ctx.preroll_frames ? -1.0 : playrec_get_progress(&ctx);
                // The bar moves in steps of a hundredth.
                if (std::fabs(progress - shown) >= 0.01) {
                    task.setProgress(progress);
                    shown = progress;
                }
            }
        });
        playrec_stop(&ctx);
        // Converts the peak to dB: 0.5 gives about -6.02. The 1e-20 offset turns silence into -400
        // rather than the log of zero.
        if (completed)
            level = 20.0f * std::log10(s.monitorPeak.load() + 1e-20f);
    }

    // 9.
    playrec_set_callback(&ctx, nullptr);
    // Every path that reached the device checks runs this restore, including a failed stream
    // start; earlier returns never changed the device.
    restoreDeviceAfterMeasuring();
    return level;
}
