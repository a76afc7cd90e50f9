// The Testing stream's callback: generates one block of the test signal (a
// generator, the playback file or the sound-card input), band-limits it,
// makes it mono or stereo, balances it and writes it to the one loudspeaker
// channel (mode 0) or the stereo pair (modes 1 and 2), then applies the fade.
// Runs on the sound card's thread (or the offline render's task thread):
// nothing here allocates, locks, prints or exits. A generator that fails
// leaves the block silent and raises noiseGeneratorFailed.
#include "QLYDelegate.h"
#include "PlaybackState.h"

#include "analysis/qly_generators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// ---- Shared state -------------------------------------------------------------------

PlaybackFile qly_playback_file;
std::atomic<float> noise_fade_gain {1.0f};
std::atomic<float> noise_fade_step {0.0f};
zor::Seqlock<NoiseSnapshot> noiseSnapshot;
std::atomic<int> noiseGeneratorFailed {0};

void applyFade(std::atomic<float>& gain, const std::atomic<float>& step, float* samples, int frames, int channels)
{
    const float start = gain.load(std::memory_order_acquire);
    if (start >= 1.0f)
        return;
    const float d = step.load(std::memory_order_acquire);
    float g = start;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] *= g;
        g += d;
        if (g >= 1.0f)
            g = 1.0f;
        else if (g < 0.0f)
            g = 0.0f;
    }
    float expected = start;
    gain.compare_exchange_strong(expected, g, std::memory_order_acq_rel);
}

namespace {

// Flush-to-zero and denormals-are-zero for one call; the previous mode comes back after.
class FlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#endif
};

// The last snapshot the callback read; kept when a read overlaps writers.
NoiseSnapshot lastSnapshot;

// The headphone pair of the chain, and the unprocessed pair the reference plays.
float headphoneBuffer[2][kMaxNoiseBlock];
float referenceBuffer[2][kMaxNoiseBlock];

// Reads one channel set of the playback file into the work buffer.
void readPlaybackFile(int mode, float* left, float* right, int n)
{
    PlaybackFile& f = qly_playback_file;
    const float* samples = f.samples;
    const int frames = f.frames;
    const int channels = f.channels;
    if (samples == nullptr || frames <= 0 || channels <= 0)
        return;
    const int start = f.loop_start.load(std::memory_order_relaxed);
    const int end = f.loop_end.load(std::memory_order_relaxed);
    const int read = f.position.load(std::memory_order_relaxed);
    int p = read;
    for (int i = 0; i < n; ++i) {
        if (p < 0 || p >= frames)
            p = 0;
        const float* frame = samples + static_cast<size_t>(p) * static_cast<size_t>(channels);
        if (mode == 0) {
            // One loudspeaker: the mean of the frame's channels (a mono file sample by sample).
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += frame[c];
            left[i] = sum / static_cast<float>(channels);
        } else {
            left[i] = frame[0];
            right[i] = channels > 1 ? frame[1] : frame[0];
        }
        ++p;
        if (p >= frames)
            p = 0;
        if (p >= end || p < start)
            p = start;
    }
    // A seek stored while this block was read stays: the next block starts there.
    int expected = read;
    f.position.compare_exchange_strong(expected, p, std::memory_order_relaxed);
}

// Takes the recorded channels that follow the input offset.
void readInput(const float* in, int stride, int offset, int channels, int mode, float* left, float* right, int n)
{
    if (in == nullptr || channels <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        const float* frame = in + static_cast<size_t>(i) * static_cast<size_t>(stride) + offset;
        left[i] = frame[0];
        if (mode != 0)
            right[i] = channels > 1 ? frame[1] : frame[0];
    }
}

}  // namespace

// One block of at most kMaxNoiseBlock frames into the work buffer (channel 0,
// then channel 1). False when a generator failed (the block is then silent).
bool generateNoiseBlock(const NoiseSnapshot& s, const float* in, int inStride, int inOffset, int recChannels, int n)
{
    float* left = qly_signal_buffer;
    float* right = qly_signal_buffer + n;
    std::memset(qly_signal_buffer, 0, sizeof(float) * static_cast<size_t>(2 * n));

    const int type = s.type;
    int status = 0;
    int bandLimit = 0;
    if (type >= 0 && type <= 6) {
        static const int noiseTypes[7] = {1, 0, 2, 3, 4, 5, 6};
        status = qly_noisegenerator(0, 0, s.freq_Hz, s.time_ms, s.bandwidth_oct, 0, noiseTypes[type], n);
    } else if (type >= 7 && type <= 10) {
        status = qly_burstgenerator(0, 0, s.freq_Hz, s.time_ms, s.bandwidth_oct, 0, type - 6, n);
    } else if (type == 11) {
        status = qly_noisegenerator(0, 0, s.freq_Hz, s.time_ms, s.bandwidth_oct, 0, 7, n);
    } else if (type == 12) {
        status = qly_burstgenerator(0, 0, s.freq_Hz, s.time_ms, s.bandwidth_oct, 0, 5, n);
    } else if (type >= 13 && type <= 16) {
        readPlaybackFile(s.mode, left, right, n);
        bandLimit = type - 13;
    } else if (type >= 17 && type <= 20) {
        readInput(in, inStride, inOffset, recChannels, s.mode, left, right, n);
        bandLimit = type - 17;
    }
    if (status == 0 && bandLimit > 0) {
        status = qly_filter_signal(s.freq_Hz, s.bandwidth_oct, left, bandLimit, n, 0);
        if (status == 0 && s.mode != 0)
            status = qly_filter_signal(s.freq_Hz, s.bandwidth_oct, right, bandLimit, n, 1);
    }
    if (status != 0) {
        std::memset(qly_signal_buffer, 0, sizeof(float) * static_cast<size_t>(2 * n));
        noiseGeneratorFailed.store(1, std::memory_order_release);
        return false;
    }

    if (s.mode != 0) {
        if (type >= 0 && type <= 12) {
            std::memcpy(right, left, sizeof(float) * static_cast<size_t>(n));
        } else if (type <= 20 && s.make_mono) {
            for (int i = 0; i < n; ++i)
                left[i] = right[i] = (left[i] + right[i]) * 0.5f;
        }
        if (std::fabs(s.balance_dB) > 0.2f) {
            const float r = std::pow(10.0f, s.balance_dB / 10.0f);
            const float gl = std::sqrt(2.0f / (r + 1.0f));
            const float gr = std::sqrt(2.0f * r / (r + 1.0f));
            for (int i = 0; i < n; ++i) {
                left[i] *= gl;
                right[i] *= gr;
            }
        }
    }
    return true;
}

