// Simulated sound card and room.
//
// This library provides the PortAudio calls (Pa_Initialize, Pa_OpenStream,
// ...) for machines without a sound card. Tests link it in place of
// PortAudio; the run command preloads its shared twin (libzor_sim_audio.so).
// The functions below configure the simulation and read back what happened.
//
// The model:
// - Devices are a list set here and read by Pa_Initialize (a change shows
//   after Pa_Terminate + Pa_Initialize, as with a real card plugged in/out).
// - Each started stream runs its callbacks on its own thread, paced against a
//   virtual clock at real speed, a multiple of it, or as fast as possible.
//   Callbacks of all streams run one at a time in virtual-time order, so the
//   results do not depend on thread scheduling.
// - Each device has its own clock: its sample rate is the nominal rate times
//   (1 + drift_ppm * 1e-6); a stream starts start_offset_s after Pa_StartStream.
// - Output channel `zor_output_channel` of every output stream feeds the Zor
//   device; the device's measurement mode (or a fixed schedule) chooses the
//   loudspeaker connector it drives. Every input channel of every input
//   stream hears one microphone position of the room.
// - The room holds one path per (microphone position, connector): a direct
//   sound with delay (any fraction of a sample), gain (sign = polarity) and
//   band limit, plus reflections. Sound already emitted keeps travelling
//   after a switch, so the previous loudspeaker's tail still rings.
// - A sample written at output frame n of a stream leaves the card at frame
//   n + output_latency_frames of that stream's clock; an input frame m is
//   captured at frame m of its stream's clock. arrival_frame() does the sums.
//
// Streams are callback streams of interleaved 32-bit floats (other formats:
// paSampleFormatNotSupported; a null callback: paNullCallback). Stream time
// and the callback's time info are in virtual seconds. Pa_Sleep sleeps its
// time divided by the speed factor (1/1000 of it when running as fast as
// possible).
//
// All functions are thread-safe; runs(), reset() and Pa_CloseStream must not
// be called from inside a stream callback. Environment (read once, at first use):
//   ZOR_SIM_AUDIO_SPEED       speed factor (1 = real time, the default; 0 = as fast as possible)
//   ZOR_SIM_AUDIO_MIC_FOLLOW  1: see set_microphone_follows_starts()
#ifndef ZOR_SIM_AUDIO_H
#define ZOR_SIM_AUDIO_H

#include <portaudio.h>

#include <string>
#include <vector>

namespace zorsim::audio {

// ---- constants ----------------------------------------------------------

constexpr int kConnectors = 16;       // loudspeaker connectors of the device
constexpr int kMaxInputChannels = 64; // input channels the room can feed
constexpr int kKernelHalfWidth = 24;  // frames each side of the full-band interpolation kernel
constexpr int kMaxKernelHalfWidth = 256; // the same for band-limited paths (longer for lower limits)

// ---- devices --------------------------------------------------------------

struct HostApi {
    std::string name;
    PaHostApiTypeId type = paALSA;
};

struct Device {
    std::string name;
    int host_api = 0;                   // index into the host API list
    int max_inputs = 0;
    int max_outputs = 0;
    double low_input_latency = 0.005;   // s
    double low_output_latency = 0.005;  // s
    double high_input_latency = 0.04;   // s
    double high_output_latency = 0.04;  // s
    double default_sample_rate = 48000; // Hz
    std::vector<double> sample_rates{44100, 48000, 88200, 96000}; // Hz; empty = any
    double drift_ppm = 0;               // clock error of the device
    double start_offset_s = 0;          // delay between Pa_StartStream and the first frame
};

struct DeviceList {
    std::vector<HostApi> host_apis;
    std::vector<Device> devices;
    int default_input = 0;              // device index, -1 = none
    int default_output = 0;
};

// The default list (host API 0 "ALSA", 1 "JACK Audio Connection Kit"):
//  0 "Sim USB Audio"          2 in, 2 out  (the default input and output)
//  1 "Sim Measurement Mic"    1 in         (own clock: +40 ppm, starts 3.1 ms late)
//  2 "Sim Headphones"         2 out
//  3 "Sim Interface"          8 in         (3 and 4: one card, two names alike)
//  4 "Sim Interface"          8 out
//  5 "Sim Line Out"           1 out        (JACK; own clock: -25 ppm)
DeviceList default_devices();

// Sets the devices Pa_Initialize reads next.
void set_devices(const DeviceList &list);

// ---- pacing and blocks ----------------------------------------------------

// Speed factor: 1 = real time, 4 = four times faster, 0 = as fast as possible.
// Code that acts at stream positions by polling on the wall clock (the
// device switch of a measurement) needs a finite factor to keep up.
void set_speed(double factor);
double speed();

// Block sizes used when a stream is opened with framesPerBuffer 0 (a stream
// opened with N > 0 always gets N frames). variable: sizes drawn between
// min_frames and max_frames from a generator seeded with seed.
struct Blocks {
    int unspecified_frames = 256;
    bool variable = false;
    int min_frames = 32;
    int max_frames = 1024;
    unsigned seed = 1;
};
void set_blocks(const Blocks &blocks);

// Extra output latency, frames beyond the largest block (default
// kMaxKernelHalfWidth + 8). The room needs the drive up to a kernel's half
// width past each arrival: with less extra latency, paths whose delay is
// shorter than that half width lose the end of their kernel.
void set_extra_output_latency(int frames);

// ---- room -----------------------------------------------------------------

struct Reflection {
    double delay_s = 0; // from the emission
    double gain = 0;    // linear, negative = inverted
};

struct Path {
    double delay_s = 0.002;    // direct sound, s (fractions of a sample allowed)
    double gain = 0.5;         // linear, negative = inverted polarity
    double band_limit_hz = 0;  // linear-phase low-pass, -6 dB here; 0 = up to half the sample rate
    std::vector<Reflection> reflections;
};

struct Loudspeaker {
    double h2 = 0; // drive x becomes x + h2 x^2 + h3 x^3
    double h3 = 0;
};

struct Room {
    int positions = 4;             // microphone positions
    std::vector<Path> paths;       // positions x kConnectors, [pos * kConnectors + connector]
    std::vector<Loudspeaker> speakers; // kConnectors entries
    double noise_dbfs = -400;      // rms of the noise at every input; -400 or less = none
    bool clip = false;             // inputs clip at +-clip_level
    double clip_level = 1.0;
    unsigned seed = 7;             // noise generator

