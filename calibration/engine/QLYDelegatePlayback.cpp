// Test-signal playback control: starting and stopping the Testing stream on
// the measurement context with its device and sound-card checks, the fades,
// the playback file with its loop range, and the settings snapshot the
// stream's callback reads.
#include "QLYDelegate.h"
#include "PlaybackState.h"

#include "analysis/wav.h"
#include "device/zor_params.h"
#include "ui/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Scans at most list.count entries and never more than PLAYREC_MAX_DEVICES, so an oversized count
// cannot read past the array. Entries whose info is null are skipped, so callers may read info
// from any entry returned. Returns null when the index is not listed, and callers turn that into a
// device alert.
const playrec_device_entry* findDevice(const playrec_device_list& list, int index)
{
    for (int i = 0; i < list.count && i < PLAYREC_MAX_DEVICES; ++i)
        if (list.entries[i].index == index && list.entries[i].info != nullptr)
            return &list.entries[i];
    return nullptr;
}

// Polls the engine's playback fault flag while the Testing stream runs.
class PlaybackWatch : public juce::Timer
{
public:
    // The 100 ms timer starts as soon as the watch is built. startNoise builds the watch only
    // after the stream has started, and stopNoise drops it by resetting playbackWatch.
    explicit PlaybackWatch(QLYDelegate& e) : engine(e) { startTimer(100); }
    void timerCallback() override { engine.checkPlaybackFault(); }

private:
    // Held by reference: the engine must outlive the watch, which the engine itself owns through
    // playbackWatch.
    QLYDelegate& engine;
};

}  // namespace

// ---- Settings snapshot ---------------------------------------------------------------

