// Set-up and the stream callbacks of the play-and-record layer, driven block
// by block without a stream.
#include "playrec.h"
#include "playrec_internal.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

class Playrec : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(playrec_init(&ctx), 0); }
  void TearDown() override {
    // The busy test points these handles at a local int, so they are nulled before
    // playrec_terminate runs rather than handed to it as if they were streams.
    ctx.input_stream = ctx.output_stream = ctx.duplex_stream = nullptr;
    playrec_terminate(&ctx);
  }

  // Frames 1, 2, 3 ... as samples (frame f, channel c = f + c / 10).
  static std::vector<float> ramp(int frames, int channels) {
    // Interleaved frame-major layout with size_t arithmetic; for example, ramp(3, 2) yields 1.0,
    // 1.1, 2.0, 2.1, 3.0, 3.1.
    std::vector<float> v(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c) v[size_t(f) * channels + c] = float(f + 1) + 0.1f * c;
    return v;
  }

  // Drives one block of the duplex callback with no time info, zero status flags and the fixture
  // context as user data, returning the callback's result.
  int duplex(const float *in, float *out, unsigned long frames) {
    return playrec_duplex_callback(in, out, frames, nullptr, 0, &ctx);
  }

  playrec_context ctx;
};

TEST_F(Playrec, InitLeavesAnIdleContextWithDefaultDevices) {
  EXPECT_EQ(playrec_initialized.load(), 1);
  EXPECT_EQ(ctx.input_device, -1);
  EXPECT_EQ(ctx.output_device, -1);
  EXPECT_EQ(ctx.callback, &playrec_duplex_callback);
  EXPECT_EQ(ctx.play_buffer, nullptr);
  EXPECT_EQ(ctx.rec_buffer, nullptr);
  EXPECT_EQ(ctx.done.load(), 0);
}

TEST_F(Playrec, PlaybackIsCopiedWithItsGain) {
  const std::vector<float> src{1.0f, -0.5f, 0.25f, 2.0f};
  // Two frames of two channels at -20 dB: the gain factor is 10^(-20/20) = 0.1, so 1.0 must become
  // 0.1 and -0.5 must become -0.05.
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 2, 2, 48000, -20.0f), 0);
  ASSERT_NE(ctx.play_buffer, nullptr);
  for (size_t i = 0; i < src.size(); ++i) EXPECT_FLOAT_EQ(ctx.play_buffer[i], src[i] * 0.1f);
  EXPECT_EQ(ctx.sample_rate, 48000.0f);
  // Without samples the buffer stays absent (a callback of the caller's own makes the signal).
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, 1, 4, 44100, 0.0f), 0);
  // A null source still records the channel count (4) even though no buffer is made.
  EXPECT_EQ(ctx.play_buffer, nullptr);
  EXPECT_EQ(ctx.play_channels, 4);
}

TEST_F(Playrec, InvalidSetUpIsRefused) {
  const std::vector<float> src(8, 1.0f);
  // Zero channels and then negative frames are each refused even with a valid source.
  EXPECT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 4, 0, 48000, 0), PLAYREC_ERR_INVALID);
  EXPECT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), -4, 1, 48000, 0), PLAYREC_ERR_INVALID);
  // Frames -1 need a playback to copy them from.
  EXPECT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, 48000), PLAYREC_ERR_INVALID);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 8, 1, 48000, 0), 0);
  // Copying the playback length (-1) also requires the recording rate to match the playback rate,
  // 48000 here.
  EXPECT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, 44100), PLAYREC_ERR_INVALID);
  // A negative input offset is refused as well.
  EXPECT_EQ(playrec_setup_recording(&ctx, -1, 1, -1, 0, 48000), PLAYREC_ERR_INVALID);
  // None of the refused calls may leave a recording buffer behind.
  EXPECT_EQ(ctx.rec_buffer, nullptr);
}

struct RecordingCase {
  const char *name;
  int frames, channels, flags;
  int rec_frames, rec_channels, separate, double_length, loop;
};

