// Drift measurement and correction of double-length recordings.
#include "playrec.h"
#include "playrec_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kRate = 48000;

// A small deterministic generator, uniform in -1..1.
struct Noise {
  uint32_t s;
  float next() {
    s = s * 1664525u + 1013904223u;
    return float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23);
  }
};

class PlayrecDrift : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(playrec_init(&ctx), 0); }
  void TearDown() override { playrec_terminate(&ctx); }

  // A double-length recording of `channels` channels, `half` frames per half.
  void make_recording(int half, int channels, int flags = PLAYREC_DOUBLE_LENGTH) {
    ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, half, 1, kRate, 0), 0);
    ASSERT_EQ(playrec_setup_recording(&ctx, -1, channels, 0, flags, kRate), 0);
  }

  float *half_frame(int which, long frame) {
    return ctx.rec_buffer + (long(which) * ctx.rec_frames / 2 + frame) * ctx.rec_channels;
  }

  std::vector<float> snapshot() const {
    return std::vector<float>(ctx.rec_buffer, ctx.rec_buffer + long(ctx.rec_frames) * ctx.rec_channels);
  }

  playrec_context ctx;
};

// The excitation (segments of `segment` frames, one click train each) played
// twice by a card whose clock is `ppm` slow against the recording card and
// recorded `delay` frames late, with a little independent noise.
struct DriftCase {
  const char *name;
  int channels;
  double ppm;      // recording clock fast by this much
  int lag;         // the lag the estimate must find
  float drift_ms;  // lag in ms, 0.1 ms steps
};

TEST_F(PlayrecDrift, FindsTheDriftAndRealignsEverySegment) {
  constexpr int kHalf = 100000, kSegment = 10000, kDelay = 300, kFirstClick = 10;
  const DriftCase cases[] = {
      {"mono, recording fast", 1, 200.0, -20, -0.4f},
      {"stereo, recording slow", 2, -100.0, 10, 0.2f},
  };
  for (const DriftCase &c : cases) {
    SCOPED_TRACE(c.name);
    make_recording(kHalf, c.channels);
    Noise noise{42};
    for (long i = 0; i < long(ctx.rec_frames) * c.channels; ++i) ctx.rec_buffer[i] = 1e-3f * noise.next();
    // Clicks at excitation frames e, in both passes, at recording frame round(e x (1 + ppm)).
    const double ratio = 1.0 + c.ppm * 1e-6;
    for (int pass = 0; pass < 2; ++pass) {
      Noise amp{7};
      for (long e = 0; e < kHalf - 600; ++e) {
        if (e % kSegment != kFirstClick && e % 97 != 0) continue;
        const float a = 0.2f + 0.3f * std::fabs(amp.next());
        const long at = std::lround(double(pass * kHalf + e) * ratio) + kDelay;
        for (int ch = 0; ch < c.channels; ++ch) ctx.rec_buffer[at * c.channels + ch] += a * (ch + 1);
      }
    }
    const std::vector<float> before = snapshot();

    float err = 1, ppm = 1, ms = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(playrec_correct_time_drift(&ctx, kSegment * c.channels, &err, &ppm, &ms), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lag " + std::to_string(c.lag) + ", "), std::string::npos) << out;
    EXPECT_NE(out.find("measurement 0, delayed by 0 samples\n"), std::string::npos) << out;
    EXPECT_FLOAT_EQ(ppm, float(std::lround(c.lag * 1e6 / kHalf)));
    EXPECT_FLOAT_EQ(ppm, float(-c.ppm));
    EXPECT_FLOAT_EQ(ms, c.drift_ms);
    EXPECT_LT(err, -20.0f);
    EXPECT_EQ(err, std::round(err));

    // The second half keeps the uncorrected first half.
    const long half_samples = long(kHalf) * c.channels;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + half_samples, ctx.rec_buffer + half_samples));
    // Each segment's first click sits where the excitation put it.
    for (long j = 0; j < kHalf / kSegment; ++j) {
      const long frame = j * kSegment + kFirstClick + kDelay;
      const long shift = std::lround(double(j * kSegment) * c.lag / kHalf);
      const long from = frame - shift;
      for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ(half_frame(0, frame)[ch], before[size_t(from * c.channels + ch)]) << "segment " << j;
      EXPECT_GT(*half_frame(0, frame), 0.15f) << "segment " << j;
    }
  }
}

enum Content { kSilent, kUncorrelated, kPeakAtLowBorder, kPeakAtHighBorder, kGood };

struct RefusalCase {
  const char *name;
  int flags;
  int half;
  int segment;
  Content content;
  int status;
};

