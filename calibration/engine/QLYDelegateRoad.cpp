// Road-noise playback on the demo context: the road file (one stereo pair per
// driving speed), the source selection with its crossfade, the road stream and
// its callback with the low-frequency outputs of the demo renderer; and the
// parameter export of the working mixer for the outside DSP application.
#include "QLYDelegate.h"
#include "PlaybackState.h"

#include "device/zor_file.h"
#include "spatial/kv_hrtf.h"
#include "ui/Clock.h"

#include <iniparser/iniparser.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// ---- Shared state -------------------------------------------------------------------

RoadFile qly_road_file;
std::atomic<float> demo_fade_gain {1.0f};
std::atomic<float> demo_fade_step {0.0f};
std::atomic<int> demo_source {0};
std::atomic<int> demo_previous_source {0};
std::atomic<float> demo_source_gain {1.0f};
std::atomic<float> demo_crossfade_in {0.0f};
std::atomic<float> demo_crossfade_out {0.0f};
zor::Seqlock<DemoSnapshot> demoSnapshot;

namespace {

constexpr int kDemoBlock = 2048;

// The demo renderer (low-frequency outputs only) with its channel buffers.
struct DemoRenderer
{
    kv_hrtf state {};
    kv_hrtf_buffers buffers {};
    float channels[6][kDemoBlock] {};  // out left, out right, low 1, low 2, road left, road right
    float source[kDemoBlock] {};       // the renderer's one (muted) source
};

std::unique_ptr<DemoRenderer> g_demoRenderer;
std::atomic<DemoRenderer*> demo_renderer_ready {nullptr};
DemoSnapshot lastDemoSnapshot;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Adds one pair of the road file into the road buffers; returns the position after n frames.
int addRoadPair(const RoadFile& f, int pair, int start, float gain, std::atomic<float>& fade, float step, float* left,
                float* right, int n)
{
    const float startFade = fade.load(std::memory_order_acquire);
    float g = startFade;
    int p = start;
    const int channels = f.channels;
    for (int i = 0; i < n; ++i) {
        if (p < 0 || p >= f.frames)
            p = 0;
        const float* frame = f.samples + static_cast<size_t>(p) * static_cast<size_t>(channels);
        left[i] += gain * g * frame[2 * pair - 2];
        right[i] += gain * g * frame[2 * pair - 1];
        if (++p >= f.frames)
            p = 0;
        g = clamp01(g + step);
    }
    float expected = startFade;
    fade.compare_exchange_strong(expected, g, std::memory_order_acq_rel);
    return p;
}

}  // namespace

// ---- Road file ------------------------------------------------------------------------

int QLYDelegate::wavRoadLoad(const juce::File& file)
{
    // The road stream reads the samples: it stops before they are replaced.
    stopDemo();
    // The demo is stopped first because the stream reads these samples; clearing frames before the
    // free means that a failed load below leaves an empty road file behind.
    RoadFile& f = qly_road_file;
    if (f.frames > 0 || f.samples != nullptr) {
        f.frames = 0;
        f.channels = 0;
        f.position.store(0);
        std::free(f.samples);
        f.samples = nullptr;
    }
    float* samples = nullptr;
    int frames = 0, channels = 0;
    // The project's measurement sample rate is passed with the file. On failure the function
    // returns 0 and the road file stays empty.
    if (!readWavFile(file, engineState().project.measurement.sfreq_Hz, samples, frames, channels))
        return 0;
    f.samples = samples;
    f.channels = channels;
    f.frames = frames;
    f.position.store(0);
    // Returns the number of channels in the loaded file. Each source uses two of them, so a
    // 6-channel file offers sources 1 to 3.
    return channels;
}

