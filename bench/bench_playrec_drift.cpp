// Drift correction of a double-length measurement of 16 loudspeakers x 144000
// frames: times the correction and checks its correlation against the direct
// sums. Prints min and median of 5 runs, the largest difference and whether the
// correction stays under 25 ms.
#include "playrec.h"
#include "playrec_internal.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSpeakers = 16;
constexpr int kSegment = 144000;
constexpr long kHalf = long(kSpeakers) * kSegment;
constexpr double kDriftPpm = 37.0;  // recording clock fast by this much
constexpr double kBudgetMs = 25.0;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The excitation played twice, recorded by a clock kDriftPpm fast: per
// segment a decaying noise burst, plus a little noise of the room.
void fill_recording(float *rec) {
  uint32_t s = 1;
  auto noise = [&s] {
    s = s * 1664525u + 1013904223u;
    return float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23);
  };
  std::vector<float> excitation(kHalf);
  for (long i = 0; i < kHalf; ++i) excitation[size_t(i)] = noise() * std::exp(-double(i % kSegment) / 20000.0);
  const double ratio = 1.0 + kDriftPpm * 1e-6;
  for (long n = 0; n < 2 * kHalf; ++n) {
    const double t = double(n) / ratio;  // excitation frame heard at recording frame n
    const long i = long(t);
    const float frac = float(t - double(i));
    const float a = excitation[size_t(i % kHalf)];
    const float b = excitation[size_t((i + 1) % kHalf)];
    rec[n] = a + frac * (b - a) + 1e-3f * noise();
  }
}

// "min x ms, median y ms" of repeated timings.
std::string min_median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  char b[96];
  std::snprintf(b, sizeof b, "min %6.1f ms, median %6.1f ms, max %6.1f ms of %zu", t.front(), t[t.size() / 2],
                t.back(), t.size());
  return b;
}

}  // namespace

int main() {
  playrec_context ctx{};  // set-up and drift correction need no sound card
  playrec_setup_playback_from_buffer(&ctx, nullptr, int(kHalf), 1, 48000, 0);
  if (playrec_setup_recording(&ctx, -1, 1, 0, PLAYREC_DOUBLE_LENGTH, 48000) != 0) return 1;
  fill_recording(ctx.rec_buffer);
  const std::vector<float> original(ctx.rec_buffer, ctx.rec_buffer + 2 * kHalf);

  std::vector<double> fast(PLAYREC_DRIFT_LAGS), direct(PLAYREC_DRIFT_LAGS);
  std::vector<double> correlation_t, correction_t;
  float err = 0, ppm = 0, ms = 0;
  int status = 0;
  for (int rep = 0; rep < 5; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    playrec_drift_correlation(original.data(), 1, kHalf, fast.data());
    correlation_t.push_back(ms_since(t0));
    std::copy(original.begin(), original.end(), ctx.rec_buffer);  // the correction works in place
    t0 = std::chrono::steady_clock::now();
    status = playrec_correct_time_drift(&ctx, kSegment, &err, &ppm, &ms);
    correction_t.push_back(ms_since(t0));
  }
  const double correlation_ms = *std::min_element(correlation_t.begin(), correlation_t.end());
  const double correction_ms = *std::min_element(correction_t.begin(), correction_t.end());

  auto t0 = std::chrono::steady_clock::now();
  playrec_drift_correlation_direct(original.data(), 1, kHalf, direct.data());
  const double direct_ms = ms_since(t0);

  double ea = 0, eb = 0, worst = 0;
  for (long i = 0; i < kHalf; ++i) {
    ea += double(original[size_t(i)]) * original[size_t(i)];
    eb += double(original[size_t(kHalf + i)]) * original[size_t(kHalf + i)];
  }
  int best_fast = 0, best_direct = 0;
  for (int i = 0; i < PLAYREC_DRIFT_LAGS; ++i) {
    worst = std::fmax(worst, std::fabs(fast[size_t(i)] - direct[size_t(i)]));
    if (fast[size_t(i)] > fast[size_t(best_fast)]) best_fast = i;
    if (direct[size_t(i)] > direct[size_t(best_direct)]) best_direct = i;
  }
  const double relative = worst / std::sqrt(ea * eb);

  std::printf("drift correction, %d loudspeakers x %d frames (double length, 1 channel)\n", kSpeakers,
               kSegment);
  std::printf("  status %d, drift %.0f ppm (expected %.0f), error %.0f dB, %.1f ms\n", status, ppm,
               -kDriftPpm, err, ms);
  std::printf("  correlation (FFT)      %s\n", min_median(correlation_t).c_str());
  std::printf("  whole correction       %s  (budget %.0f ms by the minimum: %s)\n", min_median(correction_t).c_str(), kBudgetMs,
               correction_ms < kBudgetMs ? "ok" : "OVER");
  std::printf("  direct sums            %8.1f ms  (ratio %.1f)\n", direct_ms, direct_ms / correlation_ms);
  std::printf("  largest difference     %.3g of sqrt(Ea Eb); best lag %d / %d: %s\n", relative,
               best_fast - PLAYREC_DRIFT_MAX_LAG, best_direct - PLAYREC_DRIFT_MAX_LAG,
               relative < 1e-6 && best_fast == best_direct ? "equal within float rounding" : "DIFFERENT");
  std::free(ctx.play_buffer);
  std::free(ctx.rec_buffer);
  return status == 0 && correction_ms < kBudgetMs && relative < 1e-6 && best_fast == best_direct ? 0 : 1;
}
