// Play and record through the sound card.
//
// Plays a block of interleaved float samples while recording a block of the
// same sample rate through PortAudio: in one duplex stream when input and
// output are one device, or in an input stream and an output stream kept in
// step by a handshake between their callbacks. A double-length recording of a
// playback played twice gives the clock drift between two sound cards, which
// playrec_correct_time_drift() measures and cancels.
//
// All state of one use lives in a playrec_context; every function takes the
// context it works on. Buffers and positions count samples (frames x
// channels), samples are 32-bit floats, interleaved.
//
// Threads: the callbacks run on PortAudio's audio threads; everything else is
// called from one control thread. Set-up is refused while a stream of the
// context is open. The callbacks never allocate, lock, print or exit.
#ifndef ZOR_ANALYSIS_PLAYREC_H
#define ZOR_ANALYSIS_PLAYREC_H

#include <portaudio.h>

#include <atomic>
#include <cstdint>

// ---- constants -------------------------------------------------------------

// Results of the play-and-record layer. PortAudio errors (negative PaError
// numbers) are passed on as they are.
typedef int playrec_status;
enum {
  PLAYREC_OK = 0,
  PLAYREC_ERR_BUSY = -1,     // a stream is still open, a device lacks channels, or no double-length recording
  PLAYREC_ERR_NOMEM = -2,    // out of memory, or no usable drift peak inside the search range
  PLAYREC_ERR_INVALID = -3,  // invalid argument
  PLAYREC_ERR_SEGMENTS = -4  // the recording's half is not a whole number of segments
};

// Flags of playrec_setup_recording().
enum {
  PLAYREC_SEPARATE_STREAMS = 1,  // one input stream and one output stream
  PLAYREC_DOUBLE_LENGTH = 2      // record twice the playback, playing it twice (drift measurement)
};

enum { PLAYREC_MAX_DEVICES = 32 };

// Lags searched by the drift estimate, in frames: -480 .. 479.
enum { PLAYREC_DRIFT_MAX_LAG = 480 };

// ---- records ---------------------------------------------------------------

// One play-and-record context. Zero-filled by playrec_init(). The engine reads
// the counts, positions, preroll_count, separate_streams and done while a
// stream runs; fields shared with the callbacks are atomic.
typedef struct playrec_context {
  uint32_t preroll_frames;                // frames of silence at the start of a stream
  std::atomic<uint32_t> preroll_count;    // frames of pre-roll passed
  int32_t output_device;                  // PortAudio device index of the output; -1 = default
  int32_t play_channels;                  // channels of the playback buffer
  int32_t play_frames;                    // frames of the playback buffer
  std::atomic<uint32_t> play_pos;         // next sample of the playback buffer
  float *play_buffer;                     // play_frames x play_channels samples (malloc), or null
  int32_t output_offset;                  // device output channels before the first playback channel
  int32_t input_offset;                   // device input channels before the first recorded channel
  int32_t separate_streams;               // 1 = input stream + output stream, 0 = one stream
  std::atomic<int32_t> sync_state;        // handshake of the separate streams, 0..3
  PaStream *input_stream;                 // input stream of the separate mode
  PaStream *output_stream;                // output stream of the separate mode
  int32_t double_length;                  // 1 = the recording is twice the playback
  std::atomic<int32_t> loop_playback;     // 1 = the playback starts once more when it reaches its end
  int32_t input_device;                   // PortAudio device index of the input; -1 = default
  int32_t rec_channels;                   // channels recorded
  int32_t rec_frames;                     // frames of the recording buffer
  std::atomic<uint32_t> rec_pos;          // next sample of the recording buffer
  float *rec_buffer;                      // rec_frames x rec_channels samples (calloc), or null
  float sample_rate;                      // stream sample rate, Hz
  std::atomic<int32_t> done;              // 1 when playback and recording reached their ends, or stopped
  PaStream *duplex_stream;                // the stream of the single-stream mode
  PaStreamCallback *callback;             // callback of the single-stream mode (user data: the context)
  std::atomic<uint32_t> input_dropouts;   // input blocks that came without a buffer (recorded as silence)
} playrec_context;

// One list of sound devices (inputs or outputs).
typedef struct playrec_device_entry {
  int index;                 // PortAudio device index, -1 in an empty entry
  const PaDeviceInfo *info;  // PortAudio's information (valid until PortAudio terminates), null when empty
  int host_api_type;         // PaHostApiTypeId of the device's host API, -1 in an empty entry
} playrec_device_entry;

typedef struct playrec_device_list {
  int count;                 // entries used
  int default_device;        // PortAudio index of the default device, -1 when not listed
  playrec_device_entry entries[PLAYREC_MAX_DEVICES];
} playrec_device_list;