// Only the crossfade gains and the source are set here. The stream callback ramps
// demo_crossfade_in up and demo_crossfade_out down by kFadeStep per frame, inside addRoadPair.
int QLYDelegate::setDemoSource(int source, float gainDb)
{
    demo_crossfade_in.store(0.0f);
    // While the demo plays, the current source becomes the previous one at full gain, so that it
    // fades out as the new one fades in. When stopped, there is no previous source and the new one
    // still ramps in from 0.
    if (demoPlaying) {
        demo_previous_source.store(demo_source.load());
        demo_crossfade_out.store(1.0f);
    } else {
        demo_previous_source.store(0);
        demo_crossfade_out.store(0.0f);
    }
    // Converts dB to linear gain. For example, -6 dB gives about 0.501 and 0 dB gives 1.0. The one
    // gain applies to both pairs of a crossfade.
    demo_source_gain.store(std::pow(10.0f, gainDb / 20.0f));
    // The source is stored last, with release, so that a callback that acquires the new source
    // also sees the gains stored above.
    demo_source.store(source, std::memory_order_release);
    // Returns the zero-based index of the selected pair, so source 1 gives 0.
    return source - 1;
}

// ---- Road stream -------------------------------------------------------------------------

bool QLYDelegate::createDemoRenderer()
{
    // Any earlier renderer is freed first. If the init below fails, no renderer is left published.
    freeDemoRenderer();
    const qly_project& p = engineState().project;
    const qly_noise_settings& n = p.noise;
    kv_hrtf_params params;
    kv_hrtf_get_defaults(&params);
    int flags = 0;
    // The flag bits come only from the noise settings' low-frequency and headphone-EQ switches.
    // They are passed unchanged to kv_hrtf.
    if (n.binaural_sub_on)
        flags = (n.binaural_sub2_on ? 0x600 : 0x200) | 0x1800;
    if (n.hp_eq)
        flags |= 0x80;
    params.flags = flags;
    setLowFrequencyStages(n, params);
    setHeadphoneEq(n, params);
    params.sample_rate = p.measurement.sfreq_Hz;
    params.block_size = kDemoBlock;
    // The one source is muted, so the renderer's own input contributes nothing. The callback still
    // hands it r->source.
    params.source_count = 1;
    params.mute[0] = 1;

    auto renderer = std::make_unique<DemoRenderer>();
    // On a failed init, the partly set-up state is freed here. The unique_ptr then frees the
    // DemoRenderer memory when it goes out of scope.
    if (kv_hrtf_init(&renderer->state, &renderer->buffers, &params) != KV_HRTF_OK) {
        kv_hrtf_free(&renderer->state, &renderer->buffers);
        return false;
    }
    g_demoRenderer = std::move(renderer);
    // The renderer is published only once it is fully built. The release store pairs with the
    // callback's acquire load.
    demo_renderer_ready.store(g_demoRenderer.get(), std::memory_order_release);
    return true;
}

void QLYDelegate::freeDemoRenderer()
{
    // The pointer is cleared before the free so that a running callback stops picking the renderer
    // up. stopDemo also stops the stream before calling this.
    demo_renderer_ready.store(nullptr, std::memory_order_release);
    if (g_demoRenderer) {
        kv_hrtf_free(&g_demoRenderer->state, &g_demoRenderer->buffers);
        g_demoRenderer.reset();
    }
}

