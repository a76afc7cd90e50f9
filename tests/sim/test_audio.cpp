// The simulated sound card and room, driven through the PortAudio calls.
#include "zor_sim.h"
#include "zor_sim_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace sa = zorsim::audio;

namespace {

// Sample rate of every stream here; delays are written as frames over it, so 100 / kRate is a
// delay of exactly 100 frames.
constexpr double kRate = 48000;

// Plays `play` on output channel 0 and records input channel 0.
struct Loop {
    // Samples for output channel 0; once out_pos passes its end, the callback writes silence.
    std::vector<float> play;
    // Input channel 0 only, one sample per frame in arrival order, so an index into it is the
    // stream's input frame number.
    std::vector<float> rec;
    // Frame position in play, kept across callbacks; Switcher reads it to know which playback
    // frames the coming block covers.
    long out_pos = 0;
    // Channel counts the stream was opened with; they set the stride of the interleaved buffers,
    // and 0 leaves that side untouched.
    int in_ch = 0, out_ch = 0;
    // Atomic because the test thread reads it while the callback may still run; counts callbacks
    // that got a null input pointer.
    std::atomic<long> null_inputs{0};
    std::atomic<long> frames_seen{0};

    // Stream callback with the Loop as user data. Buffers are interleaved floats, so frame j of
    // channel c sits at j * channels + c. It always returns paContinue, so the stream runs until
    // the test stops or closes it.
    static int callback(const void *input, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *user)
    {
        auto *self = static_cast<Loop *>(user);
        if (self->in_ch > 0) {
            auto *in = static_cast<const float *>(input);
            for (unsigned long j = 0; j < frames; ++j)
                self->rec.push_back(in ? in[j * unsigned(self->in_ch)] : 0.0f);
            // A null input still appends a zero per frame, so rec keeps one entry per frame, and
            // the null is counted on its own.
            if (!in)
                ++self->null_inputs;
        }
        if (self->out_ch > 0) {
            auto *out = static_cast<float *>(output);
            // out_pos moves once per frame, not per sample; with out_ch 2, frame j puts
            // play[out_pos] at out[2j] and 0 at out[2j + 1].
            for (unsigned long j = 0; j < frames; ++j, ++self->out_pos)
                for (int c = 0; c < self->out_ch; ++c)
                    out[j * unsigned(self->out_ch) + unsigned(c)] =
                        c == 0 && self->out_pos < long(self->play.size()) ? self->play[size_t(self->out_pos)] : 0.0f;
        }
        // Added only after both buffers are handled, so once wait_frames sees a count, rec holds
        // at least that many frames.
        self->frames_seen += long(frames);
        return paContinue;
    }
};

// The zeroed struct leaves suggestedLatency 0 and no host-specific info; paFloat32 without
// paNonInterleaved gives the interleaved layout the callbacks index.
PaStreamParameters params(int device, int channels)
{
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = channels;
    p.sampleFormat = paFloat32;
    return p;
}

// Polls every millisecond for up to 60 s. An ASSERT in a void helper ends only the helper, so the
// calling test goes on with whatever frames arrived.
void wait_frames(const Loop &loop, long frames)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (loop.frames_seen.load() < frames && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(loop.frames_seen.load(), frames);
}

// A room whose every path is silent but the ones a test sets.
sa::Room quiet_room()
{
    // Two positions, as MicrophoneCanFollowStartsThroughThePositions relies on; the delays
    // default_room chose stay, only gains and reflections are cleared.
    sa::Room r = sa::default_room(2);
    for (auto &p : r.paths) {
        p.gain = 0;
        p.reflections.clear();
    }
    return r;
}

class SimAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulator is reset before PortAudio is initialised, so each test starts from the
        // full device list and an empty run log.
        sa::reset();
        sa::set_speed(0);
        sa::set_routing(sa::Routing::Schedule);
        // Tests that terminate PortAudio themselves count on this initialisation; TearDown only
        // resets the simulator.
        ASSERT_EQ(Pa_Initialize(), paNoError);
    }
    void TearDown() override { sa::reset(); }

    // Runs a duplex stream on device 0 until `frames` frames passed.
    sa::Run duplex(Loop &loop, long frames, unsigned long fpb = 256)
    {
        loop.in_ch = 2;
        loop.out_ch = 2;
        PaStreamParameters in = params(0, 2), out = params(0, 2);
        PaStream *s = nullptr;
        EXPECT_EQ(Pa_OpenStream(&s, &in, &out, kRate, fpb, paNoFlag, Loop::callback, &loop), paNoError);
        EXPECT_EQ(Pa_StartStream(s), paNoError);
        wait_frames(loop, frames);
        EXPECT_EQ(Pa_StopStream(s), paNoError);
        EXPECT_EQ(Pa_CloseStream(s), paNoError);
        // Each stream adds one run to the log, so the last entry is the run of the stream just
        // closed.
        return sa::runs().back();
    }
};