// Set while PortAudio is initialised by playrec_init() or playrec_restart().
extern std::atomic<int> playrec_initialized;

// ---- life cycle --------------------------------------------------------------

// Initialises PortAudio and sets playrec_initialized; zero-fills the context
// (nothing is freed), sets both devices to -1 (default) and installs the
// built-in duplex callback. Returns 0 or PortAudio's error (printed).
int playrec_init(playrec_context *ctx);

// Closes the context's streams if any are open, frees its buffers, terminates
// PortAudio and clears playrec_initialized. Returns PortAudio's result.
int playrec_terminate(playrec_context *ctx);

// Terminates and initialises PortAudio again so that the devices are read
// anew. Refused with -1 while a stream of any context is open. Returns 0 or
// PortAudio's error (printed).
int playrec_restart(void);

// Fills both lists from the first 32 PortAudio devices: a device with input
// channels goes to the input list, one with output channels to the output list.
// Returns 0, or PortAudio's error when the devices cannot be counted.
int playrec_list_devices(playrec_device_list *inputs, playrec_device_list *outputs);

// ---- set-up (never while a stream of the context is open) -----------------------

// Stores the input and output device indexes (-1 = the default device).
void playrec_set_devices(playrec_context *ctx, int input_device, int output_device);

// Installs the single-stream callback (null: the built-in duplex callback) and
// returns the callback now installed; while a stream is open nothing changes.
PaStreamCallback *playrec_set_callback(playrec_context *ctx, PaStreamCallback *callback);

// Copies frames x channels samples times 10^(gain_db/20) into a new playback
// buffer (none when samples is null); sets the rate (Hz), resets position,
// done and output offset. 0, -1 stream open, -2 out of memory, -3 invalid.
int playrec_setup_playback_from_buffer(playrec_context *ctx, const float *samples, int frames,
                                       int channels, float sample_rate, float gain_db);

// Allocates a zeroed recording of frames x channels from device input channel
// input_offset on (frames -1 / channels -1: as the playback; frames 0: no
// recording). With frames equal to the playback's, PLAYREC_SEPARATE_STREAMS and
// PLAYREC_DOUBLE_LENGTH apply. 0, -1 stream open, -2 out of memory, -3 invalid.
int playrec_setup_recording(playrec_context *ctx, int frames, int channels, int input_offset,
                            int flags, float sample_rate);

// ---- running -------------------------------------------------------------------

// Checks the devices, opens and starts the stream or streams with
// frames_per_buffer frames per callback (0 = PortAudio chooses) after
// preroll_frames frames of silence. 0, -1 (stream open, too few channels, no
// such device) or PortAudio's error (printed; nothing is left open).
int playrec_start_stream(playrec_context *ctx, unsigned long frames_per_buffer, uint32_t preroll_frames);

// playrec_start_stream() without pre-roll.
int playrec_start(playrec_context *ctx, unsigned long frames_per_buffer);

// Closes the open stream or streams (a running stream is aborted) and sets
// done. 0, or PortAudio's error (printed) with the failed stream kept.
int playrec_stop(playrec_context *ctx);

// Progress 0..1 of the recording when the playback has fewer frames than the
// recording, else of the playback; 10 when that total is 0.
float playrec_get_progress(const playrec_context *ctx);

// Sleeps ms milliseconds through the layer's clock, then returns done.
int playrec_wait(playrec_context *ctx, int ms);

// The millisecond sleep that every wait of this layer uses; null restores the
// system's sleep. Lets tests run waits faster than real time.
typedef void (*playrec_sleep_fn)(int ms);
void playrec_set_sleep(playrec_sleep_fn sleep_ms);

// Sleeps ms milliseconds through the layer's clock.
void playrec_sleep(int ms);

// ---- drift ----------------------------------------------------------------------

// On a finished double-length recording: estimates the lag of the second half
// against the first over -480..479 frames, then shifts each segment of
// segment_samples samples in the first half to cancel the drift (the second
// half keeps the uncorrected first half). Writes the residual error (dB), the
// drift (ppm) and the drift over the half (ms, 0.1 ms steps); outputs may be
// null. 0; -1 no double-length recording or a stream open; -2 no clear peak
// (silent or uncorrelated halves, or the peak on a border of the range); -3
// invalid segment length or too short a recording; -4 the half is not a whole
// number of segments. On any refusal the recording is untouched.
int playrec_correct_time_drift(playrec_context *ctx, int segment_samples, float *error_db,
                               float *drift_ppm, float *drift_ms);

// ---- messages -----------------------------------------------------------------

// Prints PortAudio's error number and text to the standard error stream.
void playrec_print_error(PaError err);

// PortAudio's text of an error.
const char *playrec_error_text(PaError err);

#endif