void QLYDelegate::publishPlaybackSettings()
{
    // Copies the project's noise, mixer and sample-rate values into a NoiseSnapshot and writes it
    // to noiseSnapshot, which the stream callback reads. startNoise calls this before the stream
    // starts.
    const qly_project& p = engineState().project;
    const qly_noise_settings& n = p.noise;
    // Clamping keeps the per-preset arrays bin_LR_swap and tracking_tuning inside their bounds
    // even when auralization_select is out of range. For example, -1 reads preset 0.
    const int sel = std::clamp(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
    NoiseSnapshot s;
    s.mode = n.mode;
    s.save_binaural = n.save_binaural;
    s.type = n.type;
    s.freq_Hz = n.freq_Hz;
    s.time_ms = n.time_ms;
    s.bandwidth_oct = n.bandwidth_oct;
    s.make_mono = n.make_mono;
    s.balance_dB = n.balance_dB;
    s.bin_LR_swap = n.bin_LR_swap[sel];
    s.tracking_tuning = trackingTuningInRange(n.tracking_tuning[sel]);
    s.reference = n.reference;
    s.reference_gain_dB = n.reference_gain_dB;
    s.hrtf_eq = n.hrtf_eq;
    s.tracking = n.tracking;
    s.rotation = n.rotation;
    s.gain_dB = p.mixer.gain_dB;
    s.apply_kestrovan = p.mixer.apply_kestrovan;
    s.sample_rate = p.measurement.sfreq_Hz;
    noiseSnapshot.write(s);

    // The demo snapshot carries only the channel-swap flag of the same clamped preset.
    DemoSnapshot d;
    d.bin_LR_swap = n.bin_LR_swap[sel];
    demoSnapshot.write(d);
}

// ---- Start and stop --------------------------------------------------------------------

bool QLYDelegate::setMeasurementModeRetrying(int mode)
{
    // Retries until the device accepts the mode, calling showCommunicationError after each
    // failure. The loop ends only on ZOR_OK, which returns true, or once s.device is null, which
    // returns false. With no device it returns false without trying.
    EngineState& s = engineState();
    while (s.device != nullptr) {
        if (zor_set_measurement_mode(s.device, mode, 0) == ZOR_OK)
            return true;
        showCommunicationError();
    }
    return false;
}

// Runs in a fixed order: it rescans devices, checks input and output, switches the device mode or
// builds the headphone chain, checks channel counts, sets up playback and recording, builds the
// renderers, publishes the snapshot and starts the stream. After the headphone chain, every
// failure frees the convolvers before returning false.
bool QLYDelegate::startNoise()
{
    // A second start while already playing counts as success and does not restart the stream.
    if (noisePlaying)
        return true;

    EngineState& s = engineState();
    qly_project& p = s.project;
    qly_noise_settings& noise = p.noise;
    const int type = noise.type;
    const int mode = noise.mode;
    // Types 13 to 16 need a loaded playback file. Without one the call returns false and shows no
    // alert.
    if (type >= 13 && type <= 16 && !isPlaybackFileLoaded())
        return false;

    // Read the sound devices anew and let the measurement page show them.
    if (playrec_initialized.load() == 0)
        playrec_init(&s.measurementContext);
    scanAudioDevices(projectImage);
    if (measurementComponent != nullptr)
        measurementComponent->updateFromParameters();

    clearHeadphoneFilters();

    playrec_device_list inputs {}, outputs {};
    playrec_list_devices(&inputs, &outputs);

    const playrec_device_entry* input = nullptr;
    // Types 17 to 20 take their signal from an input device, which must appear in the freshly
    // scanned list.
    if (type >= 17 && type <= 20) {
        input = findDevice(inputs, p.measurement.input_device);
        if (input == nullptr) {
            ui.alert(zor::ui::Icon::None, "ERROR!", "Audio input device error - Please choose another one.");
            return false;
        }
    }
    // Stereo playback's binaural diversion needs a measurement to render through.
    if (mode == 2 && noise.save_binaural && !s.libraryReady) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "A binaural render needs a measurement.");
        return false;
    }
    // Mode 1, or mode 2 with the binaural diversion, plays on the headphone output. For example,
    // mode 2 without save_binaural uses output_device.
    const bool headphones = mode == 1 || (mode == 2 && noise.save_binaural);
    const int outputDevice = headphones ? p.measurement.hp_output_device : p.measurement.output_device;
    const playrec_device_entry* output = findDevice(outputs, outputDevice);
    if (output == nullptr) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "Audio output device error - Please choose another one.");
        return false;
    }

    // required is the channel count for playback, for recording and for a loaded file. It is 1 for
    // modes other than 1 and 2, and 2 for those two.
    int required = 1;
    if (mode != 1) {
        const int spk = std::clamp(p.main.spk_select, 0, QLY_PROJECT_SPKS - 1);
        // The device switches to mode chmap_spk[spk] + 2, and stopNoise later puts it back to 0.
        // The result is not checked, but the null test below catches a device that was lost while
        // retrying.
        if (s.device != nullptr)
            setMeasurementModeRetrying(p.measurement.chmap_spk[spk] + 2);
        if (s.device == nullptr) {
            const juce::String app = shell != nullptr ? shell->getApplicationName() : juce::String("Zor Calibration");
            ui.alert(zor::ui::Icon::None, "Alert",
                     ("To play test signals (except with headphones simulation), restart " + app + " with Zor connected")
                         .toStdString());
            return false;
        }
        // Stereo playback sends the balanced pair to two outputs.
        if (mode == 2)
            required = 2;
    } else {
        // Headphone mode needs no device. Library parameters, head tracker and headphone chain are
        // prepared in that order, and any failure ends the start.
        updateLibraryParams(false);
        if (!openHeadTracker())
            return false;
        if (!startHeadphoneChain())
            return false;
        required = 2;
    }

    // From this check on, each failure frees the headphone convolvers, because mode 1 built them
    // above.
    if (output->info->maxOutputChannels < required) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "Soundcard does not support the required outputs.");
        freeHeadphoneConvolvers();
        return false;
    }
    // An input device must offer at least required inputs. Without one, a loaded file must have
    // exactly required channels, so a mono file is refused in mode 2.
    if (input != nullptr) {
        if (input->info->maxInputChannels < required) {
            ui.alert(zor::ui::Icon::None, "ERROR!", "Soundcard does not support the required inputs.");
            freeHeadphoneConvolvers();
            return false;
        }
    } else if (isPlaybackFileLoaded() && qly_playback_file.channels != required) {
        ui.alert(zor::ui::Icon::None, "ERROR!", "Number of channels in .wav file does not match input format.");
        freeHeadphoneConvolvers();
        return false;
    }

    playrec_context* ctx = &s.measurementContext;
    const float rate = p.measurement.sfreq_Hz;
    // Playback is set up with a null buffer and required channels. Recording then takes required
    // channels at input_offset, or none when there is no input device. failed names the step whose
    // err is reported.
    int err = playrec_setup_playback_from_buffer(ctx, nullptr, 1, required, rate, 0.0f);
    const char* failed = "playrec_setup_playback_from_buffer";
    if (err == 0) {
        failed = "playrec_setup_recording";
        err = input != nullptr ? playrec_setup_recording(ctx, 1, required, p.measurement.input_offset, 0, rate)
                               : playrec_setup_recording(ctx, 0, 0, 0, 0, rate);
    }
    if (err != 0) {
        char text[160];
        // snprintf truncates the message to the 160-byte buffer.
        std::snprintf(text, sizeof text, "Error in %s (err = %d)!", failed, err);
        ui.alert(zor::ui::Icon::None, "ERROR!", text);
        freeHeadphoneConvolvers();
        return false;
    }
    // The callback and devices are set only after both setups succeed. With no input device, input
    // index 0 is passed.
    playrec_set_callback(ctx, &QLYDelegate::noiseCallback);
    playrec_set_devices(ctx, input != nullptr ? p.measurement.input_device : 0, outputDevice);

    if (!initRenderers()) {
        freeHeadphoneConvolvers();
        return false;
    }
    if (s.libraryInitialised)
        qly_reset_filter_states(&s.analysisBuffers);
    // The snapshot is published and the fault flag cleared before the stream starts. The first
    // callback block then sees current settings, and an old fault cannot stop the new stream at
    // once.
    publishPlaybackSettings();
    noiseGeneratorFailed.store(0);

    // This is the same condition as headphones above: rendering paths get 2048 frames per buffer,
    // and the others get 512.
    const unsigned long frames = (mode == 1 || (mode == 2 && noise.save_binaural)) ? 2048 : 512;
    err = playrec_start_stream(ctx, frames, 0);
    if (err != 0) {
        ui.alert(zor::ui::Icon::None, "ERROR!",
                 std::string("Failed to start soundcard:\n\n") + playrec_error_text(err));
        // A failed stream start undoes the renderers and the convolvers that were built for it.
        freeRenderers();
        freeHeadphoneConvolvers();
        return false;
    }

    // State is recorded only after a successful start. stopNoise uses playingMode rather than
    // noise.mode, which may change while the stream plays.
    playingMode = mode;
    noisePlaying = true;
    playbackWatch = std::make_unique<PlaybackWatch>(*this);
    notifyListeners(playbackStarted);
    return true;
}

