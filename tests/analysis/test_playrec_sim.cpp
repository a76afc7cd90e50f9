// The play-and-record layer on the simulated sound card and room: recordings
// give back the room's delays, gains and the injected clock drift; failures
// are reported with their messages and leave nothing open.
#include "playrec.h"
#include "zor_sim_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sim = zorsim::audio;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 256;

// Devices of the simulator's default list.
constexpr int kUsbAudio = 0;    // 2 in, 2 out
constexpr int kMic = 1;         // 1 in, own clock +40 ppm, starts late
constexpr int kHeadphones = 2;  // 2 out

void fast_sleep(int ms) { Pa_Sleep(ms); }  // scaled by the simulator's speed

class PlayrecSim : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    sim::set_speed(0);
    sim::set_routing(sim::Routing::Schedule);
    playrec_set_sleep(fast_sleep);
    ASSERT_EQ(playrec_init(&ctx), 0);
  }
  void TearDown() override {
    playrec_stop(&ctx);
    playrec_terminate(&ctx);
    playrec_set_sleep(nullptr);
    sim::reset();
  }

  // Waits in 10 ms steps (through the layer's clock) until done.
  bool wait_done(int max_steps = 20000) {
    for (int i = 0; i < max_steps; ++i)
      if (playrec_wait(&ctx, 10)) return true;
    return false;
  }

  // Index of the largest absolute sample of one channel in frames [from, to).
  long peak(int channel, long from, long to) const {
    long best = from;
    for (long f = from; f < to; ++f)
      if (std::fabs(ctx.rec_buffer[f * ctx.rec_channels + channel]) >
          std::fabs(ctx.rec_buffer[best * ctx.rec_channels + channel]))
        best = f;
    return best;
  }

  playrec_context ctx;
};

struct DuplexCase {
  const char *name;
  std::vector<long> dropped_callbacks;
};

// One click per loudspeaker, each loudspeaker driven in turn: every click comes
// back after its path's delay with its path's gain, at both microphones.
TEST_F(PlayrecSim, DuplexRecordingGivesBackTheRoomDelaysAndGains) {
  constexpr int kSpeakers = 4, kSegment = 4800, kPreroll = 10 * kBlock;
  const DuplexCase cases[] = {
      {"every block", {}},
      // Blocks 20 and 21 fall into the silence after the first click.
      {"two blocks without input buffer", {20, 21}},
  };
  for (const DuplexCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::ScheduleEntry> schedule{{0, -1}};
    for (int k = 0; k < kSpeakers; ++k) schedule.push_back({kPreroll + long(k) * kSegment, k});
    sim::set_schedule(schedule);
    sim::set_microphone_position(1, 1);
    if (!c.dropped_callbacks.empty()) sim::drop_input_blocks(c.dropped_callbacks);

    std::vector<float> clicks(size_t(kSpeakers) * kSegment, 0.0f);
    for (int k = 0; k < kSpeakers; ++k) clicks[size_t(k) * kSegment] = 1.0f;
    playrec_set_devices(&ctx, kUsbAudio, kUsbAudio);
    ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, clicks.data(), int(clicks.size()), 1, kRate, 0.0f), 0);
    ASSERT_EQ(playrec_setup_recording(&ctx, -1, 2, 0, 0, kRate), 0);
    ASSERT_EQ(playrec_start_stream(&ctx, kBlock, kPreroll), 0);
    ASSERT_TRUE(wait_done());
    ASSERT_EQ(playrec_stop(&ctx), 0);
    EXPECT_EQ(sim::open_streams(), 0);

    const std::vector<sim::Run> runs = sim::runs();
    ASSERT_FALSE(runs.empty());
    const sim::Run &run = runs.back();
    EXPECT_EQ(run.input_buffer_writes, 0) << "the callback wrote into PortAudio's input buffer";
    EXPECT_EQ(run.missing_input_blocks, long(c.dropped_callbacks.size()));
    EXPECT_EQ(ctx.input_dropouts.load(), uint32_t(c.dropped_callbacks.size()));
    for (long cb : c.dropped_callbacks)
      for (long f = (cb - kPreroll / kBlock) * kBlock; f < (cb + 1 - kPreroll / kBlock) * kBlock; ++f)
        ASSERT_EQ(ctx.rec_buffer[f * 2], 0.0f) << "frame " << f;

    const sim::Room room = sim::room();
    for (int position = 0; position < 2; ++position) {
      for (int k = 0; k < kSpeakers; ++k) {
        const sim::Path &path = room.path(position, k);
        const double expected =
            sim::arrival_frame(run, kPreroll + double(k) * kSegment, run, path.delay_s) - kPreroll;
        const long got = peak(position, long(k) * kSegment, long(k + 1) * kSegment);
        EXPECT_NEAR(double(got), expected, 0.5) << "position " << position << ", loudspeaker " << k;
        EXPECT_NEAR(ctx.rec_buffer[got * 2 + position], path.gain, 1e-4)
            << "position " << position << ", loudspeaker " << k;
      }
    }
  }
}

