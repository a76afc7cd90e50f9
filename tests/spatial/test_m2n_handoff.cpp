// Depth-immersion engine: parameters set on another thread while frames run.
// Written to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "m2n_fixture.h"

namespace {

TEST(M2nHandoff, ParametersChangeWhileFramesRun) {
    M2nPtr e = make_engine(0, 0);
    ASSERT_TRUE(e);
    m2n_params sets[2];
    m2n_get_defaults(nullptr, &sets[0]);
    sets[1] = sets[0];
    sets[1].on = 0;
    sets[1].width = 0.2f;
    sets[1].clarity = 0.9f;
    sets[1].clarity_rt60_ms[0] = 2000;
    sets[1].gain_offset_db = -6;

    std::atomic<bool> stop{false};
    std::atomic<int> applied{0};
    std::thread writer([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            m2n_set_params(e.get(), &sets[i & 1]);
            applied.fetch_add(1, std::memory_order_relaxed);
        }
    });
    FrameBuffers b(2, 2, 512);
    int frames = 0;
    // at least 200 frames and enough parameter changes to cross many of them
    while (frames < 200 || (applied.load() < 50 && frames < 20000)) {
        for (int k = 0; k < 512; ++k) b.in[0][k] = b.in[1][k] = 0.1f * std::sin(0.06f * (frames * 512 + k));
        m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(b.out[c][k])) << "frame " << frames;
        ++frames;
    }
    stop = true;
    writer.join();
    EXPECT_GE(applied.load(), 50);
    // the last set published is the one the next frame runs with
    m2n_set_params(e.get(), &sets[1]);
    m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
    EXPECT_EQ(e->live->on, 0);
    m2n_set_params(e.get(), &sets[0]);
    EXPECT_EQ(e->live->on, 0) << "a running frame keeps its set until the next one starts";
    m2n_process(e.get(), b.in_ptr.data(), b.out_ptr.data());
    EXPECT_EQ(e->live->on, 1);
}

}  // namespace