TEST_F(PlayrecDrift, RefusalsLeaveTheRecordingUntouched) {
  const RefusalCase cases[] = {
      {"not double length", PLAYREC_SEPARATE_STREAMS, 20000, 10000, kGood, PLAYREC_ERR_BUSY},
      {"half not whole segments", PLAYREC_DOUBLE_LENGTH, 100000, 30000, kGood, PLAYREC_ERR_SEGMENTS},
      {"no segment length", PLAYREC_DOUBLE_LENGTH, 20000, 0, kGood, PLAYREC_ERR_INVALID},
      {"silent", PLAYREC_DOUBLE_LENGTH, 20000, 10000, kSilent, PLAYREC_ERR_NOMEM},
      {"uncorrelated", PLAYREC_DOUBLE_LENGTH, 20000, 10000, kUncorrelated, PLAYREC_ERR_NOMEM},
      {"peak at -480", PLAYREC_DOUBLE_LENGTH, 20000, 10000, kPeakAtLowBorder, PLAYREC_ERR_NOMEM},
      {"peak at +479", PLAYREC_DOUBLE_LENGTH, 20000, 10000, kPeakAtHighBorder, PLAYREC_ERR_NOMEM},
  };
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(playrec_setup_playback_from_buffer(&ctx, nullptr, c.half, 1, kRate, 0), 0);
    ASSERT_EQ(playrec_setup_recording(&ctx, -1, 1, 0, c.flags, kRate), 0);
    const long frames = ctx.rec_frames;
    const long half = frames / 2;
    Noise noise{99};
    if (c.content == kUncorrelated) {
      for (long i = 0; i < frames; ++i) ctx.rec_buffer[i] = noise.next();
    } else if (c.content != kSilent) {
      // A burst in the first half and its copy shifted in the second.
      const int shift = c.content == kPeakAtLowBorder ? 480 : c.content == kPeakAtHighBorder ? -479 : 5;
      for (long i = 1000; i < 3000 && i < half; ++i) {
        const float x = noise.next();
        ctx.rec_buffer[i] = x;
        if (half + i + shift < frames) ctx.rec_buffer[half + i + shift] = x;
      }
    }
    const std::vector<float> before = snapshot();
    float err = 7, ppm = 7, ms = 7;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(playrec_correct_time_drift(&ctx, c.segment, &err, &ppm, &ms), c.status);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(err, 7);
    EXPECT_EQ(ppm, 7);
    EXPECT_EQ(ms, 7);
  }
}

// Outputs may be null; the correction still runs.
TEST_F(PlayrecDrift, OutputsMayBeNull) {
  make_recording(20000, 1);
  Noise noise{5};
  for (long i = 100; i < 5000; ++i) ctx.rec_buffer[20000 + i] = ctx.rec_buffer[i] = noise.next();
  testing::internal::CaptureStdout();
  EXPECT_EQ(playrec_correct_time_drift(&ctx, 10000, nullptr, nullptr, nullptr), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, 22), "Error = -200.000000 dB");
  EXPECT_NE(out.find("\nlag 0, "), std::string::npos) << out;
  EXPECT_NE(out.find("\nmeasurement 0, delayed by 0 samples\nmeasurement 1, delayed by 0 samples\n"),
            std::string::npos)
      << out;
}

}  // namespace

namespace {

// The fast correlation gives the direct sums within float rounding, on
// windows short and long against its blocks, for one and several channels.
TEST(PlayrecDriftCorrelation, EqualsTheDirectSums) {
  const struct {
    int channels;
    long frames;  // per half
  } cases[] = {{1, 1000}, {1, 30011}, {2, 9000}, {3, 20000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.frames << " frames");
    const long half = c.frames * c.channels;
    std::vector<float> rec(size_t(2 * half));
    Noise noise{11};
    for (float &x : rec) x = noise.next();
    for (long i = 0; i < half; i += 3) rec[size_t(half + i)] += rec[size_t(i)];  // some correlation
    std::vector<double> fast(PLAYREC_DRIFT_LAGS), direct(PLAYREC_DRIFT_LAGS);
    ASSERT_EQ(playrec_drift_correlation(rec.data(), c.channels, half, fast.data()), 0);
    ASSERT_EQ(playrec_drift_correlation_direct(rec.data(), c.channels, half, direct.data()), 0);
    double ea = 0, eb = 0;
    for (long i = 0; i < half; ++i) {
      ea += double(rec[size_t(i)]) * rec[size_t(i)];
      eb += double(rec[size_t(half + i)]) * rec[size_t(half + i)];
    }
    const double tolerance = 1e-6 * std::sqrt(ea * eb);
    for (int i = 0; i < PLAYREC_DRIFT_LAGS; ++i)
      ASSERT_NEAR(fast[size_t(i)], direct[size_t(i)], tolerance) << "lag " << i - PLAYREC_DRIFT_MAX_LAG;
  }
}

}  // namespace