// Playback on one card, recording on another whose clock runs 40 ppm fast:
// the double-length recording gives the drift, and after the correction the
// loudspeakers' delays differ as their paths do.
TEST_F(PlayrecSim, TwoStreamRecordingGivesBackTheDriftAndTheRoomDelays) {
  constexpr int kSpeakers = 4, kSegment = 25000, kPreroll = 4 * kBlock, kBurst = 8000;
  std::vector<sim::ScheduleEntry> schedule{{0, -1}};
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < kSpeakers; ++k)
      schedule.push_back({kPreroll + long(pass * kSpeakers + k) * kSegment, k});
  sim::set_schedule(schedule);

  // Each segment: a click, then a noise burst, then silence.
  std::vector<float> excitation(size_t(kSpeakers) * kSegment, 0.0f);
  uint32_t s = 3;
  for (int k = 0; k < kSpeakers; ++k) {
    float *seg = excitation.data() + size_t(k) * kSegment;
    seg[0] = 1.0f;
    for (int i = 200; i < 200 + kBurst; ++i) {
      s = s * 1664525u + 1013904223u;
      seg[i] = 0.2f * float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23);
    }
  }
  playrec_set_devices(&ctx, kMic, kUsbAudio);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, excitation.data(), int(excitation.size()), 1, kRate, 0.0f), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, PLAYREC_SEPARATE_STREAMS | PLAYREC_DOUBLE_LENGTH, kRate), 0);
  ASSERT_EQ(ctx.rec_frames, 2 * kSpeakers * kSegment);
  ASSERT_EQ(playrec_start_stream(&ctx, 0, kPreroll), 0);
  EXPECT_EQ(sim::open_streams(), 2);
  ASSERT_TRUE(wait_done());
  ASSERT_EQ(playrec_stop(&ctx), 0);
  EXPECT_EQ(ctx.input_dropouts.load(), 0u);

  const std::vector<sim::Run> runs = sim::runs();
  ASSERT_EQ(runs.size(), 2u);
  const sim::Run &in = runs[0].input_channels > 0 ? runs[0] : runs[1];
  const sim::Run &out = runs[0].input_channels > 0 ? runs[1] : runs[0];
  const double drift = sim::drift_ppm(in, out);
  ASSERT_NEAR(drift, 40.0, 1e-6);

  float err = 0, ppm = 0, ms = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(playrec_correct_time_drift(&ctx, kSegment, &err, &ppm, &ms), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // A recording clock that runs fast delays the second pass: the lag is
  // negative, and so is the drift reported.
  EXPECT_EQ(ppm, -std::round(drift)) << printed;
  EXPECT_FLOAT_EQ(ms, -0.1f);
  EXPECT_LT(err, -20.0f);

  const sim::Room room = sim::room();
  const long first = peak(0, 0, kSegment);
  for (int k = 1; k < kSpeakers; ++k) {
    const double expected = (room.path(0, k).delay_s - room.path(0, 0).delay_s) * kRate;
    const long got = peak(0, long(k) * kSegment, long(k + 1) * kSegment) - long(k) * kSegment - first;
    EXPECT_NEAR(double(got), expected, 1.0) << "loudspeaker " << k;
  }
}

// The engine sets up once and starts once per microphone position: each
// start runs the handshake again, so every recording lines up alike.
TEST_F(PlayrecSim, EveryStartOfSeparateStreamsRepeatsTheHandshake) {
  std::vector<float> click(4800, 0.0f);
  click[0] = 1.0f;
  playrec_set_devices(&ctx, kUsbAudio, kUsbAudio);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, click.data(), int(click.size()), 1, kRate, 0.0f), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, PLAYREC_SEPARATE_STREAMS, kRate), 0);
  long arrival[2];
  for (long &at : arrival) {
    ASSERT_EQ(playrec_start_stream(&ctx, kBlock, 0), 0);
    ASSERT_TRUE(wait_done());
    ASSERT_EQ(playrec_stop(&ctx), 0);
    at = peak(0, 0, 4800);
    EXPECT_GT(std::fabs(ctx.rec_buffer[at]), 0.4f);
  }
  EXPECT_EQ(arrival[1], arrival[0]);
}