void QLYDelegate::stopNoise()
{
    // Also closes the head tracker.
    stopNoise(false);
}

void QLYDelegate::stopNoise(bool keepTracker)
{
    // Does nothing when not playing. Renderers, convolvers and the tracker are released only after
    // playrec_stop has stopped the stream.
    if (!noisePlaying)
        return;
    EngineState& s = engineState();
    noisePlaying = false;
    playrec_stop(&s.measurementContext);
    playbackWatch.reset();
    notifyListeners(playbackStopped);

    // Only non-headphone modes changed the device mode at start, so only they set it back to 0.
    if (playingMode != 1 && s.device != nullptr)
        setMeasurementModeRetrying(0);
    if (playingMode == 1)
        freeHeadphoneConvolvers();
    // With keepTracker true the head tracker stays open across the stop.
    if (!keepTracker)
        closeHeadTracker();
    freeRenderers();
}

void QLYDelegate::checkPlaybackFault()
{
    // exchange reads and clears the flag in one step, so one fault gives one stop and one alert.
    // The flag is ignored while not playing.
    if (!noisePlaying || noiseGeneratorFailed.exchange(0) == 0)
        return;
    stopNoise();
    ui.alert(zor::ui::Icon::None, "ERROR!", "The test signal could not be generated.");
}

// ---- Fades ------------------------------------------------------------------------------