    Path &path(int pos, int connector) { return paths[size_t(pos * kConnectors + connector)]; }
    const Path &path(int pos, int connector) const { return paths[size_t(pos * kConnectors + connector)]; }
};

// A room with `positions` positions: direct delay 2 ms + 0.25 ms x connector
// + 0.5 ms x position, gain 0.5 x 0.95^connector; reflections 3, 11, 37 and
// 113 ms later at -0.3, 0.15, -0.06 and 0.02 x the gain; full band, no noise,
// no distortion.
Room default_room(int positions = 4);

// Sets the room; returns 0, or -1 when a value is out of range (delays 0..5 s,
// finite gains, band limit >= 0, sizes as documented). Takes effect at the
// next callback.
int set_room(const Room &room);
Room room();

// Input channel -> microphone position heard (-1 = silence). Default 0 for all.
void set_microphone_position(int input_channel, int position);
void set_all_microphone_positions(int position);
// When on, every start of a stream with input first moves every input channel
// to the next position (cycling; the first start of a session keeps position
// 0), as a user carrying the microphone from position to position would.
// Off by default; ZOR_SIM_AUDIO_MIC_FOLLOW=1 turns it on.
void set_microphone_follows_starts(bool on);

// Sound card output channel that feeds the Zor device (default 0).
void set_zor_output_channel(int channel);

// ---- routing ----------------------------------------------------------------

enum class Routing {
    Device,   // the simulated Zor device's measurement mode, read once per output block:
              // 2..17 = connector 0..15; 0 (normal), 1, or the device off: no loudspeaker
    Schedule, // the fixed schedule below
};
struct ScheduleEntry {
    long frame = 0;     // output frame of the stream (counted from its start)
    int connector = 0;  // -1 = none
};
// Default: Device.
void set_routing(Routing routing);
// From each entry's frame on, its connector is driven. Default: {{0, 0}}.
void set_schedule(const std::vector<ScheduleEntry> &entries);

// ---- faults -----------------------------------------------------------------

void fail_next_initialize(PaError error); // the next Pa_Initialize returns error
void fail_next_open(PaError error);       // the next Pa_OpenStream returns error
void fail_next_start(PaError error);      // the next Pa_StartStream returns error
// The next stream started with input gets a null input buffer (and the
// paInputUnderflow flag) on these callbacks (0 = its first callback).
void drop_input_blocks(const std::vector<long> &callbacks);
// Makes the device with this name vanish from the list at the next Pa_Initialize.
void remove_device_at_restart(const std::string &name);

// ---- what happened ------------------------------------------------------------

// One start-to-stop run of a stream.
struct Run {
    int stream = 0;              // stream number, counted from 1 since reset()
    int input_device = -1, output_device = -1;
    int input_channels = 0, output_channels = 0;
    double sample_rate = 0;      // nominal, Hz
    double clock_ratio = 1;      // true rate / nominal rate
    unsigned long frames_per_buffer = 0; // as opened
    double start_time_s = 0;     // virtual time of frame 0
    long output_latency_frames = 0;
    long callbacks = 0;
    long frames = 0;             // frames passed through the callback
    int min_block = 0, max_block = 0;
    long missing_input_blocks = 0;  // callbacks given a null input buffer
    long input_buffer_writes = 0;   // callbacks that changed the (read-only) input buffer
    std::vector<float> output;   // every output channel, interleaved (up to the capture limit)
    std::vector<float> input;    // what was delivered at the inputs, interleaved
    std::vector<ScheduleEntry> routing; // connector changes, in output frames
    bool running = false;
};

std::vector<Run> runs();           // all runs since reset(), oldest first
int open_streams();                // streams open now
void set_capture_limit(long samples); // per run and direction (default 16M)

// Input frame (fractional) at which a sound that left `out` at output frame
// `output_frame` and travelled delay_s arrives in `in`.
double arrival_frame(const Run &out, double output_frame, const Run &in, double delay_s);
// Drift of `in`'s clock against `out`'s, ppm: (ratio_in / ratio_out - 1) x 1e6.
double drift_ppm(const Run &in, const Run &out);

// ---- housekeeping -----------------------------------------------------------

// Closes every stream, terminates, and restores every default above (the
// speed to the environment's, else 1), clearing runs and faults.
void reset();

} // namespace zorsim::audio

#endif