struct ChannelCase {
  const char *name;
  int input_device, output_device, rec_channels, input_offset;
  const char *message;
};

TEST_F(PlayrecSim, DevicesWithTooFewChannelsAreRefusedBeforeOpening) {
  const ChannelCase cases[] = {
      {"no inputs", kHeadphones, kHeadphones, 1, 0,
       "Device does not support enough input channels!\n  (maxInputChannels = 0)\n"},
      {"offset beyond the inputs", kUsbAudio, kUsbAudio, 2, 1,
       "Device does not support enough input channels!\n  (maxInputChannels = 2)\n"},
      {"no outputs", kMic, kMic, 1, 0, "Device does not support enough output channels!\n  (maxOutputChannels = 0)\n"},
  };
  const std::vector<float> tone(480, 0.1f);
  for (const ChannelCase &c : cases) {
    SCOPED_TRACE(c.name);
    playrec_set_devices(&ctx, c.input_device, c.output_device);
    ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, tone.data(), 480, 1, kRate, 0.0f), 0);
    ASSERT_EQ(playrec_setup_recording(&ctx, -1, c.rec_channels, c.input_offset, 0, kRate), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(playrec_start(&ctx, kBlock), PLAYREC_ERR_BUSY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(sim::runs().empty());
    EXPECT_EQ(sim::open_streams(), 0);
  }
  playrec_set_devices(&ctx, 99, kUsbAudio);
  EXPECT_EQ(playrec_start(&ctx, kBlock), PLAYREC_ERR_BUSY);
}

struct FailureCase {
  const char *name;
  void (*inject)(PaError);
  PaError error;
  int separate;
};

// A failed open or start prints PortAudio's error, returns it and leaves no
// stream open, so that the next set-up is not refused.
TEST_F(PlayrecSim, OpenAndStartFailuresAreReportedAndLeaveNothingOpen) {
  const FailureCase cases[] = {
      {"open, one stream", sim::fail_next_open, paInvalidSampleRate, 0},
      {"start, one stream", sim::fail_next_start, paDeviceUnavailable, 0},
      {"open, two streams", sim::fail_next_open, paInvalidSampleRate, 1},
      {"start, two streams", sim::fail_next_start, paDeviceUnavailable, 1},
  };
  const std::vector<float> tone(480, 0.1f);
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    playrec_set_devices(&ctx, kUsbAudio, kUsbAudio);
    ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, tone.data(), 480, 1, kRate, 0.0f), 0);
    ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, c.separate, kRate), 0);
    c.inject(c.error);
    testing::internal::CaptureStderr();
    EXPECT_EQ(playrec_start(&ctx, kBlock), c.error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "An error occured while using the portaudio stream\nError number: " + std::to_string(c.error) +
                  "\nError message: " + Pa_GetErrorText(c.error) + "\n");
    EXPECT_EQ(sim::open_streams(), 0);
    EXPECT_EQ(ctx.duplex_stream, nullptr);
    EXPECT_EQ(ctx.input_stream, nullptr);
    EXPECT_EQ(ctx.output_stream, nullptr);
  }
}

TEST_F(PlayrecSim, InitFailureIsReportedWithPortAudiosError) {
  playrec_context other;
  sim::fail_next_initialize(paInternalError);
  testing::internal::CaptureStderr();
  EXPECT_EQ(playrec_init(&other), paInternalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("An error occured while using the portaudio stream\nError number: -9986\nError message: ") +
                Pa_GetErrorText(paInternalError) + "\n");
}