TEST_F(Playrec, RecordingFlagsApplyOnlyToThePlaybackLength) {
  // Flag bit 1 sets separate streams and bit 2 double length, which also turns on loop playback;
  // they take effect only when the recording length equals the playback length, given as -1 or as
  // 48000.
  const RecordingCase cases[] = {
      {"as playback, flags 3", -1, 1, 3, 96000, 1, 1, 1, 1},
      {"same length given, flags 3", 48000, 2, 3, 96000, 2, 1, 1, 1},
      {"separate only", -1, 1, 1, 48000, 1, 1, 0, 0},
      {"other length, flags ignored", 1000, 1, 3, 1000, 1, 0, 0, 0},
      {"channels of the playback", -1, -1, 0, 48000, 2, 0, 0, 0},
      {"no recording", 0, 1, 3, 0, 0, 0, 0, 0},
  };
  // A null-sample playback of 48000 frames and 2 channels gives every case a length and channel
  // count to copy from.
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, 48000, 2, 48000, 0), 0);
  for (const RecordingCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets up the recording again on the same context, so every call must replace the
    // previous case's settings.
    ASSERT_EQ(playrec_setup_recording(&ctx, c.frames, c.channels, 0, c.flags, 48000), 0);
    EXPECT_EQ(ctx.rec_frames, c.rec_frames);
    EXPECT_EQ(ctx.rec_channels, c.rec_channels);
    EXPECT_EQ(ctx.separate_streams, c.separate);
    EXPECT_EQ(ctx.double_length, c.double_length);
    EXPECT_EQ(ctx.loop_playback.load(), c.loop);
    EXPECT_EQ(ctx.rec_buffer != nullptr, c.rec_frames > 0);
    if (ctx.rec_buffer) {
      const size_t n = size_t(c.rec_frames) * c.rec_channels;
      // A fresh recording buffer must start silent, which the test checks by summing its samples.
      EXPECT_EQ(std::accumulate(ctx.rec_buffer, ctx.rec_buffer + n, 0.0f), 0.0f);
    }
  }
}

TEST_F(Playrec, ProgressFollowsTheLongerOfPlaybackAndRecording) {
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, 48000, 1, 48000, 0), 0);
  EXPECT_FLOAT_EQ(playrec_get_progress(&ctx), 0.0f);
  ctx.play_pos = 12000;
  // With playback only: 12000 / 48000 = 0.25.
  EXPECT_FLOAT_EQ(playrec_get_progress(&ctx), 0.25f);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, PLAYREC_DOUBLE_LENGTH, 48000), 0);
  ctx.play_pos = 48000;
  ctx.rec_pos = 24000;
  // A double-length recording of 96000 frames is longer than the 48000-frame playback, so progress
  // follows 24000 / 96000 = 0.25 even though playback has finished.
  EXPECT_FLOAT_EQ(playrec_get_progress(&ctx), 0.25f);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, 0, 0, 48000, 0), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, 0, 0, 0, 0, 48000), 0);
  EXPECT_FLOAT_EQ(playrec_get_progress(&ctx), 10.0f);
}

// Set-up while a stream of the context is open would free buffers its
// callback uses: every stream handle blocks it.
TEST_F(Playrec, SetUpIsRefusedWhileAnyStreamIsOpen) {
  const std::vector<float> src(16, 0.5f);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 16, 1, 48000, 0), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, 48000), 0);
  float *const play = ctx.play_buffer;
  float *const rec = ctx.rec_buffer;
  int dummy = 0;
  // Each of the three handles is tried alone, so any single open stream must be enough to refuse
  // set-up.
  PaStream **handles[] = {&ctx.duplex_stream, &ctx.input_stream, &ctx.output_stream};
  for (PaStream **handle : handles) {
    *handle = &dummy;
    testing::internal::CaptureStderr();
    // Both set-up calls must refuse and print exactly one message each to stderr.
    EXPECT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 8, 1, 48000, 0), PLAYREC_ERR_BUSY);
    EXPECT_EQ(playrec_setup_recording(&ctx, 8, 1, 0, 0, 48000), PLAYREC_ERR_BUSY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: playrec_setup_playback_from_buffer(): a stream is still open.\n"
              "Error: playrec_setup_recording(): a stream is still open.\n");
    // While a stream is open, the callback is not changed and the call returns the one still in
    // effect.
    EXPECT_EQ(playrec_set_callback(&ctx, playrec_input_callback), &playrec_duplex_callback);
    EXPECT_EQ(ctx.play_buffer, play);
    EXPECT_EQ(ctx.rec_buffer, rec);
    // The refused calls must leave the earlier buffers and the 16-frame length in place.
    EXPECT_EQ(ctx.play_frames, 16);
    *handle = nullptr;
  }
  EXPECT_EQ(playrec_set_callback(&ctx, playrec_input_callback), &playrec_input_callback);
  // With no stream open the new callback is taken and returned, and null restores the duplex
  // default.
  EXPECT_EQ(playrec_set_callback(&ctx, nullptr), &playrec_duplex_callback);
}

