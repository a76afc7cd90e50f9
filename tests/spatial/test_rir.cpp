// Room-response convolver against the direct convolution, in-place adding and
// the spectral crossfade.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kv_rir.h"

namespace {

// Bundles the convolver, its channel and its work area so that each test creates them with one
// block size, response length and crossfade, and frees all three when it leaves scope.
struct Convolver {
    kv_rir_convolver c{};
    kv_rir_channel ch{};
    kv_rir_work w{};
    Convolver(int block, int length, float crossfadeMs, float fs = 48000.0f) {
        EXPECT_EQ(kv_rir_create(&c, &ch, &w, block, fs, length, crossfadeMs), 0);
    }
    ~Convolver() { kv_rir_free(&c, &ch, &w); }
};

TEST(RoomConvolver, MatchesTheDirectConvolution) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The lengths run from a single tap to many blocks long, so both block sizes are tested with
    // responses shorter and longer than a block.
    for (int length : {1, 1000, 24000}) {
        for (int block : {512, 2048}) {
            Convolver cv(block, length, 0.0f);
            std::vector<float> h(length);
            for (int i = 0; i < length; ++i) h[i] = u(rng) * std::exp(-3.0f * i / length);
            kv_rir_set_response(&cv.c, &cv.ch, &cv.w, h.data());
            kv_rir_reset(&cv.c, &cv.ch);
            // Covers the whole response and three blocks more, e.g. length 24000 with block 2048
            // gives 26047 / 2048 = 12, plus 3, so 15 blocks.
            const int blocks = (length + block - 1) / block + 3;
            std::vector<float> x(size_t(blocks) * block), y(x.size());
            for (float& v : x) v = u(rng);
            for (int k = 0; k < blocks; ++k)
                kv_rir_process(&cv.c, &cv.ch, &cv.w, x.data() + k * block, y.data() + k * block, 0);
            // Direct sums in double on the first block and the last two blocks.
            double err2 = 0, out2 = 0;
            int count = 0;
            for (int k : {0, blocks - 2, blocks - 1}) {
                for (int i = k * block; i < (k + 1) * block; ++i) {
                    double s = 0;
                    // j <= i takes the input before the first sample as zero, which matches the
                    // history that the reset just cleared.
                    for (int j = 0; j < length && j <= i; ++j) s += double(h[j]) * double(x[i - j]);
                    err2 += (s - y[i]) * (s - y[i]);
                    out2 += s * s;
                    ++count;
                }
            }
            // Compares RMS error with RMS output, so the 1e-5 bound is relative and holds for any
            // level of the response.
            EXPECT_LE(std::sqrt(err2 / count), 1e-5 * std::sqrt(out2 / count))
                << "L " << length << " B " << block;
        }
    }
}

// A one-tap unit response with the last argument 1 adds its output onto the buffer, which here is
// also the input, so each sample doubles.
TEST(RoomConvolver, AddingAUnitResponseInPlaceDoublesTheBlock) {
    Convolver cv(256, 1, 0.0f);
    const float one = 1.0f;
    kv_rir_set_response(&cv.c, &cv.ch, &cv.w, &one);
    kv_rir_reset(&cv.c, &cv.ch);
    std::vector<float> buf(256);
    for (int i = 0; i < 256; ++i) buf[i] = std::sin(0.1f * i);
    const std::vector<float> x = buf;
    kv_rir_process(&cv.c, &cv.ch, &cv.w, buf.data(), buf.data(), 1);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(buf[i], 2 * x[i], 1e-6) << i;
}

// Gain of each block's DC passing through after a change from d to 2d.
std::vector<double> blockGainsAfterDoubling(float crossfadeMs, int blocks) {
    const int b = 2048;
    Convolver cv(b, 1, crossfadeMs);
    float r = 1.0f;
    kv_rir_set_response(&cv.c, &cv.ch, &cv.w, &r);
    kv_rir_reset(&cv.c, &cv.ch);
    // The response changes without a reset, so the blocks that follow show how the convolver moves
    // from gain 1 to gain 2.
    r = 2.0f;
    kv_rir_set_response(&cv.c, &cv.ch, &cv.w, &r);
    std::vector<double> gains;
    std::vector<float> buf(b);
    for (int k = 0; k < blocks; ++k) {
        std::fill(buf.begin(), buf.end(), 1.0f);
        kv_rir_process(&cv.c, &cv.ch, &cv.w, buf.data(), buf.data(), 0);
        // The input is DC at 1, so the middle sample of the block reads directly as that block's
        // gain.
        gains.push_back(buf[b / 2]);
    }
    return gains;
}

TEST(RoomConvolver, NewResponseGlidesBlockByBlock) {
    const std::vector<double> g = blockGainsAfterDoubling(50.0f, 4);
    // The gap to 2 falls as 0.426, 0.181, 0.077, 0.033, shrinking by about 0.425 from each block
    // to the next.
    const double expect[4] = {1.574007, 1.818530, 1.922695, 1.967069};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], expect[k], 2e-5) << k;
}

TEST(RoomConvolver, NoCrossfadeSwitchesAtTheNextBlock) {
    // At 48 kHz, 0.01 ms is 0.48 samples, and it is expected to behave the same as no crossfade.
    for (float ms : {0.0f, 0.01f}) {
        const std::vector<double> g = blockGainsAfterDoubling(ms, 2);
        EXPECT_NEAR(g[0], 2.0, 1e-5) << ms;
        EXPECT_NEAR(g[1], 2.0, 1e-5) << ms;
    }
}

TEST(RoomConvolver, ResetClearsTheHistoryAndTheFillerIsSilent) {
    Convolver cv(128, 300, 0.0f);
    std::vector<float> buf(128, 1.0f);
    kv_rir_process(&cv.c, &cv.ch, &cv.w, buf.data(), buf.data(), 0);
    for (float v : buf) EXPECT_EQ(v, 0.0f);  // no response set yet
    std::vector<float> h(300, 0.01f);
    kv_rir_set_response(&cv.c, &cv.ch, &cv.w, h.data());
    kv_rir_reset(&cv.c, &cv.ch);
    std::fill(buf.begin(), buf.end(), 1.0f);
    kv_rir_process(&cv.c, &cv.ch, &cv.w, buf.data(), buf.data(), 0);
    // The response is 300 long and the block is 128, so without this reset the tail of the ones
    // block would carry into the silent block below.
    kv_rir_reset(&cv.c, &cv.ch);
    std::fill(buf.begin(), buf.end(), 0.0f);
    kv_rir_process(&cv.c, &cv.ch, &cv.w, buf.data(), buf.data(), 0);
    for (float v : buf) EXPECT_NEAR(v, 0.0f, 1e-7);
}

}  // namespace