// While a stream runs, nothing may free its buffers or terminate PortAudio
// under it; once stopped, the devices can be read anew.
TEST_F(PlayrecSim, RunningStreamBlocksSetUpAndRestart) {
  const std::vector<float> tone(size_t(kRate) * 60, 0.1f);
  playrec_set_devices(&ctx, kUsbAudio, kUsbAudio);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, tone.data(), int(tone.size()), 1, kRate, 0.0f), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, kRate), 0);
  sim::set_speed(1);
  ASSERT_EQ(playrec_start(&ctx, kBlock), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(playrec_setup_recording(&ctx, 0, 0, 0, 0, kRate), PLAYREC_ERR_BUSY);
  EXPECT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, 0, 0, kRate, 0.0f), PLAYREC_ERR_BUSY);
  EXPECT_EQ(playrec_restart(), PLAYREC_ERR_BUSY);
  EXPECT_EQ(playrec_start(&ctx, kBlock), PLAYREC_ERR_BUSY);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: playrec_setup_recording(): a stream is still open.\n"
            "Error: playrec_setup_playback_from_buffer(): a stream is still open.\n"
            "Error: playrec_restart(): a stream is still open.\n"
            "Error: playrec_start_stream(): a stream is still open.\n");
  EXPECT_EQ(ctx.play_frames, int(tone.size()));
  EXPECT_EQ(playrec_initialized.load(), 1);
  EXPECT_EQ(sim::open_streams(), 1);

  ASSERT_EQ(playrec_stop(&ctx), 0);
  EXPECT_EQ(ctx.done.load(), 1);
  EXPECT_EQ(sim::open_streams(), 0);

  // With a second context initialised too, the restart still reads the devices anew.
  playrec_context demo;
  ASSERT_EQ(playrec_init(&demo), 0);
  playrec_device_list in, out;
  ASSERT_EQ(playrec_list_devices(&in, &out), 0);
  const int outputs = out.count;
  sim::remove_device_at_restart("Sim Headphones");
  ASSERT_EQ(playrec_restart(), 0);
  EXPECT_EQ(playrec_initialized.load(), 1);
  ASSERT_EQ(playrec_list_devices(&in, &out), 0);
  EXPECT_EQ(out.count, outputs - 1);
  for (int i = 0; i < out.count; ++i) EXPECT_STRNE(out.entries[i].info->name, "Sim Headphones");
  EXPECT_EQ(playrec_terminate(&demo), 0);
  ASSERT_EQ(playrec_list_devices(&in, &out), 0) << "the other context's initialisation still holds";
  EXPECT_EQ(out.count, outputs - 1);
}

TEST_F(PlayrecSim, DeviceListsSortDevicesByDirection) {
  playrec_device_list in, out;
  ASSERT_EQ(playrec_list_devices(&in, &out), 0);
  const sim::DeviceList devices = sim::default_devices();
  int inputs = 0, outputs = 0;
  for (size_t i = 0; i < devices.devices.size(); ++i) {
    const sim::Device &d = devices.devices[i];
    if (d.max_inputs > 0) {
      ASSERT_LT(inputs, in.count);
      EXPECT_EQ(in.entries[inputs].index, int(i));
      EXPECT_EQ(in.entries[inputs].info->name, d.name);
      EXPECT_EQ(in.entries[inputs].host_api_type, int(devices.host_apis[size_t(d.host_api)].type));
      ++inputs;
    }
    if (d.max_outputs > 0) {
      ASSERT_LT(outputs, out.count);
      EXPECT_EQ(out.entries[outputs].index, int(i));
      ++outputs;
    }
  }
  EXPECT_EQ(in.count, inputs);
  EXPECT_EQ(out.count, outputs);
  EXPECT_EQ(in.default_device, devices.default_input);
  EXPECT_EQ(out.default_device, devices.default_output);
  EXPECT_EQ(in.entries[in.count].index, -1);
  EXPECT_EQ(in.entries[in.count].info, nullptr);
  EXPECT_EQ(in.entries[in.count].host_api_type, -1);
}

// At real speed, with the system's sleep: a 0.2 s playback takes its time and
// the wait sees it end, each wait having slept its 10 ms at least (how many
// waits fit depends on how soon a busy machine wakes the thread).
TEST_F(PlayrecSim, WaitAtRealSpeed) {
  sim::set_speed(1);
  playrec_set_sleep(nullptr);
  const std::vector<float> tone(size_t(kRate) / 5, 0.1f);
  playrec_set_devices(&ctx, kUsbAudio, kUsbAudio);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, tone.data(), int(tone.size()), 1, kRate, 0.0f), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, kRate), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(playrec_start(&ctx, kBlock), 0);
  int steps = 0;
  while (!playrec_wait(&ctx, 10) && steps < 6000) ++steps;   // a minute at most: a hang guard
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(ctx.done.load(), 1);
  EXPECT_GE(elapsed, 0.2);
  EXPECT_GE(elapsed, (steps + 1) * 0.010);
  EXPECT_GE(playrec_get_progress(&ctx), 1.0f);
}

}  // namespace