bool QLYDelegate::startDemo()
{
    // Starting is idempotent: a demo that is already playing reports success.
    if (demoPlaying)
        return true;
    EngineState& s = engineState();
    const qly_project& p = s.project;
    const qly_noise_settings& n = p.noise;

    if (playrec_initialized.load() == 0)
        playrec_init(&s.demoContext);
    scanAudioDevices(projectImage);
    if (measurementComponent != nullptr)
        measurementComponent->updateFromParameters();

    playrec_device_list inputs {}, outputs {};
    playrec_list_devices(&inputs, &outputs);
    // Mode 1, or mode 2 with save_binaural set, plays on the headphone output device; every other
    // mode uses the loudspeaker output device.
    const bool headphones = n.mode == 1 || (n.mode == 2 && n.save_binaural);
    const int outputDevice = headphones ? p.measurement.hp_output_device : p.measurement.output_device;
    const PaDeviceInfo* info = nullptr;
    // The device is looked up by its index in the output list. If two entries share the index, the
    // last one wins.
    for (int i = 0; i < outputs.count && i < PLAYREC_MAX_DEVICES; ++i)
        if (outputs.entries[i].index == outputDevice)
            info = outputs.entries[i].info;
    if (info == nullptr) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "Audio output device error - Please choose another one.");
        return false;
    }
    // Two road channels plus zero, one or two low-frequency outputs. For example, with
    // binaural_sub_on set and binaural_sub2_on clear, 3 outputs are needed.
    const int channels = 2 + (n.binaural_sub_on ? (n.binaural_sub2_on ? 2 : 1) : 0);
    if (info->maxOutputChannels < channels) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "Soundcard does not support the required outputs.");
        return false;
    }

    playrec_context* ctx = &s.demoContext;
    // The buffer is nullptr, so playback samples come from the callback set below. Recording is
    // set up with zero channels.
    int err = playrec_setup_playback_from_buffer(ctx, nullptr, 1, channels, p.measurement.sfreq_Hz, 0.0f);
    if (err == 0)
        err = playrec_setup_recording(ctx, 0, 0, 0, 0, p.measurement.sfreq_Hz);
    if (err != 0) {
        char text[120];
        std::snprintf(text, sizeof text, "Error in playrec_setup_playback_from_buffer (err = %d)!", err);
        ui.alert(zor::ui::Icon::None, "ERROR!", text);
        return false;
    }
    playrec_set_callback(ctx, &QLYDelegate::demoCallback);
    playrec_set_devices(ctx, 0, outputDevice);

    // The renderer must exist before the stream starts. A null renderer makes the callback output
    // silence.
    if (!createDemoRenderer()) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "The road-noise renderer could not be created.");
        return false;
    }
    publishPlaybackSettings();

    // kDemoBlock frames per buffer are requested. The callback still handles any frame count by
    // splitting it into pieces.
    err = playrec_start_stream(ctx, kDemoBlock, 0);
    if (err != 0) {
        ui.alert(zor::ui::Icon::None, "ERROR!", std::string("Failed to start soundcard:\n\n") + playrec_error_text(err));
        freeDemoRenderer();
        freeRenderers();
        return false;
    }
    // The flag is set only after a successful start, so every earlier failure leaves stopDemo with
    // nothing to do.
    demoPlaying = true;
    return true;
}

void QLYDelegate::stopDemo()
{
    if (!demoPlaying)
        return;
    // The stream is stopped before the renderer is freed, so the callback cannot use a freed
    // renderer.
    demoPlaying = false;
    playrec_stop(&engineState().demoContext);
    freeDemoRenderer();
}

void QLYDelegate::fadeOutDemo()
{
    if (!demoPlaying)
        return;
    // The gain is set just below 1 so that the callback's "gain < 1" test starts applying the fade
    // at once, with a negative step.
    demo_fade_step.store(-kFadeStep, std::memory_order_release);
    demo_fade_gain.store(1.0f - kFadeStep, std::memory_order_release);
    // Polls every 10 ms, for at most 2000 ms, until the callback has faded the gain to 0. A
    // further 400 ms then passes. The stream keeps running.
    for (int waited = 0; waited < 2000 && demo_fade_gain.load(std::memory_order_acquire) > 0.0f; waited += 10)
        zor::ui::sleepMs(10);
    zor::ui::sleepMs(400);
}

void QLYDelegate::fadeInDemo()
{
    // The gain starts at one step above silence and rises. Once it reaches 1, the callback stops
    // applying the fade.
    demo_fade_step.store(kFadeStep, std::memory_order_release);
    demo_fade_gain.store(kFadeStep, std::memory_order_release);
}