void QLYDelegate::fadeOutNoise()
{
    // Blocks the caller. It waits in 10 ms steps, up to 2000 ms, for the callback to drive the
    // gain to 0, then waits 400 ms more, so the worst case is about 2.4 s.
    if (!noisePlaying)
        return;
    // The step goes first: a callback that sees the new gain also sees its step.
    noise_fade_step.store(-kFadeStep, std::memory_order_release);
    // The gain starts one step below 1, already inside the fade.
    noise_fade_gain.store(1.0f - kFadeStep, std::memory_order_release);
    for (int waited = 0; waited < 2000 && noise_fade_gain.load(std::memory_order_acquire) > 0.0f; waited += 10)
        zor::ui::sleepMs(10);
    zor::ui::sleepMs(400);
}

// No noisePlaying check here. The gain starts one step above zero and rises by kFadeStep.
void QLYDelegate::fadeInNoise()
{
    noise_fade_step.store(kFadeStep, std::memory_order_release);
    noise_fade_gain.store(kFadeStep, std::memory_order_release);
}

// ---- Playback file ----------------------------------------------------------------------

bool QLYDelegate::isPlaybackFileLoaded() const
{
    // A file counts as loaded only with a positive frame count. releasePlaybackFile and a
    // zero-frame read both leave 0.
    return qly_playback_file.frames > 0;
}

// Counts and loop bounds are zeroed before the samples are freed. samples is left null, so a
// second release frees a null pointer, which std::free ignores.
void QLYDelegate::releasePlaybackFile()
{
    PlaybackFile& f = qly_playback_file;
    f.channels = 0;
    f.frames = 0;
    f.position.store(0);
    f.loop_start.store(0);
    f.loop_end.store(0);
    std::free(f.samples);
    f.samples = nullptr;
}

bool QLYDelegate::wavLoad(const juce::File& file)
{
    // The stream reads the samples: it stops before they are replaced.
    stopNoise();
    // Also releases a buffer left with zero frames. If the read below fails, no file stays loaded.
    if (isPlaybackFileLoaded() || qly_playback_file.samples != nullptr)
        releasePlaybackFile();

    const float rate = engineState().project.measurement.sfreq_Hz;
    float* samples = nullptr;
    int frames = 0, channels = 0;
    // On success the whole file becomes the loop and playback starts at frame 0.
    if (!readWavFile(file, rate, samples, frames, channels))
        return false;

    PlaybackFile& f = qly_playback_file;
    f.samples = samples;
    f.channels = channels;
    f.frames = frames;
    f.loop_start.store(0);
    f.loop_end.store(frames);
    f.position.store(0);
    return true;
}

// Opens the file, requires its sample rate to equal the project rate exactly, caps the length and
// reads it into a zeroed buffer of frames × channels floats. The caller owns the buffer. Every
// failure closes the file and shows an alert.
bool QLYDelegate::readWavFile(const juce::File& file, float rate, float*& samples, int& frames, int& channels)
{
    wav_format format {};
    wav_file* wav = wav_open(file.getFullPathName().toRawUTF8(), WAV_READ, &format);
    if (wav == nullptr) {
        ui.alert(zor::ui::Icon::None, "Error while loading the file.", "");
        return false;
    }
    // The match must be exact. For example, a 44100 Hz file is refused in a 48000 Hz project.
    if (format.sample_rate != rate) {
        char text[96];
        std::snprintf(text, sizeof text, "file needs have %.0f Hz sampling frequency\n", static_cast<double>(rate));
        ui.alert(zor::ui::Icon::None, "Error while loading the file:", text);
        wav_close(wav);
        return false;
    }
    channels = format.channels;
    // Longer files keep only their first kMaxPlaybackFrames frames.
    frames = std::min(format.frames, static_cast<int32_t>(kMaxPlaybackFrames));
    // An empty file yields null samples and still returns true. Its zero frame count then reads as
    // not loaded.
    samples = frames > 0 ? static_cast<float*>(std::calloc(static_cast<size_t>(frames) * static_cast<size_t>(channels),
                                                           sizeof(float)))
                         : nullptr;
    if (frames > 0 && samples == nullptr) {
        ui.alert(zor::ui::Icon::None, "Error while loading the file.", "");
        wav_close(wav);
        return false;
    }
    // The read runs inside a UI task with the progress set to -1. The lambda captures the locals
    // by reference, and runTask is called before the file is closed.
    ui.runTask({"Reading Wav File...", true, false}, [&](zor::ui::Task& task) {
        task.setProgress(-1);
        if (frames > 0)
            wav_read_frames(wav, samples, frames);
    });
    wav_close(wav);
    return true;
}