// Rounds a fractional arrival frame to its nearest sample (1100.4 reads index 1100); NaN outside
// the vector makes the EXPECT_NEAR fail instead of reading past the end.
double value_at(const std::vector<float> &v, double index)
{
    long i = std::lround(index);
    return i >= 0 && i < long(v.size()) ? v[size_t(i)] : NAN;
}

TEST_F(SimAudio, DuplexImpulseComesBackAtEachPathsDelayGainAndPolarity)
{
    sa::Room r = quiet_room();
    // path(position, connector): position 0 is the microphone channel 0 hears, and connector 0 is
    // where output 0 goes until the switch.
    r.path(0, 0).delay_s = 100 / kRate;
    r.path(0, 0).gain = -0.4;
    r.path(0, 0).reflections = {{400 / kRate, 0.125}};
    r.path(1, 3).delay_s = 37 / kRate;
    r.path(1, 3).gain = 0.75;
    ASSERT_EQ(sa::set_room(r), 0);
    // Connector 0 until frame 1100, then 3: the reflection of the first
    // impulse still arrives after the switch; the second impulse goes to 3.
    sa::set_schedule({{0, 0}, {1100, 3}});
    sa::set_microphone_position(1, 1);

    Loop loop;
    loop.play.assign(4000, 0.0f);
    loop.play[1000] = 1.0f;
    loop.play[2000] = 0.5f;
    sa::Run run = duplex(loop, 6000);

    ASSERT_GT(run.output_latency_frames, 0);
    // Arrival = played frame + delay in frames + output latency, which for the direct path is 1000
    // + 100 + latency.
    double a = sa::arrival_frame(run, 1000, run, 100 / kRate);
    double refl = sa::arrival_frame(run, 1000, run, 400 / kRate);
    EXPECT_DOUBLE_EQ(a, 1100 + double(run.output_latency_frames));
    EXPECT_NEAR(value_at(loop.rec, a), -0.4, 1e-6);
    EXPECT_NEAR(value_at(loop.rec, refl), 0.125, 1e-6);
    // The second impulse leaves after the switch, through connector 3, and path (0, 3) is silent,
    // so channel 0 hears nothing at its arrival.
    EXPECT_NEAR(value_at(loop.rec, sa::arrival_frame(run, 2000, run, 100 / kRate)), 0.0, 1e-6);

    // Channel 1 hears position 1, where only connector 3 sounds.
    std::vector<float> ch1;
    // rec holds only channel 0; the run keeps the full interleaved input, whose odd indices are
    // channel 1.
    for (size_t i = 1; i < run.input.size(); i += 2)
        ch1.push_back(run.input[i]);
    // 0.5 played through path (1, 3) with gain 0.75 arrives as 0.375.
    EXPECT_NEAR(value_at(ch1, sa::arrival_frame(run, 2000, run, 37 / kRate)), 0.375, 1e-6);
    double energy = 0;
    for (float v : ch1)
        energy += double(v) * v;
    // One sample of 0.375 is the only energy at position 1, since path (1, 0) is silent.
    EXPECT_NEAR(energy, 0.375 * 0.375, 1e-6);

    // Everything else is silence, and the routing log shows the switch.
    double total = 0;
    for (float v : loop.rec)
        total += double(v) * v;
    // 0.16 + 0.015625: the reflection left through connector 0 before the switch and still arrives
    // after it.
    EXPECT_NEAR(total, 0.4 * 0.4 + 0.125 * 0.125, 1e-6);
    // The log starts with the initial connector at frame 0, then the switch at 1100.
    ASSERT_EQ(run.routing.size(), 2u);
    EXPECT_EQ(run.routing[1].frame, 1100);
    EXPECT_EQ(run.routing[1].connector, 3);
    // Every output channel is captured.
    ASSERT_GE(run.output.size(), 4000u);
    // Output frame 1000 sits at interleaved index 2000; channel 1 is 0 because the callback writes
    // silence to every channel but 0.
    EXPECT_EQ(run.output[2 * 1000], 1.0f);
    EXPECT_EQ(run.output[2 * 1000 + 1], 0.0f);
}

