// The headphone chain of playback mode 1: the binaural filters computed from
// the measured responses, the eight room convolvers the Testing callback plays
// through, the head-tracked headphone renderer, the depth-immersion engine, the
// head tracker; and the loudspeaker renderer of stereo playback's binaural
// render.
//
// Threads. Everything here runs on the message thread except
// processHeadphoneChain (the Testing callback: the sound card's thread or the
// offline render's task thread). The callback reads the current filters and
// glides them towards the targets; the message thread rewrites targets only
// after it has raised filtersUpdating and seen the glide idle. Convolvers,
// renderers, the engine and the tracker are made before the stream starts and
// released after it stopped; the callback finds them through atomics.
#include "QLYDelegate.h"
#include "PlaybackState.h"
#include "PlotSupport.h"

#include "spatial/headtracker.h"
#include "spatial/kv_hrtf.h"
#include "spatial/kv_rir.h"
#include "spatial/m2n_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using plots::inMask;
using plots::isCopyMember;

namespace {

// Every filter array and every convolver response is capped at this many samples.
// computeAuralizationFilters, startHeadphoneChain and prepareAuralization all clamp their response
// lengths to it.
constexpr int kFilterLength = 192000;  // 4 s at 48000 Hz
constexpr int kChainBlock = 2048;      // the headphone stage's block
constexpr int kDepthFrame = 512;       // the depth-immersion engine's frame
// The boundary is counted from the start of the auralization window. At 48000 Hz with
// auralization_ir_start_ms = 0 it falls at sample 3840. With a start later than 80 ms the index
// goes negative and is clamped to 0, so set 1 gets nothing and set 2 gets the whole window.
constexpr float kSetSplitMs = 80.0f;   // listening set 1 holds the responses up to here, set 2 the rest

// Filters per source channel c (0 left, 1 right): set 1 left ear, set 1 right
// ear, set 2 left ear, set 2 right ear.
float g_target[2][4][kFilterLength];
// Same layout as g_target. The convolvers load from these arrays, and the callback moves them a
// step towards the targets on each block until they settle.
float g_current[2][4][kFilterLength];

// Raised only by the outermost beginTargetWrite. While it is up, the callback skips its glide
// step.
std::atomic<int> filtersUpdating {0};  // the message thread rewrites targets
// Set by the callback around its glide step, so the message thread can wait until no step is under
// way.
std::atomic<int> glideRunning {0};     // the callback glides
// Message thread only. Nested writes, such as computeAuralizationFilters inside
// updateAuralizationFilters, count up here, so only the outermost write raises the flag and bumps
// the version.
int targetWriters = 0;                 // nesting of the message thread's writes
// Bumped after every rewrite of the targets and every new set of convolvers;
// settledVersion names the version whose current filters equal the targets.
std::atomic<unsigned> targetsVersion {1};
// Written only by copyTargetsToCurrent. When it equals the version the callback picks up, the
// glide is skipped and the responses are loaded once as they are.
std::atomic<unsigned> settledVersion {0};
// After this many glide steps (0.8^100: 2e-10 of the change left) the current
// filters take the targets exactly, and the convolvers keep their responses
// until the targets change again.
constexpr int kSettleSteps = 100;

// Convolver 4(s-1)+k of set s: k = 0 left channel to left ear, 1 left to
// right ear, 2 right to left ear, 3 right to right ear.
struct RoomConvolver
{
    // The three handles the room-convolver functions take together for create, set_response,
    // process and free.
    kv_rir_convolver convolver {};
    kv_rir_channel channel {};
    kv_rir_work work {};
    // Set only after kv_rir_create succeeded, so freeConvolvers frees just the handles that exist.
    bool made = false;
};
RoomConvolver g_convolvers[8];
// Stored after the convolvers are made and cleared before they are freed. The callback does
// nothing while this is below 4.
std::atomic<int> g_convolverCount {0};  // 0, 4 (set 1 only) or 8
int g_convolverLength = 0;              // response samples of every convolver

// The filter convolver index plays through.
float* currentFilterOf(int index)
{
    const int set = index / 4, k = index % 4;
    return g_current[k / 2][2 * set + k % 2];
}

// Owned by g_headphone and published to the callback through g_headphoneReady only after
// kv_hrtf_init succeeded.
struct HeadphoneRenderer
{
    kv_hrtf state {};
    kv_hrtf_buffers buffers {};
    kv_hrtf_params params {};  // the audio thread's once the stream runs
};
std::unique_ptr<HeadphoneRenderer> g_headphone;
// Null until the renderer is complete. The free routines clear it before the memory goes.
std::atomic<HeadphoneRenderer*> g_headphoneReady {nullptr};

// Created by initRenderers in mode 1. The callback runs it only when the snapshot asks for it.
std::atomic<m2n*> g_depth {nullptr};

// Kept between calls so updateTrackerSettings can compare the new range and flip against the
// values the tracker was given.
headtracker_config g_trackerConfig {};
headtracker_params g_trackerParams {};
std::atomic<headtracker_state*> g_tracker {nullptr};  // the open tracker, or none

struct SpeakerRenderer
{
    kv_hrtf state {};
    kv_hrtf_buffers buffers {};
    kv_hrtf_params params {};
    int length = 0;  // response samples
};
std::unique_ptr<SpeakerRenderer> g_speaker;
// Null whenever no complete loudspeaker renderer exists. divertToSpeakerRenderer and the level and
// mute functions all check it first.
std::atomic<SpeakerRenderer*> speaker_renderer_ready {nullptr};
// The loudspeaker renderer's input buffer (filled by the Testing callback in
// stereo playback) and one buffer per loudspeaker.
float g_speakerInput[QLY_PROJECT_SPKS * kChainBlock];
float g_speakerChannels[QLY_PROJECT_SPKS][kChainBlock];

// Audio-thread scratch.
float g_ears[4][kChainBlock];       // set 1 left, set 1 right, set 2 left, set 2 right
float g_spare[2][kChainBlock];      // the renderer's unused extra outputs
// One depth-engine frame per channel. The callback copies each 512-frame part of the block through
// these.
float g_depthIn[2][kDepthFrame];
float g_depthOut[2][kDepthFrame];

// Only the outermost call raises filtersUpdating and then waits for glideRunning to drop. The
// callback stores glideRunning before it loads filtersUpdating, and this side stores
// filtersUpdating before it loads glideRunning, all seq_cst. So either the callback sees the flag
// and skips its step, or this loop waits for the step to end. With no stream running, glideRunning
// is 0 and the wait ends at once.
void beginTargetWrite()
{
    if (targetWriters++ > 0)
        return;
    filtersUpdating.store(1, std::memory_order_seq_cst);
    while (glideRunning.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

// The version is bumped before the flag drops, with release order. The first block that sees the
// flag down therefore also sees the new version, restarts its glide and reloads the convolvers.
void endTargetWrite()
{
    if (--targetWriters == 0) {
        targetsVersion.fetch_add(1, std::memory_order_acq_rel);
        filtersUpdating.store(0, std::memory_order_release);
    }
}

// The count drops to 0 first, so a callback that still runs returns false instead of touching
// convolvers being freed. Resetting each slot also clears made.
void freeConvolvers()
{
    g_convolverCount.store(0, std::memory_order_release);
    for (RoomConvolver& c : g_convolvers) {
        if (c.made)
            kv_rir_free(&c.convolver, &c.channel, &c.work);
        c = RoomConvolver {};
    }
    g_convolverLength = 0;
}

// Creates convolvers 0..count-1 (block 2048, no crossfade); false when one failed (none kept).
bool makeConvolvers(int count, float rate, int length)
{
    // Any earlier convolvers are freed first. A failure part-way frees the ones already made, so
    // either all count convolvers exist or none do.
    freeConvolvers();
    for (int i = 0; i < count; ++i) {
        RoomConvolver& c = g_convolvers[i];
        if (kv_rir_create(&c.convolver, &c.channel, &c.work, kChainBlock, rate, length, 0.0f) != 0) {
            freeConvolvers();
            return false;
        }
        c.made = true;
    }
    g_convolverLength = length;
    // The version is bumped before the count is published. A callback that finds the new
    // convolvers therefore also sees a new version and loads their responses on its first block.
    targetsVersion.fetch_add(1, std::memory_order_acq_rel);
    g_convolverCount.store(count, std::memory_order_release);
    return true;
}

void freeHeadphoneRenderer()
{
    g_headphoneReady.store(nullptr, std::memory_order_release);
    if (g_headphone) {
        kv_hrtf_free(&g_headphone->state, &g_headphone->buffers);
        g_headphone.reset();
    }
}

void freeSpeakerRenderer()
{
    speaker_renderer_ready.store(nullptr, std::memory_order_release);
    if (g_speaker) {
        kv_hrtf_free(&g_speaker->state, &g_speaker->buffers);
        g_speaker.reset();
    }
}

// Makes the current filters equal the targets and records the version they match. The callback
// then takes kSettleSteps as done at once, loads the responses in one block and plays the final
// filters from the start.
void copyTargetsToCurrent()
{
    std::memcpy(g_current, g_target, sizeof g_current);
    settledVersion.store(targetsVersion.load(std::memory_order_acquire), std::memory_order_release);
}

// Audio thread: the filter glide's progress.
unsigned glideVersion = 0;   // the targets' version the glide works towards
int glideSteps = 0;
// Cleared on every glide step and every new version, so the next block loads the convolvers again.
// It becomes true only once the glide has settled.
bool responsesLoaded = false; // the convolvers hold the current filters

// The loudspeaker renderer's mode flags for the selected preset a.
int speakerRendererFlags(const qly_noise_settings& n, int a, float& micDistance)
{
    int flags = 0;
    micDistance = n.mic_LR_dist[a];
    if (n.mic_L[a] != n.mic_R[a]) {
        if (n.brir[a]) {
            flags = n.brir_nrm ? 262 : 6;
            micDistance = 0.0f;
        } else {
            flags = n.bypass_hrtf ? 6 : 2;
        }
    }
    if (n.bypass_hrtf)
        flags |= KV_HRTF_BYPASS;
    if (!n.hrtf_eq)
        flags |= KV_HRTF_NO_COLOUR;
    if (n.binaural_sub_on)
        flags |= (n.binaural_sub2_on ? 0x600 : 0x200) | 0x1800;
    if (n.hp_eq)
        flags |= KV_HRTF_OUTPUT_EQ;
    return flags | KV_HRTF_ROOMS;
}

}  // namespace

// The low-frequency stages and the headphone equaliser of the settings.
void setLowFrequencyStages(const qly_noise_settings& n, kv_hrtf_params& p)
{
    const float* values[2][7] = {
        {&n.binaural_sub_Hz, &n.binaural_sub_dB, &n.binaural_sub_ext_dB, &n.binaural_sub_ms, &n.binaural_sub_Cthr_dB,
         &n.binaural_sub_Cratio, &n.binaural_sub_Lthr_dB},
        {&n.binaural_sub2_Hz, &n.binaural_sub2_dB, &n.binaural_sub2_ext_dB, &n.binaural_sub2_ms,
         &n.binaural_sub2_Cthr_dB, &n.binaural_sub2_Cratio, &n.binaural_sub2_Lthr_dB}};
    for (int k = 0; k < 2; ++k) {
        p.lfe_freq[k] = static_cast<int32_t>(*values[k][0]);
        p.lfe_sum_gain_db[k] = *values[k][1];
        p.lfe_own_gain_db[k] = *values[k][2];
        p.lfe_delay_ms[k] = *values[k][3];
        p.dyn_threshold_db[k] = *values[k][4];
        p.dyn_ratio[k] = *values[k][5];
        p.dyn_limit_db[k] = *values[k][6];
    }
}

// Copies the low-shelf and high-shelf frequency and gain. Whether they act depends on
// KV_HRTF_OUTPUT_EQ in the flags.
void setHeadphoneEq(const qly_noise_settings& n, kv_hrtf_params& p)
{
    p.eq_low_freq = n.hp_eq_ls_Hz;
    p.eq_low_gain_db = n.hp_eq_ls_dB;
    p.eq_high_freq = n.hp_eq_hs_Hz;
    p.eq_high_gain_db = n.hp_eq_hs_dB;
}

// Returns a kFilterLength array. channel must be 0 or 1 and index 0 to 3 (the layout above
// g_target); neither is checked.
const float* headphoneTargetFilter(int channel, int index)
{
    return g_target[channel][index];
}

const float* headphoneCurrentFilter(int channel, int index)
{
    return g_current[channel][index];
}

int headphoneFilterLength()
{
    return kFilterLength;
}

// ---- Filters ------------------------------------------------------------------------------

void QLYDelegate::clearHeadphoneFilters()
{
    // Both arrays are zeroed inside one write, so the version bump makes the callback restart its
    // glide and reload silent responses.
    beginTargetWrite();
    std::memset(g_target, 0, sizeof g_target);
    std::memset(g_current, 0, sizeof g_current);
    endTargetWrite();
}

// Does nothing outside playback mode 1 or for a set other than 1 or 2. Otherwise it clears the
// set's four targets (both channels, both ears). It then renders the measured responses of each
// source channel's loudspeakers through a one-shot binaural renderer straight into those targets.
// The left microphone's responses come from kind 2 and, with two microphones, the right one's from
// kind 3.
void QLYDelegate::computeAuralizationFilters(int set)
{
    EngineState& st = engineState();
    const qly_project& p = st.project;
    const qly_noise_settings& n = p.noise;
    if (n.mode != 1 || (set != 1 && set != 2))
        return;
    beginTargetWrite();
    const int s = set - 1;
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 2; ++e)
            std::memset(g_target[c][2 * s + e], 0, sizeof(float) * kFilterLength);

    // Loudspeakers of the two source channels, matched to the responses in the
    // order the auralization windows come: with bass management each copy
    // group once through its source loudspeaker, no subwoofers and no copies.
    const qly_measurement_settings& meas = p.measurement;
    const qly_mixer& mix = p.mixer;
    const uint64_t include = p.main.spk_include;
    const bool bm = mix.apply_bm != 0;
    struct Entry
    {
        int r, k;
    };
    std::vector<Entry> lists[2];
    int r = 0;
    const int nspk = std::clamp(meas.nchan_spk, 0, QLY_PROJECT_SPKS);
    for (int k = 0; k < nspk; ++k) {
        if (bm)
            for (int g = 0; g < QLY_PROJECT_COPY_GROUPS; ++g)
                if (meas.ch_cp_src[g] == k && (meas.ch_cp[g] & include) != 0) {
                    if (inMask(mix.spk_L, k))
                        lists[0].push_back({r, k});
                    else if (inMask(mix.spk_R, k))
                        lists[1].push_back({r, k});
                    ++r;
                }
        // Excluded loudspeakers, and with bass management subwoofers and copy members, take no
        // response of their own and do not advance r.
        if (!inMask(include, k) || (bm && (inMask(meas.subs, k) || isCopyMember(meas, k))))
            continue;
        // A loudspeaker in both masks feeds both channels from the same response.
        if (inMask(mix.spk_L, k))
            lists[0].push_back({r, k});
        if (inMask(mix.spk_R, k))
            lists[1].push_back({r, k});
        ++r;
    }

    const int a = std::clamp(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
    const bool twoMics = n.mic_L[a] != n.mic_R[a];
    const float rate = meas.sfreq_Hz;
    // Index of the set boundary in the windows (they start at the auralization window's start).
    const int split = static_cast<int>(std::lround((kSetSplitMs - n.auralization_ir_start_ms) * rate / 1000.0f));

    // Kind 2 always runs. Kind 3 runs only when the preset uses two different microphones.
    for (int kind : {2, 3}) {
        if (kind == 3 && !twoMics)
            break;
        ViewCurves responses;
        // Without the library, responses stays empty, the length below is 0 and the pass is
        // skipped with the set left silent.
        if (st.libraryReady)
            computeTimeDomainPlot(kind, responses);
        // The window length is taken from the first curve and capped at kFilterLength. Shorter
        // curves are zero-padded when copied below.
        int length = responses.n > 0 ? std::min(responses.points[0], kFilterLength) : 0;
        if (length <= 0)
            continue;
        for (int c = 0; c < 2; ++c) {
            const std::vector<Entry>& list = lists[c];
            // Entries past KV_HRTF_MAX_SOURCES are dropped.
            const int count = std::min(static_cast<int>(list.size()), KV_HRTF_MAX_SOURCES);
            if (count == 0)
                continue;

            kv_hrtf_params params;
            kv_hrtf_get_defaults(&params);
            int flags = 0;
            // With two microphones the kind-2 pass asks for KV_HRTF_NO_RIGHT and the kind-3 pass
            // for KV_HRTF_NO_LEFT. Both passes name the same two target outputs.
            if (twoMics) {
                flags = n.bypass_hrtf ? 6 : 2;
                if (n.brir[a])
                    flags |= 4 | (n.brir_nrm ? 0x100 : 0);
                flags |= kind == 2 ? KV_HRTF_NO_RIGHT : KV_HRTF_NO_LEFT;
            }
            if (n.bypass_hrtf)
                flags |= KV_HRTF_BYPASS;
            if (!n.hrtf_eq)
                flags |= KV_HRTF_NO_COLOUR;
            // The output equaliser is requested in exactly one pass per channel: kind 3 with two
            // microphones, or kind 2 with one.
            if (n.hp_eq && (kind == 3 || !twoMics))
                flags |= KV_HRTF_OUTPUT_EQ;
            params.flags = flags;
            params.sample_rate = rate;
            // The block is the whole window, so one kv_hrtf_render call turns every response into
            // a complete filter.
            params.block_size = length;
            params.source_count = count;
            // A two-microphone BRIR preset uses reference ear distance 0. Every other preset uses
            // the preset's microphone spacing.
            params.reference_ear_distance = (twoMics && n.brir[a]) ? 0.0f : n.mic_LR_dist[a];
            setHeadphoneEq(n, params);
            if (set == 2)
                params.itd_azimuth_warp = params.itd_elevation_warp = 0.5f;

            // The responses of the set: set 1 up to the boundary, set 2 after it.
            std::vector<float> inputs(static_cast<size_t>(count) * static_cast<size_t>(length), 0.0f);
            std::vector<float*> inputPtr(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                const Entry& en = list[static_cast<size_t>(i)];
                float* x = inputs.data() + static_cast<size_t>(i) * static_cast<size_t>(length);
                inputPtr[static_cast<size_t>(i)] = x;
                params.azimuth[i] = n.spk_azi[en.k][a];
                params.elevation[i] = n.spk_ele[en.k][a];
                params.gain_db[i] = mix.spk_gain[en.k];
                if (en.r >= responses.n || responses.y[en.r] == nullptr)
                    continue;
                // Set 1 copies [0, split) and set 2 copies [split, length), both stopping at the
                // curve's own length. With length 9600 and split 3840, set 1 takes samples 0 to
                // 3839 and set 2 takes 3840 to 9599.
                const int from = set == 1 ? 0 : std::clamp(split, 0, length);
                const int to = set == 1 ? std::clamp(split, 0, length) : length;
                const int have = std::min(length, responses.points[en.r]);
                for (int t = from; t < std::min(to, have); ++t)
                    x[t] = responses.y[en.r][t];
            }

            auto renderer = std::make_unique<HeadphoneRenderer>();
            // A failure also clears what an earlier channel or kind already wrote into this set,
            // then closes the write before returning.
            if (kv_hrtf_init(&renderer->state, &renderer->buffers, &params) != KV_HRTF_OK) {
                // A renderer that cannot be made leaves the set silent.
                kv_hrtf_free(&renderer->state, &renderer->buffers);
                for (int cc = 0; cc < 2; ++cc)
                    for (int e = 0; e < 2; ++e)
                        std::memset(g_target[cc][2 * s + e], 0, sizeof(float) * kFilterLength);
                endTargetWrite();
                return;
            }
            // The extra outputs stay unused (no low-frequency stages here).
            float unused[2] = {0.0f, 0.0f};
            float* outputs[4] = {g_target[c][2 * s], g_target[c][2 * s + 1], &unused[0], &unused[1]};
            kv_hrtf_render(&renderer->state, &renderer->buffers, inputPtr.data(), outputs);
            // The renderer lives only for this one render. The audio path uses its own renderer
            // from startHeadphoneChain.
            kv_hrtf_free(&renderer->state, &renderer->buffers);
        }
    }
    endTargetWrite();
}

// The outer write makes both sets one target version, so the callback starts one glide rather than
// two. Without tracking, set 2 is added into set 1 and zeroed, because an untracked callback plays
// convolvers 0 to 3 only.
void QLYDelegate::updateAuralizationFilters()
{
    beginTargetWrite();
    computeAuralizationFilters(1);
    computeAuralizationFilters(2);
    if (!engineState().project.noise.tracking) {
        for (int c = 0; c < 2; ++c)
            for (int e = 0; e < 2; ++e) {
                float* one = g_target[c][e];
                float* two = g_target[c][2 + e];
                for (int t = 0; t < kFilterLength; ++t) {
                    one[t] += two[t];
                    two[t] = 0.0f;
                }
            }
    }
    endTargetWrite();
}

// ---- Head tracker -----------------------------------------------------------------------------

void QLYDelegate::updateTrackerSettings()
{
    const qly_noise_settings& n = engineState().project.noise;
    const int a = std::clamp(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
    g_trackerConfig.port = n.tracker_com_port;
    const bool changed = g_trackerParams.max_angle != n.tracking_range_deg[a]
                         || g_trackerParams.flip_azimuth != n.bin_LR_swap[a];
    g_trackerParams.max_angle = n.tracking_range_deg[a];
    g_trackerParams.flip_azimuth = n.bin_LR_swap[a];
    headtracker_state* tracker = g_tracker.load(std::memory_order_acquire);
    if (changed && noisePlaying && tracker != nullptr)
        headtracker_set_params(tracker, &g_trackerParams);
}

// Returns true without doing anything when a tracker is already open or neither tracking nor
// outside rotation is on. Otherwise it fills defaults, overrides them from the selected preset,
// and opens the tracker. On failure it shows an alert and returns false.
bool QLYDelegate::openHeadTracker()
{
    qly_project& p = engineState().project;
    qly_noise_settings& n = p.noise;
    if (g_tracker.load() != nullptr || (!n.tracking && !n.rotation))
        return true;
    const int a = std::clamp(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
    headtracker_get_defaults(&g_trackerConfig, &g_trackerParams);
    g_trackerParams.max_angle = n.tracking_range_deg[a];
    g_trackerParams.centring_speed = 0.0f;
    g_trackerParams.window_low = 0.0f;
    g_trackerParams.window_high = 30.0f;
    g_trackerParams.flip_azimuth = n.bin_LR_swap[a];
    g_trackerConfig.sample_rate = p.measurement.sfreq_Hz;
    g_trackerConfig.block = kChainBlock;
    g_trackerConfig.external = n.rotation;
    g_trackerConfig.reserved = 12;
    g_trackerConfig.port = n.tracker_com_port;

    // A serial tracker is opened inside a UI task with indeterminate progress (-1). Outside
    // rotation opens directly.
    const bool serial = n.tracking != 0;
    int result = -1;
    if (serial) {
        // Tracking clears the outside rotation in the settings. The module keeps
        // the external flag taken above: with both on (the Testing page's start
        // with the MIDI tracker) the orientation comes from outside and no
        // serial port is opened.
        n.rotation = 0;
        // The cleared rotation flag is published before the open starts.
        publishPlaybackSettings();
        ui.runTask({"Setting up head-tracker...", true, false}, [&](zor::ui::Task& task) {
            task.setProgress(-1);
            result = headtracker_open(&g_trackerConfig, &g_trackerParams);
        });
    } else {
        result = headtracker_open(&g_trackerConfig, &g_trackerParams);
    }
    // Success needs both a zero result and a current tracker. The pointer the callback uses is
    // stored only after both checks pass.
    if (result != 0 || headtracker_current() == nullptr) {
        g_tracker.store(nullptr);
        ui.alert(zor::ui::Icon::None, "ERROR!", serial ? "Head-tracker not found." : "Rotation init error.");
        return false;
    }
    g_tracker.store(headtracker_current(), std::memory_order_release);
    return true;
}

// The headphone renderer goes first. The callback's tracked path needs both pointers, so it falls
// back to set 1 before the tracker closes.
void QLYDelegate::closeHeadTracker()
{
    if (g_tracker.load() == nullptr)
        return;
    freeHeadphoneRenderer();
    headtracker_close();   // says "close serial connection ..." for a serial tracker
    g_tracker.store(nullptr, std::memory_order_release);
}

// Drops every convolver, renderer, the depth engine and the tracker, and zeroes all filters. It
// also resets the write nesting and flag outright, so an unbalanced begin cannot leave the glide
// held, and bumps the version.
void resetHeadphoneChain()
{
    freeConvolvers();
    freeHeadphoneRenderer();
    freeSpeakerRenderer();
    if (m2n* engine = g_depth.exchange(nullptr))
        m2n_free(engine);
    if (g_tracker.exchange(nullptr) != nullptr)
        headtracker_close();
    std::memset(g_target, 0, sizeof g_target);
    std::memset(g_current, 0, sizeof g_current);
    filtersUpdating.store(0);
    targetWriters = 0;
    targetsVersion.fetch_add(1);
}

bool isHeadTrackerOpen()
{
    return g_tracker.load(std::memory_order_acquire) != nullptr;
}

// ---- Convolvers and renderers ----------------------------------------------------------------

bool QLYDelegate::startHeadphoneChain(bool offline)
{
    EngineState& st = engineState();
    const qly_project& p = st.project;
    const float rate = p.measurement.sfreq_Hz;
    const int irLen = st.libraryInitialised ? st.analysis.ir_len : 0;
    const int length = std::clamp(irLen, 1, kFilterLength);
    // The offline render plays listening set 1 only: four convolvers, no renderer.
    if (!makeConvolvers(offline ? 4 : 8, rate, length))
        return false;
    // Two version bumps happen here: one by makeConvolvers and one by this write.
    // copyTargetsToCurrent then records the later one as settled, so the first block loads these
    // filters without a glide.
    updateAuralizationFilters();
    copyTargetsToCurrent();
    if (offline)
        return true;

    freeHeadphoneRenderer();
    auto renderer = std::make_unique<HeadphoneRenderer>();
    kv_hrtf_params& params = renderer->params;
    kv_hrtf_get_defaults(&params);
    params.sample_rate = rate;
    params.block_size = kChainBlock;
    params.source_count = 2;
    params.azimuth[0] = 0.0f;
    params.azimuth[1] = 180.0f;
    if (kv_hrtf_init(&renderer->state, &renderer->buffers, &params) != KV_HRTF_OK) {
        kv_hrtf_free(&renderer->state, &renderer->buffers);
        // A failed renderer also takes the convolvers with it, so a failed start leaves nothing
        // for the callback.
        freeConvolvers();
        ui.alert(zor::ui::Icon::None, "ERROR!", "The headphone renderer could not be created.");
        return false;
    }
    g_headphone = std::move(renderer);
    g_headphoneReady.store(g_headphone.get(), std::memory_order_release);
    return true;
}

void QLYDelegate::freeHeadphoneConvolvers()
{
    freeConvolvers();
    // The renderer goes with the convolvers at every stop: the next start makes it anew.
    freeHeadphoneRenderer();
}

// Returns false only when the depth engine cannot be made or does not have the 512-frame, two-in,
// two-out shape the callback's buffers assume. An engine of any other shape is freed at once.
bool QLYDelegate::initRenderers()
{
    EngineState& st = engineState();
    const qly_project& p = st.project;
    const qly_noise_settings& n = p.noise;
    // A loudspeaker renderer made earlier (prepared while stopped for the
    // binaural render) serves no playback that does not ask for it.
    if (!(n.save_binaural && n.mode == 2))
        freeSpeakerRenderer();
    if (n.mode == 1 && g_depth.load() == nullptr) {
        m2n_config config {};
        m2n_params params {};
        m2n_get_defaults(&config, &params);
        config.sample_rate = p.measurement.sfreq_Hz;
        config.input_format = 0;
        config.output_layout = 0;
        m2n* engine = nullptr;
        if (m2n_create(&engine, &config, &params) != M2N_OK || engine == nullptr) {
            std::fputs("Depth immersion init issue...\n", stderr);
            ui.alert(zor::ui::Icon::None, "ERROR!", "Depth immersion init issue...");
            return false;
        }
        jassert(config.frame_size == kDepthFrame && config.n_outputs == 2 && config.n_inputs == 2);
        if (config.frame_size != kDepthFrame || config.n_outputs != 2 || config.n_inputs != 2) {
            m2n_free(engine);
            return false;
        }
        g_depth.store(engine, std::memory_order_release);
        // Runs only when a new engine was just made, so the current mixer reaches it.
        applyMixer(p.mixer, false);
    }
    // The loudspeaker renderer for stereo playback's binaural render is built or refreshed here,
    // then the mixer is applied to it.
    if (n.save_binaural && n.mode == 2)
        prepareAuralization();
    if (n.mode == 2)
        applyMixer(p.mixer, false);
    return true;
}

void QLYDelegate::freeRenderers()
{
    // The Testing stream still plays through them.
    if (noisePlaying)
        return;
    if (m2n* engine = g_depth.exchange(nullptr))
        m2n_free(engine);
    freeSpeakerRenderer();
}

bool isDepthEngineReady() { return g_depth.load(std::memory_order_acquire) != nullptr; }

// Pushes the mixer to whichever renderers exist. The depth engine starts from defaults, so any
// field not set here keeps its default. At most four rooms are copied.
void applyRenderersMixer(const qly_project& p)
{
    const qly_mixer& m = p.mixer;
    if (m2n* engine = g_depth.load(std::memory_order_acquire)) {
        m2n_params params {};
        m2n_get_defaults(nullptr, &params);
        params.on = m.apply_kestrovan;
        params.depth_3d = m.depth;
        params.immersion_gain = m.immersion;
        params.immersion_high = m.immersion_high;
        params.immersion_size = m.immersion_size;
        params.clarity = m.clarity;
        params.centre_mix_low = m.mono_upmix ? 0 : 1;
        params.clarity_tuning = m.clarity_tuning;
        for (int k = 0; k < QLY_PROJECT_ROOMS && k < 4; ++k) {
            params.clarity_er_ms[k] = m.er_ms[k];
            params.clarity_r_gain_db[k] = m.r_gain_dB[k];
            params.clarity_rt60_ms[k] = m.r_rt60_ms[k];
        }
        params.gain_offset_db = m.hp_immersive_on_gain;
        params.depth_switch = m.trm_on;
        m2n_set_params(engine, &params);
    }

    if (SpeakerRenderer* r = speaker_renderer_ready.load(std::memory_order_acquire)) {
        const qly_noise_settings& n = p.noise;
        const int a = std::clamp(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
        kv_hrtf_params& params = r->params;
        const int nspk = std::min(p.measurement.nchan_spk, r->state.source_count);
        for (int i = 0; i < nspk; ++i)
            params.mute[i] = (inMask(p.main.spk_include, i) && m.gain_trim[i] > -20.1f) ? 0 : 1;
        // The preset bits are cleared and rebuilt the way speakerRendererFlags builds them.
        // Bypass, colour and output-EQ bits are set or cleared explicitly, so turning an option
        // off takes effect on a renderer made earlier.
        int flags = params.flags & ~(0x2 | 0x4 | 0x100);
        params.reference_ear_distance = n.mic_LR_dist[a];
        if (n.mic_L[a] != n.mic_R[a]) {
            flags |= 0x2;
            if (n.bypass_hrtf)
                flags |= 0x4;
            if (n.brir[a]) {
                flags |= 0x4 | (n.brir_nrm ? 0x100 : 0);
                params.reference_ear_distance = 0.0f;
            }
        }
        flags = n.bypass_hrtf ? (flags | KV_HRTF_BYPASS) : (flags & ~KV_HRTF_BYPASS);
        flags = n.hrtf_eq ? (flags & ~KV_HRTF_NO_COLOUR) : (flags | KV_HRTF_NO_COLOUR);
        flags = n.hp_eq ? (flags | KV_HRTF_OUTPUT_EQ) : (flags & ~KV_HRTF_OUTPUT_EQ);
        setHeadphoneEq(n, params);
        if (n.binaural_sub_on) {
            flags |= 0x200 | 0x1800;
            if (n.binaural_sub2_on)
                flags |= 0x400;
        } else {
            flags &= ~(0x200 | 0x400);
        }
        setLowFrequencyStages(n, params);
        params.flags = flags;
        // While the tracker is open with tracking or rotation on, the new params are only stored
        // and kv_hrtf_setup is not called.
        if (!(isHeadTrackerOpen() && (n.tracking || n.rotation)))
            kv_hrtf_setup(&params, &r->state);
    }
}

// Mutes follow inclusion only; the trim test of applyRenderersMixer is not applied here. The setup
// condition is the same as there.
void updateSpeakerRendererMutes(const qly_project& p)
{
    SpeakerRenderer* r = speaker_renderer_ready.load(std::memory_order_acquire);
    if (r == nullptr)
        return;
    const int nspk = std::min(p.measurement.nchan_spk, r->state.source_count);
    for (int k = 0; k < nspk; ++k)
        r->params.mute[k] = inMask(p.main.spk_include, k) ? 0 : 1;
    const qly_noise_settings& n = p.noise;
    if (!isHeadTrackerOpen() || (!n.tracking && !n.rotation))
        kv_hrtf_setup(&r->params, &r->state);
}

bool isSpeakerRendererReady()
{
    return speaker_renderer_ready.load(std::memory_order_acquire) != nullptr;
}

kv_hrtf_buffers* speakerRendererBuffers()
{
    SpeakerRenderer* r = speaker_renderer_ready.load(std::memory_order_acquire);
    return r != nullptr ? &r->buffers : nullptr;
}

// Works only for mode 2 with the binaural render on and the library ready. It temporarily includes
// every loudspeaker and turns bass management off, so kinds 4 and 5 give exactly one response per
// loudspeaker. Both settings are restored on every exit. With fewer responses than loudspeakers
// nothing changes.
void QLYDelegate::prepareAuralization()
{
    EngineState& st = engineState();
    qly_project& p = st.project;
    const qly_noise_settings& n = p.noise;
    if (n.mode != 2 || !n.save_binaural || !st.libraryReady)
        return;
    const int nspk = std::clamp(p.measurement.nchan_spk, 0, QLY_PROJECT_SPKS);

    // Every loudspeaker, without bass management, one response each.
    const uint64_t savedInclude = p.main.spk_include;
    const int savedBm = p.mixer.apply_bm;
    // The full mask for 64 or more avoids shifting by the width of the type. Five loudspeakers
    // give 0b11111.
    p.main.spk_include = nspk >= 64 ? ~uint64_t {0} : (uint64_t {1} << nspk) - 1;
    p.mixer.apply_bm = 0;
    const auto restore = [&] {
        p.main.spk_include = savedInclude;
        p.mixer.apply_bm = savedBm;
    };

    ViewCurves left;
    computeTimeDomainPlot(4, left);
    if (left.n != nspk || nspk == 0) {
        std::fputs("Bug! nresponses != nchannels\n", stderr);
        restore();
        return;
    }
    // The response length comes from the first curve, clamped to 1 to kFilterLength. Every
    // loudspeaker gets two length-sample slices, left ear then right ear, both starting as the
    // left-microphone response.
    const int length = std::clamp(left.points[0], 1, kFilterLength);
    std::vector<float> responses(static_cast<size_t>(2 * nspk) * static_cast<size_t>(length), 0.0f);
    const auto response = [&](int ear, int i) {
        return responses.data() + (static_cast<size_t>(2 * i + ear)) * static_cast<size_t>(length);
    };
    for (int i = 0; i < nspk; ++i) {
        const int have = std::min(length, left.points[i]);
        std::copy(left.y[i], left.y[i] + have, response(0, i));
        std::copy(left.y[i], left.y[i] + have, response(1, i));
    }

    const int a = std::clamp(n.auralization_select, 0, QLY_PROJECT_PRESETS - 1);
    kv_hrtf_params params;
    kv_hrtf_get_defaults(&params);
    float micDistance = 0.0f;
    params.flags = speakerRendererFlags(n, a, micDistance);
    params.reference_ear_distance = micDistance;
    params.sample_rate = p.measurement.sfreq_Hz;
    params.block_size = kChainBlock;
    params.source_count = nspk;
    params.room_length = length;
    setHeadphoneEq(n, params);
    setLowFrequencyStages(n, params);
    for (int i = 0; i < nspk; ++i) {
        params.azimuth[i] = n.spk_azi[i][a];
        params.elevation[i] = n.spk_ele[i][a];
        params.gain_db[i] = 0.0f;
        params.room_left[i] = response(0, i);
        params.room_right[i] = response(1, i);
    }

    // With two microphones, each right-ear slice is cleared and refilled from the right
    // microphone's responses.
    if (n.mic_R[a] != n.mic_L[a]) {
        ViewCurves right;
        computeTimeDomainPlot(5, right);
        if (right.n != nspk) {
            std::fputs("Bug! nresponses != nchannels (2)\n", stderr);
            restore();
            return;
        }
        for (int i = 0; i < nspk; ++i) {
            float* y = response(1, i);
            std::fill(y, y + length, 0.0f);
            std::copy(right.y[i], right.y[i] + std::min(length, right.points[i]), y);
        }
    }

    SpeakerRenderer* ready = speaker_renderer_ready.load();
    // A renderer with the same length and source count is reconfigured and reloaded with these
    // responses instead of being replaced. Any other case frees it, makes a new one and zeroes the
    // shared buffers before publishing it.
    if (ready != nullptr && ready->length == length && ready->state.source_count == nspk) {
        ready->params = params;
        kv_hrtf_setup(&params, &ready->state);
        kv_hrtf_load_brirs(&params, &ready->state, &ready->buffers);
    } else {
        freeSpeakerRenderer();
        auto renderer = std::make_unique<SpeakerRenderer>();
        renderer->params = params;
        renderer->length = length;
        if (kv_hrtf_init(&renderer->state, &renderer->buffers, &params) != KV_HRTF_OK) {
            kv_hrtf_free(&renderer->state, &renderer->buffers);
            restore();
            ui.alert(zor::ui::Icon::None, "ERROR!", "The binaural renderer could not be created.");
            return;
        }
        std::memset(g_speakerInput, 0, sizeof g_speakerInput);
        std::memset(g_speakerChannels, 0, sizeof g_speakerChannels);
        g_speaker = std::move(renderer);
        speaker_renderer_ready.store(g_speaker.get(), std::memory_order_release);
    }
    restore();
}

// Leaves levels untouched when no loudspeaker renderer exists. The ten values fill two rows of
// five stages.
void QLYDelegate::getRendererLevels(RendererLevels& levels) const
{
    const SpeakerRenderer* r = speaker_renderer_ready.load(std::memory_order_acquire);
    if (r == nullptr)
        return;
    float values[10];
    kv_hrtf_get_levels(&r->buffers, values);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 5; ++j)
            levels.stage[k][j] = values[5 * k + j];
}

// ---- The callback's headphone stage ----------------------------------------------------------

bool divertToSpeakerRenderer(const float* out, int frames, int channels)
{
    if (speaker_renderer_ready.load(std::memory_order_acquire) == nullptr)
        return false;
    const size_t count = std::min(static_cast<size_t>(frames) * static_cast<size_t>(channels),
                                  sizeof g_speakerInput / sizeof g_speakerInput[0]);
    std::memcpy(g_speakerInput, out, sizeof(float) * count);
    return true;
}

// Returns false only when fewer than four convolvers exist, leaving the output untouched. A block
// of any length other than 2048 becomes silence. Otherwise each step runs in order: glide the
// filters, load them if needed, run depth immersion in place on left and right, convolve into the
// ear buffers, then either copy set 1 out or head-track both sets through the renderer.
bool processHeadphoneChain(const NoiseSnapshot& s, float* left, float* right, int n, float* outLeft, float* outRight)
{
    const int convolvers = g_convolverCount.load(std::memory_order_acquire);
    if (convolvers < 4)
        return false;
    // The stage works on whole 2048-frame blocks only (the stream and the offline render ask for them).
    if (n != kChainBlock) {
        std::memset(outLeft, 0, sizeof(float) * static_cast<size_t>(n));
        std::memset(outRight, 0, sizeof(float) * static_cast<size_t>(n));
        return true;
    }

    // Filter glide towards the targets, held while they are rewritten.
    glideRunning.store(1, std::memory_order_seq_cst);
    if (filtersUpdating.load(std::memory_order_seq_cst) == 0) {
        const unsigned version = targetsVersion.load(std::memory_order_acquire);
        if (version != glideVersion) {
            glideVersion = version;
            // A version already settled by copyTargetsToCurrent starts at kSettleSteps. Any other
            // version starts the glide from 0.
            glideSteps = settledVersion.load(std::memory_order_acquire) == version ? kSettleSteps : 0;
            responsesLoaded = false;
        }
        if (glideSteps < kSettleSteps) {
            // Only the convolvers' response length is glided; samples beyond it are never read by
            // them.
            const int length = g_convolverLength;
            const bool last = ++glideSteps == kSettleSteps;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 4; ++k) {
                    float* cur = g_current[c][k];
                    const float* tgt = g_target[c][k];
                    if (last)
                        std::memcpy(cur, tgt, sizeof(float) * static_cast<size_t>(length));
                    else
                        for (int t = 0; t < length; ++t)
                            cur[t] = 0.8f * cur[t] + 0.2f * tgt[t];
                }
            responsesLoaded = false;
        }
    }
    glideRunning.store(0, std::memory_order_release);
    const bool loadResponses = !responsesLoaded;
    // During the glide every block reloads the convolvers. The block that completes the glide
    // loads once more, and later blocks load nothing until the version changes.
    responsesLoaded = glideSteps >= kSettleSteps;

    // Depth immersion, one engine frame per 512-frame part.
    m2n* depth = g_depth.load(std::memory_order_acquire);
    // Skipped for the reference snapshot, without an engine, or when the snapshot has it off. The
    // 2048-frame block goes through as four 512-frame frames.
    if (!s.reference && depth != nullptr && s.apply_kestrovan) {
        float* in[2] = {g_depthIn[0], g_depthIn[1]};
        float* out[2] = {g_depthOut[0], g_depthOut[1]};
        for (int part = 0; part < kChainBlock; part += kDepthFrame) {
            std::memcpy(g_depthIn[0], left + part, sizeof g_depthIn[0]);
            std::memcpy(g_depthIn[1], right + part, sizeof g_depthIn[1]);
            m2n_process(depth, in, out);
            std::memcpy(left + part, g_depthOut[0], sizeof g_depthOut[0]);
            std::memcpy(right + part, g_depthOut[1], sizeof g_depthOut[1]);
        }
    }

    // Room responses: each ear of a set hears both channels through their filters.
    HeadphoneRenderer* renderer = g_headphoneReady.load(std::memory_order_acquire);
    headtracker_state* tracker = g_tracker.load(std::memory_order_acquire);
    // Head tracking needs an open tracker, the renderer and all eight convolvers. Otherwise only
    // set 1 plays and its two ear buffers go straight out.
    const bool tracked = tracker != nullptr && renderer != nullptr && convolvers == 8;
    const int sets = tracked ? 2 : 1;
    if (loadResponses)
        for (int i = 0; i < convolvers; ++i) {
            RoomConvolver& c = g_convolvers[i];
            kv_rir_set_response(&c.convolver, &c.channel, &c.work, currentFilterOf(i));
        }
    // Convolvers 0 and 2 of a set write ear buffer 2 × set, and 1 and 3 write 2 × set + 1. The
    // last argument is 0 for the left channel's pass and 1 for the right channel's, which follows
    // it into the same buffer.
    for (int set = 0; set < sets; ++set)
        for (int k = 0; k < 4; ++k) {
            RoomConvolver& c = g_convolvers[4 * set + k];
            const float* in = k < 2 ? left : right;
            float* ear = g_ears[2 * set + k % 2];
            kv_rir_process(&c.convolver, &c.channel, &c.work, in, ear, k >= 2 ? 1 : 0);
        }

    if (!tracked) {
        std::memcpy(outLeft, g_ears[0], sizeof(float) * kChainBlock);
        std::memcpy(outRight, g_ears[1], sizeof(float) * kChainBlock);
        return true;
    }

    kv_hrtf_params& params = renderer->params;
    const float nominalAzimuth[2] = {0.0f, 180.0f};
    const float nominalElevation[2] = {0.0f, 0.0f};
    // With neither tracking nor rotation, the renderer is bypassed at the nominal directions and
    // the tracker is reset.
    if (!s.tracking && !s.rotation) {
        params.flags |= KV_HRTF_BYPASS;
        kv_hrtf_update_sources(&params, nominalAzimuth, nominalElevation, &renderer->state);
        headtracker_reset(tracker);
    } else {
        headtracker_update();
        float azimuth[2], elevation[2];
        headtracker_rotate_directions(nominalAzimuth, nominalElevation, 2, azimuth, elevation);
        // The late sound (set 2) stays where it is.
        azimuth[1] = 180.0f;
        elevation[1] = 0.0f;
        params.flags &= ~KV_HRTF_BYPASS;
        params.flags = s.hrtf_eq ? (params.flags & ~KV_HRTF_NO_COLOUR) : (params.flags | KV_HRTF_NO_COLOUR);
        // tracking_tuning scales both sizes. A tuning of 1.0 gives ear distance 240 and shadow
        // size 140, and 0.5 gives 120 and 70.
        params.ear_distance = 240.0f * s.tracking_tuning;
        params.shadow_size = 140.0f * s.tracking_tuning;
        kv_hrtf_update_sources(&params, azimuth, elevation, &renderer->state);
    }
    std::memset(outLeft, 0, sizeof(float) * kChainBlock);
    std::memset(outRight, 0, sizeof(float) * kChainBlock);
    std::memset(g_spare, 0, sizeof g_spare);
    float* inputs[4] = {g_ears[0], g_ears[1], g_ears[2], g_ears[3]};
    float* outputs[4] = {outLeft, outRight, g_spare[0], g_spare[1]};
    kv_hrtf_process(&renderer->state, &renderer->buffers, inputs, outputs);
    return true;
}

// ---- Presets -----------------------------------------------------------------------------------

void QLYDelegate::copyAuralizationPresets()
{
    if (dialogs == nullptr)
        return;
    std::unique_ptr<AuralizationPresetCopyBody> body = dialogs->createAuralizationPresetCopyDialog(*this);
    if (body == nullptr)
        return;
    zor::ui::DialogWindow window;
    window.icon = zor::ui::Icon::Info;
    window.title = "Copy Auralization Presets:";
    window.message = "\n\n";
    window.buttons = {{"Continue", 1, false}, {"Cancel", 0, true}};
    if (ui.showDialog(window, *body) != 1)
        return;
    const int src = body->getSourcePreset();
    const int dst = body->getDestinationPreset();
    if (src < 0 || dst < 0 || src >= QLY_PROJECT_PRESETS || dst >= QLY_PROJECT_PRESETS || src == dst)
        return;
    qly_noise_settings& n = engineState().project.noise;
    for (int k = 0; k < QLY_PROJECT_SPKS; ++k) {
        n.spk_azi[k][dst] = n.spk_azi[k][src];
        n.spk_ele[k][dst] = n.spk_ele[k][src];
    }
    n.mic_L[dst] = n.mic_L[src];
    n.mic_R[dst] = n.mic_R[src];
    n.mic_R_delay[dst] = n.mic_R_delay[src];
    n.mic_LR_dist[dst] = n.mic_LR_dist[src];
    n.bin_LR_swap[dst] = n.bin_LR_swap[src];
    n.brir[dst] = n.brir[src];
    // The edited settings go into projectImage and through setNoiseSettings.
    projectImage.noise = n;
    setNoiseSettings(projectImage.noise);
}
