// State shared between the engine's playback operations (message thread) and
// the two stream callbacks (the sound card's threads): the playback file and
// the road file, the fades, the road-source crossfade and the settings
// snapshot the Testing callback reads. Nothing here is locked: values the
// message thread changes while a stream runs are atomic, and the settings
// reach the callback as one snapshot published whole. Sample arrays are
// replaced only while the stream that reads them is stopped.
#pragma once

#include "spatial/seqlock.h"

#include <atomic>
#include <cstdio>

// ---- Playback file (Testing stream) -----------------------------------------

struct PlaybackFile
{
    float* samples = nullptr;       // frames x channels interleaved, owned; null when nothing is loaded
    int frames = 0;                 // 0 = nothing loaded
    int channels = 0;
    std::atomic<int> position {0};  // next frame to play
    std::atomic<int> loop_start {0};
    std::atomic<int> loop_end {0};  // frame after the loop range
};

extern PlaybackFile qly_playback_file;

// Most frames a playback or road file holds (20 minutes at 48000 Hz).
constexpr int kMaxPlaybackFrames = 57600000;

// ---- Fades --------------------------------------------------------------------

// Multiplies every output frame while below 1, then grows by the step and is
// clamped to 0..1. The message thread sets both; the callback moves the gain.
extern std::atomic<float> noise_fade_gain;
extern std::atomic<float> noise_fade_step;
extern std::atomic<float> demo_fade_gain;
extern std::atomic<float> demo_fade_step;

// The fade's per-frame step: 50000 frames from full level to silence.
constexpr float kFadeStep = 0.00002f;

// Applies a fade to frames x channels interleaved samples, starting from the
// gain read at the call's start; stores the result unless the message thread
// changed the gain meantime (its value then wins).
void applyFade(std::atomic<float>& gain, const std::atomic<float>& step, float* samples, int frames, int channels);

// ---- Settings snapshot of the Testing callback ----------------------------------

struct NoiseSnapshot
{
    int mode = 0;               // 0 one loudspeaker, 1 headphones, 2 stereo
    int save_binaural = 0;      // stereo: render binaurally through the loudspeaker renderer
    int type = 0;               // signal type 0..20
    float freq_Hz = 1000.0f;
    float time_ms = 100.0f;
    float bandwidth_oct = 1.0f;
    int make_mono = 0;
    float balance_dB = 0.0f;
    int bin_LR_swap = 0;        // of the selected auralization preset
    float tracking_tuning = 1.0f;
    int reference = 0;
    float reference_gain_dB = 0.0f;
    int hrtf_eq = 0;
    int tracking = 0;
    int rotation = 0;
    float gain_dB = 0.0f;       // the working mixer's test-signal gain
    int apply_kestrovan = 0;
    float sample_rate = 48000.0f;
};

extern zor::Seqlock<NoiseSnapshot> noiseSnapshot;

// The tracking tuning brought into 0..1 (0 for a value that is no number):
// the tracked head model's delay lines hold the interaural delay of a tuning
// of 1 at most.
inline float trackingTuningInRange(float v)
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

// Set by the Testing callback when a generator or band limiter failed (the
// block is silent); the message thread stops the stream and reports it.
extern std::atomic<int> noiseGeneratorFailed;

// ---- Road file and road sources (road stream) -------------------------------------

struct RoadFile
{
    float* samples = nullptr;       // frames x channels interleaved, owned
    int frames = 0;
    int channels = 0;
    std::atomic<int> position {0};  // next frame, shared by all pairs
};

extern RoadFile qly_road_file;

extern std::atomic<int> demo_source;           // 1-based pair; below 1 none
extern std::atomic<int> demo_previous_source;  // pair fading out, 0 none
extern std::atomic<float> demo_source_gain;    // linear
extern std::atomic<float> demo_crossfade_in;   // gain of the current pair, 0..1
extern std::atomic<float> demo_crossfade_out;  // gain of the previous pair, 0..1

// What the road callback reads of the settings, published whole.
struct DemoSnapshot
{
    int bin_LR_swap = 0;  // of the selected auralization preset
};

extern zor::Seqlock<DemoSnapshot> demoSnapshot;

// Puts every value above back to its start (nothing may play); frees both files.
void resetPlaybackState();

// ---- The Testing callback's stages (QLYDelegateNoiseCallback.cpp) ----------------

// Frames the signal stages work on at once; longer blocks go in parts.
constexpr int kMaxNoiseBlock = 2048;

// Generates n (<= kMaxNoiseBlock) frames of the signal into the work buffer
// (qly_signal_buffer: channel 0, then channel 1), with band limit, channels and
// balance. in: interleaved input frames of inStride channels, the recorded
// ones from inOffset on (null: none). False after a failed generator (silence).
bool generateNoiseBlock(const NoiseSnapshot& s, const float* in, int inStride, int inOffset, int recChannels, int n);

// One whole block of the callback into out (frames of outputOffset silent
// channels, then playChannels): signal, level, headphone chain, swap, fade.
void renderNoiseBlock(const NoiseSnapshot& s, const float* in, int inStride, int inOffset, int recChannels,
                      float* out, int n, int playChannels, int outputOffset);

// The headphone chain of mode 1 on one block of the two source channels
// (QLYDelegateAuralization.cpp): depth immersion (in place, unless reference),
// the room convolutions and the head-tracked renderer into outLeft/outRight.
// False while no chain is set up (nothing is written then).
bool processHeadphoneChain(const NoiseSnapshot& s, float* left, float* right, int n, float* outLeft, float* outRight);

// Stereo playback while the loudspeaker renderer is ready: the block's frames
// go into the renderer's input buffer instead of the stream. False otherwise.
bool divertToSpeakerRenderer(const float* out, int frames, int channels);

// The headphone chain's state for the engine's setters and for tests.
struct qly_project;
// The two low-frequency stages and the headphone equaliser of the settings,
// into a renderer's parameters (the headphone, loudspeaker and demo renderers).
struct kv_hrtf_params;
struct qly_noise_settings;
void setLowFrequencyStages(const qly_noise_settings& n, kv_hrtf_params& p);
void setHeadphoneEq(const qly_noise_settings& n, kv_hrtf_params& p);
// Hands the working mixer to the depth-immersion engine and the loudspeaker renderer when they exist.
void applyRenderersMixer(const qly_project& p);
// The loudspeaker renderer's mute flags from spk_include, then its set-up.
void updateSpeakerRendererMutes(const qly_project& p);
bool isSpeakerRendererReady();
// The depth-immersion engine of the headphone chain exists.
bool isDepthEngineReady();
// The ready loudspeaker renderer's run-time buffers (its meters among them), else null.
struct kv_hrtf_buffers;
kv_hrtf_buffers* speakerRendererBuffers();
bool isHeadTrackerOpen();
// Target and current filters: channel 0 left, 1 right; index 0 set 1 left ear,
// 1 set 1 right ear, 2 set 2 left ear, 3 set 2 right ear.
const float* headphoneTargetFilter(int channel, int index);
const float* headphoneCurrentFilter(int channel, int index);
int headphoneFilterLength();
// Releases the chain (convolvers, renderers, engine, tracker) and clears the filters.
void resetHeadphoneChain();

// ---- Parameter export ----------------------------------------------------------------

struct qly_mixer;
// Writes the section "dsp_params" of the mixer; 0, 1 when an entry failed
// (nothing written), 5 when the dictionary could not be made.
int write_dsp_params(const qly_mixer* mixer, FILE* file);