TEST_F(SimAudio, DevicesMeasurementModeChoosesTheLoudspeaker)
{
    zorsim::reset();
    // With Device routing, the connector follows what is written to the simulated device, so the
    // schedule is not used here.
    sa::set_routing(sa::Routing::Device);
    sa::Room r = quiet_room();
    r.path(0, 0).delay_s = 50 / kRate;
    r.path(0, 0).gain = 0.25;
    r.path(0, 5).delay_s = 80 / kRate;
    r.path(0, 5).gain = -0.5;
    ASSERT_EQ(sa::set_room(r), 0);
    auto set_mode = [](int mode) { return zorsim::set_param(0, 4, -1, {uint8_t(mode), 0}); };
    ASSERT_TRUE(set_mode(2));

    // The player switches the device as it goes: connector 5 from its
    // 3000th frame, normal mode (nothing routed) from its 5000th.
    struct Switcher : Loop {
        static int cb(const void *in, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *t,
                      PaStreamCallbackFlags f, void *user)
        {
            auto *self = static_cast<Switcher *>(user);
            // With 500-frame blocks the block starting at 2500 ends at 3000, so the switch is made
            // in that callback, and the log shows frame 2500, not 3000; likewise 4500 for 5000.
            long end = self->out_pos + long(frames);
            if (self->out_pos < 3000 && end >= 3000)
                zorsim::set_param(0, 4, -1, {7, 0});
            if (self->out_pos < 5000 && end >= 5000)
                zorsim::set_param(0, 4, -1, {0, 0});
            // The parameter changes come before the block is written, so they hold from the
            // block's first frame on.
            return Loop::callback(in, out, frames, t, f, user);
        }
    } loop;
    loop.in_ch = loop.out_ch = 1;
    loop.play.assign(8000, 0.0f);
    loop.play[2000] = loop.play[4000] = loop.play[6000] = 1.0f;
    PaStreamParameters in = params(0, 1), out = params(0, 1);
    PaStream *s = nullptr;
    ASSERT_EQ(Pa_OpenStream(&s, &in, &out, kRate, 500, paNoFlag, Switcher::cb, &loop), paNoError);
    ASSERT_EQ(Pa_StartStream(s), paNoError);
    wait_frames(loop, 9000);
    ASSERT_EQ(Pa_CloseStream(s), paNoError);
    sa::Run run = sa::runs().back();

    EXPECT_NEAR(value_at(loop.rec, sa::arrival_frame(run, 2000, run, 50 / kRate)), 0.25, 1e-6);
    EXPECT_NEAR(value_at(loop.rec, sa::arrival_frame(run, 4000, run, 80 / kRate)), -0.5, 1e-6);
    double total = 0;
    for (float v : loop.rec)
        total += double(v) * v;
    EXPECT_NEAR(total, 0.25 * 0.25 + 0.5 * 0.5, 1e-6); // nothing from the third impulse
    ASSERT_EQ(run.routing.size(), 3u);
    EXPECT_EQ(run.routing[1].frame, 2500);
    EXPECT_EQ(run.routing[1].connector, 5);
    EXPECT_EQ(run.routing[2].frame, 4500);
    EXPECT_EQ(run.routing[2].connector, -1);
}