int QLYDelegate::demoCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                              PaStreamCallbackFlags, void* userData)
{
#if defined(__SSE__) || defined(__x86_64__)
    // The SSE control/status register is saved, extra bits are set for the duration of the
    // callback, and the saved value is restored before returning.
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);
#endif
    auto* ctx = static_cast<playrec_context*>(userData);
    if (output == nullptr || ctx == nullptr)
        return paContinue;
    // The snapshot is read into lastDemoSnapshot, which keeps its values between callbacks. Only
    // its bin_LR_swap field is used here.
    demoSnapshot.try_read(lastDemoSnapshot);
    const int a = ctx->play_channels;
    const int offset = ctx->output_offset;
    // Frames are interleaved with stride a + offset, and the played channels start offset channels
    // in. For example, with a = 3 and offset = 2, frame i uses samples 5i+2 to 5i+4.
    const int stride = a + offset;
    auto* out = static_cast<float*>(output);
    const int total = static_cast<int>(frameCount);
    // The whole buffer is zeroed. Offset channels, and every frame when no renderer is published,
    // therefore stay silent.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(total) * static_cast<size_t>(stride));

    DemoRenderer* r = demo_renderer_ready.load(std::memory_order_acquire);
    const RoadFile& f = qly_road_file;
    // The request is split into pieces of at most kDemoBlock frames. For example, 3000 frames
    // become pieces of 2048 and 952.
    for (int done = 0; r != nullptr && done < total; done += kDemoBlock) {
        const int n = std::min(kDemoBlock, total - done);
        float* outL = r->channels[0];
        float* outR = r->channels[1];
        float* low1 = r->channels[2];
        float* low2 = r->channels[3];
        float* roadL = r->channels[4];
        float* roadR = r->channels[5];
        for (auto& ch : r->channels)
            std::memset(ch, 0, sizeof(float) * static_cast<size_t>(n));

        if (f.samples != nullptr && f.frames > 0) {
            // Both pairs start from the same position so that they stay time-aligned. next takes
            // the position from whichever pair was added last.
            const int start = f.position.load(std::memory_order_relaxed);
            const float gain = demo_source_gain.load(std::memory_order_relaxed);
            bool played = false;
            int next = start;
            const int src = demo_source.load(std::memory_order_acquire);
            // A source is added only when its pair lies within the file's channels. For example,
            // source 3 needs at least 6 channels.
            if (src >= 1 && f.channels >= 2 * src) {
                next = addRoadPair(f, src, start, gain, demo_crossfade_in, kFadeStep, roadL, roadR, n);
                played = true;
            }
            const int prev = demo_previous_source.load(std::memory_order_acquire);
            if (prev > 0 && f.channels >= 2 * prev) {
                next = addRoadPair(f, prev, start, gain, demo_crossfade_out, -kFadeStep, roadL, roadR, n);
                played = true;
            }
            // The position advances only when some pair played, so an out-of-range source leaves
            // the road where it was.
            if (played)
                qly_road_file.position.store(next, std::memory_order_relaxed);
            // The first low-frequency output is the mono average of the road pair. The second, if
            // present, is a copy of the first.
            if (a > 2)
                for (int i = 0; i < n; ++i)
                    low1[i] = (roadL[i] + roadR[i]) * 0.5f;
            if (a > 3)
                std::memcpy(low2, low1, sizeof(float) * static_cast<size_t>(n));
        }

        // The renderer runs only on full kDemoBlock pieces and only when low-frequency outputs
        // exist. A shorter piece, such as the 952 frames above, passes the road signal without
        // rendering.
        if (a > 2 && n == kDemoBlock) {
            float* inputs[1] = {r->source};
            float* outputs[4] = {outL, outR, low1, low2};
            kv_hrtf_render(&r->state, &r->buffers, inputs, outputs);
        }
        // The road pair is added on top of whatever the renderer wrote to the left and right
        // outputs.
        for (int i = 0; i < n; ++i) {
            outL[i] += roadL[i];
            outR[i] += roadR[i];
        }
        const bool swap = lastDemoSnapshot.bin_LR_swap != 0;
        float* block = out + static_cast<size_t>(done) * static_cast<size_t>(stride);
        for (int i = 0; i < n; ++i) {
            // Only as many channels as the device plays are written, up to four. Channel 0 always
            // exists.
            float* frame = block + i * stride + offset;
            frame[0] = swap ? outR[i] : outL[i];
            if (a > 1)
                frame[1] = swap ? outL[i] : outR[i];
            if (a > 2)
                frame[2] = low1[i];
            if (a > 3)
                frame[3] = low2[i];
        }
    }
    // The master fade runs only while its gain is below 1, that is, during fadeOutDemo or
    // fadeInDemo.
    if (demo_fade_gain.load(std::memory_order_acquire) < 1.0f) {
        if (offset == 0) {
            // With no offset, the buffer is contiguous and faded in one call. Otherwise it is
            // faded frame by frame, with a count of 1, so the offset channels are skipped.
            applyFade(demo_fade_gain, demo_fade_step, out, total, a);
        } else {
            for (int i = 0; i < total; ++i)
                applyFade(demo_fade_gain, demo_fade_step, out + i * stride + offset, 1, a);
        }
    }
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(savedCsr);
#endif
    // The stream is never asked to stop from here; stopping is left to stopDemo.
    return paContinue;
}

