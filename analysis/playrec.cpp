// Play and record through the sound card (see playrec.h).
#include "playrec.h"
#include "playrec_internal.h"
#include "kv_fft.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

// Set to 1 by playrec_init and playrec_restart, and back to 0 by playrec_terminate and at the
// start of a restart.
std::atomic<int> playrec_initialized{0};

// The callbacks share these with the control thread without locking.
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "positions and flags must be lock-free atomics");

namespace {

// Streams open on all contexts; PortAudio is not restarted under them.
std::atomic<int> g_open_streams{0};

// Initialisations of PortAudio made here and not yet terminated. PortAudio
// counts them and only reads the devices anew when the count returns to 0.
std::atomic<int> g_pa_inits{0};

void system_sleep(int ms) {
  // Non-positive waits return at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Atomic so that a sleep function installed by playrec_set_sleep on one thread is seen by
// playrec_sleep on any other.
std::atomic<playrec_sleep_fn> g_sleep{system_sleep};

// A recording whose halves match less than this (normalised correlation at
// the best lag) holds no drift to measure.
constexpr double kMinDriftCorrelation = 0.5;

bool stream_open(const playrec_context *ctx) {
  // A context counts as busy while any of its three stream handles is set; the set-up calls refuse
  // to change buffers then.
  return ctx->duplex_stream || ctx->input_stream || ctx->output_stream;
}

uint32_t play_total(const playrec_context *ctx) {
  // Total interleaved samples of the playback; 0 when frames or channels are not positive, so an
  // empty direction counts as finished from the start.
  return ctx->play_frames > 0 && ctx->play_channels > 0
             ? uint32_t(ctx->play_frames) * uint32_t(ctx->play_channels) : 0;
}

uint32_t rec_total(const playrec_context *ctx) {
  return ctx->rec_frames > 0 && ctx->rec_channels > 0
             ? uint32_t(ctx->rec_frames) * uint32_t(ctx->rec_channels) : 0;
}

// frames x channels fits the 32-bit sample positions.
bool fits_positions(long long frames, long long channels) {
  // The product is formed in long long; for example 48000 frames of 2 channels give 96000
  // positions.
  return frames >= 0 && channels >= 0 &&
         frames * channels <= (long long)std::numeric_limits<uint32_t>::max();
}

int output_channels(const playrec_context *ctx) {
  // The device frame carries output_offset leading silent channels before the played ones; with no
  // playback channels the width is 0 and zero_output writes nothing.
  return ctx->play_channels > 0 ? ctx->output_offset + ctx->play_channels : 0;
}

void zero_output(const playrec_context *ctx, void *output, unsigned long frames) {
  const int channels = output_channels(ctx);
  // Assumes interleaved 32-bit floats, the format stream_parameters requests.
  if (output && channels > 0) std::memset(output, 0, sizeof(float) * frames * size_t(channels));
}

// Pre-roll: silence, nothing recorded. True while it lasts.
bool preroll(playrec_context *ctx, void *output, unsigned long frames) {
  // Counts whole blocks, so pre-roll may run past preroll_frames: with 1000 frames and 256-frame
  // blocks, four blocks (1024 frames) are silenced.
  const uint32_t count = ctx->preroll_count.load(std::memory_order_relaxed);
  if (count >= ctx->preroll_frames) return false;
  zero_output(ctx, output, frames);
  ctx->preroll_count.store(count + uint32_t(frames));
  return true;
}

// Packs the recorded channels of one input block into the recording. A block
// without an input buffer is recorded as silence and counted as a dropout,
// so that the positions stay in step.
void record_block(playrec_context *ctx, const float *in, unsigned long frames) {
  const int channels = ctx->rec_channels;
  if (channels <= 0) return;
  // The dropout is counted even when the recording is already full.
  if (!in) ctx->input_dropouts.fetch_add(1);
  const uint32_t pos = ctx->rec_pos.load(std::memory_order_relaxed);
  const uint32_t total = rec_total(ctx);
  const uint64_t samples = uint64_t(frames) * uint64_t(channels);
  if (ctx->rec_buffer && pos < total) {
    // Room is measured in whole frames, so a block that reaches the end is cut at a frame
    // boundary.
    const uint64_t room_frames = (total - pos) / uint32_t(channels);
    const unsigned long n = (unsigned long)std::min<uint64_t>(frames, room_frames);
    float *dst = ctx->rec_buffer + pos;
    if (in) {
      // Device frames hold input_offset channels before the recorded ones; with input_offset 2 and
      // 2 channels the stride is 4 and device channels 2 and 3 are kept.
      const int stride = ctx->input_offset + channels;
      const float *src = in + ctx->input_offset;
      for (unsigned long f = 0; f < n; ++f)
        for (int c = 0; c < channels; ++c) dst[f * channels + c] = src[f * stride + c];
    } else {
      std::memset(dst, 0, sizeof(float) * n * size_t(channels));
    }
  }
  // The position advances by the whole block even past the end or with no buffer, which is what
  // lets check_done see the recording as complete.
  ctx->rec_pos.store(uint32_t(pos + samples));
}

// Fills one output block from the playback buffer (with the output offset's
// silent channels in front of each frame), wrapping once when looping.
void play_block(playrec_context *ctx, float *out, unsigned long frames) {
  const int channels = ctx->play_channels;
  if (channels <= 0) return;
  const int offset = ctx->output_offset;
  const int stride = offset + channels;
  const float *buf = ctx->play_buffer;
  const uint32_t total = play_total(ctx);
  const uint32_t pos = ctx->play_pos.load(std::memory_order_relaxed);
  const uint64_t n = uint64_t(frames) * uint64_t(channels);
  // first is what remains of the buffer for this block and wrapped how much of the block restarts
  // from the buffer's start: with 1000 samples, position 900 and a 256-sample block, first is 100,
  // wrapped 156, and the next position 156.
  const uint64_t first = pos < total ? std::min<uint64_t>(total - pos, n) : 0;
  const bool wrap = n > first && ctx->loop_playback.load() != 0;
  const uint64_t wrapped = wrap ? std::min<uint64_t>(n - first, total) : 0;
  // With no output buffer the positions still advance, and a missing play buffer or a position
  // past the end yields silence.
  if (out) {
    uint64_t k = 0;
    for (unsigned long f = 0; f < frames; ++f) {
      float *frame = out + f * size_t(stride);
      for (int z = 0; z < offset; ++z) frame[z] = 0.0f;
      for (int c = 0; c < channels; ++c, ++k) {
        float s = 0.0f;
        if (buf) {
          if (k < first) s = buf[pos + k];
          else if (k - first < wrapped) s = buf[k - first];
        }
        frame[offset + c] = s;
      }
    }
  }
  if (wrap) {
    ctx->play_pos.store(uint32_t(wrapped));
    // Looping is cleared after one wrap, so a double-length run plays the buffer exactly twice and
    // then emits silence.
    ctx->loop_playback.store(0);
  } else {
    ctx->play_pos.store(uint32_t(pos + n));
  }
}

void check_done(playrec_context *ctx) {
  // Both positions are in samples; a direction with nothing to play or record is done from the
  // start.
  if (ctx->rec_pos.load() >= rec_total(ctx) && ctx->play_pos.load() >= play_total(ctx)) ctx->done.store(1);
}

void close_stream(PaStream **stream) {
  if (!*stream) return;
  // The close result is ignored and the open-stream count drops regardless, as this only undoes a
  // failed start.
  Pa_CloseStream(*stream);
  *stream = nullptr;
  g_open_streams.fetch_sub(1);
}

// Closes every stream of the context without reporting (a failed start).
void close_all(playrec_context *ctx) {
  close_stream(&ctx->input_stream);
  close_stream(&ctx->output_stream);
  close_stream(&ctx->duplex_stream);
}

void reset_context(playrec_context *ctx) {
  // Device -1 stands for the default device at start; the buffer pointers are cleared without
  // being freed.
  ctx->preroll_frames = 0;
  ctx->preroll_count.store(0);
  ctx->output_device = -1;
  ctx->play_channels = 0;
  ctx->play_frames = 0;
  ctx->play_pos.store(0);
  ctx->play_buffer = nullptr;
  ctx->output_offset = 0;
  ctx->input_offset = 0;
  ctx->separate_streams = 0;
  ctx->sync_state.store(0);
  ctx->input_stream = nullptr;
  ctx->output_stream = nullptr;
  ctx->double_length = 0;
  ctx->loop_playback.store(0);
  ctx->input_device = -1;
  ctx->rec_channels = 0;
  ctx->rec_frames = 0;
  ctx->rec_pos.store(0);
  ctx->rec_buffer = nullptr;
  ctx->sample_rate = 0.0f;
  ctx->done.store(0);
  ctx->duplex_stream = nullptr;
  ctx->callback = playrec_duplex_callback;
  ctx->input_dropouts.store(0);
}

}  // namespace

// ---- callbacks -------------------------------------------------------------

int playrec_duplex_callback(const void *input, void *output, unsigned long frames,
                            const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *user) {
  playrec_context *ctx = static_cast<playrec_context *>(user);
  // Pre-roll holds off both recording and playback, so they begin on the same block; within each
  // block recording runs before playback.
  if (preroll(ctx, output, frames)) return paContinue;
  record_block(ctx, static_cast<const float *>(input), frames);
  play_block(ctx, static_cast<float *>(output), frames);
  check_done(ctx);
  // The callback never ends the stream itself; the control thread sees done through playrec_wait
  // and closes the stream with playrec_stop.
  return paContinue;
}

int playrec_output_callback(const void *, void *output, unsigned long frames,
                            const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *user) {
  playrec_context *ctx = static_cast<playrec_context *>(user);
  if (preroll(ctx, output, frames)) return paContinue;
  // With separate streams the callbacks hand over through sync_state: output moves 0 to 1 and
  // plays silence, input moves 1 to 2, output moves 2 to 3 and starts playing in that block, and
  // input records only from state 3 on; during pre-roll the state stays 0, so nothing is recorded.
  switch (ctx->sync_state.load()) {
    case 0:
      ctx->sync_state.store(1);
      zero_output(ctx, output, frames);
      return paContinue;
    case 1:
      zero_output(ctx, output, frames);
      return paContinue;
    case 2:
      ctx->sync_state.store(3);
      break;
    default:
      break;
  }
  play_block(ctx, static_cast<float *>(output), frames);
  check_done(ctx);
  return paContinue;
}

int playrec_input_callback(const void *input, void *, unsigned long frames,
                           const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *user) {
  playrec_context *ctx = static_cast<playrec_context *>(user);
  int32_t state = ctx->sync_state.load();
  if (state == 1) {
    // The compare-exchange moves only 1 to 2; input blocks in states 0 and 2 are dropped.
    ctx->sync_state.compare_exchange_strong(state, 2);
  } else if (state == 3) {
    record_block(ctx, static_cast<const float *>(input), frames);
  }
  return paContinue;
}

// ---- life cycle --------------------------------------------------------------

void playrec_print_error(PaError err) {
  std::fprintf(stderr, "An error occured while using the portaudio stream\nError number: %d\nError message: %s\n",
               err, Pa_GetErrorText(err));
}

const char *playrec_error_text(PaError err) { return Pa_GetErrorText(err); }

int playrec_init(playrec_context *ctx) {
  if (!ctx) return PLAYREC_ERR_INVALID;
  // On failure the PortAudio error is returned and the context is left as it was.
  const PaError err = Pa_Initialize();
  if (err != paNoError) {
    playrec_print_error(err);
    return err;
  }
  // Only a successful initialisation is counted; the context is then reset to idle defaults.
  g_pa_inits.fetch_add(1);
  playrec_initialized.store(1);
  reset_context(ctx);
  return PLAYREC_OK;
}

int playrec_terminate(playrec_context *ctx) {
  if (!ctx) return PLAYREC_ERR_INVALID;
  // The buffers are freed only once no callback can use them.
  if (stream_open(ctx)) {
    const int err = playrec_stop(ctx);
    // If closing fails, the buffers stay allocated and PortAudio stays initialised.
    if (err != PLAYREC_OK) return err;
  }
  std::free(ctx->play_buffer);
  ctx->play_buffer = nullptr;
  std::free(ctx->rec_buffer);
  ctx->rec_buffer = nullptr;
  const PaError err = Pa_Terminate();
  // The count drops only when PortAudio accepted the terminate.
  if (err == paNoError && g_pa_inits.load() > 0) g_pa_inits.fetch_sub(1);
  playrec_initialized.store(0);
  return err;
}

int playrec_restart(void) {
  // Checks open streams on all contexts, not just one.
  if (g_open_streams.load() > 0) {
    std::fprintf(stderr, "Error: playrec_restart(): a stream is still open.\n");
    return PLAYREC_ERR_BUSY;
  }
  // Every context's initialisation is undone and redone, so that PortAudio
  // really reads the devices again.
  const int inits = std::max(1, g_pa_inits.load());
  // At least one terminate runs even when the count is 0.
  for (int i = 0; i < inits; ++i) Pa_Terminate();
  g_pa_inits.store(0);
  playrec_initialized.store(0);
  for (int i = 0; i < inits; ++i) {
    const PaError err = Pa_Initialize();
    // A failed re-initialise returns at once, leaving g_pa_inits at the number redone so far and
    // playrec_initialized at 0.
    if (err != paNoError) {
      playrec_print_error(err);
      return err;
    }
    g_pa_inits.fetch_add(1);
  }
  playrec_initialized.store(1);
  return PLAYREC_OK;
}

int playrec_list_devices(playrec_device_list *inputs, playrec_device_list *outputs) {
  if (!inputs || !outputs) return PLAYREC_ERR_INVALID;
  // Both lists are emptied first, so an early return leaves them empty with no default.
  for (playrec_device_list *list : {inputs, outputs}) {
    list->count = 0;
    list->default_device = -1;
    for (playrec_device_entry &e : list->entries) e = playrec_device_entry{-1, nullptr, -1};
  }
  const PaDeviceIndex default_in = Pa_GetDefaultInputDevice();
  const PaDeviceIndex default_out = Pa_GetDefaultOutputDevice();
  const PaDeviceIndex count = Pa_GetDeviceCount();
  // A negative device count is a PortAudio error code and is returned as is.
  if (count < 0) return count;
  // Devices past PLAYREC_MAX_DEVICES are not listed.
  const int n = std::min<int>(count, PLAYREC_MAX_DEVICES);
  for (int i = 0; i < n; ++i) {
    const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
    if (!info) continue;
    const PaHostApiInfo *api = Pa_GetHostApiInfo(info->hostApi);
    // The host API type is -1 when PortAudio returns no host API info.
    const int type = api ? int(api->type) : -1;
    // A device with both input and output channels is listed in both; default_device stays -1 when
    // the default device is not among those listed, and entries keep PortAudio's device info
    // pointer.
    if (info->maxInputChannels >= 1) {
      inputs->entries[inputs->count++] = playrec_device_entry{i, info, type};
      if (i == default_in) inputs->default_device = i;
    }
    if (info->maxOutputChannels >= 1) {
      outputs->entries[outputs->count++] = playrec_device_entry{i, info, type};
      if (i == default_out) outputs->default_device = i;
    }
  }
  return PLAYREC_OK;
}

// ---- set-up ----------------------------------------------------------------------

void playrec_set_devices(playrec_context *ctx, int input_device, int output_device) {
  if (!ctx) return;
  // Not checked here; stream_parameters rejects an unknown device, or one with too few channels,
  // at start.
  ctx->input_device = input_device;
  ctx->output_device = output_device;
}

PaStreamCallback *playrec_set_callback(playrec_context *ctx, PaStreamCallback *callback) {
  if (!ctx) return nullptr;
  // The callback changes only while no stream is open, and null restores the duplex callback; the
  // pointer returned is the one now in effect, used only for a single non-separate stream.
  if (!stream_open(ctx)) ctx->callback = callback ? callback : playrec_duplex_callback;
  return ctx->callback;
}

int playrec_setup_playback_from_buffer(playrec_context *ctx, const float *samples, int frames,
                                       int channels, float sample_rate, float gain_db) {
  // Everything is checked before anything is freed; zero frames with zero channels is accepted and
  // sets up no playback.
  if (!ctx || frames < 0 || channels < 0 || (frames > 0 && channels < 1) || !fits_positions(frames, channels))
    return PLAYREC_ERR_INVALID;
  if (stream_open(ctx)) {
    std::fprintf(stderr, "Error: playrec_setup_playback_from_buffer(): a stream is still open.\n");
    return PLAYREC_ERR_BUSY;
  }
  std::free(ctx->play_buffer);
  ctx->play_buffer = nullptr;
  ctx->play_frames = frames;
  ctx->play_channels = channels;
  ctx->sample_rate = sample_rate;
  ctx->play_pos.store(0);
  ctx->done.store(0);
  // Playback starts at device channel 0 after this call until an offset is set again.
  ctx->output_offset = 0;
  // Without samples only the sizes are set, and playback emits silence.
  if (frames > 0 && samples) {
    const size_t n = size_t(frames) * size_t(channels);
    float *buf = static_cast<float *>(std::malloc(n * sizeof(float)));
    if (!buf) return PLAYREC_ERR_NOMEM;
    // 10^(dB/20): -6 dB scales by about 0.501, 0 dB by 1.
    const float gain = std::pow(10.0f, gain_db * 0.05f);
    for (size_t i = 0; i < n; ++i) buf[i] = samples[i] * gain;
    ctx->play_buffer = buf;
  }
  return PLAYREC_OK;
}

int playrec_setup_recording(playrec_context *ctx, int frames, int channels, int input_offset,
                            int flags, float sample_rate) {
  if (!ctx) return PLAYREC_ERR_INVALID;
  // Negative frames or channels mean those of the playback, which must be set up first, and
  // recording beside playback must use its sample rate.
  const bool playback = ctx->play_frames > 0;
  if (frames < 0 && !playback) return PLAYREC_ERR_INVALID;
  if (frames != 0 && playback && sample_rate != ctx->sample_rate) return PLAYREC_ERR_INVALID;
  if (frames != 0 && input_offset < 0) return PLAYREC_ERR_INVALID;
  if (stream_open(ctx)) {
    std::fprintf(stderr, "Error: playrec_setup_recording(): a stream is still open.\n");
    return PLAYREC_ERR_BUSY;
  }
  // The size check runs before the old recording is freed; a doubled length must fit both the
  // 32-bit positions and int.
  if (frames != 0) {
    const long long f = frames < 0 ? ctx->play_frames : frames;
    const long long c = channels < 0 ? ctx->play_channels : channels;
    const bool twice = f == ctx->play_frames && (flags & PLAYREC_DOUBLE_LENGTH);
    if (!fits_positions(twice ? 2 * f : f, c) || (twice ? 2 * f : f) > std::numeric_limits<int32_t>::max())
      return PLAYREC_ERR_INVALID;
  }
  // Every call clears the sync, separate-stream and double-length settings; frames = 0 then
  // disables recording.
  std::free(ctx->rec_buffer);
  ctx->rec_buffer = nullptr;
  ctx->rec_pos.store(0);
  ctx->done.store(0);
  ctx->separate_streams = 0;
  ctx->sync_state.store(0);
  ctx->double_length = 0;
  ctx->loop_playback.store(0);
  if (frames == 0) {
    ctx->rec_channels = 0;
    ctx->rec_frames = 0;
    ctx->input_offset = 0;
    return PLAYREC_OK;
  }
  if (channels < 0) channels = ctx->play_channels;
  if (frames < 0) frames = ctx->play_frames;
  ctx->rec_channels = channels;
  ctx->rec_frames = frames;
  ctx->sample_rate = sample_rate;
  ctx->input_offset = input_offset;
  // Separate streams and double length need the recording to be as long as the playback;
  // DOUBLE_LENGTH records twice that and sets looping so the playback runs twice, so 48000 frames
  // of 2 channels record 96000 frames, 192000 samples.
  if (frames == ctx->play_frames) {
    if (flags & PLAYREC_SEPARATE_STREAMS) ctx->separate_streams = 1;
    if (flags & PLAYREC_DOUBLE_LENGTH) {
      ctx->double_length = 1;
      ctx->rec_frames = 2 * frames;
      ctx->loop_playback.store(1);
    }
  }
  const size_t n = size_t(rec_total(ctx));
  if (n > 0) {
    // calloc zero-fills, so parts never recorded read as silence.
    ctx->rec_buffer = static_cast<float *>(std::calloc(n, sizeof(float)));
    if (!ctx->rec_buffer) return PLAYREC_ERR_NOMEM;
  }
  return PLAYREC_OK;
}

// ---- running -------------------------------------------------------------------

namespace {

// Parameters of one direction; -1 when the device is unknown or lacks channels.
int stream_parameters(PaDeviceIndex device, long long channels, bool input, PaStreamParameters *params) {
  // Either failure returns PLAYREC_ERR_BUSY; the channel count asked for includes the offset
  // channels.
  const PaDeviceInfo *info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
  if (!info) return PLAYREC_ERR_BUSY;
  const int available = input ? info->maxInputChannels : info->maxOutputChannels;
  if (available < channels) {
    if (input)
      std::fprintf(stderr, "Device does not support enough input channels!\n  (maxInputChannels = %d)\n", available);
    else
      std::fprintf(stderr, "Device does not support enough output channels!\n  (maxOutputChannels = %d)\n",
                   available);
    return PLAYREC_ERR_BUSY;
  }
  params->device = device;
  params->channelCount = int(channels);
  params->sampleFormat = paFloat32;
  // Uses the device's default low latency for the direction.
  params->suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
  params->hostApiSpecificStreamInfo = nullptr;
  return PLAYREC_OK;
}

PaError open_stream(PaStream **stream, const PaStreamParameters *in, const PaStreamParameters *out, double rate,
                    unsigned long frames_per_buffer, PaStreamCallback *callback, playrec_context *ctx) {
  const PaError err = Pa_OpenStream(stream, in, out, rate, frames_per_buffer, paNoFlag, callback, ctx);
  // A failed open clears the handle so close_all skips it; each success is counted in
  // g_open_streams, which playrec_restart checks.
  if (err != paNoError) {
    *stream = nullptr;
    playrec_print_error(err);
    return err;
  }
  g_open_streams.fetch_add(1);
  return paNoError;
}

}  // namespace

int playrec_start_stream(playrec_context *ctx, unsigned long frames_per_buffer, uint32_t preroll_frames) {
  if (!ctx) return PLAYREC_ERR_INVALID;
  if (stream_open(ctx)) {
    std::fprintf(stderr, "Error: playrec_start_stream(): a stream is still open.\n");
    return PLAYREC_ERR_BUSY;
  }
  // -1 selects PortAudio's default device.
  const PaDeviceIndex in_device = ctx->input_device == -1 ? Pa_GetDefaultInputDevice() : ctx->input_device;
  const PaDeviceIndex out_device = ctx->output_device == -1 ? Pa_GetDefaultOutputDevice() : ctx->output_device;
  const bool separate = ctx->separate_streams != 0;
  // With separate streams both directions are opened.
  const bool use_in = separate || ctx->rec_channels > 0;
  const bool use_out = separate || ctx->play_channels > 0;
  PaStreamParameters in{}, out{};
  if (use_in) {
    const int err = stream_parameters(in_device, (long long)ctx->rec_channels + ctx->input_offset, true, &in);
    if (err != PLAYREC_OK) return err;
  }
  if (use_out) {
    const int err = stream_parameters(out_device, (long long)ctx->play_channels + ctx->output_offset, false, &out);
    if (err != PLAYREC_OK) return err;
  }
  // play_block clears looping after its one wrap, so it is restored here for each run.
  ctx->loop_playback.store(ctx->double_length);
  const double rate = ctx->sample_rate;
  PaError err;
  if (separate) {
    err = open_stream(&ctx->input_stream, &in, nullptr, rate, frames_per_buffer, playrec_input_callback, ctx);
    // If the output stream fails to open after the input stream opened, close_all closes the input
    // stream too.
    if (err == paNoError)
      err = open_stream(&ctx->output_stream, nullptr, &out, rate, frames_per_buffer, playrec_output_callback, ctx);
  } else {
    // A callback set through playrec_set_callback is used only here, never with separate streams.
    PaStreamCallback *callback = ctx->callback ? ctx->callback : playrec_duplex_callback;
    err = open_stream(&ctx->duplex_stream, use_in ? &in : nullptr, use_out ? &out : nullptr, rate,
                      frames_per_buffer, callback, ctx);
  }
  if (err != paNoError) {
    close_all(ctx);
    return err;
  }
  // Counters are reset after opening and before starting, when no callback can run yet.
  ctx->preroll_frames = preroll_frames;
  ctx->preroll_count.store(0);
  ctx->done.store(0);
  ctx->rec_pos.store(0);
  ctx->play_pos.store(0);
  ctx->sync_state.store(0);
  ctx->input_dropouts.store(0);
  if (separate) {
    err = Pa_StartStream(ctx->input_stream);
    if (err == paNoError) err = Pa_StartStream(ctx->output_stream);
  } else {
    err = Pa_StartStream(ctx->duplex_stream);
  }
  if (err != paNoError) {
    playrec_print_error(err);
    close_all(ctx);
    return err;
  }
  return PLAYREC_OK;
}

int playrec_start(playrec_context *ctx, unsigned long frames_per_buffer) {
  // Same as playrec_start_stream with no pre-roll.
  return playrec_start_stream(ctx, frames_per_buffer, 0);
}

int playrec_stop(playrec_context *ctx) {
  if (!ctx) return PLAYREC_ERR_INVALID;
  PaError result = paNoError;
  for (PaStream **stream : {&ctx->input_stream, &ctx->output_stream, &ctx->duplex_stream}) {
    if (!*stream) continue;
    // Each open stream is closed directly; a stream that fails to close keeps its handle, so the
    // context stays busy and playrec_terminate will not free the buffers.
    const PaError err = Pa_CloseStream(*stream);
    if (err != paNoError) {
      playrec_print_error(err);
      result = err;
      continue;
    }
    *stream = nullptr;
    g_open_streams.fetch_sub(1);
  }
  if (result != paNoError) return result;
  // done is set only when every stream has closed.
  ctx->done.store(1);
  return PLAYREC_OK;
}

float playrec_get_progress(const playrec_context *ctx) {
  // 10.0 is returned when there is no context or nothing to track.
  if (!ctx) return 10.0f;
  uint32_t total, pos;
  // The longer direction is tracked, which with double length is the recording, since the play
  // position wraps; positions advance by whole blocks, so the result may pass 1 slightly at the
  // end.
  if (ctx->play_frames < ctx->rec_frames) {
    total = rec_total(ctx);
    pos = ctx->rec_pos.load();
  } else {
    total = play_total(ctx);
    pos = ctx->play_pos.load();
  }
  if (total == 0) return 10.0f;
  return float(double(pos) / double(total));
}

// Null restores the system sleep.
void playrec_set_sleep(playrec_sleep_fn sleep_ms) { g_sleep.store(sleep_ms ? sleep_ms : system_sleep); }

void playrec_sleep(int ms) { g_sleep.load()(ms); }

int playrec_wait(playrec_context *ctx, int ms) {
  playrec_sleep(ms);
  // Returns 1 for a null context, so polling loops end.
  return ctx ? ctx->done.load() : 1;
}

// ---- drift ----------------------------------------------------------------------

int playrec_drift_correlation_direct(const float *rec, int channels, long half, double *sums) {
  // n is in samples, the half minus PLAYREC_DRIFT_MAX_LAG frames, so every shifted window stays
  // inside the recording; channels are summed together because the samples are interleaved.
  const long n = half - long(PLAYREC_DRIFT_MAX_LAG) * channels;
  const float *first = rec;
  const float *second = rec + half;
  for (int i = -PLAYREC_DRIFT_MAX_LAG; i < PLAYREC_DRIFT_MAX_LAG; ++i) {
    // A lag i ≤ 0 starts the second half |i| frames later, a lag above 0 starts the first half i
    // frames later; sums[i + PLAYREC_DRIFT_MAX_LAG] holds lag i.
    const float *a = i <= 0 ? first : first + long(i) * channels;
    const float *b = i <= 0 ? second - long(i) * channels : second;
    double sum = 0.0;
    for (long k = 0; k < n; ++k) sum += double(a[k]) * double(b[k]);
    sums[i + PLAYREC_DRIFT_MAX_LAG] = sum;
  }
  return PLAYREC_OK;
}

// The sums by blocks: each block of the first half's window is correlated by
// FFT with the second half around it (lags -479 .. 480 of the second half
// against the first), the cross-spectra of all blocks and channels are summed
// and transformed back once. A lag above 0 sums a window of the first half that
// starts i frames later; the few products at its end are added directly.
int playrec_drift_correlation(const float *rec, int channels, long half, double *sums) {
  constexpr int kLag = PLAYREC_DRIFT_MAX_LAG;
  constexpr int kSpan = 2 * kLag - 1;  // lags -479 .. 480 of the second half
  const long frames = half / channels;
  const long n = frames - kLag;  // frames summed per lag
  int size = 1024;
  while (size < 8192 && size < n + kSpan) size *= 2;
  // size is the smallest power of two from 1024 up to 8192 that holds n + kSpan frames, and block
  // is what remains for first-half frames, so a block's correlation over its second-half window
  // never wraps around the circular FFT.
  const long block = size - kSpan;
  const float *first = rec;
  const float *second = rec + half;

  kv_fft fft{};
  const kv_fft_params params{size, size, 0};
  // On allocation failure nothing else has been allocated; the try block below lets vector
  // failures still free the FFT tables.
  if (kv_fft_alloc(&fft, &params) != 0) return PLAYREC_ERR_NOMEM;
  kv_fft_init(&fft, &params, 0);
  int status = PLAYREC_OK;
  try {
    const size_t m = size_t(size);
    std::vector<float> x(m), y(m), r(m);
    std::vector<kv_complex> fx(m / 2), fy(m / 2);
    // Sums of all blocks and channels are kept in double, interleaved re and im.
    std::vector<double> acc(m, 0.0);  // re, im of m / 2 bins
    for (int c = 0; c < channels; ++c) {
      for (long start = 0; start < n; start += block) {
        const long count = std::min(block, n - start);
        // x is one block of channel c from the first half, zero-padded to size.
        for (long k = 0; k < size; ++k) x[size_t(k)] = k < count ? first[(start + k) * channels + c] : 0.0f;
        for (long k = 0; k < size; ++k) {
          // y is the second half from kLag - 1 frames before the block to block + kSpan frames on,
          // zero outside the half.
          const long f = start - (kLag - 1) + k;
          y[size_t(k)] = k < block + kSpan && f >= 0 && f < frames ? second[f * channels + c] : 0.0f;
        }
        kv_fft_forward(x.data(), fx.data(), size, fft.cos_table, fft.bitrev);
        kv_fft_forward(y.data(), fy.data(), size, fft.cos_table, fft.bitrev);
        // Bin 0 holds the real 0 Hz and Nyquist values.
        acc[0] += double(fx[0].re) * fy[0].re;
        acc[1] += double(fx[0].im) * fy[0].im;
        for (int k = 1; k < size / 2; ++k) {
          const double xr = fx[size_t(k)].re, xi = fx[size_t(k)].im;
          const double yr = fy[size_t(k)].re, yi = fy[size_t(k)].im;
          // conj(X)·Y: re = xr yr + xi yi, im = xr yi - xi yr, the spectrum of the
          // cross-correlation of x against y.
          acc[size_t(2 * k)] += xr * yr + xi * yi;
          acc[size_t(2 * k + 1)] += xr * yi - xi * yr;
        }
      }
    }
    // The double sums are narrowed to float for the inverse transform.
    for (int k = 0; k < size / 2; ++k)
      fx[size_t(k)] = kv_complex{float(acc[size_t(2 * k)]), float(acc[size_t(2 * k + 1)])};
    kv_fft_inverse(fx.data(), r.data(), size, fft.cos_table, fft.bitrev);
    // r[m] = sum of first[f] second[f + m - 479] over the window f < n.
    for (int i = -kLag; i < kLag; ++i) {
      // Lag i is read from r[kLag - 1 - i]. For i > 0 the direct sum covers first-half frames i to
      // n + i - 1 and the FFT only frames below n, so frames n .. n + i - 1 are added here; with i
      // = 3 these are frames n, n + 1 and n + 2.
      double sum = r[size_t(kLag - 1 - i)];
      for (long g = n; g < n + i; ++g)
        for (int c = 0; c < channels; ++c) sum += double(first[g * channels + c]) * second[(g - i) * channels + c];
      sums[i + kLag] = sum;
    }
  } catch (const std::bad_alloc &) {
    status = PLAYREC_ERR_NOMEM;
  }
  kv_fft_free(&fft);
  return status;
}

int playrec_correct_time_drift(playrec_context *ctx, int segment_samples, float *error_db,
                               float *drift_ppm, float *drift_ms) {
  if (!ctx) return PLAYREC_ERR_INVALID;
  // Drift is measured only on a double-length recording whose stream is closed; each half holds
  // one pass of the looped playback.
  if (!ctx->double_length || stream_open(ctx)) return PLAYREC_ERR_BUSY;
  if (segment_samples <= 0) return PLAYREC_ERR_INVALID;
  const int channels = ctx->rec_channels;
  const long total = long(rec_total(ctx));
  const long half = total / 2;
  // Segments must tile the half exactly: a half of 960000 samples takes segments of 48000 (20 of
  // them) but not of 50000.
  if (half % segment_samples != 0) return PLAYREC_ERR_SEGMENTS;
  // Each half needs more than PLAYREC_DRIFT_MAX_LAG frames so the shifted windows have room.
  if (!ctx->rec_buffer || channels <= 0 || half / channels <= PLAYREC_DRIFT_MAX_LAG) return PLAYREC_ERR_INVALID;

  float *rec = ctx->rec_buffer;
  double sums[PLAYREC_DRIFT_LAGS];
  if (playrec_drift_correlation(rec, channels, half, sums) != PLAYREC_OK) return PLAYREC_ERR_NOMEM;

  // best keeps the lag with the largest positive sum, earlier1 and earlier2 the two previous
  // leaders, which are only printed; if no sum is positive best stays -1 and the match check below
  // fails.
  int best = -1, earlier1 = -1, earlier2 = -1;
  double best_sum = 0.0;
  for (int i = -PLAYREC_DRIFT_MAX_LAG; i < PLAYREC_DRIFT_MAX_LAG; ++i) {
    if (sums[i + PLAYREC_DRIFT_MAX_LAG] > best_sum) {
      earlier2 = earlier1;
      earlier1 = best;
      best = i;
      best_sum = sums[i + PLAYREC_DRIFT_MAX_LAG];
    }
  }
  // A peak on the edge of the range may hide a larger one outside it, so the lag is rejected.
  if (best == -PLAYREC_DRIFT_MAX_LAG || best == PLAYREC_DRIFT_MAX_LAG - 1) {
    std::fprintf(stderr, "Error: playrec_correct_time_drift(): the drift peak lies on the border of the search range (lag %d).\n", best);
    return PLAYREC_ERR_NOMEM;
  }

  // The aligned halves at the best lag, as summed by the correlation.
  const long n = half - long(PLAYREC_DRIFT_MAX_LAG) * channels;
  // The same windows the correlation summed at this lag.
  const float *a = best <= 0 ? rec : rec + long(best) * channels;
  const float *b = best <= 0 ? rec + half - long(best) * channels : rec + half;
  double energy_a = 0.0, energy_b = 0.0, residual = 0.0;
  for (long k = 0; k < n; ++k) {
    const double x = a[k], y = b[k];
    energy_a += x * x;
    energy_b += y * y;
    residual += (x - y) * (x - y);
  }
  // The negated comparisons also reject NaN. Example: energies 4 and 9 give √36 = 6, so best_sum
  // must reach 3.
  if (!(best_sum > 0.0) || !(best_sum >= kMinDriftCorrelation * std::sqrt(energy_a * energy_b))) {
    std::fprintf(stderr, "Error: playrec_correct_time_drift(): the two halves of the recording do not match.\n");
    return PLAYREC_ERR_NOMEM;
  }

  // Residual energy relative to the first half in dB, floored at -200 dB; a residual of one
  // hundredth of the energy gives -20 dB.
  const double error = 10.0 * std::log10(std::max(residual / energy_a, 1e-20));
  std::printf("Error = %f dB\n", error);
  std::printf("lag %d, %d, %d\n", best, earlier1, earlier2);
  if (error_db) *error_db = float(std::lround(error));
  // best frames over the frames of one half, total / (2 channels): best 5 with 2 channels and a
  // total of 1920000 gives 5 / 480000 ≈ 10.4, rounded to 10 ppm.
  if (drift_ppm) *drift_ppm = float(std::lround(double(best) * 2.0 * channels / double(total) * 1e6));
  // The lag in milliseconds, rounded to a tenth: 5 frames at 48000 Hz is 0.104 ms, stored as 0.1.
  if (drift_ms) *drift_ms = float(std::lround(double(best) / ctx->sample_rate * 1000.0 * 10.0) / 10.0);

  // The first half is saved over the second half, which is overwritten, and the first half is
  // cleared before being rebuilt from the copy.
  std::memcpy(rec + half, rec, size_t(half) * sizeof(float));
  std::memset(rec, 0, size_t(half) * sizeof(float));
  const float *saved = rec + half;
  const long segments = half / segment_samples;
  for (long j = 0; j < segments; ++j) {
    const long start = j * segment_samples;
    // The shift grows linearly from 0 at the half's start to about best frames at its end, rounded
    // to whole frames and scaled by channels so channels stay aligned; with a half of 960000,
    // start 480000, best 5 and 2 channels, lround(2.5) = 3 frames, 6 samples.
    const long shift = long(channels) * std::lround(double(start) * 2.0 / double(total) * best);
    std::printf("measurement %ld, delayed by %ld samples\n", j, shift);
    for (long x = start; x < start + segment_samples; ++x) {
      const long from = x - shift;
      // Samples whose source falls outside the saved half stay zero; a negative best reads from
      // later samples.
      if (from >= 0 && from < half) rec[x] = saved[from];
    }
  }
  return PLAYREC_OK;
}