TEST_F(SimAudio, MicrophoneCanFollowStartsThroughThePositions)
{
    // Delays stay as default_room set them; only the two gains differ, so each peak tells which
    // position was heard.
    sa::Room r = quiet_room(); // two positions
    r.path(0, 0).gain = 0.25;
    r.path(1, 0).gain = 0.5;
    ASSERT_EQ(sa::set_room(r), 0);
    // Each stream start moves the microphone on, wrapping after the second position: three runs
    // hear 0.25, 0.5, 0.25.
    sa::set_microphone_follows_starts(true);
    std::vector<double> peaks;
    for (int k = 0; k < 3; ++k) {
        Loop loop;
        loop.play.assign(1000, 0.0f);
        loop.play[100] = 1.0f;
        duplex(loop, 3000);
        peaks.push_back(*std::max_element(loop.rec.begin(), loop.rec.end()));
    }
    EXPECT_EQ(peaks, (std::vector<double>{0.25, 0.5, 0.25}));
}

TEST_F(SimAudio, FractionalDelayKeepsGainAndPhaseOfTheBand)
{
    sa::Room r = quiet_room();
    r.path(0, 0).delay_s = 200.37 / kRate;
    r.path(0, 0).gain = 0.8;
    ASSERT_EQ(sa::set_room(r), 0);
    Loop loop;
    loop.play.assign(2000, 0.0f);
    loop.play[500] = 1.0f;
    // fpb 0 lets the simulator pick the block size; the result does not depend on it.
    sa::Run run = duplex(loop, 4000, 0);

    // base is where a delay of a whole 200 frames would put the impulse, so the remaining 0.37
    // must show as phase.
    double base = sa::arrival_frame(run, 500, run, 200 / kRate);
    for (double f : {0.02, 0.1, 0.25, 0.35}) {
        std::complex<double> x = 0;
        for (size_t n = 0; n < loop.rec.size(); ++n)
            x += double(loop.rec[n]) * std::polar(1.0, -2 * M_PI * f * (double(n) - base));
        EXPECT_NEAR(std::abs(x), 0.8, 0.01) << f;
        EXPECT_NEAR(-std::arg(x) / (2 * M_PI * f), 0.37, 0.01) << f;
    }
}

// Amplitude of the component at `hz` in v[from, from + n).
double amplitude(const std::vector<float> &v, size_t from, size_t n, double hz)
{
    std::complex<double> x = 0;
    for (size_t i = 0; i < n; ++i)
        x += double(v[from + i]) * std::polar(1.0, -2 * M_PI * hz / kRate * double(i));
    return 2 * std::abs(x) / double(n);
}