void renderNoiseBlock(const NoiseSnapshot& s, const float* in, int inStride, int inOffset, int recChannels,
                      float* out, int n, int playChannels, int outputOffset)
{
    const int stride = playChannels + outputOffset;
    int done = 0;
    while (done < n) {
        const int count = std::min(n - done, kMaxNoiseBlock);
        const float* blockIn = in != nullptr ? in + static_cast<size_t>(done) * static_cast<size_t>(inStride) : nullptr;
        float* blockOut = out + static_cast<size_t>(done) * static_cast<size_t>(stride);
        std::memset(blockOut, 0, sizeof(float) * static_cast<size_t>(count) * static_cast<size_t>(stride));

        if (generateNoiseBlock(s, blockIn, inStride, inOffset, recChannels, count)) {
            const float* left = qly_signal_buffer;
            const float* right = qly_signal_buffer + count;
            if (s.mode == 0 || playChannels < 2) {
                const float g = std::pow(10.0f, s.gain_dB / 20.0f);
                for (int i = 0; i < count; ++i)
                    blockOut[i * stride + outputOffset] = g * left[i];
            } else {
                float gainDb = s.gain_dB;
                if (s.reference)
                    gainDb += s.reference_gain_dB;
                const float g = std::pow(10.0f, gainDb / 20.0f);
                const float* l = left;
                const float* r = right;
                // The headphone chain runs on while the reference plays the
                // unprocessed pair, so that switching back is seamless.
                if (s.mode == 1) {
                    if (s.reference) {
                        std::memcpy(referenceBuffer[0], left, sizeof(float) * static_cast<size_t>(count));
                        std::memcpy(referenceBuffer[1], right, sizeof(float) * static_cast<size_t>(count));
                    }
                    if (processHeadphoneChain(s, qly_signal_buffer, qly_signal_buffer + count, count,
                                              headphoneBuffer[0], headphoneBuffer[1])) {
                        l = s.reference ? referenceBuffer[0] : headphoneBuffer[0];
                        r = s.reference ? referenceBuffer[1] : headphoneBuffer[1];
                    }
                }
                if (s.bin_LR_swap)
                    std::swap(l, r);
                for (int i = 0; i < count; ++i) {
                    blockOut[i * stride + outputOffset] = g * l[i];
                    blockOut[i * stride + outputOffset + 1] = g * r[i];
                }
            }
        }
        // The fade works on the playback channels; the offset channels stay silent.
        if (noise_fade_gain.load(std::memory_order_acquire) < 1.0f) {
            if (outputOffset == 0) {
                applyFade(noise_fade_gain, noise_fade_step, blockOut, count, playChannels);
            } else {
                for (int i = 0; i < count; ++i)
                    applyFade(noise_fade_gain, noise_fade_step, blockOut + i * stride + outputOffset, 1,
                              playChannels);
            }
        }
        // Stereo playback with the binaural render: the block goes to the
        // loudspeaker renderer's input instead of the sound card. Without it
        // the balanced pair plays, whatever renderer is left.
        if (s.mode == 2 && s.save_binaural && divertToSpeakerRenderer(blockOut, count, stride))
            std::memset(blockOut, 0, sizeof(float) * static_cast<size_t>(count) * static_cast<size_t>(stride));
        done += count;
    }
}

int QLYDelegate::noiseCallback(const void* input, void* output, unsigned long frameCount,
                               const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData)
{
    FlushDenormals flush;
    auto* ctx = static_cast<playrec_context*>(userData);
    if (output == nullptr || ctx == nullptr)
        return paContinue;
    noiseSnapshot.try_read(lastSnapshot);
    const int rec = ctx->rec_channels;
    renderNoiseBlock(lastSnapshot, static_cast<const float*>(input), rec + ctx->input_offset, ctx->input_offset, rec,
                     static_cast<float*>(output), static_cast<int>(frameCount), ctx->play_channels,
                     ctx->output_offset);
    return paContinue;
}