bool QLYDelegate::chooseAudioInputFile()
{
    const std::string path = ui.chooseFileToOpen("Please select audio input file...",
                                                 preferences.getLastAudioFileDirectory().toStdString(), "*.wav");
    // An empty path means the chooser returned nothing, so no file is loaded. The directory is
    // remembered before loading, even if the load then fails.
    if (path.empty())
        return false;
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    preferences.setLastAudioFileDirectory(file.getParentDirectory().getFullPathName());
    return wavLoad(file);
}

// Converts seconds to frames as round(rate × seconds). The value is clamped to ±1e15 so the cast
// cannot overflow, then to [0, frames]. For example, 1.5 s at 48000 Hz gives frame 72000.
void QLYDelegate::setPlaybackRange(float position, float start, float end)
{
    PlaybackFile& f = qly_playback_file;
    const double rate = engineState().project.measurement.sfreq_Hz;
    const int frames = f.frames;
    const int oldStart = f.loop_start.load();
    const int oldEnd = f.loop_end.load();
    const auto toFrame = [rate](float seconds) {
        const double v = std::round(rate * static_cast<double>(seconds));
        return static_cast<long long>(std::clamp(v, -1e15, 1e15));
    };
    const int newStart = static_cast<int>(std::max(0LL, std::min(toFrame(start), static_cast<long long>(frames))));
    const int newEnd = static_cast<int>(std::max(0LL, std::min(toFrame(end), static_cast<long long>(frames))));
    f.loop_start.store(newStart);
    f.loop_end.store(newEnd);
    // The position moves only when neither loop bound changed. Dragging a bound leaves the play
    // position where it was.
    if (newStart != oldStart || newEnd != oldEnd)
        return;
    // The position is held inside [start, end − 1] and not below 0. For example, with start 0, end
    // 48000 and a position of 2.0 s, frame 96000 becomes 47999.
    const long long p = std::min(std::max(toFrame(position), static_cast<long long>(newStart)),
                                 static_cast<long long>(newEnd) - 1);
    f.position.store(static_cast<int>(std::max(0LL, p)));
}

void QLYDelegate::getPlaybackTimes(float* length, float* position, float* loopStart, float* loopEnd,
                                   float* remaining) const
{
    const PlaybackFile& f = qly_playback_file;
    // With no file loaded, a nominal 10-second span is reported with the position at 0.
    if (f.frames <= 0) {
        if (length) *length = 10.0f;
        if (position) *position = 0.0f;
        if (loopStart) *loopStart = 0.0f;
        if (loopEnd) *loopEnd = 10.0f;
        if (remaining) *remaining = 10.0f;
        return;
    }
    const float rate = engineState().project.measurement.sfreq_Hz;
    const int pos = f.position.load();
    const int end = f.loop_end.load();
    if (length) *length = static_cast<float>(f.frames) / rate;
    if (position) *position = static_cast<float>(pos) / rate;
    if (loopStart) *loopStart = static_cast<float>(f.loop_start.load()) / rate;
    if (loopEnd) *loopEnd = static_cast<float>(end) / rate;
    // remaining counts to the loop end, not the file end. For example, end 96000 and position
    // 24000 at 48000 Hz give 1.5 s. Each output pointer is optional.
    if (remaining) *remaining = static_cast<float>(end - pos) / rate;
}

bool QLYDelegate::canSaveAuralization() const
{
    // True only while stopped, with a file loaded, in mode 1 or 2, and with a file type 13 to 16.
    const qly_noise_settings& n = engineState().project.noise;
    // The sound-card types have no file position to end the render by.
    return !noisePlaying && isPlaybackFileLoaded() && (n.mode == 1 || n.mode == 2) && n.type >= 13 && n.type <= 16;
}