TEST_F(SimAudio, BandLimitDistortionNoiseAndClippingColourTheRecording)
{
    const double g = 0.5;
    auto sine = [](double amp, double hz) {
        std::vector<float> v(48000);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(amp * std::sin(2 * M_PI * hz / kRate * double(i)));
        return v;
    };
    sa::Room r = quiet_room();
    r.path(0, 0).gain = g;

    // A 2 kHz band limit passes 500 Hz and stops 8 kHz.
    r.path(0, 0).band_limit_hz = 2000;
    ASSERT_EQ(sa::set_room(r), 0);
    Loop low, high;
    low.play = sine(0.5, 500);
    high.play = sine(0.5, 8000);
    duplex(low, 40000);
    duplex(high, 40000);
    // The 0.1 s window start skips the beginning of the recording, before the sine has come
    // through.
    EXPECT_NEAR(amplitude(low.rec, 4800, 24000, 500), 0.5 * g, 0.005);
    EXPECT_LT(amplitude(high.rec, 4800, 24000, 8000), 1e-4);

    // The loudspeaker's x + h2 x^2 + h3 x^3 adds a 2nd and a 3rd harmonic.
    r.path(0, 0).band_limit_hz = 0;
    r.speakers[0] = {0.1, 0.2};
    ASSERT_EQ(sa::set_room(r), 0);
    Loop dist;
    dist.play = sine(0.5, 1000);
    duplex(dist, 40000);
    // For x = 0.5 sin: x^2 gives 0.125 at 2f, x^3 gives 0.125·0.75 at f and 0.125·0.25 at 3f, each
    // scaled by its coefficient and then by the path gain.
    EXPECT_NEAR(amplitude(dist.rec, 4800, 24000, 1000), g * (0.5 + 0.2 * 0.125 * 0.75), 1e-4);
    EXPECT_NEAR(amplitude(dist.rec, 4800, 24000, 2000), g * 0.1 * 0.125, 1e-4);
    EXPECT_NEAR(amplitude(dist.rec, 4800, 24000, 3000), g * 0.2 * 0.125 * 0.25, 1e-4);

    // Noise at its level; clipping at its level.
    r.speakers[0] = {};
    r.noise_dbfs = -60;
    r.clip = true;
    r.clip_level = 0.8;
    // Gain 4 makes the impulse 4.0, far over the 0.8 clip level, so the peak must be exactly the
    // clip level.
    r.path(0, 0).gain = 4;
    ASSERT_EQ(sa::set_room(r), 0);
    Loop noisy;
    noisy.play.assign(20000, 0.0f);
    noisy.play[10000] = 1.0f;
    duplex(noisy, 40000);
    double sum = 0;
    for (size_t i = 0; i < 8000; ++i)
        sum += double(noisy.rec[i]) * noisy.rec[i];
    // -60 dBFS is an RMS of 10^(-3) = 0.001, measured over the first 8000 frames, long before the
    // impulse at 10000.
    EXPECT_NEAR(std::sqrt(sum / 8000), 0.001, 0.0001);
    float peak = 0;
    for (float v : noisy.rec)
        peak = std::max(peak, v);
    EXPECT_FLOAT_EQ(peak, 0.8f);
}