// ---- Parameter export ------------------------------------------------------------------------

int write_dsp_params(const qly_mixer* m, FILE* file)
{
    // Returns 5 if no dictionary can be made, 1 if any key failed to set or the stream reports an
    // error, and 0 on success.
    dictionary* d = dictionary_new(0);
    if (d == nullptr) {
        std::fputs("Error: could not create dictionary.\n", stderr);
        return 5;
    }
    // The section is created first so that every "dsp_params:name" key has a section to belong to.
    bool ok = iniparser_set(d, "dsp_params", nullptr) == 0;
    char key[64];
    // Every key is prefixed with the section name. A failed set clears ok but does not stop the
    // rest, so nothing is dumped if any key failed.
    const auto setf = [&](const char* name, const char* fmt, auto value) {
        char full[96];
        std::snprintf(full, sizeof full, "dsp_params:%s", name);
        if (zor_dict_setf(d, full, fmt, value) != 0)
            ok = false;
    };
    // All calls share one key buffer, so the returned pointer is valid only until the next keyf.
    // setf copies it into full before that happens.
    const auto keyf = [&](const char* fmt, int a, int b = 0) -> const char* {
        std::snprintf(key, sizeof key, fmt, a, b);
        return key;
    };
    // Widens float to double for the "%f" conversions passed through zor_dict_setf.
    const auto f = [](float v) { return static_cast<double>(v); };

    setf("neq", "%d", m->neq);
    setf("apply_trim", "%d", m->apply_trim);
    setf("apply_eq", "%d", m->apply_eq);
    setf("apply_eq_gain", "%f", f(m->apply_eq_gain));
    setf("apply_tc", "%d", m->apply_tc);
    setf("ch2_uses_ch1_del", "%d", m->ch2_uses_ch1_del);
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        setf(keyf("gain_trim_%d", c), "%f", f(m->gain_trim[c]));
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        setf(keyf("delay_trim_%d", c), "%f", f(m->delay_trim[c]));
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        setf(keyf("polarity_%d", c), "%d", m->polarity[c]);
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        for (int k = 0; k < QLY_PROJECT_EQS; ++k) {
            // Each cell gives four keys. For example, speaker 2, cell 5 gives eq_type_2_5,
            // eq_freq_2_5, eq_gain_2_5 and eq_qcft_2_5.
            const qly_eq_cell& cell = m->eq[c][k];
            setf(keyf("eq_type_%d_%d", c, k), "%d", cell.type);
            setf(keyf("eq_freq_%d_%d", c, k), "%f", f(cell.freq));
            setf(keyf("eq_gain_%d_%d", c, k), "%f", f(cell.gain));
            setf(keyf("eq_qcft_%d_%d", c, k), "%f", f(cell.qfct));
        }
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        for (int k = 0; k < QLY_PROJECT_EQS; ++k)
            setf(keyf("eq_grps_%d_%d", c, k), "%d", m->groups[c][k]);
    setf("bass_freq", "%f", f(m->bass_freq));
    setf("bass_gain", "%f", f(m->bass_gain));
    setf("treble_freq", "%f", f(m->treble_freq));
    setf("treble_gain", "%f", f(m->treble_gain));
    setf("apply_bm", "%d", m->apply_bm);
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        setf(keyf("spk_size_%d", c), "%d", m->spk_size[c]);
    setf("limiter", "%d", m->limiter);
    setf("cross_over_1_order", "%d", m->cross_over_1_order);
    setf("cross_over_1_f_Hz", "%f", f(m->cross_over_1_f_Hz));
    setf("cross_over_1_lp_inv", "%d", m->cross_over_1_lp_inv);
    setf("cross_over_1_f_overlap", "%d", m->cross_over_1_f_overlap);
    setf("cross_over_1_lp_off", "%d", m->cross_over_1_lp_off);
    setf("cross_over_1_hp_off", "%d", m->cross_over_1_hp_off);
    setf("cross_over_2_order", "%d", m->cross_over_2_order);
    setf("cross_over_2_f_Hz", "%f", f(m->cross_over_2_f_Hz));
    setf("cross_over_2_lp_inv", "%d", m->cross_over_2_lp_inv);
    setf("cross_over_2_f_overlap", "%d", m->cross_over_2_f_overlap);
    setf("cross_over_2_lp_off", "%d", m->cross_over_2_lp_off);
    setf("cross_over_2_hp_off", "%d", m->cross_over_2_hp_off);
    setf("bass_gain_dB", "%f", f(m->bass_gain_dB));
    setf("bass_hp_Hz", "%f", f(m->bass_hp_Hz));
    setf("ignore_subs", "%d", m->ignore_sub);
    setf("sub_overhead_dB", "%f", f(m->sub_overhead_dB));
    setf("apply_kestrovan", "%d", m->apply_kestrovan);
    setf("center", "%f", f(m->center));
    setf("center_gain_dB", "%f", f(m->center_gain_dB));
    setf("depth", "%f", f(m->depth));
    setf("immersion", "%f", f(m->immersion));
    setf("immersion_high", "%f", f(m->immersion_high));
    setf("immersion_size", "%f", f(m->immersion_size));
    setf("clarity", "%f", f(m->clarity));
    setf("mono_upmix", "%d", m->mono_upmix);
    setf("clarity_tuning", "%d", m->clarity_tuning);
    setf("trm_on", "%d", m->trm_on);
    setf("center_eq", "%d", m->center_eq);
    setf("center_xo", "%d", m->center_xo);
    setf("center_xo_Hz", "%f", f(m->center_xo_Hz));
    setf("broadcast_upmix", "%d", m->broadcast_upmix);
    setf("center_in_dmx", "%d", m->center_in_dmx);
    setf("lfe_gain_dB", "%f", f(m->lfe_gain_dB));
    for (int r = 0; r < QLY_PROJECT_ROOMS; ++r) {
        setf(keyf("er_ms_%d", r), "%f", f(m->er_ms[r]));
        setf(keyf("r_gain_dB_%d", r), "%f", f(m->r_gain_dB[r]));
        setf(keyf("r_rt60_ms_%d", r), "%f", f(m->r_rt60_ms[r]));
    }
    setf("gain_dB", "%f", f(m->gain_dB));
    // The value is widened to unsigned long long to match "%llu".
    setf("spk_L", "%llu", static_cast<unsigned long long>(m->spk_L));
    setf("spk_R", "%llu", static_cast<unsigned long long>(m->spk_R));
    for (int c = 0; c < QLY_PROJECT_SPKS; ++c)
        setf(keyf("spk_gain_%d", c), "%f", f(m->spk_gain[c]));
    setf("hp_immersive_on_gain", "%f", f(m->hp_immersive_on_gain));

    int result = 1;
    if (ok) {
        iniparser_dump_ini(d, file);
        // Only the stream's error flag is checked here. Errors that appear when buffered data is
        // flushed surface at fclose, which writeDspParamsFile checks.
        result = std::ferror(file) ? 1 : 0;
    }
    // The dictionary is freed on every path once it was created.
    dictionary_del(d);
    return result;
}