TEST_F(Playrec, LoopPlaysTheBufferTwiceThenSilence) {
  const std::vector<float> src = ramp(10, 1);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 10, 1, 48000, 0), 0);
  std::vector<float> played;
  for (int loop = 0; loop < 2; ++loop) {
    SCOPED_TRACE(loop ? "loop" : "once");
    ctx.play_pos = 0;
    ctx.loop_playback = loop;
    played.clear();
    // Eight blocks of 4 frames are 32 frames: 10 frames are played once, or 20 when looping, and
    // the rest must be zeros.
    for (int block = 0; block < 8; ++block) {
      float out[4];
      duplex(nullptr, out, 4);
      played.insert(played.end(), out, out + 4);
    }
    std::vector<float> expected(32, 0.0f);
    for (int i = 0; i < (loop ? 20 : 10); ++i) expected[size_t(i)] = float(i % 10 + 1);
    EXPECT_EQ(played, expected);
    // In the looping case the flag is cleared at the wrap, so the buffer plays only twice.
    EXPECT_EQ(ctx.loop_playback.load(), 0);
  }
}

TEST_F(Playrec, OutputOffsetPutsThePlaybackOnLaterChannels) {
  const std::vector<float> src = ramp(3, 2);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 3, 2, 48000, 0), 0);
  ctx.output_offset = 2;
  // Three frames of four output channels, which are offset 2 plus the 2 playback channels. The -9
  // fill shows that the two leading channels are overwritten with zeros.
  std::vector<float> out(12, -9.0f);
  duplex(nullptr, out.data(), 3);
  EXPECT_EQ(out, (std::vector<float>{0, 0, 1.0f, 1.1f, 0, 0, 2.0f, 2.1f, 0, 0, 3.0f, 3.1f}));
}

TEST_F(Playrec, RecordingKeepsTheChannelsAfterTheInputOffsetAndLeavesTheInputAlone) {
  ASSERT_EQ(playrec_setup_recording(&ctx, 4, 2, 1, 0, 48000), 0);
  // Frame f, channel c holds f + 0.1c, so the kept channels 1 and 2 read as x.1 and x.2.
  const std::vector<float> in = ramp(3, 3);  // the stream has 3 channels: skip 1, keep 2
  const std::vector<float> before = in;
  duplex(in.data(), nullptr, 3);
  EXPECT_EQ(in, before);
  // rec_pos counts samples, not frames: 3 frames of 2 channels give 6.
  EXPECT_EQ(ctx.rec_pos.load(), 6u);
  duplex(in.data(), nullptr, 3);  // only one frame fits; the position still grows
  // The second block adds all 6 samples to the position, although only 8 - 6 = 2 samples were
  // written, giving 12.
  EXPECT_EQ(ctx.rec_pos.load(), 12u);
  EXPECT_EQ(std::vector<float>(ctx.rec_buffer, ctx.rec_buffer + 8),
            (std::vector<float>{1.1f, 1.2f, 2.1f, 2.2f, 3.1f, 3.2f, 1.1f, 1.2f}));
  // With no playback, the full recording alone marks the context done.
  EXPECT_EQ(ctx.done.load(), 1);
}

TEST_F(Playrec, PrerollIsSilentAndRecordsNothing) {
  const std::vector<float> src = ramp(960, 1);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 960, 1, 48000, 0), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, 48000), 0);
  // 4800 frames of preroll take exactly ten 480-frame blocks.
  ctx.preroll_frames = 4800;
  const std::vector<float> in(480, 0.75f);
  std::vector<float> out(480);
  for (int block = 0; block < 10; ++block) {
    duplex(in.data(), out.data(), 480);
    EXPECT_EQ(out, std::vector<float>(480, 0.0f));
  }
  EXPECT_EQ(ctx.preroll_count.load(), 4800u);
  EXPECT_EQ(ctx.rec_pos.load(), 0u);
  EXPECT_EQ(ctx.play_pos.load(), 0u);
  // The eleventh block is the first one past preroll, so it plays the first ramp sample and
  // records the input.
  duplex(in.data(), out.data(), 480);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(ctx.rec_pos.load(), 480u);
  EXPECT_EQ(ctx.rec_buffer[0], 0.75f);
}