TEST_F(SimAudio, SeparateStreamsShowTheInputDevicesDriftAndStartOffset)
{
    // Output on "Sim USB Audio" (exact clock), input on "Sim Measurement Mic" (+40 ppm).
    sa::Room r = quiet_room();
    r.path(0, 0).delay_s = 0.01;
    r.path(0, 0).gain = 0.5;
    ASSERT_EQ(sa::set_room(r), 0);

    Loop player, recorder;
    player.out_ch = 1;
    recorder.in_ch = 1;
    // Impulses every 24000 frames (0.5 s), 20 of them, each 100 frames into its period.
    const long period = 24000, count = 20;
    player.play.assign(size_t(period * count), 0.0f);
    for (long k = 0; k < count; ++k)
        player.play[size_t(k * period + 100)] = 1.0f;

    PaStreamParameters in = params(1, 1), out = params(0, 1);
    PaStream *si = nullptr, *so = nullptr;
    ASSERT_EQ(Pa_OpenStream(&si, &in, nullptr, kRate, 512, paNoFlag, Loop::callback, &recorder), paNoError);
    ASSERT_EQ(Pa_OpenStream(&so, nullptr, &out, kRate, 0, paNoFlag, Loop::callback, &player), paNoError);
    const double before = Pa_GetStreamTime(si); // nothing runs yet: the clock stands still
    ASSERT_EQ(Pa_StartStream(si), paNoError);
    ASSERT_EQ(Pa_StartStream(so), paNoError);
    wait_frames(player, period * count + 2000);
    ASSERT_EQ(Pa_CloseStream(so), paNoError);
    ASSERT_EQ(Pa_CloseStream(si), paNoError);

    auto runs = sa::runs();
    ASSERT_EQ(runs.size(), 2u);
    const sa::Run &ri = runs[0], &ro = runs[1];
    EXPECT_NEAR(sa::drift_ppm(ri, ro), 40, 1e-6);
    EXPECT_NEAR(ri.start_time_s - before, 0.0031, 1e-9); // the mic's start offset

    // Each impulse arrives where the clocks say (to a tenth of a frame), and the
    // spacing of the arrivals shows the drift.
    std::vector<double> found;
    for (long k = 0; k < count; ++k) {
        // Converts the output run's played frame through both runs' clocks into the input run's
        // frame, adding the 10 ms path.
        double expect = sa::arrival_frame(ro, double(k * period + 100), ri, 0.01);
        long c = std::lround(expect);
        // The ±40-sample window around the expected arrival must lie inside the recording.
        ASSERT_GT(c, 40);
        ASSERT_LT(c + 40, long(recorder.rec.size()));
        // Arrival time from the phase of the recorded pulse at a low frequency.
        std::complex<double> x = 0;
        const double f = 0.05;
        for (long n = c - 40; n <= c + 40; ++n)
            x += double(recorder.rec[size_t(n)]) * std::polar(1.0, -2 * M_PI * f * double(n - c));
        EXPECT_NEAR(std::abs(x), 0.5, 0.01) << k;
        // An impulse at c + δ gives phase -2πfδ, so c - arg / (2πf) is its fractional position; f
        // = 0.05 keeps the pulse's phase well inside ±π for δ under 10.
        double peak = double(c) - std::arg(x) / (2 * M_PI * f);
        EXPECT_NEAR(peak, expect, 0.01) << k;
        found.push_back(peak);
    }
    // Nineteen spacings, each nominally 24000 frames; at +40 ppm each is 24000.96, so the ratio
    // less 1, times 1e6, is 40.
    double ppm = ((found.back() - found.front()) / double(period * (count - 1)) - 1) * 1e6;
    EXPECT_NEAR(ppm, 40, 0.05);
}

TEST_F(SimAudio, CallbacksKeepPaceWithTheSpeedFactor)
{
    for (double speed : {1.0, 4.0}) {
        sa::set_speed(speed);
        Loop loop;
        loop.out_ch = 1;
        PaStreamParameters out = params(0, 1);
        PaStream *s = nullptr;
        ASSERT_EQ(Pa_OpenStream(&s, nullptr, &out, kRate, 480, paNoFlag, Loop::callback, &loop), paNoError);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(Pa_StartStream(s), paNoError);
        // At speed 4 the 0.5 s of audio must take at least 0.125 s, less 5 ms slack.
        wait_frames(loop, 24000); // 0.5 s of audio
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(Pa_CloseStream(s), paNoError);
        // Never ahead of its clock: a block's callback comes once the clock
        // has reached the block's end. Behind it, on a loaded machine, by any
        // amount.
        EXPECT_GE(took, 0.5 / speed - 0.005) << speed;
    }
}

TEST_F(SimAudio, VariableBlocksStayWithinTheirBoundsWhenTheSizeIsLeftOpen)
{
    sa::Blocks b;
    // variable only applies to streams that leave their size open; the 333-frame stream below
    // still gets a fixed size.
    b.variable = true;
    b.min_frames = 60;
    b.max_frames = 700;
    sa::set_blocks(b);
    Loop loop;
    sa::Run run = duplex(loop, 48000, 0);
    EXPECT_GE(run.min_block, 60);
    EXPECT_LE(run.max_block, 700);
    EXPECT_LT(run.min_block, run.max_block);
    // Output latency follows the largest block: 700 + kMaxKernelHalfWidth + 8.
    EXPECT_EQ(run.output_latency_frames, 700 + sa::kMaxKernelHalfWidth + 8);
    // A stream that names its size gets it every time.
    Loop fixed;
    run = duplex(fixed, 4800, 333);
    EXPECT_EQ(run.min_block, 333);
    EXPECT_EQ(run.max_block, 333);
}