juce::File QLYDelegate::dspParamsFolder()
{
    // One folder per user under the temp directory, named with the numeric user id. For example,
    // uid 1000 gives "zor-calibration-1000".
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile("zor-calibration-" + juce::String(static_cast<int>(getuid())));
}

int QLYDelegate::writeDspParamsFile()
{
    const juce::File folder = dspParamsFolder();
    // The folder is remembered as the last data directory even if the write below fails.
    preferences.setLastDataFileDirectory(folder.getFullPathName());

    // A folder of this user's only: made here, or one already there that is
    // a real folder owned by this user and closed to others.
    const std::string dir = folder.getFullPathName().toStdString();
    // If mkdir fails because the folder exists, lstat inspects the entry itself without following
    // a link. Any failed check returns 1 without writing.
    if (::mkdir(dir.c_str(), 0700) != 0) {
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
            (st.st_mode & 077) != 0)
            return 1;
    }
    const std::string target = dir + "/dsp_params_send_tmp.txt";
    std::string temp = dir + "/dsp_params_send_tmp.txt.XXXXXX";
    // mkstemp replaces the XXXXXX suffix with a unique name and creates the file, returning its
    // descriptor.
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0)
        return 1;
    FILE* file = ::fdopen(fd, "w");
    // If fdopen fails, the descriptor is still open, so it is closed and the empty temporary file
    // is removed.
    if (file == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        return 1;
    }
    int result = write_dsp_params(&engineState().project.mixer, file);
    // An error on close, for example a failed final flush, also counts as failure.
    if (std::fclose(file) != 0 && result == 0)
        result = 1;
    // The fixed target name is replaced only by a complete file, through rename.
    if (result == 0 && std::rename(temp.c_str(), target.c_str()) != 0)
        result = 1;
    // On any failure the temporary file is removed and the old target, if any, is left as it was.
    // The return value is 0 only on success.
    if (result != 0)
        ::unlink(temp.c_str());
    return result;
}