// A block without input buffer is recorded as silence; the stream runs on in step.
TEST_F(Playrec, MissingInputBufferRecordsSilenceAndCountsADropout) {
  const std::vector<float> src = ramp(12, 1);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 12, 1, 48000, 0), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, 0, 48000), 0);
  // The stale 5.0 values show that the null block really writes zeros rather than skipping its
  // span.
  std::fill(ctx.rec_buffer, ctx.rec_buffer + 12, 5.0f);  // left over from an earlier run
  const std::vector<float> in(4, 0.5f);
  std::vector<float> out(4), played;
  const float *blocks[] = {in.data(), nullptr, in.data()};
  for (const float *block : blocks) {
    // A dropout still returns paContinue, so the stream keeps running.
    EXPECT_EQ(duplex(block, out.data(), 4), paContinue);
    played.insert(played.end(), out.begin(), out.end());
  }
  EXPECT_EQ(played, src);
  EXPECT_EQ(ctx.input_dropouts.load(), 1u);
  // The null block advances rec_pos like any other block: 3 blocks of 4 samples give 12.
  EXPECT_EQ(ctx.rec_pos.load(), 12u);
  EXPECT_EQ(std::vector<float>(ctx.rec_buffer, ctx.rec_buffer + 12),
            (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(ctx.done.load(), 1);
}

TEST_F(Playrec, DoneOnlyWhenPlaybackAndRecordingReachTheirEnds) {
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, 8, 1, 48000, 0), 0);
  // The 8-frame playback loops to 16 frames, matching the 16-frame double-length recording.
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, PLAYREC_DOUBLE_LENGTH, 48000), 0);
  const std::vector<float> in(4, 0.0f);
  std::vector<float> out(4);
  for (int block = 0; block < 3; ++block) {
    duplex(in.data(), out.data(), 4);
    // After 3 blocks, 12 of 16 frames are done; the fourth block reaches both ends.
    EXPECT_EQ(ctx.done.load(), 0) << "block " << block;
  }
  duplex(in.data(), out.data(), 4);
  EXPECT_EQ(ctx.done.load(), 1);
}

// The output stream plays from the first output block after the input stream
// ran once; the input stream records from its next block on.
TEST_F(Playrec, SeparateStreamsStartInStepAfterTheHandshake) {
  const std::vector<float> src = ramp(8, 1);
  ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, src.data(), 8, 1, 48000, 0), 0);
  ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, PLAYREC_SEPARATE_STREAMS, 48000), 0);
  const std::vector<float> in(4, 0.5f);
  std::vector<float> out(4);
  auto output = [&] { playrec_output_callback(nullptr, out.data(), 4, nullptr, 0, &ctx); };
  // Both stream callbacks share this context, and sync_state carries the handshake between them:
  // 0, then 1 after the first output, 2 after the next input, and 3 once output plays.
  auto input = [&](const float *buf) { playrec_input_callback(buf, nullptr, 4, nullptr, 0, &ctx); };

  input(in.data());  // before the output ran: nothing
  EXPECT_EQ(ctx.sync_state.load(), 0);
  output();
  EXPECT_EQ(ctx.sync_state.load(), 1);
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));
  output();
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));
  input(in.data());
  EXPECT_EQ(ctx.sync_state.load(), 2);
  // The input block that moves sync_state to 2 records nothing; recording starts with the next
  // input block.
  EXPECT_EQ(ctx.rec_pos.load(), 0u);
  output();
  EXPECT_EQ(ctx.sync_state.load(), 3);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
  input(nullptr);  // a dropout keeps the recording in step
  input(in.data());
  // The dropout block records 4 zero samples and the next block records 4 samples of 0.5, giving
  // 8.
  EXPECT_EQ(ctx.rec_pos.load(), 8u);
  EXPECT_EQ(ctx.input_dropouts.load(), 1u);
  EXPECT_EQ(std::vector<float>(ctx.rec_buffer, ctx.rec_buffer + 8),
            (std::vector<float>{0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f}));
  // Recording is full but playback is only half done, so the context is not yet done.
  EXPECT_EQ(ctx.done.load(), 0);
  output();
  EXPECT_EQ(out, (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(ctx.done.load(), 1);
}

TEST_F(Playrec, StopWithoutStreamSetsDone) {
  // With no stream open, stopping still returns 0 and marks the context done.
  EXPECT_EQ(playrec_stop(&ctx), 0);
  EXPECT_EQ(ctx.done.load(), 1);
}

TEST(PlayrecMessages, PrintErrorUsesPortAudiosText) {
  testing::internal::CaptureStderr();
  playrec_print_error(paInvalidChannelCount);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("An error occured while using the portaudio stream\nError number: -9998\nError message: ") +
                Pa_GetErrorText(paInvalidChannelCount) + "\n");
  // The text lookup must return the same string that Pa_GetErrorText gives.
  EXPECT_STREQ(playrec_error_text(paInvalidChannelCount), Pa_GetErrorText(paInvalidChannelCount));
}

}  // namespace