TEST_F(SimAudio, DeviceListOffersSameAndDifferentNamedPairsAndAShortDevice)
{
    // Six devices, indexes 0 to 5; index 6 returns null.
    ASSERT_EQ(Pa_GetDeviceCount(), 6);
    // One name shared by an input-only and an output-only device, which the last case opens
    // together with 8 channels each.
    EXPECT_STREQ(Pa_GetDeviceInfo(3)->name, Pa_GetDeviceInfo(4)->name);
    EXPECT_EQ(Pa_GetDeviceInfo(3)->maxOutputChannels, 0);
    EXPECT_EQ(Pa_GetDeviceInfo(4)->maxInputChannels, 0);
    EXPECT_EQ(Pa_GetDefaultInputDevice(), 0);
    EXPECT_EQ(Pa_GetHostApiInfo(Pa_GetDeviceInfo(5)->hostApi)->type, paJACK);
    EXPECT_EQ(Pa_GetDeviceInfo(6), nullptr);

    struct Case {
        int in_dev, in_ch, out_dev, out_ch;
        double rate;
        PaError expect;
    } cases[] = {
        {1, 2, -1, 0, kRate, paInvalidChannelCount}, // the mic has one input
        {0, 1, 5, 1, kRate, paBadIODeviceCombination}, // ALSA with JACK
        {0, 1, -1, 0, 12345, paInvalidSampleRate},
        {9, 1, -1, 0, kRate, paInvalidDevice},
        {3, 8, 4, 8, kRate, paNoError},
    };
    for (const Case &c : cases) {
        PaStreamParameters in = params(c.in_dev, c.in_ch), out = params(c.out_dev, c.out_ch);
        PaStream *s = nullptr;
        Loop loop;
        // A channel count of 0 passes no parameters for that side, so input-only cases open no
        // output.
        PaError e = Pa_OpenStream(&s, c.in_ch ? &in : nullptr, c.out_ch ? &out : nullptr, c.rate, 0, paNoFlag,
                                  Loop::callback, &loop);
        EXPECT_EQ(e, c.expect) << c.in_dev << "/" << c.out_dev;
        if (e == paNoError) {
            EXPECT_EQ(Pa_CloseStream(s), paNoError);
        }
    }
    // Failed opens leave no stream behind, and every opened one was closed.
    EXPECT_EQ(sa::open_streams(), 0);
}

TEST_F(SimAudio, InjectedFaultsReachTheCaller)
{
    Loop loop;
    loop.in_ch = 1;
    PaStreamParameters in = params(0, 1);
    PaStream *s = nullptr;

    // Only the next open fails; the open after it succeeds with the same arguments.
    sa::fail_next_open(paDeviceUnavailable);
    EXPECT_EQ(Pa_OpenStream(&s, &in, nullptr, kRate, 64, paNoFlag, Loop::callback, &loop), paDeviceUnavailable);
    ASSERT_EQ(Pa_OpenStream(&s, &in, nullptr, kRate, 64, paNoFlag, Loop::callback, &loop), paNoError);
    sa::fail_next_start(paUnanticipatedHostError);
    EXPECT_EQ(Pa_StartStream(s), paUnanticipatedHostError);
    // A failed start leaves the stream stopped, so it can be started again below.
    EXPECT_EQ(Pa_IsStreamStopped(s), 1);

    // Blocks 0 and 5 reach the callback with a null input; 10 blocks of 64 frames include both,
    // giving 2 nulls and 2 missing blocks.
    sa::drop_input_blocks({0, 5});
    ASSERT_EQ(Pa_StartStream(s), paNoError);
    EXPECT_EQ(Pa_StartStream(s), paStreamIsNotStopped);
    wait_frames(loop, 64 * 10);
    EXPECT_EQ(Pa_StopStream(s), paNoError);
    EXPECT_EQ(Pa_StopStream(s), paStreamIsStopped);
    EXPECT_EQ(loop.null_inputs.load(), 2);
    EXPECT_EQ(sa::runs().back().missing_input_blocks, 2);
    EXPECT_EQ(Pa_CloseStream(s), paNoError);

    // The mic vanishes at the next restart; indexes after it move down.
    sa::remove_device_at_restart("Sim Measurement Mic");
    // The removal waits for the next initialisation, so the count stays 6 until then.
    EXPECT_EQ(Pa_GetDeviceCount(), 6);
    ASSERT_EQ(Pa_Terminate(), paNoError);
    sa::fail_next_initialize(paInternalError);
    EXPECT_EQ(Pa_Initialize(), paInternalError);
    // A failed initialisation leaves PortAudio uninitialised, so the count returns the error code.
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
    ASSERT_EQ(Pa_Initialize(), paNoError);
    ASSERT_EQ(Pa_GetDeviceCount(), 5);
    // Headphones moved from index 2 to 1 as the mic at 1 vanished.
    EXPECT_STREQ(Pa_GetDeviceInfo(1)->name, "Sim Headphones");
}