// ---- Start state ------------------------------------------------------------------------

void resetPlaybackState()
{
    resetHeadphoneChain();
    // The renderer pointer is cleared before the renderer is freed, as in freeDemoRenderer.
    demo_renderer_ready.store(nullptr);
    if (g_demoRenderer) {
        kv_hrtf_free(&g_demoRenderer->state, &g_demoRenderer->buffers);
        g_demoRenderer.reset();
    }
    // Both the playback file and the road file are freed and emptied, with positions and loop
    // bounds set back to 0.
    std::free(qly_playback_file.samples);
    qly_playback_file.samples = nullptr;
    qly_playback_file.frames = 0;
    qly_playback_file.channels = 0;
    qly_playback_file.position.store(0);
    qly_playback_file.loop_start.store(0);
    qly_playback_file.loop_end.store(0);
    std::free(qly_road_file.samples);
    qly_road_file.samples = nullptr;
    qly_road_file.frames = 0;
    qly_road_file.channels = 0;
    qly_road_file.position.store(0);
    // The fades, sources and crossfades go back to the same values as their definitions: gains of
    // 1, steps of 0 and no source.
    noise_fade_gain.store(1.0f);
    noise_fade_step.store(0.0f);
    demo_fade_gain.store(1.0f);
    demo_fade_step.store(0.0f);
    demo_source.store(0);
    demo_previous_source.store(0);
    demo_source_gain.store(1.0f);
    demo_crossfade_in.store(0.0f);
    demo_crossfade_out.store(0.0f);
    noiseGeneratorFailed.store(0);
    noiseSnapshot.clear(NoiseSnapshot {});
    demoSnapshot.clear(DemoSnapshot {});
}