TEST_F(SimAudio, CompletedStreamIsInactiveUntilStoppedAndTerminateClosesStreams)
{
    struct Once {
        std::atomic<int> calls{0}, finished{0};
        static int cb(const void *, void *, unsigned long, const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags,
                      void *user)
        {
            // The third call returns paComplete, which ends the stream without a stop call.
            return ++static_cast<Once *>(user)->calls >= 3 ? paComplete : paContinue;
        }
        static void done(void *user) { ++static_cast<Once *>(user)->finished; }
    } once;
    PaStreamParameters out = params(0, 2);
    PaStream *s = nullptr;
    ASSERT_EQ(Pa_OpenStream(&s, nullptr, &out, kRate, 64, paNoFlag, Once::cb, &once), paNoError);
    ASSERT_EQ(Pa_SetStreamFinishedCallback(s, Once::done), paNoError);
    ASSERT_EQ(Pa_StartStream(s), paNoError);
    // No timeout: the loop relies on the finished callback coming.
    while (once.finished.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(once.calls.load(), 3);
    EXPECT_EQ(Pa_IsStreamActive(s), 0);
    // A completed stream is inactive but not stopped until Pa_StopStream; stopping it does not
    // call the finished callback again.
    EXPECT_EQ(Pa_IsStreamStopped(s), 0);
    EXPECT_EQ(Pa_StopStream(s), paNoError);
    EXPECT_EQ(Pa_IsStreamStopped(s), 1);
    EXPECT_EQ(once.finished.load(), 1);

    // Restarting runs it again; terminating closes it.
    ASSERT_EQ(Pa_StartStream(s), paNoError);
    ASSERT_EQ(Pa_Terminate(), paNoError);
    EXPECT_EQ(sa::open_streams(), 0);
    // Each start makes a run, so the restart adds the second; Pa_Terminate closes the stream it
    // left running.
    EXPECT_EQ(sa::runs().size(), 2u);
    EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized);
}

TEST_F(SimAudio, ACallbackWritingIntoItsInputIsCounted)
{
    struct Scribbler {
        static int cb(const void *input, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                      PaStreamCallbackFlags, void *user)
        {
            if (input)
                const_cast<float *>(static_cast<const float *>(input))[0] = 42.0f;
            *static_cast<std::atomic<long> *>(user) += long(frames);
            return paContinue;
        }
    };
    std::atomic<long> frames{0};
    PaStreamParameters in = params(0, 1);
    PaStream *s = nullptr;
    ASSERT_EQ(Pa_OpenStream(&s, &in, nullptr, kRate, 64, paNoFlag, Scribbler::cb, &frames), paNoError);
    ASSERT_EQ(Pa_StartStream(s), paNoError);
    while (frames.load() < 64 * 4)
        std::this_thread::yield();
    ASSERT_EQ(Pa_CloseStream(s), paNoError);
    sa::Run run = sa::runs().back();
    // One write per callback, so the counts match; at least 4 callbacks of 64 frames passed.
    EXPECT_EQ(run.input_buffer_writes, run.callbacks);
    EXPECT_GE(run.callbacks, 4);
}

} // namespace
